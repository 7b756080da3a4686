// Static objects: creation with the style's effects, the kind sizes, destruction of what each kind owns,
// moves with fixed axes and sub-containers, and copies of box attributes.
#include "display/staticobject.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display_fakes.h"
#include "style_doc.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using displaytest::counters;
using displaytest::make;

// The tests that loop over kinds take them from here, so a new kind is covered by them only once
// it is added to this list.
const LayoutObject *const kKinds[] = {LayoutObject_Text, LayoutObject_Path,         LayoutObject_Image,
                                      LayoutObject_ImageUrl, LayoutObject_Box,     LayoutObject_Clip,
                                      LayoutObject_UI,   LayoutObject_CompactTable, LayoutObject_CompactPath};

TEST(StaticObject, KindsDifferByPointerAndCreateClearsEverything) {
  // A kind is identified by the address of its operation table. Each pointer may therefore equal
  // only itself, even where two tables hold the same functions.
  for (size_t i = 0; i < std::size(kKinds); i++)
    for (size_t j = 0; j < std::size(kKinds); j++) EXPECT_EQ(kKinds[i] == kKinds[j], i == j);
  EXPECT_NE(LayoutObject_Image, LayoutObject_ImageUrl) << "the two image kinds share operations, not identity";
  for (const LayoutObject *k : kKinds) {
    // The last argument asks for 7 extra bytes behind the object, which the byte check below
    // includes.
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, k, nullptr, nullptr, 7);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, k);
    EXPECT_EQ(o->flags, 4u);
    EXPECT_EQ(o->effects, 0u);
    EXPECT_EQ(o->brightness, 0);
    EXPECT_EQ(o->contrast, 0);
    EXPECT_EQ(o->transform, nullptr);
    int32_t part = Edr_Layout_StaticObject_getStructureSize(k);
    ASSERT_GT(part, 0);
    size_t base = Edr_Layout_StaticObject_getBaseSize(o);
    // The base size counts the common head plus only the part of the union that this kind uses. An
    // object is therefore not to be copied or accessed as if it had the size of the full
    // structure.
    EXPECT_EQ(base, offsetof(Edr_Layout_StaticObject, u) + static_cast<size_t>(part));
    const auto *bytes = reinterpret_cast<const unsigned char *>(o);
    // Starts at the union because the head holds a non-zero kind and flags, and runs 7 past the
    // base size to show that the trailing bytes are cleared too.
    for (size_t b = offsetof(Edr_Layout_StaticObject, u); b < base + 7; b++) EXPECT_EQ(bytes[b], 0) << b;
    Edr_Layout_StaticObject_destroy(o);
  }
  // Has an address that matches none of the known kinds. Its size is -1, and create has to turn
  // that into a null result instead of using it in an allocation size.
  static const LayoutObject bogus = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(Edr_Layout_StaticObject_getStructureSize(&bogus), -1);
  EXPECT_EQ(Edr_Layout_StaticObject_create(nullptr, &bogus, nullptr, nullptr, 0), nullptr);
  Edr_Layout_StaticObject_destroy(nullptr);
}

TEST(StaticObject, InitialiseSetsUpACallersRecord) {
  Edr_Layout_StaticObject o;
  // Fills the record with a pattern first, so that a field which initialise forgot would show up
  // as something other than zero.
  std::memset(&o, 0xAB, sizeof(o));
  Edr_Layout_StaticObject_initialise(&o, LayoutObject_Path);
  EXPECT_EQ(o.kind, LayoutObject_Path);
  EXPECT_EQ(o.flags, 4u);
  EXPECT_EQ(o.next, nullptr);
  EXPECT_EQ(o.u.path.path, nullptr);
  EXPECT_EQ(o.u.path.attrs, nullptr);
  EXPECT_EQ(o.u.path.fill.kind, 0);
  EXPECT_EQ(o.box.x0, 0);
  EXPECT_EQ(o.offsetY, 0);
}

class StyleReading : public StyleDocTest {};

