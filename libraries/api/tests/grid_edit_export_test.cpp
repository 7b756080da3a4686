// Real workbooks loaded through the library with an empty row inserted above row 1 and an empty column
// before A on every sheet, laid out again through the document manager as a model edit is, and exported:
// qpdf accepts the file and its words are those of the unedited workbook converted by qzconvert.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/tavelo.h"
#include "chart/references.h"
#include "compacttable/address.h"
#include "compacttable/gridedits.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/docmanager.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

const char *const kWorkbooks[] = {
    "sheet/poi--test-data_spreadsheet_49928.xlsx",                    // currency formats
    "sheet/poi--test-data_spreadsheet_55906-MultiSheetRefs.xlsx",     // formulas naming other sheets
    "sheet/poi--test-data_spreadsheet_shared_formulas.xlsx",          // shared formulas
    "sheet/poi--test-data_spreadsheet_53101.xlsx",                    // four sheets of numbers
    "sheet/poi--test-data_spreadsheet_45540_classic_Header.xlsx",     // headers, footers and two charts
    "sheet/poi--test-data_spreadsheet_right-to-left.xlsx",            // a right-to-left sheet
    "sheet/poi--test-data_spreadsheet_tableStyle.xlsx",               // a styled table
    "sheet/poi--test-data_spreadsheet_FillWithoutColor.xlsx",         // fills
    "sheet/poi--test-data_spreadsheet_51519.xlsx",                    // three sheets of text and numbers
    "sheet/poi--test-data_spreadsheet_InlineStrings.xlsx",            // inline strings over three sheets
};

// The fonts the library and qzconvert are both given, so that both measure the cells alike.
const char *const kFontDirectories[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                                        "/usr/share/fonts/truetype/crosextra", "/usr/share/fonts/truetype/droid"};
// The library's own default, named exactly so that qzconvert formats dates and numbers as it does.
constexpr const char *kLocale = "en-gb";

std::string shellQuote(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::set<std::string> wordsOf(const std::string &pdf) {
  int status = -1;
  std::istringstream text(qz_test::runCommand("pdftotext -q " + shellQuote(pdf) + " - 2>/dev/null", &status));
  std::set<std::string> words;
  for (std::string w; text >> w;) words.insert(w);
  return words;
}

struct Placed {
  double x;
  double y;
};

// The first place of each word of the first page, in points from the top left.
std::map<std::string, Placed> firstPagePlaces(const std::string &pdf) {
  int status = -1;
  std::string xml = qz_test::runCommand("pdftotext -q -bbox -f 1 -l 1 " + shellQuote(pdf) + " - 2>/dev/null", &status);
  std::map<std::string, Placed> places;
  static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it)
    places.emplace((*it)[3].str(), Placed{std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  return places;
}

// The largest moves down and sideways of the words that both first pages show.
Placed largestMoves(const std::map<std::string, Placed> &before, const std::map<std::string, Placed> &after) {
  Placed most = {0, 0};
  for (const auto &[text, place] : before) {
    auto it = after.find(text);
    if (it == after.end()) continue;
    most.x = std::max(most.x, std::abs(it->second.x - place.x));
    most.y = std::max(most.y, it->second.y - place.y);
  }
  return most;
}

// The words of one set missing from the other, for the failure message.
std::string missing(const std::set<std::string> &from, const std::set<std::string> &in) {
  std::string out;
  int shown = 0;
  for (const std::string &w : from)
    if (in.count(w) == 0 && shown++ < 12) out += " '" + w + "'";
  return out.empty() ? " none" : out;
}

// qzconvert next to this build's test programs.
std::string qzconvertPath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  std::filesystem::path tool = self.parent_path().parent_path().parent_path() / "host" / "qzconvert";
  return std::filesystem::exists(tool) ? tool.string() : "";
}

struct Edits {
  int grids = 0;
  long error = 0;
};

// Every sheet's grid: a row inserted above row 1 and a column before A, with the objects attached to the
// cells moved along, under the tree write lock; the sections' grid objects are marked changed, so that
// layout makes their sections again once the document manager is told. The charts' references follow
// after the lock is given back, as their text edits take it themselves.
Edits insertRowAndColumnEverywhere(TaveloDoc *doc) {
  Edits e;
  Edr *edr = doc->edr;
  WenaxContext *ctx = doc->library->context;
  CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(edr);
  if (wb == nullptr) {
    e.error = -1;
    return e;
  }
  std::vector<std::u16string> names;
  if ((e.error = Edr_writeLockDocument(edr)) != 0) return e;
  for (int32_t position = 0; e.error == 0; position++) {
    CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetByIndex(wb, position);
    if (sheet == nullptr) break;
    if (sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) continue;
    CompactTable *table = sheet->content.table;
    e.error = CompactTable_insertRowAt(ctx, table, 0, 1);
    if (e.error == 0) e.error = CompactTable_Workbook_updateTableStructure(wb, table, CompactTable_Edit_InsertRows, 0, 1);
    if (e.error == 0) e.error = CompactTable_insertColumnAt(ctx, table, 0, 1);
    if (e.error == 0)
      e.error = CompactTable_Workbook_updateTableStructure(wb, table, CompactTable_Edit_InsertColumns, 0, 1);
    if (e.error == 0) e.grids++;
    if (e.error == 0 && sheet->name != nullptr) names.emplace_back(sheet->name);
  }
  for (Edr_Object *section = Edr_getFirstObjectInGroup(doc->root); section != nullptr;
       section = Edr_getNextObjectInGroup(section)) {
    if (Edr_getObjectType(section) != Edr_ObjectType_Group) continue;
    for (Edr_Object *o = Edr_getFirstObjectInGroup(section); o != nullptr; o = Edr_getNextObjectInGroup(o))
      if (Edr_getObjectType(o) == Edr_ObjectType_CompactTable) Edr_Object_setHeaderBits(o, edr_hdr::kChanged);
  }
  long unlocked = Edr_writeUnlockDocument(edr);
  if (e.error == 0) e.error = unlocked;
  for (const std::u16string &name : names) {
    if (e.error == 0) e.error = Edr_Chart_updateTableStructure(edr, name.c_str(), wb, CompactTable_Edit_InsertRows, 0, 1);
    if (e.error == 0)
      e.error = Edr_Chart_updateTableStructure(edr, name.c_str(), wb, CompactTable_Edit_InsertColumns, 0, 1);
  }
  return e;
}

// Waits for the run that the notification asked for: pending from the notification until the run ends.
bool relaidOut(Edr *edr) {
  for (int i = 0; i < 120000; i++) {
    if (Edr_DocManager_hasPendingChanges(edr) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class GridEditExport : public tavelotest::Library, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    TaveloLib_setLocale(kLocale);
    tavelotest::Library::SetUp();
    for (const char *dir : kFontDirectories)
      if (std::filesystem::exists(dir)) {
        EXPECT_EQ(TaveloLib_installFonts(lib_, dir), 0) << dir;
        fonts_ += (fonts_.empty() ? "" : ":") + std::string(dir);
      }
  }
  std::string temp(const std::string &name) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("tavelo-" + std::to_string(getpid()) + "-gridedit-" + name))
                           .string();
    files_.push_back(path);
    return path;
  }
  std::string fonts_;
};

