// Preset names by index in any case, DrawingML gradient fills of shape-property elements as Office Art
// gradient descriptions, and the gradient fills of the corpus's chart series through chart conversion.
#include "drml_harness.h"

#include "autoshape/autoshape.h"
#include "autoshape/drml_escher.h"

#include "drawingml/drml_chart.h"
#include "drawingml/drml_chart_gradients.h"
#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "vml/escher_gradient.h"
#include "vml/escher_metadata.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/types.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using drml_test::DrmlPartTest;
using drml_test::NodeTree;

// Put straight behind an element name, which is why each piece starts with a blank. These
// fragments are parsed one at a time, so each root has to declare the prefixes itself.
constexpr const char *kNamespaces =
    " xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'"
    " xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'"
    " xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart'"
    " xmlns:xdr='http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing'";

// Holds the lookup to the table it serves: the result for a name must be its index in the table,
// in the table's spelling and in all upper and all lower case. An entry that is out of reach fails
// under its own name.
TEST(DrmlPresetNames, EveryPresetIsFoundInAnyCase) {
  for (int32_t i = 0; i < Escher_Metadata_PresetCount; ++i) {
    std::string name = Escher_Metadata_shapeTypes[i], upper = name, lower = name;
    // The cast matters because toupper and tolower are undefined for negative values, which a
    // plain char can hold.
    for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Drawingml_checkShapeType(name.c_str()), i) << name;
    EXPECT_EQ(Drawingml_checkShapeType(upper.c_str()), i) << upper;
    EXPECT_EQ(Drawingml_checkShapeType(lower.c_str()), i) << lower;
  }
  // Fixed numbers guard the table itself: the loop above would still pass if entries were moved
  // and the lookup moved with them.
  EXPECT_EQ(Drawingml_checkShapeType("roundRect"), 152);
  EXPECT_EQ(Drawingml_checkShapeType("RoUnDrEcT"), 152);
  // A name cut short, one with extra letters and words that match nothing all give 187, as does
  // null. The comparison therefore covers the whole name, not a common beginning.
  for (const char *none : {"roundRec", "roundRectangle", "", "zzz", "aaa"})
    EXPECT_EQ(Drawingml_checkShapeType(none), 187);
  EXPECT_EQ(Drawingml_checkShapeType(nullptr), 187);
}

// Parses a small holder element with a gradient fill and reads it back as a description. A test
// either stores the result in desc_, which TearDown destroys, or destroys it itself.
class DrmlGradientFill : public DrmlPartTest {
 protected:
  // The description of the holder's gradient fill; its error in *err.
  Escher_GradientDesc *read(const std::string &holder, const std::string &fill, long *err = nullptr) {
    // The fill text becomes the content of a:gradFill inside the holder, so a test varies the
    // stops and the direction without repeating the frame.
    const NodeMngr_Node *node =
        tree_.parse("<" + holder + kNamespaces + "><a:gradFill>" + fill + "</a:gradFill></" + holder + ">");
    EXPECT_NE(node, nullptr);
    // Starts as a marker that is not null, so a null result shows that the function cleared the
    // pointer itself.
    Escher_GradientDesc *d = reinterpret_cast<Escher_GradientDesc *>(1);
    long e = Drawingml_Autoshape_getGradientFill(&d, &ooxml_, node, nullptr);
    if (err != nullptr) *err = e;
    // Holds for malformed fills as well: they give a null description and no error, so callers
    // have to check the pointer and not just the return value.
    EXPECT_EQ(e, 0) << fill;
    return d;
  }
  void TearDown() override {
    // May still be null, when the test kept nothing or the read gave no gradient.
    Escher_GradientDesc_destroy(desc_);
    DrmlPartTest::TearDown();
  }
  NodeTree tree_{ooxml_.dictionaries};
  Escher_GradientDesc *desc_ = nullptr;
};

