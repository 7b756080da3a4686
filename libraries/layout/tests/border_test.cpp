// Border and background objects: which boxes get a Box, its geometry around the content, padding and
// border, its lines and fill, the page's background taken by the first box that asks, the background
// picture laid behind it, a Box made again, and the hooks through which blocks, pages and inline boxes
// reach it.
#include <gtest/gtest.h>

#include <string>

#include "edr/groupdata.h"
#include "fill_fixture.h"
#include "layout/border.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/texthooks.h"
#include "url/url.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;
using fill_test::rgbaOf;

// The content box: 3 by 1 inches with its lower left corner at (1, -2) inches.
constexpr BoundingBox kContent = {kInch, -2 * kInch, 4 * kInch, -kInch};

// Fixture that makes one Box at a time around kContent. box_ is both input and output of the call
// under test: null asks for a new Box, while one left from an earlier call is handed back in and
// made again. A test that wants a fresh Box must therefore empty box_ with take() first. page_
// plays no part until a test points state_->pageDesc at it.
class BorderTest : public fill_test::FillTest {
 protected:
  void TearDown() override {
    // The Box and the page's style reference are released before the base fixture tears down what
    // they were made from.
    Edr_Layout_StaticObject_destroy(box_);
    box_ = nullptr;
    // A page that took a background holds a style reference that nothing else here releases.
    if (page_.backgroundStyle != nullptr) Edr_Style_Context_destroy(page_.backgroundStyle);
    FillTest::TearDown();
  }
  // Makes the Box into box_ (kept for the fixture to destroy) with the edges, for the model object.
  long make(Edr_Style_Context *s, Edr_Object *object = nullptr, const Layout_Edges *borders = nullptr,
            const Layout_Edges *padding = nullptr, int drawnAnyway = 0, int plain = 0, int hyperlink = 0,
            int forced = 0) {
    // The content box is always kContent, and the extent reported goes to extent_, so a test
    // varies just the style, the edges and the flags. Null edges stand for no border or no
    // padding.
    return Layout_Utils_makeBorderObject(state_, state_->list, object, &box_, &extent_, s, &kContent, borders, padding,
                                         drawnAnyway, plain, hyperlink, forced);
  }
  // Passes ownership to the caller and clears box_, so that TearDown does not destroy the Box a
  // second time and the next make() starts from nothing.
  Edr_Layout_StaticObject *take() {
    Edr_Layout_StaticObject *o = box_;
    box_ = nullptr;
    return o;
  }

  Edr_Layout_StaticObject *box_ = nullptr;
  // The area the Box covers in the coordinates of kContent; it is invalid when no Box is kept.
  BoundingBox extent_{};
  Layout_PageDesc page_{};
};

// A model object alone is no reason for a Box: with an empty style the call succeeds, but gives no
// Box, an invalid extent and nothing in the list.
TEST_F(BorderTest, APlainBoxGetsNoBox) {
  Edr_Object *g = group();
  ASSERT_EQ(make(style({}), g), 0);
  EXPECT_EQ(box_, nullptr);
  EXPECT_FALSE(Layout_Box_valid(&extent_));
  EXPECT_TRUE(stored().empty());
}

