// The cascade as layout drives it: a style context for every group of a 100,000-group document under 200
// sheet rules, siblings reusing the previous sibling's context where it fits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "edr/cde.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

namespace {

// Builds a styled document tree once, then times how fast style contexts are made for it. Document
// sets up a bare engine context, grows the tree from a seeded generator and attaches one author
// sheet whose selectors draw on the same type and style names as the groups, so rules can match.
// Walk descends the tree depth first, offering each sibling's context to the next. The benchmark
// holds the document's read lock and the style sheet lock around a whole walk and turns Walk's
// running totals into a rate and a reuse ratio.
const char *const kTypes[] = {"div", "p", "span", "ul", "li", "table", "tr", "td", "h1", "h2"};
constexpr int kStyleNames = 20;

struct Document {
  WenaxContext *ctx = nullptr;
  Cde_State *loader = nullptr;
  Edr_StyleDefaults *defaults = nullptr;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  std::vector<Edr_Object *> handles;
  int32_t groups = 0;

  uint32_t atom(const std::string &s) {
    uint32_t a = 0;
    Edr_Dict_addCharString(doc, s.c_str(), &a);
    return a;
  }

  Edr_Object *add(Edr_Object *parent, std::mt19937 &random, int depth) {
    Edr_Object *g = nullptr;
    const char *type = kTypes[random() % std::size(kTypes)];
    Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, atom(type), &g);
    // Kept so that the destructor can release the handle before the document goes.
    handles.push_back(g);
    groups++;
    if (random() % 2 == 0) {
      // Two slots for one name: the second stays zero from calloc.
      auto *names = static_cast<uint32_t *>(Pal_Mem_calloc(2, sizeof(uint32_t)));
      names[0] = atom(".s" + std::to_string(random() % kStyleNames));
      Edr_getGroupData(g)->styleNames = names;
    }
    if (random() % 4 == 0) {
      // Direct formatting from a small set of values, interned into shared rules.
      Edr_StyleRule *r = nullptr;
      Edr_StyleRule_create(&r);
      Edr_Style_Property p;
      // The factor is 0 to 3, giving margins of 0, 65536, 131072 or 196608, so this branch yields
      // at most four different rules.
      Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_MarginLeft, static_cast<int32_t>(random() % 4) * 65536);
      Edr_StyleRule_addProperty(r, &p);
      // The extras have to exist before the address of their inlineStyleRule is taken, so the
      // group's optional part is created first, under the same write lock.
      Edr_writeLockDocument(doc);
      Edr_Object_createGroupOptional(g);
      Edr_Internal_StyleRule_add(doc, r, &Edr_getGroupData(g)->extras->inlineStyleRule);
      Edr_writeUnlockDocument(doc);
    }
    (void)depth;
    return g;
  }

  // Sections of paragraphs with runs: 100 sections, each of 99 groups in three levels.
  void build(int32_t target) {
    std::mt19937 random(11);
    while (groups < target) {
      // A full section adds 1 + 33 * (1 + 2) = 100 groups, so a target of 100000 takes 1000
      // sections. The inner loops test the target as well, so the count ends exactly on it.
      Edr_Object *section = add(root, random, 0);
      for (int i = 0; i < 33 && groups < target; i++) {
        Edr_Object *para = add(section, random, 1);
        for (int k = 0; k < 2 && groups < target; k++) add(para, random, 2);
      }
    }
  }

  void sheet(int rules) {
    Edr_StyleSheet *s = nullptr;
    Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, &s);
    std::mt19937 random(5);
    for (int i = 0; i < rules; i++) {
      Edr_StyleRule *r = nullptr;
      Edr_StyleRule_create(&r);
      Edr_Style_Property p;
      // i % 4 picks one of four consecutive property types starting at MarginTop, and i % 5 below
      // picks the selector shape. As 4 and 5 share no factor, 200 rules cover the 20 pairs ten
      // times each.
      Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_MarginTop + static_cast<int32_t>(i % 4), i * 100);
      Edr_StyleRule_addProperty(r, &p);
      std::string type = kTypes[random() % std::size(kTypes)];
      std::string name = ".s" + std::to_string(random() % kStyleNames);
      switch (i % 5) {
        case 0:
          Edr_StyleRule_setTypeSelector(r, atom(type));
          break;
        case 1:
          Edr_StyleRule_setStyleNameSelector(r, atom(name));
          break;
        case 2:
          // One atom holds type and name together, such as p.s7.
          Edr_StyleRule_addSelector(r, atom(type + name), 0, 11);
          break;
        case 3:
          Edr_StyleRule_setTypeSelector(r, atom(kTypes[random() % std::size(kTypes)]));
          Edr_StyleRule_setTypeSelector(r, atom(type));
          break;
        default:
          Edr_StyleRule_setTypeSelector(r, atom(kTypes[random() % std::size(kTypes)]));
          // The combinator belongs between the two selectors, so the three calls must keep this
          // order.
          Edr_StyleRule_addSelector(r, kEdrStyle_ChildCombinator, 0, 0);
          Edr_StyleRule_setStyleNameSelector(r, atom(name));
          break;
      }
      Edr_StyleSheet_addRule(s, &r);
    }
    Edr_addStyleSheet(doc, s);
  }

  Document(int32_t target, int rules) {
    ctx = Wenax_newContext();
    loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader->styleDefaults = defaults;
    ctx->loader = loader;
    Edr_Style_initialise(ctx, defaults);
    Edr_create(ctx, &doc, &root);
    // atom() interns its strings through the document, so the dictionary is set before build() and
    // sheet() run.
    Edr_setStringDictionary(doc, Ustrdict_create(nullptr));
    build(target);
    sheet(rules);
  }

  ~Document() {
    // Handles go before the document, and the document before the style defaults. ctx is freed
    // last because finalising the defaults still takes it.
    for (Edr_Object *g : handles) Edr_Obj_releaseHandle(doc, g);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    Edr_Style_finalise(ctx, defaults);
    Pal_Mem_free(defaults);
    Pal_Mem_free(loader);
    Pal_Mem_free(ctx);
  }
};

