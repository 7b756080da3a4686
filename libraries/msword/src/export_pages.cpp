// The DOC save's formatted disk pages: character runs and paragraphs packed into 512-byte CHPX and PAPX
// pages of the WordDocument stream with their bin tables, the section descriptors with their SEPXs, and the
// growable property lists the passes fill.
#include <cstring>

#include "export_internal.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/mem.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr uint32_t kPage = 512;
// The last byte of a page counts its entries, so property lists are packed downwards from below it
// while the fcs and entries grow up from byte 0.
constexpr uint32_t kCountByte = 511;
constexpr int32_t kBteGrowth = 5;
constexpr int32_t kSedGrowth = 8;
constexpr uint32_t kPageNumberMask = 0x7FFFFF;
// One byte of halved list offset followed by the 12 bytes of the phe.
constexpr uint32_t kBx = 13;
// A paragraph list this long goes to the Data stream behind sprmPHugePapx.
constexpr uint32_t kHugePapx = 489;
constexpr uint16_t kSprmPHugePapx = 0x6646;

using pal::le::put16;
using pal::le::put32;

// The page number of a new page of one kind, given the current page of the other kind.
uint32_t newPage(const MSWord_ExpMgr &mgr, uint32_t own, uint32_t other) {
  // The division drops any remainder, so firstFkpOffset has to lie on a 512-byte boundary: 1536
  // gives page 3.
  if (own == 0 && other == 0) return mgr.firstFkpOffset / kPage;
  if (own == 0) return (other + 1) & kPageNumberMask;
  // Both kinds draw from one sequence of page numbers, so the next is one past the larger: own 5
  // and other 7 give 8.
  return ((own > other ? own : other) + 1) & kPageNumberMask;
}

// The stream is left just behind this page, which need not be its end; whoever appends afterwards
// has to seek first.
long writePage(Ole_stream *stream, uint32_t number, const uint8_t *page) {
  long err = Ole_stream_seekX(stream, static_cast<int64_t>(number) * kPage, 0);
  if (err == 0) err = Ole_stream_writeGeneric(stream, page, kPage);
  return err;
}

// Starts the first page of a kind, or writes the full one and starts the next.
long nextPage(MSWord_ExportContext *ec, bool chpx) {
  MSWord_ExpMgr &mgr = ec->mgr;
  MSWord_ExportFib &fib = ec->fib;
  namespace f = msword_export_fib;
  // A reference, so the assignment further down moves the manager on to the new page.
  uint32_t &own = chpx ? mgr.chpxPage : mgr.papxPage;
  const uint32_t other = chpx ? mgr.papxPage : mgr.chpxPage;
  uint8_t *page = chpx ? mgr.chpxBuffer : mgr.papxBuffer;
  if (own != 0) {
    long err = writePage(ec->outWordDocument, own, page);
    if (err != 0) return err;
    // The count already includes the page held in the buffer: the first page sets it to 1 and each
    // later one adds itself here, as its predecessor is written out.
    fib.longs[chpx ? f::kCpnBteChp : f::kCpnBtePap]++;
  } else {
    fib.longs[chpx ? f::kPnChpFirst : f::kPnPapFirst] = newPage(mgr, 0, other);
    fib.longs[chpx ? f::kCpnBteChp : f::kCpnBtePap] = 1;
  }
  own = newPage(mgr, own, other);
  // The zeros matter: a zero count byte marks an empty page, and a zero offset marks a run without
  // a property list.
  memset(page, 0, kPage);
  return 0;
}

// The offset of the most recently stored property list of the page, 0 when none.
uint32_t lastChpx(const uint8_t *page) {
  // Lists are stored downwards and only the latest is ever shared, so the last nonzero offset is
  // also the lowest one in use. Runs without properties hold 0 and are stepped over.
  const uint32_t crun = page[kCountByte];
  for (uint32_t i = crun; i > 0; i--) {
    const uint8_t rgb = page[4 * (crun + 1) + i - 1];
    if (rgb != 0) return 2u * rgb;
  }
  return 0;
}

