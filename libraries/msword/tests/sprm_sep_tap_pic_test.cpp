// The section, table row and picture modifiers, one at a time as the walker hands them over and in lists:
// the fields they set, the row definition with its boundaries, cell borders and shadings held to the row's
// cells, and the refusals of short operands and unknown border codes.
#include <gtest/gtest.h>

#include "msword/properties.h"
#include "msword/sprm.h"
#include "msword/structures.h"
#include "sprm_fixture.h"

namespace {

using namespace sprm_test;

// Feeds hand-made operands to the section, table row and picture appliers and checks the records
// they change. Each helper wraps opcode and operand bytes in a SprmInfo as the walker would, and
// calls one applier with the Word 97 state that the base fixture sets up. The SprmInfo points into
// the operand's storage, so that vector has to outlive the call; the helpers hold their own copy
// for that reason. Records are initialised first and then carried through a test, so later
// expectations build on earlier modifiers. The last test goes through the list walker instead.
class AppliersTest : public SprmTest {
 protected:
  SprmInfo info(uint16_t opcode, Bytes &operand) {
    SprmInfo i;
    MSWord_Sprm_sprmInitialise(opcode, &i);
    i.operand = operand.data();
    i.size = static_cast<uint32_t>(operand.size());
    return i;
  }
  long section(uint16_t opcode, Bytes operand, SEP *sep) {
    SprmInfo i = info(opcode, operand);
    return MSWord_Sprm_SectionSprmSEP(&i, sep, info_);
  }
  long table(uint16_t opcode, Bytes operand, TAP *tap) {
    SprmInfo i = info(opcode, operand);
    return MSWord_Sprm_TableSprmTAP(&i, tap, info_);
  }
  long picture(uint16_t opcode, Bytes operand, PIC *pic) {
    SprmInfo i = info(opcode, operand);
    return MSWord_Sprm_PictureSprmPIC(&i, pic, info_);
  }
};

TEST_F(AppliersTest, SectionFields) {
  SEP sep;
  initSEP(&sep);
  EXPECT_EQ(section(0x3009, {1}, &sep), 0);
  EXPECT_EQ(sep.bkc, 1);
  EXPECT_EQ(section(0x300A, {1}, &sep), 0);
  EXPECT_EQ(sep.fTitlePage, 1);
  EXPECT_EQ(section(0x500B, u16(2), &sep), 0);
  EXPECT_EQ(sep.ccolM1, 2);
  EXPECT_EQ(section(0xB01F, u16(16838), &sep), 0);
  EXPECT_EQ(sep.xaPage, 16838u);
  EXPECT_EQ(section(0x9023, u16(1000), &sep), 0);
  EXPECT_EQ(sep.dyaTop, 1000u);
  EXPECT_EQ(sep.dyaTopGiven, 1u);
  // Setting one margin marks that margin alone as given.
  EXPECT_EQ(sep.dyaBottomGiven, 0u);
  EXPECT_EQ(section(0x7030, u32(0x12345), &sep), 0);
  EXPECT_EQ(sep.dxtCharSpace, 0x12345u);
  // A four-byte border has its type in the second byte and its colour index in the third.
  EXPECT_EQ(section(0x702B, {8, 1, 6, 0}, &sep), 0);
  EXPECT_EQ(sep.brcTop.brcType, 1);
  EXPECT_EQ(sep.brcTop.ico, 6);
  // Seven bytes: the mark, a 16-bit author index and a 32-bit date.
  EXPECT_EQ(section(0xD227, cat({{1}, u16(3), u32(0x01020304)}), &sep), 0);
  EXPECT_EQ(sep.fPropRMark, 1);
  EXPECT_EQ(sep.ibstPropRMark, 3);
  EXPECT_EQ(sep.dttmPropRMark.value, 0x01020304u);
  // Column 2's spacing is slot 5; a column past the array writes nothing.
  EXPECT_EQ(section(0xF204, cat({{2}, u16(360)}), &sep), 0);
  // Widths and spacings share one array in turn: column c has its width at 2c and its spacing at
  // 2c + 1, so column 2 uses slots 4 and 5.
  EXPECT_EQ(sep.rgdxaColumnWidthSpacing[5], 360);
  EXPECT_EQ(section(0xF203, cat({{2}, u16(4000)}), &sep), 0);
  EXPECT_EQ(sep.rgdxaColumnWidthSpacing[4], 4000);
  // Column 100 would be slot 200; the modifier is accepted with 0 and dropped.
  EXPECT_EQ(section(0xF203, cat({{100}, u16(1)}), &sep), 0);
  EXPECT_EQ(section(0xB021, {1}, &sep), MSWord_Err_SprmOperand);
  // A column number and a 16-bit width need three bytes.
  EXPECT_EQ(section(0xF203, {1, 2}, &sep), MSWord_Err_SprmOperand);
  EXPECT_EQ(section(0x3099, {1}, &sep), MSWord_Err_SprmNotHandled);
}

TEST_F(AppliersTest, OutlineNumberingOfASection) {
  SEP sep;
  initSEP(&sep);
  // Nine level records of 16 bytes end at 144, where the restart flag stands; the text starts at
  // 148 and takes the remaining 64 bytes.
  Bytes operand(212, 0);
  operand[16 * 3] = 4;  // level 4's number format
  operand[144] = 1;
  operand[148] = 'A';
  EXPECT_EQ(section(0xD202, operand, &sep), 0);
  EXPECT_EQ(sep.olstAnm[3].nfc, 4);
  EXPECT_EQ(sep.fRestartHdn, 1);
  EXPECT_EQ(sep.rgxch[0], u'A');
  // One byte less than the full 212 is refused.
  operand.resize(211);
  EXPECT_EQ(section(0xD202, operand, &sep), MSWord_Err_SprmOperand);
}

TEST_F(AppliersTest, RowPositionAndGap) {
  TAP tap;
  initTAP(&tap);
  tap.itcMac = 2;
  tap.dxaGapHalf = 108;
  tap.rgdxaCenter[0] = -108;
  tap.rgdxaCenter[1] = 1000;
  tap.rgdxaCenter[2] = 2000;
  // The position given is that of the first cell's text, half a gap inside the boundary. It stood
  // at -108 + 108 = 0, so every boundary moves by 1440 and the first lands on 1332.
  EXPECT_EQ(table(0x9601, u16(1440), &tap), 0);
  EXPECT_EQ(tap.rgdxaCenter[0], 1332);
  EXPECT_EQ(tap.rgdxaCenter[1], 2440);
  // The boundary after the last cell moves too, keeping its width.
  EXPECT_EQ(tap.rgdxaCenter[2], 3440);
  // A wider gap moves the first boundary outwards so that the text stays where it was: 108 - 200 =
  // -92.
  EXPECT_EQ(table(0x9602, u16(200), &tap), 0);
  EXPECT_EQ(tap.rgdxaCenter[0], 1332 - 92);
  EXPECT_EQ(tap.dxaGapHalf, 200);
  // Two negative positions are codes for an alignment: -4 gives jc 1 and -8 gives jc 2.
  EXPECT_EQ(table(0x940E, u16(static_cast<uint16_t>(-4)), &tap), 0);
  EXPECT_EQ(tap.jc, 1);
  EXPECT_EQ(table(0x940E, u16(static_cast<uint16_t>(-8)), &tap), 0);
  EXPECT_EQ(tap.jc, 2);
  EXPECT_EQ(table(0x9407, u16(0xFE00), &tap), 0);
  // The height keeps its 16 bits as an unsigned number; sign extension would turn 0xFE00 into
  // -512.
  EXPECT_EQ(tap.dyaRowHeight, 0xFE00u);
  EXPECT_EQ(table(0x3404, {1}, &tap), 0);
  EXPECT_EQ(tap.fTableHeader, 1);
  EXPECT_EQ(table(0x740A, cat({u16(3), u16(0xFFFF)}), &tap), 0);
  EXPECT_EQ(tap.tlp.itl, 3u);
  // Of the 0xFFFF given, just the known flag bits are kept.
  EXPECT_EQ(tap.tlp.flags, msword_tlp::kFlagBits);
  EXPECT_EQ(table(0x9601, {1}, &tap), MSWord_Err_SprmOperand);
  EXPECT_EQ(table(0x7499, u32(0), &tap), MSWord_Err_SprmNotHandled);
}

TEST_F(AppliersTest, RowDefinition) {
  TAP tap;
  initTAP(&tap);
  // Two cells: three boundaries, then two 20-byte descriptors, the second merged.
  Bytes tc1 = cat({u16(0), u16(0), Bytes(16, 0xFF)});
  // A descriptor is 2 bytes of flags, 2 skipped here and four borders of 4 bytes. Bit 0x8000 must
  // not reach the stored flags, and a border of 0xFF bytes reads as no border.
  Bytes tc2 = cat({u16(msword_tc::kMerged | 0x8000), u16(0), {8, 1, 2, 0}, Bytes(12, 0xFF)});
  EXPECT_EQ(table(0xD608, cat({{2}, u16(static_cast<uint16_t>(-108)), u16(1000), u16(2000), tc1, tc2}), &tap), 0);
  EXPECT_EQ(tap.itcMac, 2);
  EXPECT_EQ(tap.rgdxaCenter[0], -108);
  EXPECT_EQ(tap.rgdxaCenter[2], 2000);
  EXPECT_EQ(tap.rgtc[1].flags, msword_tc::kMerged);
  EXPECT_EQ(tap.rgtc[1].rgbrc[msword_tc::kTop].brcType, 1);
  EXPECT_EQ(tap.rgtc[0].rgbrc[msword_tc::kTop].brcType, MSWord_NoBorder);
  EXPECT_EQ(table(0xD608, {}, &tap), MSWord_Err_SprmOperand);
  // A descriptor cut short is not read.
  TAP cut;
  initTAP(&cut);
  // The call still succeeds and the boundaries are kept, unlike with the empty operand above,
  // which lacks even the cell count.
  EXPECT_EQ(table(0xD608, cat({{1}, u16(0), u16(500), Bytes(19, 0)}), &cut), 0);
  EXPECT_EQ(cut.rgdxaCenter[1], 500);
  EXPECT_EQ(cut.rgtc[0].rgbrc[0].brcType, 0);
}

// A crafted cell count of 200 is held to the row's 64 cells and 65 boundaries.
TEST_F(AppliersTest, CellCountsFromTheFileAreHeldToTheRow) {
  TAP tap;
  initTAP(&tap);
  Bytes operand = {200};
  // 200 cells have 201 boundaries, hence the inclusive end; boundary i is 10 * i, so the last one
  // kept, 64, is 640.
  for (int i = 0; i <= 200; i++) operand = cat({operand, u16(static_cast<uint16_t>(10 * i))});
  for (int i = 0; i < 200; i++) operand = cat({operand, Bytes(20, 0)});
  EXPECT_EQ(table(0xD608, operand, &tap), 0);
  EXPECT_EQ(tap.itcMac, MSWord_MaxCells);
  EXPECT_EQ(tap.rgdxaCenter[64], 640);
  // Puts an oversized count straight into the record, so that the modifiers below must hold to the
  // array themselves and not rely on the row definition having done so.
  tap.itcMac = 200;
  EXPECT_EQ(table(0x9601, u16(100), &tap), 0);
  EXPECT_EQ(table(0xD609, Bytes(400, 0x21), &tap), 0);
  // 2000 bytes are 200 shadings of 10 bytes; cell 63 is the last to get one.
  EXPECT_EQ(table(0xD60C, Bytes(2000, 1), &tap), 0);
  EXPECT_EQ(tap.rgshd[63].ipat, 0x0101);
  EXPECT_EQ(table(0xD62B, {200, 3}, &tap), 0);
  // The range 60 to 255 is cut at the last cell, and mask 0x3F covers six sides, so side 5 of cell
  // 63 is set.
  EXPECT_EQ(table(0xD620, cat({{60, 255, 0x3F}, {8, 1, 2, 0}}), &tap), 0);
  EXPECT_EQ(tap.rgtc[63].rgbrc[5].brcType, 1);
  EXPECT_EQ(table(0xD61A, Bytes(4 * 100, 0), &tap), 0);
}

TEST_F(AppliersTest, CellBordersShadingsAndMerges) {
  TAP tap;
  initTAP(&tap);
  tap.itcMac = 4;
  // The operand is first cell, end cell, side mask and border. The end is exclusive, so 1 and 3
  // mean cells 1 and 2, and mask 0x0F covers the four outer sides but not the diagonals.
  EXPECT_EQ(table(0xD620, cat({{1, 3, 0x0F}, {8, 3, 5, 0}}), &tap), 0);
  for (int cell = 0; cell < 4; cell++) {
    SCOPED_TRACE(cell);
    bool inside = cell == 1 || cell == 2;
    for (int side = msword_tc::kTop; side <= msword_tc::kRight; side++)
      EXPECT_EQ(tap.rgtc[cell].rgbrc[side].brcType, inside ? 3 : 0);
    EXPECT_EQ(tap.rgtc[cell].rgbrc[msword_tc::kDiagonalDown].brcType, 0);
  }
  // Only the colour of the full border comes over.
  EXPECT_EQ(table(0xD62F, cat({{1, 2, 0x01}, {10, 20, 30, 0}, {8, 1, 0, 0}}), &tap), 0);
  // The border in the operand has type 1, yet the cell keeps the 3 set earlier.
  EXPECT_EQ(tap.rgtc[1].rgbrc[msword_tc::kTop].brcType, 3);
  EXPECT_EQ(tap.rgtc[1].rgbrc[msword_tc::kTop].colour.red, 10);
  EXPECT_EQ(tap.rgtc[1].rgbrc[msword_tc::kTop].colour.blue, 30);
  // Nothing when the range is empty.
  EXPECT_EQ(table(0xD620, cat({{3, 3, 0x0F}, {8, 7, 5, 0}}), &tap), 0);
  EXPECT_EQ(tap.rgtc[3].rgbrc[0].brcType, 0);
  EXPECT_EQ(table(0xD620, {1, 3, 0x0F, 8, 3, 5}, &tap), MSWord_Err_SprmOperand);
  // The second byte is the merge state: 3 sets both flags, and 1 afterwards has to clear the
  // restart flag again.
  EXPECT_EQ(table(0xD62B, {1, 3}, &tap), 0);
  EXPECT_EQ(tap.rgtc[1].flags & (msword_tc::kVertMerge | msword_tc::kVertRestart),
            msword_tc::kVertMerge | msword_tc::kVertRestart);
  EXPECT_EQ(table(0xD62B, {1, 1}, &tap), 0);
  EXPECT_EQ(tap.rgtc[1].flags & (msword_tc::kVertMerge | msword_tc::kVertRestart), msword_tc::kVertMerge);
  // A 16-bit shading packs foreground, background and pattern in 5, 5 and 6 bits from the bottom:
  // 0x0842 is 2, 2 and 2.
  EXPECT_EQ(table(0xD609, cat({u16(0x0421), u16(0x0842)}), &tap), 0);
  EXPECT_EQ(tap.rgshd80[1].icoFore, 2);
  EXPECT_EQ(tap.rgshd80[1].ipat, 2);
  // This opcode's first shading belongs to cell 22, not cell 0. Its 10 bytes are foreground,
  // background and pattern.
  EXPECT_EQ(table(0xD616, cat({u32(0xFF), u32(0xFF00), u16(5)}), &tap), 0);
  EXPECT_EQ(tap.rgshd[22].cvBack, 0xFF00u);
  EXPECT_EQ(tap.fShdTable, 1u);
  EXPECT_EQ(table(0xD61C, cat({u32(0x00010203), u32(0x00040506)}), &tap), 0);
  // The colour is stored low byte first, so 0x00040506 has red 6.
  EXPECT_EQ(tap.rgtc[1].rgbrc[msword_tc::kBottom].colour.red, 6);
  EXPECT_EQ(table(0xD605, Bytes(24, 0xFF), &tap), 0);
  EXPECT_EQ(tap.rgbrcTable[5].brcType, MSWord_NoBorder);
  // Six full borders of 8 bytes need 48.
  EXPECT_EQ(table(0xD613, Bytes(47, 0), &tap), MSWord_Err_SprmOperand);
}

TEST_F(AppliersTest, PictureBorderCodesScaleAndBorders) {
  PIC pic{};
  EXPECT_EQ(picture(0x2E00, {2}, &pic), 0);
  EXPECT_EQ(pic.brcTop.brcType, 3);
  // One code fills the four sides alike; a different side is checked for each field.
  EXPECT_EQ(pic.brcRight.width, 2730);
  EXPECT_EQ(pic.brcLeft.space, 910);
  EXPECT_EQ(pic.brcBottom.ico, 1);
  EXPECT_EQ(picture(0x2E00, {3}, &pic), 0);
  EXPECT_EQ(pic.brcTop.brcType, 1);
  EXPECT_EQ(picture(0x2E00, {4}, &pic), MSWord_Err_PictureBorder);
  // A refused code leaves the borders set before it.
  EXPECT_EQ(pic.brcTop.brcType, 1);
  EXPECT_EQ(picture(0xCE01, cat({u16(100), u16(200), u16(1), u16(2), u16(3), u16(4)}), &pic), 0);
  EXPECT_EQ(pic.my, 200);
  EXPECT_EQ(pic.dyaCropBottom, 4);
  EXPECT_EQ(picture(0x6C04, {8, 6, 2, 0}, &pic), 0);
  EXPECT_EQ(pic.brcBottom.brcType, 6);
  // The older two-byte border keeps its type above the three width bits: 0x0009 >> 3 is 1.
  EXPECT_EQ(picture(0x4C03, u16(0x0009), &pic), 0);
  EXPECT_EQ(pic.brcLeft.brcType, 1);
  EXPECT_EQ(picture(0xCE01, Bytes(11, 0), &pic), MSWord_Err_SprmOperand);
  EXPECT_EQ(picture(0x6C02, {}, &pic), MSWord_Err_SprmOperand);
  EXPECT_EQ(picture(0x6C09, {1, 2, 3, 4}, &pic), MSWord_Err_SprmNotHandled);
}

// A row definition inside a paragraph list reaches the row (its count is one more than its bytes), a
// section list's modifiers the section.
TEST_F(AppliersTest, ListsReachTheirRecords) {
  TAP tap;
  initTAP(&tap);
  PAP pap;
  initPAP(&pap);
  // The operand has 1 + 4 + 20 = 25 bytes and the count says 26. Taken literally, it would swallow
  // the first byte of the next modifier, which the jc check below would show.
  Bytes def = cat({u16(0xD608), u16(1 + 4 + 20 + 1), {1}, u16(0), u16(3000), Bytes(20, 0)});
  EXPECT_EQ(applyPap(cat({def, sprm(0x5400, u16(1))}), &pap, &tap), 0);
  EXPECT_EQ(tap.itcMac, 1);
  EXPECT_EQ(tap.rgdxaCenter[1], 3000);
  EXPECT_EQ(tap.jc, 1);
  SEP sep;
  initSEP(&sep);
  // A section list stands behind a 16-bit byte count; both modifiers must arrive, so the walker
  // has to step by each one's own operand size.
  Bytes sepx = counted(cat({sprm(0x3009, {0}), sprm(0xB020, u16(20000))}));
  EXPECT_EQ(MSWord_Sprm_applyUpxList(&sep, nullptr, nullptr, nullptr, nullptr, UpxList_Sepx, sepx.data(), info_), 0);
  EXPECT_EQ(sep.bkc, 0);
  EXPECT_EQ(sep.yaPage, 20000u);
}

}  // namespace
