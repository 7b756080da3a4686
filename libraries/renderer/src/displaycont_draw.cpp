// Building containers by hand and drawing container trees.
#include "renderer/displaycont_draw.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "display/clip.h"
#include "display/staticobject.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "renderer/displaylist.h"
#include "renderer/raster_hooks.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/path.h"
#include "wasp/pixel.h"
#include "wasp/plotter_hook.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

// The installed table of drawing hooks, null until Renderer_installRaster is called. Only the
// pointer is kept, so the table must outlive its use here. The store and the acquiring load in
// Renderer_raster make whatever was written to the table before installing it visible to the
// thread that reads it.
std::atomic<const Renderer_RasterOps *> rasterTable{nullptr};

// A box is half open, so equal edges already mean that it holds no pixel, and reversed edges count
// as empty too.
bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// The sum goes through unsigned arithmetic so that an overflow wraps instead of being undefined
// behaviour.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A resolution of zero or less becomes 1, so document lengths are never scaled by zero or turned
// negative.
int32_t resolutionOf(const Wasp_Screen *s) {
  int32_t r = Wasp_Screen_getAsBitmapConst(s)->resolution;
  return r > 0 ? r : 1;
}

BoundingBox screenBox(const Wasp_Screen *s) {
  const Wasp_Bitmap *b = Wasp_Screen_getAsBitmapConst(s);
  return {0, 0, b->width, b->height};
}

// Red goes in the lowest byte: r 0x11, g 0x22, b 0x33 give 0x332211. The alpha is left out and
// travels as a separate argument.
uint32_t rgbOf(const Edr_Style_Color &c) { return c.r | (uint32_t{c.g} << 8) | (uint32_t{c.b} << 16); }

// Each hook in the table is optional by itself, so both the table and its entry are tested before
// falling back to the screen's own fill.
long fillBox(Wasp_Screen *s, const BoundingBox &box, uint32_t rgb, uint8_t alpha) {
  const Renderer_RasterOps *r = Renderer_raster();
  if (r != nullptr && r->fillBox != nullptr) return r->fillBox(s, &box, rgb, alpha);
  // The whole-screen colour fill of the screen itself, blending at the alpha.
  return Wasp_Screen_clearRgbRect(s, rgb, alpha, &box);
}

long clearScreen(Wasp_Screen *s, uint32_t rgb, int transparent) {
  const Renderer_RasterOps *r = Renderer_raster();
  if (r != nullptr && r->clear != nullptr) return r->clear(s, rgb, transparent);
  return transparent ? Wasp_Screen_clearTransparent(s) : Wasp_Screen_clearRgb(s, rgb);
}

// The whole-screen figure with a bitmap fill, plotted straight through the screen's span plotters: the
// bitmap's bottom-left pixel at screen pixel (x, y), each pixel at the alpha or at the mask's value.
long plotBitmap(Wasp_Screen *s, const BoundingBox *clip, const Wasp_Bitmap *bitmap, int32_t x, int32_t y,
                uint8_t alpha, const Wasp_Bitmap *mask) {
  Wasp_Bitmap *d = Wasp_Screen_getAsBitmap(s);
  Wasp_Bitmap *da = Wasp_Screen_getAsAlphaBitmap(s);
  if (d->pixels == nullptr || d->format == Wasp_Format_None) return Renderer_Err_NoRaster;
  // The same row and column offsets address the bitmap and the mask below, so their sizes must
  // match exactly or the mask would be read outside its rows.
  if (mask != nullptr && (mask->width != bitmap->width || mask->height != bitmap->height)) return Renderer_Err_BadArgument;
  int32_t screenAlpha = da != nullptr && da->pixels != nullptr ? da->format : Wasp_Format_None;
  const Wasp_Plotter *plotter = Wasp_lookupPlotter(s->context, d->format, bitmap->format, Wasp_Format_G8, 1,
                                                   mask != nullptr ? 1 : 0, screenAlpha);
  if (plotter == nullptr) return Renderer_Err_NoRaster;
  // The target area is cut to the screen and then to the clip before any address is computed,
  // which keeps the row pointers below inside the screen's and the bitmap's pixels.
  BoundingBox area = {x, y, add32(x, bitmap->width), add32(y, bitmap->height)};
  BoundingBox all = {0, 0, d->width, d->height};
  BoundingBox_intersect(&area, &all);
  if (clip != nullptr) BoundingBox_intersect(&area, clip);
  if (emptyBox(area)) return 0;
  int32_t width = area.x1 - area.x0, rows = area.y1 - area.y0;
  // Rows are stored top first: the area's top row is memory row height - y1 of each bitmap.
  auto rowOf = [](const Wasp_Bitmap *b, int32_t yTop, int32_t column) {
    // With a height of 100, a top edge of 100 gives memory row 0 and a top edge of 90 gives row
    // 10. The 64-bit products keep large bitmaps from overflowing, and a negative stride works as
    // well.
    return b->pixels + int64_t{b->height - yTop} * b->stride + int64_t{column} * pix_sizes[b->format];
  };
  uint8_t *dst = rowOf(d, area.y1, area.x0);
  uint8_t *dstAlpha = screenAlpha != Wasp_Format_None ? rowOf(da, area.y1, area.x0) : nullptr;
  // Subtracting x and y turns screen positions into bitmap positions. A bitmap 20 high at y 30
  // ends at 50; if the clip lowers the area's top to 45, the first row read is 20 - 15 = 5, so the
  // five clipped rows are skipped.
  void *fill = rowOf(bitmap, area.y1 - y, area.x0 - x);
  uint8_t value = alpha;
  // Without a mask the plotter reads its alpha from the local value, and the stride of 0 passed
  // below keeps it on that one byte for each row.
  void *alphaSlot = mask != nullptr ? static_cast<void *>(rowOf(mask, area.y1 - y, area.x0 - x)) : &value;
  Wasp_Screen_plot(dst, d->stride, width, rows, fill, bitmap->stride, alphaSlot, mask != nullptr ? mask->stride : 0,
                   plotter, dstAlpha, dstAlpha != nullptr ? da->stride : 0);
  return 0;
}

