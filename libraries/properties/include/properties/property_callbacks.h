// Per-key change callbacks of the properties, and integer maps that keep variables equal to their keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;
struct RedBlack;

// Change kinds handed to a callback.
enum : int32_t {
  kPropertyChangeRegistered = 0,  // the immediate call when registering with callNow
  kPropertyChangeInt = 1,
  kPropertyChangeString = 2,
};

// Returns 0 to stay registered, anything else to be removed.
typedef int32_t (*Pal_Properties_CallbackFn)(WenaxContext *ctx, void *userData, const char *key, int32_t changeKind);

// Key names of this many characters or more are refused with 8.
constexpr size_t kPropertyKeyMaxLength = 100;

// The registry: a thread-safe tree from key names to the callbacks of each key.
struct Pal_PropertyCallbacks {
  RedBlack *tree;
  Pal_Mutex createMutex;  // makes finding or creating a key's record one step
};

// Creates the registry; 0 and no registry when even its holder cannot be allocated, else the tree's error.
long Pal_Properties_initialiseCbHandlers(WenaxContext *ctx);
// Destroys the registry, waiting for callbacks in progress.
void Pal_Properties_finaliseCbHandlers(WenaxContext *ctx);
// 0 without a key or a registry; 8 for a key of 100 characters or more; 16 without a function; 1 out of
// memory. With callNow the callback runs once with kind 0 before this returns.
long Pal_Properties_registerCallback(WenaxContext *ctx, const char *key, Pal_Properties_CallbackFn fn, void *userData,
                                     int32_t callNow);
// Removes the first registration of this function with this user data; 19 for a key never registered.
long Pal_Properties_unregisterCallback(WenaxContext *ctx, const char *key, Pal_Properties_CallbackFn fn,
                                       void *userData);
// Calls every callback of the key in registration order.
void Pal_Properties_callback(WenaxContext *ctx, const char *key, int32_t changeKind);

// One row of an integer map; a table ends with a row whose key is NULL.
struct Pal_Properties_IntMapRow {
  const char *key;
  int32_t defaultValue;  // in the first half of the row's second word
  int32_t *variable;
};
static_assert(sizeof(Pal_Properties_IntMapRow) == 3 * sizeof(void *), "rows are three words");
static_assert(offsetof(Pal_Properties_IntMapRow, variable) == 2 * sizeof(void *), "rows are three words");

// Sets each variable to its default, then keeps it equal to its key's integer value; on a failure the rows
// already registered are undone and the error returned.
long Pal_Properties_registerIntMap(WenaxContext *ctx, const Pal_Properties_IntMapRow *table);
long Pal_Properties_unregisterIntMap(WenaxContext *ctx, const Pal_Properties_IntMapRow *table);