// papxFits keeps each list above byte 21, so a stored offset is never 0 and the result 0 means an
// empty page.
uint32_t lastPapx(const uint8_t *page) {
  const uint32_t cpara = page[kCountByte];
  for (uint32_t i = cpara; i > 0; i--) {
    const uint8_t offset = page[4 * (cpara + 1) + kBx * (i - 1)];
    if (offset != 0) return 2u * offset;
  }
  return 0;
}

// Makes room for one more fc in a page of count entries with entries of the given width after the fcs,
// and sets the run's range.
void insertRange(uint8_t *page, uint32_t count, uint32_t width, uint32_t fcFirst, uint32_t fcLim) {
  if (count == 0) {
    put32(page, fcFirst);
    put32(page + 4, fcLim);
    return;
  }
  // One more fc takes four bytes, so the entries behind the fcs move up by four before it is
  // written: with two CHPX runs they go from byte 12 to byte 16.
  memmove(page + 4 * (count + 2), page + 4 * (count + 1), width * count);
  // This replaces the previous run's limit, because neighbours share one boundary. Runs must
  // therefore arrive in ascending order, and a gap between two of them falls to the earlier one.
  put32(page + 4 * count, fcFirst);
  put32(page + 4 * (count + 1), fcLim);
}

// The stored length of a PAPX at the offset: (n + 1) / 2 words for odd n, a zero and n / 2 for even n.
uint32_t papxLength(const uint8_t *page, uint32_t at, const uint8_t **bytes) {
  // A nonzero first byte counts words including itself, so 4 means 7 bytes of list; after a zero
  // the next byte counts them alone, so 4 means 8 bytes.
  if (page[at] != 0) {
    *bytes = page + at + 1;
    return 2u * page[at] - 1;
  }
  *bytes = page + at + 2;
  return 2u * page[at + 1];
}

// Where a new PAPX of n bytes goes below low (or at the page's end in an empty page).
uint32_t papxStart(const uint8_t *page, uint32_t n) {
  const uint32_t low = lastPapx(page);
  // Rounding down to an even offset supplies the extra byte the even form needs. In an empty page
  // 7 bytes start at 502 and 8 bytes at 500, both ending at byte 509.
  const int64_t start = low == 0 ? 509 - static_cast<int64_t>(n) : static_cast<int64_t>(low) - n - 1;
  return start < 0 ? 0 : static_cast<uint32_t>(start) & ~1u;
}

// The fcs and entries take 17 * cpara + 4 bytes and a new paragraph adds 17, so the list must
// start beyond that sum: in an empty page at 22 or higher.
bool papxFits(uint32_t start, uint32_t cpara) { return static_cast<int64_t>(start) - 17 * cpara - 4 > 17; }

}  // namespace

long Export_Grpprl_create(Export_Grpprl **list) {
  *list = static_cast<Export_Grpprl *>(Pal_Mem_calloc(1, sizeof(Export_Grpprl)));
  return *list == nullptr ? kNoMemory : 0;
}

void Export_Grpprl_destroy(Export_Grpprl *list) {
  if (list == nullptr) return;
  Pal_Mem_free(list->bytes);
  Pal_Mem_free(list);
}

// The list changes only once the realloc has succeeded, so a failure leaves the old contents
// usable. The bytes must not lie in the list's own buffer, which the realloc may move.
long Export_Grpprl_addPrl(Export_Grpprl *list, const uint8_t *bytes, uint32_t length) {
  if (length == 0) return 0;
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(list->bytes, static_cast<size_t>(list->length) + length));
  if (grown == nullptr) return kNoMemory;
  memcpy(grown + list->length, bytes, length);
  list->bytes = grown;
  list->length += length;
  return 0;
}