long display(Wasp_Screen *s, const BoundingBox *clip, const Renderer_EdgeBuffer *edges, int32_t edgeX, int32_t edgeY,
             const Wasp_Bitmap *bitmap, int32_t x, int32_t y, uint8_t alpha, const Wasp_Bitmap *mask) {
  // An installed hook takes over the whole job, mask and edge buffer included. The fallback can
  // handle a mask but not edges, so a path clip fails with Renderer_Err_NoRaster when there is no
  // hook.
  const Renderer_RasterOps *r = Renderer_raster();
  if (r != nullptr && r->displayBitmap != nullptr)
    return r->displayBitmap(s, clip, edges, edgeX, edgeY, bitmap, x, y, alpha, mask);
  // Composing through an edge buffer needs the rasteriser's figures.
  if (edges != nullptr) return Renderer_Err_NoRaster;
  return plotBitmap(s, clip, bitmap, x, y, alpha, mask);
}

void destroyEdges(Renderer_EdgeBuffer *e) {
  const Renderer_RasterOps *r = Renderer_raster();
  if (e != nullptr && r != nullptr && r->edgeBufferDestroy != nullptr) r->edgeBufferDestroy(e);
}

// Copies the screen's pixels into the destination screen, whose pixel (0, 0) shows screen pixel (x0, y0).
// Nothing when the screen's pixels cannot be wrapped as a bitmap.
long copyBackdrop(Wasp_Screen *screen, Wasp_Screen *destination, int32_t x0, int32_t y0) {
  const Wasp_Bitmap *sb = Wasp_Screen_getAsBitmapConst(screen);
  Wasp_Bitmap *wrapped = nullptr;
  if (Wasp_Bitmap_createFromPaddedBlock(&wrapped, sb->width, sb->height, sb->format, resolutionOf(screen), sb->pixels,
                                        sb->stride) != 0)
    return 0;
  // Placing the wrapped screen at the negated position shifts it: with x0 30 and y0 40, screen
  // pixel (30, 40) lands on destination pixel (0, 0), and whatever falls outside the destination
  // is cut off by the clipping.
  long err = display(destination, nullptr, nullptr, 0, 0, wrapped, -x0, -y0, 255, nullptr);
  Wasp_Bitmap_destroy(wrapped);
  return err;
}

// The entry's transform (the identity when none) with its offset added to the translation, then T.
Wasp_Transform entryTransform(const Edr_Layout_Clip *e, const Wasp_Transform *t) {
  // Works on a copy, so the clip entry's own transform stays unchanged. The offset is added before
  // T is applied and is therefore scaled or rotated by T along with the rest.
  Wasp_Transform m = e->transform != nullptr ? *e->transform : *Wasp_Transform_getId();
  m.tx = add32(m.tx, e->offsetX);
  m.ty = add32(m.ty, e->offsetY);
  if (t != nullptr) Wasp_Transform_update(&m, t);
  return m;
}

