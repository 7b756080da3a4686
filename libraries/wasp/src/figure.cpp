// Figures: the region a figure can reach on its screen, the fill and alpha pointers the plotter walks, made
// fills and masks, effect bands, the cached plotter, strips, and hit tests.
#include "wasp/figure.h"

#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/effects.h"
#include "wasp/errors.h"
#include "wasp/plotter_hook.h"
#include "wasp/scanconv.h"
#include "wasp/span_scan.h"

#include <algorithm>
#include <cstring>

namespace {

bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// Prepare and hit-test functions return 0 for success. The box argument is null when a hit test
// calls, so an implementation must not assume it can write there.
typedef long (*PrepareFn)(const void *object, Wasp_Screen *screen, int32_t x, int32_t y, Wasp_PreparedFigure *prepared,
                          BoundingBox *clip, BoundingBox *box);
typedef long (*DisplayFn)(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                          void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *tuningTable,
                          uint8_t *dstAlpha, int32_t dstAlphaStride);
typedef long (*CheckFn)(Wasp_PreparedFigure *prepared, int32_t x, int32_t y, int32_t *hit);

// The per-kind entry points. A null prepare means the figure has no shape of its own to work out,
// and a null checkPoint means the kind cannot be hit tested.
struct KindOps {
  PrepareFn prepare;
  DisplayFn display;
  CheckFn checkPoint;
};

// These three adapters give the typed prepare functions one signature. Their casts hold only while
// the row taken from kKinds matches the figure's kind, since the object arrives as a bare pointer.
long preparePath(const void *o, Wasp_Screen *s, int32_t x, int32_t y, Wasp_PreparedFigure *p, BoundingBox *c,
                 BoundingBox *b) {
  return Wasp_Path_prepare(static_cast<const Wasp_FigurePath *>(o), s, x, y, p, c, b);
}
long prepareMask(const void *o, Wasp_Screen *s, int32_t x, int32_t y, Wasp_PreparedFigure *p, BoundingBox *c,
                 BoundingBox *b) {
  return Wasp_ClipMask_prepare(static_cast<const Wasp_FigureMask *>(o), s, x, y, p, c, b);
}
long prepareEdges(const void *o, Wasp_Screen *s, int32_t x, int32_t y, Wasp_PreparedFigure *p, BoundingBox *c,
                  BoundingBox *b) {
  return Wasp_EdgeBuffer_prepare(static_cast<const Wasp_FigureEdges *>(o), s, x, y, p, c, b);
}

// Indexed directly by the figure's kind, so the row order must follow the kind constants and
// Wasp_Figure_EdgeBuffer must stay the last one.
const KindOps kKinds[] = {
    {&preparePath, &Wasp_Path_display, &Wasp_Path_checkPoint},
    {&prepareMask, &Wasp_ClipMask_display, &Wasp_ClipMask_checkPoint},
    {nullptr, &Wasp_Screen_display, &Wasp_Screen_checkPoint},
    {&prepareEdges, &Wasp_EdgeBuffer_displayFigure, nullptr},
};

const KindOps *kindOps(int32_t kind) {
  if (kind < 0 || kind > Wasp_Figure_EdgeBuffer) return nullptr;
  return &kKinds[kind];
}

// With Wasp_Screen_PixelHandles set, the pointer leads to a cell holding the real pixel address,
// so it is read once more at draw time. The result can be null either way, and drawFigure checks
// for that.
uint8_t *follow(uint8_t *p, int32_t flags) {
  if ((flags & Wasp_Screen_PixelHandles) == 0 || p == nullptr) return p;
  return *reinterpret_cast<uint8_t **>(p);
}

int32_t pixelSize(int32_t format) {
  // The unsigned cast turns a negative format into a huge number, so one comparison rejects both
  // ends of the range before the table is indexed.
  return static_cast<uint32_t>(format) < Wasp_Format_Count ? pix_sizes[format] : 0;
}

// The bitmap placed with its bottom-left corner at (x, y), y up.
BoundingBox placed(const Wasp_Bitmap *b, int64_t x, int64_t y) {
  // Sums are made in 64 bits and then held to the 32-bit range, so a bitmap placed near the edge
  // does not wrap round. With x 2147483640 and width 100, the right side becomes 2147483647.
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {fit(x), fit(y), fit(x + b->width), fit(y + b->height)};
}

// The first pixel of region r in bitmap b whose box is at.
uint8_t *pixelAt(const Wasp_Bitmap *b, const BoundingBox &at, const BoundingBox &r) {
  // Rows are stored from the top down while y runs up, so the row offset is the distance between
  // the two top edges. With a box top of 16, a region top of 10, stride 64, 4-byte pixels and the
  // region 3 pixels in, the offset is 6 * 64 + 3 * 4 = 396 bytes.
  return b->pixels + int64_t{b->stride} * (int64_t{at.y1} - r.y1) + (int64_t{r.x0} - at.x0) * pixelSize(b->format);
}

// Whether the made bitmap of the format holds the box it says it covers, and that box the region.
bool covers(const Wasp_Bitmap *b, const BoundingBox &box, const BoundingBox &region) {
  if (b == nullptr || b->pixels == nullptr) return false;
  if (box.x0 > region.x0 || box.y0 > region.y0 || box.x1 < region.x1 || box.y1 < region.y1) return false;
  // The differences are taken in 64 bits because a maker may return a box whose sides are too far
  // apart for a 32-bit subtraction.
  return int64_t{b->width} >= int64_t{box.x1} - box.x0 && int64_t{b->height} >= int64_t{box.y1} - box.y0;
}

// Calls the releasers on every way out.
struct Releases {
  const Wasp_Figure *figure;
  Wasp_Bitmap *fill = nullptr;
  Wasp_Bitmap *alpha = nullptr;
  ~Releases() {
    if (figure->fillKind == Wasp_Figure_Made && figure->fill.made.releaser != nullptr)
      figure->fill.made.releaser(figure->fill.made.user, fill);
    if (figure->alphaKind == Wasp_Figure_Made && figure->alpha.made.releaser != nullptr)
      figure->alpha.made.releaser(figure->alpha.made.user, alpha);
  }
};

// The alpha-only screen's stand-in and its figure: the alpha plane drawn as the colour plane, the fill
// serving as the alpha too. The scratch state it grows is handed back to the real screen.
struct AlphaOnly {
  Wasp_Screen *real;
  Wasp_Screen work;
  ~AlphaOnly() {
    if (real == nullptr) return;
    for (int i = 0; i < 2; ++i) {
      real->scratch[i] = work.scratch[i];
      real->scratchSize[i] = work.scratchSize[i];
    }
  }
};

// Draws in a fixed order: narrow the region, prepare the shape, find the fill and alpha sources,
// let effects adjust them, choose the plotter, then display band by band. Each stage relies on
// values settled by the one before. An empty region counts as success.
long drawFigure(Wasp_Figure *fig, const Wasp_EffectNode *fillEffects, const Wasp_EffectNode *alphaEffects,
                const Wasp_Target *target, Wasp_Screen *screen, int32_t screenAlphaFormat) {
  Releases releases{fig};
  int32_t xo = target->xOrigin, yo = target->yOrigin;
  // The region: the screen, the target clip, and what a bitmap fill or mask can reach.
  BoundingBox region = {0, 0, screen->colour.width, screen->colour.height};
  if (target->clip != nullptr) BoundingBox_intersect(&region, target->clip);
  // Only bitmap fills and masks narrow the region here. Made ones have no size yet, so they are
  // checked after their makers have run.
  Wasp_Figure_getVisibleBBox(fig, xo, yo, &region);
  if (emptyBox(region)) return 0;
  const KindOps *ops = kindOps(fig->kind);
  if (ops == nullptr) return Wasp_Err_BadArgument;
  Wasp_PreparedFigure prepared = {};
  BoundingBox figureBox;
  if (ops->prepare != nullptr) {
    // The region goes in by address and is tested again below, because prepare can cut it down to
    // what the shape reaches.
    if (long err = ops->prepare(&fig->object, screen, xo, yo, &prepared, &region, &figureBox)) return err;
  } else {
    // A screen figure covers the whole screen within the clip. Unlike the region, this box is not
    // cut by bitmap fills or masks; makers receive it as the figure's extent.
    figureBox = {0, 0, screen->colour.width, screen->colour.height};
    if (target->clip != nullptr) BoundingBox_intersect(&figureBox, target->clip);
  }
  if (emptyBox(region)) return 0;
  prepared.width = region.x1 - region.x0;
  prepared.height = region.y1 - region.y0;

  int32_t bitmapFlag = fig->fillKind != Wasp_Figure_Value;
  // For a made fill the screen's own format is only the starting offer. The maker gets its address
  // and may change it.
  int32_t fillFormat = fig->fillKind == Wasp_Figure_Value    ? fig->fill.colour.format
                       : fig->fillKind == Wasp_Figure_Bitmap ? fig->fill.bitmap.bitmap->format
                                                             : screen->colour.format;
  int32_t maskFlag = fig->alphaKind != Wasp_Figure_Value;
  int32_t alphaFormat = fig->alphaKind == Wasp_Figure_Value    ? fig->alpha.value.format
                        : fig->alphaKind == Wasp_Figure_Bitmap ? fig->alpha.mask.bitmap->format
                                                               : Wasp_Format_G8;
  uint8_t alphaByte = fig->alphaKind == Wasp_Figure_Value ? fig->alpha.value.value : 255;
  // A filled path marked halfAlpha is drawn with alpha 128, which replaces the figure's own alpha
  // value instead of scaling it. Stroked paths and figures with masks are left alone.
  if (fig->kind == Wasp_Figure_Path && fig->object.path.stroke == 0 && fig->object.path.halfAlpha != 0 &&
      fig->alphaKind == Wasp_Figure_Value) {
    alphaByte = 128;
    alphaFormat = Wasp_Format_G8;
  }

  // The pointers the plotter starts from and their strides; a value has stride 0.
  uint32_t colourValue = 0;
  void *fill = nullptr;
  int32_t fillStride = 0;
  // The alpha pointer refers to the local byte, so setting alphaByte later, as the null-mask case
  // does, takes effect without touching the pointer.
  void *alpha = &alphaByte;
  int32_t alphaStride = 0;
  int32_t res = screen->colour.resolution;
  if (fig->alphaKind == Wasp_Figure_Made) {
    Wasp_Bitmap *made = nullptr;
    int32_t format = Wasp_Format_G8;
    // The box goes in as the region wanted and comes back as the area the maker covered, which may
    // be larger. pixelAt then finds the region inside it.
    BoundingBox box = region;
    if (long err = fig->alpha.made.maker(fig->alpha.made.user, &format, &made, &box, &figureBox, xo, yo, screen, res))
      return err;
    // Recorded before the coverage check, so that a bitmap rejected there still reaches its
    // releaser.
    releases.alpha = made;
    // A maker may return no mask, which means fully opaque. A made fill has no such default: a
    // null bitmap fails covers and ends the draw with an error.
    if (made == nullptr) {
      maskFlag = 0;
      alphaFormat = Wasp_Format_G8;
      alphaByte = 255;
    } else {
      if (!covers(made, box, region)) return Wasp_Err_BadArgument;
      alphaFormat = format;
      alpha = pixelAt(made, box, region);
      alphaStride = made->stride;
    }
  } else if (fig->alphaKind == Wasp_Figure_Bitmap) {
    const Wasp_Bitmap *m = fig->alpha.mask.bitmap;
    alpha = pixelAt(m, placed(m, int64_t{xo} + fig->alpha.mask.x, int64_t{yo} + fig->alpha.mask.y), region);
    alphaStride = m->stride;
  }
  if (fig->fillKind == Wasp_Figure_Made) {
    Wasp_Bitmap *made = nullptr;
    int32_t format = fillFormat;
    BoundingBox box = region;
    if (long err = fig->fill.made.maker(fig->fill.made.user, &format, &made, &box, &figureBox, xo, yo, screen, res))
      return err;
    releases.fill = made;
    if (!covers(made, box, region)) return Wasp_Err_BadArgument;
    fillFormat = format;
    fill = pixelAt(made, box, region);
    fillStride = made->stride;
  } else if (fig->fillKind == Wasp_Figure_Bitmap) {
    const Wasp_Bitmap *b = fig->fill.bitmap.bitmap;
    fill = pixelAt(b, placed(b, int64_t{xo} + fig->fill.bitmap.x, int64_t{yo} + fig->fill.bitmap.y), region);
    fillStride = b->stride;
  } else {
    colourValue = fig->fill.colour.value;
    fill = &colourValue;
  }

  uint8_t *pixels = follow(screen->colour.pixels, screen->flags);
  if (pixels == nullptr) return Wasp_Err_BadArgument;
  // Counts the rows from the top of the plane down to the region. On a screen 480 high, a region
  // whose top edge is y 100 starts at row 380. The alpha plane uses the same row.
  int64_t topRow = int64_t{screen->colour.height} - region.y1;
  uint8_t *dst = pixels + int64_t{screen->colour.stride} * topRow + int64_t{region.x0} * pixelSize(screen->colour.format);
  uint8_t *dstAlpha = nullptr;
  int32_t dstAlphaStride = 0;
  if (screenAlphaFormat != Wasp_Format_None) {
    uint8_t *a = follow(screen->alpha.pixels, screen->flags);
    if (a == nullptr) return Wasp_Err_BadArgument;
    dstAlpha = a + int64_t{screen->alpha.stride} * topRow + int64_t{region.x0} * pixelSize(screen->alpha.format);
    dstAlphaStride = screen->alpha.stride;
  }

  // Effects may change what the plotter sees and cut the region into bands the scratch rows can hold.
  int32_t strip = prepared.height;
  Wasp_EffectBuffer buffer = {screen->scratch[1], screen->scratchSize[1], 0};
  int32_t fillFilters = 0, alphaFilters = 0;
  bool effects = fillEffects != nullptr || alphaEffects != nullptr;
  if (effects) {
    // Setup receives the flags and formats by address, so it has to run before the plotter lookup,
    // which must see the values left after the effects.
    if (long err = Wasp_Effect_setup(screen, fillEffects, &bitmapFlag, &fillFormat, alphaEffects, &maskFlag,
                                     &alphaFormat, {prepared.width, prepared.height}, &buffer, &strip, &fillFilters,
                                     &alphaFilters))
      return err;
    // A strip of 0 would advance no rows, and the drawing loop would never end.
    if (strip < 1) return Wasp_Err_NoMemory;
  }

  const Wasp_Plotter *plotter = fig->cachedPlotter;
  if (plotter == nullptr || fig->cachedScreenFormat != screen->colour.format ||
      fig->cachedScreenAlphaFormat != screenAlphaFormat) {
    plotter = Wasp_lookupPlotter(screen->context, screen->colour.format, fillFormat, alphaFormat, bitmapFlag, maskFlag,
                                 screenAlphaFormat);
    if (plotter == nullptr) return Wasp_Err_NoPlotter;
    fig->cachedPlotter = plotter;
    fig->cachedScreenFormat = screen->colour.format;
    fig->cachedScreenAlphaFormat = screenAlphaFormat;
  }

  // Acquired after the last early return. The loop leaves by break on an error, so the single
  // release below covers both outcomes.
  const uint8_t *tuning = Wasp_acquireEdgeTuningTable(screen->context);
  long err = 0;
  while (prepared.rowsDrawn < prepared.height) {
    int32_t rows = std::min(prepared.height - prepared.rowsDrawn, strip);
    prepared.stripHeight = rows;
    // Fresh copies for each band, because runBand may point them at its own output. The outer fill
    // and alpha must keep walking the source rows.
    void *f = fill, *a = alpha;
    int32_t fs = fillStride, as = alphaStride;
    // The band's position is given relative to the figure's origin, with y falling as rows are
    // drawn. With a region top of 100, an origin of 20 and 64 rows done, the band's top is 16.
    if (effects)
      Wasp_Effect_runBand(&buffer, fillFilters, alphaFilters, region.x0 - xo, region.y1 - yo - prepared.rowsDrawn,
                          prepared.width, rows, &f, &fs, &a, &as);
    err = ops->display(&prepared, plotter, dst, screen->colour.stride, f, fs, a, as, tuning, dstAlpha, dstAlphaStride);
    if (err != 0) break;
    prepared.rowsDrawn += rows;
    dst += int64_t{rows} * screen->colour.stride;
    if (dstAlpha != nullptr) dstAlpha += int64_t{rows} * dstAlphaStride;
    // Values have stride 0, so these steps leave their pointers where they are and each band reads
    // the same value.
    fill = static_cast<uint8_t *>(fill) + int64_t{rows} * fillStride;
    alpha = static_cast<uint8_t *>(alpha) + int64_t{rows} * alphaStride;
  }
  Wasp_releaseEdgeTuningTable(screen->context, tuning);
  return err;
}

}  // namespace

