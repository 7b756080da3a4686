// Recognition by contents: every office document of the corpus scores 100 with its type in the state, other
// contents score 0, and the path behind the stream is made absolute.
#include <algorithm>
#include <cctype>
#include <map>

#include "host_fixture.h"

namespace {

using hosttest::Host;

// Keys are lower case and have no leading dot, so a caller has to strip the dot and fold the case
// before a lookup: ".DOCX" must become "docx". The table is built on the first call and lives
// until the program ends, which keeps the returned reference valid.
const std::map<std::string, TaveloDocType> &officeExtensions() {
  static const std::map<std::string, TaveloDocType> table = {
      {"doc", TaveloDocType_DOC}, {"docx", TaveloDocType_DOCX}, {"xls", TaveloDocType_XLS},
      {"xlsx", TaveloDocType_XLSX}, {"ppt", TaveloDocType_PPT},  {"pptx", TaveloDocType_PPTX},
      {"hwp", TaveloDocType_HWP},   {"hwpx", TaveloDocType_HWPX},
  };
  return table;
}

// Files that hold something other than their names say, with the type their contents give.
struct Mismatch {
  // Path relative to the corpus root, compared as a whole string, so case and separators must
  // match exactly.
  const char *file;
  TaveloDocType type;
  // Explains the row to the reader; no test checks it.
  const char *why;
};
// Each row must name a different file that is present in the corpus: the corpus test counts the
// rows it meets and compares that with the size of this table, so a stale or repeated row makes it
// fail.
constexpr Mismatch kMismatches[] = {
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIHWPFFuzzer-5074346559012864.doc",
     TaveloDocType_Unknown, "compound file whose document stream has no Word magic"},
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIXWPFFuzzer-5166796835258368.docx",
     TaveloDocType_Unknown, "ZIP archive with a broken central directory"},
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIXWPFFuzzer-6061520554164224.docx",
     TaveloDocType_Unknown, "ZIP archive without a usable end record"},
    {"doc/poi--test-data_document_clusterfuzz-testcase-minimized-POIXWPFFuzzer-6442791109263360.docx",
     TaveloDocType_Unknown, "ZIP archive with a broken central directory"},
    {"doc/poi--test-data_document_word2.doc", TaveloDocType_Unknown, "a Word 2 file"},
    {"sheet/poi--test-data_spreadsheet_clusterfuzz-testcase-minimized-POIXSSFFuzzer-6448258963341312.xlsx",
     TaveloDocType_Unknown, "ZIP archive with a broken central directory"},
    {"sheet/poi--test-data_spreadsheet_xlsx-corrupted.xlsx", TaveloDocType_Unknown,
     "package without an officeDocument relationship"},
    {"slides/poi--test-data_slideshow_Divino_Revelado.pptx", TaveloDocType_Unknown,
     "ZIP archive without a usable end record"},
    {"slides/poi--test-data_slideshow_PPT95.ppt", TaveloDocType_Unknown, "a PowerPoint 95 file"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIFuzzer-5205835528404992.pptx",
     TaveloDocType_Unknown, "ZIP archive with a broken central directory"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-6192650357112832.ppt",
     TaveloDocType_Unknown, "current-user stream without a current-user record"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-6360479850954752.ppt",
     TaveloDocType_Unknown, "empty current-user stream"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIXSLFFuzzer-5471515212382208.pptx",
     TaveloDocType_Unknown, "ZIP archive with a broken central directory"},
    {"slides/poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIXSLFFuzzer-6254434927378432.pptx",
     TaveloDocType_Unknown, "ZIP archive without a usable end record"},
};

class Recognition : public Host {
 protected:
  void SetUp() override {
    Host::SetUp();
    handler_ = qz_doc_handler_enable(ctx_, nullptr, nullptr, 0);
  }
  // The score and the state the handler gives the file.
  int score(const std::string &path, intptr_t *state = nullptr) {
    ql_stream *stream = ql_open_file(ctx_, path.c_str());
    // Both outputs start with values that no test expects. A zero state or a null free function
    // afterwards must therefore have been written by the recognizer and can't be left over from
    // initialization.
    void *slot = reinterpret_cast<void *>(-1);
    ql_recognize_state_free_fn *freeState = reinterpret_cast<ql_recognize_state_free_fn *>(1);
    int result = qz_recognize_doc_content(ctx_, &handler_->super, stream, nullptr, &slot, &freeState);
    ql_drop_stream(ctx_, stream);
    // The state is a plain number carried in the pointer, with nothing allocated behind it, so
    // there must be no function to free it.
    EXPECT_EQ(freeState, nullptr);
    if (state != nullptr) *state = reinterpret_cast<intptr_t>(slot);
    return result;
  }
  qz_doc_handler *handler_ = nullptr;
};