// The four paddings differ so that a mixed-up edge would show. The edges are ordered top, bottom,
// left, right: 2 points go on top, 3 below, 4 to the left and 5 to the right.
TEST_F(BorderTest, ABackgroundColourAloneGivesFourEmptyLinesAndASolidFill) {
  const Layout_Edges padding = {2 * kPoint, 3 * kPoint, 4 * kPoint, 5 * kPoint, 0};
  ASSERT_EQ(make(style({color(P::Edr_Style_PropertyType_BackgroundColor, 0x336699FFu)}), nullptr, nullptr, &padding),
            0);
  ASSERT_NE(box_, nullptr);
  EXPECT_EQ(box_->kind, LayoutObject_Box);
  // The box lies relative to the content's lower left corner and reaches out over the padding.
  EXPECT_EQ(box_->offsetX, kContent.x0);
  EXPECT_EQ(box_->offsetY, kContent.y0);
  // Left and bottom are negative because the origin stays at the content's corner: 4 points give
  // -3640 and 3 points give -2730.
  EXPECT_EQ(box_->box.x0, -4 * kPoint);
  EXPECT_EQ(box_->box.y0, -3 * kPoint);
  EXPECT_EQ(box_->box.x1, 3 * kInch + 5 * kPoint);
  EXPECT_EQ(box_->box.y1, kInch + 2 * kPoint);
  EXPECT_EQ(box_->transform, nullptr);
  const Edr_Layout_BoxAttrs &b = box_->u.box;
  // All four sides are checked, since without a border style each must have neither a line style
  // nor a width.
  for (const Layout_BorderSide *side : {&b.left, &b.top, &b.bottom, &b.right}) {
    EXPECT_EQ(side->style, 0);
    EXPECT_EQ(side->width, 0);
  }
  EXPECT_EQ(b.subContainer, nullptr);
  ASSERT_EQ(b.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(rgbaOf(b.fill.value.colour), 0x336699FFu);
  const BoundingBox expected = {kContent.x0 - 4 * kPoint, kContent.y0 - 3 * kPoint, kContent.x1 + 5 * kPoint,
                                kContent.y1 + 2 * kPoint};
  // The extent is the same rectangle with the offset added: its left edge is 65536 - 3640 = 61896.
  EXPECT_EQ(extent_.x0, expected.x0);
  EXPECT_EQ(extent_.y0, expected.y0);
  EXPECT_EQ(extent_.x1, expected.x1);
  EXPECT_EQ(extent_.y1, expected.y1);
}

// Compares the fill's transform with that of a gradient laid directly over the padding box. The
// padding box is 3 inches and 8 points wide and the border box 10 points wider than the content,
// so using the wrong one would change the scale and the shift.
TEST_F(BorderTest, AGradientFillCoversThePaddingBoxNotTheBorderBox) {
  const Layout_Edges borders = {kPoint, kPoint, kPoint, kPoint, 0};
  const Layout_Edges padding = {4 * kPoint, 4 * kPoint, 4 * kPoint, 4 * kPoint, 0};
  Edr_Style_Property g = gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0},
                                  {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x0000FFFFu, -1, 0}});
  ASSERT_EQ(make(style({g}), nullptr, &borders, &padding), 0);
  ASSERT_NE(box_, nullptr);
  ASSERT_EQ(box_->u.box.fill.kind, edr_layout_fill::kGradient);
  const Gradient_Fill *made = box_->u.box.fill.value.gradient;
  ASSERT_NE(made, nullptr);
  Edr_Layout_Fill expected{};
  const BoundingBox paddingBox = {kContent.x0 - 4 * kPoint, kContent.y0 - 4 * kPoint, kContent.x1 + 4 * kPoint,
                                  kContent.y1 + 4 * kPoint};
  ASSERT_EQ(Layout_addGradientFill(&expected, Edr_Style_getPropertyGradient(&g), &paddingBox, nullptr), 0);
  const Wasp_Transform &a = made->transform, &e = expected.value.gradient->transform;
  EXPECT_EQ(a.a, e.a);
  EXPECT_EQ(a.d, e.d);
  EXPECT_EQ(a.tx, e.tx);
  EXPECT_EQ(a.ty, e.ty);
  // This fill belongs to the test and not to a Box, so the test has to release its gradient.
  Edr_Layout_Fill_destroy(&expected);
}

