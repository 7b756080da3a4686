// The layout search over pages of hand-made runs: steps in reading order with wrapping, matches across runs
// of one paragraph, folding, refused and hidden text, list mode, the context around a match and the worker.
#include "search/layoutsearch.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "layoutstore/search.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "store_fixture.h"

namespace {

using storetest::StoreTest;
using namespace layout_search;

// The y axis points up here: the first line of a page sits at 1000 and later ones lower. A y of
// 0x7FFFFFFF is therefore above every line, so a search from this point on page 0 has nothing
// before it.
constexpr int32_t kTop[2] = {0, 0x7FFFFFFF};

struct Seen {
  int32_t status;
  int32_t page;
  int32_t index;
};

// Drops progress reports, so the statuses a test compares are outcomes of steps alone, and copies
// the fields out instead of keeping the report pointer.
long collect(void *user, int32_t, const Layout_SearchReport *r) {
  if (r->status != kStatusProgress)
    static_cast<std::vector<Seen> *>(user)->push_back({r->status, r->pageIndex, r->index});
  return 0;
}

class Search : public StoreTest {
 protected:
  // The search state goes first, under the locks and while the pages its matches point into still
  // exist. The inner block ends the read locks before the handles are released and the base
  // fixture is taken down.
  void TearDown() override {
    {
      Locks l(doc_);
      Edr_VisualData *v = nullptr;
      Edr_getVisualData(doc_, &v);
      Layout_searchDestroy(v);
    }
    for (Edr_Object *o : objects_) Edr_Obj_releaseHandle(doc_, o);
    StoreTest::TearDown();
  }
  // Holds both read locks for a scope: the document first, then the visual data, released in the
  // opposite order.
  struct Locks {
    explicit Locks(Edr *d) : d(d) {
      Edr_readLockDocument(d);
      Edr_readLockVisualData(d);
    }
    ~Locks() {
      Edr_readUnlockVisualData(d);
      Edr_readUnlockDocument(d);
    }
    Edr *d;
  };
  // A paragraph of one or more text objects.
  Edr_Object *paragraph() {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    objects_.push_back(g);
    return g;
  }
  Edr_Object *text(Edr_Object *para, const char16_t *t) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, para, Edr_InsertPosition_LastChild, &o, t,
                                 static_cast<int32_t>(std::u16string(t).size())),
              0);
    objects_.push_back(o);
    return o;
  }
  // A run over characters [from, from + n) of the text object, on the line at y.
  Edr_Layout_StaticObject *run(Edr_Object *model, int32_t from, int32_t n, int32_t y, int32_t x = 0) {
    // The run borrows its characters from the model's text data and its attributes from the
    // fixture, so both must outlive it. A character counts as 100 wide: run(o, 7, 12, 980) gets
    // the box 0 to 1200 across and 980 to 990 up.
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, model, nullptr, 0);
    o->u.text.characters = Edr_getTextData(model)->characters + from;
    o->u.text.count = static_cast<uint32_t>(n);
    o->u.text.attrs = &attrs_;
    o->box = {x, y, x + 100 * n, y + 10};
    return o;
  }
  // A page of the given runs, in chain order.
  void page(int32_t number, std::vector<Edr_Layout_StaticObject *> runs) {
    DisplayCont *c = root(0, number);
    // Tail points at the link to fill next, first the container's own and then the next field of
    // the last run, so an empty list of runs needs no special case.
    Edr_Layout_StaticObject **tail = &c->first.objects;
    for (Edr_Layout_StaticObject *r : runs) {
      *tail = r;
      tail = &r->next;
    }
    // A fatal assertion in a helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(add(0, number, c), 0);
  }
  // One-run paragraphs, one per line from the top of each page.
  void pages(std::vector<std::vector<const char16_t *>> texts) {
    for (size_t p = 0; p < texts.size(); p++) {
      std::vector<Edr_Layout_StaticObject *> runs;
      // Lines are 20 apart and 10 high, so three texts sit at 1000, 980 and 960 with gaps between
      // them where a start point can fall.
      int32_t y = 1000;
      for (const char16_t *t : texts[p]) {
        Edr_Object *o = text(paragraph(), t);
        runs.push_back(run(o, 0, static_cast<int32_t>(std::u16string(t).size()), y));
        y -= 20;
      }
      page(static_cast<int32_t>(p), runs);
    }
  }
  // Takes the locks itself and drops them on return; the tests call it before taking a Locks of
  // their own.
  long start(const char16_t *pattern, uint32_t flags = 0, int32_t startPage = 0, const int32_t *point = kTop) {
    Locks l(doc_);
    return Layout_searchStart(doc_, pattern, startPage, point, 0x10000, 0x10000, flags);
  }
  // Makes n steps under one hold of the locks, forward for direction 0 and backward otherwise. The
  // return codes are ignored: a test sees only what reached the callback, in order.
  std::vector<Seen> steps(int n, int32_t direction = 0) {
    std::vector<Seen> seen;
    Locks l(doc_);
    for (int i = 0; i < n; i++)
      direction == 0 ? Layout_searchForward(doc_, collect, &seen) : Layout_searchBack(doc_, collect, &seen);
    return seen;
  }
  std::vector<int32_t> statuses(const std::vector<Seen> &seen) {
    std::vector<int32_t> out;
    for (const Seen &s : seen) out.push_back(s.status);
    return out;
  }
  // Null when no search state exists. The visual data owns the result.
  Layout_SearchState *state() {
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(doc_, &v);
    return static_cast<Layout_SearchState *>(v->searchState);
  }
  Layout_TextAttrs attrs_{};
  std::vector<Edr_Object *> objects_;
};

