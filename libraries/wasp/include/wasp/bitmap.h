// Bitmaps: a rectangle of pixels in one of eleven numbered pixel formats, with a row stride, a resolution
// and a rotation; creation, wrapping, copying, transfer of sub-rectangles, cropping, tile grids, and the
// eight right-angle orientations.
//
// Three coordinate conventions occur: cell positions (column from the left, row from the top row of the
// buffer); y-up boxes (maximum edges exclusive, y measured up from the bottom edge, so that a box covers
// buffer rows height - y1 to height - y0 - 1); and rotated views (positions given as the bitmap is seen after
// its rotation). Every operation that can fail returns an error code; new objects go through an
// out-parameter that is set only on success.
#pragma once

#include "wasp/types.h"

#include <cstdint>

// Pixel formats. Two- and four-byte pixels are little-endian words; names list the channels from bit 0.
constexpr int32_t Wasp_Format_None = 0;       // no pixels: an absent plane
constexpr int32_t Wasp_Format_G8 = 1;         // grey, or alpha with 0 transparent
constexpr int32_t Wasp_Format_B4G4R4X4 = 2;   // blue 0-3, green 4-7, red 8-11
constexpr int32_t Wasp_Format_B5G6R5Alt = 3;  // treated exactly as format 6
constexpr int32_t Wasp_Format_R5G5B5X1 = 4;   // red 0-4, green 5-9, blue 10-14
constexpr int32_t Wasp_Format_B5G5R5X1 = 5;   // blue 0-4, green 5-9, red 10-14
constexpr int32_t Wasp_Format_B5G6R5 = 6;     // blue 0-4, green 5-10, red 11-15
constexpr int32_t Wasp_Format_Size2 = 7;      // a size only
constexpr int32_t Wasp_Format_Size4 = 8;      // a size only
constexpr int32_t Wasp_Format_R8G8B8X8 = 9;   // bytes red, green, blue and one without meaning
constexpr int32_t Wasp_Format_B5G5R5A1 = 10;  // blue 0-4, green 5-9, red 10-14, bit 15 set: transparent
constexpr int32_t Wasp_Format_Count = 11;

// Bytes per pixel of formats 0 to 10.
extern const int32_t pix_sizes[Wasp_Format_Count];

struct Wasp_Bitmap {
  int32_t width;
  int32_t height;
  int32_t stride;   // bytes from one row's start to the next; negative after Wasp_Bitmap_quickFlipY
  uint8_t *pixels;  // the first byte of the top row
  int32_t ownsPixels;
  int32_t format;
  int32_t resolution;  // dots per inch
  // How the stored pixels are turned against the view callers give positions in: 0; 1 a quarter turn
  // counter-clockwise; 2 a half turn; -1 a quarter turn clockwise.
  int32_t rotation;
};

// Creation. Sizes whose stride (width × pixel size + 3, rounded down to a multiple of 4) or stride × height
// pass a signed 32-bit value give 273; negative sizes and formats outside 0 to 10 give 8.
long Wasp_Bitmap_create(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format, int32_t resolution);
long Wasp_Bitmap_createRot(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format, int32_t resolution,
                           int32_t rotation);
long Wasp_Bitmap_createSimilar(Wasp_Bitmap **out, const Wasp_Bitmap *model, int32_t format);
long Wasp_Bitmap_createMatching(Wasp_Bitmap **out, const Wasp_Bitmap *model);
// A header over the caller's block with the computed stride; 273 when the block is smaller than stride ×
// height.
long Wasp_Bitmap_createFromBlock(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format, int32_t resolution,
                                 void *block, int32_t blockSize);
// A header over the caller's block with the caller's stride; 8 for a null block, a format outside 0 to 10 or
// a size or resolution that is not positive.
long Wasp_Bitmap_createFromPaddedBlock(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format,
                                       int32_t resolution, void *block, int32_t stride);
// A 1 × 1 r8g8b8x8 header whose pixel reference owns nothing and is never read until re-pointed.
long Wasp_Bitmap_createEmpty(Wasp_Bitmap **out);

// Re-pointing a header (an owned buffer is freed first; the bitmap then owns nothing).
void Wasp_Bitmap_alterFromBlock(Wasp_Bitmap *bitmap, int32_t width, int32_t height, int32_t format, int32_t resolution,
                                void *block);
void Wasp_Bitmap_alterFromPaddedBlock(Wasp_Bitmap *bitmap, int32_t width, int32_t height, int32_t format,
                                      int32_t resolution, void *block, int32_t stride);
// The bitmap shows the box (in the source's rotated view, not clipped) of the source's pixels.
void Wasp_Bitmap_alterFromBitmapSubarea(Wasp_Bitmap *bitmap, const Wasp_Bitmap *source, const BoundingBox *box);

void Wasp_Bitmap_destroy(Wasp_Bitmap *bitmap);
// The bitmap takes every field of the donor; the donor keeps its header without pixels.
void Wasp_Bitmap_replaceBuffer(Wasp_Bitmap *bitmap, Wasp_Bitmap *donor);
void Wasp_Bitmap_setRotation(Wasp_Bitmap *bitmap, int32_t rotation);
int32_t Wasp_Bitmap_getRotation(const Wasp_Bitmap *bitmap);
// The extent in the rotated view; 0 for a rotation other than 0, 1, 2 and -1.
int32_t Wasp_Bitmap_getRotWidth(const Wasp_Bitmap *bitmap);
int32_t Wasp_Bitmap_getRotHeight(const Wasp_Bitmap *bitmap);
// Bytes per pixel (0 for a number outside 0 to 10).
int32_t Pixel_getSize(int32_t format);
// 6 for formats 2 to 5, others unchanged: the format to decode or draw in for a target of the format.
int32_t Pixel_bestFormat(int32_t format);

