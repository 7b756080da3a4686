// The HWPX header and section handlers over small packages: fonts, character properties, numbering codes,
// bullets, border fills, paragraph properties with their switch, and the paragraphs, runs, text groups and
// page that the sections build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/text.h"
#include "hangul/hwpx.h"
#include "hwpx_package.h"
#include "pal/mem.h"

namespace {

using hwpx_test::Parts;

// The prefixes that the fragments below rely on. They are declared once on the root element of the
// header; hp is needed there too, because the switch inside a paragraph property uses it.
const std::string kNs = "xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:hc=\"" + hwpx_test::kCoreNs +
                        "\" xmlns:hp=\"" + hwpx_test::kParagraphNs + "\"";

// The second argument lands behind the reference list but still inside the head element, which is
// where the styles of ThePageNumberStyle go.
std::string head(const std::string &refList, const std::string &after = "") {
  return "<hh:head " + kNs + "><hh:refList>" + refList + "</hh:refList>" + after + "</hh:head>";
}

// The Hangul face announces one font less than declared and the Latin face announces one, so the
// announced total is declared. All given fonts are written under Hangul, and the two numbers can
// differ: fonts(17, 10) announces 17 and supplies 10.
std::string fonts(int declared, int given) {
  std::string s = "<hh:fontfaces itemCnt=\"2\"><hh:fontface lang=\"HANGUL\" fontCnt=\"" + std::to_string(declared - 1) +
                  "\">";
  for (int i = 0; i < given; ++i) s += "<hh:font id=\"" + std::to_string(i) + "\" face=\"F" + std::to_string(i) + "\"/>";
  return s + "</hh:fontface><hh:fontface lang=\"LATIN\" fontCnt=\"1\"/></hh:fontfaces>";
}

// One character property (id 0) and one paragraph property (id 0), the rest given.
std::string basicLists(const std::string &charPr = "", const std::string &paraPr = "",
                       const std::string &fontList = fonts(2, 2)) {
  // Property 1 has its own height and no children, so a test can switch runs between two character
  // styles by id alone.
  return fontList + "<hh:charProperties itemCnt=\"2\"><hh:charPr id=\"0\" height=\"1000\">" + charPr +
         "</hh:charPr><hh:charPr id=\"1\" height=\"2000\"/></hh:charProperties>"
         "<hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\">" +
         paraPr + "</hh:paraPr></hh:paraProperties>";
}

// A test describes a header and a section body as XML, and import() puts them into a small package
// and runs the whole import over it. Header tests then inspect the tables in context_, while
// section tests read the built tree through paragraph(). The fixture holds one import at a time,
// so a test that imports again calls TearDown and SetUp in between.
class HwpxBodyTest : public hwpx_test::HwpxTest {
 protected:
  // Imports a package with the header and the section body; the context stays for inspection.
  long import(const std::string &header, const std::string &body = "") {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", header);
    hwpx_test::setPart(parts, "Contents/section0.xml", hwpx_test::section(body));
    file_ = packageFile(parts);
    if (file_ == nullptr) return -1;
    // The three steps depend on each other in this order, and the first error ends the import and
    // is returned. The address of file_ is handed over, and TearDown closes the file only if the
    // pointer is still set afterwards.
    long err = Hwpx_Context_create(ctx_, &file_, doc_, root_, &context_);
    if (err == 0) err = Hwpx_runPrePasses(context_);
    if (err == 0) err = Hwpx_translate(context_);
    return err;
  }
  void TearDown() override {
    // The context goes first, then the file, and the base class last, since it owns what both were
    // built with.
    Hwpx_Context_destroy(context_);
    // Both pointers are cleared because tests call TearDown in the middle and the framework calls
    // it again at the end; a stale pointer would be freed twice.
    context_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
    hwpx_test::HwpxTest::TearDown();
  }

  // The n-th child of a group (claimed), null past the last.
  Edr_Object *child(Edr_Object *group, int n) {
    // Walks from the first child each time. The next sibling is claimed before the current one is
    // released, so one claim is held at the end, and the caller must release it unless the result
    // is null.
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &c), 0);
    for (int i = 0; i < n && c != nullptr; ++i) {
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return c;
  }

