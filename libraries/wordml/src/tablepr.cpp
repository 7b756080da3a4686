// The table property records: borders, the grid, and the table, row and cell properties with their
// initial values, setters, getters and merges.
#include "wordml/tablepr.h"

#include "wordml/schema.h"

#include "ml_util.h"
#include "pal/mem.h"

#include <cstring>

namespace {

// The entry of a border bit, or -1.
int32_t entryOf(int32_t bit) {
  // Takes exactly one border constant. The numbers fix where each side lives in
  // TblBorders::entries, so the setters, getters and copies below must all come through here, and
  // they treat -1 as "do nothing" or "give the default".
  switch (bit) {
    case TblBorders_Top:
      return 0;
    case TblBorders_Bottom:
      return 1;
    case TblBorders_Left:
      return 2;
    case TblBorders_Right:
      return 3;
    case TblBorders_InsideV:
      return 4;
    case TblBorders_InsideH:
      return 5;
    case TblBorders_Tl2br:
      return 6;
    case TblBorders_Tr2bl:
      return 7;
    default:
      return -1;
  }
}

// The order in which merges copy the borders.
constexpr int32_t kMergeOrder[] = {TblBorders_Top,     TblBorders_Left,    TblBorders_Bottom, TblBorders_Right,
                                   TblBorders_InsideV, TblBorders_InsideH, TblBorders_Tl2br,  TblBorders_Tr2bl};

// Index 0 holds 0x80, index 1 holds 0x200, and so on. The table and the cell setters raise these
// same bits in their flags words, so neither record can use them for another property.
constexpr uint32_t kMarginBit[4] = {0x80, 0x200, 0x40, 0x100};  // by margin kind

// Guards every index into margins and kMarginBit, which have an entry only for kinds 0 to 3. A
// kind of -1, as used for sides without a margin, is refused here.
bool validKind(int32_t kind) { return kind >= 0 && kind <= 3; }

// Room for at least n entries in an array grown in blocks.
template <typename T>
bool resize(T *&array, int32_t entries) {
  // Zero entries free the array and leave a null pointer, so a size of zero never reaches the
  // reallocation and an emptied grid holds no block.
  if (entries <= 0) {
    Pal_Mem_free(array);
    array = nullptr;
    return true;
  }
  // The result goes into its own variable first: on failure the caller's pointer still names the
  // old array, which it keeps owning. Entries added by growth hold no defined value, so the caller
  // must fill them before reading or freeing them.
  void *grown = Pal_Mem_realloc(array, sizeof(T) * static_cast<size_t>(entries));
  if (grown == nullptr) return false;
  array = static_cast<T *>(grown);
  return true;
}

// Rounds up to whole blocks: 1 gives one block, TableGrid_Block gives one block, and
// TableGrid_Block + 1 gives two. 0 stays 0.
int32_t roundUp(int32_t n) { return (n + TableGrid_Block - 1) / TableGrid_Block * TableGrid_Block; }

}  // namespace

// ---- Borders ---------------------------------------------------------------------------------------------

void TblBorders_initialise(TblBorders *b) {
  if (b == nullptr) return;
  // Clears style, automatic colour, colour and width of each side. The flags decide whether a side
  // counts as set; the getters read the entries without asking them.
  for (TblBorder &e : b->entries) e = TblBorder{Schema_BorderStyle_Unset, 0, 0, 0};
  b->flags = 0;
}

void TblBorders_finalise(TblBorders *b) {
  // Borders own no memory. Clearing the flags is enough to make a later merge pass over every
  // side, although the entries keep their old values.
  if (b != nullptr) b->flags = 0;
}

void TblBorders_setStyle(TblBorders *b, int32_t bit, int32_t style) {
  // The side is resolved before the null test, which is harmless because entryOf looks only at the
  // bit. An unknown bit changes neither an entry nor the flags.
  int32_t e = entryOf(bit);
  if (b == nullptr || e < 0) return;
  b->entries[e].style = style;
  b->flags |= static_cast<uint32_t>(bit);
}

void TblBorders_setWidth(TblBorders *b, int32_t bit, int32_t eighthPoints) {
  int32_t e = entryOf(bit);
  if (b == nullptr || e < 0) return;
  b->entries[e].width = eighthPoints;
  // A width alone marks the side as set, so a merge then carries its whole entry, including
  // whatever style it has.
  b->flags |= static_cast<uint32_t>(bit);
}

void TblBorders_setColour(TblBorders *b, int32_t bit, int32_t isAuto, uint32_t rgb) {
  int32_t e = entryOf(bit);
  if (b == nullptr || e < 0) return;
  // Colour does not raise the side's flag. A side that has received only a colour is passed over
  // by the merges until its style or width is set too.
  b->entries[e].colourIsAuto = isAuto;
  b->entries[e].colour = rgb;
}