// The widths in the edges win over those in the style, which supplies the line's kind and colour.
// The caller can so drop an edge, for example, by handing a width of 0.
TEST_F(BorderTest, BorderLinesComeFromTheStyleWithTheWidthsGiven) {
  // The style asks for 3 points; the block end hands 1 point on top and nothing below (an omitted edge).
  Edr_Style_Context *s = style({keyword(P::Edr_Style_PropertyType_BorderTopStyle, V::Edr_Style_PropertyValue_Solid),
                                length(P::Edr_Style_PropertyType_BorderTopWidth, 3 * kPoint),
                                color(P::Edr_Style_PropertyType_BorderTopColor, 0xFF0000FFu),
                                keyword(P::Edr_Style_PropertyType_BorderBottomStyle, V::Edr_Style_PropertyValue_Dashed),
                                length(P::Edr_Style_PropertyType_BorderBottomWidth, 3 * kPoint)});
  const Layout_Edges borders = {kPoint, 0, 0, 0, 0};
  ASSERT_EQ(make(s, nullptr, &borders), 0);
  ASSERT_NE(box_, nullptr);
  // A point is 910 units: the Box reaches that far above the content and no further below it.
  EXPECT_EQ(kPoint, 910);
  EXPECT_EQ(box_->offsetY + box_->box.y1, kContent.y1 + 910);
  EXPECT_EQ(box_->offsetY + box_->box.y0, kContent.y0);
  EXPECT_EQ(box_->offsetX + box_->box.x0, kContent.x0);
  const Edr_Layout_BoxAttrs &b = box_->u.box;
  EXPECT_EQ(b.top.style, layout_border::kSolid);
  EXPECT_EQ(b.top.width, kPoint);
  EXPECT_EQ(rgbaOf(b.top.colour), 0xFF0000FFu);
  // The omitted edge keeps its dashed style; its zero width is what takes it out.
  EXPECT_EQ(b.bottom.style, layout_border::kDashed);
  EXPECT_EQ(b.bottom.width, 0);
  EXPECT_EQ(b.left.style, 0);
  EXPECT_EQ(b.right.style, 0);
  // No background: the fill is clear.
  EXPECT_EQ(b.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(b.fill.value.colour.a, 0);
}

// Follows one page through three states: without a background, with one, and without one again but
// with a box that must not give its own. The two styles are equal in content but separate objects,
// so comparing pointers tells which box supplied the page.
TEST_F(BorderTest, TheFirstBoxOfAPageThatAsksGivesThePageItsBackground) {
  state_->pageDesc = &page_;
  const std::vector<Edr_Style_Property> pageOrigin = {
      keyword(P::Edr_Style_PropertyType_WenaxBackgroundOrigin, V::Edr_Style_PropertyValue_Page),
      color(P::Edr_Style_PropertyType_BackgroundColor, 0x00FF00FFu)};
  Edr_Style_Context *first = style({pageOrigin[0], pageOrigin[1]});
  // Drawn anyway keeps the Box, so that its own fill can be seen.
  ASSERT_EQ(make(first, nullptr, nullptr, nullptr, 1), 0);
  ASSERT_NE(box_, nullptr);
  EXPECT_EQ(page_.backgroundStyle, first);
  EXPECT_EQ(box_->u.box.fill.value.colour.a, 0) << "the page draws this background";
  // Emptying box_ makes the next call create a Box instead of remaking this one.
  Edr_Layout_StaticObject_destroy(take());

  // The second box of the page fills itself, and so does a plain background on a page without one.
  Edr_Style_Context *second = style({pageOrigin[0], pageOrigin[1]});
  ASSERT_EQ(make(second), 0);
  ASSERT_NE(box_, nullptr);
  // The first box keeps its claim: a later one that asks for the same does not replace the page's
  // style.
  EXPECT_EQ(page_.backgroundStyle, first);
  EXPECT_EQ(rgbaOf(box_->u.box.fill.value.colour), 0x00FF00FFu);
  Edr_Layout_StaticObject_destroy(take());
  // The page's reference is released and the pointer cleared, so that the page counts as having no
  // background and TearDown does not release it again.
  Edr_Style_Context_destroy(page_.backgroundStyle);
  page_.backgroundStyle = nullptr;
  ASSERT_EQ(make(second, nullptr, nullptr, nullptr, 0, 1), 0);
  ASSERT_NE(box_, nullptr);
  // With the plain flag the box leaves the page alone and fills itself, although its style asks
  // for the page as origin and the page has no background.
  EXPECT_EQ(page_.backgroundStyle, nullptr);
  EXPECT_EQ(rgbaOf(box_->u.box.fill.value.colour), 0x00FF00FFu);
}

// None of these cases has a visible border or background, so what decides is the object, its size
// and the flags. Pairs of cases differ in one point: the same hyperlink with and without the flag,
// and the same size on a group and on a picture.
TEST_F(BorderTest, ABoxWithNothingToDrawIsKeptOnlyForWhatItStandsFor) {
  Url *url = Url_create(u"http://example.com/");
  ASSERT_NE(url, nullptr);
  Edr_Object *plain = group();
  Edr_Object *anchor = group();
  ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, anchor, u"target", 6), 0);
  Edr_Object *link = group();
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, link, url, 0), 0);
  Url_destroy(url);
  Edr_Object *image = group();
  ASSERT_NE(show(image, picture(8, 8)), nullptr);
  // The height is 50 percent in 16.16 fixed point, as 0x320000 is 50 * 65536. A percentage thus
  // counts as an explicit size beside a width in units.
  const std::vector<Edr_Style_Property> sized = {length(P::Edr_Style_PropertyType_Width, kInch),
                                                 percent(P::Edr_Style_PropertyType_Height, 0x320000)};
  struct Case {
    const char *name;
    Edr_Object *object;
    std::vector<Edr_Style_Property> props;
    int hyperlinkKeeps;
    int drawnAnyway;
    bool kept;
  } cases[] = {
      {"no model object", nullptr, {}, 1, 0, false},
      {"drawn anyway", nullptr, {}, 0, 1, true},
      {"an anchor target", anchor, {}, 0, 0, true},
      {"a hyperlink, kept", link, {}, 1, 0, true},
      {"a hyperlink, not asked to keep", link, {}, 0, 0, false},
      {"a group of explicit size", plain, sized, 0, 0, true},
      {"a width alone", plain, {sized[0]}, 0, 0, false},
      {"a picture of explicit size", image, sized, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a style of its own, so that properties applied for one do not carry over to
    // the next.
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    ASSERT_EQ(make(s, c.object, nullptr, nullptr, c.drawnAnyway, 0, c.hyperlinkKeeps), 0);
    EXPECT_EQ(box_ != nullptr, c.kept);
    // extent_ still holds the previous case's value here, so a case that keeps nothing after one
    // that did also shows that the call resets it.
    EXPECT_EQ(Layout_Box_valid(&extent_) != 0, c.kept);
    if (box_ != nullptr) {
      EXPECT_EQ(box_->object, c.object);
    }
    Edr_Layout_StaticObject_destroy(take());
  }
}

