// The document tables of a DOC file that the reader consults by position: the document properties in their
// four ranges, the font table of both file generations, the section table with each section's modifier
// list, and the header table with the CP ranges of header and footer stories.
#include <bit>
#include <cstring>

#include "msword/piece.h"
#include "msword/properties.h"
#include "msword/reader.h"
#include "msword/sprm.h"
#include "msword/tables.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "text/uconv.h"

namespace {

// ---- Document properties ------------------------------------------------------------------------------------

// The four ranges of the DOP, as offsets and byte counts from fcDop.
struct DopRange {
  uint32_t offset;
  uint32_t length;
};
// The ranges adjoin, each starting where the one before ends: 0x54 + 0x04 = 0x58 and 0x58 + 0x19C
// = 0x1F4. They are read separately, so a table that stops early still yields the ranges it holds
// whole.
constexpr DopRange kDopBase = {0x00, 0x54};
constexpr DopRange kDopCompatibility = {0x54, 0x04};
constexpr DopRange kDopWord97 = {0x58, 0x19C};
constexpr DopRange kDopLater = {0x1F4, 0x6E};
// The Word 6 options word seeds this many of the compatibility flags.
constexpr uint32_t kWord6CompatibilityBits = 12;
// The header stories a Word 6 file's header story base counts: bits 13 to 15 of the DOP's first word.
constexpr uint16_t kDopHeaderBaseBits = 0xE000;
// In the last range, the word at 0x200 and its spacing bit.
constexpr uint32_t kSpacingWord = 0x200 - kDopLater.offset;
constexpr uint32_t kSpacingBit = 1u << 2;

// Reads a DOP range whole into bytes; false when the table stream does not hold all of it.
bool readDopRange(wordDocInfo *info, DopRange range, uint8_t *bytes) {
  if (info->table == nullptr) return false;
  // Summed in 64 bits, since a large fcDop plus the offset could wrap in 32 bits and pass the size
  // check below.
  uint64_t start = static_cast<uint64_t>(info->fib.fcDop) + range.offset;
  if (start + range.length > Ole_stream_size(info->table)) return false;
  uint32_t got = 0;
  long err = Ole_stream_readBlockFrom(info->table, static_cast<uint32_t>(start), range.length, &got, bytes);
  // A short read counts as failure, so callers never parse bytes of their uninitialised buffers.
  return err == 0 && got == range.length;
}

uint8_t bit(uint16_t word, int n) { return static_cast<uint8_t>((word >> n) & 1); }

// ---- Fonts --------------------------------------------------------------------------------------------------

struct FontLayout {
  uint32_t nameOffset;
  // The first byte of a record holds its length less one. The minimum is therefore a record with
  // an empty name: 40 header bytes give 39 in Word 97, 6 give 5 in Word 6.
  uint32_t minCbFfnM1;
  // Both maxima leave room for 65 name characters: (169 - 39) / 2 two-byte units, or 70 - 5 single
  // bytes.
  uint32_t maxCbFfnM1;
};
constexpr FontLayout kWord97Font = {40, 39, 169};
constexpr FontLayout kWord6Font = {6, 5, 70};
// The count word of a Word 97 table that says a second word holds the real count.
constexpr uint16_t kExtendedCount = 0xFFFF;
constexpr char16_t kEmptyFontName[] = u"Times";

// Relies on fontCount covering just the entries whose name is set. Resetting both fields lets it
// run again on the same info.
void freeFonts(wordDocInfo *info) {
  for (uint32_t i = 0; i < info->fontCount; i++) Pal_Mem_free(info->fonts[i].name);
  Pal_Mem_free(info->fonts);
  info->fonts = nullptr;
  info->fontCount = 0;
}

bool sameName(const char16_t *a, const char16_t *b) {
  while (*a != 0 && *a == *b) a++, b++;
  // The loop stops at the first difference or at the end of a, so equality here means both names
  // ended together; a mere prefix does not match.
  return *a == *b;
}

char16_t *copyName(const char16_t *name) {
  size_t n = 0;
  while (name[n] != 0) n++;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out != nullptr) std::memcpy(out, name, (n + 1) * sizeof(char16_t));
  return out;
}

