// Bringing the engine up in its two stages and tearing it down again.
#pragma once

struct WenaxContext;

// Stage 1: the minimal engine. Makes the context and the services every later
// step relies on; on failure everything made is torn down, *out stays NULL and
// the first error is returned.
long Wenax_createEngine(WenaxContext **out);

// Stage 2: the remaining services, after the owner has written its default
// properties. On failure the engine is torn down, the context freed, *ctx
// cleared and the first error returned.
long Wenax_startEngine(WenaxContext **ctx);

// Tear-down: every shut-down callback first, then the services in reverse
// dependency order; the thread layer goes last. The owner frees the record. Returns the first error met
// while stopping a thread; the tear-down goes on regardless.
long finaliseWenax(WenaxContext *ctx);
