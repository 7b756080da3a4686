// Images in layout: scaling to a target size and by the style, flips and quarter turns, placement on the
// line (or back to the next one), cropped bitmaps under their clip, and inline-scale groups fitting their
// picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/block.h"
#include "layout/images.h"
#include "layout/inline.h"
#include "layout/text.h"
#include "positioned_fixture.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// Fixture for images placed on an inline line. Each test gets an empty inline list on a line three
// inches wide, which the calls under test fill while they move state_->current.lineStartX; line()
// then reads the stored objects back. Objects from image() take another path: the tests here never
// put them into that list, so made_ keeps them until TearDown.
class ImagesTest : public positioned_test::PositionedTest {
 protected:
  // The base SetUp has to run first, as state_ is used right after it. lineEndX and lineWidth
  // describe the same three inch line and are to be changed together; several tests rely on a 4
  // inch image being wider than it.
  void SetUp() override {
    PositionedTest::SetUp();
    state_->inlineList = Edr_Layout_List_create();
    ASSERT_NE(state_->inlineList, nullptr);
    state_->current.lineStartX = 0;
    state_->current.lineEndX = 3 * kInch;
    state_->lineWidth = 3 * kInch;
    // 128 by 64 pixels at 64 dpi: 2 by 1 inches.
    ASSERT_EQ(Wasp_Bitmap_create(&bitmap_, 128, 64, Wasp_Format_B5G6R5, 64), 0);
  }
  // The order matters: the list's content goes before the list, the objects built over bitmap_ go
  // before the bitmap, and the base comes last because state_ is still in use until then.
  void TearDown() override {
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_destroy(state_->inlineList);
    // Cleared so that the base TearDown cannot reach the destroyed list through state_.
    state_->inlineList = nullptr;
    for (Edr_Layout_StaticObject *o : made_) Edr_Layout_StaticObject_destroy(o);
    Wasp_Bitmap_destroy(bitmap_);
    PositionedTest::TearDown();
  }
  // An Image object of the fixture's bitmap, destroyed by the fixture.
  Edr_Layout_StaticObject *image(Edr_Style_Context *s = nullptr) {
    // EXPECT is used since an ASSERT cannot return from a function that gives back a value. A
    // failure therefore shows up as a null result, which is not recorded in made_.
    Edr_Layout_StaticObject *o = nullptr;
    EXPECT_EQ(Layout_makeImageObjectFromBitmap(state_, bitmap_, nullptr, s, nullptr, nullptr, &o), 0);
    if (o != nullptr) made_.push_back(o);
    return o;
  }
  // Flattens the inline list in its own order: the sublists one after another, and the objects of
  // each by their next pointers. The pointers are borrowed and hold only until the list's content
  // is destroyed.
  std::vector<Edr_Layout_StaticObject *> line() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_SubList *l = state_->inlineList->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back(o);
    return out;
  }
  // The size comes from the box alone; offsetX and offsetY, which place the object, play no part
  // in it. An object can thus be shifted without any change here.
  int32_t width(const Edr_Layout_StaticObject *o) const { return o->box.x1 - o->box.x0; }
  int32_t height(const Edr_Layout_StaticObject *o) const { return o->box.y1 - o->box.y0; }

  Wasp_Bitmap *bitmap_ = nullptr;
  // Objects owned by the fixture, apart from those the inline list owns. An object must not be in
  // both, or TearDown would destroy it twice.
  std::vector<Edr_Layout_StaticObject *> made_;
};

