// Queries on a running search's results: marking them again after a relayout, the information of one
// result, choosing the current listed result, and the text around a match.
#include <cstring>

#include "compactlayout/compactlayout.h"
#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "layout/text.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "search/layoutsearch.h"
#include "search/marks.h"
#include "text/ustrutil.h"
#include "layoutsearch_internal.h"

using namespace layout_search;

namespace {

// Answers questions about the results in the search state and redraws them. A result is first
// converted to positions on the laid-out pages, then marked with flags that tell the current one
// from the rest. A listed search is addressed by index, otherwise the single current result is
// used. Results that cannot be placed are tolerated when the document loads on demand, while other
// failures end a restore. The text query works on a private copy and falls back to the search
// pattern when no surrounding text can be had.
int32_t flowMode(Edr *document) {
  WenaxContext *ctx = Edr_getWenaxContext(document);
  int32_t mode = 0, width = 0, height = 0;
  if (ctx != nullptr && ctx->loader != nullptr) Cde_getFlowMode(ctx->loader, &mode, &width, &height);
  return mode;
}

// Callers excuse these two errors just when the document loads on demand; otherwise they count as
// real failures.
bool gone(long err) { return err == kNotOnPage || err == kObjectGone; }

// Without a list the index is ignored, and the answer may be null.
Layout_SearchResult *resultAt(Layout_SearchState *s, int32_t index) {
  if (s->list == nullptr) return s->current;
  if (index < 0 || index >= s->list->count) return nullptr;
  return s->list->items[index];
}

// Tab through carriage return, space and no-break space; other Unicode spaces do not count.
bool isWhite(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0; }

// Ends a search without unmarking.
void endSearch(Edr *document) {
  Edr_VisualData *v = visualData(document);
  if (v == nullptr || v->searchState == nullptr) return;
  // Cancelling unmarks too; the marks went with the relayout in any case.
  Layout_searchCancel(document, nullptr);
}

// The fallback answer: an allocated, terminated copy of the pattern, with the match at offset 0.
long copyPattern(Layout_SearchState *s, char16_t **text, int32_t *matchStart) {
  const int32_t n = s->record->searchTextLength;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (n + 1)));
  if (copy == nullptr) {
    *text = nullptr;
    return kNoMemory;
  }
  std::memcpy(copy, s->record->searchText, sizeof(char16_t) * n);
  copy[n] = 0;
  *text = copy;
  *matchStart = 0;
  return 0;
}

}  // namespace

long Layout_searchRestoreHighlight(Edr *document) {
  Layout_SearchState *s = stateOf(document);
  if (s == nullptr || s->current == nullptr || !s->current->valid) return 0;
  if (flowMode(document) == kPanAndZoomFlow) {
    endSearch(document);
    return 0;
  }
  // Old marks go first, so that marking again does not add a second set over them.
  Layout_deselectAll(document);
  const bool onDemand = Edr_getOnDemandLoading(document) != 0;
  if (s->list != nullptr) {
    for (int32_t i = 0; i < s->list->count; i++) {
      Layout_SearchResult *r = s->list->items[i];
      long err = Layout_convertEdrResultToDisplayList(document, r);
      if (err == 0) {
        // The current result gets flag 1 and the others 2. The outcome is ignored, so one result
        // that cannot be marked does not keep the rest from being drawn.
        Layout_selectText(document, &r->start, &r->end, &r->bounds, r->index == s->listIndex ? 1 : 2);
      } else if (!(gone(err) && onDemand)) {
        // The search has just been cancelled, so the loop must not touch its list again.
        endSearch(document);
        return err;
      }
    }
    return 0;
  }
  if (!s->found) return 0;
  long err = Layout_convertEdrResultToDisplayList(document, s->current);
  if (err == 0) return Layout_selectText(document, &s->current->start, &s->current->end, &s->current->bounds, 1);
  // On-demand loading keeps the search alive, but unlike in the list case the error still reaches
  // the caller.
  if (!(gone(err) && onDemand)) endSearch(document);
  return err;
}