TEST_P(GridEditExport, ARowAboveAndAColumnBeforeEveryGridKeepTheWordsOfTheConversion) {
  const std::string source = qz_test::corpusPath(GetParam());
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  for (const char *tool : {"qpdf", "pdftotext"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
  const std::string qzconvert = qzconvertPath();
  ASSERT_FALSE(qzconvert.empty()) << "qzconvert is built with the tests";
  const std::string name = std::filesystem::path(source).stem().string();

  // The unedited conversion.
  const std::string reference = temp(name + "-qzconvert.pdf");
  int status = -1;
  std::string said = qz_test::runCommand(shellQuote(qzconvert) + " --no-system-fonts --fonts " + shellQuote(fonts_) +
                                             " --locale " + kLocale + " " + shellQuote(source) + " " +
                                             shellQuote(reference) + " 2>&1",
                                         &status);
  ASSERT_EQ(status, 0) << said;
  const std::set<std::string> expected = wordsOf(reference);
  ASSERT_FALSE(expected.empty());

  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  ASSERT_NE(doc, nullptr);
  const std::string edited = temp(name + "-edited.pdf");
  int pagesBefore = 0, state = -1;
  Edits e;
  long exported = -1;
  bool settled = false;
  {
    tavelotest::Watchdog watchdog("the edit's layout and export");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &pagesBefore), 0);
    e = insertRowAndColumnEverywhere(doc);
    if (e.error == 0) {
      EXPECT_EQ(Edr_notifyDocManager(doc->edr), 0);
      settled = relaidOut(doc->edr);
      if (settled) exported = TaveloDoc_exportAsPDFSync(doc, edited.c_str(), kTaveloSaveDirect, &state);
    }
  }
  TaveloDoc_destroy(doc);
  ASSERT_EQ(e.error, 0);
  ASSERT_GT(e.grids, 0);
  ASSERT_TRUE(settled);
  ASSERT_EQ(exported, 0);
  ASSERT_EQ(state, 0);

  std::string check = qz_test::runCommand("qpdf --check " + shellQuote(edited) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  const std::set<std::string> words = wordsOf(edited);
  EXPECT_EQ(words, expected) << GetParam() << " (" << e.grids << " grids): missing after the edit"
                             << missing(expected, words) << "; new" << missing(words, expected);
  // The page was made again from the edited grids: the cells' words moved down by the new row and across by
  // the new column.
  const Placed moved = largestMoves(firstPagePlaces(reference), firstPagePlaces(edited));
  EXPECT_GT(moved.y, 1.0) << "no word of the first page moved down";
  EXPECT_GT(moved.x, 1.0) << "no word of the first page moved across";
  std::printf("%s: %d grids edited, %zu words as qzconvert's, moved %.1f pt down and %.1f pt across\n",
              name.c_str(), e.grids, words.size(), moved.y, moved.x);
}

std::string testName(const ::testing::TestParamInfo<const char *> &info) {
  std::string s = std::filesystem::path(info.param).stem().string();
  std::string out;
  for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, GridEditExport, ::testing::ValuesIn(kWorkbooks), testName);

}  // namespace
