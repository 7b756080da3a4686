// The table parts of a worksheet: the size pass that grows the sheet to each table's range, the table node
// that reads the range, columns, formats and style options into the current table record, and the table's
// end, which chooses its style, registers it with the grid, bakes the style in and attaches the table.
#include "spreadsheetml/tables.h"

#include "spreadsheetml/attached.h"
#include "spreadsheetml/limits.h"
#include "spreadsheetml/pivot.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/utils.h"
#include "spreadsheetml/worksheet.h"

#include "compacttable/address.h"
#include "compacttable/cellvalues.h"
#include "compacttable/grid.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Null safe on its first argument only, so a missing name or value simply compares unequal. The
// second argument has to be a real string; the calls here pass a literal.
bool is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// A whole number attribute; fallback for none or for one that is not a number in range.
int32_t intOf(const char *text, int32_t fallback) {
  if (text == nullptr) return fallback;
  char *end = nullptr;
  // The number is read up to the first character that is no digit, so "12x" gives 12. Text with no
  // leading number leaves end at its start, and a value too long for the type comes back at the
  // limit of long long; both end in the fallback.
  long long v = std::strtoll(text, &end, 10);
  if (end == text || v < INT32_MIN || v > INT32_MAX) return fallback;
  return static_cast<int32_t>(v);
}

// Gives the grid that the current sheet holds, or null between sheets and on a sheet of another
// kind. The kind is tested before the content is read as a table, so keep that order.
CompactTable *gridOf(Ssml_Translate_Context *ctx) {
  CompactTable_Worksheet *sheet = ctx->currentSheet;
  if (sheet == nullptr || sheet->kind != CompactTable_Sheet_Grid) return nullptr;
  return sheet->content.table;
}

// Lets a handler pass on any result without a test of its own. A nonzero one sets ctx->stop
// through Ssml_Translate_setError, and the start handlers then return before they do any work.
void fail(Ssml_Translate_Context *ctx, Drml_Parser *frame, long err) {
  if (err != 0) Ssml_Translate_setError(ctx, frame, err);
}

// The name with every "_x000a_" as one line feed, as the column's heading shows it.
char16_t *headingOf(const char16_t *name) {
  static constexpr char16_t kEscape[] = u"_x000a_";
  constexpr size_t kEscapeLength = 7;
  size_t n = ustrlen(name);
  // The copy can't outgrow the name, because an escape of seven units shrinks to one: "a_x000a_b"
  // has 9 units and becomes 3. Room for n + 1 units therefore covers the text and its end mark.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    // The length test has to come before the compare, which would otherwise read past the end of a
    // name with fewer than seven units left.
    if (i + kEscapeLength <= n && std::memcmp(name + i, kEscape, kEscapeLength * sizeof(char16_t)) == 0) {
      out[o++] = u'\n';
      i += kEscapeLength;
    } else {
      out[o++] = name[i++];
    }
  }
  // The end mark goes at o, the written length, and not at n, which counts the units of the
  // unshortened name.
  out[o] = 0;
  return out;
}

