// Display-list geometry: cropping, justifying, the vertical extents and decimal width of a line, relevant
// content, extremes and bounding boxes, mobility, moves and transforms, dissolving Clip objects and turning
// a pushed list into containers.
#include <climits>

#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "list_support.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"

namespace {

using displaytest::counters;
using listtest::chars;
using listtest::List;
using listtest::object;
using listtest::objects;
using listtest::Rect;
using listtest::text;

// The push adds a second layer that carries a clip, so the crop has to drop both the objects and
// the clip lists, over more than one layer.
TEST(Crop, AnEmptyBoxEmptiesEveryLayerWithItsClips) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_List_addToEnd(list.l, text(u"a"));
  Rect r({0, 0, 10, 10});
  ASSERT_EQ(Edr_Layout_List_push(list.l, &r.entry), 0);
  Edr_Layout_List_addToEnd(list.l, text(u"b"));
  ASSERT_NE(list->current->clipList, nullptr);
  int cut = 7;
  // Zero wide (5 to 5) but 95 high: one collapsed axis is enough for the box to count as empty.
  BoundingBox empty = {5, 5, 5, 100};
  EXPECT_EQ(Edr_Layout_List_cropToBox(list.l, &empty, 0, 0, &cut), 0);
  EXPECT_EQ(Edr_Layout_List_hasContent(list.l), 0);
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) EXPECT_EQ(l->clipList, nullptr);
}

