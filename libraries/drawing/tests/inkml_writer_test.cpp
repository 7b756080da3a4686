// The InkML text of an ink record: the pieces in order, the brush's properties as the writer prints them,
// one trace per subpath in thousandths of a centimetre, and a write function's failure ending the text.
#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

#include "drawing/inkml.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "wasp/path.h"

namespace {

// Builds small ink records, has the InkML writer turn them into text, and compares the joined text
// or the separate strings with what is expected. The fixture makes a record with one brush and one
// path, a test may change the brush through the returned pointer, and the writer then passes its
// strings one by one to a collecting callback. Lengths go in as 65536 units to the inch; trace
// points come out in thousandths of a centimetre with y negated, so one inch is 2540 in x and
// -2540 in y. Brush changes have to precede the write.
constexpr int32_t kInch = 0x10000;

struct Pieces {
  std::vector<std::string> pieces;
  // With -1 no write fails, because the index compared with it is 0 or more once a piece has been
  // stored.
  int failAt = -1;  // the index of the piece whose write fails
  std::string text() const {
    std::string all;
    for (const std::string &p : pieces) all += p;
    return all;
  }
};

// The piece is stored before the index is compared, so the piece whose write fails is counted too:
// failAt 2 leaves three pieces. Any non-zero result tells the writer to stop; 5 has no meaning of
// its own here.
long collect(const char *text, void *data) {
  auto *p = static_cast<Pieces *>(data);
  p->pieces.emplace_back(text);
  return static_cast<int>(p->pieces.size()) - 1 == p->failAt ? 5 : 0;
}

using Subpath = std::vector<std::pair<int32_t, int32_t>>;

// A record with one brush and a path of the subpaths, owned by the test.
class InkWriter : public ::testing::Test {
 protected:
  void TearDown() override { Inkml_Info_destroy(&info_); }

  // Returns the record's brush so that a test can set its fields before writing. The first point
  // of each subpath is a move and the rest are lines, which is what later splits the text into
  // traces. The checks are EXPECT because ASSERT needs a function returning void.
  InkML_Brush *make(const std::vector<Subpath> &subpaths) {
    EXPECT_EQ(Inkml_Info_create(&info_), 0);
    InkML_Brush *brush = nullptr;
    EXPECT_EQ(InkML_Info_appendBrush(info_, "br7", &brush), 0);
    Wasp_Path *path = nullptr;
    EXPECT_EQ(Wasp_Path_create(&path, kInch), 0);
    for (const Subpath &s : subpaths) {
      for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(
            i == 0 ? Wasp_Path_moveTo(path, s[i].first, s[i].second) : Wasp_Path_lineTo(path, s[i].first, s[i].second),
            0);
      }
    }
    // Success is 1 here and in InkML_Info_getXML, but 0 in the other record and path calls of this
    // method.
    EXPECT_EQ(InkML_Info_setPath(info_, path), 1);
    // The test gives up its own path before anything is written, so writing must not depend on the
    // caller still holding it.
    Wasp_Path_destroy(path);
    return brush;
  }

  // For writes that must succeed; tests of failing writes call InkML_Info_getXML themselves with
  // their own Pieces.
  Pieces write() {
    Pieces p;
    EXPECT_EQ(InkML_Info_getXML(info_, collect, &p), 1);
    return p;
  }

  InkML_Info *info_ = nullptr;
};

// The part of the document that comes before the brush and is the same whatever the record holds.
// It is compared byte for byte, so a change of spacing or attribute order in the writer fails the
// test.
const char *const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<inkml:ink xmlns:inkml=\"http://www.w3.org/2003/InkML\"><inkml:definitions><inkml:context xml:id=\"ctx0\">"
    "<inkml:inkSource xml:id=\"inkSrc0\"><inkml:traceFormat>"
    "<inkml:channel name=\"X\" type=\"integer\" min=\"-2.14748E9\" max=\"2.14748E9\" units=\"cm\"></inkml:channel>"
    "<inkml:channel name=\"Y\" type=\"integer\" min=\"-2.14748E9\" max=\"2.14748E9\" units=\"cm\"></inkml:channel>"
    "<inkml:channel name=\"F\" type=\"integer\" max=\"32767\" units=\"dev\"/></inkml:traceFormat>"
    "<inkml:channelProperties>"
    "<inkml:channelProperty channel=\"X\" name=\"resolution\" value=\"1000\" units=\"1/cm\"></inkml:channelProperty>"
    "<inkml:channelProperty channel=\"Y\" name=\"resolution\" value=\"1000\" units=\"1/cm\"></inkml:channelProperty>"
    "<inkml:channelProperty channel=\"F\" name=\"resolution\" value=\"0\" units=\"1/dev\"/>"
    "</inkml:channelProperties></inkml:inkSource></inkml:context>";

