// Temporary files, the plain copy, whole reads, path clean-up, requests through a file system, the copy
// between two remote file systems, the content-check hooks and the two UTF-16 helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fs/file_disk.h"
#include "fs/file_services.h"
#include "fs/mime.h"
#include "fs_test_support.h"
#include "properties/properties.h"
#include "python_support.h"

namespace {

using fs_test::EnvGuard;
using fs_test::FsTest;
using fs_test::UrlPtr;

// True for the prefix followed by 1 to 16 lower-case hexadecimal digits.
bool isTempName(const std::string &name, const std::string &prefix) {
  // An empty prefix passes this test, and the whole name then has to consist of digits. A name
  // shorter than the prefix fails it.
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  std::string digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 16) return false;
  return digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A context whose properties store can be set from the test.
class ServicesTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    // Needs the context made by the base SetUp. Settings written later through setProperty are
    // what the temporary-file calls read.
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZFsServicesTest");
    ASSERT_NE(ctx_->properties, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, so both pointers are checked.
    // The store goes before the base TearDown, while the context still exists.
    if (ctx_ != nullptr && ctx_->properties != nullptr) Pal_Properties_finalise(ctx_, ctx_->properties);
    FsTest::TearDown();
  }
  void setProperty(const char *key, const std::string &value) {
    Pal_Properties_setStringChar(ctx_, ctx_->properties, key, value.c_str(), 0);
  }
  // Widens byte by byte, which gives the right UTF-16 only for an ASCII directory path.
  std::u16string dir16() const { return std::u16string(dir_.begin(), dir_.end()); }
  // The local path of a "file" URL made here.
  static std::string localPath(const Url *url) {
    // The returned path is a separate allocation, so it is copied into a std::string and freed
    // here; callers have nothing to release.
    char16_t *p = nullptr;
    EXPECT_EQ(File_getLocalFilename(url, &p, nullptr), 0);
    std::string s = fs_test::utf8(p);
    Pal_Mem_free(p);
    return s;
  }
  // Counts what lies directly in the test directory, so a test can show that a failed or finished
  // operation left no file behind.
  size_t entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
};

// Without a setting the base is /tmp/. A relative setting such as "var/spool/" gets a leading
// slash, but a trailing one is not added: "/scratch" stays without it. A null context or a null
// output gives the same error.
TEST_F(ServicesTest, BaseTemporaryUrlFollowsItsSetting) {
  char16_t *url = nullptr;
  EXPECT_EQ(File_getBaseTempUrl(nullptr, &url), File_Err_TempQuery);
  EXPECT_EQ(File_getBaseTempUrl(ctx_, nullptr), File_Err_TempQuery);
  ASSERT_EQ(File_getBaseTempUrl(ctx_, &url), 0);
  EXPECT_EQ(fs_test::utf8(url), "file://localhost/tmp/");
  Pal_Mem_free(url);
  setProperty("FileTemporaryPath", "var/spool/");
  ASSERT_EQ(File_getBaseTempUrl(ctx_, &url), 0);
  EXPECT_EQ(fs_test::utf8(url), "file://localhost/var/spool/");
  Pal_Mem_free(url);
  setProperty("FileTemporaryPath", "/scratch");
  ASSERT_EQ(File_getBaseTempUrl(ctx_, &url), 0);
  EXPECT_EQ(fs_test::utf8(url), "file://localhost/scratch");
  Pal_Mem_free(url);
}

// Each call has to create the file, not merely choose a name, so the file is examined on disk:
// regular, empty, and readable and writable by its owner alone.
TEST_F(ServicesTest, TemporaryFilesAreNewEmptyPrivateAndDistinct) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    UrlPtr url;
    ASSERT_EQ(File_getTempUrl(ctx_, dir16().c_str(), u"cmp", url.out()), 0);
    std::string file = localPath(url.get());
    std::filesystem::path p(file);
    EXPECT_EQ(p.parent_path().string(), dir_);
    EXPECT_TRUE(isTempName(p.filename().string(), "cmp")) << file;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(file);
  }
  // A set drops duplicates, so 20 entries mean that no name was given out twice.
  EXPECT_EQ(names.size(), 20u);
}

