// Locales: the table by name and by id, the current locale, conventions, patterns and the engine's strftime.
#include "pal/locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "pal/time.h"

namespace {

// Every test starts and ends in the default locale, which is process-wide.
class LocaleTest : public ::testing::Test {
 protected:
  // Pal_setLocale returns the index of the chosen row, not a status; 0 is the row of en-GB.
  void SetUp() override { ASSERT_EQ(Pal_setLocale("en-GB"), 0); }
  void TearDown() override { Pal_setLocale("en-GB"); }
};

// The expected content of one table row. The two separators are character codes, and a thousands
// value of 0 means there is no separator.
struct Row {
  int index;
  uint32_t id;
  const char *name;
  uint32_t encoding;
  uint32_t decimalPoint;
  uint32_t thousands;
};

// A sample of the rows across the table, with the decimal point and separator of their conventions.
const Row kRows[] = {
    {0, 2057, "en-GB", 11, '.', ','},       {1, 14337, "ar-AR", 15, ',', ' '}, {18, 2092, "az-cyrl-AZ", 10, ',', ' '},
    {19, 1068, "az-latn-AZ", 13, ',', ' '}, {20, 1093, "bn-IN", 11, '.', ','}, {23, 1030, "da-DK", 11, ',', '.'},
    {24, 1031, "de-DE", 11, ',', 0},        {26, 1033, "en-US", 11, '.', ','}, {32, 1065, "fa-IR", 11, '.', ','},
    {35, 1036, "fr-FR", 11, ',', 0},        {37, 1037, "he-IL", 14, '.', ','}, {39, 1050, "hr-HR", 9, '.', 0},
    {42, 1041, "ja-JP", 33, '.', ','},      {45, 1042, "ko-KR", 32, '.', ','}, {58, 1049, "ru-RU", 10, ',', '.'},
    {62, 1053, "sv-SV", 11, ',', '.'},      {65, 1054, "th-TH", 8, '.', ','},  {68, 1056, "ur-PK", 11, '.', ','},
    {69, 1058, "uk-UK", 10, ',', ' '},      {70, 1066, "vi-VN", 17, ',', ' '}, {71, 2052, "zh-CN", 37, '.', ','},
    {73, 1028, "zh-HK", 36, '.', ','},
};

TEST_F(LocaleTest, RowsByIndexAndName) {
  // Each row is looked up both by index and by name, and the two ways must agree on its id.
  for (const Row &r : kRows) {
    EXPECT_STREQ(Pal_Locale_getNameFromIndex(r.index), r.name);
    EXPECT_EQ(Pal_Locale_getIdFromIndex(r.index), r.id) << r.name;
    EXPECT_EQ(Pal_Locale_getEncodingFromIndex(r.index), r.encoding) << r.name;
    EXPECT_EQ(Pal_Locale_getIndexFromName(r.name), r.index) << r.name;
    EXPECT_EQ(Pal_Locale_getIdFromName(r.name), r.id) << r.name;
    const Pal_LocaleConventions *c = Pal_Locale_getConventionsFromIndex(r.index);
    // Fatal, because the next lines read through the pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->decimalPoint, r.decimalPoint) << r.name;
    EXPECT_EQ(c->thousandsSeparator, r.thousands) << r.name;
  }
  // Names fold case; only five- and ten-byte names are looked up.
  EXPECT_EQ(Pal_Locale_getIndexFromName("FR-fr"), 35);
  // Ten bytes long, the other accepted length, and folded to the spelling az-cyrl-AZ of row 18.
  EXPECT_EQ(Pal_Locale_getIndexFromName("AZ-CYRL-az"), 18);
  EXPECT_EQ(Pal_Locale_getIndexFromName("fr"), -1);
  // Has the right length, but an underscore does not stand in for the hyphen.
  EXPECT_EQ(Pal_Locale_getIndexFromName("fr_FR"), -1);
  EXPECT_EQ(Pal_Locale_getIndexFromName("en-GB "), -1);
  EXPECT_EQ(Pal_Locale_getIndexFromName(nullptr), -1);
  // Lookups that return an id use 0 for not found, while those that return an index use -1,
  // because 0 is a valid row.
  EXPECT_EQ(Pal_Locale_getIdFromName("zz-ZZ"), 0u);
  // Every row is reachable by its own name.
  for (int i = 0; i < kPalLocaleCount; ++i) EXPECT_EQ(Pal_Locale_getIndexFromName(Pal_Locale_getNameFromIndex(i)), i);
}

TEST_F(LocaleTest, OutOfRangeIndices) {
  // The rows run from 0 to 73, so 74 is the first index past the end.
  EXPECT_EQ(Pal_Locale_getNameFromIndex(74), nullptr);
  EXPECT_EQ(Pal_Locale_getNameFromIndex(-1), nullptr);
  EXPECT_EQ(Pal_Locale_getIdFromIndex(74), 0u);
  // Names and ids report a bad index with NULL or 0, but encoding and conventions fall back to
  // those of row 0, so callers get usable values.
  EXPECT_EQ(Pal_Locale_getEncodingFromIndex(100), 11u);
  EXPECT_EQ(Pal_Locale_getEncodingFromIndex(-3), 11u);
  EXPECT_EQ(Pal_Locale_getConventionsFromIndex(74), Pal_Locale_getConventionsFromIndex(0));
}

TEST_F(LocaleTest, RowsById) {
  struct Case {
    uint32_t id;
    int index;
  };
  // An exact match on the low 16 bits comes first; failing that, the low 10 bits, the primary
  // language, decide. 0x0C07 has no row, its low 10 bits are 7, and so it finds de-DE, which is
  // 0x0407. Where several rows would do, the smallest id wins in the language step and the earlier
  // row among equal ids.
  const Case cases[] = {
      {1028, 72},     // zh-TW, the earlier of two rows
      {14337, 1},     // ar-AR before ar-AE
      {1053, 61},     // sv-SE before sv-SV
      {1058, 67},     // uk-UA before uk-UK
      {0x0C07, 24},   // German (Austria): the only German row by primary language
      {0x10409, 26},  // only the low 16 bits count
      {0x0801, 7},    // ar-IQ exactly
      {0x3C01, 4},    // ar-BH exactly
      {0x4001, 14},   // ar-QA exactly
      {0x4401, 2},    // an unknown Arabic id: the smallest Arabic id, ar-SA
      {0x0413, 50},   // nl-NL
      {0x0813, 50},   // Dutch (Belgium) by primary language
      {0x007F, -1},   // no such language
  };
  for (const Case &c : cases) EXPECT_EQ(Pal_Locale_getIndexFromLocaleId(c.id), c.index) << c.id;
  // Every id finds a row with that id.
  for (int i = 0; i < kPalLocaleCount; ++i)
    EXPECT_EQ(Pal_Locale_getIdFromIndex(Pal_Locale_getIndexFromLocaleId(Pal_Locale_getIdFromIndex(i))),
              Pal_Locale_getIdFromIndex(i));
}

TEST_F(LocaleTest, BaseLanguageAndEncodings) {
  // Only the language part counts. Of the Arabic rows the one with the smallest id is taken, 1025
  // in row 2, although row 1 comes earlier in the table.
  EXPECT_EQ(Pal_Locale_getBaseIdFromName("ar-XX"), 1025u);
  EXPECT_EQ(Pal_Locale_getBaseIndexFromName("ar-XX"), 2);
  EXPECT_EQ(Pal_Locale_getBaseIdFromName("zz-ZZ"), 0u);
  EXPECT_EQ(Pal_Locale_getBaseIndexFromName("zz-ZZ"), -1);
  EXPECT_EQ(Pal_Locale_getBaseIdFromName("EN-xx"), 1033u);
  EXPECT_EQ(Pal_Locale_getBaseIdFromName("zh-SG"), 1028u);  // zh-TW: smaller than zh-CN's 2052
  EXPECT_EQ(Pal_Locale_getBaseIndexFromName("zh-SG"), 72);
  // A language without a region is not accepted.
  EXPECT_EQ(Pal_Locale_getBaseIdFromName("ar"), 0u);
  EXPECT_EQ(Pal_Locale_getIndexFromEncoding(15), 1);
  EXPECT_EQ(Pal_Locale_getIndexFromEncoding(33), 42);
  // Many rows share encoding 11; the first of them, row 0, is returned.
  EXPECT_EQ(Pal_Locale_getIndexFromEncoding(11), 0);
  EXPECT_EQ(Pal_Locale_getIndexFromEncoding(38), -1);
}

TEST_F(LocaleTest, RightToLeftIds) {
  for (uint32_t id : {1025u, 1037u, 1056u, 1065u, 2049u, 14337u, 16385u}) EXPECT_EQ(Pal_Locale_isRtl(id), 1) << id;
  // 17409 is 0x4401, the unknown Arabic id that the lookup above maps to ar-SA. It is not
  // right-to-left here, so the check goes by the listed ids and not by primary language.
  for (uint32_t id : {1033u, 2057u, 1041u, 0u, 17409u}) EXPECT_EQ(Pal_Locale_isRtl(id), 0) << id;
}

TEST_F(LocaleTest, CurrentLocale) {
  EXPECT_STREQ(Pal_getLocale(), "en-GB");
  EXPECT_EQ(Pal_setLocale("fr-fr"), 35);
  // The name comes back in the table's spelling, not as it was passed in.
  EXPECT_STREQ(Pal_getLocale(), "fr-FR");
  // Locale, language and both device queries all report the one current locale.
  EXPECT_STREQ(Pal_getLanguage(), "fr-FR");
  EXPECT_STREQ(Pal_getDeviceLocale(), "fr-FR");
  EXPECT_STREQ(Pal_getDeviceLanguage(), "fr-FR");
  EXPECT_EQ(Pal_getLocaleConventions()->decimalPoint, static_cast<uint32_t>(','));
  // Unknown names keep the current locale.
  Pal_setLocale("fr");
  EXPECT_STREQ(Pal_getLocale(), "fr-FR");
  Pal_setLocale("fr_FR");
  EXPECT_STREQ(Pal_getLocale(), "fr-FR");
  Pal_setLocale(nullptr);
  EXPECT_STREQ(Pal_getLocale(), "fr-FR");
  EXPECT_EQ(Pal_setLocale("ja-JP"), 42);
  EXPECT_EQ(Pal_getLocaleEncoding(), 33u);
}

TEST_F(LocaleTest, Conventions) {
  const Pal_LocaleConventions *indian = Pal_Locale_getConventionsFromIndex(38);  // hi-IN
  // Sizes count from the right: three digits, then groups of two, as in 12,34,567. 0x7F marks that
  // no further grouping follows, and standing first, as for es-ES below, it turns grouping off.
  EXPECT_EQ(indian->grouping[0], 3);
  EXPECT_EQ(indian->grouping[1], 2);
  EXPECT_EQ(indian->grouping[2], 2);
  EXPECT_EQ(indian->grouping[3], 0x7F);
  const Pal_LocaleConventions *chinese = Pal_Locale_getConventionsFromIndex(71);
  EXPECT_EQ(chinese->grouping[0], 4);
  EXPECT_EQ(chinese->grouping[1], 0);
  EXPECT_EQ(Pal_Locale_getConventionsFromIndex(29)->grouping[0], 0x7F);  // es-ES: no grouping
  EXPECT_EQ(Pal_Locale_getConventionsFromIndex(21)->thousandsSeparator, static_cast<uint32_t>(' '));
}

TEST_F(LocaleTest, PatternsAndNames) {
  // The first argument picks the kind of text: 0 to 3 are patterns for date and time, long date,
  // short date and time; 4 and 5 are weekday names, 6 and 7 month names, and 8 the halves of the
  // day. The second is an index into the names.
  EXPECT_STREQ(Pal_getLocaleString(0, 0), "%d/%m/%Y %H:%M:%S");
  EXPECT_STREQ(Pal_getLocaleString(1, 0), "%d %B %Y");
  EXPECT_STREQ(Pal_getLocaleString(2, 0), "%d/%m/%Y");
  EXPECT_STREQ(Pal_getLocaleString(3, 0), "%H:%M:%S");
  // Weekdays count from Sunday as 0 and months from January as 0, just like tm_wday and tm_mon, so
  // those fields can be used as the index directly.
  EXPECT_STREQ(Pal_getLocaleString(4, 1), "Mon");
  EXPECT_STREQ(Pal_getLocaleString(5, 3), "Wednesday");
  EXPECT_STREQ(Pal_getLocaleString(6, 11), "Dec");
  EXPECT_STREQ(Pal_getLocaleString(7, 0), "January");
  EXPECT_STREQ(Pal_getLocaleString(8, 0), "AM");
  EXPECT_STREQ(Pal_getLocaleString(8, 1), "PM");
  // A bad kind or index gives an empty string rather than NULL, so the result can be copied or
  // printed without a check.
  EXPECT_STREQ(Pal_getLocaleString(8, 2), "");
  EXPECT_STREQ(Pal_getLocaleString(6, 12), "");
  EXPECT_STREQ(Pal_getLocaleString(9, 0), "");
  EXPECT_STREQ(Pal_getLocaleString(-1, 0), "");
  Pal_setLocale("en-US");
  EXPECT_STREQ(Pal_getLocaleString(2, 0), "%m/%d/%Y");
  Pal_setLocale("ko-KR");
  EXPECT_STREQ(Pal_getLocaleString(2, 0), "%Y/%m/%d");
  Pal_setLocale("ja-jp");
  EXPECT_STREQ(Pal_getLocaleString(2, 0), "%Y/%m/%d");
}

// Sunday, 6 November 1994, 08:49:37. Years count from 1900 and months from 0, and tm_yday counts
// from 0 as well, so 309 prints as day 310.
struct tm sampleTime() {
  struct tm tm;
  // Clears tm_isdst and any extra fields the platform's struct tm has, which are not set below.
  std::memset(&tm, 0, sizeof(tm));
  tm.tm_year = 94;
  tm.tm_mon = 10;
  tm.tm_mday = 6;
  tm.tm_hour = 8;
  tm.tm_min = 49;
  tm.tm_sec = 37;
  tm.tm_wday = 0;
  tm.tm_yday = 309;
  return tm;
}

TEST_F(LocaleTest, StrftimeConversions) {
  struct tm tm = sampleTime();
  struct Case {
    const char *format;
    const char *text;
  };
  // The rows with %c, %x and %X depend on the en-GB patterns set by the fixture; %D is month first
  // in any locale. Sunday prints as 7 with %u but as 0 with %w.
  const Case cases[] = {
      {"%Y-%m-%d", "1994-11-06"},
      {"%R:%S", "08:49:37"},
      {"%a %A %b %h %B %p", "Sun Sunday Nov Nov November AM"},
      {"%C|%e|%j|%u|%w|%y", "19| 6|310|7|0|94"},
      {"%D %T", "11/06/94 08:49:37"},
      {"%r", "08:49:37 AM"},
      {"%c", "06/11/1994 08:49:37"},
      {"%x|%X", "06/11/1994|08:49:37"},
      {"a%nb%tc%%d", "a\nb\tc%d"},
      {"%q%E%Y", "1994"},  // unknown conversions print nothing
      {"end%", "end"},
      {"plain", "plain"},
  };
  char buffer[64];
  for (const Case &c : cases) {
    int n = Pal_strftime(buffer, sizeof(buffer), c.format, &tm);
    EXPECT_STREQ(buffer, c.text) << c.format;
    // The return value counts the terminator, unlike the C library's strftime. That leaves 0 free
    // to mean failure, even when the text is empty.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)) + 1) << c.format;
  }
  EXPECT_EQ(Pal_strftime(buffer, sizeof(buffer), "%Y-%m-%d", &tm), 11);
  Pal_setLocale("en-US");
  Pal_strftime(buffer, sizeof(buffer), "%x", &tm);
  EXPECT_STREQ(buffer, "11/06/1994");
}

TEST_F(LocaleTest, StrftimeTwelveHourClock) {
  struct tm tm = sampleTime();
  char buffer[8];
  // The edges of the 12-hour clock: hours 0 and 12 both print as 12, and the switch from AM to PM
  // falls between 11 and 12.
  const int hours[] = {0, 1, 11, 12, 13, 23};
  const char *want[] = {"12 AM", "01 AM", "11 AM", "12 PM", "01 PM", "11 PM"};
  for (int i = 0; i < 6; ++i) {
    tm.tm_hour = hours[i];
    Pal_strftime(buffer, sizeof(buffer), "%I %p", &tm);
    EXPECT_STREQ(buffer, want[i]) << hours[i];
  }
}

TEST_F(LocaleTest, StrftimeFailsWhenSpaceRunsOut) {
  struct tm tm = sampleTime();
  char buffer[16];
  // Old text in the buffer, so that the check after the failing call shows it was emptied.
  std::strcpy(buffer, "xyz");
  EXPECT_EQ(Pal_strftime(buffer, 2, "a", &tm), 0);
  EXPECT_STREQ(buffer, "");
  // An empty format is a success that writes just the terminator, hence 1 and not 0.
  EXPECT_EQ(Pal_strftime(buffer, sizeof(buffer), "", &tm), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Pal_strftime(nullptr, 10, "a", &tm), 0);
  EXPECT_EQ(Pal_strftime(buffer, sizeof(buffer), nullptr, &tm), 0);
  EXPECT_EQ(Pal_strftime(buffer, sizeof(buffer), "a", nullptr), 0);
  // Exactly enough room for the text and its terminator, then one byte less.
  EXPECT_EQ(Pal_strftime(buffer, 11, "%Y-%m-%d", &tm), 11);
  EXPECT_STREQ(buffer, "1994-11-06");
  EXPECT_EQ(Pal_strftime(buffer, 10, "%Y-%m-%d", &tm), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Pal_strftime(buffer, 5, "%B", &tm), 0);  // a cut name fails at the end
  EXPECT_STREQ(buffer, "");
  // "ab" fits into the 6 bytes, but %T adds eight more characters. The part already written is
  // discarded.
  EXPECT_EQ(Pal_strftime(buffer, 6, "ab%T", &tm), 0);  // a pattern that does not fit
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Pal_strftime(buffer, 4, "abcd", &tm), 0);
}

