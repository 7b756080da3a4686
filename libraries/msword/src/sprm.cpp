// The property modifier walker of both file generations, its opcode tables, the application of a
// container's modifiers to the property records by their group, and the converters the appliers share.
#include "msword/sprm.h"

#include <iterator>

#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/styles.h"
#include "sprm_internal.h"

namespace {

// The Word 97 opcode of every Word 6 one-byte opcode (0xFFFF: none). Where the old operand differs from its
// namesake's, the opcode is one of this reader's own whose size class fits the old operand.
constexpr uint32_t _word60Sprms[256] = {
    0xFFFF, 0xFFFF, 0x4600, 0xC601, 0x2602, 0x2403, 0x2404, 0x2405,  // 0-7
    0x2406, 0x2407, 0x2408, 0x2409, 0xC63E, 0x260A, 0x240C, 0xC60D,  // 8-15
    0x840E, 0x840F, 0x4610, 0x8411, 0x6412, 0xA413, 0xA414, 0xC615,  // 16-23
    0x2416, 0x2417, 0x8418, 0x8419, 0x841A, 0x261B, 0x461C, 0x461D,  // 24-31
    0x461E, 0x461F, 0x4620, 0x4621, 0x4622, 0x2423, 0x4424, 0x4425,  // 32-39
    0x4426, 0x4427, 0x4428, 0x4629, 0x242A, 0x442B, 0x442C, 0x442D,  // 40-47
    0x842E, 0x842F, 0x2430, 0x2431, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 48-55
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xC7FE,  // 56-63
    0xA7FF, 0x0800, 0x0801, 0x0802, 0xCA03, 0x4804, 0x6805, 0x0806,  // 64-71
    0x4807, 0xEA08, 0xCA09, 0x080A, 0xFFFF, 0xCA0C, 0xFFFF, 0xCBFB,  // 72-79
    0x4A30, 0xCA31, 0x2A32, 0x2A33, 0xFFFF, 0x0835, 0x0836, 0x0837,  // 80-87
    0x0838, 0x0839, 0x083A, 0x083B, 0x083C, 0x4A3D, 0x2A3E, 0xEA3F,  // 88-95
    0x8840, 0x4A41, 0x2A42, 0x4A43, 0x2A44, 0x4845, 0x2A46, 0xCA47,  // 96-103
    0x2A48, 0xCA49, 0xCA4A, 0x484B, 0xCA4C, 0x4A4D, 0x484E, 0xCBFC,  // 104-111
    0xCBFD, 0xFFFF, 0xFFFF, 0xCBFE, 0xCBFF, 0x0855, 0x0856, 0x2E00,  // 112-119
    0xCE01, 0x4C02, 0x4C03, 0x4C04, 0x4C05, 0xFFFF, 0xFFFF, 0xFFFF,  // 120-127
    0xFFFF, 0xFFFF, 0xFFFF, 0x3000, 0x3001, 0xD202, 0xFFFF, 0xFFFF,  // 128-135
    0xF203, 0xF204, 0x3005, 0x3006, 0x5007, 0x5008, 0x3009, 0x300A,  // 136-143
    0x500B, 0x900C, 0x300D, 0x300E, 0xB00F, 0xB010, 0x3011, 0x3012,  // 144-151
    0x3013, 0x3014, 0x5015, 0x9016, 0xB017, 0xB018, 0x3019, 0x301A,  // 152-159
    0x501B, 0x501C, 0x301D, 0x301E, 0xB01F, 0xB020, 0xB021, 0xB022,  // 160-167
    0x9023, 0x9024, 0xB025, 0x5026, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 168-175
    0xFFFF, 0xFFFF, 0xFFFF, 0xD3FE, 0xFFFF, 0xD3FF, 0x5400, 0x9601,  // 176-183
    0x9602, 0x3403, 0x3404, 0xD66F, 0xD606, 0x9407, 0xD66E, 0xD609,  // 184-191
    0x740A, 0xD62F, 0x7621, 0x5622, 0x7623, 0x5624, 0x5625, 0xD626,  // 192-199
    0x7627, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 200-207
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 208-215
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 216-223
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 224-231
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 232-239
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 240-247
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 248-255
};

// The opcode whose one-byte operand a single-modifier PRM holds, by its 7-bit isprm (0: none).
constexpr uint32_t _rgsprmPrm[128] = {
    0x2879, 0x0000, 0x0000, 0x0000, 0x2602, 0x2403, 0x2404, 0x2405,  // 0-7
    0x2406, 0x2407, 0x2408, 0x2409, 0x260A, 0x0000, 0x240C, 0x0000,  // 8-15
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 16-23
    0x2416, 0x2417, 0x0000, 0x0000, 0x0000, 0x261B, 0x0000, 0x0000,  // 24-31
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2423, 0x0000, 0x0000,  // 32-39
    0x0000, 0x0000, 0x0000, 0x0000, 0x242A, 0x0000, 0x0000, 0x0000,  // 40-47
    0x0000, 0x0000, 0x2430, 0x2431, 0x0000, 0x2433, 0x2434, 0x2435,  // 48-55
    0x2436, 0x2437, 0x2438, 0x0000, 0x0000, 0x243B, 0x0000, 0x0000,  // 56-63
    0x0000, 0x0800, 0x0801, 0x0802, 0x0000, 0x0000, 0x0000, 0x0806,  // 64-71
    0x0000, 0x0000, 0x0000, 0x080A, 0x0000, 0x2A0C, 0x0858, 0x2859,  // 72-79
    0x0000, 0x0000, 0x0000, 0x2A33, 0x0000, 0x0835, 0x0836, 0x0837,  // 80-87
    0x0838, 0x0839, 0x083A, 0x083B, 0x083C, 0x0000, 0x2A3E, 0x0000,  // 88-95
    0x0000, 0x0000, 0x2A42, 0x0000, 0x2A44, 0x0000, 0x2A46, 0x0000,  // 96-103
    0x2A48, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 104-111
    0x0000, 0x0000, 0x0000, 0x2A53, 0x0854, 0x0855, 0x0856, 0x2E00,  // 112-119
    0x2640, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 120-127
};

// Marks a Word 6 opcode without a counterpart. Its operand size is unknown too, so the walker
// cannot step over it and ends the list.
constexpr uint16_t kNoMapping = 0xFFFF;

// Opcodes the walker sizes apart.
constexpr uint16_t kCPlain = 0x2A33;
constexpr uint16_t kPChgTabs = 0xC615;
constexpr uint16_t kTTableBorders80 = 0xD605;
constexpr uint16_t kTDefTable10 = 0xD606;
constexpr uint16_t kTDefTable = 0xD608;
constexpr uint16_t kTDefTableWord6 = 0xD66E;
constexpr uint16_t kTTableBordersWord6 = 0xD66F;
constexpr uint16_t kTSetBrc80 = 0xD620;
constexpr uint16_t kTSetBrc10 = 0xD626;
constexpr uint16_t kTSetBrc = 0xD62F;
// A count byte of 255 means that the size does not fit in the byte and is worked out from the stop
// counts instead.
constexpr uint8_t kTabsCountedInOperand = 255;
constexpr uint32_t kTableBorders80Size = 24;
constexpr uint32_t kTableBordersWord6Size = 12;
constexpr uint32_t kSetBrcWord6Size = 5;

// The fixed operand sizes by spra; spra 6 is variable.
constexpr uint32_t kFixedSize[8] = {1, 1, 2, 4, 2, 2, 0, 3};

// A range test, so it depends on the group numbers running without a gap from paragraph to table.
bool knownGroup(uint32_t sgc) { return sgc >= msword_sgc::kParagraph && sgc <= msword_sgc::kTable; }

// Where a variable operand starts and how long it is. False when its length byte or count lies at or
// past the end.
bool variableOperand(uint16_t opcode, bool word6, uint8_t *p, const uint8_t *end, uint8_t **operand, uint64_t *size) {
  switch (opcode) {
    case kPChgTabs: {
      if (p >= end) return false;
      uint8_t n = *p;
      *operand = p + 1;
      if (n != kTabsCountedInOperand) {
        *size = n;
        return true;
      }
      // The size comes from the counts of deleted (4 bytes each) and added (3 bytes each) stops.
      if (*operand >= end) return false;
      // With 2 deleted stops the added count lies 9 bytes in; if it reads 3, the size is 8 + 2 + 9
      // = 19, the 2 being the count bytes themselves.
      uint64_t deleted = **operand;
      const uint8_t *added = *operand + 4 * deleted + 1;
      if (added >= end) return false;
      *size = 4 * deleted + 2 + 3 * static_cast<uint64_t>(*added);
      return true;
    }
    // The length byte is stepped over but not used; the size is fixed.
    case kTTableBorders80:
      if (p >= end) return false;
      *operand = p + 1;
      *size = kTableBorders80Size;
      return true;
    case kTDefTable10:
    case kTDefTable:
    case kTDefTableWord6: {
      // This length is two bytes wide, so one byte left is not enough to read it.
      if (end - p < 2) return false;
      // The count includes a byte the operand does not have; a count of 0 cannot fit.
      uint32_t count = readUint16NoInc(p);
      *operand = p + 2;
      *size = count == 0 ? UINT64_MAX : count - 1;
      return true;
    }
    // Word 6 stores these borders with no length byte, so the operand starts right after the
    // opcode. No bounds check is needed here, as the walker compares the size with what is left.
    case kTTableBordersWord6:
      *operand = p;
      *size = kTableBordersWord6Size;
      return true;
    case kTSetBrc80:
    case kTSetBrc10:
    case kTSetBrc:
      // In a Word 6 list this modifier has a fixed operand and no length byte; in a Word 97 list
      // it falls through to the common form.
      if (word6) {
        *operand = p;
        *size = kSetBrcWord6Size;
        return true;
      }
      break;
    default:
      break;
  }
  // The common form: one length byte, then that many bytes of operand.
  if (p >= end) return false;
  *operand = p + 1;
  *size = *p;
  return true;
}

// The five targets of an application and its container kind.
struct Application {
  wordDocInfo *docInfo;
  SEP *sep;
  PAP *pap;
  CHP *chp;
  TAP *tap;
  PIC *pic;
  int32_t kind;
  // Inside a list read from the Data stream, which must not name another.
  bool fromDataStream;
};

// Style, PAPX and plain list kinds differ in their container layout but may change the same
// records; these tests group them by what they may change.
bool isParagraphKind(int32_t kind) {
  return kind == UpxList_StyleParagraph || kind == UpxList_Papx || kind == UpxList_ParagraphList;
}
bool isCharacterKind(int32_t kind) {
  return kind == UpxList_StyleCharacter || kind == UpxList_Chpx || kind == UpxList_CharacterList;
}
bool isSectionKind(int32_t kind) { return kind == UpxList_Sepx || kind == UpxList_SectionList; }

// A modifier takes effect only if its target record was passed and the container kind may carry
// its group. Otherwise it is skipped with 0, so a mixed list can be applied for one record alone.
long applyOne(const SprmInfo *info, const Application *a) {
  switch (info->sgc) {
    case msword_sgc::kParagraph:
      if (a->pap == nullptr || !isParagraphKind(a->kind)) return 0;
      // Without this, a list read from the Data stream could name another one, and so on without
      // end.
      if (a->fromDataStream && info->opcode == msword_sprm::kPHugePapx) return 0;
      if (long err = MSWord_Sprm_ParagraphSprmPAP(info, a->pap, a->tap, a->docInfo); err != 0) return err;
      // Records that the left indent was set outside a style, by the paragraph's own modifiers.
      if (info->opcode == msword_sprm::kPDxaLeft80 && a->kind != UpxList_StyleParagraph) a->pap->dxaLeftOwn = 1;
      return 0;
    case msword_sgc::kCharacter:
      if (a->chp == nullptr || !isCharacterKind(a->kind)) return 0;
      return MSWord_Sprm_CharacterSprmCHP(info, a->chp, a->docInfo);
    case msword_sgc::kPicture:
      if (a->pic == nullptr || !isCharacterKind(a->kind)) return 0;
      return MSWord_Sprm_PictureSprmPIC(info, a->pic, a->docInfo);
    case msword_sgc::kSection:
      if (a->sep == nullptr || !isSectionKind(a->kind)) return 0;
      return MSWord_Sprm_SectionSprmSEP(info, a->sep, a->docInfo);
    // Table modifiers travel in paragraph containers, so the paragraph kinds admit them.
    case msword_sgc::kTable:
      if (a->tap == nullptr || !isParagraphKind(a->kind)) return 0;
      return MSWord_Sprm_TableSprmTAP(info, a->tap, a->docInfo);
    default:
      return MSWord_Err_SprmGroup;
  }
}

// The walker's callback: one modifier to its group's target. Groups and opcodes that nothing applies are
// skipped.
long convertUpxEntryEdr(SprmInfo *info, uint32_t *, void *user) {
  long err = applyOne(info, static_cast<const Application *>(user));
  // An unknown modifier is passed over and the walk goes on; any other error ends it and reaches
  // the caller.
  return err == MSWord_Err_SprmGroup || err == MSWord_Err_SprmNotHandled ? 0 : err;
}

long applyList(const uint8_t *list, uint32_t length, const Application &a) {
  if (length == 0) return 0;
  // The walker lends the bytes to callbacks that may write; the appliers only read.
  return MSWord_Sprm_traverseSprmInfo(const_cast<uint8_t *>(list), length, a.docInfo->fib.wIdent, convertUpxEntryEdr,
                                      const_cast<Application *>(&a));
}

bool knownKind(int32_t kind) { return isParagraphKind(kind) || isCharacterKind(kind) || isSectionKind(kind); }

// A PAPX starts from its paragraph style: the one its istd names, else the default paragraph style.
void startFromPapxStyle(uint16_t istd, PAP *pap, const wordDocInfo *info) {
  if (info->styles == nullptr || info->cstd == 0) return;
  // An index past the table, an undefined slot and a style without paragraph properties all fall
  // back to the default style. That index is checked as well before the copy, and if it is out of
  // range pap stays as it was.
  if (istd >= info->cstd || info->styles[istd].defined == 0 || info->styles[istd].pap.istd == MSWord_NoStyle)
    istd = info->defaultParagraphStyle;
  if (pap != nullptr && istd < info->cstd) *pap = info->styles[istd].pap;
}

// De Bruijn sequence 0x077CB531 and the trailing-zero count of each of its 5-bit windows.
constexpr uint32_t kDeBruijn = 0x077CB531u;
constexpr uint8_t kDeBruijnPosition[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                           31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};

}  // namespace

