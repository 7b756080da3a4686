// Typed date and time text into serial numbers with the number format that suits what was typed.
#include <cmath>
#include <cstring>

#include "compacttable/compacttable.h"
#include "pal/context.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "ssheet/cellstyle.h"
#include "ssheet/datetime.h"
#include "ssheet/errors.h"
#include "ssheet/math.h"

namespace {

namespace fmt = ssheet_datefmt;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Folds ASCII letters only; other code units pass through unchanged, so they must match exactly
// wherever text is compared with a locale word.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The upper-cased word of the locale string, or the English fallback when the string is missing, empty or
// a pattern.
void localeWord(int kind, int index, const char *fallback, char16_t *out, size_t size) {
  // A word holding "%" is taken as a format pattern rather than a name, so the fallback replaces
  // it just as it does a null or empty one.
  const char *word = Pal_getLocaleString(kind, index);
  if (word == nullptr || word[0] == '\0' || std::strchr(word, '%') != nullptr) word = fallback;
  size_t n = 0;
  // Each byte widens to one code unit, through unsigned char so that bytes above 0x7F do not
  // sign-extend. A word that is too long is cut at size - 1 to leave room for the terminator.
  for (; word[n] != '\0' && n + 1 < size; n++) out[n] = upper(static_cast<unsigned char>(word[n]));
  out[n] = 0;
}

// Month counts from 0. The fallback must not be null because localeWord reads it, hence the empty
// string, which monthAt then skips as matching nothing.
void monthName(int month, char16_t *out, size_t size) {
  const char *name = Time_getLocalisedMonth(month, 1);
  localeWord(7, month, name != nullptr ? name : "", out, size);
}

// The length of the AM (pm 0) or PM (pm 1) designator at the start of the text, shortened to a letter or
// more; 0 for none.
int32_t isTextAmPm(const char16_t *text, int *pm) {
  // AM is tried first, so if both designators begin with the same letter, that single letter reads
  // as AM.
  for (int which = 0; which < 2; which++) {
    char16_t designator[16];
    localeWord(8, which, which == 0 ? "AM" : "PM", designator, 16);
    const size_t length = ustrlen(designator);
    if (length == 0 || upper(text[0]) != designator[0]) continue;
    size_t k = 1;
    while (text[k] != 0 && text[k] != u' ' && k < length && upper(text[k]) == designator[k]) k++;
    // The match has to end at a space or the end of the text: "P" and "pm" are accepted, while
    // "PMX" fails here.
    if (text[k] != 0 && text[k] != u' ') continue;
    *pm = which;
    return static_cast<int32_t>(k);
  }
  return 0;
}

// The time fields (hours, minutes, seconds) with a designator: false when they make no time of day.
bool correctTimeForAmPm(int64_t fields[3], int32_t *count, int pm, bool fraction) {
  // Two fields with a fraction are minutes and seconds, so they move up one place and hour 12 is
  // put in front. "5:30.5 AM" becomes 12, 5, 30 and then, by the AM rule below, 0:05:30.5. The
  // caller must take the new count.
  if (*count == 2 && fraction) {
    fields[2] = fields[1];
    fields[1] = fields[0];
    fields[0] = 12;
    *count = 3;
  }
  // Runs before the shift to 24 hours, so "13:00 PM" is refused. Hour 0 is let through, and "0:30
  // PM" becomes 12:30.
  if (fields[0] > 12 || fields[1] >= 60 || (*count == 3 && fields[2] >= 60)) return false;
  if (pm == 1 && fields[0] < 12) fields[0] += 12;
  if (pm == 0 && fields[0] == 12) fields[0] = 0;
  return true;
}

// 1900 counts as a leap year so that 29 February 1900, serial 60, passes the month-length check.
bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 || year == 1900; }

// Days from 1 January 1970 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is taken to start in March, which puts the leap day last and keeps month offsets the
  // same in all years. January and February therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves the origin from 1 March of year 0
  // to 1970. For 1 January 1970: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468
  // = 0.
  return era * 146097 + doe - 719468;
}

