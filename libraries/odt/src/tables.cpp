// ODT tables. Columns come from column declarations whose widths live in column styles, and merged cells
// are written as a spanning cell followed by covered cells; the word-processing table handlers want grid
// columns, a grid span and vertical-merge marks. One table-info level per open table keeps what turns one
// form into the other.
#include "odt/content.h"
#include "odt/odt.h"
#include "odt/properties.h"
#include "odt/styles.h"
#include "odt_util.h"

#include "wordml/parse_state.h"
#include "wordml/tablepr.h"
#include "wordml/tables.h"

namespace {

// info->tableInfo points at the innermost open level; outer tables are reached through parent.
OdtTableInfo *levelOf(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? static_cast<OdtTableInfo *>(info->tableInfo) : nullptr;
}

TableCellPr *cellTarget(Drml_Parser *frame) {
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  return t != nullptr ? t->tableCellPr : nullptr;
}

// Reads a repeat or span count and always returns a value from 1 to OdtTbl_MaxColumns. A missing
// attribute, "0", "-2" and text that is no number all give 1, and the upper limit keeps a huge
// count from driving the loops and allocations.
int32_t readCount(const char **attributes, const char *name) {
  const char *text = odt::attr(attributes, name);
  if (text == nullptr) return 1;
  long n = Pal_strtol(text, nullptr, 10);
  if (n < 1) return 1;
  return n > OdtTbl_MaxColumns ? OdtTbl_MaxColumns : static_cast<int32_t>(n);
}

// The first style of a name wins. NULL also covers a missing name and a document without column
// styles, and callers then use a default.
const OdtTblColStyle *findColumnStyle(const OdtTableInfo *level, const char *name) {
  if (level == nullptr || level->columnStyles == nullptr || name == nullptr) return nullptr;
  const OdtTableColStyles *styles = level->columnStyles;
  for (int32_t i = 0; i < styles->count; i++)
    if (odt::equals(styles->items[i].name, name)) return &styles->items[i];
  return nullptr;
}

}  // namespace

// Makes the base level with depth 0, which marks it as not yet used by a table. A second call
// keeps the existing level.
long OdtTbl_initOdtTableInfo(OdtInfo *info) {
  if (info == nullptr) return Odt_Err_Missing;
  if (info->tableInfo != nullptr) return 0;
  info->tableInfo = Pal_Mem_calloc(1, sizeof(OdtTableInfo));
  return info->tableInfo != nullptr ? 0 : Odt_Err_NoMemory;
}

void OdtTbl_finaliseOdtTableInfo(OdtInfo *info) {
  if (info == nullptr || info->tableInfo == nullptr) return;
  auto *level = static_cast<OdtTableInfo *>(info->tableInfo);
  // Levels a parse left open go first, down to the base level.
  while (level->parent != nullptr) {
    OdtTableInfo *parent = level->parent;
    // columnStyles is left alone here: nested levels share it by pointer with the base level,
    // which frees it once below.
    Pal_Mem_free(level->currentColumnStyleName);
    Pal_Mem_free(level->rowSpans);
    Pal_Mem_free(level);
    level = parent;
  }
  Pal_Mem_free(level->currentColumnStyleName);
  Pal_Mem_free(level->rowSpans);
  if (OdtTableColStyles *styles = level->columnStyles) {
    for (int32_t i = 0; i < styles->count; i++) Pal_Mem_free(styles->items[i].name);
    Pal_Mem_free(styles->items);
    Pal_Mem_free(styles);
  }
  Pal_Mem_free(level);
  info->tableInfo = nullptr;
}

// Opens the level of a table. A table nested in the first one gets depth 2 with the base level as
// its parent, so its cell index, spans and column count do not disturb those of the outer table.
long OdtTbl_table(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  OdtTableInfo *level = levelOf(frame);
  if (info == nullptr || level == nullptr) return Odt_Err_Missing;
  // The first table of the document takes the base level; every later one, nested or not, a level of its own.
  if (level->depth == 0) {
    level->depth = 1;
    return 0;
  }
  auto *made = static_cast<OdtTableInfo *>(Pal_Mem_calloc(1, sizeof(OdtTableInfo)));
  if (made == nullptr) return Odt_Err_NoMemory;
  made->parent = level;
  made->columnStyles = level->columnStyles;
  made->depth = level->depth + 1;
  info->tableInfo = made;
  return 0;
}

