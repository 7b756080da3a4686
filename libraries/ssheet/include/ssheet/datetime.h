// Dates and times: typed date and time text read into a serial number with the number format that suits
// it, and the date and time functions.
//
// A serial counts days; its fraction is the time of day. In the 1900 system serial 1 is 1 January 1900
// and serial 60 the 29 February 1900 that never was; the 1904 system (the grid's
// CompactTable_Display_Date1904 flag) counts from 1 January 1904, 1,462 days lower. 2958465 is 31 December
// 9999, the last day.
#pragma once

#include <cstdint>

#include "ssheet/functions.h"

struct WenaxContext;

constexpr int32_t SSheet_LastSerial = 2958465;
// The days between the two systems' serials of one date.
constexpr int32_t SSheet_Date1904Offset = 1462;

// The built-in number formats that typed input reports.
namespace ssheet_datefmt {
constexpr int32_t kShortDate = 14;
constexpr int32_t kDayMonth = 16;
constexpr int32_t kMonthYear = 17;
constexpr int32_t kTimeAmPm = 18;
constexpr int32_t kTimeSecondsAmPm = 19;
constexpr int32_t kTime = 20;
constexpr int32_t kTimeSeconds = 21;
constexpr int32_t kDateTime = 22;
constexpr int32_t kElapsed = 46;
constexpr int32_t kMinutesSeconds = 47;
constexpr int32_t kText = 49;  // nothing recognised
}  // namespace ssheet_datefmt

// Reads the whole text as a date and/or a time (5/1/2020, 14:30, 3:15 PM, 5 Jan 2020 14:30). flags bit
// CompactTable_Display_Date1904 selects the 1904 system. 0 with the serial's whole part, its fraction, the
// serial and the format (each out-parameter optional); 0x6701 (format 49) when the text is anything else.
// The date order of numbers comes from the short-date pattern of the context's configuration.
long SSheet_parseInputForDateTime(WenaxContext *ctx, const char16_t *text, int32_t flags, double *whole,
                                  double *fraction, double *serial, int32_t *format);
// A time at the start of the text, its fraction of a day added to the serial: the code units read, 0 when
// the text does not start with a time, -1 for no text.
int32_t SSheet_parseInputForTime(const char16_t *text, double *serial, int32_t *format);
// A date at the start of the text, its serial added to the serial: the code units read, 0 when the text
// does not start with a date, -1 for no text or when the date order cannot be read.
int32_t SSheet_parseInputForDate(WenaxContext *ctx, const char16_t *text, int32_t flags, double *serial,
                                 int32_t *format);

long SSheet_DateTime_now(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_today(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_date(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_time(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_year(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_month(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_day(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_weekday(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_hour(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_minute(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_second(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_datevalue(const SSheet_FunctionCall *call, SSheet_Value *result);
long SSheet_DateTime_timevalue(const SSheet_FunctionCall *call, SSheet_Value *result);
