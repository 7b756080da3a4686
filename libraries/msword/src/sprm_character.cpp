// The character modifiers: each changes a run's CHP by its opcode, with the toggled flags resolved against
// the run's styles, style changes, the majority rule and the conditional formats of table styles.
#include <cstring>
#include <initializer_list>

#include "msword/model.h"
#include "msword/properties.h"
#include "msword/sprm.h"
#include "msword/structures.h"
#include "sprm_internal.h"

namespace {

using msword_internal::ByteField;
using msword_internal::Operand;
using msword_internal::WordField;

// The field type of a table of contents.
constexpr int32_t kTocField = 13;

constexpr ByteField<CHP> kByteFields[] = {
    {0x0800, &CHP::fRMarkDel},  {0x0801, &CHP::fRMark},
    {0x0802, &CHP::fFldVanish}, {0x0806, &CHP::fData},
    {0x080A, &CHP::fOle2},      {0x0854, &CHP::fImprint},
    {0x0855, &CHP::fSpec},      {0x0856, &CHP::fObj},
    {0x0858, &CHP::fEmboss},    {0x0868, &CHP::fUsePgsuSettings},
    {0x2859, &CHP::sfxtText},   {0x286F, &CHP::idctHint},
    {0x2A3E, &CHP::kul},        {0x2A42, &CHP::ico},
    {0x2A48, &CHP::iss},        {0x2A53, &CHP::fDStrike},
};

constexpr WordField<CHP> kWordFields[] = {
    {0x4804, &CHP::ibstRMark},  {0x4807, &CHP::idslRMReason}, {0x4867, &CHP::idslRMReason}, {0x484B, &CHP::hpsKern},
    {0x4852, &CHP::wCharScale}, {0x4863, &CHP::ibstRMarkDel}, {0x486D, &CHP::lid0},         {0x4A41, &CHP::lid0},
    {0x486E, &CHP::lid1},       {0x4A43, &CHP::hps},          {0xCA49, &CHP::hps},
};

// The toggled flags by opcode.
struct Toggle {
  uint16_t opcode;
  uint8_t CHP::*flag;
};
constexpr Toggle kToggles[] = {
    {0x0835, &CHP::fBold},   {0x0836, &CHP::fItalic},    {0x0837, &CHP::fStrike}, {0x0838, &CHP::fOutline},
    {0x0839, &CHP::fShadow}, {0x083A, &CHP::fSmallCaps}, {0x083B, &CHP::fCaps},   {0x083C, &CHP::fVanish},
    {0x085C, &CHP::fBold},   {0x085D, &CHP::fItalic},
};
constexpr uint16_t kBoldBi = 0x085C;
constexpr uint16_t kItalicBi = 0x085D;
constexpr uint8_t kToggleFromStyle = 0x80;

// A font index and whether a modifier gave it.
long setFont(const Operand &op, uint16_t *font, uint32_t *given) {
  if (!op.holds(2)) return MSWord_Err_SprmOperand;
  *font = op.u16();
  *given = 1;
  return 0;
}

// Whether the run lies inside a field whose outermost field is a table of contents.
bool insideTableOfContents(const wordDocInfo *docInfo) {
  return MSWord_Edr_Document_outermostFieldType(docInfo->edrDocument) == kTocField;
}

// sprmCIstd: the character style's properties, then its index.
long changeStyle(const Operand &op, CHP *chp, wordDocInfo *docInfo) {
  if (!op.holds(2)) return MSWord_Err_SprmOperand;
  uint16_t istd = docInfo->defaultCharacterStyle;
  StyleEntry *style = msword_internal::characterStyle(docInfo, op.u16(), &istd);
  // Entries of a table of contents keep their own look instead of that of the links they are.
  if (style != nullptr && !(style->sti == msword_sti::kHyperlink && insideTableOfContents(docInfo))) {
    long err = rebuildStyle(istd, chp, docInfo);
    if (err != 0) return err;
  }
  chp->istd = istd;
  return 0;
}

// sprmCPlain: the properties of the run's character style, keeping whether the run is a special character.
void makePlain(CHP *chp, wordDocInfo *docInfo) {
  uint8_t fSpec = chp->fSpec;
  const StyleEntry *style = msword_internal::characterStyle(docInfo, chp->istd);
  if (style != nullptr)
    *chp = style->chp;
  else
    initCHP(chp);
  chp->fSpec = fSpec;
}

// sprmCIstdPermute: flag byte, spare byte, the first and the last (inclusive) index of the permutation,
// then the new index of each. A style outside it, or a table the operand cannot hold, changes nothing.
long permuteStyle(const Operand &op, CHP *chp, wordDocInfo *docInfo) {
  if (!op.holds(6)) return MSWord_Err_SprmOperand;
  uint32_t first = op.u16(2), last = op.u16(4), current = chp->istd;
  if (current < first || current > last || 6 + 2 * (last - first + 1) > op.size()) return 0;
  uint16_t istd = 0;
  const StyleEntry *style = msword_internal::characterStyle(docInfo, op.u16(6 + 2 * (current - first)), &istd);
  if (style == nullptr) return 0;
  *chp = style->chp;
  chp->istd = istd;
  return 0;
}

// sprmCMajority: where the run's properties equal those the operand gives a reference run, the run takes
// its character style's.
long applyMajority(const Operand &op, CHP *chp, wordDocInfo *docInfo) {
  CHP reference;
  std::memset(&reference, 0, sizeof(reference));
  reference.istd = 10;
  reference.hps = 20;
  reference.lid0 = 0x0400;
  reference.lid1 = 0x0400;
  reference.ftc = 4;
  long err =
      msword_internal::applyModifiers(op.at(0), op.size(), UpxList_Chpx, nullptr, &reference, nullptr, docInfo, false);
  if (err != 0) return err;
  CHP fresh;
  const StyleEntry *style = msword_internal::characterStyle(docInfo, chp->istd);
  if (style == nullptr) initCHP(&fresh);
  const CHP &own = style != nullptr ? style->chp : fresh;
  for (uint8_t CHP::*flag : {&CHP::fBold, &CHP::fItalic, &CHP::fStrike, &CHP::fOutline, &CHP::fShadow, &CHP::fSmallCaps,
                             &CHP::fCaps, &CHP::kul, &CHP::ico})
    if (chp->*flag == reference.*flag) chp->*flag = own.*flag;
  if (chp->ftc == reference.ftc) chp->ftc = own.ftc;
  if (chp->hps == reference.hps) chp->hps = own.hps;
  if (chp->hpsPos == reference.hpsPos) chp->hpsPos = own.hpsPos;
  return 0;
}

// sprmCCnf: a cnf bit set and character modifiers for the region of the current table style that its lowest
// bit names; the run itself is unchanged.
long applyConditionalFormat(const Operand &op, const CHP *chp, wordDocInfo *docInfo) {
  if (!op.holds(2)) return MSWord_Err_SprmOperand;
  int32_t table = docInfo->lastTableStyle;
  if (docInfo->styles == nullptr || table < 0 || table >= docInfo->cstd) return 0;
  uint32_t region = ctz(op.u16());
  CHP *regions = docInfo->styles[table].regions;
  if (region >= MSWord_TableStyleRegions || regions == nullptr) return 0;
  regions[region] = *chp;
  return msword_internal::applyModifiers(op.at(2), op.size() - 2, UpxList_Chpx, nullptr, &regions[region], nullptr,
                                         docInfo, false);
}

}  // namespace

