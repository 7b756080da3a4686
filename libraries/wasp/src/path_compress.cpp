// Compressed paths: the in-place delta encoding, its walk and its expansion.
//
// Each element is an element byte (high nibble: field width / 4; low nibble: the tag) followed by two
// fields dx, dy per point; the first point is relative to the last point of the previous element with
// points, the others to the element's previous point. Words are filled from the most significant bit; no
// item straddles two words; a zero byte ends the stream.
#include "fixed_internal.h"
#include "pal/mem.h"
#include "path_internal.h"
#include "wasp/errors.h"

#include <cstring>

using namespace wasp;

namespace {

uint32_t lowBits(uint32_t v, int n) { return n >= 32 ? v : v & ((uint32_t{1} << n) - 1); }

int32_t signExtend(uint32_t v, int n) {
  if (n <= 0) return 0;
  if (n >= 32) return static_cast<int32_t>(v);
  return static_cast<int32_t>(v << (32 - n)) >> (32 - n);
}

// The field width for the bitwise OR m of every (d XOR d >> 31) of an element.
int widthFor(uint32_t m) {
  if (m < 8) return 4;
  if (m < 0x80) return 8;
  if (m < 0x800) return 12;
  if (m < 0x8000) return 16;
  if (m < 0x800000) return 24;
  return 32;
}

class StreamWriter {
 public:
  explicit StreamWriter(uint32_t *out) : out_(out) {}

  void put(int n, uint32_t v) {
    if (free_ - n < 0) {
      *out_++ = cur_;
      cur_ = 0;
      free_ = 32;
    }
    free_ -= n;
    if (n > 0) cur_ |= lowBits(v, n) << free_;
  }

  // Stores the last word, and a zero word after it when fewer than 8 bits are left for the end byte.
  uint32_t *finish() {
    *out_++ = cur_;
    if (free_ <= 7) *out_++ = 0;
    return out_;
  }

 private:
  uint32_t *out_;
  uint32_t cur_ = 0;
  int free_ = 32;
};

}  // namespace

namespace wasp {

bool CompressedReader::take(int n, uint32_t *out) {
  if (left_ < n) {
    if (word_ >= end_) return false;
    cur_ = *word_++;
    left_ = 32;
  }
  left_ -= n;
  *out = n == 0 ? 0 : lowBits(cur_ >> left_, n);
  return true;
}

bool CompressedReader::next(int32_t *elementByte, int32_t points[6]) {
  uint32_t byte;
  if (!take(8, &byte) || byte == 0) return false;
  int n = static_cast<int>(byte & 3);
  int w = static_cast<int>(byte >> 4) * 4;
  int32_t x = lastX_, y = lastY_;
  for (int i = 0; i < n; ++i) {
    uint32_t dx, dy;
    if (!take(w, &dx) || !take(w, &dy)) return false;
    x = add32(x, signExtend(dx, w));
    y = add32(y, signExtend(dy, w));
    points[2 * i] = x;
    points[2 * i + 1] = y;
  }
  lastX_ = x;
  lastY_ = y;
  *elementByte = static_cast<int32_t>(byte);
  return true;
}

int64_t compressedExpandedWords(const Wasp_Path *p) {
  CompressedReader reader(p);
  int32_t byte, points[6];
  int64_t words = 0;
  while (reader.next(&byte, points)) words += 1 + 2 * (byte & 3);
  return words;
}

}  // namespace wasp