// Reads the attributes of the table element into a new record; the error, the record left null on failure.
long readTable(CompactTable *grid, const char **attributes, Ssml_Table **out) {
  *out = nullptr;
  // Zeroed memory leaves every pointer of the record null, so destroyCurrentTable can take it at
  // whatever point the reading fails.
  auto *t = static_cast<Ssml_Table *>(Pal_Mem_calloc(1, sizeof(Ssml_Table)));
  if (t == nullptr) return Ssml_Err_NoMemory;
  // Format ids count from 0, so the zeroed record would name the first format. The value -1 stands
  // for no format until an attribute gives one.
  t->headerRowDxfId = t->headerRowBorderDxfId = t->tableBorderDxfId = t->totalsRowBorderDxfId = t->totalsRowDxfId = -1;
  // A table has a header row unless headerRowCount says 0, so the flag starts set and the loop
  // below only ever clears it.
  t->flags = ssml_table::kHeaderRow;
  bool ranged = false;
  long err = 0;
  // The attributes are a flat list of name, value, name, value, ended by a null. Both halves of a
  // pair are checked before use, and the first error ends the loop.
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "id")) {
      t->id = intOf(value, 0);
    } else if (is(name, "ref")) {
      err = Ssml_Utils_resolveRefs(value, &t->firstColumn, &t->firstRow, &t->lastColumn, &t->lastRow, nullptr);
      // Set only by a reference that could be read. A table without one has no cells to work on
      // and is refused after the loop.
      ranged = err == 0;
    } else if (is(name, "name")) {
      // A name given twice replaces the first; without the free the earlier text would be lost.
      Pal_Mem_free(t->name);
      t->name = Ustring_utf8ToUnicode(value);
      if (t->name == nullptr) err = Ssml_Err_NoMemory;
    } else if (is(name, "totalsRowCount")) {
      if (value[0] == '1') t->flags |= ssml_table::kTotalsRow;
    } else if (is(name, "headerRowCount")) {
      if (value[0] == '0') t->flags &= static_cast<uint8_t>(~ssml_table::kHeaderRow);
    } else if (is(name, "headerRowDxfId")) {
      t->headerRowDxfId = intOf(value, -1);
    } else if (is(name, "headerRowBorderDxfId")) {
      t->headerRowBorderDxfId = intOf(value, -1);
    } else if (is(name, "tableBorderDxfId")) {
      t->tableBorderDxfId = intOf(value, -1);
    } else if (is(name, "totalsRowBorderDxfId")) {
      t->totalsRowBorderDxfId = intOf(value, -1);
    } else if (is(name, "totalsRowDxfId")) {
      t->totalsRowDxfId = intOf(value, -1);
    }
  }
  if (err == 0 && !ranged) err = Ssml_Err_BadReference;
  int empty = 0;
  if (err == 0) err = Ssml_Table_fitRange(grid, t, &empty);
  // A table with no cell left on the grid is no error: the caller gets 0 and a null record. The
  // handlers for its columns, style and end then find no current table and do nothing.
  if (err == 0 && empty) {
    destroyCurrentTable(t);
    return 0;
  }
  if (err != 0) {
    destroyCurrentTable(t);
    return err;
  }
  *out = t;
  return 0;
}

}  // namespace

// Cuts the end of the range back to the grid, then fills in the row, column and cell counts and
// widens the used part of each covered row. The grid must be built already. A result of 0 with
// empty set means that no cell is left, and the counts are then not filled in.
long Ssml_Table_fitRange(CompactTable *grid, Ssml_Table *t, int *empty) {
  if (grid == nullptr || t == nullptr || empty == nullptr) return Ssml_Err_BadArgument;
  *empty = 0;
  CompactTable_RowColInfo *info = grid->info;
  // Refusing counts below 1 also protects the next lines, where 0 - 1 turned into an unsigned
  // number would become a huge limit and cut nothing.
  if (info == nullptr || info->rowCount <= 0 || info->columnCount <= 0) return Ssml_Err_BadReference;
  // Only the end of the range moves, never its start. With 5 rows built, a table on rows 9 to 12
  // (counted from 0) gets 4 as its last row; 9 is past 4, and that is how the test below knows the
  // table is empty.
  t->lastColumn = std::min(t->lastColumn, static_cast<uint32_t>(info->columnCount - 1));
  t->lastRow = std::min(t->lastRow, static_cast<uint32_t>(info->rowCount - 1));
  // A range wholly past the built sheet (whose empty rows were cut) has no cells: the table is left out.
  if (t->firstColumn > t->lastColumn || t->firstRow > t->lastRow) {
    *empty = 1;
    return 0;
  }
  CompactTable_CellAddress first{static_cast<int32_t>(t->firstRow), static_cast<int32_t>(t->firstColumn)};
  CompactTable_CellAddress last{static_cast<int32_t>(t->lastRow), static_cast<int32_t>(t->lastColumn)};
  int64_t cells = 0;
  long err = CompactTable_CellAddress_cellRangeInfo(&first, &last, &cells, &t->rowCount, &t->columnCount);
  // The count is made in 64 bits and refused here when it doesn't fit, so the narrowing to
  // cellCount below keeps its value.
  if (err == 0 && (cells <= 0 || cells > INT32_MAX)) err = Ssml_Err_BadReference;
  if (err != 0) return err;
  // Besides the limit check in endTable, this count is the length by which destroyCurrentTable
  // walks fontOverrides, so it must not change once that array exists.
  t->cellCount = static_cast<int32_t>(cells);
  // The table's cells are worth drawing: each row of the range is used to its last column.
  for (uint32_t r = t->firstRow; r <= t->lastRow && static_cast<int64_t>(r) < info->rowCapacity; r++)
    info->rows[r].fillExtent = std::max(info->rows[r].fillExtent, static_cast<int32_t>(t->lastColumn + 1));
  return 0;
}

