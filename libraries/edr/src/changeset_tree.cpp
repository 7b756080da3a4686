// The change recorders of the object tree: insertions, deletions, text replacements and style changes become
// records of the open transaction, which revert and re-apply themselves through ordinary tree operations.
#include <cstring>

#include "document_internal.h"
#include "edr/changeset.h"
#include "edr/editcallbacks.h"
#include "edr/edr-locks.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "pal/mem.h"

namespace {

// Sub-kinds of a tree record.
enum : uint32_t {
  // Replays as nothing in either direction. It stands for an insert position outside the known
  // ones; the record still claims its objects and counts in the version.
  kInert = 0,
  // Has no case in revertObject or applyObject, so it too replays as nothing.
  kInsertUnattached = 1,
  kInsertFirstChild = 2,
  kInsertLastChild = 3,
  kInsertBefore = 5,
  kInsertAfter = 6,
  kInsertReplace = 7,
  kDelete = 8,
  kText = 9,
  kObjectStyle = 10,
  kGroupStyle = 11,
};

// The largest table of the minimal text edit, in cells; longer texts record their changed middles whole.
constexpr uint64_t kMaxDiffCells = uint64_t{1} << 22;

// A stretch of characters and its index: in the old text for a deleted run, in the new text for an
// inserted one. The characters are an owned copy.
struct TextRun {
  int64_t position;
  char16_t *text;
  size_t length;
};

struct RunList {
  TextRun *runs = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

// What one record needs to go both ways. It is allocated zeroed and fields its sub-kind does not
// use stay empty, so destroyChange can also take a change that was built halfway.
struct TreeChange {
  uint32_t subKind;
  // The previous sibling, or the parent when savedAsFirstChild is set.
  Edr_Object *savedPlace;  // claimed, or none
  uint32_t savedAsFirstChild;
  // The object an insertion is placed against; for kInsertReplace, the one being replaced.
  Edr_Object *reference;  // claimed, or none
  RunList deleted;
  RunList inserted;
  // Both rules belong to the change and are destroyed with it; null stands for no rule.
  Edr_StyleRule *oldRule;
  Edr_StyleRule *newRule;
  int32_t ruleKind;
};

void freeRuns(RunList &l) {
  for (size_t i = 0; i < l.count; i++) Pal_Mem_free(l.runs[i].text);
  Pal_Mem_free(l.runs);
  l = RunList{};
}

// Copies the text and adds a terminator that length does not count. The run count rises last, so
// after a failed allocation the list still describes just its complete runs and freeRuns can clear
// it.
long addRun(RunList &l, int64_t position, const char16_t *text, size_t length) {
  if (l.count == l.capacity) {
    size_t capacity = l.capacity == 0 ? 4 : l.capacity * 2;
    auto *grown = static_cast<TextRun *>(Pal_Mem_realloc(l.runs, capacity * sizeof(TextRun)));
    if (grown == nullptr) return Edr_ChangeSet_Err_NoMemory;
    l.runs = grown;
    l.capacity = capacity;
  }
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (copy == nullptr) return Edr_ChangeSet_Err_NoMemory;
  if (length > 0) std::memcpy(copy, text, length * sizeof(char16_t));
  copy[length] = 0;
  l.runs[l.count++] = {position, copy, length};
  return 0;
}

void destroyChange(Edr *doc, TreeChange *c) {
  if (c == nullptr) return;
  if (c->savedPlace != nullptr) Edr_Object_releaseReference(doc, c->savedPlace);
  if (c->reference != nullptr) Edr_Object_releaseReference(doc, c->reference);
  freeRuns(c->deleted);
  freeRuns(c->inserted);
  Edr_StyleRule_destroy(c->oldRule);
  Edr_StyleRule_destroy(c->newRule);
  Pal_Mem_free(c);
}

TreeChange *newChange(uint32_t subKind) {
  auto *c = static_cast<TreeChange *>(Pal_Mem_calloc(1, sizeof(TreeChange)));
  if (c != nullptr) c->subKind = subKind;
  return c;
}

// Fills the slot once the claim has succeeded, so destroyChange releases exactly what was claimed.
// A null object is a success that leaves the slot empty.
long claim(Edr *doc, Edr_Object *obj, Edr_Object **slot) {
  if (obj == nullptr) return 0;
  long err = Edr_Object_claimReference(doc, obj);
  if (err == 0) *slot = obj;
  return err;
}

// Walks from the parent's first child, so the cost grows with the siblings ahead. Null covers
// three cases: the object comes first, has no parent, or its parent is not a group.
Edr_Object *previousSibling(Edr_Object *obj) {
  Edr_Object *parent = obj->parent;
  if (parent == nullptr || !edrIsGroup(parent)) return nullptr;
  Edr_Object *previous = nullptr;
  for (Edr_Object *c = edrGroupData(parent)->firstChild; c != nullptr && c != obj; c = c->next) previous = c;
  return previous;
}

// Where the object stands now: after its previous sibling, else first in its parent, else nowhere.
long savePlace(Edr *doc, Edr_Object *obj, TreeChange *c) {
  c->savedAsFirstChild = 0;
  if (obj == nullptr) return 0;
  // In a parent holding A, B and C, B is saved as after A, and A as the first child of the parent.
  // An object without a parent ends up with no saved place.
  Edr_Object *previous = previousSibling(obj);
  if (previous != nullptr) return claim(doc, previous, &c->savedPlace);
  c->savedAsFirstChild = 1;
  return claim(doc, obj->parent, &c->savedPlace);
}

// Takes over the change in all cases: the history owns or destroys it on success, and it is
// destroyed here on failure. Callers must not touch it afterwards.
long record(Edr *doc, Edr_Object *first, Edr_Object *second, TreeChange *c) {
  Edr_ChangeSet_Record r = {first, second, Edr_ChangeSet_getVTable(doc, Edr_ChangeSet_Kind_Tree), c};
  long err = Edr_ChangeSet_addTransaction(doc, r);
  if (err != 0) destroyChange(doc, c);
  return err;
}

// Puts the run back where the record saved it.
long backToSavedPlace(Edr *doc, Edr_ChangeSet_Record *r, TreeChange *c) {
  // No saved place means the run was outside the tree, so it returns to the unattached objects.
  if (c->savedPlace == nullptr) {
    Edr_moveToUnattached(doc, r->first, r->second);
    return 0;
  }
  int32_t position = c->savedAsFirstChild ? Edr_InsertPosition_FirstChild : Edr_InsertPosition_After;
  return Edr_insertObjectInternal(doc, c->savedPlace, position, r->first, r->second, 0, nullptr);
}

// Removals from the last to the first, then insertions from the first to the last.
long replaceText(Edr *doc, Edr_Object *text, const RunList &removals, const RunList &insertions) {
  Edr_TextData *t = Edr_getTextData(text);
  int64_t current = t->count;
  int64_t reach = current;
  for (size_t i = 0; i < removals.count; i++) reach -= static_cast<int64_t>(removals.runs[i].length);
  for (size_t i = 0; i < insertions.count; i++) reach += static_cast<int64_t>(insertions.runs[i].length);
  // Removals come before insertions, so the text is at its longest either at the start or at the
  // end. With 4 characters, 1 removed and 2 added, the buffer needs 5.
  int64_t size = reach > current ? reach : current;
  if (size < 0) size = current;
  auto *buffer = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(size + 1) * sizeof(char16_t)));
  if (buffer == nullptr) return Edr_ChangeSet_Err_NoMemory;
  if (current > 0) std::memcpy(buffer, t->characters, static_cast<size_t>(current) * sizeof(char16_t));
  int64_t length = current;
  // Removal positions count in the text before any removal, so working from the end keeps the
  // earlier ones valid.
  for (size_t i = removals.count; i-- > 0;) {
    const TextRun &run = removals.runs[i];
    int64_t at = run.position < 0 ? 0 : run.position > length ? length : run.position;
    int64_t n = static_cast<int64_t>(run.length);
    if (n > length - at) n = length - at;
    std::memmove(buffer + at, buffer + at + n, static_cast<size_t>(length - at - n) * sizeof(char16_t));
    length -= n;
  }
  // Insertion positions count in the finished text, which fits because everything ahead of each
  // point is already in place. Turning "abcd" into "axcyd" removes b at 1, then inserts x at 1 and
  // y at 3. Undo swaps the lists: y and x are removed, then b goes in at 1.
  for (size_t i = 0; i < insertions.count; i++) {
    const TextRun &run = insertions.runs[i];
    int64_t at = run.position < 0 ? 0 : run.position > length ? length : run.position;
    int64_t n = static_cast<int64_t>(run.length);
    // Clips the run to the room left in the buffer, which matters when a removal above was cut
    // short.
    if (length + n > size) n = size - length;
    std::memmove(buffer + at + n, buffer + at, static_cast<size_t>(length - at) * sizeof(char16_t));
    std::memcpy(buffer + at, run.text, static_cast<size_t>(n) * sizeof(char16_t));
    length += n;
  }
  buffer[length] = 0;
  long err = Edr_Obj_setTextInternal(doc, text, buffer, static_cast<size_t>(length));
  // Freed here only on failure; after success the buffer is no longer this function's to free.
  if (err != 0) Pal_Mem_free(buffer);
  return err;
}

