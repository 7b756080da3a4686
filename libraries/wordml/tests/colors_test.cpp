// Highlight colours and their standard colours, the shading rule, colour mixing and relationship targets.
#include "wordml_fixture.h"

#include "wordml/colors.h"
#include "wordml/ppr.h"

#include "package/opc.h"

namespace {

using wordml_test::WordmlTest;

// A highlight's name and its standard colour must both lead back to the same index. The number 17
// is the answer of a lookup that finds nothing: here a name in the wrong case, a null name, orange
// and colour 18.
TEST(Highlights, NamesIndexesAndStandardColoursRoundTrip) {
  for (int32_t i = 0; i < Wordml_HighlightCount; i++) {
    const char *name = Wordml_stringFromHighlightColor(i);
    // Stops the test at a missing name, before the null pointer could reach the comparison or the
    // failure message below.
    ASSERT_NE(name, nullptr) << i;
    EXPECT_EQ(Wordml_highlightColorFromString(name), i);
    EXPECT_EQ(Wordml_highlightColorFromEdrColor(Wordml_edrColorFromHighlightColor(i)), i) << name;
  }
  EXPECT_EQ(Wordml_highlightColorFromString("darkYellow"), 9);
  EXPECT_EQ(Wordml_highlightColorFromString("Yellow"), 17);
  EXPECT_EQ(Wordml_highlightColorFromString(nullptr), 17);
  EXPECT_EQ(Wordml_stringFromHighlightColor(17), nullptr);
  EXPECT_EQ(Wordml_stringFromHighlightColor(-1), nullptr);
  EXPECT_EQ(Wordml_edrColorFromHighlightColor(17), 17);
  EXPECT_EQ(Wordml_edrColorFromHighlightColor(2), 0);  // cyan is aqua
  EXPECT_EQ(Wordml_highlightColorFromEdrColor(10), 17);  // orange has no highlight
  EXPECT_EQ(Wordml_highlightColorFromEdrColor(18), 17);
  // The two 17s differ: as a highlight index it means no highlight, as a standard colour it is
  // transparent, which has the index 13.
  EXPECT_EQ(Wordml_highlightColorFromEdrColor(17), 13);  // transparent is "none"
}

TEST(Shading, SharesAndTheRule) {
  int32_t share = -1, fill = -1;
  // Shares are counted in thousandths, and the fill receives what the pattern leaves: 1000 - 250 =
  // 750.
  EXPECT_EQ(Wordml_getShadingPercent(11, &share, &fill), 250);
  EXPECT_EQ(fill, 750);
  EXPECT_EQ(Wordml_getShadingPercent(29, &share, &fill), 1000);
  EXPECT_EQ(Wordml_getShadingPercent(0, &share, &fill), 0);
  EXPECT_EQ(Wordml_getShadingPercent(5, &share, &fill), 0);
  EXPECT_EQ(Wordml_getShadingPercent(37, &share, &fill), 500);
  // A pattern without a share of its own counts as 0, which gives the fill the full 1000.
  EXPECT_EQ(Wordml_getShadingPercent(38, &share, &fill), 0);
  EXPECT_EQ(fill, 1000);

  const struct {
    const char *name;
    // Read in order: automatic fill flag, fill colour, automatic pattern colour flag, pattern
    // colour, pattern number.
    Wordml_Shading shading;
    int32_t autoColour;
    Edr_Style_Color expected;
  } cases[] = {
      {"pct25 black on white", {0, 0xFFFFFF, 0, 0x000000, 11}, 4, {191, 191, 191, 255}},
      {"solid automatic on a run", {1, 0, 1, 0, 29}, 1, {0, 0, 0, 255}},
      {"solid automatic on a paragraph", {1, 0, 1, 0, 29}, 4, {128, 128, 128, 255}},
      {"clear with both automatic", {1, 0, 1, 0, 0}, 1, {255, 255, 255, 0}},
      {"clear with a red fill", {0, 0xFF0000, 1, 0, 0}, 1, {255, 0, 0, 255}},
      {"an unknown pattern shows the fill", {0, 0x0000FF, 0, 0xFF0000, 38}, 1, {0, 0, 255, 255}},
      {"half red on automatic white", {1, 0, 0, 0xFF0000, 17}, 1, {254, 127, 127, 255}},
  };
  // Each product is cut to a whole number before the sum. White at 750 gives 255 * 750 / 1000 =
  // 191, and half red on white gives 127 + 127 = 254 in red, not 255. Alpha is 0 just for the row
  // where a clear pattern meets an automatic fill.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Color got = Wordml_shadingColor(&c.shading, c.autoColour);
    EXPECT_EQ(got.r, c.expected.r);
    EXPECT_EQ(got.g, c.expected.g);
    EXPECT_EQ(got.b, c.expected.b);
    EXPECT_EQ(got.a, c.expected.a);
  }
}