// The numeric conversions agree with the C library's strftime on random times.
TEST_F(LocaleTest, StrftimeMatchesTheCLibrary) {
  // Holds no weekday or month names, no %p and no locale patterns, since those may differ between
  // the two libraries' locales.
  const char *format = "%C %d %e %H %I %j %m %M %S %u %w %y %Y %D %R %T %n%t%%";
  std::mt19937_64 rng(77);
  // The upper end is the last second of 2099 in UTC; the lower end is the start of 1970.
  std::uniform_int_distribution<int64_t> any(0, 4102444799);
  for (int i = 0; i < 3000; ++i) {
    int64_t s = any(rng);
    time_t t = static_cast<time_t>(s);
    struct tm tm;
    // Uses UTC, so the result does not depend on the time zone of the machine.
    gmtime_r(&t, &tm);
    char want[128], got[128];
    size_t n = strftime(want, sizeof(want), format, &tm);
    ASSERT_GT(n, 0u);
    // The C library leaves the terminator out of its count, hence the + 1.
    EXPECT_EQ(Pal_strftime(got, sizeof(got), format, &tm), static_cast<int>(n) + 1);
    EXPECT_STREQ(got, want) << s;
    struct tm ours;
    std::memset(&ours, 0, sizeof(ours));
    // Breaks the same second down a second time with the engine's own function. Printing it with
    // %j, %u and %w also checks the weekday and the day of the year against gmtime_r.
    Pal_time_to_struct(&ours, s);
    Pal_strftime(got, sizeof(got), format, &ours);
    EXPECT_STREQ(got, want) << s;
  }
}

}  // namespace
