// Effects: the tint and gamma tables, the filters' input kinds, effect setup in the screen's scratch buffer
// with its band heights, running a band, and chain copies; then the grey effect and the Grey converter.
#include "wasp/effects.h"
#include "raster_test_support.h"
#include "wasp/grey.h"

#include "bitmap_test_support.h"
#include "pal/memfault.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace wasp_test;
using ScreenPtr = std::unique_ptr<Wasp_Screen, ScreenDeleter>;

// Exercises the effects from single values up to whole chains, then the separate Grey converter.
// An effect node's getFilter picks a filter for one kind of input and records how to run it; setup
// writes such records for a fill chain and an alpha chain into one buffer, and runBand uses them
// to process a band of rows in the space after them. Setup must therefore come before runBand,
// with the same buffer and the counts it returned. Data passed to a node stays the caller's, so it
// has to outlive the chain.
class EffectsTest : public RasterTest {
 protected:
  ScreenPtr screen() {
    Wasp_Screen *s = nullptr;
    EXPECT_EQ(Wasp_Screen_createEmpty(ctx_, &s), 0);
    return ScreenPtr(s);
  }
};

TEST_F(EffectsTest, TintValues) {
  struct Case {
    int16_t scale, offset;
    uint32_t in, out;
  };
  // The expected values follow in × scale / 256 + offset, limited to 0..255. A scale of 256 keeps
  // the value, while 255 loses one at the top: 255 × 255 / 256 = 254. With -256 and 255 the value
  // is inverted: 255 - 200 = 55.
  const Case cases[] = {{255, 0, 255, 254},   {255, 0, 128, 127}, {256, 0, 77, 77}, {-256, 255, 0, 255},
                        {-256, 255, 200, 55}, {512, 0, 200, 255}, {0, -1, 200, 0},  {0, -1, 0, 0}};
  for (const Case &c : cases) {
    Wasp_TintData t = {c.scale, c.offset};
    EXPECT_EQ(Wasp_Effect_tint(&t, c.in), c.out) << c.scale << "," << c.offset << " " << c.in;
  }
  // Unlike a tint with scale 255, full opacity must leave 255 intact here.
  EXPECT_EQ(Wasp_Effect_scaleOpacity(255, 255), 255u);
  EXPECT_EQ(Wasp_Effect_scaleOpacity(255, 128), 128u);
  EXPECT_EQ(Wasp_Effect_scaleOpacity(0, 255), 0u);
}

TEST_F(EffectsTest, GammaTables) {
  uint8_t t[256];
  Wasp_makeGammaTable(0, 0, t, 1.0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
  // A contrast of -255 flattens the table to 128 whatever the gamma, and brightness is then added:
  // 128 + 40 = 168. In the next call 128 + 200 goes past a byte and is held at 255.
  Wasp_makeGammaTable(40, -255, t, 2.2);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], 168);
  Wasp_makeGammaTable(200, -300, t, 1.0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], 255);
  Wasp_GammaData g = {};
  g.gamma = 0.5;
  g.brightness = 0;
  g.contrast = 0;
  // The table is derived from the three fields, so it has to be rebuilt after they are set.
  Wasp_updateGammaDataTable(&g);
  EXPECT_EQ(g.table[0], 0);
  EXPECT_EQ(g.table[64], 127);  // sqrt(64/255) × 255 = 127.7, truncated
  EXPECT_EQ(g.table[255], 255);
}

