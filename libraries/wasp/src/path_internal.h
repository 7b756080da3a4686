// Shared internals of the path code: buffer growth and the bit stream of compressed paths.
#pragma once

#include "wasp/path.h"

#include <cstdint>

namespace wasp {

inline int32_t pathUsedWords(const Wasp_Path *p) { return static_cast<int32_t>(p->end - p->buffer); }

// Makes room for at least `words` more words, doubling the capacity (32 at least); 1 when memory runs out,
// the path then unchanged.
long pathReserve(Wasp_Path *p, int64_t words);
// Reallocates the buffer to exactly `words` words when the capacity is below that.
long pathGrowTo(Wasp_Path *p, int64_t words);

// Reads the elements of a compressed path one by one.
class CompressedReader {
 public:
  explicit CompressedReader(const Wasp_Path *p)
      : word_(reinterpret_cast<const uint32_t *>(p->buffer)), end_(reinterpret_cast<const uint32_t *>(p->end)) {}

  // Decodes the next element into tag (the element byte) and points (x, y pairs, absolute); false at the
  // end of the stream.
  bool next(int32_t *elementByte, int32_t points[6]);

 private:
  bool take(int n, uint32_t *out);

  const uint32_t *word_;
  const uint32_t *end_;
  uint32_t cur_ = 0;
  int left_ = 0;  // bits of cur_ not yet read
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
};

// Words an expansion of the compressed path needs.
int64_t compressedExpandedWords(const Wasp_Path *p);

}  // namespace wasp
