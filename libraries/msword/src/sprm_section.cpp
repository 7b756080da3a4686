// The section modifiers: each changes a section's SEP by its opcode, with the page borders, the column
// widths and spacings, the revision mark of the properties and the outline numbering of the section.
#include "msword/lists.h"
#include "msword/properties.h"
#include "msword/sprm.h"
#include "msword/structures.h"
#include "sprm_internal.h"

namespace {

using msword_internal::ByteField;
using msword_internal::Operand;
using msword_internal::WordField;

// An opcode listed in this table or the next is finished inside setPlainField, so the later steps
// of the dispatcher don't see it. A modifier that needs more than one value stored doesn't belong
// here.
constexpr ByteField<SEP> kByteFields[] = {
    {0x3000, &SEP::cnsPgn},    {0x3001, &SEP::iHeadingPgn},  {0x3005, &SEP::fEvenlySpaced}, {0x3006, &SEP::fUnlocked},
    {0x3009, &SEP::bkc},       {0x300A, &SEP::fTitlePage},   {0x300D, &SEP::fAutoPgn},      {0x300E, &SEP::nfcPgn},
    {0x3011, &SEP::fPgnRestart}, {0x3012, &SEP::fEndnote},   {0x3013, &SEP::lnc},           {0x3014, &SEP::grpfIhdt},
    {0x3019, &SEP::fLBetween}, {0x301A, &SEP::vjc},          {0x301D, &SEP::dmOrientPage},  {0x3228, &SEP::fBiDi},
    {0x322A, &SEP::fRTLGutter},
};

constexpr WordField<SEP> kWordFields[] = {
    {0x5007, &SEP::dmBinFirst}, {0x5008, &SEP::dmBinOther}, {0x500B, &SEP::ccolM1},  {0x5015, &SEP::nLnnMod},
    {0x501B, &SEP::lnnMin},     {0x501C, &SEP::pgnStart},   {0x5026, &SEP::dmPaperReq}, {0x5032, &SEP::clm},
    {0x5033, &SEP::wTextFlow},  {0x522F, &SEP::pgbProp},    {0x9016, &SEP::dxaLnn},  {0xB00F, &SEP::dyaPgn},
    {0xB010, &SEP::dxaPgn},
};

// 16-bit operands kept in 32-bit slots; the margins also say that they were given.
struct WideField {
  uint16_t opcode;
  uint32_t SEP::*field;
  // Null for a field that keeps no such mark; the dispatcher tests for that before it writes
  // through the pointer.
  uint32_t SEP::*given;
};
constexpr WideField kWideFields[] = {
    {0x900C, &SEP::dxaColumns, nullptr},  {0x9031, &SEP::dyaLinePitch, nullptr}, {0xB017, &SEP::dyaHdrTop, nullptr},
    {0xB018, &SEP::dyaHdrBottom, nullptr}, {0xB01F, &SEP::xaPage, nullptr},      {0xB020, &SEP::yaPage, nullptr},
    {0xB025, &SEP::dzaGutter, nullptr},   {0x9023, &SEP::dyaTop, &SEP::dyaTopGiven},
    {0x9024, &SEP::dyaBottom, &SEP::dyaBottomGiven}, {0xB021, &SEP::dxaLeft, &SEP::dxaLeftGiven},
    {0xB022, &SEP::dxaRight, &SEP::dxaRightGiven},
};

// The page borders in opcode order.
constexpr uint16_t kBrcTop80 = 0x702B;
// The four border opcodes must stay consecutive, because the distance from kBrcTop80 is the index
// of the side: 0x702D - 0x702B = 2, the bottom.
constexpr uint16_t kBrcRight80 = 0x702E;
constexpr uint16_t kDxtCharSpace = 0x7030;
constexpr uint16_t kOlstAnm = 0xD202;
constexpr uint16_t kPropRMark = 0xD227;
constexpr uint16_t kDxaColWidth = 0xF203;
constexpr uint16_t kDxaColSpacing = 0xF204;

// The outline numbering operand: nine levels, fRestartHdn, then the level texts.
constexpr uint32_t kOlstBytes = 212;
constexpr uint32_t kAnlvBytes = 16;
constexpr uint32_t kRestartHdnAt = 144;
// The offsets fit together: nine levels of 16 bytes end at 144, where the restart byte stands, and
// the 64 bytes from 148 to 212 are the texts. The three bytes after the restart byte are not read.
constexpr uint32_t kOlstTextAt = 148;
constexpr uint32_t kPropRMarkBytes = 7;
constexpr uint32_t kColumnBytes = 3;

long setPageBorder(const Operand &op, int side, SEP *sep) {
  if (!op.holds(msword_size::kBrc80)) return MSWord_Err_SprmOperand;
  BRC *sides[] = {&sep->brcTop, &sep->brcLeft, &sep->brcBottom, &sep->brcRight};
  BRC brc;
  // The starting values are needed because MSWord_readBrc80 writes only the type when the file
  // says there is no border. The finished record replaces the side whole, so nothing of an earlier
  // border stays behind.
  initBRC(&brc);
  const uint8_t *cursor = op.at(0);
  MSWord_readBrc80(&cursor, &brc);
  *sides[side] = brc;
  return 0;
}

// sprmSOlstAnm: the section's outline numbering, after which every list numbers afresh.
long setOutlineNumbering(const Operand &op, SEP *sep, wordDocInfo *docInfo) {
  // This one check covers the reads of both branches below, which have no checks of their own.
  if (!op.holds(kOlstBytes)) return MSWord_Err_SprmOperand;
  for (uint32_t i = 0; i < 9; i++) MSWord_Sprm_setANLV(op.at(kAnlvBytes * i), &sep->olstAnm[i]);
  sep->fRestartHdn = op.byte(kRestartHdnAt);
  if (MSWord_isWord97(docInfo)) {
    // Here the texts are 32 characters of two bytes; the last is read at 148 + 62 = 210 and ends
    // exactly at 212.
    for (uint32_t i = 0; i < 32; i++) sep->rgxch[i] = op.u16(kOlstTextAt + 2 * i);
    // In this branch the lists start afresh only when the restart byte is exactly 1; otherwise
    // their counters are left alone.
    return sep->fRestartHdn == 1 ? resetListNumbering(docInfo) : 0;
  }
  // The conversion uses the levels and the restart byte stored above, so it has to follow them. If
  // it fails, its error is returned and the numbering is not reset.
  long err = convertOlstToOutlineLevel(sep->olstAnm, sep->fRestartHdn, op.at(kOlstTextAt), docInfo);
  return err != 0 ? err : resetListNumbering(docInfo);
}

// sprmSDxaColWidth and sprmSDxaColSpacing: a column's width in the even slot, its spacing in the odd one.
long setColumn(const Operand &op, bool spacing, SEP *sep) {
  if (!op.holds(kColumnBytes)) return MSWord_Err_SprmOperand;
  // The first operand byte is the column: the spacing of column 3 goes to slot 2 * 3 + 1 = 7, its
  // width to slot 6.
  uint32_t slot = static_cast<uint8_t>(2 * op.byte() + (spacing ? 1 : 0));
  constexpr uint32_t kSlots = sizeof sep->rgdxaColumnWidthSpacing / sizeof sep->rgdxaColumnWidthSpacing[0];
  // A slot past the end of the array is dropped and still counts as success, so the caller gets no
  // error for it.
  if (slot < kSlots) sep->rgdxaColumnWidthSpacing[slot] = op.u16(1);
  return 0;
}

}  // namespace

