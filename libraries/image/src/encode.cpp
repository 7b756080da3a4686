// The JPEG and PNG encoders: bitmaps written into growing buffers on the engine heap or into files through
// the JPEG library's compressor and libpng's writer, each of which leaves by a long jump on error; and the
// small JPEG-from-memory decoder.
#include "image/encode.h"

#include <jerror.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "fs/file.h"
#include "image/jpeg_lib.h"
#include "image/limits.h"
#include "pal/mem.h"
#include "pal/veneers.h"
#include "png_hooks.h"
#include "wasp/bitmap.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kNullArgument = 16;
constexpr long kNullDecodeArgument = 8;
constexpr int32_t kDecodedResolution = 72;

bool isRgb565(int32_t format) { return format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt; }
bool encodable(int32_t format) { return isRgb565(format) || format == Wasp_Format_R8G8B8X8; }

const uint8_t *rowOf(const Wasp_Bitmap *b, int32_t y) { return b->pixels + int64_t{y} * b->stride; }

// ---- JPEG ----

// The library's destination manager followed by the buffer it fills.
struct JpegDestination {
  jpeg_destination_mgr pub;
  JOCTET *buffer;
  size_t capacity;
  size_t length;
};

// Everything one encode holds, in plain fields, so that a long jump out of the library leaves nothing
// behind that a destructor would have to free.
struct JpegEncoder {
  Jpeg_ErrorMgr err;
  jpeg_compress_struct cinfo;
  JpegDestination destination;
  Jpeg_Converter converter;
  JSAMPLE *row;  // a widened RGB565 row
};

[[noreturn]] void outOfMemory(j_compress_ptr cinfo) {
  cinfo->err->msg_code = Jpeg_Msg_OutOfMemory;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  Pal_abort();  // error_exit does not come back
}

JpegDestination *destinationOf(j_compress_ptr cinfo) { return reinterpret_cast<JpegDestination *>(cinfo->dest); }

void initDestination(j_compress_ptr cinfo) {
  JpegDestination *d = destinationOf(cinfo);
  d->buffer = static_cast<JOCTET *>(Pal_Mem_malloc(Jpeg_FirstOutputBuffer));
  if (d->buffer == nullptr) outOfMemory(cinfo);
  d->capacity = Jpeg_FirstOutputBuffer;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = d->capacity;
}

// The buffer is full: it doubles and writing goes on at its old end.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
  JpegDestination *d = destinationOf(cinfo);
  size_t grown = d->capacity * 2;
  auto *bigger = grown > d->capacity ? static_cast<JOCTET *>(Pal_Mem_realloc(d->buffer, grown)) : nullptr;
  if (bigger == nullptr) {
    Pal_Mem_free(d->buffer);
    d->buffer = nullptr;
    outOfMemory(cinfo);
  }
  d->pub.next_output_byte = bigger + d->capacity;
  d->pub.free_in_buffer = grown - d->capacity;
  d->buffer = bigger;
  d->capacity = grown;
  return TRUE;
}

// The buffer is trimmed to what was written; nothing written leaves no buffer.
void termDestination(j_compress_ptr cinfo) {
  JpegDestination *d = destinationOf(cinfo);
  d->length = d->capacity - d->pub.free_in_buffer;
  if (d->length == 0) {
    Pal_Mem_free(d->buffer);
    d->buffer = nullptr;
    return;
  }
  if (auto *trimmed = static_cast<JOCTET *>(Pal_Mem_realloc(d->buffer, d->length))) d->buffer = trimmed;
}

void freeEncoder(JpegEncoder *e) {
  Pal_Mem_free(e->destination.buffer);
  Pal_Mem_free(e->row);
  Pal_Mem_free(e);
}

// The library's source manager with tell and seek over a block of memory handed out whole at the start.
struct JpegMemorySource {
  Jpeg_SourceMgr mgr;
  const JOCTET *data;
  size_t length;
};

