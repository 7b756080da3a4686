// The table layout driver: a table laid out over its parts, with their border boxes, the caption and the
// column portions of the reflow modes.
#include "layout/tablelayout.h"

#include <algorithm>
#include <climits>

#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "image/gradient.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/lengthlist.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tableflow.h"
#include "layout/tablegrid.h"
#include "layout/tableheights.h"
#include "layout/tableinfo.h"
#include "layout/tablewidths.h"
#include "layout/utils.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "tablepart.h"
#include "tablewalk.h"

namespace {

using V = Edr_Style_PropertyValue;
using layout_internal::clamp32;
using layout_internal::StyleGuard;
using layout_internal::sumLengths;
using layout_internal::TableInsets;
using layout_internal::tableInsets;

void destroyList(Edr_Layout_List *&list) {
  if (list == nullptr) return;
  Edr_Layout_List_destroyContent(list);
  Edr_Layout_List_destroy(list);
  list = nullptr;
}

// A list of n entries in use.
long sizedList(int32_t n, Layout_LengthList **out) {
  *out = Layout_LengthList_create();
  if (*out == nullptr) return layout_err::kNoMemory;
  if (n > 0) {
    // On failure the list stays in *out, so the caller still owns it; in the layout of a table it
    // hangs on the table data, and finishParts frees it there.
    if (long err = Layout_LengthList_ensureSafeIndex(*out, n - 1); err != 0) return err;
  }
  (*out)->count = std::max(n, 0);
  return 0;
}

void dropRowLists(Layout_TableData *data) {
  Layout_LengthList_destroyAll(data->rowSpecifiedHeights);
  Layout_LengthList_destroyAll(data->rowHeights);
  Pal_Mem_free(data->rowSums);
  data->rowSpecifiedHeights = nullptr;
  data->rowHeights = nullptr;
  data->rowSums = nullptr;
  // The count goes back to zero with the array: rowsAbove trusts the sums up to it, and a value
  // left over would let it read zeros from the next portion's array as finished sums.
  data->rowSumsKnown = 0;
}

// The row lists of one portion, with room for the sums of the rows above each row.
long makeRowLists(Layout_TableData *data, int32_t rows) {
  long err = sizedList(rows, &data->rowSpecifiedHeights);
  if (err == 0) err = sizedList(rows, &data->rowHeights);
  if (err != 0) return err;
  // One entry more than there are rows: entry k holds the height above row k, and the last one the
  // whole height. Row heights of 10 and 20 become 0, 10, 30. The zero that calloc leaves in the
  // first entry is the start from which rowsAbove adds up.
  data->rowSums = static_cast<int64_t *>(Pal_Mem_calloc(static_cast<size_t>(rows) + 1, sizeof(int64_t)));
  data->rowSumsKnown = 0;
  return data->rowSums != nullptr ? 0 : layout_err::kNoMemory;
}

// The column lists are kept only while the table is laid out: the widths are measured again next time.
void dropColumnLists(tableInfo *info) {
  if (info == nullptr) return;
  Layout_LengthList_destroyAll(info->specifiedList);
  Layout_LengthList_destroyAll(info->minimumList);
  Layout_LengthList_destroyAll(info->maximumList);
  info->specifiedList = info->minimumList = info->maximumList = nullptr;
}

// Finishes every part (moving those after the first by the table's alignment first) and frees them with the
// table data; the last part's parent is returned.
Layout_State *finishParts(Layout_TableData *data, int32_t dx, long *result) {
  Layout_State *last = nullptr;
  for (Layout_State *p = data->firstPart; p != nullptr;) {
    Layout_State *next = p->nextPart;
    if (p != data->firstPart && dx != 0) {
      if (p->list != nullptr) Edr_Layout_List_moveByOffset(p->list, dx, 0);
      if (p->secondaryList != nullptr) Edr_Layout_List_moveByOffset(p->secondaryList, dx, 0);
    }
    // Each part is finished even after an earlier one failed, and the first error is the one kept
    // in *result.
    long err = p->finishPage != nullptr ? p->finishPage(p, 0) : 0;
    if (*result == 0) *result = err;
    // nextTable may have made this part under another state than the first, so the parent of the
    // last part is where the flow goes on after the table.
    last = p->parent;
    Layout_StateList_recDestroy(p->children);
    p->children = nullptr;
    Layout_State_destroy(p);
    p = next;
  }
  Layout_LengthList_destroyAll(data->columnWidths);
  Pal_Mem_free(data->columnSums);
  dropRowLists(data);
  Layout_TableData_destroy(data);
  return last;
}

// The border box of the table in every part.
long drawBorders(Layout_TableData *data, tableInfo *info, bool hidden, int32_t zOrder) {
  for (Layout_State *p = data->firstPart; p != nullptr; p = p->nextPart) {
    Edr_Layout_StaticObject *box = nullptr;
    if (long err = tableBorder_create(p, &box); err != 0) return err;
    if (hidden) box->flags |= edr_layout_flag::kHidden;
    Edr_Layout_List_setZorder(p->list, zOrder);
    long err = Layout_Table_addBackground(p, info, box, data->table);
    // Until it is stored, the box still belongs to this function, so a failed background has to
    // free it.
    if (err != 0) {
      Edr_Layout_StaticObject_destroy(box);
      return err;
    }
    // In front of its layer: behind the background picture and the cells.
    Edr_Layout_storeObject(p, p->list, box, 2);
    Edr_Layout_List_setZorder(p->list, edr_zorder::kFlow);
  }
  return 0;
}

}  // namespace