long Wasp_Path_compress(Wasp_Path *path) {
  if (path->state == Wasp_Path_StateCompressed) return 0;
  if (path->state == Wasp_Path_StateMove) {
    path->end -= 3;
    path->count--;
    path->state = Wasp_Path_StateNone;
  }
  // Every element encodes shorter than its words, but the stream's last word and the zero word that may
  // follow it can pass the elements by one word.
  int32_t used = pathUsedWords(path);
  if (long err = pathGrowTo(path, int64_t{used} + 1)) return err;

  // Each element is read whole before it is written, and the writer never stores a word at or beyond the
  // first word of the element being written.
  const int32_t *src = path->buffer;
  const int32_t *end = path->end;
  StreamWriter out(reinterpret_cast<uint32_t *>(path->buffer));
  int32_t lastX = 0, lastY = 0;
  while (src < end) {
    int32_t tag = src[0];
    int n = tag & 3;
    if (end - src < 1 + 2 * n) break;
    int32_t coords[6];
    for (int i = 0; i < 2 * n; ++i) coords[i] = src[1 + i];
    src += 1 + 2 * n;
    uint32_t d[6];
    uint32_t m = 0;
    int32_t px = lastX, py = lastY;
    for (int i = 0; i < n; ++i) {
      int32_t dx = sub32(coords[2 * i], px), dy = sub32(coords[2 * i + 1], py);
      d[2 * i] = static_cast<uint32_t>(dx);
      d[2 * i + 1] = static_cast<uint32_t>(dy);
      m |= static_cast<uint32_t>(dx ^ (dx >> 31)) | static_cast<uint32_t>(dy ^ (dy >> 31));
      px = coords[2 * i];
      py = coords[2 * i + 1];
    }
    int w = n > 0 ? widthFor(m) : 4;
    out.put(8, static_cast<uint32_t>((w / 4) << 4 | (tag & 15)));
    for (int i = 0; i < 2 * n; ++i) out.put(w, d[i]);
    if (n > 0) lastX = px, lastY = py;
  }
  uint32_t *stop = out.finish();
  path->end = reinterpret_cast<int32_t *>(stop);
  path->subpathStart = nullptr;
  path->state = Wasp_Path_StateCompressed;
  int32_t words = pathUsedWords(path);
  if (words != path->capacity) {
    void *b = Pal_Mem_realloc(path->buffer, static_cast<size_t>(words) * sizeof(int32_t));
    if (b != nullptr) {
      path->buffer = static_cast<int32_t *>(b);
      path->end = path->buffer + words;
      path->capacity = words;
    }
  }
  return 0;
}

long Wasp_Path_processCompressedElements(const Wasp_Path *path, const Wasp_Path_ElementFns *fns, void *user) {
  // The previous point sits three words before the element's points, as in an uncompressed buffer.
  int32_t local[9] = {};
  int32_t start[2] = {};
  bool havePrevious = false, haveStart = false;
  CompressedReader reader(path);
  int32_t byte;
  while (reader.next(&byte, &local[3])) {
    int32_t tag = static_cast<int32_t>(static_cast<int8_t>(byte));
    local[2] = tag;
    int n = tag & 3;
    if (Wasp_Path_ElementFn fn = fns->fns[tag & 15]) {
      long err = fn(&local[3], user, havePrevious ? &local[0] : nullptr, haveStart ? start : nullptr);
      if (err != 0) return err;
    }
    if (n > 0) {
      local[0] = local[3 + 2 * (n - 1)];
      local[1] = local[4 + 2 * (n - 1)];
      havePrevious = true;
      if (tag & 8) {
        start[0] = local[3];
        start[1] = local[4];
        haveStart = true;
      }
    } else {
      haveStart = false;
    }
  }
  if (haveStart && fns->fns[0] != nullptr) return fns->fns[0](nullptr, user, havePrevious ? local : nullptr, start);
  return 0;
}

long Wasp_Path_copyUncompressed(Wasp_Path *destination, const Wasp_Path *source) {
  int32_t count = source->count, resolution = source->resolution;
  if (source->state != Wasp_Path_StateCompressed) {
    int32_t used = pathUsedWords(source);
    if (destination != source) {
      if (long err = pathGrowTo(destination, used)) return err;
      if (used > 0) std::memmove(destination->buffer, source->buffer, static_cast<size_t>(used) * sizeof(int32_t));
      destination->end = destination->buffer + used;
    }
  } else {
    int64_t need = compressedExpandedWords(source);
    if (need > INT32_MAX) return Wasp_Err_NoMemory;
    int32_t *target = destination->buffer;
    bool fresh = destination == source || destination->capacity < need;
    if (fresh) {
      target = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(need > 0 ? need : 1) * sizeof(int32_t)));
      if (target == nullptr) return Wasp_Err_NoMemory;
    }
    CompressedReader reader(source);
    int32_t byte, points[6];
    int32_t *w = target;
    while (reader.next(&byte, points)) {
      int n = byte & 3;
      *w++ = static_cast<int32_t>(static_cast<int8_t>(byte));
      for (int i = 0; i < 2 * n; ++i) *w++ = points[i];
    }
    if (fresh) {
      Pal_Mem_free(destination->buffer);
      destination->buffer = target;
      destination->capacity = static_cast<int32_t>(need > 0 ? need : 1);
    }
    destination->end = w;
  }
  destination->subpathStart = nullptr;
  destination->state = Wasp_Path_StateNone;
  destination->count = count;
  destination->resolution = resolution;
  return 0;
}
