// The images of the writer's page tests: small decoders stand in for the codecs (one for a raw RGBA test
// format, one that passes JPEG files through, reading only their frame header), and a page fixture that
// starts the image framework with them and makes ImageUrl objects.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

#include "fs/estream.h"
#include "fs/file.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "page_fixture.h"
#include "pal/mem.h"
#include "pdfexport/image.h"
#include "wasp/bitmap.h"

namespace {

using pdftest::kInch;

// ---- The raw test format: "QZRW", width, height, alpha flag (32-bit little-endian), then RGBA rows ----

constexpr uint32_t kRawFormat = 13;
// Four bytes of magic and three 32-bit fields. The pixels start at this offset, and both raw
// readers refuse a file that is shorter.
constexpr size_t kRawHeader = 16;

// Checks no bounds, so callers test the size first. The top byte is widened to unsigned before the
// shift, because 0x80 or more shifted left by 24 would not fit a signed int.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The inverse of le32, lowest byte first: 16 is appended as 10 00 00 00.
void put32(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct Rgba {
  uint8_t r, g, b, a;
};

// Asks px for each pixel, row by row from y 0. The alpha byte is stored even when alpha is false;
// only the flag in the header tells the decoder whether to keep it. A 4 by 2 image takes 16 + 4 *
// 2 * 4 = 48 bytes.
std::string rawFile(uint32_t width, uint32_t height, bool alpha, const std::function<Rgba(uint32_t, uint32_t)> &px) {
  std::string s = "QZRW";
  put32(s, width);
  put32(s, height);
  put32(s, alpha ? 1 : 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      Rgba p = px(x, y);
      s.push_back(static_cast<char>(p.r));
      s.push_back(static_cast<char>(p.g));
      s.push_back(static_cast<char>(p.b));
      s.push_back(static_cast<char>(p.a));
    }
  return s;
}

// Reads the whole stream (test files are small).
std::string readAll(EStream *stream) {
  std::string out;
  for (;;) {
    // Asks for more only once the buffered bytes are used up. A result of zero or less ends the
    // loop, so the callers get whatever was read so far and must check its length themselves.
    if (stream->cur >= stream->end && EStream_fillBuffer(stream, 0) <= 0) break;
    out.append(reinterpret_cast<const char *>(stream->cur), static_cast<size_t>(stream->end - stream->cur));
    // Marks the buffer as consumed; without this the next pass would append the same bytes again.
    stream->cur = stream->end;
  }
  return out;
}

// The length is tested before the compare, so a file of under four bytes scores 0 without being
// read past its end.
long rawRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t) {
  *score = length >= 4 && std::memcmp(bytes, "QZRW", 4) == 0 ? 100 : 0;
  return 0;
}

// Looks at the header alone and does not check that the pixels are there. A file cut short after
// its header therefore gets its size here and fails only in rawConvert.
long rawDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn, void *) {
  std::string bytes = readAll(stream);
  if (bytes.size() < kRawHeader) return 8;
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
  return Image_Decoder_setDimensions(dc, le32(p + 4), le32(p + 8), 72, 0, 0, nullptr,
                                     le32(p + 12) ? Image_DecoderFlag_MayHaveAlpha : 0);
}

// Sets the size again from the file, asks the decode context for the bitmaps and fills them. The
// loop stores 16-bit 5-6-5 colour and 8-bit alpha, so the formats asked for in params have to
// match that.
long rawConvert(WenaxContext *, void *, void *, EStream *stream, Image_DecodeContext *dc, Image_ConvertParams *params) {
  std::string bytes = readAll(stream);
  if (bytes.size() < kRawHeader) return 8;
  const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
  uint32_t w = le32(p + 4), h = le32(p + 8);
  bool hasAlpha = le32(p + 12) != 0;
  // Widened to 64 bits so that a large width times height cannot wrap and pass the test. An 8 by 8
  // image needs 16 + 256 = 272 bytes.
  if (bytes.size() < kRawHeader + uint64_t{w} * h * 4) return 8;
  long err = Image_Decoder_setDimensions(dc, w, h, 72, 0, 0, nullptr, hasAlpha ? Image_DecoderFlag_MayHaveAlpha : 0);
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, params->preferredFormat, &alpha, params->alphaFormat, 0);
  if (err != 0) return err;
  // Either bitmap may come back null. Without a colour bitmap nothing is filled, alpha included,
  // and the conversion still succeeds.
  for (uint32_t y = 0; y < h && colour != nullptr; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t *q = p + kRawHeader + (uint64_t{y} * w + x) * 4;
      // The stride counts bytes, so the row is found on the byte pointer before the cast to 16-bit
      // pixels.
      auto *row = reinterpret_cast<uint16_t *>(colour->pixels + static_cast<ptrdiff_t>(y) * colour->stride);
      // Keeps the top 5, 6 and 5 bits: pure red becomes 0xF800 and pure green 0x07E0.
      row[x] = static_cast<uint16_t>((q[0] >> 3) << 11 | (q[1] >> 2) << 5 | (q[2] >> 3));
      if (alpha != nullptr) alpha->pixels[static_cast<ptrdiff_t>(y) * alpha->stride + x] = q[3];
    }
  // The alpha bitmap was requested whatever the header says, so an image whose flag is 0 gives it
  // up here and counts as opaque.
  if (!hasAlpha) Image_Decoder_removeAlphaBitmap(dc);
  return 0;
}

