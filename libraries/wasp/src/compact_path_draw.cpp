// Drawing compact paths: which entries can reach the area redrawn (from their box bytes), each drawn as a
// filled and then a stroked path figure through the screen's scratch figure, their cost and their box;
// and shared paths, one filled path per colour.
#include "wasp/compact_path.h"

#include "compact_path_internal.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/figure.h"
#include "wasp/shared_path.h"
#include "wasp/transform.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

// Draws, prices and measures stored compact paths, and separately gathers four-sided shapes into
// one path per colour. The layout object is opaque here: installed hooks turn it into a stored
// list with offsets, a box and perhaps a transform, so they must be in place before a compact path
// is drawn. Drawing and pricing work out from the clip which box bytes matter, then share one walk
// that decodes the entries in order and hands on those in reach. The hook pointer is shared
// between threads, so it is stored with release and loaded with acquire order.
std::atomic<const CompactPath_DisplayHooks *> gHooks{nullptr};

// Every how many drawn entries the thread is asked whether it should stop.
constexpr int32_t kPollEvery = 10;

bool filled(const CompactPath_Attrs &a) { return a.fillColour > 0xFFFFFF; }
bool stroked(const CompactPath_Attrs &a) { return a.strokeColour > 0xFFFFFF; }

// Adds as unsigned, because signed overflow is undefined in C++; a sum out of range wraps round.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The box bytes an entry must reach to be drawn, or everything.
struct Range {
  bool all;
  uint32_t minX, maxX, minY, maxY;

  // Unpacks the bytes in the order CompactPath_setBBoxes packs them, lowest first: x0, x1, y0, y1.
  // Touching counts as reaching, so an entry with x bytes 10 to 20 passes when minX is 20.
  bool reaches(uint32_t boxWord) const {
    if (all) return true;
    uint32_t x0 = boxWord & 0xFF, x1 = (boxWord >> 8) & 0xFF, y0 = (boxWord >> 16) & 0xFF, y1 = boxWord >> 24;
    return x1 >= minX && x0 <= maxX && y1 >= minY && y0 <= maxY;
  }
};

// The bytes of the clip's sides over one axis of the list's box [lo, hi], with the scale the box bytes were
// written with, so that an entry reaching the clip always has bytes reaching these.
void axisRange(int32_t clipLo, int32_t clipHi, int32_t lo, int32_t hi, uint32_t *minByte, uint32_t *maxByte) {
  // For a box from 0 to 1023 and a clip from 256 to 512 the bytes are 64 and 128. An entry from
  // 500 to 600 has bytes 125 and 150 and is kept. Rounding can let through an entry just outside
  // the clip, which costs time but loses nothing.
  uint64_t scale = CompactPath_boxScale(lo, hi);
  *minByte = clipLo > lo ? CompactPath_boxByte(clipLo, lo, scale) : 0;
  *maxByte = clipHi <= lo ? 0 : clipHi < hi ? CompactPath_boxByte(clipHi, lo, scale) : 255;
}

// Fails when no hook is installed, when the hook fails or when it gives no stored list, so callers
// can use out->stored without a test.
long readObject(Edr_Layout_StaticObject *object, CompactPath_Object *out) {
  const CompactPath_DisplayHooks *h = gHooks.load(std::memory_order_acquire);
  if (h == nullptr || h->readObject == nullptr) return CompactPath_Err_NoDisplay;
  if (long err = h->readObject(object, out)) return err;
  return out->stored != nullptr ? 0 : Wasp_Err_BadArgument;
}

// Unlike reading the object, a missing hook is no error here: the defaults stand.
CompactPath_Options readOptions(const Renderer_Options *options) {
  CompactPath_Options o = CompactPath_defaultOptions;
  const CompactPath_DisplayHooks *h = gHooks.load(std::memory_order_acquire);
  if (options != nullptr && h != nullptr && h->readOptions != nullptr) h->readOptions(options, &o);
  return o;
}

