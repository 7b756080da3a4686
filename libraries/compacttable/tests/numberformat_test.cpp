// The number formatter: built-in ids, values as text, dates and times, fractions, numeric sections and masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "compacttable/numberformat.h"
#include "compacttable/services.h"
#include "ct_fixture.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "numberformat_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "ssheet/general.h"
#include "testsupport/testsupport.h"

using namespace compacttable_internal;

namespace {

// Words that differ from the formatter's own TRUE, so a test can tell which side supplied the
// text.
const char *testBoolean(const WenaxContext *, int flag) { return flag ? "WAHR" : "FALSCH"; }

// Starts from an empty table, so booleanText stays null unless asked for; the formatter then uses
// its own word.
CompactTable_EngineServices engineTable(bool withWords) {
  CompactTable_EngineServices t = {};
  t.applyGeneralFormat = SSheet_applyGeneralFormat;
  t.toDecimal = SSheet_toDecimal;
  t.toScientific = SSheet_toScientific;
  if (withWords) t.booleanText = testBoolean;
  return t;
}
// Both tables have static storage, so they outlive every test that installs their address.
const CompactTable_EngineServices kEngine = engineTable(false);
const CompactTable_EngineServices kEngineWithWords = engineTable(true);

// Gives each test a fresh context with fixed locale patterns, and helpers that build a request,
// decode it and turn the result into UTF-8 for comparison.
class NumberFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"NumberFormatTests");
    ASSERT_NE(ctx_->properties, nullptr);
    // Fixed patterns make the results predictable: ids 14 and 22 and the [$-F400] format print day
    // first and a 24-hour clock in the tests below.
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleDateShort", "dd/mm/yyyy", 0);
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleDateAndTime", "dd/mm/yyyy hh:mm", 0);
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleTime", "hh:mm:ss", 0);
    CompactTable_installEngineServices(&kEngine);
  }
  void TearDown() override {
    // Teardown runs backwards through SetUp. The context goes last, because the calls before it
    // still use it and read its properties.
    CompactTable_installEngineServices(nullptr);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // Fills a request with the usual settings; flags of 1 means zeros are shown. The request only
  // holds the pointers to format and value, so both must stay alive until decoding is done.
  CompactTable_DataFormatRequest request(uint16_t id, const char16_t *format, uint32_t kind, const void *value,
                                         int32_t flags = 1, const char *locale = "en-gb") {
    CompactTable_DataFormatRequest r = {};
    r.formatId = id;
    r.formatString = format;
    r.valueKind = kind;
    r.value = value;
    r.flags = flags;
    r.context = ctx_;
    r.generalWidth = compacttable_format::kPlainGeneralWidth;
    r.locale = locale;
    r.bufferSize = compacttable_format::kDefaultBufferSize;
    return r;
  }
  // The text of a double, "<null>" for none, "error N" on failure.
  std::string show(uint16_t id, const std::string &format, double value, int32_t flags = 1,
                   const char *locale = "en-gb", int32_t *colour = nullptr) {
    // A named local, because the request keeps a pointer into it. An empty format is passed on as
    // null, which is how the built-in ids are tested.
    std::u16string f = qz_test::utf16(format);
    CompactTable_DataFormatRequest r =
        request(id, format.empty() ? nullptr : f.c_str(), CompactTable_Value_Double, &value, flags, locale);
    CompactTable_SharedString out = {};
    long err = CompactTable_decodeXLSDataFormat(&r, &out);
    if (err != 0) return "error " + std::to_string(err);
    // Copied out before the result is freed; the colour is written only on success.
    std::string s = qz_test::utf8(out.text);
    if (colour != nullptr) *colour = out.colourFlag;
    // Freeing needs the request as well as the result, since the text may be in room the caller
    // lent or belong to the value itself.
    CompactTable_DataFormat_freeResult(&r, &out);
    return s;
  }
  // The text of the request, "error N" on failure.
  static std::string decoded(const CompactTable_DataFormatRequest &r) {
    CompactTable_SharedString out = {};
    long err = CompactTable_decodeXLSDataFormat(&r, &out);
    if (err != 0) return "error " + std::to_string(err);
    std::string s = qz_test::utf8(out.text);
    CompactTable_DataFormat_freeResult(&r, &out);
    return s;
  }
  // Id 164 is the one these tests use whenever the format string, not the id, decides the output.
  std::string custom(const std::string &format, double value, const char *locale = "en-gb") {
    return show(164, format, value, 1, locale);
  }

  // Made in SetUp and freed in TearDown; requests only borrow it.
  WenaxContext *ctx_ = nullptr;
};

std::string u8(const std::u16string &s) { return qz_test::utf8(s.c_str()); }

