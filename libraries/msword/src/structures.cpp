// The DOC format's small fixed structures read into the reader's records, and the starting values of every
// property record.
#include "msword/structures.h"

#include <cstring>

#include "msword/reader.h"
#include "msword/sprm.h"

namespace {

// 2^52 / 72 rounded up: a multiply and a shift turn points into 16.16 inches without a division.
constexpr uint64_t kPointsToInches = (uint64_t{1} << 52) / 72 + 1;
// The factor carries 52 fraction bits and the result keeps 16, so 36 are shifted out. Rounding the
// factor up makes 72 points exactly 65536, one inch; rounded down it would give 65535. One point
// comes to 910.
constexpr int kPointsShift = 36;
// Three more bits divide by eight, so 8 eighths give the same 910 as one point.
constexpr int kEighthsShift = kPointsShift + 3;

constexpr uint16_t kNoBorderWord = 0xFFFF;
// The highest border type the reader knows; any above it is drawn as a single line.
constexpr uint8_t kLastBrcType = 25;
constexpr uint8_t kSingleLine = 1;
constexpr uint8_t kLastIco = 16;

// The byte after the type: dptSpace (points), fShadow and fFrame.
void readSpaceByte(uint8_t b, BRC *brc) {
  // Five bits hold the space, 0 to 31 points. A byte of 0x61 gives one point of space with both
  // the shadow and the frame set.
  brc->space = MSWord_pointsToInches(b & 0x1F);
  brc->fShadow = (b >> 5) & 1;
  brc->fFrame = (b >> 6) & 1;
}

uint8_t knownType(uint8_t type) { return type > kLastBrcType ? kSingleLine : type; }

// Whether the border at the cursor is none; the cursor then moves past its size.
bool noBorder(const uint8_t **cursor, uint32_t size, BRC *brc) {
  // The word is only looked at: on false the cursor hasn't moved and the caller reads the same
  // bytes again as a border. On true only the type is written, so the caller must have initialised
  // the other fields.
  if (readUint16NoInc(*cursor) != kNoBorderWord) return false;
  brc->brcType = MSWord_NoBorder;
  *cursor += size;
  return true;
}

void readBorders(const uint8_t **cursor, TC *tc, void (*reader)(const uint8_t **, BRC *)) {
  // The borders lie one after another in the file, so each reader has to leave the cursor just
  // past its own border, also when that border is none.
  for (int side = msword_tc::kTop; side <= msword_tc::kRight; side++) reader(cursor, &tc->rgbrc[side]);
}

void initColour(COLORREF *colour) {
  *colour = {};
  // Zeroed components alone would look like a real black, so the alpha value marks that no colour
  // was given.
  colour->alpha = MSWord_NoColour;
}

}  // namespace

int32_t MSWord_pointsToInches(uint32_t points) {
  // The mask keeps the product within 64 bits: 65535 times the factor stays below 2^62. It also
  // means that higher bits of the argument are ignored.
  return static_cast<int32_t>((static_cast<uint64_t>(points & 0xFFFF) * kPointsToInches) >> kPointsShift);
}

int32_t MSWord_eighthPointsToInches(uint32_t eighths) {
  return static_cast<int32_t>((static_cast<uint64_t>(eighths & 0xFFFF) * kPointsToInches) >> kEighthsShift);
}

void MSWord_readBrc(const uint8_t **cursor, BRC *brc) {
  if (noBorder(cursor, msword_size::kBrc, brc)) return;
  const uint8_t *p = *cursor;
  // This moves the local pointer past the colour, so the indexes below count from the byte after
  // it. The caller's cursor moves once, by the full size of the record.
  MSWord_readCOLORREF(&p, &brc->colour);
  brc->width = MSWord_eighthPointsToInches(p[0]);
  brc->brcType = knownType(p[1]);
  readSpaceByte(p[2], brc);
  *cursor += msword_size::kBrc;
}

void MSWord_readBrc80(const uint8_t **cursor, BRC *brc) {
  if (noBorder(cursor, msword_size::kBrc80, brc)) return;
  const uint8_t *p = *cursor;
  brc->width = MSWord_eighthPointsToInches(p[0]);
  brc->brcType = knownType(p[1]);
  // A colour index above 16 falls back to 0 instead of being kept.
  brc->ico = p[2] <= kLastIco ? p[2] : 0;
  readSpaceByte(p[3], brc);
  *cursor += msword_size::kBrc80;
}

