// The entry of the layout engine: the walk over a document's sections, the layout of one section, and the
// redoing of one page after an edit.
#pragma once

#include <cstdint>

#include "layout/state.h"

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;

// What the document manager asks to redo.
struct Layout_Mutation {
  int32_t section;
  int32_t page;
};

// Document types laid out as one unbounded page.
constexpr int32_t kLayout_DocTypeUnpaged = 211;

// Information events of a pass.
constexpr int32_t kLayout_InfoPassDone = 14;     // data: lowest changed page, highest in the high half
constexpr int32_t kLayout_InfoBlockSkipped = 36;  // the stack was nearly used up

// Results of a mutation.
constexpr long kLayout_MutationDone = 4;
constexpr long kLayout_MutationNeedsFullPass = 1;

// Lays out every changed section (request NULL) or the requested page; 0 also when the flow stopped after
// the requested page.
long Layout_walkEdr(Edr *document, const Layout_Request *request);
long Layout_section(Edr *document, int32_t sectionIndex, int paginate, Edr_Style_Context *parentStyle,
                    Edr_Object *sectionGroup, const Layout_Request *request, int32_t *lowest, int32_t *highest,
                    int32_t *carry1, int32_t *carry2, int32_t *carry3, int32_t *nextFirstPage);
// 4 when the page was redone, 1 when a full pass is needed.
long Layout_Mutation_apply(Edr *document, const Layout_Mutation *mutation);
void Layout_Mutation_release(void);