// A copy of the rule handed to the format's set-style operation, with the write lock given up meanwhile.
long applyObjectStyle(Edr *doc, Edr_Object *obj, const Edr_StyleRule *rule) {
  Edr_StyleRule *copy = nullptr;
  if (rule != nullptr) {
    long err = Edr_StyleRule_copy(&copy, rule);
    if (err != 0) return err;
  }
  // The caller must hold the write lock on entry and has it again on return, whether or not the
  // style call succeeds. The lock is free in between, so nothing read from the document before
  // this point can be assumed unchanged after it.
  Edr_writeUnlockDocument(doc);
  long err = Edr_Document_Edit_setStyle(doc, obj, &copy);
  Edr_writeLockDocumentNonInterruptible(doc);
  return err;
}

long applyGroupStyle(Edr *doc, Edr_Object *group, int32_t kind, const Edr_StyleRule *rule) {
  Edr_StyleRule *copy = nullptr;
  if (rule != nullptr) {
    long err = Edr_StyleRule_copy(&copy, rule);
    if (err != 0) return err;
  }
  // The lock stays held here. The record passes a copy and keeps its own rule, so the same record
  // can be undone and redone repeatedly.
  return Edr_Internal_Obj_setGroupStyleRule(doc, group, kind, copy);
}

long revertObject(Edr *doc, Edr_ChangeSet_Record *r) {
  auto *c = static_cast<TreeChange *>(r->data);
  switch (c->subKind) {
    case kInsertFirstChild:
    case kInsertLastChild:
    case kInsertBefore:
    case kInsertAfter:
    case kDelete:
      // An insertion may have moved objects that already stood elsewhere, so it is undone like a
      // deletion, by going back to the earlier place.
      return backToSavedPlace(doc, r, c);
    case kInsertReplace:
      // The replaced object, kept by the record's claim, takes the place of the one that replaced
      // it.
      return Edr_insertObjectInternal(doc, r->first, Edr_InsertPosition_Replace, c->reference, c->reference, 0,
                                      nullptr);
    case kText:
      return replaceText(doc, r->first, c->inserted, c->deleted);
    case kObjectStyle:
      return applyObjectStyle(doc, r->first, c->oldRule);
    case kGroupStyle:
      return applyGroupStyle(doc, r->first, c->ruleKind, c->oldRule);
    default:
      return 0;
  }
}

