// Path objects: the drawing attributes a style gives, the fill and stroke objects of a path primitive with
// their solid, gradient and picture fills, attributes that stay the caller's when making an object fails,
// and inline paths on the line: fitting with slack, scaling into an empty line, overflowing it, and waiting
// for the next line a bounded number of times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fill_fixture.h"
#include "layout/errors.h"
#include "layout/paths.h"
#include "layout/texthooks.h"
#include "pal/memfault.h"
#include "wasp/stroke.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;
using fill_test::FillTest;
using fill_test::rgbaOf;

// Layout_processPath returns this both when it puts the path back for the next line and when a
// width limit refuses it outright, so the code alone does not tell whether the path will come
// again; the tests ask the iterator for that.
constexpr long kDoesNotFit = 4099;

// Adds an inline list to the state that FillTest sets up, which Layout_processPath fills with the
// objects it makes. A test builds an item with pathItem, gives the line its room with line, runs
// the call and reads the result through onLine.
class PathsTest : public FillTest {
 protected:
  // The base set-up runs first because it provides state_, which the list is hung on.
  void SetUp() override {
    FillTest::SetUp();
    state_->inlineList = Edr_Layout_List_create();
    ASSERT_NE(state_->inlineList, nullptr);
  }
  // Content goes before the list that links it, and the pointer is cleared before the base
  // tear-down, which therefore sees a state without a list.
  void TearDown() override {
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_destroy(state_->inlineList);
    state_->inlineList = nullptr;
    FillTest::TearDown();
  }

  // A path primitive of the rectangle (y up) in a group styled with the properties, and the item the inline
  // iterator hands out for it after the group's other leaves (a text before it when given).
  ObjInfo pathItem(std::initializer_list<Edr_Style_Property> props, const BoundingBox &rect,
                   const std::u16string &textBefore = u"") {
    // The iterator's own group takes the style it is given; the rule is read for the group inside it.
    Edr_Object *outer = group();
    Edr_Object *g = group(props, outer);
    if (!textBefore.empty()) text(g, textBefore);
    Wasp_Path *path = nullptr;
    EXPECT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
    EXPECT_EQ(Wasp_Path_box(path, &rect), 0);
    // From here the path belongs to the document: neither this helper nor the objects laid out
    // from it free it.
    EXPECT_EQ(Edr_Primitive_path(doc_, g, Edr_InsertPosition_LastChild, nullptr, path), 0);
    if (iter_ != nullptr) Layout_Iter_destroy(iter_);
    // Cleared before the create call so that a failed create cannot leave iter_ pointing at the
    // destroyed iterator.
    iter_ = nullptr;
    EXPECT_EQ(Layout_Iter_create(&iter_, state_, outer, style({}), 0), 0);
    ObjInfo item{};
    // Skips the leaves before the path, such as the text. If there is no path the loop ends on a
    // null object, which is what callers get. Otherwise the iterator stands just behind the path,
    // so the next call to it shows whether the path was put back.
    for (;;) {
      EXPECT_EQ(Layout_Iter_getNextObj(iter_, &item), 0);
      if (item.object == nullptr || Edr_getObjectType(item.object) == Edr_ObjectType_Path) break;
    }
    return item;
  }
  // A line of the given room at x = start in a flow of the containing width.
  void line(int32_t start, int32_t room, int32_t containingWidth) {
    // An empty line is expressed by start 0 and a room equal to containingWidth. With start at
    // half an inch, room 1.5 inches and containing width 2 inches, something already stands on the
    // line.
    state_->current.lineStartX = start;
    state_->current.lineEndX = start + room;
    state_->containingWidth = containingWidth;
  }
  // Flattens the sublists in list order, so the index in the result is the drawing order within
  // the line. The pointers are borrowed and last only until the list's content is destroyed.
  std::vector<Edr_Layout_StaticObject *> onLine() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_SubList *l = state_->inlineList->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back(o);
    return out;
  }
  // Owns objects that were made directly and never put on a line, so nothing else would free them.
  // The destructor also runs when an ASSERT leaves the test early, and passes null for an object
  // that was not made. Do not copy it: both copies would destroy the same objects.
  struct Made {
    Edr_Layout_StaticObject *stroke = nullptr, *fill = nullptr;
    ~Made() {
      Layout_PathObject_destroy(stroke);
      Layout_PathObject_destroy(fill);
    }
  };
};

