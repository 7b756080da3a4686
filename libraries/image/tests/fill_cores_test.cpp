// The gradient fill cores: levels of each geometry, the row shortcuts of the linear cores, dithering and
// saturation, and the 5-5-5 layout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/fill_cores.h"
#include "wasp/cfill.h"
#include "wasp/pixel.h"

namespace {

// A small y-up target with a padded stride, so that writes past a row show up in the padding.
template <class P>
struct Target {
  int32_t width, height, stride;
  std::vector<uint8_t> bytes;
  // Each row carries eight spare bytes after its pixels: 7 pixels of 16 bits make 14 bytes and a
  // stride of 22. The whole buffer starts as 0xA5, so a changed byte shows up unless the value
  // written was 0xA5 itself.
  Target(int32_t w, int32_t h) : width(w), height(h), stride(static_cast<int32_t>(w * sizeof(P) + 8)) {
    bytes.assign(static_cast<size_t>(stride) * h, 0xA5);
  }
  // Row 0 is the bottom row: the last row in memory.
  P at(int32_t x, int32_t yUp) const {
    P p;
    // In a target 3 rows high, yUp 0 reads memory row 2 and yUp 2 reads memory row 0. Copying the
    // bytes avoids reading the byte buffer through a pointer to P.
    std::memcpy(&p, bytes.data() + static_cast<size_t>(height - 1 - yUp) * stride + x * sizeof(P), sizeof(P));
    return p;
  }
  // Looks just at the bytes between the last pixel of a row and the next stride. A write that
  // lands on the pixels of a neighbouring row has to be caught by the pixel checks instead.
  bool paddingIntact() const {
    for (int32_t y = 0; y < height; y++)
      for (size_t i = width * sizeof(P); i < static_cast<size_t>(stride); i++)
        if (bytes[static_cast<size_t>(y) * stride + i] != 0xA5) return false;
    return true;
  }
  void *data() { return bytes.data(); }
};

// Entry i of an identity table is i, so the pixel shows the level.
std::vector<uint8_t> levels8() {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; i++) t[i] = static_cast<uint8_t>(i);
  return t;
}
std::vector<uint16_t> levels16() {
  std::vector<uint16_t> t(256);
  for (int i = 0; i < 256; i++) t[i] = static_cast<uint16_t>(i);
  return t;
}

TEST(FillCores, LinearLevelsClampAtBothEnds) {
  const auto table = levels8();
  const struct {
    const char *name;
    int32_t u;
    uint8_t level;
  } cases[] = {{"below the start", -1, 0},          {"far below", INT32_MIN, 0},   {"start", 0, 0},
               {"middle", 0x200000, 128},           {"last level", 0x3FFFFF, 255}, {"past the end", 0x400000, 255},
               {"far past the end", INT32_MAX, 255}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Target<uint8_t> t(5, 3);
    // With a zero step u stays the same over the target, so all 15 pixels must show one level. A
    // level spans 0x4000 of u: 0x200000 / 0x4000 = 128, and 0x3FFFFF is the last value that still
    // gives 255 without clamping.
    const Wasp_Transform step{0, 0, 0, 0, 0, 0};
    ComplexFill_LinearFill_Core8(&step, t.data(), c.u, table.data(), t.height, t.width, t.stride);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) ASSERT_EQ(t.at(x, y), c.level) << x << "," << y;
    EXPECT_TRUE(t.paddingIntact());
  }
}

