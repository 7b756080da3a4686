// Deleting an object of a word-processing document together with the containers it leaves empty.
#include <atomic>

#include "edr/editcallbacks.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/traverse.h"
#include "msword/edit.h"
#include "msword_internal.h"

namespace {

constexpr long kBadArgument = 16;
constexpr long kNotInstalled = 9;
constexpr char16_t kParagraphSeparator[] = u"\u2029";

uint32_t groupType(Edr *doc, Edr_Object *object) {
  uint32_t atom = 0;
  if (object == nullptr || !Edr_Obj_isGroup(doc, object)) return 0;
  return Edr_Obj_getGroupType(doc, object, &atom) == 0 ? atom : 0;
}

// Whether the group has exactly one child.
bool hasOneChild(Edr *doc, Edr_Object *group) {
  Edr_Object *first = nullptr;
  if (Edr_Obj_getFirstChild(doc, group, &first) != 0 || first == nullptr) return false;
  Edr_Object *second = nullptr;
  long err = Edr_Obj_getNextSibling(doc, first, &second);
  Edr_Obj_releaseHandle(doc, first);
  Edr_Obj_releaseHandle(doc, second);
  return err == 0 && second == nullptr;
}

long objContainsUsefulContentCb(Edr *doc, Edr_Object *object, int *stop, int *, void *data) {
  bool *found = static_cast<bool *>(data);
  if (Edr_Obj_isImage(doc, object) || Edr_Obj_isStyle(doc, object)) {
    *found = true;
  } else if (Edr_Obj_isText(doc, object)) {
    uint32_t editable = 0;
    // A test that cannot answer keeps the container: deleting more than was asked loses text.
    long err = Edr_Document_Edit_isObjEditable(doc, object, &editable, nullptr);
    *found = err != 0 || editable != 0;
  }
  if (*found) *stop = 1;
  return 0;
}

// The paragraph of a single-paragraph table cell keeps one run, formatted like the run just removed.
long refillCellParagraph(Word_Edit *edit, Edr *doc, Edr_Object *paragraph, Edr_Object *lastRun) {
  Edr_Object *run = nullptr;
  long err;
  if (lastRun != nullptr) {
    err = Edr_Primitive_group(doc, paragraph, Edr_InsertPosition_LastChild, 0, &run);
    if (err == 0) err = Edr_Obj_copyGroupTypeAndStyles(doc, run, lastRun);
  } else {
    err = Edr_Primitive_group(doc, paragraph, Edr_InsertPosition_LastChild, msword_group::kTextGroup, &run);
  }
  Edr_Object *text = nullptr;
  if (err == 0) err = Edr_Primitive_text(doc, run, Edr_InsertPosition_LastChild, &text, kParagraphSeparator, 1);
  Edr_Obj_releaseHandle(doc, text);
  if (err == 0) err = msword_internal::removeFieldCode(edit, run);
  Edr_Obj_releaseHandle(doc, run);
  return err;
}

}  // namespace

long Word_EditText_deleteObject(Word_Edit *edit, Edr *doc, Edr_Object *object) {
  if (object == nullptr) return 0;
  if (doc == nullptr) return kBadArgument;
  Edr_Object *current = nullptr;
  long err = Edr_Obj_claimHandle(doc, object, &current);
  if (err != 0) return err;
  Edr_Object *lastRun = nullptr;  // the last run removed from a paragraph
  while (current != nullptr && err == 0) {
    Edr_Object *parent = nullptr;
    if ((err = Edr_Obj_getParent(doc, current, &parent)) != 0) break;
    // The root and detached objects are never removed.
    if (parent == nullptr) break;
    bool isGroup = Edr_Obj_isGroup(doc, current) != 0;
    uint32_t type = isGroup ? groupType(doc, current) : 0;
    if (isGroup && groupType(doc, parent) == msword_group::kParagraph) {
      Edr_Obj_releaseHandle(doc, lastRun);
      lastRun = nullptr;
      err = Edr_Obj_claimHandle(doc, current, &lastRun);
    }
    if (err == 0 && type == msword_group::kParagraph) {
      Edr_Object *cell = nullptr;
      Edr_Obj_getAncestorOfType(doc, current, msword_group::kTableCell, &cell);
      bool keep = cell != nullptr && hasOneChild(doc, cell);
      Edr_Obj_releaseHandle(doc, cell);
      if (keep) {
        err = refillCellParagraph(edit, doc, current, lastRun);
        Edr_Obj_releaseHandle(doc, parent);
        break;
      }
    }
    if (err != 0) {
      Edr_Obj_releaseHandle(doc, parent);
      break;
    }
    if (type == msword_group::kParagraph) {
      // Keep a handle for the list refresh; destroying drops the loop's own.
      Edr_Object *paragraph = nullptr;
      err = Edr_Obj_claimHandle(doc, current, &paragraph);
      if (err == 0) err = Edr_Obj_destroy(doc, current);
      current = nullptr;
      if (err == 0) err = msword_internal::refreshList(edit, paragraph);
      Edr_Obj_releaseHandle(doc, paragraph);
      Edr_Obj_releaseHandle(doc, parent);
      break;
    }
    err = Edr_Obj_destroy(doc, current);
    current = nullptr;
    bool useful = false;
    if (err == 0) err = Edr_traverseHandle(doc, objContainsUsefulContentCb, nullptr, &useful, 0, parent);
    if (err != 0 || useful) {
      Edr_Obj_releaseHandle(doc, parent);
      break;
    }
    current = parent;  // the parent's claim moves to the loop
  }
  Edr_Obj_releaseHandle(doc, current);
  Edr_Obj_releaseHandle(doc, lastRun);
  return err;
}

namespace msword_internal {

long removeFieldCode(Word_Edit *edit, Edr_Object *run) {
  const MSWord_WordEditServices *w = wordEditServices();
  // Without a field-code hook there is nothing to strip.
  return w != nullptr && w->removeFieldCodeProperties != nullptr ? w->removeFieldCodeProperties(edit, run) : 0;
}

long refreshList(Word_Edit *edit, Edr_Object *paragraph) {
  const MSWord_WordEditServices *w = wordEditServices();
  if (w == nullptr || w->refreshList == nullptr) return 0;
  long err = w->refreshList(edit, paragraph);
  // A format without a list handler has no list to renumber; the deletion itself succeeded.
  return err == kNotInstalled ? 0 : err;
}

}  // namespace msword_internal
