// The formula printer: the bytecode evaluated as a stack machine whose values are pieces of text.
#include <cstring>
#include <new>
#include <utility>

#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/names.h"
#include "ssheet/refs.h"
#include "ssheet/value.h"
#include "text/utf8.h"

using namespace ssheet_token;

namespace {

// The functions the printer must know by number: the sum attribute carries no function number of
// its own, and ROW and COLUMN may be printed without arguments.
constexpr int32_t kFunctionSum = 4;
constexpr int32_t kFunctionRow = 8;
constexpr int32_t kFunctionColumn = 9;

// No formula's text comes near this; a longer piece is refused rather than grown.
constexpr size_t kMaxPiece = 1u << 24;

// A piece of text on the printer's stack, on the engine heap.
class Piece {
 public:
  // Either there is no buffer and both sizes are 0, or the buffer holds length_ characters and a
  // terminator within capacity_. Each method that changes the text keeps this, and a failed one
  // leaves the text as it was.
  Piece() = default;
  Piece(const Piece &) = delete;
  Piece &operator=(const Piece &) = delete;
  Piece(Piece &&other) noexcept : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
    // The sizes must be cleared with the pointer: with an old capacity left behind, reserve would
    // report room in a buffer that is gone.
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }
  Piece &operator=(Piece &&other) noexcept {
    if (this != &other) {
      Pal_Mem_free(data_);
      data_ = other.data_;
      length_ = other.length_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.length_ = other.capacity_ = 0;
    }
    return *this;
  }
  ~Piece() { Pal_Mem_free(data_); }

  bool append(const char *text, size_t n) {
    // Appending nothing still makes sure of a buffer, so an empty text becomes a terminated
    // string.
    if (n == 0) return reserve(length_);
    // n is checked alone first, so that the sum with length_ cannot wrap round. The text must not
    // lie in this piece's own buffer, which reserve may move.
    if (n > kMaxPiece || !reserve(length_ + n)) return false;
    std::memcpy(data_ + length_, text, n);
    length_ += n;
    data_[length_] = '\0';
    return true;
  }
  bool append(const char *text) { return append(text, std::strlen(text)); }
  bool append(const Piece &other) { return append(other.text(), other.length_); }
  bool prepend(const char *text, size_t n) {
    if (!reserve(length_ + n)) return false;
    // The ranges overlap, hence memmove, and the extra byte takes the terminator along: putting
    // "(" before "A1" moves three bytes.
    std::memmove(data_ + n, data_, length_ + 1);
    std::memcpy(data_, text, n);
    length_ += n;
    return true;
  }
  bool repeat(char c, size_t n) {
    if (!reserve(length_ + n)) return false;
    std::memset(data_ + length_, c, n);
    length_ += n;
    data_[length_] = '\0';
    return true;
  }
  // Gives an empty string rather than null, so that a piece without a buffer can be passed on as
  // text.
  const char *text() const { return data_ != nullptr ? data_ : ""; }
  size_t length() const { return length_; }
  // Only spaces and line breaks, written by a space token and waiting for what follows them.
  bool blanksOnly() const {
    // An empty piece stands for a missing argument and must not count as blanks, or the next
    // operand would be glued to it.
    if (length_ == 0) return false;
    for (size_t i = 0; i < length_; i++)
      if (data_[i] != ' ' && data_[i] != '\n') return false;
    return true;
  }
  // Hands the buffer to the caller, who frees it with Pal_Mem_free. An empty piece gets a buffer
  // first, so null can only mean that reserve failed.
  char *release() {
    if (!reserve(length_)) return nullptr;
    char *out = data_;
    data_ = nullptr;
    length_ = capacity_ = 0;
    return out;
  }

