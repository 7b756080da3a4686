// The tab stops of a line: the tab list of a paragraph style and the move to the next stop.
#include <gtest/gtest.h>

#include <vector>

#include "display/staticobject.h"
#include "font/font_state.h"
#include "layout/floats.h"
#include "layout/hooks.h"
#include "layout/labels.h"
#include "layout/linespace.h"
#include "layout/placeblock.h"
#include "layout_fixture.h"
#include "url/url.h"
#include "walk_fixture.h"

namespace {

// The low three bits hold the alignment and the leader starts at bit 3, so a right stop with dots
// is 2 | 1 << 3 = 10 and is reported back as kind 2 with leader 1.
struct Stop {
  int32_t position;
  uint32_t flags;  // alignment | leader << 3
};

class TabsTest : public StyleTest {
 protected:
  Edr_Style_Property stops(const std::vector<Stop> &list) {
    Edr_Style_Tabstops *t = nullptr;
    EXPECT_EQ(Edr_Style_Tabstops_create(&t, static_cast<int32_t>(list.size())), 0);
    for (size_t i = 0; i < list.size(); i++) {
      Edr_Style_Tabstop s{list[i].position, static_cast<uint8_t>(list[i].flags)};
      Edr_Style_Tabstops_fill(t, static_cast<int32_t>(i), &s);
    }
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyTabstops(&p, t);
    // The property holding the stop list is recorded in owned_, so it outlives this call and the
    // style made from it.
    owned_.push_back(p);
    return p;
  }
  Edr_Style_Context *paragraph(const std::vector<Stop> &list, int32_t width = kInch / 2) {
    // Without stops the style gets no tab stop property at all, only the default width, so any
    // move must come from automatic tabs.
    if (list.empty()) return style({length(Edr_Style_PropertyType_WenaxTabstopWidth, width)});
    return style({length(Edr_Style_PropertyType_WenaxTabstopWidth, width), stops(list)});
  }
};

constexpr uint32_t kDots = 1u << 3;

// The next stop is the first one beyond the position: at exactly 1 inch the stop at 1 inch is
// already behind. A left stop gives a distance at once, while a right or centre stop gives 0 and
// is left pending with its index in currentTab, as its text has not been measured yet. From 2 1/2
// inches, the stop at 3 is skipped and index 3, at 4 inches, is pending.
TEST_F(TabsTest, MovesToTheNextStop) {
  // A left stop at 1 inch, a right one with dots at 2, one passed over at 3, a centre one at 4.
  Edr_Style_Context *s = paragraph({{kInch, 0}, {2 * kInch, 2 | kDots}, {3 * kInch, 5}, {4 * kInch, 1}});
  // Automatic tabs are multiples of the half inch default: from 4 1/2 inches the next is 5, half
  // an inch on, and from one unit before 5 it is a single unit. A stop past the line end shortens
  // the move to the line end, here 1 1/2 - 1 1/4 = 1/4 inch, unless the line end is ignored.
  struct Case {
    const char *name;
    int32_t position, lineEnd;
    int automatic, ignoreLineEnd;
    int32_t move, leader, pending, currentTab;
  } cases[] = {
      {"to a left stop", kInch / 4, 6 * kInch, 0, 0, 3 * kInch / 4, 0, 0, -1},
      {"a right stop waits for the text after it", kInch, 6 * kInch, 0, 0, 0, 1, 1, 1},
      {"the line end before the stop stops the move", 5 * kInch / 4, 3 * kInch / 2, 0, 0, kInch / 4, 0, 0, -1},
      {"unless it is ignored", 5 * kInch / 4, 3 * kInch / 2, 0, 1, 0, 1, 1, 1},
      {"a passed-over stop is not a target", 5 * kInch / 2, 6 * kInch, 0, 0, 0, 0, 1, 3},
      {"past the last stop without automatic tabs", 9 * kInch / 2, 6 * kInch, 0, 0, 0, 0, 0, -1},
      {"past the last stop, to the next default tab", 9 * kInch / 2, 6 * kInch, 1, 0, kInch / 2, 0, 0, -1},
      {"a move is at least one unit", 5 * kInch - 1, 6 * kInch, 1, 0, 1, 0, 0, -1},
  };
  for (const Case &c : cases) {
    // A move writes pending and currentTab into the list, so each case starts from a fresh one.
    Layout_TabList tabs{};
    ASSERT_EQ(Layout_applyTabbing(s, &tabs, 6 * kInch, 0, 0), &tabs);
    // Not a value any case expects, so the cases with leader 0 also prove that the call writes it.
    int32_t leader = -1;
    EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, &leader, c.position, c.lineEnd, c.automatic, 6 * kInch, c.ignoreLineEnd),
              c.move)
        << c.name;
    EXPECT_EQ(leader, c.leader) << c.name;
    EXPECT_EQ(tabs.pending, c.pending) << c.name;
    EXPECT_EQ(tabs.currentTab, c.currentTab) << c.name;
  }
}

