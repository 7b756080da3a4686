// The ROM file system over the small tree that the build packs into this test program in place of the
// library's own (tests/rom/font as the font library, tests/rom/image as the image resources).
#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "fs/romfss.h"
#include "fs_test_support.h"

namespace {

using fs_test::FsTest;
using fs_test::UrlPtr;

// Holds the packed ROM against the source files it was made from, which lie under this directory.
// The font tree appears in the ROM below libraries/font/library/ and the image tree below
// libraries/image/resource/, so a test turns a relative source path into a ROM URL by adding the
// prefix. The fixture's open and enumerate go through the general File calls, and the tests
// compare bytes, names, sizes and error codes with what sourceFiles and readFile find on disk.
const std::string kTree = qz_test::sourceDir() + "/libraries/fs/tests/rom";

// Every file of a source tree, as paths relative to it, with the README that is never packed left out.
std::set<std::string> sourceFiles(const std::string &root, const std::string &prefix = "") {
  std::set<std::string> out;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(e.path(), root).string();
    // The comparison is with the whole relative path, so a README.md in the root is skipped but
    // one in a subdirectory would be expected in the ROM.
    if (rel == "README.md") continue;
    out.insert(prefix + rel);
  }
  return out;
}

class RomFsTest : public FsTest {
 protected:
  // Gives File_open's error code. The URL is destroyed on return while the file stays open, and
  // the caller has to close it.
  long open(const std::string &text, uint32_t flags, File **f) {
    UrlPtr u(text);
    uint32_t out = 0;
    return File_open(u.get(), flags, f, &out, ctx_);
  }
  // Collects the names a directory yields, relative to it and including those in deeper
  // directories. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
  // returns a value; a failed open therefore gives an empty set.
  std::set<std::string> enumerate(const std::string &text) {
    std::set<std::string> names;
    File *dir = nullptr;
    EXPECT_EQ(open(text, File_Flag_Directory, &dir), 0) << text;
    if (dir == nullptr) return names;
    for (;;) {
      const char16_t *name = nullptr;
      EXPECT_EQ(File_enumerateDirectory(dir, &name), 0);
      // The end is reported as success with a null name, not as an error.
      if (name == nullptr) break;
      // A set would hide a name listed twice, so the result of the insertion is checked as well.
      EXPECT_TRUE(names.insert(fs_test::utf8(name)).second);
    }
    // After the end the enumeration keeps answering nothing.
    const char16_t *name = u"x";
    EXPECT_EQ(File_enumerateDirectory(dir, &name), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(File_close(dir), 0);
    return names;
  }
};

TEST_F(RomFsTest, PackedFilesOpenWithTheBytesOfTheirSources) {
  const std::pair<std::string, std::string> trees[] = {{kTree + "/font", "libraries/font/library/"},
                                                       {kTree + "/image", "libraries/image/resource/"}};
  size_t count = 0;
  for (const auto &[root, prefix] : trees) {
    for (const std::string &rel : sourceFiles(root)) {
      File *f = nullptr;
      ASSERT_EQ(open("rom:/" + prefix + rel, File_Flag_Read, &f), 0) << rel;
      std::string expected = fs_test::readFile(root + "/" + rel);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole contents of both
      // files.
      EXPECT_TRUE(readRest(f) == expected) << rel;
      // Starts at 1 so that the 0 of an empty file has to be written by the call.
      uint64_t size = 1;
      ASSERT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
      EXPECT_EQ(size, expected.size());
      EXPECT_EQ(File_close(f), 0);
      ++count;
    }
  }
  // An entry with an empty path ends the table. As each source file was found above, equal counts
  // mean that the ROM has no entry beyond them.
  size_t entries = 0;
  while (RomFss2_rootFileEntry[entries].path[0] != '\0') ++entries;
  EXPECT_EQ(entries, count);
}

TEST_F(RomFsTest, EnumerationListsEveryFileBelowADirectory) {
  std::set<std::string> font = sourceFiles(kTree + "/font");
  EXPECT_EQ(enumerate("rom:/libraries/font/library/"), font);
  EXPECT_EQ(enumerate("rom:libraries/font/library"), font);
  // Two known names make sure that the comparisons above were not between empty sets.
  EXPECT_TRUE(font.count("afms/courier.afm") == 1 && font.count("bincmaps/h.dat") == 1);
  std::set<std::string> all = sourceFiles(kTree + "/font", "font/library/");
  all.merge(sourceFiles(kTree + "/image", "image/resource/"));
  EXPECT_EQ(enumerate("rom:/libraries"), all);
  EXPECT_EQ(enumerate("rom:/libraries/font/library/afms"), (std::set<std::string>{"courier.afm"}));
  // Directories are whole path parts: neither the root, a file nor a partial name is one.
  File *f = nullptr;
  for (const char *text : {"rom:/", "rom:/libraries/font/library/map", "rom:/libraries/fo", "rom:/nothing"})
    EXPECT_EQ(open(text, File_Flag_Directory, &f), File_Err_NotFound) << text;
}

TEST_F(RomFsTest, LookUpIsExactWithOneLeadingSlashOptional) {
  File *a = nullptr, *b = nullptr;
  ASSERT_EQ(open("rom:/libraries/font/library/map", File_Flag_Read, &a), 0);
  ASSERT_EQ(open("rom:libraries/font/library/map", File_Flag_Read, &b), 0);
  // Both spellings must lead to the same table entry, not just to equal contents, so the entry
  // pointers are compared.
  EXPECT_EQ(static_cast<RomFss2_Handle *>(a->fssData)->entry, static_cast<RomFss2_Handle *>(b->fssData)->entry);
  File_close(a);
  File_close(b);
  File *f = nullptr;
  // In turn: other letter case, a second leading slash, a directory opened without the directory
  // flag, and a slash after a file name.
  for (const char *text : {"rom:/libraries/font/library/MAP", "rom://libraries/font/library/map",
                           "rom:/libraries/font/library", "rom:/libraries/font/library/map/"})
    EXPECT_EQ(open(text, File_Flag_Read, &f), File_Err_NotFound) << text;
}

TEST_F(RomFsTest, TheRomIsReadOnly) {
  // A made-up pointer that is never followed: the null after the first refusal must have been
  // written by the failing open.
  File *f = reinterpret_cast<File *>(1);
  for (uint32_t flags :
       {File_Flag_Read | File_Flag_Write, File_Flag_Write, File_Flag_Truncate, File_Flag_Read | File_Flag_Truncate}) {
    EXPECT_EQ(open("rom:/libraries/font/library/map", flags, &f), File_Err_ReadOnly) << flags;
    EXPECT_EQ(f, nullptr);
  }
  UrlPtr u(std::string("rom:/libraries/font/library/map"));
  EXPECT_EQ(File_delete(ctx_, u.get()), File_Err_NotSupported);
  ASSERT_EQ(open("rom:/libraries/font/library/map", File_Flag_Read, &f), 0);
  uint8_t *w = nullptr;
  size_t room = 0;
  // Opening for writing gives File_Err_ReadOnly, but writing to a file opened for reading gives
  // File_Err_NotSupported.
  EXPECT_EQ(File_write(f, 1, &w, &room), File_Err_NotSupported);
  uint32_t hint = 1;
  EXPECT_EQ(File_setInfo(f, File_Info_RandomAccess, &hint), 0);
  EXPECT_EQ(File_setInfo(f, File_Info_MimeType, u"text/plain"), File_Err_NotSupported);
  File_close(f);
}

TEST_F(RomFsTest, WindowsPositionsAndInformation) {
  std::string expected = fs_test::readFile(kTree + "/font/bincmaps/h.dat");
  File *f = nullptr;
  ASSERT_EQ(open("rom:/libraries/font/library/bincmaps/h.dat", File_Flag_Read, &f), 0);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 16, &w, &got), 0);
  EXPECT_EQ(got, expected.size());  // the whole rest of the file is one window
  // Of the window just handed out only 700 bytes are reported as used, so the next read starts at
  // 700. The source file must be at least that long, or substr throws.
  ASSERT_EQ(File_readDone(f, 700), 0);
  EXPECT_EQ(readRest(f), expected.substr(700));
  ASSERT_EQ(File_setPos(f, 5), 0);
  uint64_t pos = 0;
  ASSERT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(readRest(f, 3), expected.substr(5));
  // Far positions are kept as they are and read as the end, never cut back into the file.
  ASSERT_EQ(File_setPos(f, (uint64_t{1} << 32) + 5), 0);
  // Cut to 32 bits the position would be 5, and this read would return data.
  ASSERT_EQ(File_read(f, 16, &w, &got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(File_readDone(f, 0), 0);
  // The ROM has no type to offer and answers with success and a null pointer, so the variable
  // starts as something else.
  const char16_t *mime = u"?";
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  EXPECT_EQ(mime, nullptr);
  int32_t value = 7;
  ASSERT_EQ(File_getInfo(f, File_Info_Status, &value), 0);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(File_getInfo(f, File_Info_IsDirectory, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(File_getInfo(f, File_Info_ModTime, &value), File_Err_UnknownInfo);
  File_close(f);

  // An empty packed file.
  ASSERT_EQ(open("rom:/libraries/font/library/psbase14.bfm", File_Flag_Read, &f), 0);
  EXPECT_EQ(readRest(f), "");
  const uint8_t *data = nullptr;
  // Starts at 1 so that the zero size must come from the call.
  uint32_t size = 1;
  ASSERT_EQ(File_readAll(f, &data, &size), 0);
  EXPECT_EQ(size, 0u);
  File_close(f);
}

TEST_F(RomFsTest, InformationByUrl) {
  UrlPtr present(std::string("rom:/libraries/font/library/afms/courier.afm"));
  UrlPtr absent(std::string("rom:/libraries/font/library/afms/helvetica.afm"));
  int exists = 0;
  ASSERT_EQ(File_exists(ctx_, present.get(), &exists), 0);
  EXPECT_EQ(exists, 1);
  ASSERT_EQ(File_exists(ctx_, absent.get(), &exists), 0);
  EXPECT_EQ(exists, 0);
  uint64_t size = ~uint64_t{0};
  ASSERT_EQ(File_getInfoByUrl(ctx_, present.get(), File_Info_Size, &size), 0);
  EXPECT_EQ(size, fs_test::readFile(kTree + "/font/afms/courier.afm").size());
  size = ~uint64_t{0};
  // A missing file gives success and size 0, just as an empty one does; File_exists is what tells
  // the two apart.
  ASSERT_EQ(File_getInfoByUrl(ctx_, absent.get(), File_Info_Size, &size), 0);
  EXPECT_EQ(size, 0u);
  int32_t value = 0;
  EXPECT_EQ(File_getInfoByUrl(ctx_, present.get(), File_Info_ModTime, &value), File_Err_UnknownInfo);
}

}  // namespace
