// Chart sheets: the chart-sheet part read with the worksheet reader's relationship, header, footer and
// custom-view steps, the chart entry it adds to the workbook (its drawing placed from a 0.1-inch origin with no
// grid), and the fixed-size page group the sheet gets in the document.
#include "spreadsheetml/drawing.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/utils.h"
#include "spreadsheetml/workbook.h"
#include "spreadsheetml/worksheet.h"

#include "compacttable/workbook.h"
#include "drawingml/drml_theme.h"
#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"

namespace {

// Turns a sheet that holds only a chart into a workbook entry and a styled page group. During the
// parse, each element callback takes the translate context from its frame and passes it to a
// worksheet function, with the element stack in that context marking where the parse stands.
// Ssml_Chartsheet_createSheet stores the entry and the drawing margins through the same context.
// Ssml_Chartsheet_section builds the group with Ssml_Chartsheet_addRule and only then places
// drawings into it.
Ssml_Translate_Context *contextOf(Drml_Parser *frame) { return Ssml_Translate_contextOf(frame); }

void chartsheetStart(Drml_Parser *frame, const char **) {
  if (Ssml_Translate_Context *ctx = contextOf(frame); ctx != nullptr)
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kChartsheet);
}

void headerFooterStart(Drml_Parser *frame, const char **) {
  Ssml_Translate_Context *ctx = contextOf(frame);
  // Relies on chartsheetStart having pushed kChartsheet: with any other element on top, or with
  // stop set, nothing is pushed.
  if (ctx != nullptr && ctx->stop == 0 && Ssml_Utils_peekElement(&ctx->elementStack) == ssml_element::kChartsheet)
    Ssml_Utils_pushElement(&ctx->elementStack, ssml_element::kHeaderFooter);
}
void headerFooterEnd(Drml_Parser *frame) { Ssml_Worksheet_endHeaderFooter(contextOf(frame)); }
void oddHeaderStart(Drml_Parser *frame, const char **) { Ssml_Worksheet_setHeader(contextOf(frame)); }
void oddHeaderEnd(Drml_Parser *frame) { Ssml_Worksheet_endHeader(contextOf(frame)); }
void oddFooterStart(Drml_Parser *frame, const char **) { Ssml_Worksheet_setFooter(contextOf(frame)); }
void oddFooterEnd(Drml_Parser *frame) { Ssml_Worksheet_endFooter(contextOf(frame)); }
// The drawing and legacyDrawing handlers pass their attributes on because the relationship id is
// an attribute of the element.
void drawingStart(Drml_Parser *frame, const char **attributes) { Ssml_Worksheet_drawingRel(contextOf(frame), attributes); }
void legacyDrawingStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Worksheet_vmlRel(contextOf(frame), attributes);
}
void customSheetViewsStart(Drml_Parser *frame, const char **) { Ssml_Worksheet_addCustomSheetViews(contextOf(frame)); }
void customSheetViewsEnd(Drml_Parser *frame) { Ssml_Worksheet_endCustomSheetViews(contextOf(frame)); }
void charData(Drml_Parser *frame, const char *text, int32_t length) {
  Ssml_Worksheet_characterDataHandler(contextOf(frame), text, length);
}

long addProperty(Edr_StyleRule *rule, const Edr_Style_Property &p) { return Edr_StyleRule_addProperty(rule, &p); }

}  // namespace

long Ssml_Parser_Tables_chartsheet_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                          Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  // Only the odd-page header and footer have rows, so evenHeader or firstHeader gets no handler
  // from this list.
  static constexpr Ssml_NodeRow kRows[] = {
      {"headerFooter", headerFooterStart, headerFooterEnd},
      {"chartsheet", chartsheetStart, nullptr},
      {"oddHeader", oddHeaderStart, oddHeaderEnd},
      {"oddFooter", oddFooterStart, oddFooterEnd},
      {"drawing", drawingStart, nullptr},
      {"customSheetViews", customSheetViewsStart, customSheetViewsEnd},
      {"legacyDrawing", legacyDrawingStart, nullptr},
  };
  // Seven rows plus one must equal Ssml_Chartsheet_RowCount, so adding a row without raising that
  // constant stops the build.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 == Ssml_Chartsheet_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, charData);
}

