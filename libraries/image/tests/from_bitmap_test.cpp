// Images over existing bitmaps, handle comparison, loading files straight into bitmaps, and the target
// bitmaps a decode pass prepares.
#include "image_test_support.h"
#include "pal/mem.h"

namespace {

// Builds an uncompressed 24-bit BMP whose pixel bytes are all 0x80. Rows are padded to a multiple
// of four bytes: a width of 7 gives 21 bytes and a stride of 24, so 7 by 3 makes 54 + 72 = 126
// bytes.
std::string grey24Bmp(int32_t w, int32_t h) {
  std::string f = "BM";
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  image_test::put32(f, 54 + stride * static_cast<uint32_t>(h));
  image_test::put32(f, 0);
  image_test::put32(f, 54);
  image_test::put32(f, 40);
  image_test::put32(f, static_cast<uint32_t>(w));
  image_test::put32(f, static_cast<uint32_t>(h));
  image_test::put16(f, 1);
  image_test::put16(f, 24);
  // The rest of the 40-byte info header, of which the fields above filled 16 bytes. A compression
  // field of zero means plain rows.
  f.append(24, '\0');
  f.append(size_t{stride} * static_cast<uint32_t>(h), '\x80');
  return f;
}

// A failed create is reported without ending the test, because a function that returns a value
// cannot use ASSERT. The result is then null unless the call set the pointer.
Wasp_Bitmap *bitmapOf(int32_t w, int32_t h, int32_t format, int32_t resolution = 96) {
  Wasp_Bitmap *b = nullptr;
  EXPECT_EQ(Wasp_Bitmap_create(&b, w, h, format, resolution), 0);
  return b;
}

class FromBitmapTest : public image_test::ImageTest {};

TEST_F(FromBitmapTest, ClaimsGiveBackTheVeryBitmaps) {
  struct Case {
    const char *name;
    bool withAlpha;
  } cases[] = {{"colour only", false}, {"with alpha", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Wasp_Bitmap *colour = bitmapOf(10, 10, Wasp_Format_B5G6R5);
    Wasp_Bitmap *alpha = c.withAlpha ? bitmapOf(10, 10, Wasp_Format_G8) : nullptr;
    Image *image = nullptr;
    ASSERT_EQ(Image_createFromWaspBitmap(ctx_, colour, alpha, nullptr, nullptr, &image), 0);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.width, 10u);
    EXPECT_EQ(info.resolution, 96u);
    EXPECT_EQ(info.dimensionsKnown, 1u);
    EXPECT_EQ((instanceOf(image)->decoderFlags & Image_DecoderFlag_MayHaveAlpha) != 0, c.withAlpha);
    // The second round shows that a release does not use up the image: a new claim must give the
    // same pointers again.
    for (int round = 0; round < 2; ++round) {
      Wasp_Bitmap *gotColour = nullptr, *gotAlpha = nullptr;
      Image_Claim *claim = nullptr;
      ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &gotColour,
                            &gotAlpha, nullptr, &claim),
                0);
      EXPECT_EQ(gotColour, colour) << "round " << round;
      // Without an alpha plane this expects null, though the claim asked for an alpha format.
      EXPECT_EQ(gotAlpha, alpha);
      Image_release(nullptr, claim);
    }
    EXPECT_EQ(ctx_->imageCache->currentSize, 0u)
        << "the bitmaps stay outside the cache's accounting";
    Image_destroy(image);
  }
}

TEST_F(FromBitmapTest, CompareTellsWhetherHandlesShareAnInstance) {
  Image *a = nullptr, *second = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, bitmapOf(2, 2, Wasp_Format_B5G6R5), nullptr, nullptr, nullptr, &a), 0);
  // A handle made from another handle refers to the same instance, so the two must compare equal.
  ASSERT_EQ(Image_createFromImage(a, &second), 0);
  EXPECT_EQ(Image_compare(a, second), 1);
  qz_test::writeFile(path("same.bmp"), grey24Bmp(2, 2));
  Url *u = urlOf(path("same.bmp"));
  const uint32_t f = Image_Flag_Synchronous | Image_Flag_Recognise;
  Image *x = nullptr, *y = nullptr, *apart = nullptr;
  ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, f, &x), 0);
  ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, f, &y), 0);
  // Same address, and the same flags apart from NoShare, so this handle must get an instance of
  // its own.
  ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, f | Image_Flag_NoShare, &apart), 0);
  EXPECT_EQ(Image_compare(x, y), 1);
  EXPECT_EQ(Image_compare(x, apart), 0);
  EXPECT_EQ(Image_compare(a, x), 0);
  EXPECT_EQ(Image_compare(a, nullptr), 0);
  for (Image *image : {a, second, x, y, apart}) Image_destroy(image);
  Url_destroy(u);
}