// A null list reads as an empty one. The bytes still belong to the list and are good only until it
// is next changed or destroyed.
uint32_t Export_Grpprl_get(const Export_Grpprl *list, const uint8_t **bytes, uint32_t *length) {
  *bytes = list != nullptr ? list->bytes : nullptr;
  *length = list != nullptr ? list->length : 0;
  return *length;
}

void Export_Grpprl_removeAll(Export_Grpprl *list) {
  Pal_Mem_free(list->bytes);
  list->bytes = nullptr;
  list->length = 0;
}

long Export_Grpprl_append(Export_Grpprl *list, const Export_Grpprl *other) {
  return other != nullptr ? Export_Grpprl_addPrl(list, other->bytes, other->length) : 0;
}

// Lists of different length give 1 whichever is longer, so the result tells equal from unequal but
// gives no order.
int Export_Grpprl_cmp(const Export_Grpprl *a, const Export_Grpprl *b) {
  if (a->length != b->length) return 1;
  return a->length == 0 ? 0 : memcmp(a->bytes, b->bytes, a->length);
}

// A null source yields an empty list. On failure the half-made copy is freed and the caller gets
// null.
long Export_Grpprl_copy(const Export_Grpprl *list, Export_Grpprl **copy) {
  long err = Export_Grpprl_create(copy);
  if (err == 0 && list != nullptr) err = Export_Grpprl_addPrl(*copy, list->bytes, list->length);
  if (err != 0) {
    Export_Grpprl_destroy(*copy);
    *copy = nullptr;
  }
  return err;
}

long Export_Bte_create(WenaxContext *, Export_Bte **bte) {
  *bte = static_cast<Export_Bte *>(Pal_Mem_calloc(1, sizeof(Export_Bte)));
  return *bte == nullptr ? kNoMemory : 0;
}

void Export_Bte_destroy(Export_Bte *bte) {
  if (bte == nullptr) return;
  Pal_Mem_free(bte->fcs);
  Pal_Mem_free(bte->pages);
  Pal_Mem_free(bte);
}

// An empty or reversed range adds nothing, and a range on the same page as the last entry only
// extends it: 100 to 200 and then 200 to 260 on page 7 stay one entry ending at 260.
long Export_Bte_addEntry(Export_Bte *bte, uint32_t fcFirst, uint32_t fcLim, uint32_t pn) {
  if (fcFirst >= fcLim) return 0;
  if (bte->count > 0 && bte->pages[bte->count - 1] == pn) {
    bte->fcs[bte->count] = fcLim;
    return 0;
  }
  if (bte->count == bte->capacity) {
    const int32_t capacity = bte->capacity + kBteGrowth;
    // There is one more fc than pages, since the last entry needs its limit as well: room for 5
    // entries means 6 fcs.
    auto *fcs = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * static_cast<size_t>(capacity + 1)));
    auto *pages = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * static_cast<size_t>(capacity)));
    // Nothing old is freed until both arrays exist, so running out of memory leaves the table as
    // it was.
    if (fcs == nullptr || pages == nullptr) {
      Pal_Mem_free(fcs);
      Pal_Mem_free(pages);
      return kNoMemory;
    }
    if (bte->count > 0) {
      memcpy(fcs, bte->fcs, sizeof(uint32_t) * static_cast<size_t>(bte->count + 1));
      memcpy(pages, bte->pages, sizeof(uint32_t) * static_cast<size_t>(bte->count));
    }
    Pal_Mem_free(bte->fcs);
    Pal_Mem_free(bte->pages);
    bte->fcs = fcs;
    bte->pages = pages;
    bte->capacity = capacity;
  }
  // As in insertRange, the new start takes the place of the previous entry's limit.
  bte->fcs[bte->count] = fcFirst;
  bte->fcs[bte->count + 1] = fcLim;
  bte->pages[bte->count] = pn;
  bte->count++;
  return 0;
}

