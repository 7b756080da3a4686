// Writing a set back: the exact layout, what is left out, and failures that leave the old file as it was.
#include "properties_test_support.h"

#include "properties/properties.h"
#include "properties_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using props_test::Order;
using props_test::readFile;
using props_test::utf16Bytes;
using props_test::writeFile;

// The machine's own byte order, which write-back uses.
Order machineOrder() {
  // The value 1 in 16 bits has the bytes 01 00 on a little-endian machine and 00 01 on a
  // big-endian one, so the first byte decides.
  const char16_t probe = 1;
  return *reinterpret_cast<const unsigned char *>(&probe) == 1 ? Order::kLittle : Order::kBig;
}

std::string expectedFile(const std::u16string &text) { return utf16Bytes(text, machineOrder(), true); }

// The set is not created in SetUp, so that a test can first put a file, link or directory in place
// for the set to meet. Tests get it from open(), and TearDown finalises it while the temporary
// directory is still current.
class WriteBack : public props_test::InTempDir {
 protected:
  void TearDown() override {
    Pal_Properties_finalise(nullptr, set_);
    props_test::InTempDir::TearDown();
  }
  Pal_Properties *open() {
    // On a second call this writes back a dirty set and releases it, so pointers to the earlier
    // set are no longer valid. The new set then reads the file afresh.
    Pal_Properties_finalise(nullptr, set_);
    set_ = Pal_Properties_initialise(nullptr, u"QZLib");
    EXPECT_NE(set_, nullptr);
    return set_;
  }
  Pal_Properties *set_ = nullptr;
};

TEST_F(WriteBack, OnePersistentIntegerGivesTheExactFile) {
  Pal_Properties *set = open();
  Pal_Properties_setInt(nullptr, set, "Key", 7, 1);
  EXPECT_EQ(set->dirty, 1);
  EXPECT_EQ(Pal_Properties_save(set), 0);
  EXPECT_EQ(set->dirty, 0);
  // The comparison is byte for byte: a byte-order mark and 16 characters, 34 bytes in all.
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nKey=7\n"));
  EXPECT_FALSE(std::filesystem::exists("qzlib.new"));
}

TEST_F(WriteBack, TheFileReadsBackThroughIconv) {
  Pal_Properties *set = open();
  Pal_Properties_setInt(nullptr, set, "Key", 7, 1);
  Pal_Properties_setStringChar(nullptr, set, "Name", "caf\xc3\xa9 \xe2\x82\xac", 1);
  ASSERT_EQ(Pal_Properties_save(set), 0);
  // iconv serves as an independent reader. With plain UTF-16 as the source it takes the byte order
  // from the mark at the start of the file.
  FILE *pipe = popen("iconv -f UTF-16 -t UTF-8 qzlib 2>/dev/null", "r");
  if (pipe == nullptr) GTEST_SKIP() << "iconv cannot be run";
  std::string text;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  // A shell exits with 127 when it cannot find the command, which says nothing about the file, so
  // the test is skipped.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "no iconv";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "[default]\nName=caf\xc3\xa9 \xe2\x82\xac\nKey=7\n");
}

TEST_F(WriteBack, OnlyPersistentSectionsAndKeysAreWrittenNewestFirst) {
  // The input is big-endian, while the saved file is expected in the machine's own order: saving
  // does not keep the order it read.
  writeFile("qzlib", utf16Bytes(u"[a]\nx=1\ny=\n[default]\nk=old\nj=2\n", Order::kBig, true));
  Pal_Properties *set = open();
  EXPECT_EQ(Pal_Properties_getInt(nullptr, set, "absent", 5), 5u);  // a default: never written
  Pal_Properties_setString(nullptr, set, "k", u"new", 1);
  Pal_Properties_setString(nullptr, set, "session", u"only", 0);
  ASSERT_EQ(Pal_Properties_save(set), 0);
  // Sections and keys are written newest first, so [default] precedes [a] and y precedes x.
  // Setting k again made it the newest key, which puts it ahead of j.
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nk=new\nj=2\n[a]\ny=\nx=1\n"));
  // What was written reads back to the same values (in the order the file now holds them).
  set = open();
  // dump lists the oldest first, which is the order of the file just read. The empty "y=" reads
  // back as a key without a value.
  EXPECT_EQ(props_test::dump(set), "[default]k=new,j=2;[a]y=<none>,x=1");
}

TEST_F(WriteBack, ANonPersistentSectionIsLeftOutUntilAPersistentValueLandsInIt) {
  Pal_Properties *set = open();
  Pal_Properties_getInt(nullptr, set, "d", 1);
  ASSERT_NE(props_test::defaultSection(set), nullptr);
  EXPECT_EQ(props_test::defaultSection(set)->persistent, 0);
  Pal_Properties_setInt(nullptr, set, "p", 2, 1);
  EXPECT_EQ(props_test::defaultSection(set)->persistent, 1);
  ASSERT_EQ(Pal_Properties_save(set), 0);
  // The section is written because of p, but d keeps its own non-persistent flag and is left out.
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\np=2\n"));
}