// The name of one record: the characters after leading zeros, the main name's end turned into "," when an
// alternate name follows it, then in UTF-16; "Times" when nothing remains.
long readFontName(const uint8_t *bytes, uint32_t units, uint32_t ixchSzAlt, bool word97, FontEntry *font,
                  WenaxContext *ctx) {
  // Room for the terminator that a name filling its record does not have.
  auto *name = static_cast<char16_t *>(Pal_Mem_calloc(units + 1, sizeof(char16_t)));
  if (name == nullptr) return MSWord_Err_NoMemory;
  for (uint32_t i = 0; i < units; i++) name[i] = word97 ? readUint16NoInc(bytes + 2 * i) : bytes[i];
  uint32_t first = 0;
  // Each dropped zero also moves ixchSzAlt down by one, so it keeps pointing at the same character
  // once the name is shifted to the front.
  while (first < units && name[first] == 0) {
    first++;
    if (ixchSzAlt > 0) ixchSzAlt--;
  }
  uint32_t count = units - first;
  std::memmove(name, name + first, count * sizeof(char16_t));
  // After a shift, old characters remain behind the moved ones; this cuts them off. count is at
  // most units, and the array has units + 1 elements.
  name[count] = 0;
  uint32_t mainEnd = 0;
  while (name[mainEnd] != 0) mainEnd++;
  // An index of 0 means no alternate name, and the main name has to end before the alternate
  // begins. With "Arial", a zero, "Helv" and ixchSzAlt 6, mainEnd is 5, the zero there becomes a
  // comma, and the name reads "Arial,Helv".
  if (ixchSzAlt != 0 && ixchSzAlt < count && mainEnd < ixchSzAlt) {
    // With the separator overwritten, the scan that follows carries mainEnd on to the end of the
    // joined name, so the conversion below takes in both names.
    name[mainEnd] = u',';
    while (name[mainEnd] != 0) mainEnd++;
  }
  if (!word97 && mainEnd > 0) {
    // The 8-bit name as its code page reads it.
    auto *latin = static_cast<uint8_t *>(Pal_Mem_malloc(mainEnd));
    char16_t *converted = nullptr;
    long err = latin != nullptr ? 0 : MSWord_Err_NoMemory;
    // Narrowing loses nothing: Word 6 characters were widened from single bytes above, and the
    // comma fits in one too.
    for (uint32_t i = 0; err == 0 && i < mainEnd; i++) latin[i] = static_cast<uint8_t>(name[i]);
    if (err == 0) err = Uconv_toUnicodeN(latin, mainEnd, &converted, Uconv_Latin1, ctx);
    // Both buffers are released before the error test, so a failed conversion leaves neither
    // behind.
    Pal_Mem_free(latin);
    Pal_Mem_free(name);
    if (err != 0) return err;
    name = converted;
  }
  // Catches a record of nothing but zeros as well as a conversion that produced no text, so a
  // stored font name is never null or empty.
  if (name == nullptr || name[0] == 0) {
    Pal_Mem_free(name);
    name = copyName(kEmptyFontName);
    if (name == nullptr) return MSWord_Err_NoMemory;
  }
  // Ownership passes to the font entry; freeFonts releases it.
  font->name = name;
  return 0;
}

