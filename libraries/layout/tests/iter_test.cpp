// The inline iterator over a block's leaves, the item text helpers, alignment offsets, scaling and the
// margin accumulator.
#include <gtest/gtest.h>

#include <vector>

#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "font_fixture.h"
#include "layout/iter.h"
#include "layout/margin.h"
#include "layout/utils.h"
#include "wasp/types.h"

namespace {

// One iterator serves each test that needs one: over fills iter_, and next reads from it. Objects
// made by group and text collect in held_, since every creation yields a handle the test must
// release. TearDown therefore runs in a fixed order: the iterator goes first, then the handles,
// which need doc_, and the base fixture last.
class IterTest : public FontStyleTest {
 protected:
  void TearDown() override {
    Layout_Iter_destroy(iter_);
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    FontStyleTest::TearDown();
  }
  // Appends a group as the last child and always attaches an inline style rule, so with no
  // properties the rule is there but empty.
  Edr_Object *group(Edr_Object *parent, std::initializer_list<Edr_Style_Property> props) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    return g;
  }
  Edr_Object *text(Edr_Object *parent, const std::u16string &t) {
    Edr_Object *o = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &o, t.c_str(), t.size()), 0);
    held_.push_back(o);
    return o;
  }
  // An iterator over the block.
  Layout_Iter *over(Edr_Object *block) {
    Edr_Style_Context *c = nullptr;
    // The style sheets stay locked while the context and the iterator are made. The test destroys
    // its context as soon as the iterator exists, so later calls must not need that pointer.
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, nullptr, block), 0);
    EXPECT_EQ(Layout_Iter_create(&iter_, state_, block, c, 0), 0);
    Edr_StyleSheets_unlock(doc_);
    Edr_Style_Context_destroy(c);
    return iter_;
  }
  // The end of the content is not an error: the call still returns 0, and a null object marks it.
  ObjInfo next() {
    ObjInfo item{};
    EXPECT_EQ(Layout_Iter_getNextObj(iter_, &item), 0);
    return item;
  }
  Edr_Object *block(std::initializer_list<Edr_Style_Property> props = {}) {
    return group(root_, props);
  }

  // Null until over is called.
  Layout_Iter *iter_ = nullptr;
  std::vector<Edr_Object *> held_;
};

TEST_F(IterTest, AnEmptyGroupEndsAtOnce) {
  over(block());
  ObjInfo item = next();
  EXPECT_EQ(item.object, nullptr);
  EXPECT_EQ(item.style, nullptr);
}

TEST_F(IterTest, PuttingARunBackCountsRepeatsAtTheSameOffset) {
  Edr_Object *b = block();
  Edr_Object *run = text(b, u"Hello world");
  text(b, u"again");
  over(b);
  ObjInfo item = next();
  ASSERT_EQ(item.object, run);
  EXPECT_EQ(item.length, 11u);
  // Offset 6 is the "w" of "world", as if the first line had taken "Hello " and the rest had to
  // wait.
  item.offset = 6;
  ASSERT_EQ(Layout_Iter_requeueFrom(iter_, &item), 0);
  item = next();
  EXPECT_EQ(item.offset, 6u) << "the run comes back where the next line continues";
  // The run moved from offset 0 to 6 before this put-back, so it is not a repeat. Putting it back
  // again still at 6 gives 1, and moving on to 8 brings the count back to 0.
  EXPECT_EQ(item.repeatCount, 0);
  ASSERT_EQ(Layout_Iter_requeueFrom(iter_, &item), 0);
  item = next();
  EXPECT_EQ(item.repeatCount, 1) << "put back twice at one offset";
  item.offset = 8;
  ASSERT_EQ(Layout_Iter_requeueFrom(iter_, &item), 0);
  EXPECT_EQ(next().repeatCount, 0) << "progress resets the count";
  // The run was taken by the call before, so this is "again", and the following call finds the
  // end.
  EXPECT_NE(next().object, nullptr);
  EXPECT_EQ(next().object, nullptr);
}

