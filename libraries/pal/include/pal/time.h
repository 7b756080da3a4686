// Time as signed 64-bit seconds since 1970 UTC: clocks, conversions, calendar tests, HTTP and ISO 8601
// dates and the fixed date styles of placeholder text.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// Error of the date parsers: the text is not a date they read.
constexpr long kTimeErrorBadDate = 0x4000;

// Clocks and system time.
int64_t Pal_time(int64_t *out);
// Stops Pal_time at the given time, so that tests can fix what the clock reads; NULL lets it run again.
void Pal_setFixedTime(const int64_t *seconds);
// Whole seconds only (microseconds 0); a zone receives zeros. Returns 0.
int Pal_gettimeofday(struct timeval *tv, struct timezone *zone);
// Microseconds of the time of day; 0 when the system call fails.
int64_t Pal_us_clock(void);
// Milliseconds of a monotonic clock, wrapping at 32 bits: for differences only.
uint32_t Pal_ms_clock(void);
// out[0] user and out[1] system CPU time of the process in microseconds; both 0 on failure.
void Pal_getResourceUsage(int64_t out[2]);
double Pal_difftime(int64_t a, int64_t b);

// UTC broken-down time (the first nine fields of struct tm; the daylight-saving flag is left alone).
// NULL when tm is NULL or the year does not fit the record.
struct tm *Pal_time_to_struct(struct tm *tm, int64_t seconds);
struct tm *Pal_gmtime(struct tm *tm, const int64_t *seconds);
// The zone's standard offset from UTC in seconds (daylight saving taken out).
long Pal_tz_offset(const int64_t *seconds);
// Minutes of daylight saving in force at that time: 60 or 0, negative when unknown.
int Pal_is_dst(const int64_t *seconds);
struct tm *Pal_localtime(struct tm *tm, const int64_t *seconds);
// Local broken-down time to seconds; months outside 0 to 11 carry into the year.
int64_t Pal_mktime(const struct tm *tm);
// UTC broken-down time to seconds.
int64_t Time_mktimeUtc(const struct tm *tm);

// Calendar helpers: years are full years, months 0 to 11, weekdays 0 (Sunday) to 6.
int Time_isLeapYear(int year);
// 0 for a month outside 0 to 11.
int Time_daysInMonth(int year, int month);
int Time_dayIndex(int day, int month, int year);
// Week number of a local time; weeks begin on Monday, the first partial week is week 0.
int Time_getWeeksOfYear(int64_t seconds);
int Time_getThisYear(void);
int Time_getYear(int64_t seconds);
int Time_getWeekDay(int64_t seconds);
int Time_isLater(int64_t seconds);
int Time_isToday(int64_t seconds);
int Time_isYesterday(int64_t seconds);
int Time_isThisWeek(int64_t seconds);
int Time_isWeeksAgo(int64_t seconds, int weeks);
int Time_isThisMonth(int64_t seconds);
int Time_isLastMonth(int64_t seconds);
int Time_isThisYear(int64_t seconds);
// Names by form: 0 the English abbreviation, 1 the English full name; months 2 Arabic (Levantine), 3 Arabic
// (transliterated), 4 Hebrew, 5 the month number, 6 Japanese, 7 Korean, 8 Chinese; weekdays 2 and 3 Arabic,
// 4 Hebrew short (a letter), 5 Hebrew full, 6 and 7 Japanese, 8 and 9 Korean, 10 and 11 Chinese, short then
// full. Other forms give the English full name; NULL out of range.
const char *Time_getLocalisedMonth(int month, int form);
const char *Time_getLocalisedWeekday(int day, int form);

// HTTP dates in the RFC 1123, RFC 850 and asctime forms. zone (4 bytes) receives the zone letters.
// Returns 0 or kTimeErrorBadDate, leaving tm untouched on failure.
long Time_parseHttpDate(const char *text, size_t length, struct tm *tm, char *zone);
// ISO 8601 date and time with "Z", an offset or no zone; the result is UTC. zone (7 bytes) receives "Z"
// or the offset as "+hh:mm". Returns 0 or kTimeErrorBadDate, leaving tm untouched on failure.
long Time_parseISO8601Date(const char *text, size_t length, struct tm *tm, char *zone);
// "YYYY-MM-DDThh:mm:ssZ" in at most size bytes; an all-zero record gives an empty text.
void Time_ISO8601Date_toString(const struct tm *tm, char *buffer, size_t size);
// A new UTF-16 text of the date in one of the twelve styles (0 for any other); the caller frees it.
char16_t *Time_formatMsDate(const struct tm *tm, int style);
// Date and time in the current locale's order into a buffer of 20 bytes; returns Pal_strftime's result.
int Time_formatSimpleDate(const struct tm *tm, char *buffer);
