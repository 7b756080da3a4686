// The properties the DOC save builds from model rules: section properties of a section and of its headers,
// a row end's cell layout and shading, colour indexes and the length rounding.
#include <string>
#include <vector>

#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "edr/stylesheet.h"
#include "msword/model.h"

namespace {

// Uppercase digits in memory order with no separators, so a little-endian 16-bit value reads low
// byte first: 1440, 0x05A0, becomes A005. With n at 0 nothing is read from b and the result is
// empty.
std::string hex(const uint8_t *b, uint32_t n) {
  std::string out;
  char buf[4];
  for (uint32_t i = 0; i < n; i++) {
    snprintf(buf, sizeof buf, "%02X", b[i]);
    out += buf;
  }
  return out;
}

// Turns style rules into hex strings through two routes: sepx() converts a free-standing rule,
// while rowEnd() takes atoms that cellStyle() got from the document's stylesheet.
class ExportSectionsTest : public doc_test::DocTest {
 protected:
  Edr_StyleRule *rule(const std::vector<Edr_Style_Property> &properties) {
    Edr_StyleRule *r = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // helper that returns one.
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    for (const Edr_Style_Property &p : properties) EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    // The fixture keeps the rule until TearDown(), so tests must not destroy the pointer they get
    // back.
    rules_.push_back(r);
    return r;
  }
  static Edr_Style_Property length(int32_t id, int32_t v) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, v);
    return p;
  }
  static Edr_Style_Property number(int32_t id, int32_t v) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, id, v);
    return p;
  }
  static Edr_Style_Property colour(int32_t id, Edr_Style_Color c) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    return p;
  }
  // Mode 0 writes a section's own properties, mode 1 those of its headers: the same top margin
  // comes out under sprm 9023 in the first and B017 in the second. The converter's buffer is freed
  // here once it is copied to text.
  std::string sepx(Edr_StyleRule *r, int mode) {
    uint8_t *bytes = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(MSWord_convertEdrPropertyToSepx(r, &bytes, &n, mode), 0);
    std::string out = hex(bytes, n);
    Pal_Mem_free(bytes);
    return out;
  }
  // A style of the document's sheet for a cell.
  uint32_t cellStyle(const std::vector<Edr_Style_Property> &properties) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    for (const Edr_Style_Property &p : properties) EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    uint32_t atom = 0;
    // This rule goes to the document's sheet and is not put in rules_, so TearDown() does not
    // destroy it. The atom returned is what a cell's list in rowEnd() refers to.
    EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &r, &atom), 0);
    return atom;
  }
  std::string rowEnd(const std::vector<std::vector<uint32_t>> &cells, int32_t depth = 1) {
    // A copy, since each cell's list of style atoms needs a closing 0 that callers leave out. An
    // empty list becomes just that 0.
    std::vector<std::vector<uint32_t>> lists = cells;
    std::vector<uint32_t *> pointers;
    for (auto &l : lists) {
      l.push_back(0);
      // Taken after the push_back, which may move the list's storage. Neither the list nor the
      // outer vector grows afterwards, so the pointers hold through the call below.
      pointers.push_back(l.data());
    }
    uint8_t *bytes = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(MSWord_builtSprmTDefTable(nullptr, doc_, 0, pointers.data(), static_cast<int32_t>(pointers.size()), depth,
                                        &bytes, &n),
              0);
    std::string out = hex(bytes, n);
    Pal_Mem_free(bytes);
    return out;
  }
  void TearDown() override {
    // Destroyed before the base fixture is taken down.
    for (Edr_StyleRule *r : rules_) Edr_StyleRule_destroy(r);
    DocTest::TearDown();
  }
  std::vector<Edr_StyleRule *> rules_;
};

// Lengths are 16.16 fixed point in inches, so 0x10000 is one inch.
constexpr int32_t kInch = 0x10000;

TEST(ExportColourTest, StandardColoursByAllFourBytes) {
  struct Case {
    uint32_t rgba;
    int index;
  };
  // Values are laid out as RRGGBBAA. Alpha takes part in the match: opaque red gives 6, but red
  // with alpha 0 gives 17, the result for a colour outside the table. White with alpha 0 is the
  // one transparent entry here that matches, as 0.
  const Case cases[] = {{0xFFFFFF00, 0}, {0x000000FF, 1}, {0xFF0000FF, 6}, {0xFFFFFFFF, 8}, {0xC0C0C0FF, 16},
                        {0x123456FF, 17}, {0xFF000000, 17}, {0x00000000, 17}};
  for (const Case &c : cases) EXPECT_EQ(exportStandardColor(c.rgba), c.index) << std::hex << c.rgba;
}

