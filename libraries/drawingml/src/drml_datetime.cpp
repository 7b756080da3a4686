// The texts of DrawingML date fields: the English, Chinese and Japanese format tables with the CJK unit
// characters and the Japanese eras, and the level style names of DrawingML text.
#include "drawingml/drml_text.h"

#include "drml_frames.h"

#include "edr/edrinternalapi.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/utf8.h"
#include "xml/nodemngr.h"

#include <cstring>

using namespace drml;

namespace {

constexpr long kErrBadArgument = 32769;
// The locale id is compared for equality with these two values, so an id other than them, or the 0
// used for no language, takes the English table.
constexpr uint32_t kLocaleChinese = 2052;
constexpr uint32_t kLocaleJapanese = 1041;
// The weekday forms of the localised names: Japanese short, Chinese full.
constexpr int kJapaneseShortWeekday = 6;
constexpr int kChineseFullWeekday = 11;
// Passed for month and weekday names alike. The short English months are cut from the full name
// with %.3s, so no second form is looked up.
constexpr int kFullEnglish = 1;

// UTF-16 units appended one by one through unit(), which keeps them out of the printf formats and
// the UTF-8 decoding.
constexpr char16_t kYear = u'\u5E74', kMonth = u'\u6708', kDay = u'\u65E5', kHour = u'\u6642', kMinute = u'\u5206',
                   kSecond = u'\u79D2';

// A date text being built; every field is short, so a fixed buffer holds the longest format.
class DateText {
 public:
  // Formats into a small buffer and appends the result as UTF-8, because a %s may bring a weekday
  // name outside ASCII. In the attribute the hidden this counts as argument 1, so the format is 2
  // and the values start at 3.
  void print(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[96];
    va_list args;
    va_start(args, format);
    int n = Pal_vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A failed or empty format appends nothing, and the buffer is not read then.
    if (n > 0) utf8(buffer);
  }
  void unit(char16_t c) {
    // The text stops at 255 units, the same limit utf8() keeps; a unit beyond it is dropped
    // without an error.
    if (length_ + 1 < kCapacity) text_[length_++] = c;
  }
  void units(const char16_t *s) {
    for (; s != nullptr && *s != 0; s++) unit(*s);
  }
  // Decodes one code point per turn; the decoder answers where the next one starts, and a null
  // answer ends the loop.
  void utf8(const char *s) {
    while (s != nullptr && *s != 0) {
      uint32_t cp = 0;
      s = Ustring_getUtf32FromUtf8(s, &cp);
      char16_t *cursor = text_ + length_;
      // Without room the text ends before this code point. length_ has not moved yet, so half a
      // surrogate pair is never counted.
      if (Ustring_putUtf32(&cursor, cp, text_ + kCapacity - 1) != 0) return;
      // Taken from the cursor, not stepped by one, since a code point above U+FFFF fills two
      // units.
      length_ = static_cast<size_t>(cursor - text_);
    }
  }
  // Copies by length_, so the copy does not depend on a terminator in text_.
  char16_t *copy() const { return ustrndup(text_, static_cast<int>(length_)); }