TEST(Crop, TextIsTrimmedToTheNearestHalfCharacterOrRemoved) {
  displaytest::Installed fakes;
  // Each character is 1000 wide; the run "abc" covers 0 to 3000 and 200 below to 800 above its baseline.
  struct Case {
    const char *what;
    BoundingBox crop;
    int strictH;
    int rtl;
    const char16_t *kept;  // null: removed
    // The box is relative to the offset: for "bc" the offset 1000 plus the right edge 2000 still
    // ends at 3000, where the whole run ended.
    int32_t offsetX, x1;
  };
  // The letter c covers 2000 to 3000. A crop ending at 2600 leaves 400 of it out, so it stays
  // whole; one ending at 2400 leaves 600 out, so it goes. Vertically the run is kept or removed as
  // a whole: a crop starting at 400 leaves 600 of its 1000 outside. From right to left the first
  // letter stands rightmost, so cutting on the left drops c and cutting on the right drops a.
  const Case cases[] = {
      {"a third out on the right", {0, -1000, 2000, 1000}, 0, 0, u"ab", 0, 2000},
      {"less than half of c out", {0, -1000, 2600, 1000}, 0, 0, u"abc", 0, 3000},
      {"more than half of c out", {0, -1000, 2400, 1000}, 0, 0, u"ab", 0, 2000},
      {"a third out on the left", {1000, -1000, 5000, 1000}, 0, 0, u"bc", 1000, 2000},
      {"both sides", {1000, -1000, 2000, 1000}, 0, 0, u"b", 1000, 1000},
      {"strict horizontally", {0, -1000, 2000, 1000}, 1, 0, nullptr, 0, 0},
      {"more than half out below", {0, 400, 3000, 1000}, 0, 0, nullptr, 0, 0},
      {"right to left, a third out on the left", {1000, -1000, 5000, 1000}, 0, 1, u"ab", 1000, 2000},
      {"right to left, a third out on the right", {0, -1000, 2000, 1000}, 0, 1, u"bc", 0, 2000},
  };
  for (const Case &c : cases) {
    counters().rtl = c.rtl;
    List list;
    Edr_Layout_List_addToEnd(list.l, text(u"abc"));
    int cut = 0;
    ASSERT_EQ(Edr_Layout_List_cropToBox(list.l, &c.crop, c.strictH, 0, &cut), 0) << c.what;
    // Holds even for the crop at 2600, which leaves all three letters: the flag reports a run that
    // crosses the edge of the box, not letters lost.
    EXPECT_EQ(cut, 1) << c.what;
    Edr_Layout_StaticObject *o = list->first->first;
    if (c.kept == nullptr) {
      EXPECT_EQ(o, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(o, nullptr) << c.what;
    EXPECT_EQ(o->kind, LayoutObject_Text) << c.what << ": trimmed, not clipped";
    EXPECT_EQ(chars(o), c.kept) << c.what;
    EXPECT_EQ(o->offsetX, c.offsetX) << c.what;
    EXPECT_EQ(o->box.x1, c.x1) << c.what;
  }
}

TEST(Crop, ATextRunInsideStaysAndOneOutsideGoes) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_StaticObject *inside = text(u"ab");
  Edr_Layout_List_addToEnd(list.l, inside);
  Edr_Layout_List_addToEnd(list.l, text(u"zz", 50000));
  BoundingBox crop = {0, -1000, 10000, 1000};
  // Starts at 1 and must come back 0, so the crop writes the flag itself, and a run wholly outside
  // (it starts at 50000, the box ends at 10000) is removed without counting as cut.
  int cut = 1;
  ASSERT_EQ(Edr_Layout_List_cropToBox(list.l, &crop, 1, 1, &cut), 0);
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(objects(list->first), (std::vector<Edr_Layout_StaticObject *>{inside}));
  // lastNext is where the next append stores its pointer. Left at the removed run, it would make
  // an append write into that object, and the layer would never see the new one.
  EXPECT_EQ(list->first->lastNext, &inside->next) << "the layer can still be appended to";
}

// A picture is not trimmed as text is. It stays whole and is wrapped: the layer then holds one
// Clip object, whose sublist holds the picture together with a clip entry for the visible part.
TEST(Crop, APictureSlightlyOutsideGoesUnderANewClip) {
  displaytest::Installed fakes;
  for (int strictV : {0, 1}) {
    List list;
    // The layer is still empty, so it takes z-order 5 itself; the sublist under the Clip must show
    // the same number.
    Edr_Layout_List_setZorder(list.l, 5);
    Edr_Layout_StaticObject *image = object(LayoutObject_Image, {0, 0, 4000, 4000});
    Edr_Layout_List_addToEnd(list.l, image);
    // A quarter of the picture lies below the crop box.
    BoundingBox crop = {-5000, 1000, 5000, 9000};
    int cut = -1;
    ASSERT_EQ(Edr_Layout_List_cropToBox(list.l, &crop, 0, strictV, &cut), 0);
    EXPECT_EQ(cut, strictV) << "only a strict vertical test counts a quarter as cut";
    Edr_Layout_StaticObject *clip = list->first->first;
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->kind, LayoutObject_Clip);
    EXPECT_EQ(clip->next, nullptr);
    // Horizontally -5000 to 5000 meets 0 to 4000 in 0 to 4000; vertically 1000 to 9000 meets 0 to
    // 4000 in 1000 to 4000.
    EXPECT_EQ(clip->box, (BoundingBox{0, 1000, 4000, 4000})) << "the crop box cut to what stayed";
    EXPECT_EQ(clip->flags & edr_layout_flag::kFocusMask, edr_layout_flag::kInitial);
    Edr_Layout_SubList *sub = clip->u.clip.subList;
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(objects(sub), (std::vector<Edr_Layout_StaticObject *>{image}));
    EXPECT_EQ(sub->zOrder, 5);
    EXPECT_EQ(sub->next, nullptr);
    ASSERT_NE(sub->clipList, nullptr);
    EXPECT_EQ(sub->clipList->next, nullptr);
    EXPECT_EQ(sub->clipList->evenOdd, 1);
    // No path was passed in, so the one found here was made during the crop, and the entry is
    // marked as its owner.
    EXPECT_EQ(sub->clipList->ownsPath, 1);
    BoundingBox clipBox;
    Edr_Layout_Clip_getListBBox(nullptr, sub->clipList, &clipBox);
    EXPECT_EQ(clipBox, clip->box);
  }
}

// Nothing in the first layer is cut, but something in the second is, so a flag taken from the
// first layer alone would wrongly be 0.
TEST(Crop, BoxesAreCutAndTheCutFlagSeesEveryLayer) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_StaticObject *inside = object(LayoutObject_Box, {0, 0, 100, 100}, 10, 10);
  Edr_Layout_List_addToEnd(list.l, inside);
  Edr_Layout_List_setZorder(list.l, 9);
  // At offset 500 it covers 500 to 1500 and the crop box ends at 1000, so 500 stay, given as 0 to
  // 500 from an offset that does not move. A box is shortened in place, without a Clip object.
  Edr_Layout_StaticObject *box = object(LayoutObject_Box, {0, 0, 1000, 1000}, 500, 0);
  Edr_Layout_List_addToEnd(list.l, box);
  Edr_Layout_List_addToEnd(list.l, object(LayoutObject_Path, {0, 0, 0, 10}));  // empty: removed
  BoundingBox crop = {0, 0, 1000, 1000};
  int cut = 0;
  ASSERT_EQ(Edr_Layout_List_cropToBox(list.l, &crop, 0, 0, &cut), 0);
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(inside->box, (BoundingBox{0, 0, 100, 100}));
  EXPECT_EQ(box->box, (BoundingBox{0, 0, 500, 1000})) << "kept relative to its offset";
  EXPECT_EQ(box->offsetX, 500);
  EXPECT_EQ(objects(list->last), (std::vector<Edr_Layout_StaticObject *>{box}));
}