// Reads the records of the table from offset on into the fonts array of count entries.
long readFontRecords(const uint8_t *table, uint32_t length, uint32_t offset, uint32_t count, wordDocInfo *info) {
  const bool word97 = MSWord_isWord97(info);
  const FontLayout &layout = word97 ? kWord97Font : kWord6Font;
  // At least one entry is requested, because an allocation of zero bytes may return null and would
  // then pass for lack of memory.
  info->fonts = static_cast<FontEntry *>(Pal_Mem_calloc(count > 0 ? count : 1, sizeof(FontEntry)));
  if (info->fonts == nullptr) return MSWord_Err_NoMemory;
  for (uint32_t i = 0; i < count; i++) {
    while (offset < length && table[offset] == 0) offset++;
    // Zero bytes between records are skipped, as no valid record has a length byte of 0. Running
    // out of table here means the count promised more records than there are.
    if (offset >= length) return MSWord_Err_FontTable;
    uint32_t cbFfnM1 = table[offset];
    // offset is below length at this point, so the subtraction cannot wrap. The lower limit also
    // keeps the unit count computed further down from going negative.
    if (cbFfnM1 < layout.minCbFfnM1 || cbFfnM1 > layout.maxCbFfnM1 || cbFfnM1 + 1 > length - offset)
      return MSWord_Err_FontTable;
    const uint8_t *ffn = table + offset;
    FontEntry &font = info->fonts[info->fontCount];
    // Byte 1 packs three fields: bits 0-1, bit 2 and bits 4-6. A value of 0x26 gives prq 2,
    // fTrueType 1 and ff 2.
    font.prq = ffn[1] & 0x03;
    font.fTrueType = (ffn[1] >> 2) & 1;
    font.ff = (ffn[1] >> 4) & 0x07;
    font.wWeight = readUint16NoInc(ffn + 2);
    font.chs = ffn[4];
    uint32_t ixchSzAlt = ffn[5];
    if (word97) {
      std::memcpy(font.panose, ffn + 6, sizeof font.panose);
      // Six 32-bit values from byte 16 end at byte 40, exactly where the Word 97 name begins.
      for (int k = 0; k < 6; k++) font.fs[k] = readUint32NoInc(ffn + 16 + 4 * k);
    }
    // A Word 97 record with cbFfnM1 51 is 52 bytes long: 40 of header and 12 of name, so (51 - 39)
    // / 2 = 6 units. In Word 6 the same six characters give cbFfnM1 11, and 11 - 5 = 6.
    uint32_t units = word97 ? (cbFfnM1 - 39) / 2 : cbFfnM1 - 5;
    if (long err = readFontName(ffn + layout.nameOffset, units, ixchSzAlt, word97, &font, info->ctx); err != 0)
      return err;
    // Counted only once the name is stored. If a later record fails, buildFontTable can call
    // freeFonts and release precisely the finished names.
    info->fontCount++;
    offset += cbFfnM1 + 1;
  }
  return 0;
}

// The number of records of a Word 6 table, which has no count: the records must fill it exactly.
long countWord6Fonts(const uint8_t *table, uint32_t length, uint32_t *count) {
  *count = 0;
  // Records start after the leading word. Each accepted one advances offset by at least 6 bytes,
  // so the walk ends; a table of just that word has no fonts.
  for (uint32_t offset = 2; offset < length;) {
    uint32_t cbFfnM1 = table[offset];
    // Only the lower limit and the fit are tested here; readFontRecords applies the upper limit
    // when it walks the same records again.
    if (cbFfnM1 < kWord6Font.minCbFfnM1 || cbFfnM1 + 1 > length - offset) return MSWord_Err_FontTable;
    offset += cbFfnM1 + 1;
    (*count)++;
  }
  return 0;
}

// Needs at least the leading two bytes, which buildFontTable checks before calling.
long readFontTable(const uint8_t *table, uint32_t length, wordDocInfo *info) {
  uint32_t count = 0, offset = 0;
  if (MSWord_isWord97(info)) {
    count = readUint16NoInc(table);
    offset = 2;
    if (count == kExtendedCount) {
      if (length < 4) return MSWord_Err_FontTable;
      count = readUint16NoInc(table + 2);
      offset = 4;
    }
    // The cbExtra word.
    if (length - offset < 2) return MSWord_Err_FontTable;
    offset += 2;
    // A record takes at least 40 bytes, so 100 fonts need 4000. An impossible count is refused
    // before the font array is allocated for it.
    if (static_cast<uint64_t>(count) * (kWord97Font.minCbFfnM1 + 1) > length - offset) return MSWord_Err_FontTable;
  } else {
    if (long err = countWord6Fonts(table, length, &count); err != 0) return err;
    offset = 2;
  }
  return readFontRecords(table, length, offset, count, info);
}

// ---- Sections -----------------------------------------------------------------------------------------------

constexpr uint32_t kSedBytes = 12;
// As fcSepx this marks a section without a modifier list; its sepx stays null from the zeroed
// allocation.
constexpr uint32_t kNoSepx = 0xFFFFFFFF;

// Stands in for a missing or empty section table: one section spans the whole main text, from 0 to
// ccpText, with no modifier list.
long oneSection(wordDocInfo *info) {
  info->sections = static_cast<SectionEntry *>(Pal_Mem_calloc(1, sizeof(SectionEntry)));
  if (info->sections == nullptr) return MSWord_Err_NoMemory;
  info->sections[0].start = 0;
  info->sections[0].end = info->fib.ccpText;
  info->sectionCount = 1;
  return 0;
}

