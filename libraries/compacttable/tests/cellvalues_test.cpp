// Cell values, attributes and XF records; cell formats and the texts an editor shows.
#include <gtest/gtest.h>

#include <cstring>

#include "cells_fixture.h"
#include "compacttable/address.h"
#include "compacttable/fill.h"
#include "compacttable/formulas.h"
#include "compacttable/sharedstrings.h"
#include "pal/memfault.h"
#include "ssheet/ssheet.h"

namespace {

using cttest::CellsTest;
using cttest::rgb;
using cttest::Rule;

// Checks how cell contents and attributes are stored and read back through the grid. A text
// becomes a counted shared string, and attributes become an XF record that cells refer to by
// index, so many tests compare indexes, record counts and reference counts before and after a
// call. Number entries add a format, which decides the text shown, while getCellContent gives the
// text for editing. Further tests cover merged cells, table headers, refused arguments, a full XF
// array and failed allocations.
TEST_F(CellsTest, OneTextInTwoCellsSharesAnEntryWithTwoReferences) {
  ASSERT_EQ(setValue(0, 0, "same"), 0);
  ASSERT_EQ(setValue(3, 2, "same"), 0);
  CompactTable_CellData *a = at(0, 0), *b = at(3, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->type, CompactTable_CellType_SharedString);
  EXPECT_EQ(a->sharedString, b->sharedString);
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb_.get(), a->sharedString)->referenceCount, 2);
  EXPECT_EQ(cttest::str(a->text), "same");
  // An extent is one past the last column in use: the text in column 2 gives 3.
  EXPECT_EQ(grid()->info->rows[3].contentExtent, 3);
  // A new text releases the old entry's reference.
  ASSERT_EQ(setValue(0, 0, "other"), 0);
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb_.get(), b->sharedString)->referenceCount, 1);
  CompactTable_CellAddress where = {0, 0};
  // The format entry is a second record of the same cell, and must name the same string and XF as
  // the cell itself.
  const CompactTable_CellFormat *e = CompactTable_findCellFormat(grid()->cellFormats, &where);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, CompactTable_Value_RichString);
  EXPECT_EQ(e->sharedString, at(0, 0)->sharedString);
  EXPECT_EQ(e->xfIndex, at(0, 0)->xfIndex);
}

TEST_F(CellsTest, ALineFeedWrapsAnUnwrappedCellAndLeavesAWrappedOne) {
  // The line feed alone turns wrapping on; nothing in the call asks for it. Bit 8 of grbit2 is the
  // wrap flag.
  ASSERT_EQ(setValue(1, 1, "two\nlines"), 0);
  EXPECT_NE(xfOf(1, 1).grbit2 & 8, 0) << "wrapped";
  uint32_t count = wb_->xfCount;
  uint16_t xf = at(1, 1)->xfIndex;
  ASSERT_EQ(setValue(1, 1, "three\nmore\nlines"), 0);
  // The cell wraps already, so its XF is kept and no record is added. Otherwise every edit of a
  // text with several lines would grow the array.
  EXPECT_EQ(at(1, 1)->xfIndex, xf);
  EXPECT_EQ(wb_->xfCount, count);
  ASSERT_EQ(setValue(2, 1, "one line"), 0);
  EXPECT_EQ(xfOf(2, 1).grbit2 & 8, 0);
}

