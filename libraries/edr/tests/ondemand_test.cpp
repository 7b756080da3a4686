// Page-on-demand loading on the real loading job: the window's order of translation, placeholders outside
// it, a page request served before the window, and a window change on one side only.
#include "edr/ondemand.h"

#include <condition_variable>

#include "edr/docprops.h"
#include "edr/sections.h"
#include "engine_fixture.h"

namespace {

using edrtest::EngineTest;
using edrtest::eventually;

// Runs loading passes over a document of ten sections that all start as placeholders, and checks
// which sections get translated and in what order. The agent's translatePage callback appends each
// section's index to g_translated under g_mutex, since the job runs beside the test. A test
// changes the page, the window or a page request, waits in passesEnded for the pass to finish, and
// then takes the list with translated(). The placeholder string shows which sections have content
// at that moment.
std::mutex g_mutex;
std::vector<int32_t> g_translated;

// Adds no content and reports success. The index starts at -1, which is no section, so a lookup
// that fails without writing would show up in the recorded list.
long recordTranslate(Edr *doc, Edr_Object *section) {
  int32_t index = -1;
  Edr_Obj_getSectionNumber(doc, section, &index);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_translated.push_back(index);
  return 0;
}

class OnDemandTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_translated.clear();
    Pal_Properties_setInt(ctx_, ctx_->properties, "page.on.demand", 1, 0);
    // One section on either side of the current one: page 5 gives the window 4 to 6.
    Cde_setPageOnDemandDefaultParams(ctx_, 1, 1);
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
    ASSERT_EQ(Edr_Class_set(doc_, edr_class::kPaged), 0);
    agent_.translatePage = recordTranslate;
    ASSERT_EQ(Edr_setMatchedAgent(doc_, &agent_), 0);
    ASSERT_EQ(Edr_setAgentContext(doc_, &agentContext_), 0);
    Edr_Object *root = nullptr;
    ASSERT_EQ(Edr_getRoot(doc_, &root), 0);
    for (int i = 0; i < 10; i++) {
      Edr_Object *s = nullptr;
      ASSERT_EQ(Edr_Primitive_group(doc_, root, Edr_InsertPosition_LastChild, 0, &s), 0);
      Edr_Obj_releaseHandle(doc_, s);
      ASSERT_EQ(Edr_setPlaceHolderState(doc_, i, 1), 0);
    }
    Edr_Obj_releaseHandle(doc_, root);
    ASSERT_TRUE(Edr_getOnDemandLoading(doc_));
  }
  void TearDown() override {
    Edr_destroy(doc_);
    EngineTest::TearDown();
  }
  // Waits for the nth end of a loading pass.
  bool passesEnded(int n) {
    // Info code 10 is counted as the end of a pass. The codes add up over the document's life, so
    // a test asks for 1, then 2, and not for 1 each time.
    uint32_t id = Edr_getId(doc_);
    return eventually([&] {
      int ends = 0;
      for (int32_t c : infoCodesFor(id)) ends += c == 10;
      return ends >= n;
    });
  }
  std::vector<int32_t> translated() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<int32_t> out = g_translated;
    // Emptied on reading, so that the next check sees only what was translated after this one.
    g_translated.clear();
    return out;
  }

 public:
  // One letter per section, section 0 first. Public because the free function served() calls it
  // through Served::test.
  std::string placeholders() {
    std::string out;
    for (int i = 0; i < 10; i++) out += Edr_getPlaceHolderState(doc_, i) ? 'p' : '-';
    return out;
  }


 protected:
  Edr *doc_ = nullptr;
  DocumentAgent agent_{};
  int agentContext_ = 0;
};

// Shared between the request's callback and the waiting test. A section of -1 means not served
// yet, and test must be set before the request is made.
struct Served {
  std::mutex mutex;
  std::condition_variable done;
  int32_t section = -1;
  std::string placeholders;
  OnDemandTest *test = nullptr;
};

TEST_F(OnDemandTest, TheWindowIsFilledFromTheCurrentPageOutwards) {
  ASSERT_EQ(Cde_setPage(doc_, 5), 0);
  ASSERT_TRUE(passesEnded(1));
  // The current section comes first, then the one after it, then the one before.
  EXPECT_EQ(translated(), (std::vector<int32_t>{5, 6, 4}));
  EXPECT_EQ(placeholders(), "pppp---ppp");
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(Edr_getOnDemandLoadingState(doc_, i), i >= 4 && i <= 6 ? edr_section::kLoaded : edr_section::kNotLoaded);
  EXPECT_EQ(Cde_getSelectedPage(doc_), 5);

  // The current page again only refreshes thumbnails; no pass runs.
  ASSERT_EQ(Cde_setPage(doc_, 5), 0);
  ASSERT_EQ(Cde_setPageOnDemandParams(doc_, 1, 1), 0);
  // Gives an unwanted pass time to show itself; the count of ends must still be 1 afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int ends = 0;
  for (int32_t c : infoCodesFor(Edr_getId(doc_))) ends += c == 10;
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(translated().empty());

  // A change of one side alone is a new window.
  ASSERT_EQ(Cde_setPageOnDemandParams(doc_, 1, 2), 0);
  ASSERT_TRUE(passesEnded(2));
  EXPECT_EQ(translated(), (std::vector<int32_t>{7}));
  EXPECT_EQ(placeholders(), "pppp----pp");
}

void served(void *data, Cde_PageRequest *, int32_t section) {
  auto *s = static_cast<Served *>(data);
  std::lock_guard<std::mutex> lock(s->mutex);
  s->section = section;
  // Taken inside the callback, so it shows the sections as they were when the request was served,
  // before the window was filled.
  s->placeholders = s->test->placeholders();
  s->done.notify_all();
}

TEST_F(OnDemandTest, APageRequestIsServedBeforeTheWindow) {
  // Both wishes arrive while a pass cannot start, so that the next pass sees them together.
  ASSERT_TRUE(Edr_lockDaWorker(doc_));
  ASSERT_EQ(Cde_setPage(doc_, 5), 0);
  Served s;
  s.test = this;
  Cde_PageRequest *request = nullptr;
  int queued = 0;
  ASSERT_EQ(Cde_requestPageBegin(doc_, served, &s, 8, &request, &queued), 0);
  // The request has to wait for a pass; it is not answered on the spot.
  ASSERT_EQ(queued, 1);
  Edr_unlockDaWorker(doc_);
  ASSERT_EQ(Cde_loadDoc(ctx_, doc_, nullptr, nullptr, 0), 0);
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    ASSERT_TRUE(s.done.wait_for(lock, std::chrono::seconds(5), [&] { return s.section >= 0; }));
  }
  EXPECT_EQ(s.section, 8);
  // Only section 8 has content at this point; 4 to 6 are still placeholders.
  EXPECT_EQ(s.placeholders, "pppppppp-p");
  Cde_requestPageEnd(doc_, request);
  ASSERT_TRUE(passesEnded(1));
  EXPECT_EQ(translated(), (std::vector<int32_t>{8, 5, 6, 4}));
  // Section 8 is a placeholder again: it lies outside the window 4 to 6 and its request has ended.
  EXPECT_EQ(placeholders(), "pppp---ppp");
}

}  // namespace