// The cleared memory leaves the plotter cache empty. On failure the caller's pointer is set to
// null.
long Wasp_Figure_create(Wasp_Figure **out) {
  if (out == nullptr) return Wasp_Err_BadArgument;
  auto *f = static_cast<Wasp_Figure *>(Pal_Mem_calloc(1, sizeof(Wasp_Figure)));
  *out = f;
  if (f == nullptr) return Wasp_Err_NoMemory;
  f->kind = Wasp_Figure_Screen;
  f->fillKind = Wasp_Figure_Value;
  f->fill.colour = {Wasp_Format_R8G8B8X8, 0};
  f->alphaKind = Wasp_Figure_Value;
  // Alpha starts at 0, so a new figure draws nothing until its alpha is set.
  f->alpha.value = {Wasp_Format_G8, 0};
  return 0;
}

// Frees only the figure itself. Bitmaps and maker data it refers to remain the caller's concern.
void Wasp_Figure_destroy(Wasp_Figure *figure) { Pal_Mem_free(figure); }

// Narrows the caller's box, which must already hold a starting area. Value and made sources, and
// null bitmaps, leave it unchanged.
long Wasp_Figure_getVisibleBBox(const Wasp_Figure *figure, int32_t xOrigin, int32_t yOrigin, BoundingBox *box) {
  if (figure->fillKind == Wasp_Figure_Bitmap && figure->fill.bitmap.bitmap != nullptr) {
    BoundingBox b = placed(figure->fill.bitmap.bitmap, int64_t{xOrigin} + figure->fill.bitmap.x,
                           int64_t{yOrigin} + figure->fill.bitmap.y);
    BoundingBox_intersect(box, &b);
  }
  if (figure->alphaKind == Wasp_Figure_Bitmap && figure->alpha.mask.bitmap != nullptr) {
    BoundingBox b = placed(figure->alpha.mask.bitmap, int64_t{xOrigin} + figure->alpha.mask.x,
                           int64_t{yOrigin} + figure->alpha.mask.y);
    BoundingBox_intersect(box, &b);
  }
  return 0;
}

