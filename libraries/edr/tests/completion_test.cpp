// Every load ends in exactly one layout-complete report: 17 after a load that succeeded, 18 after one that
// failed, whatever the timings and however many update timers could not be armed.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "edr/primitives.h"
#include "fs/file.h"
#include "manager_fixture.h"

namespace {

using edrtest::eventually;
using edrtest::ManagerTest;

// Returned by agentTranslate for a load that is to fail. The test looks for an error event on the
// document, not for this value.
constexpr long kTranslateFailure = 5000;

// Decides each translation's timing and outcome from the document id, so that a run repeats.
uint32_t mix(uint32_t x) {
  // Each xor-shift and each multiplication by an odd number can be undone in 32 bits, so two
  // different ids never give the same value. An input of 0 gives 0.
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}

// Scores every MIME type 0, so that only the score of 100 from agentContent speaks for this agent.
long agentMime(WenaxContext *, DocumentAgent *, const char16_t *, int32_t *score) {
  *score = 0;
  return 0;
}

long agentContent(WenaxContext *, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  const uint8_t *bytes = nullptr;
  size_t got = 0;
  long err = File_read(file, 6, &bytes, &got);
  if (err != 0) return err;
  // The length is tested first: a file shorter than six bytes is no match, and its missing bytes
  // are not read.
  if (got >= 6 && std::string(reinterpret_cast<const char *>(bytes), 6) == "QZLOAD") {
    *score = 100;
    *fileType = 5;
  }
  return File_readDone(file, 0);
}

long agentTranslate(WenaxContext *, DocumentAgent *, Wenax_AgentLoadData *, File *file, Edr *doc, Edr_Object *root) {
  File_close(file);
  // The id picks one to three groups, and each waits at most 1499 microseconds first. A value of 5
  // makes 1 + 5 % 3 = 3 groups. The value is mixed again after each group, so the waits differ
  // within one load.
  uint32_t r = mix(Edr_getId(doc));
  int groups = 1 + static_cast<int>(r % 3);
  for (int i = 0; i < groups; i++) {
    std::this_thread::sleep_for(std::chrono::microseconds((r >> 4) % 1500));
    Edr_Object *g = nullptr;
    if (Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, 0, &g) == 0) Edr_Obj_releaseHandle(doc, g);
    r = mix(r);
  }
  // Uses the value left by the last mix, so about one load in four fails, and only after its
  // groups have been added.
  return (r % 4) == 0 ? kTranslateFailure : 0;
}

long agentFinalise(WenaxContext *, DocumentAgent *) { return 0; }

long agentInitialise(WenaxContext *, DocumentAgent *agent) {
  agent->evaluateMimeType = agentMime;
  agent->evaluateContent = agentContent;
  agent->translate = agentTranslate;
  agent->finalise = agentFinalise;
  agent->evaluatesContent = 1;
  return 0;
}

class CompletionTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    ASSERT_EQ(AgentList_initialiseAgent(ctx_, agentInitialise), 0);
    // The process id keeps test processes that run side by side from writing and removing the same
    // file.
    path_ = ::testing::TempDir() + "qz_completion_" + std::to_string(::getpid()) + ".qz";
    FILE *f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("QZLOAD data", f);
    std::fclose(f);
    // The timer thread's part: every timer fires soon after it is armed.
    ticker_ = std::thread([this] {
      while (!stop_) {
        fakes().fire(ctx_, nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  void TearDown() override {
    // The ticker uses the context, so it has to stop and be joined before the base class tears
    // that down.
    stop_ = true;
    ticker_.join();
    std::remove(path_.c_str());
    ManagerTest::TearDown();
  }
  int completions(uint32_t id, int32_t code) {
    int n = 0;
    for (int32_t c : infoCodesFor(id)) n += c == code;
    return n;
  }
  bool loadFailed(uint32_t id) {
    for (const edrtest::Seen &s : eventsFor(id))
      if (s.type == Event_Type_Error) return true;
    return false;
  }

  std::string path_;
  std::thread ticker_;
  std::atomic<bool> stop_{false};
};

TEST_F(CompletionTest, EveryLoadEndsInExactlyOneCompletionReport) {
  fakes().failPercent = 20;
  constexpr int kLoads = 200;
  constexpr int kAtOnce = 10;
  std::string url = "file://" + path_;
  int failed = 0;
  for (int batch = 0; batch < kLoads / kAtOnce; batch++) {
    Edr *docs[kAtOnce] = {};
    for (Edr *&doc : docs) {
      ASSERT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
      ASSERT_EQ(Cde_loadDoc(ctx_, doc, Url_createFromUtf8(url.c_str()), nullptr, 0), 0);
    }
    for (Edr *doc : docs) {
      uint32_t id = Edr_getId(doc);
      // Waits for a first report of either kind. The exact counts are checked later, when a second
      // report would have had time to arrive.
      ASSERT_TRUE(eventually([&] {
        return completions(id, edr_manager::kInfoLayoutComplete) + completions(id, edr_manager::kInfoLayoutCompleteFailed) > 0;
      })) << "document " << id;
    }
    // Give late duplicates a chance to show before counting.
    for (Edr *doc : docs) ASSERT_TRUE(idle(doc));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (Edr *doc : docs) {
      uint32_t id = Edr_getId(doc);
      // The expected outcome comes from the error event the document sent, not from repeating the
      // arithmetic of agentTranslate.
      bool fail = loadFailed(id);
      failed += fail;
      EXPECT_EQ(completions(id, edr_manager::kInfoLayoutComplete), fail ? 0 : 1) << "document " << id;
      EXPECT_EQ(completions(id, edr_manager::kInfoLayoutCompleteFailed), fail ? 1 : 0) << "document " << id;
      Edr_destroy(doc);
    }
  }
  // The mix gave both kinds of load.
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, kLoads);
}

}  // namespace
