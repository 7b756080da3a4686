// The formula interpreter: the token loop, cells and references, function calls, IF and the other
// attributes, array constants, memory areas, and SUMIF and COUNTIF with their criteria.
#include "ssheet/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "interpreter_state.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"
#include "ssheet/names.h"
#include "ssheet/refs.h"

using namespace ssheet_token;
using namespace ssheet_interp;

namespace {

// Operator tokens 0x03 to 0x0E and the functions that execute them.
constexpr int32_t kOperatorFunctions[] = {
    ssheet_fn::kAdd,   ssheet_fn::kSubtract,     ssheet_fn::kMultiply, ssheet_fn::kDivide,
    ssheet_fn::kPower, ssheet_fn::kConcatenate,  ssheet_fn::kLess,     ssheet_fn::kLessEqual,
    ssheet_fn::kEqual, ssheet_fn::kGreaterEqual, ssheet_fn::kGreater,  ssheet_fn::kNotEqual,
};

// Whether the interpreter executes a base code.
bool executed(uint8_t base) {
  // Codes listed here, and those from 0x2C up other than the two 3-D reference codes, make run()
  // stop with kName before the token's size or body is looked at.
  switch (base) {
    case 0x01:
    case 0x02:
    case kRange:
    case kExtended:
    case 0x1A:
    case 0x1B:
    case kName:
    case kMemErr:
    case kMemNoMem:
    case kMemFunc:
      return false;
    default:
      return base < 0x2C || base == kRef3d || base == kArea3d;
  }
}

// Booleans, empty cells and DirectNumber values do not count as numeric, so unary() leaves them as
// they are and SUMIF adds nothing for them.
bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

SSheet_Value numberValue(double x) {
  SSheet_Value v = {};
  v.kind = SSheet_ValueKind_Number;
  v.scalar.number = x;
  return v;
}

// The meaning of the integer depends on the kind: 0 or 1 for a boolean, the BIFF code for an
// error, and for an empty value the number of missing cells it stands for.
SSheet_Value scalarValue(uint32_t kind, int32_t integer) {
  SSheet_Value v = {};
  v.kind = kind;
  v.scalar.integer = integer;
  return v;
}

// The failures that are error values of cells: #VALUE!, #REF!, #NUM!, #NULL!, #N/A and #DIV/0!.
bool isCellError(long err) { return err >= ssheet_err::kValue && err <= ssheet_err::kDivideByZero; }

// The formats that a formula ending in anything but a function does not take on: dates without times.
bool isDateFormat(int32_t format) {
  return (format >= 14 && format <= 17) || format == 30 || format == 31 || (format >= 55 && format <= 58);
}

// The functions for which a reference stays a reference.
bool wantsReference(int32_t function) {
  return function == ssheet_fn::kRow || function == ssheet_fn::kColumn || function == ssheet_fn::kRows ||
         function == ssheet_fn::kColumns || function == ssheet_fn::kOffset;
}

// A string's text from its count, flags and characters (8-bit, or UTF-16 with flags bit 0).
char16_t *readChars(const uint8_t *chars, uint32_t count, uint8_t flags) {
  // The block belongs to the caller, who gets null when memory runs out. Nothing here checks that
  // the characters are really there, so the caller has to know it; array() compares the byte count
  // with what is left of the trailing data first.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((size_t{count} + 1) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; i++)
    text[i] = (flags & 1) != 0 ? static_cast<char16_t>(SSheet_readU16(chars + 2 * i)) : static_cast<char16_t>(chars[i]);
  text[count] = 0;
  return text;
}

// Declared ahead because readCell() needs it, while its definition is shared with
// SSheet_getValueFromCellFormat(). A string it returns is a fresh copy that the caller must own.
long valueOfCell(CompactTable_Workbook *workbook, const CompactTable_CellFormat *cell, SSheet_Value *value);

// Criteria of SUMIF and COUNTIF, read from their value.
struct Criteria {
  int32_t op = -1;  // the comparison's function number; -1 for equality
  // A string here points into the criteria's own text, after any comparison sign, so it must not
  // be freed and lasts only as long as that text.
  SSheet_Value value = {};
  bool matchesNothing = false;  // a criteria kind that the parser does not read
  bool equalsSign = false;      // the text is exactly "=", which matches empty cells too
};

// Evaluates one formula: run() executes the tokens against the stack, then finish() turns the last
// value into the result. An area is pushed as one entry per cell, and each entry carries the index
// of its area record, which is how a call later finds out how many entries one argument takes up.
class Interpreter {
 public:
  explicit Interpreter(SSheet_ParserContext *cx) : cx_(cx) { current_.area = -1; }
  // The destructor frees the area records by hand, so a copy would free the same block a second
  // time.
  Interpreter(const Interpreter &) = delete;
  Interpreter &operator=(const Interpreter &) = delete;
  ~Interpreter() { Pal_Mem_free(areas_.areas); }

  long run();
  // The formula's value; its text is the caller's when the code is 0 and freed otherwise.
  long finish(long err, SSheet_Value *result);

 private:
  // Stack and values.
  long push(const SSheet_Value &value, int32_t area = -1, int32_t position = -1);
  bool pop(Entry *entry);
  // Hands a text over to strings_, which keeps it for as long as the interpreter lives; finish()
  // releases the one text that leaves with the result.
  bool keepText(char16_t *text) { return strings_.add(text); }
  long readCell(CompactTable *grid, int32_t row, int32_t column, SSheet_Value *value);
  long grow(uint64_t cells);
  long resolveSheet(uint16_t link, CompactTable **grid);
  long appendArea(const SSheet_AreaRecord &record, int32_t *index);

  // Tokens.
  long dispatch(uint8_t base, const uint8_t *token, uint32_t size);
  int32_t consumerOf(uint32_t after, int64_t *argument);
  bool keepsReference(uint32_t after);
  bool criteriaRange(uint32_t after);
  bool lookupColumns(uint32_t after);
  long reference(uint8_t base, const uint8_t *token, uint32_t size);
  long area(uint8_t base, const uint8_t *token, uint32_t size);
  long walkArea(SSheet_AreaRecord record, CompactTable *grid);
  long callFunction(int32_t function, int32_t count, bool isOperator);
  long expandReference(const SSheet_Value &reference);
  long attribute(const uint8_t *token, uint32_t size);
  long unary(double factor);
  long string(const uint8_t *token, uint32_t size);
  long array();
  void listFunction(int32_t function);

  // Memory areas.
  long memOpen(const uint8_t *token);
  long memOperand(uint8_t base, const uint8_t *token);
  long memOperator(uint8_t base);
  long memFinish();
  uint32_t groupEnd(uint32_t group) const {
    return group + 1 < groups_.size() ? groups_[group + 1].start : rects_.size();
  }

  // SUMIF and COUNTIF.
  long countIf();
  long sumIf(int32_t count);
  long parseCriteria(const SSheet_Value &value, Criteria *criteria);
  long matches(const SSheet_Value &cell, const Criteria &criteria, bool *match);
  template <typename Visit>
  long visitRange(Visit visit);

