// The globals substream of a saved XLS workbook: the record primitives (BOF, EOF, records longer than one
// body, BIFF8 strings), the writers of what the workbook model owns, and the action table that decides for
// each remembered globals record whether it is copied or replaced by a writer.
#include <algorithm>
#include <cstring>

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "excel/biff.h"
#include "excel/import.h"
#include "excel/save.h"
#include "package/ole.h"
#include "pal/bytes.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "ssheet/cellstyle.h"
#include "ssheet/palette.h"

namespace excel_save {

namespace {

// Every size check here is made against this limit. A record's body is also built in save->buffer,
// so the same number bounds what the writers may put there.
constexpr uint32_t kBody = Excel_MaxRecordBody;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kPalette = 0x0092;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSupBook = 0x01AE;
constexpr uint16_t kExternSheet = 0x0017;
constexpr uint16_t kExternName = 0x0023;
constexpr uint16_t kXct = 0x0059;
constexpr uint16_t kCrn = 0x005A;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kWindow1 = 0x003D;
// A formatting run takes 4 bytes, and 2056 * 4 = 8224, the largest BIFF8 record body. That lets
// sstString keep all the runs of one string in a single record.
constexpr uint32_t kMaxRuns = 2056;
// An entry takes 6 bytes behind a 2-byte count: 2 + 6 * 1370 = 8222 still fits a body of 8224, and
// one more entry would not.
constexpr uint32_t kMaxExternSheets = 1370;

using pal::le::put16;
using pal::le::put32;

// A null pointer counts as empty text, so callers may pass a missing name or string straight in.
size_t textLength(const char16_t *text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) n++;
  return n;
}

// Whether the first count characters all fit one byte.
bool narrowText(const char16_t *text, uint32_t count) {
  // An empty range is narrow, which makes 0 the width bit of an empty string.
  for (uint32_t i = 0; i < count; i++)
    if (text[i] > 0xFF) return false;
  return true;
}

// One part of a string's characters: the option byte (with the flags given) and as many characters as fit
// before end, one byte each unless one of those is above 255. The characters written.
uint32_t writeCharacters(uint8_t **cursor, const uint8_t *end, const char16_t *text, uint32_t count) {
  // Expects the option byte to be in place already, with its width bit taken from widthFlag for
  // the same room. The cursor moves past what was written, and a return below count tells the
  // caller to go on in another record.
  uint8_t *p = *cursor;
  size_t room = static_cast<size_t>(end - p);
  // The width is judged on the characters that would fit at one byte each, exactly as widthFlag
  // judges it; a different range here could contradict the option byte.
  uint32_t fit = static_cast<uint32_t>(std::min<size_t>(count, room));
  if (narrowText(text, fit)) {
    for (uint32_t i = 0; i < fit; i++) p[i] = static_cast<uint8_t>(text[i]);
    *cursor = p + fit;
    return fit;
  }
  // Two-byte characters halve what fits: with 11 bytes of room, 20 characters to write and one of
  // the first 11 above 0xFF, 5 go out in 10 bytes and the odd byte stays unused.
  fit = static_cast<uint32_t>(std::min<size_t>(count, room / 2));
  for (uint32_t i = 0; i < fit; i++) put16(p + 2 * i, text[i]);
  *cursor = p + 2 * size_t{fit};
  return fit;
}

// The option byte's width bit for the characters that the part will hold.
uint8_t widthFlag(const char16_t *text, uint32_t count, size_t room) {
  return narrowText(text, static_cast<uint32_t>(std::min<size_t>(count, room))) ? 0 : 1;
}

// A record whose whole body is the given bytes; 14 when it does not fit one record.
long writeWhole(Excel_SaveContext *save, uint16_t id, const uint8_t *body, size_t length) {
  if (length > kBody) return Excel_Save_Err_TooLong;
  return writeRecord(save, id, body, static_cast<uint32_t>(length));
}

// A string by the string rule behind a fixed part of the body; the whole text must fit.
long stringBody(uint8_t *body, size_t fixed, const char16_t *text, uint32_t count, size_t *length) {
  uint8_t *cursor = body + fixed;
  // No runs and no phonetic slot are asked for, so the string is one option byte and its
  // characters. A 5-letter name behind 15 fixed bytes gives a length of 15 + 1 + 5 = 21.
  uint32_t written = encodeString(&cursor, body + kBody, text, count, 0, nullptr, 0);
  // encodeString returns 0 both for empty text and when it had no room even for a header. An
  // unmoved cursor tells the second case apart, so an empty string still succeeds.
  if (written < count || (count == 0 && cursor == body + fixed)) return Excel_Save_Err_TooLong;
  *length = static_cast<size_t>(cursor - body);
  return 0;
}

// Returns null for a null rule as well as for a property the rule does not set, so fontRecord can
// run on an empty font slot and write its defaults.
const Edr_Style_Property *property(const Edr_StyleRule *rule, int32_t type) {
  return rule != nullptr ? Edr_StyleRule_getProperty(rule, type) : nullptr;
}

// Gives -1 when the property is missing, so callers compare the result with the keywords they know
// and otherwise keep their default.
int32_t keyword(const Edr_StyleRule *rule, int32_t type) {
  const Edr_Style_Property *p = property(rule, type);
  return p != nullptr ? Edr_Style_getPropertyValue(p) : -1;
}

// A colour index for a direct colour (red in the low byte): the palette's entry of that colour; else one of
// the eight fixed colours that indexes 0 to 7 always name (a palette of its own may hold no black); else the
// palette's nearest entry.
uint32_t colourIndex(const CompactTable_Workbook *workbook, uint32_t rgb) {
  // The constants have red in the low byte like the argument, so 0x0000FF at index 2 is red and
  // 0xFF0000 at index 4 is blue.
  static constexpr uint32_t kFixed[8] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  const uint32_t nearest = SSheet_Palette_getIcvFromColor(workbook->palette, rgb, SSheet_Icv_FirstPalette);
  // The subtraction is unsigned: an index below the first palette entry wraps to a huge number and
  // fails the bound check below instead of reading before the palette.
  const uint32_t entry = nearest - SSheet_Icv_FirstPalette;
  // Only the low 24 bits are compared, so whatever the top byte of either colour holds cannot
  // spoil an exact match.
  if (entry < static_cast<uint32_t>(SSheet_PaletteEntries) &&
      (workbook->palette[entry] & 0xFFFFFF) == (rgb & 0xFFFFFF))
    return nearest;
  for (uint32_t i = 0; i < 8; i++)
    if ((rgb & 0xFFFFFF) == kFixed[i]) return i;
  return nearest;
}

// Cuts the index to the 7 bits that the colour fields of an XF record have; a wider value would
// run into the neighbouring field.
uint8_t nearestIndex(const CompactTable_Workbook *workbook, uint32_t rgb) {
  return static_cast<uint8_t>(colourIndex(workbook, rgb) & 0x7F);
}

// Builds the FONT body in save->buffer from the style rule: 14 fixed bytes, a one-byte character
// count, then the name by the string rule. A property that is missing or of another kind leaves
// the default set here, such as height 200 and weight 400.
long fontRecord(Excel_SaveContext *save, const Edr_StyleRule *rule) {
  uint8_t *body = save->buffer;
  std::memset(body, 0, 16);
  const Edr_Style_Property *size = property(rule, Edr_Style_PropertyType_FontSize);
  uint32_t height = 200;
  if (size != nullptr && Edr_Style_getPropertyValue(size) == Edr_Style_PropertyValue_Kind_Length) {
    // The length is in 1/65536 inch and the height in twips, 1440 to the inch. Adding 0x8000
    // rounds to nearest: 10 points are stored as 9102, and 9102 * 1440 is just under 200 * 65536,
    // so a plain shift would give 199 where this gives 200. The 64-bit product cannot overflow.
    int64_t twips = (int64_t{Edr_Style_getPropertyLength(size)} * 1440 + 0x8000) >> 16;
    height = static_cast<uint32_t>(std::clamp<int64_t>(twips, 0, 0xFFFF));
  }
  uint32_t attributes = 0, weight = 400;
  const int32_t w = keyword(rule, Edr_Style_PropertyType_FontWeight);
  if (w >= Edr_Style_PropertyValue_100 && w <= Edr_Style_PropertyValue_900) {
    // Relies on the weight keywords being consecutive: the seventh of them, 100 + 6, gives 100 * 7
    // = 700. Weights from 500 up also set the bold bit, as the Bold keyword does.
    weight = 100 * static_cast<uint32_t>(w - Edr_Style_PropertyValue_100 + 1);
    if (weight >= 500) attributes |= 1;
  } else if (w == Edr_Style_PropertyValue_Bold) {
    weight = 700;
    attributes |= 1;
  }
  if (keyword(rule, Edr_Style_PropertyType_FontStyle) == Edr_Style_PropertyValue_Italic) attributes |= 2;
  // A plain underline is written twice, as attribute bit 4 and as 1 in the underline byte; the
  // double and accounting kinds appear only in the byte.
  const int32_t underline = keyword(rule, Edr_Style_PropertyType_WenaxUnderlineType);
  if (underline == Edr_Style_PropertyValue_Underline) attributes |= 4;
  if (keyword(rule, Edr_Style_PropertyType_TextDecoration) == Edr_Style_PropertyValue_LineThrough) attributes |= 8;
  // Index 0 is kept when the rule has no direct colour; colourIndex counts that same index as
  // black.
  uint32_t colour = 0;
  const Edr_Style_Property *c = property(rule, Edr_Style_PropertyType_Color);
  if (c != nullptr && Edr_Style_getPropertyValue(c) == Edr_Style_PropertyValue_Kind_Color)
    colour = colourIndex(save->workbook, SSheet_Colour_fromStyle(Edr_Style_getPropertyColor(c))) & 0xFF;
  const int32_t vertical = keyword(rule, Edr_Style_PropertyType_VerticalAlign);
  const uint32_t escapement = vertical == Edr_Style_PropertyValue_Super ? 1
                              : vertical == Edr_Style_PropertyValue_Sub ? 2
                                                                        : 0;
  uint8_t underlineByte = 0;
  if (underline == Edr_Style_PropertyValue_Underline)
    underlineByte = 1;
  else if (underline == Edr_Style_PropertyValue_Double)
    underlineByte = 2;
  else if (underline == Edr_Style_PropertyValue_SingleAccounting)
    underlineByte = 0x21;
  else if (underline == Edr_Style_PropertyValue_DoubleAccounting)
    underlineByte = 0x22;
  put16(body, height);
  put16(body + 2, attributes);
  put16(body + 4, colour);
  put16(body + 6, weight);
  put16(body + 8, escapement);
  body[10] = underlineByte;
  body[11] = 0;
  body[12] = 1;
  body[13] = 0;
  const Edr_Style_Property *family = property(rule, Edr_Style_PropertyType_FontFamily);
  // This function owns the returned string and frees it below after encoding, on the failing path
  // too, so no return may be added in between.
  char16_t *name = family != nullptr ? Edr_Style_getPropertyString(family) : nullptr;
  const size_t count = textLength(name);
  // The count has to fit the single byte at body[14], hence the limit of 255 characters. A missing
  // family gives a count of 0 and an empty name.
  long err = count > 0xFF ? Excel_Save_Err_TooLong : 0;
  size_t length = 0;
  if (err == 0) {
    body[14] = static_cast<uint8_t>(count);
    err = stringBody(body, 15, name, static_cast<uint32_t>(count), &length);
  }
  Pal_Mem_free(name);
  if (err == 0) err = writeRecord(save, kFont, body, static_cast<uint32_t>(length));
  return err;
}

// The format indexes that FORMAT records carry; the others are built in.
bool writtenFormat(uint32_t index) {
  return (index >= 5 && index <= 8) || (index >= 23 && index <= 26) || (index >= 41 && index <= 44) ||
         (index >= 63 && index <= 66) || index >= 164;
}

// Model fill patterns to file patterns.
constexpr uint8_t kPatternMap[32] = {0, 1, 3, 2, 4, 17, 18, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};

// The first custom number format: indexes below are built in and need no FORMAT record.
constexpr uint32_t kFirstCustomFormat = 164;

// Packs one cell or style format into the fixed 20-byte XF body. The border and fill values are
// bit fields laid side by side, so each part is masked to its width before it is shifted into
// place.
long xfRecord(Excel_SaveContext *save, const CompactTable_XF &xf) {
  CompactTable_Workbook *wb = save->workbook;
  uint8_t *body = save->buffer;
  std::memset(body, 0, 20);
  // A custom format that the workbook no longer has falls back to General; the built-in ones need none.
  uint32_t format = xf.ifmt;
  if (format >= kFirstCustomFormat &&
      CompactTable_Workbook_getFormatStringByIndex(wb, static_cast<int32_t>(format)) == nullptr)
    format = 0;
  // The locked and hidden flags keep their model bit positions, 4 marks a style format, 8 the
  // quote prefix, and the parent index starts at bit 4. A style format with parent 0xFFF and no
  // other flag gives 0xFFF4.
  uint32_t protection = (xf.editFlags & CompactTable_XF_Locked) | (xf.editFlags & CompactTable_XF_FormulaHidden) |
                        (xf.style != 0 ? 4u : 0u) | ((xf.editFlags & CompactTable_XF_QuotePrefix) != 0 ? 8u : 0u) |
                        (uint32_t{xf.parent} << 4);
  put16(body, xf.font);
  put16(body + 2, format);
  put16(body + 4, protection);
  put16(body + 6, xf.grbit2);
  // One byte holds two fields: the indent in the low four bits and the reading order in the top
  // two, which the model already keeps in that position.
  body[8] = static_cast<uint8_t>((xf.cIndent & 0x0F) | (xf.order & 0xC0));
  body[9] = xf.style != 0 ? 0xFF : 0;
  // A direct colour has no place in a 7-bit index: the nearest palette colour stands for it.
  auto icv = [&](uint8_t index, uint32_t rgb) -> uint32_t {
    return index == CompactTable_ColourIndex_Direct ? nearestIndex(wb, rgb) : index & 0x7Fu;
  };
  const auto &line = xf.borderStyle;
  const auto &colour = xf.icvBorder;
  const auto &rgb = xf.rgbBorder;
  const int32_t up = line[CompactTable_Border_RisingDiagonal], down = line[CompactTable_Border_FallingDiagonal];
  // From bit 0 come four line styles of 4 bits each (left, right, top, bottom), then the left and
  // right colours of 7 bits at 16 and 23, then the falling and rising diagonal flags at 30 and 31.
  // Style 1 on all four sides gives 0x1111 in the low half.
  uint32_t border1 = (line[CompactTable_Border_Left] & 0xF) | ((line[CompactTable_Border_Right] & 0xF) << 4) |
                     ((line[CompactTable_Border_Top] & 0xF) << 8) | ((line[CompactTable_Border_Bottom] & 0xF) << 12) |
                     (icv(colour[CompactTable_Border_Left], rgb[CompactTable_Border_Left]) << 16) |
                     (icv(colour[CompactTable_Border_Right], rgb[CompactTable_Border_Right]) << 23) |
                     (down != 0 ? 1u << 30 : 0u) | (up != 0 ? 1u << 31 : 0u);
  // The record has room for one diagonal style and colour, shared by both directions. When both
  // are drawn, the rising one supplies them.
  const int diagonal = up != 0 ? CompactTable_Border_RisingDiagonal : CompactTable_Border_FallingDiagonal;
  // The range check guards the table lookup. The map names 19 patterns and the rest of its 32
  // entries are zero, so model values 19 to 31 and those out of range become 0, while 2 becomes 3
  // and 5 becomes 17.
  const uint32_t pattern = xf.fls >= 0 && xf.fls < 32 ? kPatternMap[xf.fls] : 0;
  // Three 7-bit colours (top, bottom, diagonal) fill bits 0 to 20, the diagonal style bits 21 to
  // 24, and the pattern starts at bit 26, leaving bit 25 zero.
  uint32_t border2 = icv(colour[CompactTable_Border_Top], rgb[CompactTable_Border_Top]) |
                     (icv(colour[CompactTable_Border_Bottom], rgb[CompactTable_Border_Bottom]) << 7) |
                     (icv(colour[diagonal], rgb[diagonal]) << 14) |
                     ((static_cast<uint32_t>(line[diagonal]) & 0xF) << 21) | (pattern << 26);
  uint32_t fill = icv(xf.icvFore, xf.rgbFore) | (icv(xf.icvBack, xf.rgbBack) << 7);
  put32(body + 10, border1);
  put32(body + 14, border2);
  put16(body + 18, fill);
  return writeRecord(save, kXf, body, 20);
}

// A SUPBOOK string in the form it was read: count, option byte, characters.
long appendStored(uint8_t *body, size_t *at, const char16_t *stored) {
  // A null string is written as three zero bytes: a count of 0 and a narrow option byte. The
  // book's sheet count therefore still matches the number of strings behind it.
  uint8_t empty[3] = {0, 0, 0};
  const uint8_t *raw = stored != nullptr ? reinterpret_cast<const uint8_t *>(stored) : empty;
  // The pointer is typed as characters but addresses raw record bytes, so the size comes from the
  // string's own head: two wide characters take 3 + 2 * 2 = 7 bytes.
  const size_t bytes = 3 + size_t{Excel_le16(raw)} * ((raw[2] & 1) != 0 ? 2 : 1);
  // Checked before the copy, so a failure leaves both the body and the position as they were.
  if (*at + bytes > kBody) return Excel_Save_Err_TooLong;
  std::memcpy(body + *at, raw, bytes);
  *at += bytes;
  return 0;
}

// The shared strings' writer: the record being filled and where its header will stand.
struct SstWriter {
  // The strings gather in save->buffer until flush writes them, so nothing else may use that
  // buffer while the table is being written. Callers add to used after writing at cursor().
  Excel_SaveContext *save;
  uint16_t id = kSst;
  size_t used = 0;
  long flush() {
    long err = writeRecord(save, id, save->buffer, static_cast<uint32_t>(used));
    // Only the first flush goes out under the SST id; the following ones continue that record.
    id = excel_record::kContinue;
    used = 0;
    return err;
  }
  size_t room() const { return kBody - used; }
  uint8_t *cursor() { return save->buffer + used; }
};

// Appends one string in the order count, option byte, run count, phonetic size, characters, runs,
// phonetic block. Characters may break across records, but the header, the run array and the
// phonetic parts are each kept in one piece by flushing beforehand. An entry without text is
// written as an empty string with no runs or phonetics.
long sstString(SstWriter &w, const CompactTable_SharedString &entry, uint32_t number, uint8_t *ext) {
  Excel_SaveContext *save = w.save;
  const char16_t *text = entry.text != nullptr ? entry.text : u"";
  const size_t length = textLength(text);
  if (length > 0xFFFF) return Excel_Save_Err_TooLong;
  const uint32_t count = static_cast<uint32_t>(length);
  const uint32_t runs = entry.text != nullptr ? entry.runCount : 0;
  if (runs > kMaxRuns) return Excel_Save_Err_TooMany;
  const CompactTable_Phonetic *ph = entry.text != nullptr ? entry.phonetic : nullptr;
  const uint32_t phRuns = ph != nullptr ? ph->runCount : 0;
  const size_t phChars = ph != nullptr ? textLength(ph->text) : 0;
  // The phonetic text and its runs are later written into a single record, so their joint size
  // must fit one body. The sums match textPart plus 6 bytes per run below.
  if (ph != nullptr && (phChars > 0xFFFF || phRuns > 0xFFFF ||
                        (phChars > 0 ? 6 * size_t{phRuns} + 2 * phChars + 4 : 6 * size_t{phRuns} + 6) > kBody))
    return Excel_Save_Err_TooMany;
  long err = 0;
  // The count and the longest header need 2 + 1 + 2 + 4 = 9 bytes. With at least 10 free, 8 remain
  // after the count, so encodeString can place its whole header in this record.
  if (w.room() <= 9 && (err = w.flush()) != 0) return err;
  // Every eighth string gets an index entry: string 16 uses entry 2, at ext + 18. This must come
  // after the flush above, which changes both the stream position and used.
  if (number % 8 == 0) {
    uint8_t *entryAt = ext + 2 + 8 * size_t{number / 8};
    // The record being filled is not in the stream yet, so tell gives the place of its header.
    // Adding the 4 header bytes and used gives the string's own position; the second field is the
    // same distance from the record's start, 12 for the very first string.
    put32(entryAt, Ole_stream_tell(save->workbookStream) + 4 + static_cast<uint32_t>(w.used));
    put16(entryAt + 4, static_cast<uint32_t>(4 + w.used));
    put16(entryAt + 6, 0);
  }
  put16(w.cursor(), count);
  w.used += 2;
  // Full size of the phonetic block written below, including its first 4 bytes, which blockSize
  // leaves out. Two characters and one run give 6 + 4 + 14 = 24, which is 10 for the head, 8 for
  // the text and 6 for the run.
  const uint32_t phSize = 6 * phRuns + (phChars > 0 ? 2 * static_cast<uint32_t>(phChars) + 14 : 16);
  uint8_t *slot = nullptr;
  uint8_t *cursor = w.cursor();
  // Passing a slot is what makes encodeString set the phonetic flag and write the size field, so
  // it is passed only when the string has phonetics.
  uint32_t done = encodeString(&cursor, save->buffer + kBody, text, count, static_cast<uint16_t>(runs),
                               ph != nullptr ? &slot : nullptr, phSize);
  bool headerWritten = cursor != w.cursor();
  w.used = static_cast<size_t>(cursor - save->buffer);
  // Each continuation of the characters opens with an option byte of its own, so the width may
  // change from one record to the next. With 8224-byte bodies, 10000 narrow characters starting at
  // offset 8 put 8213 in the first record and 1787 behind the next option byte.
  while (done < count || !headerWritten) {
    if ((err = w.flush()) != 0) return err;
    cursor = w.cursor();
    if (!headerWritten) {
      done = encodeString(&cursor, save->buffer + kBody, text, count, static_cast<uint16_t>(runs),
                          ph != nullptr ? &slot : nullptr, phSize);
      headerWritten = true;
    } else {
      *cursor++ = widthFlag(text + done, count - done, kBody - 1);
      // The flag before this was chosen for kBody - 1 bytes, precisely the room left after the
      // option byte, so it agrees with the width picked here.
      done += writeCharacters(&cursor, save->buffer + kBody, text + done, count - done);
    }
    w.used = static_cast<size_t>(cursor - save->buffer);
  }
  if (runs > 0) {
    // The runs go into one record without an option byte. The kMaxRuns check above guarantees that
    // they fit after a flush.
    if (w.room() < 4 * size_t{runs} && (err = w.flush()) != 0) return err;
    for (uint32_t r = 0; r < runs; r++) {
      const CompactTable_TextRun &run = entry.runs[r];
      // Positions are stored in 16 bits; clamping keeps a negative or oversized one from wrapping
      // round to an unrelated character.
      put16(w.cursor(), static_cast<uint32_t>(std::clamp<int32_t>(run.position, 0, 0xFFFF)));
      put16(w.cursor() + 2, run.font);
      w.used += 4;
    }
  }
  if (ph != nullptr) {
    if (w.room() <= 10 && (err = w.flush()) != 0) return err;
    // Counts what follows the block's first two words, so it is 4 less than phSize. Both formulas
    // must change together with the bytes written below.
    const uint32_t blockSize = phChars > 0 ? 6 * phRuns + 2 * static_cast<uint32_t>(phChars) + 10 : 6 * phRuns + 12;
    uint8_t *p = w.cursor();
    put16(p, 1);
    put16(p + 2, blockSize);
    put32(p + 4, ph->firstWord);
    put16(p + 8, phRuns);
    w.used += 10;
    const size_t textPart = phChars > 0 ? 4 + 2 * phChars : 6;
    // The text part and all its runs move to the next record together; the size check at the top
    // makes sure that they fit there.
    if (w.room() < textPart + 6 * size_t{phRuns} && (err = w.flush()) != 0) return err;
    p = w.cursor();
    if (phChars > 0) {
      // The character count is stored twice ahead of the text, and the text is 16 bits per
      // character with no option byte.
      put16(p, static_cast<uint32_t>(phChars));
      put16(p + 2, static_cast<uint32_t>(phChars));
      for (size_t i = 0; i < phChars; i++) put16(p + 4 + 2 * i, ph->text[i]);
    } else {
      // Empty phonetic text still takes 6 bytes, the two zero counts and one zero word, as the 16
      // in phSize and the 12 in blockSize assume.
      std::memset(p, 0, 6);
    }
    w.used += textPart;
    for (uint32_t r = 0; r < phRuns; r++) {
      for (int k = 0; k < 3; k++) put16(w.cursor() + 2 * k, ph->runs[r].values[k]);
      w.used += 6;
    }
  }
  return 0;
}

}  // namespace

