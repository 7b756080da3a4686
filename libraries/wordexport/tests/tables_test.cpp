// The table writers on records built by hand: table properties in their child order with floating
// positions, widths, borders, margins and look; the grid in twips; cell properties; row properties with a
// pending tracked insertion and property change written first.
#include "writer.h"

#include "edr/edr.h"
#include "edr/primitives.h"
#include "fs/file.h"
#include "modeltest/modeltest.h"
#include "save_state.h"
#include "testsupport/testsupport.h"
#include "wordml/saveback.h"
#include "wordml/schema.h"
#include "wordml/tablepr.h"
#include "wordml/wordml.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills property records through their setters, runs one writer into a file and compares the XML
// text that comes back. The fixture supplies what the writers lean on: a style model, a document
// with a root, and a writer context tied to both through the save state. Tracked changes reach a
// writer through pending slots in that context: a test builds a group object, attaches the older
// record to it where there is one, places it in a slot and expects the slot to be empty after the
// write. Tests without changes pass a null context to the property writers.
class ExportTables : public qz_test::EngineTest {
 protected:
  ExportTables() : qz_test::EngineTest("qzwetables") {}

  void SetUp() override {
    // The base comes first because the later steps use its context; the save state can be filled
    // once the document exists.
    qz_test::EngineTest::SetUp();
    qz_test::startStyleModel(ctx_, &loader_, &defaults_);
    qz_test::makeDocument(ctx_, &doc_, &root_);
    state_.document = doc_;
    state_.context = ctx_;
    context_.saveState = &state_;
  }
  void TearDown() override {
    // Torn down in the reverse order: the pending slots name objects of the document, so the
    // context lets go of them before the document is dropped.
    Export_WriterContext_release(&context_);
    qz_test::dropDocument(&doc_, &root_);
    qz_test::stopStyleModel(ctx_, &loader_, &defaults_);
    qz_test::EngineTest::TearDown();
  }

  template <typename Write>
  std::string written(Write write) {
    File *f = openFile(path("out.xml"), File_Flag_Truncate);
    EXPECT_NE(f, nullptr);
    XmlWriter *w = nullptr;
    EXPECT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
    // The writer under test must succeed here; a test of an error code checks it inside its own
    // callback and returns 0.
    EXPECT_EQ(write(w), 0);
    // The writer is destroyed and the file closed before the file is read back, so that nothing is
    // still held in a buffer.
    EXPECT_EQ(XmlWriter_destroy(w), 0);
    File_close(f);
    return qz_test::readFile(path("out.xml"));
  }

  // A group of the word-processing type, unattached, claimed by the caller.
  Edr_Object *group(uint32_t type) {
    Edr_Object *g = nullptr;
    // The caller owns the handle it gets and has to give it back with Edr_Obj_releaseHandle.
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, type, &g), 0);
    return g;
  }

  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Export_SaveState state_{};
  Export_WriterContext context_{};
};

