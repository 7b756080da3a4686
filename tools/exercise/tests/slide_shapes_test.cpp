// The slide drawing tool over small presentations built here: one slide of a layout of a master with its
// theme, drawn through the autoshape draw path into a PDF whose page is then looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "exercise/exercise.h"
#include "fs/file.h"
#include "testsupport/testsupport.h"
#include "fs/filepath.h"
#include "url/url.h"

namespace {

// The prefixes a, r and p are declared on the roots of the theme, presentation, master, layout and
// slide. Fragments such as those of rect and text carry no declarations, so they parse only inside
// one of these roots.
constexpr const char *kNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Ends in a slash because rels appends the short type name directly, "slide" giving the full type
// of a slide relationship.
constexpr const char *kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Ids follow the order of the list, the first target being rId1. The parts refer to these numbers,
// so reordering or inserting a target in a call changes what an r:id or r:embed elsewhere means;
// in the presentation's list the master must stay first and the slide second.
std::string rels(std::initializer_list<std::pair<const char *, const char *>> targets) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int n = 0;
  for (const auto &[type, target] : targets)
    out += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"" + kRel + type + "\" Target=\"" + target +
           "\"/>";
  return out + "</Relationships>";
}

// A theme whose dark colours are black, light ones white, accent1 green and accent2 blue.
std::string theme() {
  // The six accents differ from one another, so the colour of a pixel tells which accent a scheme
  // colour ended at.
  static const char *const kColours[][2] = {
      {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "000000"},     {"lt2", "FFFFFF"},
      {"accent1", "00FF00"}, {"accent2", "0000FF"}, {"accent3", "FF0000"}, {"accent4", "FFFF00"},
      {"accent5", "00FFFF"}, {"accent6", "FF00FF"}, {"hlink", "0000FF"},   {"folHlink", "800080"}};
  std::string scheme;
  for (const auto &c : kColours)
    scheme += std::string("<a:") + c[0] + "><a:srgbClr val=\"" + c[1] + "\"/></a:" + c[0] + ">";
  // Major and minor font are the same typeface, so the heights of title and body words differ by
  // size alone. The fill styles are plain phClr, which makes a fillRef paint exactly the colour
  // given inside that reference. The lines are 0.75, 2 and 3 points wide, at 12700 units a point.
  return std::string("<a:theme ") + kNs + " name=\"T\"><a:themeElements><a:clrScheme name=\"C\">" + scheme +
         "</a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"DejaVu Sans\"/></a:majorFont>"
         "<a:minorFont><a:latin typeface=\"DejaVu Sans\"/></a:minorFont></a:fontScheme>"
         "<a:fmtScheme name=\"S\"><a:fillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/>"
         "</a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
         "</a:solidFill></a:ln><a:ln w=\"25400\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
         "<a:ln w=\"38100\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst>"
         "</a:fmtScheme></a:themeElements></a:theme>";
}