void TblBorders_setBorders(TblBorders *b, int32_t bit, int32_t width, int32_t isAuto, uint32_t rgb, int32_t style) {
  int32_t e = entryOf(bit);
  if (b == nullptr || e < 0) return;
  // The braces follow the member order style, automatic, colour, width, which differs from the
  // parameter order. The whole entry is replaced, so nothing from earlier single setters survives.
  b->entries[e] = TblBorder{style, isAuto, rgb, width};
  b->flags |= static_cast<uint32_t>(bit);
}

int32_t TblBorders_getStyle(const TblBorders *b, int32_t bit) {
  int32_t e = entryOf(bit);
  // The flag is not consulted. A side never set gives the value from TblBorders_initialise, the
  // same Unset code that a null record or an unknown bit gives.
  return b != nullptr && e >= 0 ? b->entries[e].style : Schema_BorderStyle_Unset;
}

int32_t TblBorders_getWidth(const TblBorders *b, int32_t bit) {
  int32_t e = entryOf(bit);
  return b != nullptr && e >= 0 ? b->entries[e].width : 0;
}

void TblBorders_getColour(const TblBorders *b, int32_t bit, int32_t *isAuto, uint32_t *rgb) {
  int32_t e = entryOf(bit);
  // On a missing pointer or unknown bit both outputs stay untouched, so the caller should give
  // them values beforehand.
  if (b == nullptr || isAuto == nullptr || rgb == nullptr || e < 0) return;
  *isAuto = b->entries[e].colourIsAuto;
  *rgb = b->entries[e].colour;
}

int32_t TblBorders_getBorders(const TblBorders *b, int32_t bit, int32_t *width, int32_t *isAuto, uint32_t *rgb,
                              int32_t *style) {
  // All four outputs are required here. If one pointer is missing the result is 1 and nothing is
  // written; in the other cases the result repeats the style that was stored in *style.
  if (b == nullptr || width == nullptr || isAuto == nullptr || rgb == nullptr || style == nullptr) return 1;
  int32_t e = entryOf(bit);
  // An unknown bit still fills every output, with the same values that TblBorders_initialise gives
  // an entry.
  if (e < 0) {
    *width = 0;
    *isAuto = 0;
    *rgb = 0;
    *style = Schema_BorderStyle_Unset;
    return *style;
  }
  *width = b->entries[e].width;
  *isAuto = b->entries[e].colourIsAuto;
  *rgb = b->entries[e].colour;
  *style = b->entries[e].style;
  return *style;
}

// Source and target side may differ, so one side's entry can be written to another side. The
// source flag is not checked; the merges below test it before they call.
void TblBorders_applyTo(const TblBorders *src, int32_t srcBit, TblBorders *dst, int32_t dstBit) {
  int32_t s = entryOf(srcBit), d = entryOf(dstBit);
  if (src == nullptr || dst == nullptr || s < 0 || d < 0) return;
  // The entry travels as a unit: style, colour and width of the target side are replaced together,
  // not one by one.
  dst->entries[d] = src->entries[s];
  dst->flags |= static_cast<uint32_t>(dstBit);
}

// ---- Grid ------------------------------------------------------------------------------------------------

void TableGrid_initialise(TableGrid *g) {
  // Overwrites the pointers without freeing them, so this is for a grid that is new or already
  // finalised. One that still holds columns must go through TableGrid_finalise first.
  if (g != nullptr) *g = TableGrid{};
}

void TableGrid_finalise(TableGrid *g) {
  if (g == nullptr) return;
  // Walks the whole room and not just count, because the array is grown in blocks and may have
  // more entries than there are columns. Unused entries are null, which is why every growth must
  // null them.
  if (g->names != nullptr)
    for (int32_t i = 0; i < g->nameRoom; i++) Pal_Mem_free(g->names[i]);
  // The record is reset after the arrays are freed, so a second finalise finds nothing to free and
  // the grid can take columns again.
  Pal_Mem_free(g->names);
  Pal_Mem_free(g->widths);
  *g = TableGrid{};
}

long TableGrid_add(TableGrid *g, int32_t width) {
  if (g == nullptr) return Table_Err_Missing;
  // The count stops one block short of INT32_MAX, so count + TableGrid_Block in the next step
  // cannot overflow.
  if (g->count == INT32_MAX - TableGrid_Block) return Table_Err_NoMemory;
  // Capacity is not stored; it follows from count. At a multiple of the block the array is either
  // absent (count 0) or may be full, so it grows before the write. Whatever changes widths must
  // keep room for count rounded up to a block.
  if (g->count % TableGrid_Block == 0 && !resize(g->widths, g->count + TableGrid_Block)) return Table_Err_NoMemory;
  g->widths[g->count++] = width;
  return 0;
}

