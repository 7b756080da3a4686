// Layout's containers and boxes: making containers, the invalid layout box and joins, giving an object a
// transform, and destroying a long chain holding everything a container can own.
#include "layoutstore/container.h"

#include <gtest/gtest.h>

#include <climits>

#include "display/clip.h"
#include "display_fakes.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using displaytest::counters;
using displaytest::make;
using displaytest::makeBitmap;

constexpr BoundingBox kInvalid = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};

TEST(LayoutBox, TheInvalidBoxTakesWhatIsJoinedAndJoinsAsNothing) {
  BoundingBox b;
  Layout_Box_invalidate(&b);
  EXPECT_EQ(b, kInvalid);
  EXPECT_FALSE(Layout_Box_valid(&b));
  BoundingBox almost = {INT_MIN, INT_MIN, INT_MIN, 0};
  EXPECT_TRUE(Layout_Box_valid(&almost));
  const BoundingBox one = {10, 10, 20, 20};
  Layout_Box_join(&b, &one);
  EXPECT_EQ(b, one);
  Layout_Box_join(&b, &kInvalid);
  EXPECT_EQ(b, one);
  const BoundingBox two = {-5, 15, 12, 40};
  Layout_Box_join(&b, &two);
  EXPECT_EQ(b, (BoundingBox{-5, 10, 20, 40}));
}

TEST(LayoutBox, AnObjectJoinsItsPageBoxCutToTheClip) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  o->box = {0, 0, 100, 100};
  o->offsetX = 1000;
  o->offsetY = -50;
  struct Case {
    const BoundingBox *clip;
    BoundingBox object;
  };
  const BoundingBox clip = {50, 50, 500, 500};
  for (const Case &c : {Case{nullptr, {1000, -50, 1100, 50}}, Case{&kInvalid, {1000, -50, 1100, 50}},
                        Case{&clip, {1050, 0, 1100, 50}}}) {
    BoundingBox b;
    Layout_Box_invalidate(&b);
    BoundingBox reported = {};
    Layout_Box_joinObject(&b, o, &reported, c.clip);
    EXPECT_EQ(reported, c.object);
    EXPECT_EQ(b, c.object);
  }
  o->box = kInvalid;
  BoundingBox b = {1, 2, 3, 4};
  Layout_Box_joinObject(&b, o, nullptr, nullptr);
  EXPECT_EQ(b, (BoundingBox{1, 2, 3, 4})) << "an invalid object box is not joined";
  Edr_Layout_StaticObject_destroy(o);
}

TEST(LayoutBox, ATransformIsAppendedAndTheBoxRecomputedOrTakenBack) {
  displaytest::Installed fakes;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  o->box = {0, 0, 100, 200};
  EXPECT_EQ(Layout_copyTransform(nullptr, o, nullptr), 0);
  EXPECT_EQ(o->transform, nullptr);
  const Wasp_Transform twice = {0x20000, 0, 0, 0x20000, 0, 0};
  ASSERT_EQ(Layout_copyTransform(nullptr, o, &twice), 0);
  ASSERT_NE(o->transform, nullptr);
  EXPECT_NE(o->transform, &twice) << "a copy";
  EXPECT_EQ(o->box, (BoundingBox{0, 0, 200, 400}));
  const Wasp_Transform shift = {0x10000, 0, 0, 0x10000, 7, 0};
  ASSERT_EQ(Layout_copyTransform(nullptr, o, &shift), 0);
  EXPECT_EQ(o->transform->a, 0x20000) << "the old transform, then the new one";
  EXPECT_EQ(o->transform->tx, 7);
  Edr_Layout_StaticObject_destroy(o);

  // A path whose attributes are neither filled nor stroked cannot be measured: the transform goes again.
  Edr_Layout_StaticObject *p = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Path, nullptr, nullptr, 0);
  ASSERT_EQ(Wasp_Path_create(&p->u.path.path, Wasp_Path_DefaultResolution), 0);
  p->u.path.ownsPath = 1;
  p->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  p->u.path.attrs->stroked = 5;
  p->box = {1, 2, 3, 4};
  EXPECT_EQ(Layout_copyTransform(nullptr, p, &twice), edr_layout_err::kBadPathAttrs);
  EXPECT_EQ(p->transform, nullptr);
  Edr_Layout_StaticObject_destroy(p);
}