TEST_F(ServicesTest, TemporaryFilesGoToTheSettingsDirectoryByDefault) {
  UrlPtr url;
  // With neither a directory argument nor the settings path there is nowhere to put the file. The
  // call returns 1 and leaves the URL null.
  EXPECT_EQ(File_getTempUrl(ctx_, nullptr, nullptr, url.out()), 1);
  EXPECT_EQ(url.get(), nullptr);
  setProperty("Vorlix_settingsPath", dir_);
  ASSERT_EQ(File_getTempUrl(ctx_, nullptr, nullptr, url.out()), 0);
  std::filesystem::path p(localPath(url.get()));
  EXPECT_EQ(p.parent_path().string(), dir_);
  // No prefix was passed, so the name is made of hexadecimal digits only.
  EXPECT_TRUE(isTempName(p.filename().string(), ""));
  // A directory given as a "file" URL works the same.
  std::string asUrl = "file://localhost" + dir_;
  ASSERT_EQ(File_getTempUrl(ctx_, std::u16string(asUrl.begin(), asUrl.end()).c_str(), u"u", url.out()), 0);
  EXPECT_EQ(std::filesystem::path(localPath(url.get())).parent_path().string(), dir_);
}

// A prefix holding a slash or a backslash could lead out of the chosen directory, so both are
// refused. So are a directory that is not on the disk, a missing one and a null context, and none
// of these calls may leave a file behind.
TEST_F(ServicesTest, TemporaryNamesRefuseWhatWouldMoveThem) {
  UrlPtr url;
  EXPECT_EQ(File_getTempUrl(ctx_, dir16().c_str(), u"../x", url.out()), File_Err_BadArgument);
  EXPECT_EQ(File_getTempUrl(ctx_, dir16().c_str(), u"a\\b", url.out()), File_Err_BadArgument);
  EXPECT_EQ(File_getTempUrl(ctx_, u"ram:/somewhere", nullptr, url.out()), File_Err_NotSupported);
  EXPECT_EQ(File_getTempUrl(ctx_, (dir16() + u"/missing").c_str(), nullptr, url.out()), File_Err_NotFound);
  EXPECT_EQ(File_getTempUrl(nullptr, dir16().c_str(), nullptr, url.out()), File_Err_BadArgument);
  EXPECT_EQ(url.get(), nullptr);
  EXPECT_EQ(entries(), 0u);
}

// A name already in use is not an error: FileVeneer_createNew returns 0 and reports it through its
// output, so a caller can try another name.
TEST_F(ServicesTest, ExclusiveCreationNeverOpensWhatIsThere) {
  fs_test::writeFile(path("kept"), "contents");
  // The link points to a file that does not exist. Following it would create "elsewhere", so the
  // name must count as taken and the target must still be absent at the end.
  std::filesystem::create_symlink(path("elsewhere"), path("link"));
  struct Case {
    std::string name;
    int taken;
  } cases[] = {{"kept", 1}, {"link", 1}, {"fresh", 0}};
  for (const Case &c : cases) {
    std::string p = path(c.name);
    // Starts at a value that is neither answer, so an output left unwritten fails the comparison.
    int taken = -1;
    EXPECT_EQ(FileVeneer_createNew(ctx_, std::u16string(p.begin(), p.end()).c_str(), &taken), 0) << c.name;
    EXPECT_EQ(taken, c.taken) << c.name;
  }
  EXPECT_EQ(fs_test::readFile(path("kept")), "contents");
  EXPECT_FALSE(std::filesystem::exists(path("elsewhere")));
  EXPECT_TRUE(std::filesystem::exists(path("fresh")));
}

