// A document's undo and redo history: versions of change records, the transactions that bracket each edit,
// switching between versions, partial revert, and the recorders of the object tree that fill the versions.
//
// While a transaction is open every tree mutation records what it is about to change; undo and redo switch
// the current version by reverting or re-applying records with recording suspended. "EdrChangesetSupport"
// (read when a document is made, default 0) switches the history on.
#pragma once

#include <cstddef>
#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_ChangeSet_VTable;

// One change record as the recorders hand it over and the operations receive it.
struct Edr_ChangeSet_Record {
  Edr_Object *first;   // claimed by the history while the record lives, or none
  Edr_Object *second;  // likewise
  const Edr_ChangeSet_VTable *table;
  void *data;  // the kind's own record, freed by its destroy operation
};

// The operations of one change kind, called with the document's write lock held.
struct Edr_ChangeSet_VTable {
  long (*revert)(Edr *document, Edr_ChangeSet_Record *record);
  long (*apply)(Edr *document, Edr_ChangeSet_Record *record);
  // Frees the record's data (not the record, not its objects).
  void (*destroy)(Edr *document, Edr_ChangeSet_Record *record);
};

// Change kinds: 0 to 7 worksheet cells, sizes, merges and structure, 8 the selection, 9 the object tree.
constexpr int32_t Edr_ChangeSet_Kind_Selection = 8;
constexpr int32_t Edr_ChangeSet_Kind_Tree = 9;
constexpr int32_t Edr_ChangeSet_KindCount = 10;

// Errors.
constexpr long Edr_ChangeSet_Err_NoMemory = 1;
constexpr long Edr_ChangeSet_Err_BadState = 8;  // switching while a transaction is open
constexpr long Edr_ChangeSet_Err_BadPosition = 9;  // an insertion with position 3 is not recorded
constexpr long Edr_ChangeSet_Err_BadArgument = 16;

// The setting that switches the history on (engine default 0).
inline constexpr const char *Edr_ChangeSet_SupportKey = "EdrChangesetSupport";

// Made and finalised with the document.
long Edr_ChangeSet_initialise(Edr *document);
void Edr_ChangeSet_finalise(Edr *document);

// Transactions: start, then the edit, then stop on success or cancel on failure. The locking forms take the
// write lock (its failure is returned); the Locked forms expect the caller to hold it.
long Edr_ChangeSet_startTransaction(Edr *document);
long Edr_ChangeSet_startCopyTransaction(Edr *document);
long Edr_ChangeSet_startTransactionLocked(Edr *document);
long Edr_ChangeSet_stopTransaction(Edr *document);
long Edr_ChangeSet_stopTransactionLocked(Edr *document);
long Edr_ChangeSet_cancelTransaction(Edr *document);
long Edr_ChangeSet_cancelTransactionLocked(Edr *document);
// The nesting depth of open transactions, 0 when none is open.
uint32_t Edr_ChangeSet_isTransactionStarted(Edr *document);

uint32_t Edr_ChangeSet_getCurrentVersion(Edr *document);
uint32_t Edr_ChangeSet_getNumberOfChangeSets(Edr *document);
// Undo or redo to the version (0 for nothing applied); 8 inside a transaction, 16 past the version count.
long Edr_ChangeSet_switchToVersion(Edr *document, uint32_t version);

// Appends a record to the current version (the recorders' entry); when the history is switched off or busy
// the record's data is destroyed at once and 0 returned.
long Edr_ChangeSet_addTransaction(Edr *document, Edr_ChangeSet_Record record);
const Edr_ChangeSet_VTable *Edr_ChangeSet_getVTable(Edr *document, int32_t kind);
void Edr_ChangeSet_setVTable(Edr *document, int32_t kind, const Edr_ChangeSet_VTable *table);
// The number of records in the current version, and reverting and dropping those beyond such a position.
uint32_t Edr_ChangeSet_getCurrentVersionPosition(Edr *document);
long Edr_ChangeSet_revertCurrentVersionToPosition(Edr *document, uint32_t position);
// Debug dump: prints nothing.
void Edr_dumpChangeSets(Edr *document);

// Recorders of the object tree (kind 9), called with the write lock held before the change is made; each
// records nothing and returns 0 when no transaction is open.
long Edr_ChangeSet_Tree_insertObject(Edr *document, Edr_Object *reference, int32_t position, Edr_Object *first,
                                     Edr_Object *last, int fresh);
long Edr_ChangeSet_Tree_deleteObject(Edr *document, Edr_Object *object);
long Edr_ChangeSet_Tree_replaceText(Edr *document, Edr_Object *text, const char16_t *characters, size_t count);
long Edr_ChangeSet_Tree_setStyle(Edr *document, Edr_Object *object, const Edr_StyleRule *rule);
long Edr_ChangeSet_Tree_setGroupStyle(Edr *document, Edr_Object *group, int32_t kind, const Edr_StyleRule *rule);
void Edr_ChangeSet_Tree_initialise(Edr *document);
