// The content-check hooks of a context and their forwarders.
#include "fs/file_services.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// Keeps a set of content-check callbacks on the context and forwards calls to them.
// AntiVirus_initialise stores the callbacks with their userData, the forwarders pass userData as
// the first argument, and AntiVirus_finalise removes the set. A missing context, set or callback
// counts as no objection: the forwarders then return 0, or a null handle.
const ContentCheck_Hooks *hooksOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->contentCheckHooks : nullptr; }

}  // namespace

// Calling it again reuses the existing record and overwrites its seven fields. A null context is
// accepted and ignored; 1 means that the record could not be allocated.
long AntiVirus_initialise(WenaxContext *ctx, void *(*createHandle)(void *, void *, void *, void *),
                          long (*setContentCheck)(void *, void *, int),
                          long (*validateContent)(void *, void *, File *, const uint8_t *, size_t *),
                          void (*readDone)(void *, void *, size_t), void (*setPos)(void *, void *, uint64_t),
                          void (*destroyHandle)(void *, void *), void *userData) {
  if (ctx == nullptr) return 0;
  ContentCheck_Hooks *h = ctx->contentCheckHooks;
  if (h == nullptr) {
    h = static_cast<ContentCheck_Hooks *>(Pal_Mem_calloc(1, sizeof(ContentCheck_Hooks)));
    if (h == nullptr) return 1;
    ctx->contentCheckHooks = h;
  }
  h->createHandle = createHandle;
  h->setContentCheck = setContentCheck;
  h->validateContent = validateContent;
  h->readDone = readDone;
  h->setPos = setPos;
  h->destroyHandle = destroyHandle;
  h->userData = userData;
  return 0;
}

void AntiVirus_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->contentCheckHooks == nullptr) return;
  // The hooks own userData from here on, so it has to come from the Pal_Mem allocator.
  Pal_Mem_free(ctx->contentCheckHooks->userData);
  Pal_Mem_free(ctx->contentCheckHooks);
  // Clearing the pointer puts the forwarders back into their idle state.
  ctx->contentCheckHooks = nullptr;
}

void *AntiVirus_createHandle(WenaxContext *ctx, void *a, void *b, void *c) {
  const ContentCheck_Hooks *h = hooksOf(ctx);
  return h != nullptr && h->createHandle != nullptr ? h->createHandle(h->userData, a, b, c) : nullptr;
}

long AntiVirus_setContentCheck(WenaxContext *ctx, void *handle, int mode) {
  const ContentCheck_Hooks *h = hooksOf(ctx);
  return h != nullptr && h->setContentCheck != nullptr ? h->setContentCheck(h->userData, handle, mode) : 0;
}

// The hook's result goes back unchanged. got is passed as a pointer, so the hook can alter the
// byte count.
long AntiVirus_validateContent(WenaxContext *ctx, void *handle, File *file, const uint8_t *window, size_t *got) {
  const ContentCheck_Hooks *h = hooksOf(ctx);
  return h != nullptr && h->validateContent != nullptr ? h->validateContent(h->userData, handle, file, window, got) : 0;
}

// The callback returns nothing, so the result is 0 in every case; the same holds for setPos and
// destroyHandle.
long AntiVirus_readDone(WenaxContext *ctx, void *handle, size_t consumed) {
  const ContentCheck_Hooks *h = hooksOf(ctx);
  if (h != nullptr && h->readDone != nullptr) h->readDone(h->userData, handle, consumed);
  return 0;
}

long AntiVirus_setPos(WenaxContext *ctx, void *handle, uint64_t position) {
  const ContentCheck_Hooks *h = hooksOf(ctx);
  if (h != nullptr && h->setPos != nullptr) h->setPos(h->userData, handle, position);
  return 0;
}

long AntiVirus_destroyHandle(WenaxContext *ctx, void *handle) {
  const ContentCheck_Hooks *h = hooksOf(ctx);
  if (h != nullptr && h->destroyHandle != nullptr) h->destroyHandle(h->userData, handle);
  return 0;
}

long File_setContentCheck(File *file, int mode) {
  // A file without a content-check handle has nothing to switch, which counts as success.
  if (file == nullptr || file->contentCheck == nullptr) return 0;
  return AntiVirus_setContentCheck(file->context, file->contentCheck, mode);
}