long applyObject(Edr *doc, Edr_ChangeSet_Record *r) {
  auto *c = static_cast<TreeChange *>(r->data);
  switch (c->subKind) {
    case kInsertFirstChild:
      return Edr_insertObjectInternal(doc, c->reference, Edr_InsertPosition_FirstChild, r->first, r->second, 0, nullptr);
    case kInsertLastChild:
      return Edr_insertObjectInternal(doc, c->reference, Edr_InsertPosition_LastChild, r->first, r->second, 0, nullptr);
    case kInsertBefore:
      return Edr_insertObjectInternal(doc, c->reference, Edr_InsertPosition_Before, r->first, r->second, 0, nullptr);
    case kInsertAfter:
      return Edr_insertObjectInternal(doc, c->reference, Edr_InsertPosition_After, r->first, r->second, 0, nullptr);
    case kInsertReplace:
      return Edr_insertObjectInternal(doc, c->reference, Edr_InsertPosition_Replace, r->first, r->second, 0, nullptr);
    case kDelete:
      // Detached rather than destroyed: the record's claims hold on to the object so that undo can
      // put it back.
      Edr_moveToUnattached(doc, r->first, r->first);
      return 0;
    case kText:
      return replaceText(doc, r->first, c->deleted, c->inserted);
    case kObjectStyle:
      return applyObjectStyle(doc, r->first, c->newRule);
    case kGroupStyle:
      return applyGroupStyle(doc, r->first, c->ruleKind, c->newRule);
    default:
      return 0;
  }
}

