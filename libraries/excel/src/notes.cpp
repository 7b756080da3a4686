// Text objects (TXO with their CONTINUE records), hyperlink bodies (HLINK with their monikers) and the
// destruction of a note attached to a cell.
#include <algorithm>
#include <cstring>

#include "compacttable/address.h"
#include "excel/biff.h"
#include "excel/worksheet.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

// Font indexes of this value or more are not kept: Excel_readTxo replaces them with 0, so 1022
// stays 1022 and 1023 becomes 0.
constexpr uint16_t kFontLimit = 1023;

// HLINK flags and moniker classes.
constexpr uint32_t kHasMoniker = 0x0001;
constexpr uint32_t kSiteGaveDisplayName = 0x0004;
constexpr uint32_t kHasDisplayName = 0x0010;
constexpr uint32_t kHasFrameName = 0x0080;
constexpr uint32_t kMonikerSavedAsString = 0x0100;
constexpr uint32_t kUrlMoniker = 0x79EAC9E0;
constexpr uint32_t kFileMoniker = 0x00000303;

// Stays null until Excel_installNoteShapeLookup is called; until then Excel_Note_destructor
// returns without marking a shape.
Excel_NoteShapeFlagsFn g_noteShape = nullptr;

// A cursor over an HLINK body that refuses to pass its end.
struct Cursor {
  // The methods keep at <= length, so length - at cannot wrap; code that sets at directly has to
  // keep this too. The body is borrowed and must outlive the cursor.
  const uint8_t *body;
  size_t length;
  size_t at;
  // Compares n with what is left instead of computing at + n, which could overflow for a huge n. A
  // refused step leaves the cursor where it was.
  bool take(size_t n) {
    if (n > length - at) return false;
    at += n;
    return true;
  }
  bool u16(uint16_t *v) {
    if (length - at < 2) return false;
    *v = Excel_le16(body + at);
    at += 2;
    return true;
  }
  bool u32(uint32_t *v) {
    if (length - at < 4) return false;
    *v = Excel_le32(body + at);
    at += 4;
    return true;
  }
};

// count UTF-16 characters at the cursor as a new string, cut at its first NUL; null past the body.
char16_t *utf16At(Cursor &c, uint64_t count, bool *oom) {
  *oom = false;
  // Dividing the remainder avoids doubling an untrusted count. This null leaves *oom false, which
  // lets the caller tell a bad count from a failed allocation.
  if (count > (c.length - c.at) / 2) return nullptr;
  const uint8_t *p = c.body + c.at;
  size_t n = 0;
  while (n < count && Excel_le16(p + 2 * n) != 0) n++;
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (text == nullptr) {
    *oom = true;
    return nullptr;
  }
  for (size_t i = 0; i < n; i++) text[i] = Excel_le16(p + 2 * i);
  text[n] = 0;
  // The cursor passes the whole counted field even when the text was cut: with count 5 and a NUL
  // as third character, the string has 2 characters but the cursor moves 10 bytes.
  c.at += static_cast<size_t>(count) * 2;
  return text;
}

bool skipCountedString(Cursor &c) {
  uint32_t count = 0;
  // The count is in characters, so the bytes are twice that, computed in 64 bits. If they exceed
  // the whole body, take gets length + 1, which it must refuse, instead of a value that a narrow
  // size_t could have truncated.
  return c.u32(&count) && c.take(uint64_t{count} * 2 <= c.length ? size_t{count} * 2 : c.length + 1);
}

}  // namespace

void Excel_installNoteShapeLookup(Excel_NoteShapeFlagsFn lookup) { g_noteShape = lookup; }

void Excel_Note_destructor(CompactTable_AttachedObject *attached) {
  if (attached == nullptr || attached->length < sizeof(Excel_NoteData)) return;
  Excel_NoteData data;
  // The note's data lies directly behind the attached object's header; copying it out avoids any
  // demand on its alignment.
  std::memcpy(&data, attached + 1, sizeof data);
  if (data.drawing == nullptr || g_noteShape == nullptr) return;
  if (uint16_t *flags = g_noteShape(data.drawing, data.objectId)) *flags |= Excel_Shape_Deleted;
}

void Excel_Txo_finalise(Excel_Txo *txo) {
  Pal_Mem_free(txo->text);
  Pal_Mem_free(txo->runs);
  txo->text = nullptr;
  txo->runs = nullptr;
}