  // The paragraph's child groups as "text{font}/styles" joined by " | ".
  std::string describe(Edr_Object *paragraph) {
    // Texts inside a group are joined and the number after the slash counts the group's styles, so
    // "b/2" is the text b in a group with two styles. Braces appear only when the group has a font
    // family of its own.
    std::string out;
    for (int i = 0;; ++i) {
      Edr_Object *g = child(paragraph, i);
      if (g == nullptr) break;
      std::string text, font;
      for (int k = 0;; ++k) {
        Edr_Object *o = child(g, k);
        if (o == nullptr) break;
        if (Edr_Obj_isText(doc_, o)) {
          char16_t *chars = nullptr;
          EXPECT_EQ(Edr_Obj_getText(doc_, o, &chars), 0);
          // Characters from 0x80 up are written with their decimal value, not hexadecimal: the
          // black square 0x25A0 appears as U+9632 and the no-break space as U+160.
          for (const char16_t *c = chars; c != nullptr && *c != 0; ++c)
            text += *c < 0x80 ? std::string(1, static_cast<char>(*c)) : "U+" + std::to_string(*c);
          // The text is a copy that belongs to the caller, as is the style list freed further
          // down.
          Pal_Mem_free(chars);
        } else if (Edr_Obj_isStyle(doc_, o)) {
          Edr_Style_Property p;
          Edr_Style_initialiseProperty(&p);
          EXPECT_EQ(Edr_Obj_getStyleProperty(doc_, o, &p), 0);
          if (Edr_Style_getPropertyType(&p) == Edr_Style_PropertyType_FontFamily) {
            char16_t *face = Edr_Style_getPropertyString(&p);  // a copy
            font = qz_test::utf8(face);
            Pal_Mem_free(face);
          }
          Edr_Style_destroyProperty(&p);
        }
        Edr_Obj_releaseHandle(doc_, o);
      }
      uint32_t *styles = nullptr;
      EXPECT_EQ(Edr_Obj_getGroupStyles(doc_, g, &styles), 0);
      // The style list ends in a zero, which is not counted.
      int n = 0;
      while (styles != nullptr && styles[n] != 0) ++n;
      Pal_Mem_free(styles);
      if (!out.empty()) out += " | ";
      out += text + (font.empty() ? "" : "{" + font + "}") + "/" + std::to_string(n);
      Edr_Obj_releaseHandle(doc_, g);
    }
    return out;
  }

  // The n-th paragraph of the first section.
  std::string paragraph(int n) {
    Edr_Object *section = child(root_, 0);
    // A missing section or paragraph becomes a marker text, so the comparison fails with a
    // readable message and no null group is walked.
    if (section == nullptr) return "<no section>";
    Edr_Object *p = child(section, n);
    // The section can be released as soon as the paragraph has its own claim.
    Edr_Obj_releaseHandle(doc_, section);
    if (p == nullptr) return "<no paragraph>";
    std::string s = describe(p);
    Edr_Obj_releaseHandle(doc_, p);
    return s;
  }

  // Set by import() and null between imports.
  File *file_ = nullptr;
  Hwpx_Context *context_ = nullptr;
};

// ---- Header ------------------------------------------------------------------------------------------------

TEST_F(HwpxBodyTest, FontCountsAreBoundedByTheRoomOfTheFontList) {
  EXPECT_EQ(import(head(fonts(17, 17))), 0);
  // Sixteen fonts are announced for Hangul and one for Latin, 17 together; the list has room for
  // 24 by then.
  EXPECT_EQ(context_->fontCount, 17u);
  EXPECT_EQ(context_->fontCapacity, 24u);
  // F16 is the seventeenth font, one more than the Hangul face announced.
  EXPECT_EQ(qz_test::utf8(context_->fonts[16].name), "F16");
  EXPECT_EQ(context_->fontCounts[Hangul_Lang_Latin], 1u);
  TearDown();
  SetUp();
  // Seven of the announced fonts are missing, which is an error even though all ten given ones are
  // well formed.
  EXPECT_EQ(import(head(fonts(17, 10))), Hwpx_Err_Value);
  TearDown();
  SetUp();
  EXPECT_EQ(import(head("<hh:fontfaces/>")), Hwpx_Err_Value) << "no item count";
  TearDown();
  SetUp();
  EXPECT_EQ(import(head("<hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"KLINGON\"/></hh:fontfaces>")), Hwpx_Err_Value);
}

