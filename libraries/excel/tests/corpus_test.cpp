// The XLS workbooks of the corpus against an independent BIFF reader (xlrd): sheet names, order and
// visibility, font and XF counts, every cell with its value and XF, the shared strings, the notes and
// the hyperlinks.
#include <dirent.h>
#include <algorithm>
#include <set>
#include <sstream>

#include "xls_fixture.h"

namespace {

using namespace xls_test;

// Compares what the importer reports for each corpus workbook with what a Python script using xlrd
// prints for the same file. expectations() runs the script, parses its tab-separated lines into
// one Expected per file name and keeps the result; the Corpus fixture fetches it in SetUp and
// skips the test when there is none. Each test then imports a workbook into an ImportSeen and
// builds strings of the same layout, so that plain containers can be compared. Sheet numbers
// differ between the two sides, so listed() has to supply the mapping before cells, notes or links
// are matched.
struct Expected {
  bool error = false;
  uint16_t fonts = 0;
  uint32_t xfs = 0;
  std::vector<std::string> sheets;  // "name\tvisibility"
  std::vector<std::string> sst;
  std::set<std::string> cells;     // "sheet\trow\tcolumn\tkind\tvalue\txf"
  std::set<std::string> notes;     // "sheet\trow\tcolumn"
  std::vector<std::string> links;  // "sheet\trow\tcolumn\turl"
};

const std::string kPrefix = "poi--test-data_spreadsheet_";

// A directory that cannot be opened gives an empty list. The suffix test is case-sensitive, and
// the sort is needed because readdir promises no order.
std::vector<std::string> corpusXls() {
  std::vector<std::string> files;
  std::string dir = qz_test::corpusPath("sheet");
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".xls") files.push_back(name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Empty fields are kept: "a\t\tb" gives "a", "" and "b". Even an empty line gives one part, so
// callers may read p[0] unchecked.
std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    parts.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return parts;
    at = tab + 1;
  }
}

// Drops the leading fields and leaves later tabs alone: "cell\t0\t3\t1" with 1 gives "0\t3\t1".
std::string rest(const std::string &line, int fields) {
  size_t at = 0;
  for (int i = 0; i < fields && at != std::string::npos; i++) at = line.find('\t', at) + 1;
  return line.substr(at);
}

// What xlrd reads of the corpus XLS files named (all of them without names), read once per process.
const std::map<std::string, Expected> *expectations(const std::vector<std::string> &only = {}) {
  static std::map<std::string, Expected> *cache = nullptr;
  static bool tried = false;
  if (tried) return cache;
  // Set before anything can fail, so a failed attempt is not repeated. The names passed in count
  // on the first call alone; later calls get the same map or null.
  tried = true;
  if (qz_test::corpusDir().empty()) return nullptr;
  int status = 0;
  // Probes for the module first; a null result becomes a skipped test, not a failure.
  qz_test::runCommand("/usr/bin/python3 -c 'import xlrd' 2>/dev/null", &status);
  if (status != 0) return nullptr;
  // The script runs inside the sheet directory, so files are passed by bare name, the form the
  // tests use as map keys.
  std::string command = "cd '" + qz_test::corpusPath("sheet") + "' && /usr/bin/python3 '" + qz_test::sourceDir() +
                        "/libraries/excel/tests/xlrd_dump.py'";
  for (const std::string &f : only.empty() ? corpusXls() : only) command += " '" + f + "'";
  std::string out = qz_test::runCommand(command + " 2>/dev/null", &status);
  if (status != 0) return nullptr;
  cache = new std::map<std::string, Expected>();
  std::istringstream in(out);
  std::string line;
  Expected *e = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> p = split(line);
    if (p[0] == "file") {
      // Lines up to the next "file" line belong to this entry. The pointer stays valid because
      // inserting into a std::map does not move its elements.
      e = &(*cache)[p[1]];
    } else if (e == nullptr) {
      continue;
    } else if (p[0] == "error") {
      e->error = true;
    } else if (p[0] == "counts") {
      e->fonts = uint16_t(std::stoi(p[1]));
      e->xfs = uint32_t(std::stoi(p[2]));
    } else if (p[0] == "sheet") {
      e->sheets.push_back(p[2] + "\t" + p[3]);
    } else if (p[0] == "sst") {
      // Taken with rest() and not as p[2], so a tab inside the string would survive. The text
      // stays escaped until a test calls unescape().
      e->sst.push_back(rest(line, 2));
    } else if (p[0] == "cell") {
      e->cells.insert(rest(line, 1));
    } else if (p[0] == "note") {
      e->notes.insert(rest(line, 1));
    } else if (p[0] == "link") {
      e->links.push_back(rest(line, 1));
    }
  }
  return cache;
}

