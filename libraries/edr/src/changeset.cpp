// The document's undo and redo history: versions of change records, normal and copy transactions,
// switching between versions, partial revert, and the history's creation and finalisation.
#include "edr/changeset.h"

#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/events.h"
#include "edr/sections.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"

// Keeps a document's edits as an array of versions, each a linked list of records that revert and
// apply themselves through callbacks. Starting a transaction adds a version, recorders append to
// it through addTransaction, and a stop or cancel ends it; nested starts just raise a depth count.
// Versions up to the current one are in effect in the document, and those above it wait for redo.
// Switching versions walks the records backwards to undo or forwards to redo, then recalculates.
// Recording is disabled during such a walk, so the replayed operations add no records of their
// own.
struct Edr_ChangeSet_Node {
  Edr_ChangeSet_Node *next;
  Edr_ChangeSet_Node *previous;
  Edr_ChangeSet_Record record;
};

struct Edr_ChangeSet_List {
  Edr_ChangeSet_Node *head;
  Edr_ChangeSet_Node *tail;
};

// The history that a copy transaction sets aside.
struct Edr_ChangeSet_Saved {
  Edr_ChangeSet_List *versions;
  uint32_t count;
  uint32_t capacity;
  uint32_t current;
};

struct Edr_ChangeSetState {
  Edr_ChangeSet_List *versions;  // version n (from 1) is entry n - 1
  uint32_t count;
  uint32_t capacity;
  // The version the document stands at, 0 being the state before the first. It never exceeds
  // count: with count 5 and current 3, versions 4 and 5 are the redo versions. While a transaction
  // is open the two are equal.
  uint32_t current;
  uint32_t depth;
  // Switched off for the document, or busy reverting and applying: every recorder and transaction call is
  // then a no-op, which keeps the history's own document operations from recording themselves.
  uint32_t disabled;
  uint32_t switchedOff;
  Edr_ChangeSet_Saved *saved;
  // Records point into this array, so the state must outlive its records, and a table installed
  // later also governs records made earlier.
  Edr_ChangeSet_VTable tables[Edr_ChangeSet_KindCount];
};

namespace {

Edr_ChangeSetState *stateOf(Edr *doc) { return doc != nullptr ? doc->changeSets : nullptr; }

void undoStateChanged(Edr *doc) { Edr_Event_dispatchInfo(doc, edr_event::kInfoUndoState, 0); }

// A copy transaction set the history aside; putting it back drops the copy's own version list.
void restoreSaved(Edr_ChangeSetState *s) {
  if (s->saved == nullptr) return;
  // Frees the array alone; the copy's records must already have been cleared, as
  // cancelOpenTransaction does.
  Pal_Mem_free(s->versions);
  s->versions = s->saved->versions;
  s->count = s->saved->count;
  s->capacity = s->saved->capacity;
  s->current = s->saved->current;
  Pal_Mem_free(s->saved);
  s->saved = nullptr;
}

// Gives back the claims taken in addTransaction. A record naming one object as both first and
// second holds two claims, hence two releases.
void releaseObjects(Edr *doc, Edr_ChangeSet_Record &r) {
  if (r.first != nullptr) Edr_Object_releaseReference(doc, r.first);
  if (r.second != nullptr) Edr_Object_releaseReference(doc, r.second);
  r.first = r.second = nullptr;
}

void freeNode(Edr *doc, Edr_ChangeSet_Node *n) {
  // The callback runs while the record's objects are still claimed, so it may use them.
  if (n->record.table != nullptr && n->record.table->destroy != nullptr) n->record.table->destroy(doc, &n->record);
  releaseObjects(doc, n->record);
  Pal_Mem_free(n);
}

void unlink(Edr_ChangeSet_List &list, Edr_ChangeSet_Node *n) {
  if (n->previous != nullptr)
    n->previous->next = n->next;
  else
    list.head = n->next;
  if (n->next != nullptr)
    n->next->previous = n->previous;
  else
    list.tail = n->previous;
  n->next = n->previous = nullptr;
}

void clearList(Edr *doc, Edr_ChangeSet_List &list) {
  while (Edr_ChangeSet_Node *n = list.head) {
    unlink(list, n);
    freeNode(doc, n);
  }
}

uint32_t countOf(const Edr_ChangeSet_List &list) {
  uint32_t n = 0;
  for (const Edr_ChangeSet_Node *p = list.head; p != nullptr; p = p->next) n++;
  return n;
}

// Discards the redo versions: those above the current one.
void discardRedo(Edr *doc, Edr_ChangeSetState *s) {
  while (s->count > s->current) clearList(doc, s->versions[--s->count]);
}

// Makes room for one more version: 8 entries, then 16, 32 and so on. A doubling that wraps (2^31
// becomes 0) is refused, and a failed realloc leaves the old array in use. Success may move the
// array, so references to versions do not survive the call.
bool grow(Edr_ChangeSetState *s) {
  if (s->count < s->capacity) return true;
  uint32_t capacity = s->capacity == 0 ? 8 : s->capacity * 2;
  if (capacity < s->capacity) return false;
  auto *grown = static_cast<Edr_ChangeSet_List *>(
      Pal_Mem_realloc(s->versions, static_cast<size_t>(capacity) * sizeof(Edr_ChangeSet_List)));
  if (grown == nullptr) return false;
  // realloc leaves the added memory unset, and a version must start as an empty list.
  for (uint32_t i = s->capacity; i < capacity; i++) grown[i] = {};
  s->versions = grown;
  s->capacity = capacity;
  return true;
}

// Must run under the write lock. A start inside an open transaction joins the outer version,
// whatever its own copy flag says, so the outermost call decides the kind.
long openTransaction(Edr *doc, bool copy) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->disabled) return 0;
  if (s->depth > 0) {
    s->depth++;
    return 0;
  }
  if (copy) {
    auto *saved = static_cast<Edr_ChangeSet_Saved *>(Pal_Mem_calloc(1, sizeof(Edr_ChangeSet_Saved)));
    if (saved == nullptr) return Edr_ChangeSet_Err_NoMemory;
    *saved = {s->versions, s->count, s->capacity, s->current};
    s->saved = saved;
    s->versions = nullptr;
    s->count = s->capacity = s->current = 0;
  } else {
    // New edits take the place of what could be redone: with count 5 and current 3, versions 4 and
    // 5 go and the new version becomes 4.
    discardRedo(doc, s);
  }
  if (!grow(s)) {
    restoreSaved(s);
    return Edr_ChangeSet_Err_NoMemory;
  }
  s->versions[s->count] = {};
  s->count++;
  s->current++;
  s->depth = 1;
  undoStateChanged(doc);
  return 0;
}

