// The per-document layout context and the engine-wide entry points of layout.
#include "layout/context.h"
#include "layout/animation.h"

#include "edr/services.h"
#include "layout/errors.h"
#include "layout/limits.h"
#include "layout/tableinfo.h"
#include "layout/walk.h"
#include "layout/wrapping.h"
#include "pal/mem.h"

// Manages the life of a document's layout context and gives the engine a static table of layout
// entry points. Creation zeroes the context and sets up its text attributes; opening resets the
// per-run flags and tells the fonts that layout starts; closing tells them it has finished and
// drops the wrap groups, so one context can go through several open and close pairs before it is
// finalised. The table carries creation and release, while opening and closing are separate calls.
long Layout_initialise(WenaxContext *engine) {
  Layout_readLimits(engine);
  return 0;
}
void Layout_finalise(void) {}

long Layout_initialiseDoc(Layout_Context **context) {
  auto *c = static_cast<Layout_Context *>(Pal_Mem_calloc(1, sizeof(Layout_Context)));
  if (c == nullptr) return layout_err::kNoMemory;
  c->fonts = nullptr;
  Layout_TextAttrs_initialise(&c->textAttrs);
  c->pageCount = 1;
  *context = c;
  return 0;
}

void Layout_finaliseDoc(Layout_Context *context) {
  if (context == nullptr) return;
  // Records first: they borrow the fonts.
  Layout_TextAttrs_finalise(&context->textAttrs);
  Layout_Font_finalise(&context->fonts);
  Pal_Mem_free(context->handOffs);
  Layout_WrapFreeGroups_destroy(context->wrapFree);
  Pal_Mem_free(context);
}

long Layout_openDoc(Layout_Context *context) {
  if (context == nullptr) return layout_err::kBadArgument;
  context->highlightRestored = 0;
  context->selectionStartMet = 0;
  context->highlightDone = 0;
  Layout_Font_layoutStarting(&context->fonts);
  return 0;
}

void Layout_closeDoc(Layout_Context *context) {
  if (context == nullptr) return;
  Layout_Font_layoutFinished(&context->fonts);
  Layout_TextAttrs_compact(&context->textAttrs);
  // The context lives on after closing and finalising passes the same field to this destroy call,
  // so the pointer is cleared right after it.
  Layout_WrapFreeGroups_destroy(context->wrapFree);
  context->wrapFree = nullptr;
}

// Multiplies two 16.16 fixed-point values: 0x18000 (1.5) times 0x20000 (2.0) is 0x300000000, and
// the shift gives 0x30000 (3.0). The product is taken modulo 2^64 before the shift.
uint64_t ufix16_mul(uint64_t a, uint64_t b) { return (a * b) >> 16; }

namespace {

long walk(Edr *doc, void *range) { return Layout_walkEdr(doc, static_cast<const Layout_Request *>(range)); }

long mutation(Edr *doc, const Edr_LayoutLocation *location) {
  Layout_Mutation m = {location->section, location->page};
  return Layout_Mutation_apply(doc, &m);
}

// A group's layout data is always a table element's record.
void objDataDestroy(void *data) { Layout_ObjData_destroy(static_cast<tableInfo *>(data)); }

}  // namespace

const Edr_LayoutServices *Layout_services(void) {
  // The redraw of an object's laid-out areas joins this table where it exists.
  static const Edr_LayoutServices table = {Layout_initialiseDoc, Layout_finaliseDoc,         objDataDestroy, walk,
                                           mutation,            Layout_Animation_startService, Layout_Animation_stopService,
                                           nullptr};
  return &table;
}
