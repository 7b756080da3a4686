// The temporary file a save writes beside its target and renames over it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "fs/savefile.h"
#include "fs_test_support.h"

namespace {

using fs_test::FsTest;
using fs_test::writeFile;

class SaveFileTest : public FsTest {
 protected:
  // Makes the temporary file beside the target and gives its permissions (-1 when none was made).
  int made(const std::string &target, std::string *name = nullptr) {
    char *p = nullptr;
    Url *url = nullptr;
    if (File_makeTemporaryBeside(target.c_str(), 77, &p, &url) != 0) return -1;
    struct stat st = {};
    int mode = stat(p, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 ? static_cast<int>(st.st_mode & 07777) : -2;
    if (name != nullptr) *name = p;
    Url_destroy(url);
    Pal_Mem_free(p);
    return mode;
  }
};

// Renamed over an existing target the file keeps the target's permissions; for a new target it has those
// the creation mask leaves, as any new file of the process, not a private file's.
TEST_F(SaveFileTest, TheFileHasTheTargetsPermissionsOrThoseOfANewFile) {
  const mode_t mask = umask(022);
  const std::string existing = path("kept.doc");
  writeFile(existing, "x");
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  EXPECT_EQ(made(existing), 0640);
  EXPECT_EQ(made(path("new.doc")), 0644);
  umask(077);
  EXPECT_EQ(made(path("other.doc")), 0600);
  umask(mask);
}

TEST_F(SaveFileTest, NamesAreDistinctBesideTheTargetAndAMissingFolderMakesNone) {
  const std::string target = path("t.xlsx");
  std::set<std::string> names;
  for (int i = 0; i < 50; i++) {
    std::string name;
    ASSERT_GE(made(target, &name), 0);
    EXPECT_EQ(name.compare(0, target.size() + 1, target + "."), 0) << name;
    EXPECT_EQ(name.size(), target.size() + 7) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
  char *p = nullptr;
  Url *url = nullptr;
  EXPECT_EQ(File_makeTemporaryBeside(path("no/such/folder/t.xlsx").c_str(), 77, &p, &url), 77);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(File_makeTemporaryBeside(nullptr, 77, &p, &url), 77);
}

}  // namespace
