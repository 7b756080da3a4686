// Formulas of a grid under change: storing one with the hand-over of a shared group, the rewriting of
// shared references, the moving of formulas and their references for inserted and deleted rows and columns
// (bytecode and formula text), and the formulas that depend on a range.
#include <algorithm>
#include <cstring>

#include "cells_internal.h"
#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/services.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"

namespace {

// These bits of a token code hold the operand class; the rest tells the kind of token.
constexpr uint8_t kOperandClass = 0x60;
// The column word holds the column in its low 14 bits and the relative flags of both column and
// row above them: 0xC003 is column 3 with both relative.
constexpr uint16_t kColumnBits = 0x3FFF;
constexpr uint16_t kColumnRelative = 0x4000;
constexpr uint16_t kRowRelative = 0x8000;
// The BIFF error of a deleted reference.
constexpr int32_t kRefError = 23;
// The number of stored cells visited between two checks for a shutdown while a data table is being
// broken.
constexpr int32_t kCellPoll = 255;
constexpr int32_t kTokenYield = 64;
// The sheet's largest indexes and counts, which the text references are written against.
constexpr int64_t kTextMaxRow = 1048575;
constexpr int64_t kTextMaxColumn = 16383;

// Folds the three operand classes of a token into one code, so that a switch needs one case per
// kind: 0x44 and 0x64 both give 0x24. Codes below 0x40 stay as they are.
uint8_t baseCode(uint8_t code) {
  if (code < 0x40) return code;
  return static_cast<uint8_t>(code < 0x60 ? code - 0x20 : code - 0x40);
}

uint32_t readU24(const uint8_t *p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }
void writeU24(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
uint16_t readU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void writeU16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Gives 0 when the engine offers no size table or the code lies outside its 64 entries. Callers
// must treat 0 as an error, since a walk could not advance by it.
uint8_t tokenSize(uint8_t base) {
  const CompactTable_EngineServices *e = CompactTable_engineServices();
  return e != nullptr && e->tokenSizes != nullptr && base < 64 ? e->tokenSizes[base] : 0;
}

// One reference of a token: where its row and column word lie.
struct RefPart {
  uint8_t *row;
  uint8_t *column;
  int rowBytes;  // 3, or 2 for the shared-formula reference
};

// The width matters: reading three bytes from a shared-formula reference would take in the low
// byte of its column word.
uint32_t rowOf(const RefPart &r) { return r.rowBytes == 3 ? readU24(r.row) : readU16(r.row); }
void setRow(const RefPart &r, uint32_t v) {
  if (r.rowBytes == 3)
    writeU24(r.row, v);
  else
    writeU16(r.row, v);
}

// The references of the token at p: one for a reference, first and last for an area. 0 when the token is of
// another kind.
int partsOf(uint8_t *p, uint8_t base, RefPart parts[2]) {
  // An area stores both rows before both columns: rows at 1 and 4, column words at 7 and 9. That
  // makes 3 + 3 + 2 + 2 = 10 bytes after the code, the figure partBytes gives. The pointers lead
  // into the bytecode itself, so writing through a part changes the formula.
  switch (base) {
    case CompactTable_Token_SharedRef:
      parts[0] = {p + 1, p + 3, 2};
      return 1;
    case CompactTable_Token_Ref:
    case CompactTable_Token_RefError:
    case 0x2C:
      parts[0] = {p + 1, p + 4, 3};
      return 1;
    case CompactTable_Token_Area:
    case CompactTable_Token_AreaError:
    case 0x2D:
      parts[0] = {p + 1, p + 7, 3};
      parts[1] = {p + 4, p + 9, 3};
      return 2;
    default:
      return 0;
  }
}

// The bytes the parts need after the code.
int partBytes(uint8_t base) {
  // Must agree with the layouts in partsOf. Kinds that hold no reference also get 10 here, which
  // does no harm because partsOf then returns 0 for them.
  switch (base) {
    case CompactTable_Token_SharedRef:
      return 4;
    case CompactTable_Token_Ref:
    case CompactTable_Token_RefError:
    case 0x2C:
      return 5;
    default:
      return 10;
  }
}

// Shared references.

void changeShared(const RefPart &part, const CompactTable_CellAddress &base, const CompactTable_CellFormula *target,
                  uint32_t rowMask, uint32_t columnMask) {
  // Both flags are read before word is changed, because the branches below rewrite it.
  uint16_t word = readU16(part.column);
  uint32_t row = rowOf(part);
  bool columnRelative = (word & kColumnRelative) != 0, rowRelative = (word & kRowRelative) != 0;
  // With a target, a relative reference moves by the distance from base to target. Without one,
  // the stored value is taken as an offset from base and turned into a position. Absolute
  // coordinates stay as they are in both cases.
  if (target != nullptr) {
    if (columnRelative) {
      // Unsigned arithmetic and the mask make a move past the edge wrap round the sheet: column 0
      // moved one to the left under mask 0x3FFF becomes 16383.
      uint32_t column = (static_cast<uint32_t>(word & kColumnBits) + static_cast<uint32_t>(target->address.column) -
                         static_cast<uint32_t>(base.column)) &
                        columnMask;
      word = static_cast<uint16_t>((word & (kColumnRelative | kRowRelative)) | (column & kColumnBits));
    }
    if (rowRelative)
      row = (row + static_cast<uint32_t>(target->address.row) - static_cast<uint32_t>(base.row)) & rowMask;
  } else {
    // This keeps the column's flag but drops the row's, which the row branch puts back from the
    // saved rowRelative.
    if (columnRelative)
      word = static_cast<uint16_t>(
          (((static_cast<uint32_t>(word & kColumnBits) + static_cast<uint32_t>(base.column)) & columnMask) &
           kColumnBits) |
          kColumnRelative);
    if (rowRelative) {
      // A negative offset is stored wrapped: 0xFFFFF with base row 5 and mask 0xFFFFF gives 4, one
      // row above.
      row = (row + static_cast<uint32_t>(base.row)) & rowMask;
      word = static_cast<uint16_t>(word | kRowRelative);
    }
  }
  writeU16(part.column, word);
  setRow(part, row);
}

// Moving references for inserted and deleted rows and columns.

struct Edit {
  int64_t first;  // the first affected index, lowered by the deleted count for a deletion
  int64_t delta;
  int64_t max;  // the largest index
  bool deletion;
  bool rows;
};

// The operand class is kept, so the token has the same role in the expression. Its row and column
// bytes stay in place, and the error kind is as long as the kind it replaces in partBytes.
void makeError(uint8_t *p, uint8_t errorBase) { *p = static_cast<uint8_t>((*p & kOperandClass) | errorBase); }

// A single reference: moved when at or after the first affected index; an error when it passes the sheet or,
// in a deletion, pointed into the deleted rows or columns.
void moveRef(uint8_t *p, const RefPart &part, const Edit &e) {
  uint16_t word = readU16(part.column);
  // The column is taken without its flag bits, which would otherwise count as a huge index.
  int64_t v = e.rows ? rowOf(part) : (word & kColumnBits);
  if (v < e.first) return;
  int64_t moved = v + e.delta;
  bool bad = e.rows ? moved > e.max : moved >= e.max;
  // With rows 5 to 7 deleted, first is 5 and delta is -3: row 6 would become 3, below first, and
  // is an error, while row 8 becomes 5 and is kept.
  if (e.deletion && moved < e.first) bad = true;
  if (bad) {
    makeError(p, CompactTable_Token_RefError);
    return;
  }
  if (e.rows)
    setRow(part, static_cast<uint32_t>(moved));
  else
    writeU16(part.column, static_cast<uint16_t>((word & ~kColumnBits) | (moved & kColumnBits)));
}

int64_t areaValue(const RefPart &part, bool rows) { return rows ? rowOf(part) : (readU16(part.column) & kColumnBits); }
void setAreaValue(const RefPart &part, bool rows, int64_t v) {
  if (rows) {
    setRow(part, static_cast<uint32_t>(v));
  } else {
    uint16_t word = readU16(part.column);
    writeU16(part.column, static_cast<uint16_t>((word & ~kColumnBits) | (v & kColumnBits)));
  }
}
// The flags for rows and for columns both lie in the column word, so that word is read in either
// case.
bool relative(const RefPart &part, bool rows) {
  return (readU16(part.column) & (rows ? kRowRelative : kColumnRelative)) != 0;
}

// An area's first and last row (or column) for an edit.
void moveArea(uint8_t *p, const RefPart parts[2], const Edit &e, bool onlyRelative) {
  int64_t first = areaValue(parts[0], e.rows), last = areaValue(parts[1], e.rows);
  // Whole columns (or rows) stay what they are.
  if (first == 0 && last == e.max) return;
  // onlyRelative is set when a single formula moves: absolute ends then stay. For inserted and
  // deleted rows or columns the flags do not matter, since the cells themselves move.
  bool moveFirst = first >= e.first && (!onlyRelative || relative(parts[0], e.rows));
  // In an edit an end at the sheet's last index stays there, so an area reaching down to the
  // bottom goes on doing so.
  bool moveLast = last >= e.first && (onlyRelative ? relative(parts[1], e.rows) : last < e.max);
  if (!moveFirst && !moveLast) return;
  int64_t f = moveFirst ? first + e.delta : first, l = moveLast ? last + e.delta : last;
  if (f < 0) f = 0;
  if (l > e.max) l = e.max;
  // When both ends lay among the deleted indexes nothing of the area is left. With rows 5 to 7
  // deleted, rows 5 to 6 give l = 6 - 3 = 3, below 5, hence the error.
  if (f > e.max || (e.deletion && moveFirst && l < e.first)) {
    makeError(p, CompactTable_Token_AreaError);
    return;
  }
  // An end that fell into the deleted rows while the start did not becomes the last row before them.
  if (e.deletion && moveLast && !moveFirst && l < e.first) l = e.first - 1;
  // Ends can cross when one of them moves alone: rows 2 to 4 with a relative start and an absolute
  // end, moved by 5, give 7 and 4, so the end is raised to 7.
  if (l < f) l = f;
  setAreaValue(parts[0], e.rows, f);
  setAreaValue(parts[1], e.rows, l);
}

// Walks the reference tokens of the bytecode's token stream.
template <class Visit>
long forEachReference(uint8_t *code, uint16_t length, Visit &&visit) {
  // Without the engine's search and its size table no token can be told from the data of another,
  // so the walk refuses to start.
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  if (engine == nullptr || engine->findCellRef == nullptr || engine->tokenSizes == nullptr)
    return compacttable_err::kBadArgument;
  uint16_t position = 0;
  for (int32_t n = 0; position < length; n++) {
    uint8_t base = 0;
    // The engine moves position on to the next token it finds and gives its base code; a position
    // at or past length means that none is left.
    long err = engine->findCellRef(code, length, &position, &base);
    if (err != 0) return err;
    if (position >= length) break;
    uint8_t size = tokenSize(base);
    // A token that would run past the end is an error. Tokens visited before it keep the changes
    // made to them.
    if (size == 0 || int32_t{position} + size > length) return compacttable_err::kBadArgument;
    // A reference whose bytes do not fit in what is left is not visited, so a visitor may read and
    // write its parts without checking.
    if (int32_t{position} + 1 + partBytes(base) <= length) {
      RefPart parts[2];
      int count = partsOf(code + position, base, parts);
      if (count > 0) {
        // A result other than 0 ends the walk and is returned. findDependencies uses this to leave
        // at the first match, not only for errors.
        long result = visit(code + position, base, parts, count);
        if (result != 0) return result;
      }
    }
    // The step uses the size taken before the visit, so a visitor that turns the token into an
    // error does not disturb the walk.
    position = static_cast<uint16_t>(position + size);
    if (n % kTokenYield == kTokenYield - 1) Pal_Thread_allowYield();
  }
  return 0;
}

long adjustBytecode(CompactTable_CellFormula *f, const Edit &rows, const Edit &columns) {
  return forEachReference(f->buffer.bytecode, f->length, [&](uint8_t *p, uint8_t base, RefPart *parts, int) -> long {
    // Rows go first, then columns, for calls that change both.
    for (const Edit *e : {&rows, &columns}) {
      if (e->delta == 0) continue;
      // The code is read again for the second edit because the first may have made the token an
      // error, which must not be moved any further.
      uint8_t now = baseCode(*p);
      if (base == CompactTable_Token_Ref && now == CompactTable_Token_Ref) moveRef(p, parts[0], *e);
      if (base == CompactTable_Token_Area && now == CompactTable_Token_Area) moveArea(p, parts, *e, false);
    }
    return 0;
  });
}

// Text formulas.

bool isLetter(unsigned char c) {
  // Besides A to Z this takes the Latin-1 letters: 0xAA, 0xB5, 0xBA and the bytes from 0xC0 up,
  // without the multiplication and division signs.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The colon and the dollar sign belong to the run, so that "$A$1:B2" is looked at as one
// reference.
bool refChar(unsigned char c) { return isLetter(c) || isDigit(c) || c == '$' || c == ':'; }

// A growing text that owns its buffer until take() hands it over, so an early return in the middle
// of a pass releases the partial text.
class Builder {
 public:
  ~Builder() { Pal_Mem_free(text_); }
  bool put(const char *s, size_t n) {
    // One byte more than the text is reserved for the closing zero. The size doubles, or fits the
    // new piece plus 16 when that is more.
    if (length_ + n + 1 > capacity_) {
      size_t capacity = std::max<size_t>(capacity_ * 2, length_ + n + 16);
      auto *grown = static_cast<char *>(Pal_Mem_realloc(text_, capacity));
      // The old buffer is still valid after a failed realloc and stays with the destructor.
      if (grown == nullptr) return false;
      text_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(text_ + length_, s, n);
    length_ += n;
    text_[length_] = 0;
    return true;
  }
  char last() const { return length_ > 0 ? text_[length_ - 1] : 0; }
  char *take() {
    // An empty formula gives an empty string and not null, since null tells the caller that memory
    // ran out.
    if (text_ == nullptr && !put("", 0)) return nullptr;
    char *t = text_;
    text_ = nullptr;
    return t;
  }

 private:
  char *text_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

// One corner coordinate of a text reference for the pass.
struct TextEdit {
  int64_t first;
  int64_t delta;
  int64_t max;  // the largest index; max + 1 writes as "#REF!"
  bool deletion;
};

void adjustRange(uint32_t *firstValue, uint32_t *lastValue, bool single, const TextEdit &e) {
  int64_t n = e.delta < 0 ? -e.delta : e.delta;
  // One past the largest index marks a reference that no longer exists. It can't be confused with
  // a real index because adjustTextPass admits references within the sheet only.
  int64_t gone = e.max + 1;
  int64_t f = *firstValue, l = *lastValue;
  if (single) {
    // A single cell is lost when it lies among the n deleted indexes or is pushed past the end of
    // the sheet: one row inserted at the top moves row 1048575 to 1048576, which is gone.
    if (f >= e.first) f = e.deletion && f < e.first + n ? gone : std::min(f + e.delta, gone);
    *firstValue = *lastValue = static_cast<uint32_t>(f);
    return;
  }
  bool firstDeleted = false;
  if (f >= e.first) {
    if (e.deletion && f < e.first + n) {
      firstDeleted = true;
      // A deleted start moves to the first surviving index if the range reaches beyond the
      // deletion. With rows 5 to 7 deleted, rows 6 to 9 become 5 to 6, while 6 to 7 are gone.
      f = l >= e.first + n ? e.first : gone;
    } else {
      f = std::min(f + e.delta, gone);
    }
  }
  if (l >= e.first && f != gone) {
    if (e.deletion && l < e.first + n)
      l = firstDeleted ? f : e.first - 1;  // the last row before the deleted ones
    else
      l = e.deletion ? l + e.delta : std::min(l + e.delta, e.max);
  }
  // Both ends must carry the mark, so that the whole range is written as an error and not half of
  // it.
  if (f == gone) l = gone;
  *firstValue = static_cast<uint32_t>(f);
  *lastValue = static_cast<uint32_t>(std::max(l, f));
}

// Adjusts one parsed reference for the pass; false when the pass leaves its kind alone.
bool adjustTextRef(CompactTable_RangeRef &r, bool rowsPass, const TextEdit &e) {
  // A reference to whole columns has no rows to move, and one to whole rows no columns. False
  // makes the caller copy the original text unchanged.
  if (rowsPass) {
    if (r.kind == CompactTable_RangeRef_Columns) return false;
    adjustRange(&r.firstRow, &r.lastRow, r.kind == CompactTable_RangeRef_Cell, e);
  } else {
    if (r.kind == CompactTable_RangeRef_Rows) return false;
    adjustRange(&r.firstColumn, &r.lastColumn, r.kind == CompactTable_RangeRef_Cell, e);
  }
  return true;
}

// A run that parses to something larger than the sheet is treated as ordinary text and copied.
bool withinSheet(const CompactTable_RangeRef &r) {
  return r.firstRow <= kTextMaxRow && r.lastRow <= kTextMaxRow && r.firstColumn <= kTextMaxColumn &&
         r.lastColumn <= kTextMaxColumn;
}

// One pass over a formula text; a new text, or null when memory runs out.
char *adjustTextPass(const char *text, bool rowsPass, const TextEdit &e) {
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  Builder out;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  char quote = 0;
  while (*p != 0) {
    unsigned char c = *p;
    // Quoted strings and sheet names are copied byte by byte, so a cell name inside them stays. A
    // doubled quote closes and reopens the quotes, which has the same effect as staying inside.
    if (quote != 0 || c == '"' || c == '\'') {
      // Inside one kind of quotes the other kind does not count.
      if (quote == 0)
        quote = static_cast<char>(c);
      else if (c == static_cast<unsigned char>(quote))
        quote = 0;
      if (!out.put(reinterpret_cast<const char *>(p), 1)) return nullptr;
      p++;
      continue;
    }
    // A colon can stand inside a run but can't begin one.
    if (!refChar(c) || c == ':') {
      if (!out.put(reinterpret_cast<const char *>(p), 1)) return nullptr;
      p++;
      continue;
    }
    const unsigned char *end = p;
    while (refChar(*end)) end++;
    size_t n = static_cast<size_t>(end - p);
    // The character before the run is taken from the output, where it was copied last. An
    // exclamation mark there means that the reference belongs to a named sheet, which this change
    // does not touch.
    char before = out.last();
    bool afterSheet = before == '!';
    // A dot or underscore before the run makes it the tail of a longer name: in "my_A1" the run
    // "A1" is no reference.
    bool named = before == '.' || before == '_' || isLetter(static_cast<unsigned char>(before)) ||
                 isDigit(static_cast<unsigned char>(before));
    // A bracket after the run marks a function, as in "LOG10(", and an exclamation mark a sheet
    // name, as in "Q1!A1"; a dot or underscore continues a name.
    bool call = *end == '(' || *end == '!' || *end == '.' || *end == '_';
    CompactTable_RangeRef r = {};
    const char *parsed = nullptr;
    // The engine must take the run as a reference up to its very end; one that stops earlier has
    // read just the start of some other word.
    bool isRef = !afterSheet && !named && !call && engine != nullptr && engine->resolveRef != nullptr &&
                 engine->getCompleteRefString != nullptr &&
                 engine->resolveRef(reinterpret_cast<const char *>(p), &r, &parsed) != 0 &&
                 parsed == reinterpret_cast<const char *>(end) && withinSheet(r);
    if (isRef && adjustTextRef(r, rowsPass, e)) {
      char ref[CompactTable_RefStringMax];
      int32_t written = engine->getCompleteRefString(&r, ref);
      if (written < 0 || written >= CompactTable_RefStringMax) written = 0;
      if (!out.put(ref, static_cast<size_t>(written))) return nullptr;
    } else if (!out.put(reinterpret_cast<const char *>(p), n)) {
      return nullptr;
    }
    p = end;
  }
  return out.take();
}

long adjustText(CompactTable_CellFormula *f, const Edit &rows, const Edit &columns) {
  if (f->buffer.text == nullptr) return 0;
  for (const Edit *e : {&rows, &columns}) {
    if (e->delta == 0) continue;
    // The limits are those of the text form and not the workbook's maximum in Edit, which the
    // bytecode uses. The second pass works on the output of the first.
    TextEdit t = {e->first, e->delta, e->rows ? kTextMaxRow : kTextMaxColumn, e->deletion};
    char *next = adjustTextPass(f->buffer.text, e->rows, t);
    // The formula's own text is replaced after a pass has succeeded, so running out of memory
    // leaves it with a whole text.
    if (next == nullptr) return compacttable_err::kNoMemory;
    size_t n = std::strlen(next);
    Pal_Mem_free(f->buffer.text);
    f->buffer.text = next;
    // The field has 16 bits, so a longer text is recorded as 65535. length holds the marker for a
    // text formula and not a byte count.
    f->allocated = static_cast<uint16_t>(std::min<size_t>(n + 1, UINT16_MAX));
    f->length = CompactTable_FormulaLength_Text;
  }
  return 0;
}

// Data tables.

// Shows "#REF!" in every stored cell of the data table's range.
long breakDataTable(CompactTable *table, const CompactTable_MergeArea &range) {
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  const char *error = engine != nullptr && engine->getBoolErr != nullptr ? engine->getBoolErr(kRefError) : "#REF!";
  CompactTable_CellStore *store = table->cells;
  int32_t visited = 0;
  for (uint32_t i = 0; store != nullptr && store->cells != nullptr && i < store->count; i++) {
    CompactTable_CellData &cell = store->cells[i];
    if (++visited % kCellPoll == 0) {
      long stop = Pal_Thread_testShutdown();
      if (stop != 0) return stop;
    }
    const CompactTable_CellAddress &a = cell.address;
    if (a.row < range.firstRow || a.row > range.lastRow || a.column < range.firstColumn || a.column > range.lastColumn)
      continue;
    // The cell needs UTF-16 text and the format entry a byte string. Both are made before the cell
    // is touched, so a failure here leaves its old value.
    char16_t *text = ustrdupchar(error);
    char *bytes = Ustring_strdup(error);
    if (text == nullptr || bytes == nullptr) {
      Pal_Mem_free(text);
      Pal_Mem_free(bytes);
      return compacttable_err::kNoMemory;
    }
    // The old texts are released while the cell's type and text still describe them.
    compacttable_internal::releaseCellTexts(table->workbook, &cell);
    cell.type = CompactTable_CellType_Text;
    cell.text = text;
    CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, &a);
    if (entry != nullptr) {
      // The entry's old value goes: it becomes the error's text.
      uint16_t format = entry->formatIndex, xf = entry->xfIndex;
      // Format, XF and position carry over from the old entry; they are copied out first so that
      // nothing of it is read once the new one is appended.
      uint32_t row = entry->row, column = entry->column;
      auto *fresh = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
      if (fresh == nullptr) {
        Pal_Mem_free(bytes);
        return compacttable_err::kNoMemory;
      }
      *fresh = {format, xf, row, column, CompactTable_Value_Text, -1, {}};
      fresh->value.text = bytes;
      long err = CompactTable_appendFormat(&table->cellFormats, fresh, nullptr);
      if (err != 0) return err;
    } else {
      // A cell without a format entry has no use for the byte string.
      Pal_Mem_free(bytes);
    }
  }
  return 0;
}

struct Adjust {
  int64_t firstColumn, columnDelta, firstRow, rowDelta;
};

// Here first is the index after the deleted ones. Deleting rows 5 to 7 passes first 8 and delta
// -3, so 5, 6 and 7 are inside and 8 is not.
bool inDeleted(int64_t v, int64_t first, int64_t delta) { return delta < 0 && v >= first + delta && v < first; }

long adjustDataTable(CompactTable *table, CompactTable_CellFormula *f, const Adjust &a) {
  CompactTable_CellAddress *inputs[2] = {f->firstInput, f->secondInput};
  const int32_t flags[2] = {CompactTable_FormulaFlag_FirstInputDeleted, CompactTable_FormulaFlag_SecondInputDeleted};
  for (int k = 0; k < 2; k++) {
    CompactTable_CellAddress *in = inputs[k];
    if (in == nullptr) continue;
    // This is decided before the input moves, since the moved address could no longer be told from
    // a deleted one: with rows 5 to 7 deleted, row 9 becomes 6.
    bool broken = (a.rowDelta != 0 && inDeleted(in->row, a.firstRow, a.rowDelta)) ||
                  (a.columnDelta != 0 && inDeleted(in->column, a.firstColumn, a.columnDelta));
    if (a.rowDelta != 0 && in->row >= a.firstRow) in->row = static_cast<int32_t>(in->row + a.rowDelta);
    if (a.columnDelta != 0 && in->column >= a.firstColumn)
      in->column = static_cast<int32_t>(in->column + a.columnDelta);
    if (!broken) continue;
    // The cells are overwritten once for a table: if either input was lost before, in an earlier
    // call or the first round of this loop, they already show the error. The range used is the one
    // adjustFormulas has moved.
    if ((f->flags & (flags[0] | flags[1])) == 0 && f->range != nullptr) {
      long err = breakDataTable(table, *f->range);
      if (err != 0) return err;
    }
    f->flags |= flags[k];
  }
  return 0;
}

// Indexes before first stay, among them those of deleted rows or columns, so a moved formula can
// land on the address of a deleted one. The sum is made in 64 bits and clamped to the range of the
// field.
int32_t shifted(int32_t v, int64_t first, int64_t delta) {
  return delta != 0 && v >= first ? static_cast<int32_t>(std::clamp<int64_t>(v + delta, 0, INT32_MAX)) : v;
}

// The entry leaves the list before its formula is freed, so the list holds no pointer to freed
// memory.
void freeFormulaAt(ArrayListPtr *list, int32_t i) {
  auto *f = static_cast<CompactTable_CellFormula *>(list->items[i]);
  for (int32_t n = i + 1; n < list->count; n++) list->items[n - 1] = list->items[n];
  list->count--;
  CompactTable_freeCellFormula(f);
}

int compareFormulas(const void *a, const void *b) {
  return compacttable_internal::compareAddress(static_cast<const CompactTable_CellFormula *>(a)->address,
                                               static_cast<const CompactTable_CellFormula *>(b)->address);
}

}  // namespace

// Rewrites the bytecode in place, so a caller that still needs the master's form must pass a copy.
// With a member, relative references go from the master's position to the member's; with null they
// are offsets from the master and become positions. The xls masks wrap at 65536 rows and 256
// columns, the others at 1048576 and 16384.
long compacttable_internal::moveSharedReferences(uint8_t *bytecode, uint16_t length,
                                                 const CompactTable_CellAddress &master,
                                                 const CompactTable_CellFormula *member, bool xls) {
  const uint32_t rowMask = xls ? 0xFFFF : 0xFFFFF, columnMask = xls ? 0xFF : 0x3FFF;
  return forEachReference(bytecode, length, [&](uint8_t *, uint8_t base, RefPart *parts, int count) -> long {
    if (base != CompactTable_Token_Ref && base != CompactTable_Token_Area) return 0;
    for (int i = 0; i < count; i++) changeShared(parts[i], master, member, rowMask, columnMask);
    return 0;
  });
}

// Changes the one token at *position and moves *position past it; on an error both stay as they
// were. A null bytecode or base counts as nothing to do and returns 0.
long CompactTable_ChangeFormulaRef(uint8_t *bytecode, uint16_t length, uint16_t *position,
                                   const CompactTable_CellAddress *base, const CompactTable_CellFormula *target,
                                   uint8_t code, int xls) {
  if (bytecode == nullptr || base == nullptr) return 0;
  if (position == nullptr) return compacttable_err::kMissingArgument;
  if (*position >= length) return compacttable_err::kBadArgument;
  uint8_t *p = bytecode + *position;
  // Without a target the token is about to become code, so its size and layout are those of code
  // and not of the byte now there.
  uint8_t b = baseCode(target == nullptr ? code : *p);
  RefPart parts[2];
  uint8_t size = tokenSize(b);
  if (size == 0 || int32_t{*position} + size > length || int32_t{*position} + 1 + partBytes(b) > length ||
      partsOf(p, b, parts) == 0)
    return compacttable_err::kBadArgument;
  // The code is written after the checks above, so a rejected token keeps its old one.
  if (target == nullptr) *p = code;
  uint32_t rowMask = xls ? 0xFFFF : 0xFFFFF, columnMask = xls ? 0xFF : 0x3FFF;
  int count =
      b == CompactTable_Token_SharedRef || b == CompactTable_Token_Ref || b == CompactTable_Token_RefError || b == 0x2C
          ? 1
          : 2;
  for (int i = 0; i < count; i++) changeShared(parts[i], *base, target, rowMask, columnMask);
  *position = static_cast<uint16_t>(*position + size);
  return 0;
}

// Takes ownership of formula once both pointers are known to be given: it goes into the list or is
// freed, also on errors. *stored becomes 1 when the list has changed, by a removal or an addition.
long CompactTable_setCellFormula(CompactTable *table, CompactTable_CellFormula *formula, int *stored) {
  if (stored != nullptr) *stored = 0;
  if (table == nullptr || formula == nullptr) return compacttable_err::kMissingArgument;
  ArrayListPtr *list = table->formulas;
  bool removed = false;
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    auto *old = static_cast<CompactTable_CellFormula *>(list->items[i]);
    if (compacttable_internal::compareAddress(old->address, formula->address) != 0) continue;
    // A replaced master's bytecode may pass to a member: one kept in the master's record moves out first.
    if (old->kind == CompactTable_Formula_SharedMaster && compacttable_internal::detachBytecode(old) != 0) {
      CompactTable_freeCellFormula(formula);
      return compacttable_err::kNoMemory;
    }
    // The old formula leaves the list first, so the search for a new master below can't choose it.
    for (int32_t n = i + 1; n < list->count; n++) list->items[n - 1] = list->items[n];
    list->count--;
    removed = true;
    if (old->kind == CompactTable_Formula_SharedMaster) {
      // The member of the smallest row or column becomes the master and takes over the shared bytecode.
      CompactTable_CellFormula *next = nullptr;
      for (int32_t k = 0; k < list->count; k++) {
        auto *f = static_cast<CompactTable_CellFormula *>(list->items[k]);
        if (f->sharedIndex != old->sharedIndex || f == old) continue;
        if (next == nullptr || f->address.row < next->address.row || f->address.column < next->address.column) next = f;
      }
      if (next != nullptr) {
        // A member that has a formula of its own keeps it and just becomes the master; one that
        // merely pointed to the shared bytecode receives it.
        if (next->length == CompactTable_FormulaLength_Shared && next->kind != CompactTable_Formula_DataTable) {
          next->buffer = old->buffer;
          next->length = old->length;
          next->allocated = old->allocated;
          // The bytecode now has a new owner. Marking old as a member without a master keeps it
          // from being released with old further down.
          old->length = CompactTable_FormulaLength_Shared;
          old->buffer.master = nullptr;
        }
        next->kind = CompactTable_Formula_SharedMaster;
        for (int32_t k = 0; k < list->count; k++) {
          auto *f = static_cast<CompactTable_CellFormula *>(list->items[k]);
          // Members still point to the old master, which is about to be freed, so they must be
          // turned to the new one first.
          if (f != next && f->length == CompactTable_FormulaLength_Shared && f->buffer.master == old)
            f->buffer.master = next;
        }
      } else {
        // No member is left: the bytecode stays with the group's only formula, the new one, when it shares it.
        if (formula->length == CompactTable_FormulaLength_Shared && formula->buffer.master == old) {
          formula->buffer = old->buffer;
          formula->length = old->length;
          formula->allocated = old->allocated;
          old->length = CompactTable_FormulaLength_Shared;
          old->buffer.master = nullptr;
          formula->kind = CompactTable_Formula_SharedMaster;
        }
      }
      // The same holds for the new formula, which isn't in the list yet and was missed by the loop
      // above.
      if (formula->length == CompactTable_FormulaLength_Shared && formula->buffer.master == old)
        formula->buffer.master = next;
      formula->sharedIndex = old->sharedIndex;
    }
    CompactTable_freeCellFormula(old);
    break;
  }
  if (removed && stored != nullptr) *stored = 1;
  // A formula without content is how a caller clears an address: the old one has been removed and
  // nothing takes its place. A data table counts as content even without bytecode.
  bool empty = formula->buffer.bytecode == nullptr && formula->kind != CompactTable_Formula_DataTable;
  if (empty) {
    CompactTable_freeCellFormula(formula);
    return 0;
  }
  long err = CompactTable_addFormulaToList(&table->formulas, formula);
  // The old formula is already gone at this point, so *stored can be 1 together with an error.
  if (err != 0) {
    CompactTable_freeCellFormula(formula);
    return err;
  }
  if (stored != nullptr) *stored = 1;
  return 0;
}

// For a deletion, firstRow and firstColumn name the index after the deleted ones and the delta is
// negative. Each formula has its address, range and inputs moved before its references. An error
// ends the loop with the earlier formulas already moved.
long CompactTable_adjustFormulas(WenaxContext *ctx, CompactTable *table, int32_t firstColumn, int32_t columnDelta,
                                 int32_t firstRow, int32_t rowDelta) {
  (void)ctx;
  if (table == nullptr) return compacttable_err::kMissingArgument;
  ArrayListPtr *list = table->formulas;
  if (list == nullptr || (columnDelta == 0 && rowDelta == 0)) return 0;
  const CompactTable_Workbook *wb = table->workbook;
  // A table without a workbook is held to the smaller xls limits.
  int64_t maxRow = wb != nullptr ? wb->maxRow : CompactTable_Xls_MaxRow;
  int64_t maxColumn = wb != nullptr ? wb->maxColumn : CompactTable_Xls_MaxColumn;
  Adjust a = {firstColumn, columnDelta, firstRow, rowDelta};
  // Deletions name the first index after the deleted ones; references compare with the first deleted one.
  Edit rows = {rowDelta < 0 ? int64_t{firstRow} + rowDelta : firstRow, rowDelta, maxRow, rowDelta < 0, true};
  // Deleting columns 5 to 7 comes in as firstColumn 8 and delta -3, which gives 8 - 3 = 5 here.
  // Adjust keeps the 8, because inDeleted and shifted expect it.
  Edit columns = {columnDelta < 0 ? int64_t{firstColumn} + columnDelta : firstColumn, columnDelta, maxColumn,
                  columnDelta < 0, false};
  bool moved = false;
  for (int32_t i = 0; i < list->count; i++) {
    auto *f = static_cast<CompactTable_CellFormula *>(list->items[i]);
    CompactTable_CellAddress before = f->address;
    f->address.row = shifted(f->address.row, firstRow, rowDelta);
    f->address.column = shifted(f->address.column, firstColumn, columnDelta);
    moved = moved || compacttable_internal::compareAddress(before, f->address) != 0;
    if (CompactTable_MergeArea *r = f->range) {
      // A range moves as a whole, both ends by the same delta, when it starts at or after the
      // index; one that starts before it keeps both ends.
      if (rowDelta != 0 && r->firstRow >= firstRow) {
        r->firstRow = shifted(r->firstRow, firstRow, rowDelta);
        r->lastRow = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r->lastRow} + rowDelta, 0, INT32_MAX));
      }
      if (columnDelta != 0 && r->firstColumn >= firstColumn) {
        r->firstColumn = shifted(r->firstColumn, firstColumn, columnDelta);
        r->lastColumn = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r->lastColumn} + columnDelta, 0, INT32_MAX));
      }
    }
    long err = 0;
    // This follows the move of the range, which breakDataTable compares with the addresses of the
    // stored cells.
    if (f->kind == CompactTable_Formula_DataTable) err = adjustDataTable(table, f, a);
    if (err != 0) return err;
    // A member shares its master's bytecode, which is rewritten once, with the master itself.
    if (f->length == CompactTable_FormulaLength_Text)
      err = adjustText(f, rows, columns);
    else if (f->length != CompactTable_FormulaLength_Shared && f->buffer.bytecode != nullptr)
      err = adjustBytecode(f, rows, columns);
    if (err != 0) return err;
  }
  // Moving every formula from an index on by one delta keeps the list in order, unless formulas of deleted
  // rows or columns are still in it; those go, the later one at an address winning.
  if (moved) {
    for (int32_t i = 1; i < list->count;) {
      auto *prev = static_cast<CompactTable_CellFormula *>(list->items[i - 1]);
      auto *f = static_cast<CompactTable_CellFormula *>(list->items[i]);
      // Each entry must sort strictly after the one before it; an equal address counts as out of
      // order too.
      int c = compareFormulas(prev, f);
      if (c < 0) {
        i++;
      } else {
        freeFormulaAt(list, i - 1);
        // Stepping back compares the entry before the removed one with its new neighbour: in rows
        // 4, 7, 5 the 7 goes, and then 4 is checked against 5.
        if (i > 1) i--;
      }
    }
  }
  return 0;
}