TEST_F(Recognition, EveryOfficeDocumentOfTheCorpusScoresAHundredWithItsType) {
  std::filesystem::path corpus(QZ_CORPUS_DIR);
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::map<std::string, const Mismatch *> mismatches;
  for (const Mismatch &m : kMismatches) mismatches[m.file] = &m;
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    // The extension comes with its dot, so a size below 2 means there is none or only a bare dot,
    // and nothing would remain after the dot is cut off.
    if (!entry.is_regular_file() || ext.size() < 2) continue;
    ext = ext.substr(1);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (officeExtensions().count(ext) != 0) files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes failures appear in the same order on
  // each run.
  std::sort(files.begin(), files.end());
  // A missing corpus skips the test, but one that exists without any office file is an error.
  ASSERT_FALSE(files.empty());
  size_t listed = 0;
  for (const std::filesystem::path &path : files) {
    std::string relative = std::filesystem::relative(path, corpus).string();
    std::string ext = path.extension().string().substr(1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // The lookup can't throw, since the files were collected by the same normalized extension. A
    // row in the mismatch table then overrides the type the name suggests.
    TaveloDocType want = officeExtensions().at(ext);
    auto it = mismatches.find(relative);
    if (it != mismatches.end()) {
      want = it->second->type;
      listed++;
    }
    // Each file is checked twice, by asking the library directly and by going through the handler,
    // and both must agree with the expected type.
    EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(handler_->library, path.c_str()), want) << relative;
    intptr_t state = 0;
    int got = score(path.string(), &state);
    if (want == TaveloDocType_Unknown) {
      EXPECT_EQ(got, 0) << relative;
      EXPECT_EQ(state, 0) << relative;
    } else {
      EXPECT_EQ(got, 100) << relative;
      // The state is the type plus one, so a type with value 3 is stored as 4, and 0 is left to
      // mean that nothing was recognized.
      EXPECT_EQ(state, want + 1) << relative;
    }
  }
  EXPECT_EQ(listed, std::size(kMismatches)) << "every listed file is in the corpus";
}

TEST_F(Recognition, TextAndPdfContentsScoreNothingWhateverTheirNames) {
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"notes.txt", "plain words\n"},
      {"letter.doc", "plain words dressed as a letter\n"},
      {"table.csv", "a,b\n1,2\n"},
      {"paper.pdf", hosttest::minimalPdf()},
  };
  for (const Case &c : cases) {
    // Starts at -1 so that the 0 expected below has to come from the call.
    intptr_t state = -1;
    EXPECT_EQ(score(tempFile(c.name, c.bytes), &state), 0) << c.name;
    EXPECT_EQ(state, 0) << c.name;
  }
}

TEST_F(Recognition, ThePackageDecidesOverTheName) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  // A DOCX package is copied under a .doc name; the expected state is that of DOCX, so a
  // recognizer going by the extension would fail.
  std::string named = temp("package.doc");
  std::filesystem::copy_file(corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx", named);
  intptr_t state = 0;
  EXPECT_EQ(score(named, &state), 100);
  EXPECT_EQ(state, TaveloDocType_DOCX + 1);
}

TEST_F(Recognition, ARelativePathIsTakenFromTheCurrentDirectory) {
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  std::string dir = tempDir("relative");
  std::filesystem::copy_file(corpus + "/doc/python-docx--features_steps_test_files_tbl-2x2-table.docx",
                             dir + "/table.docx");
  std::filesystem::path before = std::filesystem::current_path();
  // The current directory belongs to the whole process, so it is restored right after the call and
  // before the check, to keep later tests unaffected.
  std::filesystem::current_path(dir);
  int got = score("table.docx");
  std::filesystem::current_path(before);
  EXPECT_EQ(got, 100);
}

TEST_F(Recognition, AStreamNotFromAFileIsRefused) {
  ql_buffer *buffer = ql_new_buffer(ctx_, 0);
  ql_stream *stream = ql_open_buffer(ctx_, buffer);
  // The test gives up its own reference here but goes on using the stream, which therefore has to
  // keep the buffer alive.
  ql_drop_buffer(ctx_, buffer);
  // Stays 0 if no error is raised, so a call that wrongly succeeds fails the checks at the end.
  volatile int code = 0;
  std::string message;
  ql_try(ctx_) { qz_recognize_doc_content(ctx_, &handler_->super, stream, nullptr, nullptr, nullptr); }
  ql_catch(ctx_) {
    code = ql_caught(ctx_);
    message = ql_caught_message(ctx_);
  }
  // Placed after the catch block so that the stream is released whether or not the call raised an
  // error.
  ql_drop_stream(ctx_, stream);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(message, "Stream not from a file");
}

}  // namespace
