// Text layout: word boundaries, and text items laid line by line into lines of a chosen width, checked
// through the text objects each line receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/clip.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/primitives.h"
#include "font/font_measure.h"
#include "font_fixture.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/labels.h"
#include "layout/linespace.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layout/texthooks.h"
#include "layoutstore/displaylist.h"
#include "tabhooks.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

TEST(WordBoundary, FindPreviousAndNext) {
  struct Case {
    std::u16string text;
    int32_t from;
    int previousFound;
    int32_t previous;  // where findPrevious leaves the position
    int32_t next;      // where findNext from the same position stops
  };
  const Case cases[] = {
      // Inside a word the break is at the white space before it; the word ends at the next space.
      {u"one two", 5, 1, 3, 7},
      // White space itself is a break.
      {u"one two", 3, 1, 3, 3},
      // After a hyphen, inside the second part of the word.
      {u"well-known", 7, 1, 5, 10},
      {u"a\u2013b", 2, 1, 2, 3},
      // No break in a first word.
      {u"word", 2, 0, 2, 4},
      // The zero-width space a soft hyphen becomes is a break opportunity.
      {u"ab\u200Bcd", 3, 1, 3, 3},
      // A lone unit (an ideograph) may be broken before and after.
      {u"ab\u4E00cd", 2, 1, 2, 2},
      {u"ab\u4E00cd", 4, 1, 3, 5},
      // An em dash breaks before it, though it joins a word when looking forward.
      {u"ab\u2014cd", 2, 1, 2, 5},
      // A Thai word ending in tone marks is not split before a mark: the break moves back before the letter
      // the marks belong to.
      {u"\u0E01\u0E35\u0E48", 2, 1, 0, 3},
      {u"\u0E01\u0E02\u0E48", 2, 1, 1, 2},
  };
  for (const Case &c : cases) {
    int32_t pos = c.from;
    EXPECT_EQ(Text_WordBoundary_findPrevious(c.text.c_str(), &pos), c.previousFound) << c.from;
    EXPECT_EQ(pos, c.previous) << std::string(c.text.begin(), c.text.end()) << " from " << c.from;
    int32_t end = c.from;
    int follows = Text_WordBoundary_findNext(c.text.c_str(), &end);
    EXPECT_EQ(end, c.next) << "next from " << c.from;
    EXPECT_EQ(follows, end < static_cast<int32_t>(c.text.size()) ? 1 : 0);
  }
}

// One laid-out piece: its characters, whether it shows, and where it lies along the line.
struct Piece {
  std::u16string text;
  bool hidden;
  uint32_t flags;
  int32_t x0;
  int32_t x1;
};
using Line = std::vector<Piece>;

// Stand-ins for the tab stops: a stop every inch, or one right stop with a dot leader at 3 inches.
int32_t everyInch(Layout_State *state, Layout_LineTabs *, int32_t x, int, int) {
  (void)state;
  int32_t next = (x / kInch + 1) * kInch;
  return next - x;
}
int32_t dotsToThreeInches(Layout_State *, Layout_LineTabs *tabs, int32_t x, int, int) {
  tabs->tab.leader = 1;
  return 3 * kInch - x;
}

// A right stop: the text after the tab waits to be aligned at the line's end.
int32_t rightStop(Layout_State *, Layout_LineTabs *tabs, int32_t x, int, int) {
  tabs->tab.pending = 1;
  tabs->tab.kind = 2;
  tabs->tab.position = 3 * kInch;
  return 3 * kInch - x;
}

