// The document's table of format-specific editing operations, its installation, and the forwarding
// operations through which the generic editing code reaches it (with their fallbacks).
//
// An editable format fills a local Edr_DocumentEditCallbacks at the end of its import and hands it to
// Edr_setDocumentEditCallback, which copies it into the document; an empty slot means that the format does
// not offer the operation. The Edr_Document_Edit_* operations take no lock of their own: the callbacks take
// what they need through the model's operations.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct Edr_StyleRule;
struct Edr_Style_Property;
struct Edr_AnnotationRecord;
struct Wasp_Path;
struct Edr_Sel_Node;

namespace edr_edit {
// The format installed no callback for the operation; the document is untouched.
constexpr long kNoEditOperation = 1554;  // 0x612

// Configuration key read when a table is installed; any value but 1 leaves the document not editable.
constexpr const char *kDocEditableKey = "VorlixConfig_docEditable";

// Information events: editing became possible (no data), and the document was edited (the edited flag).
constexpr int32_t kInfoEditable = 42;
constexpr int32_t kInfoEdited = 43;

// Position codes of the table operations.
constexpr int32_t kBefore = 4;
constexpr int32_t kAfter = 5;

// Element kinds of deleteTableElement.
constexpr int32_t kTable = 0;
constexpr int32_t kRow = 1;
constexpr int32_t kColumn = 2;

// Selection units a format names as its default.
constexpr uint32_t kUnitWord = 1;
constexpr uint32_t kUnitCell = 3;
}  // namespace edr_edit

// The look of a list as the edit interface passes it; callers own it.
struct Edr_ListProperty {
  int32_t kind;               // 0 no list, 1 bullets, 2 numbers
  int32_t style;              // a style value keyword (Disc, Square, Dashed, Decimal, ..., Auto)
  int32_t restart;            // 1 when the list starts again at the start number
  int32_t start;              // the start number (when reading, the item's own number)
  int32_t size;               // marker size in 16.16 points; 0 leaves it
  uint32_t colour;            // marker colour; 0 leaves it
  int32_t multiParagraph;     // one request applies the look to every paragraph of a selection
  int32_t listId;             // numbering instance made for the first paragraph of such a request
  int32_t margin;             // that first paragraph's left margin with text indent
  Edr_Object *lastParagraph;  // the paragraph the request handled last (not claimed)
  int32_t justification;      // that first paragraph's justification code, 4 when it has none
};

// What a format's editability test reports about an object that is to be selected.
namespace edr_editobj {
constexpr int32_t kSelf = 0;           // the object itself, as text or a compact table
constexpr int32_t kDrawingSecond = 1;  // a drawing object with the second related object
constexpr int32_t kTextInFirst = 2;    // text inside the first related object
constexpr int32_t kDrawingBoth = 3;    // a drawing object with both related objects
constexpr int32_t kDrawingBothAlt = 4;
}  // namespace edr_editobj

struct Edr_EditObjData {
  Edr_Object *object;  // claimed
  int32_t kind;        // edr_editobj
  Edr_Object *first;   // claimed for kinds 2, 3 and 4
  Edr_Object *second;  // claimed for kinds 1, 3 and 4
};

// Zeroes the record and claims the object into it (nothing for a null object); an error of the claim.
long Edr_EditObjData_initialise(Edr *document, Edr_Object *object, Edr_EditObjData *data);
// Releases the object and, by kind, the related objects it holds; the record is zeroed.
void Edr_EditObjData_finalise(Edr *document, Edr_EditObjData *data);

