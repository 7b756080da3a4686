// Property change callbacks, kept per key in a thread-safe red-black tree, and the integer maps built on them.
#include "properties/property_callbacks.h"

#include "properties/properties.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/redblack.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

// Keeps an array of function and user-data pairs for each property key and runs them when
// Pal_Properties_callback reports a change to that key. The registry hangs on the context, so
// Pal_Properties_initialiseCbHandlers has to come first; without a registry, the register,
// unregister and report calls do nothing. createMutex covers the making of records, while each
// record's own mutex covers its array. A handler that returns non-zero is removed. Integer maps
// build on this: each row ties a key to a variable that intMapCallback refreshes.
struct Handler {
  Pal_Properties_CallbackFn fn;
  void *userData;
};

// The callbacks of one key; its mutex is held while they run.
struct KeyRecord {
  Pal_Mutex mutex;
  Handler *handlers;
  // Handlers in use. The allocated room is not stored; registering works it out from this number.
  int32_t count;
};

int32_t compareKeys(const void *stored, const void *other) {
  return Pal_strcmp(static_cast<const char *>(stored), static_cast<const char *>(other));
}

void freeKey(void *key) { Pal_Mem_free(key); }

// Waits for callbacks in progress by taking the record's mutex once before freeing it.
void destroyRecord(void *value) {
  auto *record = static_cast<KeyRecord *>(value);
  if (record == nullptr) return;
  if (Pal_Thread_doMutexLock(&record->mutex) == 0) Pal_Thread_doMutexUnlock(&record->mutex);
  Pal_Thread_doMutexDestroy(&record->mutex);
  Pal_Mem_free(record->handlers);
  Pal_Mem_free(record);
}

bool keyTooLong(const char *key) { return Pal_strlen(key) >= kPropertyKeyMaxLength; }

// The caller holds the record's mutex. Later handlers move down one place and keep their order:
// with count 3 and index 0, handlers 1 and 2 become 0 and 1. The array is not shrunk.
void removeAt(KeyRecord *record, int32_t index) {
  for (int32_t i = index + 1; i < record->count; ++i) record->handlers[i - 1] = record->handlers[i];
  --record->count;
}

// The key's record, made and added to the tree when there is none yet. Finding and adding happen under the
// registry's own mutex, so two threads registering a new key at once share one record.
long findOrCreateRecord(WenaxContext *ctx, Pal_PropertyCallbacks *registry, const char *key, KeyRecord **out) {
  pal::MutexGuard guard(&registry->createMutex);
  void *found = nullptr;
  long err = RedBlack_get(registry->tree, key, &found);
  if (err == 0) {
    *out = static_cast<KeyRecord *>(found);
    return 0;
  }
  // Only a key that wasn't found leads to a new record; other errors go back to the caller.
  if (err != pal_err::kNotFound) return err;
  auto *record = static_cast<KeyRecord *>(Pal_Mem_calloc(1, sizeof(KeyRecord)));
  if (record == nullptr) return pal_err::kNoMemory;
  err = Pal_Thread_mutexInit(ctx, &record->mutex);
  if (err != 0) {
    Pal_Mem_free(record);
    return err;
  }
  // The tree gets its own copy of the key, released by freeKey, so the caller's string need not
  // outlive the call.
  char *name = Ustring_strdup(key);
  if (name == nullptr) {
    destroyRecord(record);
    return pal_err::kNoMemory;
  }
  err = RedBlack_add(registry->tree, name, record);
  if (err != 0) {
    Pal_Mem_free(name);
    destroyRecord(record);
    return err;
  }
  *out = record;
  return 0;
}

// The variable's present value is passed as the fallback. The result is always 0, so this handler
// never asks to be removed.
int32_t intMapCallback(WenaxContext *ctx, void *userData, const char *key, int32_t) {
  auto *variable = static_cast<int32_t *>(userData);
  *variable = static_cast<int32_t>(
      Pal_Properties_getInt(ctx, ctx != nullptr ? ctx->properties : nullptr, key, static_cast<uint32_t>(*variable)));
  return 0;
}

}  // namespace

long Pal_Properties_initialiseCbHandlers(WenaxContext *ctx) {
  if (ctx == nullptr) return pal_err::kBadArgument;
  if (ctx->propertyCallbacks != nullptr) return 0;
  auto *registry = static_cast<Pal_PropertyCallbacks *>(Pal_Mem_calloc(1, sizeof(Pal_PropertyCallbacks)));
  if (registry == nullptr) return 0;  // the engine runs on without property callbacks
  long err = Pal_Thread_mutexInit(ctx, &registry->createMutex);
  if (err != 0) {
    Pal_Mem_free(registry);
    return err;
  }
  err = RedBlack_createTree(compareKeys, freeKey, destroyRecord, 1, ctx, &registry->tree);
  if (err != 0) {
    Pal_Thread_doMutexDestroy(&registry->createMutex);
    Pal_Mem_free(registry);
    return err;
  }
  // The context gets the registry only once its mutex and tree both exist, so the error paths
  // above can free it without leaving a pointer behind.
  ctx->propertyCallbacks = registry;
  return 0;
}

