// Span plotters: the selection table, the pixel arithmetic's worked values, the setups' choice of solid
// operations, and every operation of every plotter against its per-pixel rule on random rows.
#include "plotter_internal.h"
#include "wasp/plotter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace wasp::plot;

// Checks which combinations of formats yield a plotter, what the pixel arithmetic returns, and
// what a plotter's operations do to memory. The row tests look a plotter up, let setup turn the
// fill and alpha slots into row pointers or plain values, run one operation and compare the
// outcome with expected(). That model is itself built on blend functions which the arithmetic
// tests hold to fixed numbers, so its verdict rests on those tests. kCombos repeats the table's
// rows without their alpha format, so a new row has to be added in both places.
TEST(WaspPlotterTable, EveryCombinationOfFormatsFindsExactlyTheEighteenRows) {
  using Combo = std::tuple<int, int, int, int, int, int>;
  // Each tuple is in the argument order of Wasp_getPlotter: screen, fill, alpha, bitmap, mask,
  // screenAlpha.
  const std::set<Combo> expected = {
      {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 1, 0}, {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 0}, {5, 5, 1, 1, 0, 0},
      {5, 5, 1, 1, 1, 0}, {5, 6, 1, 1, 0, 0}, {5, 6, 1, 1, 1, 0}, {5, 9, 1, 0, 0, 0}, {5, 9, 1, 0, 1, 0},
      {6, 6, 1, 1, 0, 0}, {6, 6, 1, 1, 0, 1}, {6, 6, 1, 1, 1, 0}, {6, 6, 1, 1, 1, 1}, {6, 9, 1, 0, 0, 0},
      {6, 9, 1, 0, 0, 1}, {6, 9, 1, 0, 1, 0}, {6, 9, 1, 0, 1, 1},
  };
  std::set<Combo> found;
  std::set<const Wasp_Plotter *> plotters;
  // Tries 11 * 11 * 11 * 2 * 2 * 11 = 58564 combinations, so the set comparison below catches an
  // unwanted row as well as a missing one.
  for (int screen = 0; screen < 11; ++screen)
    for (int fill = 0; fill < 11; ++fill)
      for (int alpha = 0; alpha < 11; ++alpha)
        for (int bitmap = 0; bitmap < 2; ++bitmap)
          for (int mask = 0; mask < 2; ++mask)
            for (int screenAlpha = 0; screenAlpha < 11; ++screenAlpha)
              if (const Wasp_Plotter *p = Wasp_getPlotter(screen, fill, alpha, bitmap, mask, screenAlpha)) {
                found.insert({screen, fill, alpha, bitmap, mask, screenAlpha});
                plotters.insert(p);
              }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(plotters.size(), expected.size());  // one plotter per row

  EXPECT_EQ(Wasp_getPlotter(1, 1, 1, 0, 0, 0), &Wasp_Plotter_g8_g8_c_g8_v);
  EXPECT_EQ(Wasp_getPlotter(6, 9, 1, 0, 1, 1), &Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8);
  EXPECT_EQ(Wasp_getPlotter(5, 6, 1, 1, 0, 0), &Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v);
  EXPECT_EQ(Wasp_getPlotter(9, 9, 1, 0, 0, 0), nullptr);
  EXPECT_EQ(Wasp_getPlotter(5, 9, 1, 0, 0, 1), nullptr);  // b5g5r5x1 screens have no alpha-plane plotters
}

