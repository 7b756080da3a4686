// The two-pass scaler: tables, orientation, caching, windows and the dithered 16-bit output.
#include "wasp/scaler.h"
#include "bitmap_test_support.h"
#include "dither_matrix.h"
#include "pal/mem.h"
#include "wasp/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using namespace wasp_test;

// Describes a scale of the whole of src to sw × sh, of which dst holds the window whose top-left
// corner is (wx, wy). The window takes its size from dst, so a test that wants a smaller window,
// or one given in logical axes, changes windowWidth and windowHeight afterwards. The bitmaps'
// pixels are only pointed to, so both must outlive the scale.
Scaler_Params paramsFor(const Wasp_Bitmap *src, Wasp_Bitmap *dst, uint32_t sw, uint32_t sh, int32_t wx, int32_t wy,
                        uint32_t flags, const Scaler_Cores *cores) {
  Scaler_Params p = {};
  p.source = src->pixels;
  p.sourceWidth = static_cast<uint32_t>(src->width);
  p.sourceHeight = static_cast<uint32_t>(src->height);
  p.sourceStride = src->stride;
  p.destination = dst->pixels;
  p.scaledWidth = sw;
  p.scaledHeight = sh;
  p.destinationStride = dst->stride;
  p.windowX = wx;
  p.windowY = wy;
  p.windowWidth = static_cast<uint32_t>(dst->width);
  p.windowHeight = static_cast<uint32_t>(dst->height);
  p.flags = flags;
  p.cores = cores;
  return p;
}

// The parameters carry no pixel format; the cores alone decide how source and destination bytes
// are read and written. Anything but g8 gets the b5g6r5 cores here, so a test using a third format
// must name its cores itself.
const Scaler_Cores *coresOf(int32_t format) {
  return format == Wasp_Format_G8 ? &Scaler_Cores_g8_Interpolated : &Scaler_Cores_b5g6r5_Interpolated;
}

TEST(WaspScalerTables, EnlargingCodes) {
  std::vector<uint8_t> codes(6);
  uint32_t spanned = 0;
  // The same size: weight 32 on each sample, 0 past the last pair.
  int32_t first = Wasp_Scaler_make_contrib_up(codes.data(), 6, 6, 0, 6, &spanned);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(spanned, 6u);
  // The low six bits weigh the first sample of a pair in 32nds, and 0x80 moves on to the next
  // pair. Six samples make five pairs, so there are four moves: output 4 reads samples 4 and 5
  // with weight 32 on sample 4, and output 5 stays on that pair with weight 0, which leaves sample
  // 5 alone.
  const uint8_t same[] = {0x80 | 32, 0x80 | 32, 0x80 | 32, 0x80 | 32, 32, 0};
  EXPECT_EQ(std::vector<uint8_t>(codes.begin(), codes.end()), std::vector<uint8_t>(std::begin(same), std::end(same)));
  // Doubling: centres at -0.25, 0.25, 0.75, 1.25 ...
  std::vector<uint8_t> two(4);
  first = Wasp_Scaler_make_contrib_up(two.data(), 2, 4, 0, 4, &spanned);
  EXPECT_EQ(first, 0);
  // The centre at -0.25 lies before the first sample and the one at 1.25 past the last, so both
  // are held to an end: weights 32 and 0. The two between are fractions of 65536, 0.25 being
  // 0x4000 and 0.75 being 0xC000.
  EXPECT_EQ(two[0], 32);
  EXPECT_EQ(two[1] & 63, Scaler_Inter_filter_up16(0x4000));
  EXPECT_EQ(two[2] & 63, Scaler_Inter_filter_up16(0xC000));
  EXPECT_EQ(two[3], 0);
  EXPECT_EQ(Scaler_Inter_filter_up16(0), 32);
  EXPECT_EQ(Scaler_Inter_filter_up16(0x8000), 16);
  // This is 1 - 3t² + 2t³ at t = 1/4. The table above is compared with Scaler_Inter_filter_up16,
  // not with this function.
  EXPECT_EQ(Scaler_filter_up16(0x4000), 27);  // 32 × (1 - 3/16 + 2/64) = 27
  // A window far into the image starts at its own pair.
  std::vector<uint8_t> window(3);
  first = Wasp_Scaler_make_contrib_up(window.data(), 100, 1000, 500, 3, &spanned);
  // Output 500 has its centre at 500.5 × 100 / 1000 - 0.5 = 49.55, so its pair is samples 49 and
  // 50.
  EXPECT_EQ(first, 49);
}

