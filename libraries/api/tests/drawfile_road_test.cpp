// Draw files through the library: the load picks the Draw-file agent by the file's content, the importer
// builds one page, and the page's PDF holds each text where the file puts it and the JPEG object's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "drawfile/drawfile.h"
#include "modeltest/modeldump.h"
#include "tavelo_fixture.h"
#include "testsupport/drawfile_builder.h"

namespace {

namespace draw = qz_test::draw;
using draw::kInch;
using draw::kPoint;

// Coordinates are whole points here; a4Page scales them by kPoint for the file, while the PDF test
// compares them with pdftotext's boxes as they stand.
struct Placed {
  const char *word;
  int32_t x, y;  // the base line's start in points, y up
};

// The order matters to a4Page: entry 0 stands alone, entry 1 sits in the group and entry 2 in the
// tagged object inside that group. The words differ and hold no spaces, so each can be found in
// the PDF by its text alone.
const Placed kWords[] = {{"Alpha", 72, 770}, {"Beta", 300, 420}, {"Gamma", 120, 60}};

std::string jpegBytes() { return qz_test::readFile(qz_test::sourceDir() + "/fuzz/corpus/jpeg/baseline420.jpg"); }

// An A4 page (landscape when asked): three texts in three fonts, a filled path, a stroked one, a group, a
// tagged object and a JPEG picture.
std::string a4Page(const std::string &jpeg, bool landscape = false) {
  // The fill word keeps red in its second lowest byte, so 0x0000FF00 must come out in the model as
  // Color 255,0,0,255.
  draw::Path box;
  box.fill = 0x0000FF00u;
  box.outline = draw::kTransparent;
  box.components.move(300 * kPoint, 600 * kPoint)
      .line(500 * kPoint, 600 * kPoint)
      .line(500 * kPoint, 700 * kPoint)
      .line(300 * kPoint, 700 * kPoint)
      .close()
      .end();
  // Width 0 asks for the thinnest line, which the model shows as a stroke of 227 units, about a
  // quarter of a point. The triangle cap's 64 by 64 counts in sixteenths of the line width, so it
  // becomes 4 * 227 = 908 each way.
  draw::Path hairline;
  hairline.outline = draw::rgb(0, 0, 255);
  hairline.width = 0;
  hairline.style = draw::startCap(draw::kCapTriangle) | draw::triangle(64, 64);
  hairline.components.move(300 * kPoint, 580 * kPoint).line(500 * kPoint, 580 * kPoint).end();
  // Objects are plain strings joined in drawing order. The font table comes before the texts,
  // which name their fonts by its numbers 1 to 3. The third text gives no size, so it also covers
  // the builder's default.
  return draw::file(
      draw::options(draw::paperA(4), landscape ? draw::kLandscape : 0) +
      draw::fontTable({{1, "Homerton.Bold"}, {2, "Trinity.Medium"}, {3, "Fancy.Bold.Italic"}}) +
      draw::text({kWords[0].word, kWords[0].x * kPoint, kWords[0].y * kPoint, 1, 14 * kPoint}) + draw::path(box) +
      draw::path(hairline) +
      draw::group(draw::text({kWords[1].word, kWords[1].x * kPoint, kWords[1].y * kPoint, 2, 18 * kPoint}) +
                  draw::tagged(9, draw::text({kWords[2].word, kWords[2].x * kPoint, kWords[2].y * kPoint, 3}))) +
      draw::jpeg({jpeg, 100 * kPoint, 150 * kPoint, 2 * kInch, kInch}));
}

struct Loaded {
  // The -1 values mark steps that were not reached, so a test can't mistake them for a result of
  // 0.
  long loaded = -1;
  int loadError = 0;   // the level of the first error event
  int engineCode = 0;  // and its engine code
  int pages = -1;
  std::string model;  // the document's tree, as dumped
  // This is the path of the exported file, not its content.
  std::string pdf;    // "" when nothing was exported
};

class DrawFileRoad : public tavelotest::Library {
 protected:
  // Writes the bytes to a temporary file and loads it with an unknown document type, so nothing
  // but the file itself tells the library what it is. A damaged file can still return 0 here and
  // report its failure through onError, so callers must check both loaded and loadError. A load
  // that returns an error ends early, with pages still -1 and the model empty.
  Loaded load(const std::string &name, const std::string &bytes, bool exportPdf) {
    Loaded r;
    const std::string path = tempFile(name + ".draw", bytes);
    TaveloDoc *doc = nullptr;
    r.loaded = TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, onError, &r, &doc);
    if (r.loaded != 0) return r;
    {
      // The page count may take as long as the import does; the watchdog keeps a hanging import
      // from stalling the whole run.
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages", std::chrono::seconds(120));
      TaveloDoc_getNumPages(doc, &r.pages);
    }
    r.model = qz_test::dumpTree(doc->edr, doc->root);
    // The error level is looked at only after the page count, and a document with an error is not
    // exported, so pdf stays empty for it.
    if (exportPdf && r.loadError == 0) {
      r.pdf = tempFile(name + ".pdf", "");
      // Starting at -1 makes an export that never sets the state fail the check below.
      int state = -1;
      tavelotest::Watchdog watchdog("TaveloDoc_exportAsPDFSync", std::chrono::seconds(120));
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, r.pdf.c_str(), kTaveloSaveDirect, &state), 0);
      EXPECT_EQ(state, 0);
    }
    // The document was given the address of r for its error callback, so it is destroyed before r
    // leaves this function.
    TaveloDoc_destroy(doc);
    return r;
  }

 private:
  // Keeps the first error and ignores later ones, so that a follow-up error can't hide the cause
  // the tests look for.
  static void onError(void *data, int error, int engineCode) {
    auto *r = static_cast<Loaded *>(data);
    if (r->loadError != 0) return;
    r->loadError = error;
    r->engineCode = engineCode;
  }
};