// Lays the table out in turns, one for each portion of columns, and gives back the box it took.
// Preparation comes first, then the column widths, then for each portion the rows and borders,
// then the caption; finishParts ends the parts at last. On return *handle is the state under which
// the last part was made, which may differ from the one passed in. After a layout error *result is
// an empty box at the top left.
long Edr_Layout_Table_layoutTable(Layout_State **handle, Edr_Object *table, Edr_Style_Context *style,
                                  const BoundingBox *available, BoundingBox *result) {
  if (handle == nullptr || *handle == nullptr || available == nullptr || result == nullptr)
    return layout_err::kBadArgument;
  // Copied before the result is written, so the caller may pass the same box for both.
  const BoundingBox r = *available;
  *result = {r.x0, r.y1, r.x0, r.y1};
  Layout_State *s = *handle;
  if (long err = Edr_Layout_Table_preprocessTable(s, table, style); err != 0) return err;
  tableInfo *info = Layout_ObjData_get(s->document, table);
  if (info == nullptr) return 0;
  int32_t rows = info->rowIndex, columns = info->columnIndex;
  if (rows <= 0 || columns <= 0) {
    dropColumnLists(info);
    return 0;
  }
  Layout_State *part = nullptr;
  Layout_TableData *data = nullptr;
  long err = createTableChild(s, &part, &r);
  if (err == 0) err = Layout_TableData_create(&data);
  if (err != 0) {
    if (part != nullptr) {
      finishTable(part, 0);
      Layout_State_destroy(part);
    }
    dropColumnLists(info);
    return err;
  }
  data->table = table;
  data->layoutKind = Layout_TableInfo_layoutKind(info);
  data->firstPart = data->lastPart = data->currentRowPart = part;
  Layout_setTableData(part, data);
  part->portionFirstColumn = 0;
  part->portionEndColumn = columns;

  int32_t width = 0, height = 0;
  int64_t dropped = 0;  // how far the later portions of a cut table lie below its top
  err = sizedList(columns, &data->columnWidths);
  if (err == 0) {
    data->columnSums = static_cast<int64_t *>(Pal_Mem_calloc(static_cast<size_t>(columns) + 1, sizeof(int64_t)));
    if (data->columnSums == nullptr) err = layout_err::kNoMemory;
  }
  if (err == 0) err = Elt_fitTableWidths(part, table, style, &r, data->columnWidths, &width);
  int32_t type = s->document != nullptr ? Edr_Internal_docType(s->document) : 0;
  int32_t zOrder = type == edr_doctype::kMsWord || type == edr_doctype::kWordml ? 2 : edr_zorder::kBackground;
  bool hidden = (s->blockFlags & layout_block::kHidden) || Layout_Style_isHidden(style, 0, 0);
  int32_t first = 0;
  *result = {r.x0, r.y1, r.x0, r.y1};
  // Each turn lays out the rows for one range of columns. Outside the reflow modes, or when the
  // table fits, the range is the full table and there is one turn. A cut portion takes at least
  // one column, so first moves on each time and the loop comes to an end.
  while (err == 0) {
    int32_t room = clamp32(int64_t{r.x1} - r.x0);
    err = makeRowLists(data, rows);
    if (err != 0) break;
    int32_t portionWidth = width;
    part->portionFirstColumn = first;
    part->portionEndColumn = columns;
    if ((s->flowMode == 1 || s->flowMode == 2) && room < width) {
      portionWidth = room;
      calculateReflowPortionColumns(part, data, &portionWidth);
    }
    // Parts made by an earlier portion are used again for this one, so they need its column range
    // too; nextTable copies the range only to parts it makes.
    for (Layout_State *p = part->nextPart; p != nullptr; p = p->nextPart) {
      p->portionFirstColumn = part->portionFirstColumn;
      p->portionEndColumn = part->portionEndColumn;
    }
    result->x1 = std::max(result->x1, clamp32(int64_t{r.x0} + portionWidth));
    data->currentRowPart = part;
    data->currentRow = nullptr;
    data->runningX = 0;
    int32_t rowCount = rows;
    Layout_State *walk = part;
    err = Elt_calculateTableHeights(&walk, table, style, data->columnWidths, data->rowSpecifiedHeights,
                                    data->rowHeights, &height, &rowCount);
    if (part->drawingmlDirectCompanion) s->drawingmlDirectCompanion = 1;
    if (err == 0 && hasTableBorder(info, part)) err = drawBorders(data, info, hidden, zOrder);
    if (err != 0 || part->portionEndColumn >= columns) break;
    // The next portion goes below this one, a little apart.
    dropped += int64_t{height} + height / 64;
    BoundingBox below = {r.x0, r.y0, r.x1, clamp32(int64_t{r.y1} - dropped)};
    if (below.y1 <= below.y0) below.y0 = clamp32(int64_t{below.y1} - 1);
    Packer *packer = nullptr;
    err = Packer_create(&below, &packer);
    if (err != 0) break;
    Packer_destroy(part->packer);
    part->packer = packer;
    // The next portion works out its row heights again and makes its own lists at the top of the
    // loop; without this the old ones would leak.
    dropRowLists(data);
    first = part->portionEndColumn;
  }
  if (err == 0) err = Table_processAdditionalTags(part, table, style, &r, width, &height);

  // What the result needs from the last part is read now, because finishParts frees the parts and
  // the table data.
  Layout_State *lastPart = data->lastPart;
  int32_t lastTop = lastPart->packer != nullptr ? Packer_getLayoutArea(lastPart->packer)->y1 : r.y1;
  int32_t lastOffset = lastPart->partOffset;
  bool single = lastPart == part;
  int32_t dx = 0, dy = 0;
  if (err == 0 && !single)
    Layout_Table_alignment(s, style, clamp32(int64_t{r.x1} - r.x0), clamp32(int64_t{r.y1} - r.y0),
                           clamp32(int64_t{result->x1} - result->x0), &dx, &dy);
  int32_t companion = s->drawingmlDirectCompanion;
  long finished = 0;
  Layout_State *parent = finishParts(data, dx, &finished);
  if (err == 0) err = finished;
  dropColumnLists(info);
  if (parent != nullptr) {
    *handle = parent;
    parent->drawingmlDirectCompanion = companion;
  }
  if (err != 0) {
    *result = {r.x0, r.y1, r.x0, r.y1};
    return err;
  }
  if (single) {
    // y grows upwards, so the height is taken off the top. With the top at 1000, 650 dropped for
    // an earlier portion and a last height of 300, the box ends at 1000 - 650 - 300 = 50.
    result->y1 = r.y1;
    result->y0 = clamp32(int64_t{r.y1} - dropped - height);
  } else {
    // Only the share on the last part counts: with the height at 1500 and 900 of it on earlier
    // parts, 600 remain, and from a top of 1000 the box ends at 400.
    result->y1 = lastTop;
    result->y0 = clamp32(int64_t{lastTop} - std::max<int64_t>(0, int64_t{height} - lastOffset));
  }
  return 0;
}

