// The pack file system: members opened by pack URL, lent windows, seeks that rewind or skip, information
// keys, directory listings, and the refused opens.
#include "opc_test_support.h"

#include "fs/filetype.h"

using namespace opc_test;

namespace {

// Gives each test its own pack.docx and the helpers to work on it: openMember goes through
// File_open with a pack URL, readSome drains a file window by window, and listing walks a
// directory. The values the tests expect depend on the member names, their order and the text
// lengths chosen in SetUp, so the two change together.
class PackFssTest : public OpcTest {
 protected:
  void SetUp() override {
    OpcTest::SetUp();
    // SeeksRewindOrSkip takes big_.substr(50000, 300), which throws if this text is shorter than
    // 50000 bytes.
    big_ = sampleText(50000, 3);
    Archive a = docxArchive(typesXml(""), relsXml(""),
                            {{"word/document.xml", big_},
                             {"word/_rels/document.xml.rels", relsXml("")},
                             {"word/theme/theme1.xml", "<t/>"},
                             {"word/media/a.png", "png"},
                             {"word/styles.xml", "<s/>"}});
    a.members.push_back(stored("stored.bin", sampleText(9000, 5)));
    writeFile(path("pack.docx"), a.build());
  }

  // Returns null when the open fails; the code goes to err, which is set to 0 on success. The URL
  // is destroyed before the caller uses the file, so an open file has to work without it. The
  // caller closes the file.
  File *openMember(const std::string &member, uint32_t flags = File_Flag_Read, long *err = nullptr) {
    Url *url = packUrl(path("pack.docx"), member);
    File *f = nullptr;
    long e = File_open(url, flags, &f, nullptr, ctx_);
    Url_destroy(url);
    if (err != nullptr) *err = e;
    return e == 0 ? f : nullptr;
  }

  // Reads n bytes (fewer at the end) through windows of at most `window` bytes.
  static Bytes readSome(File *f, size_t n, size_t window = 4096) {
    Bytes out;
    while (out.size() < n) {
      const uint8_t *w = nullptr;
      size_t got = 0;
      if (File_read(f, std::min(window, n - out.size()), &w, &got) != 0) break;
      size_t use = std::min(got, n - out.size());
      out.append(reinterpret_cast<const char *>(w), use);
      // Each window goes back before the next File_read, which would otherwise fail with
      // File_Err_WindowLent. The empty window at the end is returned too, which is why the test
      // for got == 0 comes after this line.
      File_readDone(f, use);
      if (got == 0) break;
    }
    return out;
  }

  std::vector<std::pair<std::string, bool>> listing(File *dir) {
    std::vector<std::pair<std::string, bool>> out;
    for (;;) {
      // Reset to null in each round: null marks the end of the directory, and a call that fails
      // without setting it ends the loop as well. The info below belongs to the entry just
      // enumerated, so it is asked for before moving on.
      const char16_t *name = nullptr;
      EXPECT_EQ(File_enumerateDirectory(dir, &name), 0);
      if (name == nullptr) break;
      ZipFss_EnumInfo info{};
      EXPECT_EQ(File_getLastEnumInfo(dir, File_Info_IsDirectory, &info), 0);
      out.push_back({utf8(name), (info.flags & ZipFss_EnumInfo_Directory) != 0});
    }
    return out;
  }

