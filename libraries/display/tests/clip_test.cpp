// Clip lists: deep copies with an appended entry, the refusal of entries without a path, transform copies
// and the union of the entries' boxes.
#include "display/clip.h"

#include <gtest/gtest.h>

#include <climits>

#include "display_fakes.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// Makes a box-shaped path that the caller must destroy. The checks are EXPECT and not ASSERT
// because a fatal assertion can only be used in a function returning void.
Wasp_Path *rectangle(const BoundingBox &b) {
  Wasp_Path *p = nullptr;
  EXPECT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  EXPECT_EQ(Wasp_Path_box(p, &b), 0);
  return p;
}

TEST(ClipList, CopiesAreDeepAndTheEntryComesLast) {
  Wasp_Path *p = rectangle({0, 0, 100, 100});
  Wasp_Path *q = rectangle({50, 50, 200, 200});
  // 0x10000 is 1.0 in 16.16, so this transform only shifts, by (1, 2).
  Wasp_Transform shift = {0x10000, 0, 0, 0x10000, 1, 2};
  Edr_Layout_Clip first = {1, &shift, 7, 8, nullptr, p, 0};
  Edr_Layout_Clip *list = nullptr;
  ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&list, nullptr, &first), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list->path, p);
  EXPECT_NE(list->transform, &shift);
  // The source entry was marked as not owning its path; the copy is, because the path was
  // duplicated for it.
  EXPECT_EQ(list->ownsPath, 1);
  EXPECT_EQ(list->offsetX, 7);
  Edr_Layout_Clip second = {0, nullptr, 0, 0, nullptr, q, 0};
  Edr_Layout_Clip *longer = nullptr;
  ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&longer, list, &second), 0);
  ASSERT_NE(longer->next, nullptr);
  EXPECT_EQ(longer->next->next, nullptr);
  EXPECT_EQ(longer->evenOdd, 1);
  EXPECT_EQ(longer->next->evenOdd, 0);
  BoundingBox box;
  // x0 is 0 + 1 from the transform + 7 from the offset = 8. The first entry's right edge is 108,
  // so the second entry's 200 decides x1.
  Edr_Layout_Clip_getListBBox(nullptr, longer, &box);
  EXPECT_EQ(box.x0, 8) << "the first entry moved by its transform and offset";
  EXPECT_EQ(box.x1, 200);
  // Each list is destroyed separately, and p and q are still valid afterwards, which holds only if
  // nothing is shared.
  Edr_Layout_Clip_destroyList(list);
  Edr_Layout_Clip_destroyList(longer);
  // Starts as a non-null pointer that is never followed, so the null below must have been written
  // by the call.
  Edr_Layout_Clip *none = reinterpret_cast<Edr_Layout_Clip *>(&box);
  ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&none, nullptr, nullptr), 0);
  EXPECT_EQ(none, nullptr);
  Edr_Layout_Clip_getListBBox(nullptr, nullptr, &box);
  EXPECT_EQ(box, BoundingBox_empty);
  Wasp_Path_destroy(p);
  Wasp_Path_destroy(q);
}

TEST(ClipList, AnEntryWithoutAPathIsRefusedBeforeAnythingIsMade) {
  Wasp_Path *p = rectangle({0, 0, 10, 10});
  Edr_Layout_Clip good = {1, nullptr, 0, 0, nullptr, p, 0};
  Edr_Layout_Clip bad = {1, nullptr, 0, 0, nullptr, nullptr, 0};
  Edr_Layout_Clip *out = nullptr;
  EXPECT_EQ(Edr_Layout_Clip_copyAndUpdateList(&out, nullptr, &bad), 16);
  EXPECT_EQ(out, nullptr);
  // The bad entry is second, so the check has to cover the whole list before the first copy is
  // made.
  Edr_Layout_Clip chain[2] = {good, bad};
  chain[0].next = &chain[1];
  EXPECT_EQ(Edr_Layout_Clip_copyAndUpdateList(&out, chain, &good), 16) << "nor one already in the list";
  EXPECT_EQ(out, nullptr);
  Wasp_Path_destroy(p);
}

TEST(ClipList, DupTransformGivesTheEntryItsOwnCopyOrNone) {
  Wasp_Path *p = rectangle({0, 0, 10, 10});
  Edr_Layout_Clip entry = {1, nullptr, 0, 0, nullptr, p, 0};
  Edr_Layout_Clip *list = nullptr;
  ASSERT_EQ(Edr_Layout_Clip_copyAndUpdateList(&list, nullptr, &entry), 0);
  // 0x20000 is 2.0 in 16.16, so the right edge at 10 is expected at 20.
  Wasp_Transform t = {0x20000, 0, 0, 0x20000, 0, 0};
  ASSERT_EQ(Edr_Layout_Clip_dupTransform(list, &t), 0);
  ASSERT_NE(list->transform, nullptr);
  EXPECT_NE(list->transform, &t);
  BoundingBox box;
  Edr_Layout_Clip_getListBBox(nullptr, list, &box);
  EXPECT_EQ(box.x1, 20);
  // A null transform removes the copy made above.
  ASSERT_EQ(Edr_Layout_Clip_dupTransform(list, nullptr), 0);
  EXPECT_EQ(list->transform, nullptr);
  Edr_Layout_Clip_destroyList(list);
  Wasp_Path_destroy(p);
}

}  // namespace
