// An engine with the runtime, the loader context, the page store's services and a fake update timer, and
// a recorder of the information events the store sends, for the page-store tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "agents/agent_list.h"
#include "display_fakes.h"
#include "edr/cde.h"
#include "edr/docmanager.h"
#include "edr/doctracker.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/services.h"
#include "fs/fss.h"
#include "layoutstore/container.h"
#include "layoutstore/displaycallbacks.h"
#include "layoutstore/modelservices.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "url/url.h"

namespace storetest {

// Gives the page-store tests a running engine with one document, and records what the store
// reports about it. SetUp installs the service tables, builds the context and its parts in order
// of dependence, hooks record into the event queue and then creates the document; TearDown takes
// it all down again. Information events pass through the queue to record, land in a list behind a
// mutex and are read back with storeEvents, while the document's timers go to one process-wide
// fake that fires only on request. For conditions that become true later, eventually polls with 1
// ms pauses, 5000 times and once more.
inline bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

struct Info {
  int32_t code;
  int64_t data;
  bool operator==(const Info &o) const { return code == o.code && data == o.data; }
};
inline std::ostream &operator<<(std::ostream &os, const Info &i) { return os << "{" << i.code << "," << i.data << "}"; }

// The update timer: registrations, pauses and resumes are counted; a registered timer fires when told to.
struct Timers {
  std::mutex mutex;
  std::vector<std::pair<void *, Edr_DocManager_TimerFn>> live;
  std::atomic<int> registered{0};
  // Atomic because pauseTimer and resumeTimer raise their counters without taking the mutex, which
  // guards live and nextId.
  std::atomic<int> pauses{0};
  std::atomic<int> resumes{0};
  int32_t nextId = 0;
  static Timers &instance() {
    static Timers t;
    return t;
  }
  // nextId runs on, so an id is not given out again after a reset.
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    live.clear();
    registered = pauses = resumes = 0;
  }
  // Time stands still here: a timer goes off when fire is called, not when a clock passes.
  static uint32_t now() { return 1000; }
  static long registerTimer(WenaxContext *, Event_Queue *, int32_t, Edr_DocManager_TimerFn fn, void *arg, int32_t *id) {
    Timers &t = instance();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.registered++;
    t.live.push_back({arg, fn});
    *id = ++t.nextId;
    return 0;
  }
  // Zero can stand for no timer because registerTimer hands out ids from 1. The entry in live
  // stays until fire or reset removes it.
  static long deregisterTimer(Event_Queue *, int32_t *id) {
    *id = 0;
    return 0;
  }
  static long pauseTimer(Event_Queue *, int32_t) {
    instance().pauses++;
    return 0;
  }
  static long resumeTimer(Event_Queue *, int32_t) {
    instance().resumes++;
    return 0;
  }
  // Fires the document's registered timers.
  void fire(WenaxContext *ctx, void *doc) {
    std::vector<Edr_DocManager_TimerFn> due;
    {
      // Matching entries are taken out under the lock but called after it is released: a callback
      // that registers its timer again enters registerTimer, which would deadlock on the same
      // mutex. The new registration then waits for the next fire.
      std::lock_guard<std::mutex> lock(mutex);
      for (auto it = live.begin(); it != live.end();)
        if (it->first == doc) {
          due.push_back(it->second);
          it = live.erase(it);
        } else {
          ++it;
        }
    }
    for (Edr_DocManager_TimerFn fn : due) fn(ctx, doc);
  }
};

// The order matters: pauseTimer and resumeTimer have the same signature, so the compiler would
// accept them swapped.
inline constexpr Edr_DocManager_TimerOps kTimerOps = {Timers::now, Timers::registerTimer, Timers::deregisterTimer,
                                                      Timers::pauseTimer, Timers::resumeTimer};

inline Edr_PropertyServices propertyServices() {
  Edr_PropertyServices p = {};
  p.displayInitialise = Edr_Display_initialise;
  p.displayFinalise = Edr_Display_finalise;
  return p;
}
inline const Edr_PropertyServices kPropertyServices = propertyServices();

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Timers::instance().reset();
    Edr_DocManager_installTimerOps(&kTimerOps);
    Edr_Services_installVisual(Edr_Layout_visualServices());
    Edr_Services_installProperties(&kPropertyServices);
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZLayoutStoreTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Worker_initialise(ctx_), 0);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    Edr_Services_installJobs(Edr_Services_workerJobs());
    ASSERT_EQ(Cde_initialise(ctx_, nullptr, 0), 0);
    ASSERT_EQ(DocTracker_initialise(ctx_), 0);
    ASSERT_EQ(AgentList_initialise(ctx_, &ctx_->agentList), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, record, this), 0);
    // The properties exist by now and the document does not, so a setting made here is in place
    // when Edr_create runs.
    beforeDocument();
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }
  void TearDown() override {
    // A test that destroys the document itself must set doc_ to null, or it is destroyed twice.
    // The root handle goes first because releasing it needs the document.
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    afterDocument();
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
    Edr_Services_installVisual(nullptr);
    Edr_Services_installProperties(nullptr);
    Edr_DocManager_installTimerOps(nullptr);
  }

  // Settings a test wants the document to find when it is made.
  virtual void beforeDocument() {}
  // Runs once the document is gone, before the engine's services stop.
  virtual void afterDocument() {}

  // Static, since the queue calls a plain function; the fixture comes back through user, which is
  // the pointer given at registration. Events about other documents are dropped here, while codes
  // are filtered only in storeEvents.
  static void record(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<StoreTest *>(user);
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    if (!Edr_WeakRef_compareEdr(info->document, self->doc_)) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->seen_.push_back({info->code, info->data});
  }
  // The store's events about the document, once the queue has delivered everything pending.
  std::vector<Info> storeEvents() {
    // Waits before locking: record needs the same mutex, so waiting with it held could block the
    // very delivery being waited for.
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Info> out;
    for (const Info &i : seen_)
      if (i.code == edr_page::kInfoPageAdded || i.code == edr_page::kInfoPagesRemoved ||
          i.code == edr_page::kInfoHeightLimited)
        out.push_back(i);
    return out;
  }
  void clearEvents() {
    // Without the wait, an event still queued would be recorded after the clear and turn up in the
    // next check.
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

  // A page root of the document: the default page, 8.25 by 11.69 inches.
  DisplayCont *root(int32_t section, int32_t page, BoundingBox box = {0, -766306, 0x84000, 0}) {
    DisplayCont_Header h = {doc_, section, page, box, 0};
    DisplayCont *c = nullptr;
    EXPECT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    return c;
  }
  // Hands back the store's result unchecked, so that a test can also expect a refusal.
  long add(int32_t section, int32_t page, DisplayCont *root, int32_t status = 0, int32_t flowMode = 0) {
    Edr_Layout_PageInfo info = {};
    info.section = section;
    info.page = page;
    info.status = status;
    info.flowMode = flowMode;
    return Edr_Layout_addPage(doc_, root, &info);
  }
  std::vector<std::pair<int32_t, int32_t>> pages() {
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t n = 0;
    EXPECT_EQ(Edr_Layout_countPages(doc_, &n), 0);
    for (int32_t i = 0; i < n; i++) {
      // Starting at -1 keeps an entry the store did not write from looking like section 0, page 0.
      int32_t s = -1;
      int32_t p = -1;
      EXPECT_EQ(Edr_Layout_getSectionAndPage(&s, &p, doc_, i), 0);
      out.push_back({s, p});
    }
    return out;
  }

  WenaxContext *ctx_ = nullptr;
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::mutex mutex_;
  std::vector<Info> seen_;
};

}  // namespace storetest
