// The rasteriser's operations as the renderer uses them, over the graphics library's figures and kept edge
// buffers, and the readers through which compact paths are drawn from display objects.
#include "renderer/raster_hooks.h"

#include "display/render_types.h"
#include "display/staticobject.h"
#include "pal/mem.h"
#include "renderer/renderer.h"
#include "wasp/compact_path.h"
#include "wasp/edge_buffer.h"
#include "wasp/errors.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/screen.h"

namespace {

// Clip edges are scanned at the level the container drawing asks their boxes at.
constexpr int32_t kClipLevel = 1;

// The concrete type behind Renderer_EdgeBuffer. The level is kept beside the edges so that later
// box and intersection calls ask at the level the edges were made with.
struct ClipEdges {
  Wasp_EdgeBuffer *edges;
  int32_t aa;
};

// Drops const as well as changing type, and is valid only for pointers that opaque() handed out.
ClipEdges *own(const Renderer_EdgeBuffer *e) { return reinterpret_cast<ClipEdges *>(const_cast<Renderer_EdgeBuffer *>(e)); }
Renderer_EdgeBuffer *opaque(ClipEdges *e) { return reinterpret_cast<Renderer_EdgeBuffer *>(e); }

// The screen's scratch figure, or one of the caller's own when the screen has none.
Wasp_Figure *figureFor(Wasp_Screen *screen, Wasp_Figure *local) {
  // The scratch figure comes back as its last user left it, while the local one starts zeroed, so
  // callers must set each field they depend on.
  if (screen->scratchFigure != nullptr) return screen->scratchFigure;
  *local = {};
  local->kind = Wasp_Figure_Screen;
  return local;
}

// Draws the box as a whole-screen figure with a constant colour and alpha, leaving the clip to cut
// it to size.
long fillBox(Wasp_Screen *screen, const BoundingBox *box, uint32_t rgb, uint8_t alpha) {
  Wasp_Figure local;
  Wasp_Figure *f = figureFor(screen, &local);
  f->kind = Wasp_Figure_Screen;
  f->fillKind = Wasp_Figure_Value;
  f->fill.colour = {Wasp_Format_R8G8B8X8, rgb};
  f->alphaKind = Wasp_Figure_Value;
  f->alpha.value = {Wasp_Format_G8, alpha};
  // The figure may be the shared one, last used with other fill and alpha kinds, so a plotter
  // chosen for those must not carry over.
  f->cachedPlotter = nullptr;
  // The target takes a pointer to a box that is not const, so it gets a copy and the caller's box
  // stays as it was.
  BoundingBox clip = *box;
  Wasp_Target t = {screen, &clip, 0, 0};
  long err = Wasp_Figure_display(f, nullptr, nullptr, &t);
  // Screens whose plotters take no r8g8b8x8 colour are cleared through their own conversion.
  if (err == Wasp_Err_NoPlotter) return Wasp_Screen_clearRgbRect(screen, rgb, alpha, box);
  return err;
}

// The colour has no effect when transparent is set.
long clear(Wasp_Screen *screen, uint32_t rgb, int transparent) {
  return transparent ? Wasp_Screen_clearTransparent(screen) : Wasp_Screen_clearRgb(screen, rgb);
}

// Draws a bitmap through either the whole screen or an edge buffer. The clip, edges and mask may
// be null, but the screen and bitmap may not.
long displayBitmap(Wasp_Screen *screen, const BoundingBox *clip, const Renderer_EdgeBuffer *edges, int32_t edgeX,
                   int32_t edgeY, const Wasp_Bitmap *bitmap, int32_t x, int32_t y, uint8_t alpha,
                   const Wasp_Bitmap *mask) {
  if (screen == nullptr || bitmap == nullptr) return Renderer_Err_BadArgument;
  Wasp_Figure local;
  Wasp_Figure *f = figureFor(screen, &local);
  int32_t ox = 0, oy = 0;
  if (edges != nullptr) {
    f->kind = Wasp_Figure_EdgeBuffer;
    f->object.edges = {own(edges)->edges, own(edges)->aa};
    // With edges, the target's origin moves to where the edges lie, so the bitmap and mask
    // positions are made relative to it. A bitmap at x 100 with edges at 30 is given as 70, and
    // the origin of 30 brings it back to 100.
    ox = edgeX;
    oy = edgeY;
  } else {
    f->kind = Wasp_Figure_Screen;
  }
  f->fillKind = Wasp_Figure_Bitmap;
  f->fill.bitmap = {bitmap, x - ox, y - oy};
  // A mask takes the place of the constant alpha, so alpha is ignored when both are given.
  if (mask != nullptr) {
    f->alphaKind = Wasp_Figure_Bitmap;
    f->alpha.mask = {mask, x - ox, y - oy};
  } else {
    f->alphaKind = Wasp_Figure_Value;
    f->alpha.value = {Wasp_Format_G8, alpha};
  }
  f->cachedPlotter = nullptr;
  // A null clip becomes the full 32-bit range, which cuts nothing off.
  BoundingBox c = clip != nullptr ? *clip : BoundingBox{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  Wasp_Target t = {screen, &c, ox, oy};
  return Wasp_Figure_display(f, nullptr, nullptr, &t);
}

// Only bit 0 of flags is passed on. On success the caller owns the result and releases it with
// edgeBufferDestroy; on failure *out stays null.
long edgeBufferCreateFromPath(WenaxContext *, Wasp_Screen *screen, const Wasp_Path *path,
                              const Wasp_Transform *transform, uint32_t flags, Renderer_EdgeBuffer **out) {
  *out = nullptr;
  if (screen == nullptr || path == nullptr) return Renderer_Err_BadArgument;
  auto *e = static_cast<ClipEdges *>(Pal_Mem_calloc(1, sizeof(ClipEdges)));
  if (e == nullptr) return Renderer_Err_NoMemory;
  // Clip paths are in document units whatever resolution they carry: the transform and the screen's
  // resolution alone place them.
  Wasp_Path view = *path;
  // Only the local copy of the path's header changes, so the caller's path keeps its own
  // resolution.
  view.resolution = Wasp_Path_DefaultResolution;
  Wasp_FigurePath object = {&view, kClipLevel, transform, 0, {}, static_cast<int32_t>(flags & 1), 0};
  e->aa = kClipLevel;
  if (long err = Wasp_EdgeBuffer_createFromPath(&e->edges, &object, screen)) {
    Pal_Mem_free(e);
    return err;
  }
  *out = opaque(e);
  return 0;
}

// Neither input may be null. Both are left as they are, and the result is a new buffer with its
// own wrapper, made at the first one's level.
long edgeBufferIntersect(const Renderer_EdgeBuffer *a, const Renderer_EdgeBuffer *b, int32_t,
                         Renderer_EdgeBuffer **out) {
  *out = nullptr;
  auto *e = static_cast<ClipEdges *>(Pal_Mem_calloc(1, sizeof(ClipEdges)));
  if (e == nullptr) return Renderer_Err_NoMemory;
  e->aa = own(a)->aa;
  long err = Wasp_EdgeBuffer_intersect(own(a)->edges, own(b)->edges, &e->edges, e->aa);
  // When no buffer comes back without an error, the call returns 0 and leaves *out null, so a
  // caller must test *out as well as the result.
  if (err != 0 || e->edges == nullptr) {
    Pal_Mem_free(e);
    return err;
  }
  *out = opaque(e);
  return 0;
}

// The level argument is ignored in favour of the one recorded with the edges.
void edgeBufferGetBox(const Renderer_EdgeBuffer *edges, int32_t, BoundingBox *out) {
  Wasp_EdgeBuffer_getBox(own(edges)->edges, own(edges)->aa, out);
}

void edgeBufferDestroy(Renderer_EdgeBuffer *edges) {
  if (edges == nullptr) return;
  // The inner buffer goes first, because the wrapper holds the pointer to it.
  Wasp_EdgeBuffer_destroy(own(edges)->edges);
  Pal_Mem_free(own(edges));
}

// Filled by position, so the order here must follow the fields of Renderer_RasterOps.
const Renderer_RasterOps kRaster = {&fillBox,           &clear,           &displayBitmap,    &edgeBufferCreateFromPath,
                                    &edgeBufferIntersect, &edgeBufferGetBox, &edgeBufferDestroy};

// Accepts only compact path objects that have data. The stored path is borrowed by pointer, so the
// result is usable only while the object keeps that data.
long readObject(const Edr_Layout_StaticObject *o, CompactPath_Object *out) {
  if (o == nullptr || o->kind != LayoutObject_CompactPath || o->u.compactPath.data == nullptr)
    return Renderer_Err_BadArgument;
  *out = {o->box, o->offsetX, o->offsetY, o->transform, static_cast<const CompactPath_Stored *>(o->u.compactPath.data)};
  return 0;
}

void readOptions(const Renderer_Options *options, CompactPath_Options *out) {
  *out = {options->flags, options->qualityPath, options->costPath, options->costPathStroked};
}

// The record can live on the stack because Renderer_getFillEffects reads it without keeping it.
// The chain returned belongs to the renderer's state.
const Wasp_EffectNode *fillEffects(WenaxContext *ctx, const Edr_Layout_StaticObject *o) {
  Renderer_EffectsRecord r = {o->effects, o->brightness, o->contrast};
  return Renderer_getFillEffects(ctx, &r);
}

const CompactPath_DisplayHooks kCompactHooks = {&readObject, &readOptions, &fillEffects};

}  // namespace

// Both tables are static and constant, so callers may keep the pointers; Renderer_initialiseCore
// installs them.
const Renderer_RasterOps *Renderer_waspRaster(void) { return &kRaster; }
const CompactPath_DisplayHooks *Renderer_compactPathHooks(void) { return &kCompactHooks; }