// Expects the stream just behind the TXO record's 4-byte header. On success the caller owns text
// and runs and gives them back through Excel_Txo_finalise.
long Excel_readTxo(Ole_stream *stream, uint16_t length, Excel_Txo *txo) {
  *txo = Excel_Txo{};
  txo->recordPosition = Ole_stream_tell(stream) - 4;
  Excel_TempBuffer buffer;
  long err = Excel_readTempBuffer(stream, length, &buffer);
  if (err != 0) return err;
  // Zero filling makes the missing fields of a short record read as 0: a 10-byte record has no
  // text length and so ends as an object without text.
  uint8_t fixed[14] = {};
  std::memcpy(fixed, buffer.cursor, std::min<size_t>(length, sizeof fixed));
  Excel_freeTempBuffer(&buffer);
  txo->options = Excel_le16(fixed);
  txo->rotation = Excel_le16(fixed + 2);
  txo->textLength = Excel_le16(fixed + 10);
  txo->runCount = Excel_le16(fixed + 12);
  if (txo->textLength == 0) {
    txo->endPosition = Ole_stream_tell(stream);
    return 0;
  }
  const uint32_t count = txo->textLength;
  txo->text = static_cast<char16_t *>(Pal_Mem_malloc((size_t{count} + 1) * sizeof(char16_t)));
  if (txo->text == nullptr) return Excel_Err_NoMemory;
  uint32_t done = 0;
  while (err == 0 && done < count) {
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) break;
    if (header.id != excel_record::kContinue) {
      err = Excel_Err_Structure;
      break;
    }
    // An empty CONTINUE has no flag byte, and length - 1u below would wrap to a huge count.
    if (header.length == 0) continue;
    if ((err = Excel_readTempBuffer(stream, header.length, &buffer)) != 0) break;
    const uint8_t *p = buffer.cursor;
    // Each CONTINUE starts with its own flag byte, so one text can mix 8-bit and 16-bit pieces. A
    // record of 9 bytes holds 4 wide or 8 narrow characters; the cap at count - done keeps surplus
    // bytes out of the text.
    bool wide = p[0] == 1;
    uint32_t take = std::min<uint32_t>(count - done, wide ? (header.length - 1u) / 2 : header.length - 1u);
    for (uint32_t i = 0; i < take; i++) txo->text[done + i] = wide ? Excel_le16(p + 1 + 2 * i) : p[1 + i];
    done += take;
    Excel_freeTempBuffer(&buffer);
  }
  if (err == 0) {
    txo->text[count] = 0;
    Excel_RecordHeader header{};
    // One more CONTINUE, the one with the formatting runs, is required after the text; any other
    // record makes the object fail.
    err = Excel_readRecordHeader(stream, &header);
    if (err == 0 && header.id != excel_record::kContinue) err = Excel_Err_Structure;
    if (err == 0) err = Excel_readTempBuffer(stream, header.length, &buffer);
    if (err == 0) {
      // A run takes 8 bytes, of which the first 4 are used. The smaller count wins: 4 announced
      // runs in a 24-byte record give 3, and runCount is corrected to that below.
      uint32_t runs = std::min<uint32_t>(txo->runCount, header.length / 8u);
      if (runs > 0) {
        txo->runs = static_cast<Excel_TxoRun *>(Pal_Mem_malloc(runs * sizeof(Excel_TxoRun)));
        if (txo->runs == nullptr) err = Excel_Err_NoMemory;
      }
      for (uint32_t i = 0; err == 0 && i < runs; i++) {
        const uint8_t *p = buffer.cursor + 8 * i;
        uint16_t font = Excel_le16(p + 2);
        txo->runs[i] = {Excel_le16(p), static_cast<uint16_t>(font >= kFontLimit ? 0 : font)};
      }
      txo->runCount = static_cast<uint16_t>(err == 0 ? runs : 0);
      Excel_freeTempBuffer(&buffer);
    }
  }
  if (err != 0) {
    Excel_Txo_finalise(txo);
    return err;
  }
  txo->endPosition = Ole_stream_tell(stream);
  return 0;
}

// Damaged input is not an error: the result is 0 with a null target, and the area is kept if its 8
// bytes were there. Only a failed allocation is reported. The caller owns target.
long Excel_readHlink(const uint8_t *body, size_t length, Excel_Hlink *hlink) {
  *hlink = Excel_Hlink{};
  if (length < 8) return 0;
  hlink->firstRow = Excel_le16(body);
  hlink->lastRow = Excel_le16(body + 2);
  hlink->firstColumn = Excel_le16(body + 4);
  hlink->lastColumn = Excel_le16(body + 6);
  // The link object follows the area and a 16-byte class id; a count that runs past the body ends the
  // link without target.
  Cursor c{body, length, 8};
  uint32_t version = 0, flags = 0;
  if (!c.take(16) || !c.u32(&version) || !c.u32(&flags)) return 0;
  if ((flags & (kSiteGaveDisplayName | kHasDisplayName)) != 0 && !skipCountedString(c)) return 0;
  if ((flags & kHasFrameName) != 0 && !skipCountedString(c)) return 0;
  bool oom = false;
  // A moniker saved as a string wins over the moniker object when both flags are set.
  if ((flags & kMonikerSavedAsString) != 0) {
    uint32_t count = 0;
    if (!c.u32(&count)) return 0;
    hlink->target = utf16At(c, count, &oom);
  } else if ((flags & kHasMoniker) != 0) {
    uint32_t kind = 0;
    // Only the first 4 bytes of the 16-byte class id decide the kind; the other 12 are skipped. An
    // unknown kind leaves target null.
    if (!c.u32(&kind) || !c.take(12)) return 0;
    if (kind == kUrlMoniker) {
      uint32_t bytes = 0;
      if (!c.u32(&bytes)) return 0;
      // This size is in bytes, while utf16At wants characters: 20 bytes are read as at most 10
      // characters.
      hlink->target = utf16At(c, bytes / 2, &oom);
    } else if (kind == kFileMoniker) {
      uint16_t anti = 0, endServer = 0, fileVersion = 0;
      uint32_t ansi = 0, unicodeSize = 0;
      if (!c.u16(&anti) || !c.u32(&ansi) || !c.take(ansi) || !c.u16(&endServer) || !c.u16(&fileVersion) ||
          !c.take(20) || !c.u32(&unicodeSize))
        return 0;
      if (unicodeSize == 0) {
        hlink->target = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
        oom = hlink->target == nullptr;
      } else {
        uint32_t bytes = 0;
        uint16_t key = 0;
        if (!c.u32(&bytes) || !c.u16(&key)) return 0;
        hlink->target = utf16At(c, bytes / 2, &oom);
      }
    }
  }
  return oom ? Excel_Err_NoMemory : 0;
}