// Closes the innermost level. A nested one is freed and its parent becomes current again; the base
// level is kept but emptied for as long as the document is read.
void OdtTbl_destroyTempInfo(OdtInfo *info) {
  if (info == nullptr || info->tableInfo == nullptr) return;
  auto *level = static_cast<OdtTableInfo *>(info->tableInfo);
  Pal_Mem_free(level->currentColumnStyleName);
  Pal_Mem_free(level->rowSpans);
  if (level->depth > 1 && level->parent != nullptr) {
    OdtTableInfo *parent = level->parent;
    // The column styles may have grown into a new array while the nested table was read.
    parent->columnStyles = level->columnStyles;
    Pal_Mem_free(level);
    info->tableInfo = parent;
    return;
  }
  // Column count, cell index and spans return to zero, and the pointers just freed are dropped.
  // The depth is kept, so the next table sees a used base level and opens one of its own.
  OdtTableInfo reset{};
  reset.parent = level->parent;
  reset.columnStyles = level->columnStyles;
  reset.depth = level->depth;
  *level = reset;
}

// Closes the grid and makes one counter per column for the rows still to be covered. The array
// also serves as the mark that the grid is closed, so a later call for the same table returns at
// once.
long OdtTbl_columnsEnd(Drml_Parser *frame) {
  OdtTableInfo *level = levelOf(frame);
  if (level == nullptr || level->rowSpans != nullptr) return 0;
  if (level->columnCount > 0) {
    level->rowSpans = static_cast<int32_t *>(Pal_Mem_calloc(static_cast<size_t>(level->columnCount), sizeof(int32_t)));
    if (level->rowSpans == nullptr) return Odt_Err_NoMemory;
  }
  Document_tblGridEnd(frame);
  return 0;
}

// A table with no columns never gets the array, so a count of 0 has to pass as done too. Without
// that, rows and the table end would try to close the grid again.
bool OdtTbl_columnsDone(Drml_Parser *frame) {
  OdtTableInfo *level = levelOf(frame);
  return level == nullptr || level->rowSpans != nullptr || level->columnCount == 0;
}

// The index starts over with each row, while rowSpans keeps its counts, since they describe cells
// that reach down from earlier rows.
void OdtTbl_row(Drml_Parser *frame) {
  if (OdtTableInfo *level = levelOf(frame)) level->cellIndex = 0;
}

void OdtTbl_cell(Drml_Parser *frame) {
  if (OdtTableInfo *level = levelOf(frame); level != nullptr && level->cellIndex < INT32_MAX) level->cellIndex++;
}

// True while covered cells of a column span are still expected. The cell handlers use it to hold
// one word-processing cell open across several ODT cells.
bool OdtTbl_inColumnSpan(Drml_Parser *frame) {
  OdtTableInfo *level = levelOf(frame);
  return level != nullptr && level->remainingColumnSpan > 0;
}

bool OdtTbl_coveredCell(Drml_Parser *frame) { return Odt_is(frame, Ooxml_Ns_OdfTable, "covered_table_cell"); }

// Must run before OdtTbl_cell advances the index, because the count belongs to this cell's column.
void OdtTcPr_parseRowSpan(Drml_Parser *frame, const char **attributes) {
  OdtTableInfo *level = levelOf(frame);
  if (level == nullptr) return;
  int32_t rows = readCount(attributes, "table:number-rows-spanned");
  bool counted = level->rowSpans != nullptr && level->cellIndex >= 0 && level->cellIndex < level->columnCount;
  if (rows >= 2) {
    if (TableCellPr *cell = cellTarget(frame)) TableCellPr_setVMerge(cell, OdtTbl_VMergeRestart);
    // Stores the rows below that are still covered. A span of 3 stores 2; the covered cell of the
    // next row takes it to 1, the one after that to 0, and the merge is over.
    if (counted) level->rowSpans[level->cellIndex] = rows - 1;
  } else if (counted) {
    // An ordinary cell ends whatever merge was still counted for this column.
    level->rowSpans[level->cellIndex] = 0;
  }
}

void OdtTcPr_parseColumnSpan(Drml_Parser *frame, const char **attributes) {
  OdtTableInfo *level = levelOf(frame);
  if (level == nullptr) return;
  int32_t columns = readCount(attributes, "table:number-columns-spanned");
  if (columns >= 2) {
    if (TableCellPr *cell = cellTarget(frame)) TableCellPr_setGridSpan(cell, columns);
    // The cell itself is the first of the span, so a span of 3 sets a grid span of 3 and waits for
    // 2 covered cells.
    level->remainingColumnSpan = columns - 1;
  } else {
    level->remainingColumnSpan = 0;
  }
}

