// Formula bytecode: BIFF8 formula tokens in reverse Polish order with rows widened to 24 bits and 14-bit
// column words, the walking and measuring of tokens, the search for references, the iteration over areas,
// the translation to and from BIFF8, and the look-ups keyed by function number and number format.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompactTable_CellFormula;

// Base token codes; operand tokens (0x20 to 0x3F) carry their class in bits 5 and 6.
namespace ssheet_token {
constexpr uint8_t kExp = 0x01;
constexpr uint8_t kTbl = 0x02;
constexpr uint8_t kAdd = 0x03;
constexpr uint8_t kSub = 0x04;
constexpr uint8_t kMul = 0x05;
constexpr uint8_t kDiv = 0x06;
constexpr uint8_t kPower = 0x07;
constexpr uint8_t kConcat = 0x08;
constexpr uint8_t kLT = 0x09;
constexpr uint8_t kLE = 0x0A;
constexpr uint8_t kEQ = 0x0B;
constexpr uint8_t kGE = 0x0C;
constexpr uint8_t kGT = 0x0D;
constexpr uint8_t kNE = 0x0E;
constexpr uint8_t kIsect = 0x0F;
constexpr uint8_t kUnion = 0x10;
constexpr uint8_t kRange = 0x11;
constexpr uint8_t kUplus = 0x12;
constexpr uint8_t kUminus = 0x13;
constexpr uint8_t kPercent = 0x14;
constexpr uint8_t kParen = 0x15;
constexpr uint8_t kMissArg = 0x16;
constexpr uint8_t kStr = 0x17;
constexpr uint8_t kExtended = 0x18;  // only stepped over
constexpr uint8_t kAttr = 0x19;
constexpr uint8_t kErr = 0x1C;
constexpr uint8_t kBool = 0x1D;
constexpr uint8_t kInt = 0x1E;
constexpr uint8_t kNum = 0x1F;
constexpr uint8_t kArray = 0x20;
constexpr uint8_t kFunc = 0x21;
constexpr uint8_t kFuncVar = 0x22;
constexpr uint8_t kName = 0x23;
constexpr uint8_t kRef = 0x24;
constexpr uint8_t kArea = 0x25;
constexpr uint8_t kMemArea = 0x26;
constexpr uint8_t kMemErr = 0x27;
constexpr uint8_t kMemNoMem = 0x28;
constexpr uint8_t kMemFunc = 0x29;
constexpr uint8_t kRefErr = 0x2A;
constexpr uint8_t kAreaErr = 0x2B;
constexpr uint8_t kRefN = 0x2C;
constexpr uint8_t kAreaN = 0x2D;
constexpr uint8_t kMemAreaN = 0x2E;
constexpr uint8_t kMemNoMemN = 0x2F;
constexpr uint8_t kNameX = 0x39;
constexpr uint8_t kRef3d = 0x3A;
constexpr uint8_t kArea3d = 0x3B;
constexpr uint8_t kRefErr3d = 0x3C;
constexpr uint8_t kAreaErr3d = 0x3D;
// Added to a base code for the value class and the array class.
constexpr uint8_t kValueClass = 0x20;
constexpr uint8_t kArrayClass = 0x40;
}  // namespace ssheet_token

// Kinds of tAttr, the byte after its code.
namespace ssheet_attr {
constexpr uint8_t kNone = 0x00;
constexpr uint8_t kVolatile = 0x01;
constexpr uint8_t kIf = 0x02;
constexpr uint8_t kChoose = 0x04;
constexpr uint8_t kSkip = 0x08;
constexpr uint8_t kSum = 0x10;
constexpr uint8_t kAssign = 0x20;
constexpr uint8_t kSpace = 0x40;
constexpr uint8_t kSpaceVolatile = 0x41;
}  // namespace ssheet_attr

// Kinds of white space of a space token, its third byte.
namespace ssheet_space {
constexpr uint8_t kSpaces = 0;
constexpr uint8_t kLineBreaks = 1;
constexpr uint8_t kSpacesBeforeOpen = 2;
constexpr uint8_t kLineBreaksBeforeOpen = 3;
constexpr uint8_t kSpacesBeforeClose = 4;
constexpr uint8_t kLineBreaksBeforeClose = 5;
}  // namespace ssheet_space

// Type bytes of the elements of an array constant in the trailing data.
namespace ssheet_element {
constexpr uint8_t kNumber = 0x01;
constexpr uint8_t kString = 0x02;
constexpr uint8_t kBoolean = 0x04;
constexpr uint8_t kError = 0x10;
}  // namespace ssheet_element

// Bits of a column word besides its 14-bit column.
constexpr uint16_t SSheet_ColumnMask = 0x3FFF;
constexpr uint16_t SSheet_ColumnRelative = 0x4000;
constexpr uint16_t SSheet_RowRelative = 0x8000;
// A 24-bit row of the internal form.
constexpr uint32_t SSheet_RowMask = 0xFFFFFF;