// Four threads make 25 files each in one directory. A shared name would leave fewer than 100
// distinct names, and a file created but not reported would leave more than 100 entries.
TEST_F(ServicesTest, ThreadsNeverShareATemporaryName) {
  constexpr int kThreads = 4, kEach = 25;
  // Sized before the threads start and never resized while they run. Each thread appends only to
  // its own inner vector, so no lock is needed.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  std::u16string dir = dir16();
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while earlier threads are still
    // running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Url *url = nullptr;
        // A failed call is skipped here and shows up as a missing name in the counts after the
        // join.
        if (File_getTempUrl(ctx_, dir.c_str(), u"t", &url) != 0) continue;
        made[t].push_back(localPath(url));
        Url_destroy(url);
      }
    });
  }
  for (auto &t : threads) t.join();
  std::set<std::string> all;
  for (const auto &v : made) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(entries(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(ServicesTest, SimpleCopyWritesOnlyFileUrls) {
  UrlPtr from(fileUrl("source")), to(fileUrl("target")), ram(std::string("ram:/x"));
  fs_test::writeFile(path("source"), "abc");
  EXPECT_EQ(File_simpleCopy(ctx_, from.get(), ram.get()), File_Err_NotSupported);
  EXPECT_EQ(File_simpleCopy(ctx_, nullptr, to.get()), File_Err_BadArgument);
  EXPECT_EQ(File_simpleCopy(ctx_, from.get(), nullptr), File_Err_BadArgument);
  UrlPtr missing(fileUrl("missing"));
  // The target must not appear when the source is missing, so the source has to be opened before
  // the target is created.
  EXPECT_EQ(File_simpleCopy(ctx_, missing.get(), to.get()), File_Err_NotFound);
  EXPECT_FALSE(std::filesystem::exists(path("target")));
}

// The sizes sit on both sides of 4096, plus an empty file and a long one, to catch a lost or
// repeated block at the edge of a buffer.
TEST_F(ServicesTest, SimpleCopyCopiesEveryByteAndTruncatesTheTarget) {
  std::mt19937 rng(3);
  struct Case {
    size_t size;
  } cases[] = {{0}, {1}, {4095}, {4096}, {4097}, {100000}};
  for (const Case &c : cases) {
    std::string data = fs_test::randomBytes(rng, c.size);
    fs_test::writeFile(path("source"), data);
    // Longer than any of the sources, so a target that was not truncated keeps trailing x
    // characters and fails the comparison.
    fs_test::writeFile(path("target"), std::string(200000, 'x'));
    UrlPtr from(fileUrl("source")), to(fileUrl("target"));
    ASSERT_EQ(File_simpleCopy(ctx_, from.get(), to.get()), 0) << c.size;
    // Compared inside EXPECT_TRUE so that a failure does not print up to 100000 random bytes.
    EXPECT_TRUE(fs_test::readFile(path("target")) == data) << c.size;
  }
  UrlPtr from(fileUrl("source")), fresh(fileUrl("fresh"));
  fs_test::writeFile(path("source"), "");
  // No byte is written for an empty source, yet the target file still has to come into being.
  ASSERT_EQ(File_simpleCopy(ctx_, from.get(), fresh.get()), 0);
  EXPECT_TRUE(std::filesystem::exists(path("fresh")));
  EXPECT_EQ(std::filesystem::file_size(path("fresh")), 0u);
}

// The caller owns the returned bytes and frees them. An empty file gives null and length 0 with
// success, while a missing one gives null with an error, so only the return value tells them
// apart.
TEST_F(ServicesTest, ReadIntoMemoryHandsOverAFreshCopy) {
  std::mt19937 rng(8);
  std::string data = fs_test::randomBytes(rng, 9000);
  fs_test::writeFile(path("whole"), data);
  fs_test::writeFile(path("empty"), "");
  UrlPtr whole(fileUrl("whole")), empty(fileUrl("empty")), missing(fileUrl("missing"));
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(File_readFileIntoMemory(ctx_, whole.get(), &bytes, &length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), length), data);
  Pal_Mem_free(bytes);
  ASSERT_EQ(File_readFileIntoMemory(ctx_, empty.get(), &bytes, &length), 0);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(File_readFileIntoMemory(ctx_, missing.get(), &bytes, &length), File_Err_NotFound);
  EXPECT_EQ(bytes, nullptr);
}

// Bit 0x1 adds a leading slash, 0x2 turns backslashes into slashes, 0x4 folds runs of slashes but
// keeps two at the very start, and 0x8 drops one trailing slash unless it is the whole path. Order
// matters: "a//" gives "a/" with 0x8 alone but "a" with 0xC, because folding comes before the
// trailing slash is dropped. Likewise "\x" with 0x3 becomes "/x" and not "//x".
TEST(FixPathTest, CleansPathsByFlags) {
  struct Case {
    std::u16string in;
    uint32_t flags;
    std::string out;
  } cases[] = {
      {u"a\\\\b//c/", 0xF, "/a/b/c"},
      {u"//srv/x", 0x4, "//srv/x"},
      {u"///srv//x", 0x4, "//srv/x"},
      {u"a\\b", 0x2, "a/b"},
      {u"a\\b", 0x0, "a\\b"},
      {u"a//b/", 0x8, "a//b"},
      {u"a//", 0x8, "a/"},
      {u"a//", 0xC, "a"},
      {u"/", 0x8, "/"},
      {u"/", 0xF, "/"},
      {u"", 0x1, "/"},
      {u"x", 0x1, "/x"},
      {u"x", 0x0, "x"},
      {u"\\x", 0x3, "/x"},
      {u"\\x", 0x1, "/\\x"},
      {u"d\u00e9j\u00e0//vu", 0x5, "/d\xC3\xA9j\xC3\xA0/vu"},
  };
  for (const Case &c : cases) {
    char16_t *fixed = File_fixPath(nullptr, c.in.c_str(), c.flags);
    EXPECT_EQ(fs_test::utf8(fixed), c.out) << c.out;
    Pal_Mem_free(fixed);
    // The UTF-8 variant takes the same UTF-16 input and has to agree with the first one, including
    // the accented letters in the last case.
    char *fixed8 = File_fixPathUtf8(nullptr, c.in.c_str(), c.flags);
    ASSERT_NE(fixed8, nullptr);
    EXPECT_EQ(std::string(fixed8), c.out);
    Pal_Mem_free(fixed8);
  }
  EXPECT_EQ(File_fixPath(nullptr, nullptr, 0xF), nullptr);
}

// A local file has no HTTP status, yet the caller sees 200, so code written for web answers also
// works with "file" URLs.
TEST_F(ServicesTest, RequestsToLocalFilesReadTheAnswer) {
  fs_test::writeFile(path("answer.txt"), "the answer");
  std::string url = "file://localhost" + path("answer.txt");
  int32_t status = 0;
  char *text = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(File_postCommand(ctx_, url.c_str(), nullptr, nullptr, &status, &text, &length, nullptr), 0);
  EXPECT_EQ(status, 200);
  EXPECT_STREQ(text, "the answer");
  EXPECT_EQ(length, 10u);
  Pal_Mem_free(text);
  // A local file has nothing for the extra value: the error comes back and the text is gone again.
  int32_t extra = 0;
  EXPECT_NE(File_postCommand(ctx_, url.c_str(), nullptr, nullptr, &status, &text, &length, &extra), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(File_sendRequest(ctx_, Url_Method_Get, url.c_str(), nullptr, nullptr, nullptr, 0, nullptr, &text, &length,
                             nullptr, nullptr),
            0);
  EXPECT_STREQ(text, "the answer");
  Pal_Mem_free(text);
  // No file system serves the web here.
  EXPECT_EQ(File_postCommand(ctx_, "http://example.com/", nullptr, nullptr, &status, &text, &length, nullptr),
            File_Err_NoFileSystem);
  EXPECT_EQ(File_sendRequest(ctx_, 1, "https://example.com/", nullptr, "text/plain",
                             reinterpret_cast<const uint8_t *>("x"), 1, &status, &text, &length, nullptr, nullptr),
            File_Err_NoFileSystem);
  // text last held memory that was already freed, so null here shows that the failing calls reset
  // their outputs instead of leaving the old pointer.
  EXPECT_EQ(text, nullptr);
}

// A file system in the "file" slot that answers requests as the test says and notes what it was asked.
struct FakeServer {
  // The first fields are the answers a test chooses; the later ones are overwritten by each
  // fakeOpen, so a test has to look at them before the next request.
  int32_t status = 200;
  int32_t extra = 0;
  std::string answer = "ok";
  std::string headerValue = "value";
  // What the last open saw.
  uint32_t method = 99;
  std::string headers, body;
  std::vector<std::pair<std::string, uint16_t>> files;
  bool statusQueryAsked = false;
  size_t readOffset = 0;
};
// The file system operations receive no user pointer, so they find the server through this global.
// RequestTest sets it for the length of one test.
FakeServer *gServer = nullptr;

// Records the request by copying its method, headers, body and file parts into strings, because
// the URL may be gone when the test looks at them. It also rewinds the answer, so each request
// reads it from the start.
long fakeOpen(File *, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *) {
  FakeServer &s = *gServer;
  s.method = Url_getMethod(url);
  const char *headers = nullptr;
  const uint8_t *body = nullptr;
  uint32_t length = 0;
  Url_getPostBuffer(url, nullptr, &headers, &body, &length);
  s.headers = headers != nullptr ? headers : "";
  s.body = body != nullptr ? std::string(reinterpret_cast<const char *>(body), length) : "";
  s.files.clear();
  for (const Url_FileData *f = Url_getFileData(url); f != nullptr; f = f->next)
    s.files.emplace_back(fs_test::utf8(f->name), f->offset);
  s.statusQueryAsked = false;
  s.readOffset = 0;
  *outFlags = flags;
  return 0;
}
long fakeClose(File *) { return 0; }
// Lends the rest of the answer, at most n bytes, without moving on; fakeReadDone does that. At the
// end it succeeds with 0 bytes, which is how the reader learns that the answer is complete.
long fakeRead(File *, size_t n, const uint8_t **window, size_t *got) {
  FakeServer &s = *gServer;
  *got = std::min(n, s.answer.size() - s.readOffset);
  *window = reinterpret_cast<const uint8_t *>(s.answer.data() + s.readOffset);
  return 0;
}
long fakeReadDone(File *, size_t consumed) {
  gServer->readOffset += consumed;
  return 0;
}
long fakeGetInfo(File *, uint32_t key, void *value) {
  switch (key) {
    case File_Info_Status:
      *static_cast<int32_t *>(value) = gServer->status;
      return 0;
    case File_Info_PostExtra:
      *static_cast<int32_t *>(value) = gServer->extra;
      return 0;
    case File_Info_StatusQuery:
      // Only notes that the question was asked and leaves the value untouched.
      // StatusesDecideTheResult uses the note to see which statuses lead to this query.
      gServer->statusQueryAsked = true;
      return 0;
    default:
      return File_Err_UnknownInfo;
  }
}
long fakeGetHeader(File *, const char *name, char **value) {
  *value = Ustring_strconcat(name, ": ", gServer->headerValue.c_str(), static_cast<const char *>(nullptr));
  return 0;
}
long registerFake(WenaxContext *ctx, int on) {
  Fss s{};
  s.name = "FakeServer";
  s.open = fakeOpen;
  s.close = fakeClose;
  s.read = fakeRead;
  s.readDone = fakeReadDone;
  s.getInfo = fakeGetInfo;
  s.getHeader = fakeGetHeader;
  return Fs_registerSlot(ctx, on, Fs_Slot_File, s);
}

// Builds its own context instead of using FsTest, so that registerFake is the only registration
// and nothing else claims the "file" slot.
class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the file systems start and cleared last in TearDown, so the fake operations never
    // run without a server.
    gServer = &server_;
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, registerFake), 0);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: file systems, then threads, then the context that both of them use.
    Fs_finalise(ctx_, registerFake);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    gServer = nullptr;
  }
  long post(int32_t status) {
    server_.status = status;
    int32_t got = 0;
    char *text = nullptr;
    uint32_t length = 0;
    long err = File_postCommand(ctx_, kUrl, nullptr, nullptr, &got, &text, &length, nullptr);
    EXPECT_EQ(got, status);
    // The answer text must be there exactly when the call succeeds. The status is reported either
    // way, which the line above checks.
    EXPECT_EQ(text != nullptr, err == 0);
    Pal_Mem_free(text);
    return err;
  }
  long send(int32_t status) {
    server_.status = status;
    return File_sendRequest(ctx_, Url_Method_Get, kUrl, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  }
  static constexpr const char *kUrl = "file://localhost/service";
  FakeServer server_;
  WenaxContext *ctx_ = nullptr;
};