// The format to report for a valid date, whose 1900-system serial is added; 49 with the serial unchanged
// for an invalid one.
int32_t validateDate(int64_t day, int64_t month, int64_t yearOffset, double *serial, int32_t format) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month range has to be settled before kLengths is indexed. Offset 8099 is the year 9999,
  // and a negative offset is a year before 1900.
  if (day < 1 || yearOffset < 0 || yearOffset > 8099 || month < 1 || month > 12) return fmt::kText;
  const int64_t year = yearOffset + 1900;
  const int length = kLengths[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  if (day > length) return fmt::kText;
  int64_t n = 0;
  if (year == 1900 && month == 2 && day == 29) {
    n = 60;
  } else {
    // 25569 is the serial of 1 January 1970. 1 March 1900 is day -25508 and gives 61; 1 January
    // 1900 gives 2, which the step below lowers to 1.
    n = daysFromCivil(year, month, day) + 25569;
    // The serials before March 1900 count without the day that never was.
    if (year == 1900 && month <= 2) n -= 1;
  }
  // Must be read before the date is added: anything already in the serial is taken as a time
  // parsed earlier. Midnight adds 0 and cannot be seen here, so SSheet_parseInputForDateTime keeps
  // its own record of a time.
  const bool hadTime = *serial > SSheet_Epsilon;
  *serial += static_cast<double>(n);
  return hadTime ? fmt::kDateTime : format;
}

// The year-offset rule: 100 and more is a full year, below 30 the 2000s, 30 to 99 the 1900s; the 1904
// system counts four years lower.
int64_t widenYear(int64_t year, int32_t flags) {
  // 2024 and 24 both give 124, and 85 stays 85. Years 100 to 1899 come out negative, which
  // validateDate refuses.
  int64_t offset = year >= 100 ? year - 1900 : year < 30 ? year + 100 : year;
  // Four years is 1461 days of the 1462 between the two systems; SSheet_parseInputForDateTime
  // takes off the last one. 1 January 1904 becomes offset 0, serial 1, and finally 0.
  if ((flags & CompactTable_Display_Date1904) != 0) offset -= 4;
  return offset;
}

// One piece of a typed date: a run of digits, or a month name already turned into its number from
// 1 to 12.
struct Field {
  int64_t value;
  // Digits typed, leading zeros included, and 0 for a month name. Four digits in the first field
  // mark a year.
  int32_t digits;
  bool month;
  bool spaced;  // a space, not "-" or "/", stands before it
  // Lets the date be cut back to before this field when a ":" shows that it is really the hour of
  // a time.
  int32_t start;
};

// The date order of the short-date pattern: year-first, day-first, else month-first. False when the
// pattern cannot be read.
bool dateOrder(WenaxContext *ctx, bool *yearFirst, bool *dayFirst) {
  // Both branches yield a string this function owns, so it can be upper-cased in place and must be
  // freed.
  char16_t *pattern = ctx != nullptr && ctx->properties != nullptr
                          ? Pal_Properties_getString(ctx, ctx->properties, SSheet_Key_DateShort, u"dd/mm/yyyy")
                          : ustrdup(u"dd/mm/yyyy");
  if (pattern == nullptr) return false;
  ustrtoupper(pattern);
  const char16_t *y = ustrchr(pattern, u'Y');
  const char16_t *m = ustrchr(pattern, u'M');
  const char16_t *d = ustrchr(pattern, u'D');
  *yearFirst = y != nullptr && (m == nullptr || y < m);
  *dayFirst = d != nullptr && (m == nullptr || d < m);
  Pal_Mem_free(pattern);
  return true;
}

// The month whose name the text starts with, in full or in three letters or more before the end, a space,
// "-" or "/": its number and the code units it takes; 0 for none.
int32_t monthAt(const char16_t *text, int32_t *length) {
  for (int m = 0; m < 12; m++) {
    char16_t name[32];
    monthName(m, name, 32);
    int32_t k = 0;
    while (name[k] != 0 && upper(text[k]) == name[k]) k++;
    // Also passes over an empty month name, which would otherwise count as a full match of length
    // 0.
    if (k == 0) continue;
    const char16_t next = text[k];
    // A full name may be followed by anything, as in "May5", but a shortened one needs a proper
    // end: "Sept-" matches and "Janx" does not.
    if (name[k] == 0 || (k >= 3 && (next == 0 || next == u' ' || next == u'-' || next == u'/'))) {
      *length = k;
      return m + 1;
    }
  }
  return 0;
}

}  // namespace

