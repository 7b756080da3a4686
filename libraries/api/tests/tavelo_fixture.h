// A started library, temporary files named by process, engine threads counted by name, and a watchdog that
// ends the process when a wait that must return hangs.
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/tavelo.h"
#include "testsupport/testsupport.h"
#include "tavelo_internal.h"

namespace tavelotest {

inline int engineThreadCount(const std::string &prefix = "Bremlot:") { return qz_test::threadsNamed(prefix); }

// A joined thread can linger in the task list for a moment.
inline bool engineThreadsBecome(int count) {
  for (int i = 0; i < 5000; ++i) {
    if (engineThreadCount() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Ends the process if not dismissed in time: a hang fails the run instead of stalling it. The limit is far
// above any conversion's time, so that a loaded machine does not pass for a hang.
class Watchdog {
 public:
  explicit Watchdog(const char *what, std::chrono::seconds limit = std::chrono::seconds(240)) : what_(what) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, limit, [this] { return dismissed_; })) {
        std::fprintf(stderr, "watchdog: %s did not return\n", what_);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dismissed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  const char *what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool dismissed_ = false;
  std::thread thread_;
};

// What a save's completion callback reported, and when.
struct Completion {
  std::mutex mutex;
  std::condition_variable changed;
  bool called = false;
  int state = -1;
  int error = -1;
};
inline void onSaved(void *data, int state, int error) {
  auto *c = static_cast<Completion *>(data);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->called = true;
  c->state = state;
  c->error = error;
  c->changed.notify_all();
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TaveloLib_create(&lib_, nullptr), 0);
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    TaveloLib_destroy(lib_);
    for (const std::string &p : files_) std::filesystem::remove(p);
  }

  // Installs those of the font directories that this machine has.
  void installFonts(std::initializer_list<const char *> directories) {
    for (const char *dir : directories) {
      if (std::filesystem::exists(dir)) {
        EXPECT_EQ(TaveloLib_installFonts(lib_, dir), 0) << dir;
      }
    }
  }

  std::string tempFile(const std::string &name, const std::string &bytes) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("tavelo-" + std::to_string(getpid()) + "-" + name))
                           .string();
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }

  // The document laid out and exported as PDF into a temporary file that goes with the test; "" when it
  // would not load.
  std::string exportPdf(const std::string &source, const std::string &name) {
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    if (doc == nullptr) return "";
    Exported e = exportLoaded(doc, name);
    TaveloDoc_destroy(doc);
    EXPECT_EQ(e.countErr, 0);
    EXPECT_EQ(e.exportErr, 0);
    EXPECT_EQ(e.state, 0);
    return e.pdf;
  }
  // A loaded document exported, once its pages are counted, to a temporary PDF the fixture removes.
  struct Exported {
    std::string pdf;
    int pages = -1;
    long countErr = -1, exportErr = -1;
    int state = -1;  // the export's state, 0 when it was written
  };
  Exported exportLoaded(TaveloDoc *doc, const std::string &name) {
    Exported e;
    e.pdf = (std::filesystem::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-" + name + ".pdf"))
                .string();
    files_.push_back(e.pdf);
    Watchdog watchdog("export");
    e.countErr = TaveloDoc_getNumPages(doc, &e.pages);
    e.exportErr = TaveloDoc_exportAsPDFSync(doc, e.pdf.c_str(), kTaveloSaveDirect, &e.state);
    return e;
  }

  TaveloLib *lib_ = nullptr;
  std::vector<std::string> files_;
};

// Whether the package's part holds the element itself, not another whose name it begins (w:t, not w:tbl or
// w:tab).
inline bool holdsElement(const std::string &package, const char *part, const char *element) {
  int status = 0;
  std::string out = qz_test::runCommand("unzip -p '" + package + "' " + part + " 2>/dev/null", &status);
  const size_t n = std::char_traits<char>::length(element);
  for (size_t at = out.find(element); at != std::string::npos; at = out.find(element, at + 1)) {
    const char next = at + n < out.size() ? out[at + n] : '\0';
    if (next == '>' || next == ' ' || next == '/') return true;
  }
  return false;
}

}  // namespace tavelotest
