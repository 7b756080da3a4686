// The globals substream: its record loop, the font, format, XF, sheet, external-reference and shared-string
// records, and what the sheets take of them.
#include "excel/globals.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/stylerule.h"
#include "excel/biff.h"
#include "package/ole.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"

namespace {

namespace rec {
constexpr uint16_t kProtect = 0x0012;
constexpr uint16_t kPassword = 0x0013;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kWindowProtect = 0x0019;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFilePass = 0x002F;
// FONT comes under either of two ids; handleRecord sends both to readFontRecord, which reads them
// with the same layout.
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kFont2 = 0x0231;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kFileSharing = 0x005B;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kWriteProt = 0x0086;
constexpr uint16_t kPalette = 0x0092;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kDrawingGroup = 0x00EB;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kDsf = 0x0161;
constexpr uint16_t kSupBook = 0x01AE;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kFormat = 0x041E;
}  // namespace rec

// File fill pattern 0..18 to the held pattern.
constexpr uint8_t map_indexes[19] = {0, 1, 3, 2, 4, 7, 8, 10, 9, 11, 12, 13, 14, 15, 16, 17, 18, 5, 6};

// Patterns past 18 have no entry in the table and become 0. Examples: file pattern 2 gives 3, 17
// gives 5, 40 gives 0.
int32_t mapPattern(uint32_t pattern) { return pattern <= 18 ? map_indexes[pattern] : 0; }

// The UTF-16 text of count characters at p, 16-bit or 8-bit (8-bit through the workbook's decoding).
char16_t *readChars(const Excel_ImportContext *context, const uint8_t *p, size_t count, bool wide) {
  // The caller owns the result on both paths and frees it with Pal_Mem_free. p must hold count
  // characters already, so callers cut the count with charsThatFit first.
  if (!wide) return Excel_decode8(context, p, count);
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < count; i++) text[i] = Excel_le16(p + 2 * i);
  text[count] = 0;
  return text;
}

// Characters that the body still holds of count, width given.
size_t charsThatFit(size_t count, size_t available, bool wide) {
  // For 16-bit text an odd last byte is left out: 10 characters asked for with 7 bytes available
  // give 3 when wide and 7 when not.
  return std::min(count, wide ? available / 2 : available);
}

// The font table doubles when it is full.
long appendFont(Excel_ImportContext *context, Excel_Font *font) {
  // The capacity must be above zero on entry, since doubling zero makes no room. 0x8000 is the
  // last size that cannot double, because 0x10000 would wrap to 0 in the 16-bit capacity. After a
  // failed realloc the old table and its fonts stay in place.
  if (context->fontCount == context->fontCapacity) {
    if (context->fontCapacity >= 0x8000) return Excel_Err_NoMemory;
    uint16_t capacity = static_cast<uint16_t>(context->fontCapacity * 2);
    void *grown = Pal_Mem_realloc(context->fonts, capacity * sizeof(Excel_Font *));
    if (grown == nullptr) return Excel_Err_NoMemory;
    context->fonts = static_cast<Excel_Font **>(grown);
    context->fontCapacity = capacity;
  }
  context->fonts[context->fontCount++] = font;
  return 0;
}

// The font belongs to this function until appendFont has put it in the table. If reading or
// appending fails, its name and the font itself are freed here, and the table is unchanged.
long readFontRecord(Excel_ImportContext *context, const uint8_t *body, size_t length) {
  auto *font = static_cast<Excel_Font *>(Pal_Mem_calloc(1, sizeof(Excel_Font)));
  if (font == nullptr) return Excel_Err_NoMemory;
  long err = Excel_readFont(body, length, font, context->biffVersion, context);
  if (err == 0) err = appendFont(context, font);
  if (err != 0) {
    Pal_Mem_free(font->name);
    Pal_Mem_free(font);
  }
  return err;
}

// Older versions pass without effect. In BIFF8 the body must fit its count exactly, 2 bytes and
// then 6 for each entry, so 3 entries need a length of 20; anything else is a structure error. A
// count of 0 leaves an earlier table standing.
long readExternSheet(Excel_ImportContext *context, const uint8_t *body, size_t length) {
  if (context->biffVersion != Excel_Biff8) return 0;
  if (length < 2) return Excel_Err_Structure;
  uint16_t count = Excel_le16(body);
  if (length != 6u * count + 2) return Excel_Err_Structure;
  if (count == 0) return 0;
  auto *entries = static_cast<CompactTable_ExternSheet *>(Pal_Mem_calloc(count, sizeof(CompactTable_ExternSheet)));
  if (entries == nullptr) return Excel_Err_NoMemory;
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t *p = body + 2 + 6 * i;
    entries[i].supBook = Excel_le16(p);
    // 0xFFFE and 0xFFFF mark references without a sheet; they stay negative.
    entries[i].firstSheet = static_cast<int16_t>(Excel_le16(p + 2));
    entries[i].lastSheet = static_cast<int16_t>(Excel_le16(p + 4));
  }
  // The new table is complete before the old one is released, so the failures above leave the
  // workbook's table as it was. The old entries own their sheet names, which must be freed before
  // the array that holds them. The new entries start without names through calloc.
  CompactTable_Workbook *wb = context->workbook;
  for (uint16_t i = 0; wb->externSheets != nullptr && i < wb->externSheetCount; i++)
    Pal_Mem_free(wb->externSheets[i].sheetName);
  Pal_Mem_free(wb->externSheets);
  wb->externSheets = entries;
  wb->externSheetCount = count;
  return 0;
}