// Returns the code units consumed, 0 when the text does not start with a time, and -1 for null
// text. The time is added to *serial as a fraction of a day, and both outputs are left alone
// unless a time is found.
int32_t SSheet_parseInputForTime(const char16_t *text, double *serial, int32_t *format) {
  if (text == nullptr) return -1;
  int64_t fields[3] = {0, 0, 0};
  int32_t index = 0;
  bool present = false;
  int32_t colons = 0;
  bool hasFraction = false;
  int64_t fraction = 0;  // ten-thousandths of a second
  bool designator = false;
  int32_t end = 0;
  int32_t i = 0;
  for (;;) {
    const char16_t c = text[i];
    if (c > 0x7E) return 0;
    if (isDigit(c)) {
      if (hasFraction) return 0;
      // Further digits are dropped once the value reaches 100000000, so the later multiplication
      // by 3600 cannot overflow.
      if (fields[index] < 100000000) fields[index] = fields[index] * 10 + (c - u'0');
      present = true;
      i++;
    } else if (c == u':') {
      // Needs digits before each colon and stops a third colon, which would push index past the
      // end of fields.
      if (!present || hasFraction || index == 2) return 0;
      colons++;
      index++;
      present = false;
      i++;
    } else if (c == u'.') {
      // Without a colon before it, a point makes the text a plain decimal such as "1.5", not a
      // time.
      if (colons < 1 || !present || hasFraction || !isDigit(text[i + 1])) return 0;
      hasFraction = true;
      i++;
      int32_t digits = 0;
      for (; isDigit(text[i]); i++)
        if (digits < 4) {
          fraction = fraction * 10 + (text[i] - u'0');
          digits++;
        }
      // Pads to four places, so ".5" becomes 5000 ten-thousandths.
      for (; digits < 4; digits++) fraction *= 10;
    } else if (c == u' ') {
      int32_t j = i;
      while (text[j] == u' ') j++;
      // Spaces may stand around a colon, as in "12 : 30". A digit after a finished field ends the
      // time instead, leaving "5/6" in "12:30 5/6" for the date parser.
      if (text[j] == u':' || (isDigit(text[j]) && !present)) {
        i = j;
        continue;
      }
      end = i;
      if (present && colons >= 1) {
        int pm = 0;
        const int32_t n = isTextAmPm(text + j, &pm);
        if (n > 0) {
          int32_t count = index + 1;
          if (!correctTimeForAmPm(fields, &count, pm, hasFraction)) return 0;
          // Picks up the third field that correctTimeForAmPm may have added.
          index = count - 1;
          designator = true;
          end = j + n;
        }
      }
      break;
    } else if (c == 0) {
      end = i;
      break;
    } else {
      return 0;
    }
  }
  if (!present && colons > 0) {
    if (index == 1) {
      present = true;  // "12:" is 12:00
    } else {
      // Text such as "12:30:" drops the empty seconds field and counts as 12:30.
      index--;
      colons--;
    }
  }
  if (colons == 0) return 0;
  const int32_t count = index + 1;
  double seconds = 0;
  int32_t f = fmt::kTime;
  if (count == 2) {
    if (hasFraction) {
      // "1:30.5" is 90.5 seconds, not an hour and a half.
      seconds = static_cast<double>(fields[0] * 60 + fields[1]) + static_cast<double>(fraction) / 10000;
      f = fmt::kMinutesSeconds;
    } else {
      seconds = static_cast<double>(fields[0] * 3600 + fields[1] * 60);
      // Without a designator, hours beyond 23 are a duration, so "25:00" gets the elapsed format.
      f = designator ? fmt::kTimeAmPm : fields[0] > 23 ? fmt::kElapsed : fmt::kTime;
    }
  } else {
    seconds = static_cast<double>(fields[0] * 3600 + fields[1] * 60 + fields[2]);
    f = designator ? fmt::kTimeSecondsAmPm : fields[0] >= 24 ? fmt::kElapsed : fmt::kTimeSeconds;
    if (hasFraction) {
      seconds += static_cast<double>(fraction) / 10000;
      f = fmt::kMinutesSeconds;
    }
  }
  if (serial != nullptr) *serial += seconds / 86400;
  if (format != nullptr) *format = f;
  return end;
}