 private:
  static constexpr size_t kCapacity = 256;
  char16_t text_[kCapacity] = {};
  size_t length_ = 0;
};

// The fields of the broken-down time, held to ranges that the names and tables can show.
struct Fields {
  // The year is the full one and months run from 1, unlike struct tm; weekday stays 0 for Sunday.
  // The day can be 0, which a zeroed struct tm gives.
  int year, month, day, hour, minute, second, weekday;
  // Hours 0 and 12 both read 12, and 13 reads 1.
  int twelve() const { return hour % 12 == 0 ? 12 : hour % 12; }
  bool morning() const { return hour < 12; }
};

Fields fieldsOf(const struct tm &tm) {
  auto held = [](int v, int low, int high) { return v < low ? low : v > high ? high : v; };
  Fields f{};
  // The bound is tested before 1900 is added, so the sum cannot overflow an int: 1000001 becomes
  // 1001900, which is the limit plus 1900.
  f.year = tm.tm_year > 1000000 ? 1001900 : tm.tm_year < -1000000 ? -998100 : tm.tm_year + 1900;
  f.month = held(tm.tm_mon, 0, 11) + 1;
  f.day = held(tm.tm_mday, 0, 31);
  f.hour = held(tm.tm_hour, 0, 23);
  f.minute = held(tm.tm_min, 0, 59);
  // 60 is let through because struct tm allows a leap second.
  f.second = held(tm.tm_sec, 0, 60);
  f.weekday = held(tm.tm_wday, 0, 6);
  return f;
}

// Fields counts months from 1 and the lookup is given them from 0, hence the step back.
const char *monthName(const Fields &f) { return Time_getLocalisedMonth(f.month - 1, kFullEnglish); }
const char *weekdayName(const Fields &f, int form) {
  const char *name = Time_getLocalisedWeekday(f.weekday, form);
  // The name goes into a %s, where a null pointer would be undefined, so a missing name becomes an
  // empty text.
  return name != nullptr ? name : "";
}

// Y年M月D日.
void cjkDate(DateText &t, const Fields &f) {
  // Month and day are padded with a space, not a zero: 5 March 2024 gives "2024", " 3" and " 5",
  // each before its unit character.
  t.print("%4d", f.year);
  t.unit(kYear);
  t.print("%2d", f.month);
  t.unit(kMonth);
  t.print("%2d", f.day);
  t.unit(kDay);
}

// n is the number at the end of the field type. For 5 March 2024, format 5 gives " 5-Mar-24" and
// format 7 gives "Mar-24".
void english(DateText &t, int32_t n, const Fields &f) {
  const char *month = monthName(f);
  const char *ampm = f.morning() ? "AM" : "PM";
  int yy = f.year % 100;
  switch (n) {
    case 2:
      t.print("%s, %s %02d, %4d", weekdayName(f, kFullEnglish), month, f.day, f.year);
      break;
    case 3:
      t.print("%2d %s %4d", f.day, month, f.year);
      break;
    case 4:
      t.print("%s %02d, %4d", month, f.day, f.year);
      break;
    case 5:
      t.print("%2d-%.3s-%02d", f.day, month, yy);
      break;
    case 6:
      t.print("%s %02d", month, yy);
      break;
    case 7:
      t.print("%.3s-%02d", month, yy);
      break;
    case 8:
      // The hour is space-padded after the separating space, so 14:07 on 5 March 2024 reads
      // "03/05/2024  2:07 PM" with two spaces.
      t.print("%02d/%02d/%04d %2d:%02d %s", f.month, f.day, f.year, f.twelve(), f.minute, ampm);
      break;
    case 9:
      t.print("%02d/%02d/%04d %2d:%02d:%02d %s", f.month, f.day, f.year, f.twelve(), f.minute, f.second, ampm);
      break;
    case 10:
      t.print("%02d:%02d", f.hour, f.minute);
      break;
    case 11:
      t.print("%02d:%02d:%02d", f.hour, f.minute, f.second);
      break;
    case 12:
      t.print("%2d:%02d %s", f.twelve(), f.minute, ampm);
      break;
    case 13:
      t.print("%2d:%02d:%02d %s", f.twelve(), f.minute, f.second, ampm);
      break;
    // Format 1 lands here, as does a number the table does not list, so a text is built for every
    // n.
    default:
      t.print("%02d/%02d/%04d", f.month, f.day, f.year);
      break;
  }
}

void chinese(DateText &t, int32_t n, const Fields &f) {
  switch (n) {
    case 2:
      cjkDate(t, f);
      break;
    case 3:
      cjkDate(t, f);
      t.utf8(weekdayName(f, kChineseFullWeekday));
      break;
    case 5:
      t.print("%04d/%2d/%02d", f.year, f.month, f.day);
      break;
    case 6:
      t.print("%04d", f.year);
      t.unit(kYear);
      t.print("%2d", f.month);
      t.unit(kMonth);
      break;
    case 7:
      t.print("%02d.%2d.%02d", f.year % 100, f.month, f.day);
      break;
    // The two formats share one row and differ only in the seconds that 9 adds; 12 and 13 below
    // are paired the same way.
    case 8:
    case 9:
      cjkDate(t, f);
      t.print("%2d", f.hour);
      t.unit(kHour);
      t.print("%2d", f.minute);
      t.unit(kMinute);
      if (n == 9) {
        t.print("%2d", f.second);
        t.unit(kSecond);
      }
      break;
    case 10:
      t.print("%02d:%02d", f.hour, f.minute);
      break;
    case 11:
      t.print("%02d:%02d:%02d", f.hour, f.minute, f.second);
      break;
    case 12:
    case 13:
      // The half of the day comes before the hour, so 14:07 gives the afternoon mark, " 2", the
      // hour unit, " 7" and the minute unit.
      t.units(f.morning() ? u"\u4E0A\u5348" : u"\u4E0B\u5348");
      t.print("%2d", f.twelve());
      t.unit(kHour);
      t.print("%2d", f.minute);
      t.unit(kMinute);
      if (n == 13) {
        t.print("%2d", f.second);
        t.unit(kSecond);
      }
      break;
    default:
      // Format 4 has no text of its own and takes the default row too.
      t.print("%04d-%2d-%02d", f.year, f.month, f.day);
      break;
  }
}

// The Japanese era of a date: its name and the year within it; before the first era no name and year 0.
struct Era {
  const char16_t *name;
  int year, month, day;  // the first day
};
// Newest first, because eraOf takes the first era that has begun by the date. A new era belongs at
// the front; an era's end is implied by the start of the one before it in the table.
constexpr Era kEras[] = {
    {u"\u4EE4\u548C", 2019, 5, 1},  {u"\u5E73\u6210", 1989, 1, 8}, {u"\u662D\u548C", 1926, 12, 25},
    {u"\u5927\u6B63", 1912, 7, 30}, {u"\u660E\u6CBB", 1868, 1, 1},
};

void eraOf(const Fields &f, const char16_t **name, int *year) {
  // Packed as decimal yyyymmdd, so one comparison orders year, month and day. 30 April 2019 is
  // 20190430, below 20190501, so it falls to the 1989 era as year 2019 - 1989 + 1 = 31; the next
  // day is year 1 of the 2019 era.
  long date = static_cast<long>(f.year) * 10000 + f.month * 100 + f.day;
  for (const Era &era : kEras) {
    if (date >= static_cast<long>(era.year) * 10000 + era.month * 100 + era.day) {
      *name = era.name;
      *year = f.year - era.year + 1;
      return;
    }
  }
  *name = u"";
  *year = 0;
}

void japanese(DateText &t, int32_t n, const Fields &f) {
  const char16_t *era = nullptr;
  int eraYear = 0;
  eraOf(f, &era, &eraYear);
  switch (n) {
    case 2:
      cjkDate(t, f);
      t.print("(%s)", weekdayName(f, kJapaneseShortWeekday));
      break;
    case 3:
    case 7:
      // An empty era name adds no units, so a date before the first era shows only the year 0 with
      // month and day. 5 March 2024 shows the 2019 era with year 6.
      t.units(era);
      t.print("%4d", eraYear);
      t.unit(kYear);
      t.print("%2d", f.month);
      t.unit(kMonth);
      t.print("%2d", f.day);
      t.unit(kDay);
      break;
    case 4:
      cjkDate(t, f);
      break;
    case 5:
      t.print("%04d/%02d/%02d", f.year, f.month, f.day);
      break;
    case 6:
      t.units(era);
      t.print("%4d", eraYear);
      t.unit(kYear);
      t.print("%2d", f.month);
      t.unit(kMonth);
      break;
    case 8:
    case 9:
      t.print("%02d/%2d/%02d %2d", f.year % 100, f.month, f.day, f.hour);
      t.unit(kHour);
      t.print("%02d", f.minute);
      t.unit(kMinute);
      if (n == 9) {
        t.print("%02d", f.second);
        t.unit(kSecond);
      }
      break;
    case 10:
      t.print("%02d:%02d", f.hour, f.minute);
      break;
    case 11:
      t.print("%02d:%02d:%02d", f.hour, f.minute, f.second);
      break;
    // Unlike the Chinese table, these keep the 24-hour clock and have no mark for the half of the
    // day.
    case 12:
    case 13:
      t.print("%2d", f.hour);
      t.unit(kHour);
      t.print("%02d", f.minute);
      t.unit(kMinute);
      if (n == 13) {
        t.print("%02d", f.second);
        t.unit(kSecond);
      }
      break;
    default:
      t.print("%04d/%2d/%02d", f.year, f.month, f.day);
      break;
  }
}

}  // namespace