// One SUPBOOK string as it stands in the file: its count, option byte and characters, unconverted. Null
// with *ok set when the body ends first (nothing more is read), null with *ok clear when memory runs out.
char16_t *rawString(const uint8_t *body, size_t length, size_t *offset, bool *ok) {
  *ok = true;
  // The count takes two bytes and the options one, so fewer than 3 bytes left means that no
  // further string begins. The offset stays where it was.
  if (*offset + 3 > length) return nullptr;
  uint16_t count = Excel_le16(body + *offset);
  bool wide = (body[*offset + 2] & 1) != 0;
  size_t bytes = 3 + size_t{count} * (wide ? 2 : 1);
  // Example: a wide string of 10 characters needs 23 bytes. With 15 left, the count becomes (15 -
  // 3) / 2 = 6 and the size 15.
  if (bytes > length - *offset) {
    // A string cut by the body's end keeps the characters that are there, and says so in its count.
    count = static_cast<uint16_t>((length - *offset - 3) / (wide ? 2 : 1));
    bytes = 3 + size_t{count} * (wide ? 2 : 1);
  }
  // The two extra zero bytes end the text, whether its characters take one byte or two. The
  // characters start at byte 3 of the block, so it cannot be used as a plain UTF-16 string despite
  // its pointer type.
  auto *raw = static_cast<char16_t *>(Pal_Mem_calloc(1, bytes + 2));
  if (raw == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(raw, body + *offset, bytes);
  // The count is written again, low byte first, because the copied one may be larger than what was
  // kept.
  reinterpret_cast<uint8_t *>(raw)[0] = static_cast<uint8_t>(count);
  reinterpret_cast<uint8_t *>(raw)[1] = static_cast<uint8_t>(count >> 8);
  *offset += bytes;
  return raw;
}

// Reads one SUPBOOK and appends it to the workbook's list. A 4-byte body carries a sheet count but
// no strings, so file name and sheet names stay null; a body shorter than that is passed over
// without an error.
long readSupBook(Excel_ImportContext *context, const uint8_t *body, size_t length) {
  if (length < 4) return 0;
  auto *book = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  if (book == nullptr) return Excel_Err_NoMemory;
  book->sheetCount = Excel_le16(body);
  long err = 0;
  if (length != 4) {
    size_t offset = 2;
    bool ok = true;
    book->fileName = rawString(body, length, &offset, &ok);
    if (!ok) err = Excel_Err_NoMemory;
    if (err == 0 && book->sheetCount > 0) {
      book->sheetNames = static_cast<char16_t **>(Pal_Mem_calloc(book->sheetCount, sizeof(char16_t *)));
      if (book->sheetNames == nullptr) err = Excel_Err_NoMemory;
      // The loop also ends when the body does. Names that were not reached stay null from calloc,
      // so a reader of sheetNames must expect null below sheetCount.
      for (uint16_t i = 0; err == 0 && i < book->sheetCount && offset < length; i++) {
        book->sheetNames[i] = rawString(body, length, &offset, &ok);
        if (!ok) err = Excel_Err_NoMemory;
      }
    }
  }
  if (err != 0) {
    // sheetNames itself may be the allocation that failed, hence the null test before its slots
    // are visited.
    for (uint16_t i = 0; book->sheetNames != nullptr && i < book->sheetCount; i++) Pal_Mem_free(book->sheetNames[i]);
    Pal_Mem_free(book->sheetNames);
    Pal_Mem_free(book->fileName);
    Pal_Mem_free(book);
    return err;
  }
  // Books are appended at the tail because the external sheet entries refer to a book by its
  // number, which is its place in file order.
  CompactTable_Workbook *wb = context->workbook;
  CompactTable_SupBook **tail = &wb->supBooks;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = book;
  wb->supBookCount++;
  return 0;
}

// Makes a sheet entry from its BOUNDSHEET record and appends it, so the list keeps the order of
// the records. The sheet's own substream is not read here; its place is kept in bofPosition. The
// entry is linked as the last step, so a failure leaves the list unchanged.
long readBoundSheet(Excel_ImportContext *context, const uint8_t *body, size_t length) {
  if (length < 7) return Excel_Err_Structure;
  auto *sheet = static_cast<Excel_BoundSheet *>(Pal_Mem_calloc(1, sizeof(Excel_BoundSheet)));
  if (sheet == nullptr) return Excel_Err_NoMemory;
  sheet->bofPosition = Excel_le32(body);
  sheet->visibility = body[4] & 3;
  sheet->kind = body[5] & 0x0F;
  size_t count = body[6];
  bool biff8 = context->biffVersion == Excel_Biff8;
  // BIFF8 puts an option byte between the name's count and its characters, which moves the text
  // from byte 7 to byte 8. A 7-byte BIFF8 body has no option byte, and its name comes out empty.
  size_t start = biff8 ? 8 : 7;
  bool wide = biff8 && length > 7 && (body[7] & 1) != 0;
  count = start <= length ? charsThatFit(count, length - start, wide) : 0;
  char16_t *name = count > 0 ? readChars(context, body + start, count, wide) : nullptr;
  if (count > 0 && name == nullptr) {
    Pal_Mem_free(sheet);
    return Excel_Err_NoMemory;
  }
  // The name stops at its first zero character or after 255 units, whichever comes first. The copy
  // leaves out the terminator, which the zeroed sheet supplies for a shorter name.
  size_t units = 0;
  while (name != nullptr && name[units] != 0 && units < 255) units++;
  if (units > 0) std::memcpy(sheet->name, name, units * sizeof(char16_t));
  Pal_Mem_free(name);
  // Kind 0 is a worksheet. Other kinds get neither these defaults nor a row table, so their rows
  // stay null with a capacity of 0.
  if (sheet->kind == 0) {
    sheet->leftMargin = sheet->rightMargin = 0.2;
    sheet->topMargin = sheet->bottomMargin = 0.3;
    sheet->firstRow = 0xFFFFFFFF;
    sheet->firstColumn = 0xFFFF;
    sheet->defaultRowHeight = 255u << 16;
    sheet->defaultColumnWidth = 8;
    sheet->rows = static_cast<Excel_Row **>(Pal_Mem_calloc(256, sizeof(Excel_Row *)));
    if (sheet->rows == nullptr) {
      Pal_Mem_free(sheet);
      return Excel_Err_NoMemory;
    }
    sheet->rowCapacity = 256;
  }
  sheet->window.options = Excel_Window_DefaultOptions;
  Excel_BoundSheet **tail = &context->sheets;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = sheet;
  return 0;
}

// Room for units more characters at the block's end, or null when memory runs out.
char16_t *reserveText(Excel_TextBlock *texts, size_t units) {
  // The block may move when it grows, so pointers into it do not last beyond the next reservation.
  // Reserving does not count the units as used; readSSTString adds them to the count once a string
  // has been read whole.
  return pal::reserveAtEnd(texts->units, texts->count, texts->capacity, units);
}

// count is the number of entries whose strings are to be freed as well. With 0 just the array
// goes, which suits entries that hold nothing yet. Entries whose text points into a shared block
// must not be cleared here, since clearing frees the text by itself.
void freeEntries(CompactTable_SharedString *entries, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) Excel_SharedString_clear(&entries[i]);
  Pal_Mem_free(entries);
}

