// The page store: ordering and events of added pages, replacement rules, outdating and pruning, the height
// limit, the access modes with the layout timer, the queries, page layers, thumbnails sizes, animations,
// titles and container references.
#include "layoutstore/pagestore.h"

#include <future>
#include <map>

#include "edr/docprops.h"
#include "layoutstore/visualdata.h"
#include "store_fixture.h"
#include "text/ustrdict.h"
#include "wasp/bbox.h"

namespace {

using storetest::Info;
using storetest::StoreTest;
using storetest::Timers;

// Pages are put into a document's store with add() or Edr_Layout_addPage, and each test then
// compares the store's answers and the events it sent with the expected ones. A page is known by
// its section and page number, and its position is its place among the pages present in that
// order. In the recorded events, 1 goes with a page that is new, 2 with a removal and 37 with a
// root that had to be shortened. The tests that reuse a pair prune the store between rounds,
// because adding to a pair already present is a replacement and follows other rules.
class PageStore : public StoreTest {};

TEST_F(PageStore, PagesKeepTheirOrderAndEachNewOneIsAnnounced) {
  // A document that does not display as it loads keeps every page event; for others the queue merges a
  // page event with one still pending.
  ASSERT_EQ(Edr_disableAutoDisplay(doc_), 0);
  // The pages arrive as 0, 2, 1, so the store has to insert the last one between the two already
  // there.
  ASSERT_EQ(add(0, 0, root(0, 0)), 0);
  ASSERT_EQ(add(0, 2, root(0, 2)), 0);
  ASSERT_EQ(add(0, 1, root(0, 1)), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 2}}));
  // The second value is the position a page had when it was added. Page 2 lands at position 1
  // because page 1 is not there yet, and page 1 then takes position 1 in front of it, which gives
  // 0, 1, 1.
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{1, 0}, {1, 1}, {1, 1}}));
  EXPECT_EQ(Edr_Layout_isLaidOut(doc_), 1);
  ASSERT_EQ(add(0, 1, root(0, 1)), 0);
  EXPECT_EQ(storeEvents().size(), 3u) << "a replacement sends nothing";
}

// The old page is 1000 units tall. With status 0 even a page 100 tall replaces it, and with status
// 51 not even one 5000 tall does. With status 7 the new page must have a real lower edge, not
// INT_MIN, and be at least 1000 tall: 500 is refused, exactly 1000 is accepted.
TEST_F(PageStore, AnIncompletePassReplacesOnlyWithALaidOutPageAtLeastAsTall) {
  struct Case {
    const char *name;
    int32_t status;
    BoundingBox box;
    bool replaced;
  };
  const Case cases[] = {
      {"complete", 0, {0, -100, 50, 0}, true},
      {"interrupted", 51, {0, -5000, 50, 0}, false},
      {"not laid out", 7, {0, INT_MIN, 50, 0}, false},
      {"shorter", 7, {0, -500, 50, 0}, false},
      {"as tall", 7, {0, -1000, 50, 0}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DisplayCont *old = root(0, 0, {0, -1000, 50, 0});
    ASSERT_EQ(add(0, 0, old), 0);
    DisplayCont *next = root(0, 0, c.box);
    // The store takes this block over: the page holds the same pointer afterwards, also when the
    // new root is refused, and the test does not free it.
    auto *animations = static_cast<Edr_Layout_AnimationCommands *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_AnimationCommands)));
    Edr_Layout_PageInfo info = {};
    info.status = c.status;
    info.marquee = 1;
    info.blink = 1;
    info.placeholder = 1;
    info.flowMode = 2;
    info.animations = animations;
    ASSERT_EQ(Edr_Layout_addPage(doc_, next, &info), 0);
    Edr_Layout_Page *p = nullptr;
    ASSERT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, Edr_Layout_Access_Read), 0);
    // Only addresses are compared here. One of the two roots no longer belongs to a page, so
    // neither old nor next may be read through after the call.
    EXPECT_EQ(p->root, c.replaced ? next : old);
    // The flow mode goes with the content, so a refused root leaves the old page's 0. The flags
    // below behave differently.
    EXPECT_EQ(p->flowMode, c.replaced ? 2 : 0);
    EXPECT_EQ(p->marquee, 1) << "the flags are taken whatever happens to the content";
    EXPECT_EQ(p->blink, 1);
    EXPECT_EQ(p->placeholder, 1);
    EXPECT_EQ(p->animations, animations);
    EXPECT_EQ(Edr_Layout_releasePage(p, Edr_Layout_Access_Read), 0);
    // Empties the store, so that the next case starts with a new page instead of replacing the one
    // left by this case.
    ASSERT_EQ(Edr_Layout_pruneSections(doc_, 0), 0);
  }
}