// Makes one part of the table under the parent. The part starts without table data or successor:
// the driver or nextTable attaches the data and sets the column range right after, and both are
// needed before the part takes rows or borders.
long createTableChild(Layout_State *parent, Layout_State **part, const BoundingBox *rectangle) {
  if (part != nullptr) *part = nullptr;
  if (parent == nullptr || part == nullptr || rectangle == nullptr) return layout_err::kBadArgument;
  if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
  Layout_State *c = nullptr;
  // The driver keeps the parts: the page does not finish them while the table is still being laid out.
  if (long err = Layout_State_newAreaChild(parent, rectangle, 0, &c); err != 0) return err;
  c->inlineList = nullptr;
  c->tableData = nullptr;
  c->nextPart = nullptr;
  c->partOffset = 0;
  c->finishHeld = 0;
  c->nextPage = layout_internal::boundedHeight(parent) ? nextTable : Layout_Page_neverBreak;
  c->finishPage = finishTable;
  Layout_Box_invalidate(&c->extentBox);
  *part = c;
  return 0;
}

// Takes columns from the portion's first one as long as they fit, and at least one even if it is
// too wide, since the driver relies on getting ahead. With widths 100, 80 and 60 and 200 to fill,
// the first two fit, 20 are left, and the third waits for the next portion. On return *width is
// the sum of the columns taken.
void calculateReflowPortionColumns(Layout_State *part, Layout_TableData *data, int32_t *width) {
  if (part == nullptr || data == nullptr || width == nullptr || data->columnWidths == nullptr) return;
  Layout_LengthList *w = data->columnWidths;
  int32_t n = std::min(w->count, w->capacity);
  int32_t first = std::clamp(part->portionFirstColumn, 0, std::max(n - 1, 0));
  int64_t rest = *width;
  int32_t end = first;
  if (n > 0) {
    do {
      rest -= w->entries[end].length;
      end++;
    } while (end < n && w->entries[end].length <= rest);
  }
  if ((first != 0 || end != n) && rest > 0) {
    // A cut table widens its portion's columns towards their preferred widths with what is left.
    tableInfo *info = Layout_ObjData_get(part->document, data->table);
    const Layout_LengthList *maximum = info != nullptr ? info->maximumList : nullptr;
    auto headroom = [&](int32_t k) -> int64_t {
      int64_t most = maximum != nullptr && k < maximum->capacity ? maximum->entries[k].length : 0;
      return std::max<int64_t>(0, most - w->entries[k].length);
    };
    int64_t room = 0;
    for (int32_t k = first; k < end; k++) room += headroom(k);
    if (room > 0) {
      // The growth is capped by the headroom, so no column passes its preferred width. With 20
      // left and headrooms of 30 and 10, the columns gain 20 * 30 / 40 = 15 and 20 * 10 / 40 = 5.
      int64_t given = std::min(rest, room);
      for (int32_t k = first; k < end; k++)
        w->entries[k].length = clamp32(w->entries[k].length + given * headroom(k) / room);
      // The running sums from this portion on are out of date now; the width worked out below
      // would otherwise use the old ones.
      layout_internal::columnsChanged(data, first);
    }
  }
  part->portionFirstColumn = first;
  part->portionEndColumn = end;
  *width = clamp32(layout_internal::columnsBetween(data, first, end));
}