long MSWord_Sprm_readSingleBitProperty(wordDocInfo *docInfo, CHP *chp, const SprmInfo *info) {
  const Toggle *toggle = nullptr;
  for (const Toggle &t : kToggles)
    if (t.opcode == info->opcode) toggle = &t;
  if (toggle == nullptr) return MSWord_Err_SprmNotHandled;
  Operand op(info);
  if (!op.holds(1)) return MSWord_Err_SprmOperand;
  uint8_t v = op.byte();
  if (v < kToggleFromStyle) {
    chp->*toggle->flag = v;
    return 0;
  }
  // The value the run's paragraph style gives, with its character style applied unless that style is the
  // one being built.
  CHP reference;
  initCHP(&reference);
  if (const StyleEntry *paragraph = msword_internal::paragraphStyle(docInfo, chp->istdPara)) reference = paragraph->chp;
  uint16_t istd = 0;
  if (const StyleEntry *character = msword_internal::characterStyle(docInfo, chp->istd, &istd);
      character != nullptr && character->inProgress == 0) {
    long err = rebuildStyle(istd, &reference, docInfo);
    if (err != 0) return err;
  }
  uint8_t s = reference.*toggle->flag;
  chp->*toggle->flag = (v & 1) != 0 ? (s == 0 ? 1 : 0) : s;
  return 0;
}

