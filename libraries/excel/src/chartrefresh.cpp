// A chart link's series formula and the refresh of every series' data from the worksheet cells it names.
#include <algorithm>
#include <cstring>

#include "compacttable/numberformat.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "excel/biff.h"
#include "excel/chart.h"
#include "excel/worksheet.h"
#include "pal/mem.h"
#include "pal/ustr.h"

// Only the token at the start of the formula is read. The output is reset first, and a missing,
// short or unrecognised formula still returns 0 with nothing filled in, so a caller has to look at
// the type as well as the return code. Types 1 and 3 hold a single cell, 2 and 4 a range.
long Excel_Chart_parseFormula(const uint8_t *formula, uint32_t length, Excel_ChartFormula *reference) {
  if (reference == nullptr) return Excel_Err_BadArgument;
  *reference = Excel_ChartFormula{};
  if (formula == nullptr || length < 3) return 0;
  uint8_t code = formula[0];
  uint16_t sheet = Excel_le16(formula + 1);
  // Each column word packs three things: the column in the low 14 bits, the column's relative flag
  // in bit 14 and the row's in bit 15. For example, 0xC002 gives column 2 with both flags set.
  auto column = [](uint16_t word, uint16_t *col, uint8_t *colRelative, uint8_t *rowRelative) {
    *col = word & 0x3FFF;
    *colRelative = (word >> 14) & 1;
    *rowRelative = (word >> 15) & 1;
  };
  // Seven bytes cover the code, the sheet, one row and one column word; the range form below needs
  // eleven because it carries two rows and two column words.
  if ((code == 0x3A || code == 0x3C) && length >= 7) {
    reference->type = code == 0x3A ? 1 : 3;
    reference->sheet = sheet;
    reference->firstRow = reference->lastRow = Excel_le16(formula + 3);
    column(Excel_le16(formula + 5), &reference->firstColumn, &reference->firstColumnRelative,
           &reference->firstRowRelative);
    // A single cell is stored as a range whose two corners coincide, so code that reads the last
    // corner needs no special case.
    reference->lastColumn = reference->firstColumn;
    reference->lastColumnRelative = reference->firstColumnRelative;
    reference->lastRowRelative = reference->firstRowRelative;
  } else if ((code == 0x3B || code == 0x3D) && length >= 11) {
    reference->type = code == 0x3B ? 2 : 4;
    reference->sheet = sheet;
    reference->firstRow = Excel_le16(formula + 3);
    reference->lastRow = Excel_le16(formula + 5);
    column(Excel_le16(formula + 7), &reference->firstColumn, &reference->firstColumnRelative,
           &reference->firstRowRelative);
    column(Excel_le16(formula + 9), &reference->lastColumn, &reference->lastColumnRelative,
           &reference->lastRowRelative);
  }
  return 0;
}

// Inverse of the parser. The buffer's size is not passed in, so the caller must provide 7 bytes
// for a cell or 11 for a range; the written length is set only on success.
long Excel_Chart_writeFormula(const Excel_ChartFormula *reference, uint8_t *buffer, uint32_t *written) {
  if (reference == nullptr || buffer == nullptr || written == nullptr) return Excel_Err_MissingArgument;
  // Ordered by type, so type 3 picks codes[2], which is 0x3C, matching the parser's mapping.
  static const uint8_t codes[] = {0x3A, 0x3B, 0x3C, 0x3D};
  if (reference->type < 1 || reference->type > 4) return Excel_Err_BadArgument;
  auto put = [&](uint32_t at, uint16_t v) {
    buffer[at] = uint8_t(v);
    buffer[at + 1] = uint8_t(v >> 8);
  };
  // The mask keeps an oversized column from spilling into the two flag bits.
  auto word = [](uint16_t col, uint8_t colRelative, uint8_t rowRelative) {
    return static_cast<uint16_t>((col & 0x3FFF) | (colRelative ? 0x4000 : 0) | (rowRelative ? 0x8000 : 0));
  };
  buffer[0] = codes[reference->type - 1];
  put(1, reference->sheet);
  bool cell = reference->type == 1 || reference->type == 3;
  if (cell) {
    put(3, reference->firstRow);
    put(5, word(reference->firstColumn, reference->firstColumnRelative, reference->firstRowRelative));
    *written = 7;
  } else {
    put(3, reference->firstRow);
    put(5, reference->lastRow);
    put(7, word(reference->firstColumn, reference->firstColumnRelative, reference->firstRowRelative));
    put(9, word(reference->lastColumn, reference->lastColumnRelative, reference->lastRowRelative));
    *written = 11;
  }
  return 0;
}