// One decode from memory, in plain fields for the same reason as the encoder.
struct JpegMemoryDecoder {
  Jpeg_ErrorMgr err;
  jpeg_decompress_struct cinfo;
  JpegMemorySource source;
  Jpeg_Deconverter deconverter;
  JSAMPLE *row;  // one row of the library's output before it becomes RGB565
  Wasp_Bitmap *bitmap;
  long bitmapError;  // the bitmap's own error, returned as it is
};

JpegMemorySource *memorySourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<JpegMemorySource *>(cinfo->src); }

[[noreturn]] void raiseSourceError(j_decompress_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  Pal_abort();
}

void initMemorySource(j_decompress_ptr cinfo) {
  JpegMemorySource *s = memorySourceOf(cinfo);
  s->mgr.pub.next_input_byte = s->data;
  s->mgr.pub.bytes_in_buffer = s->length;
}

// Everything was handed out at the start: asking for more is running out of data, an error here.
boolean fillMemoryInput(j_decompress_ptr cinfo) {
  raiseSourceError(cinfo, JERR_INPUT_EOF);
  return FALSE;
}

void skipMemoryInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr &pub = memorySourceOf(cinfo)->mgr.pub;
  if (static_cast<unsigned long>(count) > pub.bytes_in_buffer) raiseSourceError(cinfo, JERR_INPUT_EOF);
  pub.next_input_byte += count;
  pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void termMemorySource(j_decompress_ptr) {}

uint32_t memoryStreamPos(j_decompress_ptr cinfo) {
  JpegMemorySource *s = memorySourceOf(cinfo);
  return static_cast<uint32_t>(s->length - s->mgr.pub.bytes_in_buffer);
}

void seekMemory(j_decompress_ptr cinfo, uint32_t position) {
  JpegMemorySource *s = memorySourceOf(cinfo);
  if (position > s->length) raiseSourceError(cinfo, JERR_INPUT_EOF);
  s->mgr.pub.next_input_byte = s->data + position;
  s->mgr.pub.bytes_in_buffer = s->length - position;
}

uint32_t memoryLength(j_decompress_ptr cinfo) {
  size_t n = memorySourceOf(cinfo)->length;
  return n > UINT32_MAX ? 0 : static_cast<uint32_t>(n);
}

void freeMemoryDecoder(JpegMemoryDecoder *d) {
  Wasp_Bitmap_destroy(d->bitmap);
  Pal_Mem_free(d->row);
  Pal_Mem_free(d);
}

// ---- PNG ----

// One write: the result code (first, as the library's memory hooks expect), the buffer growing behind it,
// and what the rows point into.
struct PngWriter {
  Png_Result result;
  uint8_t *buffer;
  size_t capacity;
  size_t length;
  uint8_t *pixels;  // the RGB or RGBA bytes prepared from the bitmaps
  png_bytep *rows;
  File *file;  // the file written to, or null for the buffer
};

// Appends to the buffer, growing it to twice its size or to what is needed, whichever is more.
void pngWriteMem(png_structp png, png_bytep data, png_size_t size) {
  auto *w = static_cast<PngWriter *>(png_get_io_ptr(png));
  if (size > w->capacity - w->length) {
    size_t needed = w->length + size;
    size_t grown = w->capacity * 2 > needed ? w->capacity * 2 : needed;
    auto *bigger = needed >= w->length ? static_cast<uint8_t *>(Pal_Mem_realloc(w->buffer, grown)) : nullptr;
    if (bigger == nullptr) {
      w->result.code = kNoMemory;
      png_error(png, "Out of memory");
    }
    w->buffer = bigger;
    w->capacity = grown;
  }
  std::memcpy(w->buffer + w->length, data, size);
  w->length += size;
}