 private:
  // Makes room for n characters and the terminator. Capacity doubles from 32, so 40 characters, 41
  // bytes, get 64.
  bool reserve(size_t n) {
    if (n > kMaxPiece) return false;
    if (n + 1 <= capacity_) return true;
    size_t capacity = capacity_ == 0 ? 32 : capacity_;
    while (capacity < n + 1) capacity *= 2;
    auto *grown = static_cast<char *>(Pal_Mem_realloc(data_, capacity));
    // After a failed realloc the old block is still valid and still held in data_, so the piece
    // remains usable.
    if (grown == nullptr) return false;
    // A new block has undefined contents; the terminator makes it an empty string, which prepend
    // relies on when it moves length_ + 1 bytes.
    if (data_ == nullptr) grown[0] = '\0';
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  char *data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

// The stack of pieces.
class TextStack {
 public:
  // The storage is raw memory in which just the first count_ slots hold constructed pieces; the
  // methods construct and destroy them by hand.
  TextStack() = default;
  TextStack(const TextStack &) = delete;
  TextStack &operator=(const TextStack &) = delete;
  ~TextStack() {
    for (size_t i = 0; i < count_; i++) pieces_[i].~Piece();
    Pal_Mem_free(pieces_);
  }
  // When this fails the piece has not been moved from and still belongs to the caller.
  bool push(Piece &&piece) {
    if (count_ == capacity_) {
      size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
      auto *grown = static_cast<Piece *>(Pal_Mem_malloc(capacity * sizeof(Piece)));
      if (grown == nullptr) return false;
      // Each piece is moved over and its old slot destroyed; the block behind them can then be
      // freed without touching their texts.
      for (size_t i = 0; i < count_; i++) {
        new (&grown[i]) Piece(std::move(pieces_[i]));
        pieces_[i].~Piece();
      }
      Pal_Mem_free(pieces_);
      pieces_ = grown;
      capacity_ = capacity;
    }
    new (&pieces_[count_++]) Piece(std::move(piece));
    return true;
  }
  // The stack must not be empty; callers test size() first.
  Piece pop() {
    Piece p(std::move(pieces_[--count_]));
    pieces_[count_].~Piece();
    return p;
  }
  size_t size() const { return count_; }
  // The reference lasts until the next push or pop, since a push may move the storage.
  Piece &top() { return pieces_[count_ - 1]; }
  Piece &below(size_t n) { return pieces_[count_ - 1 - n]; }

 private:
  Piece *pieces_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// run() steps through the tokens and token() picks the handler for each. Operands push their text,
// operators and calls pop their parts and push the joined text, and one piece must be left at the
// end. Blanks wait on the stack as pieces of their own until the handler that knows their place
// takes them in.
class Printer {
 public:
  Printer(CompactTable_Workbook *workbook, const uint8_t *bytecode, uint16_t tokenLength, uint16_t totalLength,
          int32_t maxColumn, int32_t maxRow, int missingSheet, const SSheet_Localisation *loc)
      : workbook_(workbook),
        code_(bytecode),
        tokenLength_(tokenLength),
        trailing_(totalLength > tokenLength ? bytecode + tokenLength : nullptr),
        trailingEnd_(totalLength > tokenLength ? bytecode + totalLength : nullptr),
        biff_(maxColumn == static_cast<int32_t>(SSheet_MaxColumnBiff)),
        shortRows_(maxRow == static_cast<int32_t>(SSheet_MaxRowBiff)),
        maxColumn_(static_cast<uint32_t>(maxColumn)),
        maxRow_(static_cast<uint32_t>(maxRow)),
        missingSheet_(missingSheet != 0),
        loc_(loc) {}

  long run(char **text);

 private:
  long token(const uint8_t *t, size_t size);
  long pushOperand(const char *text, size_t n);
  long pushOperand(const char *text) { return pushOperand(text, std::strlen(text)); }
  long pushOperand(Piece &&piece);
  long binary(const char *op);
  long unary(const char *op, bool postfix);
  long isect(bool isUnion);
  long paren();
  long string(const uint8_t *chars, uint32_t count, bool wide, Piece *out);
  long array();
  long reference(const uint8_t *t, bool area, bool hasSheet);
  long sheetPrefix(uint16_t index, Piece *out, bool *missing);
  long call(int32_t function, int32_t count);
  long space(uint8_t kind, uint8_t count);

  CompactTable_Workbook *workbook_;
  const uint8_t *code_;
  uint16_t tokenLength_;
  // A cursor over the array constants stored behind the tokens. Each array token reads from here
  // and moves it on, so the constants must come in the order of their tokens; null when there are
  // none.
  const uint8_t *trailing_;
  const uint8_t *trailingEnd_;
  // Taken from the column limit; it selects the narrower masks for columns and single-cell rows,
  // and a seven-bit argument count.
  bool biff_;
  // Taken from the row limit and used for the rows of areas.
  bool shortRows_;
  uint32_t maxColumn_;
  uint32_t maxRow_;
  // If set, a reference whose sheet is not found prints as "#REF!" alone; if not, the cell follows
  // it, as in "#REF!A1".
  bool missingSheet_;
  const SSheet_Localisation *loc_;
  TextStack stack_;
  bool openWritten_ = false;   // a space token wrote the "(" of the parenthesis about to be printed
  bool closeWritten_ = false;  // and its ")"
};

// Blanks waiting on top become the start of the operand: " " and then "A1" make the single piece "
// A1". Without this the blanks would be counted as an operand of the next operator.
long Printer::pushOperand(Piece &&piece) {
  if (stack_.size() != 0 && stack_.top().blanksOnly())
    return stack_.top().append(piece) ? 0 : ssheet_err::kNoMemory;
  return stack_.push(std::move(piece)) ? 0 : ssheet_err::kNoMemory;
}

long Printer::pushOperand(const char *text, size_t n) {
  Piece piece;
  if (!piece.append(text, n)) return ssheet_err::kNoMemory;
  return pushOperand(std::move(piece));
}

long Printer::binary(const char *op) {
  // Blanks on top stood before the operator in the text.
  Piece blanks;
  // Three pieces are needed before blanks are taken off, two of them the operands. With A1, B1 and
  // one space on the stack, "+" gives "A1 +B1".
  if (stack_.size() >= 3 && stack_.top().blanksOnly()) blanks = stack_.pop();
  if (stack_.size() < 2) return ssheet_err::kSyntax;
  // The right operand was pushed last and so comes off first.
  Piece right = stack_.pop();
  Piece left = stack_.pop();
  if (!left.append(blanks) || !left.append(op) || !left.append(right)) return ssheet_err::kNoMemory;
  return stack_.push(std::move(left)) ? 0 : ssheet_err::kNoMemory;
}

long Printer::unary(const char *op, bool postfix) {
  Piece blanks;
  if (stack_.size() >= 2 && stack_.top().blanksOnly()) blanks = stack_.pop();
  if (stack_.size() < 1) return ssheet_err::kSyntax;
  Piece operand = stack_.pop();
  Piece out;
  // Blanks go before the sign in both forms: " -A1" for a prefix, "A1 %" for a postfix.
  bool ok = postfix ? out.append(operand) && out.append(blanks) && out.append(op)
                    : out.append(blanks) && out.append(op) && out.append(operand);
  if (!ok) return ssheet_err::kNoMemory;
  return stack_.push(std::move(out)) ? 0 : ssheet_err::kNoMemory;
}

long Printer::isect(bool isUnion) {
  Piece blanks;
  if (stack_.size() >= 3 && stack_.top().blanksOnly()) blanks = stack_.pop();
  if (stack_.size() < 2) return ssheet_err::kSyntax;
  Piece right = stack_.pop();
  Piece left = stack_.pop();
  // A union keeps its blanks before the comma, "A1 ,B1". For an intersection a space is the
  // operator itself, so one is written in any case and the blanks are added to it.
  bool ok = isUnion ? left.append(blanks) && left.append(",") : left.append(" ") && left.append(blanks);
  if (!ok || !left.append(right)) return ssheet_err::kNoMemory;
  return stack_.push(std::move(left)) ? 0 : ssheet_err::kNoMemory;
}

// Brackets the top piece in place, leaving out a bracket that a space token has already written
// with its blanks: after " (A1" just ")" is added. The flags hold for one parenthesis and are then
// cleared.
long Printer::paren() {
  if (stack_.size() < 1) return ssheet_err::kSyntax;
  Piece &top = stack_.top();
  bool ok = true;
  if (!openWritten_) ok = top.prepend("(", 1);
  if (ok && !closeWritten_) ok = top.append(")");
  openWritten_ = closeWritten_ = false;
  return ok ? 0 : ssheet_err::kNoMemory;
}

// The characters between double quotes, each double quote doubled, in UTF-8.
long Printer::string(const uint8_t *chars, uint32_t count, bool wide, Piece *out) {
  // Room for twice the count, in case every character is a double quote, and for the terminator.
  auto *units = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(count) * 2 + 1) * sizeof(char16_t)));
  if (units == nullptr) return ssheet_err::kNoMemory;
  size_t n = 0;
  for (uint32_t i = 0; i < count; i++) {
    // Wide characters are two bytes, low byte first; narrow ones are one byte taken directly as
    // the code unit. The caller must have made sure that the bytes are there.
    char16_t u = wide ? static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8)) : chars[i];
    // A zero unit would end the text early: it is kept as the character it stands for in no text at all.
    if (u == 0) continue;
    units[n++] = u;
    if (u == u'"') units[n++] = u'"';
  }
  units[n] = 0;
  char *utf8 = Ustring_unicodeToUtf8(units);
  Pal_Mem_free(units);
  if (utf8 == nullptr) return ssheet_err::kNoMemory;
  bool ok = out->append("\"") && out->append(utf8) && out->append("\"");
  Pal_Mem_free(utf8);
  return ok ? 0 : ssheet_err::kNoMemory;
}

