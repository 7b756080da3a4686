// An XLSX sheet in the document tree: its worksheet rule and section with the grid, header and footer, the
// drawings and legacy drawings placed on it, the containers DrawingML shapes are built into, and the edit
// callbacks an XLSX document installs.
#include "spreadsheetml/edr.h"

#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/workbook.h"

#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "drawing/picture.h"
#include "drawingml/drml_text.h"
#include "drawingml/drml_theme.h"
#include "edr/docprops.h"
#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "pal/ustr.h"
#include "ssheet/worksheet.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The margins of a worksheet, and of its header and footer, in 16.16 inches.
int32_t inches(double value) {
  // Converts to 16.16 fixed point, so 0.75 inches becomes 0.75 * 65536 = 49152.
  double fixed = value * 65536.0;
  // NaN, either infinity, zero and negative values all give 0. An infinite margin therefore
  // vanishes instead of being clamped to the largest value.
  if (!std::isfinite(fixed) || fixed <= 0) return 0;
  // Casting a double beyond the int32_t range is undefined, so 32768 inches and more are held at
  // INT32_MAX before the cast.
  return fixed >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(fixed);
}

// Page margins get a lower bound that inches() alone does not apply; a missing or broken value
// ends at Ssml_Edr_MinMargin rather than 0.
int32_t margin(double value) { return std::max(inches(value), Ssml_Edr_MinMargin); }

// A handle released when it goes.
class Handle {
 public:
  // The document pointer is only borrowed and is needed again in the destructor, so the document
  // must outlive the handle.
  explicit Handle(Edr *document) : document_(document) {}
  ~Handle() {
    if (object_ != nullptr) Edr_Obj_releaseHandle(document_, object_);
  }
  // A copy would release the same object a second time, so copying is ruled out.
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  // Meant as an out parameter for calls that return a handle. It does not release an object
  // already held, so pass it only while the handle is empty.
  Edr_Object **slot() { return &object_; }
  Edr_Object *get() const { return object_; }
  // Hands the object to the caller, who must then release it; the destructor afterwards finds null
  // and does nothing.
  Edr_Object *release() {
    Edr_Object *o = object_;
    object_ = nullptr;
    return o;
  }

 private:
  Edr *document_;
  Edr_Object *object_ = nullptr;
};

// Adds the rule under a unique style name to the document's style sheet; the rule is taken.
long addUniqueRule(Ssml_Translate_Context *ctx, Edr_StyleRule *rule, uint32_t *atom) {
  // The rule is consumed on success and on failure alike, so callers must not use or destroy it
  // after this call. The atom written here is what ties objects to the rule later.
  long err = Ssml_Utils_getUniqueStyleRef(ctx, atom);
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, *atom);
  if (err == 0) err = Edr_StyleSheet_addRule(ctx->styleSheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

long addProperty(Edr_StyleRule *rule, const Edr_Style_Property &p) { return Edr_StyleRule_addProperty(rule, &p); }

// The nine rules of text levels 1 to 9 that drawings' text starts from.
long addTextLevelRules(Ssml_Translate_Context *ctx) {
  Edr *document = ctx->ooxml->document;
  // Each level gets its own rule, keyed by the atom DrawingML uses for that level. The first error
  // stops the loop, and rules added for lower levels stay in the style sheet.
  for (int32_t level = 1; level <= 9; level++) {
    uint32_t atom = 0;
    long err = DrawingML_getTxLevelRef(document, level, &atom);
    if (err != 0) return err;
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    if (err != 0) return err;
    Edr_Style_Property p;
    // One property variable serves the whole rule: each setter overwrites it and addProperty then
    // passes it on. After an error the setters still run, but nothing more is added.
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal);
    err = addProperty(rule, p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Normal);
    if (err == 0) err = addProperty(rule, p);
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_FontSize, Ssml_Edr_DrawingFontSize);
    if (err == 0) err = addProperty(rule, p);
    const Edr_Style_Color colour{0, 0, 0, 255};
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &colour);
    if (err == 0) err = addProperty(rule, p);
    if (err == 0) {
      // The property is given a heap duplicate rather than the literal, because it is destroyed
      // once the rule has received it.
      char16_t *family = ustrdup(u"Arial");
      if (family == nullptr) {
        err = Ssml_Err_NoMemory;
      } else {
        Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, family, 5);
        err = addProperty(rule, p);
        Edr_Style_destroyProperty(&p);
      }
    }
    // The font family property may just have been destroyed, so the variable is initialised afresh
    // before it carries the display value.
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    if (err == 0) err = addProperty(rule, p);
    if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, atom);
    if (err == 0) err = Edr_StyleSheet_addRule(ctx->styleSheet, &rule);
    Edr_StyleRule_destroy(rule);
    if (err != 0) return err;
  }
  return 0;
}