TEST_F(HwpxBodyTest, CharacterProperties) {
  std::string lists = fonts(2, 2) +
                      "<hh:charProperties itemCnt=\"3\">"
                      "<hh:charPr id=\"0\" height=\"1200\" textColor=\"#FF0000\" shadeColor=\"#000000\">"
                      "<hh:fontRef hangul=\"1\" latin=\"0\" symbol=\"2\"/><hh:ratio hangul=\"90\"/>"
                      "<hh:spacing hangul=\"-5\"/><hh:relSz latin=\"80\"/><hh:offset user=\"-3\"/>"
                      "<hh:bold/><hh:italic/><hh:underline type=\"BOTTOM\" shape=\"DOUBLE_SLIM\"/>"
                      "<hh:strikeout shape=\"SOLID\"/></hh:charPr>"
                      "<hh:charPr id=\"1\" shadeColor=\"#00FF00\" useKerning=\"1\"><hh:strikeout shape=\"3D\"/>"
                      "<hh:underline type=\"TOP\" shape=\"DOT\"/></hh:charPr>"
                      "<hh:charPr id=\"2\"/></hh:charProperties>";
  ASSERT_EQ(import(head(lists)), 0);
  ASSERT_EQ(context_->charShapeCount, 3u);
  const Hangul_CharShape &a = context_->charShapes[0];
  EXPECT_EQ(a.baseSize, 1200u);
  // Colours are stored with red in the lowest byte, so #FF0000 becomes 0xFF.
  EXPECT_EQ(a.textColour, 0xFFu);
  EXPECT_EQ(a.shadeColour, 0xFFFFFFFFu) << "shade 0 is no shade";
  EXPECT_EQ(a.faceIds[Hangul_Lang_Hangul], 1);
  // The face number is stored as read: the symbol language has no fonts in this header, and the
  // import still succeeds.
  EXPECT_EQ(a.faceIds[Hangul_Lang_Symbol], 2);
  EXPECT_EQ(a.widthRatios[Hangul_Lang_Hangul], 90);
  EXPECT_EQ(a.letterSpacings[Hangul_Lang_Hangul], -5);
  EXPECT_EQ(a.relativeSizes[Hangul_Lang_Latin], 80);
  EXPECT_EQ(a.verticalOffsets[Hangul_Lang_User], -3);
  // Bold and italic give the two lowest bits, the underline below gives 4 and its shape 0xA0, and
  // the solid strike-out gives 8.
  EXPECT_EQ(a.attributes, 1u | 2u | 4u | 0xA0u | 8u);
  const Hangul_CharShape &b = context_->charShapes[1];
  EXPECT_EQ(b.shadeColour, 0x0000FF00u);
  EXPECT_EQ(b.useKerning, 1u);
  // The underline above gives 12 and its dotted shape 0x10. Kerning is not part of this word but
  // has its own field.
  EXPECT_EQ(b.attributes, 12u | 0x10u) << "a 3D strike-out adds nothing";
  // A missing shade colour ends up the same as shade 0 in the first property.
  EXPECT_EQ(context_->charShapes[2].shadeColour, 0xFFFFFFFFu) << "no shade";
  EXPECT_NE(a.styleName, 0u) << "the end of the header makes the character rules";
  EXPECT_NE(a.styleName, b.styleName);

  // Ids count from 0 here, so with one item the id 1 is already out of range. An unknown language
  // in a font reference is a structure error, while in a font face it is a value error.
  struct Case {
    const char *what;
    std::string lists;
  } failing[] = {
      {"id equal to the count", "<hh:charProperties itemCnt=\"1\"><hh:charPr id=\"1\"/></hh:charProperties>"},
      {"no id", "<hh:charProperties itemCnt=\"1\"><hh:charPr/></hh:charProperties>"},
      {"no list", "<hh:charPr id=\"0\"/>"},
      {"unknown language", "<hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\"><hh:fontRef elvish=\"1\"/>"
                           "</hh:charPr></hh:charProperties>"},
  };
  for (const Case &c : failing) {
    TearDown();
    SetUp();
    EXPECT_EQ(import(head(c.lists)), Hwpx_Err_Structure) << c.what;
  }
}

