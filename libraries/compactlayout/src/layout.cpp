// Grid layout: a worksheet grid object turned into its cell texts and one grid display object that carries
// the cell fills, the border lines and the rulers.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "compactlayout/compactlayout.h"
#include "compactlayout_internal.h"
#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/compacttable.h"
#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layoutstore/displaylist.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/palette.h"

namespace compact_layout_internal {

// Turns a worksheet grid into positioned cell texts and one display object holding fills, border
// lines and rulers. Layout_processCompactTable fills a Working record on its stack with column
// positions, origin and mirror, then runs the steps in order; the first error skips the rest. The
// fills, borders and rulers hang on that record until the display object takes them over, and the
// rulers read the finished borders, so they come later. The top of the grid is y 0 and rows go
// down into negative y. One cleanup at the end frees what the record still owns.
int64_t shear(int32_t angle, int32_t height) {
  if (angle == 0 || angle < -89 || angle > 89) return 0;
  // The tangent is in 65536ths, taken of the angle's complement, so the result is the sideways
  // shift of an edge's top over the given height: 45 degrees shifts right by the full height, -45
  // left by the same.
  int32_t t = tanDegrees(angle > 0 ? angle - 90 : angle + 90);
  return -(int64_t{t} * height / 65536);
}

// Saturates instead of wrapping, so coordinates from extreme sizes stay at the end of the range.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The array has columnCount + 1 entries, so the column after the last is valid and gives the total
// width; anything further right gives the same.
int32_t Working::columnX(int32_t column) const {
  return columnPositions[std::clamp(column, 0, columnCount)];
}

// Row -1 answers 0, so rowBottom(r - 1) is the top of row r even for the first row. Rows past the
// last answer the last bottom and so have no height.
int32_t Working::rowBottom(int32_t row) const {
  const CompactTable_RowColInfo *info = grid->info;
  if (row < 0 || info->rows == nullptr || info->rowCount <= 0) return 0;
  return info->rows[std::min(row, info->rowCount - 1)].bottom;
}

// The mirror is the total width plus twice the origin, which keeps the grid in place while
// swapping its sides: with origin 100 and width 1000 it is 1200, so 100 becomes 1100 and 1100
// becomes 100.
int32_t Working::mirrorX(int32_t x) const { return rightToLeft ? clamp32(int64_t{mirror} - x) : x; }

// Gives the box before any mirroring, which is left to the caller. A null last means a single
// cell, and addresses outside the grid are pulled to its edge. With row bottoms 20 and 50, row 1
// gets y1 = -20 and y0 = -50.
void getCellBBox(const Working *w, const CompactTable_CellAddress *first, const CompactTable_CellAddress *last,
                 BoundingBox *box) {
  const CompactTable_CellAddress *end = last != nullptr ? last : first;
  int32_t c0 = std::clamp(first->column, 0, std::max(w->columnCount - 1, 0));
  int32_t c1 = std::clamp(end->column, c0, std::max(w->columnCount - 1, 0));
  int32_t rows = std::max(w->grid->info->rowCount, 1);
  int32_t r0 = std::clamp(first->row, 0, rows - 1);
  int32_t r1 = std::clamp(end->row, r0, rows - 1);
  box->x0 = clamp32(int64_t{w->originX} + w->columnX(c0));
  box->x1 = clamp32(int64_t{box->x0} + w->columnX(c1 + 1) - w->columnX(c0));
  box->y1 = -w->rowBottom(r0 - 1);
  box->y0 = clamp32(int64_t{box->y1} - (int64_t{w->rowBottom(r1)} - w->rowBottom(r0 - 1)));
}

}  // namespace compact_layout_internal

