// The piece table of a DOC file: building it from the Clx (or over fcMin to fcMac when there is none), every
// CP and FC question of the reader, the modifiers a piece contributes, and 8-bit text into UTF-16.
#include "msword/piece.h"

#include <cstring>

#include "lookup.h"
#include "msword/sprm.h"
#include "pal/mem.h"
#include "text/uconv.h"

namespace {

using msword_internal::kNoEntry;

// A Clx is a run of marked blocks: each Prc is this mark, a 2-byte count and that many bytes of
// modifiers, and the closing Pcdt is its own mark, a 4-byte size and the piece table.
constexpr uint8_t kPrcMark = 0x01;
constexpr uint8_t kPcdtMark = 0x02;
// 8-bit text in a Word 97 piece: bit 30 of its fc; the byte offset is the fc halved with that bit gone.
constexpr uint32_t kCompressed = 1u << 30;
// Where bit 30 of an fc lands once the fc is shifted right by one; actualFc clears it after the
// halving.
constexpr uint32_t kCompressedShifted = 1u << 29;
constexpr uint32_t kMacintoshLanguage = 1040;

// Asks the FIB, not plcPcd: a file without a Clx gets a made-up piece table too, yet most position
// functions here answer it straight from fcMin and fcMac.
bool hasClx(const wordDocInfo *info) { return info->fib.lcbClx != 0; }

// The table opens with pieceCount + 1 CPs, so i may equal pieceCount and then gives the end of the
// last piece. There is no range check.
uint32_t cpAt(const wordDocInfo *info, uint32_t i) { return readUint32NoInc(info->plcPcd + 4 * i); }

// The Pcds follow the pieceCount + 1 CPs, so pieceCount must be set before this is called. Within
// a Pcd the fc lies at byte 2 and the prm at byte 6.
const uint8_t *pcdAt(const wordDocInfo *info, uint32_t i) {
  return info->plcPcd + 4 * (info->pieceCount + 1) + MSWord_PcdBytes * i;
}
uint32_t pcdFc(const wordDocInfo *info, uint32_t i) { return readUint32NoInc(pcdAt(info, i) + 2); }
uint16_t pcdPrm(const wordDocInfo *info, uint32_t i) { return readUint16NoInc(pcdAt(info, i) + 6); }

// Returns kNoEntry both for a CP outside the table and for a table that was never built, so
// callers need one test for the two.
uint32_t findPiece(const wordDocInfo *info, uint32_t cp, bool acceptEnd) {
  if (info->plcPcd == nullptr) return kNoEntry;
  auto bounds = [info](uint32_t i) { return cpAt(info, i); };
  return msword_internal::findEntry(bounds, info->pieceCount, cp, info->piecesAscend != 0, acceptEnd);
}

// Word 6 text is 8-bit throughout, so bit 30 counts only in a Word 97 file, where a clear bit
// means two bytes per character.
bool pieceIsUnicode(const wordDocInfo *info, uint32_t i) {
  return MSWord_isWord97(info) && (pcdFc(info, i) & kCompressed) == 0;
}

void putU16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putU32(uint8_t *p, uint32_t v) {
  putU16(p, static_cast<uint16_t>(v));
  putU16(p + 2, static_cast<uint16_t>(v >> 16));
}

// A file saved without fast save has no Clx: its text runs from fcMin to fcMac, cut into pieces of 32768
// characters without modifiers.
long makePiecesWithoutClx(wordDocInfo *info) {
  // Built in the same layout as a table read from a Clx, so that cpAt and pcdAt serve both. A
  // length of 70000 gives 2 full pieces and a rest, so 3 pieces starting at 0, 32768 and 65536,
  // with a closing CP of 70000.
  const FIB &f = info->fib;
  if (f.fcMac < f.fcMin) return MSWord_Err_NotFound;
  uint32_t length = f.fcMac - f.fcMin;
  uint32_t n = length / MSWord_PieceSizeWithoutClx + (length % MSWord_PieceSizeWithoutClx != 0 ? 1 : 0);
  size_t bytes = 4 * (static_cast<size_t>(n) + 1) + MSWord_PcdBytes * static_cast<size_t>(n);
  // Zeroed memory leaves each prm 0, and an empty text still gets its one closing CP.
  auto *table = static_cast<uint8_t *>(Pal_Mem_calloc(1, bytes));
  if (table == nullptr) return MSWord_Err_NoMemory;
  info->plcPcd = table;
  info->pieceCount = n;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t cp = MSWord_PieceSizeWithoutClx * i;
    putU32(table + 4 * i, cp);
    uint8_t *pcd = table + 4 * (n + 1) + MSWord_PcdBytes * i;
    putU32(pcd + 2, f.fcMin + cp);
  }
  putU32(table + 4 * n, length);
  info->piecesAscend = 1;
  return 0;
}

