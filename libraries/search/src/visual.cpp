// Visual queries over laid-out pages: bounds and anchors of model objects, the character under a point of
// a run, decoration limits, page titles and page text.
#include "search/visual.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "compactlayout/compactlayout.h"
#include "compacttable/grid.h"
#include "display/displaycont.h"
#include "display/render_types.h"
#include "display/services.h"
#include "display/staticobject.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/traverse.h"
#include "font/font_measure.h"
#include "layout/textattrs.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "renderer/object_renderers.h"
#include "search/decorations.h"
#include "search/extract.h"
#include "text/ustrbuffer.h"
#include "text/ustrutil.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"

namespace {

using namespace edr_visual;

// A text object that holds just this character ends a title's walk through its block, and a caret
// position in a run of just this character has its trailing part cleared.
constexpr char16_t kParagraphMark = 0x2029;
constexpr char16_t kBullet = 0x2022;
// Only topRun tests this bit. It keeps a run from being picked as the starting point of a title,
// while page text does not look at it.
constexpr uint32_t kTitleSkipFlag = 1u << 31;

bool isTextModel(Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Text; }

// A run without a model object passes null here and counts as not excluded, so page text and
// titles still take it.
bool excluded(Edr_Object *o) { return o != nullptr && (Edr_Object_loadHeader(o) & edr_hdr::kExcludedFromSearch) != 0; }

// Both read locks for the length of a query.
struct ReadLocks {
  explicit ReadLocks(Edr *d) : doc(d) {
    err = Edr_readLockDocument(doc);
    if (err != 0) return;
    err = Edr_readLockVisualData(doc);
    if (err != 0) Edr_readUnlockDocument(doc);
  }
  ~ReadLocks() {
    if (err != 0) return;
    Edr_readUnlockVisualData(doc);
    Edr_readUnlockDocument(doc);
  }
  Edr *doc;
  long err;
};

// The first model-text offset a run shows, clamped into the text of a changed object, and whether the run
// stands for its characters as a replacement glyph.
void runStart(Edr_Object *model, const Edr_Layout_StaticObject *item, int32_t *offset, bool *replacement) {
  *offset = 0;
  *replacement = (item->flags & edr_layout_flag::kFormattingGlyph) != 0;
  if (!isTextModel(model)) return;
  *offset = item->u.text.firstIndex;
  // The laid-out index may lie beyond the end of a text that has changed since layout. With index
  // 12 and a text now 5 characters long the offset becomes 4, and with an empty or absent text it
  // becomes 0.
  if (Edr_isObjectChanged(model)) {
    *replacement = true;
    const Edr_TextData *t = Edr_getTextData(model);
    int64_t length = t != nullptr ? t->count : 0;
    if (*offset >= length) *offset = static_cast<int32_t>(length > 0 ? length - 1 : 0);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Bounds and anchors.

long boundsCb(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
              uint32_t *flags) {
  BoundingBox b = o->box;
  // The result is the object's own box moved by its own offsets. Stopping right after it means
  // that the first static object visited decides the bounds.
  BoundingBox_offset2(&b, o->offsetX, o->offsetY, static_cast<BoundingBox *>(user));
  *flags |= edr_walk::kStop;
  return 0;
}

// Carries the query into anchorCb and the answer out. The callback returns 0 even when measuring
// fails, so a failure travels in error, and found tells a real answer from a walk that matched
// nothing.
struct AnchorWalk {
  Edr *document;
  Edr_Object *object;
  int32_t offset;
  Wasp_Point point;
  int32_t page;
  bool found;
  long error;
};

// Gives the zero-based place of the page in the document's page list, so the third page gives 2. A
// null page, a container that is not in the page's root chain, or a page that is not in the list
// gives -1.
int32_t rootPosition(Edr *doc, Edr_Layout_Page *page, const DisplayCont *container) {
  bool root = false;
  for (const DisplayCont *c = page != nullptr ? page->root : nullptr; c != nullptr; c = c->next)
    if (c == container) root = true;
  if (!root) return -1;
  Edr_VisualData *v = nullptr;
  Edr_getVisualData(doc, &v);
  int32_t n = 0;
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next, n++)
    if (p == page) return n;
  return -1;
}

// Tests each static object shown for the model object and stops at the first that can hold the
// anchor. Objects other than text runs match at once, whatever the offset; a text run must also
// contain the offset.
long anchorCb(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *page, DisplayCont *container, int32_t x,
              int32_t y, uint32_t *flags) {
  auto *a = static_cast<AnchorWalk *>(user);
  int32_t advance = 0;
  if (o->kind == LayoutObject_Text) {
    if (!isTextModel(a->object)) return 0;
    const int64_t first = o->u.text.firstIndex;
    // Both ends are included: a run with first index 10 and 5 characters accepts offsets 10 to 15.
    // An offset on the border between two runs therefore belongs to whichever is visited first.
    if (a->offset < first || a->offset > first + o->u.text.count) return 0;
    // The anchor's horizontal place is the width of the characters before the offset. Offset 13 in
    // a run starting at 10 measures 3 characters, and offset 10 needs no measuring and keeps an
    // advance of 0.
    const int32_t before = static_cast<int32_t>(a->offset - first);
    if (before > 0 && o->u.text.characters != nullptr) {
      int32_t fitted = 0;
      Font_Box metrics{};
      long err = Layout_measureText(o->u.text.attrs, INT_MAX, o->u.text.characters, before, &fitted, &metrics);
      if (err != 0) {
        a->error = err;
        *flags |= edr_walk::kStop;
        return 0;
      }
      advance = metrics.x1;
    }
  }
  a->point = {o->offsetX + x + o->box.x0 + advance, o->offsetY + y + o->box.y0};
  a->page = rootPosition(a->document, page, container);
  a->found = true;
  *flags |= edr_walk::kStop;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Page text and titles.

// Offers every static object of the page to fn, which sets stop to end the walk.
template <typename Fn>
long eachObject(Edr_Layout_Page *page, Fn fn) {
  // The traversal takes a plain callback and a user pointer, so the inner lambda must not capture
  // anything. Carry takes fn through that pointer, and it lives on this stack frame for the whole
  // walk.
  struct Carry {
    Fn *fn;
  } carry{&fn};
  uint32_t flags = 0;
  return Edr_Visual_traverseStaticObjsInSinglePage(
      page,
      [](Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t x, int32_t y,
         uint32_t *f) -> long {
        bool stop = false;
        long err = (*static_cast<Carry *>(user)->fn)(o, x, y, &stop);
        if (stop) *f |= edr_walk::kStop;
        return err;
      },
      &carry, &flags);
}

struct PageText {
  Ustrbuffer text;
  int32_t remaining;  // -1: no limit
};

// On success the page is held for reading, and the caller must give it back with
// Edr_Layout_releasePage. The store's code for a page that does not exist becomes kNoPage, and
// other errors pass through unchanged.
long pageOf(Edr *doc, int32_t position, Edr_Layout_Page **page) {
  long err = Edr_Layout_getPageContainer(page, doc, position, Edr_Layout_Access_Read);
  return err == edr_page::kNoSuchPage ? kNoPage : err;
}

// What the title walks: the page, the run chosen, the runs that gave nothing, and the text collected.
struct Title {
  Edr *document;
  Edr_Layout_Page *page;
  // Holds the runs that gave nothing and also the later runs taken into the title. Both topRun and
  // neighbour skip what is listed here, which is what makes the search in collectTitle end.
  std::vector<Edr_Layout_StaticObject *> used;
  Layout_CellState cells{};
  Layout_ExtractState *extract = nullptr;
  Ustrbuffer text;
  int32_t maxLength;
  // Counts the characters in text and must never pass maxLength: appendRun converts the difference
  // of the two to an unsigned size, where a negative value would turn into a huge limit.
  int32_t length = 0;
};

bool isUsed(const Title &t, const Edr_Layout_StaticObject *o) {
  for (const Edr_Layout_StaticObject *u : t.used)
    if (u == o) return true;
  return false;
}

bool isParagraphMark(Edr_Object *model) {
  const Edr_TextData *t = isTextModel(model) ? Edr_getTextData(model) : nullptr;
  return t != nullptr && t->count == 1 && t->characters != nullptr && t->characters[0] == kParagraphMark;
}

// The runs of the page that show the model object, in page order.
std::vector<Edr_Layout_StaticObject *> runsOf(Edr_Layout_Page *page, Edr_Object *model) {
  // The callback keeps text runs only and returns 0 for the rest, so an object that is not shown
  // as text on this page gives an empty vector.
  std::vector<Edr_Layout_StaticObject *> runs;
  int any = 0;
  Edr_Layout_applyToPageVisualRepresentation(
      page, model,
      [](Edr_Layout_StaticObject *item, int32_t, int32_t, void *user, Edr_Object *, uint32_t *) -> long {
        if (item->kind == LayoutObject_Text)
          static_cast<std::vector<Edr_Layout_StaticObject *> *>(user)->push_back(item);
        return 0;
      },
      &runs, &any, 1);
  return runs;
}

Edr_Layout_StaticObject *runOf(Edr_Layout_Page *page, Edr_Object *model) {
  std::vector<Edr_Layout_StaticObject *> runs = runsOf(page, model);
  return runs.empty() ? nullptr : runs.front();
}

// The topmost run of the page search may see and the title has not used (the leftmost of equals); the
// first grid met starts the cell cursor.
Edr_Layout_StaticObject *topRun(Title *t) {
  Edr_Layout_StaticObject *best = nullptr;
  int64_t bestY = 0, bestX = 0;
  // The walk covers the whole page before a run is chosen, so a grid that comes after the best run
  // still has its cursor started by the time appendRun reads through t->cells.
  eachObject(t->page, [&](Edr_Layout_StaticObject *o, int32_t x, int32_t y, bool *) -> long {
    if (o->kind == LayoutObject_CompactTable && t->cells.cursor == nullptr) {
      t->cells.cursor = Layout_CompactTable_startExtract(o);
      t->cells.table = o;
      return 0;
    }
    if (o->kind != LayoutObject_Text || (o->flags & kTitleSkipFlag) != 0 || excluded(o->object) || isUsed(*t, o))
      return 0;
    // The positions are summed in 64 bits so that box, offset and container position cannot
    // overflow together. A larger y is higher on the page: of runs at 700 and 640 the one at 700
    // wins, and at equal y the smaller x does.
    const int64_t py = int64_t{o->box.y0} + o->offsetY + y;
    const int64_t px = int64_t{o->box.x0} + o->offsetX + x;
    if (best == nullptr || py > bestY || (py == bestY && px < bestX)) best = o, bestY = py, bestX = px;
    return 0;
  });
  return best;
}

// Appends the run's text, dropping leading white space and bullets while nothing is collected, up to the
// maximum; false when the run gave nothing.
long appendRun(Title *t, Edr_Layout_StaticObject *o, bool *gave) {
  *gave = false;
  const char16_t *full = nullptr;
  int64_t fullLength = 0;
  // Any result other than 1 means there is no text to take. The run is then reported as giving
  // nothing, not as an error, and collectTitle tries another.
  if (Layout_extractObjectFullText(o, &full, &fullLength, &t->cells) != 1) return 0;
  if (long err = Layout_extractRestart(t->extract, o)) return err;
  if (long err = Layout_extractText(t->extract, full, fullLength)) return err;
  const char16_t *s = t->extract->buffer.text;
  size_t n = Ustrbuffer_length(&t->extract->buffer);
  if (s == nullptr) return 0;
  size_t i = 0;
  // Only the start of the title is trimmed here. For a run of space, bullet, space, "Plan" the
  // index stops at 3 and "Plan" is taken; a run of nothing but such characters ends with take at 0
  // and gives nothing.
  if (t->length == 0)
    while (i < n && (s[i] <= 0x20 || s[i] == kBullet)) i++;
  size_t take = n - i;
  // With a maximum of 10 and 8 characters collected, a run of 5 adds 2.
  if (take > static_cast<size_t>(t->maxLength - t->length)) take = static_cast<size_t>(t->maxLength - t->length);
  if (take == 0) return 0;
  if (long err = Ustrbuffer_append(&t->text, s + i, static_cast<int32_t>(take))) return err;
  t->length += static_cast<int32_t>(take);
  *gave = true;
  return 0;
}

// The run before (or after) the model object's in its block, when it shows on this page and is usable.
Edr_Layout_StaticObject *neighbour(Title *t, Edr_Object *model, bool forwards, Edr_Object **next) {
  *next = nullptr;
  Edr_Object *block = nullptr;
  // Without a block there is nothing to bound the search for neighbours, so the run stands alone.
  if (Edr_Internal_Obj_findAncestorBlock(t->document, model, &block) != 0 || block == nullptr) return nullptr;
  Edr_Object *other = nullptr;
  long err = forwards ? Edr_Obj_findNextOfSameType(block, model, Edr_ObjectType_Text, &other)
                      : Edr_Obj_findPreviousOfSameType(block, model, &other);
  // A paragraph mark parts the paragraphs of a block, so the title does not reach across it in
  // either direction.
  if (err != 0 || other == nullptr || isParagraphMark(other)) return nullptr;
  Edr_Layout_StaticObject *run = runOf(t->page, other);
  // A used run ends the walk. Without this test, stepping back from a fresh run could return to
  // one that has already given nothing, and collectTitle would choose it again and again.
  if (run == nullptr || isUsed(*t, run)) return nullptr;
  *next = other;
  return run;
}

// The texts of the cells that follow the run's cell in its row, each after a space, up to the maximum.
long appendRowCells(Title *t, const Edr_Layout_StaticObject *run) {
  // The cursor must exist here; collectTitle checks that before it calls. A cursor without a grid
  // or cell store adds nothing and is no error.
  const CompactTable *grid = t->cells.cursor->grid;
  const CompactTable_CellStore *store = grid != nullptr ? grid->cells : nullptr;
  if (store == nullptr) return 0;
  // The cell whose text the run shows; the cursor moves on past it.
  int32_t first = -1, firstPiece = 0;
  const char16_t *at = nullptr;
  int32_t atLength = 0;
  // (A run that stands for no model object was read through the cursor already, which holds its cell.)
  if (run->object == nullptr)
    first = t->cells.cell;
  else if (Layout_CompactTable_extractText(t->cells.cursor, &at, &atLength, &first, &firstPiece,
                                           run->u.text.characters) != 0)
    return 0;
  // The index comes from the cursor and is checked against the store before its row is read. The
  // same check guards each later cell.
  if (first < 0 || static_cast<uint32_t>(first) >= store->count) return 0;
  const int32_t row = store->cells[first].address.row;
  while (t->length < t->maxLength) {
    const char16_t *text = nullptr;
    int32_t length = 0, cell = 0, piece = 0;
    if (Layout_CompactTable_extractText(t->cells.cursor, &text, &length, &cell, &piece, nullptr) != 0) return 0;
    // The row of the starting cell bounds the title: from a cell in row 4, texts are added while
    // their cells are in row 4, and the first text from another row ends it.
    if (cell < 0 || static_cast<uint32_t>(cell) >= store->count || store->cells[cell].address.row != row) return 0;
    // Empty cells are passed over before the space is added, so a gap in the row does not leave a
    // double space.
    if (text == nullptr || length <= 0) continue;
    const char16_t space = u' ';
    if (long err = Ustrbuffer_append(&t->text, &space, 1)) return err;
    t->length++;
    // The space counts towards the maximum. With a maximum of 10 and 7 collected, the space makes
    // 8 and a cell text of 5 gives 2 characters. With 9 collected only the space fits, and
    // getPageTitle trims it off again.
    int32_t take = std::min(length, t->maxLength - t->length);
    if (take <= 0) return 0;
    if (long err = Ustrbuffer_append(&t->text, text, take)) return err;
    t->length += take;
  }
  return 0;
}

// Picks the topmost run, goes back to the start of its paragraph and appends from there. Each
// round that yields nothing adds a run that was not yet in used, so the rounds end with a title or
// with topRun finding none.
long collectTitle(Title *t) {
  // For the one document type left out here, the title is made of the chosen run and the later
  // runs of the same object, without its neighbours in the block.
  const bool paragraphs = Edr_Internal_docType(t->document) != kTitleOwnRunType;
  for (;;) {
    Edr_Layout_StaticObject *run = topRun(t);
    if (run == nullptr) return 0;
    Edr_Object *model = run->object;
    if (paragraphs && model != nullptr) {
      Edr_Object *previous = nullptr;
      // Each step moves to an earlier text object of the block, so the walk back ends.
      while (Edr_Layout_StaticObject *before = neighbour(t, model, false, &previous)) {
        run = before;
        model = previous;
      }
    }
    bool gave = false;
    if (long err = appendRun(t, run, &gave)) return err;
    if (!gave) {
      // The run marked is the one the walk back ended on, which need not be the one topRun chose.
      // That one stays available for a later round.
      t->used.push_back(run);
      continue;
    }
    // A worksheet cell's title goes on with the texts of the cells after it in its row.
    if (t->cells.cursor != nullptr && (model == nullptr || Edr_getObjectType(model) != Edr_ObjectType_Text))
      return appendRowCells(t, run);
    // The rest of the object's runs on this page (a paragraph's later lines), then the runs of the text
    // objects after it in its block.
    std::vector<Edr_Layout_StaticObject *> rest;
    if (model != nullptr) {
      rest = runsOf(t->page, model);
      auto at = std::find(rest.begin(), rest.end(), run);
      // Drops everything up to and including the run already appended: of runs A, B and C with B
      // chosen, only C is left. If the run is not in the list all of it is dropped, so no text is
      // taken twice.
      rest.erase(rest.begin(), at == rest.end() ? rest.end() : at + 1);
    }
    for (;;) {
      for (Edr_Layout_StaticObject *r : rest) {
        if (t->length >= t->maxLength) return 0;
        t->used.push_back(r);
        if (long err = appendRun(t, r, &gave)) return err;
      }
      if (!paragraphs || model == nullptr || t->length >= t->maxLength) return 0;
      Edr_Object *after = nullptr;
      // Only the object is needed from this call, since the next line collects all of its runs on
      // the page. A null result means the paragraph ends here or goes on outside this page.
      if (neighbour(t, model, true, &after) == nullptr) return 0;
      model = after;
      rest = runsOf(t->page, model);
    }
  }
}

}  // namespace

// The box is written only by boundsCb, so an object for which the walk visits nothing leaves the
// caller's box as it was.
long Edr_Visual_getSingleObjBounds(Edr *document, Edr_Object *object, BoundingBox *box) {
  if (document == nullptr || object == nullptr || box == nullptr) return kNullArgument;
  if (long err = Edr_readLockDocument(document)) return err;
  long err = Edr_Visual_apply(document, object, boundsCb, box);
  Edr_readUnlockDocument(document);
  return err;
}

long Edr_Visual_getAnchor(Edr *document, Edr_Object *object, const Edr_Visual_AnchorPosition *position,
                          Wasp_Point *point, int32_t *page) {
  if (document == nullptr || object == nullptr || position == nullptr || point == nullptr || page == nullptr)
    return kNullArgument;
  if (long err = Edr_readLockDocument(document)) return err;
  // The values follow the field order of AnchorWalk. Page starts at -1 and found at false, and the
  // caller's point and page are written only once the whole query has succeeded.
  AnchorWalk a = {document, object, position->offset, {0, 0}, -1, false, 0};
  long err = Edr_Visual_apply(document, object, anchorCb, &a);
  Edr_readUnlockDocument(document);
  // The measuring error comes first: the callback stopped with 0, so err alone would lead to
  // kNotFound and hide the cause.
  if (a.error != 0) return a.error;
  if (err == 0 && !a.found) err = kNotFound;
  if (err != 0) return err;
  *point = a.point;
  *page = a.page;
  return 0;
}

long Edr_Visual_getEdrTextOffset(Edr *, Edr_Object *object, Edr_Layout_StaticObject *item, int32_t *offset,
                                 int32_t *flag) {
  if (offset == nullptr || flag == nullptr) return kNullArgument;
  *flag = 1;
  *offset = 0;
  // Without a run or a text model the answer is offset 0 with the flag set, and the call still
  // succeeds.
  if (item == nullptr || !isTextModel(object)) return 0;
  bool replacement = false;
  runStart(object, item, offset, &replacement);
  // For a changed object the flag keeps its 1, because the characters laid out no longer need to
  // match the model text.
  if (!Edr_isObjectChanged(object)) *flag = (item->flags & edr_layout_flag::kFormattingGlyph) != 0 ? 1 : 0;
  return 0;
}

long Edr_Visual_getTextOffsetAtObjPoint(Edr *, Edr_Layout_StaticObject *item, Edr_Layout_Page *, Wasp_Point point,
                                        Edr_Sel_TextPosition *position, int32_t *keep) {
  if (item == nullptr || item->kind != LayoutObject_Text) return kNullArgument;
  Edr_Object *model = item->object;
  int32_t start = 0;
  bool replacement = false;
  runStart(model, item, &start, &replacement);
  // The run's characters are measured in its own untransformed space, so the point has to be taken
  // back there first. The point was passed by value, and the caller's copy does not change.
  if (item->transform != nullptr) Wasp_Transform_transformPointInverse(&point, item->transform);
  int32_t index = 0, trailing = 0;
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  // If the caret service is missing or the run has no characters, index and trailing stay 0 and
  // the position is the start of the run.
  if (l != nullptr && l->caretPos != nullptr && item->u.text.characters != nullptr && item->u.text.count > 0) {
    long err = l->caretPos(item->u.text.attrs, point.x, item->u.text.characters,
                           static_cast<int32_t>(item->u.text.count), &index, &trailing);
    if (err != 0) return err;
  }
  if (position != nullptr) {
    const char16_t *tab = Ustring_replacementFormattingCharacter(9);
    const char16_t *mark = Ustring_replacementFormattingCharacter(kParagraphMark);
    const char16_t *chars = item->u.text.characters;
    const bool single = item->u.text.count == 1 && chars != nullptr;
    // A run of just the tab's replacement glyph keeps the index found by the caret service, even
    // though it is a replacement. Other replacements ignore the index: a run starting at 20 with
    // index 3 gives 20, where a plain run gives 23.
    const bool tabGlyph = single && tab != nullptr && chars[0] == tab[0];
    // A replacement glyph stands for one model character: the position is that character's.
    if ((item->flags & edr_layout_flag::kItemFlag10) != 0 || (replacement && !tabGlyph))
      position->offset = start;
    else
      position->offset = start + index;
    position->trailing = trailing;
    position->rightToLeft =
        item->u.text.attrs != nullptr && (item->u.text.attrs->textFlags & layout_text::kRightToLeft) != 0 ? 1 : 0;
    // The paragraph mark may be laid out as itself or as its replacement glyph, and both are
    // checked so that the caret stays before the mark.
    if (single && (chars[0] == kParagraphMark || (mark != nullptr && chars[0] == mark[0]))) position->trailing = 0;
  }
  if (keep != nullptr) *keep = 1;
  return 0;
}

long Edr_Visual_getDecorationLimits(Edr *document, int32_t section, int32_t pageIndex, int32_t kind,
                                    int32_t *startPresent, int32_t *endPresent, Wasp_Point *start, Wasp_Point *end,
                                    Wasp_Point *attach, BoundingBox *bounds) {
  if (document == nullptr || startPresent == nullptr || endPresent == nullptr || start == nullptr || end == nullptr)
    return kNullArgument;
  *start = {INT_MAX, INT_MIN};
  *end = {INT_MIN, INT_MAX};
  *startPresent = *endPresent = 0;
  // The box starts inverted, as the empty value of a union, and reaches the caller like this when
  // no container has a valid box.
  if (bounds != nullptr) *bounds = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  if (attach != nullptr) *attach = {kAbsent, kAbsent};
  Edr_Layout_Page *page = nullptr;
  if (long err = Edr_Layout_getPage(&page, document, section, pageIndex, Edr_Layout_Access_Read)) return err;
  struct Limits {
    int32_t set;
    int32_t *startPresent, *endPresent;
    Wasp_Point *start, *end, *attach;
    BoundingBox *bounds;
  } l = {kind != 0 ? 1 : 0, startPresent, endPresent, start, end, attach, bounds};
  uint32_t flags = 0;
  Edr_Visual_traverseContainersInSinglePage(
      page,
      [](DisplayCont *c, void *user, Edr_Layout_Page *, uint32_t *f) -> long {
        auto *l = static_cast<Limits *>(user);
        // The limits, bounds and attach point are copied into locals under one lock, so all three
        // describe the same state of the container's decorations.
        Edr_Layout_lockDecorations(c);
        Wasp_Point s{}, e{}, a{};
        BoundingBox b{};
        Edr_Layout_getDecorationLimits(c, l->set, &s, &e);
        Edr_Layout_getDecorationBounds(c, l->set, &b);
        Edr_Layout_getDecorationAttachPoint(c, l->set, &a);
        Edr_Layout_unlockDecorations(c);
        if (s.x != kAbsent && s.x != INT_MIN) *l->start = s, *l->startPresent = 1;
        if (e.x != kAbsent && e.x != INT_MIN) *l->end = e, *l->endPresent = 1;
        // The first attach point found is kept, whereas a later container's start or end replaces
        // an earlier one.
        if (l->attach != nullptr && l->attach->x == kAbsent && a.x != kAbsent) *l->attach = a;
        if (l->bounds != nullptr && b.x0 <= b.x1 && b.y0 <= b.y1) BoundingBox_join(l->bounds, &b);
        // The walk ends once both limits are known, so the bounds join only the containers visited
        // up to that point.
        if (*l->startPresent && *l->endPresent) *f |= edr_walk::kStop;
        return 0;
      },
      &l, &flags);
  return Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
}

long Edr_Visual_pointIsWithinDecorationLimits(Edr *document, Edr_Layout_Page *page, int32_t kind,
                                              Renderer_Target *target, const Wasp_Transform *transform,
                                              Wasp_Point pixel, int32_t *inside) {
  // Cleared before the arguments are checked, so a caller that passes a valid pointer reads 0 even
  // when kNullArgument is returned.
  if (inside != nullptr) *inside = 0;
  if (document == nullptr || page == nullptr || target == nullptr || transform == nullptr || inside == nullptr)
    return kNullArgument;
  struct Probe {
    WenaxContext *ctx;
    int32_t kind;
    Renderer_Target *target;
    const Wasp_Transform *transform;
    Wasp_Point pixel;
    int32_t *inside;
  } p = {Edr_getWenaxContext(document), kind, target, transform, pixel, inside};
  uint32_t flags = 0;
  return Edr_Visual_traverseContainersInSinglePage(
      page,
      [](DisplayCont *c, void *user, Edr_Layout_Page *, uint32_t *) -> long {
        auto *p = static_cast<Probe *>(user);
        for (Edr_Layout_StaticObject *d = Edr_Layout_lockDecorations(c); d != nullptr; d = d->next) {
          if (d->kind != LayoutObject_Path) continue;
          // A kind of 0 tests the paths without the emphasis flag and any other kind tests those
          // with it.
          const bool second = (d->flags & edr_layout_flag::kEmphasis) != 0;
          if (second != (p->kind != 0)) continue;
          int32_t hit = 0;
          long err =
              Edr_Renderer_Path_checkPoint(p->ctx, d, p->transform, p->target, p->pixel.x, p->pixel.y, 0, 0, &hit);
          if (err == 0 && hit) *p->inside = 1;
          // Leaves the list with a break and not a return, so that the unlock below is reached. A
          // hit stays set, since no later container writes 0.
          if (err != 0 || hit) break;
        }
        Edr_Layout_unlockDecorations(c);
        return 0;
      },
      &p, &flags);
}

long Edr_Visual_getPageTitle(Edr *document, int32_t position, int32_t maxLength, char16_t **text) {
  if (document == nullptr || text == nullptr) return kNullArgument;
  *text = nullptr;
  Edr_Layout_Page *page = nullptr;
  if (long err = pageOf(document, position, &page)) return err;
  Title t;
  t.document = document;
  t.page = page;
  t.maxLength = maxLength;
  Ustrbuffer_initialise(&t.text);
  // A maximum of 0 or less starts no extraction and gives success with a null text, but the page
  // is still looked up first, so a bad position is reported.
  long err = maxLength > 0 ? Layout_extractStart(&t.extract, nullptr) : 0;
  if (err == 0 && maxLength > 0) err = collectTitle(&t);
  // The extraction state and the cell cursor were used on objects of the page, so both are
  // finished before the page is released.
  Layout_extractFinish(t.extract);
  Layout_CompactTable_finishExtract(t.cells.cursor);
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  if (err == 0) {
    // Trailing white space goes here, such as the space added before a cell text that did not fit.
    // If nothing is left the result is success with a null text.
    size_t n = Ustrbuffer_length(&t.text);
    while (n > 0 && t.text.text[n - 1] <= 0x20) n--;
    if (n > 0) {
      *text = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
      if (*text == nullptr) {
        err = kNoMemory;
      } else {
        std::memcpy(*text, t.text.text, n * sizeof(char16_t));
        (*text)[n] = 0;
      }
    }
  }
  Ustrbuffer_finalise(&t.text);
  return err;
}

long Edr_Visual_getPageText(Edr *document, int32_t position, int32_t maxLength, char16_t **text) {
  if (document == nullptr || text == nullptr) return kNullArgument;
  *text = nullptr;
  Edr_Layout_Page *page = nullptr;
  if (long err = pageOf(document, position, &page)) return err;
  PageText p;
  Ustrbuffer_initialise(&p.text);
  // Any negative maximum becomes -1, which the callback never counts down, so an unlimited query
  // cannot reach the 0 that stops the walk.
  p.remaining = maxLength < 0 ? -1 : maxLength;
  long err = 0;
  if (p.remaining != 0)
    err = eachObject(page, [&](Edr_Layout_StaticObject *o, int32_t, int32_t, bool *stop) -> long {
      if (o->kind != LayoutObject_Text || (o->flags & edr_layout_flag::kHidden) != 0 || excluded(o->object)) return 0;
      if (o->u.text.characters == nullptr || o->u.text.count == 0) return 0;
      int32_t n = static_cast<int32_t>(o->u.text.count);
      // The last run is cut to what is left: with a limit of 10, runs of 6 and 7 characters give 6
      // and then 4, and the walk stops. Runs are joined without a separator.
      if (p.remaining >= 0 && n > p.remaining) n = p.remaining;
      if (long e = Ustrbuffer_append(&p.text, o->u.text.characters, n)) return e;
      if (p.remaining >= 0) p.remaining -= n;
      if (p.remaining == 0) *stop = true;
      return 0;
    });
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  // A page without text to show is a success with a null text, so callers must check the pointer
  // as well as the result.
  if (err == 0 && Ustrbuffer_length(&p.text) > 0) {
    *text = Ustrbuffer_asString(&p.text);
    if (*text == nullptr) err = kNoMemory;
  }
  Ustrbuffer_finalise(&p.text);
  return err;
}