long Wasp_Figure_display(Wasp_Figure *figure, const Wasp_EffectNode *fillEffects, const Wasp_EffectNode *alphaEffects,
                         const Wasp_Target *target) {
  if (figure == nullptr || target == nullptr || target->screen == nullptr) return Wasp_Err_BadArgument;
  // Comes before the source checks, so a figure with alpha 0 succeeds even when its fill bitmap is
  // missing.
  if (figure->alphaKind == Wasp_Figure_Value && figure->alpha.value.value == 0) return 0;
  // drawFigure uses these bitmaps and makers without testing them, so missing ones have to be
  // refused here.
  if ((figure->fillKind == Wasp_Figure_Bitmap && figure->fill.bitmap.bitmap == nullptr) ||
      (figure->alphaKind == Wasp_Figure_Bitmap && figure->alpha.mask.bitmap == nullptr) ||
      (figure->fillKind == Wasp_Figure_Made && figure->fill.made.maker == nullptr) ||
      (figure->alphaKind == Wasp_Figure_Made && figure->alpha.made.maker == nullptr))
    return Wasp_Err_BadArgument;
  Wasp_Screen *screen = target->screen;
  if (screen->colour.format != Wasp_Format_None) {
    int32_t screenAlpha = screen->alpha.pixels != nullptr ? screen->alpha.format : Wasp_Format_None;
    return drawFigure(figure, fillEffects, alphaEffects, target, screen, screenAlpha);
  }
  // No colour plane: the alpha plane is drawn into, the fill serving as the alpha as well.
  Wasp_Figure copy = *figure;
  switch (figure->fillKind) {
    case Wasp_Figure_Value:
      copy.alphaKind = Wasp_Figure_Value;
      // Only the low byte of the fill colour becomes the alpha: 0x123456 gives 0x56.
      copy.alpha.value = {figure->fill.colour.format, static_cast<uint8_t>(figure->fill.colour.value)};
      break;
    case Wasp_Figure_Bitmap:
      copy.alphaKind = Wasp_Figure_Bitmap;
      copy.alpha.mask = figure->fill.bitmap;
      break;
    case Wasp_Figure_Made:
      // The same maker now serves both roles, so one draw runs it and its releaser twice, once for
      // the alpha and once for the fill.
      copy.alphaKind = Wasp_Figure_Made;
      copy.alpha.made = figure->fill.made;
      break;
    default:
      return 0;
  }
  AlphaOnly alphaOnly{screen, *screen};
  // The work screen starts as a full copy, keeping the context, flags and scratch rows. The
  // resolution is carried over from the real colour plane because makers are handed that field.
  alphaOnly.work.colour = screen->alpha;
  alphaOnly.work.colour.resolution = screen->colour.resolution;
  std::memset(&alphaOnly.work.alpha, 0, sizeof alphaOnly.work.alpha);
  Wasp_Target t = *target;
  t.screen = &alphaOnly.work;
  long err = drawFigure(&copy, fillEffects, alphaEffects, &t, &alphaOnly.work, Wasp_Format_None);
  // The lookup was cached on the copy, so it is moved to the caller's figure; otherwise the next
  // display would have to repeat it.
  figure->cachedPlotter = copy.cachedPlotter;
  figure->cachedScreenFormat = copy.cachedScreenFormat;
  figure->cachedScreenAlphaFormat = copy.cachedScreenAlphaFormat;
  return err;
}

