// The UI event hook and the key tables: translation both ways and rotation of the direction keys.
#include "pal/uievent.h"

#include "pal/context.h"
#include "pal/error.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

namespace {

// Pins the contract of the UI event hook and of the key functions through their public calls. The
// hook test takes one handler through its life in a context: start, a send with no listener,
// installation, a send, a second start and the finish. recordEvent is the listener and copies what
// it receives into a Sent, so the test can compare pointer, arguments and call count afterwards.
// The key tests check literal tables first and then round trips, so a wrong row shows in one and a
// mismatch between the two directions in the other.
struct Sent {
  void *user = nullptr;
  intptr_t args[5] = {};
  int calls = 0;
};

long recordEvent(void *user, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  auto *sent = static_cast<Sent *>(user);
  sent->user = user;
  intptr_t args[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) sent->args[i] = args[i];
  sent->calls++;
  // Differs from the 0 that a send without a listener gives, so reading 77 in the test proves that
  // the listener's own result is passed back.
  return 77;
}

TEST(UIEventHandler, TheHookLivesInTheContextAndPassesEventsOn) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(UIEventHandler_initialise(ctx), 0);
  UIEventHandler *handler = ctx->uiEventHandler;
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->context, ctx);
  EXPECT_EQ(handler->fn, nullptr);
  EXPECT_EQ(handler->userData, nullptr);
  // Nobody listens yet: the event is dropped.
  EXPECT_EQ(UIEventHandler_sendEvent(handler, 1, 2, 3, 4, 5), 0);

  Sent sent;
  ASSERT_EQ(UIEventHandler_setHandlerFn(handler, recordEvent, &sent), 0);
  EXPECT_EQ(UIEventHandler_sendEvent(handler, 10, -20, 30, 40, 50), 77);
  EXPECT_EQ(sent.calls, 1);
  EXPECT_EQ(sent.user, &sent);
  const intptr_t expected[5] = {10, -20, 30, 40, 50};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sent.args[i], expected[i]);

  EXPECT_EQ(UIEventHandler_initialise(ctx), 0);  // a second start keeps the installed hook
  EXPECT_EQ(ctx->uiEventHandler, handler);
  UIEventHandler_finalise(ctx);
  EXPECT_EQ(ctx->uiEventHandler, nullptr);
  UIEventHandler_finalise(ctx);  // a cleared member is tolerated

  EXPECT_EQ(UIEventHandler_initialise(nullptr), pal_err::kBadArgument);
  EXPECT_EQ(UIEventHandler_setHandlerFn(nullptr, recordEvent, nullptr), pal_err::kBadArgument);
  EXPECT_EQ(UIEventHandler_sendEvent(nullptr, 0, 0, 0, 0, 0), pal_err::kBadArgument);
  UIEventHandler_finalise(nullptr);
  // The context goes last because both finalise calls above still read its handler member.
  Pal_Mem_free(ctx);
}

TEST(KeyTranslation, HostKeysMapToEngineKeys) {
  // A 0 in the second column means no engine key. 0xFFFF is the last value that passes as a
  // character and 0x10000 the first that does not; 0x10015 lies one past the last host key.
  const int32_t toEngine[][2] = {
      {0x10001, 3},
      {0x10002, 4},
      {0x10003, 1},
      {0x10004, 2},
      {0x10005, 22},
      {0x10006, 21},
      {0x10007, 16},
      {0x10008, 0},
      {0x10009, 15},
      {0x1000A, 0},
      {0x1000B, 17},
      {0x1000C, 18},
      {0x1000D, 19},
      {0x1000E, 20},
      {0x1000F, 9},
      {0x10010, 6},
      {0x10011, 10},
      {0x10012, 5},
      {0x10013, 7},
      {0x10014, 8},
      // Characters pass; everything else has no engine key.
      {65, 65},
      {0, 0},
      {0xFFFF, 0xFFFF},
      {0x10000, 0},
      {0x10015, 0},
      {0x20000, 0},
      {-1, 0},
  };
  for (const auto &row : toEngine) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(UIEventWenax_keyTranslateToWenax(row[0]), row[1]);
  }
}

TEST(KeyTranslation, EngineKeysMapBackAndUnmappedOnesPass) {
  // Every host key with an engine key comes back unchanged.
  for (int32_t host = 0x10001; host <= 0x10014; ++host) {
    int32_t engine = UIEventWenax_keyTranslateToWenax(host);
    // 0x10008 and 0x1000A have no engine key, so there is nothing to map back.
    if (engine == 0) continue;
    SCOPED_TRACE(host);
    EXPECT_EQ(UIEventWenax_keyTranslateFromWenax(engine), host);
  }
  // 11 to 14 and 23 are results of no row in the table above. 0x10001 is already a host key and
  // must survive a second translation.
  for (int32_t pass : {0, 11, 12, 13, 14, 23, 65, 0x10001, -3}) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(UIEventWenax_keyTranslateFromWenax(pass), pass);
  }
  // 9 is a small number like 11, but it is an engine key, so it turns into a host key instead of
  // passing.
  EXPECT_EQ(UIEventWenax_keyTranslateFromWenax(9), 0x1000F);
  EXPECT_EQ(UIEventWenax_keyTranslateFromWenax(UIEventWenax_keyTranslateToWenax(0x1000F)), 0x1000F);
}

TEST(KeyRotation, TheDirectionKeysTurnWithTheView) {
  struct Row {
    int32_t rotation;
    int32_t images[4];
  };
  // Rotation 1 moves 0x10001 to 0x10004, that to 0x10002, that to 0x10003 and that back to
  // 0x10001; -1 runs the same ring backwards and 2 takes two steps. 3 is not read as three steps:
  // it leaves the keys alone.
  const Row rows[] = {
      {1, {0x10004, 0x10003, 0x10001, 0x10002}}, {-1, {0x10003, 0x10004, 0x10002, 0x10001}},
      {2, {0x10002, 0x10001, 0x10004, 0x10003}}, {0, {0x10001, 0x10002, 0x10003, 0x10004}},
      {3, {0x10001, 0x10002, 0x10003, 0x10004}},
  };
  for (const Row &row : rows) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "rotation " << row.rotation << " key " << i);
      EXPECT_EQ(UIEventWenax_rotateKey(0x10001 + i, row.rotation), row.images[i]);
    }
  }
  for (int32_t other : {65, 0x10005, 0x10000, 0}) EXPECT_EQ(UIEventWenax_rotateKey(other, 1), other);
}

TEST(KeyRotation, FourQuarterTurnsAndUnrotationGiveTheKeyBack) {
  int32_t key = 0x10001;
  for (int i = 0; i < 4; ++i) key = UIEventWenax_rotateKey(key, 1);
  EXPECT_EQ(key, 0x10001);
  // 5 has no row in the table above; only the round trip is required of it.
  for (int32_t rotation : {-1, 0, 1, 2, 5}) {
    for (int32_t k : {0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 65}) {
      SCOPED_TRACE(testing::Message() << "rotation " << rotation << " key " << k);
      EXPECT_EQ(UIEventWenax_unrotateKey(UIEventWenax_rotateKey(k, rotation), rotation), k);
      EXPECT_EQ(UIEventWenax_rotateKey(UIEventWenax_unrotateKey(k, rotation), rotation), k);
    }
  }
}

}  // namespace
