// The number-base conversions, DELTA, GESTEP and ROMAN.
#include "ssheet/engineering.h"

#include <cmath>
#include <cstring>

#include "pal/ustr.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"
#include "text_builder.h"

namespace {

// Converts whole numbers between binary, octal, decimal and hexadecimal, compares numbers with a
// tolerance, and writes Roman numerals. The twelve conversions differ only in the two bases they
// give to convert, where readInput produces a 32-bit integer and writeOutput formats it. That
// integer is the sole link between the two halves, so input rules and output rules can be changed
// separately. Text results are assembled in an ssheet_text::Builder and stored from there, while
// errors come back as nonzero codes.
constexpr long kValue = ssheet_err::kValue;
constexpr long kNum = ssheet_err::kNum;

// The scratch room of one converted number: 11 characters and the terminator.
constexpr size_t kScratch = 12;

enum class Base { Binary, Octal, Decimal, Hexadecimal };

// The value read as a number, cut toward zero to a 32-bit whole number; false for one no such number holds.
bool wholeInt32(const SSheet_Value &v, int32_t *out) {
  const double x = std::trunc(SSheet_Value_getValue(&v));
  // The range test must come before the cast, which is undefined for a double outside the target
  // type. Written in the negative, it also turns away NaN.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return false;
  *out = static_cast<int32_t>(x);
  return true;
}

// Reads the first argument in its base into a 32-bit integer.
long readInput(const SSheet_FunctionCall *call, Base base, int32_t *out) {
  const SSheet_Value &v = call->arguments[0];
  char text[kScratch] = {};
  // Hexadecimal is handled before SSheet_areParamsText because text is a proper input here, while
  // the other bases pass through that check.
  if (base == Base::Hexadecimal) {
    if (v.kind == SSheet_ValueKind_String) {
      usnprintfchar(text, sizeof text, "%S", v.pointer.text != nullptr ? v.pointer.text : u"");
    } else {
      int32_t n = 0;
      if (!wholeInt32(v, &n)) return kNum;
      // A numeric cell is read by its decimal digits: the number 10 becomes the text 10 and then
      // the value 16. The longest such text, -2147483648, fills kScratch exactly with its
      // terminator.
      usnprintfchar(text, sizeof text, "%d", n);
    }
    if (!Pal_isHexString(text)) return kNum;
    // Up to eleven digits: the low 32 bits are the value, so FFFFFFFF is -1.
    *out = static_cast<int32_t>(static_cast<uint32_t>(Pal_strtol(text, nullptr, 16)));
    return 0;
  }
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  int32_t n = 0;
  if (!wholeInt32(v, &n)) return kNum;
  if (base == Base::Decimal) {
    *out = n;
    return 0;
  }
  // The decimal digits of the number are reread in the input base, so the number 101 becomes 5 in
  // binary. The digit check below also refuses a minus sign, which makes negative input fail with
  // kNum.
  usnprintfchar(text, sizeof text, "%d", n);
  const char last = base == Base::Binary ? '1' : '7';
  for (const char *p = text; *p != '\0'; p++)
    if (*p < '0' || *p > last) return kNum;
  *out = static_cast<int32_t>(Pal_strtol(text, nullptr, base == Base::Binary ? 2 : 8));
  return 0;
}

long storeAscii(SSheet_Value *result, const char *text) {
  ssheet_text::Builder out;
  // Widens one character at a time; the cast keeps a char from being sign-extended on the way.
  for (const char *p = text; *p != '\0'; p++) out.append(static_cast<unsigned char>(*p));
  return out.store(result);
}

// Writes the value in the output base with the places of the second argument.
long writeOutput(const SSheet_FunctionCall *call, SSheet_Value *result, Base base, int32_t value) {
  // Decimal output is a number, not text, and returns before the places argument is looked at.
  if (base == Base::Decimal) {
    result->kind = SSheet_ValueKind_Integer;
    result->scalar.integer = value;
    return 0;
  }
  // Zero stands for no places given. It cannot clash with a caller's value, because a given one
  // must lie between 1 and 10.
  int32_t places = 0;
  if (call->count > 1) {
    if (!SSheet_Value_getIntValue(&call->arguments[1], &places) || places < 1 || places > 10) return kNum;
  }
  char text[kScratch] = {};
  if (base == Base::Binary) {
    if (value < -512 || value > 512) return kValue;
    // A negative value is written as ten-bit two's complement: -3 becomes 1021, which prints as
    // 1111111101.
    uint32_t bits = static_cast<uint32_t>(value < 0 ? value + 1024 : value);
    size_t n = 0;
    char reversed[kScratch] = {};
    // Digits come out lowest first and are reversed below. The body runs before the test so that
    // zero still yields one digit.
    do {
      reversed[n++] = static_cast<char>('0' + (bits & 1));
      bits >>= 1;
    } while (bits != 0 && n < kScratch - 1);
    for (size_t i = 0; i < n; i++) text[i] = reversed[n - 1 - i];
  } else {
    // A negative value prints as its 32-bit pattern: -1 gives FFFFFFFF in hexadecimal and
    // 37777777777 in octal, whose eleven digits are the most kScratch can hold.
    usnprintfchar(text, sizeof text, base == Base::Octal ? "%o" : "%X", static_cast<uint32_t>(value));
  }
  const size_t length = std::strlen(text);
  if (places != 0) {
    // Digits are never cut to fit: a number longer than its places is an error.
    if (length > static_cast<size_t>(places)) return kNum;
    char padded[kScratch] = {};
    const size_t pad = static_cast<size_t>(places) - length;
    std::memset(padded, '0', pad);
    // The extra byte copied is the terminator. Value 5 in binary with 4 places has length 3 and
    // pad 1, giving 0101.
    std::memcpy(padded + pad, text, length + 1);
    return storeAscii(result, padded);
  }
  return storeAscii(result, text);
}

long convert(const SSheet_FunctionCall *call, SSheet_Value *result, Base from, Base to) {
  int32_t value = 0;
  if (long err = readInput(call, from, &value)) return err;
  return writeOutput(call, result, to, value);
}

long setInteger(SSheet_Value *result, bool one) {
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = one ? 1 : 0;
  return 0;
}

// The rewriting of the classic numeral into the shorter forms, pair by pair in this order; forms holds bit
// (1 << form) for each form the pair serves.
struct Rewrite {
  uint8_t forms;
  const char16_t *from;
  const char16_t *to;
};
constexpr uint8_t kAll = 0x1E;       // forms 1 to 4
constexpr uint8_t kOne = 0x02;       // form 1
constexpr uint8_t kTwoUp = 0x1C;     // forms 2 to 4
constexpr uint8_t kThreeUp = 0x18;   // forms 3 and 4
constexpr uint8_t kFour = 0x10;      // form 4
// Order matters, since later pairs match what earlier ones wrote. For 499 in form 4, CDXCIX turns
// into CDIC, XDIX, VDIV and finally ID; form 2 stops at XDIX.
constexpr Rewrite kRewrites[] = {
    {kAll, u"XLV", u"VL"},       {kAll, u"XCV", u"VC"},       {kAll, u"CDL", u"LD"},
    {kAll, u"CML", u"LM"},       {kAll, u"CMVC", u"LMVL"},    {kOne, u"CDXC", u"LDXL"},
    {kOne, u"CDVC", u"LDVL"},    {kOne, u"CMXC", u"LMXL"},    {kOne, u"XCIX", u"VCIV"},
    {kOne, u"XLIX", u"VLIV"},    {kTwoUp, u"XLIX", u"IL"},    {kTwoUp, u"XCIX", u"IC"},
    {kTwoUp, u"CDXC", u"XD"},    {kTwoUp, u"CDVC", u"XDV"},   {kTwoUp, u"CDIC", u"XDIX"},
    {kTwoUp, u"LMVL", u"XMV"},   {kTwoUp, u"CMIC", u"XMIX"},  {kTwoUp, u"CMXC", u"XM"},
    {kThreeUp, u"XDV", u"VD"},   {kThreeUp, u"XDIX", u"VDIV"}, {kThreeUp, u"XMV", u"VM"},
    {kThreeUp, u"XMIX", u"VMIV"}, {kFour, u"VDIV", u"ID"},     {kFour, u"VMIV", u"IM"},
};

}  // namespace

