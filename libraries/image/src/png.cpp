// The PNG decoder over the PNG library's progressive reader: the stream goes to the library in pieces of
// at most 1,024 bytes, the library's own transformations turn every colour type and depth into 8-bit RGBA
// rows, and each row is converted into the framework's stripe bitmaps as it arrives.
//
// The library reports errors by a long jump back to the point set in the pass's driver. Between that point
// and the library's calls nothing may need a destructor: the drivers and the callbacks below hold plain
// data only, and everything a pass owns lives in its state record on the engine heap, so that it survives
// the jump and is freed once, after it.
#include "image/png.h"
#include "png_hooks.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "fs/estream.h"
#include "fs/filetype.h"
#include "image/errors.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "wasp/bitmap.h"
#include "wasp/pixel.h"

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr int32_t kDefaultResolution = 72;
constexpr int32_t kSmallestPixelsPerMetre = 10;
constexpr uint32_t kDecoderLevels = 3;
constexpr char16_t kSideBySideMime[] = u"image/x-pngs";

// The first member of both pass records, where the allocation hook leaves its code.
// One decode pass.
struct Png_State {
  Png_Result result;  // the engine error to return after the library jumps out
  WenaxContext *ctx;
  Image_DecodeContext *dc;
  uint32_t preferredFormat;
  uint32_t alphaFormat;
  uint64_t width;
  uint64_t height;
  int32_t resolution;
  Wasp_Bitmap *colour;  // the stripe in hand, borrowed from the framework
  Wasp_Bitmap *alpha;
  int32_t hasAlpha;
  int32_t interlace;
  uint8_t *rowBuffer;
  uint8_t **rows;
  int32_t rowBytes;
  int32_t lowest;  // rows converted since the last progress report
  int32_t highest;
  const Wasp_Pixel_ConvAlpha *converter;
  int32_t stripeRows;
  int32_t rowsWritten;
  uint32_t decoderFlags;
  // Where alpha goes when the stripe has no alpha plane.
  uint8_t *alphaScratch;
  png_structp png;
  png_infop info;
};

// The dimension pass.
struct Png_DimState {
  Png_Result result;
  uint64_t width;
  uint64_t height;
  int32_t resolution;
  int32_t gotHeader;
  int32_t interlace;
  png_structp png;
  png_infop info;
};

png_structp createReadStruct(Png_Result *result) {
  return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, result, Png_error, Png_warning, result, png_malloc_wrapper,
                                  png_free_wrapper);
}

[[noreturn]] void fail(png_structp png, Png_Result *result, long code) {
  result->code = code;
  png_longjmp(png, 1);
}

// Decoder flag bit 18 for a stream of side-by-side pictures.
uint32_t sideBySideFlag(EStream *stream) {
  int32_t type = 0;
  if (EStream_meta(stream, EStream_Meta_FileType, &type) != 0) return 0;
  return type == File_getTypeFromMimeString(kSideBySideMime, sizeof kSideBySideMime / 2 - 1)
             ? Image_DecoderFlag_HalfWidth
             : 0;
}

int32_t resolutionOf(png_structp png, png_infop info) {
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  int has = png_get_pHYs(png, info, &x, &y, &unit) != 0;
  return Image_Png_resolution(has, x, unit);
}

// The stream's error, or the code given when it has none.
long streamError(EStream *buf, long otherwise) {
  long err = EStream_lastError(buf);
  return err != 0 ? err : otherwise;
}

// Makes the signature available without consuming it, and checks it.
long checkSignature(EStream *buf) {
  if (EStream_Bufferable_requestInternal(buf, kSignatureBytes) < kSignatureBytes) return streamError(buf, Png_Err_Header);
  if (!png_check_sig(buf->cur, kSignatureBytes)) return streamError(buf, Png_Err_Header);
  return 0;
}

// ---- The dimension pass ----

void Png_Dim_gotInfo(png_structp png, png_infop info) {
  auto *d = static_cast<Png_DimState *>(png_get_progressive_ptr(png));
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  if (png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr) != 0) {
    d->width = w;
    d->height = h;
    d->interlace = interlace;
    d->resolution = resolutionOf(png, info);
    d->gotHeader = 1;
  }
  png_longjmp(png, 1);
}

