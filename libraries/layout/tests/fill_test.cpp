// Fills in layout: background parameters read from a style, tiles anchored in their area, pictures drawn
// once or as tiles of a Box, fill-group pictures that are decoded or still to be asked for, the solid or
// gradient fill a style gives a box, and gradients made from the model's with palette colours.
#include <gtest/gtest.h>

#include <string>

#include "fill_fixture.h"
#include "layout/hooks.h"
#include "layout/images.h"
#include "layout/style.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;
using fill_test::FillTest;
using fill_test::rgbaOf;

// An area of 4 by 2 inches with its top left corner at (1, -1) inches.
constexpr BoundingBox kArea = {kInch, -3 * kInch, 5 * kInch, -kInch};

// Frees its parameters when it goes out of scope, so a test that returns early from a failed
// ASSERT does not leak them. The destroy call also runs when the pointer is still null.
struct ParamsHolder {
  Layout_Fill_Params *params = nullptr;
  ~ParamsHolder() { Layout_Fill_Params_destroy(params); }
};

// Each case starts from a style without properties, applies its own in the listed order and checks
// the record made from it. Percentages are 16.16 fixed point: 0x320000 is 50 shifted left by 16
// bits, so 50%, and 0x640000 is 100%. They are copied over unscaled.
TEST_F(FillTest, ParametersTakeTheirPositionRepeatAndOpacityFromTheStyle) {
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    // The flags say how to read the value beside them: 1 for a length in layout units, 0 for a
    // 16.16 percentage. A bare 0 in x or y therefore means nothing without its flag, and each axis
    // has its own.
    int32_t xIsLength, x, yIsLength, y;
    int32_t repeat;
    // The style gives opacity as a 16.16 fraction, the record holds 0 to 255. For 0x8000 the
    // product is 0.5 * 255 = 127.5, and the expected 127 shows that the remainder is dropped, not
    // rounded up.
    uint8_t opacity;
  } cases[] = {
      {"the defaults: percentages of 0, repeated, opaque", {}, 0, 0, 0, 0, V::Edr_Style_PropertyValue_Repeat, 255},
      {"lengths",
       {length(P::Edr_Style_PropertyType_BackgroundPositionX, kInch),
        length(P::Edr_Style_PropertyType_BackgroundPositionY, 2 * kInch)},
       1,
       kInch,
       1,
       2 * kInch,
       V::Edr_Style_PropertyValue_Repeat,
       255},
      {"percentages and one row",
       {percent(P::Edr_Style_PropertyType_BackgroundPositionX, 0x320000),
        percent(P::Edr_Style_PropertyType_BackgroundPositionY, 0x640000),
        keyword(P::Edr_Style_PropertyType_BackgroundRepeat, V::Edr_Style_PropertyValue_RepeatX)},
       0,
       0x320000,
       0,
       0x640000,
       V::Edr_Style_PropertyValue_RepeatX,
       255},
      {"a keyword position is the length 0",
       {keyword(P::Edr_Style_PropertyType_BackgroundPositionX, V::Edr_Style_PropertyValue_Center)},
       1,
       0,
       0,
       0,
       V::Edr_Style_PropertyValue_Repeat,
       255},
      {"half opaque",
       {number(P::Edr_Style_PropertyType_WenaxOpacity, 0x8000)},
       0,
       0,
       0,
       0,
       V::Edr_Style_PropertyValue_Repeat,
       127},
      {"transparent",
       {number(P::Edr_Style_PropertyType_WenaxOpacity, 0)},
       0,
       0,
       0,
       0,
       V::Edr_Style_PropertyValue_Repeat,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    ParamsHolder h;
    // No fill group is made for id 7 in this test, so creating the parameters must succeed without
    // one: the id is only recorded here, and the picture is looked up when the background is
    // added.
    ASSERT_EQ(Layout_Fill_Params_create(s, 7, &kArea, &h.params), 0);
    const Layout_Fill_Params &p = *h.params;
    // The kind tells which member of source is filled in, so it is checked before the id is read.
    EXPECT_EQ(p.kind, layout_fill_source::kFillId);
    EXPECT_EQ(p.source.fillId, 7);
    EXPECT_EQ(p.area.x0, kArea.x0);
    EXPECT_EQ(p.area.y1, kArea.y1);
    EXPECT_EQ(p.xIsLength, c.xIsLength);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.yIsLength, c.yIsLength);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.repeat, c.repeat);
    EXPECT_EQ(p.opacity, c.opacity);
    EXPECT_EQ(p.reserved[0], 0);
  }
}

