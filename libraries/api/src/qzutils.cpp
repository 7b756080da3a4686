// The shared conversions of the library API.
#include "api/qzutils.h"

#include "pal/mem.h"
#include "tavelo_internal.h"
#include "text/uconv.h"

#include <cstdlib>
#include <cstring>

// Converts between the engine's values and those of the library's callers: error codes, which pass
// through unchanged, boxes, and text. The functions share no state, and the two that make text
// null their output first, so a failed call leaves no pointer behind.
long QZUtils_convertWenaxError(long error) { return error; }

void QZUtils_convertBboxtoQZBox(TaveloBox *out, const int32_t box[4]) {
  // 90 units to the inch, 65536 to the engine's inch; the sums are taken wide so that no extreme box overflows.
  constexpr float kScale = 90.0f / 65536.0f;
  // The sign of y flips, so the edge y1 becomes the top: {0, 0, 65536, 131072} gives y -180, width
  // 90 and height 180.
  int64_t x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  out->x = static_cast<float>(x0) * kScale;
  out->y = static_cast<float>(-y1) * kScale;
  out->width = static_cast<float>(x1 - x0) * kScale;
  out->height = static_cast<float>(y1 - y0) * kScale;
}

long QZUtils_allocStrDup(TaveloLib_AllocFn allocator, void *allocatorData, const char *text, char **out) {
  *out = nullptr;
  if (text == nullptr) return 16;
  size_t size = std::strlen(text) + 1;
  void *copy = allocator != nullptr ? allocator(allocatorData, size) : std::malloc(size);
  if (copy == nullptr) return 1;
  std::memcpy(copy, text, size);
  *out = static_cast<char *>(copy);
  return 0;
}

namespace {

// Well-formed UTF-8: no stray or missing continuation bytes, overlong forms, surrogates or values past U+10FFFF.
bool wellFormed(const unsigned char *p) {
  while (*p != 0) {
    unsigned char c = *p;
    int more;
    uint32_t cp;
    if (c < 0x80) {
      p++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int i = 1; i <= more; i++) {
      // The closing zero is no continuation byte, so a cut-off sequence fails here before anything
      // past the end is read.
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the 0x80 that a two-byte form must reach, and are refused
    // as overlong.
    if (cp < kSmallest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

}  // namespace

long Tavelo_textFromUtf8(WenaxContext *ctx, const char *text, char16_t **out) {
  *out = nullptr;
  if (text == nullptr || !wellFormed(reinterpret_cast<const unsigned char *>(text))) return 1;
  if (Uconv_toUnicode(text, out, Uconv_Utf8, ctx) != 0 || *out == nullptr) {
    // Whatever a failed conversion left is freed here, so the caller has nothing to release.
    Pal_Mem_free(*out);
    *out = nullptr;
    return 1;
  }
  return 0;
}
