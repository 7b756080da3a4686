// The edit-callback table of word-processing package documents with its forwarders to the word edit
// context, the style setter that keeps the round-trip records true, the format's editability tests, and
// the editing hooks of the import driver.
#include "wordml/wordml_edit.h"

#include "wordml/hooks.h"
#include "wordml/saveback.h"
#include "wordml/stsh.h"
#include "wordml/word_edit.h"
#include "wordml/word_editlist.h"
#include "wordml/wordml.h"

#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/save.h"
#include "edr/style.h"
#include "edr/stylerule.h"

namespace {

// Answers a lookup that worked but found nothing usable: no root, a record of another kind, no
// edit context, no style sheet, or an object that is not the expected text.
constexpr long kBadObject = 8;
// Answers null pointers from the caller, tested before any object handle is taken.
constexpr long kBadArgument = 16;

// The root's round-trip record, or NULL; the error of the lookups.
long documentRecord(Edr *document, Wordml_Document **record) {
  *record = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(document, &root);
  if (err != 0) return err;
  if (root == nullptr) return kBadObject;
  void *data = nullptr;
  err = Edr_Obj_getPrivData(document, root, &data);
  Edr_PrivCopyFn c = nullptr;
  Edr_PrivDumpFn d = nullptr;
  Edr_PrivDestroyFn x = nullptr;
  if (err == 0 && data != nullptr) err = Edr_Obj_getPrivDataCallbacks(document, root, &c, &d, &x);
  // The handle goes back before either error is looked at, so the failing paths below hold
  // nothing.
  Edr_Obj_releaseHandle(document, root);
  if (err != 0) return err;
  // Private data is an untyped pointer, so its destroy callback serves as the type tag. Only data
  // registered with Wordml_Opaque_destroyDocument may be cast to Wordml_Document; anything else
  // ends as kBadObject.
  if (data == nullptr || x != Wordml_Opaque_destroyDocument) return kBadObject;
  *record = static_cast<Wordml_Document *>(data);
  return 0;
}

// The context hangs on the root's record, so a document whose record has no context yet gives
// kBadObject and leaves the out-pointer null.
long contextOf(Edr *document, Word_Edit **context) {
  *context = nullptr;
  Wordml_Document *record = nullptr;
  long err = documentRecord(document, &record);
  if (err != 0) return err;
  if (record->edit == nullptr) return kBadObject;
  *context = record->edit;
  return 0;
}

// Consumes the rule: past the argument check every path runs to the end, where what is left in
// *rule is destroyed and the pointer nulled, on failure too. The steps are chained through err, so
// the first failure skips the later ones. A null *rule is valid and takes the group's style away.
long setStyle(Edr *document, Edr_Object *group, Edr_StyleRule **rule) {
  if (rule == nullptr) return kBadArgument;
  Edr_StyleRule *copy = nullptr;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, group, &type);
  bool run = type == Wordml_Group_columnBreak || type == Wordml_Group_pageBreak || type == Wordml_Group_textGroup;
  // Word_Style_addRuleUnique gets the address of the caller's pointer, so the update of the
  // round-trip record below works from this copy instead. Only paragraphs, runs and breaks need
  // one; for other groups copy stays null and that update is skipped.
  if (err == 0 && *rule != nullptr && (run || type == Wordml_Group_paragraph)) err = Edr_StyleRule_copy(&copy, *rule);
  Wordml_Document *record = nullptr;
  if (err == 0) err = documentRecord(document, &record);
  if (err == 0 && record->sheet == nullptr) err = kBadObject;
  uint32_t atom = 0;
  if (err == 0 && *rule != nullptr) {
    // The record's sheet and counter stand in for the import's style-sheet wrapper.
    Wordml_Stsh stsh{};
    stsh.document = document;
    stsh.sheet = record->sheet;
    stsh.counter = record->ruleCount;
    err = Word_Style_addRuleUnique(document, record->sheet, &stsh, Wordml_genStyleName, rule, &atom, nullptr);
    // Written back even when adding failed, so the next call continues the count from where this
    // one stopped.
    record->ruleCount = stsh.counter;
    Wordml_Stsh_dropIndex(&stsh);
  }
  if (err == 0) {
    // With a null rule atom is still 0, so both slots are set to 0.
    const uint32_t styles[2] = {atom, 0};
    err = Edr_Obj_setGroupStyles(document, group, styles, 2);
  }
  // Runs only once the group carries its new style, so a failure above leaves the round-trip
  // record as it was. A document without an edit context skips it and still succeeds.
  if (err == 0 && copy != nullptr && record->edit != nullptr) {
    if (type == Wordml_Group_paragraph) {
      // For a paragraph only the alignment is passed on; a rule without TextAlign leaves the
      // record untouched. Runs and breaks hand over the whole copy.
      if (const Edr_Style_Property *align = Edr_StyleRule_getProperty(copy, Edr_Style_PropertyType_TextAlign)) {
        int32_t keyword = Edr_Style_getPropertyValue(align);
        err = Word_Edit_updatePrivData(record->edit, group, &keyword, Opaque_Edr_Update_Alignment);
      }
    } else {
      err = Word_Edit_updatePrivData(record->edit, group, copy, Opaque_Edr_Update_RunStyle);
    }
  }
  Edr_StyleRule_destroy(copy);
  Edr_StyleRule_destroy(*rule);
  *rule = nullptr;
  return err;
}

