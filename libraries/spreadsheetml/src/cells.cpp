// The c, v, is and f elements of a worksheet: cells in the sorted cell array with their XF, value kind and
// cached value text, rich text as chains of pieces, formulas compiled into the sheet's formula list, and the
// alignment general-aligned cells take from their value kind.
#include "worksheet_internal.h"

#include "spreadsheetml/sharedstrings.h"
#include "spreadsheetml/sheet.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/worksheet.h"

#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/edr-locks.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/bytecode.h"
#include "ssheet/cellstyle.h"
#include "ssheet/formula.h"
#include "text/uconv.h"

#include <algorithm>
#include <cstring>

namespace ssml_ws {

namespace {

// Horizontal alignment codes of an XF's alignment word.
constexpr uint16_t kAlignMask = 7;
constexpr uint8_t kAlignGeneral = 0;
constexpr uint8_t kAlignLeft = 1;
constexpr uint8_t kAlignCentre = 2;
constexpr uint8_t kAlignRight = 3;
// alignmentFor tests an XF with this number format before it looks at the value kind, so a number
// in such a cell is aligned left like text, not right.
constexpr uint16_t kTextFormat = 49;
// The reference tokens a shared member's copy of its master's bytecode moves.
constexpr uint8_t kTokenExp = 0x01;
constexpr uint8_t kTokenRef = 0x24;
constexpr uint8_t kTokenArea = 0x25;

uint8_t top(const Ssml_Translate_Context *ctx) { return Ssml_Utils_peekElement(&ctx->elementStack); }

// Cells of rows at or past the limit are not stored: cStart returns before it pushes its element,
// and the v and f handlers, which look for that element on top of the stack, then do nothing.
bool belowLimit(const Ssml_Translate_Context *ctx) { return ctx->row < ctx->rowLimit; }

Ssml_SheetSize *sizeOf(Ssml_Translate_Context *ctx) { return static_cast<Ssml_SheetSize *>(ctx->size); }

// Makes room for the per-row entries up to the row, 30 rows ahead, and at least doubles the room, so that a
// sheet of many rows does not regrow the entries every 30 rows.
long growRowEntries(Ssml_SheetSize *size, uint32_t row) {
  // Rows count from 0, so a capacity of 30 holds rows 0 to 29 and row 30 is the first that grows
  // the entries. It then wants 60. Row 60 wants 90, but doubling gives 120 and the larger wins.
  if (row < static_cast<uint32_t>(size->rowCapacity)) return 0;
  uint64_t wanted = uint64_t{row} + Ssml_SheetSize_InitialRows;
  if (wanted > INT32_MAX) return Ssml_Err_NoMemory;
  // Doubling stops at the rows a sheet can have.
  uint64_t doubled = std::min<uint64_t>(uint64_t{static_cast<uint32_t>(size->rowCapacity)} * 2,
                                        uint64_t{Ssml_Sheet_MaxRows} + Ssml_SheetSize_InitialRows);
  if (doubled > wanted) wanted = doubled;
  auto *grown = static_cast<CompactTable_RowInfo *>(
      Pal_Mem_realloc(size->rows, static_cast<size_t>(wanted) * sizeof(CompactTable_RowInfo)));
  if (grown == nullptr) return Ssml_Err_NoMemory;
  // The new entries must start as zero, because the extents kept in them only ever grow by
  // comparison with what is already there. The old entries keep their values through the
  // reallocation.
  std::memset(grown + size->rowCapacity, 0, static_cast<size_t>(wanted - size->rowCapacity) * sizeof(CompactTable_RowInfo));
  size->rows = grown;
  size->rowCapacity = static_cast<int32_t>(wanted);
  return 0;
}

// Grows the sheet's last row and column and the row's value extent to hold the current cell.
void valueExtents(Ssml_Translate_Context *ctx, const CompactTable_CellData *cell) {
  // The sheet keeps the highest row and column as indexes, while the row's content extent is a
  // count, one past the column: a value in column 4 gives a last column of at least 4 and an
  // extent of at least 5.
  uint32_t row = static_cast<uint32_t>(cell->address.row), column = static_cast<uint32_t>(cell->address.column);
  if (ctx->sheet != nullptr) {
    if (row > ctx->sheet->lastRow) ctx->sheet->lastRow = row;
    if (column > ctx->sheet->lastColumn) ctx->sheet->lastColumn = column;
  }
  Ssml_SheetSize *size = sizeOf(ctx);
  // The row is checked against the capacity because this function does not grow the entries.
  // cStart has already done so for the cell's row.
  if (size != nullptr && row < static_cast<uint32_t>(size->rowCapacity) &&
      static_cast<int32_t>(column) + 1 > size->rows[row].contentExtent)
    size->rows[row].contentExtent = static_cast<int32_t>(column) + 1;
}

// Makes room for one more cell in the two parallel arrays, cells and kinds, which share one index
// and one capacity. With 100 cells it asks for 200, then 151, then 106. Growing can move the cell
// array, so a pointer into it, the current cell included, is stale afterwards until insertCell
// sets it again.
long growCells(Ssml_CellList *cells) {
  if (cells->count < cells->capacity) return 0;
  if (cells->capacity == UINT32_MAX) return Ssml_Err_NoMemory;
  uint64_t count = cells->count;
  // Doubling first; when that block cannot be had, smaller steps.
  const uint64_t tries[3] = {count == 0 ? 1 : count * 2, count + count / 2 + 1, count + count / 20 + 1};
  for (uint64_t wanted : tries) {
    if (wanted > UINT32_MAX) wanted = UINT32_MAX;
    auto *grown = static_cast<CompactTable_CellData *>(
        Pal_Mem_realloc(cells->cells, static_cast<size_t>(wanted) * sizeof(CompactTable_CellData)));
    if (grown == nullptr) continue;
    // The grown cell block is kept at once, since the old pointer is gone. If the kinds then
    // cannot grow, the capacity stays at its old value, so both arrays are still described
    // correctly and can be freed as usual.
    cells->cells = grown;
    auto *kinds = static_cast<uint32_t *>(Pal_Mem_realloc(cells->kinds, static_cast<size_t>(wanted) * sizeof(uint32_t)));
    if (kinds == nullptr) return Ssml_Err_NoMemory;
    cells->kinds = kinds;
    cells->capacity = static_cast<uint32_t>(wanted);
    return 0;
  }
  return Ssml_Err_NoMemory;
}

// Orders by row, then by column. Equal positions are not after one another, so a second cell at
// the same address is inserted behind the first and does not replace it.
bool after(const CompactTable_CellData &a, const CompactTable_CellData &b) {
  return a.address.row != b.address.row ? a.address.row > b.address.row : a.address.column > b.address.column;
}

// Inserts the cell after the last one whose position is not greater (from the end: files write cells in
// order) and makes it the current cell.
long insertCell(Ssml_CellList *cells, const CompactTable_CellData &cell, uint32_t kind) {
  long err = growCells(cells);
  if (err != 0) return err;
  // The search runs backwards, so a cell arriving in order costs one comparison. With columns 0
  // and 2 of a row stored, a cell for column 1 steps back once and lands between them.
  uint32_t at = cells->count;
  while (at > 0 && after(cells->cells[at - 1], cell)) at--;
  // Both arrays shift together so that a cell and its kind keep the same index. The cells move as
  // plain memory: their texts and piece chains are separate blocks, so the pointers to them stay
  // valid.
  std::memmove(cells->cells + at + 1, cells->cells + at, static_cast<size_t>(cells->count - at) * sizeof(CompactTable_CellData));
  std::memmove(cells->kinds + at + 1, cells->kinds + at, static_cast<size_t>(cells->count - at) * sizeof(uint32_t));
  cells->cells[at] = cell;
  cells->kinds[at] = kind;
  cells->count++;
  cells->current = &cells->cells[at];
  return 0;
}

// The alignment code a general-aligned cell takes from its value kind; 0 keeps the XF's own rule.
uint8_t alignmentFor(const CompactTable_XF &xf, int32_t kind) {
  // An alignment the XF sets itself wins over the value kind. Only a general-aligned XF goes on to
  // the tests below.
  if ((xf.grbit2 & kAlignMask) != kAlignGeneral) return 0;
  if (xf.ifmt == kTextFormat) return kAlignLeft;
  if (kind == ssml_kind::kBoolean || kind == ssml_kind::kError) return kAlignCentre;
  if (kind == ssml_kind::kNumberUntyped || kind == ssml_kind::kNumber) return kAlignRight;
  return 0;
}

// Replaces the rule cStart took from the XF index with one that has the alignment of the value
// kind. When the XF index is out of range or no alignment is needed, the rule is left as it was.
// The small cache is keyed by alignment and XF index together, because one XF can be used by both
// numbers and booleans.
long styleCell(Ssml_Translate_Context *ctx, CompactTable_CellData *cell, int32_t kind) {
  CompactTable_Workbook *wb = ctx->workbook;
  if (wb == nullptr || cell->xfIndex >= wb->xfCount) return 0;
  const CompactTable_XF &xf = wb->xfs[cell->xfIndex];
  uint8_t code = alignmentFor(xf, kind);
  if (code == 0) return 0;
  for (int32_t i = 0; i < ctx->styleCacheCount; i++) {
    const Ssml_StyleCacheEntry &entry = ctx->styleCache[i];
    if (entry.alignment == code && entry.xf == cell->xfIndex) {
      cell->rule = entry.rule;
      return 0;
    }
  }
  // A miss asks for the rule and then remembers it while the cache has room. Entries are not
  // replaced, so once it is full, other pairs go to getStyleRuleIndex each time, which keeps its
  // own table by XF and alignment.
  long err = getStyleRuleIndex(ctx, &xf, nullptr, code, cell);
  if (err != 0) return err;
  if (ctx->styleCacheCount < Ssml_StyleCacheSize)
    ctx->styleCache[ctx->styleCacheCount++] = Ssml_StyleCacheEntry{code, cell->xfIndex, cell->rule};
  return 0;
}

}  // namespace

// ---- Cell state ------------------------------------------------------------------------------------------

// Frees one cell's pieces after the first and the texts it owns.
void freeCellTexts(CompactTable_CellData *cell) {
  // A shared-string cell borrows its text from the workbook's entry, so only the other types free
  // it. The type must therefore still match the text when this runs: changing it first would free
  // a borrowed text or lose an owned one.
  if (cell->type != CompactTable_CellType_SharedString) Pal_Mem_free(cell->text);
  cell->text = nullptr;
  // The first piece lives inside the cell array and is not freed here. The later ones are separate
  // blocks, and the next pointer is read before its piece is released.
  for (CompactTable_CellData *piece = cell->next; piece != nullptr;) {
    CompactTable_CellData *next = piece->next;
    if (piece->type != CompactTable_CellType_SharedString) Pal_Mem_free(piece->text);
    Pal_Mem_free(piece);
    piece = next;
  }
  cell->next = nullptr;
}

// Frees the texts first, as they are reached through the cell array, and then the two arrays. The
// list is left empty, with no current cell, and can be filled again.
void freeCells(Ssml_CellList *cells) {
  for (uint32_t i = 0; cells->cells != nullptr && i < cells->count; i++) freeCellTexts(&cells->cells[i]);
  Pal_Mem_free(cells->cells);
  Pal_Mem_free(cells->kinds);
  *cells = Ssml_CellList{};
}

// Sets the starting capacity from an expected number of cells, and only for a list that has no
// arrays yet. Running out of memory here is no error: the list stays empty and growCells makes
// room as cells arrive. The reserved entries are not initialised, so only those below the count
// may be read.
void reserveCells(Ssml_CellList *cells, uint32_t count) {
  if (count == 0 || cells->cells != nullptr || cells->kinds != nullptr) return;
  auto *room = static_cast<CompactTable_CellData *>(Pal_Mem_malloc(size_t{count} * sizeof(CompactTable_CellData)));
  auto *kinds = static_cast<uint32_t *>(Pal_Mem_malloc(size_t{count} * sizeof(uint32_t)));
  if (room == nullptr || kinds == nullptr) {
    Pal_Mem_free(room);
    Pal_Mem_free(kinds);
    return;
  }
  cells->cells = room;
  cells->kinds = kinds;
  cells->capacity = count;
}

void resetFormulaWork(Ssml_Translate_Context *ctx) {
  ctx->formula = Ssml_FormulaWork{};
  // An index of 0 is a valid shared group, so -1 stands for a formula without one.
  ctx->formula.sharedIndex = -1;
}

}  // namespace ssml_ws

