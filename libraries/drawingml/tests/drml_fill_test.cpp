// Fills and lines: line colours with their opacity, the first stop of a line gradient, joins and the miter
// limit, arrowheads, dashes and no line; gradient stops, angles, path kinds and rectangles; pattern fills;
// and the shape style references of a:style.
#include "drml_harness.h"

#include "drawingml/drml_records.h"

#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using drml_test::Host;

constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:pic='http://schemas.openxmlformats.org/drawingml/2006/picture'";

// The properties of a dumped rule by id (the first of each id), as the dump writes their values.
std::map<int, std::string> propertiesOf(const std::string &rule) {
  std::map<int, std::string> out;
  std::istringstream in(rule);
  std::string token;
  while (in >> token) {
    size_t eq = token.find('=');
    if (eq == std::string::npos) continue;
    out.emplace(std::stoi(token.substr(0, eq)), token.substr(eq + 1));
  }
  return out;
}

class DrmlFill : public drml_test::DrmlPartTest {
 protected:
  // Parses a p:sp whose children are given, as the shape the harness hosts, and answers its inline rule.
  Edr_StyleRule *shapeRule(const std::string &children, long expected = 0) {
    newDocument();
    EXPECT_EQ(parsePart(&tables_->sp, std::string("<p:sp ") + kNs + ">" + children + "</p:sp>", Host::Shape), expected)
        << children;
    Edr_StyleRule_destroy(rule_);
    rule_ = nullptr;
    Edr_Obj_getGroupInlineStyleRule(doc_, root_, &rule_);
    return rule_;
  }
  std::map<int, std::string> shapeProperties(const std::string &children) {
    return propertiesOf(drml_test::dumpRule(shapeRule(children)));
  }
  std::map<int, std::string> line(const std::string &ln) {
    return shapeProperties("<p:spPr><a:ln>" + ln + "</a:ln></p:spPr>");
  }
  void TearDown() override {
    Edr_StyleRule_destroy(rule_);
    DrmlPartTest::TearDown();
  }
  // The three stops, their colours and the linear geometry of the gradient tests' shape fill.
  void expectThreeStops(Edr_StyleRule *rule);
  Edr_StyleRule *rule_ = nullptr;
};

TEST_F(DrmlFill, LineColourWithOpacityAndTheDrawnFlag) {
  // lineColor 433, lineOpacity 434, fNoLineDrawDash 471 whose value 8 replaces the mask a:ln gave.
  auto p = line("<a:solidFill><a:srgbClr val='FF0000'><a:alpha val='50000'/></a:srgbClr></a:solidFill>");
  EXPECT_EQ(p[433], "#FF0000FF");
  ASSERT_EQ(p.count(434), 1u);
  int opacity = std::stoi(p[434]);
  // floor(a × 65,536 / 255) for the alpha of about half that the transform leaves.
  EXPECT_TRUE(opacity == 127 * 65536 / 255 || opacity == 128 * 65536 / 255) << opacity;
  EXPECT_EQ(p[471], "8");

  p = line("<a:solidFill><a:srgbClr val='00FF00'/></a:solidFill>");
  EXPECT_EQ(p[433], "#00FF00FF");
  EXPECT_EQ(p.count(434), 0u);
  EXPECT_EQ(p[471], "8");

  // A scheme colour stays an index for the theme to resolve.
  p = line("<a:solidFill><a:schemeClr val='accent2'/></a:solidFill>");
  EXPECT_EQ(p[433], "scheme13/255");
}

TEST_F(DrmlFill, ALineGradientGivesItsFirstStop) {
  auto p = line(
      "<a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='112233'/></a:gs>"
      "<a:gs pos='50000'><a:srgbClr val='445566'/></a:gs><a:gs pos='100000'><a:srgbClr val='778899'/></a:gs>"
      "</a:gsLst><a:lin ang='0'/></a:gradFill>");
  EXPECT_EQ(p[433], "#112233FF");
  std::string all = drml_test::dumpRule(rule_);
  EXPECT_EQ(all.find("#445566"), std::string::npos) << all;
  EXPECT_EQ(all.find("#778899"), std::string::npos) << all;
}