void MSWord_readBrcW6(const uint8_t **cursor, BRC *brc) {
  if (noBorder(cursor, msword_size::kBrcW6, brc)) return;
  // The fields are packed from the low bit up, and bit 5 is not used. For 0x084A the width is 2
  // units, or 12 eighths, the type 1, the colour index 1 and the space one point.
  uint16_t v = readUint16(cursor);
  // The line width counts units of 0.75 point, six eighths each.
  brc->width = MSWord_eighthPointsToInches(6u * (v & 0x7));
  brc->brcType = (v >> 3) & 0x3;
  brc->ico = (v >> 6) & 0x1F;
  brc->space = MSWord_pointsToInches((v >> 11) & 0x1F);
}

void MSWord_readBrc10(const uint8_t **cursor, BRC *brc) {
  if (noBorder(cursor, msword_size::kBrc10, brc)) return;
  uint16_t v = readUint16(cursor);
  uint32_t line2 = v & 0x7, between = (v >> 3) & 0x7, line1 = (v >> 6) & 0x7;
  // The old form describes a border by its lines and the gap between them; their sum picks the kind.
  uint32_t s = line2 + between + line1;
  // The width is that of the first line in points, except for sums 6 and 7, which set it to 1. For
  // 0x0049 all three parts are 1, so the sum 3 gives type 3 with a width of one point.
  uint32_t width = line1;
  switch (s) {
    case 0:
    case 1:
    case 2:
    case 3:
      brc->brcType = static_cast<uint8_t>(s);
      break;
    case 4:
      brc->brcType = 2;
      break;
    case 6:
      brc->brcType = 6;
      width = 1;
      break;
    case 7:
      brc->brcType = 5;
      width = 1;
      break;
    // Sum 5 and those from 8 to 21 end here with type 0; the width, colour index and space are
    // still filled in below.
    default:
      brc->brcType = 0;
      break;
  }
  brc->width = MSWord_pointsToInches(width);
  brc->ico = 1;
  brc->space = MSWord_pointsToInches((v >> 9) & 0x1F);
}

void MSWord_readCOLORREF(const uint8_t **cursor, COLORREF *colour) {
  const uint8_t *p = *cursor;
  // A nonzero fourth byte discards the other three: 10 20 30 00 is kept, while 10 20 30 FF becomes
  // all zeros.
  if (p[3] != 0)
    *colour = {};
  else
    *colour = {p[0], p[1], p[2], p[3]};
  *cursor += msword_size::kColorRef;
}

// The reader checks no length; defineRow makes sure that a whole descriptor is left before calling
// it. The word after the flags is passed over, and without that step every border would be read
// two bytes early.
void MSWord_readTC(const uint8_t **cursor, TC *tc) {
  tc->flags = readUint16(cursor) & msword_tc::kWord97Bits;
  *cursor += 2;
  readBorders(cursor, tc, MSWord_readBrc80);
}

// Unlike in MSWord_readTC, the borders follow the flags directly, with no word to skip.
void MSWord_readTCW6(const uint8_t **cursor, TC *tc) {
  tc->flags = readUint16(cursor) & msword_tc::kOldBits;
  readBorders(cursor, tc, MSWord_readBrcW6);
}

void MSWord_readTC10(const uint8_t **cursor, TC *tc) {
  tc->flags = readUint16(cursor) & msword_tc::kOldBits;
  readBorders(cursor, tc, MSWord_readBrc10);
}

void MSWord_readTLP(const uint8_t **cursor, TLP *tlp) {
  tlp->itl = readUint16(cursor);
  tlp->flags = readUint16(cursor) & msword_tlp::kFlagBits;
}

void MSWord_readSHD(const uint8_t **cursor, SHD *shd) { MSWord_Sprm_setSHD(readUint16(cursor), shd); }

// Reads ten bytes, 4 + 4 + 2, the step by which setShadings moves through its operand.
void MSWord_readSHDW10(const uint8_t **cursor, SHDW10 *shd) {
  shd->cvFore = readUint32(cursor);
  shd->cvBack = readUint32(cursor);
  shd->ipat = readUint16(cursor);
}

