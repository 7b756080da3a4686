// The CSV importer: the style dictionary and sheet of a plain table, the reader that decodes the file piece
// by piece with the plain-text decoder choice, and the scanner whose states turn records into row groups
// and fields into cell groups.
#include "spreadsheetml/csv.h"

#include "spreadsheetml/limits.h"

#include <cstring>
#include <initializer_list>

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/encoding_detect.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "text/ustrdict.h"

namespace {

constexpr char kStyleNames[] = "BackgroundColor\0Table\0TableCell\0TableRow\0";
constexpr int32_t kBorderWidth = 700;  // 16.16 inch, about 0.77 point
constexpr uint32_t kHeaderColour = 0xF0C070FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr int32_t kSelectorWeight = 10;
constexpr char16_t kEndMarker = 0xFFFF;
constexpr char16_t kNoBreakSpace = 0x00A0;
constexpr char16_t kReplacement = 0xFFFD;
// The longest byte sequence of one character in any decoder of the choice.
constexpr size_t kMaxSequence = 8;
// The same keys as the plain-text importer, so both decode a file alike.
constexpr const char *kAutoDetectKey = "EnableAutoDetect";
constexpr const char *kDefaultCharsetKey = "DefaultCharacterSet";

enum State : int32_t {
  kFieldStart = 0,  // after a comma
  kUnquoted = 1,
  kRecordStart = 2,
  kQuoted = 3,
  kQuoteInQuoted = 4,
  kDone = 5,
};

// ---- Style sheet ----------------------------------------------------------------------------------------

class Rule {
 public:
  explicit Rule(uint32_t atom) {
    err_ = Edr_StyleRule_create(&rule_);
    if (err_ == 0) err_ = Edr_StyleRule_addSelector(rule_, atom, 0, kSelectorWeight);
  }
  ~Rule() { Edr_StyleRule_destroy(rule_); }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  void length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    add(p);
  }
  void keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    add(p);
  }
  void colour(int32_t id, uint32_t rgba) {
    Edr_Style_Color c{};
    Edr_Style_Color_setRgba(&c, rgba);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    add(p);
  }
  // Hands the rule to the sheet; the first error of the rule or of the hand-over.
  long into(Edr_StyleSheet *sheet) {
    if (err_ == 0) err_ = Edr_StyleSheet_addRule(sheet, &rule_);
    return err_;
  }

 private:
  void add(const Edr_Style_Property &p) {
    if (err_ == 0) err_ = Edr_StyleRule_addProperty(rule_, &p);
  }
  Edr_StyleRule *rule_ = nullptr;
  long err_ = 0;
};

long addRules(Edr_StyleSheet *sheet) {
  Rule outer(CSV_Style_BackgroundColor);
  outer.colour(Edr_Style_PropertyType_BackgroundColor, kHeaderColour);
  long err = outer.into(sheet);
  if (err != 0) return err;

  Rule table(CSV_Style_Table);
  table.keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Table);
  for (int32_t id : {Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderBottomWidth,
                     Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyType_BorderRightWidth})
    table.length(id, kBorderWidth);
  table.keyword(Edr_Style_PropertyType_WenaxTableCellBorders, Edr_Style_PropertyValue_WenaxTableCellBorders);
  for (int32_t id : {Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyType_BorderRightStyle,
                     Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderBottomStyle})
    table.keyword(id, Edr_Style_PropertyValue_Ridge);
  table.colour(Edr_Style_PropertyType_BackgroundColor, kWhite);
  err = table.into(sheet);
  if (err != 0) return err;

  Rule row(CSV_Style_TableRow);
  row.keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableRow);
  err = row.into(sheet);
  if (err != 0) return err;

  Rule cell(CSV_Style_TableCell);
  cell.keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell);
  cell.keyword(Edr_Style_PropertyType_BackgroundColor, Edr_Style_PropertyValue_Inherit);
  cell.keyword(Edr_Style_PropertyType_WenaxTableCellBorders, Edr_Style_PropertyValue_WenaxTableCellBorders);
  return cell.into(sheet);
}

