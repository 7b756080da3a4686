// The document record: strong and weak references, tombstones, the document list, plugins and teardown on
// a job's own thread.
#include <cstring>
#include <thread>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/services.h"
#include "edr_fixture.h"
#include "engine_fixture.h"

namespace {

// The document record on the real runtime: the tracker hands out the ids and the main queue carries the
// information events.
class DocumentTest : public edrtest::EngineTest {
 protected:
  // Tests that look at the document list, the plugin hook or the job count call this first; until
  // then cde_ is null.
  void withLoader() { cde_ = ctx_->loader; }
  Edr *create() {
    Edr *doc = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
    return doc;
  }
  // Counts the information events with code 3 seen so far. The queue is drained first, because an
  // event still waiting there would be missed and the count would depend on timing.
  int information3() {
    Event_waitQueueEmpty(ctx_->eventQueue);
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const edrtest::Seen &s : seen_) n += s.type == Event_Type_Information && s.code == 3;
    return n;
  }

  Cde_State *cde_ = nullptr;
};

TEST_F(DocumentTest, CreationSetsTheInitialState) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  EXPECT_EQ(doc->strongCount, 1);
  EXPECT_EQ(doc->weakCount, 0);
  EXPECT_EQ(doc->frameCount, 1);
  EXPECT_EQ(doc->manager.activityCount, 1);
  EXPECT_EQ(doc->classWord, 0x7FFFFFE0);
  EXPECT_EQ(doc->lastUniqueId, -1);
  EXPECT_EQ(doc->lastSaveTime, -1);
  EXPECT_EQ(doc->lastModified, -1);
  EXPECT_EQ(doc->docType, 321);
  EXPECT_EQ(doc->referrerPolicy, 3);
  EXPECT_EQ(doc->autoDisplay, 1);
  EXPECT_EQ(std::u16string(doc->baseTarget), u"_self");
  EXPECT_EQ(Edr_getId(doc), 1u);
  EXPECT_EQ(root, Edr_getRootGroup(doc));
  EXPECT_EQ(root->header, 0x40100011u);
  EXPECT_TRUE(Edr_isTop(doc));
  // Edr_create handed out a claimed handle for the root, so it is given back before the document
  // goes.
  Edr_Obj_releaseHandle(doc, root);
  EXPECT_EQ(Edr_destroy(doc), 0);
  // doc still holds the old address here, so the null check below shows that a failed creation
  // clears the out pointer.
  EXPECT_EQ(Edr_create(nullptr, &doc, &root), 16);
  EXPECT_EQ(doc, nullptr);
}

TEST_F(DocumentTest, NullAndExtraReleasesDoNothing) {
  EXPECT_EQ(Edr_destroy(nullptr), 0);
  Edr_WeakRef_destroy(nullptr);
  // A non-null start value shows that the call itself writes null, instead of leaving the variable
  // untouched.
  Edr *doc = reinterpret_cast<Edr *>(0x1);
  ASSERT_EQ(Edr_WeakRef_getEdr(nullptr, &doc), 0);
  EXPECT_EQ(doc, nullptr);

  doc = create();
  // This release never takes the last reference: at a count of 1 it answers 0 and changes nothing.
  // With a second reference it answers 1 and the count falls from 2 to 1.
  EXPECT_EQ(Edr_removeReferenceFL(doc), 0);
  EXPECT_EQ(doc->strongCount, 1);
  Edr_createReference(doc);
  EXPECT_EQ(Edr_removeReferenceFL(doc), 1);
  EXPECT_EQ(doc->strongCount, 1);
  Edr_destroy(doc);
}

TEST_F(DocumentTest, AWeakReferenceHeldPastTeardownKeepsATombstone) {
  Edr *doc = create();
  Edr_WeakRef *weak = nullptr;
  ASSERT_EQ(Edr_WeakRef_create(&weak, doc), 0);
  Edr *strong = nullptr;
  ASSERT_EQ(Edr_WeakRef_getEdr(weak, &strong), 0);
  EXPECT_EQ(strong, doc);
  // Getting the document from a weak reference added a strong one. It must go back, or the destroy
  // below would not be the last release and no teardown would follow.
  Edr_destroy(strong);
  EXPECT_TRUE(Edr_WeakRef_compareEdr(weak, doc));

  Edr_destroy(doc);
  EXPECT_EQ(information3(), 1);
  ASSERT_EQ(Edr_WeakRef_getEdr(weak, &strong), 0);
  EXPECT_EQ(strong, nullptr);
  // The id is still readable through the weak reference after the document itself can no longer be
  // reached.
  EXPECT_EQ(Edr_getIdWeak(weak), 1u);
  Edr_WeakRef_destroy(weak);  // frees the tombstone: the sanitizer build sees no leak
}

