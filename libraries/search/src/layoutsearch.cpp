// Stepwise text search over the laid-out pages: the page walk, the run scan that matches the folded pattern
// across the runs of one paragraph, the wrap state, page-by-page search and the result notification.
#include "search/layoutsearch.h"

#include <cmath>
#include <cstring>

#include "compactlayout/compactlayout.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/traverse.h"
#include "layout/bidi.h"
#include "layout/textattrs.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "pal/worker.h"
#include "search/marks.h"
#include "text/ustrutil.h"
#include "text/utf8.h"
#include "layoutsearch_internal.h"

using namespace layout_search;

namespace {

bool collapses(const Edr_Layout_StaticObject *run) {
  return run->kind == LayoutObject_Text && run->u.text.attrs != nullptr &&
         (run->u.text.attrs->textFlags & layout_text::kCollapseSpace) != 0;
}

// Resets the whole cell state, not just the cursor, because the callers and the scan take a
// non-null cells.cursor to mean that a compact table is being read.
void finishCursor(Layout_CellState *cells) {
  Layout_CompactTable_finishExtract(cells->cursor);
  *cells = Layout_CellState{};
}

// Releases both read locks around a call the caller gives, and takes them again.
template <typename F>
auto unlocked(Edr *document, F &&call) {
  // The caller must hold both read locks. They are released visual data first and taken again
  // document first, so the two are nested the same way each time. The call has to return a value,
  // since its result is held in r while the locks are retaken.
  Edr_readUnlockVisualData(document);
  Edr_readUnlockDocument(document);
  auto r = call();
  Edr_readLockDocument(document);
  Edr_readLockVisualData(document);
  return r;
}

// Walks the linked page list, so the cost grows with the index. An index past the end gives null,
// which ends the page loop in findText; a negative index gives the first page.
Edr_Layout_Page *pageAt(Edr_VisualData *v, int32_t index) {
  Edr_Layout_Page *p = v->pages;
  for (int32_t i = 0; p != nullptr && i < index; i++) p = p->next;
  return p;
}

int32_t pageCount(Edr_VisualData *v) {
  int32_t n = 0;
  for (Edr_Layout_Page *p = v->pages; p != nullptr; p = p->next) n++;
  return n;
}

// The list owns its results, so they go with it. Null is accepted because makeState calls this for
// searches that never made a list.
void listDestroy(Layout_SearchList *list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; i++) Layout_destroySearchResult(list->items[i]);
  Pal_Mem_free(list->items);
  Pal_Mem_free(list);
}

// Takes over r on success. On kNoMemory the list is unchanged and r still belongs to the caller,
// which findText then destroys. Capacity grows 16, 32, 64 and so on.
long listAppend(Layout_SearchList *list, Layout_SearchResult *r) {
  if (list->count == list->capacity) {
    const int32_t cap = list->capacity == 0 ? 16 : list->capacity * 2;
    auto **items =
        static_cast<Layout_SearchResult **>(Pal_Mem_realloc(list->items, sizeof(Layout_SearchResult *) * cap));
    // The old array stays in list->items until the new one is known to exist, so a failed growth
    // loses none of the stored results.
    if (items == nullptr) return kNoMemory;
    list->items = items;
    list->capacity = cap;
  }
  list->items[list->count++] = r;
  return 0;
}

// Text size as it appears after the run's transform, whose factors are 16.16 fixed point. Size 12
// with a = 131072 and b = 0 gives 24; with a = 0 and b = 65536, a quarter turn, it gives 12, since
// the length is measured and not the x part alone. Anything but text with attributes counts as 0.
int32_t runSize(const Edr_Layout_StaticObject *run) {
  if (run->kind != LayoutObject_Text || run->u.text.attrs == nullptr) return 0;
  const int32_t size = run->u.text.attrs->size;
  if (run->transform == nullptr) return size;
  // The length of (size, 0) through the run's transform.
  const double x = static_cast<double>(run->transform->a) / 65536.0 * size;
  const double y = static_cast<double>(run->transform->b) / 65536.0 * size;
  return static_cast<int32_t>(std::sqrt(x * x + y * y));
}

// Compares run and segment but not the offset; the callers use a.offset afterwards to pick where
// in the segment to begin or end.
bool samePosition(const Layout_TextPosition &a, Edr_Layout_StaticObject *object, int32_t segment) {
  return a.object == object && a.segment == segment;
}

void cancelSearch(Edr *document, Layout_SearchResult **current);

// The object after this one in document order within the block (its subtree first), none at the block's end.
Edr_Object *nextInBlock(Edr *document, Edr_Object *object, Edr_Object *block) {
  if (Edr_Obj_isGroup(document, object)) {
    if (Edr_GroupData *g = Edr_getGroupData(object); g != nullptr && g->firstChild != nullptr) return g->firstChild;
  }
  // Climbs through the parents until one has a following sibling. The test against block stops the
  // climb before the block's own sibling is looked at, so the walk cannot leave the paragraph.
  for (Edr_Object *o = object; o != nullptr && o != block; o = o->parent)
    if (o->next != nullptr) return o->next;
  return nullptr;
}

