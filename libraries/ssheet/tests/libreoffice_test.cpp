// The function library against LibreOffice: the formulas of tests/data/libreoffice_results.tsv (made by
// tools/libreoffice_results.py) evaluated over the same data cells give the values LibreOffice cached,
// except the rows listed here, where the engine's own rules decide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// The rows where the engine's result differs on purpose, with the rule that decides.
const std::map<std::string, const char *> kDeliberate = {
    {"OR(\"x\")", "OR skips every text"},
    {"OR(B1)", "OR skips every text"},
    {"TYPE(TRUE())", "a boolean is its own type, 4"},
    {"LEN(1E+021)", "numbers are measured in their General text, 1E+21"},
    {"LEN(TRUE())", "LEN of a boolean is 0"},
    {"REPT(\"ab\",C3)", "a count with a fraction fails"},
    {"SUBSTITUTE(\"aaa\",\"aa\",\"b\",2)", "overlapping occurrences count for the instance"},
    {"CONCATENATE(1.5,TRUE())", "booleans join as TRUE and FALSE"},
    {"DOLLAR(-1234.567)", "no thousands separators"},
    {"DOLLAR(1234.567,0)", "no thousands separators"},
    {"FIXED(1234.567,-2)", "no thousands separators"},
    {"FIXED(1E+020)", "no thousands separators"},
    {"FIXED(2.5,0)", "printf rounds an exact half to even"},
    {"AVERAGE(TRUE(),3)", "booleans given directly are not collected"},
    {"MODE(5,6,7)", "no repeated value is #N/A"},
    {"STDEVP(\"1\",\"2\")", "numeric texts alone do not pass STDEVP's test"},
    {"STDEV(\"1\",\"2\")", "numeric texts given directly are collected"},
    {"COUNT(1,\"2\",\"x\",TRUE())", "booleans are not counted"},
    {"BIN2DEC(12)", "a digit outside the base is #NUM!"},
    {"DEC2BIN(512)", "binary output holds -512 to 512"},
    {"DEC2BIN(5,2)", "places too few for the digits are #NUM!"},
    {"DEC2OCT(-1)", "negative values in 32-bit two's complement"},
    {"DEC2HEX(-1)", "negative values in 32-bit two's complement"},
    {"HEX2DEC(\"FFFFFFFF\")", "the value is a 32-bit integer"},
    {"HEX2DEC(\"1G\")", "a digit outside the base is #NUM!"},
    {"ROMAN(4000)", "a number out of range is #NUM!"},
    {"DATE(10000,1,1)", "the last day is 31 December 9999"},
    {"WEEKDAY(1)", "serial 1 is Monday 1 January 1900"},
    {"TIME(0,-1,0)", "a time before midnight is #NUM!"},
    {"HOUR(0.999999)", "within half a second of midnight is the next day"},
    {"ADDRESS(2,3,1,TRUE(),\"My Sheet\")", "the sheet stands before \"!\""},
    {"HLOOKUP(2,D1:E3,2)", "values of another kind are passed over"},
    {"MATCH(\"b*\",D4:D6,0)", "MATCH compares texts with wildcards"},
    {"PMT(0.1,0,100)", "no growth over no periods is #DIV/0!"},
    {"IRR(A4:A5)", "an iteration that does not converge is #NUM!"},
    {"IRR(A1:A3)", "values without a change of sign are #NUM!"},
    {"DDB(1000,100,5,6)", "a period past the life is #NUM!"},
};

// One formula line of the data file. The value stays text because its reading depends on the kind:
// n is parsed as a number, the others are compared as written.
struct Row {
  std::string formula;
  char kind;
  std::string value;
};

// Cuts a line at its tabs and keeps empty fields, so that the caller can rely on the field count.
std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, '\t')) out.push_back(field);
  // getline reports no field after a final tab, so a line ending in an empty value would come out
  // one short: "a", tab, "b", tab gives two fields, and this adds the third.
  if (!line.empty() && line.back() == '\t') out.push_back("");
  return out;
}

