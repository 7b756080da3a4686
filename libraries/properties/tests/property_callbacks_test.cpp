// Property change callbacks and integer maps: registration, removal, change kinds, threads.
#include "properties_test_support.h"

#include "properties/properties.h"
#include "properties/property_callbacks.h"

#include "pal/context.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// These tests register callbacks for property keys on a context and check which calls the setters
// cause. The small callbacks at the top record what reaches them in the user data they were
// registered with, as a log, a string of letters or an atomic count. The fixture builds the
// context, its property set and its callback registry in that order and takes them down in
// reverse. Later tests cover integer maps, which tie plain variables to keys through the same
// registry, and calls made from several threads.
struct Calls {
  std::vector<std::string> log;
  int32_t answer = 0;  // what the callback returns
};

// The log holds "key:kind", so one comparison checks the key, the change kind and the number of
// calls. The answer is chosen by the test, and a nonzero one asks for the registration to be
// removed.
int32_t recordCall(WenaxContext *, void *userData, const char *key, int32_t kind) {
  auto *calls = static_cast<Calls *>(userData);
  calls->log.push_back(std::string(key) + ":" + std::to_string(kind));
  return calls->answer;
}

// The three tag callbacks append to one shared string, so the letters show the order of the calls.
int32_t tagA(WenaxContext *, void *userData, const char *, int32_t) {
  static_cast<std::string *>(userData)->append("A");
  return 0;
}
int32_t tagBOnce(WenaxContext *, void *userData, const char *, int32_t) {
  static_cast<std::string *>(userData)->append("B");
  return 1;
}
int32_t tagC(WenaxContext *, void *userData, const char *, int32_t) {
  static_cast<std::string *>(userData)->append("C");
  return 0;
}

// The call that registration itself can make is left out, so the count covers changes only. It is
// atomic because a callback runs on the thread that made the change.
int32_t countCall(WenaxContext *, void *userData, const char *, int32_t kind) {
  if (kind != kPropertyChangeRegistered) static_cast<std::atomic<int> *>(userData)->fetch_add(1);
  return 0;
}

class Callbacks : public props_test::InTempDir {
 protected:
  void SetUp() override {
    props_test::InTempDir::SetUp();
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZLib");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_NE(ctx_->propertyCallbacks, nullptr);
  }
  void TearDown() override {
    // A test may already have finalised the registry, so this call must also work when there is
    // none.
    Pal_Properties_finaliseCbHandlers(ctx_);
    EXPECT_EQ(ctx_->propertyCallbacks, nullptr);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    EXPECT_EQ(ctx_->properties, nullptr);
    Pal_Mem_free(ctx_);
    props_test::InTempDir::TearDown();
  }
  Pal_Properties *set() { return ctx_->properties; }
  WenaxContext *ctx_ = nullptr;
};

TEST_F(Callbacks, RegisteringWithCallNowCallsOnceBeforeReturning) {
  Calls calls;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 1), 0);
  // Kind 0 marks the call made by the registration itself, with no change to the property.
  EXPECT_EQ(calls.log, std::vector<std::string>{"Key:0"});
  Calls quiet;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &quiet, 0), 0);
  EXPECT_TRUE(quiet.log.empty());
}

TEST_F(Callbacks, EverySetterCallsWithItsKindAndGettersDoNot) {
  Calls calls;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 0), 0);
  Pal_Properties_setInt(ctx_, set(), "Key", 1, 0);
  Pal_Properties_setString(ctx_, set(), "Key", u"s", 1);
  Pal_Properties_setStringChar(ctx_, set(), "Key", "c", 0);
  Pal_Properties_setInt(ctx_, set(), "Other", 1, 0);
  Pal_Properties_getInt(ctx_, set(), "Key", 3);
  Pal_Properties_getInt(ctx_, set(), "Fresh", 3);
  // An integer change is kind 1, and both string setters report kind 2. Persistence makes no
  // difference, and the getter that stores a default for "Fresh" causes no call.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"Key:1", "Key:2", "Key:2"}));
}

TEST_F(Callbacks, CallbacksFollowTheKeyWhateverSetIsWritten) {
  Calls calls;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 0), 0);
  // The registry belongs to the context and looks only at the key, so a write to a second set
  // reaches the same callback.
  Pal_Properties *other = Pal_Properties_initialise(ctx_, u"other");
  ASSERT_NE(other, nullptr);
  Pal_Properties_setInt(ctx_, other, "Key", 1, 0);
  Pal_Properties_finalise(ctx_, other);
  EXPECT_EQ(calls.log, std::vector<std::string>{"Key:1"});
}

TEST_F(Callbacks, ACallbackThatAsksToGoIsNotCalledAgain) {
  Calls calls;
  calls.answer = 1;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 0), 0);
  Pal_Properties_setInt(ctx_, set(), "Key", 1, 0);
  Pal_Properties_setInt(ctx_, set(), "Key", 2, 0);
  // The request to go takes effect after the call that makes it: the first change is logged and
  // the second is not.
  EXPECT_EQ(calls.log, std::vector<std::string>{"Key:1"});
}