long closeTransaction(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->disabled || s->depth == 0) return 0;
  if (--s->depth > 0) return 0;
  // A version that recorded nothing is dropped.
  if (s->versions[s->current - 1].head == nullptr) {
    s->count--;
    s->current--;
  }
  undoStateChanged(doc);
  return 0;
}

// An inner cancel just lowers the depth, leaving its records in the outer version. The outermost
// cancel of an ordinary transaction drops the records without reverting them, so the edits stay in
// the document.
long cancelOpenTransaction(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->disabled || s->depth == 0) return 0;
  if (--s->depth > 0) return 0;
  Edr_ChangeSet_List &version = s->versions[s->current - 1];
  if (s->saved != nullptr) {
    // A copy transaction takes back what it recorded.
    s->disabled = 1;
    // Last record first, because each revert expects the document as it stood right after its own
    // change.
    for (Edr_ChangeSet_Node *n = version.tail; n != nullptr; n = n->previous) {
      const Edr_ChangeSet_VTable *t = n->record.table;
      if (t == nullptr || t->revert == nullptr) continue;
      if (t->revert(doc, &n->record) != 0) break;
    }
    s->disabled = 0;
  }
  // Has to precede restoreSaved, which frees the array holding this list.
  clearList(doc, version);
  s->count--;
  s->current--;
  restoreSaved(s);
  undoStateChanged(doc);
  return 0;
}

// The unlock happens whether or not the step fails, and the step's error takes precedence over the
// unlock's.
template <class Step>
long underWriteLock(Edr *doc, Step step) {
  if (doc == nullptr) return Edr_ChangeSet_Err_BadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  err = step();
  long unlocked = Edr_writeUnlockDocument(doc);
  return err != 0 ? err : unlocked;
}

// The document after its records were reverted or applied: recalculated, laid out again and edited.
long settle(Edr *doc) { return Edr_recalculate(doc); }
// Runs after the write lock is released but with recording still disabled.
void afterSettle(Edr *doc) {
  Edr_notifyDocManager(doc);
  Edr_setEditedFlag(doc, 1);
}

}  // namespace