class TextLayoutTest : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    savedHooks_ = *Layout_getHooks();
    savedText_ = *Layout_getTextHooks();
    state_->inlineList = Edr_Layout_List_create();
    ASSERT_NE(state_->inlineList, nullptr);
  }
  void TearDown() override {
    clearLine();
    Edr_Layout_List_destroy(state_->inlineList);
    state_->inlineList = nullptr;
    for (Edr_Object *o : objects_) Edr_Obj_releaseHandle(doc_, o);
    objects_.clear();
    *Layout_getHooks() = savedHooks_;
    *Layout_getTextHooks() = savedText_;
    FontStyleTest::TearDown();
  }

  void clearLine() { Edr_Layout_List_destroyContent(state_->inlineList); }

  ObjInfo textItem(const std::u16string &text, Edr_Style_Context *style) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &o, text.data(), text.size()), 0);
    objects_.push_back(o);
    ObjInfo item{};
    item.object = o;
    item.style = style;
    item.length = static_cast<uint32_t>(text.size());
    return item;
  }

  Line takeLine() {
    Line line;
    for (Edr_Layout_SubList *l = state_->inlineList->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
        if (o->kind != LayoutObject_Text) continue;
        line.push_back({std::u16string(o->u.text.characters, o->u.text.count),
                        (o->flags & edr_layout_flag::kHidden) != 0, o->flags, o->offsetX + o->box.x0,
                        o->offsetX + o->box.x1});
      }
    clearLine();
    return line;
  }

  // Lays the item out line by line into lines of the width, as line filling would: a line ends with 4099
  // or with the end of the item. *results collects each call's result.
  std::vector<Line> layOut(ObjInfo item, int32_t width, Layout_LineTabs *tabs = nullptr, uint16_t whiteSpace = 0,
                           std::vector<long> *results = nullptr) {
    std::vector<Line> lines;
    Layout_TextAttrs attrs{};
    EXPECT_EQ(Layout_getTextAttrs(state_, item.style, &attrs), 0);
    int skip = 0;
    for (int guard = 0; guard < 1000; guard++) {
      state_->current.lineStartX = 0;
      state_->current.lineEndX = width;
      int atLineStart = 1;
      int more = 0;
      long r = 0;
      for (int inLine = 0; inLine < 1000; inLine++) {
        r = Layout_processText(state_, &attrs, tabs, &item, width, &atLineStart, &skip, whiteSpace, &more);
        if (results != nullptr) results->push_back(r);
        if (r != 0 || !more) break;
      }
      lines.push_back(takeLine());
      if ((r != kLayout_TextLineFull && r != kLayout_TextTabWaits) || !more) break;
      if (r == kLayout_TextTabWaits) tabs->tab.pending = 0;
    }
    return lines;
  }

  static std::u16string joined(const std::vector<Line> &lines) {
    std::u16string all;
    for (const Line &l : lines)
      for (const Piece &p : l)
        if (!p.hidden) all += p.text;
    return all;
  }

  Layout_Hooks savedHooks_{};
  Layout_TextHooks savedText_{};
  std::vector<Edr_Object *> objects_;
};

TEST_F(TextLayoutTest, WordsFillLinesAndBreakAtSpacesAndHyphens) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  const std::u16string text = u"The quick brown fox jumps over the lazy dog and a well-known friend";
  std::vector<Line> lines = layOut(textItem(text, s), 2 * kInch);
  ASSERT_GT(lines.size(), 1u);
  std::u16string words;
  for (const Line &l : lines) {
    ASSERT_FALSE(l.empty());
    for (const Piece &p : l) {
      EXPECT_LE(p.x1, 2 * kInch) << "a piece that was broken stays inside the line";
      EXPECT_NE(p.text.front(), u' ') << "lines do not start with the space they were broken at";
      if (!words.empty() && words.back() != u'-' && words.back() != u' ') words += u' ';
      words += p.text;
    }
  }
  // Trailing spaces of a line are dropped; the words come back in order.
  std::u16string expected = text;
  EXPECT_EQ(words, expected);
}

TEST_F(TextLayoutTest, ALongRunIsHandledInPiecesOfAtMost500Units) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  std::u16string text(700, u'x');
  std::vector<long> results;
  std::vector<Line> lines = layOut(textItem(text, s), kInch, nullptr, 0, &results);
  size_t total = 0;
  for (const Line &l : lines)
    for (const Piece &p : l) {
      EXPECT_LE(p.text.size(), 500u);
      total += p.text.size();
    }
  EXPECT_EQ(total, 700u);
  // The word is longer than the line: it is broken at the line's end instead of running past it.
  ASSERT_GT(lines.size(), 1u);
  for (const Line &l : lines)
    for (const Piece &p : l) EXPECT_LE(p.x1, kInch);
}

