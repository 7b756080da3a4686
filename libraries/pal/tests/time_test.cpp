// Time and dates: UTC conversion against the C library, the zone, calendar helpers, HTTP and ISO 8601
// parsing and the fixed date styles.
#include "pal/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "pal/locale.h"
#include "pal/mem.h"

namespace {

// It is 64 bits wide, so products such as 400 * kDay are worked out in the same type as the times
// they are added to.
constexpr int64_t kDay = 86400;

// Runs each test in a known zone and puts the process's zone back afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  // An empty saved_ stands for a TZ that was not set, so the variable is removed rather than set
  // to an empty text.
  void TearDown() override {
    if (saved_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", saved_.c_str(), 1);
    // The C library keeps its own reading of TZ, so changing the variable alone would leave the
    // test's zone in force.
    tzset();
  }
  // The old value is taken on the first call only. A test may switch zones several times, and a
  // later call would otherwise save the test's own zone as the one to restore.
  void useZone(const char *zone) {
    if (!touched_) {
      const char *old = std::getenv("TZ");
      // The text is copied because the pointer from getenv may no longer be valid once setenv has
      // run.
      saved_ = old != nullptr ? old : "";
      touched_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::string saved_;
  bool touched_ = false;
};

// Clears the record first because Pal_time_to_struct does not write tm_isdst. A failed conversion
// is reported with EXPECT, since ASSERT cannot be used in a function that returns a value, and the
// caller still gets a record back.
struct tm utcOf(int64_t seconds) {
  struct tm tm;
  std::memset(&tm, 0, sizeof(tm));
  EXPECT_NE(Pal_time_to_struct(&tm, seconds), nullptr);
  return tm;
}

// Takes the full year and a month from 1, and stores them as struct tm wants them: record(2040, 6,
// 1) holds year 140 and month 5. Nothing is range-checked, so day 0 passes through, and the
// weekday, day of year and daylight flag stay 0.
struct tm record(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm tm;
  std::memset(&tm, 0, sizeof(tm));
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

// Compares field by field and leaves out tm_isdst, which callers check themselves where it
// matters. The time is printed with each failure so that a random case can be tried again by
// itself.
void expectSameFields(const struct tm &got, const struct tm &want, int64_t seconds) {
  EXPECT_EQ(got.tm_sec, want.tm_sec) << seconds;
  EXPECT_EQ(got.tm_min, want.tm_min) << seconds;
  EXPECT_EQ(got.tm_hour, want.tm_hour) << seconds;
  EXPECT_EQ(got.tm_mday, want.tm_mday) << seconds;
  EXPECT_EQ(got.tm_mon, want.tm_mon) << seconds;
  EXPECT_EQ(got.tm_year, want.tm_year) << seconds;
  EXPECT_EQ(got.tm_wday, want.tm_wday) << seconds;
  EXPECT_EQ(got.tm_yday, want.tm_yday) << seconds;
}

// Keeps only the low byte of each unit, which is enough for the plain ASCII dates expected here.
// The text must not be null and must end in a zero unit.
std::string narrow(const char16_t *text) {
  std::string s;
  for (const char16_t *p = text; *p != 0; ++p) s.push_back(static_cast<char>(*p));
  return s;
}

// The formatter hands over an allocated text, which is copied and then released with Pal_Mem_free.
// A null result fails the test and gives an empty string, so the caller's comparison can still
// run.
std::string msDate(const struct tm &tm, int style) {
  char16_t *text = Time_formatMsDate(&tm, style);
  EXPECT_NE(text, nullptr);
  std::string s = text != nullptr ? narrow(text) : "";
  Pal_Mem_free(text);
  return s;
}

TEST(TimeConversionTest, KnownDates) {
  struct tm t = utcOf(0);
  EXPECT_EQ(t.tm_year, 70);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 1);
  EXPECT_EQ(t.tm_wday, 4);
  // 29 February 2000: a century year that is a leap year because 400 divides it. Day of year 59 is
  // 31 days of January plus 28, counted from 0.
  t = utcOf(951782400);
  EXPECT_EQ(t.tm_year, 100);
  EXPECT_EQ(t.tm_mon, 1);
  EXPECT_EQ(t.tm_mday, 29);
  EXPECT_EQ(t.tm_yday, 59);
  // 1 January 2100, a Friday, at a time too large for a signed 32-bit count of seconds.
  t = utcOf(4102444800);
  EXPECT_EQ(t.tm_year, 200);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 1);
  EXPECT_EQ(t.tm_wday, 5);
  EXPECT_EQ(Pal_time_to_struct(nullptr, 0), nullptr);
}

TEST(TimeConversionTest, LeavesTheDaylightFlagAlone) {
  struct tm t;
  std::memset(&t, 0, sizeof(t));
  // 7 is not a value a conversion would set, so finding it afterwards shows the field was not
  // written. Pal_gmtime, by contrast, must clear it to 0.
  t.tm_isdst = 7;
  Pal_time_to_struct(&t, 12345);
  EXPECT_EQ(t.tm_isdst, 7);
  int64_t s = 12345;
  Pal_gmtime(&t, &s);
  EXPECT_EQ(t.tm_isdst, 0);
}

// Random times from 1970 to 2100, the span the engine meets in documents, then far beyond it both ways.
TEST(TimeConversionTest, MatchesTheCLibrary) {
  // The fixed seed makes a failing run repeat with the same times.
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int64_t> modern(0, 4102444799);
  std::uniform_int_distribution<int64_t> wide(-62135596800, 253402300799);  // years 1 to 9999
  for (int i = 0; i < 20000; ++i) {
    int64_t s = i % 4 == 3 ? wide(rng) : modern(rng);
    // The first eight times are set by hand: i = 3 gives -86401, which is 23:59:59 on 30 December
    // 1969, and i = 4 gives 0. Times before the epoch need division that rounds down, as rounding
    // towards zero would put them in the wrong day.
    if (i < 8) s = (i - 4) * kDay + (i & 1 ? -1 : 0);  // around the epoch, both sides of midnight
    time_t t = static_cast<time_t>(s);
    struct tm want;
    ASSERT_NE(gmtime_r(&t, &want), nullptr);
    expectSameFields(utcOf(s), want, s);
  }
}

TEST(TimeConversionTest, UtcRoundTripsAfter2038) {
  std::mt19937_64 rng(9);
  std::uniform_int_distribution<int64_t> any(-62135596800, 253402300799);
  for (int i = 0; i < 5000; ++i) {
    int64_t s = any(rng);
    struct tm tm = utcOf(s);
    EXPECT_EQ(Time_mktimeUtc(&tm), s);
  }
  struct tm y2040 = record(2040, 6, 1, 12);
  // timegm may write to the record it is given. The fields are already in range, so the date stays
  // the same for the calls below.
  time_t expected = timegm(&y2040);
  EXPECT_EQ(Time_mktimeUtc(&y2040), static_cast<int64_t>(expected));
  // 0x7FFFFFFF is the largest signed 32-bit value, reached in January 2038, so a result cut to 32
  // bits would fail here.
  EXPECT_GT(Time_mktimeUtc(&y2040), int64_t{0x7FFFFFFF});
}

TEST(TimeConversionTest, MonthsOutsideTheYearCarry) {
  struct tm a = record(2020, 1, 1);
  a.tm_mon = -1;  // December 2019
  struct tm b = record(2019, 12, 1);
  EXPECT_EQ(Time_mktimeUtc(&a), Time_mktimeUtc(&b));
  // Month 13 is one year and one month past January, counted from the year still held in a. This
  // also needs the call above to have left a as it was: had it been rewritten to December 2019,
  // the result would be February 2020.
  a.tm_mon = 13;  // February 2021
  b = record(2021, 2, 1);
  EXPECT_EQ(Time_mktimeUtc(&a), Time_mktimeUtc(&b));
  a = record(2021, 3, 0);  // day 0 is the last of February
  b = record(2021, 2, 28);
  EXPECT_EQ(Time_mktimeUtc(&a), Time_mktimeUtc(&b));
}

// The largest 64-bit time lies about 292 billion years away, more than the int in tm_year can
// hold, so the conversion must return null instead of a wrapped year.
TEST(TimeConversionTest, YearsBeyondTheRecordFail) {
  struct tm t;
  EXPECT_EQ(Pal_time_to_struct(&t, INT64_MAX), nullptr);
  EXPECT_EQ(Pal_time_to_struct(&t, INT64_MIN), nullptr);
}

TEST_F(ZoneTest, LocalTimeFollowsTheZone) {
  useZone("UTC");
  int64_t s = 2208988800;  // 2040-01-01 00:00:00 UTC
  struct tm y2040 = record(2040, 1, 1);
  EXPECT_EQ(Pal_mktime(&y2040), s);
  EXPECT_EQ(Pal_tz_offset(&s), 0);
  EXPECT_EQ(Pal_is_dst(&s), 0);

  // Central Europe: standard offset one hour, daylight saving in summer.
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  // In the zone text the sign counts hours west of Greenwich, so CET-1 is one hour east. Summer
  // time runs from the last Sunday of March to the last Sunday of October.
  int64_t winter = 1704067200;  // 2024-01-01 00:00 UTC
  int64_t summer = 1719835200;  // 2024-07-01 12:00 UTC
  EXPECT_EQ(Pal_tz_offset(&winter), 3600);
  // The offset is the standard one in summer too. The daylight part comes separately from
  // Pal_is_dst, in minutes: 3600 seconds plus 60 minutes makes two hours, so 12:00 UTC reads as
  // 14:00 local.
  EXPECT_EQ(Pal_tz_offset(&summer), 3600);
  EXPECT_EQ(Pal_is_dst(&winter), 0);
  EXPECT_EQ(Pal_is_dst(&summer), 60);
  struct tm local;
  ASSERT_NE(Pal_localtime(&local, &summer), nullptr);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_isdst, 1);
  ASSERT_NE(Pal_localtime(&local, &winter), nullptr);
  EXPECT_EQ(local.tm_hour, 1);
  EXPECT_EQ(local.tm_isdst, 0);

  // Local records back to seconds, by each daylight-saving flag, and against the C library.
  struct tm noon = record(2024, 7, 1, 14);
  noon.tm_isdst = 1;
  EXPECT_EQ(Pal_mktime(&noon), summer);
  noon.tm_isdst = -1;
  EXPECT_EQ(Pal_mktime(&noon), summer);
  noon.tm_isdst = 0;
  // With the flag at 0 the record is read as standard time, so 14:00 is 13:00 UTC, one hour later
  // than the summer reading.
  EXPECT_EQ(Pal_mktime(&noon), summer + 3600);
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<int64_t> any(0, 4102444799);
  for (int i = 0; i < 2000; ++i) {
    int64_t t = any(rng);
    ASSERT_NE(Pal_localtime(&local, &t), nullptr);
    time_t sys = static_cast<time_t>(t);
    struct tm want;
    localtime_r(&sys, &want);
    expectSameFields(local, want, t);
    EXPECT_EQ(local.tm_isdst, want.tm_isdst) << t;
    // The record goes back with the daylight flag that Pal_localtime set. That flag is what tells
    // apart the two passes through the hour repeated in autumn, such as 02:30 on 27 October 2024.
    EXPECT_EQ(Pal_mktime(&local), t);
  }
  // Far past 2038, no clamp: local 2040-01-01 00:00 is 23:00 UTC the day before.
  EXPECT_EQ(Pal_mktime(&y2040), s - 3600);
}

// Months count from 0 here, so month 10 is November, and a month outside 0 to 11 has 0 days. 1900
// is divisible by 100 but not by 400, so it is not a leap year.
TEST(TimeCalendarTest, LeapYearsAndMonths) {
  EXPECT_EQ(Time_isLeapYear(1900), 0);
  EXPECT_EQ(Time_isLeapYear(2000), 1);
  EXPECT_EQ(Time_isLeapYear(2024), 1);
  EXPECT_EQ(Time_isLeapYear(2023), 0);
  EXPECT_EQ(Time_daysInMonth(1900, 1), 28);
  EXPECT_EQ(Time_daysInMonth(2000, 1), 29);
  EXPECT_EQ(Time_daysInMonth(2023, 10), 30);
  EXPECT_EQ(Time_daysInMonth(2023, 12), 0);
  EXPECT_EQ(Time_daysInMonth(2023, -1), 0);
}

TEST(TimeCalendarTest, WeekdayFormulaMatchesTheConversion) {
  EXPECT_EQ(Time_dayIndex(1, 0, 2024), 1);
  // Month 12 is past December and is not carried into the next year: 1 January 2025 was a
  // Wednesday, which would be 3. The 0 returned is also the index of Sunday.
  EXPECT_EQ(Time_dayIndex(1, 12, 2024), 0);
  std::mt19937 rng(4);
  for (int i = 0; i < 3000; ++i) {
    // The remainder keeps the times below the start of 2100.
    int64_t s = static_cast<int64_t>(rng() % 4102444800u);
    struct tm t = utcOf(s);
    EXPECT_EQ(Time_dayIndex(t.tm_mday, t.tm_mon, t.tm_year + 1900), t.tm_wday) << s;
  }
}

// The second argument picks the form: 0 is the short English name and 1 the full one. An index
// outside the months or weekdays gives null, which callers must expect.
TEST(TimeCalendarTest, Names) {
  EXPECT_STREQ(Time_getLocalisedMonth(0, 0), "Jan");
  EXPECT_STREQ(Time_getLocalisedMonth(8, 1), "September");
  EXPECT_EQ(Time_getLocalisedMonth(12, 0), nullptr);
  EXPECT_EQ(Time_getLocalisedMonth(-1, 0), nullptr);
  EXPECT_STREQ(Time_getLocalisedWeekday(0, 0), "Sun");
  EXPECT_STREQ(Time_getLocalisedWeekday(6, 1), "Saturday");
  EXPECT_EQ(Time_getLocalisedWeekday(7, 1), nullptr);
  // The localised forms of the spreadsheet calendars.
  EXPECT_STREQ(Time_getLocalisedMonth(0, 5), "1");
  EXPECT_STREQ(Time_getLocalisedMonth(11, 6), "12\u6708");
  EXPECT_STREQ(Time_getLocalisedMonth(2, 7), "3\uC6D4");
  EXPECT_STREQ(Time_getLocalisedMonth(0, 8), "\u4E00\u6708");
  EXPECT_STREQ(Time_getLocalisedMonth(0, 3), "\u064A\u0646\u0627\u064A\u0631");
  EXPECT_STREQ(Time_getLocalisedWeekday(0, 4), "\u05D0");
  // Form numbers are not shared between the two functions: 7 gives a Korean month but a Japanese
  // weekday.
  EXPECT_STREQ(Time_getLocalisedWeekday(1, 7), "\u6708\u66DC\u65E5");
  EXPECT_STREQ(Time_getLocalisedWeekday(0, 11), "\u661F\u671F\u65E5");
  EXPECT_STREQ(Time_getLocalisedMonth(0, 9), "January");
}

TEST_F(ZoneTest, RelativeDayTests) {
  useZone("UTC");
  int64_t now = Pal_time(nullptr);
  struct tm today = utcOf(now);
  // Taking off the time already passed today gives the first second of the day, the edge that the
  // checks below step across. This works because the zone is UTC, where the local day and the day
  // from utcOf are the same.
  int64_t midnight = now - (today.tm_hour * 3600 + today.tm_min * 60 + today.tm_sec);
  EXPECT_EQ(Time_isToday(now), 1);
  EXPECT_EQ(Time_isToday(midnight), 1);
  EXPECT_EQ(Time_isToday(midnight - 1), 0);
  EXPECT_EQ(Time_isYesterday(midnight - 1), 1);
  EXPECT_EQ(Time_isYesterday(midnight - kDay), 1);
  EXPECT_EQ(Time_isYesterday(midnight - kDay - 1), 0);
  EXPECT_EQ(Time_isYesterday(now), 0);
  EXPECT_EQ(Time_isThisYear(now), 1);
  // 400 days is longer than a leap year, and the 40 days below are longer than the longest month,
  // so both checks hold on whatever date the test runs.
  EXPECT_EQ(Time_isThisYear(now - 400 * kDay), 0);
  EXPECT_EQ(Time_isThisMonth(now), 1);
  EXPECT_EQ(Time_isThisMonth(now - 40 * kDay), 0);
  // Going back tm_mday - 1 days reaches the first of the month, and one second more lands in the
  // month before. On the 15th that is 14 days and one second before midnight.
  EXPECT_EQ(Time_isLastMonth(midnight - (today.tm_mday - 1) * kDay - 1), 1);
  EXPECT_EQ(Time_isLastMonth(now), 0);
  EXPECT_EQ(Time_isThisWeek(now), 1);
  EXPECT_EQ(Time_isWeeksAgo(now - 7 * 86400, 1), 1);
  EXPECT_EQ(Time_isLater(now + 100), 1);
  EXPECT_EQ(Time_isLater(now - 100), 0);
  EXPECT_EQ(Time_getThisYear(), today.tm_year + 1900);
  EXPECT_EQ(Time_getYear(4102444800), 2100);
  EXPECT_EQ(Time_getWeekDay(0), 4);
  // A time that cannot be converted gives the year 1900, while the weekday gives -1, because 0
  // already means Sunday.
  EXPECT_EQ(Time_getYear(INT64_MAX), 1900);
  EXPECT_EQ(Time_getWeekDay(INT64_MAX), -1);
}

TEST_F(ZoneTest, WeeksBeginOnMonday) {
  useZone("UTC");
  // 2023 began on a Sunday: it and the following Monday to Sunday are week 0.
  const int64_t jan1of2023 = 1672531200;
  EXPECT_EQ(Time_getWeeksOfYear(jan1of2023), 0);
  EXPECT_EQ(Time_getWeeksOfYear(jan1of2023 + 7 * kDay), 0);
  // Eight days on is Monday 9 January, where week 1 starts. In 2024 the same step comes after
  // seven days, on Monday 8 January.
  EXPECT_EQ(Time_getWeeksOfYear(jan1of2023 + 8 * kDay), 1);
  // 2024 began on a Monday.
  const int64_t jan1of2024 = 1704067200;
  EXPECT_EQ(Time_getWeeksOfYear(jan1of2024), 0);
  EXPECT_EQ(Time_getWeeksOfYear(jan1of2024 + 6 * kDay), 0);
  EXPECT_EQ(Time_getWeeksOfYear(jan1of2024 + 7 * kDay), 1);
}

TEST(TimeClockTest, AFixedClockStandsStillUntilReleased) {
  const int64_t fixed = 1790000000;
  // The fixed time answers both Pal_time and Pal_gettimeofday until a null pointer releases it.
  // The checks in between use EXPECT, which carries on after a failure, so the release is still
  // reached and later tests get the real clock.
  Pal_setFixedTime(&fixed);
  int64_t now = 0;
  EXPECT_EQ(Pal_time(&now), fixed);
  EXPECT_EQ(now, fixed);
  struct timeval tv = {};
  EXPECT_EQ(Pal_gettimeofday(&tv, nullptr), 0);
  EXPECT_EQ(tv.tv_sec, fixed);
  Pal_setFixedTime(nullptr);
  // The margin is about three years, so a machine whose clock is behind the fixed time still
  // passes.
  EXPECT_GT(Pal_time(nullptr), fixed - 100000000);
  EXPECT_NE(Pal_time(nullptr), fixed);
}

TEST(TimeClockTest, ClocksMove) {
  int64_t now = 0;
  EXPECT_EQ(Pal_time(&now), now);
  EXPECT_GT(now, 1600000000);
  // Both structures start with non-zero values, so the zeros expected below show that the call
  // wrote them. Microseconds are reported as 0, which leaves whole seconds only.
  struct timeval tv = {1, 5};
  struct timezone zone = {5, 5};
  EXPECT_EQ(Pal_gettimeofday(&tv, &zone), 0);
  EXPECT_EQ(tv.tv_usec, 0);
  EXPECT_GE(tv.tv_sec, now);
  EXPECT_EQ(zone.tz_minuteswest, 0);
  EXPECT_EQ(Pal_gettimeofday(nullptr, nullptr), 0);
  int64_t us = Pal_us_clock();
  EXPECT_GE(us / 1000000, now);
  uint32_t a = Pal_ms_clock();
  uint32_t b = Pal_ms_clock();
  // Unsigned subtraction stays right if the 32-bit counter wraps between the two calls: from
  // 0xFFFFFFFF to 1 is 2.
  EXPECT_LT(static_cast<uint32_t>(b - a), 1000u);
  // volatile keeps the compiler from dropping the loop, so some processor time is spent before the
  // usage is read.
  volatile double sink = 0;
  for (int i = 0; i < 200000; ++i) sink = sink + i;
  // Starting from -1 makes a slot that was never filled fail the checks.
  int64_t usage[2] = {-1, -1};
  Pal_getResourceUsage(usage);
  EXPECT_GE(usage[0], 0);
  EXPECT_GE(usage[1], 0);
  EXPECT_EQ(Pal_difftime(10, 4), 6.0);
}

TEST(TimeHttpDateTest, TheThreeFormsAgree) {
  const char *forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                         "Sun, 6 Nov 1994 08:49:37 GMT"};
  const char *zones[] = {"GMT", "GMT", "", "GMT"};
  for (int i = 0; i < 4; ++i) {
    struct tm tm;
    // The filler shows up in a field the parser fails to set. Day of year must come back as 0
    // although 6 November is day 309: the parser clears it and does not work it out.
    std::memset(&tm, 0x55, sizeof(tm));
    // Four bytes hold a three-letter zone and its end. The form without a zone must replace the
    // old text with an empty one.
    char zone[4] = "xyz";
    ASSERT_EQ(Time_parseHttpDate(forms[i], std::strlen(forms[i]), &tm, zone), 0) << forms[i];
    EXPECT_EQ(tm.tm_year, 94);
    EXPECT_EQ(tm.tm_mon, 10);
    EXPECT_EQ(tm.tm_mday, 6);
    EXPECT_EQ(tm.tm_hour, 8);
    EXPECT_EQ(tm.tm_min, 49);
    EXPECT_EQ(tm.tm_sec, 37);
    EXPECT_EQ(tm.tm_wday, 0);
    EXPECT_EQ(tm.tm_yday, 0);
    EXPECT_EQ(tm.tm_isdst, 0);
    EXPECT_STREQ(zone, zones[i]) << forms[i];
    EXPECT_EQ(Time_mktimeUtc(&tm), 784111777) << forms[i];
  }
  struct tm tm;
  const char *text = "Sunday, 06-Nov-50 08:49:37 GMT";
  ASSERT_EQ(Time_parseHttpDate(text, std::strlen(text), &tm, nullptr), 0);
  // A two-digit year of 50 is read as 2050, while 94 above is read as 1994.
  EXPECT_EQ(tm.tm_year, 150);
  text = "Sun Nov 16 08:49:37 1994";
  ASSERT_EQ(Time_parseHttpDate(text, std::strlen(text), &tm, nullptr), 0);
  EXPECT_EQ(tm.tm_mday, 16);
}