using namespace ssml_ws;

// ---- c ---------------------------------------------------------------------------------------------------

void Ssml_Worksheet_cStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || !belowLimit(ctx) || sizeOf(ctx) == nullptr) return;
  // The cell is built on the stack and inserted only when its attributes are read and its style is
  // known. A failure on the way leaves no half-made cell in the list.
  CompactTable_CellData cell{};
  cell.type = CompactTable_CellType_Text;
  cell.sharedString = -1;
  cell.address.row = static_cast<int32_t>(ctx->row);
  cell.address.column = static_cast<int32_t>(ctx->nextColumn);
  int32_t kind = ssml_kind::kNumberUntyped;
  // The next column moves on before the attributes are read, so a cell without a reference simply
  // takes the place after the one before it. The test keeps the counter from wrapping to 0.
  if (ctx->nextColumn < UINT32_MAX) ctx->nextColumn++;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    // Only attribute names of exactly one letter go on to the tests below; longer names are
    // skipped.
    if (name[0] == '\0' || name[1] != '\0') continue;
    if (name[0] == 'r') {
      uint32_t column = 0, row = 0;
      if (Ssml_Utils_resolveRefs(value, &column, &row, nullptr, nullptr, nullptr) != 0) {
        h.fail(Ssml_Err_BadReference);
        return;
      }
      cell.address.row = static_cast<int32_t>(row);
      cell.address.column = static_cast<int32_t>(column);
      // An explicit reference also sets where the following cells go: after one that resolves to
      // column 2, a cell without a reference gets column 3.
      ctx->nextColumn = column + 1;
    } else if (name[0] == 's') {
      // An index that is not a number, is negative or is not below the workbook's XF count is
      // ignored, and the cell keeps XF 0. The rule index starts equal to the XF index, and
      // styleCell may change it later.
      int64_t xf = 0;
      if (parseInteger(value, &xf) && xf >= 0 && ctx->workbook != nullptr && xf < ctx->workbook->xfCount)
        cell.xfIndex = static_cast<uint16_t>(xf);
      cell.rule = cell.xfIndex;
    } else if (name[0] == 't') {
      long err = Ssml_Utils_getCellType(nullptr, value, &kind, &cell, nullptr, nullptr);
      if (err != 0) {
        h.fail(err);
        return;
      }
    }
  }
  Ssml_SheetSize *size = sizeOf(ctx);
  uint32_t row = static_cast<uint32_t>(cell.address.row), column = static_cast<uint32_t>(cell.address.column);
  // The size counts any cell that is read, even an empty one. The sheet's last row and column are
  // stricter: they move only for a filled cell, below, or for a value, in valueExtents.
  if (static_cast<int32_t>(column) + 1 > size->columnCount) size->columnCount = static_cast<int32_t>(column) + 1;
  if (static_cast<int32_t>(row) + 1 > size->rowCount) size->rowCount = static_cast<int32_t>(row) + 1;
  // The row's entry must exist before the fill extent is read or written below, and valueExtents
  // relies on it later for the same cell.
  long err = growRowEntries(size, row);
  // A cell whose XF has a fill pattern is visible without a value, so it widens the row's fill
  // extent and the sheet's last row and column. An empty cell without a fill does neither.
  if (err == 0 && ctx->workbook != nullptr && cell.xfIndex < ctx->workbook->xfCount &&
      ctx->workbook->xfs[cell.xfIndex].fls != 0) {
    if (static_cast<int32_t>(column) + 1 > size->rows[row].fillExtent) size->rows[row].fillExtent = static_cast<int32_t>(column) + 1;
    if (ctx->sheet != nullptr) {
      if (row > ctx->sheet->lastRow) ctx->sheet->lastRow = row;
      if (column > ctx->sheet->lastColumn) ctx->sheet->lastColumn = column;
    }
  }
  // Styling waits until the loop is done, because it needs both the XF index and the value kind,
  // and their attributes may come in either order.
  if (err == 0) err = styleCell(ctx, &cell, kind);
  if (err == 0) err = insertCell(&ctx->cells, cell, static_cast<uint32_t>(kind));
  if (err != 0) {
    h.fail(err);
    return;
  }
  // The element is pushed only after the cell is in the list. The v and f handlers take it on top
  // of the stack as the sign that there is a cell to work on.
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kC);
}

