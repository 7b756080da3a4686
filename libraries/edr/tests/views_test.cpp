// Views and frames between a document and a nested one, replacing a view's document (the old one torn down on
// a detached job), the document objects of the DOM, node trails across a View, and object update and
// activation events on the document's own queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/events.h"
#include "edr/nodelist.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/views.h"
#include "edr_record.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/worker.h"
#include "url/url.h"

namespace {

// Checks up to 5000 times with a 1 ms sleep after each failed try, so it gives up after roughly
// five seconds or more. A condition that already holds costs no sleep.
bool eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more check after the last sleep, so a condition that came true during it still counts.
  return condition();
}

// Where each document's teardown ran: its plugin's destroy function is teardown's first step.
struct Watch {
  Edr_PluginDestroyFn destroy;  // first, as every plugin record
  std::atomic<int> tornDown{0};
  std::string thread;
};
// Global because attachWatch is given no user pointer through which a test could pass its own
// record. SetUp resets it for each test.
Watch g_watch;

// Runs on whichever thread tears the document down. A thread unknown to Pal_Thread, or one without
// a name, is recorded as an empty string.
void watchTeardown(void *plugin) {
  auto *w = static_cast<Watch *>(plugin);
  Pal_Thread *self = Pal_Thread_self();
  const char *name = self != nullptr ? Pal_Thread_getName(self) : nullptr;
  w->thread = name != nullptr ? name : "";
  // Counted after the name is stored: thread is a plain string, and a test reads it only once it
  // has seen the atomic count rise. The other order would let the test read the string while it is
  // being written.
  w->tornDown++;
}

// Every document gets the same record, so tornDown is the total over all documents of a test, not
// a count for one of them.
long attachWatch(WenaxContext *, Edr *, void **slot) {
  *slot = &g_watch;
  return 0;
}

// The reference count sits in bits 4 to 19 of the header: 0x25 >> 4 is 2, whatever the low four
// flag bits hold. An object made by kept() and held by nobody else counts 1.
uint32_t countOf(const Edr_Object *obj) { return (obj->header >> 4) & 0xFFFF; }