// The start 0x10000 is level 4. In the first case a column adds one level and a row adds two, so
// the top right pixel (6, 39) has level 4 + 6 + 78 = 88. The cases with a or c at zero must give
// what the full formula gives, whichever way the core fills the rows.
TEST(FillCores, LinearStepsWalkColumnsThenRowsUpward) {
  const auto table = levels16();
  const struct {
    const char *name;
    Wasp_Transform step;
  } cases[] = {{"across and up", {0x4000, 0, 0x8000, 0, 0, 0}},
               {"across only: every row equals the bottom row", {0x4000, 0, 0, 0, 0, 0}},
               {"up only: rows of one colour", {0, 0, 0x4000, 0, 0, 0}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Target<uint16_t> t(7, 40);
    ComplexFill_LinearFill_Core565(&c.step, t.data(), 0x10000, table.data(), t.height, t.width, t.stride);
    for (int y = 0; y < t.height; y++)
      for (int x = 0; x < t.width; x++) {
        // The expected position is computed in 64 bits, so the reference itself cannot overflow
        // for larger steps or targets.
        const int64_t u = 0x10000 + int64_t{c.step.a} * x + int64_t{c.step.c} * y;
        const int expect = u > 0x3FFFFF ? 255 : static_cast<int>(u >> 14);
        ASSERT_EQ(t.at(x, y), expect) << x << "," << y;
      }
    EXPECT_TRUE(t.paddingIntact());
  }
}

TEST(FillCores, DitheredLinearRepeatsWithTheDitherPeriod) {
  std::vector<uint32_t> table(256);
  // The level goes into three fields whose top bits are 8, 19 and 30, directly below bits 9, 20
  // and 31, which stay clear in the table. Bits shifted lower hold the fraction that dithering
  // works on.
  for (int i = 0; i < 256; i++)
    table[i] = static_cast<uint32_t>(i) << 1 | static_cast<uint32_t>(i) << 12 | static_cast<uint32_t>(i) << 23;
  const uint32_t *dither = Wasp_Table_getDither_b5g6r5();
  // a = 0, 100 wide: 32 columns computed, the rest repeating them.
  Target<uint16_t> wide(100, 3);
  // The start 0x10C000 is level 67 and a row adds 0x20000, which is 8 levels, so the three rows
  // have levels 67, 75 and 83. Along a row the level is constant and any variation comes from the
  // dither.
  const Wasp_Transform up{0, 0, 0x20000, 0, 0, 0};
  ComplexFill_LinearFill_Core_b5g6r5_D(&up, wide.data(), 0x10C000, table.data(), dither, 5, 7, wide.height, wide.width,
                                       wide.stride);
  for (int y = 0; y < 3; y++)
    for (int x = 32; x < 100; x++) ASSERT_EQ(wide.at(x, y), wide.at(x - 32, y)) << x << "," << y;
  // The repeat check alone would also pass for a core that ignored the dither and wrote flat rows.
  // This asks for at least one different pixel among the first 32.
  bool varies = false;
  for (int x = 1; x < 32; x++) varies |= wide.at(x, 0) != wide.at(0, 0);
  EXPECT_TRUE(varies) << "the dither shows in the computed columns";
  EXPECT_TRUE(wide.paddingIntact());

  // c = 0, 70 high: rows repeat every 32.
  Target<uint16_t> tall(9, 70);
  const Wasp_Transform across{0x8000, 0, 0, 0, 0, 0};
  ComplexFill_LinearFill_Core_b5g6r5_D(&across, tall.data(), 0, table.data(), dither, 0, 0, tall.height, tall.width,
                                       tall.stride);
  // Each row is compared with the one 32 below it, so row 69 is tied to row 37 and that one to row
  // 5. The first 32 rows serve as the reference.
  for (int y = 32; y < 70; y++)
    for (int x = 0; x < 9; x++) ASSERT_EQ(tall.at(x, y), tall.at(x, y - 32)) << x << "," << y;

  // The same fill computed in full (a tiny step keeps the shortcuts off) gives the same pixels.
  Target<uint16_t> full(100, 3);
  // A step of 1 adds at most 99 to u across the row, far less than the 0x4000 of a level. The rows
  // start exactly on a level boundary, so no pixel changes level and the results stay comparable.
  const Wasp_Transform nearlyUp{1, 0, 0x20000, 0, 0, 0};
  ComplexFill_LinearFill_Core_b5g6r5_D(&nearlyUp, full.data(), 0x10C000, table.data(), dither, 5, 7, full.height,
                                       full.width, full.stride);
  // The whole buffers are compared, so this covers the padding of the second target too. It holds
  // only while both fills get the same start, table, dither and the same 5 and 7.
  EXPECT_EQ(full.bytes, wide.bytes);
}

uint32_t levelOfSquare(int32_t u, int32_t v) {
  const auto table = levels8();
  uint8_t px[4] = {};
  // One pixel is filled, so its level is the one at the starting point (u, v). The stride of 4
  // matches the four bytes of px.
  const Wasp_Transform step{0, 0, 0, 0, 0, 0};
  ComplexFill_SquareFill_Core8(&step, px, u, v, table.data(), 1, 1, 4);
  return px[0];
}

TEST(FillCores, SquareLevelsMakeConcentricRectangles) {
  for (int32_t u : {0, 0x12345, 0x100000, 0x200000, 0x3FFFFF}) {
    for (int32_t v : {0, 0x80000, 0x300000}) {
      SCOPED_TRACE(u);
      // The levels are made signed before subtracting; as unsigned values 0 - 1 would wrap to a
      // huge number. A mirrored coordinate may fall on the other side of a level boundary, hence
      // the tolerance of one.
      const int32_t a = static_cast<int32_t>(levelOfSquare(u, v));
      const int32_t b = static_cast<int32_t>(levelOfSquare(-u, v));
      EXPECT_LE(std::abs(a - b), 1) << "(u, v) and (-u, v)";
      EXPECT_EQ(levelOfSquare(u, v), levelOfSquare(v, u));
      EXPECT_EQ(levelOfSquare(u, v), levelOfSquare(u + 0x800000, v)) << "repeats every 0x800000";
    }
  }
  EXPECT_EQ(levelOfSquare(0x3FFFFF, 0x3FFFFF), 0u) << "the centre";
  EXPECT_EQ(levelOfSquare(0, 0x3FFFFF), 255u) << "an edge";
  // Here u is just past the centre line, but v is on the edge, and the coordinate nearer the edge
  // decides the level.
  EXPECT_EQ(levelOfSquare(0x400000, 0), 255u);
  // Along a ring the level follows the coordinate nearer the edge: half-way out is 128 on every side.
  for (auto [u, v] : {std::pair{0x200000, 0x3FFFFF}, std::pair{0x3FFFFF, 0x200000}, std::pair{0x600000, 0x380000},
                      std::pair{0x200000, 0x200000}})
    EXPECT_NEAR(levelOfSquare(u, v), 128u, 1) << u << "," << v;
}

// A circular fill's level at (u, v), through the 8-bit table core.
uint8_t circularLevel(int32_t u, int32_t v, int32_t b = 0) {
  const auto table = levels8();
  uint8_t px[4] = {};
  const Wasp_Transform step{0x1000, b, 0, 0, 0, 0};
  ComplexFill_CircularFill_Core8(&step, px, u, v, Wasp_Table_getRadLUT(), table.data(), 1, 1, 4);
  return px[0];
}

// The centre is at (0x3FFFFF, 0x3FFFFF) and levels grow outwards, so (0, 0x3FFFFF) is one radius
// away and gives 255. Half a radius is allowed two levels of error, while swapping u and v must
// give exactly the same level.
TEST(FillCores, CircularLevelsFollowTheDistanceFromTheCentre) {
  EXPECT_EQ(circularLevel(0x3FFFFF, 0x3FFFFF), 0) << "the centre";
  EXPECT_EQ(circularLevel(0, 0x3FFFFF), 255) << "one radius out";
  EXPECT_EQ(circularLevel(0x3FFFFF, 0), 255);
  const uint8_t half = circularLevel(0x200000, 0x3FFFFF);
  EXPECT_NEAR(half, 128, 2) << "half a radius out";
  EXPECT_EQ(circularLevel(0x200000, 0x3FFFFF), circularLevel(0x3FFFFF, 0x200000));
  // Next to the centre the finer band gives levels that keep growing with the distance.
  uint8_t previous = 0;
  // The points leave the centre on a slant, since v moves half as far as u, and cover 32
  // distances. Equal neighbouring levels pass; only a level that falls back fails.
  for (int32_t d = 0; d < 0x80000; d += 0x4000) {
    const uint8_t l = circularLevel(0x3FFFFF - d, 0x3FFFFF - d / 2);
    EXPECT_GE(l, previous) << d;
    previous = l;
  }
  // Unlike the square fill, which repeats every 0x800000, this geometry does not wrap. Coordinates
  // below 0 and from 0x800000 up must give the level of u = 0.
  for (int32_t outside : {-1, -0x100000, 0x800000, 0x7FFFFFFF}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(circularLevel(outside, 0x123456), circularLevel(0, 0x123456)) << "taken as 0";
  }
}

TEST(FillCores, CircularRowsIgnoreTheStepOfV) {
  const auto table = levels16();
  Target<uint16_t> plain(40, 6), skewed(40, 6);
  // The steps per row are not zero, so v still differs between rows. Only b, the change of v along
  // a row, differs between the two fills, and the bytes must not depend on it.
  const Wasp_Transform step{0x9000, 0, 0x1000, 0xA000, 0, 0};
  Wasp_Transform withB = step;
  withB.b = 0x12345;
  ComplexFill_CircularFill_Core565(&step, plain.data(), 0x100000, 0x200000, Wasp_Table_getRadLUT(), table.data(),
                                   plain.height, plain.width, plain.stride);
  ComplexFill_CircularFill_Core565(&withB, skewed.data(), 0x100000, 0x200000, Wasp_Table_getRadLUT(), table.data(),
                                   skewed.height, skewed.width, skewed.stride);
  EXPECT_EQ(plain.bytes, skewed.bytes);
}

TEST(FillCores, DitheringSaturatesInsteadOfWrapping) {
  // Every channel at full intensity in the dithered spread forms: any dither entry leaves it full.
  const uint32_t full565 = 0x7FEFFDFF & ~0x80100200u, full555 = 0x3FF7FDFF & ~0x40080200u;
  // The clear bits 9, 20 and 31 of the first value, and 9, 19 and 30 of the second, lie right
  // above the channel fields. A carry out of a full channel lands there rather than in the next
  // channel.
  std::vector<uint32_t> t565(256, full565), t555(256, full555);
  Target<uint16_t> a(64, 40), b(64, 40);
  const Wasp_Transform step{0x1000, 0x800, 0x700, 0x1000, 0, 0};
  ComplexFill_SquareFill_Core_b5g6r5_D(&step, a.data(), 0, 0, Wasp_Table_getDither_b5g6r5(), 3, 9, t565.data(),
                                       a.height, a.width, a.stride);
  ComplexFill_SquareFill_Core_r5g5b5x1_D(&step, b.data(), 0, 0, Wasp_Table_getDither_r5g5b5x1(), 3, 9, t555.data(),
                                         b.height, b.width, b.stride);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 64; x++) {
      ASSERT_EQ(a.at(x, y), 0xFFFF) << x << "," << y;
      ASSERT_EQ(b.at(x, y), 0x7FFF) << x << "," << y;
    }
  // Two colours from full white to full white: the same.
  const uint32_t white565 = ComplexFill_spreadMask565, white555 = ComplexFill_spreadMask555;
  // The first colour is passed shifted left by five bits and the second argument is a difference,
  // not a colour. A difference of 0 therefore keeps both ends white.
  Target<uint16_t> c(64, 40), d(64, 40);
  ComplexFill_CircularFill_Core_b5g6r5_2_D(&step, c.data(), 0x100000, 0x100000, Wasp_Table_getDither_b5g6r5(),
                                           Wasp_Table_getRadLUT(), 0, 0, white565 << 5, 0, c.height, c.width, c.stride);
  ComplexFill_LinearFill_Core_r5g5b5x1_2_D(&step, d.data(), 0x100000, white555 << 5, 0, Wasp_Table_getDither_r5g5b5x1(),
                                           0, 0, d.height, d.width, d.stride);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 64; x++) {
      ASSERT_EQ(c.at(x, y), 0xFFFF) << x << "," << y;
      ASSERT_EQ(d.at(x, y), 0x7FFF) << x << "," << y;
    }
}

