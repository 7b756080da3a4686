// The properties set and its callbacks across the start-up stages and tear-down.
#include "api/engine.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The set reads and writes "qzlib" in the current directory: each test gets a directory of its own.
class EngineProperties : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards. The old current directory is kept because changing it affects the whole process
  // and later tests.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qzengine.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // The process leaves the directory before it is deleted. Passing an error code keeps a failed
  // removal from throwing.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_, previous_;
};

// Expects userData to point to an int that outlives the registration; the test passes its local
// counter.
int32_t countChange(WenaxContext *, void *userData, const char *, int32_t) {
  ++*static_cast<int *>(userData);
  return 0;
}

TEST_F(EngineProperties, TheSetComesUpInStageOneAndCallbacksInStageTwo) {
  // A little-endian file with its mark: "[default]\nStartValue=21\n".
  std::string bytes = "\xff\xfe";
  // Each ASCII character is followed by a zero byte, which makes it one UTF-16 unit: 'S' becomes
  // 53 00.
  for (char c : std::string("[default]\nStartValue=21\n")) bytes += std::string{c, '\0'};
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before the engine reads it.
  std::ofstream("qzlib", std::ios::binary) << bytes;

  WenaxContext *ctx = nullptr;
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  ASSERT_NE(ctx->properties, nullptr);
  EXPECT_STREQ(ctx->properties->name, "qzlib");
  // The fallback is 0, so 21 can only have come from the file.
  EXPECT_EQ(Pal_Properties_getInt(ctx, ctx->properties, "StartValue", 0), 21u);
  EXPECT_EQ(ctx->propertyCallbacks, nullptr);

  ASSERT_EQ(Wenax_startEngine(&ctx), 0);
  ASSERT_NE(ctx->propertyCallbacks, nullptr);
  int changes = 0;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx, "Saved", countChange, &changes, 0), 0);
  Pal_Properties_setInt(ctx, ctx->properties, "Saved", 5, 1);
  // The count is already 1 when the setter returns, so the callback runs within the call.
  EXPECT_EQ(changes, 1);

  finaliseWenax(ctx);
  EXPECT_EQ(ctx->properties, nullptr);
  EXPECT_EQ(ctx->propertyCallbacks, nullptr);
  Pal_Mem_free(ctx);

  // Tear-down wrote the persistent values back; the next engine reads them.
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  EXPECT_EQ(Pal_Properties_getInt(ctx, ctx->properties, "Saved", 0), 5u);
  // The value from the original file must survive the rewrite, which therefore keeps the whole set
  // and not just what changed.
  EXPECT_EQ(Pal_Properties_getInt(ctx, ctx->properties, "StartValue", 0), 21u);
  finaliseWenax(ctx);
  Pal_Mem_free(ctx);
}

TEST_F(EngineProperties, AnEngineThatChangesNothingWritesNothing) {
  WenaxContext *ctx = nullptr;
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  ASSERT_EQ(Wenax_startEngine(&ctx), 0);
  // Asking for a value with a fallback must not count as a change. The directory starts empty, so
  // a "qzlib" found at the end could only come from this engine.
  Pal_Properties_getInt(ctx, ctx->properties, "Vorlix_AllowEmptyFiles", 0);
  finaliseWenax(ctx);
  Pal_Mem_free(ctx);
  EXPECT_FALSE(std::filesystem::exists("qzlib"));
}

}  // namespace