// Hands the bytes to the file in pieces of at most 4,096 bytes; each failure is a libpng error.
void pngWriteFile(png_structp png, png_bytep data, png_size_t size) {
  auto *w = static_cast<PngWriter *>(png_get_io_ptr(png));
  while (size > 0) {
    const size_t piece = size < Encode_FilePiece ? size : Encode_FilePiece;
    uint8_t *window = nullptr;
    size_t room = 0;
    if (File_write(w->file, piece, &window, &room) != 0) png_error(png, "File_write error.");
    if (room < piece) png_error(png, "File_write error - out of space.");
    std::memcpy(window, data, piece);
    if (File_writeDone(w->file, piece) != 0) png_error(png, "File_writeDone error.");
    data += piece;
    size -= piece;
  }
}

void pngFlush(png_structp) {}

// The red, green and blue bytes of a pixel of a b5g6r5 or r8g8b8x8 row.
void rgbOf(const Wasp_Bitmap *b, const uint8_t *row, int32_t x, uint8_t out[3]) {
  if (isRgb565(b->format)) {
    uint16_t p;
    std::memcpy(&p, row + 2 * x, sizeof p);
    Jpeg_widenRgb565(&p, out, 1);
  } else {
    std::memcpy(out, row + 4 * x, 3);
  }
}

// The pixel bytes the rows point into: RGB, or RGBA with the alpha bitmap's bytes.
long populate(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, PngWriter *w) {
  const size_t channels = alpha != nullptr ? 4 : 3;
  const size_t width = static_cast<size_t>(colour->width);
  const size_t height = static_cast<size_t>(colour->height);
  if (width != 0 && height > SIZE_MAX / channels / width) return kNoMemory;
  w->pixels = static_cast<uint8_t *>(Pal_Mem_malloc(width * height * channels + 1));
  if (w->pixels == nullptr) return kNoMemory;
  uint8_t *out = w->pixels;
  for (int32_t y = 0; y < colour->height; y++) {
    const uint8_t *row = rowOf(colour, y);
    const uint8_t *a = alpha != nullptr ? rowOf(alpha, y) : nullptr;
    for (int32_t x = 0; x < colour->width; x++) {
      rgbOf(colour, row, x, out);
      if (a != nullptr) out[3] = a[x];
      out += channels;
    }
  }
  return 0;
}

}  // namespace

long Jpeg_fromBitmap(const Wasp_Bitmap *bitmap, uint8_t **buffer, size_t *length, int32_t quality) {
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  if (bitmap == nullptr || buffer == nullptr || length == nullptr) return kNullArgument;
  if (!encodable(bitmap->format) || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->pixels == nullptr)
    return Jpeg_Err_Encode;
  auto *e = static_cast<JpegEncoder *>(Pal_Mem_calloc(1, sizeof(JpegEncoder)));
  if (e == nullptr) return kNoMemory;
  const bool widen = isRgb565(bitmap->format);
  if (widen) {
    e->row = static_cast<JSAMPLE *>(Pal_Mem_malloc(static_cast<size_t>(bitmap->width) * 3));
    if (e->row == nullptr) {
      freeEncoder(e);
      return kNoMemory;
    }
  }
  if (setjmp(e->err.jump) != 0) {
    long code = Jpeg_errorCode(&e->err, Jpeg_Err_Encode);
    jpeg_destroy_compress(&e->cinfo);
    freeEncoder(e);
    return code;
  }
  Jpeg_createCompress(&e->cinfo, &e->err);
  e->destination.pub.init_destination = initDestination;
  e->destination.pub.empty_output_buffer = emptyOutputBuffer;
  e->destination.pub.term_destination = termDestination;
  e->cinfo.dest = &e->destination.pub;
  e->cinfo.image_width = static_cast<JDIMENSION>(bitmap->width);
  e->cinfo.image_height = static_cast<JDIMENSION>(bitmap->height);
  e->cinfo.input_components = widen ? 3 : 4;
  e->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->cinfo);
  j_wenax_jinit_color_converter(&e->cinfo, widen ? Jpeg_Cs_Rgb565 : Jpeg_Cs_Rgbx, &e->converter);
  jpeg_set_quality(&e->cinfo, quality, TRUE);
  e->cinfo.dct_method = JDCT_IFAST;
  jpeg_start_compress(&e->cinfo, TRUE);
  for (int32_t y = 0; y < bitmap->height; y++) {
    const uint8_t *source = rowOf(bitmap, y);
    JSAMPROW row;
    if (widen) {
      Jpeg_widenRgb565(reinterpret_cast<const uint16_t *>(source), e->row, static_cast<uint32_t>(bitmap->width));
      row = e->row;
    } else {
      row = const_cast<JSAMPROW>(source);
    }
    jpeg_write_scanlines(&e->cinfo, &row, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);
  *buffer = e->destination.buffer;
  *length = e->destination.length;
  e->destination.buffer = nullptr;
  freeEncoder(e);
  return 0;
}

