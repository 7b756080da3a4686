// The document's edit-callback table: installation, the forwarding operations with their fallbacks, the
// edit-object record and the style-property update that list and table editing use.
#include "edr/editcallbacks.h"

#include <atomic>

#include "edr/changeset.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/events.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "edr_record.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "services_internal.h"

namespace {

using edr_edit::kNoEditOperation;
using edr_err::kBadArgument;

// The pointer is stored, not copied, so an installed table must stay alive and in place for as
// long as it can be reached here. Null is a valid state: transactions then go to the change set
// and setAnnotationContent answers kNoEditOperation.
std::atomic<const Edr_EditServices *> editServices{nullptr};

// The acquire load pairs with the release store in Edr_Services_installEdit, so a thread that sees
// the new pointer also sees the entries written before it was installed. Callers load once into a
// local and test and call through that one, so an install in between cannot swap the table under
// them.
const Edr_EditServices *services() { return editServices.load(std::memory_order_acquire); }

// The installed table, read without a lock: the table is written once per import, under the write lock,
// before editing begins.
const Edr_DocumentEditCallbacks &table(Edr *doc) { return doc->editCallbacks; }

// A failed operation leaves the flag as it was; nothing here ever clears it. Callers can therefore
// pass their result straight in without testing it first.
void markEdited(Edr *doc, long err) {
  if (err == 0) Edr_setEditedFlag(doc, 1);
}

// Without transactions of an installed table, the document's own history records the edit.
long startTransaction(Edr *doc) {
  // The slot is tested as well as the table, so a table without this entry still gets the change
  // set's transaction. The stop and cancel wrappers choose in the same way, each for its own slot.
  const Edr_EditServices *s = services();
  return s != nullptr && s->startTransaction != nullptr ? s->startTransaction(doc) : Edr_ChangeSet_startTransaction(doc);
}
long stopTransaction(Edr *doc) {
  const Edr_EditServices *s = services();
  return s != nullptr && s->stopTransaction != nullptr ? s->stopTransaction(doc) : Edr_ChangeSet_stopTransaction(doc);
}
void cancelTransaction(Edr *doc) {
  const Edr_EditServices *s = services();
  if (s != nullptr && s->cancelTransaction != nullptr)
    s->cancelTransaction(doc);
  else
    Edr_ChangeSet_cancelTransaction(doc);
}

// Runs one section operation inside a transaction of its own: marked edited and closed on success, cancelled
// on any failure (the empty slot included) so that no change set is left behind.
template <class Call>
long inSectionTransaction(Edr *doc, bool present, Call call) {
  if (doc == nullptr) return kBadArgument;
  long err = startTransaction(doc);
  if (err != 0) return err;
  // An empty slot is found only after the transaction has been opened, so it takes the same
  // cancelling path as a failed call. For a table without moveSection the sequence is start,
  // kNoEditOperation, cancel, and the document is not marked edited.
  err = present ? call() : kNoEditOperation;
  if (err != 0) {
    cancelTransaction(doc);
    return err;
  }
  // The mark is set while the transaction is still open, so it stands even if stopTransaction then
  // returns an error, which is passed on to the caller.
  markEdited(doc, 0);
  return stopTransaction(doc);
}

// Model document types whose section numbers are laid-out pages.
constexpr int32_t kDocTypeXls = 324;
constexpr int32_t kDocTypeXlsx = 331;
// The page store's answer when no such laid-out page exists.
constexpr long kNoSuchPage = 4097;

}  // namespace

void Edr_Services_installEdit(const Edr_EditServices *t) { editServices.store(t, std::memory_order_release); }
const Edr_EditServices *Edr_Services_getEdit(void) { return services(); }

// ---------------------------------------------------------------------------------------------------------
// Installation.

long Edr_setDocumentEditCallback(Edr *doc, Edr_DocumentEditCallbacks *callbacks) {
  // Both pointers are read further down, and a null table is refused, so this call cannot be used
  // to uninstall; an all-zero table has that effect.
  if (doc == nullptr || callbacks == nullptr) return kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  WenaxContext *ctx = doc->context;
  // Without a context there is no property to consult and editing counts as allowed, the same
  // answer as for a context that lacks the key.
  uint32_t allowed = ctx != nullptr ? Pal_Properties_getInt(ctx, ctx->properties, edr_edit::kDocEditableKey, 1) : 1;
  // Any value but 1 forbids editing. The flag is cleared in the caller's own structure, so the
  // caller can see the refusal after the call, and the other entries are still installed.
  if (allowed != 1) callbacks->editable = 0;
  // Must be read before the copy below overwrites the old table, since the event depends on the
  // change from one to the other.
  bool wasEditable = doc->editCallbacks.editable != 0;
  doc->editCallbacks = *callbacks;
  Edr_writeUnlockDocument(doc);
  // Sent only on the step from not editable to editable, and after the lock is released so that
  // handlers do not run under it. Installing editable 1 over an all-zero table sends it once;
  // installing the same table again sends nothing.
  if (!wasEditable && callbacks->editable != 0) Edr_Event_dispatchInfo(doc, edr_edit::kInfoEditable, 0);
  return 0;
}