// Splits the opcode into its bit fields. For 0x4A43 ispmd is 0x43, fSpec 1, sgc 2 and spra 2, so
// the operand takes 2 bytes. The fields are filled in even when the group is unknown and an error
// is returned.
long MSWord_Sprm_sprmInitialise(uint16_t opcode, SprmInfo *info) {
  info->operand = nullptr;
  info->opcode = opcode;
  info->ispmd = opcode & 0x1FF;
  info->fSpec = (opcode >> 9) & 1;
  info->sgc = (opcode >> 10) & 7;
  info->spra = (opcode >> 13) & 7;
  // kCPlain has no operand, although its spra of 1 would give it one byte.
  info->size = opcode == kCPlain ? 0 : kFixedSize[info->spra];
  return knownGroup(info->sgc) ? 0 : MSWord_Err_SprmGroup;
}

uint16_t MSWord_Sprm_word60Opcode(uint8_t opcode) { return static_cast<uint16_t>(_word60Sprms[opcode]); }

// Gives 0 for an isprm out of range or without an opcode; the walker ends at opcode 0, so such a
// modifier does nothing.
uint16_t MSWord_Sprm_convertWord80Var1ToSprm(uint32_t isprm) {
  return isprm < std::size(_rgsprmPrm) ? static_cast<uint16_t>(_rgsprmPrm[isprm]) : 0;
}