TEST_F(NumberFormat, ZeroWithoutTheShowZerosFlagIsASpaceForEveryId) {
  // With flags of 0 a zero gives a single space before id or format matter; with the flag set, id
  // 9 prints 0%.
  for (int id = 0; id < 60; id++) EXPECT_EQ(show(static_cast<uint16_t>(id), "0.00", 0.0, 0), " ") << id;
  EXPECT_EQ(show(9, "", 0.0, 1), "0%");
}

struct IdCase {
  uint16_t id;
  double value;
  const char *locale;
  std::string text;
};

TEST_F(NumberFormat, BuiltInIds) {
  // The values are built from parts of a day: 0.5 / 24 is half an hour, and 13.0 / 24 + 5.0 / 1440
  // is 13:05. A value of 1.5 days gives 36:00:00 with id 46, which counts hours past a day, but
  // 00:00 with id 45, which shows only minutes and seconds within the hour. Serial 45000 is 15
  // March 2023.
  const IdCase cases[] = {
      {18, 0.5 / 24, "en-gb", "12:30 AM"},
      {18, 13.0 / 24 + 5.0 / 1440, "en-gb", "1:05 PM"},
      {19, 0.5 / 24 + 5.0 / 86400, "en-gb", "12:30:05 AM"},
      {20, 13.0 / 24 + 5.0 / 1440, "en-gb", "13:05"},
      {46, 1.5, "en-gb", "36:00:00"},
      {45, 1.5, "en-gb", "00:00"},
      {47, 1.5 / 86400 + 90.0 / 86400, "en-gb", "01:31.5"},
      {30, 45000, "en-gb", "03/15/23"},
      {15, 45000, "en-gb", "15-Mar-23"},
      {16, 45000, "en-gb", "15-Mar"},
      {17, 45000, "en-gb", "Mar-23"},
      {31, 45000, "en-gb", u8(u"2023\u5E743\u670815\u65E5")},
      {55, 45000, "en-gb", u8(u"2023\u5E743\u6708")},
      {56, 45000, "en-gb", u8(u"3\u670815\u65E5")},
      {32, 0.5 + 7.0 / 1440, "en-gb", u8(u"12\u664207\u5206")},
      {39, -1234.5, "en-gb", "(1,234.50)"},
      {39, -1234.5, "ja-jp", "-1,234.50"},
      {39, 1234.5, "en-gb", "1,234.50"},
      {9, 0.125, "en-gb", "13%"},
      {10, -0.125, "en-gb", "-12.50%"},
      {11, 12345, "en-gb", "1.23E+04"},
      {12, 0.5, "en-gb", "  1/2"},
      {13, 3.14159, "en-gb", "3  1/7"},
      {14, 45000, "en-gb", "15/03/2023"},
      {22, 45000.75, "en-gb", "15/03/2023 18:00"},
      {48, 12345, "en-gb", "12.3E+3"},
      {0, 1234.5, "en-gb", "1234.5"},
      {49, 7, "en-gb", "7"},
  };
  for (const IdCase &c : cases) EXPECT_EQ(show(c.id, "", c.value, 1, c.locale), c.text) << c.id << " " << c.value;
}

TEST_F(NumberFormat, ColourTokens) {
  int32_t colour = 0;
  // Id 40 has a red negative section, so colourFlag is 1 for -2. The same variable then goes back
  // to 0 for 2, which shows the flag is written on each decode.
  EXPECT_EQ(show(40, "", -2, 1, "en-gb", &colour), "(2.00)");
  EXPECT_EQ(colour, 1) << "the negative section is red";
  EXPECT_EQ(show(40, "", 2, 1, "en-gb", &colour), "2.00");
  EXPECT_EQ(colour, 0);
  struct {
    const char16_t *section;
    // The loop below compares only the sign: 0 or more expects a colour to be found, -1 expects
    // none.
    int colour;  // -1 none
  } cases[] = {{u"[Red]0", 12}, {u"[Blue]0", 2}, {u"[Black]0", 1}, {u"[Cyan]0", 0}, {u"[Green]0", 6},
               {u"[Magenta]0", 3}, {u"[White]0", 16}, {u"[Yellow]0", 15}, {u"[Color10]0", 0}, {u"[$-409]0", -1},
               {u"0;[Red]0", -1}, {u"[B", -1}, {u"0", -1}};
  // Only a colour token in the first section counts, so 0;[Red]0 has none; neither has [$-409],
  // which is a locale, nor [B, whose bracket is never closed.
  for (const auto &c : cases) {
    Edr_Style_Color colourOut = {};
    int has = CompactTable_getFormatColor(c.section, &colourOut);
    EXPECT_EQ(has, c.colour >= 0) << qz_test::utf8(c.section);
  }
}