// Each case builds a style, creates a box from it and compares the effects read at creation. The
// same style is tried with and without a state to show that both are needed.
TEST_F(StyleReading, EffectsComeFromTheStyleOnlyWithAStateAndAStyle) {
  displaytest::Installed fakes;
  // There is no Layout_State behind this pointer; it only has to be non-null. The installed fakes
  // stand in for the services that would look at it.
  auto *state = reinterpret_cast<Layout_State *>(this);
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> properties;
    bool withState;
    uint32_t effects;
    int32_t brightness;
    int32_t contrast;
  };
  // Style numbers are 16.16: 0x8000 is 0.5 and 0x20000 is 2. Contrast is measured from 1, so 2
  // gives (2 - 1) * 255 = 255 and 0.5 gives -127.5, stored as -128. Brightness depends on contrast
  // as well: 0.5 gives 255 alone but 382 together with contrast 2.
  const Case cases[] = {
      {"brightness 0.5, no contrast", {number(Edr_Style_PropertyType_WenaxBrightness, 0x8000)}, true, 0, 255, 0},
      {"no state reads nothing", {number(Edr_Style_PropertyType_WenaxBrightness, 0x8000)}, false, 0, 0, 0},
      {"contrast 2, brightness 0.5",
       {number(Edr_Style_PropertyType_WenaxContrast, 0x20000), number(Edr_Style_PropertyType_WenaxBrightness, 0x8000)},
       true, 0, 382, 255},
      {"contrast 0.5", {number(Edr_Style_PropertyType_WenaxContrast, 0x8000)}, true, 0, 0, -128},
      {"greyscale", {keyword(Edr_Style_PropertyType_WenaxGrayscaleEffect, Edr_Style_PropertyValue_On)}, true, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(doc_, &s, nullptr, nullptr), 0);
    for (const Edr_Style_Property &p : c.properties) EXPECT_EQ(Edr_Style_applyProperty(s, &p), 0);
    // The fixture keeps the style from here on, and the loop body does not release it.
    styles_.push_back(s);
    Edr_Layout_StaticObject *o =
        Edr_Layout_StaticObject_create(c.withState ? state : nullptr, LayoutObject_Box, root_, s, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->effects, c.effects);
    EXPECT_EQ(o->brightness, c.brightness);
    EXPECT_EQ(o->contrast, c.contrast);
    // The model object is recorded with or without a state; only the style reading depends on the
    // state.
    EXPECT_EQ(o->object, root_);
    // The stand-in style reader hides everything it is asked about.
    EXPECT_EQ((o->flags & edr_layout_flag::kHidden) != 0, c.withState);
    Edr_Layout_StaticObject_destroy(o);
  }
}

TEST(StaticObject, CreateExCopiesTheItemsFlagBitsNineAndTen) {
  displaytest::Installed fakes;
  Edr_Object *model = reinterpret_cast<Edr_Object *>(&fakes);
  // Two pointer-sized words take the place of an ObjInfo: the model object, then the flag word.
  // The low bits 0xF are set as well, to show that only bits 9 and 10 are carried over.
  const uintptr_t item[] = {reinterpret_cast<uintptr_t>(model), (1u << 9) | (1u << 10) | 0xF};
  Edr_Layout_StaticObject *o =
      Edr_Layout_StaticObject_createEx(nullptr, reinterpret_cast<const ObjInfo *>(item), LayoutObject_Text, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->object, model);
  EXPECT_EQ(o->flags, 4u | edr_layout_flag::kItemFlag9 | edr_layout_flag::kItemFlag10);
  Edr_Layout_StaticObject_destroy(o);
  // An item without a model object and without flags still gives a valid object, with just the
  // default flag.
  const uintptr_t plain[] = {0, 0};
  o = Edr_Layout_StaticObject_createEx(nullptr, reinterpret_cast<const ObjInfo *>(plain), LayoutObject_Text, 0);
  EXPECT_EQ(o->flags, 4u);
  Edr_Layout_StaticObject_destroy(o);
}