long Edr_getDocumentEditCallback(Edr *doc, Edr_DocumentEditCallbacks *callbacks) {
  if (doc == nullptr || callbacks == nullptr) return kBadArgument;
  // The read lock keeps an installation from replacing the table halfway through the copy, so the
  // caller gets entries that belong together.
  long err = Edr_readLockDocument(doc);
  if (err != 0) return err;
  *callbacks = doc->editCallbacks;
  Edr_readUnlockDocument(doc);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Forwarding.

long Edr_Document_Edit_setStyle(Edr *doc, Edr_Object *group, Edr_StyleRule **rule) {
  if (rule == nullptr) return kBadArgument;
  // The rule is consumed even when the document is missing, so a caller has the same duty on every
  // path that gets past the null check on rule: none.
  if (doc == nullptr) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
    return kBadArgument;
  }
  if (table(doc).setStyle != nullptr) {
    long err = table(doc).setStyle(doc, group, rule);
    // The callback takes the rule over; a rule left behind is not the caller's to free either.
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
    return err;
  }
  // The model takes the rule over whether or not it can set it.
  long err = Edr_Obj_setGroupInlineStyleRule(doc, group, *rule);
  *rule = nullptr;
  return err;
}

long Edr_Document_Edit_deleteObject(Edr *doc, Edr_Object *object) {
  if (doc == nullptr) return kBadArgument;
  long err;
  // An installed callback is given the object as it is, null included; only the model's path
  // treats null as nothing to do.
  if (table(doc).deleteObject != nullptr) {
    err = table(doc).deleteObject(doc, object);
  } else {
    // Nothing to delete is no edit.
    if (object == nullptr) return 0;
    // The model's destroy marks the sections after a top-level section changed before it unlinks it, and
    // drops the reference it is given: a claim of our own, so that the caller keeps its handle.
    Edr_Object *own = nullptr;
    err = Edr_Obj_claimHandle(doc, object, &own);
    // If the claim failed there is no reference to give away, so the destroy is skipped and the
    // claim's error is what the caller gets.
    if (err == 0) err = Edr_Obj_destroy(doc, own);
  }
  markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_insertNewTable(Edr *doc, int32_t rows, int32_t columns, int32_t position, uint32_t *changed) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).insertNewTable == nullptr) return kNoEditOperation;
  // Stands in when the caller does not ask for the flag, because the edited mark depends on it
  // either way. It is zeroed first, so a callback that never writes it counts as having changed
  // nothing.
  uint32_t own = 0;
  uint32_t *flag = changed != nullptr ? changed : &own;
  *flag = 0;
  long err = table(doc).insertNewTable(doc, rows, columns, position, flag);
  // Two conditions must hold: the callback reports a change, and markEdited sees a result of 0. A
  // successful call that inserted nothing leaves the document unmarked.
  if (*flag != 0) markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_setHyperlink(Edr *doc, const char16_t *text) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).setHyperlink == nullptr) return kNoEditOperation;
  long err = table(doc).setHyperlink(doc, text);
  markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_moveSection(Edr *doc, int32_t section, int32_t destination) {
  // Tested here although inSectionTransaction tests it too, because table(doc) on the next line
  // already reads the record.
  if (doc == nullptr) return kBadArgument;
  auto fn = table(doc).moveSection;
  return inSectionTransaction(doc, fn != nullptr, [&] { return fn(doc, section, destination); });
}

long Edr_Document_Edit_duplicateSection(Edr *doc, int32_t section, int32_t copy) {
  if (doc == nullptr) return kBadArgument;
  auto fn = table(doc).duplicateSection;
  return inSectionTransaction(doc, fn != nullptr, [&] { return fn(doc, section, copy); });
}

