// The per-document layout context (the layout font list and text-attribute cache) and the engine-wide
// entry points of layout.
#pragma once

#include <cstdint>

#include "layout/textattrs.h"

struct Edr_Object;
struct WenaxContext;
struct Edr_LayoutServices;
struct Layout_WrapFreeGroups;

// What a Hangul section was handed by the sections before it (the three carried values and its first page
// index) and what it handed on, when a full pass last laid it out. A later pass that leaves the section alone
// hands its values on from here, and lays it out again when it would be handed something else.
struct Layout_SectionHandOff {
  const Edr_Object *section;
  int32_t handedIn[4];
  int32_t handedOn[4];
};

struct Layout_Context {
  Layout_FontList fonts;
  Layout_TextAttrsCache textAttrs;
  // The pass's restoring of the selection highlight: the page of the selection's start was met, a page was
  // found highlighted, a later page without highlight ended the search.
  int32_t highlightRestored;
  int32_t selectionStartMet;
  int32_t highlightDone;
  // By section index, as far as the last full pass came.
  Layout_SectionHandOff *handOffs;
  int32_t handOffCount;
  int32_t handOffCapacity;
  // The document's page count that page-count texts show (1 until a full pass has counted the pages), and
  // whether a pass laid out such a text: the walk lays the sections out again when the count comes out
  // different from the one they showed.
  int32_t pageCount;
  int32_t pageCountShown;
  // The groups of this pass known to hold no wrapping object below them, so that every block of a deep
  // nesting does not search again what the block around it searched (made on demand, freed by the pass).
  Layout_WrapFreeGroups *wrapFree;
};

long Layout_initialise(WenaxContext *engine);
void Layout_finalise(void);
// 0, or 1 when memory runs out.
long Layout_initialiseDoc(Layout_Context **context);
void Layout_finaliseDoc(Layout_Context *context);
// 16 for a NULL context.
long Layout_openDoc(Layout_Context *context);
void Layout_closeDoc(Layout_Context *context);

// The document model's table of layout operations: the per-document context, the walk and the
// incremental pass.
const Edr_LayoutServices *Layout_services(void);

// a × b >> 16 in 64 bits: 16.16 multiplication of non-negative values.
uint64_t ufix16_mul(uint64_t a, uint64_t b);