namespace {

// The first style with the name decides. When it has no elements the answer is null and the search
// doesn't go on, so chooseStyle then tries the name as a built-in one.
const Ssml_TableStyle *customStyle(Ssml_Translate_Context *ctx, const char16_t *name) {
  for (uint32_t i = 0; ctx->tableStyles != nullptr && i < ctx->tableStyleCount; i++) {
    const Ssml_TableStyle *s = ctx->tableStyles[i];
    if (s != nullptr && s->name != nullptr && ustrcmp(s->name, name) == 0) return s->count > 0 ? s : nullptr;
  }
  return nullptr;
}

// The style chosen for the current table.
struct Choice {
  int custom = 0;
  // Borrowed: it points either at a style the context holds or at builtIn in this same object. A
  // copied Choice would still point into the one it was copied from, so it is passed by reference.
  const Ssml_TableStyleElement *elements = nullptr;
  uint32_t count = 0;
  Ssml_TableStyleElement builtIn[Ssml_BuiltInStylePairs]{};
};

// The custom style of the name, else the built-in one (DXF list 0 made on first use). 1 with a style.
long chooseStyle(Ssml_Translate_Context *ctx, const char16_t *name, Choice *choice, int *found) {
  *found = 0;
  // No name is not an error. The result stays 0 and found stays 0, as it does for a name nobody
  // knows.
  if (name == nullptr) return 0;
  if (const Ssml_TableStyle *s = customStyle(ctx, name); s != nullptr) {
    choice->custom = 1;
    choice->elements = s->elements;
    choice->count = s->count;
    *found = 1;
    return 0;
  }
  // The kind of the current table selects between the table names and the pivot names, both for
  // this lookup and for the elements fetched below.
  const int pivot = ctx->tableKind == ssml_table::kKindPivot;
  int32_t id = Ssml_TableStyles_lookupName(name, pivot);
  if (id < 0) return 0;
  // Inside lines start unset for a compact or outline pivot table.
  const Ssml_PivotLayout *layout = pivot && ctx->table != nullptr ? ctx->table->pivot : nullptr;
  const uint32_t inner = layout != nullptr && layout->layoutKind != ssml_pivot::kTabular ? 0 : Ssml_LineStyle_None;
  // Runs before found is set, so a list that can't be made leaves the caller with an error and no
  // half-chosen style.
  long err = Ssml_TableStyles_buildDxfList(ctx, inner);
  if (err != 0) return err;
  choice->custom = 0;
  choice->count = Ssml_TableStyles_elements(id, pivot, choice->builtIn);
  choice->elements = choice->builtIn;
  *found = 1;
  return 0;
}

// Records the table on the grid in a fixed order: range and flags first, then the style, then its
// elements, which need the style pointer that the step before them fills in. The pivot layout is
// built ahead of all this, so a failure there leaves the grid untouched.
long registerWithGrid(Ssml_Translate_Context *ctx, CompactTable *grid, const Ssml_Table *t, const Choice &choice) {
  CompactTable_CellAddress first{static_cast<int32_t>(t->firstRow), static_cast<int32_t>(t->firstColumn)};
  CompactTable_CellAddress last{static_cast<int32_t>(t->lastRow), static_cast<int32_t>(t->lastColumn)};
  CompactTable_Tbl_Pivot *gridPivot = nullptr;
  long err = t->pivot != nullptr ? Ssml_Pivot_buildGridLayout(ctx, &gridPivot) : 0;
  if (err != 0) return err;
  err = CompactTable_Tbl_addInfo(grid, t->styleName, t->flags, &first, &last, &gridPivot);
  // Runs before the result of addInfo is looked at. The layout was passed by address, so whatever
  // is still held in gridPivot afterwards is released on success and on failure alike.
  CompactTable_Tbl_Pivot_destroy(&gridPivot);
  CompactTable_TblStyle *style = nullptr;
  if (err == 0) err = CompactTable_Tbl_addStyle(grid, choice.custom, t->styleName, &style);
  const int pivot = ctx->tableKind == ssml_table::kKindPivot;
  for (uint32_t i = 0; err == 0 && i < choice.count; i++)
    err = CompactTable_Tbl_addStyleElement(style, static_cast<int32_t>(choice.elements[i].type),
                                           static_cast<int32_t>(choice.elements[i].dxf), pivot);
  return err;
}

// Both branches run the same three passes, but in another order: a custom style comes after the
// column, header and totals formats, a built-in one before them. Keep each order when adding a
// pass.
long applyStyle(Ssml_Translate_Context *ctx, Ssml_Table *t, const Choice &choice) {
  long err = 0;
  if (choice.custom) {
    err = applyTableColumnDxfs(ctx);
    if (err == 0) err = applyTableHeaderTotalsRowDxfs(ctx, t);
    if (err == 0) err = processTableStyles(ctx, choice.elements, choice.count, CompactTable_TblStyle_Custom);
  } else {
    // Set before the first pass, so it holds while all three of them run.
    t->builtInStyle = 1;
    err = processTableStyles(ctx, choice.elements, choice.count, CompactTable_TblStyle_BuiltIn);
    if (err == 0) err = applyTableColumnDxfs(ctx);
    if (err == 0) err = applyTableHeaderTotalsRowDxfs(ctx, t);
  }
  // The fonts come after the format passes of either branch. A pivot table with page overrides
  // gets a second run with the other argument.
  if (err == 0) err = applyFonts(ctx, 0);
  if (err == 0 && t->pivot != nullptr && t->pivot->pageOverrides != nullptr) err = applyFonts(ctx, 1);
  return err;
}

// Styles the current table. Returning 0 without a style is a normal outcome: the caller still
// attaches the table as an object.
long endTable(Ssml_Translate_Context *ctx, Ssml_Table *t) {
  CompactTable *grid = gridOf(ctx);
  if (grid == nullptr) return 0;
  // A table that names no style skips the search and the default as well. Only a pivot table still
  // has its inner lines to clear.
  if (t->styleName == nullptr) return t->pivot != nullptr ? Ssml_Pivot_clearInnerLines(ctx) : 0;
  Choice choice;
  int found = 0;
  long err = chooseStyle(ctx, t->styleName, &choice, &found);
  if (err == 0 && !found) {
    // The workbook's default style, tried once.
    const char16_t *fallback =
        ctx->tableKind == ssml_table::kKindPivot ? ctx->defaultPivotStyle : ctx->defaultTableStyle;
    if (fallback == nullptr) return 0;
    // The record frees its style name when it ends, while the default belongs to the context, so a
    // copy is needed. It is made before the old name is freed, which leaves the record whole when
    // memory runs out.
    char16_t *copy = ustrdup(fallback);
    if (copy == nullptr) return Ssml_Err_NoMemory;
    Pal_Mem_free(t->styleName);
    t->styleName = copy;
    err = chooseStyle(ctx, t->styleName, &choice, &found);
  }
  // A name that neither search knows leaves the table unstyled and also unregistered with the
  // grid, without an error.
  if (err != 0 || !found) return err;
  err = registerWithGrid(ctx, grid, t, choice);
  // Writing formats into cells costs work for every cell, so a table above the limit is registered
  // but not baked. One with exactly as many cells as the limit still is.
  if (err == 0 && static_cast<uint64_t>(t->cellCount) <= Pal_Limit_value(ctx->engine, Ssml_TableStyledCellLimit))
    err = applyStyle(ctx, t, choice);
  if (err == 0 && t->pivot != nullptr) err = Ssml_Pivot_clearInnerLines(ctx);
  return err;
}

}  // namespace