TEST(TimeHttpDateTest, BadDatesAreRefusedAndLeaveTheRecord) {
  const char *bad[] = {
      "Sun, 06 nov 1994 08:49:37 GMT",   // months are case-sensitive
      "Sun, 06 Nov 1994 08:49",          // too short
      "Xyz, 06 Nov 1994 08:49:37 GMT",   // no such weekday
      "Sun, 06 Nov 1994 08-49-37 GMT",   // colons missing
      "Sun, 0x Nov 1994 08:49:37 GMT",   // unreadable day
      "Sun,06 Nov 1994 08:49:37 GMT",    // no space after the comma
      "Sunday 06-Nov-94 08:49:37 GMT",   // full name without its comma
      "Sunday, 06-Nov-94 08:49:37",      // RFC 850 without the zone
      "Sunday, 06 Nov 94 08:49:37 GMT",  // spaces for hyphens
      "Sun Nov  6 08:49:37 19x4",        // unreadable year
      "Sun Nov 6 08:49:37 1994 ",        // misplaced day
  };
  for (const char *text : bad) {
    struct tm tm;
    // The filler and the copy show that a refused date writes nothing, not even the fields that
    // were read before the error was found.
    std::memset(&tm, 0x33, sizeof(tm));
    struct tm before = tm;
    EXPECT_EQ(Time_parseHttpDate(text, std::strlen(text), &tm, nullptr), kTimeErrorBadDate) << text;
    EXPECT_EQ(std::memcmp(&tm, &before, sizeof(tm)), 0) << text;
  }
  struct tm tm;
  EXPECT_EQ(Time_parseHttpDate(nullptr, 30, &tm, nullptr), kTimeErrorBadDate);
  // A length shorter than the text is honoured.
  const char *text = "Sun, 06 Nov 1994 08:49:37 GMT";
  // 23 characters end just before the seconds. 25 take in the whole time with an empty zone, and
  // 27 also take the space and the first letter of the zone.
  EXPECT_EQ(Time_parseHttpDate(text, 23, &tm, nullptr), kTimeErrorBadDate);
  char zone[4];
  ASSERT_EQ(Time_parseHttpDate(text, 25, &tm, zone), 0);
  EXPECT_STREQ(zone, "");
  ASSERT_EQ(Time_parseHttpDate(text, 27, &tm, zone), 0);
  EXPECT_STREQ(zone, "G");
}

