// The disk file system behind the File API: local paths, access modes, the buffer under the window
// protocol, positions, information, resources by URL, directories and the unified open.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "fs/file_disk.h"
#include "fs/filetype.h"
#include "fs_test_support.h"

namespace {

using fs_test::EnvGuard;
using fs_test::FsTest;
using fs_test::readFile;
using fs_test::UrlPtr;
using fs_test::utf8;
using fs_test::writeFile;

// Drives the File API against real files and compares what it returns with the bytes on disk. Data
// goes through one buffer per handle: a read or write lends a window into it, and the matching
// Done call says how many bytes were used before the next window may be taken. Some tests look
// behind the handle with diskData to tell a buffered step from a system call. The contents come
// from patterned, which gives the same bytes for the same length and seed. Tests that go through a
// host name set the directory variables first, since these decide where a URL leads.
std::string patterned(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(rng());
  return s;
}

// fssData has no type of its own, so the cast holds only for handles the disk file system opened.
// It must not be used on the memory file opened in one of the tests below.
FileFss_Data *diskData(File *f) { return static_cast<FileFss_Data *>(f->fssData); }

// --- Local paths -------------------------------------------------------------------------------

struct HostCase {
  const char *url;
  const char *variable;  // set to "/data" for the case, or NULL
  long error;
  // NULL where the conversion is to fail, and then no path is compared.
  const char *path;
};

TEST(LocalPath, TheHostPicksTheDirectoryVariable) {
  EnvGuard a("WENAX_DIRECTORY"), b("WENAX_DIRECTORY_RO"), c("WENAX_FSROOT");
  const HostCase cases[] = {
      {"file://localhost/doc.txt", "WENAX_DIRECTORY", 0, "/data/doc.txt"},
      {"file://localhost/doc.txt", nullptr, 0, "/doc.txt"},
      {"file:///doc.txt", "WENAX_DIRECTORY", 0, "/data/doc.txt"},
      {"file://resource/doc.txt", "WENAX_DIRECTORY_RO", 0, "/data/doc.txt"},
      {"file://resource/doc.txt", "WENAX_DIRECTORY", 0, "/data/doc.txt"},  // the read-only one falls back
      {"file://home/doc.txt", "WENAX_FSROOT", 0, "/data/doc.txt"},
      {"file://root/doc.txt", "WENAX_DIRECTORY", 0, "/doc.txt"},
      {"file://elsewhere/doc.txt", nullptr, File_Err_UnknownHost, nullptr},
      {"file://localhost/a%20b.txt", nullptr, 0, "/a b.txt"},
      {"file://localhost/caf%C3%A9.txt", nullptr, 0, "/caf\xc3\xa9.txt"},
      {"file:doc.txt", nullptr, File_Err_MissingPart, nullptr},
  };
  for (const HostCase &hc : cases) {
    // All three variables are cleared for every case, or one set by an earlier case could answer
    // through the fallback.
    unsetenv("WENAX_DIRECTORY");
    unsetenv("WENAX_DIRECTORY_RO");
    unsetenv("WENAX_FSROOT");
    if (hc.variable != nullptr) setenv(hc.variable, "/data", 1);
    UrlPtr u{std::string(hc.url)};
    char16_t *path = nullptr;
    EXPECT_EQ(File_getLocalFilename(u.get(), &path, nullptr), hc.error) << hc.url;
    if (hc.path != nullptr) {
      EXPECT_EQ(utf8(path), hc.path) << hc.url;
    }
    // The path is allocated for the caller, who frees it.
    Pal_Mem_free(path);
  }
}

TEST_F(FsTest, ReadingBelowTheDirectoryGivesTheBytesCatGives) {
  EnvGuard guard("WENAX_DIRECTORY");
  // The data is longer than the 4096-byte buffer, so reading it takes several refills. The
  // explicit length 6 keeps the leading zero byte, which would otherwise end the literal at once.
  std::string bytes = patterned(100000) + std::string("\0tail\n", 6);
  std::filesystem::create_directories(path("sub dir"));
  writeFile(path("sub dir/doc one.bin"), bytes);
  setenv("WENAX_DIRECTORY", dir_.c_str(), 1);
  UrlPtr u{std::string("file://localhost/sub%20dir/doc%20one.bin")};
  File *f = nullptr;
  ASSERT_EQ(File_open(u.get(), File_Flag_Read, &f, nullptr, ctx_), 0);
  std::string read = readRest(f, 1000);
  EXPECT_EQ(File_close(f), 0);
  // The quotes keep the shell from splitting the path at its spaces.
  std::string command = "cat '" + path("sub dir/doc one.bin") + "'";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string cat;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) cat.append(chunk, n);
  pclose(pipe);
  EXPECT_EQ(cat.size(), bytes.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 100,000 bytes of binary data, as
  // EXPECT_EQ would.
  EXPECT_TRUE(read == cat);
}

TEST_F(FsTest, CorpusDocumentsReadTheSameThroughWindowsAndWhole) {
  std::filesystem::path corpus(qz_test::corpusDir());
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus";
  int checked = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // Only the first six regular files of up to 4 MB are read. Directory order is not defined, so
    // which six they are may differ between machines.
    if (!entry.is_regular_file() || entry.file_size() > 4 * 1024 * 1024 || checked >= 6) continue;
    std::string expected = readFile(entry.path().string());
    UrlPtr u;
    ASSERT_EQ(Url_fromFilename(entry.path().c_str(), u.out(), 0), 0);
    File *f = nullptr;
    ASSERT_EQ(File_open(u.get(), File_Flag_Read, &f, nullptr, ctx_), 0) << entry.path();
    EXPECT_TRUE(readRest(f, 777) == expected) << entry.path();
    File_close(f);
    // The whole read gets a fresh handle, so it does not depend on where the windowed read
    // stopped.
    ASSERT_EQ(File_open(u.get(), File_Flag_Read, &f, nullptr, ctx_), 0);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(File_readAll(f, &data, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size) == expected, true) << entry.path();
    File_close(f);
    ++checked;
  }
}

// --- Keeping a path inside its directory -------------------------------------------------------

class Confinement : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
    std::filesystem::create_directories(path("jail/inner"));
    std::filesystem::create_directories(path("outside"));
    writeFile(path("jail/inner/ok.txt"), "inside");
    writeFile(path("outside/secret.txt"), "secret");
    // This name begins with the directory's own name, so a check that compares only the leading
    // text, without a separator, would take it for a path inside.
    writeFile(path("jail-neighbour.txt"), "neighbour");
    std::filesystem::create_directory_symlink(path("outside"), path("jail/out-link"));
    std::filesystem::create_directory_symlink(path("jail/inner"), path("jail/in-link"));
    // The target does not exist. Following this link on a create would make a new file outside the
    // directory.
    std::filesystem::create_symlink(path("outside/new.txt"), path("jail/dangling"));
    setenv("WENAX_DIRECTORY", path("jail").c_str(), 1);
  }
  // Returns the status of the open. The content is filled in only when the open succeeds, so after
  // a refusal the caller's string keeps its earlier value.
  long openUrl(const std::string &text, uint32_t flags, std::string *content = nullptr) {
    UrlPtr u{text};
    File *f = nullptr;
    long err = File_open(u.get(), flags, &f, nullptr, ctx_);
    if (err == 0) {
      if (content != nullptr) *content = readRest(f);
      File_close(f);
    }
    return err;
  }
  EnvGuard guard_{"WENAX_DIRECTORY"};
};