TEST_F(InkWriter, AnOpaqueRedBrushAndOneStrokeWriteTheWholeDocument) {
  InkML_Brush *brush = make({{{kInch, 2 * kInch}, {2 * kInch, 2 * kInch}}});
  // 13107 / 65536 inch times 2.54 is 0.507992 cm, slightly under 0.508 because 0.2 inch has no
  // exact value in these units.
  brush->width = brush->height = 13107;  // 0.2 inch
  brush->colour = {255, 0, 0, 255};
  Pieces p = write();
  EXPECT_EQ(p.text(), std::string(kHead) +
                          "<inkml:brush xml:id=\"br0\">"
                          "<inkml:brushProperty name=\"width\" value=\"0.507992\" units=\"cm\"></inkml:brushProperty>"
                          "<inkml:brushProperty name=\"height\" value=\"0.507992\" units=\"cm\"></inkml:brushProperty>"
                          "<inkml:brushProperty name=\"tip\" value=\"ellipse\"></inkml:brushProperty>"
                          "<inkml:brushProperty name=\"rasterOp\" value=\"copyPen\"></inkml:brushProperty>"
                          "<inkml:brushProperty name=\"color\" value=\"#ff0000\"></inkml:brushProperty>"
                          "</inkml:brush></inkml:definitions>"
                          "<inkml:trace contextRef=\"#ctx0\" brushRef=\"#br0\">2540 -5080 16383,!5080!-5080!16383"
                          "</inkml:trace></inkml:ink>");
  // The declaration's line break is the only one.
  EXPECT_EQ(p.text().find('\n'), p.text().find("\r\n") + 1);
  EXPECT_EQ(p.text().find('\n', p.text().find('\n') + 1), std::string::npos);
  // The brush's identifier is always written as the first brush's.
  EXPECT_EQ(p.text().find("br7"), std::string::npos);

  // The text has been compared by now, so a machine without xmllint loses just the check by an
  // independent parser. With --noout that check covers well-formedness and not a schema.
  if (!qz_test::haveCommand("xmllint")) GTEST_SKIP() << "no xmllint";
  const std::string file = ::testing::TempDir() + "inkml-writer.xml";
  qz_test::writeFile(file, p.text());
  int status = -1;
  std::string out = qz_test::runCommand("xmllint --noout '" + file + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::remove(file.c_str());
}

// Each case looks for fragments instead of the whole text, so it depends on neither the header nor
// the order of the properties. The last case has an opaque colour but transparency 255, which
// shows that the written value comes from the transparency field and not from the colour's alpha.
TEST_F(InkWriter, BrushPropertiesFollowTipRasterOperationColourAndTransparency) {
  struct Case {
    const char *what;
    int32_t width, height, tip, rasterOp;
    Edr_Style_Color colour;
    uint8_t transparency;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } const cases[] = {
      {"a rectangle tip, no operation, half transparent",
       kInch,
       kInch / 2,
       1,
       0,
       {0x12, 0x34, 0x56, 127},
       128,
       {"name=\"width\" value=\"2.540000\"", "name=\"height\" value=\"1.270000\"", "value=\"rectangle\"",
        "value=\"noOp\"", "value=\"#123456\"",
        "<inkml:brushProperty name=\"transparency\" value=\"128\"></inkml:brushProperty>"},
       {}},
      {"a drop tip with the mask pen, colour digits lower case",
       0,
       0,
       2,
       2,
       {0xab, 0x0c, 0xde, 255},
       0,
       {"name=\"width\" value=\"0.000000\"", "value=\"drop\"", "value=\"maskPen\"", "value=\"#ab0cde\""},
       {"transparency"}},
      {"unknown tips and operations write the defaults",
       1,
       1,
       7,
       9,
       {0, 0, 0, 255},
       255,
       {"name=\"width\" value=\"0.000039\"", "value=\"ellipse\"", "value=\"copyPen\"", "value=\"#000000\"",
        "name=\"transparency\" value=\"255\""},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the record of the previous case, since make() overwrites info_. On the first pass
    // info_ is still null.
    Inkml_Info_destroy(&info_);
    InkML_Brush *brush = make({{{0, 0}, {kInch, kInch}}});
    brush->width = c.width;
    brush->height = c.height;
    brush->tip = c.tip;
    brush->rasterOp = c.rasterOp;
    brush->colour = c.colour;
    brush->transparency = c.transparency;
    const std::string text = write().text();
    for (const std::string &e : c.expected) EXPECT_NE(text.find(e), std::string::npos) << e << " in " << text;
    for (const std::string &a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
  }
}

TEST_F(InkWriter, EachSubpathIsATraceOpenedAfterThePreviousOneCloses) {
  make({{{kInch, 2 * kInch}, {0, 0}, {kInch, 2 * kInch}}, {{-kInch, kInch / 2}, {3 * kInch, -kInch}}});
  Pieces p = write();
  // The last ten pieces are five for the three-point subpath (opening tag, three points, closing
  // tag), four for the two-point subpath and the closing ink tag. Comparing pieces instead of
  // joined text also fixes where the writer splits its output.
  std::vector<std::string> traces(p.pieces.end() - 10, p.pieces.end());
  EXPECT_EQ(traces, (std::vector<std::string>{
                        "<inkml:trace contextRef=\"#ctx0\" brushRef=\"#br0\">", "2540 -5080 16383", ",!0!0!16383",
                        ",!2540!-5080!16383", "</inkml:trace>", "<inkml:trace contextRef=\"#ctx0\" brushRef=\"#br0\">",
                        "-2540 -1270 16383", ",!7620!2540!16383", "</inkml:trace>", "</inkml:ink>"}));
  EXPECT_EQ(p.pieces[p.pieces.size() - 11], "</inkml:definitions>");
}

TEST_F(InkWriter, PointsRoundToTheNearestThousandthOfACentimetre) {
  // 1/2540 inch is 25.8 units: 26 rounds up to one, 12 down to none, -39 to -2 (y written negated).
  make({{{26, 12}, {-39, -39}}});
  Pieces p = write();
  const std::string text = p.text();
  // The angle brackets tie the match to a whole trace, so a longer number or an extra point would
  // not pass. For example, -39 / 25.8 is -1.51, which gives -2 in x and 2 in y.
  EXPECT_NE(text.find(">1 0 16383,!-2!2!16383<"), std::string::npos) << text;
}

TEST_F(InkWriter, AFailingWriteStopsTheTextAndReportsNothingWritten) {
  make({{{0, 0}, {kInch, kInch}}});
  // The indices spread the failure over the document, from the very first piece to one late in the
  // text.
  for (int failAt : {0, 2, 25, 29}) {
    SCOPED_TRACE(failAt);
    Pieces p;
    p.failAt = failAt;
    EXPECT_EQ(InkML_Info_getXML(info_, collect, &p), 0);
    EXPECT_EQ(static_cast<int>(p.pieces.size()), failAt + 1);
  }
  // The same record still writes completely after the failures. More than 29 pieces also proves
  // that index 29 was a real write and not past the end.
  Pieces all = write();
  EXPECT_GT(all.pieces.size(), 29u);
}

TEST_F(InkWriter, NothingIsWrittenWithoutARecordAFunctionAPathOrABrush) {
  Pieces p;
  EXPECT_EQ(InkML_Info_getXML(nullptr, collect, &p), 0);
  make({{{0, 0}, {kInch, kInch}}});
  EXPECT_EQ(InkML_Info_getXML(info_, nullptr, &p), 0);
  int32_t count = info_->brushCount;
  // Hides the brush from the writer while the record and its path stay as they were. The real
  // count is put back before TearDown destroys the record.
  info_->brushCount = 0;
  EXPECT_EQ(InkML_Info_getXML(info_, collect, &p), 0);
  info_->brushCount = count;
  InkML_Info *empty = nullptr;
  ASSERT_EQ(Inkml_Info_create(&empty), 0);
  // This record has a brush but no path, the reverse of the case above.
  ASSERT_EQ(InkML_Info_appendBrush(empty, "br0", nullptr), 0);
  EXPECT_EQ(InkML_Info_getXML(empty, collect, &p), 0);
  Inkml_Info_destroy(&empty);
  // One collector served all the refused calls, so this proves that none of them wrote even a
  // first piece.
  EXPECT_TRUE(p.pieces.empty());
}

}  // namespace
