// The file systems come up with the first start-up stage and go with the tear-down.
#include <gtest/gtest.h>

#include "api/engine.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

TEST(EngineFileSystems, TheBaseSetIsRegisteredAtCreationAndFreedAtTearDown) {
  WenaxContext *ctx = nullptr;
  ASSERT_EQ(Wenax_createEngine(&ctx), 0);
  ASSERT_NE(ctx->fileSystems, nullptr);
  EXPECT_EQ(ctx->fileSystems->registrantCount, 1);
  EXPECT_EQ(ctx->fileSystems->registrants[0], Fs_Registrant_Default);
  EXPECT_NE(Fs_getFss(ctx, Fs_Slot_File), nullptr);
  finaliseWenax(ctx);
  EXPECT_EQ(ctx->fileSystems, nullptr);
  Pal_Mem_free(ctx);
}

}  // namespace
