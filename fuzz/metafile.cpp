// Fuzzes the metafile player: the bytes played as WMF or EMF through both bindings, one handing every
// path over on its own and one collecting them into a compact path list, which is then walked and boxed.
#include <cstdint>

#include "exercise/exercise.h"
#include "metafile/wmf.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/compact_path.h"

namespace {

// Plays the same bytes twice through two callback tables that differ in what becomes of a path.
// The first pass drops each pending path; the second files it in a compact list, which is then
// boxed, copied into stored form and iterated. The sink travels as the user pointer, giving the
// player its engine and the second pass its list. A callback that takes a pending path or a bitmap
// owns it, and must free it and clear the caller's pointer.
struct Sink {
  WenaxContext *ctx;
  CompactPath list;
};

Sink *of(void *u) { return static_cast<Sink *>(u); }

long target(void *u, WenaxContext **c) {
  *c = of(u)->ctx;
  return 0;
}
long drop(void *, Wasp_Path **pending, WMF_Style *) {
  if (*pending != nullptr) Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return 0;
}
long file(void *u, Wasp_Path **pending, WMF_Style *style) {
  if (*pending == nullptr) return 0;
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  // Mode 0 fills and strokes, 1 only strokes, 2 only fills. The opaque alpha keeps a black colour,
  // 0xFF000000, apart from the 0 used where there is no fill or stroke.
  a.fillColour = style->mode == 0 || style->mode == 2 ? 0xFF000000u | style->fillColour[0] : 0;
  a.strokeColour = style->mode <= 1 ? 0xFF000000u | style->penColour[0] : 0;
  a.stroke.width = style->penWidth;
  long err = CompactPath_addPath(&of(u)->list, *pending, &a);
  // The path is destroyed even if adding it failed; the error is returned only afterwards.
  Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return err;
}
// Inside a bracket the path is left pending and untouched; outside one it is filed at once.
long compactStyle(void *u, Wasp_Path **pending, int32_t inBracket, WMF_Style *style, int32_t) {
  return inBracket ? 0 : file(u, pending, style);
}
long style(void *, WMF_Style *) { return 0; }
long text(void *, WMF_Style *, int32_t, uint64_t, const char16_t *chars, int32_t count) {
  // Volatile keeps the loop from being optimised away, so every one of the count characters is
  // really read.
  volatile char16_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum = static_cast<char16_t>(sum + chars[i]);
  return 0;
}
long bitmap(void *, WMF_Style *, int32_t, int32_t, uint8_t **bmp, int32_t length, int32_t *, const Wasp_Transform *) {
  // The buffer has to hold at least length + 14 bytes: a length of 40 reads byte 53.
  volatile uint8_t last = (*bmp)[length + 13];
  (void)last;
  Pal_Mem_free(*bmp);
  *bmp = nullptr;
  return 0;
}
long none(void *) { return 0; }
long clipRect(void *, int32_t *) { return 0; }
long clipPath(void *, Wasp_Path *) { return 0; }
long entry(const Wasp_Path *, const CompactPath_Attrs *, void *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int32_t target4[4] = {0, 0, 0x100000, 0x80000};
  Sink sink = {QzExercise_engine(), {}};
  const WMF_Callbacks layout = {target, style, nullptr, drop, style, text, bitmap, none, clipRect, clipPath, none};
  WMF_Core_Parse(data, size, &sink, &layout, target4, nullptr, 1, 1);

  // Only the second table's callbacks touch the list, so it is set up after the first pass.
  CompactPath_initialise(&sink.list);
  const WMF_Callbacks model = {target, nullptr, compactStyle, file, style, text, bitmap, none, clipRect, clipPath,
                               none};
  if (WMF_Core_Parse(data, size, &sink, &model, target4, nullptr, 0, 0) == 0 && sink.list.used > 0) {
    BoundingBox box;
    CompactPath_setBBoxes(sink.ctx, sink.list.words, sink.list.used, &box);
    auto *stored = static_cast<CompactPath_Stored *>(
        Pal_Mem_malloc(sizeof(CompactPath_Stored) + static_cast<size_t>(sink.list.used) * 4));
    if (stored != nullptr) {
      stored->box = box;
      stored->wordCount = static_cast<uint32_t>(sink.list.used);
      stored->flags = 1;
      for (int64_t i = 0; i < sink.list.used; ++i) CompactPath_Stored_entries(stored)[i] = sink.list.words[i];
      CompactPath_iterate(stored, entry, nullptr);
      Pal_Mem_free(stored);
    }
  }
  // Runs after a failed parse too, since paths may have been added before the failure.
  CompactPath_finalise(&sink.list);
  return 0;
}