// A child that its group lays out by itself is not queued: putting it back puts back the group that holds
// it, counting the group's repeats, and leaves the runs before the group laid out.
TEST_F(IterTest, PuttingBackAChildOfAGroupPutsBackTheGroup) {
  Edr_Object *b = block();
  text(b, u"before");
  Edr_Object *scaled = group(b, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale)});
  Edr_Object *inside = text(scaled, u"inside");
  over(b);
  ObjInfo run = next();
  ASSERT_NE(run.object, scaled);
  ObjInfo item = next();
  ASSERT_EQ(item.object, scaled);
  // Only the object is filled in, so the iterator has to find the queued group from the child's
  // place in the tree.
  ObjInfo child{};
  child.object = inside;
  ASSERT_EQ(Layout_Iter_requeueFrom(iter_, &child), 0);
  item = next();
  EXPECT_EQ(item.object, scaled) << "the group comes back, not the run before it";
  // The group's own offset never moves, so nothing resets its count between the two put-backs.
  ASSERT_EQ(Layout_Iter_requeueFrom(iter_, &child), 0);
  EXPECT_EQ(next().repeatCount, 2) << "each put-back counts as a repeat of the group";
}

TEST_F(IterTest, CheckPointsHoldAfterSettingAndAfterReverting) {
  Edr_Object *b = block();
  text(b, u"one");
  text(b, u"two");
  over(b);
  // Set before anything is taken, so reverting leads back to the first item.
  Layout_Iter_setCheckPoint(iter_);
  EXPECT_TRUE(Layout_Iter_stillAtCheckPoint(iter_));
  ObjInfo first = next();
  ObjInfo second = next();
  EXPECT_FALSE(Layout_Iter_stillAtCheckPoint(iter_));
  // The changed offset goes into the queue with the put-back. Reverting has to clear it as well as
  // move the position, or the second item would resume at its third character.
  second.offset = 2;
  Layout_Iter_requeueFrom(iter_, &second);
  Layout_Iter_revertToCheckPoint(iter_);
  EXPECT_TRUE(Layout_Iter_stillAtCheckPoint(iter_));
  EXPECT_EQ(next().object, first.object);
  EXPECT_EQ(next().offset, 0u) << "items after the check point start again";

  // A committed line is gone: the next item starts the queue.
  Layout_Iter_flushLine(iter_);
  EXPECT_EQ(iter_->count, 0);
  EXPECT_EQ(next().object, nullptr);
}

TEST_F(IterTest, StoppingAtGroupsPassesAlignedTextBoxes) {
  Edr_Object *b = block();
  group(b, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)});
  // It differs from the first group only in its vertical alignment, and that alone decides whether
  // the line may go on past it.
  Edr_Object *box = group(b, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline),
                              keyword(Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Middle)});
  over(b);
  Layout_Iter_StopAtGroup(iter_);
  EXPECT_EQ(next().object, nullptr) << "a plain nested group stops the line";
  EXPECT_EQ(iter_->position, 0) << "and is put back";
  // With groups allowed the plain group is taken, which leaves the aligned box as the next item
  // when stopping is switched on again.
  Layout_Iter_AllowGroup(iter_);
  EXPECT_NE(next().object, nullptr);
  Layout_Iter_StopAtGroup(iter_);
  EXPECT_EQ(next().object, box);
}

TEST_F(IterTest, DeferredItemsComeBackInOrderWithTheirOwnContexts) {
  Edr_Object *b = block();
  Edr_Object *a = text(b, u"a");
  Edr_Object *c = text(b, u"c");
  over(b);
  // The declarators are evaluated left to right, so first holds "a" and second holds "c".
  ObjInfo first = next(), second = next();
  ASSERT_EQ(Layout_Iter_defer(iter_, &first), 0);
  ASSERT_EQ(Layout_Iter_defer(iter_, &second), 0);
  // Deferred items must outlive the flush that empties the line's queue, because they are fetched
  // only afterwards.
  Layout_Iter_flushLine(iter_);
  ObjInfo d{};
  ASSERT_EQ(Layout_Iter_getNextDeferred(iter_, &d), 0);
  EXPECT_EQ(d.object, a);
  ASSERT_EQ(Layout_Iter_getNextDeferred(iter_, &d), 0);
  EXPECT_EQ(d.object, c);
  ASSERT_EQ(Layout_Iter_getNextDeferred(iter_, &d), 0);
  EXPECT_EQ(d.object, nullptr);
}

