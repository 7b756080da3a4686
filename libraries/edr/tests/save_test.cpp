// Saving and export on the save job: the result states, a save cancelled by the next, the changed-on-disk
// check of a save over the source, and cancels racing the job's own report.
#include "edr/save.h"

#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <string>

#include "edr/docprops.h"
#include "engine_fixture.h"
#include "pal/time.h"

namespace {

using edrtest::EngineTest;
using edrtest::eventually;

// Runs saves, exports and cancels and checks the state and error reported for each. A return of 0
// from Edr_save or Edr_export does not tell how the save ended; that comes later through
// recordSave, which appends it to an Outcome and wakes waitFor. The saveAs callback can be held by
// g_block, so a test can keep a save in progress. The job has only a bare pointer to the Outcome,
// which therefore has to outlive its reports.
struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Edr_SaveResult> results;
  std::atomic<int> reports{0};
};

void recordSave(void *data, Edr_SaveResult result) {
  auto *o = static_cast<Outcome *>(data);
  std::lock_guard<std::mutex> lock(o->mutex);
  o->results.push_back(result);
  o->reports++;
  // Notified while the mutex is held, so a waiter cannot get past its wait, and let the Outcome go
  // out of scope, before this call is done.
  o->changed.notify_all();
}

// The save-as callback: returns at once, or waits until its job is asked to stop.
std::atomic<bool> g_block{false};
// Counts the calls to saveAs, which tells a save that was refused beforehand from one that ran.
std::atomic<int> g_saves{0};
long saveAs(WenaxContext *, Edr *, const Url *) {
  g_saves++;
  while (g_block.load()) {
    // Checked at every turn, about every 200 microseconds, so a held save ends soon after its job
    // is asked to stop, even if g_block stays set.
    if (Pal_Thread_testShutdown() != 0) return 51;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

// Succeeds at once, which leaves a following cancel only a narrow gap and makes the race below
// likely.
long exportNow(Edr *, const Url *, int32_t, void *, int32_t) { return 0; }

class SaveTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // These are globals and keep their values from one test to the next.
    g_block = false;
    g_saves = 0;
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
    // The process id keeps test runs side by side from using the same file.
    path_ = ::testing::TempDir() + "qz_save_" + std::to_string(::getpid()) + ".qz";
    FILE *f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("source", f);
    std::fclose(f);
    url_ = Url_createFromUtf8(("file://" + path_).c_str());
    ASSERT_NE(url_, nullptr);
  }
  void TearDown() override {
    Edr_cancelSave(doc_);
    Edr_destroy(doc_);
    Url_destroy(url_);
    std::remove(path_.c_str());
    // The installed services are not tied to one document, so they are taken out for the next
    // test.
    Edr_Services_installExport(nullptr);
    EngineTest::TearDown();
  }
  // Waits for the nth report.
  Edr_SaveResult waitFor(Outcome &o, size_t n) {
    std::unique_lock<std::mutex> lock(o.mutex);
    EXPECT_TRUE(o.changed.wait_for(lock, std::chrono::seconds(5), [&] { return o.results.size() >= n; }));
    // Reports are counted from 1 and stay in the list, so one Outcome can serve several saves.
    // After a timeout the result is {-1, -1}, and nothing past the end is read.
    return o.results.size() >= n ? o.results[n - 1] : Edr_SaveResult{-1, -1};
  }
  // Read under the document's mutex because a job may change it. A value of 1 means that only the
  // test's own reference is left.
  int32_t strongCount() {
    Pal_Thread_doMutexLock(&doc_->mutex);
    int32_t n = doc_->strongCount;
    Pal_Thread_doMutexUnlock(&doc_->mutex);
    return n;
  }
  void makeSourceOlder() {
    struct timeval times[2];
    // Two hours back. Being older than the recorded time is enough for the save to be refused; the
    // file need not be newer.
    int64_t now = Pal_time(nullptr) - 7200;
    times[0] = {static_cast<time_t>(now), 0};
    times[1] = {static_cast<time_t>(now), 0};
    ASSERT_EQ(::utimes(path_.c_str(), times), 0);
  }

  Edr *doc_ = nullptr;
  std::string path_;
  Url *url_ = nullptr;
};

TEST_F(SaveTest, ADocumentWithoutSaveAsCallbackReportsFailure1553) {
  EXPECT_EQ(Edr_isSavable(doc_), 0);
  Outcome o;
  // The missing callback does not make this call fail; the failure arrives as a report.
  ASSERT_EQ(Edr_save(doc_, url_, &o, recordSave), 0);
  Edr_SaveResult r = waitFor(o, 1);
  EXPECT_EQ(r.state, edr_save::kFailed);
  EXPECT_EQ(r.error, edr_save::kNotSavable);
  // No PDF writer either: the export fails the same way with its own code.
  ASSERT_EQ(Edr_export(doc_, url_, 0, nullptr, 0, &o, recordSave), 0);
  r = waitFor(o, 2);
  EXPECT_EQ(r.state, edr_save::kFailed);
  EXPECT_EQ(r.error, edr_save::kNoExporter);
}