// Section 1 is marked out of date as a whole, and adding (1, 0) again clears the mark for that
// page alone. Pruning then removes (1, 1) and (1, 2) together, with one event for the two pages.
TEST_F(PageStore, OutdatingReaddingAndPruningRemoveTheRestWithOneEvent) {
  for (auto [s, p] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}})
    ASSERT_EQ(add(s, p, root(s, p)), 0);
  clearEvents();
  ASSERT_EQ(Edr_Layout_outdatePages(doc_, 1), 0);
  ASSERT_EQ(add(1, 0, root(1, 0)), 0);
  ASSERT_EQ(Edr_Layout_prunePages(doc_), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{2, 0}}));
  clearEvents();
  ASSERT_EQ(Edr_Layout_prunePages(doc_), 0);
  EXPECT_TRUE(storeEvents().empty()) << "nothing out of date, nothing sent";
  // The section number is a lower bound: this removes sections 1 and 2, not section 1 alone, so
  // only (0, 0) is left.
  ASSERT_EQ(Edr_Layout_pruneSections(doc_, 1), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{2, 0}}));
  ASSERT_EQ(Edr_Layout_pruneSections(doc_, 0), 0);
  EXPECT_TRUE(pages().empty());
  // The events were not cleared since the previous pruning, so the list holds one entry for each
  // of the two calls.
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{2, 0}, {2, 0}}));
  EXPECT_EQ(Edr_Layout_isLaidOut(doc_), 0);
}

// Pages laid out one after another, with replacements, removals, pruning and a page that arrives out of
// order in between, keep their order, count and positions.
TEST_F(PageStore, CountsAndPlacesPagesThatArriveInAndOutOfOrder) {
  // Starting at -1 shows a call that reports success without writing its result.
  auto count = [this] {
    int32_t n = -1;
    EXPECT_EQ(Edr_Layout_countPages(doc_, &n), 0);
    return n;
  };
  auto positionOf = [this](int32_t section, int32_t page) {
    int32_t at = -1;
    EXPECT_EQ(Edr_Layout_getDocumentPageNumber(&at, doc_, section, page), 0);
    return at;
  };
  // The running count from here is 40 after the loop, still 40 after the replacement, 39 after the
  // removal, then 40, 41, 42 and 43 for the four additions that follow.
  for (int32_t p = 0; p < 40; p++) ASSERT_EQ(add(1, p, root(1, p)), 0);
  EXPECT_EQ(count(), 40);
  ASSERT_EQ(add(1, 20, root(1, 20)), 0);  // a replacement
  ASSERT_EQ(add(1, 10, nullptr), 0);      // a removal
  ASSERT_EQ(add(0, 5, root(0, 5)), 0);    // before every page so far
  ASSERT_EQ(add(1, 40, root(1, 40)), 0);
  ASSERT_EQ(add(1, 10, root(1, 10)), 0);  // back in its place
  ASSERT_EQ(add(2, 0, root(2, 0)), 0);
  EXPECT_EQ(count(), 43);
  std::vector<std::pair<int32_t, int32_t>> expected = {{0, 5}};
  for (int32_t p = 0; p <= 40; p++) expected.push_back({1, p});
  expected.push_back({2, 0});
  EXPECT_EQ(pages(), expected);
  // Page (0, 5) holds position 0, so page p of section 1 stands at p + 1: page 10 at 11 and page
  // 40 at 41. Section 2 follows at 42.
  EXPECT_EQ(positionOf(1, 10), 11);
  EXPECT_EQ(positionOf(2, 0), 42);
  // All 41 pages of section 1 become outdated and one is added again, so pruning leaves (0, 5),
  // (1, 0) and (2, 0). The page added next has to land between the last two, at position 2.
  ASSERT_EQ(Edr_Layout_outdatePages(doc_, 1), 0);
  ASSERT_EQ(add(1, 0, root(1, 0)), 0);
  ASSERT_EQ(Edr_Layout_prunePages(doc_), 0);
  EXPECT_EQ(count(), 3);
  ASSERT_EQ(add(1, 1, root(1, 1)), 0);
  EXPECT_EQ(positionOf(1, 1), 2);
  ASSERT_EQ(Edr_Layout_pruneSections(doc_, 1), 0);
  EXPECT_EQ(count(), 1);
  // Section 3 is added after sections 1 and upward are gone, so it must follow (0, 5) directly;
  // nothing remembered about the removed sections may shift it.
  ASSERT_EQ(add(3, 0, root(3, 0)), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 5}, {3, 0}}));
  EXPECT_EQ(count(), 2);
}