long TableGrid_addColStyleName(TableGrid *g, const char *name) {
  // The name belongs to the column added last, so this is called after TableGrid_add for that
  // column. An empty grid has no such column and gives Table_Err_Missing.
  if (g == nullptr || g->count == 0) return Table_Err_Missing;
  // The array grows by a block when the column opens one; a grid whose first columns came without names
  // gets an array that reaches the column.
  if (g->count > g->nameRoom) {
    // With no names yet and count 1 this is exactly one block. If the first name comes at column
    // 3, the room is TableGrid_Block + 2 and the first two entries stay null.
    int32_t room = g->count + TableGrid_Block - 1;
    if (!resize(g->names, room)) return Table_Err_NoMemory;
    // The new entries must be null before nameRoom covers them: the finaliser frees every entry up
    // to nameRoom, and the replacement below frees the old one.
    for (int32_t i = g->nameRoom; i < room; i++) g->names[i] = nullptr;
    g->nameRoom = room;
  }
  char *copy = nullptr;
  // The copy is made before the old name is freed, so running out of memory leaves the old name in
  // place. A null name clears the entry.
  if (name != nullptr && (copy = wordml_ml::copyString(name)) == nullptr) return Table_Err_NoMemory;
  Pal_Mem_free(g->names[g->count - 1]);
  g->names[g->count - 1] = copy;
  return 0;
}

long TableGrid_insertAt(TableGrid *g, int32_t width, int32_t index) {
  if (g == nullptr) return Table_Err_Missing;
  // An empty grid or an index outside 0 to count is left as it is and the result is still 0, so
  // success does not prove that a column was added. An index equal to count appends.
  if (g->count == 0 || index < 0 || index > g->count) return 0;
  if (g->count % TableGrid_Block == 0 && !resize(g->widths, g->count + TableGrid_Block)) return Table_Err_NoMemory;
  // Opens a gap and therefore needs the slot that the growth above ensured. With count 4 and index
  // 1, three widths move from slots 1 to 3 into slots 2 to 4. The ranges overlap, hence memmove.
  std::memmove(g->widths + index + 1, g->widths + index, sizeof(int32_t) * static_cast<size_t>(g->count - index));
  g->widths[index] = width;
  g->count++;
  return 0;
}

long TableGrid_removeAt(TableGrid *g, int32_t index) {
  if (g == nullptr) return Table_Err_Missing;
  // As with insertion, an index without a column is ignored and gives 0.
  if (g->count == 0 || index < 0 || index >= g->count) return 0;
  // With count 4 and index 1, the two widths in slots 2 and 3 move to slots 1 and 2. Removing the
  // last column moves zero bytes.
  std::memmove(g->widths + index, g->widths + index + 1, sizeof(int32_t) * static_cast<size_t>(g->count - index - 1));
  // The count drops before the shrink, which tests the new value. Reaching a multiple of the block
  // gives back the spare block, and reaching 0 frees the array; the next add then grows it again.
  g->count--;
  // Shrinking never fails to keep what is there; a failed shrink leaves the larger array.
  if (g->count % TableGrid_Block == 0) (void)resize(g->widths, g->count);
  return 0;
}

int32_t TableGrid_getColByIndex(const TableGrid *g, int32_t index) {
  // 0 stands for a missing grid or column as well as for a stored width of 0. TableGrid_getColNum
  // tells them apart.
  return g != nullptr && index >= 0 && index < g->count ? g->widths[index] : 0;
}

// Both limits are needed: names may end before the last column when later columns came without
// names, and may reach past it because of the block growth. The string stays owned by the grid.
const char *TableGrid_getColStyleNameByIndex(const TableGrid *g, int32_t index) {
  return g != nullptr && g->names != nullptr && index >= 0 && index < g->count && index < g->nameRoom ? g->names[index]
                                                                                                   : nullptr;
}

int32_t TableGrid_getColNum(const TableGrid *g) { return g != nullptr ? g->count : 0; }

long TableGrid_setColWidthByIndex(TableGrid *g, int32_t index, int32_t width) {
  if (g == nullptr) return Table_Err_Missing;
  if (index < 0 || index >= g->count) return Table_Err_BadIndex;
  g->widths[index] = width;
  return 0;
}

const char *TableGrid_setColStyleNameByIndex(TableGrid *g, int32_t index, const char *name) {
  // Never grows the names array. A column it does not reach, or a grid without names, gives null
  // and no change.
  if (g == nullptr || g->names == nullptr || index < 0 || index >= g->count || index >= g->nameRoom) return nullptr;
  char *copy = nullptr;
  // Copying first keeps the old name when memory runs out. The returned pointer is the grid's own
  // copy; null can mean failure or a name that was cleared on request.
  if (name != nullptr && (copy = wordml_ml::copyString(name)) == nullptr) return nullptr;
  Pal_Mem_free(g->names[index]);
  g->names[index] = copy;
  return copy;
}