// This and the next four forwarders share one form: find the context, return the lookup's error if
// there is none, otherwise return what the word edit context answers. On a failed lookup the
// out-parameters are not written.
long getIndentLevel(Edr *document, Edr_Object *object, int32_t *level, int32_t *largest) {
  Word_Edit *context = nullptr;
  long err = contextOf(document, &context);
  return err != 0 ? err : Word_Edit_getIndent(context, object, level, largest);
}

long setIndentLevel(Edr *document, Edr_Object *object, int32_t level) {
  Word_Edit *context = nullptr;
  long err = contextOf(document, &context);
  return err != 0 ? err : Word_Edit_setIndent(context, object, level);
}

long getListProperty(Edr *document, Edr_Object *object, Edr_ListProperty *property) {
  Word_Edit *context = nullptr;
  long err = contextOf(document, &context);
  return err != 0 ? err : Word_EditList_getListProp(context, object, property);
}

long setListProperty(Edr *document, Edr_Object *object, Edr_ListProperty *property) {
  Word_Edit *context = nullptr;
  long err = contextOf(document, &context);
  return err != 0 ? err : Word_EditList_setListProp(context, object, property);
}

long refreshList(Edr *document, Edr_Object *object) {
  Word_Edit *context = nullptr;
  long err = contextOf(document, &context);
  return err != 0 ? err : Word_EditList_refresh(context, object);
}

// Unlike the forwarders above, this one does not look up the edit context. The answer is preset to
// 1, so it stays 1 unless the call writes something else.
long isObjEditable(Edr *document, Edr_Object *object, uint32_t *editable, Edr_EditObjData *data) {
  if (editable == nullptr) return kBadArgument;
  *editable = 1;
  return Word_Edit_isEditable(document, object, EdrParser_WordMl_isSelectable, EdrParser_WordMl_TextObj_isEditable,
                              editable, data);
}

long selectionDefaultUnit(uint32_t *unit) {
  if (unit == nullptr) return kBadArgument;
  *unit = edr_edit::kUnitWord;
  return 0;
}

// ---- The import driver's hooks ---------------------------------------------------------------------------

long createEdit(Edr *document, void *record) {
  auto *d = static_cast<Wordml_Document *>(record);
  if (d == nullptr) return kBadArgument;
  Word_Edit *context = nullptr;
  long err = Word_Edit_create(document, &context);
  if (err != 0) return err;
  // contextOf reads this field, so the forwarders answer kBadObject until it is set. When creation
  // fails the field is not touched.
  d->edit = context;
  Opaque_Edr_registerHandler(context);
  Wordml_Edit_registerListHandler(context);
  return 0;
}

void destroyEdit(void *context) { Word_Edit_destroy(static_cast<Word_Edit *>(context)); }