// The worksheet that a 3-D reference's sheet index names, or none.
Excel_BoundSheet *getWrksheet(Excel_ImportContext *context, uint16_t index) {
  Excel_BoundSheet *current = context->currentWorksheet != nullptr ? context->currentWorksheet : context->currentSheet;
  // 0xFFFF names no entry but the sheet being read, so it is answered before any table lookup.
  if (index == 0xFFFF) return current;
  uint32_t position = index;
  // In BIFF8 the index selects an extern sheet entry, which in turn gives the sheet's position; in
  // other versions the index is itself the zero-based position in the sheet list.
  if (context->biffVersion == Excel_Biff8) {
    const CompactTable_Workbook *wb = context->workbook;
    if (wb == nullptr || index >= wb->externSheetCount || wb->externSheets == nullptr) return nullptr;
    const CompactTable_ExternSheet &entry = wb->externSheets[index];
    const CompactTable_SupBook *book = wb->supBooks;
    for (int32_t i = 0; book != nullptr && i < entry.supBook; i++) book = book->next;
    // Only the workbook's own SUPBOOK (the one without a file name) names sheets of this workbook.
    if (entry.supBook < 0 || book == nullptr || book->fileName != nullptr) return nullptr;
    // The double test recognises the marker whether the 16-bit value was stored signed or
    // unsigned. It must come before the negative check, which would otherwise reject -1.
    if (entry.firstSheet == -1 || static_cast<uint16_t>(entry.firstSheet) == 0xFFFF) return current;
    if (entry.firstSheet < 0) return nullptr;
    position = static_cast<uint32_t>(entry.firstSheet);
  }
  Excel_BoundSheet *sheet = context->sheets;
  for (uint32_t i = 0; sheet != nullptr && i < position; i++) sheet = sheet->next;
  if (sheet == nullptr || sheet->rows == nullptr) return nullptr;
  return sheet;
}

// The text of a cell as the sheet shows it, a new copy; none for a cell without an XF.
long cellTextualValue(Excel_ImportContext *context, const Excel_CellValue *cell, char16_t **out) {
  *out = nullptr;
  // Strings bypass number formatting. A non-negative index reads the shared string table,
  // otherwise the cell's own text is used.
  if (cell->kind == Excel_Cell_String) {
    const char16_t *text = cell->sharedString >= 0 && context->workbook != nullptr
                               ? CompactTable_SharedString_getString(context->workbook, cell->sharedString)
                               : cell->payload.string.text;
    // Having no text is not an error: the caller gets 0 and a null pointer, and must test both.
    if (text == nullptr) return 0;
    *out = ustrdup(text);
    return *out == nullptr ? Excel_Err_NoMemory : 0;
  }
  const CompactTable_XF *xf = Excel_getXF(context, cell->xf);
  if (xf == nullptr) return 0;
  CompactTable_DataFormatRequest request{};
  request.formatId = xf->ifmt;
  request.formatString = static_cast<const char16_t *>(xf->formatString);
  request.valueKind = cell->kind;
  // An error cell passes its text pointer itself, while the other kinds pass the address of the
  // payload, to be read according to valueKind.
  request.value = cell->kind == Excel_Cell_Error
                      ? static_cast<const void *>(cell->payload.error != nullptr ? cell->payload.error : "")
                      : static_cast<const void *>(&cell->payload);
  request.flags = context->dates1904 ? 3 : 1;
  request.context = context->ctx;
  request.generalWidth = compacttable_format::kPlainGeneralWidth;
  request.bufferSize = 2048;
  CompactTable_SharedString shown{};
  long err = CompactTable_decodeXLSDataFormat(&request, &shown);
  if (err != 0) return err;
  // The text is duplicated because the formatter's result is released just below, and the caller
  // must own what it receives.
  if (shown.text != nullptr) {
    *out = ustrdup(shown.text);
    if (*out == nullptr) err = Excel_Err_NoMemory;
  }
  CompactTable_DataFormat_freeResult(&request, &shown);
  return err;
}

namespace {

// Any kind other than integer or double counts as 0.0, so a text cell inside a numeric range still
// fills its point.
double cellNumber(const Excel_CellValue &cell) {
  if (cell.kind == Excel_Cell_Integer) return cell.payload.integer;
  if (cell.kind == Excel_Cell_Double) return cell.payload.number;
  return 0.0;
}

long storeText(Excel_ImportContext *context, const Excel_CellValue &cell, Chart_Values *values, uint32_t index) {
  char16_t *text = nullptr;
  long err = cellTextualValue(context, &cell, &text);
  if (err != 0 || text == nullptr) return err;
  // On success the values object keeps the string; it is freed here only when storing fails.
  if ((err = Chart_Values_setText(text, values, index)) != 0) Pal_Mem_free(text);
  return err;
}

}  // namespace