// An empty table writes nothing, and then as on failure both results stay 0.
long Export_Bte_writePlcfBte(const Export_Bte *bte, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  if (fc != nullptr) *fc = 0;
  if (lcb != nullptr) *lcb = 0;
  if (bte == nullptr || bte->count == 0) return 0;
  // Three entries take 28 bytes: four fcs followed by three page numbers.
  const size_t bytes = 4 * (2 * static_cast<size_t>(bte->count) + 1);
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(bytes));
  if (out == nullptr) return kNoMemory;
  for (int32_t i = 0; i <= bte->count; i++) put32(out + 4 * i, bte->fcs[i]);
  for (int32_t i = 0; i < bte->count; i++) put32(out + 4 * (bte->count + 1 + i), bte->pages[i]);
  const uint32_t start = Ole_stream_tell(stream);
  long err = Ole_stream_writeGeneric(stream, out, static_cast<uint32_t>(bytes));
  Pal_Mem_free(out);
  if (err == 0 && fc != nullptr) *fc = start;
  if (err == 0 && lcb != nullptr) *lcb = static_cast<uint32_t>(bytes);
  return err;
}

long MSWord_ExpMgr_FKP_addCHPX(MSWord_ExportContext *ec, uint32_t fcFirst, uint32_t fcLim, uint32_t cb,
                               const uint8_t *bytes) {
  // The length is stored in a single byte in front of the list.
  if (cb > 255) return kBadArgument;
  MSWord_ExpMgr &mgr = ec->mgr;
  long err = mgr.chpxPage == 0 ? nextPage(ec, true) : 0;
  if (err != 0) return err;
  uint8_t *page = mgr.chpxBuffer;
  // The second attempt runs on a fresh page, where even 255 bytes need only 261 of the 507 that
  // are free.
  for (int attempt = 0; attempt < 2; attempt++) {
    const uint32_t crun = page[kCountByte];
    const uint32_t last = lastChpx(page);
    const uint32_t low = last != 0 ? last : kCountByte;
    // Only the latest list is compared, so equal runs in a row share one copy while an earlier
    // match is stored again.
    const bool reused = cb != 0 && last != 0 && page[last] == cb && memcmp(page + last + 1, bytes, cb) == 0;
    const int64_t need = (reused ? 6 : static_cast<int64_t>(cb) + 6) + (crun % 2);
    // The gap lies between the 5 * crun + 4 bytes of fcs and offsets and the lowest list. A run
    // needs 5 bytes plus the list and its length byte, and the strict comparison leaves the byte
    // that even alignment may cost.
    if (need < static_cast<int64_t>(low) - 5 * static_cast<int64_t>(crun) - 4) {
      insertRange(page, crun, 1, fcFirst, fcLim);
      uint8_t rgb = 0;
      if (reused) {
        rgb = static_cast<uint8_t>(last / 2);
      } else if (cb != 0) {
        // In an empty page 10 bytes give (511 - 11) = 500, stored as 250, with the list filling
        // 501 to 510 just below the count byte.
        const uint32_t start = (low - cb - 1) & ~1u;
        page[start] = static_cast<uint8_t>(cb);
        memcpy(page + start + 1, bytes, cb);
        rgb = static_cast<uint8_t>(start / 2);
      }
      page[4 * (crun + 2) + crun] = rgb;
      page[kCountByte] = static_cast<uint8_t>(crun + 1);
      return 0;
    }
    if ((err = nextPage(ec, true)) != 0) return err;
  }
  return kBadArgument;
}

