// Display containers: the decoration record between its lock calls, and the destruction of a chain by kind.
#include "display/displaycont.h"

#include <gtest/gtest.h>

#include <climits>

#include "display/clip.h"
#include "display/staticobject.h"
#include "display_fakes.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

using displaytest::counters;

// The hooks are plain function pointers with no user argument, so their counts live at namespace
// scope. A test that reads them has to zero them first.
int locks = 0;
int unlocks = 0;
void lockFn(Edr *) { locks++; }
void unlockFn(Edr *) { unlocks++; }

// Gives a zeroed container: no chains, no decoration record, no lock hooks and no document until a
// test sets them. Each one ends in DisplayCont_destroy, either directly or as part of a chain
// hanging from another container.
DisplayCont *container(int32_t kind) {
  auto *c = static_cast<DisplayCont *>(Pal_Mem_calloc(1, sizeof(DisplayCont)));
  c->kind = kind;
  c->alpha = 255;
  return c;
}

TEST(Decorations, AContainerWithoutARecordStoresNothingAndReadsTheMissingValues) {
  DisplayCont *c = container(display_cont::kObjects);
  // Both outputs start at a valid point, so the INT_MIN read below can only have been written by
  // the getter.
  Wasp_Point start = {1, 1};
  Wasp_Point end = {1, 1};
  // The set has no record to write to and is dropped without an error; the values 5 to 8 never
  // come back.
  Edr_Layout_setDecorationLimits(c, 0, {5, 6}, {7, 8});
  Edr_Layout_getDecorationLimits(c, 0, &start, &end);
  EXPECT_EQ(start.x, INT_MIN);
  EXPECT_EQ(end.y, INT_MIN);
  BoundingBox bounds;
  Edr_Layout_getDecorationBounds(c, 1, &bounds);
  // The missing bounds are an inverted box, with its minimums at INT_MAX and its maximums at
  // INT_MIN, while missing points have INT_MIN coordinates. A caller has to test for these values,
  // as the getters report nothing else here.
  EXPECT_EQ(bounds, (BoundingBox{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));
  Wasp_Point attach;
  Edr_Layout_getDecorationAttachPoint(c, 1, &attach);
  EXPECT_EQ(attach.x, INT_MIN);
  EXPECT_EQ(Edr_Layout_lockDecorations(c), nullptr);
  DisplayCont_destroy(c);
}

TEST(Decorations, SetsAreKeptApartAndEveryAccessIsLocked) {
  DisplayCont *c = container(display_cont::kObjects);
  c->decorations = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
  Edr_Layout_StaticObject *mark = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  c->decorations->list = mark;
  c->lockDecorations = lockFn;
  c->unlockDecorations = unlockFn;
  locks = unlocks = 0;
  // Both hooks are set but the document is still null, so the store goes ahead without locking.
  // The values are kept all the same: s0.x reads 1 and e0.y reads 4 further down.
  Edr_Layout_setDecorationLimits(c, 0, {1, 2}, {3, 4});
  EXPECT_EQ(locks, 0) << "no document, no lock";
  // The document only has to be non-null, since the hooks ignore their argument. The container's
  // own address serves.
  c->document = reinterpret_cast<Edr *>(c);
  // Index 5 lands in the second set: the values come back through index 1, and the first set still
  // holds {1, 2} and {3, 4}.
  Edr_Layout_setDecorationLimits(c, 5, {10, 20}, {30, 40});
  Edr_Layout_setDecorationBounds(c, 1, &BoundingBox_max);
  Edr_Layout_setDecorationAttachPoint(c, 0, {9, 9});
  Wasp_Point s0, e0, s1, e1, a0;
  Edr_Layout_getDecorationLimits(c, 0, &s0, &e0);
  Edr_Layout_getDecorationLimits(c, 1, &s1, &e1);
  Edr_Layout_getDecorationAttachPoint(c, 0, &a0);
  BoundingBox b1;
  Edr_Layout_getDecorationBounds(c, 1, &b1);
  EXPECT_EQ(s0.x, 1);
  EXPECT_EQ(e0.y, 4);
  EXPECT_EQ(s1.y, 20);
  EXPECT_EQ(e1.x, 30);
  EXPECT_EQ(a0.y, 9);
  EXPECT_TRUE(BoundingBox_isMax(&b1));
  // Three sets and four gets ran since the document was set, one lock and one unlock apiece, which
  // makes 7. The first set came before the document and is not counted.
  EXPECT_EQ(locks, 7);
  EXPECT_EQ(unlocks, 7);
  // Locking hands out the head of the list and leaves the lock held until the matching unlock.
  // This pair comes after the count checks so that it does not disturb them.
  EXPECT_EQ(Edr_Layout_lockDecorations(c), mark);
  Edr_Layout_unlockDecorations(c);
  Edr_Layout_destroyDecorations(c);
  // The pointer is cleared, so the container's own destruction that follows does not meet the
  // record a second time.
  EXPECT_EQ(c->decorations, nullptr);
  DisplayCont_destroy(c);
}

TEST(Decorations, AnObjectRepresentsItsModelObjectUnlessFlagged) {
  Edr_Layout_StaticObject o;
  Edr_Layout_StaticObject_initialise(&o, LayoutObject_Text);
  // The model is only compared by address, so any distinct non-null pointer will do.
  Edr_Object *model = reinterpret_cast<Edr_Object *>(&o);
  o.object = model;
  EXPECT_EQ(Edr_Layout_representsEdrObject(&o, model), 1);
  EXPECT_EQ(Edr_Layout_representsEdrObject(&o, nullptr), 0);
  o.flags |= edr_layout_flag::kNotRepresenting;
  EXPECT_EQ(Edr_Layout_representsEdrObject(&o, model), 0);
}

// Builds one chain, objects to group to mask to view, and destroys it with a single call on its
// head. The counters then tell which owned parts were reached through next, children and
// maskContent.
TEST(DisplayContDestroy, EveryKindFreesItsOwnChainsAndAViewNothingOfItsModel) {
  displaytest::Installed fakes;
  DisplayCont *root = container(display_cont::kObjects);
  root->first.objects = displaytest::objectOwningEverything(LayoutObject_Text);
  root->thumbnails[0] = displaytest::makeBitmap(4, 4);
  root->thumbnails[1] = displaytest::makeBitmap(8, 8);
  root->buffer = Pal_Mem_malloc(64);
  ASSERT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &root->transform), 0);
  root->panZoom = displaytest::make<PartialLayout>();
  Wasp_Path *p = nullptr;
  ASSERT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  Edr_Layout_Clip entry = {1, nullptr, 0, 0, nullptr, p, 0};
  ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&root->clipList, nullptr, &entry), 0);
  // The caller's path goes before the container does, so the copied clip list must not depend on
  // it.
  Wasp_Path_destroy(p);

  DisplayCont *group = container(display_cont::kGroup);
  DisplayCont *inGroup = container(display_cont::kObjects);
  inGroup->first.objects = displaytest::objectOwningEverything(LayoutObject_UI);
  group->first.children = inGroup;
  DisplayCont *mask = container(display_cont::kLuminosityMask);
  mask->first.children = container(display_cont::kObjects);
  mask->maskContent = container(display_cont::kObjects);
  mask->maskContent->first.objects = displaytest::objectOwningEverything(LayoutObject_ImageUrl);
  DisplayCont *view = container(display_cont::kView);
  // This is the address of a local variable: freeing the view's model along with the view would
  // free stack memory.
  view->first.view = reinterpret_cast<Edr_Object *>(&fakes);  // not an object it owns
  root->next = group;
  group->next = mask;
  mask->next = view;
  DisplayCont_destroy(root);
  // Two attributes come from the text and UI objects, one image from the mask's content, two
  // bitmaps from the thumbnails and one partial layout from panZoom.
  EXPECT_EQ(counters().attrs, 2);
  EXPECT_EQ(counters().images, 1);
  EXPECT_EQ(counters().bitmaps, 2);
  EXPECT_EQ(counters().partials, 1);
  DisplayCont_destroy(nullptr);
}

}  // namespace
