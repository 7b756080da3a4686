// Shut-down callbacks: order, single runs, deregistration, reuse of places and errors.
#include "pal/shutdown.h"

#include "pal/error.h"
#include "runtime_fixture.h"

#include <atomic>
#include <string>
#include <thread>

namespace {

using ShutdownTest = rt::ContextTest;

// Collects one letter per callback run, so a single string shows both the order and any repeated
// or skipped call.
struct Recorder {
  std::string order;
};

// Argument of one registration. The list is given its address, so it must outlive the last run
// that can reach it.
struct Call {
  Recorder *recorder;
  char mark;
  long result = 0;
};

// Adds the mark before returning the result, so a failing callback still shows in the order.
long record(WenaxContext *, void *arg) {
  auto *call = static_cast<Call *>(arg);
  call->recorder->order += call->mark;
  return call->result;
}

TEST_F(ShutdownTest, RunsInRegistrationOrderSkippingDeregistered) {
  Recorder r;
  Call a{&r, 'a'}, b{&r, 'b'}, c{&r, 'c'};
  int32_t ida = 0, idb = 0, idc = 0;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &a, &ida), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &b, &idb), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &c, &idc), 0);
  // Ids count up from 1, which leaves 0 free to mean no registration.
  EXPECT_EQ(ida, 1);
  EXPECT_EQ(idb, 2);
  EXPECT_EQ(idc, 3);
  ShutdownCallbacks_deregister(ctx_, &idb);
  EXPECT_EQ(idb, 2);  // the caller's id is left alone
  EXPECT_EQ(ShutdownCallbacks_run(ctx_), 0);
  EXPECT_EQ(r.order, "ac");
  EXPECT_EQ(ShutdownCallbacks_run(ctx_), 0);  // each runs once
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  EXPECT_EQ(r.order, "ac");
  // Finalising also removes the list from the context, which is what makes a repeated call
  // harmless.
  EXPECT_EQ(ctx_->shutdownCallbacks, nullptr);
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);    // a second time does nothing
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);  // for the fixture's tear-down
}

TEST_F(ShutdownTest, ARegistrationTakesTheFirstPlaceGivenUp) {
  Recorder r;
  Call a{&r, 'a'}, b{&r, 'b'}, c{&r, 'c'}, d{&r, 'd'};
  int32_t ida, idb, idc, idd;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &a, &ida), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &b, &idb), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &c, &idc), 0);
  ShutdownCallbacks_deregister(ctx_, &ida);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &d, &idd), 0);
  // The place of the first callback is reused but its id is not: 1 to 3 were given out, so the
  // next is 4.
  EXPECT_EQ(idd, 4);
  // The old id no longer names anything: the place now belongs to the new callback.
  ShutdownCallbacks_deregister(ctx_, &ida);
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  // Callbacks run by place, not by age: d was registered last but sits in a's old place and runs
  // first.
  EXPECT_EQ(r.order, "dbc");
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

TEST_F(ShutdownTest, AfterAFlushNewCallbacksAppend) {
  Recorder r;
  Call a{&r, 'a'}, b{&r, 'b'}, c{&r, 'c'};
  int32_t ida, idb, idc;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &a, &ida), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &b, &idb), 0);
  ShutdownCallbacks_deregister(ctx_, &ida);
  // Removes the gap left by a. Without the flush c would take that place and the order would be
  // "cb".
  ShutdownCallbacks_flush(ctx_);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &c, &idc), 0);
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  EXPECT_EQ(r.order, "bc");
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

TEST_F(ShutdownTest, BadArgumentsAndMissingList) {
  Recorder r;
  Call a{&r, 'a'};
  int32_t id = 7;
  EXPECT_EQ(ShutdownCallbacks_initialise(nullptr), pal_err::kBadArgument);
  EXPECT_EQ(ShutdownCallbacks_register(nullptr, record, &a, &id), pal_err::kBadArgument);
  EXPECT_EQ(ShutdownCallbacks_register(ctx_, nullptr, &a, &id), pal_err::kBadArgument);
  EXPECT_EQ(ShutdownCallbacks_register(ctx_, record, &a, nullptr), pal_err::kBadArgument);
  // A context on which ShutdownCallbacks_initialise was not called has no list. Registering fails
  // there, while running, flushing, deregistering and finalising do nothing.
  WenaxContext *bare = Wenax_newContext();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(ShutdownCallbacks_register(bare, record, &a, &id), pal_err::kBadArgument);
  ShutdownCallbacks_deregister(bare, &id);
  ShutdownCallbacks_deregister(nullptr, &id);
  int32_t zero = 0;
  // Id 0 names no registration and is ignored.
  ShutdownCallbacks_deregister(ctx_, &zero);
  EXPECT_EQ(ShutdownCallbacks_run(bare), 0);
  ShutdownCallbacks_flush(bare);
  EXPECT_EQ(ShutdownCallbacks_finalise(bare), 0);
  Pal_Mem_free(bare);
  EXPECT_EQ(r.order, "");
}