// Closes the cell. A text, hyperlink or shared-string cell that received no text becomes empty,
// while other types keep theirs. The current cell is then cleared, so later elements cannot change
// a cell that is finished.
void Ssml_Worksheet_cEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || top(ctx) != ssml_element::kC) return;
  Ssml_Utils_popElement(&ctx->elementStack);
  CompactTable_CellData *cell = ctx->cells.current;
  if (cell != nullptr && cell->text == nullptr &&
      (cell->type == CompactTable_CellType_Text || cell->type == CompactTable_CellType_Hyperlink ||
       cell->type == CompactTable_CellType_SharedString))
    cell->type = CompactTable_CellType_Empty;
  ctx->cells.current = nullptr;
}

// ---- v ---------------------------------------------------------------------------------------------------

void Ssml_Worksheet_vStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx != nullptr && ctx->stop == 0 && top(ctx) == ssml_element::kC)
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kV);
}

// Turns the gathered characters into the cell's text, by way of a shared string index or by
// converting the UTF-8 text. The stop state is tested only around the storing, so the element is
// popped and the buffer freed even after loading has stopped.
void Ssml_Worksheet_vEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || top(ctx) != ssml_element::kV) return;
  Ssml_Utils_popElement(&ctx->elementStack);
  // The value is read where it was gathered: every cell has one, and a copy of it would be freed at once.
  const char *text = ctx->tempBuffer.text;
  long err = 0;
  CompactTable_CellData *cell = ctx->cells.current;
  if (text != nullptr && cell != nullptr && ctx->stop == 0) {
    valueExtents(ctx, cell);
    if (cell->type == CompactTable_CellType_SharedString) {
      // The index starts at -1 and the entry at null, so text that is not a number, a negative or
      // too large index and an index without an entry all end in the same bad shared string error.
      int64_t index = -1;
      CompactTable_SharedString *entry = nullptr;
      if (parseInteger(text, &index) && index >= 0 && index <= INT32_MAX)
        entry = CompactTable_SharedString_getEntry(ctx->workbook, static_cast<int32_t>(index));
      if (entry == nullptr) {
        err = Ssml_Err_BadSharedString;
      } else {
        // A plain entry leaves the cell a shared string that borrows the entry's text, so the cell
        // records the index and takes a reference. An entry with runs turns the cell into text
        // pieces with their own copies, and then neither is needed.
        err = handleRichTextC(ctx, entry, cell);
        if (err == 0 && cell->type == CompactTable_CellType_SharedString) {
          cell->sharedString = static_cast<int32_t>(index);
          CompactTable_SharedString_addRef(ctx->workbook, static_cast<int32_t>(index));
        }
      }
    } else {
      char16_t *wide = nullptr;
      err = Uconv_toUnicode(text, &wide, Uconv_Utf8, ctx->engine);
      if (err == 0) {
        // The old text is released only after the conversion has succeeded, so a failed one leaves
        // the cell as it was.
        freeCellTexts(cell);
        cell->text = wide;
      }
    }
  }
  Ssml_Utils_freeTempBuffer(&ctx->tempBuffer);
  if (err != 0) h.fail(err);
}

