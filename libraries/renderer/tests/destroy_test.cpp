// A tree of every container kind, holding objects of every kind made by the build operations, with clips,
// transforms and decorations, is freed by the display records' destroy without a leak or a double free
// (which the sanitizer build reports).
#include <gtest/gtest.h>

#include "display/displaycont.h"
#include "pal/mem.h"
#include "renderer/displaycont_draw.h"
#include "renderer/displaylist.h"
#include "renderer/raster_hooks.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

Wasp_Path *box(int32_t side) {
  Wasp_Path *p = nullptr;
  BoundingBox b = {0, 0, side, side};
  EXPECT_EQ(Wasp_Path_create(&p, Wasp_Path_DefaultResolution), 0);
  EXPECT_EQ(Wasp_Path_box(p, &b), 0);
  return p;
}

Wasp_Transform *identity() {
  Wasp_Transform *t = nullptr;
  EXPECT_EQ(Wasp_Transform_dup(Wasp_Transform_getId(), &t), 0);
  return t;
}

// One plain container with an object of each kind the build operations make.
DisplayCont *full(std::vector<Wasp_Path *> *paths, std::vector<Wasp_Bitmap *> *bitmaps) {
  DisplayList *l = DisplayList_create();
  EXPECT_NE(l, nullptr);
  EXPECT_EQ(DisplayList_addBox(nullptr, l, nullptr, 0, 0, 100, 100, identity(), 0xFF0000FFu, 0xFF000000u, 100), 0);
  Wasp_Path *p = box(1000);
  paths->push_back(p);  // the path object does not own its path
  auto *attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  attrs->stroked = 0;
  DisplayList_addPath(nullptr, l, nullptr, 0, 0, identity(), p, attrs, 0xFF00FF00u);
  auto *text = static_cast<char16_t *>(Pal_Mem_calloc(3, sizeof(char16_t)));
  text[0] = u'o';
  text[1] = u'k';
  DisplayList_addText(nullptr, l, nullptr, 0, 0, nullptr, text, nullptr, 0, 1);
  Wasp_Bitmap *bm = nullptr;
  EXPECT_EQ(Wasp_Bitmap_create(&bm, 2, 2, Wasp_Format_R8G8B8X8, 72), 0);
  bitmaps->push_back(bm);  // the image object does not own its bitmaps
  DisplayList_addImageFromBitmap(nullptr, l, nullptr, 0, 0, identity(), bm, nullptr, 0, 0);
  CompactPath cp;
  CompactPath_initialise(&cp);
  Wasp_Path *q = box(2000);
  EXPECT_EQ(CompactPath_addPath(&cp, q, &cp.attrs), 0);
  Wasp_Path_destroy(q);
  CompactPath_installDisplayHooks(Renderer_compactPathHooks());
  EXPECT_EQ(DisplayList_addCompactPath(nullptr, l, nullptr, &cp), 0);
  CompactPath_installDisplayHooks(nullptr);
  DisplayCont *c = DisplayCont_create(l, nullptr, 0xFFFFFFFFu);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(DisplayCont_addClip(c, box(500), identity(), 0, {1, 2}), 0);
  EXPECT_EQ(DisplayCont_addClip(c, box(700), nullptr, 1, {0, 0}), 0);
  c->transform = identity();
  c->decorations = static_cast<Edr_Layout_Decorations *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Decorations)));
  DisplayList *d = DisplayList_create();
  EXPECT_EQ(DisplayList_addBox(nullptr, d, nullptr, 0, 0, 10, 10, nullptr, 0, 0xFF000000u, 50), 0);
  c->decorations->list = d->first;
  DisplayList_detach(d);
  DisplayList_destroy(d);
  c->buffer = Pal_Mem_malloc(16);
  return c;
}

DisplayCont *of(int32_t kind) {
  DisplayCont *c = DisplayCont_create(nullptr, nullptr, 0);
  EXPECT_NE(c, nullptr);
  c->kind = kind;
  return c;
}

TEST(ContainerTree, EveryKindIsDestroyedWithWhatItOwns) {
  std::vector<Wasp_Path *> paths;
  std::vector<Wasp_Bitmap *> bitmaps;
  DisplayCont *root = full(&paths, &bitmaps);
  DisplayCont *group = of(display_cont::kGroup);
  group->first.children = full(&paths, &bitmaps);
  DisplayCont_append(group->first.children, full(&paths, &bitmaps));
  DisplayCont_append(root, group);
  for (int32_t kind : {display_cont::kAlphaMask, display_cont::kLuminosityMask}) {
    DisplayCont *mask = of(kind);
    mask->first.children = full(&paths, &bitmaps);
    DisplayCont *nested = of(display_cont::kGroup);
    nested->first.children = full(&paths, &bitmaps);
    mask->maskContent = nested;
    DisplayCont_append(root, mask);
  }
  DisplayCont *view = of(display_cont::kView);
  view->first.view = reinterpret_cast<Edr_Object *>(0x1234);  // the page store's, never touched here
  DisplayCont_append(root, view);
  DisplayCont_destroy(root);

  // Clearing a group's objects destroys its child tree; a view keeps its model object.
  DisplayCont *g = of(display_cont::kGroup);
  g->first.children = full(&paths, &bitmaps);
  DisplayCont_clearObjects(g);
  EXPECT_EQ(g->first.children, nullptr);
  DisplayCont_clearObjects(view = of(display_cont::kView));
  DisplayCont_destroy(g);
  DisplayCont_destroy(view);

  for (Wasp_Path *p : paths) Wasp_Path_destroy(p);
  for (Wasp_Bitmap *b : bitmaps) Wasp_Bitmap_destroy(b);
}

}  // namespace
