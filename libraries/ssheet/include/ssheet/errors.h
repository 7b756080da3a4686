// The spreadsheet engine's error codes, the BIFF error numbers that cells show, the mappings between the
// two and the table of error texts.
//
// Inside a formula an error travels as a value of kind SSheet_ValueKind_Error holding its BIFF number;
// between functions it travels as one of the engine codes below, and a formula's failure code becomes the
// error text stored in its cell.
#pragma once

#include <cstdint>

// Results of the engine's operations besides 0.
namespace ssheet_err {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;
constexpr long kMissingArgument = 16;
// Stored in the cell as the error text noted.
constexpr long kName = 0x6700;          // a function without handler, a token not executed, malformed bytecode: #NAME?
constexpr long kValue = 0x6701;         // wrong argument kind or count, text for a number, stack underflow: #VALUE!
constexpr long kRef = 0x6702;           // a missing or unusable sheet or cell: #REF!
constexpr long kNum = 0x6703;           // a numeric failure: #NUM!
constexpr long kNull = 0x6704;          // an empty intersection: #NULL!
constexpr long kNotAvailable = 0x6705;  // #N/A
constexpr long kDivideByZero = 0x6706;  // #DIV/0!
// Never stored in a cell.
constexpr long kCircular = 0x6707;          // a circular reference; the recalculation stops
constexpr long kObjectInTheWay = 0x6708;    // a row or column edit across an attached object
constexpr long kRowColumnRefused = 0x6709;  // a row or column edit refused
constexpr long kSyntax = 0x670A;            // formula text with a syntax error, or too long
constexpr long kUnnamedFunction = 0x670B;   // a function number without a name
constexpr long kBadNameList = 0x670C;       // a localised name list missing or with an empty name
constexpr long kWrongNameCount = 0x670D;    // a localised name list without exactly 144 names
}  // namespace ssheet_err

// The BIFF error numbers of error values and cells.
namespace ssheet_biff {
constexpr int32_t kNull = 0;
constexpr int32_t kDivideByZero = 7;
constexpr int32_t kValue = 15;
constexpr int32_t kRef = 23;
constexpr int32_t kName = 29;
constexpr int32_t kNum = 36;
constexpr int32_t kNotAvailable = 42;
}  // namespace ssheet_biff

// The BIFF number a cell stores for an engine code: the seven error codes their own, every other code #NAME?.
int32_t SSheet_Error_toBiff(long code);
// The engine code of a BIFF number met as an error value: every number outside the table is kValue.
long SSheet_Error_fromBiff(int32_t biff);

// One entry of the error table: the text, zero-padded, and its BIFF number.
struct SSheet_BoolErr {
  char text[8];
  uint8_t code;
};
static_assert(sizeof(SSheet_BoolErr) == 9, "the error table packs its entries in nine bytes");

// The text of a BIFF error number; "#NULL!" for a number outside the table.
const char *SSheet_Error_getBoolErr(int32_t code);
// The BIFF number of the error text that the 8-bit text starts with, the texts tried in the order "#N/A",
// "#NUM!", "#NAME?", "#REF!", "#VALUE!", "#DIV/0!"; 0 (#NULL!) when none matches; 255 for no text.
int32_t SSheet_Error_getBoolErrCode(const char *text);
// The entry whose text equals the whole UTF-16 text, tried in the same order; the #NULL! entry for any other
// text; null for no text.
const SSheet_BoolErr *SSheet_Error_getBoolErrFromString(const char16_t *text);