long addStyles(Edr *doc) {
  Ustrdict *dictionary = Ustrdict_create(kStyleNames);
  if (dictionary == nullptr) return CSV_Err_NoMemory;
  long err = Edr_setStringDictionary(doc, dictionary);
  if (err != 0) {
    Ustrdict_destroy(dictionary);
    return err;
  }
  Edr_StyleSheet *sheet = nullptr;
  err = Edr_StyleSheet_create(doc, Edr_StyleSheet_Origin_Local, &sheet);
  if (err != 0) return err;
  if (sheet == nullptr) return CSV_Err_NoMemory;
  err = addRules(sheet);
  if (err != 0) {
    Edr_StyleSheet_destroy(sheet);
    return err;
  }
  // The document takes the sheet, and drops it itself when it cannot.
  return Edr_addStyleSheet(doc, sheet);
}

// ---- Reading and decoding -------------------------------------------------------------------------------

bool allBelow0x80(const uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (bytes[i] >= 0x80) return false;
  return true;
}

struct ReadState {
  WenaxContext *ctx = nullptr;
  File *file = nullptr;
  bool lent = false;        // a window of the file is lent and not yet given back
  size_t used = 0;          // bytes of the lent window that were decoded
  char16_t *units = nullptr;  // CSV_BufferUnits code units
  size_t count = 0;
  bool end = false;
  Uconv_Filter filter = nullptr;
  Uconv_FilterState filterState{};
  // While the text so far is plain ASCII the choice stays open: every decoder of the choice reads ASCII alike.
  EncodingDetector *watcher = nullptr;
  // The start of a character that a read cut short, completed from the next read.
  uint8_t pending[kMaxSequence] = {};
  size_t pendingLength = 0;
  // The first bytes while they may still be the start of a byte-order mark, kept until a read tells.
  uint8_t head[2] = {};
  size_t headLength = 0;

  ~ReadState() {
    if (lent) File_readDone(file, 0);
    EncodingDetector_destroy(watcher);
    Pal_Mem_free(units);
  }
};

Uconv_Encoding fallbackEncoding(WenaxContext *ctx) {
  Uconv_Encoding fallback = Uconv_Windows1252;
  if (ctx == nullptr || ctx->properties == nullptr) return fallback;
  char16_t *name = Pal_Properties_getString(ctx, ctx->properties, kDefaultCharsetKey, nullptr);
  if (name != nullptr) {
    Uconv_Encoding named = Uconv_Windows1252;
    if (Uconv_checkEncoding(name, &named) == 0) fallback = named;
    Pal_Mem_free(name);
  }
  return fallback;
}

void useEncoding(ReadState *rs, Uconv_Encoding id) {
  rs->filter = Uconv_getFilter(id, Uconv_Utf16, &rs->filterState, nullptr);
  if (rs->filter == nullptr)
    rs->filter = Uconv_getFilter(fallbackEncoding(rs->ctx), Uconv_Utf16, &rs->filterState, nullptr);
  if (rs->filter == nullptr) rs->filter = Uconv_filterWindows1252ToUnicode;
  Uconv_resetFilter(&rs->filterState, rs->filter);
}

// The decoder from the first bytes: a byte-order mark (skipped), else detection, else the configured default,
// else windows-1252. Returns how many bytes of the mark to skip.
long chooseEncoding(ReadState *rs, const uint8_t *b, size_t n, size_t *skip) {
  *skip = 0;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    *skip = 3;
    useEncoding(rs, Uconv_Utf8);
    return 0;
  }
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    *skip = 2;
    useEncoding(rs, b[0] == 0xFF ? Uconv_Utf16le : Uconv_Utf16be);
    return 0;
  }
  WenaxContext *ctx = rs->ctx;
  Uconv_Encoding id = fallbackEncoding(ctx);
  bool detect = ctx == nullptr || ctx->properties == nullptr ||
                Pal_Properties_getInt(ctx, ctx->properties, kAutoDetectKey, 1) != 0;
  if (detect) {
    EncodingDetector *d = nullptr;
    if (EncodingDetector_create(ctx, &d) != 0) return CSV_Err_NoMemory;
    EncodingDetector_feed(d, b, n);
    id = EncodingDetector_textEncoding(d, b, n, id);
    bool wide = id == Uconv_Utf16 || id == Uconv_Utf16be || id == Uconv_Utf16le;
    if (!wide && allBelow0x80(b, n) && EncodingDetector_isAscii(d))
      rs->watcher = d;
    else
      EncodingDetector_destroy(d);
  }
  useEncoding(rs, id);
  return 0;
}

