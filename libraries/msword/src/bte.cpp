// The bin tables and formatted disk pages of a DOC file: loading both tables with every page they name, the
// run and paragraph lookups, the properties of a CP and the ends of runs and paragraphs.
#include "msword/bte.h"

#include <cstring>

#include "lookup.h"
#include "msword/piece.h"
#include "msword/properties.h"
#include "msword/sprm.h"
#include "package/ole.h"
#include "pal/checked.h"
#include "pal/mem.h"

namespace {

using msword_internal::kNoEntry;

// A promised count at or past this leaves the file without bin tables.
constexpr uint32_t kUnusableCount = 0x3FFFFFFF;
// A property list whose stated length runs past its page reads on into the next page, and past the last
// page into this zeroed tail, never outside the block.
constexpr size_t kPageTail = MSWord_FkpBytes;
constexpr uint32_t kCrunOffset = MSWord_FkpBytes - 1;
// The paragraph height flags.
constexpr uint8_t kPheUnknown = 1u << 1;
constexpr uint8_t kPheDiffLines = 1u << 2;

enum class Kind { Chpx, Papx };

// One bin table of the reader state.
struct Table {
  uint32_t **bte;
  uint32_t *count;
  uint8_t **pages;
  uint8_t **current;
  uint8_t *ascend;
};

Table tableOf(wordDocInfo *info, Kind kind) {
  if (kind == Kind::Chpx)
    return {&info->chpxBte, &info->chpxCount, &info->chpxPages, &info->chpxPage, &info->chpxAscend};
  return {&info->papxBte, &info->papxCount, &info->papxPages, &info->papxPage, &info->papxAscend};
}

// The size of an entry of a page's array after its boundaries: the CHPX offset byte, or the PAPX offset
// byte with the paragraph height.
uint32_t entryBytes(const wordDocInfo *info, Kind kind) {
  if (kind == Kind::Chpx) return 1;
  return MSWord_isWord97(info) ? 13 : 7;
}

// The runs of a page, no more than its 512 bytes can describe.
uint32_t runsOf(const uint8_t *page, uint32_t entry) {
  uint32_t most = (kCrunOffset - 4) / (4 + entry);
  uint32_t crun = page[kCrunOffset];
  return crun < most ? crun : most;
}

uint32_t boundary(const uint8_t *page, uint32_t r) { return readUint32NoInc(page + 4 * r); }

const uint8_t *pageAt(uint8_t *pages, uint32_t i) { return pages + static_cast<size_t>(MSWord_FkpBytes) * i; }

// The entry of a bin table whose range holds fc; the last entry also takes fc = FC[n] when acceptEnd is set.
uint32_t findBin(const wordDocInfo *info, Kind kind, uint32_t fc, bool acceptEnd) {
  const uint32_t *bte = kind == Kind::Chpx ? info->chpxBte : info->papxBte;
  uint32_t count = kind == Kind::Chpx ? info->chpxCount : info->papxCount;
  bool ascend = (kind == Kind::Chpx ? info->chpxAscend : info->papxAscend) != 0;
  if (bte == nullptr) return kNoEntry;
  return msword_internal::findEntry([bte](uint32_t i) { return bte[i]; }, count, fc, ascend, acceptEnd);
}

long readPage(wordDocInfo *info, uint64_t pageNumber, uint8_t *out) {
  uint64_t offset = pageNumber * MSWord_FkpBytes;
  if (offset > UINT32_MAX) return Ole_Err_SeekBeyondEnd;
  uint32_t got = 0;
  long err = Ole_stream_readBlockFrom(info->wordDocument, static_cast<uint32_t>(offset), MSWord_FkpBytes, &got, out);
  if (err == 0 && got != MSWord_FkpBytes) err = Ole_Err_EndOfStream;
  return err;
}

struct Layout {
  uint32_t listed;    // entries the table lists
  uint32_t promised;  // entries the FIB promises
};

// The entry count of a table: its own, or the FIB's promise when that is larger, capped by the pages the
// WordDocument stream holds after the last page the table lists.
uint32_t finalCount(const wordDocInfo *info, const Layout &layout, uint32_t lastListed) {
  if (layout.promised <= layout.listed) return layout.listed;
  uint64_t streamPages = Ole_stream_size(info->wordDocument) / MSWord_FkpBytes;
  uint64_t first = static_cast<uint64_t>(lastListed) + 1;
  uint64_t available = streamPages > first ? streamPages - first : 0;
  uint64_t missing = layout.promised - layout.listed;
  return layout.listed + static_cast<uint32_t>(missing < available ? missing : available);
}

// Loads one bin table with its pages. A table whose own bytes the stream cannot give fails with the
// stream's error, or with shortError when that is set.
long loadTable(wordDocInfo *info, Kind kind, uint32_t fc, const Layout &layout, long shortError) {
  Table t = tableOf(info, kind);
  const uint32_t width = MSWord_isWord97(info) ? 8 : 6;
  const uint32_t listed = layout.listed;
  uint8_t *raw = nullptr;
  long err = MSWord_readStreamBytes(info->table, fc, 4 + width * listed, &raw);
  if (err != 0) return err == MSWord_Err_NoMemory || err == MSWord_Err_TableStream || shortError == 0 ? err : shortError;
  pal::MemPtr<uint8_t> rawGuard(raw);
  const uint8_t *numbers = raw + 4 * (static_cast<size_t>(listed) + 1);
  auto pageNumber = [&](uint32_t i) {
    return width == 8 ? readUint32NoInc(numbers + 4 * i) : readUint16NoInc(numbers + 2 * i);
  };
  uint32_t lastListed = listed != 0 ? pageNumber(listed - 1) : 0;
  uint32_t count = finalCount(info, layout, lastListed);
  size_t bteBytes = 0, pageBytes = 0;
  if (!pal::sizeOf(2 * static_cast<uint64_t>(count) + 1, sizeof(uint32_t), &bteBytes) ||
      !pal::sizeOf(count, MSWord_FkpBytes, &pageBytes))
    return MSWord_Err_NoMemory;
  auto *bte = static_cast<uint32_t *>(Pal_Mem_calloc(1, bteBytes));
  auto *pages = static_cast<uint8_t *>(Pal_Mem_calloc(1, pageBytes + kPageTail));
  *t.bte = bte;
  *t.pages = pages;
  if (bte == nullptr || pages == nullptr) return MSWord_Err_NoMemory;
  uint32_t *numbersOut = bte + count + 1;
  for (uint32_t i = 0; i <= listed; i++) bte[i] = readUint32NoInc(raw + 4 * i);
  for (uint32_t i = 0; i < listed; i++) numbersOut[i] = pageNumber(i);
  for (uint32_t i = 0; i < listed; i++)
    if ((err = readPage(info, numbersOut[i], pages + static_cast<size_t>(MSWord_FkpBytes) * i)) != 0) return err;
  // The pages the table leaves out are those after its last one; each one's first boundary is its entry.
  for (uint32_t i = listed; i < count; i++) {
    numbersOut[i] = lastListed + 1 + (i - listed);
    uint8_t *page = pages + static_cast<size_t>(MSWord_FkpBytes) * i;
    if ((err = readPage(info, numbersOut[i], page)) != 0) return err;
    bte[i] = boundary(page, 0);
  }
  if (count > listed) {
    const uint8_t *last = pageAt(pages, count - 1);
    bte[count] = boundary(last, runsOf(last, entryBytes(info, kind)));
  }
  *t.count = count;
  *t.ascend = msword_internal::ascends([bte](uint32_t i) { return bte[i]; }, count) ? 1 : 0;
  return 0;
}

Layout layoutOf(uint32_t lcb, uint32_t promised, uint32_t width) { return {(lcb - 4) / width, promised}; }

// The first run r of the page with fc < rgfc[r + 1]; with acceptEnd the last run also takes rgfc[crun].
uint32_t runHolding(const uint8_t *page, uint32_t runs, uint32_t fc, bool acceptEnd) {
  for (uint32_t r = 0; r < runs; r++) {
    uint32_t end = boundary(page, r + 1);
    if (fc < end || (acceptEnd && r == runs - 1 && fc == end)) return r;
  }
  return kNoEntry;
}

// Whether a new run of character formatting starts at fc: a bin entry around it whose page has a boundary
// there.
bool runStartsAt(const wordDocInfo *info, uint32_t fc) {
  const uint32_t *bte = info->chpxBte;
  uint32_t count = info->chpxCount;
  if (bte == nullptr) return false;
  uint32_t i = 0;
  if (info->chpxAscend != 0) {
    // The candidates are the entries from the first whose end reaches fc on, while their start does too.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (bte[mid + 1] < fc)
        lo = mid + 1;
      else
        hi = mid;
    }
    i = lo;
  }
  for (; i < count; i++) {
    if (bte[i] > fc) {
      if (info->chpxAscend != 0) break;
      continue;
    }
    if (fc > bte[i + 1]) continue;
    const uint8_t *page = pageAt(info->chpxPages, i);
    uint32_t runs = runsOf(page, 1);
    for (uint32_t j = 0; j <= runs; j++)
      if (boundary(page, j) == fc) return true;
  }
  return false;
}

}  // namespace

