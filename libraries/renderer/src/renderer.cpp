// The renderer's state, options and list drawing loops.
#include "renderer/display_services.h"
#include "renderer/renderer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "display/staticobject.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "renderer/raster_hooks.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/grey.h"
#include "wasp/path.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

// The table and chains of one brightness and contrast pair other than the default one.
struct Renderer_GammaEntry {
  // Both chains below point at this member, so an entry must stay at one address once it is
  // linked.
  Wasp_GammaData data;
  Wasp_EffectNode gammaChain;
  // Applies this entry's gamma and then continues into the state's shared grey node.
  Wasp_EffectNode gammaGreyChain;
  // New entries go on the front of the list, which is freed only in Edr_Renderer_finalise.
  Renderer_GammaEntry *next;
};

namespace {

// A record with brightness and contrast both 0 stands for this default pair.
constexpr int32_t kDefaultBrightness = 64;
constexpr int32_t kDefaultContrast = 32;
constexpr uint32_t kDefaultGreyParameter = 192;

// A box with equal edges counts as empty, and so does an inverted one.
bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// The extent of an object: its box moved by its offset.
BoundingBox extentOf(const Edr_Layout_StaticObject *o) {
  BoundingBox b;
  BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &b);
  return b;
}

// Boxes that merely touch do not meet: 0 to 10 and 10 to 20 share only 10 to 10, which is empty.
bool meets(const BoundingBox &extent, const BoundingBox &visible) {
  BoundingBox b = extent;
  BoundingBox_intersect(&b, &visible);
  return !emptyBox(b);
}

// Polling is the default, so null options poll too.
bool polls(const Renderer_Options *options) {
  return options == nullptr || (options->flags & renderer_flag::kNoShutdownPoll) == 0;
}

// Only sets the bit, so the report must be cleared beforehand, as Renderer_initialiseInfo does.
// The report is addressed by byte, so the bit's place in the 64-bit value depends on the machine's
// byte order.
void noteReport(const Edr_Layout_StaticObject *o, uint64_t *report) {
  if (report != nullptr && (o->flags & edr_layout_flag::kBlink) != 0)
    reinterpret_cast<uint8_t *>(report)[Renderer_Report_BlinkByte] |= Renderer_Report_BlinkBit;
}

int32_t resolutionOf(const Renderer_Target *target) {
  const Wasp_Bitmap *b = Wasp_Screen_getAsBitmapConst(target->screen);
  // A bitmap without a resolution counts as 1, which keeps the division in
  // Renderer_convertBoxToDoc away from zero.
  return b->resolution > 0 ? b->resolution : 1;
}

// The visible area of a list in document units: the target's area under the transform, within the clip.
BoundingBox visibleArea(const Renderer_Target *target, const Wasp_Transform *transform, const BoundingBox *clip) {
  BoundingBox v;
  Renderer_convertBoxToDoc(target, transform, &v);
  if (clip != nullptr) BoundingBox_intersect(&v, clip);
  return v;
}

// The stereo depth of one object, before it is multiplied by the eye value.
int32_t stereoDepth(const Edr_Layout_StaticObject *o, int32_t base, int32_t decorations) {
  int32_t n = 0;
  // Bits 12 to 19 of the flags hold an explicit depth, which overrides the depth derived from the
  // kind. 255 selects the caller's base; otherwise 1 gives -10, 3 gives 0 and 12 gives 45, which
  // is capped below.
  uint32_t depth = (o->flags >> 12) & 0xFF;
  if (depth != 0) {
    n = depth == 255 ? base : static_cast<int32_t>(depth) * 5 - 15;
  } else if (o->kind == LayoutObject_Text) {
    const auto *words = reinterpret_cast<const uint32_t *>(o->u.text.attrs);
    // Text without attributes stays at depth 0.
    if (words != nullptr) {
      uint32_t first = words[0], rendering = words[1];
      if (rendering & 1) n = 6;
      if (rendering & 4) n -= 5;
      if (rendering & 2) n -= 5;
      if ((first & 0xF00) == 0x200) n += 18;
      else if ((first & 0xF00) == 0x100) n += 8;
      uint32_t weight = first & 0xF;
      // Weight 1 takes off 4 and weight 8 takes off 18; 0 and 9 to 15 change nothing. With
      // rendering 1, 0x200 in the first word and weight 1, the depth is 6 + 18 - 4 = 20.
      if (weight >= 1 && weight <= 8) n -= 2 + 2 * static_cast<int32_t>(weight);
    }
  } else if (o->kind == LayoutObject_Image || o->kind == LayoutObject_ImageUrl ||
             o->kind == LayoutObject_CompactPath) {
    n = -15;
  } else if (o->kind == LayoutObject_Path) {
    n = decorations ? -15 : 0;
  }
  // This adjustment applies to explicit and derived depths alike.
  uint32_t adjust = (o->flags >> 2) & 3;
  if (adjust == 2) n += 5;
  else if (adjust == 3) n -= 5;
  // Only the upper side is capped.
  return n > 40 ? 40 : n;
}