// Decodes each table as a core would read it: one run of codes per output, with a weight in the
// low six bits, 0x80 on the run's last code and 0x40 on the last sample before the next output's
// run begins. Runs may overlap, which is why the next start needs a mark of its own.
TEST(WaspScalerTables, ReducingCodesSumTo32) {
  for (auto [s, d] :
       {std::pair{10u, 3u}, std::pair{4000u, 800u}, std::pair{7u, 6u}, std::pair{1000u, 1u}, std::pair{33u, 32u}}) {
    int32_t first;
    uint32_t spanned;
    size_t count;
    uint8_t *codes = Wasp_Scaler_make_contrib_down(s, d, 0, d, &first, &spanned, &count);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(spanned, s);
    size_t p = 0;
    int64_t sample = 0;
    for (uint32_t k = 0; k < d; ++k) {
      int sum = 0, marks = 0;
      int64_t offset = 0, next = 0;
      for (;; ++offset) {
        // Checked before each read, so a run without its end mark fails the test instead of
        // reading past the table.
        ASSERT_LT(p, count);
        uint8_t c = codes[p++];
        sum += c & 63;
        if (c & 0x40) ++marks, next = offset + 1;
        if (c & 0x80) break;
      }
      // Weights are whole 32nds and must add up exactly, or a flat colour would shift. From 1000
      // samples to 1, at most 32 codes can therefore be non-zero.
      EXPECT_EQ(sum, 32) << s << " to " << d << " output " << k;
      // The last output has no successor, so its run need not carry a start mark.
      if (k + 1 < d) {
        EXPECT_EQ(marks, 1) << s << " to " << d << " output " << k;
      }
      sample += next;
    }
    // The reported count must be exactly the codes the runs use, with nothing left over.
    EXPECT_EQ(p, count);
    Pal_Mem_free(codes);
  }
}

TEST(WaspScaler, SameSizeReproducesEveryFormat) {
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5}) {
    BitmapPtr src = patterned(13, 7, format), dst = newBitmap(13, 7, format);
    Scaler_Params p = paramsFor(src.get(), dst.get(), 13, 7, 0, 0, 0, coresOf(format));
    ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
    EXPECT_TRUE(samePixels(dst.get(), src.get())) << format;
  }
  // b5g6r5 written as b4g4r4x4: the dither decides the bits dropped, so each channel is its top bits or one
  // more, and exactly its top bits when the dropped bits are 0.
  BitmapPtr src = patterned(5, 4, Wasp_Format_B5G6R5), dst = newBitmap(5, 4, Wasp_Format_B4G4R4X4);
  Scaler_Params p = paramsFor(src.get(), dst.get(), 5, 4, 0, 0, 0, &Scaler_Cores_b5g6r5_to_b4g4r4x4_Interpolated);
  ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      uint32_t s = pixelAt(src.get(), x, y), d = pixelAt(dst.get(), x, y);
      // With two bits dropped, 12 must give exactly 3, while 13 may give 3 or 4. At full scale 31
      // loses one bit and may only give 15, since the 16 that the rule also allows does not fit in
      // four bits.
      auto check = [](uint32_t got, uint32_t value, int dropped) {
        uint32_t top = value >> dropped;
        bool zero = (value & ((1u << dropped) - 1)) == 0;
        return zero ? got == top : (got == top || got == top + 1);
      };
      EXPECT_TRUE(check(d & 15, s & 31, 1)) << x << "," << y;
      EXPECT_TRUE(check((d >> 4) & 15, (s >> 5) & 63, 2)) << x << "," << y;
      EXPECT_TRUE(check((d >> 8) & 15, s >> 11, 1)) << x << "," << y;
    }
}

TEST(WaspScaler, OnePixelFillsTheWindowAndUniformStaysUniform) {
  BitmapPtr one = newBitmap(1, 1, Wasp_Format_B5G6R5), dst = newBitmap(5, 3, Wasp_Format_B5G6R5);
  setPixel(one.get(), 0, 0, 0x7BEF);
  // A single sample has no neighbour to form a pair with, so this size needs a result of its own:
  // the sample repeated over the window.
  Scaler_Params p = paramsFor(one.get(), dst.get(), 5, 3, 0, 0, 0, coresOf(6));
  ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(dst.get(), x, y), 0x7BEFu);
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5}) {
    uint32_t value = format == 1 ? 137 : 0x8410;
    BitmapPtr src = newBitmap(40, 30, format);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) setPixel(src.get(), x, y, value);
    // The sizes mix the directions: 7 × 5 reduces both axes and 90 × 11 enlarges x while reducing
    // y. In 13 × 40 the turn sends the source's 40 columns to 40 rows, unchanged, and its 30 rows
    // to 13 columns.
    for (auto [w, h, flags] : {std::tuple{7, 5, 0u}, std::tuple{13, 40, 1u}, std::tuple{90, 11, 6u}}) {
      BitmapPtr d = newBitmap(w, h, format);
      Scaler_Params q = paramsFor(src.get(), d.get(), w, h, 0, 0, flags, coresOf(format));
      ASSERT_EQ(Scaler_scale(&q, nullptr), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(pixelAt(d.get(), x, y), value) << format << " " << w << "x" << h;
    }
  }
}