TEST_F(EffectsTest, FiltersForEachInput) {
  Wasp_GammaData g = {};
  g.gamma = 1.0;
  Wasp_updateGammaDataTable(&g);
  int32_t level = 192;
  Wasp_TintData tint = {256, 0};
  struct Case {
    const char *name;
    const Wasp_Effect *effect;
    void *data;
    int32_t kind, format, notFirst;
    long err;
    void *filter;
    int32_t outKind;
    uint32_t inPlace;
    uint64_t bytes;
  };
  // Kind 0 is a single colour or value and kind 1 a bitmap. For bitmaps, bytes is one row of 9
  // pixels rounded up to a multiple of four: 18 becomes 20 for b5g6r5, and 9 becomes 12 for g8.
  // The first filter on a bitmap writes to a new place, a later one works in place. Grey with a
  // level as its data selects the desaturating filter.
  const Case cases[] = {
      {"gamma on a colour", Wasp_Effect_Gamma, &g, 0, 9, 0, 0, (void *)&gamma_r8g8b8x8_c, 0, 0, 4},
      {"gamma on a bitmap, first", Wasp_Effect_Gamma, &g, 1, 6, 0, 0, (void *)&gamma_b5g6r5_b_thru, 1, 0, 20},
      {"gamma on a bitmap, later", Wasp_Effect_Gamma, &g, 1, 6, 1, 0, (void *)&gamma_b5g6r5_b_in_place, 1, 1, 20},
      {"gamma on a mask", Wasp_Effect_Gamma, &g, 1, 1, 0, 276, nullptr, 0, 0, 0},
      {"tint on a value", Wasp_Effect_AlphaTint, &tint, 0, 1, 0, 0, (void *)&tint_g8_v, 0, 0, 1},
      {"tint on a mask", Wasp_Effect_AlphaTint, &tint, 1, 1, 0, 0, (void *)&tint_g8_m, 1, 0, 12},
      {"tint on a b5g6r5 fill", Wasp_Effect_AlphaTint, &tint, 1, 6, 0, 276, nullptr, 0, 0, 0},
      {"grey on a colour", Wasp_Effect_Grey, nullptr, 0, 9, 0, 0, (void *)&grey_r8g8b8x8_c, 0, 0, 4},
      {"grey on a bitmap", Wasp_Effect_Grey, nullptr, 1, 6, 0, 0, (void *)&Wasp_Filter_grey_b5g6r5_b_thru, 1, 0, 20},
      {"desaturate later", Wasp_Effect_Grey, &level, 1, 6, 1, 0, (void *)&Wasp_Filter_desaturate_b5g6r5_b_in_place, 1,
       1, 20},
      {"grey on a mask", Wasp_Effect_Grey, nullptr, 1, 1, 0, 276, nullptr, 0, 0, 0},
  };
  for (const Case &c : cases) {
    Wasp_EffectFilter f = {};
    ASSERT_EQ(c.effect->getFilter(c.kind, c.format, 9, 3, c.notFirst, c.data, &f), c.err) << c.name;
    // A refused input yields no filter, so only the error code is checked.
    if (c.err != 0) continue;
    EXPECT_EQ(f.filter, c.filter) << c.name;
    EXPECT_EQ(f.outputKind, c.outKind) << c.name;
    EXPECT_EQ(f.outputFormat, c.format) << c.name;
    EXPECT_EQ(f.inPlace, c.inPlace) << c.name;
    EXPECT_EQ(f.bytes, c.bytes) << c.name;
    EXPECT_EQ(f.data, c.data) << c.name;
  }
}

