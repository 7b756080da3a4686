// Bitmaps: creation, wrapping, re-pointing, copying, transfers, cropping and tile grids.
#include "bitmap_internal.h"
#include "fixed_internal.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/transform.h"

#include <algorithm>
#include <cstring>

using namespace wasp;

// Makes bitmap headers that either own their pixels or borrow them, points headers at other
// pixels, and copies rectangles between bitmaps. The table gives the bytes per pixel by format
// code and drives the column arithmetic. Creation checks the size first, then allocates; copying
// functions clip to both bitmaps and end in one row copier. Ownership is a flag in the header that
// decides whether the pixels are freed when they are replaced or the bitmap is destroyed. Rotation
// is a code kept beside the pixels: the Rot functions convert positions to the stored layout and
// never turn pixels.
const int32_t pix_sizes[Wasp_Format_Count] = {0, 1, 2, 2, 2, 2, 2, 2, 4, 4, 2};

namespace {

// Never read: the pixels of an empty header until it is re-pointed.
uint8_t placeholderPixel[4];

// Checks a size and gives its stride and byte count.
long sizeOf(int32_t width, int32_t height, int32_t format, int32_t *stride, int64_t *bytes) {
  if (!formatValid(format) || width < 0 || height < 0) return Wasp_Err_BadArgument;
  int64_t s = strideFor(width, format);
  // The product is formed in 64 bits, so a size too large for 32 bits is refused instead of
  // wrapping. Zero width or height passes, and the outputs are set only on success.
  if (s < 0 || s * height > INT32_MAX) return Wasp_Err_BitmapSize;
  *stride = static_cast<int32_t>(s);
  *bytes = s * height;
  return 0;
}

Wasp_Bitmap *newHeader() { return static_cast<Wasp_Bitmap *>(Pal_Mem_malloc(sizeof(Wasp_Bitmap))); }

// Frees only owned pixels and clears the flag, so a second call frees nothing. The pointer is left
// stale: each caller must set a new one or free the header.
void dropPixels(Wasp_Bitmap *b) {
  if (b->ownsPixels) Pal_Mem_free(b->pixels);
  b->ownsPixels = 0;
}

// Does no clipping: the caller passes a rectangle that lies in both bitmaps. The source's pixel
// size serves both sides, so the sizes must agree, and memcpy requires that the areas do not
// overlap.
void copyRows(const Wasp_Bitmap *s, int64_t sRow, int64_t sCol, Wasp_Bitmap *d, int64_t dRow, int64_t dCol,
              int64_t rows, int64_t cols) {
  int32_t ps = pix_sizes[s->format];
  for (int64_t r = 0; r < rows; ++r)
    std::memcpy(rowOf(d, dRow + r) + dCol * ps, rowOf(s, sRow + r) + sCol * ps, static_cast<size_t>(cols * ps));
}

}  // namespace

long Wasp_Bitmap_create(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format, int32_t resolution) {
  *out = nullptr;
  int32_t stride;
  int64_t bytes;
  if (long err = sizeOf(width, height, format, &stride, &bytes)) return err;
  Wasp_Bitmap *b = newHeader();
  if (b == nullptr) return Wasp_Err_NoMemory;
  // An empty bitmap still gets one byte, so a null result can only mean that memory ran out.
  auto *pixels = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)));
  if (pixels == nullptr) {
    Pal_Mem_free(b);
    return Wasp_Err_NoMemory;
  }
  *b = {width, height, stride, pixels, 1, format, resolution, 0};
  *out = b;
  return 0;
}

long Wasp_Bitmap_createRot(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format, int32_t resolution,
                           int32_t rotation) {
  if (long err = Wasp_Bitmap_create(out, width, height, format, resolution)) return err;
  (*out)->rotation = rotation;
  return 0;
}

long Wasp_Bitmap_createSimilar(Wasp_Bitmap **out, const Wasp_Bitmap *model, int32_t format) {
  return Wasp_Bitmap_createRot(out, model->width, model->height, format, model->resolution, model->rotation);
}

long Wasp_Bitmap_createMatching(Wasp_Bitmap **out, const Wasp_Bitmap *model) {
  return Wasp_Bitmap_createSimilar(out, model, model->format);
}