// 1 with the combined transform and the rectangle when every clip entry is a rectangle under one transform
// that keeps rectangles axis-aligned.
int checkForRectClip(WenaxContext *ctx, const Edr_Layout_Clip *list, const Wasp_Transform *t, Wasp_Transform *outT,
                     BoundingBox *outRect) {
  Wasp_Transform m = entryTransform(list, t);
  // Either pair being zero is enough: b and c for plain scaling, a and d for quarter turns. With
  // any other mix a rectangle's sides would slant, and its box would let through pixels outside
  // the clip.
  if (!((m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0))) return 0;
  BoundingBox rect;
  if (list->path == nullptr || !Wasp_Path_testRect(ctx, list->path, &rect)) return 0;
  for (const Edr_Layout_Clip *e = list->next; e != nullptr; e = e->next) {
    // The rectangles are intersected in the untransformed space of their paths, which has a
    // meaning only while the entries share one transform. A differing one sends the caller to the
    // edge buffers instead.
    if (!Wasp_Transform_eq(e->transform, list->transform)) return 0;
    BoundingBox r;
    if (e->path == nullptr || !Wasp_Path_testRect(ctx, e->path, &r)) return 0;
    BoundingBox_intersect(&rect, &r);
  }
  *outT = m;
  *outRect = rect;
  return 1;
}

// The intersection of the edge buffers of every clip entry; paths that cover no pixel are left out.
long makeEdgeBuffer(WenaxContext *ctx, const Edr_Layout_Clip *list, Wasp_Screen *screen, const Wasp_Transform *t,
                    Renderer_EdgeBuffer **out) {
  *out = nullptr;
  const Renderer_RasterOps *r = Renderer_raster();
  // The hooks needed to build, combine, measure and free the buffers are checked up front, so
  // drawContainer can call edgeBufferGetBox without testing for it once it has a buffer.
  if (r == nullptr || r->edgeBufferCreateFromPath == nullptr || r->edgeBufferIntersect == nullptr ||
      r->edgeBufferGetBox == nullptr || r->edgeBufferDestroy == nullptr)
    return Renderer_Err_NoRaster;
  Renderer_EdgeBuffer *acc = nullptr;
  for (const Edr_Layout_Clip *e = list; e != nullptr; e = e->next) {
    if (e->path == nullptr) continue;
    Wasp_Transform m = entryTransform(e, t);
    Renderer_EdgeBuffer *b = nullptr;
    long err = r->edgeBufferCreateFromPath(ctx, screen, e->path, &m, static_cast<uint32_t>(e->evenOdd), &b);
    if (err == Renderer_Err_NoPixels) continue;
    if (err != 0) {
      destroyEdges(acc);
      return err;
    }
    // The first buffer becomes the running result without being copied. Each later one is
    // intersected with it, and both inputs are freed straight after, whether or not the
    // intersection worked, so at most one accumulated buffer is owned between rounds.
    if (acc == nullptr) {
      acc = b;
      continue;
    }
    Renderer_EdgeBuffer *both = nullptr;
    err = r->edgeBufferIntersect(acc, b, 1, &both);
    destroyEdges(acc);
    destroyEdges(b);
    if (err != 0) return err;
    // No error and no buffer means that the clips have nothing in common. The out pointer stays
    // null, and drawContainer takes that as nothing to draw.
    if (both == nullptr) return 0;
    acc = both;
  }
  *out = acc;
  return 0;
}

// The container's transform followed by the view's.
const Wasp_Transform *combined(const DisplayCont *c, const Wasp_Transform *t, Wasp_Transform *storage) {
  // The result is either the caller's pointer, possibly null, or the address of storage. The
  // storage must therefore live as long as the result is used.
  if (c->transform == nullptr) return t;
  *storage = *c->transform;
  if (t != nullptr) Wasp_Transform_update(storage, t);
  return storage;
}

// A non-null eye pointer selects the stereo renderer, so an eye value of 0 is still stereo. The
// final 0 marks ordinary objects; decorationsOf passes 1 in the same place.
long drawObjects(WenaxContext *ctx, Edr_Layout_StaticObject *objects, const BoundingBox *clip,
                 const Wasp_Transform *t, Renderer_Target *target, const Renderer_Options *options,
                 const int32_t *eye) {
  if (eye != nullptr)
    return Renderer_renderDisplayListStereo(ctx, objects, clip, t, target, options, nullptr, *eye, 0);
  return Renderer_renderDisplayList(ctx, objects, clip, t, target, options, nullptr);
}