// The result is 1 on every path, so it says nothing about success; callers look at *out, which is
// theirs to free. A null time stands for a zeroed struct tm, which format 1 in English shows as
// "01/00/1900".
int Drml_getDateFormat(int32_t n, const char *language, const struct tm *time, char16_t **out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  struct tm zero {};
  Fields f = fieldsOf(time != nullptr ? *time : zero);
  uint32_t locale = language != nullptr ? Pal_Locale_getIdFromName(language) : 0;
  DateText text;
  if (locale == kLocaleChinese)
    chinese(text, n, f);
  else if (locale == kLocaleJapanese)
    japanese(text, n, f);
  else
    english(text, n, f);
  *out = text.copy();
  return 1;
}

// Answers 0 with *out null when the type is too short to carry a number, otherwise what
// Drml_getDateFormat answers.
int DrawingML_getDateFormat(const NodeMngr_Node *run, const struct tm *time, const char *type, char16_t **out) {
  if (out != nullptr) *out = nullptr;
  // The number starts after the eight characters of "datetime", so nine is the least length:
  // "datetime5" gives 5, and a bare "datetime" is refused. Those eight characters are skipped, not
  // compared.
  if (type == nullptr || std::strlen(type) < 9 || out == nullptr) return 0;
  const char *language = nullptr;
  // The language is the lang attribute of the run's rPr child. If the run, the child or the
  // attribute is missing it stays null, which leads to the English table.
  if (run != nullptr) {
    const NodeMngr_Node *properties =
        NodeMngr_findChildNode(const_cast<NodeMngr_Node *>(run), Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "rPr"));
    if (properties != nullptr) language = NodeMngr_findXmlAttrValue("lang", properties);
  }
  return Drml_getDateFormat(leadingDecimal(type + 8), language, time, out);
}

long DrawingML_getTxLevelRef(Edr *document, int32_t level, uint32_t *atom) {
  if (atom != nullptr) *atom = 0;
  // The level must be a single digit, as only one character of the name is replaced below. *atom
  // is already 0 when this refuses.
  if (document == nullptr || atom == nullptr || level < 0 || level > 9) return kErrBadArgument;
  char name[] = "TxLevel-0";
  // Index 8 is the digit after "TxLevel-", so level 3 gives "TxLevel-3".
  name[8] = static_cast<char>('0' + level);
  return Edr_Dict_addCharString(document, name, atom);
}
