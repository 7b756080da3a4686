// The UI event hook and the key tables.
#include "pal/uievent.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"

namespace {

using ui_event::kFirstHostKey;
using ui_event::kLastHostKey;

// Engine key of each host key from 0x10001 on; 0 where the engine has none.
constexpr int32_t kToWenax[kLastHostKey - kFirstHostKey + 1] = {
    3, 4, 1, 2, 22, 21, 16, 0, 15, 0, 17, 18, 19, 20, 9, 6, 10, 5, 7, 8,
};

// Bounds both the inverse table and its lookup, so it must be at least the largest value in
// kToWenax.
constexpr int32_t kLastEngineKey = 22;

// The inverse: host key of each engine key 0 to 22, 0 where the engine key has no host key.
constexpr auto kFromWenax = [] {
  // Inverts kToWenax at compile time. Entry 14 of that table holds 9, so host[9] becomes 0x10001 +
  // 14 = 0x1000F.
  struct Table {
    int32_t host[kLastEngineKey + 1] = {};
  } t;
  for (int32_t i = 0; i < kLastHostKey - kFirstHostKey + 1; ++i)
    if (kToWenax[i] != 0) t.host[kToWenax[i]] = kFirstHostKey + i;
  // Slots that no host key maps to, such as 11 and 14, keep their initial 0.
  return t;
}();
static_assert(kFromWenax.host[9] == 0x1000F);
static_assert(kFromWenax.host[11] == 0 && kFromWenax.host[14] == 0);

// Rows of rotations 1, -1 and 2: the images of 0x10001 to 0x10004.
constexpr int32_t kRotations[3][4] = {
    {0x10004, 0x10003, 0x10001, 0x10002},
    {0x10003, 0x10004, 0x10002, 0x10001},
    {0x10002, 0x10001, 0x10004, 0x10003},
};

// Returns -1 for a rotation without a row, which makes rotateKey leave the key alone.
int rowOf(int32_t rotation) {
  switch (rotation) {
    case 1:
      return 0;
    case -1:
      return 1;
    case 2:
      return 2;
    default:
      return -1;
  }
}

// These four keys are also the columns of kRotations, so this test bounds the column index.
constexpr bool isDirectionKey(int32_t key) { return key >= kFirstHostKey && key < kFirstHostKey + 4; }

}  // namespace

// A second call keeps the existing handler and still reports success. The context is changed only
// once the allocation has succeeded.
long UIEventHandler_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return pal_err::kBadArgument;
  if (ctx->uiEventHandler != nullptr) return 0;
  auto *handler = static_cast<UIEventHandler *>(Pal_Mem_calloc(1, sizeof(UIEventHandler)));
  if (handler == nullptr) return pal_err::kNoMemory;
  handler->context = ctx;
  ctx->uiEventHandler = handler;
  return 0;
}

// Clearing the pointer lets a later initialise build a new handler. Handler pointers held
// elsewhere dangle after this.
void UIEventHandler_finalise(WenaxContext *ctx) {
  if (ctx == nullptr) return;
  Pal_Mem_free(ctx->uiEventHandler);
  ctx->uiEventHandler = nullptr;
}

// A null fn detaches the callback. Only the userData pointer is kept, so what it points to must
// outlive its use by fn.
long UIEventHandler_setHandlerFn(UIEventHandler *handler, UIEventHandler_Fn fn, void *userData) {
  if (handler == nullptr) return pal_err::kBadArgument;
  handler->fn = fn;
  handler->userData = userData;
  return 0;
}

// Having no callback is not an error: the event is dropped with 0, which a callback may return
// too.
long UIEventHandler_sendEvent(UIEventHandler *handler, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  if (handler == nullptr) return pal_err::kBadArgument;
  if (handler->fn == nullptr) return 0;
  return handler->fn(handler->userData, a, b, c, d, e);
}

// Host keys with no engine key and values outside both ranges give 0; 0x10001 gives 3.
int32_t UIEventWenax_keyTranslateToWenax(int32_t key) {
  if (key >= 0 && key <= ui_event::kLastCharacter) return key;
  if (key >= kFirstHostKey && key <= kLastHostKey) return kToWenax[key - kFirstHostKey];
  return 0;
}

// Unlike the other direction, a key without a mapping is returned unchanged: 3 gives 0x10001, but
// 11 stays 11.
int32_t UIEventWenax_keyTranslateFromWenax(int32_t key) {
  if (key < 1 || key > kLastEngineKey) return key;
  int32_t host = kFromWenax.host[key];
  return host != 0 ? host : key;
}

int32_t UIEventWenax_rotateKey(int32_t key, int32_t rotation) {
  int row = rowOf(rotation);
  if (row < 0 || !isDirectionKey(key)) return key;
  return kRotations[row][key - kFirstHostKey];
}

// Rotation 1 takes 0x10001 to 0x10004, and undoing it looks up 0x10004 in the row of -1, which
// gives 0x10001 again.
int32_t UIEventWenax_unrotateKey(int32_t key, int32_t rotation) {
  // Rotations 1 and -1 undo each other; 2 undoes itself.
  int32_t inverse = rotation == 1 ? -1 : rotation == -1 ? 1 : rotation;
  return UIEventWenax_rotateKey(key, inverse);
}
