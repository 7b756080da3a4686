// The memory file system: windows over a block, positions, information, duplicates, the names that
// engine code gives its blocks, and the about page.
#include <cstring>
#include <vector>

#include "fs/filetype.h"
#include "fs/memfss.h"
#include "fs_test_support.h"

namespace {

using fs_test::FsTest;
using fs_test::UrlPtr;

class MemFsTest : public FsTest {
 protected:
  static std::string readAll(File *f) { return readRest(f); }
  // Opens a URL given as text, private or not; the error of the open.
  long openText(const char *text, bool makePrivate, uint32_t flags, File **f) {
    char16_t *text16 = ustrdupchar(text);
    UrlPtr u(makePrivate ? Url_createPrivate(text16) : Url_create(text16));
    Pal_Mem_free(text16);
    uint32_t out = 0;
    return File_open(u.get(), flags, f, &out, ctx_);
  }
  std::string urlText(const Url *u) {
    char *t = Url_toUtf8String(u, Url_Segment_All);
    std::string s = t != nullptr ? t : "";
    Pal_Mem_free(t);
    return s;
  }
};

TEST_F(MemFsTest, ABlockIsLentWholeFromTheCurrentPosition) {
  static const char kBytes[] = "0123456789";
  File *f = nullptr;
  uint32_t out = 0;
  ASSERT_EQ(File_openMemFss(kBytes, 10, 0, File_Flag_Read, &f, &out, ctx_), 0);
  EXPECT_EQ(out, File_Flag_Read | MemFss_AddedFlags);
  EXPECT_EQ(f->url, nullptr);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 4, &w, &got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(w, reinterpret_cast<const uint8_t *>(kBytes));  // no copy
  const uint8_t *w2 = nullptr;
  EXPECT_EQ(File_read(f, 4, &w2, &got), File_Err_WindowLent);
  uint64_t pos = 0;
  EXPECT_EQ(File_getPos(f, &pos), File_Err_WindowLent);
  EXPECT_EQ(File_setPos(f, 0), File_Err_WindowLent);
  ASSERT_EQ(File_readDone(f, 4), 0);
  EXPECT_EQ(File_readDone(f, 0), File_Err_NoWindow);
  ASSERT_EQ(File_read(f, 4, &w, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), got), "456789");
  ASSERT_EQ(File_readDone(f, 100), 0);  // never past the end
  ASSERT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 10u);
  uint64_t size = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(File_setPos(f, 11), File_Err_Seek);
  EXPECT_EQ(File_setPos(f, uint64_t{1} << 32), File_Err_Seek);
  ASSERT_EQ(File_setPos(f, 10), 0);
  ASSERT_EQ(File_read(f, 4, &w, &got), 0);
  EXPECT_EQ(got, 0u);
  // Closing with a window still lent reports it and frees the handle all the same.
  EXPECT_EQ(File_close(f), File_Err_WindowLent);
}

TEST_F(MemFsTest, RefusedOpensFreeABlockHandedOver) {
  for (uint32_t flags :
       {File_Flag_Write, File_Flag_Read | File_Flag_Write, File_Flag_Truncate, File_Flag_Read | File_Flag_Private}) {
    File *f = reinterpret_cast<File *>(1);
    void *block = Pal_Mem_malloc(8);
    EXPECT_EQ(File_openMemFss(block, 8, 1, flags, &f, nullptr, ctx_), File_Err_NotSupported) << flags;
    EXPECT_EQ(f, nullptr);
  }
  // An owned block is freed with its last handle; the leak checker would see it otherwise.
  File *f = nullptr;
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(3));
  std::memcpy(block, "abc", 3);
  ASSERT_EQ(File_openMemFss(block, 3, 1, File_Flag_Read | File_Flag_RandomAccess, &f, nullptr, ctx_), 0);
  EXPECT_EQ(readAll(f), "abc");
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(MemFsTest, DuplicatesShareTheBlockWithPositionsOfTheirOwn) {
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(6));
  std::memcpy(block, "abcdef", 6);
  File *f = nullptr, *dup = nullptr;
  ASSERT_EQ(File_openMemFss(block, 6, 1, File_Flag_Read, &f, nullptr, ctx_), 0);
  ASSERT_EQ(File_setPos(f, 4), 0);
  ASSERT_EQ(File_duplicateHandle(f, &dup), 0);
  ASSERT_EQ(File_setInfo(f, File_Info_MimeType, u"text/x-shared"), 0);
  EXPECT_EQ(File_close(f), 0);
  // The block outlives the first handle, and the duplicate starts at the beginning.
  const char16_t *mime = nullptr;
  ASSERT_EQ(File_getInfo(dup, File_Info_MimeType, &mime), 0);
  EXPECT_EQ(fs_test::utf8(mime), "text/x-shared");
  EXPECT_EQ(readAll(dup), "abcdef");
  EXPECT_EQ(File_close(dup), 0);
}

