// Private data on objects, kept in a per-document store of slots and interned callback triples.
#include "edr/privdata.h"
#include "document_internal.h"
#include "pal/debug.h"
#include "pal/mem.h"

// One attachment. object is null in a free slot. triple is an index into the store's triples
// array, so it stays right when growth moves that array.
struct Edr_PrivDataSlot {
  Edr_Object *object;
  void *data;
  uint64_t triple;
};

// slotCount does not fall when a slot is freed; the gap is reused instead. No slot below
// freeSearchStart is free. Triples are only added, so the index in a slot holds until the table is
// destroyed.
struct Edr_PrivDataStore {
  Edr_PrivDataSlot *slots;
  uint64_t slotCount;
  uint64_t slotCapacity;
  uint64_t freeSearchStart;
  Edr_PrivDataCallbacks *triples;
  uint64_t tripleCount;
  uint64_t tripleCapacity;
};

namespace {

constexpr uint64_t kInitialCapacity = 16;

// Doubles an array when it is full; false when memory runs out.
template <class T>
bool makeRoom(T **array, uint64_t count, uint64_t *capacity) {
  if (count < *capacity && *array != nullptr) return true;
  // Capacities run 16, 32, 64 and so on. On failure the array and its capacity stay as they were,
  // so existing entries remain usable.
  uint64_t wanted = *array == nullptr ? kInitialCapacity : *capacity * 2;
  if (wanted > SIZE_MAX / sizeof(T)) return false;
  T *grown = static_cast<T *>(Pal_Mem_realloc(*array, wanted * sizeof(T)));
  if (grown == nullptr) return false;
  *array = grown;
  *capacity = wanted;
  return true;
}

// Follows the index kept in the object and checks that the slot names the same object. The result
// points into the slots array and goes stale at the next attach, which may move it.
Edr_PrivDataSlot *slotOf(Edr *doc, Edr_Object *obj) {
  Edr_PrivDataStore *store = doc->privData;
  if (store == nullptr || !(Edr_Object_loadHeader(obj) & edr_hdr::kHasPrivData) || obj->privDataIndex < 0)
    return nullptr;
  uint64_t index = static_cast<uint64_t>(obj->privDataIndex);
  if (index >= store->slotCount || store->slots[index].object != obj) return nullptr;
  return &store->slots[index];
}

void detach(Edr *doc, Edr_Object *obj) {
  Edr_PrivDataStore *store = doc->privData;
  Edr_PrivDataSlot *slot = slotOf(doc, obj);
  if (slot == nullptr) return;
  // Copied out because the slot is cleared before the destroy callback runs. By then the object no
  // longer shows any private data.
  Edr_PrivDataCallbacks triple = store->triples[slot->triple];
  void *data = slot->data;
  uint64_t index = static_cast<uint64_t>(slot - store->slots);
  *slot = Edr_PrivDataSlot{};
  // Freeing slot 2 while the search start is 5 moves the start back to 2.
  if (index < store->freeSearchStart) store->freeSearchStart = index;
  {
    DocMutex lock(doc);
    Edr_Object_clearHeaderBits(obj, edr_hdr::kHasPrivData);
  }
  obj->privDataIndex = -1;
  if (triple.destroy != nullptr) triple.destroy(data);
}

// obj must have no slot, so both callers detach first; otherwise its old slot would stay occupied
// with no index leading to it. On failure data is not taken over.
long attach(Edr *doc, Edr_Object *obj, void *data, const Edr_PrivDataCallbacks &triple) {
  if (doc->privData == nullptr) {
    doc->privData = static_cast<Edr_PrivDataStore *>(Pal_Mem_calloc(1, sizeof(Edr_PrivDataStore)));
    if (doc->privData == nullptr) return edr_err::kNoMemory;
  }
  Edr_PrivDataStore *store = doc->privData;
  uint64_t t = 0;
  // Objects with the same three callbacks share one triple, so a linear search stays short as long
  // as few different sets are used.
  while (t < store->tripleCount && !(store->triples[t].destroy == triple.destroy &&
                                     store->triples[t].copy == triple.copy && store->triples[t].dump == triple.dump))
    t++;
  if (t == store->tripleCount) {
    if (!makeRoom(&store->triples, store->tripleCount, &store->tripleCapacity)) return edr_err::kNoMemory;
    store->triples[store->tripleCount++] = triple;
  }
  // With slots 0 and 2 in use and the start at 1, slot 1 is taken and the start becomes 2. The
  // next search passes slot 2 and appends slot 3.
  uint64_t s = store->freeSearchStart;
  while (s < store->slotCount && store->slots[s].object != nullptr) s++;
  if (s == store->slotCount) {
    if (!makeRoom(&store->slots, store->slotCount, &store->slotCapacity)) return edr_err::kNoMemory;
    // The object keeps its index in a signed 32-bit field, where -1 means none.
    if (s > INT32_MAX) return edr_err::kNoMemory;
    store->slotCount++;
  }
  store->slots[s] = Edr_PrivDataSlot{obj, data, t};
  store->freeSearchStart = s + 1;
  {
    DocMutex lock(doc);
    Edr_Object_setHeaderBits(obj, edr_hdr::kHasPrivData);
  }
  obj->privDataIndex = static_cast<int32_t>(s);
  return 0;
}

}  // namespace

