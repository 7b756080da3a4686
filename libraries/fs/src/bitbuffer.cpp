// The bit reader over a pull stream.
#include "fs/bitbuffer.h"

#include "fs/estream.h"

namespace {

// The next byte of the stream, waiting out sync points; negative at the end of the data.
int nextByte(EStream *stream) {
  int c;
  while ((c = EStream_getByte(stream)) == EStream_Again) {
  }
  return c;
}

}  // namespace

long BitBuffer_construct(BitBuffer *bits, EStream *stream) {
  bits->stream = nullptr;
  bits->position = 0;
  bits->end = -1;
  bits->accumulator = 0;
  bits->bitsLeft = 0;
  uint32_t byte = 0;
  long err = EStream_meta(stream, EStream_Meta_Position, &byte);
  if (err != 0) return err;
  bits->stream = stream;
  bits->position = byte * 8;
  return 0;
}

uint32_t BitBuffer_readBits(BitBuffer *bits, int n) {
  if (n < 1 || n > BitBuffer_MaxRead) return 0;
  int32_t available = bits->bitsLeft;
  bits->bitsLeft -= n;
  while (bits->bitsLeft < 0) {
    int c = nextByte(bits->stream);
    if (c < 0) {
      if (bits->end < 0) bits->end = static_cast<int32_t>(bits->position + static_cast<uint32_t>(available));
      c = 0xFF;
    } else {
      // Bytes fetched by this read before the end count as data.
      available += 8;
    }
    bits->accumulator = bits->accumulator << 8 | static_cast<uint32_t>(c);
    bits->bitsLeft += 8;
  }
  // Bits past the end are padding: the position never goes beyond where the data ended.
  bits->position += static_cast<uint32_t>(n);
  if (bits->end >= 0 && bits->position > static_cast<uint32_t>(bits->end))
    bits->position = static_cast<uint32_t>(bits->end);
  uint32_t mask = (uint32_t{1} << n) - 1;
  return bits->accumulator >> bits->bitsLeft & mask;
}

long BitBuffer_setPos(BitBuffer *bits, uint32_t position) {
  if (position == bits->position) return 0;
  if (bits->end >= 0 && position > static_cast<uint32_t>(bits->end)) position = static_cast<uint32_t>(bits->end);
  long err = EStream_seek(bits->stream, position / 8);
  if (err != 0) return err;
  int c = nextByte(bits->stream);
  if (c < 0) {
    err = EStream_lastError(bits->stream);
    if (err != 0) return err;
    c = 0xFF;
  }
  bits->accumulator = static_cast<uint32_t>(c);
  bits->bitsLeft = 8 - static_cast<int32_t>(position % 8);
  bits->position = position;
  return 0;
}
