// Shared helpers of the file library's tests: the shared engine fixture with helpers that open files of its
// temporary directory, and a guard for environment variables.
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
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace fs_test {

using qz_test::readFile;
using qz_test::UrlPtr;
using qz_test::utf8;
using qz_test::writeFile;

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

// The shared engine context with the base file systems and a fresh temporary directory.
class FsTest : public qz_test::EngineTest {
 protected:
  FsTest() : qz_test::EngineTest("qzfs") {}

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
};

}  // namespace fs_test