// A document without a context reads as support 0. The state is created even when the history is
// off, with disabled left at 1 so that later calls do nothing.
long Edr_ChangeSet_initialise(Edr *doc) {
  if (doc == nullptr) return Edr_ChangeSet_Err_BadArgument;
  auto *s = static_cast<Edr_ChangeSetState *>(Pal_Mem_calloc(1, sizeof(Edr_ChangeSetState)));
  if (s == nullptr) return Edr_ChangeSet_Err_NoMemory;
  WenaxContext *ctx = doc->context;
  uint32_t support = ctx != nullptr ? Pal_Properties_getInt(ctx, ctx->properties, Edr_ChangeSet_SupportKey, 0) : 0;
  s->switchedOff = support == 0;
  s->disabled = s->switchedOff;
  // Must be set before the tree's table is installed, because setVTable finds the state through
  // the document.
  doc->changeSets = s;
  // Worksheet grids and the selection install their kinds when they exist; the tree's are the model's own.
  Edr_ChangeSet_Tree_initialise(doc);
  // A document whose history is switched off has no undo state to announce.
  return s->switchedOff ? 0 : Edr_Event_dispatchInfo(doc, edr_event::kInfoUndoState, 0);
}

void Edr_ChangeSet_finalise(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr) return;
  if (s->saved != nullptr) {
    // A copy transaction still open at teardown: both histories go.
    for (uint32_t i = 0; i < s->saved->count; i++) clearList(doc, s->saved->versions[i]);
    Pal_Mem_free(s->saved->versions);
    Pal_Mem_free(s->saved);
    s->saved = nullptr;
  }
  if (s->versions != nullptr) {
    Edr_writeLockDocumentNonInterruptible(doc);
    for (uint32_t i = 0; i < s->count; i++) clearList(doc, s->versions[i]);
    // Zeroed before the event, so a listener asking for the counts sees an empty history.
    s->count = s->current = 0;
    undoStateChanged(doc);
    Edr_writeUnlockDocument(doc);
    Pal_Mem_free(s->versions);
  }
  Pal_Mem_free(s);
  doc->changeSets = nullptr;
}

long Edr_ChangeSet_startTransaction(Edr *doc) {
  return underWriteLock(doc, [doc] { return openTransaction(doc, false); });
}
long Edr_ChangeSet_startCopyTransaction(Edr *doc) {
  return underWriteLock(doc, [doc] { return openTransaction(doc, true); });
}
// The Locked forms take no lock themselves; the caller must already hold the write lock.
long Edr_ChangeSet_startTransactionLocked(Edr *doc) { return openTransaction(doc, false); }
long Edr_ChangeSet_stopTransaction(Edr *doc) {
  return underWriteLock(doc, [doc] { return closeTransaction(doc); });
}
long Edr_ChangeSet_stopTransactionLocked(Edr *doc) { return closeTransaction(doc); }
long Edr_ChangeSet_cancelTransaction(Edr *doc) {
  return underWriteLock(doc, [doc] { return cancelOpenTransaction(doc); });
}
long Edr_ChangeSet_cancelTransactionLocked(Edr *doc) { return cancelOpenTransaction(doc); }

// Returns the depth, not a flag: 2 after a start within a start. It ignores disabled, so a
// recorder may still build a record during a partial revert; addTransaction then destroys it.
uint32_t Edr_ChangeSet_isTransactionStarted(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  return s != nullptr ? s->depth : 0;
}

uint32_t Edr_ChangeSet_getCurrentVersion(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  return s != nullptr ? s->current : 0;
}

uint32_t Edr_ChangeSet_getNumberOfChangeSets(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  return s != nullptr ? s->count : 0;
}