TEST_F(SaveTest, ASecondSaveCancelsTheFirst) {
  ASSERT_EQ(Edr_setSaveAsCallback(doc_, saveAs), 0);
  EXPECT_EQ(Edr_isSavable(doc_), 1);
  g_block = true;
  Outcome first;
  Outcome second;
  ASSERT_EQ(Edr_save(doc_, url_, &first, recordSave), 0);
  // Waits until the first save is inside its callback, so that the second one meets a save that is
  // really running.
  ASSERT_TRUE(eventually([] { return g_saves.load() == 1; }));
  // The second save uses the same callback and would be held by g_block too. Opening it after 20
  // ms lets that save finish.
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_block = false;
  });
  ASSERT_EQ(Edr_save(doc_, url_, &second, recordSave), 0);
  Edr_SaveResult r = waitFor(first, 1);
  EXPECT_EQ(r.state, edr_save::kCancelled);
  // The callback returns 51 when it is stopped, but a cancelled save is reported with error 0.
  EXPECT_EQ(r.error, 0);
  r = waitFor(second, 1);
  EXPECT_EQ(r.state, edr_save::kDone);
  release.join();
  EXPECT_EQ(first.reports.load(), 1);
  // Polled, because a job may drop its reference to the document only after it has reported.
  EXPECT_TRUE(eventually([this] { return strongCount() == 1; }));
}

TEST_F(SaveTest, ASourceChangedOnDiskIsNotOverwritten) {
  ASSERT_EQ(Edr_setSaveAsCallback(doc_, saveAs), 0);
  ASSERT_EQ(Edr_setSourceUrl(doc_, url_), 0);
  // Records the file's time, which later saves over the source compare with the one on disk.
  ASSERT_EQ(Edr_storeLastSaveTime(doc_, url_), 0);
  EXPECT_NE(doc_->lastSaveTime, edr_save::kNoSaveTime);
  EXPECT_EQ(Edr_saveOverOriginal(doc_, url_), 0);
  EXPECT_EQ(Edr_savingOverOriginal(doc_), 1);

  // A save over the source refreshes the recorded time, so that the next save passes.
  Outcome o;
  ASSERT_EQ(Edr_save(doc_, url_, &o, recordSave), 0);
  EXPECT_EQ(waitFor(o, 1).state, edr_save::kDone);
  ASSERT_EQ(Edr_save(doc_, url_, &o, recordSave), 0);
  EXPECT_EQ(waitFor(o, 2).state, edr_save::kDone);

  makeSourceOlder();
  ASSERT_EQ(Edr_save(doc_, url_, &o, recordSave), 0);
  Edr_SaveResult r = waitFor(o, 3);
  EXPECT_EQ(r.state, edr_save::kFailed);
  EXPECT_EQ(r.error, edr_save::kChangedOnDisk);
  // Still 2 from the two good saves: the third was refused before its callback was called.
  EXPECT_EQ(g_saves.load(), 2);
}

TEST_F(SaveTest, ASourceWhosePathNamesMcfSkipsTheCheck) {
  std::string mcf = path_ + ".mcf";
  FILE *f = std::fopen(mcf.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  Url *source = Url_createFromUtf8(("file://" + mcf).c_str());
  ASSERT_EQ(Edr_setSaveAsCallback(doc_, saveAs), 0);
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  ASSERT_EQ(Edr_storeLastSaveTime(doc_, source), 0);
  struct timeval times[2] = {{1000, 0}, {1000, 0}};
  // The time on disk is now second 1000 and no longer matches the recorded one, yet the save below
  // must succeed.
  ASSERT_EQ(::utimes(mcf.c_str(), times), 0);
  EXPECT_EQ(Edr_saveAs(ctx_, doc_, url_), 0);
  Url_destroy(source);
  std::remove(mcf.c_str());
}

TEST_F(SaveTest, CancelsRacingTheJobsEndReportEachSaveOnce) {
  // Static, so that it is still there for as long as the engine keeps the pointer.
  static const Edr_ExportServices exporter = {exportNow};
  Edr_Services_installExport(&exporter);
  constexpr int kSaves = 10000;
  // The vector starts each counter at 0. Its size is fixed from here on, as atomics cannot be
  // moved and the slots point into it.
  std::vector<std::atomic<int>> reports(kSaves);
  std::atomic<int> total{0};
  struct Slot {
    std::atomic<int> *count;
    std::atomic<int> *total;
  };
  std::vector<Slot> slots(kSaves);
  // total counts every report, while count takes only the two expected states. A failed export
  // would thus still end the wait below but leave its own counter at 0.
  auto count = [](void *data, Edr_SaveResult result) {
    auto *s = static_cast<Slot *>(data);
    // Either the job finished the export or the cancel took it first.
    if (result.state == edr_save::kDone || result.state == edr_save::kCancelled) (*s->count)++;
    (*s->total)++;
  };
  for (int i = 0; i < kSaves; i++) {
    slots[i] = {&reports[i], &total};
    ASSERT_EQ(Edr_export(doc_, url_, 0, nullptr, 0, &slots[i], count), 0);
    // Follows at once without waiting for the job, so over many rounds the cancel meets it at
    // different stages.
    ASSERT_EQ(Edr_cancelSave(doc_), 0);
  }
  ASSERT_TRUE(eventually([&] { return total.load() == kSaves; }));
  // The total alone could hide one save reported twice and another not at all.
  for (int i = 0; i < kSaves; i++) ASSERT_EQ(reports[i].load(), 1) << "save " << i;
  EXPECT_TRUE(eventually([this] { return strongCount() == 1; }));
}

}  // namespace