TEST_F(CellsTest, ABackgroundColourBecomesAFillOfThePaletteIndexOrTheDirectColour) {
  Rule red;
  red.colour(Edr_Style_PropertyType_BackgroundColor, rgb(255, 0, 0));
  ASSERT_EQ(apply(0, 0, red), 0);
  // Colour indexes of the palette are 8 higher than its entries, so entry 2 is stored as 10.
  EXPECT_EQ(xfOf(0, 0).icvFore, 10) << "red is the palette's entry 2";
  EXPECT_EQ(xfOf(0, 0).fls, 1);
  EXPECT_EQ(grid()->info->rows[0].fillExtent, 1);
  Rule odd;
  odd.colour(Edr_Style_PropertyType_BackgroundColor, rgb(1, 2, 3));
  ASSERT_EQ(apply(0, 1, odd), 0);
  EXPECT_EQ(xfOf(0, 1).icvFore, CompactTable_ColourIndex_Direct);
  // The bytes run alpha, blue, green, red from the top: rgb(1, 2, 3) with alpha 255 becomes FF 03
  // 02 01.
  EXPECT_EQ(xfOf(0, 1).rgbFore, 0xFF030201u);
  Rule none;
  none.keyword(Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyValue_None);
  ASSERT_EQ(apply(0, 1, none), 0);
  // The keyword None removes the fill that the call before put on this cell.
  EXPECT_EQ(xfOf(0, 1).fls, 0);
}

TEST_F(CellsTest, EqualFontPropertiesReuseTheFontAndAlignmentsSetTheirBits) {
  Rule first;
  first.family(u"Arial").length(Edr_Style_PropertyType_FontSize, 9102);
  ASSERT_EQ(apply(0, 0, first), 0);
  // Taken after the first rule has added its font, so an unchanged count later shows that the
  // equal font was found and reused.
  uint16_t fonts = wb_->fontCount;
  uint16_t font = xfOf(0, 0).font;
  Rule again;
  again.family(u"Arial")
      .length(Edr_Style_PropertyType_FontSize, 9102)
      .keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center)
      .keyword(Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
  ASSERT_EQ(apply(1, 0, again), 0);
  EXPECT_EQ(wb_->fontCount, fonts);
  EXPECT_EQ(xfOf(1, 0).font, font);
  // The low three bits hold the horizontal alignment, with 2 for centred. The three bits from bit
  // 4 up hold the vertical one, with 0 for top.
  EXPECT_EQ(xfOf(1, 0).grbit2 & 7, 2);
  EXPECT_EQ((xfOf(1, 0).grbit2 >> 4) & 7, 0);
  // A rule that says nothing of the font keeps the cell's.
  Rule wrap;
  wrap.keyword(Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Wrap);
  ASSERT_EQ(apply(1, 0, wrap), 0);
  EXPECT_EQ(xfOf(1, 0).font, font);
  EXPECT_NE(xfOf(1, 0).grbit2 & 8, 0);
}

// The same fixture over a workbook that is not xlsx, where font positions from 4 up are stored one
// higher.
class XlsCellsTest : public CellsTest {
 protected:
  XlsCellsTest() : CellsTest(0) {}
};

TEST_F(XlsCellsTest, FontPositionFourIsStoredAsFive) {
  // Fills the positions 0 to 3, so that the next font added lands on 4, the first position that is
  // shifted.
  for (int i = 0; i < 4; i++) {
    Edr_StyleRule *r = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&r), 0);
    wb_->fonts = static_cast<Edr_StyleRule **>(Pal_Mem_realloc(wb_->fonts, sizeof(void *) * (i + 1)));
    wb_->fonts[i] = r;
    wb_->fontCount = static_cast<uint16_t>(i + 1);
  }
  Rule bold;
  bold.keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold);
  ASSERT_EQ(apply(0, 0, bold), 0);
  EXPECT_EQ(wb_->fontCount, 5);
  // Five fonts occupy positions 0 to 4, yet the XF says 5: the number 4 is skipped when a position
  // is stored.
  EXPECT_EQ(xfOf(0, 0).font, 5);
  Rule again;
  again.keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold);
  ASSERT_EQ(apply(2, 0, again), 0);
  // Reading has to undo the shift: stored 5 means position 4. Without that the equal bold font
  // would be missed and a sixth one added.
  EXPECT_EQ(xfOf(2, 0).font, 5) << "read back one lower, found again";
  EXPECT_EQ(wb_->fontCount, 5);
}

