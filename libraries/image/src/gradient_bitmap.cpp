// Gradient fill bitmaps: choosing and feeding the scanline core for a target's format and gradient kind.
#include "image/gradient_bitmap.h"

#include "image/fill_cores.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"
#include "wasp/pixel.h"

namespace {

constexpr long kBadArgument = 8;

enum class Geometry { Linear, Square, Circular };

// The two-colour spread forms of each 16-bit layout, from a colour with red in the lowest byte.
uint32_t widen565(uint32_t c) { return (((c >> 19) | (c << 11)) & 0x07E0001F) | ((c << 8) & 0xF800); }
uint32_t widenR5G5B5(uint32_t c) { return ((c << 10) & 0x3E00000) | ((c >> 9) & 0x7C00) | ((c >> 3) & 0x1F); }
uint32_t widenB5G5R5(uint32_t c) { return ((c << 10) & 0x3E00000) | ((c << 7) & 0x7C00) | ((c >> 19) & 0x1F); }

// Ramp entries in each core's form.
uint8_t tableG8(uint32_t c) { return static_cast<uint8_t>(c >> 24); }
uint16_t table565(uint32_t c) {
  return static_cast<uint16_t>(((c >> 5) & 0x7E0) | ((c >> 19) & 0x1F) | ((c << 8) & 0xF800));
}
uint16_t tableR5G5B5(uint32_t c) {
  return static_cast<uint16_t>(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}
uint16_t tableB5G5R5(uint32_t c) {
  return static_cast<uint16_t>(((c >> 19) & 0x1F) | ((c >> 6) & 0x3E0) | ((c << 7) & 0x7C00));
}
// The dithered forms carry each channel's top bits again below it as fraction bits.
uint32_t dither565(uint32_t c) {
  return ((c >> 23) & 1) | ((c >> 15) & 0x1FE) | ((c & 0xFF) << 12) | ((c << 4) & 0x800) | ((c << 15) & 0x7F800000) |
         ((c << 7) & 0x600000);
}
uint32_t ditherR5G5B5(uint32_t c) {
  return ((c >> 7) & 1) | ((c & 0xFF) << 1) | ((c >> 13) & 0x400) | ((c >> 5) & 0x7F800) | ((c << 14) & 0x3FC00000) |
         ((c << 6) & 0x300000);
}
uint32_t ditherB5G5R5(uint32_t c) {
  return ((c >> 23) & 1) | ((c >> 15) & 0x1FE) | ((c & 0xFF) << 11) | ((c & 0x80) << 3) | ((c << 14) & 0x3FC00000) |
         ((c << 6) & 0x300000);
}

struct Job {
  const Wasp_Transform *step;
  void *target;
  int32_t u, v;
  const uint32_t *dither;
  int32_t ditherX, ditherY;
  int32_t height, width, stride;
};

long twoColours(const Job &j, Geometry geometry, int32_t format, bool dither, uint32_t c0, uint32_t c1) {
  const uint16_t *rad = Wasp_Table_getRadLUT();
  if (format == Wasp_Format_G8) {
    const uint32_t start = (c0 >> 24) * 256, step = (c1 >> 24) - (c0 >> 24);
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core8_2(j.step, j.target, j.u, start, step, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core8_2(j.step, j.target, j.u, j.v, start, step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core8_2(j.step, j.target, j.u, j.v, rad, start, step, j.height, j.width,
                                                j.stride);
    }
  }
  const bool is565 = format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt;
  uint32_t (*widen)(uint32_t) = is565 ? widen565 : format == Wasp_Format_R5G5B5X1 ? widenR5G5B5 : widenB5G5R5;
  const uint32_t w0 = widen(c0), w1 = widen(c1);
  const uint32_t start = w0 << 5, step = w1 - w0;
  if (is565 && dither) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core_b5g6r5_2_D(j.step, j.target, j.u, start, step, j.dither, j.ditherX,
                                                      j.ditherY, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core_b5g6r5_2_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY, start,
                                                      step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core_b5g6r5_2_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX, j.ditherY,
                                                        start, step, j.height, j.width, j.stride);
    }
  }
  if (is565) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core565_2(j.step, j.target, j.u, start, step, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core565_2(j.step, j.target, j.u, j.v, start, step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core565_2(j.step, j.target, j.u, j.v, rad, start, step, j.height, j.width,
                                                  j.stride);
    }
  }
  if (dither) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core_r5g5b5x1_2_D(j.step, j.target, j.u, start, step, j.dither, j.ditherX,
                                                        j.ditherY, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core_r5g5b5x1_2_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY,
                                                        start, step, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core_r5g5b5x1_2_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX,
                                                          j.ditherY, start, step, j.height, j.width, j.stride);
    }
  }
  switch (geometry) {
    case Geometry::Linear:
      return ComplexFill_LinearFill_Core555_2(j.step, j.target, j.u, start, step, j.height, j.width, j.stride);
    case Geometry::Square:
      return ComplexFill_SquareFill_Core555_2(j.step, j.target, j.u, j.v, start, step, j.height, j.width, j.stride);
    case Geometry::Circular:
      return ComplexFill_CircularFill_Core555_2(j.step, j.target, j.u, j.v, rad, start, step, j.height, j.width,
                                                j.stride);
  }
  return 0;
}