TEST_F(MemFsTest, TypesOfAHandleWithoutUrlComeFromNoFileSystemButTheDisks) {
  // Only the disk file system looks at content, and only at its own handles.
  File *f = nullptr;
  ASSERT_EQ(File_openMemFss("%PDF-1.4", 8, 0, File_Flag_Read, &f, nullptr, ctx_), 0);
  const char16_t *mime = nullptr;
  EXPECT_EQ(File_getTypeFromFile(f, &mime), File_Type_Unknown);
  int32_t type = 0;
  ASSERT_EQ(File_getType(f, &mime, &type), 0);
  EXPECT_EQ(type, File_Type_Unknown);
  char16_t *name = nullptr;
  ASSERT_EQ(File_getInfo(f, File_Info_DetectionName, &name), 0);
  EXPECT_EQ(fs_test::utf8(name), "");
  Pal_Mem_free(name);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(MemFsTest, InformationKeys) {
  File *f = nullptr;
  ASSERT_EQ(File_openMemFss("xy", 2, 0, File_Flag_Read, &f, nullptr, ctx_), 0);
  const char16_t *text = u"?";
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &text), 0);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(File_getInfo(f, File_Info_Charset, &text), 0);
  EXPECT_EQ(text, nullptr);
  int32_t status = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_Status, &status), File_Err_UnknownInfo);
  uint64_t expected = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_ExpectedLength, &expected), 0);  // falls back on the size
  EXPECT_EQ(expected, 2u);
  char16_t charset[] = u"utf-8";
  ASSERT_EQ(File_setInfo(f, File_Info_Charset, charset), 0);
  charset[0] = u'X';  // the block keeps a copy of its own
  ASSERT_EQ(File_getInfo(f, File_Info_Charset, &text), 0);
  EXPECT_EQ(fs_test::utf8(text), "utf-8");
  ASSERT_EQ(File_setInfo(f, File_Info_Charset, nullptr), 0);
  ASSERT_EQ(File_getInfo(f, File_Info_Charset, &text), 0);
  EXPECT_EQ(text, nullptr);
  uint32_t hint = 1;
  EXPECT_EQ(File_setInfo(f, File_Info_RandomAccess, &hint), 0);
  EXPECT_EQ(File_setInfo(f, File_Info_Flush, nullptr), File_Err_BadInfo);
  EXPECT_EQ(File_close(f), 0);
}

TEST_F(MemFsTest, ANamedBlockOpensByItsPrivateUrl) {
  // A heap block: on this machine its address needs more than 32 bits, and the name must still reach it.
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  Url *u = nullptr;
  ASSERT_EQ(FileFss_registerMemoryFile(ctx_, bytes.data(), bytes.size(), "png", &u), 0);
  UrlPtr url(u);
  std::string text = urlText(u);
  ASSERT_EQ(text.size(), 26u) << text;
  EXPECT_EQ(text.substr(12), "/0000012c/.png");
  EXPECT_NE(Url_getPrivacyRule(u), 0u);
  File *f = nullptr;
  uint32_t out = 0;
  ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0);
  std::string got = readAll(f);
  EXPECT_TRUE(got == std::string(bytes.begin(), bytes.end()));
  const char16_t *mime = nullptr;
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  EXPECT_EQ(fs_test::utf8(mime), "image/png");
  EXPECT_EQ(File_close(f), 0);

  // The same text in a URL that engine code did not make private is refused.
  EXPECT_EQ(openText(text.c_str(), false, File_Flag_Read, &f), File_Err_RamNotPrivate);
  // A shorter length is served; a longer one is not.
  std::string token = text.substr(4, 8);
  ASSERT_EQ(openText(("ram:" + token + "/10").c_str(), true, File_Flag_Read, &f), 0);
  EXPECT_EQ(readAll(f).size(), 16u);
  File_close(f);
  EXPECT_EQ(openText(("ram:" + token + "/12d").c_str(), true, File_Flag_Read, &f), File_Err_RamCapacity);
  // A fourth number stands in for a zero length.
  ASSERT_EQ(openText(("ram:" + token + "/0/0/5").c_str(), true, File_Flag_Read, &f), 0);
  EXPECT_EQ(readAll(f).size(), 5u);
  File_close(f);

  // Withdrawing the name closes the door for new opens only.
  ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0);
  ASSERT_EQ(FileFss_unregisterMemoryFile(ctx_, u), 0);
  EXPECT_EQ(FileFss_unregisterMemoryFile(ctx_, u), File_Err_NotFound);
  File *again = nullptr;
  EXPECT_EQ(File_open(u, File_Flag_Read, &again, &out, ctx_), File_Err_NotFound);
  EXPECT_EQ(readAll(f).size(), 300u);
  File_close(f);
}

