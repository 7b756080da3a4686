// The bidirectional algorithm over arbitrary UTF-16 text: the first byte chooses the base direction, the
// reorder mode and the line flags, the second where the line is cut into pieces; the rest is the text as
// little-endian code units. The line is reordered, fragmented and fed piece by piece.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "layout/bidi.h"

namespace {

struct Feed {
  const std::vector<char16_t> *text;
  size_t at;
  size_t piece;
  int64_t covered;
};

long getText(void *data, const char16_t **text, int32_t *length, void *, int32_t *) {
  auto *f = static_cast<Feed *>(data);
  size_t left = f->text->size() - f->at;
  size_t n = left < f->piece ? left : f->piece;
  *text = n > 0 ? f->text->data() + f->at : nullptr;
  *length = static_cast<int32_t>(n);
  f->at += n;
  return 0;
}

long onFragment(int32_t offset, int32_t length, int, char16_t, void *data, int) {
  auto *f = static_cast<Feed *>(data);
  // Fragments follow each other in logical order and cover the line exactly.
  if (offset != f->covered || length <= 0) std::abort();
  f->covered += length;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const size_t piece = 1 + data[1] % 64;
  std::vector<char16_t> text;
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const int32_t count = static_cast<int32_t>(text.size());

  std::vector<char16_t> shown = text;
  if (Bidi_processText(shown.data(), options % 3, (options >> 2) & 1, count) != 0) return 0;

  Feed feed{&text, 0, piece, 0};
  int32_t direction = (options >> 3) % 3;
  if (Bidi_processLine(getText, onFragment, &direction, &feed, (options >> 5) & 3u, nullptr) == 0 &&
      feed.covered != count)
    std::abort();
  return 0;
}