// Each read also overwrites *last, so it ends up holding the UI cost, which
// Renderer_initialiseOptions returns. Adding a read after that one would change the return value.
void fillOptions(WenaxContext *ctx, Renderer_Options *o, uint32_t *last) {
  Pal_Properties *set = ctx != nullptr ? ctx->properties : nullptr;
  auto get = [&](const char *key, uint32_t def) {
    *last = Pal_Properties_getInt(ctx, set, key, def);
    return *last;
  };
  o->flags = 0;
  o->reserved = 0;
  o->qualityBox = static_cast<int32_t>(get(Renderer_Key_QualityBox, Renderer_Default_Quality));
  o->qualityImage = static_cast<int32_t>(get(Renderer_Key_QualityImage, Renderer_Default_Quality));
  o->qualityPath = static_cast<int32_t>(get(Renderer_Key_QualityPath, Renderer_Default_Quality));
  o->qualityText = static_cast<int32_t>(get(Renderer_Key_QualityText, Renderer_Default_Quality));
  o->qualityUi = static_cast<int32_t>(get(Renderer_Key_QualityUi, Renderer_Default_QualityUi));
  o->costLimit = get(Renderer_Key_CostLimit, Renderer_Default_CostLimit);
  o->costPath = static_cast<int32_t>(get(Renderer_Key_CostPath, Renderer_Default_CostPath));
  o->costPathStroked = static_cast<int32_t>(get(Renderer_Key_CostPathStroked, Renderer_Default_CostPathStroked));
  o->costImage = static_cast<int32_t>(get(Renderer_Key_CostImage, Renderer_Default_CostImage));
  o->costImageUncached =
      static_cast<int32_t>(get(Renderer_Key_CostImageUncached, Renderer_Default_CostImageUncached));
  o->costGlyph = static_cast<int32_t>(get(Renderer_Key_CostGlyph, Renderer_Default_CostGlyph));
  o->costGlyphUncached =
      static_cast<int32_t>(get(Renderer_Key_CostGlyphUncached, Renderer_Default_CostGlyphUncached));
  o->costUi = static_cast<int32_t>(get(Renderer_Key_CostUi, Renderer_Default_CostUi));
  o->reserved2 = 0;
}

}  // namespace

long Edr_Renderer_initialise(WenaxContext *ctx) { return Renderer_initialiseCore(ctx); }

// Builds the state and publishes it in the context only once it is complete. If memory or the
// mutex fails, ctx->renderer is left null and nothing is installed.
long Renderer_initialiseCore(WenaxContext *ctx) {
  if (ctx == nullptr) return Renderer_Err_BadArgument;
  auto *s = static_cast<Renderer_State *>(Pal_Mem_calloc(1, sizeof(Renderer_State)));
  if (s == nullptr) {
    ctx->renderer = nullptr;
    return Renderer_Err_NoMemory;
  }
  if (long err = Pal_Thread_mutexInit(ctx, &s->lock)) {
    Pal_Mem_free(s);
    ctx->renderer = nullptr;
    return err;
  }
  s->gamma = 1.0;
  s->brightness = kDefaultBrightness;
  s->contrast = kDefaultContrast;
  // Reads the three values set just above, so it must come after them.
  Wasp_makeGammaTable(s->brightness, s->contrast, s->gammaTable, s->gamma);
  s->greyParameter = kDefaultGreyParameter;
  s->greyChain = {Wasp_Effect_Grey, nullptr, nullptr};
  s->fadedGreyChain = {Wasp_Effect_Grey, &s->greyParameter, nullptr};
  // The gamma effect reads its table from the start of its parameter, where the state keeps the table.
  s->gammaChain = {Wasp_Effect_Gamma, s, nullptr};
  // Gamma runs first and then the plain grey node, which the chains of the other pairs share as
  // well.
  s->gammaGreyChain = {Wasp_Effect_Gamma, s, &s->greyChain};
  ctx->renderer = s;
  Renderer_installRaster(Renderer_waspRaster());
  CompactPath_installDisplayHooks(Renderer_compactPathHooks());
  Edr_Renderer_installDisplayServices();
  return 0;
}