TEST_F(Confinement, PathsInsideTheDirectoryOpen) {
  std::string content;
  EXPECT_EQ(openUrl("file://localhost/inner/ok.txt", File_Flag_Read, &content), 0);
  EXPECT_EQ(content, "inside");
  // A ".." is no reason to refuse by itself. What counts is where the whole path ends up, and the
  // same goes for the link on the next case.
  EXPECT_EQ(openUrl("file://localhost/inner/../inner/ok.txt", File_Flag_Read, &content), 0);
  EXPECT_EQ(openUrl("file://localhost/in-link/ok.txt", File_Flag_Read, &content), 0);
  EXPECT_EQ(content, "inside");
  // The file does not exist yet, so the check has to work for a name that cannot be resolved to a
  // file.
  EXPECT_EQ(openUrl("file://localhost/inner/new.txt", File_Flag_Truncate), 0);
  EXPECT_TRUE(std::filesystem::exists(path("jail/inner/new.txt")));
}

TEST_F(Confinement, PathsThatWouldLeaveTheDirectoryAreRefused) {
  // The encoded forms of the dots and slashes show that the check has to apply to the decoded
  // path. The others go out through a link or to a neighbour with a similar name.
  const char *escapes[] = {
      "file://localhost/../outside/secret.txt",     "file://localhost/inner/../../outside/secret.txt",
      "file://localhost/%2e%2e/outside/secret.txt", "file://localhost/%2E%2E%2Foutside%2Fsecret.txt",
      "file://localhost/out-link/secret.txt",       "file://localhost/../jail-neighbour.txt",
  };
  // A refused path looks just like a missing file, so the error does not tell whether the target
  // exists.
  for (const char *url : escapes) EXPECT_EQ(openUrl(url, File_Flag_Read), File_Err_NotFound) << url;
  // Nor can a write create a file outside, by a new name, a link or a dangling link.
  EXPECT_EQ(openUrl("file://localhost/out-link/made.txt", File_Flag_Truncate), File_Err_NotFound);
  EXPECT_EQ(openUrl("file://localhost/dangling", File_Flag_Truncate), File_Err_NotFound);
  // The path steps back out of a directory that does not exist, so it cannot be settled by asking
  // the disk about each part.
  EXPECT_EQ(openUrl("file://localhost/missing/../../outside/made.txt", File_Flag_Truncate), File_Err_NotFound);
  EXPECT_FALSE(std::filesystem::exists(path("outside/made.txt")));
  EXPECT_FALSE(std::filesystem::exists(path("outside/new.txt")));
  // The same holds for the calls by URL.
  UrlPtr secret{std::string("file://localhost/../outside/secret.txt")};
  EXPECT_EQ(File_delete(ctx_, secret.get()), File_Err_NotFound);
  EXPECT_TRUE(std::filesystem::exists(path("outside/secret.txt")));
  UrlPtr inside{std::string("file://localhost/inner/ok.txt")};
  // The refused source must not cost the destination its contents, so ok.txt is read again
  // afterwards.
  EXPECT_EQ(File_copy(ctx_, secret.get(), inside.get()), File_Err_NotFound);
  EXPECT_EQ(readFile(path("jail/inner/ok.txt")), "inside");
  int exists = 1;
  // A path outside gives an error here, whereas a file that is merely missing gives status 0 and
  // the answer no.
  EXPECT_EQ(File_exists(ctx_, secret.get(), &exists), File_Err_NotFound);
}

// Another process may put a link in place of part of the path between the check and the open. Whatever it
// does, an open either fails or opens the file that was checked, inside the directory.
TEST_F(Confinement, ALinkSwappedInAfterTheCheckIsNotFollowedOut) {
  // The file has the same name as the one outside but other contents, so whichever way the link
  // points there is a file to open, and its contents tell which one it was.
  writeFile(path("jail/inner/secret.txt"), "inside");
  struct Case {
    const char *name;
    std::string link;     // flipped between the two targets
    std::string inside;   // a target inside the directory
    std::string outside;  // and one outside it
    std::string url;
  };
  const Case cases[] = {
      {"a directory on the way", path("jail/sw"), path("jail/inner"), path("outside"),
       "file://localhost/sw/secret.txt"},
      {"the file itself", path("jail/swf"), path("jail/inner/secret.txt"), path("outside/secret.txt"),
       "file://localhost/swf"},
  };
  for (const Case &c : cases) {
    std::filesystem::create_symlink(c.inside, c.link);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
      // The new link is made under a spare name and renamed over the old one. A rename replaces
      // the name in one step, so the link is never missing, and the spare name is free again for
      // the next round.
      std::string spare = c.link + ".new";
      for (int i = 1; !stop.load(); ++i) {
        ::symlink((i % 2 != 0 ? c.outside : c.inside).c_str(), spare.c_str());
        ::rename(spare.c_str(), c.link.c_str());
      }
    });
    // A copy opens its source the same way.
    UrlPtr from{c.url}, to{std::string("file://localhost/inner/copy.txt")};
    int opened = 0, escaped = 0;
    for (int k = 0; k < 3000; ++k) {
      std::string content;
      // Every fourth round goes through a copy, 750 of the 3000, and judges it by the bytes that
      // arrived. A failed copy or open is allowed and is not counted.
      if (k % 4 == 3) {
        if (File_copy(ctx_, from.get(), to.get()) != 0) continue;
        content = readFile(path("jail/inner/copy.txt"));
      } else if (openUrl(c.url, File_Flag_Read, &content) != 0) {
        continue;
      }
      ++opened;
      if (content != "inside") ++escaped;
    }
    // The thread uses stop and c by reference, so it has to be stopped and joined before they go
    // out of scope. Destroying a std::thread that is still joinable would end the program.
    stop.store(true);
    flipper.join();
    EXPECT_EQ(escaped, 0) << c.name;
    // Without this the test would also pass if every open had failed.
    EXPECT_GT(opened, 0) << c.name;
  }
}

// Below the checked directory the open walks the resolved path and follows no link at all.
TEST_F(Confinement, OpeningBelowADirectoryFollowsNoLink) {
  struct Case {
    const char *below;
    uint32_t flags;
    long error;
  };
  // This call expects a path with its links and ".." already resolved. So in-link is refused
  // although it leads inside, and so is inner/../inner, while both open when they come through a
  // URL. A doubled slash does no harm.
  const Case cases[] = {
      {"inner/ok.txt", File_Flag_Read, 0},
      {"inner//ok.txt", File_Flag_Read, 0},
      {"", File_Flag_Directory, 0},
      {"inner", File_Flag_Directory, 0},
      {"inner/made.txt", File_Flag_Truncate, 0},
      {"in-link/ok.txt", File_Flag_Read, File_Err_NotFound},
      {"out-link/secret.txt", File_Flag_Read, File_Err_NotFound},
      {"dangling", File_Flag_Truncate, File_Err_NotFound},
      {"in-link", File_Flag_Directory, File_Err_NotFound},
      {"inner/../inner/ok.txt", File_Flag_Read, File_Err_NotFound},
      {"missing/new.txt", File_Flag_Truncate, File_Err_NotFound},
      {"inner", File_Flag_Read, File_Err_IsDirectory},
  };
  for (const Case &c : cases) {
    FileVeneer *h = nullptr;
    EXPECT_EQ(FileVeneer_openBelow(&h, path("jail").c_str(), c.below, c.flags), c.error) << c.below;
    EXPECT_EQ(h != nullptr, c.error == 0) << c.below;
    // In the failing cases h is still null, and closing it has to return 0 as well.
    EXPECT_EQ(FileVeneer_close(h), 0);
  }
  // The dangling case asked for a create, so a link followed by mistake would have left this file.
  EXPECT_FALSE(std::filesystem::exists(path("outside/new.txt")));
  EXPECT_TRUE(std::filesystem::exists(path("jail/inner/made.txt")));
}