// The transform entries are drawn under before the view's, and which entries can be seen.
Range visibility(const CompactPath_Object &o, const BoundingBox *clip, Wasp_Transform *t) {
  // The box bytes describe the entries before this transform, so they cannot be held against the
  // clip and everything is drawn.
  if (o.transform != nullptr) {
    *t = *o.transform;
    return {true, 0, 255, 0, 255};
  }
  Wasp_Transform_setId(t);
  BoundingBox b = {wrapAdd(o.box.x0, o.offsetX), wrapAdd(o.box.y0, o.offsetY), wrapAdd(o.box.x1, o.offsetX),
                   wrapAdd(o.box.y1, o.offsetY)};
  // With no clip, or with the object wholly inside it, testing single entries would gain nothing.
  if (clip == nullptr || (b.x0 >= clip->x0 && b.y0 >= clip->y0 && b.x1 <= clip->x1 && b.y1 <= clip->y1))
    return {true, 0, 255, 0, 255};
  // The box bytes are 256ths of the stored box.
  const BoundingBox &s = o.stored->box;
  // Moving both ends by the same offset keeps the box's width, and so the scale the bytes were
  // written with.
  BoundingBox moved = {wrapAdd(s.x0, o.offsetX), wrapAdd(s.y0, o.offsetY), wrapAdd(s.x1, o.offsetX),
                       wrapAdd(s.y1, o.offsetY)};
  Range r = {false, 0, 0, 0, 0};
  axisRange(clip->x0, clip->x1, moved.x0, moved.x1, &r.minX, &r.maxX);
  axisRange(clip->y0, clip->y1, moved.y0, moved.y1, &r.minY, &r.maxY);
  return r;
}

// Integer division steps the level: quality 4 gives 0, 5 gives 1, 10 gives 2, and 15 or more gives
// 3. Draft overrides the quality.
int32_t aaLevel(const CompactPath_Options &o) {
  if (o.flags & CompactPath_Option_Draft) return 1;
  return std::clamp(o.qualityPath * 3 / 15, 0, 3);
}

// Splits a colour into its low 24 bits and its alpha byte: 0x80FF0000 gives colour 0xFF0000 and
// alpha 0x80. The figure is reused from one entry to the next, so the cached plotter is dropped
// along with the old contents. The path and transform are held by pointer and must last until the
// figure is displayed.
void setPathFill(Wasp_Figure *f, const Wasp_FigurePath &path, uint32_t colour) {
  f->kind = Wasp_Figure_Path;
  f->object.path = path;
  f->fillKind = Wasp_Figure_Value;
  f->fill.colour = {Wasp_Format_R8G8B8X8, colour & 0xFFFFFF};
  f->alphaKind = Wasp_Figure_Value;
  f->alpha.value = {Wasp_Format_G8, static_cast<uint8_t>(colour >> 24)};
  f->cachedPlotter = nullptr;
}