TEST_F(HwpxBodyTest, NumberingLevelCodesAndBullets) {
  std::string lists =
      "<hh:numberings itemCnt=\"2\"><hh:numbering id=\"1\" start=\"3\">"
      "<hh:paraHead level=\"1\" numFormat=\"ROMAN_SMALL\">^1.</hh:paraHead>"
      "<hh:paraHead level=\"2\" numFormat=\"CIRCLED_DIGIT\">(^2)</hh:paraHead>"
      "<hh:paraHead>^N</hh:paraHead><hh:paraHead>N:</hh:paraHead><hh:paraHead/><hh:paraHead/><hh:paraHead/>"
      "<hh:paraHead numFormat=\"LATIN_SMALL\">^8</hh:paraHead></hh:numbering>"
      "<hh:numbering id=\"2\" start=\"1\"><hh:paraHead numFormat=\"SYMBOL\">-</hh:paraHead></hh:numbering>"
      "</hh:numberings>"
      "<hh:bullets itemCnt=\"2\"><hh:bullet id=\"1\" char=\"\xEF\x81\xAC\"/><hh:bullet id=\"2\" char=\"\xE2\x96\xB6\"/>"
      "</hh:bullets>";
  ASSERT_EQ(import(head(lists)), 0);
  const Hangul_DocInfoTables &t = context_->docInfo.tables;
  ASSERT_EQ(t.numberingCount, 2u);
  // Compares only the first tokenCount entries, so whatever lies behind them in the array does not
  // matter.
  auto codes = [](const Hangul_NumberingLevel &l) { return std::vector<uint8_t>(l.tokens, l.tokens + l.tokenCount); };
  const Hangul_NumberingBlock &n = t.numberings[0];
  // A caret with a digit becomes 7 followed by the level counted from 0: ^1 gives 7, 0 and ^2 in
  // the next check gives 7, 1. The full stop is 8 and the parentheses are 9 and 10.
  EXPECT_EQ(codes(n.levels[0]), (std::vector<uint8_t>{7, 0, 8}));
  EXPECT_EQ(codes(n.levels[1]), (std::vector<uint8_t>{9, 7, 1, 10}));
  EXPECT_EQ(codes(n.levels[2]), (std::vector<uint8_t>{0, 8})) << "caret N alone";
  EXPECT_EQ(codes(n.levels[3]), (std::vector<uint8_t>{14, 13}));
  EXPECT_EQ(n.levels[0].shape, 3u);
  EXPECT_EQ(n.levels[1].shape, 1u);
  EXPECT_EQ(n.start, 2) << "start minus one";
  EXPECT_EQ(t.numberings[1].levels[0].shape, 0u);
  // A start of 1 is kept as 0, and ANumberShowsOnceOverThreeRuns shows that the first paragraph
  // still reads "1.".
  EXPECT_EQ(t.numberings[1].start, 0);
  ASSERT_EQ(t.bulletCount, 2u);
  EXPECT_EQ(t.bullets[0], 0x25CF) << "U+F06C through the bullet map";
  // An ordinary character passes through unchanged; only the private-use one above was mapped.
  EXPECT_EQ(t.bullets[1], 0x25B6);
  // Bullet and numbering ids count from 1, so with one item both 0 and 2 are out of range.
  for (const char *bad : {"<hh:bullets itemCnt=\"1\"><hh:bullet id=\"0\" char=\"x\"/></hh:bullets>",
                          "<hh:bullets itemCnt=\"1\"><hh:bullet id=\"2\" char=\"x\"/></hh:bullets>",
                          "<hh:numberings itemCnt=\"1\"><hh:numbering id=\"2\"/></hh:numberings>"}) {
    TearDown();
    SetUp();
    EXPECT_EQ(import(head(bad)), Hwpx_Err_Value) << bad;
  }
}

TEST_F(HwpxBodyTest, ThePageNumberStyle) {
  ASSERT_EQ(import(head(basicLists(), "<hh:styles><hh:style engName=\"Body\" charPrIDRef=\"0\"/>"
                                      "<hh:style engName=\"Page Number\" charPrIDRef=\"1\"/></hh:styles>")),
            0);
  // The style is recognised by its English name, and what is kept is the character property it
  // refers to, 1, not its position in the list.
  EXPECT_EQ(context_->pageNumberCharShape, 1u);
}