long TableGrid_applyTo(const TableGrid *src, TableGrid *dst) {
  if (src == nullptr || dst == nullptr) return Table_Err_Missing;
  if (src == dst) return 0;
  // The copy is built in a local grid and replaces dst only when complete, so any failure leaves
  // dst as it was. An empty source skips the work and leaves dst empty.
  TableGrid copy{};
  if (src->count > 0) {
    // Rounding to whole blocks keeps the rule that TableGrid_add relies on: between multiples of
    // the block there is a free slot. An array of exactly count entries would let the next add
    // write past its end.
    int32_t room = roundUp(src->count);
    if (!resize(copy.widths, room)) return Table_Err_NoMemory;
    std::memcpy(copy.widths, src->widths, sizeof(int32_t) * static_cast<size_t>(src->count));
    copy.count = src->count;
    if (src->names != nullptr) {
      // Here copy.nameRoom is still 0 and names is null, so finalising the local grid frees just
      // the widths.
      if (!resize(copy.names, room)) {
        TableGrid_finalise(&copy);
        return Table_Err_NoMemory;
      }
      // All entries are null before the first string is copied, so a failure halfway can free the
      // finished names and pass over the rest.
      for (int32_t i = 0; i < room; i++) copy.names[i] = nullptr;
      copy.nameRoom = room;
      // Source names may be fewer or more than its columns, so the loop stops at whichever limit
      // comes first.
      for (int32_t i = 0; i < src->count && i < src->nameRoom; i++)
        if (src->names[i] != nullptr && (copy.names[i] = wordml_ml::copyString(src->names[i])) == nullptr) {
          TableGrid_finalise(&copy);
          return Table_Err_NoMemory;
        }
    }
  }
  // The old content of dst goes first, then the assignment hands it the new arrays. The local grid
  // must not be finalised after that, since dst now owns them.
  TableGrid_finalise(dst);
  *dst = copy;
  return 0;
}

// ---- Table properties ------------------------------------------------------------------------------------

void TablePr_initialise(TablePr *t) {
  if (t == nullptr) return;
  *t = TablePr{};
  // Starting values that the getters return while nothing is set. They raise no flag, so a merge
  // from a fresh record does not carry them over. A style already held would be lost here without
  // being freed.
  t->fill = 0xFFFFFF;
  t->jc = 4;
  TblBorders_initialise(&t->borders);
  t->tblpXSpec = 6;
  t->horzAnchor = 3;
  t->wType = Table_Width_Unset;
  t->cellSpacingType = Table_Width_Unset;
}

void TablePr_finalise(TablePr *t) {
  if (t == nullptr) return;
  // The style id is the one string the record owns. With the pointer and flags cleared, a second
  // call does no harm; plain values remain but no longer count as set.
  Pal_Mem_free(t->style);
  t->style = nullptr;
  t->flags = 0;
  TblBorders_finalise(&t->borders);
}

// Like most table setters, this expects a valid record and does not test for null, unlike the row
// and cell setters. Each stores its value and raises the flag that TablePr_applyTo looks at, so a
// value written directly would not be merged.
void TablePr_setShade(TablePr *t, int32_t fillIsAuto, uint32_t fill) {
  t->fillIsAuto = fillIsAuto;
  t->fill = fill;
  t->flags |= TablePr_Shade;
}
void TablePr_setRowBandSize(TablePr *t, int32_t n) {
  t->rowBandSize = n;
  t->flags |= TablePr_RowBandSize;
}
void TablePr_setColBandSize(TablePr *t, int32_t n) {
  t->colBandSize = n;
  t->flags |= TablePr_ColBandSize;
}
void TablePr_setJc(TablePr *t, int32_t code) {
  t->jc = code;
  t->flags |= TablePr_Jc;
}
void TablePr_setTblLook(TablePr *t, uint32_t bits) {
  t->look = bits;
  t->flags |= TablePr_Look;
}
void TablePr_setTblLayout(TablePr *t, int32_t code) {
  t->layout = code;
  t->flags |= TablePr_Layout;
}
void TablePr_setTblInd(TablePr *t, int32_t length) {
  t->ind = length;
  t->flags |= TablePr_Ind;
}
void TablePr_setBidiVisual(TablePr *t, int32_t on) {
  t->bidiVisual = on;
  t->flags |= TablePr_BidiVisual;
}
// All six placement values share one flag, so they are set together and merged together.
void TablePr_setTblpPr(TablePr *t, int32_t xSpec, int32_t ySpec, int32_t x, int32_t y, int32_t horzAnchor,
                       int32_t vertAnchor) {
  t->tblpXSpec = xSpec;
  t->tblpYSpec = ySpec;
  t->tblpX = x;
  t->tblpY = y;
  t->horzAnchor = horzAnchor;
  t->vertAnchor = vertAnchor;
  t->flags |= TablePr_TblpPr;
}
void TablePr_setTblW(TablePr *t, int32_t value, int32_t type) {
  t->wValue = value;
  t->wType = type;
  t->flags |= TablePr_W;
}
void TablePr_setTblCellSpacing(TablePr *t, int32_t value, int32_t type) {
  t->cellSpacingValue = value;
  t->cellSpacingType = type;
  t->flags |= TablePr_CellSpacing;
}
void TablePr_setTblCellMar(TablePr *t, int32_t length, int32_t kind) {
  // A kind outside 0 to 3 is dropped silently. Kind 2, for example, writes margins[2] and raises
  // 0x40.
  if (!validKind(kind)) return;
  t->margins[kind] = length;
  t->flags |= kMarginBit[kind];
}

