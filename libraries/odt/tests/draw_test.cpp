// Drawings: EMU lengths, the anchoring tables, text-box heights, graphic styles with their fills and lines,
// gradients, and the geometry reader with its formulas.
#include "odt/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

namespace {

// Lets a unique_ptr own the drawing state, so it is destroyed even when an ASSERT leaves the test
// early. Pointers read from it, such as the current style, the resolved style or the deferred
// path, are not to be used after that.
struct InfoDeleter {
  void operator()(OdtDrawInfo *info) const { OdtDraw_destroyInfo(info); }
};
using Info = std::unique_ptr<OdtDrawInfo, InfoDeleter>;
Info makeInfo() { return Info(OdtDraw_createInfo()); }

struct RuleDeleter {
  void operator()(Edr_StyleRule *rule) const { Edr_StyleRule_destroy(rule); }
};
using Rule = std::unique_ptr<Edr_StyleRule, RuleDeleter>;
// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. Each call gives an empty rule, which the tests rely on when they check that a
// writer added nothing.
Rule makeRule() {
  Edr_StyleRule *rule = nullptr;
  EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
  return Rule(rule);
}

// ---- Lengths, tables and heights ----

TEST(OdtDrawLengths, ReadsCentimetresAndInchesOnly) {
  // Centimetres count 360000 units and inches 914400, so 2.54cm and 1in agree. Points and
  // millimetres give 0, as do a unit without a number, text that is no number, and null. A
  // negative length keeps its sign, and one too large for the result stops at INT32_MAX.
  const std::pair<const char *, int32_t> cases[] = {
      {"2.54cm", 914400}, {"1in", 914400}, {"72pt", 0}, {"1cm", 360000}, {"cm", 0}, {"5mm", 0},
      {"0.5in", 457200},  {"-1cm", -360000}, {"xxcm", 0}, {"1e30in", INT32_MAX}, {nullptr, 0}};
  for (const auto &c : cases) EXPECT_EQ(OdtDraw_emu(c.first), c.second) << (c.first ? c.first : "null");
  // The second conversion gives 65536 to the inch: 914400 becomes 65536 and half of it 32768.
  EXPECT_EQ(OdtDraw_emuToLength(914400), 65536);
  EXPECT_EQ(OdtDraw_emuToLength(457200), 32768);
}

TEST(OdtDrawAnchoring, MapsPositionWrapAndSideCodes) {
  // The vertical and horizontal tables number their positions differently: 0 is the bottom in one
  // and the centre in the other. A code outside the table gives 0, which stands for no value.
  EXPECT_EQ(Drawing_imageAnchorVAlignToStyle(0), Edr_Style_PropertyValue_Bottom);
  EXPECT_EQ(Drawing_imageAnchorVAlignToStyle(1), Edr_Style_PropertyValue_Center);
  EXPECT_EQ(Drawing_imageAnchorVAlignToStyle(4), Edr_Style_PropertyValue_Top);
  EXPECT_EQ(Drawing_imageAnchorVAlignToStyle(6), 0);
  EXPECT_EQ(Drawing_imageAnchorHAlignToStyle(0), Edr_Style_PropertyValue_Center);
  EXPECT_EQ(Drawing_imageAnchorHAlignToStyle(3), Edr_Style_PropertyValue_Right);
  EXPECT_EQ(Drawing_imageAnchorHAlignToStyle(5), Edr_Style_PropertyValue_Left);
  EXPECT_EQ(Drawing_imageAnchorHAlignToStyle(-1), 0);
  // The second argument decides between behind and in front when the mode is 0. Modes 1 to 4 are
  // tested without it, and 5 lies past the end of the table.
  EXPECT_EQ(Drawing_getTextWrapping(0, 1), Edr_Style_PropertyValue_Behind);
  EXPECT_EQ(Drawing_getTextWrapping(0, 0), Edr_Style_PropertyValue_Front);
  EXPECT_EQ(Drawing_getTextWrapping(1, 0), Edr_Style_PropertyValue_Square);
  EXPECT_EQ(Drawing_getTextWrapping(2, 0), Edr_Style_PropertyValue_Tight);
  EXPECT_EQ(Drawing_getTextWrapping(3, 0), Edr_Style_PropertyValue_Through);
  EXPECT_EQ(Drawing_getTextWrapping(4, 0), Edr_Style_PropertyValue_TopAndBottom);
  EXPECT_EQ(Drawing_getTextWrapping(5, 0), 0);
  EXPECT_EQ(Drawing_getTextWrappingType(3), Edr_Style_PropertyValue_RightSide);
  EXPECT_EQ(Drawing_getTextWrappingType(1), Edr_Style_PropertyValue_LargestSide);
  // Side 4 has no style value. It is also the side a graphic style starts with, so an untouched
  // style names no side.
  EXPECT_EQ(Drawing_getTextWrappingType(4), 0);
}

TEST(OdtDrawTextBox, EstimatesParagraphHeights) {
  // The arguments are the number of characters, the text size and the box width. A hundred
  // characters at size 24 take seven lines here, each 262128 high, which is 24 × 10922; the height
  // of a line thus follows the size.
  EXPECT_EQ(OdtDraw_textHeight(100, 24, 914400), 7 * 262128);
  EXPECT_EQ(OdtDraw_textHeight(5, 24, 914400), 262128) << "at least one line";
  EXPECT_EQ(OdtDraw_textHeight(0, 24, 914400), 0) << "no characters, no height";
  EXPECT_EQ(OdtDraw_textHeight(10, 0, 914400), 0) << "size 0: one line of size 0";
  EXPECT_EQ(OdtDraw_textHeight(10, 24, 100), 262128) << "narrower than a character: one line";
}

// ---- Graphic styles ----

OdtGraphicStyle readStyle(std::vector<const char *> attributes) {
  // The reader walks a flat list of names and values that ends at a null, so the end marker is
  // added here and callers pass just the pairs.
  attributes.push_back(nullptr);
  OdtGraphicStyle s;
  // Must come before the read: attributes that are absent or have unknown values leave their
  // fields alone, and those fields would otherwise be indeterminate.
  OdtGraphicStyle_initialise(&s);
  OdtGraphicStyle_read(&s, attributes.data());
  return s;
}

TEST(OdtGraphicStyles, StartWithTheirDefaults) {
  OdtGraphicStyle s = readStyle({});
  EXPECT_EQ(s.fillColour, 0xcfe7f5u);
  EXPECT_EQ(s.strokeColour, 0x808080u);
  EXPECT_EQ(s.fillOpacity, 100);
  EXPECT_EQ(s.strokeOpacity, 100);
  // Mode 4 is the top-and-bottom wrapping of the table tested above.
  EXPECT_EQ(s.wrapMode, 4);
  EXPECT_EQ(s.wrapSide, 4);
  // The flags record which attributes were read, so a default can be told from the same value
  // given in the document.
  EXPECT_EQ(s.set, 0u);
}

TEST(OdtGraphicStyles, ReadWrapAndPosition) {
  // One wrap word fills two fields. "right" becomes mode 1 and side 3, which the tables above turn
  // into square wrapping on the right side. "baseline" is kept as a line relation and "paragraph"
  // as a column relation.
  OdtGraphicStyle right = readStyle({"style:wrap", "right", "style:vertical-rel", "baseline", "style:horizontal-pos",
                                     "from-left", "style:horizontal-rel", "paragraph"});
  EXPECT_EQ(right.wrapMode, 1);
  EXPECT_EQ(right.wrapSide, 3);
  EXPECT_EQ(right.vRelation, Edr_Style_PropertyValue_Line);
  EXPECT_EQ(right.hRelation, Edr_Style_PropertyValue_Column);
  EXPECT_EQ(right.hPosition, 2);
  EXPECT_TRUE(right.set & OdtGraphicSet_HPosition);
  // "dynamic" selects side 1, the largest side. The contour attributes raise the mode to 2, which
  // maps to tight wrapping.
  OdtGraphicStyle contour =
      readStyle({"style:wrap", "dynamic", "style:wrap-contour", "true", "style:wrap-contour-mode", "outside"});
  EXPECT_EQ(contour.wrapMode, 2);
  EXPECT_EQ(contour.wrapSide, 1);
  // Running through takes a second attribute to say on which side of the text the shape lies; with
  // "background" the pair maps to Behind.
  OdtGraphicStyle through = readStyle({"style:wrap", "run-through", "style:run-through", "background"});
  EXPECT_EQ(Drawing_getTextWrapping(through.wrapMode, through.runThroughBackground), Edr_Style_PropertyValue_Behind);
  OdtGraphicStyle odd = readStyle({"style:horizontal-pos", "sideways", "draw:opacity", "50"});
  EXPECT_EQ(odd.hPosition, 0) << "an unknown value leaves the field";
  EXPECT_FALSE(odd.set & OdtGraphicSet_HPosition);
  EXPECT_EQ(odd.fillOpacity, 100) << "an opacity without '%' is not read";
  EXPECT_TRUE(odd.set & OdtGraphicSet_Opacity) << "but its flag is set";
}

TEST(OdtGraphicStyles, ResolveThroughTheirParents) {
  // The parent gives a colour and a solid stroke, the child only a dash. Adding a style makes it
  // the current one, and the properties read next go into it, so each add must be followed by its
  // own read before the next add.
  Info info = makeInfo();
  const char *parent[] = {"style:name", "P", nullptr};
  const char *child[] = {"style:name", "C", "style:parent-style-name", "P", nullptr};
  const char *parentProps[] = {"svg:stroke-color", "#112233", "draw:stroke", "solid", nullptr};
  const char *childProps[] = {"draw:stroke", "dash", nullptr};
  ASSERT_EQ(OdtDraw_addGraphicStyle(info.get(), parent), 0);
  OdtGraphicStyle_read(info->currentStyle, parentProps);
  ASSERT_EQ(OdtDraw_addGraphicStyle(info.get(), child), 0);
  OdtGraphicStyle_read(info->currentStyle, childProps);
  long err = 0;
  // The return value says whether the style was found, while a failure is reported through err;
  // both have to be looked at.
  ASSERT_EQ(OdtDraw_resolveStyle(info.get(), "C", &err), 1);
  ASSERT_EQ(err, 0);
  // The child was initialised with 0x808080 but was given no colour, so the parent's has to win
  // over that default. The dash, which the child was given, wins over the parent's solid stroke.
  EXPECT_EQ(info->resolved->strokeColour, 0x112233u);
  EXPECT_EQ(info->resolved->strokeKind, OdtStroke_Dash);
  Rule rule = makeRule();
  // Starts at 1 so that the check below shows the writer cleared it.
  int noLine = 1;
  ASSERT_EQ(OdtDraw_writeLine(info->resolved, OdtShape_Other, rule.get(), &noLine), 0);
  EXPECT_EQ(noLine, 0);
  EXPECT_EQ(Edr_Style_getPropertyNumber(Edr_StyleRule_getProperty(rule.get(), Edr_Style_PropertyType_Drawing_lineDashing)), 6);
  Edr_Style_Color c = Edr_Style_getPropertyColor(Edr_StyleRule_getProperty(rule.get(), Edr_Style_PropertyType_Drawing_lineColor));
  EXPECT_EQ(c.r, 0x11);
  EXPECT_EQ(c.b, 0x33);
  EXPECT_EQ(OdtDraw_resolveStyle(info.get(), "missing", &err), 0);
  // A style that names itself through its parent ends the chain.
  const char *loop[] = {"style:name", "L", "style:parent-style-name", "L", nullptr};
  ASSERT_EQ(OdtDraw_addGraphicStyle(info.get(), loop), 0);
  OdtDraw_resetFrame(info.get());
  // Returning at all is the point here: following the parent names without a stop would go round
  // for ever. The style still counts as found.
  EXPECT_EQ(OdtDraw_resolveStyle(info.get(), "L", &err), 1);
}

TEST(OdtGraphicStyles, WriteSolidFills) {
  // Half opacity is written as 32768, on a scale where 65536 is full.
  OdtGraphicStyle red = readStyle({"draw:fill", "solid", "draw:fill-color", "#ff0000", "draw:opacity", "50%"});
  Rule rule = makeRule();
  ASSERT_EQ(OdtDraw_writeSolidFill(&red, OdtShape_Other, rule.get()), 0);
  Edr_Style_Color c = Edr_Style_getPropertyColor(Edr_StyleRule_getProperty(rule.get(), Edr_Style_PropertyType_Drawing_fillColor));
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(Edr_Style_getPropertyNumber(Edr_StyleRule_getProperty(rule.get(), Edr_Style_PropertyType_Drawing_fillOpacity)),
            32768);
  // Nothing was read, yet a shape that is not a frame is filled with the default colour. The
  // opacity is left out of the rule, since none was given.
  OdtGraphicStyle plain = readStyle({});
  Rule rect = makeRule(), frame = makeRule();
  ASSERT_EQ(OdtDraw_writeSolidFill(&plain, OdtShape_Other, rect.get()), 0);
  c = Edr_Style_getPropertyColor(Edr_StyleRule_getProperty(rect.get(), Edr_Style_PropertyType_Drawing_fillColor));
  EXPECT_EQ((c.r << 16) | (c.g << 8) | c.b, 0xcfe7f5);
  EXPECT_EQ(Edr_StyleRule_getProperty(rect.get(), Edr_Style_PropertyType_Drawing_fillOpacity), nullptr);
  ASSERT_EQ(OdtDraw_writeSolidFill(&plain, OdtShape_Frame, frame.get()), 0);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(frame.get())) << "a frame has no fill of its own";
  // "none" is written as a property of its own rather than left out, so a shape with no fill
  // differs from one whose rule says nothing.
  OdtGraphicStyle none = readStyle({"draw:fill", "none"});
  Rule unfilled = makeRule();
  ASSERT_EQ(OdtDraw_writeSolidFill(&none, OdtShape_Other, unfilled.get()), 0);
  EXPECT_EQ(Edr_Style_getPropertyNumber(Edr_StyleRule_getProperty(unfilled.get(), Edr_Style_PropertyType_Drawing_noFill)), 1);
}