long Wasp_Bitmap_createFromBlock(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format, int32_t resolution,
                                 void *block, int32_t blockSize) {
  *out = nullptr;
  int32_t stride;
  int64_t bytes;
  if (long err = sizeOf(width, height, format, &stride, &bytes)) return err;
  // The block may be larger than needed but not smaller. It is borrowed, so the caller keeps it
  // alive and frees it after the last use.
  if (blockSize < bytes) return Wasp_Err_BitmapSize;
  Wasp_Bitmap *b = newHeader();
  if (b == nullptr) return Wasp_Err_NoMemory;
  *b = {width, height, stride, static_cast<uint8_t *>(block), 0, format, resolution, 0};
  *out = b;
  return 0;
}

long Wasp_Bitmap_createFromPaddedBlock(Wasp_Bitmap **out, int32_t width, int32_t height, int32_t format,
                                       int32_t resolution, void *block, int32_t stride) {
  *out = nullptr;
  // Unlike the unpadded form, this refuses a zero size. The stride is stored as given, and the
  // caller answers for the block being long enough for it.
  if (block == nullptr || !formatValid(format) || width <= 0 || height <= 0 || resolution <= 0)
    return Wasp_Err_BadArgument;
  Wasp_Bitmap *b = newHeader();
  if (b == nullptr) return Wasp_Err_NoMemory;
  *b = {width, height, stride, static_cast<uint8_t *>(block), 0, format, resolution, 0};
  *out = b;
  return 0;
}

// Gives a valid 1 by 1 header to be re-pointed later; it does not own the shared placeholder, so
// destroying it frees the header alone.
long Wasp_Bitmap_createEmpty(Wasp_Bitmap **out) {
  *out = nullptr;
  Wasp_Bitmap *b = newHeader();
  if (b == nullptr) return Wasp_Err_NoMemory;
  *b = {1, 1, 4, placeholderPixel, 0, Wasp_Format_R8G8B8X8, 1, 0};
  *out = b;
  return 0;
}

void Wasp_Bitmap_alterFromBlock(Wasp_Bitmap *bitmap, int32_t width, int32_t height, int32_t format, int32_t resolution,
                                void *block) {
  int32_t stride;
  int64_t bytes;
  // There is no error result: with a bad size the bitmap keeps its old pixels and fields.
  if (sizeOf(width, height, format, &stride, &bytes) != 0) return;
  Wasp_Bitmap_alterFromPaddedBlock(bitmap, width, height, format, resolution, block, stride);
}

void Wasp_Bitmap_alterFromPaddedBlock(Wasp_Bitmap *bitmap, int32_t width, int32_t height, int32_t format,
                                      int32_t resolution, void *block, int32_t stride) {
  if (!formatValid(format)) return;
  // Owned pixels are freed before the new block is stored, so the block must not lie in them.
  // Afterwards the pixels are borrowed, and the rotation stays as it was.
  dropPixels(bitmap);
  bitmap->width = width;
  bitmap->height = height;
  bitmap->format = format;
  bitmap->resolution = resolution;
  bitmap->stride = stride;
  bitmap->pixels = static_cast<uint8_t *>(block);
}

void Wasp_Bitmap_alterFromBitmapSubarea(Wasp_Bitmap *bitmap, const Wasp_Bitmap *source, const BoundingBox *box) {
  // Re-pointing a bitmap into itself would free the very pixels it is about to use.
  if (bitmap == source) return;
  BoundingBox cells;
  // The box is given in the rotated frame. Its stored counterpart is used directly as row and
  // column numbers, and is not clipped, so it must lie within the source.
  Wasp_Rotate_unrotateBox(box, &cells, source, 1);
  dropPixels(bitmap);
  bitmap->rotation = source->rotation;
  bitmap->format = source->format;
  bitmap->resolution = source->resolution;
  bitmap->stride = source->stride;
  bitmap->width = cells.x1 - cells.x0;
  bitmap->height = cells.y1 - cells.y0;
  // The result is a view: it shares the source's rows and stride, so writes through either are
  // seen by both, and the source's pixels must outlive it.
  bitmap->pixels = rowOf(source, cells.y0) + int64_t{cells.x0} * pix_sizes[source->format];
}

