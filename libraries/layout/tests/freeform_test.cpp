// Freeform shapes: shape guides (every operation, references to earlier guides only, the path so far and
// the shape's properties as parameters), the colour words of escapes, and the outlines built from vertex
// and segment arrays.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "freeform_fixture.h"
#include "layout/freeform.h"
#include "wasp/path.h"

namespace {

using freeform_test::FrameFixture;
using freeform_test::guide;

int32_t valueOf(const std::string &table, int32_t index, FrameFixture *f = nullptr, const Wasp_Path *path = nullptr) {
  Layout_FreeformGuides guides{reinterpret_cast<const uint8_t *>(table.data()), int32_t(table.size() / 8)};
  return handleGuide(f != nullptr ? &f->frame : nullptr, path, &guides, index);
}

TEST(FreeformGuideTest, Operations) {
  constexpr uint32_t ref = 1024;
  struct Case {
    const char *name;
    std::string table;  // the last guide is computed
    int32_t want;
  } cases[] = {
      {"sum", guide(0, 1000, 500, 200), 1300},
      {"product", guide(1, 100, 30, 7), 428},
      {"product by 0 is 0", guide(1, 100, 30, 0), 0},
      {"mid", guide(2, 3, 8, 0), 5},
      {"absolute", guide(0, 0, 0, 50) + guide(3, ref + 0, 0, 0, true), 50},
      {"min", guide(4, 7, 3, 0), 3},
      {"max", guide(5, 7, 3, 0), 7},
      {"if positive", guide(6, 1, 20, 30), 20},
      {"if not", guide(6, 0, 20, 30), 30},
      {"mod", guide(7, 3, 4, 12), 13},
      {"atan2", guide(8, 1, 1, 0), 45 * 65536},
      {"cos of 60 degrees", guide(14, 0, 60, 0) + guide(10, 1000, ref + 0, 0, false, true), 500},
      {"sin of 90 degrees", guide(14, 0, 90, 0) + guide(9, 1000, ref + 0, 0, false, true), 1000},
      {"cosatan2", guide(11, 1000, 1, 0), 1000},
      {"sinatan2", guide(12, 1000, 1, 1), 707},
      {"sqrt", guide(13, 144, 0, 0), 12},
      {"sqrt of a negative is 0", guide(0, 0, 0, 4) + guide(13, ref + 0, 0, 0, true), 0},
      {"sumangle", guide(14, 5, 1, 2), 5 + 3 * 65536},
      {"ellipse", guide(15, 6, 10, 100), 80},
      {"ellipse over 0 is 0", guide(15, 6, 0, 100), 0},
      {"tan of 0", guide(16, 1000, 0, 0), 0},
      {"an unknown operation", guide(17, 1, 2, 3), 0},
      {"a reference to an earlier guide", guide(0, 10, 0, 0) + guide(0, ref + 0, ref + 0, 1, true, true), 19},
      // A guide naming itself or a later one gives 0 for that parameter.
      {"a guide naming itself", guide(0, ref + 0, 5, 0, true), 5},
      {"a guide naming a later one", guide(0, ref + 1, 5, 0, true) + guide(0, 7, 0, 0), 5},
      {"a reference past the table", guide(0, ref + 100, 5, 0, true), 5},
      {"other parameters are their own value", guide(0, 400, 0, 0, true), 400},
  };
  for (const Case &c : cases) {
    int32_t last = int32_t(c.table.size() / 8) - 1;
    // The later-guide case computes guide 0.
    if (std::string(c.name) == "a guide naming a later one") last = 0;
    EXPECT_EQ(valueOf(c.table, last), c.want) << c.name;
  }
  EXPECT_EQ(valueOf(guide(0, 1, 2, 3), 1), 0) << "no such guide";
  EXPECT_EQ(valueOf(guide(0, 1, 2, 3), -1), 0) << "no such guide";
}

TEST(FreeformGuideTest, AChainOfGuidesEachNamingThePreviousThriceEndsAtOnce) {
  std::string table = guide(0, 1, 0, 0);
  for (uint32_t i = 1; i < 128; ++i) table += guide(0, 1023 + i, 1023 + i, 1023 + i, true, true, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(valueOf(table, 127), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(FreeformGuideTest, ParametersFromThePathAndTheShape) {
  FrameFixture f;
  f.setNumber(Edr_Style_PropertyType_Drawing_adjustValue, 111);
  f.setNumber(Edr_Style_PropertyType_Drawing_adjust8Value, 888);
  f.setNumber(Edr_Style_PropertyType_Drawing_xLimo, 21);
  f.setNumber(Edr_Style_PropertyType_Drawing_yLimo, 22);
  f.setNumber(Edr_Style_PropertyType_Drawing_fLine, 1);
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, 0x10000), 0);
  Layout_FreeformGuides none{};
  EXPECT_EQ(computedGuideParam(&f.frame, path, &none, 0, 322), 0) << "an empty path has no size";
  ASSERT_EQ(Wasp_Path_moveTo(path, 100, 200), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 300, 1000), 0);
  struct Case {
    uint32_t parameter;
    int32_t want;
  } cases[] = {{320, 200}, {321, 600}, {322, 200}, {323, 800}, {327, 111}, {334, 888},
               {328, 0},   {339, 21},  {340, 22},  {508, 1},   {509, 509}, {7, 7}};
  for (const Case &c : cases)
    EXPECT_EQ(computedGuideParam(&f.frame, path, &none, 0, c.parameter), c.want) << c.parameter;
  // Through a guide.
  EXPECT_EQ(valueOf(guide(0, 320, 327, 0, true, true), 0, &f, path), 311);
  Wasp_Path_destroy(path);
}

TEST(FreeformColourTest, ColourWords) {
  FrameFixture f;
  Edr_Style_Color out{1, 2, 3, 4};
  EXPECT_EQ(Layout_Drawing_getEdrColour(&f.frame, 0xFF, &out), 8) << "no palette";
  EXPECT_EQ(out.a, 4);
  f.setPalette({{10, 20, 30, 255}, {40, 50, 60, 255}});
  struct Case {
    uint32_t word;
    long err;
    Edr_Style_Color want;
  } cases[] = {
      {0x000000FF, 0, {255, 0, 0, 255}},  {0x00332211, 0, {0x11, 0x22, 0x33, 255}},
      {0x100000FF, 0, {255, 0, 0, 0}},    {0x08000001, 0, {40, 50, 60, 255}},
      {0x01000000, 0, {10, 20, 30, 255}}, {0x09000101, 0, {40, 50, 60, 255}},  // bit 27 looks at the low byte only
      {0x01000101, 8, {9, 9, 9, 9}},                                           // no entry 257
  };
  for (const Case &c : cases) {
    out = {9, 9, 9, 9};
    EXPECT_EQ(Layout_Drawing_getEdrColour(&f.frame, c.word, &out), c.err) << std::hex << c.word;
    EXPECT_TRUE(out.r == c.want.r && out.g == c.want.g && out.b == c.want.b && out.a == c.want.a) << std::hex << c.word;
  }
}

}  // namespace