TEST(ExportTwipsTest, LengthsRoundHalfUp) {
  EXPECT_EQ(MSWord_twips(kInch), 1440);
  EXPECT_EQ(MSWord_twips(kInch / 2), 720);
  // 1/2880 inch is half a twip: (v * 45) has bit 10 set.
  EXPECT_EQ(MSWord_twips(23), 1);
  // A twip is 2048 / 45 units, about 45.5. 23 x 45 = 1035 reaches the half of 1024 and rounds up;
  // 22 x 45 = 990 falls short.
  EXPECT_EQ(MSWord_twips(22), 0);
}

TEST_F(ExportSectionsTest, ASectionsTitlePageAndItsHeadersDistances) {
  // 1440 twips = A0 05.
  Edr_StyleRule *section = rule({length(Edr_Style_PropertyType_MarginTop, kInch),
                                 number(Edr_Style_PropertyType_WenaxHeaderOdd, 5),
                                 number(Edr_Style_PropertyType_WenaxHeaderFirst, 5)});
  EXPECT_EQ(sepx(section, 0), "2390A005") << "sprmSDyaTop, no title page for equal odd and first headers";
  Edr_StyleRule *titled = rule({number(Edr_Style_PropertyType_WenaxHeaderOdd, 5),
                                number(Edr_Style_PropertyType_WenaxHeaderFirst, 6)});
  EXPECT_EQ(sepx(titled, 0), "0A3001") << "a first-page header of its own";
  Edr_StyleRule *header = rule({length(Edr_Style_PropertyType_MarginTop, kInch / 2),
                                length(Edr_Style_PropertyType_MarginBottom, kInch / 2)});
  // Half an inch is 720 twips, 0x02D0, written D002.
  EXPECT_EQ(sepx(header, 1), "17B0D00218B0D002") << "sprmSDyaHdrTop and sprmSDyaHdrBottom";
}

TEST_F(ExportSectionsTest, UnevenColumnsWriteEachWidthAndSpacing) {
  Edr_Style_Columns *columns = nullptr;
  ASSERT_EQ(Edr_Style_Columns_create(&columns, 2, 0, 0), 0);
  Edr_Style_ColumnPair a{kInch, kInch / 2}, b{2 * kInch, 0};
  Edr_Style_Columns_fill(columns, 0, &a);
  // The count is stored less one, so two columns give 0100. Each width and spacing sprm carries
  // the column's index before its value: 00 with 1440 (A005) and 720 (D002), then 01 with 2880
  // (400B). The last column has no spacing after it.
  Edr_Style_Columns_fill(columns, 1, &b);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColumns(&p, columns);
  Edr_StyleRule *r = rule({p});
  // Done before the rule is converted, so the conversion relies on what the rule holds, not on
  // this property.
  Edr_Style_destroyProperty(&p);
  // sprmSCcolumns 1, not evenly spaced, no line, spacing 720; then widths and the first spacing only.
  EXPECT_EQ(sepx(r, 0), "0B500100" "053000" "193000" "0C90D002" "03F200A005" "04F200D002" "03F201400B");
}

TEST_F(ExportSectionsTest, CellShadingByIndexAndExactColour) {
  const uint32_t white = cellStyle({colour(Edr_Style_PropertyType_BackgroundColor, {0xFF, 0xFF, 0xFF, 0xFF})});
  const uint32_t red = cellStyle({colour(Edr_Style_PropertyType_BackgroundColor, {0xFF, 0x00, 0x00, 0xFF})});
  const uint32_t clear = cellStyle({colour(Edr_Style_PropertyType_BackgroundColor, {0xFF, 0xFF, 0xFF, 0x00})});
  const std::string whiteRow = rowEnd({{white}});
  EXPECT_NE(whiteRow.find("09D6020001"), std::string::npos) << "index 8 (8 x 32 = 0x100): " << whiteRow;
  EXPECT_EQ(whiteRow.find("12D6"), std::string::npos) << "no exact shading";
  const std::string redRow = rowEnd({{red}});
  EXPECT_NE(redRow.find("09D6020001"), std::string::npos) << redRow;
  // 0A is the ten bytes of one SHD: foreground 000000FF (automatic), background FF000000 (red,
  // with a zero fourth byte), then pattern 0000.
  EXPECT_NE(redRow.find("12D60A000000FFFF0000000000"), std::string::npos) << "an exact red SHD: " << redRow;
  const std::string clearRow = rowEnd({{clear}});
  // Alpha 0 means no shading at all, though the colour bytes are those of white.
  EXPECT_EQ(clearRow.find("09D6"), std::string::npos) << clearRow;
  EXPECT_EQ(clearRow.find("12D6"), std::string::npos);
  // The row end starts with the in-table marks of its depth and always has the default cell padding.
  EXPECT_EQ(clearRow.substr(0, 4 + 6 + 6 + 12), "0000" "162401" "172401" "496601000000");
  // Six bytes follow: cells 0 up to 1, sides 0A (left 02 plus right 08), unit 03 for twips, and
  // 006C, 108 twips.
  EXPECT_NE(clearRow.find("34D60600010A036C00"), std::string::npos);
  // At depth 2 the mark 2417 gives way to the nested pair 244B and 244C, and the depth value
  // becomes 2.
  EXPECT_EQ(rowEnd({{clear}}, 2).substr(0, 4 + 6 + 12 + 6 + 6), "0000" "162401" "496602000000" "4B2401" "4C2401");
}

