// The HWPX table element over small packages: the table, row and cell groups in order, their rules, a cell
// before any row, and tables of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "hangul/builder.h"
#include "hangul/hwpx.h"
#include "hangul/records.h"
#include "hangul/tables.h"
#include "hwpx_package.h"
#include "table_walk.h"

namespace {

using hwpx_test::Parts;

// head() pastes these declarations into its root element, so the hh: and hc: prefixes of its
// literal text resolve. An element with another prefix would need its declaration added here.
const std::string kNs = "xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:hc=\"" + hwpx_test::kCoreNs + "\" xmlns:hp=\"" +
                        hwpx_test::kParagraphNs + "\"";

// One character and one paragraph property and two border fills, the second with a solid fill.
std::string head() {
  // Border fill ids start at 1 while the character and paragraph property ids start at 0, and
  // cell() and table() refer to them by these numbers. Fill 1 has no brush, so a table that uses
  // it brings no colour of its own.
  return "<hh:head " + kNs +
         "><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
         "face=\"F\"/></hh:fontface></hh:fontfaces><hh:borderFills itemCnt=\"2\"><hh:borderFill id=\"1\"/>"
         "<hh:borderFill id=\"2\"><hh:leftBorder type=\"SOLID\" width=\"0.12 mm\" color=\"#000000\"/>"
         "<hc:fillBrush><hc:winBrush faceColor=\"#FF0000\" hatchColor=\"#000000\" alpha=\"0\"/></hc:fillBrush>"
         "</hh:borderFill></hh:borderFills><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" height=\"1000\"/>"
         "</hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/></hh:paraProperties>"
         "</hh:refList></hh:head>";
}

// The text comes before the address, span and size, so a reader meets the cell's content before it
// knows where the cell stands. The spans default to 1, an ordinary cell.
std::string cell(const std::string &text, int col, int row, int colSpan = 1, int rowSpan = 1,
                 const std::string &align = "TOP") {
  return "<hp:tc borderFillIDRef=\"2\"><hp:subList vertAlign=\"" + align +
         "\"><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:t>" + text +
         "</hp:t></hp:run></hp:p></hp:subList><hp:cellAddr colAddr=\"" + std::to_string(col) + "\" rowAddr=\"" +
         std::to_string(row) + "\"/><hp:cellSpan colSpan=\"" + std::to_string(colSpan) + "\" rowSpan=\"" +
         std::to_string(rowSpan) +
         "\"/><hp:cellSz width=\"5000\" height=\"1000\"/><hp:cellMargin left=\"510\" "
         "right=\"510\" top=\"141\" bottom=\"141\"/></hp:tc>";
}

// The counts stay at two rows and two columns whatever rows are passed, so some tests hold fewer
// cells than declared. The pos attributes decide between a floating table and an inline one
// (treatAsChar 1).
std::string table(const std::string &rows, const std::string &pos = "treatAsChar=\"0\" horzAlign=\"LEFT\"") {
  return "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"2\" colCnt=\"2\" cellSpacing=\"0\" "
         "borderFillIDRef=\"1\"><hp:sz width=\"10000\" height=\"2000\"/><hp:pos " +
         pos + "/><hp:outMargin left=\"0\"/><hp:inMargin left=\"510\"/>" + rows + "</hp:tbl></hp:run></hp:p>";
}

class HwpxTableTest : public hwpx_test::HwpxTest {
 protected:
  // Runs the three phases in order and stops at the first error, which it returns; -1 means that
  // the package could not be opened. It overwrites file_ and context_, so a second call in one
  // test needs release() first.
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
    release();
    hwpx_test::HwpxTest::TearDown();
  }
  // The context goes before the file it was created over. Both pointers are cleared, since a test
  // may call this between two imports and TearDown calls it again.
  void release() {
    Hwpx_Context_destroy(context_);
    context_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
  }

  // The n-th child of a group (claimed), null past the last.
  Edr_Object *child(Edr_Object *group, int n) {
    // The walk does not stop at the match; the counter runs on and just the n-th object is
    // claimed. The caller owns that handle and has to release it.
    Edr_Object *c = nullptr;
    int i = 0;
    hangul_test::forEachChild(doc_, group, [&](Edr_Object *o) {
      if (i++ == n) Edr_Obj_claimHandle(doc_, o, &c);
    });
    return c;
  }
  // A property of the group's first style rule: a number, 1 for a colour, else the keyword; 0 when absent.
  int32_t valueOf(Edr_Object *group, int32_t id) {
    // Looks at style index 0 alone, so a property set by a later style of the group is reported as
    // absent.
    uint32_t name = 0;
    if (group == nullptr || Edr_Obj_getGroupStyleByIndex(doc_, group, 0, &name) != 0 || name == 0) return 0;
    Edr_StyleRule *rule = nullptr;
    if (Edr_StyleSheet_findRuleBySelector(doc_, name, &rule) != 0 || rule == nullptr) return 0;
    int32_t v = 0;
    // There is no break, so the last node with this id wins. A stored number 0 looks the same as a
    // missing property.
    for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next)
      if (n->property.id == id)
        v = n->property.value == Edr_Style_PropertyValue_Kind_Number  ? n->property.data.number
            : n->property.value == Edr_Style_PropertyValue_Kind_Color ? 1
                                                                      : n->property.value;
    // The rule found by selector belongs to the caller, so its value is copied out before the rule
    // is destroyed.
    Edr_StyleRule_destroy(rule);
    return v;
  }

  File *file_ = nullptr;
  Hwpx_Context *context_ = nullptr;
};