// The SST: its body read whole, then every string, refilling the buffer from the CONTINUE records.
long readSst(Excel_ImportContext *context, uint16_t length) {
  Ole_stream *stream = context->stream;
  Excel_StringBuffer buffer{};
  buffer.body = static_cast<uint8_t *>(Pal_Mem_malloc(std::max<uint32_t>(length, 1)));
  if (buffer.body == nullptr) return Excel_Err_NoMemory;
  buffer.end = buffer.capacity = length;
  long err = Excel_readExactly(stream, buffer.body, length);
  if (err != 0) {
    Pal_Mem_free(buffer.body);
    return err;
  }
  // On failure ensureBufferAvailable has freed the body already, so this return must not free it
  // again. The 8 bytes are two counts, and the one at offset 4, the number of distinct strings,
  // drives the loop.
  if ((err = ensureBufferAvailable(stream, &buffer, 8)) != 0) return err;
  uint32_t unique = Excel_le32(buffer.body + buffer.position + 4);
  buffer.position += 8;
  if (unique == 0) {
    Pal_Mem_free(buffer.body);
    return 0;
  }
  // A string takes at least 3 bytes: no more are made room for than the rest of the stream can hold.
  uint32_t size = Ole_stream_size(stream), at = Ole_stream_tell(stream);
  // The count comes from the file, so the bytes left in the stream and the buffer limit the first
  // allocation. With 300 bytes left and a count of 1,000,000, room is made for 100 entries. The
  // array grows later if more strings do turn up.
  uint64_t room = (uint64_t{size > at ? size - at : 0} + (buffer.end - buffer.position)) / 3;
  uint32_t capacity = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(unique, room)));
  auto *entries = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(capacity, sizeof(CompactTable_SharedString)));
  if (entries == nullptr) {
    Pal_Mem_free(buffer.body);
    return Excel_Err_NoMemory;
  }
  // Where each string's text starts in the block, the texts pointed at once it has stopped growing. The
  // block starts with room for the strings of the SST record itself: each character takes a byte at least.
  auto *starts = static_cast<size_t *>(Pal_Mem_malloc(size_t{capacity} * sizeof(size_t)));
  Excel_TextBlock texts{};
  // The second term makes room for the terminators. A record of 3000 bytes with 5000 strings
  // reserves 3000 + min(5000, 1000) = 4000 units.
  if (starts == nullptr || reserveText(&texts, size_t{length} + std::min<uint32_t>(unique, length / 3)) == nullptr) {
    Pal_Mem_free(starts);
    Pal_Mem_free(texts.units);
    Pal_Mem_free(buffer.body);
    freeEntries(entries, 0);
    return Excel_Err_NoMemory;
  }
  uint32_t count = 0;
  for (; count < unique; count++) {
    if (count == capacity) {
      // The capacity doubles until that would reach the count, then goes straight to it: 100 of
      // 250 becomes 200, then 250.
      uint32_t grown = capacity < unique / 2 ? capacity * 2 : unique;
      void *more = Pal_Mem_realloc(entries, size_t{grown} * sizeof(CompactTable_SharedString));
      // The arrays grow one after the other. If the second realloc fails, entries must still take
      // its new address, because the old one is gone, while starts stays valid at its old size.
      // The strings read so far are kept and the error is returned with them.
      void *moreStarts = more != nullptr ? Pal_Mem_realloc(starts, size_t{grown} * sizeof(size_t)) : nullptr;
      if (more != nullptr) entries = static_cast<CompactTable_SharedString *>(more);
      if (moreStarts == nullptr) {
        err = Excel_Err_NoMemory;
        break;
      }
      starts = static_cast<size_t *>(moreStarts);
      std::memset(entries + capacity, 0, size_t{grown - capacity} * sizeof(CompactTable_SharedString));
      capacity = grown;
    }
    // An offset is kept instead of a pointer because reading a later string can move the block.
    starts[count] = texts.count;
    // A string that fails has cleared its entry and has not been added to texts.count. Leaving
    // before count++ keeps it out of the table.
    if ((err = readSSTString(context, &entries[count], &buffer, 1, &texts)) != 0) break;
  }
  // If the failure came from ensureBufferAvailable, the body is already freed and this pointer is
  // null. After other failures, and on success, the body is still held here.
  Pal_Mem_free(buffer.body);
  // The block keeps only what it holds; then every string read points into it.
  if (texts.count < texts.capacity && texts.count > 0) {
    // A failed shrink does no harm: the old block stays valid and is used at its larger size.
    if (void *p = Pal_Mem_realloc(texts.units, texts.count * sizeof(char16_t)); p != nullptr)
      texts.units = static_cast<char16_t *>(p);
  }
  // From here the texts belong to the block and not to the entries, so Excel_SharedString_clear
  // must not be called on them.
  for (uint32_t i = 0; i < count; i++) entries[i].text = texts.units + starts[i];
  Pal_Mem_free(starts);
  // The strings read before a failing one still become the table.
  if (count > 0) {
    // The entries and the block go to the workbook together; neither is freed here afterwards,
    // even when err reports a string that failed.
    CompactTable_Workbook_setSstWithTexts(context->workbook, entries, count, texts.units, texts.count);
  } else {
    Pal_Mem_free(texts.units);
    freeEntries(entries, 0);
  }
  return err;
}