// Serves both undo and redo: current - 1 undoes one version, current + 1 redoes one, and 0 goes
// back before the first. An open transaction is refused because its version is still being filled.
long Edr_ChangeSet_switchToVersion(Edr *doc, uint32_t version) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->disabled) return 0;
  if (s->depth > 0) return Edr_ChangeSet_Err_BadState;
  if (version == s->current) return 0;
  // A version that does not exist cannot be reached.
  if (version > s->count) return Edr_ChangeSet_Err_BadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  // Resetting this to 0 on the way out cannot switch on a history that was off, since a nonzero
  // value already returned at the top.
  s->disabled = 1;
  if (version > s->current) {
    // Going from 1 to 3 applies version 2, then 3, each from its first record to its last.
    for (uint32_t v = s->current + 1; v <= version && err == 0; v++)
      for (Edr_ChangeSet_Node *n = s->versions[v - 1].head; n != nullptr && err == 0; n = n->next)
        if (n->record.table != nullptr && n->record.table->apply != nullptr)
          err = n->record.table->apply(doc, &n->record);
  } else {
    // Going from 3 to 1 reverts version 3, then 2, each from its last record; version 1 stays in
    // effect.
    for (uint32_t v = s->current; v > version && err == 0; v--)
      for (Edr_ChangeSet_Node *n = s->versions[v - 1].tail; n != nullptr && err == 0; n = n->previous)
        if (n->record.table != nullptr && n->record.table->revert != nullptr)
          err = n->record.table->revert(doc, &n->record);
  }
  if (err != 0) {
    Edr_writeUnlockDocument(doc);
    s->disabled = 0;
    return err;
  }
  s->current = version;
  err = settle(doc);
  Edr_writeUnlockDocument(doc);
  afterSettle(doc);
  undoStateChanged(doc);
  s->disabled = 0;
  return err;
}

// On a return of 0 the history has taken over the record's data, even when nothing is recorded and
// the data is destroyed at once. On an error the data still belongs to the caller.
long Edr_ChangeSet_addTransaction(Edr *doc, Edr_ChangeSet_Record record) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->disabled || s->depth == 0) {
    if (record.table != nullptr && record.table->destroy != nullptr) record.table->destroy(doc, &record);
    return 0;
  }
  auto *n = static_cast<Edr_ChangeSet_Node *>(Pal_Mem_calloc(1, sizeof(Edr_ChangeSet_Node)));
  if (n == nullptr) return Edr_ChangeSet_Err_NoMemory;
  long err = record.first != nullptr ? Edr_Object_claimReference(doc, record.first) : 0;
  // Both claims are held or neither: if the second fails, the first is given back.
  if (err == 0 && record.second != nullptr) {
    err = Edr_Object_claimReference(doc, record.second);
    if (err != 0 && record.first != nullptr) Edr_Object_releaseReference(doc, record.first);
  }
  if (err != 0) {
    Pal_Mem_free(n);
    return err;
  }
  n->record = record;
  Edr_ChangeSet_List &version = s->versions[s->current - 1];
  n->previous = version.tail;
  if (version.tail != nullptr)
    version.tail->next = n;
  else
    version.head = n;
  version.tail = n;
  return 0;
}

// A kind not yet installed yields a zeroed table, not null, which is why replay tests each
// callback before calling it.
const Edr_ChangeSet_VTable *Edr_ChangeSet_getVTable(Edr *doc, int32_t kind) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || kind < 0 || kind >= Edr_ChangeSet_KindCount) return nullptr;
  return &s->tables[kind];
}

void Edr_ChangeSet_setVTable(Edr *doc, int32_t kind, const Edr_ChangeSet_VTable *table) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || table == nullptr || kind < 0 || kind >= Edr_ChangeSet_KindCount) return;
  s->tables[kind] = *table;
}

uint32_t Edr_ChangeSet_getCurrentVersionPosition(Edr *doc) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->current == 0) return 0;
  return countOf(s->versions[s->current - 1]);
}

// position is the number of records to keep: with 5 records and position 3, the fifth and then the
// fourth are reverted. They are also freed, so they cannot be redone. A position at or above the
// count reverts nothing but still recalculates and marks the document edited. Unlike
// switchToVersion, this works inside an open transaction.
long Edr_ChangeSet_revertCurrentVersionToPosition(Edr *doc, uint32_t position) {
  Edr_ChangeSetState *s = stateOf(doc);
  if (s == nullptr || s->disabled || s->current == 0) return 0;
  Edr_ChangeSet_List &version = s->versions[s->current - 1];
  uint32_t count = countOf(version);
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  s->disabled = 1;
  while (position < count) {
    Edr_ChangeSet_Node *n = version.tail;
    const Edr_ChangeSet_VTable *t = n->record.table;
    err = t != nullptr && t->revert != nullptr ? t->revert(doc, &n->record) : 0;
    unlink(version, n);
    freeNode(doc, n);
    count--;
    if (err != 0) {
      Edr_writeUnlockDocument(doc);
      s->disabled = 0;
      return err;
    }
  }
  err = settle(doc);
  Edr_writeUnlockDocument(doc);
  afterSettle(doc);
  s->disabled = 0;
  return err;
}

void Edr_dumpChangeSets(Edr *) {}
