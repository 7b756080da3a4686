// Decorations of laid-out pages (marks and the focus highlight), focus moves, ranges marked on runs, and
// the look-ups of where an object was laid out.
#include "search/decorations.h"

#include <climits>
#include <vector>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "layoutstore/visualdata.h"
#include "search/marks.h"
#include "store_fixture.h"
#include "wasp/path.h"
#include "layoutstore/displaycallbacks.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"

namespace {

using storetest::StoreTest;

// Boxes and offsets here are fixed point, 65536 to the inch. Edr_Obj_getLayoutPosition answers in
// 96ths of an inch instead, so kInch comes back as 96 and kInch / 4 as 24.
constexpr int32_t kInch = 65536;

// Checks with EXPECT because GoogleTest's ASSERT macros return without a value and so only compile
// in void functions. A failed step is reported, but the path is still returned.
Wasp_Path *rectangle(BoundingBox b) {
  Wasp_Path *p = nullptr;
  EXPECT_EQ(Wasp_Path_create(&p, 0x10000), 0);
  EXPECT_EQ(Wasp_Path_box(p, &b), 0);
  return p;
}

struct Kinds {
  int marks = 0, focus = 0;
};
// Counts the items in a container's decoration list, split by the kEmphasis flag that sets focus
// items apart from marks. A container without decorations counts as zero of both. One call of
// mark() with its outline and fill adds two items, so the expected counts go up in twos.
Kinds decorationsOf(DisplayCont *c) {
  Kinds k;
  for (Edr_Layout_StaticObject *o = c->decorations != nullptr ? c->decorations->list : nullptr; o != nullptr;
       o = o->next)
    ((o->flags & edr_layout_flag::kEmphasis) != 0 ? k.focus : k.marks)++;
  return k;
}

class Decorations : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &section_), 0);
    ASSERT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &text_, kText, 11), 0);
    // The runs built below point into the model's own characters instead of a copy, so a run's
    // place in the text is its distance from chars_.
    chars_ = Edr_getTextData(text_)->characters;
    ASSERT_EQ(Edr_getVisualData(doc_, &visual_), 0);
  }
  void TearDown() override {
    // The focus may still name text_, so it is cleared while the document and the object handles
    // are in place. The base tear-down comes last because every call before it uses doc_.
    Edr_Visual_internal_clearFocus(doc_, visual_);
    Edr_Obj_releaseHandle(doc_, text_);
    Edr_Obj_releaseHandle(doc_, section_);
    StoreTest::TearDown();
  }
  // A page whose container holds a run of the text object at x = 1 inch, an inch down from the top.
  DisplayCont *addPage(int32_t page, Edr_Object *shown, int32_t from = 0, int32_t count = 5) {
    // The characters from `from` on must stay inside kText, since nothing here checks the range. A
    // null `shown` gives a run that stands for no model object.
    DisplayCont *c = root(0, page);
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, shown, nullptr, 0);
    o->u.text.characters = const_cast<char16_t *>(chars_ + from);
    o->u.text.count = static_cast<uint32_t>(count);
    o->u.text.attrs = &attrs_;
    o->box = {0, 0, kInch, kInch / 4};
    o->offsetX = kInch;
    // y falls down the page and the box rises from its offset, so the offset is the bottom edge:
    // -1.25 inches plus a height of 0.25 puts the top at -1 inch.
    o->offsetY = -kInch - kInch / 4;
    c->first.objects = o;
    EXPECT_EQ(add(0, page, c), 0);
    return c;
  }
  // Only the box and the flags vary between calls. Two calls with the same box therefore ask for
  // equal decorations, which is what kReplace looks for.
  long mark(DisplayCont *c, BoundingBox box, uint32_t flags) {
    Edr_Display_Update target{doc_, 0, -1, {}};
    return Layout_updateDecorations(ctx_, &target, c, Wasp_Point{0, 0}, rectangle(box), nullptr, 1, {255, 0, 0, 255},
                                    1, {255, 255, 0, 128}, flags);
  }
  static constexpr const char16_t *kText = u"Hello world";
  Edr_Object *section_ = nullptr, *text_ = nullptr;
  const char16_t *chars_ = nullptr;
  // Every run holds the address of this one object, so it has to outlive the pages; as a fixture
  // member it lasts until after TearDown.
  Layout_TextAttrs attrs_{};
  Edr_VisualData *visual_ = nullptr;
};