TEST(StaticObject, DestroyFreesWhatEachKindOwnsAndNothingElse) {
  displaytest::Installed fakes;
  // Each kind is destroyed once with everything it can own, so the counters hold totals over the
  // whole list. The checks after the borrowed cases expect the image and bitmap totals to be the
  // same.
  for (const LayoutObject *k : kKinds) Edr_Layout_StaticObject_destroy(displaytest::objectOwningEverything(k));
  EXPECT_EQ(counters().attrs, 2) << "text and UI give back their attributes";
  EXPECT_EQ(counters().images, 1);
  EXPECT_EQ(counters().bitmaps, 2);
  EXPECT_EQ(counters().compactParts, 3);

  // What the object does not own stays: characters in its trailing bytes, borrowed images and bitmaps.
  Edr_Layout_StaticObject *text = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 16);
  // Rounds the end of the object up to an even offset, as char16_t needs. At most one of the 16
  // trailing bytes is lost, and three characters take 6, so they fit.
  size_t at = (Edr_Layout_StaticObject_getBaseSize(text) + 1) & ~size_t{1};
  // The characters now point into the object's own allocation. Destroy has to recognise this,
  // because freeing them separately would pass an interior pointer to the allocator.
  text->u.text.characters = reinterpret_cast<char16_t *>(reinterpret_cast<char *>(text) + at);
  text->u.text.count = 3;
  Edr_Layout_StaticObject_destroy(text);
  Wasp_Bitmap *borrowed = displaytest::makeBitmap(2, 2);
  Image *image = make<Image>();
  Edr_Layout_StaticObject *bitmapObject = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Image, nullptr, nullptr, 0);
  // The ownership flag is left at the zero that create gave it, so the bitmap is only borrowed.
  // The same holds for the image of the URL object below.
  bitmapObject->u.image.bitmap = borrowed;
  Edr_Layout_StaticObject_destroy(bitmapObject);
  Edr_Layout_StaticObject *urlObject = Edr_Layout_StaticObject_create(nullptr, LayoutObject_ImageUrl, nullptr, nullptr, 0);
  urlObject->u.imageUrl.image = image;
  Edr_Layout_StaticObject_destroy(urlObject);
  EXPECT_EQ(counters().images, 1);
  EXPECT_EQ(counters().bitmaps, 2);
  // Released by hand, as nobody else owns them, and only after the counter checks, so that these
  // two do not enter the totals.
  displaytest::Fakes::destroyBitmap(borrowed);
  displaytest::Fakes::destroyImage(image);
}

TEST(StaticObject, APathObjectFreesItsFillAttributesDashAndOwnedPath) {
  displaytest::Installed fakes;
  // Runs once with a borrowed path and once with an owned one. Only the path follows ownsPath; the
  // attributes, dash, gradient and transform are handed over in both rounds.
  for (int owns : {0, 1}) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Path, nullptr, nullptr, 0);
    Wasp_Path *path = nullptr;
    ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
    o->u.path.path = path;
    o->u.path.ownsPath = owns;
    o->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
    o->u.path.attrs->stroked = 1;
    auto *dash = static_cast<int32_t *>(Pal_Mem_calloc(3, sizeof(int32_t)));
    dash[2] = -1;
    o->u.path.attrs->paint.stroke.dash = dash;
    o->u.path.fill.kind = edr_layout_fill::kGradient;
    o->u.path.fill.value.gradient = make<Gradient_Fill>();
    ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &o->transform), 0);
    Edr_Layout_StaticObject_destroy(o);
    // A borrowed path is still alive after the object is gone and must be freed here; an owned one
    // has already been freed, and doing it again would be a double free.
    if (!owns) Wasp_Path_destroy(path);
  }
  // One gradient for each round: the fill is destroyed whether or not the path is owned.
  EXPECT_EQ(counters().gradientsDestroyed, 2);
}