void Wasp_Bitmap_destroy(Wasp_Bitmap *bitmap) {
  if (bitmap == nullptr) return;
  dropPixels(bitmap);
  Pal_Mem_free(bitmap);
}

void Wasp_Bitmap_replaceBuffer(Wasp_Bitmap *bitmap, Wasp_Bitmap *donor) {
  // The two bitmaps must differ, since this would free the donor's pixels too. The whole header
  // then moves over, ownership and rotation included; the donor keeps an empty header that still
  // has to be destroyed.
  dropPixels(bitmap);
  *bitmap = *donor;
  donor->pixels = nullptr;
  donor->ownsPixels = 0;
}

void Wasp_Bitmap_setRotation(Wasp_Bitmap *bitmap, int32_t rotation) { bitmap->rotation = rotation; }

int32_t Wasp_Bitmap_getRotation(const Wasp_Bitmap *bitmap) { return bitmap->rotation; }

int32_t Wasp_Bitmap_getRotWidth(const Wasp_Bitmap *bitmap) {
  // A quarter turn shows the stored height as the width: 640 by 480 with code 1 is 480 wide. Codes
  // other than these four give 0.
  switch (bitmap->rotation) {
    case 0:
    case 2:
      return bitmap->width;
    case 1:
    case -1:
      return bitmap->height;
    default:
      return 0;
  }
}

int32_t Wasp_Bitmap_getRotHeight(const Wasp_Bitmap *bitmap) {
  switch (bitmap->rotation) {
    case 0:
    case 2:
      return bitmap->height;
    case 1:
    case -1:
      return bitmap->width;
    default:
      return 0;
  }
}

int32_t Pixel_getSize(int32_t format) { return formatValid(format) ? pix_sizes[format] : 0; }

// Formats 2 to 5 all take two bytes per pixel in the table. Other codes, invalid ones included,
// come back unchanged.
int32_t Pixel_bestFormat(int32_t format) { return format >= 2 && format <= 5 ? Wasp_Format_B5G6R5 : format; }

long Wasp_Bitmap_copy(const Wasp_Bitmap *source, Wasp_Bitmap **out) {
  // A missing argument counts as success and leaves the output untouched.
  if (source == nullptr || out == nullptr) return 0;
  Wasp_Bitmap *b;
  if (long err = Wasp_Bitmap_create(&b, source->width, source->height, source->format, source->resolution)) {
    *out = nullptr;
    return err;
  }
  // Copied row by row because the source's stride may differ from the new one. The copy has
  // rotation 0 whatever the source's.
  copyRows(source, 0, 0, b, 0, 0, source->height, source->width);
  *out = b;
  return 0;
}

void Wasp_Bitmap_transfer(const Wasp_Bitmap *s, Wasp_Bitmap *d, const BoundingBox *box) {
  // Only the pixel sizes have to agree; bytes are copied without converting between formats.
  if (!formatValid(s->format) || !formatValid(d->format) || pix_sizes[s->format] != pix_sizes[d->format]) return;
  // With equal positive strides the rows lie alike in both, so a single copy does, padding
  // included. Other strides go row by row.
  if (box == nullptr && s->stride == d->stride && s->stride > 0 && d->height >= s->height) {
    std::memcpy(d->pixels, s->pixels, static_cast<size_t>(int64_t{s->stride} * s->height));
    return;
  }
  BoundingBox b = {0, 0, s->width, s->height};
  if (box != nullptr) BoundingBox_intersect(&b, box);
  // The destination is the caller's to size; the box is kept inside it all the same.
  BoundingBox inside = {0, std::max(0, s->height - d->height), d->width, s->height};
  // The two bitmaps are aligned at row 0, so a shorter destination loses the low end of y. With
  // source height 10 and destination height 6, y starts at 4 and rows 0 to 5 are copied.
  BoundingBox_intersect(&b, &inside);
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
  // Box y counts up from the last row, while rows count from row 0, so the box's upper edge gives
  // the first row.
  int64_t firstRow = int64_t{s->height} - b.y1;
  copyRows(s, firstRow, b.x0, d, firstRow, b.x0, b.y1 - b.y0, b.x1 - b.x0);
}