TEST_F(DrmlFill, JoinsArrowheadsAndDashes) {
  struct Case {
    const char *ln;
    std::map<int, std::string> expected;
    std::vector<int> absent;
  } cases[] = {
      {"<a:round/>", {{455, "@249"}}, {}},
      {"<a:bevel/>", {{455, "@248"}}, {}},
      // The limit in 1/1000 percent as a 16.16 percentage: 800 %.
      {"<a:miter lim='800000'/>", {{455, "@247"}, {445, std::to_string(800 * 65536) + "%8"}}, {}},
      {"<a:miter/>", {{455, "@247"}}, {445}},
      {"<a:headEnd type='triangle'/>", {{449, "5"}, {451, "1"}, {452, "1"}}, {}},
      {"<a:tailEnd type='oval' w='lg' len='sm'/>", {{450, "4"}, {453, "2"}, {454, "0"}}, {}},
      {"<a:headEnd type='wedge' w='huge' len='med'/>", {{449, "0"}, {451, "1"}, {452, "1"}}, {}},
      {"<a:prstDash val='sysDot'/>", {{447, "2"}}, {}},
      {"<a:prstDash val='lgDashDotDot'/>", {{447, "10"}}, {}},
      {"<a:prstDash val='dashes'/>", {}, {447}},
  };
  for (const Case &c : cases) {
    auto p = line(c.ln);
    for (const auto &[id, value] : c.expected) EXPECT_EQ(p[id], value) << c.ln << " property " << id;
    for (int id : c.absent) EXPECT_EQ(p.count(id), 0u) << c.ln << " property " << id;
  }
}

TEST_F(DrmlFill, NoLineMasksTheFlagAndMakesTheColourTransparent) {
  auto p = line("<a:solidFill><a:srgbClr val='00FF00'/></a:solidFill><a:noFill/>");
  EXPECT_EQ(p[471], std::to_string(8 << 16));
  Edr_Style_Color transparent{};
  Edr_Style_setStandardColor(&transparent, 17);
  const Edr_Style_Property *colour = Edr_StyleRule_getProperty(rule_, Edr_Style_PropertyType_Drawing_lineColor);
  ASSERT_NE(colour, nullptr);
  EXPECT_TRUE(Edr_Style_Color_equal(&colour->data.color, &transparent));
}

TEST_F(DrmlFill, GradientStopsInDocumentOrder) {
  // The transitional whole numbers and the Strict percentages give the same stops.
  for (const char *form : {"<p:spPr><a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='FF0000'/></a:gs>"
                           "<a:gs pos='50000'><a:schemeClr val='accent1'><a:lumMod val='75000'/></a:schemeClr></a:gs>"
                           "<a:gs pos='100000'><a:srgbClr val='0000FF'/></a:gs></a:gsLst><a:lin ang='5400000' "
                           "scaled='0'/></a:gradFill></p:spPr>",
                           "<p:spPr><a:gradFill><a:gsLst><a:gs pos='0%'><a:srgbClr val='FF0000'/></a:gs>"
                           "<a:gs pos='50%'><a:schemeClr val='accent1'><a:lumMod val='75%'/></a:schemeClr></a:gs>"
                           "<a:gs pos='100%'><a:srgbClr val='0000FF'/></a:gs></a:gsLst><a:lin ang='5400000' "
                           "scaled='0'/></a:gradFill></p:spPr>"}) {
    SCOPED_TRACE(form);
    expectThreeStops(shapeRule(form));
  }
}