long Jpeg_writeBitmap(const Wasp_Bitmap *bitmap, const Url *url, WenaxContext *ctx) {
  uint8_t *bytes = nullptr;
  size_t length = 0;
  long err = Jpeg_fromBitmap(bitmap, &bytes, &length, Jpeg_FileQuality);
  if (err != 0) return err;
  File *file = nullptr;
  uint32_t granted = 0;
  err = File_open(url, File_Flag_Truncate, &file, &granted, ctx);
  // A file system that refuses writing outright has a target that is not writable, as has one that opens
  // the file without granting it.
  if (err == File_Err_ReadOnly || err == File_Err_Access) err = Jpeg_Err_NotWritable;
  if (err == 0 && (granted & File_Flag_Truncate) == 0) err = Jpeg_Err_NotWritable;
  for (size_t done = 0; err == 0 && done < length;) {
    uint8_t *window = nullptr;
    size_t room = 0;
    err = File_write(file, Encode_FilePiece, &window, &room);
    if (err != 0) break;
    const size_t piece = room < length - done ? room : length - done;
    if (piece == 0) {
      File_writeDone(file, 0);
      err = File_Err_Write;
      break;
    }
    std::memcpy(window, bytes + done, piece);
    err = File_writeDone(file, piece);
    done += piece;
  }
  if (file != nullptr) {
    long closed = File_close(file);
    if (err == 0) err = closed;
  }
  Pal_Mem_free(bytes);
  return err;
}

