// A context with the runtime the loader needs (threads, the main event queue, workers, file systems,
// properties, the loader context, the tracker and an agent list) and a recorder of the events the model
// posts on the main queue, with a host that answers confirm questions.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "agents/agent_list.h"
#include "edr/cde.h"
#include "edr/doctracker.h"
#include "edr/events.h"
#include "edr/services.h"
#include "edr_record.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "url/url.h"

namespace edrtest {

// Polls about once a millisecond for at least five seconds before giving up. The last call after
// the loop catches a condition that came true during the final sleep.
inline bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// Holds copied values and no pointers, so a record stays usable after the event and its document
// are gone.
struct Seen {
  int32_t type;
  int32_t code;  // information code or error code
  // Taken from error events; information events leave it at -1.
  int32_t level;
  uint32_t documentId;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    // The queue has to exist before the handlers further down can be registered on it.
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZEdrTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Worker_initialise(ctx_), 0);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    Edr_Services_installJobs(Edr_Services_workerJobs());
    ASSERT_EQ(Cde_initialise(ctx_, nullptr, 0), 0);
    ASSERT_EQ(DocTracker_initialise(ctx_), 0);
    ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, record, this), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Error, record, this), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Confirm, answer, this), 0);
  }
  void TearDown() override {
    // Shutdown callbacks run first, while the services set up after them are still in place. The
    // queue and workers are finalised near the end, and the context is freed last because the
    // calls before it use it.
    EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
    AgentList_finalise(ctx_, ctx_->agentList);
    DocTracker_finalise(ctx_);
    Cde_finalise(ctx_);
    Edr_Services_installJobs(nullptr);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    EXPECT_EQ(Worker_finalise(ctx_), 0);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // Registered for information and error events alike, so it must look at the type before casting
  // the data. The fixture arrives as the user pointer because the handler is static.
  static void record(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<EngineTest *>(user);
    Seen s{event->type, 0, -1, 0};
    if (event->type == Event_Type_Information) {
      const auto *info = static_cast<const Edr_Event_Information *>(event->data);
      s.code = info->code;
      s.documentId = Edr_getIdWeak(info->document);
    } else {
      const auto *err = static_cast<const Edr_Event_Error *>(event->data);
      s.code = static_cast<int32_t>(err->code);
      s.level = err->level;
      s.documentId = Edr_getIdWeak(err->document);
    }
    // The test reads seen_ through eventsFor, so the append shares its mutex. The record is built
    // beforehand to keep the locked part short.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->seen_.push_back(s);
  }

  // Notes the kind of question and its default answer, then overrides the answer only if
  // answerWith_ is 0 or more; at -1 the request is left as it came.
  static void answer(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<EngineTest *>(user);
    auto *request = static_cast<ConfirmEvent_Request *>(event->data);
    const auto *question = static_cast<const Edr_ConfirmEvent *>(request->second.payload);
    self->questions_++;
    self->lastQuestionKind_ = question->kind;
    self->lastDefault_ = question->answer;
    if (self->answerWith_ >= 0) *request->answer = self->answerWith_;
  }

  // Events about one document, once the queue has delivered everything pending.
  std::vector<Seen> eventsFor(uint32_t id) {
    // The wait must come before the lock: record needs the same mutex to store an event, so
    // waiting with it held could block for ever.
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Seen> out;
    for (const Seen &s : seen_)
      if (s.documentId == id) out.push_back(s);
    return out;
  }
  std::vector<int32_t> infoCodesFor(uint32_t id) {
    std::vector<int32_t> out;
    // Keeps the order of delivery and drops error events, whose codes share the same field.
    for (const Seen &s : eventsFor(id))
      if (s.type == Event_Type_Information) out.push_back(s.code);
    return out;
  }
  void clearEvents() {
    // Draining first keeps events already posted from turning up after the clear and being taken
    // for new ones.
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

  WenaxContext *ctx_ = nullptr;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  // These are atomic because answer reads and writes them without taking mutex_, which guards
  // seen_ alone.
  std::atomic<int> questions_{0};
  std::atomic<int32_t> lastQuestionKind_{-1};
  std::atomic<int32_t> lastDefault_{-1};
  std::atomic<int32_t> answerWith_{-1};  // -1 leaves the default answer
};

}  // namespace edrtest