TEST_F(ExportTables, TablePropertiesInTheirOrder) {
  TablePr t;
  TablePr_initialise(&t);
  ASSERT_EQ(TablePr_setStyle(&t, "Grid"), 0);
  // Floating: unset codes and zero offsets are left out.
  TablePr_setTblpPr(&t, 5, 6, 0x10000, 0, 1, 3);
  TablePr_setTblW(&t, 2500, Table_Width_Pct);  // fiftieths of a percent, unchanged
  // With the width type unset the number is written alone, without w:type.
  TablePr_setTblCellSpacing(&t, 20, Table_Width_Unset);
  // Half an inch, 0x8000 of 0x10000, comes out as 720 twips.
  TablePr_setTblInd(&t, 0x8000);
  TablePr_setJc(&t, Schema_ParseSt_jc("center"));
  const int32_t single = Schema_ParseSt_borderStyle("single");
  // The inside border is set before the top one and the right margin before the top margin, yet
  // both come out top first: the order belongs to the writer and not to the calls. The 1 after the
  // size makes the colour automatic, so the 0 that follows is not written.
  TblBorders_setBorders(&t.borders, TblBorders_InsideV, 4, 1, 0, single);
  TblBorders_setBorders(&t.borders, TblBorders_Top, 8, 0, 0xFF0000, single);
  TablePr_setShade(&t, 0, 0x00FF00);
  // 0x1000 is 1/16 inch, 1440 / 16 = 90 twips; 0x2000 is twice that, 180.
  TablePr_setTblCellMar(&t, 0x1000, Table_Margin_Right);
  TablePr_setTblCellMar(&t, 0x2000, Table_Margin_Top);
  // Written as four hex digits, so 4A0 gains a leading zero.
  TablePr_setTblLook(&t, 0x4A0);
  TablePr_setRowBandSize(&t, 2);
  const std::string out = written([&](XmlWriter *w) { return Export_TablePr_write(&t, w, nullptr); });
  EXPECT_EQ(out,
            "<w:tblPr><w:tblStyle w:val=\"Grid\"/><w:tblpPr w:horzAnchor=\"page\" w:tblpX=\"1440\"/>"
            "<w:tblW w:w=\"2500\" w:type=\"pct\"/><w:tblCellSpacing w:w=\"20\"/>"
            "<w:tblInd w:w=\"720\" w:type=\"dxa\"/><w:jc w:val=\"center\"/>"
            "<w:tblBorders><w:top w:val=\"single\" w:sz=\"8\" w:color=\"FF0000\"/>"
            "<w:insideV w:val=\"single\" w:sz=\"4\" w:color=\"auto\"/></w:tblBorders><w:shd w:fill=\"00FF00\"/>"
            "<w:tblCellMar><w:top w:w=\"180\" w:type=\"dxa\"/><w:right w:w=\"90\" w:type=\"dxa\"/></w:tblCellMar>"
            "<w:tblLook w:val=\"04A0\"/><w:tblStyleRowBandSize w:val=\"2\"/></w:tblPr>");
  TablePr_finalise(&t);

  // Only the justification: exactly that; nothing set: no element at all.
  TablePr jc;
  TablePr_initialise(&jc);
  TablePr_setJc(&jc, Schema_ParseSt_jc("center"));
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_TablePr_write(&jc, w, nullptr); }),
            "<w:tblPr><w:jc w:val=\"center\"/></w:tblPr>");
  TablePr_finalise(&jc);
  TablePr none;
  TablePr_initialise(&none);
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_TablePr_write(&none, w, nullptr); }), "");
  TablePr_finalise(&none);
}

TEST_F(ExportTables, GridColumnsInTwipsWithAPendingGridChange) {
  TableGrid grid;
  TableGrid_initialise(&grid);
  ASSERT_EQ(TableGrid_add(&grid, 98304), 0);  // 1.5 inches
  ASSERT_EQ(TableGrid_add(&grid, 0x10000), 0);
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_TableGrid_write(&grid, w, nullptr); }),
            "<w:tblGrid><w:gridCol w:w=\"2160\"/><w:gridCol w:w=\"1440\"/></w:tblGrid>");

  // The change holds the older grid, written inside it; the slot is consumed.
  Edr_Object *change = group(Wordml_Group_tableGridChange);
  TableGrid older;
  TableGrid_initialise(&older);
  // 0x20000 is two inches, 2880 twips, a width that cannot be confused with the two columns of the
  // current grid.
  ASSERT_EQ(TableGrid_add(&older, 0x20000), 0);
  ASSERT_EQ(Opaque_Edr_Table(doc_, change, nullptr, &older), 0);
  Export_WriterContext_setPending(doc_, &context_.pendingGridChange, change);
  // The test gives up its handle before the write, so the slot alone must keep the change within
  // the writer's reach.
  Edr_Obj_releaseHandle(doc_, change);
  // The older grid stands in a w:tblGrid of its own inside the change, after the current columns.
  // The change object was given no revision details, which shows as id 0 and an empty author.
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_TableGrid_write(&grid, w, &context_); }),
            "<w:tblGrid><w:gridCol w:w=\"2160\"/><w:gridCol w:w=\"1440\"/>"
            "<w:tblGridChange w:id=\"0\" w:author=\"\"><w:tblGrid><w:gridCol w:w=\"2880\"/></w:tblGrid>"
            "</w:tblGridChange></w:tblGrid>");
  // A slot left filled would repeat the same change in the next grid written with this context.
  EXPECT_EQ(context_.pendingGridChange, nullptr);
  TableGrid_finalise(&older);
  TableGrid_finalise(&grid);

  // A table without columns has no grid.
  TableGrid empty;
  TableGrid_initialise(&empty);
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_TableGrid_write(&empty, w, nullptr); }), "");
}