long buildBte(wordDocInfo *info) {
  const FIB &f = info->fib;
  if (f.lcbPlcfBteChpx <= 3) return 0;
  const uint32_t width = MSWord_isWord97(info) ? 8 : 6;
  Layout chpx = layoutOf(f.lcbPlcfBteChpx, f.cpnBteChp, width);
  if (chpx.listed < chpx.promised) {
    uint32_t bytes = 0;
    if (chpx.promised >= kUnusableCount || !pal::mul(chpx.promised, width, &bytes) || !pal::add(bytes, 4u, &bytes))
      return 0;
  }
  long err = loadTable(info, Kind::Chpx, f.fcPlcfBteChpx, chpx, 0);
  if (err != 0) return err;
  // The counts the FIB promises become those the tables have.
  info->fib.cpnBteChp = info->chpxCount;
  // A PAPX table too short for its first boundary is no table.
  if (f.lcbPlcfBtePapx < 4) return 0;
  Layout papx = layoutOf(f.lcbPlcfBtePapx, f.cpnBtePap, width);
  if ((err = loadTable(info, Kind::Papx, f.fcPlcfBtePapx, papx, MSWord_Err_NotFound)) != 0) return err;
  info->fib.cpnBtePap = info->papxCount;
  return 0;
}

long getChpxFKPPage(uint32_t fc, wordDocInfo *info) {
  uint32_t i = findBin(info, Kind::Chpx, fc, true);
  if (i == kNoEntry) return MSWord_Err_NotFound;
  info->chpxPage = info->chpxPages + static_cast<size_t>(MSWord_FkpBytes) * i;
  return 0;
}