void Wasp_Bitmap_transferRot(const Wasp_Bitmap *source, Wasp_Bitmap *destination, const BoundingBox *box) {
  if (box == nullptr) {
    Wasp_Bitmap_transfer(source, destination, nullptr);
    return;
  }
  BoundingBox stored;
  // Passes 0 where the subarea function passes 1: this box goes on to the transfer, which counts y
  // from the last row, not from row 0.
  Wasp_Rotate_unrotateBox(box, &stored, source, 0);
  Wasp_Bitmap_transfer(source, destination, &stored);
}

void Wasp_Bitmap_transferOffset(const Wasp_Bitmap *s, Wasp_Bitmap *d, int32_t x, int32_t y) {
  if (s->format != d->format || !formatValid(s->format)) return;
  if (x >= d->width || y >= d->height || int64_t{x} + s->width <= 0 || int64_t{y} + s->height <= 0) return;
  // The overlap is found in destination cells, then shifted back for the source. With x = -3, a
  // source 10 wide and a destination 20 wide, destination columns 0 to 6 take source columns 3 to
  // 9.
  int64_t c0 = std::max<int64_t>(x, 0), c1 = std::min<int64_t>(int64_t{x} + s->width, d->width);
  int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(int64_t{y} + s->height, d->height);
  copyRows(s, r0 - y, c0 - x, d, r0, c0, r1 - r0, c1 - c0);
}

void Wasp_Bitmap_transferOffsetRot(const Wasp_Bitmap *s, Wasp_Bitmap *d, int32_t x, int32_t y) {
  int32_t px = x, py = y;
  // Turns a position in the destination's rotated frame into stored columns and rows; the source's
  // pixels must already be in stored orientation. For a 100 by 60 destination, a 20 by 10 source
  // and (5, 7), code 1 gives (7, 45), code 2 gives (75, 43) and code -1 gives (73, 5).
  switch (d->rotation) {
    case 1:
      px = y, py = sub32(sub32(d->height, x), s->height);
      break;
    case 2:
      px = sub32(sub32(d->width, x), s->width), py = sub32(sub32(d->height, y), s->height);
      break;
    case -1:
      px = sub32(sub32(d->width, y), s->width), py = x;
      break;
    default:
      break;
  }
  Wasp_Bitmap_transferOffset(s, d, px, py);
}

long Wasp_Bitmap_crop(const Wasp_Bitmap *s, Wasp_Bitmap **out, const BoundingBox *margins) {
  *out = nullptr;
  int64_t x0 = 0, y0 = 0, x1 = s->width, y1 = s->height;
  if (margins != nullptr) {
    // Margins are distances to cut from each side, with y1 taken at row 0 and y0 at the last row.
    // A 100 by 80 source with margins 10, 5, 20, 15 keeps columns 10 to 79 and rows 15 to 74.
    // Negative margins enlarge the result.
    x0 = margins->x0, x1 = int64_t{s->width} - margins->x1;
    y0 = margins->y1, y1 = int64_t{s->height} - margins->y0;
  }
  int64_t ix0 = std::max<int64_t>(x0, 0), iy0 = std::max<int64_t>(y0, 0);
  int64_t ix1 = std::min<int64_t>(x1, s->width), iy1 = std::min<int64_t>(y1, s->height);
  // Margins that leave none of the source return 0 with a null output, so callers must check the
  // pointer as well as the code.
  if (margins != nullptr && (ix0 >= ix1 || iy0 >= iy1)) return 0;
  // Reached with an empty range only when there are no margins and the source itself is empty.
  if (x1 <= x0 || y1 <= y0) return Wasp_Err_BadArgument;
  if (x1 - x0 > INT32_MAX || y1 - y0 > INT32_MAX) return Wasp_Err_BitmapSize;
  Wasp_Bitmap *b;
  if (long err = Wasp_Bitmap_create(&b, static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0), s->format,
                                    s->resolution))
    return err;
  if (x0 == 0 && y0 == 0 && x1 == s->width && y1 == s->height && s->stride == b->stride) {
    std::memcpy(b->pixels, s->pixels, static_cast<size_t>(int64_t{s->stride} * s->height));
  } else {
    // An enlarged result has cells that no source pixel covers; they are zeroed before the copy.
    if (x0 < 0 || y0 < 0 || x1 > s->width || y1 > s->height)
      std::memset(b->pixels, 0, static_cast<size_t>(int64_t{b->stride} * b->height));
    copyRows(s, iy0, ix0, b, iy0 - y0, ix0 - x0, iy1 - iy0, ix1 - ix0);
  }
  *out = b;
  return 0;
}

