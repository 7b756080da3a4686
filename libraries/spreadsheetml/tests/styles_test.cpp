// The styles and shared-strings parts over made packages: font properties, colours with themes and tints,
// fills and differential fills, borders, XFs and their completion, table styles, indexed colours, the
// defaults, counts larger than the part, and rich-text runs.
#include "ssml_fixture.h"

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "spreadsheetml/sharedstrings.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"

#include <string>
#include <vector>

namespace {

using ssml_test::kMainNs;
using ssml_test::rels;
using ssml_test::workbook;
using ssml_test::xlsx;

// dk1 is 404040, not black, so a colour resolved to it can be told from the black that a missing
// theme gives, and a tint leaves a visible change in its value. Counted from zero, dk1 stands at 0
// and lt1 at 1, dk2 at 2 and lt2 at 3, which is the order the index swap has to undo.
constexpr const char *kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
    "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"404040\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
    "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Cambria\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";

// A package with one sheet, the styles part and, when given, the shared strings and the theme.
std::string book(const std::string &styles, const std::string &strings = "", bool theme = false) {
  // The sheet's relationship is listed whatever the arguments. Each optional part below adds its
  // relationship and its member together, so a part that is left out leaves no dangling entry
  // behind.
  std::vector<std::vector<std::string>> list = {{"rId1", "worksheet", "worksheets/sheet1.xml"}};
  std::vector<std::pair<std::string, std::string>> members;
  // An empty string means no styles part at all: neither the relationship nor the member is made,
  // and the reader has to fall back on its defaults.
  if (!styles.empty()) {
    list.push_back({"rId2", "styles", "styles.xml"});
    members.push_back({"xl/styles.xml", std::string("<styleSheet ") + kMainNs + ">" + styles + "</styleSheet>"});
  }
  // Unlike the styles, the strings come with their root element, so a test can pass one that is
  // cut short. For a part without entries pass sst(""), since an empty string leaves the part out.
  if (!strings.empty()) {
    list.push_back({"rId3", "sharedStrings", "sharedStrings.xml"});
    members.push_back({"xl/sharedStrings.xml", strings});
  }
  if (theme) {
    list.push_back({"rId4", "theme", "theme/theme1.xml"});
    members.push_back({"xl/theme/theme1.xml", kTheme});
  }
  // The relationships are written last because the list is complete only after the optional parts
  // have been added.
  members.push_back({"xl/_rels/workbook.xml.rels", rels(list)});
  return xlsx(workbook("<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"), members);
}

// The attributes are pasted straight after the namespace declaration, so they must begin with a
// space, as in " uniqueCount=\"3\"".
std::string sst(const std::string &inside, const std::string &attributes = "") {
  return std::string("<sst ") + kMainNs + attributes + ">" + inside + "</sst>";
}

// Red is the low byte and alpha the high one, the reverse of the AARRGGBB text in the XML:
// rgb(0xFF, 0xC7, 0xCE) is 0xFFCEC7FF. The alpha is fixed at opaque.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

class Styles : public ssml_test::SsmlTest {
 protected:
  // Reads the package's parts and checks the context before it goes.
  void read(const std::string &package, const std::function<void(Ssml_Translate_Context *)> &check,
            long expected = 0) {
    // Each read starts on a fresh document, so one test can read several packages in turn without
    // the earlier workbook showing in the later one.
    newDocument();
    // The context belongs to the read, so a check must not keep the pointer or anything reached
    // through it. The result is compared after the check, which lets a test look at what a failed
    // read left behind.
    EXPECT_EQ(readStylesBytes(package, check), expected);
  }
};

// The three fonts cover the ways to write a flag: a bare element means on, val takes true, false,
// 1 and 0, and an absent element leaves the default.
TEST_F(Styles, FontProperties) {
  read(book("<fonts count=\"3\"><font><sz val=\"10.5\"/><b val=\"false\"/><i val=\"true\"/><strike/>"
            "<outline val=\"0\"/><shadow val=\"1\"/><u/><vertAlign val=\"superscript\"/><name val=\"Arial\"/></font>"
            "<font><b/><u val=\"doubleAccounting\"/><vertAlign val=\"subscript\"/></font>"
            "<font><sz val=\"12\"/><b val=\"0\"/><i val=\"false\"/><u val=\"none\"/></font></fonts>"),
       [](Ssml_Translate_Context *ctx) {
         ASSERT_EQ(ctx->fontCount, 3);
         const Excel_Font *a = ctx->fonts[0];
         // Heights are in twentieths of a point: 10.5 * 20 = 210. Half points therefore stay exact
         // in an integer.
         EXPECT_EQ(a->height, 210);
         EXPECT_EQ(a->weight, ssml_font::kWeightNormal);
         // Whole-value equality also proves that outline with val 0 adds no bit and that the bare
         // strike element counts as on.
         EXPECT_EQ(a->options, ssml_font::kItalic | ssml_font::kStrike | ssml_font::kShadow);
         EXPECT_EQ(a->underline, excel_font::kUnderlineSingle);
         EXPECT_EQ(a->escapement, excel_font::kSuperscript);
         EXPECT_EQ(qz_test::utf8(a->name), "Arial");
         const Excel_Font *b = ctx->fonts[1];
         // No size was given, so this is the default of 11 points: 11 * 20 = 220.
         EXPECT_EQ(b->height, 220);
         EXPECT_EQ(b->weight, ssml_font::kWeightBold);
         EXPECT_EQ(b->underline, excel_font::kUnderlineDoubleAccounting);
         EXPECT_EQ(b->escapement, excel_font::kSubscript);
         // A font without a name is Calibri.
         EXPECT_EQ(qz_test::utf8(b->name), "Calibri");
         const Excel_Font *c = ctx->fonts[2];
         EXPECT_EQ(c->height, 240);
         EXPECT_EQ(c->weight, ssml_font::kWeightNormal);
         // Turning bold and italic off leaves no trace in a styles font. A differential font
         // differs: there the same elements raise "set" bits, because it has to say what it
         // overrides.
         EXPECT_EQ(c->options, 0);
         EXPECT_EQ(c->underline, 0);
         // One style rule per font.
         EXPECT_EQ(ctx->workbook->fontCount, 3);
         for (int i = 0; i < 3; i++) EXPECT_NE(ctx->workbook->fonts[i], nullptr);
         // The smaller font gets the larger width, 210 * 506 / 20 = 5313 against 4778 for a height
         // of 220, so the height alone does not decide it.
         uint32_t width = 0;
         EXPECT_EQ(Ssml_Stylesheet_getDefaultCharWidth(b, &width), 0);
         EXPECT_EQ(width, 4778u);
         EXPECT_EQ(Ssml_Stylesheet_getDefaultCharWidth(a, &width), 0);
         EXPECT_EQ(width, 210u * 506 / 20);
       });
}

TEST_F(Styles, Colours) {
  read(book("<fonts count=\"4\"><font><color theme=\"1\" tint=\"-0.25\"/></font><font><color rgb=\"FF00FF00\"/>"
            "</font><font><color indexed=\"10\"/></font><font><color theme=\"1\" rgb=\"FF123456\"/></font></fonts>",
            "", true),
       [](Ssml_Translate_Context *ctx) {
         ASSERT_EQ(ctx->fontCount, 4);
         // Theme 1 is dk1 (the first two are swapped), darkened by a quarter: 0x40 * 0.75 = 0x30.
         const Excel_Font *a = ctx->fonts[0];
         // This index says that the colour is to be taken from directColour and not looked up in
         // the palette.
         EXPECT_EQ(a->colourIndex, SSheet_Icv_Direct);
         EXPECT_EQ(a->directColour, rgb(0x30, 0x30, 0x30));
         EXPECT_NE(a->options & ssml_font::kColourSet, 0);
         EXPECT_EQ(ctx->fonts[1]->directColour, rgb(0, 0xFF, 0));
         // An indexed colour keeps its palette index and also has the colour resolved, so a reader
         // of either field gets an answer. The alpha is added here because the comparison is with
         // an opaque value.
         EXPECT_EQ(ctx->fonts[2]->colourIndex, 10);
         EXPECT_EQ(ctx->fonts[2]->directColour, *SSheet_Palette_getColour(ctx->workbook->palette, 10) | 0xFF000000u);
         // A theme colour wins over rgb.
         EXPECT_EQ(ctx->fonts[3]->directColour, rgb(0x40, 0x40, 0x40));
       });
  // Without a theme, a theme colour is black.
  read(book("<fonts><font><color theme=\"3\"/></font></fonts>"), [](Ssml_Translate_Context *ctx) {
    // This package carries no theme, so index 3 has nothing to resolve against. The read still
    // succeeds and the colour is opaque black, not zero.
    ASSERT_EQ(ctx->fontCount, 1);
    EXPECT_EQ(ctx->fonts[0]->directColour, rgb(0, 0, 0));
  });
}

// The XFs refer to fills and borders by position, so the ids below count from 0 in the lists of
// the same package. The fourth XF is there for the counts; its fields are not checked.
TEST_F(Styles, FillsBordersAndXfs) {
  read(book("<fills count=\"3\"><fill><patternFill patternType=\"none\"><fgColor rgb=\"FFFF0000\"/></patternFill>"
            "</fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/><bgColor indexed=\"64\"/>"
            "</patternFill></fill><fill><gradientFill><stop position=\"0\"><color rgb=\"FF0000FF\"/></stop>"
            "<stop position=\"1\"><color rgb=\"FFFFFFFF\"/></stop></gradientFill></fill></fills>"
            "<borders count=\"2\"><border/><border diagonalUp=\"1\" diagonalDown=\"1\"><left style=\"thin\">"
            "<color rgb=\"FFFF0000\"/></left><right/><top style=\"bogus\"/><bottom style=\"double\"/>"
            "<diagonal style=\"hair\"><color indexed=\"8\"/></diagonal></border></borders>"
            "<cellXfs count=\"4\"><xf fontId=\"0\" fillId=\"1\" borderId=\"1\" numFmtId=\"14\" applyFill=\"1\"/>"
            "<xf fillId=\"2\" borderId=\"9\" xfId=\"1\" quotePrefix=\"1\" applyProtection=\"1\"><alignment "
            "horizontal=\"distributed\" vertical=\"top\" wrapText=\"true\" textRotation=\"45\" indent=\"2\" "
            "readingOrder=\"2\"/><protection locked=\"0\"/></xf><xf fillId=\"1\" applyFill=\"0\" "
            "applyAlignment=\"0\"><alignment horizontal=\"right\"/><protection locked=\"0\"/></xf>"
            "<xf fillId=\"1\"/></cellXfs><cellStyleXfs><xf fillId=\"2\"/></cellStyleXfs>"),
       [](Ssml_Translate_Context *ctx) {
         CompactTable_Workbook *wb = ctx->workbook;
         // The xf inside cellStyleXfs is not counted: a fifth entry here would mean that the two
         // lists had been mixed, and the style numbers of cells would no longer match.
         ASSERT_EQ(wb->xfCount, 4u);
         const CompactTable_XF &a = wb->xfs[0];
         EXPECT_EQ(a.fls, 1);
         EXPECT_EQ(a.rgbFore, rgb(0, 0xFF, 0));
         EXPECT_EQ(a.ifmt, 14);
         EXPECT_NE(a.formatString, nullptr);
         // The style names become numbers: thin is 1, double 6 and hair 7. A side with no style
         // gets 14, the value that stands for no line of its own.
         EXPECT_EQ(a.borderStyle[CompactTable_Border_Left], 1);
         EXPECT_EQ(a.rgbBorder[CompactTable_Border_Left], rgb(0xFF, 0, 0));
         EXPECT_EQ(a.borderStyle[CompactTable_Border_Right], 14);
         EXPECT_EQ(a.borderStyle[CompactTable_Border_Top], 14);  // an unknown style keeps the default
         EXPECT_EQ(a.borderStyle[CompactTable_Border_Bottom], 6);
         // One diagonal element serves both directions; diagonalUp and diagonalDown choose which
         // of the two slots receive its style and colour.
         EXPECT_EQ(a.borderStyle[CompactTable_Border_RisingDiagonal], 7);
         EXPECT_EQ(a.borderStyle[CompactTable_Border_FallingDiagonal], 7);
         EXPECT_EQ(a.icvBorder[CompactTable_Border_FallingDiagonal], 8);
         // This XF has no alignment child, so the value shows the defaults: bits 0 to 2, the
         // horizontal alignment, are 0 and bits 4 to 6, the vertical one, are 2, hence 2 << 4 =
         // 0x20.
         EXPECT_EQ(a.grbit2, 0x0020);
         EXPECT_EQ(a.editFlags, CompactTable_XF_Locked);
         // The gradient is its first stop's colour; a border id past the borders is border 0.
         const CompactTable_XF &b = wb->xfs[1];
         // This XF has no applyFill and its fill is used all the same; only an explicit 0, as in
         // the third XF, takes it away.
         EXPECT_EQ(b.fls, 1);
         EXPECT_EQ(b.rgbFore, rgb(0, 0, 0xFF));
         // borderId 9 is past the two borders given. Border 0 is empty, so its left side shows 14
         // where border 1 would show 1.
         EXPECT_EQ(b.borderStyle[CompactTable_Border_Left], 14);
         EXPECT_EQ(b.grbit2 & 0x7, 2);  // distributed is centre
         // vertical="top" is stored as 0, unlike the 2 that stands there when nothing is given, so
         // this also proves that the attribute was read.
         EXPECT_EQ((b.grbit2 >> 4) & 0x7, 0);
         EXPECT_NE(b.grbit2 & 0x8, 0);
         EXPECT_NE(b.grbit2 & 0x80, 0);
         // The rotation fills the byte above the alignment bits, so the shift leaves the plain 45.
         EXPECT_EQ(b.grbit2 >> 8, 45);
         EXPECT_EQ(b.cIndent, 2);
         EXPECT_EQ(b.order, 128);
         // Equality shows two things at once: quotePrefix added its flag, and locked="0" under
         // applyProtection="1" removed the Locked flag that an XF otherwise starts with.
         EXPECT_EQ(b.editFlags, CompactTable_XF_QuotePrefix);
         // applyFill="0" zeroes the fill; applyAlignment="0" skips the alignment; protection needs
         // applyProtection.
         const CompactTable_XF &c = wb->xfs[2];
         EXPECT_EQ(c.fls, 0);
         EXPECT_EQ(c.grbit2 & 0x7, 0);
         EXPECT_EQ(c.editFlags, CompactTable_XF_Locked);
         // A fill without a pattern is none, whatever its colours.
         EXPECT_EQ(ctx->fills[0].pattern, 0u);
         // The red fgColor of the file is thrown away and the default colour put in its place, so
         // code that reads the foreground without looking at the pattern gets no stray red.
         EXPECT_EQ(ctx->fills[0].foreground, SSheet_Palette_getDefaultColour(1));
         // One cell style rule per XF.
         EXPECT_EQ(ArrayListPtr_size(wb->styleRules), 4);
       });
}

// What a format says of protection is kept as given, for the save to write it back.
TEST_F(Styles, ProtectionIsKeptAsGiven) {
  // The bit fields tell what the file said and locked what it amounts to. They differ when
  // protection is given without a locked attribute: lockedGiven is 0, yet the cell is locked by
  // default. Note that applyProtection="0" gives the same four values as no attribute.
  struct Case {
    const char *xf;
    uint32_t applyGiven, apply, lockedGiven;
    bool locked;
  } cases[] = {
      {"<xf applyProtection=\"1\"><protection locked=\"0\"/></xf>", 1, 1, 1, false},
      {"<xf applyProtection=\"true\"><protection locked=\"1\" hidden=\"1\"/></xf>", 1, 1, 1, true},
      {"<xf applyProtection=\"1\"><protection hidden=\"1\"/></xf>", 1, 1, 0, true},
      {"<xf applyProtection=\"1\"/>", 1, 1, 0, true},
      // Without applyProtection the protection child is not read.
      {"<xf><protection locked=\"0\"/></xf>", 0, 0, 0, true},
      {"<xf applyProtection=\"0\"><protection locked=\"0\"/></xf>", 0, 0, 0, true},
      {"<xf/>", 0, 0, 0, true},
  };
  for (const Case &c : cases) {
    // The second xf shows that nothing carries over from the one before it.
    read(book(std::string("<cellXfs>") + c.xf + "<xf/></cellXfs>"), [&c](Ssml_Translate_Context *ctx) {
      ASSERT_EQ(ctx->workbook->xfCount, 2u) << c.xf;
      const CompactTable_XF &x = ctx->workbook->xfs[0];
      EXPECT_EQ(x.applyProtectionGiven, c.applyGiven) << c.xf;
      EXPECT_EQ(x.applyProtection, c.apply) << c.xf;
      EXPECT_EQ(x.lockedGiven, c.lockedGiven) << c.xf;
      EXPECT_EQ((x.editFlags & CompactTable_XF_Locked) != 0, c.locked) << c.xf;
      const CompactTable_XF &next = ctx->workbook->xfs[1];
      // The three fields are ORed so that one comparison covers them: the result is 0 only if each
      // of them is 0.
      EXPECT_EQ(next.applyProtectionGiven | next.applyProtection | next.lockedGiven, 0u) << c.xf;
      EXPECT_NE(next.editFlags & CompactTable_XF_Locked, 0) << c.xf;
    });
  }
}

// Cells name an XF by its position in cellXfs. If equal entries were merged, the numbers after
// them would shift and cells would take the wrong format.
TEST_F(Styles, IdenticalXfsStayApart) {
  read(book("<cellXfs><xf fontId=\"0\"/><xf fontId=\"0\"/></cellXfs>"), [](Ssml_Translate_Context *ctx) {
    EXPECT_EQ(ctx->workbook->xfCount, 2u);
  });
}

TEST_F(Styles, WithoutBordersAndWithoutTheParts) {
  // Completion without borders gives four sides of no line with index 22, then the defaults add a border.
  read(book("<fonts><font/></fonts><fills><fill><patternFill/></fill></fills><cellXfs><xf/></cellXfs>"),
       [](Ssml_Translate_Context *ctx) {
         const CompactTable_XF &xf = ctx->workbook->xfs[0];
         for (int e = 0; e < 4; e++) {
           EXPECT_EQ(xf.icvBorder[e], 22);
           EXPECT_EQ(xf.borderStyle[e], 14);
         }
         // The border added by the defaults comes after the XF was completed, which is why the XF
         // above holds the values for no border and not those of border 0.
         EXPECT_EQ(ctx->borderCapacity, 1u);
         // Still one: the defaults supply an XF when the list is empty, and do not add one to a
         // list that has entries.
         EXPECT_EQ(ctx->workbook->xfCount, 1u);
       });
  // No styles part: one font, one fill, one border and one XF.
  read(book(""), [](Ssml_Translate_Context *ctx) {
    EXPECT_EQ(ctx->workbook->xfCount, 1u);
    EXPECT_EQ(ctx->fontCount, 1);
    EXPECT_EQ(qz_test::utf8(ctx->fonts[0]->name), "Calibri");
    EXPECT_EQ(ctx->fillCapacity, 1u);
    EXPECT_EQ(ctx->borderCapacity, 1u);
    // The same pointer, not an equal copy: the default XF refers to the very font that the
    // defaults put into the context.
    EXPECT_EQ(ctx->workbook->xfs[0].fontRecord, ctx->fonts[0]);
    EXPECT_EQ(CompactTable_SharedString_getNumber(ctx->workbook), 0u);
  });
}

TEST_F(Styles, DifferentialFormats) {
  read(book("<dxfs count=\"3\"><dxf><font><b/><i val=\"0\"/><sz val=\"9\"/><color auto=\"1\"/><name val=\"X\"/>"
            "</font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill><border><left style=\"thin\"/>"
            "<vertical style=\"medium\"/><horizontal style=\"dashed\"/></border></dxf>"
            "<dxf><fill><patternFill><bgColor indexed=\"1\"/></patternFill></fill></dxf><dxf/></dxfs>"),
       [](Ssml_Translate_Context *ctx) {
         CompactTable_Workbook *wb = ctx->workbook;
         // List 1 holds the formats of the styles part. List 0 is kept for the formats of the
         // built-in table styles, so an index means nothing without its list.
         CompactTable_Dxf *a = CompactTable_nthDxf(wb, 1, 0);
         ASSERT_NE(a, nullptr);
         auto *font = static_cast<Excel_Font *>(a->font);
         ASSERT_NE(font, nullptr);
         EXPECT_EQ(font->weight, ssml_font::kWeightBold);
         EXPECT_EQ(font->height, 180);
         // The font names X, but a differential font keeps no name, so applying it leaves the
         // cell's typeface alone.
         EXPECT_EQ(font->name, nullptr);
         // val="0" sets kItalicSet without kItalic, which reads as "not italic" and so can
         // override an italic cell; without the set bit the format would have no say. The height
         // and the automatic colour are recorded in the same way.
         EXPECT_EQ(font->options, ssml_font::kWeightSet | ssml_font::kItalicSet | ssml_font::kHeightSet |
                                      ssml_font::kColourSet | ssml_font::kAutoColour);
         auto *fill = static_cast<Ssml_Fill *>(a->fill);
         ASSERT_NE(fill, nullptr);
         // No patternType is given, and in a differential fill that means solid. The visible
         // colour then comes from bgColor, so it is found in the foreground here.
         EXPECT_EQ(fill->pattern, 1u);
         EXPECT_EQ(fill->foreground, rgb(0xFF, 0xC7, 0xCE));
         auto *border = static_cast<Ssml_DxfBorder *>(a->border);
         ASSERT_NE(border, nullptr);
         // Slot 2 of the outer edges is the left side and slot 3 the right; the right side was not
         // named and shows 14.
         EXPECT_EQ(border->outer.styles[2], 1u);
         EXPECT_EQ(border->outer.styles[3], 14u);
         ASSERT_TRUE(border->hasInner);
         // For the inner lines slot 2 is the vertical and slot 1 the horizontal line. Slot 0 has
         // no inner line to hold and stays 0, not 14.
         EXPECT_EQ(border->inner.styles[2], 2u);
         EXPECT_EQ(border->inner.styles[1], 3u);
         EXPECT_EQ(border->inner.styles[0], 0u);
         // A differential fill of background index 1 is dropped.
         CompactTable_Dxf *b = CompactTable_nthDxf(wb, 1, 1);
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->fill, nullptr);
         // An empty dxf keeps its place in the list. Skipping it would move the later formats and
         // break every dxfId that points past it.
         EXPECT_NE(CompactTable_nthDxf(wb, 1, 2), nullptr);
       });
}