TEST_F(NumberFormat, ValuesAsText) {
  int32_t flag = 1;
  // What value points to depends on the kind: an int32_t for a boolean or integer, the characters
  // themselves for a text, a CompactTable_SharedString for a rich string.
  CompactTable_DataFormatRequest r = request(0, nullptr, CompactTable_Value_Boolean, &flag);
  CompactTable_SharedString out = {};
  ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
  EXPECT_EQ(qz_test::utf8(out.text), "TRUE");
  CompactTable_DataFormat_freeResult(&r, &out);
  CompactTable_installEngineServices(&kEngineWithWords);
  // The request points at flag, so changing it here changes what the next decode reads without
  // building a new request.
  flag = 0;
  ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
  EXPECT_EQ(qz_test::utf8(out.text), "FALSCH") << "the engine's localised word";
  CompactTable_DataFormat_freeResult(&r, &out);

  const char *error = "#DIV/0!";
  r = request(0, nullptr, CompactTable_Value_Text, error);
  ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
  EXPECT_EQ(qz_test::utf8(out.text), "#DIV/0!");
  CompactTable_DataFormat_freeResult(&r, &out);

  int32_t dummy = 0;
  // These kinds have no printable value, so each gives a fixed word whatever the value holds.
  for (auto [kind, text] : {std::pair<uint32_t, const char *>{6, "unsupport"}, {7, "array type"}, {9, "unsupport"}}) {
    r = request(0, nullptr, kind, &dummy);
    ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
    EXPECT_EQ(qz_test::utf8(out.text), text);
    CompactTable_DataFormat_freeResult(&r, &out);
  }
  // Here success comes with a null text, so a caller has to check the pointer before reading it.
  for (uint32_t kind : {0u, 8u}) {
    r = request(0, nullptr, kind, &dummy);
    ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
    EXPECT_EQ(out.text, nullptr);
  }
  EXPECT_EQ(CompactTable_decodeXLSDataFormat(nullptr, &out), 16);
  EXPECT_EQ(CompactTable_decodeXLSDataFormat(&r, nullptr), 16);
  // r still has kind 8 from the loop above. A null value is refused even for a kind that would
  // give no text.
  r.value = nullptr;
  EXPECT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 16);

  int32_t integer = 42;
  r = request(0, nullptr, CompactTable_Value_Integer, &integer);
  ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
  EXPECT_EQ(qz_test::utf8(out.text), "42");
  CompactTable_DataFormat_freeResult(&r, &out);
}

