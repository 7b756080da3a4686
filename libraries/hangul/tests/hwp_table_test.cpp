// The HWP table control over records built in the test: rows and cells with their paragraphs, zones by
// version, captions on each side, short records and the text-box reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul/tables.h"
#include "hangul/text.h"
#include "hangul_fixture.h"
#include "hwp_bytes.h"
#include "hwp_corpus.h"
#include "hwp_document.h"
#include "pal/mem.h"
#include "table_walk.h"

namespace {

using hangul_test::Bytes;
using hangul_test::HangulTest;
using hangul_test::le16;
using hangul_test::le32;
using hangul_test::para;
using hangul_test::paragraphRecords;
using hangul_test::record;

// The id that control() writes first in its body. A control header with another id makes
// Hangul_Table_parse return 0, not an error, as SpansAndMalformedRecords checks.
constexpr uint32_t kTable = Hangul_ctrlId('t', 'b', 'l', ' ');

// Cells are built with positional braces, so the field order is part of the interface: {u"a", 1,
// 2} is one column wide and two rows high.
struct Cell {
  std::u16string text;
  uint16_t columnSpan = 1, rowSpan = 1;
  uint16_t borderFill = 1;  // a zone shows only in cells with a border fill; fill 1 has no colour
};

// Builds a 44-byte body, six 32-bit values and 20 zero bytes, at level 1, which is the level
// parse() passes to the reader. The table record and the lists below it are therefore written at
// level 2.
Bytes control(uint32_t attributes = 0, uint32_t width = 7200) {
  return record(Hangul_Tag_CtrlHeader, 1,
                le32(kTable) + le32(attributes) + le32(0) + le32(0) + le32(width) + le32(1000) + Bytes(20, '\0'));
}

// The row count comes from the length of perRow, and each entry says how many cell lists the
// reader must find for that row. The body is 18 bytes, two per row, two more, then the zones: {3,
// 3} with an empty zone list makes 26 bytes.
Bytes tableRecord(const std::vector<uint16_t> &perRow, uint16_t columns, bool zones,
                  const std::vector<std::vector<uint16_t>> &zoneList = {}) {
  Bytes b = le32(0) + le16(static_cast<uint32_t>(perRow.size())) + le16(columns) + le16(0);
  for (int i = 0; i < 4; i++) b += le16(141);
  for (uint16_t n : perRow) b += le16(n);
  b += le16(0);
  // Without zones even the count is left out, which is not the same as a count of zero: this is
  // the layout that version code 2 expects.
  if (zones) {
    b += le16(static_cast<uint32_t>(zoneList.size()));
    // A zone is five values: a start pair, an end pair that is itself included, and a border fill
    // number counted from 1.
    for (const auto &z : zoneList)
      for (uint16_t v : z) b += le16(v);
  }
  return record(Hangul_Tag_Table, 2, b);
}

// The spans lie at bytes 12 and 14 of the 42-byte body, the same offsets that the Python script of
// the corpus test reads. The paragraph follows as a sibling at level 2, not as a child, and the
// leading 1 announces that one paragraph.
Bytes cellRecords(const Cell &c, uint16_t column, uint16_t row) {
  Bytes b = le16(1) + le16(0) + le32(0) + le16(column) + le16(row) + le16(c.columnSpan) + le16(c.rowSpan) + le32(3600) +
            le32(1000) + le16(510) + le16(510) + le16(141) + le16(141) + le16(c.borderFill) + Bytes(8, '\0');
  return record(Hangul_Tag_ListHeader, 2, b) + paragraphRecords(para(c.text), 2);
}

// A caption uses the same tag as a cell. What sets it apart is its place, between the control
// header and the table record, and its body of 22 bytes with the side at byte 8, where a cell has
// its column and row.
Bytes caption(uint32_t side, const std::u16string &text) {
  Bytes b = le16(1) + le16(0) + le32(0) + le32(side) + le32(2000) + le16(850) + le32(0);
  return record(Hangul_Tag_ListHeader, 2, b) + paragraphRecords(para(text), 2);
}

// Each test joins records into one byte string, hands it to the table reader through parse() and
// then reads back the tree under group_, as text with layout() or as rule properties with
// cellNumbers(). A test that parses again first empties group_, since both helpers walk everything
// below it.
class HwpTableTest : public hangul_test::HangulBodyTest {
 protected:
  HwpTableTest() : HangulBodyTest(Hangul_Group_Paragraph, 2) {}
  void SetUp() override {
    HangulBodyTest::SetUp();
    info_.version = 5;
    // The tables refer to the fixture's own array, so a test may still change a fill after SetUp,
    // as long as it does so before parse().
    info_.tables.borderFills = fills_;
    info_.tables.borderFillCount = 4;
  }

