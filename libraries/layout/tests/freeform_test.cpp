// Freeform shapes: shape guides (every operation, references to earlier guides only, the path so far and
// the shape's properties as parameters), the colour words of escapes, and the outlines built from vertex
// and segment arrays.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "freeform_fixture.h"
#include "layout/freeform.h"
#include "layout/shape.h"
#include "vml/escher_freeform.h"
#include "wasp/path.h"

namespace {

using freeform_test::FrameFixture;
using freeform_test::guide;

// Checks freeform shapes from the bottom up: single guides, computed parameters, colour words,
// then whole outlines. Guide tables are byte strings packed by guide(), and valueOf() computes one
// entry of such a table, with or without a shape and a path. The outline tests store vertex and
// segment arrays as properties of a FrameFixture, have the engine turn them into paths, and
// compare these as short strings written by elementsOf(). Outlines need the freeform command and
// escape hooks installed first, which the fixture class and its build() see to.
int32_t valueOf(const std::string &table, int32_t index, FrameFixture *f = nullptr, const Wasp_Path *path = nullptr) {
  // A guide is four 16-bit words, the operation and three parameters, so the table holds one guide
  // for each 8 bytes.
  Layout_FreeformGuides guides{reinterpret_cast<const uint8_t *>(table.data()), int32_t(table.size() / 8)};
  return handleGuide(f != nullptr ? &f->frame : nullptr, path, &guides, index);
}

// Some of the sums: 1000 + 500 - 200 = 1300; 100 * 30 / 7 = 428 with the fraction dropped; the
// root of 9 + 16 + 144 is 13; and 100 * sqrt(1 - (6/10)^2) = 80. Angles are in 1/65536 of a
// degree, so the cosine case first builds 60 * 65536 with operation 14 and then gets 1000 * 0.5 =
// 500.
TEST(FreeformGuideTest, Operations) {
  // A parameter of 1024 + n names guide n, provided the reference bit of that parameter is set in
  // the operation word.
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
    // A case with helper guides puts them first, so the guide under test is the last one.
    int32_t last = int32_t(c.table.size() / 8) - 1;
    // The later-guide case computes guide 0.
    if (std::string(c.name) == "a guide naming a later one") last = 0;
    EXPECT_EQ(valueOf(c.table, last), c.want) << c.name;
  }
  // The index is checked at both ends: 1 is just past a table of one guide, and -1 lies before it.
  EXPECT_EQ(valueOf(guide(0, 1, 2, 3), 1), 0) << "no such guide";
  EXPECT_EQ(valueOf(guide(0, 1, 2, 3), -1), 0) << "no such guide";
}

// Followed naively, the three references of each guide would triple the work at every step, about
// 3 to the power of 127 in all. The value stays 1 along the chain, since 1 + 1 - 1 = 1.
TEST(FreeformGuideTest, AChainOfGuidesEachNamingThePreviousThriceEndsAtOnce) {
  std::string table = guide(0, 1, 0, 0);
  // 1023 + i is 1024 + (i - 1), a reference to the guide just before.
  for (uint32_t i = 1; i < 128; ++i) table += guide(0, 1023 + i, 1023 + i, 1023 + i, true, true, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(valueOf(table, 127), 1);
  // The limit is generous on purpose: it tells a bounded computation from an exponential one and
  // does not measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The path spans x 100 to 300 and y 200 to 1000, so 320 and 321 give its centre, 200 and 600,
// while 322 and 323 give its size, 200 and 800. Parameter 328 asks for an adjust value that was
// not set and gives 0; 509 and 7 stand for themselves. The guide at the end adds the centre and
// the first adjust value: 200 + 111 = 311.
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
  // With no palette the call fails even for a plain red word, and the colour passed in is left as
  // it was.
  EXPECT_EQ(Layout_Drawing_getEdrColour(&f.frame, 0xFF, &out), 8) << "no palette";
  EXPECT_EQ(out.a, 4);
  f.setPalette({{10, 20, 30, 255}, {40, 50, 60, 255}});
  // Red is in the lowest byte, then green, then blue: 0x00332211 gives 0x11, 0x22, 0x33. The top
  // byte changes the meaning: 0x10 makes alpha 0, while 0x01 and 0x08 make the low part a palette
  // index.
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
    // Reset before each word, so the failing case shows that the output is not touched.
    out = {9, 9, 9, 9};
    EXPECT_EQ(Layout_Drawing_getEdrColour(&f.frame, c.word, &out), c.err) << std::hex << c.word;
    EXPECT_TRUE(out.r == c.want.r && out.g == c.want.g && out.b == c.want.b && out.a == c.want.a) << std::hex << c.word;
  }
}

}  // namespace