TEST_F(PathsTest, AttributesTakeTheStrokeOrTheWindingRuleOfTheStyle) {
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int stroked;
    // Only one of the two columns is checked in a case: width when stroked is 1, evenOdd when it
    // is 0. The other is a filler.
    int32_t width;    // of a stroke
    int32_t evenOdd;  // of a fill
  } cases[] = {
      {"a stroke without a width is 0.01 inch wide", {}, 1, kLayout_DefaultStrokeWidth, 0},
      {"a stroke of 2 points", {length(P::Edr_Style_PropertyType_WenaxStrokeWidth, 2 * kPoint)}, 1, 2 * kPoint, 0},
      {"a fill by the engine's default rule winds", {}, 0, 0, 0},
      {"NonZero winds",
       {keyword(P::Edr_Style_PropertyType_WenaxWindingRule, V::Edr_Style_PropertyValue_NonZero)},
       0,
       0,
       0},
      {"any other rule is even-odd",
       {keyword(P::Edr_Style_PropertyType_WenaxWindingRule, V::Edr_Style_PropertyValue_Round)},
       0,
       0,
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    LayoutPathAttrs *a = nullptr;
    ASSERT_EQ(LayoutPathAttrs_create(s, c.stroked, &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fillMode, 0);
    EXPECT_EQ(a->stroked, c.stroked);
    if (c.stroked) {
      EXPECT_EQ(a->paint.stroke.width, c.width);
      EXPECT_EQ(a->paint.stroke.mitreLimit, 0x10000);
      EXPECT_EQ(a->paint.stroke.dash, nullptr);
    } else {
      EXPECT_EQ(a->paint.fill.evenOdd, c.evenOdd);
    }
    LayoutPathAttrs_destroy(a);
  }
  // A fill of no rule at all is even-odd.
  LayoutPathAttrs *a = nullptr;
  // A null style is accepted. It differs from an empty one: style({}) still answers with the
  // engine's default rule and gives evenOdd 0, while here there is no rule to read and the result
  // is 1.
  ASSERT_EQ(LayoutPathAttrs_create(nullptr, 0, &a), 0);
  EXPECT_EQ(a->paint.fill.evenOdd, 1);
  LayoutPathAttrs_destroy(a);
  LayoutPathAttrs_destroy(nullptr);
}

TEST_F(PathsTest, ThePathStyleChoosesTheStrokeAndFillObjects) {
  // The gradient is set in every case, including the plain filled and stroked ones, so the cases
  // show that the path style decides whether it is used, not its mere presence.
  const Edr_Style_Property ramp = gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0},
                                           {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x0000FFFFu, -1, 0}});
  struct Case {
    uint16_t pathStyle;
    bool stroke;
    int32_t fillKind;  // edr_layout_fill, or -1 for no fill object
  } cases[] = {
      {V::Edr_Style_PropertyValue_Filled, false, edr_layout_fill::kSolid},
      {V::Edr_Style_PropertyValue_GradientFilled, false, edr_layout_fill::kGradient},
      {V::Edr_Style_PropertyValue_Stroked, true, -1},
      {V::Edr_Style_PropertyValue_FilledAndStroked, true, edr_layout_fill::kSolid},
      {V::Edr_Style_PropertyValue_GradientFilledAndStroked, true, edr_layout_fill::kGradient},
      {V::Edr_Style_PropertyValue_None, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Edr_Style_valueString(c.pathStyle));
    // Fill and stroke get different colours, green and red, so that taking one for the other would
    // show in the colour checks below.
    ObjInfo item = pathItem({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, c.pathStyle),
                             color(P::Edr_Style_PropertyType_Color, 0x00FF00FFu),
                             color(P::Edr_Style_PropertyType_WenaxStrokeColor, 0xFF0000FFu), ramp},
                            {0, 0, kInch, kInch});
    // pathItem reports a missing path as a null object, and the calls below need a real one.
    ASSERT_NE(item.object, nullptr);
    Made m;
    ASSERT_EQ(Layout_makePathObjects(state_, &item, &m.stroke, &m.fill), 0);
    EXPECT_EQ(m.stroke != nullptr, c.stroke);
    EXPECT_EQ(m.fill != nullptr, c.fillKind >= 0);
    if (m.stroke != nullptr) {
      EXPECT_EQ(m.stroke->kind, LayoutObject_Path);
      EXPECT_EQ(m.stroke->object, item.object);
      EXPECT_EQ(m.stroke->u.path.attrs->stroked, 1);
      // Holds for the gradient styles too: the gradient goes to the fill object, and the stroke
      // keeps its own solid colour.
      EXPECT_EQ(m.stroke->u.path.fill.kind, edr_layout_fill::kSolid);
      EXPECT_EQ(rgbaOf(m.stroke->u.path.fill.value.colour), 0xFF0000FFu);
      EXPECT_EQ(m.stroke->u.path.ownsPath, 0) << "the model keeps its path";
      // The stroke reaches half its width beyond the outline.
      EXPECT_LT(m.stroke->box.x0, 0);
      EXPECT_GT(m.stroke->box.x1, kInch);
    }
    if (m.fill != nullptr) {
      EXPECT_EQ(m.fill->u.path.attrs->stroked, 0);
      EXPECT_EQ(m.fill->u.path.fill.kind, c.fillKind);
      if (c.fillKind == edr_layout_fill::kSolid) {
        EXPECT_EQ(rgbaOf(m.fill->u.path.fill.value.colour), 0x00FF00FFu);
      } else {
        EXPECT_NE(m.fill->u.path.fill.value.gradient, nullptr);
      }
      // Unlike the stroke's, the fill's box is exactly the outline's, with nothing added at the
      // edges.
      EXPECT_EQ(m.fill->box.x0, 0);
      EXPECT_EQ(m.fill->box.y1, kInch);
    }
  }
}