long getPapxFKPPage(uint32_t fc, wordDocInfo *info) {
  uint32_t i = findBin(info, Kind::Papx, fc, true);
  if (i == kNoEntry) return MSWord_Err_NotFound;
  info->papxPage = info->papxPages + static_cast<size_t>(MSWord_FkpBytes) * i;
  return 0;
}

long getCharacterRunsChpxData(uint32_t cp, const uint8_t **chpx, wordDocInfo *info) {
  *chpx = nullptr;
  uint32_t fc = 0;
  long err = cpToFc(cp, &fc, nullptr, info);
  if (err == 0) err = getChpxFKPPage(fc, info);
  if (err != 0) return err;
  const uint8_t *page = info->chpxPage;
  uint32_t runs = runsOf(page, entryBytes(info, Kind::Chpx));
  uint32_t r = runHolding(page, runs, fc, true);
  if (r == kNoEntry) return MSWord_Err_NotFound;
  uint8_t offset = page[4 * (runs + 1) + r];
  if (offset != 0) *chpx = page + 2 * offset;
  return 0;
}

long getParagraphEndChpxData(uint32_t cp, const uint8_t **chpx, wordDocInfo *info) {
  *chpx = nullptr;
  uint32_t limit = 0;
  long err = getParagraphLimitCp(cp, &limit, info);
  if (err != 0) return err;
  return getCharacterRunsChpxData(limit - 1, chpx, info);
}