long worksheetSection(Ssml_Translate_Context *ctx, int32_t sheetIndex) {
  Edr *document = ctx->ooxml->document;
  Ssml_SheetEntry *sheet = ctx->sheet;
  CompactTable *grid = ctx->currentSheet->content.table;
  const double *m = sheet->margins;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  int hidden = sheet->state == Ssml_Sheet_Hidden || sheet->state == Ssml_Sheet_VeryHidden;
  // A grid without layout info gives width 0, and the same width goes to both the rule and the
  // worksheet call below.
  int32_t width = grid->info != nullptr ? grid->info->totalWidth : 0;
  // The margins are passed as elements 2, 0, 3, 1, which is not their stored order. Elements 4 and
  // 5 belong to the header and footer and are used further down, without the minimum.
  err = SSheet_Edr_addWorksheetRule(rule, sheetIndex, margin(m[2]), margin(m[0]), margin(m[3]), margin(m[1]), width, 0,
                                    1, hidden);
  if (err == 0 && ctx->theme != nullptr) {
    Edr_Style_Property palette;
    Edr_Style_initialiseProperty(&palette);
    long paletteErr = Drawingml_Theme_setupPalette(ctx->theme, &palette);
    // A scheme without all its colours leaves the sheet in the default palette.
    if (paletteErr == 0) err = addProperty(rule, palette);
    Edr_Style_destroyProperty(&palette);
  }
  uint32_t atom = 0;
  if (err == 0) {
    // addUniqueRule disposes of the rule whatever its result, so only the other branch destroys it
    // here.
    err = addUniqueRule(ctx, rule, &atom);
  } else {
    Edr_StyleRule_destroy(rule);
  }
  if (err != 0) return err;
  Handle root(document), group(document);
  err = Edr_getRoot(document, root.slot());
  // The grid is passed by address through a separate variable, so the call can change that pointer
  // without altering the one in the current sheet.
  CompactTable *handed = grid;
  if (err == 0)
    err = SSheet_addWorksheet(document, root.get(), ctx->styleSheet, atom, sheet->name, sheetIndex, width,
                              sheet->headerText, inches(m[4]), sheet->footerText, inches(m[5]), group.slot(), &handed);
  if (err != 0) {
    // The context drops the sheet after a failure here, and Ssml_Edr_createEdr then takes the null
    // as nothing to build and returns 0.
    ctx->currentSheet = nullptr;
    return err;
  }
  if (Edr_getOnDemandLoading(document)) {
    // With on-demand loading, the first sheet placed gets index 0 and a false flag, the second
    // index 1 and a true flag. The counter follows the order of placing, not sheetIndex, and moves
    // on even when this call fails.
    err = Edr_setPlaceHolderState(document, ctx->placedSheets, ctx->placedSheets > 0);
    ctx->placedSheets++;
    if (err != 0) return err;
  }
  const Ssml_Hooks *h = Ssml_getHooks();
  if (h->sheetHasDrawings != nullptr && h->sheetHasDrawings(ctx)) {
    // The text level rules go in before the drawings are placed, and sheets without drawings do
    // not get them.
    err = addTextLevelRules(ctx);
    if (err == 0 && h->placeDrawings != nullptr) err = h->placeDrawings(ctx, group.get());
  }
  // Legacy drawings do not depend on sheetHasDrawings; they are placed in the same group, after
  // the other drawings, unless an earlier step failed.
  if (err == 0 && h->placeVml != nullptr) err = h->placeVml(ctx, group.get());
  return err;
}

}  // namespace