// Whether the bytes may be the start of a byte-order mark that the next read completes.
bool mayStartMark(const uint8_t *b, size_t n) {
  static constexpr uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
  if (n == 0 || n >= 3) return false;
  return std::memcmp(b, kUtf8Mark, n) == 0 || (n == 1 && (b[0] == 0xFE || b[0] == 0xFF));
}

// Chooses the decoder from the kept first bytes and this read's: a read of one or two bytes can split a
// mark. Kept bytes that are no mark are handed on as the start of a cut character; from is how many bytes of
// this read the mark takes.
long chooseFromHead(ReadState *rs, const uint8_t *b, size_t n, size_t *from, bool *kept) {
  *from = 0;
  *kept = false;
  size_t held = rs->headLength;
  if (n > 0 && held + n < 3) {
    uint8_t start[2];
    std::memcpy(start, rs->head, held);
    std::memcpy(start + held, b, n);
    if (mayStartMark(start, held + n)) {
      std::memcpy(rs->head, start, held + n);
      rs->headLength = held + n;
      *kept = true;
      return 0;
    }
  }
  if (held == 0) return chooseEncoding(rs, b, n, from);
  auto *joined = static_cast<uint8_t *>(Pal_Mem_malloc(held + n));
  if (joined == nullptr) return CSV_Err_NoMemory;
  std::memcpy(joined, rs->head, held);
  if (n > 0) std::memcpy(joined + held, b, n);
  size_t skip = 0;
  long err = chooseEncoding(rs, joined, held + n, &skip);
  Pal_Mem_free(joined);
  rs->headLength = 0;
  if (err != 0) return err;
  if (skip >= held) {
    *from = skip - held;
  } else {
    std::memcpy(rs->pending, rs->head, held);
    rs->pendingLength = held;
  }
  return 0;
}

// A later piece while everything so far was ASCII: the first piece that is not decides the decoder.
void chooseAgain(ReadState *rs, const uint8_t *b, size_t n) {
  EncodingDetector_feed(rs->watcher, b, n);
  if (allBelow0x80(b, n) && EncodingDetector_isAscii(rs->watcher)) return;
  useEncoding(rs, EncodingDetector_textEncoding(rs->watcher, b, n, fallbackEncoding(rs->ctx)));
  EncodingDetector_destroy(rs->watcher);
  rs->watcher = nullptr;
}

// Decodes src into the free room of the buffer; consumed says how many bytes it used.
long decode(ReadState *rs, const uint8_t *src, size_t n, size_t *consumed) {
  *consumed = 0;
  size_t room = (CSV_BufferUnits - rs->count) * sizeof(char16_t);
  if (n == 0 || room == 0) return 0;
  size_t produced = 0;
  long err = rs->filter(src, n, rs->units + rs->count, room, consumed, &produced, &rs->filterState, rs->ctx);
  if (*consumed > n || produced > room) return Uconv_Err_Unsupported;
  rs->count += produced / sizeof(char16_t);
  if (err == Uconv_Err_Incomplete || err == Uconv_Err_OutputFull) return 0;
  return err;
}

void appendUnit(ReadState *rs, char16_t unit) {
  if (rs->count < CSV_BufferUnits) rs->units[rs->count++] = unit;
}