TEST_F(Styles, NumberFormatsTableStylesAndIndexedColours) {
  std::string colours;
  for (int i = 0; i < 64; i++) {
    char hex[16];
    // The alpha is written as 00 to show that it is ignored. Eight digits and the terminator need
    // 9 of the 16 bytes; entry 8 is "0008F708".
    std::snprintf(hex, sizeof hex, "00%02X%02X%02X", i, 255 - i, i);
    colours += std::string("<rgbColor rgb=\"") + hex + "\"/>";
  }
  read(book("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/><numFmt numFmtId=\"99999\" "
            "formatCode=\"x\"/></numFmts><colors><indexedColors>" + colours +
            "</indexedColors></colors><dxfs><dxf><numFmt numFmtId=\"165\" formatCode=\"y\"/></dxf></dxfs>"
            "<tableStyles count=\"1\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"P\">"
            "<tableStyle name=\"Mine\" count=\"1\"><tableStyleElement type=\"headerRow\" dxfId=\"0\"/>"
            "<tableStyleElement type=\"bogus\" dxfId=\"3\" size=\"2\"/></tableStyle><tableStyle name=\"Over\"/>"
            "</tableStyles>"),
       [](Ssml_Translate_Context *ctx) {
         CompactTable_Workbook *wb = ctx->workbook;
         EXPECT_EQ(qz_test::utf8(CompactTable_Workbook_getFormatStringByIndex(wb, 164)), "0.000");
         // A number format inside a dxf stays out of the workbook's table, so looking up its id
         // finds nothing.
         EXPECT_EQ(CompactTable_Workbook_getFormatStringByIndex(wb, 165), nullptr);
         // Entries 8 to 63 of the 64 replace the palette, made opaque.
         for (int i = 8; i < 64; i++) EXPECT_EQ(wb->palette[i - 8], rgb(i, 255 - i, i)) << i;
         // The count of 1 on tableStyles is a limit: the second style, "Over", is dropped.
         ASSERT_EQ(ctx->tableStyleCount, 1u);
         Ssml_TableStyle *style = ctx->tableStyles[0];
         EXPECT_EQ(qz_test::utf8(style->name), "Mine");
         // The count on a single style is no limit: it says 1 and both elements are kept.
         ASSERT_EQ(style->count, 2u);
         EXPECT_EQ(style->elements[0].type, 9u);
         // An element without a size covers one row or column.
         EXPECT_EQ(style->elements[0].size, 1u);
         EXPECT_EQ(style->elements[1].type, Ssml_TableStyleElement_Other);
         // The format index is kept as written although the dxfs hold a single entry, so whoever
         // applies the style has to check the index against the list.
         EXPECT_EQ(style->elements[1].dxf, 3u);
         EXPECT_EQ(style->elements[1].size, 2u);
         EXPECT_EQ(qz_test::utf8(ctx->defaultTableStyle), "TableStyleMedium9");
       });
}