// One flag and nineteen operations, in this order. Every operation but selectionDefaultUnit receives the
// document first.
struct Edr_DocumentEditCallbacks {
  uint32_t editable;
  // Gives the group the rule as its style; always takes the rule over and sets the pointer to null.
  long (*setStyle)(Edr *document, Edr_Object *group, Edr_StyleRule **rule);
  long (*deleteObject)(Edr *document, Edr_Object *object);
  long (*insertNewTable)(Edr *document, int32_t rows, int32_t columns, int32_t position, uint32_t *changed);
  // Empty text removes the link of the selection.
  long (*setHyperlink)(Edr *document, const char16_t *text);
  long (*moveSection)(Edr *document, int32_t section, int32_t destination);
  long (*duplicateSection)(Edr *document, int32_t section, int32_t copy);
  long (*deleteSection)(Edr *document, int32_t section);
  long (*addSection)(Edr *document, int32_t section);
  // Kind 0 the table, 1 the row, 2 the column at the selection; selectionCleared may be null.
  long (*deleteTableElement)(Edr *document, int32_t kind, uint32_t *changed, uint32_t *selectionCleared);
  long (*insertTableRow)(Edr *document, int32_t position, uint32_t *changed);
  long (*insertTableColumn)(Edr *document, int32_t position, uint32_t *changed);
  long (*getIndentLevel)(Edr *document, Edr_Object *object, int32_t *level, int32_t *largest);
  long (*setIndentLevel)(Edr *document, Edr_Object *object, int32_t level);
  long (*getListProperty)(Edr *document, Edr_Object *object, Edr_ListProperty *property);
  long (*setListProperty)(Edr *document, Edr_Object *object, Edr_ListProperty *property);
  long (*refreshList)(Edr *document, Edr_Object *object);
  long (*isObjEditable)(Edr *document, Edr_Object *object, uint32_t *editable, Edr_EditObjData *data);
  long (*selectionDefaultUnit)(uint32_t *unit);
  long (*addInk)(Edr *document, Edr_Object *target, Edr_Object *fallback, int32_t page, Wasp_Path *path,
                 int32_t penWidth, int32_t penHeight, uint32_t colour, int32_t brush1, int32_t brush2,
                 Edr_Object **out);
};

// Installs a copy of the table under the tree write lock; with "VorlixConfig_docEditable" other than 1 the
// caller's editable field is set to 0 first. Event 42 goes out when the document becomes editable. Fails
// only when the lock cannot be taken, and the old table then stays.
long Edr_setDocumentEditCallback(Edr *document, Edr_DocumentEditCallbacks *table);
// A copy of the installed table (all zero when none was installed); 16 for null arguments.
long Edr_getDocumentEditCallback(Edr *document, Edr_DocumentEditCallbacks *table);

// The table operations of the editing of spreadsheets, installed by the editing layer; an empty slot means
// that the operation is not offered (formats then answer edr_edit::kNoEditOperation).
struct Edr_TableEditServices {
  // The table of the selection and the first and last column and row it covers; the table is a claimed
  // handle the caller releases.
  long (*Edr_Sel_getTableColumnRow)(Edr *document, Edr_Object **table, int32_t *firstColumn, int32_t *firstRow,
                                    int32_t *lastColumn, int32_t *lastRow);
  long (*Edr_Table_addRow)(Edr *document, Edr_Object *table, int32_t row, int32_t count, uint32_t *changed);
  long (*Edr_Table_addColumn)(Edr *document, Edr_Object *table, int32_t column, int32_t count, uint32_t *changed);
  long (*Edr_Table_deleteElement)(Edr *document, int32_t kind, uint32_t *changed, uint32_t *selectionCleared);
  long (*Edr_Table_moveWorksheet)(Edr *document, int32_t from, int32_t to);
  long (*Edr_Table_deleteWorksheet)(Edr *document, int32_t index);
  long (*Edr_Table_addBlankWorksheet)(Edr *document, Edr_Object *section);
};
// Installs a copy of the table (none: every slot empty).
void Edr_installTableEditServices(const Edr_TableEditServices *services);
const Edr_TableEditServices *Edr_getTableEditServices(void);

// Forwarding operations. "Marks edited" is Edr_setEditedFlag(document, 1) after a result of 0. Objects are
// the caller's handles, which the caller keeps (deleteObject included) and releases.
long Edr_Document_Edit_setStyle(Edr *document, Edr_Object *group, Edr_StyleRule **rule);
long Edr_Document_Edit_deleteObject(Edr *document, Edr_Object *object);
long Edr_Document_Edit_insertNewTable(Edr *document, int32_t rows, int32_t columns, int32_t position,
                                      uint32_t *changed);