// ---- is --------------------------------------------------------------------------------------------------

void Ssml_Worksheet_isStart(Drml_Parser *frame, const char **) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr) return;
  // The inline string is gathered in the same rich text state that shared strings use. isEnd then
  // takes the result from the first item, so that state has to be set up before any run or text
  // inside the element arrives.
  long err = Ssml_Sst_initialiseRichText(ctx);
  if (err != 0) {
    h.fail(err);
    return;
  }
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kIs);
}

// Moves the gathered item into the current cell if that cell is of the text type. An item with
// runs becomes a chain of pieces, while a plain one hands over its text. In both cases the item is
// emptied afterwards, also when loading has stopped, so that nothing remains for the next inline
// string.
void Ssml_Worksheet_isEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || top(ctx) != ssml_element::kIs) return;
  Ssml_Utils_popElement(&ctx->elementStack);
  CompactTable_SharedString *item = ctx->items != nullptr && ctx->itemCount > 0 ? &ctx->items[0] : nullptr;
  CompactTable_CellData *cell = ctx->cells.current;
  long err = 0;
  if (item != nullptr && cell != nullptr && ctx->stop == 0) {
    valueExtents(ctx, cell);
    if (cell->type == CompactTable_CellType_Text) {
      if (item->runCount > 0) {
        err = handleRichTextC(ctx, item, cell);
      } else if (item->text != nullptr) {
        freeCellTexts(cell);
        cell->text = item->text;
        // The cell owns the text from here on. Clearing the item's pointer keeps the release below
        // from freeing it a second time.
        item->text = nullptr;
      }
    }
  }
  if (item != nullptr) {
    Pal_Mem_free(item->text);
    Pal_Mem_free(item->runs);
    *item = CompactTable_SharedString{};
  }
  if (err != 0) h.fail(err);
}

// ---- Rich text inside is ---------------------------------------------------------------------------------