TEST_F(Callbacks, CallsRunInRegistrationOrderAndARemovalSkipsNone) {
  std::string trace;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", tagA, &trace, 0), 0);
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", tagBOnce, &trace, 0), 0);
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", tagC, &trace, 0), 0);
  Pal_Properties_callback(ctx_, "Key", kPropertyChangeInt);
  Pal_Properties_callback(ctx_, "Key", kPropertyChangeInt);
  // The first round gives ABC: B asks to go while the callbacks are being run, and C must still
  // get its turn. The second round gives AC.
  EXPECT_EQ(trace, "ABCAC");
}

TEST_F(Callbacks, UnregisteringRemovesOneMatchingRegistration) {
  Calls calls, other;
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 0), 0);
  // The same function and data may be registered twice and count as two registrations.
  // Unregistering takes away one of them, so a single change then logs one call.
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 0), 0);
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &other, 0), 0);
  ASSERT_EQ(Pal_Properties_unregisterCallback(ctx_, "Key", recordCall, &calls), 0);
  Pal_Properties_callback(ctx_, "Key", kPropertyChangeString);
  EXPECT_EQ(calls.log.size(), 1u);
  EXPECT_EQ(other.log.size(), 1u);
  // Another function with the same data, or a key never registered.
  EXPECT_EQ(Pal_Properties_unregisterCallback(ctx_, "Key", tagA, &calls), 0);
  // A known key with no matching registration counts as success, but a key without any record
  // gives 19.
  EXPECT_EQ(Pal_Properties_unregisterCallback(ctx_, "Never", recordCall, &calls), 19);
}

TEST_F(Callbacks, KeyLengthsAndMissingArguments) {
  Calls calls;
  // The longest key accepted has 99 characters. With 100, registration fails with 8 before the
  // immediate call is made, so the log below still holds one entry.
  std::string k99(99, 'k'), k100(100, 'k');
  EXPECT_EQ(Pal_Properties_registerCallback(ctx_, k99.c_str(), recordCall, &calls, 1), 0);
  EXPECT_EQ(Pal_Properties_registerCallback(ctx_, k100.c_str(), recordCall, &calls, 1), 8);
  EXPECT_EQ(Pal_Properties_unregisterCallback(ctx_, k100.c_str(), recordCall, &calls), 8);
  EXPECT_EQ(calls.log.size(), 1u);
  // A null key is accepted and ignored with result 0, while a null callback is an error, 16.
  EXPECT_EQ(Pal_Properties_registerCallback(ctx_, nullptr, recordCall, &calls, 1), 0);
  EXPECT_EQ(Pal_Properties_unregisterCallback(ctx_, nullptr, recordCall, &calls), 0);
  EXPECT_EQ(Pal_Properties_registerCallback(ctx_, "Key", nullptr, &calls, 1), 16);
  Pal_Properties_callback(ctx_, nullptr, 1);
  Pal_Properties_callback(ctx_, "Never", 1);
}

TEST_F(Callbacks, WithoutARegistryNothingIsKept) {
  Pal_Properties_finaliseCbHandlers(ctx_);
  Calls calls;
  // Without a registry this reports success but keeps nothing, and even the requested immediate
  // call is not made.
  EXPECT_EQ(Pal_Properties_registerCallback(ctx_, "Key", recordCall, &calls, 1), 0);
  EXPECT_EQ(Pal_Properties_unregisterCallback(ctx_, "Key", recordCall, &calls), 0);
  Pal_Properties_setInt(ctx_, set(), "Key", 1, 0);
  EXPECT_TRUE(calls.log.empty());
  int32_t v = 0;
  const Pal_Properties_IntMapRow table[] = {{"Key", 5, &v}, {nullptr, 0, nullptr}};
  EXPECT_EQ(Pal_Properties_registerIntMap(ctx_, table), 0);
  // "Key" already holds 1 from the setter above, yet the variable gets 5 from its row: without a
  // registry the map takes the row's default and does not consult the set.
  EXPECT_EQ(v, 5);
}