// Prints the next array constant. Its header is a byte with the columns less one and a word with
// the rows less one, so 1 and 1 announce two by two, printed like {1,2;3,4}. The elements follow
// row by row, each starting with its type.
long Printer::array() {
  if (trailing_ == nullptr || trailingEnd_ - trailing_ < 3) return ssheet_err::kSyntax;
  const uint32_t columns = static_cast<uint32_t>(trailing_[0]) + 1;
  const uint32_t rows = static_cast<uint32_t>(SSheet_readU16(trailing_ + 1)) + 1;
  const uint8_t *p = trailing_ + 3;
  Piece out;
  if (!out.append("{")) return ssheet_err::kNoMemory;
  for (uint32_t r = 0; r < rows; r++) {
    for (uint32_t c = 0; c < columns; c++) {
      if (c != 0 || r != 0)
        if (!out.append(c == 0 ? ";" : ",")) return ssheet_err::kNoMemory;
      if (p >= trailingEnd_) return ssheet_err::kSyntax;
      const size_t left = static_cast<size_t>(trailingEnd_ - p);
      const uint8_t type = p[0];
      if (type == ssheet_element::kString) {
        if (left < 4) return ssheet_err::kSyntax;
        const uint32_t count = SSheet_readU16(p + 1);
        const bool wide = (p[3] & 1) != 0;
        // A type byte, a two-byte count, a flag byte and the characters: three wide characters
        // take 4 + 3 * 2 = 10 bytes. The size is checked before any character is read.
        const size_t size = 4 + static_cast<size_t>(count) * (wide ? 2 : 1);
        if (size > left) return ssheet_err::kSyntax;
        if (long err = string(p + 4, count, wide, &out)) return err;
        p += size;
        continue;
      }
      // Every other kind of element takes nine bytes, the type and eight more, even where just one
      // of them is used.
      if (left < 9) return ssheet_err::kSyntax;
      bool ok = true;
      if (type == ssheet_element::kNumber) {
        // Fifteen significant digits, as tNum prints: six would lose the constants of a saved formula.
        double value = 0;
        std::memcpy(&value, p + 1, 8);
        char *number = SSheet_doubleToString(value);
        if (number == nullptr) return ssheet_err::kNoMemory;
        ok = out.append(number);
        Pal_Mem_free(number);
      } else if (type == ssheet_element::kBoolean) {
        const char *word = SSheet_getBooleanText(p[1], loc_->functionNames);
        ok = out.append(word != nullptr ? word : "");
      } else if (type == ssheet_element::kError) {
        ok = out.append(SSheet_Error_getBoolErr(p[1]));
      } else {
        return ssheet_err::kSyntax;
      }
      if (!ok) return ssheet_err::kNoMemory;
      p += 9;
    }
  }
  if (!out.append("}")) return ssheet_err::kNoMemory;
  // Moved on after the whole array was read, so the next array token finds its own constants here.
  trailing_ = p;
  return pushOperand(std::move(out));
}

