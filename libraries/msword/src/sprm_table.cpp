// The table row and picture modifiers: each changes a row's TAP or a picture's PIC by its opcode, with the
// row definition, the cell shadings, the cell borders and the row's position, and the picture's borders,
// scale and crop.
//
// Cell indexes come from the file as bytes; every one is held to the 64 cells and 65 boundaries a row has.
#include <algorithm>
#include <iterator>

#include "msword/properties.h"
#include "msword/sprm.h"
#include "msword/structures.h"
#include "sprm_internal.h"

namespace {

using msword_internal::ByteField;
using msword_internal::Operand;
using msword_internal::WordField;

constexpr ByteField<TAP> kTableBytes[] = {
    {0x3403, &TAP::fCantSplit},
    {0x3404, &TAP::fTableHeader},
};
constexpr WordField<TAP> kTableWords[] = {
    {0x5400, &TAP::jc},
    {0x560B, &TAP::fBiDi},
};

namespace op {
constexpr uint16_t kTlp = 0x740A;
constexpr uint16_t kDyaRowHeight = 0x9407;
constexpr uint16_t kDxaAbs = 0x940E;
constexpr uint16_t kDxaLeft = 0x9601;
constexpr uint16_t kDxaGapHalf = 0x9602;
constexpr uint16_t kTableBorders80 = 0xD605;
constexpr uint16_t kTableBorders = 0xD613;
constexpr uint16_t kTableBordersW6 = 0xD66F;
constexpr uint16_t kDefTable10 = 0xD606;
constexpr uint16_t kDefTable = 0xD608;
constexpr uint16_t kDefTableW6 = 0xD66E;
constexpr uint16_t kDefTableShd80 = 0xD609;
constexpr uint16_t kDefTableShd = 0xD612;
constexpr uint16_t kDefTableShd2nd = 0xD616;
constexpr uint16_t kDefTableShd3rd = 0xD60C;
constexpr uint16_t kBrcTopCv = 0xD61A;
constexpr uint16_t kBrcRightCv = 0xD61D;
constexpr uint16_t kSetBrc80 = 0xD620;
constexpr uint16_t kSetBrc = 0xD62F;
constexpr uint16_t kVertMerge = 0xD62B;
constexpr uint16_t kPicBrcl = 0x2E00;
constexpr uint16_t kPicBrcTopW6 = 0x4C02;
constexpr uint16_t kPicBrcRightW6 = 0x4C05;
constexpr uint16_t kPicBrcTop80 = 0x6C02;
constexpr uint16_t kPicBrcRight80 = 0x6C05;
constexpr uint16_t kPicScale = 0xCE01;
}  // namespace op

// Row alignment from sprmTDxaAbs: centred or right-aligned.
constexpr uint16_t kCentred = 1;
constexpr uint16_t kRightAligned = 2;
constexpr uint8_t kDxaAbsCentreBit = 1u << 2;
// The head of sprmTSetBrc80 and sprmTSetBrc: itcFirst, itcLim, the borders to apply.
constexpr uint32_t kSetBrcHead = 3;
constexpr int kCellBorders = 6;
// The first cell of each of the three ten-byte shading modifiers.
constexpr uint32_t kShd2ndFirst = 22;
constexpr uint32_t kShd3rdFirst = 44;
// sprmPicScale: mx, my and the four crop values.
constexpr uint32_t kPicScaleBytes = 12;
// The single, thick and double borders of sprmPicBrcl, by its operand.
constexpr uint8_t kBrclTypes[] = {1, 2, 3, 1};
constexpr int32_t kBrclWidth = 2730;  // 1/24 inch
constexpr int32_t kBrclSpace = 910;   // 1 point

// The cell count of the row, as far as a row can hold cells.
uint32_t cells(const TAP *tap) {
  return tap->itcMac <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(tap->itcMac), MSWord_MaxCells);
}

// Six borders of one family into the table's borders.
long setTableBorders(const Operand &op, uint32_t size, void (*reader)(const uint8_t **, BRC *), TAP *tap) {
  if (!op.holds(kCellBorders * size)) return MSWord_Err_SprmOperand;
  const uint8_t *cursor = op.at(0);
  for (BRC &brc : tap->rgbrcTable) {
    BRC read;
    initBRC(&read);
    reader(&cursor, &read);
    brc = read;
  }
  return 0;
}