TEST(WaspScaler, OrientationFlags) {
  BitmapPtr src = patterned(4, 3, Wasp_Format_G8);
  struct Case {
    uint32_t flags;
    int32_t w, h;
    int32_t x, y;  // where the source's top-left pixel lands
  };
  // The low two bits count clockwise quarter turns and 4 mirrors left to right before turning. For
  // flags 5 the mirror takes (0, 0) to (3, 0), and the turn, (x, y) to (2 - y, x), takes that to
  // (2, 3). Scaled sizes are those after the turn, hence 3 × 4 for odd flags.
  for (Case c : {Case{0, 4, 3, 0, 0}, Case{1, 3, 4, 2, 0}, Case{2, 4, 3, 3, 2}, Case{3, 3, 4, 0, 3},
                 Case{4, 4, 3, 3, 0}, Case{5, 3, 4, 2, 3}}) {
    BitmapPtr dst = newBitmap(c.w, c.h, Wasp_Format_G8);
    Scaler_Params p = paramsFor(src.get(), dst.get(), c.w, c.h, 0, 0, c.flags, coresOf(1));
    ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
    EXPECT_EQ(pixelAt(dst.get(), c.x, c.y), pixelAt(src.get(), 0, 0)) << "flags " << c.flags;
  }
  // The turn of the same-size scale is the bitmap's own quarter turn.
  BitmapPtr dst = newBitmap(3, 4, Wasp_Format_G8);
  Scaler_Params p = paramsFor(src.get(), dst.get(), 3, 4, 0, 0, 1, coresOf(1));
  ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
  Wasp_Bitmap *turned = nullptr;
  ASSERT_EQ(Wasp_Bitmap_rotate270(src.get(), &turned), 0);
  BitmapPtr t(turned);
  EXPECT_TRUE(samePixels(dst.get(), t.get()));
  // Turns add modulo four, and two mirrors cancel. A half turn commutes with the mirror, so these
  // three results are the same with the arguments exchanged.
  EXPECT_EQ(Scaler_Flags_combine(1, 3), 0u);
  EXPECT_EQ(Scaler_Flags_combine(5, 2), 7u);
  EXPECT_EQ(Scaler_Flags_combine(4, 4), 0u);
}

TEST(WaspScaler, WindowsEqualTheirPartOfTheWhole) {
  for (int32_t format : {Wasp_Format_G8, Wasp_Format_B5G6R5}) {
    BitmapPtr src = patterned(23, 17, format);
    // The source is 23 × 17. Both odd flags turn it, so 50 × 8 enlarges 17 to 50 and reduces 23 to
    // 8, and 8 × 50 does the reverse; with the first two cases, every mix of enlarging and
    // reducing is drawn.
    for (auto [sw, sh, flags] :
         {std::tuple{61, 40, 0u}, std::tuple{9, 7, 0u}, std::tuple{50, 8, 3u}, std::tuple{8, 50, 5u}}) {
      BitmapPtr whole = newBitmap(sw, sh, format);
      Scaler_Params p = paramsFor(src.get(), whole.get(), sw, sh, 0, 0, flags, coresOf(format));
      ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
      // Equal offsets along both axes: the cores along y take their dither entries with the axes exchanged,
      // so only such windows share the whole image's phase in every pass order.
      const int32_t o = std::min(sw, sh) / 3;
      // The offset is at most a third of either side, so the window stays inside the image: 61 ×
      // 40 gives o = 13 and a part of 30 × 13, ending at column 43 and row 26.
      BitmapPtr part = newBitmap(sw / 2, sh / 3, format);
      Scaler_Params q = paramsFor(src.get(), part.get(), sw, sh, o, o, flags, coresOf(format));
      ASSERT_EQ(Scaler_scale(&q, nullptr), 0);
      for (int y = 0; y < part->height; ++y)
        for (int x = 0; x < part->width; ++x)
          ASSERT_EQ(pixelAt(part.get(), x, y), pixelAt(whole.get(), o + x, o + y))
              << format << " " << sw << "x" << sh << " flags " << flags;
    }
  }
}