TEST(OdtGraphicStyles, WriteLinesAndEndings) {
  OdtGraphicStyle frameStyle = readStyle({});
  Rule frame = makeRule();
  // The last argument may be null when the caller does not need to know whether a line was drawn.
  ASSERT_EQ(OdtDraw_writeLine(&frameStyle, OdtShape_Frame, frame.get(), nullptr), 0);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(frame.get()));
  OdtGraphicStyle none = readStyle({"draw:stroke", "none"});
  Rule rule = makeRule();
  int noLine = 0;
  ASSERT_EQ(OdtDraw_writeLine(&none, OdtShape_Other, rule.get(), &noLine), 0);
  EXPECT_EQ(noLine, 1);
  // The marker width falls into one of three classes: 0.2cm is 0, 0.5cm is 1 and 1cm is 2. A width
  // of 0cm gives the middle class and not the narrowest.
  const std::pair<const char *, int32_t> markers[] = {{"0.2cm", 0}, {"0.5cm", 1}, {"1cm", 2}, {"0cm", 1}};
  for (const auto &m : markers) {
    OdtGraphicStyle s = readStyle({"draw:marker-end", "Arrow", "draw:marker-end-width", m.first,
                                   "svg:stroke-linejoin", "miter", "svg:stroke-linecap", "square"});
    Rule r = makeRule();
    ASSERT_EQ(OdtDraw_writeLine(&s, OdtShape_Other, r.get(), nullptr), 0);
    EXPECT_EQ(Edr_Style_getPropertyNumber(Edr_StyleRule_getProperty(r.get(), Edr_Style_PropertyType_Drawing_lineEndArrowWidth)),
              m.second)
        << m.first;
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(r.get(), Edr_Style_PropertyType_Drawing_lineJoinStyle),
              Edr_Style_PropertyValue_Round);
    EXPECT_NE(Edr_StyleRule_getProperty(r.get(), Edr_Style_PropertyType_Drawing_lineMiterLimit), nullptr);
    EXPECT_EQ(Edr_Style_getPropertyNumber(Edr_StyleRule_getProperty(r.get(), Edr_Style_PropertyType_Drawing_lineEndCapStyle)), 1);
  }
}