// Feeds the stream until the header callback jumps back. 0 when the header was read or the stream ended
// cleanly before it.
long dimensionPass(Png_DimState *d, EStream *buf) {
  d->png = createReadStruct(&d->result);
  if (d->png == nullptr) return d->result.code != 0 ? d->result.code : Png_Err_ReadStruct;
  if (setjmp(png_jmpbuf(d->png)) != 0) {
    if (d->gotHeader) return 0;
    return d->result.code != 0 ? d->result.code : Png_Err_Library;
  }
  d->info = png_create_info_struct(d->png);
  if (d->info == nullptr) return Png_Err_InfoStruct;
  png_set_progressive_read_fn(d->png, d, Png_Dim_gotInfo, nullptr, nullptr);
  long err = checkSignature(buf);
  if (err != 0) return err;
  for (;;) {
    if (buf->cur >= buf->end && EStream_fillBuffer(buf, 0) <= 0) return EStream_lastError(buf);
    size_t n = static_cast<size_t>(buf->end - buf->cur);
    if (n > Png_FeedBytes) n = Png_FeedBytes;
    png_process_data(d->png, d->info, const_cast<png_bytep>(buf->cur), n);
    buf->cur += n;
  }
}

// ---- The decode pass ----

void Png_gotInfo(png_structp png, png_infop info) {
  auto *st = static_cast<Png_State *>(png_get_progressive_ptr(png));
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  if (png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr) == 0 || w == 0 || h == 0)
    fail(png, &st->result, Png_Err_Header);
  st->width = w;
  st->height = h;
  st->interlace = interlace;
  st->lowest = static_cast<int32_t>(h);
  st->highest = 0;
  st->resolution = resolutionOf(png, info);

  // Every picture becomes 8-bit RGB or RGBA; gamma, chromaticities, sRGB, ICC profiles and backgrounds are
  // not applied.
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand(png);
  if (trns) png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);

  Image_DecodeContext *dc = st->dc;
  long err = Image_Decoder_setDimensions(dc, w, h, static_cast<uint32_t>(st->resolution),
                                         interlace != PNG_INTERLACE_NONE ? 0 : Png_StripeRows, kDecoderLevels, nullptr,
                                         st->decoderFlags);
  if (err == 0) err = Image_Decoder_stripeBitmap(dc, st->preferredFormat, st->alphaFormat, 1, 0, nullptr);
  if (err != 0) fail(png, &st->result, err);

  if ((colourType & PNG_COLOR_MASK_ALPHA) != 0 || trns) {
    st->hasAlpha = 1;
    Image_Decoder_setTransparent(dc, 1);
  } else {
    st->hasAlpha = 0;
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes < size_t{w} * 4 || rowBytes > INT32_MAX) fail(png, &st->result, Png_Err_Library);
  st->rowBytes = static_cast<int32_t>(rowBytes);

  st->rows = static_cast<uint8_t **>(Pal_Mem_malloc(sizeof(uint8_t *) * h));
  st->alphaScratch = static_cast<uint8_t *>(Pal_Mem_malloc(w));
  if (st->rows == nullptr || st->alphaScratch == nullptr) fail(png, &st->result, Image_Err_NoMemory);
  if (interlace != PNG_INTERLACE_NONE) {
    // The passes are merged in a buffer of the whole picture.
    const uint64_t total = uint64_t{rowBytes} * h;
    if (total > Png_MaxInterlacedBuffer) fail(png, &st->result, Image_Err_NoMemory);
    st->rowBuffer = static_cast<uint8_t *>(Pal_Mem_calloc(1, static_cast<size_t>(total)));
    if (st->rowBuffer == nullptr) fail(png, &st->result, Image_Err_NoMemory);
    for (png_uint_32 y = 0; y < h; ++y) st->rows[y] = st->rowBuffer + uint64_t{rowBytes} * y;
  } else {
    st->rowBuffer = static_cast<uint8_t *>(Pal_Mem_malloc(rowBytes));
    if (st->rowBuffer == nullptr) fail(png, &st->result, Image_Err_NoMemory);
    for (png_uint_32 y = 0; y < h; ++y) st->rows[y] = st->rowBuffer;
  }
}