TEST_F(MemFsTest, ARamUrlCannotReachMemoryTheEngineDidNotName) {
  static const char kSecret[] = "not for documents";
  char name[64];
  // The address itself, at full width and cut to 32 bits, in the old shape of a name.
  auto address = reinterpret_cast<uintptr_t>(kSecret);
  for (uint64_t a : {static_cast<uint64_t>(address), static_cast<uint64_t>(address & 0xFFFFFFFFu)}) {
    std::snprintf(name, sizeof(name), "ram:%llx/%08x/.txt", static_cast<unsigned long long>(a), 17u);
    File *f = reinterpret_cast<File *>(1);
    EXPECT_EQ(openText(name, true, File_Flag_Read, &f), File_Err_NotFound) << name;
    EXPECT_EQ(f, nullptr);
    std::snprintf(name, sizeof(name), "RAM:%08x/%08x/.txt", static_cast<unsigned>(a), 17u);
    char16_t *name16 = ustrdupchar(name);
    Url *u = reinterpret_cast<Url *>(1);
    EXPECT_EQ(Fs_allowRamFile(ctx_, name16, &u), File_Err_NotMemoryName) << name;
    EXPECT_EQ(u, nullptr);
    Pal_Mem_free(name16);
  }
  File *f = nullptr;
  EXPECT_EQ(openText("ram:", true, File_Flag_Read, &f), File_Err_MissingPart);
  EXPECT_EQ(openText("ram:/10", true, File_Flag_Read, &f), File_Err_NotFound);
  EXPECT_EQ(openText("ram:0/10", true, File_Flag_Read, &f), File_Err_NotFound);
  EXPECT_EQ(openText("ram:11111111111111111/10", true, File_Flag_Read, &f), File_Err_NotFound);
  // Blocks too long for the name's length field are not named at all.
  Url *u = nullptr;
  EXPECT_EQ(FileFss_registerMemoryFile(ctx_, kSecret, uint64_t{1} << 32, "txt", &u), File_Err_BadArgument);
  EXPECT_EQ(FileFss_registerMemoryFile(ctx_, nullptr, 4, "txt", &u), File_Err_BadArgument);
  EXPECT_EQ(u, nullptr);
}

TEST_F(MemFsTest, RamUrlAccessChecksComeBeforeTheLookUp) {
  static const uint8_t kBytes[32] = {};
  Url *u = nullptr;
  ASSERT_EQ(FileFss_registerMemoryFile(ctx_, kBytes, sizeof(kBytes), "bin", &u), 0);
  UrlPtr url(u);
  std::string token = urlText(u).substr(4, 8);
  struct Case {
    std::string rest;
    uint32_t flags;
    long error;
  };
  const Case cases[] = {
      {"/10", File_Flag_Write, File_Err_RamAccess},
      {"/10/4", File_Flag_Read, File_Err_RamCapacity},
      {"/10", File_Flag_Truncate, File_Err_RamNoCapacity},
      {"/10/20", File_Flag_Truncate, File_Err_NotSupported},  // the memory file system writes nothing
      {"/10/20", File_Flag_Read, 0},
  };
  for (const Case &c : cases) {
    File *f = nullptr;
    long err = openText(("ram:" + token + c.rest).c_str(), true, c.flags, &f);
    EXPECT_EQ(err, c.error) << c.rest << " flags " << c.flags;
    if (err == 0) File_close(f);
  }
}