TEST_F(DrawFileRoad, TheLoadBuildsTheSameModelEveryTime) {
  const std::string bytes = a4Page(jpegBytes());
  // Two file names with the same bytes: the dumps must agree, so neither the name nor anything
  // that varies between loads may show in the model.
  Loaded first = load("model1", bytes, false), second = load("model2", bytes, false);
  ASSERT_EQ(first.loaded, 0);
  EXPECT_EQ(first.loadError, 0);
  EXPECT_EQ(first.pages, 1);
  EXPECT_EQ(first.model, second.model);
  // Each string must occur somewhere in the dump; their order is not checked. Leading spaces pin
  // an object's depth in the tree. Font sizes are in 1/65536 inch, cut to whole units: 14 points
  // give 14 * 65536 / 72 = 12743, 18 give 16384, and the default text's 10922 is 12 points.
  for (const char *line :
       {"  group 0 .page {Height 767408; Width 542733}\n", "text \"Alpha\"\n", "text \"Beta\"\n", "text \"Gamma\"\n",
        "FontFamily \"Helvetica\"; FontSize 12743; FontStretch Normal; FontStyle Normal; FontVariant Normal; "
        "FontWeight Bold}",
        "FontFamily \"Times\"; FontSize 16384; FontStretch Normal; FontStyle Normal; FontVariant Normal; FontWeight "
        "500}",
        "FontFamily \"Fancy\"; FontSize 10922; FontStretch Normal; FontStyle Italic; FontVariant Normal; FontWeight "
        "Bold}",
        ".path {Color 255,0,0,255; WenaxPathStyle Filled; WenaxWindingRule NonZero}\n",
        ".path {WenaxEndCapStyle Butt; WenaxJoinStyle Mitre; WenaxPathStyle Stroked; WenaxStartCapStyle Triangle; "
        "WenaxStrokeColor 0,0,255,255; WenaxStrokeWidth 227; WenaxTriangleCapLength 908; WenaxTriangleCapWidth 908}\n",
        "  group 0 .group\n", "  group 0 .tagged\n", "    image\n"})
    EXPECT_NE(first.model.find(line), std::string::npos) << line << "\n" << first.model;
  // Landscape exchanges the sides.
  Loaded turned = load("landscape", a4Page(jpegBytes(), true), false);
  EXPECT_EQ(turned.loadError, 0);
  EXPECT_NE(turned.model.find("  group 0 .page {Height 542733; Width 767408}\n"), std::string::npos) << turned.model;
}

// The words pdftotext finds with their boxes, in points from the page's top left.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};
// Matches the word elements of pdftotext's HTML: groups 1 to 4 are the box and group 5 the text,
// which Word puts first. Output without a match gives an empty list, which the caller meets as a
// word not found. Character entities would stay undecoded, so the test words must be plain
// letters.
std::vector<Word> wordsOf(const std::string &pdf) {
  int status = 0;
  std::string html = qz_test::runCommand("pdftotext -bbox '" + pdf + "' - 2>/dev/null", &status);
  std::vector<Word> out;
  std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return out;
}

