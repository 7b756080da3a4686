// Images: the XObject kind with its pass-through and decoded bodies, the effective resolution, and the
// drawing of ImageUrl and Image objects and of image fills.
#include "pdfexport/image.h"

#include <cinttypes>
#include <cstring>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "fs/estream.h"
#include "image/claim.h"
#include "image/image.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/contents.h"
#include "pdfexport/traverse.h"
#include "properties/properties.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/grey.h"
#include "wasp/path.h"
#include "wasp/pixel.h"
#include "wasp/transform.h"

using namespace pdfexport;

namespace {

// One in 16.16 fixed point. Crop fractions and transform products are divided by it to drop the
// extra scale.
constexpr int32_t kUnit = 0x10000;
// writeDecoded depends on these two formats: it expands 5-6-5 colour to three bytes a pixel and
// copies alpha as one byte a pixel. Changing either constant means changing those branches too.
constexpr uint32_t kColourFormat = Wasp_Format_B5G6R5;
constexpr uint32_t kAlphaFormat = Wasp_Format_G8;

// Two handles show the same image when they share one decoder instance.
bool sameImage(Image *a, Image *b) { return a != nullptr && b != nullptr && Image_compare(a, b) != 0; }

// The entry owns its image handle, so the handle goes first. Resetting the whole record then
// leaves no stale pointer or soft mask number behind.
void xobjectClear(PdfExportEntry *entry) {
  Image_destroy(entry->data.xobject.image);
  entry->data.xobject = {};
}

// Answers only equal (0) or different (-1), so it gives no sort order. The resolution takes no
// part here or in the hash: one image drawn at two sizes compares equal.
int xobjectCompare(PdfExportContext *, const PdfExportEntry *a, const PdfExportEntry *b) {
  const PdfExportXObjectData &x = a->data.xobject, &y = b->data.xobject;
  if (x.subtype != y.subtype) return -1;
  // Only subtype 1, the image, has more fields to tell entries apart. Two entries of the same
  // other subtype are equal.
  if (x.subtype != 1) return 0;
  // The role must match because a picture and its own soft mask hold the same image. Entries
  // without an image never match, since sameImage needs two non-null handles.
  return x.softMaskRole == y.softMaskRole && x.softMask == y.softMask && sameImage(x.image, y.image) ? 0 : -1;
}

// Equal images share their decoder instance, so the instance stands for the image in the hash.
uint64_t xobjectHash(const PdfExportEntry *entry) {
  const PdfExportXObjectData &x = entry->data.xobject;
  // Each field is mixed in by an exclusive or and a multiplication. The fields must stay those
  // that xobjectCompare looks at, or equal entries could get different hashes.
  uint64_t h = (1469598103934665603ull ^ x.subtype) * 1099511628211ull;
  if (x.subtype != 1) return h;
  Image_Imdec *instance = x.image != nullptr ? Image_Handle_getImdec(x.image, 0) : nullptr;
  h = (h ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(instance))) * 1099511628211ull;
  h = (h ^ x.softMaskRole) * 1099511628211ull;
  return (h ^ x.softMask) * 1099511628211ull;
}

// Holds a claim until it goes.
struct Claim {
  Image_Claim *claim = nullptr;
  // Both bitmaps are lent by the claim and are forgotten with it. Whatever is needed after release
  // must be copied or read out before.
  Wasp_Bitmap *colour = nullptr;
  Wasp_Bitmap *alpha = nullptr;
  ~Claim() { release(); }
  // Runs again from take and from the destructor after an explicit call, so Image_release is then
  // given a null claim. Clearing the pointers keeps one claim from being released twice.
  void release() {
    Image_release(nullptr, claim);
    claim = nullptr;
    colour = alpha = nullptr;
  }
  // Drops the earlier claim first, so one Claim can be used for a second try. A null request asks
  // for the picture at its natural size.
  long take(Image *image, const Image_Request *request) {
    release();
    int32_t status = 0;
    long err =
        Image_claim(image, kColourFormat, kAlphaFormat, nullptr, nullptr, 0, request, &colour, &alpha, &status, &claim);
    // After a failure nothing stays claimed and both bitmaps are null, so callers can return at
    // once.
    if (err != 0) release();
    return err;
  }
};

// Owns one bitmap for the length of a scope. The early error returns in the drawing functions rely
// on this to free half-finished copies.
struct BitmapPtr {
  Wasp_Bitmap *p = nullptr;
  ~BitmapPtr() { Wasp_Bitmap_destroy(p); }
  // Gives up ownership, for handing a bitmap to makeImage. The destructor then has nothing left of
  // it to destroy.
  Wasp_Bitmap *release() {
    Wasp_Bitmap *q = p;
    p = nullptr;
    return q;
  }
};