TEST(Shading, MixingTruncatesEachProductAndCanGrey) {
  Edr_Style_Color a{255, 0, 10, 7}, b{255, 90, 0, 9};
  // The shares may add up to more than 1000: red is 153 + 153 = 306, held at 255. The alphas 7 and
  // 9 play no part in the result.
  Edr_Style_Color mixed = Wordml_combineColor(a, b, 600, 600, 1);
  EXPECT_EQ(mixed.r, 255);  // held at 255
  EXPECT_EQ(mixed.g, 54);
  EXPECT_EQ(mixed.b, 6);
  EXPECT_EQ(mixed.a, 255);
  Edr_Style_Color grey = Wordml_combineColor(a, b, 600, 600, 0);
  // The average is taken after red is held at 255, so it is 315 / 3 = 105; the unheld 306 would
  // give 122.
  EXPECT_EQ(grey.r, (255 + 54 + 6) / 3);
  EXPECT_EQ(grey.g, grey.r);
  EXPECT_EQ(grey.b, grey.r);
}

TEST_F(WordmlTest, RelationshipTargetsById) {
  std::string package = wordml_test::docx(
      std::string("<w:document ") + wordml_test::kWordNs + "/>",
      {{"word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
        "Target=\"http://example.com/a\" TargetMode=\"External\"/></Relationships>"}});
  std::string name = path("rels.docx");
  qz_test::writeFile(name, package);
  qz_test::UrlPtr url(urlOf(name));
  File *file = nullptr;
  uint32_t granted = 0;
  ASSERT_EQ(File_open(url.get(), File_Flag_Read, &file, &granted, ctx_), 0);
  Ooxml_Context *ooxml = nullptr;
  // The context is given the address of the file pointer and may take the file over, so the end of
  // the test closes the file only if the pointer is still set.
  ASSERT_EQ(Ooxml_Context_create(ctx_, &file, doc_, nullptr, &ooxml), 0);
  Url *target = nullptr;
  ASSERT_EQ(Wordml_getRelUrlById(ooxml->package, u"/word/document.xml", "rId7", &target), 0);
  ASSERT_NE(target, nullptr);
  char16_t *text = Url_toString(target, Url_Segment_All);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"http://example.com/a");
  Pal_Mem_free(text);
  Url_destroy(target);
  // Cleared so that the null check after the next call doesn't see the destroyed target.
  target = nullptr;
  // An unknown id is no error: the call returns 0 and leaves the target null, so callers must test
  // the pointer as well as the result.
  EXPECT_EQ(Wordml_getRelUrlById(ooxml->package, u"/word/document.xml", "rId8", &target), 0);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(Wordml_getRelUrlById(ooxml->package, nullptr, "rId7", &target), 16);
  EXPECT_EQ(Wordml_getRelUrlById(nullptr, u"/word/document.xml", "rId7", &target), 16);
  Ooxml_Context_destroy(ooxml);
  if (file != nullptr) File_close(file);
}

}  // namespace