int hasTableBorder(const tableInfo *table, const Layout_State *) {
  if (table == nullptr) return 0;
  if (table->fillParams != nullptr) return 1;
  if (table->box == nullptr) return 0;
  const Edr_Layout_BoxAttrs &b = table->box->u.box;
  return b.left.width != 0 || b.top.width != 0 || b.right.width != 0 || b.bottom.width != 0 ||
                 b.fill.kind != edr_layout_fill::kNone
             ? 1
             : 0;
}

long tableBorder_create(Layout_State *part, Edr_Layout_StaticObject **box) {
  if (box != nullptr) *box = nullptr;
  if (part == nullptr || box == nullptr || part->packer == nullptr) return layout_err::kBadArgument;
  Layout_TableData *data = Layout_getTableData(part);
  tableInfo *info = data != nullptr ? Layout_ObjData_get(part->document, data->table) : nullptr;
  if (info == nullptr || info->box == nullptr) return layout_err::kNoMemory;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, data->table, nullptr, 0);
  if (o == nullptr) return layout_err::kNoMemory;
  if (long err = Edr_Layout_BoxAttrs_copy(&o->u.box, &info->box->u.box); err != 0) {
    Edr_Layout_StaticObject_destroy(o);
    return err;
  }
  o->u.box.subContainer = nullptr;
  const Edr_Layout_BoxAttrs &b = o->u.box;
  const BoundingBox a = *Packer_getLayoutArea(part->packer);
  TableInsets ti = tableInsets(info);
  int64_t columns = layout_internal::columnsBetween(data, part->portionFirstColumn, part->portionEndColumn);
  int64_t full = int64_t{b.top.width} + b.bottom.width + ti.spacingY +
                 layout_internal::rowsAbove(data, data->rowHeights != nullptr ? data->rowHeights->count : 0);
  int64_t right = int64_t{a.x0} + b.left.width + b.right.width + ti.spacingX + columns;
  // Each part draws its own share of the table.
  int64_t bottom = std::max<int64_t>(int64_t{a.y1} - (full - part->partOffset), a.y0);
  o->box = {a.x0, clamp32(std::min<int64_t>(bottom, a.y1)), clamp32(right), a.y1};
  if (b.fill.kind == edr_layout_fill::kGradient && b.fill.value.gradient != nullptr)
    Gradient_Fill_calculateTransform(b.fill.value.gradient, &o->box);
  *box = o;
  return 0;
}