long MSWord_Sprm_SectionSprmSEP(const SprmInfo *info, SEP *sep, wordDocInfo *docInfo) {
  bool handled = false;
  // The flag, not the error, tells whether the opcode was found: an error that comes with handled
  // set is passed on and no other table is tried.
  long err = msword_internal::setPlainField(info, sep, kByteFields, kWordFields, &handled);
  if (handled) return err;
  Operand op(info);
  for (const WideField &f : kWideFields) {
    if (f.opcode != info->opcode) continue;
    if (!op.holds(2)) return MSWord_Err_SprmOperand;
    sep->*f.field = op.u16();
    // The mark keeps a margin given as 1800 apart from the 1800 that initSEP puts there, since the
    // value alone can't show the difference.
    if (f.given != nullptr) sep->*f.given = 1;
    return 0;
  }
  const uint16_t opcode = info->opcode;
  if (opcode >= kBrcTop80 && opcode <= kBrcRight80) return setPageBorder(op, opcode - kBrcTop80, sep);
  switch (opcode) {
    case kDxtCharSpace:
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      sep->dxtCharSpace = op.u32();
      return 0;
    case kOlstAnm:
      return setOutlineNumbering(op, sep, docInfo);
    case kPropRMark:
      if (!op.holds(kPropRMarkBytes)) return MSWord_Err_SprmOperand;
      sep->fPropRMark = op.byte();
      sep->ibstPropRMark = op.u16(1);
      // The date follows one byte and one 16-bit index, hence offset 3; its four bytes end at 7,
      // the size checked above.
      MSWord_Sprm_setDTTM(op.u32(3), &sep->dttmPropRMark);
      return 0;
    case kDxaColWidth:
    case kDxaColSpacing:
      return setColumn(op, opcode == kDxaColSpacing, sep);
    default:
      return MSWord_Err_SprmNotHandled;
  }
}
