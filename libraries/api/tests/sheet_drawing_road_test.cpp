// Spreadsheet drawings through the whole road: pictures anchored by one and by two cells land where the
// margins, column widths and row heights put them, and chart sheets become pages of their own with their
// charts' titles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

class SheetDrawingRoad : public tavelotest::Library {};

// A workbook with a one-cell anchored picture at B2 (1 by 0.5 inch of ext) and a two-cell one from A5 to C8,
// both pure red; columns A to C 20, 10 and 15 characters wide, rows 1 to 7 given in points, margins 0.5 inch
// left and 0.75 inch top.
constexpr const char *kWorkbookScript = R"(
import sys, zlib, struct, openpyxl
from openpyxl.drawing.image import Image
from openpyxl.drawing.spreadsheet_drawing import OneCellAnchor, TwoCellAnchor, AnchorMarker
from openpyxl.drawing.xdr import XDRPositiveSize2D
from PIL import Image as Picture
Picture.new('RGB', (20, 20), (255, 0, 0)).save(sys.argv[2])
book = openpyxl.Workbook()
sheet = book.active
for column, width in (('A', 20), ('B', 10), ('C', 15)):
    sheet.column_dimensions[column].width = width
for row, height in {1: 30, 2: 20, 3: 40, 4: 15, 5: 25, 6: 35, 7: 15}.items():
    sheet.row_dimensions[row].height = height
sheet['A1'] = 'x'
one = Image(sys.argv[2])
one.anchor = OneCellAnchor(_from=AnchorMarker(col=1, row=1), ext=XDRPositiveSize2D(914400, 457200))
sheet.add_image(one)
two = Image(sys.argv[2])
two.anchor = TwoCellAnchor(_from=AnchorMarker(col=0, row=4), to=AnchorMarker(col=2, row=7))
sheet.add_image(two)
sheet.page_margins.left = 0.5
sheet.page_margins.top = 0.75
book.save(sys.argv[1])
)";

struct Box {
  int x0, y0, x1, y1;
};

// The bounding boxes of the pure red regions of a binary PPM, in the order their top-left pixels come.
std::vector<Box> redBoxes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (magic != "P6" || maxValue != 255 || data.size() < size_t(width) * height * 3) return {};
  auto red = [&](int x, int y) {
    const unsigned char *p = &data[(size_t(y) * width + x) * 3];
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  };
  std::vector<char> seen(size_t(width) * height, 0);
  std::vector<Box> boxes;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      if (seen[size_t(y) * width + x] || !red(x, y)) continue;
      Box b{x, y, x + 1, y + 1};
      std::vector<std::pair<int, int>> stack{{x, y}};
      seen[size_t(y) * width + x] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        b = Box{std::min(b.x0, px), std::min(b.y0, py), std::max(b.x1, px + 1), std::max(b.y1, py + 1)};
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height || seen[size_t(ny) * width + nx] || !red(nx, ny)) continue;
          seen[size_t(ny) * width + nx] = 1;
          stack.push_back({nx, ny});
        }
      }
      boxes.push_back(b);
    }
  }
  return boxes;
}

// At 72 dots per inch a pixel is a point. A column of w characters of the 11-point default font is
// w × 7 + 5 pixels of 96 to the inch; the margins are 36 and 54 points.
TEST_F(SheetDrawingRoad, PicturesStandAtTheirCellAnchors) {
  const char *python = "/usr/bin/python3";
  int status = 0;
  qz_test::runCommand(std::string(python) + " -c 'import openpyxl, PIL' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "no openpyxl";
  qz_test::runCommand("command -v pdftoppm", &status);
  if (status != 0) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string script = tempFile("anchors.py", kWorkbookScript);
  const std::string book = tempFile("anchors.xlsx", "");
  const std::string picture = tempFile("red.png", "");
  qz_test::runCommand(std::string(python) + " '" + script + "' '" + book + "' '" + picture + "'", &status);
  ASSERT_EQ(status, 0);
  const std::string pdf = exportPdf(book, "anchors");
  ASSERT_FALSE(pdf.empty());
  const std::string stem = pdf.substr(0, pdf.size() - 4);
  qz_test::runCommand("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + stem + "'", &status);
  ASSERT_EQ(status, 0);
  files_.push_back(stem + ".ppm");
  std::vector<Box> boxes = redBoxes(stem + ".ppm");
  ASSERT_EQ(boxes.size(), 2u);
  auto points = [](double characters) { return (characters * 7 + 5) * 0.75; };
  const double left = 36, top = 54, a = points(20), b = points(10);
  const double rows[] = {30, 20, 40, 15, 25, 35, 15};
  double bottom4 = top, bottom7 = top;
  for (int i = 0; i < 7; i++) {
    if (i < 4) bottom4 += rows[i];
    bottom7 += rows[i];
  }
  struct Expected {
    const char *what;
    double x0, y0, x1, y1;
  } expected[] = {
      // The one-cell picture starts at B2 and takes its size from its ext alone.
      {"one-cell", left + a, top + rows[0], left + a + 72, top + rows[0] + 36},
      {"two-cell", left, bottom4, left + a + b, bottom7},
  };
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_NEAR(boxes[i].x0, expected[i].x0, 2);
    EXPECT_NEAR(boxes[i].y0, expected[i].y0, 2);
    EXPECT_NEAR(boxes[i].x1, expected[i].x1, 2);
    EXPECT_NEAR(boxes[i].y1, expected[i].y1, 2);
  }
}

// The workbook's two chart sheets are pages of their own, each with its chart's title.
TEST_F(SheetDrawingRoad, ChartSheetsArePagesWithTheirCharts) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int status = 0;
  qz_test::runCommand("command -v pdftotext", &status);
  if (status != 0) GTEST_SKIP() << "pdftotext is not installed";
  const std::string pdf = exportPdf(qz_test::corpusPath("sheet/poi--test-data_integration_stress024.xlsx"), "charts");
  ASSERT_FALSE(pdf.empty());
  struct Page {
    int number;
    const char *title;
  } pages[] = {{3, "Breakeven Yearling Selling Price"}, {5, "Breakeven Calf Purchase Price"}};
  for (const Page &p : pages) {
    SCOPED_TRACE(p.title);
    const std::string n = std::to_string(p.number);
    std::string text = qz_test::runCommand("pdftotext -f " + n + " -l " + n + " '" + pdf + "' -", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(text.rfind(p.title, 0), 0u) << text.substr(0, 80);
  }
}

}  // namespace