// The picture goes straight into the layout list as an object of its own, so the test looks for it
// in stored() and not in box_.
TEST_F(BorderTest, ABackgroundPictureIsLaidOverThePaddingBox) {
  const int32_t id = fillGroup(picture(96, 96));
  Edr_Object *g = group();
  const Layout_Edges padding = {kPoint, kPoint, kPoint, kPoint, 0};
  ASSERT_EQ(make(style({number(P::Edr_Style_PropertyType_WenaxFillId, id)}), g, nullptr, &padding), 0);
  // The picture alone draws nothing of the Box: only the tiles are stored.
  EXPECT_EQ(box_, nullptr);
  std::vector<Edr_Layout_StaticObject *> objects = stored();
  ASSERT_EQ(objects.size(), 1u);
  const Edr_Layout_StaticObject *tiles = objects[0];
  // The tiles carry the same model object as the box they were laid for.
  EXPECT_EQ(tiles->object, g);
  ASSERT_EQ(tiles->u.box.fill.kind, edr_layout_fill::kTileImageUrl);
  // Unlike a Box, the tiles have their origin at the padding box's corner, 65536 - 910 = 64626
  // across, so their width counts the padding of both sides: 196608 + 1820 = 198428.
  EXPECT_EQ(tiles->offsetX, kContent.x0 - kPoint);
  EXPECT_EQ(tiles->offsetY, kContent.y0 - kPoint);
  EXPECT_EQ(tiles->box.x1, 3 * kInch + 2 * kPoint);
  EXPECT_EQ(tiles->box.y1, kInch + 2 * kPoint);
  // A box that took the page's background lays no picture either.
  Edr_Layout_List_destroyContent(state_->list);
  state_->pageDesc = &page_;
  ASSERT_EQ(make(style({number(P::Edr_Style_PropertyType_WenaxFillId, id),
                        keyword(P::Edr_Style_PropertyType_WenaxBackgroundOrigin, V::Edr_Style_PropertyValue_Page)}),
                 g),
            0);
  // The style, with the picture in it, has gone to the page, which is why the list stays empty.
  EXPECT_NE(page_.backgroundStyle, nullptr);
  EXPECT_TRUE(stored().empty());
}