TEST(WaspScaler, HandlesKeepTheirTablesUntilTheKeyChanges) {
  BitmapPtr src = patterned(30, 20, Wasp_Format_B5G6R5), dst = newBitmap(10, 10, Wasp_Format_B5G6R5);
  Scaler_CacheHandle *handle = nullptr;
  Scaler_Params p = paramsFor(src.get(), dst.get(), 60, 40, 5, 5, 0, coresOf(6));
  ASSERT_EQ(Scaler_scale(&p, &handle), 0);
  ASSERT_NE(handle, nullptr);
  // These pointers belong to the handle. An unchanged address after the next call is the sign that
  // the table was kept.
  const uint8_t *codes0 = handle->slots[0].state->codes, *codes1 = handle->slots[1].state->codes;
  ASSERT_EQ(Scaler_scale(&p, &handle), 0);
  EXPECT_EQ(handle->slots[0].state->codes, codes0) << "no table rebuilt";
  EXPECT_EQ(handle->slots[1].state->codes, codes1);
  // Enlarging both ways the first pass runs along y: a new window x rebuilds the second slot only.
  p.windowX = 20;
  ASSERT_EQ(Scaler_scale(&p, &handle), 0);
  EXPECT_EQ(handle->slots[0].state->codes, codes0);
  // The rebuilt slot is recognised by its offset rather than its address, because an allocator may
  // hand a freed address out again.
  EXPECT_EQ(handle->slots[1].state->windowOffset, 20);
  EXPECT_EQ(handle->slots[0].state->windowOffset, 5);
  p.windowWidth = 0;
  ASSERT_EQ(Scaler_scale(&p, &handle), 0);
  EXPECT_NE(handle, nullptr) << "an empty window keeps the handle";
  // Invalidating also clears the caller's pointer, so a repeated call meets a null handle; that
  // and a null argument must both be accepted.
  Scaler_CacheHandle_invalidate(&handle);
  EXPECT_EQ(handle, nullptr);
  Scaler_CacheHandle_invalidate(&handle);
  Scaler_CacheHandle_invalidate(nullptr);
}

TEST(WaspScaler, LogicalWindowsAndRotatedDestinations) {
  BitmapPtr src = patterned(9, 6, Wasp_Format_G8);
  // The whole logical image, then a window of it through scaleLogical, with one turn.
  BitmapPtr whole = newBitmap(12, 18, Wasp_Format_G8);  // 18 × 12 logically, turned once
  Scaler_Params p = paramsFor(src.get(), whole.get(), 18, 12, 0, 0, 1, coresOf(1));
  // paramsFor took the stored 12 × 18 from the bitmap, but scaleLogical expects the window as it
  // is before the turn.
  p.windowWidth = 18, p.windowHeight = 12;
  ASSERT_EQ(Scaler_scaleLogical(&p, nullptr, 0), 0);
  BitmapPtr part = newBitmap(4, 6, Wasp_Format_G8);  // logical window (3, 2) of 6 × 4
  Scaler_Params q = paramsFor(src.get(), part.get(), 18, 12, 3, 2, 1, coresOf(1));
  q.windowWidth = 6, q.windowHeight = 4;
  ASSERT_EQ(Scaler_scaleLogical(&q, nullptr, 0), 0);
  // Logical (3, 2)-(9, 6) of 18 × 12 turned clockwise is stored at (12 - 2 - 4, 3) = (6, 3).
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(pixelAt(part.get(), x, y), pixelAt(whole.get(), 6 + x, 3 + y));

  BitmapPtr rotated = newBitmap(6, 9, Wasp_Format_G8);
  // A rotation of -1 means the logical 9 × 6 image is stored as 6 × 9. The scaled size equals the
  // source's, so nothing is resampled and the result can be compared with a plain turn.
  rotated->rotation = -1;
  ASSERT_EQ(Wasp_Bitmap_scaleRot(nullptr, src.get(), 9, 6, rotated.get(), 0, 0, 0), 0);
  Wasp_Bitmap *turned = nullptr;
  ASSERT_EQ(Wasp_Bitmap_rotate270(src.get(), &turned), 0);
  BitmapPtr t(turned);
  EXPECT_TRUE(samePixels(rotated.get(), t.get()));
  BitmapPtr wrong = newBitmap(9, 6, Wasp_Format_R8G8B8X8);
  EXPECT_EQ(Wasp_Bitmap_scaleRot(nullptr, src.get(), 9, 6, wrong.get(), 0, 0, 0), Wasp_Err_BadPixelFormat);
}

