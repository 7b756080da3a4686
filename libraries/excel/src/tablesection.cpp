// The document section of a worksheet: its sheet rule with the page margins and the workbook palette, the
// compact table with its header and footer, and the group that receives the sheet's drawing.
#include <algorithm>
#include <cstdio>

#include "compacttable/grid.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "excel/globals.h"
#include "excel/table.h"
#include "ssheet/worksheet.h"

namespace {

constexpr int32_t kRuleWidth = 0xD0000;
constexpr int32_t kLastChild = 2;

int32_t margin(double inches) {
  double v = inches * 65536.0;
  int32_t fixed = v >= 2147483647.0 ? INT32_MAX : v <= 0 ? 0 : static_cast<int32_t>(v);
  return fixed < Excel_MinMargin + 1 ? Excel_MinMargin : fixed;
}

struct Handle {
  Edr *doc;
  Edr_Object *object = nullptr;
  ~Handle() {
    if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  }
};

}  // namespace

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

long Excel_createEdr(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table, int32_t sheetNumber,
                     int hidden) {
  int32_t top = margin(sheet->topMargin);
  int32_t left = margin(sheet->leftMargin);
  int32_t bottom = margin(sheet->bottomMargin);
  int32_t right = margin(sheet->rightMargin);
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
    Edr_StyleRule_destroy(rule);
  }
  Handle section{context->document};
  if (err == 0)
    err = SSheet_addWorksheet(context->document, context->root, context->styleSheet, atom, sheet->name, sheetNumber,
                              width, sheet->header, top / 3, sheet->footer, top / 3, &section.object, &table);
  Handle drawing{context->document};
  if (err == 0) err = Edr_Primitive_group(context->document, section.object, kLastChild, 1, &drawing.object);
  // The sheet's drawing joins the group once a drawing reader delivers it.
  if (table != nullptr) CompactTable_destroy(table);
  return err;
}