long SSheet_Engineering_bin2dec(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Binary, Base::Decimal);
}
long SSheet_Engineering_bin2oct(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Binary, Base::Octal);
}
long SSheet_Engineering_bin2hex(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Binary, Base::Hexadecimal);
}
long SSheet_Engineering_oct2dec(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Octal, Base::Decimal);
}
long SSheet_Engineering_oct2bin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Octal, Base::Binary);
}
long SSheet_Engineering_oct2hex(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Octal, Base::Hexadecimal);
}
long SSheet_Engineering_dec2bin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Decimal, Base::Binary);
}
long SSheet_Engineering_dec2oct(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Decimal, Base::Octal);
}
long SSheet_Engineering_dec2hex(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Decimal, Base::Hexadecimal);
}
long SSheet_Engineering_hex2dec(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Hexadecimal, Base::Decimal);
}
long SSheet_Engineering_hex2bin(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Hexadecimal, Base::Binary);
}
long SSheet_Engineering_hex2oct(const SSheet_FunctionCall *call, SSheet_Value *result) {
  return convert(call, result, Base::Hexadecimal, Base::Octal);
}

long SSheet_Engineering_delta(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  const double a = SSheet_Value_getValue(&call->arguments[0]);
  // A missing second argument compares against 0.
  const double b = call->count > 1 ? SSheet_Value_getValue(&call->arguments[1]) : 0;
  return setInteger(result, std::fabs(a - b) < SSheet_Epsilon);
}