long CompactTable_findDependencies(CompactTable *table, const CompactTable_CellAddress *first,
                                   const CompactTable_CellAddress *last, CompactTable_DependencyCallback callback,
                                   void *data) {
  if (table == nullptr || first == nullptr || last == nullptr || callback == nullptr)
    return compacttable_err::kMissingArgument;
  ArrayListPtr *list = table->formulas;
  // first must not lie below or to the right of last, or no address is inside.
  auto within = [&](int64_t row, int64_t column) {
    return row >= first->row && row <= last->row && column >= first->column && column <= last->column;
  };
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    auto *f = static_cast<CompactTable_CellFormula *>(list->items[i]);
    bool depends = false;
    // A data table depends on the cells its inputs name, whatever its bytecode holds.
    if (f->kind == CompactTable_Formula_DataTable) {
      for (const CompactTable_CellAddress *in : {f->firstInput, f->secondInput})
        if (in != nullptr && within(in->row, in->column)) depends = true;
    }
    // Text formulas are not searched for references, so they are reported for any range. A caller
    // may get formulas that do not really use it.
    if (!depends && f->length == CompactTable_FormulaLength_Text) {
      depends = true;
    } else if (!depends && f->length != CompactTable_FormulaLength_Shared && f->buffer.bytecode != nullptr) {
      // The walk's result is dropped: 1 just means that a match was found. If the bytecode can't
      // be walked, depends keeps what was found up to then.
      forEachReference(f->buffer.bytecode, f->length, [&](uint8_t *, uint8_t base, RefPart *parts, int) -> long {
        if (base == CompactTable_Token_Ref) {
          depends = within(rowOf(parts[0]), readU16(parts[0].column) & kColumnBits);
        } else if (base == CompactTable_Token_Area) {
          int64_t r0 = rowOf(parts[0]), r1 = rowOf(parts[1]);
          int64_t c0 = readU16(parts[0].column) & kColumnBits, c1 = readU16(parts[1].column) & kColumnBits;
          // Two ranges overlap when each starts no later than the other ends, on both axes: rows 2
          // to 6 and 5 to 9 do, since 2 <= 9 and 6 >= 5.
          depends = r0 <= last->row && r1 >= first->row && c0 <= last->column && c1 >= first->column;
        }
        return depends ? 1 : 0;
      });
    }
    if (depends) {
      long result = callback(data, &f->address);
      // A callback ends the search with a result other than 0, which becomes the result of the
      // call.
      if (result != 0) return result;
    }
  }
  return 0;
}

