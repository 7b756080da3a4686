// The document section of a worksheet: its sheet rule with the page margins and the workbook palette, the
// compact table with its header and footer, and the group that receives the sheet's drawing.
#include <algorithm>
#include <cstdio>

#include "compacttable/grid.h"
#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/save.h"
#include "edr/sections.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "excel/drawings.h"
#include "excel/globals.h"
#include "excel/save.h"
#include "excel/table.h"
#include "ssheet/worksheet.h"

namespace {

constexpr int32_t kRuleWidth = 0xD0000;
constexpr int32_t kLastChild = 2;

// Owns one object handle of a document and releases it when the scope ends, on success and failure
// alike. A copy would release the same handle twice, so declare it in place and let calls fill it
// through the address of object.
struct Handle {
  Edr *doc;
  Edr_Object *object = nullptr;
  ~Handle() {
    if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  }
};

}  // namespace

// Turns inches into 16.16 fixed point and then applies the minimum margin as a floor: 0.75 becomes
// 49152, which stands if it is above Excel_MinMargin. The range is tested on the double because
// converting an out-of-range double to int32_t is undefined.
int32_t Excel_pageMargin(double inches) {
  double v = inches * 65536.0;
  int32_t fixed = v >= 2147483647.0 ? INT32_MAX : v <= 0 ? 0 : static_cast<int32_t>(v);
  return fixed < Excel_MinMargin + 1 ? Excel_MinMargin : fixed;
}

// Names the rule after the running counter, makes that name its selector and puts it into the
// style sheet. The counter moves on even when a later step fails. After an error *rule is null, so
// the caller must not destroy the rule again.
long Excel_styleCallback(Excel_ImportContext *context, Edr_StyleRule **rule, uint32_t *atom) {
  char name[24];
  std::snprintf(name, sizeof name, "rule%u", static_cast<unsigned>(context->ruleCounter++));
  long err = Edr_Dict_addCharString(context->document, name, atom);
  if (err == 0) err = Edr_StyleRule_setStyleNameSelector(*rule, *atom);
  if (err == 0) err = Edr_StyleSheet_addRule(context->styleSheet, rule);
  if (err != 0 && *rule != nullptr) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
  }
  return err;
}

// Builds the section in order: style rule, worksheet section, drawing group, shapes. Each step
// runs only if those before it succeeded, but the function runs to its end either way, because the
// table is disposed of there.
long Excel_createEdr(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table, int32_t sheetNumber,
                     int hidden) {
  int32_t top = Excel_pageMargin(sheet->topMargin);
  int32_t left = Excel_pageMargin(sheet->leftMargin);
  int32_t bottom = Excel_pageMargin(sheet->bottomMargin);
  int32_t right = Excel_pageMargin(sheet->rightMargin);
  int32_t width = table->info != nullptr ? std::min(table->info->totalWidth, Excel_MaxSheetWidth) : Excel_MaxSheetWidth;

  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err == 0)
    err = SSheet_Edr_addWorksheetRule(rule, sheetNumber, top, left, bottom, right, Excel_MaxSheetWidth, kRuleWidth, 0,
                                      hidden);
  if (err == 0) err = Excel_addPalette(context, rule);
  uint32_t atom = 0;
  if (err == 0) {
    err = Excel_styleCallback(context, &rule, &atom);
  } else {
    // Only a failure before the style step comes here; Excel_styleCallback disposes of the rule
    // itself when it fails.
    Edr_StyleRule_destroy(rule);
  }
  Handle section{context->document};
  // Keeps the grid's address for the drawing step, since SSheet_addWorksheet receives the address
  // of table and may change it.
  const CompactTable *grid = table;
  if (err == 0)
    err = SSheet_addWorksheet(context->document, context->root, context->styleSheet, atom, sheet->name, sheetNumber,
                              width, sheet->header, top / 3, sheet->footer, top / 3, &section.object, &table);
  Handle drawing{context->document};
  if (err == 0) err = Edr_Primitive_group(context->document, section.object, kLastChild, 1, &drawing.object);
  if (err == 0) {
    // The section holds the grid from here on; the shapes are placed on it from the sheet's margins.
    Excel_BoundSheet *previous = context->currentWorksheet;
    // The drawing step runs with this sheet as the current one. The previous sheet is put back
    // whether or not it fails, as the error is returned only later.
    context->currentWorksheet = sheet;
    err = Excel_Escher_emitDg(context, grid, drawing.object);
    context->currentWorksheet = previous;
  }
  // A table that is still set here was not taken by the section, for instance because an earlier
  // step failed, and is destroyed.
  if (table != nullptr) CompactTable_destroy(table);
  return err;
}