TEST_F(DocumentTest, InformationThreeIsSentOnlyWithWeakReferencesAndAnOpenQueue) {
  Edr *doc = create();
  // A temporary document reports no layout completion at teardown, whose event would hold a weak reference.
  ASSERT_EQ(Edr_setTemporary(doc), 0);
  Edr_destroy(doc);
  EXPECT_EQ(information3(), 0);

  // With the queue frozen the event is not sent, even though this document, unlike the one above,
  // has a weak reference at teardown.
  Event_freeze(ctx_->eventQueue);
  doc = create();
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_create(&weak, doc);
  Edr_destroy(doc);
  EXPECT_EQ(information3(), 0);
  Edr_WeakRef_destroy(weak);
}

TEST_F(DocumentTest, TopOfATopDocumentIsItselfWithOneMoreReference) {
  Edr *doc = create();
  Edr *top = nullptr;
  ASSERT_EQ(Edr_getTop(doc, &top), 0);
  EXPECT_EQ(top, doc);
  EXPECT_EQ(doc->strongCount, 2);
  // Returns the reference that Edr_getTop added. The parent asked for next is null, so there is
  // nothing to return for it.
  Edr_destroy(top);
  Edr *parent = reinterpret_cast<Edr *>(0x1);
  ASSERT_EQ(Edr_getParent(doc, &parent), 0);
  EXPECT_EQ(parent, nullptr);
  Edr_destroy(doc);
}

TEST_F(DocumentTest, FrameCountRunsToMinusOneAndThenStops) {
  Edr *doc = create();
  EXPECT_EQ(Edr_incFramesRefCount(doc), 2);
  EXPECT_EQ(Edr_decFramesRefCount(doc), 1);
  EXPECT_EQ(Edr_decFramesRefCount(doc), 0);
  // Once the count reaches -1 it is stuck: a further decrement and even an increment both answer
  // -1.
  EXPECT_EQ(Edr_decFramesRefCount(doc), -1);
  EXPECT_EQ(Edr_decFramesRefCount(doc), -1);
  EXPECT_EQ(Edr_incFramesRefCount(doc), -1);
  Edr_destroy(doc);
}

// Walk callback that counts its visit in data and then asks for the end. It returns 0, so the walk
// reports success and not an error.
long stopAtFirst(Edr *, void *data, int *stop) {
  ++*static_cast<int *>(data);
  *stop = 1;
  return 0;
}
long countAll(Edr *, void *data, int *) {
  ++*static_cast<int *>(data);
  return 0;
}

TEST_F(DocumentTest, TheListIsWalkedInOrderAndEveryReferenceReleased) {
  withLoader();
  Edr *a = create();
  Edr *b = create();
  Edr *c = create();
  EXPECT_EQ(cde_->docListHead, a);
  EXPECT_EQ(a->listOrdinal, 1u);
  EXPECT_EQ(c->listOrdinal, 3u);
  int visited = 0;
  ASSERT_EQ(Edr_DocList_traverse(ctx_, stopAtFirst, &visited), 0);
  EXPECT_EQ(visited, 1);
  visited = 0;
  ASSERT_EQ(Edr_DocList_traverse(ctx_, countAll, &visited), 0);
  EXPECT_EQ(visited, 3);
  // Both walks, the one stopped early and the full one, must have given back the references they
  // took, leaving just the creator's.
  for (Edr *d : {a, b, c}) EXPECT_EQ(d->strongCount, 1);
  EXPECT_EQ(Edr_DocList_traverse(nullptr, countAll, &visited), 16);
  Edr_destroy(b);
  // Taking b out of the middle links a directly to c.
  EXPECT_EQ(cde_->docListHead->listNext, c);
  Edr_destroy(a);
  Edr_destroy(c);
}

int g_pluginDestroyed = 0;
// The destroy function doubles as the plugin's key: Edr_getPlugin finds the record by comparing
// this pointer, as the lookups with destroyPlugin and otherDestroy show.
struct Plugin {
  Edr_PluginDestroyFn destroy;
};
void destroyPlugin(void *plugin) {
  g_pluginDestroyed++;
  Pal_Mem_free(plugin);
}
long goodPlugin(WenaxContext *, Edr *, void **slot) {
  Plugin *p = static_cast<Plugin *>(Pal_Mem_malloc(sizeof(Plugin)));
  p->destroy = destroyPlugin;
  *slot = p;
  return 0;
}
long badPlugin(WenaxContext *, Edr *, void **) { return 4242; }
void otherDestroy(void *) {}

TEST_F(DocumentTest, PluginsAreMadeWithTheDocumentAndAFailingOneFailsIt) {
  withLoader();
  cde_->documentPlugin = badPlugin;
  Edr *doc = reinterpret_cast<Edr *>(0x1);
  // The plugin's own error comes back unchanged, the out pointer is cleared and the half-made
  // document is not left in the list.
  EXPECT_EQ(Edr_create(ctx_, &doc, nullptr), 4242);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(cde_->docListHead, nullptr);

  cde_->documentPlugin = goodPlugin;
  doc = create();
  EXPECT_NE(Edr_getPlugin(doc, destroyPlugin), nullptr);
  EXPECT_EQ(Edr_getPlugin(doc, otherDestroy), nullptr);
  g_pluginDestroyed = 0;
  Edr_destroy(doc);
  EXPECT_EQ(g_pluginDestroyed, 1);
}

