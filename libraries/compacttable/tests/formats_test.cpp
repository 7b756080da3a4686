// XF records with their equality and rotation, number-format strings, built-in styles, differential
// formats and line-style names.
#include <gtest/gtest.h>

#include "ct_fixture.h"
#include "edr/style.h"
#include "pal/arraylist.h"
#include "pal/memfault.h"

namespace {

using cttest::Workbook;

// Checks the tables a workbook shares among its cells: XF records found by value, number-format
// strings kept by index, built-in styles and differential formats. This function builds the XF
// record that several tests start from and change one field at a time. Its background and bottom
// border use the direct colour index, so their RGB values matter, while its foreground uses a
// palette index. Other tests push the tables to their limits or make an allocation fail, and then
// check that counts and earlier contents are unchanged.
CompactTable_XF sample() {
  CompactTable_XF xf = {};
  xf.font = 3;
  xf.ifmt = 164;
  xf.parent = 0;
  xf.grbit2 = 0x2D01;
  xf.icvFore = 64;
  xf.icvBack = CompactTable_ColourIndex_Direct;
  xf.rgbBack = 0x112233FF;
  xf.borderStyle[CompactTable_Border_Bottom] = CompactTable_LineStyle_Thin;
  xf.icvBorder[CompactTable_Border_Bottom] = CompactTable_ColourIndex_Direct;
  xf.rgbBorder[CompactTable_Border_Bottom] = 0xFF0000FF;
  return xf;
}

TEST(WorkbookXf, AnEqualRecordIsFoundAndColoursCountOnlyBehindTheDirectIndex) {
  Workbook wb;
  CompactTable_XF base = sample();
  // The base record takes index 0, so a result of 0 below means a variant was judged equal, and a
  // new number means it was appended.
  ASSERT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &base, 1), 0);
  struct Case {
    const char *what;
    void (*change)(CompactTable_XF &);
    uint16_t index;
  };
  const Case cases[] = {
      {"the same record", [](CompactTable_XF &) {}, 0},
      {"a colour behind a palette index", [](CompactTable_XF &x) { x.rgbFore = 0xABCDEF00; }, 0},
      {"a border colour behind a palette index", [](CompactTable_XF &x) { x.rgbBorder[3] = 7; }, 0},
      {"a direct background colour", [](CompactTable_XF &x) { x.rgbBack = 0x112234FF; }, 1},
      {"a direct border colour", [](CompactTable_XF &x) { x.rgbBorder[0] = 0xFF0001FF; }, 2},
      {"a border style", [](CompactTable_XF &x) { x.borderStyle[5] = CompactTable_LineStyle_Double; }, 3},
      {"the font record", [](CompactTable_XF &x) { x.fontRecord = &x; }, 4},
      {"the edit flags", [](CompactTable_XF &x) { x.editFlags = CompactTable_XF_Locked; }, 5},
  };
  for (const Case &c : cases) {
    // Every case starts from a fresh sample, so differences do not add up. Only the bottom border
    // has a direct index, which is why changing rgbBorder[0] makes a new record and changing
    // rgbBorder[3] does not.
    CompactTable_XF xf = sample();
    c.change(xf);
    EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &xf, 1), c.index) << c.what;
  }
  // The base record plus the five variants that differ; the three equal ones added nothing.
  EXPECT_EQ(wb->xfCount, 6u);
}

TEST(WorkbookXf, WithoutSearchACopyIsAppendedAndTheFirstEqualRecordWins) {
  Workbook wb;
  CompactTable_XF a = sample(), b = sample();
  // With b at 0 and a at 1 and 2, a search for a must give 1, the first of its two copies.
  b.font = 9;
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &b, 0), 0);
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &a, 0), 1);
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &a, 0), 2) << "a duplicate, as an importer keeps them";
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &a, 1), 1);
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(nullptr, &a, 1), CompactTable_XF_NoIndex);
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), nullptr, 1), CompactTable_XF_NoIndex);
}

TEST(WorkbookXf, ManyRecordsKeepTheirIndexesAndTheArrayStopsBeforeAllBitsSet) {
  Workbook wb;
  CompactTable_XF xf = {};
  for (uint32_t i = 0; i < CompactTable_MaxXfRecords; i++) {
    // Record i carries i in its font field, so each record is new and its index must equal i.
    xf.font = static_cast<uint16_t>(i);
    xf.ifmt = static_cast<uint16_t>(i >> 16);
    ASSERT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &xf, 1), i);
  }
  // A full array can still be searched: record 12345 is the one with that font and format 0.
  xf.font = 12345;
  xf.ifmt = 0;
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &xf, 1), 12345);
  xf.font = 1;
  // No stored record has format 7, so this one would have to be appended. There is no room, and
  // the call gives the no-index value and leaves the count alone.
  xf.ifmt = 7;
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &xf, 1), CompactTable_XF_NoIndex);
  EXPECT_EQ(wb->xfCount, CompactTable_MaxXfRecords);
}