long Ssml_Chartsheet_createSheet(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr) return Ssml_Err_BadArgument;
  Ssml_SheetEntry *sheet = ctx->sheet;
  if (sheet == nullptr || ctx->workbook == nullptr) return Ssml_Err_BadArgument;
  CompactTable_Worksheet *entry = nullptr;
  long err = CompactTable_Workbook_addChart(ctx->workbook, sheet->name != nullptr ? sheet->name : u"", &entry);
  // Runs only once the entry has been added, and its error does not take the entry out again.
  if (err == 0) err = CompactTable_Worksheet_setVisibility(entry, sheet->state);
  // The margins are the origin of the sheet's drawing, whatever became of the entry.
  sheet->margins[0] = Ssml_Chartsheet_Margin;
  sheet->margins[2] = Ssml_Chartsheet_Margin;
  // Set on failure too, so currentSheet stops pointing at an earlier sheet; entry starts as null
  // for the case where the add fails.
  ctx->currentSheet = entry;
  return err;
}

// Needs a non-null ctx->ooxml, which Ssml_Chartsheet_section checks first. Once the group exists,
// *out holds it even if a later step fails, so the caller must release it whatever the result.
long Ssml_Chartsheet_addRule(Ssml_Translate_Context *ctx, Edr_Object **out) {
  if (ctx == nullptr || out == nullptr) return Ssml_Err_BadArgument;
  *out = nullptr;
  Edr *document = ctx->ooxml->document;
  Edr_Object *root = nullptr, *group = nullptr;
  long err = Edr_getRoot(document, &root);
  if (err == 0) err = Edr_Primitive_group(document, root, Edr_InsertPosition_LastChild, 0, &group);
  // The root handle is needed only for the insertion, so it is given back before the error check.
  Edr_Obj_releaseHandle(document, root);
  if (err != 0) return err;
  *out = group;
  if (Edr_getOnDemandLoading(document)) {
    // With placedSheets at 0 the last argument is false; from 1 on it is true. The counter moves
    // on even when this call fails.
    err = Edr_setPlaceHolderState(document, ctx->placedSheets, ctx->placedSheets > 0);
    ctx->placedSheets++;
    if (err != 0) return err;
  }
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  // A missing sheet entry counts as not visible, as does every state other than
  // Ssml_Sheet_Visible.
  int visible = ctx->sheet != nullptr && ctx->sheet->state == Ssml_Sheet_Visible;
  err = Edr_Chart_configureObjectVisibility(rule, visible);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, Ssml_Chartsheet_PageWidth);
  if (err == 0) err = addProperty(rule, p);
  // Reuses p, so the width has to be in the rule before this overwrites it.
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Height, Ssml_Chartsheet_PageHeight);
  if (err == 0) err = addProperty(rule, p);
  if (err == 0 && ctx->theme != nullptr) {
    Edr_Style_Property palette;
    Edr_Style_initialiseProperty(&palette);
    // A theme whose palette cannot be built leaves the page in the default one.
    if (Drawingml_Theme_setupPalette(ctx->theme, &palette) == 0) err = addProperty(rule, palette);
    // Runs whether or not the palette was built, which is why palette is initialised before the
    // setup call.
    Edr_Style_destroyProperty(&palette);
  }
  if (err == 0) {
    err = Edr_Obj_setGroupAttrStyleRule(document, group, rule);
    // The group has taken the rule, so clearing the pointer keeps the destroy below from freeing
    // it; after any error the rule is still owned here and is destroyed.
    if (err == 0) rule = nullptr;
  }
  Edr_StyleRule_destroy(rule);
  return err;
}

long Ssml_Chartsheet_section(Ssml_Translate_Context *ctx, int32_t) {
  if (ctx == nullptr || ctx->ooxml == nullptr) return Ssml_Err_BadArgument;
  Edr *document = ctx->ooxml->document;
  Edr_Object *group = nullptr;
  long err = Ssml_Chartsheet_addRule(ctx, &group);
  // Drawing objects go in before the VML ones, and an error here skips the VML step.
  if (err == 0 && Ssml_SsDrawing_hasObjects(ctx)) err = Ssml_SsDrawing_place(ctx, group);
  if (err == 0) err = Ssml_Vml_place(ctx, group);
  // Reached after errors too, since addRule can fail with the group already handed out.
  Edr_Obj_releaseHandle(document, group);
  return err;
}
