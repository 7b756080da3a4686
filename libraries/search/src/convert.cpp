// A match between its laid-out positions and its model positions: found again on the current pages from
// the model objects and offsets it keeps, and those set from where it was found.
#include <cstring>

#include "compactlayout/compactlayout.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "layout/textattrs.h"
#include "layoutstore/traverse.h"
#include "layoutstore/visualdata.h"
#include "search/extract.h"
#include "text/ustrutil.h"

namespace {

bool collapses(const Edr_Layout_StaticObject *run) {
  return run->kind == LayoutObject_Text && run->u.text.attrs != nullptr &&
         (run->u.text.attrs->textFlags & layout_text::kCollapseSpace) != 0;
}

// Clears the table, cell and string along with the cursor, so none outlives it. It also runs with
// a null cursor, when no table was opened.
void finishCursor(Layout_CellState *cells) {
  Layout_CompactTable_finishExtract(cells->cursor);
  *cells = Layout_CellState{};
}

// The page of the visual data whose keys are the container's, with its position in the page list.
Edr_Layout_Page *pageOfContainer(const DisplayCont *container, int32_t *position) {
  *position = -1;
  Edr_VisualData *v = nullptr;
  if (container == nullptr || container->document == nullptr || Edr_getVisualData(container->document, &v) != 0 ||
      v == nullptr)
    return nullptr;
  int32_t i = 0;
  for (Edr_Layout_Page *p = v->pages; p != nullptr; p = p->next, i++)
    if (p->section == container->section && p->page == container->page) {
      *position = i;
      return p;
    }
  return nullptr;
}

// The model object again: through the trail when there is one, else a fresh claim on the stored object.
long reclaim(Edr *document, Layout_ModelPosition *position) {
  // The new handle is claimed before the old one is released, so a failed claim leaves the
  // position as it was. With neither trail nor object this succeeds with a null object, which
  // locate matches to no run.
  Edr_Object *fresh = nullptr;
  if (position->trail != nullptr) {
    const Layout_NodeTrailServices *t = Layout_nodeTrailServices();
    if (t == nullptr || t->getHandle == nullptr) return edr_err::kNoGroupForIdString;
    if (long err = t->getHandle(document, position->trail, &fresh); err != 0) return err;
  } else if (position->object != nullptr) {
    if (long err = Edr_Obj_claimHandle(document, position->object, &fresh); err != 0) return err;
  }
  if (position->object != nullptr) Edr_Obj_releaseHandle(position->document, position->object);
  position->object = fresh;
  return 0;
}

// The full text is that of the run last extracted. startCell keeps the start's cell because the
// shared cells move on with the walk.
struct FindWalk {
  Edr *document;
  Layout_SearchResult *result;
  const char16_t *fullText;
  int64_t fullLength;
  bool startFound;
  bool endFound;
  Layout_CellState startCell;  // the table, cell and string of a start found in a cell, without the cursor
};

// Fills the laid-out position when the run holds the model position's character.
bool locate(FindWalk *w, DisplayCont *container, Edr_Layout_StaticObject *run, const Layout_ModelPosition &model,
            Layout_TextPosition *out) {
  // An end already found is kept, so the first run that holds it wins.
  if (out->object != nullptr) return true;
  const Layout_CellState &cells = w->result->cells;
  bool same = run->object != nullptr && run->object == model.object;
  // A run in a compact table carries no model object of its own, so it is known by the table's
  // object together with the cell and string reached.
  if (!same && run->object == nullptr && cells.cursor != nullptr && cells.table != nullptr)
    same = model.object != nullptr && model.object == cells.table->object && model.cell == cells.cell &&
           model.piece == cells.piece;
  if (!same) return false;
  int64_t offset = model.offset;
  if (run->kind == LayoutObject_Text) {
    const char16_t *own = run->u.text.characters;
    const int64_t count = run->u.text.count;
    if (w->fullText == nullptr || own == nullptr || model.offset < 0 || model.offset >= w->fullLength) return false;
    // The model offset counts through the object's full text, of which this run may hold only a
    // part. If the run starts at character 10 and has 5 characters, model offset 12 becomes run
    // offset 2, while 15 is past its end and is left for another run.
    const char16_t *at = w->fullText + model.offset;
    if (at < own || at >= own + count) return false;
    offset = at - own;
    if (collapses(run))
      offset = Ustring_getOffsetCompressed(own, static_cast<int>(count), static_cast<int>(offset));
  }
  // The cursor is left out because the walk ends it; toModel opens its own from the rest.
  if (run->object == nullptr && out == &w->result->start) w->startCell = {nullptr, cells.table, cells.cell, cells.piece};
  int32_t position = -1;
  Edr_Layout_Page *page = pageOfContainer(container, &position);
  *out = Layout_TextPosition{w->document, position, page, container, run, model.segment, offset, 0};
  return true;
}

// A table only sets up the cursor with which the runs after it are read. Text that cannot be
// extracted is passed over without ending the walk.
long findEdrInDisplayList(Edr_Layout_StaticObject *object, void *user, Edr_Layout_Page *, DisplayCont *container,
                          int32_t, int32_t, uint32_t *flags) {
  auto *w = static_cast<FindWalk *>(user);
  Layout_CellState &cells = w->result->cells;
  if (object->kind == LayoutObject_CompactTable) {
    finishCursor(&cells);
    cells.cursor = Layout_CompactTable_startExtract(object);
    cells.table = cells.cursor != nullptr ? object : nullptr;
    w->fullText = nullptr;
    w->fullLength = 0;
    return 0;
  }
  if (object->object == nullptr && cells.cursor == nullptr) return 0;
  if (object->kind != LayoutObject_Text) return 0;
  // Must come before locate, which compares against the text stored here and the cell and string
  // in cells.
  if (Layout_extractObjectFullText(object, &w->fullText, &w->fullLength, &cells) != 1 || w->fullText == nullptr)
    return 0;
  w->startFound = locate(w, container, object, w->result->modelStart, &w->result->start);
  w->endFound = locate(w, container, object, w->result->modelEnd, &w->result->end);
  if (w->startFound && w->endFound) *flags |= edr_walk::kStop;
  return 0;
}

// The model position of one laid-out position.
long toModel(Edr *document, const Layout_TextPosition &at, const Layout_CellState &cells,
             Layout_ModelPosition *model) {
  Layout_ModelPosition_clear(model);
  Edr_Layout_StaticObject *run = at.object;
  if (run == nullptr) return edr_err::kBadArgument;
  Layout_CellState own{};
  Edr_Object *object = run->object;
  // The table's object stands for a run in a cell. A cursor of this call's own is moved to the
  // same cell and string, leaving the caller's cells untouched.
  if (object == nullptr && cells.table != nullptr && cells.table->object != nullptr) {
    own.cursor = Layout_CompactTable_startExtract(cells.table);
    if (own.cursor == nullptr) return search_err::kNoMemory;
    Layout_CompactTable_gotoText(own.cursor, cells.cell, cells.piece);
    own.table = cells.table;
    own.cell = cells.cell;
    own.piece = cells.piece;
    object = cells.table->object;
    model->cell = cells.cell;
    model->piece = cells.piece;
  }
  if (run->kind == LayoutObject_Text) {
    int64_t offset = at.offset;
    const char16_t *chars = run->u.text.characters;
    const int64_t count = run->u.text.count;
    // The reverse of the compression in locate, done before the run's start is added because that
    // start counts uncompressed characters.
    if (collapses(run) && chars != nullptr)
      offset = Ustring_getOffsetUncompressed(chars, static_cast<int>(count), static_cast<int>(offset));
    const char16_t *full = nullptr;
    int64_t fullLength = 0;
    Layout_extractObjectFullText(run, &full, &fullLength, own.cursor != nullptr ? &own : nullptr);
    // Where the run begins in the full text: a run starting at character 10 with offset 2 gives
    // model offset 12. Characters outside the extracted text count as starting at 0.
    const int64_t start = full != nullptr && chars != nullptr && chars >= full && chars <= full + fullLength
                              ? chars - full
                              : 0;
    model->offset = start + offset;
  } else {
    model->offset = at.offset;
  }
  model->document = document;
  model->segment = at.segment;
  long err = 0;
  const Layout_NodeTrailServices *t = Layout_nodeTrailServices();
  bool trailed = false;
  // With on-demand loading the position keeps a trail instead of an object, and reclaim later gets
  // a handle from it. If no trail can be made, the object is claimed below.
  if (object != nullptr && Edr_Internal_getOnDemandLoading(document) && t != nullptr && t->createFromHandle != nullptr)
    trailed = t->createFromHandle(document, object, &model->trail) == 0 && model->trail != nullptr;
  // The run's model object may have no handle out (a count of 0), so it is claimed as a reference, which a
  // handle claim would refuse as dead.
  if (!trailed && object != nullptr) {
    err = Edr_Object_claimReference(document, object);
    if (err == 0) model->object = object;
  }
  finishCursor(&own);
  return err;
}

}  // namespace