// A presentation of 10 by 7.5 inches with one slide of the shape tree, its layout and master; the master's
// colour map takes accent3 for bg2, its text styles and the presentation's default text style are given, and
// the slide's relationship rId2 names the PNG picture given and rId3 the chart part given.
std::string package(const std::string &tree, const std::string &textStyles = "", const std::string &defaultStyle = "",
                    const std::string &picture = "", const std::string &chart = "") {
  // Master and layout get a tree without shapes, so whatever shows on the page comes from the
  // slide. It also means a placeholder on the slide finds no counterpart to inherit from, which
  // leaves the master's text styles to decide its size.
  const std::string emptyTree =
      "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
      "<p:grpSpPr/></p:spTree></p:cSld>";
  // Targets in a relationships part are relative to the folder of the part they belong to, hence
  // the "../" from master, layout and slide but not from the presentation. The slide size of
  // 9144000 by 6858000 is 10 by 7.5 inches at 914400 units an inch. The chart's content type is
  // declared only together with a chart.
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/ppt/presentation.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>" +
           std::string(chart.empty() ? ""
                                     : "<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"application/"
                                       "vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>") +
           "</Types>"},
      {"_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", std::string("<p:presentation ") + kNs +
                                   "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                   "</p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"
                                   "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>" + defaultStyle + "</p:presentation>"},
      {"ppt/_rels/presentation.xml.rels", rels({{"slideMaster", "slideMasters/slideMaster1.xml"},
                                                {"slide", "slides/slide1.xml"},
                                                {"theme", "theme/theme1.xml"}})},
      {"ppt/theme/theme1.xml", theme()},
      {"ppt/slideMasters/slideMaster1.xml",
       std::string("<p:sldMaster ") + kNs + ">" + emptyTree +
           "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"accent3\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
           "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
           "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
           "</p:sldLayoutIdLst>" +
           (textStyles.empty() ? "" : "<p:txStyles>" + textStyles + "</p:txStyles>") + "</p:sldMaster>"},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
       rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml", std::string("<p:sldLayout ") + kNs + ">" + emptyTree + "</p:sldLayout>"},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
      {"ppt/slides/slide1.xml",
       std::string("<p:sld ") + kNs +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           tree + "</p:spTree></p:cSld></p:sld>"},
      {"ppt/slides/_rels/slide1.xml.rels",
       rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
             {"image", "../media/image1.png"},
             {"chart", "../charts/chart1.xml"}})},
  };
  // The slide's relationships name both targets in any case, to keep rId2 and rId3 fixed whichever
  // part is given. A tree may therefore refer to rId2 only when a picture is passed, and to rId3
  // only with a chart.
  if (!picture.empty()) members.push_back({"ppt/media/image1.png", picture});
  if (!chart.empty()) members.push_back({"ppt/charts/chart1.xml", chart});
  return qz_test::storedZip(members);
}

// A rectangle at (x, y) inches of w by h inches with the shape properties' fill and the rest of the shape.
std::string rect(int id, double x, double y, double w, double h, const std::string &fill,
                 const std::string &rest = "", const std::string &nvPr = "<p:nvPr/>") {
  // The cast cuts off any fraction of a unit; halves of an inch come out exact, 0.5 giving 457200.
  auto emu = [](double inches) { return std::to_string(static_cast<long long>(inches * 914400)); };
  // The fill goes inside the shape properties after the geometry, and the rest follows them, where
  // a style or text body belongs. With an empty fill the shape has none of its own, so one from a
  // style reference can show. The nvPr argument is the whole element, which is how a test makes
  // the shape a placeholder. Ids start at 2 in the tests since the tree itself has 1.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/>" + nvPr +
         "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) +
         "\" cy=\"" + emu(h) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>" + fill +
         "</p:spPr>" + rest + "</p:sp>";
}

// A test calls drawn first and hands the path it returns to pixel or the word helpers, which run
// command line tools on that PDF. The file names in the directory are fixed, so a second call of
// drawn in one test would replace the first PDF. Googletest makes a new fixture for each test, so
// tests share no files.
class SlideShapes : public ::testing::Test {
 protected:
  // The package drawn by the tool into a PDF; empty (the test failed) when that did not work.
  std::string drawn(const std::string &bytes) {
    const std::string pptx = dir_.path() + "/in.pptx", pdf = dir_.path() + "/out.pdf";
    qz_test::writeFile(pptx, bytes);
    WenaxContext *ctx = QzExercise_engine();
    EXPECT_NE(ctx, nullptr);
    // The ASSERT macros return without a value and so can't be used in a function that returns a
    // string; the check above only records the failure, and this line does the leaving.
    if (ctx == nullptr) return {};
    // Both start as null and err carries the first failure: a later step runs only while err is 0,
    // and the clean-up below is reached on either path.
    Url *url = nullptr;
    File *file = nullptr;
    uint32_t granted = 0;
    long err = Url_fromFilename(pptx.c_str(), &url, 0);
    if (err == 0) err = File_open(url, File_Flag_Read, &file, &granted, ctx);
    QzExercise_SlideShapes report;
    if (err == 0) err = QzExercise_slideShapesPdf(ctx, file, {}, pdf.c_str(), &report);
    // The file is closed before the URL it was opened from is destroyed.
    if (file != nullptr) File_close(file);
    Url_destroy(url);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(report.slides, 1);
    // A wrong slide count fails the test but still gives the path, so the caller's own checks run
    // too; only an error gives the empty string that callers assert against.
    return err == 0 ? pdf : std::string();
  }

