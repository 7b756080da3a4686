// Gradients: the Function, Shading and Pattern setters and bodies, the shading pattern of linear and radial
// fills with its ramp and transform, and a red-to-blue box as a renderer draws it.
#include <cstdio>
#include <regex>

#include "display/services.h"
#include "image/gradient.h"
#include "page_fixture.h"
#include "pdfexport/gradient.h"
#include "wasp/transform.h"

using pdftest::kInch;

namespace {

// The entries are made directly in a PDF context here, without laying out pages, so each setter
// can be called in the wrong order or on the wrong kind.
class GradientKinds : public pdftest::PdfTest {};

TEST_F(GradientKinds, SettersRefuseNullsOtherKindsAndTypesThatDoNotFit) {
  PdfExportEntry *function = make(PdfExportKind_Function);
  PdfExportEntry *axial = make(PdfExportKind_Shading);
  PdfExportEntry *pattern = make(PdfExportKind_Pattern);
  PdfExportEntry *page = make(PdfExportKind_Page);
  const uint8_t rgb[3] = {1, 2, 3};
  // The setters run while the table is built, and a braced list is evaluated from first to last,
  // so the rows form a sequence: samples are refused before the function type is set and accepted
  // after it. Moving a row can change its result and those of later rows. Null arguments give 16;
  // a wrong kind, order or type gives 8.
  const struct {
    const char *name;
    long got, expected;
  } cases[] = {
      {"samples before the type", PdfExportFunction_setSampleData(pdf_, function, rgb, 3, 1), 8},
      {"a function of another type", PdfExportFunction_setType(pdf_, function, 2), 8},
      {"a sampled function", PdfExportFunction_setType(pdf_, function, 0), 0},
      {"null samples", PdfExportFunction_setSampleData(pdf_, function, nullptr, 3, 1), 16},
      {"samples", PdfExportFunction_setSampleData(pdf_, function, rgb, 3, 1), 0},
      {"a page as a function", PdfExportFunction_setType(pdf_, page, 0), 8},
      {"axial coordinates before the type", PdfExportShading_setAxialCoords(pdf_, axial, 0, 0, 1, 0), 8},
      {"a shading type 4", PdfExportShading_setType(pdf_, axial, 4), 8},
      {"an axial shading", PdfExportShading_setType(pdf_, axial, 2), 0},
      {"radial coordinates on an axial shading", PdfExportShading_setRadialCoords(pdf_, axial, 0, 0, 0, 0, 0, 1), 8},
      {"an extent on an axial shading", PdfExportShading_setRadialExtent(pdf_, axial, 1, 1), 8},
      {"a null shading", PdfExportShading_setFunction(pdf_, nullptr, 1), 16},
      {"a shading before the pattern type", PdfExportPattern_setShading(pdf_, pattern, 5), 8},
      {"a tiling pattern", PdfExportPattern_setType(pdf_, pattern, 1), 8},
      {"a null transform", PdfExportPattern_setTransform(pdf_, pattern, nullptr), 16},
      {"a pattern with no context", PdfExportPattern_setType(nullptr, pattern, 2), 16},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // These entries were never added to the context, so the test has to destroy them itself.
  for (PdfExportEntry *e : {function, axial, pattern, page}) PdfExportContext_destroyEntry(pdf_, e);
}

// Builds the chain from its far end: the function is added first, the shading takes its number,
// and the pattern takes the shading's. Each reference is an object number, which exists only once
// its target has been added.
TEST_F(GradientKinds, BodiesAreWrittenAsTheReaderExpects) {
  PdfExportEntry *function = make(PdfExportKind_Function);
  ASSERT_EQ(PdfExportFunction_setType(pdf_, function, 0), 0);
  const uint8_t rgb[6] = {255, 0, 0, 0, 0, 255};
  // Three components and two samples: the body below shows them as three Range pairs, Size 2 and 3
  // * 2 = 6 bytes.
  ASSERT_EQ(PdfExportFunction_setSampleData(pdf_, function, rgb, 3, 2), 0);
  uint32_t f = add(function);
  PdfExportEntry *radial = make(PdfExportKind_Shading);
  ASSERT_EQ(PdfExportShading_setType(pdf_, radial, 3), 0);
  ASSERT_EQ(PdfExportShading_setRadialExtent(pdf_, radial, 0, 1), 0);
  // The arguments follow the order of Coords: start x, y and radius, then end x, y and radius. One
  // inch is written as 72 and half an inch as 36.
  ASSERT_EQ(PdfExportShading_setRadialCoords(pdf_, radial, kInch, 0, 0, kInch, 0, kInch / 2), 0);
  ASSERT_EQ(PdfExportShading_setFunction(pdf_, radial, f), 0);
  uint32_t sh = add(radial);
  PdfExportEntry *pattern = make(PdfExportKind_Pattern);
  ASSERT_EQ(PdfExportPattern_setType(pdf_, pattern, 2), 0);
  ASSERT_EQ(PdfExportPattern_setShading(pdf_, pattern, sh), 0);
  // The constant plays two parts here. In the first four values 0x10000 is the factor 1.0, so they
  // are written as 2 0 0 0.5; the last two are lengths, so an inch becomes 72 points.
  const Wasp_Transform t = {2 * kInch, 0, 0, kInch / 2, kInch, -kInch};
  ASSERT_EQ(PdfExportPattern_setTransform(pdf_, pattern, &t), 0);
  uint32_t p = add(pattern);
  std::string bytes = save("kinds.pdf");
  // The samples contain zero bytes, so the expected string is built with an explicit length of 6.
  EXPECT_EQ(pdftest::objectBody(bytes, f),
            "<<\n/FunctionType 0\n/Domain [0.0 1.0]\n/Range [0 1.0 0 1.0 0 1.0]\n/Size [2]\n/BitsPerSample 8\n"
            "/Length 6\n>>\nstream\n" +
                std::string(reinterpret_cast<const char *>(rgb), 6) + "\nendstream\n");
  EXPECT_EQ(pdftest::objectBody(bytes, sh),
            "<<\n/ShadingType 3\n/ColorSpace /DeviceRGB\n/AntiAlias true\n"
            "/Coords [72 0 0 72 0 36]\n/Extend [false true]\n/Function " +
                std::to_string(f) + " 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(bytes, p), "<<\n/Type /Pattern\n/PatternType 2\n/Shading " + std::to_string(sh) +
                                               " 0 R\n/Matrix [2 0 0 0.5 72 -72]\n>>\n");
  // The pattern joins the shared resources under its shorthand name.
  EXPECT_NE(pdftest::objectBody(bytes, 3).find("/Pattern\n<<\n/P" + std::to_string(p) + " " + std::to_string(p) +
                                               " 0 R\n>>\n"),
            std::string::npos);
}

// Boxes filled with gradients made by the fill module, on a page 4 by 3 inches.
class Gradients : public pdftest::PageTest {
 protected:
  // Gives the services table a plain function to call when a layout object's gradient has to be
  // freed.
  static void destroy(Gradient_Fill *g) { Gradient_Fill_destroy(g); }
  void beforeDocument() override {
    pdftest::PageTest::beforeDocument();
    // Static because the installed table is used long after this function returns.
    static const Edr_Layout_ImageServices kServices = {nullptr, nullptr, nullptr, nullptr, destroy, nullptr};
    Edr_Layout_installImageServices(&kServices);
  }
  void TearDown() override {
    // The base class cleans up first, while the destroy service is still installed to free the
    // gradients held by the page's boxes; only then is the table withdrawn.
    pdftest::PageTest::TearDown();
    Edr_Layout_installImageServices(nullptr);
  }
  // A box 2 by 1 inches whose top left is at (1, 1) inches, filled with a gradient of the kind through the
  // colours (0xRRGGBBAA) spread evenly.
  Edr_Layout_StaticObject *shaded(int32_t kind, const std::vector<uint32_t> &colours) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    // The offset moves this box to x 1 to 3 and y -2 to -1 inches. Raised by the 3 inch page
    // height, it covers 72 to 216 by 72 to 144 points, the rectangle the linear test looks for.
    o->box = {0, -kInch, 2 * kInch, 0};
    o->offsetX = kInch;
    o->offsetY = -kInch;
    Gradient_Style *style = nullptr;
    EXPECT_EQ(Gradient_Style_create(&style, static_cast<int32_t>(colours.size()), nullptr), 0);
    style->kind = kind;
    // Linear: left edge to right edge at mid height; the others: centred, reaching the sides.
    if (kind == Gradient_Kind_Linear) {
      // These values are fractions of the box, not inches: kInch stands for 1.0, so the axis spans
      // the full 2 inch width, and kInch / 2 is the middle.
      style->g0 = 0;
      style->g1 = kInch / 2;
      style->g2 = kInch;
      style->g3 = kInch / 2;
      style->linearFlag = 1;
    } else {
      style->g0 = style->g1 = kInch / 2;
      style->g2 = style->g3 = kInch / 2;
    }
    for (size_t i = 0; i < colours.size(); ++i) {
      // Positions run from 0 to 0x10000: three colours fall at 0, 0x8000 and 0x10000. At least two
      // colours are needed, or the division would be by zero.
      Gradient_Stop stop = {static_cast<int32_t>(i * 0x10000 / (colours.size() - 1)), colours[i]};
      EXPECT_EQ(Gradient_StyleStops_fill(style, static_cast<int32_t>(i), &stop), 0);
    }
    Gradient_Fill *fill = nullptr;
    EXPECT_EQ(Gradient_Fill_create(&fill, style, &o->box), 0);
    // The fill has been made from the style by now, so the style can go before the box is used.
    Gradient_Style_destroy(style);
    // Sets the kind on the fill itself too, so that a value such as 3, which is no known kind,
    // reaches the exporter.
    if (fill != nullptr) fill->kind = kind;
    o->u.box.fill.kind = edr_layout_fill::kGradient;
    // The box now holds the fill; it is freed later through the destroy service, not by the tests.
    o->u.box.fill.value.gradient = fill;
    return o;
  }
  // Collects matching objects in number order. Numbers start at 1 and the first empty body ends
  // the search, so it relies on the file having no gaps in its numbering.
  std::vector<std::string> bodiesWith(const std::string &name, const std::string &needle) {
    std::string bytes = file(name);
    std::vector<std::string> found;
    for (uint32_t n = 1;; ++n) {
      std::string body = pdftest::objectBody(bytes, n);
      if (body.empty()) break;
      if (body.find(needle) != std::string::npos) found.push_back(body);
    }
    return found;
  }
};

TEST_F(Gradients, ALinearFillIsAnAxialShadingWithoutExtend) {
  addPage(0, {shaded(Gradient_Kind_Linear, {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu})});
  ASSERT_EQ(exportTo("linear.pdf"), 0);
  expectValid("linear.pdf");
  auto shadings = bodiesWith("linear.pdf", "/ShadingType");
  ASSERT_EQ(shadings.size(), 1u);
  EXPECT_NE(shadings[0].find("/ShadingType 2\n"), std::string::npos);
  // The axis is written a quarter of an inch long, 18 points, whatever the box; the pattern's
  // matrix must stretch it eight times to span this box's 144 points.
  EXPECT_NE(shadings[0].find("/Coords [0 0 18 0]\n"), std::string::npos) << shadings[0];
  EXPECT_EQ(shadings[0].find("/Extend"), std::string::npos);
  auto functions = bodiesWith("linear.pdf", "/FunctionType 0");
  ASSERT_EQ(functions.size(), 1u);
  // The three stops are expanded into a ramp of 256 samples of three bytes each, which gives the
  // length of 768.
  EXPECT_NE(functions[0].find("/Size [256]\n"), std::string::npos);
  EXPECT_NE(functions[0].find("/Length 768\n"), std::string::npos);
  // Skips the 7 characters of the keyword and its newline to reach the first sample.
  size_t data = functions[0].find("stream\n") + 7;
  // Counts the bytes actually present, so a Length that disagrees with the data would be noticed.
  EXPECT_EQ(functions[0].size() - data, 768u + std::strlen("\nendstream\n"));
  EXPECT_EQ(functions[0].substr(data, 3), std::string("\xFF\x00\x00", 3)) << "the ramp starts red";
  std::string body = contents("linear.pdf");
  // The path itself is in page coordinates; only the gradient goes through the pattern's matrix.
  // The pattern's number is left open, since it depends on how many objects come before it.
  EXPECT_TRUE(
      std::regex_search(body, std::regex("/Pattern cs\n/P\\d+ scn\n72 72 m\n216 72 l\n216 144 l\n72 144 l\nh\nf\n")))
      << body;
}

TEST_F(Gradients, ARadialFillExtendsBothEndsAndShiftsItsPattern) {
  addPage(0, {shaded(Gradient_Kind_Circular, {0xFFFFFFFFu, 0x000000FFu})});
  ASSERT_EQ(exportTo("radial.pdf"), 0);
  expectValid("radial.pdf");
  auto shadings = bodiesWith("radial.pdf", "/ShadingType");
  ASSERT_EQ(shadings.size(), 1u);
  EXPECT_NE(shadings[0].find("/ShadingType 3\n"), std::string::npos);
  // Both circles are centred on the origin, with radii 0 and 18, so placing the gradient is left
  // entirely to the matrix.
  EXPECT_NE(shadings[0].find("/Coords [0 0 0 0 0 18]\n/Extend [true true]\n"), std::string::npos) << shadings[0];
  auto patterns = bodiesWith("radial.pdf", "/PatternType 2");
  ASSERT_EQ(patterns.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(patterns[0], m, std::regex("/Matrix \\[(\\S+) (\\S+) (\\S+) (\\S+) (\\S+) (\\S+)\\]")));
  // The centre of the quarter-inch circle lands on the box's centre, (2, 1.5) inches from the page's bottom left.
  double a = std::stod(m[1]), d = std::stod(m[4]), tx = std::stod(m[5]), ty = std::stod(m[6]);
  EXPECT_NEAR(tx, 144, 1.5) << patterns[0];
  EXPECT_NEAR(ty, 108, 1.5) << patterns[0];
  EXPECT_GT(a, 0);
  // Only a collapsed matrix is ruled out here; the vertical scale may have either sign.
  EXPECT_NE(d, 0);
}

TEST_F(Gradients, GradientsNeverMergeAndAnUnknownKindEndsTheExport) {
  addPage(0, {shaded(Gradient_Kind_Linear, {0xFF0000FFu, 0x0000FFFFu}),
              shaded(Gradient_Kind_Linear, {0xFF0000FFu, 0x0000FFFFu})});
  ASSERT_EQ(exportTo("two.pdf"), 0);
  // The two boxes are identical, yet each brings its own pattern, shading and function.
  EXPECT_EQ(bodiesWith("two.pdf", "/PatternType").size(), 2u);
  EXPECT_EQ(bodiesWith("two.pdf", "/ShadingType").size(), 2u);
  EXPECT_EQ(bodiesWith("two.pdf", "/FunctionType").size(), 2u);
  addPage(1, {shaded(3, {0xFF0000FFu, 0x0000FFFFu})});
  // The first page is still good, but one fill of unknown kind on the second fails the whole
  // export.
  EXPECT_EQ(exportTo("unknown.pdf"), 8);
}

TEST_F(Gradients, ABoxShadedRedToBlueIsRedAtOneEdgeAndBlueAtTheOther) {
  PDFTEST_NEED("pdftoppm");
  addPage(0, {shaded(Gradient_Kind_Linear, {0xFF0000FFu, 0x0000FFFFu})});
  ASSERT_EQ(exportTo("redblue.pdf"), 0);
  // 10 pixels an inch: the box runs from x 10 to 30 and y 10 to 20.
  pdftest::Run r = pdftest::run("pdftoppm -r 10 -singlefile '" + out("redblue.pdf") + "' '" + out("redblue") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string ppm = file("redblue.ppm");
  ASSERT_EQ(ppm.substr(0, 9), "P6\n40 30\n");
  // The pixels begin right after the line holding the maximum value, which is 4 characters long.
  size_t pixels = ppm.find("255\n") + 4;
  auto at = [&](int x, int y) {
    // Read as unsigned because plain char may be signed, which would turn 255 into -1 and break
    // the comparisons.
    const auto *p = reinterpret_cast<const unsigned char *>(ppm.data() + pixels + (y * 40 + x) * 3);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // Row 15 is halfway down the box. The centre of pixel 11 is 1.5 pixels into a 20 pixel ramp, so
  // about 7.5% of the way: red near 236 and blue near 19. Pixel 28 mirrors it, and the limits of
  // 200 and 60 leave room for the renderer's rounding.
  std::vector<int> left = at(11, 15), right = at(28, 15);
  EXPECT_GT(left[0], 200) << "red at the left edge";
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 200) << "blue at the right edge";
  EXPECT_LT(right[0], 60);
  std::vector<int> outside = at(5, 15);
  EXPECT_EQ(outside, (std::vector<int>{255, 255, 255})) << "nothing drawn outside the box";
}

}  // namespace
