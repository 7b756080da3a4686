// InkML parts through the inkMl node: the ink record's contexts, channels and brushes, the points of traces
// in their units and difference modes (also when the text arrives in pieces), the ink group's drawable
// children, and inks that draw nothing.
#include "drml_harness.h"

#include "display/graphics_services.h"
#include "drawing/inkml.h"
#include "drawingml/drml_records.h"
#include "edr/edr.h"
#include "edr/privdata.h"
#include "edr/services.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "wasp/path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

constexpr const char *kInk = "<inkml:ink xmlns:inkml='http://www.w3.org/2003/InkML'>";

// A context of X and Y channels of the type, both with the resolution given, and a brush.
std::string definitions(const std::string &type = "decimal",
                        const std::string &resolution = "value='1000' units='1/cm'", const std::string &brush = "") {
  return "<inkml:definitions><inkml:context xml:id='ctx0'><inkml:inkSource xml:id='src'><inkml:traceFormat>"
         "<inkml:channel name='X' type='" +
         type + "' units='cm'/><inkml:channel name='Y' type='" + type +
         "' units='cm'/><inkml:channel name='F' type='integer' max='32767' units='dev'/></inkml:traceFormat>"
         "<inkml:channelProperties><inkml:channelProperty channel='X' name='resolution' " +
         resolution + "/><inkml:channelProperty channel='Y' name='resolution' " + resolution +
         "/></inkml:channelProperties></inkml:inkSource><inkml:timestamp xml:id='ts' timeString='2026-01-01'/>"
         "</inkml:context><inkml:brush xml:id='br0'>" +
         brush + "</inkml:brush></inkml:definitions>";
}

std::string trace(const std::string &text, const std::string &refs = "contextRef='#ctx0' brushRef='#br0'") {
  return "<inkml:trace " + refs + ">" + text + "</inkml:trace>";
}

class DrmlInkMl : public drml_test::DrmlPartTest {
 protected:
  // The path primitives of the drawn ink need the model's graphics services.
  void SetUp() override {
    DrmlPartTest::SetUp();
    Edr_Services_installGraphics(Display_graphicsServices());
  }
  void TearDown() override {
    Edr_Services_installGraphics(nullptr);
    DrmlPartTest::TearDown();
  }
  // Parses the ink below the document's root group as a content part's ink.
  long parseInk(const std::string &body) {
    ink_ = Drml_InkContext{doc_, ctx_, root_, nullptr};
    globalUserData = &ink_;
    return parsePart(&tables_->inkMl, kInk + body + "</inkml:ink>", Host::AsRoot);
  }
  // The ink record of the "inkML" group, NULL when the group has none.
  InkML_Info *record() {
    Edr_Object *group = nullptr;
    if (Edr_Obj_getFirstChild(doc_, root_, &group) != 0 || group == nullptr) return nullptr;
    void *data = nullptr;
    Edr_Obj_getPrivData(doc_, group, &data);
    Edr_Obj_releaseHandle(doc_, group);
    return static_cast<InkML_Info *>(data);
  }
  // The record's path as "M x y" and "L x y" steps.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    InkML_Info *info = record();
    if (info == nullptr || info->path == nullptr) return out;
    Wasp_Path_ElementFns fns{};
    fns.fns[Wasp_Path_Move & 15] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
      static_cast<std::vector<std::string> *>(u)->push_back("M " + std::to_string(p[0]) + " " + std::to_string(p[1]));
      return 0;
    };
    fns.fns[Wasp_Path_Line & 15] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
      static_cast<std::vector<std::string> *>(u)->push_back("L " + std::to_string(p[0]) + " " + std::to_string(p[1]));
      return 0;
    };
    Wasp_Path_processElements(info->path, &fns, &out);
    return out;
  }
  // The record's path as its elements ("M" or "L") with their points.
  std::vector<std::pair<std::string, std::vector<int32_t>>> coordinates() {
    std::vector<std::pair<std::string, std::vector<int32_t>>> out;
    for (const std::string &step : steps()) {
      int x = 0, y = 0;
      char kind = 0;
      if (std::sscanf(step.c_str(), "%c %d %d", &kind, &x, &y) == 3) out.push_back({std::string(1, kind), {x, y}});
    }
    return out;
  }
  Drml_InkContext ink_{};
};

using Steps = std::vector<std::string>;