// The old data is destroyed first, even if attaching the new then fails. Null data only clears.
// After an error the new data still belongs to the caller, as destroy was not called on it.
long Edr_Obj_setPrivData(Edr *doc, Edr_Object *obj, void *data, Edr_PrivCopyFn copy, Edr_PrivDumpFn dump,
                         Edr_PrivDestroyFn destroy) {
  if (doc == nullptr || obj == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  detach(doc, obj);
  if (data != nullptr) err = attach(doc, obj, data, Edr_PrivDataCallbacks{destroy, copy, dump});
  Edr_writeUnlockDocument(doc);
  return err;
}

long Edr_Obj_clearPrivData(Edr *doc, Edr_Object *obj) {
  // The flag is read before locking to spare objects without private data the lock; detach checks
  // again once it is held.
  if (doc == nullptr || obj == nullptr || !(Edr_Object_loadHeader(obj) & edr_hdr::kHasPrivData)) return 0;
  Edr_writeLockDocumentNonInterruptible(doc);
  detach(doc, obj);
  Edr_writeUnlockDocument(doc);
  return 0;
}

// Takes no lock, so the caller should hold one. Edr_Obj_getPrivData is the locking form.
void *Edr_Internal_Obj_getPrivData(Edr *doc, Edr_Object *obj, void **data) {
  Edr_PrivDataSlot *slot = doc != nullptr && obj != nullptr ? slotOf(doc, obj) : nullptr;
  void *found = slot != nullptr ? slot->data : nullptr;
  if (data != nullptr) *data = found;
  return found;
}

long Edr_Obj_getPrivData(Edr *doc, Edr_Object *obj, void **data) {
  if (data == nullptr) return edr_err::kBadArgument;
  *data = nullptr;
  if (doc == nullptr || obj == nullptr) return 0;
  Edr_readLockDocument(doc);
  Edr_Internal_Obj_getPrivData(doc, obj, data);
  Edr_readUnlockDocument(doc);
  return 0;
}

long Edr_Internal_Obj_getPrivDataCallbacks(Edr *doc, Edr_Object *obj, Edr_PrivCopyFn *copy, Edr_PrivDumpFn *dump,
                                           Edr_PrivDestroyFn *destroy) {
  Edr_PrivDataSlot *slot = doc != nullptr && obj != nullptr ? slotOf(doc, obj) : nullptr;
  const Edr_PrivDataCallbacks *t = slot != nullptr ? &doc->privData->triples[slot->triple] : nullptr;
  if (copy != nullptr) *copy = t != nullptr ? t->copy : nullptr;
  if (dump != nullptr) *dump = t != nullptr ? t->dump : nullptr;
  if (destroy != nullptr) *destroy = t != nullptr ? t->destroy : nullptr;
  return 0;
}

long Edr_Obj_getPrivDataCallbacks(Edr *doc, Edr_Object *obj, Edr_PrivCopyFn *copy, Edr_PrivDumpFn *dump,
                                  Edr_PrivDestroyFn *destroy) {
  // Goes on with a null document so that the outputs are still set to null.
  if (doc == nullptr) return Edr_Internal_Obj_getPrivDataCallbacks(nullptr, obj, copy, dump, destroy);
  Edr_readLockDocument(doc);
  Edr_Internal_Obj_getPrivDataCallbacks(doc, obj, copy, dump, destroy);
  Edr_readUnlockDocument(doc);
  return 0;
}

long Edr_Obj_clonePrivData(Edr *sourceDoc, Edr_Object *source, Edr *targetDoc, Edr_Object *target) {
  Edr_PrivDataSlot *slot = sourceDoc != nullptr && source != nullptr ? slotOf(sourceDoc, source) : nullptr;
  if (slot == nullptr || slot->data == nullptr || targetDoc == nullptr || target == nullptr) return 0;
  // Copied by value, because attach may move the triples array when both objects are in the same
  // document.
  Edr_PrivDataCallbacks triple = sourceDoc->privData->triples[slot->triple];
  if (triple.copy == nullptr) {
    Debug_printf("WARNING!  No copy routine for privData [destructor = %p]\n",
                 reinterpret_cast<void *>(triple.destroy));
    return 0;
  }
  void *copy = nullptr;
  // The copy is made before the target loses its own data, so a failing copy leaves the target
  // unchanged.
  long err = triple.copy(slot->data, &copy);
  if (err != 0) return err;
  detach(targetDoc, target);
  err = attach(targetDoc, target, copy, triple);
  // attach did not take the copy over, so it is destroyed here. The target's former data is
  // already gone by then.
  if (err != 0 && triple.destroy != nullptr) triple.destroy(copy);
  return err;
}

char *Edr_Obj_getPrivDataDump(Edr *doc, Edr_Object *obj) {
  Edr_PrivDataSlot *slot = doc != nullptr && obj != nullptr ? slotOf(doc, obj) : nullptr;
  if (slot == nullptr || slot->data == nullptr) return nullptr;
  Edr_PrivDumpFn dump = doc->privData->triples[slot->triple].dump;
  return dump != nullptr ? dump(slot->data, obj) : nullptr;
}

// The callback runs under the read lock. It must not set or clear private data, which needs the
// write lock and may move the array being walked.
long Edr_iteratePrivData(Edr *doc, Edr_PrivDataIterator callback, void *userData) {
  if (doc == nullptr || callback == nullptr) return edr_err::kBadArgument;
  Edr_readLockDocument(doc);
  if (Edr_PrivDataStore *store = doc->privData) {
    for (uint64_t i = 0; i < store->slotCount; i++)
      if (store->slots[i].object != nullptr) callback(doc, store->slots[i].object, store->slots[i].data, userData);
  }
  Edr_readUnlockDocument(doc);
  return 0;
}

// Frees only the tables and calls no destroy callbacks, so data has to be cleared from its objects
// first if its callback is to run.
void destroyPrivDataTable(Edr *doc) {
  Edr_PrivDataStore *store = doc->privData;
  if (store == nullptr) return;
  Pal_Mem_free(store->slots);
  Pal_Mem_free(store->triples);
  Pal_Mem_free(store);
  doc->privData = nullptr;
}