// Appends the sheet's name and "!" to out. An index with the top bit set writes nothing and does
// not count as missing; a sheet that cannot be found, or lies in another workbook, writes "#REF!"
// and does.
long Printer::sheetPrefix(uint16_t index, Piece *out, bool *missing) {
  *missing = false;
  if ((index & 0x8000) != 0) return 0;
  uint16_t position = 0;
  int external = 0;
  const CompactTable_Worksheet *sheet = nullptr;
  if (workbook_ != nullptr && CompactTable_Linked_getWorksheetIndex(workbook_, index, &position, &external) == 0 &&
      external == 0)
    sheet = CompactTable_Workbook_getWorksheetByIndex(workbook_, position);
  if (sheet == nullptr || sheet->name == nullptr) {
    *missing = true;
    return out->append("#REF!") ? 0 : ssheet_err::kNoMemory;
  }
  // The name with every single quote doubled, quoted when it must be.
  const size_t n = ustrlen(sheet->name);
  // Twice the length covers a name made up of single quotes alone, plus the terminator.
  auto *escaped = static_cast<char16_t *>(Pal_Mem_malloc((2 * n + 1) * sizeof(char16_t)));
  if (escaped == nullptr) return ssheet_err::kNoMemory;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    escaped[k++] = sheet->name[i];
    if (sheet->name[i] == u'\'') escaped[k++] = u'\'';
  }
  escaped[k] = 0;
  char *utf8 = Ustring_unicodeToUtf8(escaped);
  Pal_Mem_free(escaped);
  if (utf8 == nullptr) return ssheet_err::kNoMemory;
  // The test is made on the name as stored, not on the escaped copy. A name It's that needs quotes
  // comes out as 'It''s'! with them.
  const bool quote = SSheet_Utils_SheetNameNeedsQuotes(sheet->name) != 0;
  bool ok = (!quote || out->append("'")) && out->append(utf8) && (!quote || out->append("'")) && out->append("!");
  Pal_Mem_free(utf8);
  return ok ? 0 : ssheet_err::kNoMemory;
}