TEST(WorkbookXf, AFailedAppendLeavesTheArray) {
  Workbook wb;
  CompactTable_XF xf = sample();
  // The first allocation fails, so the append cannot happen. The same record must then get index
  // 0, as if the failed call had never been made.
  Pal_MemFault_arm(1);
  uint16_t index = CompactTable_Workbook_XF_getIndex(wb.get(), &xf, 0);
  Pal_MemFault_disarm();
  EXPECT_EQ(index, CompactTable_XF_NoIndex);
  EXPECT_EQ(wb->xfCount, 0u);
  EXPECT_EQ(CompactTable_Workbook_XF_getIndex(wb.get(), &xf, 1), 0);
}

TEST(WorkbookXf, RotationVerticalTextAndWrap) {
  struct Case {
    uint16_t byte;
    int32_t angle;
    int vertical;
  };
  // The rotation sits in the high byte of grbit2. Values up to 90 are the angle itself, and 91 to
  // 180 stand for 90 minus the value, so 135 is -45. The value 255 means vertical text and reads
  // as angle 0.
  for (const Case &c : {Case{0, 0, 0}, Case{45, 45, 0}, Case{90, 90, 0}, Case{91, -1, 0}, Case{135, -45, 0},
                        Case{180, -90, 0}, Case{255, 0, 1}}) {
    CompactTable_XF xf = {};
    xf.grbit2 = static_cast<uint16_t>(c.byte << 8 | 0x08);
    EXPECT_EQ(CompactTable_XF_getRotationAngle(&xf), c.angle) << c.byte;
    EXPECT_EQ(CompactTable_XF_getVerticalText(&xf), c.vertical) << c.byte;
    // Vertical text has no angle that would set it, so only the values up to 180 are written back.
    // For -45 the high byte becomes 90 + 45 = 135, and the low byte 0x31 must survive.
    if (c.byte <= 180) {
      CompactTable_XF set = {};
      set.grbit2 = 0x0031;
      CompactTable_XF_setRotationAngle(&set, c.angle);
      EXPECT_EQ(set.grbit2, (c.byte << 8) | 0x31) << "the low byte stays: " << c.angle;
    }
  }
  EXPECT_EQ(CompactTable_XF_getRotationAngle(nullptr), 0);
  EXPECT_EQ(CompactTable_XF_getVerticalText(nullptr), 0);
  CompactTable_XF xf = {};
  xf.grbit2 = 0x2D00;
  // The record starts at 45 degrees, 0x2D in the high byte, and must still hold that after both
  // refused angles.
  CompactTable_XF_setRotationAngle(&xf, 91);
  CompactTable_XF_setRotationAngle(&xf, -91);
  EXPECT_EQ(xf.grbit2, 0x2D00) << "angles beyond a right angle are not stored";
  EXPECT_EQ(CompactTable_XF_getWrap(&xf), Edr_Style_PropertyValue_Nowrap);
  // Bit 3 of the low byte turns wrapping on without touching the rotation above it.
  xf.grbit2 |= 8;
  EXPECT_EQ(CompactTable_XF_getWrap(&xf), Edr_Style_PropertyValue_Wrap);
}

TEST(WorkbookFormats, FormatStringsUpToTheLimitAndFreedOnEveryFailure) {
  struct Case {
    int isXlsx;
    int32_t index;
    long err;
  };
  // The highest index depends on the kind of workbook: 1024 is the last one accepted without the
  // xlsx flag, 65534 with it. Anything beyond, or below zero, gives error 14.
  for (const Case &c : {Case{0, 1024, 0}, Case{0, 1025, 14}, Case{0, -1, 14}, Case{1, 65534, 0}, Case{1, 65535, 14},
                        Case{1, 65536, 14}}) {
    SCOPED_TRACE(::testing::Message() << c.isXlsx << " " << c.index);
    Workbook wb(c.isXlsx);
    // The sanitizer build's leak check sees a refused string that was kept.
    EXPECT_EQ(CompactTable_Workbook_setFormatString(wb.get(), c.index, cttest::text("0.0")), c.err);
    if (c.err == 0) {
      // Storing at index 1024 grows the table to 1025 slots at once, and the skipped slots hold
      // null, so a reader must expect gaps.
      EXPECT_EQ(wb->formatStringCount, c.index + 1);
      EXPECT_EQ(cttest::str(CompactTable_Workbook_getFormatStringByIndex(wb.get(), c.index)), "0.0");
      EXPECT_EQ(CompactTable_Workbook_getFormatStringByIndex(wb.get(), c.index - 1), nullptr) << "new slots are empty";
    } else {
      EXPECT_EQ(wb->formatStringCount, 0);
    }
  }
  EXPECT_EQ(CompactTable_Workbook_setFormatString(nullptr, 0, cttest::text("x")), compacttable_err::kMissingArgument);
  Workbook wb;
  // The text is made before the fault is armed, so the failure hits the table's growth and not the
  // copy. The call takes the text over even when it fails, so s must not be used or freed
  // afterwards.
  char16_t *s = cttest::text("General");
  Pal_MemFault_arm(1);
  EXPECT_EQ(CompactTable_Workbook_setFormatString(wb.get(), 5, s), compacttable_err::kNoMemory);
  Pal_MemFault_disarm();
  EXPECT_EQ(wb->formatStringCount, 0);
  ASSERT_EQ(CompactTable_Workbook_setFormatString(wb.get(), 2, cttest::text("old")), 0);
  ASSERT_EQ(CompactTable_Workbook_setFormatString(wb.get(), 2, cttest::text("new")), 0) << "the old one is freed";
  EXPECT_EQ(cttest::str(CompactTable_Workbook_getFormatStringByIndex(wb.get(), 2)), "new");
  EXPECT_EQ(CompactTable_Workbook_getFormatStringByIndex(wb.get(), 3), nullptr);
  EXPECT_EQ(CompactTable_Workbook_getFormatStringByIndex(wb.get(), -1), nullptr);
}