// The inline boxes met by the stand-in for border objects: the edges each piece came with.
struct InlineBoxSeen {
  bool withEdges;
  int32_t left;
};
std::vector<InlineBoxSeen> &inlineBoxesSeen() {
  static std::vector<InlineBoxSeen> v;
  return v;
}
long recordInlineBox(Layout_State *, Edr_Layout_List *, const ObjInfo *, const Edr_Layout_StaticObject *,
                     const Layout_Edges *, const Layout_Edges *borders, const Layout_Edges *) {
  inlineBoxesSeen().push_back({borders != nullptr, borders != nullptr ? borders->left : 0});
  return 0;
}

TEST_F(TextLayoutTest, EveryPieceOfAnInlineBoxGetsItsBorderObject) {
  // A highlighted run broken over several lines shows its background on each of them; only the first
  // piece opens the box with its edges.
  Layout_getTextHooks()->makeInlineBorder = recordInlineBox;
  inlineBoxesSeen().clear();
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
                                keyword(P::Edr_Style_PropertyType_BorderLeftStyle, V::Edr_Style_PropertyValue_Solid),
                                length(P::Edr_Style_PropertyType_BorderLeftWidth, kPoint)});
  std::vector<Line> lines = layOut(textItem(u"one two three four five six seven eight", s), kInch);
  ASSERT_GT(lines.size(), 1u);
  size_t pieces = 0;
  for (const Line &l : lines) pieces += l.size();
  ASSERT_EQ(inlineBoxesSeen().size(), pieces);
  EXPECT_TRUE(inlineBoxesSeen()[0].withEdges);
  EXPECT_EQ(inlineBoxesSeen()[0].left, kPoint);
  for (size_t i = 1; i < pieces; ++i) EXPECT_FALSE(inlineBoxesSeen()[i].withEdges) << i;
}

TEST_F(TextLayoutTest, AWordLongerThanTheLineIsBrokenWhereTheLineEnds) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  const std::u16string word = u"Pneumonoultramicroscopicsilicovolcanoconiosis";
  for (bool paged : {true, false}) {
    SCOPED_TRACE(paged ? "paged" : "not paged");
    if (!paged) state_->blockFlags |= layout_block::kNonPaged;
    std::vector<Line> lines = layOut(textItem(word, s), kInch / 2);
    ASSERT_GT(lines.size(), 1u);
    for (const Line &l : lines) {
      ASSERT_EQ(l.size(), 1u);
      EXPECT_LE(l[0].x1, kInch / 2);
    }
    EXPECT_EQ(joined(lines), word);
    // Not even one unit fits: one unit per line all the same, a surrogate pair kept whole.
    lines = layOut(textItem(u"WW", s), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0].text, u"W");
    lines = layOut(textItem(u"\U0001D400\U0001D401", s), 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0].text, u"\U0001D400");
  }
  // After words on the line, the long word starts a line of its own before it is broken.
  std::vector<Line> lines = layOut(textItem(u"ab " + word, s), kInch / 2);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0][0].text.rfind(u"ab", 0), 0u);
  EXPECT_EQ(lines[1][0].text.rfind(u"Pneu", 0), 0u);
}

TEST_F(TextLayoutTest, SoftHyphensAreBreakOpportunitiesWhenSwitchedOn) {
  const std::u16string text = u"extra\u00ADordinarily\u00ADlong\u00ADword";
  Edr_Style_Context *off = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Edr_Style_Context *on = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
                                 keyword(P::Edr_Style_PropertyType_WenaxSoftHyphen, V::Edr_Style_PropertyValue_On)});
  std::vector<Line> plain = layOut(textItem(text, off), kInch);
  // A soft hyphen is a hyphen to the word breaking: the word may break after it either way, but only with
  // the setting does it turn into a zero-width break.
  std::vector<Line> soft = layOut(textItem(text, on), kInch);
  ASSERT_GT(soft.size(), 1u);
  for (const Line &l : soft)
    for (const Piece &p : l) EXPECT_EQ(p.text.find(u'\u00AD'), std::u16string::npos);
  EXPECT_NE(joined(soft).find(u'\u200B'), std::u16string::npos);
  EXPECT_NE(joined(plain).find(u'\u00AD'), std::u16string::npos);
}