TEST_F(Confinement, TheRootHostIsNotConfined) {
  std::string content;
  // The path from the fixture starts with a slash, so it follows the host directly.
  // WENAX_DIRECTORY is set to the jail here and must have no effect on this host.
  EXPECT_EQ(openUrl("file://root" + path("outside/secret.txt"), File_Flag_Read, &content), 0);
  EXPECT_EQ(content, "secret");
}

// --- Access modes ------------------------------------------------------------------------------

TEST_F(FsTest, AccessModesOpenCreateAndRefuseAsTheyShould) {
  EXPECT_EQ(openErr("missing.txt", File_Flag_Read), File_Err_NotFound);
  writeFile(path("log.txt"), "abc");
  // Write without Truncate keeps the contents and starts at the end, so "def" is added after
  // "abc".
  File *f = openOk("log.txt", File_Flag_Write);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(File_writeBuffer(f, "def", 3), 0);
  ASSERT_EQ(File_close(f), 0);
  EXPECT_EQ(readFile(path("log.txt")), "abcdef");
  f = openOk("new.txt", File_Flag_Write);
  ASSERT_EQ(File_writeBuffer(f, "x", 1), 0);
  File_close(f);
  EXPECT_EQ(readFile(path("new.txt")), "x");
  // The open alone empties the file, as nothing is written before the close.
  f = openOk("log.txt", File_Flag_Truncate);
  File_close(f);
  EXPECT_EQ(readFile(path("log.txt")), "");
  std::filesystem::create_directory(path("dir"));
  EXPECT_EQ(openErr("dir", File_Flag_Read), File_Err_IsDirectory);
  EXPECT_EQ(openErr("dir", File_Flag_Write), File_Err_IsDirectory);
  EXPECT_EQ(openErr("log.txt", File_Flag_Directory), File_Err_NotDirectory);
  mkfifo(path("fifo").c_str(), 0600);
  // An ordinary blocking open of a FIFO for reading waits until a writer appears. The call has to
  // come back with an error instead of hanging.
  EXPECT_EQ(openErr("fifo", File_Flag_Read), File_Err_NotFound);
}

TEST_F(FsTest, InvalidOpenFlagsAreRefusedBeforeAnyFileSystemIsAsked) {
  writeFile(path("a.txt"), "a");
  for (uint32_t flags : {0u, 6u, 7u, 9u, 0xCu, 0x101u, 0x8001u, 0x10001u, 0x80000001u}) {
    EXPECT_EQ(openErr("a.txt", flags), File_Err_NotSupported) << flags;
  }
  // Each of these values is bit 0 with one other bit, and so are the refused 9, 0x101, 0x8001,
  // 0x10001 and 0x80000001. The two lists together mark off which bits may join a read.
  for (uint32_t flags : {0x11u, 0x21u, 0x41u, 0x201u, 0x20001u, 0x2000001u}) {
    EXPECT_EQ(openErr("a.txt", flags), 0) << flags;
  }
}

TEST_F(FsTest, NewFilesAreNotExecutable) {
  // The mask is fixed so that the result does not depend on the environment: 0666 without 022 is
  // 0644. It is put back before the checks, since a failing ASSERT leaves the test early.
  mode_t old = umask(022);
  File *f = openOk("made.txt", File_Flag_Truncate);
  File_close(f);
  UrlPtr from(fileUrl("made.txt")), to(fileUrl("copied.txt"));
  EXPECT_EQ(File_copy(ctx_, from.get(), to.get()), 0);
  umask(old);
  for (const char *name : {"made.txt", "copied.txt"}) {
    struct stat st;
    ASSERT_EQ(stat(path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
  }
}

// --- The window protocol -----------------------------------------------------------------------

TEST_F(FsTest, WindowErrorsAreReturnedWhereTheyBelong) {
  writeFile(path("w.txt"), patterned(10000));
  File *f = openOk("w.txt", File_Flag_Read);
  const uint8_t *w = nullptr;
  size_t got = 0;
  // The buffer holds 4096 bytes, so 4097 is the smallest request that can never be lent.
  EXPECT_EQ(File_read(f, 4097, &w, &got), File_Err_TooBig);
  EXPECT_EQ(File_readDone(f, 0), File_Err_NoWindow);
  ASSERT_EQ(File_read(f, 100, &w, &got), 0);
  EXPECT_EQ(got, 100u);
  // One window may be out at a time. Until it is given back, reading, moving and reading the whole
  // file are all refused, since each could change the buffer under the caller.
  EXPECT_EQ(File_read(f, 100, &w, &got), File_Err_WindowLent);
  EXPECT_EQ(File_setPos(f, 0), File_Err_WindowLent);
  uint32_t whole = 0;
  EXPECT_EQ(File_readAll(f, &w, &whole), File_Err_WindowLent);
  ASSERT_EQ(File_readDone(f, 100), 0);
  EXPECT_EQ(File_readDone(f, 0), File_Err_NoWindow);
  uint8_t *ww = nullptr;
  size_t room = 0;
  // The handle was opened for reading only, so the calls below fail for lack of access, whatever
  // the state of the window.
  EXPECT_EQ(File_write(f, 1, &ww, &room), File_Err_Access);
  EXPECT_EQ(File_truncate(f, 0), File_Err_Access);
  EXPECT_EQ(File_flush(f), File_Err_Access);
  const char16_t *name = nullptr;
  EXPECT_EQ(File_enumerateDirectory(f, &name), File_Err_Access);
  EXPECT_EQ(File_close(f), 0);

  f = openOk("out.txt", File_Flag_Truncate);
  EXPECT_EQ(File_write(f, 4097, &ww, &room), File_Err_TooBig);
  EXPECT_EQ(File_writeDone(f, 0), File_Err_NoWindow);
  ASSERT_EQ(File_write(f, 10, &ww, &room), 0);
  // A write window is as large as the room left in the buffer and not just the 10 bytes asked for.
  EXPECT_EQ(room, 4096u);
  EXPECT_EQ(File_write(f, 10, &ww, &room), File_Err_WindowLent);
  EXPECT_EQ(File_writeDone(f, 4097), File_Err_TooBig);
  // The refused 4097 did not use up the window. It is still lent, so giving it back with 0 bytes
  // succeeds, and only then is there none.
  ASSERT_EQ(File_writeDone(f, 0), 0);
  EXPECT_EQ(File_writeDone(f, 0), File_Err_NoWindow);
  EXPECT_EQ(File_read(f, 1, &w, &got), File_Err_Access);
  // A window still lent at close is reported, and the handle goes all the same.
  ASSERT_EQ(File_write(f, 10, &ww, &room), 0);
  EXPECT_EQ(File_close(f), File_Err_WindowLent);
}

TEST_F(FsTest, AZeroReadLendsWhatIsBufferedAndReadAheadFillsTheBuffer) {
  writeFile(path("r.txt"), patterned(9000));
  File *f = openOk("r.txt", File_Flag_Read | File_Flag_ReadAhead);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 0, &w, &got), 0);
  EXPECT_EQ(got, 0u);  // nothing buffered yet, and nothing asked
  ASSERT_EQ(File_readDone(f, 0), 0);
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  EXPECT_EQ(got, 4096u);  // read ahead: the whole buffer
  ASSERT_EQ(File_readDone(f, 10), 0);
  ASSERT_EQ(File_read(f, 0, &w, &got), 0);
  EXPECT_EQ(got, 4086u);  // a zero read lends what is buffered
  ASSERT_EQ(File_readDone(f, 0), 0);
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  // The 4086 bytes left over cover the 10 asked for, so they are lent as they are and nothing is
  // read from the file.
  EXPECT_EQ(got, 4086u);
  ASSERT_EQ(File_readDone(f, 0), 0);
  File_close(f);

  f = openOk("r.txt", File_Flag_Read);
  ASSERT_EQ(File_read(f, 0, &w, &got), 0);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(File_readDone(f, 0), 0);
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  // Without read-ahead the window holds exactly what was asked for.
  EXPECT_EQ(got, 10u);
  ASSERT_EQ(File_readDone(f, 4), 0);
  uint32_t sequential = 0;
  ASSERT_EQ(File_setInfo(f, File_Info_RandomAccess, &sequential), 0);  // read ahead from now on
  uint32_t bad = 2;
  // The key takes 0 or another accepted value. A 2 is turned down, and read-ahead stays as the
  // call before set it.
  EXPECT_EQ(File_setInfo(f, File_Info_RandomAccess, &bad), File_Err_BadInfo);
  EXPECT_EQ(File_setInfo(f, File_Info_Flush, nullptr), File_Err_BadInfo);
  ASSERT_EQ(File_read(f, 6, &w, &got), 0);
  // Six of the ten bytes fetched earlier are still unread and cover the request, so the new
  // setting does not show yet. The next read finds the buffer empty and fills all of it.
  EXPECT_EQ(got, 6u);
  ASSERT_EQ(File_readDone(f, 6), 0);
  ASSERT_EQ(File_read(f, 6, &w, &got), 0);
  EXPECT_EQ(got, 4096u);
  ASSERT_EQ(File_readDone(f, got), 0);
  File_close(f);
}