// Writes the option byte, the optional run count and phonetic size, then as many characters as fit
// before end. The result is the number of characters written; sstString carries the rest into
// continuation records, while stringBody treats a shortfall as an error.
uint32_t encodeString(uint8_t **cursor, const uint8_t *end, const char16_t *text, uint32_t count, uint16_t runs,
                      uint8_t **phoneticSlot, uint32_t phoneticSize) {
  uint8_t *p = *cursor;
  // With fewer than 6 bytes left nothing is written and the cursor stays put, which is the sign
  // callers test for.
  if (end - p < 6) return 0;
  size_t header = 1 + (runs != 0 ? 2 : 0) + (phoneticSlot != nullptr ? 4 : 0);
  // Works out the room that writeCharacters will find behind the header, so that both choose the
  // same width. The min keeps the unsigned subtraction from going below zero.
  size_t room = static_cast<size_t>(end - p) - std::min(header, static_cast<size_t>(end - p));
  uint8_t option = widthFlag(text, count, room);
  if (runs != 0) option |= 8;
  if (phoneticSlot != nullptr) option |= 4;
  *p++ = option;
  if (runs != 0) {
    put16(p, runs);
    p += 2;
  }
  if (phoneticSlot != nullptr) {
    *phoneticSlot = p;
    put32(p, phoneticSize);
    p += 4;
  }
  uint32_t written = writeCharacters(&p, end, text, count);
  *cursor = p;
  return written;
}

