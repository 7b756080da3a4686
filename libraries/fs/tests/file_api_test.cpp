// The File API over a small file system of the test's own: routing by archive object, the defaults of
// missing operations, whole-file reads by windows, and the content-check protocol.
#include <cstring>
#include <string>
#include <vector>

#include "fs_test_support.h"
#include "fs/file_keep.h"
#include "pal/memfault.h"

namespace {

using fs_test::FsTest;
using fs_test::UrlPtr;
using fs_test::utf8;

// Serves one global string as a file system in slot 12 and uses it to check what the File API adds
// around a file system's own operations. A URL carrying testArchive reaches testOpen, which hangs
// a Handle on file->fssData; reads then lend windows straight out of content, and the position
// moves when a window is given back. The content-check tests put counting hooks on the context, so
// each lent window is judged before the caller sees it. content, check and drops are globals that
// outlive a test, so a test sets the ones it depends on first. A second file system without a
// close operation, and URLs that nothing serves, cover the remaining paths.
constexpr int kTestSlot = 12;

// A read-only file system over one string, reached through an archive object naming its slot.
std::string content;
// One per open file. At most one window may be out at a time: testRead sets lent and testReadDone
// clears it, and the zeroed allocation starts a file at position 0 with nothing lent.
struct Handle {
  size_t position;
  bool lent;
};

long testOpen(File *file, const Url *, uint32_t flags, uint32_t *outFlags, WenaxContext *) {
  auto *h = static_cast<Handle *>(Pal_Mem_calloc(1, sizeof(Handle)));
  if (h == nullptr) return 1;
  file->fssData = h;
  *outFlags = flags;
  return 0;
}
long testClose(File *file) {
  Pal_Mem_free(file->fssData);
  return 0;
}
long testRead(File *file, size_t n, const uint8_t **window, size_t *got) {
  auto *h = static_cast<Handle *>(file->fssData);
  // Refusing a second window makes a forgotten release visible: if the File API kept a window
  // after a refused read, the next File_read would fail here.
  if (h->lent) return File_Err_WindowLent;
  // The subtraction cannot wrap as long as readers consume no more than they were lent, because
  // testSetPos refuses positions past the end.
  size_t rest = content.size() - h->position;
  *window = reinterpret_cast<const uint8_t *>(content.data()) + h->position;
  *got = rest < n ? rest : n;
  // An empty window at the end of the content counts as lent too and has to be given back like any
  // other.
  h->lent = true;
  return 0;
}
long testReadDone(File *file, size_t consumed) {
  auto *h = static_cast<Handle *>(file->fssData);
  if (!h->lent) return File_Err_NoWindow;
  // Only the consumed bytes move the position, so a window released with 0 is lent again from the
  // same place by the next read.
  h->position += consumed;
  h->lent = false;
  return 0;
}
long testGetPos(File *file, uint64_t *position) {
  *position = static_cast<Handle *>(file->fssData)->position;
  return 0;
}
long testSetPos(File *file, uint64_t position) {
  // A position equal to the size is allowed and means the end; only positions beyond it are
  // refused.
  if (position > content.size()) return File_Err_Seek;
  static_cast<Handle *>(file->fssData)->position = static_cast<size_t>(position);
  return 0;
}
// Operations not assigned here stay null from the value initialisation. Those gaps are what the
// tests of the defaults rely on, so filling in getInfo or write, for example, would change their
// results.
long registerTestFss(WenaxContext *ctx, int on) {
  Fss s{};
  s.name = "Test";
  s.open = testOpen;
  s.close = testClose;
  s.read = testRead;
  s.readDone = testReadDone;
  s.getPos = testGetPos;
  s.setPos = testSetPos;
  return Fs_registerSlot(ctx, on, kTestSlot, s);
}

// Fills both callback fields of the archive objects, which are globals with no count to keep and
// nothing to free.
void noReference(Url_ArchiveInfo *) {}
Url_ArchiveInfo testArchive = {noReference, noReference, kTestSlot};

class FileApi : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    // TearDown passes the same function and number to Fs_finaliseMultiple, so the two calls have
    // to be changed together.
    ASSERT_EQ(Fs_initialiseMultiple(ctx_, registerTestFss, 0x7E57), 0);
    *url_.out() = Url_createFromUtf8("file://localhost/virtual/name.txt");
    // By its text this is an ordinary "file" URL. The archive object is what sends it to slot 12,
    // which the fssIndex check in the first test confirms.
    Url_setArchiveInfo(url_.get(), &testArchive);
  }
  void TearDown() override {
    // Comes before the base TearDown because it still needs the context.
    Fs_finaliseMultiple(ctx_, registerTestFss, 0x7E57);
    FsTest::TearDown();
  }
  File *open(uint32_t flags = File_Flag_Read) {
    File *f = nullptr;
    EXPECT_EQ(File_open(url_.get(), flags, &f, nullptr, ctx_), 0);
    return f;
  }
  UrlPtr url_;
};

