// The CSS parser's speed: 100,000 style-attribute declaration lists into rules, and a 1 MB style sheet
// into a document's sheet.
#include <benchmark/benchmark.h>

#include <string>

#include "css/css.h"
#include "css/css_parser.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/ustrdict.h"

namespace {

// Holds the least engine state the parser benchmarks need. The style defaults hang off the loader
// and the loader off the context before the styles initialise, and the document is created after
// that.
struct Engine {
  WenaxContext *ctx = nullptr;
  Cde_State *loader = nullptr;
  Edr_StyleDefaults *defaults = nullptr;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  Engine() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Css_initialise(ctx);
    loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader->styleDefaults = defaults;
    ctx->loader = loader;
    Edr_Style_initialise(ctx, defaults);
    Edr_create(ctx, &doc, &root);
    Edr_setStringDictionary(doc, Ustrdict_create(nullptr));
  }
  ~Engine() {
    // The root handle is released while its document still exists, and the style defaults are
    // finalised before their memory goes. The context's loader pointer is cleared before the
    // loader is freed, so the later finalisers never see a dangling one.
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    Edr_Style_finalise(ctx, defaults);
    ctx->loader = nullptr;
    Pal_Mem_free(defaults);
    Pal_Mem_free(loader);
    Css_finalise(ctx);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
};

void ParseLine100k(benchmark::State &state) {
  Engine e;
  std::u16string css = u"color: #336699; margin: 2px 4px; font: bold 12pt/14pt 'Times New Roman', serif; width: 50%";
  for (auto _ : state) {
    // Each pass makes and destroys its own rule, so the time includes both and no declarations
    // pile up from one pass to the next.
    for (int i = 0; i < 100000; i++) {
      Edr_StyleRule *rule = nullptr;
      Edr_StyleRule_create(&rule);
      css_parseline(e.ctx, css.data(), css.size(), rule);
      Edr_StyleRule_destroy(rule);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(ParseLine100k)->Unit(benchmark::kMillisecond);

void Sheet1MB(benchmark::State &state) {
  Engine e;
  std::u16string css;
  // Only whole rules are appended, so the sheet ends on a complete one, at or just over 1,048,576
  // UTF-16 units.
  for (int i = 0; css.size() < 1024 * 1024; i++) {
    // Classes repeat after 5,000 rules and heading levels after 6, while each id is new: i = 5001
    // gives ".c1 h4, #id5001:hover" with the colour f00.
    std::string rule = ".c" + std::to_string(i % 5000) + " h" + std::to_string(i % 6 + 1) + ", #id" +
                       std::to_string(i) + ":hover { color: #" + (i % 2 ? "f00" : "0a0b0c") +
                       "; border: 1px solid red; background: url(a" + std::to_string(i) +
                       ".png) no-repeat left top; font-family: Arial, sans-serif }\n";
    // The rule is pure ASCII, so copying it char by char into the wider string gives valid UTF-16.
    css.append(rule.begin(), rule.end());
  }
  for (auto _ : state) {
    Edr_StyleSheet *sheet = nullptr;
    Edr_StyleSheet_create(e.doc, 2, &sheet);
    css_parse(e.ctx, e.doc, nullptr, css.data(), css.size(), sheet, nullptr, nullptr);
    Edr_StyleSheet_destroy(sheet);
  }
  // The size counts 16-bit units, hence the doubling: 1,048,576 units count as 2,097,152 bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(css.size() * 2));
}
BENCHMARK(Sheet1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