// A rich string is shown with its fix-ups, but the shared string it came from keeps its text.
// A General number's or a numeric section's text goes into the room the caller lends when it fits with its
// zero, and is the same text the heap result holds; freeing leaves the room alone. Other results still come
// from the heap.
TEST_F(NumberFormat, ShortNumberTextsUseTheLentRoomWhenTheyFit) {
  // One value, printed once without and once with lent room. The kind decides whether integer or
  // number is used.
  struct Case {
    const char *name;
    uint16_t id;
    uint32_t kind;
    int32_t integer;
    double number;
    // Counted in UTF-16 units, including the closing zero: 1234 needs 5, so a room of 4 is too
    // small, and 1234.000 needs 9, so 8 is too small.
    uint32_t room;
    uint32_t width;  // 0: printed plainly
    // Whether the text is expected in the lent room rather than on the heap.
    bool lent;
    const char16_t *format = nullptr;
  } cases[] = {
      {"an integer", 0, CompactTable_Value_Integer, 1234567, 0, 32, 0, true},
      {"a negative double", 0, CompactTable_Value_Double, 0, -2.5, 32, 0, true},
      {"a double within a width", 0, CompactTable_Value_Double, 0, 12345678901.0, 32, 8 * 256, true},
      {"a text one unit too long for the room", 0, CompactTable_Value_Integer, 1234, 0, 4, 0, false},
      {"a text that just fits", 0, CompactTable_Value_Integer, 1234, 0, 5, 0, true},
      {"the text format", 49, CompactTable_Value_Integer, 42, 0, 32, 0, true},
      {"a built-in percentage", 9, CompactTable_Value_Double, 0, 0.5, 32, 0, false},
      {"a boolean", 0, CompactTable_Value_Boolean, 1, 0, 32, 0, false},
      {"a numeric section", 164, CompactTable_Value_Double, 0, -1234.5, 32, 0, true, u"#,##0.00_);[Red](#,##0.00)"},
      {"a negative zero section without its minus", 164, CompactTable_Value_Double, 0, -0.001, 32, 0, true, u"0.00"},
      {"a numeric section with substituted digits", 164, CompactTable_Value_Double, 0, 12, 32, 0, true,
       u"[$-2000000]0"},
      {"a numeric section one unit too long", 164, CompactTable_Value_Double, 0, 1234, 8, 0, false, u"0.000"},
      {"a numeric section that just fits", 164, CompactTable_Value_Double, 0, 1234, 9, 0, true, u"0.000"},
      {"a date", 164, CompactTable_Value_Double, 0, 45000, 32, 0, false, u"dd/mm/yyyy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cast gives both arms of the conditional a common type, a pointer to const void.
    const void *value = c.kind == CompactTable_Value_Double ? static_cast<const void *>(&c.number) : &c.integer;
    // Decoded without room first, to get the text that the second decode has to match.
    CompactTable_DataFormatRequest heap = request(c.id, c.format, c.kind, value);
    if (c.width != 0) heap.generalWidth = c.width;
    CompactTable_SharedString expected = {};
    ASSERT_EQ(CompactTable_decodeXLSDataFormat(&heap, &expected), 0);
    char16_t room[32];
    // A fill that shows afterwards whether the room was written.
    std::fill(std::begin(room), std::end(room), u'#');
    // A copy that differs only in the room, so any difference in the text must come from there.
    CompactTable_DataFormatRequest lent = heap;
    lent.shortText = room;
    lent.shortTextUnits = c.room;
    CompactTable_SharedString got = {};
    ASSERT_EQ(CompactTable_decodeXLSDataFormat(&lent, &got), 0);
    // Compares pointers, not characters: this tells where the text lives.
    EXPECT_EQ(got.text == room, c.lent);
    EXPECT_EQ(qz_test::utf8(got.text), qz_test::utf8(expected.text));
    EXPECT_EQ(got.colourFlag, expected.colourFlag);
    if (!c.lent) {
      EXPECT_EQ(room[0], u'#') << "the room was written";
    }
    CompactTable_DataFormat_freeResult(&lent, &got);
    // The result lets go of its text either way; for lent room only the pointer is cleared and the
    // characters stay.
    EXPECT_EQ(got.text, nullptr);
    if (c.lent) {
      EXPECT_EQ(qz_test::utf8(room), qz_test::utf8(expected.text)) << "freeing changed the room";
    }
    CompactTable_DataFormat_freeResult(&heap, &expected);
  }
}

TEST_F(NumberFormat, RichStringFixUpsLeaveTheSharedStringAlone) {
  // The text carries each kind of fix-up: a backslash, which becomes a yen sign for ja-jp only,
  // and the unit 0x80, which becomes the euro sign in both locales. 0x81 stays as it is.
  char16_t original[] = {u'C', u':', u'\\', 0x80, 0x81, 0};
  CompactTable_SharedString value = {};
  value.text = original;
  for (const char *locale : {"ja-jp", "en-gb"}) {
    CompactTable_DataFormatRequest r = request(0, nullptr, CompactTable_Value_RichString, &value, 1, locale);
    CompactTable_SharedString out = {};
    ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
    std::u16string expected = std::strcmp(locale, "ja-jp") == 0 ? u"C:\u00A5\u20AC\u0081" : u"C:\\\u20AC\u0081";
    EXPECT_EQ(std::u16string(out.text), expected) << locale;
    // The source array is checked after decoding, because the fix-ups have to be made in a copy.
    EXPECT_EQ(std::u16string(original), (std::u16string{u'C', u':', u'\\', 0x80, 0x81})) << locale;
    CompactTable_DataFormat_freeResult(&r, &out);
  }
  char16_t plain[] = u"plain";
  value.text = plain;
  CompactTable_DataFormatRequest r = request(0, nullptr, CompactTable_Value_RichString, &value);
  CompactTable_SharedString out = {};
  ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
  EXPECT_EQ(out.text, plain) << "a text without fix-ups is the value's own";
  // plain is an array on the stack, so freeing has to recognise a text borrowed from the value and
  // leave it alone.
  CompactTable_DataFormat_freeResult(&r, &out);
}

TEST_F(NumberFormat, YearsPastTenThousandPrintInFull) {
  // 1 January 10000 and later: the text holds every digit and nothing overruns.
  EXPECT_EQ(show(31, "", 2958466), u8(u"10000\u5E741\u67081\u65E5"));
  // Serial 2958465 is the last day of 9999; one more is 1 January 10000, where the year grows to
  // five digits.
  EXPECT_EQ(show(58, "", 2958465), u8(u"9999\u5E7412\u670831\u65E5"));
  // So far out, the exact year is not checked, only that the year sign is still in the text and
  // was not cut off.
  EXPECT_EQ(show(55, "", 1e11).find("\u5E74") != std::string::npos, true);
}

// A format, a value and the text expected; locale comes last so that a row can leave it out and
// get en-gb.
struct FormatCase {
  const char *format;
  double value;
  std::string text;
  const char *locale = "en-gb";
};

TEST_F(NumberFormat, Dates) {
  // Serial 60 is 29 February 1900, a day the real calendar lacks, so 59 and 61 fall on either side
  // of it and serial 0 is the last day of 1899. Times round to whole seconds: 0.99999 of a day is
  // 86399.1 seconds and stays 23:59:59, while 0.999999 is 86399.9 and wraps to 00:00:00. Serials
  // 43585 and 43586 lie on either side of a change of Japanese era, where the year count goes from
  // 31 to 1.
  const FormatCase cases[] = {
      {"d/m/yyyy", 59, "28/2/1900"},
      {"d/m/yyyy", 60, "29/2/1900"},
      {"d/m/yyyy", 61, "1/3/1900"},
      {"d/m/yyyy", 0, "31/12/1899"},
      {"hhmm", 0.75 + 7.0 / 1440, "1807"},
      {"h\"h\"mm", 0.75 + 7.0 / 1440, "18h07"},
      {"dd mm", 45000, "15 03"},
      {"dd/mm/yyyy", 45000, "15/03/2023"},
      {"h:m", 45000.5, "12:3"},
      {"hh:mm", 0.75 + 7.0 / 1440, "18:07"},
      {"mm:ss", 90.0 / 86400, "01:30"},
      {"hh:mm:ss", 0.99999, "23:59:59"},
      {"hh:mm:ss", 0.999999, "00:00:00"},
      {"[h]:mm:ss", 1.25, "30:00:00"},
      {"ss.00", 1.5 / 86400, "01.50"},
      {"[mm]:ss", 90.0 / 86400, ":30"},
      {"ggge", 43586, u8(u"\u4EE4\u548C1"), "ja-jp"},
      {"ggge", 43586, "2019", "en-gb"},
      {"ge", 43585, "H31", "ja-jp"},
      {"[$-411]ggge", 43586, u8(u"\u4EE4\u548C1")},
      {"ddd dddd", 45000, "Wed Wednesday"},
      {"mmm mmmm mmmmm", 45000, "Mar March M"},
      {"yy-m-d h AM/PM", 45000.75, "23-3-15 6 PM"},
      {"h:mm AM/PM", 45000, "12:00 AM"},
      {"\"Day\" d", 45000, "Day 15"},
      {"d\\d", 45000, "15d"},
      {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", 45000, "15 March 2023"},
      {"[$-F400]h:mm:ss\\ AM/PM", 0.5, "12:00:00"},
      {"dd/mm/yyyy;@", 45000, "15/03/2023"},
      {"mmm/mmmm aaaa", 45000, u8(u"3/3\u6708 \u6C34\u66DC\u65E5"), "ja-jp"},
      {"[$-412]mmmm ddd", 45000, u8(u"3\uC6D4 \uC218")},
  };
  // Set in this test only. The [$-F800] case prints by this pattern, 15 March 2023, not by the one
  // written after its token.
  Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleDateLong", "dd mmmm yyyy", 0);
  for (const FormatCase &c : cases) EXPECT_EQ(custom(c.format, c.value, c.locale), c.text) << c.format;
  // Flags of 3 add the bit for the 1904 system, in which serial 0 is 1 January 1904.
  EXPECT_EQ(show(164, "d/m/yyyy", 0, 3), "1/1/1904") << "the 1904 system";
  // Serials far outside the calendar still give a text, whatever era they fall before.
  for (double v : {-1e300, 1e300})
    EXPECT_FALSE(custom("ggge yyyy", v, "ja-jp").empty()) << v;
}

TEST_F(NumberFormat, DateSerialConversion) {
  DateFields f;
  cnvDateTime(&f, nullptr, 0, 0, 1);
  // Packs the date into one number for a single comparison. Months count from 0, hence the added
  // 1: year 1900, month 0, day 1 gives 19000101.
  EXPECT_EQ(f.year * 10000 + (f.month + 1) * 100 + f.day, 19000101);
  // Weekdays run from Sunday as 0, and serial 1 fixes the cycle: for 45000, (45000 - 1) % 7 is 3,
  // the Wednesday that the date tests expect.
  EXPECT_EQ(f.weekday, 0) << "serial 1 is a Sunday";
  cnvDateTime(&f, nullptr, 0, 0, 0);
  EXPECT_EQ(f.year * 10000 + (f.month + 1) * 100 + f.day, 18991231);
  cnvDateTime(&f, nullptr, 0, 0, 2958465);  // 31 December 9999
  EXPECT_EQ(f.year * 10000 + (f.month + 1) * 100 + f.day, 99991231);
  int32_t sub = -1;
  // Asks for three decimals of a second: 1.2344 seconds splits into 1 whole second and 234
  // thousandths.
  cnvDateTime(&f, &sub, 0, 3, 1.2344 / 86400);
  EXPECT_EQ(f.seconds, 1);
  EXPECT_EQ(sub, 234);
  // Hostile serials give some date, never undefined arithmetic.
  for (double v : {1e300, -1e300, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    cnvDateTime(&f, &sub, 2, 1, v);
    EXPECT_GE(f.month, 0);
    EXPECT_LE(f.month, 11);
  }
}

TEST_F(NumberFormat, ALongDateFormatDropsWholeTokens) {
  std::string format;
  // Uncut, this would be 20 times the six characters of March and a space, 120 in all.
  for (int i = 0; i < 20; i++) format += "mmmm ";
  std::string s = custom(format, 45000);
  // Ten names with their spaces take 60 units. The five letters of an eleventh would reach 65, so
  // it is left out whole and the text ends in a space.
  EXPECT_LE(qz_test::utf16(s).size(), 63u);
  EXPECT_EQ(s.substr(0, 6), "March ");
  EXPECT_EQ(s.back(), ' ') << "no name is cut";
}

TEST_F(NumberFormat, Fractions) {
  // A fixed denominator is kept and not reduced: 1.3 leaves 0.3, and 0.3 * 8 = 2.4 rounds to 2/8.
  // A fraction that rounds to a whole number disappears, so 2.9999 prints as 3, and a denominator
  // of x or 0 gives an empty text. The escaped question marks keep the compiler from reading two
  // of them and a slash as a trigraph.
  const FormatCase cases[] = {
      {"# ?/?", 0.5, "  1/2"},      {"# ?\?/?\?", 3.14159, "3  1/7"}, {"# ?\?/?\?", 2.9999, "3"},
      {"# ?/8", 1.3, "1 2/8"},      {"# ?/8", -0.25, "- 2/8"},     {"# ?/8", 2, "2"},
      {"# ?\?\?/?\?\?", 0.333, "  1/3"}, {"# ?/x", 0.5, ""},          {"# ?/0", 0.5, ""},
      {"# ?/?", -1.5, "-1  1/2"},
  };
  for (const FormatCase &c : cases) EXPECT_EQ(custom(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST_F(NumberFormat, Numbers) {
  // A comma after the last digit place divides by a thousand: 1234567 becomes 1234.567 and prints
  // as 1,235, and two commas divide by a million. A negative number that rounds to zero loses its
  // minus. In ##0.0E+0 the exponent moves in steps of three, so 12345 prints as 12.3E+3. A
  // condition such as [<=9999999] picks the section in place of the sign.
  const FormatCase cases[] = {
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0.00", -0.001, "0.00"},
      {"#,##0,", 1234567, "1,235"},
      {"0,,", 1234567890, "1235"},
      {"0.00;(0.00)", -2.5, "(2.50)"},
      {"0.00", -2.5, "-2.50"},
      {"0.0%", 0.1234, "12.3%"},
      {"[$\u20AC-407] #,##0", 1000, "\u20AC 1,000"},
      {"\u20AC#,##0", 1000, "1,000"},
      {"0.##", 1.5, "2"},
      {"00000", 123, "00123"},
      {"###\\-####", 5551234, "555-1234"},
      {"###-####", 5551234, "555-1234"},
      {"000\\-00\\-0000", 123456789, "123456789"},
      {"[<=9999999]###-####;(###) ###-####", 5551234, "555-1234"},
      {"[<=9999999]###-####;(###) ###-####", 5551234567, "(555) 123-4567"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"[$-2000000]0", 12, u8(u"\u0661\u0662")},
      {"[$-D000000]0", 12, u8(u"\u0E51\u0E52")},
      {"[$-11000000]0", 12, "12"},
      {"\"\\\"#,##0", 5, u8(u"\u00A55"), "ja-jp"},
      {"\"\\\"#,##0", 5, "\\5"},
      {"0 \"units\"", 3, "3 units"},
      {"#,##0_);(#,##0)", -5, "(5)"},
      {"General", 1.5, "1.5"},
      {"@", 2.5, "2.5"},
      {"0;-0;\"zero\"", 0, "zero"},
  };
  for (const FormatCase &c : cases) EXPECT_EQ(custom(c.format, c.value, c.locale), c.text) << c.format;
}

// The class a caller keeps for a format string chooses the renderer that the string alone would, so every
// value prints the same with it as without it.
TEST_F(NumberFormat, AKeptFormatClassPrintsAsTheFormatAlone) {
  struct {
    const char16_t *format;
    uint8_t renderer;
    // The digits to print with, taken from the bracketed locale code: the hexadecimal digit in
    // front of the last six, so 2000000 gives 2 and D000000 gives 13. A format without such a code
    // has 0.
    uint8_t numeralCode;
  } cases[] = {
      {u"0.00E+00", CompactTable_Renderer_Scientific, 0},
      {u"[$-2000000]##0.0E+0", CompactTable_Renderer_Scientific, 2},
      {u"00000", CompactTable_Renderer_Mask, 0},
      {u"###\\-####", CompactTable_Renderer_Mask, 0},
      {u"[<=9999999]###-####;(###) ###-####", CompactTable_Renderer_Mask, 0},
      {u"# ?/?", CompactTable_Renderer_Fraction, 0},
      {u"# ?/8", CompactTable_Renderer_Fraction, 0},
      {u"# ?/x", CompactTable_Renderer_Fraction, 0},
      {u"dd/mm/yyyy hh:mm", CompactTable_Renderer_DateTime, 0},
      {u"[$-D000000]d mmm", CompactTable_Renderer_DateTime, 13},
      {u"[h]:mm:ss", CompactTable_Renderer_DateTime, 0},
      {u"0 USD", CompactTable_Renderer_DateTime, 0},
      {u"#,##0.00_);[Red](#,##0.00)", CompactTable_Renderer_Numeric, 0},
      {u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"??_);_(@_)", CompactTable_Renderer_Numeric, 0},
      {u"\"$\"#,##0", CompactTable_Renderer_Numeric, 0},
      {u"0.0%;-0.0%;\"zero\"", CompactTable_Renderer_Numeric, 0},
      {u"[$-2000000]0", CompactTable_Renderer_Numeric, 2},
      {u"General", CompactTable_Renderer_General, 0},
      {u"@", CompactTable_Renderer_General, 0},
  };
  // Both signs, zero, values that round to zero and very large ones, so that every section of a
  // format and the edges of each renderer are reached.
  const double values[] = {0, 1, -1, 0.5, -0.004, 1234.5678, -98765.4321, 45000.75, 1e20, -1e-20};
  for (const auto &c : cases) {
    SCOPED_TRACE(qz_test::utf8(c.format));
    CompactTable_FormatClass known = {};
    ASSERT_EQ(CompactTable_classifyFormat(c.format, &known), 0);
    EXPECT_EQ(known.renderer, c.renderer);
    EXPECT_EQ(known.numeralCode, c.numeralCode);
    for (double value : values) {
      CompactTable_DataFormatRequest alone = request(164, c.format, CompactTable_Value_Double, &value);
      CompactTable_DataFormatRequest kept = alone;
      // The only difference between the two requests, so the pair shows that a kept class changes
      // neither text nor colour.
      kept.formatClass = &known;
      CompactTable_SharedString expected = {}, got = {};
      ASSERT_EQ(CompactTable_decodeXLSDataFormat(&alone, &expected), 0);
      ASSERT_EQ(CompactTable_decodeXLSDataFormat(&kept, &got), 0);
      EXPECT_EQ(qz_test::utf8(got.text), qz_test::utf8(expected.text)) << value;
      EXPECT_EQ(got.colourFlag, expected.colourFlag) << value;
      CompactTable_DataFormat_freeResult(&alone, &expected);
      CompactTable_DataFormat_freeResult(&kept, &got);
    }
  }
  // A class not yet worked out is worked out for the value; a null string or out is refused.
  CompactTable_FormatClass unknown = {};
  double value = 1234.5;
  CompactTable_DataFormatRequest r = request(164, u"0.00E+00", CompactTable_Value_Double, &value);
  // Decoding only reads the class. While it is unknown the format is classified again for each
  // value, so a caller that wants to save that work has to call CompactTable_classifyFormat
  // itself.
  r.formatClass = &unknown;
  EXPECT_EQ(decoded(r), "1.23E+03");
  EXPECT_EQ(unknown.renderer, CompactTable_Renderer_Unknown) << "the caller's class is its own to fill";
  EXPECT_EQ(CompactTable_classifyFormat(nullptr, &unknown), 16);
  EXPECT_EQ(CompactTable_classifyFormat(u"0", nullptr), 16);
}

TEST_F(NumberFormat, DateFormatTest) {
  // Only the first section counts, so 0;d is no date, and letters inside quotes or a colour token
  // are passed over. An elapsed-time token such as [h] does count. General has to be known as a
  // whole word, in either case, since g and e are themselves date letters.
  struct {
    const char16_t *format;
    int isDate;
  } cases[] = {{u"General", 0}, {u"GENERAL", 0}, {u"0.00", 0},      {u"dd/mm/yyyy", 1}, {u"[h]:mm", 1},
               {u"\"d\"0", 0},  {u"[Red]0", 0},  {u"0 USD", 1},     {u"0;d", 0},         {u"\\h0", 1},
               {u"[$-409]0", 0}, {u"aaa", 1},    {u"ge", 1}};
  for (const auto &c : cases) {
    int isDate = -1;
    EXPECT_EQ(CompactTable_isDTFormat(&isDate, c.format), 0);
    EXPECT_EQ(isDate, c.isDate) << qz_test::utf8(c.format);
  }
  // Starts at neither answer, to show that a null format still writes 0.
  int isDate = 5;
  EXPECT_EQ(CompactTable_isDTFormat(&isDate, nullptr), 0);
  EXPECT_EQ(isDate, 0);
  EXPECT_EQ(CompactTable_isDTFormat(nullptr, u"d"), 16);
}

TEST_F(NumberFormat, Sections) {
  double positive = 2, negative = -2, zero = 0;
  int32_t integer = -3;
  // The second argument is the value kind, and it decides how the pointer is read: as a double for
  // 3, as an int32_t for 2. Sections count from 0: positive, negative, zero.
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&positive, 3), 0);
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&negative, 3), 1);
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&zero, 3), 2);
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&integer, 2), 1);
  // Kinds 1 and 5 give section 3 and kind 4 gives 4, although the value passed is negative: for
  // these the sign plays no part.
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&integer, 1), 3);
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&integer, 5), 3);
  EXPECT_EQ(CompactTable_getFmtSectionFromCellValue(&integer, 4), 4);
  const char16_t *format = u"a;b;c";
  const char16_t *p = format;
  CompactTable_getFormattingStringSection(&p, 2);
  // The pointer is moved in place to the start of the section: two letters and two semicolons are
  // skipped, so section c begins at offset 4.
  EXPECT_EQ(p, format + 4);
  p = format;
  CompactTable_getFormattingStringSection(&p, 3);
  EXPECT_EQ(p, format) << "fewer sections leave the pointer";
}

