// Every package of the document corpus (DOCX, XLSX, PPTX, ODT, HWPX) read member by member and compared
// with what the standard library's zipfile makes of it, through the listing script beside this file.
#include "zip_test_support.h"

#include <algorithm>

using namespace zip_test;

namespace {

// The extension is lowered first, so "A.DOCX" counts too; the unsigned char parameter keeps
// tolower defined for bytes above 127.
bool isPackage(const std::filesystem::path &p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".docx" || ext == ".xlsx" || ext == ".pptx" || ext == ".odt" || ext == ".hwpx";
}

// An error from opening or advancing the walk ends it, and the paths found so far are returned.
// Sorting gives a stable order, as directory iteration promises none.
std::vector<std::string> corpusPackages() {
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(qz_test::corpusDir(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && isPackage(it->path())) paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ZipCorpusTest : public ZipTest {};

TEST_F(ZipCorpusTest, PackagesReadAsZipfileReadsThem) {
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(qz_test::corpusDir()))
    GTEST_SKIP() << "no document corpus";
  if (!haveCommand("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::string> paths = corpusPackages();
  ASSERT_FALSE(paths.empty());
  std::string problem;
  std::map<std::string, Expected> expected = pythonListing(paths, &problem);
  ASSERT_TRUE(problem.empty()) << problem;
  // The lookup by path below would insert a default Expected for a path the listing lacks, so the
  // counts are compared first.
  ASSERT_EQ(expected.size(), paths.size());

  int opened = 0, refused = 0, members = 0;
  for (const std::string &p : paths) {
    SCOPED_TRACE(p);
    const Expected &want = expected[p];
    File *file = openFile(p, File_Flag_Read);
    ASSERT_NE(file, nullptr);
    Zip_File *zf = nullptr;
    long err = Zip_File_open(ctx_, file, &zf);
    // An archive zipfile refuses must fail to open here too; it is counted apart and its members
    // are not compared.
    if (want.refused) {
      EXPECT_NE(err, 0) << "zipfile refuses this archive";
      Zip_File_close(zf);
      File_close(file);
      ++refused;
      continue;
    }
    // This failure is not fatal, so the remaining archives are still compared.
    if (err != 0) {
      ADD_FAILURE() << "refused with " << err << " where zipfile reads it";
      File_close(file);
      continue;
    }
    ++opened;
    EXPECT_EQ(listNames(zf), want.entries);
    for (const auto &[name, print] : want.members) {
      Bytes data;
      long readErr = readMember(zf, name, &data, 16384);
      // A member marked "bad" has no fingerprint to match: only a read error is required, and it
      // stays out of the member count.
      if (print == "bad") {
        EXPECT_NE(readErr, 0) << name << ": zipfile refuses this member";
        continue;
      }
      ++members;
      ASSERT_EQ(readErr, 0) << name;
      char ours[64];
      // The size in decimal and the fingerprint as 16 zero-padded hex digits must match the
      // listing's text exactly: 5 bytes with fingerprint 0x1f give "5 000000000000001f".
      std::snprintf(ours, sizeof ours, "%zu %016llx", data.size(), static_cast<unsigned long long>(fingerprint(data)));
      EXPECT_EQ(std::string(ours), print) << name;
    }
    EXPECT_EQ(Zip_File_close(zf), 0);
    File_close(file);
  }
  RecordProperty("archives", opened);
  RecordProperty("refused", refused);
  RecordProperty("members", members);
  // Without this, a corpus in which every archive is refused on both sides would pass with no
  // member compared.
  EXPECT_GT(opened, 0);
}

}  // namespace