namespace {

using namespace compact_layout_internal;
namespace cl = compact_layout;

// ---- Backgrounds ----

struct FillWalk {
  // The first walk raises count; the second treats seen as the number of records there is room
  // for.
  Working *w;
  int32_t count;
  int32_t seen;
};

long countFill(const CompactTable_FillInfo *, void *data, int *) {
  auto *f = static_cast<FillWalk *>(data);
  f->count++;
  if (f->count % cl::kFillYield == 0) Pal_Thread_allowYield();
  return 0;
}

long layoutBackgroundHelper(const CompactTable_FillInfo *fill, void *data, int *stop) {
  auto *f = static_cast<FillWalk *>(data);
  Working *w = f->w;
  Layout_CompactTable_Background *bg = w->background;
  // The array was sized by the counting walk, so the second walk ends here rather than write past
  // it.
  if (bg->count >= f->seen) {
    *stop = 1;
    return 0;
  }
  BoundingBox box;
  getCellBBox(w, &fill->first, fill->last, &box);
  Layout_CompactTable_BackgroundRecord &r = bg->records[bg->count++];
  r.colour = CompactTable_Fill_getRgb(w->grid, fill);
  int32_t x0 = box.x0, x1 = box.x1;
  int32_t topLeft = x0, topRight = x1;
  const int32_t height = clamp32(int64_t{box.y1} - box.y0);
  int32_t rotation = 0;
  CompactTable_getFillRotation(w->grid, &fill->first, 1, &rotation);
  // Only the top corners are shifted; the bottom ones stay on the cell edges, which makes the fill
  // a slanted quadrilateral.
  topLeft = clamp32(topLeft + shear(rotation, height));
  CompactTable_CellAddress right = fill->last != nullptr ? *fill->last : fill->first;
  // The right edge takes its slant from the cell just beyond the fill in its top row: a fill over
  // columns 2 to 4 asks column 5.
  right.row = fill->first.row;
  right.column += 1;
  rotation = 0;
  CompactTable_getFillRotation(w->grid, &right, 2, &rotation);
  topRight = clamp32(topRight + shear(rotation, height));
  if (w->rightToLeft) {
    // Mirrored, the left side becomes the right.
    int32_t m0 = w->mirrorX(x1), m1 = w->mirrorX(x0);
    // The slanted corners are mirrored along with the box, so the shift turns the other way too.
    int32_t t0 = w->mirrorX(topRight), t1 = w->mirrorX(topLeft);
    x0 = m0;
    x1 = m1;
    topLeft = t0;
    topRight = t1;
  }
  // The corners run bottom left, bottom right, top right, top left, as y0 is the lower edge.
  r.corners[0] = {x0, box.y0};
  r.corners[1] = {x1, box.y0};
  r.corners[2] = {topRight, box.y1};
  r.corners[3] = {topLeft, box.y1};
  if (bg->count % cl::kFillYield == 0) Pal_Thread_allowYield();
  return 0;
}

// Walks the fills twice, first to count them and then to fill an array of exactly that size. The
// background is hung on the record as soon as it exists, so a later failure still gets it freed; a
// grid without fills keeps an empty one.
long layoutBackground(Working *w) {
  FillWalk f = {w, 0, 0};
  long err = CompactTable_foreachFill(w->grid, countFill, &f);
  if (err != 0) return err;
  auto *bg = static_cast<Layout_CompactTable_Background *>(Pal_Mem_calloc(1, sizeof(Layout_CompactTable_Background)));
  if (bg == nullptr) return 1;
  w->background = bg;
  if (f.count == 0) return 0;
  bg->records = static_cast<Layout_CompactTable_BackgroundRecord *>(
      Pal_Mem_calloc(static_cast<size_t>(f.count), sizeof(Layout_CompactTable_BackgroundRecord)));
  if (bg->records == nullptr) return 1;
  f.seen = f.count;
  return CompactTable_foreachFill(w->grid, layoutBackgroundHelper, &f);
}

// ---- Borders ----

uint32_t segmentColour(const Working *w, const CompactTable_LineSegment &s) {
  const uint32_t *palette = w->grid->workbook != nullptr ? w->grid->workbook->palette : nullptr;
  return SSheet_getColor(palette, s.colourIndex, s.colour);
}

// Makes room for one more element before an append: 16 at first, then 32, 64 and so on. On failure
// the array and its capacity are unchanged, so what was gathered so far can still be freed by its
// owner.
template <typename T>
bool grow(T **array, int32_t *capacity, int32_t count) {
  if (count < *capacity) return true;
  int64_t room = *capacity == 0 ? 16 : int64_t{*capacity} * 2;
  if (room > INT32_MAX || static_cast<uint64_t>(room) > SIZE_MAX / sizeof(T)) return false;
  auto *more = static_cast<T *>(Pal_Mem_realloc(*array, static_cast<size_t>(room) * sizeof(T)));
  if (more == nullptr) return false;
  *array = more;
  *capacity = static_cast<int32_t>(room);
  return true;
}

long layoutBorders(Working *w) {
  auto *b = static_cast<Layout_CompactTable_Borders *>(Pal_Mem_calloc(1, sizeof(Layout_CompactTable_Borders)));
  if (b == nullptr) return 1;
  w->borders = b;
  const CompactTable_BorderLines *lines = w->grid->borderLines;
  if (lines == nullptr) return 0;
  int32_t hRoom = 0, vRoom = 0, sRoom = 0;
  const uint32_t square = static_cast<uint32_t>(CompactTable_SquareEnds);
  for (uint32_t j = 0; j < lines->rowLineCount; ++j) {
    // Rows past the cap of row positions have no height: their lines all lie on the cap's line, which is
    // drawn once, so that a sheet reaching its last row does not draw a million lines in one place.
    if (j >= 2 && w->rowBottom(static_cast<int32_t>(j) - 2) >= CompactTable_MaxRowBottom) break;
    const CompactTable_BorderLine &line = lines->rowLines[j];
    const int32_t y = j == 0 ? 0 : -w->rowBottom(static_cast<int32_t>(j) - 1);
    // The height of the row below the line, over which the ends are shifted to meet slanted cell
    // edges. The line under the last row gets height 0 and so no shift.
    const int32_t height = clamp32(int64_t{w->rowBottom(static_cast<int32_t>(j))} - w->rowBottom(static_cast<int32_t>(j) - 1));
    for (uint64_t k = 0; k < line.segmentCount; ++k) {
      const CompactTable_LineSegment &s = line.segments[k];
      if (s.style == CompactTable_LineStyle_None) continue;
      if (!grow(&b->horizontal, &hRoom, b->horizontalCount)) return 1;
      // The reference is taken after growing, since growing may move the array.
      Layout_CompactTable_HorizontalBorder &h = b->horizontal[b->horizontalCount++];
      bool dbl = s.style == cl::kDoubleStyle;
      int32_t x0 = clamp32(int64_t{w->originX} + w->columnX(s.first) + shear(s.startRotation, height));
      int32_t x1 = clamp32(int64_t{w->originX} + w->columnX(s.last + 1) + shear(s.endRotation, height));
      if (w->rightToLeft) {
        // Mirroring reverses the order of the ends, so they are swapped to keep x0 on the left.
        int32_t m = w->mirrorX(x1);
        x1 = w->mirrorX(x0);
        x0 = m;
      }
      // The line style sits above the low four bits, and layoutRuler shifts it back down by 4:
      // style 3 is stored as 48 plus the end flag.
      h = {segmentColour(w, s), x0, x1, y, dbl ? cl::kStraightDoubleWidth : cl::kStraightWidth,
           static_cast<uint32_t>(s.style) * 16 + square};
    }
    if ((j + 1) % cl::kRowLineYield == 0) Pal_Thread_allowYield();
  }
  for (uint32_t j = 0; j < lines->columnLineCount; ++j) {
    const CompactTable_BorderLine &line = lines->columnLines[j];
    // Column line j is the left edge of column j, or its right edge once mirrored.
    const int32_t x = w->mirrorX(clamp32(int64_t{w->originX} + w->columnX(static_cast<int32_t>(j))));
    for (uint64_t k = 0; k < line.segmentCount; ++k) {
      const CompactTable_LineSegment &s = line.segments[k];
      if (s.style == CompactTable_LineStyle_None) continue;
      // A segment wholly past the cap of row positions has no length.
      if (w->rowBottom(s.first - 1) >= CompactTable_MaxRowBottom) continue;
      bool dbl = s.style == cl::kDoubleStyle;
      const int32_t top = -w->rowBottom(s.first - 1);
      const int32_t bottom = clamp32(int64_t{top} - (int64_t{w->rowBottom(s.last)} - w->rowBottom(s.first - 1)));
      // One angle serves the whole segment: the start's, or the end's when the start has none.
      const int32_t angle = s.startRotation != 0 ? s.startRotation : s.endRotation;
      int64_t slant = shear(angle, clamp32(int64_t{top} - bottom));
      // A segment that leans goes to the sloped list, with its foot on the column edge and its top
      // shifted. A slant that comes to 0 falls through to the vertical list.
      if (slant != 0) {
        if (!grow(&b->sloped, &sRoom, b->slopedCount)) return 1;
        // The slant is added before mirroring, whereas x is already mirrored; adding it afterwards
        // would lean the line the wrong way in a right-to-left sheet.
        int32_t xTop = clamp32(int64_t{w->originX} + w->columnX(static_cast<int32_t>(j)) + slant);
        // The style is kept bare here, not moved up by four bits as in the straight lines.
        b->sloped[b->slopedCount++] = {segmentColour(w, s), x,           bottom,
                                       w->mirrorX(xTop),    top,         dbl ? cl::kSlopedDoubleWidth : cl::kSlopedWidth,
                                       s.style};
        continue;
      }
      if (!grow(&b->vertical, &vRoom, b->verticalCount)) return 1;
      b->vertical[b->verticalCount++] = {segmentColour(w, s), x, top, bottom,
                                         dbl ? cl::kStraightDoubleWidth : cl::kStraightWidth,
                                         static_cast<uint32_t>(s.style) * 16 + square};
    }
    if ((j + 1) % cl::kColumnLineYield == 0) Pal_Thread_allowYield();
  }
  return 0;
}

// ---- Rulers ----

long layoutRuler(Working *w) {
  auto *r = static_cast<Layout_CompactTable_Rulers *>(Pal_Mem_calloc(1, sizeof(Layout_CompactTable_Rulers)));
  if (r == nullptr) return 1;
  w->rulers = r;
  const CompactTable_RowColInfo *info = w->grid->info;
  r->rightToLeft = w->rightToLeft;
  r->columnCount = w->columnCount;
  r->rowCount = std::max(info->rowCount, 0);
  if (r->columnCount > 0) {
    r->columnEdges = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(r->columnCount) * sizeof(int32_t)));
    if (r->columnEdges == nullptr) return 1;
    // Edges are measured from the grid's left side, without the origin. Columns 100, 200 and 300
    // wide give 100, 300, 600, or 500, 300, 0 from right to left.
    for (int32_t c = 0; c < r->columnCount; ++c)
      r->columnEdges[c] = w->rightToLeft ? clamp32(int64_t{w->totalWidth} - w->columnX(c + 1)) : w->columnX(c + 1);
  }
  if (r->rowCount > 0) {
    r->rowBottoms = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(r->rowCount) * sizeof(int32_t)));
    if (r->rowBottoms == nullptr) return 1;
    // Bottoms stay positive here, unlike the y values of fills and borders.
    for (int32_t k = 0; k < r->rowCount; ++k) r->rowBottoms[k] = info->rows != nullptr ? info->rows[k].bottom : 0;
  }
  const Layout_CompactTable_Borders *b = w->borders;
  // The first vertical line stands for them all, and the first horizontal one likewise below;
  // without such a line the half width stays 0.
  if (b != nullptr && b->verticalCount > 0)
    r->columnHalfWidth = CompactTable_getLineHalfWidth(static_cast<int32_t>(b->vertical[0].style >> 4), b->vertical[0].width);
  if (b != nullptr && b->horizontalCount > 0)
    r->rowHalfWidth =
        CompactTable_getLineHalfWidth(static_cast<int32_t>(b->horizontal[0].style >> 4), b->horizontal[0].width);
  return 0;
}