// A copy of the SEPX at fc: its size word and the modifiers.
long readSepx(wordDocInfo *info, uint32_t fc, uint8_t **sepx) {
  // Two reads from the same fc: the first learns the size, the second fetches size word and
  // modifiers together. A size of 30 gives a 32-byte block, which the caller then owns.
  uint8_t *size = nullptr;
  long err = MSWord_readStreamBytes(info->wordDocument, fc, 2, &size);
  if (err != 0) return err;
  uint32_t cb = readUint16NoInc(size);
  Pal_Mem_free(size);
  return MSWord_readStreamBytes(info->wordDocument, fc, cb + 2, sepx);
}

// ---- Header stories -----------------------------------------------------------------------------------------

uint32_t headerEntries(const wordDocInfo *info) { return info->plcfhdd != nullptr ? info->plcfhddLength / 4 : 0; }
// The index must be below headerEntries. The value is relative to the start of the header text, so
// callers add their base to get a document CP.
uint32_t headerEntry(const wordDocInfo *info, uint32_t index) { return readUint32NoInc(info->plcfhdd + 4 * index); }

}  // namespace

// Returns 0 even when the range cannot be read, leaving the DOP fields as they were.
long readDOPFib_0_102(wordDocInfo *info) {
  uint8_t b[kDopBase.length];
  if (!readDopRange(info, kDopBase, b)) return 0;
  DOP &d = info->dop;
  // Every read advances p, so the statements below follow the file's byte order and together use
  // up all 0x54 bytes. Adding, dropping or reordering one shifts every field after it.
  const uint8_t *p = b;
  uint16_t w = readUint16(&p);
  d.fFacingPages = bit(w, 0);
  d.fWidowControl = bit(w, 1);
  d.fPMHMainDoc = bit(w, 2);
  d.grfSuppression = (w >> 3) & 3;
  d.fpc = (w >> 5) & 3;
  d.grpfIhdt = static_cast<uint8_t>(w >> 8);
  w = readUint16(&p);
  // The low two bits are one field and the upper fourteen a number: 0x0006 gives rncFtn 2 and nFtn
  // 1. The endnote word further down splits the same way.
  d.rncFtn = w & 3;
  d.nFtn = static_cast<uint16_t>(w >> 2);
  d.flags04 = readUint16(&p);
  w = readUint16(&p);
  d.fBackup = bit(w, 0);
  d.fExactCWords = bit(w, 1);
  d.fPagHidden = bit(w, 2);
  d.fPagResults = bit(w, 3);
  d.fLockAtn = bit(w, 4);
  d.fMirrorMargins = bit(w, 5);
  d.fDfltTrueType = bit(w, 7);
  d.fPagSuppressTopSpacing = bit(w, 8);
  d.fProtEnabled = bit(w, 9);
  d.fDispFormFldSel = bit(w, 10);
  d.fRMView = bit(w, 11);
  d.fRMPrint = bit(w, 12);
  d.fLockRev = bit(w, 14);
  d.fEmbedFonts = bit(w, 15);
  d.copts60 = readUint16(&p);
  // A provisional value from the low 12 bits; readDOPFib_103_105 replaces it when the file holds
  // the full 32-bit flags.
  d.compatibility = d.copts60 & ((1u << kWord6CompatibilityBits) - 1);
  d.dxaTab = readUint16(&p);
  d.wSpare = readUint16(&p);
  d.dxaHotZ = readUint16(&p);
  d.cConsecHypLim = readUint16(&p);
  d.wSpare2 = readUint16(&p);
  p += 12;  // the three date-times
  d.nRevision = readUint16(&p);
  d.tmEdited = readUint32(&p);
  d.cWords = readUint32(&p);
  d.cCh = readUint32(&p);
  d.cPg = readUint16(&p);
  d.cParas = readUint32(&p);
  w = readUint16(&p);
  d.rncEdn = w & 3;
  d.nEdn = static_cast<uint16_t>(w >> 2);
  d.flags36 = readUint16(&p);
  d.cLines = readUint32(&p);
  d.cWordsFtnEdn = readUint32(&p);
  d.cChFtnEdn = readUint32(&p);
  d.cPgFtnEdn = readUint16(&p);
  d.cParasFtnEdn = readUint32(&p);
  d.cLinesFtnEdn = readUint32(&p);
  d.lKeyProtDoc = readInt32(&p);
  d.flags52 = readUint16(&p);
  return 0;
}