long Edr_Document_Edit_setHyperlink(Edr *document, const char16_t *text);
long Edr_Document_Edit_moveSection(Edr *document, int32_t section, int32_t destination);
long Edr_Document_Edit_duplicateSection(Edr *document, int32_t section, int32_t copy);
// For XLS and XLSX documents the number is a laid-out page, mapped to the section that holds it.
long Edr_Document_Edit_deleteSection(Edr *document, int32_t section);
long Edr_Document_Edit_addSection(Edr *document, int32_t section);
long Edr_Document_Edit_deleteTableElement(Edr *document, int32_t kind, uint32_t *selectionCleared);
long Edr_Document_Edit_insertTableRow(Edr *document, int32_t position);
long Edr_Document_Edit_insertTableColumn(Edr *document, int32_t position);
long Edr_Document_Edit_getIndentLevel(Edr *document, Edr_Object *object, int32_t *level, int32_t *largest);
long Edr_Document_Edit_setIndentLevel(Edr *document, Edr_Object *object, int32_t level);
long Edr_Document_Edit_getListProperty(Edr *document, Edr_Object *object, Edr_ListProperty *property);
long Edr_Document_Edit_setListProperty(Edr *document, Edr_Object *object, Edr_ListProperty *property);
long Edr_Document_Edit_refreshList(Edr *document, Edr_Object *object);
long Edr_Document_Edit_isObjEditable(Edr *document, Edr_Object *object, uint32_t *editable, Edr_EditObjData *data);
long Edr_Document_Edit_getSelectionDefaultUnit(Edr *document, uint32_t *unit);
long Edr_Document_Edit_addInk(Edr *document, Edr_Object *target, Edr_Object *fallback, int32_t page, Wasp_Path *path,
                              int32_t penWidth, int32_t penHeight, uint32_t colour, int32_t brush1, int32_t brush2,
                              Edr_Object **out);
long Edr_Document_Edit_setAnnotationContent(Edr *document, Edr_AnnotationRecord *annotation, const char *text);

// Adds (remove 0) or removes (remove 1) style properties in the group's own rule and, when any property
// changed, applies the rule through Edr_Document_Edit_setStyle. Properties with id 0 are skipped; a count of
// 0 does nothing.
long Edr_Sel_updateGroupStyleProp(Edr *document, const Edr_Style_Property *properties, int32_t count, Edr_Object *group,
                                  int remove);

// Called for each object a selection covers; setting *stop ends the walk.
typedef long (*Edr_Sel_ObjectFn)(Edr *document, Edr_Object *object, int *stop, void *data);

// Change-set transactions, annotation content and the current selection, which the editing operations need
// of subsystems that fill this table when they exist. Without a table (or a transaction slot), transactions
// are the document's own change sets; annotation content answers kNoEditOperation, and callers that need the
// selection answer kNoEditOperation too.
struct Edr_EditServices {
  long (*startTransaction)(Edr *document);
  long (*stopTransaction)(Edr *document);
  long (*cancelTransaction)(Edr *document);
  long (*annotationSetContent)(Edr *document, Edr_AnnotationRecord *annotation, const char *text);
  // A private copy of the current selection's head, NULL when nothing is selected; freed by selDestroy.
  long (*selGet)(Edr *document, Edr_Sel_Node **list);
  void (*selDestroy)(Edr *document, Edr_Sel_Node *list);
  // The list's first object, claimed; NULL when there is none.
  long (*selFirstHandle)(Edr *document, Edr_Sel_Node *list, Edr_Object **object);
  long (*selForeachObject)(Edr *document, Edr_Sel_Node *list, Edr_Sel_ObjectFn callback, void *data);
  // Applies a CSS declaration list to the current selection, and a copy of the current selection's rule.
  long (*selSetStyle)(Edr *document, const char16_t *style);
  long (*selGetStyleRule)(Edr *document, Edr_StyleRule **rule);
};
void Edr_Services_installEdit(const Edr_EditServices *table);
// The installed table, NULL when none is.
const Edr_EditServices *Edr_Services_getEdit(void);
