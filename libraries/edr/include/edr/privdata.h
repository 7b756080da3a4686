// Private data on objects: one datum per object with destroy, copy and dump callbacks, kept in a per-document
// store.
#pragma once

#include <cstdint>

#include "edr/edr.h"

// Gets the datum alone, without document or object, so anything the cleanup needs must be
// reachable from the datum itself.
typedef void (*Edr_PrivDestroyFn)(void *data);
typedef long (*Edr_PrivCopyFn)(void *data, void **copy);
typedef char *(*Edr_PrivDumpFn)(void *data, Edr_Object *object);

// The order here is destroy, copy, dump, while the functions below take copy, dump, destroy. The
// three types differ, so a mix-up fails to compile.
struct Edr_PrivDataCallbacks {
  Edr_PrivDestroyFn destroy;
  Edr_PrivCopyFn copy;
  Edr_PrivDumpFn dump;
};

long Edr_Obj_setPrivData(Edr *doc, Edr_Object *object, void *data, Edr_PrivCopyFn copy, Edr_PrivDumpFn dump,
                         Edr_PrivDestroyFn destroy);
long Edr_Obj_clearPrivData(Edr *doc, Edr_Object *object);
long Edr_Obj_getPrivData(Edr *doc, Edr_Object *object, void **data);
void *Edr_Internal_Obj_getPrivData(Edr *doc, Edr_Object *object, void **data);
long Edr_Obj_getPrivDataCallbacks(Edr *doc, Edr_Object *object, Edr_PrivCopyFn *copy, Edr_PrivDumpFn *dump,
                                  Edr_PrivDestroyFn *destroy);
long Edr_Internal_Obj_getPrivDataCallbacks(Edr *doc, Edr_Object *object, Edr_PrivCopyFn *copy, Edr_PrivDumpFn *dump,
                                           Edr_PrivDestroyFn *destroy);
// Each document keeps its own store, so source and target each come with their document.
long Edr_Obj_clonePrivData(Edr *sourceDoc, Edr_Object *source, Edr *targetDoc, Edr_Object *target);
char *Edr_Obj_getPrivDataDump(Edr *doc, Edr_Object *object);
// Returns nothing and has no stop flag, so a callback cannot end the walk early or report an error
// except through userData.
typedef void (*Edr_PrivDataIterator)(Edr *doc, Edr_Object *object, void *data, void *userData);
long Edr_iteratePrivData(Edr *doc, Edr_PrivDataIterator callback, void *userData);
void destroyPrivDataTable(Edr *doc);