// When the range is absent, the flags seeded from copts60 stay in force.
long readDOPFib_103_105(wordDocInfo *info) {
  uint8_t b[kDopCompatibility.length];
  if (readDopRange(info, kDopCompatibility, b)) info->dop.compatibility = readUint32NoInc(b);
  return 0;
}

long readDOPFib_106_217(wordDocInfo *info) {
  uint8_t b[kDopWord97.length];
  if (!readDopRange(info, kDopWord97, b)) return 0;
  DOP &d = info->dop;
  const uint8_t *p = b;
  d.adt = readUint16(&p);
  d.typography = readUint16(&p);
  d.cchFollowingPunct = readUint16(&p);
  d.cchLeadingPunct = readUint16(&p);
  // These loops read as many elements as the DOP arrays declare, so the array sizes are part of
  // the file layout: changing one moves every later field.
  for (char16_t &c : d.rgxchFPunct) c = readUint16(&p);
  for (char16_t &c : d.rgxchLPunct) c = readUint16(&p);
  for (uint16_t &g : d.grid) g = readUint16(&p);
  d.lvl = readUint16(&p);
  for (uint16_t &v : d.words19C) v = readUint16(&p);
  for (uint32_t &v : d.longs1A2) v = readUint32(&p);
  std::memcpy(d.spare1BA, p, sizeof d.spare1BA);
  p += sizeof d.spare1BA;
  for (uint32_t &v : d.longs1D8) v = readUint32(&p);
  d.nfcFtnRef2 = readUint16(&p);
  d.nfcEdnRef2 = readUint16(&p);
  d.hpsZoomFontPag = readUint16(&p);
  d.dywDispPag = readUint16(&p);
  return 0;
}

// The whole range must be present even though a single bit is taken from it. The word sits at
// 0x200 - 0x1F4 = 12 in the buffer.
long readDOPFib_218_on(wordDocInfo *info) {
  uint8_t b[kDopLater.length];
  if (readDopRange(info, kDopLater, b))
    info->dop.fDontUseHTMLAutoSpacing = (readUint32NoInc(b + kSpacingWord) & kSpacingBit) != 0 ? 1 : 0;
  return 0;
}

long buildDOP(wordDocInfo *info) {
  // Has to run before readDOPFib_103_105, or its 12-bit seed would overwrite the full
  // compatibility flags.
  readDOPFib_0_102(info);
  readDOPFib_103_105(info);
  readDOPFib_106_217(info);
  readDOPFib_218_on(info);
  // Rebuilds the first DOP word from its stored fields. Bit 7 is not kept and reads as 0, which
  // does not matter because only bits 13 to 15 are used.
  uint16_t first = static_cast<uint16_t>((info->dop.fFacingPages) | (info->dop.fWidowControl << 1) |
                                         (info->dop.fPMHMainDoc << 2) | (info->dop.grfSuppression << 3) |
                                         (info->dop.fpc << 5) | (info->dop.grpfIhdt << 8));
  // One header entry is counted for each set bit, giving 0 to 3. With grpfIhdt 0xA0, bits 13 and
  // 15 are set and the base is 2; getHeaderOrFooterBoundsCp starts its Word 6 index there.
  info->word6HeaderBase = static_cast<uint16_t>(std::popcount(static_cast<uint16_t>(first & kDopHeaderBaseBits)));
  return 0;
}