TEST_F(HwpxBodyTest, BorderFills) {
  std::string lists =
      "<hh:borderFills itemCnt=\"2\"><hh:borderFill id=\"1\" threeD=\"1\" centerLine=\"CROSS\">"
      "<hh:slash type=\"CENTER\" Crooked=\"1\"/><hh:backSlash type=\"ALL\" isCounter=\"1\"/>"
      "<hh:leftBorder type=\"DASH\" width=\"0.12 mm\" color=\"#0000FF\"/><hh:rightBorder type=\"DOT\"/>"
      "<hh:topBorder type=\"NONE\"/><hh:bottomBorder type=\"SLIM_THICK_SLIM\" width=\"0.5 mm\"/>"
      "<hc:fillBrush><hc:winBrush faceColor=\"#FFFFFF\" hatchColor=\"#999999\" hatchStyle=\"CROSS\"/>"
      "</hc:fillBrush></hh:borderFill>"
      "<hh:borderFill id=\"2\"><hc:fillBrush><hc:gradation type=\"RADIAL\" angle=\"90\" colorNum=\"5\">"
      "<hc:color value=\"#FF0000\"/><hc:color value=\"#00FF00\"/><hc:color value=\"#0000FF\"/></hc:gradation>"
      "</hc:fillBrush></hh:borderFill></hh:borderFills>";
  ASSERT_EQ(import(head(lists)), 0);
  ASSERT_EQ(context_->borderFillCount, 2u);
  const Hangul_BorderFill &a = context_->borderFills[0];
  // The 3D flag, both diagonals with their options and the centre line share this one word.
  EXPECT_EQ(a.attributes, 1u | 1u << 2 | 4u << 5 | 1u << 8 | 1u << 11 | 3u << 17);
  EXPECT_EQ(a.left.kind, 2);
  // The thickness is a code, not a length: 0.12 mm is stored as 1 and 0.5 mm as 7.
  EXPECT_EQ(a.left.thickness, 1);
  // Blue lands in the third byte, the same order as for character colours.
  EXPECT_EQ(a.left.colour, 0x00FF0000u);
  EXPECT_EQ(a.right.kind, 3) << "DOT is 3 here";
  EXPECT_EQ(a.top.kind, 0);
  EXPECT_EQ(a.bottom.kind, 11);
  EXPECT_EQ(a.bottom.thickness, 7);
  EXPECT_EQ(a.fillKinds, Hangul_Fill_Solid);
  EXPECT_EQ(a.fillColour, 0x00FFFFFFu);
  EXPECT_EQ(a.patternColour, 0x00999999u);
  EXPECT_EQ(a.patternKind, 5u);
  const Hangul_Gradient &g = context_->borderFills[1].gradient;
  EXPECT_EQ(context_->borderFills[1].fillKinds, Hangul_Fill_Gradient);
  EXPECT_EQ(g.kind, 2) << "RADIAL";
  EXPECT_EQ(g.angle, 90u);
  // The announced number decides the size of both arrays; colours that were not given stay 0.
  ASSERT_EQ(g.count, 5u) << "five announced colours with three given";
  EXPECT_EQ(std::vector<uint32_t>(g.colours, g.colours + 5),
            (std::vector<uint32_t>{0xFF, 0xFF00, 0xFF0000, 0, 0}));
  // The positions divide 0 to 65535 evenly and round down: with five colours the second is 65535 /
  // 4 = 16383 and the fourth is 3 * 65535 / 4 = 49151.
  EXPECT_EQ(std::vector<uint32_t>(g.positions, g.positions + 5),
            (std::vector<uint32_t>{0, 16383, 32767, 49151, 65535}));

  TearDown();
  SetUp();
  ASSERT_EQ(import(head("<hh:borderFills itemCnt=\"2\"><hh:borderFill id=\"1\"><hc:fillBrush>"
                        "<hc:gradation type=\"LINEAR\"/></hc:fillBrush></hh:borderFill><hh:borderFill id=\"2\">"
                        "<hc:fillBrush><hc:gradation type=\"SQUARE\" colorNum=\"2\"><hc:color value=\"#010203\"/>"
                        "</hc:gradation></hc:fillBrush></hh:borderFill></hh:borderFills>")),
            0);
  // A gradation with neither a colour count nor colours still gets two colours, the fixed pair
  // checked here, at both ends of the range.
  const Hangul_Gradient &none = context_->borderFills[0].gradient;
  ASSERT_EQ(none.count, 2u);
  EXPECT_EQ(none.colours[0], 0xFF000000u);
  EXPECT_EQ(none.colours[1], 0xFF00FF00u);
  EXPECT_EQ(none.positions[1], 65535u);
  const Hangul_Gradient &two = context_->borderFills[1].gradient;
  EXPECT_EQ(two.count, 2u);
  EXPECT_EQ(two.colours[0], 0x030201u);
  EXPECT_EQ(two.positions[0], 0u);
  EXPECT_EQ(two.positions[1], 65535u);

  // Border fill ids count from 1 as well, so 0 and 2 are outside a list of one; the third case
  // announces more colours than the reader accepts.
  for (const char *bad : {"<hh:borderFills itemCnt=\"1\"><hh:borderFill id=\"0\"/></hh:borderFills>",
                          "<hh:borderFills itemCnt=\"1\"><hh:borderFill id=\"2\"/></hh:borderFills>",
                          "<hh:borderFills itemCnt=\"1\"><hh:borderFill id=\"1\"><hc:fillBrush>"
                          "<hc:gradation colorNum=\"5000\"/></hc:fillBrush></hh:borderFill></hh:borderFills>"}) {
    TearDown();
    SetUp();
    EXPECT_NE(import(head(bad)), 0) << bad;
  }
  TearDown();
  SetUp();
  // The loop above only asks for some error; this pins id 0 to the structure error, where a bullet
  // with id 0 gives a value error.
  EXPECT_EQ(import(head("<hh:borderFills itemCnt=\"1\"><hh:borderFill id=\"0\"/></hh:borderFills>")),
            Hwpx_Err_Structure);
}