TEST_F(CellsTest, TwoCellsGivenTheSameAttributesAddAtMostOneXf) {
  uint32_t before = wb_->xfCount;
  for (int row = 0; row < 2; row++) {
    Rule r;
    r.keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Right);
    ASSERT_EQ(apply(row, 3, r), 0);
  }
  EXPECT_EQ(at(0, 3)->xfIndex, at(1, 3)->xfIndex);
  EXPECT_EQ(at(0, 3)->rule, at(1, 3)->rule);
  // At most one, because an equal record that is already in the array may be used instead.
  EXPECT_LE(wb_->xfCount, before + 1);
}

TEST_F(CellsTest, AttributesComeBackWithTheFillAndBackgroundNoneForAnUnfilledCell) {
  CompactTable_CellAddress a = {4, 4};
  Edr_StyleRule *r = nullptr;
  // The last argument asks for the cell style as well. With it, a place without a fill answers
  // with a background of none; without it, there is nothing to report and no rule is made.
  ASSERT_EQ(CompactTable_getCellAttributes(grid(), &a, &r, 1), 0);
  ASSERT_NE(r, nullptr);
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_BackgroundColor);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->value, Edr_Style_PropertyValue_None);
  Edr_StyleRule_destroy(r);
  // The old rule has just been destroyed, so the pointer is cleared before it is passed in again.
  r = nullptr;
  ASSERT_EQ(CompactTable_getCellAttributes(grid(), &a, &r, 0), 0);
  EXPECT_EQ(r, nullptr) << "nothing to say without the cell style";

  Rule green;
  green.colour(Edr_Style_PropertyType_BackgroundColor, rgb(0, 255, 0));
  ASSERT_EQ(apply(4, 4, green), 0);
  ASSERT_EQ(CompactTable_getCellAttributes(grid(), &a, &r, 1), 0);
  ASSERT_NE(r, nullptr);
  p = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_BackgroundColor);
  ASSERT_NE(p, nullptr);
  // The value says whether a colour is stored at all, so it is checked before data.color is read.
  ASSERT_EQ(p->value, Edr_Style_PropertyValue_Kind_Color);
  EXPECT_EQ(p->data.color.g, 255);
  EXPECT_EQ(p->data.color.r, 0);
  Edr_StyleRule_destroy(r);
}

TEST_F(CellsTest, BadArgumentsAreRefusedAndTheRuleIsAlwaysTaken) {
  CompactTable_CellAddress a = {0, 0};
  EXPECT_EQ(CompactTable_setCellValue(ctx_, nullptr, &a, 0, u"x", 0), 16);
  EXPECT_EQ(CompactTable_setCellValue(ctx_, grid(), &a, 0, nullptr, 0), 16);
  Rule r;
  r.keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Left);
  Edr_StyleRule *p = r.release();
  // The call is refused for want of a grid, yet it takes the rule and clears the pointer. Callers
  // therefore must not destroy a rule after passing it, whatever the result.
  EXPECT_EQ(CompactTable_setCellAttributes(nullptr, nullptr, &a, &p, nullptr), 16);
  EXPECT_EQ(p, nullptr);
  Edr_StyleRule *none = nullptr;
  EXPECT_EQ(CompactTable_setCellAttributes(nullptr, grid(), &a, &none, nullptr), 16);
  CompactTable_CellData orphan = {};
  // Far beyond the few XFs the fixture makes, so the cell's present record cannot be looked up.
  orphan.xfIndex = 60000;
  EXPECT_EQ(CompactTable_setCellXF(&orphan, nullptr, nullptr, grid(), nullptr), 8);
}

TEST_F(CellsTest, TheXfArrayIsFullAtSixtyFiveThousandFiveHundredAndThirtyFour) {
  CompactTable_XF xf = {};
  while (wb_->xfCount < 65534) {
    xf.cIndent = static_cast<uint8_t>(wb_->xfCount);
    // The indent is a single byte and repeats after 256 records; the order value is what keeps
    // every record different.
    xf.order = static_cast<int32_t>(wb_->xfCount);
    cttest::addXf(wb_.get(), xf);
  }
  Rule r;
  r.keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Right);
  // Creates the cell while its index can still be noted, so that the failed call has something to
  // leave unchanged.
  ASSERT_NE(sheet_->cell(0, 0), nullptr);
  uint16_t before = at(0, 0)->xfIndex;
  // The right alignment needs a new XF, and at 65534 records there is no room for one.
  EXPECT_EQ(apply(0, 0, r), 14);
  EXPECT_EQ(at(0, 0)->xfIndex, before) << "the cell keeps its XF";
}

