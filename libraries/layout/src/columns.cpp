// Columns: column blocks over the free area of their parent, their geometry, their move to the next page
// and their finish into the parent's display list.
#include "layout/columns.h"

#include <climits>
#include <initializer_list>

#include "edr/style.h"
#include "edr/stylecontext.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/style.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/thread.h"

namespace {

// The edges of a column block's own content: its margins already made the packer's.
constexpr uint32_t kAllEdges = 15;

int32_t clamp32(int64_t v) { return pal::saturate32(v); }

void destroyList(Edr_Layout_List *&list) {
  if (list == nullptr) return;
  Edr_Layout_List_destroyContent(list);
  Edr_Layout_List_destroy(list);
  list = nullptr;
}

// A column block that is laid out again elsewhere, or that failed on its way: it goes with what it holds.
void discardBlock(Layout_State *block) {
  if (block == nullptr) return;
  Layout_State *parent = block->parent;
  if (parent != nullptr && parent->children != nullptr) Layout_StateList_remove(parent->children, block);
  Layout_StateList_recDestroy(block->children);
  block->children = nullptr;
  Packer_destroy(block->packer);
  block->packer = nullptr;
  destroyList(block->list);
  destroyList(block->secondaryList);
  if (Layout_getHooks()->footnoteRefCleanUpState != nullptr) Layout_getHooks()->footnoteRefCleanUpState(block);
  Layout_State_destroy(block);
}

int64_t totalWidth(const Layout_ColGeometry &g) {
  int64_t sum = 0;
  for (int32_t i = 0; i < g.count; i++) sum += int64_t{g.widths[i]} + g.gaps[i];
  return sum;
}

long processColumnsHook(Layout_State **state, const ObjInfo *item, Margin *) {
  return Layout_processColumns(state, item->style, item->object);
}

}  // namespace

long Layout_ColData_create(Layout_ColData **data) {
  if (data == nullptr) return layout_err::kBadArgument;
  *data = static_cast<Layout_ColData *>(Pal_Mem_calloc(1, sizeof(Layout_ColData)));
  return *data == nullptr ? layout_err::kNoMemory : 0;
}

void Layout_ColData_destroy(Layout_ColData *data) { Pal_Mem_free(data); }

Layout_ColData *Layout_getColData(const Layout_State *state) { return state != nullptr ? state->colData : nullptr; }

void Layout_setColData(Layout_State *state, Layout_ColData *data) {
  if (state != nullptr) state->colData = data;
}

void Layout_Columns_geometry(const Edr_Style_Columns *columns, int32_t f, int32_t flowMode,
                             Layout_ColGeometry *geometry) {
  geometry->count = 0;
  if (f < 1) f = 1;
  if (columns != nullptr) {
    int32_t count = 0;
    Edr_Style_Columns_getParams(columns, &count, nullptr, nullptr);
    if (count > kLayout_MaxColumns) count = kLayout_MaxColumns;
    int64_t used = 0;
    for (int32_t i = 0; i < count; i++) {
      Edr_Style_ColumnPair pair{};
      if (Edr_Style_Columns_getColumn(columns, i, &pair) != 0) break;
      int32_t width = pair.width;
      if (flowMode != kLayout_FlowPaged && f > 1 && width > f) width = f;
      // Columns are taken while they fit; after the first that does not, none is.
      if (int64_t{f} - used < width) break;
      if (width < 2) width = 1;
      int32_t gap = pair.space < 0 ? 0 : pair.space;
      geometry->widths[geometry->count] = width;
      geometry->gaps[geometry->count] = gap;
      geometry->count++;
      used += int64_t{width} + gap;
    }
  }
  if (geometry->count == 0) {
    // A block without columns, or whose first column is already wider than its area, has one column as
    // wide as the area.
    geometry->widths[0] = f;
    geometry->gaps[0] = 0;
    geometry->count = 1;
  }
}

