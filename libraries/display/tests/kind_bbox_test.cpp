// The kinds' bounding boxes: boxes grown by their drawn borders, paths filled or stroked, pictures scaled
// by their resolution and clamped, alternative text, text and widgets through their services, and clips.
#include <gtest/gtest.h>

#include <climits>

#include "display/staticobject.h"
#include "display_fakes.h"
#include "edr/edrinternalapi.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using displaytest::counters;

// Holds one static object for the length of a scope. Destroying it also frees what the object was
// told it owns, so tests set flags such as ownsPath or ownsBitmaps to hand things over.
struct Object {
  explicit Object(const LayoutObject *kind) : o(Edr_Layout_StaticObject_create(nullptr, kind, nullptr, nullptr, 0)) {}
  ~Object() { Edr_Layout_StaticObject_destroy(o); }
  // The box is both input and output: box and clip kinds work from the one passed in, while
  // pictures and paths replace or extend the default empty one.
  BoundingBox bbox(BoundingBox start = {0, 0, 0, 0}, long expect = 0) {
    BoundingBox b = start;
    EXPECT_EQ(o->kind->getBBox(nullptr, o, &b), expect);
    return b;
  }
  Edr_Layout_StaticObject *o;
};

TEST(KindBBox, BoxesGrowByTheWidthsOfTheirDrawnSides) {
  Object box(LayoutObject_Box);
  box.o->u.box.left = {4, {}, 10, 0};
  box.o->u.box.bottom = {4, {}, 20, 0};
  box.o->u.box.right = {0, {}, 30, 0};  // no line: no width
  box.o->u.box.top = {2, {}, 40, 0};
  // The left side moves x0 from 100 to 90, the bottom moves y0 from 100 to 80 and the top moves y1
  // from 200 to 240. The right side has width 30 but no line, so x1 stays at 200. The bottom
  // lowering y0 shows that y grows upwards.
  EXPECT_EQ(box.bbox({100, 100, 200, 200}), (BoundingBox{90, 80, 200, 240}));
  Wasp_Transform *t = nullptr;
  ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &t), 0);
  t->tx = 1000;
  box.o->transform = t;
  // The transform applies to the box after it has grown: 90 + 1000 and 200 + 1000, with y
  // unchanged.
  EXPECT_EQ(box.bbox({100, 100, 200, 200}), (BoundingBox{1090, 80, 1200, 240}));
}