// ---- Column styles ---------------------------------------------------------------------------------------

void OdtTblColPr_addStyle(Drml_Parser *frame, const char **attributes) {
  OdtTableInfo *level = levelOf(frame);
  const char *name = odt::attr(attributes, "style:name");
  if (level == nullptr || name == nullptr) return;
  if (level->columnStyles == nullptr) {
    level->columnStyles = static_cast<OdtTableColStyles *>(Pal_Mem_calloc(1, sizeof(OdtTableColStyles)));
    if (level->columnStyles == nullptr) {
      Drml_Parser_checkError(frame, Odt_Err_NoMemory);
      return;
    }
  }
  OdtTableColStyles *styles = level->columnStyles;
  long err = odt::grow(&styles->items, styles->count, &styles->capacity, OdtStyles_GrowStep);
  char *copied = err == 0 ? odt::copy(name) : nullptr;
  // The copy is not tried when growing failed, so NULL stands for either failure.
  if (copied == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_NoMemory);
    return;
  }
  styles->items[styles->count] = OdtTblColStyle{copied, 0};
  // Remembers the new entry so that OdtTblColPr_Parse can fill in its width, which starts at 0.
  // The pointer leads into an array that may move when the next style is added.
  level->currentColumnStyle = &styles->items[styles->count++];
}

void OdtTblColPr_Parse(Drml_Parser *frame, const char **attributes) {
  OdtTableInfo *level = levelOf(frame);
  if (level == nullptr || level->currentColumnStyle == nullptr) return;
  int32_t width = 0;
  if (Odt_inchesToUnits(attributes, nullptr, "style:column-width", &width, OdtTbl_DefaultColumnWidth))
    level->currentColumnStyle->width = width;
  // Only the first column properties of a style count.
  level->currentColumnStyle = nullptr;
}

void OdtTblCol_parseStyle(Drml_Parser *frame, const char **attributes) {
  OdtTableInfo *level = levelOf(frame);
  const char *name = odt::attr(attributes, "table:style-name");
  if (level == nullptr || name == nullptr) return;
  Drml_Parser_checkError(frame, odt::replace(&level->currentColumnStyleName, name));
}

// Looks up the style named by the latest column declaration. A name that is missing or unknown
// gives the default width.
int32_t OdtTblCol_getWidth(Drml_Parser *frame) {
  OdtTableInfo *level = levelOf(frame);
  const OdtTblColStyle *style = level != nullptr ? findColumnStyle(level, level->currentColumnStyleName) : nullptr;
  return style != nullptr ? style->width : OdtTbl_DefaultColumnWidth;
}

const char *OdtTblCol_getStyleName(Drml_Parser *frame) {
  OdtTableInfo *level = levelOf(frame);
  return level != nullptr ? level->currentColumnStyleName : nullptr;
}

// ---- Content handlers ------------------------------------------------------------------------------------

void OdtDocument_table(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Document_tbl(frame, attributes);
  Document_tblPr(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  if (Drml_Parser_checkError(frame, OdtTbl_table(frame))) return;
  OdtTblPr_parseStyle(frame, attributes);
  Document_tblPrEnd(frame);
}

void OdtDocument_tableEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  // A table whose start failed has no table block and no level of its own.
  if (ctx == nullptr || Document_innermostBlock(ctx, Block_Table) == nullptr) return;
  // A table without rows has not had its grid closed by a row, so that is made up for here before
  // the table ends.
  if (!Drml_Parser_checkError(frame, 0) && !OdtTbl_columnsDone(frame))
    Drml_Parser_checkError(frame, OdtTbl_columnsEnd(frame));
  Document_tblEnd(frame);
  // The level goes last, and also after an error, so that the outer table finds its own level
  // again.
  OdtTbl_destroyTempInfo(Odt_infoOf(frame));
}

void OdtDocument_tblCol(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtTableInfo *level = levelOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  if (level == nullptr || ctx == nullptr || Document_innermostBlock(ctx, Block_Table) == nullptr) return;
  // Columns declared after the rows began have no place in the grid.
  if (level->rowSpans != nullptr) return;
  int32_t repeats = readCount(attributes, "table:number-columns-repeated");
  // The name is stored before the loop, so that OdtTblCol_getWidth and OdtTblCol_getStyleName
  // answer for this column during the grid calls.
  OdtTblCol_parseStyle(frame, attributes);
  // The grid handler wants attributes to take a column at all.
  static const char *kNone[] = {nullptr};
  const char **given = attributes != nullptr ? attributes : kNone;
  // A declaration repeated 3 times adds 3 grid columns. The limit applies to the table's total,
  // not just to one declaration.
  for (int32_t i = 0; i < repeats && level->columnCount < OdtTbl_MaxColumns; i++) {
    if (Drml_Parser_checkError(frame, 0)) return;
    level->columnCount++;
    Document_gridCol(frame, given);
  }
}