// Both runs are treated as one line, whose visible end moves from 5000 to 6000: "a b" grows to
// 3500, the second run starts there, and its leading space takes the other 500 before c.
TEST(Widen, SpacesBetweenWordsShareTheExtraWidth) {
  displaytest::Installed fakes;
  struct Case {
    uint16_t direction;
    // From right to left a run moves left by its own growth and by that of the run before it: -500
    // for the first, -(500 + 3 * 500) = -2000 for the second.
    int32_t firstOffset, secondOffset;
  };
  // "a b" then " c  ": four spaces, of which the last two end the line; 1000 shared by two gives 500 each.
  for (const Case &c : {Case{0, 0, 500}, Case{Edr_Style_PropertyValue_Rtl, -500, -2000}}) {
    List list;
    Edr_Layout_StaticObject *first = text(u"a b");
    Edr_Layout_StaticObject *second = text(u" c  ", 3000);
    Layout_TextAttrs *firstAttrs = first->u.text.attrs;
    Edr_Layout_List_addToEnd(list.l, first);
    Edr_Layout_List_addToEnd(list.l, second);
    // Only the difference matters: one set of attributes is released for each of the two widened
    // runs.
    int released = counters().attrs;
    EXPECT_EQ(Edr_Layout_List_widen(&list.l, 1000, c.direction, nullptr), 1);
    EXPECT_EQ(first->offsetX, c.firstOffset);
    EXPECT_EQ(second->offsetX, 3000 + c.secondOffset);
    EXPECT_EQ(first->box.x1, 3000 + 500);
    EXPECT_EQ(second->box.x1, 4000 + 3 * 500) << "trailing spaces widen too";
    EXPECT_NE(first->u.text.attrs, firstAttrs) << "wider word spacing";
    EXPECT_EQ(counters().attrs, released + 2);
  }
}

// Both lists are left alone, but the result tells them apart: 1 for the line that has no space to
// widen, 0 for the list with more than one layer.
TEST(Widen, OneWordOrSeveralLayersStayAsTheyAre) {
  displaytest::Installed fakes;
  List word;
  // Both spaces end the line, so none stands between words to take the 1000, and the width stays
  // at six characters, 6000.
  Edr_Layout_StaticObject *o = text(u"word  ");
  Edr_Layout_List_addToEnd(word.l, object(LayoutObject_Image, {0, 0, 10, 10}));
  Edr_Layout_List_addToEnd(word.l, o);
  EXPECT_EQ(Edr_Layout_List_widen(&word.l, 1000, 0, nullptr), 1);
  EXPECT_EQ(o->box.x1, 6000);
  EXPECT_EQ(o->offsetX, 0);
  List layered;
  Edr_Layout_List_addToEnd(layered.l, text(u"a b"));
  // Opens a second layer only because the first already has content; an empty only layer would
  // just take the number 7.
  Edr_Layout_List_setZorder(layered.l, 7);
  Edr_Layout_List_addToEnd(layered.l, text(u"c d"));
  EXPECT_EQ(Edr_Layout_List_widen(&layered.l, 1000, 0, nullptr), 0);
  EXPECT_EQ(layered->first->first->box.x1, 3000);
}

// Builds a picture with its vertical alignment class in the flag bits. As the tests below use
// them, 1 aligns to the top of the line, 2 to the bottom and 3 to the middle. The vertical offset
// given here is replaced when the line is measured.
Edr_Layout_StaticObject *aligned(int cls, BoundingBox box, int32_t y = 0) {
  Edr_Layout_StaticObject *o = object(LayoutObject_Image, box, 0, y);
  o->flags |= static_cast<uint32_t>(cls) << edr_layout_flag::kVAlignShift;
  return o;
}

