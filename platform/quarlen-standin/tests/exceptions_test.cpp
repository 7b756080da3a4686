// Try, always and catch on the context's stack of frames, the throwing allocator and the copy with truncation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "quarlen/quarlen.h"

namespace {

// Checks how errors travel through try, always and catch blocks, and how the allocator and the
// bounded copy behave at their limits. runBlock logs the parts of one block as text, so that an
// expected path is a plain string, and nest recurses to fill the context's stack of frames. Both
// take the fixture's context, so a test can run one after the other to see whether the stack was
// left in order.
class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ql_new_context();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override { ql_drop_context(ctx_); }
  ql_context *ctx_ = nullptr;
};

// Records the parts of one try block that ran.
std::string runBlock(ql_context *ctx, bool throwInTry, bool throwInAlways) {
  std::string ran;
  // The parts write through a volatile pointer, so that it is read afresh after a throw has left
  // the try part.
  std::string *volatile log = &ran;
  ql_try(ctx) {
    *log += "try ";
    // Codes 7 and 8 differ, so the log shows which of the two throws reached the catch.
    if (throwInTry) ql_throw(ctx, 7, "in try %d", 1);
    *log += "after ";
  }
  ql_always(ctx) {
    *log += "always ";
    if (throwInAlways) ql_throw(ctx, 8, "in always");
  }
  ql_catch(ctx) { *log += "catch " + std::to_string(ql_caught(ctx)) + " " + ql_caught_message(ctx); }
  return ran;
}

TEST_F(Context, EachPartOfATryBlockRunsOnce) {
  // A throw in the always part is caught by the same block's catch. When both parts throw, the
  // later one replaces the first and the catch sees 8, not 7.
  struct Case {
    bool inTry, inAlways;
    const char *ran;
  } cases[] = {
      {false, false, "try after always "},
      {true, false, "try always catch 7 in try 1"},
      {false, true, "try after always catch 8 in always"},
      {true, true, "try always catch 8 in always"},
  };
  for (const Case &c : cases) EXPECT_EQ(runBlock(ctx_, c.inTry, c.inAlways), c.ran) << c.inTry << c.inAlways;
}

TEST_F(Context, RethrowReachesTheOuterBlockWithTheSameCodeAndMessage) {
  volatile int inner = 0;
  ql_try(ctx_) {
    ql_try(ctx_) { ql_throw(ctx_, QL_ERROR_ARGUMENT, "Illegal %s", "mode"); }
    ql_catch(ctx_) {
      inner = ql_caught(ctx_);
      ql_rethrow(ctx_);
    }
    // Reached only if ql_rethrow returns, which it must not.
    ADD_FAILURE() << "the rethrow came back";
  }
  ql_catch(ctx_) {
    EXPECT_EQ(inner, QL_ERROR_ARGUMENT);
    EXPECT_EQ(ql_caught(ctx_), QL_ERROR_ARGUMENT);
    EXPECT_STREQ(ql_caught_message(ctx_), "Illegal mode");
  }
  // The caught error stays readable after the catch until it is cleared here; then the code is
  // QL_ERROR_NONE and the message empty.
  ql_ignore_error(ctx_);
  EXPECT_EQ(ql_caught(ctx_), QL_ERROR_NONE);
  EXPECT_STREQ(ql_caught_message(ctx_), "");
}

TEST_F(Context, ALongMessageIsCutToTheRoomKept) {
  std::string long_text(2 * QL_MAX_MESSAGE, 'x');
  ql_try(ctx_) { ql_throw(ctx_, 2, "%s", long_text.c_str()); }
  // One place of QL_MAX_MESSAGE goes to the terminator, so that many characters less one remain of
  // a text twice as long.
  ql_catch(ctx_) { EXPECT_EQ(std::string(ql_caught_message(ctx_)).size(), size_t{QL_MAX_MESSAGE - 1}); }
}

