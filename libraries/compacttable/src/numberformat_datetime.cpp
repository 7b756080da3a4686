// Date serials broken into fields, date and time formats in the spreadsheet format language, Japanese eras,
// localised month and weekday names, and fractions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pal/context.h"
#include "numberformat_internal.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/uconv.h"

namespace compacttable_internal {

namespace {

// Half of the smallest unit shown at each precision, as a fraction of a day. Added before
// truncation it makes the cut a rounding: at precision 0 it is half a second, at precision 3 half
// a thousandth.
constexpr double kRoundIncrement[4] = {0.5 / 86400, 0.05 / 86400, 0.005 / 86400, 0.0005 / 86400};
// Units per second at each precision, the scale of the sub-second count that cnvDateTime hands
// back.
constexpr int32_t kSubSecondFactor[4] = {1, 10, 100, 1000};

// Serials beyond this many days are clamped, so that the integer date arithmetic cannot overflow.
constexpr double kMaxSerialDays = 1e11;

// The rendered text of a date format is at most this many units; a token that would pass it is left out.
constexpr size_t kDateResultUnits = 63;
// Numbers and names of one token are printed into this much scratch.
constexpr size_t kTokenScratch = 25;

// The order carries meaning: mmIsMinutesByLookAhead skips every id from kBackslash upward as
// punctuation or literal, so a new date or time token must get a number below it and a new mark
// one above.
enum TokenId : uint16_t {
  kGgge = 0,
  kGe = 1,
  kE = 2,
  kAaa = 3,
  kAaaa = 4,
  kYy = 5,
  kYyyy = 6,
  kMmm = 7,
  kMmmmm = 8,
  kMmmm = 9,
  kM = 10,
  kD = 11,
  kDd = 12,
  kDdd = 13,
  kDddd = 14,
  kElapsedHours = 15,
  kH = 16,
  kHh = 17,
  kMm = 18,
  kAmPm = 19,
  kKanjiAmPm = 20,
  kSs = 21,
  kTenths = 22,
  kHundredths = 23,
  kThousandths = 24,
  kBackslash = 25,
  kColon = 26,
  kSemicolon = 27,
  kAt = 28,
  kBracket = 29,
  kCloseBracket = 30,
  kQuote = 31,
  kUnderscore = 32,
  kLiteral = 33,
};

struct TokenRow {
  char16_t text[27];
  uint16_t id;
};

// Sorted by the lower-cased code units, as the bisection compares them.
constexpr TokenRow kTokens[] = {
    {u"", kLiteral},      {u"\"", kQuote},       {u".0", kTenths},      {u".00", kHundredths},
    {u".000", kThousandths}, {u":", kColon},     {u";", kSemicolon},    {u"@", kAt},
    {u"[", kBracket},     {u"[h]", kElapsedHours}, {u"\\", kBackslash}, {u"]", kCloseBracket},
    {u"_", kUnderscore},  {u"aaa", kAaa},        {u"aaaa", kAaaa},      {u"d", kD},
    {u"dd", kDd},         {u"ddd", kDdd},        {u"dddd", kDddd},      {u"e", kE},
    {u"ge", kGe},         {u"ggge", kGgge},      {u"h", kH},            {u"hh", kHh},
    {u"m", kM},           {u"mm", kMm},          {u"mmm", kMmm},        {u"mmmm", kMmmm},
    {u"mmmmm", kMmmmm},   {u"ss", kSs},          {u"yy", kYy},          {u"yyyy", kYyyy},
    {{0x4E0A, 0x5348, u'/', 0x4E0B, 0x5348, 0}, kKanjiAmPm},
};
// A row added or dropped must change this count too, and has to keep the sorted order that
// searchParamId bisects by.
static_assert(sizeof(kTokens) / sizeof(kTokens[0]) == 33);

inline char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Returns the difference of the first unequal units after folding ASCII capitals. The sign steers
// the bisection, so the folding here and the order of kTokens have to agree.
int searchUstrcasecmp(const char16_t *a, const char16_t *b) {
  for (;; a++, b++) {
    char16_t x = asciiLower(*a), y = asciiLower(*b);
    if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
  }
}

// Finds a token's id by bisection without regard to ASCII case. A run without a row, such as a
// lone "s" or "y", comes back as kLiteral and so prints as itself; "AM/PM" has no row and is
// compared separately at the end.
uint16_t searchParamId(const char16_t *token) {
  size_t lo = 0, hi = sizeof(kTokens) / sizeof(kTokens[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = searchUstrcasecmp(kTokens[mid].text, token);
    if (c == 0) return kTokens[mid].id;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return ustrcmpchar(token, "AM/PM") == 0 ? static_cast<uint16_t>(kAmPm) : static_cast<uint16_t>(kLiteral);
}

// The Japanese eras, newest first: their names, first days and the year before each era's first year.
struct Era {
  // The Latin letter that "ge" prints before the year, where "ggge" prints the kanji name.
  const char *initial;
  char16_t kanji[3];
  int32_t year, month, day;  // month 1 to 12
  // Subtracted from the full year to give the year of the era: 2019 - 2018 = 1 for the newest one.
  int32_t offset;
};
// Must stay newest first, because getEmperor takes the first era whose opening day is not after
// the date.
constexpr Era kEras[] = {
    {"R", {0x4EE4, 0x548C, 0}, 2019, 5, 1, 2018},  {"H", {0x5E73, 0x6210, 0}, 1989, 1, 8, 1988},
    {"S", {0x662D, 0x548C, 0}, 1926, 12, 25, 1925}, {"T", {0x5927, 0x6B63, 0}, 1912, 7, 30, 1911},
    {"M", {0x660E, 0x6CBB, 0}, 1868, 1, 1, 1867},
};

// The era number (1 newest to 5, 0 before the first) of a date.
int getEmperor(const DateFields &f) {
  // Packs the date into one decimal number, so that a single comparison orders year, month and
  // day. DateFields counts months from 0 and kEras from 1, hence the + 1: 30 April 2019 becomes
  // 20190430, below 20190501, and falls to the second era.
  int64_t key = static_cast<int64_t>(f.year) * 10000 + (f.month + 1) * 100 + f.day;
  for (int i = 0; i < 5; i++)
    if (key >= static_cast<int64_t>(kEras[i].year) * 10000 + kEras[i].month * 100 + kEras[i].day) return i + 1;
  // Callers index kEras with the result minus 1 and therefore have to test for 0 first.
  return 0;
}

// Maps a calendar or a locale to the name forms that Time_getLocalisedMonth and
// Time_getLocalisedWeekday take. The first matching row wins.
struct CalendarRow {
  int32_t key;  // 0 abbreviated, 1 full, 2 either
  int32_t calendar;
  uint32_t localeId;
  int32_t monthForm;
  int32_t weekdayForm;
};
constexpr CalendarRow kCalendarTable[14] = {
    {0, 2, 0, 0, 0},       {1, 2, 0, 1, 1},       {2, 10, 0, 2, 2},      {2, 11, 1025, 3, 3},
    {0, 1, 1037, 4, 4},    {1, 1, 1037, 4, 5},    {0, 1, 1041, 5, 6},    {1, 1, 1041, 6, 7},
    {0, 1, 1042, 5, 8},    {1, 1, 1042, 7, 9},    {0, 1, 2052, 8, 10},   {1, 1, 2052, 8, 11},
    {0, 1, 1028, 8, 11},   {1, 1, 1028, 8, 11},
};

// Calendars 2, 10 and 11 pick their row by calendar alone; 0 and 1 pick it by locale. The format's
// own locale id goes before the locale name. A null result sends the callers to the platform's
// names.
const CalendarRow *findCalendarRow(const char *locale, int32_t key, int32_t calendar, uint32_t localeId) {
  if (calendar == 2 || calendar == 10 || calendar == 11) {
    for (const CalendarRow &row : kCalendarTable)
      if (row.calendar == calendar && (row.key == 2 || row.key == key)) return &row;
    return nullptr;
  }
  if (calendar != 0 && calendar != 1) return nullptr;
  // With neither an id nor a name this is 0, which matches the first two rows, so the names then
  // come from forms 0 and 1 and not from the platform.
  uint32_t id = localeId != 0 ? localeId : (locale != nullptr ? Pal_Locale_getIdFromName(locale) : 0);
  for (const CalendarRow &row : kCalendarTable)
    if (row.localeId == id && (row.key == 2 || row.key == key)) return &row;
  return nullptr;
}

// The platform's name of the kind when it is usable, else the English one.
const char *platformName(int kind, int index, const char *english) {
  const char *name = Pal_getLocaleString(kind, index);
  if (name != nullptr && *name != 0 && std::strchr(name, '%') == nullptr) return name;
  // The result is never null, so callers can print or convert it without a test.
  return english != nullptr ? english : "";
}

// Key 0 asks for the abbreviated name and 1 for the full one; the month counts from 0. The callers
// print or convert the returned text at once and do not free it.
const char *getLocaleMonth(const char *locale, int32_t key, int32_t calendar, uint32_t localeId, int32_t month) {
  const CalendarRow *row = findCalendarRow(locale, key, calendar, localeId);
  if (row != nullptr) {
    const char *name = Time_getLocalisedMonth(month, row->monthForm);
    return name != nullptr ? name : "";
  }
  return platformName(key == 0 ? 6 : 7, month, Time_getLocalisedMonth(month, key == 0 ? 0 : 1));
}

// Breaks the serial down again to get the weekday. Flags and precision must be those used for the
// other fields: 23:59:59.7 at whole seconds rounds into the next day, and the weekday has to move
// along with the day number.
const char *getLocaleDay(const char *locale, int32_t calendar, uint32_t localeId, int32_t key, int32_t flags,
                         uint32_t precision, double value) {
  DateFields f;
  cnvDateTime(&f, nullptr, flags, precision, value);
  const CalendarRow *row = findCalendarRow(locale, key, calendar, localeId);
  if (row != nullptr) {
    const char *name = Time_getLocalisedWeekday(f.weekday, row->weekdayForm);
    return name != nullptr ? name : "";
  }
  return platformName(key == 0 ? 4 : 5, f.weekday, Time_getLocalisedWeekday(f.weekday, key == 0 ? 0 : 1));
}

// The "[$-" prefix's calendar type (bits 16 to 23) and locale id (the low 16 bits); 0 and 0 without one.
void readLocalePrefix(const char16_t *format, int32_t *calendar, uint32_t *localeId) {
  // For "[$-411]" the number is 0x411, so the calendar is 0 and the locale id 1041.
  uint32_t number = localePrefixNumber(format);
  *calendar = static_cast<int32_t>((number >> 16) & 0xFF);
  *localeId = number & 0xFFFF;
}

// The result of a date format, which leaves out a whole token text that would not fit.
struct DateText {
  // One unit more than the limit, kept for the terminating zero that parseDateTimeFormat writes
  // after the last token.
  char16_t units[kDateResultUnits + 1];
  size_t length = 0;
  void add(const char16_t *text, size_t n) {
    // Only the text that would pass the limit is dropped. A shorter one after it may still fit: at
    // length 60 a four-digit year is left out, yet a following "/" is added.
    if (length + n > kDateResultUnits) return;
    std::memcpy(units + length, text, n * sizeof(char16_t));
    length += n;
  }
  void add(const char16_t *text) { add(text, ustrlen(text)); }
  // 8-bit scratch text, read as UTF-8.
  void addUtf8(const char *scratch) {
    char16_t wide[kTokenScratch];
    if (Uconv_toUnicodeNBuf(scratch, std::strlen(scratch), wide, sizeof(wide), Uconv_Utf8, nullptr) != 0) {
      // A name that does not convert still shows its ASCII part.
      size_t n = 0;
      for (const char *s = scratch; *s != 0 && n + 1 < kTokenScratch; s++)
        if (static_cast<unsigned char>(*s) < 0x80) wide[n++] = static_cast<char16_t>(*s);
      wide[n] = 0;
    }
    // Ends the text whatever the conversion left in the last unit, since add measures it up to its
    // zero.
    wide[kTokenScratch - 1] = 0;
    add(wide);
  }
  // The number in decimal with at least the digits given ("%d", "%02d", "%04d").
  void addNumber(int64_t n, int minDigits = 1, char16_t prefix = 0) {
    // Large enough for the longest case: 19 digits of a 64-bit number, a sign and a prefix.
    char16_t text[kTokenScratch];
    char16_t digits[24];
    size_t count = 0, length = 0;
    // Negating in unsigned arithmetic keeps the smallest 64-bit number from overflowing.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
      digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (prefix != 0) text[length++] = prefix;
    if (n < 0) text[length++] = u'-';
    // Padding counts digits alone, without prefix or sign: 7 with two digits and the prefix '.'
    // gives ".07", and -5 with two digits gives "-05".
    for (int i = static_cast<int>(count); i < minDigits; i++) text[length++] = u'0';
    while (count > 0) text[length++] = digits[--count];
    add(text, length);
  }
  void addName(const char *name) {
    char scratch[kTokenScratch];
    std::snprintf(scratch, sizeof(scratch), "%s", name);
    // A name cut inside a UTF-8 sequence loses the broken tail rather than the whole name.
    size_t n = std::strlen(scratch);
    // Steps back over continuation bytes, so that keep - 1 is the index of the last lead byte, or
    // of a plain ASCII byte that needs no repair.
    size_t keep = n;
    while (keep > 0 && (static_cast<unsigned char>(scratch[keep - 1]) & 0xC0) == 0x80) keep--;
    if (keep > 0 && static_cast<unsigned char>(scratch[keep - 1]) >= 0xC0) {
      unsigned char lead = static_cast<unsigned char>(scratch[keep - 1]);
      // The lead byte tells the length of its sequence. If one ASCII byte and seven three-byte
      // characters are followed by two bytes of an eighth, n is 24 and the lead stands at 22; 2 is
      // less than 3, so the text is ended there.
      size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (n - (keep - 1) < need) scratch[keep - 1] = 0;
    }
    addUtf8(scratch);
  }
};

// Decides whether "mm" is minutes when neither ':' nor an hour before it settle it: the next token that is
// not punctuation or a literal does, "ss" meaning minutes.
int mmIsMinutesByLookAhead(const char16_t *position) {
  char16_t token[kTokenScratch + 1];
  for (;;) {
    // The position was passed by value, so reading ahead does not move the caller's cursor.
    getParam(&position, token);
    if (token[0] == 0) return 0;
    uint16_t id = searchParamId(token);
    if (id == kAmPm) return 0;
    // Skips separators: in "mm:ss" the ':' is passed over and "ss" makes it minutes, while in
    // "mm/dd" the '/' is passed over and "dd" makes it the month.
    if (id >= kBackslash) continue;
    return id == kSs;
  }
}

// Hour 0 and hour 12 both show as 12, and 13 shows as 1.
int32_t twelveHour(int32_t hour) {
  int32_t h = hour % 12;
  return h == 0 ? 12 : h;
}

}  // namespace

uint32_t localePrefixNumber(const char16_t *format) {
  if (format == nullptr || ustrncmpchar(format, "[$-", 3) != 0) return 0;
  uint32_t number = 0;
  for (const char16_t *p = format + 3; *p != 0 && *p != u']'; p++) {
    int digit;
    if (*p >= u'0' && *p <= u'9')
      digit = *p - u'0';
    else if (*p >= u'a' && *p <= u'f')
      digit = *p - u'a' + 10;
    else if (*p >= u'A' && *p <= u'F')
      digit = *p - u'A' + 10;
    else
      break;
    // Each digit shifts the earlier ones up by four bits, so "411" builds 0x4, 0x41, 0x411. Beyond
    // eight digits the first ones are pushed out of the 32 bits.
    number = (number << 4) | static_cast<uint32_t>(digit);
  }
  return number;
}

// Rounds the serial to the precision first and splits it afterwards, so that a carry runs through
// seconds, minutes, hours and date together. The time comes from the fraction of the day, the date
// from the whole days.
void cnvDateTime(DateFields *fields, int32_t *subSecond, int32_t flags, uint32_t precision, double serial) {
  if (precision > 3) precision = 3;
  // Has to come before the clamp, which would let a NaN through to the integer conversion below.
  if (!std::isfinite(serial)) serial = 0;
  serial = std::clamp(serial, -kMaxSerialDays, kMaxSerialDays);
  // Rounding down, not toward zero, keeps the fraction from going negative: -0.25 becomes day -1
  // and 0.75, which is 18:00.
  double whole = std::floor(serial);
  double frac = serial - whole + kRoundIncrement[precision];
  int64_t days = static_cast<int64_t>(whole);
  // The rounding may reach midnight: 1.999999 at whole seconds passes a full day and becomes day 2
  // at 0:00:00.
  if (frac >= 1) {
    days += 1;
    frac -= 1;
  }
  // Taken before the 1904 shift, because elapsed hours count from the serial itself and not from a
  // calendar date.
  fields->wholeDays = days;
  // Serial 0 of the 1904 system is 1 January 1904, which is serial 1462 of the 1900 system.
  if (flags & compacttable_format::kDate1904) days += 1462;
  // The remainder brings the count back into the day should the multiplication round up to 86400.
  int64_t s = static_cast<int64_t>(86400 * frac) % 86400;
  fields->seconds = static_cast<int32_t>(s % 60);
  fields->minutes = static_cast<int32_t>((s % 3600) / 60);
  fields->hours = static_cast<int32_t>(s / 3600);
  if (subSecond != nullptr) {
    double rest = frac - fields->hours / 24.0 - fields->minutes / 1440.0 - fields->seconds / 86400.0;
    // The rest still contains the rounding increment, so truncation rounds: 0.27 s at precision 1
    // has become 0.32 s and gives 3. The clamp catches floating-point error from the subtractions
    // at either end.
    int32_t sub = static_cast<int32_t>(rest * 86400 * kSubSecondFactor[precision]);
    *subSecond = std::clamp(sub, 0, kSubSecondFactor[precision] - 1);
  }
  // Serial 1 counts as a Sunday: (1 + 6) % 7 is 0. The second remainder keeps negative serials
  // within 0 to 6.
  fields->weekday = static_cast<int32_t>(((days + 6) % 7 + 7) % 7);
  // Serial 60 is 29 February 1900, a day that spreadsheet serials count but the Gregorian calendar
  // lacks, so the conversion below cannot produce it. Month 1 is February here.
  if (days == 60) {
    fields->day = 29;
    fields->month = 1;
    fields->year = 1900;
    return;
  }
  // Closes the gap that serial 60 leaves. Serial 59 becomes 60, which is 28 February, and serial
  // 61 stays 61, which is 1 March 1900.
  int64_t n = days > 60 ? days : days + 1;
  // Fliegel and Van Flandern's conversion of a Julian day number to a Gregorian date.
  int64_t l = n + 2415019 + 68569;
  int64_t q = 4 * l / 146097;
  l = l - (146097 * q + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  int64_t d = l - 2447 * j / 80;
  l = j / 11;
  int64_t m = j + 2 - 12 * l;
  int64_t y = 100 * (q - 49) + i + l;
  if (m == 0 && d == 0) {
    d = 31;
    m = 12;
    y -= 1;
  }
  fields->day = static_cast<int32_t>(d);
  // The conversion counts months from 1, the fields from 0.
  fields->month = static_cast<int32_t>(std::clamp<int64_t>(m - 1, 0, 11));
  fields->year = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
}

// Splits a format into tokens for the precision scan, the renderer and the look-ahead. An empty
// token marks the end. The loops stop at 23 or 24 units, so a buffer of 25 units is enough.
void getParam(const char16_t **position, char16_t *token) {
  const char16_t *p = *position;
  size_t n = 0;
  if (p == nullptr || *p == 0) {
    token[0] = 0;
    return;
  }
  // The first unit decides where the token ends. A capital 'A' reads on to a space or ';' and so
  // takes "AM/PM" whole, while a small 'a' forms a run of equal units like "aaa".
  char16_t c = *p;
  if (c == u'.' && p[1] == u'0') {
    token[n++] = *p++;
    while (*p == u'0' && n < 23) token[n++] = *p++;
  } else if (c == u'A') {
    while (*p != 0 && *p != u' ' && *p != u';' && n < 24) token[n++] = *p++;
  } else if (c == u'G' || c == u'g') {
    while ((*p == u'E' || *p == u'G' || *p == u'e' || *p == u'g') && n < 23) token[n++] = *p++;
  } else if (c == u'[') {
    const char16_t *q = p;
    while (*q == u'[') q++;
    const char16_t *close = ustrchr(q, u']');
    if ((*q == u'h' || *q == u'H') && close != nullptr) {
      // "[h]" and "[hh]" both come out as "[h]". The position is left on the ']', which is then
      // read as a token of its own and prints nothing.
      ustrcpy(token, u"[h]");
      *position = close;
      return;
    }
    // Any other group shrinks to a bare "[" and its content is skipped. Without a ']' the rest of
    // the format is consumed.
    token[n++] = u'[';
    *position = close != nullptr ? close : p + ustrlen(p);
    token[n] = 0;
    return;
  } else if (c == 0x4E0A) {
    while (*p != 0 && n < 5) token[n++] = *p++;
  } else if (c == u'"' || c == u'\\') {
    // Quotes and escapes stand alone, so that the text after them is read on its own.
    token[n++] = *p++;
  } else {
    while (*p == c && n < 23) token[n++] = *p++;
  }
  token[n] = 0;
  *position = p;
}

// Goes through the format twice: first to find the finest sub-second token, then to print token by
// token into a DateText. On success the text is a new heap block; on an error it stays null.
long parseDateTimeFormat(char16_t **text, const char16_t *format, const char *locale, int32_t flags,
                         WenaxContext *ctx, double value) {
  if (text == nullptr) return compacttable_err::kMissingArgument;
  *text = nullptr;
  if (format == nullptr) format = u"";
  int32_t calendar;
  uint32_t localeId;
  readLocalePrefix(format, &calendar, &localeId);
  char16_t *replacement = nullptr;
  // These two ids stand for a time and a long date format kept in the context's properties. The
  // stored format replaces the given one entirely, so its own prefix has to be read again.
  if (localeId == 0xF400 || localeId == 0xF800) {
    const char *key = localeId == 0xF400 ? "Vorlix_excelLocaleTime" : "Vorlix_excelLocaleDateLong";
    if (ctx != nullptr) replacement = Pal_Properties_getString(ctx, ctx->properties, key, nullptr);
    if (replacement == nullptr) return compacttable_err::kNoMemory;
    format = replacement;
    readLocalePrefix(format, &calendar, &localeId);
  }
  const char16_t *topFormat = format;

  char16_t token[kTokenScratch + 1];
  uint32_t precision = 0;
  for (const char16_t *p = format;;) {
    getParam(&p, token);
    if (token[0] == 0) break;
    uint16_t id = searchParamId(token);
    // Tenths must not lower a precision that an earlier token raised; hundredths and thousandths
    // can only raise it.
    if (id == kTenths && precision == 0) precision = 1;
    if (id == kHundredths) precision = 2;
    if (id == kThousandths) {
      precision = 3;
      break;
    }
  }
  DateFields f;
  int32_t sub = 0;
  // All tokens print from this one rounding, so they agree with each other: 12:59:59.96 under
  // "hh:mm:ss.0" shows 13:00:00.0 throughout.
  cnvDateTime(&f, &sub, flags, precision, value);
  // Searched over the whole format up front, because the hour is usually printed before the marker
  // is reached.
  int twelve = ustrstrchar(format, "AM/PM") != nullptr;
  int japanese = (locale != nullptr && std::strcmp(locale, "ja-jp") == 0) || localeId == 1041;

  DateText out;
  uint16_t previous = kLiteral;
  int inQuotes = 0, hourSeen = 0;
  int32_t previousEraYear = 0;
  for (const char16_t *p = format;;) {
    const char16_t *tokenStart = p;
    getParam(&p, token);
    if (token[0] == 0) break;
    uint16_t id = searchParamId(token);
    // The token is cut back to one unit and the rest read anew: in "\dd" the first 'd' is text and
    // the second the day. As the id is changed as well, an escaped backslash does not escape what
    // follows and an escaped quote does not open a quotation.
    if (previous == kBackslash) {
      // An escaped character stands for itself, alone.
      p = tokenStart + 1;
      token[0] = *tokenStart;
      token[1] = 0;
      id = *tokenStart == u'_' ? static_cast<uint16_t>(kUnderscore) : static_cast<uint16_t>(kLiteral);
    } else if (inQuotes && id != kQuote) {
      id = kLiteral;
    }
    switch (id) {
      case kGgge:
      case kGe:
      case kE: {
        if (!japanese) {
          out.addNumber(f.year);
          break;
        }
        int era = getEmperor(f);
        // Before the first era no name is printed, and the year is the last one kept, which starts
        // at 0.
        int32_t year = era == 0 ? previousEraYear : f.year - kEras[era - 1].offset;
        previousEraYear = year;
        if (era != 0 && id == kGgge) out.add(kEras[era - 1].kanji);
        if (era != 0 && id == kGe) out.addName(kEras[era - 1].initial);
        out.addNumber(year);
        break;
      }
      case kAaa:
      case kDdd:
      case kAaaa:
      case kDddd:
        out.addName(getLocaleDay(locale, calendar, localeId, id == kAaa || id == kDdd ? 0 : 1, flags, precision,
                                 value));
        break;
      case kYy:
        // The second remainder keeps the two digits from going negative for years below 0.
        out.addNumber(((f.year % 100) + 100) % 100, 2);
        hourSeen = 0;
        break;
      case kYyyy:
        out.addNumber(f.year, 4);
        hourSeen = 0;
        break;
      case kMmm:
        out.addName(getLocaleMonth(locale, 0, calendar, localeId, f.month));
        break;
      case kMmmm:
        out.addName(getLocaleMonth(locale, 1, calendar, localeId, f.month));
        break;
      case kMmmmm: {
        const char *name = getLocaleMonth(locale, 1, calendar, localeId, f.month);
        char16_t *wide = nullptr;
        // A space stands in when the name is empty or cannot be converted, so the token still
        // fills one place.
        char16_t first[2] = {u' ', 0};
        if (Uconv_toUnicode(name, &wide, Uconv_Utf8, nullptr) == 0 && wide != nullptr && wide[0] != 0)
          first[0] = wide[0];
        Pal_Mem_free(wide);
        out.add(first, 1);
        break;
      }
      case kM:
        out.addNumber(f.month + 1);
        break;
      case kD:
        out.addNumber(f.day);
        break;
      case kDd:
        out.addNumber(f.day, 2);
        break;
      case kElapsedHours:
        // Serial 1.5 gives 1 * 24 + 12 = 36.
        out.addNumber(f.wholeDays * 24 + f.hours);
        break;
      case kH:
      case kHh:
        out.addNumber(twelve ? twelveHour(f.hours) : f.hours, id == kH ? 1 : 2);
        // Remembered for "mm" after quoted text: in h"h"mm the token before is the closing quote,
        // and this flag makes it minutes. A year token clears it.
        hourSeen = 1;
        break;
      case kMm: {
        // Right after ':' or an hour it is minutes ("hh:mm", "hhmm"); else what follows decides.
        int minutes = previous == kColon || previous == kH || previous == kHh || (previous == kQuote && hourSeen) ||
                      mmIsMinutesByLookAhead(p);
        out.addNumber(minutes ? f.minutes : f.month + 1, 2);
        break;
      }
      case kAmPm:
        out.add(f.hours < 12 ? u"AM" : u"PM");
        break;
      case kKanjiAmPm: {
        const char16_t before[] = {0x4E0A, 0x5348, 0}, after[] = {0x4E0B, 0x5348, 0};
        out.add(f.hours < 12 ? before : after);
        break;
      }
      case kSs:
        out.addNumber(f.seconds, 2);
        break;
      case kTenths:
        // The count is in units of the finest token, so coarser tokens cut it down: with precision
        // 3 and a count of 457 this prints ".4" and the hundredths ".45". The test also avoids
        // dividing by zero at precision 0.
        out.addNumber(precision >= 1 ? sub / (kSubSecondFactor[precision] / 10) : 0, 1, u'.');
        break;
      case kHundredths:
        out.addNumber(precision >= 2 ? sub / (kSubSecondFactor[precision] / 100) : 0, 2, u'.');
        break;
      case kThousandths:
        out.addNumber(precision >= 3 ? sub : 0, 3, u'.');
        break;
      case kBracket:
        readLocalePrefix(topFormat, &calendar, &localeId);
        break;
      case kQuote:
        inQuotes = !inQuotes;
        break;
      case kUnderscore:
        // Escaped, the underscore prints itself. Otherwise it and the unit after it print nothing,
        // and the test for the end keeps the cursor inside the format.
        if (previous == kBackslash) {
          out.add(u"_");
        } else if (*p != 0) {
          p++;
        }
        break;
      case kBackslash:
      case kSemicolon:
      case kAt:
      case kCloseBracket:
        break;
      default:
        out.add(token);
        break;
    }
    // Keeps the id after escapes and quotes have been applied, so quoted text that looks like an
    // hour does not turn a later "mm" into minutes.
    previous = id;
  }
  out.units[out.length] = 0;
  // Must wait until the loop is over, as format, topFormat and the cursor point into this block.
  Pal_Mem_free(replacement);
  *text = ustrdup(out.units);
  return *text == nullptr ? compacttable_err::kNoMemory : 0;
}

// A missing context and a missing property both report kNoMemory. The text is written straight
// into out, and the format that was read is released on success and failure alike.
long parseLocaleDependentFormat(const CompactTable_DataFormatRequest *request, CompactTable_SharedString *out,
                                const char *key, double value) {
  WenaxContext *ctx = request->context;
  char16_t *format = ctx != nullptr ? Pal_Properties_getString(ctx, ctx->properties, key, nullptr) : nullptr;
  if (format == nullptr) return compacttable_err::kNoMemory;
  long err = parseDateTimeFormat(&out->text, format, request->locale, request->flags, ctx, value);
  Pal_Mem_free(format);
  return err;
}

namespace {

long latin1Text(const char *scratch, char16_t **text) {
  *text = Ustring_dupLatin1ToUnicode(scratch);
  return *text == nullptr ? compacttable_err::kNoMemory : 0;
}

}  // namespace

// Prints a whole number when the fraction lies too close to 0 or 1, and otherwise expands it as a
// continued fraction until the remainder is small or the denominator would grow too large.
long printFractionFormat(uint32_t largest, char16_t **text, WenaxContext *, uint32_t, double value) {
  *text = nullptr;
  char scratch[64];
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
    std::snprintf(scratch, sizeof(scratch), "%.0f", std::isfinite(value) ? value : 0.0);
    return latin1Text(scratch, text);
  }
  double integer = std::trunc(value);
  double f = std::fabs(value - integer);
  // The smallest distance from a whole number that still counts as a fraction. With 9 as the
  // largest it is 0.1, so 2.05 prints "2" and 2.95 prints "3".
  double e = 1.0 / (static_cast<double>(largest) + 1);
  if (f - e < kEps || 1 - f - e < kEps) {
    std::snprintf(scratch, sizeof(scratch), "%.0f", value);
    return latin1Text(scratch, text);
  }
  // Convergents with 16-bit terms, from 0/1 with 1/0 before it.
  int32_t num = 0, den = 1, prevNum = 1, prevDen = 0;
  // Each round takes the integer part of the reciprocal as the next term. For 0.75 the terms are 1
  // and 3, which give 1/1 and then (3 * 1 + 0) / (3 * 1 + 1) = 3/4.
  for (int step = 0; step < 64 && f > 0; step++) {
    double inverse = 1 / f;
    if (inverse >= 65536) break;
    int32_t a = static_cast<int32_t>(inverse);
    int64_t nextDen = static_cast<int64_t>(a) * den + prevDen;
    // Tested before the new convergent is stored, so the last one below the limit remains.
    if (nextDen >= static_cast<int64_t>(largest) || nextDen > 0xFFFF) break;
    int32_t nextNum = a * num + prevNum;
    prevNum = num;
    prevDen = den;
    num = nextNum;
    den = static_cast<int32_t>(nextDen);
    f = inverse - a;
    if (f - e <= kEps) break;
  }
  // A numerator of 0 means that no convergent was accepted. The numerator is padded to two places,
  // so 2.75 gives "2  3/4"; below 1 the integer part is left out and a negative value gets its
  // sign written separately.
  if (num == 0)
    std::snprintf(scratch, sizeof(scratch), "%.0f", value);
  else if (std::fabs(value) - 1 > kEps)
    std::snprintf(scratch, sizeof(scratch), "%.0f %2d/%d", integer, num, den);
  else
    std::snprintf(scratch, sizeof(scratch), value < kEps ? " - %2d/%d" : " %2d/%d", num, den);
  return latin1Text(scratch, text);
}

long printFixedFraction(const char16_t *afterSlash, char16_t **text, double value) {
  *text = nullptr;
  size_t length = ustrlen(afterSlash);
  // Stays 0 for an overlong text or one that does not begin with a digit, which leads to the empty
  // result.
  double d = 0;
  if (length < 24) {
    for (const char16_t *p = afterSlash; *p >= u'0' && *p <= u'9'; p++) d = d * 10 + (*p - u'0');
  }
  if (d == 0 || !std::isfinite(value) || std::fabs(value) >= 1e15) {
    *text = ustrdup(u"");
    if (d != 0 && *text != nullptr) {
      Pal_Mem_free(*text);
      char scratch[64];
      std::snprintf(scratch, sizeof(scratch), "%.0f", std::isfinite(value) ? value : 0.0);
      return latin1Text(scratch, text);
    }
    return *text == nullptr ? compacttable_err::kNoMemory : 0;
  }
  double integer = std::trunc(value);
  double fraction = value - integer;
  // Rounds the numerator half away from zero on either side: 2.6 over 8 is 4.8 + 0.5, cut to 5,
  // and -2.6 is -4.8 - 0.5, cut to -5. The sign is dropped here because the integer part carries
  // it.
  double n = std::fabs(std::trunc(d * fraction + (value < 0 ? -0.5 : 0.5)));
  char scratch[kTokenScratch];
  // A numerator equal to the denominator is a full unit, so 2.97 over 8 prints "3" and not "2
  // 8/8". When the integer part is 0 it cannot show a sign, so the minus is printed by itself.
  if (n == d || n == 0)
    std::snprintf(scratch, sizeof(scratch), "%.0f", value);
  else if (std::fabs(integer) < kEps)
    std::snprintf(scratch, sizeof(scratch), "%s %.0f/%.0f", value < 0 ? "-" : "", n, d);
  else
    std::snprintf(scratch, sizeof(scratch), "%.0f %.0f/%.0f", integer, n, d);
  return latin1Text(scratch, text);
}

}  // namespace compacttable_internal