TEST_F(TextLayoutTest, WhiteSpaceModesDecideOnLineFeedsAndWrapping) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  // Pre: a line feed ends the piece and nothing wraps however long the line.
  {
    std::u16string text = u"first words here\nsecond";
    ObjInfo item = textItem(text, s);
    Layout_TextAttrs attrs{};
    ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
    state_->current.lineStartX = 0;
    state_->current.lineEndX = kInch / 4;
    int atLineStart = 1, skip = 0, more = 0;
    EXPECT_EQ(Layout_processText(state_, &attrs, nullptr, &item, kInch / 4, &atLineStart, &skip,
                                 V::Edr_Style_PropertyValue_Pre, &more),
              0);
    EXPECT_EQ(more, 1);
    Line line = takeLine();
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].text, u"first words here");
    EXPECT_EQ(item.offset, 16u);
  }
  // Normal: the line feed is measured as text.
  {
    std::vector<Line> lines = layOut(textItem(u"a\nb", s), 2 * kInch);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 1u);
    EXPECT_EQ(lines[0][0].text, u"a\nb");
  }
  // Nowrap on a line with content: text that does not fit moves whole to the next line.
  {
    ObjInfo first = textItem(u"abc ", s);
    ObjInfo second = textItem(u"one two three four five six", s);
    Layout_TextAttrs attrs{};
    ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
    state_->current.lineStartX = 0;
    state_->current.lineEndX = kInch;
    int atLineStart = 1, skip = 0, more = 0;
    ASSERT_EQ(Layout_processText(state_, &attrs, nullptr, &first, kInch, &atLineStart, &skip,
                                 V::Edr_Style_PropertyValue_Nowrap, &more),
              0);
    EXPECT_EQ(Layout_processText(state_, &attrs, nullptr, &second, kInch, &atLineStart, &skip,
                                 V::Edr_Style_PropertyValue_Nowrap, &more),
              kLayout_TextLineFull);
    EXPECT_EQ(more, 1);
    EXPECT_EQ(second.offset, 0u);
    EXPECT_EQ(takeLine().size(), 1u) << "only the first item is on the line";
  }
}

TEST_F(TextLayoutTest, LeadingWhiteSpaceOfALineIsSkipped) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  std::vector<Line> lines = layOut(textItem(u"   word", s), 2 * kInch);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 1u);
  EXPECT_EQ(lines[0][0].text, u"word");
  EXPECT_EQ(lines[0][0].x0, 0);
  // Only spaces: nothing is laid out and the line start stays.
  lines = layOut(textItem(u"    ", s), 2 * kInch);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].empty());
}

TEST_F(TextLayoutTest, TabsMoveToTheNextStopAndLeadersFillTheMove) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Layout_LineTabs tabs{};
  tabs.tab.nextPosition = INT32_MIN;
  Layout_getHooks()->moveToNextTabstop = everyInch;
  std::vector<Line> lines = layOut(textItem(u"1.\tText", s), 4 * kInch, &tabs);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[0][0].text, u"1.");
  EXPECT_NE(lines[0][1].flags & layout_textobj::kTab, 0u);
  EXPECT_EQ(lines[0][1].x1, kInch);
  EXPECT_EQ(lines[0][2].text, u"Text");
  EXPECT_EQ(lines[0][2].x0, kInch) << "the text starts at the tab stop";

  // A dot leader fills the move under the tab and the text after it starts at the stop.
  Layout_getHooks()->moveToNextTabstop = dotsToThreeInches;
  lines = layOut(textItem(u"Chapter\t7", s), 4 * kInch, &tabs);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 4u);
  const Piece &dots = lines[0][1];
  EXPECT_NE(dots.flags & layout_textobj::kLeader, 0u);
  EXPECT_EQ(dots.text.find_first_not_of(u'.'), std::u16string::npos);
  EXPECT_GT(dots.text.size(), 10u);
  EXPECT_EQ(lines[0][2].x1, 3 * kInch);
  EXPECT_EQ(lines[0][3].x0, 3 * kInch);
}