long Jpeg_toBitmap(const uint8_t *data, size_t length, Wasp_Bitmap **bitmap) {
  if (bitmap != nullptr) *bitmap = nullptr;
  if (data == nullptr || bitmap == nullptr) return kNullDecodeArgument;
  auto *d = static_cast<JpegMemoryDecoder *>(Pal_Mem_calloc(1, sizeof(JpegMemoryDecoder)));
  if (d == nullptr) return kNoMemory;
  if (setjmp(d->err.jump) != 0) {
    long code = d->bitmapError != 0 ? d->bitmapError : Jpeg_Err_Decode;
    jpeg_destroy_decompress(&d->cinfo);
    freeMemoryDecoder(d);
    return code;
  }
  Jpeg_createDecompress(&d->cinfo, &d->err);
  d->source.data = data;
  d->source.length = length;
  d->source.mgr.pub.init_source = initMemorySource;
  d->source.mgr.pub.fill_input_buffer = fillMemoryInput;
  d->source.mgr.pub.skip_input_data = skipMemoryInput;
  d->source.mgr.pub.resync_to_restart = jpeg_resync_to_restart;
  d->source.mgr.pub.term_source = termMemorySource;
  d->source.mgr.tell = memoryStreamPos;
  d->source.mgr.seek = seekMemory;
  d->source.mgr.length = memoryLength;
  d->cinfo.src = &d->source.mgr.pub;
  jpeg_read_header(&d->cinfo, TRUE);
  j_wenax_jinit_color_deconverter(&d->cinfo, d->cinfo.jpeg_color_space, Jpeg_Cs_Rgb565, &d->deconverter);
  d->cinfo.dct_method = JDCT_IFAST;
  jpeg_calc_output_dimensions(&d->cinfo);
  // A small file may claim a huge picture: it is refused before anything is made for it.
  const uint64_t width = d->cinfo.output_width, height = d->cinfo.output_height;
  if (width * height * 2 > static_cast<uint64_t>(Image_DefaultMaxSize)) raiseSourceError(&d->cinfo, JERR_IMAGE_TOO_BIG);
  jpeg_start_decompress(&d->cinfo);
  d->bitmapError = Wasp_Bitmap_create(&d->bitmap, static_cast<int32_t>(d->cinfo.output_width),
                                   static_cast<int32_t>(d->cinfo.output_height), Wasp_Format_B5G6R5,
                                   kDecodedResolution);
  if (d->bitmapError != 0) longjmp(d->err.jump, 1);
  if (d->bitmap->stride == 0) raiseSourceError(&d->cinfo, JERR_EMPTY_IMAGE);
  if (d->deconverter.convert != nullptr) {
    d->row = static_cast<JSAMPLE *>(
        Pal_Mem_malloc(size_t{d->cinfo.output_width} * static_cast<uint32_t>(d->cinfo.output_components)));
    if (d->row == nullptr) raiseSourceError(&d->cinfo, Jpeg_Msg_OutOfMemory);
  }
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    auto *out = d->bitmap->pixels + size_t{d->cinfo.output_scanline} * d->bitmap->stride;
    JSAMPROW row = d->row != nullptr ? d->row : out;
    if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1) raiseSourceError(&d->cinfo, JERR_INPUT_EOF);
    if (d->row != nullptr)
      d->deconverter.convert(&d->deconverter, d->row, reinterpret_cast<uint16_t *>(out), 0, d->cinfo.output_width);
  }
  jpeg_finish_decompress(&d->cinfo);
  jpeg_destroy_decompress(&d->cinfo);
  *bitmap = d->bitmap;
  d->bitmap = nullptr;
  freeMemoryDecoder(d);
  return 0;
}

uint32_t PngCreate_pixelsPerMetre(int32_t resolution) {
  if (resolution <= 0) return 0;
  // In ten-thousandths of a pixel, exactly: resolution / 0.0254 = resolution × 10^6 / 254 ten-thousandths.
  uint64_t tenThousandths = uint64_t(resolution) * 100000000u / 254u;
  uint64_t whole = tenThousandths / 10000;
  return static_cast<uint32_t>(whole + (tenThousandths % 10000 >= 1000 ? 1 : 0));
}