long TablePr_setStyle(TablePr *t, const char *id) {
  if (t == nullptr) return Table_Err_Missing;
  // The flag goes up only after the string is stored, so a failed call on a fresh record does not
  // mark a style as set.
  if (wordml_ml::replaceString(&t->style, id) != 0) return Table_Err_NoMemory;
  t->flags |= TablePr_Style;
  return 0;
}

// Getters do not consult the flags, so the result may be an initial value. Either output may be
// null if the caller does not need it.
void TablePr_getShade(const TablePr *t, int32_t *fillIsAuto, uint32_t *fill) {
  if (fillIsAuto != nullptr) *fillIsAuto = t->fillIsAuto;
  if (fill != nullptr) *fill = t->fill;
}
int32_t TablePr_getRowBandSize(const TablePr *t) { return t->rowBandSize; }
int32_t TablePr_getColBandSize(const TablePr *t) { return t->colBandSize; }
int32_t TablePr_getJc(const TablePr *t) { return t->jc; }
const char *TablePr_getStyle(const TablePr *t) { return t->style; }
uint32_t TablePr_getTblLook(const TablePr *t) { return t->look; }
int32_t TablePr_getTblLayout(const TablePr *t) { return t->layout; }
int32_t TablePr_getTblInd(const TablePr *t) { return t->ind; }
int32_t TablePr_getBidiVisual(const TablePr *t) { return t->bidiVisual; }
void TablePr_getTblW(const TablePr *t, int32_t *value, int32_t *type) {
  if (value != nullptr) *value = t->wValue;
  if (type != nullptr) *type = t->wType;
}
void TablePr_getTblCellSpacing(const TablePr *t, int32_t *value, int32_t *type) {
  if (value != nullptr) *value = t->cellSpacingValue;
  if (type != nullptr) *type = t->cellSpacingType;
}
// An invalid kind gives 0, the same as a margin of length 0.
int32_t TablePr_getTblCellMar(const TablePr *t, int32_t kind) { return validKind(kind) ? t->margins[kind] : 0; }
int32_t TablePr_TblpPr_getTblpXSpec(const TablePr *t) { return t->tblpXSpec; }
int32_t TablePr_TblpPr_getTblpYSpec(const TablePr *t) { return t->tblpYSpec; }
int32_t TablePr_TblpPr_getTblpX(const TablePr *t) { return t->tblpX; }
int32_t TablePr_TblpPr_getTblpY(const TablePr *t) { return t->tblpY; }
int32_t TablePr_TblpPr_getHorzAnchor(const TablePr *t) { return t->horzAnchor; }
int32_t TablePr_TblpPr_getVertAnchor(const TablePr *t) { return t->vertAnchor; }

long TablePr_applyTo(const TablePr *src, TablePr *dst) {
  if (src == nullptr || dst == nullptr) return Table_Err_Missing;
  if (src == dst) return 0;
  // Only properties flagged in src are written; the others in dst stay. Going through the setters
  // raises the matching flags in dst, so a chain of merges keeps track of everything set so far
  // and the later source wins.
  uint32_t f = src->flags;
  if (f & TablePr_RowBandSize) TablePr_setRowBandSize(dst, src->rowBandSize);
  if (f & TablePr_ColBandSize) TablePr_setColBandSize(dst, src->colBandSize);
  if (f & TablePr_Jc) TablePr_setJc(dst, src->jc);
  if (f & TablePr_Shade) TablePr_setShade(dst, src->fillIsAuto, src->fill);
  if (f & TablePr_Look) TablePr_setTblLook(dst, src->look);
  if (f & TablePr_Layout) TablePr_setTblLayout(dst, src->layout);
  if (f & TablePr_BidiVisual) TablePr_setBidiVisual(dst, src->bidiVisual);
  long result = 0;
  // A failed copy of the style id still completes the merge.
  if ((f & TablePr_Style) && TablePr_setStyle(dst, src->style) != 0) result = Table_Err_NoMemory;
  // One flagged margin is enough to copy all four lengths, while dst gains just the margin flags
  // that src has. The cell merge takes its margins one kind at a time instead.
  if (f & Table_MarginBits) {
    std::memcpy(dst->margins, src->margins, sizeof dst->margins);
    dst->flags |= f & Table_MarginBits;
  }
  if (f & TablePr_Ind) TablePr_setTblInd(dst, src->ind);
  if (f & TablePr_TblpPr)
    TablePr_setTblpPr(dst, src->tblpXSpec, src->tblpYSpec, src->tblpX, src->tblpY, src->horzAnchor, src->vertAnchor);
  if (f & TablePr_W) TablePr_setTblW(dst, src->wValue, src->wType);
  if (f & TablePr_CellSpacing) TablePr_setTblCellSpacing(dst, src->cellSpacingValue, src->cellSpacingType);
  // The test is on the borders' own flags and not on TablePr_Borders, which dst receives as soon
  // as one side is copied. Each side writes only its own entry, so the order does not change the
  // result.
  for (int32_t bit : kMergeOrder)
    if (src->borders.flags & static_cast<uint32_t>(bit)) {
      TblBorders_applyTo(&src->borders, bit, &dst->borders, bit);
      dst->flags |= TablePr_Borders;
    }
  return result;
}