// Returns the code units consumed, 0 for no date, and -1 for null text or when the date pattern
// cannot be had. The date is added to what *serial holds, so a time parsed earlier is kept.
int32_t SSheet_parseInputForDate(WenaxContext *ctx, const char16_t *text, int32_t flags, double *serial,
                                 int32_t *format) {
  if (text == nullptr) return -1;
  // Turns away a leading minus and times with a one- or two-character hour, such as "9:30". The
  // tests for 0 keep the look-ahead inside the string.
  if (text[0] == u'-' || (text[0] != 0 && (text[1] == u':' || (text[1] != 0 && text[2] == u':')))) return 0;
  Field fields[3] = {};
  int32_t count = 0;
  bool spaced = false;
  int32_t i = 0;
  int32_t end = 0;
  for (;;) {
    Field &f = fields[count];
    f.start = i;
    f.spaced = spaced;
    spaced = false;
    if (isDigit(text[i])) {
      for (; isDigit(text[i]); i++) {
        if (f.value < 100000000) f.value = f.value * 10 + (text[i] - u'0');
        f.digits++;
      }
    } else {
      int32_t length = 0;
      const int32_t month = monthAt(text + i, &length);
      // Also the way out for empty text and for a separator with nothing after it, as in "1/2/".
      if (month == 0) return 0;
      f.value = month;
      f.month = true;
      i += length;
    }
    count++;
    end = i;
    if (text[i] == u':') {
      // A time follows: the field just read belongs to it, and the date ends before the spaces.
      if (count == 1) return 0;
      // In "5/6 10:30" the third field is 10; dropping it leaves two fields, and the end moves
      // back to just after the 6.
      count--;
      end = fields[count].start;
      while (end > 0 && text[end - 1] == u' ') end--;
      break;
    }
    if (count == 3) break;
    // The separators up to the next field.
    bool next = false;
    bool afterDash = false;
    bool stop = false;
    while (!next && !stop) {
      const char16_t c = text[i];
      if (c == u'-' || c == u'/') {
        i++;
        afterDash = true;
        while (text[i] == u' ') i++;
        next = true;
      } else if (c == u',') {
        // A comma does not separate fields by itself: "5,2020" fails on the next pass, whereas a
        // space after the comma completes the separator.
        i++;
      } else if (c == u' ') {
        int32_t j = i;
        while (text[j] == u' ') j++;
        const char16_t d = text[j];
        // Spaces before another separator are just skipped, so "5 / 6" reads like "5/6" and is not
        // marked as spaced.
        if (d == 0 || d == u'-' || d == u'/' || d == u':' || afterDash) {
          i = j;
          if (d == 0) stop = true;
        } else {
          i = j;
          spaced = true;
          next = true;
        }
      } else if (c == u':') {
        // Spaces before a time: the date ends before them.
        stop = true;
      } else if (c == 0) {
        stop = true;
      } else {
        return 0;
      }
    }
    if (stop) break;
  }
  if (count < 2) return 0;
  for (int32_t k = 0; k < count; k++) spaced = spaced || fields[k].spaced;
  bool yearFirst = false, dayFirst = false;
  if (!dateOrder(ctx, &yearFirst, &dayFirst)) return -1;
  // A four-digit first number overrides the locale's order, so "2024-3-5" is 5 March under a
  // day-first pattern too.
  if (!fields[0].month && fields[0].digits == 4) {
    yearFirst = true;
    dayFirst = false;
  }
  const bool named = fields[0].month || fields[1].month || (count == 3 && fields[2].month);
  // Numbers parted by spaces, such as "1 2", are not a date; a month name is needed, as in "5
  // May".
  if (spaced && !named) return 0;
  const double daysNow = std::floor(static_cast<double>(Pal_time(nullptr)) / 86400);
  // Years since 1900, estimated from the average year length: day 19905, in July 2024, gives 54 +
  // 70 = 124.
  int64_t thisYear = static_cast<int64_t>(std::floor(daysNow / 365.25)) + 70;
  // The same shift that widenYear makes, needed here because the current year does not pass
  // through it.
  if ((flags & CompactTable_Display_Date1904) != 0) thisYear -= 4;
  // Works on a copy so that *serial stays untouched when no reading of the fields is valid.
  double s = serial != nullptr ? *serial : 0;
  int32_t f = fmt::kText;
  const int64_t a = fields[0].value, b = fields[1].value;
  if (count == 2) {
    if (fields[0].month) {
      // "May 24" is 24 May of this year unless the pattern is day-first; then, or when the number
      // is no valid day as in "May 45", it is read as a year and gives the first of that month.
      if (!dayFirst) f = validateDate(b, a, thisYear, &s, fmt::kDayMonth);
      if (f == fmt::kText) f = validateDate(1, a, widenYear(b, flags), &s, fmt::kMonthYear);
    } else if (fields[1].month) {
      f = validateDate(a, b, thisYear, &s, fmt::kDayMonth);
    } else {
      f = dayFirst ? validateDate(a, b, thisYear, &s, fmt::kDayMonth) : validateDate(b, a, thisYear, &s, fmt::kDayMonth);
      // A failed validateDate leaves s as it was, so a second reading can follow. "3/2024" has no
      // month 2024 and becomes 1 March 2024.
      if (f == fmt::kText)
        f = yearFirst ? validateDate(1, b, widenYear(a, flags), &s, fmt::kMonthYear)
                      : validateDate(1, a, widenYear(b, flags), &s, fmt::kMonthYear);
    }
  } else {
    const int64_t c = fields[2].value;
    if (yearFirst) f = validateDate(c, b, widenYear(a, flags), &s, fmt::kShortDate);
    else if (dayFirst) f = validateDate(a, b, widenYear(c, flags), &s, fmt::kShortDate);
    else f = validateDate(b, a, widenYear(c, flags), &s, fmt::kShortDate);
  }
  if (f == fmt::kText) return 0;
  if (serial != nullptr) *serial = s;
  if (format != nullptr) *format = f;
  return end;
}