long getParagraphsPapxData(uint32_t cp, int32_t *height, const uint8_t **papx, wordDocInfo *info) {
  *papx = nullptr;
  uint32_t fc = 0;
  long err = cpToFc(cp, &fc, nullptr, info);
  if (err == 0) err = getPapxFKPPage(fc, info);
  if (err != 0) return err;
  const uint8_t *page = info->papxPage;
  const uint32_t entry = entryBytes(info, Kind::Papx);
  uint32_t runs = runsOf(page, entry);
  uint32_t r = runHolding(page, runs, fc, false);
  if (r == kNoEntry) return MSWord_Err_NotFound;
  const uint8_t *bx = page + 4 * (runs + 1) + entry * r;
  if (height != nullptr) {
    const uint8_t *phe = bx + 1;
    uint32_t line = MSWord_isWord97(info) ? static_cast<uint32_t>(readInt32NoInc(phe + 8)) : readUint16NoInc(phe + 4);
    if ((phe[0] & kPheUnknown) != 0)
      *height = 0;
    else
      *height = static_cast<int32_t>((phe[0] & kPheDiffLines) != 0 ? line : line * phe[1]);
  }
  if (bx[0] != 0) *papx = page + 2 * bx[0];
  return 0;
}

long getCharacterProperties(uint32_t cp, CHP *chp, wordDocInfo *info, int atParagraphEnd) {
  const uint8_t *chpx = nullptr;
  long err = atParagraphEnd != 0 ? getParagraphEndChpxData(cp, &chpx, info) : getCharacterRunsChpxData(cp, &chpx, info);
  // No run recorded there: the properties stay as given.
  if (err == MSWord_Err_NotFound) err = 0;
  if (err == 0) err = MSWord_Sprm_applyUpxList(nullptr, nullptr, chp, nullptr, nullptr, UpxList_Chpx, chpx, info);
  if (err == 0 && (info->fib.flags & msword_fib::kComplex) != 0)
    err = MSWord_applyPieceProperties(cp, UpxList_CharacterList, nullptr, nullptr, chp, nullptr, info);
  return err;
}

long getParagraphProperties(uint32_t cp, PAP *pap, TAP *tap, wordDocInfo *info) {
  pap->istd = info->defaultParagraphStyle;
  uint32_t limit = 0;
  long err = getParagraphLimitCp(cp, &limit, info);
  if (err == MSWord_Err_NoParagraphEnd) return 0;
  if (err != 0) return err;
  const uint8_t *papx = nullptr;
  err = getParagraphsPapxData(limit - 1, nullptr, &papx, info);
  if (err == MSWord_Err_NotFound) err = 0;
  if (err == 0) err = MSWord_Sprm_applyUpxList(nullptr, pap, nullptr, tap, nullptr, UpxList_Papx, papx, info);
  if (err == 0 && (info->fib.flags & msword_fib::kComplex) != 0)
    err = MSWord_applyPieceProperties(limit - 1, UpxList_ParagraphList, nullptr, pap, nullptr, tap, info);
  return err;
}