// Builds the tree the tests start from: top_ has a root, the root holds frame_, frame_ holds
// view_, and view_ shows nested_. The fixture owns one reference on each document and one handle
// on each of the four objects, and TearDown gives them back.
class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    g_watch.destroy = watchTeardown;
    g_watch.tornDown = 0;
    g_watch.thread.clear();
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    // Read during SetUp, so a derived fixture has to set the flag in its constructor.
    if (mainQueue_) {
      ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    }
    ASSERT_EQ(Worker_initialise(ctx_), 0);
    // Zeroed, so the document list starts empty and the count of running jobs at 0, the state
    // TearDown expects to find again.
    cde_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    ASSERT_NE(cde_, nullptr);
    ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &cde_->mutex), 0);
    ASSERT_EQ(Pal_Thread_semaphoreInit(ctx_, &cde_->jobsFinished, 0, 1), 0);
    cde_->documentPlugin = attachWatch;
    ctx_->loader = cde_;
    Edr_Services_installJobs(Edr_Services_workerJobs());
    top_ = create(&topRoot_);
    frame_ = group(top_, topRoot_);
    nested_ = create(&nestedRoot_);
    // The View takes its own reference on nested_. The fixture's reference stays separate, which
    // is why nested_ survives when a test points the View at another document.
    ASSERT_EQ(Edr_Primitive_view(top_, frame_, Edr_InsertPosition_LastChild, &view_, nested_, 0, nullptr, 0), 0);
  }
  void TearDown() override {
    // Handles go back while their documents still exist, since each release needs the document as
    // well as the object.
    for (auto &[doc, obj] : kept_) Edr_Obj_releaseHandle(doc, obj);
    Edr_Obj_releaseHandle(top_, view_);
    Edr_Obj_releaseHandle(top_, frame_);
    Edr_Obj_releaseHandle(top_, topRoot_);
    Edr_Obj_releaseHandle(nested_, nestedRoot_);
    Edr_destroy(nested_);
    Edr_destroy(top_);
    // A teardown job may still be running and uses the state freed below. The wait has to come
    // before the worker, the mutex and cde_ go.
    EXPECT_TRUE(eventually([this] { return runningDocJobs() == 0; }));
    EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
    if (ctx_->eventQueue != nullptr) {
      EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    }
    EXPECT_EQ(Worker_finalise(ctx_), 0);
    // The installed jobs are shared by the whole process, so they are removed here rather than
    // left for the next test.
    Edr_Services_installJobs(nullptr);
    EXPECT_EQ(cde_->docListHead, nullptr);
    Pal_Thread_semaphoreDestroy(&cde_->jobsFinished);
    Pal_Thread_doMutexDestroy(&cde_->mutex);
    Pal_Mem_free(cde_);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // The caller owns both results: the document goes back with Edr_destroy, the root handle with
  // Edr_Obj_releaseHandle.
  Edr *create(Edr_Object **root) {
    Edr *doc = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &doc, root), 0);
    return doc;
  }
  // Appends as the last child, so the order of calls is the order of the children. The node trail
  // and document object tests depend on that.
  Edr_Object *group(Edr *doc, Edr_Object *parent, uint32_t type = 0) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, type, &g), 0);
    return g;
  }
  // As group(), but TearDown releases the handle, so a test must not release it itself.
  Edr_Object *kept(Edr *doc, Edr_Object *parent, uint32_t type = 0) {
    Edr_Object *g = group(doc, parent, type);
    kept_.push_back({doc, g});
    return g;
  }
  // Taken under the mutex because jobs on worker threads change the count.
  int32_t runningDocJobs() {
    Pal_Thread_doMutexLock(&cde_->mutex);
    int32_t n = cde_->runningDocJobs;
    Pal_Thread_doMutexUnlock(&cde_->mutex);
    return n;
  }

  bool mainQueue_ = false;  // document queues need the main queue's memory
  WenaxContext *ctx_ = nullptr;
  Cde_State *cde_ = nullptr;
  Edr *top_ = nullptr, *nested_ = nullptr;
  Edr_Object *topRoot_ = nullptr, *nestedRoot_ = nullptr, *frame_ = nullptr, *view_ = nullptr;
  std::vector<std::pair<Edr *, Edr_Object *>> kept_;
};

TEST_F(Views, FramesViewsAndDocumentsFindEachOther) {
  Edr_Object *view = Edr_getViewFromFrame(top_, frame_);
  EXPECT_EQ(view, view_);
  Edr_Obj_releaseHandle(top_, view);
  EXPECT_EQ(Edr_Internal_getViewFromFrame(top_, topRoot_), nullptr);  // the root holds no View
  // No reference comes with the document here, so nothing is given back, unlike
  // Edr_getFrameFromDoc below.
  EXPECT_EQ(Edr_getDocFromView(top_, view_), nested_);
  EXPECT_EQ(Edr_getDocFromView(top_, frame_), nullptr);
  EXPECT_EQ(Edr_getDocFromFrame(top_, frame_), nested_);
  EXPECT_EQ(Edr_getViewFromFrame(nullptr, frame_), nullptr);

  Edr_Object *parentView = reinterpret_cast<Edr_Object *>(1);
  EXPECT_EQ(Edr_getParentView(nested_, &parentView), 0);
  EXPECT_EQ(parentView, view_);
  // The View belongs to the parent document, so its handle is released against top_ and not
  // nested_.
  Edr_Obj_releaseHandle(top_, parentView);
  // parentView still holds the old address, so the null that follows shows that the call clears
  // its output.
  EXPECT_EQ(Edr_getParentView(top_, &parentView), 0);  // a top-level document
  EXPECT_EQ(parentView, nullptr);

  Edr *parent = nullptr;
  Edr_Object *frame = nullptr;
  ASSERT_EQ(Edr_getFrameFromDoc(nested_, &parent, &frame), 0);
  EXPECT_EQ(parent, top_);
  EXPECT_EQ(frame, frame_);
  Edr_Obj_releaseHandle(top_, frame);
  // Edr_getFrameFromDoc hands out a reference on the parent document besides the frame's handle;
  // both have to go back.
  Edr_destroy(parent);
  ASSERT_EQ(Edr_getFrameFromDoc(top_, &parent, &frame), 0);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(Edr_getFrameFromDoc(nullptr, &parent, &frame), 8);

  Edr_Object *image = Edr_getImageFromGroup(top_, frame_);
  EXPECT_EQ(image, view_);
  Edr_Obj_releaseHandle(top_, image);
}

