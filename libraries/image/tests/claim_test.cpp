// Claims: basic bitmaps decoded on demand or found again, evicted entries, cached-only claims, requests at
// a level with scaled pixels, colour transforms, shared transformed entries, stereo halves, failed images
// and a second claim by the same thread.
#include <atomic>
#include <random>
#include <thread>

#include "image_test_support.h"
#include "image/cache.h"
#include "pal/mem.h"
#include "wasp/bitmap_tools.h"
#include "wasp/scaler.h"
#include "wasp/squim.h"

namespace {

using image_test::Decoded;

// Builds an uncompressed 24-bit BMP in memory: 14 bytes of file header, 40 of info header, then
// the rows. Blue rises with x, green with y and red with x + y, so neighbouring pixels differ and
// the size alone fixes the contents. The divisors fall back to 1 for a side of one pixel, where w
// - 1 or h - 1 would be a division by zero.
std::string bmp24(int32_t w, int32_t h) {
  std::string f = "BM";
  // BMP rows are padded to a multiple of four bytes: 10 pixels take 30 bytes, and (30 + 3) & ~3
  // gives a stride of 32. The file size in the header has to count this padding.
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  image_test::put32(f, 54 + stride * static_cast<uint32_t>(h));
  image_test::put32(f, 0);
  image_test::put32(f, 54);
  image_test::put32(f, 40);
  image_test::put32(f, static_cast<uint32_t>(w));
  image_test::put32(f, static_cast<uint32_t>(h));
  image_test::put16(f, 1);
  image_test::put16(f, 24);
  // The 16 bytes written since the header's own size field plus these 24 zeros make up the 40
  // bytes announced there. That brings the text to 54 bytes, the pixel offset stored above.
  // Compression is among the zeros, and 0 means plain RGB rows.
  f.append(24, '\0');
  for (int32_t y = 0; y < h; ++y) {
    std::string row;
    for (int32_t x = 0; x < w; ++x) {
      row.push_back(static_cast<char>(x * 255 / (w > 1 ? w - 1 : 1)));
      row.push_back(static_cast<char>(y * 255 / (h > 1 ? h - 1 : 1)));
      row.push_back(static_cast<char>((x + y) & 0xFF));
    }
    row.resize(stride, '\0');
    f += row;
  }
  return f;
}

class ClaimTest : public image_test::ImageTest {
 protected:
  // Images whose released entries go back into the cache: no threshold subsampling.
  Image *cachedImage(const std::string &bytes, const std::string &name) {
    // The flag belongs to the subsystem and not to the image, so it stays off for whatever the
    // same test creates afterwards.
    subsystem()->flags &= ~Image_Subsystem_Subsample;
    return imageOfBytes(bytes, name);
  }
  // Fixes the formats to 16-bit colour and 8-bit alpha and leaves out the level range, the colour
  // transform and the scaling request, so the claim gives the picture as decoded. On success the
  // caller owes an Image_release for the claim.
  long claimBasic(Image *image, uint32_t flags, Wasp_Bitmap **colour, Wasp_Bitmap **alpha, int32_t *status,
                  Image_Claim **claim) {
    return Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, flags, nullptr, colour, alpha,
                       status, claim);
  }
};

