// The current locale, the table of 74 locales with their ids, encodings and number conventions, the date
// patterns and the engine's own strftime.
#include "pal/locale.h"

#include <atomic>
#include <cstring>
#include <iterator>

#include "pal/debug.h"
#include "pal/format.h"
#include "pal/time.h"
#include "pal/veneers.h"

namespace {

// Keeps a fixed table of locales and one atomic index that says which row is current.
// Pal_setLocale turns a name into an index and stores it; until that succeeds, row 0 is current.
// The Pal_getLocale group reads through the index, while the Pal_Locale_ functions search the
// table and leave the current locale alone. Pal_strftime checks its arguments and hands an output
// window to formatInto, which walks the format, takes names and date patterns from
// Pal_getLocaleString and runs nested patterns through itself.
struct LocaleRow {
  // Not unique: 14337, 1053, 1058 and 1028 each stand in two rows, so a search by id settles on
  // the earlier one.
  uint32_t id;
  // Must hold the longest names, such as az-cyrl-AZ, which take ten characters and a terminator.
  char name[12];
  uint32_t encoding;
  int16_t conventions;
};

// The fallback encoding for an index outside the table; the windows-1252 rows hold the same value.
constexpr uint32_t kWindows1252 = 11;

// Persian and Urdu write Latin-digit numbers with a point and commas in groups of three, so their rows
// use the first record.
constexpr LocaleRow localeData[kPalLocaleCount] = {
    {2057, "en-GB", 11, 0},       // 0: windows-1252
    {14337, "ar-AR", 15, 2},      // 1: windows-1256
    {1025, "ar-SA", 15, 2},       // 2: windows-1256
    {14337, "ar-AE", 15, 2},      // 3: windows-1256
    {15361, "ar-BH", 15, 2},      // 4: windows-1256
    {5121, "ar-DZ", 15, 2},       // 5: windows-1256
    {3073, "ar-EG", 15, 2},       // 6: windows-1256
    {2049, "ar-IQ", 15, 2},       // 7: windows-1256
    {11265, "ar-JO", 15, 2},      // 8: windows-1256
    {13313, "ar-KW", 15, 2},      // 9: windows-1256
    {12289, "ar-LB", 15, 2},      // 10: windows-1256
    {4097, "ar-LY", 15, 2},       // 11: windows-1256
    {6145, "ar-MA", 15, 2},       // 12: windows-1256
    {8193, "ar-OM", 15, 2},       // 13: windows-1256
    {16385, "ar-QA", 15, 2},      // 14: windows-1256
    {10241, "ar-SY", 15, 2},      // 15: windows-1256
    {7169, "ar-TN", 15, 2},       // 16: windows-1256
    {9217, "ar-YE", 15, 2},       // 17: windows-1256
    {2092, "az-cyrl-AZ", 10, 2},  // 18: windows-1251
    {1068, "az-latn-AZ", 13, 2},  // 19: windows-1254
    {1093, "bn-IN", 11, 4},       // 20: windows-1252
    {1026, "bg-BG", 10, 2},       // 21: windows-1251
    {1029, "cs-CZ", 9, 2},        // 22: windows-1250
    {1030, "da-DK", 11, 3},       // 23: windows-1252
    {1031, "de-DE", 11, 5},       // 24: windows-1252
    {1032, "el-GR", 12, 2},       // 25: windows-1253
    {1033, "en-US", 11, 0},       // 26: windows-1252
    {9226, "es-CO", 11, 5},       // 27: windows-1252
    {7178, "es-DO", 11, 5},       // 28: windows-1252
    {3082, "es-ES", 11, 5},       // 29: windows-1252
    {2058, "es-MX", 11, 5},       // 30: windows-1252
    {1061, "et-EE", 16, 2},       // 31: windows-1257
    {1065, "fa-IR", 11, 0},       // 32: windows-1252
    {1035, "fi-FI", 11, 3},       // 33: windows-1252
    {3084, "fr-CA", 11, 2},       // 34: windows-1252
    {1036, "fr-FR", 11, 5},       // 35: windows-1252
    {1095, "gu-IN", 11, 4},       // 36: windows-1252
    {1037, "he-IL", 14, 0},       // 37: windows-1255
    {1081, "hi-IN", 11, 4},       // 38: windows-1252
    {1050, "hr-HR", 9, 6},        // 39: windows-1250
    {1038, "hu-HU", 9, 5},        // 40: windows-1250
    {1040, "it-IT", 11, 5},       // 41: windows-1252
    {1041, "ja-JP", 33, 1},       // 42: Shift-JIS
    {1087, "kk-KZ", 10, 2},       // 43: windows-1251
    {1099, "kn-IN", 11, 4},       // 44: windows-1252
    {1042, "ko-KR", 32, 0},       // 45: CP949
    {1063, "lt-LT", 16, 2},       // 46: windows-1257
    {1062, "lv-LV", 16, 2},       // 47: windows-1257
    {1100, "ml-IN", 11, 4},       // 48: windows-1252
    {1102, "mr-IN", 11, 4},       // 49: windows-1252
    {1043, "nl-NL", 11, 5},       // 50: windows-1252
    {1044, "no-NO", 11, 3},       // 51: windows-1252
    {1096, "or-IN", 11, 4},       // 52: windows-1252
    {1094, "pa-IN", 11, 4},       // 53: windows-1252
    {1045, "pl-PL", 9, 5},        // 54: windows-1250
    {1046, "pt-BR", 11, 5},       // 55: windows-1252
    {2070, "pt-PT", 11, 5},       // 56: windows-1252
    {1048, "ro-RO", 9, 5},        // 57: windows-1250
    {1049, "ru-RU", 10, 3},       // 58: windows-1251
    {1051, "sk-SK", 9, 2},        // 59: windows-1250
    {1060, "sl-SI", 9, 2},        // 60: windows-1250
    {1053, "sv-SE", 11, 2},       // 61: windows-1252
    {1053, "sv-SV", 11, 3},       // 62: windows-1252
    {1097, "ta-IN", 11, 4},       // 63: windows-1252
    {1098, "te-IN", 11, 4},       // 64: windows-1252
    {1054, "th-TH", 8, 0},        // 65: cp874
    {1055, "tr-TR", 13, 5},       // 66: windows-1254
    {1058, "uk-UA", 10, 2},       // 67: windows-1251
    {1056, "ur-PK", 11, 0},       // 68: windows-1252
    {1058, "uk-UK", 10, 2},       // 69: windows-1251
    {1066, "vi-VN", 17, 2},       // 70: windows-1258
    {2052, "zh-CN", 37, 1},       // 71: GBK
    {1028, "zh-TW", 36, 1},       // 72: Big5
    {1028, "zh-HK", 36, 1},       // 73: Big5
};

// Rows refer to these records by position, so reordering them changes the number format of the
// locales. For example da-DK holds 3 and gets ',' with '.', while en-US holds 0 and gets '.' with
// ','.
constexpr Pal_LocaleConventions convtbl[7] = {
    {'.', ',', {3, 0}},          {'.', ',', {4, 0}}, {',', ' ', {3, 0}}, {',', '.', {3, 0}},
    {'.', ',', {3, 2, 2, 0x7F}}, {',', 0, {0x7F}},   {'.', 0, {0x7F}},
};

// Evaluated at compile time, because Pal_Locale_getConventionsFromIndex uses the row's value as an
// array index without checking it.
constexpr bool conventionsInRange() {
  for (const LocaleRow &row : localeData)
    if (row.conventions < 0 || row.conventions >= static_cast<int16_t>(std::size(convtbl))) return false;
  return true;
}
static_assert(conventionsInRange(), "every locale row names one of the conventions records");

// Whole ids, not language parts, so a new right-to-left row needs its own id here as well.
constexpr uint32_t rtlIds[] = {1025, 1037, 1056,  1065,  2049,  3073,  4097,  5121,  6145, 7169,
                               8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385};

// The row index of the current locale; read from any thread, written when the library is told a locale.
std::atomic<int> localeIndex{0};

// Lets through only the two lengths that table names have: 5 as in en-GB and 10 as in az-cyrl-AZ.
// Callers may then read the first two letters without a further check.
bool validName(const char *name) {
  if (name == nullptr) return false;
  size_t n = Pal_strlen(name);
  return n == 5 || n == 10;
}

// Guards the look-ups by index, so the -1 of a failed search can be passed straight on to them.
bool inTable(int index) { return index >= 0 && index < kPalLocaleCount; }

// Among the rows whose language (the first two letters) matches, the one with the smallest id.
int baseIndex(const char *name) {
  if (!validName(name)) return -1;
  int best = -1;
  for (int i = 0; i < kPalLocaleCount; ++i) {
    // The names are cut to two letters because Pal_strcasecmp compares whole strings.
    const char language[3] = {localeData[i].name[0], localeData[i].name[1], '\0'};
    const char wanted[3] = {name[0], name[1], '\0'};
    if (Pal_strcasecmp(language, wanted) != 0) continue;
    // The strict comparison keeps the earlier row when ids are equal. For "en-GB" the candidates
    // are 2057 and 1033, so row 26 (en-US) wins; for "sv-SV" both ids are 1053 and row 61 stays.
    if (best < 0 || localeData[i].id < localeData[best].id) best = i;
  }
  return best;
}

// Output window of one strftime run; a pattern conversion runs in the window that is left.
struct Output {
  // Start of the window; length never passes room, so room - length cannot wrap below zero.
  char *out;
  size_t room;
  size_t length;
};

// Unlike putText, a number is never cut short: if it does not fit, the whole run fails. A
// formatted length equal to the room left already counts as too long.
bool putNumber(Output *o, const char *format, long value) {
  size_t left = o->room - o->length;
  if (left == 0) return false;
  int n = str_format(o->out + o->length, left, format, value);
  if (n < 0 || static_cast<size_t>(n) >= left) return false;
  o->length += static_cast<size_t>(n);
  return true;
}

// Cuts the text to the room left and reports nothing. A cut leaves length equal to room, which
// Pal_strftime later treats as an overflow.
void putText(Output *o, const char *text) {
  size_t n = Pal_strlen(text);
  size_t left = o->room - o->length;
  if (n > left) n = left;
  std::memcpy(o->out + o->length, text, n);
  o->length += n;
}

// Declared ahead because putPattern and formatInto call each other.
bool formatInto(Output *o, const char *format, const struct tm *tm);

// The inner run counts from zero in the room that is left, and its length is added only when it
// succeeds. The patterns used here contain no pattern conversions themselves; one that named its
// own conversion would recurse without end.
bool putPattern(Output *o, const char *pattern, const struct tm *tm) {
  Output inner = {o->out + o->length, o->room - o->length, 0};
  if (!formatInto(&inner, pattern, tm)) return false;
  o->length += inner.length;
  return true;
}

// The C++ remainder takes the sign of a, so a negative one is moved up by b, which must be
// positive: -1 modulo 100 gives 99.
long floorModLong(long a, long b) {
  long r = a % b;
  return r < 0 ? r + b : r;
}

bool formatInto(Output *o, const char *format, const struct tm *tm) {
  // Widened before the addition, so a tm_year near the int limit does not overflow where long is
  // wider.
  const long year = static_cast<long>(tm->tm_year) + 1900;
  for (const char *p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      // Literal characters beyond the window are dropped here, and the full window makes
      // Pal_strftime fail at the end.
      if (o->length < o->room) o->out[o->length++] = *p;
      continue;
    }
    // Steps from the percent sign to the conversion letter. The terminator has to be handled
    // below, or the loop's own increment would walk past the end of the format.
    ++p;
    bool ok = true;
    switch (*p) {
      case '\0':
        return true;  // a lone "%" at the end ends the output
      case 'a':
        // An out-of-range weekday is passed on as it is; a null answer becomes an empty text in
        // Pal_getLocaleString.
        putText(o, Pal_getLocaleString(4, tm->tm_wday));
        break;
      case 'A':
        putText(o, Pal_getLocaleString(5, tm->tm_wday));
        break;
      case 'b':
      case 'h':
        putText(o, Pal_getLocaleString(6, tm->tm_mon));
        break;
      case 'B':
        putText(o, Pal_getLocaleString(7, tm->tm_mon));
        break;
      case 'p':
        // Hours 0 to 11 choose index 0 (AM), later ones index 1 (PM).
        putText(o, Pal_getLocaleString(8, tm->tm_hour > 11 ? 1 : 0));
        break;
      case 'C':
        ok = putNumber(o, "%02ld", year / 100);
        break;
      case 'd':
        ok = putNumber(o, "%02ld", tm->tm_mday);
        break;
      case 'e':
        ok = putNumber(o, "%2ld", tm->tm_mday);
        break;
      case 'H':
        ok = putNumber(o, "%02ld", tm->tm_hour);
        break;
      case 'I':
        // Maps the hour to 1..12: 0 gives 11 + 1 = 12, 12 gives 23 % 12 + 1 = 12, and 13 gives 24
        // % 12 + 1 = 1.
        ok = putNumber(o, "%02ld", floorModLong(static_cast<long>(tm->tm_hour) + 11, 12) + 1);
        break;
      case 'j':
        // tm_yday and tm_mon count from 0, the printed day of the year and month from 1.
        ok = putNumber(o, "%03ld", static_cast<long>(tm->tm_yday) + 1);
        break;
      case 'm':
        ok = putNumber(o, "%02ld", static_cast<long>(tm->tm_mon) + 1);
        break;
      case 'M':
        ok = putNumber(o, "%02ld", tm->tm_min);
        break;
      case 'S':
        ok = putNumber(o, "%02ld", tm->tm_sec);
        break;
      case 'u':
        // Moves Sunday from 0 to 7: (0 + 6) % 7 + 1 = 7, while Monday gives 7 % 7 + 1 = 1.
        ok = putNumber(o, "%ld", floorModLong(static_cast<long>(tm->tm_wday) + 6, 7) + 1);
        break;
      case 'w':
        ok = putNumber(o, "%ld", tm->tm_wday);
        break;
      case 'y':
        // The floored remainder keeps two digits without a sign even for a negative year.
        ok = putNumber(o, "%02ld", floorModLong(year, 100));
        break;
      case 'Y':
        ok = putNumber(o, "%04ld", year);
        break;
      case 'D':
        ok = putPattern(o, "%m/%d/%y", tm);
        break;
      case 'R':
        ok = putPattern(o, "%H:%M", tm);
        break;
      case 'T':
        ok = putPattern(o, "%H:%M:%S", tm);
        break;
      case 'r':
        ok = putPattern(o, "%I:%M:%S %p", tm);
        break;
      case 'c':
        // The pattern depends on the current locale only for %x; %c and %X use one pattern for all
        // locales.
        ok = putPattern(o, Pal_getLocaleString(0, 0), tm);
        break;
      case 'x':
        ok = putPattern(o, Pal_getLocaleString(2, 0), tm);
        break;
      case 'X':
        ok = putPattern(o, Pal_getLocaleString(3, 0), tm);
        break;
      case 'n':
        putText(o, "\n");
        break;
      case 't':
        putText(o, "\t");
        break;
      case '%':
        putText(o, "%");
        break;
      default:
        break;  // an unknown conversion prints nothing
    }
    // A number or nested pattern that did not fit ends the run at once; the caller discards what
    // was written.
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Returns the new row index. A failed look-up stores nothing, so the previous locale stays in
// force.
int Pal_setLocale(const char *name) {
  int index = Pal_Locale_getIndexFromName(name);
  if (index >= 0) {
    // Relaxed order is enough, because the index is the only thing that changes and the table it
    // selects from is constant.
    localeIndex.store(index, std::memory_order_relaxed);
    return index;
  }
  const char *current = Pal_getLocale();
  Debug_printf("WARNING: Locale lookup failed for '%s' defaulting to use locale '%s'\n",
               name != nullptr ? name : "<NULL>", current != nullptr ? current : "<NULL>");
  // An index-shaped answer would pass for success; a failed look-up says so.
  return -1;
}

// The stored index needs no range check, since only successful look-ups are stored. The pointer
// leads into the constant table and stays valid after a later Pal_setLocale.
const char *Pal_getLocale(void) { return localeData[localeIndex.load(std::memory_order_relaxed)].name; }
// This and the two device calls give the full current name, such as en-GB, not the language
// letters alone.
const char *Pal_getLanguage(void) { return Pal_getLocale(); }
const char *Pal_getDeviceLocale(void) { return Pal_getLocale(); }
const char *Pal_getDeviceLanguage(void) { return Pal_getLocale(); }

uint32_t Pal_getLocaleEncoding(void) { return localeData[localeIndex.load(std::memory_order_relaxed)].encoding; }

const Pal_LocaleConventions *Pal_getLocaleConventions(void) {
  return Pal_Locale_getConventionsFromIndex(localeIndex.load(std::memory_order_relaxed));
}

// Kinds 0 to 3 are strftime patterns and ignore index; 4 and 5 are weekdays, 6 and 7 months, 8 the
// AM/PM marker. The result is never null: an unknown kind or a missing name gives an empty text,
// which putText relies on.
const char *Pal_getLocaleString(int kind, int index) {
  const char *text = nullptr;
  switch (kind) {
    case 0:
      return "%d/%m/%Y %H:%M:%S";
    case 1:
      return "%d %B %Y";
    case 2: {
      const char *name = Pal_getLocale();
      // The comparison ignores case, so the lower-case spelling here matches the table's en-US.
      if (Pal_strcasecmp(name, "en-us") == 0) return "%m/%d/%Y";
      if (Pal_strcasecmp(name, "ja-jp") == 0 || Pal_strcasecmp(name, "ko-kr") == 0) return "%Y/%m/%d";
      return "%d/%m/%Y";
    }
    case 3:
      return "%H:%M:%S";
    case 4:
    case 5:
      // kind - 4 is 0 for the %a form and 1 for the %A form; months use the same scheme with 6.
      text = Time_getLocalisedWeekday(index, kind - 4);
      break;
    case 6:
    case 7:
      text = Time_getLocalisedMonth(index, kind - 6);
      break;
    case 8:
      if (index == 0 || index == 1) text = index == 0 ? "AM" : "PM";
      break;
    default:
      break;
  }
  return text != nullptr ? text : "";
}

// Finds the whole name regardless of case, so "EN-us" gives 26. Null, a wrong length and an
// unknown name all give -1.
int Pal_Locale_getIndexFromName(const char *name) {
  if (!validName(name)) return -1;
  for (int i = 0; i < kPalLocaleCount; ++i)
    if (Pal_strcasecmp(localeData[i].name, name) == 0) return i;
  return -1;
}

// An unknown name passes -1 on and so yields id 0.
uint32_t Pal_Locale_getIdFromName(const char *name) {
  return Pal_Locale_getIdFromIndex(Pal_Locale_getIndexFromName(name));
}

int Pal_Locale_getBaseIndexFromName(const char *name) { return baseIndex(name); }

// Gives the id of the language's base row: 1033 for "en-GB", or 0 when no row has that language.
uint32_t Pal_Locale_getBaseIdFromName(const char *name) { return Pal_Locale_getIdFromIndex(baseIndex(name)); }

int Pal_Locale_getIndexFromLocaleId(uint32_t id) {
  // The exact id is tried first, on the low 16 bits only.
  const uint32_t exact = id & 0xFFFF;
  for (int i = 0; i < kPalLocaleCount; ++i)
    if (localeData[i].id == exact) return i;
  // Otherwise the low ten bits pick the language and the smallest id wins. For example 1034 is not
  // in the table; its low bits are 10, as in the Spanish rows, and 2058 is the smallest of those,
  // so row 30 is returned.
  const uint32_t language = id & 0x3FF;
  int best = -1;
  for (int i = 0; i < kPalLocaleCount; ++i) {
    if ((localeData[i].id & 0x3FF) != language) continue;
    if (best < 0 || localeData[i].id < localeData[best].id) best = i;
  }
  return best;
}

const char *Pal_Locale_getNameFromIndex(int index) { return inTable(index) ? localeData[index].name : nullptr; }

uint32_t Pal_Locale_getIdFromIndex(int index) { return inTable(index) ? localeData[index].id : 0; }

uint32_t Pal_Locale_getEncodingFromIndex(int index) {
  return inTable(index) ? localeData[index].encoding : kWindows1252;
}

// Many rows share an encoding and the first one is returned, so 11 gives row 0 and 36 gives row
// 72.
int Pal_Locale_getIndexFromEncoding(uint32_t encoding) {
  for (int i = 0; i < kPalLocaleCount; ++i)
    if (localeData[i].encoding == encoding) return i;
  return -1;
}

// An index outside the table falls back to row 0, so the result is never null.
const Pal_LocaleConventions *Pal_Locale_getConventionsFromIndex(int index) {
  return &convtbl[localeData[inTable(index) ? index : 0].conventions];
}

// Compares the full id without masking, so higher bits set by a caller prevent a match.
int Pal_Locale_isRtl(uint32_t id) {
  for (uint32_t rtl : rtlIds)
    if (rtl == id) return 1;
  return 0;
}

// Returns the length including the terminator, or 0 on failure. "%H:%M" writes five characters, so
// a size of 6 returns 6, while a size of 5 returns 0.
int Pal_strftime(char *buffer, size_t size, const char *format, const struct tm *tm) {
  if (buffer == nullptr || format == nullptr || tm == nullptr || size <= 2) {
    // Even a refused call leaves an empty string whenever there is a byte to hold it.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  Output o = {buffer, size, 0};
  // A window filled to its last byte has no place for the terminator, and it may also hide cut
  // text, so it counts as failure.
  if (!formatInto(&o, format, tm) || o.length >= size) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[o.length] = '\0';
  return static_cast<int>(o.length + 1);
}
