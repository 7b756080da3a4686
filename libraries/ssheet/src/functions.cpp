// The function table by function number and the dispatch through it.
#include "ssheet/functions.h"

#include "ssheet/datetime.h"
#include "ssheet/engineering.h"
#include "ssheet/errors.h"
#include "ssheet/finance.h"
#include "ssheet/logic.h"
#include "ssheet/lookup.h"
#include "ssheet/math.h"
#include "ssheet/stats.h"
#include "ssheet/text.h"

namespace {

// Looks up a numbered worksheet function, checks a call's argument count and runs its handler. The
// rows are written sparsely and spread at compile time over a full array indexed by function
// number, so a lookup is a single index and a number without a row finds an empty entry. A caller
// fills a call record with SSheet_evalInitialise and hands it to SSheet_evaluateFunction, which
// returns the handler's code with kernel codes turned into sheet errors. The flags travel in the
// same rows, but this code just stores them and hands them out.
constexpr uint8_t kE = ssheet_fnflag::kExpandArrays;
constexpr uint8_t kR = ssheet_fnflag::kErrors;
constexpr uint8_t kA = ssheet_fnflag::kAreaCells;
// The dispatch does not test this bit itself: it asks SSheet_requireAreaInformation whether a
// row's maximum applies to a call.
constexpr uint8_t kM = ssheet_fnflag::kUncapped;

struct Row {
  // Becomes the index into Map::rows, so it must lie from 0 to SSheet_FunctionCount - 1; a number
  // outside that range stops the build, because kMap is computed at compile time. Two rows with
  // the same number do build, and the later one wins.
  int32_t function;
  int32_t minimum;
  // The limit is inclusive and -1 means no limit: the 1 and 2 in the row of function 13 let one or
  // two arguments through.
  int32_t maximum;
  SSheet_FunctionHandler handler;
  // The bits above joined with |, or 0. SSheet_evaluateFunction does not read them; callers get
  // them through SSheet_getFunctionFlags.
  uint8_t flags;
};

// The rows that have limits; every other number has no handler, so that calls of it take the interpreter's
// missing-function road.
// clang-format off
constexpr Row kRows[] = {
    {0, 1, -1, SSheet_Stats_count, kE|kR|kA},
    {3, 0, 0, SSheet_Information_isError, kR|kM},
    {4, 1, -1, SSheet_Math_sum, kE|kA},
    {5, 1, -1, SSheet_Stats_findAverage, kE|kA},
    {6, 1, -1, SSheet_Stats_findMin, kE|kA},
    {7, 1, -1, SSheet_Stats_findMax, kE|kA},
    {8, 0, 1, SSheet_Lookup_row, kA},
    {9, 0, 1, SSheet_Lookup_column, kA},
    {11, 1, -1, SSheet_Finance_findNpv, kA},
    {12, 1, -1, SSheet_Stats_findStdev, kE|kA},
    {13, 1, 2, SSheet_Text_dollar, 0},
    {14, 1, 3, SSheet_Text_fixed, 0},
    {15, 1, 1, SSheet_Math_sin, 0},
    {16, 1, 1, SSheet_Math_cos, 0},
    {17, 1, 1, SSheet_Math_tan, 0},
    {18, 1, 1, SSheet_Math_atan, 0},
    {19, 0, 0, SSheet_Math_pi, 0},
    {20, 1, 1, SSheet_Math_sqrt, 0},
    {21, 1, 1, SSheet_Math_exp, 0},
    {22, 1, 1, SSheet_Math_ln, 0},
    {23, 1, 1, SSheet_Math_logTen, 0},
    {24, 1, 1, SSheet_Math_abs, 0},
    {25, 1, 1, SSheet_Math_int, 0},
    {26, 1, 1, SSheet_Math_sign, 0},
    {27, 2, 2, SSheet_Math_round, 0},
    {28, 1, -1, SSheet_Lookup_lookup, kR|kA|kM},
    {30, 2, 2, SSheet_Text_rept, 0},
    {31, 3, 3, SSheet_Text_mid, 0},
    {32, 1, 1, SSheet_Text_len, 0},
    {34, 0, 0, SSheet_Logic_true, 0},
    {35, 0, 0, SSheet_Logic_false, 0},
    {36, 1, -1, SSheet_Logic_and, kE|kA},
    {37, 1, -1, SSheet_Logic_or, kE|kA},
    {38, 1, 1, SSheet_Logic_not, 0},
    {39, 2, 2, SSheet_Math_mod, 0},
    {46, 1, -1, SSheet_Stats_findVar, kE|kA},
    {56, 3, 5, SSheet_Finance_findPV, 0},
    {57, 3, 5, SSheet_Finance_findFV, 0},
    {58, 3, 5, SSheet_Finance_findNper, 0},
    {59, 3, 5, SSheet_Finance_findPmt, 0},
    {60, 3, 6, SSheet_Finance_findRate, 0},
    {61, 3, -1, SSheet_Finance_findMirr, kA},
    {62, 2, -1, SSheet_Finance_findIrr, kA},
    {63, 0, 0, SSheet_Math_rand, 0},
    {64, 2, 3, SSheet_Lookup_match, kE|kR|kA|kM},
    {65, 3, 3, SSheet_DateTime_date, 0},
    {66, 3, 3, SSheet_DateTime_time, 0},
    {67, 1, 1, SSheet_DateTime_day, 0},
    {68, 1, 1, SSheet_DateTime_month, 0},
    {69, 1, 1, SSheet_DateTime_year, 0},
    {70, 1, 2, SSheet_DateTime_weekday, 0},
    {71, 1, 1, SSheet_DateTime_hour, 0},
    {72, 1, 1, SSheet_DateTime_minute, 0},
    {73, 1, 1, SSheet_DateTime_second, 0},
    {74, 0, 0, SSheet_DateTime_now, 0},
    {75, 1, 1, SSheet_Lookup_areas, kR|kA|kM},
    {76, 1, 1, SSheet_Lookup_rows, kA|kM},
    {77, 1, 1, SSheet_Lookup_columns, kA|kM},
    {78, 3, 5, SSheet_Lookup_offset, kA},
    {82, 2, 3, SSheet_Text_search, 0},
    {86, 1, 1, SSheet_Information_type, kR},
    {97, 2, 2, SSheet_Math_atan2, 0},
    {98, 1, 1, SSheet_Math_asin, 0},
    {99, 1, 1, SSheet_Math_acos, 0},
    {100, 1, -1, SSheet_Lookup_choose, kR},
    {101, 1, -1, SSheet_Lookup_hlookup, kR|kA|kM},
    {102, 1, -1, SSheet_Lookup_vlookup, kR|kA|kM},
    {105, 1, 1, SSheet_Information_isRef, kR|kM},
    {109, 1, 2, SSheet_Math_logBase, 0},
    {111, 1, 1, SSheet_Text_char, 0},
    {112, 1, 1, SSheet_Text_lower, 0},
    {113, 1, 1, SSheet_Text_upper, 0},
    {114, 1, 1, SSheet_Text_proper, 0},
    {115, 1, 2, SSheet_Text_left, 0},
    {116, 1, 2, SSheet_Text_right, 0},
    {117, 2, 2, SSheet_Text_exact, 0},
    {118, 1, 1, SSheet_Text_trim, 0},
    {119, 4, 4, SSheet_Text_replace, 0},
    {120, 3, 4, SSheet_Text_subst, 0},
    {121, 1, 1, SSheet_Text_code, 0},
    {124, 2, 3, SSheet_Text_find, 0},
    {126, 0, 0, SSheet_Information_isErr, kR|kM},
    {127, 0, 0, SSheet_Information_isText, kR|kM},
    {128, 0, 0, SSheet_Information_isNumber, kR|kM},
    {129, 1, 1, SSheet_Information_isBlank, kR|kA|kM},
    {130, 1, 1, SSheet_Text_t, 0},
    {140, 1, 1, SSheet_DateTime_datevalue, 0},
    {141, 1, 1, SSheet_DateTime_timevalue, 0},
    {142, 3, 3, SSheet_Finance_findSln, 0},
    {143, 4, 4, SSheet_Finance_findSyd, 0},
    {144, 4, 5, SSheet_Finance_findDdb, 0},
    {162, 1, 1, SSheet_Text_clean, 0},
    {169, 1, -1, SSheet_Stats_counta, kE|kR|kA},
    {183, 1, -1, SSheet_Math_product, kE|kA},
    {184, 1, 1, SSheet_Math_fact, 0},
    {193, 1, -1, SSheet_Stats_findStdevp, kE|kA},
    {194, 1, -1, SSheet_Stats_findVarp, kE|kA},
    {197, 1, 2, SSheet_Math_trunc, 0},
    {212, 2, 2, SSheet_Math_roundUp, 0},
    {213, 2, 2, SSheet_Math_roundDown, 0},
    {216, 2, -1, SSheet_Math_rank, kA},
    {219, 1, -1, SSheet_Lookup_address, 0},
    {221, 0, 0, SSheet_DateTime_today, 0},
    {227, 1, -1, SSheet_Stats_findMedian, kE|kA},
    {229, 1, 1, SSheet_Math_sinh, 0},
    {230, 1, 1, SSheet_Math_cosh, 0},
    {231, 1, 1, SSheet_Math_tanh, 0},
    {232, 1, 1, SSheet_Math_asinh, 0},
    {233, 1, 1, SSheet_Math_acosh, 0},
    {234, 1, 1, SSheet_Math_atanh, 0},
    {276, 2, 2, SSheet_Math_combin, 0},
    {279, 1, 1, SSheet_Math_even, 0},
    {285, 2, 2, SSheet_Math_floor, 0},
    {288, 2, 2, SSheet_Math_ceiling, 0},
    {298, 1, 1, SSheet_Math_odd, 0},
    {321, 1, -1, SSheet_Math_sumSq, kE|kA},
    {330, 1, -1, SSheet_Stats_findMode, kE|kA},
    {336, 1, -1, SSheet_Text_concatenate, 0},
    {337, 2, 2, SSheet_Math_power, 0},
    {342, 1, 1, SSheet_Math_radians, 0},
    {343, 1, 1, SSheet_Math_degrees, 0},
    {347, 1, -1, SSheet_Stats_countblank, kR|kA},
    {354, 1, 2, SSheet_Engineering_roman, 0},
    {368, 2, 2, SSheet_Math_add, 0},
    {369, 2, 2, SSheet_Math_subtract, 0},
    {370, 2, 2, SSheet_Math_multiply, 0},
    {371, 2, 2, SSheet_Math_divide, 0},
    {372, 2, 2, SSheet_Math_power, 0},
    {373, 2, 2, SSheet_Logic_lt, 0},
    {374, 2, 2, SSheet_Logic_le, 0},
    {375, 2, 2, SSheet_Logic_eq, 0},
    {376, 2, 2, SSheet_Logic_gt, 0},
    {377, 2, 2, SSheet_Logic_ge, 0},
    {378, 2, 2, SSheet_Logic_ne, 0},
    {379, 1, 1, SSheet_Math_factdouble, 0},
    {380, 2, 2, SSheet_Math_quotient, 0},
    {381, 2, 2, SSheet_Math_randbetween, 0},
    {382, 1, 1, SSheet_Math_sqrtpi, 0},
    {384, 1, 2, SSheet_Engineering_bin2oct, 0},
    {385, 1, 1, SSheet_Engineering_bin2dec, 0},
    {386, 1, 2, SSheet_Engineering_bin2hex, 0},
    {387, 1, 2, SSheet_Engineering_oct2bin, 0},
    {388, 1, 1, SSheet_Engineering_oct2dec, 0},
    {389, 1, 2, SSheet_Engineering_oct2hex, 0},
    {390, 1, 2, SSheet_Engineering_dec2bin, 0},
    {391, 1, 2, SSheet_Engineering_dec2oct, 0},
    {392, 1, 2, SSheet_Engineering_dec2hex, 0},
    {393, 1, 2, SSheet_Engineering_hex2bin, 0},
    {394, 1, 2, SSheet_Engineering_hex2oct, 0},
    {395, 1, 1, SSheet_Engineering_hex2dec, 0},
    {396, 2, 2, SSheet_Engineering_delta, 0},
    {397, 2, 2, SSheet_Engineering_gestep, 0},
};
// clang-format on

struct Map {
  // Indexed directly by function number, gaps included.
  SSheet_FunctionRow rows[SSheet_FunctionCount];
  constexpr Map() : rows() {
    // Empties the whole array before the rows go in. The null handler is what marks a number as
    // unknown later; the -1 could not do so, because rows with a handler use it too.
    for (SSheet_FunctionRow &r : rows) r = {0, -1, nullptr, 0};
    // The row {27, 2, 2, SSheet_Math_round, 0} lands in rows[27], for example, while rows[29] has
    // no row and stays empty.
    for (const Row &r : kRows) rows[r.function] = {r.minimum, r.maximum, r.handler, r.flags};
  }
};
// Being constexpr, the table is filled before the program runs, so it is ready for initialisers of
// other static objects and needs no lock.
constexpr Map kMap;

}  // namespace