TEST_F(EffectsTest, SetupPlacesRecordsAndSizesTheBands) {
  ScreenPtr s = screen();
  Wasp_GammaData g = {};
  g.gamma = 1.0;
  g.brightness = 0;
  g.contrast = -255;  // every entry 128
  Wasp_updateGammaDataTable(&g);
  Wasp_TintData tint = {-256, 255};
  Wasp_EffectNode *alphaChain = Wasp_Effect_createAlpha(Wasp_Effect_AlphaTint, &tint, nullptr);
  Wasp_EffectNode *fillChain =
      Wasp_Effect_createFill(Wasp_Effect_Gamma, &g, Wasp_Effect_createFill(Wasp_Effect_Grey, nullptr, nullptr));
  ASSERT_NE(fillChain, nullptr);
  ASSERT_NE(fillChain->next, nullptr);
  ASSERT_NE(alphaChain, nullptr);

  // Empty chains: nothing made, kinds unchanged, the whole height in one band.
  Wasp_EffectBuffer buf = {};
  // The kinds and formats are passed by pointer and setup may change them; the counts start at -1
  // so that a returned 0 proves they were written.
  int32_t fk = 1, ff = 6, ak = 1, af = 1, rows = 0, nf = -1, na = -1;
  ASSERT_EQ(Wasp_Effect_setup(s.get(), nullptr, &fk, &ff, nullptr, &ak, &af, {100, 50}, &buf, &rows, &nf, &na), 0);
  EXPECT_EQ(nf, 0);
  EXPECT_EQ(na, 0);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(fk, 1);
  EXPECT_EQ(ff, 6);

  // A bitmap fill through gamma (a through filter) then grey (in place), and a mask through the tint: two
  // rows of output per band row (200 + 100 bytes) in a buffer that grows to what the records need.
  ASSERT_EQ(Wasp_Effect_setup(s.get(), fillChain, &fk, &ff, alphaChain, &ak, &af, {100, 50}, &buf, &rows, &nf, &na), 0);
  EXPECT_EQ(nf, 2);
  EXPECT_EQ(na, 1);
  EXPECT_EQ(buf.used, 3 * sizeof(Wasp_EffectFilter));
  EXPECT_GE(buf.capacity, buf.used + 300);
  // The space left after the records is shared out at 300 bytes a row, and the band never exceeds
  // the 50 rows of the figure.
  EXPECT_EQ(rows, std::min<int64_t>(50, static_cast<int64_t>((buf.capacity - buf.used) / 300)));
  const auto *rec = static_cast<const Wasp_EffectFilter *>(buf.pointer);
  EXPECT_EQ(rec[0].inPlace, 0u);
  EXPECT_EQ(rec[1].inPlace, 1u);

  // One band of 2 rows: the fill becomes grey 128 (gamma then grey), the mask is inverted.
  std::vector<uint16_t> fill(100 * 2, 0xF800);
  std::vector<uint8_t> mask(100 * 2, 55);
  void *f = fill.data(), *a = mask.data();
  int32_t fs = 200, as = 100;
  // The pointers and strides are in and out: on return f and a address the filtered rows, which
  // the next stage would read.
  Wasp_Effect_runBand(&buf, nf, na, 0, 0, 100, 2, &f, &fs, &a, &as);
  EXPECT_NE(f, fill.data());
  EXPECT_EQ(fs, 200);
  // 128 reduces to 16 in five bits and 32 in six, and 16 << 11 | 32 << 5 | 16 is 0x8410.
  EXPECT_EQ(static_cast<uint16_t *>(f)[0], 0x8410);  // 128 grey
  EXPECT_EQ(static_cast<uint16_t *>(f)[199], 0x8410);
  EXPECT_EQ(static_cast<uint8_t *>(a)[0], 200);
  EXPECT_EQ(fill[0], 0xF800);  // the figure's own fill is only read

  // A gamma node on a mask stops setup.
  Wasp_EffectNode *bad = Wasp_Effect_createAlpha(Wasp_Effect_Gamma, &g, nullptr);
  ak = 1;
  af = 1;
  EXPECT_EQ(Wasp_Effect_setup(s.get(), nullptr, &fk, &ff, bad, &ak, &af, {10, 10}, &buf, &rows, &nf, &na), 276);

  // Copies own the data of gamma (fill chains) and tint (alpha chains) nodes only.
  Wasp_EffectNode *copy = Wasp_Effect_copyFill(fillChain);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->data, &g);
  EXPECT_EQ(std::memcmp(copy->data, &g, sizeof g), 0);
  EXPECT_EQ(copy->next->effect, Wasp_Effect_Grey);
  EXPECT_EQ(copy->next->data, nullptr);
  // The 1 also releases the data that the copy owns. The source chains are destroyed with 0
  // further down, because their data are locals of this test.
  Wasp_Effect_destroyFill(copy, 1);
  Wasp_EffectNode *acopy = Wasp_Effect_copyAlpha(alphaChain);
  ASSERT_NE(acopy, nullptr);
  EXPECT_EQ(static_cast<Wasp_TintData *>(acopy->data)->offset, 255);
  Wasp_Effect_destroyAlpha(acopy, 1);
  EXPECT_EQ(Wasp_Effect_copyFill(nullptr), nullptr);

  uint64_t before = Pal_MemFault_liveBytes();
  for (uint64_t n = 1; n <= 4; ++n) {
    // Makes allocation n fail for this one copy, and is disarmed at once so that later allocations
    // are unaffected. A copy that fails part way must give back what it had already taken; a copy
    // that succeeds still holds memory, so only the null case compares the byte counts.
    Pal_MemFault_arm(n);
    Wasp_EffectNode *c = Wasp_Effect_copyFill(fillChain);
    Pal_MemFault_disarm();
    if (c == nullptr) {
      EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    }
    Wasp_Effect_destroyFill(c, 1);
  }

  Wasp_Effect_destroyAlpha(bad, 0);
  Wasp_Effect_destroyFill(fillChain, 0);
  Wasp_Effect_destroyAlpha(alphaChain, 0);
}

TEST(GreyEffect, ColoursAndPixels) {
  struct Case {
    const char *name;
    int32_t level;
    uint32_t in, out;
  };
  // Red sits in the low byte, and the top byte comes out as zero. Full red weighs 255 × 19595 /
  // 65536 = 76, or 0x4C. At level 192 the result keeps 192/256 of the colour and takes 64/256 of
  // the grey: 191 + 19 = 210 (0xD2) for red, 19 (0x13) for the others.
  const Case colours[] = {
      {"white stays white", 0, 0xFFFFFFFF, 0x00FFFFFF},
      {"red at level 0", 0, 0x000000FF, 0x004C4C4C},
      {"red at level 192", 192, 0x000000FF, 0x001313D2},
  };
  for (const Case &c : colours) {
    uint32_t out = 0;
    grey_r8g8b8x8_c(&c.in, 0, c.level ? const_cast<int32_t *>(&c.level) : nullptr, 0, 0, 1, 1, &out, 0);
    EXPECT_EQ(out, c.out) << c.name;
  }
  struct PixelCase {
    const char *name;
    int32_t level;
    uint16_t in, out;
  };
  // These are the same results cut to 5, 6 and 5 bits: grey 76 gives 9, 19, 9, which packs to
  // 0x4A69, and 210, 19, 19 gives 26, 4, 2, which packs to 0xD082.
  const PixelCase pixels[] = {
      {"red grey", 0, 0xF800, 0x4A69},
      {"red desaturated at 192", 192, 0xF800, 0xD082},
      {"white grey", 0, 0xFFFF, 0xFFFF},
      {"white desaturated", 192, 0xFFFF, 0xFFFF},
  };
  for (const PixelCase &c : pixels) {
    uint16_t row[3] = {c.in, c.in, c.in}, out[3] = {};
    int32_t level = c.level;
    if (c.level == 0) {
      // The through filter runs first because the in-place one below overwrites row, which both
      // take as input.
      Wasp_Filter_grey_b5g6r5_b_thru(row, 6, nullptr, 0, 0, 3, 1, out, 6);
    } else {
      Wasp_Filter_desaturate_b5g6r5_b_thru(row, 6, &level, 0, 0, 3, 1, out, 6);
    }
    EXPECT_EQ(out[2], c.out) << c.name;
    if (c.level == 0) {
      Wasp_Filter_grey_b5g6r5_b_in_place(row, 6, nullptr, 0, 0, 3, 1);
    } else {
      Wasp_Filter_desaturate_b5g6r5_b_in_place(row, 6, &level, 0, 0, 3, 1);
    }
    EXPECT_EQ(row[0], c.out) << c.name;
  }
}