// Accepts a time, a date, or both in either order. The two parsers add into one sum, each starting
// where the other stopped. Returns 0 on success; on an error only *format is written, as kText.
long SSheet_parseInputForDateTime(WenaxContext *ctx, const char16_t *text, int32_t flags, double *whole,
                                  double *fraction, double *serial, int32_t *format) {
  if (format != nullptr) *format = fmt::kText;
  if (text == nullptr || text[0] == 0) return ssheet_err::kValue;
  double s = 0;
  int32_t timeFormat = fmt::kText, dateFormat = fmt::kText;
  // Time goes first because it gives up without a colon, leaving s at 0 for the date parser.
  int32_t pos = SSheet_parseInputForTime(text, &s, &timeFormat);
  if (pos < 0) return ssheet_err::kValue;
  const bool timeFound = pos > 0;
  while (text[pos] == u' ') pos++;
  int32_t n = SSheet_parseInputForDate(ctx, text + pos, flags, &s, &dateFormat);
  if (n < 0) return ssheet_err::kValue;
  bool dateFound = n > 0;
  pos += n;
  bool late = false;
  if (text[pos] != 0) {
    if (!timeFound) {
      // Handles a time after the date, as in "5/6 10:30"; the leading space is consumed by the
      // time parser.
      n = SSheet_parseInputForTime(text + pos, &s, &timeFormat);
      if (n > 0) {
        pos += n;
        late = true;
      }
      while (text[pos] == u' ') pos++;
    }
    if (!dateFound) {
      n = SSheet_parseInputForDate(ctx, text + pos, flags, &s, &dateFormat);
      if (n < 0) return ssheet_err::kValue;
      dateFound = n > 0;
      pos += n;
    }
  }
  const bool anyTime = timeFound || late;
  // Decided from what was found rather than from the serial, so a date with "0:00" still gets the
  // date-time format.
  const int32_t f = !dateFound ? timeFormat : anyTime ? fmt::kDateTime : dateFormat;
  // The whole text has to be used up; anything left over makes the input an error rather than a
  // partial match.
  if (text[pos] != 0 || f == fmt::kText) return ssheet_err::kValue;
  double w = std::floor(s);
  const double r = s - w;
  // The remaining day between the 1900 and 1904 systems. It applies only with a date, since a bare
  // time would otherwise turn negative, and comes after r is taken so that the fraction is
  // unaffected.
  if ((flags & CompactTable_Display_Date1904) != 0 && dateFound) w -= 1;
  if (whole != nullptr) *whole = w;
  if (fraction != nullptr) *fraction = r;
  if (serial != nullptr) *serial = w + r;
  if (format != nullptr) *format = f;
  return 0;
}