// The remembered globals: the record before it is handled, and the block of the CONTINUE records its
// reader consumed.
long remember(Excel_ImportContext *context, uint16_t id, uint16_t length, uint32_t position,
              CompactTable_Record **rec) {
  *rec = nullptr;
  // For older versions nothing is remembered and the record stays null, which is why noteBlock,
  // handleRecord and the loop test for it.
  if (context->biffVersion != Excel_Biff8) return 0;
  return CompactTable_Record_store(&context->globalsHead, &context->globalsTail, 1, id, length, position, rec);
}

long noteBlock(CompactTable_Record *record, uint32_t expectedEnd, uint32_t now) {
  // expectedEnd is where the record's own body ends. A stream standing further on means the reader
  // went through CONTINUE records, and the block covers them with their headers. Example: a body
  // ending at 9000 followed by one CONTINUE of 500 bytes gives offset 9000 and length 504.
  if (record == nullptr || now == expectedEnd) return 0;
  long err = CompactTable_Record_setBlockOffset(record, expectedEnd);
  if (err == 0) err = CompactTable_Record_setBlockLength(record, now - expectedEnd);
  return err;
}

// Handles one record whose header has been read, with the stream at the start of its body. Records
// that may run on into CONTINUE records go first and read the stream themselves; the others are
// read whole into a temporary buffer and sorted by id. An error returned from here ends the loop
// in readGlbSubstream.
long handleRecord(Excel_ImportContext *context, const Excel_RecordHeader &header, CompactTable_Record *record) {
  Ole_stream *stream = context->stream;
  const uint16_t length = header.length;
  const Excel_Hooks *hooks = Excel_getHooks();
  // The drawing group and the shared strings read on through their CONTINUE records themselves.
  if (header.id == rec::kDrawingGroup) {
    if (context->biffVersion != Excel_Biff8) return Excel_Err_BufferEnd;
    if (hooks->readDgg != nullptr) return hooks->readDgg(context, length);
    return Excel_readDefaultRecord(stream, &header);
  }
  if (header.id == rec::kSst) return readSst(context, length);
  // A FILEPASS record means that what follows is encrypted, so reading stops before later bodies
  // are taken for plain data.
  if (header.id == rec::kFilePass) return Excel_Err_Encrypted;

  // The cases of the switch must leave by break, not return, because the buffer is released behind
  // it. The parsers called there copy what they keep from body.
  Excel_TempBuffer buffer;
  long err = Excel_readTempBuffer(stream, length, &buffer);
  if (err != 0) return err;
  const uint8_t *body = buffer.cursor;
  CompactTable_Workbook *wb = context->workbook;
  switch (header.id) {
    // A zero value leaves the flag alone, so an unprotected setting in one record does not undo
    // what another has cleared.
    case rec::kProtect:
    case rec::kPassword:
    case rec::kWindowProtect:
      if (length >= 2 && Excel_le16(body) != 0) context->editable = 0;
      break;
    case rec::kExternSheet:
      err = readExternSheet(context, body, length);
      break;
    case rec::kDateMode:
      if (length >= 2) context->dates1904 = Excel_le16(body) == 1 ? 1 : 0;
      break;
    case rec::kFont:
    case rec::kFont2:
      err = readFontRecord(context, body, length);
      break;
    case rec::kCodePage:
      if (length >= 2) context->codePage = Excel_le16(body);
      break;
    case rec::kFileSharing:
      if (length >= 2 && Excel_le16(body) == 1) context->readOnlyRecommended = 1;
      break;
    case rec::kBoundSheet:
      err = readBoundSheet(context, body, length);
      break;
    // The record has its effect by being there; its body is not looked at.
    case rec::kWriteProt:
      context->editable = 0;
      break;
    case rec::kPalette:
      if (length >= 2) {
        // The colours take 4 bytes each and must all be in the body, otherwise the palette stays
        // as it was: 56 colours need a length of at least 226. Colours past the size of the
        // workbook's palette are left unread.
        uint16_t count = Excel_le16(body);
        if (length - 2u >= 4u * count)
          err = SSheet_Palette_read(body + 2, std::min<int32_t>(count, CompactTable_PaletteSize), wb->palette);
      }
      break;
    case rec::kXf:
      if (length > 0) {
        CompactTable_XF xf{};
        err = Excel_readXF(body, length, &xf, context->biffVersion);
        // A number format index beyond the workbook's limit falls back to format 0, so that later
        // lookups by this index stay within the table.
        if (xf.ifmt >= wb->formatIndexLimit) xf.ifmt = 0;
        if (err == 0 && CompactTable_Workbook_XF_getIndex(wb, &xf, 0) == CompactTable_XF_NoIndex)
          err = Excel_Err_NoMemory;
      }
      break;
    // Accepted without effect. Its own case keeps it from the validity check under default.
    case rec::kDsf:
      break;
    case rec::kSupBook:
      err = readSupBook(context, body, length);
      break;
    case rec::kStyle:
      // A length of 4 with the top bit of the first word set marks a built-in style, and its four
      // bytes are handed on as one value. User-defined styles, which carry a name, add nothing
      // here.
      if (length == 4 && (Excel_le16(body) & 0x8000) != 0)
        err = CompactTable_Workbook_addStyle(wb, static_cast<int32_t>(Excel_le32(body)), nullptr);
      break;
    case rec::kFormat: {
      Excel_FormatEntry entry{};
      err = Excel_readFormat(body, length, &entry, context->biffVersion, context);
      if (err == 0) err = CompactTable_Workbook_setFormatString(wb, entry.index, entry.string);
      break;
    }
    default:
      // Ids without a case above are checked but not interpreted; a valid one merely stays in the
      // remembered list. For an invalid one, the result of Excel_skipInvalid decides whether the
      // loop goes on. Forgetting the record also moves globalsTail off it, which the loop relies
      // on to leave it alone afterwards.
      if (!Excel_Record_valid(header.id, body, length)) {
        // The record is skipped, so the writer never copies it.
        if (record != nullptr) Excel_forgetRecord(&context->globalsHead, &context->globalsTail, record);
        err = Excel_skipInvalid(context, Excel_Err_InvalidRecord);
      }
      break;
  }
  Excel_freeTempBuffer(&buffer);
  return err;
}

}  // namespace

