// Paragraph borders of real documents exported as PDF: the page drawn by pdftoppm has dark lines around a
// boxed paragraph's text as pdftotext places it, and a paragraph's top rule above its text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

std::string runTool(const std::string &command, int *status) { return qz_test::runCommand(command + " 2>&1", status); }

bool have(const std::string &tool) { return qz_test::haveCommand(tool); }

// For the first word starting with the given text on the page, with the rest of its line: prints the
// nearest fully dark row above the middle of the line and below the line, and column left and right of its
// text, over the text's extent ("none" where there is none), read from the page drawn at 72 dots per inch in
// grey. A rule drawn inside the line's box above the glyphs counts as above.
constexpr const char *kChecker = R"PY(
import glob, os, re, subprocess, sys, tempfile
pdf, word, page = sys.argv[1], sys.argv[2], sys.argv[3]
bbox = subprocess.run(['pdftotext', '-f', page, '-l', page, '-bbox', pdf, '-'], capture_output=True, text=True).stdout
words = [(float(a), float(b), float(c), float(d), t) for a, b, c, d, t in
         re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', bbox)]
first = next(w for w in words if w[4].startswith(word))
line = [w for w in words if abs(w[1] - first[1]) < 1]
x0, y0 = first[0], first[1]
x1, y1 = max(w[2] for w in line), max(w[3] for w in line)
out = tempfile.mkdtemp()
subprocess.run(['pdftoppm', '-r', '72', '-gray', '-f', page, '-l', page, pdf, out + '/p'], check=True)
data = open(glob.glob(out + '/p-*.pgm')[0], 'rb').read()
head = data.split(b'\n', 3)
W, H = map(int, head[1].split())
pixels = head[3]
def dark(x, y): return pixels[y * W + x] < 128
def row(y): return all(dark(x, y) for x in range(int(x0) + 1, int(x1)))
def column(x): return all(dark(x, y) for y in range(int(y0) + 1, int(y1)))
def report(name, candidates):
    found = [v for v in candidates if 0 <= v < (H if name in ('above', 'below') else W) and
             (row(v) if name in ('above', 'below') else column(v))]
    print(name, found[0] if found else 'none')
report('above', range(int((y0 + y1) / 2), int(y0) - 40, -1))
report('below', range(int(y1) + 1, int(y1) + 40))
report('left', range(int(x0) + 1, int(x0) - 40, -1))
report('right', range(int(x1) + 1, W))
)PY";

class PdfBorders : public tavelotest::Library {
 protected:
  // The checker's report on the word of the page of the document exported as PDF; "" when the corpus or a
  // tool is missing.
  std::string checked(const std::string &relative, const std::string &word, int page) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) return "";
    if (!have("python3") || !have("pdftoppm") || !have("pdftotext")) return "";
    const std::string pdf = exportPdf(source, "borders-" + word);
    if (pdf.empty()) return "";
    const std::string script = pdf + ".py";
    files_.push_back(script);
    std::ofstream(script) << kChecker;
    int status = 0;
    std::string report =
        runTool("python3 '" + script + "' '" + pdf + "' '" + word + "' " + std::to_string(page), &status);
    EXPECT_EQ(status, 0) << report;
    return report;
  }
  static std::string value(const std::string &report, const std::string &key) {
    std::smatch m;
    std::regex line("(^|\\n)" + key + " ([^\\n]*)");
    return std::regex_search(report, m, line) ? m[2].str() : "";
  }
};

TEST_F(PdfBorders, ABoxedParagraphHasLinesOnAllFourSidesOfItsText) {
  std::string report = checked("doc/poi--test-data_document_checkboxes.docx", "Test", 1);
  if (report.empty()) GTEST_SKIP() << "no corpus, python3, pdftoppm or pdftotext";
  for (const char *side : {"above", "below", "left", "right"}) EXPECT_NE(value(report, side), "none") << side << report;
  // The box keeps to the page's right margin: 1.25 inches in from the right edge of the 8.5-inch page.
  const std::string right = value(report, "right");
  if (right != "none") {
    EXPECT_LE(std::stoi(right), 612 - 90 + 2) << report;
  }
}

TEST_F(PdfBorders, AParagraphsTopBorderIsARuleAboveItsText) {
  std::string report = checked("doc/poi--test-data_integration_stress014.docx", "Corresponding", 2);
  if (report.empty()) GTEST_SKIP() << "no corpus, python3, pdftoppm or pdftotext";
  EXPECT_NE(value(report, "above"), "none") << report;
}

}  // namespace