// Calls back once per modifier, in list order. A truncated or unreadable list ends the walk with 0
// and not an error, so the modifiers before the damage stay applied. Only bad arguments, an
// unknown magic or the callback's own error are reported.
long MSWord_Sprm_traverseSprmInfo(uint8_t *list, uint32_t length, uint16_t magic, MSWord_SprmCallback callback,
                                  void *userData) {
  if (list == nullptr || callback == nullptr) return MSWord_Sprm_Err_BadArgument;
  if (length == 0) return 0;
  if (magic != MSWord_Word97Ident && magic != MSWord_Word6Ident) return MSWord_Err_SprmMagic;
  const bool word6 = magic == MSWord_Word6Ident;
  const uint8_t *end = list + length;
  uint8_t *p = list;
  while (p < end) {
    uint16_t opcode = 0;
    if (word6) {
      if (end - p < 2) return 0;
      // Word 6 opcodes are translated here, so callbacks see Word 97 numbers for both generations.
      opcode = static_cast<uint16_t>(_word60Sprms[*p]);
      if (opcode == kNoMapping) return 0;
      p += 1;
    } else {
      // Asks for the 2-byte opcode and at least one byte after it. The bytes 06 24 01 read as
      // opcode 0x2406 with the one-byte operand 01.
      if (end - p < 3) return 0;
      opcode = readUint16NoInc(p);
      p += 2;
    }
    SprmInfo info;
    // sprmInitialise must run before the operand is located, because its spra says whether the
    // size is fixed or read from the list.
    if (opcode == 0 || MSWord_Sprm_sprmInitialise(opcode, &info) != 0) return 0;
    uint8_t *operand = p;
    uint64_t size = info.size;
    if (info.spra == MSWord_SpraVariable && !variableOperand(opcode, word6, p, end, &operand, &size)) return 0;
    // Compared in 64 bits, so the oversized value variableOperand uses for a count of 0 fails here
    // and does not wrap to something small.
    if (size > static_cast<uint64_t>(end - operand)) return 0;
    info.operand = operand;
    info.size = static_cast<uint32_t>(size);
    uint32_t stop = 0;
    long err = callback(&info, &stop, userData);
    // An error is passed on, while a raised stop flag ends the walk as a success.
    if (err != 0) return err;
    if (stop != 0) return 0;
    // info.size is read again after the callback, so a callback that changes it moves the point
    // where the next modifier is read.
    p = operand + info.size;
  }
  return 0;
}

