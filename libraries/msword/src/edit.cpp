// The DOC table of edit callbacks, the handlers DOC registers on the editing context, and the DOC tests of
// what may be selected and edited.
#include "msword/edit.h"

#include "msword_internal.h"

#include <atomic>
#include <string>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/objecthandle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "url/url.h"
#include "wordml/stsh.h"

namespace {

using edr_edit::kNoEditOperation;
// Zero means success throughout. These codes are returned for conditions found here, while a code
// from a called function is passed on unchanged.
constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kNotInstalled = 9;
constexpr long kBadArgument = 16;

// Null means that nothing is installed, and wordEditServices() then falls back to the default
// table.
std::atomic<const MSWord_WordEditServices *> wordEdit{nullptr};

// Callers keep the result in a local, so the null checks and the call that follows use the same
// table even if another is installed in between.
const MSWord_WordEditServices *word() { return msword_internal::wordEditServices(); }

using Handle = edr::ObjectHandle;

// The DOC document record on the root; 8 when there is no root or no record.
long documentRecord(Edr *doc, Export_PrivData **record) {
  *record = nullptr;
  // A null document is a bad argument, 16, unlike the missing root or record, which give 8.
  if (doc == nullptr) return kBadArgument;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(doc, &root);
  if (err != 0) return err;
  if (root == nullptr) return kBadState;
  void *data = nullptr;
  err = Edr_Obj_getPrivData(doc, root, &data);
  // The root handle is released before the result is looked at, so the failing path releases it
  // too. The record handed out is borrowed: callers here read it and do not free it.
  Edr_Obj_releaseHandle(doc, root);
  if (err != 0) return err;
  if (data == nullptr) return kBadState;
  *record = static_cast<Export_PrivData *>(data);
  return 0;
}

// The record's editing context; 8 when there is none.
long editContext(Edr *doc, Word_Edit **edit) {
  Export_PrivData *record = nullptr;
  long err = documentRecord(doc, &record);
  if (err != 0) return err;
  // A document record may exist without an editing context, so this is checked apart from the
  // record itself.
  if (record->edit == nullptr) return kBadState;
  *edit = record->edit;
  return 0;
}

// A failed lookup gives 0, so callers cannot tell it from a group whose type is 0.
uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t atom = 0;
  return Edr_Obj_getGroupType(doc, object, &atom) == 0 ? atom : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Styles.

long setStyle(Edr *doc, Edr_Object *group, Edr_StyleRule **rule) {
  // Past this check the rule is consumed: every path destroys *rule and sets it to null, on
  // failure as well, so the caller must not use the old pointer afterwards. A null *rule is
  // accepted; the atom then stays 0 and the group is given an empty style list.
  if (rule == nullptr) return kBadArgument;
  Export_PrivData *record = nullptr;
  long err = documentRecord(doc, &record);
  if (err == 0 && record->styles == nullptr) err = kBadState;
  uint32_t atom = 0;
  // An equal rule already in the sheet is reused; a new one is named by the raised counter and taken over.
  if (err == 0 && *rule != nullptr)
    err = Word_Style_addRuleUnique(doc, record->styles->sheet, record->styles, nullptr, rule, &atom, nullptr);
  if (err == 0) {
    // The list ends with a zero atom, and the count of 2 passed along includes that terminator.
    const uint32_t atoms[2] = {atom, 0};
    err = Edr_Obj_setGroupStyles(doc, group, atoms, 2);
  }
  Edr_StyleRule_destroy(*rule);
  *rule = nullptr;
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Hyperlinks as field codes.

constexpr char16_t kLinkLook[] = u"-wenax-underline:underline; color:blue;";
constexpr char16_t kNoLinkLook[] = u"-wenax-underline:none; color:inherit;";
// removeFieldCodeProperties walks this list with a fixed count of 3, so its array and loop must
// change together with the list. These are the same three properties that putFieldProperties adds.
constexpr int32_t kFieldProperties[] = {Edr_Style_PropertyType_WenaxWordFieldCode,
                                        Edr_Style_PropertyType_WenaxWordFieldType,
                                        Edr_Style_PropertyType_WenaxWordFieldBegin};

// The field instruction: ' HYPERLINK "text" ' and U+0001, with backslashes and quotation marks of the text
// escaped by a backslash so that the quoted target ends where the text does.
std::u16string fieldInstruction(const char16_t *text) {
  // For example, the text a"b\c gives HYPERLINK "a\"b\\c" between single spaces, followed by
  // U+0001: the mark and the backslash each gain one backslash and the other characters pass
  // unchanged.
  std::u16string out = u" HYPERLINK \"";
  for (const char16_t *p = text; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'"') out += u'\\';
    out += *p;
  }
  out += u"\" \u0001";
  return out;
}

// Adds the instruction, the field type and the begin mark in turn, stopping at the first failure.
// Properties already added stay on the rule then, so a rule that failed here should be discarded,
// as wordEditHyperlink does.
long putFieldProperties(Edr_StyleRule *rule, const std::u16string &instruction) {
  // One unit more than the instruction is allocated for the closing zero; the length given to the
  // property leaves that zero out.
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((instruction.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return kNoMemory;
  std::copy(instruction.begin(), instruction.end(), copy);
  copy[instruction.size()] = 0;
  Edr_Style_Property code;
  Edr_Style_initialiseProperty(&code);
  Edr_Style_setPropertyString(&code, Edr_Style_PropertyType_WenaxWordFieldCode, copy,
                              static_cast<int64_t>(instruction.size()));
  long err = Edr_StyleRule_addPropertyUnique(rule, &code, nullptr);
  // Destroyed whether or not the rule accepted it. The result is kept in err and decides whether
  // the two number properties follow.
  Edr_Style_destroyProperty(&code);
  Edr_Style_Property number;
  Edr_Style_initialiseProperty(&number);
  if (err == 0) {
    Edr_Style_setPropertyNumber(&number, Edr_Style_PropertyType_WenaxWordFieldType, msword_field::kHyperlink);
    err = Edr_StyleRule_addPropertyUnique(rule, &number, nullptr);
  }
  if (err == 0) {
    Edr_Style_setPropertyNumber(&number, Edr_Style_PropertyType_WenaxWordFieldBegin, 1);
    err = Edr_StyleRule_addPropertyUnique(rule, &number, nullptr);
  }
  return err;
}

// A bookmark name (neither slash nor backslash) links inside the document.
Url *linkTarget(const char16_t *text) {
  std::u16string target = text;
  // For example, intro becomes #intro, while docs/intro stays as it is. An empty text would become
  // a lone #, but wordEditHyperlink treats empty text as removal and does not come here with it.
  if (target.find_first_of(u"\\/") == std::u16string::npos) target.insert(target.begin(), u'#');
  return Url_create(target.c_str());
}

// Called for the objects of the selection. The link is put on the group that holds a text, not on
// the text itself, and objects that are not text are passed over. The Url in data stays the
// caller's, which destroys it after the walk.
long editHyperlinkCallback(Edr *doc, Edr_Object *object, int *stop, void *data) {
  if (!Edr_Obj_isText(doc, object)) return 0;
  Handle parent(doc);
  long err = Edr_Obj_getParent(doc, object, parent.out());
  if (err != 0) return err;
  // A text without a parent ends the walk early but is not reported as an error.
  if (parent.get() == nullptr) {
    *stop = 1;
    return 0;
  }
  return Edr_Obj_setHyperlink(doc, parent.get(), static_cast<const Url *>(data), 0);
}

// Null or empty text removes the link look and field properties; other text makes a link. The look
// is applied to the selection first, then the resulting rule is fetched, its field properties are
// changed, and it is set on the parent of the first selected object. The rule must be fetched
// after the look is applied, or it would lack the new underline and colour.
long wordEditHyperlink(Edr *doc, const char16_t *text) {
  const Edr_EditServices *s = Edr_Services_getEdit();
  // Every selection operation used below is checked before the first change, so a missing one
  // leaves the document as it was.
  if (s == nullptr || s->selGet == nullptr || s->selDestroy == nullptr || s->selSetStyle == nullptr ||
      s->selGetStyleRule == nullptr || s->selForeachObject == nullptr || s->selFirstHandle == nullptr)
    return kNoEditOperation;
  bool removing = text == nullptr || text[0] == 0;
  Edr_Sel_Node *selection = nullptr;
  long err = s->selGet(doc, &selection);
  // Having no selection is not a failure: err is 0 here and the call succeeds without a change.
  if (err != 0 || selection == nullptr) return err;
  Edr_StyleRule *rule = nullptr;
  Url *url = nullptr;
  err = s->selSetStyle(doc, removing ? kNoLinkLook : kLinkLook);
  if (err == 0) err = s->selGetStyleRule(doc, &rule);
  // The selection may yield no rule without an error; an empty one then takes the field
  // properties.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err == 0 && removing) {
    for (int32_t id : kFieldProperties)
      if (err == 0) err = Edr_StyleRule_removeProperty(rule, id, nullptr);
  } else if (err == 0) {
    err = putFieldProperties(rule, fieldInstruction(text));
    // The target is made before the walk because the callback receives it as its data.
    if (err == 0 && (url = linkTarget(text)) == nullptr) err = kNoMemory;
    if (err == 0) err = s->selForeachObject(doc, selection, editHyperlinkCallback, url);
  }
  if (err == 0) {
    Handle first(doc);
    err = s->selFirstHandle(doc, selection, first.out());
    Handle parent(doc);
    if (err == 0 && first.get() != nullptr) err = Edr_Obj_getParent(doc, first.get(), parent.out());
    // setStyle takes the rule over and leaves the pointer null, so the destroy below acts on a
    // live rule only when this call was not reached.
    if (err == 0 && parent.get() != nullptr) err = setStyle(doc, parent.get(), &rule);
  }
  // Every path that obtained a selection comes through this cleanup, with url still null when a
  // link is removed or a step before its creation failed.
  Url_destroy(url);
  Edr_StyleRule_destroy(rule);
  s->selDestroy(doc, selection);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Forwarders to the shared word-processing editing.

long deleteObject(Edr *doc, Edr_Object *object) {
  // Unlike the forwarders below, this calls the shared text editing directly, so an installed
  // table has no influence on it.
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  return err != 0 ? err : Word_EditText_deleteObject(edit, doc, object);
}

// The pattern of the table forwarders: find the editing context, then look the operation up anew
// on each call, so a table installed after the callbacks were registered still takes effect. A
// document without a context reports that error before a missing operation is noticed.
long insertNewTable(Edr *doc, int32_t rows, int32_t columns, int32_t position, uint32_t *changed) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  if (w == nullptr || w->insertNewTable == nullptr) return kNoEditOperation;
  return w->insertNewTable(edit, rows, columns, position, changed);
}

long deleteTableElement(Edr *doc, int32_t kind, uint32_t *changed, uint32_t *cleared) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  if (w == nullptr || w->deleteTableElement == nullptr) return kNoEditOperation;
  return w->deleteTableElement(edit, kind, changed, cleared);
}

long insertTableRow(Edr *doc, int32_t position, uint32_t *changed) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  if (w == nullptr || w->insertTableRow == nullptr) return kNoEditOperation;
  return w->insertTableRow(edit, position, changed);
}