TEST_F(FileApi, TheArchiveObjectRoutesAndMissingOperationsHaveTheirDefaults) {
  content = "hello";
  File *f = open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fssIndex, kTestSlot);
  EXPECT_EQ(utf8(f->mimeType), "application/octet-stream");
  uint32_t one = 1;
  // The file system has no setInfo, yet the random-access hint is accepted while a flush is
  // refused: a hint may be ignored, but a flush that did not happen must be reported.
  EXPECT_EQ(File_setInfo(f, File_Info_RandomAccess, &one), 0);
  EXPECT_EQ(File_setInfo(f, File_Info_Flush, nullptr), File_Err_NotSupported);
  uint64_t size = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_ExpectedLength, &size), File_Err_NotSupported);
  // The detection name falls back to the path of the URL, without scheme and host. It is a fresh
  // string that the caller frees.
  char16_t *name = nullptr;
  ASSERT_EQ(File_getInfo(f, File_Info_DetectionName, &name), 0);
  EXPECT_EQ(utf8(name), "/virtual/name.txt");
  Pal_Mem_free(name);
  uint32_t count = 9;
  EXPECT_EQ(File_NonBlock_available(f, &count), File_Err_NotSupported);
  EXPECT_EQ(File_NonBlock_status(f), 15);
  std::vector<uint32_t> heard;
  auto callback = [](void *user, uint32_t event, File_EventRecord *) -> int {
    auto *h = static_cast<std::vector<uint32_t> *>(user);
    h->push_back(event);
    // Non-zero asks for the next event and 0 stops. The mask 0xFF has eight bits set, but the
    // answer 0 to the data event, whose value is 4, ends the calls after the third.
    return event != File_Event_Data;
  };
  ASSERT_EQ(File_NonBlock_setCallback(f, callback, &heard, 0xFF), 0);
  EXPECT_EQ(heard, (std::vector<uint32_t>{1, 2, 4}));  // lowest bit first, until the callback says stop
  // The output starts as a non-null junk pointer, so the null check below proves that the failing
  // call cleared it.
  File *copy = reinterpret_cast<File *>(1);
  EXPECT_EQ(File_duplicateHandle(f, &copy), File_Err_NotSupported);
  EXPECT_EQ(copy, nullptr);
  uint8_t *w = nullptr;
  size_t room = 0;
  EXPECT_EQ(File_write(f, 1, &w, &room), File_Err_NotSupported);
  const char16_t *entry = nullptr;
  EXPECT_EQ(File_enumerateDirectory(f, &entry), File_Err_NotSupported);
  char *header = nullptr;
  EXPECT_EQ(File_getHeader(f, "Refresh:", &header), File_Err_NotSupported);
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(File_close(nullptr), 0);
}