long setColumnsInPacker(Layout_State *state, const Layout_ColData *data) {
  if (state == nullptr || state->packer == nullptr || data == nullptr) return layout_err::kBadArgument;
  if (data->count == 0 || data->geometry == nullptr) return 0;
  const Layout_ColGeometry &g = *data->geometry;
  const BoundingBox &a = data->area;
  const bool rtl = (state->blockFlags & layout_block::kRightToLeft) != 0;
  int64_t x = 0;
  for (int32_t i = 0; i < data->count && i < g.count; i++) {
    int64_t w = g.widths[i];
    BoundingBox column = rtl ? BoundingBox{clamp32(a.x1 - x - w), a.y0, clamp32(a.x1 - x), a.y1}
                             : BoundingBox{clamp32(a.x0 + x), a.y0, clamp32(a.x0 + x + w), a.y1};
    if (i == 0) {
      Packer_setLayoutArea(state->packer, &column);
    } else if (long err = Packer_addLayoutArea(state->packer, &column); err != 0) {
      return err;
    }
    x += w + g.gaps[i];
  }
  // The content box follows the first column.
  Packer_setMargins(state->packer, 0, 0, 0, 0);
  return 0;
}

long createColBlockChild(Layout_State *parent, Layout_State **block, const BoundingBox *rectangle) {
  *block = nullptr;
  if (parent == nullptr || rectangle == nullptr) return layout_err::kBadArgument;
  if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
  Layout_State *c = nullptr;
  if (long err = Layout_State_newAreaChild(parent, rectangle, 1, &c); err != 0) return err;
  c->nextPage = parent->pageDesc != nullptr && parent->pageDesc->boundedHeight ? nextColBlock : Layout_Page_neverBreak;
  c->finishPage = finishColBlock;
  long err = setColumnsInPacker(c, Layout_getColData(parent));
  if (err != 0) {
    discardBlock(c);
    return err;
  }
  *block = c;
  return 0;
}

long nextColBlock(Layout_State **handle, int32_t, int *created, Margin *margins) {
  *created = 0;
  Layout_State *block = *handle;
  if (block->tableInProgress != nullptr && *block->tableInProgress != 0) {
    BoundingBox *next = nullptr;
    Packer_nextLayoutArea(block->packer, &next);
    if (next != nullptr) return 0;
  }
  Layout_State *parent = block->parent;
  if (parent == nullptr || parent->nextPage == nullptr) return 0;
  parent->drawingmlDirectCompanion = block->drawingmlDirectCompanion;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  Packer_getMargins(block->packer, &left, &right, &top, &bottom);
  // Everything of the old block that the new one takes is read before the page break finishes it.
  const Layout_CurrentBlock current = block->current;
  const uint32_t flags = block->blockFlags;
  Layout_Iter *iterator = block->iterator;
  Layout_ColData *data = block->colData;
  Layout_State *page = parent;
  int pageCreated = 0;
  if (long err = parent->nextPage(&page, Edr_Style_PropertyValue_BreakPage, &pageCreated, margins); err != 0)
    return err;
  if (!pageCreated || page == parent) return 0;
  BoundingBox *free = nullptr;
  if (page->packer == nullptr || Packer_firstFreeArea(page->packer, &free, kPacker_TopLeft) == nullptr) return 0;
  // The columns go on in the first free area of the new page, with the old block's side and bottom margins.
  Layout_ColData *kept = page->colData;
  data->area = *free;
  block->colData = kept;
  page->colData = data;
  Layout_State *next = nullptr;
  long err = createColBlockChild(page, &next, &data->area);
  page->colData = kept;
  if (err != 0) {
    block->colData = data;
    return err;
  }
  Packer_setMargins(next->packer, left, right, 0, bottom);
  next->current = current;
  next->blockFlags = flags;
  next->iterator = iterator;
  Layout_Box_invalidate(&next->extentBox);
  next->colData = data;
  *handle = next;
  *created = 1;
  return 0;
}

long finishColBlock(Layout_State *block, long) { return Layout_State_finishAreaChild(block); }

