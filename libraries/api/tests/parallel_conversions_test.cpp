// Conversions on several threads at once, as a server or batch host makes them: documents of every binary
// and package format loaded, laid out and exported as PDF together through one library and through a
// library per thread, each giving what the same conversion gives alone. Under the thread sanitizer this is
// the check that conversions share the engine (its heap and thread caches, agents, fonts and style
// services) without a race.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tavelo_fixture.h"

namespace {

using tavelotest::Library;
using tavelotest::Watchdog;

// One document of each kind the engine reads through a compound file or a package, each converting in well
// under a second.
constexpr const char *kDocuments[] = {
    "doc/poi--test-data_document_Bug45269.doc",
    "doc/poi--test-data_integration_stress011.docx",
    "doc/lo--poi--test-data_document_Bug47286.odt",
    "sheet/poi--test-data_spreadsheet_12561-2.xls",
    "sheet/poi--test-data_spreadsheet_58896.xlsx",
    "slides/poi--test-data_slideshow_master_text.ppt",
    "slides/python-pptx--features_steps_test_files_shp-picture.pptx",
    "hangul/hwplib--sample_hwp_basic_머리글꼬리글.hwp",
    "hangul/hwpxlib--testFile_reader_writer_SimpleContainer.hwpx",
};
constexpr size_t kCount = std::size(kDocuments);

struct Outcome {
  long error = -1;
  int pages = -1;
  std::string pdfHead;  // the first bytes of the PDF written
};

// Loads, waits for the layout and exports as PDF; what came of it.
Outcome convert(TaveloLib *lib, const std::string &source, const std::string &pdf) {
  Outcome out;
  TaveloDoc *doc = nullptr;
  out.error = TaveloLib_loadDocument(lib, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc);
  if (out.error != 0) return out;
  int state = -1;
  out.error = TaveloDoc_getNumPages(doc, &out.pages);
  if (out.error == 0) out.error = TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state);
  if (out.error == 0 && state != 0) out.error = -state;
  TaveloDoc_destroy(doc);
  std::string bytes = qz_test::readFile(pdf);
  out.pdfHead = bytes.substr(0, 5);
  std::filesystem::remove(pdf);
  return out;
}

class ParallelConversions : public Library {
 protected:
  std::string source(size_t i) const { return std::string(QZ_CORPUS_DIR) + "/" + kDocuments[i]; }
  std::string pdf(size_t i, const char *round) {
    return (std::filesystem::temp_directory_path() /
            ("tavelo-" + std::to_string(getpid()) + "-" + round + "-" + std::to_string(i) + ".pdf"))
        .string();
  }

  // Every document converted alone, one after another: what the conversions at once must match.
  void SetUp() override {
    Library::SetUp();
    for (size_t i = 0; i < kCount; i++)
      if (!std::filesystem::exists(source(i))) GTEST_SKIP() << "no corpus document " << kDocuments[i];
    Watchdog watchdog("conversions one after another", std::chrono::seconds(600));
    for (size_t i = 0; i < kCount; i++) {
      alone_.push_back(convert(lib_, source(i), pdf(i, "alone")));
      ASSERT_EQ(alone_.back().error, 0) << kDocuments[i];
      ASSERT_GT(alone_.back().pages, 0) << kDocuments[i];
      ASSERT_EQ(alone_.back().pdfHead, "%PDF-") << kDocuments[i];
    }
  }

  // All the documents at once, each on a thread of its own through the library given for it.
  void convertAtOnce(const std::vector<TaveloLib *> &libraries, const char *round) {
    std::vector<Outcome> together(kCount);
    {
      Watchdog watchdog("conversions at once", std::chrono::seconds(600));
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (size_t i = 0; i < kCount; i++)
        threads.emplace_back([&, i] {
          // The threads start their conversions together, so that they overlap however slow the start.
          ready++;
          while (ready.load() < static_cast<int>(kCount)) std::this_thread::yield();
          together[i] = convert(libraries[i], source(i), pdf(i, round));
        });
      for (std::thread &t : threads) t.join();
    }
    for (size_t i = 0; i < kCount; i++) {
      SCOPED_TRACE(kDocuments[i]);
      EXPECT_EQ(together[i].error, 0);
      EXPECT_EQ(together[i].pages, alone_[i].pages);
      EXPECT_EQ(together[i].pdfHead, "%PDF-");
    }
  }

  std::vector<Outcome> alone_;
};

TEST_F(ParallelConversions, DocumentsOfEveryFormatConvertAtOnceThroughOneLibraryAsTheyDoAlone) {
  convertAtOnce(std::vector<TaveloLib *>(kCount, lib_), "shared");
}

TEST_F(ParallelConversions, DocumentsConvertAtOnceThroughALibraryPerThreadAsTheyDoAlone) {
  std::vector<TaveloLib *> libraries(kCount, nullptr);
  for (TaveloLib *&lib : libraries) ASSERT_EQ(TaveloLib_create(&lib, nullptr), 0);
  convertAtOnce(libraries, "own");
  for (TaveloLib *lib : libraries) TaveloLib_destroy(lib);
}

}  // namespace