TEST_F(PageStore, ANullRootRemovesThePair) {
  ASSERT_EQ(add(3, 0, root(3, 0)), 0);
  clearEvents();
  // Section 3 exists but page 1 of it does not. The call still succeeds, and the page beside it
  // stays.
  ASSERT_EQ(add(3, 1, nullptr), 0);
  EXPECT_TRUE(storeEvents().empty()) << "an absent pair: nothing happens";
  ASSERT_EQ(add(3, 0, nullptr), 0);
  EXPECT_TRUE(pages().empty());
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{2, 0}}));
}

TEST_F(PageStore, ATallRootIsShortenedAfterEvent37) {
  // The first page of a pair is stored even with status 7 and no real lower edge, because there is
  // nothing older to keep. It gives the next call a page to replace.
  ASSERT_EQ(add(0, 0, root(0, 0, {0, INT_MIN, 100, 0}), 7), 0);
  clearEvents();
  // The root is 250000000 units tall and is cut to the limit of 200000000 by raising its lower
  // edge; the other three edges stay. Since it replaces a page, event 37 is sent without an event
  // 1.
  ASSERT_EQ(add(0, 0, root(0, 0, {0, -250000000, 100, 0})), 0);
  BoundingBox box;
  ASSERT_EQ(Edr_Layout_getPageBox(doc_, 0, 0, &box), 0);
  EXPECT_EQ(box, (BoundingBox{0, -200000000, 100, 0}));
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{37, 0}}));
  // A root that was not laid out does not replace the page: it is neither shortened nor announced.
  ASSERT_EQ(add(0, 0, root(0, 0, {0, INT_MIN, 100, 0}), 7), 0);
  ASSERT_EQ(Edr_Layout_getPageBox(doc_, 0, 0, &box), 0);
  EXPECT_EQ(box, (BoundingBox{0, -200000000, 100, 0}));
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{37, 0}}));
  ASSERT_EQ(Edr_Layout_pruneSections(doc_, 0), 0);
  clearEvents();
  ASSERT_EQ(add(0, 0, root(0, 0, {0, -250000000, 100, 0})), 0);
  EXPECT_EQ(storeEvents(), (std::vector<Info>{{37, 0}, {1, 0}})) << "a new page: 37 comes first";
  float height = 0;
  float width = 0;
  ASSERT_EQ(Edr_Layout_getDocumentSize(doc_, 0, 0, &height, &width), 0);
  // Sizes are stored as 65536 units to the inch and come back in inches, so the limit reads as
  // 200000000 / 65536, about 3051.76.
  EXPECT_NEAR(height, 200000000 / 65536.0, 1e-2);
}

TEST_F(PageStore, AnAbsentPageHoldsNoLockAndAHeldPagePausesTheLayoutTimer) {
  // Any address that is not null will do. It is never read through and only shows that a failed
  // call writes null to the output.
  Edr_Layout_Page *p = reinterpret_cast<Edr_Layout_Page *>(this);
  // The access modes run from 0 to 3; the end of this test shows 4 being refused as a bad
  // argument.
  for (int32_t mode = 0; mode < 4; mode++) {
    EXPECT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, mode), edr_page::kNoSuchPage);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Edr_Layout_getPageContainer(&p, doc_, 0, mode), edr_page::kNoSuchPage);
  }
  // Another thread gets both write locks at once: nothing was left held.
  auto writer = std::async(std::launch::async, [this] {
    // The document lock is taken before the visual data lock, and they are released in the reverse
    // order.
    long a = Edr_writeLockDocument(doc_);
    long b = Edr_writeLockVisualData(doc_);
    Edr_writeUnlockVisualData(doc_);
    Edr_writeUnlockDocument(doc_);
    return a == 0 && b == 0;
  });
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(writer.get());

  ASSERT_EQ(add(0, 0, root(0, 0)), 0);
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);  // arms the update timer
  // The counters belong to a shared object and may already have moved, so the checks below use the
  // difference from these values.
  int pauses = Timers::instance().pauses;
  int resumes = Timers::instance().resumes;
  // Getting the page pauses the timer once, and it stays paused for as long as the page is held.
  // Only the release resumes it, so each successful get needs its own release with the same mode.
  ASSERT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, Edr_Layout_Access_Write), 0);
  EXPECT_EQ(Timers::instance().pauses, pauses + 1);
  EXPECT_EQ(Timers::instance().resumes, resumes);
  EXPECT_EQ(Edr_Layout_releasePage(p, Edr_Layout_Access_Write), 0);
  EXPECT_EQ(Timers::instance().resumes, resumes + 1);
  EXPECT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, 4), edr_page::kBadArgument);
  EXPECT_EQ(Edr_Layout_getPage(&p, nullptr, 0, 0, 0), edr_page::kNullDocument);
}

