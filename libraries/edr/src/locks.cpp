// The tree and visual-data read/write locks of a document.
#include "edr_record.h"
#include "pal/error.h"
#include "services_internal.h"

// Wraps the two RWLocks of a document, one for the tree and one for the visual data, and hands
// their codes back. Lock and unlock calls must pair up by kind.
long Edr_readLockDocument(Edr *doc) { return RWLock_readLock(&doc->treeLock); }
long Edr_readUnlockDocument(Edr *doc) { return RWLock_readUnlock(&doc->treeLock); }
long Edr_writeLockDocument(Edr *doc) { return RWLock_writeLock(&doc->treeLock, 1); }
long Edr_writeLockDocumentNonInterruptible(Edr *doc) { return RWLock_writeLockNonInterruptible(&doc->treeLock); }
long Edr_writeUnlockDocument(Edr *doc) { return RWLock_writeUnlock(&doc->treeLock); }

long Edr_readLockVisualData(Edr *doc) { return RWLock_readLock(&doc->visual->lock); }
long Edr_readUnlockVisualData(Edr *doc) { return RWLock_readUnlock(&doc->visual->lock); }

// The update id moves on only once the lock is held, so a failed attempt leaves it alone.
// Edr_tryWriteLockVisualData does not move it at all.
long Edr_writeLockVisualData(Edr *doc) {
  long err = RWLock_writeLock(&doc->visual->lock, 1);
  if (err != 0) return err;
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  if (v != nullptr && v->incrementUpdateId != nullptr) v->incrementUpdateId(doc);
  return 0;
}

long Edr_tryWriteLockVisualData(Edr *doc) { return RWLock_writeLock(&doc->visual->lock, 0); }
long Edr_writeUnlockVisualData(Edr *doc) { return RWLock_writeUnlock(&doc->visual->lock); }