// Whether the paragraph of the last run scanned still has text after it: the run does not reach the end of
// its model text, or a later text object of the block holds a visible character (or a space that the last
// run would not collapse).
bool moreTextInParagraph(Layout_SearchState *s, Edr_Object *block) {
  Edr_Layout_StaticObject *last = s->lastRun;
  if (last == nullptr || last->kind != LayoutObject_Text) return false;
  const char16_t *full = nullptr;
  int64_t length = 0;
  // Compares end pointers inside the same model text: a run of characters 0 to 9 in a text of 25
  // ends before full + 25, so the paragraph goes on in a later run.
  if (Layout_extractObjectFullText(last, &full, &length, nullptr) == 1 && full != nullptr &&
      last->u.text.characters != nullptr && last->u.text.characters + last->u.text.count < full + length)
    return true;
  if (block == nullptr || last->object == nullptr) return false;
  // The texts of a paragraph are few; the walk stops at the first text object that holds characters.
  for (Edr_Object *o = nextInBlock(s->document, last->object, block); o != nullptr;
       o = nextInBlock(s->document, o, block)) {
    if (!Edr_Obj_isText(s->document, o)) continue;
    const Edr_TextData *t = Edr_getTextData(o);
    if (t == nullptr || t->count == 0) continue;
    for (int64_t i = 0; i < t->count; i++) {
      const char16_t c = t->characters[i];
      // The first text object that holds characters decides the answer alone. A paragraph
      // separator (0x2029) and control characters do not count as text, and a space counts only if
      // the last run keeps its spaces.
      if ((c > 0x20 && c != 0x2029) || (c == 0x20 && !collapses(last))) return true;
    }
    return false;
  }
  return false;
}

Edr_Object *blockOf(Edr *document, Edr_Object *object) {
  Edr_Object *block = nullptr;
  if (object == nullptr || Edr_Internal_Obj_findAncestorBlock(document, object, &block) != 0) return nullptr;
  return block;
}

// Clears the progress of the match but leaves s->candidate as it was. The callers rely on that:
// they read the candidate's offset or page after this call to find where to try again.
void dropCandidate(Layout_SearchState *s) {
  s->matched = 0;
  s->extraUnit = 0;
  s->continuation = 0;
}

// Stores a complete match; false when refused.
bool storeMatch(Layout_SearchState *s, const char16_t *segment, int64_t segLength, int64_t last) {
  // A base letter followed by a combining accent is a different character to the reader, so a
  // match may not end between the two. Pattern "e" is refused on "e" plus a combining acute. The
  // test looks no further than this segment.
  if (Ustring_accentMayFollow(segment[last]) && last + 1 < segLength && Ustring_isAccent(segment[last + 1]))
    return false;
  // The candidate began at or after the stop point, so it ends the scan without being recorded. It
  // still returns true, and a match stored earlier in the same pass stays in s->building.
  if (s->pastStop) {
    s->pastStop = 0;
    s->done = 1;
    return true;
  }
  s->found = 1;
  Layout_SearchResult *r = s->building;
  Layout_CellState keep = r->cells;
  r->pageIndex = s->candidate.pageIndex;
  r->start = s->candidate;
  r->start.scanFlags = 0;
  r->end = s->scan;
  // The end offset is inclusive: it names the last matched unit. The kStopAtMatchEnd limit in
  // findTextCb depends on this.
  r->end.offset = last;
  r->end.scanFlags = 0;
  if (keep.cursor != s->savedCells.cursor) Layout_CompactTable_finishExtract(keep.cursor);
  // The result keeps the table, cell and piece but no cursor, because the open cursor belongs to
  // s->cells and is finished with it.
  r->cells = Layout_CellState{nullptr, s->savedCells.table, s->savedCells.cell, s->savedCells.piece};
  // Text sizes from the start run to the end run along the chain.
  int32_t small = 0, large = 0;
  bool any = false;
  // Follows the chain from the first run of the match to the last and includes both. Runs that are
  // not text are passed over, so they cannot bring a size of 0 into the range.
  for (Edr_Layout_StaticObject *o = r->start.object; o != nullptr; o = o->next) {
    if (o->kind == LayoutObject_Text) {
      const int32_t sz = runSize(o);
      if (!any || sz < small) small = sz;
      if (!any || sz > large) large = sz;
      any = true;
    }
    if (o == r->end.object) break;
  }
  r->smallestSize = small;
  r->largestSize = large;
  // A forward search ends at its first match. A backward search also scans forwards and goes on,
  // each match overwriting the one before, so what remains at the stop is the nearest match ahead
  // of it.
  if (s->direction == 0) s->done = 1;
  return true;
}

struct Walk {
  Layout_SearchState *s;
  long error;
};