  // The colour of the pixel at (x, y) inches of the first page drawn at 72 dots per inch.
  std::string pixel(const std::string &pdf, double x, double y) {
    // pdftoppm adds ".png" to this name, and with -singlefile no page number, so the next command
    // knows the file to read.
    const std::string page = dir_.path() + "/page";
    int status = -1;
    std::string out = qz_test::runCommand("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + page + "' 2>&1", &status);
    // The tool's output is returned in place of a colour, so that the caller's comparison fails
    // and prints it.
    if (status != 0) return "error: " + out;
    // At 72 dots an inch the page is 720 by 540 pixels, counted from the top left. The point (2,
    // 3.5) reads pixel 144,252. Points must lie inside the page, and away from the edges of
    // shapes, where blended colours would not match exactly.
    out = qz_test::runCommand("convert '" + page + ".png' -format '%[pixel:p{" + std::to_string(int(x * 72)) + "," +
                                  std::to_string(int(y * 72)) + "}]' info: 2>&1",
                              &status);
    return status == 0 ? out : "error: " + out;
  }

  // The box in inches (left, top, right, bottom) that pdftotext gives the first word that is `word`; empty
  // when there is none.
  std::vector<double> wordBox(const std::string &pdf, const std::string &word) {
    int status = -1;
    const std::string out = qz_test::runCommand("pdftotext -bbox '" + pdf + "' - 2>&1", &status);
    std::smatch m;
    // The word is pasted into the expression as it is, so characters special to regular
    // expressions would need escaping. It must fill the element: "Point" does not match "Points".
    const std::regex box("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" + word +
                         "</word>");
    if (!std::regex_search(out, m, box)) return {};
    // The boxes are in points, 72 to the inch, measured from the top left like the coordinates of
    // rect.
    return {std::stod(m[1]) / 72, std::stod(m[2]) / 72, std::stod(m[3]) / 72, std::stod(m[4]) / 72};
  }
  // The height of pdftotext's box follows the font and its size rather than the letters, so
  // different words can be compared. A word not found gives 0, which a caller must rule out before
  // dividing by it.
  double wordHeight(const std::string &pdf, const std::string &word) {
    const std::vector<double> b = wordBox(pdf, word);
    return b.empty() ? 0 : b[3] - b[1];
  }
  // A word not found gives -1, which no found word can have since the pattern in wordBox accepts
  // no minus sign.
  double wordLeft(const std::string &pdf, const std::string &word) {
    const std::vector<double> b = wordBox(pdf, word);
    return b.empty() ? -1 : b[0];
  }

  // True as soon as one tool is absent. The skip itself stands in the tests because GTEST_SKIP
  // returns only from the function it is written in.
  static bool missing(std::initializer_list<const char *> tools) {
    for (const char *tool : tools)
      if (!qz_test::haveCommand(tool)) return true;
    return false;
  }

  // Holds the presentation, the PDF and the page image of one test.
  qz_test::TempDir dir_{"qzslideshapes"};
};

// Three squares of two inches stand side by side from 1, 4 and 7 inches across, coloured by a
// direct scheme colour, a style reference and a mapped colour.
TEST_F(SlideShapes, SchemeColoursOfFillsAndStyleReferencesTakeTheMastersThemeThroughItsColourMap) {
  if (missing({"pdftoppm", "convert"})) GTEST_SKIP() << "no pdftoppm or convert";
  // The fillRef's idx of 1 picks the theme's first fill style, whose phClr becomes accent2, so the
  // shape is blue. An idx of 0 on the line and effect references means none, which keeps outlines
  // out of the picture.
  const std::string style =
      "<p:style><a:lnRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"1\">"
      "<a:schemeClr val=\"accent2\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef>"
      "<a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></p:style>";
  const std::string pdf =
      drawn(package(rect(2, 1, 1, 2, 2, "<a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill>") +
                    rect(3, 4, 1, 2, 2, "", style) +
                    // bg2 is accent3 by the master's colour map.
                    rect(4, 7, 1, 2, 2, "<a:solidFill><a:schemeClr val=\"bg2\"/></a:solidFill>")));
  ASSERT_FALSE(pdf.empty());
  // The first three points are the centres of the squares; the last, at 3.5 inches down, is half
  // an inch below the first square and shows the bare slide.
  EXPECT_EQ(pixel(pdf, 2, 2), "srgb(0,255,0)");
  EXPECT_EQ(pixel(pdf, 5, 2), "srgb(0,0,255)");
  EXPECT_EQ(pixel(pdf, 8, 2), "srgb(255,0,0)");
  EXPECT_EQ(pixel(pdf, 2, 3.5), "srgb(255,255,255)");
}

// A text body of one paragraph of one run without properties of its own.
std::string text(const std::string &word) {
  // Size and colour are left out on purpose, so that they have to come from a style further up.
  return "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>" + word + "</a:t></a:r></a:p></p:txBody>";
}

// A list style whose first level's runs are of the size in points.
std::string levels(const char *element, int points) {
  // Sizes are written in hundredths of a point, 48 becoming 4800. The element is named with its
  // prefix because the same content serves a shape's a:lstStyle, the master's text styles and the
  // default text style. The first level is enough, as the paragraphs here name no level.
  return std::string("<") + element + "><a:lvl1pPr><a:defRPr sz=\"" + std::to_string(points * 100) +
         "\"/></a:lvl1pPr></" + element + ">";
}

// A title takes titleStyle, a placeholder with only an idx bodyStyle, a footer otherStyle, and a
// shape that is no placeholder the presentation's default. The four sizes differ, so a wrong
// source shows in the ratio.
TEST_F(SlideShapes, TextWithoutASizeTakesTheMastersStyleOfItsPlaceholderAndOtherwiseThePresentationsDefault) {
  if (missing({"pdftotext"})) GTEST_SKIP() << "no pdftotext";
  const std::string pdf = drawn(package(
      rect(2, 0.5, 0.5, 9, 1.5, "", text("Heading"), "<p:nvPr><p:ph type=\"title\"/></p:nvPr>") +
          rect(3, 0.5, 2.5, 9, 1.5, "", text("Point"), "<p:nvPr><p:ph idx=\"1\"/></p:nvPr>") +
          rect(4, 0.5, 4.5, 9, 1, "", text("Footer"), "<p:nvPr><p:ph type=\"ftr\" idx=\"3\"/></p:nvPr>") +
          rect(5, 0.5, 6, 9, 1, "", text("Plain")) +
          // A list style of the shape's own comes before the master's.
          rect(6, 5, 4.5, 4.5, 1.5, "",
               "<p:txBody><a:bodyPr/>" + levels("a:lstStyle", 36) + "<a:p><a:r><a:t>Own</a:t></a:r></a:p></p:txBody>",
               "<p:nvPr><p:ph type=\"title\"/></p:nvPr>"),
      levels("p:titleStyle", 48) + levels("p:bodyStyle", 32) + levels("p:otherStyle", 24),
      levels("p:defaultTextStyle", 12)));
  ASSERT_FALSE(pdf.empty());
  const double heading = wordHeight(pdf, "Heading"), point = wordHeight(pdf, "Point"),
               footer = wordHeight(pdf, "Footer"), plain = wordHeight(pdf, "Plain");
  // Has to come before the divisions, since a word not found has height 0.
  ASSERT_GT(plain, 0);
  // Ratios to the 12 point word cancel the font's own proportions: 48 / 12 is 4, 32 / 12 about
  // 2.67 and 24 / 12 is 2. Had "Plain" taken otherStyle's 24 points, the heading's ratio would be
  // 2.
  EXPECT_NEAR(heading / plain, 4.0, 0.2);
  EXPECT_NEAR(point / plain, 32.0 / 12, 0.2);
  EXPECT_NEAR(footer / plain, 2.0, 0.2);
  // The shape's own 36 points give 3; the master's title style would give 4.
  EXPECT_NEAR(wordHeight(pdf, "Own") / plain, 3.0, 0.2);
}

TEST_F(SlideShapes, SchemeColoursOfTheMastersTextStylesTakeItsColourMap) {
  if (missing({"pdftoppm", "convert"})) GTEST_SKIP() << "no pdftoppm or convert";
  // bg2 is accent3, red, by the master's colour map; unmapped it would be the theme's white lt2.
  const std::string titleStyle =
      "<p:titleStyle><a:lvl1pPr><a:defRPr sz=\"6000\"><a:solidFill><a:schemeClr val=\"bg2\"/></a:solidFill>"
      "</a:defRPr></a:lvl1pPr></p:titleStyle>";
  // Large capitals of straight strokes leave many pixels of full colour, not just blended edges.
  const std::string pdf =
      drawn(package(rect(2, 0.5, 0.5, 9, 2, "", text("HHHH"), "<p:nvPr><p:ph type=\"title\"/></p:nvPr>"), titleStyle));
  ASSERT_FALSE(pdf.empty());
  // Where the strokes fall depends on the font's layout, so red pixels are counted over the whole
  // page instead of reading one point.
  const std::string page = dir_.path() + "/page";
  int status = -1;
  std::string out = qz_test::runCommand("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + page + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  // The first expression turns a pixel to 1 when it is clearly red and to 0 otherwise; the mean
  // times width and height is then their number. Black or white text would give 0.
  out = qz_test::runCommand("convert '" + page + ".png' -fx '(r>0.7&&g<0.3&&b<0.3)?1:0' -format '%[fx:mean*w*h]' info: 2>&1",
                            &status);
  // Must hold before the conversion below, as std::stod throws on an error message.
  ASSERT_EQ(status, 0) << out;
  EXPECT_GT(std::stod(out), 100) << "red pixels of the title";
}

// The package is given neither master text styles nor a default text style, and the second shape
// states 18 points to compare with.
TEST_F(SlideShapes, TextOfNoSizeAnywhereIsOfEighteenPoints) {
  if (missing({"pdftotext"})) GTEST_SKIP() << "no pdftotext";
  const std::string pdf = drawn(package(
      rect(2, 0.5, 0.5, 9, 1, "", text("Bare")) +
      rect(3, 0.5, 2, 9, 1, "",
           "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr sz=\"1800\"/><a:t>Sized</a:t></a:r></a:p></p:txBody>")));
  ASSERT_FALSE(pdf.empty());
  const double sized = wordHeight(pdf, "Sized");
  ASSERT_GT(sized, 0);
  // The tolerance is tight enough to tell neighbouring sizes apart: 17 points would give 0.94 and
  // 19 points 1.06.
  EXPECT_NEAR(wordHeight(pdf, "Bare") / sized, 1.0, 0.05);
}

TEST_F(SlideShapes, APictureShowsInItsFrame) {
  if (missing({"pdftoppm", "convert"})) GTEST_SKIP() << "no pdftoppm or convert";
  const std::string png = dir_.path() + "/red.png";
  int status = -1;
  // The PNG24 prefix makes convert write true colour rather than a palette or grey image.
  const std::string out = qz_test::runCommand("convert -size 8x8 xc:'#FF0000' 'PNG24:" + png + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  // The frame begins 1 inch from the left and top and is 2 inches each way, so it ends at 3. rId2
  // is the image in the slide's relationships, and the stretch spreads the 8 by 8 pixels over the
  // whole frame.
  const std::string pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
      "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm>"
      "<a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"1828800\" cy=\"1828800\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
  const std::string pdf = drawn(package(pic, "", "", qz_test::readFile(png)));
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pixel(pdf, 2, 2), "srgb(255,0,0)");
  // Half an inch to the right of the frame, where a picture drawn too wide would show.
  EXPECT_EQ(pixel(pdf, 3.5, 2), "srgb(255,255,255)");
}

TEST_F(SlideShapes, AChartShowsInItsGraphicFrameNotOverTheSlide) {
  if (missing({"pdftoppm", "convert"})) GTEST_SKIP() << "no pdftoppm or convert";
  // The chart has no series, no title and deleted axes, so the red fill of the chart space is all
  // there is to see. Being a part of its own, it declares its namespaces itself.
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:autoTitleDeleted val=\"1\"/>"
      "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
      "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:delete val=\"1\"/>"
      "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:delete val=\"1\"/><c:crossAx val=\"1\"/>"
      "</c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart><c:spPr><a:solidFill>"
      "<a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr></c:chartSpace>";
  // The c prefix is not among those of kNs, so the chart element declares it here. Its rId3 is the
  // third target of the slide's relationships.
  const std::string frame =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"2\" name=\"c\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"5486400\" y=\"3657600\"/><a:ext cx=\"2743200\" cy=\"1828800\"/>"
      "</p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
      "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId3\"/>"
      "</a:graphicData></a:graphic></p:graphicFrame>";
  const std::string pdf = drawn(package(frame, "", "", "", chart));
  ASSERT_FALSE(pdf.empty());
  // The frame spans 6 to 9 inches across and 4 to 6 down.
  EXPECT_EQ(pixel(pdf, 7.5, 5), "srgb(255,0,0)");
  // This point would be red if the chart were drawn over the whole slide; the next lies half an
  // inch left of the frame at the same height as its centre.
  EXPECT_EQ(pixel(pdf, 3, 2), "srgb(255,255,255)");
  EXPECT_EQ(pixel(pdf, 5.5, 5), "srgb(255,255,255)");
}

TEST_F(SlideShapes, ARightToLeftParagraphEndingInLatinTextPutsThatTextAtItsLeft) {
  if (missing({"pdftotext"})) GTEST_SKIP() << "no pdftotext";
  // The runs stand in reading order, Hebrew first. With rtl set that order goes from right to
  // left, which puts "pH" at the left; a left-to-right paragraph would put it at the right. The
  // space ending the Hebrew run keeps the two apart as words for pdftotext.
  const std::string body =
      "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr rtl=\"1\"/><a:r><a:rPr lang=\"he-IL\"/>"
      "<a:t>\u05e9\u05dc\u05d5\u05dd </a:t></a:r><a:r><a:rPr lang=\"en-US\"/><a:t>pH</a:t></a:r></a:p></p:txBody>";
  const std::string pdf = drawn(package(rect(2, 1, 1, 6, 1, "", body)));
  ASSERT_FALSE(pdf.empty());
  // pdftotext gives the Hebrew word in the order its letters are drawn, from the left.
  const double hebrew = wordLeft(pdf, "\u05dd\u05d5\u05dc\u05e9"), latin = wordLeft(pdf, "pH");
  // Both words must be found first: a missing "pH" gives -1, which would pass the comparison
  // below.
  ASSERT_GE(latin, 0);
  ASSERT_GE(hebrew, 0);
  EXPECT_LT(latin, hebrew);
}

}  // namespace