long MSWord_Sprm_applyUpxList(SEP *sep, PAP *pap, CHP *chp, TAP *tap, PIC *pic, int32_t kind, const uint8_t *container,
                              wordDocInfo *docInfo) {
  // The kind is checked first, so an unknown one is an error even when there is nothing to apply.
  if (!knownKind(kind)) return MSWord_Err_ListKind;
  if (container == nullptr) return 0;
  if (sep == nullptr && pap == nullptr && chp == nullptr && tap == nullptr && pic == nullptr) return 0;
  if (docInfo == nullptr) return MSWord_Sprm_Err_BadArgument;
  const Application a{docInfo, sep, pap, chp, tap, pic, kind, false};
  const uint8_t *list = nullptr;
  uint32_t length = 0;
  switch (kind) {
    // The count includes the 2-byte style index, which is skipped: a count of 10 leaves 8 bytes of
    // modifiers starting at byte 4. A count below 2 leaves none.
    case UpxList_StyleParagraph: {
      uint32_t cb = readUint16NoInc(container);
      list = container + 4;
      length = cb >= 2 ? cb - 2 : 0;
      break;
    }
    case UpxList_Papx: {
      const uint8_t *p = container;
      uint32_t cw = *p++;
      // In a Word 97 file a zero first byte means that the real word count is in the next one. The
      // bytes 00 05 announce 5 words: 2 bytes of style index and 8 of modifiers.
      if (cw == 0 && MSWord_isWord97(docInfo)) cw = *p++;
      // The words after the count hold the style index, then the modifiers.
      if (cw == 0) return 0;
      // Overwrites pap with the style's properties, so it must come before the modifiers, which
      // then change only what differs from the style.
      startFromPapxStyle(readUint16NoInc(p), pap, docInfo);
      list = p + 2;
      length = 2 * cw - 2;
      break;
    }
    // A CHPX has a one-byte count and no style index.
    case UpxList_Chpx:
      list = container + 1;
      length = container[0];
      break;
    // The other kinds start with a 2-byte count. The Prc entries of the piece table and the
    // one-modifier lists made from a PRM have this form.
    default:
      list = container + 2;
      length = readUint16NoInc(container);
      break;
  }
  return applyList(list, length, a);
}