  SSheet_ParserContext *cx_;
  Vec<Entry> stack_;
  // Stays true once anything has been pushed, even if the stack is emptied again; it tells ROW()
  // and COLUMN() without an argument from calls that may have one.
  bool everPushed_ = false;
  // Byte offset of the next token. The token handlers move it themselves, since IF and its skips
  // jump.
  uint32_t position_ = 0;
  // Base code of the last token that was executed without failing; finish() uses it to decide
  // about date formats.
  uint8_t lastToken_ = 0;
  // The value produced last, which is what finish() returns. It is kept apart from the stack, so
  // code that changes the top entry in place has to update it as well.
  Entry current_ = {};
  // Records are added but not removed during the evaluation, so an index held by a stack entry
  // stays good; a pointer to a record does not, because the array may move when it grows.
  SSheet_AreaList areas_ = {};
  Blocks strings_;
  // Element arrays and area-list blocks that stack values point to and that have to live until the
  // evaluation ends.
  Blocks transient_;
  // Bytes of the current memory area still to be executed. While it is not 0, references are
  // collected as rectangles instead of being read.
  uint32_t memRemaining_ = 0;
  uint32_t memOperands_ = 0;
  bool inMem_ = false;
  // Each group is a run of rects_ given by its start alone; it ends where the next group starts,
  // or at the end of rects_ for the last one. Popping a group therefore merges its rectangles into
  // the one before.
  Vec<Group> groups_;
  Vec<Rect> rects_;
  // Array constants lie one after the other in the trailing data, in the order of their tokens, so
  // each one starts where the one before it ended.
  uint32_t trailingCursor_ = 0;
  // Running total of cells for the whole formula, so that many moderate areas reach the limit just
  // as one huge area does.
  uint64_t cells_ = 0;
};

// Area and position tie a cell to its area record and to its place in the walk over that area;
// both are -1 for a value that stands alone.
long Interpreter::push(const SSheet_Value &value, int32_t area, int32_t position) {
  // The stack grows to 100 entries at first, then fivefold while small, then twofold.
  auto growth = [](uint64_t c) -> uint64_t { return c < 100 ? 100 : c < 10000 ? c * 5 : c * 2; };
  // With this growth the capacities run 100, 500, 2500, 12500, 25000 and so on.
  if (!stack_.reserveOne(growth)) return ssheet_err::kNoMemory;
  Entry e = {value, area, position};
  stack_.append(e);
  current_ = e;
  everPushed_ = true;
  return 0;
}

// Leaves current_ alone, so after a pop the value produced last is still the one finish() would
// return. An empty stack gives false and leaves the entry untouched.
bool Interpreter::pop(Entry *entry) {
  if (stack_.empty()) return false;
  *entry = stack_.back();
  stack_.pop();
  return true;
}

// Callers add their cells before reading or allocating anything for them, so an oversized area
// fails early with kValue. A total exactly at the limit still passes.
long Interpreter::grow(uint64_t cells) {
  cells_ += cells;
  return cells_ > SSheet_MaxFormulaCells ? ssheet_err::kValue : 0;
}

long Interpreter::readCell(CompactTable *grid, int32_t row, int32_t column, SSheet_Value *value) {
  const CompactTable_CellAddress address = {row, column};
  const CompactTable_CellFormat *entry =
      grid != nullptr ? CompactTable_findCellFormat(grid->cellFormats, &address) : nullptr;
  if (long err = valueOfCell(grid != nullptr ? grid->workbook : nullptr, entry, value)) return err;
  // The text was copied for this value and has no owner yet, so it goes to strings_ before
  // anything else can fail.
  if (value->kind == SSheet_ValueKind_String && !keepText(value->pointer.text)) return ssheet_err::kNoMemory;
  // The first stored cell that is read gives the formula its number format, -1 meaning that none
  // is set yet. A missing cell has no format and leaves the choice to the next one.
  if (entry != nullptr && cx_->resultFormat == -1) cx_->resultFormat = entry->formatIndex;
  return 0;
}

// Turns the link number of a 3-D token into a grid of this workbook. Links to another workbook and
// positions of 0xFFFF give kRef. References and areas turn that into a #REF! value and go on,
// whereas memFinish() lets it fail the formula.
long Interpreter::resolveSheet(uint16_t link, CompactTable **grid) {
  *grid = nullptr;
  CompactTable_Workbook *workbook = cx_->grid != nullptr ? cx_->grid->workbook : nullptr;
  uint16_t position = 0;
  int external = 0;
  if (CompactTable_Linked_getWorksheetIndex(workbook, link, &position, &external) != 0 || external != 0 ||
      position == 0xFFFF)
    return ssheet_err::kRef;
  *grid = CompactTable_Workbook_getTableBySheetIndex(workbook, position);
  return *grid != nullptr ? 0 : ssheet_err::kRef;
}

long Interpreter::appendArea(const SSheet_AreaRecord &record, int32_t *index) {
  if (areas_.count == areas_.capacity) {
    uint64_t capacity = Pal_grownCapacity(areas_.capacity, 3);
    auto *grown = static_cast<SSheet_AreaRecord *>(Pal_Mem_realloc(areas_.areas, capacity * sizeof(SSheet_AreaRecord)));
    // A failed realloc leaves the old array in place, so areas_ remains consistent and the
    // destructor can still free it.
    if (grown == nullptr) return ssheet_err::kNoMemory;
    areas_.areas = grown;
    areas_.capacity = static_cast<uint32_t>(capacity);
  }
  *index = static_cast<int32_t>(areas_.count);
  areas_.areas[areas_.count++] = record;
  return 0;
}

// Records the functions named by function tokens; operators and the SUM attribute are not listed.
// Once the list is full, further ones are dropped silently and the evaluation goes on.
void Interpreter::listFunction(int32_t function) {
  if (cx_->functionCount < SSheet_ListedFunctions) cx_->functions[cx_->functionCount++] = function;
}

long Interpreter::run() {
  const uint32_t length = cx_->tokenLength;
  const uint8_t *bytecode = cx_->bytecode;
  // Each pass checks the code, measures the token and makes sure it ends within the token bytes
  // before dispatch() reads its body. The loop does not advance position_ itself, so every
  // successful path in dispatch() has to.
  while (position_ < length) {
    Pal_Thread_allowYield();
    const uint8_t *token = bytecode + position_;
    const uint8_t base = SSheet_getTokenCode(token[0]);
    if (!executed(base)) return ssheet_err::kName;
    const uint8_t *next = token;
    if (SSheet_nextToken(&next, bytecode + length) != 0) return ssheet_err::kName;
    const uint32_t size = static_cast<uint32_t>(next - token);
    if (size > length - position_) return ssheet_err::kName;
    if (long err = dispatch(base, token, size)) return err;
    // Set only after the token has succeeded, so after a failure it still names the token before.
    lastToken_ = base;
  }
  return 0;
}

long Interpreter::dispatch(uint8_t base, const uint8_t *token, uint32_t size) {
  switch (base) {
    case 0x00:
    // A unary plus changes nothing, not even the type of its operand.
    case kUplus:
      position_ += size;
      return 0;
    case kIsect:
    case kUnion:
      position_ += size;
      return memOperator(base);
    case kUminus:
      position_ += size;
      return unary(-1);
    case kPercent:
      position_ += size;
      return unary(0.01);
    // The tokens are in postfix order, so parentheses do not affect evaluation. Inside a memory
    // area they matter, because they close a group of rectangles into one operand.
    case kParen:
      position_ += size;
      return inMem_ && memRemaining_ != 0 ? memOperator(base) : 0;
    case kMissArg:
      position_ += size;
      // An omitted argument is an empty value with a count of 0, while a missing cell has a count
      // of 1 or more.
      return push(scalarValue(SSheet_ValueKind_Empty, 0));
    case kStr:
      return string(token, size);
    case kAttr:
      return attribute(token, size);
    case kErr:
      position_ += size;
      return push(scalarValue(SSheet_ValueKind_Error, token[1]));
    case kBool:
      position_ += size;
      return push(scalarValue(SSheet_ValueKind_Boolean, token[1]));
    case kInt:
      position_ += size;
      // The operand is an unsigned 16-bit number, 0 to 65535; a negative constant comes as a
      // positive one followed by the minus token.
      return push(scalarValue(SSheet_ValueKind_Integer, SSheet_readU16(token + 1)));
    case kNum: {
      double x = 0;
      // Copied bytewise because the number can lie at any address in the token bytes, where
      // reading it as a double directly could be misaligned.
      std::memcpy(&x, token + 1, sizeof x);
      position_ += size;
      return push(numberValue(x));
    }
    case kArray:
      position_ += size;
      return array();
    case kFunc: {
      const int32_t function = SSheet_readU16(token + 1);
      position_ += size;
      listFunction(function);
      // COUNTIF, like SUMIF below, bypasses callFunction(), because it has to see its range cell
      // by cell with positions, not as a flat list of arguments.
      if (function == ssheet_fn::kCountIf) return countIf();
      const int32_t count = SSheet_getFixedArgumentCount(function);
      // A function token carries no argument count, so a function without a fixed count cannot be
      // called this way, and neither can IF.
      if (count < 0 || function == ssheet_fn::kIf) return ssheet_err::kName;
      return callFunction(function, count, false);
    }
    case kFuncVar: {
      int32_t count = token[1];
      // With the column limit of .xls, the top bit of the count byte is not part of the count.
      // consumerOf() and the IF attribute mask it in the same way, and the three have to agree.
      if (cx_->maxColumn == CompactTable_Xls_MaxColumn) count &= 0x7F;
      const uint16_t number = SSheet_readU16(token + 2);
      position_ += size;
      if ((number & 0x8000) != 0) return ssheet_err::kName;
      const int32_t function = number;
      listFunction(function);
      // If nothing was ever pushed, there can be no argument on the stack, and looking for one
      // would fail the call with kValue. The count is therefore forced to 0, whatever the token
      // says.
      if ((function == ssheet_fn::kRow || function == ssheet_fn::kColumn) && !everPushed_) count = 0;
      // The IF attribute has already consumed the condition and chosen the branch, so the branch's
      // value is on the stack and is the result of the IF. Only the number format is left to
      // reset.
      if (function == ssheet_fn::kIf) {
        cx_->resultFormat = 0;
        return 0;
      }
      if (function == ssheet_fn::kSumIf) return sumIf(count);
      return callFunction(function, count, false);
    }
    case kRef:
    case kRef3d:
      return reference(base, token, size);
    case kArea:
    case kArea3d:
      return area(base, token, size);
    case kMemArea:
      position_ += size;
      return memOpen(token);
    case kRefErr:
    case kAreaErr:
      position_ += size;
      // A deleted reference is pushed as a value instead of ending the formula, so that functions
      // accepting errors can still receive it.
      return push(scalarValue(SSheet_ValueKind_Error, ssheet_biff::kRef));
    default:
      if (base >= kAdd && base <= kNE) {
        position_ += size;
        // The twelve binary operators have consecutive codes from kAdd to kNE, so the distance
        // from kAdd is the index into the table; its order must match the codes.
        return callFunction(kOperatorFunctions[base - kAdd], 2, true);
      }
      return ssheet_err::kName;
  }
}

// Follows the operand depth forward from the token after a reference to the token that consumes it: the
// function it calls (-1 for an operator, for none or for a malformed token) and which of its arguments,
// counted from 0, the reference makes.
int32_t Interpreter::consumerOf(uint32_t after, int64_t *argument) {
  *argument = -1;
  // Only the effect of each token on the stack depth is simulated; nothing is evaluated. It lets a
  // reference be handled according to the function that will take it, before that function's token
  // is reached.
  const uint8_t *bytecode = cx_->bytecode;
  const uint8_t *end = bytecode + cx_->tokenLength;
  const uint8_t *p = bytecode + after;
  int64_t above = 0;  // operands standing above the reference
  while (p < end) {
    const uint8_t base = SSheet_getTokenCode(p[0]);
    const uint8_t *next = p;
    if (SSheet_nextToken(&next, end) != 0 || next > end) return -1;
    int64_t pops = 0;
    int64_t pushes = 0;
    int32_t function = -1;
    switch (base) {
      case kUplus:
      // These leave the depth unchanged. A memory area token pushes nothing of its own here,
      // because the operands and operators it covers follow as ordinary tokens and are counted one
      // by one.
      case kParen:
      case kExtended:
      case kMemArea:
      case kMemErr:
      case kMemNoMem:
      case kMemFunc:
      case kMemAreaN:
      case kMemNoMemN:
      case 0x00:
        break;
      case kUminus:
      case kPercent:
        pops = pushes = 1;
        break;
      case kAttr:
        // The jumps of IF are not followed. The tokens of both branches are counted, and the
        // closing function token takes the condition and the branches together, so the depth still
        // works out.
        if (p[1] == ssheet_attr::kSum) {
          pops = pushes = 1;
          function = ssheet_fn::kSum;
        }
        break;
      case kFunc:
        function = SSheet_readU16(p + 1);
        // COUNTIF's count is given by hand, since this interpreter runs it outside the ordinary
        // call path.
        pops = function == ssheet_fn::kCountIf ? 2 : SSheet_getFixedArgumentCount(function);
        if (pops < 0) return -1;
        pushes = 1;
        break;
      case kFuncVar:
        pops = cx_->maxColumn == CompactTable_Xls_MaxColumn ? (p[1] & 0x7F) : p[1];
        function = SSheet_readU16(p + 2);
        pushes = 1;
        break;
      default:
        // Everything in this range takes two operands and leaves one; what remains is a token that
        // pushes a single operand.
        if (base >= kAdd && base <= kRange) {
          pops = 2;
          pushes = 1;
        } else {
          pushes = 1;
        }
        break;
    }
    // The token reaches below what was pushed after the reference, so it consumes the reference.
    // For SUMIF(A1,">0",B1), starting after A1, the text and B1 give above = 2; the function pops
    // 3, so A1 is argument 3 - 1 - 2 = 0. Starting after B1, above is 0 and the argument is 2.
    if (pops > above) {
      *argument = pops - 1 - above;
      return function;
    }
    above += pushes - pops;
    p = next;
  }
  return -1;
}

// Which argument it is makes no difference, so each reference that goes straight into one of these
// functions is kept. A result of -1, as for an operator, matches none of them.
bool Interpreter::keepsReference(uint32_t after) {
  int64_t argument = 0;
  return wantsReference(consumerOf(after, &argument));
}

// Whether a single cell is the range or the sum range of SUMIF or the range of COUNTIF, which are read as
// one-cell areas.
bool Interpreter::criteriaRange(uint32_t after) {
  // visitRange() and sumIf() pair cells by their position in an area record, which a plain single
  // value does not have.
  int64_t argument = 0;
  const int32_t function = consumerOf(after, &argument);
  return (function == ssheet_fn::kSumIf && (argument == 0 || argument == 2)) ||
         (function == ssheet_fn::kCountIf && argument == 0);
}

// Whether an area is the table of VLOOKUP or the range of MATCH, whose cells below the last row of the grid
// holding a cell can neither match nor move a position found.
bool Interpreter::lookupColumns(uint32_t after) {
  int64_t argument = 0;
  const int32_t function = consumerOf(after, &argument);
  return (function == ssheet_fn::kVLookup || function == ssheet_fn::kMatch) && argument == 1;
}

// Ends whole columns at the last row of the grid that holds a cell (the first row when it holds none).
void clipToUsedRows(SSheet_AreaIterator *it, const CompactTable *grid, int32_t maxRow) {
  // Only whole columns are shortened, that is, ranges from row 0 to the last row of the sheet. The
  // last entry of cellFormats is taken as the lowest cell, which relies on the list being ordered
  // by row. If that cell is in row 9, A:A becomes 10 cells.
  if (it->firstRow != 0 || it->lastRow < maxRow) return;
  int32_t last = 0;
  const int32_t count = grid != nullptr ? ArrayListPtr_size(grid->cellFormats) : 0;
  if (count > 0) {
    void *entry = nullptr;
    ArrayListPtr_get(grid->cellFormats, count - 1, &entry);
    if (entry != nullptr) last = static_cast<int32_t>(static_cast<const CompactTable_CellFormat *>(entry)->row);
  }
  it->lastRow = std::clamp(last, it->firstRow, it->lastRow);
}

// The body of a cell reference is a three-byte row followed by a two-byte column, whose bits
// outside the mask are not part of the column number.
CompactTable_CellAddress cellOf(const uint8_t *body) {
  return {static_cast<int32_t>(SSheet_readU24(body)), SSheet_readU16(body + 3) & SSheet_ColumnMask};
}

// The iterator's bounds with the first corner above and left of the last.
void normalise(SSheet_AreaIterator *it) {
  // Rows and columns are swapped independently, so B3:A5 becomes A3:B5. The walking loops and the
  // unsigned arithmetic of cellCount() both need the first corner to be the smaller one.
  if (it->firstRow > it->lastRow) std::swap(it->firstRow, it->lastRow);
  if (it->firstColumn > it->lastColumn) std::swap(it->firstColumn, it->lastColumn);
  it->currentRow = it->firstRow;
  it->currentColumn = it->firstColumn;
  it->step = 1;
  it->columnStep = 1;
}

// Bounds are inclusive, so A1:C10 is 10 * 3 = 30 cells. The factors are widened first because the
// product for a large area can exceed 32 bits.
uint64_t cellCount(const SSheet_AreaIterator &it) {
  return (uint64_t(it.lastRow - it.firstRow) + 1) * (uint64_t(it.lastColumn - it.firstColumn) + 1);
}

// A single cell ends up in one of four ways: a rectangle of an open memory area, a reference kept
// as such, a one-cell area for SUMIF and COUNTIF, or simply the value of the cell.
long Interpreter::reference(uint8_t base, const uint8_t *token, uint32_t size) {
  if (inMem_ && memRemaining_ != 0) {
    position_ += size;
    return memOperand(base, token);
  }
  // The search for the consumer has to start after this token, hence position_ + size while
  // position_ still points at it.
  const bool keep = keepsReference(position_ + size);
  const bool asArea = !keep && criteriaRange(position_ + size);
  position_ += size;
  CompactTable *grid = cx_->grid;
  CompactTable_CellAddress cell;
  if (base == kRef3d) {
    const SSheet_CellPosition p = SSheet_get3dAddress(token + 1);
    if (resolveSheet(static_cast<uint16_t>(p.sheet), &grid) != 0)
      return push(scalarValue(SSheet_ValueKind_Error, ssheet_biff::kRef));
    cell = {static_cast<int32_t>(p.row), static_cast<int32_t>(p.column)};
  } else {
    cell = SSheet_get2dAddress(token + 1);
  }
  if (keep) {
    SSheet_Value v = {};
    v.kind = SSheet_ValueKind_Reference;
    // The kept reference is a range whose two corners are the same cell. The cell is not read and
    // does not count towards the cell limit.
    v.scalar.first = cell;
    v.pointer.last = cell;
    return push(v);
  }
  if (asArea) {
    SSheet_AreaRecord record = {};
    record.iterator.firstRow = record.iterator.lastRow = cell.row;
    record.iterator.firstColumn = record.iterator.lastColumn = cell.column;
    normalise(&record.iterator);
    return walkArea(record, grid);
  }
  if (long err = grow(1)) return err;
  SSheet_Value v = {};
  if (long err = readCell(grid, cell.row, cell.column, &v)) return err;
  v.flags |= ssheet_value_flag::kFromReference;
  return push(v);
}

// Follows the same road as reference(), except that an area not kept as a reference is always
// walked cell by cell.
long Interpreter::area(uint8_t base, const uint8_t *token, uint32_t size) {
  if (inMem_ && memRemaining_ != 0) {
    position_ += size;
    return memOperand(base, token);
  }
  const bool keep = keepsReference(position_ + size);
  const bool lookup = !keep && lookupColumns(position_ + size);
  position_ += size;
  SSheet_AreaRecord record = {};
  // The link number of a 3-D area arrives in firstSheet and is resolved below; for a plain area
  // the formula's own grid is used.
  SSheet_extractCellArea(&record.iterator, base, token + 1, nullptr, 1);
  normalise(&record.iterator);
  CompactTable *grid = cx_->grid;
  if (base == kArea3d && resolveSheet(static_cast<uint16_t>(record.iterator.firstSheet), &grid) != 0)
    return push(scalarValue(SSheet_ValueKind_Error, ssheet_biff::kRef));
  if (keep) {
    // The area is still recorded, so that a function of areas sees how many the formula holds.
    int32_t index = 0;
    if (long err = appendArea(record, &index)) return err;
    SSheet_Value v = {};
    v.kind = SSheet_ValueKind_Reference;
    v.scalar.first = {record.iterator.firstRow, record.iterator.firstColumn};
    v.pointer.last = {record.iterator.lastRow, record.iterator.lastColumn};
    return push(v);
  }
  if (lookup) clipToUsedRows(&record.iterator, grid, cx_->maxRow);
  return walkArea(record, grid);
}

// Pushes the cells of the area down each column, then the next column, as cells of a new area record.
long Interpreter::walkArea(SSheet_AreaRecord record, CompactTable *grid) {
  SSheet_AreaIterator &it = record.iterator;
  // The size is checked before a record is made or a cell is read.
  if (long err = grow(cellCount(it))) return err;
  int32_t index = 0;
  // The record has to exist before the first push, because each entry carries its index. Its
  // pushed and walked counts are still 0 and are filled in once the loops are done.
  if (long err = appendArea(record, &index)) return err;
  uint32_t walked = 0;
  // Positions run down the columns: in A1:B3 the cells A1 to A3 are 0 to 2 and B1 is 3. SUMIF
  // pairs its two ranges by these numbers, so the order has to be the same for both.
  for (int32_t column = it.firstColumn; column <= it.lastColumn; column++) {
    for (int32_t row = it.firstRow; row <= it.lastRow; row++) {
      Pal_Thread_allowYield();
      SSheet_Value v = {};
      if (long err = readCell(grid, row, column, &v)) return err;
      v.flags |= ssheet_value_flag::kFromArea;
      if (long err = push(v, index, static_cast<int32_t>(walked))) return err;
      walked++;
    }
  }
  SSheet_AreaRecord &stored = areas_.areas[index];
  // Missing cells are pushed too, so both counts are equal here. callFunction() relies on pushed
  // to take the whole area off the stack as one argument.
  stored.pushed = stored.walked = walked;
  stored.iterator.moreCells = 0;
  stored.iterator.currentRow = it.lastRow;
  stored.iterator.currentColumn = it.lastColumn;
  return 0;
}

long Interpreter::callFunction(int32_t function, int32_t count, bool isOperator) {
  // A plain number as the last argument of IRR and RANK is told apart from the numbers of their ranges.
  if (((function == ssheet_fn::kIrr && count == 2) || (function == ssheet_fn::kRank && count == 3)) &&
      !stack_.empty()) {
    SSheet_Value &top = stack_.back().value;
    if (isNumeric(top) && (top.flags & ssheet_value_flag::kFromArea) == 0) {
      // The value is read before the kind changes, because an integer and a number are held in
      // different members.
      const double x = SSheet_Value_getValue(&top);
      top.kind = SSheet_ValueKind_DirectNumber;
      top.scalar.number = x;
    }
  }
  uint32_t taken = 0;
  if (count < 0) return ssheet_err::kValue;
  if (areas_.count == 0) {
    // Without any area record, one argument is exactly one stack entry.
    if (stack_.size() < static_cast<uint32_t>(count)) return ssheet_err::kValue;
    taken = static_cast<uint32_t>(count);
  } else {
    // The cells of an area come with the argument they make.
    uint32_t index = stack_.size();
    // Works down from the top of the stack, one argument per step. For SUM(A1:B3,5) the 5 takes
    // one entry and the top cell of the area leads to a record with pushed = 6, so taken is 7.
    for (int32_t i = 0; i < count; i++) {
      if (index == 0) return ssheet_err::kValue;
      const Entry &e = stack_[index - 1];
      uint32_t n = 1;
      if (e.area >= 0 && static_cast<uint32_t>(e.area) < areas_.count && areas_.areas[e.area].pushed > 0)
        n = areas_.areas[e.area].pushed;
      if (n > index) return ssheet_err::kValue;
      index -= n;
    }
    taken = stack_.size() - index;
  }
  // This points into the stack itself, so nothing may be pushed until the arguments have been
  // copied out and popped.
  const Entry *args = stack_.data() + (stack_.size() - taken);
  const uint8_t flags = SSheet_getFunctionFlags(function);

  SSheet_FunctionCall call;
  SSheet_evalInitialise(&call, cx_->ctx, function, static_cast<int32_t>(taken),
                        cx_->grid != nullptr ? cx_->grid->displayFlags : 0, nullptr, &areas_, cx_->edited,
                        cx_->formulaCell, cx_->maxColumn, cx_->maxRow);
  cx_->lastFunction = function;

  pal::MemPtr<SSheet_Value> block;
  long err = 0;
  if (taken > 0) {
    // Adds up the room needed when area lists and arrays are spread out behind their own entries.
    // It is kept in 64 bits and checked before the allocation, so neither the byte size nor the
    // 32-bit argument count can overflow.
    uint64_t total = taken;
    for (uint32_t i = 0; i < taken; i++) {
      const SSheet_Value &v = args[i].value;
      if (v.kind == SSheet_ValueKind_AreaList && function != ssheet_fn::kAreas) total += v.scalar.areas.cellCount;
      if (v.kind == SSheet_ValueKind_Array && (flags & ssheet_fnflag::kExpandArrays) != 0)
        total += uint64_t{v.scalar.array.columns} * v.scalar.array.rows;
    }
    if (total > INT32_MAX / sizeof(SSheet_Value)) return ssheet_err::kNoMemory;
    block.reset(static_cast<SSheet_Value *>(Pal_Mem_malloc(static_cast<size_t>(total) * sizeof(SSheet_Value))));
    if (!block) return ssheet_err::kNoMemory;
    SSheet_Value *out = block.get();
    // A function without handler takes the missing-function road whatever its arguments hold.
    const bool handled =
        function >= 0 && function < SSheet_FunctionCount && SSheet_FunctionMap[function].handler != nullptr;
    // Decides whether the function takes an argument. An error value fails the call with its own
    // code unless the function accepts errors, and a non-empty cell of an area fails it with
    // kValue unless the function accepts area cells.
    auto accept = [flags, handled](const SSheet_Value &v) -> long {
      if (!handled) return 0;
      if (v.kind == SSheet_ValueKind_Error && (flags & ssheet_fnflag::kErrors) == 0)
        return SSheet_Error_fromBiff(v.scalar.integer);
      if (v.kind != SSheet_ValueKind_Empty && (v.flags & ssheet_value_flag::kFromArea) != 0 &&
          (flags & ssheet_fnflag::kAreaCells) == 0)
        return ssheet_err::kValue;
      return 0;
    };
    for (uint32_t i = 0; i < taken && err == 0; i++) {
      const SSheet_Value &v = args[i].value;
      // Arguments are checked from left to right and the first refusal ends the copying, so with
      // two error arguments the first one decides the result.
      if ((err = accept(v)) != 0) break;
      *out++ = v;
      // The list value goes first and its cells follow directly behind it. AREAS gets the list
      // value alone.
      if (v.kind == SSheet_ValueKind_AreaList && function != ssheet_fn::kAreas) {
        for (uint32_t c = 0; c < v.scalar.areas.cellCount && err == 0; c++) {
          if ((err = accept(v.extra.cells[c])) == 0) *out++ = v.extra.cells[c];
        }
      }
    }
    // Array elements go behind all the arguments while the array value keeps its place. The
    // arguments {1,2} and 3 thus become array, 3, 1, 2, and the count is 4. The elements do not
    // pass through accept().
    if (err == 0 && (flags & ssheet_fnflag::kExpandArrays) != 0) {
      for (uint32_t i = 0; i < taken; i++) {
        const SSheet_Value &v = args[i].value;
        if (v.kind != SSheet_ValueKind_Array) continue;
        const uint32_t n = uint32_t{v.scalar.array.columns} * v.scalar.array.rows;
        for (uint32_t k = 0; k < n; k++) *out++ = v.pointer.elements[k];
      }
    }
    // An error that a cell can show is not returned yet: the arguments still have to come off the
    // stack and the error has to become the call's value. Other failures, such as lack of memory,
    // end the formula here.
    if (err != 0 && !isCellError(err)) return err;
    call.arguments = block.get();
    call.count = static_cast<int32_t>(out - block.get());
  }
  stack_.pop(taken);

  SSheet_Value result = {};
  // An argument the function does not take fails the call without calling it.
  if (err == 0) err = SSheet_evaluateFunction(&call, &result);
  // Whatever text or elements the handler made belong to this formula from here on.
  if (result.kind == SSheet_ValueKind_String && !keepText(result.pointer.text)) {
    result.pointer.text = nullptr;
    if (err == 0) err = ssheet_err::kNoMemory;
  } else if (result.kind == SSheet_ValueKind_Array && !transient_.add(result.pointer.elements)) {
    result.pointer.elements = nullptr;
    result.scalar.array = {0, 0};
    if (err == 0) err = ssheet_err::kNoMemory;
  }
  if (err == ssheet_err::kName) {
    // A function that cannot be evaluated does not stop the formula: it counts as 1 and the rest
    // is still calculated. missingFunctions is how the holder of the context can tell.
    cx_->missingFunctions++;
    result = numberValue(1.0);
    err = 0;
  }
  if (isCellError(err)) {
    // A call that fails with an error a cell can show gives that error as its value, which the functions
    // that take errors (ISERROR, TYPE and the like) see; any other function it reaches fails with it, and as
    // the formula's value it is the formula's failure.
    result = scalarValue(SSheet_ValueKind_Error, SSheet_Error_toBiff(err));
    err = 0;
  }
  if (err == 0) {
    if (result.kind == SSheet_ValueKind_Reference) {
      err = expandReference(result);
      // The pushes in expandReference() leave current_ at the last cell, so it is set back to the
      // reference, which is the value of the call itself.
      current_ = {result, -1, -1};
    } else {
      err = push(result);
    }
  }
  // Operators keep the format picked up from their operands; a function with a format of its own
  // replaces it, and -1 means it has none.
  if (!isOperator) {
    const int32_t format = SSheet_getFuncFormat(function);
    if (format != -1) cx_->resultFormat = format;
  }
  return err;
}

// Pushes the cells of a function's reference result row by row; a run of missing cells is one empty value
// that counts the run.
long Interpreter::expandReference(const SSheet_Value &reference) {
  // In contrast to walkArea(), cells go row by row and missing ones are joined into runs, so the
  // number of entries can be smaller than the number of cells.
  SSheet_AreaRecord record = {};
  SSheet_AreaIterator &it = record.iterator;
  it.firstSheet = it.lastSheet = 0;
  it.firstRow = reference.scalar.first.row;
  it.firstColumn = reference.scalar.first.column;
  it.lastRow = reference.pointer.last.row;
  it.lastColumn = reference.pointer.last.column;
  normalise(&it);
  // After normalising, the first corner holds the smallest row and column, so this catches any
  // reference that reaches above or left of the sheet. The failure comes after the call's own
  // errors were converted, so it fails the formula.
  if (it.firstRow < 0 || it.firstColumn < 0) return ssheet_err::kRef;
  if (long err = grow(cellCount(it))) return err;
  int32_t index = 0;
  if (long err = appendArea(record, &index)) return err;
  CompactTable *grid = cx_->grid;
  uint32_t pushed = 0;
  uint32_t walked = 0;
  int32_t run = 0;
  uint32_t runStart = 0;
  // Closes an open run, if there is one, with the position of its first cell. For A1:D1 with only
  // B1 stored, the entries are an empty run of 1 at position 0, B1 at position 1 and an empty run
  // of 2 at position 2, so pushed is 3 and walked is 4.
  auto flushRun = [&]() -> long {
    if (run == 0) return 0;
    SSheet_Value empty = scalarValue(SSheet_ValueKind_Empty, run);
    empty.flags = ssheet_value_flag::kFromArea;
    run = 0;
    pushed++;
    return push(empty, index, static_cast<int32_t>(runStart));
  };
  for (int32_t row = it.firstRow; row <= it.lastRow; row++) {
    for (int32_t column = it.firstColumn; column <= it.lastColumn; column++, walked++) {
      Pal_Thread_allowYield();
      const CompactTable_CellAddress address = {row, column};
      if (grid == nullptr || CompactTable_findCellFormat(grid->cellFormats, &address) == nullptr) {
        if (run++ == 0) runStart = walked;
        continue;
      }
      // The run has to go on the stack before the cell that ends it, or the entries would be out
      // of order.
      if (long err = flushRun()) return err;
      SSheet_Value v = {};
      if (long err = readCell(grid, row, column, &v)) return err;
      v.flags |= ssheet_value_flag::kFromArea;
      if (long err = push(v, index, static_cast<int32_t>(walked))) return err;
      pushed++;
    }
  }
  // The range may end in missing cells, and no stored cell follows to flush them.
  if (long err = flushRun()) return err;
  SSheet_AreaRecord &stored = areas_.areas[index];
  // callFunction() needs the number of entries and visitRange() the number of cells; after joined
  // runs the two differ.
  stored.pushed = pushed;
  stored.walked = walked;
  return 0;
}

long Interpreter::attribute(const uint8_t *token, uint32_t size) {
  const uint32_t start = position_;
  const uint32_t length = cx_->tokenLength;
  switch (token[1]) {
    case ssheet_attr::kIf: {
      // The condition is taken off the stack here, so the IF function token later finds only the
      // value of the chosen branch.
      Entry condition;
      if (!pop(&condition)) return ssheet_err::kValue;
      const SSheet_Value &v = condition.value;
      bool truth = false;
      switch (v.kind) {
        case SSheet_ValueKind_Integer:
        case SSheet_ValueKind_Boolean:
          truth = v.scalar.integer != 0;
          break;
        case SSheet_ValueKind_Number:
          truth = v.scalar.number != 0;
          break;
        case SSheet_ValueKind_String:
          return ssheet_err::kValue;
        case SSheet_ValueKind_Error:
          // An error as condition ends the formula with that error; it does not become a value
          // that an enclosing function could accept.
          return SSheet_Error_fromBiff(v.scalar.integer);
        default:
          // Kinds without a truth value of their own, such as an empty cell, count as false.
          break;
      }
      if (truth) {
        position_ += size;
        return 0;
      }
      // The distance counts from the end of the four-byte attribute: at offset 3 with a distance
      // of 7, the false branch starts at 3 + 4 + 7 = 14. A target past the end stops the loop.
      const uint32_t target = start + 4 + SSheet_readU16(token + 2);
      position_ = target < length ? target : length;
      // An IF without a false branch gives FALSE there.
      const uint8_t *t = cx_->bytecode + target;
      // With two arguments there is no false branch, and the jump lands on the IF function token
      // itself. FALSE is pushed as the value, and the token then runs as usual. The four bytes of
      // the token are known to be there before they are read.
      if (target + 4 <= length && t[0] == kFuncVar && SSheet_readU16(t + 2) == ssheet_fn::kIf) {
        const int32_t count = cx_->maxColumn == CompactTable_Xls_MaxColumn ? (t[1] & 0x7F) : t[1];
        if (count == 2) return push(scalarValue(SSheet_ValueKind_Boolean, 0));
      }
      return 0;
    }
    case ssheet_attr::kSkip: {
      // This distance counts from the start of the attribute plus one, not from its end as for IF:
      // at offset 10 with a distance of 8, execution goes on at 19.
      const uint32_t target = start + SSheet_readU16(token + 2) + 1;
      // Jumps only ever go forward; a target at or past the end finishes the formula.
      position_ = target > start && target < length ? target : length;
      return 0;
    }
    case ssheet_attr::kChoose:
      position_ += size;
      return 0;
    case ssheet_attr::kSum:
      position_ += size;
      // The attribute is a short form of SUM with one argument, so it takes the ordinary call
      // path.
      return callFunction(ssheet_fn::kSum, 1, false);
    case ssheet_attr::kVolatile:
      position_ += size;
      return 0;
    case ssheet_attr::kSpace:
    case ssheet_attr::kSpaceVolatile:
      position_ += size;
      // Spacing tokens inside a memory area are part of its byte count and have to be subtracted,
      // or the area would not end where it should.
      if (inMem_ && memRemaining_ != 0) {
        if (memRemaining_ < 4) return ssheet_err::kName;
        memRemaining_ -= 4;
      }
      return 0;
    default:
      return ssheet_err::kName;
  }
}

// Changes the top entry in place. Texts, errors, booleans and empty values pass unchanged, while a
// number that is a cell of an area gives kValue, because one factor cannot be applied to a whole
// area here.
long Interpreter::unary(double factor) {
  if (stack_.empty()) return ssheet_err::kValue;
  Entry &top = stack_.back();
  if (!isNumeric(top.value)) return 0;
  if (top.area >= 0 || (top.value.flags & ssheet_value_flag::kFromArea) != 0) return ssheet_err::kValue;
  // The result is a fresh number without flags, so it no longer counts as read from a reference;
  // 50% becomes 50 * 0.01 = 0.5.
  top.value = numberValue(SSheet_Value_getValue(&top.value) * factor);
  // No push takes place, so current_ has to be brought up to date by hand.
  current_ = top;
  return 0;
}

long Interpreter::string(const uint8_t *token, uint32_t size) {
  position_ += size;
  // The count is a single byte, so a text constant has at most 255 characters; the flags byte
  // follows it and the characters start at the fourth byte of the token.
  char16_t *text = readChars(token + 3, token[1], token[2]);
  if (text == nullptr || !keepText(text)) return ssheet_err::kNoMemory;
  SSheet_Value v = {};
  v.kind = SSheet_ValueKind_String;
  v.pointer.text = text;
  return push(v);
}

// An array constant from the trailing data: its size, then its elements in row order.
long Interpreter::array() {
  const uint32_t available = cx_->trailing != nullptr ? uint32_t{cx_->totalLength} - cx_->tokenLength : 0;
  const uint8_t *data = cx_->trailing;
  uint32_t at = trailingCursor_;
  // The three bytes are the header: one byte for the columns and two for the rows.
  if (data == nullptr || at + 3 > available) return ssheet_err::kValue;
  // Sizes are stored less one, so a column byte of 2 and a row number of 1 mean 3 columns and 2
  // rows, with 6 elements to follow.
  const uint32_t columns = uint32_t{data[at]} + 1;
  const uint32_t rows = uint32_t{SSheet_readU16(data + at + 1)} + 1;
  at += 3;
  const uint64_t count = uint64_t{columns} * rows;
  // Every element takes four bytes at least, so a count beyond what is left cannot be right.
  if (count > (available - at) / 4) return ssheet_err::kValue;
  auto *elements = static_cast<SSheet_Value *>(Pal_Mem_calloc(static_cast<uint32_t>(count), sizeof(SSheet_Value)));
  // The block is handed to transient_ before any element is read, so the early returns below need
  // no clean-up.
  if (elements == nullptr || !transient_.add(elements)) return ssheet_err::kNoMemory;
  for (uint64_t i = 0; i < count; i++) {
    if (at >= available) return ssheet_err::kValue;
    SSheet_Value &e = elements[i];
    const uint8_t type = data[at++];
    switch (type) {
      case ssheet_element::kNumber:
        if (available - at < 8) return ssheet_err::kValue;
        e.kind = SSheet_ValueKind_Number;
        std::memcpy(&e.scalar.number, data + at, 8);
        at += 8;
        break;
      case ssheet_element::kString: {
        if (available - at < 3) return ssheet_err::kValue;
        const uint32_t n = SSheet_readU16(data + at);
        const uint8_t flags = data[at + 2];
        at += 3;
        // A 16-bit text takes two bytes per character; the length is compared with what is left
        // before readChars() touches it.
        const uint32_t bytes = (flags & 1) != 0 ? 2 * n : n;
        if (available - at < bytes) return ssheet_err::kValue;
        char16_t *text = readChars(data + at, n, flags);
        if (text == nullptr || !keepText(text)) return ssheet_err::kNoMemory;
        e.kind = SSheet_ValueKind_String;
        e.pointer.text = text;
        at += bytes;
        break;
      }
      case ssheet_element::kBoolean:
      case ssheet_element::kError:
        if (available - at < 8) return ssheet_err::kValue;
        e.kind = type == ssheet_element::kBoolean ? SSheet_ValueKind_Boolean : SSheet_ValueKind_Error;
        // Booleans and errors occupy eight bytes as numbers do, but only the first one carries the
        // value.
        e.scalar.integer = data[at];
        at += 8;
        break;
      default:
        return ssheet_err::kValue;
    }
    e.flags = ssheet_value_flag::kArrayElement;
  }
  // Moved only after the whole constant has been read, so the next array token starts right behind
  // it.
  trailingCursor_ = at;
  SSheet_Value v = {};
  v.kind = SSheet_ValueKind_Array;
  v.scalar.array.columns = static_cast<uint16_t>(columns);
  v.scalar.array.rows = static_cast<uint16_t>(rows);
  v.pointer.elements = elements;
  return push(v);
}

long Interpreter::memOpen(const uint8_t *token) {
  // The two bytes at offset 5 give the length of the tokens that belong to the area. It cannot be
  // more than the token bytes without this opening token.
  const uint32_t size = SSheet_readU16(token + 5);
  if (size > uint32_t{cx_->tokenLength} - SSheet_tokenSizes[kMemArea]) return ssheet_err::kName;
  memRemaining_ = size;
  memOperands_ = 0;
  groups_.clear();
  rects_.clear();
  inMem_ = true;
  return 0;
}

long Interpreter::memOperand(uint8_t base, const uint8_t *token) {
  const uint32_t size = SSheet_tokenSizesBiff8[base];
  if (memRemaining_ < size) return ssheet_err::kName;
  memRemaining_ -= size;
  // A link of -1 stands for the formula's own grid; 3-D operands replace it below.
  Rect rect = {-1, 0, 0, 0, 0};
  const uint8_t *body = token + 1;
  if (base == kRef3d || base == kArea3d) {
    rect.link = SSheet_readU16(body);
    body += 2;
  }
  if (base == kRef || base == kRef3d) {
    const CompactTable_CellAddress cell = cellOf(body);
    rect.firstRow = rect.lastRow = cell.row;
    rect.firstColumn = rect.lastColumn = cell.column;
  } else {
    // In an area both rows come first, then both columns. The corners are put in order here
    // because intersect() and the cell count rely on it.
    rect.firstRow = static_cast<int32_t>(SSheet_readU24(body));
    rect.lastRow = static_cast<int32_t>(SSheet_readU24(body + 3));
    rect.firstColumn = SSheet_readU16(body + 6) & SSheet_ColumnMask;
    rect.lastColumn = SSheet_readU16(body + 8) & SSheet_ColumnMask;
    if (rect.firstRow > rect.lastRow) std::swap(rect.firstRow, rect.lastRow);
    if (rect.firstColumn > rect.lastColumn) std::swap(rect.firstColumn, rect.lastColumn);
  }
  if (groups_.empty()) {
    if (!groups_.push({rects_.size(), false})) return ssheet_err::kNoMemory;
  } else if (groups_.back().closed) {
    if (!groups_.push({rects_.size(), false})) return ssheet_err::kNoMemory;
    memOperands_ = 0;
  } else if (++memOperands_ == 3) {
    // A third operand in a row starts a group of its own with the rectangle before it.
    const uint32_t last = groups_.size() - 1;
    // Take the operands A, B, a union, then C, D. The union sets the count to 1, C makes it 2 and
    // D makes it 3, so the new group starts at C. A following intersection then applies to C and D
    // and leaves A and B alone.
    const uint32_t start = groupEnd(last) > groups_[last].start ? rects_.size() - 1 : rects_.size();
    if (!groups_.push({start, false})) return ssheet_err::kNoMemory;
    memOperands_ = 1;
  }
  return rects_.push(rect) ? 0 : ssheet_err::kNoMemory;
}

bool intersect(const Rect &a, const Rect &b, Rect *out) {
  // Bounds are inclusive, so A1:B2 and B2:C3 share the single cell B2. Without an overlap the
  // output is left untouched.
  Rect r = {a.link, std::max(a.firstRow, b.firstRow), std::max(a.firstColumn, b.firstColumn),
            std::min(a.lastRow, b.lastRow), std::min(a.lastColumn, b.lastColumn)};
  if (r.firstRow > r.lastRow || r.firstColumn > r.lastColumn) return false;
  *out = r;
  return true;
}

long Interpreter::memOperator(uint8_t base) {
  // Outside a memory area there are no bytes left to account for, so a union or intersection token
  // there fails with kName.
  if (memRemaining_ == 0) return ssheet_err::kName;
  const uint32_t groups = groups_.size();
  if (base == kIsect) {
    const uint32_t last = groups - 1;
    // With no groups at all, last wraps round, but it is not used as an index: the count is 0 and
    // the branch below returns kValue.
    const uint32_t lastCount = groups > 0 ? groupEnd(last) - groups_[last].start : 0;
    // When the last group is closed or holds one rectangle, it is the whole right side and the
    // left side lies in the group before. Otherwise both sides are the last two rectangles of the
    // same group.
    if (groups >= 2 && (groups_[last].closed || lastCount == 1)) {
      const uint32_t previous = last - 1;
      const uint32_t previousCount = groups_[last].start - groups_[previous].start;
      // The pairs of the two sides that overlap, written over the tail of the rectangles.
      Vec<Rect> pairs;
      // The left side is the whole previous group if that is closed or has one rectangle, and
      // otherwise only its last rectangle. For (P,Q) and (R,S), both closed, the pairs are P with
      // R, P with S, Q with R and Q with S.
      const uint32_t firstLeft =
          previousCount == 1 || groups_[previous].closed ? groups_[previous].start : groups_[last].start - 1;
      for (uint32_t i = firstLeft; i < groups_[last].start; i++)
        for (uint32_t k = groups_[last].start; k < rects_.size(); k++) {
          Rect r;
          if (intersect(rects_[i], rects_[k], &r) && !pairs.push(r)) return ssheet_err::kNoMemory;
        }
      if (pairs.empty()) return ssheet_err::kNull;
      // If the whole previous group was used up, the pairs take its place and the last group
      // disappears. Otherwise the previous group keeps its earlier rectangles and the last group
      // now starts where the left rectangle was.
      if (firstLeft == groups_[previous].start) {
        rects_.pop(rects_.size() - firstLeft);
        groups_.pop();
      } else {
        rects_.pop(rects_.size() - firstLeft);
        groups_[last].start = firstLeft;
      }
      for (uint32_t i = 0; i < pairs.size(); i++)
        if (!rects_.push(pairs[i])) return ssheet_err::kNoMemory;
    } else {
      if (lastCount < 2) return ssheet_err::kValue;
      const Rect b = rects_.back();
      rects_.pop();
      const Rect a = rects_.back();
      rects_.pop();
      Rect r;
      // Two rectangles were just removed, so there is room to append without reserving. A pair
      // that does not overlap simply vanishes; memFinish() reports kNull if nothing is left at
      // all.
      if (intersect(a, b, &r)) rects_.append(r);
    }
  } else if (base == kParen) {
    // From here on the operators treat the group as one operand, and a further reference starts a
    // new group.
    if (groups > 0) groups_.back().closed = true;
  } else if (groups >= 2 && groups_[groups - 1].closed && groups_[groups - 2].closed) {
    // The rectangles of both groups already lie side by side, so dropping the later start unites
    // them. In the remaining cases a union needs no work for the same reason.
    groups_.pop();
  }
  // The result of the operator counts as the first operand of whatever follows.
  memOperands_ = 1;
  memRemaining_--;
  // The operator that uses up the last byte also completes the area.
  return memRemaining_ == 0 ? memFinish() : 0;
}

// The cells of every rectangle become one area-list value.
long Interpreter::memFinish() {
  inMem_ = false;
  const uint32_t count = rects_.size();
  if (count == 0) return ssheet_err::kNull;
  // Each rectangle counts in full, so cells that lie in two of them are counted and read twice.
  uint64_t cells = 0;
  for (uint32_t i = 0; i < count; i++)
    cells += (uint64_t(rects_[i].lastRow - rects_[i].firstRow) + 1) *
             (uint64_t(rects_[i].lastColumn - rects_[i].firstColumn) + 1);
  if (long err = grow(cells)) return err;
  auto *bounds = static_cast<SSheet_Area *>(Pal_Mem_malloc(count * sizeof(SSheet_Area)));
  // Both blocks go to transient_ at once: the list value on the stack points into them, and the
  // returns further down need no clean-up.
  if (bounds == nullptr || !transient_.add(bounds)) return ssheet_err::kNoMemory;
  auto *values = static_cast<SSheet_Value *>(Pal_Mem_malloc(static_cast<size_t>(cells) * sizeof(SSheet_Value)));
  if (values == nullptr || !transient_.add(values)) return ssheet_err::kNoMemory;
  uint32_t k = 0;
  for (uint32_t i = 0; i < count; i++) {
    const Rect &r = rects_[i];
    bounds[i] = {{r.firstRow, r.firstColumn}, {r.lastRow, r.lastColumn}};
    CompactTable *grid = cx_->grid;
    if (r.link >= 0 && resolveSheet(static_cast<uint16_t>(r.link), &grid) != 0) return ssheet_err::kRef;
    SSheet_AreaRecord record = {};
    record.iterator = {r.link, r.firstRow, r.firstColumn, r.link, r.lastRow, r.lastColumn,
                       r.link, r.lastRow,  r.lastColumn,  0,      1, 1};
    const uint32_t first = k;
    for (int32_t column = r.firstColumn; column <= r.lastColumn; column++)
      for (int32_t row = r.firstRow; row <= r.lastRow; row++) {
        Pal_Thread_allowYield();
        SSheet_Value &v = values[k++];
        // The block is not zeroed when allocated, so each value is cleared before it is filled.
        v = {};
        if (long err = readCell(grid, row, column, &v)) return err;
        v.flags |= ssheet_value_flag::kFromArea;
      }
    // The record lets functions see the area, but no stack entry carries its index: the list is a
    // single entry with area -1, and callFunction() spreads its cells out.
    record.pushed = record.walked = k - first;
    int32_t index = 0;
    if (long err = appendArea(record, &index)) return err;
  }
  groups_.clear();
  rects_.clear();
  memOperands_ = 0;
  SSheet_Value list = {};
  list.kind = SSheet_ValueKind_AreaList;
  list.scalar.areas.areaCount = count;
  list.scalar.areas.cellCount = k;
  list.pointer.bounds = bounds;
  list.extra.cells = values;
  return push(list);
}

// Reads the criteria: texts may start with a comparison and read as nothing, a boolean word or a number.
long Interpreter::parseCriteria(const SSheet_Value &value, Criteria *criteria) {
  // Integers and empty values become numbers here, so matches() has one numeric kind to compare
  // with; an empty criteria value means 0. Errors and booleans are taken as they are.
  switch (value.kind) {
    case SSheet_ValueKind_Integer:
      criteria->value = numberValue(value.scalar.integer);
      return 0;
    case SSheet_ValueKind_Empty:
      criteria->value = numberValue(0);
      return 0;
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_DirectNumber:
      criteria->value = numberValue(value.scalar.number);
      return 0;
    case SSheet_ValueKind_Boolean:
    case SSheet_ValueKind_Error:
      criteria->value = value;
      return 0;
    case SSheet_ValueKind_String:
      break;
    default:
      criteria->matchesNothing = true;
      return 0;
  }
  const char16_t *text = value.pointer.text != nullptr ? value.pointer.text : u"";
  const size_t length = ustrlen(text);
  // A comparison sign needs something behind it in the text, so a lone "<" is ordinary text and a
  // lone "=" is only noted in equalsSign.
  if (length > 1) {
    static const struct {
      const char16_t *text;
      int32_t function;
    } kOperators[] = {{u"<=", ssheet_fn::kLessEqual}, {u">=", ssheet_fn::kGreaterEqual}, {u"<>", ssheet_fn::kNotEqual},
                      {u"<", ssheet_fn::kLess},       {u">", ssheet_fn::kGreater},       {u"=", ssheet_fn::kEqual}};
    // The signs with two characters have to come first, otherwise "<=5" would be read as "<"
    // followed by "=5". From ">=10" this takes the operator and leaves "10", which becomes a
    // number below.
    for (const auto &op : kOperators) {
      const size_t n = ustrlen(op.text);
      if (ustrncmp(text, op.text, n) == 0) {
        criteria->op = op.function;
        text += n;
        break;
      }
    }
  } else {
    criteria->equalsSign = length == 1 && text[0] == u'=';
  }
  // Nothing is left for an empty text or for a sign alone such as "<>", so the comparison is with
  // an empty value.
  if (*text == 0) {
    criteria->value = scalarValue(SSheet_ValueKind_Empty, 0);
    return 0;
  }
  int32_t flag = 0;
  const SSheet_Localisation *localisation = SSheet_getLocalisation(cx_->ctx);
  if (localisation != nullptr && SSheet_boolFromUnicode(&flag, localisation, text) > 0) {
    criteria->value = scalarValue(SSheet_ValueKind_Boolean, flag != 0 ? 1 : 0);
    return 0;
  }
  // A number: digits and its signs, point, exponent and per cent, with spaces between them.
  const char16_t *p = text;
  while (*p == u' ') p++;
  if ((*p >= u'0' && *p <= u'9') || *p == u'+' || *p == u'-') {
    char buffer[64];
    size_t n = 0;
    bool number = true;
    for (const char16_t *q = p; *q != 0 && number; q++) {
      const char16_t c = *q;
      // Spaces are dropped wherever they stand, so "1 000" reads as 1000.
      if (c == u' ') continue;
      const bool allowed =
          (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'E' || c == u'e' || c == u'%';
      // One place is reserved for the terminator, so at most 63 characters are tried; anything
      // longer stays a text.
      if (!allowed || n + 1 >= sizeof buffer)
        number = false;
      else
        buffer[n++] = static_cast<char>(c);
    }
    if (number) {
      buffer[n] = '\0';
      char *end = nullptr;
      double x = Pal_strtod(buffer, &end);
      if (end != buffer) {
        // One per cent sign directly behind the number divides it by 100, so "50%" gives 0.5.
        if (*end == '%') {
          x /= 100;
          end++;
        }
        // The number has to use up the whole text; "1-2" leaves "-2" over and so stays a text
        // criteria.
        if (*end == '\0') {
          criteria->value = numberValue(x);
          return 0;
        }
      }
    }
  }
  criteria->value.kind = SSheet_ValueKind_String;
  // Not a copy: it points into the text of the criteria value, which strings_ keeps until the
  // evaluation ends.
  criteria->value.pointer.text = const_cast<char16_t *>(text);
  return 0;
}

long Interpreter::matches(const SSheet_Value &cell, const Criteria &criteria, bool *match) {
  *match = false;
  if (criteria.matchesNothing) return 0;
  const SSheet_Value &c = criteria.value;
  if (criteria.op != -1) {
    // Values of different kinds match only for "<>", apart from integers and numbers, which
    // compare with each other. So ">5" passes over a text cell, while "<>5" goes on to compare it.
    if (criteria.op != ssheet_fn::kNotEqual && cell.kind != c.kind && !(isNumeric(cell) && isNumeric(c))) return 0;
    SSheet_Value args[2] = {cell, c};
    SSheet_FunctionCall call;
    SSheet_evalInitialise(&call, cx_->ctx, criteria.op, 2, 0, args, &areas_, cx_->edited, cx_->formulaCell,
                          cx_->maxColumn, cx_->maxRow);
    SSheet_Value result = {};
    // The comparison runs through the same function as the operator token, so criteria and
    // formulas agree on what less or equal means.
    if (long err = SSheet_evaluateFunction(&call, &result)) return err;
    *match = result.kind == SSheet_ValueKind_Boolean && result.scalar.integer != 0;
    return 0;
  }
  switch (c.kind) {
    case SSheet_ValueKind_Number:
      *match = isNumeric(cell) && std::fabs(SSheet_Value_getValue(&cell) - c.scalar.number) <= SSheet_Epsilon;
      break;
    case SSheet_ValueKind_Boolean:
      *match = cell.kind == c.kind && (cell.scalar.integer != 0) == (c.scalar.integer != 0);
      break;
    case SSheet_ValueKind_Error:
      *match = cell.kind == c.kind && cell.scalar.integer == c.scalar.integer;
      break;
    case SSheet_ValueKind_String:
      // The wildcard comparison reports a match with a nonzero result, the opposite of the strcmp
      // convention. Other than texts, only empty cells can match, and only for the criteria "=".
      if (cell.kind == SSheet_ValueKind_String)
        *match = SSheet_Utils_ustrcasecmpWildcard(c.pointer.text,
                                                  cell.pointer.text != nullptr ? cell.pointer.text : u"") != 0;
      else
        *match = cell.kind == SSheet_ValueKind_Empty && criteria.equalsSign;
      break;
    case SSheet_ValueKind_Empty:
      *match = cell.kind == SSheet_ValueKind_Empty;
      break;
    default:
      break;
  }
  return 0;
}

// Visits the range below the criteria from its last walked cell down, taking its entries off the stack; a
// position without an entry is a missing cell. A range that is no area is visited once and stays.
template <typename Visit>
long Interpreter::visitRange(Visit visit) {
  if (stack_.empty()) return ssheet_err::kValue;
  const Entry top = stack_.back();
  if (top.area < 0 || static_cast<uint32_t>(top.area) >= areas_.count) return visit(top.value, -1);
  const SSheet_Value missing = scalarValue(SSheet_ValueKind_Empty, 1);
  // Walks backwards because the last cell of the area is on top of the stack. With an empty run of
  // 2 at position 2 of a four-cell range, position 3 has no entry and is visited as missing, and
  // position 2 takes the run's entry, so each missing cell is visited once.
  for (uint32_t position = areas_.areas[top.area].walked; position-- > 0;) {
    Pal_Thread_allowYield();
    if (!stack_.empty() && stack_.back().area == top.area && stack_.back().position == static_cast<int32_t>(position)) {
      // Copied before the pop, since the visitor gets a reference to the value.
      Entry e = stack_.back();
      stack_.pop();
      if (long err = visit(e.value, static_cast<int32_t>(position))) return err;
    } else if (long err = visit(missing, static_cast<int32_t>(position))) {
      return err;
    }
  }
  return 0;
}

long Interpreter::countIf() {
  if (areas_.count == 0) return ssheet_err::kValue;
  // Gives the result a plain 0 should one of the following steps fail.
  current_ = {scalarValue(SSheet_ValueKind_Integer, 0), -1, -1};
  Entry criteriaEntry;
  // The criteria is the last argument, so it lies on top and has to go before the range can be
  // visited.
  if (!pop(&criteriaEntry)) return ssheet_err::kValue;
  Criteria criteria;
  if (long err = parseCriteria(criteriaEntry.value, &criteria)) return err;
  int32_t count = 0;
  long err = visitRange([&](const SSheet_Value &cell, int32_t) -> long {
    bool match = false;
    if (long e = matches(cell, criteria, &match)) return e;
    if (match) count++;
    return 0;
  });
  if (err != 0) return err;
  // The format picked up from the cells of the range does not suit a count.
  cx_->resultFormat = 0;
  return push(scalarValue(SSheet_ValueKind_Integer, count));
}

long Interpreter::sumIf(int32_t count) {
  current_ = {numberValue(0), -1, -1};
  // A third argument has to bring an area record of its own next to the one of the range.
  if (count < 2 || areas_.count < 1 || (count == 3 && areas_.count < 2)) return ssheet_err::kValue;
  // The sum range lies on top of the criteria and the range, so its entries are copied aside to
  // reach them. Their positions come along, as they are what pairs the cells.
  Vec<Entry> sums;
  const bool hasSums = count == 3;
  if (hasSums) {
    if (stack_.empty() || stack_.back().area < 0 || static_cast<uint32_t>(stack_.back().area) >= areas_.count)
      return ssheet_err::kValue;
    const uint32_t n = areas_.areas[stack_.back().area].pushed;
    if (n > stack_.size()) return ssheet_err::kValue;
    for (uint32_t i = stack_.size() - n; i < stack_.size(); i++)
      if (!sums.push(stack_[i])) return ssheet_err::kNoMemory;
    stack_.pop(n);
  }
  Entry criteriaEntry;
  if (!pop(&criteriaEntry)) return ssheet_err::kValue;
  Criteria criteria;
  if (long err = parseCriteria(criteriaEntry.value, &criteria)) return err;
  double sum = 0;
  long err = visitRange([&](const SSheet_Value &cell, int32_t position) -> long {
    bool match = false;
    if (long e = matches(cell, criteria, &match)) return e;
    if (!match) return 0;
    const SSheet_Value *add = &cell;
    // Without a sum range the matching cell itself is added. With A1:A3 holding 1, 2, 3, B1:B3
    // holding 10, 20, 30 and the criteria ">1", positions 2 and 1 match and the sum is 30 + 20 =
    // 50. A position without an entry in the sum range adds nothing.
    if (hasSums) {
      add = nullptr;
      for (uint32_t i = 0; i < sums.size(); i++)
        if (sums[i].position == position) add = &sums[i].value;
      if (add == nullptr) return 0;
    }
    if (isNumeric(*add)) sum += SSheet_Value_getValue(add);
    // Only an error in a cell that would be added fails the sum; errors beside cells that do not
    // match have no effect.
    if (add->kind == SSheet_ValueKind_Error) return SSheet_Error_fromBiff(add->scalar.integer);
    return 0;
  });
  if (err != 0) return err;
  cx_->resultFormat = 0;
  return push(numberValue(sum));
}

// The value a formula's final value stands for: the first element of an array or of an area list.
SSheet_Value finalValue(const SSheet_Value &value) {
  // An array counts as its first element, taken recursively, and one without elements as an empty
  // value.
  if (value.kind == SSheet_ValueKind_Array) {
    if (value.scalar.array.columns == 0 || value.scalar.array.rows == 0 || value.pointer.elements == nullptr)
      return scalarValue(SSheet_ValueKind_Empty, 0);
    return finalValue(value.pointer.elements[0]);
  }
  // An area list's blocks go with the evaluation, so its first cell is kept in its place.
  if (value.kind == SSheet_ValueKind_AreaList)
    return value.scalar.areas.cellCount > 0 ? value.extra.cells[0] : scalarValue(SSheet_ValueKind_Empty, 0);
  return value;
}

long Interpreter::finish(long err, SSheet_Value *result) {
  // A formula that ends in an operator or a reference does not take on a date format.
  if (isDateFormat(cx_->resultFormat) && lastToken_ != kFunc && lastToken_ != kFuncVar) cx_->resultFormat = 0;
  // The result comes from current_, not from the top of the stack.
  SSheet_Value value = finalValue(current_.value);
  // An error value as the final value becomes the return code, though an earlier failure keeps its
  // own.
  if (err == 0 && value.kind == SSheet_ValueKind_Error) err = SSheet_Error_fromBiff(value.scalar.integer);
  if (value.kind == SSheet_ValueKind_String) {
    // On success strings_ gives up the text and the caller has to free it. On failure the text
    // goes with the interpreter, so the pointer is cleared to keep the caller from using it.
    if (err == 0)
      strings_.release(value.pointer.text);
    else
      value.pointer.text = nullptr;
  }
  *result = value;
  return err;
}

long valueOfCell(CompactTable_Workbook *workbook, const CompactTable_CellFormat *cell, SSheet_Value *value) {
  *value = {};
  // A missing cell is an empty value that counts for one cell, whereas a stored but empty cell
  // below keeps a count of 0.
  if (cell == nullptr) {
    *value = scalarValue(SSheet_ValueKind_Empty, 1);
    return 0;
  }
  switch (cell->kind) {
    case CompactTable_Value_Empty:
      value->kind = SSheet_ValueKind_Empty;
      return 0;
    case CompactTable_Value_Boolean:
      *value = scalarValue(SSheet_ValueKind_Boolean, cell->value.integer);
      return 0;
    case CompactTable_Value_Integer:
      *value = scalarValue(SSheet_ValueKind_Integer, cell->value.integer);
      return 0;
    case CompactTable_Value_Double:
      *value = numberValue(cell->value.number);
      return 0;
    case CompactTable_Value_Text:
      *value = scalarValue(SSheet_ValueKind_Error, SSheet_Error_getBoolErrCode(cell->value.text));
      return 0;
    case CompactTable_Value_RichString: {
      // An index of 0 or more refers to the workbook's shared strings; otherwise the text is held
      // in the cell. Either way the value gets its own copy, so it does not depend on the cell
      // afterwards.
      const char16_t *text = cell->sharedString >= 0 ? CompactTable_SharedString_getString(workbook, cell->sharedString)
                                                     : cell->value.richString.text;
      char16_t *copy = ustrdup(text != nullptr ? text : u"");
      if (copy == nullptr) return ssheet_err::kNoMemory;
      value->kind = SSheet_ValueKind_String;
      value->pointer.text = copy;
      // The cell's shared-string index travels with the value, so that a stored result can point back.
      std::memcpy(value->extra.cellData, &cell->sharedString, sizeof cell->sharedString);
      // The index is checked against the number of formats before the lookup, and a cell without a
      // workbook simply gets no flag.
      if (workbook != nullptr && cell->xfIndex < workbook->xfCount &&
          (workbook->xfs[cell->xfIndex].editFlags & CompactTable_XF_QuotePrefix) != 0)
        value->flags |= ssheet_value_flag::kQuotePrefix;
      return 0;
    }
    default:
      return ssheet_err::kValue;
  }
}

}  // namespace

void SSheet_setupParserContext(SSheet_ParserContext *context, const uint8_t *bytecode, uint16_t tokenLength,
                               uint16_t totalLength, CompactTable *grid, WenaxContext *ctx,
                               const SSheet_CellPosition *edited, const CompactTable_CellFormula *formulaCell) {
  if (context == nullptr) return;
  *context = {};
  // The context only stores these pointers, so the bytes, the grid and the rest must stay alive
  // until the formula has been evaluated.
  context->grid = grid;
  context->bytecode = bytecode;
  // The data of array constants follows directly behind the tokens; without any, the pointer is
  // null and an array token fails with kValue.
  context->trailing = bytecode != nullptr && totalLength > tokenLength ? bytecode + tokenLength : nullptr;
  context->tokenLength = tokenLength;
  context->totalLength = totalLength;
  // -1 means that no format has been chosen yet, which lets the first stored cell supply one.
  context->resultFormat = -1;
  context->ctx = ctx;
  context->edited = edited;
  context->formulaCell = formulaCell;
  context->lastFunction = -1;
  const CompactTable_Workbook *workbook = grid != nullptr ? grid->workbook : nullptr;
  // Without a workbook the .xls limits apply. The column limit also decides how argument counts
  // are read, so it is more than a bound.
  context->maxColumn = workbook != nullptr ? workbook->maxColumn : CompactTable_Xls_MaxColumn;
  context->maxRow = workbook != nullptr ? workbook->maxRow : CompactTable_Xls_MaxRow;
}

long SSheet_formulaParser(SSheet_ParserContext *context, SSheet_Value *result) {
  if (context == nullptr || result == nullptr) return ssheet_err::kMissingArgument;
  // A formula without bytes succeeds and leaves the result untouched, so the caller should have
  // initialised it.
  if (context->bytecode == nullptr) return 0;
  Interpreter interpreter(context);
  long err = interpreter.run();
  // finish() runs even after a failure, because it settles who owns the text and writes the
  // result. The interpreter then frees whatever else the evaluation made.
  return interpreter.finish(err, result);
}

long SSheet_getValueFromCellFormat(const SSheet_ParserContext *context, const CompactTable_CellFormat *cell,
                                   SSheet_Value *value) {
  if (value == nullptr) return ssheet_err::kMissingArgument;
  // The context serves only to find the workbook and may be null. For a text cell the caller
  // receives a copy and has to free it.
  return valueOfCell(context != nullptr && context->grid != nullptr ? context->grid->workbook : nullptr, cell, value);
}

CompactTable_CellAddress SSheet_get2dAddress(const uint8_t *reference) {
  if (reference == nullptr) return {0, 0};
  return cellOf(reference);
}

SSheet_CellPosition SSheet_get3dAddress(const uint8_t *reference) {
  if (reference == nullptr) return {0, 0, 0};
  // A 3-D reference starts with a two-byte link, and the cell follows in the same layout as in a
  // plain one. The sheet member holds that link, which resolveSheet() still has to translate into
  // a sheet.
  const CompactTable_CellAddress cell = cellOf(reference + 2);
  return {SSheet_readU16(reference), static_cast<uint32_t>(cell.row), static_cast<uint32_t>(cell.column)};
}