// Opaque red at the start and blue at half opacity at the end. The stops have no direction of
// their own, so a test adds a:lin or a:path to make a usable fill.
constexpr const char *kTwoStops =
    "<a:gsLst><a:gs pos='0'><a:srgbClr val='FF0000'/></a:gs><a:gs pos='100000'><a:srgbClr val='0000FF'>"
    "<a:alpha val='50000'/></a:srgbClr></a:gs></a:gsLst>";

TEST_F(DrmlGradientFill, ALinearFillGivesItsAngleAndStops) {
  desc_ = read("p:spPr", "<a:gsLst><a:gs pos='40000'><a:srgbClr val='00FF00'/></a:gs></a:gsLst><a:lin ang='5400000'/>");
  ASSERT_NE(desc_, nullptr);
  EXPECT_EQ(desc_->type, Escher_FillType_DrmlLinear);
  // Angles come in 60000ths of a degree: 5400000 / 60000 = 90 degrees, and 90 / 45 = octant 2.
  EXPECT_EQ(desc_->octant, 2);  // 90 degrees
  ASSERT_EQ(desc_->stopCount, 1);
  // Positions are shares of 100000 turned into 65536ths, so 40000 becomes about 26214.
  EXPECT_EQ(desc_->stops[0].position, FixedMath_divRounded(40000, 100000));
  EXPECT_EQ(desc_->stops[0].c.color.g, 255);
  // The stop names no alpha, which means fully opaque.
  EXPECT_EQ(desc_->stops[0].c.color.a, 255);
  // The angle as the builder stores it.
  Drawingml_Escher *b = nullptr;
  // The second route to a description: the fill is stored as properties of a builder's shape, then
  // read back from there. It needs a current shape before the fill can be set.
  ASSERT_EQ(Drawingml_Escher_createDrawing(&b, &ooxml_), 1);
  ASSERT_EQ(Drawingml_Escher_addShape(b), 1);
  const NodeMngr_Node *fill = tree_.parse(std::string("<a:gradFill") + kNamespaces + ">" + kTwoStops +
                                          "<a:lin ang='5400000' scaled='1'/></a:gradFill>");
  // Takes the a:gradFill element itself, where getGradientFill above takes its holder.
  ASSERT_EQ(Drawingml_Autoshape_setGradientFill(b, fill, nullptr), 1);
  // The builder keeps the angle in degrees with 16 fraction bits, so 90 degrees is 90 * 65536 =
  // 5898240.
  EXPECT_EQ(Drawingml_Escher_getShapeProperty(b, Escher_Prop_fillAngle)->number, uint32_t(90 << 16));
  Escher_GradientDesc *two = nullptr;
  ASSERT_EQ(Drawingml_Escher_getGradient(&two, b), 0);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->stopCount, 2);
  EXPECT_EQ(two->stops[1].c.color.b, 255);
  // Half of 255 is 127.5 and is cut to 127, not rounded to 128. The position beside it, 100000, is
  // the full 65536.
  EXPECT_EQ(two->stops[1].c.color.a, 127);
  EXPECT_EQ(two->stops[1].position, 65536);
  // Made into a model gradient of two stops.
  Edr_Style_Gradient *made = nullptr;
  ASSERT_EQ(Escher_makeGradient(two, &made), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->count, 2);
  Edr_Style_Gradient_destroy(made);
  // The description and the model gradient are separate from the builder and are destroyed on
  // their own.
  Escher_GradientDesc_destroy(two);
  Drawingml_Escher_destroyDrawing(&b);
}