TEST_F(PageStore, QueriesCountPagesBySectionAndPosition) {
  struct Page {
    // The base is the page number count reached before the section, and the note numbers are those
    // reached at the end of the page.
    int32_t section, page, base, footnote, endnote;
  };
  // Section 1 is left out on purpose, so that the queries meet a gap between sections 0 and 2. The
  // positions are 0 and 1 for section 0 and 2 for section 2.
  for (const Page &q : {Page{0, 0, 0, 1, 0}, Page{0, 1, 0, 3, 0}, Page{2, 0, 5, 4, 2}}) {
    Edr_Layout_PageInfo info = {};
    info.section = q.section;
    info.page = q.page;
    info.pageNumberBase = q.base;
    info.footnoteNumber = q.footnote;
    info.endnoteNumber = q.endnote;
    ASSERT_EQ(Edr_Layout_addPage(doc_, root(q.section, q.page), &info), 0);
  }
  int32_t count = 0;
  EXPECT_EQ(Edr_Layout_countPages(doc_, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Edr_Layout_countPages(nullptr, &count), edr_page::kNullDocument);
  EXPECT_EQ(Edr_Layout_countPages(doc_, nullptr), edr_page::kBadArgument);
  int32_t s = 0;
  int32_t p = 0;
  EXPECT_EQ(Edr_Layout_getSectionAndPage(&s, &p, doc_, 2), 0);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(Edr_Layout_getSectionAndPage(&s, &p, doc_, 3), edr_page::kNoSuchPage);
  EXPECT_EQ(Edr_Layout_getSectionAndPage(&s, &p, doc_, -1), edr_page::kNoSuchPage);
  int32_t position = -1;
  EXPECT_EQ(Edr_Layout_getDocumentPageNumber(&position, doc_, 0, 1), 0);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(Edr_Layout_getDocumentPageNumber(&position, doc_, 1, 0), edr_page::kNoSuchPage);
  // Counts the pages in front of the section: the two of section 0, as section 1 has none.
  EXPECT_EQ(Edr_Layout_countPagesToSectionStart(doc_, 2), 2);
  EXPECT_EQ(Edr_Layout_countPagesToSectionStart(doc_, 0), 0);
  // The last number is the section's base plus its page count: 0 + 2 = 2 for section 0 and 5 + 1 =
  // 6 for section 2. A section without pages, or below 0, gives 0.
  EXPECT_EQ(Edr_Layout_getSectionLastPageNumber(doc_, 0), 2);
  EXPECT_EQ(Edr_Layout_getSectionLastPageNumber(doc_, 2), 6);
  EXPECT_EQ(Edr_Layout_getSectionLastPageNumber(doc_, 1), 0);
  EXPECT_EQ(Edr_Layout_getSectionLastPageNumber(doc_, -1), 0);
  int32_t fn = 0;
  int32_t en = 0;
  // The note numbers come from the last page of the section: 3 from page (0, 1), not 1 from page
  // (0, 0). The return value tells whether the section has pages at all, since 0 is also a valid
  // note number.
  EXPECT_EQ(Edr_Layout_getSectionLastNoteNumbers(doc_, 0, &fn, &en), 1);
  EXPECT_EQ(fn, 3);
  EXPECT_EQ(Edr_Layout_getSectionLastNoteNumbers(doc_, 2, &fn, &en), 1);
  EXPECT_EQ(en, 2);
  EXPECT_EQ(Edr_Layout_getSectionLastNoteNumbers(doc_, 1, &fn, &en), 0);
  EXPECT_EQ(Edr_Layout_getLastSection(doc_), 0) << "a document without sections";
  EXPECT_EQ(Edr_Layout_getLastSection(nullptr), -1);
  EXPECT_EQ(Edr_Layout_getPageFlowMode(doc_, 0, 0), 0);

  Edr_Layout_Page *page = nullptr;
  // This call takes a position in the document, not a section and page. Position 1 is (0, 1), and
  // the page after it is already in section 2, because stepping crosses section borders.
  ASSERT_EQ(Edr_Layout_getPageContainer(&page, doc_, 1, Edr_Layout_Access_Read), 0);
  EXPECT_EQ(page->page, 1);
  EXPECT_EQ(Edr_Layout_nextPage(page)->section, 2);
  EXPECT_EQ(Edr_Layout_firstPage(page)->page, 0);
  EXPECT_EQ(Edr_Layout_getPageBase(page), page->root);
  EXPECT_EQ(Edr_Layout_Page_isPlaceHolder(page), 0);
  EXPECT_EQ(Edr_Layout_releasePage(page, Edr_Layout_Access_Read), 0);
}

// The per-section answers, after any mix of additions, replacements, removals, outdating and pruning, are
// those of the pages there are: checked against a plain model after every step, with sections below 0 and
// far above every other among them.
TEST_F(PageStore, SectionQueriesFollowEveryChangeOfThePages) {
  // What the model remembers of a page: the numbers it was added with, and whether its section was
  // outdated since then.
  struct Kept {
    int32_t base, footnote, endnote;
    bool outdated;
  };
  // The map sorts by section, then page, which is the order of the store. Walking it therefore
  // meets a section's first page first and its last page last.
  std::map<std::pair<int32_t, int32_t>, Kept> model;
  const int32_t kSections[] = {-2, 0, 1, 2, 3, 5, 9, (1 << 20) + 3};
  uint32_t seed = 12345;
  // A fixed seed repeats the same steps on every run, so a failing step number can be reproduced.
  // The lowest eight bits are dropped because the low bits of such a generator repeat after few
  // steps. Unsigned arithmetic makes the overflow well defined.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto check = [&](int step) {
    SCOPED_TRACE(step);
    for (int32_t section : kSections) {
      SCOPED_TRACE(section);
      int32_t before = 0, count = 0, base = 0, footnote = 0, endnote = 0;
      for (const auto &[key, kept] : model) {
        if (key.first < section) before++;
        if (key.first != section) continue;
        // The base is taken from the first page only, while the note numbers are overwritten by
        // each page and so end as those of the last one. Pages of one section may carry different
        // bases here, since each gets a random one.
        if (count++ == 0) base = kept.base;
        footnote = kept.footnote;
        endnote = kept.endnote;
      }
      EXPECT_EQ(Edr_Layout_countPagesToSectionStart(doc_, section), before);
      // With a first base of 30 and three pages the answer is 33. A negative section answers 0
      // even when it has pages, although those pages do count in front of the later sections.
      EXPECT_EQ(Edr_Layout_getSectionLastPageNumber(doc_, section), section < 0 || count == 0 ? 0 : base + count);
      int32_t fn = -1, en = -1;
      EXPECT_EQ(Edr_Layout_getSectionLastNoteNumbers(doc_, section, &fn, &en), count > 0 ? 1 : 0);
      if (count > 0) {
        EXPECT_EQ(fn, footnote);
        EXPECT_EQ(en, endnote);
      }
    }
  };
  for (int step = 0; step < 600; step++) {
    int32_t section = kSections[next(8)];
    auto page = static_cast<int32_t>(next(5));
    // Values 0 to 3 remove, outdate, prune or cut off sections, one time in ten each. The other
    // six add a page, so the store keeps filling up between removals.
    switch (next(10)) {
      case 0: {
        ASSERT_EQ(add(section, page, nullptr), 0);
        model.erase({section, page});
        break;
      }
      case 1: {
        // Outdated pages stay in the model and are only marked, because the queries must go on
        // counting them until they are pruned.
        ASSERT_EQ(Edr_Layout_outdatePages(doc_, section), 0);
        for (auto &[key, kept] : model)
          if (key.first == section) kept.outdated = true;
        break;
      }
      case 2: {
        ASSERT_EQ(Edr_Layout_prunePages(doc_), 0);
        std::erase_if(model, [](const auto &entry) { return entry.second.outdated; });
        break;
      }
      case 3: {
        // A second draw, independent of the section above. When it picks -2 the whole store is
        // emptied.
        int32_t from = kSections[next(8)];
        ASSERT_EQ(Edr_Layout_pruneSections(doc_, from), 0);
        std::erase_if(model, [from](const auto &entry) { return entry.first.first >= from; });
        break;
      }
      default: {
        // The status stays 0, so the page always replaces one already there, and its numbers and a
        // cleared mark go into the model without further conditions.
        Edr_Layout_PageInfo info = {};
        info.section = section;
        info.page = page;
        info.pageNumberBase = static_cast<int32_t>(next(50));
        info.footnoteNumber = static_cast<int32_t>(next(50));
        info.endnoteNumber = static_cast<int32_t>(next(50));
        ASSERT_EQ(Edr_Layout_addPage(doc_, root(section, page), &info), 0);
        model[{section, page}] = Kept{info.pageNumberBase, info.footnoteNumber, info.endnoteNumber, false};
        break;
      }
    }
    check(step);
    // Once the store and the model differ, later steps would mostly repeat the same failure, so
    // the run ends at the first bad step.
    if (HasFailure()) return;
  }
}