// The text sets the line first and the aligned objects are placed against it. The bottom-aligned
// one starts at -200 and is 1500 high, so it reaches 1300 and raises the line above the text's
// 800. The top-aligned one is placed against the 800, not the 1300.
TEST(Extent, ALineMeasuresItsObjectsAndPlacesTheAlignedOnes) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_List_addToEnd(list.l, text(u"ab"));  // 200 below, 800 above
  Edr_Layout_StaticObject *top = aligned(1, {0, 0, 10, 300});
  Edr_Layout_StaticObject *bottom = aligned(2, {0, 0, 10, 1500});
  // Reaches 9000 both ways, so the result would show at once if a vertically fixed object were
  // measured. Its kind is missing from the returned bits as well.
  Edr_Layout_StaticObject *fixedOne = object(LayoutObject_Box, {0, -9000, 10, 9000});
  fixedOne->flags |= edr_layout_flag::kFixedY;
  Edr_Layout_List_addToEnd(list.l, top);
  Edr_Layout_List_addToEnd(list.l, bottom);
  Edr_Layout_List_addToEnd(list.l, fixedOne);
  // The first receives the depth below the baseline and the second the height above it, both as
  // positive numbers.
  int32_t a = 0, d = 0;
  uint32_t bits = Edr_Layout_List_getMinMaxExtent(&list->first, nullptr, &a, &d);
  EXPECT_EQ(bits, edr_layout_kindbit::kText | edr_layout_kindbit::kImage);
  EXPECT_EQ(top->offsetY, 800 - 300) << "top-aligned: its top on the line's top";
  EXPECT_EQ(bottom->offsetY, -200) << "bottom-aligned: its bottom on the line's bottom";
  EXPECT_EQ(d, 1300) << "the bottom-aligned object raises the line";
  EXPECT_EQ(a, 200);
}

TEST(Extent, ClipsMarkersAndAlignedObjectsAlone) {
  displaytest::Installed fakes;
  // A clipped layer counts only its clip.
  List clipped;
  Rect r({0, -300, 100, 700});
  ASSERT_EQ(Edr_Layout_List_push(clipped.l, &r.entry), 0);
  // Sticks far out of the clip: if it were measured, it would give 5000 both ways instead of the
  // clip's 300 and 700.
  Edr_Layout_List_addToEnd(clipped.l, object(LayoutObject_Path, {0, -5000, 10, 5000}));
  int32_t a = 0, d = 0;
  EXPECT_EQ(Edr_Layout_List_getMinMaxExtent(&clipped->first, nullptr, &a, &d), 0u);
  EXPECT_EQ(a, 300);
  EXPECT_EQ(d, 700);
  // A formatting-character glyph alone gives its own extents; a break glyph gives none.
  for (bool breakGlyph : {false, true}) {
    List marks;
    Edr_Layout_StaticObject *pilcrow = text(u"x");
    pilcrow->flags |= edr_layout_flag::kFormattingGlyph | (breakGlyph ? edr_layout_flag::kBreakGlyph : 0);
    Edr_Layout_List_addToEnd(marks.l, pilcrow);
    // The outputs still hold the values of the check before, so the zeros for the break glyph have
    // to be written, not merely left.
    EXPECT_EQ(Edr_Layout_List_getMinMaxExtent(&marks->first, nullptr, &a, &d), 0u);
    EXPECT_EQ(a, breakGlyph ? 0 : 200);
    EXPECT_EQ(d, breakGlyph ? 0 : 800);
  }
  // Only aligned objects: the line takes their extents, a centred object is put in the middle.
  List alone;
  Edr_Layout_StaticObject *centre = aligned(3, {0, 0, 10, 1000});
  Edr_Layout_List_addToEnd(alone.l, aligned(1, {0, -500, 10, 500}));
  Edr_Layout_List_addToEnd(alone.l, centre);
  // With no unaligned object to set the line, the lowest edge, -500, gives the depth 500 and the
  // highest, 1000, gives the height.
  Edr_Layout_List_getMinMaxExtent(&alone->first, nullptr, &a, &d);
  EXPECT_EQ(d, 1000);
  EXPECT_EQ(a, 500);
  // d = -(0 + 500 + 1000 - 1000) / 2 = -250: offset (1000 - 1000) - 250.
  EXPECT_EQ(centre->offsetY, -250);
}