// Chains handed out by Renderer_getFillEffects point into the state or its entries, so they must
// no longer be in use here. A second call finds a null pointer and does nothing.
void Edr_Renderer_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->renderer == nullptr) return;
  Renderer_State *s = ctx->renderer;
  for (Renderer_GammaEntry *e = s->pairs; e != nullptr;) {
    // The link is read before its entry is freed.
    Renderer_GammaEntry *next = e->next;
    Pal_Mem_free(e);
    e = next;
  }
  Pal_Thread_doMutexDestroy(&s->lock);
  Pal_Mem_free(s);
  ctx->renderer = nullptr;
}

// Returns the last property value read, or 0 when options is null and nothing is read.
uint32_t Renderer_initialiseOptions(WenaxContext *ctx, Renderer_Options *options, int32_t) {
  uint32_t last = 0;
  if (options != nullptr) fillOptions(ctx, options, &last);
  return last;
}

void Renderer_initialiseInfo(uint64_t *info) {
  if (info != nullptr) *info = 0;
}

// Works from the target's pixels back to document units: cut to the target's clip, take off the
// origin, scale by the resolution, then undo the transform.
void Renderer_convertBoxToDoc(const Renderer_Target *target, const Wasp_Transform *transform, BoundingBox *out) {
  const Wasp_Bitmap *b = Wasp_Screen_getAsBitmapConst(target->screen);
  BoundingBox p = {0, 0, b->width, b->height};
  if (target->clip != nullptr) BoundingBox_intersect(&p, target->clip);
  int64_t res = resolutionOf(target);
  // Held to 32 bits: a huge screen at a low resolution reaches past the document's range.
  auto conv = [res](int64_t v) {
    // One resolution's worth of pixels is 65536 units. At resolution 96 with origin 0, the right
    // edge of a 480 pixel screen, widened by one pixel, gives 481 × 65536 / 96 = 328362. The
    // product is formed in 64 bits because it would overflow 32.
    int64_t d = v * 65536 / res;
    return static_cast<int32_t>(d < INT32_MIN ? INT32_MIN : d > INT32_MAX ? INT32_MAX : d);
  };
  // The box is widened by a pixel on each side before scaling, so rounding in the division does
  // not trim objects at the edge.
  BoundingBox d = {conv(int64_t{p.x0} - target->originX - 1), conv(int64_t{p.y0} - target->originY - 1),
                   conv(int64_t{p.x1} - target->originX + 1), conv(int64_t{p.y1} - target->originY + 1)};
  if (transform != nullptr) BoundingBox_transformInverse(&d, transform);
  *out = d;
}

// Draws the list in link order, so later objects land over earlier ones. An empty list or an empty
// visible area returns 0 without drawing.
long Renderer_renderDisplayList(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                                const Wasp_Transform *transform, Renderer_Target *target,
                                const Renderer_Options *options, uint64_t *report) {
  if (polls(options)) {
    if (long stop = Pal_Thread_testShutdown()) return stop;
  }
  if (first == nullptr) return 0;
  // One visible area serves the whole list, since all its objects share the transform.
  BoundingBox visible = visibleArea(target, transform, clip);
  if (emptyBox(visible)) return 0;
  int32_t countdown = Renderer_PollEvery;
  uint32_t skipFlag9 = options != nullptr && (options->flags & renderer_flag::kSkipItemFlag9) != 0;
  for (Edr_Layout_StaticObject *o = first; o != nullptr; o = o->next) {
    if (o->flags & edr_layout_flag::kHidden) continue;
    if (skipFlag9 && (o->flags & edr_layout_flag::kItemFlag9)) continue;
    // Noted before the visibility test, so a blinking object outside the visible area is reported
    // too.
    noteReport(o, report);
    if (!meets(extentOf(o), visible)) continue;
    // Only objects that reach the visible area count towards the next poll; hidden and distant
    // ones are passed over without one.
    if (--countdown == 0) {
      countdown = Renderer_PollEvery;
      if (polls(options)) {
        if (long stop = Pal_Thread_testShutdown()) return stop;
      }
    }
    if (o->kind == nullptr || o->kind->draw == nullptr) continue;
    // One faulty object never stops a page: only cancellation ends the loop.
    if (o->kind->draw(ctx, o, &visible, transform, target, options, report) == Renderer_Err_Stopped)
      return Renderer_Err_Stopped;
  }
  return 0;
}

