// Picture files through the whole conversion road of qzconvert: recognised as pictures, made into a document
// of one page per image of the file, laid out and written as PDF.
#include <cstring>

#include "road.h"

namespace {

// The name a picture of these bytes would carry; recognition reads the bytes themselves.
const char *extensionOf(const uint8_t *data, size_t size) {
  auto starts = [&](const char *signature, size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
  };
  if (starts("GIF8", 4)) return "gif";
  if (starts("\x89PNG", 4)) return "png";
  if (starts("\xFF\xD8\xFF", 3)) return "jpg";
  if (starts("BM", 2)) return "bmp";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tif";
  return "img";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::convertBytes(data, size, extensionOf(data, size));
  return 0;
}