// Posting and sending accept different statuses: a post takes 200 and 201, a send takes 200, 204
// and 308. The codes 401, 404, 500 and 503 have errors of their own, and the others tested here
// end in File_Err_StatusOther.
TEST_F(RequestTest, StatusesDecideTheResult) {
  struct Case {
    int32_t status;
    long post, send;
  } cases[] = {
      {200, 0, 0},
      {201, 0, File_Err_StatusOther},
      {204, File_Err_StatusOther, 0},
      {308, File_Err_StatusOther, 0},
      {401, File_Err_Status401, File_Err_Status401},
      {404, File_Err_Status404, File_Err_Status404},
      {500, File_Err_Status500, File_Err_Status500},
      {503, File_Err_Status503, File_Err_Status503},
      {302, File_Err_StatusOther, File_Err_StatusOther},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(post(c.status), c.post) << c.status;
    // Has to stand between post and send, because the open made by send clears the flag again. A
    // post asks the extra query only when it ends in File_Err_StatusOther.
    EXPECT_EQ(server_.statusQueryAsked, c.post == File_Err_StatusOther) << c.status;
    EXPECT_EQ(send(c.status), c.send) << c.status;
  }
  // Without a status slot a post does not look at the status at all.
  server_.status = 500;
  EXPECT_EQ(File_postCommand(ctx_, kUrl, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(RequestTest, PostsCarryTheirBodyPartsHeadersAndMethod) {
  int32_t status = 0, extra = 0;
  server_.extra = 77;
  // The call takes over the body, so it is a heap copy that the test does not free, here or in the
  // calls below.
  char *body = Ustring_strdup("a=1&b=2");
  ASSERT_EQ(
      File_postCommandWithMethod(ctx_, nullptr, kUrl, "X-A: 1\r\n", body, nullptr, &status, nullptr, nullptr, &extra),
      0);
  // A null method name means POST. Further down, the name "PUT" arrives as Url_Method_Other.
  EXPECT_EQ(server_.method, Url_Method_Post);
  EXPECT_EQ(server_.body, "a=1&b=2");
  EXPECT_NE(server_.headers.find("X-A: 1"), std::string::npos);
  EXPECT_EQ(extra, 77);

  ASSERT_EQ(File_postCommandWithMethod(ctx_, "PUT", kUrl, nullptr, Ustring_strdup("z"), nullptr, &status, nullptr,
                                       nullptr, nullptr),
            0);
  EXPECT_EQ(server_.method, Url_Method_Other);

  // With singleFile left at 0 the reference travels as file data of the URL: the server sees one
  // file entry with offset 0 and an empty body.
  Multipart_Part single{};
  single.fileReference = u"file://localhost/up.bin";
  // Parts win over a body, which is freed.
  ASSERT_EQ(File_postCommandWithMethod(ctx_, nullptr, kUrl, nullptr, Ustring_strdup("lost"), &single, &status, nullptr,
                                       nullptr, nullptr),
            0);
  EXPECT_EQ(server_.method, Url_Method_Post);
  EXPECT_EQ(server_.body, "");
  ASSERT_EQ(server_.files.size(), 1u);
  EXPECT_EQ(server_.files[0], std::make_pair(std::string("file://localhost/up.bin"), uint16_t{0}));

  std::string data = "field value";
  // With singleFile at 1 and the data in memory, the part is written into the body as
  // multipart/form-data, and no file entry is left on the URL.
  Multipart_Part form{};
  form.singleFile = 1;
  form.fieldName = u"f";
  form.data = reinterpret_cast<const uint8_t *>(data.data());
  form.dataLength = data.size();
  ASSERT_EQ(File_postCommand(ctx_, kUrl, "X-B: 2\r\n", &form, &status, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(server_.headers.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
  EXPECT_NE(server_.headers.find("X-B: 2"), std::string::npos);
  // The blank line ends the part's own headers, so the value must follow it directly and close
  // with a line break before the next boundary.
  EXPECT_NE(server_.body.find("\r\n\r\nfield value\r\n"), std::string::npos);
  EXPECT_TRUE(server_.files.empty());
}

TEST_F(RequestTest, SendsCopyTheBodyAndFetchAHeader) {
  // Contains a zero byte, so a body measured by its terminator instead of its length would arrive
  // as two bytes and fail the comparison below.
  const uint8_t body[] = {'{', '}', 0, 1};
  int32_t status = 0;
  char *text = nullptr, *value = nullptr;
  uint32_t length = 0;
  server_.answer = "done";
  ASSERT_EQ(File_sendRequest(ctx_, Url_Method_Get, kUrl, "X-C: 3\r\n", "application/json", body, sizeof body, &status,
                             &text, &length, "ETag", &value),
            0);
  // The request was made as GET, but carrying a body turns it into POST. Without a body the method
  // is kept, as the Url_Method_Other call below shows.
  EXPECT_EQ(server_.method, Url_Method_Post);
  EXPECT_EQ(server_.body, std::string("{}\0\1", 4));
  EXPECT_NE(server_.headers.find("Content-Type: application/json"), std::string::npos);
  EXPECT_NE(server_.headers.find("X-C: 3"), std::string::npos);
  EXPECT_STREQ(text, "done");
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(value, "ETag: value");
  Pal_Mem_free(text);
  Pal_Mem_free(value);
  ASSERT_EQ(File_sendRequest(ctx_, Url_Method_Other, kUrl, nullptr, nullptr, nullptr, 0, &status, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  EXPECT_EQ(server_.method, Url_Method_Other);
  // text and value still hold pointers freed above. The failing request has to set both to null
  // and the length to 0, or a caller that frees its outputs would free them twice.
  server_.status = 404;
  EXPECT_EQ(File_sendRequest(ctx_, Url_Method_Get, kUrl, nullptr, nullptr, nullptr, 0, &status, &text, &length, "ETag",
                             &value),
            File_Err_Status404);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(length, 0u);
}

// Two remote file systems in the "ram" and "rom" slots, beside the disk that holds the temporary file.
std::string gRemoteSource, gRemoteTarget;
// The target URL that remoteCopyOut was given, kept so the test can check that it lay in the
// settings directory.
std::string gTemporarySeen;
// Plays the download half: writes gRemoteSource to whatever URL it is told, which in the test is
// the temporary file.
long remoteCopyOut(WenaxContext *ctx, const Url *, const Url *to) {
  char *text = Url_toUtf8String(to, Url_Segment_All);
  gTemporarySeen = text != nullptr ? text : "";
  Pal_Mem_free(text);
  File *f = nullptr;
  long err = File_open(to, File_Flag_Truncate, &f, nullptr, ctx);
  if (err == 0) err = File_writeBuffer(f, gRemoteSource.data(), gRemoteSource.size());
  // Runs after a failed open as well, since File_close accepts null. An earlier error wins over
  // one from closing, and a failed close alone is still reported.
  long closeErr = File_close(f);
  return err != 0 ? err : closeErr;
}
// Plays the upload half: reads the temporary file whole and keeps its bytes in gRemoteTarget, so
// the test can compare both ends of the copy.
long remoteCopyIn(WenaxContext *ctx, const Url *from, const Url *) {
  uint8_t *data = nullptr;
  uint32_t length = 0;
  long err = File_readFileIntoMemory(ctx, from, &data, &length);
  gRemoteTarget.assign(reinterpret_cast<char *>(data), length);
  Pal_Mem_free(data);
  return err;
}
// Lends the copy operation of the "ram" and "rom" slots to the remotes above, marked remote, and puts
// the slots back as they were when it goes.
class RemoteSlots {
 public:
  // Keeps references into the slot table of the context and copies of the two entries. The object
  // therefore has to go before the file systems are finalised; as a local of the test body it is
  // destroyed before TearDown.
  explicit RemoteSlots(Fs_State *fs) : mem_(fs->slots[Fs_Slot_Mem]), rom_(fs->slots[Fs_Slot_Rom]) {
    savedMem_ = mem_;
    savedRom_ = rom_;
    mem_.copy = remoteCopyOut;
    rom_.copy = remoteCopyIn;
    // Both sides must be marked remote, since the test is about a copy in which neither end is a
    // local file.
    mem_.remote = rom_.remote = 1;
  }
  ~RemoteSlots() {
    mem_ = savedMem_;
    rom_ = savedRom_;
  }

 private:
  Fss &mem_, &rom_;
  Fss savedMem_{}, savedRom_{};
};

TEST_F(ServicesTest, TwoRemoteFileSystemsCopyThroughATemporaryFile) {
  RemoteSlots remotes(ctx_->fileSystems);
  UrlPtr from(std::string("ram:/source")), to(std::string("rom:/target"));
  std::mt19937 rng(2);
  gRemoteSource = fs_test::randomBytes(rng, 10000);
  gRemoteTarget.clear();
  // The same result as File_getTempUrl gives without a settings path; the copy cannot begin before
  // the temporary file has a place.
  EXPECT_EQ(File_copy(ctx_, from.get(), to.get()), 1);  // no directory for the temporary file
  setProperty("Vorlix_settingsPath", dir_);
  ASSERT_EQ(File_copy(ctx_, from.get(), to.get()), 0);
  EXPECT_TRUE(gRemoteTarget == gRemoteSource);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(gTemporarySeen.rfind("file://localhost" + dir_ + "/", 0), 0u) << gTemporarySeen;
  EXPECT_EQ(entries(), 0u);  // the temporary file is gone again
}

// Collects the hook calls in order together with their arguments, so one comparison checks which
// hooks ran, how often and with what values.
struct HookLog {
  std::vector<std::string> calls;
};
HookLog *gLog = nullptr;
// Returns its first object argument as the handle, which lets the test recognise the result by
// address, and checks that the user data came through.
void *hookCreate(void *user, void *a, void *, void *) {
  gLog->calls.push_back("create");
  EXPECT_EQ(*static_cast<int *>(user), 42);
  return a;
}
long hookSet(void *, void *handle, int mode) {
  gLog->calls.push_back("set " + std::to_string(mode));
  // 5 is an arbitrary non-zero result that shows the hook's own answer reaching the caller. 0 is
  // what the caller gets when no hook was asked.
  return handle != nullptr ? 5 : 0;
}
long hookValidate(void *, void *, File *, const uint8_t *, size_t *got) {
  gLog->calls.push_back("validate " + std::to_string(*got));
  return 0;
}
void hookReadDone(void *, void *, size_t consumed) { gLog->calls.push_back("readDone " + std::to_string(consumed)); }
void hookSetPos(void *, void *, uint64_t position) { gLog->calls.push_back("setPos " + std::to_string(position)); }
void hookDestroy(void *, void *) { gLog->calls.push_back("destroy"); }

TEST_F(ServicesTest, ContentCheckHooksForwardWithTheirData) {
  HookLog log;
  gLog = &log;
  int handle = 0;
  // Before any hooks are set, creating a handle gives null and switching the check on succeeds
  // without doing anything, so callers need not ask whether hooks exist.
  EXPECT_EQ(AntiVirus_createHandle(ctx_, &handle, nullptr, nullptr), nullptr);
  EXPECT_EQ(AntiVirus_setContentCheck(ctx_, &handle, 1), 0);
  EXPECT_EQ(AntiVirus_initialise(nullptr, hookCreate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  // Allocated with the Pal allocator because AntiVirus_finalise frees it; the address of a local
  // variable would not do.
  auto *user = static_cast<int *>(Pal_Mem_malloc(sizeof(int)));
  *user = 42;
  ASSERT_EQ(AntiVirus_initialise(ctx_, hookCreate, nullptr, nullptr, nullptr, nullptr, nullptr, user), 0);
  EXPECT_EQ(AntiVirus_createHandle(ctx_, &handle, nullptr, nullptr), &handle);
  EXPECT_EQ(AntiVirus_setContentCheck(ctx_, &handle, 1), 0);  // that hook is not set
  // Puts the full set of hooks in place of the first one. The same setContentCheck call that gave
  // 0 above now reaches hookSet and gives 5.
  ASSERT_EQ(AntiVirus_initialise(ctx_, hookCreate, hookSet, hookValidate, hookReadDone, hookSetPos, hookDestroy, user),
            0);
  EXPECT_EQ(AntiVirus_setContentCheck(ctx_, &handle, 1), 5);

  fs_test::writeFile(path("checked"), "0123456789");
  File *f = openOk("checked", File_Flag_Read);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(File_setContentCheck(f, 1), 0);  // no handle on the file yet
  // Opening the file did not call hookCreate, as the single "create" in the expected log shows, so
  // the test puts the handle on the file itself.
  f->contentCheck = &handle;
  EXPECT_EQ(File_setContentCheck(f, 2), 5);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 4, &w, &got), 0);
  ASSERT_EQ(File_readDone(f, 4), 0);
  ASSERT_EQ(File_setPos(f, 1), 0);
  EXPECT_EQ(File_close(f), 0);
  // The order follows the calls above. "set 1" appears once although the mode was set to 1 three
  // times: the other two calls had no hook or no handle. The closing "destroy" comes from
  // File_close.
  std::vector<std::string> expected = {"create",     "set 1",    "set 2",  "validate " + std::to_string(got),
                                       "readDone 4", "setPos 1", "destroy"};
  EXPECT_EQ(log.calls, expected);
  AntiVirus_finalise(ctx_);  // frees user as well
  EXPECT_EQ(ctx_->contentCheckHooks, nullptr);
  // A second call finds no hooks left and must do nothing, in particular not free the user data
  // again.
  AntiVirus_finalise(ctx_);
  // log is a local of this test, so the global must not keep pointing at it.
  gLog = nullptr;
}

// Parsing stops at the first character that does not fit, and text without leading digits gives 0.
// The exponent may have a fraction: "1e0.5" is 10 to the power 0.5, about 3.162. A zero mantissa
// stays 0 however large the exponent is, instead of becoming zero times infinity.
TEST(UtofTest, ParsesTheLeadingNumber) {
  struct Case {
    const char16_t *text;
    double value;
  } cases[] = {
      {u"-12.5e2", -1250},
      {u"007", 7},
      {u"3.x", 3},
      {u"e5", 0},
      {u"+4", 4},
      {u"1.25", 1.25},
      {u"2E-3", 0.002},
      {u"5e+2", 500},
      {u"1e0.5", std::sqrt(10.0)},
      {u"12abc", 12},
      {u"", 0},
      {u"-", 0},
      {u".5", 0.5},
      {u"0.000123", 0.000123},
      {u"0e99999", 0},
      {u"1.0000000000000000000000000000000000000001", 1},
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(utof(c.text), c.value) << fs_test::utf8(c.text);
  EXPECT_EQ(utof(nullptr), 0);
  // 0.111... with 400 ones is 1/9 to double precision. 10 to the power 400 does not fit in a
  // double, so scaling all the digits by it at once would lose the value.
  std::u16string manyDigits = u"0." + std::u16string(400, u'1');
  EXPECT_NEAR(utof(manyDigits.c_str()), 1.0 / 9, 1e-15);
  // Beyond the range of a double, which ends near 1.8e308, the result is infinity.
  EXPECT_TRUE(std::isinf(utof(u"1e400")));
}

TEST(UstrnstrcharTest, FindsAnAsciiPatternWithinTheCount) {
  const char16_t *text = u"abcabc";
  EXPECT_EQ(ustrnstrchar(text, 6, "ca", 2), text + 2);
  // "cab" starts at index 2 and needs the units 2 to 4, so a count of 4 is one too small and a
  // count of 5 is just enough.
  EXPECT_EQ(ustrnstrchar(text, 4, "cab", 3), nullptr);
  EXPECT_EQ(ustrnstrchar(text, 5, "cab", 3), text + 2);
  EXPECT_EQ(ustrnstrchar(text, 6, "abc", 3), text);
  EXPECT_EQ(ustrnstrchar(text, 6, "x", 1), nullptr);
  // An empty pattern matches at the start of the text, and so does a null one on the next line. A
  // null text gives null.
  EXPECT_EQ(ustrnstrchar(text, 6, "ca", 0), text);
  EXPECT_EQ(ustrnstrchar(text, 6, nullptr, 2), text);
  EXPECT_EQ(ustrnstrchar(nullptr, 6, "a", 1), nullptr);
  EXPECT_EQ(ustrnstrchar(text, 100, "c\0", 2), nullptr);  // the terminator ends the search
  const char16_t accented[] = {u'a', 0xE9, u'b', 0};
  // Only ASCII patterns can match: the byte 0xE9 is not taken for the UTF-16 unit 0xE9, although
  // the numbers are equal. The "b" behind that unit is still found.
  EXPECT_EQ(ustrnstrchar(accented, 3, "\xE9", 1), nullptr);
  EXPECT_EQ(ustrnstrchar(accented, 3, "b", 1), accented + 2);
}

}  // namespace