// Lays out the caption in a space and list of its own, then joins it to the part's list and adds
// its height to the table's. A table without a caption, or with no room for one, returns 0 with
// the height unchanged.
long Table_processAdditionalTags(Layout_State *part, Edr_Object *table, Edr_Style_Context *style,
                                 const BoundingBox *available, int32_t tableWidth, int32_t *tableHeight) {
  if (part == nullptr || available == nullptr || tableHeight == nullptr) return layout_err::kBadArgument;
  tableInfo *info = Layout_ObjData_get(part->document, table);
  if (info == nullptr || info->caption == nullptr || tableWidth <= 0) return 0;
  StyleGuard caption;
  if (long err = Edr_Style_Context_create(part->document, &caption.style, style, info->caption); err != 0) return err;
  bool below = Edr_Style_getProperty(caption.style, Edr_Style_PropertyType_VerticalAlign, nullptr, nullptr) ==
               V::Edr_Style_PropertyValue_Bottom;
  BoundingBox rect = {available->x0, available->y0, clamp32(int64_t{available->x0} + tableWidth), available->y1};
  if (below) rect.y1 = clamp32(int64_t{rect.y1} - *tableHeight);
  if (!(rect.x0 < rect.x1 && rect.y0 < rect.y1)) return 0;
  Packer *packer = nullptr;
  if (long err = Packer_create(&rect, &packer); err != 0) return err;
  Edr_Layout_List *list = Edr_Layout_List_create();
  if (list == nullptr) {
    Packer_destroy(packer);
    return layout_err::kNoMemory;
  }
  // The part is lent to the caption: its packer, list, width and page break are kept here and put
  // back below even when the block fails, because the table's objects must not mix with the
  // caption's until the places of both are known.
  Packer *keptPacker = part->packer;
  Edr_Layout_List *keptList = part->list;
  int32_t keptWidth = part->containingWidth;
  Layout_NextPageFn keptBreak = part->nextPage;
  part->packer = packer;
  part->list = list;
  part->containingWidth = clamp32(int64_t{rect.x1} - rect.x0);
  // The caption stays in its rectangle: it does not start parts of its own.
  part->nextPage = Layout_Page_neverBreak;
  Margin margins;
  Margin_init(&margins);
  long err = Layout_State_pushBlock(part);
  Layout_State *h = part;
  if (err == 0) {
    Layout_State_CurrentBlock_init(part, caption.style, 0, 0);
    Layout_ProcessBlockFn block = part->processBlock != nullptr ? part->processBlock : Layout_processBlockOriginal;
    err = block(&h, caption.style, info->caption, &margins);
    Layout_State_popBlock(h);
  }
  if (h->listOffsetX != 0) Edr_Layout_List_moveByOffset(list, h->listOffsetX, 0);
  // The offset has now been applied to the caption's list and must not be applied again.
  h->listOffsetX = 0;
  BoundingBox *used = nullptr;
  Packer_usedArea(packer, &used);
  int64_t captionHeight = used->y0 < used->y1 ? int64_t{used->y1} - used->y0 + Margin_value(&margins) : 0;
  part->packer = keptPacker;
  part->list = keptList;
  part->containingWidth = keptWidth;
  part->nextPage = keptBreak;
  Packer_destroy(packer);
  if (err == 0) {
    // A caption on top keeps its place and the table moves: a caption 40 high pushes the table's
    // objects down by 40.
    if (!below) Edr_Layout_List_moveByOffset(part->list, 0, clamp32(-captionHeight));
    err = Edr_Layout_List_concatenate(part->list, list);
    *tableHeight = clamp32(*tableHeight + captionHeight);
  }
  destroyList(list);
  return err;
}

