// Contexts, the exception frames, the throwing allocator and the list of document handlers.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

using namespace quarlen;

ql_context *ql_new_context(void) {
  // The zero fill is the starting state: no open try block, no handlers, QL_ERROR_NONE and an
  // empty message.
  auto *ctx = static_cast<ql_context *>(std::calloc(1, sizeof(ql_context)));
  return ctx;
}

void ql_drop_context(ql_context *ctx) {
  if (ctx == nullptr) return;
  // A handler's finalise may itself use the context, so each runs in a try block of its own.
  while (ctx->handlerCount > 0) {
    // The count drops before fin runs, so the handler is already off the list while it finalises
    // and a throw cannot bring it round again.
    ql_document_handler *handler = ctx->handlers[--ctx->handlerCount];
    if (handler->fin == nullptr) continue;
    ql_try(ctx) { handler->fin(ctx, handler); }
    ql_catch(ctx) {
      std::fprintf(stderr, "warning: a document handler failed to finalise: %s\n", ql_caught_message(ctx));
      ql_ignore_error(ctx);
    }
  }
  std::free(ctx);
}

// ---------------------------------------------------------------------------------------------------------
// Exceptions.

jmp_buf *ql_push_try(ql_context *ctx) {
  // At depth 256 the block gets the frame at index 256 with thrown already set: ql_do_try refuses
  // the body, and ql_do_catch returns 1 and lowers the depth from 257 to 256.
  if (ctx->depth >= QL_MAX_TRY_DEPTH) {
    // The spare frame: its body is skipped and the overflow is caught by this very block.
    TryFrame *frame = &ctx->frames[QL_MAX_TRY_DEPTH];
    ctx->depth = QL_MAX_TRY_DEPTH + 1;
    frame->state = kOverflowed;
    frame->thrown = 1;
    ctx->code = QL_ERROR_GENERIC;
    std::snprintf(ctx->message, sizeof ctx->message, "exception stack overflow");
    return &frame->buffer;
  }
  TryFrame *frame = &ctx->frames[ctx->depth++];
  frame->state = kFresh;
  frame->thrown = 0;
  return &frame->buffer;
}

// On the first pass setjmp returns 0 and the body is entered from here; after a longjmp it returns
// 1 and the macro skips this call, going on to the always and catch parts.
int ql_do_try(ql_context *ctx) {
  TryFrame *frame = &ctx->frames[ctx->depth - 1];
  if (frame->state != kFresh) return 0;
  frame->state = kInTry;
  return 1;
}

int ql_do_always(ql_context *ctx) {
  TryFrame *frame = &ctx->frames[ctx->depth - 1];
  if (frame->state == kInAlways) return 0;  // the always part threw: it is not run twice
  // The frame is still on the stack while the always part runs, so a throw there comes back to
  // this same block and its catch part handles it.
  frame->state = kInAlways;
  return 1;
}

int ql_do_catch(ql_context *ctx) {
  // The pop comes before the catch part, so a throw in there reaches the next block outwards. It
  // is needed on the normal path too: a return out of a try body would leave the depth one too
  // high.
  TryFrame *frame = &ctx->frames[--ctx->depth];
  return frame->thrown;
}

namespace {

[[noreturn]] void jump(ql_context *ctx) {
  if (ctx->depth == 0) {
    std::fprintf(stderr, "uncaught exception: %s\n", ctx->message);
    std::abort();
  }
  TryFrame *frame = &ctx->frames[ctx->depth - 1];
  frame->thrown = 1;
  longjmp(frame->buffer, 1);
}

}  // namespace

// The arguments must not point into ctx->message, which is being overwritten while they are
// formatted.
void ql_throw(ql_context *ctx, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(ctx->message, sizeof ctx->message, format, args);
  va_end(args);
  ctx->code = code;
  jump(ctx);
}

void ql_rethrow(ql_context *ctx) { jump(ctx); }

int ql_caught(ql_context *ctx) { return ctx->code; }

const char *ql_caught_message(ql_context *ctx) { return ctx->message; }

void ql_ignore_error(ql_context *ctx) {
  ctx->code = QL_ERROR_NONE;
  ctx->message[0] = '\0';
}

// ---------------------------------------------------------------------------------------------------------
// Memory.

void *ql_malloc(ql_context *ctx, size_t size) {
  // malloc(0) may return NULL, which would be mistaken for a failure.
  void *block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) ql_throw(ctx, QL_ERROR_MEMORY, "malloc of %zu bytes failed", size);
  return block;
}

void *ql_calloc(ql_context *ctx, size_t count, size_t size) {
  // Dividing tests the product without computing it, so it cannot wrap round to a small block.
  if (size != 0 && count > SIZE_MAX / size)
    ql_throw(ctx, QL_ERROR_MEMORY, "calloc of %zu x %zu bytes overflows", count, size);
  void *block = std::calloc(count != 0 ? count : 1, size != 0 ? size : 1);
  if (block == nullptr) ql_throw(ctx, QL_ERROR_MEMORY, "calloc of %zu x %zu bytes failed", count, size);
  return block;
}

void *ql_realloc(ql_context *ctx, void *block, size_t size) {
  // Size 0 frees the block and returns NULL, unlike ql_malloc, which returns a block for size 0.
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void *grown = std::realloc(block, size);
  // A failed realloc leaves the old block allocated, and it is still the caller's to free.
  if (grown == nullptr) ql_throw(ctx, QL_ERROR_MEMORY, "realloc to %zu bytes failed", size);
  return grown;
}

void ql_free(ql_context *, void *block) { std::free(block); }

char *ql_strdup(ql_context *ctx, const char *text) {
  size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(ql_malloc(ctx, length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

size_t ql_strlcpy(char *destination, const char *source, size_t size) {
  size_t length = std::strlen(source);
  if (size != 0) {
    // With size 4, "format" is copied as "for" and 6 is returned; a result of size or more means
    // the copy was cut.
    size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
  }
  return length;
}

// ---------------------------------------------------------------------------------------------------------
// Document handlers.

void ql_register_document_handler(ql_context *ctx, ql_document_handler *handler) {
  if (handler == nullptr) ql_throw(ctx, QL_ERROR_ARGUMENT, "no document handler to register");
  // A second registration is ignored, so fin runs once per handler. The test precedes the limit,
  // so repeating a handler succeeds even on a full list.
  for (int i = 0; i < ctx->handlerCount; i++)
    if (ctx->handlers[i] == handler) return;
  if (ctx->handlerCount == QL_MAX_HANDLERS)
    ql_throw(ctx, QL_ERROR_GENERIC, "too many document handlers (at most %d)", QL_MAX_HANDLERS);
  ctx->handlers[ctx->handlerCount++] = handler;
}

int ql_count_document_handlers(ql_context *ctx) { return ctx->handlerCount; }

const ql_document_handler *ql_get_document_handler(ql_context *ctx, int index) {
  if (index < 0 || index >= ctx->handlerCount) return nullptr;
  return ctx->handlers[index];
}