// One object container: background, clips and group alpha. With an eye value, the stereo variant.
long drawContainer(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t, Renderer_Target *target,
                   const Renderer_Options *options, const int32_t *eye) {
  Wasp_Transform storage;
  const Wasp_Transform *ct = combined(c, t, &storage);
  Wasp_Screen *screen = target->screen;
  BoundingBox visible = target->clip != nullptr ? *target->clip : screenBox(screen);
  Renderer_Target local = *target;
  // The local target points at visible itself rather than at a copy, so each later narrowing of
  // visible by the box or the clips also reaches the object drawing.
  local.clip = &visible;
  int32_t res = resolutionOf(screen);
  uint8_t bgAlpha = c->background.a;
  if (!emptyBox(c->box)) {
    BoundingBox sb;
    // The box is placed by the view's transform alone. The container's own transform moves its
    // objects, through ct, and leaves the area they may appear in where it is.
    Coord_docBoxToScreenBox(&c->box, t, target->originX, target->originY, res, &sb, 0);
    BoundingBox_intersect(&visible, &sb);
  } else {
    // A container without a usable box has no area to fill, so its background is turned off. Its
    // objects are still tried, limited by the target's clip.
    bgAlpha = 0;
  }
  if (emptyBox(visible)) return 0;
  Edr_Layout_StaticObject *objects = c->first.objects;

  Renderer_EdgeBuffer *edges = nullptr;
  bool compose = false;
  if (c->clipList != nullptr) {
    Wasp_Transform rt;
    BoundingBox rect;
    // A rectangular clip only narrows the visible box, so the container can still draw straight to
    // the screen. Any other clip needs an edge buffer and the off-screen path.
    if (checkForRectClip(ctx, c->clipList, t, &rt, &rect)) {
      BoundingBox sb;
      Coord_docBoxToScreenBox(&rect, &rt, target->originX, target->originY, res, &sb, 0);
      BoundingBox_intersect(&visible, &sb);
      if (emptyBox(visible)) return 0;
    } else {
      // Tested before the edge buffer and the bitmap are made, as both are costly. Leaving here
      // also skips the background.
      if (!Renderer_checkForVisibleObjects(ctx, objects, &c->box, t, &local)) return 0;
      if (long err = makeEdgeBuffer(ctx, c->clipList, screen, t, &edges)) return err;
      if (edges == nullptr) return 0;
      BoundingBox eb;
      Renderer_raster()->edgeBufferGetBox(edges, 1, &eb);
      // The edge buffer's box is relative to the target's origin and has to be moved into screen
      // pixels before it can be intersected with visible. The same origin is handed to display
      // later, to place the edges.
      BoundingBox_offset2(&eb, target->originX, target->originY, &eb);
      BoundingBox_intersect(&visible, &eb);
      if (emptyBox(visible)) {
        destroyEdges(edges);
        return 0;
      }
      compose = true;
    }
  }
  if (!compose) {
    // Full group alpha needs no composing step. With a lower alpha the objects must first be drawn
    // together, otherwise overlapping objects would show through one another instead of fading as
    // one picture.
    if (c->alpha == 255) {
      // A background the rasteriser cannot fill yet leaves the objects to draw on their own.
      if (bgAlpha != 0) fillBox(screen, visible, rgbOf(c->background), bgAlpha);
      return drawObjects(ctx, objects, &c->box, ct, &local, options, eye);
    }
    if (!Renderer_checkForVisibleObjects(ctx, objects, &c->box, t, &local)) return 0;
  }

  // Off-screen: the objects drawn into a bitmap of the visible part, then composed.
  const Wasp_Bitmap *sb = Wasp_Screen_getAsBitmapConst(screen);
  int32_t w = visible.x1 - visible.x0, h = visible.y1 - visible.y0;
  // A screen without a colour format is drawn through an 8-bit alpha bitmap instead, but not in
  // stereo, where the screen's format is used as it is.
  bool alphaOnly = sb->format == Wasp_Format_None && eye == nullptr;
  int32_t format = alphaOnly ? Wasp_Format_G8 : sb->format;
  Wasp_Bitmap *bitmap = nullptr;
  Wasp_Screen *off = nullptr;
  long err = Wasp_Bitmap_create(&bitmap, w, h, format, res);
  if (err == 0) err = alphaOnly ? Wasp_Screen_createAlphaOnly(ctx, &off, bitmap) : Wasp_Screen_createBitmap(ctx, &off, bitmap);
  if (err == 0) {
    if (eye != nullptr) Wasp_Screen_setRotation(off, Wasp_Screen_getRotation(screen));
    // The origin is shifted so that the corner of visible becomes pixel (0, 0): with origin 10 and
    // visible.x0 30 it is -20, and an object 25 pixels from the origin moves from screen column 35
    // to column 5. No clip is given, as the bitmap is just as large as the visible part.
    Renderer_Target offTarget = {off, nullptr, target->originX - visible.x0, target->originY - visible.y0};
    // An opaque background would cover the copy completely, so it is skipped then. Otherwise the
    // objects need the screen's pixels beneath them to blend with, because the finished bitmap is
    // laid over the screen as a whole.
    if (bgAlpha != 255) copyBackdrop(screen, off, visible.x0, visible.y0);
    if (bgAlpha != 0) {
      BoundingBox all = {0, 0, w, h};
      fillBox(off, all, rgbOf(c->background), bgAlpha);
    }
    err = drawObjects(ctx, objects, &c->box, ct, &offTarget, options, eye);
    if (err == 0)
      err = display(screen, &visible, edges, target->originX, target->originY, bitmap, visible.x0, visible.y0,
                    c->alpha, nullptr);
  }
  // Failures after the edge buffer was made also come through here, so that it, the screen and the
  // bitmap are released on each path. The screen goes before the bitmap it draws into.
  destroyEdges(edges);
  Wasp_Screen_destroy(off);
  Wasp_Bitmap_destroy(bitmap);
  return err;
}