TEST_F(FsTest, ARequestThatDoesNotFitMovesTheUnreadBytesDown) {
  std::string bytes = patterned(10000, 7);
  writeFile(path("m.txt"), bytes);
  File *f = openOk("m.txt", File_Flag_Read);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 4000, &w, &got), 0);
  ASSERT_EQ(File_readDone(f, 3998), 0);  // two bytes stay unread at offset 3998
  // The unread bytes lie at offset 3998, and 3998 + 200 is more than 4096. They are moved down to
  // offset 2, and the other 198 bytes are read in behind them.
  ASSERT_EQ(File_read(f, 200, &w, &got), 0);
  EXPECT_EQ(got, 200u);
  EXPECT_EQ(w, diskData(f)->buffer + 2);  // 3998 mod 4 keeps the word offset
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), got), bytes.substr(3998, 200));
  ASSERT_EQ(File_readDone(f, 199), 0);
  // One unread byte at offset 201: a full request cannot keep the word offset and starts at 0.
  ASSERT_EQ(File_read(f, 4096, &w, &got), 0);
  EXPECT_EQ(w, diskData(f)->buffer);
  EXPECT_EQ(got, 4096u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), got), bytes.substr(4197, 4096));
  ASSERT_EQ(File_readDone(f, got), 0);
  // The last window began at file offset 3998 + 199 = 4197 and was taken whole, so the rest starts
  // at 8293.
  EXPECT_EQ(readRest(f), bytes.substr(4197 + 4096));
  File_close(f);
}

// A buffer read hands out the bytes the handle buffered first, then reads the rest straight into the
// caller's buffer; positions and later window reads carry on from where it stopped.
TEST_F(FsTest, ABufferReadTakesTheBufferedBytesThenTheRestInOneRead) {
  std::string bytes = patterned(20000, 9);
  writeFile(path("b.bin"), bytes);
  File *f = openOk("b.bin", File_Flag_Read | File_Flag_ReadAhead);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  ASSERT_EQ(File_readDone(f, 10), 0);  // 4,086 bytes stay buffered
  EXPECT_EQ(File_readBuffer(f, nullptr, 1, &got), File_Err_BadArgument);

  std::string out(15000, '\0');
  ASSERT_EQ(File_readBuffer(f, out.data(), 100, &got), 0);  // inside the buffer: no system call
  EXPECT_EQ(got, 100u);
  // The file's own position is still where the first fill left it, which shows that the 100 bytes
  // came from the buffer.
  EXPECT_EQ(diskData(f)->veneerFile->position, 4096u);
  EXPECT_EQ(out.substr(0, 100), bytes.substr(10, 100));
  // The handle is at offset 110, so 4096 - 110 = 3986 bytes come from the buffer and the other
  // 11,014 straight from the file.
  ASSERT_EQ(File_readBuffer(f, out.data(), out.size(), &got), 0);
  EXPECT_EQ(got, out.size());
  EXPECT_TRUE(out == bytes.substr(110, out.size()));
  uint64_t pos = 0;
  ASSERT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 15110u);
  EXPECT_EQ(diskData(f)->veneerFile->position, 15110u);  // nothing read beyond what was asked

  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), 10), bytes.substr(15110, 10));
  EXPECT_EQ(File_readBuffer(f, out.data(), 1, &got), File_Err_WindowLent);
  // got is set to 0 on the refusal, so a stale count cannot be taken for data.
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(File_readDone(f, 10), 0);

  // Fewer bytes only at the end of the file, then none.
  ASSERT_EQ(File_readBuffer(f, out.data(), out.size(), &got), 0);
  // The window before this read moved the position to 15,120, so 4,880 bytes remain. A short count
  // comes with status 0, and so does the read after it that finds nothing.
  EXPECT_EQ(got, bytes.size() - 15120);
  EXPECT_TRUE(out.substr(0, got) == bytes.substr(15120));
  ASSERT_EQ(File_readBuffer(f, out.data(), out.size(), &got), 0);
  EXPECT_EQ(got, 0u);
  File_close(f);

  f = openOk("w.bin", File_Flag_Truncate);
  EXPECT_EQ(File_readBuffer(f, out.data(), 1, &got), File_Err_Access);
  File_close(f);

  // A file system without its own buffer read is read through windows.
  File *m = nullptr;
  ASSERT_EQ(File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &m, nullptr, ctx_), 0);
  ASSERT_EQ(File_setPos(m, 5), 0);
  ASSERT_EQ(File_readBuffer(m, out.data(), out.size(), &got), 0);
  EXPECT_EQ(got, out.size());
  EXPECT_TRUE(out == bytes.substr(5, out.size()));
  ASSERT_EQ(File_readBuffer(m, out.data(), out.size(), &got), 0);
  // The first read took 15,000 bytes from offset 5, which leaves 20,000 - 5 - 15,000 = 4,995.
  EXPECT_EQ(got, bytes.size() - 5 - out.size());
  File_close(m);
}

