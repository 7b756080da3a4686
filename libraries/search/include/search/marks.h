// Text ranges marked on laid-out pages in the search colours, the box of a substring of one laid-out run,
// and the removal of the selection and search marks of a page or of every page.
#pragma once

#include <cstdint>

#include "search/extract.h"
#include "search/positions.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Layout_Page;

namespace layout_mark {
constexpr uint32_t kListColours = 2;  // the search-list colours instead of the search colours
constexpr uint32_t kReplace = 4;      // replaces the page's decorations of the same look
}  // namespace layout_mark

// Marks the laid-out text from start to end (inclusive) within the start's block: a box on each run between
// them, outlined and added to the run's page decorations; bounds (when given) become the union of the boxes
// on the start's page that share the first box's top.
long Layout_selectText(Edr *document, const Layout_TextPosition *start, const Layout_TextPosition *end,
                       BoundingBox *bounds, uint32_t flags);
// The box of characters first to last of the extraction's current segment, in page coordinates.
long Layout_getSubstringBox(const Layout_ExtractState *state, int32_t first, int32_t last, BoundingBox *box);
// The same box in the run's own coordinates, with the run's offset, letter spacing and direction.
long getUntransformedSubstringBox(const Layout_ExtractState *state, int32_t first, int32_t last, BoundingBox *box,
                                  Wasp_Point *offset, int32_t *letterSpacing, int *rightToLeft);
// Removes the selection and search marks (the decorations without the focus bit) of every container of
// the page, and of every laid-out page of the document.
void Layout_deselectPage(Edr_Layout_Page *page);
void Layout_deselectAll(Edr *document);