// Walks one image through the life of its cache entry: decoded, released into the cache, found
// again, evicted, refused under cached-only, decoded once more. The order matters, since each step
// relies on the cache state that the step before it left behind.
TEST_F(ClaimTest, DecodesOnDemandAndAgainAfterEviction) {
  Image *image = cachedImage(bmp24(40, 30), "e.bmp");
  // The outputs start with values that no claim would give, so the checks for null and 0 prove
  // that the claim wrote them.
  Wasp_Bitmap *colour = nullptr, *alpha = reinterpret_cast<Wasp_Bitmap *>(8);
  int32_t status = 9;
  Image_Claim *claim = nullptr;
  ASSERT_EQ(claimBasic(image, 0, &colour, &alpha, &status, &claim), 0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(alpha, nullptr) << "no alpha";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(colour->width, 40);
  Image_release(nullptr, claim);
  uint32_t size = 0;
  ImageCache_getCurrentSize(ctx_, &size);
  // 40 pixels of two bytes make 80 bytes a row, times 30 rows: 2400 bytes charged for the colour
  // bitmap, and nothing for alpha.
  EXPECT_EQ(size, 80u * 30u) << "the released basic entry is cached";

  // A second claim finds it again without decoding.
  ASSERT_EQ(claimBasic(image, Image_Claim_CachedOnly, &colour, &alpha, &status, &claim), 0);
  EXPECT_NE(colour, nullptr);
  Image_release(nullptr, claim);

  // Evicted, it is decoded again at level 0; with cached-only the claim fails instead.
  ImageCache_setMaxSize(ctx_, 0);
  // A capacity of 0 has just pushed out the released entry. The default is put back at once, so
  // that the later decode can be stored again.
  ImageCache_setMaxSize(ctx_, static_cast<int32_t>(ImageCache_DefaultCapacity));
  // Made non-null again to show that a failing claim also clears its outputs, the claim pointer
  // included. There is then nothing to release.
  colour = reinterpret_cast<Wasp_Bitmap *>(8);
  EXPECT_EQ(claimBasic(image, Image_Claim_CachedOnly, &colour, &alpha, &status, &claim), Image_Err_CachedOnly);
  EXPECT_EQ(colour, nullptr);
  EXPECT_EQ(alpha, nullptr);
  EXPECT_EQ(claim, nullptr);
  // A second handle, made before the claim: the subsystem mutex comes before any instance mutex.
  Image *second = nullptr;
  ASSERT_EQ(Image_createFromImage(image, &second), 0);
  // levelOut starts at 7, so the 0 expected below must come from the claim.
  Image_LevelRange range{0, 0, 7};
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha,
                        &status, &claim),
            0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->width, 40);
  EXPECT_EQ(range.levelOut, 0);

  // The thread that holds the claim may not claim the instance again.
  Image_Claim *again = reinterpret_cast<Image_Claim *>(8);
  // The second handle shares the first one's instance, which this thread already holds through
  // claim. The call returns an error instead of waiting for itself. The result goes to a separate
  // pointer, so the outer claim is still there to be released.
  EXPECT_EQ(claimBasic(second, 0, &colour, &alpha, &status, &again), Image_Err_BadArgument);
  EXPECT_EQ(again, nullptr);
  Image_release(nullptr, claim);
  Image_destroy(second);

  // No alpha also means no squim.
  Wasp_Squim *squim = reinterpret_cast<Wasp_Squim *>(8);
  // Finding no alpha is not an error here: the call returns 0 with a null squim, and the claim
  // still has to be released.
  ASSERT_EQ(Image_claimSquim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &squim, &status,
                             &claim),
            0);
  EXPECT_EQ(squim, nullptr);
  Image_release(nullptr, claim);
  Image_destroy(image);
  ImageCache_getCurrentSize(ctx_, &size);
  // The second handle went earlier, so destroying this one ends the instance, and its cached entry
  // goes with it.
  EXPECT_EQ(size, 0u);
}

// A picture that cannot be loaded does not make the claim itself fail. The call returns 0, the
// colour bitmap is null, the reason arrives in status, and the claim needs its release like a
// successful one.
TEST_F(ClaimTest, FailedImagesGiveTheirFailureKind) {
  // No bytes at all fail at the source, and 50 equal letters match no decoder. A 4 × 4 bitmap is
  // 54 + 4 * 12 = 102 bytes long; cut to 60 it keeps its whole header and 6 bytes of pixels, so it
  // is recognised and fails only in decoding.
  struct Case {
    std::string bytes;
    int32_t kind;
  } cases[] = {{"", Image_Failure_Source}, {std::string(50, 'z'), Image_Failure_Unrecognised},
               {bmp24(4, 4).substr(0, 60), Image_Failure_Decode}};
  for (const Case &c : cases) {
    Image *image = imageOfBytes(c.bytes, "bad.bin");
    Wasp_Bitmap *colour = reinterpret_cast<Wasp_Bitmap *>(8), *alpha = nullptr;
    int32_t status = -5;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(claimBasic(image, 0, &colour, &alpha, &status, &claim), 0);
    EXPECT_EQ(colour, nullptr);
    EXPECT_EQ(status, c.kind);
    Image_release(nullptr, claim);
    Image_destroy(image);
  }
  Image *halted = nullptr;
  Wasp_Bitmap *colour = nullptr;
  Image_Claim *claim = nullptr;
  // A bare handle has no instance behind it. This is reported as an error of the call, unlike the
  // failures above, and leaves no claim to release.
  Image_Handle_create(ctx_, &halted, 0, 0);
  EXPECT_EQ(claimBasic(halted, 0, &colour, nullptr, nullptr, &claim), Image_Err_NoInstance);
  Image_Handle_destroy(halted);
}