// Moves one formula by amount and its relative references with it. limits[0] is the largest row
// index but limits[1] is the number of columns, one more than the largest index.
long CompactTable_moveFormula(CompactTable_CellFormula *formula, const int32_t limits[2], int rows, int32_t amount) {
  if (formula == nullptr || limits == nullptr) return compacttable_err::kMissingArgument;
  if (rows)
    formula->address.row =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{formula->address.row} + amount, 0, INT32_MAX));
  else
    formula->address.column =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{formula->address.column} + amount, 0, INT32_MAX));
  // Text formulas and shared members get the new address alone; their references stay as they are.
  if (formula->length == CompactTable_FormulaLength_Text || formula->length == CompactTable_FormulaLength_Shared ||
      formula->buffer.bytecode == nullptr)
    return 0;
  // With first 0 no reference lies before the affected indexes, so the relative flags alone decide
  // what moves. A negative amount is still no deletion, as no cells vanish.
  Edit e = {0, amount, rows ? limits[0] : limits[1] - 1, false, rows != 0};
  return forEachReference(formula->buffer.bytecode, formula->length,
                          [&](uint8_t *p, uint8_t base, RefPart *parts, int) -> long {
                            if (base == CompactTable_Token_Ref && relative(parts[0], e.rows)) {
                              // A relative row 3 moved by -5 gives -2, which is outside the sheet
                              // and becomes an error; an absolute row isn't touched.
                              int64_t v = areaValue(parts[0], e.rows) + amount;
                              bool bad = rows ? v > limits[0] : v >= limits[1];
                              if (v < 0 || bad)
                                makeError(p, CompactTable_Token_RefError);
                              else
                                setAreaValue(parts[0], e.rows, v);
                            } else if (base == CompactTable_Token_Area) {
                              // An area is cut off at the edge where a single reference becomes an
                              // error: a start that would be negative becomes 0. It is an error
                              // when its start passes the largest index.
                              moveArea(p, parts, e, true);
                            }
                            return 0;
                          });
}