// Keeps a temporary image alive until the drawing function ends. The XObject entries hold handles
// of their own, so they outlast it.
struct ImagePtr {
  Image *p = nullptr;
  ~ImagePtr() { Image_destroy(p); }
};

struct StreamPtr {
  EStream *p = nullptr;
  ~StreamPtr() { EStream_destroy(p); }
};

// Shared end of the pass-through bodies. The caller has already written the colour lines. The
// remaining dictionary lines must come before startCompression, after which the encoded source
// follows as the stream. The size is that of the image itself, since encoded data is not scaled.
long writeTail(PdfExportContext *ctx, const Image_Info &info, uint32_t softMask, int32_t filter, EStream *source) {
  long err = writef(ctx, "/Width %d\n/Height %d\n", static_cast<int>(info.width), static_cast<int>(info.height));
  if (err == 0 && softMask != 0) err = writef(ctx, "/SMask %" PRIu32 " 0 R\n", softMask);
  // Fax and JBIG2 data have one bit per pixel. The other filters passed here are written with 8
  // bits per component.
  bool oneBit = filter == PdfExportFilter_CCITTFax || filter == PdfExportFilter_JBIG2;
  if (err == 0) err = PdfExportContext_writeString(ctx, oneBit ? "/BitsPerComponent 1\n" : "/BitsPerComponent 8\n");
  if (err == 0) err = PdfExportContext_startCompression(ctx, filter);
  if (err != 0) return err;
  err = PdfExportContext_writeEStream(ctx, source);
  // The stream is closed even when copying failed, so that startCompression is always paired. The
  // copying error is the one reported if both fail.
  long closed = PdfExportContext_endCompression(ctx, nullptr);
  return err != 0 ? err : closed;
}

// A metadata item of the decoder as a 4-byte integer; false when the decoder does not have it.
bool metaItem(Image *image, int32_t code, int32_t *value) {
  int32_t v = 0, size = 0;
  // A missing item leaves *value alone, so the caller's preset default stands.
  if (Image_meta(image, code, &v, &size) != 0 || size <= 0) return false;
  *value = v;
  return true;
}

// Writes either the stencil line or the grey colour space, never both, because a PDF image mask
// may not have a colour space. It may not have a soft mask either, so the caller's number is set
// to 0 and writeTail leaves out /SMask.
long writeImageMaskLine(PdfExportContext *ctx, Image *image, uint32_t *softMask) {
  int32_t mask = 0;
  metaItem(image, pdf_image::kMetaImageMask, &mask);
  if (mask != 0) {
    *softMask = 0;
    return PdfExportContext_writeString(ctx, "/ImageMask true\n");
  }
  return PdfExportContext_writeString(ctx, "/ColorSpace/DeviceGray\n");
}

// Passes on the coding parameters that a PDF reader needs to decode the fax data. For example, K
// of -1 becomes "/K -1", and BlackIs1 of 1 becomes "/BlackIs1 true".
long writeFaxParameters(PdfExportContext *ctx, Image *image) {
  static const struct {
    int32_t code;
    const char *key;
    // Set for items that PDF wants as true or false; the others are written as integers.
    bool flag;
  } kItems[] = {{pdf_image::kMetaK, "K", false},
                {pdf_image::kMetaEndOfLine, "EndOfLine", true},
                {pdf_image::kMetaEncodedByteAlign, "EncodedByteAlign", true},
                {pdf_image::kMetaEndOfBlock, "EndOfBlock", true},
                {pdf_image::kMetaBlackIs1, "BlackIs1", true},
                {pdf_image::kMetaDamagedRows, "DamagedRowsBeforeError", false},
                {pdf_image::kMetaColumns, "Columns", false}};
  long err = PdfExportContext_writeString(ctx, "/DecodeParms <<\n");
  for (const auto &item : kItems) {
    if (err != 0) break;
    int32_t v = 0;
    // An item the decoder lacks is left out, so the PDF default applies instead of a made-up 0.
    if (!metaItem(image, item.code, &v)) continue;
    err = item.flag ? writef(ctx, "/%s %s\n", item.key, v != 0 ? "true" : "false")
                    : writef(ctx, "/%s %d\n", item.key, static_cast<int>(v));
  }
  if (err == 0) err = PdfExportContext_writeString(ctx, ">>\n");
  return err;
}