// Joins the bounds of one container's objects into the box passed as extra. The boxes stay in
// document units, and softMask applies the view's transform to the result once.
long boundsCallback(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *, Renderer_Target *,
                    const Renderer_Options *, void *extra) {
  BoundingBox b;
  Renderer_getBounds(ctx, c->first.objects, &b);
  BoundingBox_join(static_cast<BoundingBox *>(extra), &b);
  return 0;
}

// The product is taken in 64 bits, and the division drops the fraction towards zero: 98304 at
// resolution 96 gives 144, while -1000 gives -1 rather than -2. softMask makes up for this by
// widening its box by one pixel on each side.
int32_t scaleTrunc(int32_t v, int32_t res) { return static_cast<int32_t>(int64_t{v} * res / 65536); }

// Draws the content straight onto the screen and then puts the saved backdrop back through the
// inverted mask. A mask value of 200 becomes 55, so the pixel ends up with 55/255 of the backdrop
// and the rest from the content. The mask is drawn from first.children, the masked content from
// maskContent.
long softMask(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t, Renderer_Target *target,
              Renderer_Target *local, const Renderer_Options *options, DisplayCont_Callback callback, void *extra) {
  Wasp_Screen *screen = target->screen;
  int32_t res = resolutionOf(screen);
  BoundingBox content = *BoundingBox_getMinInvalid(), mask = *BoundingBox_getMinInvalid();
  if (long err = DisplayCont_iterate(ctx, c->maskContent, t, target, options, boundsCallback, &content)) return err;
  if (long err = DisplayCont_iterate(ctx, c->first.children, t, target, options, boundsCallback, &mask)) return err;
  // Where content and mask do not overlap nothing can show, so the bitmaps need cover no more than
  // the intersection.
  BoundingBox b = content;
  BoundingBox_intersect(&b, &mask);
  if (emptyBox(b)) return 0;
  if (t != nullptr) BoundingBox_transform(&b, t);
  b = {add32(add32(target->originX, scaleTrunc(b.x0, res)), -1), add32(add32(target->originY, scaleTrunc(b.y0, res)), -1),
       add32(add32(target->originX, scaleTrunc(b.x1, res)), 1), add32(add32(target->originY, scaleTrunc(b.y1, res)), 1)};
  BoundingBox_intersect(&b, local->clip);
  if (emptyBox(b)) return 0;

  const Wasp_Bitmap *sb = Wasp_Screen_getAsBitmapConst(screen);
  int32_t w = b.x1 - b.x0, h = b.y1 - b.y0;
  int32_t rotation = Wasp_Screen_getRotation(screen);
  bool luminosity = c->kind == display_cont::kLuminosityMask;
  Wasp_Bitmap *maskBitmap = nullptr, *grey = nullptr, *backdrop = nullptr;
  Wasp_Screen *maskScreen = nullptr, *backScreen = nullptr;
  long err = Wasp_Bitmap_create(&maskBitmap, w, h, luminosity ? sb->format : Wasp_Format_G8, res);
  if (err == 0)
    err = luminosity ? Wasp_Screen_createBitmap(ctx, &maskScreen, maskBitmap)
                     : Wasp_Screen_createAlphaOnly(ctx, &maskScreen, maskBitmap);
  if (err == 0) {
    Wasp_Screen_setRotation(maskScreen, rotation);
    // A luminosity mask starts from colour 0 and an alpha mask from full transparency. Places the
    // mask does not paint thus hide the content, since their value is inverted to 255 and restores
    // the backdrop there.
    err = clearScreen(maskScreen, 0, luminosity ? 0 : 1);
  }
  if (err == 0) {
    Renderer_Target maskTarget = {maskScreen, nullptr, target->originX - b.x0, target->originY - b.y0};
    Pal_Thread_allowYield();
    err = DisplayCont_iterate(ctx, c->first.children, t, &maskTarget, options, callback, extra);
  }
  Wasp_Screen_destroy(maskScreen);
  maskScreen = nullptr;
  if (err == 0) {
    if (luminosity) {
      // A luminosity mask is drawn in the screen's colour format and reduced to one grey byte per
      // pixel here. An alpha mask already has that format, so the bitmap simply changes owner, and
      // the pointer is cleared to avoid freeing it twice.
      err = Wasp_Bitmap_convertFormat(maskBitmap, Wasp_Format_G8, &grey, nullptr);
      Wasp_Bitmap_destroy(maskBitmap);
      maskBitmap = nullptr;
    } else {
      grey = maskBitmap;
      maskBitmap = nullptr;
    }
  }
  if (err == 0) {
    int32_t stride = grey->stride < 0 ? -grey->stride : grey->stride;
    // With a negative stride, pixels points at the highest row in memory, so the block starts at
    // the last row. Inverting runs over the whole block in one pass, including any padding at the
    // row ends, which is never shown.
    uint8_t *row = grey->stride < 0 ? grey->pixels + int64_t{grey->stride} * (grey->height - 1) : grey->pixels;
    uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(grey->height);
    for (uint64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
    Wasp_Bitmap_setRotation(grey, rotation);
    err = Wasp_Bitmap_create(&backdrop, w, h, sb->format, res);
  }
  if (err == 0) err = Wasp_Screen_createBitmap(ctx, &backScreen, backdrop);
  // The backdrop has to be saved before the next step, because the content is drawn over the very
  // pixels being copied.
  if (err == 0) err = copyBackdrop(screen, backScreen, b.x0, b.y0);
  if (err == 0) err = DisplayCont_iterate(ctx, c->maskContent, t, target, options, callback, extra);
  if (err == 0) err = display(screen, local->clip, nullptr, 0, 0, backdrop, b.x0, b.y0, 255, grey);
  Wasp_Bitmap_destroy(maskBitmap);
  Wasp_Bitmap_destroy(grey);
  Wasp_Screen_destroy(backScreen);
  Wasp_Bitmap_destroy(backdrop);
  return err;
}

long decorationsOf(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t, Renderer_Target *target,
                   const Renderer_Options *options, const int32_t *eye) {
  Wasp_Transform storage;
  const Wasp_Transform *ct = combined(c, t, &storage);
  Edr_Layout_StaticObject *list = Edr_Layout_lockDecorations(c);
  long err = 0;
  if (list != nullptr)
    err = eye != nullptr
              ? Renderer_renderDisplayListStereo(ctx, list, &c->box, ct, target, options, nullptr, *eye, 1)
              : Renderer_renderDisplayList(ctx, list, &c->box, ct, target, options, nullptr);
  // The lock is held while the list is drawn, and the unlock is reached after a drawing error and
  // for an empty list alike. An early return added in between would leave the decorations locked.
  Edr_Layout_unlockDecorations(c);
  return err;
}

struct CostSum {
  uint32_t *out;
  uint32_t limit;
};

// Adds one container's cost to the running total. Going over the limit is reported as an error
// because a nonzero result ends the walk: with a limit of 100, costs of 60 and 50 stop it at 110,
// and that total stays in the caller's variable. Reaching the limit exactly is allowed.
long costCallback(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t, Renderer_Target *target,
                  const Renderer_Options *options, void *extra) {
  auto *sum = static_cast<CostSum *>(extra);
  Wasp_Transform storage;
  uint32_t one = 0;
  if (long err = Renderer_getCost(ctx, c->first.objects, &c->box, combined(c, t, &storage), target, options, &one))
    return err;
  *sum->out += one;
  return *sum->out > sum->limit ? Renderer_Err_CostLimit : 0;
}

}  // namespace

