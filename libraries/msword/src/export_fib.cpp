// The DOC save's file information block and document properties: defaults set before anything is written,
// the positions and counts filled in by the writers, the DOP written with the table stream and the FIB last
// of all into the first 1,024 bytes of the WordDocument stream.
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "edr/docprops.h"
#include "export_internal.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/time.h"

namespace {

namespace f = msword_export_fib;

// Also compared with the source's own number in MSWord_exportFIB, where it decides whether the
// source's lidFE is kept.
constexpr uint16_t kNFib = 193;
constexpr uint16_t kNProduct = 0x204D;
constexpr uint16_t kLidEnglish = 0x0409;
// cQuickSaves 15, the table stream is "1Table", fExtChar.
constexpr uint16_t kFlags = 0x12F0;
constexpr uint16_t kNFibBack = 0x00BF;
constexpr uint8_t kFlagByte = 0x30;
constexpr uint16_t kMagicRevisedPrivate = 0x3038;
constexpr uint32_t kNoFirstPage = 0xFFFFF;
constexpr uint16_t kDopFlags = 0x0022;  // fWidowControl, fpc
constexpr uint16_t kDopFootnotes = 0x0004;  // rncFtn 0, nFtn 1
constexpr uint16_t kDopTab = 720;

using pal::le::put16;
using pal::le::put32;

// The first letter goes in the low byte, so put16 writes the pair in reading order: 'T', 'o' gives
// 0x6F54, stored as 54 6F.
uint16_t letters(char a, char b) { return static_cast<uint16_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8); }

}  // namespace

// Must run before any writer, because the whole block is reset: a table that is never written then
// keeps fc 0 and lcb 0.
void MSWord_initFIB(MSWord_ExportContext *ec) {
  MSWord_ExportFib &fib = ec->fib;
  fib = MSWord_ExportFib{};
  fib.wIdent = kWIdentWord97;
  fib.nFib = kNFib;
  fib.nProduct = kNProduct;
  fib.lid = kLidEnglish;
  fib.flags = kFlags;
  fib.nFibBack = kNFibBack;
  fib.flagByte = kFlagByte;
  fib.fcMin = f::kFcMin;
  // Text begins right after the 1,024-byte block, so equal limits mean no text yet.
  fib.fcMac = f::kFcMin;
  fib.csw = MSWord_ExportFib::kShorts;
  fib.shorts[0] = letters('T', 'o');
  fib.shorts[1] = letters('r', 'u');
  fib.shorts[2] = letters('v', 'i');
  fib.shorts[3] = kMagicRevisedPrivate;
  fib.shorts[f::kLidFE] = kLidEnglish;
  fib.cslw = MSWord_ExportFib::kLongs;
  fib.longs[f::kPnFbpChpFirst] = kNoFirstPage;
  fib.longs[f::kPnFbpPapFirst] = kNoFirstPage;
  fib.longs[f::kPnFbpLvcFirst] = kNoFirstPage;
  fib.cbRgFcLcb = MSWord_ExportFib::kPairs;
}

// The fields go out through one advancing pointer, so their order here is the file layout, and
// resizing one moves everything after it. The shorts start at byte 34, the longs at 64 and the
// pairs at 154; cswNew lands at 898, and the bytes from 900 on stay zero.
void MSWord_packFIB(const MSWord_ExportFib *fib, uint8_t out[1024]) {
  memset(out, 0, 1024);
  uint8_t *p = out;
  for (uint16_t v : {fib->wIdent, fib->nFib, fib->nProduct, fib->lid, fib->pnNext, fib->flags, fib->nFibBack}) {
    put16(p, v);
    p += 2;
  }
  put32(p, fib->lKey);
  p += 4;
  *p++ = fib->envr;
  *p++ = fib->flagByte;
  put16(p, fib->chs);
  put16(p + 2, fib->chsTables);
  put32(p + 4, fib->fcMin);
  put32(p + 8, fib->fcMac);
  put16(p + 12, fib->csw);
  p += 14;
  for (uint16_t v : fib->shorts) {
    put16(p, v);
    p += 2;
  }
  put16(p, fib->cslw);
  p += 2;
  for (uint32_t v : fib->longs) {
    put32(p, v);
    p += 4;
  }
  put16(p, fib->cbRgFcLcb);
  p += 2;
  for (const auto &pair : fib->pairs) {
    put32(p, pair[0]);
    put32(p + 4, pair[1]);
    p += 8;
  }
  put16(p, fib->cswNew);
}