TEST_F(HwpxTableTest, RowsAndCellsInOrder) {
  ASSERT_EQ(import(table("<hp:tr>" + cell("a", 0, 0, 1, 1, "CENTER") + cell("b", 1, 0) + "</hp:tr><hp:tr>" +
                         cell("c", 0, 1, 2, 1, "BOTTOM") + "</hp:tr>")),
            0);
  Edr_Object *section = child(root_, 0);
  ASSERT_NE(section, nullptr);
  Edr_Object *p = child(section, 0);
  ASSERT_NE(p, nullptr);
  // In this notation a space parts the cells and a bar parts the rows: two cells, then one.
  EXPECT_EQ(hangul_test::tablesOf(doc_, p), "a b|c");
  Edr_Object *t = child(p, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(hangul_test::groupTypeOf(doc_, t), Hangul_Group_Table);
  EXPECT_EQ(valueOf((t), Edr_Style_PropertyType_TableLayout), Edr_Style_PropertyValue_WenaxHangulTableLayout);
  Edr_Object *row = child(t, 1);
  Edr_Object *c = child(row, 0);
  EXPECT_EQ(valueOf((c), Edr_Style_PropertyType_WenaxTableColSpan), 2);
  EXPECT_EQ(valueOf((c), Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Bottom);
  // The variables are used again for the first row, so their handles are released before being
  // overwritten.
  Edr_Obj_releaseHandle(doc_, c);
  Edr_Obj_releaseHandle(doc_, row);
  row = child(t, 0);
  c = child(row, 0);
  EXPECT_EQ(valueOf((c), Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Middle);
  // A colour reads as 1. It can't come from the table, whose fill 1 has no brush, so it must be
  // fill 2 of the cell.
  EXPECT_TRUE(valueOf((c), Edr_Style_PropertyType_BackgroundColor) != 0) << "the cell's own fill";
  for (Edr_Object *o : {c, row, t, p, section}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(HwpxTableTest, AnInlineTableIsWrapped) {
  ASSERT_EQ(import(table("<hp:tr>" + cell("a", 0, 0) + "</hp:tr>", "treatAsChar=\"1\" horzAlign=\"CENTER\"")), 0);
  Edr_Object *section = child(root_, 0);
  Edr_Object *p = child(section, 0);
  EXPECT_EQ(hangul_test::tablesOf(doc_, p), "a");
  // For an inline table the paragraph's first child is a further paragraph group, and the table is
  // that group's last child.
  Edr_Object *wrapper = child(p, 0);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(hangul_test::groupTypeOf(doc_, wrapper), Hangul_Group_Paragraph);
  Edr_Object *last = nullptr;
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, wrapper, &last), 0);
  EXPECT_EQ(valueOf((last), Edr_Style_PropertyType_TableLayout), Edr_Style_PropertyValue_WenaxHangulInlineTableLayout);
  // Zero means absent: the CENTER of the position element leaves no alignment in the table's first
  // rule.
  EXPECT_EQ(valueOf((last), Edr_Style_PropertyType_TextAlign), 0);
  for (Edr_Object *o : {last, wrapper, p, section}) Edr_Obj_releaseHandle(doc_, o);
}

TEST_F(HwpxTableTest, ACellOutsideARowStopsThePart) {
  EXPECT_EQ(import(table(cell("a", 0, 0))), Hangul_Err_BadArgument);
  // The first import may have left groups under the root, so both its state and the root's
  // contents are cleared before the second one.
  release();
  Edr_Obj_destroyGroupContents(doc_, root_);
  // Here the row exists but the address element has no cell around it, which gives a different
  // code from the cell without a row.
  EXPECT_EQ(import(table("<hp:tr><hp:cellAddr colAddr=\"0\"/></hp:tr>")), Hwpx_Err_Structure)
      << "a cell reader outside a cell";
}

TEST_F(HwpxTableTest, TheCorpusTableHasItsRowsAndCellsInOrder) {
  std::string path = qz_test::corpusPath("hangul") + "/hwpxlib--testFile_reader_writer_SimpleTable.hwpx";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
  File *file = openFile(path, File_Flag_Read);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Hwpx_translateFile(ctx_, &file, doc_, root_), 0);
  File_close(file);
  std::string tables;
  // Tables of different paragraphs would be joined by " / ", so the expected text also proves that
  // just one paragraph holds tables.
  hangul_test::forEachChild(doc_, root_, [&](Edr_Object *section) {
    hangul_test::forEachChild(doc_, section, [&](Edr_Object *p) {
      std::string t = hangul_test::tablesOf(doc_, p);
      if (!t.empty()) tables += (tables.empty() ? "" : " / ") + t;
    });
  });
  // The cells in the order the package writes them (its last row lists its second cell first).
  EXPECT_EQ(tables, "1 2|3|5 4");
}

}  // namespace