TEST_F(PathsTest, AnEmptyBoxMakesNoObject) {
  // A horizontal line has no area to fill, while its stroke has a width.
  ObjInfo item = pathItem({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Filled)},
                          {0, 0, 2 * kInch, 0});
  Made m;
  ASSERT_EQ(Layout_makePathObjects(state_, &item, &m.stroke, &m.fill), 0);
  EXPECT_EQ(m.fill, nullptr);
  // Eight inches of room for a two-inch path, so an empty line afterwards cannot come from the
  // path not fitting.
  line(0, 8 * kInch, 8 * kInch);
  // Nothing to draw counts as success: the result is 0, no object is stored and the line start
  // does not move.
  EXPECT_EQ(Layout_processPath(state_, iter_, &item, INT32_MAX), 0);
  EXPECT_TRUE(onLine().empty());
  EXPECT_EQ(state_->current.lineStartX, 0);
  item = pathItem({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Stroked)},
                  {0, 0, 2 * kInch, 0});
  Made stroked;
  ASSERT_EQ(Layout_makePathObjects(state_, &item, &stroked.stroke, &stroked.fill), 0);
  EXPECT_NE(stroked.stroke, nullptr);
}

TEST_F(PathsTest, MakingAnObjectTakesTheAttributesOnlyWhenItSucceeds) {
  // One path serves all the blocks below. The objects made in between leave it alone when
  // destroyed; only the last block hands it over through ownsPath, so a block that uses the path
  // has to come before that one.
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
  const BoundingBox rect = {0, 0, kInch, kInch};
  ASSERT_EQ(Wasp_Path_box(path, &rect), 0);
  const Edr_Style_Color red{255, 0, 0, 255};
  {
    SCOPED_TRACE("attributes that are neither stroked nor filled fail the box");
    // Zero-filled apart from stroked, whose valid values are 0 for a fill and 1 for a stroke.
    auto *bad = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
    bad->stroked = 2;
    // A marker that is never dereferenced. Starting from null would not show whether a failed call
    // leaves the output untouched or clears it.
    Edr_Layout_StaticObject *o = reinterpret_cast<Edr_Layout_StaticObject *>(0x1);
    EXPECT_EQ(Layout_PathObject_create(state_, ctx_, &o, path, nullptr, nullptr, bad, nullptr, red),
              edr_layout_err::kBadPathAttrs);
    EXPECT_EQ(o, reinterpret_cast<Edr_Layout_StaticObject *>(0x1));
    // Still the caller's: the sanitizer build sees a double free or a leak otherwise.
    LayoutPathAttrs_destroy(bad);
  }
  {
    SCOPED_TRACE("a palette stop beyond the item's palette fails the fill");
    ObjInfo item = pathItem({palette({0xFF0000FFu})}, rect);
    // The third field of a stop is its palette index. The item's palette has one entry, so the
    // first stop's index 0 resolves and the second's index 3 does not.
    Edr_Style_Property beyond =
        gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0}, {{0, 0, 0, 0xFF}, {0x10000, 0, 3, 0xFF}});
    LayoutPathAttrs *a = nullptr;
    ASSERT_EQ(LayoutPathAttrs_create(style({}), 0, &a), 0);
    Edr_Layout_StaticObject *o = nullptr;
    EXPECT_NE(Layout_PathObject_create(state_, ctx_, &o, path, &item, nullptr, a,
                                       Edr_Style_getPropertyGradient(&beyond), red),
              0);
    EXPECT_EQ(o, nullptr);
    // The call failed, so the attributes are still the test's to free, in contrast to the
    // successful calls below, where destroying the object takes them along.
    LayoutPathAttrs_destroy(a);
  }
  {
    SCOPED_TRACE("shading fill modes take no gradient");
    Edr_Style_Property ramp = gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0},
                                       {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x0000FFFFu, -1, 0}});
    // Modes 0 and 1 use the gradient; from 2 up it is passed over and the object gets the solid
    // colour given as the last argument, without an error.
    for (int32_t mode : {0, 1, 2, 3, 4, 5}) {
      SCOPED_TRACE(mode);
      LayoutPathAttrs *a = nullptr;
      ASSERT_EQ(LayoutPathAttrs_create(style({}), 0, &a), 0);
      a->fillMode = mode;
      Edr_Layout_StaticObject *o = nullptr;
      ASSERT_EQ(Layout_PathObject_create(state_, ctx_, &o, path, nullptr, nullptr, a,
                                         Edr_Style_getPropertyGradient(&ramp), red),
                0);
      EXPECT_EQ(o->u.path.fill.kind, mode >= 2 ? edr_layout_fill::kSolid : edr_layout_fill::kGradient);
      EXPECT_EQ(o->object, nullptr);
      Layout_PathObject_destroy(o);
    }
  }
  {
    SCOPED_TRACE("a picture fill drops the transform");
    auto *picture = static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)));
    // The one reference goes along with the call: the test does not release the picture itself
    // afterwards.
    picture->references = 1;
    LayoutPathAttrs *a = nullptr;
    ASSERT_EQ(LayoutPathAttrs_create(style({}), 0, &a), 0);
    Edr_Layout_StaticObject *o = nullptr;
    ASSERT_EQ(Layout_PathObject_create(state_, ctx_, &o, path, nullptr, picture, a, nullptr, red), 0);
    EXPECT_EQ(o->u.path.fill.kind, edr_layout_fill::kImage);
    EXPECT_EQ(o->u.path.fill.value.image, picture);
    EXPECT_EQ(o->transform, nullptr);
    // The object owns the path now and frees it with itself.
    o->u.path.ownsPath = 1;
    Layout_PathObject_destroy(o);
  }
  // Null must be accepted, since Made passes it for each object a path style does not produce.
  Layout_PathObject_destroy(nullptr);
}