// A null result means the line has no tab list, either because there is nowhere to put one or
// because the style has no tab width. Otherwise the list passed in is filled and returned.
TEST_F(TabsTest, TheListOfAStyle) {
  EXPECT_EQ(Layout_applyTabbing(style({}), nullptr, 6 * kInch, 0, 0), nullptr);
  Layout_TabList tabs{};
  EXPECT_EQ(Layout_applyTabbing(style({}), &tabs, 6 * kInch, 0, 0), nullptr) << "no tab width, no tab list";
  // The offset counts in paged layout only.
  Edr_Style_Context *offset = style({length(Edr_Style_PropertyType_WenaxTabstopWidth, kInch / 2),
                                     length(Edr_Style_PropertyType_WenaxTabstopOffset, kInch / 8)});
  // In paged layout the style's offset of 1/8 inch becomes the origin, in place of the inch passed
  // as the last argument.
  ASSERT_NE(Layout_applyTabbing(offset, &tabs, 6 * kInch, 0, kInch), nullptr);
  EXPECT_EQ(tabs.origin, kInch / 8);
  EXPECT_EQ(tabs.defaultWidth, kInch / 2);
  EXPECT_EQ(tabs.currentTab, -1);
  // The same list is filled again and must lose its earlier values. Reflowed, the origin is the
  // inch passed in, and the default width is cut from 1/2 inch to 1/4, a quarter of the one inch
  // line.
  ASSERT_NE(Layout_applyTabbing(offset, &tabs, kInch, 1, kInch), nullptr);
  EXPECT_EQ(tabs.origin, kInch);
  EXPECT_EQ(tabs.defaultWidth, kInch / 4) << "at most a quarter of a reflowed line";
}

// The stop at 9 inches does not fit a 4 inch line, so the two stops are placed evenly at 2 and 4
// inches. From 1/2 inch the move is 1 1/2, and from 2 inches it is 2. In paged layout the first
// stop stays at 1 inch, half an inch away.
TEST_F(TabsTest, StopsBeyondANarrowReflowedLineAreSpreadOverIt) {
  Edr_Style_Context *s = paragraph({{kInch, 0}, {9 * kInch, 0}});
  Layout_TabList tabs{};
  ASSERT_NE(Layout_applyTabbing(s, &tabs, 4 * kInch, 1, 0), nullptr);
  EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, kInch / 2, 4 * kInch, 0, 4 * kInch, 0), 3 * kInch / 2);
  EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, 2 * kInch, 4 * kInch, 0, 4 * kInch, 1), 2 * kInch);
  // Paged layout keeps them where they are.
  ASSERT_NE(Layout_applyTabbing(s, &tabs, 4 * kInch, 0, 0), nullptr);
  EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, kInch / 2, 10 * kInch, 0, 4 * kInch, 0), kInch / 2);
}

// Both stops have the same kind, so only their place in the list differs: the first gives an
// ordinary distance, the last gives a marker instead of a distance.
TEST_F(TabsTest, ALastStopOfAnEndingKindEndsTabbing) {
  for (uint32_t kind : {4u, 6u, 7u}) {
    Edr_Style_Context *s = paragraph({{kInch, kind}, {2 * kInch, kind}});
    Layout_TabList tabs{};
    ASSERT_NE(Layout_applyTabbing(s, &tabs, 6 * kInch, 0, 0), nullptr);
    EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, 0, 6 * kInch, 0, 6 * kInch, 0), kInch) << "as a left stop";
    EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, kInch, 6 * kInch, 0, 6 * kInch, 0), kLayout_TabStopsEnd) << kind;
  }
}

