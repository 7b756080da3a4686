// The search driver over a recording stand-in of the layout search.
#include "search/cdesearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "store_fixture.h"

namespace {

using storetest::StoreTest;

// What the stand-in saw; one test at a time uses it.
struct Record {
  std::vector<std::string> calls;
  std::vector<Edr *> stopped;
  uint32_t flags = 0;
  int32_t x = 0, y = 0, startPage = -1;
  long startResult = 0;
  bool claimGiven = false;
  std::vector<int32_t> kinds;  // posted by the next step
  Edr *selectionCleared = nullptr;
};
// The operations are plain functions without a user pointer, so they can record only into a
// global. SetUp resets it for each test.
Record rec;

long fakeInit(WenaxContext *) {
  rec.calls.push_back("init");
  return 0;
}
int fakeActive(Edr *) { return 1; }
long fakeStart(Edr *, const char16_t *, int32_t startPage, const int32_t *, int32_t x, int32_t y, uint32_t flags) {
  rec.calls.push_back("start");
  rec.flags = flags;
  rec.x = x;
  rec.y = y;
  rec.startPage = startPage;
  return rec.startResult;
}
// Posts one result for each entry in rec.kinds, with page 7 and result numbers counting from 0,
// before it returns. A test can therefore check what was posted as soon as the step is done.
long fakeSearch(Edr *, int32_t direction, CdeSearch *driver, CdeSearch_PostFn post, CdeSearch_ClaimFn claim,
                CdeSearch_ReleaseFn release) {
  rec.calls.push_back("search " + std::to_string(direction));
  rec.claimGiven = claim != nullptr || release != nullptr;
  int32_t n = 0;
  for (int32_t kind : rec.kinds) post(driver, kind, 7, n++, direction);
  return 0;
}
void fakeStop(Edr *doc) {
  rec.calls.push_back("stop");
  rec.stopped.push_back(doc);
}
// A negative result fails without touching the outputs. Any other writes through all four pointers
// unchecked, so the driver must hand in real storage even when its own caller passed null.
long fakeInfo(Edr *, int32_t result, int32_t *page, int32_t box[4], int32_t *start, int32_t *end) {
  if (result < 0) return 4110;
  *page = 3;
  box[0] = 1, box[1] = 2, box[2] = 3, box[3] = 4;
  *start = 10;
  *end = 15;
  return 0;
}
long fakeClear(Edr *doc) {
  rec.selectionCleared = doc;
  return 0;
}

// The entries are matched to the operations by position, so their order must follow the
// declaration of the structure. The null entries stand for operations that are not provided.
const CdeSearch_LayoutOps kOps = {fakeInit, fakeActive, fakeStart, fakeSearch, fakeStop, nullptr, fakeInfo, nullptr,
                                  fakeClear};

struct Posted {
  int32_t status, zero, page, result, direction;
};
std::vector<Posted> posted;
void onResult(void *, CdeSearch *, int32_t status, int32_t zero, int32_t page, int32_t result, int32_t direction) {
  posted.push_back({status, zero, page, result, direction});
}

class SearchDriver : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    rec = Record{};
    posted.clear();
    CdeSearch_installLayoutOps(&kOps);
    ASSERT_EQ(CdeSearch_create(ctx_, onResult, nullptr, &driver_), 0);
  }
  // The driver is destroyed while the recording operations are still installed and before the base
  // fixture takes down the store.
  void TearDown() override {
    CdeSearch_destroy(driver_);
    CdeSearch_installLayoutOps(nullptr);
    StoreTest::TearDown();
  }
  long setup(Edr *doc, int caseFlag = 0, int option = 0) {
    const int32_t start[2] = {0, 0};
    return CdeSearch_setup(driver_, doc, u"table", caseFlag, 8, 24, option, 0, 0, 0, 2, start);
  }
  CdeSearch *driver_ = nullptr;
};