// A decoder of "HALVES" files, 40 × 30 pixels, that offers three halvings and writes a pattern of the full
// picture's coordinates at whatever level it decodes.
long halvesRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t n, uint32_t) {
  *score = n >= 6 && std::memcmp(b, "HALVES", 6) == 0 ? 100 : 0;
  // The return value is 0 for foreign files too; only the score tells whether the bytes match. The
  // length is tested before the comparison, so short input is not read past its end.
  return 0;
}
// levels works in both directions: it goes in as the number of halvings on offer and comes back as
// the level to decode at, which halvesConvert uses as its shift.
long halvesDimensions(Image_DecodeContext *dc, uint32_t *levels) {
  return Image_Decoder_setDimensions(dc, 40, 30, 72, 0, 3, levels, 0);
}
long halvesConvert(WenaxContext *, void *, void *, EStream *, Image_DecodeContext *dc, Image_ConvertParams *p) {
  uint32_t levels = 3;
  long err = halvesDimensions(dc, &levels);
  Wasp_Bitmap *colour = nullptr;
  // The dimensions have to be set first, because the bitmap is sized for the level chosen there.
  // The loops below therefore take their limits from the bitmap and not from 40 × 30.
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, p->preferredFormat, nullptr, p->alphaFormat, 0);
  if (err != 0) return err;
  for (int32_t y = 0; y < colour->height; ++y)
    for (int32_t x = 0; x < colour->width; ++x) {
      // Shifting by the level turns a reduced pixel's position into one of the full picture. At
      // level 1 pixel (3, 2) stands for (6, 4) and gets 6 * 1237 + 4 * 3571 = 21706, the same
      // value that level 0 writes at (6, 4).
      auto v = static_cast<uint16_t>(((x << levels) * 1237 + (y << levels) * 3571) & 0xFFFF);
      // Two bytes a pixel is right because the claims in these tests ask for b5g6r5. The rows are
      // found through the stride, which may be larger than the width.
      std::memcpy(colour->pixels + int64_t{y} * colour->stride + 2 * x, &v, 2);
    }
  return 0;
}
uint32_t halvesFormat() { return 80; }

// The scaler applied by hand to a bitmap of decoded pixels.
void expectScaledFrom(WenaxContext *ctx, const Decoded &source, const Image_Request &request, const Wasp_Bitmap *got) {
  // The arguments have to mirror those the claim uses, since the result is compared byte for byte.
  // got only supplies the size of the wanted bitmap and the pixels to compare.
  Wasp_Bitmap *from = nullptr, *want = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&from, static_cast<int32_t>(source.width), static_cast<int32_t>(source.height),
                               Wasp_Format_B5G6R5, 72),
            0);
  // The decoded pixels lie packed without padding while the bitmap has a stride of its own, so
  // they are copied row by row.
  for (uint32_t y = 0; y < source.height; ++y)
    std::memcpy(from->pixels + int64_t{y} * from->stride, &source.pixels[y * source.width], source.width * 2);
  ASSERT_EQ(Wasp_Bitmap_create(&want, got->width, got->height, Wasp_Format_B5G6R5, 72), 0);
  // Quality 2 is for targets more than twice the source in either direction. The comparison is
  // strict: 80 × 60 from 40 × 30 is exactly twice and still takes quality 1.
  const int32_t quality = request.targetWidth > source.width * 2 || request.targetHeight > source.height * 2 ? 2 : 1;
  ASSERT_EQ(Wasp_Bitmap_scaleSubarea(ctx, static_cast<int32_t>(source.width), static_cast<int32_t>(source.height),
                                     nullptr, from, static_cast<int32_t>(request.targetWidth),
                                     static_cast<int32_t>(request.targetHeight), &request.box, want, quality),
            0);
  // Counts differing rows over the visible width only, so that padding bytes cannot cause a
  // mismatch.
  size_t bad = 0;
  for (int32_t y = 0; y < want->height; ++y)
    bad += std::memcmp(want->pixels + int64_t{y} * want->stride, got->pixels + int64_t{y} * got->stride,
                       static_cast<size_t>(want->width) * 2) != 0;
  EXPECT_EQ(bad, 0u);
  Wasp_Bitmap_destroy(from);
  Wasp_Bitmap_destroy(want);
}