TEST_F(ImagesTest, AnObjectScalesToTheSizesGiven) {
  struct Case {
    int32_t w, h;           // -1: not given
    int32_t width, height;  // the result
  } cases[] = {
      {4 * kInch, -1, 4 * kInch, 2 * kInch},  // a width alone keeps the proportions
      {-1, 3 * kInch, 6 * kInch, 3 * kInch},  // so does a height alone
      {kInch, 3 * kInch, kInch, 3 * kInch},   // both stretch it
      {-1, -1, 2 * kInch, kInch},             // neither leaves it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // A new object for each case, because the transform changes the box in place. On a shared
    // object the last case would find the stretched 1 by 3 inches of the case before it and not
    // the natural 2 by 1.
    Edr_Layout_StaticObject *o = image();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Layout_StaticObject_transform(ctx_, o, c.w, c.h), 0);
    EXPECT_EQ(width(o), c.width);
    EXPECT_EQ(height(o), c.height);
  }
}

// The limit is a widest width, with 0 for none: the first case keeps its 4 inches. An image
// without a size in its style ignores the limit and stays 2 inches wide under a limit of 1. A
// sized one is cut from 4 to 3 inches, and its height follows at 2 to 1, giving 1.5 inches.
TEST_F(ImagesTest, TheStyleSizesAnImageAndALimitOnlyNarrowsASizedOne) {
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int32_t limit;
    int32_t width, height;
  } cases[] = {
      {"width alone", {length(P::Edr_Style_PropertyType_Width, 4 * kInch)}, 0, 4 * kInch, 2 * kInch},
      {"no size and a limit", {}, kInch, 2 * kInch, kInch},
      {"width narrowed by the limit",
       {length(P::Edr_Style_PropertyType_Width, 4 * kInch)},
       3 * kInch,
       3 * kInch,
       3 * kInch / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    // Applied to an empty style made for this case, so that no size carries over from the case
    // before.
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    Edr_Layout_StaticObject *o = image();
    ASSERT_EQ(Layout_applyScalingToImage(state_, s, o, c.limit, 1), 0);
    EXPECT_EQ(width(o), c.width);
    EXPECT_EQ(height(o), c.height);
  }
}

// A quarter turn swaps the sides, so 2 by 1 inches become 1 by 2; half turns and flips keep them.
// An angle that is no multiple of 90 is not an error: the call returns 0 and leaves the object
// without a transform.
TEST_F(ImagesTest, QuarterTurnsAndFlipsComposeOntoTheImagesTransform) {
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    bool turned;
    int32_t width, height;
    // False only leaves the corner unchecked, as for the quarter turn.
    bool inPlace;  // the box keeps its corner at the origin
  } cases[] = {
      {"a quarter turn", {number(P::Edr_Style_PropertyType_Drawing_rotation, 90)}, true, kInch, 2 * kInch, false},
      {"a half turn", {number(P::Edr_Style_PropertyType_Drawing_rotation, 180)}, true, 2 * kInch, kInch, true},
      {"45 degrees is no quarter turn",
       {number(P::Edr_Style_PropertyType_Drawing_rotation, 45)},
       false,
       2 * kInch,
       kInch,
       true},
      {"mirrored",
       {keyword(P::Edr_Style_PropertyType_Drawing_flip, V::Edr_Style_PropertyValue_Left)},
       true,
       2 * kInch,
       kInch,
       true},
      {"mirrored both ways",
       {keyword(P::Edr_Style_PropertyType_Drawing_flip, V::Edr_Style_PropertyValue_Both)},
       true,
       2 * kInch,
       kInch,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    Edr_Layout_StaticObject *o = image();
    ASSERT_EQ(Layout_Image_applyFlipRotate(ctx_, s, o), 0);
    EXPECT_EQ(o->transform != nullptr, c.turned);
    EXPECT_EQ(width(o), c.width);
    EXPECT_EQ(height(o), c.height);
    if (c.inPlace) {
      EXPECT_EQ(o->box.x0, 0);
      EXPECT_EQ(o->box.y0, 0);
    }
  }
}