// The width runs up to the decimal point: the two characters before it in "12.5" give 2000, and
// ".5" gives 0. Without a point the whole of "125" counts, 3000.
TEST(DecimalWidth, TheFirstShownObjectUpToItsPoint) {
  displaytest::Installed fakes;
  struct Case {
    const char16_t *s;
    // With 0 a space ends the number, so "1 2.5" gives 1000; with 1 the space belongs to it, and
    // the three characters before the point give 3000.
    int spaces;
    int32_t width;
  };
  for (const Case &c : {Case{u"12.5", 0, 2000}, Case{u"1 2.5", 0, 1000}, Case{u"1 2.5", 1, 3000},
                        Case{u".5", 0, 0}, Case{u"125", 0, 3000}}) {
    List list;
    // Comes first in the layer, so a result of 77 would show that hidden objects are not passed
    // over.
    Edr_Layout_StaticObject *hidden = object(LayoutObject_Box, {0, 0, 77, 1});
    hidden->flags |= edr_layout_flag::kHidden;
    Edr_Layout_List_addToEnd(list.l, hidden);
    Edr_Layout_List_addToEnd(list.l, text(c.s));
    EXPECT_EQ(Edr_Layout_List_decimalCharacteristicWidth(&list->first, c.spaces), c.width)
        << static_cast<int>(c.s[0]) << " " << c.spaces;
  }
  List box;
  // An object without text counts with its full width, from -10 to 90, not just with its right
  // edge.
  Edr_Layout_List_addToEnd(box.l, object(LayoutObject_Image, {-10, 0, 90, 5}));
  EXPECT_EQ(Edr_Layout_List_decimalCharacteristicWidth(&box->first, 0), 100);
}

TEST(RelevantContent, WhiteSpaceAndSlivers) {
  displaytest::Installed fakes;
  auto bordered = [](int32_t style) {
    Edr_Layout_StaticObject *o = object(LayoutObject_Box, {0, 0, 10, 10});
    o->u.box.top.style = style;
    return o;
  };
  struct Case {
    const char *what;
    Edr_Layout_StaticObject *o;
    int relevant;
  };
  // The two pictures differ by one unit, 2729 against 2730, which pins the narrowest width that
  // counts. The no-break space is in the first run because it has to count as white space like the
  // others.
  const Case cases[] = {
      {"white space", text(u" \t\r\n\u00a0"), 0},
      {"a letter", text(u"  x"), 1},
      {"a thin picture", object(LayoutObject_ImageUrl, {0, 0, 2729, 100}), 0},
      {"a 3-point picture", object(LayoutObject_Image, {0, 0, 2730, 100}), 1},
      {"a plain box", bordered(0), 0},
      {"a box with a top line", bordered(4), 1},
      {"a path", object(LayoutObject_Path, {0, 0, 1, 1}), 1},
  };
  for (const Case &c : cases) {
    List list;
    Edr_Layout_List_addToEnd(list.l, c.o);
    EXPECT_EQ(Edr_Layout_List_hasRelevantContent(list.l), c.relevant) << c.what;
  }
  EXPECT_EQ(Edr_Layout_List_hasRelevantContent(nullptr), 0);
}

TEST(Extremes, EdgesBoundingBoxAndTies) {
  displaytest::Installed fakes;
  List list;
  // Edges are compared with the offset added: this box and the next both start at -50, one through
  // its offset and the other through its box.
  Edr_Layout_StaticObject *left = object(LayoutObject_Box, {0, 0, 100, 100}, -50, 0);
  Edr_Layout_StaticObject *tie = object(LayoutObject_Box, {-50, 0, 10, 100}, 0, 0);
  Edr_Layout_StaticObject *right = object(LayoutObject_Box, {0, 0, 100, 100}, 900, 20);
  Edr_Layout_StaticObject *pinned = object(LayoutObject_Box, {0, 0, 100, 100}, 5000, 5000);
  // Being fixed horizontally keeps it out of the bounding box, yet it remains a candidate for the
  // extremes, where its right edge at 5100 beats the 1000 of the box before.
  pinned->flags |= edr_layout_flag::kFixedX;
  Edr_Layout_List_addToEnd(list.l, left);
  Edr_Layout_List_addToEnd(list.l, tie);
  Edr_Layout_List_setZorder(list.l, 8);
  Edr_Layout_List_addToEnd(list.l, right);
  Edr_Layout_List_addToEnd(list.l, object(LayoutObject_Box, {0, 0, 0, 100}));  // empty
  Edr_Layout_List_addToEnd(list.l, pinned);
  EXPECT_EQ(Edr_Layout_List_getExtreme(list.l, 0), left) << "the first of equal left edges";
  EXPECT_EQ(Edr_Layout_List_getExtreme(list.l, 1), pinned);
  BoundingBox box;
  Edr_Layout_List_getBoundingBox(list.l, &box);
  EXPECT_EQ(box, (BoundingBox{-50, 0, 1000, 120})) << "neither empty nor fixed objects count";
  List none;
  Edr_Layout_List_getBoundingBox(none.l, &box);
  // The variable still holds the previous result, so an empty list has to overwrite it with an
  // invalid box.
  EXPECT_FALSE(Layout_Box_valid(&box));
  EXPECT_EQ(Edr_Layout_List_getExtreme(none.l, 1), nullptr);
  // A pushed list looks only at its current layer.
  Rect r({0, 0, 1, 1});
  ASSERT_EQ(Edr_Layout_List_push(list.l, &r.entry), 0);
  // Its right edge is 1, against 5100 in a lower layer, so it can win only if the lower layers are
  // skipped.
  Edr_Layout_StaticObject *only = object(LayoutObject_Box, {0, 0, 1, 1});
  Edr_Layout_List_addToEnd(list.l, only);
  EXPECT_EQ(Edr_Layout_List_getExtreme(list.l, 1), only);
}