// Runs through the globals records up to EOF. BOF is remembered first, with length and position 0,
// and is not read here, so the stream must already stand behind it. The context's workbook must
// exist, since the record handlers write into it.
long readGlbSubstream(Excel_ImportContext *context) {
  Ole_stream *stream = context->stream;
  CompactTable_Record *record = nullptr;
  long err = remember(context, excel_record::kBof, 0, 0, &record);
  while (err == 0) {
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) break;
    // Taken behind the header, so the remembered position is that of the body.
    uint32_t position = Ole_stream_tell(stream);
    if (header.id == excel_record::kEof) {
      err = remember(context, excel_record::kEof, 0, position, &record);
      break;
    }
    // The record is remembered before it is handled, so that the handler can remove it again and
    // noteBlock can extend it.
    if ((err = remember(context, header.id, header.length, position, &record)) != 0) break;
    if ((err = handleRecord(context, header, record)) != 0) break;
    // handleRecord drops a skipped record; a kept one gets the block its reader read beyond its body.
    if (record != nullptr && context->globalsTail == record)
      err = noteBlock(record, position + header.length, Ole_stream_tell(stream));
  }
  // This waits for the end of the loop because only then is the number of fonts final. The array
  // has one zeroed slot for each font, and stays unset when there are no fonts.
  if (err == 0 && context->fontCount > 0) {
    context->fontRuleAtoms = static_cast<uint32_t *>(Pal_Mem_calloc(context->fontCount, sizeof(uint32_t)));
    if (context->fontRuleAtoms == nullptr) err = Excel_Err_NoMemory;
  }
  return err;
}

long Excel_readFont(const uint8_t *body, size_t length, Excel_Font *font, uint32_t version,
                    const Excel_ImportContext *context) {
  bool biff8 = version == Excel_Biff8;
  // The test covers the fixed part, option byte included for BIFF8, so the subtraction length -
  // start below cannot go under zero.
  if (length < (biff8 ? 16u : 15u)) return Excel_Err_ShortFont;
  font->height = static_cast<int16_t>(Excel_le16(body));
  font->options = Excel_le16(body + 2);
  // Keeps the low 7 bits of the index, so the automatic colour 0x7FFF is held as 127.
  font->colourIndex = static_cast<uint8_t>(Excel_le16(body + 4) & 0x7F);
  font->directColour = 0;
  font->weight = static_cast<int16_t>(Excel_le16(body + 6));
  font->escapement = Excel_le16(body + 8);
  font->underline = body[10];
  size_t count = body[14];
  size_t start = biff8 ? 16 : 15;
  font->nameFlag = biff8 ? body[15] : 0;
  bool wide = biff8 && (body[15] & 1) != 0;
  // A name longer than the body is cut to the characters present. The result is owned by the font,
  // and readFontRecord frees it if the font is not kept.
  count = charsThatFit(count, length - start, wide);
  font->name = readChars(context, body + start, count, wide);
  return font->name != nullptr ? 0 : Excel_Err_NoMemory;
}

long Excel_readFormat(const uint8_t *body, size_t length, Excel_FormatEntry *entry, uint32_t version,
                      const Excel_ImportContext *context) {
  bool biff8 = version == Excel_Biff8;
  if (length < (biff8 ? 5u : 3u)) return Excel_Err_BufferEnd;
  entry->index = Excel_le16(body);
  // BIFF8 has a 16-bit count and then the option byte, so its text starts at 5. Older records have
  // an 8-bit count, with the text at 3.
  size_t count = biff8 ? Excel_le16(body + 2) : body[2];
  size_t start = biff8 ? 5 : 3;
  bool wide = biff8 && (body[4] & 1) != 0;
  count = charsThatFit(count, length - start, wide);
  entry->string = readChars(context, body + start, count, wide);
  return entry->string != nullptr ? 0 : Excel_Err_NoMemory;
}