// Applies a bare list whose length is already known, so no container is parsed and no style is
// loaded first. Section and picture modifiers find no target here and are skipped.
long msword_internal::applyModifiers(const uint8_t *list, uint32_t length, int32_t kind, PAP *pap, CHP *chp, TAP *tap,
                                     wordDocInfo *docInfo, bool fromDataStream) {
  const Application a{docInfo, nullptr, pap, chp, tap, nullptr, kind, fromDataStream};
  return applyList(list, length, a);
}

void MSWord_Sprm_setDTTM(uint32_t value, DTTM *dttm) { dttm->value = value; }

// Unpacks 5 bits of foreground, 5 of background and 6 of pattern, from the low end up: 0x0422
// gives 2, 1 and 1.
void MSWord_Sprm_setSHD(uint16_t value, SHD *shd) {
  shd->icoFore = value & 0x1F;
  shd->icoBack = (value >> 5) & 0x1F;
  shd->ipat = (value >> 10) & 0x3F;
}

// Reads 16 bytes from source without a length check, so the caller must know that they are there.
void MSWord_Sprm_setANLV(const uint8_t *source, ANLV *anlv) {
  anlv->nfc = source[0];
  anlv->cxchTextBefore = source[1];
  anlv->cxchTextAfter = source[2];
  anlv->flags = readUint16NoInc(source + 3);
  // Of the colour bits only bits 3 and 5 come over; kul is bits 0 to 2.
  anlv->kulIco = source[5] & 0x2F;
  anlv->ftc = readUint16NoInc(source + 6);
  anlv->hps = readUint16NoInc(source + 8);
  anlv->iStartAt = readUint16NoInc(source + 10);
  anlv->dxaIndent = readInt16NoInc(source + 12);
  anlv->dxaSpace = readUint16NoInc(source + 14);
}

// Zero has no set bit and is answered apart with 32. Otherwise the lowest set bit is isolated and
// multiplying by it shifts the sequence, whose top 5 bits index the table. For 8 the product is
// 0x3BE5A988, its top bits are 7, and entry 7 is 3.
uint32_t ctz(uint32_t value) {
  if (value == 0) return 32;
  return kDeBruijnPosition[((value & (0u - value)) * kDeBruijn) >> 27];
}