// Takes a backslash and the character after it together, so two backslashes followed by n give a
// backslash and an n, not a line feed. A lone backslash at the end is kept.
std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

class Corpus : public XlsTest {
 protected:
  void SetUp() override {
    XlsTest::SetUp();
    // The tests of a few files ask xlrd about those alone.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Chosen by the test's name: a renamed test would leave the list empty, which asks for all the
    // XLS files.
    std::vector<std::string> only;
    if (test == "SharedStringsAcrossContinueRecords") only = {kPrefix + "ContinueRecordProblem.xls"};
    if (test == "NotesAndHyperlinks")
      only = {kPrefix + "SimpleWithComments.xls", kPrefix + "WithTwoHyperLinks.xls",
              kPrefix + "HyperlinksOnManySheets.xls"};
    expected_ = expectations(only);
    // Skipping in SetUp keeps the test body from running, so the tests use expected_ without a
    // null check.
    if (expected_ == nullptr) GTEST_SKIP() << "no corpus or no xlrd";
  }
  long importCorpus(const std::string &name, ImportSeen *s) { return import(qz_test::corpusPath("sheet/" + name), s); }
  // The sheets xlrd lists: worksheets and chart sheets, in file order; xlrdIndex maps BOUNDSHEET numbers
  // (from 1) to their place in that list.
  static std::vector<std::string> listed(const ImportSeen &s, std::map<int32_t, int32_t> *xlrdIndex = nullptr) {
    std::vector<std::string> out;
    // Counts the unlisted sheets too: kinds 0, 1, 2 give the mapping 1 to 0 and 3 to 1.
    int32_t number = 1;
    for (const SheetSeen &sheet : s.sheets) {
      if (sheet.kind == 0 || sheet.kind == 2) {
        if (xlrdIndex != nullptr) (*xlrdIndex)[number] = int32_t(out.size());
        out.push_back(sheet.name + "\t" + std::to_string(sheet.visibility));
      }
      number++;
    }
    return out;
  }
  // Builds lines in the layout of Expected::cells, where c.value has to bring both the kind and
  // the value field. Blanks that come from a formatted row are in the result and also in
  // formattedRowBlanks, so the caller can excuse them.
  static std::set<std::string> cellsOf(const ImportSeen &s, std::set<std::string> *formattedRowBlanks) {
    std::map<int32_t, int32_t> index;
    listed(s, &index);
    std::set<std::string> out;
    for (const WorksheetSeen &w : s.worksheets) {
      for (const CellSeen &c : w.cells) {
        std::string line = std::to_string(index[w.number]) + "\t" + std::to_string(c.row) + "\t" +
                           std::to_string(c.column) + "\t" + c.value + "\t" + std::to_string(c.xf);
        out.insert(line);
        if (c.fromFormattedRow && c.kind == Excel_Cell_Blank) formattedRowBlanks->insert(line);
      }
    }
    return out;
  }
  const std::map<std::string, Expected> *expected_ = nullptr;
};

TEST_F(Corpus, SheetsFontsAndFormats) {
  int compared = 0;
  for (const auto &[name, e] : *expected_) {
    ImportSeen s;
    long err = importCorpus(name, &s);
    // Checked before e.error, so the importer's error code is verified whatever xlrd made of the
    // file.
    if (name == kPrefix + "password.xls") {
      EXPECT_EQ(err, Excel_Err_Encrypted);
      continue;
    }
    if (e.error) continue;
    EXPECT_EQ(err, 0) << name;
    ASSERT_TRUE(s.globalsSeen) << name;
    EXPECT_EQ(listed(s), e.sheets) << name;
    if (s.biffVersion == Excel_Biff8) {
      // xlrd puts a font of its own at index 4, which BIFF never writes.
      EXPECT_EQ(s.fontCount + (s.fontCount > 4 ? 1 : 0), e.fonts) << name;
      EXPECT_EQ(s.xfCount, e.xfs) << name;
      compared++;
    } else {
      // Excel 95 workbooks are read but neither edited nor saved as XLS.
      EXPECT_FALSE(s.callbacksInstalled) << name;
    }
  }
  // A floor on the count, since a loop that compared few or no workbooks would otherwise pass.
  EXPECT_GE(compared, 67);
}