// Fills the buffer with the next piece of the file. Only a read of no bytes ends the file; bytes that do
// not yet make a whole character are offered again by the file (the bytes used are what is given back).
long readData(ReadState *rs) {
  if (rs->lent) {
    rs->lent = false;
    long err = File_readDone(rs->file, rs->used);
    if (err != 0) return err;
  }
  rs->count = 0;
  rs->used = 0;
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  long err = File_read(rs->file, CSV_ReadBytes, &bytes, &got);
  if (err != 0) return err;
  rs->lent = true;
  size_t n = got < CSV_ReadBytes ? got : CSV_ReadBytes;
  if (n == 0 && rs->headLength > 0) {
    // The file is no more than the start of a mark: its bytes are text.
    size_t from = 0;
    bool kept = false;
    err = chooseFromHead(rs, bytes, 0, &from, &kept);
    if (err != 0) return err;
    size_t consumed = 0;
    err = decode(rs, rs->pending, rs->pendingLength, &consumed);
    if (err != 0) return err;
    if (consumed == 0) appendUnit(rs, kReplacement);
    rs->pendingLength = 0;
  }
  if (n == 0) {
    // A character cut short by the end of the file shows as one replacement character.
    if (rs->pendingLength > 0) appendUnit(rs, kReplacement);
    rs->pendingLength = 0;
    rs->end = true;
    return 0;
  }
  size_t from = 0;
  if (rs->filter == nullptr) {
    bool kept = false;
    err = chooseFromHead(rs, bytes, n, &from, &kept);
    if (err != 0) return err;
    if (kept) {
      rs->used = n;
      return 0;
    }
  } else if (rs->watcher != nullptr) {
    chooseAgain(rs, bytes, n);
  }
  if (rs->pendingLength > 0) {
    // Complete the cut character from the new bytes.
    size_t take = n < kMaxSequence - rs->pendingLength ? n : kMaxSequence - rs->pendingLength;
    std::memcpy(rs->pending + rs->pendingLength, bytes, take);
    size_t whole = rs->pendingLength + take;
    size_t consumed = 0;
    err = decode(rs, rs->pending, whole, &consumed);
    if (err != 0) return err;
    if (consumed == 0) {
      rs->pendingLength = whole;
      rs->used = take;
      if (whole == kMaxSequence) {
        appendUnit(rs, kReplacement);
        rs->pendingLength = 0;
      }
      return 0;
    }
    from = consumed > rs->pendingLength ? consumed - rs->pendingLength : 0;
    rs->pendingLength = 0;
  }
  size_t consumed = 0;
  err = decode(rs, bytes + from, n - from, &consumed);
  if (err != 0) return err;
  rs->used = from + consumed;
  size_t left = n - rs->used;
  if (consumed == 0 && rs->count == 0 && left > 0) {
    // Too few bytes for one character: keep them, the next read completes them. A decoder that takes
    // nothing of a longer run has met a byte it cannot read, which shows as one replacement character.
    if (left >= kMaxSequence) {
      appendUnit(rs, kReplacement);
      rs->used++;
      return 0;
    }
    std::memcpy(rs->pending, bytes + rs->used, left);
    rs->pendingLength = left;
    rs->used = n;
  }
  return 0;
}

// ---- The table ------------------------------------------------------------------------------------------

struct FieldText {
  char16_t *units = nullptr;
  size_t capacity = 0;  // in code units
  size_t length = 0;
  ~FieldText() { Pal_Mem_free(units); }
};

// Appends one character: a tab as four no-break spaces, every other unit up to a space as one.
long addChar(FieldText *field, char16_t unit) {
  size_t grow = unit == '\t' ? 4 : 1;
  size_t need = field->length + grow;
  if (need > field->capacity) {
    size_t capacity = field->capacity == 0 ? 1 : field->capacity;
    while (capacity < need) {
      if (capacity > SIZE_MAX / (2 * sizeof(char16_t))) return CSV_Err_NoMemory;
      capacity *= 2;
    }
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(field->units, capacity * sizeof(char16_t)));
    if (grown == nullptr) return CSV_Err_NoMemory;
    field->units = grown;
    field->capacity = capacity;
  }
  char16_t stored = unit <= 0x20 ? kNoBreakSpace : unit;
  for (size_t i = 0; i < grow; i++) field->units[field->length++] = stored;
  return 0;
}

struct Handles {
  Edr *doc = nullptr;
  Edr_Object *outer = nullptr;
  Edr_Object *table = nullptr;
  Edr_Object *row = nullptr;
  Edr_Object *cell = nullptr;
  ~Handles() {
    release(&cell);
    release(&row);
    release(&table);
    release(&outer);
  }
  void release(Edr_Object **h) {
    if (*h != nullptr) Edr_Obj_releaseHandle(doc, *h);
    *h = nullptr;
  }
};

long appendGroup(Edr *doc, Edr_Object *parent, uint32_t atom, Edr_Object **out) {
  long err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, out);
  if (err != 0) return err;
  err = Edr_Obj_setGroupStyle(doc, *out, atom);
  if (err != 0) {
    Edr_Obj_releaseHandle(doc, *out);
    *out = nullptr;
  }
  return err;
}

long createTableRowGroup(Edr *doc, Edr_Object *table, Edr_Object **row) {
  return appendGroup(doc, table, CSV_Style_TableRow, row);
}

// Ends the field: its characters become the cell's text object, and the cell is let go.
long endField(Handles *h, const FieldText &field) {
  long err = 0;
  if (field.length > 0) {
    Edr_Object *text = nullptr;
    err = Edr_Primitive_text(h->doc, h->cell, Edr_InsertPosition_LastChild, &text, field.units, field.length);
    if (text != nullptr) Edr_Obj_releaseHandle(h->doc, text);
  }
  h->release(&h->cell);
  return err;
}