  // The bytes are kept in a member, so they outlive the call and the last check of
  // SpansAndMalformedRecords can point into them again.
  long parse(const Bytes &records) {
    bytes_ = records;
    auto *p = reinterpret_cast<const uint8_t *>(bytes_.data());
    return Hangul_Table_parse(group_, p, p + bytes_.size(), 1, &info_);
  }

  std::string textOf(Edr_Object *g) { return hangul_test::subtreeText(doc_, g); }
  // Cells are separated by a space and rows by a bar, so two rows of two cells read as "a b|c d".
  std::string layout() { return hangul_test::tablesOf(doc_, group_); }

  // The number property of every cell's rule, in order; 1 for a colour, 0 when absent.
  std::vector<int32_t> cellNumbers(int32_t id) {
    std::vector<int32_t> out;
    eachChild(group_, [&](Edr_Object *t) {
      eachChild(t, [&](Edr_Object *row) {
        eachChild(row, [&](Edr_Object *cell) {
          uint32_t name = 0;
          // Only the first style of the cell is looked at. A name of 0 means that the cell has
          // none.
          Edr_Obj_getGroupStyleByIndex(doc_, cell, 0, &name);
          Edr_StyleRule *r = nullptr;
          int32_t v = 0;
          if (name != 0 && Edr_StyleSheet_findRuleBySelector(doc_, name, &r) == 0 && r != nullptr) {
            // There is no early exit, so if a rule held the property twice the later one would
            // count.
            for (const Edr_StylePropertyNode *n = r->first; n != nullptr; n = n->next)
              if (n->property.id == id)
                v = n->property.value == Edr_Style_PropertyValue_Kind_Color ? 1 : n->property.data.number;
            Edr_StyleRule_destroy(r);
          }
          // A value is added even for a cell without a rule or property, so that an index in the
          // result is the position of the cell in the walk.
          out.push_back(v);
        });
      });
    });
    return out;
  }

  Bytes bytes_;
  Hangul_BorderFill fills_[4]{};
};

TEST_F(HwpTableTest, RowsAndCellsWithTheirParagraphs) {
  Bytes b = control() + tableRecord({3, 3}, 3, true);
  const char16_t *texts[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
  // The index runs along the rows: i = 4 gives column 1 and row 1, the cell "e".
  for (int i = 0; i < 6; i++) b += cellRecords({texts[i]}, static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i / 3));
  ASSERT_EQ(parse(b), 0);
  EXPECT_EQ(layout(), "a b c|d e f");
}

TEST_F(HwpTableTest, ZonesByVersion) {
  // Fill numbers start at 1, so the zone's fill 4 below is fills_[3].
  fills_[3].fillKinds = Hangul_Fill_Solid;
  Bytes cells;
  for (int i = 0; i < 9; i++) cells += cellRecords({u"x"}, static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i / 3));
  ASSERT_EQ(parse(control() + tableRecord({3, 3, 3}, 3, true, {{0, 0, 1, 1, 4}}) + cells), 0);
  std::vector<int32_t> colours = cellNumbers(Edr_Style_PropertyType_BackgroundColor);
  ASSERT_EQ(colours.size(), 9u);
  // The cells have no fill of their own; the zone's shows in the first two cells of the first two rows.
  EXPECT_EQ(colours, (std::vector<int32_t>{1, 1, 0, 1, 1, 0, 0, 0, 0}));

  // Version 5.0.0 (code 2) has no zone count: the same bytes without it read as a table.
  Edr_Obj_destroyGroupContents(doc_, group_);
  // The reader takes the layout from this code, so the record built next must leave the zone count
  // out.
  info_.version = 2;
  ASSERT_EQ(parse(control() + tableRecord({1}, 1, false) + cellRecords({u"old"}, 0, 0)), 0);
  EXPECT_EQ(layout(), "old");
}