TEST(GreyConverter, WeightsTablesAndErrors) {
  Grey *g = nullptr;
  EXPECT_EQ(Grey_create(nullptr), 16);
  ASSERT_EQ(Grey_create(&g), 0);
  struct Case {
    const char *name;
    int32_t r, gr, b;
    uint16_t in, out;
  };
  // Weights are 16.16 fractions, and a set adding up to 65536 keeps white white. The expected
  // values match a six-bit grey that is halved for red and blue: full red gives 63 × 19595 / 65536
  // = 18, hence 9, 18, 9 or 0x4A49. Larger sums are held at 63.
  const Case cases[] = {
      {"white", 19595, 38470, 7471, 0xFFFF, 0xFFFF},
      {"black", 19595, 38470, 7471, 0, 0},
      {"red", 19595, 38470, 7471, 0xF800, 0x4A49},
      {"green", 19595, 38470, 7471, 0x07E0, 0x9492},
      {"blue", 19595, 38470, 7471, 0x001F, 0x18E3},
      {"exporter's red", 13926, 46885, 4725, 0xF800, 0x31A6},
      {"exporter's white", 13926, 46885, 4725, 0xFFFF, 0xFFFF},
      {"clamped white", 65536, 65536, 65536, 0xFFFF, 0xFFFF},
      {"clamped green 1", 65536, 65536, 65536, 0x0020, 0x0020},
      {"negative weights stay in the table", -65536, 200000, -5, 0x07E0, 0xFFFF},
  };
  auto bm = newBitmap(3, 2, Wasp_Format_B5G6R5);
  for (const Case &c : cases) {
    Grey_set(g, c.r, c.gr, c.b);
    // The conversion below writes over its own source, so the pixels are set again for each case.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) setPixel(bm.get(), x, y, c.in);
    ASSERT_EQ(Grey_bitmap(g, bm.get(), bm.get()), 0) << c.name;
    EXPECT_EQ(pixelAt(bm.get(), 2, 1), c.out) << c.name;
    // Setting weights only marks the tables stale; the conversion rebuilds them and clears the
    // flag.
    EXPECT_EQ(g->flags & Grey_TablesStale, 0u);
  }
  // This and the next check depend on the last case in the table: its weights can leave the valid
  // range, which calls for the clamping converter, and they are the ones set again here.
  EXPECT_EQ(g->convert, &Grey_b5g6r5_clamped);
  Grey_set(g, -65536, 200000, -5);
  EXPECT_EQ(g->flags & Grey_TablesStale, 0u);  // unchanged weights keep the tables
  Grey_set(g, 19595, 38470, 7471);
  EXPECT_NE(g->flags & Grey_TablesStale, 0u);
  Grey_set(nullptr, 1, 2, 3);

  auto g8 = newBitmap(3, 2, Wasp_Format_G8);
  auto taller = newBitmap(3, 3, Wasp_Format_B5G6R5);
  // The codes tell the causes apart: 264 for a format other than b5g6r5, 8 for bitmaps of
  // different heights, 16 for a null argument.
  EXPECT_EQ(Grey_bitmap(g, g8.get(), g8.get()), 264);
  EXPECT_EQ(Grey_bitmap(g, bm.get(), taller.get()), 8);
  EXPECT_EQ(Grey_bitmap(nullptr, bm.get(), bm.get()), 16);
  EXPECT_EQ(Grey_bitmap(g, nullptr, bm.get()), 16);
  Grey_destroy(g);
}

}  // namespace
