// The spreadsheet document's dictionary and base style sheet, worksheet section rules and sections, and the
// editability of their objects.
#include "ssheet/worksheet.h"

#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/stylesheet.h"
#include "model_guards.h"
#include "ssheet/errors.h"
#include "style_properties.h"
#include "text/ustrdict.h"

using namespace ssheet_internal;

namespace {

// The dictionary's seed, giving atoms 1 to 9 in ssheet_atom's order.
constexpr char kDictionarySeed[] =
    "block\0document\0footersection\0headersection\0table\0tablecellcenter\0tablecellleft\0tablecellright\0"
    "tablerow\0";
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Null and empty text count alike, so neither leads to a header or footer group in
// SSheet_addWorksheet.
bool hasText(const char16_t *text) { return text != nullptr && text[0] != 0; }

// A rule displaying the groups styled with the atom as blocks, added to the sheet.
long addBlockRule(Edr_StyleSheet *sheet, uint32_t atom) {
  // Each step runs only while err is 0, so the first failure skips the rest, including adding the
  // rule to the sheet, and is the code returned.
  NewRule rule;
  long err = rule.create();
  if (err == 0) err = addKeyword(rule.get(), Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  if (err == 0) err = Edr_StyleRule_setStyleNameSelector(rule.get(), atom);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, rule.slot());
  return err;
}

// The header (kind 0) or footer (kind 1) of the sheet in its master page group.
long addHeaderOrFooter(Edr *doc, Edr_StyleSheet *sheet, const char16_t *sheetName, int32_t sheetNumber,
                       const char16_t *text, int32_t kind, int32_t sheetWidth, int32_t headerDistance,
                       int32_t footerDistance, SSheet_SheetState *state) {
  Claimed master(doc);
  long err = Edr_getMasterPageGroup(doc, static_cast<uint32_t>(sheetNumber), kind, master.slot());
  if (err == 0)
    err = SSheet_Edr_createSheetHeaderOrFooter(doc, master.get(), sheet, sheetName, sheetNumber, text, sheetWidth,
                                               headerDistance, footerDistance, state);
  return err;
}

}  // namespace

// Installs the dictionary before any rule is built, because the rules select groups by atom and
// the atoms get their meaning from the seed's order: "block" comes first and is atom 1, "document"
// second and atom 2. Reordering the seed would make the rules match other names.
long SSheet_Edr_createBasicStyleSheet([[maybe_unused]] WenaxContext *ctx, Edr *doc, Edr_StyleSheet **out) {
  if (doc == nullptr || out == nullptr) return ssheet_err::kMissingArgument;
  *out = nullptr;
  Ustrdict *dictionary = Ustrdict_create(kDictionarySeed);
  if (dictionary == nullptr) return ssheet_err::kNoMemory;
  long err = Edr_setStringDictionary(doc, dictionary);
  if (err != 0) {
    // The dictionary is destroyed only when the document did not accept it. The later error paths
    // leave it alone, since the document holds it by then.
    Ustrdict_destroy(dictionary);
    return err;
  }
  Edr_StyleSheet *sheet = nullptr;
  err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Author, &sheet);
  if (err != 0) return err;
  err = addBlockRule(sheet, ssheet_atom::kDocument);
  if (err == 0) err = addBlockRule(sheet, ssheet_atom::kBlock);
  if (err != 0) {
    // Until Edr_addStyleSheet is called the sheet still belongs to this function, so a failed rule
    // has to destroy it here.
    Edr_StyleSheet_destroy(sheet);
    return err;
  }
  // The document takes the sheet over, on failure too.
  err = Edr_addStyleSheet(doc, sheet);
  // The caller gets a pointer to a sheet the document owns, and null on any failure after the
  // argument check.
  if (err == 0) *out = sheet;
  return err;
}