TEST_F(MemFsTest, AllowedNamesAreThoseOfNamedBlocks) {
  static const uint8_t kBytes[16] = {1, 2, 3};
  Url *u = nullptr;
  ASSERT_EQ(FileFss_registerMemoryFile(ctx_, kBytes, sizeof(kBytes), "png", &u), 0);
  UrlPtr registered(u);
  std::string text = urlText(u);
  // A name is the block's URL text with the prefix in upper case, as the engine formats it.
  char16_t *name = ustrdupchar(("RAM:" + text.substr(4)).c_str());
  ASSERT_EQ(Fs_allowRamFile(ctx_, name, &u), 0);
  UrlPtr allowed(u);
  EXPECT_EQ(urlText(u), text);
  const char16_t *mime = nullptr;
  int32_t type = 0;
  ASSERT_EQ(File_getTypeFromUrl(u, &mime, &type), 0);
  EXPECT_EQ(fs_test::utf8(mime), "image/png");
  File *f = nullptr;
  uint32_t out = 0;
  ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0);
  EXPECT_EQ(readAll(f).size(), 16u);
  File_close(f);
  Pal_Mem_free(name);

  std::string token = text.substr(4, 8);
  const std::string refused[] = {
      "picture.png",
      "RAM:" + token + "/00000011/.png",  // longer than the block
      "RAM:" + token + "/0000001/.png",   // too short to be a name
      "ram:" + token + "/00000010/.png",  // the prefix is upper case
      "RAM:" + token + "/0000001g/.png",
      "RAM:" + token + "/00000010/png0",
  };
  for (const std::string &r : refused) {
    name = ustrdupchar(r.c_str());
    u = reinterpret_cast<Url *>(1);
    EXPECT_EQ(Fs_allowRamFile(ctx_, name, &u), File_Err_NotMemoryName) << r;
    EXPECT_EQ(u, nullptr);
    Pal_Mem_free(name);
  }
  // A shorter length than the block's is a name of part of it.
  name = ustrdupchar(("RAM:" + token + "/00000004/.txt").c_str());
  ASSERT_EQ(Fs_allowRamFile(ctx_, name, &u), 0);
  Pal_Mem_free(name);
  UrlPtr part(u);
  ASSERT_EQ(File_open(u, File_Flag_Read, &f, &out, ctx_), 0);
  EXPECT_EQ(readAll(f), std::string("\x01\x02\x03\x00", 4));
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  EXPECT_EQ(fs_test::utf8(mime), "text/plain");
  File_close(f);
}

TEST_F(MemFsTest, NamesBelongToTheirContext) {
  static const uint8_t kBytes[4] = {9, 9, 9, 9};
  Url *u = nullptr;
  ASSERT_EQ(FileFss_registerMemoryFile(ctx_, kBytes, sizeof(kBytes), "bin", &u), 0);
  UrlPtr url(u);
  WenaxContext *other = Wenax_newContext();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(Fs_initialise(other, Fs_Systems_registerLegacy), 0);
  File *f = nullptr;
  uint32_t out = 0;
  EXPECT_EQ(File_open(u, File_Flag_Read, &f, &out, other), File_Err_NotFound);
  Fs_finalise(other, Fs_Systems_registerLegacy);
  Pal_Mem_free(other);
}

TEST_F(MemFsTest, AboutBlankIsAnEmptyHtmlPage) {
  File *f = nullptr;
  ASSERT_EQ(openText("about:blank", false, File_Flag_Read, &f), 0);
  EXPECT_EQ(f->fssIndex, Fs_Slot_About);
  EXPECT_EQ(readAll(f), "<HTML><BODY></BODY></HTML>");
  const char16_t *mime = nullptr, *html = nullptr;
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  ASSERT_EQ(File_getMimeStringFromType(11, &html), 0);
  EXPECT_EQ(fs_test::utf8(mime), fs_test::utf8(html));
  uint64_t size = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
  EXPECT_EQ(size, 26u);
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(openText("about:home", false, File_Flag_Read, &f), File_Err_NotFound);
  EXPECT_EQ(openText("about:blank", false, File_Flag_Write, &f), File_Err_NotSupported);
}

}  // namespace
