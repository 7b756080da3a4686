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

struct File;

// Finalises and frees a detached object and its subtree; the caller holds no tree lock.
long edrFinaliseSubtree(Edr *doc, Edr_Object *obj);
long edrDeleteSubtree(Edr *doc, Edr_Object *obj);
// Closes a file the document holds: through the installed file services, else directly.
void edrCloseDocumentFile(File *file);