// Fills a rule the caller has created, stopping at the first property that fails. Properties added
// before the failure stay on the rule, so after an error it may be only partly filled.
long SSheet_Edr_addWorksheetRule(Edr_StyleRule *rule, int32_t masterPage, int32_t top, int32_t left, int32_t bottom,
                                 int32_t right, int32_t width, [[maybe_unused]] int32_t unused, int withWidth,
                                 int hidden) {
  if (rule == nullptr) return ssheet_err::kMissingArgument;
  long err = addColour(rule, Edr_Style_PropertyType_BackgroundColor, kOpaqueWhite);
  if (err == 0)
    err = addKeyword(rule, Edr_Style_PropertyType_Display,
                     hidden ? Edr_Style_PropertyValue_None : Edr_Style_PropertyValue_Block);
  if (err == 0) err = addNumber(rule, Edr_Style_PropertyType_WenaxMasterPageFirst, masterPage);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_MarginTop, top);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_MarginLeft, left);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_MarginBottom, bottom);
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_MarginRight, right);
  // The width is left out unless withWidth is set; its value is not examined, so a width of 0 is
  // still written when asked for.
  if (err == 0 && withWidth) err = addLength(rule, Edr_Style_PropertyType_Width, width);
  return err;
}

// Builds one section in reading order: header, grid, footer. On failure the caller must look at
// *table: it is still set, and still the caller's, if the error came before the grid was handed
// over, and null afterwards.
long SSheet_addWorksheet(Edr *doc, Edr_Object *parent, Edr_StyleSheet *sheet, uint32_t styleAtom,
                         const char16_t *sheetName, int32_t sheetNumber, int32_t sheetWidth, const char16_t *headerText,
                         int32_t headerDistance, const char16_t *footerText, int32_t footerDistance, Edr_Object **group,
                         CompactTable **table) {
  if (group != nullptr) *group = nullptr;
  if (doc == nullptr || parent == nullptr || table == nullptr || *table == nullptr) return ssheet_err::kMissingArgument;
  // One zeroed state serves both the header and the footer call, so whatever the first records is
  // there for the second.
  SSheet_SheetState state = {};
  Claimed section(doc);
  long err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, section.slot());
  // The atom ties the group to whichever rules select that style name.
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, section.get(), styleAtom);
  if (err == 0 && hasText(headerText))
    err = addHeaderOrFooter(doc, sheet, sheetName, sheetNumber, headerText, 0, sheetWidth, headerDistance,
                            footerDistance, &state);
  if (err == 0) {
    // The table object takes the grid over, and destroys it when it cannot be made.
    CompactTable *grid = *table;
    *table = nullptr;
    err = Edr_Primitive_compactTable(doc, section.get(), Edr_InsertPosition_LastChild, nullptr, grid);
  }
  if (err == 0 && hasText(footerText))
    err = addHeaderOrFooter(doc, sheet, sheetName, sheetNumber, footerText, 1, sheetWidth, headerDistance,
                            footerDistance, &state);
  // The claim passes to the caller only when everything succeeded and a group was asked for.
  if (err == 0 && group != nullptr) *group = section.release();
  return err;
}

// Walks from the object itself up through its parents. A group styled as a block anywhere on that
// path, the object included, makes the answer 0; reaching the top without one makes it 1.
long SSheet_Edr_isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable,
                              [[maybe_unused]] Edr_EditObjData *data) {
  if (doc == nullptr || object == nullptr || editable == nullptr) return ssheet_err::kMissingArgument;
  *editable = 0;
  Claimed current(doc);
  // The starting object is claimed so that the loop can hold it in the same way as the parents
  // that replace it.
  long err = Edr_Obj_claimHandle(doc, object, current.slot());
  uint32_t answer = 1;
  while (err == 0 && current.get() != nullptr) {
    if (Edr_Obj_isGroupOfType(doc, current.get(), ssheet_atom::kBlock)) {
      answer = 0;
      break;
    }
    Edr_Object *parent = nullptr;
    err = Edr_Obj_getParent(doc, current.get(), &parent);
    *current.slot() = parent;
  }
  // After an error *editable keeps the 0 set above, so a failed walk reads as not editable.
  if (err == 0) *editable = answer;
  return err;
}