struct Walk {
  Edr *doc;
  int64_t contexts = 0;
  int64_t reused = 0;

  void children(Edr_Style_Context *parent, Edr_Object *group) {
    Edr_Style_Context *previous = nullptr;
    Edr_Object *previousObject = nullptr;
    for (Edr_Object *o = Edr_getGroupData(group)->firstChild; o != nullptr; o = o->next) {
      // The call below gets previous by address and may change it, so the old pointer is saved for
      // comparison with the result. A first child has no predecessor and cannot count as reused.
      Edr_Style_Context *held = previous, *c = nullptr;
      Edr_Style_Context_createReuse(doc, &c, parent, o, &previous, previousObject);
      contexts++;
      reused += c == held && held != nullptr;
      children(c, o);
      previous = c;
      previousObject = o;
    }
    // Only the last context of a level is destroyed here; the earlier ones were passed by address
    // to the call for the next sibling.
    Edr_Style_Context_destroy(previous);
  }
};

void BM_StyleContexts(benchmark::State &state) {
  Document d(static_cast<int32_t>(state.range(0)), static_cast<int>(state.range(1)));
  // Declared outside the loop, so its totals run over all iterations. The root's context is made
  // separately and not counted.
  Walk walk{d.doc};
  for (auto _ : state) {
    Edr_readLockDocument(d.doc);
    int changed = 0;
    Edr_StyleSheets_lock(d.doc, &changed);
    Edr_Style_Context *root = nullptr;
    Edr_Style_Context_create(d.doc, &root, nullptr, d.root);
    walk.children(root, d.root);
    Edr_Style_Context_destroy(root);
    Edr_StyleSheets_unlock(d.doc);
    Edr_readUnlockDocument(d.doc);
  }
  state.counters["contexts/s"] = benchmark::Counter(static_cast<double>(walk.contexts), benchmark::Counter::kIsRate);
  state.counters["reuse"] =
      benchmark::Counter(walk.contexts > 0 ? static_cast<double>(walk.reused) / static_cast<double>(walk.contexts) : 0);
  state.counters["groups"] = d.groups;
}
BENCHMARK(BM_StyleContexts)->Args({100000, 200})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