void destroyObjectFn(Edr *doc, Edr_ChangeSet_Record *r) {
  destroyChange(doc, static_cast<TreeChange *>(r->data));
  r->data = nullptr;
}

constexpr Edr_ChangeSet_VTable kTreeTable = {revertObject, applyObject, destroyObjectFn};

// The minimal edit between the two middles: runs of deleted old characters and of inserted new ones, found
// along a longest common subsequence.
long diffMiddles(TreeChange *c, int64_t prefix, const char16_t *a, size_t m, const char16_t *b, size_t n) {
  // One extra row and column stand for the empty prefixes. Two middles of 2047 characters need
  // 2048 * 2048 = 4194304 cells, exactly the limit.
  uint64_t cells = static_cast<uint64_t>(m + 1) * static_cast<uint64_t>(n + 1);
  uint64_t *table = nullptr;
  if (m > 0 && n > 0 && cells <= kMaxDiffCells)
    table = static_cast<uint64_t *>(Pal_Mem_calloc(static_cast<size_t>(cells), sizeof(uint64_t)));
  // Also reached when one side is empty or the table cannot be allocated. The whole middles are
  // then recorded, which replays to the same text with longer runs.
  if (table == nullptr) {
    long err = m > 0 ? addRun(c->deleted, prefix, a, m) : 0;
    if (err == 0 && n > 0) err = addRun(c->inserted, prefix, b, n);
    return err;
  }
  // Cell (i, j) holds the length of the longest common subsequence of the first i old and first j
  // new characters. Row 0 and column 0 rely on the zeroed allocation.
  auto at = [table, n](size_t i, size_t j) -> uint64_t & { return table[i * (n + 1) + j]; };
  for (size_t i = 1; i <= m; i++)
    for (size_t j = 1; j <= n; j++)
      at(i, j) = a[i - 1] == b[j - 1] ? at(i - 1, j - 1) + 1 : (at(i - 1, j) > at(i, j - 1) ? at(i - 1, j) : at(i, j - 1));
  // Marks along the path from (0, 0): 0 keep, 1 delete an old character, 2 insert a new one. Walking back
  // from the end, a tie steps left, which puts a changed stretch's deletions before its insertions.
  auto *marks = static_cast<uint8_t *>(Pal_Mem_malloc(m + n + 1));
  // Without room for the marks, the edit falls back to whole middles as above.
  if (marks == nullptr) {
    Pal_Mem_free(table);
    long err = addRun(c->deleted, prefix, a, m);
    return err == 0 ? addRun(c->inserted, prefix, b, n) : err;
  }
  size_t steps = 0;
  // Each step uses up at least one character, so m + n marks are enough.
  for (size_t i = m, j = n; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && a[i - 1] == b[j - 1]) {
      marks[steps++] = 0;
      i--;
      j--;
    } else if (i == 0) {
      marks[steps++] = 2;
      j--;
    } else if (j == 0) {
      marks[steps++] = 1;
      i--;
    } else if (at(i, j - 1) < at(i - 1, j)) {
      marks[steps++] = 1;
      i--;
    } else {
      marks[steps++] = 2;
      j--;
    }
  }
  Pal_Mem_free(table);
  long err = 0;
  size_t i = 0, j = 0;
  // The marks were written from the end of the texts, so reading them backwards gives text order.
  // i and j count the old and new characters passed so far.
  for (size_t k = steps; k-- > 0 && err == 0;) {
    uint8_t mark = marks[k];
    if (mark == 0) {
      i++;
      j++;
      continue;
    }
    // One run per stretch of equal marks.
    size_t start = mark == 1 ? i : j;
    size_t length = 0;
    while (true) {
      length++;
      if (mark == 1) i++;
      else j++;
      // Stops on the last mark of the stretch, which the outer loop's own decrement then steps
      // past.
      if (k == 0 || marks[k - 1] != mark) break;
      k--;
    }
    // For the middles "bc" and "xcy" after a prefix of 1, this records b deleted at 1, x inserted
    // at 1 and y inserted at 3.
    err = mark == 1 ? addRun(c->deleted, prefix + static_cast<int64_t>(start), a + start, length)
                    : addRun(c->inserted, prefix + static_cast<int64_t>(start), b + start, length);
  }
  Pal_Mem_free(marks);
  return err;
}

}  // namespace