// ---- Handlers ------------------------------------------------------------------------------------------------

void Ssml_TableSize_tableStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (!is(attributes[i], "ref")) continue;
    uint32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    // A reference that can't be read is passed over without an error in this pass. The table pass
    // reads the same attribute again and reports it from readTable.
    if (Ssml_Utils_resolveRefs(attributes[i + 1], &firstColumn, &firstRow, &lastColumn, &lastRow, nullptr) != 0) return;
    // The last column and row are positions counted from 0, and the sheet wants counts: A1:C5 ends
    // at column 2 and row 4 and asks for 3 columns and 5 rows.
    fail(ctx, frame, Ssml_Worksheet_updateSheetSize(ctx, lastColumn + 1, lastRow + 1));
    return;
  }
}

void Ssml_Table_tableStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // A table still open is kept and the new start ignored, since overwriting ctx->table would lose
  // the record.
  if (ctx == nullptr || ctx->stop != 0 || ctx->table != nullptr) return;
  CompactTable *grid = gridOf(ctx);
  if (grid == nullptr) return;
  Ssml_Table *t = nullptr;
  long err = readTable(grid, attributes, &t);
  if (err != 0) {
    fail(ctx, frame, err);
    return;
  }
  // The record may be null here, for a range off the built sheet. From now on it belongs to the
  // context, which frees it in Ssml_Table_endTable or, if the end never comes, in
  // Ssml_Table_destroy.
  ctx->table = t;
  ctx->tableKind = ssml_table::kKindTable;
}