TEST_F(HwpTableTest, CaptionsBySide) {
  struct Case {
    // 0 is left, 1 right, 2 top and 3 bottom; the number also picks the caption's text below.
    uint32_t side;
    const char *layout;
  } cases[] = {{0, "L a b|c d"}, {1, "a b R|c d"}, {2, "T|a b|c d"}, {3, "a b|c d|B"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.side);
    Edr_Obj_destroyGroupContents(doc_, group_);
    const char16_t *texts[] = {u"L", u"R", u"T", u"B"};
    Bytes b = control() + caption(c.side, texts[c.side]) + tableRecord({2, 2}, 2, true) + cellRecords({u"a"}, 0, 0) +
              cellRecords({u"b"}, 1, 0) + cellRecords({u"c"}, 0, 1) + cellRecords({u"d"}, 1, 1);
    ASSERT_EQ(parse(b), 0);
    EXPECT_EQ(layout(), c.layout);
    if (c.side == 3) {
      std::vector<int32_t> spans = cellNumbers(Edr_Style_PropertyType_WenaxTableColSpan);
      // The bottom caption is the last cell of the walk, hence back(); the left one is the first
      // cell of the first row, hence front().
      EXPECT_EQ(spans.back(), 2) << "a bottom caption spans the columns";
    }
    if (c.side == 0) {
      std::vector<int32_t> spans = cellNumbers(Edr_Style_PropertyType_WenaxTableRowSpan);
      EXPECT_EQ(spans.front(), 2) << "a left caption spans the rows";
    }
  }
  // No rows: a side caption has nowhere to go, a top one makes a row.
  Edr_Obj_destroyGroupContents(doc_, group_);
  ASSERT_EQ(parse(control() + caption(0, u"L") + tableRecord({}, 2, true)), 0);
  EXPECT_EQ(layout(), "");
  Edr_Obj_destroyGroupContents(doc_, group_);
  ASSERT_EQ(parse(control() + caption(2, u"T") + tableRecord({}, 2, true)), 0);
  EXPECT_EQ(layout(), "T");
}

TEST_F(HwpTableTest, SpansAndMalformedRecords) {
  // Row 1 announces a single cell because "a" reaches down from row 0 and covers its first column.
  ASSERT_EQ(parse(control() + tableRecord({2, 1}, 2, true) + cellRecords({u"a", 1, 2}, 0, 0) +
                  cellRecords({u"b", 1, 1}, 1, 0) + cellRecords({u"c", 1, 1}, 1, 1)),
            0);
  EXPECT_EQ(cellNumbers(Edr_Style_PropertyType_WenaxTableRowSpan), (std::vector<int32_t>{2, 1, 1}));

  // Each case breaks one length or count. Forty rows need 80 bytes of counts after the 18 bytes
  // given; nine zones are announced with none behind them; two cells are announced and one is
  // given. The short bodies hold 20, 8 and 10 bytes, where the builders write 42, 44 and 22.
  struct Case {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"no table record", control() + cellRecords({u"a"}, 0, 0)},
      {"a cells-per-row list past the record",
       control() + record(Hangul_Tag_Table, 2, le32(0) + le16(40) + le16(1) + Bytes(10, '\0'))},
      {"zones past the record",
       control() +
           record(Hangul_Tag_Table, 2, le32(0) + le16(1) + le16(1) + Bytes(10, '\0') + le16(1) + le16(0) + le16(9))},
      {"a missing list header", control() + tableRecord({2}, 2, true) + cellRecords({u"a"}, 0, 0)},
      {"a short list header",
       control() + tableRecord({1}, 1, true) + record(Hangul_Tag_ListHeader, 2, Bytes(20, '\0'))},
      {"a short control header", record(Hangul_Tag_CtrlHeader, 1, le32(kTable) + le32(0))},
      {"a short caption", control() + record(Hangul_Tag_ListHeader, 2, Bytes(10, '\0')) + tableRecord({}, 1, true)},
  };
  for (const Case &c : cases) {
    Edr_Obj_destroyGroupContents(doc_, group_);
    EXPECT_EQ(parse(c.bytes), Hangul_Err_Malformed) << c.name;
  }
  // Another control, or one at another level, is not this reader's.
  EXPECT_EQ(parse(record(Hangul_Tag_CtrlHeader, 1, le32(Hangul_ctrlId('g', 's', 'o', ' ')) + Bytes(40, '\0'))), 0);
  EXPECT_EQ(parse(record(Hangul_Tag_CtrlHeader, 2, le32(kTable) + Bytes(40, '\0'))), 0);
  // The null group is the fault under test; bytes_ still holds the records of the previous call,
  // which returned 0.
  EXPECT_EQ(Hangul_Table_parse(nullptr, reinterpret_cast<const uint8_t *>(bytes_.data()),
                               reinterpret_cast<const uint8_t *>(bytes_.data()) + bytes_.size(), 1, &info_),
            Hangul_Err_BadArgument);
}