TEST_F(SearchDriver, AStepWithoutSetupOrAfterClearCallsNothing) {
  EXPECT_EQ(CdeSearch_search(driver_, 0), 0);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(CdeSearch_isUsable(driver_), 0);

  ASSERT_EQ(setup(doc_), 0);
  EXPECT_EQ(CdeSearch_isUsable(driver_), 1);
  CdeSearch_clear(driver_);
  // Setup and clear have recorded calls of their own. They are dropped so that the check after the
  // step sees only what the step did.
  rec.calls.clear();
  EXPECT_EQ(CdeSearch_search(driver_, 1), 0);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(CdeSearch_isUsable(driver_), 0);
}

TEST_F(SearchDriver, SetupPassesFlagsAndPositionsAndClearsTheSelection) {
  ASSERT_EQ(setup(doc_, 1, 1), 0);
  EXPECT_EQ((std::vector<std::string>{"init", "start"}), rec.calls);
  EXPECT_EQ(rec.selectionCleared, doc_);
  // The case flag gives bit 1 and the option bit 2, together 3. The positions are expected in
  // 16.16 fixed point, so 8 becomes 524288.
  EXPECT_EQ(rec.flags, 3u);
  EXPECT_EQ(rec.x, 8 << 16);
  EXPECT_EQ(rec.y, 24 << 16);
  EXPECT_EQ(rec.startPage, 2);

  ASSERT_EQ(setup(doc_, 0, 0), 0);
  EXPECT_EQ(rec.flags, 0u);
}

// A second setup stops the first search and lets its document go (the sanitizer build sees a reference kept).
TEST_F(SearchDriver, ASecondSetupStopsTheFirstAndDropsItsDocument) {
  Edr *other = nullptr;
  Edr_Object *otherRoot = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &other, &otherRoot), 0);
  ASSERT_EQ(setup(other), 0);
  ASSERT_EQ(setup(doc_), 0);
  // The first setup had nothing to stop, so the single entry is the other document, stopped by the
  // second setup.
  ASSERT_EQ(rec.stopped.size(), 1u);
  EXPECT_EQ(rec.stopped[0], other);
  Edr_Obj_releaseHandle(other, otherRoot);
  Edr_destroy(other);

  rec.stopped.clear();
  rec.startResult = 4108;
  EXPECT_EQ(setup(doc_), 4108);
  EXPECT_EQ(CdeSearch_search(driver_, 0), 0);  // a failed setup leaves no document
  EXPECT_EQ(rec.stopped.size(), 2u);           // the earlier search and the failed one
}

// Documents of one page, or not loaded on demand, are searched without page requests.
TEST_F(SearchDriver, FewPagesOrNoOnDemandGiveNoPageRequests) {
  ASSERT_EQ(add(0, 0, root(0, 0)), 0);
  ASSERT_EQ(setup(doc_), 0);
  // The mask 12 covers bits 4 and 8, the two that the test with several pages on demand expects to
  // be set.
  EXPECT_EQ(rec.flags & 12u, 0u);
  ASSERT_EQ(CdeSearch_search(driver_, 0), 0);
  EXPECT_FALSE(rec.claimGiven);

  // Now the document has two pages but is still not loaded on demand, so the page count alone must
  // not turn the requests on.
  ASSERT_EQ(add(0, 1, root(0, 1)), 0);
  ASSERT_EQ(setup(doc_), 0);
  EXPECT_EQ(rec.flags & 12u, 0u);
  ASSERT_EQ(CdeSearch_search(driver_, 0), 0);
  EXPECT_FALSE(rec.claimGiven);
}