// After the token code, and the two-byte sheet index if there is one, a cell is a three-byte row
// and a column word; an area is two such rows and then two column words. The column words also
// carry the relative flags, for row and column alike.
long Printer::reference(const uint8_t *t, bool area, bool hasSheet) {
  Piece out;
  const uint8_t *p = t + 1;
  if (hasSheet) {
    bool missing = false;
    if (long err = sheetPrefix(SSheet_readU16(p), &out, &missing)) return err;
    if (missing && missingSheet_) return pushOperand(std::move(out));
    p += 2;
  }
  char text[SSheet_RefStringMax];
  if (!area) {
    const uint32_t row = biff_ ? SSheet_readU24(p) & 0xFFFF : SSheet_readU24(p) & 0xFFFFF;
    const uint16_t word = SSheet_readU16(p + 3);
    const uint32_t column = biff_ ? word & 0xFF : word & SSheet_ColumnMask;
    // A set flag means relative, so a clear one asks for the dollar sign.
    SSheet_Utils_getCellRefString(column, row, (word & SSheet_ColumnRelative) == 0, (word & SSheet_RowRelative) == 0,
                                  biff_, text);
  } else {
    const uint32_t rowMask = shortRows_ ? 0xFFFF : 0xFFFFF;
    const uint16_t first = SSheet_readU16(p + 6);
    const uint16_t last = SSheet_readU16(p + 8);
    SSheet_RangeRef r = {};
    r.kind = SSheet_RangeRef_Area;
    r.firstRow = SSheet_readU24(p) & rowMask;
    r.lastRow = SSheet_readU24(p + 3) & rowMask;
    r.firstColumn = biff_ ? first & 0xFF : first & SSheet_ColumnMask;
    r.lastColumn = biff_ ? last & 0xFF : last & SSheet_ColumnMask;
    r.firstColumnAbsolute = (first & SSheet_ColumnRelative) == 0;
    r.firstRowAbsolute = (first & SSheet_RowRelative) == 0;
    r.lastColumnAbsolute = (last & SSheet_ColumnRelative) == 0;
    r.lastRowAbsolute = (last & SSheet_RowRelative) == 0;
    // Whole rows (or columns) are written short only when the spanning parts are relative, as "1:5"
    // compiles them; "$A$1:$XFD$5" keeps its dollars.
    const bool columnsRelative = !r.firstColumnAbsolute && !r.lastColumnAbsolute;
    const bool rowsRelative = !r.firstRowAbsolute && !r.lastRowAbsolute;
    // Rows are tested first, so a relative area over the whole sheet is written as rows. With both
    // columns relative and running from 0 to the limit, rows 0 to 4 print as "1:5".
    if (r.firstColumn == 0 && r.lastColumn >= maxColumn_ && columnsRelative)
      r.kind = SSheet_RangeRef_Rows;
    else if (r.firstRow == 0 && r.lastRow >= maxRow_ && rowsRelative)
      r.kind = SSheet_RangeRef_Columns;
    SSheet_Utils_getCompleteRefString(&r, text);
  }
  if (!out.append(text)) return ssheet_err::kNoMemory;
  return pushOperand(std::move(out));
}