TEST_F(CellsTest, AMergedTopLeftSpreadsItsXfKeepingEachCellsBorders) {
  CompactTable_XF bordered = {};
  bordered.borderStyle[CompactTable_Border_Bottom] = CompactTable_LineStyle_Thick;
  uint16_t b = cttest::addXf(wb_.get(), bordered);
  CompactTable_MergeArea area = {0, 0, 1, 1};
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &area), 0);
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) ASSERT_NE(sheet_->cell(r, c), nullptr);
  at(1, 1)->xfIndex = b;
  Rule red;
  red.colour(Edr_Style_PropertyType_BackgroundColor, rgb(255, 0, 0));
  ASSERT_EQ(apply(1, 0, red), 0) << "the address lies in the area: its top-left cell takes the rule";
  EXPECT_EQ(xfOf(0, 0).fls, 1);
  // The fill reaches every cell, but borders are not copied with it: (1, 1) keeps its thick bottom
  // and (0, 1) does not gain one.
  EXPECT_EQ(xfOf(1, 1).fls, 1);
  EXPECT_EQ(xfOf(1, 1).borderStyle[CompactTable_Border_Bottom], CompactTable_LineStyle_Thick);
  EXPECT_EQ(xfOf(0, 1).borderStyle[CompactTable_Border_Bottom], CompactTable_LineStyle_None);
  // The extent is one past column 1, the last column of the area, although the rule was given to a
  // single cell.
  EXPECT_EQ(grid()->info->rows[0].fillExtent, 2) << "to the area's last column";
}

TEST_F(CellsTest, AHeaderTextRenamesTheTableColumnItLiesOn) {
  // An empty function whose address serves as the key. The same key goes into guardKeys and into
  // the attach call.
  auto key = [](CompactTable_AttachedObject *) {};
  grid()->guardKeys[0] = key;
  CompactTable_TableColumnKey keys[3] = {{1, 0}, {2, 0}, {3, 0}};
  CompactTable_TableObjectData data = {nullptr, 3, keys};
  // The table covers rows 2 to 8 and columns 1 to 3, so row 2 is its header.
  ASSERT_EQ(CompactTable_attachObject(grid(), key, {2, 1}, {8, 3}, &data, sizeof data), 0);
  ASSERT_EQ(setValue(2, 2, "Price"), 0);
  ASSERT_EQ(setValue(3, 2, "below the header"), 0);
  // Column 2 is the table's second column, hence index 1. The name is stored as the index of the
  // shared string, and the text in row 3 does not replace it. The key array is written in place
  // through the pointer in data.
  EXPECT_EQ(keys[1].nameString, static_cast<uint32_t>(at(2, 2)->sharedString));
  EXPECT_EQ(keys[0].nameString, 0u);
}

TEST_F(CellsTest, RunningOutOfMemoryAnywhereGivesOneAndLeavesAUsableGrid) {
  // Each round lets the nth allocation fail, counted over three calls in a row, and the loop ends
  // with the first round that needs fewer than n.
  for (uint64_t n = 1;; n++) {
    Rule r;
    // The rule is built before the fault is armed, so that the failures fall in the grid's code
    // and not in the builder's.
    r.family(u"Courier").colour(Edr_Style_PropertyType_BackgroundColor, rgb(9, 9, 9));
    Pal_MemFault_arm(n);
    // The number makes the text new in each round, and the line feed adds the wrapping step to
    // what can fail.
    long values = setValue(static_cast<int32_t>(n % 20), 1, "a\nline feed " + std::to_string(n));
    long attributes = apply(static_cast<int32_t>(n % 20), 2, r);
    long number = setNumber(static_cast<int32_t>(n % 20), 3, -1.5 * static_cast<double>(n), 0);
    bool reached = Pal_MemFault_disarm() >= n;
    if (!reached) {
      EXPECT_EQ(values, 0);
      EXPECT_EQ(attributes, 0);
      EXPECT_EQ(number, 0);
      break;
    }
    // The fault strikes in one place, so calls that do not meet it may well succeed; other codes
    // than 0 and 1 are wrong.
    for (long err : {values, attributes, number}) EXPECT_TRUE(err == 0 || err == 1) << err << " at failure " << n;
  }
  // Writing to a cell that earlier rounds may have left half done shows that the grid still works.
  ASSERT_EQ(setValue(0, 1, "after"), 0);
  EXPECT_EQ(cttest::str(at(0, 1)->text), "after");
}