// Draws each object shifted sideways by its stereo depth times the eye value. The shift goes into
// a copy of the transform, and the object is drawn through a copy too, so the list itself is left
// unchanged.
long Renderer_renderDisplayListStereo(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                                      const Wasp_Transform *transform, Renderer_Target *target,
                                      const Renderer_Options *options, uint64_t *report, int32_t eye,
                                      int32_t decorations) {
  if (polls(options)) {
    if (long stop = Pal_Thread_testShutdown()) return stop;
  }
  if (first == nullptr) return 0;
  // Negated as unsigned, so the lowest 32-bit value does not overflow.
  uint32_t magnitude = eye < 0 ? 0u - static_cast<uint32_t>(eye) : static_cast<uint32_t>(eye);
  // The base is 40 percent of the eye's magnitude, so an eye of -50 gives 20. It is used by
  // objects whose explicit depth is 255.
  int32_t base = static_cast<int32_t>((magnitude * 40u) / 100u);
  int32_t rotation = Wasp_Screen_getRotation(target->screen);
  // The copy every object is drawn through, as large as the largest kind.
  alignas(Edr_Layout_StaticObject) unsigned char copyBytes[sizeof(Edr_Layout_StaticObject)];
  for (Edr_Layout_StaticObject *o = first; o != nullptr; o = o->next) {
    if (o->flags & edr_layout_flag::kHidden) continue;
    // Objects of different kinds differ in size, so only this kind's own size is copied; copying
    // the whole structure could read past a smaller object.
    size_t size = Edr_Layout_StaticObject_getBaseSize(o);
    if (size > sizeof(copyBytes)) size = sizeof(copyBytes);
    std::memcpy(copyBytes, o, size);
    auto *copy = reinterpret_cast<Edr_Layout_StaticObject *>(copyBytes);
    // Multiplied as unsigned, so a large product wraps instead of being undefined. An eye of -2 at
    // depth 20 shifts by -40.
    int32_t c = eye == 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(eye) *
                                                    static_cast<uint32_t>(stereoDepth(o, base, decorations)));
    Wasp_Transform moved = transform != nullptr ? *transform : *Wasp_Transform_getId();
    // The shift has to follow the viewer's horizontal, so a turned screen moves it to the other
    // axis or reverses its sign.
    switch (rotation) {
      case 1: Wasp_Transform_translate(&moved, 0, c); break;
      case 2: Wasp_Transform_translate(&moved, -c, 0); break;
      case -1: Wasp_Transform_translate(&moved, 0, -c); break;
      default: Wasp_Transform_translate(&moved, c, 0); break;
    }
    // Each object has its own shift, so the visible area is worked out again for each one. An
    // empty area skips only that object, as the next may be shifted differently.
    BoundingBox visible = visibleArea(target, &moved, clip);
    if (emptyBox(visible)) continue;
    noteReport(o, report);
    if (!meets(extentOf(o), visible)) continue;
    long poll = polls(options) ? Pal_Thread_testShutdown() : 0;
    // Set on the copy alone. With no other effect bits and brightness and contrast both 0, this
    // value makes Renderer_getFillEffects choose the faded grey chain.
    if (options != nullptr && (options->flags & renderer_flag::kStereoEffect)) copy->effects |= 4u;
    if (poll != 0) return poll;
    if (o->kind == nullptr || o->kind->draw == nullptr) continue;
    if (o->kind->draw(ctx, copy, &visible, &moved, target, options, report) == Renderer_Err_Stopped)
      return Renderer_Err_Stopped;
  }
  return 0;
}

// Answers 1 at the first unhidden object that reaches the visible area, without drawing or looking
// at its kind.
int Renderer_checkForVisibleObjects(WenaxContext *, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                                    const Wasp_Transform *transform, Renderer_Target *target) {
  if (first == nullptr) return 0;
  BoundingBox visible;
  Renderer_convertBoxToDoc(target, transform, &visible);
  // An empty clip is ignored here and leaves the whole target visible, whereas in drawing and
  // costing it leaves nothing.
  if (clip != nullptr && !emptyBox(*clip)) BoundingBox_intersect(&visible, clip);
  if (emptyBox(visible)) return 0;
  for (Edr_Layout_StaticObject *o = first; o != nullptr; o = o->next)
    if ((o->flags & edr_layout_flag::kHidden) == 0 && meets(extentOf(o), visible)) return 1;
  return 0;
}