// Fills at most count points of the link, as text for dataType 3 and as numbers for dataType 1;
// other types change nothing. The zero check also protects the count - 1 arithmetic below from
// wrapping around.
long refreshVectorValues(Excel_ImportContext *context, Chart_Link *link, uint32_t dataType, uint32_t count) {
  if (count == 0) return 0;
  Excel_ChartFormula ref;
  long err = Excel_Chart_parseFormula(link->formula, link->formulaLength, &ref);
  if (err != 0 || (ref.type != 1 && ref.type != 2)) return err;
  Excel_BoundSheet *sheet = getWrksheet(context, ref.sheet);
  // A reference that leads to no sheet leaves the link's existing values in place and is not
  // reported as an error.
  if (sheet == nullptr) return 0;
  Chart_Values *values = link->values;
  if (ref.type == 1) {
    Excel_Row *row = Excel_getRow(sheet->rows, sheet->rowTableCount, ref.firstRow);
    bool inside = row != nullptr && row->cells != nullptr && ref.firstColumn < row->cellCount;
    // A cell beyond the row's end leaves a text point untouched, but sets a numeric point to 0.0.
    if (dataType == 3) return inside ? storeText(context, row->cells[ref.firstColumn], values, 0) : 0;
    if (dataType == 1) return Chart_Values_setNumeric(values, 0, inside ? cellNumber(row->cells[ref.firstColumn]) : 0.0);
    return 0;
  }
  // If the last corner lies before the first, the range shrinks to the first: rows 5 to 3 become
  // row 5 alone.
  uint32_t firstRow = ref.firstRow, lastRow = std::max(ref.lastRow, ref.firstRow);
  uint32_t firstColumn = ref.firstColumn, lastColumn = std::max(ref.lastColumn, ref.firstColumn);
  // Text runs down the first column of a range of several rows, else across its first row; numbers take the
  // range row by row.
  if (dataType == 3) {
    if (lastRow > firstRow) lastColumn = firstColumn;
    else lastRow = firstRow;
  }
  // Rows and columns are each limited to count, so a huge range costs no needless walking. From
  // row 4 with a count of 3, the last row is at most 6.
  lastRow = std::min(lastRow, firstRow + count - 1);
  lastColumn = std::min(lastColumn, firstColumn + count - 1);
  bool severalRows = lastRow > firstRow;
  uint32_t index = 0;
  for (uint32_t r = firstRow; r <= lastRow && err == 0; r++) {
    Excel_Row *row = Excel_getRow(sheet->rows, sheet->rowTableCount, static_cast<int32_t>(r));
    // With three columns, a missing first row moves index from 0 to 3, so the second row starts at
    // the fourth point.
    if (row == nullptr || row->cells == nullptr) {
      // A row the sheet does not hold keeps its places: the points behind it stay on their cells.
      if (dataType == 1) index = std::min(index + (lastColumn - firstColumn + 1), count - 1);
      continue;
    }
    for (uint32_t c = firstColumn; c <= lastColumn && err == 0; c++) {
      bool inside = c < static_cast<uint32_t>(row->cellCount);
      if (dataType == 3) {
        // The text position comes from the cell's place in the range, not from a running index, so
        // an absent cell leaves a gap without shifting later labels.
        if (inside) err = storeText(context, row->cells[c], values, severalRows ? r - firstRow : c - firstColumn);
      } else if (dataType == 1) {
        err = Chart_Values_setNumeric(values, index, inside ? cellNumber(row->cells[c]) : 0.0);
        // Stopping at count - 1 keeps the index inside the series even when the block has more
        // cells than points.
        if (index < count - 1) index++;
      }
    }
  }
  return err;
}

// Refreshes series in order, values before categories, and stops at the first error; series
// already handled keep their new data. Both links of each series must be set, since they are read
// unchecked.
long refreshChartValues(Excel_ImportContext *context, Chart *chart) {
  if (context == nullptr || chart == nullptr) return Excel_Err_MissingArgument;
  for (uint16_t i = 0; chart->series != nullptr && i < chart->seriesCount; i++) {
    Chart_Series *s = chart->series[i];
    long err = 0;
    // Only links with reference type 2 and a formula are re-read from cells; others keep the
    // values they have.
    if (s->valueLink->referenceType == 2 && s->valueLink->formula != nullptr)
      err = refreshVectorValues(context, s->valueLink, s->valueType, Chart_getSeriesValueCount(s));
    if (err == 0 && s->categoryLink->referenceType == 2 && s->categoryLink->formula != nullptr)
      err = refreshVectorValues(context, s->categoryLink, s->categoryType, Chart_getSeriesCategoryCount(s));
    if (err != 0) return err;
  }
  return 0;
}