TEST_F(WriteBack, NothingToWriteWritesNothingAndSucceeds) {
  Pal_Properties *set = open();
  Pal_Properties_getInt(nullptr, set, "a", 1);
  Pal_Mem_free(Pal_Properties_getString(nullptr, set, "b", u"x"));
  Pal_Properties_setInt(nullptr, set, "c", 3, 0);
  EXPECT_EQ(Pal_Properties_save(set), 0);
  EXPECT_FALSE(std::filesystem::exists("qzlib"));
  EXPECT_EQ(Pal_Properties_save(nullptr), 0);
}

TEST_F(WriteBack, FinaliseWritesBackWhatIsDirty) {
  Pal_Properties *set = open();
  Pal_Properties_setInt(nullptr, set, "Key", 9, 1);
  Pal_Properties_finalise(nullptr, set);
  // The set is gone, so the pointer is cleared to keep TearDown from finalising it a second time.
  // Finalising null is allowed.
  set_ = nullptr;
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nKey=9\n"));
}

// A link at either name is replaced by the new file; what it points to is never written.
TEST_F(WriteBack, LinksAtTheFileNamesCannotRedirectTheWrite) {
  writeFile("victim", "keep me");
  ASSERT_EQ(symlink("victim", "qzlib.new"), 0);
  Pal_Properties *set = open();
  Pal_Properties_setInt(nullptr, set, "Key", 1, 1);
  ASSERT_EQ(Pal_Properties_save(set), 0);
  EXPECT_EQ(readFile("victim"), "keep me");
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nKey=1\n"));

  // symlink() fails when the name is already taken, so the file saved above has to go first.
  std::filesystem::remove("qzlib");
  ASSERT_EQ(symlink("victim", "qzlib"), 0);
  // The first save cleared the dirty flag, so a new persistent value is needed to give the next
  // save something to write.
  Pal_Properties_setInt(nullptr, set, "Key", 2, 1);
  ASSERT_EQ(Pal_Properties_save(set), 0);
  EXPECT_EQ(readFile("victim"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink("qzlib"));
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nKey=2\n"));
}

TEST_F(WriteBack, ALeftoverNewFileIsReplaced) {
  writeFile("qzlib.new", "stale");
  Pal_Properties *set = open();
  Pal_Properties_setInt(nullptr, set, "Key", 3, 1);
  ASSERT_EQ(Pal_Properties_save(set), 0);
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nKey=3\n"));
  EXPECT_FALSE(std::filesystem::exists("qzlib.new"));
}

// Failures are error codes; the set stays dirty and whatever stood at the name is untouched.
TEST_F(WriteBack, FailuresAreReportedAndLeaveTheOldFile) {
  Pal_Properties *set = open();
  Pal_Properties_setInt(nullptr, set, "Key", 4, 1);

  // A file cannot be renamed over a directory. The new file is already written when the rename
  // fails, so the save must also remove it, as checked below.
  std::filesystem::create_directories("qzlib/inside");
  EXPECT_EQ(Pal_Properties_save(set), properties_err::kRenameFailed);
  EXPECT_EQ(set->dirty, 1);
  EXPECT_TRUE(std::filesystem::is_directory("qzlib/inside"));
  EXPECT_FALSE(std::filesystem::exists("qzlib.new"));
  std::filesystem::remove_all("qzlib");

  // The inner directory keeps qzlib.new from being empty, so neither unlink nor rmdir can clear it
  // away and the new file cannot be opened.
  std::filesystem::create_directories("qzlib.new/inside");
  EXPECT_EQ(Pal_Properties_save(set), properties_err::kCannotOpen);
  EXPECT_EQ(set->dirty, 1);
  EXPECT_FALSE(std::filesystem::exists("qzlib"));
  std::filesystem::remove_all("qzlib.new");

  // No setter runs before this retry. It succeeds because the failed saves left the set dirty with
  // its values intact.
  EXPECT_EQ(Pal_Properties_save(set), 0);
  EXPECT_EQ(set->dirty, 0);
  EXPECT_EQ(readFile("qzlib"), expectedFile(u"[default]\nKey=4\n"));
}

TEST_F(WriteBack, ASetWithoutANameCannotBeSaved) {
  Pal_Properties *set = Pal_Properties_initialise(nullptr, u"");
  ASSERT_NE(set, nullptr);
  Pal_Properties_setInt(nullptr, set, "Key", 4, 1);
  EXPECT_EQ(Pal_Properties_save(set), properties_err::kNoName);
  EXPECT_EQ(set->dirty, 1);
  Pal_Properties_finalise(nullptr, set);
  // This is checked after finalising, because that too tries to write back a dirty set.
  EXPECT_FALSE(std::filesystem::exists(".new"));
}

}  // namespace