// ---- Row properties --------------------------------------------------------------------------------------

void TableRowPr_initialise(TableRowPr *r) {
  if (r == nullptr) return;
  *r = TableRowPr{};
  // The same code that TableRowPr_getJc gives for a null row, so a fresh row and a missing one
  // read alike.
  r->jc = 4;
  r->cellSpacingType = Table_Width_Unset;
}

void TableRowPr_finalise(TableRowPr *r) {
  if (r == nullptr) return;
  // Frees the name, the only memory a row owns, and clears the flags so that no property is merged
  // from it any more.
  Pal_Mem_free(r->rowStyleName);
  r->rowStyleName = nullptr;
  r->flags = 0;
}

void TableRowPr_setCnfStyle(TableRowPr *r, uint32_t bits) {
  if (r == nullptr) return;
  r->cnfStyle = bits;
  r->flags |= TableRowPr_CnfStyle;
}
void TableRowPr_setJc(TableRowPr *r, int32_t code) {
  if (r == nullptr) return;
  r->jc = code;
  r->flags |= TableRowPr_Jc;
}
void TableRowPr_setIndent(TableRowPr *r, int32_t length) {
  if (r == nullptr) return;
  r->indent = length;
  r->flags |= TableRowPr_Indent;
}
void TableRowPr_setHeight(TableRowPr *r, int32_t twips) {
  if (r == nullptr) return;
  r->height = twips;
  r->flags |= TableRowPr_Height;
}
void TableRowPr_setHidden(TableRowPr *r, int32_t on) {
  if (r == nullptr) return;
  r->hidden = on;
  r->flags |= TableRowPr_Hidden;
}
void TableRowPr_setTblCellSpacing(TableRowPr *r, int32_t value, int32_t type) {
  if (r == nullptr) return;
  r->cellSpacingValue = value;
  r->cellSpacingType = type;
  r->flags |= TableRowPr_CellSpacing;
}
void TableRowPr_setGrid(TableRowPr *r, int32_t which, int32_t n) {
  if (r == nullptr) return;
  // 0 selects the columns before the row's cells and 1 those after; any other selector changes
  // nothing. Each has its own flag, so they merge independently.
  if (which == 0) {
    r->gridBefore = n;
    r->flags |= TableRowPr_GridBefore;
  } else if (which == 1) {
    r->gridAfter = n;
    r->flags |= TableRowPr_GridAfter;
  }
}
void TableRowPr_setRowStyleName(TableRowPr *r, char *name) {
  // Takes ownership of name in every case, and so frees it even when there is no row to hold it.
  // The caller must not use or free it afterwards.
  if (r == nullptr) {
    Pal_Mem_free(name);
    return;
  }
  // The old name is freed before the new pointer is stored, so the caller must not pass the
  // pointer the row already holds. No flag is raised, because the merge does not look for one.
  Pal_Mem_free(r->rowStyleName);
  r->rowStyleName = name;
}
uint32_t TableRowPr_getCnfStyle(const TableRowPr *r) { return r != nullptr ? r->cnfStyle : 0; }
int32_t TableRowPr_getJc(const TableRowPr *r) { return r != nullptr ? r->jc : 4; }
int32_t TableRowPr_getIndent(const TableRowPr *r) { return r != nullptr ? r->indent : 0; }
int32_t TableRowPr_getHeight(const TableRowPr *r) { return r != nullptr ? r->height : 0; }
int32_t TableRowPr_getGrid(const TableRowPr *r, int32_t which) {
  if (r == nullptr) return 0;
  return which == 0 ? r->gridBefore : which == 1 ? r->gridAfter : 0;
}
int32_t TableRowPr_getTblCellSpacing(const TableRowPr *r, int32_t *value, int32_t *type) {
  // Without a row the outputs stay untouched and just the result says Unset. With a row the result
  // repeats the type.
  if (r == nullptr) return Table_Width_Unset;
  if (value != nullptr) *value = r->cellSpacingValue;
  if (type != nullptr) *type = r->cellSpacingType;
  return r->cellSpacingType;
}
const char *TableRowPr_getRowStyleName(const TableRowPr *r) { return r != nullptr ? r->rowStyleName : nullptr; }