TEST_F(ExportSectionsTest, CellBordersGoIntoTheirTcAndDiagonalsIntoSprmsOfTheirOwn) {
  auto keyword = [](int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    return p;
  };
  const uint32_t cell = cellStyle({length(Edr_Style_PropertyType_BorderTopWidth, kInch / 72),
                                   keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Single),
                                   number(Edr_Style_PropertyType_BorderTopColorIndex, 6),
                                   keyword(Edr_Style_PropertyType_WenaxBorderTl2brStyle, Edr_Style_PropertyValue_Single),
                                   colour(Edr_Style_PropertyType_WenaxBorderTl2brColor, {0xFF, 0x00, 0x00, 0xFF}),
                                   length(Edr_Style_PropertyType_WenaxBorderTl2brWidth, kInch / 72)});
  // Widths are in eighths of a point, so the one-point borders start with 08. The top border's
  // third byte is its colour index, 06.
  const std::string row = rowEnd({{cell}});
  // The TC: no flags, then top (one point, single, red by index), left, bottom and right.
  EXPECT_NE(row.find("00000000" "08020600" "00000000" "00000000" "00000000"), std::string::npos) << row;
  // The diagonal from top left: its colour index cleared for a single line, its colour opaque.
  EXPECT_NE(row.find("20D607000110" "08020000"), std::string::npos) << row;
  // 0B counts eleven bytes: the cell range 00 to 01, side 10 for the top-left diagonal, four
  // colour bytes and four for the line. The older form above has no colour bytes, hence its 07.
  EXPECT_NE(row.find("2FD60B000110" "FF0000FF" "08020000"), std::string::npos) << row;
  EXPECT_EQ(row.find("20D607000120"), std::string::npos) << "no diagonal from top right";
}

TEST_F(ExportSectionsTest, TwentyThreeShadedCellsTakeTwoExactShadingSprms) {
  const uint32_t red = cellStyle({colour(Edr_Style_PropertyType_BackgroundColor, {0xFF, 0x00, 0x00, 0xFF}),
                                  length(Edr_Style_PropertyType_Width, kInch)});
  // 23 is the smallest count that spills over, as one shading sprm holds 22 cells.
  const std::string row = rowEnd(std::vector<std::vector<uint32_t>>(23, {red}));
  // 22 x 10 = 220, 0xDC.
  EXPECT_NE(row.find("12D6DC"), std::string::npos) << "22 cells of 10 bytes";
  EXPECT_NE(row.find("16D60A"), std::string::npos) << "the 23rd in sprmTDefTableShd2nd";
  // 0CD6 is the third shading sprm, needed only past 44 cells.
  EXPECT_EQ(row.find("0CD6"), std::string::npos);
  // The cell edges advance by each width: the 23rd cell ends at 23 inches.
  EXPECT_NE(row.find("08D6"), std::string::npos);
}

TEST_F(ExportSectionsTest, CellsPastTheSixtyFourthStayOutOfTheRow) {
  const uint32_t plain = cellStyle({length(Edr_Style_PropertyType_Width, kInch / 4)});
  const std::string row = rowEnd(std::vector<std::vector<uint32_t>>(70, {plain}));
  const size_t at = row.find("08D6");
  // Stops the test here, since npos + 4 wraps round to 3 and the substr below would compare
  // unrelated bytes.
  ASSERT_NE(at, std::string::npos);
  // cb = 1 + 2 x 65 + 20 x 64 + 1 = 1412 (0x0584), then itcMac 64.
  EXPECT_EQ(row.substr(at + 4, 6), "840540");
}

}  // namespace