long insertTableColumn(Edr *doc, int32_t position, uint32_t *changed) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  if (w == nullptr || w->insertTableColumn == nullptr) return kNoEditOperation;
  return w->insertTableColumn(edit, position, changed);
}

long getIndentLevel(Edr *doc, Edr_Object *object, int32_t *level, int32_t *largest) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  // The indent and list forwarders answer 9 when the operation is missing, whereas the table
  // forwarders above answer kNoEditOperation.
  return w != nullptr && w->getIndent != nullptr ? w->getIndent(edit, object, level, largest) : kNotInstalled;
}

long setIndentLevel(Edr *doc, Edr_Object *object, int32_t level) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  return w != nullptr && w->setIndent != nullptr ? w->setIndent(edit, object, level) : kNotInstalled;
}

long getListProperty(Edr *doc, Edr_Object *object, Edr_ListProperty *property) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  return w != nullptr && w->getListProp != nullptr ? w->getListProp(edit, object, property) : kNotInstalled;
}

long setListProperty(Edr *doc, Edr_Object *object, Edr_ListProperty *property) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  return w != nullptr && w->setListProp != nullptr ? w->setListProp(edit, object, property) : kNotInstalled;
}

long refreshList(Edr *doc, Edr_Object *object) {
  Word_Edit *edit = nullptr;
  long err = editContext(doc, &edit);
  if (err != 0) return err;
  const MSWord_WordEditServices *w = word();
  return w != nullptr && w->refreshList != nullptr ? w->refreshList(edit, object) : kNotInstalled;
}

long isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable, Edr_EditObjData *data) {
  if (editable == nullptr) return kBadArgument;
  *editable = 1;
  // No editing context is fetched here, so the question can be answered for a document that has
  // none. If the operation is missing, the result is 9 and the flag keeps the 1 set above.
  const MSWord_WordEditServices *w = word();
  if (w == nullptr || w->isEditable == nullptr) return kNotInstalled;
  // Both DOC tests are handed over as callbacks. Each leaves its answer unwritten in some cases,
  // so whoever calls them must set a starting value.
  return w->isEditable(doc, object, EdrParser_isSelectable, EdrParser_TextObj_isEditable, editable, data);
}

long selectionDefaultUnit(uint32_t *unit) {
  if (unit == nullptr) return kBadArgument;
  *unit = edr_edit::kUnitWord;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The handlers registered on the editing context.

long removeFieldCodeProperties(Edr *doc, Edr_Object *run) {
  if (doc == nullptr || run == nullptr) return kBadArgument;
  // A run that is not a field has nothing to remove and counts as success.
  if (!EdrParser_TextGroup_isField(doc, run)) return 0;
  int32_t type = 0;
  long err = EdrParser_TextGroup_getFieldType(doc, run, 0, &type);
  if (err != 0) return err;
  // The link's style goes before the field properties; if that fails, the run still carries its
  // complete field.
  if (type == msword_field::kHyperlink) {
    const MSWord_WordEditServices *w = word();
    if (w == nullptr || w->removeHyperlinkStyle == nullptr) return kNotInstalled;
    if ((err = w->removeHyperlinkStyle(doc, run)) != 0) return err;
  }
  Edr_Style_Property properties[3];
  for (int i = 0; i < 3; ++i) {
    Edr_Style_initialiseProperty(&properties[i]);
    // The zeros are placeholders for the ids. The final 1 in the update below is the flag
    // removeFromList in editlist.cpp also passes for properties it drops, where 0 goes with values
    // to be set.
    Edr_Style_setPropertyNumber(&properties[i], kFieldProperties[i], 0);
  }
  return Edr_Sel_updateGroupStyleProp(doc, properties, 3, run, 1);
}

long removePrivData(Edr *doc, Edr_Object *object, int32_t kind) {
  if (doc == nullptr) return kBadArgument;
  if (object == nullptr) return kBadState;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(doc, object, &type);
  if (err != 0) return err;
  // kind is a set of bits and only the list bit is acted on; without it the call succeeds and
  // changes nothing. The test comes before the paragraph check, so other groups are refused only
  // when list data is to go.
  if ((kind & kMSWord_RemoveListData) == 0) return 0;
  if (type != msword_group::kParagraph) return kBadState;
  const MSWord_WordEditServices *w = word();
  return w != nullptr && w->removeListPrivData != nullptr ? w->removeListPrivData(doc, object) : kNotInstalled;
}

}  // namespace