// Copies the source through when its format allows; *done says whether it did (else the image is decoded).
long writePassThrough(PdfExportContext *ctx, const PdfExportXObjectData &x, const Image_Info &info, EStream *source,
                      uint32_t format, int flag, bool *done) {
  *done = false;
  // A local copy, because an image mask has to drop the reference while the entry stays unchanged.
  uint32_t softMask = x.softMask;
  long err = 0;
  // A branch may return with *done false only before it has written anything: writeDecoded then
  // carries on with the same open dictionary, and keys already written would appear twice.
  switch (format) {
    case pdf_image::kFormatJpeg: {
      // Inverted CMYK is read back through a decode array; without it every colour shows as its inverse.
      const char *space = info.colourSpace == pdf_image::kColourGrey   ? "/ColorSpace /DeviceGray\n"
                          : info.colourSpace == pdf_image::kColourRgb  ? "/ColorSpace /DeviceRGB\n"
                          : info.colourSpace == pdf_image::kColourCmyk ? "/ColorSpace /DeviceCMYK\n"
                          : info.colourSpace == pdf_image::kColourCmykInverted
                              ? "/ColorSpace /DeviceCMYK\n/Decode [1 0 1 0 1 0 1 0]\n"
                              : nullptr;
      // A colour space with no PDF line here leaves the JPEG to be decoded to RGB.
      if (space == nullptr) return 0;
      *done = true;
      err = PdfExportContext_writeString(ctx, space);
      return err == 0 ? writeTail(ctx, info, softMask, PdfExportFilter_DCT, source) : err;
    }
    case pdf_image::kFormatFax:
      // The flag comes from Image_getSource. When it is 0, the fax data is not copied and the
      // image is decoded.
      if (!flag) return 0;
      *done = true;
      err = writeImageMaskLine(ctx, x.image, &softMask);
      if (err == 0) err = writeFaxParameters(ctx, x.image);
      return err == 0 ? writeTail(ctx, info, softMask, PdfExportFilter_CCITTFax, source) : err;
    case pdf_image::kFormatJbig2: {
      // Global segments cannot travel with a stream of this writer: such an image is decoded instead.
      void *globals = nullptr;
      int32_t size = 0;
      if (Image_meta(x.image, pdf_image::kMetaJbig2Globals, &globals, &size) == 0 && globals != nullptr && size > 0)
        return 0;
      *done = true;
      softMask = 0;
      err = writeImageMaskLine(ctx, x.image, &softMask);
      return err == 0 ? writeTail(ctx, info, 0, PdfExportFilter_JBIG2, source) : err;
    }
    // No colour space line is written, since JPEG 2000 data carries its own and PDF allows the key
    // to be absent for it.
    case pdf_image::kFormatJpeg2000:
      *done = true;
      return writeTail(ctx, info, 0, PdfExportFilter_JPX, source);
    default:
      return 0;
  }
}

// The resolution that decoded images are reduced to. Without a context or its property store the
// built-in default is used.
uint32_t configuredDpi(PdfExportContext *ctx) {
  WenaxContext *w = ctx->wenax;
  if (w == nullptr || w->properties == nullptr) return pdf_image::kDefaultDpi;
  return Pal_Properties_getInt(w, w->properties, pdf_image::kDpiKey, pdf_image::kDefaultDpi);
}

// Scales one side by configured over effective resolution. With 3000 pixels, dpi 150 and effective
// 300 the result is 1500. With dpi 600 it would be 6000 and is cut back to 3000, so pictures are
// never enlarged. An effective resolution of 0 or less means unknown and keeps the natural side.
uint32_t targetSide(uint32_t natural, uint32_t dpi, int32_t effective) {
  uint64_t side = natural;
  // The product is taken in 64 bits, because side times dpi can exceed 32 bits.
  if (effective > 0) side = uint64_t{natural} * dpi / static_cast<uint64_t>(effective);
  if (side > natural) side = natural;
  // Keeps the side at 1 or more, so that a thin picture is not scaled away to nothing.
  if (side < 2) side = 1;
  return static_cast<uint32_t>(side);
}