TEST_F(DrmlGradientFill, PathFillsTakeTheirKindAndFocus) {
  // Expected values per path kind: a circle gives type 13, a rectangle 12 and a shape 11. The
  // focus is in 65536ths, so 50000 becomes 0x8000 and 100000 becomes 65536.
  struct Case {
    const char *path;
    int32_t type, toRight, toBottom;
  } cases[] = {
      {"<a:path path='circle'><a:fillToRect l='50000' t='50000' r='50000' b='50000'/></a:path>", 13, 0x8000, 0x8000},
      {"<a:path path='rect'><a:fillToRect l='100000' t='100000'/></a:path>", 12, 65536, 65536},
      {"<a:path path='shape'><a:fillToRect/></a:path>", 11, 0, 0},
  };
  for (const Case &c : cases) {
    Escher_GradientDesc *d = read("a:spPr", std::string(kTwoStops) + c.path);
    ASSERT_NE(d, nullptr) << c.path;
    EXPECT_EQ(d->type, c.type) << c.path;
    // Type 11 follows the outline of the shape, so the focus numbers are not compared for it.
    if (c.type != 11) {
      EXPECT_EQ(d->fillToRight, c.toRight) << c.path;
      EXPECT_EQ(d->fillToBottom, c.toBottom) << c.path;
    }
    // Freed in each round, since desc_ could hold just one of the three.
    Escher_GradientDesc_destroy(d);
  }
}

TEST_F(DrmlGradientFill, FillsThatAreNotWellFormedGiveNoGradient) {
  // Valid directions that are combined with faulty stops, or with each other, so that each entry
  // breaks one rule at a time.
  const std::string lin = "<a:lin ang='0'/>";
  const std::string circle = "<a:path path='circle'><a:fillToRect/></a:path>";
  const std::string fills[] = {
      lin,                                                                           // no stops
      "<a:gsLst/>" + lin,                                                            // an empty list
      "<a:gsLst><a:extLst/></a:gsLst>" + lin,                                        // children, none a:gs
      std::string(kTwoStops),                                                        // neither a:lin nor a:path
      std::string(kTwoStops) + lin + circle,                                         // both
      std::string(kTwoStops) + "<a:path path='star'><a:fillToRect/></a:path>",       // an unknown path
      std::string(kTwoStops) + "<a:path path='circle'/>",                            // a path without its rectangle
      "<a:gsLst><a:gs pos='0'><a:schemeClr val='accent1'/></a:gs></a:gsLst>" + lin,  // a scheme colour, no theme
      "<a:gsLst><a:gs pos='0'><a:srgbClr/></a:gs></a:gsLst>" + lin,                  // a colour without value
  };
  // One bad stop is enough to lose the whole fill; it is not skipped in favour of the others. The
  // helper also checks that the error stays 0.
  for (const std::string &fill : fills) EXPECT_EQ(read("p:spPr", fill), nullptr) << fill;
  // A stop without colour is opaque black, one without position at 0.
  desc_ = read("xdr:spPr", "<a:gsLst><a:gs/></a:gsLst>" + lin);
  // A missing colour element differs from a faulty one: an a:gs with no child at all is accepted
  // with defaults, while an a:srgbClr without its value, in the list above, rejects the fill.
  ASSERT_NE(desc_, nullptr);
  ASSERT_EQ(desc_->stopCount, 1);
  EXPECT_EQ(desc_->stops[0].position, 0);
  EXPECT_EQ(desc_->stops[0].c.color.r, 0);
  EXPECT_EQ(desc_->stops[0].c.color.a, 255);
}