long Edr_Document_Edit_deleteSection(Edr *doc, int32_t section) {
  if (doc == nullptr) return kBadArgument;
  auto fn = table(doc).deleteSection;
  return inSectionTransaction(doc, fn != nullptr, [&]() -> long {
    int32_t number = section;
    int32_t type = 0;
    // For these two types the caller's number counts laid-out pages, so it is translated to the
    // section behind the page before the callback sees it. Other types, and a document whose type
    // cannot be read, use the number unchanged.
    if (Edr_getDocType(doc, &type) == 0 && (type == kDocTypeXlsx || type == kDocTypeXls)) {
      const Edr_VisualServices *v = EDR_SERVICE(visual);
      // Returning from the lambda, here or on a failed lookup, makes inSectionTransaction cancel,
      // so the callback never receives an untranslated page number.
      if (v == nullptr || v->getSectionAndPage == nullptr) return kNoSuchPage;
      int32_t page = 0;
      // Only the section is wanted; the page within it is received because the service reports
      // both, and is then dropped.
      long err = v->getSectionAndPage(&number, &page, doc, section);
      if (err != 0) return err;
    }
    return fn(doc, number);
  });
}

long Edr_Document_Edit_addSection(Edr *doc, int32_t section) {
  if (doc == nullptr) return kBadArgument;
  auto fn = table(doc).addSection;
  return inSectionTransaction(doc, fn != nullptr, [&] { return fn(doc, section); });
}

long Edr_Document_Edit_deleteTableElement(Edr *doc, int32_t kind, uint32_t *selectionCleared) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).deleteTableElement == nullptr) return kNoEditOperation;
  // Kept apart from selectionCleared, which goes to the callback untouched: a cleared selection
  // alone does not mark the document edited.
  uint32_t changed = 0;
  long err = table(doc).deleteTableElement(doc, kind, &changed, selectionCleared);
  if (changed != 0) markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_insertTableRow(Edr *doc, int32_t position) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).insertTableRow == nullptr) return kNoEditOperation;
  uint32_t changed = 0;
  long err = table(doc).insertTableRow(doc, position, &changed);
  if (changed != 0) markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_insertTableColumn(Edr *doc, int32_t position) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).insertTableColumn == nullptr) return kNoEditOperation;
  uint32_t changed = 0;
  long err = table(doc).insertTableColumn(doc, position, &changed);
  if (changed != 0) markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_getIndentLevel(Edr *doc, Edr_Object *object, int32_t *level, int32_t *largest) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).getIndentLevel == nullptr) return kNoEditOperation;
  return table(doc).getIndentLevel(doc, object, level, largest);
}

long Edr_Document_Edit_setIndentLevel(Edr *doc, Edr_Object *object, int32_t level) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).setIndentLevel == nullptr) return kNoEditOperation;
  long err = table(doc).setIndentLevel(doc, object, level);
  markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_getListProperty(Edr *doc, Edr_Object *object, Edr_ListProperty *property) {
  if (doc == nullptr || property == nullptr) return kBadArgument;
  // A format without lists answers with a default record and success, so callers need no special
  // case, unlike the indent-level calls, which report kNoEditOperation.
  if (table(doc).getListProperty == nullptr) {
    *property = Edr_ListProperty{};
    return 0;
  }
  return table(doc).getListProperty(doc, object, property);
}

