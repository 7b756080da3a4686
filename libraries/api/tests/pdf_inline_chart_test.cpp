// Charts standing inline in the lines of word-processing documents, exported as PDF: the chart goes with its
// line, between the text before and after it, with its value labels, categories, legend and series colours
// on the page. The files are read with qpdf, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

bool haveTools() {
  return qz_test::haveCommand("qpdf") && qz_test::haveCommand("pdftotext") && qz_test::haveCommand("pdftoppm");
}

std::string run(const std::string &command) {
  int status = 0;
  return qz_test::runCommand(command, &status);
}

// Each word pdftotext -bbox finds on the first page with the top and bottom of its first occurrence.
std::map<std::string, std::pair<double, double>> words(const std::string &pdf) {
  std::map<std::string, std::pair<double, double>> out;
  const std::string xml = run("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  static const std::regex kWord("<word xMin=\"[-0-9.]+\" yMin=\"([-0-9.]+)\" xMax=\"[-0-9.]+\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
  for (std::sregex_iterator i(xml.begin(), xml.end(), kWord), end; i != end; ++i)
    out.emplace((*i)[3].str(), std::make_pair(std::atof((*i)[1].str().c_str()), std::atof((*i)[2].str().c_str())));
  return out;
}

// The number of pixels of the first page, rendered at 36 dots per inch, within 12 of the colour in each channel.
int pixelsOf(const std::string &pdf, int r, int g, int b) {
  const std::string ppm = run("pdftoppm -r 36 -f 1 -l 1 '" + pdf + "' 2>/dev/null");
  size_t at = 0;
  for (int fields = 0; fields < 4 && at < ppm.size(); fields++) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) at++;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) at++;
  }
  at++;
  int n = 0;
  for (; at + 2 < ppm.size(); at += 3)
    if (std::abs(static_cast<uint8_t>(ppm[at]) - r) <= 12 && std::abs(static_cast<uint8_t>(ppm[at + 1]) - g) <= 12 &&
        std::abs(static_cast<uint8_t>(ppm[at + 2]) - b) <= 12)
      n++;
  return n;
}

constexpr const char *kRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char *kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string relationships(const std::vector<std::pair<std::string, std::string>> &typesAndTargets) {
  std::string xml = std::string("<?xml version='1.0' encoding='UTF-8'?><Relationships xmlns='") + kRelNs + "'>";
  int id = 1;
  for (const auto &[type, target] : typesAndTargets)
    xml += "<Relationship Id='rId" + std::to_string(id++) + "' Type='" + kRelTypes + type + "' Target='" + target +
           "'/>";
  return xml + "</Relationships>";
}