TEST_F(ExportTables, CellPropertiesInTheirOrder) {
  TableCellPr c;
  TableCellPr_initialise(&c);
  // Zero is a real code here and for the horizontal merge below: both elements are expected, so a
  // property being set has to be known apart from its value.
  TableCellPr_setTextDirection(&c, 0);
  TableCellPr_setVAlign(&c, 1);
  TableCellPr_setVMerge(&c, 1);
  TableCellPr_setHMerge(&c, 0);
  TblBorders_setBorders(&c.borders, TblBorders_Tr2bl, 2, 1, 0, 1);
  // The border was put straight into the nested record, which does not mark the cell as having
  // borders, so the flag is raised by hand.
  c.flags |= TableCellPr_Borders;
  TableCellPr_setShades(&c, 0, 0xABCDEF, 1, 0, 1);
  TableCellPr_setGridSpan(&c, 3);
  TableCellPr_setTcMar(&c, 0x10000, Table_Margin_Bottom);
  TableCellPr_setTcW(&c, 1440, Table_Width_Unset);
  // 0x800 is the highest of the twelve bits and becomes the first digit, 100000000000.
  TableCellPr_setCnfStyle(&c, 0x800);
  const std::string out = written([&](XmlWriter *w) { return Export_TableCellPr_write(&c, w, nullptr); });
  // Position 0 is demanded, so nothing may come before these first two children.
  EXPECT_EQ(out.find("<w:tcPr><w:cnfStyle w:val=\"100000000000\"/><w:tcW w:w=\"1440\"/>"), 0u) << out;
  const char *order[] = {"<w:cnfStyle", "<w:tcW", "<w:tcMar><w:bottom w:w=\"1440\"", "<w:gridSpan w:val=\"3\"",
                         "<w:shd w:fill=\"ABCDEF\" w:color=\"auto\"", "<w:tcBorders><w:tr2bl", "<w:hMerge",
                         "<w:vMerge w:val=\"restart\"", "<w:vAlign", "<w:textDirection", "</w:tcPr>"};
  size_t at = 0;
  for (const char *element : order) {
    // Each search starts where the last match was found, so an element that is present but too
    // early counts as missing. After a miss the position stays, and the remaining elements are
    // still checked.
    const size_t next = out.find(element, at);
    EXPECT_NE(next, std::string::npos) << element << " in " << out;
    if (next != std::string::npos) at = next;
  }
  TableCellPr_finalise(&c);
}

TEST_F(ExportTables, RowPropertiesStartWithTheTrackedInsertion) {
  TableRowPr r;
  TableRowPr_initialise(&r);
  TableRowPr_setHeight(&r, 400);
  // Hidden set to 0 is not the same as hidden not set: it is written as an explicit off.
  TableRowPr_setHidden(&r, 0);
  TableRowPr_setGrid(&r, 0, 1);
  TableRowPr_setTblCellSpacing(&r, 15, Table_Width_Dxa);

  Edr_Object *insertion = group(Wordml_Group_insTableRow);
  Export_WriterContext_setPending(doc_, &context_.pendingInsertion, insertion);
  Edr_Obj_releaseHandle(doc_, insertion);
  Edr_Object *change = group(Wordml_Group_tableRowPrChange);
  TableRowPr older;
  TableRowPr_initialise(&older);
  TableRowPr_setHeight(&older, 200);
  // The older row record rides on the change object; the null says that it brings no
  // table-property exceptions.
  ASSERT_EQ(Opaque_Edr_TableRow(doc_, change, &older, nullptr), 0);
  Export_WriterContext_setPending(doc_, &context_.pendingPropertyChange, change);
  Edr_Obj_releaseHandle(doc_, change);

  // Both tracked changes come before the row's own properties. The older height, 200, stays in a
  // w:trPr inside the change, apart from the current 400.
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_TableRowPr_write(&r, w, &context_); }),
            "<w:trPr><w:ins w:id=\"0\" w:author=\"\"/>"
            "<w:trPrChange w:id=\"0\" w:author=\"\"><w:trPr><w:trHeight w:val=\"200\"/></w:trPr></w:trPrChange>"
            "<w:gridBefore w:val=\"1\"/><w:trHeight w:val=\"400\"/><w:hidden w:val=\"0\"/>"
            "<w:tblCellSpacing w:w=\"15\" w:type=\"dxa\"/></w:trPr>");
  // Both slots are emptied by the one call, so the next row does not inherit this row's changes.
  EXPECT_EQ(context_.pendingInsertion, nullptr);
  EXPECT_EQ(context_.pendingPropertyChange, nullptr);
  TableRowPr_finalise(&older);
  TableRowPr_finalise(&r);
}