long Wasp_Bitmap_compositeTile(const Wasp_Bitmap *image, const Wasp_Bitmap *alpha, Wasp_Bitmap **outImage,
                               Wasp_Bitmap **outAlpha, int32_t *columns, int32_t *rows, int32_t *stepX, int32_t *stepY,
                               int32_t budget) {
  if (image == nullptr || outImage == nullptr || outAlpha == nullptr || columns == nullptr || rows == nullptr ||
      stepX == nullptr || stepY == nullptr || *columns <= 0 || *rows <= 0 || !formatValid(image->format) ||
      (alpha != nullptr && !formatValid(alpha->format)))
    return Wasp_Err_BadArgument;
  *outImage = nullptr;
  *outAlpha = nullptr;
  // Checked sizes: a tile whose bytes pass 32 bits is refused rather than wrapped.
  int64_t imageStride = strideFor(image->width, image->format);
  // The alpha bitmap is budgeted and placed at the image's size, so it is expected to match it.
  int64_t alphaStride = alpha != nullptr ? strideFor(image->width, alpha->format) : 0;
  if (imageStride < 0 || alphaStride < 0) return Wasp_Err_BitmapSize;
  int64_t bytes = int64_t{image->height} * (imageStride + alphaStride);
  // Refusing zero bytes also protects the division below.
  if (bytes <= 0 || bytes > INT32_MAX) return Wasp_Err_BitmapSize;
  int64_t copies = budget / bytes;
  // A tile holding a single copy would save nothing.
  if (copies < 2) return Wasp_Err_TileBudget;
  // Columns are filled first; further rows are added only when a full row of columns fits. With 10
  // columns, 8 rows and room for 35 copies, the tile is 10 across and 3 down. The counts are later
  // rounded up to 1 by 3 tiles, which cover 9 rows, so the new grid can reach past the one asked
  // for.
  int64_t across = std::min<int64_t>(*columns, copies);
  int64_t down = 1;
  if (*rows >= 2 && copies > *columns) {
    int64_t q = copies / across;
    if (q >= 2) down = std::min<int64_t>(q, *rows);
  }
  int64_t tileW = across * image->width, tileH = down * image->height;
  // Each step now spans a whole tile, so it grows by the number of copies along its axis.
  int64_t sx = int64_t{*stepX} * across, sy = int64_t{*stepY} * down;
  if (tileW > INT32_MAX || tileH > INT32_MAX || sx > INT32_MAX || sx < INT32_MIN || sy > INT32_MAX || sy < INT32_MIN)
    return Wasp_Err_BitmapSize;
  Wasp_Bitmap *tile = nullptr, *alphaTile = nullptr;
  long err = Wasp_Bitmap_create(&tile, static_cast<int32_t>(tileW), static_cast<int32_t>(tileH), image->format,
                                image->resolution);
  if (err == 0 && alpha != nullptr)
    err = Wasp_Bitmap_create(&alphaTile, static_cast<int32_t>(tileW), static_cast<int32_t>(tileH), alpha->format,
                             alpha->resolution);
  if (err != 0) {
    // Covers both failures: the tile is null if its own creation failed, which destroy accepts,
    // and is released if only the alpha tile failed. The counts and steps are still the caller's
    // values here.
    Wasp_Bitmap_destroy(tile);
    return err;
  }
  for (int64_t i = 0; i < down; ++i) {
    for (int64_t j = 0; j < across; ++j) {
      auto x = static_cast<int32_t>(j * image->width), y = static_cast<int32_t>(i * image->height);
      Wasp_Bitmap_transferOffset(image, tile, x, y);
      if (alpha != nullptr) Wasp_Bitmap_transferOffset(alpha, alphaTile, x, y);
    }
  }
  *outImage = tile;
  *outAlpha = alphaTile;
  *columns = static_cast<int32_t>((*columns + across - 1) / across);
  *rows = static_cast<int32_t>((*rows + down - 1) / down);
  *stepX = static_cast<int32_t>(sx);
  *stepY = static_cast<int32_t>(sy);
  return 0;
}
