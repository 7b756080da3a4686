// The date and time functions.
#include "ssheet/datetime.h"

#include <cmath>
#include <ctime>

#include "compacttable/compacttable.h"
#include "pal/time.h"
#include "pal/veneers.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"

namespace {

// Turns date serials into calendar and clock parts, and calendar parts or text back into serials,
// for the spreadsheet's date functions. The part functions share one path: readSerial splits
// argument 0 into whole days and a fraction, then the days go through findDate or the fraction is
// scaled to hours, minutes or seconds. The call's gridFlags choose between the 1900 and 1904
// systems. A zero return means the result was filled; a nonzero one is an error code and leaves
// the result untouched.
constexpr long kValue = ssheet_err::kValue;
constexpr long kNum = ssheet_err::kNum;
// 86,399.5 / 86,400: a fraction above it lies within half a second of the next midnight.
constexpr double kNearMidnight = 0.999994212962963;

bool is1904(const SSheet_FunctionCall *call) { return (call->gridFlags & CompactTable_Display_Date1904) != 0; }

bool nearMidnight(double fraction) { return fraction - kNearMidnight > SSheet_Epsilon; }

// Narrows to 32 bits, so a caller must bring the number into that range first, as
// SSheet_DateTime_date does with its check against SSheet_LastSerial.
long setInteger(SSheet_Value *result, int64_t n) {
  result->kind = SSheet_ValueKind_Integer;
  result->scalar.integer = static_cast<int32_t>(n);
  return 0;
}

long setNumber(SSheet_Value *result, double x) {
  result->kind = SSheet_ValueKind_Number;
  result->scalar.number = x;
  return 0;
}

// A serial argument as its whole days and fraction: date text read in the 1900 system, any other value as
// a number; a fraction within half a second of midnight is the next day.
long readSerial(const SSheet_FunctionCall *call, double *whole, double *fraction) {
  const SSheet_Value &v = call->arguments[0];
  if (v.kind == SSheet_ValueKind_String) {
    if (SSheet_parseInputForDateTime(call->ctx, v.pointer.text, 0, whole, fraction, nullptr, nullptr) != 0)
      return kValue;
  } else {
    *fraction = Pal_modf(SSheet_Value_getValue(&v), whole);
    // Both parts carry the sign of the input, so -0.5 has a whole part of zero and only the
    // fraction test rejects it.
    if (*whole > SSheet_LastSerial || *whole < 0 || *fraction < 0) return kNum;
  }
  // Only the day moves on. The fraction stays close to 1, so hour, minute and second have to test
  // nearMidnight again.
  if (nearMidnight(*fraction)) *whole += 1;
  return 0;
}

struct Civil {
  int64_t day;
  int64_t month;
  int64_t year;
};

// The civil date of a serial's whole days, by the Fliegel and Van Flandern conversion of its Julian day.
Civil findDate(int64_t n, bool date1904) {
  // Serial 0 is day 0 of January 1900, and serial 60 is 29 February 1900, a day the Gregorian
  // calendar lacks. The arithmetic below cannot produce either, so both are answered here.
  if (!date1904 && n == 0) return {0, 1, 1900};
  if (!date1904 && n == 60) return {29, 2, 1900};
  // Up to serial 60 the base is one day higher, because the extra 29 February pushes later serials
  // up by one: serial 1 gives 2415021 and serial 61 gives 2415080.
  const int64_t jd = date1904 ? n + 2416481 : n + 2415019 + (n <= 60 ? 1 : 0);
  // Integer division is essential in these steps. Serial 61 gives l = 2483649, q = 68, l = 0, i =
  // 0, l = 31 and j = 1, hence day 1, month 3, year 1900.
  int64_t l = jd + 68569;
  const int64_t q = 4 * l / 146097;
  l = l - (146097 * q + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t j = 80 * l / 2447;
  const int64_t day = l - 2447 * j / 80;
  l = j / 11;
  const int64_t month = j + 2 - 12 * l;
  const int64_t year = 100 * (q - 49) + i + l;
  return {day, month, year};
}

long datePart(const SSheet_FunctionCall *call, SSheet_Value *result, int part) {
  double whole = 0, fraction = 0;
  if (long err = readSerial(call, &whole, &fraction)) return err;
  const Civil c = findDate(static_cast<int64_t>(whole), is1904(call));
  return setInteger(result, part == 0 ? c.day : part == 1 ? c.month : c.year);
}

// Days since 1970 of the local date, and the local time of day in seconds.
bool localNow(int64_t *days, int64_t *seconds) {
  const int64_t now = Pal_time(nullptr);
  struct tm local = {};
  if (Pal_localtime(&local, &now) == nullptr) return false;
  struct tm midnight = local;
  // With the clock fields cleared, the local calendar date is converted as if it were UTC, so the
  // day count follows the local date and not the UTC one.
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  *days = static_cast<int64_t>(std::floor(static_cast<double>(Time_mktimeUtc(&midnight)) / 86400));
  *seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return true;
}

// The serial of days since 1970 in the call's date system.
int64_t todaySerial(const SSheet_FunctionCall *call, int64_t days) {
  // 25569 is the serial of 1 January 1970 in the 1900 system.
  return days + 25569 - (is1904(call) ? SSheet_Date1904Offset : 0);
}

// A value cut toward zero, clamped where no date could use it anyway.
int64_t wholeOf(const SSheet_Value &v) {
  const double x = std::trunc(SSheet_Value_getValue(&v));
  // The negated comparison also catches NaN, which would otherwise reach the integer cast.
  if (!(x > -1e12)) return static_cast<int64_t>(-1e12);
  if (x > 1e12) return static_cast<int64_t>(1e12);
  return static_cast<int64_t>(x);
}

}  // namespace

long SSheet_DateTime_now(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int64_t days = 0, seconds = 0;
  if (!localNow(&days, &seconds)) return 1;
  return setNumber(result, static_cast<double>(todaySerial(call, days)) + static_cast<double>(seconds) / 86400);
}

long SSheet_DateTime_today(const SSheet_FunctionCall *call, SSheet_Value *result) {
  int64_t days = 0, seconds = 0;
  if (!localNow(&days, &seconds)) return 1;
  return setInteger(result, todaySerial(call, days));
}

long SSheet_DateTime_date(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  int64_t y = wholeOf(call->arguments[0]);
  int64_t m = wholeOf(call->arguments[1]);
  const int64_t d = wholeOf(call->arguments[2]);
  // Month 0 means December of the year before, so a year of 10001 or more is pulled back to land
  // in December 9999.
  if (y >= 10001 && m == 0 && d < 32) y = 10000;
  if (is1904(call) && y >= 1900 && y <= 1903) return kNum;
  // From here e counts years since 1900; a year below 1900 is taken as such an offset already, so
  // 124 means 2024.
  int64_t e = y >= 1900 ? y - 1900 : y;
  if (m <= 0) {
    // Month 0 becomes December of the previous year, and month -12 gives k = 1, so month 12 two
    // years back.
    const int64_t k = -m / 12;
    m += 12 * (k + 1);
    e -= k + 1;
  }
  e += (m - 1) / 12;
  const int64_t month = (m - 1) % 12;
  if (e < 0) return kNum;
  // Counts the leap days in the years before e, with 1900 included as a leap year: 1905 (e = 5)
  // gives 2, for 1900 and 1904.
  int64_t leap = 0;
  if (e == 0) leap = 0;
  else if (e <= 101) leap = (e - 1) / 4 + 1;
  else leap = 26 + (e - 101) / 4 - (e - 101) / 100 + (e - 101) / 400;
  static constexpr int64_t kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int64_t year = e + 1900;
  const bool leapYear = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 || year == 1900;
  // The day is added unnormalised, so day 0 or 40 runs into the neighbouring month. For 1 March
  // 2024: 365 * 124 + 1 + 31 + 59 + 1 = 45352.
  int64_t serial = 365 * e + d + leap + kBefore[month] + (month >= 2 && leapYear ? 1 : 0);
  if (is1904(call)) serial -= SSheet_Date1904Offset;
  if (serial < 0 || serial > SSheet_LastSerial) return kNum;
  return setInteger(result, serial);
}

long SSheet_DateTime_time(const SSheet_FunctionCall *call, SSheet_Value *result) {
  if (long err = SSheet_areParamsText(call->arguments, call->count)) return err;
  double parts[3];
  for (int i = 0; i < 3; i++) {
    parts[i] = std::floor(SSheet_Value_getValue(&call->arguments[i]));
    // Only the upper side is limited for each part; a negative part is allowed as long as the
    // total is not negative, so 1 hour and -30 minutes make 1800 seconds.
    if (!(parts[i] <= 32767)) return kNum;
  }
  const double s = parts[0] * 3600 + parts[1] * 60 + parts[2];
  if (s < 0) return kNum;
  // Whole days are dropped: 25 hours are 90000 seconds, which leave 3600, or 1/24.
  return setNumber(result, std::fmod(s, 86400) / 86400);
}

long SSheet_DateTime_year(const SSheet_FunctionCall *call, SSheet_Value *result) { return datePart(call, result, 2); }

long SSheet_DateTime_month(const SSheet_FunctionCall *call, SSheet_Value *result) { return datePart(call, result, 1); }

long SSheet_DateTime_day(const SSheet_FunctionCall *call, SSheet_Value *result) { return datePart(call, result, 0); }

long SSheet_DateTime_weekday(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double whole = 0, fraction = 0;
  if (long err = readSerial(call, &whole, &fraction)) return err;
  const int64_t type = call->count > 1 ? wholeOf(call->arguments[1]) : 1;
  const Civil c = findDate(static_cast<int64_t>(whole), is1904(call));
  const int64_t y = c.year;
  // Keith and Craver's day of the week, 0 for Sunday.
  const int64_t w = c.month < 3 ? (c.day + 4 + 23 * c.month / 9 + y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400) % 7
                                : (c.day + 4 + 23 * c.month / 9 + y - 2 + y / 4 - y / 100 + y / 400) % 7;
  if (type == 1 || type == 17) return setInteger(result, w + 1);
  if (type == 2) return setInteger(result, w == 0 ? 7 : w);
  if (type == 3) return setInteger(result, w == 0 ? 6 : w - 1);
  if (type >= 11 && type <= 16) {
    // Types 11 to 16 start the week on Monday to Saturday. With type 12, Tuesday (w = 2) gives 1,
    // and Monday gives 0, which wraps to 7.
    const int64_t x = w - type + 11;
    return setInteger(result, x > 0 ? x : x + 7);
  }
  return kValue;
}

long SSheet_DateTime_hour(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double whole = 0, fraction = 0;
  if (long err = readSerial(call, &whole, &fraction)) return err;
  return setInteger(result, nearMidnight(fraction) ? 0 : static_cast<int64_t>(fraction * 24));
}

long SSheet_DateTime_minute(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double whole = 0, fraction = 0;
  if (long err = readSerial(call, &whole, &fraction)) return err;
  if (nearMidnight(fraction)) fraction = 0;
  double minutes = 0;
  // Rounding before the cut keeps a product such as 720.9999999 from losing a minute to
  // floating-point error.
  if (long err = Math_Misc_round(3, ssheet_round::kNearest, &minutes, fraction * 1440)) return err;
  return setInteger(result, static_cast<int64_t>(minutes) % 60);
}

long SSheet_DateTime_second(const SSheet_FunctionCall *call, SSheet_Value *result) {
  double whole = 0, fraction = 0;
  if (long err = readSerial(call, &whole, &fraction)) return err;
  if (nearMidnight(fraction)) fraction = 0;
  double w = 0;
  const double r = Pal_modf(fraction * 86400, &w);
  // Half a second or more rounds up, and the remainder wraps 60 back to 0, so 59.6 seconds give 0.
  return setInteger(result, (static_cast<int64_t>(w) + (r >= 0.5 ? 1 : 0)) % 60);
}

long SSheet_DateTime_datevalue(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (v.kind != SSheet_ValueKind_String) return kValue;
  double whole = 0;
  // Unlike readSerial, this passes the call's own flags and hands on the parser's error code
  // unchanged.
  if (long err = SSheet_parseInputForDateTime(call->ctx, v.pointer.text, call->gridFlags, &whole, nullptr, nullptr,
                                              nullptr))
    return err;
  return setInteger(result, static_cast<int64_t>(whole));
}

long SSheet_DateTime_timevalue(const SSheet_FunctionCall *call, SSheet_Value *result) {
  const SSheet_Value &v = call->arguments[0];
  if (v.kind != SSheet_ValueKind_String) return kValue;
  double fraction = 0;
  if (long err = SSheet_parseInputForDateTime(call->ctx, v.pointer.text, call->gridFlags, nullptr, &fraction, nullptr,
                                              nullptr))
    return err;
  return setNumber(result, fraction);
}
