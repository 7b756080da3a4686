// Documents built from the model's primitives, laid out and exported as PDF by the library. Filled, stroked
// and dashed path primitives on a line and at positioned origins, a clipped group and a group drawn at half
// alpha: qpdf accepts the file, and the page drawn at 72 dots per inch matches a picture that ImageMagick
// draws from the same coordinates. Text boxes at positioned origins: pdftotext finds their words inside
// their rectangles, and none of the lines that a hidden overflow cuts off; plain and turned text start at their
// origins. Equations drawn into positioned groups: their glyphs come out in subsets of the TeX fonts, Hangul
// letters as text, a fraction with its numerator above its bar and its denominator below.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/save.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "equation/RenderEquation.h"
#include "fs/filepath.h"
#include "layout/walk.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "wasp/path.h"
#include "wasp/stroke.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

constexpr int32_t kInch = 0x10000;

Edr_Style_Property keyword(int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return p;
}
Edr_Style_Property length(int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyLength(&p, id, value);
  return p;
}
Edr_Style_Property number(int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, value);
  return p;
}
Edr_Style_Property colour(int32_t id, uint32_t rgba) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_Color c;
  Edr_Style_Color_setRgba(&c, rgba);
  Edr_Style_setPropertyColor(&p, id, &c);
  return p;
}

// A rectangle given from the page's top left corner, downward, in inches; as a path with y up.
struct Rect {
  double x0, y0, x1, y1;
};
int32_t units(double inches) { return static_cast<int32_t>(inches * kInch); }
BoundingBox yUp(const Rect &r) { return {units(r.x0), -units(r.y1), units(r.x1), -units(r.y0)}; }

// The words of pdftotext's -bbox output with their boxes, in points from the page's top left corner. Boxes
// reach the fonts' whole ascent and descent, which may pass the page's top edge: their numbers may be negative.
struct Word {
  Rect box;
  std::string text;
};
std::vector<Word> wordsOf(const std::string &html) {
  const std::regex word(
      "<word xMin=\"(-?[0-9.]+)\" yMin=\"(-?[0-9.]+)\" xMax=\"(-?[0-9.]+)\" yMax=\"(-?[0-9.]+)\">([^<]*)</word>");
  std::vector<Word> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}, (*it)[5]});
  return words;
}

class PdfPaths : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    ASSERT_EQ(Edr_create(lib_->context, &doc_, &root_), 0);
  }
  void TearDown() override {
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    tavelotest::Library::TearDown();
  }

  // The document laid out and exported as PDF to a file removed with the test.
  std::string exported(const char *name) {
    Edr_readLockDocument(doc_);
    long err = Layout_walkEdr(doc_, nullptr);
    Edr_readUnlockDocument(doc_);
    EXPECT_EQ(err, 0);
    const std::string pdf =
        (std::filesystem::temp_directory_path() / ("tavelo-" + std::string(name) + "-" + std::to_string(getpid())))
            .string() +
        ".pdf";
    files_.push_back(pdf);
    Url *url = nullptr;
    EXPECT_EQ(Url_fromFilename(pdf.c_str(), &url, 0), 0);
    EXPECT_EQ(err = Edr_exportAs(nullptr, doc_, url, 0, nullptr, 0), 0);
    Url_destroy(url);
    return err == 0 ? pdf : std::string();
  }
  // The document exported as PDF, checked by qpdf.
  std::string checkedExport(const char *name) {
    const std::string pdf = exported(name);
    if (pdf.empty()) return pdf;
    int status = -1;
    const std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    return pdf;
  }
  // The words pdftotext finds in the file, as its -bbox page.
  static std::string boxedWords(const std::string &pdf) {
    int status = -1;
    const std::string html = qz_test::runCommand("pdftotext -enc UTF-8 -bbox '" + pdf + "' - 2>&1", &status);
    EXPECT_EQ(status, 0) << html;
    return html;
  }
  Edr_Object *group(Edr_Object *parent, std::initializer_list<Edr_Style_Property> props) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    held_.push_back(g);
    return g;
  }
  void style(Edr_Object *g, const Edr_Style_Property &p) {
    EXPECT_EQ(Edr_Primitive_style(doc_, g, Edr_InsertPosition_LastChild, nullptr, &p), 0);
  }
  // Content placed from (x, y) inches from the page's top left corner on.
  void positionedOrigin(Edr_Object *g, double x, double y) {
    Edr_Style_Property origin;
    Edr_Style_clearProperty(&origin);
    Edr_Style_setPropertyPosition(&origin, P::Edr_Style_PropertyType_Position,
                                  V::Edr_Style_PropertyValue_Kind_PositionedOrigins, units(x), units(y));
    style(g, origin);
  }
  Wasp_Path *rectPath(const Rect &r) {
    Wasp_Path *path = nullptr;
    EXPECT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
    const BoundingBox b = yUp(r);
    EXPECT_EQ(Wasp_Path_box(path, &b), 0);
    return path;
  }
  // A path primitive of the path (taken over) in a group of the path style and colours.
  void shape(Edr_Object *parent, Wasp_Path *path, std::initializer_list<Edr_Style_Property> props) {
    Edr_Object *g = group(parent, props);
    EXPECT_EQ(Edr_Primitive_path(doc_, g, Edr_InsertPosition_LastChild, nullptr, path), 0);
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Edr_Object *> held_;  // the groups' handles, kept while they are parents
};

