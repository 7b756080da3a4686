// The target bitmaps of a decode pass, prepared with their background before a decoder writes into them.
#include <cstring>

#include "image/decoder.h"
#include "image/errors.h"
#include "image_internal.h"
#include "wasp/bitmap.h"

namespace {

// The background query answers with kind 4 when it also gives a value.
constexpr int32_t kBackgroundGiven = 4;
constexpr uint32_t kDefaultBackground = 0xFFFFFF;

// White in a pixel format, as a value and its byte size; false for formats that have no white.
bool whiteOf(int32_t format, uint32_t *value) {
  switch (format) {
    case Wasp_Format_G8:
      *value = 0xFF;
      return true;
    case Wasp_Format_B4G4R4X4:
      *value = 0x0FFF;
      return true;
    case Wasp_Format_B5G6R5Alt:
    case Wasp_Format_B5G6R5:
      *value = 0xFFFF;
      return true;
    case Wasp_Format_R5G5B5X1:
      *value = 0x7FFF;
      return true;
    case Wasp_Format_R8G8B8X8:
      *value = 0x00FFFFFF;
      return true;
    default:
      return false;
  }
}

void fill(Wasp_Bitmap *b, uint32_t value) {
  const int32_t size = Pixel_getSize(b->format);
  const size_t rowBytes = static_cast<size_t>(b->width) * size;
  for (int32_t y = 0; y < b->height; ++y) {
    uint8_t *row = b->pixels + int64_t{y} * b->stride;
    // 16-bit white is two equal bytes: a byte fill too.
    if (value == 0 || size == 1 || (size == 2 && (value & 0xFF) == (value >> 8 & 0xFF))) {
      std::memset(row, static_cast<int>(value & 0xFF), rowBytes);
    } else if (size == 2) {
      auto v = static_cast<uint16_t>(value);
      for (int32_t x = 0; x < b->width; ++x) std::memcpy(row + 2 * x, &v, 2);
    } else {
      for (int32_t x = 0; x < b->width; ++x) std::memcpy(row + 4 * x, &value, 4);
    }
  }
}

}  // namespace

long Image_Internal_generateBaseBitmap(Image_DecodeContext *dc, Image_Bitmaps *entry, int withAlpha) {
  Image_Imdec *inst = dc->instance;
  ImageSubsystem *s = image::subsystemOf(inst->context);
  if (entry == nullptr) return Image_Err_BadState;
  const uint64_t width = dc->finalWidth > 0 ? static_cast<uint64_t>(dc->finalWidth) : 0;
  const uint64_t height = dc->finalHeight > 0 ? static_cast<uint64_t>(dc->finalHeight) : 0;
  const auto colourFormat = static_cast<int32_t>(dc->colourFormat);
  const auto alphaFormat = static_cast<int32_t>(dc->alphaFormat);
  const bool stripes = dc->stripeHeight != 0 && (dc->postHalvings != 0 || dc->request != nullptr);
  const uint32_t stripeRows = dc->stripeHeight < dc->decodeHeight ? dc->stripeHeight : dc->decodeHeight;
  // The target's planes count against the largest decoded size in 64 bits, so that no width and height
  // can wrap past the test.
  uint64_t bytes = image::planeBytes(width, height, colourFormat);
  if (withAlpha) bytes += image::planeBytes(width, height, alphaFormat);
  if (bytes > Image_Internal_maxDecodedSize(s)) return Image_Err_TooLarge;
  // The stripes span the decode width, which a request may make far wider than the target: they are held
  // to the same bound.
  if (stripes) {
    uint64_t stripeBytes = image::planeBytes(dc->decodeWidth, stripeRows, colourFormat);
    if (withAlpha) stripeBytes += image::planeBytes(dc->decodeWidth, stripeRows, alphaFormat);
    if (stripeBytes > Image_Internal_maxDecodedSize(s)) return Image_Err_TooLarge;
  }

  uint32_t background = kDefaultBackground;
  if (inst->event != nullptr) {
    int32_t kind = 0;
    long err = inst->event(inst->eventData, 44, nullptr, &kind);
    if (err != 0) return err;
    if (kind == kBackgroundGiven) {
      err = inst->event(inst->eventData, 44, &background, nullptr);
      if (err != 0) return err;
    }
  }
  entry->level = static_cast<uint32_t>(dc->totalLevel);
  Image_BitmapsShape shape{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<int32_t>(dc->resolution), colourFormat, alphaFormat};
  long err = Image_Bitmaps_populate(entry, 1, withAlpha, &shape);
  if (err != 0) return err;
  entry->generation = inst->changeCounter;

  Wasp_Bitmap *stripeColour = nullptr, *stripeAlpha = nullptr;
  if (stripes) {
    auto w = static_cast<int32_t>(dc->decodeWidth), h = static_cast<int32_t>(stripeRows);
    err = Wasp_Bitmap_create(&stripeColour, w, h, colourFormat, static_cast<int32_t>(dc->resolution));
    if (err == 0 && withAlpha)
      err = Wasp_Bitmap_create(&stripeAlpha, w, h, alphaFormat, static_cast<int32_t>(dc->resolution));
    if (err != 0) {
      Wasp_Bitmap_destroy(stripeColour);
      return err;
    }
  }
  // Formats without a white are cleared too, so that nothing a decoder leaves unwritten is undefined.
  uint32_t white = 0;
  fill(entry->colour, background != 0 && whiteOf(colourFormat, &white) ? white : 0);
  if (entry->alpha != nullptr) fill(entry->alpha, 0);
  dc->stripeColour = stripeColour;
  dc->stripeAlpha = stripeAlpha;
  return 0;
}