// Takes count arguments off the stack and pushes the name with its bracketed list. The name comes
// from the localisation record, so the text follows the registered language.
long Printer::call(int32_t function, int32_t count) {
  const int32_t index = SSheet_funcIdToNameIndex(function);
  if (index < 0 || loc_->functionNames[index] == nullptr) return ssheet_err::kUnnamedFunction;
  // Blanks on top of the arguments stood before the function's name.
  Piece blanks;
  // Strictly more pieces than arguments, so that blanks which are themselves the last argument are
  // not taken. With A1 and a space on the stack, a sum of one argument gives " SUM(A1)".
  if (stack_.size() > static_cast<size_t>(count) && stack_.top().blanksOnly()) blanks = stack_.pop();
  if (stack_.size() < static_cast<size_t>(count)) return ssheet_err::kSyntax;
  Piece *args = nullptr;
  if (count > 0) {
    args = static_cast<Piece *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(Piece)));
    if (args == nullptr) return ssheet_err::kNoMemory;
  }
  int32_t made = 0;
  long err = 0;
  // The last argument is on top, so the array is filled from its end and reads in order
  // afterwards.
  for (int32_t i = count - 1; i >= 0; i--) {
    // The size test above is not enough: a missing argument with blanks under it uses up two
    // pieces, so the stack can run out early.
    if (stack_.size() == 0) {
      err = ssheet_err::kSyntax;
      break;
    }
    Piece arg = stack_.pop();
    // A missing argument right after blanks: the blanks are that argument's text.
    if (arg.length() == 0 && stack_.size() != 0 && stack_.top().blanksOnly()) arg = stack_.pop();
    new (&args[i]) Piece(std::move(arg));
    made++;
  }
  Piece out;
  if (err == 0) {
    bool ok = out.append(blanks) && out.append(loc_->functionNames[index]) && out.append("(");
    for (int32_t i = 0; ok && i < count; i++) ok = (i == 0 || out.append(",")) && out.append(args[i]);
    // A space token may already have put ")" after the last argument, as in "A1 )", and then none
    // is added. A call without arguments writes its own and leaves the flag alone.
    if (ok && !(closeWritten_ && count > 0)) ok = out.append(")");
    if (count > 0) closeWritten_ = false;
    if (!ok) err = ssheet_err::kNoMemory;
  }
  // The array is raw memory filled from the end, so exactly the slots from count - made on were
  // constructed. If one of three failed after two, these are 1 and 2.
  for (int32_t i = count - made; i < count; i++) args[i].~Piece();
  Pal_Mem_free(args);
  if (err != 0) return err;
  // Pushed as an operand, so that blanks still waiting below join the front of the call.
  return pushOperand(std::move(out));
}