// Called for each object of one page. It passes over objects until the starting run is met, then
// folds and compares the text of each run. Progress of a match is kept in the search state and not
// in the walk, so a match can go on across runs and pages. Failures are put in w->error and the
// walk is stopped through flags; the return value stays 0.
long findTextCb(Edr_Layout_StaticObject *object, void *user, Edr_Layout_Page *, DisplayCont *container, int32_t,
                int32_t, uint32_t *flags) {
  auto *w = static_cast<Walk *>(user);
  Layout_SearchState *s = w->s;
  Edr_VisualData *v = s->record;
  if (s->done || s->resume) {
    *flags |= edr_walk::kStop;
    return 0;
  }
  if (container != s->lastContainer) {
    s->lastContainer = container;
    // Shutdown is polled at every hundredth change of container, which keeps the check cheap while
    // still breaking off inside a very full page.
    if (++s->containerChanges % 100 == 0 && Pal_Thread_testShutdown() != 0) {
      s->wrap = kShutDown;
      w->error = kShutdown;
      *flags |= edr_walk::kStop;
      return 0;
    }
  }
  s->scan.container = container;
  s->scan.object = object;
  // The traversal begins at the top of the page, so when the scan goes on from a known place,
  // objects are passed over until the run of that place turns up. The offset within the run is
  // applied further down.
  if (!s->walkStarted) {
    if (s->startMode == kAfterMatch)
      s->walkStarted = object == s->matchStart.object;
    else if (s->startMode == kResume)
      s->walkStarted = object == s->resumeAt.object;
    else
      s->walkStarted = 1;
  }
  // Tables are handled before the walkStarted test, so that the cursor is already open when the
  // starting run lies inside the table.
  if (object->kind == LayoutObject_CompactTable) {
    finishCursor(&s->cells);
    s->cells.cursor = Layout_CompactTable_startExtract(object);
    s->cells.table = s->cells.cursor != nullptr ? object : nullptr;
    return 0;
  }
  if (object->kind != LayoutObject_Text || !s->walkStarted) return 0;
  // Quick rejection of a run that lies wholly before the start point. Smaller y is later on the
  // page in these tests, so a y0 above the start point's y means that the whole run comes earlier.
  const bool onStartPage = s->pageIndex == s->startPage;
  if (onStartPage && s->startMode == kFromStartPoint && !s->startReached &&
      s->startPoint[1] < object->box.y0 + object->offsetY)
    return 0;
  const char16_t *full = nullptr;
  int64_t fullLength = 0;
  if (Layout_extractObjectFullText(object, &full, &fullLength, s->cells.cursor != nullptr ? &s->cells : nullptr) != 1)
    return 0;
  if ((object->flags & edr_layout_flag::kHidden) != 0) return 0;
  if (object->object != nullptr && Edr_Obj_isExcludedFromSearch(s->document, object->object)) return 0;
  // Outside a table, a run with no model object, or one that belongs to a group object, is not
  // searched. Inside a table the cell cursor supplies the text, so the object is not needed.
  if ((object->object == nullptr || Edr_Obj_isGroup(s->document, object->object)) && s->cells.cursor == nullptr)
    return 0;

  // A partial match from an earlier run.
  if (s->matched > 0 && s->candidate.object != object) {
    bool go = false;
    Edr_Layout_StaticObject *first = s->candidate.object;
    // In a table a match may not cross from one cell or piece to another, so both must equal those
    // saved when the candidate began.
    if (s->cells.cursor != nullptr) {
      go = s->cells.cell == s->savedCells.cell && s->cells.piece == s->savedCells.piece;
    } else if (object->object != nullptr && first != nullptr && first->object != nullptr && s->lastRun != nullptr &&
               s->lastRun->object != nullptr) {
      // The same model text split over several runs, as by a line break, carries the match on, and
      // so does a run whose object is not a text. A different text object needs the paragraph
      // check below.
      if (object->object == first->object || !Edr_Obj_isText(s->document, object->object)) {
        go = true;
      } else {
        Edr_Object *firstBlock = blockOf(s->document, first->object);
        if (moreTextInParagraph(s, firstBlock)) {
          // A run of another block can come between two runs of one paragraph. It is passed over
          // without touching lastRun, and the match goes on when the paragraph's next run arrives.
          if (blockOf(s->document, object->object) == firstBlock)
            go = true;
          else
            return 0;  // the partial match waits for its paragraph
        }
      }
    }
    // No rescan is needed here. The candidate had matched right up to the end of the paragraph,
    // and a later start in that text would have to cross the same end.
    if (!go) dropCandidate(s);
  }

  // One extractor is made on the first run and restarted for each later one; cancelSearch releases
  // it.
  if (s->extract == nullptr) {
    if (Layout_extractStart(&s->extract, object) != 0) {
      w->error = kNoMemory;
      *flags |= edr_walk::kStop;
      return 0;
    }
  } else {
    Layout_extractRestart(s->extract, object);
  }
  const int32_t segments = Layout_extractCountSubstrings(object);
  for (int32_t seg = 0; seg < segments && !s->done && !s->resume; seg++) {
    if (seg > 0) Layout_extractRestart(s->extract, object);
    if (Layout_extractText(s->extract, full, fullLength) != 0) {
      w->error = kNoMemory;
      break;
    }
    const char16_t *text = s->extract->buffer.text;
    const int64_t length = text != nullptr ? ustrlen(text) : 0;
    if (length == 0) break;
    s->scan.segment = seg;
    BoundingBox box{};
    Layout_extractTextBox(s->extract, &box);
    // The walk has come to the stop position, which now becomes the start point. Going forward,
    // this same segment then passes the inside test below, so the search ends once the segment has
    // been scanned.
    if (s->stopSet && s->pageIndex == s->stopPage && s->stopPoint[0] <= box.x1 && box.y1 <= s->stopPoint[1]) {
      s->startPoint[0] = s->stopPoint[0];
      s->startPoint[1] = s->stopPoint[1];
      s->startPage = s->stopPage;
      s->wrap = kEndReached;
      s->startMode = s->direction == 0 ? kFromBeginning : kFromStartPoint;
      s->stopMode = s->direction == 0 ? kStopAtStartPoint : kStopNone;
      s->stopSet = 0;
    }
    const bool startPage = s->pageIndex == s->startPage;
    // The segment reaches the start point or lies after it. Bit 1 of scanFlags marks that for the
    // rest of this segment, where single characters still have to be compared with the point.
    const bool inside = box.x1 >= s->startPoint[0] && box.y1 <= s->startPoint[1];
    if (startPage && s->startMode == kFromStartPoint && !s->startReached) {
      if (!inside) continue;
      s->scan.scanFlags |= 1;
    }
    if (startPage && s->stopMode == kStopAtStartPoint && inside) s->scan.scanFlags |= 1;
    int64_t firstOffset = 0;
    // Begins one past the old start rather than past its end, so overlapping matches are found:
    // with "aa" in "aaa", the match at 0 is followed by the one at 1. The mode is then cleared so
    // that later segments are read from offset 0.
    if (s->startMode == kResume && samePosition(s->resumeAt, object, seg)) {
      firstOffset = s->resumeAt.offset + 1;
      s->startMode = kFromBeginning;
    } else if (s->startMode == kAfterMatch && samePosition(s->matchStart, object, seg)) {
      firstOffset = s->matchStart.offset + 1;
      s->startMode = kFromBeginning;
    }
    int64_t limit = length;
    // Going backward, the text ends just before the last unit of the current match. That match can
    // therefore not complete again, and the result has to end earlier.
    if (s->stopMode == kStopAtMatchEnd && samePosition(s->matchEnd, object, seg)) {
      limit = s->matchEnd.offset < length ? s->matchEnd.offset : length;
      s->truncated = 1;
    }
    const char16_t *pattern = v->searchText;
    const int32_t plen = v->searchTextLength;
    const int keep = (v->searchFlags & kMatchCase) != 0;
    for (int64_t k = firstOffset; k < limit && !s->done && !s->resume; k++) {
      char16_t extra = 0;
      const char16_t c = Ustring_convertForComparison(text[k], &extra, keep, s->locale);
      // Folding can turn one character into two units, and both must match. With a pattern of 3
      // units and 1 matched, the pair is compared with pattern[1] and pattern[2]; with 2 matched
      // there is no room for the second unit, so the character fails.
      bool ok = s->matched < plen && c == pattern[s->matched] &&
                (extra == 0 || (s->matched + 1 < plen && extra == pattern[s->matched + 1]));
      if (ok && s->matched == 0) {
        // Remembers where the match begins, including the table cell, because s->scan and s->cells
        // move on with later runs.
        s->candidate = s->scan;
        s->candidate.offset = k;
        s->candidate.page = pageAt(v, s->pageIndex);
        s->candidate.pageIndex = s->pageIndex;
        s->candidate.document = s->document;
        s->savedCells = s->cells;
        if (startPage && (s->scan.scanFlags & 1) != 0 &&
            ((s->startMode == kFromStartPoint && !s->startReached) || s->stopMode == kStopAtStartPoint)) {
          BoundingBox cb{};
          // Measures from the candidate to the end of the segment, so cb.x0 is the candidate's own
          // left edge. This places the match within a line that the start point cuts through.
          Layout_getSubstringBox(s->extract, static_cast<int32_t>(k), static_cast<int32_t>(length - 1), &cb);
          const bool after = s->startPoint[0] <= cb.x0 && cb.y1 <= s->startPoint[1];
          if (s->startMode == kFromStartPoint && !s->startReached) {
            // The candidate lies before the start point. As matched is still 0, the loop simply
            // goes on to the next character.
            if (!after) continue;
            s->startReached = 1;
          } else if (after) {
            // Going up to the start point, the match is followed to its end first; storeMatch then
            // finishes the scan without storing it.
            s->pastStop = 1;
          }
        }
      }
      if (ok) {
        s->matched += extra != 0 ? 2 : 1;
        if (s->matched >= plen) {
          s->scan.offset = k;
          s->scan.pageIndex = s->pageIndex;
          s->scan.page = pageAt(v, s->pageIndex);
          s->scan.document = s->document;
          if (storeMatch(s, text, length, k)) {
            dropCandidate(s);
            continue;
          }
          ok = false;
        }
      }
      if (!ok && s->matched > 0) {
        // A candidate that began in another run or segment cannot be retried from here, as that
        // text is no longer loaded. The walk is stopped and findText walks the candidate's page
        // again, starting one past its offset.
        const bool earlier = s->candidate.object != object || s->candidate.segment != seg;
        dropCandidate(s);
        if (earlier) {
          s->resumeAt = s->candidate;
          s->resume = 1;
          break;
        }
        // Stepping back keeps matches that begin inside a failed one. With "aab" in "aaab", the
        // candidate at 0 fails at offset 2, k returns to 0, and the next try at 1 succeeds.
        k = s->candidate.offset;  // the loop tries the next offset
      } else if (!ok) {
        dropCandidate(s);
      }
    }
    // The segment with the start point is finished. From here a forward scan takes everything as
    // after the point, while a scan that stops at the point is over.
    if ((s->scan.scanFlags & 1) != 0) {
      if (s->startMode == kFromStartPoint) s->startReached = 1;
      if (s->stopMode == kStopAtStartPoint) s->done = 1;
      s->scan.scanFlags &= ~1u;
    }
    if (s->truncated) s->done = 1;
  }
  s->lastRun = object;
  if (w->error != 0 || s->done || s->resume) *flags |= edr_walk::kStop;
  return 0;
}