void Png_gotRow(png_structp png, png_bytep newRow, png_uint_32 rowNumber, int) {
  auto *st = static_cast<Png_State *>(png_get_progressive_ptr(png));
  Pal_Thread_allowYield();
  if (st->rows == nullptr || rowNumber >= st->height) return;
  const bool interlaced = st->interlace != PNG_INTERLACE_NONE;
  png_progressive_combine_row(png, st->rows[rowNumber], newRow);
  if (st->colour == nullptr) {
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    uint32_t rows = 0;
    long err = Image_Decoder_getStripe(st->dc, &colour, &alpha, interlaced ? 0 : rowNumber, &rows);
    if (err != 0) fail(png, &st->result, err);
    if (colour == nullptr) return;
    st->colour = colour;
    st->alpha = alpha;
    st->stripeRows = static_cast<int32_t>(rows);
    st->rowsWritten = 0;
  }
  const int64_t destination = interlaced ? int64_t{rowNumber} : st->rowsWritten++;
  Wasp_Bitmap *c = st->colour, *a = st->alpha;
  if (destination < c->height) {
    int32_t width = static_cast<int32_t>(st->width);
    if (width > c->width) width = c->width;
    uint8_t *alphaRow = st->alphaScratch;
    if (a != nullptr && destination < a->height) {
      alphaRow = a->pixels + destination * a->stride;
      if (width > a->width) width = a->width;
    }
    Wasp_Pixel_convertBlockRgba(st->converter, st->rows[rowNumber], st->rowBytes, width, 1,
                                c->pixels + destination * c->stride, c->stride, alphaRow, 0);
  }
  const auto r = static_cast<int32_t>(rowNumber);
  if (r < st->lowest) st->lowest = r;
  if (r > st->highest) st->highest = r;
  if (!interlaced && st->rowsWritten >= st->stripeRows) {
    long err = Image_Decoder_returnStripe(st->dc, st->colour, st->alpha);
    st->colour = st->alpha = nullptr;
    if (err != 0) fail(png, &st->result, err);
  }
}

// Gives back the stripe in hand. One that the end of the data cut short goes back with the rows written
// only, so that rows the stripe still holds from the one before do not reach the picture.
void returnHeldStripe(Png_State *st) {
  if (st->colour == nullptr) return;
  Image_DecodeContext *dc = st->dc;
  const uint32_t stripeHeight = dc->stripeHeight;
  if (st->interlace == PNG_INTERLACE_NONE && st->rowsWritten < st->stripeRows && st->rowsWritten > 0 &&
      static_cast<uint32_t>(st->rowsWritten) < stripeHeight)
    dc->stripeHeight = static_cast<uint32_t>(st->rowsWritten);
  Image_Decoder_returnStripe(dc, st->colour, st->alpha);
  dc->stripeHeight = stripeHeight;
  st->colour = st->alpha = nullptr;
}

void Png_gotImage(png_structp png, png_infop) {
  auto *st = static_cast<Png_State *>(png_get_progressive_ptr(png));
  returnHeldStripe(st);
  if (!st->hasAlpha) Image_Decoder_removeAlphaBitmap(st->dc);
}

long decodePass(Png_State *st, EStream *buf) {
  st->png = createReadStruct(&st->result);
  if (st->png == nullptr) return st->result.code != 0 ? st->result.code : Png_Err_ReadStruct;
  if (setjmp(png_jmpbuf(st->png)) != 0) return st->result.code != 0 ? st->result.code : Png_Err_Library;
  st->info = png_create_info_struct(st->png);
  if (st->info == nullptr) return Png_Err_InfoStruct;
  png_set_progressive_read_fn(st->png, st, Png_gotInfo, Png_gotRow, Png_gotImage);
  long err = checkSignature(buf);
  if (err != 0) return err;
  for (;;) {
    if (buf->cur >= buf->end && EStream_fillBuffer(buf, 0) <= 0) return EStream_lastError(buf);
    Pal_Thread_allowYield();
    size_t n = static_cast<size_t>(buf->end - buf->cur);
    if (n > Png_FeedBytes) n = Png_FeedBytes;
    png_process_data(st->png, st->info, const_cast<png_bytep>(buf->cur), n);
    buf->cur += n;
    if (st->lowest <= st->highest) {
      err = Image_Decoder_moreDecoded(st->dc, 0, st->lowest, static_cast<int32_t>(st->width),
                                      st->highest - st->lowest + 1);
      st->lowest = static_cast<int32_t>(st->height);
      st->highest = 0;
      if (err != 0) return err;
    }
  }
}

void destroyRead(png_structp *png, png_infop *info) {
  if (*png != nullptr) png_destroy_read_struct(png, *info != nullptr ? info : nullptr, nullptr);
  *png = nullptr;
  *info = nullptr;
}

}  // namespace

