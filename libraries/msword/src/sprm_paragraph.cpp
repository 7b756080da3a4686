// The paragraph modifiers: each changes a paragraph's PAP by its opcode, with its borders by side, style
// changes that keep the paragraph's place in a table, tab stop changes and the lists kept in the Data
// stream.
#include <utility>

#include "msword/lists.h"
#include "msword/properties.h"
#include "msword/sprm.h"
#include "msword/structures.h"
#include "pal/mem.h"
#include "sprm_internal.h"

namespace {

using msword_internal::ByteField;
using msword_internal::Operand;
using msword_internal::WordField;

constexpr ByteField<PAP> kByteFields[] = {
    {0x2404, &PAP::fSideBySide},  {0x2405, &PAP::fKeep},
    {0x2406, &PAP::fKeepFollow},  {0x2407, &PAP::fPageBreakBefore},
    {0x2408, &PAP::brcl},         {0x2409, &PAP::brcp},
    {0x240C, &PAP::fNoLnn},       {0x2416, &PAP::fInTable},
    {0x2417, &PAP::fTtp},         {0x244C, &PAP::fTtp},
    {0x2423, &PAP::wr},           {0x2431, &PAP::fWidowControl},
    {0x2434, &PAP::fKinsoku},     {0x2437, &PAP::fTopLinePunct},
    {0x2438, &PAP::fAutoSpaceDE}, {0x244B, &PAP::fInnerTableCell},
    {0x260A, &PAP::ilvl},
};

constexpr WordField<PAP> kWordFields[] = {
    {0x460B, &PAP::ilfo},
};

// 16-bit operands kept in 32-bit slots.
struct WideField {
  uint16_t opcode;
  uint32_t PAP::*field;
};
constexpr WideField kWideFields[] = {
    {0x4622, &PAP::dxaFromText}, {0x842F, &PAP::dxaFromText}, {0x842E, &PAP::dyaFromText}, {0x840E, &PAP::dxaRight},
    {0x840F, &PAP::dxaLeft},     {0x8411, &PAP::dxaLeft1},    {0xA413, &PAP::dyaBefore},   {0xA414, &PAP::dyaAfter},
};

// Signed 16-bit positions of a frame.
struct PositionField {
  uint16_t opcode;
  int16_t PAP::*field;
};
constexpr PositionField kPositionFields[] = {
    {0x8418, &PAP::dxaAbs},
    {0x8419, &PAP::dyaAbs},
    {0x841A, &PAP::dxaWidth},
};

// The space an automatic before or after spacing gives.
constexpr uint32_t kAutoSpacing = 280;
// Tab descriptors: an alignment above 4 (7 is bar) and a leader above 4 are taken as none.
constexpr uint8_t kTabBar = 7;
constexpr uint8_t kLastLeader = 4;

// Alignment 0 (left) and 2 (right) trade places in a right-to-left paragraph.
void swapSides(PAP *pap) {
  if (pap->jc == 0)
    pap->jc = 2;
  else if (pap->jc == 2)
    pap->jc = 0;
}

BRC *sideOf(PAP *pap, int side) {
  BRC *sides[] = {&pap->brcTop, &pap->brcLeft, &pap->brcBottom, &pap->brcRight};
  return sides[side];
}

// A border of one of the four families, placed by side in opcode order.
long setBorder(const Operand &op, int side, uint32_t bytes, void (*reader)(const uint8_t **, BRC *), bool keepIco,
               PAP *pap) {
  if (!op.holds(bytes)) return MSWord_Err_SprmOperand;
  BRC brc;
  initBRC(&brc);
  const uint8_t *cursor = op.at(0);
  reader(&cursor, &brc);
  BRC *target = sideOf(pap, side);
  // The full-colour form has no colour index: the one an older form gave stays.
  if (keepIco) brc.ico = target->ico;
  *target = brc;
  return 0;
}

// sprmPIstd: the style's properties, the paragraph keeping its place in a table.
void changeStyle(uint16_t requested, PAP *pap, wordDocInfo *docInfo) {
  uint16_t istd = docInfo->defaultParagraphStyle;
  const StyleEntry *style = msword_internal::paragraphStyle(docInfo, requested, &istd);
  if (style == nullptr) {
    pap->istd = istd;
    return;
  }
  uint32_t itap = pap->itap;
  uint8_t fInTable = pap->fInTable, fTtp = pap->fTtp, fInnerTableCell = pap->fInnerTableCell;
  *pap = style->pap;
  pap->itap = itap;
  pap->fInTable = fInTable;
  pap->fTtp = fTtp;
  pap->fInnerTableCell = fInnerTableCell;
}

// sprmPIstdPermute: as the character form, the paragraph changing to the style its style maps to.
long permuteStyle(const Operand &op, PAP *pap, wordDocInfo *docInfo) {
  if (!op.holds(6)) return MSWord_Err_SprmOperand;
  uint32_t first = op.u16(2), last = op.u16(4), current = pap->istd;
  if (current < first || current > last || 6 + 2 * (last - first + 1) > op.size()) return 0;
  if (docInfo->styles == nullptr || docInfo->cstd == 0) return 0;
  changeStyle(op.u16(6 + 2 * (current - first)), pap, docInfo);
  return 0;
}

// Removes every stop within close of position; the ascending list is scanned up to the first stop past it.
void deleteTab(int32_t position, int32_t close, PAP *pap) {
  uint32_t n = pap->itbdMac < MSWord_MaxTabs ? pap->itbdMac : MSWord_MaxTabs;
  for (uint32_t i = 0; i < n;) {
    int32_t at = pap->rgdxaTab[i];
    if (at > position + close) break;
    if (at < position - close) {
      i++;
      continue;
    }
    for (uint32_t j = i + 1; j < n; j++) {
      pap->rgdxaTab[j - 1] = pap->rgdxaTab[j];
      pap->rgtbd[j - 1] = pap->rgtbd[j];
    }
    n--;
  }
  pap->itbdMac = static_cast<uint16_t>(n);
}

// Gives the stop at position the descriptor, or inserts it in order while the list has room.
void addTab(int16_t position, uint8_t descriptor, PAP *pap) {
  uint8_t jc = descriptor & 7;
  uint8_t tlc = (descriptor >> 3) & 7;
  TBD tbd{static_cast<uint8_t>(jc == kTabBar ? 0 : jc), static_cast<uint8_t>(tlc > kLastLeader ? 0 : tlc)};
  uint32_t n = pap->itbdMac < MSWord_MaxTabs ? pap->itbdMac : MSWord_MaxTabs;
  uint32_t i = 0;
  while (i < n && pap->rgdxaTab[i] < position) i++;
  if (i < n && pap->rgdxaTab[i] == position) {
    pap->rgtbd[i] = tbd;
    return;
  }
  if (n >= MSWord_MaxTabs) return;
  for (uint32_t j = n; j > i; j--) {
    pap->rgdxaTab[j] = pap->rgdxaTab[j - 1];
    pap->rgtbd[j] = pap->rgtbd[j - 1];
  }
  pap->rgdxaTab[i] = position;
  pap->rgtbd[i] = tbd;
  pap->itbdMac = static_cast<uint16_t>(n + 1);
}

// sprmPChgTabsPapx and sprmPChgTabs: the deleted positions (with their close distances for the second), then
// the added positions with their descriptors.
long changeTabs(const Operand &op, bool withClose, PAP *pap) {
  if (!op.holds(1)) return MSWord_Err_SprmOperand;
  uint32_t deleted = op.byte();
  uint32_t addedAt = 1 + deleted * (withClose ? 4 : 2);
  if (!op.holds(addedAt + 1)) return MSWord_Err_SprmOperand;
  uint32_t added = op.byte(addedAt);
  if (!op.holds(addedAt + 1 + 3 * added)) return MSWord_Err_SprmOperand;
  for (uint32_t i = 0; i < deleted; i++) {
    int32_t close = withClose ? op.u16(1 + 2 * deleted + 2 * i) : 0;
    deleteTab(op.i16(1 + 2 * i), close, pap);
  }
  uint32_t positions = addedAt + 1, descriptors = positions + 2 * added;
  for (uint32_t i = 0; i < added; i++) addTab(op.i16(positions + 2 * i), op.byte(descriptors + i), pap);
  return 0;
}

// sprmPHugePapx: the paragraph's list is kept in the Data stream, {u16 cb, cb bytes} at the offset.
long applyDataStreamList(const Operand &op, PAP *pap, TAP *tap, wordDocInfo *docInfo) {
  if (!op.holds(4)) return MSWord_Err_SprmOperand;
  uint32_t offset = op.u32();
  uint8_t *head = nullptr;
  long err = MSWord_readStreamBytes(docInfo->data, offset, 2, &head);
  if (err != 0) return err;
  uint32_t cb = readUint16NoInc(head);
  Pal_Mem_free(head);
  uint8_t *list = nullptr;
  if ((err = MSWord_readStreamBytes(docInfo->data, offset, cb + 2, &list)) != 0) return err;
  pal::MemPtr<uint8_t> guard(list);
  return msword_internal::applyModifiers(list + 2, cb, UpxList_ParagraphList, pap, nullptr, tap, docInfo, true);
}

// sprmPTIstdInfo: the table style whose conditional formats apply, and the paragraph's cnf bits.
long setTableStyle(const Operand &op, PAP *pap, const wordDocInfo *docInfo) {
  if (!op.holds(10)) return MSWord_Err_SprmOperand;
  uint16_t istd = op.u16();
  bool usable = docInfo->styles != nullptr && istd < docInfo->cstd && docInfo->styles[istd].defined != 0 &&
                docInfo->styles[istd].regions != nullptr;
  pap->istdTable = usable ? istd : 0;
  pap->cnf = op.u16(8);
  return 0;
}

}  // namespace