TEST(WaspScaler, DitherPhasesFollowTheWindow) {
  // A flat mid-level that falls between two 5-bit levels: the dither decides, per matrix entry, and the
  // same pixel of the scaled image gets the same value whichever window draws it.
  BitmapPtr src = newBitmap(2, 2, Wasp_Format_B5G6R5);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) setPixel(src.get(), x, y, 0x0000);
  // One sample is a single blue level above the other three, so every enlarged pixel lies between
  // 0 and 1.
  setPixel(src.get(), 1, 1, 0x0001);
  BitmapPtr whole = newBitmap(64, 64, Wasp_Format_B5G6R5), part = newBitmap(20, 20, Wasp_Format_B5G6R5);
  Scaler_Params p = paramsFor(src.get(), whole.get(), 64, 64, 0, 0, 0, coresOf(6));
  ASSERT_EQ(Scaler_scale(&p, nullptr), 0);
  // The offsets may differ here because enlarging both ways ends with the pass along x, whose
  // entries follow the image's own rows and columns. A window that began its dither again at (0,
  // 0) would read entries 1 column (33 modulo 32) and 17 rows away.
  Scaler_Params q = paramsFor(src.get(), part.get(), 64, 64, 33, 17, 0, coresOf(6));
  ASSERT_EQ(Scaler_scale(&q, nullptr), 0);
  int ones = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(pixelAt(part.get(), x, y), pixelAt(whole.get(), 33 + x, 17 + y));
      ones += pixelAt(part.get(), x, y) == 1;
    }
  // Both values must occur among the 400 pixels, or the comparison above would only have matched a
  // flat area.
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 400);
}

TEST(WaspScaler, DitherEntriesAlongXAndExchangedAlongY) {
  // Blue halfway between 0 and 1: the output is 1 exactly where the matrix entry is 16 or more.
  const int32_t X = 3, Y = 5;
  // No code has 0x80 set, so all eight outputs blend the same pair. Blue comes to 16/32 and the
  // entry adds its own 32nds: 15 makes 31/32, still 0, and 16 makes 1.
  const uint8_t halfway[8] = {16, 16, 16, 16, 16, 16, 16, 16};
  const uint8_t rows[2 * 8 * 2] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  uint8_t out[8 * 8 * 2] = {};
  // Along y: columns c of the intermediate, outputs k down each.
  Scaler_b5g6r5_ScaleUpYD(rows, out, halfway, 8, 16, 16, 8, X, Y);
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 8; ++c) {
      // The column picks the matrix row and the output picks the matrix column, the reverse of the
      // lookup for the pass along x below.
      uint32_t m = Wasp_DitherMatrix[(Y + c) & 31][(X + k) & 31];
      EXPECT_EQ(out[k * 16 + c * 2], m >= 16 ? 1 : 0) << "column " << c << " output " << k;
    }
  // Along x: a row holding the pair, outputs x along it.
  const uint8_t pair[4] = {0, 0, 1, 0};
  for (int y = 0; y < 4; ++y) {
    uint8_t line[16] = {};
    // Each call draws one line, so the row is passed in through the y phase.
    Scaler_b5g6r5_ScaleUpXD(pair, line, halfway, 8, 1, 0, 0, X, Y + y);
    for (int x = 0; x < 8; ++x) {
      uint32_t m = Wasp_DitherMatrix[(Y + y) & 31][(X + x) & 31];
      EXPECT_EQ(line[x * 2], m >= 16 ? 1 : 0) << "row " << y << " output " << x;
    }
  }
}

TEST(WaspScaler, ReferenceCount) {
  int32_t *token = nullptr;
  ASSERT_EQ(Scaler_initialise(&token), 0);
  ASSERT_EQ(Scaler_initialise(&token), 0);
  // Both calls share one counter. Each initialise needs its own finalise, and only the one that
  // brings the count to 0 clears the pointer.
  EXPECT_EQ(*token, 2);
  Scaler_finalise(&token);
  EXPECT_NE(token, nullptr);
  Scaler_finalise(&token);
  EXPECT_EQ(token, nullptr);
}

}  // namespace