long getCharacterRunLimitCp(uint32_t cp, uint32_t *limit, uint32_t maxCp, wordDocInfo *info) {
  const uint32_t docEnd = MSWord_currentSubDocumentEnd(info);
  *limit = docEnd;
  if (cp >= docEnd) return 0;
  for (;;) {
    if (cp >= maxCp) {
      *limit = maxCp;
      return 0;
    }
    uint32_t fc = 0;
    long err = cpToFc(cp, &fc, nullptr, info);
    if (err != 0) return err;
    // Text no bin table covers is skipped a piece at a time.
    while (findBin(info, Kind::Chpx, fc, false) == kNoEntry) {
      uint32_t next = 0;
      if ((err = getStartOfNextPieceCp(cp, &next, info)) != 0) return err;
      if (next <= cp) return MSWord_Err_NotFound;
      cp = next;
      if (cp >= docEnd) return 0;
      if ((err = cpToFc(cp, &fc, nullptr, info)) != 0) return err;
    }
    uint32_t pieceLast = 0, fcLast = 0;
    int unicode = 0;
    if ((err = getEndOfCurrentPieceCp(cp, &pieceLast, info)) != 0) return err;
    if ((err = cpToFc(pieceLast, &fcLast, &unicode, info)) != 0) return err;
    err = cpToFc(cp, &fc, nullptr, info);
    if (err == 0) err = getChpxFKPPage(fc, info);
    uint32_t r = kNoEntry;
    if (err == 0) {
      const uint8_t *page = info->chpxPage;
      uint32_t runs = runsOf(page, entryBytes(info, Kind::Chpx));
      for (uint32_t i = 0; i < runs && r == kNoEntry; i++)
        if (boundary(page, i) <= fc && fc < boundary(page, i + 1)) r = i;
      if (r == kNoEntry) err = MSWord_Err_NotFound;
    }
    if (err != 0) {
      *limit = pieceLast + 1;
      return err;
    }
    uint32_t runEnd = boundary(info->chpxPage, r + 1);
    if (runEnd <= fcLast) {
      *limit = pieceLast + 1;
      return getCpFromFc(cp, runEnd, limit, info);
    }
    // The run reaches past the piece: it ends there when the next bytes of the file start a run of their own.
    if (runStartsAt(info, fcLast + (unicode != 0 ? 2 : 1))) {
      *limit = pieceLast + 1;
      return 0;
    }
    uint32_t next = 0;
    if ((err = getStartOfNextPieceCp(cp, &next, info)) != 0) return err;
    if (next <= cp) {
      *limit = docEnd;
      return MSWord_Err_NotFound;
    }
    cp = next;
    if (cp >= docEnd) {
      *limit = docEnd;
      return 0;
    }
  }
}

long getParagraphLimitCp(uint32_t cp, uint32_t *limit, wordDocInfo *info) {
  const uint32_t docEnd = MSWord_currentSubDocumentEnd(info);
  while (cp < docEnd) {
    uint32_t fc = 0;
    long err = cpToFc(cp, &fc, nullptr, info);
    if (err != 0) return err;
    if (findBin(info, Kind::Papx, fc, false) == kNoEntry) {
      uint32_t next = 0;
      if ((err = getStartOfNextPieceCp(cp, &next, info)) != 0) return err;
      if (next <= cp) return MSWord_Err_NoParagraphEnd;
      cp = next;
      continue;
    }
    uint32_t pieceLast = 0, fcLast = 0;
    int unicode = 0;
    if ((err = getEndOfCurrentPieceCp(cp, &pieceLast, info)) != 0) return err;
    if ((err = cpToFc(pieceLast, &fcLast, &unicode, info)) != 0) return err;
    if (cpToFc(cp, &fc, nullptr, info) != 0 || getPapxFKPPage(fc, info) != 0) return MSWord_Err_NoParagraphEnd;
    const uint8_t *page = info->papxPage;
    uint32_t runs = runsOf(page, entryBytes(info, Kind::Papx));
    uint32_t r = runHolding(page, runs, fc, false);
    if (r == kNoEntry) return MSWord_Err_NoParagraphEnd;
    uint32_t end = boundary(page, r + 1);
    if (static_cast<uint64_t>(end) <= static_cast<uint64_t>(fcLast) + (unicode != 0 ? 2 : 1)) {
      *limit = pieceLast + 1;
      return getCpFromFc(cp, end, limit, info);
    }
    // The paragraph goes on in the next piece.
    if (pieceLast + 1 <= cp) return MSWord_Err_NoParagraphEnd;
    cp = pieceLast + 1;
  }
  return MSWord_Err_NoParagraphEnd;
}
