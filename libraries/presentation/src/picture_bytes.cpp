// The encoded bytes of a picture of the model: its own JPEG or PNG bytes, read back from its source.
#include "picture_bytes.h"

#include <cstring>

#include "fs/estream.h"
#include "image/decoder.h"
#include "image/image.h"
#include "pal/mem.h"

namespace presentation_picture {

namespace {
constexpr long kNoMemory = 1;
}  // namespace

long readStream(EStream *s, uint8_t **bytes, size_t *length) {
  *bytes = nullptr;
  *length = 0;
  size_t size = 0, capacity = 0;
  uint8_t *data = nullptr;
  long err = 0;
  for (;;) {
    size_t n = size_t(s->end - s->cur);
    if (n != 0) {
      // The limit is checked in 64 bits before the buffer grows, so a stream past it costs no
      // further memory.
      if (uint64_t(size) + n > kMaxSourceBytes) {
        err = kNoMemory;
        break;
      }
      if (size + n > capacity) {
        // Capacity starts at 4096 and doubles until the data fits: a first block of 10000 bytes
        // gives 4096, 8192, 16384.
        size_t grown = capacity != 0 ? capacity : 4096;
        while (grown < size + n) grown *= 2;
        auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(data, grown));
        if (bigger == nullptr) {
          err = kNoMemory;
          break;
        }
        data = bigger;
        capacity = grown;
      }
      std::memcpy(data + size, s->cur, n);
      size += n;
      s->cur = s->end;
    }
    // A result of zero or less ends the loop both at the end of the data and on a failure; the
    // stream's last error tells them apart below.
    if (EStream_fillBuffer(s, 0) <= 0) break;
  }
  if (err == 0) err = EStream_lastError(s);
  if (err != 0 || size == 0) {
    Pal_Mem_free(data);
    return err;
  }
  *bytes = data;
  *length = size;
  return 0;
}

void sourceBytes(Image *image, uint32_t *format, uint8_t **bytes, size_t *length) {
  *format = 0;
  *bytes = nullptr;
  *length = 0;
  if (image == nullptr) return;
  EStream *source = nullptr;
  if (Image_getSource(image, &source, format, nullptr) != 0) *format = 0;
  if (source == nullptr) return;
  // The result is not needed: on failure readStream leaves bytes NULL and length 0, which reads as
  // no bytes.
  if (*format == Image_Format_Jpeg || *format == Image_Format_Png) readStream(source, bytes, length);
  EStream_destroy(source);
}

}  // namespace presentation_picture
