// Whole HWP documents for tests: the builders of hwp_file.h, with the files written under the test's
// assertions.
#pragma once

#include <gtest/gtest.h>

#include "hwp_file.h"

namespace hangul_test {

inline void writeCompound(WenaxContext *ctx, const std::string &path, const Streams &root,
                          const char16_t *storage = nullptr, const Streams &inStorage = {}) {
  ASSERT_EQ(createCompound(ctx, path, root, storage, inStorage), 0) << path;
}

inline void writeHwp(WenaxContext *ctx, const std::string &path, const Bytes &docInfo,
                     const std::vector<Bytes> &sections) {
  ASSERT_EQ(createHwp(ctx, path, docInfo, sections), 0) << path;
}

}  // namespace hangul_test