TEST_F(Decorations, ReplacingAnEqualMarkLeavesOne) {
  DisplayCont *c = addPage(0, text_);
  const BoundingBox box = {0, 0, kInch, kInch};
  ASSERT_EQ(mark(c, box, 0), 0);
  EXPECT_EQ(decorationsOf(c).marks, 2);  // a fill and an outline
  ASSERT_EQ(mark(c, box, layout_decoration::kReplace), 0);
  EXPECT_EQ(decorationsOf(c).marks, 2);
  // Without kReplace an equal mark is stacked on the old one, so 2 items become 4.
  ASSERT_EQ(mark(c, box, 0), 0);
  EXPECT_EQ(decorationsOf(c).marks, 4);
  // Another box is no equal decoration.
  ASSERT_EQ(mark(c, {0, 0, 2 * kInch, kInch}, layout_decoration::kReplace), 0);
  EXPECT_EQ(decorationsOf(c).marks, 6);
}

TEST_F(Decorations, MarksAndTheFocusAreRemovedApart) {
  DisplayCont *c = addPage(0, text_);
  ASSERT_EQ(mark(c, {0, 0, kInch, kInch}, 0), 0);
  ASSERT_EQ(mark(c, {0, 0, kInch, kInch}, layout_decoration::kFocus), 0);
  EXPECT_EQ(decorationsOf(c).marks, 2);
  EXPECT_EQ(decorationsOf(c).focus, 2);
  // The second argument picks what goes: 0 takes the marks and leaves the focus, 1 takes the focus
  // and leaves the marks.
  Layout_removeFocus(c, 0);
  EXPECT_EQ(decorationsOf(c).marks, 0);
  EXPECT_EQ(decorationsOf(c).focus, 2);
  ASSERT_EQ(mark(c, {0, 0, kInch, kInch}, 0), 0);
  Layout_removeFocus(c, 1);
  EXPECT_EQ(decorationsOf(c).marks, 2);
  EXPECT_EQ(decorationsOf(c).focus, 0);
  // This drops the container's decoration list itself, not just its items, so the pointer is
  // checked; decorationsOf would give zeros for an empty list as well.
  Layout_deselectAll(doc_);
  EXPECT_EQ(c->decorations, nullptr);
}

