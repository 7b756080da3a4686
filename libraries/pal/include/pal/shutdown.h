// Shut-down callbacks: what services that own threads must do before any engine state is freed.
#pragma once

#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;
struct List;

// Stops the caller's threads; returns 0 or the first error met while stopping them.
typedef long (*ShutdownCallbacks_Fn)(WenaxContext *ctx, void *arg);

// The context's list of callbacks, run once each in registration order.
struct ShutdownCallbacks {
  WenaxContext *context;
  List *items;      // of ShutdownCallbacks_Item
  Pal_Mutex mutex;  // guards the list, the counter and every item's place in it
  int32_t counter;  // the last id handed out; ids are 1, 2, 3 ...
};

// 16 for a NULL context, 1 out of memory, or the mutex error.
long ShutdownCallbacks_initialise(WenaxContext *ctx);
// Stores the new id through `id` at once; on failure the id is 0. 16 when the context, `id` or `fn` is
// NULL or the list is not set up.
long ShutdownCallbacks_register(WenaxContext *ctx, ShutdownCallbacks_Fn fn, void *arg, int32_t *id);
// The callback never runs after this returns; a call in progress is waited for. The id is left as it is.
void ShutdownCallbacks_deregister(WenaxContext *ctx, const int32_t *id);
// Runs every callback not yet run, in registration order, and keeps the items; returns the first error
// a callback reported (every callback runs regardless).
long ShutdownCallbacks_run(WenaxContext *ctx);
// Drops the items that have run or were deregistered.
void ShutdownCallbacks_flush(WenaxContext *ctx);
// Runs what has not run, then frees everything and clears the member; a second call does nothing.
// Returns the first error a callback reported.
long ShutdownCallbacks_finalise(WenaxContext *ctx);