bool isLineBreak(char16_t c) { return c == '\r' || c == '\n'; }

struct Scanner {
  Handles *h = nullptr;
  FieldText field;
  int32_t state = kRecordStart;
  char16_t previous = 0;
  uint64_t fields = 0;
  uint64_t mostFields = CSV_FieldLimit.defaultValue;

  long fieldStart(char16_t c) {
    if (c == '\n' && previous == '\r') return 0;
    if (state == kRecordStart) {
      if (c == kEndMarker) {
        state = kDone;
        return 0;
      }
      long err = createTableRowGroup(h->doc, h->table, &h->row);
      if (err != 0) return err;
    }
    if (++fields > mostFields) return CSV_Err_TooManyFields;
    long err = appendGroup(h->doc, h->row, CSV_Style_TableCell, &h->cell);
    if (err != 0) return err;
    if (c == ',') {
      h->release(&h->cell);
      state = kFieldStart;
    } else if (isLineBreak(c) || c == kEndMarker) {
      h->release(&h->cell);
      h->release(&h->row);
      state = c == kEndMarker ? kDone : kRecordStart;
    } else if (c == '"') {
      field.length = 0;
      state = kQuoted;
    } else {
      field.length = 0;
      state = kUnquoted;
      return addChar(&field, c);
    }
    return 0;
  }

  // Ends the field at a comma, a line break or the end marker.
  long fieldEnd(char16_t c) {
    long err = endField(h, field);
    if (err != 0) return err;
    if (c == ',') {
      state = kFieldStart;
      return 0;
    }
    h->release(&h->row);
    state = c == kEndMarker ? kDone : kRecordStart;
    return 0;
  }

  long step(char16_t c) {
    switch (state) {
      case kFieldStart:
      case kRecordStart:
        return fieldStart(c);
      case kUnquoted:
        if (c == ',' || isLineBreak(c) || c == kEndMarker) return fieldEnd(c);
        return addChar(&field, c);
      case kQuoted:
        if (c == '\n' && previous == '\r') return 0;
        if (c == kEndMarker) return fieldEnd(c);
        if (c == '"') {
          state = kQuoteInQuoted;
          return 0;
        }
        return addChar(&field, c);
      case kQuoteInQuoted:
        if (c == ',' || isLineBreak(c) || c == kEndMarker) return fieldEnd(c);
        state = c == '"' ? kQuoted : kUnquoted;
        return addChar(&field, c);
      default:
        return CSV_Err_BadState;
    }
  }

  long scan(const char16_t *units, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (state > kQuoteInQuoted) return CSV_Err_BadState;
      long err = step(units[i]);
      if (err != 0) return err;
      previous = units[i];
    }
    return 0;
  }
};

}  // namespace

long CSV_Parse(WenaxContext *ctx, File *file, Edr *document, Edr_Object *parent) {
  if (file == nullptr || document == nullptr || parent == nullptr) return File_Err_BadArgument;
  long err = addStyles(document);
  if (err != 0) return err;
  Handles h;
  h.doc = document;
  err = appendGroup(document, parent, CSV_Style_BackgroundColor, &h.outer);
  if (err == 0) err = appendGroup(document, h.outer, CSV_Style_Table, &h.table);
  if (err != 0) return err;

  ReadState rs;
  rs.ctx = ctx;
  rs.file = file;
  rs.units = static_cast<char16_t *>(Pal_Mem_malloc(CSV_BufferUnits * sizeof(char16_t)));
  if (rs.units == nullptr) return CSV_Err_NoMemory;
  Scanner scanner;
  scanner.h = &h;
  scanner.mostFields = Pal_Limit_value(ctx, CSV_FieldLimit);
  static const char16_t eof_marker[1] = {kEndMarker};
  for (;;) {
    if (rs.end) {
      // The last window goes back to the file, then the end marker alone closes the open record.
      if (rs.lent) {
        rs.lent = false;
        err = File_readDone(file, rs.used);
        if (err != 0) return err;
      }
      err = scanner.scan(eof_marker, 1);
      if (err != 0) return err;
    } else {
      err = readData(&rs);
      if (err != 0) return err;
      if (rs.count > 0) {
        err = scanner.scan(rs.units, rs.count);
        if (err != 0) return err;
      }
    }
    if (scanner.state == kDone) return 0;
  }
}