TEST(WaspPlotterArithmetic, WorkedValues) {
  EXPECT_EQ(Wasp_Blend_alphaCombine(255, 255), 255u);
  EXPECT_EQ(Wasp_Blend_alphaCombine(128, 255), 128u);
  EXPECT_EQ(Wasp_Blend_alphaCombine(0, 200), 0u);
  EXPECT_EQ(Wasp_Blend_alphaCol(0xAB123456, 255), 0x00123456u);
  // At 128 each channel is halved on its own: 0xFF becomes 0x80, 0x80 becomes 0x40 and 0 stays 0.
  EXPECT_EQ(Wasp_Blend_alphaCol(0x00FF8000, 128), 0x00804000u);
  for (uint32_t x = 0; x < 256; ++x)
    for (uint32_t a = 0; a < 256; ++a) {
      // The result is wider than a byte, so a sum that overflowed would show here instead of
      // wrapping. The arguments are destination, source, alpha: 255 must give exactly the source
      // and 0 exactly the destination.
      ASSERT_LE(blend8(x, a, a), 255u);
      ASSERT_EQ(blend8(x, a, 255), a);
      ASSERT_EQ(blend8(x, a, 0), x);
    }

  // The lowest byte goes to the top field: 0x80 keeps five bits as 0x10 in bits 11-15, 0x40 keeps
  // six as 0x10 in bits 5-10, and 0x20 keeps five as 4 in bits 0-4, which adds up to 0x8204.
  EXPECT_EQ(to565(0x00204080), 0x8204u);
  EXPECT_EQ(to565(0x00FFFFFF), 0xFFFFu);
  // The spread form moves the middle field up to bits 21-26. That leaves at least five empty bits
  // above each field, enough for a product with a weight of up to 32.
  EXPECT_EQ(spread565(to565(0x00204080)), ((0x00204080u << 11) & 0x07E00000) | ((0x00204080u << 8) & 0xF800) |
                                               ((0x00204080u >> 19) & 0x1F));
  // Halves are cut off in both directions: 31 * 16 / 32 = 15.5 gives 15 and 63 * 16 / 32 = 31.5
  // gives 31, hence 0x7BEF whichever colour is the destination.
  EXPECT_EQ(blend565(0x0000, 0xFFFF, 16), 0x7BEFu);
  EXPECT_EQ(blend565(0xFFFF, 0x0000, 16), 0x7BEFu);
  std::mt19937 rng(7);
  for (int i = 0; i < 10000; ++i) {
    uint32_t d = rng() & 0xFFFF, s = rng() & 0xFFFF;
    ASSERT_EQ(blend565(d, s, 32), s);
    ASSERT_EQ(blend565(d, s, 0), d);
    ASSERT_EQ(blend555(d & 0x7FFF, s & 0x7FFF, 32), s & 0x7FFF);
    // Here the inputs keep their bit 15, and the blend must still clear it at any weight from 0 to
    // 32.
    ASSERT_EQ(blend555(d, s, rng() % 33) & 0x8000, 0u);
    ASSERT_EQ(mix888(rng() & 0xFFFFFF, d, rng() & 0xFF) & 0x8000, 0u);
  }

  // k8 and kr both turn an alpha of 0 to 255 into a weight of 0 to 32, but round differently. kr
  // goes to the nearest step, so 127 / 8 = 15.875 gives 16 and 252 already gives 32; k8 gives 15
  // and 31 for these, and still 31 at 254.
  struct KCase {
    uint32_t a, k8, kr;
  } ks[] = {{255, 32, 32}, {254, 31, 32}, {252, 31, 32}, {251, 31, 31}, {128, 16, 16}, {127, 15, 16},
            {4, 0, 1}, {3, 0, 0}, {0, 0, 0}};
  for (const KCase &k : ks) {
    SCOPED_TRACE(k.a);
    EXPECT_EQ(k8(k.a), k.k8);
    EXPECT_EQ(kr(k.a), k.kr);
  }
  EXPECT_EQ(combine(255, 255), 255u);
  EXPECT_EQ(combine(255, 128), 128u);
  EXPECT_EQ(combine(0, 255), 0u);

  // A full five-bit field widens to 255, not to 248, so white stays white.
  EXPECT_EQ(unpack555(0x7FFF), 0x00FFFFFFu);
  EXPECT_EQ(unpack555(0x7C00), 0x000000FFu);  // red of bits 10-14 into the lowest byte
  EXPECT_EQ(pack555(0x00FFFFFF), 0x7FFFu);
  EXPECT_EQ(pack555(unpack555(0x1234)), 0x1234u);
  EXPECT_EQ(to555(0xFFFF), 0x7FFFu);
  EXPECT_EQ(to555(0x0020), 0x0000u);  // the lowest green bit is lost
}