  Bytes big_;
};

TEST_F(PackFssTest, MembersReadWithTheirSizeAndType) {
  File *f = openMember("word/document.xml");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(File_isPackFss(f));
  uint64_t size = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
  EXPECT_EQ(size, big_.size());
  const char16_t *mime = nullptr;
  EXPECT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  int32_t type = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_FileType, &type), 0);
  EXPECT_NE(mime, nullptr);
  EXPECT_EQ(File_getTypeFromFileExtension(u"a.xml", nullptr), type);
  EXPECT_EQ(File_getInfo(f, File_Info_Status, &type), File_Err_UnknownInfo);
  uint32_t flags = 0;
  EXPECT_EQ(File_getFlags(f, &flags), 0);
  EXPECT_EQ(flags & (File_Flag_Member | File_Flag_SeekExpensive), File_Flag_Member | File_Flag_SeekExpensive);
  EXPECT_EQ(readSome(f, big_.size() + 10, 1000), big_);
  EXPECT_EQ(File_close(f), 0);

  f = openMember("stored.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readSome(f, 100000), sampleText(9000, 5));
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(PackFssTest, SeeksRewindOrSkip) {
  File *f = openMember("word/document.xml");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readSome(f, 10000), big_.substr(0, 10000));
  uint64_t pos = 0;
  EXPECT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 10000u);
  ASSERT_EQ(File_setPos(f, 0), 0);
  EXPECT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(readSome(f, 10000), big_.substr(0, 10000));
  // The targets go back and forth around the current position. The file is at 10000 here: 9990
  // goes back and reads to 10290, 30001 skips 19711 bytes ahead, 12 goes back again, 49999 leaves
  // a single byte, 50000 is the end and yields nothing, and 4096 returns from there.
  for (uint64_t target : {9990ull, 30001ull, 12ull, 49999ull, 50000ull, 4096ull}) {
    ASSERT_EQ(File_setPos(f, target), 0) << target;
    EXPECT_EQ(readSome(f, 300), big_.substr(target, 300)) << target;
  }
  EXPECT_EQ(File_setPos(f, big_.size() + 1), File_Err_Seek);
  // The low 32 bits of 1 << 33 are zero, so an offset cut to 32 bits would pass as a seek to the
  // start instead of failing.
  EXPECT_EQ(File_setPos(f, 1ull << 33), File_Err_Seek);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  EXPECT_EQ(File_setPos(f, 0), File_Err_WindowLent);
  EXPECT_EQ(File_read(f, 10, &w, &got), File_Err_WindowLent);
  // Taking 0 bytes still ends the loan; a second return then has no window to give back.
  EXPECT_EQ(File_readDone(f, 0), 0);
  EXPECT_EQ(File_readDone(f, 0), File_Err_NoWindow);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(PackFssTest, DirectoriesListFilesAndSubDirectoriesOnce) {
  File *dir = openMember("word", File_Flag_Directory);
  ASSERT_NE(dir, nullptr);
  // SetUp adds no entries for directories: each sub-directory is derived from the members below it
  // and appears once, where its first member stands in the archive.
  EXPECT_EQ(listing(dir),
            (std::vector<std::pair<std::string, bool>>{
                {"document.xml", false}, {"_rels", true}, {"theme", true}, {"media", true}, {"styles.xml", false}}));
  EXPECT_EQ(File_close(dir), 0);
  // The path "/" names the whole archive by an empty member name, "//" by "/".
  for (const char16_t *whole : {u"/", u"//"}) {
    Url *url = packUrl(path("pack.docx"), "");
    Url_alterSegment(url, Url_Segment_Path, whole);
    File *root = nullptr;
    ASSERT_EQ(File_open(url, File_Flag_Directory, &root, nullptr, ctx_), 0);
    Url_destroy(url);
    EXPECT_EQ(listing(root),
              (std::vector<std::pair<std::string, bool>>{
                  {"[Content_Types].xml", false}, {"_rels", true}, {"word", true}, {"stored.bin", false}}));
    uint32_t flags = 0;
    File_getFlags(root, &flags);
    EXPECT_NE(flags & File_Flag_ArchiveDirectory, 0u);
    ZipFss_EnumInfo info{};
    EXPECT_EQ(File_getLastEnumInfo(root, 0x200, &info), File_Err_NotSupported);
    EXPECT_EQ(File_close(root), 0);
  }
  long err = 0;
  // No member lies under this name, so it is refused as a directory rather than as a missing
  // entry.
  EXPECT_EQ(openMember("nothing", File_Flag_Directory, &err), nullptr);
  EXPECT_EQ(err, File_Err_NotDirectory);
}

TEST_F(PackFssTest, RefusedOpens) {
  long err = 0;
  EXPECT_EQ(openMember("word/absent.xml", File_Flag_Read, &err), nullptr);
  EXPECT_EQ(err, Zip_Err_NoEntry);
  EXPECT_EQ(openMember("word/document.xml", File_Flag_Write, &err), nullptr);
  EXPECT_EQ(err, File_Err_PackAccess);
  Url *container = nullptr;
  ASSERT_EQ(Url_fromFilename(path("pack.docx").c_str(), &container, 0), 0);
  File handle{};
  // Called directly, the ZIP layer refuses writing with its own code; through File_open the same
  // request above ends in File_Err_PackAccess.
  EXPECT_EQ(ZipFss_open(&handle, container, u"word/document.xml", File_Flag_Write, nullptr, ctx_), File_Err_ReadOnly);
  EXPECT_EQ(ZipFss_open(&handle, container, u"", File_Flag_Read, nullptr, ctx_), Opc_Err_BadState);
  Url_destroy(container);
  Url *notPack = nullptr;
  ASSERT_EQ(Url_fromFilename(path("pack.docx").c_str(), &notPack, 0), 0);
  EXPECT_EQ(PackFss_open(&handle, notPack, File_Flag_Read, nullptr, ctx_), Opc_Err_BadState);
  Url_destroy(notPack);
  // A package that is not there, and one that is not a ZIP archive.
  Url *missing = packUrl(path("missing.docx"), "a.xml");
  File *f = nullptr;
  EXPECT_NE(File_open(missing, File_Flag_Read, &f, nullptr, ctx_), 0);
  Url_destroy(missing);
  writeFile(path("plain.docx"), "not a zip archive at all, just some text");
  Url *plain = packUrl(path("plain.docx"), "a.xml");
  EXPECT_NE(File_open(plain, File_Flag_Read, &f, nullptr, ctx_), 0);
  EXPECT_EQ(f, nullptr);
  Url_destroy(plain);
}

TEST_F(PackFssTest, RelationshipTargetsOpenAsUrls) {
  Opc *opc = nullptr;
  ASSERT_EQ(openPackageFile(path("pack.docx"), &opc), 0);
  Opc_Rels *rels = nullptr;
  ASSERT_EQ(Opc_Rels_createWritable(opc, u"/word/document.xml", &rels), 0);
  Opc_Rel *rel = nullptr;
  // Resolved against the folder of /word/document.xml: ".." leads to the root, "word" back down
  // and "." drops out, giving /word/styles.xml, whose content is read below.
  ASSERT_EQ(Opc_Rels_addRel(rels, u"../word/./styles.xml", u"t", 0, nullptr, &rel), 0);
  Url *url = nullptr;
  ASSERT_EQ(Opc_Rel_getTargetUri(rel, &url), 0);
  File *f = nullptr;
  ASSERT_EQ(File_open(url, File_Flag_Read, &f, nullptr, ctx_), 0);
  Url_destroy(url);
  EXPECT_EQ(readSome(f, 100), "<s/>");
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
}

}  // namespace