TEST_F(DrmlInkMl, TracesBecomePathsInInchesWithTheirDifferenceModes) {
  const Steps expected = {"M 25801 -51602", "L 26058 -51859", "L 26316 -52117"};
  // The text whole, and cut inside numbers and after a comma by elements that are skipped.
  for (const char *text :
       {"1000 2000, '10 '10, 10 10", "10<x/>00 20<y/>00,<z/> '1<w/>0 '10, 10 10", "1000 2000 9,'10'10 0,10 10 0"}) {
    SCOPED_TRACE(text);
    newDocument();
    ASSERT_EQ(parseInk(definitions() + trace(text)), 0);
    EXPECT_EQ(steps(), expected);
  }
  // Explicit values, second differences, hexadecimal integers and values that leave a channel as it was.
  const std::pair<std::string, Steps> cases[] = {
      {"1 2, \"1 \"1, \"1 \"1", {"M 65536 -131072", "L 131072 -196608", "L 262144 -327680"}},
      {"#A #1F, !1 ?, * 3", {"M 655360 -2031616", "L 65536 -2031616", "L 65536 -196608"}},
      // A missing value reads as an explicit 0.
      {"1 1, 2", {"M 65536 -65536", "L 131072 0"}},
  };
  for (const auto &[text, want] : cases) {
    SCOPED_TRACE(text);
    newDocument();
    ASSERT_EQ(parseInk(definitions("integer", "value='1' units='1/in'") + trace(text)), 0);
    EXPECT_EQ(steps(), want);
  }
}

TEST_F(DrmlInkMl, EachTraceStartsANewStrokeAndALonePointIsADot) {
  ASSERT_EQ(parseInk(definitions("integer", "value='1' units='in'") + trace("1 1, 2 2") + trace("5 5")), 0);
  EXPECT_EQ(steps(), (Steps{"M 65536 -65536", "L 131072 -131072", "M 327680 -327680"}));
  newDocument();
  ASSERT_EQ(parseInk(definitions("integer", "value='1' units='in'") + trace("3 4")), 0);
  EXPECT_EQ(steps(), (Steps{"M 196608 -262144", "L 196608 -262144"}));
}

TEST_F(DrmlInkMl, ResolutionUnitsGiveLengthsInInches) {
  // One channel unit of the resolution, at X = 2.
  const std::pair<std::string, int32_t> cases[] = {
      {"value='0.5' units='in'", 65536},    {"value='2.54' units='cm'", 131068}, {"value='25.4' units='mm'", 131069},
      {"value='0.0254' units='m'", 131000}, {"value='72' units='pt'", 131072},   {"value='6' units='pc'", 131072},
      {"value='2' units='1/in'", 65536},    {"value='1' units='1/cm'", 51602},   {"value='1' units='furlong'", 0},
  };
  for (const auto &[resolution, x] : cases) {
    SCOPED_TRACE(resolution);
    newDocument();
    ASSERT_EQ(parseInk(definitions("decimal", resolution) + trace("2 0, 2 0")), 0);
    ASSERT_FALSE(steps().empty());
    EXPECT_EQ(steps()[0], "M " + std::to_string(x) + " 0");
  }
}