void Renderer_installRaster(const Renderer_RasterOps *ops) { rasterTable.store(ops); }
const Renderer_RasterOps *Renderer_raster(void) { return rasterTable.load(std::memory_order_acquire); }

// Takes over the list: its objects move to the container, and the emptied list is destroyed. If
// the allocation fails the list is untouched and still belongs to the caller. A null box means
// unlimited, and the background holds red in the lowest byte and alpha in the highest.
DisplayCont *DisplayCont_create(DisplayList *list, const BoundingBox *box, uint32_t background) {
  auto *c = static_cast<DisplayCont *>(Pal_Mem_calloc(1, sizeof(DisplayCont)));
  if (c == nullptr) return nullptr;
  c->box = box != nullptr ? *box : *BoundingBox_getMax();
  c->background = Edr_Style_Color{static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                                  static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 24)};
  c->kind = display_cont::kObjects;
  c->alpha = 255;
  if (list != nullptr) {
    c->first.objects = list->first;
    DisplayList_detach(list);
    DisplayList_destroy(list);
  }
  return c;
}

DisplayCont *DisplayCont_getLast(DisplayCont *chain) {
  if (chain == nullptr) return nullptr;
  while (chain->next != nullptr) chain = chain->next;
  return chain;
}

// Moves the objects behind those of the chain's last container, which must be an object container,
// as its kind is not checked. Unlike DisplayCont_create, this empties the list but leaves it to
// the caller to destroy. With a null chain the objects stay in the list.
void DisplayCont_appendDl(DisplayCont *chain, DisplayList *list) {
  if (list == nullptr || list->first == nullptr) return;
  DisplayCont *last = DisplayCont_getLast(chain);
  if (last == nullptr) return;
  Edr_Layout_StaticObject **end = &last->first.objects;
  while (*end != nullptr) end = &(*end)->next;
  *end = list->first;
  DisplayList_detach(list);
}