TEST(FillCores, TwoColourLevelsReachTheSecondColour) {
  // Black to white over one full gradient length in each geometry: level 0 is black, the far end white.
  const uint32_t white565 = ComplexFill_spreadMask565, white555 = ComplexFill_spreadMask555;
  const Wasp_Transform none{0, 0, 0, 0, 0, 0};
  // Both arrays are indexed by geometry. The linear fill starts at u = 0 and ignores v, whereas
  // the square and circular fills have level 0 at their centre, so near and far swap places
  // between them.
  const int32_t far[][2] = {{0x3FFFFF, 0}, {0, 0}, {0, 0x3FFFFF}};  // linear, square, circular
  const int32_t nearP[][2] = {{0, 0}, {0x3FFFFF, 0x3FFFFF}, {0x3FFFFF, 0x3FFFFF}};
  for (int g = 0; g < 3; g++) {
    SCOPED_TRACE(g);
    for (int end = 0; end < 2; end++) {
      const int32_t u = end ? far[g][0] : nearP[g][0], v = end ? far[g][1] : nearP[g][1];
      uint16_t p565 = 0, p555 = 0;
      uint8_t p8[4] = {};
      const uint16_t *rad = Wasp_Table_getRadLUT();
      if (g == 0) {
        ComplexFill_LinearFill_Core565_2(&none, &p565, u, 0, white565, 1, 1, 4);
        ComplexFill_LinearFill_Core555_2(&none, &p555, u, 0, white555, 1, 1, 4);
        ComplexFill_LinearFill_Core8_2(&none, p8, u, 0, 255, 1, 1, 4);
      } else if (g == 1) {
        ComplexFill_SquareFill_Core565_2(&none, &p565, u, v, 0, white565, 1, 1, 4);
        ComplexFill_SquareFill_Core555_2(&none, &p555, u, v, 0, white555, 1, 1, 4);
        ComplexFill_SquareFill_Core8_2(&none, p8, u, v, 0, 255, 1, 1, 4);
      } else {
        ComplexFill_CircularFill_Core565_2(&none, &p565, u, v, rad, 0, white565, 1, 1, 4);
        ComplexFill_CircularFill_Core555_2(&none, &p555, u, v, rad, 0, white555, 1, 1, 4);
        ComplexFill_CircularFill_Core8_2(&none, p8, u, v, rad, 0, 255, 1, 1, 4);
      }
      // The comparison is exact on purpose: an interpolation that stopped just short of the end
      // colour would leave a channel below its maximum, and a tolerance would hide that.
      EXPECT_EQ(p565, end ? 0xFFFF : 0) << "end " << end;
      EXPECT_EQ(p555, end ? 0x7FFF : 0) << "end " << end;
      EXPECT_EQ(p8[0], end ? 255 : 0) << "end " << end;
    }
  }
}