TEST_F(Callbacks, AnIntegerMapFollowsItsKeys) {
  Pal_Properties_setInt(ctx_, set(), "Present", 31, 0);
  int32_t absent = 0, present = 0;
  // A row holds a key, its default and the variable to fill; a row with a null key ends the table.
  // The set's value wins over the default, so present becomes 31 and not 2.
  const Pal_Properties_IntMapRow table[] = {{"Absent", 12, &absent}, {"Present", 2, &present}, {nullptr, 0, nullptr}};
  ASSERT_EQ(Pal_Properties_registerIntMap(ctx_, table), 0);
  EXPECT_EQ(absent, 12);
  EXPECT_EQ(present, 31);
  // The absent key now holds its default, as a value that is not written back.
  Pal_PropertiesEntry *e = props_test::defaultEntry(set(), "Absent");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->persistent, 0);
  EXPECT_EQ(props_test::utf8(static_cast<const char16_t *>(e->value)), "12");

  Pal_Properties_setInt(ctx_, set(), "Absent", 400, 1);
  EXPECT_EQ(absent, 400);
  Pal_Properties_setStringChar(ctx_, set(), "Present", "77", 0);
  EXPECT_EQ(present, 77);
  // A value that is not a number leaves the variable as it was.
  Pal_Properties_setStringChar(ctx_, set(), "Present", "many", 0);
  EXPECT_EQ(present, 77);
  Pal_Properties_setInt(ctx_, set(), "Present", 4294967295u, 0);
  // The property is unsigned but the variable is signed, so 4294967295 arrives with the same 32
  // bits and reads as -1.
  EXPECT_EQ(present, -1);

  EXPECT_EQ(Pal_Properties_unregisterIntMap(ctx_, table), 0);
  Pal_Properties_setInt(ctx_, set(), "Absent", 1, 0);
  // After unregistering, the variable keeps its last value, 400, although the property is now 1.
  EXPECT_EQ(absent, 400);
}

TEST_F(Callbacks, AFailedIntegerMapRegistrationIsUndone) {
  // One character over the key limit makes the second row fail after the first has been
  // registered.
  std::string tooLong(100, 'x');
  int32_t first = 0, second = 0;
  const Pal_Properties_IntMapRow table[] = {{"First", 1, &first}, {tooLong.c_str(), 2, &second}, {nullptr, 0, nullptr}};
  EXPECT_EQ(Pal_Properties_registerIntMap(ctx_, table), 8);
  EXPECT_EQ(first, 1);
  // Both variables receive their defaults despite the failure. Only the registration is taken
  // back, which is why setting "First" to 9 below does not reach its variable.
  EXPECT_EQ(second, 2);
  Pal_Properties_setInt(ctx_, set(), "First", 9, 0);
  EXPECT_EQ(first, 1);
}

// Every change made from any thread reaches every callback of its key exactly once.
TEST_F(Callbacks, ChangesFromManyThreadsEachCallOnce) {
  constexpr int kThreads = 8;
  constexpr int kChanges = 200;
  std::atomic<int> shared{0};
  std::atomic<int> perThread[kThreads] = {};
  ASSERT_EQ(Pal_Properties_registerCallback(ctx_, "Shared", countCall, &shared, 0), 0);
  for (int t = 0; t < kThreads; ++t) {
    // This string ends with the loop pass, so the registry needs its own copy of the key text.
    std::string key = "Own" + std::to_string(t);
    ASSERT_EQ(Pal_Properties_registerCallback(ctx_, key.c_str(), countCall, &perThread[t], 0), 0);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([this, t] {
      std::string key = "Own" + std::to_string(t);
      for (int i = 0; i < kChanges; ++i) {
        // All threads compete for this key, and the next line adds changes to a key of their own.
        // A lost or doubled call would show in the totals: 8 * 200 = 1600 for the shared key and
        // 200 for each own key.
        Pal_Properties_setInt(ctx_, set(), "Shared", static_cast<uint32_t>(i), 0);
        Pal_Properties_setInt(ctx_, set(), key.c_str(), static_cast<uint32_t>(i), 0);
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(shared.load(), kThreads * kChanges);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t].load(), kChanges);
}

// Threads registering a key that is new to all of them share one record, so one change calls them all.
TEST_F(Callbacks, ConcurrentFirstRegistrationsOfAKeyShareOneRecord) {
  constexpr int kThreads = 8;
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      EXPECT_EQ(Pal_Properties_registerCallback(ctx_, "Fresh", countCall, &count, 0), 0);
    });
  }
  // The threads spin on this flag until all of them have been created, so that their first
  // registrations overlap as much as possible.
  go = true;
  for (std::thread &th : threads) th.join();
  Pal_Properties_setInt(ctx_, set(), "Fresh", 1, 0);
  // A single change must give 8 calls. Had two threads created separate records for the key, some
  // callbacks would be missed and the count would be lower.
  EXPECT_EQ(count.load(), kThreads);
}

TEST_F(Callbacks, AnIntegerMapVariableStaysCurrentUnderConcurrentSetters) {
  int32_t value = 0;
  const Pal_Properties_IntMapRow table[] = {{"Level", 0, &value}, {nullptr, 0, nullptr}};
  ASSERT_EQ(Pal_Properties_registerIntMap(ctx_, table), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) Pal_Properties_setInt(ctx_, set(), "Level", static_cast<uint32_t>(t), 0);
    });
  for (std::thread &th : threads) th.join();
  // Which thread wrote last is not defined, so the value after the joins is not checked. One more
  // change from this thread settles it, and the plain variable is read only when no other setter
  // is running.
  Pal_Properties_setInt(ctx_, set(), "Level", 1234, 0);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(Pal_Properties_unregisterIntMap(ctx_, table), 0);
}

}  // namespace