TEST_F(PageStore, PageLayersAreFoundByTheNumberTheirNamesRead) {
  // Container names are numbers from the document's string dictionary, so one has to be set before
  // the names below can be made.
  ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  auto atom = [this](const char *text) {
    uint32_t a = 0;
    EXPECT_EQ(Edr_Dict_addCharString(doc_, text, &a), 0);
    return static_cast<int32_t>(a);
  };
  DisplayCont *r = root(0, 0);
  DisplayCont *named = root(0, 0);
  named->name = atom("12");
  DisplayCont *group = root(0, 0);
  // A group keeps containers under first.children, where a plain container keeps objects, so the
  // kind is set along with the child.
  group->kind = display_cont::kGroup;
  DisplayCont *inner = root(0, 0);
  inner->name = atom("07");
  group->first.children = inner;
  DisplayCont *word = root(0, 0);
  word->name = atom("seven");
  // The chain is an unnamed root, then "seven", then the group holding "07", then "12". The search
  // has to step over the first two and go down into the group.
  r->next = word;
  word->next = group;
  group->next = named;
  ASSERT_EQ(add(0, 0, r), 0);
  Edr_Layout_Page *p = nullptr;
  ASSERT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, Edr_Layout_Access_Read), 0);
  // The name is compared as a number, so "07" answers to 7 with its leading zero.
  EXPECT_EQ(Edr_Layout_getPageLayer(p, 7), inner);
  EXPECT_EQ(Edr_Layout_getPageLayer(p, 12), named);
  // Neither the unnamed root nor the name "seven" may be taken for layer 0.
  EXPECT_EQ(Edr_Layout_getPageLayer(p, 0), nullptr);
  EXPECT_EQ(Edr_Layout_getPageLayer(p, 5), nullptr);
  EXPECT_EQ(Edr_Layout_releasePage(p, Edr_Layout_Access_Read), 0);
}