TEST_F(Views, ChangingTheViewKeepsAHeldDocumentAndDestroysALoneOneOnAJob) {
  Edr_Object *root = nullptr;
  Edr *second = create(&root);
  Edr_Obj_releaseHandle(second, root);
  // nested_ now has three references: the fixture's, the View's and this one. The change below
  // drops the View's, and two remain.
  Edr_createReference(nested_);  // another strong reference on the old document
  // Only a difference is checked later, because a 16-bit counter may wrap and need not be larger.
  const uint16_t before = top_->treeChangeCounter;
  ASSERT_EQ(Edr_Obj_changeView(ctx_, top_, view_, second, 2, 5), 0);
  EXPECT_EQ(Edr_getDocFromView(top_, view_), second);
  EXPECT_EQ(Edr_getViewData(view_)->section, 2);
  EXPECT_EQ(Edr_getViewData(view_)->page, 5);
  EXPECT_NE(top_->treeChangeCounter, before);
  EXPECT_EQ(second->parent, top_);
  EXPECT_EQ(second->nestedDepth, top_->nestedDepth + 1);
  EXPECT_EQ(g_watch.tornDown.load(), 0);
  // The old document lives on, no longer hanging from the View.
  Edr_Object *parentView = nullptr;
  EXPECT_EQ(Edr_getParentView(nested_, &parentView), 0);
  EXPECT_EQ(parentView, nullptr);
  EXPECT_TRUE(Edr_isTop(nested_));
  Edr_destroy(nested_);  // the reference taken above

  // The second document's only other reference goes; changing away from it tears it down on a worker job.
  Edr_destroy(second);
  Edr_Object *r = nullptr;
  Edr *third = create(&r);
  Edr_Obj_releaseHandle(third, r);
  ASSERT_EQ(Edr_Obj_changeView(ctx_, top_, view_, third, 0, 0), 0);
  ASSERT_TRUE(eventually([] { return g_watch.tornDown.load() == 1; }));
  // The job's thread carries the job's name, which tells a teardown on a worker from one on the
  // test's own thread.
  EXPECT_EQ(g_watch.thread, worker::kDestroyDocument.name);
  // Waited for separately: the plugin's destroy function is only the first step of teardown, so
  // the job may still be running when tornDown reaches 1.
  EXPECT_TRUE(eventually([this] { return runningDocJobs() == 0; }));
  Edr_destroy(third);
  EXPECT_EQ(Edr_getDocFromView(top_, view_), third);                   // the View keeps it
  EXPECT_EQ(Edr_Obj_changeView(ctx_, top_, frame_, third, 0, 0), 16);  // not a View
}

TEST_F(Views, WithoutJobsTheOldDocumentGoesAtOnce) {
  Edr_Object *r = nullptr;
  Edr *second = create(&r);
  Edr_Obj_releaseHandle(second, r);
  Edr *third = create(&r);
  Edr_Obj_releaseHandle(third, r);
  // nested_ loses the View's reference but keeps the fixture's, so this change tears nothing down.
  ASSERT_EQ(Edr_Obj_changeView(ctx_, top_, view_, second, 0, 0), 0);
  Edr_destroy(second);  // the View holds the last reference
  Edr_Services_installJobs(nullptr);
  ASSERT_EQ(Edr_Obj_changeView(ctx_, top_, view_, third, 0, 0), 0);
  // No waiting here: the teardown has finished its plugin step by the time Edr_Obj_changeView
  // returns.
  EXPECT_EQ(g_watch.tornDown.load(), 1);
  EXPECT_NE(g_watch.thread, worker::kDestroyDocument.name);
  EXPECT_EQ(runningDocJobs(), 0);
  Edr_destroy(third);
  Edr_Services_installJobs(Edr_Services_workerJobs());
}