// The kinds come in pairs, even for spaces and odd for line breaks: plain blanks, blanks before an
// opening bracket and blanks before a closing one. The last two act on the piece on top and need
// one there.
long Printer::space(uint8_t kind, uint8_t count) {
  if (count == 0) return 0;
  if (kind > ssheet_space::kLineBreaksBeforeClose) return ssheet_err::kSyntax;
  const char c = (kind & 1) != 0 ? '\n' : ' ';
  Piece blanks;
  if (!blanks.repeat(c, count)) return ssheet_err::kNoMemory;
  // Plain blanks go through pushOperand too, so a run of spaces and line breaks gathers in one
  // piece.
  if (kind <= ssheet_space::kLineBreaks) return pushOperand(std::move(blanks));
  if (stack_.size() == 0) return ssheet_err::kSyntax;
  Piece &top = stack_.top();
  if (kind <= ssheet_space::kLineBreaksBeforeOpen) {
    // The bracket has to be written now, because the blanks stand outside it; the flag tells
    // paren() not to write a second one.
    if (!blanks.append("(") || !top.prepend(blanks.text(), blanks.length())) return ssheet_err::kNoMemory;
    openWritten_ = true;
  } else {
    // Here the blanks stand inside the bracket. The flag is taken up by paren() or by a call with
    // arguments, whichever comes next.
    if (!top.append(blanks) || !top.append(")")) return ssheet_err::kNoMemory;
    closeWritten_ = true;
  }
  return 0;
}