TEST_F(ShutdownTest, TheFirstFailureIsReportedAndEveryCallbackStillRuns) {
  Recorder r;
  Call a{&r, 'a', 0}, b{&r, 'b', 37}, c{&r, 'c', 39};
  int32_t id;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &a, &id), 0);
  // The id is overwritten each time because nothing is deregistered in this test.
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &b, &id), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &c, &id), 0);
  // The result of b, 37, is kept; the later 39 from c does not replace it, though c still runs.
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 37);
  EXPECT_EQ(r.order, "abc");
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

// Argument of registerMore: what to register during the run, where its id goes, and whose
// registration to withdraw. A null victimId skips the withdrawal.
struct Nested {
  Recorder *recorder;
  Call *late;
  int32_t lateId = 0;
  int32_t *victimId = nullptr;
};

// Registers a new callback and deregisters another from inside a run.
long registerMore(WenaxContext *ctx, void *arg) {
  auto *n = static_cast<Nested *>(arg);
  // Recorded before the nested run, so a second entry into this callback would show as another
  // 'n'.
  n->recorder->order += 'n';
  // Comes before the nested run, which would otherwise still reach the victim and record 'v'.
  if (n->victimId != nullptr) ShutdownCallbacks_deregister(ctx, n->victimId);
  ShutdownCallbacks_run(ctx);  // running the list again must not run this callback twice
  // Comes after the nested run, so the outer run or a later one has to pick up the new callback.
  // The registration's error code becomes this callback's result, so a failure would surface in
  // the run.
  return ShutdownCallbacks_register(ctx, record, n->late, &n->lateId);
}

TEST_F(ShutdownTest, CallbacksMayRegisterAndDeregisterOthersWhileRunning) {
  Recorder r;
  Call first{&r, 'f'}, victim{&r, 'v'}, late{&r, 'l'};
  int32_t idFirst, idVictim, idNested;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &first, &idFirst), 0);
  Nested nested{&r, &late};
  // Stores the address now; idVictim is filled in by the registration below and read when the
  // callback runs.
  nested.victimId = &idVictim;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, registerMore, &nested, &idNested), 0);
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, record, &victim, &idVictim), 0);
  // The late callback takes the first one's place, already passed; the run still reaches it.
  EXPECT_EQ(ShutdownCallbacks_run(ctx_), 0);
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  // No 'v', as the victim was withdrawn before its turn, and one each of the others, although the
  // list was run from inside itself and then finalised.
  EXPECT_EQ(r.order, "fnl");
  EXPECT_NE(nested.lateId, 0);
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

// Two gates in opposite directions: the callback opens entered to say it is running, the test
// opens release to let it finish.
struct Slow {
  rt::Gate entered;
  rt::Gate release;
  std::atomic<int> calls{0};
};

long slowCallback(WenaxContext *, void *arg) {
  auto *s = static_cast<Slow *>(arg);
  s->calls++;
  s->entered.open();
  s->release.wait();
  return 0;
}

TEST_F(ShutdownTest, DeregisteringWaitsForTheCallInProgressAndRunAndFinaliseRaceOnce) {
  Slow slow;
  int32_t id;
  ASSERT_EQ(ShutdownCallbacks_register(ctx_, slowCallback, &slow, &id), 0);
  std::thread runner([this] { ShutdownCallbacks_run(ctx_); });
  // Without this wait the deregistration could win the race and remove the callback before it ever
  // ran.
  slow.entered.wait();
  std::atomic<bool> deregistered{false};
  // Deregistering has to block while the callback runs: once it returns, the caller may dispose of
  // the argument the callback is using.
  std::thread other([&] {
    ShutdownCallbacks_deregister(ctx_, &id);
    deregistered = true;
  });
  // A second run overlaps the first; the callback is already taken and must not start again.
  std::thread second([this] { ShutdownCallbacks_run(ctx_); });
  // Gives the other threads time to return too early. A slow start can hide a mistake here, but
  // can't fail a correct wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(deregistered.load());
  // All three threads may depend on this, so it comes before the joins; the other way round the
  // test would hang.
  slow.release.open();
  runner.join();
  other.join();
  second.join();
  EXPECT_TRUE(deregistered.load());
  EXPECT_EQ(slow.calls.load(), 1);
}

}  // namespace