// Hands in a Box that carries a flag, a transform and a gradient from earlier use. Each must be
// gone afterwards, while the object itself stays the same.
TEST_F(BorderTest, ABoxPassedInIsMadeAgain) {
  Edr_Layout_StaticObject *given = Edr_Layout_StaticObject_create(state_, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(given, nullptr);
  given->flags |= kLayout_BorderReusedFlag;
  // Even an identity transform is an allocated object here, so the later check for null shows that
  // it was removed.
  ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &given->transform), 0);
  Edr_Style_Property g = gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0},
                                  {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x0000FFFFu, -1, 0}});
  ASSERT_EQ(Layout_addGradientFill(&given->u.box.fill, Edr_Style_getPropertyGradient(&g), &kContent, nullptr), 0);
  box_ = given;
  ASSERT_EQ(make(style({color(P::Edr_Style_PropertyType_BackgroundColor, 0x123456FFu)})), 0);
  // The same pointer comes back, so whoever passed the Box in can go on using it.
  ASSERT_EQ(box_, given);
  EXPECT_EQ(box_->flags & kLayout_BorderReusedFlag, 0u);
  EXPECT_EQ(box_->transform, nullptr);
  EXPECT_EQ(box_->u.box.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(rgbaOf(box_->u.box.fill.value.colour), 0x123456FFu);
  // One that is not kept is destroyed, and one of another kind is refused.
  ASSERT_EQ(make(style({})), 0);
  // The Box from the call above was still in box_; the pointer is cleared with it, so the fixture
  // does not destroy it again.
  EXPECT_EQ(box_, nullptr);
  Edr_Layout_StaticObject *text = Edr_Layout_StaticObject_create(state_, LayoutObject_Text, nullptr, nullptr, 0);
  box_ = text;
  EXPECT_EQ(make(style({})), layout_err::kBadArgument);
  // A refused object is left where it was, still the caller's to destroy, which TearDown does.
  EXPECT_EQ(box_, text);
}