TEST_F(DrmlGradientFill, OnlyShapePropertyElementsAreRead) {
  // A complete, valid fill, so the outcome depends on the holder element alone.
  const std::string fill = std::string(kTwoStops) + "<a:lin ang='0'/>";
  for (const char *holder :
       {"c:spPr", "a:spPr", "a:grpSpPr", "xdr:spPr", "xdr:grpSpPr", "p:spPr", "p:grpSpPr", "p:bgPr"}) {
    Escher_GradientDesc *d = read(holder, fill);
    EXPECT_NE(d, nullptr) << holder;
    Escher_GradientDesc_destroy(d);
  }
  // a:rPr and a:ln can contain a gradient fill in DrawingML, but for text and lines; reading it
  // here would mistake it for the fill of a shape.
  for (const char *holder : {"a:rPr", "a:ln", "p:sp"}) EXPECT_EQ(read(holder, fill), nullptr) << holder;
  // Without an a:gradFill child there is nothing to read.
  const NodeMngr_Node *bare = tree_.parse(std::string("<p:spPr") + kNamespaces + "/>");
  Escher_GradientDesc *d = nullptr;
  // A holder without a fill is ordinary input and returns 0 with a null description. The null
  // arguments below are caller errors instead, each of which gives 16.
  EXPECT_EQ(Drawingml_Autoshape_getGradientFill(&d, &ooxml_, bare, nullptr), 0);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(Drawingml_Autoshape_getGradientFill(nullptr, &ooxml_, bare, nullptr), 16);
  EXPECT_EQ(Drawingml_Autoshape_getGradientFill(&d, nullptr, bare, nullptr), 16);
  EXPECT_EQ(Drawingml_Autoshape_getGradientFill(&d, &ooxml_, nullptr, nullptr), 16);
}

// The chart gradient services as engine start-up installs them.
long chartGradient(const Escher_GradientDesc *d, const uint32_t *, Edr_Style_Gradient **gradient) {
  // Fits the maker to the signature the chart module expects; the middle argument is not needed
  // and is ignored.
  return Escher_makeGradient(d, gradient);
}
// Supplies a single colour in place of a gradient. The caller's colour is left untouched when
// there are no stops or when the first stop holds an index instead of a colour, so it has to be
// initialised beforehand.
void firstColour(const Escher_GradientDesc *d, Edr_Style_Color *colour) {
  if (d->stops != nullptr && d->stopCount > 0 && d->stops[0].isIndex == 0) *colour = d->stops[0].c.color;
}

// Runs chart conversion with the gradient services connected. They are installed for the whole
// process, so they have to be removed again or later tests would run with them.
class DrmlChartGradients : public DrmlPartTest {
 protected:
  void SetUp() override {
    DrmlPartTest::SetUp();
    // The members are filled by position: read a fill, make a gradient, take its first colour,
    // destroy the description. The last must match the first, as it frees what the reader
    // returned.
    const Drawingml_ChartGradients services{Drawingml_Autoshape_getGradientFill, Escher_makeGradient, firstColour,
                                            Escher_GradientDesc_destroy};
    Drawingml_installChartGradients(&services);
    Edr_Chart_setGradientMaker(chartGradient);
  }
  void TearDown() override {
    // The chart goes first, while the services and the document it was converted with are still
    // there.
    Drawingml_Chart_destroy(chart_);
    Drawingml_installChartGradients(nullptr);
    Edr_Chart_setGradientMaker(nullptr);
    DrmlPartTest::TearDown();
  }
  // Each chart element whose rule has a gradient: its type name, stop colours and whether it runs level.
  void collect(Edr_Object *group, std::vector<std::string> *out) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      // Only groups are examined and entered, so the lines come out in document order with a group
      // ahead of its descendants.
      if (Edr_Obj_isGroup(doc_, child)) {
        Edr_StyleRule *rule = nullptr;
        // A group may have no rule, which is not a failure; the walk then simply goes on into its
        // children.
        if (Edr_Obj_getGroupAttrStyleRule(doc_, child, &rule) == 0 && rule != nullptr) {
          const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient);
          if (p != nullptr && Edr_Style_getPropertyGradient(p) != nullptr) {
            const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(p);
            std::string line = std::to_string(Edr_Chart_getObjectType(doc_, child, nullptr)) + ":";
            // Room enough for a stop: a blank, six digits, the @ sign, at most eleven characters
            // of a number and the closing zero make 20.
            char buffer[32];
            for (int32_t i = 0; i < g->count; ++i) {
              const Edr_Style_GradientStop &s = Edr_Style_Gradient_stops(g)[i];
              std::snprintf(buffer, sizeof buffer, " %02X%02X%02X@%d", s.c.color.r, s.c.color.g, s.c.color.b,
                            s.position);
              line += buffer;
            }
            // Angle 0 runs from left to right at one height.
            line += g->geometry[1] == g->geometry[3] && g->geometry[0] < g->geometry[2] ? " level" : " turned";
            // A line reads like "type: 8599D3@0 5876AE@65536 level". The direction is level when
            // both ends have the same height and the start lies left of the end.
            out->push_back(line);
          }
          // The property and its gradient were reached through the rule, so the rule is destroyed
          // after the line has been built.
          Edr_StyleRule_destroy(rule);
        }
        // Outside the rule test, so that gradients below a group without one are found too.
        collect(child, out);
      }
      // The next sibling is fetched before the handle on this child is given up.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  Drawingml_Chart *chart_ = nullptr;
};