long Renderer_getCost(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                      const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                      uint32_t *cost) {
  // An empty list reports 65536, while a list with nothing in the visible area reports 0.
  if (first == nullptr) {
    *cost = 65536;
    return 0;
  }
  BoundingBox visible = visibleArea(target, transform, clip);
  if (emptyBox(visible)) {
    *cost = 0;
    return 0;
  }
  // Without options the limit is 0, so the sum stops at the first object that costs anything.
  uint32_t limit = options != nullptr ? options->costLimit : 0;
  uint32_t sum = 0;
  for (Edr_Layout_StaticObject *o = first; o != nullptr; o = o->next) {
    if ((o->flags & edr_layout_flag::kHidden) || !meets(extentOf(o), visible)) continue;
    if (o->kind == nullptr || o->kind->cost == nullptr) continue;
    int32_t one = 0;
    // On failure the caller still gets the sum of the objects before this one.
    if (long err = o->kind->cost(ctx, o, &visible, transform, target, options, &one)) {
      *cost = sum;
      return err;
    }
    sum += static_cast<uint32_t>(one);
    // Past the limit the total is only known to be too high. With a limit of 100 and costs of 60,
    // 50 and 40, the result is 110 and the third object is not asked.
    if (sum > limit) break;
  }
  *cost = sum;
  return 0;
}

// Starts from an invalid box for the extents to be joined to; with no unhidden objects, that box
// is what the caller receives.
long Renderer_getBounds(WenaxContext *, Edr_Layout_StaticObject *first, BoundingBox *out) {
  *out = *BoundingBox_getMinInvalid();
  for (Edr_Layout_StaticObject *o = first; o != nullptr; o = o->next) {
    if (o->flags & edr_layout_flag::kHidden) continue;
    BoundingBox e = extentOf(o);
    BoundingBox_join(out, &e);
  }
  return 0;
}

// Turns an object's effect bits, brightness and contrast into one of the chains the state owns, or
// null for no effect. The caller must not free the chain, which lasts until Edr_Renderer_finalise.
const Wasp_EffectNode *Renderer_getFillEffects(WenaxContext *ctx, const Renderer_EffectsRecord *record) {
  if (ctx == nullptr || ctx->renderer == nullptr || record == nullptr) return nullptr;
  Renderer_State *s = ctx->renderer;
  int32_t b = record->brightness, c = record->contrast;
  uint32_t k = record->effects;
  if (b == 0 && c == 0) {
    b = kDefaultBrightness;
    c = kDefaultContrast;
  } else {
    // Any pair other than 0 and 0 asks for gamma, even an explicit 64 and 32. Effects 1 with
    // brightness 80 and contrast 32 becomes 3, which is gamma followed by grey.
    k |= 2;
  }
  // Only 2 and 3 need a gamma table. Among the rest, 1 and 4 have chains of their own and other
  // values, such as 0 or 6, give null.
  if (k != 2 && k != 3) {
    // No table is needed, but the pair is still the last one asked for.
    Pal_Thread_doMutexLock(&s->lock);
    s->brightness = b;
    s->contrast = c;
    Pal_Thread_doMutexUnlock(&s->lock);
    if (k == 1) return &s->greyChain;
    if (k == 4) return &s->fadedGreyChain;
    return nullptr;
  }
  const Wasp_EffectNode *gamma = nullptr;
  const Wasp_EffectNode *gammaGrey = nullptr;
  // The lock covers both the search and the insertion, so two threads asking for the same new pair
  // cannot each add an entry.
  Pal_Thread_doMutexLock(&s->lock);
  s->brightness = b;
  s->contrast = c;
  // The default pair uses the table built in Renderer_initialiseCore and takes up no entry.
  if (b == kDefaultBrightness && c == kDefaultContrast) {
    gamma = &s->gammaChain;
    gammaGrey = &s->gammaGreyChain;
  } else {
    Renderer_GammaEntry *e = s->pairs;
    while (e != nullptr && (e->data.brightness != b || e->data.contrast != c)) e = e->next;
    // When the list is full or memory runs out, both pointers stay null and the object is drawn
    // without effects instead of failing.
    if (e == nullptr && s->pairCount < Renderer_MaxGammaPairs) {
      e = static_cast<Renderer_GammaEntry *>(Pal_Mem_calloc(1, sizeof(Renderer_GammaEntry)));
      if (e != nullptr) {
        e->data.gamma = s->gamma;
        e->data.brightness = b;
        e->data.contrast = c;
        // Builds the table from the three fields set just above, so they must be filled in first.
        Wasp_updateGammaDataTable(&e->data);
        e->gammaChain = {Wasp_Effect_Gamma, &e->data, nullptr};
        e->gammaGreyChain = {Wasp_Effect_Gamma, &e->data, &s->greyChain};
        e->next = s->pairs;
        s->pairs = e;
        ++s->pairCount;
      }
    }
    if (e != nullptr) {
      gamma = &e->gammaChain;
      gammaGrey = &e->gammaGreyChain;
    }
  }
  Pal_Thread_doMutexUnlock(&s->lock);
  // The pointer can be used after unlocking because entries are neither moved nor freed before
  // Edr_Renderer_finalise.
  return k == 2 ? gamma : gammaGrey;
}