// A fake worker pool: one job stands for the loader, and the thread that "runs" it is marked.
struct FakePool {
  int shutdowns = 0;
  int joins = 0;
  int detaches = 0;
  int created = 0;
  // Makes fakeCreate fail with 55 before it records or runs anything.
  bool refuse = false;
  std::string name;
  Edr_JobFn done = nullptr;
  void *data = nullptr;
};
FakePool g_pool;
// One copy per thread, starting as false: only a thread that sets it counts as the loader, and
// nothing has to reset it afterwards.
thread_local bool t_runsLoader = false;
// Just a token to compare; the fake functions never follow this pointer.
Worker_Job *const kLoaderJob = reinterpret_cast<Worker_Job *>(0x1000);

// Runs main at once on the calling thread but only stores done, so a test can choose the thread
// and the moment for the second step.
long fakeCreate(WenaxContext *, const char *name, int32_t, Edr_JobFn main, Edr_JobFn done, void *data) {
  if (g_pool.refuse) return 55;
  g_pool.created++;
  g_pool.name = name;
  main(data);
  g_pool.done = done;
  g_pool.data = data;
  return 0;
}
long fakeShutdown(Worker_Job *) {
  g_pool.shutdowns++;
  return 0;
}
long fakeJoin(Worker_Job *) {
  // Joining the job from its own thread would wait for ever.
  EXPECT_FALSE(t_runsLoader);
  g_pool.joins++;
  return 0;
}
long fakeDetach(Worker_Job *) {
  g_pool.detaches++;
  return 0;
}
int fakeRunsHere(Worker_Job *job) { return job == kLoaderJob && t_runsLoader; }

class TeardownThreadTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    g_pool = FakePool{};
    jobs_.createDetached = fakeCreate;
    jobs_.shutdown = fakeShutdown;
    jobs_.join = fakeJoin;
    jobs_.detach = fakeDetach;
    jobs_.runsOnCallingThread = fakeRunsHere;
    Edr_Services_installJobs(&jobs_);
    withLoader();
  }
  void TearDown() override {
    // The installed pointer refers to the jobs_ member, so it is withdrawn before the fixture is
    // destroyed.
    Edr_Services_installJobs(nullptr);
    DocumentTest::TearDown();
  }
  Edr_JobServices jobs_{};
};

TEST_F(TeardownThreadTest, TheLastReleaseOnTheLoaderThreadHandsTeardownToADetachedJob) {
  Edr *doc = create();
  doc->loaderJob = kLoaderJob;
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_create(&weak, doc);
  std::thread loader([&] {
    t_runsLoader = true;
    Edr_destroy(doc);
  });
  loader.join();
  EXPECT_EQ(g_pool.created, 1);
  EXPECT_EQ(g_pool.name, "(void(*)(void*))destroyDocCallback");
  EXPECT_EQ(cde_->runningDocJobs, 1);
  // The reference is kept for the pending job: the document stays alive until done has run, and
  // nothing has been joined yet.
  EXPECT_EQ(doc->strongCount, 1);
  EXPECT_EQ(g_pool.joins, 0);

  // A fresh thread has t_runsLoader false, so teardown may join the loader's job here without
  // waiting for itself.
  std::thread job([] { g_pool.done(g_pool.data); });
  job.join();
  EXPECT_EQ(cde_->runningDocJobs, 0);
  EXPECT_EQ(g_pool.shutdowns, 1);
  EXPECT_EQ(g_pool.joins, 1);
  EXPECT_EQ(g_pool.detaches, 0);
  Edr *strong = nullptr;
  Edr_WeakRef_getEdr(weak, &strong);
  EXPECT_EQ(strong, nullptr);
  Edr_WeakRef_destroy(weak);
}

TEST_F(TeardownThreadTest, WithoutAJobTheLoaderThreadTearsDownAndDetachesItsOwnJob) {
  g_pool.refuse = true;
  Edr *doc = create();
  doc->loaderJob = kLoaderJob;
  std::thread loader([&] {
    t_runsLoader = true;
    Edr_destroy(doc);
  });
  loader.join();
  EXPECT_EQ(cde_->runningDocJobs, 0);
  EXPECT_EQ(g_pool.joins, 0);
  // No job could be made, so teardown ran on the loader's own thread, where the job can only be
  // detached.
  EXPECT_EQ(g_pool.detaches, 1);
}

TEST_F(TeardownThreadTest, OtherThreadsTearDownAtOnceAndJoinTheLoader) {
  Edr *doc = create();
  doc->loaderJob = kLoaderJob;
  Edr_destroy(doc);
  EXPECT_EQ(g_pool.created, 0);
  EXPECT_EQ(g_pool.joins, 1);
}

}  // namespace