// The plain size is 8 pixels to the inch: 8.5 by 11 inches give 68 by 88. A minimum of 100 raises
// the short side to 100 and the long one to 129.4, cut to 129. A maximum of 50 lowers the long
// side to 50 and the short one to 38.6, cut to 38. A maximum of 0 sets no bound, and the
// multiplier of 2 doubles both sides for high quality.
TEST_F(PageStore, ThumbnailSizesFollowThePageWithinTheBounds) {
  struct Case {
    int32_t min, max, multiplier;
    int hq;
    int32_t width, height;
  };
  const Case cases[] = {
      {32, 0, 1, 0, 68, 88}, {100, 0, 1, 0, 100, 129}, {32, 50, 1, 0, 38, 50}, {32, 0, 2, 1, 136, 176},
  };
  DisplayCont *letter = root(0, 0, {0, -720896, 557056, 0});  // 8.5 by 11 inches
  for (const Case &c : cases) {
    ctx_->loader->thumbMinSize = c.min;
    ctx_->loader->thumbMaxSize = c.max;
    ctx_->loader->thumbHqMultiplier = c.multiplier;
    BoundingBox box;
    EXPECT_EQ(Edr_Layout_calculateThumbnailSize(ctx_, letter, c.hq, &box), 1);
    EXPECT_EQ(box, (BoundingBox{0, 0, c.width, c.height})) << c.min << " " << c.max;
  }
  // A box without width and height has no proportions to follow, so the call answers 0.
  DisplayCont *empty = root(0, 0, {0, 0, 0, 0});
  BoundingBox box;
  EXPECT_EQ(Edr_Layout_calculateThumbnailSize(ctx_, empty, 0, &box), 0);
  // These roots were never added to a document, so the test has to destroy them itself.
  DisplayCont_destroy(letter);
  DisplayCont_destroy(empty);
}

