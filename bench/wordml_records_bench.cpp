// Attaching the round-trip records of paragraphs and runs, as the word-processing importer does for every
// paragraph and run it builds: 100,000 groups each get their record made, attached and filled with a
// property set, then a second attach merges into the records already there.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "url/url.h"
#include "wordml/saveback.h"
#include "wordml/wordml.h"

namespace {

// One iteration's work. SetItemsProcessed multiplies by it, so the reported rate is per group, and
// each group stands for two attach calls.
constexpr int kObjects = 100000;

struct Engine {
  Engine() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Url_initialise();
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    ctx->properties = Pal_Properties_initialise(ctx, u"QZRecordsBench");
  }
  ~Engine() {
    // The properties go while the file system, URL and thread layers they were set up after are
    // still there; the rest follows in the reverse of the constructor's order.
    Pal_Properties_finalise(ctx, ctx->properties);
    ctx->properties = nullptr;
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  WenaxContext *ctx = nullptr;
};

// One document with kObjects detached groups of the type.
struct Groups {
  Groups(WenaxContext *ctx, uint32_t type) {
    Edr_create(ctx, &doc, &root);
    objects.reserve(kObjects);
    for (int i = 0; i < kObjects; i++) {
      Edr_Object *g = nullptr;
      Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, type, &g);
      objects.push_back(g);
    }
  }
  ~Groups() {
    // The handles taken in the constructor are given back while the document still exists, the
    // groups' first and the root's after them.
    for (Edr_Object *g : objects) Edr_Obj_releaseHandle(doc, g);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  std::vector<Edr_Object *> objects;
};

void BM_AttachParagraphRecords(benchmark::State &state) {
  Engine engine;
  ParagraphPr pPr;
  ParagraphPr_initialise(nullptr, &pPr);
  ParagraphPr_setPStyle(&pPr, "BodyText");
  ParagraphPr_set(&pPr, ParagraphPr_Left);
  pPr.left = 720;
  RunPr mark;
  RunPr_initialise(&mark);
  RunPr_set(&mark, RunPr_Sz);
  mark.sz = 24;
  for (auto _ : state) {
    // Every iteration needs new groups: on groups kept from the last one, the first attach would
    // find a record already there and the making of records would go unmeasured.
    state.PauseTiming();
    auto made = std::make_unique<Groups>(engine.ctx, Wordml_Group_paragraph);
    Groups &groups = *made;
    state.ResumeTiming();
    for (Edr_Object *g : groups.objects) {
      Opaque_Edr_Paragraph(groups.doc, g, &pPr, nullptr, 0);
      // The paragraph properties are null this time, so this call brings only the mark's run
      // properties to the record the call above made.
      Opaque_Edr_Paragraph(groups.doc, g, nullptr, &mark, 0);
    }
    state.PauseTiming();
    // Destroyed by hand while the clock is stopped; left to the end of the scope, the teardown of
    // 100,000 groups would fall after ResumeTiming and be counted.
    made.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  ParagraphPr_finalise(&pPr);
  RunPr_finalise(&mark);
}
BENCHMARK(BM_AttachParagraphRecords)->Unit(benchmark::kMillisecond);

void BM_AttachRunRecords(benchmark::State &state) {
  Engine engine;
  RunPr rPr;
  RunPr_initialise(&rPr);
  RunPr_setFontAscii(&rPr, "Calibri");
  RunPr_set(&rPr, RunPr_Sz);
  rPr.sz = 22;
  RunPr_set(&rPr, RunPr_B);
  RunPr_setToggle(&rPr, RunPr_B, 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto made = std::make_unique<Groups>(engine.ctx, Wordml_Group_textGroup);
    Groups &groups = *made;
    state.ResumeTiming();
    for (Edr_Object *g : groups.objects) {
      Opaque_Edr_Run(groups.doc, g, &rPr, 0);
      // No property set here, only a flag to merge into the run's existing record.
      Opaque_Edr_Run(groups.doc, g, nullptr, Wordml_Run_LastRenderedPageBreak);
    }
    state.PauseTiming();
    made.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  RunPr_finalise(&rPr);
}
BENCHMARK(BM_AttachRunRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
