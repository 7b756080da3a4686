// Fuzzes the font map's line parsers: every line of the input given to the [Library] and the [Defaults]
// parser of a library read against a directory without fonts.
#include <cstdint>
#include <cstring>
#include <string>

#include "font/font_local.h"
#include "font_fuzz_context.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  static Url *directory = Url_create(u"file:///nonexistent-font-directory/");
  Font_Local *library = nullptr;
  if (Font_Local_create(&library) != 0) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() <= static_cast<size_t>(Font_Local_MaxLine) && line.find('\0') == std::string::npos) {
      Font_Local_parseLibraryLine(ctx, library, directory, line.c_str());
      Font_Local_parseDefaultsLine(library, line.c_str());
    }
    start = end + 1;
  }
  Font_Local_destroy(library);
  return 0;
}