// A null document or report returns 0 with nothing filled in, so 0 alone does not prove that there
// is a report.
long Layout_searchGetResultInfo(Edr *document, int32_t index, Layout_SearchReport *report) {
  if (document == nullptr || report == nullptr) return 0;
  Layout_SearchState *s = stateOf(document);
  if (s == nullptr) return kNoSearch;
  Layout_SearchResult *r = resultAt(s, index);
  if (r == nullptr) return kNoResult;
  *report = Layout_SearchReport{};
  report->index = r->index;
  report->status = kStatusFound;
  report->bounds = r->bounds;
  report->pageIndex = r->pageIndex;
  Layout_searchScales(static_cast<uint32_t>(s->record->searchStart[0]),
                      static_cast<uint32_t>(s->record->searchStart[1]), static_cast<uint32_t>(r->smallestSize),
                      static_cast<uint32_t>(r->largestSize), &report->minScale, &report->maxScale);
  return 0;
}

long Layout_searchSetCurrentListResult(Edr *document, int32_t index) {
  if (document == nullptr) return 0;
  Edr_VisualData *v = visualData(document);
  Layout_SearchState *s = stateOf(document);
  if (v == nullptr || s == nullptr || v->searchText == nullptr) return kNoSearch;
  if (v->searchTextLength == 0) return kEmptyText;
  if (flowMode(document) == kPanAndZoomFlow) return kFlowMode;
  const bool onDemand = Edr_getOnDemandLoading(document) != 0;
  const int32_t count = s->list != nullptr ? s->list->count : 0;
  // The former current result goes back to the list colours before the new one is marked. Moving
  // from 2 to 5 draws result 2 with flags 6, then result 5 with flags 5. An index outside the list
  // means there is nothing to redraw.
  if (s->listIndex >= 0 && s->listIndex < count) {
    Layout_SearchResult *old = s->list->items[s->listIndex];
    long err = Layout_convertEdrResultToDisplayList(document, old);
    if (err == 0) err = Layout_selectText(document, &old->start, &old->end, &old->bounds, 6);
    if (err != 0 && !(gone(err) && onDemand)) return err;
  }
  if (index < 0 || index >= count) return kNoResult;
  // Set before the conversion, so a result whose page is not laid out yet still becomes current
  // and is marked as such by a later restore.
  s->listIndex = index;
  Layout_SearchResult *r = s->list->items[index];
  long err = Layout_convertEdrResultToDisplayList(document, r);
  if (gone(err) && onDemand) return 0;
  if (err != 0) return err;
  return Layout_selectText(document, &r->start, &r->end, &r->bounds, 5);
}