// A negative width still yields a tab list, unlike a missing one, but even with automatic tabs
// allowed the move is 0 and never backwards.
TEST_F(TabsTest, ANegativeDefaultWidthGivesNoAutomaticTab) {
  Edr_Style_Context *s = paragraph({}, -kInch);
  Layout_TabList tabs{};
  ASSERT_NE(Layout_applyTabbing(s, &tabs, 6 * kInch, 0, 0), nullptr);
  EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, kInch, 6 * kInch, 1, 6 * kInch, 0), 0);
}

// A pending stop must be remembered until the text after it is known, so the line record copies
// its kind, position, leader, origin and style. The origin of 1/4 inch is kept apart and not added
// to the position, which stays 3 inches.
TEST_F(TabsTest, ALineRecordTakesThePendingAlignedTab) {
  Edr_Style_Context *s = paragraph({{kInch, 0}, {3 * kInch, 2 | kDots}, {5 * kInch, 0}});
  Layout_TabList tabs{};
  ASSERT_NE(Layout_applyTabbing(s, &tabs, 6 * kInch, 0, kInch / 4), nullptr);
  Layout_LineTabs line{};
  line.stops = &tabs;
  line.lineEnd = 6 * kInch;
  // Set to a value that no stop has, so the later check for 5 inches shows that the position of
  // the following stop was really written.
  line.tab.nextPosition = INT32_MIN;
  int32_t leader = 0;
  EXPECT_EQ(Layout_LineTabs_moveToNextTabstop(&line, &leader, 2 * kInch, 6 * kInch, 0, 6 * kInch, 0), 0);
  EXPECT_EQ(leader, 1);
  EXPECT_EQ(line.tab.pending, 1);
  EXPECT_EQ(line.tab.kind, 2);
  EXPECT_EQ(line.tab.position, 3 * kInch);
  EXPECT_EQ(line.tab.origin, kInch / 4);
  EXPECT_EQ(line.tab.leader, 1);
  EXPECT_EQ(line.tab.nextPosition, 5 * kInch);
  EXPECT_EQ(line.tab.style, s);
  // A line without a tab record moves by 0.
  EXPECT_EQ(Layout_LineTabs_moveToNextTabstop(nullptr, &leader, 0, 0, 0, 0, 0), 0);
}

TEST_F(TabsTest, RightToLeftLinesCountFromTheRight) {
  Edr_Style_Context *s = paragraph({{kInch, 0}});
  Layout_TabList tabs{};
  ASSERT_NE(Layout_applyTabbing(s, &tabs, 6 * kInch, 0, 0), nullptr);
  // Set after the list is filled from the style, so only the direction differs from a
  // left-to-right line.
  tabs.direction = Edr_Style_PropertyValue_Rtl;
  // The line is filled from x = 6 inches leftwards; a quarter inch of it is used.
  EXPECT_EQ(Layout_getMoveToNextTabstop(&tabs, nullptr, 0, 23 * kInch / 4, 0, 6 * kInch, 1), 3 * kInch / 4);
}

// --- an aligned stop in a laid-out line --------------------------------------------------------------------

struct TabbedLine {
  int32_t move = -1;
  int32_t leaderKind = -1;
  int32_t areaLeft = 0;
  Edr_Layout_StaticObject *box = nullptr;
  char16_t leader = 0;
  int32_t leaderCount = 0;
  int32_t boxStart = 0;   // where the box was put before the line was aligned
  int32_t leaderEnd = 0;  // where the leader was asked to end, before the same move
};
// The layout hooks are plain functions with no argument for test data, so they pass what they see
// through this one shared record. beforeDocument resets it, which keeps one test's values out of
// the next.
TabbedLine &tabbed() {
  static TabbedLine t;
  return t;
}