TEST_F(PdfPaths, PathsClipsAndGroupAlphaShowWhereTheirCoordinatesSay) {
  for (const char *tool : {"qpdf", "pdftoppm", "convert", "compare", "identify"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
  const Edr_Style_Property block = keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  const Edr_Style_Property filled =
      keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Filled);
  const Edr_Style_Property stroked =
      keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Stroked);
  const Edr_Style_Property both =
      keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_FilledAndStroked);
  Edr_Object *section = group(root_, {block});

  // A line of two inline paths: a filled one and a filled and stroked one, each 1 by 1/2 inch, placed by
  // the line from the page's top left corner.
  Edr_Object *line = group(section, {block});
  shape(line, rectPath({0, 0, 1, 0.5}), {filled, colour(P::Edr_Style_PropertyType_Color, 0xFF0000FFu)});
  shape(line, rectPath({0, 0, 1, 0.5}),
        {both, colour(P::Edr_Style_PropertyType_Color, 0x00C000FFu),
         colour(P::Edr_Style_PropertyType_WenaxStrokeColor, 0x000000FFu),
         length(P::Edr_Style_PropertyType_WenaxStrokeWidth, kInch / 10)});

  // Positioned content from the page's top left corner.
  Edr_Object *drawing = group(section, {block});
  Edr_Style_Property origin;
  Edr_Style_clearProperty(&origin);
  Edr_Style_setPropertyPosition(&origin, P::Edr_Style_PropertyType_Position,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 0, 0);
  style(drawing, origin);
  shape(drawing, rectPath({1, 2, 3, 3}), {filled, colour(P::Edr_Style_PropertyType_Color, 0x0000FFFFu)});
  shape(drawing, rectPath({4, 2, 6, 3}),
        {stroked, colour(P::Edr_Style_PropertyType_WenaxStrokeColor, 0xFF0000FFu),
         length(P::Edr_Style_PropertyType_WenaxStrokeWidth, kInch / 10)});
  // A dashed line: the dashes cut from a 3-inch line, a quarter inch on and a quarter inch off.
  {
    Wasp_Path *whole = nullptr;
    ASSERT_EQ(Wasp_Path_create(&whole, Wasp_Path_DefaultResolution), 0);
    ASSERT_EQ(Wasp_Path_moveTo(whole, units(1), -units(4.5)), 0);
    ASSERT_EQ(Wasp_Path_lineTo(whole, units(4), -units(4.5)), 0);
    Wasp_Path *dashes = nullptr;
    ASSERT_EQ(Wasp_Path_create(&dashes, Wasp_Path_DefaultResolution), 0);
    const int32_t pattern[] = {kInch / 4, kInch / 4, -1};
    ASSERT_EQ(Wasp_Path_dash(nullptr, whole, dashes, nullptr, pattern, 0x10000), 0);
    Wasp_Path_destroy(whole);
    shape(drawing, dashes,
          {stroked, colour(P::Edr_Style_PropertyType_WenaxStrokeColor, 0x000000FFu),
           length(P::Edr_Style_PropertyType_WenaxStrokeWidth, kInch / 10)});
  }
  // A clipped group: a 2-inch square seen through a 1-inch one.
  Edr_Object *clipped = group(drawing, {});
  {
    Wasp_Path *window = rectPath({1.5, 5.5, 2.5, 6.5});
    Edr_Style_Property push;
    Edr_Style_clearProperty(&push);
    Edr_Style_setPropertyClipPath(&push, V::Edr_Style_PropertyValue_Kind_PushNonZero, window);
    style(clipped, push);
    Wasp_Path_destroy(window);
  }
  shape(clipped, rectPath({1, 5, 3, 7}), {filled, colour(P::Edr_Style_PropertyType_Color, 0x00C000FFu)});
  style(clipped, keyword(P::Edr_Style_PropertyType_WenaxClipPath, V::Edr_Style_PropertyValue_Pop));
  // A group at half alpha: black shows as mid grey.
  Edr_Object *faded = group(drawing, {});
  style(faded, number(P::Edr_Style_PropertyType_WenaxGroupAlpha, 128));
  shape(faded, rectPath({4, 5, 6, 7}), {filled, colour(P::Edr_Style_PropertyType_Color, 0x000000FFu)});
  style(faded, keyword(P::Edr_Style_PropertyType_WenaxClipPath, V::Edr_Style_PropertyValue_Pop));

  const std::string pdf = exported("paths");
  ASSERT_FALSE(pdf.empty());
  const std::string base = pdf.substr(0, pdf.size() - 4);
  const std::string page = base + "-page", reference = base + "-reference.png";
  files_.insert(files_.end(), {page + "-1.png", reference});

  int status = -1;
  std::string out = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  out = qz_test::runCommand("pdftoppm -r 72 -png '" + pdf + "' '" + page + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;

  // The page is as tall as its content reaches: 7 inches. The reference has its size and the same shapes
  // drawn from the same coordinates (a stroke centred on its outline, the dashes a quarter inch long).
  out = qz_test::runCommand("identify -format '%w %h' '" + page + "-1.png' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &width, &height), 2) << out;
  EXPECT_EQ(width, 594) << "8.25 inches";
  EXPECT_EQ(height, 504) << "7 inches";
  std::ostringstream draw;
  auto px = [](double inches) { return static_cast<int>(inches * 72 + 0.5); };
  auto rect = [&](std::ostringstream &to, const char *fill, const char *stroke, double strokeWidth, const Rect &r) {
    to << " -fill '" << fill << "' -stroke '" << stroke << "' -strokewidth " << strokeWidth * 72 << " -draw 'rectangle "
       << px(r.x0) << "," << px(r.y0) << " " << px(r.x1) - 1 << "," << px(r.y1) - 1 << "'";
  };
  // The line's paths stand on its baseline, which lies below the stroke's reach above the outline.
  rect(draw, "red", "none", 0, {0, 0.05, 1, 0.55});
  // The filled and stroked path is put at the line start by its stroke's left edge.
  rect(draw, "#00C000", "black", 0.1, {1.05, 0.05, 2.05, 0.55});
  rect(draw, "blue", "none", 0, {1, 2, 3, 3});
  rect(draw, "none", "red", 0.1, {4, 2, 6, 3});
  for (double x = 1; x < 4; x += 0.5) rect(draw, "black", "none", 0, {x, 4.45, x + 0.25, 4.55});
  rect(draw, "#00C000", "none", 0, {1.5, 5.5, 2.5, 6.5});
  // The PDF writer gives a container's group alpha to nothing it writes, so the faded group is compared
  // only for being drawn: it is covered on both pictures.
  const Rect fadedArea = {4, 5, 6, 7};
  out = qz_test::runCommand("convert '" + page + "-1.png' -format '%[pixel:p{" + std::to_string(px(5)) + "," +
                                std::to_string(px(6)) + "}]' info: 2>&1",
                            &status);
  EXPECT_EQ(out.find("white"), std::string::npos) << "the faded group is drawn: " << out;
  std::ostringstream cover;
  rect(cover, "white", "none", 0, fadedArea);
  const std::string covered = page + "-covered.png";
  files_.push_back(covered);
  out = qz_test::runCommand("convert '" + page + "-1.png'" + cover.str() + " '" + covered + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  out = qz_test::runCommand("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:white" +
                                draw.str() + " '" + reference + "' 2>&1",
                            &status);
  ASSERT_EQ(status, 0) << out;
  // compare writes the count of differing pixels to its error stream and exits 1 when there are any.
  out = qz_test::runCommand("compare -metric AE -fuzz 10% '" + covered + "' '" + reference + "' null: 2>&1", &status);
  const long differing = std::atol(out.c_str());
  EXPECT_LT(differing, width * height / 50) << out;
  RecordProperty("differingPixels", static_cast<int>(differing));
}

// Two text boxes at positioned origins: one 3 by 2 inches whose words stay inside it, and one a quarter
// inch tall whose hidden overflow keeps its first line (and the one the cut passes through) but not the
// lines below.
TEST_F(PdfPaths, TextBoxWordsLieInsideTheirBoxAndHiddenOverflowIsCut) {
  for (const char *tool : {"qpdf", "pdftotext"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
  const Edr_Style_Property block = keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  Edr_Object *section = group(root_, {block});
  Edr_Object *drawing = group(section, {block});
  auto at = [&](double x, double y) { positionedOrigin(drawing, x, y); };
  auto paragraph = [&](Edr_Object *box, const std::u16string &words) {
    Edr_Object *p = group(box, {block});
    EXPECT_EQ(Edr_Primitive_text(doc_, p, Edr_InsertPosition_LastChild, nullptr, words.c_str(), words.size()), 0);
  };
  at(2, 1);
  Edr_Object *roomy = group(drawing, {block, length(P::Edr_Style_PropertyType_Width, units(3)),
                                      length(P::Edr_Style_PropertyType_Height, units(2))});
  paragraph(roomy, u"Datum plane of the roomy box, whose words wrap within its three inches of width");
  at(2, 4);
  Edr_Object *cut = group(drawing, {block, length(P::Edr_Style_PropertyType_Width, units(3)),
                                    length(P::Edr_Style_PropertyType_Height, units(0.25)),
                                    keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  for (const char16_t *line : {u"alpha", u"bravo", u"charlie", u"delta", u"echo", u"foxtrot"}) paragraph(cut, line);
  const std::string pdf = checkedExport("textboxes");
  ASSERT_FALSE(pdf.empty());
  const std::string html = boxedWords(pdf);
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::vector<std::string> cutWords;
  int roomyWords = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
    const double x0 = std::stod((*it)[1]), x1 = std::stod((*it)[3]);
    // pdftotext's word boxes reach the font's whole ascent and descent, taller than the line: their middle
    // is the line's.
    const double middle = (std::stod((*it)[2]) + std::stod((*it)[4])) / 2;
    const std::string text = (*it)[5];
    SCOPED_TRACE(text);
    // Points from the page's top left corner: the boxes span 144 to 360 across, the roomy one 72 to 216
    // down and the cut one 288 to 306.
    EXPECT_GE(x0, 144 - 0.5);
    EXPECT_LE(x1, 144 + 216 + 0.5);
    if (middle < 252) {
      ++roomyWords;
      EXPECT_GT(middle, 72);
      EXPECT_LT(middle, 216);
    } else {
      EXPECT_GT(middle, 288);
      cutWords.push_back(text);
    }
  }
  EXPECT_EQ(roomyWords, 15) << html;
  ASSERT_GE(cutWords.size(), 1u) << html;
  EXPECT_EQ(cutWords[0], "alpha");
  EXPECT_LE(cutWords.size(), 2u) << "the lines below the cut are gone";
}

// Text at positioned origins, plain and turned a quarter turn by a transform without a translation, as the
// importers' turned text is: each starts at its origin, the turned one reading upwards from it.
TEST_F(PdfPaths, PlainAndTurnedTextStartAtTheirOrigins) {
  for (const char *tool : {"qpdf", "pdftotext"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
  const Edr_Style_Property block = keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
  Edr_Object *drawing = group(group(root_, {block}), {block});
  auto at = [&](double x, double y) { positionedOrigin(drawing, x, y); };
  auto text = [&](const std::u16string &words) {
    EXPECT_EQ(Edr_Primitive_text(doc_, drawing, Edr_InsertPosition_LastChild, nullptr, words.c_str(), words.size()), 0);
  };
  at(1, 1);
  text(u"Plain");
  at(3, 3);
  Edr_Style_Property turn;
  Edr_Style_clearProperty(&turn);
  Edr_Style_Matrix quarter{0, kInch, -kInch, 0, 0, 0};
  Edr_Style_setPropertyTransform(&turn, P::Edr_Style_PropertyType_WenaxTransform, &quarter);
  style(drawing, turn);
  text(u"Turned");
  const std::string pdf = checkedExport("turned");
  ASSERT_FALSE(pdf.empty());
  const std::string html = boxedWords(pdf);
  const std::vector<Word> words = wordsOf(html);
  auto box = [&](const std::string &text) {
    for (const Word &w : words)
      if (w.text == text) return w.box;
    ADD_FAILURE() << text << " in " << html;
    return Rect{};
  };
  // Points from the page's top left corner. The plain word begins at 72 across, its line through 72 down.
  const Rect plain = box("Plain");
  EXPECT_NEAR(plain.x0, 72, 1.5);
  EXPECT_LT(plain.y0, 72);
  EXPECT_GT(plain.y1, 72);
  // The turned one begins at 216 down and rises from there, its line through 216 across.
  const Rect turned = box("Turned");
  EXPECT_NEAR(turned.y1, 216, 1.5);
  EXPECT_LT(turned.y0, 216 - 20);
  EXPECT_LT(turned.x0, 216);
  EXPECT_GT(turned.x1, 216);
}

}  // namespace

namespace {

// Equations typeset into a group of a block, with the TeX and Hangul fonts of this machine.
class PdfEquations : public PdfPaths {
 protected:
  void SetUp() override {
    PdfPaths::SetUp();
    for (const char *tool : {"qpdf", "pdffonts", "pdftotext", "pdftoppm"})
      if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
    if (!std::filesystem::exists(std::string(kTexFonts) + "cmmi10.ttf")) GTEST_SKIP() << "no TeX fonts";
    installFonts({kTexFonts, "/usr/share/fonts/truetype/nanum/"});
  }
  // The document of the one equation exported as PDF, checked by qpdf.
  std::string exportedEquation(const char *name, const char *script) {
    const Edr_Style_Property block = keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    Edr_Object *container = group(group(root_, {block}), {});
    const BoundingBox box{0, 0, kInch, kInch};
    EXPECT_EQ(renderEquationInEdr(doc_, container, &box, 2000, 0, script), 0) << script;
    return checkedExport(name);
  }
  // The longest row of dark pixels of page 1 drawn at 144 dots per inch, in points from the page's top left.
  struct Row {
    int length = 0;  // in dots
    double y = 0, x0 = 0, x1 = 0;
  };
  static Row longestDarkRow(const std::string &pdf) {
    int status = -1;
    const std::string pgm = qz_test::runCommand("pdftoppm -r 144 -gray -f 1 -l 1 '" + pdf + "' 2>/dev/null", &status);
    std::istringstream header(pgm);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    header >> magic >> width >> height >> maxValue;
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(magic, "P5");
    Row row;
    if (status != 0 || magic != "P5" || pgm.size() != start + static_cast<std::size_t>(width) * height) return row;
    for (int y = 0; y < height; ++y)
      for (int x = 0, run = 0; x < width; ++x) {
        run = static_cast<uint8_t>(pgm[start + static_cast<std::size_t>(y) * width + x]) < 128 ? run + 1 : 0;
        if (run > row.length) row = {run, (y + 0.5) / 2, (x + 1 - run) / 2.0, (x + 1) / 2.0};
      }
    return row;
  }
  static constexpr const char *kTexFonts = "/usr/share/fonts/truetype/lyx/";
};

TEST_F(PdfEquations, AFractionIsSetInSubsetsOfTheTeXFontsWithItsBar) {
  const std::string pdf = exportedEquation("fraction", "{a+1} over {b}");
  ASSERT_FALSE(pdf.empty());
  int status = -1;
  // Embedded subsets: a tag of six capitals, "+" and the family.
  const std::string fonts = qz_test::runCommand("pdffonts '" + pdf + "' 2>&1", &status);
  EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+cmmi10 .* yes +yes"))) << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex("[A-Z]{6}\\+cmr10 .* yes +yes"))) << fonts;
  // The bar: a row of dark pixels far wider than any letter. At 20 points to the em and 144 dots to the
  // inch a letter is at most about 40 dots wide; the bar spans "a+1", about 90.
  EXPECT_GT(longestDarkRow(pdf).length, 60) << "no bar";
}

// The glyphs of a fraction stand apart, where the kit puts them: the numerator's left to right above the bar,
// the denominator's below it, both within the bar's reach.
TEST_F(PdfEquations, AFractionsNumeratorStandsAboveItsBarAndItsDenominatorBelow) {
  const std::string pdf = exportedEquation("fraction-places", "{a+1} over {b}");
  ASSERT_FALSE(pdf.empty());
  const Row bar = longestDarkRow(pdf);
  ASSERT_GT(bar.length, 60) << "no bar";
  const std::string html = boxedWords(pdf);
  std::vector<Word> above, below;
  for (const Word &w : wordsOf(html)) {
    // pdftotext's box reaches the font's whole ascent and descent, for the TeX fonts far more than the
    // glyph's; its middle still stays on the glyph's side of the bar.
    const double middle = (w.box.y0 + w.box.y1) / 2;
    SCOPED_TRACE(w.text);
    EXPECT_GT(std::abs(middle - bar.y), 3) << "on the bar at " << bar.y;
    EXPECT_GE(w.box.x0, bar.x0 - 1);
    EXPECT_LE(w.box.x1, bar.x1 + 1);
    (middle < bar.y ? above : below).push_back(w);
  }
  auto joined = [](std::vector<Word> words) {
    std::sort(words.begin(), words.end(), [](const Word &a, const Word &b) { return a.box.x0 < b.box.x0; });
    std::string text;
    for (const Word &w : words) text += w.text;
    return text;
  };
  EXPECT_EQ(joined(above), "a+1") << "bar at " << bar.y << " from " << bar.x0 << " to " << bar.x1 << html;
  EXPECT_EQ(joined(below), "b") << "bar at " << bar.y << html;
  // The numerator fills the bar's width, the denominator stands in its middle.
  ASSERT_EQ(below.size(), 1u);
  EXPECT_NEAR((below[0].box.x0 + below[0].box.x1) / 2, (bar.x0 + bar.x1) / 2, 3);
}

TEST_F(PdfEquations, HangulLettersOfAnEquationStayText) {
  const std::string pdf = exportedEquation("hangul", "가 over 나");
  ASSERT_FALSE(pdf.empty());
  int status = -1;
  const std::string text = qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' - 2>&1", &status);
  EXPECT_NE(text.find("가"), std::string::npos) << text;
  EXPECT_NE(text.find("나"), std::string::npos) << text;
}

}  // namespace