// The grid may already be closed by then; OdtTbl_columnsEnd does nothing in that case.
void OdtDocument_tblColsEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, OdtTbl_columnsEnd(frame));
}

void OdtDocument_tableRow(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || Document_innermostBlock(ctx, Block_Table) == nullptr) return;
  // The rows need the span counters, and the columns may come without an element whose end closes
  // the grid. The first row closes it then.
  if (!OdtTbl_columnsDone(frame) && Drml_Parser_checkError(frame, OdtTbl_columnsEnd(frame))) return;
  OdtTbl_row(frame);
  Document_tr(frame, attributes);
  Document_trPr(frame, attributes);
  if (Drml_Parser_checkError(frame, 0)) return;
  // The style is applied while the row properties are open, between their start and end, because
  // it writes to the current row target.
  OdtStyles_parseTrPrStyle(frame, attributes);
  Document_trPrEnd(frame);
}

void OdtDocument_tableRowEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  // A row outside any table opened nothing.
  if (ctx == nullptr || Document_innermostBlock(ctx, Block_Table) == nullptr) return;
  // A cell spanning more columns than the row has covered cells for is completed with the row.
  if (OdtTableInfo *level = levelOf(frame); level != nullptr && level->remainingColumnSpan > 0) {
    // Cleared whether or not there was an error, so the next row does not begin inside a span. The
    // two ends that follow are those the spanning cell held back.
    level->remainingColumnSpan = 0;
    if (!Drml_Parser_checkError(frame, 0)) {
      Document_tcPrEnd(frame);
      Document_tcEnd(frame);
    }
  }
  Document_trEnd(frame);
}

// Turns ODT cells into word-processing cells. For a column span of 2, the spanning cell opens a
// cell, sets the grid span and leaves 1 remaining, so its properties stay open. The covered cell
// then opens nothing, takes the rest to 0 and closes the properties, and its end closes the cell.
void OdtDocument_tableCell(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtTableInfo *level = levelOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  if (level == nullptr || ctx == nullptr || Document_innermostBlock(ctx, Block_Table) == nullptr) return;
  // A covered cell inside a column span belongs to the cell already open. One covered only from
  // above is not in a span and gets a cell of its own, which carries the vertical merge.
  if (!OdtTbl_inColumnSpan(frame)) {
    Document_tc(frame, attributes);
    Document_tcPr(frame, attributes);
    if (Drml_Parser_checkError(frame, 0)) return;
    OdtStyles_parseTcPrStyle(frame, attributes);
  }
  if (OdtTbl_coveredCell(frame)) {
    int32_t index = level->cellIndex;
    // A count above 0 means that a cell higher up still reaches into this column. The mark
    // continues that merge and one row is used up.
    if (level->rowSpans != nullptr && index >= 0 && index < level->columnCount && level->rowSpans[index] > 0) {
      if (TableCellPr *cell = cellTarget(frame)) TableCellPr_setVMerge(cell, OdtTbl_VMergeContinue);
      level->rowSpans[index]--;
    }
    if (level->remainingColumnSpan > 0) level->remainingColumnSpan--;
    // Covered cells advance the index as well, which keeps it in step with the grid columns that
    // rowSpans is indexed by.
    OdtTbl_cell(frame);
  } else {
    OdtTcPr_parseRowSpan(frame, attributes);
    OdtTcPr_parseColumnSpan(frame, attributes);
    OdtTbl_cell(frame);
  }
  // Tested again because the branches above changed the rest of the span: the last covered cell
  // closes the properties, and a cell that starts a span leaves them open.
  if (!OdtTbl_inColumnSpan(frame)) Document_tcPrEnd(frame);
}

void OdtDocument_tableCellEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr || Document_innermostBlock(ctx, Block_Table) == nullptr) return;
  // Sees the span as the start of this same cell left it, so the word-processing cell ends with
  // the last covered cell, or at once where there is no column span.
  if (!OdtTbl_inColumnSpan(frame)) Document_tcEnd(frame);
}