TEST(OdtGradients, StoreTurnedAngles) {
  // A bare number is in tenths of a degree, one with "deg" in whole degrees. The angle is then
  // turned by 270 and brought back below 360: 450 is 45 degrees and gives 315, and 120deg gives
  // 390, which becomes 30.
  const std::pair<const char *, int32_t> angles[] = {{"450", 315}, {"30deg", 300}, {"120deg", 30}, {"0", 270}, {"-99999999999", -2529}};
  for (const auto &a : angles) EXPECT_EQ(OdtDraw_gradientAngle(a.first), a.second) << a.first;
  Info info = makeInfo();
  const char *linear[] = {"draw:name", "G", "draw:style", "radial", "draw:start-color", "#000000",
                          "draw:end-color", "#ffffff", nullptr};
  // The second argument says which element the attributes came from: 0 for a gradient, 1 for an
  // image. The array used here describes a radial gradient, which is why the kind further down is
  // 2.
  ASSERT_EQ(OdtDraw_addFill(info.get(), 0, linear), 0);
  const char *image[] = {"draw:name", "I", "xlink:href", "Pictures/a.png", nullptr};
  ASSERT_EQ(OdtDraw_addFill(info.get(), 1, image), 0);
  EXPECT_EQ(OdtDraw_addFill(info.get(), 2, image), 1) << "another element is an error";
  ASSERT_NE(OdtDraw_findFillImage(info.get(), "I"), nullptr);
  EXPECT_STREQ(OdtDraw_findFillImage(info.get(), "I")->reference, "Pictures/a.png");
  // The style carries just the gradient's name, so the fill must already have been added to the
  // info when prepareGradient looks it up.
  OdtGraphicStyle s = readStyle({"draw:fill", "gradient", "draw:fill-gradient-name", "G"});
  Rule rule = makeRule();
  long err = 0;
  ASSERT_EQ(OdtDraw_prepareGradient(info.get(), &s, rule.get(), &err), 1);
  EXPECT_EQ(info->gradient.kind, 2);
  ASSERT_NE(info->gradient.stops, nullptr);
  // Radial: the start colour at the far end.
  EXPECT_EQ(info->gradient.stops->stop.position, 0);
  // The first stop is white, the end colour; the black start colour would give 0.
  EXPECT_EQ(info->gradient.stops->stop.c.color.r, 255);
  // The style was returned by value and has no owning wrapper, so it is destroyed by hand, after
  // prepareGradient has used the gradient name in it.
  destroyOdtGraphicStyle(&s);
}