TEST(WorkbookFormats, BuiltInStyles) {
  Workbook wb;
  int32_t count = 0;
  for (int32_t i = 0; i < 20; i++) ASSERT_EQ(CompactTable_Workbook_addStyle(wb.get(), 0x8000 | i, &count), 0);
  EXPECT_EQ(count, 20);
  // The last style added is 0x8000 with 19, or 0x13, in the low bits. The count handed back is the
  // total after each addition.
  EXPECT_EQ(wb->styles[19], 0x8013);
  EXPECT_EQ(CompactTable_Workbook_addStyle(nullptr, 1, &count), compacttable_err::kMissingArgument);
}

TEST(WorkbookFormats, DifferentialFormatLists) {
  Workbook wb;
  // A list has to be created before entries can be added. Only numbers 0 and 1 are accepted below;
  // 2 is refused.
  EXPECT_EQ(CompactTable_addDxf(wb.get(), 1), compacttable_err::kBadArgument) << "the list does not exist yet";
  EXPECT_EQ(CompactTable_lastDxf(wb.get(), 1), nullptr);
  EXPECT_EQ(CompactTable_createDxfList(wb.get(), 2, 4), compacttable_err::kBadArgument);
  ASSERT_EQ(CompactTable_createDxfList(wb.get(), 0, 0), 0);
  ASSERT_EQ(CompactTable_createDxfList(wb.get(), 1, 1), 0);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(CompactTable_addDxf(wb.get(), 1), 0);
    // The entry is looked up again after each addition and not kept, since a growing list may move
    // its entries.
    CompactTable_Dxf *d = CompactTable_lastDxf(wb.get(), 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->border, nullptr);
    EXPECT_EQ(d->fill, nullptr);
    // The entry takes over both blocks, which go when the workbook is destroyed. Border and fill
    // stay null, so an entry may be only partly filled.
    d->font = Pal_Mem_malloc(4);
    d->numberFormat = Pal_Mem_malloc(4);
  }
  EXPECT_EQ(ArrayListStruct_size(wb->dxfs[1]), 3);
  EXPECT_NE(CompactTable_nthDxf(wb.get(), 1, 2), nullptr);
  EXPECT_EQ(CompactTable_nthDxf(wb.get(), 1, 3), nullptr);
  // List 0 exists but is empty and list 5 does not exist; both give null, so null alone does not
  // tell which it was.
  EXPECT_EQ(CompactTable_nthDxf(wb.get(), 0, 0), nullptr);
  EXPECT_EQ(CompactTable_nthDxf(wb.get(), 5, 0), nullptr);
  // A second creation keeps the list and what it holds.
  ASSERT_EQ(CompactTable_createDxfList(wb.get(), 1, 8), 0);
  EXPECT_NE(CompactTable_nthDxf(wb.get(), 1, 2), nullptr);
}

TEST(WorkbookFormats, LineStyleNames) {
  // The order is the numbering of the line styles, 0 for None to 14 for Grid. Numbers on either
  // side give a fixed text and not null.
  const char *names[] = {
      "None",         "Thin",    "Medium",        "Dashed",     "Dotted",           "Thick",          "Double", "Hair",
      "MediumDashed", "DashDot", "MediumDashDot", "DashDotDot", "MediumDashDotDot", "SlantedDashDot", "Grid"};
  for (int32_t i = 0; i < 15; i++) EXPECT_STREQ(CompactTable_getStringLineStyle(i), names[i]);
  EXPECT_STREQ(CompactTable_getStringLineStyle(15), "<unknown>");
  EXPECT_STREQ(CompactTable_getStringLineStyle(-1), "<unknown>");
}

}  // namespace