TEST(LayoutContainer, ANewContainerInheritsTheHeaderAndIsPlainOrAView) {
  DisplayCont_Header h = {reinterpret_cast<Edr *>(0x10), 4, 5, {1, 2, 3, 4}, 99};
  DisplayCont *c = nullptr;
  ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
  EXPECT_EQ(c->document, h.document);
  EXPECT_EQ(c->section, 4);
  EXPECT_EQ(c->page, 5);
  EXPECT_EQ(c->box, h.box);
  EXPECT_EQ(c->reference, 99);
  EXPECT_EQ(c->kind, display_cont::kObjects);
  EXPECT_EQ(c->alpha, 255);
  EXPECT_EQ(c->background.a, 0) << "transparent";
  EXPECT_EQ(c->name, 0);
  EXPECT_EQ(c->lockDecorations, Edr_Focus_lockData);
  EXPECT_EQ(c->unlockDecorations, Edr_Focus_unlockData);
  DisplayCont *v = nullptr;
  auto *target = reinterpret_cast<Edr_Object *>(0x20);
  ASSERT_EQ(Layout_Container_create(&v, c, target), 0);
  EXPECT_EQ(v->kind, display_cont::kView);
  EXPECT_EQ(v->first.view, target);
  EXPECT_EQ(v->page, 5);
  EXPECT_EQ(Layout_Container_add(c, v), c);
  EXPECT_EQ(Layout_Container_add(nullptr, v), nullptr);
  c->document = nullptr;  // the decoration locks need a real document
  DisplayCont_destroy(c);
}

// A Box with a fill of the kind and a copy of its attributes in a second Box.
void boxesWithFill(int32_t kind, Edr_Layout_StaticObject **first, Edr_Layout_StaticObject **second) {
  Edr_Layout_StaticObject *a = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  Edr_Layout_Fill &f = a->u.box.fill;
  f.kind = kind;
  if (kind == edr_layout_fill::kSolid) {
    f.value.colour = {1, 2, 3, 4};
  } else if (kind == edr_layout_fill::kGradient) {
    f.value.gradient = make<Gradient_Fill>();
  } else if (kind == edr_layout_fill::kImage) {
    auto *r = static_cast<Edr_Layout_ImageFill *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ImageFill)));
    r->references = 1;
    r->sourceIsImage = 1;
    r->source.url.image = make<Image>();
    r->source.url.ownsImage = 1;
    f.value.image = r;
  } else if (kind == edr_layout_fill::kTileImageUrl || kind == edr_layout_fill::kTileImage) {
    auto *t = static_cast<Edr_Layout_FillTile *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_FillTile)));
    t->references = 1;
    t->ownsImage = 1;
    if (kind == edr_layout_fill::kTileImageUrl)
      t->image.url.image = make<Image>();
    else
      t->image.bitmap.bitmap = makeBitmap(2, 2);
    f.value.tile = t;
  }
  Edr_Layout_StaticObject *b = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  EXPECT_EQ(Edr_Layout_BoxAttrs_copy(&b->u.box, &a->u.box), 0);
  a->next = b;
  *first = a;
  *second = b;
}