// ---- Geometry ----

std::vector<std::pair<int, int>> commands(const OdtDrawInfo &info) {
  // Flattens the path commands into pairs that can be compared. In the tests below a move reads as
  // 0, 64, a line as 1, 0, a curve as 1, 32, a close as 1, 96 and the no-fill mark as 0, 170.
  std::vector<std::pair<int, int>> out;
  for (uint64_t i = 0; i < info.paths.commands.length; i++)
    out.emplace_back(info.paths.commands.entries[i].command, info.paths.commands.entries[i].points);
  return out;
}

TEST(OdtGeometry, ScalesTheViewBoxIntoTheFrame) {
  Info info = makeInfo();
  long err = 0;
  // A coordinate is scaled by frame size over view-box size: 10800 of 21600 in a frame of 914400
  // gives 457200, and 21600 gives the full 914400.
  ASSERT_EQ(parsePolyline(info.get(), "0 0 21600 21600", "M 10800 10800 L 21600 0", 914400, 914400, 0, &err), 1);
  ASSERT_EQ(info->paths.vertexCount, 2u);
  EXPECT_EQ(info->paths.vertices[0].x, 457200);
  EXPECT_EQ(info->paths.vertices[0].y, 457200);
  EXPECT_EQ(info->paths.vertices[1].x, 914400);
  // Drops the vertices of the call before, so that the count below shows what the next call added.
  OdtDraw_clearPath(info.get());
  // A view box of width 0 cannot be scaled from, so nothing is drawn and 0 is returned, as for a
  // view box that cannot be read.
  EXPECT_EQ(parsePolyline(info.get(), "0 0 0 100", "M 1 1 L 2 2", 914400, 914400, 0, &err), 0) << "no area";
  EXPECT_EQ(info->paths.vertexCount, 0u);
  EXPECT_EQ(parsePolyline(info.get(), "junk", "M 1 1", 100, 100, 0, &err), 0);
}