TEST_F(Decorations, FocusMovesBetweenObjects) {
  Edr_Object *other = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &other, u"other", 5), 0);
  DisplayCont *first = addPage(0, text_);
  DisplayCont *second = addPage(1, other);
  // An object laid out nowhere: nothing to outline, and no focus.
  Edr_Object *nowhere = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &nowhere, u"x", 1), 0);
  // The answer is a code of its own, not 0, and the visual data is left without a focus object.
  EXPECT_EQ(Layout_Focus_addHighlight(ctx_, doc_, visual_, nowhere, nullptr, 0), layout_decoration::kNothingToOutline);
  EXPECT_EQ(visual_->focusObject, nullptr);

  ASSERT_EQ(Layout_Focus_addHighlight(ctx_, doc_, visual_, text_, nullptr, 0), 0);
  EXPECT_EQ(visual_->focusObject, text_);
  EXPECT_EQ(visual_->focusPage, 0);
  EXPECT_EQ(decorationsOf(first).focus, 2);
  // The highlight is the run's box grown by 1820 on every side, on the page.
  EXPECT_EQ(visual_->highlightBox.x0, kInch - 1820);
  // The run covers 65536 to 131072 across the page, so the grown box goes from 63716 to 132892.
  EXPECT_EQ(visual_->highlightBox.x1, 2 * kInch + 1820);

  // Adding a highlight also takes the old one away, even from another page: the first container
  // loses both focus items as the second gains two. The last argument is kept as the focus
  // strength.
  ASSERT_EQ(Layout_Focus_addHighlight(ctx_, doc_, visual_, other, nullptr, 1), 0);
  EXPECT_EQ(decorationsOf(first).focus, 0);
  EXPECT_EQ(decorationsOf(second).focus, 2);
  EXPECT_EQ(visual_->focusPage, 1);
  EXPECT_EQ(visual_->focusStrength, 1);
  // The old object's items are focusable again; the new one's are focused.
  EXPECT_NE(first->first.objects->flags & edr_layout_flag::kFocusMask, 3u << edr_layout_flag::kFocusShift);

  BoundingBox checked{};
  // Gives the box a highlight on text_ would have, although the focus is on the other object at
  // this point.
  EXPECT_EQ(Layout_Focus_checkFocusable(ctx_, doc_, visual_, text_, nullptr, &checked), 0);
  EXPECT_EQ(checked.x0, kInch - 1820);
  EXPECT_EQ(decorationsOf(first).focus, 0);  // checking changes nothing

  // The box starts inside out, so the first box merged into it sets all four edges.
  BoundingBox all = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  Layout_FocusBox_getBBox(second, &all);
  EXPECT_LE(all.x0, kInch - 1820);
  Layout_FocusBox_setStrength(visual_, 0);

  // A null object means no focus at all: the highlight goes and focusObject is reset. This happens
  // before the handle of the focused object is released below.
  ASSERT_EQ(Layout_Focus_addHighlight(ctx_, doc_, visual_, nullptr, nullptr, 0), 0);
  EXPECT_EQ(decorationsOf(second).focus, 0);
  EXPECT_EQ(visual_->focusObject, nullptr);
  Edr_Obj_releaseHandle(doc_, nowhere);
  Edr_Obj_releaseHandle(doc_, other);
}