TEST_F(TextLayoutTest, AWebPageTabIsWhiteSpaceUnlessItsWhiteSpaceIsKept) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Layout_getHooks()->moveToNextTabstop = everyInch;
  struct Case {
    const char *name;
    int32_t docType;
    uint16_t whiteSpace;
    bool toStop;
  } cases[] = {
      {"a web page", edr_doctype::kHtml, V::Edr_Style_PropertyValue_Normal, false},
      {"preformatted text of a web page", edr_doctype::kHtml, V::Edr_Style_PropertyValue_Pre, true},
      {"a word-processing document", edr_doctype::kMsWord, V::Edr_Style_PropertyValue_Normal, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Edr_setDocType(doc_, c.docType), 0);
    Layout_LineTabs tabs{};
    tabs.tab.nextPosition = INT32_MIN;
    std::vector<Line> lines = layOut(textItem(u"ab\tcd", s), 4 * kInch, &tabs, c.whiteSpace);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_FALSE(lines[0].empty());
    const Piece &last = lines[0].back();
    if (c.toStop) {
      EXPECT_EQ(last.text, u"cd");
      EXPECT_EQ(last.x0, kInch);
    } else {
      EXPECT_EQ(lines[0].size(), 1u) << "the tab stays in the text as its white space";
      EXPECT_LT(last.x1, kInch / 2);
    }
  }
}

TEST_F(TextLayoutTest, ATabWithoutTabStopsMovesToTheNextDefaultStop) {
  Layout_installTabs(Layout_getHooks());
  const Edr_Style_Property size = length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint);
  struct Case {
    const char *name;
    Edr_Style_Context *style;
    int32_t every;  // the distance of the default stops
  } cases[] = {
      {"a paragraph without a tab width", style({size}), kLayout_DefaultTabWidth},
      {"a tab width and no stops", style({size, length(P::Edr_Style_PropertyType_WenaxTabstopWidth, kInch / 4)}),
       kInch / 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Layout_LineTabs tabs{};
    tabs.tab.nextPosition = INT32_MIN;
    tabs.lineEnd = 4 * kInch;
    ASSERT_EQ(Layout_getHooks()->applyTabbing(state_, c.style, 4 * kInch, 0, 0, &tabs), 0);
    std::vector<Line> lines = layOut(textItem(u"ab\tcd\tef", c.style), 4 * kInch, &tabs);
    Layout_getHooks()->releaseTabbing(&tabs);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 5u);
    EXPECT_NE(lines[0][1].flags & layout_textobj::kTab, 0u);
    EXPECT_EQ(lines[0][2].text, u"cd");
    EXPECT_EQ(lines[0][2].x0, c.every);
    EXPECT_EQ(lines[0][4].text, u"ef");
    EXPECT_EQ(lines[0][4].x0, 2 * c.every);
  }
}

TEST_F(TextLayoutTest, AnAlignedTabWaitsForTheTextAfterIt) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Layout_LineTabs tabs{};
  tabs.tab.nextPosition = INT32_MIN;
  Layout_getHooks()->moveToNextTabstop = rightStop;
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
  ObjInfo item = textItem(u"ab\tcd", s);
  state_->current.lineStartX = 0;
  state_->current.lineEndX = 4 * kInch;
  int atLineStart = 1, skip = 0, more = 0;
  ASSERT_EQ(Layout_processText(state_, &attrs, &tabs, &item, 4 * kInch, &atLineStart, &skip, 0, &more), 0);
  // The line has content: the segment ends so that what came before is placed on its own.
  EXPECT_EQ(Layout_processText(state_, &attrs, &tabs, &item, 4 * kInch, &atLineStart, &skip, 0, &more),
            kLayout_TextTabWaits);
  EXPECT_EQ(tabs.tab.pending, 0);
  EXPECT_EQ(item.offset, 2u);
  EXPECT_EQ(more, 1);
  takeLine();
  // The next segment starts with the tab: it waits with its style kept, and its text follows it.
  state_->current.lineStartX = kInch;
  ASSERT_EQ(Layout_processText(state_, &attrs, &tabs, &item, 4 * kInch, &atLineStart, &skip, 0, &more), 0);
  EXPECT_EQ(tabs.tab.pending, 1);
  EXPECT_EQ(tabs.tab.style, s);
  EXPECT_EQ(item.offset, 3u);
  Line line = takeLine();
  ASSERT_EQ(line.size(), 1u);
  EXPECT_NE(line[0].flags & layout_textobj::kTab, 0u);
  // A second tab while one waits and the line has content ends the segment again.
  ObjInfo more2 = textItem(u"x\ty", s);
  ASSERT_EQ(Layout_processText(state_, &attrs, &tabs, &more2, 4 * kInch, &atLineStart, &skip, 0, &more), 0);
  EXPECT_EQ(Layout_processText(state_, &attrs, &tabs, &more2, 4 * kInch, &atLineStart, &skip, 0, &more),
            kLayout_TextTabWaits);
  takeLine();
}

