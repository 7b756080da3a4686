// The formula compiler: one left-to-right scan of the upper-cased text in which operators wait as wagons on a
// siding (the operator stack) until they are shunted into the station (the output bytecode), while a stack of
// open items (calls and parenthesis groups) counts arguments and patches the IF jumps.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "compacttable/workbook.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/names.h"
#include "ssheet/refs.h"
#include "text/utf8.h"

using namespace ssheet_token;

namespace {

// What may come next: bits of the compiler's mask.
namespace next {
// The process methods test these bits before they accept an item, and each accepted item sets the
// mask for the one after it. Bits without a name here appear in the mask values but are not
// tested.
constexpr uint16_t kNumber = 1 << 1;
constexpr uint16_t kReference = 1 << 2;
constexpr uint16_t kInfix = 1 << 3;
constexpr uint16_t kFunction = 1 << 4;
constexpr uint16_t kClose = 1 << 5;
constexpr uint16_t kGroupOpen = 1 << 6;
constexpr uint16_t kSeparator = 1 << 7;
constexpr uint16_t kString = 1 << 10;
constexpr uint16_t kBoolean = 1 << 11;
constexpr uint16_t kArray = 1 << 13;
constexpr uint16_t kCallOpen = 1 << 15;
}  // namespace next

// All bits but infix and close: a formula may not begin with "*" or ")". The separator bit is set,
// but processSeparator refuses a comma while no item is open.
constexpr uint16_t kMaskStart = 0xFFD7;
// Infix, close and separator: after an operand, another operand cannot follow directly.
constexpr uint16_t kMaskOperand = 0x00A9;
// The opposite of kMaskOperand: infix, close and separator are cleared, so "1+*2" and "(1+)" are
// refused.
constexpr uint16_t kMaskOperator = 0xFF57;
// A function name can be followed by its "(" and nothing else.
constexpr uint16_t kMaskFunctionName = 0x8000;
// Just infix is cleared. Close stays allowed for calls without arguments and separator for an
// empty first argument.
constexpr uint16_t kMaskOpen = 0xFFF7;
// After a ")" with no call directly around it, infix and close may follow but a separator may not.
constexpr uint16_t kMaskClose = 0x7329;
// kMaskClose plus the separator and reference bits, for a ")" inside the argument list of a call.
constexpr uint16_t kMaskCloseInCall = 0x73AD;

// The kind of the previous item.
enum class State : uint8_t {
  Start,
  Number,
  Error,
  Reference,
  String,
  Boolean,
  Array,
  Percent,
  Operator,
  Unary,
  FunctionName,
  CallOpen,
  GroupOpen,
  Separator,
  Close,
  // Set by applySpaces for the states that it does not keep; it tells the next operand to write
  // the pending spaces itself.
  Spaces,
  LineBreak,
};

// clang-format off
// Precedences by token code: infix operators, unary operators (-2), and -1 for markers and every other code.
constexpr int8_t tokenPrecedence[64] = {
    0, -1, -1, 6, 6, 8, 8, 9, 5, 4, 4, 4, 4, 4, 4, -1,
    -1, -1, -2, -2, 9, 9, -1, -1, -1, 8, -1, -1, -1, -1, -1, -1,
    -1, 6, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};
// clang-format on

// Argument counts and classes of the functions: {minimum, maximum in 256-column workbooks, maximum in larger
// ones, class byte with two bits per argument position (first, second, third and later)}.
struct FuncParams {
  int32_t minimum;
  // Used when the output's maxColumn equals SSheet_MaxColumnBiff; otherwise the next field
  // applies.
  int32_t maximumBiff;
  int32_t maximum;
  // Read by argumentClass with shifts of 4, 2 and 0. In 0x65, the row of IF, the first argument
  // has class 2 (value) and the later ones class 1 (reference). The top two bits are not read
  // there.
  int32_t classes;
};
constexpr FuncParams funcMap[23] = {
    {2, 3, 3, 0x65},    {1, 30, 255, 0x95}, {2, 30, 255, 0xA5}, {1, 1, 1, 0xA0}, {2, 2, 2, 0xA8}, {0, 0, 0, 0x80},
    {2, 2, 2, 0xA8},    {3, 5, 5, 0xAA},    {3, 6, 6, 0xAA},    {1, 2, 2, 0x98}, {1, 2, 2, 0xA8}, {2, 3, 3, 0x99},
    {2, 2, 2, 0x98},    {3, 3, 3, 0xAA},    {4, 4, 4, 0xAA},    {4, 5, 5, 0xAA}, {1, 1, 1, 0x90}, {3, 4, 4, 0x99},
    {1, 3, 3, 0x99},    {2, 30, 255, 0x96}, {0, 1, 1, 0x90},    {3, 5, 5, 0x5A}, {3, 3, 3, 0x9A},
};
// Must stay the index of the row {0, 0, 0, 0x80} in funcMap, because processClosingBracket
// recognises functions without arguments by this row number.
constexpr int32_t kNoArgumentsRow = 5;

// The funcMap row of every function with a name, by function number.
struct FuncRow {
  // The search key. Entries must stay in ascending order of this number, without duplicates, or
  // the binary search misses functions.
  int16_t function;
  int8_t row;
};
constexpr FuncRow funcRows[] = {
    {0, 1},    {1, 0},    {3, 3},    {4, 1},    {5, 1},    {6, 1},    {7, 1},    {8, 20},   {9, 20},   {11, 2},
    {12, 1},   {13, 9},   {14, 18},  {15, 3},   {16, 3},   {17, 3},   {18, 3},   {19, 5},   {20, 3},   {21, 3},
    {22, 3},   {23, 3},   {24, 3},   {25, 3},   {26, 3},   {27, 4},   {28, 1},   {30, 4},   {31, 13},  {32, 3},
    {34, 5},   {35, 5},   {36, 1},   {37, 1},   {38, 3},   {39, 6},   {46, 1},   {56, 7},   {57, 7},   {58, 7},
    {59, 7},   {60, 8},   {61, 22},  {62, 9},   {63, 5},   {64, 1},   {65, 13},  {66, 13},  {67, 3},   {68, 3},
    {69, 3},   {70, 10},  {71, 3},   {72, 3},   {73, 3},   {74, 5},   {75, 1},   {76, 16},  {77, 16},  {78, 21},
    {82, 11},  {86, 3},   {97, 4},   {98, 3},   {99, 3},   {100, 1},  {101, 1},  {102, 1},  {105, 3},  {109, 10},
    {111, 3},  {112, 3},  {113, 3},  {114, 3},  {115, 9},  {116, 9},  {117, 4},  {118, 3},  {119, 14}, {120, 17},
    {121, 3},  {124, 11}, {126, 3},  {127, 3},  {128, 3},  {129, 3},  {130, 3},  {140, 3},  {141, 3},  {142, 13},
    {143, 14}, {144, 15}, {162, 3},  {169, 1},  {183, 1},  {184, 3},  {193, 1},  {194, 1},  {197, 10}, {212, 4},
    {213, 4},  {216, 19}, {219, 1},  {221, 5},  {227, 1},  {229, 3},  {230, 3},  {231, 3},  {232, 3},  {233, 3},
    {234, 3},  {276, 4},  {279, 3},  {285, 4},  {288, 4},  {298, 3},  {321, 1},  {330, 1},  {336, 1},  {337, 4},
    {342, 3},  {343, 3},  {345, 11}, {346, 12}, {347, 16}, {354, 9},  {379, 3},  {380, 4},  {381, 4},  {382, 3},
    {384, 9},  {385, 3},  {386, 9},  {387, 9},  {388, 3},  {389, 9},  {390, 9},  {391, 9},  {392, 9},  {393, 9},
    {394, 9},  {395, 3},  {396, 4},  {397, 4},
};

// These functions need more than their table row: IF gets jump tokens, a one-argument SUM a short
// form, NOW and TODAY a volatile mark, and IF and OFFSET may return a reference.
constexpr int32_t kFunctionIf = 1;
constexpr int32_t kFunctionSum = 4;
constexpr int32_t kFunctionNow = 74;
constexpr int32_t kFunctionOffset = 78;
constexpr int32_t kFunctionToday = 221;

// A parenthesis group takes the parameters of function 0 when an argument class is asked of it.
constexpr int32_t kGroupFunction = 0;

// Parentheses that a memory area may nest before it is compiled the ordinary way.
constexpr int32_t kMemAreaMaxDepth = 64;

// Binary search over funcRows; -1 means that the function has no entry, which
// processClosingBracket turns into a syntax error.
int32_t getFuncClassMapOffset(int32_t function) {
  int lo = 0;
  int hi = static_cast<int>(sizeof funcRows / sizeof funcRows[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (funcRows[mid].function == function) return funcRows[mid].row;
    if (funcRows[mid].function < function) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// The two class bits of the function's argument position.
int32_t argumentClass(int32_t function, int32_t position) {
  int32_t row = getFuncClassMapOffset(function);
  // An unlisted function treats its arguments as values.
  if (row < 0) return 2;
  // The third and all later positions share the lowest two bits, so a long argument list needs no
  // more table space.
  int shift = position == 0 ? 4 : position == 1 ? 2 : 0;
  return (funcMap[row].classes >> shift) & 3;
}

// The class added to reference tokens in that argument position.
uint8_t referenceClassOf(int32_t function, int32_t position) {
  // Classes 0 and 1 both add nothing, which leaves a token in reference class.
  switch (argumentClass(function, position)) {
    case 3:
      return kArrayClass;
    case 2:
      return kValueClass;
    default:
      return 0;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || isLineBreak(c); }

// An operator waiting on the siding.
struct Wagon {
  uint8_t code;
  // Blanks typed before the operator. They travel with it and are written just ahead of its token,
  // so the original layout can be rebuilt.
  uint8_t spaces;
  uint8_t lineBreaks;
  uint8_t spaceKind;  // 0 before an operand, 2 before "("
  // Positive for infix operators, -2 for prefix signs and -1 for the marker of an open call or
  // group, at which shunting stops.
  int32_t precedence;
};

// An open function call or parenthesis group.
enum ItemKind : int32_t { kItemCall = 1, kItemGroup = 2, kItemIf = 3 };
struct Item {
  int32_t kind;
  int32_t function;
  // Commas seen so far, which is also the zero-based position of the current argument.
  int32_t separators;
  // Cleared at each comma; still 0 at the next comma or ")" it means that the argument was left
  // out.
  int32_t operand;   // the current argument has an operand
  uint16_t attrPos;  // the last tAttr of an IF
};

// A stack on the engine heap.
template <typename T>
class Stack {
 public:
  // The stack owns its block and frees it in the destructor, so copying is disabled. Elements are
  // moved by realloc, which limits T to plain data.
  Stack() = default;
  Stack(const Stack &) = delete;
  Stack &operator=(const Stack &) = delete;
  ~Stack() { Pal_Mem_free(data_); }
  bool push(const T &value) {
    if (count_ == capacity_) {
      size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
      // The result goes to a separate pointer because realloc leaves the old block alive when it
      // fails, and the destructor must still free it.
      auto *grown = static_cast<T *>(Pal_Mem_realloc(data_, capacity * sizeof(T)));
      if (grown == nullptr) return false;
      data_ = grown;
      capacity_ = capacity;
    }
    data_[count_++] = value;
    return true;
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  // Neither top nor pop checks for an empty stack; callers test empty first or rely on a marker
  // they have just found.
  T &top() { return data_[count_ - 1]; }
  T &at(size_t i) { return data_[i]; }
  T pop() { return data_[--count_]; }

 private:
  T *data_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// A growable byte buffer for the elements of one array constant.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  ~Bytes() { Pal_Mem_free(data_); }
  bool append(const void *bytes, size_t n) {
    if (length_ + n > capacity_) {
      // Doubles until the data fits: 200 bytes added to an empty buffer go through 64 and 128 to
      // 256.
      size_t capacity = capacity_ == 0 ? 64 : capacity_;
      while (capacity < length_ + n) capacity *= 2;
      auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(data_, capacity));
      if (grown == nullptr) return false;
      data_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(data_ + length_, bytes, n);
    length_ += n;
    return true;
  }
  const uint8_t *data() const { return data_; }
  size_t size() const { return length_; }

 private:
  uint8_t *data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

// Appends one token and records where it starts. On failure the buffer keeps its old contents.
// Callers pass a whole token at once, since lastToken points at the first byte of the latest
// append.
long appendTo(SSheet_FormulaBuffer *buffer, const uint8_t *bytes, size_t n) {
  // Length and capacity are 16-bit fields, so 65535 bytes is the most that a buffer can hold.
  if (static_cast<size_t>(buffer->length) + n > 0xFFFF) return ssheet_err::kSyntax;
  if (static_cast<size_t>(buffer->length) + n > buffer->capacity) {
    size_t capacity = buffer->capacity == 0 ? 64 : buffer->capacity;
    while (capacity < buffer->length + n) capacity *= 2;
    // Doubling can reach 65536, which would become 0 in the 16-bit capacity. The cap still has
    // room, because the check above limits the total to the same number.
    if (capacity > 0xFFFF) capacity = 0xFFFF;
    auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(buffer->data, capacity));
    if (grown == nullptr) return ssheet_err::kNoMemory;
    buffer->data = grown;
    buffer->capacity = static_cast<uint16_t>(capacity);
  }
  std::memcpy(buffer->data + buffer->length, bytes, n);
  buffer->lastToken = buffer->length;
  buffer->length = static_cast<uint16_t>(buffer->length + n);
  return 0;
}

// A reference as the compiler reads it: rows 1-based, relative flags as the column word holds them.
struct ParsedRef {
  bool area;
  bool hasSheet;
  uint16_t sheet;
  // Zero-based, unlike the rows; after parsing, entry 0 is the smaller of the two corners and a
  // single cell fills both.
  uint32_t column[2];
  uint32_t row[2];
  bool columnRelative[2];
  bool rowRelative[2];
  // The text is a well-formed reference but lies beyond the sheet's limits. processCellAddress
  // writes an error token for it, and memTerm refuses it.
  bool outOfRange;
  size_t end;
};

// One address of a reference: an optional "$", up to three letters, an optional "$" and digits.
struct Address {
  bool hasColumn;
  bool hasRow;
  uint32_t column;
  uint32_t row;  // 1-based
  bool columnRelative;
  bool rowRelative;
};

// What a memory-area run measured or wrote.
struct MemRun {
  // References found in the run; fewer than two do not make a memory area.
  int32_t references;
  // Bytes of the tokens after the area's header, which must be known before they are written
  // because the header stores it.
  uint32_t size;
  bool endsWithParen;
};

// Operands go straight to the station and operators wait on the siding, so the output comes out in
// postfix order. Each open parenthesis has one item and one marker wagon, pushed and popped
// together. State and mask describe what was just read and what may follow. Methods return 0 or an
// error code, and the first error ends the run; the partial output is then dropped by
// SSheet_convertFormulaToBytecode.
class Compiler {
 public:
  Compiler(CompactTable_Workbook *workbook, const SSheet_FormulaSource *source, SSheet_FormulaOutput *output,
           const SSheet_Localisation *localisation, char *text, size_t length)
      : workbook_(workbook), source_(source), out_(output), loc_(localisation), text_(text), length_(length) {}

  long run();

 private:
  // Gives a zero character past the end, so the scanners can look ahead without testing bounds
  // each time.
  char at(size_t p) const { return p < length_ ? text_[p] : '\0'; }
  // Looks at the innermost item alone: inside "SUM((1" the group is on top, so the answer is
  // false.
  bool inCall() { return !items_.empty() && (items_.top().kind == kItemCall || items_.top().kind == kItemIf); }
  // Marks the current argument of the innermost item as filled. When a call or group begins it
  // must run before the new item is pushed, or it would mark the wrong one.
  void setOperand() {
    if (!items_.empty()) items_.top().operand = 1;
  }
  long emit(const uint8_t *bytes, size_t n) { return appendTo(&out_->station, bytes, n); }
  long emitSpaces(uint8_t spaces, uint8_t lineBreaks, uint8_t kindBase);
  long emitPending(uint8_t kindBase);
  // In other states the counts stay pending, to be taken by a later wagon or token.
  long emitPendingIfSpacesState() { return state_ == State::Spaces && spaces_ != 0 ? emitPending(0) : 0; }
  long shunt();
  long shuntUnary();
  long shuntToMarker(bool *found);
  long createWagonAndShunt(uint8_t code, int32_t precedence);
  void operandDone(State state) {
    state_ = state;
    mask_ = kMaskOperand;
  }

  long step();
  void applySpaces();
  void applyLineBreaks();
  long processNumber(bool *retry);
  long scanNumber(size_t p, double *value, size_t *end);
  long processError();
  long processText();
  long readString(size_t p, Bytes *chars, uint32_t *count, uint8_t *flags, size_t *end);
  long processBool(int32_t value, size_t length);
  long processOperator(char c);
  long processUnary(uint8_t code, int32_t precedence);
  long processOpen();
  long processSeparator();
  long processClosingBracket();
  long processFunction(Item item, const FuncParams &params);
  long processFunctionName(int32_t function, size_t nameLength);
  long processCellRef();
  long processCellAddress(const ParsedRef &ref, uint8_t refClass, bool applyOffsets);
  long processSheetRef(size_t p, bool *hasSheet, uint16_t *sheet, size_t *end);
  long processArrayConstant();
  long processMemArea(bool *done);
  long memTerm(size_t *p, int32_t depth, MemRun *run, bool write);
  long memInner(size_t *p, int32_t depth, MemRun *run, bool write);
  bool readAddress(size_t p, Address *a, size_t *end) const;
  long parseRef(size_t p, ParsedRef *ref, bool *ok);
  bool referenceStarts(size_t p) const;
  size_t skipBlanks(size_t p) const {
    while (isBlank(at(p))) p++;
    return p;
  }

  CompactTable_Workbook *workbook_;
  const SSheet_FormulaSource *source_;
  SSheet_FormulaOutput *out_;
  const SSheet_Localisation *loc_;
  // The upper-cased copy, ended by a zero that the string functions called on it depend on. The
  // caller owns it and must keep it until the run is over.
  char *text_;
  size_t length_;
  size_t pos_ = 0;
  State state_ = State::Start;
  uint16_t mask_ = kMaskStart;
  // Class for the next plain reference: chosen by the function's argument table at "(" and ",",
  // and set to value by operators.
  uint8_t refClass_ = kValueClass;
  // Length of the last run of blanks that no token or wagon has taken yet.
  uint8_t spaces_ = 0;
  uint8_t lineBreaks_ = 0;
  Stack<Wagon> siding_;
  Stack<Item> items_;
};

// Writes up to two tokens, spaces before line breaks. The kind of the line-break token is one
// above the kind for spaces, so kinds come in pairs such as 0 and 1, or 2 and 3.
long Compiler::emitSpaces(uint8_t spaces, uint8_t lineBreaks, uint8_t kindBase) {
  if (spaces != 0) {
    const uint8_t token[4] = {kAttr, ssheet_attr::kSpace, kindBase, spaces};
    if (long err = emit(token, 4)) return err;
  }
  if (lineBreaks != 0) {
    const uint8_t token[4] = {kAttr, ssheet_attr::kSpace, static_cast<uint8_t>(kindBase + 1), lineBreaks};
    if (long err = emit(token, 4)) return err;
  }
  return 0;
}

long Compiler::emitPending(uint8_t kindBase) {
  long err = emitSpaces(spaces_, lineBreaks_, kindBase);
  spaces_ = lineBreaks_ = 0;
  return err;
}

// Moves the top operator to the station with the blanks typed before it. The siding must not be
// empty.
long Compiler::shunt() {
  Wagon w = siding_.pop();
  if (long err = emitSpaces(w.spaces, w.lineBreaks, w.spaceKind)) return err;
  return emit(&w.code, 1);
}

// Runs after each operand, so a prefix sign binds tighter than any infix operator: "-A1^2" gives
// A1, minus, 2, power. It stops at the first wagon that is not a prefix sign.
long Compiler::shuntUnary() {
  while (!siding_.empty() && siding_.top().precedence == -2)
    if (long err = shunt()) return err;
  return 0;
}

// Empties the siding down to the nearest marker and leaves the marker there, since a comma still
// needs it. If none is found, the parentheses do not match.
long Compiler::shuntToMarker(bool *found) {
  *found = false;
  while (!siding_.empty()) {
    if (siding_.top().precedence == -1) {
      *found = true;
      return 0;
    }
    if (long err = shunt()) return err;
  }
  return 0;
}

// Operators of equal or higher precedence leave first, which makes infix operators
// left-associative: "1-2-3" gives 1 2 - 3 -. In "2+3*4" the plus has precedence 6 and stays below
// the 8 of "*", giving 2 3 4 * +. Markers, at -1, stop the loop, and a prefix sign with -2 moves
// nothing.
long Compiler::createWagonAndShunt(uint8_t code, int32_t precedence) {
  while (precedence > 0 && !siding_.empty() && siding_.top().precedence >= precedence)
    if (long err = shunt()) return err;
  Wagon w = {code, spaces_, lineBreaks_, ssheet_space::kSpaces, precedence};
  spaces_ = lineBreaks_ = 0;
  return siding_.push(w) ? 0 : ssheet_err::kNoMemory;
}

void Compiler::applySpaces() {
  switch (state_) {
    case State::Number:
      // Infix and close, plus the separator inside a call.
      mask_ = inCall() ? 0x00A8 : 0x0028;
      break;
    case State::Reference:
    case State::Error:
    case State::Boolean:
      // Also allows "(", because a blank between a reference and a parenthesised run can mean an
      // intersection.
      mask_ = 0x00E8;
      break;
    case State::Operator:
      mask_ = kMaskOperator;
      break;
    case State::Close:
      // Clears number, function and call-open; the blank may still be followed by a reference or
      // an operator.
      mask_ = 0x7FED;
      break;
    case State::GroupOpen:
    case State::Separator:
    case State::Unary:
      // No operand has been read yet, so an infix operator remains refused.
      mask_ = 0x7FF7;
      break;
    default:
      // From here the next operand writes the blanks, through emitPendingIfSpacesState. The states
      // above keep their value, as later steps still ask what came before the blank.
      state_ = State::Spaces;
      mask_ = 0xFFFF;
      break;
  }
}

void Compiler::applyLineBreaks() {
  switch (state_) {
    case State::Number:
      mask_ = inCall() ? 0x00A8 : 0x0028;
      break;
    case State::Reference:
    case State::Error:
    case State::Boolean:
      // Without the "(" that applySpaces allows after a reference.
      mask_ = 0x00A8;
      break;
    case State::Operator:
      mask_ = kMaskOperator;
      break;
    case State::Close:
      mask_ = 0x7FED;
      break;
    case State::GroupOpen:
    case State::Separator:
    case State::Unary:
      mask_ = 0x7FF7;
      break;
    default:
      mask_ = 0xFFFF;
      break;
  }
  state_ = State::LineBreak;
}

// Scans the text and then drains the siding. Each step moves pos_ forward or fails, so the loop
// ends.
long Compiler::run() {
  while (pos_ < length_) {
    if (long err = step()) return err;
  }
  // A formula cannot end in an operator. Trailing spaces do not hide this, because applySpaces
  // keeps both states.
  if (state_ == State::Operator || state_ == State::Unary) return ssheet_err::kSyntax;
  while (!siding_.empty()) {
    // A marker still waiting means a "(" that was not closed.
    if (siding_.top().precedence == -1) return ssheet_err::kSyntax;
    if (long err = shunt()) return err;
  }
  // An empty station catches text made of nothing but blanks.
  if (!items_.empty() || out_->station.length == 0) return ssheet_err::kSyntax;
  return 0;
}

// Reads one item at pos_. The order of the tests matters: blanks, numbers and operators are known
// by their first character, names need a longer look, and what is left must be a reference or the
// formula is refused.
long Compiler::step() {
  const char c = text_[pos_];
  if (c == ' ') {
    size_t n = 0;
    while (at(pos_ + n) == ' ') n++;
    pos_ += n;
    // The token has one byte for the count, so longer runs are stored as 255.
    spaces_ = static_cast<uint8_t>(n > 255 ? 255 : n);
    applySpaces();
    return 0;
  }
  if (isLineBreak(c)) {
    size_t n = 0;
    while (isLineBreak(at(pos_ + n))) n++;
    pos_ += n;
    lineBreaks_ = static_cast<uint8_t>(n > 255 ? 255 : n);
    // Spaces ahead of a line break are dropped here. This has to happen before applyLineBreaks
    // replaces the state.
    if (state_ == State::Spaces) spaces_ = 0;
    applyLineBreaks();
    return 0;
  }
  // When the number bit is clear, a digit falls through to the reference code below. The retry of
  // a row range such as 1:3 uses the same path.
  if ((isDigit(c) || c == '.') && (mask_ & next::kNumber) != 0) {
    if (c == '.' && !isDigit(at(pos_ + 1))) return ssheet_err::kSyntax;
    bool retry = false;
    long err = processNumber(&retry);
    if (err != 0 || !retry) return err;
  } else if (c == '#' && (mask_ & next::kReference) != 0) {
    return processError();
  } else if (c != '\0' && std::strchr("%&()*+,-/<=>^{", c) != nullptr) {
    return processOperator(c);
  }

  // A function name, a boolean word, a string and last a reference.
  const char *here = text_ + pos_;
  int32_t function = SSheet_isFunction(here, loc_->functionNames);
  if (function >= 0) {
    if ((mask_ & next::kFunction) == 0) return ssheet_err::kSyntax;
    // The "(" is there: SSheet_isFunction matches a name only when "(" comes right after it.
    const char *paren = std::strchr(here, '(');
    return processFunctionName(function, static_cast<size_t>(paren - here));
  }
  int32_t flag = 0;
  int32_t wordLength = SSheet_boolFromUtf8(&flag, loc_, here);
  // A boolean word followed by "(" is not a constant, so it is left to the tests below.
  if (wordLength > 0 && at(pos_ + static_cast<size_t>(wordLength)) != '(') {
    if ((mask_ & next::kBoolean) == 0) return ssheet_err::kSyntax;
    return processBool(flag, static_cast<size_t>(wordLength));
  }
  if (c == '"') {
    if ((mask_ & next::kString) == 0) return ssheet_err::kSyntax;
    return processText();
  }
  return processCellRef();
}

// Finds the end of the number first and converts that stretch afterwards. One dot is allowed,
// before the exponent, and one exponent, which must have a digit. The scan looks for "E" alone
// because the text is already upper-cased.
long Compiler::scanNumber(size_t p, double *value, size_t *end) {
  const size_t start = p;
  bool dot = false;
  bool exponent = false;
  while (p < length_) {
    char ch = text_[p];
    if (isDigit(ch)) {
      p++;
    } else if (ch == '.') {
      if (dot || exponent) return ssheet_err::kSyntax;
      dot = true;
      p++;
    } else if (ch == 'E') {
      if (exponent) return ssheet_err::kSyntax;
      char after = at(p + 1);
      if (after == '+' || after == '-') {
        if (!isDigit(at(p + 2))) return ssheet_err::kSyntax;
        // Skips the "E" and its sign, leaving the scan on the digit just checked.
        p += 2;
      } else if (isDigit(after)) {
        p++;
      } else {
        return ssheet_err::kSyntax;
      }
      exponent = true;
    } else {
      break;
    }
  }
  char digits[64];
  size_t n = p - start;
  // The local buffer needs a byte for the terminator, so 63 characters fit and 64 go to the heap.
  if (n >= sizeof digits) {
    // A run this long is a plain digit string: its value is read from its leading digits and its length.
    char *copy = Ustring_strndup(text_ + start, static_cast<int>(n));
    if (copy == nullptr) return ssheet_err::kNoMemory;
    *value = Pal_strtod(copy, nullptr);
    Pal_Mem_free(copy);
  } else {
    std::memcpy(digits, text_ + start, n);
    digits[n] = '\0';
    *value = Pal_strtod(digits, nullptr);
  }
  *end = p;
  return 0;
}

// Writes a number as kInt or kNum. If it turns out to be the start of a row range, nothing is
// written and retry is set, so that step goes on to read a reference.
long Compiler::processNumber(bool *retry) {
  double value = 0;
  size_t end = 0;
  if (long err = scanNumber(pos_, &value, &end)) return err;
  if (at(end) == ':') {
    // A row range such as 1:3: read again as a reference, in reference class.
    mask_ = static_cast<uint16_t>(mask_ & ~next::kNumber);
    refClass_ = 0;
    *retry = true;
    return 0;
  }
  bool negated = false;
  // A minus directly before the digits becomes part of the constant: "-5" gives one kNum of -5 and
  // no sign token. The wagon is removed from the siding, but the blanks it carried are still
  // written.
  if (state_ == State::Unary && pos_ > 0 && text_[pos_ - 1] == '-' && !siding_.empty() &&
      siding_.top().code == kUminus) {
    Wagon w = siding_.pop();
    if (long err = emitSpaces(w.spaces, w.lineBreaks, w.spaceKind)) return err;
    value = -value;
    negated = true;
  }
  if (long err = emitPending(0)) return err;
  const bool whole = std::fabs(value - std::trunc(value)) < DBL_MIN;
  // kInt holds an unsigned 16-bit value: 65535 goes there, while 65536, 1.5 and -3 need the
  // eight-byte kNum. Negative zero is written as integer 0.
  if (whole && value >= 0 && value < 65536 && !(negated && value != 0)) {
    uint8_t token[3] = {kInt, 0, 0};
    SSheet_writeU16(token + 1, static_cast<uint32_t>(value));
    if (long err = emit(token, 3)) return err;
  } else {
    uint8_t token[9] = {kNum};
    std::memcpy(token + 1, &value, 8);
    if (long err = emit(token, 9)) return err;
  }
  pos_ = end;
  operandDone(State::Number);
  setOperand();
  // With the operand in the station, the signs waiting for it can follow.
  return shuntUnary();
}

// "#REF!" is the one error literal taken outside array constants. Its token is filled with zeros
// to the six bytes that processCellAddress writes for a single cell.
long Compiler::processError() {
  if (std::strncmp(text_ + pos_, "#REF!", 5) != 0) return ssheet_err::kSyntax;
  if (long err = emitPending(0)) return err;
  const uint8_t token[6] = {kRefErr, 0, 0, 0, 0, 0};
  if (long err = emit(token, 6)) return err;
  pos_ += 5;
  operandDone(State::Error);
  setOperand();
  return shuntUnary();
}

// Reads the string whose opening quote is at p: its characters (8-bit or UTF-16LE), count and flags.
long Compiler::readString(size_t p, Bytes *chars, uint32_t *count, uint8_t *flags, size_t *end) {
  Bytes utf8;
  bool doubled = false;
  bool ascii = true;
  p++;
  for (;;) {
    if (p >= length_) return ssheet_err::kSyntax;
    char ch = text_[p];
    // Two quotes in a row stand for one quote character; a single one ends the string. The flag
    // remembers the first case, since it selects the 16-bit form below.
    if (ch == '"') {
      if (at(p + 1) != '"') break;
      doubled = true;
      p++;
    }
    if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    if (!utf8.append(&ch, 1)) return ssheet_err::kNoMemory;
    p++;
  }
  *end = p + 1;
  // The conversion takes a zero-terminated string.
  const char zero = '\0';
  if (!utf8.append(&zero, 1)) return ssheet_err::kNoMemory;
  char16_t *units = Ustring_utf8ToUnicode(reinterpret_cast<const char *>(utf8.data()));
  if (units == nullptr) return ssheet_err::kNoMemory;
  const size_t n = ustrlen(units);
  *count = static_cast<uint32_t>(n);
  *flags = doubled || !ascii ? 1 : 0;
  bool ok = true;
  for (size_t i = 0; i < n && ok; i++) {
    uint8_t pair[2] = {static_cast<uint8_t>(units[i]), static_cast<uint8_t>(units[i] >> 8)};
    // Plain ASCII is stored with one byte per character and anything else, or text with a doubled
    // quote, with two. So AB is 41 42 with flags 0, and would be 41 00 42 00 with flags 1.
    ok = chars->append(pair, *flags != 0 ? 2 : 1);
  }
  Pal_Mem_free(units);
  return ok ? 0 : ssheet_err::kNoMemory;
}

long Compiler::processText() {
  Bytes chars;
  uint32_t count = 0;
  uint8_t flags = 0;
  size_t end = 0;
  if (long err = readString(pos_, &chars, &count, &flags, &end)) return err;
  // The count is one byte: a longer literal is refused, and the importer keeps the formula's text.
  if (count > 255) return ssheet_err::kSyntax;
  if (long err = emitPendingIfSpacesState()) return err;
  const uint8_t head[3] = {kStr, static_cast<uint8_t>(count), flags};
  // Header and characters are appended separately, so their total is checked before either is
  // written.
  if (static_cast<size_t>(out_->station.length) + 3 + chars.size() > 0xFFFF) return ssheet_err::kSyntax;
  if (long err = emit(head, 3)) return err;
  const uint16_t start = out_->station.lastToken;
  if (chars.size() != 0)
    if (long err = emit(chars.data(), chars.size())) return err;
  // The second append moved lastToken into the characters; it is set back to the token's first
  // byte, where processOperator expects a token code.
  out_->station.lastToken = start;
  pos_ = end;
  operandDone(State::String);
  setOperand();
  return shuntUnary();
}

long Compiler::processBool(int32_t value, size_t length) {
  if (long err = emitPendingIfSpacesState()) return err;
  const uint8_t token[2] = {kBool, static_cast<uint8_t>(value != 0 ? 1 : 0)};
  if (long err = emit(token, 2)) return err;
  pos_ += length;
  operandDone(State::Boolean);
  setOperand();
  return shuntUnary();
}

// The sign waits on the siding until its operand is written, since the output is postfix. A
// reference after it is read as a value.
long Compiler::processUnary(uint8_t code, int32_t precedence) {
  if (long err = createWagonAndShunt(code, precedence)) return err;
  refClass_ = kValueClass;
  state_ = State::Unary;
  mask_ = kMaskOperator;
  return 0;
}

long Compiler::processOperator(char c) {
  switch (c) {
    // Percent is a postfix operator: its operand is already in the station, so the token is
    // written at once and does not visit the siding.
    case '%': {
      if (state_ == State::Unary) return ssheet_err::kSyntax;
      const uint8_t token = kPercent;
      if (long err = emit(&token, 1)) return err;
      pos_++;
      state_ = State::Percent;
      mask_ = kMaskOperand;
      return 0;
    }
    case '(':
      return processOpen();
    case ')':
      return processClosingBracket();
    case ',':
      return processSeparator();
    case '{':
      return processArrayConstant();
    default:
      break;
  }
  uint8_t code = 0;
  size_t length = 1;
  switch (c) {
    case '&': code = kConcat; break;
    case '*': code = kMul; break;
    case '/': code = kDiv; break;
    case '^': code = kPower; break;
    case '=': code = kEQ; break;
    case '+': code = kAdd; break;
    case '-': code = kSub; break;
    case '<':
      // A second "=" or ">" makes a two-character operator, and the length is then derived from
      // the code chosen.
      code = at(pos_ + 1) == '=' ? kLE : at(pos_ + 1) == '>' ? kNE : kLT;
      length = code == kLT ? 1 : 2;
      break;
    case '>':
      code = at(pos_ + 1) == '=' ? kGE : kGT;
      length = code == kGT ? 1 : 2;
      break;
    default:
      return ssheet_err::kSyntax;
  }
  // A plus where no infix operator may stand is a sign, as in "1*+2".
  if (c == '+' && (mask_ & next::kInfix) == 0) {
    pos_++;
    return processUnary(kUplus, -2);
  }
  // A minus is infix when an operand has just ended and the mask agrees; otherwise it is a sign.
  // After another sign the mask has infix cleared, so "1--2" is a subtraction followed by a sign.
  if (c == '-') {
    bool infixState = false;
    switch (state_) {
      case State::Number:
      case State::Reference:
      case State::Error:
      case State::Close:
      case State::Percent:
      case State::String:
      case State::Boolean:
      case State::Array:
      case State::Unary:
        infixState = true;
        break;
      default:
        break;
    }
    if (!infixState || (mask_ & next::kInfix) == 0) {
      // A leading "--" keeps its first minus as a low-precedence operator.
      int32_t precedence = pos_ == 0 && at(1) == '-' ? 6 : -2;
      pos_++;
      return processUnary(kUminus, precedence);
    }
  }
  if ((mask_ & next::kInfix) == 0) return ssheet_err::kSyntax;
  // A reference that an operator reads is a value.
  if (state_ == State::Reference && out_->station.length != 0) {
    // In SUM(A1+1) the reference A1 was written in reference class for SUM; the "+" now turns that
    // token into value class in place. Only tokens still in reference class match the test.
    uint8_t &last = out_->station.data[out_->station.lastToken];
    if (last == kRef || last == kArea) last = static_cast<uint8_t>(last + kValueClass);
  }
  if (long err = createWagonAndShunt(code, tokenPrecedence[code])) return err;
  pos_ += length;
  refClass_ = kValueClass;
  state_ = State::Operator;
  mask_ = kMaskOperator;
  return 0;
}

// Opens a call: the marker wagon holds the blanks before the name and the item counts arguments.
// The marker's code is not written for a call; processFunction removes it and writes the function
// token instead.
long Compiler::processFunctionName(int32_t function, size_t nameLength) {
  Wagon marker = {kParen, spaces_, lineBreaks_, ssheet_space::kSpaces, -1};
  spaces_ = lineBreaks_ = 0;
  if (!siding_.push(marker)) return ssheet_err::kNoMemory;
  // Before the push, so the call counts as an operand of the argument that encloses it.
  setOperand();
  Item item = {function == kFunctionIf ? kItemIf : kItemCall, function, 0, 0, 0};
  if (!items_.push(item)) return ssheet_err::kNoMemory;
  // Each function name overwrites this, so the last one in the text decides the number format.
  out_->numberFormat = SSheet_getFuncFormat(function);
  refClass_ = referenceClassOf(function, 0);
  pos_ += nameLength;
  state_ = State::FunctionName;
  mask_ = kMaskFunctionName;
  return 0;
}

long Compiler::processOpen() {
  if ((mask_ & (next::kGroupOpen | next::kCallOpen)) == 0) return ssheet_err::kSyntax;
  // The name has already pushed the marker and the item, so the "(" is just consumed.
  if (state_ == State::FunctionName) {
    pos_++;
    state_ = State::CallOpen;
    mask_ = kMaskOpen;
    return 0;
  }
  bool done = false;
  // A run such as "(A1,B2)" is compiled as a whole by processMemArea. Otherwise nothing has been
  // written and the "(" opens an ordinary group.
  if (long err = processMemArea(&done)) return err;
  if (done) return 0;
  Wagon marker = {kParen, spaces_, lineBreaks_, ssheet_space::kSpacesBeforeOpen, -1};
  spaces_ = lineBreaks_ = 0;
  if (!siding_.push(marker)) return ssheet_err::kNoMemory;
  setOperand();
  Item item = {kItemGroup, kGroupFunction, 0, 0, 0};
  if (!items_.push(item)) return ssheet_err::kNoMemory;
  pos_++;
  state_ = State::GroupOpen;
  mask_ = kMaskOpen;
  return 0;
}

// Ends an argument: notes it as missing if it was empty, writes its waiting operators, and for IF
// adds the jump between the branches.
long Compiler::processSeparator() {
  if ((mask_ & next::kSeparator) == 0 || items_.empty()) return ssheet_err::kSyntax;
  Item &item = items_.top();
  if (item.kind != kItemCall && item.kind != kItemGroup && item.kind != kItemIf) return ssheet_err::kSyntax;
  // The middle argument of IF(A1,,2) gets a kMissArg, so that the function still finds three
  // operands.
  if (item.operand == 0 && state_ != State::Close) {
    if (long err = emitPending(0)) return err;
    const uint8_t token = kMissArg;
    if (long err = emit(&token, 1)) return err;
  }
  bool found = false;
  if (long err = shuntToMarker(&found)) return err;
  if (!found) return ssheet_err::kSyntax;
  // The first comma of an IF writes kIf after the condition; the next writes kSkip after the first
  // branch and fills in the distance of the kIf. With kIf at 10 and the branch ending at 30 the
  // distance is 20: from 14, after the four-byte kIf, to 34, after the kSkip.
  if (item.kind == kItemIf) {
    uint8_t token[4] = {kAttr, ssheet_attr::kIf, 0, 0};
    if (item.separators != 0) {
      SSheet_writeU16(out_->station.data + item.attrPos + 2, out_->station.length - item.attrPos);
      token[1] = ssheet_attr::kSkip;
    }
    // Kept as an offset, not a pointer, because the station may move when it grows.
    item.attrPos = out_->station.length;
    if (long err = emit(token, 4)) return err;
  }
  item.separators++;
  item.operand = 0;
  // Uses the count after its increment, so the class is that of the argument about to start.
  refClass_ = referenceClassOf(item.function, item.separators);
  pos_++;
  state_ = State::Separator;
  mask_ = kMaskOpen;
  return 0;
}

// Closes a group by writing kParen, or a call by checking its arguments and handing over to
// processFunction. The item is copied first, as it is popped before its data is used for the last
// time.
long Compiler::processClosingBracket() {
  if ((mask_ & next::kClose) == 0 || items_.empty()) return ssheet_err::kSyntax;
  Item item = items_.top();
  if (item.kind == kItemGroup) {
    bool found = false;
    if (long err = shuntToMarker(&found)) return err;
    if (!found) return ssheet_err::kSyntax;
    // The blanks before "(" were kept on the marker, and those before ")" are still pending; both
    // are written ahead of kParen.
    Wagon marker = siding_.pop();
    if (long err = emitSpaces(marker.spaces, marker.lineBreaks, ssheet_space::kSpacesBeforeOpen)) return err;
    if (long err = emitPending(ssheet_space::kSpacesBeforeClose)) return err;
    const uint8_t token = kParen;
    if (long err = emit(&token, 1)) return err;
    items_.pop();
  } else {
    int32_t row = getFuncClassMapOffset(item.function);
    if (row < 0) return ssheet_err::kSyntax;
    const FuncParams &params = funcMap[row];
    if (state_ == State::CallOpen && params.minimum > 0) return ssheet_err::kSyntax;
    if (row == kNoArgumentsRow && (item.separators != 0 || item.operand != 0)) return ssheet_err::kSyntax;
    // A trailing comma, as in IF(A1,2,), leaves the last argument empty; it is written as missing
    // and then counted.
    if (item.operand == 0 && params.minimum > 0) {
      const uint8_t token = kMissArg;
      if (long err = emit(&token, 1)) return err;
      item.operand = 1;
    }
    // Popped before processFunction, which looks at the top item to find the enclosing call.
    items_.pop();
    if (long err = processFunction(item, params)) return err;
  }
  pos_++;
  state_ = State::Close;
  mask_ = inCall() ? kMaskCloseInCall : kMaskClose;
  // A sign before the group or call, as in "-(1+2)", applies to its whole result.
  return shuntUnary();
}

// Finishes a call once its arguments are in the station: checks their number, writes waiting
// operators and blanks, completes the IF jumps, and writes the function in its short, fixed or
// variable form.
long Compiler::processFunction(Item item, const FuncParams &params) {
  // SUM(1,2,3) has two separators and a filled last argument, so the count is 3.
  const int32_t count = item.separators + (item.operand != 0 ? 1 : 0);
  // A SUM of one argument has a token of its own, so the count check and the function token are
  // skipped.
  const bool sumAttr = item.function == kFunctionSum && item.separators == 0;
  if (!sumAttr) {
    const int32_t maximum = out_->maxColumn == static_cast<int32_t>(SSheet_MaxColumnBiff) ? params.maximumBiff
                                                                                           : params.maximum;
    // The last test catches a trailing comma where arguments are optional: with a maximum of 1,
    // "(A1,)" counts as 1 but has one separator too many.
    if (count < params.minimum || count > maximum || (maximum != 0 && item.separators == maximum))
      return ssheet_err::kSyntax;
  }
  if (long err = emitPending(ssheet_space::kSpacesBeforeClose)) return err;
  bool found = false;
  if (long err = shuntToMarker(&found)) return err;
  if (!found) return ssheet_err::kSyntax;
  Wagon marker = siding_.pop();
  if (long err = emitSpaces(marker.spaces, marker.lineBreaks, marker.spaceKind)) return err;
  if (item.kind == kItemIf) {
    // Points into the station, so it must be used up before the next emit, which may move the
    // buffer.
    uint8_t *attr = out_->station.data + item.attrPos;
    uint32_t offset = static_cast<uint32_t>(out_->station.length - item.attrPos);
    // Both kSkip distances end one byte before the end of the function token that follows. The
    // final one is 3 for the four-byte token. The earlier one adds those 3; the final kSkip's four
    // bytes are made up for by measuring from the start of its own token.
    if (attr[1] == ssheet_attr::kSkip) offset += 3;
    SSheet_writeU16(attr + 2, offset);
    const uint8_t skip[4] = {kAttr, ssheet_attr::kSkip, 3, 0};
    if (long err = emit(skip, 4)) return err;
  }
  // These functions change without any input changing, so the formula is marked both in the
  // bytecode and in the output.
  if ((item.function == kFunctionNow || item.function == kFunctionToday) && count == 0) {
    const uint8_t token[4] = {kAttr, ssheet_attr::kVolatile, 0, 0};
    if (long err = emit(token, 4)) return err;
    out_->isVolatile = 1;
  }
  if (sumAttr) {
    const uint8_t token[4] = {kAttr, ssheet_attr::kSum, 0, 0};
    return emit(token, 4);
  }
  // With a fixed number of arguments the token is three bytes and leaves out the count; otherwise
  // a count byte precedes the function number.
  if (params.minimum == params.maximum) {
    uint8_t token[3] = {static_cast<uint8_t>(kFunc + kValueClass), 0, 0};
    SSheet_writeU16(token + 1, static_cast<uint32_t>(item.function));
    return emit(token, 3);
  }
  // IF and OFFSET can yield a reference. When the enclosing argument has class 1, as in
  // SUM(OFFSET(...)), the token stays in reference class; elsewhere it is a value.
  uint8_t code = kFuncVar + kValueClass;
  if ((item.function == kFunctionIf || item.function == kFunctionOffset) && !items_.empty()) {
    const Item &outer = items_.top();
    if (argumentClass(outer.function, outer.separators) == 1) code = kFuncVar;
  }
  uint8_t token[4] = {code, static_cast<uint8_t>(count), 0, 0};
  SSheet_writeU16(token + 2, static_cast<uint32_t>(item.function));
  return emit(token, 4);
}

// Reads as much of an address as is there and succeeds with a column, a row or both; parseRef
// decides which shapes are allowed.
bool Compiler::readAddress(size_t p, Address *a, size_t *end) const {
  *a = {};
  a->columnRelative = a->rowRelative = true;
  // The "$" is taken for the column when a letter follows, so in "$1" it is left for the row.
  if (at(p) == '$' && isUpper(at(p + 1))) {
    a->columnRelative = false;
    p++;
  }
  size_t letters = 0;
  uint32_t column = 0;
  while (isUpper(at(p))) {
    if (++letters > 3) return false;
    // Letters count in base 26 with A as 1: AB gives 1 * 26 + 2 = 28, and less one the column is
    // 27.
    column = column * 26 + static_cast<uint32_t>(at(p) - 'A' + 1);
    p++;
  }
  a->hasColumn = letters != 0;
  a->column = a->hasColumn ? column - 1 : 0;
  if (!a->hasColumn) a->columnRelative = true;
  if (at(p) == '$' && isDigit(at(p + 1))) {
    a->rowRelative = false;
    p++;
  }
  uint32_t row = 0;
  size_t digits = 0;
  while (isDigit(at(p))) {
    // Stops growing past 100000000, which keeps a long digit string from overflowing 32 bits and
    // still leaves it far out of range.
    row = row > 100000000 ? row : row * 10 + static_cast<uint32_t>(at(p) - '0');
    digits++;
    p++;
  }
  a->hasRow = digits != 0;
  a->row = row;
  if (!a->hasRow) a->rowRelative = true;
  *end = p;
  return a->hasColumn || a->hasRow;
}

// Looks for a sheet prefix. When there is none, or the sheet is unknown, it returns 0 with
// hasSheet false and end at the start, so the caller reads a plain address there. The one error it
// reports is lack of memory.
long Compiler::processSheetRef(size_t p, bool *hasSheet, uint16_t *sheet, size_t *end) {
  *hasSheet = false;
  *end = p;
  if (workbook_ == nullptr) return 0;
  // The prefix runs to the first "!" outside single quotes; an unquoted one stops at anything that would
  // need quoting.
  size_t q = p;
  Bytes name;
  bool quoted = at(q) == '\'';
  if (quoted) {
    q++;
    for (;;) {
      char ch = at(q);
      if (ch == '\0' || q >= length_) return 0;
      if (ch == '\'') {
        // A doubled quote inside the name stands for one, so 'It''s'! names the sheet It's.
        if (at(q + 1) != '\'') break;
        q++;
      }
      if (!name.append(&ch, 1)) return ssheet_err::kNoMemory;
      q++;
    }
    q++;
    if (at(q) != '!' || name.size() == 0) return 0;
  } else {
    while (q < length_ && at(q) != '!') {
      char ch = at(q);
      if (static_cast<unsigned char>(ch) < 0x80 && SSheet_Utils_charNeedsQuotesInSheetName(static_cast<char16_t>(ch)))
        return 0;
      if (!name.append(&ch, 1)) return ssheet_err::kNoMemory;
      q++;
    }
    if (at(q) != '!' || name.size() == 0) return 0;
  }
  const char zero = '\0';
  if (!name.append(&zero, 1)) return ssheet_err::kNoMemory;
  char16_t *name16 = Ustring_utf8ToUnicode(reinterpret_cast<const char *>(name.data()));
  if (name16 == nullptr) return ssheet_err::kNoMemory;
  const size_t n = ustrlen(name16);
  // Rules out text that cannot name a sheet before the workbook is searched: 1 to 31 UTF-16 units,
  // no quote at either end, not the word History in any case, and none of the listed characters.
  bool valid = n >= 1 && n <= 31 && name16[0] != u'\'' && name16[n - 1] != u'\'' &&
               ustrcasecmpchar(name16, "History") != 0 && ustrpbrkchar(name16, "\\/?*[]:") == nullptr;
  long err = 0;
  if (valid) {
    int32_t count = 0;
    int32_t *indices = nullptr;
    err = CompactTable_Workbook_getLinkedWorksheetIndicesByName(workbook_, name16, &count, &indices);
    // The first match is used, and it must fit the two-byte sheet field of the token.
    if (err == 0 && count > 0 && indices[0] >= 0 && indices[0] <= 0xFFFF) {
      *hasSheet = true;
      *sheet = static_cast<uint16_t>(indices[0]);
      *end = q + 1;
    }
    Pal_Mem_free(indices);
    // Any other lookup failure counts as an unknown sheet.
    if (err != ssheet_err::kNoMemory) err = 0;
  }
  Pal_Mem_free(name16);
  return err;
}

// Reads a cell or a range. Text that is not a reference leaves ok false with a return of 0, so a
// nonzero result means lack of memory.
long Compiler::parseRef(size_t p, ParsedRef *ref, bool *ok) {
  *ref = {};
  *ok = false;
  size_t q = p;
  if (long err = processSheetRef(p, &ref->hasSheet, &ref->sheet, &q)) return err;
  Address a[2];
  size_t end = 0;
  if (!readAddress(q, &a[0], &end)) return 0;
  // Spaces may surround the colon. Without a colon, end stays before them, so step can still count
  // them.
  size_t colon = end;
  while (at(colon) == ' ') colon++;
  const uint32_t maxColumn = static_cast<uint32_t>(out_->maxColumn);
  const uint32_t maxRow = static_cast<uint32_t>(out_->maxRow);
  if (at(colon) == ':') {
    size_t second = colon + 1;
    while (at(second) == ' ') second++;
    if (!readAddress(second, &a[1], &end)) return 0;
    // Both ends must have the same shape: "A:C" and "1:3" pass, "A1:B" does not.
    if (a[0].hasColumn != a[1].hasColumn || a[0].hasRow != a[1].hasRow) return 0;
    ref->area = true;
    // A row range covers every column and a column range every row. Rows here are 1-based while
    // maxRow is zero-based, hence the added one.
    if (!a[0].hasColumn) {
      a[0].column = 0;
      a[1].column = maxColumn;
    }
    if (!a[0].hasRow) {
      a[0].row = 1;
      a[1].row = maxRow + 1;
    }
  } else if (!a[0].hasColumn || !a[0].hasRow) {
    return 0;
  } else {
    a[1] = a[0];
  }
  if (a[0].row == 0 || a[1].row == 0) return 0;
  // Puts the corners in order, rows and columns separately, and each "$" flag moves with its
  // number: "B$3:A1" becomes A1:B$3.
  if (a[1].row < a[0].row) {
    std::swap(a[0].row, a[1].row);
    std::swap(a[0].rowRelative, a[1].rowRelative);
  }
  if (a[1].column < a[0].column) {
    std::swap(a[0].column, a[1].column);
    std::swap(a[0].columnRelative, a[1].columnRelative);
  }
  for (int i = 0; i < 2; i++) {
    ref->column[i] = a[i].column;
    ref->row[i] = a[i].row;
    ref->columnRelative[i] = a[i].columnRelative;
    ref->rowRelative[i] = a[i].rowRelative;
    if (a[i].column > maxColumn || a[i].row > maxRow + 1) ref->outOfRange = true;
  }
  ref->end = end;
  *ok = true;
  return 0;
}

// Writes the reference token: code with class, sheet if any, the three-byte zero-based rows, then
// the column words that also carry the relative flags.
long Compiler::processCellAddress(const ParsedRef &ref, uint8_t refClass, bool applyOffsets) {
  if (ref.outOfRange) {
    const uint8_t token[2] = {kErr, static_cast<uint8_t>(ssheet_biff::kName)};
    return emit(token, 2);
  }
  // The largest case is a range on a sheet: 1 + 2 + 2 * 3 + 2 * 2 = 13 bytes.
  uint8_t token[13];
  size_t n = 0;
  uint8_t base = ref.area ? (ref.hasSheet ? kArea3d : kArea) : (ref.hasSheet ? kRef3d : kRef);
  token[n++] = static_cast<uint8_t>(base + refClass);
  if (ref.hasSheet) {
    SSheet_writeU16(token + n, ref.sheet);
    n += 2;
  }
  const int corners = ref.area ? 2 : 1;
  uint16_t words[2];
  for (int i = 0; i < corners; i++) {
    int64_t row = static_cast<int64_t>(ref.row[i]) - 1;
    int64_t column = ref.column[i];
    // Only relative parts shift with the formula's position. A result below zero wraps through the
    // mask.
    if (applyOffsets && ref.rowRelative[i]) row += source_->rowOffset;
    if (applyOffsets && ref.columnRelative[i]) column += source_->columnOffset;
    SSheet_writeU24(token + n, static_cast<uint32_t>(row) & SSheet_RowMask);
    n += 3;
    words[i] = static_cast<uint16_t>((static_cast<uint32_t>(column) & SSheet_ColumnMask) |
                                     (ref.columnRelative[i] ? SSheet_ColumnRelative : 0) |
                                     (ref.rowRelative[i] ? SSheet_RowRelative : 0));
  }
  for (int i = 0; i < corners; i++) {
    SSheet_writeU16(token + n, words[i]);
    n += 2;
  }
  return emit(token, n);
}

// A cheap first look that keeps parseRef away from text that cannot be a reference; bytes from
// 0x80 up may begin a sheet name.
bool Compiler::referenceStarts(size_t p) const {
  char c = at(p);
  return c == '$' || c == '\'' || isUpper(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// A term of a memory area: a reference, or a parenthesised run.
long Compiler::memTerm(size_t *p, int32_t depth, MemRun *run, bool write) {
  // Works in two modes, measuring and writing, over the same text. Both must take the same path,
  // as the size measured first goes into the header.
  if (at(*p) == '(') {
    // memTerm and memInner call each other once per "(", so this limit also bounds the recursion.
    if (depth >= kMemAreaMaxDepth) return ssheet_err::kSyntax;
    size_t q = *p + 1;
    if (long err = memInner(&q, depth + 1, run, write)) return err;
    if (at(q) != ')') return ssheet_err::kSyntax;
    *p = q + 1;
    run->size += 1;
    run->endsWithParen = true;
    if (write) {
      const uint8_t token = kParen;
      return emit(&token, 1);
    }
    return 0;
  }
  if (!referenceStarts(*p)) return ssheet_err::kSyntax;
  ParsedRef ref;
  bool ok = false;
  if (long err = parseRef(*p, &ref, &ok)) return err;
  if (!ok || ref.outOfRange) return ssheet_err::kSyntax;
  run->references++;
  const uint8_t base = ref.area ? (ref.hasSheet ? kArea3d : kArea) : (ref.hasSheet ? kRef3d : kRef);
  run->size += SSheet_tokenSizesBiff8[base];
  run->endsWithParen = false;
  *p = ref.end;
  // Inside a memory area references keep reference class, and the address is written as typed,
  // without the source offsets.
  return write ? processCellAddress(ref, 0, false) : 0;
}

// The inside of a parenthesised run, where "," is the union and blanks the intersection.
long Compiler::memInner(size_t *p, int32_t depth, MemRun *run, bool write) {
  *p = skipBlanks(*p);
  if (long err = memTerm(p, depth, run, write)) return err;
  for (;;) {
    size_t q = skipBlanks(*p);
    uint8_t op = 0;
    if (at(q) == ')') {
      *p = q;
      return 0;
    }
    if (at(q) == ',') {
      op = kUnion;
      q = skipBlanks(q + 1);
    } else if (q != *p) {
      // Blanks count as an operator only when another term follows; before "," or ")" they are
      // skipped.
      op = kIsect;
    } else {
      return ssheet_err::kSyntax;
    }
    if (long err = memTerm(&q, depth, run, write)) return err;
    // The operator's one byte comes after both of its terms: "(A1,B2)" gives A1, B2, union, paren.
    run->size += 1;
    run->endsWithParen = false;
    if (write)
      if (long err = emit(&op, 1)) return err;
    *p = q;
  }
}

// Recognises reference expressions joined by unions and intersections, such as "(A1,B2)" or "A1:C3
// B2:D4", and writes them behind one header. With done false nothing was written and pos_ is
// unchanged, so the caller compiles the text the ordinary way.
long Compiler::processMemArea(bool *done) {
  *done = false;
  // Measure first, writing nothing: only a run of two or more references becomes a memory area.
  MemRun measure = {};
  size_t p = pos_;
  long err = memTerm(&p, 0, &measure, false);
  if (err == ssheet_err::kNoMemory) return err;
  // A syntax error while measuring just means that this is not a memory area.
  if (err != 0) return 0;
  for (;;) {
    size_t q = skipBlanks(p);
    // At the top level blanks alone join terms; a comma here belongs to the enclosing call, so
    // SUM(A1,B2) has two arguments.
    if (q == p || !(referenceStarts(q) || at(q) == '(')) break;
    // Measured on a copy, so a term that fails does not disturb the totals of the run accepted so
    // far.
    MemRun more = measure;
    long e = memTerm(&q, 0, &more, false);
    if (e == ssheet_err::kNoMemory) return e;
    if (e != 0) break;
    more.size += 1;
    measure = more;
    p = q;
  }
  if (measure.references < 2) return 0;
  const size_t runEnd = p;

  if (long e = emitPendingIfSpacesState()) return e;
  uint8_t head[7] = {kMemArea, 0, 0, 0, 0, 0, 0};
  // The last two of the seven header bytes hold the size of what follows; the others after the
  // code stay zero.
  SSheet_writeU16(head + 5, measure.size);
  if (long e = emit(head, 7)) return e;
  MemRun written = {};
  p = pos_;
  if (memTerm(&p, 0, &written, true) != 0) return ssheet_err::kSyntax;
  while (p < runEnd) {
    size_t q = skipBlanks(p);
    if (memTerm(&q, 0, &written, true) != 0) return ssheet_err::kSyntax;
    const uint8_t op = kIsect;
    if (long e = emit(&op, 1)) return e;
    p = q;
  }
  pos_ = runEnd;
  *done = true;
  setOperand();
  // A run that ends in ")" is treated like any closing parenthesis, so that the same items may
  // follow it.
  if (measure.endsWithParen) {
    state_ = State::Close;
    mask_ = inCall() ? kMaskCloseInCall : kMaskClose;
  } else {
    operandDone(State::Reference);
  }
  return shuntUnary();
}

// The last choice of step, so text that nothing else recognised ends here as a syntax error.
// Memory areas are tried first, because a reference may be the start of an intersection.
long Compiler::processCellRef() {
  const char *here = text_ + pos_;
  if (!(SSheet_Utils_isCell(here) || SSheet_Utils_CouldBeSheetRef(here, 1)) || (mask_ & next::kReference) == 0)
    return ssheet_err::kSyntax;
  bool done = false;
  if (long err = processMemArea(&done)) return err;
  if (done) return 0;
  ParsedRef ref;
  bool ok = false;
  if (long err = parseRef(pos_, &ref, &ok)) return err;
  if (!ok) return ssheet_err::kSyntax;
  if (long err = emitPendingIfSpacesState()) return err;
  if (long err = processCellAddress(ref, refClass_, true)) return err;
  pos_ = ref.end;
  operandDone(State::Reference);
  setOperand();
  return shuntUnary();
}

// Writes an array constant in two parts: a token with the dimensions in the station, and the
// elements in the trailing buffer. Arrays are appended there in the order of their tokens.
long Compiler::processArrayConstant() {
  if ((mask_ & next::kArray) == 0 || out_->trailing == nullptr) return ssheet_err::kSyntax;
  size_t p = skipBlanks(pos_ + 1);
  if (at(p) == '}') return ssheet_err::kSyntax;
  Bytes elements;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t inRow = 0;
  for (;;) {
    p = skipBlanks(p);
    const char c = at(p);
    // Errors, booleans and numbers take nine bytes, a kind and eight of data, with unused ones
    // zero. Strings have a four-byte head and their characters.
    uint8_t element[9] = {};
    int32_t flag = 0;
    int32_t wordLength = 0;
    if (c == '#') {
      int32_t code = SSheet_Error_getBoolErrCode(text_ + p);
      size_t n = std::strlen(SSheet_Error_getBoolErr(code));
      element[0] = ssheet_element::kError;
      element[1] = static_cast<uint8_t>(code);
      if (!elements.append(element, 9)) return ssheet_err::kNoMemory;
      // Moves past the error's text, but not beyond the end of the formula.
      p = p + n > length_ ? length_ : p + n;
    } else if (c == '"') {
      Bytes chars;
      uint32_t count = 0;
      uint8_t flags = 0;
      size_t end = 0;
      if (long err = readString(p, &chars, &count, &flags, &end)) return err;
      if (count > 0xFFFF) return ssheet_err::kSyntax;
      const uint8_t head[4] = {ssheet_element::kString, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                               flags};
      if (!elements.append(head, 4) || (chars.size() != 0 && !elements.append(chars.data(), chars.size())))
        return ssheet_err::kNoMemory;
      p = end;
    } else if ((wordLength = SSheet_boolFromUtf8(&flag, loc_, text_ + p)) > 0 &&
               at(p + static_cast<size_t>(wordLength)) != '(') {
      element[0] = ssheet_element::kBoolean;
      element[1] = static_cast<uint8_t>(flag != 0 ? 1 : 0);
      if (!elements.append(element, 9)) return ssheet_err::kNoMemory;
      p += static_cast<size_t>(wordLength);
    } else if (isDigit(c) || (c == '.' && isDigit(at(p + 1)))) {
      double value = 0;
      size_t end = 0;
      if (long err = scanNumber(p, &value, &end)) return err;
      element[0] = ssheet_element::kNumber;
      std::memcpy(element + 1, &value, 8);
      if (!elements.append(element, 9)) return ssheet_err::kNoMemory;
      p = end;
    } else {
      // Also refuses an empty element, as in {1,,2}.
      return ssheet_err::kSyntax;
    }
    inRow++;
    p = skipBlanks(p);
    const char sep = at(p);
    if (sep == ',') {
      p++;
      continue;
    }
    if (sep != ';' && sep != '}') return ssheet_err::kSyntax;
    // The first row fixes the width and the others must match it, so {1,2;3} is refused.
    if (rows == 0) columns = inRow;
    else if (inRow != columns) return ssheet_err::kSyntax;
    rows++;
    inRow = 0;
    p++;
    if (sep == '}') break;
  }
  // Dimensions are stored less one, in one byte for columns and two for rows; 256 and 65536 are
  // the largest that fit.
  if (columns > 256 || rows > 65536) return ssheet_err::kSyntax;
  if (long err = emitPendingIfSpacesState()) return err;
  uint8_t header[3] = {static_cast<uint8_t>(columns - 1), 0, 0};
  SSheet_writeU16(header + 1, rows - 1);
  if (long err = appendTo(out_->trailing, header, 3)) return err;
  if (elements.size() > 0xFFFF) return ssheet_err::kSyntax;
  if (long err = appendTo(out_->trailing, elements.data(), elements.size())) return err;
  // Directly inside a call the array keeps array class; elsewhere it is read as a value.
  uint8_t token[8] = {static_cast<uint8_t>(inCall() ? kArray + kArrayClass : kArray + kValueClass),
                      static_cast<uint8_t>(columns - 1), 0, 0, 0, 0, 0, 0};
  SSheet_writeU16(token + 2, rows - 1);
  if (long err = emit(token, 8)) return err;
  pos_ = p;
  operandDone(State::Array);
  setOperand();
  return shuntUnary();
}

// Accepts null, as the trailing buffer is optional, and clears the fields so that no stale pointer
// or length remains.
void freeBuffer(SSheet_FormulaBuffer *buffer) {
  if (buffer == nullptr) return;
  Pal_Mem_free(buffer->data);
  *buffer = {};
}

}  // namespace

// Upper-cases everything outside double quotes. It returns 0 when memory runs out, and *text is
// then unchanged and still the caller's. On success the old block is freed and replaced.
int SSheet_formulaToUpper(char **text) {
  if (text == nullptr || *text == nullptr) return 1;
  char16_t *units = Ustring_utf8ToUnicode(*text);
  if (units == nullptr) return 0;
  bool inString = false;
  char16_t *run = units;
  for (char16_t *p = units;; p++) {
    const char16_t u = *p;
    if (u == u'"' || u == 0) {
      if (!inString) {
        // Upper-case the run outside quotes in place, its end marked for the moment.
        *p = 0;
        ustrtoupper(run);
        *p = u;
      }
      if (u == 0) break;
      // A doubled quote inside a string flips this twice with an empty run between, so the text
      // after it is still treated as quoted.
      inString = !inString;
      run = p + 1;
    }
  }
  char *upper = Ustring_unicodeToUtf8(units);
  Pal_Mem_free(units);
  if (upper == nullptr) return 0;
  Pal_Mem_free(*text);
  *text = upper;
  return 1;
}

// Tries the names in table order. Demanding "(" right after the name keeps SUM from matching
// "SUMIF(", and the result is a function number, not the table index.
int32_t SSheet_isFunction(const char *text, const char *const *names) {
  if (text == nullptr || names == nullptr) return -1;
  for (int32_t i = 0; i < SSheet_FunctionNameCount; i++) {
    const char *name = names[i];
    if (name == nullptr || name[0] == '\0') continue;
    size_t n = std::strlen(name);
    if (std::strncmp(text, name, n) == 0 && text[n] == '(') return SSheet_nameIndexToFuncId(i);
  }
  return -1;
}

// Compiles one formula into the output buffers. They are reset without being freed, so the caller
// must not pass buffers that still own memory. Once reset, any failure leaves them empty; on
// success the caller owns their contents.
long SSheet_convertFormulaToBytecode(CompactTable_Workbook *workbook, const SSheet_FormulaSource *source,
                                     SSheet_FormulaOutput *output) {
  if (source == nullptr || output == nullptr || source->ctx == nullptr) return ssheet_err::kMissingArgument;
  const SSheet_Localisation *loc = SSheet_getLocalisation(source->ctx);
  if (loc == nullptr) return ssheet_err::kBadArgument;
  output->station = {};
  output->isVolatile = 0;
  output->numberFormat = -1;
  if (output->trailing != nullptr) *output->trailing = {};
  if (source->text == nullptr || source->length < 0) return ssheet_err::kSyntax;
  // Workbooks with the smaller column limit also have their own limit on the length of the formula
  // text.
  const int32_t limit =
      output->maxColumn == static_cast<int32_t>(SSheet_MaxColumnBiff) ? SSheet_FormulaTextMaxBiff : SSheet_FormulaTextMax;
  if (source->length > limit) return ssheet_err::kSyntax;

  char *text = Ustring_strndup(source->text, source->length);
  if (text == nullptr) return ssheet_err::kNoMemory;
  if (!SSheet_formulaToUpper(&text)) {
    Pal_Mem_free(text);
    return ssheet_err::kNoMemory;
  }
  long err = 0;
  {
    // The length is measured again, because upper-casing can change the number of UTF-8 bytes. The
    // inner block ends the compiler's life before the text it points to is freed.
    Compiler compiler(workbook, source, output, loc, text, std::strlen(text));
    err = compiler.run();
  }
  Pal_Mem_free(text);
  // Drops half-written tokens, so a caller does not see partial bytecode.
  if (err != 0) {
    freeBuffer(&output->station);
    freeBuffer(output->trailing);
  }
  return err;
}