// Splits a body over as many records as it needs, the first under id and the others as
// continuations: with 8224-byte bodies, 20000 bytes go out as 8224, 8224 and 3552.
long writeBigRecord(Excel_SaveContext *save, uint16_t id, const uint8_t *body, size_t length) {
  size_t at = 0;
  long err = 0;
  // The test stands at the end so that an empty body still produces one record.
  do {
    const size_t part = std::min<size_t>(length - at, kBody);
    err = writeRecord(save, at == 0 ? id : excel_record::kContinue, body + at, static_cast<uint32_t>(part));
    at += part;
  } while (err == 0 && at < length);
  return err;
}

long bof(Excel_SaveContext *save, uint16_t type) {
  uint8_t body[16];
  put16(body, Excel_Biff8);
  put16(body + 2, type);
  put16(body + 4, 3515);
  put16(body + 6, 1996);
  put32(body + 8, 9);
  put32(body + 12, 6);
  return writeRecord(save, excel_record::kBof, body, sizeof body);
}

long eof(Excel_SaveContext *save) { return writeRecord(save, excel_record::kEof, nullptr, 0); }

// The action table has two font ids, each with a done flag of its own, so this context flag is
// what stops the list from being written twice. A context used for another save needs it back at
// 0.
long fonts(Excel_SaveContext *save) {
  if (save->fontsWritten) return 0;
  save->fontsWritten = 1;
  const CompactTable_Workbook *wb = save->workbook;
  long err = 0;
  for (uint16_t i = 0; err == 0 && wb->fonts != nullptr && i < wb->fontCount; i++) err = fontRecord(save, wb->fonts[i]);
  return err;
}

