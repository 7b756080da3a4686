// Metafile blips of Office Art sources: the header before the metafile, the deflated data inflated into the
// size the header announces, and the header's bounds as a container box.
#include "vml/escher_emit.h"

#include <cstdlib>

#include "compress/zlib_glue.h"
#include "image/limits.h"
#include "image/subsystem.h"
#include "pal/mem.h"

namespace {

uint32_t u32At(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t i32At(const uint8_t *p) { return static_cast<int32_t>(u32At(p)); }
// The low 16 bits of a 32-bit field, signed.
int32_t low16At(const uint8_t *p) { return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8); }

constexpr uint8_t kDeflate = 0;

uint64_t sizeLimit(WenaxContext *ctx) {
  ImageSubsystem *s = ctx != nullptr ? Image_getSubsystem(ctx) : nullptr;
  return s != nullptr ? Image_Internal_maxDecodedSize(s) : uint64_t{Image_DefaultMaxSize};
}

}  // namespace

bool Escher_useContainerBBox(const BoundingBox *bounds, const uint8_t *data, size_t length) {
  if (bounds == nullptr) return false;
  if (data == nullptr || length < 36) return false;
  int64_t width = int64_t{bounds->x1} - bounds->x0;
  int64_t boundsWidth = int64_t{i32At(data + 16)} - i32At(data + 8);
  int64_t frameWidth = int64_t{i32At(data + 32)} - i32At(data + 24);
  return std::llabs(width - boundsWidth) <= std::llabs(width - frameWidth);
}

long Escher_prepareMetafile(WenaxContext *ctx, const uint8_t *blip, size_t length, Escher_PreparedMetafile *out) {
  *out = {blip, length, nullptr, false, {}, false, 0};
  // Too short for its header: played as it stands.
  if (blip == nullptr || length < Escher_MetafileHeaderBytes) return 0;
  uint32_t inflated = u32At(blip);
  out->hasBounds = true;
  out->bounds = {low16At(blip + 4), low16At(blip + 8), low16At(blip + 12), low16At(blip + 16)};
  out->data = blip + Escher_MetafileHeaderBytes;
  out->length = length - Escher_MetafileHeaderBytes;
  if (blip[32] == kDeflate && inflated != 0) {
    // The announced size sizes the buffer: a hostile one must not claim more than any picture may.
    if (inflated > sizeLimit(ctx)) {
      *out = {nullptr, 0, nullptr, false, {}, false, 0};
      return 0;
    }
    auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(inflated));
    if (buffer == nullptr) return 1;
    long err = ZLib_inflateStream(out->data, out->length, buffer, inflated);
    if (err == 0) {
      out->owned = buffer;
      out->data = buffer;
      out->length = inflated;
    } else {
      Pal_Mem_free(buffer);
      out->inflateError = err;
    }
  }
  out->useBounds = Escher_useContainerBBox(&out->bounds, out->data, out->length);
  return 0;
}