TEST(TimeIsoDateTest, ZonesAndOffsets) {
  struct Case {
    const char *text;
    int year, month, day, hour, minute, second;
    const char *zone;
  };
  // A positive offset is taken away to reach UTC: 00:30 at +01:00 is 23:30 the day before, here in
  // the previous year. A negative one is added: 23:30 plus 2:45 is 02:15 the next day. Without an
  // offset the fields are kept as written, even 30 February, and a missing zone is reported as Z.
  const Case cases[] = {
      {"2020-02-30T10:00:00Z", 2020, 2, 30, 10, 0, 0, "Z"},
      {"2020-01-01T00:00:00", 2020, 1, 1, 0, 0, 0, "Z"},
      {"2020-01-01T00:30:00+01:00", 2019, 12, 31, 23, 30, 0, "+01:00"},
      {"2020-12-31T23:30:00-02:45", 2021, 1, 1, 2, 15, 0, "-02:45"},
      {"2041-03-05T06:07:08Z", 2041, 3, 5, 6, 7, 8, "Z"},
  };
  for (const Case &c : cases) {
    struct tm tm;
    std::memset(&tm, 0, sizeof(tm));
    // The longest zone text, such as +01:00, needs seven bytes with its end.
    char zone[8] = "?";
    ASSERT_EQ(Time_parseISO8601Date(c.text, std::strlen(c.text), &tm, zone), 0) << c.text;
    EXPECT_EQ(tm.tm_year + 1900, c.year) << c.text;
    EXPECT_EQ(tm.tm_mon + 1, c.month) << c.text;
    EXPECT_EQ(tm.tm_mday, c.day) << c.text;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.text;
    EXPECT_EQ(tm.tm_min, c.minute) << c.text;
    EXPECT_EQ(tm.tm_sec, c.second) << c.text;
    EXPECT_EQ(tm.tm_isdst, 0);
    EXPECT_STREQ(zone, c.zone) << c.text;
  }
  // An offset normalises through the conversion, which fills weekday and day of year.
  struct tm tm;
  const char *text = "2020-01-01T00:30:00+01:00";
  ASSERT_EQ(Time_parseISO8601Date(text, std::strlen(text), &tm, nullptr), 0);
  // The result is 31 December 2019, a Tuesday and the last day, 364 from 0, of a 365-day year.
  EXPECT_EQ(tm.tm_wday, 2);
  EXPECT_EQ(tm.tm_yday, 364);
}