// The size of the Prc entry at pos when it lies whole inside the Clx, else 0.
uint32_t prcEntrySize(const uint8_t *clx, uint32_t length, uint32_t pos) {
  // The 3 bytes are the mark and the 2-byte count. Callers keep pos below length, so the
  // subtraction cannot wrap. With 20 bytes left and a count of 10, 10 fits in 17 and the entry
  // takes 13.
  if (length - pos < 3) return 0;
  uint32_t cb = readUint16NoInc(clx + pos + 1);
  return cb <= length - pos - 3 ? cb + 3 : 0;
}

// Applies a PRM's one modifier, made into a list of its own with the opcode of the file's generation.
long applySinglePrm(uint16_t prm, int32_t kind, SEP *sep, PAP *pap, CHP *chp, TAP *tap, wordDocInfo *info) {
  // Bits 1 to 7 name the modifier and the high byte is its operand. For prm 0x0110 isprm is 8 and
  // the operand 1, which in a Word 97 file becomes the list 03 00 06 24 01.
  uint8_t isprm = static_cast<uint8_t>((prm >> 1) & 0x7F);
  uint8_t operand = static_cast<uint8_t>(prm >> 8);
  uint8_t list[5] = {};
  // The leading count covers opcode and operand: 3 bytes with a 2-byte opcode, 2 with the 1-byte
  // opcode of Word 6. The kind must be one whose container starts with a 2-byte count. An isprm
  // without a mapping gives opcode 0, at which the walker stops with nothing applied.
  if (MSWord_isWord97(info)) {
    putU16(list, 3);
    putU16(list + 2, MSWord_Sprm_convertWord80Var1ToSprm(isprm));
    list[4] = operand;
  } else {
    putU16(list, 2);
    list[2] = isprm;
    list[3] = operand;
  }
  return MSWord_Sprm_applyUpxList(sep, pap, chp, tap, nullptr, kind, list, info);
}

}  // namespace

