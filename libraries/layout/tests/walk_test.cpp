// The document walk over sections into the page store, page sizes and numbering, sections that stop
// showing, incremental passes, stop requests and very deep nesting, flat past the nesting limit.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <climits>
#include <iterator>
#include <vector>

#include "edr/edr-locks.h"
#include "edr/sections.h"
#include "layout/errors.h"
#include "layout/labels.h"
#include "layout/limits.h"
#include "layout/masterpage.h"
#include "layout/pageflow.h"
#include "pal/thread.h"
#include "walk_fixture.h"

namespace {

using walktest::WalkTest;
using walktest::keyword;
using walktest::kInch;
using walktest::length;
using walktest::number;

constexpr BoundingBox kDefaultPage = {0, -766306, 540672, 0};

bool sameBox(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

int32_t pageNumberBase(Edr *doc, int32_t section, int32_t page) {
  Edr_Layout_Page *p = nullptr;
  EXPECT_EQ(Edr_Layout_getPage(&p, doc, section, page, Edr_Layout_Access_Read), 0);
  if (p == nullptr) return -1;
  int32_t base = p->pageNumberBase;
  Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  return base;
}

TEST_F(WalkTest, SectionsWithoutASizeGiveDefaultPagesAndOnePassEvent) {
  // Empty sections: without a height a page is as tall as its content, and an empty one the default. A
  // document that displays automatically folds its page-added events; this one reports each.
  ASSERT_EQ(Edr_disableAutoDisplay(doc_), 0);
  for (int i = 0; i < 3; i++) group(root_, {});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}}));
  for (int32_t s = 0; s < 3; s++) EXPECT_TRUE(sameBox(pageBox(s, 0), kDefaultPage)) << "section " << s;
  EXPECT_EQ(events(edr_page::kInfoPageAdded),
            (std::vector<storetest::Info>{{1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(events(kLayout_InfoPassDone), (std::vector<storetest::Info>{{14, int64_t{2} << 32}}))
      << "the lowest changed page in the low half, the highest in the high half";

  // Nothing changed: the next pass lays nothing out and reports an empty range.
  clearEvents();
  ASSERT_EQ(walk(), 0);
  EXPECT_TRUE(events(edr_page::kInfoPageAdded).empty());
  EXPECT_EQ(events(kLayout_InfoPassDone),
            (std::vector<storetest::Info>{{14, static_cast<int64_t>(INT32_MAX)}}));
}

TEST_F(WalkTest, AnUnpaginatedDocumentGivesOnePageAsTallAsItsContent) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHtml), 0);
  Edr_Object *s = group(root_, {});
  for (int i = 0; i < 20; i++) block(s);
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}})) << "twenty inches never break";
  BoundingBox b = pageBox(0, 0);
  EXPECT_EQ(b.y1, 0);
  EXPECT_EQ(b.y0, -20 * kInch);
  EXPECT_EQ(b.x1, 540672);
}

TEST_F(WalkTest, BoundedSectionsBreakIntoPages) {
  Edr_Object *s = group(root_, {length(Edr_Style_PropertyType_Height, 3 * kInch)});
  for (int i = 0; i < 7; i++) block(s);
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_TRUE(sameBox(pageBox(0, 1), (BoundingBox{0, -3 * kInch, 540672, 0})));
}

TEST_F(WalkTest, PageNumbersStartWhereTheSectionSaysAndContinueAfter) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *first = group(root_, {number(Edr_Style_PropertyType_WenaxPageNumberStart, 5),
                                    length(Edr_Style_PropertyType_Height, 2 * kInch)});
  for (int i = 0; i < 3; i++) block(first);
  block(group(root_, {}));
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 0}}));
  EXPECT_EQ(pageNumberBase(doc_, 0, 0), 4) << "the first page shows 5";
  EXPECT_EQ(pageNumberBase(doc_, 1, 0), 6) << "after the first section's pages 5 and 6";
}

TEST_F(WalkTest, HangulSectionsCarryThePageIndexOn) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHangul), 0);
  Edr_Object *first = group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch),
                                    number(Edr_Style_PropertyType_WenaxPageNumberStart, 5)});
  for (int i = 0; i < 3; i++) block(first);
  block(group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch)}));
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 2}}))
      << "the second section's first page follows the first section's last";
  EXPECT_EQ(pageNumberBase(doc_, 0, 0), 0) << "Hangul pages number from 0 whatever the start";
}