TEST_F(Search, StepsWrapRoundTheDocument) {
  pages({{u"a cat here", u"no match", u"cat and cat"}, {u"one more cat"}});
  struct Case {
    const char *name;
    const char16_t *pattern;
    uint32_t flags;
    int32_t direction;
    int count;
    std::vector<int32_t> expected;
  };
  // The first page holds three matches and the second one, so forward gives four times 1, then 3
  // at the end. The next step covers the part before the start point, which is empty for kTop, and
  // gives 0; the one after begins again with 1. "CAT" with kMatchCase goes straight to 3, since
  // the text has no capitals.
  const std::vector<Case> cases = {
      {"forward in reading order, the end, nothing before the top, then again", u"cat", 0, 0, 7, {1, 1, 1, 1, 3, 0, 1}},
      {"backward from the top finds nothing before it", u"cat", 0, 1, 1, {2}},
      {"case folded", u"CAT", 0, 0, 1, {1}},
      {"match case", u"CAT", kMatchCase, 0, 1, {3}},
      {"across words", u"cat and", 0, 0, 1, {1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new search, so its expected statuses count from the start point and not
    // from where the case before stopped.
    ASSERT_EQ(start(c.pattern, c.flags), 0);
    EXPECT_EQ(statuses(steps(c.count, c.direction)), c.expected);
  }
}

TEST_F(Search, TheStartPointSplitsTheDocument) {
  pages({{u"cat one", u"cat two", u"cat three"}});
  // Below the first line: the matches after the point, the end, then from the start up to the point.
  const int32_t point[2] = {0, 995};
  ASSERT_EQ(start(u"cat", 0, 0, point), 0);
  // The y of 995 falls between the first line's box (1000 to 1010) and the second's (980 to 990).
  // Forward gives "cat two", "cat three" and the end, and the fourth step wraps to "cat one".
  std::vector<Seen> seen = steps(4);
  EXPECT_EQ(statuses(seen), (std::vector<int32_t>{1, 1, 3, 1}));
  Layout_SearchState *s = state();
  ASSERT_NE(s->current, nullptr);
  EXPECT_EQ(std::u16string(s->current->start.object->u.text.characters, 7), u"cat one");
  // Backward from the point: the last match before it, else 2.
  ASSERT_EQ(start(u"three", 0, 0, point), 0);
  // "three" stands only on the line at 960, below the point, so going backward does not reach it.
  EXPECT_EQ(statuses(steps(1, 1)), (std::vector<int32_t>{2}));
  // A y of 900 is below all three lines. The backward step must give the nearest match, "cat
  // three", and not the first of the page.
  const int32_t low[2] = {0, 900};
  ASSERT_EQ(start(u"cat", 0, 0, low), 0);
  EXPECT_EQ(statuses(steps(1, 1)), (std::vector<int32_t>{1}));
  EXPECT_EQ(std::u16string(state()->current->start.object->u.text.characters, 9), u"cat three");
}

TEST_F(Search, OverlapsFoldsAndRefusals) {
  Edr_Object *hidden = text(paragraph(), u"secret word");
  Edr_Object *excluded = text(paragraph(), u"secret word");
  // Two ways to keep text out of a search: a header bit on the model object here, and a flag on
  // the laid-out run below. Both texts contain "secret", so a result other than 3 means one of
  // them was searched.
  Edr_Object_setHeaderBits(excluded, edr_hdr::kExcludedFromSearch);
  Edr_Object *aaa = text(paragraph(), u"aaa");
  Edr_Object *kana = text(paragraph(), u"\u304B\u3099x \u304B");
  Edr_Layout_StaticObject *h = run(hidden, 0, 11, 1000);
  h->flags |= edr_layout_flag::kHidden;
  page(0, {h, run(excluded, 0, 11, 980), run(aaa, 0, 3, 960), run(kana, 0, 5, 940)});
  ASSERT_EQ(start(u"secret"), 0);
  EXPECT_EQ(statuses(steps(1)), (std::vector<int32_t>{3}));
  ASSERT_EQ(start(u"aa"), 0);
  // "aaa" holds "aa" at characters 0 and 1. Both are reported, so a step goes on from just after
  // the start of the last match, not from its end.
  EXPECT_EQ(statuses(steps(3)), (std::vector<int32_t>{1, 1, 3}));
  // The kana followed by its voiced mark ends no match; the lone one does.
  ASSERT_EQ(start(u"\u304B", kMatchCase), 0);
  std::vector<Seen> seen = steps(2);
  ASSERT_EQ(statuses(seen), (std::vector<int32_t>{1, 3}));
  // Reaching the end leaves the last match current.
  EXPECT_EQ(state()->current == nullptr, false);
}

TEST_F(Search, AMatchRunsOnAcrossTheRunsOfOneParagraph) {
  Edr_Object *para = paragraph();
  Edr_Object *o = text(para, u"broken across lines");
  Edr_Object *next = text(paragraph(), u"lines again");
  // "broken " on one line, "across lines" on the next; the next paragraph starts with "lines".
  page(0, {run(o, 0, 7, 1000), run(o, 7, 12, 980), run(next, 0, 11, 960)});
  ASSERT_EQ(start(u"broken across"), 0);
  EXPECT_EQ(statuses(steps(2)), (std::vector<int32_t>{1, 3}));
  // A partial match at the end of a paragraph does not go on into the next.
  ASSERT_EQ(start(u"lineslines"), 0);
  // The first paragraph ends in "lines" and the next begins with it, so joining the two would give
  // a match here.
  EXPECT_EQ(statuses(steps(1)), (std::vector<int32_t>{3}));
  ASSERT_EQ(start(u"lines"), 0);
  EXPECT_EQ(statuses(steps(3)), (std::vector<int32_t>{1, 1, 3}));
}

TEST_F(Search, ErrorsOfStartAndStep) {
  pages({{u"x"}});
  // A refused pattern leaves no search behind, which the kNoSearch results below rely on.
  EXPECT_EQ(start(u""), kEmptyText);
  EXPECT_EQ(start(nullptr), kEmptyText);
  Locks l(doc_);
  EXPECT_EQ(Layout_searchForward(doc_, nullptr, nullptr), kNoSearch);
  EXPECT_EQ(Layout_searchGotoPage(doc_, 0), kNoSearch);
  // Setting the stop position succeeds even without a search, unlike the calls around it.
  EXPECT_EQ(Layout_searchSetStopPosition(doc_, 0, kTop), 0);
  Layout_SearchReport r{};
  EXPECT_EQ(Layout_searchGetResultInfo(doc_, 0, &r), kNoSearch);
}

TEST_F(Search, ThePanAndZoomFlowModeHasNoSearch) {
  pages({{u"cat"}});
  ASSERT_EQ(start(u"cat"), 0);
  // The search was started in the ordinary mode, so the codes below show that the mode is checked
  // even when a search exists. The list call also gives kFlowMode, although this search has no
  // list.
  Cde_setFlowMode(ctx_, doc_, 3, 0x80000, 0x80000);
  {
    Locks l(doc_);
    EXPECT_EQ(Layout_searchForward(doc_, nullptr, nullptr), kFlowMode);
    EXPECT_EQ(Layout_searchBack(doc_, nullptr, nullptr), kFlowMode);
    EXPECT_EQ(Layout_searchGotoPage(doc_, 0), kFlowMode);
    EXPECT_EQ(Layout_searchSetCurrentListResult(doc_, 0), kFlowMode);
    EXPECT_EQ(Layout_searchSetStopPosition(doc_, 0, kTop), 0);
    EXPECT_EQ(Layout_searchStart(doc_, u"cat", 0, kTop, 0, 0, 0), kFlowMode);
  }
  Cde_setFlowMode(ctx_, doc_, 0, 0, 0);
  Locks l(doc_);
  EXPECT_EQ(Layout_searchStart(doc_, u"cat", 0, kTop, 0, 0, 0), 0);
}

// Each scale is a 16.16 quotient: the least size over the smallest text, the greatest over the
// largest. The first case gives 1.0 / 2.0 = 0x8000 and 2.0 / 1.0 = 0x20000. A zero among the
// sizes, as in the second and third cases, opens the whole range from 0 to 0x7FFFFFFF. The last
// case keeps the bits of a quotient too large for a signed number.
TEST(SearchScales, UnsignedDivisionAndZeroSizes) {
  struct Case {
    uint32_t minSize, maxSize, smallest, largest;
    int32_t minScale, maxScale;
  } cases[] = {
      {0x10000, 0x20000, 0x20000, 0x10000, 0x8000, 0x20000},
      {0, 0x10000, 0x10000, 0x10000, 0, 0x7FFFFFFF},
      {0x10000, 0x10000, 0, 0x10000, 0, 0x7FFFFFFF},
      {0xC0000000u, 0x10000, 0x10000, 0x10000, static_cast<int32_t>(0xC0000000u), 0x10000},
  };
  for (const Case &c : cases) {
    // No case expects -1, so an output left unwritten fails the comparison.
    int32_t lo = -1, hi = -1;
    Layout_searchScales(c.minSize, c.maxSize, c.smallest, c.largest, &lo, &hi);
    EXPECT_EQ(lo, c.minScale);
    EXPECT_EQ(hi, c.maxScale);
  }
}

TEST_F(Search, ListModeMarksEveryMatchAndSwapsTheLooks) {
  pages({{u"cat one", u"cat two", u"cat three"}});
  ASSERT_EQ(start(u"cat", kList), 0);
  EXPECT_EQ(statuses(steps(4)), (std::vector<int32_t>{1, 1, 1, 3}));
  Locks l(doc_);
  Layout_SearchState *s = state();
  ASSERT_NE(s->list, nullptr);
  // Fatal, because the loop below indexes the items up to this count.
  ASSERT_EQ(s->list->count, 3);
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(s->list->items[i]->index, i);
  EXPECT_EQ(Layout_searchSetCurrentListResult(doc_, 1), 0);
  EXPECT_EQ(s->listIndex, 1);
  // An index past the list is refused and the earlier selection stays.
  EXPECT_EQ(Layout_searchSetCurrentListResult(doc_, 7), kNoResult);
  EXPECT_EQ(s->listIndex, 1);
  Layout_SearchReport r{};
  EXPECT_EQ(Layout_searchGetResultInfo(doc_, 2, &r), 0);
  EXPECT_EQ(r.status, kStatusFound);
  EXPECT_EQ(r.index, 2);
  // Three matches have the indexes 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(Layout_searchGetResultInfo(doc_, 3, &r), kNoResult);
  EXPECT_EQ(Layout_searchRestoreHighlight(doc_), 0);
}

// Limits cut at whole words: in the first case 10 characters before "epsilon" begin inside
// "gamma", so the text starts at "delta" and the match at 6. A limit of 0 before means back to the
// start of the text, 0 after means nothing after the match. Leading spaces go and a double space
// becomes one, unless the match itself starts with the second space, as in the last case.
TEST_F(Search, TheTextAroundAMatch) {
  pages({{u"alpha beta gamma delta epsilon zeta eta theta iota", u"  lead  space here"}});
  struct Case {
    const char16_t *pattern;
    int32_t before, after;
    std::u16string text;
    int32_t matchStart;
  } cases[] = {
      {u"epsilon", 10, 10, u"delta epsilon zeta eta", 6},
      {u"epsilon", 0, 0, u"alpha beta gamma delta epsilon", 23},
      {u"space", 0, 0, u"lead space", 5},
      {u" space", 0, 0, u"lead  space", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    ASSERT_EQ(start(c.pattern), 0);
    ASSERT_EQ(statuses(steps(1)), (std::vector<int32_t>{1}));
    Locks l(doc_);
    char16_t *text = nullptr;
    int32_t at = -1;
    // The text is handed to the caller, who frees it with Pal_Mem_free.
    ASSERT_EQ(Layout_searchGetText(doc_, 0, c.before, c.after, &text, &at), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_EQ(at, c.matchStart);
    Pal_Mem_free(text);
  }
}

// Steps run on the worker through the page store's table.
class SearchWorker : public Search {
 protected:
  void SetUp() override {
    Search::SetUp();
    // The table of operations is installed before the page store's search is initialised, and
    // taken out only after that search is finalised.
    Edr_Layout_installSearchOperations(Layout_Search_operations());
    ASSERT_EQ(Edr_Layout_searchInit(ctx_), 0);
  }
  void TearDown() override {
    // The worker's side is ended before the base TearDown destroys the search state that its steps
    // use.
    Edr_Layout_searchDestroy(doc_);
    Edr_Layout_searchFinalise(ctx_);
    Edr_Layout_installSearchOperations(nullptr);
    Search::TearDown();
  }
  // Shared by the worker's callbacks and the test's thread: the mutex guards the statuses, the
  // counters are atomic. It lives on a test's stack, so a test waits for its steps before leaving.
  struct Sink {
    std::mutex m;
    std::vector<int32_t> statuses;
    std::atomic<int> claims{0};
    std::atomic<int> releases{0};
    std::atomic<int> refuse{0};
  };
  static long onResult(void *user, int32_t, const Layout_SearchReport *r) {
    auto *s = static_cast<Sink *>(user);
    if (r->status == kStatusProgress) return 0;
    std::lock_guard<std::mutex> g(s->m);
    s->statuses.push_back(r->status);
    return 0;
  }
  // Counts the claim even when it refuses; a result other than 0 makes the worker skip the step.
  static int onClaim(void *user, int32_t, void **token) {
    auto *s = static_cast<Sink *>(user);
    s->claims++;
    *token = s;
    return s->refuse.load();
  }
  static void onRelease(void *user, void *) { static_cast<Sink *>(user)->releases++; }
  // Polls until no job is set, for about a second (500 rounds of 2 ms), then returns without a
  // failure of its own. The locks are taken anew each round and dropped before the sleep, so
  // writers can get in between.
  void waitIdle() {
    for (int i = 0; i < 500; i++) {
      {
        Locks l(doc_);
        if (state() == nullptr || state()->job.load() == nullptr) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(SearchWorker, StepsRunOnTheWorkerAndClaimsCanSkipThem) {
  pages({{u"cat one", u"cat two"}});
  EXPECT_EQ(Edr_Layout_searchStart(doc_, u"cat", 0, kTop, 0, 0, 0), 0);
  // In progress means that a search is started, not that a step is running: none has been asked
  // for yet.
  EXPECT_EQ(Edr_Layout_searchInProgress(doc_), 1);
  Sink sink;
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, onClaim, onRelease), 0);
  waitIdle();
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, nullptr, nullptr), 0);
  waitIdle();
  sink.refuse = 1;
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, onClaim, onRelease), 0);
  waitIdle();
  {
    std::lock_guard<std::mutex> g(sink.m);
    EXPECT_EQ(sink.statuses, (std::vector<int32_t>{1, 1}));
  }
  // The first and third requests pass a claim. The refused one reports no status, yet its token is
  // released too, so claims and releases stay paired.
  EXPECT_EQ(sink.claims.load(), 2);
  EXPECT_EQ(sink.releases.load(), 2);
  // Two quick requests: the first is stopped and joined, the second runs; a writer meanwhile hangs nothing.
  sink.refuse = 0;
  // Takes each write lock alone, never both at once, while the steps below want their locks.
  std::thread writer([&] {
    for (int i = 0; i < 20; i++) {
      Edr_writeLockDocument(doc_);
      Edr_writeUnlockDocument(doc_);
      Edr_writeLockVisualData(doc_);
      Edr_writeUnlockVisualData(doc_);
    }
  });
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, nullptr, nullptr), 0);
  // How many statuses this pair adds depends on how far the first step got before it was stopped,
  // so none are compared after it.
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, nullptr, nullptr), 0);
  writer.join();
  waitIdle();
  Edr_Layout_searchStop(doc_);
  EXPECT_EQ(Edr_Layout_searchInProgress(doc_), 0);
  // With the search stopped, a step and a jump to a page the document lacks still return 0.
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, nullptr, nullptr), 0);
  EXPECT_EQ(Edr_Layout_searchGotoPage(doc_, 5, 0, 0, 0, 0), 0);
}