TEST_F(Views, ATrailThroughAViewReachesTheNestedDocument) {
  // Only there to take index 0 under the nested root, so that b gets index 1 and the trail shows a
  // position other than 0.
  Edr_Object *a = kept(nested_, nestedRoot_);
  Edr_Object *b = kept(nested_, nestedRoot_);
  Edr_Object *target = kept(nested_, b);
  (void)a;
  Edr_NodeTrail *trail = nullptr;
  Edr *start = nullptr;
  // The last argument, 1, lets the trail climb through the View into the parent. The document it
  // starts from comes back with a reference to give up.
  ASSERT_EQ(Edr_NodeTrail_createFromHandle(nested_, target, &trail, &start, 1), 0);
  EXPECT_EQ(start, top_);
  Edr_destroy(start);
  char16_t *text = nullptr;
  ASSERT_EQ(Edr_NodeTrail_toString(top_, trail, &text), 0);
  EXPECT_EQ(std::u16string(text), u"0,0,0,0,1,0");  // root, frame, View, nested root, b, target
  Pal_Mem_free(text);
  Edr_Object *found = nullptr;
  Edr *reached = nullptr;
  ASSERT_EQ(Edr_NodeTrail_getHandle(top_, trail, &found, &reached), 0);
  EXPECT_EQ(found, target);
  EXPECT_EQ(reached, nested_);
  // The handle belongs to the document reached, so it is released before that document's
  // reference.
  Edr_Obj_releaseHandle(reached, found);
  Edr_destroy(reached);
  Edr_NodeTrail_destroy(trail);
  // Without crossing, the trail starts at the nested root.
  ASSERT_EQ(Edr_NodeTrail_createFromHandle(nested_, target, &trail, nullptr, 0), 0);
  ASSERT_EQ(Edr_NodeTrail_toString(nested_, trail, &text), 0);
  // The last three steps of the longer trail: nested root 0, b 1, target 0.
  EXPECT_EQ(std::u16string(text), u"0,1,0");
  Pal_Mem_free(text);
  Edr_NodeTrail_destroy(trail);
}

TEST_F(Views, DocumentObjectsFollowTheirChildRules) {
  EXPECT_EQ(Edr_getDocumentElement(nested_), nullptr);
  EXPECT_EQ(Edr_getContentObject(nested_), nullptr);
  Edr_Object *window = Edr_getWindowObject(nested_);
  EXPECT_EQ(window, nestedRoot_);
  Edr_Obj_releaseHandle(nested_, window);
  Edr_Object *document = kept(nested_, nestedRoot_);
  Edr_Object *empty = kept(nested_, document);
  Edr_Object *lastEmpty = kept(nested_, document);
  Edr_Object *element = Edr_getDocumentElement(nested_);
  EXPECT_EQ(element, lastEmpty);  // no child has children: the last group child
  Edr_Obj_releaseHandle(nested_, element);
  // The document element has no children yet, so there is no content object.
  EXPECT_EQ(Edr_getContentObject(nested_), nullptr);
  Edr_Object *head = kept(nested_, lastEmpty);
  element = Edr_getDocumentElement(nested_);
  EXPECT_EQ(element, lastEmpty);  // the first child that has children
  Edr_Obj_releaseHandle(nested_, element);
  Edr_Object *content = Edr_getContentObject(nested_);
  EXPECT_EQ(content, head);  // alone: the first child
  Edr_Obj_releaseHandle(nested_, content);
  Edr_Object *body = kept(nested_, lastEmpty);
  content = Edr_getContentObject(nested_);
  EXPECT_EQ(content, body);  // else the second
  Edr_Obj_releaseHandle(nested_, content);
  Edr_Object *documentObject = Edr_getDocumentObject(nested_);
  EXPECT_EQ(documentObject, document);
  Edr_Obj_releaseHandle(nested_, documentObject);
  (void)empty;

  EXPECT_EQ(Edr_getScriptContext(nested_), nullptr);
  // Any non-null pointer will do, as the value is only stored and compared. It is cleared again
  // before teardown could meet it.
  nested_->scriptContext = &g_watch;
  EXPECT_EQ(Edr_getScriptContext(nested_), &g_watch);
  nested_->scriptContext = nullptr;
}

