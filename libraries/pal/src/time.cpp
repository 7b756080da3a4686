// Time as signed 64-bit seconds: the engine's own UTC conversions and calendar, the zone from the system,
// clocks, HTTP and ISO 8601 dates and the fixed date styles.
#include "pal/time.h"

#include <sys/resource.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "pal/format.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// The constants are 64-bit, so a product such as weeks * kSecondsPerWeek is computed in 64 bits
// even when the other factor is an int.
constexpr int64_t kSecondsPerWeek = 604800;

// Day of year (0-based) of each month's last day, common and leap years.
constexpr int32_t Time_yearDays[2][12] = {{30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
                                          {30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365}};
// Days from the start of the year to the end of each month in a common year.
constexpr int32_t daysToEndMonth[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Indexed by leap flag, then month 0 to 11. dayCount subtracts these lengths from Time_yearDays to
// find the start of a month, so the two tables must agree.
constexpr int32_t monthDayCnt[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Month offsets of the weekday formula.
constexpr int32_t weekdayOffsets[2][12] = {{0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5}, {6, 2, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5}};

// Short names fill 0 to 11 and full names 12 to 23. readMonth searches only the first half, and
// Time_getLocalisedMonth adds 12 to reach the second, so the order matters.
constexpr const char *monthNames[24] = {"Jan",     "Feb",      "Mar",       "Apr",     "May",      "Jun",
                                        "Jul",     "Aug",      "Sep",       "Oct",     "Nov",      "Dec",
                                        "January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
// Indexed from Sunday = 0 like tm_wday, with short names at 0 to 6 and full names at 7 to 13. The
// date parsers use the index found here as the weekday.
constexpr const char *weekdayNames[14] = {"Sun",    "Mon",    "Tue",     "Wed",       "Thu",      "Fri",    "Sat",
                                          "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Division rounding down for either sign, where C++ rounds toward zero: -1 / 86400 is 0 with
// remainder -1, so the result becomes -1, the day before the epoch.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For positive b; a % b cannot overflow where floorDiv(a, b) * b might.
int64_t floorMod(int64_t a, int64_t b) {
  // With a negative a, C++ gives a remainder of zero or below, so adding b once brings it into 0
  // to b - 1: -1 modulo 86400 is 86399, the last second of the previous day.
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Days from 1970-01-01 to a date given as years since 1900, month 0 to 11 and any day of the month. The
// leap-day counts divide rounding down, so years before 1900 count as exactly as those after.
int64_t dayCount(int64_t y, int64_t month, int64_t mday) {
  // Time_yearDays minus the month length plus mday is the 0-based day of the year. The leap day of
  // the year itself is already in floorDiv(y, 4), hence the "- leap". For 1970-01-01, y is 70:
  // 25550 + 17 + 30 - 31 + 1 - 25567 = 0.
  int leap = isLeap(y + 1900) ? 1 : 0;
  return y * 365 + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y + 300, 400) + Time_yearDays[leap][month] - leap -
         monthDayCnt[leap][month] + mday - 25567;
}

// Seconds of a broken-down time read as UTC; months outside 0 to 11 carry into the year.
int64_t utcSeconds(const struct tm *tm) {
  // Month 12 becomes January of the next year and month -1 December of the year before, which
  // keeps the table index in dayCount within 0 to 11.
  int64_t y = static_cast<int64_t>(tm->tm_year) + floorDiv(tm->tm_mon, 12);
  int64_t days = dayCount(y, floorMod(tm->tm_mon, 12), tm->tm_mday);
  // Days are 64-bit, so the whole sum is too. Day, hour, minute and second need not be in range:
  // an hour of -4 simply lands on the previous day, which Time_parseISO8601Date relies on.
  return ((days * 24 + tm->tm_hour) * 60 + tm->tm_min) * 60 + tm->tm_sec;
}

// The system's local-time conversion, the one source of the zone and the daylight-saving flag.
bool systemLocal(int64_t seconds, struct tm *out) {
  time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

// Takes the present from Pal_time, so a time set with Pal_setFixedTime also governs the today,
// week, month and year tests below.
bool localNow(struct tm *out) {
  int64_t now = Pal_time(nullptr);
  return Pal_localtime(out, &now) != nullptr;
}

// Fails when the year does not fit tm_year; callers then return their own fallback value.
bool localAt(int64_t seconds, struct tm *out) { return Pal_localtime(out, &seconds) != nullptr; }

// Consecutive calendar days differ by exactly 1, also across month and year ends, which lets
// Time_isYesterday compare by subtraction.
int64_t dayNumber(const struct tm &tm) { return dayCount(tm.tm_year, tm.tm_mon, tm.tm_mday); }

int weekOfYear(const struct tm &tm) {
  // w is the weekday of 1 January. In a year that starts on a Monday, w is 1, so tm_yday 6 gives
  // (1 + 6 - 1) / 7 = 0 and tm_yday 7 gives 1: the next week begins on Monday.
  int w = Time_dayIndex(1, 0, tm.tm_year + 1900);
  return (w + tm.tm_yday - 1) / 7;
}

// Reads count decimal digits at text[at]; fails on anything else.
bool readDigits(const char *text, size_t at, size_t count, int *value) {
  // There is no bounds check here: the caller must have made sure that text holds at + count
  // characters. The result is written only when all digits were read.
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// Month from the first three letters at text[at], compared with case.
bool readMonth(const char *text, size_t at, int *month) {
  for (int i = 0; i < 12; ++i) {
    if (Pal_memcmp(text + at, monthNames[i], 3) == 0) {
      *month = i;
      return true;
    }
  }
  return false;
}

// "hh:mm:ss" at text[at], the colons already checked.
bool readClock(const char *text, size_t at, struct tm *out) {
  // The fields are read in turn, so a failure in the minutes leaves the hour already changed.
  // Time_parseHttpDate passes a local copy for that reason.
  return readDigits(text, at, 2, &out->tm_hour) && readDigits(text, at + 3, 2, &out->tm_min) &&
         readDigits(text, at + 6, 2, &out->tm_sec);
}

int abbreviatedWeekday(const char *text) {
  for (int i = 0; i < 7; ++i)
    if (Pal_memcmp(text, weekdayNames[i], 3) == 0) return i;
  return -1;
}

// Copies at most three characters and a terminator, so zone needs room for four. Text that ends
// early gives a shorter or empty zone.
void copyZone(char *zone, const char *text, size_t at, size_t length) {
  if (zone == nullptr) return;
  size_t n = 0;
  while (n < 3 && at + n < length) {
    zone[n] = text[at + n];
    ++n;
  }
  zone[n] = '\0';
}

}  // namespace

// ---- Clocks and system time

namespace {
// While g_fixed is set, Pal_time returns g_fixedSeconds instead of the system time.
std::atomic<bool> g_fixed{false};
std::atomic<int64_t> g_fixedSeconds{0};
}  // namespace

void Pal_setFixedTime(const int64_t *seconds) {
  // The value is stored before the flag, so a thread that sees the flag turned on also sees the
  // new seconds. Null turns the fixed time off and leaves the stored value unused.
  if (seconds != nullptr) g_fixedSeconds.store(*seconds);
  g_fixed.store(seconds != nullptr);
}

int64_t Pal_time(int64_t *out) {
  int64_t now = g_fixed.load() ? g_fixedSeconds.load() : static_cast<int64_t>(std::time(nullptr));
  if (out != nullptr) *out = now;
  return now;
}

int Pal_gettimeofday(struct timeval *tv, struct timezone *zone) {
  if (tv != nullptr) {
    // Goes through Pal_time and so follows a fixed time. The result has whole seconds only, and
    // either pointer may be null.
    tv->tv_sec = static_cast<time_t>(Pal_time(nullptr));
    tv->tv_usec = 0;
  }
  if (zone != nullptr) std::memset(zone, 0, sizeof(*zone));
  return 0;
}

// Microseconds since the epoch, straight from the system: a fixed time has no effect here, and a
// change of the wall clock shows up in the value. Returns 0 on failure.
int64_t Pal_us_clock(void) {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) return 0;
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

uint32_t Pal_ms_clock(void) {
  // Monotonic: the clock measures intervals (timers, playback), which a change of the wall clock must
  // neither shorten nor stretch.
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  // The cast keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days. Intervals
  // should be taken by unsigned subtraction, which stays right across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

// out[0] receives the process's user CPU time and out[1] its system CPU time, both in
// microseconds; both are 0 on failure.
void Pal_getResourceUsage(int64_t out[2]) {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    out[0] = 0;
    out[1] = 0;
    return;
  }
  out[0] = static_cast<int64_t>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec;
  out[1] = static_cast<int64_t>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec;
}

// Subtracts as integers first, so large timestamps lose no precision before the conversion to
// double.
double Pal_difftime(int64_t a, int64_t b) { return static_cast<double>(a - b); }

// ---- Conversions

struct tm *Pal_time_to_struct(struct tm *tm, int64_t seconds) {
  // tm_isdst is not written here, so callers set it themselves before or after the call.
  if (tm == nullptr) return nullptr;
  int64_t days = floorDiv(seconds, kSecondsPerDay);
  int64_t secondOfDay = floorMod(seconds, kSecondsPerDay);

  // Civil date from the day count (era-based, exact for every representable year).
  int64_t z = days + 719468;
  // 719468 moves day 0 to 1 March of year 0, so the leap day falls at the end of each counted
  // year. An era is 400 years, or 146097 days, after which the calendar repeats.
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes out the leap days seen so far to get the year within the era, 0 to 399. For day 0, z is
  // 719468, era 4 and doe 135080, which gives (135080 - 92 + 3 - 0) / 365 = 369.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doyMarch = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0, and five of them from March span 153 days, which gives the 153 /
  // 5 steps. Continuing day 0: doyMarch is 306, so mp is 10 and mday 306 - 306 + 1 = 1, that is 1
  // January.
  int64_t mp = (5 * doyMarch + 2) / 153;
  int64_t mday = doyMarch - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 2 : mp - 10;  // 0 to 11
  // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1 =
  // 1970.
  int64_t year = yoe + era * 400 + (month <= 1);
  // Checked before any field is written, since tm_year is an int.
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return nullptr;

  // Days before the month plus the day, 0-based, with the leap day added from March on: 1 March
  // 2024 is 59 + 1 + 1 - 1 = 60.
  int64_t yday = (month == 0 ? 0 : daysToEndMonth[month - 1] + (month >= 2 && isLeap(year) ? 1 : 0)) + mday - 1;
  tm->tm_sec = static_cast<int>(secondOfDay % 60);
  tm->tm_min = static_cast<int>(secondOfDay / 60 % 60);
  tm->tm_hour = static_cast<int>(secondOfDay / 3600);
  tm->tm_mday = static_cast<int>(mday);
  tm->tm_mon = static_cast<int>(month);
  tm->tm_year = static_cast<int>(year - 1900);
  tm->tm_wday = static_cast<int>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  tm->tm_yday = static_cast<int>(yday);
  return tm;
}

struct tm *Pal_gmtime(struct tm *tm, const int64_t *seconds) {
  if (tm == nullptr || seconds == nullptr) return nullptr;
  // Pal_time_to_struct leaves this field alone, so it is set here.
  tm->tm_isdst = 0;
  return Pal_time_to_struct(tm, *seconds);
}

long Pal_tz_offset(const int64_t *seconds) {
  struct tm local;
  if (seconds == nullptr || !systemLocal(*seconds, &local)) return 0;
  // Standard offset in seconds east of UTC, with daylight saving taken out as a flat hour: a
  // tm_gmtoff of 7200 in summer gives 3600. Pal_localtime adds that hour back through Pal_is_dst.
  // The offset is 0 when it cannot be found.
  return local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
}

// Minutes of daylight saving in force: 60 or 0, with -60 when the system cannot tell. Callers must
// test for a positive value, not for nonzero.
int Pal_is_dst(const int64_t *seconds) {
  struct tm local;
  if (seconds == nullptr || !systemLocal(*seconds, &local)) return -60;
  if (local.tm_isdst > 0) return 60;
  return local.tm_isdst < 0 ? -60 : 0;
}

struct tm *Pal_localtime(struct tm *tm, const int64_t *seconds) {
  if (tm == nullptr || seconds == nullptr) return nullptr;
  int dst = Pal_is_dst(seconds);
  tm->tm_isdst = dst > 0;
  // Shifts the instant by the zone and daylight saving, then splits it as if it were UTC. dst is
  // in minutes, hence the factor 60: 3600 + 60 * 60 gives 7200 for a zone one hour ahead in
  // summer.
  return Pal_time_to_struct(tm, *seconds + Pal_tz_offset(seconds) + (dst > 0 ? dst * 60 : 0));
}

// Unlike the C function, this takes a const record and does not normalise it. Noon with tm_isdst 1
// in a zone one hour ahead gives 10:00 UTC: one hour off for the zone and one for daylight saving.
int64_t Pal_mktime(const struct tm *tm) {
  int64_t value = utcSeconds(tm);
  // The true instant is not known yet, so the offset is looked up for the fields read as UTC.
  value -= Pal_tz_offset(&value);
  if (tm->tm_isdst > 0) {
    value -= 3600;
  } else if (tm->tm_isdst < 0) {
    // A negative tm_isdst leaves the choice open, so the system is asked about the instant
    // computed with the standard offset.
    int dst = Pal_is_dst(&value);
    if (dst > 0) value -= static_cast<int64_t>(dst) * 60;
  }
  return value;
}

int64_t Time_mktimeUtc(const struct tm *tm) { return utcSeconds(tm); }

// ---- Calendar helpers

int Time_isLeapYear(int year) { return isLeap(year) ? 1 : 0; }

// Months run from 0 to 11; any other month gives 0.
int Time_daysInMonth(int year, int month) {
  if (month < 0 || month > 11) return 0;
  return monthDayCnt[isLeap(year) ? 1 : 0][month];
}

int Time_dayIndex(int day, int month, int year) {
  if (month < 0 || month > 11) return 0;
  int64_t y = year;
  // The leap-year terms already count this year's leap day, so the leap row of weekdayOffsets is
  // one lower, modulo 7, for January and February. 1 January 1970 gives 1 + 1970 + 492 - 19 + 4 +
  // 0 - 1 = 2447, which is 4 modulo 7: Thursday, with Sunday as 0.
  int64_t v = day + y + y / 4 - y / 100 + y / 400 + weekdayOffsets[isLeap(y) ? 1 : 0][month] - 1;
  return static_cast<int>(floorMod(v, 7));
}

int Time_getWeeksOfYear(int64_t seconds) {
  struct tm tm;
  if (!localAt(seconds, &tm)) return 0;
  return weekOfYear(tm);
}

int Time_getThisYear(void) { return Time_getYear(Pal_time(nullptr)); }

int Time_getYear(int64_t seconds) {
  struct tm tm;
  // 1900 is the fallback for a time that cannot be converted, the same as a tm_year of 0.
  if (!localAt(seconds, &tm)) return 1900;
  return tm.tm_year + 1900;
}

int Time_getWeekDay(int64_t seconds) {
  struct tm tm;
  if (!localAt(seconds, &tm)) return -1;
  return tm.tm_wday;
}

// Strictly later: the present second itself gives 0.
int Time_isLater(int64_t seconds) { return Pal_time(nullptr) < seconds ? 1 : 0; }

int Time_isToday(int64_t seconds) {
  struct tm now, then;
  if (!localNow(&now) || !localAt(seconds, &then)) return 0;
  return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon && now.tm_mday == then.tm_mday;
}

int Time_isYesterday(int64_t seconds) {
  struct tm now, then;
  if (!localNow(&now) || !localAt(seconds, &then)) return 0;
  // Compares local calendar days, not 24-hour spans, so 23:59 yesterday counts even just after
  // midnight.
  return dayNumber(now) - dayNumber(then) == 1;
}

int Time_isThisWeek(int64_t seconds) {
  struct tm now, then;
  if (!localNow(&now) || !localAt(seconds, &then)) return 0;
  // Week numbers restart every year, so equal numbers mean the same week only within one year.
  return now.tm_year == then.tm_year && weekOfYear(now) == weekOfYear(then);
}

// Moves the time forward by whole weeks and tests the result: with weeks = 1, a time from last
// week lands in this one.
int Time_isWeeksAgo(int64_t seconds, int weeks) { return Time_isThisWeek(seconds + weeks * kSecondsPerWeek); }

int Time_isThisMonth(int64_t seconds) {
  struct tm now, then;
  if (!localNow(&now) || !localAt(seconds, &then)) return 0;
  return now.tm_year == then.tm_year && now.tm_mon == then.tm_mon;
}

int Time_isLastMonth(int64_t seconds) {
  struct tm now, then;
  if (!localNow(&now) || !localAt(seconds, &then)) return 0;
  int year = now.tm_year, month = now.tm_mon - 1;
  // In January the previous month is December of the year before.
  if (month < 0) {
    month = 11;
    --year;
  }
  return then.tm_year == year && then.tm_mon == month;
}

int Time_isThisYear(int64_t seconds) {
  struct tm now, then;
  if (!localNow(&now) || !localAt(seconds, &then)) return 0;
  return now.tm_year == then.tm_year;
}

namespace {
#include "../data/calendar_names.inc"
// Form 0 is the short English name and form 1 the full one; later forms select rows of the
// included tables. The limits come from the table sizes, so an added row is reachable without a
// change here.
constexpr int kFirstLocalisedForm = 2;
constexpr int kMonthForms = kFirstLocalisedForm + static_cast<int>(sizeof(kLocalisedMonths) / sizeof(kLocalisedMonths[0]));
constexpr int kWeekdayForms =
    kFirstLocalisedForm + static_cast<int>(sizeof(kLocalisedWeekdays) / sizeof(kLocalisedWeekdays[0]));
}  // namespace

const char *Time_getLocalisedMonth(int month, int form) {
  if (month < 0 || month > 11) return nullptr;
  if (form >= kFirstLocalisedForm && form < kMonthForms) return kLocalisedMonths[form - kFirstLocalisedForm][month];
  // Any form without a table row, negative ones included, falls back to the full English name.
  return monthNames[(form == 0 ? 0 : 12) + month];
}

const char *Time_getLocalisedWeekday(int day, int form) {
  if (day < 0 || day > 6) return nullptr;
  if (form >= kFirstLocalisedForm && form < kWeekdayForms) return kLocalisedWeekdays[form - kFirstLocalisedForm][day];
  return weekdayNames[(form == 0 ? 0 : 7) + day];
}

// ---- Parsing and printing

long Time_parseHttpDate(const char *text, size_t length, struct tm *tm, char *zone) {
  // 24 is the length of the asctime form, the shortest accepted, and covers the fixed positions
  // read before the longer forms make their own length checks.
  if (text == nullptr || tm == nullptr || length < 24) return kTimeErrorBadDate;
  struct tm out = *tm;
  int weekday = -1;

  // The fourth character tells the forms apart: a comma or space follows a short weekday, while in
  // every full weekday name it is a letter.
  if (text[3] == ',' || text[3] == ' ') {
    weekday = abbreviatedWeekday(text);
    if (weekday < 0) return kTimeErrorBadDate;
  }

  if (text[3] == ',') {
    // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT", or with a one-digit day.
    if (text[4] != ' ' || length < 25) return kTimeErrorBadDate;
    size_t day, month, year, clock, zoneAt;
    size_t dayDigits;
    // The separators decide between a two-digit and a one-digit day; the latter moves everything
    // after the day one place left. The clock ends at index 24 or 23, within the 25 characters
    // checked above.
    if (text[7] == ' ' && text[11] == ' ' && text[16] == ' ' && text[19] == ':' && text[22] == ':') {
      day = 5, dayDigits = 2, month = 8, year = 12, clock = 17, zoneAt = 26;
    } else if (text[6] == ' ' && text[10] == ' ' && text[15] == ' ' && text[18] == ':' && text[21] == ':') {
      day = 5, dayDigits = 1, month = 7, year = 11, clock = 16, zoneAt = 25;
    } else {
      return kTimeErrorBadDate;
    }
    int fullYear;
    if (!readDigits(text, day, dayDigits, &out.tm_mday) || !readMonth(text, month, &out.tm_mon) ||
        !readDigits(text, year, 4, &fullYear) || !readClock(text, clock, &out))
      return kTimeErrorBadDate;
    out.tm_year = fullYear - 1900;
    if (zone != nullptr) {
      if (length > zoneAt)
        copyZone(zone, text, zoneAt, length);
      else
        zone[0] = '\0';
    }
  } else if (text[3] == ' ') {
    // asctime: "Sun Nov  6 08:49:37 1994".
    if (text[7] != ' ' || text[10] != ' ' || text[19] != ' ' || text[13] != ':' || text[16] != ':')
      return kTimeErrorBadDate;
    int fullYear;
    // asctime pads a one-digit day with a space, so the day always occupies indexes 8 and 9.
    bool dayRead = text[8] == ' ' ? readDigits(text, 9, 1, &out.tm_mday) : readDigits(text, 8, 2, &out.tm_mday);
    if (!dayRead || !readMonth(text, 4, &out.tm_mon) || !readClock(text, 11, &out) ||
        !readDigits(text, 20, 4, &fullYear))
      return kTimeErrorBadDate;
    out.tm_year = fullYear - 1900;
    if (zone != nullptr) zone[0] = '\0';
  } else {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
    size_t nameLength = 0;
    for (int i = 0; i < 7; ++i) {
      const char *name = weekdayNames[7 + i];
      size_t n = Pal_strlen(name);
      if (length > n && Pal_memcmp(text, name, n) == 0 && text[n] == ',') {
        weekday = i;
        nameLength = n;
        break;
      }
    }
    if (weekday < 0) return kTimeErrorBadDate;
    size_t p = nameLength + 2;
    // p is the start of the day, just past the comma and space. The 22 characters from there cover
    // the date, the clock and a three-letter zone.
    if (text[nameLength + 1] != ' ' || length < p + 22) return kTimeErrorBadDate;
    if (text[p + 2] != '-' || text[p + 6] != '-' || text[p + 9] != ' ' || text[p + 12] != ':' || text[p + 15] != ':')
      return kTimeErrorBadDate;
    int shortYear;
    if (!readDigits(text, p, 2, &out.tm_mday) || !readMonth(text, p + 3, &out.tm_mon) ||
        !readDigits(text, p + 7, 2, &shortYear) || !readClock(text, p + 10, &out))
      return kTimeErrorBadDate;
    // Two-digit years from 51 up fall in the 1900s and the others in the 2000s: 94 is 1994, 50 is
    // 2050.
    out.tm_year = shortYear >= 51 ? shortYear : shortYear + 100;
    copyZone(zone, text, p + 19, length);
  }

  // The weekday is the one named in the text, and tm_yday is not computed, so a caller needing it
  // must derive it from the date.
  out.tm_wday = weekday;
  out.tm_yday = 0;
  out.tm_isdst = 0;
  *tm = out;
  return 0;
}

long Time_parseISO8601Date(const char *text, size_t length, struct tm *tm, char *zone) {
  // Excludes SIZE_MAX because length + 1 would wrap to 0 and the allocation would be too small for
  // the copy.
  if (text == nullptr || tm == nullptr || length == SIZE_MAX) return kTimeErrorBadDate;
  pal::MemPtr<char> copy(static_cast<char *>(Pal_Mem_malloc(length + 1)));
  if (!copy) return kTimeErrorBadDate;
  std::memcpy(copy.get(), text, length);
  copy.get()[length] = '\0';

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
  char designator = 0, trailing = 0;
  // The number of fields read selects the form: 6 without a zone, 7 with a designator, 9 with an
  // offset. The last %c is there to catch text after an offset, which makes 10 and is refused.
  int fields = Pal_sscanf(copy.get(), "%d-%d-%dT%d:%d:%d%c%d:%d%c", &year, &month, &day, &hour, &minute, &second,
                          &designator, &zoneHours, &zoneMinutes, &trailing);
  bool offset = false;
  if (fields == 7) {
    if (designator != 'Z') return kTimeErrorBadDate;
  } else if (fields == 9) {
    if (designator != '+' && designator != '-') return kTimeErrorBadDate;
    if (zoneHours < 0 || zoneHours > 23 || zoneMinutes < 0 || zoneMinutes > 59) return kTimeErrorBadDate;
    offset = true;
  } else if (fields != 6) {
    return kTimeErrorBadDate;
  }
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return kTimeErrorBadDate;

  struct tm out = *tm;
  out.tm_year = year - 1900;
  out.tm_mon = month - 1;
  out.tm_mday = day;
  out.tm_hour = hour;
  out.tm_min = minute;
  out.tm_sec = second;
  out.tm_isdst = 0;
  out.tm_wday = 0;
  out.tm_yday = 0;
  if (!offset) {
    if (zone != nullptr) std::memcpy(zone, "Z", 2);
  } else {
    // Local time ahead of UTC must be moved back, so '+' subtracts. 01:00 at +05:30 becomes hour
    // -4 and minute -30; converting to seconds and back gives 19:30 on the previous day, and also
    // fills in the weekday and day of the year.
    int sign = designator == '+' ? -1 : 1;
    out.tm_hour += sign * zoneHours;
    out.tm_min += sign * zoneMinutes;
    Pal_time_to_struct(&out, Time_mktimeUtc(&out));
    // An offset needs seven bytes in zone: a sign, "hh:mm" and the terminator. The text keeps the
    // original offset although the fields are now UTC.
    if (zone != nullptr) str_format(zone, 7, "%c%02d:%02d", designator, zoneHours, zoneMinutes);
  }
  *tm = out;
  return 0;
}

void Time_ISO8601Date_toString(const struct tm *tm, char *buffer, size_t size) {
  if (tm == nullptr || buffer == nullptr || size == 0) return;
  // Day 0 is no calendar day, so a record with these fields all zero is taken as unset and prints
  // as an empty string.
  if (tm->tm_mday == 0 && tm->tm_mon == 0 && tm->tm_year == 0 && tm->tm_hour == 0 && tm->tm_min == 0 &&
      tm->tm_sec == 0) {
    buffer[0] = '\0';
    return;
  }
  // The fields are printed as they are with a "Z", so the caller must pass UTC, not local time.
  str_format(buffer, size, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday,
             tm->tm_hour, tm->tm_min, tm->tm_sec);
}

char16_t *Time_formatMsDate(const struct tm *tm, int style) {
  if (tm == nullptr) return nullptr;
  // Room for the longest style with any year the record can hold, so no style is ever cut short.
  char buffer[80];
  const int d = tm->tm_mday, m = tm->tm_mon + 1, year = tm->tm_year + 1900;
  // floorMod keeps the two-digit year within 0 to 99 even when the year is negative.
  const int y = static_cast<int>(floorMod(year, 100));
  const int hour = tm->tm_hour, minute = tm->tm_min, second = tm->tm_sec;
  const char *fullMonth = Time_getLocalisedMonth(tm->tm_mon, 1);
  const char *shortMonth = Time_getLocalisedMonth(tm->tm_mon, 0);
  const char *fullWeekday = Time_getLocalisedWeekday(tm->tm_wday, 1);
  switch (style) {
    case 1:
      str_format(buffer, sizeof(buffer), "%s, %02d %s %4d", fullWeekday, d, fullMonth, year);
      break;
    case 2:
      str_format(buffer, sizeof(buffer), "%2d %s, %4d", d, fullMonth, year);
      break;
    case 3:
      str_format(buffer, sizeof(buffer), "%02d %s %4d", d, fullMonth, year);
      break;
    case 4:
      str_format(buffer, sizeof(buffer), "%2d-%s-%02d", d, shortMonth, y);
      break;
    case 5:
      str_format(buffer, sizeof(buffer), "%s %02d", fullMonth, y);
      break;
    case 6:
      str_format(buffer, sizeof(buffer), "%s-%02d", shortMonth, y);
      break;
    case 7:
      str_format(buffer, sizeof(buffer), "%02d/%02d/%04d %02d:%02d", d, m, year, hour, minute);
      break;
    case 8:
      str_format(buffer, sizeof(buffer), "%02d/%02d/%04d %02d:%02d:%02d", d, m, year, hour, minute, second);
      break;
    case 9:
      str_format(buffer, sizeof(buffer), "%02d:%02d", hour, minute);
      break;
    case 10:
      str_format(buffer, sizeof(buffer), "%02d:%02d:%02d", hour, minute, second);
      break;
    case 11: {
      // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1 PM.
      int twelve = (hour == 0 || hour == 12) ? 12 : hour % 12;
      str_format(buffer, sizeof(buffer), "%2d:%02d %s", twelve, minute, hour < 12 ? "AM" : "PM");
      break;
    }
    default:
      str_format(buffer, sizeof(buffer), "%02d/%02d/%04d", d, m, year);
      break;
  }
  return ustrdupchar(buffer);
}

int Time_formatSimpleDate(const struct tm *tm, char *buffer) {
  const char *pattern;
  switch (Pal_Locale_getIdFromName(Pal_getLocale())) {
    case 1028:
    case 1041:
    case 1042:
    case 2052:
      pattern = "%Y-%m-%d %H:%M:%S";
      break;
    case 1033:
      pattern = "%m/%d/%Y %H:%M:%S";
      break;
    default:
      pattern = "%d/%m/%Y %H:%M:%S";
      break;
  }
  // Each pattern yields 19 characters for a four-digit year, so with the terminator buffer must
  // have room for 20.
  return Pal_strftime(buffer, 20, pattern, tm);
}