// Runs one search pass in the direction and modes that step has set, and leaves its match in
// s->current. If nothing is found or the pass fails, the earlier s->current is kept. Both read
// locks must be held; they are released while progress is called.
long findText(Layout_SearchState *s, Layout_SearchCallback progress, void *user) {
  Edr *doc = s->document;
  Edr_VisualData *v = s->record;
  s->done = 0;
  s->matched = 0;
  s->startReached = 0;
  s->continuation = 0;
  s->lastRun = nullptr;
  s->truncated = 0;
  s->pastStop = 0;
  finishCursor(&s->cells);
  // savedCells is a plain copy whose cursor belonged to s->cells, so it is cleared and not
  // finished a second time.
  s->savedCells = Layout_CellState{};
  const bool listing = (v->searchFlags & kList) != 0;
  if (s->current != nullptr && s->current->valid) {
    // Between passes a result is kept in model terms and has to be turned back into layout
    // positions before runs can be compared with it. If its object is gone or not on a page, the
    // pass goes on as if there were no earlier match.
    long err = Layout_convertEdrResultToDisplayList(doc, s->current);
    if (err == 0) {
      s->matchStart = s->current->start;
      s->matchEnd = s->current->end;
      if (s->found && !listing) Layout_deselectAll(doc);
      s->found = 0;
    } else if (err == kNotOnPage || err == kObjectGone) {
      s->found = 0;
      s->matchStart = s->matchEnd = Layout_TextPosition{};
    } else {
      return err;
    }
  } else {
    s->found = 0;
    s->matchStart = s->matchEnd = Layout_TextPosition{};
  }
  s->building = static_cast<Layout_SearchResult *>(Pal_Mem_calloc(1, sizeof(Layout_SearchResult)));
  if (s->building == nullptr) return kNoMemory;

  int32_t first = 0;
  if (s->spl != nullptr)
    first = Layout_splSearchGetCurrentPage(s);
  else if (s->startMode == kAfterMatch)
    first = s->matchStart.object != nullptr ? s->matchStart.pageIndex : 0;
  else if (s->startMode == kFromStartPoint)
    first = s->startPage;
  else if (s->startMode == kFromGotoPage)
    first = s->gotoPage;
  // Without an earlier run to wait for, walkStarted would never be set in kAfterMatch mode.
  if (s->startMode == kAfterMatch && s->matchStart.object == nullptr) s->startMode = kFromBeginning;
  long err = 0;
  Edr_Layout_Page *page = pageAt(v, first);
  int32_t index = first;
  while (page != nullptr && err == 0) {
    Pal_Thread_yield();
    if (Pal_Thread_testShutdown() != 0) {
      s->wrap = kShutDown;
      err = kShutdown;
      break;
    }
    // Turns the request of the last walk into the start mode of this one; resumeAt already holds
    // the place.
    if (s->resume) {
      s->startMode = kResume;
      s->resume = 0;
    }
    // These are reset for each page, while matched and candidate are not, so that a paragraph
    // running over a page break can still match.
    s->walkStarted = 0;
    s->pageIndex = index;
    s->lastContainer = nullptr;
    Walk w{s, 0};
    uint32_t flags = 0;
    long terr = Edr_Visual_traverseStaticObjsInSinglePage(page, findTextCb, &w, &flags);
    if (w.error != 0)
      err = w.error;
    else if (terr != 0 && terr != edr_walk::kObjectGoing)
      err = terr;
    // The page tests below come after the walk, because the start point may lie beyond the last
    // run of its page, where no segment would have ended the scan.
    if (err != 0 || s->done) break;
    if (s->stopMode == kStopAtStartPoint && index >= s->startPage) break;
    if (s->stopMode == kStopBeforeGotoPage && index == s->gotoPage - 1) break;
    // A page walked again for a resume is not reported twice in a row, since its index equals
    // lastProgressPage.
    if (progress != nullptr && index != s->lastProgressPage) {
      Layout_SearchReport r{};
      r.status = kStatusProgress;
      r.pageIndex = index;
      unlocked(doc, [&] { return progress(user, s->direction, &r); });
      s->lastProgressPage = index;
    }
    // Resume is looked at before the page-by-page break, so a failed candidate is retried even
    // when the pass covers a single page.
    if (s->resume) {
      index = s->resumeAt.pageIndex;
      page = pageAt(v, index);
    } else if (s->spl != nullptr) {
      break;
    } else {
      page = page->next;
      index++;
      // A partial match still waiting for its paragraph at the end of the document is dropped, and the
      // scan goes on from just after where it began.
      if (page == nullptr && s->matched > 0 && s->candidate.object != nullptr) {
        // While the match was waiting, runs of other blocks were passed over unread. Scanning
        // again from just after the candidate gives them their turn.
        dropCandidate(s);
        s->resumeAt = s->candidate;
        s->resume = 1;
        index = s->candidate.pageIndex;
        page = pageAt(v, index);
      }
    }
  }
  // A partial match still waiting for its paragraph at the end of the document is dropped.
  dropCandidate(s);
  s->resume = 0;
  // The result object is made for each pass, so a pass without a match has to give it back here.
  if (err != 0 || !s->found) {
    Layout_destroySearchResult(s->building);
    s->building = nullptr;
    return err;
  }
  Layout_SearchResult *r = s->building;
  s->building = nullptr;
  if (listing) {
    // In list mode the list owns the result and s->current merely points into it. That is why the
    // other branch destroys the old current result and this one does not.
    r->index = s->listed;
    if (listAppend(s->list, r) != 0) {
      Layout_destroySearchResult(r);
      return kNoMemory;
    }
    s->listed++;
  } else {
    Layout_destroySearchResult(s->current);
  }
  s->current = r;
  err = Layout_selectText(doc, &r->start, &r->end, &r->bounds, listing ? 2 : 1);
  // The positions are copied before the conversion below changes r to model terms.
  s->matchStart = r->start;
  s->matchEnd = r->end;
  Layout_convertDisplayListResultToEdr(doc, r);
  return err;
}