TEST_F(FsTest, ShortWritesShareTheBufferAlignedToWords) {
  File *f = openOk("a.bin", File_Flag_Truncate);
  uint8_t *w = nullptr;
  size_t room = 0;
  ASSERT_EQ(File_write(f, 3, &w, &room), 0);
  std::memcpy(w, "abc", 3);
  ASSERT_EQ(File_writeDone(f, 3), 0);
  ASSERT_EQ(File_write(f, 4, &w, &room), 0);
  // The first three bytes end at offset 3, and the next window starts at the following multiple of
  // 4. That leaves 4096 - 4 = 4092 bytes of room.
  EXPECT_EQ(w, diskData(f)->buffer + 4);
  EXPECT_EQ(room, 4092u);
  std::memcpy(w, "defg", 4);
  EXPECT_EQ(File_writeDone(f, 4093), File_Err_TooBig);  // more than the window holds: nothing is taken
  ASSERT_EQ(File_writeDone(f, 4), 0);
  // When the window is given back, its bytes are joined to the earlier ones, so the gap at offset
  // 3 never reaches the file.
  EXPECT_EQ(std::memcmp(diskData(f)->buffer, "abcdefg", 7), 0);
  EXPECT_EQ(readFile(path("a.bin")), "");  // nothing has reached the disk yet
  uint64_t size = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
  // The size counts the 3 + 4 bytes still waiting in the buffer, although the file on disk is
  // empty.
  EXPECT_EQ(size, 7u);
  ASSERT_EQ(File_close(f), 0);
  EXPECT_EQ(readFile(path("a.bin")), "abcdefg");
}

TEST_F(FsTest, TenMegabytesThroughRandomWindowsCompareEqual) {
  std::string source = patterned(10 * 1024 * 1024, 11);
  std::mt19937 rng(5);
  File *f = openOk("big.bin", File_Flag_Truncate);
  for (size_t at = 0; at < source.size();) {
    size_t n = std::min<size_t>(source.size() - at, 1 + rng() % 4096);
    uint8_t *w = nullptr;
    size_t room = 0;
    ASSERT_EQ(File_write(f, n, &w, &room), 0);
    ASSERT_GE(room, n);
    // The amount written is drawn anew and limited only by the room, so it may be more or less
    // than the n asked for. Both are allowed by the protocol.
    size_t put = std::min<size_t>(room, std::min<size_t>(source.size() - at, 1 + rng() % 4096));
    std::memcpy(w, source.data() + at, put);
    ASSERT_EQ(File_writeDone(f, put), 0);
    at += put;
  }
  ASSERT_EQ(File_close(f), 0);
  ASSERT_EQ(std::filesystem::file_size(path("big.bin")), source.size());
  EXPECT_TRUE(readFile(path("big.bin")) == source);

  f = openOk("big.bin", File_Flag_Read);
  std::string back;
  back.reserve(source.size());
  for (;;) {
    size_t n = rng() % 4097;
    const uint8_t *w = nullptr;
    size_t got = 0;
    ASSERT_EQ(File_read(f, n, &w, &got), 0);
    // A window shorter than the request is allowed only when it reaches the end of the file.
    ASSERT_TRUE(got >= n || back.size() + got == source.size());
    // At least one byte is taken from a window that has any, so the loop moves on. The test for 0
    // also keeps the remainder from dividing by zero.
    size_t take = got == 0 ? 0 : std::min<size_t>(got, 1 + rng() % got);
    back.append(reinterpret_cast<const char *>(w), take);
    ASSERT_EQ(File_readDone(f, take), 0);
    // A request for 0 bytes may get an empty window in the middle of the file, so only an empty
    // answer to a real request means the end.
    if (got == 0 && n != 0) break;
  }
  File_close(f);
  EXPECT_TRUE(back == source);
}

// --- Positions ---------------------------------------------------------------------------------

TEST_F(FsTest, ReadingThenWritingNeedsARepositioning) {
  writeFile(path("rw.txt"), "0123456789");
  File *f = openOk("rw.txt", File_Flag_Read | File_Flag_Write);
  uint64_t pos = 0;
  ASSERT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 10u);  // opened at the end
  ASSERT_EQ(File_setPos(f, 2), 0);
  const uint8_t *r = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 3, &r, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r), got), "234");
  ASSERT_EQ(File_readDone(f, 3), 0);
  uint8_t *w = nullptr;
  size_t room = 0;
  // After a read the handle does not accept a write until its position has been set. Setting it to
  // where it already stands, 5 here, is enough.
  EXPECT_EQ(File_write(f, 1, &w, &room), File_Err_NotSupported);
  ASSERT_EQ(File_getPos(f, &pos), 0);
  ASSERT_EQ(File_setPos(f, pos), 0);
  ASSERT_EQ(File_writeBuffer(f, "XY", 2), 0);
  EXPECT_EQ(File_read(f, 1, &r, &got), File_Err_NotSupported);  // written bytes wait in the buffer
  ASSERT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 7u);
  // Going from writing to reading, the test only asks for the position after the refused read. No
  // setPos is needed this way round, and the read goes on behind the two written bytes, at offset
  // 7.
  ASSERT_EQ(File_read(f, 3, &r, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(r), got), "789");
  ASSERT_EQ(File_readDone(f, 3), 0);
  File_close(f);
  EXPECT_EQ(readFile(path("rw.txt")), "01234XY789");
}

TEST_F(FsTest, MovingInsideTheBufferOfAReadOnlyHandleMakesNoSystemCall) {
  std::string bytes = patterned(5000, 3);
  writeFile(path("p.bin"), bytes);
  File *f = openOk("p.bin", File_Flag_Read | File_Flag_ReadAhead);
  const uint8_t *w = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 100, &w, &got), 0);
  // Giving back 1000 bytes after asking for 100 is allowed, because read-ahead lent the whole
  // buffer of 4096.
  ASSERT_EQ(File_readDone(f, 1000), 0);
  uint64_t veneerBefore = diskData(f)->veneerFile->position;
  // Bytes already consumed stay in the buffer until the next fill, so a move back to 400 needs no
  // seek.
  ASSERT_EQ(File_setPos(f, 400), 0);  // back by less than consumed
  uint64_t pos = 0;
  ASSERT_EQ(File_getPos(f, &pos), 0);
  EXPECT_EQ(pos, 400u);
  ASSERT_EQ(File_setPos(f, 4000), 0);  // forward within the unread bytes
  // The file's own position has not changed after both moves, so both were made within the buffer.
  EXPECT_EQ(diskData(f)->veneerFile->position, veneerBefore);
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w), 10), bytes.substr(4000, 10));
  ASSERT_EQ(File_readDone(f, 10), 0);
  ASSERT_EQ(File_setPos(f, 4500), 0);  // beyond the buffer: a real seek
  EXPECT_EQ(diskData(f)->veneerFile->position, 4500u);
  EXPECT_EQ(readRest(f), bytes.substr(4500));
  // The value is 2 to the power 32, one more than the largest 32-bit position.
  EXPECT_EQ(File_setPos(f, 0x100000000ull), File_Err_Seek);
  File_close(f);
}

TEST_F(FsTest, TruncatingCutsTheFileAndRefusesHugeLengths) {
  writeFile(path("t.txt"), "0123456789");
  File *f = openOk("t.txt", File_Flag_Read | File_Flag_Write);
  ASSERT_EQ(File_setPos(f, 0), 0);
  const uint8_t *r = nullptr;
  size_t got = 0;
  ASSERT_EQ(File_read(f, 8, &r, &got), 0);
  // Two of eight bytes are taken, so "234567" stays in the buffer. After the cut to length 4 only
  // "23" of it may still be read.
  ASSERT_EQ(File_readDone(f, 2), 0);
  ASSERT_EQ(File_truncate(f, 4), 0);
  EXPECT_EQ(readRest(f), "23");  // nothing read before the cut survives beyond it
  EXPECT_EQ(File_truncate(f, 0x100000000ull), File_Err_NotSupported);
  File_close(f);
  EXPECT_EQ(readFile(path("t.txt")), "0123");
}

