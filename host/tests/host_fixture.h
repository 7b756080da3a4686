// A host context for the handler's tests, a font engine that records what it is asked to install, temporary
// files named by process, and a minimal PDF file.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "qzdochandler_internal.h"
#include "quarlen/quarlen.h"
#include "tavelo_services.h"
#include "url/url.h"

namespace hosttest {

// The directories the font engine was asked to install, as URLs.
inline std::vector<std::string> &installedFonts() {
  static std::vector<std::string> list;
  return list;
}
inline long failingInstallAt = -1;  // the install call (from 0) that fails with 99

inline long recordInstall(WenaxContext *, const Url *directory) {
  char *text = Url_toUtf8String(directory, Url_Segment_All);
  installedFonts().emplace_back(text != nullptr ? text : "");
  Pal_Mem_free(text);
  return static_cast<long>(installedFonts().size()) - 1 == failingInstallAt ? 99 : 0;
}
inline const Tavelo_Services kRecordingFonts = [] {
  Tavelo_Services s{};
  s.installFonts = recordInstall;
  return s;
}();

inline int engineThreadCount() { return qz_test::threadsNamed("Bremlot:"); }

// Threads take their names once they run: a thread just started may not show its name yet.
inline bool engineThreadsStarted() {
  for (int i = 0; i < 5000; ++i) {
    if (engineThreadCount() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline bool noEngineThreadLeft() {
  for (int i = 0; i < 5000; ++i) {
    if (engineThreadCount() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A one-page PDF 1.4 file with a correct cross-reference table.
inline std::string minimalPdf() {
  const char *objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << >> >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::size(objects); i++) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(std::size(objects) + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(std::size(objects) + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ql_new_context();
    ASSERT_NE(ctx_, nullptr);
    installedFonts().clear();
    failingInstallAt = -1;
    Tavelo_Services_install(&kRecordingFonts);
  }
  void TearDown() override {
    ql_drop_context(ctx_);
    Tavelo_Services_install(nullptr);
    for (const std::string &p : made_) std::filesystem::remove_all(p);
  }

  std::string temp(const std::string &name) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("qzhost-" + std::to_string(getpid()) + "-" + name)).string();
    made_.push_back(path);
    return path;
  }
  std::string tempFile(const std::string &name, const std::string &bytes) {
    std::string path = temp(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string tempDir(const std::string &name) {
    std::string path = temp(name);
    std::filesystem::create_directories(path);
    return path;
  }
  static std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  ql_context *ctx_ = nullptr;
  std::vector<std::string> made_;
};

}  // namespace hosttest