int32_t flowMode(Edr *document) {
  WenaxContext *ctx = Edr_getWenaxContext(document);
  int32_t mode = 0, width = 0, height = 0;
  if (ctx != nullptr && ctx->loader != nullptr) Cde_getFlowMode(ctx->loader, &mode, &width, &height);
  return mode;
}

// Builds the report from the state that step left behind, then calls back with both locks
// released. The document and direction are copied first, so nothing reads the state once the
// caller's code has run.
void notifyResult(Layout_SearchState *s, Layout_SearchCallback cb, void *user) {
  if (s == nullptr || cb == nullptr) return;
  Edr_VisualData *v = s->record;
  Layout_SearchReport r{};
  // A failed forward step also comes this way, because step sets the pattern length to 0; the wrap
  // state still tells a shutdown apart.
  if (v->searchText == nullptr || v->searchTextLength == 0) {
    r.status = s->wrap == kShutDown ? kStatusShutdown : kStatusNothing;
  } else if (s->found) {
    if (s->current != nullptr) {
      r.status = kStatusFound;
      r.index = s->current->index;
      r.bounds = s->current->bounds;
      r.pageIndex = s->current->pageIndex;
      Layout_searchScales(static_cast<uint32_t>(v->searchStart[0]), static_cast<uint32_t>(v->searchStart[1]),
                          static_cast<uint32_t>(s->current->smallestSize),
                          static_cast<uint32_t>(s->current->largestSize), &r.minScale, &r.maxScale);
    } else {
      r.status = s->wrap == kShutDown ? kStatusShutdown : kStatusNothing;
    }
  } else if (s->wrap == kShutDown) {
    r.status = kStatusShutdown;
  } else if (s->wrap == kEndReached) {
    // A stop position still set is used up here and reported once as a wrap.
    if (s->stopSet) {
      r.status = kStatusWrapped;
      s->stopSet = 0;
      s->wrap = kNotWrapped;
    } else {
      r.status = s->direction == 1 ? kStatusStartOfDocument : s->direction == 0 ? kStatusEndOfDocument : kStatusWrapped;
    }
  } else {
    r.status = kStatusWrapped;
  }
  // This must come before the callback, as it may change the status to kStatusNextPage and set the
  // page index.
  if (s->spl != nullptr) Layout_splSearchHandleResult(s, &r, s->direction);
  Edr *doc = s->document;
  const int32_t direction = s->direction;
  unlocked(doc, [&] { return cb(user, direction, &r); });
}

