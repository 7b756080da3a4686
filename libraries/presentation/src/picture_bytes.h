// The encoded bytes of a picture of the model, for the savers that write pictures into new files.
#pragma once

#include <cstddef>
#include <cstdint>

struct EStream;
struct Image;

namespace presentation_picture {

// The largest picture taken from an image's own bytes.
constexpr uint64_t kMaxSourceBytes = uint64_t{256} << 20;

// The whole of a stream's bytes in engine memory (NULL and 0 for an empty stream); 1 past kMaxSourceBytes
// or out of memory, else the stream's error.
long readStream(EStream *stream, uint8_t **bytes, size_t *length);

// The picture's own bytes when it was read from a JPEG or PNG file (its format in *format, Image_Format_Jpeg
// or Image_Format_Png); nothing (and no error) when it has none.
void sourceBytes(Image *image, uint32_t *format, uint8_t **bytes, size_t *length);

}  // namespace presentation_picture