long Excel_readXF(const uint8_t *src, size_t length, CompactTable_XF *xf, uint32_t version) {
  // A short body reads as zeros past its end.
  uint8_t body[20] = {};
  std::memcpy(body, src, std::min<size_t>(length, sizeof body));
  // One word holds the protection bits, the style bit, the quote prefix and, from bit 4 up, the
  // parent. Example: 0xFFF5 gives parent 0xFFF, style 1 and edit flags 1.
  uint16_t type = Excel_le16(body + 4);
  xf->font = Excel_le16(body);
  xf->ifmt = Excel_le16(body + 2);
  xf->parent = static_cast<uint16_t>(type >> 4);
  xf->editFlags = static_cast<uint8_t>((type & 3) | ((type & 8) != 0 ? CompactTable_XF_QuotePrefix : 0));
  xf->style = (type & 4) != 0 ? 1 : 0;
  auto &icv = xf->icvBorder;
  auto &line = xf->borderStyle;
  if (version == Excel_Biff8) {
    uint16_t align = Excel_le16(body + 6), indent = Excel_le16(body + 8), lines = Excel_le16(body + 10),
             sides = Excel_le16(body + 12), pattern = Excel_le16(body + 18);
    // This word starts at an offset that is not a multiple of 4 and packs several fields: top
    // colour in bits 0 to 6, bottom colour in 7 to 13, diagonal colour in 14 to 20, diagonal line
    // in 21 to 24, and the fill pattern from 26 up.
    uint32_t more = Excel_le32(body + 14);
    xf->grbit2 = align;
    xf->cIndent = static_cast<uint8_t>(indent & 0x0F);
    xf->order = indent & 0xC0;
    xf->fls = mapPattern(more >> 26);
    xf->icvFore = static_cast<uint8_t>(pattern & 0x7F);
    xf->icvBack = static_cast<uint8_t>((pattern >> 7) & 0x7F);
    icv[CompactTable_Border_Bottom] = static_cast<uint8_t>((more >> 7) & 0x7F);
    icv[CompactTable_Border_Top] = static_cast<uint8_t>(more & 0x7F);
    icv[CompactTable_Border_Left] = static_cast<uint8_t>(sides & 0x7F);
    icv[CompactTable_Border_Right] = static_cast<uint8_t>((sides >> 7) & 0x7F);
    icv[CompactTable_Border_RisingDiagonal] = icv[CompactTable_Border_FallingDiagonal] =
        static_cast<uint8_t>((more >> 14) & 0x7F);
    line[CompactTable_Border_Bottom] = (lines >> 12) & 0x0F;
    line[CompactTable_Border_Top] = (lines >> 8) & 0x0F;
    line[CompactTable_Border_Left] = lines & 0x0F;
    line[CompactTable_Border_Right] = (lines >> 4) & 0x0F;
    // The file has one line style and one colour for both diagonals; the two top bits of sides say
    // which of them are drawn. With 0xC000 set both get the style, with 0x4000 just the falling
    // one. The colour is stored for both either way.
    int32_t diagonal = (more >> 21) & 0x0F;
    line[CompactTable_Border_RisingDiagonal] = (sides & 0x8000) != 0 ? diagonal : 0;
    line[CompactTable_Border_FallingDiagonal] = (sides & 0x4000) != 0 ? diagonal : 0;
  } else {
    uint16_t align = Excel_le16(body + 6), colours = Excel_le16(body + 8), fill = Excel_le16(body + 10),
             top = Excel_le16(body + 12), sides = Excel_le16(body + 14);
    // Older files have four orientations where BIFF8 has an angle in the high byte of the
    // alignment word. The table turns one into the other: 0x0220 has orientation 2, which is 90 or
    // 0x5A, and becomes 0x5A20.
    static constexpr uint8_t rotation[4] = {0, 255, 90, 180};
    xf->grbit2 = static_cast<uint16_t>((align & 0xFF) | (rotation[(align >> 8) & 3] << 8));
    // The same fields as in BIFF8, packed differently and with line styles of 3 bits. This layout
    // has no diagonals, so those fields and the indent keep what the caller put there;
    // handleRecord passes a zeroed XF.
    xf->fls = mapPattern(fill & 0x3F);
    xf->icvFore = static_cast<uint8_t>(colours & 0x7F);
    xf->icvBack = static_cast<uint8_t>((colours >> 7) & 0x7F);
    icv[CompactTable_Border_Bottom] = static_cast<uint8_t>((fill >> 9) & 0x7F);
    icv[CompactTable_Border_Top] = static_cast<uint8_t>((top >> 9) & 0x7F);
    icv[CompactTable_Border_Left] = static_cast<uint8_t>(sides & 0x7F);
    icv[CompactTable_Border_Right] = static_cast<uint8_t>((sides >> 7) & 0x7F);
    line[CompactTable_Border_Bottom] = (fill >> 6) & 7;
    line[CompactTable_Border_Top] = top & 7;
    line[CompactTable_Border_Left] = (top >> 3) & 7;
    line[CompactTable_Border_Right] = (top >> 6) & 7;
  }
  return 0;
}

// Gives each XF pointers to its font and format string. The XFs borrow both, so the font and
// format arrays' contents must outlive them. Pointers that are already set are kept, so a second
// call fills just the gaps.
long Excel_associateFontsAndFormatsWithXF(CompactTable_XF *xfs, uint32_t xfCount, Excel_Font **fonts,
                                          uint16_t fontCount, char16_t **formats, uint16_t formatCount) {
  if (xfs == nullptr || fonts == nullptr || formats == nullptr) return Excel_Err_NoFormatArrays;
  static constexpr char16_t kGeneral[] = u"GENERAL";
  for (uint32_t i = 0; i < xfCount; i++) {
    CompactTable_XF &xf = xfs[i];
    if (xf.fontRecord == nullptr) {
      // Font number 4 is left out in the file's numbering, so numbers above 3 move down by one: 5
      // finds fonts[4]. A number without a font falls back to the first font, and an empty table
      // is an error.
      uint32_t index = xf.font > 3 ? xf.font - 1u : xf.font;
      const Excel_Font *font = index < fontCount ? fonts[index] : nullptr;
      if (font == nullptr) font = fontCount > 0 ? fonts[0] : nullptr;
      if (font == nullptr) return Excel_Err_NoFont;
      xf.fontRecord = font;
    }
    // An index past the formats leaves the string null. The comparison is exact, so the upper-case
    // GENERAL is replaced by format 0, while other spellings keep their own index and string.
    if (xf.formatString == nullptr && xf.ifmt < formatCount) {
      const char16_t *format = formats[xf.ifmt];
      if (format != nullptr && std::u16string_view(format) == kGeneral) {
        xf.ifmt = 0;
        format = formats[0];
      }
      xf.formatString = format;
    }
  }
  return 0;
}

long Excel_addPalette(Excel_ImportContext *context, Edr_StyleRule *rule) {
  if (context == nullptr || rule == nullptr || context->workbook == nullptr) return Excel_Err_MissingArgument;
  Edr_Style_Palette *palette = nullptr;
  if (Edr_Style_Palette_create(&palette, CompactTable_PaletteSize) != 0) return Excel_Err_NoMemory;
  for (int32_t n = 0; n < CompactTable_PaletteSize; n++) {
    Edr_Style_Color colour = SSheet_Colour_toStyle(context->workbook->palette[n]);
    Edr_Style_Palette_fill(palette, n, &colour);
  }
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyPalette(&property, palette);
  property.id = Edr_Style_PropertyType_WenaxPalette;
  // The property refers to the palette, so the palette is destroyed after the rule has been given
  // the property, and on failure as well as success.
  long err = Edr_StyleRule_addProperty(rule, &property);
  Edr_Style_Palette_destroy(palette);
  return err;
}

// Tells the document the name of each font in the table. Fonts without a name are passed over, and
// the first failed declaration ends the loop with its error.
long declareFonts(Excel_ImportContext *context) {
  for (uint16_t i = 0; i < context->fontCount; i++) {
    const Excel_Font *font = context->fonts[i];
    if (font == nullptr || font->name == nullptr || font->name[0] == 0) continue;
    if (long err = Edr_declareFont(context->document, font->name, nullptr); err != 0) return err;
  }
  return 0;
}