TEST_F(Views, UrlsResolveAgainstTheSourceOrAreCopied) {
  Url *relative = Url_create(u"page.html");
  ASSERT_NE(relative, nullptr);
  Url *out = nullptr;
  // The internal resolver is called with the document's read lock held, while Edr_setSourceUrl
  // below is called without it.
  Edr_readLockDocument(nested_);
  ASSERT_EQ(Edr_Internal_resolveUrl(nested_, relative, &out), 0);
  Edr_readUnlockDocument(nested_);
  char16_t *text = Url_toString(out, Url_Segment_All);
  EXPECT_EQ(std::u16string(text), u"page.html");  // neither base nor source: a plain copy
  EXPECT_NE(out, relative);
  Pal_Mem_free(text);
  Url_destroy(out);
  Url *source = Url_create(u"file:///tmp/dir/index.html");
  ASSERT_EQ(Edr_setSourceUrl(nested_, source), 0);
  Edr_readLockDocument(nested_);
  ASSERT_EQ(Edr_Internal_resolveUrl(nested_, relative, &out), 0);
  Edr_readUnlockDocument(nested_);
  text = Url_toString(out, Url_Segment_All);
  EXPECT_EQ(std::u16string(text), u"file:///tmp/dir/page.html");
  Pal_Mem_free(text);
  Url_destroy(out);
  Url_destroy(source);
  Url_destroy(relative);
}

// The document's own queue with a handler that records each document event as the dispatcher would take it.
class ObjectEvents : public Views {
 protected:
  // Set in the constructor because Views::SetUp reads it.
  ObjectEvents() { mainQueue_ = true; }
  void SetUp() override {
    Views::SetUp();
    ASSERT_EQ(Event_initialise(ctx_, &nested_->eventQueue), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, nested_->eventQueue, Event_Type_Document, record, this), 0);
  }
  void TearDown() override {
    // Pending events may hold references on objects of nested_. Letting the handler drain them
    // first means those are given back while the document is alive.
    Event_waitQueueEmpty(nested_->eventQueue);
    EXPECT_EQ(Event_finalise(&nested_->eventQueue), 0);
    Views::TearDown();
  }
  static void record(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<ObjectEvents *>(user);
    Edr_DomEvent e = *static_cast<const Edr_DomEvent *>(event->data);
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->seen_.push_back(e);
    }
    // An event with holdsTarget set carries a reference that passes to the handler. Without this
    // release the object's count would stay above 1.
    if (e.holdsTarget) Edr_Obj_releaseHandle(self->nested_, e.target);
  }
  // Waits for the queue to empty, so events posted before the call are included. The list is never
  // cleared: sizes in the tests are running totals.
  std::vector<Edr_DomEvent> seen() {
    Event_waitQueueEmpty(nested_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::mutex mutex_;
  std::vector<Edr_DomEvent> seen_;
};

TEST_F(ObjectEvents, AnUpdateWithALowWordOf0PostsOnceUntilHandled) {
  Edr_Object *g = kept(nested_, nestedRoot_);
  // 0x100000000 has only bit 32 set, so its low 32 bits are 0.
  ASSERT_EQ(Edr_Obj_update(nested_, g, 0x100000000ull, 7), 0);
  // Bit 27 marks an update already posted. While it is set, the repeated call below succeeds
  // without posting.
  EXPECT_NE(g->header & (1u << 27), 0u);
  ASSERT_EQ(Edr_Obj_update(nested_, g, 0x100000000ull, 7), 0);
  ASSERT_EQ(seen().size(), 1u);
  ASSERT_EQ(Edr_Obj_updateLayout(nested_, g, 1, 0, 3), 0);  // a non-zero low word posts again
  std::vector<Edr_DomEvent> events = seen();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].eventClass, 5);
  EXPECT_EQ(events[0].type, 26);
  EXPECT_EQ(events[0].target, g);
  EXPECT_EQ(events[0].holdsTarget, 1);
  EXPECT_EQ(events[0].data.update.notifyManager, 0);
  EXPECT_EQ(events[0].data.update.updateNeeded, 1);
  EXPECT_EQ(events[0].data.update.value, 7);
  // The low word makes the difference: 0 in the first call gave notifyManager 0, 1 in the second
  // gives 1.
  EXPECT_EQ(events[1].data.update.notifyManager, 1);
  EXPECT_EQ(events[1].data.update.value, 3);
  EXPECT_EQ(countOf(g), 1u);  // the handler gave the events' references back
  // Once the handler cleared the bit, a low word of 0 posts again.
  g->header &= ~(1u << 27);
  ASSERT_EQ(Edr_Obj_update(nested_, g, 0, 0), 0);
  EXPECT_EQ(seen().size(), 3u);
}