// ---- The display object ----

long addToDisplayList(Working *w) {
  Layout_State *s = w->state;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(s, LayoutObject_CompactTable, w->object, w->style, 0);
  if (o == nullptr) return 1;
  o->u.compactTable = {w->background, w->borders, w->rulers, w->grid};
  // The object owns the three parts from here on. Clearing the pointers keeps the cleanup of the
  // record from freeing them a second time.
  w->background = nullptr;
  w->borders = nullptr;
  w->rulers = nullptr;
  BoundingBox measured = {0, 0, 0, 0};
  if (o->kind->getBBox != nullptr) o->kind->getBBox(s->engine, o, &measured);
  o->box = {w->originX, clamp32(-int64_t{w->totalHeight}), clamp32(int64_t{w->originX} + w->totalWidth), 0};
  // The list's z-order applies to what is stored next, so it is set for the grid and put back for
  // text straight after.
  Edr_Layout_List_setZorder(s->inlineList, cl::kGridZorder);
  Edr_Layout_storeObject(s, s->inlineList, o, 0);
  Edr_Layout_List_setZorder(s->inlineList, cl::kTextZorder);
  if (o->box.x1 > s->maxExtent) s->maxExtent = o->box.x1;
  return 0;
}

void destroyWorking(Working *w) {
  Layout_CompactTable_destroy(w, 1);
}

}  // namespace