// Cell formats.

TEST_F(CellsTest, AnIdenticalSharedStringEntryReportsNoChange) {
  ASSERT_EQ(setValue(0, 0, "text"), 0);
  CompactTable_CellAddress a = {0, 0};
  const CompactTable_CellFormat *stored = CompactTable_findCellFormat(grid()->cellFormats, &a);
  ASSERT_NE(stored, nullptr);
  // The grid takes the entry it is given, so the test passes a heap copy and not the stored entry
  // itself.
  auto *copy = static_cast<CompactTable_CellFormat *>(Pal_Mem_malloc(sizeof(CompactTable_CellFormat)));
  *copy = *stored;
  // Starts at a value the call does not report, so that the 0 checked below must have been written
  // by it.
  int changed = -1;
  ASSERT_EQ(CompactTable_setCellFormat(ctx_, grid(), copy, CompactTable_SetFormat_New, &changed, 0), 0);
  EXPECT_EQ(changed, 0);
  // The copy names the same string. Counting it again would leave a reference that no cell
  // releases.
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb_.get(), at(0, 0)->sharedString)->referenceCount, 1);
}

TEST_F(CellsTest, ANewFormatOnADefaultXfCellMakesANewXfAndLeavesOthersAlone) {
  setFormat(2, "0.00");
  ASSERT_EQ(setNumber(0, 0, 1.5, 0), 0);
  ASSERT_EQ(setNumber(1, 0, 2.5, 0), 0);
  EXPECT_EQ(at(0, 0)->xfIndex, 0) << "General keeps the default XF";
  uint32_t before = wb_->xfCount;
  // Same number, new format: both cells shared XF 0, so the change has to go into a new record.
  // Editing XF 0 in place would also turn the other cell's 2.5 into 2.50.
  ASSERT_EQ(setNumber(0, 0, 1.5, 2), 0);
  EXPECT_EQ(wb_->xfCount, before + 1);
  EXPECT_NE(at(0, 0)->xfIndex, 0);
  EXPECT_EQ(xfOf(0, 0).ifmt, 2);
  EXPECT_EQ(at(1, 0)->xfIndex, 0);
  EXPECT_EQ(wb_->xfs[0].ifmt, 0) << "the shared record is not changed";
  EXPECT_EQ(cttest::str(at(0, 0)->text), "1.50");
  EXPECT_EQ(cttest::str(at(1, 0)->text), "2.5");
}

TEST_F(CellsTest, DatesAreEditedInTheLocalesFormsWithSeconds) {
  setFormat(164, "dd/mm/yyyy");
  // The whole part is the day and the fraction the time: .5 is 12:00:00. The format shows only the
  // date, but the editing text must not lose the time.
  ASSERT_EQ(setNumber(0, 0, 45000.5, 164), 0);
  ASSERT_EQ(setNumber(1, 0, 0.75, 164), 0);
  ASSERT_EQ(setNumber(2, 0, 45000, 164), 0);
  EXPECT_EQ(content(0, 0), "15/03/2023 12:00:00");
  // With no whole day the date is left out: 0.75 of 24 hours is 18:00:00. In the next line a whole
  // number drops the time instead.
  EXPECT_EQ(content(1, 0), "18:00:00");
  EXPECT_EQ(content(2, 0), "15/03/2023");
  setFormat(165, "[h]:mm");
  ASSERT_EQ(setNumber(3, 0, 0.5, 165), 0);
  // The format for elapsed hours shows no seconds, yet the editing text has them.
  EXPECT_EQ(content(3, 0), "12:00:00");
}

