// Archives made by the zip tool and by zipfile read back as unzip prints them, raw copies keep what zipinfo
// reports, and the writer stops at the limits of an archive without 64-bit records.
#include "zip_test_support.h"

using namespace zip_test;

namespace {

class ZipToolsTest : public ZipTest {
 protected:
  bool haveTools() { return haveCommand("zip") && haveCommand("unzip") && haveCommand("zipinfo"); }

  // Runs a shell command in the temporary directory; fails the test when it fails.
  std::string run(const std::string &command) {
    int status = 0;
    std::string out = runCommand("cd '" + dir_ + "' && " + command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << ": " << out;
    return out;
  }

  // Every member of the archive reads back as `unzip -p` prints it.
  void expectMembersAsUnzip(const std::string &archive, const std::vector<std::string> &names) {
    SCOPED_TRACE(archive);
    File *f = openFile(path(archive), File_Flag_Read);
    ASSERT_NE(f, nullptr);
    Zip_File *zf = nullptr;
    ASSERT_EQ(Zip_File_open(ctx_, f, &zf), 0);
    EXPECT_EQ(listNames(zf), names);
    for (const std::string &name : names) {
      int status = 0;
      Bytes expected = runCommand("unzip -p '" + path(archive) + "' '" + name + "'", &status);
      // Exit status 1 is unzip's warning, given for the stub in front of a prefixed archive.
      ASSERT_TRUE(status == 0 || status == 256) << name << " status " << status;
      for (size_t chunk : {size_t{1} << 16, size_t{7}}) {
        Bytes got;
        EXPECT_EQ(readMember(zf, name, &got, chunk), 0) << name;
        EXPECT_TRUE(got == expected) << name << " read in pieces of " << chunk;
      }
    }
    Zip_File_close(zf);
    File_close(f);
  }

  // zipinfo's CRC and sizes of every member, in directory order.
  std::vector<std::string> zipinfoSums(const std::string &archive) {
    std::istringstream in(run("zipinfo -v '" + archive + "'"));
    std::vector<std::string> sums;
    std::string line;
    while (std::getline(in, line)) {
      for (const char *key : {"32-bit CRC value", "compressed size:", "uncompressed size:"})
        if (line.find(key) != std::string::npos) sums.push_back(line.substr(line.find_first_not_of(' ')));
    }
    return sums;
  }
};

TEST_F(ZipToolsTest, ArchivesOfTheZipToolReadAsUnzipPrintsThem) {
  if (!haveTools()) GTEST_SKIP() << "zip, unzip or zipinfo is not installed";
  writeFile(path("text.xml"), sampleText(50000));
  Bytes noise;
  uint32_t x = 99;
  for (int i = 0; i < 30000; ++i) noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  writeFile(path("noise.bin"), noise);
  writeFile(path("empty.txt"), "");
  const std::vector<std::string> names = {"text.xml", "noise.bin", "empty.txt"};
  run("zip -q -0 stored.zip text.xml noise.bin empty.txt");
  run("zip -q -9 deflated.zip text.xml noise.bin empty.txt");
  run("cp deflated.zip commented.zip && echo 'a comment of the archive' | zip -q -z commented.zip");
  // A stub in front whose offsets still count from the archive's own start.
  run("printf '#!/bin/sh\\nexit 0\\n' > stub && head -c 3000 /dev/zero >> stub && cat stub deflated.zip > "
      "prefixed.zip");
  for (const char *archive : {"stored.zip", "deflated.zip", "commented.zip", "prefixed.zip"})
    expectMembersAsUnzip(archive, names);
}

TEST_F(ZipToolsTest, DuplicateNamesOfZipfileReadTheLastOne) {
  if (!haveTools() || !haveCommand("python3")) GTEST_SKIP() << "zip tools or python3 are not installed";
  run(python() +
      " -W ignore -c \"import zipfile; z = zipfile.ZipFile('dup.zip', 'w', zipfile.ZIP_DEFLATED); "
      "z.writestr('a.xml', 'first ' * 100); z.writestr('b.xml', 'other'); z.writestr('a.xml', 'second ' * 100); "
      "z.close()\"");
  File *f = openFile(path("dup.zip"), File_Flag_Read);
  ASSERT_NE(f, nullptr);
  Zip_File *zf = nullptr;
  ASSERT_EQ(Zip_File_open(ctx_, f, &zf), 0);
  EXPECT_EQ(listNames(zf), (std::vector<std::string>{"a.xml", "b.xml", "a.xml"}));
  Bytes got;
  EXPECT_EQ(readMember(zf, "a.xml", &got), 0);
  Bytes expected;
  for (int i = 0; i < 100; ++i) expected += "second ";
  EXPECT_EQ(got, expected);
  Zip_File_close(zf);
  File_close(f);
}

TEST_F(ZipToolsTest, RawCopiesKeepTheCrcAndSizesZipinfoReports) {
  if (!haveTools()) GTEST_SKIP() << "zip, unzip or zipinfo is not installed";
  writeFile(path("text.xml"), sampleText(70000, 3));
  writeFile(path("small.txt"), "small");
  run("zip -q -9 source.zip text.xml small.txt");
  File *sf = openFile(path("source.zip"), File_Flag_Read);
  ASSERT_NE(sf, nullptr);
  Zip_File *source = nullptr;
  ASSERT_EQ(Zip_File_open(ctx_, sf, &source), 0);
  File *df = openFile(path("copy.zip"), File_Flag_Truncate);
  Zip_File *dest = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, df, &dest), 0);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"text.xml"), 0);
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"small.txt"), 0);
  EXPECT_EQ(Zip_File_close(dest), 0);
  EXPECT_EQ(File_close(df), 0);
  Zip_File_close(source);
  File_close(sf);
  EXPECT_EQ(zipinfoSums("copy.zip"), zipinfoSums("source.zip"));
  EXPECT_NE(run("unzip -t copy.zip").find("No errors detected"), std::string::npos);
}