long MSWord_Sprm_CharacterSprmCHP(const SprmInfo *info, CHP *chp, wordDocInfo *docInfo) {
  bool handled = false;
  long err = msword_internal::setPlainField(info, chp, kByteFields, kWordFields, &handled);
  if (handled) return err;
  const Operand op(info);
  switch (info->opcode) {
    case 0x0835:
    case 0x0836:
    case 0x0837:
    case 0x0838:
    case 0x0839:
    case 0x083A:
    case 0x083B:
    case 0x083C:
      return MSWord_Sprm_readSingleBitProperty(docInfo, chp, info);
    case kBoldBi:
    case kItalicBi:
      return chp->fBiDi != 0 ? MSWord_Sprm_readSingleBitProperty(docInfo, chp, info) : 0;
    case 0x085A:  // sprmCFBiDi
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      chp->fBiDi = op.byte();
      if (chp->fBiDi != 0) chp->ftc = docInfo->stshi.ftcBi;
      return 0;
    case 0x2A0C:  // sprmCHighlight
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      chp->icoHighlight = op.byte() & 0x1F;
      chp->fHighlight = chp->icoHighlight != 0 ? 1 : 0;
      return 0;
    case 0xCA0C:  // the Word 6 highlight
      if (!op.holds(1)) return MSWord_Err_SprmOperand;
      chp->icoHighlight = op.byte();
      chp->fHighlight = chp->icoHighlight != 0 ? 1 : 0;
      return 0;
    case 0x2A32:  // sprmCDefault
      chp->fBold = chp->fItalic = chp->fOutline = chp->fStrike = chp->fShadow = 0;
      chp->fSmallCaps = chp->fCaps = chp->fVanish = 0;
      chp->kul = 0;
      chp->ico = 0;
      return 0;
    case 0x2A33:  // sprmCPlain
      makePlain(chp, docInfo);
      return 0;
    case 0x4845:  // sprmCHpsPos
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      chp->hpsPos = op.i16();
      return 0;
    case 0x8840:  // sprmCDxaSpace
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      chp->dxaSpace = op.i16();
      return 0;
    case 0x4866:  // sprmCShd80
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      MSWord_Sprm_setSHD(op.u16(), &chp->shd80);
      chp->shadingFlags |= msword_shading::kShd80;
      return 0;
    case 0x4A30:  // sprmCIstd
      return changeStyle(op, chp, docInfo);
    case 0x4A3D:  // sprmCFtcDefault
    case 0x4A4F:  // sprmCRgFtc0
      return setFont(op, &chp->ftc, &chp->ftcSet);
    case 0x4A50:  // sprmCRgFtc1
      return setFont(op, &chp->ftcFE, &chp->ftcFESet);
    case 0x4A51:  // sprmCRgFtc2
      return setFont(op, &chp->ftcOther, &chp->ftcOtherSet);
    case 0x4A4D:  // sprmCHpsMul
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      chp->hps = static_cast<uint16_t>(static_cast<uint32_t>(op.u16()) * chp->hps / 100);
      return 0;
    case 0x4A5E:  // sprmCFtcBi
    case 0x4A61:  // sprmCHpsBi
      if (!op.holds(2)) return MSWord_Err_SprmOperand;
      if (chp->fBiDi != 0) (info->opcode == 0x4A5E ? chp->ftc : chp->hps) = op.u16();
      return 0;
    case 0x6805:  // sprmCDttmRMark
    case 0x6864:  // sprmCDttmRMarkDel
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      MSWord_Sprm_setDTTM(op.u32(), info->opcode == 0x6805 ? &chp->dttmRMark : &chp->dttmRMarkDel);
      return 0;
    case 0x680E:  // sprmCObjLocation
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      chp->fcObj = op.u32();
      return 0;
    case 0x6865: {  // sprmCBrc80
      if (!op.holds(msword_size::kBrc80)) return MSWord_Err_SprmOperand;
      const uint8_t *cursor = op.at(0);
      MSWord_readBrc80(&cursor, &chp->brc);
      return 0;
    }
    case 0x6870:  // sprmCCv
      if (!op.holds(3)) return MSWord_Err_SprmOperand;
      std::memcpy(chp->cv, op.at(0), 3);
      chp->ico = MSWord_IcoFromCv;
      return 0;
    case 0x6A03:  // sprmCPicLocation
    case 0xCA03:  // its Word 6 form
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      chp->fSpec = 1;
      chp->fcPic = op.u32();
      return 0;
    case 0x6A09:  // sprmCSymbol
      if (!op.holds(4)) return MSWord_Err_SprmOperand;
      chp->fSpec = 1;
      chp->ftcSym = op.u16();
      chp->xchSym = op.u16(2);
      return 0;
    case 0xCA09:  // the Word 6 sprmCSymbol: an 8-bit character of the symbol font's private range
      if (!op.holds(3)) return MSWord_Err_SprmOperand;
      chp->fSpec = 1;
      chp->ftcSym = op.u16();
      chp->xchSym = static_cast<uint16_t>(0xF000 + op.byte(2));
      return 0;
    case 0xCA31:  // sprmCIstdPermute
      return permuteStyle(op, chp, docInfo);
    case 0xCA47:  // sprmCMajority
    case 0xCA4C:  // sprmCMajority50
      return applyMajority(op, chp, docInfo);
    case 0xCA57:  // sprmCPropRMark90
      if (!op.holds(7)) return MSWord_Err_SprmOperand;
      chp->fPropRMark = op.byte();
      chp->ibstPropRMark = op.u16(1);
      MSWord_Sprm_setDTTM(op.u32(3), &chp->dttmPropRMark);
      return 0;
    case 0xCA62:  // sprmCDispFldRMark
      if (!op.holds(39)) return MSWord_Err_SprmOperand;
      chp->fDispFldRMark = op.byte();
      chp->ibstDispFldRMark = op.u16(1);
      MSWord_Sprm_setDTTM(op.u32(3), &chp->dttmDispFldRMark);
      for (uint32_t i = 0; i < 16; i++) chp->xstDispFldRMark[i] = op.u16(7 + 2 * i);
      return 0;
    case 0xCA71: {  // sprmCShd
      if (!op.holds(msword_size::kShd)) return MSWord_Err_SprmOperand;
      const uint8_t *cursor = op.at(0);
      MSWord_readSHDW10(&cursor, &chp->shd);
      chp->shadingFlags |= msword_shading::kShd;
      return 0;
    }
    case 0xCA85:  // sprmCCnf
      return applyConditionalFormat(op, chp, docInfo);
    case 0xEA08:  // sprmCChs
      if (!op.holds(3)) return MSWord_Err_SprmOperand;
      chp->fChsDiff = op.byte();
      chp->chs = op.u16(1);
      return 0;
    default:
      return MSWord_Err_SprmNotHandled;
  }
}