TEST(TimeIsoDateTest, BadDatesAreRefused) {
  // Each field has its own upper limit, so second 60 is refused even though leap seconds are
  // written that way. The offset is held to the same limits for hours and minutes, and fractions
  // of a second are not accepted.
  const char *bad[] = {"2020-01-01T00:00:00.5Z",
                       "2020-01-01T00:00:00+01:00x",
                       "2020-01-01T00:00:00*01:00",
                       "2020-01-01T00:00:00Z1",
                       "2020-13-01T00:00:00Z",
                       "2020-01-32T00:00:00Z",
                       "2020-01-01T24:00:00Z",
                       "2020-01-01T00:60:00Z",
                       "2020-01-01T00:00:60Z",
                       "10000-01-01T00:00:00Z",
                       "2020-01-01T00:00:00+24:00",
                       "2020-01-01T00:00:00+01:60",
                       "2020-01-01",
                       "",
                       "2020-01-01T00:00:00X"};
  for (const char *text : bad) {
    struct tm tm;
    std::memset(&tm, 0x44, sizeof(tm));
    struct tm before = tm;
    EXPECT_EQ(Time_parseISO8601Date(text, std::strlen(text), &tm, nullptr), kTimeErrorBadDate) << text;
    EXPECT_EQ(std::memcmp(&tm, &before, sizeof(tm)), 0) << text;
  }
  struct tm tm;
  EXPECT_EQ(Time_parseISO8601Date(nullptr, 5, &tm, nullptr), kTimeErrorBadDate);
  EXPECT_EQ(Time_parseISO8601Date("2020-01-01T00:00:00Z", 20, nullptr, nullptr), kTimeErrorBadDate);
  // Only length bytes are read.
  EXPECT_EQ(Time_parseISO8601Date("2020-01-01T00:00:00Zjunk", 20, &tm, nullptr), 0);
}