long Edr_Document_Edit_setListProperty(Edr *doc, Edr_Object *object, Edr_ListProperty *property) {
  if (doc == nullptr) return kBadArgument;
  // With no list support this succeeds without doing anything, and returns before markEdited so
  // the document stays unmarked. The same holds for refreshList.
  if (table(doc).setListProperty == nullptr) return 0;
  long err = table(doc).setListProperty(doc, object, property);
  markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_refreshList(Edr *doc, Edr_Object *object) {
  if (doc == nullptr) return kBadArgument;
  if (table(doc).refreshList == nullptr) return 0;
  long err = table(doc).refreshList(doc, object);
  markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_isObjEditable(Edr *doc, Edr_Object *object, uint32_t *editable, Edr_EditObjData *data) {
  if (doc == nullptr || editable == nullptr) return kBadArgument;
  if (table(doc).isObjEditable == nullptr) return kNoEditOperation;
  return table(doc).isObjEditable(doc, object, editable, data);
}

long Edr_Document_Edit_getSelectionDefaultUnit(Edr *doc, uint32_t *unit) {
  if (doc == nullptr || unit == nullptr) return kBadArgument;
  if (table(doc).selectionDefaultUnit == nullptr) return kNoEditOperation;
  return table(doc).selectionDefaultUnit(unit);
}

long Edr_Document_Edit_addInk(Edr *doc, Edr_Object *target, Edr_Object *fallback, int32_t page, Wasp_Path *path,
                              int32_t penWidth, int32_t penHeight, uint32_t colour, int32_t brush1, int32_t brush2,
                              Edr_Object **out) {
  // Cleared before any check, so the caller finds null rather than an old handle when the call is
  // refused early.
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return kBadArgument;
  if (table(doc).addInk == nullptr) return kNoEditOperation;
  long err = table(doc).addInk(doc, target, fallback, page, path, penWidth, penHeight, colour, brush1, brush2, out);
  markEdited(doc, err);
  return err;
}

long Edr_Document_Edit_setAnnotationContent(Edr *doc, Edr_AnnotationRecord *annotation, const char *text) {
  if (doc == nullptr) return kBadArgument;
  // This operation comes from the process-wide services table, not from the document's own
  // callback table, so it does not depend on which format installed its callbacks.
  const Edr_EditServices *s = services();
  if (s == nullptr || s->annotationSetContent == nullptr) return kNoEditOperation;
  long err = s->annotationSetContent(doc, annotation, text);
  markEdited(doc, err);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// The edit-object record.

long Edr_EditObjData_initialise(Edr *doc, Edr_Object *object, Edr_EditObjData *data) {
  // The record is reset before the other checks, so after a refusal it holds no stale handles. A
  // null object is accepted, even without a document, and gives an empty record. Otherwise the
  // record owns a claim on the object, which Edr_EditObjData_finalise gives back.
  if (data == nullptr) return kBadArgument;
  *data = Edr_EditObjData{};
  if (object == nullptr) return 0;
  if (doc == nullptr) return kBadArgument;
  return Edr_Obj_claimHandle(doc, object, &data->object);
}

void Edr_EditObjData_finalise(Edr *doc, Edr_EditObjData *data) {
  if (data == nullptr || doc == nullptr) return;
  Edr_Obj_releaseHandle(doc, data->object);
  // The kind says which of first and second the record holds a claim on. It must still have the
  // value it had when those were filled in: changing it beforehand would release the wrong handles
  // or leave some claimed. For other kinds both are left alone.
  switch (data->kind) {
    case edr_editobj::kDrawingBoth:
    case edr_editobj::kDrawingBothAlt:
      Edr_Obj_releaseHandle(doc, data->first);
      Edr_Obj_releaseHandle(doc, data->second);
      break;
    case edr_editobj::kDrawingSecond:
      Edr_Obj_releaseHandle(doc, data->second);
      break;
    case edr_editobj::kTextInFirst:
      Edr_Obj_releaseHandle(doc, data->first);
      break;
    default:
      break;
  }
  *data = Edr_EditObjData{};
}

// ---------------------------------------------------------------------------------------------------------
// Group style properties.

long Edr_Sel_updateGroupStyleProp(Edr *doc, const Edr_Style_Property *properties, int32_t count, Edr_Object *group,
                                  int remove) {
  // An empty list is a success before the pointers are looked at, so properties may be null when
  // count is 0.
  if (count <= 0) return 0;
  if (doc == nullptr || properties == nullptr || group == nullptr) return kBadArgument;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getStyleRule(doc, group, &rule);
  // A group without a style rule starts from a fresh one, so the loop below can treat both cases
  // alike.
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  bool changed = false;
  for (int32_t i = 0; i < count && err == 0; ++i) {
    const Edr_Style_Property &p = properties[i];
    // Id 0 marks an entry to pass over, not the end of the list: with ids 5, 0 and 9, both 5 and 9
    // are applied.
    if (p.id == 0) continue;
    int one = 0;
    err = remove ? Edr_StyleRule_removeProperty(rule, p.id, &one) : Edr_StyleRule_addPropertyUnique(rule, &p, &one);
    // Accumulated over the whole list, so one property that took effect is enough to go on, even
    // if later ones change nothing.
    changed = changed || one != 0;
  }
  // After an error, or when nothing changed, the rule is dropped here and never reaches setStyle.
  // Removing properties the rule does not hold thus ends with 0, no undo record and no call to the
  // format.
  if (err != 0 || !changed) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The style the group had is kept for undo before the format changes it; a failure to record leaves the
  // edit to go ahead, as tree changes do.
  if (Edr_writeLockDocument(doc) == 0) {
    Edr_ChangeSet_Tree_setStyle(doc, group, rule);
    Edr_writeUnlockDocument(doc);
  }
  // Called after the write lock is released. setStyle consumes the rule on success and failure
  // alike, so it must not be destroyed here.
  return Edr_Document_Edit_setStyle(doc, group, &rule);
}

namespace {
// Unlike the edit services, this table is held by value, so the structure passed to the installer
// may go away after the call.
Edr_TableEditServices g_tableEdit{};
}  // namespace

void Edr_installTableEditServices(const Edr_TableEditServices *services) {
  g_tableEdit = services != nullptr ? *services : Edr_TableEditServices{};
}

// Never null, and the address stays the same across installations, so it is the single entries
// that need testing before use: they are all empty until a table is installed, and again after
// null is installed.
const Edr_TableEditServices *Edr_getTableEditServices(void) { return &g_tableEdit; }
