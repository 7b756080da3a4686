// The loader context's reflow mode and the document's output file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "engine_fixture.h"
#include "fs/file.h"
#include "fs/filepath.h"

namespace {

using edrtest::EngineTest;

class ReflowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
  }
  void TearDown() override {
    Edr_destroy(doc_);
    EngineTest::TearDown();
  }
  Edr *doc_ = nullptr;
};

TEST_F(ReflowTest, TheModeSetsItsSizesAndTellsTheDocument) {
  struct Case {
    int32_t mode, width, height;
    int32_t storedWidth, storedHeight, info;
  } cases[] = {
      {2, 1000, 70000, 65536, 70000, 27},   // each size is at least an inch
      {2, 65536, 65536, 65536, 65536, 27},  // an inch itself stays
      {1, 1000, 70000, 1000, 0, 27},        // to a width only
      {3, 90000, 5, 90000, 0, 27},
      {0, 90000, 90000, 0, 0, 28},
      {7, 90000, 90000, 0, 0, 28},
  };
  for (const Case &c : cases) {
    clearEvents();
    EXPECT_EQ(Cde_setFlowMode(ctx_, doc_, c.mode, c.width, c.height), 0);
    EXPECT_EQ(ctx_->loader->flowMode, c.mode);
    EXPECT_EQ(ctx_->loader->flowWidth, c.storedWidth) << c.mode;
    EXPECT_EQ(ctx_->loader->flowHeight, c.storedHeight) << c.mode;
    // The manager lays the document out again on either, with events of its own.
    std::vector<int32_t> codes = infoCodesFor(Edr_getId(doc_));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), c.info), 1) << c.mode;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), c.info == 27 ? 28 : 27), 0) << c.mode;
  }
  EXPECT_EQ(Cde_setFlowMode(nullptr, doc_, 1, 1, 1), 0);
}

File *openForWriting(WenaxContext *ctx, const std::string &path) {
  Url *url = nullptr;
  EXPECT_EQ(Url_fromFilename(path.c_str(), &url, 0), 0);
  File *file = nullptr;
  uint32_t flags = 0;
  EXPECT_EQ(File_open(url, File_Flag_Truncate, &file, &flags, ctx), 0);
  Url_destroy(url);
  return file;
}

TEST_F(ReflowTest, TheDocumentClosesAnOutputFileItReplacesOrLetsGo) {
  std::string base = (std::filesystem::temp_directory_path() / ("edr-out-" + std::to_string(getpid()))).string();
  File *first = openForWriting(ctx_, base + "-1");
  File *second = openForWriting(ctx_, base + "-2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Edr_setFileHandleOut(doc_, first), 0);
  EXPECT_EQ(Edr_setFileHandleOut(doc_, first), 0);   // the same file stays open
  EXPECT_EQ(Edr_setFileHandleOut(doc_, second), 0);  // the first is closed
  EXPECT_EQ(Edr_setFileHandleOut(doc_, nullptr), 0); // and so is the second: the leak check sees any left
  EXPECT_EQ(Edr_setFileHandleOut(doc_, openForWriting(ctx_, base + "-3")), 0);  // closed with the document
  for (const char *n : {"-1", "-2", "-3"}) std::filesystem::remove(base + n);
}

}  // namespace