// The installed table, else the word edit context's own operations.
const MSWord_WordEditServices *msword_internal::wordEditServices() {
  // The acquire load pairs with the release store in the installer, so a thread that sees the
  // pointer also sees the table contents written before it was installed.
  const MSWord_WordEditServices *installed = wordEdit.load(std::memory_order_acquire);
  return installed != nullptr ? installed : defaultWordEditServices();
}

// Only the pointer is kept, so the table must outlive its use. Passing null brings the default
// operations back.
void MSWord_Edit_installWordEditServices(const MSWord_WordEditServices *services) {
  wordEdit.store(services, std::memory_order_release);
}

long MSWord_Edit_setDocumentCallbacks(Edr *doc) {
  // Value initialisation leaves each callback that is not assigned below null.
  Edr_DocumentEditCallbacks table{};
  table.editable = 1;
  table.setStyle = setStyle;
  table.deleteObject = deleteObject;
  table.insertNewTable = insertNewTable;
  table.setHyperlink = wordEditHyperlink;
  table.deleteTableElement = deleteTableElement;
  table.insertTableRow = insertTableRow;
  table.insertTableColumn = insertTableColumn;
  table.getIndentLevel = getIndentLevel;
  table.setIndentLevel = setIndentLevel;
  table.getListProperty = getListProperty;
  table.setListProperty = setListProperty;
  table.refreshList = refreshList;
  table.isObjEditable = isObjEditable;
  table.selectionDefaultUnit = selectionDefaultUnit;
  return Edr_setDocumentEditCallback(doc, &table);
}