TEST_F(DrmlInkMl, TheRecordKeepsContextsChannelsAndBrushes) {
  std::string brush =
      "<inkml:brushProperty name='width' value='0.05292' units='cm'/>"
      "<inkml:brushProperty name='height' value='0.1' units='in'/>"
      "<inkml:brushProperty name='color' value='#FF0000'/><inkml:brushProperty name='transparency' value='300'/>"
      "<inkml:brushProperty name='tip' value='rectangle'/><inkml:brushProperty name='rasterOp' value='maskPen'/>"
      "<inkml:brushProperty name='antialiased' value='false'/><inkml:brushProperty name='fitToCurve'/>"
      "<inkml:brushProperty name='ignorePressure' value='YES'/><inkml:brushProperty value='1'/>";
  ASSERT_EQ(parseInk(definitions("decimal", "value='1000' units='1/cm'", brush) +
                     "<inkml:definitions><inkml:brush xml:id='br1'/></inkml:definitions>" + trace("1 1, 2 2")),
            0);
  InkML_Info *info = record();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->contextCount, 1);
  const InkML_Context &context = info->contexts[0];
  EXPECT_STREQ(context.id, "ctx0");
  EXPECT_STREQ(context.timestamp, "2026-01-01");
  ASSERT_EQ(context.channelCount, 3);
  EXPECT_STREQ(context.channels[2].name, "F");
  EXPECT_STREQ(context.channels[2].max, "32767");
  EXPECT_EQ(context.channels[2].min, nullptr);
  ASSERT_EQ(context.channels[0].propertyCount, 1);
  EXPECT_STREQ(context.channels[0].properties[0].units, "1/cm");
  ASSERT_EQ(info->brushCount, 2);
  const InkML_Brush &b = info->brushes[0];
  EXPECT_EQ(b.width, 1365);
  EXPECT_EQ(b.height, 6553);
  EXPECT_EQ(b.colour.r, 255);
  EXPECT_EQ(b.colour.g, 0);
  EXPECT_EQ(b.colour.b, 0);
  EXPECT_EQ(b.colour.a, 255);
  EXPECT_EQ(b.transparency, 44);
  EXPECT_EQ(b.tip, 1);
  EXPECT_EQ(b.rasterOp, 2);
  EXPECT_EQ(b.antialiased, 0);
  EXPECT_EQ(b.fitToCurve, 1);
  EXPECT_EQ(b.ignorePressure, 1);
  // The second brush has the defaults; the trace's brush is the current one.
  const InkML_Brush &d = info->brushes[1];
  EXPECT_STREQ(d.id, "br1");
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.colour.a, 255);
  EXPECT_EQ(d.rasterOp, 1);
  EXPECT_EQ(d.antialiased, 1);
  EXPECT_EQ(info->currentBrush, 0);
  // The drawn children: the brush's styles and the path, in a group with its indent rule.
  // The drawn children: the brush's nine styles and the path.
  std::string text = dump();
  size_t objects = 0;
  for (size_t at = text.find("object"); at != std::string::npos; at = text.find("object", at + 1)) objects++;
  EXPECT_EQ(objects, 10u) << text;
}

TEST_F(DrmlInkMl, InksThatDrawNothingLeaveAnEmptyInkGroup) {
  const std::pair<std::string, long> cases[] = {
      // No context, an unknown context, no X/Y resolution, a non-numeric type, no trace, no brush (which the
      // drawing reports).
      {definitions() + trace("1 1, 2 2", "brushRef='#br0'"), 0},
      {definitions() + trace("1 1, 2 2", "contextRef='#nope'"), 0},
      {std::regex_replace(definitions(), std::regex("name='resolution'"), "name='width'") + trace("1 1, 2 2"), 0},
      {definitions("boolean") + trace("T F, F T"), 0},
      {definitions(), 0},
      {"<inkml:definitions><inkml:context xml:id='c'><inkml:channel name='X' type='integer'/>"
       "<inkml:channel name='Y' type='integer'/><inkml:channelProperty channel='X' name='resolution' value='1' "
       "units='in'/><inkml:channelProperty channel='Y' name='resolution' value='1' units='in'/></inkml:context>"
       "</inkml:definitions>" +
           trace("1 1, 2 2", "contextRef='#c'"),
       8},
      // An unknown brush is reported.
      {definitions() + trace("1 1, 2 2", "contextRef='#ctx0' brushRef='#br9'"), 19},
  };
  for (const auto &[body, code] : cases) {
    SCOPED_TRACE(body);
    newDocument();
    EXPECT_EQ(parseInk(body), code);
    EXPECT_EQ(record(), nullptr);
    std::string text = dump();
    EXPECT_NE(text.find("group inkML"), std::string::npos) << text;
    EXPECT_EQ(text.find("object"), std::string::npos) << text;
  }
}