long Ssml_Edr_createEdr(Ssml_Translate_Context *ctx, int32_t sheetIndex) {
  if (ctx == nullptr || ctx->ooxml == nullptr || ctx->ooxml->document == nullptr) return Ssml_Err_BadArgument;
  // Having no sheet to build counts as success, unlike a missing context or document.
  if (ctx->sheet == nullptr || ctx->currentSheet == nullptr) return 0;
  // Chartsheets are sent off before the grid test, since they need not have a grid. Without an
  // installed hook they are skipped with success.
  if (ctx->sheet->kind == Ssml_Sheet_Chartsheet) {
    const Ssml_Hooks *h = Ssml_getHooks();
    return h->chartsheetSection != nullptr ? h->chartsheetSection(ctx, sheetIndex) : 0;
  }
  if (ctx->currentSheet->kind != CompactTable_Sheet_Grid || ctx->currentSheet->content.table == nullptr) return 0;
  return worksheetSection(ctx, sheetIndex);
}

long Ssml_Edr_createDrawingContainer(Edr *document, Edr_Object *parent, Edr_Object **out) {
  // Cleared before the checks, so the caller sees null after every failure.
  if (out != nullptr) *out = nullptr;
  if (document == nullptr || parent == nullptr || out == nullptr) return Ssml_Err_BadArgument;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                0, 0);
  Handle style(document), group(document);
  // The style object is inserted under the parent ahead of the group, both as last child, so it
  // precedes the group among the siblings.
  long err = Edr_Primitive_style(document, parent, Edr_InsertPosition_LastChild, style.slot(), &p);
  if (err == 0) err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, group.slot());
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err == 0) {
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    err = addProperty(rule, p);
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, 1);
    if (err == 0) err = addProperty(rule, p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
    if (err == 0) err = addProperty(rule, p);
    if (err == 0) {
      err = Edr_Obj_setGroupInlineStyleRule(document, group.get(), rule);
      // The rule counts as handed over even if the call reports an error; clearing the pointer
      // keeps the destroy below from touching it.
      rule = nullptr;
    }
  }
  Edr_StyleRule_destroy(rule);
  if (err != 0) return err;
  *out = group.release();
  return 0;
}

long Ssml_Edr_initDrawingContainer(Ssml_Translate_Context *ctx, Edr *document, Edr_Object *group,
                                   Edr_Object *picture) {
  if (ctx == nullptr || document == nullptr || group == nullptr || picture == nullptr) return Ssml_Err_BadArgument;
  // The identity and name go to the group, while the text wrap and the style rule go to the
  // picture. The shape id is read from the context and not advanced here, so the caller must set
  // it for each container.
  long err = Edr_Obj_setUniqueId(document, group, ctx->drawingShapeId);
  uint32_t name = 0;
  if (err == 0) err = Edr_Dict_addCharString(document, "Drawing", &name);
  if (err == 0) err = Edr_Obj_setGroupNameRef(document, group, name);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  if (ctx->theme != nullptr) {
    Edr_Style_Property palette;
    Edr_Style_initialiseProperty(&palette);
    // A palette that cannot be set up is left out without an error, but a failure to add a
    // finished one is reported.
    if (Drawingml_Theme_setupPalette(ctx->theme, &palette) == 0) err = addProperty(rule, palette);
    Edr_Style_destroyProperty(&palette);
  }
  if (err == 0) err = Edr_Obj_setPictureTextWrap(document, picture, Ssml_Edr_WrapFront, Ssml_Edr_WrapBothSides, 0);
  uint32_t atom = 0;
  if (err == 0) {
    err = addUniqueRule(ctx, rule, &atom);
    // addUniqueRule has already taken the rule, so the destroy below must see null; it matters
    // only when an earlier step failed.
    rule = nullptr;
  }
  Edr_StyleRule_destroy(rule);
  if (err == 0) err = Edr_Obj_setGroupStyle(document, picture, atom);
  return err;
}