// Requests are served from the best level that the byte budget allows: a full decode that fits is made
// once and scaled; one that does not is avoided by decoding at the request's level.
TEST_F(ClaimTest, RequestsScaleFromTheBestLevel) {
  // Zeroed memory leaves the callbacks that are not set below null. The table stays in use after
  // registration, so the test does not free it.
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  ops->recognise = halvesRecognise;
  ops->getDimensions = [](WenaxContext *, void *, EStream *, Image_DecodeContext *dc, Image_EventFn, void *) {
    uint32_t levels = 3;
    return halvesDimensions(dc, &levels);
  };
  ops->convert = halvesConvert;
  ops->formatInfo = halvesFormat;
  ASSERT_EQ(Image_registerDecoder(ctx_, ops), 0);
  // The full picture takes 40 * 30 * 2 = 2400 bytes, over a budget of 1500, while level 1 takes 20
  // * 15 * 2 = 600. The half-size requests under that budget therefore decode at level 1. The 80 ×
  // 60 request needs more pixels than any halving has and stays at level 0, and 0x280000 bytes
  // have room for the full decode. The box is given in pixels of the target size.
  struct Case {
    const char *name;
    int32_t budget;  // "Vorlix_useCachedFullDecodeThreshold"
    uint32_t tw, th;
    BoundingBox box;
    int32_t level;
  } cases[] = {
      {"half size, full decode too large", 1500, 20, 15, {0, 0, 20, 15}, 1},
      {"part of half size", 1500, 20, 15, {3, 2, 12, 9}, 1},
      {"larger than the image", 1500, 80, 60, {10, 10, 30, 40}, 0},
      {"half size, full decode fits", 0x280000, 20, 15, {0, 0, 20, 15}, 0},
      {"budget below 1024 bytes: decoded straight for the request", 0, 20, 15, {2, 2, 20, 15}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    subsystem()->cachedFullDecodeThreshold = c.budget;
    // A new image for each row, so that an entry decoded under one budget does not answer the next
    // request.
    Image *image = cachedImage("HALVES", "h.img");
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    Image_Request request{c.tw, c.th, 0, c.box};
    Image_LevelRange range{0, 0, -1};
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, &request, &colour, &alpha,
                          nullptr, &claim),
              0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(range.levelOut, c.level);
    // The bitmap has the size of the box, not of the target: {3, 2, 12, 9} out of 20 × 15 gives 9
    // × 7 pixels.
    EXPECT_EQ(colour->width, c.box.x1 - c.box.x0);
    EXPECT_EQ(colour->height, c.box.y1 - c.box.y0);
    // Released before the image is used again, because one thread may not hold two claims on an
    // instance. The same request is claimed afresh below for the comparison of pixels.
    Image_release(nullptr, claim);
    Decoded source = decode(image, static_cast<uint32_t>(c.level), static_cast<uint32_t>(c.level));
    ASSERT_EQ(source.level, static_cast<uint32_t>(c.level));
    ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, &request, &colour, &alpha,
                          nullptr, &claim),
              0);
    expectScaledFrom(ctx_, source, request, colour);
    Image_release(nullptr, claim);
    Image_destroy(image);
  }
}

// Compares bitmap addresses to tell a reused entry from a new one. The same request with the
// shared flag must give the same bitmap, and without the flag a different one.
TEST_F(ClaimTest, SharedClaimsFindTheTransformedEntry) {
  Image *image = cachedImage(bmp24(20, 20), "s.bmp");
  Image_Request request{10, 10, 0, {0, 0, 10, 10}};
  Wasp_Bitmap *first = nullptr, *second = nullptr, *alpha = nullptr;
  Image_Claim *claim = nullptr;
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, Image_Claim_Shared, &request,
                        &first, &alpha, nullptr, &claim),
            0);
  ASSERT_NE(first, nullptr);
  // After this release first serves only as an address to compare; its pixels are not read again.
  Image_release(nullptr, claim);
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, Image_Claim_Shared, &request,
                        &second, &alpha, nullptr, &claim),
            0);
  EXPECT_EQ(second, first) << "the stored request is the same: nothing is scaled again";
  Image_release(nullptr, claim);
  // Without the flag each claim scales into bitmaps of its own.
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, &request, &second, &alpha,
                        nullptr, &claim),
            0);
  // The shared entry is still in the cache and occupies its memory, so a private bitmap cannot
  // happen to get the same address.
  EXPECT_NE(second, first);
  Image_release(nullptr, claim);
  Image_destroy(image);
}