TEST_F(PageStore, AReplacementCarriesTheThumbnailResizedAndTheMarquee) {
  displaytest::Installed fakes;
  // The first round lets the resize succeed and the second makes it fail. Adding the page must
  // succeed in both, as a lost thumbnail is no reason to refuse the content.
  for (int fail : {0, 1}) {
    DisplayCont *old = root(0, 0, {0, -720896, 557056, 0});
    old->thumbnails[0] = displaytest::makeBitmap(10, 10);
    ASSERT_EQ(add(0, 0, old), 0);
    displaytest::counters().failResize = fail;
    DisplayCont *next = root(0, 0, {0, -720896, 557056, 0});
    Edr_Layout_PageInfo info = {};
    info.marquee = 1;
    ASSERT_EQ(Edr_Layout_addPage(doc_, next, &info), 0);
    if (fail) {
      EXPECT_EQ(next->thumbnails[0], nullptr) << "a bitmap that cannot be resized is dropped";
    } else {
      ASSERT_NE(next->thumbnails[0], nullptr);
      // The 10 by 10 bitmap does not keep its own size; it takes the one calculated for the new
      // page, 8 pixels to the inch.
      EXPECT_EQ(next->thumbnails[0]->width, 68);
      EXPECT_EQ(next->thumbnails[0]->height, 88);
    }
    ASSERT_EQ(Edr_Layout_pruneSections(doc_, 0), 0);
  }
  EXPECT_EQ(displaytest::counters().marquees, 2);
  EXPECT_EQ(displaytest::counters().bitmaps, 2);
}

TEST_F(PageStore, AnimationCommandsAreCopiedForTheHost) {
  auto *commands = static_cast<Edr_Layout_AnimationCommands *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_AnimationCommands)));
  commands->commands = static_cast<Layout_AnimationCommand *>(Pal_Mem_calloc(2, sizeof(Layout_AnimationCommand)));
  commands->count = 2;
  // Only the second command is given a value, so the check on the copy shows that the whole array
  // was copied and not just its first entry.
  commands->commands[1].kind = 5;
  Edr_Layout_PageInfo info = {};
  info.animations = commands;
  ASSERT_EQ(Edr_Layout_addPage(doc_, root(0, 0), &info), 0);
  Edr_Layout_AnimationCommands *copy = nullptr;
  ASSERT_EQ(Edr_Layout_getAnimations(doc_, nullptr, 0, &copy), 0);
  ASSERT_NE(copy, nullptr);
  // The copy has an array of its own, so the caller can destroy it while the page keeps the
  // original.
  EXPECT_NE(copy->commands, commands->commands);
  EXPECT_EQ(copy->count, 2);
  EXPECT_EQ(copy->commands[1].kind, 5);
  Edr_Layout_destroyAnimations(copy);
  // The variable still holds the address of the copy just destroyed. A position without a page is
  // no error here, but it must replace that address with null.
  EXPECT_EQ(Edr_Visual_getAnimationCommands(doc_, 9, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(Edr_Visual_getAnimationCommands(nullptr, 0, &copy), 16);
  Edr_Layout_destroyAnimations(nullptr);
}

TEST_F(PageStore, SpreadsheetPagesAreTitledByTheirWorksheet) {
  // Static because a member function of a local struct cannot use the ordinary local variables of
  // the function around it.
  static char16_t sheetName[] = u"Q\t1 \U0001F600x";
  struct Sheets {
    static long name(Edr *, int32_t index, char16_t **out) {
      *out = nullptr;
      if (index != 0) return 0;
      // The name is handed over in memory from Pal_Mem_malloc, and the test itself never frees it.
      size_t n = std::char_traits<char16_t>::length(sheetName) + 1;
      *out = static_cast<char16_t *>(Pal_Mem_malloc(n * sizeof(char16_t)));
      std::memcpy(*out, sheetName, n * sizeof(char16_t));
      return 0;
    }
  };
  const Edr_Layout_CompactTableServices sheets = {nullptr, nullptr, nullptr, Sheets::name, nullptr, nullptr, nullptr};
  Edr_Layout_installCompactTableServices(&sheets);
  ASSERT_EQ(add(0, 0, root(0, 0)), 0);
  ASSERT_EQ(add(1, 0, root(1, 0)), 0);
  char *title = nullptr;
  EXPECT_EQ(Edr_Layout_getPageTitle(doc_, 0, 100, &title), 0);
  EXPECT_EQ(title, nullptr) << "not a spreadsheet";
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kSsml), 0);
  struct Case {
    int32_t position, length;
    const char *title;
  };
  // The name has seven UTF-16 units: Q, tab, 1, space, the two halves of the emoji, and x. The tab
  // is turned into a space. A limit of 5 would fall between the two halves, so the title stops
  // after four units. Position 1 has no worksheet name and gives a null title without an error.
  for (const Case &c : {Case{0, 100, "Q 1 \xF0\x9F\x98\x80x"}, Case{0, 3, "Q 1"}, Case{0, 5, "Q 1 "}, Case{1, 100, nullptr}}) {
    ASSERT_EQ(Edr_Layout_getPageTitle(doc_, c.position, c.length, &title), 0);
    if (c.title == nullptr) {
      EXPECT_EQ(title, nullptr);
    } else {
      ASSERT_NE(title, nullptr);
      EXPECT_STREQ(title, c.title) << "cut at " << c.length << ", never inside a surrogate pair";
    }
    // The title belongs to the caller, who frees it after each call.
    Pal_Mem_free(title);
  }
  EXPECT_EQ(Edr_Layout_getPageTitle(doc_, 5, 100, &title), edr_page::kNoSuchPage);
  char *text = reinterpret_cast<char *>(this);
  EXPECT_EQ(Edr_Layout_getPageText(doc_, 0, 100, &text), 0);
  EXPECT_EQ(text, nullptr);
  // The table was installed without naming a document, so it would otherwise stay in place for the
  // tests that run later.
  Edr_Layout_installCompactTableServices(nullptr);
}