void MSWord_readFSPA(const uint8_t **cursor, FSPA *fspa) {
  fspa->spid = readInt32(cursor);
  fspa->xaLeft = readInt32(cursor);
  fspa->yaTop = readInt32(cursor);
  fspa->xaRight = readInt32(cursor);
  fspa->yaBottom = readInt32(cursor);
  // The eight fields below use up all 16 bits. For 0x4062, bx is 1, wr is 3, fBelowText is 1 and
  // the rest are 0.
  uint16_t flags = readUint16(cursor);
  fspa->fHdr = flags & 1;
  fspa->bx = (flags >> 1) & 0x3;
  fspa->by = (flags >> 3) & 0x3;
  fspa->wr = (flags >> 5) & 0xF;
  fspa->wrk = (flags >> 9) & 0xF;
  fspa->fRcaSimple = (flags >> 13) & 1;
  fspa->fBelowText = (flags >> 14) & 1;
  fspa->fAnchorLock = (flags >> 15) & 1;
  fspa->cTxbx = readInt32(cursor);
}

void initPHE(PHE *phe) { *phe = {}; }
void initTLP(TLP *tlp) { *tlp = {}; }
void initSHD(SHD *shd) { *shd = {}; }
void initDCS(DCS *dcs) { *dcs = {}; }
void initANLD(ANLD *anld) { *anld = {}; }
void initDTTM(DTTM *dttm) { *dttm = {}; }
void initNUMRM(NUMRM *numrm) { *numrm = {}; }

void initBRC(BRC *brc) {
  *brc = {};
  initColour(&brc->colour);
}

void initTC(TC *tc) {
  *tc = {};
  // This must come after the clearing, which would wipe the alpha marks again.
  for (int side = msword_tc::kTop; side <= msword_tc::kRight; side++) initColour(&tc->rgbrc[side].colour);
}

void initTAP(TAP *tap) {
  // The cell count starts at 0, so a shading modifier that comes before the row definition fills
  // no cell.
  std::memset(tap, 0, sizeof(*tap));
  for (TC &tc : tap->rgtc) initTC(&tc);
  for (BRC &brc : tap->rgbrcTable) initColour(&brc.colour);
}

void initCHP(CHP *chp) {
  // Clearing comes first, then only the fields that don't start at zero are set. The record has to
  // stay plain data for this: a member with a constructor of its own must not be cleared bytewise.
  std::memset(chp, 0, sizeof(*chp));
  chp->hps = 20;
  chp->lid0 = 0x0400;
  chp->lid1 = 0x0400;
  chp->wCharScale = 100;
  chp->fcPic = 0xFFFFFFFF;
  chp->istd = MSWord_NoStyle;
  chp->istdPara = MSWord_NoStyle;
  chp->fUsePgsuSettings = 255;
}

void initPAP(PAP *pap) {
  std::memset(pap, 0, sizeof(*pap));
  pap->istd = MSWord_NoStyle;
  // 3 in both: no frame anchoring given.
  pap->pcVert = 3;
  pap->pcHorz = 3;
  pap->fWidowControl = 1;
  pap->dyaLine = 240;
  pap->fMultLinespace = 1;
  pap->fKinsoku = 1;
  pap->fTopLinePunct = 1;
  pap->fAutoSpaceDE = 1;
}

void initSEP(SEP *sep) {
  // This also clears the marks for given margins, so the margins set below count as defaults.
  std::memset(sep, 0, sizeof(*sep));
  sep->bkc = 2;
  sep->fEndnote = 1;
  sep->dxaPgn = 720;
  sep->dyaPgn = 720;
  sep->dmOrientPage = 1;
  sep->pgnStart = 1;
  // US Letter, portrait.
  sep->xaPage = 12240;
  sep->yaPage = 15840;
  // At 1440 units to the inch, 12240 is 8.5 inches and each side margin 1.25, which leaves 8640,
  // or 6 inches, for the text.
  sep->dxaLeft = 1800;
  sep->dxaRight = 1800;
  sep->dyaTop = 1440;
  sep->dyaBottom = 1440;
  sep->dyaHdrTop = 720;
  sep->dyaHdrBottom = 720;
  sep->fEvenlySpaced = 1;
  sep->dxaColumns = 720;
}