// Parameters made from an image take nothing from a style, so position and opacity must come out
// as the defaults: 0% on both axes and 255.
TEST_F(FillTest, ParametersOfAnImageAreAnchoredTopLeftAndRepeatOnlyWhenAsked) {
  for (int repeat : {0, 1}) {
    ParamsHolder h;
    // Both the picture and the area are null here, and the call must still succeed and hand back a
    // complete record.
    ASSERT_EQ(Layout_Fill_Params_createFromImage(state_, nullptr, nullptr, repeat, &h.params), 0);
    const Layout_Fill_Params &p = *h.params;
    EXPECT_EQ(p.kind, layout_fill_source::kImage);
    // Without an area the parameters cover nothing.
    EXPECT_GT(p.area.x0, p.area.x1);
    EXPECT_EQ(p.xIsLength, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.yIsLength, 0);
    EXPECT_EQ(p.y, 0);
    // The argument is a plain yes or no, but the record holds a style keyword. A picture drawn
    // once is marked by 0, not by a keyword of its own.
    EXPECT_EQ(p.repeat, repeat ? V::Edr_Style_PropertyValue_Repeat : 0);
    EXPECT_EQ(p.opacity, 255);
  }
}

TEST_F(FillTest, ATileIsPlacedByLengthsFromTheTopLeftCornerOrByPercentages) {
  // A tile of 1 by 0.5 inches; y is measured down from the area's top.
  const BoundingBox tile = {0, 0, kInch, kInch / 2};
  struct Case {
    const char *name;
    int32_t xIsLength, x, yIsLength, y;
    // Coordinates grow upwards, so the top edge is y1, the larger value, and a positive y position
    // lowers the result.
    int32_t left, top;  // of the placed tile
  } cases[] = {
      {"no position: the corners meet", 0, 0, 0, 0, kArea.x0, kArea.y1},
      {"the length 0 too", 1, 0, 1, 0, kArea.x0, kArea.y1},
      {"lengths move right and down", 1, kInch, 1, kInch / 4, 2 * kInch, -kInch - kInch / 4},
      // 50% lays the tile's centre on the area's centre: 3 inches across, 2 inches down.
      {"50% centres", 0, 0x320000, 0, 0x320000, 3 * kInch - kInch / 2, -2 * kInch + kInch / 4},
      {"100% puts it in the far corner", 0, 0x640000, 0, 0x640000, 4 * kInch, -3 * kInch + kInch / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Filled in by hand on the stack with just the area and the position, so there is nothing to
    // destroy afterwards.
    Layout_Fill_Params p{};
    p.area = kArea;
    p.xIsLength = c.xIsLength;
    p.x = c.x;
    p.yIsLength = c.yIsLength;
    p.y = c.y;
    Wasp_Point origin{};
    // The result is an offset to add to the tile's box, not the corner itself. With no position
    // the tile's top of 0.5 inches has to land on -1, so origin.y is -1.5 inches.
    Layout_Fill_positionTile(&p, &tile, &origin);
    EXPECT_EQ(origin.x + tile.x0, c.left);
    EXPECT_EQ(origin.y + tile.y1, c.top);
  }
}

// One picture serves all the cases, while the parameters and the list content are destroyed after
// each. Neither may free the picture, or the next round would use released memory.
TEST_F(FillTest, AnImageDrawnOnceIsStretchedOverItsArea) {
  Image *image = picture(96, 48);  // 1 by 0.5 inches
  struct Case {
    const char *name;
    BoundingBox area;
    bool stored;
    bool transformed;
  } cases[] = {
      {"an area of width 0 stores nothing", {kInch, -kInch, kInch, 0}, false, false},
      {"an area of height 0 stores nothing", {0, 0, kInch, 0}, false, false},
      {"an area like the picture's box needs no transform", {0, 0, kInch, kInch / 2}, true, false},
      {"another area stretches it", kArea, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ParamsHolder h;
    ASSERT_EQ(Layout_Fill_Params_createFromImage(state_, image, &c.area, 0, &h.params), 0);
    ASSERT_EQ(Layout_Fill_addBackground(state_, state_->list, h.params, root_), 0);
    std::vector<Edr_Layout_StaticObject *> objects = stored();
    // An area without width or height is no error: the call returns 0 and leaves the list empty.
    ASSERT_EQ(objects.size(), c.stored ? 1u : 0u);
    if (c.stored) {
      Edr_Layout_StaticObject *o = objects[0];
      EXPECT_EQ(o->kind, LayoutObject_ImageUrl);
      EXPECT_EQ(o->object, root_);
      // The transform is made only where the sizes differ. The third area is 1 by 0.5 inches like
      // the picture, so a plain placement is enough, while kArea is 4 by 2.
      EXPECT_EQ(o->transform != nullptr, c.transformed);
      // Either way the picture covers the area exactly.
      EXPECT_EQ(o->offsetX + o->box.x0, c.area.x0);
      EXPECT_EQ(o->offsetY + o->box.y0, c.area.y0);
      EXPECT_EQ(o->offsetX + o->box.x1, c.area.x1);
      EXPECT_EQ(o->offsetY + o->box.y1, c.area.y1);
    }
    // Emptied in every round, since the count above would otherwise include the objects of earlier
    // cases.
    Edr_Layout_List_destroyContent(state_->list);
  }
  Image_destroy(image);
}

// Repeating does not store one object per tile. A single Box covers the area and its fill holds
// the tile, so the object count stays at 1 whatever the area's size.
TEST_F(FillTest, ARepeatedImageBecomesTheTileOfABoxOverItsArea) {
  Image *image = picture(96, 48);
  ParamsHolder h;
  ASSERT_EQ(Layout_Fill_Params_createFromImage(state_, image, &kArea, 1, &h.params), 0);
  // Changed after creation, away from the default of 255, so that the alpha of 100 checked on the
  // tile can only come from the parameters.
  h.params->opacity = 100;
  ASSERT_EQ(Layout_Fill_addBackground(state_, state_->list, h.params, root_), 0);
  std::vector<Edr_Layout_StaticObject *> objects = stored();
  ASSERT_EQ(objects.size(), 1u);
  Edr_Layout_StaticObject *o = objects[0];
  ASSERT_EQ(o->kind, LayoutObject_Box);
  EXPECT_EQ(o->object, root_);
  // The offset carries the area's lower left corner and the box itself starts at 0, so everything
  // inside the Box, the tile's origin included, is in coordinates local to it.
  EXPECT_EQ(o->offsetX, kArea.x0);
  EXPECT_EQ(o->offsetY, kArea.y0);
  EXPECT_EQ(o->box.x0, 0);
  EXPECT_EQ(o->box.y0, 0);
  EXPECT_EQ(o->box.x1, 4 * kInch);
  EXPECT_EQ(o->box.y1, 2 * kInch);
  const Edr_Layout_BoxAttrs &b = o->u.box;
  // The Box serves only as a carrier for the tile, so its four sides must be without style and
  // width. The colour value has alpha in its lowest byte: 0x000000FF is opaque black.
  for (const Layout_BorderSide *side : {&b.left, &b.top, &b.bottom, &b.right}) {
    EXPECT_EQ(side->style, 0);
    EXPECT_EQ(side->width, 0);
    EXPECT_EQ(rgbaOf(side->colour), 0x000000FFu);
  }
  ASSERT_EQ(b.fill.kind, edr_layout_fill::kTileImageUrl);
  const Edr_Layout_FillTile *t = b.fill.value.tile;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->references, 1);
  EXPECT_EQ(t->tileBox.x1, kInch);
  EXPECT_EQ(t->tileBox.y1, kInch / 2);
  // Anchored at the area's top left corner, kept relative to the Box.
  EXPECT_EQ(t->originX, 0);
  // The Box is 2 inches tall and the tile 0.5, so a tile touching the top has its originY at 1.5
  // inches.
  EXPECT_EQ(t->originY + t->tileBox.y1, 2 * kInch);
  EXPECT_EQ(t->repeat, V::Edr_Style_PropertyValue_Repeat);
  // The tile only borrows the picture. Destroying the list content must leave it alive for the
  // Image_destroy at the end, and the content goes first because the tile still points at the
  // picture.
  EXPECT_EQ(t->ownsImage, 0);
  EXPECT_EQ(t->image.url.image, image);
  EXPECT_EQ(t->image.url.colour.a, 100);
  Edr_Layout_List_destroyContent(state_->list);
  Image_destroy(image);
}

// The group is used in two states: first with its picture present, then with the picture taken out
// by hand and the request bit set. Layout_Fill_getImage must return no object in the second state,
// and clear the bit so that later layouts do not ask again.
TEST_F(FillTest, AFillGroupPictureIsTiledWhenDecodedAndAskedForOnceWhenNot) {
  Edr_Object *primitive = nullptr;
  const int32_t decoded = fillGroup(picture(96, 96), &primitive);
  ParamsHolder h;
  ASSERT_EQ(Layout_Fill_Params_create(style({}), decoded, &kArea, &h.params), 0);
  ASSERT_EQ(Layout_Fill_addBackground(state_, state_->list, h.params, root_), 0);
  std::vector<Edr_Layout_StaticObject *> objects = stored();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->kind, LayoutObject_Box);
  EXPECT_EQ(objects[0]->object, root_);
  ASSERT_EQ(objects[0]->u.box.fill.kind, edr_layout_fill::kTileImageUrl);
  // The same pointer as in the group's own object: the tile refers to the decoded picture and
  // makes no copy.
  EXPECT_EQ(objects[0]->u.box.fill.value.tile->image.url.image, Edr_getImageUrlData(primitive)->image);
  Edr_Layout_List_destroyContent(state_->list);

  // The same group while its picture is not there yet: the request bit is spent on the first layout.
  Edr_ImageUrlData *d = Edr_getImageUrlData(primitive);
  // Kept aside so that it can be put back below; the object holds the picture, and the test never
  // destroys it itself.
  Image *kept = d->image;
  d->image = nullptr;
  d->attribute4 |= kLayout_ImageUpdateRequest;
  Edr_Layout_StaticObject *out = nullptr;
  // Only the empty output and the cleared bit are checked for this call, not its return value. The
  // second call, with the bit already spent, must return 0.
  Layout_Fill_getImage(state_, decoded, nullptr, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(d->attribute4 & kLayout_ImageUpdateRequest, 0);
  EXPECT_EQ(Layout_Fill_getImage(state_, decoded, nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  d->image = kept;

  // Ids without a group, and groups whose first object is no picture, give nothing.
  EXPECT_EQ(Layout_Fill_getImage(state_, decoded + 1, nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  int32_t id = 0;
  Edr_Object *empty = nullptr;
  // The id goes in as 0 and comes back as the id of the group, which is all the lookup below
  // needs; the handle is released before it.
  ASSERT_EQ(Edr_getFillGroup(doc_, &id, &empty), 0);
  text(empty, u"words");
  Edr_Obj_releaseHandle(doc_, empty);
  EXPECT_EQ(Layout_Fill_getImage(state_, id, nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(stored().empty());
}

// The order of precedence the cases pin: forced transparent beats everything, then a gradient that
// belongs to the box, then the background colour, then the shading colour. White steps in only
// when the result would be clear.
TEST_F(FillTest, AStyleGivesASolidFillUnlessItsGradientBelongsToTheBox) {
  const Edr_Style_Property twoStops = gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0},
                                               {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x0000FFFFu, -1, 0}});
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    // Transparent drops the style's background, white replaces a clear result, and forced
    // overrides both. With transparent and white set together the fill is white; with forced and
    // white it stays clear.
    int transparent, white, forced;
    int32_t kind;
    uint32_t rgba;  // of a solid fill
    int drawn;      // the flag after the call, from 0
  } cases[] = {
      {"nothing: clear, not drawn", {}, 0, 0, 0, edr_layout_fill::kSolid, 0, 0},
      {"a background colour",
       {color(P::Edr_Style_PropertyType_BackgroundColor, 0x336699FFu)},
       0,
       0,
       0,
       edr_layout_fill::kSolid,
       0x336699FFu,
       1},
      {"shading behind a transparent background",
       {keyword(P::Edr_Style_PropertyType_BackgroundColor, V::Edr_Style_PropertyValue_Transparent),
        color(P::Edr_Style_PropertyType_BackgroundShadingColor, 0x808080FFu)},
       0,
       0,
       0,
       edr_layout_fill::kSolid,
       0x808080FFu,
       1},
      {"the background colour wins over shading",
       {color(P::Edr_Style_PropertyType_BackgroundColor, 0x112233FFu),
        color(P::Edr_Style_PropertyType_BackgroundShadingColor, 0x808080FFu)},
       0,
       0,
       0,
       edr_layout_fill::kSolid,
       0x112233FFu,
       1},
      {"transparent asked for",
       {color(P::Edr_Style_PropertyType_BackgroundColor, 0x336699FFu)},
       1,
       0,
       0,
       edr_layout_fill::kSolid,
       0,
       0},
      {"white when clear", {}, 0, 1, 0, edr_layout_fill::kSolid, 0xFFFFFFFFu, 1},
      {"white when clear, also over a taken background",
       {color(P::Edr_Style_PropertyType_BackgroundColor, 0x336699FFu)},
       1,
       1,
       0,
       edr_layout_fill::kSolid,
       0xFFFFFFFFu,
       1},
      {"forced transparent stays clear and counts as drawn",
       {color(P::Edr_Style_PropertyType_BackgroundColor, 0x336699FFu)},
       0,
       1,
       1,
       edr_layout_fill::kSolid,
       0,
       1},
      {"a gradient", {twoStops}, 0, 0, 0, edr_layout_fill::kGradient, 0, 1},
      {"a gradient of the text",
       {twoStops, keyword(P::Edr_Style_PropertyType_Color, V::Edr_Style_PropertyValue_GradientFilled),
        color(P::Edr_Style_PropertyType_BackgroundColor, 0x336699FFu)},
       0,
       0,
       0,
       edr_layout_fill::kSolid,
       0x336699FFu,
       1},
  };
  const BoundingBox box = {0, -kInch, 2 * kInch, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    Edr_Layout_Fill fill{};
    // Starts at 0, so a 1 afterwards can only have been written by the call.
    int drawn = 0;
    ASSERT_EQ(Layout_Fill_setFromStyle(&fill, s, &box, c.transparent, c.white, c.forced, 0, &drawn), 0);
    EXPECT_EQ(fill.kind, c.kind);
    // The colour is read only for a solid fill, since a gradient fill keeps a pointer in its value
    // instead.
    if (c.kind == edr_layout_fill::kSolid) {
      EXPECT_EQ(rgbaOf(fill.value.colour), c.rgba);
    }
    if (c.kind == edr_layout_fill::kGradient) {
      EXPECT_NE(fill.value.gradient, nullptr);
    }
    EXPECT_EQ(drawn, c.drawn);
    Edr_Layout_Fill_destroy(&fill);
  }
}

// A fill may be passed in again while it still holds a gradient, and the call then releases the
// old one. The drawn flag is optional: null is passed for it throughout.
TEST_F(FillTest, AFillSetAgainFreesItsOldGradient) {
  const BoundingBox box = {0, -kInch, kInch, 0};
  Edr_Style_Context *s = style({gradient(Edr_Style_GradientShape_Square, {0x8000, 0x8000, 0x8000, 0x8000},
                                         {{0, 0xFFFFFFFFu, -1, 0}, {0x10000, 0x000000FFu, -1, 0}})});
  // Must start zeroed: a call releases what the fill already holds, so leftover bytes could be
  // taken for a gradient.
  Edr_Layout_Fill fill{};
  ASSERT_EQ(Layout_Fill_setFromStyle(&fill, s, &box, 0, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(fill.kind, edr_layout_fill::kGradient);
  // The sanitizer build sees the first gradient leak when the second call does not free it.
  ASSERT_EQ(Layout_Fill_setFromStyle(&fill, s, &box, 0, 0, 0, 0, nullptr), 0);
  // The empty style turns the fill solid and thereby releases the second gradient, which is why no
  // destroy follows.
  ASSERT_EQ(Layout_Fill_setFromStyle(&fill, style({}), &box, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(fill.kind, edr_layout_fill::kSolid);
}

// The geometry values 1 to 5 and the sixth word 6 are all different, so a value copied to the
// wrong place shows up. An unknown shape is not refused: it becomes a linear gradient with its
// geometry left at 0.
TEST_F(FillTest, AModelGradientBecomesAGradientStyleByItsShape) {
  struct Case {
    const char *name;
    int32_t shape;
    int32_t kind;
    int32_t g[4];
    int32_t fifth;  // the style's fifth geometry value
  } cases[] = {
      // A linear gradient takes the sixth word, never the fifth value.
      {"linear", Edr_Style_GradientShape_Linear, Gradient_Kind_Linear, {1, 2, 3, 4}, 6},
      {"square", Edr_Style_GradientShape_Square, Gradient_Kind_Rectangular, {1, 2, 3, 4}, 0},
      {"radial", Edr_Style_GradientShape_Radial, Gradient_Kind_Circular, {1, 2, 3, 4}, 5},
      {"unknown", 7, Gradient_Kind_Linear, {0, 0, 0, 0}, 0},
  };
  const BoundingBox box = {0, -kInch, kInch, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Property p =
        gradient(c.shape, {1, 2, 3, 4, 5}, {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0x00FF00FFu, -1, 0}}, 6, 1, 2);
    Edr_Layout_Fill fill{};
    ASSERT_EQ(Layout_addGradientFill(&fill, Edr_Style_getPropertyGradient(&p), &box, nullptr), 0);
    ASSERT_EQ(fill.kind, edr_layout_fill::kGradient);
    const Gradient_Fill *g = fill.value.gradient;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, c.kind);
    EXPECT_EQ(g->g0, c.g[0]);
    EXPECT_EQ(g->g1, c.g[1]);
    EXPECT_EQ(g->g2, c.g[2]);
    EXPECT_EQ(g->g3, c.g[3]);
    // Despite its name this field is not a yes or no, and not for linear gradients alone: it is 6
    // for the linear case, 5 for the radial one and 0 for the others.
    EXPECT_EQ(g->linearFlag, c.fifth);
    // The two stops differ in colour, not in alpha.
    EXPECT_EQ(g->uniformColourFlag, 0);
    EXPECT_EQ(g->uniformAlphaFlag, 1);
    Edr_Layout_Fill_destroy(&fill);
  }
}

// A stop's third value is an index into the palette, counted from 0, or -1 when the stop brings
// its own colour. The entries have alpha 0xFF and the stops 0x80, so the 0x80 found in the
// gradient proves that the stop's alpha replaces the entry's.
TEST_F(FillTest, PaletteStopsTakeTheirEntryWithTheStopsAlpha) {
  const Edr_Style_Property pal = palette({0x102030FFu, 0x405060FFu});
  const Edr_Style_Palette *entries = Edr_Style_getPropertyPalette(&pal);
  const BoundingBox box = {0, -kInch, kInch, 0};
  struct Case {
    const char *name;
    std::vector<Stop> stops;
    const Edr_Style_Palette *palette;
    // An index outside the palette is an error, 8, but a missing palette is not. With two entries
    // the valid indexes are 0 and 1, so 2 fails. Without a palette one indexed stop is enough to
    // give up the gradient, even though the other has a colour.
    long result;
    int32_t kind;
  } cases[] = {
      {"two entries", {{0, 0, 0, 0x80}, {0x10000, 0, 1, 0x80}}, entries, 0, edr_layout_fill::kGradient},
      {"an entry beyond the palette", {{0, 0, 0, 0xFF}, {0x10000, 0, 2, 0xFF}}, entries, 8, edr_layout_fill::kGradient},
      {"no palette: a solid fill of colour value 0",
       {{0, 0xFF0000FFu, -1, 0}, {0x10000, 0, 1, 0xFF}},
       nullptr,
       0,
       edr_layout_fill::kSolid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Property p = gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0}, c.stops);
    Edr_Layout_Fill fill{};
    EXPECT_EQ(Layout_addGradientFill(&fill, Edr_Style_getPropertyGradient(&p), &box, c.palette), c.result);
    EXPECT_EQ(fill.kind, c.kind);
    if (c.kind == edr_layout_fill::kSolid) {
      EXPECT_EQ(rgbaOf(fill.value.colour), 0u);
    }
    if (c.result != 0) {
      // After a failure the kind already says gradient while the pointer is null, so users of a
      // fill must check the result first. The destroy below has to cope with that state too.
      EXPECT_EQ(fill.value.gradient, nullptr);
    }
    if (c.result == 0 && c.kind == edr_layout_fill::kGradient) {
      const Gradient_Fill *g = fill.value.gradient;
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->uniformAlphaFlag, 1);
      EXPECT_EQ(g->alpha, 0x80u);
    }
    Edr_Layout_Fill_destroy(&fill);
  }
  // Through a style the palette is the style's own, when the caller asks for it.
  Edr_Style_Context *s = style(
      {gradient(Edr_Style_GradientShape_Linear, {0, 0, 0x10000, 0}, {{0, 0, 0, 0xFF}, {0x10000, 0, 1, 0xFF}}), pal});
  // Without the flag the style's palette is ignored, and the indexed stops end in the solid fill
  // of the last case above.
  for (int usePalette : {0, 1}) {
    Edr_Layout_Fill fill{};
    ASSERT_EQ(Layout_Fill_setFromStyle(&fill, s, &box, 0, 0, 0, usePalette, nullptr), 0);
    EXPECT_EQ(fill.kind, usePalette ? edr_layout_fill::kGradient : edr_layout_fill::kSolid) << usePalette;
    Edr_Layout_Fill_destroy(&fill);
  }
}

TEST_F(FillTest, AGradientNeedsTwoToTwentyStops) {
  const BoundingBox box = {0, -kInch, kInch, 0};
  // The counts just outside either end of the permitted range.
  for (int32_t count : {1, 21}) {
    SCOPED_TRACE(count);
    // The model refuses such counts itself, so the record is made by hand.
    size_t bytes = sizeof(Edr_Style_Gradient) + sizeof(Edr_Style_GradientStop) * static_cast<size_t>(count);
    // The stops lie behind the header in the same block. Room is made for the full count, all
    // zeroed, so even code that read every stop would stay inside the record.
    auto *g = static_cast<Edr_Style_Gradient *>(Pal_Mem_calloc(1, bytes));
    ASSERT_NE(g, nullptr);
    g->count = count;
    Edr_Layout_Fill fill{};
    // The same code as for a palette index out of range, and the same state of the fill: kind
    // gradient, pointer null, nothing to release.
    EXPECT_EQ(Layout_addGradientFill(&fill, g, &box, nullptr), 8);
    EXPECT_EQ(fill.kind, edr_layout_fill::kGradient);
    EXPECT_EQ(fill.value.gradient, nullptr);
    // The record stays with the caller; a gradient fill does not take it over.
    Pal_Mem_free(g);
  }
}

TEST_F(FillTest, TablesAndCellsTakeTheirFillAndPictureParametersThroughTheHooks) {
  // Has to come first: it enters the fill functions in the hook table that the rest of the test
  // calls through.
  Layout_installFills();
  Layout_Hooks *h = Layout_getHooks();
  ASSERT_NE(h->tableFill, nullptr);
  ASSERT_EQ(h->fillParamsDestroy, Layout_Fill_Params_destroy);
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    uint32_t rgba;
    int32_t fillId;  // 0: no parameters
  } cases[] = {
      {"nothing", {}, 0, 0},
      {"a colour", {color(P::Edr_Style_PropertyType_BackgroundColor, 0xABCDEFFFu)}, 0xABCDEFFFu, 0},
      {"a colour and a picture",
       {color(P::Edr_Style_PropertyType_BackgroundColor, 0xABCDEFFFu),
        number(P::Edr_Style_PropertyType_WenaxFillId, 3)},
       0xABCDEFFFu,
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    // A real Box is needed because the hook writes the colour straight into its fill; the picture
    // comes back separately as parameters.
    Edr_Layout_StaticObject *box = Edr_Layout_StaticObject_create(state_, LayoutObject_Box, nullptr, nullptr, 0);
    ASSERT_NE(box, nullptr);
    Layout_Fill_Params *params = nullptr;
    ASSERT_EQ(h->tableFill(state_, s, box, &params), 0);
    EXPECT_EQ(box->u.box.fill.kind, edr_layout_fill::kSolid);
    EXPECT_EQ(rgbaOf(box->u.box.fill.value.colour), c.rgba);
    // Parameters are handed out only when the style names a fill id, so callers must expect null.
    // A colour alone needs none.
    EXPECT_EQ(params != nullptr, c.fillId != 0);
    if (params != nullptr) {
      EXPECT_EQ(params->kind, layout_fill_source::kFillId);
      EXPECT_EQ(params->source.fillId, c.fillId);
      // The area is set when the picture is laid.
      EXPECT_GT(params->area.x0, params->area.x1);
    }
    // Called in every round, so in the first two cases it gets null and must accept it.
    h->fillParamsDestroy(params);
    Edr_Layout_StaticObject_destroy(box);
  }
}

}  // namespace