long buildFontTable(wordDocInfo *info) {
  freeFonts(info);
  // 0xFFFF means the document has no such font.
  info->symbolFont = info->wingdingsFont = 0xFFFF;
  uint32_t length = info->fib.lcbSttbfFfn;
  if (length == 0) return 0;
  if (info->fib.wIdent != MSWord_Word97Ident && info->fib.wIdent != MSWord_Word6Ident) return MSWord_Err_BadMagic;
  if (info->table == nullptr) return MSWord_Err_TableStream;
  // The whole length counts, as far as the stream holds it.
  uint32_t size = Ole_stream_size(info->table);
  if (info->fib.fcSttbfFfn > size) return Ole_Err_SeekBeyondEnd;
  // A table running past the stream is cut, not refused: size 1000, offset 900 and length 200
  // leave 100 bytes. The test above keeps the subtraction from wrapping.
  if (length > size - info->fib.fcSttbfFfn) length = size - info->fib.fcSttbfFfn;
  uint8_t *table = nullptr;
  long err = MSWord_readStreamBytes(info->table, info->fib.fcSttbfFfn, length, &table);
  if (err != 0) return err;
  err = length < 2 ? MSWord_Err_FontTable : readFontTable(table, length, info);
  Pal_Mem_free(table);
  if (err != 0) {
    freeFonts(info);
    return err;
  }
  for (uint32_t i = 0; i < info->fontCount; i++) {
    // The whole name must match, so one joined with an alternate by a comma does not count. If the
    // name occurs twice, the later index wins.
    if (sameName(info->fonts[i].name, u"Symbol")) info->symbolFont = static_cast<uint16_t>(i);
    if (sameName(info->fonts[i].name, u"Wingdings")) info->wingdingsFont = static_cast<uint16_t>(i);
  }
  return 0;
}

long buildSectionProperties(wordDocInfo *info) {
  uint32_t lcb = info->fib.lcbPlcfSed;
  if (lcb == 0) return oneSection(info);
  // The table holds n + 1 CPs of 4 bytes, then n descriptors of 12, so its length is 4 + 16n; 36
  // bytes means two sections.
  if (lcb < 4 || (lcb - 4) % (4 + kSedBytes) != 0) return MSWord_Err_SectionTable;
  // After the check above, this is true only for a length of 4: a lone CP and no descriptor.
  if (lcb - 4 < 4 + kSedBytes) return oneSection(info);
  uint8_t *plc = nullptr;
  long err = MSWord_readStreamBytes(info->table, info->fib.fcPlcfSed, lcb, &plc);
  if (err != 0) return err;
  uint32_t n = (lcb - 4) / (4 + kSedBytes);
  info->sections = static_cast<SectionEntry *>(Pal_Mem_calloc(n, sizeof(SectionEntry)));
  if (info->sections == nullptr) {
    Pal_Mem_free(plc);
    return MSWord_Err_NoMemory;
  }
  info->sectionCount = n;
  // Descriptors follow the n + 1 CPs; for two sections they begin at byte 12.
  const uint8_t *seds = plc + 4 * (n + 1);
  for (uint32_t i = 0; i < n && err == 0; i++) {
    SectionEntry &s = info->sections[i];
    s.start = readUint32NoInc(plc + 4 * i);
    // The end is the next section's start, so neighbouring sections share a boundary CP that
    // belongs to the later one.
    s.end = readUint32NoInc(plc + 4 * (i + 1));
    uint32_t fcSepx = readUint32NoInc(seds + kSedBytes * i + 2);
    if (fcSepx != kNoSepx) err = readSepx(info, fcSepx, &s.sepx);
  }
  Pal_Mem_free(plc);
  return err;
}

// Ranges are half-open, and a CP at or beyond the last end gives MSWord_Err_NotFound. Either
// output pointer may be null.
long getSectionBoundsCp(uint32_t cp, uint32_t *start, uint32_t *end, const wordDocInfo *info) {
  for (uint32_t i = 0; i < info->sectionCount; i++) {
    const SectionEntry &s = info->sections[i];
    if (s.start <= cp && cp < s.end) {
      if (start != nullptr) *start = s.start;
      if (end != nullptr) *end = s.end;
      return 0;
    }
  }
  return MSWord_Err_NotFound;
}

// A mark is the CP just before some section's start. With sections 0-100 and 100-250, CP 99 is a
// mark, but 249 is not, as no section follows. The 64-bit sum keeps the largest CP from wrapping
// to 0 and matching the first section.
long isSectionMarkCp(uint32_t cp, int *isMark, const wordDocInfo *info) {
  *isMark = 0;
  for (uint32_t i = 0; i < info->sectionCount; i++)
    if (static_cast<uint64_t>(cp) + 1 == info->sections[i].start) *isMark = 1;
  return 0;
}