namespace {

// Checks the arguments, prepares the pixel bytes and writes the PNG through the writer's output: the buffer
// when it has no file. Frees everything but the buffer, which the caller takes or frees.
long createPng(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, const PngCreate_Palette *palette, PngWriter *w) {
  if (palette != nullptr && (palette->entries == nullptr || palette->indices == nullptr || palette->count <= 0 ||
                             palette->count > PNG_MAX_PALETTE_LENGTH))
    return PngCreate_Err_Palette;
  if (palette == nullptr && !encodable(colour->format)) return PngCreate_Err_Format;
  if (colour->width <= 0 || colour->height <= 0 || (palette == nullptr && colour->pixels == nullptr))
    return PngCreate_Err_Format;
  if (alpha != nullptr && (alpha->width < colour->width || alpha->height < colour->height || alpha->pixels == nullptr))
    return PngCreate_Err_Format;

  auto release = [w] {
    Pal_Mem_free(w->pixels);
    Pal_Mem_free(w->rows);
    w->pixels = nullptr;
    w->rows = nullptr;
  };
  long err = palette != nullptr ? 0 : populate(colour, alpha, w);
  if (err == 0) {
    if (w->file == nullptr) {
      w->buffer = static_cast<uint8_t *>(Pal_Mem_malloc(PngCreate_FirstOutputBuffer));
      w->capacity = PngCreate_FirstOutputBuffer;
      if (w->buffer == nullptr) err = kNoMemory;
    }
    w->rows = static_cast<png_bytep *>(Pal_Mem_malloc(sizeof(png_bytep) * static_cast<size_t>(colour->height)));
    if (w->rows == nullptr) err = kNoMemory;
  }
  if (err != 0) {
    release();
    return err;
  }
  const size_t channels = palette != nullptr ? 1 : alpha != nullptr ? 4 : 3;
  const size_t rowBytes = static_cast<size_t>(colour->width) * channels;
  for (int32_t y = 0; y < colour->height; y++)
    w->rows[y] = palette != nullptr ? const_cast<png_bytep>(palette->indices) + rowBytes * static_cast<size_t>(y)
                                    : w->pixels + rowBytes * static_cast<size_t>(y);

  png_structp png =
      png_create_write_struct_2(PNG_LIBPNG_VER_STRING, w, Png_error, Png_warning, &w->result, png_malloc_wrapper,
                                png_free_wrapper);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    if (png != nullptr) png_destroy_write_struct(&png, nullptr);
    release();
    return PngCreate_Err_Library;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    err = w->result.code != 0 ? static_cast<long>(w->result.code) : PngCreate_Err_Library;
    png_destroy_write_struct(&png, &info);
    release();
    return err;
  }
  uint32_t ppm = PngCreate_pixelsPerMetre(colour->resolution);
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_set_write_fn(png, w, w->file != nullptr ? pngWriteFile : pngWriteMem, pngFlush);
  png_set_compression_level(png, 9);
  int type = palette != nullptr ? PNG_COLOR_TYPE_PALETTE : alpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA
                                                                            : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(colour->width), static_cast<png_uint_32>(colour->height), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_8 bits = {};
  bits.red = bits.green = bits.blue = 8;
  if (alpha != nullptr && palette == nullptr) bits.alpha = 8;
  png_set_sBIT(png, info, &bits);
  if (palette != nullptr) {
    png_color entries[PNG_MAX_PALETTE_LENGTH];
    for (int32_t i = 0; i < palette->count; i++)
      entries[i] = {palette->entries[3 * i], palette->entries[3 * i + 1], palette->entries[3 * i + 2]};
    png_set_PLTE(png, info, entries, palette->count);
  }
  png_set_rows(png, info, w->rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  release();
  return 0;
}

}  // namespace

long PngCreate_initialise(void) { return 0; }

void PngCreate_finalise(void) {}

long PngCreate_waspBitmapToPngMem(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, uint8_t **buffer,
                                  size_t *length, const PngCreate_Palette *palette) {
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  if (colour == nullptr || buffer == nullptr || length == nullptr) return kNullArgument;
  auto *w = static_cast<PngWriter *>(Pal_Mem_calloc(1, sizeof(PngWriter)));
  if (w == nullptr) return kNoMemory;
  long err = createPng(colour, alpha, palette, w);
  if (err == 0) {
    *buffer = w->buffer;
    *length = w->length;
  } else {
    Pal_Mem_free(w->buffer);
  }
  Pal_Mem_free(w);
  return err;
}

long PngCreate_waspBitmapToPngFile(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, File *file,
                                   const PngCreate_Palette *palette) {
  if (colour == nullptr || file == nullptr) return kNullArgument;
  auto *w = static_cast<PngWriter *>(Pal_Mem_calloc(1, sizeof(PngWriter)));
  if (w == nullptr) return kNoMemory;
  w->file = file;
  long err = createPng(colour, alpha, palette, w);
  Pal_Mem_free(w);
  return err;
}