long SSheet_Engineering_gestep(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  const double number = SSheet_Value_getValue(&call->arguments[0]);
  const double step = call->count > 1 ? SSheet_Value_getValue(&call->arguments[1]) : 0;
  // The tolerance is added to the number, so a value that falls short of the step only by rounding
  // error still counts as reaching it.
  return setInteger(result, step <= number + SSheet_Epsilon);
}

long SSheet_Engineering_roman(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  int32_t form = 0;
  if (call->count > 1) {
    const SSheet_Value &f = call->arguments[1];
    if (f.kind == SSheet_ValueKind_Boolean) {
      // TRUE selects the classic form and FALSE the shortest one.
      form = f.scalar.integer != 0 ? 0 : 4;
    } else if (f.kind == SSheet_ValueKind_Integer) {
      form = f.scalar.integer;
    } else if (f.kind == SSheet_ValueKind_Number) {
      if (f.scalar.number < 0) return kValue;
      // Large numbers are clamped to 5 before the cast, which they could overflow; 5 is then
      // refused by the range check below. Fractions are cut, so 4.7 is form 4.
      form = f.scalar.number > 5 ? 5 : static_cast<int32_t>(f.scalar.number);
    }
  }
  const double number = SSheet_Value_getValue(&call->arguments[0]);
  // The upper limit applies before truncation, so 3999.5 is refused. NaN fails the negated
  // comparison.
  if (!(number <= 3999) || number < SSheet_DblMin) return kNum;
  if (form < 0 || form > 4) return kValue;
  // Each decimal position owns seven letters, and a digit is a slice of them. A 9 starts at offset
  // 6 and borrows the first letter of the next position, as IX does. The thousands have only MMM,
  // enough because the number is at most 3999.
  static constexpr char16_t kLetters[] = u"IIIVIIIXXXLXXXCCCDCCCMMM";
  static constexpr uint8_t kStart[] = {0, 0, 0, 0, 2, 3, 3, 3, 3, 6};
  static constexpr uint8_t kLength[] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 2};
  int32_t n = static_cast<int32_t>(number);
  ssheet_text::Builder numeral;
  // Walks from thousands to units: 1994 appends M, CM, XC and IV.
  for (int32_t position = 21, divisor = 1000; position >= 0; position -= 7, divisor /= 10) {
    const int32_t digit = (n / divisor) % 10;
    numeral.append(kLetters + position + kStart[digit], kLength[digit]);
  }
  for (const Rewrite &r : kRewrites) {
    // Form 0 has no bit in the table, so the classic numeral passes through unchanged. The shift
    // relies on the form having been checked to lie between 0 and 4.
    if ((r.forms & (1u << form)) == 0) continue;
    if (!ssheet_text::replaceAll(&numeral, r.from, ustrlen(r.from), r.to, ustrlen(r.to))) return 1;
  }
  return numeral.store(result);
}