long MSWord_Sprm_ParagraphSprmPAP(const SprmInfo *info, PAP *pap, TAP *tap, wordDocInfo *docInfo) {
  bool handled = false;
  long err = msword_internal::setPlainField(info, pap, kByteFields, kWordFields, &handled);
  if (handled) return err;
  const Operand op(info);
  for (const WideField &f : kWideFields) {
    if (f.opcode != info->opcode) continue;
    if (!op.holds(2)) return MSWord_Err_SprmOperand;
    pap->*f.field = op.u16();
    return 0;
  }
  for (const PositionField &f : kPositionFields) {
    if (f.opcode != info->opcode) continue;
    if (!op.holds(2)) return MSWord_Err_SprmOperand;
    pap->*f.field = op.i16();
    return 0;
  }
  const uint16_t opcode = info->opcode;
  if (opcode >= 0x4424 && opcode <= 0x4427)  // the Word 6 borders
    return setBorder(op, opcode - 0x4424, msword_size::kBrcW6, MSWord_readBrcW6, false, pap);
  if (opcode >= 0x461C && opcode <= 0x461F)  // sprmPBrcTop10 to sprmPBrcRight10
    return setBorder(op, opcode - 0x461C, msword_size::kBrc10, MSWord_readBrc10, false, pap);
  if (opcode >= 0x6424 && opcode <= 0x6427)  // sprmPBrcTop80 to sprmPBrcRight80
    return setBorder(op, opcode - 0x6424, msword_size::kBrc80, MSWord_readBrc80, false, pap);
  if (opcode >= 0xC64E && opcode <= 0xC651)  // sprmPBrcTop to sprmPBrcRight
    return setBorder(op, opcode - 0xC64E, msword_size::kBrc, MSWord_readBrc, true, pap);
  switch (opcode) {
    case 0x2403:  // sprmPJc80
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      pap->jc = op.byte();
      pap->flags |= msword_pap::kJcFromJc80;
      return 0;
    case 0x2461:  // sprmPJc: logical alignment, which a right-to-left paragraph mirrors
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      pap->jc = op.byte();
      pap->flags &= ~msword_pap::kJcFromJc80;
      if (pap->fBiDi == 1) swapSides(pap);
      return 0;
    case 0x2441:  // sprmPFBiDi
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      pap->fBiDi = op.byte();
      if (pap->fBiDi == 1 && (pap->flags & msword_pap::kJcFromJc80) == 0) swapSides(pap);
      return 0;
    case 0x245B:  // sprmPFDyaBeforeAuto
    case 0x245C:  // sprmPFDyaAfterAuto
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      if (op.byte() != 0) (opcode == 0x245B ? pap->dyaBefore : pap->dyaAfter) = kAutoSpacing;
      return 0;
    case 0x261B:  // sprmPPc
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      pap->pcHorz = op.byte() >> 6;
      pap->pcVert = (op.byte() >> 4) & 3;
      return 0;
    case 0x2640:  // sprmPOutLvl
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      pap->lvl = op.byte();
      pap->flags |= msword_pap::kLvlGiven;
      return 0;
    case 0x442D:  // sprmPShd80
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      MSWord_Sprm_setSHD(op.u16(), &pap->shd);
      pap->shadingFlag |= 1;
      return 0;
    case 0x4600:  // sprmPIstd
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      changeStyle(op.u16(), pap, docInfo);
      return 0;
    case 0x6412:  // sprmPDyaLine
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      pap->dyaLine = op.i16();
      pap->fMultLinespace = op.u16(2) & 1;
      return 0;
    case 0x646B:  // sprmPTableProps
    case 0x6649:  // sprmPItap
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      (opcode == 0x646B ? pap->tableProps : pap->itap) = op.u32();
      return 0;
    case msword_sprm::kPHugePapx:
      return applyDataStreamList(op, pap, tap, docInfo);
    case 0xC601:  // sprmPIstdPermute
      return permuteStyle(op, pap, docInfo);
    case 0xC60D:  // sprmPChgTabsPapx
      return changeTabs(op, false, pap);
    case 0xC615:  // sprmPChgTabs
      return changeTabs(op, true, pap);
    case 0xC63E:  // sprmPAnld80
      if (!op.holds(MSWord_isWord97(docInfo) ? MSWord_AnldBytes97 : MSWord_AnldBytes6)) return MSWord_Err_SprmOperand;
      return readAnld(op.at(0), &pap->anld, docInfo);
    case 0xC66C:  // sprmPTIstdInfo
      return setTableStyle(op, pap, docInfo);
    default:
      return MSWord_Err_SprmNotHandled;
  }
}