// The return code alone does not tell whether the image was stored: both calls give
// kLayout_DoesNotFit for a 4 inch image on a 3 inch line, but only the second one adds an object.
// A caller has to look at the placed object as well.
TEST_F(ImagesTest, AnImageWiderThanTheRestOfTheLineWaitsForTheNextOne) {
  Edr_Object *g = group({length(P::Edr_Style_PropertyType_Width, 4 * kInch)});
  bitmap(g, 128, 64, 64);
  Edr_Object *leaf = Edr_getGroupData(g)->firstChild;
  ObjInfo item{};
  item.object = leaf;
  item.style = style({length(P::Edr_Style_PropertyType_Width, 4 * kInch)});
  // The line holds something already: the image goes back for the next line.
  state_->current.lineStartX = kInch;
  EXPECT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, nullptr, nullptr), kLayout_DoesNotFit);
  EXPECT_TRUE(line().empty());
  // On an empty line of a paged flow it is placed all the same, and the line ends after it.
  state_->current.lineStartX = 0;
  // One past the maximum, so the item has used up its returns to the queue and would otherwise
  // wait for a wide enough line without end.
  item.repeatCount = kLayout_MaxImageRequeues + 1;
  Edr_Layout_StaticObject *placed = nullptr;
  int32_t w = 0;
  EXPECT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, &placed, &w), kLayout_DoesNotFit);
  ASSERT_EQ(line().size(), 1u);
  EXPECT_EQ(placed, line()[0]);
  EXPECT_EQ(w, 4 * kInch);
  // The position moves by the full width, to 4 inches, and so ends beyond the line's end at 3.
  EXPECT_EQ(state_->current.lineStartX, 4 * kInch);
}

TEST_F(ImagesTest, AnImageTooWideForAnEmptyLineIsScaledDownInReflowedFlows) {
  Edr_Object *g = group();
  bitmap(g, 128, 64, 64);
  ObjInfo item{};
  item.object = Edr_getGroupData(g)->firstChild;
  item.style = style({length(P::Edr_Style_PropertyType_Width, 4 * kInch)});
  // This mode makes the difference to the test before: the same 4 inch width on an empty 3 inch
  // line is now scaled to fit, and the call returns 0 with no count of requeues set.
  state_->flowMode = 2;
  Edr_Layout_StaticObject *placed = nullptr;
  EXPECT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, &placed, nullptr), 0);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(width(placed), 3 * kInch);
  EXPECT_EQ(height(placed), 3 * kInch / 2) << "the height follows the width";
  EXPECT_EQ(state_->current.lineStartX, 3 * kInch);

  // Inside a text box of a reflowed flow the picture stays as it is.
  state_->current.lineStartX = 0;
  state_->inTextBox = 1;
  EXPECT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, &placed, nullptr), 0);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(width(placed), 4 * kInch);
  state_->inTextBox = 0;
  state_->flowMode = 0;
}

// Turning about the origin moves the picture off its place, and the translation brings it back. A
// half turn puts the 2 by 1 inch box at -2 to 0 across and -1 to 0 up, so it needs 2 and 1 inches.
// A turn taking (x, y) to (-y, x) covers -1 to 0 and 0 to 2; adding 1 and -1 gives 0 to 1 and -1
// to 1, which keeps the left and top edges.
TEST_F(ImagesTest, AQuarterTurnShiftsThePictureBackOntoItsCorner) {
  struct Case {
    int32_t degrees;
    int32_t tx, ty;
  } cases[] = {{90, kInch, -kInch}, {180, 2 * kInch, kInch}, {270, 0, kInch}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    Edr_Layout_StaticObject *o = image();
    ASSERT_EQ(Layout_Image_applyFlipRotate(ctx_, style({number(P::Edr_Style_PropertyType_Drawing_rotation, c.degrees)}), o),
              0);
    ASSERT_NE(o->transform, nullptr);
    EXPECT_EQ(o->transform->tx, c.tx);
    EXPECT_EQ(o->transform->ty, c.ty);
  }
}