// The end record counts 16-bit entries: the 65,536th member is refused and the archive stays readable.
TEST_F(ZipToolsTest, TheWriterStopsAtTheLastEntryTheDirectoryCanCount) {
  Archive a;
  a.members.push_back(stored("m", "x"));
  File *sf = nullptr;
  Zip_File *source = nullptr;
  ASSERT_EQ(openBytes(a.build(), &sf, &source), 0);
  File *df = openFile(path("full.zip"), File_Flag_Truncate);
  Zip_File *dest = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, df, &dest), 0);
  for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"m"), 0) << i;
  EXPECT_EQ(Zip_Zipped_File_copyRaw(source, dest, u"m"), Zip_Err_TooLarge);
  Zip_Zipped_File *m = nullptr;
  EXPECT_EQ(Zip_Zipped_File_create(dest, u"one more", &m), Zip_Err_TooLarge);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(Zip_File_close(dest), 0);
  EXPECT_EQ(File_close(df), 0);
  Zip_File_close(source);
  File_close(sf);

  File *rf = openFile(path("full.zip"), File_Flag_Read);
  ASSERT_NE(rf, nullptr);
  Zip_File *back = nullptr;
  ASSERT_EQ(Zip_File_open(ctx_, rf, &back), 0);
  EXPECT_EQ(Zip_Archive_getEntryCount(Zip_File_getArchive(back)), 0xFFFF);
  Bytes got;
  EXPECT_EQ(readMember(back, "m", &got), 0);
  EXPECT_EQ(got, "x");
  Zip_File_close(back);
  File_close(rf);
}

// Offsets are 32-bit: a member that would start or end past 4 GiB is refused, not written with cut offsets.
TEST_F(ZipToolsTest, TheWriterRefusesToPassFourGibibytes) {
  File *f = openFile(path("far.zip"), File_Flag_Truncate);
  ASSERT_NE(f, nullptr);
  // A sparse file: only the bytes written near the end take room.
  ASSERT_EQ(File_setPos(f, 0xFFFFFF00u), 0);
  Zip_File *zf = nullptr;
  ASSERT_EQ(Zip_File_create(ctx_, f, &zf), 0);
  Zip_Zipped_File *m = nullptr;
  ASSERT_EQ(Zip_Zipped_File_create(zf, u"near.bin", &m), 0);
  Bytes noise;
  uint32_t x = 7;
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
  EXPECT_EQ(Zip_Zipped_File_write(m, noise.data(), noise.size()), 0);
  EXPECT_EQ(Zip_Zipped_File_close(m), Zip_Err_TooLarge);
  EXPECT_EQ(Zip_Zipped_File_create(zf, u"past.bin", &m), Zip_Err_TooLarge);
  EXPECT_EQ(Zip_File_close(zf), Zip_Err_TooLarge);
  EXPECT_EQ(File_close(f), 0);
  std::filesystem::remove(path("far.zip"));
}

}  // namespace
