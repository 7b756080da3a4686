// The fax decoder over coded lines: the first four bytes choose the width (up to 2,048 pixels), the rows,
// the coding (one-dimensional, mixed or two-dimensional) and the end-of-line, alignment, end-of-block and
// damaged-row settings; the rest is the coded data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fs/estream.h"
#include "image/fax.h"

namespace {

long ignoreLine(Fax_LineCallbacks *) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const uint32_t columns = 1 + ((uint32_t{data[0]} << 8 | data[1]) & 0x7FF);
  const uint32_t rows = data[2];
  const uint8_t flags = data[3];
  const int32_t K = (flags & 3) == 0 ? 0 : (flags & 3) == 1 ? 1 : -1;
  std::vector<uint8_t> current(columns), reference(columns, 1);
  Fax_LineCallbacks lines{ignoreLine, current.data(), reference.data(), nullptr};
  EStream *s = EStream_fromMemory(data + 4, size - 4);
  if (s == nullptr) return 0;
  Image_Fax_decode(nullptr, columns, rows, K, flags >> 2 & 1, flags >> 3 & 1, flags >> 4 & 1, flags >> 5 & 3, s,
                   &lines);
  EStream_destroy(s);
  return 0;
}