TEST_F(TextLayoutTest, LeaderTextsOfLineAlignmentEndAtTheirPosition) {
  Layout_installTextLayout();
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
  char16_t dots[8];
  for (char16_t &c : dots) c = u'.';
  ASSERT_NE(Layout_getHooks()->createTextObject, nullptr);
  ASSERT_EQ(Layout_getHooks()->createTextObject(state_, state_->inlineList, &attrs, dots, 8, 2 * kInch, 0), 0);
  dots[0] = u'x';  // the object keeps its own copy
  Line line = takeLine();
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].text, u"........");
  EXPECT_EQ(line[0].x1, 2 * kInch);
  EXPECT_NE(line[0].flags & edr_layout_flag::kOwnsCharacters, 0u);
}

TEST_F(TextLayoutTest, ATabBeyondTheLineEndStopsJustShortOfIt) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Layout_LineTabs tabs{};
  tabs.tab.nextPosition = INT32_MIN;
  Layout_getHooks()->moveToNextTabstop = dotsToThreeInches;
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
  // A line with content: the item goes on on the next line, with the tab still first.
  ObjInfo item = textItem(u"ab\tcd", s);
  state_->current.lineStartX = 0;
  state_->current.lineEndX = 2 * kInch;
  int atLineStart = 1, skip = 0, more = 0;
  ASSERT_EQ(Layout_processText(state_, &attrs, &tabs, &item, 2 * kInch, &atLineStart, &skip, 0, &more), 0);
  ASSERT_EQ(more, 1);
  EXPECT_EQ(Layout_processText(state_, &attrs, &tabs, &item, 2 * kInch, &atLineStart, &skip, 0, &more),
            kLayout_TextLineFull);
  EXPECT_EQ(state_->current.lineStartX, 2 * kInch - kLayout_TabShortOfLineEnd);
  EXPECT_EQ(item.offset, 2u);
  takeLine();
  // An empty line: the tab is dropped.
  ObjInfo lone = textItem(u"\tcd", s);
  state_->current.lineStartX = 0;
  state_->current.lineEndX = 2 * kInch;
  atLineStart = 0;
  EXPECT_EQ(Layout_processText(state_, &attrs, &tabs, &lone, 2 * kInch, &atLineStart, &skip, 0, &more), 0);
  EXPECT_EQ(lone.offset, 1u);
  EXPECT_EQ(more, 1);
  EXPECT_TRUE(takeLine().empty());
}

TEST_F(TextLayoutTest, SingleFormattingUnitsTakeNoRoomAndAreHidden) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  std::vector<long> results;
  std::vector<Line> lines = layOut(textItem(u"\u2029", s), 2 * kInch, nullptr, 0, &results);
  ASSERT_EQ(results, std::vector<long>{0});
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 1u);
  EXPECT_TRUE(lines[0][0].hidden);
  EXPECT_NE(lines[0][0].flags & edr_layout_flag::kFormattingGlyph, 0u);
  EXPECT_EQ(state_->current.lineStartX, 0) << "the mark does not move the line on";
  // A column break shows as a break mark.
  lines = layOut(textItem(u"\x0E", s), 2 * kInch);
  ASSERT_EQ(lines[0].size(), 1u);
  EXPECT_NE(lines[0][0].flags & edr_layout_flag::kBreakGlyph, 0u);
}

TEST_F(TextLayoutTest, TextTransformsChangeOnlyTheShownCopy) {
  struct Case {
    uint16_t transform;
    std::u16string shown;
  };
  const Case cases[] = {
      {V::Edr_Style_PropertyValue_Uppercase, u"HELLO WORLD"},
      {V::Edr_Style_PropertyValue_Lowercase, u"hello world"},
      {V::Edr_Style_PropertyValue_Capitalize, u"Hello World"},
  };
  for (const Case &c : cases) {
    Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
                                  keyword(P::Edr_Style_PropertyType_TextTransform, c.transform)});
    ObjInfo item = textItem(u"hello World", s);
    std::vector<Line> lines = layOut(item, 4 * kInch);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(joined(lines), c.shown);
    EXPECT_EQ(std::u16string(Edr_getTextData(item.object)->characters, 11), u"hello World");
  }
}

