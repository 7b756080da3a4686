// The fixed structures of modifier operands read into their records, and the records' starting values.
#include <gtest/gtest.h>

#include "msword/structures.h"
#include "sprm_fixture.h"

namespace {

using sprm_test::Bytes;
using sprm_test::cat;
using sprm_test::u16;
using sprm_test::u32;

// Checks how the operand structures of modifiers are decoded from raw little-endian bytes, and
// which values fresh records hold before anything is applied to them. A test lays out bytes by
// hand, points a cursor at them, calls a reader, then compares both the record and the cursor's
// new place. The readers take the cursor by address and move it past what they consumed, so
// structures can be read back to back. Expected lengths are written as multiples of this truncated
// constant, which works because the readers convert points to 1/65536 inch in the same way.
constexpr int32_t kOnePoint = 910;  // 65536 / 72, truncated

// The results are cut, not rounded: one eighth of a point is 65536 / 576 = 113.78, and 113 is
// expected where rounding would give 114. Whole inches, 72 points or 576 eighths, come out exact.
TEST(StructureReaders, PointsBecomeInchesTruncated) {
  EXPECT_EQ(MSWord_pointsToInches(1), kOnePoint);
  EXPECT_EQ(MSWord_pointsToInches(72), 65536);
  EXPECT_EQ(MSWord_pointsToInches(2), 1820);
  EXPECT_EQ(MSWord_eighthPointsToInches(8), kOnePoint);
  EXPECT_EQ(MSWord_eighthPointsToInches(576), 65536);
  EXPECT_EQ(MSWord_eighthPointsToInches(1), 113);
}

// A record with every field set, to see what a reader leaves alone.
BRC marked() {
  BRC brc;
  brc.brcType = 9;
  brc.ico = 9;
  brc.width = 9;
  brc.space = 9;
  brc.colour = {9, 9, 9, 9};
  brc.fShadow = 9;
  brc.fFrame = 9;
  return brc;
}

// Fields that keep the 9 from marked() are those a form doesn't carry or leaves alone. BRC80 and
// the newer BRC both give the width in eighths of a point: byte 8 is one point, 16 is two.
TEST(StructureReaders, BordersOfEveryForm) {
  // In a BRC80 row the last byte packs the space in its low bits with the shadow at 0x20 and the
  // frame at 0x40, so 0x22 is a space of 2 points with a shadow. In a BRC10 row, s is the sum of
  // the three lowest fields: 3 + 2 + 2 = 7 gives type 5. The BRCW6 row sets bit 5, yet fShadow is
  // expected to stay 9.
  struct Case {
    const char *name;
    void (*reader)(const uint8_t **, BRC *);
    Bytes bytes;
    BRC want;
  } cases[] = {
      {"BRC80: no border leaves the rest",
       MSWord_readBrc80,
       {0xFF, 0xFF, 0x00, 0x00},
       {255, 9, 9, 9, {9, 9, 9, 9}, 9, 9}},
      {"BRC80: one point single, space 2, shadow",
       MSWord_readBrc80,
       {8, 1, 6, 0x22},
       {1, 6, kOnePoint, 2 * kOnePoint, {9, 9, 9, 9}, 1, 0}},
      {"BRC80: an unknown type is single, an unknown ico none",
       MSWord_readBrc80,
       {8, 30, 20, 0x40},
       {1, 0, kOnePoint, 0, {9, 9, 9, 9}, 0, 1}},
      {"BRC: colour given",
       MSWord_readBrc,
       {0x10, 0x20, 0x30, 0, 16, 3, 1, 0xEE},
       {3, 9, 2 * kOnePoint, kOnePoint, {0x10, 0x20, 0x30, 0}, 0, 0}},
      {"BRC: automatic colour is all 0",
       MSWord_readBrc,
       {0x10, 0x20, 0x30, 0xFF, 8, 26, 0, 0},
       {1, 9, kOnePoint, 0, {0, 0, 0, 0}, 0, 0}},
      {"BRC: no border", MSWord_readBrc, {0xFF, 0xFF, 0, 0, 8, 1, 0, 0}, {255, 9, 9, 9, {9, 9, 9, 9}, 9, 9}},
      // dxpLineWidth 4 (3 points), brcType 2, ico 5, dxpSpace 3.
      {"BRCW6",
       MSWord_readBrcW6,
       u16(4 | 2 << 3 | 1 << 5 | 5 << 6 | 3 << 11),
       {2, 5, 3 * kOnePoint, 3 * kOnePoint, {9, 9, 9, 9}, 9, 9}},
      {"BRCW6: no border", MSWord_readBrcW6, {0xFF, 0xFF}, {255, 9, 9, 9, {9, 9, 9, 9}, 9, 9}},
      // dxpLine1Width 2, dxpSpaceBetween 2: a double line.
      {"BRC10: s = 4", MSWord_readBrc10, u16(2 << 3 | 2 << 6 | 1 << 9), {2, 1, 1820, kOnePoint, {9, 9, 9, 9}, 9, 9}},
      {"BRC10: s = 2", MSWord_readBrc10, u16(2 << 6), {2, 1, 1820, 0, {9, 9, 9, 9}, 9, 9}},
      {"BRC10: s = 5", MSWord_readBrc10, u16(1 | 2 << 3 | 2 << 6), {0, 1, 1820, 0, {9, 9, 9, 9}, 9, 9}},
      {"BRC10: s = 6 is one point",
       MSWord_readBrc10,
       u16(2 | 2 << 3 | 2 << 6),
       {6, 1, kOnePoint, 0, {9, 9, 9, 9}, 9, 9}},
      {"BRC10: s = 7", MSWord_readBrc10, u16(3 | 2 << 3 | 2 << 6), {5, 1, kOnePoint, 0, {9, 9, 9, 9}, 9, 9}},
      {"BRC10: s above 7", MSWord_readBrc10, u16(7 | 7 << 3 | 3 << 6), {0, 1, 3 * kOnePoint, 0, {9, 9, 9, 9}, 9, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new marked record for each case, so that a value left by the case before can't pass for
    // one the reader wrote.
    BRC brc = marked();
    const uint8_t *cursor = c.bytes.data();
    c.reader(&cursor, &brc);
    // This holds for the "no border" rows too: a reader that returned early without moving the
    // cursor would put the following structure out of step.
    EXPECT_EQ(cursor, c.bytes.data() + c.bytes.size()) << "the cursor passes the whole structure";
    EXPECT_EQ(brc.brcType, c.want.brcType);
    EXPECT_EQ(brc.ico, c.want.ico);
    EXPECT_EQ(brc.width, c.want.width);
    EXPECT_EQ(brc.space, c.want.space);
    EXPECT_EQ(brc.colour.red, c.want.colour.red);
    EXPECT_EQ(brc.colour.green, c.want.colour.green);
    EXPECT_EQ(brc.colour.blue, c.want.colour.blue);
    EXPECT_EQ(brc.colour.alpha, c.want.colour.alpha);
    EXPECT_EQ(brc.fShadow, c.want.fShadow);
    EXPECT_EQ(brc.fFrame, c.want.fFrame);
  }
}

TEST(StructureReaders, CellDescriptorsOfThreeForms) {
  // One point wide, single, ico 2; 0x61 is a space of 1 with both the shadow and the frame bit.
  Bytes brc80 = {8, 1, 2, 0x61};
  // The borders follow the two leading words in the order top, left, bottom, right, so the 0xFFFF
  // entry lands on the left side. The length is 2 + 2 + 4 * 4 = 20 bytes.
  Bytes tc = cat({u16(0xFFFF), u16(0x1234), brc80, {0xFF, 0xFF, 0, 0}, brc80, brc80});
  TC cell;
  initTC(&cell);
  const uint8_t *cursor = tc.data();
  MSWord_readTC(&cursor, &cell);
  EXPECT_EQ(cursor, tc.data() + msword_size::kTc);
  // All 16 bits were set in the input, so equality shows that the reader masks the word.
  EXPECT_EQ(cell.flags, msword_tc::kWord97Bits);
  EXPECT_EQ(cell.rgbrc[msword_tc::kTop].brcType, 1);
  EXPECT_EQ(cell.rgbrc[msword_tc::kTop].ico, 2);
  EXPECT_EQ(cell.rgbrc[msword_tc::kTop].fShadow, 1);
  EXPECT_EQ(cell.rgbrc[msword_tc::kTop].fFrame, 1);
  EXPECT_EQ(cell.rgbrc[msword_tc::kLeft].brcType, MSWord_NoBorder);
  EXPECT_EQ(cell.rgbrc[msword_tc::kRight].width, kOnePoint);
  EXPECT_EQ(cell.rgbrc[msword_tc::kDiagonalDown].colour.alpha, 0) << "the diagonals are not read";

  // The same cell is read into again, still holding the flags and borders of the first read. The
  // top border here is type 2 in bits 3 to 5 and ico 4 from bit 6 up.
  Bytes w6 = cat({u16(0xFFFF), u16(2 << 3 | 4 << 6), u16(1 << 3), u16(0xFFFF), u16(0)});
  cursor = w6.data();
  MSWord_readTCW6(&cursor, &cell);
  EXPECT_EQ(cursor, w6.data() + msword_size::kTcW6);
  EXPECT_EQ(cell.flags, msword_tc::kFirstMerged | msword_tc::kMerged) << "the other bits are cleared";
  EXPECT_EQ(cell.rgbrc[msword_tc::kTop].brcType, 2);
  EXPECT_EQ(cell.rgbrc[msword_tc::kTop].ico, 4);
  EXPECT_EQ(cell.rgbrc[msword_tc::kBottom].brcType, MSWord_NoBorder);

  // As a BRC10, 1 << 6 has a sum of 1 and gives a single line with ico 1. Read as a BRCW6, the
  // same word would give type 0, so the type checked below tells the two readers apart.
  Bytes w10 = cat({u16(0x0006), u16(1 << 6), u16(1 << 6), u16(1 << 6), u16(1 << 6)});
  cursor = w10.data();
  MSWord_readTC10(&cursor, &cell);
  EXPECT_EQ(cursor, w10.data() + msword_size::kTc10);
  EXPECT_EQ(cell.flags, msword_tc::kMerged);
  EXPECT_EQ(cell.rgbrc[msword_tc::kLeft].brcType, 1);
  EXPECT_EQ(cell.rgbrc[msword_tc::kLeft].ico, 1);
}

TEST(StructureReaders, ColoursShadingAutoformatAndAnchors) {
  // Two colours back to back. The second ends in 1 rather than 0, which makes it automatic and
  // clears its 4, 5 and 6 as well.
  Bytes colour = {1, 2, 3, 0, 4, 5, 6, 1};
  COLORREF cv;
  const uint8_t *cursor = colour.data();
  MSWord_readCOLORREF(&cursor, &cv);
  EXPECT_EQ(cv.red, 1);
  EXPECT_EQ(cv.green, 2);
  EXPECT_EQ(cv.blue, 3);
  EXPECT_EQ(cv.alpha, 0);
  MSWord_readCOLORREF(&cursor, &cv);
  EXPECT_EQ(cursor, colour.data() + 8);
  EXPECT_EQ(cv.red + cv.green + cv.blue + cv.alpha, 0) << "automatic";

  // Fields of 5, 5 and 6 bits. The values 17 and 40 need the top bit of their fields, so a mask
  // that is too narrow would show.
  Bytes shd = u16(3 | 17 << 5 | 40 << 10);
  SHD s;
  cursor = shd.data();
  MSWord_readSHD(&cursor, &s);
  EXPECT_EQ(cursor, shd.data() + 2);
  EXPECT_EQ(s.icoFore, 3);
  EXPECT_EQ(s.icoBack, 17);
  EXPECT_EQ(s.ipat, 40);

  // This record keeps its colours as whole 32-bit numbers: 0xFF000000 stays as it is, where
  // MSWord_readCOLORREF would turn an automatic colour into zeros.
  Bytes shd10 = cat({u32(0x00112233), u32(0xFF000000), u16(14)});
  SHDW10 wide;
  cursor = shd10.data();
  MSWord_readSHDW10(&cursor, &wide);
  EXPECT_EQ(cursor, shd10.data() + msword_size::kShd);
  EXPECT_EQ(wide.cvFore, 0x00112233u);
  EXPECT_EQ(wide.cvBack, 0xFF000000u);
  EXPECT_EQ(wide.ipat, 14);

  Bytes tlp = cat({u16(21), u16(0xFFFF)});
  TLP t;
  cursor = tlp.data();
  MSWord_readTLP(&cursor, &t);
  EXPECT_EQ(cursor, tlp.data() + msword_size::kTlp);
  EXPECT_EQ(t.itl, 21u);
  EXPECT_EQ(t.flags, msword_tlp::kFlagBits);

  // bx 2, by 1, wr 3, wrk 5, fBelowText.
  Bytes fspa = cat({u32(1025), u32(static_cast<uint32_t>(-10)), u32(20), u32(300), u32(400),
                    u16(2 << 1 | 1 << 3 | 3 << 5 | 5 << 9 | 1 << 14), u32(0)});
  // The flag word packed above is 0x4A6C. The single-bit fields expected to be 0 lie beside the
  // filled ones, so a shift that is off by one would spill into them. The structure is 5 * 4 + 2 +
  // 4 = 26 bytes.
  FSPA f;
  cursor = fspa.data();
  MSWord_readFSPA(&cursor, &f);
  EXPECT_EQ(cursor, fspa.data() + msword_size::kFspa);
  EXPECT_EQ(f.spid, 1025);
  // The coordinates are signed: 0xFFFFFFF6 must come back as -10.
  EXPECT_EQ(f.xaLeft, -10);
  EXPECT_EQ(f.yaBottom, 400);
  EXPECT_EQ(f.fHdr, 0);
  EXPECT_EQ(f.bx, 2);
  EXPECT_EQ(f.by, 1);
  EXPECT_EQ(f.wr, 3);
  EXPECT_EQ(f.wrk, 5);
  EXPECT_EQ(f.fRcaSimple, 0);
  EXPECT_EQ(f.fBelowText, 1);
  EXPECT_EQ(f.fAnchorLock, 0);
}

TEST(PropertyDefaults, FreshRecordsStartFromTheirDefaults) {
  SEP sep;
  initSEP(&sep);
  // A US Letter portrait page with 1.25-inch side and 1-inch top and bottom margins.
  EXPECT_EQ(sep.xaPage, 8u * 1440 + 720);
  EXPECT_EQ(sep.yaPage, 11u * 1440);
  EXPECT_EQ(sep.dmOrientPage, 1);
  EXPECT_EQ(sep.dxaLeft, 1800u);
  EXPECT_EQ(sep.dxaRight, 1800u);
  EXPECT_EQ(sep.dyaTop, 1440u);
  EXPECT_EQ(sep.dyaBottom, 1440u);
  // The Given fields tell a margin set by the file from a default one, so they start at 0 although
  // the margins themselves have values.
  EXPECT_EQ(sep.dxaLeftGiven + sep.dxaRightGiven + sep.dyaTopGiven + sep.dyaBottomGiven, 0u);
  EXPECT_EQ(sep.dyaHdrTop, 720u);
  EXPECT_EQ(sep.dyaHdrBottom, 720u);
  EXPECT_EQ(sep.dzaGutter, 0u);
  EXPECT_EQ(sep.bkc, 2);
  EXPECT_EQ(sep.fEndnote, 1);
  EXPECT_EQ(sep.pgnStart, 1);
  EXPECT_EQ(sep.fEvenlySpaced, 1);
  EXPECT_EQ(sep.dxaColumns, 720u);
  EXPECT_EQ(sep.dxaPgn, 720);
  EXPECT_EQ(sep.dyaPgn, 720);

  PAP pap;
  initPAP(&pap);
  EXPECT_EQ(pap.istd, MSWord_NoStyle);
  // With fMultLinespace set, 240 stands for one line rather than a fixed height.
  EXPECT_EQ(pap.dyaLine, 240) << "single spacing";
  EXPECT_EQ(pap.fMultLinespace, 1);
  EXPECT_EQ(pap.pcVert, 3);
  EXPECT_EQ(pap.pcHorz, 3);
  EXPECT_EQ(pap.fWidowControl, 1);
  // One sum for three flags of 1 each.
  EXPECT_EQ(pap.fKinsoku + pap.fTopLinePunct + pap.fAutoSpaceDE, 3);
  EXPECT_EQ(pap.itbdMac, 0);
  EXPECT_EQ(pap.jc, 0);

  CHP chp;
  initCHP(&chp);
  EXPECT_EQ(chp.hps, 20);
  EXPECT_EQ(chp.lid0, 0x0400);
  EXPECT_EQ(chp.lid1, 0x0400);
  EXPECT_EQ(chp.wCharScale, 100);
  EXPECT_EQ(chp.fcPic, 0xFFFFFFFFu);
  EXPECT_EQ(chp.istd, MSWord_NoStyle);
  EXPECT_EQ(chp.istdPara, MSWord_NoStyle);
  EXPECT_EQ(chp.fUsePgsuSettings, 255);
  EXPECT_EQ(chp.fBold + chp.ico + chp.kul, 0);

  BRC brc;
  initBRC(&brc);
  EXPECT_EQ(brc.brcType, 0);
  EXPECT_EQ(brc.colour.alpha, MSWord_NoColour);

  TC tc;
  initTC(&tc);
  // Relies on the four sides being numbered without a gap from kTop to kRight, with the diagonals
  // outside that range. The alpha of 255 marks a side no colour was read for, since the readers
  // above leave 0; the diagonals start at 0 instead.
  for (int side = msword_tc::kTop; side <= msword_tc::kRight; side++) EXPECT_EQ(tc.rgbrc[side].colour.alpha, 255);
  EXPECT_EQ(tc.rgbrc[msword_tc::kDiagonalDown].colour.alpha, 0);
  EXPECT_EQ(tc.rgbrc[msword_tc::kDiagonalUp].colour.alpha, 0);

  TAP tap;
  initTAP(&tap);
  EXPECT_EQ(tap.itcMac, 0);
  // The last of the 64 cells is prepared although itcMac is 0, so cells can be added later without
  // initialising them first.
  EXPECT_EQ(tap.rgtc[63].rgbrc[msword_tc::kRight].colour.alpha, 255);
  EXPECT_EQ(tap.rgtc[0].rgbrc[msword_tc::kDiagonalUp].colour.alpha, 0);
  for (const BRC &b : tap.rgbrcTable) EXPECT_EQ(b.colour.alpha, 255);
}

}  // namespace