TEST_F(CellsTest, EditingTextsOfNumbersQuotedTextsAndFormulas) {
  setFormat(170, "0.0\" units\"");
  // Zeroed memory leaves row and column at 0, so the entry belongs to the first cell.
  auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  e->formatIndex = 170;
  e->kind = CompactTable_Value_Integer;
  e->value.integer = 1234;
  e->sharedString = -1;
  ASSERT_EQ(CompactTable_setCellFormat(ctx_, grid(), e, 0, nullptr, 0), 0);
  EXPECT_EQ(cttest::str(at(0, 0)->text), "1234.0 units");
  // The decimals and the unit belong to the display only; editing starts from the plain number.
  EXPECT_EQ(content(0, 0), "1234") << "a custom format's integer is edited as digits";
  ASSERT_EQ(setNumber(1, 0, 0.125, 170), 0);
  EXPECT_EQ(content(1, 0), "0.125") << "a custom format's double is edited as General";

  CompactTable_XF quoted = {};
  quoted.editFlags = CompactTable_XF_QuotePrefix;
  uint16_t q = cttest::addXf(wb_.get(), quoted);
  ASSERT_EQ(setValue(2, 0, "007"), 0);
  at(2, 0)->xfIndex = q;
  // The stored text is 007 without the quote. The flag in the XF adds it to the editing text, so
  // that typing the text back in does not turn it into a number.
  EXPECT_EQ(content(2, 0), "'007");
  EXPECT_EQ(content(5, 5), "<null>");

  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  f->address = {3, 0};
  // Takes the place of a byte count and says that the buffer holds text and not bytecode.
  f->length = CompactTable_FormulaLength_Text;
  f->buffer.text = Ustring_strdup("SUM(A1:A2)");
  // Ten characters and the terminator.
  f->allocated = 11;
  f->sharedIndex = -1;
  ASSERT_EQ(CompactTable_addFormulaToList(&grid()->formulas, f), 0);
  // The equals sign is not stored; it is put in front when the content is read.
  EXPECT_EQ(content(3, 0), "=SUM(A1:A2)");
}

// A member that reads its master's bytecode shows its own cells: the relative parts move, the absolute stay.
TEST_F(CellsTest, ASharedMembersContentMovesTheMastersRelativeReferences) {
  // The printer reads the function names of the engine's localisation.
  ASSERT_EQ(SSheet_initialise(ctx_), 0);
  // B1 holds SUM($A$1:A1)*2: an area from an absolute corner to a relative one, times two.
  const uint8_t code[] = {0x25, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0xC0, 0x19, 0x10, 0, 0, 0x1E, 2, 0, 0x05};
  // The master gets a buffer of its own and the code is copied in, which leaves the local array as
  // a reference for the comparison at the end.
  auto *master = CompactTable_CellFormula_createWithBytecode(sizeof code);
  ASSERT_NE(master, nullptr);
  std::memcpy(master->buffer.bytecode, code, sizeof code);
  master->address = {0, 1};
  master->length = sizeof code;
  master->kind = CompactTable_Formula_SharedMaster;
  master->sharedIndex = 0;
  ASSERT_EQ(CompactTable_addFormulaToList(&grid()->formulas, master), 0);
  for (int32_t row : {2, 4}) {
    auto *member = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    member->address = {row, 1};
    // A member has no bytecode of its own; it points to the master, and its length is a marker in
    // place of a byte count.
    member->buffer.master = master;
    member->length = CompactTable_FormulaLength_Shared;
    member->kind = CompactTable_Formula_SharedMember;
    member->sharedIndex = 0;
    ASSERT_EQ(CompactTable_addFormulaToList(&grid()->formulas, member), 0);
  }
  EXPECT_EQ(content(0, 1), "=SUM($A$1:A1)*2");
  // Two rows below the master, so the relative A1 becomes A3 while $A$1 stays. The member in row 4
  // gives A5 in the same way.
  EXPECT_EQ(content(2, 1), "=SUM($A$1:A3)*2");
  EXPECT_EQ(content(4, 1), "=SUM($A$1:A5)*2");
  // The master's own bytecode is left as it was.
  EXPECT_EQ(std::memcmp(master->buffer.bytecode, code, sizeof code), 0);
  // Undoes the initialisation made in this test, while the context it needs still exists.
  SSheet_finalise(ctx_);
}