TEST_F(TextLayoutTest, PageNumbersAndNoteReferencesShowGeneratedText) {
  Layout_PageDesc page{};
  page.page = 4;
  page.pageNumberBase = 10;
  state_->pageDesc = &page;
  Edr_Style_Context *pageNumber =
      style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
             keyword(P::Edr_Style_PropertyType_WenaxInsertPageNumber, V::Edr_Style_PropertyValue_Decimal)});
  std::vector<Line> lines = layOut(textItem(u"#", pageNumber), 2 * kInch);
  EXPECT_EQ(joined(lines), u"15");

  // A page count, its format a number, shows the count the walk knows in that format, and notes it was shown.
  ASSERT_NE(state_->layoutContext, nullptr);
  state_->layoutContext->pageCount = 12;
  state_->layoutContext->pageCountShown = 0;
  Edr_Style_Context *pageCount =
      style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
             number(P::Edr_Style_PropertyType_WenaxInsertPageNumber, V::Edr_Style_PropertyValue_UpperRoman)});
  lines = layOut(textItem(u"#", pageCount), 2 * kInch);
  EXPECT_EQ(joined(lines), u"XII");
  EXPECT_EQ(state_->layoutContext->pageCountShown, 1);

  // A footnote reference counts on the page, in the section and in the flow, and is numbered by the restart
  // rule; one that does not fit is counted once, where it lands.
  page.lastFootnoteNumber = 6;
  Edr_Style_Context *ref =
      style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
             keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_WenaxFootnoteReference),
             number(P::Edr_Style_PropertyType_WenaxFootnoteReferenceId, 3)});
  lines = layOut(textItem(u"*", ref), 2 * kInch);
  EXPECT_EQ(joined(lines), u"7");
  EXPECT_EQ(page.footnotesOnPage, 1);
  EXPECT_EQ(page.footnotesInSection, 1);
  EXPECT_EQ(page.footnotesRunning, 1);
  ObjInfo late = textItem(u"*", ref);
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, ref, &attrs), 0);
  state_->current.lineStartX = 0;
  state_->current.lineEndX = 1;
  int atLineStart = 0, skip = 0, more = 0;
  // Something already on the line, no room for the mark: it waits for the next line uncounted.
  Font_Box box{};
  ASSERT_EQ(Layout_createTextObject(state_, &attrs, &late, nullptr, 1, u"x", kPoint, kPoint, &box, nullptr, nullptr,
                                    nullptr, 0),
            0);
  state_->current.lineEndX = state_->current.lineStartX + 1;
  EXPECT_EQ(Layout_processText(state_, &attrs, nullptr, &late, 2 * kInch, &atLineStart, &skip, 0, &more),
            kLayout_TextLineFull);
  EXPECT_EQ(page.footnotesOnPage, 1);
  takeLine();
  // Restarting on each page numbers from the page count.
  Edr_Style_Context *perPage =
      style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint),
             keyword(P::Edr_Style_PropertyType_WenaxFootnoteNumberingRestart, V::Edr_Style_PropertyValue_EachPage),
             number(P::Edr_Style_PropertyType_WenaxFootnoteStartNumber, 5),
             number(P::Edr_Style_PropertyType_WenaxFootnoteReferenceId, 9)});
  char16_t *text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(getNoteReferenceNumber(doc_, &page, perPage, 0, &text, &length), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, length), u"5");
  Pal_Mem_free(text);
  state_->pageDesc = nullptr;
}

TEST_F(TextLayoutTest, APieceRunsRightToLeftFromTheLineEnd) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  ObjInfo item = textItem(u"abc", s);
  item.flags |= layout_item::kRtlRun | layout_item::kReversed;
  std::vector<Line> lines = layOut(item, 2 * kInch);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 1u);
  EXPECT_EQ(lines[0][0].x1, 2 * kInch);
  EXPECT_LT(lines[0][0].x0, 2 * kInch);
  EXPECT_EQ(state_->current.lineEndX, lines[0][0].x0);
}

}  // namespace