long TableRowPr_applyTo(const TableRowPr *src, TableRowPr *dst) {
  if (src == nullptr || dst == nullptr) return Table_Err_Missing;
  if (src == dst) return 0;
  uint32_t f = src->flags;
  if (f & TableRowPr_CnfStyle) TableRowPr_setCnfStyle(dst, src->cnfStyle);
  if (f & TableRowPr_Jc) TableRowPr_setJc(dst, src->jc);
  if (f & TableRowPr_Height) TableRowPr_setHeight(dst, src->height);
  if (f & TableRowPr_Indent) TableRowPr_setIndent(dst, src->indent);
  if (f & TableRowPr_GridBefore) TableRowPr_setGrid(dst, 0, src->gridBefore);
  if (f & TableRowPr_GridAfter) TableRowPr_setGrid(dst, 1, src->gridAfter);
  if (f & TableRowPr_Hidden) TableRowPr_setHidden(dst, src->hidden);
  if (f & TableRowPr_CellSpacing) TableRowPr_setTblCellSpacing(dst, src->cellSpacingValue, src->cellSpacingType);
  // The style name has no flag and is therefore passed on in every merge. It comes last: if memory
  // runs out, the flagged properties have already reached dst.
  return wordml_ml::replaceString(&dst->rowStyleName, src->rowStyleName) != 0 ? Table_Err_NoMemory : 0;
}

// ---- Cell properties -------------------------------------------------------------------------------------

void TableCellPr_initialise(TableCellPr *c) {
  if (c == nullptr) return;
  *c = TableCellPr{};
  // Fill and colour start as automatic, which is also what the cell shading parser assumes for
  // attributes that are absent.
  c->wType = Table_Width_Unset;
  c->fillIsAuto = 1;
  c->fill = 0xFFFFFF;
  c->colourIsAuto = 1;
  TblBorders_initialise(&c->borders);
  c->vAlign = 4;
}

void TableCellPr_finalise(TableCellPr *c) {
  if (c == nullptr) return;
  Pal_Mem_free(c->cellStyleName);
  c->cellStyleName = nullptr;
  c->flags = 0;
  // The borders have flags of their own, which must be cleared as well; otherwise a merge would
  // still copy the sides.
  TblBorders_finalise(&c->borders);
}