// The transform holds four 16.16 factors for red, green, blue and alpha, 0x10000 being 1, followed
// by four offsets. The plain pixels are read first and serve as the reference for both transformed
// claims.
TEST_F(ClaimTest, ColourTransformsDeriveAnEntry) {
  Image *image = cachedImage(bmp24(2, 1), "t.bmp");
  // Red and green kept, blue turned off.
  Wasp_ColTrans off{0x10000, 0x10000, 0, 0x10000, 0, 0, 0, 0};
  Wasp_Bitmap *plain = nullptr, *transformed = nullptr, *alpha = nullptr;
  Image_Claim *claim = nullptr;
  ASSERT_EQ(claimBasic(image, 0, &plain, &alpha, nullptr, &claim), 0);
  uint16_t before[2];
  // Copied out before the release, since the bitmap belongs to the claim and the next claim on
  // this thread needs the first one gone.
  std::memcpy(before, plain->pixels, 4);
  Image_release(nullptr, claim);
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, &off, 0, nullptr, &transformed, &alpha,
                        nullptr, &claim),
            0);
  ASSERT_NE(transformed, nullptr);
  uint16_t after[2];
  std::memcpy(after, transformed->pixels, 4);
  for (int i = 0; i < 2; ++i) {
    // In b5g6r5 the low five bits are blue and must become 0; the eleven bits under the mask
    // 0xFFE0 are red and green and must not change.
    EXPECT_EQ(after[i] & 0x1F, 0) << i;
    EXPECT_EQ(after[i] & 0xFFE0, before[i] & 0xFFE0) << i;
  }
  Image_release(nullptr, claim);
  // The identity counts as no transform.
  Wasp_ColTrans identity{0x10000, 0x10000, 0x10000, 0x10000, 0, 0, 0, 0};
  ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, &identity, 0, nullptr, &transformed,
                        &alpha, nullptr, &claim),
            0);
  std::memcpy(after, transformed->pixels, 4);
  EXPECT_EQ(std::memcmp(after, before, 4), 0);
  Image_release(nullptr, claim);
  Image_destroy(image);
}

// A decoder of side-by-side stereo files: 4 × 1 pixels, the left half black, the right half white.
long stereoRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t n, uint32_t) {
  *score = n >= 6 && std::memcmp(b, "STEREO", 6) == 0 ? 100 : 0;
  return 0;
}
long stereoConvert(WenaxContext *, void *, void *, EStream *, Image_DecodeContext *dc, Image_ConvertParams *p) {
  // The dimensions are those of the whole row, both eyes together. The flag makes the image
  // present itself at half that width, so the info below reports 2, while the decoder still writes
  // all 4 pixels.
  long err = Image_Decoder_setDimensions(dc, 4, 1, 72, 0, 3, nullptr, Image_DecoderFlag_HalfWidth);
  Wasp_Bitmap *colour = nullptr;
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, p->preferredFormat, nullptr, p->alphaFormat, 0);
  if (err == 0) {
    const uint16_t px[4] = {0, 0, 0xFFFF, 0xFFFF};
    std::memcpy(colour->pixels, px, sizeof px);
  }
  return err;
}
uint32_t stereoFormat() { return 79; }

TEST_F(ClaimTest, StereoHalves) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  ops->recognise = stereoRecognise;
  ops->getDimensions = [](WenaxContext *, void *, EStream *, Image_DecodeContext *dc, Image_EventFn, void *) {
    // Must agree with what stereoConvert declares, the flag included, because the width reported
    // before decoding comes from here.
    return Image_Decoder_setDimensions(dc, 4, 1, 72, 0, 3, nullptr, Image_DecoderFlag_HalfWidth);
  };
  ops->convert = stereoConvert;
  ops->formatInfo = stereoFormat;
  ASSERT_EQ(Image_registerDecoder(ctx_, ops), 0);
  Image *image = imageOfBytes("STEREO", "s.st");
  Image_Info info{};
  ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, 2u);
  // Without a flag the claim gives pixels 0 and 1 of the row, both 0; with the right-eye flag it
  // gives pixels 2 and 3, both 0xFFFF. The same image serves both rounds.
  for (uint32_t flags : {0u, Image_Claim_RightEye}) {
    Wasp_Bitmap *colour = nullptr;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(claimBasic(image, flags, &colour, nullptr, nullptr, &claim), 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->width, 2);
    uint16_t px[2];
    std::memcpy(px, colour->pixels, 4);
    EXPECT_EQ(px[0], flags != 0 ? 0xFFFF : 0);
    EXPECT_EQ(px[1], flags != 0 ? 0xFFFF : 0);
    Image_release(nullptr, claim);
  }
  Image_destroy(image);
}

