// The text an XLSX import exports cell by cell, against the comma-separated text an office suite saved of the
// same workbooks' first sheets (the corpus's "lo--" files): the fields at the same row and column agree, a
// number shown rounded or with its currency and separators agreeing with the value the file saved, and a date
// with its written form.
#include "ssml_fixture.h"

#include "edr/docprops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Grid = std::map<std::pair<int, int>, std::string>;

// The records of a CSV file with quoted fields, by (row, column), non-empty fields only.
Grid readCsv(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  Grid grid;
  int row = 0, column = 0;
  std::string field;
  bool quoted = false, wasQuoted = false;
  auto endField = [&] {
    if (!field.empty()) grid[{row, column}] = field;
    field.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < text.size(); i++) {
    char ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        i++;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == '"' && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (ch == ',') {
      endField();
      column++;
    } else if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      endField();
      row++;
      column = 0;
    } else {
      field += ch;
    }
  }
  endField();
  return grid;
}

// What text export gives of the first sheet: each cell's text under its A1 name.
struct Export {
  int sheets = 0;
  int row = -1, column = -1;
  Grid cells;
};

long onText(void *data, int32_t kind, const char *text) {
  auto *e = static_cast<Export *>(data);
  if (kind == 7) e->sheets++;
  if (e->sheets != 1 || text == nullptr) return 0;
  if (kind == 9) {
    int column = 0;
    const char *p = text;
    for (; *p >= 'A' && *p <= 'Z'; p++) column = column * 26 + (*p - 'A' + 1);
    e->column = column - 1;
    e->row = std::atoi(p) - 1;
  } else if (kind == 8 && e->row >= 0 && text[0] != 0) {
    e->cells[{e->row, e->column}] = text;
  }
  return 0;
}

// A number as a field shows it (currency signs, group separators and a leading minus or parentheses
// allowed), with the count of its decimals; false for anything else.
bool numberOf(const std::string &text, double *value, int *decimals) {
  std::string digits;
  bool negative = false, point = false, any = false;
  *decimals = 0;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
      any = true;
      if (point) ++*decimals;
    } else if (ch == '.' && !point) {
      digits += ch;
      point = true;
    } else if (ch == '-' || ch == '(') {
      negative = true;
    } else if (ch != '$' && ch != ',' && ch != ')' && ch != ' ') {
      return false;
    }
  }
  if (!any) return false;
  *value = std::strtod(digits.c_str(), nullptr) * (negative ? -1 : 1);
  return true;
}

// A date written as three numbers between slashes.
bool dateOf(const std::string &text, int parts[3]) {
  return std::sscanf(text.c_str(), "%d/%d/%d", &parts[0], &parts[1], &parts[2]) == 3 &&
         text.find_first_not_of("0123456789/") == std::string::npos;
}

// The same field: equal texts, the same date, or a number shown rounded from the saved value.
bool agree(const std::string &saved, const std::string &shown) {
  if (saved == shown) return true;
  int a[3], b[3];
  if (dateOf(saved, a) && dateOf(shown, b)) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  double x = 0, y = 0;
  int xd = 0, yd = 0;
  if (!numberOf(saved, &x, &xd) || !numberOf(shown, &y, &yd)) return false;
  return std::fabs(x - y) <= 0.5 * std::pow(10.0, -std::min(xd, yd)) + 1e-9;
}

// The fields known to differ: the saved text of these is in an 8-bit encoding where the workbook holds the
// accented letter (and a no-break space).
const char *const kKnownDifferences[] = {
    "Excel_file_with_trash_item.csv 327,3",
    "Excel_file_with_trash_item.csv 329,3",
    "51626.csv 4,15",
};

bool known(const std::string &difference) {
  for (const char *k : kKnownDifferences)
    if (difference.find(k) != std::string::npos) return true;
  return false;
}

class TextMode : public ssml_test::SsmlTest {};

TEST_F(TextMode, FirstSheetFieldsAgreeWithTheSavedCsv) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  namespace fs = std::filesystem;
  size_t fields = 0, agreeing = 0, files = 0;
  std::vector<std::string> differences, perFile;
  for (const auto &entry : fs::directory_iterator(qz_test::corpusPath("sheet"))) {
    std::string name = entry.path().filename().string();
    if (name.rfind("lo--", 0) != 0 || entry.path().extension() != ".csv" || name.find("54764-2") != std::string::npos)
      continue;
    std::string workbook = qz_test::corpusPath("sheet") + "/" + name.substr(4, name.size() - 8) + ".xlsx";
    if (!fs::exists(workbook)) continue;
    newDocument();
    Export exported;
    ASSERT_EQ(Edr_setTextOutputFunction(doc_, onText, &exported), 0);
    EXPECT_EQ(importPath(workbook), 0) << name;
    files++;
    size_t fileFields = 0, fileAgreeing = 0;
    for (const auto &[at, expected] : readCsv(entry.path().string())) {
      fields++;
      fileFields++;
      auto found = exported.cells.find(at);
      if (found != exported.cells.end() && agree(expected, found->second)) {
        agreeing++;
        fileAgreeing++;
      } else if (differences.size() < 60) {
        differences.push_back(name.substr(4) + " " + std::to_string(at.first + 1) + "," + std::to_string(at.second + 1) +
                              ": \"" + expected + "\" / \"" +
                              (found != exported.cells.end() ? found->second : std::string("(none)")) + "\"");
      }
    }
    perFile.push_back(name.substr(4) + " " + std::to_string(fileAgreeing) + "/" + std::to_string(fileFields));
  }
  EXPECT_EQ(files, 12u);
  for (const std::string &s : perFile) std::printf("%s\n", s.c_str());
  double share = fields > 0 ? static_cast<double>(agreeing) / static_cast<double>(fields) : 1.0;
  std::string listed;
  for (const std::string &d : differences) listed += "  " + d + "\n";
  std::printf("%zu of %zu CSV fields agree (%.1f%%)\n%s", agreeing, fields, share * 100, listed.c_str());
  EXPECT_GE(share, 0.95);
  for (const std::string &d : differences) EXPECT_TRUE(known(d)) << d;
}

}  // namespace