TEST_F(CellsTest, ANegativeNumberTakesItsSectionsColourAndAPositiveOneLosesIt) {
  setFormat(166, "0.00;[Red]0.00");
  int changed = 0;
  ASSERT_EQ(setNumber(0, 0, -2, 166, &changed), 0);
  EXPECT_EQ(changed, 1);
  const Edr_StyleRule *r = ruleOf(0, 0);
  ASSERT_NE(r, nullptr);
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxAltColor);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->data.color.r, 255);
  EXPECT_EQ(p->data.color.g, 0);
  // The second section formats negative numbers and contains no minus sign, so -2 is shown as 2.00
  // and only the colour tells it from 2.
  EXPECT_EQ(cttest::str(at(0, 0)->text), "2.00");
  ASSERT_EQ(setNumber(0, 0, 3, 166, &changed), 0);
  r = ruleOf(0, 0);
  // Either outcome will do: the cell may have no rule left, or one without the alternative colour.
  EXPECT_TRUE(r == nullptr || Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxAltColor) == nullptr);
}

TEST_F(CellsTest, FormattedValuesAndFormatsOfACell) {
  setFormat(2, "0.00");
  ASSERT_EQ(setNumber(0, 0, 4, 2), 0);
  CompactTable_MergeArea area = {0, 0, 1, 1};
  ASSERT_EQ(CompactTable_storeMergeArea(grid(), &area), 0);
  CompactTable_CellFormat *entry = nullptr;
  const char16_t *shown = nullptr;
  uint16_t xf = 0;
  // The address (1, 1) lies in the merged area but has no number of its own; the text comes from
  // (0, 0).
  ASSERT_EQ(CompactTable_getFormattedCellValue(grid(), 1, 1, &entry, &shown, &xf), 0);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(cttest::str(shown), "4.00") << "the merge area's top-left cell";
  EXPECT_EQ(CompactTable_getFormattedCellValue(grid(), 1, 1, nullptr, nullptr, nullptr), 16);
  // A place without a cell is no error: the text comes back null, replacing the pointer from the
  // call before, and the XF is the workbook's default.
  ASSERT_EQ(CompactTable_getFormattedCellValue(grid(), 7, 7, &entry, &shown, &xf), 0);
  EXPECT_EQ(shown, nullptr);
  EXPECT_EQ(xf, wb_->defaultXf);

  CompactTable_CellAddress a = {0, 0};
  char16_t *format = nullptr;
  uint32_t index = 0;
  ASSERT_EQ(CompactTable_findFormat(nullptr, grid(), &a, &entry, &format, &index), 0);
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(cttest::str(format), "0.00");
  // The format text is handed out as a string of its own, which the caller frees.
  Pal_Mem_free(format);
  format = nullptr;
  ASSERT_EQ(CompactTable_getCellFormatString(nullptr, grid(), &a, &format), 0);
  EXPECT_EQ(cttest::str(format), "0.00");
  Pal_Mem_free(format);
  CompactTable_CellAddress none = {9, 9};
  // A cell without an entry still gives success, and the null format is what tells the caller that
  // there was none.
  EXPECT_EQ(CompactTable_findFormat(nullptr, grid(), &none, &entry, &format, &index), 0);
  EXPECT_EQ(format, nullptr);
}

}  // namespace