// Frees what the record holds but not the record itself, which the caller keeps on its stack. With
// owning 0 the background, borders and rulers are left alone, for a caller whose parts belong to
// something else.
void Layout_CompactTable_destroy(compact_layout_internal::Working *w, int owning) {
  if (w == nullptr) return;
  if (owning) {
    Layout_CompactTable_Background_destroy(w->background);
    Layout_CompactTable_Borders_destroy(w->borders);
    Layout_CompactTable_Rulers_destroy(w->rulers);
    w->background = nullptr;
    w->borders = nullptr;
    w->rulers = nullptr;
  }
  releaseRuleStyles(w);
  Pal_Mem_free(w->attrs);
  Pal_Mem_free(w->attrSlots);
  Pal_Mem_free(w->columnPositions);
  if (w->style != nullptr) Edr_Style_Context_destroy(w->style);
  w->attrs = nullptr;
  w->attrSlots = nullptr;
  w->attrCount = w->attrRoom = 0;
  w->columnPositions = nullptr;
  w->style = nullptr;
}

// Answers 16 for missing arguments, 8 for an object that is not a grid, and 0 without drawing when
// the object has no grid data. Otherwise it gives the first error of the steps, such as 1 for a
// failed allocation.
long Layout_processCompactTable(Layout_State *state, const ObjInfo *item) {
  if (state == nullptr || item == nullptr || item->object == nullptr || state->inlineList == nullptr) return 16;
  if (Edr_getObjectType(item->object) != Edr_ObjectType_CompactTable) return 8;
  Edr_CompactTableData *data = Edr_getCompactTableData(item->object);
  CompactTable *grid = data != nullptr ? data->table : nullptr;
  if (grid == nullptr || grid->info == nullptr) return 0;

  Working w = {};
  w.grid = grid;
  w.object = item->object;
  w.state = state;
  // The record holds its own reference to the style, given back in the cleanup.
  w.style = item->style != nullptr ? Edr_Style_Context_newRef(item->style) : nullptr;
  const CompactTable_RowColInfo *info = grid->info;
  w.columnCount = std::max(info->columnCount, 0);
  // One entry more than there are columns: entry 0 stays 0 as the left edge and entry c + 1 is the
  // right edge of column c. Widths 100 and 200 give 0, 100, 300.
  w.columnPositions = static_cast<int32_t *>(Pal_Mem_calloc(static_cast<size_t>(w.columnCount) + 1, sizeof(int32_t)));
  if (w.columnPositions == nullptr) {
    destroyWorking(&w);
    return 1;
  }
  // The running sum is kept in 64 bits and only the stored positions are clamped, so very wide
  // sheets saturate.
  int64_t x = 0;
  for (int32_t c = 0; c < w.columnCount; ++c) {
    x += info->columnWidthsFixed != nullptr ? info->columnWidthsFixed[c] : 0;
    w.columnPositions[c + 1] = clamp32(x);
  }
  w.totalWidth = w.columnPositions[w.columnCount];
  w.totalHeight = info->rowCount > 0 && info->rows != nullptr ? info->rows[info->rowCount - 1].bottom : 0;
  w.originX = state->current.lineStartX;
  w.rightToLeft = grid->rightToLeft != 0;
  if (w.rightToLeft) w.mirror = clamp32(int64_t{w.totalWidth} + 2 * int64_t{w.originX});

  // The cell texts go to a list of their own, which joins the page's only when the whole grid is laid out.
  Edr_Layout_List *entryList = state->inlineList;
  Edr_Layout_List *texts = Edr_Layout_List_create();
  long err = texts == nullptr ? 1 : cacheTextAttrs(&w);
  if (err == 0) err = layoutBackground(&w);
  if (err == 0) err = layoutCellTexts(&w, texts);
  if (err == 0) err = layoutBorders(&w);
  if (err == 0) err = layoutRuler(&w);
  // The page's list is put back on failure as well, and before addToDisplayList, which stores the
  // grid object in whatever list the state holds.
  state->inlineList = entryList;
  if (err == 0) err = addToDisplayList(&w);
  if (err == 0) {
    Edr_Layout_List_setZorder(entryList, cl::kTextZorder);
    err = Edr_Layout_List_concatenate(entryList, texts);
    Edr_Layout_List_setZorder(entryList, cl::kTextZorder);
  }
  if (texts != nullptr) {
    // After a failed step this discards the texts laid out so far, so none of them reach the page.
    Edr_Layout_List_destroyContent(texts);
    Edr_Layout_List_destroy(texts);
  }
  destroyWorking(&w);
  return err;
}