TEST(FillCores, FiveFiveFivePixelsKeepBitFifteenClear) {
  // Colours with every bit set and a dither that pushes every channel over: bit 15 is never written.
  std::vector<uint32_t> table(256, 0xFFFFFFFF & 0x3FF7FDFF);
  std::vector<uint16_t> plain(256, 0x7FFF);
  Target<uint16_t> a(40, 40), b(40, 40);
  const Wasp_Transform step{0x3000, 0x1000, 0x2000, 0x5000, 0, 0};
  ComplexFill_CircularFill_Core_r5g5b5x1_D(&step, a.data(), 0, 0, Wasp_Table_getDither_r5g5b5x1(),
                                           Wasp_Table_getRadLUT(), 1, 2, table.data(), a.height, a.width, a.stride);
  // The height and width of a are passed for b, which works because both targets are 40 by 40; the
  // sizes have to change together.
  ComplexFill_SquareFill_Core555_2(&step, b.data(), 0, 0, ComplexFill_spreadMask555 << 5, 0xFFFFFFFF, a.height, a.width,
                                   a.stride);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) {
      ASSERT_EQ(a.at(x, y) & 0x8000, 0) << x << "," << y;
      ASSERT_EQ(b.at(x, y) & 0x8000, 0) << x << "," << y;
    }
}

TEST(FillCores, EmptyTargetsWriteNothing) {
  const auto table = levels8();
  Target<uint8_t> t(4, 4);
  const Wasp_Transform step{0x1000, 0, 0x1000, 0, 0, 0};
  // The negative height matters as well as the zeros: a loop that counts rows down and stops only
  // at exactly zero would run on from -3. The final check covers all 48 bytes, padding included.
  for (auto [h, w] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 4}}) {
    ComplexFill_LinearFill_Core8(&step, t.data(), 0, table.data(), h, w, t.stride);
    ComplexFill_SquareFill_Core8(&step, t.data(), 0, 0, table.data(), h, w, t.stride);
    ComplexFill_CircularFill_Core8(&step, t.data(), 0, 0, Wasp_Table_getRadLUT(), table.data(), h, w, t.stride);
  }
  for (uint8_t b : t.bytes) ASSERT_EQ(b, 0xA5);
}

}  // namespace