// Replaces *bitmap by a bitmap that covers the y-up box, cleared to the r8g8b8x8 colour, with the old
// pixels kept where they lie inside it (page thumbnails). 8 for an empty or inverted box, 1 past the
// largest screen, or the error of creating or clearing the new bitmap, with *bitmap untouched.
struct WenaxContext;
long Wasp_Bitmap_resize(WenaxContext *ctx, Wasp_Bitmap **bitmap, const BoundingBox *box, uint32_t colour);

// Copying and placing pixels; formats are never converted.
// A new bitmap with the source's size, format and resolution (rotation 0); 0 and nothing for a null
// argument.
long Wasp_Bitmap_copy(const Wasp_Bitmap *source, Wasp_Bitmap **out);
// Copies a y-up box (or everything) of the source into the same box of a destination of the same format.
void Wasp_Bitmap_transfer(const Wasp_Bitmap *source, Wasp_Bitmap *destination, const BoundingBox *box);
// The same with the box in the source's rotated view.
void Wasp_Bitmap_transferRot(const Wasp_Bitmap *source, Wasp_Bitmap *destination, const BoundingBox *box);
// Places the source's top-left pixel at column x, row y of the destination, clipped; nothing when the
// formats differ.
void Wasp_Bitmap_transferOffset(const Wasp_Bitmap *source, Wasp_Bitmap *destination, int32_t x, int32_t y);
// The same with (x, y) in the destination's rotated view.
void Wasp_Bitmap_transferOffsetRot(const Wasp_Bitmap *source, Wasp_Bitmap *destination, int32_t x, int32_t y);
// A new bitmap of the source less the margins {left, bottom, right, top} (negative margins grow it with
// zero bytes); null and 0 when nothing is left; 8 for an empty source.
long Wasp_Bitmap_crop(const Wasp_Bitmap *source, Wasp_Bitmap **out, const BoundingBox *margins);
// One bitmap holding a grid of copies of the image (and one of its alpha bitmap), within the byte budget;
// the counts and steps are rewritten for the grid of the new tiles. 8 for missing arguments or counts that
// are not positive, 273 for a tile size that overflows, 275 when the budget holds fewer than two copies.
long Wasp_Bitmap_compositeTile(const Wasp_Bitmap *image, const Wasp_Bitmap *alpha, Wasp_Bitmap **outImage,
                               Wasp_Bitmap **outAlpha, int32_t *columns, int32_t *rows, int32_t *stepX, int32_t *stepY,
                               int32_t budget);

// Rotation and flipping. Each works on the pixel size alone (264 for format 0). The flips and the half turn
// work in place when out is null; the quarter turns need out (8 without).
long Wasp_Bitmap_flipX(Wasp_Bitmap *source, Wasp_Bitmap **out);
long Wasp_Bitmap_flipY(Wasp_Bitmap *source, Wasp_Bitmap **out);
long Wasp_Bitmap_rotate180(Wasp_Bitmap *source, Wasp_Bitmap **out);
long Wasp_Bitmap_rotate90(const Wasp_Bitmap *source, Wasp_Bitmap **out);   // counter-clockwise
long Wasp_Bitmap_rotate270(const Wasp_Bitmap *source, Wasp_Bitmap **out);  // clockwise
long Wasp_Bitmap_rotate270flipY(const Wasp_Bitmap *source, Wasp_Bitmap **out);
long Wasp_Bitmap_rotate90flipY(const Wasp_Bitmap *source, Wasp_Bitmap **out);  // the transpose
// Turns the bitmap upside down without moving a pixel (negates the stride); null is ignored.
void Wasp_Bitmap_quickFlipY(Wasp_Bitmap *bitmap);

// Row flippers and column writers of 1-, 2- and 4-byte pixels.
void Wasp_Bitmap_flipRow8(const void *source, void *destination, int32_t count);
void Wasp_Bitmap_flipRow16(const void *source, void *destination, int32_t count);
void Wasp_Bitmap_flipRow32(const void *source, void *destination, int32_t count);
void Wasp_Bitmap_flipRow8InPlace(void *row, void *unused, int32_t count);
void Wasp_Bitmap_flipRow16InPlace(void *row, void *unused, int32_t count);
void Wasp_Bitmap_flipRow32InPlace(void *row, void *unused, int32_t count);
// One pixel per destination row, each next one a stride earlier (90) or later (270).
void Wasp_Bitmap_rotate90_8(const void *source, void *destination, int32_t count, int32_t stride);
void Wasp_Bitmap_rotate90_16(const void *source, void *destination, int32_t count, int32_t stride);
void Wasp_Bitmap_rotate90_32(const void *source, void *destination, int32_t count, int32_t stride);
void Wasp_Bitmap_rotate270_8(const void *source, void *destination, int32_t count, int32_t stride);
void Wasp_Bitmap_rotate270_16(const void *source, void *destination, int32_t count, int32_t stride);
void Wasp_Bitmap_rotate270_32(const void *source, void *destination, int32_t count, int32_t stride);

// The bitmap turned for a target of the rotation code (a new bitmap carrying that rotation, owned by the
// caller) with the offsets to place it at; the source itself for code 0; null when turning fails (the
// offsets are still written). Absent out arguments are skipped.
Wasp_Bitmap *Wasp_Rotate_getRotBm(const Wasp_Bitmap *target, Wasp_Bitmap *source, int32_t *dx, int32_t *dy);
Wasp_Bitmap *getRotBm(int32_t code, Wasp_Bitmap *source, int32_t *dx, int32_t *dy);