// The row is the wrap state. Columns 0 and 1 are the start and stop mode for a forward step,
// columns 2 and 3 the same for a backward one.
constexpr int32_t kModes[4][4] = {{2, 0, 0, 2}, {1, 0, 2, 1}, {0, 2, 2, 0}, {1, 2, 0, 1}};

// Common gate for the public calls. *out is written only when 0 is returned.
long checkSearch(Edr *document, Layout_SearchState **out) {
  Layout_SearchState *s = stateOf(document);
  if (s == nullptr) return kNoSearch;
  if (s->record->searchText == nullptr || s->record->searchTextLength == 0) return kEmptyText;
  if (flowMode(document) == kPanAndZoomFlow) return kFlowMode;
  *out = s;
  return 0;
}

long step(Edr *document, int32_t direction, Layout_SearchCallback cb, void *user) {
  Layout_SearchState *s = nullptr;
  if (long err = checkSearch(document, &s); err != 0) return err;
  s->direction = direction;
  // A wrap state outside the four rows of kModes is treated as row 0.
  const int32_t wrap = s->wrap >= 0 && s->wrap <= 3 ? s->wrap : 0;
  s->startMode = kModes[wrap][direction == 0 ? 0 : 2];
  s->stopMode = kModes[wrap][direction == 0 ? 1 : 3];
  // The page request holds for one step: forward begins on that page, backward scans up to the
  // page before it.
  if (s->gotoRequest) {
    if (direction == 0)
      s->startMode = kFromGotoPage;
    else
      s->stopMode = kStopBeforeGotoPage;
    s->gotoRequest = 0;
  }
  long err = findText(s, cb, user);
  if (err != 0) {
    // A failed backward step returns without a notification, while a failed forward step goes on
    // to notify.
    if (direction == 1) return err;
    // Later steps answer 4108; the notification tells a shut-down (status 6) from any other failure.
    s->record->searchTextLength = 0;
  } else if (direction == 0) {
    // Forward from wrap 0, a match gives 1 and a miss gives 2; from 2, a match gives 3 and a miss
    // goes back to 0. The backward branch mirrors this, with 1 and 2 as the pair that a miss
    // returns to 0. The old value in the local wrap is used, so changes made during the scan do
    // not count.
    s->wrap = (wrap == 2 || wrap == 3) ? (s->found ? 3 : 0) : (s->found ? 1 : 2);
  } else {
    s->wrap = (wrap == 1 || wrap == 2) ? (s->found ? 1 : 0) : (s->found ? 3 : 2);
  }
  notifyResult(s, cb, user);
  return err;
}

void cancelSearch(Edr *document, Layout_SearchResult **current) {
  Edr_VisualData *v = visualData(document);
  auto *s = v != nullptr ? static_cast<Layout_SearchState *>(v->searchState) : nullptr;
  if (s == nullptr) return;
  // The job is taken out with an exchange, so it is joined once. The locks are released during the
  // join, because a job waiting for one of them could otherwise never end.
  if (Worker_Job *job = s->job.exchange(nullptr); job != nullptr) {
    Worker_shutdown(job);
    unlocked(document, [&] { return Worker_join(job); });
  }
  // Ownership differs by mode. A list frees all its results, s->current among them, and *current
  // is left unwritten. Otherwise the current result passes to the caller if it asked for it, or is
  // destroyed.
  if (s->list != nullptr) {
    listDestroy(s->list);
  } else if (current != nullptr) {
    *current = s->current;
  } else {
    Layout_destroySearchResult(s->current);
  }
  Layout_destroySearchResult(s->building);
  finishCursor(&s->cells);
  Layout_splSearchFinalise(s);
  Layout_extractFinish(s->extract);
  // The state was built with placement new in Pal_Mem memory, so the destructor is called by hand
  // before the block is freed.
  s->~Layout_SearchState();
  Pal_Mem_free(s);
  v->searchState = nullptr;
  v->searchInProgress = 0;
}