void DrmlFill::expectThreeStops(Edr_StyleRule *rule) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient);
  ASSERT_NE(p, nullptr);
  const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(p);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->count, 3);
  const Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(g);
  EXPECT_EQ(stops[0].position, 0);
  EXPECT_EQ(stops[1].position, 32768);
  EXPECT_EQ(stops[2].position, 65536);
  EXPECT_EQ(stops[0].isIndex, 0);
  EXPECT_EQ(stops[0].c.color.r, 255);
  // The scheme stop keeps its index and transform, owned once by the gradient.
  EXPECT_EQ(stops[1].isIndex, 1);
  EXPECT_EQ(stops[1].c.colorIndex.index, 12);
  ASSERT_NE(stops[1].c.colorIndex.transforms, nullptr);
  EXPECT_EQ(stops[1].c.colorIndex.transforms->parameter, 75000);
  EXPECT_EQ(stops[2].c.color.b, 255);
  // Linear at 90 degrees: the line runs down the unit square, and the angle stays as written.
  EXPECT_EQ(g->shape, 0);
  EXPECT_EQ(g->geometry[4], 5400000);
  int32_t sx, sy, ex, ey;
  FixedMath_vectorFromAngle(5400000, &sx, &sy, &ex, &ey);
  EXPECT_EQ(g->geometry[0], sx);
  EXPECT_EQ(g->geometry[1], sy);
  EXPECT_EQ(g->geometry[2], ex);
  EXPECT_EQ(g->geometry[3], ey);
  EXPECT_EQ(g->word, 1);  // scaled, whatever the attribute says
}

TEST_F(DrmlFill, PathGradientsAndTheirRectangles) {
  struct Case {
    const char *inner;
    int32_t shape;
  } cases[] = {
      {"<a:path path='circle'><a:fillToRect l='50000' t='50000' r='50000' b='50000'/></a:path>", 2},
      {"<a:path path='rect'><a:fillToRect l='100000' t='100000'/></a:path>", 1},
      {"<a:path path='shape'/><a:tileRect r='-100000'/>", 1},
  };
  for (const Case &c : cases) {
    Edr_StyleRule *rule =
        shapeRule(std::string("<p:spPr><a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='FF0000'/>"
                              "</a:gs><a:gs pos='100000'><a:srgbClr val='0000FF'/></a:gs></a:gsLst>") +
                  c.inner + "</a:gradFill></p:spPr>");
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient);
    ASSERT_NE(p, nullptr) << c.inner;
    EXPECT_EQ(Edr_Style_getPropertyGradient(p)->shape, c.shape) << c.inner;
  }
  // The rectangle reaches the focus: a centred circle and one in the top left corner differ.
  auto focusOf = [this](const char *rect) {
    Edr_StyleRule *rule = shapeRule(
        std::string("<p:spPr><a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='FF0000'/>"
                    "</a:gs><a:gs pos='100000'><a:srgbClr val='0000FF'/></a:gs></a:gsLst><a:path path='circle'>") +
        rect + "</a:path></a:gradFill></p:spPr>");
    const Edr_Style_Gradient *g =
        Edr_Style_getPropertyGradient(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient));
    return g != nullptr ? std::make_pair(g->geometry[0], g->geometry[1]) : std::make_pair(-1, -1);
  };
  EXPECT_NE(focusOf("<a:fillToRect l='50000' t='50000' r='50000' b='50000'/>"),
            focusOf("<a:fillToRect r='100000' b='100000'/>"));
}

TEST_F(DrmlFill, APatternFillIsItsBackgroundColour) {
  auto p = shapeProperties(
      "<p:spPr><a:pattFill prst='pct50'><a:fgClr><a:srgbClr val='FF00FF'/></a:fgClr>"
      "<a:bgClr><a:srgbClr val='00FF00'/></a:bgClr></a:pattFill></p:spPr>");
  EXPECT_EQ(p[390], "#00FF00FF");
}