TEST_F(PathsTest, HiddenAndCollapsedPathsAreHidden) {
  for (uint16_t visibility :
       {V::Edr_Style_PropertyValue_Visible, V::Edr_Style_PropertyValue_Hidden, V::Edr_Style_PropertyValue_Collapse}) {
    SCOPED_TRACE(Edr_Style_valueString(visibility));
    ObjInfo item = pathItem({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Filled),
                             keyword(P::Edr_Style_PropertyType_Visibility, visibility)},
                            {0, 0, kInch, kInch});
    Made m;
    ASSERT_EQ(Layout_makePathObjects(state_, &item, &m.stroke, &m.fill), 0);
    ASSERT_NE(m.fill, nullptr);
    // A path that is not visible still gets its object; the difference lies only in the flag, and
    // collapse is treated like hidden.
    EXPECT_EQ((m.fill->flags & edr_layout_flag::kHidden) != 0, visibility != V::Edr_Style_PropertyValue_Visible);
  }
}

TEST_F(PathsTest, AFilledAndStrokedPathStoresItsFillFirstAtTheStrokesOffset) {
  // The processing function is reached through this hook table, so the direct calls in these tests
  // exercise the same function that the hook leads to.
  ASSERT_EQ(Layout_getTextHooks()->processPath, Layout_processPath) << "installed with layout's services";
  ObjInfo item =
      pathItem({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_FilledAndStroked)},
               {kInch / 2, 0, 3 * kInch / 2, kInch});
  // With the outline starting at half an inch and a stroke of width w, the stroke's box starts at
  // kInch / 2 - w / 2. Putting that edge at x = kInch gives an offset of kInch / 2 + w / 2. The
  // fill shares it, so its left edge lies w / 2 inside the stroke's.
  line(kInch, 6 * kInch, 7 * kInch);
  ASSERT_EQ(Layout_processPath(state_, iter_, &item, INT32_MAX), 0);
  std::vector<Edr_Layout_StaticObject *> o = onLine();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(state_->inlineList->current->zOrder, edr_zorder::kFlow);
  EXPECT_EQ(o[0]->u.path.attrs->stroked, 0) << "the fill comes first";
  EXPECT_EQ(o[1]->u.path.attrs->stroked, 1) << "and the stroke draws over it";
  EXPECT_EQ(o[0]->offsetX, o[1]->offsetX);
  EXPECT_EQ(o[0]->offsetY, o[1]->offsetY);
  // The stroke's box starts at its outline less half its width; that edge is put at the line start.
  EXPECT_EQ(o[1]->offsetX + o[1]->box.x0, kInch);
  // The line advances by the stroke's box, the wider of the two, not by the outline.
  EXPECT_EQ(state_->current.lineStartX, kInch + (o[1]->box.x1 - o[1]->box.x0));
}