// sprmTDefTable and its older forms: the cell count, the boundaries and a descriptor per cell.
long defineRow(const Operand &op, uint32_t tcSize, void (*reader)(const uint8_t **, TC *), TAP *tap) {
  if (op.size() == 0 || !op.holds(1)) return MSWord_Err_SprmOperand;
  const uint32_t n = op.size();
  tap->itcMac = static_cast<int16_t>(std::min<uint32_t>(op.byte(), MSWord_MaxCells));
  const uint32_t count = cells(tap);
  uint32_t at = 1;
  for (uint32_t i = 0; i <= count && n - at >= 2; i++, at += 2) tap->rgdxaCenter[i] = op.i16(at);
  for (uint32_t i = 0; i < count && n - at >= tcSize; i++, at += tcSize) {
    const uint8_t *cursor = op.at(at);
    reader(&cursor, &tap->rgtc[i]);
  }
  return 0;
}

// sprmTDefTableShd and the two after it: ten-byte shadings of the cells from first on.
void setShadings(const Operand &op, uint32_t first, TAP *tap) {
  const uint32_t count = cells(tap);
  uint32_t at = 0;
  for (uint32_t i = 0; i < count && op.size() - at >= msword_size::kShd; i++, at += msword_size::kShd) {
    if (first + i >= MSWord_MaxCells) break;
    const uint8_t *cursor = op.at(at);
    MSWord_readSHDW10(&cursor, &tap->rgshd[first + i]);
  }
  tap->fShdTable = 1;
}

// sprmTSetBrc80 (the whole border) and sprmTSetBrc (only its colour) over the cells itcFirst to itcLim - 1.
long setCellBorders(const Operand &op, bool colourOnly, TAP *tap) {
  const uint32_t size = colourOnly ? msword_size::kBrc : msword_size::kBrc80;
  if (!op.holds(kSetBrcHead + size)) return MSWord_Err_SprmOperand;
  const uint32_t first = op.byte(0), limit = std::min<uint32_t>(op.byte(1), MSWord_MaxCells);
  const uint8_t which = op.byte(2);
  BRC brc;
  initBRC(&brc);
  const uint8_t *cursor = op.at(kSetBrcHead);
  (colourOnly ? MSWord_readBrc : MSWord_readBrc80)(&cursor, &brc);
  for (uint32_t cell = first; cell < limit; cell++) {
    for (int side = 0; side < kCellBorders; side++) {
      if ((which & (1u << side)) == 0) continue;
      BRC &target = tap->rgtc[cell].rgbrc[side];
      if (colourOnly)
        target.colour = brc.colour;
      else
        target = brc;
    }
  }
  return 0;
}

long applyTable(const Operand &o, uint16_t opcode, TAP *tap) {
  switch (opcode) {
    case op::kTlp: {
      if (!o.holds(msword_size::kTlp)) return MSWord_Err_SprmOperand;
      const uint8_t *cursor = o.at(0);
      MSWord_readTLP(&cursor, &tap->tlp);
      return 0;
    }
    case op::kDyaRowHeight:
      if (!o.holds(2)) return MSWord_Err_SprmOperand;
      tap->dyaRowHeight = o.u16();
      return 0;
    case op::kDxaAbs:
      if (!o.holds(2)) return MSWord_Err_SprmOperand;
      tap->jc = (o.byte() & kDxaAbsCentreBit) != 0 ? kCentred : kRightAligned;
      return 0;
    case op::kDxaLeft: {
      if (!o.holds(2)) return MSWord_Err_SprmOperand;
      // Every boundary moves, the one after the last cell too, so that each cell keeps its width.
      const int32_t shift = o.i16() - tap->dxaGapHalf - tap->rgdxaCenter[0];
      for (uint32_t i = 0; i <= cells(tap); i++)
        tap->rgdxaCenter[i] = static_cast<int16_t>(tap->rgdxaCenter[i] + shift);
      return 0;
    }
    case op::kDxaGapHalf: {
      if (!o.holds(2)) return MSWord_Err_SprmOperand;
      const int32_t gap = o.i16();
      tap->rgdxaCenter[0] = static_cast<int16_t>(tap->rgdxaCenter[0] + tap->dxaGapHalf - gap);
      tap->dxaGapHalf = gap;
      return 0;
    }
    case op::kTableBorders80:
      return setTableBorders(o, msword_size::kBrc80, MSWord_readBrc80, tap);
    case op::kTableBorders:
      return setTableBorders(o, msword_size::kBrc, MSWord_readBrc, tap);
    case op::kTableBordersW6:
      return setTableBorders(o, msword_size::kBrcW6, MSWord_readBrcW6, tap);
    case op::kDefTable:
      return defineRow(o, msword_size::kTc, MSWord_readTC, tap);
    case op::kDefTable10:
      return defineRow(o, msword_size::kTc10, MSWord_readTC10, tap);
    case op::kDefTableW6:
      return defineRow(o, msword_size::kTcW6, MSWord_readTCW6, tap);
    case op::kDefTableShd80: {
      const uint32_t count = cells(tap);
      for (uint32_t i = 0; i < count && o.size() >= msword_size::kShd80 * (i + 1); i++) {
        const uint8_t *cursor = o.at(msword_size::kShd80 * i);
        MSWord_readSHD(&cursor, &tap->rgshd80[i]);
      }
      return 0;
    }
    case op::kDefTableShd:
      setShadings(o, 0, tap);
      return 0;
    case op::kDefTableShd2nd:
      setShadings(o, kShd2ndFirst, tap);
      return 0;
    case op::kDefTableShd3rd:
      setShadings(o, kShd3rdFirst, tap);
      return 0;
    case op::kSetBrc80:
      return setCellBorders(o, false, tap);
    case op::kSetBrc:
      return setCellBorders(o, true, tap);
    case op::kVertMerge: {
      if (!o.holds(2)) return MSWord_Err_SprmOperand;
      const uint32_t cell = o.byte(0), value = o.byte(1);
      if (cell >= MSWord_MaxCells) return 0;
      uint16_t &flags = tap->rgtc[cell].flags;
      flags = static_cast<uint16_t>(flags & ~(msword_tc::kVertMerge | msword_tc::kVertRestart));
      if ((value & 1) != 0) flags |= msword_tc::kVertMerge;
      if ((value & 2) != 0) flags |= msword_tc::kVertRestart;
      return 0;
    }
    default:
      break;
  }
  if (opcode >= op::kBrcTopCv && opcode <= op::kBrcRightCv) {
    if (!o.holds(msword_size::kColorRef)) return MSWord_Err_SprmOperand;
    const int side = opcode - op::kBrcTopCv;
    for (uint32_t i = 0; i < MSWord_MaxCells && o.size() >= msword_size::kColorRef * (i + 1); i++) {
      const uint8_t *cursor = o.at(msword_size::kColorRef * i);
      MSWord_readCOLORREF(&cursor, &tap->rgtc[i].rgbrc[side].colour);
    }
    return 0;
  }
  return MSWord_Err_SprmNotHandled;
}