// Can be called twice: with a null buffer it reports the length alone, and then with a buffer that
// must have room for that many units and a terminator. The count is one byte, so 256 units are
// enough. Unlike readBoundSheet it widens 8-bit characters byte by byte, without the workbook's
// decoding, and does not stop at a zero.
long Excel_readBoundsheetName(const uint8_t *body, size_t bodyLength, uint32_t *length, char16_t *buffer,
                              uint32_t version) {
  if (body == nullptr || length == nullptr || bodyLength < 7) return Excel_Err_MissingArgument;
  bool biff8 = version == Excel_Biff8;
  size_t start = biff8 ? 8 : 7;
  bool wide = biff8 && bodyLength > 7 && (body[7] & 1) != 0;
  size_t count = start <= bodyLength ? charsThatFit(body[6], bodyLength - start, wide) : 0;
  *length = static_cast<uint32_t>(count);
  if (buffer == nullptr) return 0;
  for (size_t i = 0; i < count; i++) buffer[i] = wide ? Excel_le16(body + start + 2 * i) : body[start + i];
  buffer[count] = 0;
  return 0;
}

// Makes the next needed bytes contiguous at buffer->position, drawing on CONTINUE records when the
// buffer runs short. The body may move and the position may become 0, so pointers taken before the
// call must be taken again. On failure the body is freed and the buffer emptied, so the caller
// must neither read nor free the old one.
long ensureBufferAvailable(Ole_stream *stream, Excel_StringBuffer *buffer, uint32_t needed) {
  uint32_t available = buffer->position <= buffer->end ? buffer->end - buffer->position : 0;
  // A position past the end counts as bytes still to be passed over in the records that follow.
  // With 20 to skip, a CONTINUE of 15 bytes is dropped whole and 5 more go from the next.
  uint32_t skip = buffer->position > buffer->end ? buffer->position - buffer->end : 0;
  long err = 0;
  while (available < needed) {
    Excel_RecordHeader header{};
    if ((err = Excel_readRecordHeader(stream, &header)) != 0) break;
    if (header.id != excel_record::kContinue) {
      err = Excel_Err_Structure;
      break;
    }
    // The unread rest moves to the front and the new record is put behind it. With 3 bytes left, 8
    // needed and a CONTINUE of 100, the body then holds 103 bytes with the position at 0.
    if (available > 0) std::memmove(buffer->body, buffer->body + buffer->position, available);
    uint32_t skipped = std::min<uint32_t>(skip, header.length);
    if (skipped > 0 && (err = Ole_stream_seek(stream, skipped, 1)) != 0) break;
    skip -= skipped;
    uint32_t rest = header.length - skipped;
    if (buffer->capacity < available + rest) {
      void *grown = Pal_Mem_realloc(buffer->body, available + rest);
      if (grown == nullptr) {
        err = Excel_Err_NoMemory;
        break;
      }
      buffer->body = static_cast<uint8_t *>(grown);
      buffer->capacity = available + rest;
    }
    if ((err = Excel_readExactly(stream, buffer->body + available, rest)) != 0) break;
    available += rest;
    buffer->end = available;
    buffer->position = 0;
  }
  if (err != 0) {
    Pal_Mem_free(buffer->body);
    *buffer = Excel_StringBuffer{};
  }
  return err;
}

// Frees what the entry owns but not the entry, which is left empty and can be used again. The text
// must be null or an allocation of its own.
void Excel_SharedString_clear(CompactTable_SharedString *entry) {
  Pal_Mem_free(entry->text);
  Pal_Mem_free(entry->runs);
  if (entry->phonetic != nullptr) {
    Pal_Mem_free(entry->phonetic->text);
    Pal_Mem_free(entry->phonetic->runs);
    Pal_Mem_free(entry->phonetic);
  }
  *entry = CompactTable_SharedString{};
}

namespace {

// The phonetic block of an extended string: its settings word, its text and its runs, as far as the block
// holds them.
long readPhonetic(const uint8_t *block, uint32_t size, CompactTable_Phonetic **out) {
  *out = nullptr;
  // A block too short for its 14 fixed bytes is no error: the string just has no phonetic part.
  if (size < 14) return 0;
  auto *ph = static_cast<CompactTable_Phonetic *>(Pal_Mem_calloc(1, sizeof(CompactTable_Phonetic)));
  if (ph == nullptr) return Excel_Err_NoMemory;
  ph->firstWord = Excel_le32(block + 4);
  uint32_t runs = Excel_le16(block + 8);
  // The text and run counts are cut to what the block holds. With a size of 30 and 4 characters,
  // the runs start at 14 + 8 = 22, which leaves room for one run of 6 bytes.
  uint32_t chars = std::min<uint32_t>(Excel_le16(block + 12), (size - 14) / 2);
  ph->text = static_cast<char16_t *>(Pal_Mem_malloc((size_t{chars} + 1) * sizeof(char16_t)));
  if (ph->text == nullptr) {
    Pal_Mem_free(ph);
    return Excel_Err_NoMemory;
  }
  for (uint32_t i = 0; i < chars; i++) ph->text[i] = Excel_le16(block + 14 + 2 * i);
  ph->text[chars] = 0;
  uint32_t at = 14 + 2 * chars;
  runs = std::min<uint32_t>(runs, (size - at) / 6);
  if (runs > 0) {
    ph->runs = static_cast<CompactTable_PhoneticRun *>(Pal_Mem_malloc(runs * sizeof(CompactTable_PhoneticRun)));
    if (ph->runs == nullptr) {
      Pal_Mem_free(ph->text);
      Pal_Mem_free(ph);
      return Excel_Err_NoMemory;
    }
    for (uint32_t r = 0; r < runs; r++)
      for (int k = 0; k < 3; k++) ph->runs[r].values[k] = Excel_le16(block + at + 6 * r + 2 * k);
  }
  ph->runCount = runs;
  *out = ph;
  return 0;
}

}  // namespace