TEST_F(DrmlChartGradients, TheCorpusChartsGradientSeriesCarryTheirGradients) {
  const std::filesystem::path file =
      std::filesystem::path(QZ_CORPUS_DIR) / "sheet/poi--test-data_spreadsheet_123233_charts.xlsx";
  // The corpus is not needed to build, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(openPackage(file.string()), 0);
  Edr_setDocType(doc_, 331);
  ASSERT_EQ(Drawingml_Chart_create(&chart_, nullptr, &ooxml_, u"/xl/charts/chart3.xml"), 0);
  // 5 by 3 inches in 65536ths of an inch.
  BoundingBox box{0, 0, 5 << 16, 3 << 16};
  ASSERT_EQ(Drawingml_Chart_emitEdr(chart_, doc_, root_, &box, 0), 0);
  std::vector<std::string> gradients;
  collect(root_, &gradients);
  // The five series' a:gradFill elements as the part names them (xmllint --xpath over the part).
  const std::vector<std::string> colours = {"8599D3", "5876AE", "E3AE6C", "CD854E", "839862",
                                            "6C7F56", "B7C873", "AFB885", "8484A8", "525E7E"};
  drml_test::XpathReader xpath;
  // Counts the level series fills with a separate XML tool, so the expected number does not depend
  // on the parser under test.
  const std::string named = xpath.ask(file.string(), "xl/charts/chart3.xml",
                                      "count(//*[local-name()='ser']/*[local-name()='spPr']/*[local-name()='gradFill']"
                                      "/*[local-name()='lin'][@ang='0'])");
  // The tool ends its answer with a line break, which is why the expected texts carry one.
  EXPECT_EQ(named, "5\n");
  std::vector<std::string> series;
  // Other chart elements may have gradients at other angles, so the level ones are picked out.
  // Cutting behind the colon drops the type number and leaves the blank in front of the first
  // stop.
  for (const std::string &g : gradients)
    if (g.find(" level") != std::string::npos) series.push_back(g.substr(g.find(':') + 1));
  // Checked with an assertion that ends the test, since the loop below reads five entries. The
  // full list is printed so that turned or surplus gradients can be seen.
  ASSERT_EQ(series.size(), 5u) << ::testing::PrintToString(gradients);
  for (size_t i = 0; i < 5; ++i) {
    // XPath counts from 1, hence i + 1. The first stop's colour is read from the part itself,
    // which ties the fixed list to the file.
    const std::string stop0 = xpath.ask(file.string(), "xl/charts/chart3.xml",
                                        "string((//*[local-name()='ser'])[" + std::to_string(i + 1) +
                                            "]//*[local-name()='gs'][1]/*[local-name()='srgbClr']/@val)");
    EXPECT_EQ(stop0, colours[2 * i] + "\n");
    // The list holds two colours per series, start and end. For i = 1 these are entries 2 and 3,
    // so the text must be " E3AE6C@0 CD854E@65536 level".
    EXPECT_EQ(series[i], " " + colours[2 * i] + "@0 " + colours[2 * i + 1] + "@65536 level") << i;
  }
}

}  // namespace
