// Container-tree drawing on a 600 × 800 r8g8b8x8 screen at 90 dots per inch (the library's off-screen page
// size): a synthetic text-like page of 40 line containers with 60 word objects each, drawn through a solid
// fill kind of the bench's own (the engine's kinds draw through figures that come separately), and a page of
// 20,000 objects of which one in ten is on screen, to show the cost of culling. The time per iteration is the time per page.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "renderer/displaycont_draw.h"
#include "renderer/displaylist.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

constexpr int32_t kWidth = 600, kHeight = 800, kDpi = 90;

long drawSolid(WenaxContext *, Edr_Layout_StaticObject *o, const BoundingBox *visible, const Wasp_Transform *t,
               Renderer_Target *target, const Renderer_Options *, uint64_t *) {
  BoundingBox e;
  BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &e);
  BoundingBox_intersect(&e, visible);
  BoundingBox px;
  Coord_docBoxToScreenBox(&e, t, target->originX, target->originY, kDpi, &px, 1);
  if (target->clip != nullptr) BoundingBox_intersect(&px, target->clip);
  Wasp_Bitmap *b = Wasp_Screen_getAsBitmap(target->screen);
  BoundingBox all = {0, 0, b->width, b->height};
  BoundingBox_intersect(&px, &all);
  for (int32_t y = px.y0; y < px.y1; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(b->pixels + int64_t{b->height - 1 - y} * b->stride);
    for (int32_t x = px.x0; x < px.x1; ++x) row[x] = 0x202020;
  }
  return 0;
}

const LayoutObject kSolid = {drawSolid, nullptr, nullptr};

Edr_Layout_StaticObject *object(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  auto *o = static_cast<Edr_Layout_StaticObject *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_StaticObject)));
  o->kind = &kSolid;
  o->box = {x0, y0, x1, y1};
  return o;
}

struct Page {
  WenaxContext ctx{};
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, 0xFFFFFF);
  Wasp_Screen *screen = nullptr;
  DisplayCont *tree = nullptr;
  Renderer_Options options{};
  Page() {
    Wasp_Screen_create(&ctx, &screen, kWidth, kHeight, Wasp_Format_R8G8B8X8, kDpi, pixels.data());
    Renderer_initialiseOptions(nullptr, &options);
    options.flags |= renderer_flag::kNoShutdownPoll;
  }
  ~Page() {
    DisplayCont_destroy(tree);
    Wasp_Screen_destroy(screen);
  }
  void add(DisplayCont *c) {
    if (tree == nullptr) tree = c;
    else DisplayCont_append(tree, c);
  }
  long draw() {
    Renderer_Target target = {screen, nullptr, 0, 0};
    return DisplayCont_draw(&ctx, tree, Wasp_Transform_getId(), &target, &options);
  }
};

// Document units of one pixel at the page's resolution.
constexpr int32_t kPx = 65536 / kDpi;

void BM_TextLikePage(benchmark::State &state) {
  Page page;
  for (int line = 0; line < 40; ++line) {
    DisplayList *l = DisplayList_create();
    int32_t y0 = (760 - line * 18) * kPx;
    for (int word = 0; word < 60; ++word) {
      int32_t x0 = (20 + word * 9) * kPx;
      DisplayList_appendObject(l, object(x0, y0, x0 + 7 * kPx, y0 + 12 * kPx));
    }
    BoundingBox clip = {10 * kPx, y0 - 2 * kPx, 590 * kPx, y0 + 14 * kPx};
    page.add(DisplayCont_create(l, &clip, 0));
  }
  for (auto _ : state) benchmark::DoNotOptimize(page.draw());
}
BENCHMARK(BM_TextLikePage)->Unit(benchmark::kMillisecond);

void BM_MostlyCulledPage(benchmark::State &state) {
  Page page;
  DisplayList *l = DisplayList_create();
  for (int i = 0; i < 20000; ++i) {
    int32_t x0 = (i % 10 == 0 ? (i / 10) % 590 : 1000 + i % 500) * kPx;
    int32_t y0 = ((i / 7) % 790) * kPx;
    DisplayList_appendObject(l, object(x0, y0, x0 + 4 * kPx, y0 + 4 * kPx));
  }
  page.add(DisplayCont_create(l, nullptr, 0));
  for (auto _ : state) benchmark::DoNotOptimize(page.draw());
}
BENCHMARK(BM_MostlyCulledPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