TEST_F(HwpxBodyTest, ParagraphPropertiesAndTheirSwitch) {
  std::string margins = [](int left) {
    return "<hh:margin><hc:intent value=\"-" + std::to_string(left) + "\" unit=\"HWPUNIT\"/><hc:left value=\"" +
           std::to_string(left) + "\"/><hc:right value=\"7\"/><hc:prev value=\"8\"/><hc:next value=\"9\"/>"
           "</hh:margin><hh:lineSpacing type=\"FIXED\" value=\"" +
           std::to_string(left / 10) + "\"/>";
  }(0);
  // Margin and line spacing come from the same number, so each branch is recognisable by both:
  // 1000 goes with 100, 2000 with 200 and 3000 with 300.
  auto branch = [](int left) {
    return "<hh:margin><hc:left value=\"" + std::to_string(left) + "\"/></hh:margin><hh:lineSpacing type=\"AT_LEAST\" "
           "value=\"" + std::to_string(left / 10) + "\"/>";
  };
  std::string lists =
      "<hh:paraProperties itemCnt=\"3\">"
      "<hh:paraPr id=\"0\"><hh:align horizontal=\"JUSTIFY\" vertical=\"CENTER\"/>"
      "<hh:heading type=\"NUMBER\" idRef=\"1\" level=\"2\"/><hp:switch><hp:case hp:required-namespace=\"x\">" +
      branch(1000) + "</hp:case><hp:default>" + branch(2000) + "</hp:default></hp:switch>" + branch(3000) +
      "</hh:paraPr><hh:paraPr id=\"1\"><hh:align horizontal=\"DISTRIBUTE\"/>"
      "<hh:margin><hc:intent value=\"-50\"/><hc:left value=\"100\"/><hc:right value=\"7\"/><hc:prev value=\"8\"/>"
      "<hc:next value=\"9\"/></hh:margin><hh:lineSpacing type=\"BETWEEN_LINES\" value=\"160\"/></hh:paraPr>"
      "<hh:paraPr id=\"2\"><hh:align horizontal=\"CENTER\"/><hh:heading type=\"BULLET\" idRef=\"3\"/></hh:paraPr>"
      "</hh:paraProperties>";
  (void)margins;
  ASSERT_EQ(import(head(lists)), 0);
  const Hangul_DocInfoTables &t = context_->docInfo.tables;
  ASSERT_EQ(t.paraShapeCount, 3u);
  const Hangul_ParaShape &a = t.paraShapes[0];
  EXPECT_EQ(a.marginLeft, 2000) << "the default branch stands, nothing after it";
  // The spacing comes from the same default branch as the margin, 2000 / 10; a mix of branches
  // would show here.
  EXPECT_EQ(a.lineSpacing, 200);
  // The two lowest bits are the kind of line spacing, 3 for AT_LEAST here and 2 for BETWEEN_LINES
  // in the next property. The vertical centring is the 2 at bit 20, the numbered heading the 2 at
  // bit 23 and its level the 2 at bit 25.
  EXPECT_EQ(a.attributes, 3u | 1u << 7 | 2u << 20 | 2u << 23 | 2u << 25);
  // The reference is kept as written, counted from 1, and is not checked against a list: this
  // header has no numberings at all.
  EXPECT_EQ(a.numbering, 1);
  const Hangul_ParaShape &b = t.paraShapes[1];
  EXPECT_EQ(b.attributes, 2u) << "DISTRIBUTE adds nothing";
  EXPECT_EQ(b.indent, -50);
  EXPECT_EQ(b.marginLeft, 100);
  EXPECT_EQ(b.marginRight, 7);
  EXPECT_EQ(b.spaceAbove, 8);
  EXPECT_EQ(b.spaceBelow, 9);
  EXPECT_EQ(b.lineSpacing, 160);
  // Horizontal centring is the 3 at bit 2 and a bullet heading the 3 at bit 23.
  EXPECT_EQ(t.paraShapes[2].attributes, 3u << 2 | 3u << 23);
  // A bullet reference shares the field with numbering references; the heading kind in the
  // attributes tells which list it means.
  EXPECT_EQ(t.paraShapes[2].numbering, 3);
  TearDown();
  SetUp();
  EXPECT_EQ(import(head("<hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"1\"/></hh:paraProperties>")),
            Hwpx_Err_Structure);
}