int Renderer_Image_getScaleQuality(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                                   int32_t targetHeight, int32_t format, int32_t disable) {
  if (disable != 0 || Pixel_bestFormat(format) != Wasp_Format_B5G6R5) return 0;
  // Quality 2 is for enlarging to more than double in either direction: a width of 100 drawn at
  // 200 gives 1, at 201 gives 2. Doubling in 64 bits avoids overflow.
  if (2 * int64_t{sourceWidth} < targetWidth || 2 * int64_t{sourceHeight} < targetHeight) return 2;
  return 1;
}

namespace {

// The largest grid value start + i × step not greater than v.
int64_t floorToGrid(int64_t v, int64_t start, int64_t step) {
  int64_t d = v - start;
  int64_t q = d / step;
  // Division truncates towards zero, so values below the start need one more step down. For -7
  // with start 0 and step 5, q goes from -1 to -2 and the result is -10. The step must be
  // positive.
  if (d % step != 0 && d < 0) --q;
  return start + q * step;
}

// The divisor must be positive; 11 over 5 gives 3.
int64_t ceilDiv(int64_t a, int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

}  // namespace

// Finds the tiles needed to cover an area when the tile box repeats in both directions. A null or
// empty area or tile gives zeros throughout.
void Renderer_getTileInfo(const BoundingBox *area, const BoundingBox *tile, int32_t *columns, int32_t *rows,
                          int32_t *firstX, int32_t *firstY) {
  *columns = *rows = *firstX = *firstY = 0;
  if (area == nullptr || tile == nullptr || emptyBox(*area) || emptyBox(*tile)) return;
  int64_t tw = int64_t{tile->x1} - tile->x0, th = int64_t{tile->y1} - tile->y0;
  int64_t fx = floorToGrid(area->x0, tile->x0, tw), fy = floorToGrid(area->y0, tile->y0, th);
  // Counted from the first tile's edge, not the area's. For an area from 12 to 31 and a tile from
  // 0 to 10, the first tile starts at 10 and 21 / 10 rounds up to 3 columns, at 10, 20 and 30.
  int64_t nc = ceilDiv(int64_t{area->x1} - fx, tw), nr = ceilDiv(int64_t{area->y1} - fy, th);
  *firstX = static_cast<int32_t>(fx);
  *firstY = static_cast<int32_t>(fy);
  *columns = static_cast<int32_t>(nc > INT32_MAX ? INT32_MAX : nc);
  *rows = static_cast<int32_t>(nr > INT32_MAX ? INT32_MAX : nr);
}

// The margin pushes every side outwards, so 10 to 20 with margin 3 becomes 7 to 23, and a negative
// margin shrinks the box. On success the caller owns the path.
long Renderer_createPathFromBox(Wasp_Path **out, const BoundingBox *box, int32_t resolution, int32_t margin) {
  *out = nullptr;
  Wasp_Path *path = nullptr;
  if (long err = Wasp_Path_create(&path, resolution)) return err;
  // Sums are held to the 32-bit range, so a box at the limits stays there instead of wrapping
  // round.
  auto grow = [](int32_t v, int64_t d) {
    int64_t r = int64_t{v} + d;
    return static_cast<int32_t>(r < INT32_MIN ? INT32_MIN : r > INT32_MAX ? INT32_MAX : r);
  };
  BoundingBox r = {grow(box->x0, -int64_t{margin}), grow(box->y0, -int64_t{margin}), grow(box->x1, margin),
                   grow(box->y1, margin)};
  // The path is not yet in *out at this point, so a failure has to destroy it here.
  if (long err = Wasp_Path_box(path, &r)) {
    Wasp_Path_destroy(path);
    return err;
  }
  *out = path;
  return 0;
}