TEST(OdtGeometry, ReadsSvgDataAndPoints) {
  Info info = makeInfo();
  info->svgData = 1;
  long err = 0;
  // With svgData set, letters and numbers may touch: "L100-50" is a line to 100, -50, the minus
  // sign starting a new number. View box and frame are the same size, so coordinates come out
  // unscaled.
  ASSERT_EQ(parsePolyline(info.get(), "0 0 100 100", "M0,0L100-50", 100, 100, 0, &err), 1);
  ASSERT_EQ(info->paths.vertexCount, 2u);
  EXPECT_EQ(info->paths.vertices[1].x, 100);
  EXPECT_EQ(info->paths.vertices[1].y, -50);
  EXPECT_EQ(commands(*info), (std::vector<std::pair<int, int>>{{0, 64}, {1, 0}}));
  OdtDraw_clearPath(info.get());
  // Lower-case commands add to the previous point: 10,10 then 15,15, then h5 moves x alone to
  // 20,15 and v-5 moves y alone to 20,10. The z closes the path without adding a vertex.
  ASSERT_EQ(parsePolyline(info.get(), "0 0 100 100", "m10 10 l5 5 h5 v-5 z", 100, 100, 0, &err), 1);
  ASSERT_EQ(info->paths.vertexCount, 4u);
  EXPECT_EQ(info->paths.vertices[1].x, 15) << "relative to the previous point";
  EXPECT_EQ(info->paths.vertices[2].x, 20);
  EXPECT_EQ(info->paths.vertices[3].y, 10);
  EXPECT_EQ(commands(*info).back(), std::make_pair(1, 96));
  info->svgData = 0;
  // A bare list of points is drawn as lines. The polygon flag only adds the closing command; the
  // vertex count is 3 either way.
  for (int polygon : {1, 0}) {
    OdtDraw_clearPath(info.get());
    ASSERT_EQ(parsePolyline(info.get(), "0 0 100 100", "0,0 100,0 100,100", 100, 100, polygon, &err), 1);
    EXPECT_EQ(info->paths.vertexCount, 3u);
    EXPECT_EQ(commands(*info).back() == std::make_pair(1, 96), polygon == 1);
  }
}

