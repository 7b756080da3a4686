// The two read/write locks of a document: the object tree's and the visual data's.
//
// Lock order: the tree lock, then the visual-data lock, then the style data's mutex; the document mutex is
// innermost. Read locks nest; a reader must not ask for the write lock, and write locks do not nest.
#pragma once

struct Edr;

long Edr_readLockDocument(Edr *document);
long Edr_readUnlockDocument(Edr *document);
long Edr_writeLockDocument(Edr *document);
long Edr_writeLockDocumentNonInterruptible(Edr *document);
long Edr_writeUnlockDocument(Edr *document);
long Edr_readLockVisualData(Edr *document);
long Edr_readUnlockVisualData(Edr *document);
long Edr_writeLockVisualData(Edr *document);
long Edr_tryWriteLockVisualData(Edr *document);
long Edr_writeUnlockVisualData(Edr *document);