TEST(TimeIsoDateTest, PrintsAndRoundTrips) {
  char buffer[32];
  struct tm tm = record(2023, 9, 27, 8, 5, 3);
  Time_ISO8601Date_toString(&tm, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "2023-09-27T08:05:03Z");
  struct tm back;
  ASSERT_EQ(Time_parseISO8601Date(buffer, std::strlen(buffer), &back, nullptr), 0);
  // The records are compared as seconds because record() leaves the weekday and day of year at 0,
  // so the fields need not match.
  EXPECT_EQ(Time_mktimeUtc(&back), Time_mktimeUtc(&tm));
  // The size includes the end of the text, so 5 bytes leave room for four characters.
  Time_ISO8601Date_toString(&tm, buffer, 5);
  EXPECT_STREQ(buffer, "2023");
  struct tm zero;
  std::memset(&zero, 0, sizeof(zero));
  // The old text makes sure that the empty result was really written. An all-zero record counts as
  // no date and is not printed as a day in 1900.
  std::strcpy(buffer, "full");
  Time_ISO8601Date_toString(&zero, buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
}

TEST(TimeFormatTest, TheTwelveStyles) {
  struct tm tm = record(1994, 11, 6, 8, 49, 37);
  tm.tm_wday = 0;
  struct Case {
    int style;
    const char *text;
  };
  // Styles 0 to 11 are defined, and numbers on either side fall back to style 0. Styles 2, 4 and
  // 11 pad a single digit with a space, not a zero.
  const Case cases[] = {
      {0, "06/11/1994"},
      {1, "Sunday, 06 November 1994"},
      {2, " 6 November, 1994"},
      {3, "06 November 1994"},
      {4, " 6-Nov-94"},
      {5, "November 94"},
      {6, "Nov-94"},
      {7, "06/11/1994 08:49"},
      {8, "06/11/1994 08:49:37"},
      {9, "08:49"},
      {10, "08:49:37"},
      {11, " 8:49 AM"},
      {12, "06/11/1994"},
      {-1, "06/11/1994"},
  };
  for (const Case &c : cases) EXPECT_EQ(msDate(tm, c.style), c.text) << c.style;
}

TEST(TimeFormatTest, TwelveHourClockAndLongTexts) {
  struct tm noon = record(2023, 9, 27, 12, 5);
  // Hours 0 and 12 both print as 12, and only the AM or PM tells them apart.
  EXPECT_EQ(msDate(noon, 11), "12:05 PM");
  struct tm midnight = record(2023, 9, 27, 0, 5);
  EXPECT_EQ(msDate(midnight, 11), "12:05 AM");
  struct tm evening = record(2023, 9, 27, 23, 59);
  EXPECT_EQ(msDate(evening, 11), "11:59 PM");
  // The longest names come out whole.
  struct tm wednesday = record(2023, 9, 27);
  // record() leaves the weekday at 0, which is Sunday, so it is set by hand to match the date.
  wednesday.tm_wday = 3;
  EXPECT_EQ(msDate(wednesday, 1), "Wednesday, 27 September 2023");
  EXPECT_EQ(Time_formatMsDate(nullptr, 1), nullptr);
}

TEST(TimeFormatTest, SimpleDateFollowsTheLocale) {
  struct tm tm = record(1994, 11, 6, 8, 49, 37);
  // The longest text is 19 characters, and the returned 20 counts its end as well.
  char buffer[20];
  struct Case {
    const char *locale;
    const char *text;
  };
  const Case cases[] = {{"en-US", "11/06/1994 08:49:37"},
                        {"ja-JP", "1994-11-06 08:49:37"},
                        {"zh-TW", "1994-11-06 08:49:37"},
                        {"de-DE", "06/11/1994 08:49:37"},
                        {"en-GB", "06/11/1994 08:49:37"}};
  for (const Case &c : cases) {
    // The formatter takes no locale argument, so the locale has to be selected before each call.
    // With 6 November the day and month differ, so a swapped order shows.
    ASSERT_GE(Pal_setLocale(c.locale), 0);
    EXPECT_EQ(Time_formatSimpleDate(&tm, buffer), 20) << c.locale;
    EXPECT_STREQ(buffer, c.text) << c.locale;
  }
}

}  // namespace