// blend_565_8 updates colour and alpha in place. Two half transparent pixels give the alpha 128 +
// 128 - 64 = 192. The source's share is then 128 / 192, about 21 of 32, so white over black has
// fields of 31 * 21 / 32 = 20 and 63 * 21 / 32 = 41, which is 0xA534.
TEST(WaspPlotterArithmetic, Blend565OverADestinationWithItsOwnAlpha) {
  struct Case {
    uint16_t d;
    uint8_t da;
    uint32_t s, a;
    uint16_t colour;
    uint8_t alpha;
  } cases[] = {
      {0x1234, 77, 0xFFFF, 0, 0x1234, 77},        // no source alpha: nothing changes
      {0x1234, 0, 0xABCD, 100, 0xABCD, 100},      // empty destination takes the source
      {0x1234, 77, 0xABCD, 255, 0xABCD, 255},     // opaque source
      {0x0000, 255, 0xFFFF, 128, 0x7BEF, 255},    // opaque destination: blend565 at kr, alpha stays
      {0x0000, 128, 0xFFFF, 128, 0xA534, 192},    // white over black, both half transparent
      {0xF800, 128, 0x001F, 128, 0x5014, 192},    // blue over red
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s);
    uint16_t colour = c.d;
    uint8_t alpha = c.da;
    blend_565_8(&colour, &alpha, c.s, c.a);
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(alpha, c.alpha);
  }
}

// ------------------------------------------------------------------------------------------------
// Every operation against its per-pixel rule.
// ------------------------------------------------------------------------------------------------

struct Combo {
  // There is no field for the alpha format, as it is 1 in all rows of the table and the lookups
  // pass it as a literal.
  int32_t screen, fill, bitmap, mask, screenAlpha;
};

