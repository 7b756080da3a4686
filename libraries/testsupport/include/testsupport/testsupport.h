// Support shared by the tests of every engine library: an engine context whose file-system switch holds the
// base file systems, with a temporary directory of its own; the corpus of real documents; small helpers for
// files, texts and URLs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WenaxContext;
struct File;
struct Url;

namespace qz_test {

// The corpus directory the build found, "" when it found none.
const std::string &corpusDir();
// The path of a file of the corpus ("doc/x.docx").
std::string corpusPath(const std::string &relative);
// The checkout's root directory.
const std::string &sourceDir();

// Files, whole.
void writeFile(const std::string &path, const std::string &bytes);
std::string readFile(const std::string &path);

// Runs a shell command and gives its standard output; *status receives its exit status (-1 when it could not
// be started).
std::string runCommand(const std::string &command, int *status);
// Whether the shell finds the command.
bool haveCommand(const std::string &name);

// How many threads of this process have a name that starts with the prefix; -1 when they cannot be listed.
int threadsNamed(const std::string &prefix);

// A ZIP archive of stored (uncompressed) members, in the order given: the smallest package a test can build.
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &members);

// Texts between UTF-8 and the engine's UTF-16; a NULL string reads "<null>".
std::string utf8(const char16_t *s);
std::u16string utf16(const std::string &s);

// A new directory under the system's temporary directory whose name holds the prefix and the process id,
// removed with everything in it when the object goes. Every test process points XDG_CACHE_HOME at one of
// these ("qzcache"), so that the engines it starts keep their caches out of the user's folder.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "qztest");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

// Switches the process's LC_NUMERIC to the locale for the object's life, as a host may do; made() is false
// (and nothing changed) when the system does not have the locale.
class NumericLocale {
 public:
  explicit NumericLocale(const char *name);
  ~NumericLocale();
  NumericLocale(const NumericLocale &) = delete;
  NumericLocale &operator=(const NumericLocale &) = delete;
  bool made() const { return made_; }

 private:
  std::string previous_;
  bool made_ = false;
};

// Owns a URL.
class UrlPtr {
 public:
  UrlPtr() = default;
  explicit UrlPtr(Url *u) : u_(u) {}
  explicit UrlPtr(const std::string &utf8Text);
  ~UrlPtr();
  UrlPtr(const UrlPtr &) = delete;
  UrlPtr &operator=(const UrlPtr &) = delete;
  Url *get() const { return u_; }
  // Frees what it holds and gives the slot for a function to fill.
  Url **out();

 private:
  Url *u_ = nullptr;
};

// A context with the thread layer, the URL layer and the base file systems, the directory variables cleared, and a fresh
// temporary directory in dir_. Fixtures that need more services bring them up after SetUp and down before
// TearDown.
class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(const char *prefix = "qztest") : prefix_(prefix) {}
  void SetUp() override;
  void TearDown() override;

  // The temporary directory's path joined with name.
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // A "file" URL for a full path; NULL (with a failure recorded) when it cannot be made.
  Url *urlOf(const std::string &fullPath) const;
  // Opens a full path with the flags; NULL (with a failure recorded) when it does not open.
  File *openFile(const std::string &fullPath, uint32_t flags);
  // Writes the bytes to a file of the temporary directory and opens it for reading.
  File *fileWith(const std::string &bytes, const std::string &name);

  WenaxContext *ctx_ = nullptr;
  std::string dir_;

 private:
  const char *prefix_;
  bool urlUp_ = false;
};

}  // namespace qz_test