void TableCellPr_setCnfStyle(TableCellPr *c, uint32_t bits) {
  if (c == nullptr) return;
  c->cnfStyle = bits;
  c->flags |= TableCellPr_CnfStyle;
}
void TableCellPr_setTcW(TableCellPr *c, int32_t value, int32_t type) {
  if (c == nullptr) return;
  c->wValue = value;
  c->wType = type;
  c->flags |= TableCellPr_W;
}
void TableCellPr_setTcMar(TableCellPr *c, int32_t length, int32_t kind) {
  if (c == nullptr || !validKind(kind)) return;
  c->margins[kind] = length;
  c->flags |= kMarginBit[kind];
}
void TableCellPr_setGridSpan(TableCellPr *c, int32_t n) {
  if (c == nullptr) return;
  c->gridSpan = n;
  c->flags |= TableCellPr_GridSpan;
}
void TableCellPr_setShades(TableCellPr *c, int32_t fillIsAuto, uint32_t fill, int32_t colourIsAuto, uint32_t colour,
                           int32_t pattern) {
  // Five values under one flag: a merge replaces fill, colour and pattern as a group, so a caller
  // that changes one must pass the other four as well.
  if (c == nullptr) return;
  c->fillIsAuto = fillIsAuto;
  c->fill = fill;
  c->colourIsAuto = colourIsAuto;
  c->colour = colour;
  c->pattern = pattern;
  c->flags |= TableCellPr_Shade;
}
void TableCellPr_setHMerge(TableCellPr *c, int32_t code) {
  if (c == nullptr) return;
  c->hMerge = code;
  c->flags |= TableCellPr_HMerge;
}
void TableCellPr_setVMerge(TableCellPr *c, int32_t code) {
  if (c == nullptr) return;
  c->vMerge = code;
  c->flags |= TableCellPr_VMerge;
}
void TableCellPr_setVAlign(TableCellPr *c, int32_t code) {
  if (c == nullptr) return;
  c->vAlign = code;
  c->flags |= TableCellPr_VAlign;
}
void TableCellPr_setTextDirection(TableCellPr *c, int32_t code) {
  if (c == nullptr) return;
  c->textDirection = code;
  c->flags |= TableCellPr_TextDirection;
}
void TableCellPr_setCellStyleName(TableCellPr *c, char *name) {
  // Ownership works as for the row style name: the string now belongs to the cell, or is freed at
  // once if there is none.
  if (c == nullptr) {
    Pal_Mem_free(name);
    return;
  }
  Pal_Mem_free(c->cellStyleName);
  c->cellStyleName = name;
}
uint32_t TableCellPr_getCnfStyle(const TableCellPr *c) { return c != nullptr ? c->cnfStyle : 0; }
int32_t TableCellPr_getTcW(const TableCellPr *c, int32_t *value, int32_t *type) {
  if (c == nullptr) return Table_Width_Unset;
  if (value != nullptr) *value = c->wValue;
  if (type != nullptr) *type = c->wType;
  return c->wType;
}
int32_t TableCellPr_getTcMar(const TableCellPr *c, int32_t kind) {
  return c != nullptr && validKind(kind) ? c->margins[kind] : 0;
}
int32_t TableCellPr_getGridSpan(const TableCellPr *c) { return c != nullptr ? c->gridSpan : 0; }
int32_t TableCellPr_getShades(const TableCellPr *c, int32_t *fillIsAuto, uint32_t *fill, int32_t *colourIsAuto,
                              uint32_t *colour, int32_t *pattern) {
  // The result is 0 with or without a cell. Without one the outputs stay untouched, so the caller
  // needs values in them beforehand.
  if (c == nullptr) return 0;
  if (fillIsAuto != nullptr) *fillIsAuto = c->fillIsAuto;
  if (fill != nullptr) *fill = c->fill;
  if (colourIsAuto != nullptr) *colourIsAuto = c->colourIsAuto;
  if (colour != nullptr) *colour = c->colour;
  if (pattern != nullptr) *pattern = c->pattern;
  return 0;
}
const char *TableCellPr_getCellStyleName(const TableCellPr *c) { return c != nullptr ? c->cellStyleName : nullptr; }

long TableCellPr_applyNonBorderProp(const TableCellPr *src, TableCellPr *dst) {
  // A missing record gives Table_Err_BadIndex here and in TableCellPr_applyTo, while the table and
  // row merges give Table_Err_Missing.
  if (src == nullptr || dst == nullptr) return Table_Err_BadIndex;
  if (src == dst) return 0;
  uint32_t f = src->flags;
  if (f & TableCellPr_Shade)
    TableCellPr_setShades(dst, src->fillIsAuto, src->fill, src->colourIsAuto, src->colour, src->pattern);
  if (f & TableCellPr_CnfStyle) TableCellPr_setCnfStyle(dst, src->cnfStyle);
  if (f & TableCellPr_W) TableCellPr_setTcW(dst, src->wValue, src->wType);
  // Each margin has its own bit, so a source that sets only the left one leaves the other three of
  // dst alone.
  for (int32_t kind : {Table_Margin_Left, Table_Margin_Right, Table_Margin_Top, Table_Margin_Bottom})
    if (f & kMarginBit[kind]) TableCellPr_setTcMar(dst, src->margins[kind], kind);
  if (f & TableCellPr_GridSpan) TableCellPr_setGridSpan(dst, src->gridSpan);
  if (f & TableCellPr_HMerge) TableCellPr_setHMerge(dst, src->hMerge);
  if (f & TableCellPr_VMerge) TableCellPr_setVMerge(dst, src->vMerge);
  if (f & TableCellPr_VAlign) TableCellPr_setVAlign(dst, src->vAlign);
  if (f & TableCellPr_TextDirection) TableCellPr_setTextDirection(dst, src->textDirection);
  return 0;
}

long TableCellPr_applyTo(const TableCellPr *src, TableCellPr *dst) {
  if (src == nullptr || dst == nullptr) return Table_Err_BadIndex;
  if (src == dst) return 0;
  // Merges everything but borders and style name, which follow below. The null and identity tests
  // are repeated there because that function can also be called alone.
  long err = TableCellPr_applyNonBorderProp(src, dst);
  if (err != 0) return err;
  // The general border flag is handed on separately from the sides: the cell parser raises it for
  // any border element, even one that ends up setting no side.
  if (src->flags & TableCellPr_Borders) dst->flags |= TableCellPr_Borders;
  for (int32_t bit : kMergeOrder)
    if (src->borders.flags & static_cast<uint32_t>(bit)) TblBorders_applyTo(&src->borders, bit, &dst->borders, bit);
  // As with rows, the style name is passed on without a flag test, after all else has been merged.
  return wordml_ml::replaceString(&dst->cellStyleName, src->cellStyleName) != 0 ? Table_Err_NoMemory : 0;
}