// Ends any earlier search and sets up a new one from the pattern and flags in the visual data,
// which must exist. As the old search goes first, a failure leaves the document without a search.
// A null point means (0, 0).
long makeState(Edr *document, int32_t startPage, const int32_t point[2]) {
  Edr_VisualData *v = visualData(document);
  if (v->searchState != nullptr) {
    Layout_deselectAll(document);
    cancelSearch(document, nullptr);
  }
  void *mem = Pal_Mem_calloc(1, sizeof(Layout_SearchState));
  if (mem == nullptr) return kNoMemory;
  auto *s = new (mem) Layout_SearchState{};
  if ((v->searchFlags & kList) != 0) {
    s->list = static_cast<Layout_SearchList *>(Pal_Mem_calloc(1, sizeof(Layout_SearchList)));
    if (s->list == nullptr) {
      Pal_Mem_free(mem);
      return kNoMemory;
    }
  }
  s->record = v;
  s->document = document;
  s->startPage = startPage;
  s->startPoint[0] = point != nullptr ? point[0] : 0;
  s->startPoint[1] = point != nullptr ? point[1] : 0;
  s->wrap = kNotWrapped;
  // -1 stands for no list entry chosen, and in lastProgressPage for no page reported yet.
  s->listIndex = -1;
  s->lastProgressPage = -1;
  s->locale = Pal_getLocale();
  // Page-by-page search is used only if the document loads on demand; otherwise the flag has no
  // effect and a pass runs over all pages.
  if ((v->searchFlags & kPageByPage) != 0 && Edr_getOnDemandLoading(document) &&
      Layout_splSearchInit(s, startPage, s->startPoint) != 0) {
    listDestroy(s->list);
    Pal_Mem_free(mem);
    return kNoMemory;
  }
  // The state is attached last, so the failure paths above can free it without anything pointing
  // to it.
  v->searchState = s;
  v->searchInProgress = 1;
  return 0;
}

}  // namespace

// Gives the range of 16.16 zoom factors at which the match's text lies between minSize and
// maxSize. The lower bound comes from the smallest text and the upper from the largest: minSize 10
// with smallest 8 gives 655360 / 8 = 81920, or 1.25. A zero in any size gives the open range. The
// shift is done in 64 bits so large sizes do not overflow.
void Layout_searchScales(uint32_t minSize, uint32_t maxSize, uint32_t smallest, uint32_t largest, int32_t *minScale,
                         int32_t *maxScale) {
  if (minSize == 0 || maxSize == 0 || smallest == 0 || largest == 0) {
    *minScale = 0;
    *maxScale = 0x7FFFFFFF;
    return;
  }
  *minScale = static_cast<int32_t>(static_cast<uint32_t>((static_cast<uint64_t>(minSize) << 16) / smallest));
  *maxScale = static_cast<int32_t>(static_cast<uint32_t>((static_cast<uint64_t>(maxSize) << 16) / largest));
}

long Layout_searchStart(Edr *document, const char16_t *text, int32_t startPage, const int32_t startPoint[2],
                        int32_t minSize, int32_t maxSize, uint32_t flags) {
  if (text == nullptr || text[0] == 0) return kEmptyText;
  if (flowMode(document) == kPanAndZoomFlow) return kFlowMode;
  Edr_VisualData *v = visualData(document);
  if (v == nullptr) return kNoSearch;
  Pal_Mem_free(v->searchText);
  // The pattern is folded with the same case rule as the page text, so the scan can compare unit
  // by unit.
  v->searchText = Ustring_convertStringForComparison(text, (flags & kMatchCase) != 0, Pal_getLocale());
  if (v->searchText == nullptr) {
    v->searchTextLength = 0;
    return kNoMemory;
  }
  v->searchTextLength = static_cast<int32_t>(ustrlen(v->searchText));
  // A PDF's runs hold their text in display order, and so must the pattern.
  int32_t type = 0;
  if (Edr_getDocType(document, &type) == 0 && type == kDocTypePdf &&
      Bidi_processText(v->searchText, kBidi_FromText, 2, v->searchTextLength) != 0)
    return kNoMemory;
  // The flags are stored before makeState, which reads them to decide on a list and on
  // page-by-page search.
  v->searchFlags = static_cast<int32_t>(flags);
  // Despite its name, searchStart holds the size limits and not a position; notifyResult passes
  // them to Layout_searchScales.
  v->searchStart[0] = minSize;
  v->searchStart[1] = maxSize;
  return makeState(document, startPage, startPoint);
}

// Begins again at a new place with the pattern, flags and sizes of the last Layout_searchStart.
long Layout_searchResume(Edr *document, int32_t startPage, const int32_t startPoint[2]) {
  Edr_VisualData *v = visualData(document);
  if (v == nullptr || v->searchText == nullptr) return kNoSearch;
  if (flowMode(document) == kPanAndZoomFlow) return kFlowMode;
  return makeState(document, startPage, startPoint);
}

long Layout_searchForward(Edr *document, Layout_SearchCallback cb, void *user) { return step(document, 0, cb, user); }
long Layout_searchBack(Edr *document, Layout_SearchCallback cb, void *user) { return step(document, 1, cb, user); }

// Reports a current match without moving on: the chosen list entry, or else the last match found.
// Direction 2 marks such a report, and the page-by-page handler leaves it alone. The callback is
// also called when there is no result.
long Layout_searchSnapToResult(Edr *document, Layout_SearchCallback cb, void *user) {
  Layout_SearchState *s = nullptr;
  if (long err = checkSearch(document, &s); err != 0) return err;
  s->snapping = 1;
  long err = 0;
  if (s->list != nullptr) {
    Layout_SearchResult *hit = nullptr;
    for (int32_t i = 0; i < s->list->count && s->listIndex >= 0; i++)
      if (s->list->items[i]->index == s->listIndex) hit = s->list->items[i];
    if (hit == nullptr) {
      err = kNoResult;
    } else {
      s->current = hit;
      s->found = 1;
      s->direction = 2;
    }
  } else {
    // The last step ran off an end, so the search turns round to find the nearest match the other
    // way, with a second try after a wrap. The steps get no callback, so the caller sees one
    // report and the page-by-page position does not move.
    if (!s->found && (s->wrap == 0 || s->wrap == 2) && s->direction != 2) {
      const int32_t d = s->direction == 1 ? 0 : 1;
      err = step(document, d, nullptr, nullptr);
      if (err == 0 && !s->found && (s->wrap == 0 || s->wrap == 2)) err = step(document, d, nullptr, nullptr);
    }
    s->direction = 2;
  }
  s->snapping = 0;
  notifyResult(s, cb, user);
  return err;
}

