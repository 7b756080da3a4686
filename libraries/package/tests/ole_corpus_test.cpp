// Every DOC, XLS and PPT file of the corpus read through the compound-file reader and compared with what
// olefile lists for it: the same storages, the same streams with the same sizes and bytes, or a refusal
// where olefile refuses too.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ole_test_support.h"

namespace {

using ole_test::Listing;
using ole_test::OleTest;

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const char *sub : {"doc", "sheet", "slides"}) {
    std::filesystem::path dir = std::filesystem::path(qz_test::corpusDir()) / sub;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::string ext = it->path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (ext == ".doc" || ext == ".xls" || ext == ".ppt") files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Files whose directories break the format in ways the two readers answer differently by design.
struct Divergence {
  const char *file;    // name within the corpus
  long openError;      // what opening gives
  const char *reason;  // why olefile lists something else
};
constexpr Divergence kDivergences[] = {
    {"poi--test-data_document_clusterfuzz-testcase-minimized-POIHWPFFuzzer-5074346559012864.doc", Ole_Err_NameTooLong,
     "a reachable entry states a name of 14,336 bytes; olefile cuts it to 64"},
    {"poi--test-data_document_clusterfuzz-testcase-minimized-POIHWPFFuzzer-5418937293340672.doc", 0,
     "an entry with a name length of 0 is unused and ends its branch; olefile walks on through it"},
    {"poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-6360479850954752.ppt", 0,
     "a name runs past its stated odd length; names end at their terminator, olefile cuts at the length"},
    {"poi--test-data_slideshow_clusterfuzz-testcase-minimized-POIHSLFFuzzer-6416153805979648.ppt", 0,
     "a name runs past its stated length; names end at their terminator, olefile cuts at the length"},
};

const Divergence *divergenceOf(const std::string &path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (const Divergence &d : kDivergences)
    if (name == d.file) return &d;
  return nullptr;
}

using CorpusTest = OleTest;

TEST_F(CorpusTest, EveryBinaryOfficeFileMatchesOlefile) {
  if (!std::filesystem::is_directory(qz_test::corpusDir())) GTEST_SKIP() << "no corpus at " << qz_test::corpusDir();
  std::string python = ole_test::olefilePython();
  if (python.empty()) GTEST_SKIP() << "no Python with olefile";
  std::vector<std::string> files = corpusFiles();
  ASSERT_FALSE(files.empty());
  std::map<std::string, Listing> expected = ole_test::olefileListings(python, files);
  ASSERT_EQ(expected.size(), files.size());
  int opened = 0, refused = 0, streams = 0, broken = 0, divergent = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const Listing &want = expected[file];
    const Divergence *divergence = divergenceOf(file);
    Ole_docFile *doc = nullptr;
    long err = openPath(file, &doc);
    if (divergence != nullptr) {
      SCOPED_TRACE(divergence->reason);
      ++divergent;
      EXPECT_TRUE(want.opened);
      EXPECT_EQ(err, divergence->openError);
    } else if (!want.opened) {
      EXPECT_NE(err, 0);
      ++refused;
    } else {
      EXPECT_EQ(err, 0);
    }
    if (err != 0) continue;
    ++opened;
    Listing got = ole_test::listDocument(doc);
    EXPECT_EQ(Ole_docFile_close(&doc), 0);
    if (divergence == nullptr) {
      EXPECT_EQ(got.storages, want.storages);
      EXPECT_EQ(got.streams.size(), want.streams.size());
    }
    for (const auto &[name, sizeAndHash] : want.streams) {
      SCOPED_TRACE(name);
      auto it = got.streams.find(name);
      if (divergence != nullptr && it == got.streams.end()) continue;
      EXPECT_NE(it, got.streams.end());
      if (it == got.streams.end()) continue;
      const std::string &mark = sizeAndHash.second;
      if (mark == "BAD" || mark == "LOOP") {
        // olefile could not read it whole, or read one sector over again: the reader must refuse it
        // rather than hand out bytes. Its size may be cut to what the file's sectors can hold.
        EXPECT_LE(it->second.first, sizeAndHash.first);
        EXPECT_LE(it->second.first, std::filesystem::file_size(file) + 4096);
        EXPECT_EQ(it->second.second, "BAD");
        ++broken;
      } else {
        EXPECT_EQ(it->second.first, sizeAndHash.first);
        EXPECT_EQ(it->second.second, mark);
        ++streams;
      }
    }
  }
  RecordProperty("opened", opened);
  RecordProperty("refused", refused);
  RecordProperty("streams", streams);
  RecordProperty("broken", broken);
  RecordProperty("divergent", divergent);
}

}  // namespace
