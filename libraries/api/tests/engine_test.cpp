// Bringing the engine up and down: stages, tear-down and what is left behind.
#include "api/engine.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>

namespace {

int engineThreadCount() {
  int count = 0;
  DIR *dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("Bremlot:", 0) == 0) ++count;
  }
  closedir(dir);
  return count;
}

TEST(Engine, StartsAndStopsTwiceLeavingNothingBehind) {
  for (int round = 0; round < 2; ++round) {
    WenaxContext *ctx = nullptr;
    ASSERT_EQ(Wenax_createEngine(&ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(Pal_Thread_context(nullptr), ctx);
    EXPECT_NE(ctx->threadRegistry, nullptr);
    EXPECT_NE(ctx->uconv, nullptr);
    ASSERT_EQ(Wenax_startEngine(&ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(ctx->flags & kWenaxFlagAgentsRegistering);
    finaliseWenax(ctx);
    EXPECT_EQ(ctx->threadRegistry, nullptr);
    EXPECT_EQ(ctx->uconv, nullptr);
    EXPECT_EQ(ctx->commonPerThreadData, nullptr);
    Pal_Mem_free(ctx);
    EXPECT_EQ(Pal_Thread_context(nullptr), nullptr);
    EXPECT_EQ(engineThreadCount(), 0);
  }
}

TEST(Engine, TearDownCopesWithAZeroContext) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  finaliseWenax(ctx);  // nothing was set up
  finaliseWenax(nullptr);
  Pal_Mem_free(ctx);
}

}  // namespace