TEST_F(HwpTableTest, TextBoxesHangWithTheirParagraph) {
  Edr_StyleRule *hanging = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&hanging), 0);
  Edr_Style_Property p;
  ASSERT_EQ(Hangul_Edr_addPropertyPos(hanging, &p, Edr_Style_PropertyType_HangingIndent, 9102), 0);
  uint32_t name = 0;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &hanging, &name, builder_->sheet), 0);
  Edr_StyleRule_destroy(hanging);
  // The style list ends in a zero, and the count of 2 includes it.
  ASSERT_EQ(Edr_Obj_setGroupStyles(doc_, group_, std::vector<uint32_t>{name, 0}.data(), 2), 0);
  // The text-box reader starts at the body of the list header, without a record header, so its 16
  // bytes are written raw and their size is passed separately.
  Bytes head = le16(1) + le16(0) + le32(1u << 5) + Bytes(8, '\0');
  Bytes b = head + paragraphRecords(para(u"in the box"), 2);
  const uint8_t *at = reinterpret_cast<const uint8_t *>(b.data());
  const uint8_t *end = at + b.size();
  ASSERT_EQ(Hangul_Textbox_parse(group_, &info_, 7200, 3600, &at, end, static_cast<uint32_t>(head.size()), 2), 0);
  // The reader moves the cursor past what it consumed, here the head and the paragraph up to the
  // end.
  EXPECT_EQ(at, end);
  Edr_Object *box = nullptr;
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, group_, &box), 0);
  EXPECT_EQ(textOf(box), "in the box");
  Edr_Object *inner = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, box, &inner), 0);
  int32_t margin = 0;
  EXPECT_EQ(Hangul_Edr_Paragraph_getMarginLeft(doc_, inner, &margin), 0);
  // The first paragraph in the box gets the outer paragraph's hanging indent as a negative left
  // margin.
  EXPECT_EQ(margin, -9102);
  Edr_Obj_releaseHandle(doc_, inner);
  Edr_Obj_releaseHandle(doc_, box);
  const uint8_t *none = nullptr;
  EXPECT_EQ(Hangul_Textbox_parse(group_, &info_, 0, 0, &none, end, 8, 2), Hangul_Err_BadArgument);
}

// The corpus file with merged cells: the cells' rules carry the spans of their list headers, in order.
TEST_F(HangulTest, CorpusCellsCarryTheSpansOfTheirListHeaders) {
  std::string path = qz_test::corpusPath("hangul") + "/hwplib--sample_hwp_merging-cell.hwp";
  if (!std::filesystem::exists(path) || hangul_test::corpusListingMissing() != nullptr) GTEST_SKIP() << "no corpus";
  // The script remembers the level of the last table record and prints only list headers at that
  // level, so a caption, which comes before its table record, is not listed.
  int status = 0;
  // "column-span row-span" of every cell list header that follows a table record.
  std::string expected = qz_test::runCommand(
      "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" + qz_test::sourceDir() +
          "/libraries/hangul/tests\")\nfrom hwp_listing import records, section_streams\nimport olefile\n"
          "for _, d in section_streams(olefile.OleFileIO(sys.argv[1])):\n"
          "  level = None\n"
          "  for t, l, b in records(d):\n"
          "    if t == 77: level = l\n"
          "    elif level is not None and l < level: level = None\n"
          "    elif t == 72 and l == level: print(int.from_bytes(b[12:14], \"little\"), int.from_bytes(b[14:16], "
          "\"little\"))\n' "
          "'" +
          path + "'",
      &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Hangul_translateFile(ctx_, nullptr, nullptr, openFile(path, File_Flag_Read), doc_, root_), 0);
  std::string spans;
  // A std::function, because the walk passes itself on to the children.
  std::function<void(Edr_Object *)> walk = [&](Edr_Object *g) {
    if (!Edr_Obj_isGroup(doc_, g)) return;
    if (hangul_test::groupTypeOf(doc_, g) == Hangul_Group_TableCell) {
      uint32_t name = 0;
      // A cell without these properties gives the line "0 0", which shows up as a difference from
      // the listing.
      int32_t column = 0, row = 0;
      Edr_StyleRule *r = nullptr;
      if (Edr_Obj_getGroupStyleByIndex(doc_, g, 0, &name) == 0 &&
          Edr_StyleSheet_findRuleBySelector(doc_, name, &r) == 0 && r != nullptr) {
        for (const Edr_StylePropertyNode *n = r->first; n != nullptr; n = n->next) {
          if (n->property.id == Edr_Style_PropertyType_WenaxTableColSpan) column = n->property.data.number;
          if (n->property.id == Edr_Style_PropertyType_WenaxTableRowSpan) row = n->property.data.number;
        }
        Edr_StyleRule_destroy(r);
      }
      // The cell's line is added before its children are walked, so a nested table comes after the
      // cell that holds it, as in the record stream.
      spans += std::to_string(column) + " " + std::to_string(row) + "\n";
    }
    hangul_test::forEachChild(doc_, g, walk);
  };
  walk(root_);
  // Two empty strings would compare equal, so a walk that found no cells has to fail here.
  EXPECT_FALSE(spans.empty());
  EXPECT_EQ(spans, expected);
}

}  // namespace