long Layout_processColumns(Layout_State **state, Edr_Style_Context *style, Edr_Object *group) {
  Layout_State *s = *state;
  if (s == nullptr || s->packer == nullptr) return layout_err::kBadArgument;
  // The block's margins become the packer's, and the width between them the containing width.
  Layout_Edges margins{}, borders{}, padding{};
  Layout_Style_getMargins(style, &margins, &borders, &padding, s->containingWidth);
  Packer_setMargins(s->packer, margins.left, margins.right, margins.top, margins.bottom);
  s->containingWidth = Packer_maxWidth(s->packer);
  BoundingBox *free = nullptr;
  if (Packer_firstFreeArea(s->packer, &free, kPacker_TopLeft) == nullptr) return 0;
  BoundingBox area = *free;
  const Edr_Style_Columns *columns = Layout_Style_getColumns(style, Edr_Style_PropertyType_WenaxColumns);
  Layout_ColGeometry geometry{};
  for (;;) {
    Layout_State *block = nullptr;
    if (long err = createColBlockChild(s, &block, &area); err != 0) return err;
    Layout_Box_invalidate(&block->extentBox);
    Layout_ColData *data = nullptr;
    if (long err = Layout_ColData_create(&data); err != 0) {
      discardBlock(block);
      return err;
    }
    Layout_ColData *earlier = block->colData;
    int64_t width = int64_t{area.x1} - area.x0;
    Layout_Columns_geometry(columns, width > 1 ? clamp32(width) : 1, s->flowMode, &geometry);
    *data = {geometry.count, &geometry, area};
    block->colData = data;
    long err = setColumnsInPacker(block, data);

    Layout_State *last = block;
    Margin flow;
    Margin_init(&flow);
    if (err == 0) err = Layout_State_pushBlock(block);
    if (err == 0) {
      Layout_State_CurrentBlock_init(block, style, 0, 0);
      block->current.edgeMask = kAllEdges;
      Layout_ProcessBlockFn fn = block->processBlock != nullptr ? block->processBlock : Layout_processBlockOriginal;
      err = fn(&last, style, group, &flow);
      Layout_State_popBlock(last);
      if (Layout_Box_valid(&last->extentBox))
        last->extentBox.y0 = clamp32(int64_t{last->extentBox.y0} - Margin_value(&flow));
    }
    // The last block gives its earlier column data back; the record goes with the block's layout.
    const BoundingBox lastArea = data->area;
    last->colData = earlier;
    block->colData = earlier;
    Layout_ColData_destroy(data);
    if (err != 0) {
      *state = last->parent != nullptr ? last->parent : s;
      return err;
    }

    // The block's box becomes its columns' rectangle, down to what they hold.
    int32_t bottom = lastArea.y1;
    BoundingBox *used = nullptr;
    if (last->packer != nullptr && Packer_usedArea(last->packer, &used) == 0 && used->x0 < used->x1 &&
        used->y0 < used->y1)
      bottom = used->y0;
    BoundingBox box = {lastArea.x0, bottom, clamp32(int64_t{lastArea.x0} + totalWidth(geometry)), lastArea.y1};
    last->extentBox = box;

    Layout_State *parent = last->parent != nullptr ? last->parent : s;
    if (parent == s && (box.x1 > area.x1 || box.y0 < area.y0)) {
      // It sticks out of its area: the next free area of the same page is tried before it moves on.
      BoundingBox *next = nullptr;
      if (Packer_nextFreeArea(s->packer, &next) != nullptr) {
        area = *next;
        discardBlock(block);
        continue;
      }
    }
    // Nothing is placed beside a column block: it takes its band across the whole width.
    Layout_Box_join(&parent->extentBox, &box);
    BoundingBox band = {INT32_MIN, box.y0, INT32_MAX, box.y1};
    err = box.y0 < box.y1 ? Packer_place(parent->packer, &band) : 0;
    parent->drawingmlDirectCompanion = last->drawingmlDirectCompanion;
    *state = parent;
    return err;
  }
}

void Layout_installColumns(void) { Layout_getHooks()->processColumns = processColumnsHook; }