// --- Whole-file reads --------------------------------------------------------------------------

TEST_F(FsTest, AWholeReadMapsTheFileInsteadOfCopyingIt) {
  // A sparse file: 100 MB long without writing 100 MB.
  constexpr uint64_t kSize = 100ull * 1024 * 1024;
  {
    int fd = ::open(path("huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Growing the file this way leaves a hole that reads as zeros. Only the first and last four
    // bytes are written, which is enough to check both ends of the mapping.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSize)), 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "tail", 4, static_cast<off_t>(kSize - 4)), 4);
    ::close(fd);
  }
  File *f = openOk("huge.bin", File_Flag_Read | File_Flag_RandomAccess);
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(File_readAll(f, &data, &size), 0);
  EXPECT_EQ(size, kSize);
  EXPECT_EQ(f->wholeBuffer, nullptr);  // nothing was copied
  // The pointer handed out is the mapping itself, so it is good only while the handle is open.
  EXPECT_EQ(data, diskData(f)->veneerFile->mapAddress);
  EXPECT_EQ(std::memcmp(data, "head", 4), 0);
  EXPECT_EQ(std::memcmp(data + kSize - 4, "tail", 4), 0);
  const uint8_t *again = nullptr;
  ASSERT_EQ(File_readAll(f, &again, &size), 0);
  EXPECT_EQ(again, data);  // mapped once per handle
  EXPECT_EQ(File_close(f), 0);
}

// Reads one byte of every page. The sanitizers' checks are left out: their shadow memory of the pages would
// fault in by itself.
__attribute__((no_sanitize("address", "thread"))) unsigned touchEveryPage(const uint8_t *data, size_t size) {
  // The sum is returned and used in a message, so the compiler cannot drop the reads.
  unsigned sum = 0;
  for (size_t i = 0; i < size; i += 4096) sum += data[i];
  return sum;
}

// A file between the threshold and the map limit is read into a large-page buffer, all its pages in
// place: reading every page afterwards takes no page fault on this thread. The buffer a closed file gives
// back serves the next whole-file read that fits in it; of two, the larger is kept.
TEST_F(FsTest, AWholeReadOfAMidSizedFileReadsItIntoAKeptLargePageBuffer) {
  std::string bytes = patterned(1024 * 1024 + 123, 5);
  std::string larger = patterned(FileVeneer_LargePage + 5000, 6);
  // These two checks make sure that the sizes still fall between the threshold and the limit, or
  // the files would take another way and the test would prove nothing.
  ASSERT_GE(bytes.size(), FileFss_largeReadThreshold);
  ASSERT_LT(larger.size(), FileVeneer_PopulateLimit);
  writeFile(path("mid.bin"), bytes);
  writeFile(path("larger.bin"), larger);
  struct Read {
    const char *name;
    const std::string *bytes;
    const uint8_t *data = nullptr;
    uint64_t capacity = 0;
  };
  // The gtest ASSERT macros need a function that returns void, which this lambda does. A failing
  // one ends only the lambda, and the test goes on after the call.
  auto readWhole = [&](File *f, Read *r) {
    SCOPED_TRACE(r->name);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(File_readAll(f, &data, &size), 0);
    EXPECT_EQ(diskData(f)->veneerFile->mapAddress, nullptr);
    EXPECT_EQ(data, diskData(f)->wholeData);
    r->data = data;
    r->capacity = diskData(f)->wholeCapacity;
    EXPECT_GE(r->capacity, r->bytes->size());
    // The buffer is made of whole large pages and starts on a large-page boundary, so its capacity
    // is the file size rounded up or more.
    EXPECT_EQ(r->capacity % FileVeneer_LargePage, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % FileVeneer_LargePage, 0u);
    ASSERT_EQ(size, r->bytes->size());
    rusage before{}, after{};
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
    unsigned sum = touchEveryPage(data, size);
    // The second count is taken before the string comparison below, whose own allocation could
    // fault in new pages. RUSAGE_THREAD leaves out the faults of other threads.
    ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
    EXPECT_EQ(after.ru_minflt - before.ru_minflt, 0) << sum;
    EXPECT_TRUE(std::string(reinterpret_cast<const char *>(data), size) == *r->bytes);
  };
  FileVeneer_finalise(ctx_);  // no buffer kept from before
  Read first{"first", &bytes}, again{"again", &bytes}, big{"larger", &larger},
      small{"while the larger is open", &bytes}, last{"after both", &bytes};
  File *f = openOk("mid.bin", File_Flag_Read);
  readWhole(f, &first);
  File_close(f);
  f = openOk("mid.bin", File_Flag_Read);
  readWhole(f, &again);
  EXPECT_EQ(again.data, first.data);  // the kept buffer
  File_close(f);
  // The kept buffer is too small for the larger file, which gets one of its own; while that is open the
  // short file takes the kept one.
  File *g = openOk("larger.bin", File_Flag_Read);
  readWhole(g, &big);
  EXPECT_NE(big.data, first.data);
  EXPECT_GT(big.capacity, first.capacity);
  f = openOk("mid.bin", File_Flag_Read);
  readWhole(f, &small);
  EXPECT_EQ(small.data, first.data);
  // The larger buffer is given back first and the smaller after it. The larger has to survive that
  // order, which the last read confirms by getting its address.
  File_close(g);
  File_close(f);
  f = openOk("mid.bin", File_Flag_Read);
  readWhole(f, &last);
  EXPECT_EQ(last.data, big.data);
  File_close(f);
}

TEST_F(FsTest, AWholeReadOfAShortFileReadsItAndTheThresholdDecides) {
  std::string bytes = patterned(100000, 8);
  writeFile(path("short.bin"), bytes);
  ASSERT_LT(bytes.size(), FileFss_largeReadThreshold);
  File *f = openOk("short.bin", File_Flag_Read);
  const uint8_t *w = nullptr;
  size_t got = 0;
  // A window read first moves the position to 10, so the whole read has to start again from the
  // beginning of the file.
  ASSERT_EQ(File_read(f, 10, &w, &got), 0);  // the position does not matter
  ASSERT_EQ(File_readDone(f, got), 0);
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(File_readAll(f, &data, &size), 0);
  EXPECT_EQ(diskData(f)->veneerFile->mapAddress, nullptr);
  EXPECT_EQ(data, diskData(f)->wholeData);
  EXPECT_TRUE(std::string(reinterpret_cast<const char *>(data), size) == bytes);
  const uint8_t *again = nullptr;
  ASSERT_EQ(File_readAll(f, &again, &size), 0);
  // The second call hands out the bytes read by the first, so pointers from both stay equal while
  // the handle is open.
  EXPECT_EQ(again, data);
  EXPECT_EQ(size, bytes.size());
  // A capacity of 0 marks data that is not in a large-page buffer.
  EXPECT_EQ(diskData(f)->wholeCapacity, 0u);
  File_close(f);
  // With the threshold lowered, the same file is read into a large-page buffer.
  uint64_t saved = FileFss_largeReadThreshold;
  // The threshold is a global that all opens share. It is set to exactly the file's size, which
  // shows that a file as long as the threshold already counts as large. The old value is put back
  // at the end for the tests that follow.
  FileFss_largeReadThreshold = bytes.size();
  f = openOk("short.bin", File_Flag_Read);
  ASSERT_EQ(File_readAll(f, &data, &size), 0);
  EXPECT_EQ(diskData(f)->veneerFile->mapAddress, nullptr);
  EXPECT_EQ(data, diskData(f)->wholeData);
  EXPECT_NE(diskData(f)->wholeCapacity, 0u);
  EXPECT_TRUE(std::string(reinterpret_cast<const char *>(data), size) == bytes);
  File_close(f);
  FileFss_largeReadThreshold = saved;
}

TEST_F(FsTest, WholeReadsNeedReadAccessAloneAndGiveNothingForAnEmptyFile) {
  writeFile(path("e.txt"), "");
  writeFile(path("s.txt"), "small");
  File *f = openOk("s.txt", File_Flag_Read | File_Flag_Write);
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  // The handle can read, but it can also write, and that alone rules out a whole read.
  EXPECT_EQ(File_readAll(f, &data, &size), File_Err_Access);
  File_close(f);
  f = openOk("e.txt", File_Flag_Read);
  ASSERT_EQ(File_readAll(f, &data, &size), 0);  // the mapping fails, the windowed read finds nothing
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  File_close(f);
}

// --- Information -------------------------------------------------------------------------------

TEST_F(FsTest, InformationKeysAnswerForDiskFiles) {
  // The contents are not a PNG image, so the type and media type below can only come from the
  // name.
  writeFile(path("photo.png"), "12345");
  writeFile(path("data.bin"), "1");
  File *f = openOk("photo.png", File_Flag_Read);
  int32_t type = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_FileType, &type), 0);
  EXPECT_EQ(type, 27);
  const char16_t *mime = nullptr;
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  EXPECT_EQ(utf8(mime), "image/png");
  ASSERT_EQ(File_getInfo(f, File_Info_Charset, &mime), 0);
  // A disk file has no charset to report. The call succeeds and gives null, so callers have to
  // test the pointer as well as the status.
  EXPECT_EQ(mime, nullptr);
  uint64_t size = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_ExpectedLength, &size), 0);
  EXPECT_EQ(size, 5u);
  ASSERT_EQ(File_getInfo(f, File_Info_Size, &size), 0);
  EXPECT_EQ(size, 5u);
  int32_t status = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_Status, &status), 0);
  EXPECT_EQ(status, 200);
  int64_t seconds = 0;
  ASSERT_EQ(File_getInfo(f, File_Info_ModTime, &seconds), 0);
  EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(time(nullptr)), 600.0);
  EXPECT_EQ(File_getInfo(f, File_Info_Attributes, nullptr), 0);
  int32_t isDir = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_IsDirectory, &isDir), File_Err_UnknownInfo);
  EXPECT_EQ(File_getInfo(f, 0x40, &isDir), File_Err_UnknownInfo);
  char16_t *name = nullptr;
  ASSERT_EQ(File_getInfo(f, File_Info_DetectionName, &name), 0);
  EXPECT_EQ(utf8(name), path("photo.png"));
  // The name is made for the caller, who frees it. The media type above is not freed here.
  Pal_Mem_free(name);
  const Url *url = nullptr;
  ASSERT_EQ(File_getUrl(f, &url), 0);
  // The handle's own URL is handed out and not a copy, so the caller must not free it or use it
  // after the close.
  EXPECT_EQ(url, f->url);
  File_close(f);
  EXPECT_EQ(File_getInfo(nullptr, File_Info_Size, &size), File_Err_UnknownInfo);

  f = openOk("data.bin", File_Flag_Read);
  ASSERT_EQ(File_getInfo(f, File_Info_FileType, &type), 0);
  EXPECT_EQ(type, File_Type_Unknown);
  ASSERT_EQ(File_getInfo(f, File_Info_MimeType, &mime), 0);
  EXPECT_EQ(utf8(mime), "application/octet-stream");
  File_close(f);
}