void Layout_searchCancel(Edr *document, Layout_SearchResult **current) {
  if (stateOf(document) == nullptr) return;
  Layout_deselectAll(document);
  cancelSearch(document, current);
}

// The search is cancelled before the pattern is freed, because a job still running could be
// reading it.
void Layout_searchDestroy(Edr_VisualData *v) {
  if (v == nullptr) return;
  if (auto *s = static_cast<Layout_SearchState *>(v->searchState); s != nullptr) cancelSearch(s->document, nullptr);
  Pal_Mem_free(v->searchText);
  v->searchText = nullptr;
  v->searchTextLength = 0;
}

int Edr_Layout_searchIsActive(Edr *document) { return stateOf(document) != nullptr ? 1 : 0; }

// Only records the request; the next step acts on it. The wrap state is adjusted if the jump
// crosses the start page. With start page 3 and a match on page 5, going to page 1 gives
// kWrappedBeforeStart; with the match on page 1, going to page 5 gives kAfterStart.
long Layout_searchGotoPage(Edr *document, int32_t page) {
  Layout_SearchState *s = nullptr;
  if (long err = checkSearch(document, &s); err != 0) return err;
  const int32_t c = s->current != nullptr ? s->current->pageIndex : s->startPage;
  const int32_t st = s->startPage;
  s->gotoRequest = 1;
  s->gotoPage = page;
  if (st >= page && c >= st)
    s->wrap = kWrappedBeforeStart;
  else if (st < page && c < st)
    s->wrap = kAfterStart;
  return 0;
}

// Returns 1 if the stop was set and 0 if there is no usable search. The stop serves once: reaching
// it or reporting the wrap clears it.
int Layout_searchSetStopPosition(Edr *document, int32_t page, const int32_t point[2]) {
  Layout_SearchState *s = nullptr;
  if (checkSearch(document, &s) != 0) return 0;
  s->stopSet = 1;
  s->stopPage = page;
  s->stopPoint[0] = point != nullptr ? point[0] : 0;
  s->stopPoint[1] = point != nullptr ? point[1] : 0;
  return 1;
}

long Layout_splSearchInit(Layout_SearchState *s, int32_t page, const int32_t point[2]) {
  s->spl = static_cast<Layout_SplSearch *>(Pal_Mem_calloc(1, sizeof(Layout_SplSearch)));
  if (s->spl == nullptr) return kNoMemory;
  *s->spl = Layout_SplSearch{page, page, {point[0], point[1]}, -1};
  return 0;
}

void Layout_splSearchFinalise(Layout_SearchState *s) {
  Pal_Mem_free(s->spl);
  s->spl = nullptr;
}

int32_t Layout_splSearchGetCurrentPage(const Layout_SearchState *s) {
  if (s == nullptr || s->spl == nullptr) return 0;
  // While snapping, the page of the last match is searched, even if the current page has since
  // moved on.
  if (s->snapping && s->spl->lastMatchPage >= 0) return s->spl->lastMatchPage;
  return s->spl->currentPage;
}

void Layout_splSearchSetCurrentPage(Edr *document, int32_t page) {
  Layout_SearchState *s = stateOf(document);
  if (s != nullptr && s->spl != nullptr) s->spl->currentPage = page;
}

// After a page without a match, moves the page-by-page search to the neighbouring page and
// rewrites the report to say so. With 5 pages, the end of page 2 becomes kStatusNextPage with page
// 3, while the end of page 4 goes round to page 0 and keeps kStatusEndOfDocument. Reports for
// direction 2 and documents of one page are left as they are.
void Layout_splSearchHandleResult(Layout_SearchState *s, Layout_SearchReport *r, int32_t direction) {
  Layout_SplSearch *spl = s->spl;
  const int32_t pages = pageCount(s->record);
  if (spl == nullptr || direction == 2 || pages < 2) return;
  if (r->status == kStatusFound) {
    spl->lastMatchPage = spl->currentPage;
  } else if (r->status == kStatusWrapped || r->status == kStatusStartOfDocument || r->status == kStatusEndOfDocument) {
    const int32_t before = spl->currentPage;
    int32_t next = before;
    bool moved = false;
    if ((direction == 1 && r->status == kStatusStartOfDocument) ||
        (r->status == kStatusWrapped && before != spl->startPage)) {
      next = before > 0 ? before - 1 : pages - 1;
      s->wrap = kEndReached;
      moved = true;
    } else if (r->status == kStatusEndOfDocument) {
      next = before + 1 < pages ? before + 1 : 0;
      s->wrap = kNotWrapped;
      moved = true;
    }
    // Compares the page just searched, not the new one, so the true document ends keep their
    // status.
    if ((r->status == kStatusWrapped && before != spl->startPage) ||
        (r->status == kStatusStartOfDocument && before != 0) ||
        (r->status == kStatusEndOfDocument && before != pages - 1))
      r->status = kStatusNextPage;
    if (moved) {
      // The next step starts afresh on the new page. s->startPage moves along, while
      // spl->startPage keeps the page where the whole search began.
      s->startPoint[0] = s->startPoint[1] = 0;
      s->startPage = next;
      spl->currentPage = next;
      // Back on the first page, the original start point is set as the stop, so the text already
      // searched there is not gone through again.
      if ((s->record->searchFlags & kStopWhereBegun) != 0 && next == spl->startPage) {
        s->stopSet = 1;
        s->stopPage = spl->startPage;
        s->stopPoint[0] = spl->stopPoint[0];
        s->stopPoint[1] = spl->stopPoint[1];
      }
    }
  }
  r->pageIndex = spl->currentPage;
}