void Ssml_Worksheet_rStart(Drml_Parser *frame, const char **) { Ssml_Sst_addRichText(Ssml_Translate_contextOf(frame)); }
// The handlers for runs, texts and font properties only pass the context on to the shared string
// code, so inline strings and shared strings are gathered by the same rules.
void Ssml_Worksheet_rEnd(Drml_Parser *frame) { Ssml_Sst_endRichText(Ssml_Translate_contextOf(frame)); }
void Ssml_Worksheet_tStart(Drml_Parser *frame, const char **) { Ssml_Sst_addText(Ssml_Translate_contextOf(frame)); }
void Ssml_Worksheet_tEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Sst_endText(Ssml_Translate_contextOf(frame));
}
void Ssml_Worksheet_rPrStart(Drml_Parser *frame, const char **) { Ssml_Sst_setRichTextProp(Ssml_Translate_contextOf(frame)); }
void Ssml_Worksheet_rPrEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Sst_endRichTextProp(Ssml_Translate_contextOf(frame));
}
void Ssml_Worksheet_rFontStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontName(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_szStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontSize(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_bStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontFace(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_iStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontItalic(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_strikeStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontStrike(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_outlineStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontOutline(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_shadowStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontShadow(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_uStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontUnderline(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_colorStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontColour(Ssml_Translate_contextOf(frame), a); }
void Ssml_Worksheet_vertAlignStart(Drml_Parser *frame, const char **a) { Ssml_Sst_setFontSupSub(Ssml_Translate_contextOf(frame), a); }

// ---- f ---------------------------------------------------------------------------------------------------

void Ssml_Worksheet_fStart(Drml_Parser *frame, const char **attributes) {
  Live h(frame);
  Ssml_Translate_Context *ctx = h.ctx;
  if (ctx == nullptr || top(ctx) != ssml_element::kC) return;
  resetFormulaWork(ctx);
  Ssml_FormulaWork &work = ctx->formula;
  long err = 0;
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "ref")) {
      err = Ssml_Utils_resolveRefs(value, &work.range[0], &work.range[1], &work.range[2], &work.range[3], nullptr);
      if (err != 0) err = Ssml_Err_BadReference;
      work.hasRange = err == 0;
      // A range marks a shared master unless the formula is already known as an array or data
      // table. With the type test below this works in either order: "ref" then "shared" stays a
      // master, "shared" then "ref" changes a member to a master, and "ref" then "array" ends as
      // an array.
      if (work.kind != CompactTable_Formula_Array && work.kind != CompactTable_Formula_DataTable)
        work.kind = CompactTable_Formula_SharedMaster;
    } else if (is(name, "t")) {
      if (is(value, "shared")) {
        if (work.kind != CompactTable_Formula_SharedMaster) work.kind = CompactTable_Formula_SharedMember;
      } else if (is(value, "array")) {
        work.kind = CompactTable_Formula_Array;
      } else if (is(value, "dataTable")) {
        work.kind = CompactTable_Formula_DataTable;
      }
    } else if (is(name, "si")) {
      int64_t n = 0;
      if (parseInteger(value, &n) && n >= 0 && n <= INT32_MAX) work.sharedIndex = static_cast<int32_t>(n);
    } else if (is(name, "r1") || is(name, "r2")) {
      // Input cells are kept row first, so the row goes to index 0 and the column to index 1. The
      // range above is kept the other way round, with the column first. storeFormula depends on
      // both orders.
      uint32_t *cell = is(name, "r1") ? work.r1 : work.r2;
      if (Ssml_Utils_resolveRefs(value, &cell[1], &cell[0], nullptr, nullptr, nullptr) != 0) {
        err = Ssml_Err_BadReference;
      } else {
        (is(name, "r1") ? work.hasR1 : work.hasR2) = 1;
      }
    } else {
      static constexpr struct {
        const char *name;
        int32_t flag;
      } kFlags[] = {
          {"aca", CompactTable_FormulaFlag_AlwaysCalculateArray}, {"bx", CompactTable_FormulaFlag_Bx},
          {"ca", CompactTable_FormulaFlag_CalculateOnOpen},       {"del1", CompactTable_FormulaFlag_FirstInputDeleted},
          {"del2", CompactTable_FormulaFlag_SecondInputDeleted},  {"dt2D", CompactTable_FormulaFlag_TwoDimensional},
          {"dtr", CompactTable_FormulaFlag_RowInput},
      };
      for (const auto &flag : kFlags)
        if (is(name, flag.name) && is(value, "1")) work.flags |= flag.flag;
    }
  }
  Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kF);
  if (err != 0) h.fail(err);
}

namespace {

// The list keeps one formula a cell and frees the one a new formula replaces: a shared master of the cell
// is forgotten first, so that later members find no freed master.
long addToFormulas(Ssml_Translate_Context *ctx, CompactTable_CellFormula *record) {
  // Closes the gaps in place and keeps the order of the remaining masters, which matters because
  // storeMember takes the first one with a matching index. The table only points to records; the
  // formula list owns them.
  uint16_t kept = 0;
  for (uint16_t i = 0; i < ctx->masterCount; i++) {
    CompactTable_CellFormula *m = ctx->sharedMasters[i];
    if (m->address.row != record->address.row || m->address.column != record->address.column)
      ctx->sharedMasters[kept++] = m;
  }
  ctx->masterCount = kept;
  // The list owns the record once this succeeds. On failure it still belongs to the caller, and
  // both callers free it.
  return CompactTable_addFormulaToList(&ctx->formulas, record);
}

// Copies the master's bytecode for the member and moves its cell references by the member's offset.
void copyShared(const CompactTable_CellFormula *master, CompactTable_CellFormula *member) {
  if (master->length == 0 || master->buffer.bytecode == nullptr) return;
  size_t bytes = master->length == CompactTable_FormulaLength_Text ? master->allocated : master->allocated;
  if (bytes < master->length) bytes = master->length;
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes));
  if (copy == nullptr) return;
  std::memcpy(copy, master->buffer.bytecode, bytes);
  member->buffer.bytecode = copy;
  member->length = master->length;
  member->allocated = master->allocated;
  // A master kept as text is copied as it is.
  if (master->length == CompactTable_FormulaLength_Text) return;
  // Walks the copy from reference to reference. Each step has to move the position past the token
  // it handled, either through the call that changes the reference or by the explicit step over
  // other tokens.
  uint16_t position = 0;
  while (position < member->length) {
    uint8_t code = 0;
    // A failed search does not yet mean a failed walk. If the position has reached the end, the
    // test after the loop still accepts the copy; otherwise the copy is dropped, since some of its
    // references may not have been moved.
    if (SSheet_findCellRef(copy, member->length, &position, &code) != 0) break;
    if (position >= member->length) return;
    long err = 0;
    if (code == kTokenExp || code == kTokenRef || code == kTokenArea) {
      err = CompactTable_ChangeFormulaRef(copy, member->length, &position, &master->address, member, 0, 0);
    } else {
      // Other references (3-D and relative-offset ones) are stepped over.
      const uint8_t *p = copy + position;
      err = SSheet_nextToken(&p, copy + member->length);
      if (err == 0) position = static_cast<uint16_t>(p - copy);
    }
    if (err != 0) break;
  }
  if (position >= member->length) return;
  // The walk failed: the member keeps its cached value without a formula.
  Pal_Mem_free(copy);
  member->buffer.bytecode = nullptr;
  member->length = 0;
  member->allocated = 0;
}

// Gives the current cell its own copy of the formula of the first remembered master with the same
// shared index. A member without a known master is no error: nothing is stored, and the cell keeps
// the value it is given.
long storeMember(Ssml_Translate_Context *ctx) {
  const CompactTable_CellFormula *master = nullptr;
  for (uint16_t i = 0; i < ctx->masterCount; i++)
    if (ctx->sharedMasters[i]->sharedIndex == ctx->formula.sharedIndex) {
      master = ctx->sharedMasters[i];
      break;
    }
  if (master == nullptr || ctx->cells.current == nullptr) return 0;
  auto *record = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  if (record == nullptr) return Ssml_Err_NoMemory;
  record->address = ctx->cells.current->address;
  record->kind = CompactTable_Formula_SharedMember;
  record->sharedIndex = ctx->formula.sharedIndex;
  record->flags = ctx->formula.flags;
  copyShared(master, record);
  if (record->buffer.bytecode == nullptr) {
    // Without bytecode the grid would read the record as sharing its master's: it is not stored.
    Pal_Mem_free(record);
    return 0;
  }
  long err = addToFormulas(ctx, record);
  if (err != 0) CompactTable_freeCellFormula(record);
  return err;
}

// Remembers a master for the members that follow. The table grows by a quarter, with at least 10
// places: 10, 12, 15, 18. At the 16-bit limit a further master is not remembered and its members
// get no formula, but the master's own formula is already in the list.
long addMaster(Ssml_Translate_Context *ctx, CompactTable_CellFormula *record) {
  if (ctx->masterCount >= ctx->masterCapacity) {
    uint32_t grown = ctx->masterCapacity + ctx->masterCapacity / 4;
    if (grown < 10) grown = 10;
    if (grown > UINT16_MAX) grown = UINT16_MAX;
    if (grown <= ctx->masterCount) return 0;
    auto *bigger = static_cast<CompactTable_CellFormula **>(
        Pal_Mem_realloc(ctx->sharedMasters, grown * sizeof(CompactTable_CellFormula *)));
    if (bigger == nullptr) return Ssml_Err_NoMemory;
    ctx->sharedMasters = bigger;
    ctx->masterCapacity = static_cast<uint16_t>(grown);
  }
  ctx->sharedMasters[ctx->masterCount++] = record;
  return 0;
}

}  // namespace

// Stores the formula when its text is complete. A master goes into the formula list first and is
// remembered second: addToFormulas drops remembered masters at the record's address, so the other
// order would forget the new master at once.
void Ssml_Worksheet_fEnd(Drml_Parser *frame) {
  Live h(frame);
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || top(ctx) != ssml_element::kF) return;
  long err = 0;
  if (ctx->stop == 0) {
    if (ctx->formula.kind == CompactTable_Formula_SharedMaster) {
      CompactTable_CellFormula *record = nullptr;
      err = storeFormula(ctx, &record);
      if (err == 0 && record != nullptr) err = addMaster(ctx, record);
    } else if (ctx->formula.kind == CompactTable_Formula_SharedMember) {
      err = storeMember(ctx);
    } else {
      err = storeFormula(ctx, nullptr);
    }
  }
  Ssml_Utils_freeTempBuffer(&ctx->tempBuffer);
  Ssml_Utils_popElement(&ctx->elementStack);
  // The buffer and the element are dealt with before the error is reported, so a failed formula
  // leaves neither behind.
  if (err != 0) h.fail(err);
}


