// Images in layout that decode on demand: image-URL leaves of turned content as picture-filled paths,
// image objects decoded for a rectangle, the widths images report to content measurement, and pictures of
// positioned content under a turning transform.
#include <gtest/gtest.h>

#include <vector>

#include "display/services.h"
#include "image/image.h"
#include "layout/contentwidths.h"
#include "layout/images.h"
#include "wasp/bitmap.h"
#include "fill_fixture.h"

namespace {

using P = Edr_Style_PropertyType;

// Fixture for pictures behind an image URL. It lays them on an empty line of six inches, wide
// enough for every picture here, so that no result depends on the line running out. The base
// supplies the pictures, the leaves that show them and the walk over positioned content; the tests
// read either the inline list or the main list of state_.
class ImageUrlTest : public fill_test::FillTest {
 protected:
  void SetUp() override {
    FillTest::SetUp();
    state_->inlineList = Edr_Layout_List_create();
    ASSERT_NE(state_->inlineList, nullptr);
    state_->current.lineStartX = 0;
    state_->current.lineEndX = 6 * kInch;
    state_->lineWidth = 6 * kInch;
  }
  // The list goes while state_ still exists, and the pointer is cleared before the base tears the
  // state down.
  void TearDown() override {
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_destroy(state_->inlineList);
    state_->inlineList = nullptr;
    FillTest::TearDown();
  }
  // An image-URL leaf of a 2 by 1 inch picture in a group of its own.
  ObjInfo leaf(std::initializer_list<Edr_Style_Property> props) {
    // A group for each leaf keeps the leaves of different cases from becoming siblings. The style
    // is set on the item alone and not on the objects in the tree, so only code that reads the
    // item sees it.
    Edr_Object *g = group();
    ObjInfo item{};
    item.object = show(g, picture(192, 96));
    item.style = style(props);
    return item;
  }
  std::vector<Edr_Layout_StaticObject *> line() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_SubList *l = state_->inlineList->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back(o);
    return out;
  }
};

// The sign decides where a crop goes. Positive crops move into the fill's own crop and leave the
// source uncropped; negative ones stay with the source and the fill's crop is 0. The path measures
// 2 by 1 inches either way.
TEST_F(ImageUrlTest, TurnedContentTakesPositiveCropsIntoThePicturesFill) {
  const int32_t tenth = 0x1999;
  struct Case {
    const char *name;
    int32_t crop;
    int32_t fillCrop, objectCrop;
  } cases[] = {{"a tenth cut from every side", tenth, tenth, 0}, {"a negative crop stays on the picture", -tenth, 0, -tenth}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty list and an empty line, so the single object found later can
    // only be the path of this case.
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_clear(state_->inlineList);
    state_->current.lineStartX = 0;
    ObjInfo item = leaf({number(P::Edr_Style_PropertyType_ClipLeft, c.crop),
                         number(P::Edr_Style_PropertyType_ClipRight, c.crop),
                         number(P::Edr_Style_PropertyType_ClipTop, c.crop),
                         number(P::Edr_Style_PropertyType_ClipBottom, c.crop)});
    state_->turnedItem = 1;
    Edr_Layout_StaticObject *placed = nullptr;
    ASSERT_EQ(Layout_processImage(state_, nullptr, &item, INT32_MAX, 0, 1, &placed, nullptr), 0);
    state_->turnedItem = 0;
    EXPECT_EQ(placed, nullptr);
    std::vector<Edr_Layout_StaticObject *> l = line();
    ASSERT_EQ(l.size(), 1u) << "a path and no image object";
    ASSERT_EQ(l[0]->kind, LayoutObject_Path);
    ASSERT_EQ(l[0]->u.path.fill.kind, edr_layout_fill::kImage);
    const Edr_Layout_ImageFill *fill = l[0]->u.path.fill.value.image;
    EXPECT_EQ(fill->sourceIsImage, 1);
    // The fill shares the leaf's image by pointer, so the picture is not decoded or copied into
    // the path.
    EXPECT_EQ(fill->source.url.image, Edr_getImageUrlData(item.object)->image);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(fill->crop[i], c.fillCrop) << "side " << i;
      EXPECT_EQ(fill->source.url.crop[i], c.objectCrop) << "side " << i;
    }
    EXPECT_EQ(l[0]->box.x1 - l[0]->box.x0, 2 * kInch);
    EXPECT_EQ(l[0]->box.y1 - l[0]->box.y0, kInch);
  }
}

