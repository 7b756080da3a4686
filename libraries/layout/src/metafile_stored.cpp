// Stored metafile pictures of binary documents: their header read and their data inflated within a bound.
#include <cstring>

#include "compress/zlib_glue.h"
#include "layout/limits.h"
#include "layout/metafile.h"
#include "pal/mem.h"

namespace {

constexpr size_t kBoundsAt = 4;
constexpr size_t kCompressionAt = 32;
constexpr uint8_t kDeflated = 0;

uint32_t le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

long Layout_openStoredMetafile(WenaxContext *ctx, const uint8_t *data, uint64_t length, Layout_StoredMetafile *out) {
  *out = Layout_StoredMetafile{};
  if (data == nullptr || length < kLayout_StoredMetafileHeaderBytes) return 0;
  // Each bound takes four bytes of the header, of which the low 16 bits are kept as a signed
  // number: a stored 0xFFFF reads as -1.
  for (size_t i = 0; i < 4; ++i) out->bounds[i] = int16_t(le32(data + kBoundsAt + 4 * i) & 0xFFFF);
  const uint8_t *body = data + kLayout_StoredMetafileHeaderBytes;
  uint64_t bodyLength = length - kLayout_StoredMetafileHeaderBytes;
  if (data[kCompressionAt] != kDeflated) {
    if (bodyLength != 0) {
      // A body that is not deflated is borrowed, not copied: the caller's bytes must outlive the
      // picture, and owned stays null.
      out->data = body;
      out->length = bodyLength;
    }
    return 0;
  }
  uint64_t size = le32(data);
  // The inflated size comes from the document, so it is checked against the limit before memory is
  // taken for it. A refused size gives an empty picture, not an error.
  if (size == 0 || size > Pal_Limit_value(ctx, Layout_StoredMetafileLimit) || bodyLength == 0) return 0;
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(size)));
  if (buffer == nullptr) return 1;
  ZLib *stream = nullptr;
  long err = ZLib_inflateInit(&stream);
  if (err != 0) {
    Pal_Mem_free(buffer);
    return err == ZLib_Err_NoMemory ? 1 : 0;
  }
  size_t inputLeft = size_t(bodyLength), outputLeft = size_t(size);
  int finished = 0;
  err = ZLib_inflateStep(body, &inputLeft, buffer, &outputLeft, &finished, stream);
  ZLib_inflateFin(stream);
  if (err == ZLib_Err_NoMemory) {
    Pal_Mem_free(buffer);
    return 1;
  }
  // Bad or cut data: what inflated before it is drawn, as the player draws a truncated picture.
  uint64_t made = size - outputLeft;
  if (made == 0) {
    Pal_Mem_free(buffer);
    return 0;
  }
  out->owned = buffer;
  out->data = buffer;
  out->length = made;
  return 0;
}

// Only an inflated picture has a buffer of its own to free. The reset drops the pointers into it,
// so the struct can be opened or closed again.
void Layout_closeStoredMetafile(Layout_StoredMetafile *metafile) {
  if (metafile == nullptr) return;
  Pal_Mem_free(metafile->owned);
  *metafile = Layout_StoredMetafile{};
}
