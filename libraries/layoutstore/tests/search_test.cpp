// The page store's search operations: the fallbacks before any table exists, the table installed once per
// context (also when threads race to install it), and the wrappers reaching the engine's operations.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "layoutstore/search.h"
#include "store_fixture.h"

namespace {

using storetest::StoreTest;

struct Calls {
  int starts = 0;
  int executes = 0;
  int stops = 0;
  int32_t lastPage = -1;
  uint32_t lastFlags = 0;
};
Calls calls;

long fakeStart(Edr *, const char16_t *, int32_t page, const int32_t *, int32_t, int32_t, uint32_t flags) {
  calls.starts++;
  calls.lastPage = page;
  calls.lastFlags = flags;
  return 4108;  // an engine answer goes back unchanged
}
long fakeExecute(Edr *, int32_t direction, void *, Edr_Layout_SearchResultFn, Edr_Layout_SearchClaimFn,
                 Edr_Layout_SearchReleaseFn) {
  calls.executes++;
  // Returning the direction lets the caller see that the argument arrived.
  return direction;
}
void fakeStop(Edr *) { calls.stops++; }
int fakeInProgress(Edr *) { return 1; }

class SearchTable : public StoreTest {
 protected:
  void TearDown() override {
    // The operations outlive a single test, so they are removed here, and the context's table is
    // dropped while the context still exists.
    Edr_Layout_installSearchOperations(nullptr);
    if (ctx_ != nullptr) Edr_Layout_searchFinalise(ctx_);
    StoreTest::TearDown();
  }
};

// Operations that would deliver something answer 4109, while the progress query and the stop
// position answer 0. The calls without a result must simply return.
TEST_F(SearchTable, WithoutSetUpEveryOperationAnswersAsWithoutSearch) {
  ASSERT_EQ(Edr_Layout_searchTable(ctx_), nullptr);
  const int32_t at[2] = {0, 0};
  EXPECT_EQ(Edr_Layout_search(doc_, 0, nullptr, nullptr, nullptr, nullptr), 4109);
  EXPECT_EQ(Edr_Layout_searchStart(doc_, u"x", 0, at, 0, 0, 0), 4109);
  EXPECT_EQ(Edr_Layout_searchInProgress(doc_), 0);
  EXPECT_EQ(Edr_Layout_searchResume(doc_, 0, 0, 0, 0, 0), 4109);
  EXPECT_EQ(Edr_Layout_searchGotoPage(doc_, 0, 0, 0, 0, 0), 4109);
  EXPECT_EQ(Edr_Layout_searchGetResultInfo(doc_, 0, nullptr, nullptr, nullptr, nullptr), 4109);
  EXPECT_EQ(Edr_Layout_searchSetCurrentListResult(doc_, 0, 0, 0, 0, 0), 4109);
  EXPECT_EQ(Edr_Layout_searchGetText(doc_, 0, 0, 0, nullptr, nullptr), 4109);
  EXPECT_EQ(Edr_Layout_searchSetStopPosition(doc_, 0, 0, 0), 0);
  Edr_Layout_searchStop(doc_);
  Edr_Layout_searchDestroy(doc_);
  Edr_Layout_searchRestoreHighlight(doc_);
  Edr_Layout_splSearchSetCurrentPage(doc_, 0, 0, 0, 0, 0);
  // No document: the same answers.
  EXPECT_EQ(Edr_Layout_search(nullptr, 0, nullptr, nullptr, nullptr, nullptr), 4109);
  EXPECT_EQ(Edr_Layout_searchInProgress(nullptr), 0);
  EXPECT_EQ(Edr_Layout_searchInit(nullptr), 0);
}

TEST_F(SearchTable, AnInstalledTableWithEmptySlotsStillFallsBack) {
  // No operations are installed, yet the init succeeds and makes a table whose slots are empty.
  ASSERT_EQ(Edr_Layout_searchInit(ctx_), 0);
  ASSERT_NE(Edr_Layout_searchTable(ctx_), nullptr);
  EXPECT_EQ(Edr_Layout_search(doc_, 0, nullptr, nullptr, nullptr, nullptr), 4109);
  EXPECT_EQ(Edr_Layout_searchInProgress(doc_), 0);
}

TEST_F(SearchTable, TheWrappersReachTheEngineAndASecondInitKeepsTheFirstTable) {
  Edr_Layout_SearchVTable ops{};
  ops.start = fakeStart;
  ops.execute = fakeExecute;
  ops.stop = fakeStop;
  ops.inProgress = fakeInProgress;
  Edr_Layout_installSearchOperations(&ops);
  // The record is shared by the whole file, so earlier calls are cleared before counting.
  calls = {};
  ASSERT_EQ(Edr_Layout_searchInit(ctx_), 0);
  const Edr_Layout_SearchVTable *first = Edr_Layout_searchTable(ctx_);
  ASSERT_NE(first, nullptr);
  // Removing the operations before the second init shows that the existing table is kept: a
  // rebuilt one would have lost the engine's functions used below.
  Edr_Layout_installSearchOperations(nullptr);
  EXPECT_EQ(Edr_Layout_searchInit(ctx_), 0);
  EXPECT_EQ(Edr_Layout_searchTable(ctx_), first);

  const int32_t at[2] = {3, 4};
  EXPECT_EQ(Edr_Layout_searchStart(doc_, u"word", 2, at, 0, 0, 5), 4108);
  EXPECT_EQ(calls.lastPage, 2);
  EXPECT_EQ(calls.lastFlags, 5u);
  EXPECT_EQ(Edr_Layout_search(doc_, 1, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Edr_Layout_searchInProgress(doc_), 1);
  Edr_Layout_searchStop(doc_);
  EXPECT_EQ(calls.starts, 1);
  EXPECT_EQ(calls.executes, 1);
  EXPECT_EQ(calls.stops, 1);
  // The model's visual services ask the same operations.
  const Edr_VisualServices *v = Edr_Layout_visualServices();
  ASSERT_NE(v->searchInProgress, nullptr);
  EXPECT_EQ(v->searchInProgress(doc_), 1);
  // Slots the engine left empty keep their fallbacks.
  EXPECT_EQ(Edr_Layout_searchGetText(doc_, 0, 0, 0, nullptr, nullptr), 4109);
}

TEST_F(SearchTable, ThreadsInstallingAtOnceLeaveOneTable) {
  for (int round = 0; round < 20; round++) {
    // Each round has to start without a table, or the threads would only find the one from the
    // round before.
    Edr_Layout_searchFinalise(ctx_);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the vector never grows, so no lock is needed.
    std::vector<const Edr_Layout_SearchVTable *> seen(8, nullptr);
    // Holds the threads back until all eight exist, so that their inits overlap as much as
    // possible.
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; i++)
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        EXPECT_EQ(Edr_Layout_searchInit(ctx_), 0);
        seen[i] = Edr_Layout_searchTable(ctx_);
      });
    go = true;
    // The joins come before the comparison because only then are all the elements written.
    for (std::thread &t : threads) t.join();
    for (const Edr_Layout_SearchVTable *t : seen) EXPECT_EQ(t, Edr_Layout_searchTable(ctx_));
    ASSERT_NE(Edr_Layout_searchTable(ctx_), nullptr);
  }
}

}  // namespace