TEST_F(IterTest, ItemTextComesFromPlaceholdersAndTheOffset) {
  Edr_Object *b = block();
  Edr_Object *placeholder = group(b, {string(Edr_Style_PropertyType_ClickHerePlaceholder, u"Click here")});
  text(placeholder, u"own text");
  Edr_Object *plain = group(b, {});
  // The model keeps a CR LF pair as one LF; the characters are set behind its back to see the pair.
  Edr_TextData *chars = Edr_getTextData(text(plain, u"AxyB"));
  // The text becomes A, CR, LF, B. Its length stays at four, so no other bookkeeping has to
  // change.
  chars->characters[1] = u'\r';
  chars->characters[2] = u'\n';
  over(b);
  ObjInfo item = next();
  const char16_t *t = nullptr;
  uint32_t n = 0;
  Layout_Iter_getTextFromObjInfo(doc_, &item, &t, &n);
  EXPECT_EQ(std::u16string(t, n), u"Click here") << "the placeholder string is measured and broken";
  Layout_getText(state_, &item, &t, nullptr, &n);
  EXPECT_EQ(n, 0u) << "its own text is not laid out";

  item = next();
  // Starting at offset 1 leaves out the "A", so the text handed back is the remaining three
  // characters.
  item.offset = 1;
  Layout_getText(state_, &item, &t, nullptr, &n);
  EXPECT_EQ(std::u16string(t, n), u"\r\nB");
  EXPECT_EQ(Layout_Text_consumeLineBreak(state_, &item), 1);
  EXPECT_EQ(item.offset, 3u) << "CR LF is one break";
  // At "B" there is no break to consume: the call returns 0 and leaves the offset at 3, as the
  // text read next shows.
  EXPECT_EQ(Layout_Text_consumeLineBreak(state_, &item), 0);
  Layout_getText(state_, &item, &t, nullptr, &n);
  EXPECT_EQ(std::u16string(t, n), u"B");
}

TEST_F(IterTest, SpacesAtALineStartAreSkippedIntoLaterItems) {
  Edr_Object *b = block();
  text(b, u"   ");
  Edr_Object *word = text(b, u"  \tword");
  over(b);
  ObjInfo item = next();
  // The first item holds nothing but spaces, so the call uses them up and replaces item with the
  // next one from the iterator. There it passes two spaces and stops at index 2, the tab.
  ASSERT_EQ(Layout_skipSpaces(state_, iter_, &item), 0);
  EXPECT_EQ(item.object, word);
  EXPECT_EQ(item.offset, 2u) << "a tab ends the skipping";
}