png_voidp png_malloc_wrapper(png_structp png, png_alloc_size_t size) {
  void *p = Pal_Mem_malloc(size);
  if (p == nullptr) {
    auto *result = static_cast<Png_Result *>(png_get_mem_ptr(png));
    if (result != nullptr) result->code = Image_Err_NoMemory;
  }
  return p;
}

void png_free_wrapper(png_structp, png_voidp p) { Pal_Mem_free(p); }

// The library's texts go to the debug channel rather than the host's standard error.
void Png_error(png_structp png, png_const_charp message) {
  Debug_printf("PNG error: %s\n", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void Png_warning(png_structp, png_const_charp message) {
  Debug_printf("PNG warning: %s\n", message != nullptr ? message : "");
}

int32_t Image_Png_resolution(int hasPhys, uint32_t pixelsPerUnit, int unit) {
  const auto perMetre = static_cast<int32_t>(pixelsPerUnit);
  if (!hasPhys || unit != PNG_RESOLUTION_METER || perMetre < kSmallestPixelsPerMetre) return kDefaultResolution;
  return static_cast<int32_t>(perMetre * 2.54 / 100.0);
}

long Image_Png_initialise(WenaxContext *) { return 0; }

void Image_Png_finalise(Image_DecoderOps *) {}

uint32_t Image_Png_formatInfo(void) { return Image_Format_Png; }

long Image_Png_recognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t flags) {
  *score = (flags & Image_Flag_Recognise) != 0 && length > 7 && png_check_sig(bytes, kSignatureBytes) ? 100 : 0;
  return 0;
}

long Image_Png_getDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn, void *) {
  EStream *buf = EStream_createBufferable(stream, 0);
  if (buf == nullptr) return Image_Err_NoMemory;
  auto *d = static_cast<Png_DimState *>(Pal_Mem_calloc(1, sizeof(Png_DimState)));
  if (d == nullptr) {
    EStream_destroy(buf);
    return Image_Err_NoMemory;
  }
  long err = dimensionPass(d, buf);
  if (err == 0 && d->gotHeader) {
    err = Image_Decoder_setDimensions(dc, static_cast<uint32_t>(d->width), static_cast<uint32_t>(d->height),
                                      static_cast<uint32_t>(d->resolution),
                                      d->interlace != PNG_INTERLACE_NONE ? 0 : Png_StripeRows, kDecoderLevels, nullptr,
                                      sideBySideFlag(stream));
  }
  EStream_destroy(buf);
  destroyRead(&d->png, &d->info);
  Pal_Mem_free(d);
  return err;
}

long Image_Png_convert(WenaxContext *ctx, void *, void *, EStream *stream, Image_DecodeContext *dc,
                       Image_ConvertParams *params) {
  EStream *buf = EStream_createBufferable(stream, 0);
  if (buf == nullptr) return Image_Err_NoMemory;
  auto *st = static_cast<Png_State *>(Pal_Mem_calloc(1, sizeof(Png_State)));
  if (st == nullptr) {
    EStream_destroy(buf);
    return Image_Err_NoMemory;
  }
  st->ctx = ctx;
  st->dc = dc;
  st->preferredFormat = params->preferredFormat;
  st->alphaFormat = params->alphaFormat;
  st->resolution = kDefaultResolution;
  st->decoderFlags = sideBySideFlag(stream);
  st->converter = Wasp_Pixel_getConvRgba(ctx, static_cast<int32_t>(st->preferredFormat),
                                         static_cast<int32_t>(st->alphaFormat));
  long err = st->converter != nullptr ? decodePass(st, buf) : Png_Err_Converter;
  EStream_destroy(buf);
  Pal_Mem_free(st->rowBuffer);
  Pal_Mem_free(st->rows);
  Pal_Mem_free(st->alphaScratch);
  returnHeldStripe(st);
  destroyRead(&st->png, &st->info);
  Pal_Mem_free(st);
  return err;
}

Image_DecoderOps *Image_Png_getDecoder(void) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  if (ops == nullptr) return nullptr;
  ops->initialise = Image_Png_initialise;
  ops->finalise = Image_Png_finalise;
  ops->recognise = Image_Png_recognise;
  ops->getDimensions = Image_Png_getDimensions;
  ops->convert = Image_Png_convert;
  ops->formatInfo = Image_Png_formatInfo;
  return ops;
}
