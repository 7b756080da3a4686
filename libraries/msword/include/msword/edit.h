// Editing of Word binary documents: the DOC table of edit callbacks, the DOC document record they read, the
// handlers DOC registers on the word-processing editing context, the DOC tests of what may be selected and
// edited, and the object deletion shared by every word-processing format.
//
// DOC import ends by attaching an Export_PrivData to the document's root and calling
// MSWord_Edit_setDocumentCallbacks. Lists, indentation, editability walks and tables are carried out by the
// shared word-processing editing, which these callbacks reach through MSWord_WordEditServices until they
// can call it directly.
#pragma once

#include <cstdint>

#include "edr/editcallbacks.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "msword/export.h"

struct Word_Edit;
struct Wordml_Stsh;
struct Export_Lst;

// Group types of the word-processing dictionary used here.
namespace msword_group {
constexpr uint32_t kColumnBreak = 3;
constexpr uint32_t kMasterSection = 25;
constexpr uint32_t kPageBreak = 27;
constexpr uint32_t kParagraph = 29;
constexpr uint32_t kParagraphFrame = 30;
constexpr uint32_t kSection = 34;
constexpr uint32_t kTableCell = 38;
constexpr uint32_t kTextGroup = 47;
}  // namespace msword_group

// Field types of WenaxWordFieldType: 1 and 95 (and no value) mean that the run is no field.
namespace msword_field {
constexpr int32_t kNone = 1;
constexpr int32_t kNoneAlt = 95;
constexpr int32_t kHyperlink = 88;
}  // namespace msword_field

// Flag bit of removePrivData's kind: the paragraph's list data goes.
constexpr int32_t kMSWord_RemoveListData = 8;


// The format's tests handed to the shared editability walk: (document, object, in/out answer).
typedef long (*MSWord_TestFn)(Edr *document, Edr_Object *object, uint32_t *answer);
// The context's hooks that a format fills.
typedef long (*MSWord_UpdatePrivDataFn)(Edr *document, Edr_Object *object, void *data, int32_t kind);
typedef long (*MSWord_RemovePrivDataFn)(Edr *document, Edr_Object *object, int32_t kind);
typedef long (*MSWord_FieldCodeFn)(Edr *document, Edr_Object *group);

// The shared word-processing editing the DOC callbacks forward to. A missing slot answers 9 (nothing
// installed), the table slots 1554; the registration slots are skipped.
struct MSWord_WordEditServices {
  void (*setPrivDataHandlers)(Word_Edit *edit, MSWord_UpdatePrivDataFn update, MSWord_RemovePrivDataFn remove);
  void (*setFieldCodeHandler)(Word_Edit *edit, MSWord_FieldCodeFn handler);
  long (*removeFieldCodeProperties)(Word_Edit *edit, Edr_Object *group);
  long (*removeHyperlinkStyle)(Edr *document, Edr_Object *group);
  long (*isEditable)(Edr *document, Edr_Object *object, MSWord_TestFn selectable, MSWord_TestFn textObject,
                     uint32_t *editable, Edr_EditObjData *data);
  long (*getIndent)(Word_Edit *edit, Edr_Object *object, int32_t *level, int32_t *largest);
  long (*setIndent)(Word_Edit *edit, Edr_Object *object, int32_t level);
  long (*getListProp)(Word_Edit *edit, Edr_Object *object, Edr_ListProperty *property);
  long (*setListProp)(Word_Edit *edit, Edr_Object *object, Edr_ListProperty *property);
  long (*refreshList)(Word_Edit *edit, Edr_Object *object);
  long (*removeListPrivData)(Edr *document, Edr_Object *paragraph);
  long (*insertNewTable)(Word_Edit *edit, int32_t rows, int32_t columns, int32_t position, uint32_t *changed);
  long (*deleteTableElement)(Word_Edit *edit, int32_t kind, uint32_t *changed, uint32_t *selectionCleared);
  long (*insertTableRow)(Word_Edit *edit, int32_t position, uint32_t *changed);
  long (*insertTableColumn)(Word_Edit *edit, int32_t position, uint32_t *changed);
  // DOC export's handlers of paragraph private data.
  Edr_PrivCopyFn copyParagraphPrivData;
  Edr_PrivDumpFn dumpParagraphPrivData;
  Edr_PrivDestroyFn releaseParagraphPrivData;
};
// Replaces the word-processing editing the callbacks reach; a null table restores the word edit context's own
// operations, which are reached until another table is installed.
void MSWord_Edit_installWordEditServices(const MSWord_WordEditServices *services);

// Installs the DOC table through Edr_setDocumentEditCallback and returns its result.
long MSWord_Edit_setDocumentCallbacks(Edr *document);

// Registration on the editing context; a null context is ignored. The list handler fills the list look,
// renumbering, level, deepest-level and first-item hooks.
void MsWord_Edit_registerListHandler(Word_Edit *edit);
void MsWord_Edit_registerPrivDataHandler(Word_Edit *edit);
void MsWord_Edit_registerFieldCodeHandler(Word_Edit *edit);

// Gives the target group a deep copy of the source paragraph's private data: 16 for a null document, 8 when
// either object is not a group, 0 when the source has none.
long MSWord_Edit_copyParagraphPrivData(Edr *document, Edr_Object *source, Edr_Object *target);

// The DOC tests of the editability walk; 16 for a null document or answer.
long EdrParser_TextObj_isEditable(Edr *document, Edr_Object *object, uint32_t *answer);
long EdrParser_isSelectable(Edr *document, Edr_Object *object, uint32_t *answer);

// Fields: whether the run's first style gives WenaxWordFieldType a value other than 1 and 95, and that value
// (1 when absent) from the n-th style.
int EdrParser_TextGroup_isField(Edr *document, Edr_Object *run);
long EdrParser_TextGroup_getFieldType(Edr *document, Edr_Object *run, int32_t index, int32_t *type);

// The list record of the paragraph's carry-over data; null when it has none or is in no list.
long EdrParser_Paragraph_getList(Edr *document, Edr_Object *paragraph, Export_Lst **list);
// Whether the paragraph ends in a page break, through any anchor groups that hold its last child.
int EdrParser_Paragraph_containsPageBreak(Edr *document, Edr_Object *paragraph);

// Deletes the object and climbs to remove the containers it leaves without useful content; a paragraph that
// is the only child of a table cell keeps one run holding a paragraph separator. The caller keeps its handle
// on the object. Shared by every word-processing format.
long Word_EditText_deleteObject(Word_Edit *edit, Edr *document, Edr_Object *object);