TEST_F(FromBitmapTest, LoadingGivesTheCallerCopies) {
  qz_test::writeFile(path("good.bmp"), grey24Bmp(7, 3));
  // The first 30 bytes hold the 14-byte file header and the info header up to the bit depth, so
  // the file still starts like a BMP but has no pixels.
  qz_test::writeFile(path("bad.bmp"), grey24Bmp(7, 3).substr(0, 30));
  Url *good = urlOf(path("good.bmp"));
  // The non-null start value proves that the call itself writes null for the missing plane.
  Wasp_Bitmap *colour = nullptr, *alpha = reinterpret_cast<Wasp_Bitmap *>(1);
  ASSERT_EQ(Image_loadBitmapUrl(ctx_, good, &colour, &alpha), 0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->width, 7);
  EXPECT_EQ(colour->height, 3);
  EXPECT_EQ(colour->format, static_cast<int32_t>(subsystem()->preferredFormat));
  EXPECT_EQ(alpha, nullptr) << "the file has no alpha";
  Wasp_Bitmap_destroy(colour);
  colour = nullptr;
  EXPECT_EQ(subsystem()->head, nullptr) << "the image is gone";

  const std::string text = "file://" + path("bad.bmp");
  // Widening char by char is right for ASCII paths only.
  std::u16string wide(text.begin(), text.end());
  // Both start non-null, so the checks below show that a failed load clears the caller's pointers.
  colour = alpha = reinterpret_cast<Wasp_Bitmap *>(1);
  EXPECT_NE(Image_loadBitmap(ctx_, wide.c_str(), &colour, &alpha), 0);
  EXPECT_EQ(colour, nullptr);
  EXPECT_EQ(alpha, nullptr);
  // A null address must also clear the colour pointer, and the caller may pass null for the alpha
  // it does not want.
  colour = reinterpret_cast<Wasp_Bitmap *>(1);
  EXPECT_EQ(Image_loadBitmap(ctx_, nullptr, &colour, nullptr), Image_Err_NoMemory);
  EXPECT_EQ(colour, nullptr);
  EXPECT_EQ(subsystem()->head, nullptr);
  Url_destroy(good);
}

// ---- Target bitmaps of a pass ----

struct Background {
  // Handed back through out. In the cases below 0 leaves the target white, while 4 makes it take
  // the value.
  int32_t kind;
  uint32_t value;
  // When not zero, it is returned before anything is written.
  long error;
};

// Answers code 44 alone; other codes return 0 and leave both pointers untouched. The colour goes
// back through in and the kind through out, and either may be null.
long answerBackground(void *data, int32_t code, void *in, void *out) {
  auto *b = static_cast<Background *>(data);
  if (code != 44) return 0;
  if (b->error != 0) return b->error;
  if (out != nullptr) *static_cast<int32_t *>(out) = b->kind;
  if (in != nullptr) *static_cast<uint32_t *>(in) = b->value;
  return 0;
}

class BaseBitmapTest : public image_test::ImageTest {
 protected:
  // The low limit lets small targets cross it, while the 5 by 4 targets of the background test
  // stay well below.
  void configure() override { setInt(Image_MaxSizeKey, 1000); }