// The hook has no return value, so the result of clearing the callback is dropped.
void removeSaveAs(Edr *document) { (void)Edr_setSaveAsCallback(document, nullptr); }

}  // namespace

long WordML_Edit_addDocumentCallbacks(Edr *document) {
  if (document == nullptr) return kBadArgument;
  // Value-initialised, so callbacks not assigned below stay null.
  Edr_DocumentEditCallbacks table{};
  table.editable = 1;
  table.setStyle = setStyle;
  table.getIndentLevel = getIndentLevel;
  table.setIndentLevel = setIndentLevel;
  table.getListProperty = getListProperty;
  table.setListProperty = setListProperty;
  table.refreshList = refreshList;
  table.isObjEditable = isObjEditable;
  table.selectionDefaultUnit = selectionDefaultUnit;
  return Edr_setDocumentEditCallback(document, &table);
}

// Folds each failure, from a null document to a foreign record, into a null result; callers that
// need the reason must go another way.
Word_Edit *Wordml_Edit_getContext(Edr *document) {
  Word_Edit *context = nullptr;
  if (document == nullptr || contextOf(document, &context) != 0) return nullptr;
  return context;
}

// Text counts as editable only directly under a run or a break group; under any other parent the
// answer is 0 with no error. The answer is written only on success.
long EdrParser_WordMl_TextObj_isEditable(Edr *document, Edr_Object *object, uint32_t *answer) {
  if (document == nullptr || answer == nullptr) return kBadArgument;
  if (object == nullptr || !Edr_Obj_isText(document, object)) return kBadObject;
  Edr_Object *parent = nullptr;
  long err = Edr_Obj_getParent(document, object, &parent);
  if (err != 0) return err;
  if (parent == nullptr) return kBadObject;
  uint32_t type = 0;
  err = Edr_Obj_getGroupType(document, parent, &type);
  Edr_Obj_releaseHandle(document, parent);
  if (err != 0) return err;
  *answer = type == Wordml_Group_columnBreak || type == Wordml_Group_pageBreak || type == Wordml_Group_textGroup;
  return 0;
}

// Writes the answer only for the kinds it decides on. Other styles, objects that are neither style
// nor group, and unlisted groups such as paragraphs return 0 with the caller's value unchanged, so
// the caller must preset it.
long EdrParser_WordMl_isSelectable(Edr *document, Edr_Object *object, uint32_t *answer) {
  if (document == nullptr || answer == nullptr) return kBadArgument;
  if (object == nullptr) return kBadObject;
  if (Edr_Obj_isStyle(document, object)) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // A failed property read is not passed on: the object is then treated like any other style and
    // the answer stays as preset.
    if (Edr_Obj_getStyleProperty(document, object, &p) == 0 && p.id == Edr_Style_PropertyType_WenaxCommentRangeStart)
      *answer = 0;
    Edr_Style_destroyProperty(&p);
    return 0;
  }
  if (!Edr_Obj_isGroup(document, object)) return 0;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(document, object, &type);
  if (err != 0) return err;
  switch (type) {
    case Wordml_Group_columnBreak:
    case Wordml_Group_drawingCanvas:
    case Wordml_Group_drawingChart:
    case Wordml_Group_drawingDiagram:
    case Wordml_Group_drawingPicture:
    case Wordml_Group_endnote:
    case Wordml_Group_endnoteReference:
    case Wordml_Group_footnote:
    case Wordml_Group_footnoteReference:
    case Wordml_Group_noteAnchor:
    case Wordml_Group_pageBreak:
    case Wordml_Group_picture:
    case Wordml_Group_textGroup:
      *answer = 1;
      return 0;
    case Wordml_Group_section:
      *answer = Edr_Obj_hasParent(document, object) ? 1 : 0;
      return 0;
    default:
      return 0;
  }
}

// Sets four entries and leaves the rest of the table as it came, so other code can fill its own
// hooks before or after.
void Wordml_Edit_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->editCreate = createEdit;
  hooks->editDestroy = destroyEdit;
  hooks->removeSaveAs = removeSaveAs;
  hooks->addEditCallbacks = WordML_Edit_addDocumentCallbacks;
}