// A decoder of "ALPHA" files: 6 × 2 pixels of one colour whose alpha falls from opaque to clear along a row.
long alphaRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *b, size_t n, uint32_t) {
  *score = n >= 5 && std::memcmp(b, "ALPHA", 5) == 0 ? 100 : 0;
  return 0;
}
// Shared by both callbacks so that they declare the same size and the same alpha flag. The null
// pointer means that no halvings are offered.
long alphaDimensions(Image_DecodeContext *dc) {
  return Image_Decoder_setDimensions(dc, 6, 2, 72, 0, 0, nullptr, Image_DecoderFlag_MayHaveAlpha);
}
long alphaConvert(WenaxContext *, void *, void *, EStream *, Image_DecodeContext *dc, Image_ConvertParams *p) {
  long err = alphaDimensions(dc);
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  // Alpha is requested as g8 whatever the parameters prefer, because the loop below writes one
  // byte for each alpha pixel.
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, p->preferredFormat, &alpha, Wasp_Format_G8, 0);
  if (err != 0) return err;
  if (alpha == nullptr) return 0;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      const uint16_t v = 0x3C3C;
      std::memcpy(colour->pixels + int64_t{y} * colour->stride + 2 * x, &v, 2);
      // Steps of 51 give 255, 204, 153, 102, 51 and 0: five visible pixels followed by a clear
      // one.
      alpha->pixels[int64_t{y} * alpha->stride + x] = static_cast<uint8_t>(255 - 51 * x);
    }
  return 0;
}
uint32_t alphaFormat() { return 78; }

TEST_F(ClaimTest, SquimClaimsAreMadeFromTheColourAndAlphaBitmaps) {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  ops->recognise = alphaRecognise;
  ops->getDimensions = [](WenaxContext *, void *, EStream *, Image_DecodeContext *dc, Image_EventFn, void *) {
    return alphaDimensions(dc);
  };
  ops->convert = alphaConvert;
  ops->formatInfo = alphaFormat;
  ASSERT_EQ(Image_registerDecoder(ctx_, ops), 0);
  Image *image = imageOfBytes("ALPHA", "a.al");
  for (int round = 0; round < 2; ++round) {  // the second claim rebuilds the squim from the cached bitmaps
    Wasp_Squim *squim = nullptr;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(Image_claimSquim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &squim,
                               nullptr, &claim),
              0);
    ASSERT_NE(squim, nullptr);
    EXPECT_EQ(Wasp_Squim_getWidth(squim), 6);
    EXPECT_EQ(Wasp_Squim_getHeight(squim), 2);
    EXPECT_EQ(Wasp_Squim_isTransparent(squim), 1);
    // One colour at alphas that differ pixel to pixel: one run of the repeated pixel with its alpha bytes;
    // the last pixel is clear and is not stored.
    const uint8_t *row = reinterpret_cast<const uint8_t *>(squim) + Wasp_Squim_getRowOffset(squim, 0);
    // The run's first byte holds its length less one above the three bits of its kind, so the five
    // visible pixels are stored as 4. Their alphas fill bytes 1 to 5, from 255 down to 51.
    EXPECT_EQ(row[0], (4 << 3) | Wasp_SquimRun_RepeatAlphas);
    EXPECT_EQ(row[1], 255);
    EXPECT_EQ(row[5], 51);
    Image_release(nullptr, claim);
  }
  Image_destroy(image);
}