long MSWord_ExpMgr_FKP_addPAPX(MSWord_ExportContext *ec, uint32_t fcFirst, uint32_t fcLim, const uint8_t *phe,
                               uint32_t n, const uint8_t *bytes) {
  // The first two bytes are the paragraph's style, which stays on the page even when the rest
  // moves to the Data stream.
  if (n < 2) return kBadArgument;
  MSWord_ExpMgr &mgr = ec->mgr;
  // Declared out here because bytes points into it until the page has been filled.
  uint8_t huge[8];
  // A list that no page could hold goes to the Data stream, the page keeping its style and a pointer. The
  // limit is also the size past which an even list would overrun the entries of an empty page.
  const bool fitsEmptyPage = n <= 509 && papxFits((509 - n) & ~1u, 0);
  if (n >= kHugePapx || !fitsEmptyPage) {
    long err = 0;
    // Pads the Data stream to an even position, so the offset taken next is even too.
    if ((Ole_stream_tell(ec->outData) & 1) != 0) {
      const uint8_t zero = 0;
      err = Ole_stream_writeGeneric(ec->outData, &zero, 1);
    }
    const uint32_t offset = Ole_stream_tell(ec->outData);
    uint8_t size[2];
    put16(size, n - 2);
    if (err == 0) err = Ole_stream_writeGeneric(ec->outData, size, 2);
    if (err == 0) err = Ole_stream_writeGeneric(ec->outData, bytes + 2, n - 2);
    if (err != 0) return err;
    huge[0] = bytes[0];
    huge[1] = bytes[1];
    put16(huge + 2, kSprmPHugePapx);
    put32(huge + 4, offset);
    bytes = huge;
    n = sizeof huge;
  }
  long err = mgr.papxPage == 0 ? nextPage(ec, false) : 0;
  if (err != 0) return err;
  uint8_t *page = mgr.papxBuffer;
  for (int attempt = 0; attempt < 2; attempt++) {
    const uint32_t cpara = page[kCountByte];
    const uint32_t last = lastPapx(page);
    bool reused = false;
    if (last != 0) {
      const uint8_t *stored = nullptr;
      const uint32_t length = papxLength(page, last, &stored);
      reused = length == n && memcmp(stored, bytes, n) == 0;
    }
    // A shared list costs only the 17 bytes of fc and entry, so papxFits is asked about the offset
    // already in use.
    const uint32_t start = reused ? last : papxStart(page, n);
    if (papxFits(start, cpara)) {
      insertRange(page, cpara, kBx, fcFirst, fcLim);
      if (!reused) {
        if ((n & 1) != 0) {
          page[start] = static_cast<uint8_t>((n + 1) / 2);
          memcpy(page + start + 1, bytes, n);
        } else {
          page[start] = 0;
          page[start + 1] = static_cast<uint8_t>(n / 2);
          memcpy(page + start + 2, bytes, n);
        }
      }
      // insertRange has just made cpara + 2 fcs, and the new entry follows the older ones: the
      // second paragraph's is at 4 * 3 + 13 = 25.
      uint8_t *bx = page + 4 * (cpara + 2) + kBx * cpara;
      bx[0] = static_cast<uint8_t>(start / 2);
      if (phe != nullptr)
        memcpy(bx + 1, phe, kBx - 1);
      else
        memset(bx + 1, 0, kBx - 1);
      page[kCountByte] = static_cast<uint8_t>(cpara + 1);
      return 0;
    }
    if ((err = nextPage(ec, false)) != 0) return err;
  }
  return kBadArgument;
}

// nextPage writes a page only when another is needed, so the last one reaches the stream here,
// after the final run. The page number stays, and a repeated call rewrites the same place.
long MSWord_ExpMgr_FKP_writeChpxBufferToStream(MSWord_ExportContext *ec) {
  return ec->mgr.chpxPage == 0 ? 0 : writePage(ec->outWordDocument, ec->mgr.chpxPage, ec->mgr.chpxBuffer);
}

long MSWord_ExpMgr_FKP_writePapxBufferToStream(MSWord_ExportContext *ec) {
  return ec->mgr.papxPage == 0 ? 0 : writePage(ec->outWordDocument, ec->mgr.papxPage, ec->mgr.papxBuffer);
}

