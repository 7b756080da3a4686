// Shared helpers of the file library's tests: a context with the base file systems, a private temporary
// directory, the directory variables cleared, and small file and URL helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "url/url.h"

namespace fs_test {

inline std::string utf8(const char16_t *s) {
  if (s == nullptr) return "<null>";
  char *p = Ustring_unicodeToUtf8(s);
  std::string out = p != nullptr ? p : "<no memory>";
  Pal_Mem_free(p);
  return out;
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Owns a URL made from UTF-8 text.
class UrlPtr {
 public:
  UrlPtr() = default;
  explicit UrlPtr(Url *u) : u_(u) {}
  explicit UrlPtr(const std::string &text) : u_(Url_createFromUtf8(text.c_str())) {}
  ~UrlPtr() { Url_destroy(u_); }
  UrlPtr(const UrlPtr &) = delete;
  UrlPtr &operator=(const UrlPtr &) = delete;
  Url *get() const { return u_; }
  Url **out() {
    Url_destroy(u_);
    u_ = nullptr;
    return &u_;
  }

 private:
  Url *u_ = nullptr;
};

// Keeps an environment variable as it was.
class EnvGuard {
 public:
  explicit EnvGuard(const char *name) : name_(name) {
    const char *v = getenv(name);
    if (v != nullptr) value_ = v;
  }
  ~EnvGuard() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::optional<std::string> value_;
};

// A context whose switch holds the base file systems, and a fresh temporary directory.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("WENAX_DIRECTORY");
    unsetenv("WENAX_DIRECTORY_RO");
    unsetenv("WENAX_FSROOT");
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    std::string pattern = (std::filesystem::temp_directory_path() / "qzfs.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = std::filesystem::canonical(pattern).string();
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      Fs_finalise(ctx_, Fs_Systems_registerLegacy);
      EXPECT_EQ(ctx_->fileSystems, nullptr);
      Pal_Thread_finalise(ctx_);
      Pal_Mem_free(ctx_);
    }
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  // The temporary directory's path joined with name.
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // A "file" URL for a name in the temporary directory, with no directory variable in force.
  Url *fileUrl(const std::string &name) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(path(name).c_str(), &u, 0), 0);
    return u;
  }

  File *openOk(const std::string &name, uint32_t flags) {
    UrlPtr u(fileUrl(name));
    File *f = nullptr;
    uint32_t out = 0;
    EXPECT_EQ(File_open(u.get(), flags, &f, &out, ctx_), 0) << name;
    return f;
  }

  long openErr(const std::string &name, uint32_t flags) {
    UrlPtr u(fileUrl(name));
    File *f = nullptr;
    uint32_t out = 0;
    long err = File_open(u.get(), flags, &f, &out, ctx_);
    if (err == 0) File_close(f);
    EXPECT_TRUE(err != 0 || f != nullptr);
    return err;
  }

  // Everything the handle reads from here on, through windows of n bytes.
  static std::string readRest(File *f, size_t n = 4096) {
    std::string out;
    for (;;) {
      const uint8_t *w = nullptr;
      size_t got = 0;
      long err = File_read(f, n, &w, &got);
      EXPECT_EQ(err, 0);
      if (err != 0) break;
      out.append(reinterpret_cast<const char *>(w), got);
      EXPECT_EQ(File_readDone(f, got), 0);
      if (got == 0) break;
    }
    return out;
  }

  WenaxContext *ctx_ = nullptr;
  std::string dir_;
};

}  // namespace fs_test