// Needs the document's history state to be in place already; without it setVTable does nothing.
void Edr_ChangeSet_Tree_initialise(Edr *doc) { Edr_ChangeSet_setVTable(doc, Edr_ChangeSet_Kind_Tree, &kTreeTable); }

// Must be called before the tree changes, because savePlace reads where the first object stands
// now. Outside a transaction it returns 0 without checking the position.
long Edr_ChangeSet_Tree_insertObject(Edr *doc, Edr_Object *reference, int32_t position, Edr_Object *first,
                                     Edr_Object *last, int) {
  if (Edr_ChangeSet_isTransactionStarted(doc) == 0) return 0;
  if (position == 3) return Edr_ChangeSet_Err_BadPosition;
  uint32_t subKind = kInert;
  switch (position) {
    case Edr_InsertPosition_Unattached: subKind = kInsertUnattached; break;
    case Edr_InsertPosition_FirstChild: subKind = kInsertFirstChild; break;
    case Edr_InsertPosition_LastChild: subKind = kInsertLastChild; break;
    case Edr_InsertPosition_Before: subKind = kInsertBefore; break;
    case Edr_InsertPosition_After: subKind = kInsertAfter; break;
    case Edr_InsertPosition_Replace: subKind = kInsertReplace; break;
    default: break;
  }
  TreeChange *c = newChange(subKind);
  if (c == nullptr) return Edr_ChangeSet_Err_NoMemory;
  long err = 0;
  // An inert record skips both places, since it will never move anything.
  if (subKind != kInert) {
    err = claim(doc, reference, &c->reference);
    if (err == 0) err = savePlace(doc, first, c);
    // An unattached run inserted as a first child goes back under its reference.
    if (err == 0 && position == Edr_InsertPosition_FirstChild && c->savedPlace == nullptr && c->savedAsFirstChild)
      err = claim(doc, reference, &c->savedPlace);
  }
  if (err != 0) {
    destroyChange(doc, c);
    return err;
  }
  return record(doc, first, last, c);
}