// Counts from the file size no allocation past the limits; a list given twice replaces the first, and an
// error inside a switch branch frees what the branch kept (the sanitizer build sees leaks).
TEST_F(HwpxBodyTest, ListCountsAreBoundedAndListsReplaced) {
  // The order matters, since the third case is imported once more by its index after the loop.
  struct Case {
    const char *what;
    std::string header;
    long result;
  } cases[] = {
      {"too many character properties", head("<hh:charProperties itemCnt=\"70000\"/>"), Hwpx_Err_Value},
      {"too many border fills", head("<hh:borderFills itemCnt=\"4000000\"/>"), Hwpx_Err_Value},
      {"a list given twice", head("<hh:bullets itemCnt=\"1\"/><hh:bullets itemCnt=\"2\"><hh:bullet id=\"2\" "
                                  "char=\"a\"/></hh:bullets>"),
       0},
      {"a break inside a case",
       "<hh:head " + kNs + "><hh:refList><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"><hp:switch>"
                          "<hp:case hp:required-namespace=\"x\"><hh:margin></hh:refList></hh:head>",
       Hwpx_Err_Malformed},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    EXPECT_EQ(import(c.header), c.result) << c.what;
  }
  TearDown();
  SetUp();
  // Bullet id 2 is accepted only because the second list, with its count of 2, is in force;
  // against the first list it would be out of range.
  ASSERT_EQ(import(cases[2].header), 0);
  EXPECT_EQ(context_->docInfo.tables.bulletCount, 2u);
  EXPECT_EQ(context_->docInfo.tables.bullets[1], u'a');
}

// ---- Sections ----------------------------------------------------------------------------------------------

TEST_F(HwpxBodyTest, ARunWithoutTextEndsAsALineFeedInItsStyle) {
  // Three paragraphs: one whose single run is empty, one with text followed by an empty run, and
  // one without runs.
  ASSERT_EQ(import(head(basicLists()), "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"1\"/></hp:p>"
                                      "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"1\"><hp:t>x</hp:t></hp:run>"
                                      "<hp:run charPrIDRef=\"0\"/></hp:p><hp:p paraPrIDRef=\"0\"/>"),
            0);
  EXPECT_EQ(paragraph(0), "\n/1");
  EXPECT_EQ(paragraph(1), "x/1") << "a paragraph with text gets no line feed";
  EXPECT_EQ(paragraph(2), "") << "nor one without runs";
}

TEST_F(HwpxBodyTest, TextSplitsIntoPlainSymbolAndWingdingsRuns) {
  // One font more than announced is given, so F2 is there for the symbol language, whose face 0
  // the character property asks for.
  ASSERT_EQ(import(head(basicLists("<hh:fontRef symbol=\"0\"/>", "", fonts(2, 3))),
                   "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>a b \xEF\x81\xAC c</hp:t></hp:run></hp:p>"
                   "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>a\xE2\x96\xA0" "b</hp:t></hp:run></hp:p>"
                   "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>a\xE2\x96\xA0</hp:t></hp:run></hp:p>"
                   "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t> x<hp:tab/>y<hp:fwSpace/>"
                   "<hp:lineBreak/>z</hp:t></hp:run></hp:p>"),
            0);
  // U+F06C turns into the letter with its low byte, 0x6C or "l", in a Wingdings group of its own.
  // The spaces on both sides stay with the plain text.
  EXPECT_EQ(paragraph(0), "a b /1 | l{Wingdings}/1 |  c/1");
  // The symbol face is the Symbol language's first face of the run's property: the font after the Hangul
  // and Latin ones.
  EXPECT_EQ(paragraph(1), "aU+9632{F2}/1 | b/1");
  EXPECT_EQ(paragraph(2), "aU+9632/1") << "a piece that ends in a symbol gets no symbol face";
  // The space that opens the paragraph comes back as a no-break space. The tab, the fixed-width
  // space and the line break each get a group of their own and split the text around them.
  EXPECT_EQ(paragraph(3), "U+160x/1 | \t/1 | y/1 |  /1 | \n/1 | z/1");
}

TEST_F(HwpxBodyTest, TheMarkerPenColoursItsOwnTextOnly) {
  ASSERT_EQ(import(head(basicLists()),
                   "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>a<hp:markpenBegin color=\"#FFFF00\"/>"
                   "b<hp:markpenEnd/>c</hp:t><hp:t><hp:markpenBegin color=\"#00FF00\"/>d</hp:t><hp:t>e</hp:t>"
                   "</hp:run></hp:p>"),
            0);
  // The second style is the marker colour on top of the character style. The pen opened before d
  // is never closed, yet e has one style again, so the colour ends with its text element.
  EXPECT_EQ(paragraph(0), "a/1 | b/2 | c/1 | d/2 | e/1");
}