// Prints one token. The caller has made sure that its bytes lie within the formula, so the
// operands are read at fixed offsets.
long Printer::token(const uint8_t *t, size_t size) {
  static const char *const operators[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>"};
  const uint8_t base = SSheet_getTokenCode(t[0]);
  char number[32];
  switch (base) {
    case kExp:
    case kMemArea:
      return 0;
    case kAdd: case kSub: case kMul: case kDiv: case kPower: case kConcat:
    case kLT: case kLE: case kEQ: case kGE: case kGT: case kNE:
      // The table is indexed by distance from kAdd, so its order must be that of the token codes
      // from kAdd to kNE.
      return binary(operators[base - kAdd]);
    case kIsect:
      return isect(false);
    case kUnion:
      return isect(true);
    case kUplus:
      return unary("+", false);
    case kUminus:
      return unary("-", false);
    case kPercent:
      return unary("%", true);
    case kParen:
      return paren();
    case kMissArg:
      // Pushed directly and not through pushOperand: joined to waiting blanks, the missing
      // argument would no longer be an empty piece, which call() looks for.
      return stack_.push(Piece()) ? 0 : ssheet_err::kNoMemory;
    case kStr: {
      Piece out;
      if (long err = string(t + 3, t[1], (t[2] & 1) != 0, &out)) return err;
      return pushOperand(std::move(out));
    }
    case kErr:
      return pushOperand(SSheet_Error_getBoolErr(t[1]));
    case kRefErr:
    case kAreaErr:
      return pushOperand("#REF!");
    case kBool: {
      const char *word = SSheet_getBooleanText(t[1], loc_->functionNames);
      return pushOperand(word != nullptr ? word : "");
    }
    case kInt:
      Pal_sprintf(number, "%d", SSheet_readU16(t + 1));
      return pushOperand(number);
    case kNum: {
      double value = 0;
      std::memcpy(&value, t + 1, 8);
      char *text = SSheet_doubleToString(value);
      if (text == nullptr) return ssheet_err::kNoMemory;
      long err = pushOperand(text);
      // pushOperand has made its own copy, so the text can be freed whether or not it succeeded.
      Pal_Mem_free(text);
      return err;
    }
    case kArray:
      return array();
    case kFunc: {
      const uint16_t function = SSheet_readU16(t + 1);
      // This token carries no argument count; a function without a fixed one cannot be printed
      // from it.
      const int32_t count = SSheet_getFixedArgumentCount(function);
      if (count < 0) return ssheet_err::kSyntax;
      return call(function, count);
    }
    case kFuncVar: {
      const uint16_t function = SSheet_readU16(t + 2);
      if ((function & 0x8000) != 0) return ssheet_err::kSyntax;
      // With the narrow format the top bit is not part of the count: 0x83 means three arguments.
      int32_t count = biff_ ? t[1] & 0x7F : t[1];
      // With nothing on the stack there is no argument to take, so these two are printed with
      // empty brackets whatever count was stored.
      if ((function == kFunctionRow || function == kFunctionColumn) && stack_.size() == 0) count = 0;
      return call(function, count);
    }
    case kRef:
      return reference(t, false, false);
    case kArea:
      return reference(t, true, false);
    case kRef3d:
      return reference(t, false, true);
    case kArea3d:
      return reference(t, true, true);
    case kAttr:
      switch (t[1]) {
        case ssheet_attr::kSum:
          // This attribute stands for a SUM of the one piece on top.
          return call(kFunctionSum, 1);
        case ssheet_attr::kVolatile:
        case ssheet_attr::kIf:
        case ssheet_attr::kSkip:
        case ssheet_attr::kChoose:
          // These attributes add no text; the function they belong to is printed by its own token.
          return 0;
        case ssheet_attr::kSpace:
          return space(t[2], t[3]);
        default:
          return ssheet_err::kSyntax;
      }
    default:
      (void)size;
      return ssheet_err::kSyntax;
  }
}

long Printer::run(char **text) {
  size_t position = 0;
  while (position < tokenLength_) {
    const uint8_t *t = code_ + position;
    const uint8_t *next = t;
    if (SSheet_nextToken(&next, code_ + tokenLength_) != 0) return ssheet_err::kSyntax;
    const size_t size = static_cast<size_t>(next - t);
    // Checked before token() runs, since it reads the operands without testing for the end.
    if (size > static_cast<size_t>(tokenLength_ - position)) return ssheet_err::kSyntax;
    if (long err = token(t, size)) return err;
    position += size;
  }
  // More than one piece means operands that nothing joined; none means an empty formula. Neither
  // has a text.
  if (stack_.size() != 1) return ssheet_err::kSyntax;
  Piece result = stack_.pop();
  char *out = result.release();
  if (out == nullptr) return ssheet_err::kNoMemory;
  *text = out;
  return 0;
}

}  // namespace

// Prints a formula to a new UTF-8 text that the caller frees with Pal_Mem_free. A null bytecode is
// no error: it returns 0 with the text null, so success alone does not promise a text. On failure
// the text stays null.
long SSheet_printFormula(CompactTable_Workbook *workbook, const uint8_t *bytecode, uint16_t tokenLength,
                         uint16_t totalLength, int32_t maxColumn, int32_t maxRow, int missingSheet, char **text,
                         WenaxContext *ctx) {
  if (text == nullptr || ctx == nullptr) return ssheet_err::kMissingArgument;
  *text = nullptr;
  if (bytecode == nullptr) return 0;
  const SSheet_Localisation *loc = SSheet_getLocalisation(ctx);
  if (loc == nullptr) return ssheet_err::kBadArgument;
  Printer printer(workbook, bytecode, tokenLength, totalLength, maxColumn, maxRow, missingSheet, loc);
  return printer.run(text);
}

// The same for a formula of a document, whose workbook supplies the sheet names. Without a
// document the workbook is null, and references that look up a sheet print "#REF!".
long SSheet_convertBytecodeToFormula(Edr *document, const uint8_t *bytecode, uint16_t tokenLength,
                                     uint16_t totalLength, int32_t maxColumn, int32_t maxRow, int missingSheet,
                                     char **text, WenaxContext *ctx) {
  CompactTable_Workbook *workbook = document != nullptr ? CompactTable_Workbook_retrieveFromEdr(document) : nullptr;
  return SSheet_printFormula(workbook, bytecode, tokenLength, totalLength, maxColumn, maxRow, missingSheet, text, ctx);
}