// ---- Edit callbacks ----------------------------------------------------------------------------------------

long Ssml_Edit_selectionDefaultUnitCb(uint32_t *unit) {
  if (unit != nullptr) *unit = edr_edit::kUnitCell;
  return 0;
}

long Ssml_Edit_addSectionCb(Edr *document, int32_t index) {
  // The section handle is released even when filling it with a blank worksheet fails.
  Edr_Object *section = nullptr;
  long err = Edr_addSection(document, index, &section);
  if (err == 0) err = Edr_Table_addBlankWorksheet(document, section);
  if (section != nullptr) Edr_Obj_releaseHandle(document, section);
  return err;
}

long Ssml_Edit_deleteSectionCb(Edr *document, int32_t index) {
  // The document section goes first and the worksheet follows only if that worked. Both use the
  // same index, so sections and worksheets must stay in step.
  long err = Edr_deleteSection(document, index);
  if (err == 0) err = Edr_Table_deleteWorksheet(document, index);
  return err;
}

long Ssml_Edit_moveSectionCb(Edr *document, int32_t from, int32_t to) {
  // Both moves take the same pair of positions, again to keep sections and worksheets in the same
  // order.
  long err = Edr_moveSection(document, from, to);
  if (err == 0) err = Edr_Table_moveWorksheet(document, from, to);
  return err;
}

namespace {

// Inserts as many columns or rows as are selected, before the selection (kind 4) or after it (kind 5).
long insertAtSelection(Edr *document, int32_t kind, bool columns) {
  // Other kinds are ignored with success, before the selection is read.
  if (kind != edr_edit::kBefore && kind != edr_edit::kAfter) return 0;
  Edr_Object *table = nullptr;
  int32_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
  long err = Edr_Sel_getTableColumnRow(document, &table, &firstColumn, &firstRow, &lastColumn, &lastRow);
  if (err == 0) {
    int32_t first = columns ? firstColumn : firstRow, last = columns ? lastColumn : lastRow;
    // The selection bounds are inclusive. With columns 2 to 4 selected, count is 3, and the new
    // columns go in at 2 for before or at 5 for after.
    int32_t count = last - first + 1;
    int32_t at = kind == edr_edit::kBefore ? first : last + 1;
    err = columns ? Edr_Table_addColumn(document, table, at, count) : Edr_Table_addRow(document, table, at, count);
  }
  if (table != nullptr) Edr_Obj_releaseHandle(document, table);
  return err;
}

// The callback table's slots take a third argument, which is ignored here; the public versions
// below do the same work without it.
long insertColumn(Edr *document, int32_t kind, uint32_t *) { return insertAtSelection(document, kind, true); }
long insertRow(Edr *document, int32_t kind, uint32_t *) { return insertAtSelection(document, kind, false); }

}  // namespace

long Ssml_Edit_insertTableColumnCb(Edr *document, int32_t kind) { return insertAtSelection(document, kind, true); }

long Ssml_Edit_insertTableRowCb(Edr *document, int32_t kind) { return insertAtSelection(document, kind, false); }

void Ssml_Edit_fillCallbacks(Edr_DocumentEditCallbacks *table) {
  if (table == nullptr) return;
  *table = Edr_DocumentEditCallbacks{};
  // The table has just been reset, so callbacks not assigned below stay at their defaults.
  table->editable = 1;
  table->moveSection = Ssml_Edit_moveSectionCb;
  table->deleteSection = Ssml_Edit_deleteSectionCb;
  table->addSection = Ssml_Edit_addSectionCb;
  table->deleteTableElement = Edr_Table_deleteElement;
  table->insertTableRow = insertRow;
  table->insertTableColumn = insertColumn;
  table->isObjEditable = SSheet_Edr_isObjEditable;
  table->selectionDefaultUnit = Ssml_Edit_selectionDefaultUnitCb;
}

long Ssml_Edit_installCallbacks(Edr *document) {
  Edr_DocumentEditCallbacks table;
  Ssml_Edit_fillCallbacks(&table);
  return Edr_setDocumentEditCallback(document, &table);
}