// A load lays the document out while it is still arriving: a pass may find only a later section changed.
TEST_F(WalkTest, HangulSectionsKeepThePageIndexTheyCarryOnAcrossPasses) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHangul), 0);
  Edr_Object *first = group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch)});
  for (int i = 0; i < 3; i++) block(first);
  Edr_Object *second = group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch)});
  block(second);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 2}}));

  // Only the second section changes: it still follows the first section's last page.
  for (int i = 0; i < 2; i++) block(second);
  ASSERT_FALSE(Edr_isObjectChanged(first));
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));

  // Only the first section changes and gains a page: the second section, unchanged, moves on behind it.
  for (int i = 0; i < 2; i++) block(first);
  ASSERT_FALSE(Edr_isObjectChanged(second));
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}));

  // The first section changes but hands on what it did: the second is not laid out again.
  clearEvents();
  Edr_writeLockDocument(doc_);
  Edr_Object_setHeaderBits(first, edr_hdr::kChanged);
  Edr_writeUnlockDocument(doc_);
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(events(kLayout_InfoPassDone), (std::vector<storetest::Info>{{14, int64_t{2} << 32}}))
      << "pages 0 to 2 changed, the second section's pages 3 and 4 did not";

  // Nothing changed: nothing is laid out again and the pages stay.
  clearEvents();
  ASSERT_EQ(walk(), 0);
  EXPECT_TRUE(events(edr_page::kInfoPageAdded).empty());
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}));
}

// The counts that page-count blocks showed, in the order they were laid out.
std::vector<int32_t> &shownCounts() {
  static std::vector<int32_t> shown;
  return shown;
}

long placeRecordingCounts(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                          Margin *margins) {
  if (Layout_isPageCount(style)) shownCounts().push_back(Layout_shownPageNumber(*state, style));
  return walktest::placeFixedBox(state, group, iter, style, margins);
}

// A page count is laid out before the pages are counted: the walk lays every section out again with the
// count that came out, the sections that did not change too, and only when the count differs.
TEST_F(WalkTest, PageCountsAreLaidOutAgainWhenTheCountComesOutDifferent) {
  Layout_getHooks()->placeBlock = placeRecordingCounts;
  shownCounts().clear();
  group(group(root_, {}), {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block),
                           number(Edr_Style_PropertyType_WenaxInsertPageNumber, Edr_Style_PropertyValue_Decimal)});
  Edr_Object *rest = group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch)});
  for (int i = 0; i < 5; i++) block(rest);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 4u);
  EXPECT_EQ(shownCounts(), (std::vector<int32_t>{1, 4})) << "one page, then the three of the second section";
  EXPECT_EQ(events(kLayout_InfoPassDone).size(), 1u) << "one walk, one pass event";

  // Two pages more in the second section: the first section shows the new count though it did not change.
  shownCounts().clear();
  for (int i = 0; i < 2; i++) block(rest);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 5u);
  EXPECT_EQ(shownCounts(), (std::vector<int32_t>{5}));

  // The same count: nothing is laid out again.
  shownCounts().clear();
  block(rest);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 5u);
  EXPECT_TRUE(shownCounts().empty());
}

TEST_F(WalkTest, ASectionThatStopsShowingLosesItsPage) {
  block(group(root_, {}));
  Edr_Object *second = group(root_, {});
  block(second);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 2u);
  clearEvents();
  style(second, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None)});
  EXPECT_TRUE(Edr_isObjectChanged(second)) << "a restyled section is laid out again";
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  EXPECT_EQ(events(edr_page::kInfoPagesRemoved).size(), 1u);
}

TEST_F(WalkTest, DeletedSectionsArePrunedAtTheEndOfTheNextPass) {
  block(group(root_, {}));
  Edr_Object *last = group(root_, {});
  block(last);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 2u);
  forget(last);
  ASSERT_EQ(Edr_deleteSection(doc_, 1), 0);
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
}

TEST_F(WalkTest, APageIsRedoneAloneOnlyWhenItCanBeFound) {
  Edr_Object *s = group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch)});
  block(s);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 1u);
  // A second page whose flow start is unknown.
  ASSERT_EQ(add(0, 1, root(0, 1)), 0);
  Edr_readLockDocument(doc_);
  Layout_Mutation firstPage = {0, 0}, secondPage = {0, 1}, absent = {0, 7};
  EXPECT_EQ(Layout_Mutation_apply(doc_, &firstPage), kLayout_MutationDone);
  EXPECT_EQ(Layout_Mutation_apply(doc_, &secondPage), kLayout_MutationNeedsFullPass);
  EXPECT_EQ(Layout_Mutation_apply(doc_, &absent), kLayout_MutationNeedsFullPass);
  Edr_readUnlockDocument(doc_);
  EXPECT_EQ(pages().size(), 2u) << "a request redoes its page and keeps the others";
}