TEST_F(Corpus, Cells) {
  int equal = 0, compared = 0;
  std::string differing;
  for (const auto &[name, e] : *expected_) {
    if (e.error) continue;
    ImportSeen s;
    // A failed import is passed over here, as SheetsFontsAndFormats already reports it; the floor
    // on compared limits how many can drop out.
    if (importCorpus(name, &s) != 0 || s.biffVersion != Excel_Biff8) continue;
    compared++;
    std::set<std::string> formattedRowBlanks;
    std::set<std::string> ours = cellsOf(s, &formattedRowBlanks);
    // Blank cells that a formatted ROW record fills in are the importer's own; xlrd does not make them.
    std::vector<std::string> missing, extra;
    // Needs both ranges sorted, which the sets ensure. Missing cells are counted without
    // exception, while extra ones are forgiven if a formatted row made them.
    std::set_difference(e.cells.begin(), e.cells.end(), ours.begin(), ours.end(), std::back_inserter(missing));
    for (const std::string &c : ours)
      if (e.cells.count(c) == 0 && formattedRowBlanks.count(c) == 0) extra.push_back(c);
    if (missing.empty() && extra.empty()) {
      equal++;
    } else {
      differing += name + ": " + std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) +
                   " extra" + (missing.empty() ? "" : "; first missing " + missing[0]) +
                   (extra.empty() ? "" : "; first extra " + extra[0]) + "\n";
    }
  }
  EXPECT_GE(compared, 67);
  // With 67 workbooks compared, one may differ. The printf below shows the differences even when
  // the test passes.
  EXPECT_GE(equal, 66) << differing;
  std::printf("%d of %d workbooks equal\n%s", equal, compared, differing.c_str());
}

TEST_F(Corpus, SharedStringsAcrossContinueRecords) {
  const std::string name = kPrefix + "ContinueRecordProblem.xls";
  auto e = expected_->find(name);
  ASSERT_NE(e, expected_->end());
  ImportSeen s;
  ASSERT_EQ(importCorpus(name, &s), 0);
  // Has to stop the test on a mismatch, because the loop indexes both lists by the same i.
  ASSERT_EQ(s.sst.size(), e->second.sst.size());
  for (size_t i = 0; i < s.sst.size(); i++) EXPECT_EQ(s.sst[i], unescape(e->second.sst[i])) << i;
}

TEST_F(Corpus, NotesAndHyperlinks) {
  {
    const std::string name = kPrefix + "SimpleWithComments.xls";
    ImportSeen s;
    ASSERT_EQ(importCorpus(name, &s), 0);
    std::map<int32_t, int32_t> index;
    listed(s, &index);
    std::set<std::string> notes;
    for (const WorksheetSeen &w : s.worksheets)
      for (const Excel_Note &n : w.notes)
        notes.insert(std::to_string(index[w.number]) + "\t" + std::to_string(n.row) + "\t" + std::to_string(n.column));
    // Two empty sets would compare equal, so finding at least one note is demanded separately.
    EXPECT_FALSE(notes.empty());
    EXPECT_EQ(notes, expected_->at(name).notes);
  }
  for (const char *file : {"WithTwoHyperLinks.xls", "HyperlinksOnManySheets.xls"}) {
    const std::string name = kPrefix + file;
    ImportSeen s;
    ASSERT_EQ(importCorpus(name, &s), 0);
    std::map<int32_t, int32_t> index;
    listed(s, &index);
    // A vector, unlike the set of notes: the order of the links and any repeats must match as
    // well.
    std::vector<std::string> links;
    for (const WorksheetSeen &w : s.worksheets)
      for (const auto &[link, target] : w.links)
        links.push_back(std::to_string(index[w.number]) + "\t" + std::to_string(link.firstRow) + "\t" +
                        std::to_string(link.firstColumn) + "\t" + target);
    std::vector<std::string> wanted = expected_->at(name).links;
    // Unescapes the whole line, which leaves its numbers and tabs as they are and changes only
    // escapes in the target.
    for (std::string &l : wanted) l = unescape(l);
    EXPECT_FALSE(links.empty()) << name;
    EXPECT_EQ(links, wanted) << name;
  }
}

// Kept apart from Corpus so that these files are still read where the corpus is present but xlrd
// is not.
class CorpusFiles : public XlsTest {};

TEST_F(CorpusFiles, OddWorkbooksRead) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *file : {"BOOK_in_capitals.xls", "NoGutsRecords.xls"}) {
    ImportSeen s;
    EXPECT_EQ(import(qz_test::corpusPath("sheet/" + kPrefix + file), &s), 0) << file;
    EXPECT_FALSE(s.worksheets.empty()) << file;
  }
}

}  // namespace