  // A pass's context for a width × height target of one format on a synchronous instance.
  struct Pass {
    Image *image = nullptr;
    Image_Imdec *inst = nullptr;
    Image_Bitmaps *entry = nullptr;
    Image_DecodeContext dc{};
  };
  // Makes an image from a 1 by 1 file, then fills the decode context by hand, so the target's size
  // and format do not depend on the file. An ASSERT here returns from this helper only, so callers
  // check HasFatalFailure before they use the pass.
  void prepare(Pass *p, uint32_t w, uint32_t h, int32_t format, Background *background) {
    qz_test::writeFile(path("p.bmp"), grey24Bmp(1, 1));
    File *f = openFile(path("p.bmp"), File_Flag_Read);
    ASSERT_EQ(Image_createFromFile(ctx_, f, background != nullptr ? answerBackground : nullptr, background, 0, 0,
                                   Image_Flag_Synchronous | Image_Flag_Recognise, &p->image),
              0);
    p->inst = instanceOf(p->image);
    p->entry = Image_BitmapsList_find(ctx_, &p->inst->bitmaps, Image_Key_Basic, 1);
    ASSERT_NE(p->entry, nullptr);
    // The creation's prefetch decoded the file already.
    Image_Bitmaps_cleanupBitmaps(p->entry);
    p->dc.instance = p->inst;
    p->dc.decodeWidth = w;
    p->dc.decodeHeight = h;
    p->dc.finalWidth = static_cast<int32_t>(w);
    p->dc.finalHeight = static_cast<int32_t>(h);
    p->dc.resolution = 72;
    p->dc.colourFormat = static_cast<uint32_t>(format);
    p->dc.alphaFormat = Wasp_Format_G8;
  }
  // The entry comes from the instance's list, so it is given up before the image is destroyed.
  void finish(Pass *p) {
    Image_Internal_cleanupDecoder(&p->dc);
    Image_Bitmaps_lose(ctx_, p->entry, 0);
    Image_destroy(p->image);
  }
};

TEST_F(BaseBitmapTest, TargetsAboveTheLargestSizeAreRefusedBeforeAllocating) {
  Pass p;
  prepare(&p, 100, 100, Wasp_Format_B5G6R5, nullptr);
  if (HasFatalFailure()) return;
  // 100 by 100 at two bytes a pixel is 20000 bytes, against a limit of 1000.
  EXPECT_EQ(Image_Internal_generateBaseBitmap(&p.dc, p.entry, 0), Image_Err_TooLarge);
  EXPECT_EQ(p.entry->colour, nullptr);
  finish(&p);
  Pass q;
  prepare(&q, 20, 20, Wasp_Format_B5G6R5, nullptr);
  if (HasFatalFailure()) return;
  EXPECT_EQ(Image_Internal_generateBaseBitmap(&q.dc, q.entry, 0), 0) << "800 bytes fit";
  EXPECT_EQ(Image_Internal_generateBaseBitmap(&q.dc, q.entry, 1), Image_Err_TooLarge) << "with 400 of alpha they do not";
  finish(&q);
}

TEST_F(BaseBitmapTest, TargetsStartWithTheBackgroundAsked) {
  struct Case {
    const char *name;
    bool callback;
    Background background;
    int32_t format;
    uint32_t pixel;  // the first pixel's bytes, little-endian
    long result;
  } cases[] = {
      {"no callback: white", false, {0, 0, 0}, Wasp_Format_B5G6R5, 0xFFFF, 0},
      {"no colour given: white", true, {0, 0, 0}, Wasp_Format_B5G6R5, 0xFFFF, 0},
      {"a zero background: black", true, {4, 0, 0}, Wasp_Format_B5G6R5, 0, 0},
      {"white in r5g5b5x1", false, {0, 0, 0}, Wasp_Format_R5G5B5X1, 0x7FFF, 0},
      {"white in g8", false, {0, 0, 0}, Wasp_Format_G8, 0xFF, 0},
      {"the callback's error", true, {0, 0, 77}, Wasp_Format_B5G6R5, 0, 77},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    prepare(&p, 5, 4, c.format, c.callback ? &c.background : nullptr);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Image_Internal_generateBaseBitmap(&p.dc, p.entry, 1), c.result);
    if (c.result == 0) {
      ASSERT_NE(p.entry->colour, nullptr);
      ASSERT_NE(p.entry->alpha, nullptr);
      const Wasp_Bitmap *b = p.entry->colour;
      // Zeroed because the copies fill one byte for G8 and two for the other formats; the
      // remaining bytes must be zero to compare equal to 0xFF or 0xFFFF.
      uint32_t first = 0, last = 0;
      const int32_t size = Pixel_getSize(b->format);
      std::memcpy(&first, b->pixels, static_cast<size_t>(size));
      // The last pixel of the last row, which for 5 by 4 at two bytes lies 3 strides plus 8 bytes
      // in. It shows that the fill got past the first row.
      std::memcpy(&last, b->pixels + int64_t{b->height - 1} * b->stride + (b->width - 1) * size,
                  static_cast<size_t>(size));
      EXPECT_EQ(first, c.pixel);
      EXPECT_EQ(last, c.pixel);
      EXPECT_EQ(p.entry->alpha->pixels[0], 0) << "transparent until written";
    }
    finish(&p);
  }
}

}  // namespace