BRC *pictureSide(PIC *pic, int side) {
  BRC *sides[] = {&pic->brcTop, &pic->brcLeft, &pic->brcBottom, &pic->brcRight};
  return sides[side];
}

long setPictureBorder(const Operand &o, int side, uint32_t size, void (*reader)(const uint8_t **, BRC *), PIC *pic) {
  if (!o.holds(size)) return MSWord_Err_SprmOperand;
  BRC brc;
  initBRC(&brc);
  const uint8_t *cursor = o.at(0);
  reader(&cursor, &brc);
  *pictureSide(pic, side) = brc;
  return 0;
}

}  // namespace

long MSWord_Sprm_TableSprmTAP(const SprmInfo *info, TAP *tap, wordDocInfo *) {
  bool handled = false;
  long err = msword_internal::setPlainField(info, tap, kTableBytes, kTableWords, &handled);
  if (handled) return err;
  return applyTable(Operand(info), info->opcode, tap);
}

long MSWord_Sprm_PictureSprmPIC(const SprmInfo *info, PIC *pic, wordDocInfo *) {
  Operand o(info);
  const uint16_t opcode = info->opcode;
  if (opcode == op::kPicBrcl) {
    if (!o.holds(1)) return MSWord_Err_SprmOperand;
    const uint8_t b = o.byte();
    if (b >= std::size(kBrclTypes)) return MSWord_Err_PictureBorder;
    for (int side = 0; side < 4; side++) {
      BRC *brc = pictureSide(pic, side);
      initBRC(brc);
      brc->brcType = kBrclTypes[b];
      brc->ico = 1;
      brc->width = kBrclWidth;
      brc->space = kBrclSpace;
    }
    return 0;
  }
  if (opcode >= op::kPicBrcTopW6 && opcode <= op::kPicBrcRightW6)
    return setPictureBorder(o, opcode - op::kPicBrcTopW6, msword_size::kBrcW6, MSWord_readBrcW6, pic);
  if (opcode >= op::kPicBrcTop80 && opcode <= op::kPicBrcRight80)
    return setPictureBorder(o, opcode - op::kPicBrcTop80, msword_size::kBrc80, MSWord_readBrc80, pic);
  if (opcode == op::kPicScale) {
    if (!o.holds(kPicScaleBytes)) return MSWord_Err_SprmOperand;
    uint16_t PIC::*fields[] = {&PIC::mx,         &PIC::my,           &PIC::dxaCropLeft,
                               &PIC::dyaCropTop, &PIC::dxaCropRight, &PIC::dyaCropBottom};
    for (uint32_t i = 0; i < std::size(fields); i++) pic->*fields[i] = o.u16(2 * i);
    return 0;
  }
  return MSWord_Err_SprmNotHandled;
}