TEST_F(NumberFormat, ThousandsSeparatorsNeverOverrun) {
  // A number of 300 digits: grouped, it is far past 255 characters.
  std::string digits(300, '7');
  std::vector<char> buffer(digits.begin(), digits.end());
  // Fills the rest with zeros, which both ends the digits and leaves room for the separators added
  // in place.
  buffer.resize(1024, 0);
  check1000SeparatorFormat(u"#,##0", buffer.data(), buffer.size(), nullptr);
  std::string grouped(buffer.data());
  // The first group needs no separator, so 300 digits take (300 - 1) / 3 = 99 of them.
  EXPECT_EQ(grouped.size(), 300u + 99u);
  EXPECT_EQ(grouped.substr(0, 8), "777,777,");
  // Where the grouped text would not fit, it stays as it is with the done flag clear.
  std::vector<char> small(digits.begin(), digits.end());
  // Holds the 300 digits and a zero but not the 400 bytes the grouped text needs.
  small.resize(310, 0);
  // Starts set, so that the function has to clear it.
  int done = 1;
  check1000SeparatorFormat(u"#,##0", small.data(), small.size(), &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(std::string(small.data()), digits);
  // 1e200 has 201 digits and so 66 separators, this time through the whole formatter.
  EXPECT_EQ(custom("#,##0", 1e200).size(), 201u + 66u);
}

TEST_F(NumberFormat, SmallBuffersCut) {
  double value = 123456789;
  CompactTable_DataFormatRequest r = request(164, u"#,##0.00", CompactTable_Value_Double, &value);
  // The size includes the closing zero: four characters of 123,456,789.00 are left, ending at the
  // first separator.
  r.bufferSize = 5;
  CompactTable_SharedString out = {};
  ASSERT_EQ(CompactTable_decodeXLSDataFormat(&r, &out), 0);
  EXPECT_EQ(qz_test::utf8(out.text), "123,");
  CompactTable_DataFormat_freeResult(&r, &out);
}

TEST(StyleIndex, TheFirstEqualRuleOrTheListsLength) {
  cttest::Workbook wb;
  cttest::Grid grid;
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint16_t index = 99;
  EXPECT_EQ(CompactTable_locateStyleIndex(grid.get(), rule, &index), 0) << "no workbook";
  EXPECT_EQ(index, 0);
  grid->workbook = wb.get();
  EXPECT_EQ(CompactTable_locateStyleIndex(grid.get(), rule, &index), 0) << "an empty list";
  // Index 0 gets a rule with a font size and index 1 an empty one. The empty rule looked up must
  // pass over the first and match the second.
  Edr_StyleRule *sized = nullptr, *plain = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&sized), 0);
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_FontSize, 120);
  ASSERT_EQ(Edr_StyleRule_addProperty(sized, &p), 0);
  ASSERT_EQ(Edr_StyleRule_create(&plain), 0);
  ASSERT_EQ(ArrayListPtr_add(wb->styleRules, sized), 0);
  ASSERT_EQ(ArrayListPtr_add(wb->styleRules, plain), 0);
  EXPECT_EQ(CompactTable_locateStyleIndex(grid.get(), rule, &index), 1);
  EXPECT_EQ(index, 1);
  // The same property with another size: 140 matches neither the 120 nor the empty rule, so the
  // result is the list's length, 2. The index pointer may be null.
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_FontSize, 140);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  EXPECT_EQ(CompactTable_locateStyleIndex(grid.get(), rule, nullptr), 2) << "none equal: the next index";
  // The grid only borrows the workbook, so the link is taken off before the locals are destroyed.
  // Only rule is freed here, as the other two went into the workbook's list.
  grid->workbook = nullptr;
  Edr_StyleRule_destroy(rule);
}

}  // namespace