class LibreOffice : public sstest::Sheets {};

// 1 when the evaluation gives what LibreOffice cached.
bool matches(const sstest::Evaluation &e, const Row &r) {
  const std::string shown = sstest::shown(e);
  switch (r.kind) {
    case 'n': {
      // The file has one kind for numbers, while the engine tells integers from other numbers, so
      // both are accepted.
      if (e.err != 0 || (e.kind != SSheet_ValueKind_Integer && e.kind != SSheet_ValueKind_Number)) return false;
      const double expected = std::strtod(r.value.c_str(), nullptr);
      // The tolerance is relative for large values and absolute below 1: 0.5 may be off by 1e-12,
      // 1234.567 by about 1.2e-9. A NaN result fails the comparison.
      return std::fabs(e.number - expected) <= 1e-12 * std::fmax(1.0, std::fabs(expected));
    }
    case 's':
      return e.err == 0 && e.kind == SSheet_ValueKind_String && e.text == r.value;
    case 'b':
      return e.err == 0 && e.kind == SSheet_ValueKind_Boolean && shown == r.value;
    // The remaining kinds, errors among them, are compared by shown text alone. The error code is
    // not looked at, since an engine error can be the failure of the formula or its value.
    default:
      return shown == r.value;
  }
}

// The file is read completely before the first formula is evaluated, so a cell line may stand
// after the formulas that use it.
TEST_F(LibreOffice, FormulasGiveTheValuesItCached) {
  std::ifstream in(qz_test::sourceDir() + "/libraries/ssheet/tests/data/libreoffice_results.tsv");
  ASSERT_TRUE(in.good());
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Only a "#" at the very start marks a remark; an error value such as #N/A stands in a later
    // field and is not affected.
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split(line);
    // The fields are indexed without further checks below, so a line of another length ends the
    // test here.
    ASSERT_EQ(f.size(), 4u) << line;
    if (f[0] == "cell") {
      const char *cell = f[1].c_str();
      if (f[2] == "n") number(cell, std::strtod(f[3].c_str(), nullptr));
      else if (f[2] == "s") text(cell, f[3]);
      else if (f[2] == "b") boolean(cell, f[3] == "TRUE");
      else error(cell, f[3].c_str());
    } else {
      // An empty kind field would give a null character here, which matches handles in its default
      // case.
      rows.push_back({f[1], f[2][0], f[3]});
    }
  }
  // Without this check, a file holding no formulas would pass with nothing compared.
  ASSERT_FALSE(rows.empty());
  int agreed = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    const Row &r = rows[i];
    // Each formula gets its own cell in column H by its place among the formulas: the first is in
    // H1, the second in H2. Inserting one moves those after it down a row, which matters to a
    // formula that reads its own position.
    const std::string cell = "H" + std::to_string(i + 1);
    const sstest::Evaluation e = eval(r.formula, cell.c_str());
    const bool same = matches(e, r);
    // The lookup is by exact formula text, so an entry must be spelled as in the file, for example
    // 1E+021 and TRUE().
    const auto deliberate = kDeliberate.find(r.formula);
    if (deliberate == kDeliberate.end()) {
      EXPECT_TRUE(same) << r.formula << ": LibreOffice " << r.value << ", the engine " << sstest::shown(e);
    } else {
      // A listed row has to differ. If the engine comes to agree with LibreOffice, the test fails
      // until the entry is removed, which keeps the list current.
      EXPECT_FALSE(same) << r.formula << " is listed as deliberate (" << deliberate->second << ") but agrees";
    }
    // The tally serves only the line printed at the end; listed rows normally keep it below the
    // number of formulas.
    agreed += same ? 1 : 0;
  }
  std::printf("%d of %zu formulas give LibreOffice's value\n", agreed, rows.size());
}

}  // namespace