const Combo kCombos[] = {
    {1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {5, 5, 1, 0, 0}, {5, 5, 1, 1, 0},
    {5, 6, 1, 0, 0}, {5, 6, 1, 1, 0}, {5, 9, 0, 0, 0}, {5, 9, 0, 1, 0}, {6, 6, 1, 0, 0}, {6, 6, 1, 0, 1},
    {6, 6, 1, 1, 0}, {6, 6, 1, 1, 1}, {6, 9, 0, 0, 0}, {6, 9, 0, 0, 1}, {6, 9, 0, 1, 0}, {6, 9, 0, 1, 1},
};

// The row test loops from On to EdgePixel, so these two must stay the first and the last.
enum Op { On, Off, EdgeRun, EdgePixel };

// The colour holds the raw bits of the screen format. For screens without an alpha plane the model
// may return any alpha, since the caller puts the old one back.
struct Pixel {
  uint32_t colour;
  uint8_t alpha;
};

// What one pixel becomes: d (and da) the destination, s the fill pixel or colour value, a the alpha value
// or mask byte, c the coverage (255 for on_run).
Pixel expected(const Combo &k, Op op, Pixel d, uint32_t s, uint32_t a, uint32_t c, bool valueAlpha) {
  // A mask byte of 255 does not count as solid: setup can't know the mask's bytes in advance, so
  // masks take the blending path.
  bool solid = valueAlpha && a == 255;
  // Full coverage turns a solid edge pixel into a copy, but not a pixel of an edge run. The
  // difference is visible on b5g5r5x1 screens, where a copy keeps the source's bit 15 and a blend
  // clears it.
  bool full = op == On || (op == EdgePixel && solid && c == 255);
  if (op == Off) return d;
  if (k.screen == 1) {
    uint32_t eff = op == On ? a : solid ? c : Wasp_Blend_alphaCombine(a, c);
    if (full && solid) return {s, 0};
    return {blend8(d.colour, s, eff), 0};
  }
  if (k.screen == 6) {
    uint32_t src = k.bitmap ? s : to565(s);
    uint32_t eff = op == On ? a : solid ? c : combine(a, c);
    if (full && solid) return {src, 255};
    // Without an alpha plane the weight comes from k8, while blend_565_8 uses kr over an opaque
    // destination. An effective alpha of 254 thus weighs 31 here and 32 there.
    if (k.screenAlpha == 0) return {blend565(d.colour, src, k8(eff)), d.alpha};
    uint16_t colour = static_cast<uint16_t>(d.colour);
    uint8_t alpha = d.alpha;
    blend_565_8(&colour, &alpha, src, eff);
    return {colour, alpha};
  }
  // b5g5r5x1 screens
  if (!k.bitmap) {
    uint32_t eff = op == On ? a : solid ? c : Wasp_Blend_alphaCombine(a, c);
    if (full && solid) return {pack555(s), 0};
    // A colour is mixed at eight bits per channel and packed afterwards. Note the argument order:
    // mix888 takes the source first, blend555 the destination.
    return {mix888(s, d.colour, eff), 0};
  }
  uint32_t src = k.fill == 6 ? to555(s) : s;
  if (full && solid) return {src, 0};
  if (op == On) return {blend555(d.colour, src, kr(a)), 0};
  if (solid) return {blend555(d.colour, src, kr(c)), 0};
  uint32_t eff = Wasp_Blend_alphaCombine(a, c);
  // Edges under a partial value alpha are mixed at eight bits per channel, whereas a mask's edges
  // are reduced to one of the 33 weights of kr.
  if (valueAlpha) return {mix888(unpack555(src), d.colour, eff), 0};
  return {blend555(d.colour, src, kr(eff)), 0};
}

int32_t pixelSize(int32_t format) { return format == 1 ? 1 : format == 9 ? 4 : 2; }

uint32_t readPixel(const std::vector<uint8_t> &row, int32_t format, int32_t i) {
  uint32_t v = 0;
  // Copying into the low bytes of a zeroed word assumes a little-endian machine, and works for any
  // alignment.
  std::memcpy(&v, row.data() + i * pixelSize(format), pixelSize(format));
  return v;
}

TEST(WaspPlotterOps, EveryOperationFollowsItsPerPixelRuleAndMovesItsPointers) {
  std::mt19937 rng(12345);
  const uint32_t alphas[] = {255, 0, 1, 128, 254, 77};
  // The lengths are 0 to 5 and then 12, 19, 26, 33 and 40, which covers the empty run, short runs
  // and longer ones of odd and even length.
  for (const Combo &k : kCombos)
    for (uint32_t alphaValue : alphas)
      for (int op = On; op <= EdgePixel; ++op)
        for (int32_t n = 0; n <= 40; n += (n < 5 ? 1 : 7)) {
          // edge_pixel takes no length and handles one pixel.
          if (op == EdgePixel && n != 1) continue;
          if (k.mask && alphaValue != 255) continue;  // a mask has no value to vary
          SCOPED_TRACE(testing::Message() << "screen " << k.screen << " fill " << k.fill << " bitmap " << k.bitmap
                                          << " mask " << k.mask << " screenAlpha " << k.screenAlpha << " alpha "
                                          << alphaValue << " op " << op << " n " << n);
          const Wasp_Plotter *plotter = Wasp_getPlotter(k.screen, k.fill, 1, k.bitmap, k.mask, k.screenAlpha);
          ASSERT_NE(plotter, nullptr);

          const int32_t ps = pixelSize(k.screen), fs = pixelSize(k.fill);
          // Two pixels beyond the run are allocated and compared at the end, so a write past n is
          // noticed.
          std::vector<uint8_t> dst(static_cast<size_t>((n + 2) * ps)), dstAlpha(static_cast<size_t>(n + 2));
          std::vector<uint8_t> fillRow(static_cast<size_t>((n + 2) * fs)), mask(static_cast<size_t>(n + 2)),
              coverage(static_cast<size_t>(n + 2));
          for (auto *v : {&dst, &dstAlpha, &fillRow, &mask, &coverage})
            for (uint8_t &b : *v) b = static_cast<uint8_t>(rng());
          for (int32_t i = 0; i < n; ++i) {  // the edges of the alpha range matter most
            if (i % 5 == 0) dstAlpha[static_cast<size_t>(i)] = 0;
            if (i % 5 == 1) dstAlpha[static_cast<size_t>(i)] = 255;
            if (i % 7 == 2) coverage[static_cast<size_t>(i)] = 255;
            if (i % 7 == 3) mask[static_cast<size_t>(i)] = 0;
          }
          if (k.screen == 5)  // bit 15 of a b5g5r5x1 pixel must survive a plain copy
            for (int32_t i = 0; i < n + 2; ++i) dst[static_cast<size_t>(2 * i + 1)] |= 0x80;
          const std::vector<uint8_t> before = dst, beforeAlpha = dstAlpha;

          // A g8 fill is passed as a single byte, so the value must fit one for the slot
          // comparison after setup to hold.
          uint32_t colourValue = rng() & (k.fill == 1 ? 0xFF : 0xFFFFFFFF);
          uint8_t colourByte = static_cast<uint8_t>(colourValue);
          uint8_t alphaByte = static_cast<uint8_t>(alphaValue);
          void *fill = k.bitmap ? static_cast<void *>(fillRow.data())
                                : k.fill == 1 ? static_cast<void *>(&colourByte) : static_cast<void *>(&colourValue);
          void *alpha = k.mask ? static_cast<void *>(mask.data()) : static_cast<void *>(&alphaByte);
          Wasp_PlotterOps ops{};
          // Before setup a slot points at the value or at the row. Afterwards a value slot holds
          // the value itself in place of the pointer, which slotValue reads back.
          plotter->setup(&ops, &fill, &alpha);
          if (!k.bitmap) {
            EXPECT_EQ(slotValue(&fill), colourValue);
          }
          if (!k.mask) {
            EXPECT_EQ(slotValue(&alpha), alphaValue);
          }
          // Operations advance row pointers but must leave value slots alone, so the slots are
          // saved here for comparison.
          void *const fillAfterSetup = fill, *const alphaAfterSetup = alpha;

          Wasp_PlotterDest d = {dst.data(), dstAlpha.data()};
          const uint8_t *cov = coverage.data();
          switch (op) {
            case On: ops.on_run(&d, &fill, &alpha, n); break;
            case Off: ops.off_run(&d, &fill, &alpha, n); break;
            case EdgeRun: ops.edge_run(&d, &fill, &alpha, n, &cov); break;
            default: ops.edge_pixel(&d, &fill, &alpha, coverage[0]); break;
          }

          EXPECT_EQ(d.colour, dst.data() + n * ps);
          // The alpha pointer is passed even when the screen has no alpha plane, and must then
          // stay where it was.
          EXPECT_EQ(d.alpha, dstAlpha.data() + (k.screenAlpha ? n : 0));
          // Fill and mask rows move on under off_run too, or the next run would read the wrong
          // pixels. Coverage moves only in edge_run.
          EXPECT_EQ(fill, k.bitmap ? static_cast<void *>(fillRow.data() + n * fs) : fillAfterSetup);
          EXPECT_EQ(alpha, k.mask ? static_cast<void *>(mask.data() + n) : alphaAfterSetup);
          EXPECT_EQ(cov, coverage.data() + (op == EdgeRun ? n : 0));

          for (int32_t i = 0; i < n + 2; ++i) {
            Pixel want = {readPixel(before, k.screen, i), beforeAlpha[static_cast<size_t>(i)]};
            if (i < n) {
              uint32_t s = k.bitmap ? readPixel(fillRow, k.fill, i) : colourValue;
              uint32_t a = k.mask ? mask[static_cast<size_t>(i)] : alphaValue;
              uint32_t c = op == On ? 255 : coverage[static_cast<size_t>(i)];
              want = expected(k, static_cast<Op>(op), want, s, a, c, !k.mask);
              // Without an alpha plane the bytes must remain untouched, whatever the model
              // returned.
              if (k.screenAlpha == 0) want.alpha = beforeAlpha[static_cast<size_t>(i)];
            }
            ASSERT_EQ(readPixel(dst, k.screen, i), want.colour) << "pixel " << i;
            ASSERT_EQ(dstAlpha[static_cast<size_t>(i)], want.alpha) << "alpha of pixel " << i;
          }
        }
}

TEST(WaspPlotterOps, ValueSetupsChooseTheSolidOperationsOnlyAtFullAlpha) {
  for (const Combo &k : kCombos) {
    if (k.mask) continue;
    const Wasp_Plotter *plotter = Wasp_getPlotter(k.screen, k.fill, 1, k.bitmap, 0, k.screenAlpha);
    uint32_t colour = 0x123456;
    uint8_t full = 255, partial = 254;
    // No operation is run, so bitmap plotters get a null row; their setup must choose its
    // functions without reading pixels.
    void *fill = k.bitmap ? nullptr : &colour, *alpha = &full;
    Wasp_PlotterOps solid{}, value{};
    plotter->setup(&solid, &fill, &alpha);
    // The first setup may have replaced the pointers by values, so both slots are filled again
    // before the second.
    fill = k.bitmap ? nullptr : &colour;
    alpha = &partial;
    plotter->setup(&value, &fill, &alpha);
    EXPECT_NE(solid.on_run, value.on_run);
    EXPECT_NE(solid.edge_run, value.edge_run);
    EXPECT_NE(solid.edge_pixel, value.edge_pixel);
    EXPECT_EQ(solid.off_run, value.off_run);
  }
}

}  // namespace
