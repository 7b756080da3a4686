// Bringing the engine up in its two stages and tearing it down again.
#pragma once

struct WenaxContext;
struct Url;

// Where the engine finds its font library and its image resources: under the directory of a resource root,
// or in the library's compiled-in file system when there is none.
struct Wenax_Resources {
  Url *fontLibrary;         // ends in "/libraries/font/library/"
  char16_t *imageResource;  // ends in "/libraries/image/resource"
};

// Builds both locations for the root directory (NULL: the compiled-in file system); 1 out of memory.
long Wenax_Resources_create(const char *root, Wenax_Resources *out);
void Wenax_Resources_destroy(Wenax_Resources *resources);

// Stage 1: the minimal engine. Makes the context and the services every later
// step relies on; on failure everything made is torn down, *out stays NULL and
// the first error is returned.
long Wenax_createEngine(WenaxContext **out);

// Stage 2: the remaining services, after the owner has written its default
// properties, with the resources given (NULL: those of the compiled-in file
// system). On failure the engine is torn down, the context freed, *ctx
// cleared and the first error returned.
long Wenax_startEngine(WenaxContext **ctx, const Wenax_Resources *resources = nullptr);

// Tear-down: every shut-down callback first, then the services in reverse
// dependency order; the thread layer goes last. The owner frees the record. Returns the first error met
// while stopping a thread; the tear-down goes on regardless.
long finaliseWenax(WenaxContext *ctx);