TEST_F(ObjectEvents, ActivationHoldsTheObjectAndTheFramesLoadActivatesTheContent) {
  Edr_Object *g = kept(nested_, nestedRoot_);
  Edr_DomEvent click{};
  click.eventClass = 2;
  click.type = 20;
  // click names no target; the activation fills in g and takes a reference for the event.
  ASSERT_EQ(Edr_Obj_activate(nested_, g, &click), 0);
  std::vector<Edr_DomEvent> events = seen();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, g);
  EXPECT_EQ(events[0].holdsTarget, 1);
  EXPECT_EQ(countOf(g), 1u);

  // A nested document with a script context whose frames finished loading: its content object hears onload.
  Edr_Object *element = kept(nested_, g);
  // g is the root's first child and so the document object. element has children, which makes it
  // the document element, and body, its second child, is the content object.
  Edr_Object *head = kept(nested_, element);
  Edr_Object *body = kept(nested_, element);
  (void)head;
  nested_->scriptContext = &g_watch;
  checkFramesFinished(nested_);
  nested_->scriptContext = nullptr;
  events = seen();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].eventClass, 3);
  EXPECT_EQ(events[1].type, 0);
  EXPECT_EQ(events[1].target, body);

  // An object being destroyed takes no event.
  Edr_Object *going = kept(nested_, nestedRoot_);
  // Bit 29 marks an object being destroyed. It is set by hand here and cleared below, so that
  // TearDown releases an ordinary object.
  going->header |= 1u << 29;
  EXPECT_EQ(Edr_Obj_activate(nested_, going, &click), 0x601);
  EXPECT_EQ(Edr_Obj_update(nested_, going, 1, 0), 0x601);
  going->header &= ~(1u << 29);
  EXPECT_EQ(seen().size(), 2u);

  // Without a queue the reference goes back and the dispatcher's error comes out.
  Event_Queue *queue = nested_->eventQueue;
  nested_->eventQueue = nullptr;
  EXPECT_NE(Edr_Obj_activate(nested_, g, &click), 0);
  EXPECT_EQ(countOf(g), 1u);
  // Put back because TearDown waits on this queue and finalises it.
  nested_->eventQueue = queue;
}

TEST(MovieFrames, ForwardThroughTheVisualServices) {
  // With no visual services installed the call reports 0x8C00.
  EXPECT_EQ(Edr_movieFrameUpdate(1, nullptr, 2), 0x8C00);
  // Static because the callback is a lambda without captures, which can reach static locals but
  // not automatic ones.
  static const void *gotData = nullptr;
  static int32_t gotUpdate = 0, gotFrame = 0;
  Edr_VisualServices visual{};
  visual.displayMovieFrameUpdate = [](const void *data, int32_t update, int32_t frame) -> long {
    gotData = data;
    gotUpdate = update;
    gotFrame = frame;
    return 0;
  };
  Edr_Services_installVisual(&visual);
  int marker = 0;
  // The update comes first here but second in the callback, after the data pointer: (4, &marker,
  // 9) arrives as (&marker, 4, 9).
  EXPECT_EQ(Edr_movieFrameUpdate(4, &marker, 9), 0);
  // visual lives on this test's stack, so it is uninstalled before the test returns.
  Edr_Services_installVisual(nullptr);
  EXPECT_EQ(gotData, &marker);
  EXPECT_EQ(gotUpdate, 4);
  EXPECT_EQ(gotFrame, 9);
}

}  // namespace