uint32_t rawFormatInfo() { return kRawFormat; }

// ---- JPEG files, passed through: the frame header gives the size and the colour type ----

bool jpegFrame(const std::string &bytes, uint32_t *width, uint32_t *height, uint32_t *components,
               bool *adobe = nullptr) {
  // Skips the two-byte start-of-image marker; the segments follow it.
  size_t at = 2;
  // The frame header is read up to the component count at offset 9, so that byte has to lie inside
  // the file.
  while (at + 9 < bytes.size()) {
    if (static_cast<uint8_t>(bytes[at]) != 0xFF) return false;
    auto marker = static_cast<uint8_t>(bytes[at + 1]);
    // Big-endian, and it counts its own two bytes but not the two of the marker. That is why the
    // step to the next segment is 2 + length.
    size_t length = static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
    // A length of 7 is the two length bytes and the five letters. The marker is noticed only if it
    // comes before the frame header, because the search ends there.
    if (adobe != nullptr && marker == 0xEE && length >= 7 && bytes.compare(at + 4, 5, "Adobe") == 0) *adobe = true;
    // Baseline, extended and progressive frames. Other segments are stepped over, and the outputs
    // are written only when one of these three is found.
    if (marker >= 0xC0 && marker <= 0xC2) {
      *height = static_cast<uint8_t>(bytes[at + 5]) << 8 | static_cast<uint8_t>(bytes[at + 6]);
      *width = static_cast<uint8_t>(bytes[at + 7]) << 8 | static_cast<uint8_t>(bytes[at + 8]);
      *components = static_cast<uint8_t>(bytes[at + 9]);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

long jpegRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t) {
  *score = length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF ? 100 : 0;
  return 0;
}

// Takes size, component count and Adobe marker from jpegFrame and returns 8 when there is no frame
// header. No picture data is decoded.
long jpegDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn, void *) {
  uint32_t w = 0, h = 0, n = 0;
  bool adobe = false;
  if (!jpegFrame(readAll(stream), &w, &h, &n, &adobe)) return 8;
  long err = Image_Decoder_setDimensions(dc, w, h, 72, 0, 0, nullptr, 0);
  // As the real decoder: four components behind an Adobe marker are stored inverted.
  if (err == 0) err = Image_Decoder_setColourSpace(dc, n == 1 ? 1 : n == 3 ? 2 : n == 4 ? (adobe ? 4 : 3) : 0);
  return err;
}

// Obtains a colour bitmap but writes no pixels to it, so tests on JPEG files can compare the
// copied source but not decoded colours.
long jpegConvert(WenaxContext *ctx, void *instance, void *, EStream *stream, Image_DecodeContext *dc,
                 Image_ConvertParams *params) {
  long err = jpegDimensions(ctx, instance, stream, dc, nullptr, nullptr);
  Wasp_Bitmap *colour = nullptr;
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, params->preferredFormat, nullptr, 0, 0);
  return err;
}

uint32_t jpegFormatInfo() { return pdf_image::kFormatJpeg; }

// The decltype parameters hold each set of functions to the signatures of the raw decoder. The
// block is zeroed, so operations not set here stay null. The fixture passes the result straight to
// Image_registerDecoder and keeps no pointer to it.
Image_DecoderOps *decoder(decltype(&rawRecognise) recognise, decltype(&rawDimensions) dimensions,
                          decltype(&rawConvert) convert, uint32_t (*formatInfo)()) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  ops->recognise = recognise;
  ops->getDimensions = dimensions;
  ops->convert = convert;
  ops->formatInfo = formatInfo;
  return ops;
}