// A null text equals only another null, so a format whose index has no built-in text counts as
// different and is written.
bool sameText(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

long formats(Excel_SaveContext *save) {
  const CompactTable_Workbook *wb = save->workbook;
  // The built-in formats the import starts from: a file that stored a format of its own at an index that
  // needs no FORMAT record (older writers put custom formats at 50 and up) keeps it only when it is written.
  CompactTable_Workbook *builtIn = nullptr;
  // A scratch workbook filled with the defaults serves only for comparison; it is destroyed at the
  // end whether or not the writing succeeded.
  long err = CompactTable_Workbook_create(0, &builtIn);
  if (err == 0) err = SSheet_Format_setDefaultFormats(builtIn, save->ctx);
  for (uint32_t i = 0; err == 0 && wb->formatStrings != nullptr && i < wb->formatStringCount; i++) {
    const char16_t *text = wb->formatStrings[i];
    const size_t count = textLength(text);
    // The position in the list is the format index, which the record carries itself, so empty
    // slots can be skipped without shifting the others.
    if (count == 0) continue;
    // Indexes named by writtenFormat are written even when their text equals the default. Any
    // other index is written only when its text differs, such as a custom format stored at 50.
    if (!writtenFormat(i) && sameText(text, CompactTable_Workbook_getFormatStringByIndex(builtIn, int32_t(i)))) continue;
    if (count > 0xFFFF) {
      err = Excel_Save_Err_TooLong;
      break;
    }
    put16(save->buffer, i);
    put16(save->buffer + 2, static_cast<uint32_t>(count));
    size_t length = 0;
    err = stringBody(save->buffer, 4, text, static_cast<uint32_t>(count), &length);
    if (err == 0) err = writeRecord(save, kFormat, save->buffer, static_cast<uint32_t>(length));
  }
  if (builtIn != nullptr) CompactTable_Workbook_destroy(builtIn);
  return err;
}

// An XF is referred to by its position in the stream, so the list is written in order and without
// gaps.
long xfs(Excel_SaveContext *save) {
  const CompactTable_Workbook *wb = save->workbook;
  long err = 0;
  for (uint32_t i = 0; err == 0 && wb->xfs != nullptr && i < wb->xfCount; i++) err = xfRecord(save, wb->xfs[i]);
  return err;
}

long builtinStyles(Excel_SaveContext *save) {
  const CompactTable_Workbook *wb = save->workbook;
  long err = 0;
  for (int32_t i = 0; err == 0 && wb->styles != nullptr && i < wb->styleCount; i++) {
    // Each style is held as one 32-bit number whose little-endian bytes are the whole record body.
    put32(save->buffer, static_cast<uint32_t>(wb->styles[i]));
    err = writeRecord(save, kStyle, save->buffer, 4);
  }
  return err;
}

long palette(Excel_SaveContext *save) {
  uint8_t *body = save->buffer;
  // The entry count comes first, then 4 bytes per colour: red, green, blue and a zero. The model
  // value 0xFF8040 is written as 40 80 FF 00.
  put16(body, CompactTable_PaletteSize);
  for (int i = 0; i < CompactTable_PaletteSize; i++) {
    const uint32_t colour = save->workbook->palette[i];
    body[2 + 4 * i] = static_cast<uint8_t>(colour);
    body[3 + 4 * i] = static_cast<uint8_t>(colour >> 8);
    body[4 + 4 * i] = static_cast<uint8_t>(colour >> 16);
    body[5 + 4 * i] = 0;
  }
  return writeRecord(save, kPalette, body, 2 + 4 * CompactTable_PaletteSize);
}

// Writes one record per sheet in list order. The first body field goes out as 0, and the place of
// each record is kept in its sheet, so the field can be found again once the sheet's own position
// is known.
long boundsheets(Excel_SaveContext *save) {
  long err = 0;
  for (Excel_SaveSheet *sheet = save->sheets; err == 0 && sheet != nullptr; sheet = sheet->next) {
    const char16_t *name = sheet->name != nullptr ? sheet->name : u"Unnamed";
    const size_t count = textLength(name);
    if (count > 0xFF) return Excel_Save_Err_TooLong;
    uint8_t *body = save->buffer;
    put32(body, 0);
    body[4] = static_cast<uint8_t>(sheet->visibility);
    body[5] = static_cast<uint8_t>(sheet->type);
    body[6] = static_cast<uint8_t>(count);
    size_t length = 0;
    err = stringBody(body, 7, name, static_cast<uint32_t>(count), &length);
    // Taken before the record is written, so it is the position of the record's header; the zero
    // field lies 4 bytes further on.
    sheet->boundsheetPosition = Ole_stream_tell(save->workbookStream);
    if (err == 0) err = writeRecord(save, kBoundSheet, body, static_cast<uint32_t>(length));
  }
  return err;
}

// The records that belong to the SUPBOOK before them: its external names and its cached sheets.
bool bookRecord(uint16_t id) { return id == kExternName || id == kXct || id == kCrn; }

// Whether each SUPBOOK written takes along the remembered records that followed the SUPBOOK of the same
// place: only when the remembered SUPBOOKs are as many as the workbook's.
bool booksTakeTheirRecords(const CompactTable_Workbook *wb) {
  uint32_t remembered = 0;
  for (const CompactTable_Record *r = wb->recordHead; r != nullptr; r = r->next)
    if (r->type == kSupBook) remembered++;
  return remembered != 0 && remembered == wb->supBookCount;
}

// Copies the remembered records that follow the SUPBOOK of the given place.
long copyBookRecords(Excel_SaveContext *save, uint32_t place) {
  // Walks to the SUPBOOK with that number, counting from 0; the counter moves only on SUPBOOK
  // records because of the short-circuit. Copying stops at the first record that bookRecord does
  // not accept, so one book's records cannot run into the next book's.
  uint32_t seen = 0;
  CompactTable_Record *r = save->workbook->recordHead;
  for (; r != nullptr; r = r->next)
    if (r->type == kSupBook && seen++ == place) break;
  long err = 0;
  for (r = r != nullptr ? r->next : nullptr; err == 0 && r != nullptr && bookRecord(r->type); r = r->next)
    err = copyRemembered(save, r);
  return err;
}

// Each book's record is followed at once by the remembered records of the book in the same place,
// since names and cached sheets belong to the SUPBOOK before them. The body is finished and
// written before those copies begin.
long externalbooks(Excel_SaveContext *save) {
  long err = 0;
  const bool takeRecords = booksTakeTheirRecords(save->workbook);
  uint32_t place = 0;
  for (const CompactTable_SupBook *book = save->workbook->supBooks; err == 0 && book != nullptr; book = book->next) {
    uint8_t *body = save->buffer;
    put16(body, book->sheetCount);
    size_t at = 2;
    if (book->fileName != nullptr) {
      err = appendStored(body, &at, book->fileName);
      for (uint16_t i = 0; err == 0 && i < book->sheetCount; i++)
        err = appendStored(body, &at, book->sheetNames != nullptr ? book->sheetNames[i] : nullptr);
    } else {
      // A book without a file name carries no strings, only this fixed word behind the sheet
      // count, so its body is 4 bytes long.
      put16(body + 2, 0x0401);
      at = 4;
    }
    if (err == 0) err = writeWhole(save, kSupBook, body, at);
    if (err == 0 && takeRecords) err = copyBookRecords(save, place);
    place++;
  }
  return err;
}

long externsheets(Excel_SaveContext *save) {
  const CompactTable_Workbook *wb = save->workbook;
  if (wb->externSheets == nullptr || wb->externSheetCount == 0) return 0;
  if (wb->externSheetCount > kMaxExternSheets) return Excel_Save_Err_TooLong;
  uint8_t *body = save->buffer;
  put16(body, wb->externSheetCount);
  for (uint16_t i = 0; i < wb->externSheetCount; i++) {
    const CompactTable_ExternSheet &e = wb->externSheets[i];
    // The indexes are signed in the model and stored in 16 bits, so -1 becomes 0xFFFF.
    put16(body + 2 + 6 * i, static_cast<uint32_t>(e.supBook) & 0xFFFF);
    put16(body + 4 + 6 * i, static_cast<uint32_t>(e.firstSheet) & 0xFFFF);
    put16(body + 6 + 6 * i, static_cast<uint32_t>(e.lastSheet) & 0xFFFF);
  }
  return writeRecord(save, kExternSheet, body, 2 + 6 * uint32_t{wb->externSheetCount});
}

// Writes the shared strings through SstWriter and collects their positions in ext on the way; the
// index record follows because those positions are known only once the strings are placed. With no
// strings, neither record is written.
long sst(Excel_SaveContext *save) {
  CompactTable_Workbook *wb = save->workbook;
  const uint32_t n = CompactTable_SharedString_getNumber(wb);
  if (n == 0) return 0;
  // A 2-byte head plus 8 bytes for each started group of eight strings: 20 strings make 3 groups
  // and 26 bytes.
  const size_t extLength = 2 + 8 * ((size_t{n} + 7) / 8);
  auto *ext = static_cast<uint8_t *>(Pal_Mem_calloc(1, extLength));
  if (ext == nullptr) return Excel_Err_NoMemory;
  // The number of strings per index entry; it has to agree with the division by 8 in sstString and
  // in the length above.
  put16(ext, 8);
  SstWriter w{save};
  // The table opens with two counts, total uses and distinct strings, and both are given as the
  // number of entries. They take the first 8 bytes of the first record, hence the starting value
  // of used.
  put32(save->buffer, n);
  put32(save->buffer + 4, n);
  w.used = 8;
  long err = 0;
  for (uint32_t i = 0; err == 0 && i < n; i++) {
    const CompactTable_SharedString *entry = CompactTable_SharedString_getEntry(wb, static_cast<int32_t>(i));
    if (entry == nullptr) {
      err = Excel_Err_BadArgument;
      break;
    }
    err = sstString(w, *entry, i, ext);
  }
  if (err == 0) err = w.flush();
  // The index may outgrow one body: with 8224 bytes that happens beyond 1027 entries, or 8216
  // strings.
  if (err == 0) err = writeBigRecord(save, kExtSst, ext, extLength);
  Pal_Mem_free(ext);
  return err;
}

namespace {

using Writer = long (*)(Excel_SaveContext *save, int *done);

// This and the following adapters give the writers one signature for the table. Each sets done
// even if its writer fails, and the flag is what makes thirty remembered XF records lead to a
// single run of xfs.
long writeBof(Excel_SaveContext *save, int *done) {
  *done = 1;
  return bof(save, Excel_Substream_Globals);
}
long writeEof(Excel_SaveContext *save, int *done) {
  *done = 1;
  return eof(save);
}
// Belongs to the EXTSST row: sst writes a new index itself, and having a writer here keeps the
// remembered one, with its old positions, from being copied.
long writeNothing(Excel_SaveContext *, int *done) {
  *done = 1;
  return 0;
}
long writeFonts(Excel_SaveContext *save, int *done) {
  *done = 1;
  return fonts(save);
}
long writeFormats(Excel_SaveContext *save, int *done) {
  *done = 1;
  return formats(save);
}
long writeXfs(Excel_SaveContext *save, int *done) {
  *done = 1;
  return xfs(save);
}
long writeStyles(Excel_SaveContext *save, int *done) {
  *done = 1;
  return builtinStyles(save);
}
long writePalette(Excel_SaveContext *save, int *done) {
  *done = 1;
  return palette(save);
}
long writeBoundsheets(Excel_SaveContext *save, int *done) {
  *done = 1;
  return boundsheets(save);
}
long writeExternalBooks(Excel_SaveContext *save, int *done) {
  *done = 1;
  return externalbooks(save);
}
long writeExternSheets(Excel_SaveContext *save, int *done) {
  *done = 1;
  return externsheets(save);
}
long writeSst(Excel_SaveContext *save, int *done) {
  *done = 1;
  return sst(save);
}

struct Action {
  uint16_t id;
  Writer writer;  // none: copied
};

// The row order is the order in which the writers run, because writeStoredGlobalStream works
// through the rows from top to bottom. Moving a row moves its records in the saved stream.
constexpr Action actions[] = {
    {0x0809, writeBof},          {0x0086, nullptr},      {0x002F, nullptr},
    {0x005C, nullptr},           {0x005B, nullptr},      {0x0042, nullptr},
    {0x013D, nullptr},           {0x009C, nullptr},      {0x0012, nullptr},
    {0x0019, nullptr},           {0x0063, nullptr},      {0x00DD, nullptr},
    {0x0013, nullptr},           {0x003D, nullptr},      {0x0040, nullptr},
    {0x008D, nullptr},           {0x0022, nullptr},      {0x000E, nullptr},
    {0x01B7, nullptr},           {0x00DA, nullptr},      {0x0031, writeFonts},
    {0x0231, writeFonts},        {0x041E, writeFormats}, {0x00E0, writeXfs},
    {0x0293, writeStyles},       {0x0092, writePalette}, {0x0160, nullptr},
    {0x0085, writeBoundsheets},  {0x008C, nullptr},      {0x01AE, writeExternalBooks},
    {0x0017, writeExternSheets}, {0x0218, nullptr},      {0x0866, nullptr},
    {0x00FC, writeSst},          {0x00FF, writeNothing}, {0x000A, writeEof},
};
constexpr int kActionCount = static_cast<int>(sizeof actions / sizeof actions[0]);
// Makes a change in the number of rows a deliberate one: adding or removing a row fails to compile
// until this number is changed too.
static_assert(kActionCount == 36);

int findAction(uint16_t id) {
  for (int r = 0; r < kActionCount; r++)
    if (actions[r].id == id) return r;
  return -1;
}

// Runs a row's writer at most once per stream. Rows without a writer do nothing here, since their
// records are copied by the caller as it meets them.
long runAction(Excel_SaveContext *save, int row, bool *done) {
  if (actions[row].writer == nullptr || *done) return 0;
  int flag = 0;
  long err = actions[row].writer(save, &flag);
  if (flag != 0) *done = true;
  return err;
}

}  // namespace

long copyRemembered(Excel_SaveContext *save, CompactTable_Record *record) {
  // Notes where the record will start in the new stream, so it has to come before the copy moves
  // the stream position.
  long err = addOffset(save, Excel_SaveOffset_Record, record, Ole_stream_tell(save->workbookStream));
  if (err == 0) err = copyRecord(save, record->type, record->length, record->offset);
  // A record may own a block of further data; it is copied straight after the record and gets an
  // offset entry of its own.
  if (err == 0 && record->block != nullptr && CompactTable_Record_getBlockLength(record) != 0) {
    err = addOffset(save, Excel_SaveOffset_RecordBlock, record, Ole_stream_tell(save->workbookStream) - 4);
    if (err == 0)
      err = copyBlock(save, CompactTable_Record_getBlockOffset(record), CompactTable_Record_getBlockLength(record));
  }
  return err;
}

// Walks the remembered records in their old order and keeps the table's order for whatever the
// model writes. Records with a writer only mark when that writer is due, and the others are copied
// in place. An empty list still yields a complete stream through the final loop.
long writeStoredGlobalStream(Excel_SaveContext *save) {
  bool done[kActionCount] = {};
  int last = -1;
  long err = 0;
  // The records of a SUPBOOK go out behind the SUPBOOK written for it, not where the run meets them.
  const bool booksTakeRecords = booksTakeTheirRecords(save->workbook);
  bool afterBook = false;
  for (CompactTable_Record *record = save->workbook->recordHead; err == 0 && record != nullptr; record = record->next) {
    if (bookRecord(record->type)) {
      // externalbooks has copied these already or will do so, and copying them here as well would
      // double them. When the counts of books differ they fall through, have no row in the table,
      // and are copied where they stand.
      if (afterBook && booksTakeRecords) continue;
    } else {
      afterBook = record->type == kSupBook;
    }
    const int row = findAction(record->type);
    // An id the table does not know is copied in place and leaves last alone, so it triggers no
    // writer.
    if (row < 0) {
      err = copyRemembered(save, record);
      continue;
    }
    if (row > last) {
      // Catches up on every row passed over, so parts of the model with no remembered record are
      // still written in order. Going from row 19 to the XF row 23 writes fonts, formats and XFs;
      // a FONT record met later finds its flag set.
      for (int r = last + 1; err == 0 && r <= row; r++) err = runAction(save, r, &done[r]);
      last = row;
    } else {
      // The record comes at or before a row already reached, so there is nothing to catch up on
      // and last must not move back.
      err = runAction(save, row, &done[row]);
    }
    // Copied types are copied once for each remembered record, whereas records of replaced types
    // are dropped because their writer has produced the new ones.
    if (err == 0 && actions[row].writer == nullptr) err = copyRemembered(save, record);
  }
  // Runs the writers that no remembered record reached; this also closes the stream with EOF when
  // none was remembered.
  for (int r = last + 1; err == 0 && r < kActionCount; r++) err = runAction(save, r, &done[r]);
  return err;
}

// Serves a workbook whose globals are not rebuilt from remembered records: the same writers are
// called directly, in the same order as their rows in the action table, and the first error stops
// the rest.
long writeFreshGlobalStream(Excel_SaveContext *save) {
  long err = bof(save, Excel_Substream_Globals);
  if (err == 0) {
    // The nine words form the 18-byte WINDOW1 body. The model has no writer for this record and
    // the stored path copies it, so a fresh stream needs fixed values.
    static constexpr uint16_t kWindow[9] = {0, 0, 14400, 10080, 56, 0, 0, 1, 500};
    uint8_t body[18];
    for (int i = 0; i < 9; i++) put16(body + 2 * i, kWindow[i]);
    err = writeRecord(save, kWindow1, body, sizeof body);
  }
  // The fontsWritten guard holds here too, so the context must arrive with that flag clear or the
  // fonts would be left out.
  if (err == 0) err = fonts(save);
  if (err == 0) err = formats(save);
  if (err == 0) err = xfs(save);
  if (err == 0) err = builtinStyles(save);
  if (err == 0) err = palette(save);
  if (err == 0) err = boundsheets(save);
  if (err == 0) err = externalbooks(save);
  if (err == 0) err = externsheets(save);
  if (err == 0) err = sst(save);
  if (err == 0) err = eof(save);
  return err;
}

}  // namespace excel_save