// The picture of 96 by 48 pixels is scaled to a box of 2 by 1 inches while the decoded bitmap
// keeps its 96 pixels: only the box changes, not the pixels. The copy belongs to the object, which
// is why it outlives the image.
TEST_F(ImageUrlTest, AnImageObjectForARectangleOwnsItsDecodedCopy) {
  // Owned bitmaps go through the bitmap services, which the renderer installs in the engine.
  static const Edr_Layout_BitmapServices kBitmaps = {Wasp_Bitmap_destroy, nullptr};
  Edr_Layout_installBitmapServices(&kBitmaps);
  Image *image = picture(96, 48);
  const BoundingBox rect = {0, -kInch, 2 * kInch, 0};
  Edr_Layout_StaticObject *o = nullptr;
  ASSERT_EQ(Layout_createImageObj(ctx_, image, root_, 0, &rect, &o), 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->kind, LayoutObject_Image);
  EXPECT_EQ(o->u.image.ownsBitmaps, 1);
  ASSERT_NE(o->u.image.bitmap, nullptr);
  EXPECT_EQ(o->u.image.bitmap->width, 96);
  EXPECT_EQ(o->box.x1 - o->box.x0, 2 * kInch);
  EXPECT_EQ(o->box.y1 - o->box.y0, kInch);
  EXPECT_EQ(o->offsetY, -kInch);
  // The object keeps its pixels when the image goes.
  Image_destroy(image);
  EXPECT_EQ(o->u.image.bitmap->height, 48);
  // Destroyed while the services are still installed, because the object's own bitmap is released
  // through them. Taking the services out first would leave it without its destroy function.
  Edr_Layout_StaticObject_destroy(o);
  Edr_Layout_installBitmapServices(nullptr);
}

// Minimum and maximum are equal because a picture cannot be broken over lines. Margins count
// towards both: 2 inches and two quarters give 2.5. A percentage is not resolved here, so 50
// percent reports the natural 2 inches and not 1.
TEST_F(ImageUrlTest, AnImageReportsItsSizedWidthWithItsEdgesAsOneRun) {
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int32_t width;
  } cases[] = {
      {"natural size", {}, 2 * kInch},
      {"its width", {length(P::Edr_Style_PropertyType_Width, 3 * kInch)}, 3 * kInch},
      {"a percentage keeps the natural size", {percent(P::Edr_Style_PropertyType_Width, 50 << 16)}, 2 * kInch},
      {"with margins",
       {length(P::Edr_Style_PropertyType_MarginLeft, kInch / 4), length(P::Edr_Style_PropertyType_MarginRight, kInch / 4)},
       2 * kInch + kInch / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ObjInfo item = leaf({});
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    item.style = s;
    WidthsState w;
    // Started afresh for each case, so that the widths come from this one image and not from those
    // measured earlier.
    WidthsState_initialise(&w, state_, nullptr);
    ASSERT_EQ(Layout_Image_getWidth(&w, &item), 0);
    EXPECT_EQ(w.minimum, c.width);
    EXPECT_EQ(w.maximum, c.width);
  }
  // A bitmap leaf, or an image without information, measures nothing.
  WidthsState w;
  WidthsState_initialise(&w, state_, nullptr);
  ObjInfo none{};
  // The root is not an image leaf, so there is nothing to measure: the call still succeeds and the
  // widths keep their starting value.
  none.object = root_;
  EXPECT_EQ(Layout_Image_getWidth(&w, &none), 0);
  EXPECT_EQ(w.maximum, 0);
}

// Only a matrix that turns or skews needs the path. The skew has a quarter, 0x4000 of 0x10000, off
// the diagonal; the scale by two has zeros there and stays an image object. Both keep a transform
// on the object they place.
TEST_F(ImageUrlTest, APictureUnderATurningTransformBecomesAFilledPath) {
  struct Case {
    const char *name;
    Edr_Style_Matrix m;
    LayoutObject const *kind;
  } cases[] = {
      {"a skew", {0x10000, 0x4000, 0, 0x10000, 0, 0}, LayoutObject_Path},
      {"a plain scale", {0x20000, 0, 0, 0x20000, 0, 0}, LayoutObject_ImageUrl},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The walk stores positioned content in state_->list, so this is the list to empty between
    // cases, and not the inline one.
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Object *g = group();
    Edr_Style_Property t;
    Edr_Style_clearProperty(&t);
    // The rule keeps a copy of its own.
    auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    *m = c.m;
    Edr_Style_setPropertyTransform(&t, P::Edr_Style_PropertyType_WenaxTransform, m);
    // The group has to be built before the property is destroyed, since its rule takes the matrix
    // from t.
    Edr_Object *turned = group({t}, g);
    Edr_Style_destroyProperty(&t);
    show(turned, picture(192, 96));
    ASSERT_EQ(walk(g, 0, 0), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].object->kind, c.kind);
    EXPECT_NE(p[0].object->transform, nullptr);
    EXPECT_EQ(state_->turnedItem, 0) << "the mark lasts for the item alone";
  }
}

}  // namespace
