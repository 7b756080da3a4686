// Horizontal metrics and format-0 kerning: scaling, the repeated last advance, glyphs out of range, tables
// shorter than their header says, entries of other fonts, the wrapped subtable length and the key order.
#include "font/font_errors.h"
#include "font/font_truetype.h"
#include "font_test_support.h"

using namespace font_test;

namespace {

class Metrics : public FontTest {
 protected:
  void widths(Font_Object *f, std::vector<uint16_t> glyphs, std::vector<uint16_t> *advances,
              std::vector<int16_t> *bearings, std::vector<uint16_t> cells = {}) {
    if (cells.empty()) cells.assign(glyphs.size(), 0);
    advances->assign(glyphs.size(), 0xAAAA);
    bearings->assign(glyphs.size(), 0x5555);
    ASSERT_EQ(f->methods.getWidths(f, glyphs.data(), static_cast<int32_t>(glyphs.size()), 0, cells.data(),
                                   bearings->data(), advances->data(), nullptr),
              0);
  }
};

TEST_F(Metrics, ScalesAdvancesAndBearingsAndRepeatsTheLastAdvance) {
  std::vector<uint16_t> adv;
  std::vector<int16_t> lsb;
  Font_Object *f = loadOne(fixture("hmtx_2048.ttf"));
  ASSERT_NE(f, nullptr);
  widths(f, {1, 5}, &adv, &lsb);
  EXPECT_EQ(adv, (std::vector<uint16_t>{9832, 9832}));  // 1229 x 16384 / 2048
  EXPECT_EQ(lsb, (std::vector<int16_t>{800, 800}));
  Font_Object *one = loadOne(fixture("hmtx_one_metric.ttf"));
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(Font_TrueType_getInfo(one)->numberOfHMetrics, 1);
  widths(one, {0, 1, 39, 40, 0xFFFF}, &adv, &lsb);
  // One advance for all; the bearings from the trailing array; glyphs beyond the count get nothing.
  EXPECT_EQ(adv, (std::vector<uint16_t>{9830, 9830, 9830, 0, 0}));
  EXPECT_EQ(lsb, (std::vector<int16_t>{491, 507, 1130, 0, 0}));
}

TEST_F(Metrics, LeavesTheEntriesOfOtherFontsAlone) {
  Font_Object *f = loadOne(fixture("hmtx_2048.ttf"));
  ASSERT_NE(f, nullptr);
  std::vector<uint16_t> adv;
  std::vector<int16_t> lsb;
  widths(f, {1, 1, 1}, &adv, &lsb, {0x0001, 0x0100, 0x0003});  // only the low byte names the font
  EXPECT_EQ(adv, (std::vector<uint16_t>{0xAAAA, 9832, 0xAAAA}));
  EXPECT_EQ(lsb, (std::vector<int16_t>{0x5555, 800, 0x5555}));
}

TEST_F(Metrics, StaysInsideTablesShorterThanTheirHeaderSays) {
  std::vector<uint16_t> adv;
  std::vector<int16_t> lsb;
  Font_Object *shortTable = loadOne(fixture("hmtx_short.ttf"));
  ASSERT_NE(shortTable, nullptr);
  // 40 pairs announced, 82 bytes held: 20 pairs read, the rest get bearing 0 and the last stored advance.
  widths(shortTable, {19, 20, 39}, &adv, &lsb);
  EXPECT_EQ(adv[1], adv[0]);
  EXPECT_EQ(adv[2], adv[0]);
  EXPECT_EQ(lsb[1], 0);
  EXPECT_EQ(lsb[2], 0);
  Font_Object *none = loadOne(fixture("hmtx_none.ttf"));
  ASSERT_NE(none, nullptr);
  widths(none, {0, 5}, &adv, &lsb);
  EXPECT_EQ(adv, (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(lsb, (std::vector<int16_t>{0, 0}));
}

uint16_t kerned(Font_Object *f, uint16_t left, uint16_t right, uint16_t leftCell = 0, uint16_t rightCell = 0) {
  uint16_t glyphs[2] = {left, right}, cells[2] = {leftCell, rightCell}, advances[2] = {1000, 1000};
  EXPECT_EQ(f->methods.applyKerns(f, glyphs, 2, 0, cells, advances), 0);
  EXPECT_EQ(advances[1], 1000);  // only the first glyph of a pair is adjusted
  return advances[0];
}

TEST_F(Metrics, ReadsAWrappedKernSubtableWhole) {
  Font_Object *f = loadOne(fixture("kern_wrapped.ttf"));
  ASSERT_NE(f, nullptr);
  // Pair i is (1 + i / 200, 1 + i % 200) with -(1 + i % 50) units at 1000 per em.
  for (int i : {0, 1, 13352, 26705}) {
    auto left = static_cast<uint16_t>(1 + i / 200), right = static_cast<uint16_t>(1 + i % 200);
    int32_t value = -(1 + i % 50) * 16384 / 1000;
    EXPECT_EQ(kerned(f, left, right), static_cast<uint16_t>(1000 + value)) << i;
  }
  EXPECT_EQ(static_cast<Font_Kern_Table *>(f->priv[Font_Slot_Kern])->count, 26706u);
  EXPECT_EQ(kerned(f, 1, 201), 1000);                // no such pair
  EXPECT_EQ(kerned(f, 0, 1), 1000);                  // a left glyph below those with pairs
  EXPECT_EQ(kerned(f, 134, 106), static_cast<uint16_t>(1000 - 6 * 16384 / 1000));  // the last pair's left glyph
  EXPECT_EQ(kerned(f, 135, 1), 1000);                // and those above it
  EXPECT_EQ(kerned(f, 0xFFFF, 1), 1000);
  EXPECT_EQ(kerned(f, 1, 1, 0, 1), 1000);            // the second glyph belongs to another font
  EXPECT_EQ(kerned(f, 1, 1, 1, 0), 1000);            // the first one does
}

TEST_F(Metrics, SortsKernPairsThatAreOutOfOrder) {
  Font_Object *f = loadOne(fixture("kern_unsorted.ttf"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(kerned(f, 1, 2), static_cast<uint16_t>(1000 - 1638));
  EXPECT_EQ(kerned(f, 3, 4), 1000 + 819);
  EXPECT_EQ(kerned(f, 2, 1), 1000 + 114);
  EXPECT_EQ(kerned(f, 0x8001, 2), 1000 + 147);  // left glyphs from 0x8000 sort after the others
  const auto *t = static_cast<Font_Kern_Table *>(f->priv[Font_Slot_Kern]);
  for (uint32_t i = 1; i < t->count; i++) EXPECT_LT(t->entries[i - 1].key, t->entries[i].key);
  Font_TrueType_minimise(f);
  EXPECT_EQ(f->methods.applyKerns, Font_TrueType_applyKerns);
  EXPECT_EQ(kerned(f, 0x8001, 2), 1000 + 147);
}

}  // namespace