TEST_F(PathsTest, InlinePathsFitScaleOverflowOrWait) {
  const Edr_Style_Property filled =
      keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Filled);
  // With this alignment a path too wide for an empty line is scaled down to the room; without it
  // the path keeps its size and overflows.
  const Edr_Style_Property aligned =
      keyword(P::Edr_Style_PropertyType_WenaxHorizontalAlign, V::Edr_Style_PropertyValue_WenaxBoundingBoxAlign);
  // An inch is 0x10000 units, so the slack of 1/256 inch is 256 units: 2 inches + 256 fits into 2
  // inches of room, and 2 inches + 257 does not.
  struct Case {
    const char *name;
    bool boundingBoxAligned;
    int32_t pathWidth;
    int32_t start, room, containingWidth;
    // INT32_MAX stands for no limit. With a limit of 1.5 inches the 2-inch path is refused even on
    // an empty line, where it would otherwise overflow.
    int32_t widthLimit;
    long result;
    // 16.16 fixed point: 1.5 inches of room for a 2-inch path is 0.75, or 0xC000.
    int32_t scale;    // of the transform; 0 for none
    int32_t advance;  // of the line start
    // False for the limited line although it also returns kDoesNotFit: that path is not put back.
    bool requeued;
  } cases[] = {
      {"fits", false, 2 * kInch, kInch, 3 * kInch, 6 * kInch, INT32_MAX, 0, 0, 2 * kInch, false},
      {"1/256 inch too wide still fits", false, 2 * kInch + 256, kInch, 2 * kInch, 6 * kInch, INT32_MAX, 0, 0,
       2 * kInch + 256, false},
      {"1/256 inch and a unit too wide waits", false, 2 * kInch + 257, kInch, 2 * kInch, 6 * kInch, INT32_MAX,
       kDoesNotFit, 0, 0, true},
      {"scaled into an empty line", true, 2 * kInch, 0, 3 * kInch / 2, 3 * kInch / 2, INT32_MAX, 0, 0xC000,
       3 * kInch / 2, false},
      {"beside text it waits for the next line", true, 2 * kInch, kInch / 2, 3 * kInch / 2, 2 * kInch, INT32_MAX,
       kDoesNotFit, 0, 0, true},
      {"overflows an empty line", false, 2 * kInch, 0, 3 * kInch / 2, 3 * kInch / 2, INT32_MAX, 0, 0, 2 * kInch, false},
      {"a limited empty line refuses it", false, 2 * kInch, 0, 3 * kInch / 2, 3 * kInch / 2, 3 * kInch / 2, kDoesNotFit,
       0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty list. The objects are freed first, then the list is reset so
    // that it can be filled again.
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_clear(state_->inlineList);
    ObjInfo item = c.boundingBoxAligned ? pathItem({filled, aligned}, {0, 0, c.pathWidth, kInch}, u"ab")
                                        : pathItem({filled}, {0, 0, c.pathWidth, kInch}, u"ab");
    line(c.start, c.room, c.containingWidth);
    EXPECT_EQ(Layout_processPath(state_, iter_, &item, c.widthLimit), c.result);
    EXPECT_EQ(state_->current.lineStartX, c.start + c.advance);
    std::vector<Edr_Layout_StaticObject *> o = onLine();
    ASSERT_EQ(o.size(), c.result == 0 ? 1u : 0u);
    if (c.result == 0) {
      EXPECT_EQ(o[0]->offsetY, 0);
      if (c.scale != 0) {
        ASSERT_NE(o[0]->transform, nullptr);
        EXPECT_EQ(o[0]->transform->a, c.scale);
        EXPECT_EQ(o[0]->transform->d, c.scale);
        EXPECT_EQ(o[0]->offsetX, c.start) << "a path aligned by its box keeps its own x";
        EXPECT_EQ(o[0]->box.x1 - o[0]->box.x0, c.advance);
      } else {
        EXPECT_EQ(o[0]->transform, nullptr);
        // The other paths have the left edge of their box put at the line start. As these
        // rectangles begin at x = 0, both placements give the same number here.
        EXPECT_EQ(o[0]->offsetX + o[0]->box.x0, c.start);
      }
    }
    ObjInfo next{};
    // The path is the last leaf of the group, so the iterator can yield it once more only if it
    // was put back.
    ASSERT_EQ(Layout_Iter_getNextObj(iter_, &next), 0);
    EXPECT_EQ(next.object == item.object, c.requeued) << "the path comes again on the next line";
  }
}