void Pal_Properties_finaliseCbHandlers(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->propertyCallbacks == nullptr) return;
  Pal_PropertyCallbacks *registry = ctx->propertyCallbacks;
  // Cleared before anything is freed, so calls that start later find no registry and return.
  // Destroying the tree then releases keys and records through freeKey and destroyRecord.
  ctx->propertyCallbacks = nullptr;
  RedBlack_destroyTree(registry->tree);
  Pal_Thread_doMutexDestroy(&registry->createMutex);
  Pal_Mem_free(registry);
}

long Pal_Properties_registerCallback(WenaxContext *ctx, const char *key, Pal_Properties_CallbackFn fn, void *userData,
                                     int32_t callNow) {
  // A null key or a missing registry counts as success, and is tested before the key length and fn
  // are looked at.
  if (key == nullptr || ctx == nullptr || ctx->propertyCallbacks == nullptr) return 0;
  if (keyTooLong(key)) return pal_err::kBadState;
  if (fn == nullptr) return pal_err::kBadArgument;
  KeyRecord *record = nullptr;
  long err = findOrCreateRecord(ctx, ctx->propertyCallbacks, key, &record);
  if (err != 0) return err;
  pal::MutexGuard guard(&record->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  if (Pal_isRoomFull(static_cast<uint64_t>(record->count))) {
    // The result goes into a separate pointer so that a failed growth leaves the present handlers
    // in place.
    auto *grown = static_cast<Handler *>(Pal_Mem_realloc(
        record->handlers, static_cast<size_t>(Pal_grownRoom(static_cast<uint64_t>(record->count))) * sizeof(Handler)));
    if (grown == nullptr) return pal_err::kNoMemory;
    record->handlers = grown;
  }
  record->handlers[record->count++] = Handler{fn, userData};
  // The handler is already stored when it runs, with the record's mutex held. If it returns
  // non-zero it is taken out again, and registering still returns 0.
  if (callNow && fn(ctx, userData, key, kPropertyChangeRegistered) != 0) removeAt(record, record->count - 1);
  return 0;
}

long Pal_Properties_unregisterCallback(WenaxContext *ctx, const char *key, Pal_Properties_CallbackFn fn,
                                       void *userData) {
  if (key == nullptr || ctx == nullptr || ctx->propertyCallbacks == nullptr) return 0;
  if (keyTooLong(key)) return pal_err::kBadState;
  void *found = nullptr;
  long err = RedBlack_get(ctx->propertyCallbacks->tree, key, &found);
  // A key that never had a record returns the tree's error, whereas a known key without this pair
  // returns 0.
  if (err != 0) return err;
  auto *record = static_cast<KeyRecord *>(found);
  pal::MutexGuard guard(&record->mutex);
  if (!guard.locked()) return pal_err::kThreadMutex;
  for (int32_t i = 0; i < record->count; ++i) {
    // Function and user data must both match. Only the first match goes, so a pair registered
    // twice takes two calls to remove.
    if (record->handlers[i].fn == fn && record->handlers[i].userData == userData) {
      removeAt(record, i);
      break;
    }
  }
  return 0;
}

// Handlers run in the order they were registered. A key without a record is passed over silently.
void Pal_Properties_callback(WenaxContext *ctx, const char *key, int32_t changeKind) {
  if (key == nullptr || ctx == nullptr || ctx->propertyCallbacks == nullptr) return;
  void *found = nullptr;
  if (RedBlack_get(ctx->propertyCallbacks->tree, key, &found) != 0) return;
  auto *record = static_cast<KeyRecord *>(found);
  pal::MutexGuard guard(&record->mutex);
  if (!guard.locked()) return;
  // A handler that asks to go is removed at once; the one that moves into its place runs next.
  int32_t i = 0;
  while (i < record->count) {
    Handler h = record->handlers[i];
    if (h.fn(ctx, h.userData, key, changeKind) != 0)
      removeAt(record, i);
    else
      ++i;
  }
}

// The table ends at the row with a null key. Registration is all or nothing: if row 2 fails, rows
// 1 and 0 are unregistered, though their variables keep the values they were given.
long Pal_Properties_registerIntMap(WenaxContext *ctx, const Pal_Properties_IntMapRow *table) {
  if (table == nullptr) return 0;
  for (int32_t row = 0; table[row].key != nullptr; ++row) {
    *table[row].variable = table[row].defaultValue;
    // The default has to be stored first: the last argument makes intMapCallback run inside this
    // call, and it uses the variable's value as the fallback. Without a registry the variable
    // simply keeps the default.
    long err = Pal_Properties_registerCallback(ctx, table[row].key, intMapCallback, table[row].variable, 1);
    if (err != 0) {
      for (int32_t back = row - 1; back >= 0; --back)
        Pal_Properties_unregisterCallback(ctx, table[back].key, intMapCallback, table[back].variable);
      return err;
    }
  }
  return 0;
}

// A row that fails does not stop the later ones; the last row's result is returned, or 0 for an
// empty table.
long Pal_Properties_unregisterIntMap(WenaxContext *ctx, const Pal_Properties_IntMapRow *table) {
  if (table == nullptr) return 0;
  long result = 0;
  for (int32_t row = 0; table[row].key != nullptr; ++row)
    result = Pal_Properties_unregisterCallback(ctx, table[row].key, intMapCallback, table[row].variable);
  return result;
}