// The decoded pixels, reduced to the configured resolution: one grey byte per pixel for a soft mask, else
// red, green and blue bytes.
long writeDecoded(PdfExportContext *ctx, const PdfExportXObjectData &x, const Image_Info &info) {
  bool mask = x.softMaskRole != 0;
  uint32_t dpi = configuredDpi(ctx);
  Image_Request request = {
      targetSide(info.width, dpi, x.resolution), targetSide(info.height, dpi, x.resolution), 0, {}};
  request.box = {0, 0, static_cast<int32_t>(request.targetWidth), static_cast<int32_t>(request.targetHeight)};
  // When neither side shrinks, the claim is made without a request, which gives the natural size.
  bool natural = request.targetWidth >= info.width && request.targetHeight >= info.height;
  Claim claim;
  long err = claim.take(x.image, natural ? nullptr : &request);
  if (err != 0) return err;
  // A reduced claim can succeed without the bitmap wanted here. The full-size picture is then
  // claimed instead, and the output is larger than the configured resolution asks for.
  if ((mask ? claim.alpha : claim.colour) == nullptr && !natural) {
    err = claim.take(x.image, nullptr);
    if (err != 0) return err;
  }
  const Wasp_Bitmap *bitmap = mask ? claim.alpha : claim.colour;
  int32_t width = 0, height = 0;
  pal::MemPtr<uint8_t> data;
  size_t length = 0;
  // Without usable pixels the sizes and length stay 0, and the entry is written as 0 by 0 with an
  // empty stream.
  if (bitmap != nullptr && bitmap->width > 0 && bitmap->height > 0 && bitmap->pixels != nullptr) {
    width = bitmap->width;
    height = bitmap->height;
    size_t bytesPerPixel = mask ? 1 : 3;
    // Computed in 64 bits and held to INT32_MAX. An RGB picture of 40000 by 20000 needs
    // 2,400,000,000 bytes, which is over 2,147,483,647, so it ends with kNoMemory before any
    // allocation.
    uint64_t total = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * bytesPerPixel;
    if (total > SIZE_MAX || total > uint64_t{INT32_MAX}) return pdf_export::kNoMemory;
    length = static_cast<size_t>(total);
    data.reset(static_cast<uint8_t *>(Pal_Mem_malloc(length)));
    if (!data) return pdf_export::kNoMemory;
    size_t row = static_cast<size_t>(width) * bytesPerPixel;
    if (mask) {
      // Copied row by row because bitmap rows lie stride bytes apart, while PDF samples for one
      // byte a pixel are packed without gaps.
      for (int32_t r = 0; r < height; ++r)
        std::memcpy(data.get() + r * row, bitmap->pixels + static_cast<ptrdiff_t>(r) * bitmap->stride, row);
    } else if (bitmap->format == Wasp_Format_B5G6R5 || bitmap->format == Wasp_Format_B5G6R5Alt) {
      // The last argument is the length of an output row, so the RGB rows are packed closely too.
      Wasp_Pixel_convertBlock_b5g6r5_r8g8b8(bitmap->pixels, data.get(), bitmap->stride, width, height,
                                            static_cast<int32_t>(row));
    } else {
      return pdf_export::kWrongKind;
    }
  }
  // The pixels are now in a buffer of their own, so the image need not stay claimed during
  // compression and writing.
  claim.release();
  // These are the sizes of the bitmap received, not those in info. After a reduction they differ,
  // and the stream must match them.
  long err2 = writef(ctx, "/Width %d\n/Height %d\n", static_cast<int>(width), static_cast<int>(height));
  if (err2 == 0 && x.softMask != 0) err2 = writef(ctx, "/SMask %" PRIu32 " 0 R\n", x.softMask);
  if (err2 == 0)
    err2 = PdfExportContext_writeString(ctx, mask ? "/ColorSpace /DeviceGray\n" : "/ColorSpace /DeviceRGB\n");
  if (err2 == 0) err2 = PdfExportContext_writeString(ctx, "/BitsPerComponent 8\n");
  if (err2 == 0) err2 = PdfExportContext_startCompression(ctx, PdfExportFilter_Flate);
  if (err2 != 0) return err2;
  if (length > 0) err2 = PdfExportContext_writeBuffer(ctx, data.get(), length);
  // Ends the stream after a failed write as well; the earlier error wins.
  long closed = PdfExportContext_endCompression(ctx, nullptr);
  return err2 != 0 ? err2 : closed;
}

// Opens the dictionary, then lets writePassThrough or writeDecoded complete it. Copying is tried
// first, as it avoids decoding and compressing again.
long xobjectWrite(PdfExportContext *ctx, PdfExportEntry *entry) {
  const PdfExportXObjectData &x = entry->data.xobject;
  long err = PdfExportContext_writeString(ctx, "<< /Type /XObject\n");
  if (err != 0) return err;
  if (x.subtype != 1) return PdfExportContext_writeString(ctx, ">>\n");
  err = PdfExportContext_writeString(ctx, "/Subtype /Image\n");
  if (err != 0) return err;
  // An image entry that has not been given an image ends as a bare dictionary.
  if (x.image == nullptr) return PdfExportContext_writeString(ctx, ">>\n");
  Image_Info info = {};
  err = Image_getInfo(x.image, &info, nullptr, nullptr);
  if (err != 0) return err;
  StreamPtr source;
  uint32_t format = 0;
  int flag = 0;
  // A soft mask is always decoded: its alpha is not in the encoded source.
  if (x.softMaskRole == 0) {
    err = Image_getSource(x.image, &source.p, &format, &flag);
    if (err != 0) return err;
  }
  // Image_getSource may succeed without giving a stream. The image is then decoded.
  if (source.p != nullptr) {
    bool done = false;
    err = writePassThrough(ctx, x, info, source.p, format, flag, &done);
    if (err != 0 || done) return err;
  }
  return writeDecoded(ctx, x, info);
}