// Walks the Prc entries once to count them, checks the Pcdt, then walks them again to record where
// each lies. What was allocated before an error stays in info, where wordDocInfo_destroy frees it.
long buildPieceTable(wordDocInfo *info) {
  const FIB &f = info->fib;
  if (!hasClx(info)) return makePiecesWithoutClx(info);
  long err = MSWord_readStreamBytes(info->table, f.fcClx, f.lcbClx, &info->clx);
  if (err != 0) return err;
  const uint8_t *clx = info->clx;
  const uint32_t length = f.lcbClx;
  // The Prc entries come first; one that runs past the Clx ends them.
  uint32_t pos = 0, count = 0;
  while (pos < length && clx[pos] == kPrcMark) {
    uint32_t size = prcEntrySize(clx, length, pos);
    if (size == 0) break;
    pos += size;
    count++;
  }
  // A Clx without a Pcdt is no error: plcPcd stays null, so MSWord_pieceCount gives 0 and
  // findPiece finds nothing.
  if (pos >= length || clx[pos] != kPcdtMark) return 0;
  if (length - pos < 5) return MSWord_Err_NotFound;
  uint32_t lcb = readUint32NoInc(clx + pos + 1);
  // n pieces take n + 1 CPs and n Pcds, so what is left after the first CP must divide evenly by
  // one CP plus one Pcd. An lcb of exactly 4 is a table of no pieces.
  if (lcb < 4 || (lcb - 4) % (4 + MSWord_PcdBytes) != 0 || lcb > length - pos - 5) return MSWord_Err_NotFound;
  if (count != 0) {
    info->prcs = static_cast<uint8_t **>(Pal_Mem_malloc(sizeof(uint8_t *) * count));
    if (info->prcs == nullptr) return MSWord_Err_NoMemory;
    for (uint32_t at = 0, i = 0; i < count; i++) {
      // Points past the mark at the 2-byte count, the form MSWord_Sprm_applyUpxList expects. The
      // entries borrow from info->clx, which therefore has to live as long as prcs.
      info->prcs[i] = info->clx + at + 1;
      at += prcEntrySize(clx, length, at);
    }
    info->prcCount = count;
  }
  info->plcPcd = static_cast<uint8_t *>(Pal_Mem_malloc(lcb));
  if (info->plcPcd == nullptr) return MSWord_Err_NoMemory;
  std::memcpy(info->plcPcd, clx + pos + 5, lcb);
  info->pieceCount = (lcb - 4) / (4 + MSWord_PcdBytes);
  // Noted once here because findPiece passes it on with every search, telling it whether the CPs
  // are in order.
  info->piecesAscend = msword_internal::ascends([info](uint32_t i) { return cpAt(info, i); }, info->pieceCount);
  return 0;
}

uint32_t MSWord_pieceCount(const wordDocInfo *info) { return info->plcPcd != nullptr ? info->pieceCount : 0; }

uint32_t MSWord_pieceCp(const wordDocInfo *info, uint32_t index) { return cpAt(info, index); }

// Turns the fc stored in a Pcd into a byte offset. For a Word 97 fc of 0x40000800 the shift gives
// 0x20000400 and clearing bit 29 leaves 0x400. Word 6 and two-byte offsets are returned as they
// stand.
uint32_t actualFc(uint32_t fc, int *isUnicode, const wordDocInfo *info) {
  bool compressed = !MSWord_isWord97(info) || (fc & kCompressed) != 0;
  if (isUnicode != nullptr) *isUnicode = compressed ? 0 : 1;
  if (!MSWord_isWord97(info) || !compressed) return fc;
  return (fc >> 1) & ~kCompressedShifted;
}

// Either output may be null, and on an error neither is written. Without a Clx the text is a
// single 8-bit run, so CP 10 with fcMin 0x600 gives 0x60A.
long cpToFc(uint32_t cp, uint32_t *fc, int *isUnicode, const wordDocInfo *info) {
  uint32_t result = 0;
  int unicode = 0;
  if (!hasClx(info)) {
    result = cp + info->fib.fcMin;
  } else {
    uint32_t i = findPiece(info, cp, true);
    if (i == kNoEntry) return MSWord_Err_CpNotInPiece;
    uint32_t offset = cp - cpAt(info, i);
    uint32_t start = actualFc(pcdFc(info, i), &unicode, info);
    // The offset counts characters, so it doubles in a two-byte piece: 10 characters into a piece
    // at 0x800 lie at 0x814.
    result = start + (unicode != 0 ? 2 * offset : offset);
  }
  if (fc != nullptr) *fc = result;
  if (isUnicode != nullptr) *isUnicode = unicode;
  return 0;
}