// Prepares the figure against a clip of one pixel and asks its kind about that pixel. A point
// outside a bitmap fill or mask is a miss, reported as success with hit left at 0. Made masks are
// not run, so they do not affect the answer.
long Wasp_Figure_checkPoint(Wasp_Figure *figure, int32_t xOrigin, int32_t yOrigin, Wasp_Screen *screen, int32_t px,
                            int32_t py, int32_t *hit) {
  if (hit == nullptr) return Wasp_Err_BadArgument;
  *hit = 0;
  if (figure == nullptr || screen == nullptr) return Wasp_Err_BadArgument;
  const KindOps *ops = kindOps(figure->kind);
  if (ops == nullptr || ops->checkPoint == nullptr) return Wasp_Err_BadArgument;
  BoundingBox clip = {px, py, px + 1, py + 1};
  Wasp_PreparedFigure prepared = {};
  if (ops->prepare != nullptr) {
    if (long err = ops->prepare(&figure->object, screen, xOrigin, yOrigin, &prepared, &clip, nullptr)) return err;
  }
  Wasp_Figure_getVisibleBBox(figure, xOrigin, yOrigin, &clip);
  if (emptyBox(clip)) return 0;
  prepared.width = 1;
  prepared.height = 1;
  // Passes the origin as seen from the tested pixel: with origin (10, 10) and point (14, 12) it is
  // (-4, -2).
  return ops->checkPoint(&prepared, xOrigin - clip.x0, yOrigin - clip.y0, hit);
}