// The fixed state is kept in three places that have to agree: the flags of the layer's objects,
// the flags of objects in a box's container, and a mark on the layer. Clearing must reach the same
// places as setting.
TEST(Mobility, FixedBitsReachBoxContentAndClearAgain) {
  displaytest::Installed fakes;
  List list;
  DisplayCont_Header header = {};
  DisplayCont *inner = nullptr;
  ASSERT_EQ(Layout_Container_create(&inner, &header, nullptr), 0);
  Edr_Layout_StaticObject *content = object(LayoutObject_Path, {0, 0, 1, 1});
  inner->first.objects = content;
  Edr_Layout_StaticObject *box = object(LayoutObject_Box, {0, 0, 10, 10});
  box->u.box.subContainer = inner;
  Edr_Layout_List_addToEnd(list.l, box);
  // The 2 fixes the vertical axis alone, so the horizontal bit stays clear. The layer's mark
  // becomes 1 and is not a copy of the 2.
  Edr_Layout_List_setMobility(list.l, 2);
  EXPECT_EQ(box->flags & (edr_layout_flag::kFixedX | edr_layout_flag::kFixedY), edr_layout_flag::kFixedY);
  EXPECT_EQ(content->flags & edr_layout_flag::kFixedY, edr_layout_flag::kFixedY);
  EXPECT_EQ(list->first->mobility, 1);
  Edr_Layout_List_moveByOffset(list.l, 100, 100);
  EXPECT_EQ(box->offsetX, 100);
  EXPECT_EQ(box->offsetY, 0) << "fixed vertically";
  Edr_Layout_List_setMobility(list.l, 0);
  EXPECT_EQ(box->flags & (edr_layout_flag::kFixedX | edr_layout_flag::kFixedY), 0u);
  EXPECT_EQ(content->flags & edr_layout_flag::kFixedY, 0u);
  EXPECT_EQ(list->first->mobility, 0);
  Edr_Layout_List_setMobility(nullptr, 3);
  DisplayCont_destroy(inner);
}

// The move puts the clip at (5, -5), the very point the transform turns about, so the clip gains a
// matrix but keeps its place, while the text swings round.
TEST(Moves, ObjectsAndClipEntriesMoveAndTransformsMapAboutTheOrigin) {
  displaytest::Installed fakes;
  List list;
  Rect r({0, 0, 10, 10});
  ASSERT_EQ(Edr_Layout_List_push(list.l, &r.entry), 0);
  Edr_Layout_StaticObject *o = text(u"ab", 1000, 0);
  Edr_Layout_List_addToEnd(list.l, o);
  Edr_Layout_List_moveByOffset(list.l, 5, -5);
  EXPECT_EQ(o->offsetX, 1005);
  EXPECT_EQ(list->current->clipList->offsetX, 5);
  EXPECT_EQ(list->current->clipList->offsetY, -5);
  // A quarter turn about (5, -5): (1005, -5) goes to (5, 995).
  const Wasp_Transform turn = {0, 0x10000, -0x10000, 0, 0, 0};
  // The text lies (1000, 0) from the origin; the turn makes that (0, 1000), and adding the origin
  // back gives the expected offset.
  ASSERT_EQ(Edr_Layout_List_transform(nullptr, list.l, Wasp_Point{5, -5}, &turn), 0);
  EXPECT_EQ(o->offsetX, 5);
  EXPECT_EQ(o->offsetY, 995);
  ASSERT_NE(o->transform, nullptr);
  EXPECT_EQ(o->transform->b, 0x10000);
  Edr_Layout_Clip *c = list->current->clipList;
  EXPECT_EQ(c->offsetX, 5) << "the clip's offset is at the origin";
  ASSERT_NE(c->transform, nullptr);
  EXPECT_EQ(c->transform->c, -0x10000);
  EXPECT_EQ(o->box, (BoundingBox{0, -200, 2000, 800})) << "recomputed through the text service";
}

