// A context with the file systems and a private temporary directory, for the tests that write files.
#pragma once

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wasp_test {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("wasp_" + std::to_string(getpid()) + ".XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = std::filesystem::canonical(pattern).string();
  }
  void TearDown() override {
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // A "file" URL for a path; freed by the caller with Url_destroy.
  Url *urlOf(const std::string &p) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(p.c_str(), &u, 0), 0);
    return u;
  }

  static std::string readFile(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // The standard output of a command, or nothing when it failed.
  static bool run(const std::string &command, std::string *out = nullptr) {
    FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    bool ok = pclose(pipe) == 0;
    if (out != nullptr) *out = text;
    return ok;
  }

  WenaxContext *ctx_ = nullptr;
  std::string dir_;
};

}  // namespace wasp_test