namespace {

using freeform_test::le16;
using freeform_test::le32;

// The elements of a path as "M x,y", "L x,y", "C ..." and "Z" words.
std::string elementsOf(const Wasp_Path *path) {
  // Walks the path's 32-bit words up to its end pointer. The points of a curve are not written
  // out, and a tag that is no move, line or curve comes out as Z.
  std::string out;
  for (const int32_t *w = Wasp_Path_getInternalData(path); w < path->end;) {
    int32_t tag = *w & 15;
    const char *name = tag == Wasp_Path_Move ? "M" : tag == Wasp_Path_Line ? "L" : tag == Wasp_Path_Cubic ? "C" : "Z";
    out += (out.empty() ? "" : " ") + std::string(name);
    if (tag == Wasp_Path_Move || tag == Wasp_Path_Line) out += " " + std::to_string(w[1]) + "," + std::to_string(w[2]);
    // The low two bits of a tag give the number of points behind it, two words each: a move or
    // line takes 3 words, a curve with its three points 7, and a close 1.
    w += 1 + 2 * (tag & 3);
  }
  return out;
}

// Each point takes 8 bytes, so a coordinate keeps its full 32 bits, including the high bit that
// marks a guide.
std::string vertices32(const std::vector<std::pair<uint32_t, uint32_t>> &points) {
  std::string s;
  for (auto [x, y] : points) s += le32(x) + le32(y);
  return s;
}
// Each point takes 4 bytes; the upper half of a coordinate is dropped.
std::string vertices16(const std::vector<std::pair<uint32_t, uint32_t>> &points) {
  std::string s;
  for (auto [x, y] : points) s += le16(x) + le16(y);
  return s;
}
std::string segments(const std::vector<uint16_t> &words) {
  std::string s;
  for (uint16_t w : words) s += le16(w);
  return s;
}

// The kind of a segment is in the top three bits of its word and the count in the bits below. A
// line has kind 0, so its word is just the count.
constexpr uint16_t kMoveSeg = 0x4000, kCloseSeg = 0x6001, kEndSeg = 0x8000;
constexpr uint16_t lineSeg(uint16_t n) { return n; }
constexpr uint16_t curveSeg(uint16_t n) { return uint16_t(0x2000 | n); }
// The escape code sits in bits 8 to 12, above a count of one byte: escapeSeg(21, 1) is 0xA000 |
// 0x1500 | 1 = 0xB501. A code above 31 or a count above 255 would spill into its neighbour.
constexpr uint16_t escapeSeg(uint16_t code, uint16_t n) { return uint16_t(0xA000 | code << 8 | n); }
constexpr uint16_t clientEscapeSeg(uint16_t n) { return uint16_t(0xC000 | n); }

class FreeformPathTest : public ::testing::Test {
 protected:
  void SetUp() override { Layout_installFreeformCommand(Escher_Direct_processFreeformCommand); }
  void TearDown() override {
    Layout_FreeformPaths_destroy(&paths_);
    // The hook is not tied to one shape, so it is taken out again and does not reach the tests
    // that follow.
    Escher_Direct_installFreeformEscape(nullptr);
  }

  // Builds the outline; guided uses 8-byte vertices with a guide table of three guides (10, 20, 30).
  std::string build(const std::string &vertices, int64_t vertexSize, const std::vector<uint16_t> &words,
                    bool guided = false) {
    if (guided)
      f_.setArray(Edr_Style_PropertyType_Drawing_pGuides, guide(0, 10, 0, 0) + guide(0, 20, 0, 0) + guide(0, 30, 0, 0),
                  8);
    // setArray() frees what the slot held before, so one test can build many outlines on the same
    // frame.
    f_.setArray(Edr_Style_PropertyType_Drawing_pVertices, vertices, vertexSize);
    f_.setArray(Edr_Style_PropertyType_Drawing_pSegmentInfo, segments(words), 2);
    // The engine's start-up routes escapes of the interpreter back here.
    Escher_Direct_installFreeformEscape(Layout_freeformEscapeHandler);
    // paths_ is used again by each build, so the outline of the last one is freed first. On the
    // first call it is still all zero.
    Layout_FreeformPaths_destroy(&paths_);
    EXPECT_EQ(
        Layout_Drawing_createFreeformPath(
            &f_.frame, Layout_Drawing_getProperty(f_.frame.properties, Edr_Style_PropertyType_Drawing_pVertices),
            Layout_Drawing_getProperty(f_.frame.properties, Edr_Style_PropertyType_Drawing_pSegmentInfo), &paths_),
        0);
    std::string out;
    // Elements are set apart by a bar, so the expected strings also show where one outline ends
    // and the next begins.
    for (int32_t i = 0; i < paths_.count; ++i) out += (i ? " | " : "") + elementsOf(paths_.elements[i].path);
    return out;
  }