long fcToCp(uint32_t fc, uint32_t *cp, const wordDocInfo *info) {
  if (!hasClx(info)) {
    *cp = fc - info->fib.fcMin;
    return 0;
  }
  // Pieces need not lie in the file in CP order, so each is tried in turn and the first that holds
  // fc wins.
  uint32_t n = MSWord_pieceCount(info);
  for (uint32_t i = 0; i < n; i++) {
    int unicode = 0;
    uint64_t start = actualFc(pcdFc(info, i), &unicode, info);
    uint32_t width = unicode != 0 ? 2 : 1;
    // Kept in 64 bits so that a start near the top of the range plus the doubled length cannot
    // wrap.
    uint64_t end = start + static_cast<uint64_t>(cpAt(info, i + 1) - cpAt(info, i)) * width;
    // Piece ends are exclusive except the last, so the offset just past the text still maps to the
    // closing CP. In a two-byte piece the halving below rounds an odd offset down to its
    // character.
    if (fc >= start && (fc < end || (i == n - 1 && fc == end))) {
      *cp = cpAt(info, i) + static_cast<uint32_t>((fc - start) / width);
      return 0;
    }
  }
  return MSWord_Err_FcNotInPiece;
}

// The end is exclusive, being the start of the next piece or the closing CP. Each output may be
// null.
long getPieceBoundsCp(uint32_t cp, uint32_t *start, uint32_t *end, int *isUnicode, const wordDocInfo *info) {
  uint32_t i = findPiece(info, cp, false);
  if (i == kNoEntry) return MSWord_Err_CpNotInPiece;
  if (start != nullptr) *start = cpAt(info, i);
  if (end != nullptr) *end = cpAt(info, i + 1);
  if (isUnicode != nullptr) *isUnicode = pieceIsUnicode(info, i) ? 1 : 0;
  return 0;
}

// Here cp chooses the piece and fc is measured from that piece's start, with no check that fc lies
// inside it. When cp is in no piece the call still returns 0 and result keeps its old value, so
// set it beforehand.
long getCpFromFc(uint32_t cp, uint32_t fc, uint32_t *result, const wordDocInfo *info) {
  if (!hasClx(info)) {
    *result = fc - info->fib.fcMin;
    return 0;
  }
  uint32_t i = findPiece(info, cp, false);
  if (i == kNoEntry) return 0;
  // A two-byte piece has bit 30 clear, so its stored fc is already the byte offset; the other
  // branch has to go through actualFc.
  if (pieceIsUnicode(info, i))
    *result = cpAt(info, i) + (fc - pcdFc(info, i)) / 2;
  else
    *result = cpAt(info, i) + (fc - actualFc(pcdFc(info, i), nullptr, info));
  return 0;
}

long inSamePiece(uint32_t cpA, uint32_t cpB, int *same, const wordDocInfo *info) {
  if (!hasClx(info)) {
    *same = 1;
    return 0;
  }
  uint32_t i = findPiece(info, cpA, false);
  *same = i != kNoEntry && cpAt(info, i) <= cpB && cpB < cpAt(info, i + 1) ? 1 : 0;
  return 0;
}

// Gives the last CP inside the piece, one less than the exclusive end that getPieceBoundsCp
// reports.
long getEndOfCurrentPieceCp(uint32_t cp, uint32_t *last, const wordDocInfo *info) {
  if (!hasClx(info)) {
    *last = info->fib.fcMac - info->fib.fcMin - 1;
    return 0;
  }
  uint32_t i = findPiece(info, cp, false);
  if (i == kNoEntry) return MSWord_Err_NotFound;
  *last = cpAt(info, i + 1) - 1;
  return 0;
}

long getStartOfNextPieceCp(uint32_t cp, uint32_t *next, const wordDocInfo *info) {
  if (!hasClx(info)) {
    *next = info->fib.fcMac - info->fib.fcMin;
    return 0;
  }
  uint32_t i = findPiece(info, cp, true);
  if (i == kNoEntry) return MSWord_Err_NotFound;
  *next = cpAt(info, i + 1);
  return 0;
}

