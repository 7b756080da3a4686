// The document's string dictionary behind the tree lock.
#include "edr_record.h"
#include "text/ustrdict.h"

namespace {

// Adds, finds and reads back strings in the dictionary a document owns, under the document's tree
// lock. Adding and finding go through two templates that take the lock, check that a dictionary is
// present and run the caller's lambda on it; replacing the dictionary takes the write lock too.
// Strings are named by a uint32_t atom, and atom 0 means no string throughout. Reading back is
// split in two: the Internal getters take no lock, and the plain getters wrap them in the read
// lock.
template <class Fn>
long addUnderWriteLock(Edr *doc, uint32_t *atom, Fn add) {
  if (atom != nullptr) *atom = 0;
  if (doc == nullptr || atom == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  // A document without a dictionary ends like an add that yields atom 0: the caller gets
  // kNoMemory.
  uint32_t found = doc->dictionary != nullptr ? add(doc->dictionary) : 0;
  Edr_writeUnlockDocument(doc);
  *atom = found;
  return found != 0 ? 0 : edr_err::kNoMemory;
}

// A string that is not found is no error: the result is 0 with *atom left at 0, the same as for a
// document without a dictionary, so callers must test the atom.
template <class Fn>
long findUnderReadLock(Edr *doc, uint32_t *atom, Fn find) {
  if (atom == nullptr) return edr_err::kBadArgument;
  *atom = 0;
  if (doc == nullptr) return edr_err::kBadArgument;
  Edr_readLockDocument(doc);
  if (doc->dictionary != nullptr) *atom = find(doc->dictionary);
  Edr_readUnlockDocument(doc);
  return 0;
}

}  // namespace

// Ownership passes only when 0 is returned; after an error the caller still holds the dictionary.
// Passing the one already set keeps it alive.
long Edr_setStringDictionary(Edr *doc, Ustrdict *dictionary) {
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  // The document owns what it holds; a replaced dictionary is not leaked.
  if (doc->dictionary != dictionary) Ustrdict_destroy(doc->dictionary);
  doc->dictionary = dictionary;
  Edr_writeUnlockDocument(doc);
  return 0;
}

// The answer holds only for the moment of the lock; another thread may set a dictionary right
// after.
int Edr_hasStringDictionary(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  int has = doc->dictionary != nullptr;
  Edr_readUnlockDocument(doc);
  return has;
}

long Edr_Dict_addString(Edr *doc, const char16_t *s, uint32_t *atom) {
  return addUnderWriteLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_addString(d, s); });
}
long Edr_Dict_addStringLen(Edr *doc, const char16_t *s, size_t length, uint32_t *atom) {
  return addUnderWriteLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_addStringLen(d, s, length); });
}
long Edr_Dict_addCharString(Edr *doc, const char *s, uint32_t *atom) {
  return addUnderWriteLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_addCharString(d, s); });
}
long Edr_Dict_addCharStringLen(Edr *doc, const char *s, size_t length, uint32_t *atom) {
  return addUnderWriteLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_addCharStringLen(d, s, length); });
}

long Edr_Dict_findString(Edr *doc, const char16_t *s, uint32_t *atom) {
  return findUnderReadLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_findString(d, s); });
}
long Edr_Dict_findStringLen(Edr *doc, const char16_t *s, size_t length, uint32_t *atom) {
  return findUnderReadLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_findStringLen(d, s, length); });
}
long Edr_Dict_findCharString(Edr *doc, const char *s, uint32_t *atom) {
  return findUnderReadLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_findCharString(d, s); });
}
long Edr_Dict_findCharStringLen(Edr *doc, const char *s, size_t length, uint32_t *atom) {
  return findUnderReadLock(doc, atom, [&](Ustrdict *d) { return Ustrdict_findCharStringLen(d, s, length); });
}

// The caller must hold the tree lock, or the dictionary could be replaced and destroyed during the
// lookup. A null document, no dictionary or atom 0 gives success with *out null.
long Edr_Internal_Dict_getString(Edr *doc, uint32_t atom, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  if (doc == nullptr || doc->dictionary == nullptr || atom == 0) return 0;
  return Ustrdict_getStringE(doc->dictionary, atom, out);
}

long Edr_Internal_Dict_getCharString(Edr *doc, uint32_t atom, char **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  if (doc == nullptr || doc->dictionary == nullptr || atom == 0) return 0;
  return Ustrdict_getStringCharE(doc->dictionary, atom, out);
}

long Edr_Dict_getString(Edr *doc, uint32_t atom, char16_t **out) {
  // There is no document to lock, but the call still clears *out and rejects a null out.
  if (doc == nullptr) return Edr_Internal_Dict_getString(nullptr, atom, out);
  Edr_readLockDocument(doc);
  long err = Edr_Internal_Dict_getString(doc, atom, out);
  Edr_readUnlockDocument(doc);
  return err;
}

long Edr_Dict_getCharString(Edr *doc, uint32_t atom, char **out) {
  if (doc == nullptr) return Edr_Internal_Dict_getCharString(nullptr, atom, out);
  Edr_readLockDocument(doc);
  // The result is kept so that the lock is released on failure as well.
  long err = Edr_Internal_Dict_getCharString(doc, atom, out);
  Edr_readUnlockDocument(doc);
  return err;
}