// A plain container holding one object of every kind and Boxes of every fill kind, each with a copy.
DisplayCont *fullContainer(const DisplayCont_Header &h) {
  DisplayCont *c = nullptr;
  EXPECT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
  Edr_Layout_StaticObject **tail = &c->first.objects;
  for (const LayoutObject *k : {LayoutObject_Text, LayoutObject_Image, LayoutObject_ImageUrl, LayoutObject_UI,
                                LayoutObject_CompactTable, LayoutObject_CompactPath}) {
    *tail = displaytest::objectOwningEverything(k);
    tail = &(*tail)->next;
  }
  for (int32_t kind = 0; kind <= 5; kind++) {
    Edr_Layout_StaticObject *a = nullptr;
    Edr_Layout_StaticObject *b = nullptr;
    boxesWithFill(kind, &a, &b);
    *tail = a;
    tail = &b->next;
  }
  // A Clip object with a clipped sub-list of its own.
  Edr_Layout_StaticObject *clip = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Clip, nullptr, nullptr, 0);
  auto *sub = static_cast<Edr_Layout_SubList *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_SubList)));
  sub->first = displaytest::objectOwningEverything(LayoutObject_Text);
  sub->lastNext = &sub->first->next;
  clip->u.clip.subList = sub;
  *tail = clip;
  return c;
}

// A plain container holding one Box that owns nothing.
DisplayCont *lightContainer(const DisplayCont_Header &h) {
  DisplayCont *c = nullptr;
  EXPECT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
  c->first.objects = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  return c;
}

TEST(LayoutContainer, ALongChainOfEveryKindIsDestroyedWithAllItOwns) {
  displaytest::Installed fakes;
  constexpr int kContainers = 10000;
  DisplayCont_Header h = {nullptr, 0, 0, {0, -1000, 1000, 0}, 0};
  Wasp_Path *rect = nullptr;
  ASSERT_EQ(Wasp_Path_create(&rect, Wasp_Path_DefaultResolution), 0);
  const BoundingBox r = {0, 0, 10, 10};
  ASSERT_EQ(Wasp_Path_box(rect, &r), 0);
  const Edr_Layout_Clip entry = {0, nullptr, 0, 0, nullptr, rect, 0};
  DisplayCont *head = nullptr;
  DisplayCont *last = nullptr;
  // Every container kind comes with full content in the first five of each hundred, to keep the test quick.
  for (int i = 0; i < kContainers; i++) {
    DisplayCont *c = nullptr;
    auto content = [&] { return i % 100 < 5 ? fullContainer(h) : lightContainer(h); };
    switch (i % 5) {
      case 0:
        c = content();
        break;
      case 1:  // a group of a full container and a view
        ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
        c->kind = display_cont::kGroup;
        c->first.children = content();
        ASSERT_EQ(Layout_Container_create(&c->first.children->next, &h, reinterpret_cast<Edr_Object *>(c)), 0);
        break;
      case 2:
      case 3:  // soft masks with both chains
        ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
        c->kind = i % 5 == 2 ? display_cont::kAlphaMask : display_cont::kLuminosityMask;
        c->first.children = content();
        c->maskContent = content();
        break;
      default:  // a view: its model object is not the container's to free
        ASSERT_EQ(Layout_Container_create(&c, &h, reinterpret_cast<Edr_Object *>(&h)), 0);
        break;
    }
    ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&c->clipList, nullptr, &entry), 0);
    ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &c->transform), 0);
    c->decorations = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
    c->decorations->list = displaytest::objectOwningEverything(LayoutObject_Box);
    c->buffer = Pal_Mem_malloc(16);
    if (i == 0) {
      c->thumbnails[0] = makeBitmap(4, 4);
      c->thumbnails[1] = makeBitmap(8, 8);
    }
    if (last == nullptr)
      head = c;
    else
      last->next = c;
    last = c;
  }
  Wasp_Path_destroy(rect);
  DisplayCont_destroy(head);
  // Six full containers per hundred: each gives back the attributes of two texts and a UI, frees the
  // picture's image, the image fill's and the tile's, and destroys the gradient and its copy.
  constexpr int kFull = kContainers / 100 * 6;
  EXPECT_EQ(counters().gradientsDestroyed, kFull * 2);
  EXPECT_EQ(counters().gradientsCopied, kFull);
  EXPECT_EQ(counters().images, kFull * 3) << "each shared record's image once";
  EXPECT_EQ(counters().attrs, kFull * 3);
  EXPECT_EQ(counters().compactParts, kFull * 3);
}

}  // namespace