// The prm takes two forms. With bit 0 clear it holds one small modifier itself; with bit 0 set the
// rest is an index into prcs, so 0x0005 picks prcs[2]. An index past the table applies nothing and
// is no error.
long MSWord_applyPieceProperties(uint32_t cp, int32_t kind, SEP *sep, PAP *pap, CHP *chp, TAP *tap,
                                 wordDocInfo *info) {
  uint32_t i = findPiece(info, cp, true);
  if (i == kNoEntry) return MSWord_Err_NotFound;
  uint16_t prm = pcdPrm(info, i);
  if ((prm & 1) == 0) return applySinglePrm(prm, kind, sep, pap, chp, tap, info);
  uint32_t index = prm >> 1;
  if (index >= info->prcCount) return 0;
  return MSWord_Sprm_applyUpxList(sep, pap, chp, tap, nullptr, kind, info->prcs[index], info);
}

// Matches the whole language id; an id not listed, 0 included, gets Windows 1252.
uint32_t languageIdToCodepage(uint32_t lid) {
  switch (lid) {
    case 1025: case 1056: case 1057: case 1065:
      return Uconv_Windows1256;
    case 1026: case 1049: case 1052: case 1058: case 1059: case 1071: case 1086:
      return Uconv_Windows1251;
    case 1028:
      return Uconv_Big5;
    case 1029: case 1038: case 1045: case 1048: case 1050: case 1051: case 1060:
      return Uconv_Windows1250;
    case 1032:
      return Uconv_Windows1253;
    case 1037:
      return Uconv_Windows1255;
    case 1041:
      return Uconv_ShiftJis;
    case 1042:
      return Uconv_Windows949;
    case 1054:
      return Uconv_Windows874;
    case 1055:
      return Uconv_Windows1254;
    case 1061: case 1062: case 1063:
      return Uconv_Windows1257;
    case 2052:
      return Uconv_Gb;
    default:
      return Uconv_Windows1252;
  }
}

long convertUint8ToUnicode(const MSWord_TextSpan *span, int isMac, uint32_t lid, char16_t **text, WenaxContext *ctx,
                           uint32_t *units) {
  // With nothing to convert, text and units are left as they were and 0 is returned, so callers
  // must initialise both.
  if (span == nullptr || span->count == 0 || span->isUnicode != 0 || span->bytes == nullptr) return 0;
  // Counted in bytes: one UTF-16 unit for each input byte. The 4 bytes added on allocation are not
  // offered to the filter and leave room for the terminator.
  size_t capacity = 2 * static_cast<size_t>(span->count);
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc(capacity + 4));
  if (out == nullptr) {
    *text = nullptr;
    return MSWord_Err_NoMemory;
  }
  Uconv_Encoding id = isMac != 0 && lid == kMacintoshLanguage ? Uconv_Macintosh : languageIdToCodepage(lid);
  Uconv_FilterState state{};
  // Filters are asked for only within this range of encodings; an id outside it, or one without a
  // filter, is read as Windows 1252.
  Uconv_Filter filter = id >= Uconv_Windows874 && id <= Uconv_Gb ? Uconv_getFilter(id, Uconv_Utf16, &state, nullptr)
                                                                 : nullptr;
  if (filter == nullptr) filter = Uconv_filterWindows1252ToUnicode;
  size_t consumed = 0, produced = 0;
  long err = filter(span->bytes, span->count, out, capacity, &consumed, &produced, &state, ctx);
  // Text that ends inside a multi-byte character keeps the characters before it.
  if (err == Uconv_Err_Incomplete) err = 0;
  if (err != 0) {
    Pal_Mem_free(out);
    *text = nullptr;
    return err;
  }
  // produced is in bytes, hence the halving. The block passes to the caller, who frees it with
  // Pal_Mem_free.
  out[produced / 2] = 0;
  *text = out;
  if (units != nullptr) *units = static_cast<uint32_t>(produced / 2);
  return 0;
}