// An extra cache reference keeps the source entry through an eviction until it is removed.
TEST_F(ClaimTest, CacheReferencesKeepEntries) {
  Image *image = cachedImage(bmp24(10, 10), "k.bmp");
  Wasp_Bitmap *colour = nullptr;
  Image_Claim *claim = nullptr;
  ASSERT_EQ(claimBasic(image, 0, &colour, nullptr, nullptr, &claim), 0);
  // Has to be called while the claim is held, since the claim is what leads to the entry.
  Image_addCacheReference(claim);
  Image_release(nullptr, claim);
  ImageCache_setMaxSize(ctx_, 0);
  ASSERT_EQ(claimBasic(image, Image_Claim_CachedOnly, &colour, nullptr, nullptr, &claim), 0)
      << "the extra reference kept the entry through the eviction";
  // The extra reference is dropped through a different claim from the one that added it: it counts
  // on the entry, not on a claim. It goes before the release, while this claim is still valid.
  Image_removeCacheReference(claim);
  Image_release(nullptr, claim);
  ImageCache_setMaxSize(ctx_, static_cast<int32_t>(ImageCache_DefaultCapacity));
  Image_destroy(image);
}

}  // namespace

namespace {

// Threads claim and release shared images (basic bitmaps, shared and private requests) while others make
// and destroy images of their own; the cache stays within its capacity but for referenced entries.
TEST_F(ClaimTest, ThreadsClaimSharedAndDistinctImages) {
  // At full size the four shared bitmaps take 6000, 7000, 8000 and 9000 bytes, 30000 in all. The
  // private images that the threads make add entries of their own on top, so the limit can come
  // into play.
  ImageCache_setMaxSize(ctx_, 64 * 1024);
  subsystem()->flags &= ~Image_Subsystem_Subsample;
  std::vector<Image *> shared;
  for (int i = 0; i < 4; ++i) {
    qz_test::writeFile(path("t" + std::to_string(i) + ".bmp"), bmp24(60 + 10 * i, 50));
    Url *u = urlOf(path("t" + std::to_string(i) + ".bmp"));
    Image *image = nullptr;
    ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                           &image),
              0);
    shared.push_back(image);
    // The image does not take over the Url, so the caller frees it once the image is created.
    Url_destroy(u);
  }
  // Workers only count their failures; the single check is made after the threads have been
  // joined.
  std::atomic<int> failures{0};
  // Each worker has a generator of its own, so none is shared between threads and a seed always
  // yields the same choices. Only the interleaving varies from run to run.
  auto work = [&](int seed) {
    std::mt19937 random(static_cast<uint32_t>(seed));
    for (int i = 0; i < 150; ++i) {
      Image *image = shared[random() % shared.size()];
      bool own = random() % 5 == 0;
      if (own) {
        Url *u = urlOf(path("t" + std::to_string(random() % 4) + ".bmp"));
        image = nullptr;
        // The same files are already open as shared images. The no-share flag keeps this one
        // apart, so the thread can destroy it without regard to the others.
        if (Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0,
                         Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_NoShare, &image) != 0)
          ++failures;
        Url_destroy(u);
        if (image == nullptr) continue;
      }
      Image_Request request{30, 25, 0, {0, 0, 30, 25}};
      Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
      Image_Claim *claim = nullptr;
      // 0 claims the basic bitmap without a request, 1 scales into private bitmaps, and 2 uses the
      // shared transformed entry.
      uint32_t kind = random() % 3;
      long err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr,
                             kind == 2 ? Image_Claim_Shared : 0, kind != 0 ? &request : nullptr, &colour, &alpha,
                             nullptr, &claim);
      if (err != 0 || colour == nullptr) ++failures;
      // Only a successful claim is released, and that happens before the thread's own image is
      // destroyed below. Shared images live until all threads have been joined.
      if (err == 0) Image_release(nullptr, claim);
      if (own) Image_destroy(image);
    }
  };
  std::vector<std::thread> threads;
  // Eight threads with seeds 1 to 8 and 150 rounds each make 1200 rounds over four files, enough
  // for claims on one instance to overlap.
  for (int t = 0; t < 8; ++t) threads.emplace_back(work, t + 1);
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  uint32_t size = 0;
  ImageCache_getCurrentSize(ctx_, &size);
  EXPECT_LE(size, 64u * 1024u) << "nothing is referenced any more";
  // With the last handles gone the cache must be empty and the subsystem's list must have no head:
  // no entry or instance was left behind.
  for (Image *image : shared) Image_destroy(image);
  ImageCache_getCurrentSize(ctx_, &size);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(subsystem()->head, nullptr);
}

}  // namespace