constexpr PdfExportEntryKind kXObjectKind = {"XObject", nullptr,        xobjectClear, xobjectWrite,
                                             nullptr,   xobjectCompare, xobjectHash};

// Adds through unsigned values, because signed overflow is undefined in C++. A sum past the range
// wraps instead.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The object's box moved by its offset into page space.
void pageBox(const PdfExportTraversalState *s, const Edr_Layout_StaticObject *o, Wasp_Point *low, Wasp_Point *high) {
  // Despite the letters, h is the vertical shift and w the horizontal one; neither is a size.
  const int32_t h = s->shiftY, w = s->shiftX;
  *low = {add32(add32(o->box.x0, o->offsetX), w), add32(add32(o->box.y0, o->offsetY), h)};
  *high = {add32(add32(o->box.x1, o->offsetX), w), add32(add32(o->box.y1, o->offsetY), h)};
}

// Adds an XObject for the image; the number of the stored entry.
long addXObject(PdfExportContext *ctx, Image *image, uint32_t softMaskRole, uint32_t softMask, int32_t resolution,
                uint32_t *number) {
  PdfExportEntry *e = nullptr;
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_XObject, &e);
  if (err != 0) return err;
  // The entry takes its own handle on the image, so callers may destroy theirs afterwards.
  err = PdfExportXObject_setImage(ctx, e, image, softMaskRole, softMask, resolution);
  if (err == 0) err = PdfExportContext_addEntry(ctx, e, number);
  // Until addEntry succeeds the new entry still belongs to this function, which has to destroy it
  // on either failure.
  if (err != 0) PdfExportContext_destroyEntry(ctx, e);
  return err;
}

// The soft mask's XObject first when there is alpha, then the image's naming it.
long addImageXObjects(PdfExportContext *ctx, Image *image, bool alpha, int32_t resolution, uint32_t *number) {
  uint32_t mask = 0;
  // Both entries use the same image: role 1 writes its alpha, role 0 its colour. A mask number of
  // 0 means there is none, and no /SMask is written.
  long err = alpha ? addXObject(ctx, image, 1, 0, resolution, &mask) : 0;
  if (err == 0) err = addXObject(ctx, image, 0, mask, resolution, number);
  return err;
}