// The selection stand-ins: the selection starts at one block; a page shows a highlight when it holds one of
// the highlighted blocks.
Edr_Object *selectionStartBlock = nullptr;
std::vector<Edr_Object *> highlightedBlocks;
std::vector<int32_t> searchedPages;
long restoreHighlight(Edr *, DisplayCont *root, int *highlighted) {
  searchedPages.push_back(root->page);
  *highlighted = 0;
  for (Edr_Object *b : highlightedBlocks)
    if (Layout_Container_hasObject(root, b)) *highlighted = 1;
  return 0;
}

TEST_F(WalkTest, TheSelectionHighlightIsRestoredFromItsStartUntilAPageWithoutIt) {
  Edr_Object *s = group(root_, {length(Edr_Style_PropertyType_Height, 2 * kInch)});
  std::vector<Edr_Object *> blocks;
  for (int i = 0; i < 8; i++) blocks.push_back(block(s));
  selectionStartBlock = blocks[2];
  highlightedBlocks = {blocks[2], blocks[3]};
  searchedPages.clear();
  Layout_Hooks *h = Layout_getHooks();
  h->hasSelection = [](Edr *) { return 1; };
  h->selectionStart = [](Edr *) { return selectionStartBlock; };
  h->restoreHighlightPage = restoreHighlight;
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 4u);
  EXPECT_EQ(searchedPages, (std::vector<int32_t>{1, 2})) << "from the page of the selection's start to the first "
                                                            "page without highlight";
}

// The stand-in placement that asks the layout thread to stop while the second block is placed.
std::atomic<int> placed{0};
long placeThenStop(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                   Margin *margins) {
  if (++placed == 2) Pal_Thread_shutdown(Pal_Thread_self());
  return walktest::placeFixedBox(state, group, iter, style, margins);
}

struct WalkRun {
  Edr *doc;
  long result;
};
void runWalk(void *arg) {
  auto *r = static_cast<WalkRun *>(arg);
  Edr_readLockDocument(r->doc);
  r->result = Layout_walkEdr(r->doc, nullptr);
  Edr_readUnlockDocument(r->doc);
}

TEST_F(WalkTest, AStopRequestEndsThePassWithoutReplacingAStoredPage) {
  Edr_Object *s = group(root_, {});
  for (int i = 0; i < 3; i++) block(s);
  ASSERT_EQ(walk(), 0);
  BoundingBox complete = pageBox(0, 0);
  Layout_getHooks()->placeBlock = placeThenStop;
  placed = 0;
  Edr_writeLockDocument(doc_);
  Edr_Object_setHeaderBits(s, edr_hdr::kChanged);
  Edr_writeUnlockDocument(doc_);
  WalkRun run{doc_, -1};
  Pal_Thread *thread = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &thread, 0, runWalk, &run, "walk", 0), 0);
  ASSERT_EQ(Pal_Thread_join(thread), 0);
  EXPECT_EQ(run.result, layout_err::kStopped);
  EXPECT_EQ(pages(), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  Edr_Layout_Page *p = nullptr;
  ASSERT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, Edr_Layout_Access_Read), 0);
  int objects = 0;
  for (Edr_Layout_StaticObject *o = p->root->first.objects; o != nullptr; o = o->next) objects++;
  Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  EXPECT_EQ(objects, 3) << "the page of the complete pass, with its three boxes, stays";
  EXPECT_TRUE(sameBox(pageBox(0, 0), complete));
}

void *runDeepWalk(void *arg) {
  runWalk(arg);
  return nullptr;
}

// The boxes the stand-in placed on every page, one per block laid out as a block.
int placedBoxes(Edr *doc, const std::vector<std::pair<int32_t, int32_t>> &pages) {
  int boxes = 0;
  for (auto [section, page] : pages) {
    Edr_Layout_Page *p = nullptr;
    EXPECT_EQ(Edr_Layout_getPage(&p, doc, section, page, Edr_Layout_Access_Read), 0);
    if (p == nullptr) continue;
    for (Edr_Layout_StaticObject *o = p->root->first.objects; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Box) boxes++;
    Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  }
  return boxes;
}

// Restores the nesting limit a test changed.
struct NestingLimit {
  explicit NestingLimit(int32_t depth) { Layout_setMaxNestingDepth(depth); }
  ~NestingLimit() { Layout_setMaxNestingDepth(0); }
};