TEST_F(PathsTest, APathThatNeverFitsIsPutBackFiftyTimes) {
  ObjInfo item = pathItem({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_Filled)},
                          {0, 0, 4 * kInch, kInch}, u"ab");
  int requeues = 0;
  // The cap of 100 ends the loop even if the path were put back without end; the count checked at
  // the bottom would then be too high.
  for (int tries = 0; tries < 100 && item.object != nullptr && Edr_getObjectType(item.object) == Edr_ObjectType_Path;
       ++tries) {
    // A 4-inch path against 1 inch of room on a line already begun, so each try is refused and
    // neither scaling nor overflowing applies.
    line(kInch, kInch, 6 * kInch);
    ASSERT_EQ(Layout_processPath(state_, iter_, &item, INT32_MAX), kDoesNotFit);
    ASSERT_EQ(Layout_Iter_getNextObj(iter_, &item), 0);
    if (item.object != nullptr) ++requeues;
  }
  // The path comes back once more than the constant says. The refusal after that does not put it
  // back, and the iterator then yields null, which is not counted.
  EXPECT_EQ(requeues, kLayout_MaxPathRequeues + 1);
}

TEST_F(PathsTest, RunningOutOfMemoryFailsWithOneAndLeavesNothingBehind) {
  // A filled and stroked path scaled into an empty line: attributes, objects and the scaling transforms.
  ObjInfo item = pathItem(
      {keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_FilledAndStroked),
       keyword(P::Edr_Style_PropertyType_WenaxHorizontalAlign, V::Edr_Style_PropertyValue_WenaxBoundingBoxAlign)},
      {0, 0, 2 * kInch, kInch});
  auto clearLine = [this] {
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_clear(state_->inlineList);
  };
  // A run without failures first shows that the setup succeeds. Whatever is allocated only once is
  // then already in place before bytes are compared.
  line(0, 3 * kInch / 2, 3 * kInch / 2);
  ASSERT_EQ(Layout_processPath(state_, iter_, &item, INT32_MAX), 0);
  clearLine();
  bool fillWentUnscaled = false;
  // Round n makes the nth allocation fail, so each allocation in the call gets its turn. The loop
  // ends with the first round in which the call makes fewer than n.
  for (uint64_t n = 1;; ++n) {
    // Set anew each round, because a successful round has moved the line start.
    line(0, 3 * kInch / 2, 3 * kInch / 2);
    const uint64_t live = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    const long err = Layout_processPath(state_, iter_, &item, INT32_MAX);
    // Disarmed straight after the call, so that reading the line and clearing it are not hit by
    // the failure. The returned count tells whether the nth allocation was reached at all.
    const bool reached = Pal_MemFault_disarm() >= n;
    {
      std::vector<Edr_Layout_StaticObject *> o = onLine();
      // A reached failure need not fail the call. Either it returns an error with nothing on the
      // line, or it succeeds with both objects, tolerating only a fill without its transform.
      if (err != 0) {
        EXPECT_EQ(err, layout_err::kNoMemory) << "failure " << n;
        EXPECT_TRUE(o.empty()) << "failure " << n;
        EXPECT_EQ(state_->current.lineStartX, 0) << "the line does not advance at failure " << n;
      } else {
        ASSERT_EQ(o.size(), 2u) << "failure " << n;
        // The stroke is never left unscaled; only the fill's copy of its transform may be missing.
        ASSERT_NE(o[1]->transform, nullptr) << "failure " << n;
        // The scale comes from the 2-inch outline: 1.5 / 2 is 0xC000. Counting the stroke's extra
        // width would give a smaller number.
        EXPECT_EQ(o[1]->transform->a, 0xC000) << "failure " << n;
        if (o[0]->transform == nullptr) fillWentUnscaled = true;
      }
    }
    clearLine();
    const uint64_t after = Pal_MemFault_liveBytes();
    // The balance is compared only in builds that count the engine's bytes; elsewhere the two
    // figures say nothing.
    if (positioned_test::kCountsEngineBytes) {
      EXPECT_EQ(after, live) << "failure " << n;
    }
    // No allocation failed in this round, so the call has to succeed, and larger values of n would
    // only repeat it.
    if (!reached) {
      EXPECT_EQ(err, 0);
      break;
    }
  }
  // Makes sure that the tolerated case really occurred in some round; otherwise the loop would
  // pass without having tried it.
  EXPECT_TRUE(fillWentUnscaled) << "the fill's copy of the transform failed once";
}

