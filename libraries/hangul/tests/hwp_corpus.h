// The corpus's HWP files for the Hangul tests: each opened as a compound file with its compressed flag,
// beside what a Python listing script of the tests prints for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs/file.h"
#include "package/ole.h"
#include "testsupport/testsupport.h"

namespace hangul_test {

// Whether the corpus and the Python listing can be used; the reason when not.
inline const char *corpusListingMissing() {
  if (!std::filesystem::is_directory(qz_test::corpusPath("hangul"))) return "no corpus";
  if (system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) return "no python3-olefile";
  return nullptr;
}

// Calls fn(path, document, compressed, listing) for every HWP file; open opens a file for reading. The number
// of files seen.
template <typename Open, typename Fn>
int forEachCorpusHwp(const std::string &script, Open open, Fn fn) {
  std::string listing = qz_test::sourceDir() + "/libraries/hangul/tests/" + script;
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("hangul"))) {
    if (entry.path().extension() != ".hwp") continue;
    std::string p = entry.path().string();
    SCOPED_TRACE(p);
    int status = 0;
    std::string expected = qz_test::runCommand("/usr/bin/python3 '" + listing + "' '" + p + "'", &status);
    EXPECT_EQ(status, 0);
    File *file = open(p);
    if (file == nullptr) {
      ADD_FAILURE() << "cannot open";
      continue;
    }
    Ole_docFile *doc = nullptr;
    EXPECT_EQ(Ole_docFile_openByFileHandle(file, &doc), 0);
    Ole_stream *header = nullptr;
    uint8_t flags[4] = {};
    uint32_t n = 0;
    if (doc != nullptr && Ole_stream_openByName(doc, &header, 0, u"FileHeader") == 0) {
      Ole_stream_readBlockFrom(header, 36, 4, &n, flags);
      Ole_stream_close(&header);
    }
    if (doc != nullptr) fn(p, doc, static_cast<uint32_t>(flags[0] & 1), expected);
    Ole_docFile_close(&doc);
    File_close(file);
    files++;
  }
  return files;
}

}  // namespace hangul_test
