// The date and time functions in both date systems, and typed date and time input with its formats.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "compacttable/compacttable.h"
#include "interpreter_fixture.h"
#include "pal/time.h"
#include "ssheet/cellstyle.h"
#include "ssheet/datetime.h"

namespace {

// Checks date and time handling from two sides: formulas evaluated on a sheet, mostly compared by
// their shown text, and typed text handed straight to the input parser, which yields a serial day
// and a number format. Both fixtures release the frozen clock when torn down, because TODAY, NOW
// and dates typed without a year depend on it. The 1904 system is a flag on the grid for formulas
// but an argument for the parser, and its serials lie 1462 below those of the 1900 system.
class DateFunctions : public sstest::Sheets {
 protected:
  void TearDown() override {
    Pal_setFixedTime(nullptr);
    Sheets::TearDown();
  }
  // Nothing clears the flag again within a test, so 1900 results have to be evaluated before this
  // call.
  void use1904() { grid_->displayFlags |= CompactTable_Display_Date1904; }
};

// Serial 60 is 29 February 1900, a day the real calendar lacks, so weekdays for 60 and 61 are both
// Thursday (5). Months and days outside their range carry over: month 0 of 2020 is December 2019
// (43800) and day 0 of January is 31 December 2019 (43830). A year such as 99 has 1900 added.
TEST_F(DateFunctions, DatesIn1900) {
  checkShown({
      {"DATE(1900,1,1)", "1"},
      {"DATE(1900,2,29)", "60"},
      {"DATE(1900,3,1)", "61"},
      {"DATE(99,1,1)", "36161"},
      {"DATE(2020,13,1)", "44197"},
      {"DATE(2020,0,1)", "43800"},
      {"DATE(2020,1,0)", "43830"},
      {"DATE(2020,-13,1)", "43405"},
      {"DATE(10000,1,1)", "#NUM!"},
      {"DATE(9999,12,31)", "2958465"},
      {"DATE(10001,0,1)", "2958435"},
      {"DATE(-1,1,1)", "#NUM!"},
      {"DATE(\"2020\",1,1)", "43831"},
      {"DAY(60)", "29"},
      {"MONTH(60)", "2"},
      {"DAY(0)", "0"},
      {"MONTH(0)", "1"},
      {"YEAR(0)", "1900"},
      {"DAY(61)", "1"},
      {"YEAR(2958465)", "9999"},
      {"YEAR(2958466)", "#NUM!"},
      {"DAY(-1)", "#NUM!"},
      {"DAY(43835.99999999)", "6"},
      {"YEAR(\"2020-01-05\")", "2020"},
      {"DAY(\"x\")", "#VALUE!"},
      {"WEEKDAY(1)", "2"},
      {"WEEKDAY(1,2)", "1"},
      {"WEEKDAY(1,3)", "0"},
      {"WEEKDAY(0)", "1"},
      {"WEEKDAY(60)", "5"},
      {"WEEKDAY(61)", "5"},
      {"WEEKDAY(1,4)", "#VALUE!"},
      {"WEEKDAY(43835,11)", "7"},
      {"WEEKDAY(43835,16)", "2"},
      {"WEEKDAY(43835,17)", "1"},
      {"DATEVALUE(\"2020-01-05\")", "43835"},
      {"DATEVALUE(\"5 Jan 2020 14:30\")", "43835"},
      {"DATEVALUE(5)", "#VALUE!"},
      {"DATEVALUE(\"x\")", "#VALUE!"},
  });
}

// TIME keeps the fraction of a day, so 25 hours give 1/24. The parts are rounded to the nearest
// second: 0.99999 of a day is 86399.1 seconds, shown as 23:59:59, while 0.999999 is 86399.9 and
// rolls over to 0:00:00.
TEST_F(DateFunctions, Times) {
  checkShown({
      {"TIME(25,0,0)", "0.0416666666666667"},
      {"TIME(0,-1,0)", "#NUM!"},
      {"TIME(0,0,32767)", "0.379247685185185"},
      {"TIME(0,0,32768)", "#NUM!"},
      {"TIME(24,0,0)", "0"},
      {"TIME(32768,0,0)", "#NUM!"},
      {"TIME(12,30,0)", "0.520833333333333"},
      {"HOUR(0.99999)", "23"},
      {"MINUTE(0.99999)", "59"},
      {"SECOND(0.99999)", "59"},
      {"HOUR(0.999999)", "0"},
      {"MINUTE(0.999999)", "0"},
      {"SECOND(0.999999)", "0"},
      {"HOUR(0.5)", "12"},
      {"MINUTE(\"14:30\")", "30"},
      {"SECOND(TIME(1,2,3))", "3"},
      {"TIMEVALUE(\"3:15 PM\")", "0.635416666666667"},
      {"TIMEVALUE(\"x\")", "#VALUE!"},
  });
}

TEST_F(DateFunctions, The1904System) {
  use1904();
  checkShown({
      {"DATE(1902,1,1)", "#NUM!"},
      {"DATE(1904,1,1)", "0"},
      {"DATE(2020,1,5)", "42373"},
      {"DAY(0)", "1"},
      {"YEAR(0)", "1904"},
      {"WEEKDAY(0)", "6"},
      {"DATEVALUE(\"1/1/1904\")", "0"},
  });
}

TEST_F(DateFunctions, TodayAndNowCountTheLocalDayAndTime) {
  const int64_t fixed = 1700000000;  // 14 November 2023 22:13:20 UTC
  Pal_setFixedTime(&fixed);
  struct tm local = {};
  // The expected values come from the machine's own local time, so the test holds in any time
  // zone.
  ASSERT_NE(Pal_localtime(&local, &fixed), nullptr);
  struct tm midnight = local;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  // The local calendar fields are converted as if they were UTC, which gives a whole day number
  // free of the zone offset; 25569 is the serial of 1 January 1970. In UTC the result is 19675 +
  // 25569 = 45244.
  const double day = std::floor(static_cast<double>(Time_mktimeUtc(&midnight)) / 86400) + 25569;
  const double time = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
  sstest::Evaluation today = eval("TODAY()");
  EXPECT_EQ(today.err, 0);
  EXPECT_EQ(today.kind, SSheet_ValueKind_Integer);
  EXPECT_EQ(today.number, day);
  EXPECT_EQ(today.format, 14);
  EXPECT_DOUBLE_EQ(eval("NOW()").number, day + time);
  use1904();
  EXPECT_EQ(eval("TODAY()").number, day - 1462);
  EXPECT_DOUBLE_EQ(eval("NOW()").number, day - 1462 + time);
}

// What typed text becomes.
struct Typed {
  const char *text;
  double serial;  // -1: no date or time
  // Compared only when a serial is expected; for a refused text the parser must report 49,
  // whatever stands here.
  int32_t format;
};

class TypedInput : public sstest::Context {
 protected:
  void TearDown() override {
    Pal_setFixedTime(nullptr);
    Context::TearDown();
  }
  // The starting values -99 and -1 match no expected result, so an output the parser leaves
  // unwritten shows up as a failure.
  void check(const Typed &t, int32_t flags = 0) {
    std::u16string text = qz_test::utf16(t.text);
    double serial = -99;
    int32_t format = -1;
    const long err = SSheet_parseInputForDateTime(ctx_, text.c_str(), flags, nullptr, nullptr, &serial, &format);
    if (t.serial < 0) {
      EXPECT_EQ(err, ssheet_err::kValue) << t.text;
      EXPECT_EQ(format, 49) << t.text;
      return;
    }
    // A failed assertion leaves only this helper, so the caller's remaining cases still run.
    ASSERT_EQ(err, 0) << t.text;
    EXPECT_NEAR(serial, t.serial, 1e-9) << t.text;
    EXPECT_EQ(format, t.format) << t.text;
  }
};

TEST_F(TypedInput, Times) {
  // One colon means hours and minutes unless the last part has a decimal point: 5:30.5 is 330.5
  // seconds. From 24 hours on the value is kept whole, so 25:00 is 25/24, and the format changes
  // to 46.
  const Typed cases[] = {
      {"14:30", 14.5 / 24, 20},
      {"14:30:15", (14 * 3600 + 30 * 60 + 15) / 86400.0, 21},
      {"3:15 PM", 15.25 / 24, 18},
      {"3:15 p", 15.25 / 24, 18},
      {"3:15:20 AM", (3 * 3600 + 15 * 60 + 20) / 86400.0, 19},
      {"12:00 AM", 0, 18},
      {"12:00 PM", 0.5, 18},
      {"13:00 PM", -1, 0},
      {"25:00", 25.0 / 24, 46},
      {"24:00:00", 1, 46},
      {"5:30.5", 330.5 / 86400, 47},
      {"1:75", 2.25 / 24, 20},
      {"12:", 0.5, 20},
      {"14", -1, 0},
      {"", -1, 0},
      {"3:15 PMX", -1, 0},
      {"1:2:3:4", -1, 0},
  };
  for (const Typed &t : cases) check(t);
}

TEST_F(TypedInput, DatesInTheDefaultDayFirstOrder) {
  const int64_t fixed = 1700000000;  // in 2023
  Pal_setFixedTime(&fixed);
  // Dates without a year take the frozen 2023, so 20 Jan is 44946. A second number that cannot be
  // a month is read as a year: 5/20 is 1 May 2020 with format 17. Two-digit years turn at 30,
  // where 29 gives 2029 and 30 gives 1930. A month name may be cut short, but not to two letters.
  const Typed cases[] = {
      {"5/1/2020", 43835, 14},
      {"2020-01-05", 43835, 14},
      {"5 Jan 2020", 43835, 14},
      {"5 January 2020", 43835, 14},
      {"5-jan-2020", 43835, 14},
      {"Jan 5, 2020", 43952, 14},
      {"5 1 2020", -1, 0},
      {"31/2", -1, 0},
      {"5/20", 43952, 17},
      {"Jan 20", 43831, 17},
      {"20 Jan", 44946, 16},
      {"29/2/1900", 60, 14},
      {"29/2/1901", -1, 0},
      {"1/1/99", 36161, 14},
      {"1/1/29", 47119, 14},
      {"1/1/30", 10959, 14},
      {"1/1/10000", -1, 0},
      {"5 Jan 2020 14:30", 43835 + 14.5 / 24, 22},
      {"14:30 5/1/2020", 43835 + 14.5 / 24, 22},
      {"5/1 14:30", 44931 + 14.5 / 24, 22},
      {"-5/1/2020", -1, 0},
      {"5/1/2020x", -1, 0},
      {"Janu 5", 38353, 17},
      {"Ja 5", -1, 0},
  };
  for (const Typed &t : cases) check(t);
  check({"1/1/1904", 0, 14}, CompactTable_Display_Date1904);
  check({"5/1/2020", 43835 - 1462, 14}, CompactTable_Display_Date1904);
}

TEST_F(TypedInput, DatesInTheMonthFirstOrder) {
  // The order of day and month is taken from this pattern, so 5/1/2020 becomes 1 May here.
  Pal_Properties_setString(ctx_, ctx_->properties, SSheet_Key_DateShort, u"mm/dd/yyyy", 0);
  check({"Jan 5, 2020", 43835, 14});
  check({"5/1/2020", 43952, 14});
  const int64_t fixed = 1700000000;  // in 2023
  Pal_setFixedTime(&fixed);
  check({"Jan 20", 44946, 16});
  // February has no day 30, so the number is taken as the year 1930 and the date becomes 1
  // February 1930.
  check({"Feb 30", 10990, 17});
}

}  // namespace