void Ssml_Table_tableEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  // The stop flag is not tested, unlike in the start handlers: a record that was begun still has
  // to be ended and freed after an error.
  if (ctx != nullptr && ctx->table != nullptr) Ssml_Table_endTable(ctx);
}

void Ssml_Table_tableColumnsStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0 || ctx->table == nullptr) return;
  Ssml_Table *t = ctx->table;
  // Only the first list that gets its slots counts. A second one would replace arrays that already
  // hold columns.
  if (t->columns != nullptr) return;
  int32_t count = 0;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "count")) count = intOf(attributes[i + 1], 0);
  // Columns past the range name no cells: the range bounds the slots a count can ask for.
  count = std::min(count, t->columnCount);
  // Covers a missing count, an unreadable one and a negative one. With a range of 4 columns, a
  // count of 1000 gives 4 slots and a count of -1 gives none.
  if (count < 1) return;
  t->columns = static_cast<Ssml_TableColumn **>(Pal_Mem_calloc(static_cast<size_t>(count), sizeof(Ssml_TableColumn *)));
  t->columnKeys = static_cast<CompactTable_TableColumnKey *>(
      Pal_Mem_calloc(static_cast<size_t>(count), sizeof(CompactTable_TableColumnKey)));
  if (t->columns == nullptr || t->columnKeys == nullptr) {
    fail(ctx, frame, Ssml_Err_NoMemory);
    return;
  }
  // Set last, when both arrays exist. After a failed allocation it is still 0, so no column is
  // stored, and destroyCurrentTable frees whichever array was made.
  t->columnSlots = count;
}