// A row's table-property exceptions come back as w:tblPrEx before its w:trPr, holding only what the
// exceptions may hold (the style and the band sizes stay with the table).
TEST_F(ExportTables, ARowKeepsItsTablePropertyExceptions) {
  Edr_Object *row = group(Wordml_Group_tableRow);
  TableRowPr r;
  TableRowPr_initialise(&r);
  TableRowPr_setHeight(&r, 400);
  TablePr exceptions;
  TablePr_initialise(&exceptions);
  TablePr_setTblW(&exceptions, 5000, Table_Width_Dxa);
  TablePr_setTblCellMar(&exceptions, 4096, 0);  // 1/16 inch: 90 twips
  // The style and the band size are set so that their absence from the output can be seen.
  ASSERT_EQ(TablePr_setStyle(&exceptions, "TableGrid"), 0);
  TablePr_setRowBandSize(&exceptions, 1);
  ASSERT_EQ(Opaque_Edr_TableRow(doc_, row, &r, &exceptions), 0);
  // This goes through the row writer of the walk, which opens w:tr and leaves it open for the
  // cells to come; the expected text therefore has no closing tag.
  const std::string out = written([&](XmlWriter *w) { return WordML_Export_tableRowWriter(&context_, row, w); });
  EXPECT_EQ(out,
            "<w:tr><w:tblPrEx><w:tblW w:w=\"5000\" w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"90\" "
            "w:type=\"dxa\"/></w:tblCellMar></w:tblPrEx><w:trPr><w:trHeight w:val=\"400\"/></w:trPr>");
  // The two records are finalised after the write, so the test does not depend on whether the row
  // keeps its own copy.
  TablePr_finalise(&exceptions);
  TableRowPr_finalise(&r);
  Edr_Obj_releaseHandle(doc_, row);
}

TEST_F(ExportTables, WritersOfTheWalk) {
  // A row writer given another object: 8; no context: 16.
  Edr_Object *cell = group(Wordml_Group_tableCell);
  Edr_Object *row = group(Wordml_Group_tableRow);
  std::string out = written([&](XmlWriter *w) {
    // The refused calls must leave no trace: the output compared below begins with the row written
    // after them.
    EXPECT_EQ(WordML_Export_tableRowWriter(&context_, cell, w), 8);
    EXPECT_EQ(WordML_Export_tableRowWriter(nullptr, row, w), 16);
    EXPECT_EQ(WordML_Export_tablePr(nullptr, row, w), 16);
    // A row and a cell without records: only their elements.
    long err = WordML_Export_tableRowWriter(&context_, row, w);
    if (err == 0) err = WordML_Export_tableCellWriter(&context_, cell, w);
    // A table-properties object without a record writes nothing.
    if (err == 0) err = WordML_Export_tablePr(&context_, row, w);
    return err;
  });
  // The row's start tag was completed when the cell began inside it. Nothing followed the cell, so
  // its own tag still lacks the closing bracket.
  EXPECT_EQ(out, "<w:tr><w:tc");
  Edr_Obj_releaseHandle(doc_, cell);
  Edr_Obj_releaseHandle(doc_, row);
}

}  // namespace
