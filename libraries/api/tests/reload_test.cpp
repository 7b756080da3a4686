// A host that loads a document again while the first load of it is still active, waiting for the host's
// confirmation or just started: the second request is dropped with its URL and load data, and the first
// load ends as it would alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agents/agent_list.h"
#include "api/engine.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "url/url.h"

namespace {

struct Ending {
  int32_t type;
  int32_t code;
};

class Reload : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = qz_test::corpusPath("doc/poi--test-data_document_TestDocument.docx");
    if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Wenax_createEngine(&ctx_), 0);
    ASSERT_EQ(Wenax_startEngine(&ctx_), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, record, this), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Error, record, this), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Confirm, confirm, this), 0);
  }
  void TearDown() override {
    if (ctx_ == nullptr) return;
    finaliseWenax(ctx_);
    Pal_Mem_free(ctx_);
  }

  Url *url() const { return Url_createFromUtf8(("file://" + path_).c_str()); }

  // The events that end a load of the document under test.
  static void record(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<Reload *>(user);
    Ending e{event->type, -1};
    uint32_t id = 0;
    if (event->type == Event_Type_Information) {
      const auto *info = static_cast<const Edr_Event_Information *>(event->data);
      e.code = info->code;
      id = Edr_getIdWeak(info->document);
    } else {
      const auto *err = static_cast<const Edr_Event_Error *>(event->data);
      e.code = static_cast<int32_t>(err->code);
      id = Edr_getIdWeak(err->document);
    }
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (id != self->docId_ || (e.type != Event_Type_Error && e.code != 10)) return;
    self->endings_.push_back(e);
    self->changed_.notify_all();
  }

  long loadAgain() {
    return Cde_loadDoc(ctx_, doc_, url(), Wenax_AgentLoadData_create(), 1);
  }

  // The host asks for the document again while it is asked to confirm the first load: from inside its
  // handler, or from another thread while the handler holds the answer back.
  static void confirm(WenaxContext *, Event_Record *, void *user, int32_t *) {
    auto *self = static_cast<Reload *>(user);
    if (self->asked_++ != 0) return;
    if (self->way_ == kFromTheHandler) {
      self->secondResult_ = self->loadAgain();
      return;
    }
    // Asked again at the start, the answer waits for that request too: on a loaded machine the first load
    // could otherwise end before the host asks, and the second request would rightly start a load of its own.
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->inConfirm_ = true;
    self->changed_.notify_all();
    self->changed_.wait_for(lock, std::chrono::seconds(120), [self] { return self->secondDone_; });
  }

  std::string path_;
  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  std::atomic<int> asked_{0};
  std::atomic<long> secondResult_{-1};
  enum Way { kFromTheHandler, kFromAnotherThread, kAtTheStart };
  Way way_ = kFromTheHandler;
  // Guarded by mutex_.
  uint32_t docId_ = 0;
  bool inConfirm_ = false;
  bool secondDone_ = false;
  std::vector<Ending> endings_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST_F(Reload, ASecondLoadWhileTheFirstAwaitsItsConfirmationIsDropped) {
  // The race showed in some runs only: each way runs several times.
  static const char *const kWays[] = {"from the handler", "from another thread", "as soon as the first starts"};
  for (int run = 0; run < 9; run++) {
    way_ = static_cast<Way>(run % 3);
    SCOPED_TRACE(std::string(kWays[way_]) + ", run " + std::to_string(run));
    asked_ = 0;
    secondResult_ = -1;
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root), 0);
    Edr_Obj_releaseHandle(doc_, root);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      docId_ = Edr_getId(doc_);
      inConfirm_ = secondDone_ = false;
      endings_.clear();
    }
    ASSERT_EQ(Cde_loadDoc(ctx_, doc_, url(), nullptr, 1), 0);
    // The host asks again before the first load has reached its confirmation, while its job is queued or
    // starting; the answer it then gives lets the first load go on.
    if (way_ == kAtTheStart) {
      secondResult_ = loadAgain();
      std::lock_guard<std::mutex> lock(mutex_);
      secondDone_ = true;
      changed_.notify_all();
    }
    if (way_ == kFromAnotherThread) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(120), [this] { return inConfirm_; }));
      }
      secondResult_ = loadAgain();
      std::lock_guard<std::mutex> lock(mutex_);
      secondDone_ = true;
      changed_.notify_all();
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(120), [this] { return !endings_.empty(); }));
    }
    // A second load that had started anyway would report by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::vector<Ending> endings;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      endings = endings_;
    }
    EXPECT_EQ(asked_.load(), 1) << "one confirmation, for the first load only";
    EXPECT_EQ(secondResult_.load(), 0);
    EXPECT_EQ(endings.size(), 1u);
    if (!endings.empty()) {
      EXPECT_EQ(endings[0].type, Event_Type_Information);
      EXPECT_EQ(endings[0].code, 10);
    }
    Edr_destroy(doc_);
    doc_ = nullptr;
  }
}

}  // namespace