TEST_F(ImagesTest, ImagesOfTurnedContentBecomePathsFilledWithThePicture) {
  Edr_Object *g = group();
  bitmap(g, 128, 64, 64);
  ObjInfo item{};
  item.object = Edr_getGroupData(g)->firstChild;
  // A tenth as a fraction of 0x10000: 6553 of 65536, rounded down.
  const int32_t tenth = 0x1999;
  item.style = style({number(P::Edr_Style_PropertyType_ClipLeft, tenth), number(P::Edr_Style_PropertyType_ClipRight, tenth),
                      number(P::Edr_Style_PropertyType_ClipTop, tenth), number(P::Edr_Style_PropertyType_ClipBottom, tenth),
                      length(P::Edr_Style_PropertyType_Width, kInch), length(P::Edr_Style_PropertyType_Height, kInch)});
  // Set by hand around the one call, in place of a walk that meets turned content, and taken back
  // at once so that it marks this item only.
  state_->turnedItem = 1;
  Edr_Layout_StaticObject *placed = nullptr;
  ASSERT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, &placed, nullptr), 0);
  state_->turnedItem = 0;
  EXPECT_EQ(placed, nullptr) << "the image object itself is not stored";
  std::vector<Edr_Layout_StaticObject *> l = line();
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0]->kind, LayoutObject_Path);
  const Edr_Layout_Fill &fill = l[0]->u.path.fill;
  ASSERT_EQ(fill.kind, edr_layout_fill::kImage);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fill.value.image->crop[i], tenth) << "side " << i;
  // Zero means that source.bitmap is the part to read; pictures from an image URL set 1 and use
  // source.url.
  EXPECT_EQ(fill.value.image->sourceIsImage, 0);
  // The fill points at the leaf's own bitmap and not at a copy, so the leaf's data must outlive
  // the path.
  EXPECT_EQ(fill.value.image->source.bitmap.bitmap, Edr_getBitmapData(item.object)->bitmaps[0]);
  // The crop leaves the path at the styled inch by inch. An upright cropped bitmap is handled
  // differently: it is enlarged and put under a clip.
  EXPECT_EQ(width(l[0]), kInch);
  EXPECT_EQ(height(l[0]), kInch);
  EXPECT_EQ(state_->current.lineStartX, kInch);
}

// The rectangle runs from 1 to 4 inches across and from -2 to -1 up, so the 2 by 1 inch picture is
// stretched to 3 by 1 without keeping its proportions. The object's offset is the rectangle's low
// corner, and the attribute byte travels in the object's flags.
TEST_F(ImagesTest, AnImageObjectForARectangleIsScaledToIt) {
  const BoundingBox rect = {kInch, -2 * kInch, 4 * kInch, -kInch};
  Edr_Layout_StaticObject *o = nullptr;
  ASSERT_EQ(Layout_createImageObjFromBitmap(ctx_, bitmap_, nullptr, nullptr, 0x5A, &rect, &o), 0);
  // The caller owns the object but the object does not own the bitmap, so the fixture destroys
  // both, the object first.
  made_.push_back(o);
  EXPECT_EQ(o->kind, LayoutObject_Image);
  EXPECT_EQ(o->u.image.ownsBitmaps, 0);
  EXPECT_EQ(o->offsetX, kInch);
  EXPECT_EQ(o->offsetY, -2 * kInch);
  EXPECT_EQ(width(o), 3 * kInch);
  EXPECT_EQ(height(o), kInch);
  EXPECT_EQ((o->flags & edr_layout_flag::kImageAttributeMask) >> edr_layout_flag::kImageAttributeShift, 0x5Au);
  // One side of zero length is enough to make the rectangle empty, even with a height of an inch.
  // The caller gets a code of its own for this and no object.
  const BoundingBox empty = {0, 0, 0, kInch};
  Edr_Layout_StaticObject *none = nullptr;
  EXPECT_EQ(Layout_createImageObjFromBitmap(ctx_, bitmap_, nullptr, nullptr, 0, &empty, &none), kLayout_ImageNothing);
  EXPECT_EQ(none, nullptr);
}