TEST_F(HwpxBodyTest, ANumberShowsOnceOverThreeRuns) {
  // Three lists work together: the paragraph property refers to numbering 1, which is defined
  // behind it in the same header.
  std::string lists = basicLists("", "<hh:heading type=\"NUMBER\" idRef=\"1\" level=\"0\"/>") +
                      "<hh:numberings itemCnt=\"1\"><hh:numbering id=\"1\" start=\"1\">"
                      "<hh:paraHead numFormat=\"DIGIT\">^1.</hh:paraHead></hh:numbering></hh:numberings>";
  ASSERT_EQ(import(head(lists), "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>a</hp:t></hp:run>"
                                "<hp:run charPrIDRef=\"1\"><hp:t>b</hp:t></hp:run><hp:run charPrIDRef=\"0\">"
                                "<hp:t>c</hp:t></hp:run></hp:p>"
                                "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>d</hp:t></hp:run></hp:p>"),
            0);
  // The number forms a group of its own in front of the first run, with a space after it, and the
  // later runs add none.
  EXPECT_EQ(paragraph(0), "1. /1 | a/1 | b/1 | c/1");
  EXPECT_EQ(paragraph(1), "2. /1 | d/1") << "the counter advanced once per paragraph";
}

// The last two cases are misplaced elements that the import tolerates with a result of 0; the
// others stop it with an error.
TEST_F(HwpxBodyTest, SectionErrors) {
  struct Case {
    const char *what;
    std::string header;
    std::string body;
    long result;
  } cases[] = {
      {"paraPrIDRef equal to the count", head(basicLists()), "<hp:p paraPrIDRef=\"1\"/>", Hwpx_Err_Structure},
      {"no paragraph shapes", head(fonts(2, 2)), "<hp:p paraPrIDRef=\"0\"/>", Hwpx_Err_Structure},
      {"text without character properties",
       head("<hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/></hh:paraProperties>"),
       "<hp:p paraPrIDRef=\"0\"><hp:run><hp:t>x</hp:t></hp:run></hp:p>", Hwpx_Err_Value},
      {"a run outside a paragraph", head(basicLists()), "<hp:run/>", 0},
      {"a tab without run", head(basicLists()), "<hp:p paraPrIDRef=\"0\"><hp:t/></hp:p>", 0},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    EXPECT_EQ(import(c.header, c.body), c.result) << c.what;
  }
}

TEST_F(HwpxBodyTest, ThePageOfTheFirstSectionProperties) {
  // Only the landscape word varies, so any difference between the two imports comes from it:
  // WIDELY leaves the flags at 0 and NARROWLY sets them to 1.
  auto body = [](const char *landscape) {
    return std::string("<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:secPr><hp:pagePr landscape=\"") +
           landscape + "\" width=\"59528\" height=\"84188\" gutterType=\"LEFT_RIGHT\"><hp:margin header=\"4252\" "
           "footer=\"4252\" gutter=\"10\" left=\"8504\" right=\"8505\" top=\"5668\" bottom=\"4252\"/></hp:pagePr>"
           "</hp:secPr></hp:run></hp:p>";
  };
  ASSERT_EQ(import(head(basicLists()), body("WIDELY")), 0);
  // A copy, so the values checked below do not depend on the context.
  Hwpx_PageDef page = context_->pageDef;
  EXPECT_EQ(page.width, 59528);
  EXPECT_EQ(page.height, 84188);
  EXPECT_EQ(page.flags, 0u);
  EXPECT_EQ(page.left, 8504);
  EXPECT_EQ(page.top, 5668);
  EXPECT_EQ(page.gutter, 10);
  EXPECT_EQ(page.gutterType, 1u);
  Edr_Object *section = child(root_, 0);
  ASSERT_NE(section, nullptr);
  uint32_t *styles = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupStyles(doc_, section, &styles), 0);
  ASSERT_NE(styles, nullptr);
  // The list would start with its closing zero if the section had no style.
  EXPECT_NE(styles[0], 0u) << "the section carries the page rule";
  Pal_Mem_free(styles);
  int32_t width = 0;
  EXPECT_EQ(Edr_Obj_getStyleLength(doc_, section, Edr_Style_PropertyType_Width, &width), 0);
  // The tree holds lengths in its own unit, so the expected width goes through the same conversion
  // as the imported one.
  EXPECT_EQ(width, Hangul_Edr_unitsToLength(59528));
  // The claim has to be given back before TearDown, which takes the document apart.
  Edr_Obj_releaseHandle(doc_, section);
  TearDown();
  SetUp();
  ASSERT_EQ(import(head(basicLists()), body("NARROWLY")), 0);
  EXPECT_EQ(context_->pageDef.flags, 1u);
  section = child(root_, 0);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(Edr_Obj_getStyleLength(doc_, section, Edr_Style_PropertyType_Width, &width), 0);
  EXPECT_EQ(width, Hangul_Edr_unitsToLength(84188)) << "the turned paper is as wide as it is high";
  Edr_Obj_releaseHandle(doc_, section);
}

}  // namespace