// The descriptor handed back points into the array, so a later call that grows the array can leave
// it dangling.
long MSWord_ExpMgr_addSED(MSWord_ExportContext *ec, uint32_t cpStart, uint32_t cpLim, MSWord_ExportSed **sed) {
  MSWord_ExpMgr &mgr = ec->mgr;
  if (mgr.sedCount == mgr.sedCapacity) {
    const int32_t capacity = mgr.sedCapacity + kSedGrowth;
    auto *grown =
        static_cast<MSWord_ExportSed *>(Pal_Mem_realloc(mgr.seds, sizeof(MSWord_ExportSed) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return kNoMemory;
    mgr.seds = grown;
    mgr.sedCapacity = capacity;
  }
  MSWord_ExportSed &s = mgr.seds[mgr.sedCount++];
  s = MSWord_ExportSed{cpStart, cpLim, 4, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, nullptr};
  if (sed != nullptr) *sed = &s;
  return 0;
}

long MSWord_ExpMgr_Sepx_addSepx(MSWord_ExportSed *sed, uint32_t length, const uint8_t *bytes) {
  if (length == 0) return 0;
  // The size in front of the list is 16 bits wide.
  if (length > 0xFFFF) return kBadArgument;
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(length) + 2));
  if (buffer == nullptr) return kNoMemory;
  put16(buffer, length);
  memcpy(buffer + 2, bytes, length);
  // The earlier SEPX goes only after the new one is complete; sepxLength counts the two size bytes
  // as well.
  Pal_Mem_free(sed->sepx);
  sed->sepx = buffer;
  sed->sepxLength = length + 2;
  return 0;
}

long MSWord_ExpMgr_Sepx_writeSepxBufferToStream(MSWord_ExportContext *ec) {
  // The page writes seek about in this stream, so the SEPXs are explicitly put at its end.
  long err = Ole_stream_seek(ec->outWordDocument, 0, 2);
  for (int32_t i = 0; err == 0 && i < ec->mgr.sedCount; i++) {
    MSWord_ExportSed &s = ec->mgr.seds[i];
    if (s.sepx == nullptr) continue;
    // MSWord_exportPlcfSed stores this offset, so this pass has to run before it. Sections without
    // a SEPX keep the value they had.
    s.fcSepx = Ole_stream_tell(ec->outWordDocument);
    err = Ole_stream_writeGeneric(ec->outWordDocument, s.sepx, s.sepxLength);
  }
  return err;
}

long MSWord_exportPlcfSed(MSWord_ExportContext *ec, uint32_t *fc, uint32_t *lcb) {
  *fc = 0;
  *lcb = 0;
  const MSWord_ExpMgr &mgr = ec->mgr;
  if (mgr.sedCount == 0) return 0;
  const size_t n = static_cast<size_t>(mgr.sedCount);
  // Two sections take 36 bytes: three cps and two 12-byte descriptors.
  const size_t bytes = 4 * (n + 1) + 12 * n;
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(bytes));
  if (out == nullptr) return kNoMemory;
  put32(out, mgr.seds[0].cpStart);
  // Only the first section's start is written; every other one is implied by the limit before it,
  // so the sections must adjoin.
  for (size_t i = 0; i < n; i++) put32(out + 4 * (i + 1), mgr.seds[i].cpLim);
  for (size_t i = 0; i < n; i++) {
    uint8_t *p = out + 4 * (n + 1) + 12 * i;
    put16(p, mgr.seds[i].fn);
    put32(p + 2, mgr.seds[i].fcSepx);
    put16(p + 6, mgr.seds[i].fnMpr);
    put32(p + 8, mgr.seds[i].fcMpr);
  }
  const uint32_t start = Ole_stream_tell(ec->outTable);
  long err = Ole_stream_writeGeneric(ec->outTable, out, static_cast<uint32_t>(bytes));
  Pal_Mem_free(out);
  if (err == 0) {
    *fc = start;
    *lcb = static_cast<uint32_t>(bytes);
  }
  return err;
}
