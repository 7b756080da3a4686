// Draw files imported into the model: the page group and its sheet, positions, texts with their fonts,
// paths with their styles, groups, tagged objects, options and JPEG pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawfile_fixture.h"
#include "wasp/transform.h"

namespace drawfile_test {
namespace {

using draw::kInch;
using draw::kPoint;

// The file every object type of the importer appears in once at least.
std::string everything(const std::string &jpeg) {
  draw::Path triangle;
  triangle.outline = draw::rgb(0, 0, 255);
  triangle.width = 2 * kPoint;
  // The two triangle numbers are sixteenths of the line width. The expected rule multiplies the
  // converted width by 32 and 48 and shifts right by 4, so this cap is twice as wide and three
  // times as long as the line is thick.
  triangle.style = draw::kJoinRound | draw::startCap(draw::kCapTriangle) | draw::triangle(32, 48);
  // The box is expected to reach the control points at 2 inches, although the curve itself rises
  // only to 1.75. The page's Position for this path is therefore the height less 2 * 65536.
  triangle.components.move(kInch, kInch)
      .line(2 * kInch, kInch)
      .cubic(2 * kInch, 2 * kInch, kInch, 2 * kInch, kInch, kInch)
      .close()
      .end();
  draw::Path red;
  red.fill = draw::rgb(255, 0, 0);
  // Without an outline the rule is expected as Filled, with no stroke, join or cap properties in
  // it.
  red.outline = draw::kTransparent;
  red.components.move(0, 0).line(kInch, 0).line(0, kInch).close().end();
  // A quarter turn in 16.16 fixed point, where 0x10000 is 1, followed by a shift. The four matrix
  // values are expected unchanged in WenaxTransform, while the shift goes through conv as a
  // coordinate does.
  const int32_t rotate[6] = {0, 0x10000, -0x10000, 0, 5 * kPoint, 7 * kPoint};
  // The font table stands ahead of the texts that use its numbers 1, 3 and 4. "Tag" gives no font
  // and is expected in monospace at 12 points. The group names, the tag 0x1234 and the two words
  // behind the tagged text leave no trace in the expected dump.
  return draw::file(
      draw::options(draw::paperA(4), 0) +
      draw::fontTable({{1, "Trinity.Medium"}, {3, "Homerton.Bold"}, {4, "Fancy.Bold.Italic"}}) +
      draw::text({"Hello", 72 * kPoint, 700 * kPoint, 3, 20 * kPoint, draw::rgb(0, 128, 0)}) +
      draw::transformedText(rotate, {"Turned", 100 * kPoint, 100 * kPoint, 4}) + draw::path(triangle) +
      draw::group(draw::group(draw::path(red), "inner") + draw::text({"Deep", kInch, kInch, 1}), "outer") +
      draw::tagged(0x1234, draw::text({"Tag", 2 * kInch, 2 * kInch}), draw::words({7, 7})) +
      draw::jpeg({jpeg, 3 * kInch, 3 * kInch, 2 * kInch, kInch, 120, 90, 0x20000, 0x8000}));
}

TEST_F(DrawFileTest, EveryObjectTypeBuildsThePage) {
  const std::string jpeg = jpegBytes();
  ASSERT_FALSE(jpeg.empty());
  ASSERT_EQ(import(everything(jpeg)), 0);
  EXPECT_EQ(pageLine(), "group 0 .page {Height 767408; Width 542733}");
  // Positions count down from the page's top; a path's and a picture's from the top of its box.
  const int32_t h = 767408;
  // Used for the texts below that give no size of their own; "Hello" asks for 20 points and has
  // its size written out.
  const std::string size12 = "FontSize " + std::to_string(conv(12 * kPoint));
  const std::string normal = "FontStretch Normal; FontStyle Normal; FontVariant Normal";
  // Two more spaces of indent mean one level deeper, and a Position line stands before the group
  // it places. The picture's box starts at 3 inches and is 1 inch high, so its top is 4 * 65536
  // up. Its scales 0x20000 and 0x8000 double the width to 262144 and halve the height to 32768.
  const std::string expected =
      "  style Position " + std::to_string(conv(72 * kPoint)) + "," + std::to_string(h - conv(700 * kPoint)) + "\n" +
      "  group 0 .text {Color 0,128,0,255; FontFamily \"Helvetica\"; FontSize " + std::to_string(conv(20 * kPoint)) +
      "; " + normal + "; FontWeight Bold}\n" + "    text \"Hello\"\n" + "  style Position " +
      std::to_string(conv(100 * kPoint)) + "," + std::to_string(h - conv(100 * kPoint)) + "\n" +
      "  group 0 .text {Color 0,0,0,255; FontFamily \"Fancy\"; " + size12 +
      "; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight Bold; WenaxTransform 0,65536,-65536,0," +
      std::to_string(conv(5 * kPoint)) + "," + std::to_string(conv(7 * kPoint)) + "}\n" + "    text \"Turned\"\n" +
      "  style Position 65536," + std::to_string(h - 2 * 65536) + "\n" +
      "  group 0 .path {WenaxEndCapStyle Butt; WenaxJoinStyle Round; WenaxPathStyle Stroked; WenaxStartCapStyle "
      "Triangle; "
      "WenaxStrokeColor 0,0,255,255; WenaxStrokeWidth " +
      std::to_string(conv(2 * kPoint)) + "; WenaxTriangleCapLength " + std::to_string((conv(2 * kPoint) * 48) >> 4) +
      "; WenaxTriangleCapWidth " + std::to_string((conv(2 * kPoint) * 32) >> 4) + "}\n" +
      "    path M 65536,65536 L 131072,65536 C 131072,131072 65536,131072 65536,65536 Z\n" + "  group 0 .group\n" +
      "    group 0 .group\n" + "      style Position 0," + std::to_string(h - 65536) + "\n" +
      "      group 0 .path {Color 255,0,0,255; WenaxPathStyle Filled; WenaxWindingRule NonZero}\n" +
      "        path M 0,0 L 65536,0 L 0,65536 Z\n" + "    style Position 65536," + std::to_string(h - 65536) + "\n" +
      "    group 0 .text {Color 0,0,0,255; FontFamily \"Times\"; " + size12 + "; " + normal + "; FontWeight 500}\n" +
      "      text \"Deep\"\n" + "  group 0 .tagged\n" + "    style Position 131072," + std::to_string(h - 131072) +
      "\n" + "    group 0 .text {Color 0,0,0,255; FontFamily \"monospace\"; " + size12 + "; " + normal +
      "; FontWeight Normal}\n" + "      text \"Tag\"\n" + "  style Position 196608," + std::to_string(h - 4 * 65536) +
      "\n" + "  group 0 .image {Height " + std::to_string(fix16_mul(65536, 0x8000)) + "; Width " +
      std::to_string(fix16_mul(2 * 65536, 0x20000)) + "}\n" + "    image\n";
  // The whole dump is compared, so an extra, missing or reordered object fails here as well as a
  // wrong value.
  EXPECT_EQ(page(), expected);
  // The picture's file holds the data without its padding, decoded at once with the x resolution.
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(made()[0].bytes, jpeg);
  EXPECT_EQ(made()[0].flags, 517);
  EXPECT_EQ(made()[0].resolution, 120);

  // A second import of the same bytes builds the same model.
  const std::string first = page();
  // The dump was copied into first beforehand, because page() shows the model of the latest
  // import.
  ASSERT_EQ(import(everything(jpeg)), 0);
  EXPECT_EQ(page(), first);
}

TEST_F(DrawFileTest, TheSheetStylesTheSixNames) {
  // A file without objects still gets its page group and its sheet. With no options object the
  // page has neither Height nor Width.
  ASSERT_EQ(import(draw::file("")), 0);
  EXPECT_EQ(pageLine(), "group 0 .page");
  EXPECT_EQ(page(), "");
  // Atoms 1 to 6: group, image, page, path, tagged, text.
  EXPECT_EQ(qz_test::dumpStyleSheets(doc_),
            "sheet 0\n"
            "  1 {}\n"
            "  2 {Display Block}\n"
            "  3 {BackgroundColor 255,255,255,255}\n"
            "  4 {Display Block}\n"
            "  5 {}\n"
            "  6 {}\n");
  for (auto [atom, name] : {std::pair{1u, "group"}, std::pair{2u, "image"}, std::pair{3u, "page"},
                            std::pair{4u, "path"}, std::pair{5u, "tagged"}, std::pair{6u, "text"}}) {
    // Starts at 0, which is none of the expected atoms, so a lookup that leaves it untouched fails
    // the comparison.
    uint32_t found = 0;
    EXPECT_EQ(Edr_Dict_findCharString(doc_, name, &found), 0);
    EXPECT_EQ(found, atom) << name;
  }
}

// The font values a text gets, from its line of the dump: family, stretch, style, variant and weight.
std::string fontOf(const std::string &page) {
  // The searches for the size and the closing brace start at the family, so they stay within the
  // first text's rule even when other rules come before it.
  size_t from = page.find("FontFamily"), size = page.find("; FontSize", from), to = page.find("}", from);
  // Handing back the whole page makes the caller's comparison fail with the full dump in its
  // message.
  if (from == std::string::npos || size == std::string::npos || to == std::string::npos) return page;
  // Skips the "; " already found and looks for the semicolon that ends the size. The result joins
  // what stands before "; FontSize" to what follows its value. This needs a property after
  // FontSize, which is FontStretch in these dumps.
  size_t afterSize = page.find(";", size + 2);
  return page.substr(from, size - from) + page.substr(afterSize, to - afterSize);
}

TEST_F(DrawFileTest, FontNamesMapToFamilies) {
  // The name goes into a font table and font is what fontOf must then return. Matching is
  // case-sensitive: "Homerton.bold" misses the table, keeps Homerton as its family, and its small
  // "bold" gives no weight. In "Odd.MediumDemi" Demi's 600 wins over Medium's 500. A family is cut
  // to 31 characters, yet the weight behind the full stop still counts.
  struct Case {
    const char *name;
    const char *font;
  } cases[] = {
      {"Homerton.Bold",
       "FontFamily \"Helvetica\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight Bold"},
      {"Churchill.Medium.Italic",
       "FontFamily \"ZapfChancery\"; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight 500"},
      {"Clare.Demi.Oblique",
       "FontFamily \"AvantGarde\"; FontStretch Normal; FontStyle Oblique; FontVariant Normal; FontWeight 600"},
      {"Corpus.Medium",
       "FontFamily \"Courier\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight 500"},
      {"NewHall.Bold.Italic",
       "FontFamily \"NewCenturySchlbk\"; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight Bold"},
      {"Pembroke.Medium.Italic",
       "FontFamily \"Palatino\"; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight 500"},
      {"Robinson.Light",
       "FontFamily \"Bookman\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight 200"},
      {"Selwyn",
       "FontFamily \"ZapfDingbats\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight Normal"},
      {"Sidney", "FontFamily \"Symbol\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight Normal"},
      {"Trinity.Bold.Italic",
       "FontFamily \"Times\"; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight Bold"},
      // Names the table does not hold: the family before the first full stop, weight and style after it.
      {"Fancy.Bold.Italic",
       "FontFamily \"Fancy\"; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight Bold"},
      {"Fancy", "FontFamily \"Fancy\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight Normal"},
      {"Odd.LightOblique",
       "FontFamily \"Odd\"; FontStretch Normal; FontStyle Oblique; FontVariant Normal; FontWeight 200"},
      {"Odd.MediumDemi",
       "FontFamily \"Odd\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight 600"},
      {"Homerton.bold",
       "FontFamily \"Homerton\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight Normal"},
      {"AFamilyNameOfMoreThanThirtyOneCharacters.Bold",
       "FontFamily \"AFamilyNameOfMoreThanThirtyOneC\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; "
       "FontWeight Bold"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The number 9 ties the text to the table's entry; size and position play no part, since
    // fontOf leaves out the size and the position stands outside the rule.
    ASSERT_EQ(import(draw::file(draw::fontTable({{9, c.name}}) + draw::text({"x", 0, 0, 9}))), 0);
    EXPECT_EQ(fontOf(page()), c.font);
  }
}

TEST_F(DrawFileTest, FontNumbersWithoutMappingUseTheSystemFont) {
  // The same values that a text with no font number gets.
  const char *system =
      "FontFamily \"monospace\"; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight Normal";
  // No table at all; a number the table does not give; the table ends at number 0.
  for (const std::string &objects :
       {draw::text({"x", 0, 0, 3}), draw::fontTable({{1, "Homerton.Bold"}}) + draw::text({"x", 0, 0, 2}),
        draw::fontTable({{1, "Sidney"}, {0, "Selwyn"}, {2, "Homerton.Bold"}}) + draw::text({"x", 0, 0, 2})}) {
    // In the third file the entry for number 2 stands behind the one with number 0, so it is not
    // read and the text's number 2 stays without a name.
    ASSERT_EQ(import(draw::file(objects)), 0);
    EXPECT_EQ(fontOf(page()), system);
  }
  // A number given again takes its new name; the font number is the style word's low byte.
  ASSERT_EQ(import(draw::file(draw::fontTable({{5, "Fancy"}}) + draw::fontTable({{5, "Sidney"}}) +
                              draw::text({"x", 0, 0, 0x305}))),
            0);
  // The first 20 characters are exactly the family and its semicolon. Style word 0x305 has the low
  // byte 5, and the later table's Sidney, not Fancy, decides what 5 means.
  EXPECT_EQ(fontOf(page()).substr(0, 20), "FontFamily \"Symbol\";");
}

TEST_F(DrawFileTest, TextIsLatin1UpToItsFirstNul) {
  // The bytes E9 and A3 are one character each in Latin-1 and become the UTF-8 pairs C3 A9 and C2
  // A3 in the model.
  std::string chars = "caf\xE9 \xA3";
  // Appended as a single char, because a 0 inside a string literal would end the string built from
  // it.
  chars += '\0';
  chars += "after";
  ASSERT_EQ(import(draw::file(draw::text({chars, 0, 0}))), 0);
  EXPECT_NE(page().find("text \"caf\xC3\xA9 \xC2\xA3\"\n"), std::string::npos) << page();
  // Characters that run to the object's end without a 0 are all taken.
  std::string object = draw::text({"abcd", 0, 0});
  object.resize(object.size() - 4);  // the padding word that holds the 0
  // Writes the shorter length into the low byte of the object's size word, so the object ends
  // right after "abcd". One byte is enough because an object with four characters stays below 256
  // bytes.
  object[4] = static_cast<char>(object.size());
  ASSERT_EQ(import(draw::file(object)), 0);
  EXPECT_NE(page().find("text \"abcd\"\n"), std::string::npos) << page();
}

// The properties of a rule as the dump lists them, by name.
std::string byName(const std::string &rule) {
  std::vector<std::string> parts;
  // After the last piece end is the rule's size, so at moves past it and the loop stops. "B 2; A
  // 1" gives "B 2" from 0 to 3 and "A 1" from 5 to 8, then at is 10. The result is "A 1; B 2". An
  // empty rule gives one empty piece and comes back empty.
  for (size_t at = 0; at <= rule.size();) {
    size_t end = std::min(rule.find("; ", at), rule.size());
    parts.push_back(rule.substr(at, end - at));
    at = end + 2;
  }
  // Each piece begins with its property's name, so sorting whole pieces orders them by name.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string &p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// The rule of the one path in the file.
std::string pathRule(const std::string &page) {
  size_t from = page.find(".path {"), to = page.find("}\n", from);
  // The 7 is the length of ".path {", so the braces are left out of the result. Without a path the
  // whole page comes back and shows up in the failure message.
  return from == std::string::npos ? page : page.substr(from + 7, to - from - 7);
}

TEST_F(DrawFileTest, PathStylesFollowTheColoursAndTheStyleWord) {
  const uint32_t red = draw::rgb(255, 0, 0), blue = draw::rgb(0, 0, 255);
  const std::string w = std::to_string(conv(kPoint));
  struct Case {
    // A width whose low 16 bits are 0 is expected as a stroke of 227, for 0 and 0x10000 alike. The
    // last case measures its cap from that: 227 * 16 >> 4 is 227 wide and 227 * 8 >> 4 is 113
    // long. Its join value 3 comes out as Bevel, as kJoinBevel does.
    uint32_t fill, outline, width, style;
    // Written in whatever order reads well, since byName sorts it before the comparison.
    std::string rule;
  } cases[] = {
      {red, draw::kTransparent, kPoint, 0, "WenaxPathStyle Filled; Color 255,0,0,255; WenaxWindingRule NonZero"},
      {red, draw::kTransparent, 0, draw::kEvenOdd,
       "WenaxPathStyle Filled; Color 255,0,0,255; WenaxWindingRule EvenOdd"},
      {draw::kTransparent, blue, 0, 0,
       "WenaxPathStyle Stroked; WenaxStrokeColor 0,0,255,255; WenaxStrokeWidth 227; WenaxJoinStyle Mitre; "
       "WenaxStartCapStyle Butt; WenaxEndCapStyle Butt"},
      // Only the width's low 16 bits count.
      {draw::kTransparent, blue, 0x10000u | kPoint, draw::kJoinBevel | draw::endCap(1) | draw::startCap(2),
       "WenaxPathStyle Stroked; WenaxStrokeColor 0,0,255,255; WenaxStrokeWidth " + w +
           "; WenaxJoinStyle Bevel; WenaxStartCapStyle Square; WenaxEndCapStyle Round"},
      {red, blue, 0x10000, 3 | draw::endCap(draw::kCapTriangle) | draw::triangle(16, 8),
       "WenaxPathStyle FilledAndStroked; Color 255,0,0,255; WenaxWindingRule NonZero; WenaxStrokeColor 0,0,255,255; "
       "WenaxStrokeWidth 227; WenaxJoinStyle Bevel; WenaxStartCapStyle Butt; WenaxEndCapStyle Triangle; "
       "WenaxTriangleCapWidth 227; WenaxTriangleCapLength 113"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rule);
    draw::Path p{c.fill, c.outline, c.width, c.style, {}, {}};
    p.components.move(0, 0).line(kInch, kInch).end();
    ASSERT_EQ(import(draw::file(draw::path(p))), 0);
    EXPECT_EQ(pathRule(page()), byName(c.rule));
    // Whatever the style, the geometry must come out the same.
    EXPECT_NE(page().find("path M 0,0 L 65536,65536\n"), std::string::npos) << page();
  }
}

TEST_F(DrawFileTest, DashPatternsArePassedOver) {
  draw::Path p;
  p.style = draw::kDashed;
  // The path comes out right only when the reader steps over the whole pattern to the components
  // behind it; stopping short would take dash lengths for component tags.
  p.dashes = {0, 3 * kPoint, kPoint, 2 * kPoint};
  p.components.move(0, 0).line(kInch, 0).end();
  ASSERT_EQ(import(draw::file(draw::path(p))), 0);
  EXPECT_NE(page().find("path M 0,0 L 65536,0\n"), std::string::npos) << page();
}

TEST_F(DrawFileTest, APathTransparentInFillAndOutlineAddsNoPathObject) {
  draw::Path p{draw::kTransparent, draw::kTransparent, 0, 0, {}, {}};
  p.components.move(0, 0).line(kInch, 0).line(0, kInch).close().end();
  ASSERT_EQ(import(draw::file(draw::path(p))), 0);
  EXPECT_EQ(page().find("path M"), std::string::npos) << page();
  // Its components are read all the same.
  p.components.tag(3, {});
  // The tag 3 was added behind the end component, where reading has already stopped, so the import
  // still succeeds.
  ASSERT_EQ(import(draw::file(draw::path(p))), 0);
  p.components = {};
  p.components.move(0, 0).tag(3, {});
  // With no end in front of it the same tag is reached, and the import fails although the path
  // would have added nothing.
  EXPECT_EQ(import(draw::file(draw::path(p))), DrawFile_Err_BadPathTag);
}

TEST_F(DrawFileTest, OptionsGiveThePaperSize) {
  struct Case {
    uint32_t paper, flags;
    // Each paper number halves the longer side of the one before. A4 is A0 with both sides halved
    // twice: 3069632 / 4 is 767408 high, and 2170935 / 4 is 542733.75, kept as 542733 wide.
    // Landscape swaps the two.
    int32_t width, height;
  } cases[] = {
      {draw::paperA(4), 0, 542733, 767408},
      {draw::paperA(4), draw::kLandscape, 767408, 542733},
      {draw::paperA(0), 0, 2170935, 3069632},
      {draw::paperA(3), 0, 767408, 1085467},
      {draw::paperA(5), 0, 383704, 542733},
      {draw::paperA(8), 0, 135683, 191852},
      // Below 512, A0.
      {0, 0, 2170935, 3069632},
      {0x1FF, draw::kLandscape, 3069632, 2170935},
      // A paper word this large leaves nothing of the sheet.
      {0xFFFFFF00u, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.paper);
    // The text sits 10 points above the bottom, so its Position depends on the height just set. On
    // the sheet of height 0 it becomes negative.
    ASSERT_EQ(import(draw::file(draw::options(c.paper, c.flags) + draw::text({"x", 0, 10 * kPoint}))), 0);
    EXPECT_EQ(pageLine(),
              "group 0 .page {Height " + std::to_string(c.height) + "; Width " + std::to_string(c.width) + "}");
    // The later objects are placed on the new page.
    EXPECT_NE(page().find("style Position 0," + std::to_string(c.height - conv(10 * kPoint)) + "\n"), std::string::npos)
        << page();
  }
}

TEST_F(DrawFileTest, SkippedObjectsAddNothing) {
  // Sprites, text areas, text columns, transformed sprites and other types, with bodies of any length.
  std::string skipped;
  // The body is the type's remainder by 7, times 4 bytes long: none for type 14, 24 for type 13.
  // Type 0x80000002 differs from 2 in its top bit alone, so the whole type word has to decide.
  for (uint32_t type : {3u, 4u, 5u, 8u, 9u, 10u, 13u, 14u, 15u, 17u, 0x80000002u})
    skipped += draw::object(type, {}, std::string(type % 7 * 4, '\x02'));
  ASSERT_EQ(import(draw::file(skipped + draw::text({"after", 0, 0}))), 0);
  // The first group of the dump must be the text's, so nothing stands before it. Two failed
  // searches would be equal too, which is why the next check asks for the text itself.
  EXPECT_EQ(page().find("group 0 .text"), page().find("group"));
  EXPECT_NE(page().find("text \"after\""), std::string::npos) << page();
  EXPECT_TRUE(made().empty());
}

TEST_F(DrawFileTest, TaggedObjectsPassOverWhatFollowsTheirObject) {
  // A path object's bytes after the tagged text would be an error if read.
  draw::Path broken;
  broken.components.move(0, 0).tag(3, {});
  ASSERT_EQ(
      import(draw::file(draw::tagged(1, draw::text({"in", 0, 0}), draw::path(broken)) + draw::text({"out", 0, 0}))), 0);
  EXPECT_NE(page().find("text \"in\""), std::string::npos);
  // Reading goes on at the end given by the tagged object's own size, so the object behind it is
  // found.
  EXPECT_NE(page().find("text \"out\""), std::string::npos);
}

TEST_F(DrawFileTest, LongObjectsCrossTheSourcesWindows) {
  // A text of 10,000 characters and a font table and a path that both straddle 4,096-byte boundaries.
  std::string longText(10000, 'a');
  // A different last character shows up a text that lost its tail.
  longText[9999] = 'z';
  draw::Path p;
  p.components.move(0, 0);
  // x grows with each line and y runs through 0 to 6 points, so a point read from the wrong place
  // would show. At 12 bytes a line, 599 lines are longer than a window and must cross a boundary
  // wherever the path starts.
  for (int i = 1; i < 600; ++i) p.components.line(i * kPoint, (i % 7) * kPoint);
  p.components.end();
  ASSERT_EQ(import(draw::file(draw::text({longText, 0, 0}) + draw::fontTable({{1, std::string(3000, 'F')}}) +
                              draw::path(p) + draw::text({"end", 0, 0, 1}))),
            0);
  EXPECT_NE(page().find(longText), std::string::npos);
  // The last point has i = 599, and 599 % 7 is 4.
  EXPECT_NE(page().find("L " + std::to_string(conv(599 * kPoint)) + "," + std::to_string(conv(4 * kPoint)) + "\n"),
            std::string::npos);
  EXPECT_NE(page().find("FontFamily \"" + std::string(31, 'F') + "\""), std::string::npos);
}

TEST_F(DrawFileTest, AFileEndingAtAWindowsEndIsReadToTheEnd) {
  // The last window the file gives is full, so the end shows only when the next read gives nothing.
  for (size_t total : {4096u, 8192u}) {
    SCOPED_TRACE(total);
    std::string bytes = draw::file(draw::text({"x", 0, 0}));
    // The 11 bytes besides the name are the object's type and size (8), the font number, the
    // name's closing 0 and one byte of padding.
    bytes += draw::fontTable({{1, std::string(total - bytes.size() - 11, 'F')}});
    // If the builder's layout changed, the file would miss the window's end and the test would
    // pass without testing it; this stops it instead.
    ASSERT_EQ(bytes.size(), total);
    EXPECT_EQ(import(bytes), 0);
    EXPECT_NE(page().find("text \"x\""), std::string::npos);
  }
}

}  // namespace
}  // namespace drawfile_test