TEST(OdtGeometry, StopsAndClosesAsTheCommandsSay) {
  Info info = makeInfo();
  long err = 0;
  // W is not drawn and ends the reading: the Z behind it leaves no close command, and the move and
  // line before it are kept.
  ASSERT_EQ(parsePolyline(info.get(), "0 0 20 20", "M 0 0 L 10 10 W 0 0 20 20 0 0 20 20 Z", 20, 20, 0, &err), 1);
  EXPECT_EQ(commands(*info), (std::vector<std::pair<int, int>>{{0, 64}, {1, 0}}));
  OdtDraw_clearPath(info.get());
  // N ends the path without a command of its own, so the close stays last.
  ASSERT_EQ(parsePolyline(info.get(), "0 0 21600 21600", "M 0 0 L 21600 0 L 21600 21600 Z N", 100, 100, 0, &err), 1);
  EXPECT_EQ(commands(*info).back(), std::make_pair(1, 96));
  OdtDraw_clearPath(info.get());
  // A quadratic has one control point but is stored as a cubic with three vertices, which makes 1
  // + 3 + 3 = 7.
  ASSERT_EQ(parsePolyline(info.get(), "0 0 10 10", "M 0 0 C 1 1 2 2 3 3 Q 4 4 5 5", 10, 10, 0, &err), 1);
  EXPECT_EQ(commands(*info), (std::vector<std::pair<int, int>>{{0, 64}, {1, 32}, {1, 32}}));
  EXPECT_EQ(info->paths.vertexCount, 7u) << "the quadratic's control point twice";
  OdtDraw_clearPath(info.get());
  // Set before the parse, the flag puts an extra command straight after the move, ahead of the
  // first line.
  info->paths.noFill = 1;
  ASSERT_EQ(parsePolyline(info.get(), "0 0 10 10", "M 0 0 L 1 1", 10, 10, 0, &err), 1);
  EXPECT_EQ(commands(*info), (std::vector<std::pair<int, int>>{{0, 64}, {0, 170}, {1, 0}}));
}