TEST_F(FsTest, AskingByUrlTellsWhetherTheFileExists) {
  writeFile(path("here.txt"), "x");
  UrlPtr here(fileUrl("here.txt")), gone(fileUrl("gone.txt"));
  int exists = 0;
  ASSERT_EQ(File_exists(ctx_, here.get(), &exists), 0);
  EXPECT_TRUE(exists);
  // A missing file is an answer and not an error: the status is 0 and exists becomes false.
  ASSERT_EQ(File_exists(ctx_, gone.get(), &exists), 0);
  EXPECT_FALSE(exists);
  uint64_t size = 0;
  // The size can be asked of an open handle but not by URL.
  EXPECT_EQ(File_getInfoByUrl(ctx_, here.get(), File_Info_Size, &size), File_Err_UnknownInfo);
  UrlPtr http{std::string("http://host/x")};
  EXPECT_EQ(File_exists(ctx_, http.get(), &exists), File_Err_NoFileSystem);
}

// --- Resources by URL --------------------------------------------------------------------------

TEST_F(FsTest, CopyRenameAndDeleteWorkOnDiskFiles) {
  std::string bytes = patterned(70000, 9);
  writeFile(path("src.bin"), bytes);
  writeFile(path("dst.bin"), "old contents that are longer than nothing");
  UrlPtr src(fileUrl("src.bin")), dst(fileUrl("dst.bin")), moved(fileUrl("moved.bin"));
  ASSERT_EQ(File_copy(ctx_, src.get(), dst.get()), 0);
  EXPECT_TRUE(readFile(path("dst.bin")) == bytes);
  // A copy onto itself must not empty the file.
  EXPECT_EQ(File_copy(ctx_, src.get(), src.get()), File_Err_Copy);
  EXPECT_TRUE(readFile(path("src.bin")) == bytes);
  UrlPtr missing(fileUrl("missing.bin"));
  EXPECT_EQ(File_copy(ctx_, missing.get(), dst.get()), File_Err_Copy);
  UrlPtr ram{std::string("ram:1234/10")};
  // The source is a good disk file, so the refusal is due to the destination's scheme.
  EXPECT_EQ(File_copy(ctx_, src.get(), ram.get()), File_Err_NotSupported);
  ASSERT_EQ(File_rename(ctx_, dst.get(), moved.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(path("dst.bin")));
  EXPECT_TRUE(readFile(path("moved.bin")) == bytes);
  // The source was moved away by the rename before, so the same call now has nothing to rename.
  EXPECT_EQ(File_rename(ctx_, dst.get(), moved.get()), File_Err_Rename);
  ASSERT_EQ(File_delete(ctx_, moved.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(path("moved.bin")));
  EXPECT_EQ(File_delete(ctx_, moved.get()), File_Err_Delete);
}

TEST_F(FsTest, CreatePathMakesTheDirectoriesButNotTheLastName) {
  EnvGuard guard("WENAX_DIRECTORY");
  setenv("WENAX_DIRECTORY", dir_.c_str(), 1);
  // The empty host leads to WENAX_DIRECTORY, so the new directories are made in the temporary
  // directory.
  UrlPtr u{std::string("file:///a/b/c.txt")};
  ASSERT_EQ(File_createPath(u.get(), ctx_), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("a/b")));
  EXPECT_FALSE(std::filesystem::exists(path("a/b/c.txt")));
  ASSERT_EQ(File_createPath(u.get(), ctx_), 0);  // existing directories are fine
  struct stat st;
  ASSERT_EQ(stat(path("a").c_str(), &st), 0);
  // New directories are open to their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  writeFile(path("plain"), "x");
  // plain is an ordinary file, so no directory can be made below it.
  UrlPtr blocked{std::string("file:///plain/sub/c.txt")};
  EXPECT_EQ(File_createPath(blocked.get(), ctx_), File_Err_NotDirectory);
}

TEST_F(FsTest, DirectoriesEnumerateTheirEntries) {
  std::filesystem::create_directories(path("empty"));
  std::filesystem::create_directories(path("full/sub"));
  writeFile(path("full/one.txt"), "1");
  writeFile(path("full/caf\xc3\xa9.txt"), "2");
  File *f = openOk("empty", File_Flag_Directory);
  // The name starts out as something other than null, so the null that marks the end must come
  // from the call.
  const char16_t *name = u"x";
  ASSERT_EQ(File_enumerateDirectory(f, &name), 0);
  EXPECT_EQ(name, nullptr);
  int64_t seconds = 0;
  EXPECT_EQ(File_getInfo(f, File_Info_ModTime, &seconds), 0);
  EXPECT_GT(seconds, 0);
  File_close(f);
  f = openOk("full", File_Flag_Directory);
  std::vector<std::string> names;
  for (;;) {
    ASSERT_EQ(File_enumerateDirectory(f, &name), 0);
    if (name == nullptr) break;
    // Each name is copied before the next call, so the list does not depend on how long the
    // returned pointer stays good.
    names.push_back(utf8(name));
  }
  std::sort(names.begin(), names.end());
  // The entries come as bare names without their directory, subdirectories are among them, and "."
  // and ".." are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xc3\xa9.txt", "one.txt", "sub"}));
  int32_t ignored = 0;
  EXPECT_EQ(File_getLastEnumInfo(f, 1, &ignored), File_Err_NotSupported);
  File_close(f);
}

// --- The extended opens ------------------------------------------------------------------------

struct Recorder {
  std::vector<uint32_t> events;
  std::string data;
  long error = 0;
  // The number of events after which the callback asks for no more; a negative value means it
  // never does.
  int stopAfter = -1;
  // It is static so that it can be passed as a plain function pointer, and the user pointer brings
  // the object back. A result other than 0 asks for more events: with stopAfter 2 the first event
  // returns 1 and the second 0.
  static int callback(void *user, uint32_t event, File_EventRecord *record) {
    auto *r = static_cast<Recorder *>(user);
    r->events.push_back(event);
    if (event == File_Event_Data) r->data.append(reinterpret_cast<const char *>(record->data), record->length);
    if (event == File_Event_Error) r->error = record->error;
    return r->stopAfter < 0 || static_cast<int>(r->events.size()) < r->stopAfter;
  }
};

TEST_F(FsTest, TheUnifiedOpenReportsTheFileAsEvents) {
  std::string bytes = patterned(9000, 4);
  writeFile(path("u.bin"), bytes);
  UrlPtr u(fileUrl("u.bin"));
  Recorder rec;
  Fs_OpenData d;
  Fs_initialiseOpenData(u.get(), File_Flag_Read | File_Flag_Extended | File_Flag_Unified, ctx_, &d);
  EXPECT_EQ(d.conditionArg, -1);
  d.callback = Recorder::callback;
  d.userData = &rec;
  d.events = 0xF;
  File *f = nullptr;
  ASSERT_EQ(File_openX(&f, &d), 0);
  ASSERT_NE(f, nullptr);
  // The event 4 comes once for each buffer of data, and 9000 bytes make 4096 + 4096 + 808.
  EXPECT_EQ(rec.events, (std::vector<uint32_t>{1, 2, 4, 4, 4, 8}));
  EXPECT_TRUE(rec.data == bytes);
  // The flags kept in the handle are the plain access mode. The two that only steer the open are
  // gone.
  EXPECT_EQ(f->flags, File_Flag_Read);
  EXPECT_EQ(File_close(f), 0);

  // A callback that stops listening hears nothing more, and a failed open is told as an error.
  Recorder quiet;
  quiet.stopAfter = 2;
  d.userData = &quiet;
  // The callback stops after two events, but the open still succeeds and gives a handle that has
  // to be closed.
  ASSERT_EQ(File_openX(&f, &d), 0);
  EXPECT_EQ(quiet.events, (std::vector<uint32_t>{1, 2}));
  File_close(f);
  UrlPtr gone(fileUrl("gone.bin"));
  Recorder failed;
  d.url = gone.get();
  d.userData = &failed;
  EXPECT_EQ(File_openX(&f, &d), File_Err_NotFound);
  EXPECT_EQ(f, nullptr);
  // The events asked for are still 0xF, which does not include 16, so an error is reported whether
  // or not it was asked for.
  EXPECT_EQ(failed.events, (std::vector<uint32_t>{16}));
  EXPECT_EQ(failed.error, File_Err_NotFound);
}

TEST_F(FsTest, TheOtherExtendedOpensRouteAsTheFlagsSay) {
  writeFile(path("x.txt"), "x");
  UrlPtr u(fileUrl("x.txt"));
  Fs_OpenData d;
  File *f = nullptr;
  Fs_initialiseOpenData(u.get(), File_Flag_Read, ctx_, &d);
  ASSERT_EQ(File_openX(&f, &d), 0);
  // A plain open through this call reports the Extended flag in outFlags, while an open that asks
  // for Extended, below, reports only Read.
  EXPECT_EQ(d.outFlags, File_Flag_Read | File_Flag_Extended);
  EXPECT_EQ(f->flags, File_Flag_Read);
  File_close(f);
  Fs_initialiseOpenData(u.get(), File_Flag_Read | File_Flag_Extended, ctx_, &d);
  ASSERT_EQ(File_openX(&f, &d), 0);
  EXPECT_EQ(d.outFlags, File_Flag_Read);
  File_close(f);
  Fs_initialiseOpenData(u.get(), File_Flag_Read | File_Flag_Unified, ctx_, &d);
  // Unified is accepted only together with Extended.
  EXPECT_EQ(File_openX(&f, &d), File_Err_NotSupported);
  Fs_initialiseOpenData(u.get(), File_Flag_Read | File_Flag_Extended | File_Flag_Conditional, ctx_, &d);
  EXPECT_EQ(File_openX(&f, &d), File_Err_NotSupported);  // the disk file system has no conditional open
  EXPECT_EQ(d.conditionChanged, 0u);
  uint32_t out = 1;
  ASSERT_EQ(File_openCached(u.get(), File_Flag_Read, &f, &out, ctx_, nullptr, 0, 0), 0);
  EXPECT_EQ(out, File_Flag_Read);
  EXPECT_EQ(f->reachedUrl, nullptr);
  File_close(f);
}

TEST_F(FsTest, PrivateUrlsAreReportedInTheEffectiveFlags) {
  writeFile(path("p.txt"), "x");
  std::string local = path("p.txt");
  // Each byte of the path is widened to one UTF-16 unit, which is right only for an ASCII path.
  std::u16string text = u"file://localhost" + std::u16string(local.begin(), local.end());
  UrlPtr u(Url_createPrivate(text.c_str()));
  File *f = nullptr;
  uint32_t out = 0;
  ASSERT_EQ(File_open(u.get(), File_Flag_Read, &f, &out, ctx_), 0);
  // The caller passed only Read. The Private flag comes from the URL and is added to the flags
  // reported back.
  EXPECT_EQ(out, File_Flag_Read | File_Flag_Private);
  File_close(f);
}

}  // namespace