// A Box with a fill of each kind; every record starts with one reference.
Edr_Layout_StaticObject *boxWithFill(int32_t kind) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  Edr_Layout_Fill &f = o->u.box.fill;
  // The kind decides which member of value is in use, so each branch below fills in only the
  // member that matches it.
  f.kind = kind;
  if (kind == edr_layout_fill::kSolid) f.value.colour = {1, 2, 3, 255};
  if (kind == edr_layout_fill::kGradient) f.value.gradient = make<Gradient_Fill>();
  if (kind == edr_layout_fill::kImage) {
    f.value.image = static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)));
    // Image and tile records are shared by counting. A new record has to start at 1 for the box
    // that holds it, or the first release would not bring the count to zero.
    f.value.image->references = 1;
    // Selects the url side of the source, which is where the image is then stored.
    f.value.image->sourceIsImage = 1;
    f.value.image->source.url.image = make<Image>();
    f.value.image->source.url.ownsImage = 1;
  }
  // Both tile kinds use the same record and differ only in which image member is valid. The bitmap
  // variant carries an alpha bitmap too, so releasing it frees two bitmaps.
  if (kind == edr_layout_fill::kTileImageUrl || kind == edr_layout_fill::kTileImage) {
    f.value.tile = static_cast<Edr_Layout_FillTile *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_FillTile)));
    f.value.tile->references = 1;
    f.value.tile->ownsImage = 1;
    if (kind == edr_layout_fill::kTileImageUrl) {
      f.value.tile->image.url.image = make<Image>();
    } else {
      f.value.tile->image.bitmap.bitmap = displaytest::makeBitmap(3, 3);
      f.value.tile->image.bitmap.alpha = displaytest::makeBitmap(3, 3);
    }
  }
  return o;
}