// Builds a formula record for the current cell and adds it to the formula list, which then owns
// it. The pointer handed back through stored is borrowed. It stays null when there was nothing to
// store, so a return of 0 alone does not mean that a record exists. Empty text stores nothing,
// except for a data table, which is described by its range and input cells.
long storeFormula(Ssml_Translate_Context *ctx, CompactTable_CellFormula **stored) {
  if (stored != nullptr) *stored = nullptr;
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  const Ssml_FormulaWork &work = ctx->formula;
  const char *text = ctx->tempBuffer.text;
  bool dataTable = work.kind == CompactTable_Formula_DataTable;
  if ((text == nullptr || text[0] == '\0') && !dataTable) return 0;
  if (ctx->cells.current == nullptr) return 0;
  auto *record = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  if (record == nullptr) return Ssml_Err_NoMemory;
  record->address = ctx->cells.current->address;
  record->kind = work.kind;
  record->sharedIndex = work.kind == CompactTable_Formula_SharedMaster ? work.sharedIndex : -1;
  record->flags = work.flags;
  long err = 0;
  // A range is kept only for arrays and data tables. The range of a shared master is not needed
  // later, because members find their master by index and not by position.
  if ((work.kind == CompactTable_Formula_Array || dataTable) && work.hasRange) {
    record->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(sizeof(CompactTable_MergeArea)));
    if (record->range == nullptr)
      err = Ssml_Err_NoMemory;
    else
      *record->range = CompactTable_MergeArea{static_cast<int32_t>(work.range[0]), static_cast<int32_t>(work.range[1]),
                                              static_cast<int32_t>(work.range[2]), static_cast<int32_t>(work.range[3])};
  }
  if (err == 0 && dataTable) {
    // The two input cells are independent: either may be missing, and its pointer in the record
    // then stays null from the zeroed allocation.
    for (int k = 0; k < 2 && err == 0; k++) {
      if (!(k == 0 ? work.hasR1 : work.hasR2)) continue;
      const uint32_t *cell = k == 0 ? work.r1 : work.r2;
      auto *input = static_cast<CompactTable_CellAddress *>(Pal_Mem_malloc(sizeof(CompactTable_CellAddress)));
      if (input == nullptr) {
        err = Ssml_Err_NoMemory;
        break;
      }
      input->row = static_cast<int32_t>(cell[0]);
      input->column = static_cast<int32_t>(cell[1]);
      (k == 0 ? record->firstInput : record->secondInput) = input;
    }
  }
  if (err == 0 && !dataTable) {
    SSheet_FormulaSource source{ctx->engine, text, static_cast<int32_t>(std::strlen(text)), 0, 0};
    SSheet_FormulaOutput output{};
    output.maxColumn = Ssml_Formula_MaxColumn;
    output.maxRow = Ssml_Formula_MaxRow;
    err = SSheet_convertFormulaToBytecode(ctx->workbook, &source, &output);
    if (err == 0 && output.station.data != nullptr) {
      // The record takes over the compiled block without copying it, so freeing the record also
      // has to free the bytecode.
      record->buffer.bytecode = output.station.data;
      record->length = output.station.length;
      record->allocated = output.station.length;
    } else if (err == 0x670A) {
      // A formula that does not compile keeps its text; the cell shows its cached value.
      size_t n = std::strlen(text) + 1;
      err = 0;
      // The allocated size is a 16-bit field, so the text with its closing zero can take at most
      // 65535 bytes. A longer text is not kept, and the test below then drops the record without
      // an error.
      if (n <= UINT16_MAX) {
        record->buffer.text = ssml_ws::copyText(text);
        if (record->buffer.text == nullptr) err = Ssml_Err_NoMemory;
        record->length = CompactTable_FormulaLength_Text;
        record->allocated = static_cast<uint16_t>(n);
      }
    } else if (err == 0) {
      Pal_Mem_free(output.station.data);
    }
  }
  // A record that is not a data table and has neither bytecode nor kept text is of no use and is
  // dropped quietly. The kept text is tested through the bytecode pointer, so this relies on both
  // members of the buffer sharing their storage.
  if (err == 0 && !dataTable && record->buffer.bytecode == nullptr) {
    CompactTable_freeCellFormula(record);
    return 0;
  }
  if (err == 0) err = addToFormulas(ctx, record);
  if (err != 0) {
    CompactTable_freeCellFormula(record);
    return err;
  }
  // Set only now, so that the caller never receives a record that was freed on one of the failing
  // paths.
  if (stored != nullptr) *stored = record;
  return 0;
}

