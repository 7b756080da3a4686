// The document tracker: tracked-document and document ids, listing documents, progress bookkeeping and the
// replacement of the main document.
#include "agents/progress.h"
#include "edr/docprops.h"
#include "engine_fixture.h"

namespace {

using edrtest::EngineTest;

// Drives the tracker that belongs to the context directly: a test adds a tracked document,
// attaches documents to its id as main, sub or pending, and then reads back the flags, ids and
// progress. Attaching does not hand a document over, so each test destroys what create() gave it,
// after removing the tracked entry.
class DocTrackerTest : public EngineTest {
 protected:
  DocTracker *tracker() { return ctx_->docTracker; }
  Edr *create() {
    Edr *doc = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
    return doc;
  }
};

// Id 2 is free again after the removal, but the next one handed out is 4: numbering goes on from
// the last id and does not fill the gap.
TEST_F(DocTrackerTest, IdsAreHandedOutInTurnAndAFreedIdIsNotReusedAtOnce) {
  int32_t ids[4] = {};
  for (int i = 0; i < 3; i++) ASSERT_EQ(DocTracker_add(tracker(), nullptr, 0, &ids[i]), 0);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  DocTracker_remove(tracker(), 2);
  ASSERT_EQ(DocTracker_add(tracker(), nullptr, 0, &ids[3]), 0);
  EXPECT_EQ(ids[3], 4);
  DocTracker_remove(tracker(), 0);  // nothing
  EXPECT_EQ(DocTracker_getDocInfo(tracker(), 0, 2), nullptr);
}

TEST_F(DocTrackerTest, DocumentsGetIdsFromTheTrackerAndAreFoundThroughIt) {
  int info = 0;
  int32_t id = 0;
  // The 7 given here has to be given again to find the entry: the lookup with 6 below gets null
  // for the same document.
  ASSERT_EQ(DocTracker_add(tracker(), &info, 7, &id), 0);
  Edr *a = create();
  Edr *b = create();
  EXPECT_EQ(Edr_getId(a), 1u);
  EXPECT_EQ(Edr_getId(b), 2u);
  ASSERT_EQ(DocTracker_setMainEdr(tracker(), id, a), 0);
  ASSERT_EQ(DocTracker_addSubEdr(tracker(), id, b), 0);
  EXPECT_EQ(DocTracker_getDocInfoFromEdr(tracker(), 7, a), &info);
  EXPECT_EQ(DocTracker_getDocInfoFromEdr(tracker(), 6, a), nullptr);
  EXPECT_EQ(DocTracker_getIdFromEdr(tracker(), 7, b), id);
  EXPECT_EQ(DocTracker_getEdrFlags(tracker(), 7, reinterpret_cast<Edr_WeakRef *>(b)), doctracker::kSub);
  // Main and sub document share the progress of their tracked document. Each attached document
  // adds one load to it, which makes the maximum of 2 checked below.
  EXPECT_EQ(Edr_getProgress(a), Edr_getProgress(b));
  int32_t current = 0;
  int32_t maximum = 0;
  ASSERT_EQ(Progress_get(Edr_getProgress(a), doctracker::kTaskLoads, &current, &maximum), 0);
  EXPECT_EQ(maximum, 2);
  // The result has the same address as the document but is a reference of its own, released with
  // Edr_WeakRef_destroy.
  Edr_WeakRef *weak = DocTracker_getEdrRefFromEdrId(tracker(), Edr_getId(b));
  EXPECT_EQ(weak, reinterpret_cast<Edr_WeakRef *>(b));
  Edr_WeakRef_destroy(weak);
  // A new document id skips those still listed.
  uint32_t next = 0;
  ASSERT_EQ(DocTracker_getNewEdrId(tracker(), &next), 0);
  EXPECT_EQ(next, 3u);

  EXPECT_EQ(DocTracker_removeSubEdr(tracker(), id, b), 0);
  EXPECT_EQ(DocTracker_removeSubEdr(tracker(), id, b), doctracker::kErrNotListed);
  ASSERT_EQ(Progress_get(Edr_getProgress(a), doctracker::kTaskLoads, &current, &maximum), 0);
  EXPECT_EQ(current, 2);  // advanced for both removals, never past the maximum
  EXPECT_EQ(DocTracker_addSubEdr(tracker(), 99, b), doctracker::kErrNoSuchId);
  DocTracker_remove(tracker(), id);
  Edr_destroy(a);
  Edr_destroy(b);
}

// A pending document brings a progress of its own, and cancelling puts the earlier one back. The
// cancelled document is not dropped at once: it stays listed, flagged as deleting, until
// DocTracker_deleted is told that it has gone.
TEST_F(DocTrackerTest, CancellingAPendingReplacementRestoresTheProgressAndMarksItDeleted) {
  int32_t id = 0;
  ASSERT_EQ(DocTracker_add(tracker(), nullptr, 0, &id), 0);
  Edr *main = create();
  Edr *pending = create();
  ASSERT_EQ(DocTracker_setMainEdr(tracker(), id, main), 0);
  Progress *before = DocTracker_getProgress(tracker(), id);
  ASSERT_EQ(DocTracker_setPending(tracker(), id, pending), 0);
  Progress *during = DocTracker_getProgress(tracker(), id);
  EXPECT_NE(during, before);
  DocTracker_cancelPending(tracker(), id);
  Progress *after = DocTracker_getProgress(tracker(), id);
  EXPECT_EQ(after, before);
  EXPECT_EQ(DocTracker_getEdrFlags(tracker(), 0, reinterpret_cast<Edr_WeakRef *>(pending)),
            doctracker::kMain | doctracker::kDeleting);
  EXPECT_EQ(DocTracker_deleted(tracker(), id, reinterpret_cast<Edr_WeakRef *>(pending)), 1);
  // before and after are the same object, yet both are released: each DocTracker_getProgress call
  // gives a reference of its own.
  for (Progress *p : {before, during, after}) Progress_destroy(p);
  DocTracker_remove(tracker(), id);
  Edr_destroy(main);
  Edr_destroy(pending);
}

// The pending document ends with the main flag alone. The old main document keeps its main flag
// and gains the deleting one, so code that looks for the current main document has to test both
// flags.
TEST_F(DocTrackerTest, ReplacingWithThePendingDocumentMarksTheOthersDeleted) {
  int32_t id = 0;
  ASSERT_EQ(DocTracker_add(tracker(), nullptr, 0, &id), 0);
  Edr *main = create();
  Edr *pending = create();
  ASSERT_EQ(DocTracker_setMainEdr(tracker(), id, main), 0);
  ASSERT_EQ(DocTracker_setPending(tracker(), id, pending), 0);
  ASSERT_EQ(DocTracker_replaceWithPending(tracker(), id), 0);
  EXPECT_EQ(DocTracker_getEdrFlags(tracker(), 0, reinterpret_cast<Edr_WeakRef *>(pending)), doctracker::kMain);
  EXPECT_EQ(DocTracker_getEdrFlags(tracker(), 0, reinterpret_cast<Edr_WeakRef *>(main)),
            doctracker::kMain | doctracker::kDeleting);
  EXPECT_EQ(DocTracker_replaceWithPending(tracker(), 42), doctracker::kErrNoSuchId);
  DocTracker_remove(tracker(), id);
  Edr_destroy(main);
  Edr_destroy(pending);
}

TEST_F(DocTrackerTest, TheLastLayoutOfATrackedDocumentIsAnnounced) {
  int32_t id = 0;
  ASSERT_EQ(DocTracker_add(tracker(), nullptr, 0, &id), 0);
  Edr *doc = create();
  ASSERT_EQ(DocTracker_setMainEdr(tracker(), id, doc), 0);
  // The report is built by hand and passed straight to the tracker, so no layout has to run. With
  // just one document attached, its completion is also the last one, and exactly one announcement
  // is expected.
  Edr_Event_Information info = {edr_event::kInfoLayoutComplete, reinterpret_cast<Edr_WeakRef *>(doc), 0};
  Event_Record event = {};
  event.type = Event_Type_Information;
  event.data = &info;
  DocTracker_handleEvent(tracker(), &event);
  std::vector<int32_t> codes = infoCodesFor(Edr_getId(doc));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], edr_event::kInfoAllLayoutsComplete);
  DocTracker_remove(tracker(), id);
  Edr_destroy(doc);
}