// On success the text is a new allocation that passes to the caller, and matchStart is the match's
// index in it. Null arguments return 0 and write nothing.
long Layout_searchGetText(Edr *document, int32_t index, int32_t before, int32_t after, char16_t **text,
                          int32_t *matchStart) {
  if (document == nullptr || text == nullptr || matchStart == nullptr) return 0;
  Layout_SearchState *s = stateOf(document);
  if (s == nullptr || s->record->searchText == nullptr) return kNoSearch;
  Layout_SearchResult *r = resultAt(s, index);
  if (r == nullptr) return kNoResult;
  Edr_Layout_StaticObject *run = r->start.object;
  if (run == nullptr || run->kind != LayoutObject_Text) return copyPattern(s, text, matchStart);
  Layout_CellState cells{};
  if (r->cells.table != nullptr) {
    // A result in a table cell gets a cursor of its own here, leaving the one in its record
    // undisturbed.
    cells.cursor = Layout_CompactTable_startExtract(r->cells.table);
    if (cells.cursor == nullptr) return kNoMemory;
    Layout_CompactTable_gotoText(cells.cursor, r->cells.cell, r->cells.piece);
    cells.table = r->cells.table;
    cells.cell = r->cells.cell;
    cells.piece = r->cells.piece;
  }
  const char16_t *T = nullptr;
  int64_t L = 0;
  const int ok = Layout_extractObjectFullText(run, &T, &L, cells.cursor != nullptr ? &cells : nullptr);
  long answer = 0;
  // The loop runs once; each break leads to the shared release of the cursor below.
  do {
    // The run's characters must point into the full text, because the match's place is found by
    // subtracting the two pointers.
    if (ok != 1 || T == nullptr || L <= 0 || run->u.text.characters == nullptr || run->u.text.characters < T ||
        run->u.text.characters > T + L) {
      answer = copyPattern(s, text, matchStart);
      break;
    }
    // The text is copied with a terminator so the word boundaries see its end.
    auto *full = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (L + 1)));
    if (full == nullptr) {
      *text = nullptr;
      answer = kNoMemory;
      break;
    }
    std::memcpy(full, T, sizeof(char16_t) * L);
    full[L] = 0;
    // A run that begins 20 characters into the text, with the match at offset 3, puts the match at
    // 23. The result is capped at the text's length.
    const int64_t c64 = (run->u.text.characters - T) + r->start.offset;
    const int32_t c = static_cast<int32_t>(c64 < L ? c64 : L);
    const int32_t n = static_cast<int32_t>(L);
    const int32_t E = c + s->record->searchTextLength;
    int32_t st = 0;
    // With the match at 10 and 4 characters wanted before it, the search for a word boundary
    // starts at 5. The result is never let past the match, and white space in front is then
    // dropped.
    if (before != 0 && before < c && c != 0) {
      st = c - before - 1;
      int32_t moved = st;
      Text_WordBoundary_findNext(full, &moved);
      st = moved > c ? c : moved;
    }
    while (st < c && isWhite(full[st])) st++;
    // Only the terminator is left, so there is no text to show.
    if (full[st] == 0) {
      Pal_Mem_free(full);
      answer = copyPattern(s, text, matchStart);
      break;
    }
    const int32_t m = c - st;
    int32_t e;
    // The sum is taken in 64 bits so that a large count cannot overflow. With 30 characters and
    // the match ending at 25, 5 more gives 30; 2 more gives 27, moved back to a word boundary
    // unless that would cut into the match.
    if (static_cast<int64_t>(E) + after >= n) {
      e = n;
    } else if (after == 0) {
      e = E;
    } else {
      e = E + after;
      int32_t moved = e;
      if (Text_WordBoundary_findPrevious(full, &moved) && moved >= E) e = moved;
    }
    if (e < st) {
      Pal_Mem_free(full);
      answer = copyPattern(s, text, matchStart);
      break;
    }
    const char16_t *p = s->record->searchText;
    // White space is kept as it stands when the pattern starts with it or has two in a row further
    // on, as in "a", two spaces, "b". Compressing it would then alter the matched text itself.
    bool keepSpace = p[0] != 0 && isWhite(p[0]);
    for (int32_t i = 1; !keepSpace && p[i] != 0 && p[i + 1] != 0; i++) keepSpace = isWhite(p[i]) && isWhite(p[i + 1]);
    char16_t *out = nullptr;
    int32_t outStart = m;
    if (keepSpace) {
      out = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (e - st + 1)));
      if (out != nullptr) {
        std::memcpy(out, full + st, sizeof(char16_t) * (e - st));
        out[e - st] = 0;
      }
    } else {
      out = Ustring_strndupStripWhitespace(full + st, e - st);
      // Compressing shifts the characters, so the match's offset is worked out again from the
      // uncompressed text, which must not be freed before this.
      outStart = Ustring_getOffsetCompressed(full + st, e - st, m);
    }
    Pal_Mem_free(full);
    if (out == nullptr) {
      *text = nullptr;
      answer = kNoMemory;
      break;
    }
    int32_t outLength = 0;
    while (out[outLength] != 0) outLength++;
    // An offset past the end of the result would be useless to the caller, so the pattern is
    // returned instead.
    if (outStart > outLength) {
      Pal_Mem_free(out);
      answer = copyPattern(s, text, matchStart);
      break;
    }
    *text = out;
    *matchStart = outStart;
  } while (false);
  Layout_CompactTable_finishExtract(cells.cursor);
  return answer;
}