// The same list is split with and without a clip on the sublist, as this decides whether the
// pieces may merge again. The Clip object itself is gone in both cases.
TEST(SplitClips, AClipObjectBecomesItsOwnLayers) {
  displaytest::Installed fakes;
  for (bool clipped : {true, false}) {
    List list;
    Edr_Layout_StaticObject *a = text(u"a");
    Edr_Layout_StaticObject *b = text(u"b", 1, 1);
    Edr_Layout_StaticObject *c = text(u"c");
    Edr_Layout_List_addToEnd(list.l, a);
    Edr_Layout_StaticObject *clip = object(LayoutObject_Clip, {0, 0, 10, 10}, 100, 200);
    // Built by hand, so what calloc leaves at zero has to be filled in: alpha would be 0, and
    // lastNext must point at the next field of the last object.
    auto *sub = static_cast<Edr_Layout_SubList *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_SubList)));
    sub->first = b;
    sub->lastNext = &b->next;
    sub->alpha = 255;
    sub->zOrder = 3;
    Rect r({0, 0, 10, 10});
    if (clipped) {
      ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&sub->clipList, nullptr, &r.entry), 0);
    }
    clip->u.clip.subList = sub;
    Edr_Layout_List_addToEnd(list.l, clip);
    Edr_Layout_List_addToEnd(list.l, c);
    ASSERT_EQ(Edr_Layout_List_splitClipObjects(list.l), 0);
    EXPECT_EQ(list->pushed, 1);
    // The Clip's offset has to be added to its content before the Clip goes: 1 + 100 and 1 + 200.
    // The clip entry shifts with it, from 0 to 100 sideways.
    EXPECT_EQ(b->offsetX, 101);
    EXPECT_EQ(b->offsetY, 201);
    if (clipped) {
      ASSERT_EQ(listtest::layerCount(list.l), 3);
      EXPECT_EQ(objects(list->first), (std::vector<Edr_Layout_StaticObject *>{a}));
      EXPECT_EQ(objects(list->first->next), (std::vector<Edr_Layout_StaticObject *>{b}));
      EXPECT_EQ(list->first->next->clipList->offsetX, 100);
      EXPECT_EQ(objects(list->last), (std::vector<Edr_Layout_StaticObject *>{c}));
    } else {
      ASSERT_EQ(listtest::layerCount(list.l), 1) << "unclipped neighbours merge";
      EXPECT_EQ(objects(list->first), (std::vector<Edr_Layout_StaticObject *>{a, b, c}));
    }
    EXPECT_EQ(list->last->next, nullptr);
  }
  EXPECT_EQ(Edr_Layout_List_splitClipObjects(nullptr), 0);
}

// Counts along next only, the starting container included; children and mask content hang on other
// pointers and do not count.
int chainLength(const DisplayCont *c) {
  int n = 0;
  for (; c != nullptr; c = c->next) n++;
  return n;
}