TEST_F(WalkTest, NestingPastTheLimitIsLaidOutFlatAtTheLimitsDepth) {
  Edr_Object *g = group(root_, {});
  for (int i = 0; i < 10000; i++) g = block(g);
  NestingLimit limit(16);
  ASSERT_EQ(walk(), 0);
  // The section is the first level and takes no box; the block at the limit is the last laid out as a block,
  // the blocks nested in it flow inside it.
  EXPECT_EQ(placedBoxes(doc_, pages()), 15);
  EXPECT_TRUE(events(kLayout_InfoBlockSkipped).empty());
}

TEST_F(WalkTest, VeryDeepNestingSkipsBlocksWithEvent36InsteadOfOverflowing) {
  Edr_Object *g = group(root_, {});
  for (int i = 0; i < 10000; i++) g = block(g);
  // The deepest limit there is, and a thread of 256 KiB, where the guard of the stack is reached first: the
  // engine's own threads never get less than Pal_Thread_LeastStackBytes.
  NestingLimit deepest(static_cast<int32_t>(Layout_NestingDepthLimit.maximum));
  WalkRun run{doc_, -1};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runDeepWalk, &run), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_EQ(run.result, 0);
  EXPECT_FALSE(events(kLayout_InfoBlockSkipped).empty());
  EXPECT_FALSE(pages().empty());
}

}  // namespace

namespace page_reserve {

// (page index, top of the block's box) of each block the stand-in placed, by section, in order.
std::vector<std::vector<std::pair<int32_t, int32_t>>> &placed() {
  static std::vector<std::vector<std::pair<int32_t, int32_t>>> p;
  return p;
}

long recordPlacement(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                     Margin *margins) {
  long err = walktest::placeFixedBox(state, group, iter, style, margins);
  Layout_State *s = *state;
  if (err == 0 && !Layout_isSectionGroup(group, s->document)) {
    size_t section = static_cast<size_t>(s->pageDesc->section);
    if (placed().size() <= section) placed().resize(section + 1);
    placed()[section].push_back({s->pageDesc->page, s->minExtent + walktest::boxHeight()});
  }
  return err;
}

}  // namespace page_reserve

TEST_F(WalkTest, ThePageMarginsKeepTheBodyOffTheTopAndBottomOfEveryPage) {
  // Pages 4 inches tall holding blocks 1 inch tall: the top and bottom margins decide where the first
  // block of each page starts and how many fit before the next page.
  struct Case {
    const char *name;
    int32_t top, bottom;
    std::vector<std::pair<int32_t, int32_t>> expected;
  };
  const Case cases[] = {
      {"no margins", 0, 0, {{0, 0}, {0, -kInch}, {0, -2 * kInch}, {0, -3 * kInch}, {1, 0}}},
      {"an inch on top, half an inch below",
       kInch,
       kInch / 2,
       {{0, -kInch}, {0, -2 * kInch}, {1, -kInch}, {1, -2 * kInch}, {2, -kInch}}},
      {"a negative top margin reserves its size", -kInch / 2, 0,
       {{0, -kInch / 2}, {0, -3 * kInch / 2}, {0, -5 * kInch / 2}, {1, -kInch / 2}, {1, -3 * kInch / 2}}},
  };
  Layout_getHooks()->placeBlock = page_reserve::recordPlacement;
  page_reserve::placed().clear();
  for (const Case &c : cases) {
    Edr_Object *s = group(root_, {length(Edr_Style_PropertyType_Height, 4 * kInch),
                                  length(Edr_Style_PropertyType_MarginTop, c.top),
                                  length(Edr_Style_PropertyType_MarginBottom, c.bottom)});
    for (int i = 0; i < 5; i++) block(s);
  }
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(page_reserve::placed().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(page_reserve::placed()[i], cases[i].expected) << cases[i].name;
}

TEST(MasterPageReserve, TheLargerOfMarginAndContentUnlessTheMarginIsNegative) {
  struct Case {
    int have;
    int32_t margin, content, flowMode, expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},                         // nothing at all
      {1, kInch / 2, kInch, 0, kInch},         // a header taller than the margin pushes the body down
      {1, kInch, kInch / 2, 0, kInch},         // the margin wins over a short header
      {1, -kInch / 2, kInch, 0, kInch / 2},    // a negative margin reserves exactly its size
      {1, kInch, kInch / 2, 2, kInch / 2},     // flow mode 2 takes the content's height alone
      {0, 0, kInch / 4, 0, kInch / 4},         // no margin: the content's height
      {0, 0, -kInch, 0, 0},                    // never below 0
      {1, INT32_MIN, 0, 0, INT32_MAX},         // the most negative margin saturates
  };
  for (const Case &c : cases)
    EXPECT_EQ(Layout_masterPageReserve(c.have, c.margin, c.content, c.flowMode), c.expected)
        << c.have << " " << c.margin << " " << c.content << " " << c.flowMode;
}