// Nests try blocks to the given depth and throws from the innermost; returns the depth that caught.
int nest(ql_context *ctx, int depth, int *caughtAt) {
  volatile int reached = 0;
  ql_try(ctx) {
    if (depth > 1)
      reached = nest(ctx, depth - 1, caughtAt);
    else
      ql_throw(ctx, 2, "deep");
  }
  ql_catch(ctx) {
    // Depth counts down to 1 at the innermost block. Zero means that nobody has caught yet, so the
    // first catch to run is the one recorded.
    if (*caughtAt == 0) *caughtAt = depth;
    return depth;
  }
  return reached;
}

TEST_F(Context, NestingPastTheDepthIsCaughtAtOnceAndTheStackStaysUsable) {
  int caughtAt = 0;
  nest(ctx_, QL_MAX_TRY_DEPTH, &caughtAt);
  EXPECT_EQ(caughtAt, 1) << "the innermost block catches the throw";
  caughtAt = 0;
  // One level more than fits: the innermost block gets no frame, its body never throws "deep", and
  // the overflow error lands in its own catch, again at depth 1.
  nest(ctx_, QL_MAX_TRY_DEPTH + 1, &caughtAt);
  EXPECT_EQ(caughtAt, 1) << "the block past the depth catches its own overflow";
  EXPECT_STREQ(ql_caught_message(ctx_), "exception stack overflow");
  // An ordinary block must work afterwards, which shows that the frames were popped.
  EXPECT_EQ(runBlock(ctx_, true, false), "try always catch 7 in try 1");
}

TEST_F(Context, AThrowWithNoBlockAborts) {
  // The death test runs the throw in a child process and matches the text on its standard error,
  // so the abort does not end the test run.
  EXPECT_DEATH(ql_throw(ctx_, 2, "nobody listens"), "uncaught exception: nobody listens");
}

TEST_F(Context, AllocationsThatCannotBeMetThrowOutOfMemory) {
  struct Case {
    const char *what;
    void *(*call)(ql_context *);
  } cases[] = {
      {"calloc overflow", [](ql_context *c) { return ql_calloc(c, SIZE_MAX / 2, 4); }},
  // The sanitizers stop the process on requests this large instead of failing them.
#ifndef QZ_SANITIZE_BUILD
      {"malloc", [](ql_context *c) { return ql_malloc(c, SIZE_MAX - 16); }},
      {"realloc", [](ql_context *c) { return ql_realloc(c, nullptr, SIZE_MAX - 16); }},
#endif
  };
  for (const Case &c : cases) {
    // Stays null when the call throws, because the assignment is then never reached.
    void *volatile got = nullptr;
    ql_try(ctx_) { got = c.call(ctx_); }
    ql_catch(ctx_) { EXPECT_EQ(ql_caught(ctx_), QL_ERROR_MEMORY) << c.what; }
    EXPECT_EQ(got, nullptr) << c.what;
  }
  // Three items of five bytes make the 15 bytes checked.
  auto *zeroed = static_cast<unsigned char *>(ql_calloc(ctx_, 3, 5));
  for (int i = 0; i < 15; i++) EXPECT_EQ(zeroed[i], 0);
  ql_free(ctx_, zeroed);
  char *copy = ql_strdup(ctx_, "copy");
  EXPECT_STREQ(copy, "copy");
  ql_free(ctx_, copy);
  ql_free(ctx_, nullptr);
}

TEST(Strlcpy, CopiesWithTruncationAndReturnsTheSourceLength) {
  struct Case {
    size_t size;
    const char *copied;
  } cases[] = {{0, "untouched"}, {1, ""}, {4, "for"}, {5, "form"}, {7, "format"}, {64, "format"}};
  // The size counts the terminator: 4 leaves room for "for" and 7 is the first that holds "format"
  // whole. Size 0 writes nothing, not even a terminator, so the old text stays. The result is 6 in
  // each case, which lets a caller detect truncation.
  for (const Case &c : cases) {
    char buffer[64] = "untouched";
    EXPECT_EQ(ql_strlcpy(buffer, "format", c.size), 6u);
    EXPECT_STREQ(buffer, c.copied) << c.size;
  }
}

}  // namespace