// A document of several pages loaded on demand is searched page by page, with the page claims given.
TEST_F(SearchDriver, SeveralPagesOnDemandAskForPages) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "page.on.demand", 1, 0);
  Edr *paged = nullptr;
  Edr_Object *pagedRoot = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &paged, &pagedRoot), 0);
  ASSERT_EQ(Edr_Class_set(paged, edr_class::kPaged), 0);
  // Makes sure that the property set before the document was created has taken effect; otherwise
  // the flags below would test the wrong case.
  ASSERT_TRUE(Edr_getOnDemandLoading(paged));
  for (int32_t page = 0; page < 2; page++) {
    DisplayCont_Header h = {paged, 0, page, {0, -766306, 0x84000, 0}, 0};
    DisplayCont *c = nullptr;
    ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    Edr_Layout_PageInfo info = {};
    info.page = page;
    ASSERT_EQ(Edr_Layout_addPage(paged, c, &info), 0);
  }
  ASSERT_EQ(setup(paged, 1), 0);
  EXPECT_EQ(rec.flags, 1u | 4u | 8u);
  ASSERT_EQ(CdeSearch_search(driver_, 0), 0);
  EXPECT_TRUE(rec.claimGiven);
  // Clearing makes the driver let go of the document before the test destroys it.
  CdeSearch_clear(driver_);
  Edr_Obj_releaseHandle(paged, pagedRoot);
  Edr_destroy(paged);
}

TEST_F(SearchDriver, DirectionsAndTheStatusOfEachResultKind) {
  ASSERT_EQ(setup(doc_), 0);
  // Covers the kinds 0 to 7 and one beyond each end. Kinds 8 and -1 are expected to give status 1,
  // the same as kind 0.
  rec.kinds = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  ASSERT_EQ(CdeSearch_search(driver_, 2), 0);
  const int32_t expected[] = {1, 0, 2, 3, 5, 0, 6, 7, 1, 1};
  ASSERT_EQ(posted.size(), std::size(expected));
  for (size_t i = 0; i < posted.size(); i++) {
    EXPECT_EQ(posted[i].status, expected[i]) << "kind " << rec.kinds[i];
    EXPECT_EQ(posted[i].zero, 0);
    EXPECT_EQ(posted[i].page, 7);
    EXPECT_EQ(posted[i].result, static_cast<int32_t>(i));
    EXPECT_EQ(posted[i].direction, 2);
  }
  rec.kinds.clear();
  rec.calls.clear();
  // Directions 0 to 2 pass through as they are, while 3 and -1 must reach the layout search as 0.
  for (int32_t d : {0, 1, 2, 3, -1}) ASSERT_EQ(CdeSearch_search(driver_, d), 0);
  EXPECT_EQ((std::vector<std::string>{"search 0", "search 1", "search 2", "search 0", "search 0"}), rec.calls);
}

TEST_F(SearchDriver, ResultInformationIsClearedAndSetOnlyOnSuccess) {
  // The outputs start with values that are neither 0 nor a real answer, so a call that leaves them
  // alone cannot pass for one that clears them.
  int32_t page = -5, box[4] = {-1, -1, -1, -1}, start = -1, end = -1;
  EXPECT_EQ(CdeSearch_getResultInfo(driver_, 0, &page, box, &start, &end), 8);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(box[3], 0);
  ASSERT_EQ(setup(doc_), 0);
  ASSERT_EQ(CdeSearch_getResultInfo(driver_, 0, &page, box, &start, &end), 0);
  EXPECT_EQ(page, 3);
  EXPECT_EQ(box[2], 3);
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 15);
  EXPECT_EQ(CdeSearch_getResultInfo(driver_, -1, &page, box, &start, &end), 4110);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(CdeSearch_getResultInfo(driver_, 0, nullptr, nullptr, nullptr, nullptr), 0);
  // Without the operation the text is not supported.
  char16_t *text = reinterpret_cast<char16_t *>(1);
  int32_t length = 9;
  EXPECT_EQ(CdeSearch_getResultText(driver_, 0, &text, &length), 4109);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(SearchDriver, WithoutTheLayoutSearchSetupFailsAndStepsDoNothing) {
  // Takes away the operations that SetUp installed, so the existing driver has to notice their
  // absence at setup and not at creation.
  CdeSearch_installLayoutOps(nullptr);
  EXPECT_EQ(setup(doc_), 4109);
  EXPECT_EQ(CdeSearch_search(driver_, 0), 0);
  EXPECT_EQ(CdeSearch_isUsable(driver_), 0);
}

}  // namespace
