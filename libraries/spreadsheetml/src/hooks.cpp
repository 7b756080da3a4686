// The installed table through which the driver reaches the readers and builders of later parts, starting
// with what the library itself provides.
#include "spreadsheetml/translate.h"

#include "spreadsheetml/attached.h"
#include "spreadsheetml/drawing.h"
#include "spreadsheetml/edr.h"
#include "spreadsheetml/pivot.h"
#include "spreadsheetml/save.h"
#include "spreadsheetml/sheet.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/tables.h"

namespace {

Ssml_Hooks builtIn() {
  // Starts zeroed, so the copy returned is well defined in full.
  Ssml_Hooks hooks{};
  Ssml_getBuiltInHooks(&hooks);
  return hooks;
}

// Filled during static initialisation, so static initialisers in other source files must not count
// on it being ready.
Ssml_Hooks g_hooks = builtIn();

}  // namespace

void Ssml_getBuiltInHooks(Ssml_Hooks *hooks) {
  if (hooks == nullptr) return;
  *hooks = Ssml_Hooks{};
  // Each node entry pairs a row count with the function that creates the matching parser table.
  // The two must describe the same table, and the index must be the node type it is looked up by.
  hooks->nodes[Ssml_Node_WorksheetPrePass] = {Ssml_PreProcess_RowCount, Ssml_Parser_Tables_worksheetPrePass_create};
  hooks->nodes[Ssml_Node_Worksheet] = {Ssml_Worksheet_RowCount, Ssml_Parser_Tables_worksheet_create};
  hooks->nodes[Ssml_Node_Chartsheet] = {Ssml_Chartsheet_RowCount, Ssml_Parser_Tables_chartsheet_create};
  hooks->nodes[Ssml_Node_Vml] = {Ssml_Vml_RowCount, Ssml_Parser_Tables_vml_create};
  hooks->nodes[Ssml_Node_Drawing] = {Ssml_Drawing_RowCount, Ssml_Parser_Tables_drawing_create};
  hooks->nodes[Ssml_Node_DrawingSize] = {Ssml_DrawingSize_RowCount, Ssml_Parser_Tables_drawingSize_create};
  hooks->nodes[Ssml_Node_DrawingAnchor] = {Ssml_DrawingAnchor_RowCount, Ssml_Parser_Tables_drawingAnchor_create};
  hooks->nodes[Ssml_Node_DrawingSmartArt] = {Ssml_DrawingSmartArt_RowCount, Ssml_Parser_Tables_drawingSmartArt_create};
  hooks->nodes[Ssml_Node_Comments] = {Ssml_Comments_RowCount, Ssml_Parser_Tables_comments_create};
  hooks->nodes[Ssml_Node_TableSize] = {Ssml_TableSize_RowCount, Ssml_Parser_Tables_tablesize_create};
  hooks->nodes[Ssml_Node_Table] = {Ssml_Table_RowCount, Ssml_Parser_Tables_table_create};
  hooks->nodes[Ssml_Node_Pivot] = {Ssml_Pivot_RowCount, Ssml_Parser_Tables_pivottable_create};
  hooks->vmlRead = Ssml_Vml_read;
  hooks->drawingSize = Ssml_SsDrawing_readSize;
  hooks->drawingRead = Ssml_SsDrawing_read;
  hooks->createChartsheet = Ssml_Chartsheet_createSheet;
  // The worksheet builder fetches these through Ssml_getHooks and tests them for null, so a
  // replacement table may leave them empty.
  hooks->sheetHasDrawings = Ssml_SsDrawing_hasObjects;
  hooks->placeDrawings = Ssml_SsDrawing_place;
  hooks->placeVml = Ssml_Vml_place;
  hooks->chartsheetSection = Ssml_Chartsheet_section;
  hooks->sheetEnd = Ssml_SsDrawing_sheetEnd;
  hooks->prePassRootSeen = Ssml_Worksheet_prePassRootSeen;
  hooks->createWorksheet = Ssml_Worksheet_createSheet;
  hooks->completeSheet = Ssml_Worksheet_completeSheet;
  hooks->createEdr = Ssml_Edr_createEdr;
  hooks->installSaveAs = Ssml_Save_install;
  hooks->installEditCallbacks = Ssml_Edit_installCallbacks;
  // The lambda captures nothing, so it can serve as a plain function pointer; it picks the
  // hyperlink list out of the context and refuses a null context.
  hooks->hyperlinkTarget = [](Ssml_Translate_Context *ctx, const char16_t *id, const char16_t *target) {
    return ctx != nullptr ? Ssml_AttachedObj_Hyperlink_setTarget(&ctx->hyperlinks, id, target) : Ssml_Err_BadArgument;
  };
}

// Copies the whole table, so the caller's need not stay alive. Nothing is merged: a slot left null
// replaces the built-in one, so begin from Ssml_getBuiltInHooks to change just a few. Null
// restores the built-in set. No lock is taken, so install before other threads use the hooks.
void Ssml_installHooks(const Ssml_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : builtIn(); }

// Points at the live table, so a pointer kept from earlier sees later installs.
const Ssml_Hooks *Ssml_getHooks(void) { return &g_hooks; }
