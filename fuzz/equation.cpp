// Fuzz target of the equation road: the bytes as a UTF-8 equation script, converted to LaTeX and typeset by
// the math-typesetting kit, which draws through a graphics that only counts and checks what it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "equation/HanEqToLatex.h"
#include "mathkit/counting_graphics.h"
#include "mathkit/tex.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::wstring script;
  for (const char *p = bytes.c_str(); *p != '\0';) {
    uint32_t cp = 0;
    p = Ustring_getUtf32FromUtf8(p, &cp);
    script += static_cast<wchar_t>(cp);
  }
  std::wstring latex = equation::convertHanEQtoLaTeX(script);
  for (const std::wstring &text : {latex, script}) {
    try {
      auto render = tex::LaTeX::parse(text, 720, 10.0f, 10.0f / 3, 0xFF424242);
      tex::CountingGraphics g;
      render->draw(g, 0, 0);
      // The kit never hands out a coordinate that is not a number.
      if (g.nonFinite != 0) std::abort();
    } catch (const tex::ParseError &) {
    }
  }
  return 0;
}