// Gives the cell the text of a shared entry or inline item. Without runs it becomes a single text,
// borrowed for a shared-string cell and copied for others. With runs the cell turns into a text
// cell that heads a chain of pieces, each owning its part of the text and having its own font.
long handleRichTextC(Ssml_Translate_Context *ctx, const CompactTable_SharedString *entry, CompactTable_CellData *cell) {
  if (ctx == nullptr || entry == nullptr || cell == nullptr) return Ssml_Err_BadArgument;
  if (entry->runCount == 0 || entry->runs == nullptr) {
    // The entry lends its text; the cell does not own it.
    if (cell->type != CompactTable_CellType_SharedString) freeCellTexts(cell);
    cell->text = entry->text;
    if (cell->type != CompactTable_CellType_SharedString) {
      // An inline item's text is copied: the item is released after the cell takes it.
      cell->text = entry->text != nullptr ? ustrdup(entry->text) : nullptr;
      if (entry->text != nullptr && cell->text == nullptr) return Ssml_Err_NoMemory;
    }
    return 0;
  }
  // This has to come before the type changes below. For a shared-string cell the old text is
  // borrowed, so it is only dropped and not freed.
  if (cell->type != CompactTable_CellType_SharedString) freeCellTexts(cell);
  cell->text = nullptr;
  cell->type = CompactTable_CellType_Text;
  cell->sharedString = -1;
  const char16_t *text = entry->text != nullptr ? entry->text : u"";
  size_t length = ustrlen(text);
  // Each run holds its first character: a piece runs from there to the next run's first character. Text
  // before the first run keeps the cell's font.
  CompactTable_CellData *piece = cell;
  bool first = true;
  // The round with k at -1 stands for the text before the first run. With 10 characters and runs
  // at 3 and 7, the pieces cover 0 to 3, 3 to 7 and 7 to 10.
  for (int32_t k = -1; k < int32_t{entry->runCount}; k++) {
    size_t from = k < 0 ? 0 : static_cast<size_t>(entry->runs[k].position < 0 ? 0 : entry->runs[k].position);
    size_t to = k + 1 < entry->runCount ? static_cast<size_t>(entry->runs[k + 1].position < 0 ? 0 : entry->runs[k + 1].position)
                                        : length;
    // Run positions come from the file and need not fit the text. They are cut to its length, and
    // a run that starts after the next one becomes an empty piece, so the length copied below
    // cannot be negative.
    if (from > length) from = length;
    if (to > length) to = length;
    if (to < from) to = from;
    // When the first run starts at 0 there is no text before it, and the cell itself becomes the
    // piece of run 0.
    if (k < 0 && to == 0) continue;
    if (!first) {
      auto *next = static_cast<CompactTable_CellData *>(Pal_Mem_malloc(sizeof(CompactTable_CellData)));
      if (next == nullptr) return Ssml_Err_NoMemory;
      *next = *cell;
      // The new piece is a copy of the cell, so it has the same address and XF. The copied text
      // and chain pointers belong to the cell and must be cleared before the piece is linked, or a
      // later failure would lead to them being freed twice.
      next->text = nullptr;
      next->next = nullptr;
      piece->next = next;
      piece = next;
    }
    first = false;
    piece->font = k < 0 ? 0 : entry->runs[k].font;
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((to - from + 1) * sizeof(char16_t)));
    // The pieces made so far are already linked to the cell and are freed with it, so nothing has
    // to be undone here.
    if (copy == nullptr) return Ssml_Err_NoMemory;
    std::memcpy(copy, text + from, (to - from) * sizeof(char16_t));
    copy[to - from] = 0;
    piece->text = copy;
  }
  return 0;
}

namespace {

// The index must come from the rule list itself. The result stays null when the list hands nothing
// back.
const Edr_StyleRule *ruleAt(CompactTable_Workbook *wb, int32_t index) {
  void *rule = nullptr;
  ArrayListPtr_get(wb->styleRules, index, &rule);
  return static_cast<const Edr_StyleRule *>(rule);
}

// Puts a rule in the first free slot from its digest's place onwards, wrapping at the end. The
// mask needs a slot count that is a power of two, and the loop ends only because indexRules keeps
// free slots. Indexes are stored plus 1, since 0 marks a free slot.
void placeRule(Ssml_Translate_Context *ctx, uint64_t digest, int32_t index) {
  uint32_t mask = ctx->ruleSlotCount - 1;
  uint32_t at = static_cast<uint32_t>(digest) & mask;
  while (ctx->ruleSlots[at] != 0) at = (at + 1) & mask;
  ctx->ruleSlots[at] = index + 1;
  ctx->ruleDigests[at] = digest;
}

// Brings the table up to the list's rules, growing it (and placing every rule again, in list order) to keep
// it at most half full.
long indexRules(Ssml_Translate_Context *ctx, CompactTable_Workbook *wb) {
  int32_t size = ArrayListPtr_size(wb->styleRules);
  // Growth comes when twice the rules reach the slots: 31 rules fit in 64 slots, and 32 bring it
  // to 128. A table that does not exist yet has 0 slots, so the first call makes one even for an
  // empty list, and the lookup always has a valid mask.
  if (uint64_t{static_cast<uint32_t>(size)} * 2 >= ctx->ruleSlotCount) {
    uint32_t slots = std::max<uint32_t>(64, ctx->ruleSlotCount);
    while (uint64_t{static_cast<uint32_t>(size)} * 2 >= slots) slots *= 2;
    auto *digests = static_cast<uint64_t *>(Pal_Mem_calloc(slots, sizeof(uint64_t)));
    auto *indexes = static_cast<int32_t *>(Pal_Mem_calloc(slots, sizeof(int32_t)));
    if (digests == nullptr || indexes == nullptr) {
      Pal_Mem_free(digests);
      Pal_Mem_free(indexes);
      return Ssml_Err_NoMemory;
    }
    Pal_Mem_free(ctx->ruleDigests);
    Pal_Mem_free(ctx->ruleSlots);
    ctx->ruleDigests = digests;
    ctx->ruleSlots = indexes;
    ctx->ruleSlotCount = slots;
    // The new table is empty, so the loop below places the list again from its first rule.
    ctx->rulesIndexed = 0;
  }
  // Only rules added since the last call are placed, whoever added them. This is how a rule that
  // getStyleRuleIndex appends gets into the table: at the next call, not when it is added.
  for (; ctx->rulesIndexed < size; ctx->rulesIndexed++) {
    const Edr_StyleRule *rule = ruleAt(wb, ctx->rulesIndexed);
    if (rule != nullptr) placeRule(ctx, Edr_StyleRule_digest(rule), ctx->rulesIndexed);
  }
  return 0;
}

// The first rule of the list equal to the probe, or -1: equal rules share a digest, and the table holds the
// rules of one digest in list order along the probe's path.
int32_t findEqualRule(Ssml_Translate_Context *ctx, CompactTable_Workbook *wb, const Edr_StyleRule *probe) {
  uint64_t digest = Edr_StyleRule_digest(probe);
  uint32_t mask = ctx->ruleSlotCount - 1;
  for (uint32_t at = static_cast<uint32_t>(digest) & mask; ctx->ruleSlots[at] != 0; at = (at + 1) & mask) {
    int32_t index = ctx->ruleSlots[at] - 1;
    // Comparing the stored digests first avoids most of the full comparisons. The full one is
    // still needed, because different rules can have the same digest.
    if (ctx->ruleDigests[at] == digest && Edr_StyleRule_areRulesEqual(ruleAt(wb, index), probe)) return index;
  }
  return -1;
}

}  // namespace