TEST_F(FileApi, WholeFileReadsFallBackToWindowsWhenTheFileSystemCannotMap) {
  // 12305 bytes, not a multiple of 4096, with a single Z inside the run of q: pieces joined at a
  // wrong offset, or a lost tail, would show in the comparison.
  content = std::string(3 * 4096 + 17, 'q');
  content[5000] = 'Z';
  File *f = open(File_Flag_Read | File_Flag_RandomAccess);
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(File_readAll(f, &data, &size), 0);
  EXPECT_EQ(size, content.size());
  // The bytes belong to the handle's wholeBuffer, so they are compared before File_close and not
  // freed by the test.
  EXPECT_EQ(data, f->wholeBuffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size), content);
  File_close(f);
  // An empty file is a success with a null pointer and size 0, so callers cannot take null for a
  // failure.
  content.clear();
  f = open();
  ASSERT_EQ(File_readAll(f, &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  File_close(f);
}

// A keep records what it was dropped with; it is dropped while the file system still has the file open.
std::vector<std::string> drops;
// The drop function doubles as the key of a keep: File_getKept hands the pointer out only to a
// caller naming the same function. Two functions with different prefixes therefore stand for two
// readers.
void dropA(void *kept) { drops.push_back(std::string("a:") + static_cast<const char *>(kept)); }
void dropB(void *kept) { drops.push_back(std::string("b:") + static_cast<const char *>(kept)); }

TEST_F(FileApi, AHandleKeepsOneKeepThatClosingDropsOnce) {
  drops.clear();
  File *f = open();
  // The drop function reads the string while the file is being closed, so what is kept must live
  // at least that long.
  static const char kFirst[] = "first", kSecond[] = "second";
  EXPECT_EQ(File_getKept(f, dropA), nullptr);
  EXPECT_EQ(File_setKept(f, nullptr, dropA), File_Err_BadArgument);
  ASSERT_EQ(File_setKept(f, const_cast<char *>(kFirst), dropA), 0);
  EXPECT_EQ(File_getKept(f, dropA), kFirst);
  // Another reader's keep is not handed out, nor does it take the place of the first.
  EXPECT_EQ(File_getKept(f, dropB), nullptr);
  EXPECT_EQ(File_setKept(f, const_cast<char *>(kSecond), dropB), File_Err_NotSupported);
  EXPECT_EQ(File_getKept(f, dropA), kFirst);
  EXPECT_TRUE(drops.empty());
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(drops, std::vector<std::string>{"a:first"});
}

// A content check that counts what it is told and can ask for the whole file first.
struct Check {
  // The first validation gets answer and each later one gets secondAnswer. Setting validations
  // back to 0 makes the next read count as a first one again.
  long answer = 0;
  long secondAnswer = 0;
  int validations = 0;
  size_t released = 0;
  std::vector<uint64_t> moves;
  int destroyed = 0;
};
Check check;

long validateContent(void *, void *, File *, const uint8_t *, size_t *) {
  return ++check.validations == 1 ? check.answer : check.secondAnswer;
}
void readDone(void *, void *, size_t consumed) { check.released += consumed; }
void setPos(void *, void *, uint64_t position) { check.moves.push_back(position); }
void destroyHandle(void *, void *) { ++check.destroyed; }

class ContentChecked : public FileApi {
 protected:
  void SetUp() override {
    FileApi::SetUp();
    check = Check{};
    // The hooks write to the global check and openChecked supplies the handle, so the remaining
    // entries can stay null.
    hooks_ = ContentCheck_Hooks{nullptr, nullptr, validateContent, readDone, setPos, destroyHandle, nullptr};
    ctx_->contentCheckHooks = &hooks_;
  }
  void TearDown() override {
    // hooks_ is a member of the fixture, so the context must stop pointing at it before the
    // fixture goes away.
    ctx_->contentCheckHooks = nullptr;
    FileApi::TearDown();
  }
  File *openChecked() {
    File *f = open();
    f->contentCheck = &hooks_;  // any non-null handle
    return f;
  }
  ContentCheck_Hooks hooks_{};
};

// The content has 10001 bytes and the read starts at 100. The first answer makes the File API read
// through to the end, releasing 9901 bytes, and move back to 100 for the second validation.
// Releasing the 50 lent bytes then brings the total to 9951, which is the size less 50.
TEST_F(ContentChecked, AskingForTheWholeFileReadsItThenLendsTheFirstWindowAgain) {
  content = std::string(10000, 'a') + "b";
  File *f = openChecked();
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_readDone(f, 0), File_Err_NoWindow);
  ASSERT_EQ(File_setPos(f, 100), 0);
  // Forgets the move to 100 made by the test itself, so the one move recorded later is the File
  // API's return to the start of the window.
  check.moves.clear();
  check.answer = File_Err_ReadWholeFirst;
  ASSERT_EQ(File_read(f, 50, &w, &got), 0);
  EXPECT_EQ(check.validations, 2);
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(w, reinterpret_cast<const uint8_t *>(content.data()) + 100);  // back where the window began
  EXPECT_EQ(check.released, content.size() - 100);                        // every byte from there on was seen
  EXPECT_EQ(check.moves, (std::vector<uint64_t>{100}));
  ASSERT_EQ(File_readDone(f, 50), 0);
  EXPECT_EQ(check.released, content.size() - 50);
  EXPECT_EQ(File_close(f), 0);
  EXPECT_EQ(check.destroyed, 1);
}

TEST_F(ContentChecked, ARefusalReleasesTheWindowAndIsReturned) {
  content = "payload";
  File *f = openChecked();
  const uint8_t *w = nullptr;
  size_t got = 0;
  check.answer = 0x7777;
  EXPECT_EQ(File_read(f, 4, &w, &got), 0x7777);
  EXPECT_EQ(got, 0u);
  // Counts the next read as a first validation, so both the first and the second answer ask for
  // the whole file.
  check.validations = 0;
  check.answer = File_Err_ReadWholeFirst;
  check.secondAnswer = File_Err_ReadWholeFirst;
  EXPECT_EQ(File_read(f, 4, &w, &got), File_Err_ReadWholeFirst);  // asked twice: given up
  check.validations = 0;
  check.answer = 0;
  check.secondAnswer = 0;
  // Reading "payl" from the start also shows that neither refused read moved the position.
  ASSERT_EQ(File_read(f, 4, &w, &got), 0);  // the window was released each time
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), got), "payl");
  ASSERT_EQ(File_readDone(f, got), 0);
  File_close(f);
}