TEST_F(DocTrackerTest, ProgressReachesTheHostAsInformationAboutNoDocument) {
  Progress *progress = nullptr;
  ASSERT_EQ(Progress_create(ctx_, &progress), 0);
  // Drops whatever was recorded up to here, so that the list compared below holds only what
  // Progress_changed sends. Id 0 stands for no document, as the ids of documents start at 1.
  clearEvents();
  EXPECT_EQ(Progress_changed(progress), 0);
  std::vector<int32_t> codes = infoCodesFor(0);
  EXPECT_EQ(codes, std::vector<int32_t>{Progress_Info_Changed});
  Progress_destroy(progress);
}

long countDocs(void *data, int32_t, int32_t, void *) {
  // The caller's counter comes in through data, and the result of 0 lets the walk go on to the
  // next entry.
  ++*static_cast<int *>(data);
  return 0;
}

TEST_F(DocTrackerTest, RemovingAllDocumentsCallsBackForEach) {
  int32_t id = 0;
  for (int i = 0; i < 3; i++) ASSERT_EQ(DocTracker_add(tracker(), nullptr, 0, &id), 0);
  int seen = 0;
  ASSERT_EQ(DocTracker_iterateDocs(tracker(), countDocs, &seen), 0);
  EXPECT_EQ(seen, 3);
  // Counting starts again from 0, and the second count of 3 also shows that the plain iteration
  // before it removed nothing.
  seen = 0;
  ASSERT_EQ(DocTracker_removeAllDocs(tracker(), countDocs, &seen), 0);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(DocTracker_getFrontDocInfo(tracker()), nullptr);
}

}  // namespace