TEST_F(PathsTest, PositionedPathsSitAtTheirPositionFillFirst) {
  ASSERT_EQ(Layout_getTextHooks()->makePathObjects, Layout_makePathObjects) << "installed with layout's services";
  Edr_Object *g = group();
  position(g, 2 * kInch, kInch);
  Edr_Object *shape =
      group({keyword(P::Edr_Style_PropertyType_WenaxPathStyle, V::Edr_Style_PropertyValue_GradientFilledAndStroked),
             gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0},
                      {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x0000FFFFu, -1, 0}})},
            g);
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
  // The rectangle hangs below its origin, from y = -1 inch to 0.
  const BoundingBox rect = {0, -kInch, kInch, 0};
  ASSERT_EQ(Wasp_Path_box(path, &rect), 0);
  ASSERT_EQ(Edr_Primitive_path(doc_, shape, Edr_InsertPosition_LastChild, nullptr, path), 0);
  ASSERT_EQ(walk(g, 0, 0), 0);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].object->u.path.fill.kind, edr_layout_fill::kGradient);
  EXPECT_EQ(p[1].object->u.path.attrs->stroked, 1);
  for (const Placed &o : p) {
    // Both objects sit exactly at the position. The offset is not shifted by the stroke's half
    // width, as it is for a path on a line.
    EXPECT_EQ(o.object->offsetX, 2 * kInch);
    // The position counts down the page while the offsets have y up, so 1 inch down becomes
    // -kInch.
    EXPECT_EQ(o.object->offsetY, -kInch);
    EXPECT_EQ(o.layer->zOrder, edr_zorder::kFlow);
  }
}

}  // namespace
