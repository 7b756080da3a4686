// The default palette, colour indexes with their special values and the nearest palette colour.
#include <gtest/gtest.h>

#include <cstdint>

#include "ssheet/errors.h"
#include "ssheet/palette.h"

namespace {

// 0xRRGGBB as an opaque colour word, red in the lowest byte.
constexpr uint32_t rgb(uint32_t rrggbb) {
  // The outer bytes swap places, the middle one stays and the alpha byte is set: 0x123456 becomes
  // 0xFF563412.
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16) | 0xFF000000u;
}

class Palette : public ::testing::Test {
 protected:
  // Every test gets a fresh copy of the default palette, so it can change entries without
  // affecting the others.
  void SetUp() override { ASSERT_EQ(SSheet_Palette_copyDefault(SSheet_PaletteBytes, palette_), 0); }
  uint32_t palette_[SSheet_PaletteEntries] = {};
};

// Entry i answers to colour index i + 8, so entry 2 is icv 10 and entry 55 is icv 63.
TEST_F(Palette, TheDefaultPaletteAndItsCopy) {
  EXPECT_EQ(palette_[0], rgb(0x000000));
  EXPECT_EQ(palette_[2], rgb(0xFF0000));  // icv 10
  EXPECT_EQ(palette_[5], rgb(0xFFFF00));  // icv 13
  EXPECT_EQ(palette_[14], rgb(0xC0C0C0));
  EXPECT_EQ(palette_[55], rgb(0x333333));                         // icv 63
  EXPECT_EQ(SSheet_Palette_getDefaultColour(10), rgb(0x000080));  // icv 18
  EXPECT_EQ(SSheet_Palette_getDefaultColour(16), rgb(0x9999FF));
  // One past the last entry gives white instead of reading outside the table.
  EXPECT_EQ(SSheet_Palette_getDefaultColour(56), rgb(0xFFFFFF));
  uint32_t other[SSheet_PaletteEntries];
  // 56 entries of four bytes need 224, so one byte less is refused.
  EXPECT_EQ(SSheet_Palette_copyDefault(223, other), ssheet_err::kBadArgument);
  EXPECT_EQ(SSheet_Palette_copyDefault(SSheet_PaletteBytes, nullptr), ssheet_err::kMissingArgument);
}

TEST_F(Palette, BiffEntriesBecomeOpaqueColours) {
  // The fourth byte of an entry is ignored: 0x00 and 0x7F both end as opaque.
  const uint8_t entries[] = {0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD, 0xEF, 0x7F};
  ASSERT_EQ(SSheet_Palette_read(entries, 2, palette_), 0);
  EXPECT_EQ(palette_[0], rgb(0x123456));
  EXPECT_EQ(palette_[1], rgb(0xABCDEF));
  EXPECT_EQ(palette_[2], rgb(0xFF0000)) << "entries past the count stay";
  // Sixty entries are offered but only 56 fit; writing them all would run past the end of
  // palette_.
  uint8_t many[4 * 60] = {};
  many[4 * 55] = 0x11;
  many[4 * 56] = 0x22;  // past the palette: not read
  ASSERT_EQ(SSheet_Palette_read(many, 60, palette_), 0);
  EXPECT_EQ(palette_[55], rgb(0x110000));
  EXPECT_EQ(SSheet_Palette_read(nullptr, 1, palette_), ssheet_err::kMissingArgument);
}

// Indexes 0 to 7 repeat the first eight entries and 8 to 63 cover the palette in order, so the
// changed entry 5 shows under both 5 and 13. Indexes above that have fixed colours that do not
// come from the palette.
TEST_F(Palette, ColourIndexesWithTheirSpecialValues) {
  palette_[5] = rgb(0x010203);
  struct Case {
    uint32_t icv;
    uint32_t colour;
  };
  const Case cases[] = {
      {5, rgb(0x010203)},  {13, rgb(0x010203)}, {8, rgb(0x000000)},   {10, rgb(0xFF0000)},  {63, rgb(0x333333)},
      {64, rgb(0x000000)}, {77, rgb(0x000000)}, {79, rgb(0x000000)},  {127, rgb(0x000000)}, {65, rgb(0xFFFFFF)},
      {78, rgb(0xFFFFFF)}, {67, rgb(0xC0C0C0)}, {100, rgb(0xFFFFFF)}, {240, rgb(0xFFFFFF)},
  };
  for (const Case &c : cases) {
    const uint32_t *colour = SSheet_Palette_getColour(palette_, c.icv);
    ASSERT_NE(colour, nullptr) << c.icv;
    EXPECT_EQ(*colour, c.colour) << c.icv;
    // Only 240 gives the caller's own colour back; the other indexes ignore the fallback.
    EXPECT_EQ(SSheet_getColor(palette_, c.icv, rgb(0xABCDEF)), c.icv == 240 ? rgb(0xABCDEF) : c.colour) << c.icv;
  }
  // Without a palette the pointer form returns null, whereas SSheet_getColor still gives a colour:
  // the fallback for 240 and white for 10.
  EXPECT_EQ(SSheet_Palette_getColour(nullptr, 10), nullptr);
  EXPECT_EQ(SSheet_getColor(nullptr, 240, rgb(0x123456)), rgb(0x123456));
  EXPECT_EQ(SSheet_getColor(nullptr, 10, 0), rgb(0xFFFFFF));
  EXPECT_EQ(SSheet_Palette_getIcvFromIndex(0), 8u);
  EXPECT_EQ(SSheet_Palette_getIcvFromIndex(55), 63u);
  // A position outside the palette on either side gives 8, the index of the first entry.
  EXPECT_EQ(SSheet_Palette_getIcvFromIndex(56), 8u);
  EXPECT_EQ(SSheet_Palette_getIcvFromIndex(-1), 8u);
}

// An exact match wins, and of equal matches the first: 0x0000FF is both entry 4 and entry 39 and
// gives 4 + 8 = 12.
TEST_F(Palette, TheNearestColourByLuma) {
  struct Case {
    uint32_t colour;
    uint32_t icv;
  };
  const Case cases[] = {
      {rgb(0xFF0000), 10}, {rgb(0xFE0000), 10},
      {rgb(0xFF0001), 10}, {rgb(0x0000FF), 12},  // also entry 39, later in the palette
      {rgb(0x000001), 8},  {rgb(0x343434), 63},
      {rgb(0xFEFEFE), 9},  {rgb(0xFF0000) & 0x00FFFFFF, 10},  // alpha is not compared
  };
  for (const Case &c : cases)
    EXPECT_EQ(SSheet_Palette_getIcvFromColor(palette_, c.colour, 0), c.icv) << std::hex << c.colour;
  // A colour midway between two entries in red alone is as far from both; the lower index wins.
  uint32_t two[SSheet_PaletteEntries];
  // White everywhere else keeps the other entries far from the dark reds, so only entries 1 and 3
  // compete.
  for (uint32_t &e : two) e = rgb(0xFFFFFF);
  // Both reds lie 0x10 from 0x200000. The higher entry is written first here, but the search goes
  // by index, so entry 1 wins with 1 + 8 = 9.
  two[3] = rgb(0x100000);
  two[1] = rgb(0x300000);
  EXPECT_EQ(SSheet_Palette_getIcvFromColor(two, rgb(0x200000), 0), 9u);
  // With no palette to search, the first index is the answer.
  EXPECT_EQ(SSheet_Palette_getIcvFromColor(nullptr, rgb(0xFF0000), 0), 8u);
}

}  // namespace