// Calls the makers through the hook tables, as other layout code would reach them. The three
// differ in where the result goes: blocks and pages return the Box through a pointer, while an
// inline box puts its background into the list.
TEST_F(BorderTest, TheHooksMakeTheObjectsOfBlocksPagesAndInlineBoxes) {
  Layout_installBorders();
  Layout_Hooks *h = Layout_getHooks();
  Layout_TextHooks *t = Layout_getTextHooks();
  ASSERT_NE(h->makeBlockBorderObject, nullptr);
  ASSERT_NE(h->makeBorderObject, nullptr);
  ASSERT_NE(t->makeInlineBorder, nullptr);
  Edr_Style_Context *shaded = style({color(P::Edr_Style_PropertyType_BackgroundColor, 0xFFFF00FFu)});

  // A block: the Box goes to the caller.
  Edr_Object *g = group();
  const Layout_Edges borders = {kPoint, kPoint, kPoint, kPoint, 0};
  ASSERT_EQ(h->makeBlockBorderObject(state_, state_->list, g, shaded, &kContent, &borders, nullptr, &box_), 0);
  ASSERT_NE(box_, nullptr);
  EXPECT_EQ(box_->object, g);
  // The left edge lies one point outside the content, which shows that the hook passes the borders
  // on.
  EXPECT_EQ(box_->box.x0, -kPoint);
  Edr_Layout_StaticObject_destroy(take());

  // A page: from the background a box of the page handed it, before the page style's own.
  state_->pageDesc = &page_;
  // An 8 by 11 inch page with its top at 0, so y is negative all the way down.
  const BoundingBox pageBox = {0, -11 * kInch, 8 * kInch, 0};
  ASSERT_EQ(h->makeBorderObject(state_, style({}), &pageBox, &box_), 0);
  EXPECT_EQ(box_, nullptr) << "a clear page draws nothing";
  // The page needs its own reference because TearDown releases it, while the same style is used
  // again below for the inline box.
  page_.backgroundStyle = Edr_Style_Context_newRef(shaded);
  ASSERT_EQ(h->makeBorderObject(state_, style({}), &pageBox, &box_), 0);
  ASSERT_NE(box_, nullptr);
  EXPECT_EQ(rgbaOf(box_->u.box.fill.value.colour), 0xFFFF00FFu);
  EXPECT_EQ(box_->offsetY + box_->box.y1, 0);
  Edr_Layout_StaticObject_destroy(take());

  // An inline box: behind the text, aligned as the text is, for the text's group.
  Edr_Object *span = group();
  text(span, u"marked");
  // The word is made for the leaf inside the span, yet the background is expected to carry the
  // span, the group that holds the text.
  Edr_Object *leaf = Edr_getFirstObjectInGroup(span);
  Edr_Layout_StaticObject *word = Edr_Layout_StaticObject_create(state_, LayoutObject_Text, leaf, nullptr, 0);
  ASSERT_NE(word, nullptr);
  word->box = {0, -kPoint * 3, kInch, kPoint * 9};
  word->offsetX = 2 * kInch;
  word->offsetY = -kInch;
  // Sets a non-zero vertical alignment, so that the comparison of the alignment bits below means
  // something.
  word->flags |= 2u << edr_layout_flag::kVAlignShift;
  ObjInfo item{};
  item.object = leaf;
  item.style = shaded;
  // The current layer is set to the flow before the call. The background must go to its own layer
  // and the flow be current again afterwards, or the word stored next would land in the wrong one.
  Edr_Layout_List_setZorder(state_->list, edr_zorder::kFlow);
  ASSERT_EQ(t->makeInlineBorder(state_, state_->list, &item, word, nullptr, nullptr, nullptr), 0);
  Edr_Layout_storeObject(state_, state_->list, word, 0);
  std::vector<Placed> objects = placed();
  ASSERT_EQ(objects.size(), 2u);
  const Edr_Layout_StaticObject *background = objects[0].object;
  EXPECT_EQ(objects[0].layer->zOrder, edr_zorder::kBackground);
  EXPECT_EQ(objects[1].object, word);
  EXPECT_EQ(objects[1].layer->zOrder, edr_zorder::kFlow);
  EXPECT_EQ(background->kind, LayoutObject_Box);
  EXPECT_EQ(background->object, span);
  EXPECT_EQ(background->flags & edr_layout_flag::kVAlignMask, word->flags & edr_layout_flag::kVAlignMask);
  // Each edge is compared as offset plus box, because the two objects may have different origins
  // and still cover the same area.
  EXPECT_EQ(background->offsetX + background->box.x0, word->offsetX + word->box.x0);
  EXPECT_EQ(background->offsetY + background->box.y0, word->offsetY + word->box.y0);
  EXPECT_EQ(background->offsetX + background->box.x1, word->offsetX + word->box.x1);
  EXPECT_EQ(background->offsetY + background->box.y1, word->offsetY + word->box.y1);
  // A clear inline box adds nothing.
  item.style = style({});
  ASSERT_EQ(t->makeInlineBorder(state_, state_->list, &item, word, nullptr, nullptr, nullptr), 0);
  // Still the background and the word from before: an empty style succeeds without storing an
  // object.
  EXPECT_EQ(placed().size(), 2u);
}

}  // namespace