  FrameFixture f_;
  Layout_FreeformPaths paths_{};
};

// The square's four vertices are used up in order, which explains the results. Escape 0 with count
// 2 passes over the second and third, so the line goes to 0,100. A line count of 9 stops after the
// opening move and three lines. With count 0 between two moves, the second move replaces the first
// and starts at 100,0.
TEST_F(FreeformPathTest, SegmentsIntoElements) {
  const std::vector<std::pair<uint32_t, uint32_t>> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Case {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> points;
    std::vector<uint16_t> words;
    const char *want;
  } cases[] = {
      {"one closed quadrilateral",
       square,
       {kMoveSeg, lineSeg(3), kCloseSeg, kEndSeg},
       "M 0,0 L 100,0 L 100,100 L 0,100 Z"},
      {"a line opens with a move", square, {lineSeg(1)}, "M 0,0 L 100,0"},
      {"two sub-paths split by end", square, {lineSeg(1), kEndSeg, lineSeg(1)}, "M 0,0 L 100,0 | M 100,100 L 0,100"},
      {"a final end after an empty path leaves no empty element",
       square,
       {kEndSeg, lineSeg(1), kEndSeg, kEndSeg},
       "M 0,0 L 100,0"},
      {"running out of vertices keeps what was built", square, {lineSeg(9)}, "M 0,0 L 100,0 L 100,100 L 0,100"},
      {"a curve without its three points adds nothing", square, {kMoveSeg, lineSeg(1), curveSeg(1)}, "M 0,0 L 100,0"},
      {"client escapes skip their triples", square, {kMoveSeg, clientEscapeSeg(0x201), lineSeg(1)}, "M 0,0"},
      {"count 0 draws no line", square, {kMoveSeg, lineSeg(0), kMoveSeg, lineSeg(1)}, "M 100,0 L 100,100"},
      {"escape 7 draws lines", square, {kMoveSeg, escapeSeg(7, 2)}, "M 0,0 L 100,0 L 100,100"},
      {"escape 0 skips its vertices", square, {kMoveSeg, escapeSeg(0, 2), lineSeg(1)}, "M 0,0 L 0,100"},
  };
  // The same points go in as 32-bit vertices with guides, as 16-bit ones and as plain 32-bit ones;
  // the outline must not depend on the encoding.
  for (const Case &c : cases) {
    EXPECT_EQ(build(vertices32(c.points), 8, c.words, true), c.want) << c.name << ", guided";
    EXPECT_EQ(build(vertices16(c.points), 4, c.words), c.want) << c.name << ", 16-bit";
    EXPECT_EQ(build(vertices32(c.points), 8, c.words), c.want) << c.name << ", 32-bit";
  }
}

// A coordinate with its high bit set names the guide given by the rest, if the table has it:
// 0x80000000 becomes 10 and 0x80000001 becomes 20. Otherwise it is kept as a signed number, so
// 0x80000003 prints as -2147483645.
TEST_F(FreeformPathTest, VerticesNamingGuides) {
  EXPECT_EQ(build(vertices32({{0x80000002, 5}, {0x80000000, 0x80000001}, {0x80000003, 0x80000080}}), 8,
                  {kMoveSeg, lineSeg(2)}, true),
            // Guide 2 of three is 30; 0x80000003 and 0x80000080 name no guide and stand as they are.
            "M 30,5 L 10,20 L " + std::to_string(int32_t(0x80000003)) + "," + std::to_string(int32_t(0x80000080)));
}

TEST_F(FreeformPathTest, EscapesMarkTheirElement) {
  // Needed for the line colour in the second half: the word 0x08000000 means palette entry 0.
  f_.setPalette({{1, 2, 3, 255}});
  build(vertices32({{0, 0}, {9, 9}, {0xFF, 0}, {0x08000000, 0}}), 8,
        {escapeSeg(10, 0), kMoveSeg, lineSeg(1), kEndSeg, escapeSeg(21, 1), escapeSeg(22, 1), kMoveSeg}, true);
  ASSERT_EQ(paths_.count, 1) << "the second element holds no path and is dropped";
  // No fill on an empty path consumes a vertex.
  EXPECT_EQ(elementsOf(paths_.elements[0].path), "M 9,9 L 255,0");
  // Escape 10 came before the first move, yet it marks the element that the move and line then
  // fill.
  EXPECT_EQ(paths_.elements[0].noFill, 1);
  EXPECT_EQ(paths_.elements[0].noLine, 0);

  // The move and line take the first two vertices. Escape 21 then reads the x of the third, 0xFF,
  // as an opaque red fill, and escape 22 the x of the fourth as palette entry 0 for the line.
  // Escape 11 has count 0 and just turns the line off.
  build(vertices32({{0, 0}, {9, 9}, {0xFF, 0}, {0x08000000, 0}}), 8,
        {kMoveSeg, lineSeg(1), escapeSeg(21, 1), escapeSeg(22, 1), escapeSeg(11, 0)}, true);
  ASSERT_EQ(paths_.count, 1);
  const Layout_FreeformPathElement &e = paths_.elements[0];
  EXPECT_EQ(e.hasFillColour, 1);
  EXPECT_TRUE(e.fillColour.r == 255 && e.fillColour.g == 0 && e.fillColour.b == 0 && e.fillColour.a == 255);
  EXPECT_EQ(e.hasLineColour, 1);
  EXPECT_TRUE(e.lineColour.r == 1 && e.lineColour.g == 2 && e.lineColour.b == 3);
  // A line colour and the no-line mark can stand together; setting one does not clear the other.
  EXPECT_EQ(e.noLine, 1);
  EXPECT_EQ(e.noFill, 0);
}

TEST_F(FreeformPathTest, ArcEscapesDrawCurves) {
  for (bool guided : {true, false}) {
    // The move takes the first of the five vertices, which leaves exactly the four that the arc
    // needs.
    std::string got =
        build(vertices32({{0, 0}, {0, 0}, {100, 100}, {100, 50}, {50, 0}}), 8, {kMoveSeg, escapeSeg(3, 4)}, guided);
    EXPECT_NE(got.find("C"), std::string::npos) << got;
    // An arc short of its four vertices draws nothing.
    EXPECT_EQ(build(vertices32({{0, 0}, {0, 0}, {100, 100}, {100, 50}}), 8, {kMoveSeg, escapeSeg(5, 4)}, guided),
              "M 0,0");
  }
}

TEST_F(FreeformPathTest, MalformedArraysMakeNoPath) {
  const std::string v = vertices32({{0, 0}, {1, 1}});
  // The same vertices with proper sizes do make a path, so the empty results below come from the
  // element sizes.
  EXPECT_EQ(build(v, 8, {lineSeg(1)}), "M 0,0 L 1,1");
  // Vertices of 6 bytes, and segments of 4 bytes, make nothing.
  EXPECT_EQ(build(v.substr(0, 12), 6, {lineSeg(1)}), "");
  f_.setArray(Edr_Style_PropertyType_Drawing_pVertices, v, 8);
  // build() packs segments in 2 bytes, so the 4-byte ones are stored by hand. The value 1 would be
  // a line of one point if the size were ignored.
  f_.setArray(Edr_Style_PropertyType_Drawing_pSegmentInfo, le32(1), 4);
  EXPECT_EQ(Layout_Drawing_createFreeformPath(
                &f_.frame, Layout_Drawing_getProperty(f_.frame.properties, Edr_Style_PropertyType_Drawing_pVertices),
                Layout_Drawing_getProperty(f_.frame.properties, Edr_Style_PropertyType_Drawing_pSegmentInfo), &paths_),
            0);
  EXPECT_EQ(paths_.count, 0);
  // Absent arrays are treated like malformed ones: the call succeeds and yields no element.
  EXPECT_EQ(Layout_Drawing_createFreeformPath(&f_.frame, nullptr, nullptr, &paths_), 0);
  EXPECT_EQ(paths_.count, 0);
}

}  // namespace
