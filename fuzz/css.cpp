// Fuzz target of the CSS and HTML text readers: the bytes as UTF-16 text go through a whole style sheet
// (css_parse), a declaration list in strict mode with extra tables (css_parselineEx) and the HTML tokeniser
// fed in two blocks (processDataSource).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "css/css.h"
#include "css/css_parser.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "markup/tokeniser.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/ustrdict.h"

namespace {

// The engine lives across inputs; each input gets a document of its own, so that what one interns is gone
// with it.
struct Engine {
  WenaxContext *ctx = nullptr;
  Engine() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Css_initialise(ctx);
    auto *loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    auto *defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader->styleDefaults = defaults;
    ctx->loader = loader;
    Edr_Style_initialise(ctx, defaults);
  }
};

Engine &engine() {
  static Engine e;
  return e;
}

constexpr CssParseOptionsRow kExtraProperties[] = {{"-x-break", 8, Edr_Style_PropertyType_WenaxBreak}, {"", 0, 0}};
constexpr CssParseOptionsRow kExtraValues[] = {{"-table", 6, Edr_Style_PropertyValue_Table}, {"", 0, 0}};

long keepAll(int32_t *, uint16_t *, void *, void *, int *keep) {
  *keep = 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Engine &e = engine();
  std::vector<char16_t> text(size / 2 + 1);
  for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
  size_t units = size / 2;

  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(e.ctx, &doc, &root) == 0) {
    Edr_setStringDictionary(doc, Ustrdict_create(nullptr));
    Edr_StyleSheet *sheet = nullptr;
    if (Edr_StyleSheet_create(doc, 2, &sheet) == 0) {
      css_parse(e.ctx, doc, nullptr, text.data(), units, sheet, nullptr, nullptr);
      Edr_StyleSheet_destroy(sheet);
    }
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }

  Edr_StyleRule *rule = nullptr;
  if (Edr_StyleRule_create(&rule) == 0) {
    CssParseOptions options{1, keepAll, kExtraProperties, 2, kExtraValues, 2, nullptr};
    css_parselineEx(e.ctx, text.data(), units, size % 3 == 0 ? &options : nullptr, rule);
    char16_t *written = Css_getRule(rule, 1);
    Pal_Mem_free(written);
    Edr_StyleRule_destroy(rule);
  }

  Html_ParseContext pc;
  if (Html_ParseContext_initialise(&pc) == 0) {
    Html_InputBuffer in{text.data(), text.data(), text.data(), text.data(), nullptr};
    size_t cut = size != 0 ? data[0] % (units + 1) : 0;
    in.end = text.data() + cut;
    processDataSource(e.ctx, &in, &pc);
    in.end = text.data() + units;
    processDataSource(e.ctx, &in, &pc);
    Html_ParseContext_finalise(&pc);
  }
  return 0;
}