// Reads one string at the buffer's position: count, options, the sizes of the optional parts, then
// characters, runs and phonetic block in that order. Without texts the entry gets its own text.
// With texts the characters go to the end of the block and entry->text stays null, so the caller
// must note where the string starts and set the pointer later.
long readSSTString(Excel_ImportContext *context, CompactTable_SharedString *entry, Excel_StringBuffer *buffer,
                   int hasOptionByte, Excel_TextBlock *texts) {
  Ole_stream *stream = context->stream;
  *entry = CompactTable_SharedString{};
  long err = ensureBufferAvailable(stream, buffer, hasOptionByte ? 3 : 2);
  if (err != 0) return err;
  const uint32_t count = Excel_le16(buffer->body + buffer->position);
  uint8_t options = hasOptionByte ? buffer->body[buffer->position + 2] : 0;
  buffer->position += hasOptionByte ? 3 : 2;
  uint32_t runCount = 0, extSize = 0;
  // These two sizes stand before the characters although their data follows them, and the run
  // count comes first. Reading them in another order would misplace the rest of the string.
  if ((options & 8) != 0) {
    if ((err = ensureBufferAvailable(stream, buffer, 2)) != 0) return err;
    runCount = Excel_le16(buffer->body + buffer->position);
    buffer->position += 2;
  }
  if ((options & 4) != 0) {
    if ((err = ensureBufferAvailable(stream, buffer, 4)) != 0) return err;
    extSize = Excel_le32(buffer->body + buffer->position) & 0xFFFF;
    buffer->position += 4;
  }
  // LABEL strings are 8-bit through the workbook's decoding in BIFF5; collected here, decoded at the end.
  bool decode = !hasOptionByte && context->biffVersion != Excel_Biff8;
  // Decoding replaces entry->text with a new allocation, which a text inside the shared block
  // cannot allow.
  if (texts != nullptr && decode) return Excel_Err_BadArgument;
  char16_t *text = texts != nullptr ? reserveText(texts, size_t{count} + 1)
                                    : static_cast<char16_t *>(Pal_Mem_malloc((size_t{count} + 1) * sizeof(char16_t)));
  if (text == nullptr) return Excel_Err_NoMemory;
  // Left null in the block case, so that clearing the entry after a failure does not free memory
  // belonging to the block.
  if (texts == nullptr) entry->text = text;
  bool wide = (options & 1) != 0;
  uint32_t done = 0;
  while (done < count && err == 0) {
    uint32_t available = buffer->position < buffer->end ? buffer->end - buffer->position : 0;
    uint32_t take = std::min(count - done, wide ? available / 2 : available);
    // Taken again on each pass, because loading a CONTINUE can move the body.
    const uint8_t *p = buffer->body + buffer->position;
    for (uint32_t i = 0; i < take; i++) text[done + i] = wide ? Excel_le16(p + 2 * i) : p[i];
    done += take;
    buffer->position += wide ? 2 * take : take;
    if (done == count) break;
    // A stray byte of a split character cannot be read: the characters go on in the next CONTINUE.
    if (take == 0) buffer->position = buffer->end;
    if ((err = ensureBufferAvailable(stream, buffer, 1)) != 0) break;
    // A CONTINUE that carries on with characters begins with its own option byte, so the width can
    // change within a string. Example: of 10 characters, 4 may stand as 8 bytes in one record and
    // the other 6 as 6 bytes in the next.
    wide = (buffer->body[buffer->position] & 1) != 0;
    buffer->position++;
  }
  if (err == 0) text[count] = 0;
  if (err == 0 && decode && count > 0) {
    auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(count));
    if (bytes == nullptr) {
      err = Excel_Err_NoMemory;
    } else {
      // Each unit holds one undecoded byte, so it is narrowed back and the whole string decoded in
      // one go, which keeps a character split between two records together.
      for (uint32_t i = 0; i < count; i++) bytes[i] = static_cast<uint8_t>(entry->text[i]);
      char16_t *decoded = Excel_decode8(context, bytes, count);
      Pal_Mem_free(bytes);
      if (decoded == nullptr) {
        err = Excel_Err_NoMemory;
      } else {
        Pal_Mem_free(entry->text);
        entry->text = decoded;
      }
    }
  }
  if (err == 0 && runCount > 0) {
    // The runs are made contiguous before they are read, even when they are spread over several
    // records. Each takes 4 bytes, a position and a font.
    err = ensureBufferAvailable(stream, buffer, 4 * runCount);
    if (err == 0) {
      entry->runs = static_cast<CompactTable_TextRun *>(Pal_Mem_malloc(runCount * sizeof(CompactTable_TextRun)));
      if (entry->runs == nullptr) err = Excel_Err_NoMemory;
    }
    if (err == 0) {
      const uint8_t *p = buffer->body + buffer->position;
      for (uint32_t r = 0; r < runCount; r++) {
        uint16_t first = Excel_le16(p + 4 * r);
        entry->runs[r].position = first;
        // A run that starts at or behind the end of the text formats no character, so it gets font
        // 0 while its position is kept: with 5 characters, a run at 5 does.
        entry->runs[r].font = first < count ? Excel_le16(p + 4 * r + 2) : 0;
      }
      entry->runCount = static_cast<uint16_t>(runCount);
      buffer->position += 4 * runCount;
    }
  }
  // The position moves by the full block size even if readPhonetic used less of it, so that the
  // next string starts in the right place.
  if (err == 0 && (options & 4) != 0) {
    err = ensureBufferAvailable(stream, buffer, extSize);
    if (err == 0) err = readPhonetic(buffer->body + buffer->position, extSize, &entry->phonetic);
    if (err == 0) buffer->position += extSize;
  }
  if (err != 0) {
    // Frees the parts read so far. In the block case texts->count has not moved, so the characters
    // written past it do not count as used.
    Excel_SharedString_clear(entry);
  } else if (texts != nullptr) {
    texts->count += size_t{count} + 1;
  }
  return err;
}