// Each state of the list gets one text, so the chain can be read back by its objects. The mask and
// the masked text share one container, which is why six texts make a chain of five.
TEST(Associate, PushedLayersBecomeContainersAndSoftMasksNest) {
  displaytest::Installed fakes;
  DisplayCont_Header header = {nullptr, 2, 3, {0, -1000, 1000, 0}, 0};
  DisplayCont *root = nullptr;
  ASSERT_EQ(Layout_Container_create(&root, &header, nullptr), 0);
  List list;
  Edr_Layout_StaticObject *base = text(u"base");
  Edr_Layout_List_addToEnd(list.l, base);
  // Half as high as the root's box, so the checks can tell a container sized by its clip from one
  // that took the root's size.
  Rect r({0, -500, 1000, 0});
  ASSERT_EQ(Edr_Layout_List_push(list.l, &r.entry), 0);
  Edr_Layout_StaticObject *clipped = text(u"clipped");
  Edr_Layout_List_addToEnd(list.l, clipped);
  ASSERT_EQ(Edr_Layout_List_pop(list.l), 0);
  ASSERT_EQ(Edr_Layout_List_pushGroupAlpha(list.l, 128), 0);
  Edr_Layout_StaticObject *faded = text(u"faded");
  Edr_Layout_List_addToEnd(list.l, faded);
  ASSERT_EQ(Edr_Layout_List_pop(list.l), 0);
  // Kind 2 opens the content of the mask, 3 switches to what is masked and 0 ends the pair, so the
  // calls have to come in this order.
  ASSERT_EQ(Edr_Layout_List_pushSoftMask(list.l, 2), 0);
  Edr_Layout_StaticObject *mask = text(u"mask");
  Edr_Layout_List_addToEnd(list.l, mask);
  ASSERT_EQ(Edr_Layout_List_pushSoftMask(list.l, 3), 0);
  Edr_Layout_StaticObject *masked = text(u"masked");
  Edr_Layout_List_addToEnd(list.l, masked);
  ASSERT_EQ(Edr_Layout_List_pushSoftMask(list.l, 0), 0);
  Edr_Layout_StaticObject *after = text(u"after");
  Edr_Layout_List_addToEnd(list.l, after);
  ASSERT_EQ(Edr_Layout_List_hasContainers(list.l), 1);

  ASSERT_EQ(Edr_Layout_List_associateWithContainers(nullptr, list.l, root), 0);
  EXPECT_EQ(list->pushed, 0);
  EXPECT_EQ(Edr_Layout_List_hasContent(list.l), 0);
  EXPECT_EQ(root->first.objects, base);
  ASSERT_EQ(chainLength(root), 5) << "the empty layers left by the pops make no containers";
  EXPECT_EQ(root->next->first.objects, clipped);
  EXPECT_EQ(root->next->box, (BoundingBox{0, -500, 1000, 0})) << "the clip's box";
  EXPECT_NE(root->next->clipList, nullptr);
  DisplayCont *alpha = root->next->next;
  EXPECT_EQ(alpha->kind, display_cont::kObjects);
  EXPECT_EQ(alpha->alpha, 128);
  EXPECT_EQ(alpha->first.objects, faded);
  EXPECT_EQ(alpha->box, header.box) << "no clip: the root's box";
  EXPECT_EQ(alpha->page, 3);
  DisplayCont *soft = alpha->next;
  EXPECT_EQ(soft->kind, display_cont::kLuminosityMask);
  ASSERT_NE(soft->first.children, nullptr);
  EXPECT_EQ(soft->first.children->first.objects, mask);
  ASSERT_NE(soft->maskContent, nullptr);
  EXPECT_EQ(soft->maskContent->first.objects, masked);
  EXPECT_EQ(soft->next->first.objects, after);
  DisplayCont_destroy(root);
}

// The content container starts in front of the place where the box's container will be added and
// has to move behind it: root, content, other becomes root, other, boxes, content.
TEST(Associate, ABoxContentContainerFollowsTheContainerOfItsBox) {
  displaytest::Installed fakes;
  DisplayCont_Header header = {};
  DisplayCont *root = nullptr;
  DisplayCont *content = nullptr;
  ASSERT_EQ(Layout_Container_create(&root, &header, nullptr), 0);
  ASSERT_EQ(Layout_Container_create(&content, &header, nullptr), 0);
  DisplayCont *other = nullptr;
  ASSERT_EQ(Layout_Container_create(&other, &header, nullptr), 0);
  // The result is the container behind which the new one was linked, here the former end of the
  // chain.
  EXPECT_EQ(Layout_Container_add(root, content), root);
  EXPECT_EQ(Layout_Container_add(root, other), content);
  List list;
  Rect r({0, 0, 500, 500});
  ASSERT_EQ(Edr_Layout_List_push(list.l, &r.entry), 0);
  Edr_Layout_StaticObject *box = object(LayoutObject_Box, {0, 0, 10, 10});
  box->u.box.subContainer = content;
  Edr_Layout_List_addToEnd(list.l, box);
  ASSERT_EQ(Edr_Layout_List_associateWithContainers(nullptr, list.l, root), 0);
  ASSERT_EQ(chainLength(root), 4);
  EXPECT_EQ(root->next, other);
  DisplayCont *boxes = other->next;
  EXPECT_EQ(boxes->first.objects, box);
  EXPECT_NE(boxes->clipList, nullptr) << "the clip list moves to the container";
  EXPECT_EQ(boxes->box, (BoundingBox{0, 0, 500, 500}));
  EXPECT_EQ(boxes->next, content);
  EXPECT_EQ(Layout_Container_remove(root, root), 0) << "the first container is never removed";
  EXPECT_EQ(Layout_Container_remove(root, content), 1);
  EXPECT_EQ(Layout_Container_remove(root, content), 0);
  DisplayCont_destroy(root);
  // Unlinked above, so destroying root does not reach it and it has to be destroyed separately.
  DisplayCont_destroy(content);
}

}  // namespace