TEST(StaticObject, CopiedBoxAttributesOwnGradientsAndShareCountedImageRecords) {
  displaytest::Installed fakes;
  struct Case {
    int32_t kind;
    int copies;
    int images;
    int bitmaps;
    int gradients;
  };
  // The columns are gradient copies made, then images, bitmaps and gradients released once both
  // boxes are gone. A gradient is duplicated, so one copy leads to two destructions. Image and
  // tile records are shared, so their contents are released once, however many boxes used them.
  const Case cases[] = {
      {edr_layout_fill::kNone, 0, 0, 0, 0},          {edr_layout_fill::kSolid, 0, 0, 0, 0},
      {edr_layout_fill::kGradient, 1, 0, 0, 2},      {edr_layout_fill::kImage, 0, 1, 0, 0},
      {edr_layout_fill::kTileImageUrl, 0, 1, 0, 0},  {edr_layout_fill::kTileImage, 0, 0, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // The fakes stay installed for the whole loop, so the counts of the previous case have to be
    // cleared.
    counters().reset();
    Edr_Layout_StaticObject *a = boxWithFill(c.kind);
    Edr_Layout_StaticObject *b = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    a->u.box.left = {4, {9, 9, 9, 255}, 100, 0};
    ASSERT_EQ(Edr_Layout_BoxAttrs_copy(&b->u.box, &a->u.box), 0);
    EXPECT_EQ(b->u.box.left.width, 100);
    EXPECT_EQ(counters().gradientsCopied, c.copies);
    if (c.kind == edr_layout_fill::kGradient) {
      EXPECT_NE(b->u.box.fill.value.gradient, a->u.box.fill.value.gradient);
    }
    // The original goes first to test the sharing: the record's count went from 1 to 2 with the
    // copy, falls back to 1 here, and reaches 0 only when the second box is destroyed.
    Edr_Layout_StaticObject_destroy(a);
    EXPECT_EQ(counters().images + counters().bitmaps, 0) << "the copy still holds the record";
    Edr_Layout_StaticObject_destroy(b);
    EXPECT_EQ(counters().images, c.images);
    EXPECT_EQ(counters().bitmaps, c.bitmaps);
    EXPECT_EQ(counters().gradientsDestroyed, c.gradients);
  }
}

TEST(StaticObject, MovesFollowFixedAxesAndCarrySubContainers) {
  displaytest::Installed fakes;
  struct Case {
    uint32_t fixed;
    int32_t x;
    int32_t y;
  };
  // Each case starts at offset (5, 7) and is moved by (10, -10). A free axis ends at 15 or -3,
  // while a fixed one keeps its 5 or 7.
  for (const Case &c : {Case{0, 15, -3}, Case{edr_layout_flag::kFixedX, 5, -3}, Case{edr_layout_flag::kFixedY, 15, 7},
                        Case{edr_layout_flag::kFixedX | edr_layout_flag::kFixedY, 5, 7}}) {
    Edr_Layout_StaticObject *box = boxWithFill(edr_layout_fill::kGradient);
    box->box = {0, 0, 100, 50};
    box->offsetX = 5;
    box->offsetY = 7;
    box->flags |= c.fixed;
    auto *sub = static_cast<DisplayCont *>(Pal_Mem_calloc(1, sizeof(DisplayCont)));
    // Deliberately unlike the box that holds it, so that the check after the move can tell a box
    // taken from the parent from one that was merely shifted.
    sub->box = {0, 0, 1, 1};
    Edr_Layout_StaticObject *child = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 0);
    sub->first.objects = child;
    Wasp_Path *clipPath = nullptr;
    ASSERT_EQ(Wasp_Path_create(&clipPath, Wasp_Path_DefaultResolution), 0);
    const BoundingBox square = {0, 0, 10, 10};
    ASSERT_EQ(Wasp_Path_box(clipPath, &square), 0);
    Edr_Layout_Clip clip = {1, nullptr, 0, 0, nullptr, clipPath, 0};
    // The clip entry is a local variable and its path belongs to the test, so the container must
    // not be destroyed as an owner of them. It is taken apart by hand below.
    sub->clipList = &clip;
    box->u.box.subContainer = sub;
    Edr_Layout_StaticObject_moveByOffset(box, 10, -10);
    EXPECT_EQ(box->offsetX, c.x);
    EXPECT_EQ(box->offsetY, c.y);
    // The distance actually moved: 10 and -10 on free axes, 0 on a fixed one. The child and the
    // clip path have to move by this amount and not by the one requested.
    int32_t dx = c.x - 5;
    int32_t dy = c.y - 7;
    if (dx != 0 || dy != 0) {
      // The container's box is set from the parent's box at its new offset, not shifted from its
      // old value. With both axes free that is {15, -3, 115, 47}.
      EXPECT_EQ(sub->box, (BoundingBox{c.x, c.y, c.x + 100, c.y + 50})) << "the container follows the box";
      EXPECT_EQ(child->offsetX, dx);
      EXPECT_EQ(child->offsetY, dy);
      BoundingBox moved;
      ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, clipPath, &moved), 0);
      EXPECT_EQ(moved.x0, dx);
      EXPECT_EQ(moved.y0, dy);
    } else {
      EXPECT_EQ(sub->box, (BoundingBox{0, 0, 1, 1})) << "both axes fixed: nothing moves";
    }
    EXPECT_EQ(counters().gradientMoves, 0) << "the gradient of a box with a sub-container stays";
    Edr_Layout_StaticObject_destroy(child);
    Wasp_Path_destroy(clipPath);
    Pal_Mem_free(sub);
    // Clears the pointer to the memory just freed before the box is used again. It also sets up
    // the second move, which needs a box without a sub-container.
    box->u.box.subContainer = nullptr;
    Edr_Layout_StaticObject_moveByOffset(box, 1, 1);
    // Without a sub-container the gradient moves along, once for each move of the box. With both
    // axes fixed there is no movement, so the gradient is not touched either.
    EXPECT_EQ(counters().gradientMoves, c.fixed == (edr_layout_flag::kFixedX | edr_layout_flag::kFixedY) ? 0 : 1);
    // The same fakes serve all four rounds, and the next one expects to find no gradient moves
    // after its first step.
    counters().gradientMoves = 0;
    Edr_Layout_StaticObject_destroy(box);
  }
}

}  // namespace