void Ssml_Table_tableColumnStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0 || ctx->table == nullptr) return;
  Ssml_Table *t = ctx->table;
  // Columns beyond the slots are dropped without an error. The test also covers a column with no
  // list before it, as both counts are then 0.
  if (t->columnsRead >= t->columnSlots) return;
  auto *column = static_cast<Ssml_TableColumn *>(Pal_Mem_calloc(1, sizeof(Ssml_TableColumn)));
  if (column == nullptr) {
    fail(ctx, frame, Ssml_Err_NoMemory);
    return;
  }
  column->dataDxfId = column->totalsRowDxfId = column->headerRowDxfId = -1;
  // The column joins the record before its attributes are read, so an error on the way leaves
  // nothing for this handler to free.
  t->columns[t->columnsRead] = column;
  CompactTable_TableColumnKey &key = t->columnKeys[t->columnsRead];
  // Columns and keys run in parallel, and this one count serves both. It also tells
  // attachTableObject how many keys to copy, so it must not pass columnSlots.
  t->columnsRead++;
  long err = 0;
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "id")) {
      key.id = static_cast<uint32_t>(intOf(value, 0));
    } else if (is(name, "name")) {
      Pal_Mem_free(column->name);
      column->name = Ustring_utf8ToUnicode(value);
      if (column->name == nullptr) {
        err = Ssml_Err_NoMemory;
        break;
      }
      CompactTable_SharedString entry{};
      // The shared string gets the heading with real line feeds, while column->name keeps the
      // escapes as they were read.
      entry.text = headingOf(column->name);
      if (entry.text == nullptr) {
        err = Ssml_Err_NoMemory;
        break;
      }
      int32_t index = 0;
      err = CompactTable_SharedStrings_addString(ctx->workbook, &entry, &index);
      // The key refers to the heading by its index among the workbook's shared strings, and is set
      // only when the string was added.
      if (err == 0) key.nameString = static_cast<uint32_t>(index);
    } else if (is(name, "dataDxfId")) {
      column->dataDxfId = intOf(value, -1);
    } else if (is(name, "headerRowDxfId")) {
      column->headerRowDxfId = intOf(value, -1);
    } else if (is(name, "totalsRowDxfId")) {
      column->totalsRowDxfId = intOf(value, -1);
    }
  }
  fail(ctx, frame, err);
}

// Adds bits to the flags that readTable left and clears none, so the header and totals bits
// survive. An option that is absent leaves its bit as it was.
void Ssml_Table_tableStyleInfoStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0 || ctx->table == nullptr) return;
  Ssml_Table *t = ctx->table;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "name")) {
      Pal_Mem_free(t->styleName);
      t->styleName = Ustring_utf8ToUnicode(value);
      if (t->styleName == nullptr) {
        fail(ctx, frame, Ssml_Err_NoMemory);
        return;
      }
    } else if (is(name, "showColumnStripes") && is(value, "1")) {
      t->flags |= ssml_table::kColumnStripes;
    } else if (is(name, "showFirstColumn") && is(value, "1")) {
      t->flags |= ssml_table::kFirstColumn;
    } else if (is(name, "showLastColumn") && is(value, "1")) {
      t->flags |= ssml_table::kLastColumn;
    } else if (is(name, "showRowStripes") && is(value, "1")) {
      t->flags |= ssml_table::kRowStripes;
    }
  }
}

// ---- Nodes ---------------------------------------------------------------------------------------------------

long Ssml_Parser_Tables_tablesize_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                         Ssml_Translate_Context *ctx) {
  // The cursor has to point at free rows in the shared block that Ssml_Parser_TablesBlock_create
  // allocates.
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  // Three of the rows have no handlers: the size pass names these elements but takes nothing from
  // them, since the reference on the table element is enough.
  static constexpr Ssml_NodeRow kRows[] = {
      {"table", Ssml_TableSize_tableStart, nullptr},
      {"tableColumn", nullptr, nullptr},
      {"tableColumns", nullptr, nullptr},
      {"tableStyleInfo", nullptr, nullptr},
  };
  // The declared count must have room for one row more than the list.
  // Ssml_Parser_TablesBlock_create allocates by that count, so a row added here may need a larger
  // count.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 <= Ssml_TableSize_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, nullptr);
}

long Ssml_Parser_Tables_table_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                     Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  static constexpr Ssml_NodeRow kRows[] = {
      {"table", Ssml_Table_tableStart, Ssml_Table_tableEnd},
      {"tableColumn", Ssml_Table_tableColumnStart, nullptr},
      {"tableColumns", Ssml_Table_tableColumnsStart, nullptr},
      {"tableStyleInfo", Ssml_Table_tableStyleInfoStart, nullptr},
  };
  // The same rule as for the size node, checked at compile time: four rows listed need a declared
  // count of at least five.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 <= Ssml_Table_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, nullptr);
}

// ---- The end of a table --------------------------------------------------------------------------------------