TEST(OdtGeometry, EvaluatesFormulasWithoutPrecedence) {
  Info info = makeInfo();
  // Has to be in the list before the cases run, because the first of them refers to it as ?f0.
  ASSERT_EQ(OdtDraw_addFormula(info.get(), "f0", "10"), 0);
  // Operators apply strictly from left to right, so 1 + 2 * 3 is 3 * 3 = 9. Division by zero gives
  // 0, and so do a modifier that was not supplied and a word that is not known; none of these
  // makes the evaluation fail.
  const std::pair<const char *, double> cases[] = {
      {"?f0 * 2 + 1", 21}, {"1 + 2 * 3", 9}, {"-5", -5},     {"min(3,5)", 3}, {"max(3,5)", 5}, {"if(1,2,3)", 3},
      {"abs(7)", 7},       {"6 / 0", 0},     {"sqrt(16)", 4}, {"pi", M_PI},   {"$0", 0},      {"right", 0}};
  for (const auto &c : cases) {
    // Starts at -1 so that a case expecting 0 shows the result was really written.
    double v = -1;
    ASSERT_EQ(parseEquation(info.get(), c.first, &v), 1) << c.first;
    EXPECT_NEAR(v, c.second, 1e-9) << c.first;
  }
  double v = 0;
  ASSERT_EQ(parseEquation(info.get(), "atan2(1,1)", &v), 1);
  EXPECT_NEAR(v, 0.785398, 1e-6);
  // Unlike an unknown word, a reference to a missing formula returns 0 for not evaluated, which
  // lets the caller try again later.
  EXPECT_EQ(parseEquation(info.get(), "?late + 1", &v), 0) << "a formula not in the list yet";
  ASSERT_EQ(OdtDraw_readModifiers(info.get(), "5400 -10"), 0);
  ASSERT_EQ(info->modifiers.count, 2);
  EXPECT_EQ(info->modifiers.items[0], 5400);
  EXPECT_EQ(info->modifiers.items[1], 10);
  // Modifiers are counted from 0, so $1 is the second item: 10 * 2 = 20.
  ASSERT_EQ(parseEquation(info.get(), "$1 * 2", &v), 1);
  EXPECT_EQ(v, 20);
}

TEST(OdtGeometry, DrawsADeferredPathOnceItsFormulasAreKnown) {
  Info info = makeInfo();
  long err = 0;
  // The path names a formula that has not been read yet. The call draws nothing and returns 0, but
  // keeps the path text in the info for a later try.
  EXPECT_EQ(parsePolyline(info.get(), "0 0 21600 21600", "M ?f0 0 L 21600 21600 Z", 21600, 21600, 0, &err), 0);
  ASSERT_NE(info->deferredPath, nullptr);
  ASSERT_EQ(OdtDraw_addFormula(info.get(), "f1", "?f0 * 2"), 0);
  ASSERT_EQ(OdtDraw_addFormula(info.get(), "f0", "10800"), 0);
  EXPECT_EQ(info->formulas.items[0].evaluated, 0) << "f1 named f0 before it was in the list";
  // Called once all formulas are in the list, it takes up those left open: f1 becomes 10800 * 2 =
  // 21600 although it was added before f0.
  OdtDraw_evaluateOpenFormulas(info.get());
  EXPECT_EQ(info->formulas.items[0].value, 21600);
  // The second try passes the kept text and no view box. The frame is 21600 wide, so x comes out
  // as the formula's 10800, just as the first call's box would scale it.
  ASSERT_EQ(parsePolyline(info.get(), nullptr, info->deferredPath, 21600, 21600, 0, &err), 1);
  EXPECT_EQ(info->paths.vertices[0].x, 10800);
  EXPECT_EQ(info->paths.vertices[0].y, 0);
}

TEST(OdtGeometry, PreformatsSvgData) {
  long err = 0;
  // Puts spaces around command letters and before a minus sign that starts a number, while commas
  // stay. The length is passed in, 11 characters here, and the caller frees the result with
  // Pal_Mem_free.
  char *out = preformatPoints("M0,0L100-50", 11, &err);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, " M 0,0 L 100 -50");
  Pal_Mem_free(out);
  // Points without a command letter give null with err still 0, so null alone does not mean
  // failure; err tells the two apart.
  EXPECT_EQ(preformatPoints("0,0 1,1", 7, &err), nullptr);
  EXPECT_EQ(err, 0);
}

}  // namespace