TEST_F(Styles, CountsLargerThanThePart) {
  // Counts the part's bytes cannot hold preallocate only what they can, and the lists still grow.
  read(book("<fonts count=\"2147483647\"><font/><font/></fonts><fills count=\"4000000000\"><fill><patternFill/>"
            "</fill></fills><borders count=\"4000000000\"><border/></borders><dxfs count=\"2000000000\"><dxf/>"
            "</dxfs><cellXfs count=\"4000000000\"><xf/></cellXfs>",
            sst("<si><t>a</t></si><si><t>b</t></si><si><t>c</t></si>", " uniqueCount=\"2147483647\"")),
       [](Ssml_Translate_Context *ctx) {
         // The lengths come from the elements that were read; the count attribute can at most
         // influence how much room is reserved.
         EXPECT_EQ(ctx->fontCount, 2);
         // The bound is loose on purpose of being independent of element sizes: it merely has to
         // lie far below the billions that were asked for.
         EXPECT_LT(ctx->fontCapacity, 200);
         EXPECT_LT(ctx->fillCapacity, 200u);
         EXPECT_LT(ctx->borderCapacity, 200u);
         EXPECT_EQ(CompactTable_SharedString_getNumber(ctx->workbook), 3u);
       });
}

TEST_F(Styles, SharedStringsWithRuns) {
  read(book("<fonts><font><b/><name val=\"Arial\"/></font></fonts>",
            sst("<si><r><rPr><b/><rFont val=\"Arial\"/></rPr><t>Ab</t></r><r><t>c</t></r></si>"
                "<si><t>plain</t><rPh><t>ignored</t></rPh></si><si/>"
                "<si><r><rPr><b/></rPr><t>x</t></r><r><rPr><b/></rPr><t>y</t></r></si>"
                "<si><r><rPr><i/><rFont val=\"Z\"/><sz val=\"10.5\"/></rPr><t>p</t></r>"
                "<r><rPr><i/><rFont val=\"Z\"/><sz val=\"10.5\"/></rPr><t>q</t></r></si>")),
       [](Ssml_Translate_Context *ctx) {
         CompactTable_Workbook *wb = ctx->workbook;
         ASSERT_EQ(CompactTable_SharedString_getNumber(wb), 5u);
         CompactTable_SharedString *a = CompactTable_SharedString_getEntry(wb, 0);
         EXPECT_EQ(qz_test::utf8(a->text), "Abc");
         ASSERT_EQ(a->runCount, 2);
         // Each run holds its first character.
         EXPECT_EQ(a->runs[0].position, 0);
         EXPECT_EQ(a->runs[1].position, 2);
         // 0 means that the run has no font of its own. Other values are one more than the index
         // into the context's fonts, hence the subtraction below.
         EXPECT_EQ(a->runs[1].font, 0);
         ASSERT_GT(a->runs[0].font, 0);
         const Excel_Font *bold = ctx->fonts[a->runs[0].font - 1];
         EXPECT_EQ(bold->weight, ssml_font::kWeightBold);
         // The run font has no height of its own, so it is a font of its own, not the styles part's.
         EXPECT_EQ(bold->height, 0);
         EXPECT_EQ(qz_test::utf8(CompactTable_SharedString_getString(wb, 1)), "plain");
         // An empty si has no text but still takes number 2; otherwise cells that refer to the
         // later strings would show the wrong ones.
         EXPECT_EQ(CompactTable_SharedString_getString(wb, 2), nullptr);
         // Runs without a name never share a font; runs with equal named fonts do.
         CompactTable_SharedString *d = CompactTable_SharedString_getEntry(wb, 3);
         ASSERT_EQ(d->runCount, 2);
         EXPECT_NE(d->runs[0].font, d->runs[1].font);
         CompactTable_SharedString *e = CompactTable_SharedString_getEntry(wb, 4);
         ASSERT_EQ(e->runCount, 2);
         EXPECT_EQ(e->runs[0].font, e->runs[1].font);
         // The size of a run is scaled like that of a styles font, 10.5 * 20 = 210, and the shared
         // font keeps the italic flag as well.
         EXPECT_EQ(ctx->fonts[e->runs[0].font - 1]->height, 210);
         EXPECT_NE(ctx->fonts[e->runs[0].font - 1]->options & ssml_font::kItalic, 0);
       });
}