// Goes last, since the positions and counts it packs are collected while the other parts are
// written. Seeking back to 0 is harmless to the text, which starts at kFcMin, exactly the size
// written here.
long MSWord_exportFIB(MSWord_ExportContext *ec) {
  MSWord_ExportFib &fib = ec->fib;
  if (Edr_isReadOnlyRecommended(ec->document) != 0) fib.flags |= f::kReadOnlyRecommended;
  const Export_PrivData *priv = ec->privData;
  if (priv != nullptr && priv->fFarEast != 0) {
    fib.flags |= f::kFarEast;
    // For a source with another nFib the English default from MSWord_initFIB stays.
    if (priv->nFib == kNFib) fib.shorts[f::kLidFE] = priv->lidFE;
  }
  uint8_t bytes[f::kFcMin];
  MSWord_packFIB(&fib, bytes);
  long err = Ole_stream_seek(ec->outWordDocument, 0, 0);
  if (err != 0) return err;
  return Ole_stream_writeGeneric(ec->outWordDocument, bytes, sizeof bytes);
}

void MSWord_initDOP(MSWord_ExportContext *ec) {
  ec->dop = MSWord_ExportDop{};
  ec->dop.flags = kDopFlags;
  ec->dop.footnotes = kDopFootnotes;
  ec->dop.dxaTab = kDopTab;
}

// Packs from the low bit up: minute 6 bits, hour 5, day 5, month 4, year 9, weekday 3. Tuesday 5
// March 2024, 14:30, passed as (30, 14, 5, 3, 124, 2), gives 0x47C32B9E. Each value is masked, so
// one out of range is cut and cannot spill into its neighbour.
uint32_t MSWord_dttm(int minute, int hour, int day, int month, int yearsSince1900, int weekday) {
  return (static_cast<uint32_t>(minute) & 0x3F) | (static_cast<uint32_t>(hour) & 0x1F) << 6 |
         (static_cast<uint32_t>(day) & 0x1F) << 11 | (static_cast<uint32_t>(month) & 0x0F) << 16 |
         (static_cast<uint32_t>(yearsSince1900) & 0x1FF) << 20 | (static_cast<uint32_t>(weekday) & 0x07) << 29;
}

void MSWord_packDOP(const MSWord_ExportDop *dop, uint8_t out[MSWord_ExportDop::kBytes]) {
  memset(out, 0, MSWord_ExportDop::kBytes);
  put16(out, dop->flags);
  put16(out + 2, dop->footnotes);
  put16(out + 10, dop->dxaTab);
  put32(out + 20, dop->dttmCreated);
  put32(out + 24, dop->dttmRevised);
  put16(out + 6, dop->protection);
  put32(out + 0x4E, static_cast<uint32_t>(dop->lKeyProtDoc));
}

// Needs MSWord_initDOP before it and MSWord_exportFIB after it, as the position stored at the end
// reaches the file only through the FIB.
long MSWord_exportDOP(MSWord_ExportContext *ec) {
  // The source's protection stays with the document.
  if (const Export_PrivData *priv = ec->privData; priv != nullptr) {
    // Replaces the whole word rather than adding bits: fLockAtn with fProtEnabled gives 0x0210.
    ec->dop.protection = static_cast<uint16_t>((priv->fLockAtn != 0 ? 0x0010 : 0) | (priv->fProtEnabled != 0 ? 0x0200 : 0) |
                                               (priv->fLockRev != 0 ? 0x4000 : 0));
    ec->dop.lKeyProtDoc = priv->lKeyProtDoc;
  }
  long err = Ole_stream_seek(ec->outTable, 0, 2);
  if (err != 0) return err;
  int64_t now = Pal_time(nullptr);
  struct tm local = {};
  // Without a local time both dates stay as they were, zero after MSWord_initDOP. tm_mon counts
  // from 0 and a DTTM month from 1, hence the + 1 below.
  if (Pal_localtime(&local, &now) != nullptr) {
    ec->dop.dttmCreated = ec->dop.dttmRevised =
        MSWord_dttm(local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon + 1, local.tm_year, local.tm_wday);
  }
  uint8_t bytes[MSWord_ExportDop::kBytes];
  MSWord_packDOP(&ec->dop, bytes);
  // Taken before the write, which moves the position past the DOP.
  const uint32_t fc = Ole_stream_tell(ec->outTable);
  if ((err = Ole_stream_writeGeneric(ec->outTable, bytes, sizeof bytes)) != 0) return err;
  // Pair numbers are 1-based, so kDop 32 is element 31. It is set only after a successful write,
  // so a failed one leaves the pair untouched.
  ec->fib.pairs[f::kDop - 1][0] = fc;
  ec->fib.pairs[f::kDop - 1][1] = MSWord_ExportDop::kBytes;
  return 0;
}