class Images : public pdftest::PageTest {
 protected:
  // The base runs first because the calls below use ctx_. The framework has to be up before
  // decoders are registered, and a failed assertion leaves this function at once, skipping the
  // remaining steps.
  void beforeDocument() override {
    pdftest::PageTest::beforeDocument();
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    ASSERT_EQ(Image_registerDecoder(ctx_, decoder(rawRecognise, rawDimensions, rawConvert, rawFormatInfo)), 0);
    ASSERT_EQ(Image_registerDecoder(ctx_, decoder(jpegRecognise, jpegDimensions, jpegConvert, jpegFormatInfo)), 0);
  }
  // Undoes the setup in reverse: images and bitmaps go while the image framework is still running,
  // then the framework, and the base last because ctx_ is needed until then.
  void afterDocument() override {
    for (Image *i : images_) Image_destroy(i);
    images_.clear();
    for (Wasp_Bitmap *b : bitmaps_) Wasp_Bitmap_destroy(b);
    bitmaps_.clear();
    Image_finalise(ctx_);
    pdftest::PageTest::afterDocument();
  }

  // Writes the bytes to a file of that name in the test's directory and opens an image on it. Use
  // a different name for each image of a test, or the later one overwrites the earlier one's file.
  // The result belongs to images_, so callers must not destroy it; it can be null after a failure.
  Image *imageOf(const std::string &bytes, const std::string &name) {
    qz_test::writeFile(out(name), bytes);
    File *f = openFile(out(name));
    Image *image = nullptr;
    EXPECT_EQ(
        Image_createFromFile(ctx_, f, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &image),
        0);
    if (image != nullptr) images_.push_back(image);
    return image;
  }
  // The Url serves only to open the file and is destroyed at once. A failure is reported as a test
  // failure, but the caller still gets the pointer back and goes on.
  File *openFile(const std::string &path) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(path.c_str(), &u, 0), 0);
    File *f = nullptr;
    EXPECT_EQ(File_open(u, File_Flag_Read, &f, nullptr, ctx_), 0);
    Url_destroy(u);
    return f;
  }
  // An ImageUrl object showing the image over a box w by h inches whose top left is at (1, 1) inches.
  Edr_Layout_StaticObject *imageUrl(Image *image, int32_t pixelsWide, int32_t pixelsHigh, double w, double h,
                                    int32_t resolution = 72) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_ImageUrl, nullptr, nullptr, 0);
    o->u.imageUrl.image = image;
    o->u.imageUrl.width = pixelsWide;
    o->u.imageUrl.height = pixelsHigh;
    o->u.imageUrl.resolution = resolution;
    o->u.imageUrl.colour = {0, 0, 0, 255};
    // Left, bottom, right, top, with y growing upwards: 2 by 1 inches gives {0, -kInch, 2 * kInch,
    // 0}. The negative offsetY below then moves the box one inch down the page.
    o->box = {0, static_cast<int32_t>(-h * kInch), static_cast<int32_t>(w * kInch), 0};
    o->offsetX = kInch;
    o->offsetY = -kInch;
    return o;
  }
  // Every image XObject of the file: its dictionary and its inflated or raw data.
  struct XObject {
    // The object number, which also appears in the name that content streams draw it by, as in
    // /Im7.
    uint32_t number;
    std::string dictionary;
    std::string data;
  };
  // Tries object numbers from 1 and stops at the first without a body, so it counts on numbering
  // without gaps. The results are in object order, which the tests use to tell a mask from its
  // colour image.
  std::vector<XObject> xobjects(const std::string &name) {
    std::string bytes = file(name);
    std::vector<XObject> found;
    for (uint32_t n = 1;; ++n) {
      std::string body = pdftest::objectBody(bytes, n);
      if (body.empty()) break;
      if (body.find("/Subtype /Image") == std::string::npos) continue;
      std::string raw = pdftest::rawStream(bytes, n);
      bool flate = body.find("/Filter /FlateDecode") != std::string::npos;
      // Only Flate data is inflated. Streams with other filters stay as stored, so they can be
      // compared with their source files.
      found.push_back({n, body.substr(0, body.find("stream\n")), flate ? pdftest::inflate(raw) : raw});
    }
    return found;
  }
  // Returns the first whole number after the key, or -1 if there is none. For a reference such as
  // "/SMask 5 0 R" that is the object number, 5.
  static int field(const std::string &dictionary, const std::string &key) {
    std::smatch m;
    if (!std::regex_search(dictionary, m, std::regex("/" + key + " (\\d+)"))) return -1;
    return std::stoi(m[1]);
  }

  // Each handle in here is destroyed once by afterDocument, so a test that makes an image itself
  // must add it.
  std::vector<Image *> images_;
  std::vector<Wasp_Bitmap *> bitmaps_;  // the display objects' bitmaps, which they do not free here
};

// The alpha flag is 0, so the image gets no soft mask and yields a single XObject.
inline std::string opaqueRed(uint32_t w, uint32_t h) {
  return rawFile(w, h, false, [](uint32_t, uint32_t) { return Rgba{255, 0, 0, 255}; });
}

}  // namespace