TEST_F(DrmlFill, StyleReferences) {
  // Drawing_lnRef 831, Drawing_fillRef 832, WenaxLatinFont 239, Color 173.
  auto p = shapeProperties(
      "<p:style><a:lnRef idx='2'><a:schemeClr val='accent1'/></a:lnRef><a:fillRef idx='0'/>"
      "<a:effectRef idx='1'><a:srgbClr val='123456'/></a:effectRef>"
      "<a:fontRef idx='minor'><a:schemeClr val='lt1'/></a:fontRef></p:style>");
  EXPECT_EQ(p[831], "2");
  EXPECT_EQ(p[433], "scheme12/255");
  EXPECT_EQ(p[832], "0");
  EXPECT_EQ(p[390], "#FF0000FF");
  EXPECT_EQ(p[239], "\"+mn-lt\"");
  EXPECT_EQ(p[173], "scheme1/255");
  EXPECT_EQ(drml_test::dumpRule(rule_).find("123456"), std::string::npos);

  // "none" names no font; the colour is still the shape's text colour.
  p = shapeProperties("<p:style><a:fontRef idx='none'><a:srgbClr val='0000FF'/></a:fontRef></p:style>");
  EXPECT_EQ(p.count(239), 0u);
  EXPECT_EQ(p[173], "#0000FFFF");

  // A second reference is appended behind the first, which therefore stands.
  p = shapeProperties("<p:style><a:lnRef idx='1'/><a:lnRef idx='3'/></p:style>");
  EXPECT_EQ(p[831], "1");

  // Without idx the reference names no style: it is passed over with its colour, and the part goes on.
  p = shapeProperties("<p:style><a:fillRef><a:srgbClr val='00FF00'/></a:fillRef><a:lnRef idx='1'/></p:style>");
  EXPECT_EQ(p.count(832), 0u);
  EXPECT_EQ(p.count(390), 0u);
  EXPECT_EQ(p[831], "1");
}

TEST_F(DrmlFill, SmartArtTextDefaultsByLayout) {
  struct Case {
    const char *layout;
    const char *colour;
  } cases[] = {{nullptr, "#FF0000FF"}, {"hList3", "#FFFFFFFF"}, {"process1", "#000000FF"}};
  for (const Case &c : cases) {
    onRootStart = [&c](Drml_Parser *frame) {
      if (c.layout != nullptr) Drml_Parser_setDiagramLayoutTypeId(frame, c.layout);
    };
    auto p = shapeProperties("<p:style><a:fontRef idx='minor'/></p:style>");
    EXPECT_EQ(p[173], c.colour) << (c.layout != nullptr ? c.layout : "no layout");
  }
  onRootStart = nullptr;
}

TEST_F(DrmlFill, AFontReferenceKeepsAnImportantFace) {
  auto withFace = [this](bool important) {
    onRootStart = [important](Drml_Parser *frame) {
      auto *shape = static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
      Edr_Style_Property face;
      Edr_Style_initialiseProperty(&face);
      char16_t *text = static_cast<char16_t *>(Pal_Mem_malloc(4 * sizeof(char16_t)));
      text[0] = u'O', text[1] = u'w', text[2] = u'n', text[3] = 0;
      Edr_Style_setPropertyString(&face, Edr_Style_PropertyType_WenaxLatinFont, text, 3);
      if (important) face.flags = edr_style_flag::kImportant;
      Edr_StyleRule_addProperty(shape->inlineRule, &face);
      Edr_Style_destroyProperty(&face);
    };
    auto p = shapeProperties("<p:style><a:fontRef idx='major'/></p:style>");
    onRootStart = nullptr;
    return p[239];
  };
  EXPECT_EQ(withFace(true), "\"Own\"");
  EXPECT_EQ(withFace(false), "\"+mj-lt\"");
}

TEST_F(DrmlFill, AFontReferenceActsOnlyUnderTheListedShapes) {
  // Under pic:pic the reference sets neither the face nor the colour.
  newDocument();
  ASSERT_EQ(parsePart(&tables_->gSp,
                      std::string("<p:cSld ") + kNs +
                          "><p:spTree><pic:pic><p:style><a:fontRef idx='major'>"
                          "<a:srgbClr val='0000FF'/></a:fontRef></p:style></pic:pic></p:spTree></p:cSld>",
                      Host::Shape),
            0);
  std::string all = dump();
  EXPECT_EQ(all.find("239="), std::string::npos) << all;
  EXPECT_EQ(all.find("#0000FF"), std::string::npos) << all;
}

}  // namespace
