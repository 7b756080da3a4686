// The stream filters and the compression glue: the first byte picks a decoder and its parameters, the rest
// is what it decodes, read to the end.
#include "fuzz_support.h"

#include <vector>

#include "compress/zlib_glue.h"
#include "fs/estream.h"
#include "fs/estream_filters.h"

namespace {

// Takes whole windows until the stream ends; the filters bound their own output.
void drain(EStream *s) {
  for (int steps = 0; steps < 1 << 22; ++steps) {
    if (s->cur != nullptr && s->cur < s->end) {
      s->cur = s->end;
      continue;
    }
    if (EStream_fillBuffer(s, 0) <= 0) break;
  }
  (void)EStream_lastError(s);
}

// One of the compression glue's inflate forms, stepped through a small output buffer.
void inflateWith(long (*init)(ZLib **), const uint8_t *data, size_t size) {
  ZLib *z = nullptr;
  if (init(&z) != 0) return;
  std::vector<unsigned char> out(512);
  size_t at = 0;
  for (int steps = 0; steps < 1 << 16; ++steps) {
    size_t inLeft = size - at, outLeft = out.size();
    int finished = 0;
    long err = ZLib_inflateStep(data + at, &inLeft, out.data(), &outLeft, &finished, z);
    at = size - inLeft;
    if (err != 0 || finished || (outLeft == out.size() && inLeft == 0)) break;
  }
  ZLib_inflateFin(z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  QzExercise_engine();  // the filters read their limits from the calling thread's engine context
  uint8_t choice = data[0];
  ++data;
  --size;
  switch (choice % 12) {
    case 8:
      inflateWith(ZLib_inflateGzipInit, data, size);
      return 0;
    case 9:
      inflateWith(ZLib_inflateRawInit, data, size);
      return 0;
    case 10:
      inflateWith(ZLib_inflatePkzipInit, data, size);
      return 0;
    case 11: {
      unsigned char *out = nullptr;
      size_t length = 0;
      if (ZLib_inflateRaw(data, size, &out, &length) == 0) ZLib_inflateRawReleaseBuffer(out);
      std::vector<unsigned char> fixed(4096);
      ZLib_inflateStream(data, size, fixed.data(), fixed.size());
      return 0;
    }
    default:
      break;
  }
  EStream *source = EStream_fromMemory(data, size);
  if (source == nullptr) return 0;
  EStream *filter = nullptr;
  bool ownsSource = false;
  long err = 0;
  int bit = (choice >> 4) & 1;
  switch (choice % 12) {
    case 0:
      err = EStream_createLZWDecode(source, &filter, bit);
      break;
    case 1:
      err = EStream_createLZWDecodeGeneral(source, &filter, bit, (choice >> 5) & 1, (choice >> 6) & 1);
      break;
    case 2:
      err = EStream_createRLEDecode(source, &filter);
      break;
    case 3:
      err = EStream_createInflate(source, &filter);
      break;
    case 4:
      err = EStream_createExpand(source, (choice >> 4) & 3, 1 + (choice >> 6), &filter);
      ownsSource = err == 0;
      break;
    case 5:
      err = EStream_createUnpack1to8(source, 1 + (choice >> 4), &filter);
      ownsSource = err == 0;
      break;
    case 6:
      err = EStream_createSubstream(source, uint32_t(size / 2 + (choice >> 4)), bit, &filter);
      break;
    case 7: {
      // A declared size shorter than what the data decodes to must end the data.
      err = EStream_createInflate(source, &filter);
      if (err == 0) filter->length = int64_t(choice >> 3) * 37;
      break;
    }
  }
  if (err == 0 && filter != nullptr) {
    drain(filter);
    EStream_destroy(filter);
  }
  if (!ownsSource) EStream_destroy(source);
  return 0;
}