namespace {

// Whether the editing layer offers the operation: sections are moved, deleted or added only when the
// workbook side can follow.
template <typename Slot>
bool offered(Slot Edr_TableEditServices::*slot) {
  const Edr_TableEditServices *t = Edr_Services_getTableEdit();
  return t != nullptr && t->*slot != nullptr;
}

// Asks for the workbook operation before touching the document, so an editing layer without it
// leaves the sections as they were. The section moves first and the worksheet follows only if that
// worked.
long moveSection(Edr *document, int32_t from, int32_t to) {
  if (!offered(&Edr_TableEditServices::moveWorksheet)) return edr_edit::kNoEditOperation;
  long err = Edr_moveSection(document, from, to);
  if (err == 0) err = Edr_Table_moveWorksheet(document, from, to);
  return err;
}

long deleteSection(Edr *document, int32_t index) {
  if (!offered(&Edr_TableEditServices::deleteWorksheet)) return edr_edit::kNoEditOperation;
  long err = Edr_deleteSection(document, index);
  if (err == 0) err = Edr_Table_deleteWorksheet(document, index);
  return err;
}

// The handle of the new section is what ties the blank worksheet to it; it is released on return.
long addSection(Edr *document, int32_t index) {
  if (!offered(&Edr_TableEditServices::addBlankWorksheet)) return edr_edit::kNoEditOperation;
  Handle section{document};
  long err = Edr_addSection(document, index, &section.object);
  if (err == 0) err = Edr_Table_addBlankWorksheet(document, section.object);
  return err;
}

long deleteTableElement(Edr *document, int32_t kind, uint32_t *changed, uint32_t *selectionCleared) {
  return Edr_Table_deleteElement(document, kind, changed, selectionCleared);
}

// Rows (or columns) as many as the selection covers, inserted at its first one.
long insertFromSelection(Edr *document, bool rows) {
  Handle table{document};
  int32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
  long err = Edr_Sel_getTableColumnRow(document, &table.object, &firstColumn, &firstRow, &lastColumn, &lastRow);
  // Both ends of the selection are inclusive, hence the plus one: with rows 3 to 5 selected, 3
  // rows are inserted at row 3.
  if (err == 0)
    err = rows ? Edr_Table_addRow(document, table.object, firstRow, lastRow - firstRow + 1)
               : Edr_Table_addColumn(document, table.object, firstColumn, lastColumn - firstColumn + 1);
  return err;
}

// The two unnamed arguments are ignored, because place and count come from the selection.
long insertTableRow(Edr *document, int32_t, uint32_t *) { return insertFromSelection(document, true); }
long insertTableColumn(Edr *document, int32_t, uint32_t *) {
  return insertFromSelection(document, false);
}

long selectionModeDefault(uint32_t *unit) {
  *unit = Excel_DefaultSelectionUnit;
  return 0;
}

}  // namespace

long addDocumentCallbacks(Edr *document) {
  // Value-initialised, so that a callback not assigned below is null.
  Edr_DocumentEditCallbacks table{};
  table.editable = 1;
  table.moveSection = moveSection;
  table.deleteSection = deleteSection;
  table.addSection = addSection;
  table.deleteTableElement = deleteTableElement;
  table.insertTableRow = insertTableRow;
  table.insertTableColumn = insertTableColumn;
  table.isObjEditable = SSheet_Edr_isObjEditable;
  table.selectionDefaultUnit = selectionModeDefault;
  return Edr_setDocumentEditCallback(document, &table);
}

// Stops at the first failure and leaves the callbacks set up to then in place.
long Excel_installCallbacks(Excel_ImportContext *context) {
  long err = addDocumentCallbacks(context->document);
  if (err == 0) err = Edr_setSaveAsCallback(context->document, Excel_saveAsCallback);
  if (err == 0) err = Edr_setSaveNotifyCallbacks(context->document, nullptr, Excel_saveCompleteCallback);
  return err;
}