// Each seed the reader accepts, written as InkML by the record and read again: the text is well-formed XML
// and gives the brush back, and every point within one unit (the text holds thousandths of a centimetre).
TEST_F(DrmlInkMl, InkReadFromEachSeedIsWrittenAndReadBack) {
  const std::filesystem::path seeds = std::filesystem::path(qz_test::sourceDir()) / "fuzz/corpus/drawingml_inkml";
  const bool lint = qz_test::haveCommand("xmllint");
  const std::string written = ::testing::TempDir() + "drml-inkml-rewritten.xml";
  int accepted = 0;
  for (const auto &entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    newDocument();
    ink_ = Drml_InkContext{doc_, ctx_, root_, nullptr};
    globalUserData = &ink_;
    if (parsePart(&tables_->inkMl, qz_test::readFile(entry.path().string()), Host::AsRoot) != 0) continue;
    InkML_Info *info = record();
    if (info == nullptr || info->path == nullptr) continue;
    ++accepted;
    const InkML_Brush brush = info->brushes[0];
    const std::vector<std::pair<std::string, std::vector<int32_t>>> points = coordinates();
    std::string text;
    ASSERT_EQ(InkML_Info_getXML(
                  info,
                  [](const char *piece, void *out) -> long {
                    *static_cast<std::string *>(out) += piece;
                    return 0;
                  },
                  &text),
              1);
    if (lint) {
      qz_test::writeFile(written, text);
      int status = -1;
      std::string out = qz_test::runCommand("xmllint --noout '" + written + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << out << text;
    }
    newDocument();
    ink_ = Drml_InkContext{doc_, ctx_, root_, nullptr};
    globalUserData = &ink_;
    ASSERT_EQ(parsePart(&tables_->inkMl, text, Host::AsRoot), 0) << text;
    InkML_Info *again = record();
    ASSERT_NE(again, nullptr) << text;
    ASSERT_EQ(again->brushCount, 1);
    const InkML_Brush &b = again->brushes[0];
    EXPECT_STREQ(b.id, "br0");
    // The six decimals of a centimetre keep a brush length to a unit.
    EXPECT_NEAR(b.width, brush.width, 1);
    EXPECT_NEAR(b.height, brush.height, 1);
    EXPECT_EQ(Edr_Style_Color_getRgba(&b.colour) >> 8, Edr_Style_Color_getRgba(&brush.colour) >> 8);
    EXPECT_EQ(b.transparency, brush.transparency);
    EXPECT_EQ(b.tip, brush.tip);
    EXPECT_EQ(b.rasterOp, brush.rasterOp);
    const auto back = coordinates();
    ASSERT_EQ(back.size(), points.size()) << text;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(back[i].first, points[i].first) << i;
      EXPECT_NEAR(back[i].second[0], points[i].second[0], 1) << i;
      EXPECT_NEAR(back[i].second[1], points[i].second[1], 1) << i;
    }
  }
  std::remove(written.c_str());
  EXPECT_GE(accepted, 3);
}

TEST(InkRecord, CopiesAreDeepAndMarkedEdited) {
  InkML_Info *info = nullptr;
  ASSERT_EQ(Inkml_Info_create(&info), 0);
  InkML_Context *context = nullptr;
  ASSERT_EQ(InkML_Info_appendContext(info, "c", &context), 0);
  ASSERT_EQ(InkML_Info_appendChannel(context, "X", "integer", nullptr, nullptr, "cm"), 0);
  ASSERT_EQ(InkML_Info_appendChannelProperty(&context->channels[0], "resolution", "1", "in"), 0);
  InkML_Brush *brush = nullptr;
  ASSERT_EQ(InkML_Info_appendBrush(info, "b", &brush), 0);
  brush->width = 7;
  EXPECT_EQ(Inkml_Info_selectBrush(info, "b"), 0);
  EXPECT_EQ(Inkml_Info_selectBrush(info, "z"), 19);
  EXPECT_EQ(Inkml_Info_selectBrush(info, nullptr), 8);
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, 0x10000), 0);
  EXPECT_EQ(InkML_Info_setPath(info, path), 0);  // empty: refused
  ASSERT_EQ(Wasp_Path_moveTo(path, 1, 2), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 5, 9), 0);
  EXPECT_EQ(InkML_Info_setPath(info, path), 1);
  EXPECT_EQ(InkML_Info_setPath(info, path), 0);  // only once
  Wasp_Path_destroy(path);
  void *copy = nullptr;
  ASSERT_EQ(InkML_Info_opaqueDataCopier(info, &copy), 0);
  auto *c = static_cast<InkML_Info *>(copy);
  EXPECT_EQ(c->edited, 1);
  EXPECT_NE(c->contexts[0].channels[0].properties[0].value, context->channels[0].properties[0].value);
  EXPECT_STREQ(c->contexts[0].channels[0].properties[0].value, "1");
  EXPECT_EQ(c->brushes[0].width, 7);
  EXPECT_NE(c->path, info->path);
  char *text = InkML_Info_opaqueDataDumper(c, nullptr);
  EXPECT_STREQ(text, "InkML: bounds:1, 2, 5, 9");
  Pal_Mem_free(text);
  InkML_Info_opaqueDataDestructor(c);
  EXPECT_EQ(InkML_Info_opaqueDataCopier(nullptr, &copy), 8);
  EXPECT_EQ(InkML_Info_emitIntoEdrGroup(info, nullptr, nullptr), 8);
  Inkml_Info_destroy(&info);
  EXPECT_EQ(info, nullptr);
  Inkml_Info_destroy(&info);
}

}  // namespace
