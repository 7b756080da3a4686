// The graphics library's context state: the edge-tuning table in generations that draws hold while they
// use them, and the raster hooks.
#include "pal/context.h"
#include "pal/mem.h"
#include "raster_state.h"
#include "wasp/plotter.h"
#include "wasp/effects.h"
#include "wasp/errors.h"
#include "wasp/span_scan.h"
#include "wasp/figure.h"

#include <array>
#include <cstring>

using namespace wasp;

namespace {

// Keeps one current edge-tuning table per context and lets a draw go on using the table it started
// with after another has replaced it. Acquire counts a holder and hands out a pointer into the
// current generation; release finds the generation again from that pointer. Modify swaps in a new
// table, and whichever comes last, the swap or the final release, frees the old one. These three
// touch the count and the current pointer under the state's mutex, and each acquire needs one
// matching release.
constexpr std::array<uint8_t, 256> makeDefaultTable() {
  std::array<uint8_t, 256> t{};
  // The ends stay exact and lie off the curve: entry 1 is already 128 - 96 = 32, and entry 254 is
  // 128 + 95 = 223.
  t[0] = 0;
  t[255] = 255;
  for (int i = 1; i < 255; ++i) {
    int d = i - 128;
    int m = d < 0 ? -d : d;
    int step = (m * 192 + 254) / 255;  // ceil(m × 192 / 255)
    t[i] = static_cast<uint8_t>(128 + (d < 0 ? -step : step));
  }
  return t;
}

constexpr std::array<uint8_t, 256> kDefault = makeDefaultTable();

// Valid only for a pointer that came from an EdgeTuning, not for _edgeTuningTable, which has no
// such record around it.
EdgeTuning *generationOf(const uint8_t *table) {
  return reinterpret_cast<EdgeTuning *>(const_cast<uint8_t *>(table) - offsetof(EdgeTuning, table));
}

}  // namespace

const uint8_t _edgeTuningTable[256] = {
#define R(i) kDefault[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

// Repeated calls succeed without change. The context receives the state last, so a failure leaves
// it uninitialised.
long Wasp_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return 16;
  if (ctx->wasp != nullptr) return 0;
  auto *st = static_cast<Wasp_State *>(Pal_Mem_calloc(1, sizeof(Wasp_State)));
  if (st == nullptr) return Wasp_Err_NoMemory;
  auto *t = static_cast<EdgeTuning *>(Pal_Mem_calloc(1, sizeof(EdgeTuning)));
  if (t == nullptr) {
    Pal_Mem_free(st);
    return Wasp_Err_NoMemory;
  }
  if (long err = Pal_Thread_mutexInit(ctx, &st->mutex)) {
    Pal_Mem_free(t);
    Pal_Mem_free(st);
    return err;
  }
  std::memcpy(t->table, _edgeTuningTable, sizeof t->table);
  st->current = t;
  st->hooks.getPlotter = &Wasp_getPlotter;
  st->hooks.createFigure = &Wasp_Figure_create;
  st->hooks.destroyFigure = &Wasp_Figure_destroy;
  ctx->wasp = st;
  return 0;
}

// Tables must be released before this, because release does nothing once ctx->wasp is null.
void Wasp_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->wasp == nullptr) return;
  Wasp_State *st = ctx->wasp;
  ctx->wasp = nullptr;
  Pal_Mem_free(st->current);
  Pal_Thread_doMutexDestroy(&st->mutex);
  Pal_Mem_free(st);
}

long Wasp_modifyEdgeTuningLut(WenaxContext *ctx, int32_t brightness, int32_t contrast, double gamma) {
  if (ctx == nullptr || ctx->wasp == nullptr) return 16;
  auto *t = static_cast<EdgeTuning *>(Pal_Mem_calloc(1, sizeof(EdgeTuning)));
  if (t == nullptr) return Wasp_Err_NoMemory;
  Wasp_makeGammaTable(brightness, contrast, t->table, gamma);
  Wasp_State *st = ctx->wasp;
  EdgeTuning *old = nullptr;
  {
    pal::MutexGuard guard(&st->mutex);
    old = st->current;
    st->current = t;
    if (old->refs != 0) old = nullptr;  // its last reader frees it
  }
  Pal_Mem_free(old);
  return 0;
}

const uint8_t *Wasp_acquireEdgeTuningTable(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->wasp == nullptr) return nullptr;
  Wasp_State *st = ctx->wasp;
  pal::MutexGuard guard(&st->mutex);
  st->current->refs++;
  return st->current->table;
}

void Wasp_releaseEdgeTuningTable(WenaxContext *ctx, const uint8_t *table) {
  if (ctx == nullptr || ctx->wasp == nullptr || table == nullptr) return;
  Wasp_State *st = ctx->wasp;
  EdgeTuning *t = generationOf(table);
  bool drop = false;
  {
    pal::MutexGuard guard(&st->mutex);
    // The current generation stays even with no holders, since later acquires use it.
    drop = --t->refs == 0 && t != st->current;
  }
  if (drop) Pal_Mem_free(t);
}