TEST_F(Styles, CutAndEmptyParts) {
  // 30214 is 0x7606, the error for XML that ends too early. The check is empty because just the
  // returned code matters here.
  read(book("<fonts><font><b/>"), [](Ssml_Translate_Context *) {}, 30214);
  read(book("", sst("<si><t>kept</t></si><si><t>cut")), [](Ssml_Translate_Context *ctx) {
    // What a cut part made still reaches the workbook.
    EXPECT_EQ(CompactTable_SharedString_getNumber(ctx->workbook), 2u);
  }, 30214);
  // The part exists but holds no items. That is no error and gives the same count as a package
  // without the part.
  read(book("", sst("")), [](Ssml_Translate_Context *ctx) {
    EXPECT_EQ(CompactTable_SharedString_getNumber(ctx->workbook), 0u);
  });
}

TEST_F(Styles, InlineItemBuilder) {
  // The context is built by hand, without a package or parser. Zeroing it matters, since the
  // builder starts from its empty stack, buffer and item list.
  Ssml_Translate_Context ctx{};
  EXPECT_EQ(Ssml_Sst_initialiseRichText(&ctx), 0);
  EXPECT_EQ(ctx.itemCount, 1);
  // The calls follow the order in which a parser meets the markup: the item is started, the is
  // element is on the stack, addText puts t on top, the characters collect in tempBuffer and
  // endText moves them into the item.
  Ssml_Utils_pushElement(&ctx.elementStack, ssml_element::kIs);
  Ssml_Sst_addText(&ctx);
  EXPECT_EQ(Ssml_Utils_peekElement(&ctx.elementStack), ssml_element::kT);
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("inline", -1, &ctx.tempBuffer), 0);
  Ssml_Sst_endText(&ctx);
  EXPECT_EQ(qz_test::utf8(ctx.items[0].text), "inline");
  // Starting again reuses item 0 and clears its text, so one inline string cannot leak into the
  // next cell.
  EXPECT_EQ(Ssml_Sst_initialiseRichText(&ctx), 0);
  EXPECT_EQ(ctx.items[0].text, nullptr);
  // The context was not made by a read, so the test has to free what the calls above allocated.
  Ssml_Stylesheet_freeContext(&ctx);
  EXPECT_EQ(Ssml_Sst_initialiseRichText(nullptr), Ssml_Err_BadArgument);
}

TEST_F(Styles, ThemeIndexSwapAndElementTypes) {
  // The first two pairs trade places and the indexes from 4 up stay. 4 and 11 are the first and
  // the last that must not move.
  const uint32_t cases[][2] = {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {4, 4}, {11, 11}};
  for (const auto &c : cases) {
    uint32_t index = c[0];
    Ssml_Stylesheet_adjustThemeIndex(&index);
    EXPECT_EQ(index, c[1]);
  }
  EXPECT_EQ(Ssml_Stylesheet_tableStyleElementType("wholeTable"), 0u);
  EXPECT_EQ(Ssml_Stylesheet_tableStyleElementType("thirdRowSubheading"), 27u);
  // An unknown name is not an error. It yields a number beyond the real types, so the element can
  // be kept without matching any part of a table.
  EXPECT_EQ(Ssml_Stylesheet_tableStyleElementType("nothing"), 30u);
}

}  // namespace