// A reference to the array inside kMap, not a copy: it gives other files the table while Map and
// kMap stay private to this one.
const SSheet_FunctionRow (&SSheet_FunctionMap)[SSheet_FunctionCount] = kMap.rows;

// Accepts any number, so it can be asked before the number is checked. A result of 0 does not tell
// an unknown function from one whose row has no flags.
uint8_t SSheet_getFunctionFlags(int32_t function) {
  return function >= 0 && function < SSheet_FunctionCount ? SSheet_FunctionMap[function].flags : 0;
}

// Stores the pointers as given and checks none of them, nor the function number or the count; that
// is left to SSheet_evaluateFunction. What they point to must therefore live until the evaluation
// is over.
void SSheet_evalInitialise(SSheet_FunctionCall *call, WenaxContext *ctx, int32_t function, int32_t count,
                           int32_t gridFlags, SSheet_Value *arguments, SSheet_AreaList *areas,
                           const SSheet_CellPosition *edited, const CompactTable_CellFormula *formulaCell,
                           int32_t maxColumn, int32_t maxRow) {
  if (call == nullptr) return;
  *call = {ctx, function, count, gridFlags, arguments, areas, edited, formulaCell, maxColumn, maxRow};
}

// The order of the checks decides which error a bad call reports: an unknown number gives kName
// whatever its argument count, and the handler runs only when number and count have both passed.
// Function 27 with one argument stops at the minimum of 2 with kValue.
long SSheet_evaluateFunction(SSheet_FunctionCall *call, SSheet_Value *result) {
  if (result == nullptr || call == nullptr) return ssheet_err::kNoMemory;
  // Changes the record itself, so the handler sees the zero count too. Without an argument array
  // function 19, whose minimum is 0, still runs, while function 4, which needs one argument, ends
  // in kValue.
  if (call->arguments == nullptr) call->count = 0;
  if (call->function < 0 || call->function >= SSheet_FunctionCount) return ssheet_err::kName;
  const SSheet_FunctionRow &row = SSheet_FunctionMap[call->function];
  if (row.handler == nullptr) return ssheet_err::kName;
  if (call->count < row.minimum) return ssheet_err::kValue;
  // The maximum is skipped for -1 and for functions that SSheet_requireAreaInformation names. That
  // is how a row such as that of function 3, with a maximum of 0, can still receive arguments.
  if (row.maximum != -1 && !SSheet_requireAreaInformation(call->function) && call->count > row.maximum)
    return ssheet_err::kValue;
  long err = row.handler(call, result);
  // Takes the area mark off whatever the handler left, and keeps the other bits. This comes before
  // the error is looked at, so it happens for failed calls as well.
  result->flags = static_cast<uint8_t>(result->flags & ~ssheet_value_flag::kFromArea);
  // Kernel codes are translated here, once for all handlers: undefined becomes a division by zero
  // and the reserved range, both ends included, a number error. Any other code, 0 for success
  // among them, passes through unchanged.
  if (err == ssheet_kernel::kUndefined) return ssheet_err::kDivideByZero;
  if (err >= ssheet_kernel::kReserved1 && err <= ssheet_kernel::kReserved5) return ssheet_err::kNum;
  return err;
}
