// The document's tree lock as a scoped guard, shared by the drawing library's sources.
#pragma once

#include "edr/edr-locks.h"

struct Edr;

namespace drawing {

// Takes the lock for a scope; error() tells whether it was taken, unlock() gives it up early.
template <long (*Lock)(Edr *), long (*Unlock)(Edr *)>
class TreeLock {
 public:
  explicit TreeLock(Edr *doc) : doc_(doc), err_(Lock(doc)) {}
  ~TreeLock() { unlock(); }
  TreeLock(const TreeLock &) = delete;
  TreeLock &operator=(const TreeLock &) = delete;
  long error() const { return err_; }
  void unlock() {
    if (err_ == 0 && !released_) Unlock(doc_);
    released_ = true;
  }

 private:
  Edr *doc_;
  long err_;
  bool released_ = false;
};

using ReadLock = TreeLock<Edr_readLockDocument, Edr_readUnlockDocument>;
using WriteLock = TreeLock<Edr_writeLockDocument, Edr_writeUnlockDocument>;

}  // namespace drawing