// Gives the rows the part to go on with. *created tells whether there is one; 0 without an error
// means the table stays where it is.
long nextTable(Layout_State **partHandle, int32_t breakKind, int *created, Margin *margins) {
  if (created != nullptr) *created = 0;
  if (partHandle == nullptr || *partHandle == nullptr || created == nullptr) return layout_err::kBadArgument;
  Layout_State *part = *partHandle;
  // A later portion of columns passes over the same parts, so one already linked is taken before a
  // new page is asked for.
  if (part->nextPart != nullptr) {
    *partHandle = part->nextPart;
    *created = 1;
    return 0;
  }
  Layout_TableData *data = Layout_getTableData(part);
  Layout_State *parent = part->parent;
  if (data == nullptr || parent == nullptr || parent->nextPage == nullptr || part->packer == nullptr) return 0;
  Layout_claimPageLock(part);
  // The page this part is on waits for the table before it is handed to the page store.
  Layout_State *page = Layout_Table_pageOf(parent);
  // Only the call that sets the hold may lift it; one that was already there stays.
  bool holds = page != nullptr && !page->finishHeld;
  if (holds) page->finishHeld = 1;
  Layout_State *following = parent;
  int got = 0;
  long err = parent->nextPage(&following, breakKind, &got, margins);
  if (err != 0) return err;
  if (!got) following = parent;
  // When the flow went on within the same page there is nothing to wait for yet, and the hold is
  // lifted.
  if (holds && Layout_Table_pageOf(following) == page) page->finishHeld = 0;
  BoundingBox *area = nullptr;
  if (following != nullptr && following->packer != nullptr) {
    if (got)
      Packer_firstFreeArea(following->packer, &area, kPacker_TopLeft);
    else
      Packer_nextFreeArea(following->packer, &area);
  }
  if (area == nullptr) return 0;
  const BoundingBox rect = *area;
  Layout_State *n = nullptr;
  if (long e = createTableChild(following, &n, &rect); e != 0) return e;
  const BoundingBox &previous = *Packer_getLayoutArea(part->packer);
  // The height of all earlier areas together: after parts 800 and 600 high the third has the
  // offset 1400. The border box and the final result subtract it.
  n->partOffset = clamp32(int64_t{part->partOffset} + previous.y1 - previous.y0);
  n->portionFirstColumn = part->portionFirstColumn;
  n->portionEndColumn = part->portionEndColumn;
  Layout_setTableData(n, data);
  data->lastPart = n;
  part->nextPart = n;
  *partHandle = n;
  *created = 1;
  return 0;
}

long finishTable(Layout_State *part, long) { return Layout_State_finishAreaChild(part); }
