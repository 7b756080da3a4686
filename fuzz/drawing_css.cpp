// Fuzz target of drawing style text: the bytes as 8-bit declarations go through the CSS parser with the
// drawing property table and its value callback (Edr_Drawing_parseCssToRule).
#include <cstddef>
#include <cstdint>

#include "css/css.h"
#include "drawing/drawingqueries.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/stylerule.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/ustrdict.h"

namespace {

// The engine lives across inputs; each input gets a document of its own.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Engine &e = engine();
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(e.ctx, &doc, &root) != 0) return 0;
  Edr_setStringDictionary(doc, Ustrdict_create(nullptr));
  Edr_StyleRule *rule = nullptr;
  if (Edr_Drawing_parseCssToRule(doc, reinterpret_cast<const char *>(data), size, &rule) == 0)
    Edr_StyleRule_destroy(rule);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