// The container may bring a chain of its own, which is joined on whole. It must not already be
// part of this chain, or the links would form a loop and the walks would not end.
void DisplayCont_append(DisplayCont *chain, DisplayCont *container) {
  if (chain == nullptr || container == nullptr) return;
  DisplayCont_getLast(chain)->next = container;
}

void DisplayCont_clearObjects(DisplayCont *c) {
  switch (c->kind) {
    case display_cont::kObjects:
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr;) {
        // The next pointer is read first, because the object's memory is gone after the destroy
        // call.
        Edr_Layout_StaticObject *next = o->next;
        DisplayObject_destroy(o);
        o = next;
      }
      c->first.objects = nullptr;
      break;
    case display_cont::kGroup:
    case display_cont::kAlphaMask:
    case display_cont::kLuminosityMask:
      // The first chain of these kinds holds containers, not objects.
      DisplayCont_destroy(c->first.children);
      c->first.children = nullptr;
      break;
    default:  // a view's model object belongs to the document
      break;
  }
}

void DisplayCont_clearClip(DisplayCont *c) {
  Edr_Layout_Clip_destroyList(c->clipList);
  c->clipList = nullptr;
}

// The new entry becomes the head of the list and is marked as owning its path. When memory runs
// out nothing has changed, so the path and the transform are still the caller's to release.
long DisplayCont_addClip(DisplayCont *c, Wasp_Path *path, Wasp_Transform *transform, uint32_t flags,
                         Wasp_Point offset) {
  // A clip list lives in one block (the display records free it as one), so the new head entry and the old
  // entries move into a new block.
  uint32_t count = 0;
  for (const Edr_Layout_Clip *e = c->clipList; e != nullptr; e = e->next) ++count;
  auto *block = static_cast<Edr_Layout_Clip *>(Pal_Mem_calloc(count + 1, sizeof(Edr_Layout_Clip)));
  if (block == nullptr) return Renderer_Err_NoMemory;
  block[0].evenOdd = static_cast<int32_t>(flags);
  block[0].transform = transform;
  block[0].offsetX = offset.x;
  block[0].offsetY = offset.y;
  block[0].path = path;
  block[0].ownsPath = 1;
  uint32_t i = 1;
  for (const Edr_Layout_Clip *e = c->clipList; e != nullptr; e = e->next) block[i++] = *e;
  // The copied entries still hold links into the old block, so all links are rebuilt. With two old
  // entries, 0 points to 1, 1 to 2, and 2 ends the list. The old block is freed without destroying
  // its paths, since the copies now refer to them.
  for (uint32_t k = 0; k < count; ++k) block[k].next = &block[k + 1];
  block[count].next = nullptr;
  Pal_Mem_free(c->clipList);
  c->clipList = block;
  return 0;
}

// The old clips are released before the new entry is allocated, so after a failure the container
// has no clip at all. A path held by the old list must not be passed in again.
long DisplayCont_setClip(DisplayCont *c, Wasp_Path *path, Wasp_Transform *transform, uint32_t flags,
                         Wasp_Point offset) {
  DisplayCont_clearClip(c);
  return DisplayCont_addClip(c, path, transform, flags, offset);
}

// Clears the highest byte, so 0xFF336699 becomes 0x336699. Passed to DisplayCont_create, the
// result means a background alpha of 0, which is not painted.
uint32_t DisplayCont_makeColour(uint32_t colour) { return colour & 0xFFFFFFu; }

void DisplayCont_getClipBox(WenaxContext *ctx, const DisplayCont *c, const Wasp_Transform *t,
                            const Wasp_Screen *screen, int32_t originX, int32_t originY, BoundingBox *out) {
  BoundingBox box = c->box;
  Wasp_Transform m = *Wasp_Transform_getId();
  if (c->clipList != nullptr) {
    for (const Edr_Layout_Clip *e = c->clipList; e != nullptr; e = e->next) {
      if (e->path == nullptr) continue;
      BoundingBox pb = BoundingBox_empty;
      // Each path is measured under its entry's transform, which brings its box into the same
      // space as the container's box. Paths that cannot be measured or have no area do not narrow
      // the result.
      if (Wasp_Path_getBoundingBox(ctx, e->path, e->transform, &pb) != 0 || emptyBox(pb)) continue;
      BoundingBox_intersect(&box, &pb);
      if (emptyBox(box)) {
        box = c->box;
        break;
      }
    }
  } else if (c->transform != nullptr) {
    m = *c->transform;
  }
  if (t != nullptr) Wasp_Transform_update(&m, t);
  Coord_docBoxToScreenBox(&box, &m, originX, originY, resolutionOf(screen), out, 0);
}