TEST(KindBBox, ClipsKeepTheirBoxAndCostNothing) {
  Object clip(LayoutObject_Clip);
  EXPECT_EQ(clip.bbox({1, 2, 3, 4}), (BoundingBox{1, 2, 3, 4}));
  // Starts at a value other than zero, so that the 0 checked below must have been written by the
  // call.
  int32_t cost = 99;
  EXPECT_EQ(LayoutObject_Clip->cost(nullptr, clip.o, nullptr, nullptr, nullptr, nullptr, &cost), 0);
  EXPECT_EQ(cost, 0);
  EXPECT_EQ(LayoutObject_Clip->draw(nullptr, clip.o, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(KindBBox, PathsAreFilledOrStrokedOrRefused) {
  Object path(LayoutObject_Path);
  Wasp_Path *p = nullptr;
  ASSERT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  ASSERT_EQ(Wasp_Path_moveTo(p, 0, 0), 0);
  ASSERT_EQ(Wasp_Path_lineTo(p, 1000, 0), 0);
  path.o->u.path.path = p;
  // From here the object frees the path, so the test does not destroy p itself.
  path.o->u.path.ownsPath = 1;
  auto *attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  path.o->u.path.attrs = attrs;
  // The attributes are still all zero, which means a fill. A horizontal line then gives a box
  // without height, and no stroke width is added.
  EXPECT_EQ(path.bbox(), (BoundingBox{0, 0, 1000, 0})) << "a fill covers the line's own box";
  attrs->stroked = 1;
  attrs->paint.stroke.width = 200;
  attrs->paint.stroke.mitreLimit = 0x10000;
  BoundingBox stroked = path.bbox();
  // A width of 200 puts 100 on each side of the line at y = 0.
  EXPECT_EQ(stroked.y0, -100) << "half the stroke width on each side";
  EXPECT_EQ(stroked.y1, 100);
  // Only 0 for a fill and 1 for a stroke are accepted; another value is reported as an error
  // instead of being treated as one of the two.
  attrs->stroked = 2;
  path.bbox({}, edr_layout_err::kBadPathAttrs);
}

// A side is pixels * 65536 / resolution, so 48 pixels at 96 give 32768. The resolution is the
// object's own, then the bitmap's, then 96. The clamp acts on pixels before scaling: 40000 becomes
// 32768, which at 32768 dots per inch gives 65536, and the single pixel of height gives 2.
TEST(KindBBox, PicturesScaleByTheirResolutionAndClampAt32768Pixels) {
  displaytest::Installed fakes;
  struct Case {
    int32_t width, height, resolution, bitmapResolution;
    BoundingBox expected;
  };
  const Case cases[] = {
      {96, 48, 96, 72, {0, 0, 65536, 32768}},
      {72, 72, 0, 72, {0, 0, 65536, 65536}} /* the bitmap's own */,
      {96, 96, 0, 0, {0, 0, 65536, 65536}} /* neither: 96 */,
      {40000, 1, 32768, 0, {0, 0, 65536, 2}} /* clamped */,
  };
  for (const Case &c : cases) {
    Object image(LayoutObject_Image);
    Wasp_Bitmap *b = displaytest::makeBitmap(c.width, c.height, c.bitmapResolution);
    image.o->u.image.bitmap = b;
    image.o->u.image.ownsBitmaps = 1;
    image.o->u.image.resolution = c.resolution;
    EXPECT_EQ(image.bbox(), c.expected) << c.width << "x" << c.height << " at " << c.resolution;
  }
  Object url(LayoutObject_ImageUrl);
  url.o->u.imageUrl.width = 10;
  url.o->u.imageUrl.height = 10;
  // 10 * 65536 / 96 is 6826.67, which comes out as 6827.
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 6827, 6827})) << "without an image to ask: 96 dots per inch";
  url.o->u.imageUrl.image = displaytest::make<Image>();
  url.o->u.imageUrl.ownsImage = 1;
  // A display resolution of 0 counts as 1, which avoids a division by zero: 10 * 65536 / 1 is
  // 655360. With 10 dots per inch the same picture gives 65536.
  counters().dispRes = 0;
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 655360, 655360})) << "the image's display resolution, at least 1";
  counters().dispRes = 10;
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 65536, 65536}));
  Wasp_Transform *t = nullptr;
  ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &t), 0);
  // The matrix entries are 16.16 numbers, so 0x20000 doubles x: 65536 becomes 131072. The y range
  // only shifts by -7, to -7 and 65529.
  t->a = 0x20000;
  t->ty = -7;
  url.o->transform = t;
  EXPECT_EQ(url.bbox(), (BoundingBox{0, -7, 131072, 65529}));
}

// Width and height stay zero throughout, so the picture's own box is empty and whatever appears in
// the result comes from the text. Each later case changes one condition and expects the empty box
// again.
TEST(KindBBox, AlternativeTextJoinsAnImageThatHasNoSizeYet) {
  displaytest::Installed fakes;
  Object url(LayoutObject_ImageUrl);
  url.o->u.imageUrl.image = displaytest::make<Image>();
  url.o->u.imageUrl.ownsImage = 1;
  url.o->u.imageUrl.resolution = 96;
  counters().altText = {0, 0, 1000, 500};
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 0, 0})) << "no alternative text, nothing joined";
  url.o->u.imageUrl.altText = u"a picture";
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 21480 + 4276, 3276 + 3776}));
  counters().infoState = 1;
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 0, 0})) << "a decoder in another state draws no text";
  counters().infoState = 0;
  // The measure still has a height of 500 but no width, and that is enough for it to count as
  // empty.
  counters().altText = {0, 0, 0, 500};
  EXPECT_EQ(url.bbox(), (BoundingBox{0, 0, 0, 0})) << "an empty measure adds nothing";
}

TEST(KindBBox, TextAndWidgetsAskTheirServices) {
  {
    // The object is made before the services are installed, so the first call runs without them
    // and the second with them. The inner scope ends both before the UI part installs its own.
    Object text(LayoutObject_Text);
    text.o->u.text.count = 4;
    EXPECT_EQ(text.bbox({5, 5, 5, 5}), (BoundingBox{5, 5, 5, 5})) << "without the layout services nothing changes";
    displaytest::Installed fakes;
    EXPECT_EQ(text.bbox(), (BoundingBox{0, -200, 4000, 800}));
  }
  displaytest::Installed fakes;
  Object ui(LayoutObject_UI);
  // The service would answer with a box of 300 by 100. Getting {1, 1, 1, 1} back shows that this
  // answer is not used while the object has no widget group.
  counters().widgetBox = {0, 0, 300, 100};
  EXPECT_EQ(ui.bbox({1, 1, 1, 1}), (BoundingBox{1, 1, 1, 1})) << "a UI object without a widget group is left alone";
}

}  // namespace
