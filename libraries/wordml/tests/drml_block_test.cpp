// The shared DrawingML block that the built-in hooks make for every import.
#include "wordml/hooks.h"

#include "drawingml/drml_tables.h"

#include <gtest/gtest.h>

namespace {

TEST(WordmlDrmlBlock, BuiltInHooksCreateAndDestroyTheBlock) {
  Wordml_Hooks hooks{};
  Wordml_getBuiltInHooks(&hooks);
  ASSERT_NE(hooks.drmlTablesCreate, nullptr);
  ASSERT_NE(hooks.drmlTablesDestroy, nullptr);
  auto *block = static_cast<Drml_Parser_Tables *>(hooks.drmlTablesCreate());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->gSp.rowCount, 62);
  hooks.drmlTablesDestroy(block);
}

}  // namespace