// The entry stores a signed value. A plain cast of a huge resolution could turn negative, which
// targetSide would take as unknown.
int32_t clampResolution(uint32_t v) {
  return v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

// Turns a 16.16 fraction of a side into whole pixels, dropping any remainder: 0x4000, a quarter,
// of 200 pixels is 50. The product needs 64 bits.
int32_t marginPixels(int32_t fraction, int32_t size) {
  return static_cast<int32_t>(static_cast<int64_t>(fraction) * size / kUnit);
}

// An image over the bitmaps, which it takes over also when it fails.
long makeImage(PdfExportContext *ctx, Wasp_Bitmap *colour, Wasp_Bitmap *alpha, Image **out) {
  *out = nullptr;
  return Image_createFromWaspBitmap(ctx->wenax, colour, alpha, nullptr, nullptr, out);
}

// Draws the original image when it is shown unchanged. For greyscale or a crop it builds a new
// image from changed copies, grey first and then cut. Either way the result is added as XObjects
// and placed in the object's box on the page.
long drawImageUrl(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  const Edr_Layout_ImageUrlPart &part = o->u.imageUrl;
  if (part.image == nullptr) return 0;
  PdfExportContext *ctx = s->context;
  Claim claim;
  long err = claim.take(part.image, nullptr);
  if (err != 0) return err;
  // A claim can succeed without a colour bitmap; there is then nothing to draw and the export goes
  // on.
  if (claim.colour == nullptr) return 0;
  Wasp_Bitmap *colour = claim.colour;
  uint32_t resolution =
      PdfExport_calculateImageUseDpi(static_cast<uint32_t>(colour->width), static_cast<uint32_t>(colour->height),
                                     o->transform, part.resolution, &o->box);
  BitmapPtr grey;
  if (o->effects & Edr_Layout_Effect_Greyscale) {
    // The claimed bitmap belongs to the image, so the conversion works in place on a copy.
    err = Wasp_Bitmap_copy(colour, &grey.p);
    Grey *converter = nullptr;
    if (err == 0) err = Grey_create(&converter);
    if (err == 0) {
      Grey_set(converter, pdf_image::kGreyRed, pdf_image::kGreyGreen, pdf_image::kGreyBlue);
      err = Grey_bitmap(converter, grey.p, grey.p);
    }
    // Reached on success and failure alike, so the converter does not leak when a step fails.
    Grey_destroy(converter);
    if (err != 0) return err;
  }
  const Wasp_Bitmap *shown = grey.p != nullptr ? grey.p : colour;
  BitmapPtr cutColour, cutAlpha;
  bool cut = part.crop[0] != 0 || part.crop[1] != 0 || part.crop[2] != 0 || part.crop[3] != 0;
  if (cut) {
    // Crop values 0 and 2 are fractions of the width, 1 and 3 of the height. This gives the order
    // x0, y0, x1, y1.
    BoundingBox margins = {marginPixels(part.crop[0], shown->width), marginPixels(part.crop[1], shown->height),
                           marginPixels(part.crop[2], shown->width), marginPixels(part.crop[3], shown->height)};
    err = Wasp_Bitmap_crop(shown, &cutColour.p, &margins);
    if (err != 0) return err;
    if (cutColour.p == nullptr) return 0;  // nothing is left
    // The margins are counted in pixels of the colour bitmap, so they fit the alpha only if it has
    // the same size. If it does not, the cropped image is made without alpha.
    if (claim.alpha != nullptr && claim.alpha->width == colour->width && claim.alpha->height == colour->height) {
      err = Wasp_Bitmap_crop(claim.alpha, &cutAlpha.p, &margins);
      if (err != 0) return err;
    }
  }
  ImagePtr made;
  // An unchanged picture keeps its original handle, so xobjectWrite can still ask for its encoded
  // source.
  Image *image = part.image;
  bool alpha = claim.alpha != nullptr;
  if (cut || grey.p != nullptr) {
    BitmapPtr keptAlpha;
    if (cut) {
      keptAlpha.p = cutAlpha.release();
    } else if (claim.alpha != nullptr) {
      // For greyscale alone the alpha stays as it is, but it is lent by the claim and makeImage
      // takes over what it gets, so a copy is passed.
      err = Wasp_Bitmap_copy(claim.alpha, &keptAlpha.p);
      if (err != 0) return err;
    }
    // The crop was taken from the shown bitmap, so it is already grey when both changes apply.
    Wasp_Bitmap *newColour = cut ? cutColour.release() : grey.release();
    // Worked out again from what the new image really has, since a crop may have left the alpha
    // out.
    alpha = keptAlpha.p != nullptr;
    // The new bitmaps are copies: the claim goes before the image is made, since making one takes the
    // image library's lock, which a thread destroying an image holds while it waits for an instance's.
    claim.release();
    err = makeImage(ctx, newColour, keptAlpha.release(), &made.p);
    if (err != 0) return err;
    if (made.p == nullptr) return pdf_export::kNoMemory;
    image = made.p;
  }
  // Needed for the unchanged picture, whose claim is still held here. Its sizes and alpha have
  // been read by now.
  claim.release();
  uint32_t number = 0;
  err = addImageXObjects(ctx, image, alpha, clampResolution(resolution), &number);
  if (err != 0) return err;
  Wasp_Point low, high;
  pageBox(s, o, &low, &high);
  return PdfExportContents_addImage(ctx, s->contents, low, high, number, nullptr);
}

// Draws a plain bitmap object. It has no alpha, so a single XObject is added.
long drawBitmapImage(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  const Edr_Layout_ImagePart &part = o->u.image;
  if (part.bitmap == nullptr) return 0;
  PdfExportContext *ctx = s->context;
  // The object's own resolution comes first; the bitmap's stands in when that is 0.
  int32_t own = part.resolution != 0 ? part.resolution : part.bitmap->resolution;
  uint32_t resolution =
      PdfExport_calculateImageUseDpi(static_cast<uint32_t>(part.bitmap->width),
                                     static_cast<uint32_t>(part.bitmap->height), o->transform, own, &o->box);
  BitmapPtr copy;
  // makeImage takes over its bitmap, and this one belongs to the layout object, so a copy is
  // handed over.
  long err = Wasp_Bitmap_copy(part.bitmap, &copy.p);
  if (err != 0) return err;
  ImagePtr image;
  err = makeImage(ctx, copy.release(), nullptr, &image.p);
  if (err != 0 || image.p == nullptr) return err;
  uint32_t number = 0;
  err = addImageXObjects(ctx, image.p, false, clampResolution(resolution), &number);
  if (err != 0) return err;
  Wasp_Point low, high;
  pageBox(s, o, &low, &high);
  return PdfExportContents_addImage(ctx, s->contents, low, high, number, nullptr);
}

// An image whose information cannot be read counts as not ready, so its fill is skipped without an
// error.
bool imageReady(Image *image) {
  Image_Info info = {};
  uint32_t flags = 0;
  if (Image_getInfo(image, &info, nullptr, &flags) != 0) return false;
  return (flags & Image_Info_NotReady) == 0;
}

// Multiplies two values and removes one 16.16 scale. For example, 144 times 0x10000 with a factor
// of 0x8000, a half, gives 72 times 0x10000. Results out of range are held at the limit, since a
// wrapped value would flip the sign.
int32_t mulFixed(int64_t a, int64_t b) {
  int64_t v = a * b / kUnit;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

const PdfExportEntryKind *PdfExportXObject_kind(void) { return &kXObjectKind; }

// Gives the entry a handle of its own and leaves the caller's alone. The resolution is the
// effective one on the page, which writeDecoded compares with the configured one.
long PdfExportXObject_setImage(PdfExportContext *ctx, PdfExportEntry *entry, Image *image, uint32_t softMaskRole,
                               uint32_t softMask, int32_t resolution) {
  if (ctx == nullptr || entry == nullptr || image == nullptr) return pdf_export::kNullArgument;
  if (entry->kind != PdfExportKind_XObject) return pdf_export::kWrongKind;
  Image *own = nullptr;
  // The new handle is made before the old one is destroyed. A failure thus leaves the entry as it
  // was, and passing the entry's present image also works.
  long err = Image_createFromImage(image, &own);
  if (err != 0) return err;
  Image_destroy(entry->data.xobject.image);
  PdfExportXObjectData &x = entry->data.xobject;
  x.subtype = 1;
  x.image = own;
  x.softMaskRole = softMaskRole;
  x.softMask = softMask;
  x.resolution = resolution;
  return 0;
}

// Tells how densely the pixels lie in the box on the page. A box twice as large halves the result.
// 0 means it cannot be told, and targetSide then keeps the natural size.
uint32_t PdfExport_calculateImageUseDpi(uint32_t width, uint32_t height, const Wasp_Transform *transform,
                                        int32_t resolution, const BoundingBox *box) {
  if (box == nullptr || resolution <= 0) return 0;
  // Box corners are signed, so larger sizes are held at INT32_MAX.
  BoundingBox mapped = {0, 0, static_cast<int32_t>(width > INT32_MAX ? INT32_MAX : width),
                        static_cast<int32_t>(height > INT32_MAX ? INT32_MAX : height)};
  // The pixel area is transformed before it is measured, so that a quarter turn compares the
  // picture's height with the box's width.
  if (transform != nullptr) BoundingBox_transform(&mapped, transform);
  auto axis = [resolution](int64_t extent, int64_t boxExtent) -> uint64_t {
    // An empty or reversed extent gives 0 for its axis, which also avoids a division by zero.
    if (extent <= 0 || boxExtent <= 0) return 0;
    return static_cast<uint64_t>(extent * pdf_image::kPointsPerInch1616 / resolution / boxExtent);
  };
  uint64_t x = axis(int64_t{mapped.x1} - mapped.x0, int64_t{box->x1} - box->x0);
  uint64_t y = axis(int64_t{mapped.y1} - mapped.y0, int64_t{box->y1} - box->y0);
  // The denser axis decides for both: with 300 and 150 the result is 300, and a configured 150
  // then halves both sides.
  uint64_t v = x > y ? x : y;
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// Chooses the drawing by the object's kind. Other kinds draw nothing and are not an error.
long PdfExport_drawImage(PdfExportTraversalState *state, Edr_Layout_StaticObject *object) {
  if (state == nullptr || object == nullptr) return pdf_export::kNullArgument;
  if (object->kind == LayoutObject_ImageUrl) return drawImageUrl(state, object);
  if (object->kind == LayoutObject_Image) return drawBitmapImage(state, object);
  return 0;
}

// Fills a path with a picture: the image is added as XObjects, the path becomes the clip, and the
// image is drawn through it.
long PdfExport_drawImageFill(PdfExportTraversalState *s, Edr_Layout_StaticObject *o, const Wasp_Path *path) {
  if (s == nullptr || o == nullptr || path == nullptr) return pdf_export::kNullArgument;
  if (o->kind != LayoutObject_Path || o->u.path.fill.kind != edr_layout_fill::kImage) return 0;
  const Edr_Layout_ImageFill *fill = o->u.path.fill.value.image;
  if (fill == nullptr) return 0;
  PdfExportContext *ctx = s->context;
  ImagePtr made;
  Image *image = nullptr;
  // Stays 0 if the image reports no resolution; the effective resolution is then unknown and the
  // picture is not reduced.
  int32_t own = 0;
  if (fill->sourceIsImage) {
    image = fill->source.url.image;
    if (image == nullptr || !imageReady(image)) return 0;
    Image_getDispRes(image, &own);
  } else {
    const Edr_Layout_ImagePart &bitmaps = fill->source.bitmap;
    if (bitmaps.bitmap == nullptr) return 0;
    BitmapPtr colour, alpha;
    // Colour and alpha belong to the fill, so copies go to makeImage, which takes them over.
    long err = Wasp_Bitmap_copy(bitmaps.bitmap, &colour.p);
    if (err == 0 && bitmaps.alpha != nullptr) err = Wasp_Bitmap_copy(bitmaps.alpha, &alpha.p);
    if (err == 0) err = makeImage(ctx, colour.release(), alpha.release(), &made.p);
    if (err != 0 || made.p == nullptr) return err;
    image = made.p;
    own = bitmaps.resolution != 0 ? bitmaps.resolution : bitmaps.bitmap->resolution;
  }
  // Claimed only to learn the pixel size and whether there is alpha. Both must be read before the
  // release clears the pointers.
  Claim claim;
  long err = claim.take(image, nullptr);
  if (err != 0) return err;
  if (claim.colour == nullptr) return 0;
  // The fill picture's own resolution stands for the object's, which a path does not have.
  uint32_t resolution =
      PdfExport_calculateImageUseDpi(static_cast<uint32_t>(claim.colour->width),
                                     static_cast<uint32_t>(claim.colour->height), o->transform, own, &o->box);
  bool alpha = claim.alpha != nullptr;
  claim.release();
  uint32_t number = 0;
  err = addImageXObjects(ctx, image, alpha, clampResolution(resolution), &number);
  // Saved before the clip is set and restored after the image, since a PDF clip can only be undone
  // by restoring the state. Otherwise it would cut off whatever is drawn next.
  if (err == 0) err = PdfExportContents_saveGraphicsState(ctx, s->contents);
  if (err == 0) err = PdfExportContents_addClippedPath(ctx, s->contents, path, 0);
  if (err != 0) return err;
  if (o->transform == nullptr) {
    Wasp_Point low, high;
    pageBox(s, o, &low, &high);
    err = PdfExportContents_addImage(ctx, s->contents, low, high, number, nullptr);
  } else {
    // The unit square scaled to the path's own box, turned by the transform about the box's centre.
    BoundingBox own = {};
    // In this block own is the path's box, hiding the resolution of the same name. It stays empty
    // when the object has no path.
    if (o->u.path.path != nullptr) Wasp_Path_getBoundingBox(nullptr, o->u.path.path, Wasp_Transform_getId(), &own);
    const int64_t w = int64_t{own.x1} - own.x0, h = int64_t{own.y1} - own.y0;
    Wasp_Transform p = *o->transform;
    // Only the turning and scaling part is used; the position is worked out below from the box and
    // the offsets.
    p.tx = p.ty = 0;
    // The low corner as seen from the centre. Transformed and added back to the centre, it shows
    // where that corner lands. For a box from (0, 0) to (2, 1) and a half turn, (-1, -0.5) becomes
    // (1, 0.5), and with the centre (1, 0.5) the corner lands at (2, 1).
    Wasp_Point c = {static_cast<int32_t>(-w / 2), static_cast<int32_t>(-h / 2)};
    Wasp_Transform_transformPoint(&c, &p);
    // Lengths are in inches and PDF units are points, 72 to the inch.
    const int64_t w72 = w * 72, h72 = h * 72;
    // PDF draws an image in the unit square, so the first pair is scaled by the width and the
    // second by the height.
    Wasp_Transform m = {mulFixed(w72, p.a), mulFixed(w72, p.b), mulFixed(h72, p.c), mulFixed(h72, p.d), 0, 0};
    int64_t tx = (w / 2 + own.x0 + c.x + o->offsetX + s->shiftX) * 72;
    int64_t ty = (h / 2 + own.y0 + c.y + o->offsetY + s->shiftY) * 72;
    // Multiplying and dividing by the same unit leaves the value alone; the call is there to hold
    // it within 32 bits.
    m.tx = mulFixed(tx, kUnit);
    m.ty = mulFixed(ty, kUnit);
    // With a matrix given, the two corner points are left at zero.
    err = PdfExportContents_addImage(ctx, s->contents, {}, {}, number, &m);
  }
  if (err == 0) err = PdfExportContents_restoreGraphicsState(ctx, s->contents);
  return err;
}