// A claim that holds the step on its worker until released: a snap meanwhile is dropped.
TEST_F(SearchWorker, ASnapWhileAStepRunsIsDropped) {
  pages({{u"cat one", u"cat two"}});
  ASSERT_EQ(Edr_Layout_searchStart(doc_, u"cat", 0, kTop, 0, 0, 0), 0);
  // Static, so that the lambda needs no capture and converts to a plain function pointer. It keeps
  // its value between runs of the test, hence the reset below.
  static std::atomic<int> gate{0};
  gate = 0;
  Sink sink;
  auto hold = [](void *user, int32_t, void **token) -> int {
    while (gate.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    static_cast<Sink *>(user)->claims++;
    *token = nullptr;
    return 0;
  };
  EXPECT_EQ(Edr_Layout_search(doc_, 0, &sink, onResult, hold, nullptr), 0);
  // Direction 2 is the snap. It must return without waiting for the held step, since the gate
  // opens only on the next line. Being dropped is no error: the result is 0 and no status is
  // reported.
  EXPECT_EQ(Edr_Layout_search(doc_, 2, &sink, onResult, nullptr, nullptr), 0);
  gate = 1;
  waitIdle();
  std::lock_guard<std::mutex> g(sink.m);
  EXPECT_EQ(sink.statuses, (std::vector<int32_t>{1}));
  EXPECT_EQ(sink.claims.load(), 1);
}

}  // namespace