// Walks the siblings in order, hands object containers to the callback and goes down into groups
// and masks. Drawing, costing and measuring all use this walk. The callback receives a target
// whose clip is never null and lies within the screen, and the first nonzero result ends the walk
// and is returned.
long DisplayCont_iterate(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *t, Renderer_Target *target,
                         const Renderer_Options *options, DisplayCont_Callback callback, void *extra) {
  BoundingBox visible = screenBox(target->screen);
  if (target->clip != nullptr) BoundingBox_intersect(&visible, target->clip);
  Renderer_Target local = *target;
  local.clip = &visible;
  // A later opaque sibling that covers everything visible hides all before it.
  DisplayCont *start = chain;
  // The search runs to the end of the chain so that the last match wins: if B and C both qualify
  // in the chain A, B, C, D, the walk starts at C.
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->background.a != 255) continue;
    BoundingBox cb;
    DisplayCont_getClipBox(ctx, c, t, target->screen, target->originX, target->originY, &cb);
    if (BoundingBox_isBoxInside(&cb, &visible)) start = c;
  }
  bool skipShapes = options != nullptr && (options->flags & renderer_flag::kSkipShapes) != 0;
  for (DisplayCont *c = start; c != nullptr; c = c->next) {
    if (c->shapeId != 0 && skipShapes) continue;
    long err = 0;
    switch (c->kind) {
      case display_cont::kObjects:
        err = callback(ctx, c, t, &local, options, extra);
        break;
      case display_cont::kGroup:
        err = DisplayCont_iterate(ctx, c->first.children, t, target, options, callback, extra);
        break;
      case display_cont::kAlphaMask:
      case display_cont::kLuminosityMask:
        err = softMask(ctx, c, t, target, &local, options, callback, extra);
        break;
      default:  // views onto other documents are drawn by the page store after the walk
        break;
    }
    if (err != 0) return err;
  }
  return 0;
}

long DisplayCont_draw(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *t, Renderer_Target *target,
                      const Renderer_Options *options) {
  if (ctx == nullptr || chain == nullptr || t == nullptr || target == nullptr || options == nullptr)
    return Renderer_Err_BadArgument;
  // Decorations get a second walk after all content is drawn, so that a later container cannot
  // paint over the decorations of an earlier one. An error in the first walk skips the second.
  long err = DisplayCont_iterate(ctx, chain, t, target, options, DisplayCont_drawOne, nullptr);
  if (err == 0) err = DisplayCont_iterate(ctx, chain, t, target, options, DisplayCont_drawOneDecorations, nullptr);
  return err;
}

long DisplayCont_drawOne(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t, Renderer_Target *target,
                         const Renderer_Options *options, void *) {
  return drawContainer(ctx, c, t, target, options, nullptr);
}

long DisplayCont_drawOneDecorations(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t,
                                    Renderer_Target *target, const Renderer_Options *options, void *) {
  return decorationsOf(ctx, c, t, target, options, nullptr);
}

long DisplayCont_getCost(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *t, Renderer_Target *target,
                         const Renderer_Options *options, uint32_t *cost) {
  if (ctx == nullptr || chain == nullptr || t == nullptr || target == nullptr || options == nullptr ||
      cost == nullptr)
    return Renderer_Err_BadArgument;
  *cost = 0;
  CostSum sum = {cost, options->costLimit};
  return DisplayCont_iterate(ctx, chain, t, target, options, costCallback, &sum);
}

long DisplayCont_drawStereo(WenaxContext *ctx, DisplayCont *chain, const Wasp_Transform *t, Renderer_Target *target,
                            const Renderer_Options *options, int32_t eye) {
  if (ctx == nullptr || chain == nullptr || t == nullptr || target == nullptr || options == nullptr)
    return Renderer_Err_BadArgument;
  // The eye value travels as the address of this parameter, which stays valid because the walk
  // finishes before the function returns.
  return DisplayCont_iterate(ctx, chain, t, target, options, DisplayCont_drawOneStereo, &eye);
}

// Unlike DisplayCont_draw, this draws a container's decorations right after its objects, within a
// single walk. A null extra counts as eye value 0.
long DisplayCont_drawOneStereo(WenaxContext *ctx, DisplayCont *c, const Wasp_Transform *t, Renderer_Target *target,
                               const Renderer_Options *options, void *extra) {
  const auto *eye = static_cast<const int32_t *>(extra);
  int32_t none = 0;
  if (eye == nullptr) eye = &none;
  long err = drawContainer(ctx, c, t, target, options, eye);
  if (err == 0) err = decorationsOf(ctx, c, t, target, options, eye);
  return err;
}