// Finds or adds the style rule the cell needs and stores its index in the cell. Without a property
// the rule is made from the XF with the given alignment; with one it is the cell's present rule
// plus that property. An equal rule already in the list is reused, so the list does not grow with
// the number of cells.
long getStyleRuleIndex(Ssml_Translate_Context *ctx, const CompactTable_XF *xf, const Edr_Style_Property *property,
                       uint8_t alignment, CompactTable_CellData *cell) {
  if (ctx == nullptr || xf == nullptr || cell == nullptr || ctx->workbook == nullptr) return Ssml_Err_BadArgument;
  CompactTable_Workbook *wb = ctx->workbook;
  uint32_t slot = 0;
  // The result can be remembered only when it depends on nothing but the XF index and the
  // alignment: no extra property, and an XF that is the workbook's own entry for this cell.
  bool memo = property == nullptr && cell->xfIndex < wb->xfCount && xf == &wb->xfs[cell->xfIndex] && alignment < 4;
  if (memo) {
    // Each XF has four places, one for each alignment code: XF 5 with code 3 uses slot 23. Places
    // not yet worked out hold -1.
    slot = uint32_t{cell->xfIndex} * 4 + alignment;
    if (slot >= ctx->alignedRuleCount) {
      uint32_t count = wb->xfCount * 4;
      auto *grown = static_cast<int32_t *>(Pal_Mem_realloc(ctx->alignedRules, count * sizeof(int32_t)));
      if (grown == nullptr) return Ssml_Err_NoMemory;
      for (uint32_t i = ctx->alignedRuleCount; i < count; i++) grown[i] = -1;
      ctx->alignedRules = grown;
      ctx->alignedRuleCount = count;
    }
    if (ctx->alignedRules[slot] >= 0) {
      cell->rule = static_cast<uint16_t>(ctx->alignedRules[slot]);
      return 0;
    }
  }
  Edr_StyleRule *rule = nullptr;
  long err = 0;
  if (property == nullptr) {
    // The change is made on a copy, because the XF is shared by the cells that use it. The lowest
    // three bits are replaced by the alignment, and the rest of the word is kept.
    CompactTable_XF copy = *xf;
    copy.grbit2 = static_cast<uint16_t>((copy.grbit2 & ~uint16_t{7}) | alignment);
    err = Edr_StyleRule_create(&rule);
    if (err == 0) err = SSheet_Style_createStyleRule(&copy, wb->palette, rule);
  } else {
    // The present rule may belong to other cells too, so the property is added to a copy. When the
    // list has no rule at that index, a new one is started.
    void *current = nullptr;
    ArrayListPtr_get(wb->styleRules, cell->rule, &current);
    err = current != nullptr ? Edr_StyleRule_copy(&rule, static_cast<Edr_StyleRule *>(current)) : Edr_StyleRule_create(&rule);
    if (err == 0) err = Edr_StyleRule_addProperty(rule, property);
  }
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The size is also the index a rule appended below will get.
  int32_t count = ArrayListPtr_size(wb->styleRules);
  if ((err = indexRules(ctx, wb)) != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  int32_t found = findEqualRule(ctx, wb, rule);
  if (found >= 0) {
    Edr_StyleRule_destroy(rule);
  } else {
    // The cell stores its rule index in 16 bits. When the list is full the new rule is dropped,
    // the cell keeps the rule it had, and the call still succeeds.
    if (count >= UINT16_MAX) {
      Edr_StyleRule_destroy(rule);
      return 0;
    }
    // The append is the one step here that changes the rule list, so only it runs under the
    // document's write lock, when there is a document. Until it succeeds the rule belongs to this
    // function; afterwards it belongs to the list and must not be destroyed here.
    Edr *document = ctx->ooxml != nullptr ? ctx->ooxml->document : nullptr;
    if (document != nullptr) Edr_writeLockDocument(document);
    err = ArrayListPtr_add(wb->styleRules, rule);
    if (document != nullptr) Edr_writeUnlockDocument(document);
    if (err != 0) {
      Edr_StyleRule_destroy(rule);
      return err;
    }
    found = count;
  }
  cell->rule = static_cast<uint16_t>(found);
  // The index may be remembered whether the rule was found or added, since this file only appends
  // to the list and a rule keeps its place.
  if (memo) ctx->alignedRules[slot] = found;
  return 0;
}