TEST_F(IterTest, AlignmentOffsets) {
  using V = Edr_Style_PropertyValue;
  const int32_t half = kInch / 2;
  // The spare space is what the line or box leaves over, negative when the content is too wide. In
  // right-to-left cases the offset counts from the other end, so it is zero or negative: right
  // gives 0 and left gives minus the whole spare space. Centring halves towards zero, so 3 gives 1
  // or -1. Content that is too wide stays at 0 unless white space is nowrap, where the negative
  // spare space is used as it is.
  const struct {
    const char *what;
    // Chooses between the vertical and the horizontal function; both take the same arguments.
    bool vertical;
    uint16_t align, whiteSpace, direction;
    int32_t spare, offset;
  } cases[] = {
      {"right", false, V::Edr_Style_PropertyValue_Right, 0, V::Edr_Style_PropertyValue_Ltr, half, half},
      {"right, rtl", false, V::Edr_Style_PropertyValue_Right, 0, V::Edr_Style_PropertyValue_Rtl, half, 0},
      {"centre", false, V::Edr_Style_PropertyValue_Center, 0, V::Edr_Style_PropertyValue_Ltr, 3, 1},
      {"centre, rtl", false, V::Edr_Style_PropertyValue_Center, 0, V::Edr_Style_PropertyValue_Rtl, 3, -1},
      {"left, rtl", false, V::Edr_Style_PropertyValue_Left, 0, V::Edr_Style_PropertyValue_Rtl, half, -half},
      {"too wide", false, V::Edr_Style_PropertyValue_Right, 0, V::Edr_Style_PropertyValue_Ltr, -half, 0},
      {"too wide, nowrap", false, V::Edr_Style_PropertyValue_Right, V::Edr_Style_PropertyValue_Nowrap,
       V::Edr_Style_PropertyValue_Ltr, -half, -half},
      {"bottom", true, V::Edr_Style_PropertyValue_Bottom, 0, V::Edr_Style_PropertyValue_Ltr, half, half},
      {"top, rtl", true, V::Edr_Style_PropertyValue_Top, 0, V::Edr_Style_PropertyValue_Rtl, half, -half},
      {"justify", false, V::Edr_Style_PropertyValue_Justify, 0, V::Edr_Style_PropertyValue_Ltr, half, 0},
  };
  for (const auto &c : cases) {
    int32_t got = c.vertical ? Layout_verticalAlignment(c.align, c.whiteSpace, c.direction, c.spare)
                             : Layout_horizontalAlignment(c.align, c.whiteSpace, c.direction, c.spare);
    EXPECT_EQ(got, c.offset) << c.what;
  }
}

TEST(ScaleToWidth, ScalesTheHeightAndGivesThePureScale) {
  // Two inches into one is a scale of one half, so the height drops from one inch to half an inch.
  // The transform holds 0x8000, half of 0x10000, on its diagonal and nothing off it.
  int32_t w = 2 * kInch, h = kInch;
  Wasp_Transform t{};
  Layout_scaleToWidth(kInch, &w, &h, &t);
  EXPECT_EQ(w, kInch);
  EXPECT_EQ(h, kInch / 2);
  EXPECT_EQ(t.a, 0x8000);
  EXPECT_EQ(t.d, 0x8000);
  EXPECT_EQ(t.b, 0);
  // No ratio can be formed from a zero width, so both sizes stay as they were. The null transform
  // shows that this output is optional.
  int32_t zw = 0, zh = kInch;
  Layout_scaleToWidth(kInch, &zw, &zh, nullptr);
  EXPECT_EQ(zw, 0) << "a zero width leaves everything";
  EXPECT_EQ(zh, kInch);
}

TEST(MarginAccumulator, CollapsesAndCountsInterruptions) {
  const int32_t pt = kInch / 72;
  // The largest positive margin and the most negative one are added, and the result is not allowed
  // below zero: 12 and 18 give 18, 12 and -4 give 8, while -12 and 4 would give -8 and end at 0.
  // Without margins the value is 0.
  const struct {
    std::vector<int32_t> margins;
    int32_t collapsed;
  } cases[] = {{{12 * pt, 18 * pt}, 18 * pt}, {{12 * pt, -4 * pt}, 8 * pt}, {{-12 * pt, 4 * pt}, 0}, {{}, 0}};
  for (const auto &c : cases) {
    Margin m;
    Margin_init(&m);
    for (int32_t v : c.margins) Margin_collapse(&m, v);
    EXPECT_EQ(Margin_value(&m), c.collapsed);
  }
  Margin m;
  Margin_init(&m);
  Margin_collapse(&m, 12 * pt);
  // Without the interruption 12 and 6 would collapse to 12. After it the accumulator starts
  // afresh, so only the 6 points count.
  Margin_interrupt(&m);
  Margin_collapse(&m, 6 * pt);
  EXPECT_EQ(Margin_value(&m), 6 * pt) << "a border between the blocks keeps the margins apart";
  EXPECT_EQ(Margin_getInterruptions(&m), 1u);
}

}  // namespace