// While the layout's update id is still the one recorded, the laid-out positions hold and only the
// page index is set. Otherwise one walk looks for both ends, and finding just one of them fails as
// kNotOnPage.
long Layout_convertEdrResultToDisplayList(Edr *document, Layout_SearchResult *result) {
  if (document == nullptr || result == nullptr) return edr_err::kBadArgument;
  if (result->updateId == Edr_Visual_getUpdateId(document)) {
    result->pageIndex = result->start.pageIndex;
    return 0;
  }
  // Must be emptied before the walk, because locate takes a position with an object as already
  // found.
  result->start = Layout_TextPosition{};
  result->end = Layout_TextPosition{};
  finishCursor(&result->cells);
  if (long err = reclaim(document, &result->modelStart); err != 0) return err;
  if (long err = reclaim(document, &result->modelEnd); err != 0) return err;
  FindWalk w = {document, result, nullptr, 0, false, false, {}};
  uint32_t flags = 0;
  long err = Edr_Visual_traverseStaticObjsInDocFamily(document, findEdrInDisplayList, &w, -1, &flags);
  // The last table met may still have its cursor open, also after a failed walk, so this comes
  // before the error is returned.
  finishCursor(&result->cells);
  // What a match in a cell needs to be set in model terms again: its table, cell and string.
  result->cells = w.startCell;
  if (err != 0) return err;
  if (result->start.object == nullptr || result->end.object == nullptr) return search_err::kNotOnPage;
  result->pageIndex = result->start.pageIndex;
  return 0;
}

// An empty laid-out position gives kBadArgument and marks the match as not valid. The update id is
// recorded only on success, which lets the conversion back return at once while the layout stays
// the same.
long Layout_convertDisplayListResultToEdr(Edr *document, Layout_SearchResult *result) {
  if (document == nullptr || result == nullptr) return edr_err::kBadArgument;
  long err = toModel(document, result->start, result->cells, &result->modelStart);
  if (err == 0) err = toModel(document, result->end, result->cells, &result->modelEnd);
  if (err != 0) {
    result->valid = 0;
    return err;
  }
  result->valid = 1;
  result->updateId = Edr_Visual_getUpdateId(document);
  return 0;
}