// Walks the stored entries, calling fn(path, attrs) for each whose box bytes the range reaches.
template <class F>
long walk(const CompactPath_Stored *stored, const Range &range, F &&fn) {
  const uint32_t *p = CompactPath_Stored_entries(stored), *end = p + stored->wordCount;
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  while (p < end) {
    // The box word is read ahead of the decoder's own checks, so its presence is tested here.
    if (end - p < 2) return Wasp_Err_BadArgument;
    // Must be read before CompactPath_nextPath, which moves p on to the next entry.
    uint32_t boxWord = p[1];
    Wasp_Path path;
    if (long err = CompactPath_nextPath(&p, end, &path, &attrs)) return err;
    path.resolution = Wasp_Path_DefaultResolution;
    // Entries out of reach are skipped only after decoding, because later entries build on their
    // attributes.
    if (!range.reaches(boxWord)) continue;
    if (long err = fn(path, attrs)) return err;
  }
  return 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the hooks must stay alive while installed. Null takes them
// away.
void CompactPath_installDisplayHooks(const CompactPath_DisplayHooks *hooks) {
  gHooks.store(hooks, std::memory_order_release);
}

const CompactPath_DisplayHooks *CompactPath_displayHooks(void) { return gHooks.load(std::memory_order_acquire); }

long CompactPath_draw(WenaxContext *context, Edr_Layout_StaticObject *object, const BoundingBox *clip,
                      const Wasp_Transform *transform, Wasp_Target *target, const Renderer_Options *options) {
  if (target == nullptr || target->screen == nullptr) return Wasp_Err_BadArgument;
  CompactPath_Object o;
  if (long err = readObject(object, &o)) return err;
  CompactPath_Options opt = readOptions(options);
  Wasp_Transform t;
  Range range = visibility(o, clip, &t);
  // The object's offset is added after its own transform and before the view's, so the view's
  // transform acts on the offset as well.
  t.tx = wrapAdd(t.tx, o.offsetX);
  t.ty = wrapAdd(t.ty, o.offsetY);
  if (transform != nullptr) Wasp_Transform_update(&t, transform);
  int32_t aa = aaLevel(opt);
  const CompactPath_DisplayHooks *h = gHooks.load(std::memory_order_acquire);
  const Wasp_EffectNode *effects =
      h != nullptr && h->getFillEffects != nullptr ? h->getFillEffects(context, object) : nullptr;
  Wasp_Figure local;
  Wasp_Figure *fig = target->screen->scratchFigure;
  // Without a scratch figure, a new one is made for its initial field values, copied to the stack
  // and destroyed at once, so the returns below have nothing to free.
  if (fig == nullptr) {
    Wasp_Figure *made = nullptr;
    if (Wasp_Figure_create(&made) != 0) return Wasp_Err_NoMemory;
    local = *made;
    Wasp_Figure_destroy(made);
    fig = &local;
  }
  int32_t drawn = 0;
  return walk(o.stored, range, [&](const Wasp_Path &path, const CompactPath_Attrs &attrs) -> long {
    // Counts drawn entries, not skipped ones. The answer to stop is returned as the result and
    // ends the walk.
    if (++drawn % kPollEvery == 0) {
      if (long stop = Pal_Thread_testShutdown()) return stop;
    }
    // The fill goes first so that the stroke lies on top of it.
    if (filled(attrs)) {
      Wasp_FigurePath fp = {&path, aa, &t, 0, attrs.stroke, attrs.fillRule & 1, attrs.halfAlpha};
      setPathFill(fig, fp, attrs.fillColour);
      if (long err = Wasp_Figure_display(fig, effects, nullptr, target)) return err;
    }
    if (stroked(attrs)) {
      Wasp_FigurePath fp = {&path, aa, &t, 1, attrs.stroke, 0, 0};
      setPathFill(fig, fp, attrs.strokeColour);
      if (long err = Wasp_Figure_display(fig, effects, nullptr, target)) return err;
    }
    return 0;
  });
}

// Prices the entries that CompactPath_draw would reach with the same clip. An entry both filled
// and stroked adds both costs. After an error in the walk, cost holds the sum so far.
long CompactPath_cost(WenaxContext *, Edr_Layout_StaticObject *object, const BoundingBox *clip,
                      const Wasp_Transform *, Wasp_Target *, const Renderer_Options *options, int32_t *cost) {
  if (cost == nullptr) return Wasp_Err_BadArgument;
  *cost = 0;
  CompactPath_Object o;
  if (long err = readObject(object, &o)) return err;
  CompactPath_Options opt = readOptions(options);
  Wasp_Transform t;
  Range range = visibility(o, clip, &t);
  // Summed in 64 bits and then held to the range of the 32-bit result, so a long list cannot wrap
  // to a small or negative cost.
  int64_t total = 0;
  long err = walk(o.stored, range, [&](const Wasp_Path &, const CompactPath_Attrs &attrs) -> long {
    if (filled(attrs)) total += opt.costPath;
    if (stroked(attrs)) total += opt.costPathStroked;
    return 0;
  });
  *cost = static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
  return err;
}

// Without a transform the stored box is the answer. With one, each entry is measured again under
// it, as transforming the coarse box would not give a tight one. The object's offsets are not
// added in either case.
long CompactPath_getBBox(WenaxContext *context, Edr_Layout_StaticObject *object, BoundingBox *box) {
  if (box == nullptr) return Wasp_Err_BadArgument;
  CompactPath_Object o;
  if (long err = readObject(object, &o)) return err;
  if (o.transform == nullptr) {
    *box = o.stored->box;
    return 0;
  }
  BoundingBox all = BoundingBox_empty;
  long err = walk(o.stored, {true, 0, 255, 0, 255}, [&](const Wasp_Path &path, const CompactPath_Attrs &attrs) -> long {
    BoundingBox b;
    if (long e = CompactPath_measureEntry(context, &path, &attrs, o.transform, &b)) return e;
    // Empty boxes are left out so that they cannot stretch the result.
    if (b.x0 < b.x1 && b.y0 < b.y1) BoundingBox_join(&all, &b);
    return 0;
  });
  *box = all;
  return err;
}

// Reads four points from p and adds them as a closed figure to the path for that colour. A new
// colour goes to the head of the list, so the drawing order between colours is not the order of
// the calls.
long SharedPath_addTetragon(SharedPath **list, uint32_t colour, const Wasp_Point *p) {
  if (list == nullptr || p == nullptr) return Wasp_Err_BadArgument;
  uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF, a = colour >> 24;
  SharedPath *node = *list;
  while (node != nullptr && !(node->red == r && node->green == g && node->blue == b && node->alpha == a))
    node = node->next;
  if (node == nullptr) {
    node = static_cast<SharedPath *>(Pal_Mem_calloc(1, sizeof(SharedPath)));
    if (node == nullptr) return Wasp_Err_NoMemory;
    // The node is linked only once it has a path, so other code does not meet one without.
    if (Wasp_Path_create(&node->path, Wasp_Path_DefaultResolution) != 0) {
      Pal_Mem_free(node);
      return Wasp_Err_NoMemory;
    }
    *node = {r, g, b, a, node->path, *list};
    *list = node;
  }
  // If adding a point fails, the node stays in the list and is freed with it.
  if (long err = Wasp_Path_moveTo(node->path, p[0].x, p[0].y)) return err;
  for (int i = 1; i < 4; ++i)
    if (long err = Wasp_Path_lineTo(node->path, p[i].x, p[i].y)) return err;
  return Wasp_Path_close(node->path);
}

// One figure serves the whole list. The thread is asked to stop before each colour, and the figure
// is destroyed however the loop ends.
long SharedPath_drawList(WenaxContext *, const SharedPath *list, const Wasp_Transform *transform,
                         const Wasp_EffectNode *fillEffects, Wasp_Target *target) {
  Wasp_Figure *fig = nullptr;
  if (long err = Wasp_Figure_create(&fig)) return err;
  long err = 0;
  for (const SharedPath *n = list; n != nullptr && err == 0; n = n->next) {
    if ((err = Pal_Thread_testShutdown()) != 0) break;
    Wasp_FigurePath fp = {n->path, 3, transform, 0, {}, 0, 0};
    setPathFill(fig, fp, uint32_t{n->red} | uint32_t{n->green} << 8 | uint32_t{n->blue} << 16 | uint32_t{n->alpha} << 24);
    err = Wasp_Figure_display(fig, fillEffects, nullptr, target);
  }
  Wasp_Figure_destroy(fig);
  return err;
}

void SharedPath_destroyList(SharedPath *list) {
  while (list != nullptr) {
    // Read before the node is freed, as it cannot be read afterwards.
    SharedPath *next = list->next;
    Wasp_Path_destroy(list->path);
    Pal_Mem_free(list);
    list = next;
  }
}