namespace {

using BidiLineTest = IterTest;

// BidiLineTest is another name for IterTest, so the same helpers apply. The seven characters split
// at 4, the space staying with the Latin word, and the caller learns through reflow that the
// line's items have changed.
TEST_F(BidiLineTest, ARunEndingInsideATextSplitsItsItemAndAsksForTheLineAgain) {
  Edr_Object *b = block();
  // The line starts with a Latin word: it orders left to right, and the Hebrew word is a run of its own.
  Edr_Object *run = text(b, u"abc \u05D3\u05D4\u05D5");
  over(b);
  Layout_Iter_setCheckPoint(iter_);
  ObjInfo item = next();
  ASSERT_EQ(item.object, run);
  int reflow = 0;
  ASSERT_EQ(Layout_Iter_applyBidiToLine(iter_, 1, &reflow), 0);
  EXPECT_EQ(reflow, 1);
  ASSERT_EQ(iter_->count, 2);
  // These refer straight into the queue, so they are taken only after the split has added its
  // second entry.
  const ObjInfo &first = iter_->queue[0], &second = iter_->queue[1];
  EXPECT_EQ(first.start, 0u);
  EXPECT_EQ(first.length, 4u);
  EXPECT_EQ(second.start, 4u);
  EXPECT_EQ(second.length, 3u);
  EXPECT_NE(second.style, first.style) << "the second half has a style context of its own";
  EXPECT_EQ(first.flags & (layout_item::kRightToLeft | layout_item::kReversed), 0u);
  // Comparing the masked value with all three flags requires every one of them; a test against
  // zero would pass with just one.
  EXPECT_EQ(second.flags & (layout_item::kRightToLeft | layout_item::kRtlRun | layout_item::kReversed),
            layout_item::kRightToLeft | layout_item::kRtlRun | layout_item::kReversed);
  EXPECT_EQ(iter_->position, 0) << "back at the check point";
  EXPECT_EQ(next().length, 4u);
}

TEST_F(BidiLineTest, AParenthesisInARightToLeftLineIsAnItemShowingItsMirror) {
  Edr_Object *b = block();
  text(b, u"\u05D3(\u05D4");
  over(b);
  Layout_Iter_setCheckPoint(iter_);
  // The item has to be taken first, because the line being ordered is what lies between the check
  // point and the current position.
  next();
  int reflow = 0;
  ASSERT_EQ(Layout_Iter_applyBidiToLine(iter_, 1, &reflow), 0);
  EXPECT_EQ(reflow, 1);
  ASSERT_EQ(iter_->count, 3);
  // The parenthesis is the middle one of three characters, so the text is cut on both sides of it
  // and gives three items. Only that item carries a mirrored character; its neighbours have 0.
  EXPECT_EQ(iter_->queue[1].start, 1u);
  EXPECT_EQ(iter_->queue[1].length, 1u);
  EXPECT_EQ(iter_->queue[1].mirrored, u')');
  EXPECT_EQ(iter_->queue[0].mirrored, 0);
  for (int i = 0; i < 3; i++) EXPECT_NE(iter_->queue[i].flags & layout_item::kRightToLeft, 0u) << i;
}

TEST_F(BidiLineTest, ALeftToRightLineNeedsNoSecondLayout) {
  Edr_Object *b = block();
  text(b, u"plain");
  text(b, u" text");
  over(b);
  Layout_Iter_setCheckPoint(iter_);
  next();
  next();
  int reflow = 0;
  // Both items read left to right and form a single run that ends where the second item ends, so
  // no item is split and the position stays behind the two items taken.
  ASSERT_EQ(Layout_Iter_applyBidiToLine(iter_, 0, &reflow), 0);
  EXPECT_EQ(reflow, 0);
  EXPECT_EQ(iter_->position, 2) << "nothing moved";
  EXPECT_EQ(iter_->queue[0].flags & layout_item::kInMultiItemRun, layout_item::kInMultiItemRun)
      << "one run over two items marks both";
  EXPECT_EQ(iter_->queue[1].flags & layout_item::kLastOfRun, layout_item::kLastOfRun);
}

}  // namespace