// A line of a tab followed by a box one inch wide.
long tabThenBox(Layout_State *state, Layout_LineTabs *tabs, Layout_Iter *iter, int32_t *lineStart, int32_t *lineEnd,
                int32_t contentWidth, int *, int32_t areaLeft) {
  ObjInfo item{};
  if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
  if (item.object == nullptr) return kLayout_LineBlockEnd;
  if (Layout_isBlockLevel(item.style, item.object)) {
    // The block-level object has already been taken from the iterator, so it is put back for block
    // layout; otherwise it would be lost with the end of this line.
    Layout_Iter_requeueFrom(iter, &item);
    return kLayout_LineBlockEnd;
  }
  TabbedLine &t = tabbed();
  t.areaLeft = areaLeft;
  // Goes through the line's tab record and not the bare tab list, so that a pending right stop is
  // still known when the line is aligned after this function returns.
  t.move = Layout_LineTabs_moveToNextTabstop(tabs, &t.leaderKind, *lineStart, *lineEnd, 0, contentWidth, 0);
  *lineStart += t.move;
  t.boxStart = *lineStart;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
  if (o == nullptr) return 1;
  o->box = {0, 0, kInch, kInch / 4};
  // Placement works on copies, and only the new start is written back; the line end stays as the
  // caller had it.
  int32_t start = *lineStart, end = *lineEnd;
  Layout_Utils_placeInlineObject(o, 0, &start, &end, 0, 0);
  *lineStart = start;
  Edr_Layout_List_addToEnd(state->inlineList, o);
  t.box = o;
  return kLayout_LineBlockEnd;
}

long recordLeader(Layout_State *, Edr_Layout_List *, const Layout_TextAttrs *, const char16_t *text, int32_t count,
                  int32_t endX, int32_t) {
  // Keeps the first character and the count instead of the pointer, so nothing here depends on how
  // long the text lives. An empty leader is recorded as 0.
  tabbed().leader = count > 0 ? text[0] : 0;
  tabbed().leaderCount = count;
  tabbed().leaderEnd = endX;
  return 0;
}

class AlignedTabTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    startFonts();
    // Blocks are placed by the real code, while the line's content and the leader text go to the
    // two recorders above.
    Layout_getHooks()->placeBlock = Layout_placeBlock;
    Layout_getHooks()->placeLineSegment = tabThenBox;
    Layout_getHooks()->createTextObject = recordLeader;
    tabbed() = {};
  }
  void afterDocument() override {
    stopFonts();
  }
};

// The box is 1 inch wide and must end at the 3 inch stop, so alignment moves it until its left
// edge is 2 inches from the area's left. The tab itself moved by 0, which leaves that gap for the
// dots.
TEST_F(AlignedTabTest, ARightStopWithDotsEndsTheTextAtTheStopBehindDots) {
  Edr_Object *s = group(root_, {walktest::length(Edr_Style_PropertyType_Height, 4 * kInch)});
  Edr_Style_Tabstops *t = nullptr;
  ASSERT_EQ(Edr_Style_Tabstops_create(&t, 1), 0);
  Edr_Style_Tabstop stop{3 * kInch, static_cast<uint8_t>(2 | kDots)};
  Edr_Style_Tabstops_fill(t, 0, &stop);
  Edr_Style_Property stops;
  Edr_Style_clearProperty(&stops);
  Edr_Style_setPropertyTabstops(&stops, t);
  Edr_Object *p = group(s, {walktest::keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block),
                            walktest::length(Edr_Style_PropertyType_WenaxTabstopWidth, kInch / 2), stops});
  // The test made this property itself, so it releases it once the paragraph has been created from
  // it.
  Edr_Style_destroyProperty(&stops);
  // The inline child gives tabThenBox an object that is not block-level; without one it would end
  // the line before placing the box.
  group(p, {walktest::keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)});
  ASSERT_EQ(walk(), 0);
  const TabbedLine &line = tabbed();
  EXPECT_EQ(line.move, 0) << "the text after a right tab waits for the line's alignment";
  EXPECT_EQ(line.leaderKind, 1);
  ASSERT_NE(line.box, nullptr);
  // The shift shows up in offsetX while box keeps its placed coordinates, so both are needed for
  // the final right edge.
  EXPECT_EQ(line.box->box.x1 + line.box->offsetX, line.areaLeft + 3 * kInch) << "the text ends at the stop";
  EXPECT_EQ(line.leader, u'.');
  EXPECT_GT(line.leaderCount, 0) << "dots fill the gap before it";
  EXPECT_EQ(line.leaderEnd, line.boxStart) << "the dots end where the aligned text starts, and move with it";
}

}  // namespace