TEST_F(Decorations, WhereAnObjectWasLaidOut) {
  // The first page's run shows no object, so the look-up has to go on to the second page to find
  // text_.
  addPage(0, nullptr);
  addPage(1, text_);
  int32_t x = -1, y = -1, w = -1, h = -1, page = -1;
  // The run lies at x 65536 and its top at y -65536; the answer is 96 for both, with y counted
  // downwards from the top as a positive number.
  ASSERT_EQ(Edr_Obj_getLayoutPosition(doc_, text_, &x, &y, &w, &h, &page), 0);
  EXPECT_EQ(x, 96);
  EXPECT_EQ(y, 96);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(page, 1);

  BoundingBox box{};
  int32_t index = -2;
  // The section has no run of its own. Its box comes from the text inside it, and the index is
  // that of the page where the text lies.
  ASSERT_EQ(Layout_getBoundsBox(visual_->pages, section_, &box, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(box.x0, kInch);
  EXPECT_EQ(box.x1, 2 * kInch);
  // The view form succeeds too, but sets the index to -1 where the call above gave page 1.
  ASSERT_EQ(Layout_getBoundsBoxView(visual_->pages, text_, &box, &index), 0);
  EXPECT_EQ(index, -1);

  int found = -1, calls = 0;
  // The callback captures nothing so that it converts to a plain function pointer; the counter
  // travels through the user argument.
  auto count = [](Edr_Layout_StaticObject *, int32_t, int32_t, void *user, Edr_Object *, uint32_t *) -> long {
    ++*static_cast<int *>(user);
    return 0;
  };
  ASSERT_EQ(Edr_Layout_applyToPageVisualRepresentation(visual_->pages->next, text_, count, &calls, &found, 1), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(calls, 1);
  // Only the page passed in is searched, not the ones after it. Finding nothing is still a
  // success, and `found` is reset to 0.
  ASSERT_EQ(Edr_Layout_applyToPageVisualRepresentation(visual_->pages, text_, count, &calls, &found, 1), 0);
  EXPECT_EQ(found, 0);
  // An item that does not stand for its object is never looked up.
  visual_->pages->next->root->first.objects->flags |= layout_decoration::kExcluded;
  // An object with no usable item is no error either: the call returns 0 and sets the position and
  // page to 0, so the return value alone does not tell whether it was found.
  ASSERT_EQ(Edr_Obj_getLayoutPosition(doc_, text_, &x, &y, &w, &h, &page), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(page, 0);
}

// A range over two runs of one paragraph (two lines) gives a decoration on each (a fill alone: the search
// outline is 0 wide by default); marking the same current match again with the replace flag leaves one each.
TEST_F(Decorations, ARangeOverTwoLinesIsMarkedOnEach) {
  DisplayCont *c = root(0, 0);
  Edr_Layout_StaticObject *a = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, text_, nullptr, 0);
  Edr_Layout_StaticObject *b = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, text_, nullptr, 0);
  a->u.text.characters = const_cast<char16_t *>(chars_);
  a->u.text.count = 6;
  b->u.text.characters = const_cast<char16_t *>(chars_ + 6);
  b->u.text.count = 5;
  a->u.text.attrs = b->u.text.attrs = &attrs_;
  a->box = {0, 0, kInch, kInch / 4};
  // The second line hangs directly under the first: y from -16384 to 0, against 0 to 16384.
  b->box = {0, -kInch / 4, kInch, 0};
  a->next = b;
  c->first.objects = a;
  ASSERT_EQ(add(0, 0, c), 0);
  Layout_TextPosition start = {doc_, 0, visual_->pages, c, a, 0, 0, 0};
  // The end offset names the last character inside the range, not the one after it: 4 is the "d"
  // of "world".
  Layout_TextPosition end = {doc_, 0, visual_->pages, c, b, 0, 4, 0};
  BoundingBox bounds{};
  ASSERT_EQ(Layout_selectText(doc_, &start, &end, &bounds, 1), 0);
  EXPECT_EQ(decorationsOf(c).marks, 2);
  // The bounds hold the boxes on the first box's top only.
  EXPECT_EQ(bounds.y0, 0);
  // The second run's box reaches down to -16384 but does not widen the bounds, which stay at 0 to
  // 16384.
  EXPECT_EQ(bounds.y1, kInch / 4);
  // 5 is the 1 used before with the replace bit 4 added, so the two marks are renewed and the
  // count stays 2. The plain 1 below adds two more.
  ASSERT_EQ(Layout_selectText(doc_, &start, &end, nullptr, 5), 0);
  EXPECT_EQ(decorationsOf(c).marks, 2);
  ASSERT_EQ(Layout_selectText(doc_, &start, &end, nullptr, 1), 0);
  EXPECT_EQ(decorationsOf(c).marks, 4);
  Layout_deselectPage(visual_->pages);
  EXPECT_EQ(decorationsOf(c).marks, 0);
}

// A picture shown on a page is redrawn there: the display is asked to update the item's box, and nothing
// marks the picture for a new layout.
TEST_F(Decorations, APictureIsRedrawnWhereItIsShown) {
  struct Seen {
    std::vector<Edr_Display_Update> updates;
  } seen;
  auto onUpdate = [](void *user, int32_t, int32_t, const Edr_Display_Update *u, int32_t, int32_t, void *) -> long {
    static_cast<Seen *>(user)->updates.push_back(*u);
    return 0;
  };
  // The registration holds the address of the local `seen`, so it is taken back before the test
  // returns, with the same function and user pointer.
  ASSERT_EQ(Edr_Display_registerUpdateFns(doc_, &seen, onUpdate, nullptr, nullptr, nullptr), 0);
  DisplayCont *c = root(0, 0);
  // The kind belongs to the laid-out item, so the text object can serve as the model object of a
  // picture.
  Edr_Layout_StaticObject *picture = Edr_Layout_StaticObject_create(nullptr, LayoutObject_ImageUrl, text_, nullptr, 0);
  picture->box = {0, 0, kInch, kInch};
  picture->offsetX = kInch / 2;
  c->first.objects = picture;
  ASSERT_EQ(add(0, 0, c), 0);
  // Cleared beforehand so that the check after the update sees only what the update itself did to
  // the bit.
  Edr_Object_clearHeaderBits(text_, edr_hdr::kChanged);
  ASSERT_EQ(Layout_queueObjectUpdate(ctx_, doc_, text_, nullptr, 0, 0, 0), 0);
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(seen.updates.size(), 1u);
  EXPECT_EQ(seen.updates[0].box.x0, kInch / 2);
  EXPECT_EQ(seen.updates[0].box.x1, kInch + kInch / 2);
  EXPECT_EQ(seen.updates[0].page, 0);
  EXPECT_FALSE(Edr_isObjectChanged(text_));
  // An object shown nowhere asks for nothing.
  Edr_Object *nowhere = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, section_, Edr_InsertPosition_LastChild, &nowhere, u"x", 1), 0);
  ASSERT_EQ(Layout_queueObjectUpdate(ctx_, doc_, nowhere, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(seen.updates.size(), 1u);
  Edr_Obj_releaseHandle(doc_, nowhere);
  Edr_Display_deregisterUpdateFns(doc_, &seen, onUpdate, nullptr, nullptr, nullptr);
}

// A range whose end lies in another block than its start marks only the runs of the start's block.
TEST_F(Decorations, ARangeIntoAnotherBlockMarksOnlyTheStartsBlock) {
  Edr_Object *blocks[2] = {}, *texts[2] = {};
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(Edr_Primitive_group(doc_, section_, Edr_InsertPosition_LastChild, 0, &blocks[i]), 0);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // Block display on each group is what puts the two texts in different blocks; the range below
    // depends on it.
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, blocks[i], rule), 0);
    ASSERT_EQ(Edr_Primitive_text(doc_, blocks[i], Edr_InsertPosition_LastChild, &texts[i], i == 0 ? u"first" : u"second",
                                 i == 0 ? 5 : 6),
              0);
  }
  DisplayCont *c = root(0, 0);
  Edr_Layout_StaticObject *runs[2];
  for (int i = 0; i < 2; i++) {
    runs[i] = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, texts[i], nullptr, 0);
    runs[i]->u.text.characters = Edr_getTextData(texts[i])->characters;
    runs[i]->u.text.count = i == 0 ? 5 : 6;
    runs[i]->u.text.attrs = &attrs_;
    // Run 0 spans y -16384 to 0 and run 1 spans -32768 to -16384, so the top edge tells which run
    // a mark belongs to.
    runs[i]->box = {0, -kInch / 4 * (i + 1), kInch, -kInch / 4 * i};
  }
  runs[0]->next = runs[1];
  c->first.objects = runs[0];
  ASSERT_EQ(add(0, 0, c), 0);
  Layout_TextPosition start = {doc_, 0, visual_->pages, c, runs[0], 0, 0, 0};
  Layout_TextPosition end = {doc_, 0, visual_->pages, c, runs[1], 0, 5, 0};
  // Stopping at the end of the start's block is no failure: the call still returns 0.
  ASSERT_EQ(Layout_selectText(doc_, &start, &end, nullptr, 1), 0);
  ASSERT_NE(c->decorations, nullptr);
  int marks = 0;
  for (Edr_Layout_StaticObject *o = c->decorations->list; o != nullptr; o = o->next) {
    marks++;
    // A mark on the second run would have its top at -16384.
    EXPECT_EQ(o->box.y1, 0);  // the first run's line only
  }
  EXPECT_EQ(marks, 1);
  for (int i = 0; i < 2; i++) {
    Edr_Obj_releaseHandle(doc_, texts[i]);
    Edr_Obj_releaseHandle(doc_, blocks[i]);
  }
}

}  // namespace