// The internal size of each base code's token; variable tokens (tStr, 0x18, tAttr) hold 1 here.
extern const uint8_t SSheet_tokenSizes[64];
// The BIFF8 size of each base code's token, which differs from the internal one for the references only.
extern const uint8_t SSheet_tokenSizesBiff8[64];

// The base code of any code: below 0x40 unchanged, 0x40 to 0x5F less 0x20, from 0x60 less 0x40 (mod 256).
uint8_t SSheet_getTokenCode(uint8_t code);

// Moves the position over one token: 0; 16 for a null argument or position; 14 at or past the end; 0x6700 for
// a code of 0x80 or more, an unknown tAttr kind or a variable token that does not fit before the end. Fixed
// tokens take their size from the table unchecked, so the position may pass the end. On error the position
// stays where it was.
long SSheet_nextToken(const uint8_t **position, const uint8_t *end);

// Moves position (an offset below endOffset) to the next reference token (tExp, tRef, tArea, tRefN, tAreaN,
// tRef3d, tArea3d), code receiving its base code: 0. No more references: 0 with the position at or past the
// end. Errors of SSheet_nextToken are passed through; 16 for a null argument.
long SSheet_findCellRef(const uint8_t *bytecode, uint16_t endOffset, uint16_t *position, uint8_t *code);

// The walk over the cells of an area, down each column before moving right.
struct SSheet_AreaIterator {
  int32_t firstSheet;  // -1 for an area without a sheet
  int32_t firstRow;
  int32_t firstColumn;
  int32_t lastSheet;
  int32_t lastRow;
  int32_t lastColumn;
  int32_t currentSheet;
  int32_t currentRow;
  int32_t currentColumn;
  int32_t moreCells;  // set while cells remain
  int32_t step;       // the row step: +1, or -1 for an area whose rows run backwards
  int32_t columnStep; // +1, or -1 for an area whose columns run backwards
};

// One cell of an area iteration.
struct SSheet_AreaCell {
  int32_t sheet;
  int32_t row;
  int32_t column;
};

// Loads the iterator from an area token (tArea or tArea3d; operands point at the byte after the code; any other
// code restarts the bounds the iterator holds) and returns its first cell. Without visitEveryCell a single
// cell is done at once, and the position counter (optional) grows by the token's size.
SSheet_AreaCell SSheet_extractCellArea(SSheet_AreaIterator *iterator, uint8_t code, const uint8_t *operands,
                                       uint16_t *positionCounter, int visitEveryCell);
// The next cell of the iteration; the counter grows by the area token's size when the last cell is reached.
SSheet_AreaCell SSheet_getNextAreaPos(SSheet_AreaIterator *iterator, uint16_t *positionCounter, int visitEveryCell);

// The bytes a widening of tokenLength token bytes among total bytes may need.
size_t SSheet_widenedBytecodeRoom(uint16_t tokenLength, uint16_t total);
// Widens the BIFF8 bytes in buffer (tokenLength token bytes among total, ending before bufferEnd when one is
// given) into out, which has room for capacity bytes (at least SSheet_widenedBytecodeRoom), length and
// allocated receiving the widened token and total lengths; the errors of SSheet_translateBytecode.
long SSheet_widenBytecodeInto(const uint8_t *buffer, const uint8_t *bufferEnd, uint16_t tokenLength, uint16_t total,
                              uint8_t *out, size_t capacity, uint16_t *length, uint16_t *allocated);

// With a removed count: narrows the formula's internal bytecode into buffer (ending before bufferEnd) as BIFF8,
// removed receiving the bytes dropped; the record is not changed. Without one: widens the BIFF8 bytes in
// buffer (the record's length and allocated fields giving their token and total lengths) into a new bytecode
// of the record, rewriting both lengths. 16 for a null record or buffer or a removed count without an end, 8
// for an end not beyond the buffer or a record whose length marks a shared member or a kept text, 14 for no
// room, 0x6700 for malformed tokens (and a token stream shorter than two bytes), 1 when memory runs out; a
// failed widening leaves the record without a bytecode.
long SSheet_translateBytecode(CompactTable_CellFormula *formula, uint8_t *buffer, uint8_t *bufferEnd,
                              uint16_t *removed);

// Bit 7 and bit 6 of a column word's high byte: whether its row and its column are relative.
int SSheet_isRowRefRelative(uint8_t highByte);
int SSheet_isColRefRelative(uint8_t highByte);

// The number format id a result takes from its outermost function, or -1 for no preference.
int32_t SSheet_getFuncFormat(int32_t function);
// The category of a built-in number format id; custom ids (above 163) unchanged; -1 for ids of no category.
int32_t SSheet_getFormatCategory(int32_t format);
// The argument count of a tFunc token, which carries none, by function number; -1 for a number that tFunc
// cannot carry. The printer and the interpreter read the same list.
int32_t SSheet_getFixedArgumentCount(int32_t function);
// 1 for the functions whose arguments are areas rather than values, else 0.
int SSheet_requireAreaInformation(int32_t function);

// Little-endian field access inside a bytecode that the caller has bounded.
inline uint16_t SSheet_readU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t SSheet_readU24(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
inline void SSheet_writeU16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void SSheet_writeU24(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