// A quarter cut from each side leaves half the picture to fill the styled inch, so the whole is
// drawn 1 / (1 - 1/4 - 1/4) = 2 inches wide. The quarter cut on the left is then half an inch of
// that, which is the shift to the left.
TEST_F(ImagesTest, ACroppedBitmapIsDrawnLargerUnderAClipOfItsSize) {
  Edr_Object *g = group();
  bitmap(g, 128, 64, 64);
  ObjInfo item{};
  item.object = Edr_getGroupData(g)->firstChild;
  item.style =
      style({number(P::Edr_Style_PropertyType_ClipLeft, 0x4000), number(P::Edr_Style_PropertyType_ClipRight, 0x4000),
             length(P::Edr_Style_PropertyType_Width, kInch), length(P::Edr_Style_PropertyType_Height, kInch)});
  ASSERT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, nullptr, nullptr), 0);
  std::vector<Edr_Layout_StaticObject *> l = line();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(width(l[0]), 2 * kInch) << "a half cut away: twice as wide";
  EXPECT_EQ(l[0]->offsetX, -kInch / 2) << "shifted left by the quarter cut away on its left";
  EXPECT_EQ(state_->current.lineStartX, kInch) << "the line advances by the clip's width";
  bool clipped = false;
  // The clip belongs to the sublist and not to the object, so the sublist that starts with the
  // picture has to be found first.
  for (Edr_Layout_SubList *s = state_->inlineList->first; s != nullptr; s = s->next)
    if (s->first == l[0]) clipped = s->clipList != nullptr;
  EXPECT_TRUE(clipped);

  // Cut away entirely, or more than entirely, nothing is placed.
  for (int32_t cut : {0x8000, 0x9000}) {
    SCOPED_TRACE(cut);
    item.style =
        style({number(P::Edr_Style_PropertyType_ClipLeft, cut), number(P::Edr_Style_PropertyType_ClipRight, cut),
               length(P::Edr_Style_PropertyType_Width, kInch), length(P::Edr_Style_PropertyType_Height, kInch)});
    ASSERT_EQ(Layout_processBitmap(state_, nullptr, &item, INT32_MAX, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(line().size(), 1u);
  }
}

TEST_F(ImagesTest, AnInlineScaleGroupFitsItsPictureIntoItsSize) {
  // The group's objects hold no handles of their own, as a walk over the tree meets them.
  Edr_Object *g = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
  bitmap(g, 128, 64, 64);
  ObjInfo item{};
  item.object = g;
  // The item's style needs a parent, since the display of a parentless style turns into a block
  // and the group would no longer be laid out inline.
  Edr_Style_Context *parent = style({});
  item.style =
      style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_WenaxInlineScale),
             length(P::Edr_Style_PropertyType_Width, kInch), length(P::Edr_Style_PropertyType_Height, 3 * kInch)},
            0, parent);
  // From here on the group lives only through its place under root_, and g stays usable because
  // the document still holds it.
  Edr_Obj_releaseHandle(doc_, g);
  int atLineStart = 1, skip = 0;
  ASSERT_EQ(Layout_processInlineObject(state_, nullptr, nullptr, 0, &item, 3 * kInch, &atLineStart, &skip, 0), 0);
  // Behind the picture the group's border object stands for the sized group.
  std::vector<Edr_Layout_StaticObject *> l = line();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]->kind, LayoutObject_Box);
  EXPECT_EQ(l[0]->object, g);
  EXPECT_EQ(l[1]->kind, LayoutObject_Image) << "the picture, not an empty box in its place";
  // The picture takes both sizes of the group, 1 by 3 inches, and so gives up its own proportions
  // of 2 to 1.
  EXPECT_EQ(width(l[1]), kInch);
  EXPECT_EQ(height(l[1]), 3 * kInch);
}

}  // namespace