// With no context or no operation this does nothing, and the caller is not told.
void MsWord_Edit_registerPrivDataHandler(Word_Edit *edit) {
  const MSWord_WordEditServices *w = word();
  if (edit != nullptr && w != nullptr && w->setPrivDataHandlers != nullptr)
    w->setPrivDataHandlers(edit, nullptr, removePrivData);
}

// Silent in the same cases as the registration above.
void MsWord_Edit_registerFieldCodeHandler(Word_Edit *edit) {
  const MSWord_WordEditServices *w = word();
  if (edit != nullptr && w != nullptr && w->setFieldCodeHandler != nullptr)
    w->setFieldCodeHandler(edit, removeFieldCodeProperties);
}

// Gives the target its own copy of the source's private data. A source without any counts as
// success, and the target then keeps what it had.
long MSWord_Edit_copyParagraphPrivData(Edr *doc, Edr_Object *source, Edr_Object *target) {
  if (doc == nullptr) return kBadArgument;
  if (!Edr_Obj_isGroup(doc, source) || !Edr_Obj_isGroup(doc, target)) return kBadState;
  void *data = nullptr;
  long err = Edr_Obj_getPrivData(doc, source, &data);
  if (err != 0 || data == nullptr) return err;
  const MSWord_WordEditServices *w = word();
  // The release operation is required before copying because a copy that cannot be attached must
  // be freed. The dump operation is passed on unchecked.
  if (w == nullptr || w->copyParagraphPrivData == nullptr || w->releaseParagraphPrivData == nullptr)
    return kNotInstalled;
  void *copy = nullptr;
  if ((err = w->copyParagraphPrivData(data, &copy)) != 0) return err;
  err = Edr_Obj_setPrivData(doc, target, copy, w->copyParagraphPrivData, w->dumpParagraphPrivData,
                            w->releaseParagraphPrivData);
  // On success the target holds the copy together with its release function; on failure the copy
  // is still ours to free.
  if (err != 0) w->releaseParagraphPrivData(copy);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// The DOC tests.

long EdrParser_TextObj_isEditable(Edr *doc, Edr_Object *object, uint32_t *answer) {
  // The answer is written only where the parent decides it: 1 under a page break, 0 in a field
  // other than a hyperlink or under a group of another kind. In an ordinary text group or a
  // hyperlink the caller's value stands, so it must be set beforehand.
  if (doc == nullptr || answer == nullptr) return kBadArgument;
  if (object == nullptr || !Edr_Obj_isText(doc, object)) return kBadState;
  Handle parent(doc);
  long err = Edr_Obj_getParent(doc, object, parent.out());
  if (err != 0) return err;
  if (parent.get() == nullptr) return kBadState;
  switch (groupType(doc, parent.get())) {
    case msword_group::kPageBreak:
      *answer = 1;
      return 0;
    case msword_group::kTextGroup: {
      // Ordinary text: the caller's starting value is left alone.
      if (!EdrParser_TextGroup_isField(doc, parent.get())) return 0;
      int32_t type = 0;
      if ((err = EdrParser_TextGroup_getFieldType(doc, parent.get(), 0, &type)) != 0) return err;
      // Text of a link stays editable; the result of any other field is the field's to make.
      if (type != msword_field::kHyperlink) *answer = 0;
      return 0;
    }
    default:
      *answer = 0;
      return 0;
  }
}

// As with the text test, the answer is written only for the kinds decided below; for an object
// that is not a group, or a group of another kind, the caller's value stands.
long EdrParser_isSelectable(Edr *doc, Edr_Object *object, uint32_t *answer) {
  if (doc == nullptr || object == nullptr || answer == nullptr) return kBadArgument;
  if (!Edr_Obj_isGroup(doc, object)) return 0;
  switch (groupType(doc, object)) {
    case msword_group::kTextGroup:
    case msword_group::kPageBreak:
      *answer = 1;
      return 0;
    case msword_group::kSection:
    case msword_group::kMasterSection: {
      // A section is marked selectable only when it has a parent; without one the answer is left
      // unwritten rather than set to 0.
      Handle parent(doc);
      long err = Edr_Obj_getParent(doc, object, parent.out());
      if (err != 0) return err;
      if (parent.get() != nullptr) *answer = 1;
      return 0;
    }
    case msword_group::kParagraphFrame:
      *answer = 0;
      return 0;
    default:
      return 0;
  }
}