long ramp(const Job &j, Geometry geometry, int32_t format, bool dither, const uint32_t *colours) {
  const uint16_t *rad = Wasp_Table_getRadLUT();
  if (format == Wasp_Format_G8) {
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = tableG8(colours[i]);
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core8(j.step, j.target, j.u, table, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core8(j.step, j.target, j.u, j.v, table, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core8(j.step, j.target, j.u, j.v, rad, table, j.height, j.width, j.stride);
    }
  }
  const bool is565 = format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt;
  if (dither) {
    uint32_t table[256];
    uint32_t (*form)(uint32_t) = is565 ? dither565 : format == Wasp_Format_R5G5B5X1 ? ditherR5G5B5 : ditherB5G5R5;
    for (int i = 0; i < 256; i++) table[i] = form(colours[i]);
    if (is565) {
      switch (geometry) {
        case Geometry::Linear:
          return ComplexFill_LinearFill_Core_b5g6r5_D(j.step, j.target, j.u, table, j.dither, j.ditherX, j.ditherY,
                                                      j.height, j.width, j.stride);
        case Geometry::Square:
          return ComplexFill_SquareFill_Core_b5g6r5_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY, table,
                                                      j.height, j.width, j.stride);
        case Geometry::Circular:
          return ComplexFill_CircularFill_Core_b5g6r5_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX, j.ditherY,
                                                        table, j.height, j.width, j.stride);
      }
    }
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core_r5g5b5x1_D(j.step, j.target, j.u, table, j.dither, j.ditherX, j.ditherY,
                                                      j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core_r5g5b5x1_D(j.step, j.target, j.u, j.v, j.dither, j.ditherX, j.ditherY, table,
                                                      j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core_r5g5b5x1_D(j.step, j.target, j.u, j.v, j.dither, rad, j.ditherX, j.ditherY,
                                                        table, j.height, j.width, j.stride);
    }
  }
  uint16_t table[256];
  uint16_t (*form)(uint32_t) = is565 ? table565 : format == Wasp_Format_R5G5B5X1 ? tableR5G5B5 : tableB5G5R5;
  for (int i = 0; i < 256; i++) table[i] = form(colours[i]);
  if (is565) {
    switch (geometry) {
      case Geometry::Linear:
        return ComplexFill_LinearFill_Core565(j.step, j.target, j.u, table, j.height, j.width, j.stride);
      case Geometry::Square:
        return ComplexFill_SquareFill_Core565(j.step, j.target, j.u, j.v, table, j.height, j.width, j.stride);
      case Geometry::Circular:
        return ComplexFill_CircularFill_Core565(j.step, j.target, j.u, j.v, rad, table, j.height, j.width, j.stride);
    }
  }
  switch (geometry) {
    case Geometry::Linear:
      return ComplexFill_LinearFill_Core555(j.step, j.target, j.u, table, j.height, j.width, j.stride);
    case Geometry::Square:
      return ComplexFill_SquareFill_Core555(j.step, j.target, j.u, j.v, table, j.height, j.width, j.stride);
    case Geometry::Circular:
      return ComplexFill_CircularFill_Core555(j.step, j.target, j.u, j.v, rad, table, j.height, j.width, j.stride);
  }
  return 0;
}

bool hasCore(int32_t format) {
  return format == Wasp_Format_G8 || format == Wasp_Format_B5G6R5Alt || format == Wasp_Format_R5G5B5X1 ||
         format == Wasp_Format_B5G5R5X1 || format == Wasp_Format_B5G6R5;
}

}  // namespace

long ComplexFill_linearFill(Wasp_Bitmap *bitmap, Wasp_Point origin, const Wasp_CFill_ColourTable *colourTable,
                            int linear, int dither, int square, const Wasp_Transform *transform) {
  if (bitmap == nullptr || bitmap->pixels == nullptr || colourTable == nullptr || colourTable->colours == nullptr)
    return kBadArgument;
  const uint32_t count = colourTable->count;
  if (count != 2 && count < 256) return kBadArgument;
  if (!hasCore(bitmap->format)) return Wasp_Err_BadPixelFormat;

  const Geometry geometry = linear ? Geometry::Linear : square ? Geometry::Square : Geometry::Circular;
  Wasp_Transform step;
  Wasp_Point start;
  if (!Wasp_CFill_inverse(transform, origin, &step, &start)) {
    // No inverse: every pixel takes the gradient's start, level 0 of each geometry (for the circular one the
    // point of the coordinate square nearest its corner).
    step = Wasp_Transform{0, 0, 0, 0, 0, 0};
    start = geometry == Geometry::Circular ? Wasp_Point{0x3FFFFF, 0x3FFFFF} : Wasp_Point{0, 0};
  }
  const bool is565 = bitmap->format == Wasp_Format_B5G6R5 || bitmap->format == Wasp_Format_B5G6R5Alt;
  const bool dithered = dither != 0 && bitmap->format != Wasp_Format_G8;
  const Job job{&step,
                bitmap->pixels,
                start.x,
                start.y,
                dithered ? (is565 ? Wasp_Table_getDither_b5g6r5() : Wasp_Table_getDither_r5g5b5x1()) : nullptr,
                origin.x,
                origin.y,
                bitmap->height,
                bitmap->width,
                bitmap->stride};
  if (count == 2)
    return twoColours(job, geometry, bitmap->format, dithered, colourTable->colours[0], colourTable->colours[1]);
  return ramp(job, geometry, bitmap->format, dithered, colourTable->colours);
}