// Call this while the object is still in the tree, or its place can no longer be found. The object
// is recorded as a run of one, both first and last.
long Edr_ChangeSet_Tree_deleteObject(Edr *doc, Edr_Object *object) {
  if (Edr_ChangeSet_isTransactionStarted(doc) == 0) return 0;
  TreeChange *c = newChange(kDelete);
  if (c == nullptr) return Edr_ChangeSet_Err_NoMemory;
  long err = savePlace(doc, object, c);
  if (err != 0) {
    destroyChange(doc, c);
    return err;
  }
  return record(doc, object, object, c);
}

// Compares the new characters with the text the object still holds, so it has to run before the
// text is set. Null characters count as an empty text, which records everything as deleted.
long Edr_ChangeSet_Tree_replaceText(Edr *doc, Edr_Object *text, const char16_t *characters, size_t count) {
  if (Edr_ChangeSet_isTransactionStarted(doc) == 0 || text == nullptr) return 0;
  const Edr_TextData *t = Edr_getTextData(text);
  const char16_t *a = t->characters;
  size_t m = t->count > 0 ? static_cast<size_t>(t->count) : 0;
  const char16_t *b = characters;
  size_t n = characters != nullptr ? count : 0;
  size_t prefix = 0;
  if (m > 0 && n > 0) {
    size_t shorter = m < n ? m : n;
    while (prefix < shorter && a[prefix] == b[prefix]) prefix++;
    // Stopping at the prefix keeps a character from being counted at both ends. For "aa" becoming
    // "aaa" the prefix takes both old characters, leaving one "a" inserted at 2.
    while (m > prefix && n > prefix && a[m - 1] == b[n - 1]) {
      m--;
      n--;
    }
  }
  // Identical texts leave no record, so a transaction with no other change stays empty and its
  // version is dropped on closing.
  if (m == prefix && n == prefix) return 0;
  TreeChange *c = newChange(kText);
  if (c == nullptr) return Edr_ChangeSet_Err_NoMemory;
  long err = diffMiddles(c, static_cast<int64_t>(prefix), a + prefix, m - prefix, b + prefix, n - prefix);
  if (err != 0 || (c->deleted.count == 0 && c->inserted.count == 0)) {
    destroyChange(doc, c);
    return err;
  }
  return record(doc, text, text, c);
}

// Reads the old rule from the object, so it must run before the new style is set. The new rule is
// copied, and the caller keeps its own.
long Edr_ChangeSet_Tree_setStyle(Edr *doc, Edr_Object *object, const Edr_StyleRule *rule) {
  if (Edr_ChangeSet_isTransactionStarted(doc) == 0) return 0;
  TreeChange *c = newChange(kObjectStyle);
  if (c == nullptr) return Edr_ChangeSet_Err_NoMemory;
  long err = Edr_Obj_Internal_getStyleRule(doc, object, &c->oldRule);
  if (err == 0 && rule != nullptr) err = Edr_StyleRule_copy(&c->newRule, rule);
  if (err != 0) {
    destroyChange(doc, c);
    return err;
  }
  return record(doc, object, object, c);
}

long Edr_ChangeSet_Tree_setGroupStyle(Edr *doc, Edr_Object *group, int32_t kind, const Edr_StyleRule *rule) {
  if (Edr_ChangeSet_isTransactionStarted(doc) == 0) return 0;
  TreeChange *c = newChange(kGroupStyle);
  if (c == nullptr) return Edr_ChangeSet_Err_NoMemory;
  // Kept because a group's rules are told apart by kind, and undo and redo must address the same
  // one.
  c->ruleKind = kind;
  long err = Edr_Internal_Obj_getGroupStyleRule(doc, group, kind, &c->oldRule);
  if (err == 0 && rule != nullptr) err = Edr_StyleRule_copy(&c->newRule, rule);
  // Whichever rule was already obtained is released together with the change.
  if (err != 0) {
    destroyChange(doc, c);
    return err;
  }
  return record(doc, group, group, c);
}