TEST_F(PageStore, AContainerChainDiesWithItsLastReference) {
  displaytest::Installed fakes;
  DisplayCont *chain = root(0, 0);
  chain->first.objects = displaytest::objectOwningEverything(LayoutObject_Text);
  Edr_Layout_ContainerRef *ref = nullptr;
  // Creating the reference already counts as one. With the added one there are two, so the first
  // release leaves the chain alive and the second destroys it together with its objects.
  ASSERT_EQ(Edr_Layout_ContainerRef_create(ctx_, chain, &ref), 0);
  Edr_Layout_ContainerRef_addRef(ref);
  Edr_Layout_ContainerRef_release(ref);
  EXPECT_EQ(displaytest::counters().attrs, 0);
  Edr_Layout_ContainerRef_release(ref);
  EXPECT_EQ(displaytest::counters().attrs, 1);
  Edr_Layout_ContainerRef_release(nullptr);
}

TEST_F(PageStore, APanAndZoomRootHasTheMaximalExtent) {
  displaytest::Installed fakes;
  DisplayCont *r = root(0, 0, {0, -10, 10, 0});
  EXPECT_EQ(Edr_Layout_isPanoreled(r), 0);
  EXPECT_EQ(Edr_Layout_docExtent(r), (BoundingBox{0, -10, 10, 0}));
  // It is the tabular structure that turns an ordinary root into a pan and zoom one; the root's
  // own box stays as it was, and only the reported extent changes.
  ASSERT_EQ(Edr_Layout_setTabularStructure(r, displaytest::make<TabularStructure>()), 0);
  EXPECT_EQ(Edr_Layout_isPanoreled(r), 1);
  BoundingBox extent = Edr_Layout_docExtent(r);
  EXPECT_TRUE(BoundingBox_isMax(&extent));
  EXPECT_EQ(Edr_Layout_destroyContainerList(r), 0);
  EXPECT_EQ(displaytest::counters().partials, 1);
}

}  // namespace

namespace {

class PageNumbers : public storetest::StoreTest {};

// The page numbers and note numbers belong to the content they were laid out with: a page laid out anew
// takes the new ones, a page that keeps its old content keeps its old numbers.
TEST_F(PageNumbers, FollowTheContentThatIsKept) {
  // The first four fields are what the pass delivers and the last two what the store must answer
  // afterwards.
  struct Step {
    int32_t status;
    BoundingBox box;
    int32_t base, footnote;
    int32_t lastPage, lastFootnote;
  };
  const Step steps[] = {
      {0, {0, -1000, 50, 0}, 0, 1, 1, 1},
      {0, {0, -1000, 50, 0}, 4, 2, 5, 2},    // renumbered: an earlier section grew
      {51, {0, -1000, 50, 0}, 9, 7, 5, 2},   // interrupted: the old content and its numbers stay
      {7, {0, -2000, 50, 0}, 6, 3, 7, 3},    // a taller page from an unfinished pass replaces it
  };
  // The steps build on one another, as they all add the same page. Its section has one page, so
  // the last number is the kept base plus 1: 0 gives 1, 4 gives 5, the interrupted pass with base
  // 9 leaves 5 and not 10, and base 6 gives 7.
  for (const Step &s : steps) {
    Edr_Layout_PageInfo info = {};
    info.status = s.status;
    info.pageNumberBase = s.base;
    info.footnoteNumber = s.footnote;
    ASSERT_EQ(Edr_Layout_addPage(doc_, root(0, 0, s.box), &info), 0);
    EXPECT_EQ(Edr_Layout_getSectionLastPageNumber(doc_, 0), s.lastPage) << s.status << " " << s.base;
    int32_t footnote = -1;
    int32_t endnote = -1;
    ASSERT_EQ(Edr_Layout_getSectionLastNoteNumbers(doc_, 0, &footnote, &endnote), 1);
    EXPECT_EQ(footnote, s.lastFootnote);
  }
}

}  // namespace
