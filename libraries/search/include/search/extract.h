// Text of laid-out text runs as a reader sees it (the run's characters, the white space layout did not
// draw after them, white space collapsed where the run's attributes collapse it), the model text behind a
// run and the run's box on the page; and the conversion of a match between laid-out and model positions,
// which lets a match outlive a relayout.
#pragma once

#include <cstdint>

#include "search/positions.h"
#include "text/ustrbuffer.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Layout_StaticObject;

namespace search_err {
constexpr long kNoMemory = 1;
constexpr long kNotOnPage = 4107;  // a match lies on no laid-out page
}  // namespace search_err

// The extraction of one run.
struct Layout_ExtractState {
  uint32_t reserved;  // kept at 0
  Edr_Layout_StaticObject *object;
  Ustrbuffer buffer;  // the current segment
  int32_t trailing;   // white-space characters appended after the run's own
};

// A new state for the object with an empty buffer; 1 when it cannot be allocated.
long Layout_extractStart(Layout_ExtractState **state, Edr_Layout_StaticObject *object);
// Empties the buffer and points the state at another object; 0.
long Layout_extractRestart(Layout_ExtractState *state, Edr_Layout_StaticObject *object);
// Frees the buffer and the state; null is ignored.
void Layout_extractFinish(Layout_ExtractState *state);
// Every run has one segment.
int32_t Layout_extractCountSubstrings(const Edr_Layout_StaticObject *object);
// Fills the buffer with the run's segment: its characters, then one space for each white-space character
// that follows them in the full text (when given), collapsed when the run collapses white space. 0, or 1
// when the buffer cannot grow.
long Layout_extractText(Layout_ExtractState *state, const char16_t *fullText, int64_t fullLength);
// The run's box moved by its offset, in page coordinates; 0.
long Layout_extractTextBox(const Layout_ExtractState *state, BoundingBox *box);
// The model text behind the run into text and length: the run's text object's characters, the string of a
// compact-table cell (read through the holder's cursor), or none. 1 when the answer is usable, 0 when the
// table has no text for this run.
int Layout_extractObjectFullText(const Edr_Layout_StaticObject *object, const char16_t **text, int64_t *length,
                                 Layout_CellState *cells);
// Whether a code unit is white space to extraction: anything up to U+0020, and U+3000.
inline bool Layout_extractIsWhite(char16_t c) { return c <= 0x20 || c == 0x3000; }

// Brings the result's laid-out positions up to date with the current pages: 0 when both were found, 4107
// when not, or the error of claiming the model objects again (1547 for an object that no longer exists).
long Layout_convertEdrResultToDisplayList(Edr *document, Layout_SearchResult *result);
// Sets the result's model positions from its laid-out positions and marks it valid; on failure it is left
// invalid and the error is returned.
long Layout_convertDisplayListResultToEdr(Edr *document, Layout_SearchResult *result);