void Ssml_Table_endTable(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->table == nullptr) return;
  Ssml_Table *t = ctx->table;
  // An error in the styling is only noted here. The table is still attached and the record freed
  // before it is reported.
  long err = endTable(ctx, t);
  // Taken from the record in the order row, column, row, column, which attachTableObject relies
  // on.
  const uint32_t range[4] = {t->firstRow, t->firstColumn, t->lastRow, t->lastColumn};
  const bool pivot = ctx->tableKind == ssml_table::kKindPivot;
  long attached = attachTableObject(pivot ? &ctx->pivots : &ctx->tables, t->name, range,
                                    static_cast<uint32_t>(t->columnsRead), t->columnKeys,
                                    pivot ? ssml_attached::kPivotTable : ssml_attached::kTable);
  // The styling error goes first; one from attaching is reported only when the styling went well.
  if (err == 0) err = attached;
  destroyCurrentTable(t);
  // Cleared right after the free, as Ssml_Table_destroy would otherwise free the record again when
  // the context ends.
  ctx->table = nullptr;
  // Without a frame the parser isn't told. The error waits in the context until
  // Ssml_Translate_parsePart picks it up after the parse.
  if (err != 0) Ssml_Translate_setError(ctx, nullptr, err);
}

// Frees a table whose end was never reached. A second call finds null and does nothing.
void Ssml_Table_destroy(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return;
  destroyCurrentTable(ctx->table);
  ctx->table = nullptr;
}

// Takes a record in any state of completion, from freshly zeroed to full. It doesn't touch the
// context, so a caller whose record is the current table must clear ctx->table itself.
void destroyCurrentTable(Ssml_Table *table) {
  if (table == nullptr) return;
  Pal_Mem_free(table->name);
  Pal_Mem_free(table->styleName);
  Pal_Mem_free(table->columnKeys);
  for (int32_t i = 0; table->fontOverrides != nullptr && i < table->cellCount; i++) Pal_Mem_free(table->fontOverrides[i]);
  Pal_Mem_free(table->fontOverrides);
  // Goes over all slots and not just the columns read. Unused slots are null from the zeroed
  // allocation, hence the test before the name is reached.
  for (int32_t i = 0; table->columns != nullptr && i < table->columnSlots; i++) {
    if (table->columns[i] != nullptr) Pal_Mem_free(table->columns[i]->name);
    Pal_Mem_free(table->columns[i]);
  }
  Pal_Mem_free(table->columns);
  Ssml_PivotLayout_destroy(table->pivot);
  Pal_Mem_free(table);
}

// Builds the object data from copies of the name and the keys, so the caller may free its record
// straight afterwards. Each early return frees what was made before it.
long attachTableObject(Ssml_PendingList *list, const char16_t *name, const uint32_t range[4], uint32_t columnCount,
                       const CompactTable_TableColumnKey *columnKeys, int32_t kind) {
  if (list == nullptr || range == nullptr) return Ssml_Err_BadArgument;
  auto *data = static_cast<CompactTable_TableObjectData *>(Pal_Mem_calloc(1, sizeof(CompactTable_TableObjectData)));
  if (data == nullptr) return Ssml_Err_NoMemory;
  if (name != nullptr && (data->name = ustrdup(name)) == nullptr) {
    Pal_Mem_free(data);
    return Ssml_Err_NoMemory;
  }
  // Without columns or keys the object keeps a null array and a count of 0, so the two never
  // disagree.
  if (columnCount > 0 && columnKeys != nullptr) {
    data->columnKeys = static_cast<CompactTable_TableColumnKey *>(
        Pal_Mem_malloc(size_t{columnCount} * sizeof(CompactTable_TableColumnKey)));
    if (data->columnKeys == nullptr) {
      Pal_Mem_free(data->name);
      Pal_Mem_free(data);
      return Ssml_Err_NoMemory;
    }
    std::memcpy(data->columnKeys, columnKeys, size_t{columnCount} * sizeof(CompactTable_TableColumnKey));
    data->columnCount = columnCount;
  }
  const Ssml_CellRef first{range[0], range[1]}, last{range[2], range[3]};
  return Ssml_AttachedObj_append(list, kind, data, first, last);
}