TEST_F(DrawFileRoad, TheA4PageHoldsItsTextsAndItsPicture) {
  const std::string jpeg = jpegBytes();
  ASSERT_FALSE(jpeg.empty());
  Loaded r = load("a4", a4Page(jpeg), true);
  ASSERT_EQ(r.loaded, 0);
  ASSERT_EQ(r.loadError, 0);
  ASSERT_FALSE(r.pdf.empty());
  int status = -1;
  // Each outside tool is optional: where it isn't installed its checks are skipped and the rest of
  // the test still runs.
  if (qz_test::haveCommand("qpdf")) {
    std::string out = qz_test::runCommand("qpdf --check '" + r.pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
  }
  if (qz_test::haveCommand("pdfinfo")) {
    std::string info = qz_test::runCommand("pdfinfo '" + r.pdf + "' 2>&1", &status);
    // The options' A4 of 542733 by 767408 units of 1/65536 inch, which the reader takes for A4.
    std::smatch size;
    // The sizes come to 596.26 by 843.10 points, slightly more than exact A4, so the numbers are
    // checked against the file's units and not against the paper standard.
    ASSERT_TRUE(std::regex_search(info, size, std::regex("Page size: +([0-9.]+) x ([0-9.]+) pts \\(A4\\)"))) << info;
    EXPECT_NEAR(std::stod(size[1]), 542733 * 72.0 / 65536, 0.01) << info;
    EXPECT_NEAR(std::stod(size[2]), 767408 * 72.0 / 65536, 0.01) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
  }
  if (qz_test::haveCommand("pdftotext")) {
    const double pageHeight = 767408 * 72.0 / 65536;
    std::vector<Word> words = wordsOf(r.pdf);
    for (const Placed &p : kWords) {
      SCOPED_TRACE(p.word);
      auto found = std::find_if(words.begin(), words.end(), [&](const Word &w) { return w.text == p.word; });
      ASSERT_NE(found, words.end());
      // The word starts at its x; its base line, the file's y counted from the top, lies in its box.
      EXPECT_NEAR(found->xMin, p.x, 1.0);
      const double baseLine = pageHeight - p.y;
      EXPECT_LE(found->yMin, baseLine + 1.0);
      EXPECT_GE(found->yMax, baseLine - 1.0);
      EXPECT_LT(found->yMax - baseLine, 6.0) << "the box reaches far below the base line";
    }
  }
  if (qz_test::haveCommand("pdfimages")) {
    // The process id keeps test runs that share the temporary directory apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("draw-images-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // With -j, pdfimages writes JPEG streams out as they are stored, so equal bytes below mean the
    // export embedded the picture without encoding it again.
    qz_test::runCommand("pdfimages -j '" + r.pdf + "' '" + (dir / "img").string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> jpegs;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".jpg") jpegs.push_back(qz_test::readFile(entry.path().string()));
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(jpegs.size(), 1u);
    EXPECT_EQ(jpegs[0], jpeg);
  }
}

// Every case is a file that loads with 0 and then fails in the import, so the importer's own code
// has to arrive through the error event.
TEST_F(DrawFileRoad, BadFilesAnswerTheImportersCodes) {
  draw::Path badTag;
  badTag.components.move(0, 0).tag(3, {});
  std::string size12 = draw::object(1, {}, "");
  // Byte 4 is the low byte of the object's size word. A size of 12 is less than the 24 bytes that
  // type, size and bounding box take, so the object can't even hold its own header.
  size12[4] = 12;
  std::string nested = draw::text({"x", 0, 0});
  // Each round wraps the previous string in one more group, giving 1000 levels around a single
  // text; the importer must stop with an error instead of following them all.
  for (int i = 0; i < 1000; ++i) nested = draw::group(nested);
  struct Case {
    const char *name;
    std::string bytes;
    long code;
  } cases[] = {
      {"30bytes", draw::file("").substr(0, 30), DrawFile_Err_Truncated},
      {"tag3", draw::file(draw::path(badTag)), DrawFile_Err_BadPathTag},
      {"size12", draw::file(size12), DrawFile_Err_Truncated},
      {"jpeg2g", draw::file(draw::jpeg({jpegBytes(), 0, 0, kInch, kInch, 90, 90, 0x10000, 0x10000, 1LL << 31})),
       DrawFile_Err_Truncated},
      {"deep", draw::file(nested), DrawFile_Err_TooDeep},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded r = load(c.name, c.bytes, false);
    ASSERT_EQ(r.loaded, 0);
    EXPECT_NE(r.loadError, 0);
    EXPECT_EQ(r.engineCode, c.code);
  }
}

}  // namespace