// A file system whose handles need no closing of their own: closing one still frees what the File API made.
constexpr int kBareSlot = 13;
long bareOpen(File *file, const Url *, uint32_t flags, uint32_t *outFlags, WenaxContext *) {
  file->fssData = nullptr;
  *outFlags = flags;
  return 0;
}
long registerBareFss(WenaxContext *ctx, int on) {
  // With no close operation File_close reports File_Err_NotSupported, and the test checks that the
  // handle's memory is released all the same.
  Fss s{};
  s.name = "Bare";
  s.open = bareOpen;
  return Fs_registerSlot(ctx, on, kBareSlot, s);
}
Url_ArchiveInfo bareArchive = {noReference, noReference, kBareSlot};

TEST_F(FsTest, ClosingFreesTheHandleWhenTheFileSystemCannotClose) {
  ASSERT_EQ(Fs_initialiseMultiple(ctx_, registerBareFss, 0xBA4E), 0);
  UrlPtr url{std::string("file://localhost/virtual/bare.txt")};
  Url_setArchiveInfo(url.get(), &bareArchive);
  // Taken after the URL is built, so the difference at the end covers only what opening and
  // closing allocate.
  uint64_t before = Pal_MemFault_liveBytes();
  File *f = nullptr;
  ASSERT_EQ(File_open(url.get(), File_Flag_Read, &f, nullptr, ctx_), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(File_close(f), File_Err_NotSupported);
  EXPECT_EQ(Pal_MemFault_liveBytes(), before);
  Fs_finaliseMultiple(ctx_, registerBareFss, 0xBA4E);
}

// Two failures are told apart: a URL that routes to an empty slot gives File_Err_NotSupported,
// while a scheme with no slot at all gives File_Err_NoFileSystem. The outputs start with junk
// values to show that they are cleared.
TEST_F(FsTest, CallsWithoutAServingFileSystem) {
  // "pack" URLs route to a slot that the base set leaves empty.
  UrlPtr unserved{std::string("pack://package/part.xml")}, http{std::string("http://h/p")};
  File *f = reinterpret_cast<File *>(1);
  uint32_t out = 5;
  EXPECT_EQ(File_open(unserved.get(), File_Flag_Read, &f, &out, ctx_), File_Err_NotSupported);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(File_open(http.get(), File_Flag_Read, &f, &out, ctx_), File_Err_NoFileSystem);
  EXPECT_EQ(File_delete(ctx_, unserved.get()), File_Err_NotSupported);
  EXPECT_EQ(File_createPath(http.get(), ctx_), File_Err_NoFileSystem);
  Url *httpUrl = reinterpret_cast<Url *>(1);
  EXPECT_EQ(File_getHttpUrl(ctx_, unserved.get(), 0, &httpUrl), 0);
  EXPECT_EQ(httpUrl, nullptr);
  Url *container = reinterpret_cast<Url *>(1);
  EXPECT_EQ(Fs_getOriginalUrl(unserved.get(), &container, ctx_), 0);
  EXPECT_EQ(container, nullptr);
  Url *copy = nullptr;
  // Downloading succeeds even though nothing serves "http": the result is an equal URL, which the
  // caller destroys.
  ASSERT_EQ(File_download(ctx_, http.get(), &copy), 0);
  EXPECT_EQ(Url_cmp(copy, http.get(), Url_Segment_All), 0);
  Url_destroy(copy);
  // A memory block handed over with ownership is freed when the memory file system refuses the open.
  Fs_OpenData d;
  Fs_initialiseOpenData(nullptr, File_Flag_Write, ctx_, &d);
  d.sourceKind = Fs_OpenData_MemorySource;
  // Comes from the Pal allocator because ownership passes to File_openX. The pointer in d is null
  // afterwards, so the test has nothing left to free.
  d.memData = static_cast<uint8_t *>(Pal_Mem_malloc(16));
  d.memLength = 16;
  d.memTakeOwnership = 1;
  EXPECT_EQ(File_openX(&f, &d), File_Err_NotSupported);
  EXPECT_EQ(d.memData, nullptr);
}

}  // namespace