std::string paragraph(const std::string &text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// A document of a line of text, a line holding only a column chart of 4 by 2.5 inches, and another line of
// text; the chart has the values 1 to 6 on three series.
std::string inlineChartDocument() {
  const std::string document =
      "<?xml version='1.0' encoding='UTF-8'?><w:document "
      "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main' "
      "xmlns:wp='http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing' "
      "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
      "xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' "
      "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><w:body>" +
      paragraph("Alpha") +
      "<w:p><w:r><w:drawing><wp:inline distT='0' distB='0' distL='0' distR='0'><wp:extent cx='3657600' "
      "cy='2286000'/><wp:docPr id='1' name='Chart 1'/><a:graphic><a:graphicData "
      "uri='http://schemas.openxmlformats.org/drawingml/2006/chart'><c:chart r:id='rId1'/></a:graphicData>"
      "</a:graphic></wp:inline></w:drawing></w:r></w:p>" +
      paragraph("Omega") +
      "<w:sectPr><w:pgSz w:w='12240' w:h='15840'/><w:pgMar w:top='1440' w:right='1440' w:bottom='1440' "
      "w:left='1440' w:header='720' w:footer='720' w:gutter='0'/></w:sectPr></w:body></w:document>";
  auto series = [](int index, const std::string &name, const std::vector<int> &values) {
    std::string xml = "<c:ser><c:idx val='" + std::to_string(index) + "'/><c:order val='" + std::to_string(index) +
                      "'/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val='1'/><c:pt idx='0'><c:v>" +
                      name + "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f>"
                      "<c:strCache><c:ptCount val='2'/><c:pt idx='0'><c:v>East</c:v></c:pt><c:pt idx='1'><c:v>West"
                      "</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f>"
                      "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val='2'/>";
    for (size_t i = 0; i < values.size(); i++)
      xml += "<c:pt idx='" + std::to_string(i) + "'><c:v>" + std::to_string(values[i]) + "</c:v></c:pt>";
    return xml + "</c:numCache></c:numRef></c:val></c:ser>";
  };
  const std::string chart =
      "<?xml version='1.0' encoding='UTF-8'?><c:chartSpace "
      "xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' "
      "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'><c:chart><c:autoTitleDeleted val='1'/>"
      "<c:plotArea><c:layout/><c:barChart><c:barDir val='col'/><c:grouping val='clustered'/>" +
      series(0, "North", {4, 2}) + series(1, "South", {5, 3}) + series(2, "Centre", {6, 1}) +
      "<c:axId val='1'/><c:axId val='2'/></c:barChart><c:catAx><c:axId val='1'/><c:scaling><c:orientation "
      "val='minMax'/></c:scaling><c:axPos val='b'/><c:crossAx val='2'/></c:catAx><c:valAx><c:axId val='2'/>"
      "<c:scaling><c:orientation val='minMax'/></c:scaling><c:axPos val='l'/><c:majorGridlines/><c:crossAx "
      "val='1'/></c:valAx></c:plotArea><c:legend><c:legendPos val='r'/></c:legend></c:chart></c:chartSpace>";
  return qz_test::storedZip({
      {"[Content_Types].xml",
       "<?xml version='1.0' encoding='UTF-8'?><Types "
       "xmlns='http://schemas.openxmlformats.org/package/2006/content-types'><Default Extension='rels' "
       "ContentType='application/vnd.openxmlformats-package.relationships+xml'/><Default Extension='xml' "
       "ContentType='application/xml'/><Override PartName='/word/document.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'/><Override "
       "PartName='/word/charts/chart1.xml' "
       "ContentType='application/vnd.openxmlformats-officedocument.drawingml.chart+xml'/></Types>"},
      {"_rels/.rels", relationships({{"officeDocument", "word/document.xml"}})},
      {"word/document.xml", document},
      {"word/_rels/document.xml.rels", relationships({{"chart", "charts/chart1.xml"}})},
      {"word/charts/chart1.xml", chart},
  });
}

class PdfInlineChart : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    if (std::filesystem::exists("/usr/share/fonts/truetype/liberation2/")) {
      EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts/truetype/liberation2/"), 0);
    }
  }
  std::string exported(const std::string &source, const std::string &name) {
    const std::string pdf = exportPdf(source, name);
    if (pdf.empty()) return "";
    int status = 0;
    const std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    return pdf;
  }
};

// The chart's labels lie below the line before it and above the line after it: the chart stands in its own
// line and the lines around it make room for it.
TEST_F(PdfInlineChart, AChartInALineGoesWithItsLineBetweenTheTextAroundIt) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf, pdftotext or pdftoppm";
  const std::string source =
      (std::filesystem::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-inline-chart.docx")).string();
  qz_test::writeFile(source, inlineChartDocument());
  files_.push_back(source);
  const std::string pdf = exported(source, "inline-chart");
  ASSERT_FALSE(pdf.empty());
  std::map<std::string, std::pair<double, double>> found = words(pdf);
  for (const char *word : {"Alpha", "Omega", "East", "West", "North", "South", "Centre", "0", "6"})
    ASSERT_EQ(found.count(word), 1u) << word;
  const double before = found["Alpha"].second, after = found["Omega"].first;
  for (const char *label : {"6", "0", "East", "North", "Centre"}) {
    EXPECT_GT(found[label].first, before) << label;
    EXPECT_LT(found[label].second, after) << label;
  }
  // 2.5 inches of chart between the lines.
  EXPECT_GT(after - before, 170.0);
}

// The corpus document's chart, the last of its inline drawings, shows its value labels, categories and
// legend, and the three series' colours.
TEST_F(PdfInlineChart, TheInlineChartOfTheCorpusDocumentShowsItsLabelsAndColours) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf, pdftotext or pdftoppm";
  const std::string source = qz_test::corpusPath("doc/python-docx--features_steps_test_files_shp-inline-shape-access.docx");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  const std::string pdf = exported(source, "inline-shape-access");
  ASSERT_FALSE(pdf.empty());
  std::map<std::string, std::pair<double, double>> found = words(pdf);
  for (const char *word : {"0", "1", "2", "3", "4", "5", "6", "Category", "Series"})
    EXPECT_EQ(found.count(word), 1u) << word;
  const std::string text = run("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null");
  for (const char *label : {"Category 1", "Category 2", "Category 3", "Category 4", "Series 1", "Series 2", "Series 3"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  // The chart follows the drawings before it: its top value label lies below the first picture's line.
  EXPECT_GT(found["6"].first, 150.0);
  for (const auto &[r, g, b] : {std::tuple{0x4F, 0x81, 0xBD}, std::tuple{0xC0, 0x50, 0x4D}, std::tuple{0x9B, 0xBB, 0x59}})
    EXPECT_GT(pixelsOf(pdf, r, g, b), 20) << r << " " << g << " " << b;
}

}  // namespace
