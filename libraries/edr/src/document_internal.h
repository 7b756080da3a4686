// Helpers shared by the document record's sources.
#pragma once

#include "edr_record.h"

// Takes the document mutex for a scope; it guards counts and is never held across a call that locks.
class DocMutex {
 public:
  explicit DocMutex(Edr *doc) : m_(&doc->mutex) { Pal_Thread_doMutexLock(m_); }
  ~DocMutex() { Pal_Thread_doMutexUnlock(m_); }
  DocMutex(const DocMutex &) = delete;
  DocMutex &operator=(const DocMutex &) = delete;

 private:
  Pal_Mutex *m_;
};

// An object's type and reference count from its header word, and a group's payload.
inline uint32_t edrTypeOf(const Edr_Object *obj) { return Edr_Object_loadHeader(obj) & edr_hdr::kTypeMask; }
inline uint32_t edrCountOf(const Edr_Object *obj) {
  return (Edr_Object_loadHeader(obj) & edr_hdr::kCountMask) >> edr_hdr::kCountShift;
}
inline bool edrIsGroup(const Edr_Object *obj) { return obj != nullptr && edrTypeOf(obj) == Edr_ObjectType_Group; }
inline Edr_GroupData *edrGroupData(Edr_Object *obj) { return static_cast<Edr_GroupData *>(Edr_Object_payload(obj)); }
inline const Edr_GroupData *edrGroupData(const Edr_Object *obj) {
  return static_cast<const Edr_GroupData *>(Edr_Object_payload(const_cast<Edr_Object *>(obj)));
}

// The document's tree lock for a scope, shared.
class DocReadLock {
 public:
  explicit DocReadLock(Edr *doc) : doc_(doc) { Edr_readLockDocument(doc); }
  ~DocReadLock() { Edr_readUnlockDocument(doc_); }
  DocReadLock(const DocReadLock &) = delete;
  DocReadLock &operator=(const DocReadLock &) = delete;

 private:
  Edr *doc_;
};

// The document's tree lock for a scope, exclusive; error() tells whether it was taken, unlock() gives it up
// before the scope ends.
class DocWriteLock {
 public:
  explicit DocWriteLock(Edr *doc) : doc_(doc), err_(Edr_writeLockDocument(doc)) {}
  ~DocWriteLock() { unlock(); }
  DocWriteLock(const DocWriteLock &) = delete;
  DocWriteLock &operator=(const DocWriteLock &) = delete;
  long error() const { return err_; }
  void unlock() {
    if (err_ == 0 && !released_) Edr_writeUnlockDocument(doc_);
    released_ = true;
  }

 private:
  Edr *doc_;
  long err_;
  bool released_ = false;
};

struct File;

// Finalises and frees a detached object and its subtree; the caller holds no tree lock.
long edrFinaliseSubtree(Edr *doc, Edr_Object *obj);
long edrDeleteSubtree(Edr *doc, Edr_Object *obj);
// Closes a file the document holds: through the installed file services, else directly.
void edrCloseDocumentFile(File *file);

// Gives a URL the document's referrer, cache rule and identifier; 1 when memory runs out.
long edrSetupUrlProperties(Edr *doc, Url *url);

// Destroys the document's last reference on a detached worker job, counted among the loader context's
// running document jobs; without a job, at once.
void edrDestroyDetached(Edr *doc);