// Works in two layers: the section's own modifier list first, then, for complex files, the
// properties of the piece holding the section's last CP. The order matters because the later layer
// is applied on top of the earlier one.
long getSectionProperties(uint32_t cp, SEP *sep, wordDocInfo *info) {
  const SectionEntry *section = nullptr;
  for (uint32_t i = 0; i < info->sectionCount && section == nullptr; i++)
    if (info->sections[i].start <= cp && cp < info->sections[i].end) section = &info->sections[i];
  if (section == nullptr) return MSWord_Err_NotFound;
  long err = MSWord_Sprm_applyUpxList(sep, nullptr, nullptr, nullptr, nullptr, UpxList_Sepx, section->sepx, info);
  if (err != 0 || (info->fib.flags & msword_fib::kComplex) == 0) return err;
  // The section contains cp, so its end is at least 1 and the subtraction cannot wrap.
  uint32_t last = section->end - 1, start = 0, end = 0;
  // Strict bounds: the piece must hold the last CP itself.
  if (getPieceBoundsCp(last, &start, &end, nullptr, info) != 0 || last < start || last >= end)
    return MSWord_Err_NotFound;
  return MSWord_applyPieceProperties(last, UpxList_SectionList, sep, nullptr, nullptr, nullptr, info);
}

long readPlcfhdd(wordDocInfo *info) {
  // The old table is dropped first and the length set only after a successful read, so after a
  // failure headerEntries reports 0 and lookups find no stories.
  Pal_Mem_free(info->plcfhdd);
  info->plcfhdd = nullptr;
  info->plcfhddLength = 0;
  if (info->table == nullptr) return MSWord_Err_TableStream;
  uint32_t lcb = info->fib.lcbPlcfHdd;
  if (lcb == 0) return 0;
  long err = MSWord_readStreamBytes(info->table, info->fib.fcPlcfHdd, lcb, &info->plcfhdd);
  if (err == 0) info->plcfhddLength = lcb;
  return err;
}

long getHeaderOrFooterBoundsCp(uint32_t section, int32_t story, uint32_t *start, uint32_t *end,
                               const wordDocInfo *info) {
  *start = *end = 0;
  // Header text follows the main text and the footnotes in CP order, so table values are shifted
  // by both lengths.
  const uint32_t base = info->fib.ccpText + info->fib.ccpFtn;
  const uint32_t entries = headerEntries(info);
  if (story < 0 || story >= MSWord_StoriesPerSection) return 0;
  if (MSWord_isWord97(info)) {
    // Separator stories come first, then a fixed number of stories per section. An entry's end is
    // the start of the next, hence the test for e + 1; a story outside the table gives the empty
    // range 0 to 0 and success.
    uint64_t e = MSWord_SeparatorStories + static_cast<uint64_t>(MSWord_StoriesPerSection) * section + story;
    if (e + 1 < entries) {
      *start = headerEntry(info, static_cast<uint32_t>(e)) + base;
      *end = headerEntry(info, static_cast<uint32_t>(e) + 1) + base;
    }
    return 0;
  }
  if (info->fib.wIdent != MSWord_Word6Ident) return MSWord_Err_BadMagic;
  const uint16_t flags = info->headerFlags;
  // A story whose flag is clear has no entry in a Word 6 table, so it reports an empty range.
  if (((flags >> story) & 1) == 0 || entries == 0) return 0;
  uint32_t d = info->word6HeaderBase;
  // Only present stories take up entries, so the index is the base plus the set flags below this
  // story. With base 1, flags 0x25 and story 5, bits 0 and 2 count and d becomes 3.
  for (int32_t k = 0; k < story; k++) d += (flags >> k) & 1;
  // When d is the very last entry, there is no following one to supply an end, and the range comes
  // out empty at its start.
  if (d >= entries) return 0;
  *start = headerEntry(info, d) + base;
  *end = d + 1 < entries ? headerEntry(info, d + 1) + base : *start;
  return 0;
}

long MSWord_Header_convertCP_absToRel(int32_t subDocument, uint32_t cp, uint32_t *relative, const wordDocInfo *info) {
  // The index is checked before it reaches subDocumentStart. For a subdocument starting at 500, CP
  // 520 becomes 20; cp must not lie before that start, as the subtraction is unsigned.
  if (subDocument < 0 || subDocument >= MSWord_SubDocumentCount) return MSWord_Err_SubDocument;
  *relative = cp - info->subDocumentStart[subDocument];
  return 0;
}
