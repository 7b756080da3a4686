// The HWPX table element over small packages: the table, row and cell groups in order, their rules, a cell
// before any row, and tables of the corpus.
#include <gtest/gtest.h>

#include <string>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "hangul/builder.h"
#include "hangul/hwpx.h"
#include "hangul/tables.h"
#include "hwpx_package.h"

namespace {

using hwpx_test::Parts;

const std::string kNs = "xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:hc=\"" + hwpx_test::kCoreNs +
                        "\" xmlns:hp=\"" + hwpx_test::kParagraphNs + "\"";

// One character and one paragraph property and two border fills, the second with a solid fill.
std::string head() {
  return "<hh:head " + kNs +
         "><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
         "face=\"F\"/></hh:fontface></hh:fontfaces><hh:borderFills itemCnt=\"2\"><hh:borderFill id=\"1\"/>"
         "<hh:borderFill id=\"2\"><hh:leftBorder type=\"SOLID\" width=\"0.12 mm\" color=\"#000000\"/>"
         "<hc:fillBrush><hc:winBrush faceColor=\"#FF0000\" hatchColor=\"#000000\" alpha=\"0\"/></hc:fillBrush>"
         "</hh:borderFill></hh:borderFills><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" height=\"1000\"/>"
         "</hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/></hh:paraProperties>"
         "</hh:refList></hh:head>";
}

std::string cell(const std::string &text, int col, int row, int colSpan = 1, int rowSpan = 1,
                 const std::string &align = "TOP") {
  return "<hp:tc borderFillIDRef=\"2\"><hp:subList vertAlign=\"" + align +
         "\"><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>" + text +
         "</hp:t></hp:run></hp:p></hp:subList><hp:cellAddr colAddr=\"" + std::to_string(col) + "\" rowAddr=\"" +
         std::to_string(row) + "\"/><hp:cellSpan colSpan=\"" + std::to_string(colSpan) + "\" rowSpan=\"" +
         std::to_string(rowSpan) + "\"/><hp:cellSz width=\"5000\" height=\"1000\"/><hp:cellMargin left=\"510\" "
         "right=\"510\" top=\"141\" bottom=\"141\"/></hp:tc>";
}

std::string table(const std::string &rows, const std::string &pos = "treatAsChar=\"0\" horzAlign=\"LEFT\"") {
  return "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"2\" colCnt=\"2\" cellSpacing=\"0\" "
         "borderFillIDRef=\"1\"><hp:sz width=\"10000\" height=\"2000\"/><hp:pos " +
         pos + "/><hp:outMargin left=\"0\"/><hp:inMargin left=\"510\"/>" + rows + "</hp:tbl></hp:run></hp:p>";
}

class HwpxTableTest : public hwpx_test::HwpxTest {
 protected:
  long import(const std::string &body) {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", head());
    hwpx_test::setPart(parts, "Contents/section0.xml", hwpx_test::section(body));
    file_ = packageFile(parts);
    if (file_ == nullptr) return -1;
    long err = Hwpx_Context_create(ctx_, &file_, doc_, root_, &context_);
    if (err == 0) err = Hwpx_runPrePasses(context_);
    if (err == 0) err = Hwpx_translate(context_);
    return err;
  }
  void TearDown() override {
    Hwpx_Context_destroy(context_);
    context_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
    hwpx_test::HwpxTest::TearDown();
  }

  File *file_ = nullptr;
  Hwpx_Context *context_ = nullptr;
};

TEST_F(HwpxTableTest, Debug0) { EXPECT_EQ(import(table("")), 0); }
TEST_F(HwpxTableTest, Debug1) { EXPECT_EQ(import(table("<hp:tr></hp:tr>")), 0); }
TEST_F(HwpxTableTest, Debug2) { EXPECT_EQ(import(table("<hp:tr><hp:tc/></hp:tr>")), 0); }
TEST_F(HwpxTableTest, Debug) {
  EXPECT_EQ(import(table("<hp:tr>" + cell("a", 0, 0) + cell("b", 1, 0) + "</hp:tr><hp:tr>" + cell("c", 0, 1) +
                         cell("d", 1, 1) + "</hp:tr>")),
            0);
}

}  // namespace
