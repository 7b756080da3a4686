// The display-object kinds the renderer draws: paths, images, text runs and bordered boxes, the fill
// painter they share, the border painter and the path hit test.
#include "renderer/object_renderers.h"

#include <climits>
#include <cstring>

#include "display/services.h"
#include "font/font_render.h"
#include "image/claim.h"
#include "image/complex_fill.h"
#include "image/gradient.h"
#include "image/gradient_bitmap.h"
#include "image/image.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "renderer/image_draw.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

// Draws, costs and hit-tests display objects through functions collected in one table, which
// Renderer_kindOperations hands out. Paths and boxes become a figure with a shape, a fill and an
// alpha; their interiors go through Edr_Renderer_drawFill, while borders set their own plain
// colour. Images are passed to Image_draw and text to the font engine. The figure is often the
// screen's shared scratch figure and holds pointers to locals of the running call, so shape and
// fill are set before a display, and fills built from temporary data are replaced by a plain
// colour afterwards.
constexpr int32_t kUnit = 0x10000;
// Figure quality levels: 0 to 3.
constexpr int32_t kBestLevel = 3;
// The resolution a picture that states none is taken at.
constexpr int32_t kDefaultResolution = 96;
// Stroke flags of border lines: bevel joins, butt caps.
constexpr uint8_t kBorderStrokeFlags = 4;

// Red goes in the lowest byte and alpha is left out: r 0x11, g 0x22, b 0x33 give 0x332211. Callers
// pass the alpha separately.
uint32_t rgbOf(const Edr_Style_Color &c) { return c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16; }

bool sameColour(const Edr_Style_Color &a, const Edr_Style_Color &b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Style 0 takes no room, whatever its width field holds. Style 1 keeps its width in the box
// geometry although Edr_Renderer_Box_drawBorder paints nothing for it.
int32_t borderWidth(const Layout_BorderSide &side) { return side.style == 0 ? 0 : side.width; }

// The result is at least 1, so a bitmap that states no resolution still gives a usable scale.
int32_t resolutionOf(const Renderer_Target *target) {
  int32_t r = Wasp_Screen_getAsBitmapConst(target->screen)->resolution;
  return r > 0 ? r : 1;
}

Wasp_Target waspTarget(const Renderer_Target *t) { return {t->screen, t->clip, t->originX, t->originY}; }

// The screen's scratch figure, or the caller's own when the screen has none.
Wasp_Figure *figureFor(Wasp_Screen *screen, Wasp_Figure *local) {
  // The scratch figure comes back as its last user left it. Callers therefore set the kind, the
  // object, the fill, the alpha and cachedPlotter before they display it; only the local one is
  // reset here.
  if (screen->scratchFigure != nullptr) return screen->scratchFigure;
  *local = {};
  return local;
}

// The object's own transform (the identity when none) with its offset added, then the view's.
Wasp_Transform composed(const Edr_Layout_StaticObject *o, const Wasp_Transform *view) {
  Wasp_Transform t = o->transform != nullptr ? *o->transform : *Wasp_Transform_getId();
  Wasp_Transform_translate(&t, o->offsetX, o->offsetY);
  // The view is applied last, so the offset counts in the space the view starts from and is scaled
  // along with the object.
  if (view != nullptr) Wasp_Transform_update(&t, view);
  return t;
}

const Wasp_EffectNode *effectsOf(WenaxContext *ctx, const Edr_Layout_StaticObject *o) {
  Renderer_EffectsRecord r = {o->effects, o->brightness, o->contrast};
  return Renderer_getFillEffects(ctx, &r);
}

bool fast(const Renderer_Options *options) { return options != nullptr && (options->flags & renderer_flag::kDraft); }

// Qualities outside 0 to 15 are clamped, then scaled with truncation: 0 to 4 give level 0, 5 to 9
// level 1, 10 to 14 level 2, and only 15 reaches level 3.
int32_t levelOf(int32_t quality) {
  int32_t q = quality < 0 ? 0 : quality > 15 ? 15 : quality;
  return q * kBestLevel / 15;
}

int32_t pathLevel(const Edr_Layout_StaticObject *o, const Renderer_Options *options) {
  // A solid fill with this flag swaps the path for the whole screen figure in
  // Edr_Renderer_drawFill, so edge quality has no bearing there. The test comes before the draft
  // test and the quality setting, and wins over both.
  if (o->flags & edr_layout_flag::kWholeClipFill) return 0;
  if (fast(options)) return 1;
  return levelOf(options != nullptr ? options->qualityPath : Renderer_Default_Quality);
}

// Besides choosing a colour, this serves as the reset after a fill made from temporary data: it
// overwrites the figure's fill and alpha, and with them their pointers to locals or claimed
// bitmaps.
void setColour(Wasp_Figure *f, uint32_t rgb, uint8_t alpha) {
  f->fillKind = Wasp_Figure_Value;
  f->fill.colour = {Wasp_Format_R8G8B8X8, rgb & 0xFFFFFF};
  f->alphaKind = Wasp_Figure_Value;
  f->alpha.value = {Wasp_Format_G8, alpha};
  // A plotter cached for the previous fill does not fit the new one, so each change of fill or
  // shape drops it.
  f->cachedPlotter = nullptr;
}

// The path figure of a Path object: filled with its rule or stroked with its style.
void setPathFigure(Wasp_Figure *f, const Wasp_Path *path, int32_t level, const Wasp_Transform *t,
                   const LayoutPathAttrs *a) {
  f->kind = Wasp_Figure_Path;
  if (a->stroked)
    f->object.path = {path, level, t, 1, a->paint.stroke, 0, 0};
  else
    f->object.path = {path, level, t, 0, {}, a->paint.fill.evenOdd & 1, 0};
  f->cachedPlotter = nullptr;
}

// Null attributes and a stroked value other than 0 or 1 are both refused, so setPathFigure can
// read the attributes and treat stroked as a plain yes or no.
bool badAttrs(const LayoutPathAttrs *a) { return a == nullptr || (a->stroked != 0 && a->stroked != 1); }

// ---- Picture fills ----

// Hands out the picture of a fill: an image claimed once for both bitmaps, or ready bitmaps.
struct PictureClaim {
  const Edr_Layout_ImageFill *fill;
  Image_Claim *claim;
  Wasp_Bitmap *colour;
  Wasp_Bitmap *alpha;
  int32_t uses;
};

// A nonzero which asks for the alpha bitmap, zero for the colour. For an image, the first request
// claims both bitmaps at once and later ones reuse them: colour then alpha takes uses from 0 to 1
// to 2, and the second matching release gives the claim back. Ready bitmaps are passed on
// uncounted, since nothing was claimed for them.
long claimBitmap(void *data, Wasp_Bitmap **bitmap, int32_t which) {
  auto *c = static_cast<PictureClaim *>(data);
  *bitmap = nullptr;
  if (!c->fill->sourceIsImage) {
    *bitmap = which ? c->fill->source.bitmap.alpha : c->fill->source.bitmap.bitmap;
    return 0;
  }
  if (c->uses == 0) {
    int32_t status = 0;
    long err = Image_claim(c->fill->source.url.image, static_cast<uint32_t>(Pixel_bestFormat(Wasp_Format_B5G5R5X1)),
                           static_cast<uint32_t>(Pixel_bestFormat(Wasp_Format_G8)), nullptr, nullptr, 0, nullptr,
                           &c->colour, &c->alpha, &status, &c->claim);
    if (err != 0) return err;
  }
  Wasp_Bitmap *wanted = which ? c->alpha : c->colour;
  if (wanted == nullptr) {
    // No bitmap is handed out here, so no release will follow. If nothing else is in use, the
    // claim has to go back at once; otherwise the bitmap still in use keeps it.
    if (c->uses == 0) {
      Image_release(nullptr, c->claim);
      c->claim = nullptr;
      c->colour = c->alpha = nullptr;
    }
    // A picture without alpha is valid and reports success with a null bitmap; a picture without
    // colour cannot be drawn and is an error.
    return which ? 0 : renderer_kind_err::kNotFound;
  }
  ++c->uses;
  *bitmap = wanted;
  return 0;
}

// Colour and alpha count alike, so which one is returned does not matter. Ready bitmaps are left
// alone, and a release with no use outstanding does nothing.
void releaseBitmap(void *data, Wasp_Bitmap *, int32_t) {
  auto *c = static_cast<PictureClaim *>(data);
  if (!c->fill->sourceIsImage || c->uses <= 0) return;
  if (--c->uses == 0) {
    Image_release(nullptr, c->claim);
    c->claim = nullptr;
    // Clearing the pointers along with the claim keeps a later request from reading released
    // bitmaps; with uses back at zero it claims the image afresh.
    c->colour = c->alpha = nullptr;
  }
}

// Picture fills draw without fill effects and forget their bitmaps afterwards.
long drawPicture(WenaxContext *ctx, const Edr_Layout_ImageFill *fill, Wasp_Figure *figure,
                 const Wasp_Transform *transform, Renderer_Target *target) {
  int32_t width = 0, height = 0, resolution = 0;
  bool hasAlpha = false;
  if (fill->sourceIsImage) {
    Image_Info info{};
    uint32_t flags = 0;
    if (fill->source.url.image == nullptr) return 0;
    if (long err = Image_getInfo(fill->source.url.image, &info, nullptr, &flags)) return err;
    width = pal::saturate32(info.width);
    height = pal::saturate32(info.height);
    resolution = pal::saturate32(info.resolution);
    // The flag only says that alpha may exist. If the claim then yields no alpha bitmap,
    // claimBitmap answers with null and success, so the drawing does not fail over it.
    hasAlpha = (flags & Image_DecoderFlag_MayHaveAlpha) != 0;
  } else {
    const Wasp_Bitmap *b = fill->source.bitmap.bitmap;
    if (b == nullptr) return 0;
    width = b->width;
    height = b->height;
    resolution = b->resolution;
    hasAlpha = fill->source.bitmap.alpha != nullptr;
  }
  if (width <= 0 || height <= 0) return 0;
  if (resolution <= 0) resolution = kDefaultResolution;
  // The picture is placed against the bounding box of the path, so a figure of another kind, or
  // one without a path, gives nothing to place it by. The box is taken without a transform, in the
  // path's own space.
  if (figure->kind != Wasp_Figure_Path || figure->object.path.path == nullptr) return 0;
  BoundingBox p;
  if (long err = Wasp_Path_getBoundingBox(ctx, figure->object.path.path, nullptr, &p)) return err;

  Wasp_Transform picture;
  Wasp_Transform_setId(&picture);
  if (fill->tile) {
    picture.a = fill->tileScaleX;
    picture.d = fill->tileScaleY;
    picture.tx = pal::saturate32(int64_t{p.x0} + fill->tileOffsetX);
    // Here y grows upwards, so y1 is the top edge: tiles start at the top left corner of the path,
    // and a positive vertical offset moves them down.
    picture.ty = pal::saturate32(int64_t{p.y1} - fill->tileOffsetY);
  } else {
    int64_t w = int64_t{p.x1} - p.x0, h = int64_t{p.y1} - p.y0;
    const int32_t *crop = fill->crop;
    if (crop[0] != 0 || crop[2] != 0) {
      // Crops are 16.16 fractions of the picture cut from its edges. The visible part has to fill
      // the path's box, so the whole picture is made larger: with a quarter cut left and right,
      // kept is 0x8000 and a box 200 wide needs a picture 400 wide. If nothing is kept there is
      // nothing to draw, and the division by zero is avoided.
      int64_t kept = int64_t{kUnit} - crop[0] - crop[2];
      if (kept <= 0) return 0;
      w = FixedMath_divRounded(pal::saturate32(w), pal::saturate32(kept));
    }
    if (crop[1] != 0 || crop[3] != 0) {
      int64_t kept = int64_t{kUnit} - crop[1] - crop[3];
      if (kept <= 0) return 0;
      h = FixedMath_divRounded(pal::saturate32(h), pal::saturate32(kept));
    }
    // A picture measures its pixels divided by its resolution, so this is the factor that
    // stretches that size to w. With 96 pixels at resolution 96 it is one unit wide; for w of
    // 0x20000 the factor is 0x20000, twice the size. The product is formed in 64 bits and
    // saturated only after the division.
    picture.a = pal::saturate32(w * resolution / width);
    picture.d = pal::saturate32(h * resolution / height);
    // The origin moves out by the cropped part, so that the first kept column lands on the box
    // edge. In the example of 400 with a quarter cut, the picture starts 100 to the left of x0.
    picture.tx = pal::saturate32(int64_t{p.x0} - ((w * crop[0]) >> 16));
    picture.ty = pal::saturate32(int64_t{p.y0} - ((h * crop[1]) >> 16));
  }
  // The placement was worked out in path space; adding the object's transform last makes the
  // picture follow the path on the screen.
  Wasp_Transform_update(&picture, transform);

  // The claim, the picture transform and both fill records are locals that the figure only points
  // to. They must stay in place until the display is over and the figure has been given a plain
  // colour again.
  PictureClaim claim = {fill, nullptr, nullptr, nullptr, 0};
  ComplexFill_Picture colour{};
  colour.getSource = claimBitmap;
  colour.releaseSource = releaseBitmap;
  colour.data = &claim;
  colour.baseResolution = kUnit;
  colour.transform = &picture;
  colour.context = ctx;
  colour.resolutionScaling = 1;
  colour.tileMode = 0;
  colour.noDirect = 0;
  colour.flags = ComplexFill_Flag_FilterTurned | (fill->tile ? 0 : ComplexFill_Flag_ScaleCopy);
  // The copy gives alpha a cache handle of its own, while its data still points to the same claim,
  // so both makers draw on one claimed image.
  ComplexFill_Picture alpha = colour;
  figure->fillKind = Wasp_Figure_Made;
  figure->fill.made = {ComplexFill_BitmapTiled_create, ComplexFill_BitmapTiled_destroy, &colour};
  if (hasAlpha) {
    figure->alphaKind = Wasp_Figure_Made;
    figure->alpha.made = {ComplexFill_AlphaTiled_create, ComplexFill_AlphaTiled_destroy, &alpha};
  } else {
    figure->alphaKind = Wasp_Figure_Value;
    figure->alpha.value = {Wasp_Format_G8, 255};
  }
  figure->cachedPlotter = nullptr;
  Wasp_Target t = waspTarget(target);
  long err = Wasp_Figure_display(figure, nullptr, nullptr, &t);
  // The cached bitmaps were built from locals of this call, so they are dropped before those
  // locals go out of scope.
  ComplexFill_CacheHandle_invalidate(colour.handle);
  ComplexFill_CacheHandle_invalidate(alpha.handle);
  // A maker that failed before handing its picture back leaves the claim with us.
  if (claim.claim != nullptr) Image_release(nullptr, claim.claim);
  setColour(figure, 0, 255);
  return err;
}

// ---- Tiled backgrounds ----

struct BackgroundPlot {
  WenaxContext *context;
  Wasp_Figure *figure;
};

// Paints the background picture through the box's shape.
long boxDisplay(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, uint8_t opacity, Renderer_Target *target,
                int32_t x, int32_t y, Edr_Layout_StaticObject *object, void *plotData) {
  auto *plot = static_cast<BackgroundPlot *>(plotData);
  Wasp_Figure *f = plot->figure;
  f->fillKind = Wasp_Figure_Bitmap;
  // The position arrives in screen pixels, while the display adds the target's origin to the
  // figure again, so the origin is taken off here. Only the fill changes; the path set earlier
  // still limits what is painted.
  f->fill.bitmap = {colour, x - target->originX, y - target->originY};
  if (alpha != nullptr) {
    f->alphaKind = Wasp_Figure_Bitmap;
    f->alpha.mask = {alpha, x - target->originX, y - target->originY};
  } else {
    f->alphaKind = Wasp_Figure_Value;
    f->alpha.value = {Wasp_Format_G8, opacity};
  }
  f->cachedPlotter = nullptr;
  Wasp_Target t = waspTarget(target);
  return Wasp_Figure_display(f, effectsOf(plot->context, object), nullptr, &t);
}

long drawBackground(WenaxContext *ctx, Edr_Layout_StaticObject *o, const Edr_Layout_Fill *fill, Wasp_Figure *figure,
                    const BoundingBox *visible, const Wasp_Transform *transform, Renderer_Target *target,
                    const Renderer_Options *options) {
  const Edr_Layout_FillTile *tile = fill->value.tile;
  // Without a tile record there is no picture, and without a path there is no render box to
  // compute the covered pixels from.
  if (tile == nullptr || figure->kind != Wasp_Figure_Path) return 0;
  // The repeat value words of "Repeat", "RepeatX" and "RepeatY".
  bool across = tile->repeat == Edr_Style_PropertyValue_Repeat || tile->repeat == Edr_Style_PropertyValue_RepeatX;
  bool down = tile->repeat == Edr_Style_PropertyValue_Repeat || tile->repeat == Edr_Style_PropertyValue_RepeatY;
  BoundingBox render;
  if (long err = Wasp_Path_getRenderBox(ctx, &figure->object.path, resolutionOf(target), &render)) return err;
  // The render box is in 1/256 pixels relative to the target's origin. Shifting rounds down and
  // the extra one makes the far edges exclusive: with origin 10, x from 300 to 1000 becomes 11 to
  // 14, which covers pixels 11, 12 and 13.
  BoundingBox pixels = {pal::saturate32((int64_t{render.x0} >> 8) + target->originX),
                        pal::saturate32((int64_t{render.y0} >> 8) + target->originY),
                        pal::saturate32((int64_t{render.x1} >> 8) + target->originX + 1),
                        pal::saturate32((int64_t{render.y1} >> 8) + target->originY + 1)};
  // A picture object over the tile record's kind part, placed at the tile origin relative to the box.
  Edr_Layout_StaticObject picture;
  // Only the fields before the union are copied, since the union of the original holds box or path
  // data. The member that matches the new kind is filled in below, and the others must not be
  // read.
  std::memcpy(&picture, o, offsetof(Edr_Layout_StaticObject, u));
  bool url = fill->kind == edr_layout_fill::kTileImageUrl;
  picture.kind = url ? LayoutObject_ImageUrl : LayoutObject_Image;
  picture.offsetX = tile->originX;
  picture.offsetY = tile->originY;
  // The transform passed to Image_draw already contains the object's own transform and offset.
  // Keeping the transform in the copy would bring it in a second time, and for the same reason the
  // offsets hold only the tile origin.
  picture.transform = nullptr;
  picture.next = nullptr;
  picture.box = tile->tileBox;
  if (url)
    picture.u.imageUrl = tile->image.url;
  else
    picture.u.image = tile->image.bitmap;
  Image_DrawOptions drawOptions = Image_drawOptionsFrom(options);
  BackgroundPlot plot = {ctx, figure};
  long err = Image_draw(ctx, &picture, target, transform, visible, &pixels, across, down, &drawOptions, 0, boxDisplay,
                        &plot, nullptr);
  // The figure still refers to the bitmaps boxDisplay was lent during the drawing, so it gets a
  // plain fill before anyone uses it again.
  setColour(figure, 0, 255);
  return err;
}

// ---- Borders ----

// A colour is dark when its masked channels lie below half their range; its shade moves half way across.
uint32_t shadeOf(uint32_t c, bool *dark) {
  uint32_t m = 0;
  for (int k = 0; k < 3; ++k)
    if ((c >> (8 * k)) & 0xFF) m |= 0xFFu << (8 * k);
  if (c == 0) m = 0xFFFFFF;
  uint32_t h = m & 0x808080;
  *dark = (c & m) < h;
  return *dark ? c + h : c - h;
}

// The corners are in outline order, so p[0] to p[1] is one long edge and p[3] to p[2] is the
// opposite one in the same direction. Styles drawn as two lines use these pairs as their strokes.
struct Shape {
  Wasp_Point p[4];
};

// A filled shape reads four points and is closed; a stroked one reads only two, so callers may
// pass a two-point array. The path is cleared first, which lets one path serve all the border
// parts in turn, but each display must finish before the next shape is built.
long displayBorderShape(Wasp_Path *path, Wasp_Figure *figure, const Wasp_Transform *transform,
                        const Wasp_EffectNode *effects, Renderer_Target *target, const Wasp_Point *points, bool filled,
                        int32_t strokeWidth, const int32_t *dash, uint32_t rgb, uint8_t alpha) {
  Wasp_Path_clear(path);
  long err = Wasp_Path_moveTo(path, points[0].x, points[0].y);
  if (err == 0) err = Wasp_Path_lineTo(path, points[1].x, points[1].y);
  if (filled) {
    if (err == 0) err = Wasp_Path_lineTo(path, points[2].x, points[2].y);
    if (err == 0) err = Wasp_Path_lineTo(path, points[3].x, points[3].y);
    if (err == 0) err = Wasp_Path_close(path);
  }
  if (err != 0) return err;
  figure->kind = Wasp_Figure_Path;
  if (filled) {
    figure->object.path = {path, kBestLevel, transform, 0, {}, 1, 0};
  } else {
    Wasp_StrokeStyle style = {};
    style.flags = kBorderStrokeFlags;
    style.width = strokeWidth;
    style.dash = dash;
    figure->object.path = {path, kBestLevel, transform, 1, style, 0, 0};
  }
  setColour(figure, rgb, alpha);
  Wasp_Target t = waspTarget(target);
  return Wasp_Figure_display(figure, effects, nullptr, &t);
}

// The four corners of a border band around its middle line: the first pair, then the second from the end
// back to the start.
Shape bandOf(int32_t side, Wasp_Point s, Wasp_Point e, int32_t f, int32_t startWidth, int32_t endWidth) {
  bool vertical = side == renderer_side::kLeft || side == renderer_side::kRight;
  auto offset = [vertical](Wasp_Point p, int32_t d) {
    return vertical ? Wasp_Point{pal::saturate32(int64_t{p.x} + d), p.y}
                    : Wasp_Point{p.x, pal::saturate32(int64_t{p.y} + d)};
  };
  // Moves an end inward along the line by the width.
  auto inward = [](Wasp_Point from, Wasp_Point towards, int32_t d) {
    // Only an axis on which the two ends differ is changed, so the line keeps its direction and a
    // line of no length stays where it is.
    Wasp_Point p = from;
    if (towards.x != from.x) p.x = pal::saturate32(int64_t{p.x} + (towards.x > from.x ? d : -int64_t{d}));
    if (towards.y != from.y) p.y = pal::saturate32(int64_t{p.y} + (towards.y > from.y ? d : -int64_t{d}));
    return p;
  };
  bool diagonal = side == renderer_side::kDiagonal1 || side == renderer_side::kDiagonal2;
  // The +f line leads for top, bottom and diagonals, the -f line for left and right.
  int32_t firstSign = vertical ? -1 : 1;
  // The outer edge is the first pair for top and left, the second for bottom and right.
  bool firstOuter = side == renderer_side::kTop || side == renderer_side::kLeft;
  Wasp_Point s1 = offset(s, firstSign * f), e1 = offset(e, firstSign * f);
  Wasp_Point s2 = offset(s, -firstSign * f), e2 = offset(e, -firstSign * f);
  // Diagonals meet no neighbouring border, so both of their edges keep their full length.
  if (!diagonal) {
    if (firstOuter) {
      s2 = inward(s2, e2, startWidth);
      e2 = inward(e2, s2, endWidth);
    } else {
      Wasp_Point ns1 = inward(s1, e1, startWidth), ne1 = inward(e1, s1, endWidth);
      s1 = ns1;
      e1 = ne1;
    }
  }
  return {{s1, e1, e2, s2}};
}

}  // namespace

// Expects the figure's shape to be set and supplies fill and alpha for it. The given effects reach
// solid and gradient fills only; a tiled background looks up the object's own. Fill kinds it does
// not know, and fills without their data, draw nothing and count as success.
long Edr_Renderer_drawFill(WenaxContext *ctx, Edr_Layout_StaticObject *o, const Edr_Layout_Fill *fill,
                           Wasp_Figure *figure, const BoundingBox *visible, const Wasp_Transform *transform,
                           const Wasp_EffectNode *effects, Renderer_Target *target, const Renderer_Options *options) {
  if (fill == nullptr || figure == nullptr || target == nullptr || target->screen == nullptr)
    return renderer_kind_err::kBadArgument;
  Wasp_Target t = waspTarget(target);
  switch (fill->kind) {
    case edr_layout_fill::kSolid: {
      const Edr_Style_Color &c = fill->value.colour;
      if (c.a == 0) return 0;
      setColour(figure, rgbOf(c), c.a);
      // The colour is kept but the shape becomes the whole screen figure, so the path no longer
      // limits the fill. A caller that goes on using the figure must set its kind again.
      if (o != nullptr && (o->flags & edr_layout_flag::kWholeClipFill)) figure->kind = Wasp_Figure_Screen;
      return Wasp_Figure_display(figure, effects, nullptr, &t);
    }
    case edr_layout_fill::kGradient: {
      const Gradient_Fill *g = fill->value.gradient;
      if (g == nullptr) return 0;
      // The flags of the linear, rectangular and circular kinds.
      static constexpr uint8_t kFlags[] = {ComplexFill_GradientFlags_Linear, ComplexFill_GradientFlags_Square,
                                           ComplexFill_GradientFlags_Circular};
      if (g->kind < 0 || g->kind > 2) return 0;
      // The ramp supplies whichever of colour and alpha is not uniform. It may be missing only if
      // both are uniform, because then no maker reads it.
      if ((!g->uniformColourFlag || !g->uniformAlphaFlag) && (g->ramp == nullptr || g->ramp->pixels == nullptr))
        return 0;
      // The gradient's own placement comes first and the object's transform after it, so the
      // gradient moves and scales with the shape. The copy leaves the shared gradient record
      // unchanged.
      Wasp_Transform placed = g->transform;
      Wasp_Transform_update(&placed, transform);
      ComplexFill_GradientFill colour{};
      colour.colourTable = {Gradient_rampWidth,
                            g->ramp != nullptr ? reinterpret_cast<const uint32_t *>(g->ramp->pixels) : nullptr};
      colour.transform = &placed;
      colour.context = ctx;
      colour.baseResolution = kUnit;
      colour.resolutionScaling = 1;
      colour.flags = kFlags[g->kind];
      // Alpha reads the same ramp through the same transform, but needs a cache handle of its own
      // because it is made into a separate bitmap.
      ComplexFill_GradientFill alpha = colour;
      if (g->uniformColourFlag) {
        figure->fillKind = Wasp_Figure_Value;
        figure->fill.colour = {Wasp_Format_R8G8B8X8, g->uniformColour & 0xFFFFFF};
      } else {
        figure->fillKind = Wasp_Figure_Made;
        figure->fill.made = {ComplexFill_LinearBitmap_create, ComplexFill_LinearBitmap_destroy, &colour};
      }
      if (g->uniformAlphaFlag) {
        figure->alphaKind = Wasp_Figure_Value;
        figure->alpha.value = {Wasp_Format_G8, static_cast<uint8_t>(g->alpha)};
      } else {
        figure->alphaKind = Wasp_Figure_Made;
        figure->alpha.made = {ComplexFill_LinearAlpha_create, ComplexFill_LinearAlpha_destroy, &alpha};
      }
      figure->cachedPlotter = nullptr;
      long err = Wasp_Figure_display(figure, effects, nullptr, &t);
      // Gradient bitmaps are made for one drawing only.
      ComplexFill_CacheHandle_invalidate(colour.handle);
      ComplexFill_CacheHandle_invalidate(alpha.handle);
      // The made fills point to the two local records and through them to the placed transform, so
      // the figure must let go of them before returning.
      setColour(figure, 0, 255);
      return err;
    }
    case edr_layout_fill::kImage:
      if (fill->value.image == nullptr) return 0;
      return drawPicture(ctx, fill->value.image, figure, transform, target);
    case edr_layout_fill::kTileImageUrl:
    case edr_layout_fill::kTileImage:
      if (o == nullptr) return 0;
      return drawBackground(ctx, o, fill, figure, visible, transform, target, options);
    default:
      return 0;
  }
}

long Edr_Renderer_Path_draw(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                            uint64_t *) {
  if (o == nullptr || target == nullptr || target->screen == nullptr) return renderer_kind_err::kBadArgument;
  const Edr_Layout_PathPart &p = o->u.path;
  // Attributes are checked before the path, so bad attributes are reported even for an object
  // without a path, which otherwise succeeds without drawing.
  if (badAttrs(p.attrs)) return edr_layout_err::kBadPathAttrs;
  if (p.path == nullptr) return 0;
  // The transform lives in this frame and the figure points to it; that is enough because the fill
  // is drawn before the function returns.
  Wasp_Transform t = composed(o, transform);
  Wasp_Figure local;
  Wasp_Figure *f = figureFor(target->screen, &local);
  setPathFigure(f, p.path, pathLevel(o, options), &t, p.attrs);
  return Edr_Renderer_drawFill(ctx, o, &p.fill, f, visible, &t, effectsOf(ctx, o), target, options);
}

long Edr_Renderer_Path_cost(WenaxContext *, Edr_Layout_StaticObject *o, const BoundingBox *, const Wasp_Transform *,
                            Renderer_Target *, const Renderer_Options *options, int32_t *cost) {
  if (cost == nullptr || o == nullptr) return renderer_kind_err::kBadArgument;
  // Costing does not refuse bad attributes as drawing does: missing ones, or a stroked value other
  // than 1, are priced as a filled path.
  bool stroked = o->u.path.attrs != nullptr && o->u.path.attrs->stroked == 1;
  if (options == nullptr)
    *cost = stroked ? Renderer_Default_CostPathStroked : Renderer_Default_CostPath;
  else
    *cost = stroked ? options->costPathStroked : options->costPath;
  return 0;
}

// Builds the same figure as drawing does, with the same transform and stroke or fill rule, then
// asks it about the point instead of displaying it. Once the arguments have passed the first
// check, hit is 0 unless the figure sets it, including when bad attributes are reported.
long Edr_Renderer_Path_checkPoint(WenaxContext *, Edr_Layout_StaticObject *o, const Wasp_Transform *transform,
                                  Renderer_Target *target, int32_t x, int32_t y, int32_t, int32_t, int32_t *hit) {
  if (hit == nullptr || o == nullptr || target == nullptr || target->screen == nullptr)
    return renderer_kind_err::kBadArgument;
  *hit = 0;
  const Edr_Layout_PathPart &p = o->u.path;
  if (badAttrs(p.attrs)) return edr_layout_err::kBadPathAttrs;
  if (p.path == nullptr) return 0;
  Wasp_Transform t = composed(o, transform);
  Wasp_Figure local;
  Wasp_Figure *f = figureFor(target->screen, &local);
  setPathFigure(f, p.path, 0, &t, p.attrs);
  // The scratch figure may still carry the fill of an earlier drawing, so the test gets a plain
  // opaque one of its own.
  setColour(f, 0, 255);
  return Wasp_Figure_checkPoint(f, target->originX, target->originY, target->screen, x, y, hit);
}

// Only the bits in kPassed go through; the other render flags are masked out so that they cannot
// be taken for drawing flags. Null options give no flags and the default quality.
Image_DrawOptions Image_drawOptionsFrom(const Renderer_Options *options) {
  // The drawing bits share their places with the render options' flags word.
  constexpr uint32_t kPassed = Image_Draw_CompleteOnly | Image_Draw_FastScale | Image_Draw_RightEye |
                               Image_Draw_DeviceSize | Image_Draw_DeviceSizeIfAble;
  Image_DrawOptions d = {0, Renderer_Default_Quality, 0};
  if (options != nullptr) {
    d.flags = options->flags & kPassed;
    d.quality = options->qualityImage;
  }
  return d;
}

long Edr_Renderer_Image_draw(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                             const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                             uint64_t *) {
  if (o == nullptr || target == nullptr || target->screen == nullptr) return renderer_kind_err::kBadArgument;
  Image_DrawOptions d = Image_drawOptionsFrom(options);
  // Uses the object's own placement, with no pixel box and no repeat, and Image_display as the
  // painter, where a background passes boxDisplay to paint through a shape.
  return Image_draw(ctx, o, target, transform, visible, nullptr, 0, 0, &d, 1, Image_display, nullptr, nullptr);
}

long Edr_Renderer_Image_cost(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                             Renderer_Target *, const Renderer_Options *options, int32_t *cost) {
  if (cost == nullptr) return renderer_kind_err::kBadArgument;
  *cost = options != nullptr ? options->costImage : Renderer_Default_CostImage;
  return 0;
}

// The price depends on whether the picture is already drawable or has still to be prepared. An
// object without an image costs 0, and a failed query sets the cost to -1 and returns the error.
long Edr_Renderer_ImageUrl_cost(WenaxContext *, Edr_Layout_StaticObject *o, const BoundingBox *, const Wasp_Transform *,
                                Renderer_Target *, const Renderer_Options *options, int32_t *cost) {
  if (cost == nullptr || o == nullptr) return renderer_kind_err::kBadArgument;
  *cost = 0;
  if (o->u.imageUrl.image == nullptr) return 0;
  uint32_t flags = 0;
  if (long err = Image_getInfo(o->u.imageUrl.image, nullptr, nullptr, &flags)) {
    *cost = -1;
    return err;
  }
  bool cached = (flags & Image_Info_Drawable) != 0;
  if (options == nullptr)
    *cost = cached ? Renderer_Default_CostImage : Renderer_Default_CostImageUncached;
  else
    *cost = cached ? options->costImage : options->costImageUncached;
  return 0;
}

namespace {

// What a text object is drawn or costed with: its run, transform, clip and the font engine's target.
struct TextSetup {
  Edr_Layout_TextRun run;
  Font_Decoration decoration;
  Wasp_Transform transform;
  Font_Box clip;
  Font_Box pixelClip;
  Font_RenderTarget target;
};

// False when the object has nothing to draw.
bool setUpText(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible, const Wasp_Transform *view,
               Renderer_Target *target, TextSetup *s) {
  const Edr_Layout_TextPart &t = o->u.text;
  // The count is later passed on as a signed 32-bit number, so larger ones are turned away here
  // instead of becoming negative.
  if (t.characters == nullptr || t.count == 0 || t.count > static_cast<uint32_t>(INT32_MAX) || t.attrs == nullptr)
    return false;
  const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
  // A missing layout service, a failed lookup and a run without a font all count as nothing to
  // draw, so the callers report success for them.
  if (l == nullptr || l->textRun == nullptr || l->textRun(t.attrs, &s->run) != 0 || s->run.font == nullptr)
    return false;
  s->decoration = {s->run.underlineCount, s->run.underlineThickness, s->run.underlineSpaces};
  // Text without a transform of its own is only moved by its offset.
  Wasp_Transform m;
  if (o->transform == nullptr) {
    Wasp_Transform_setId(&m);
    m.tx = o->offsetX;
    m.ty = o->offsetY;
  } else {
    m = *o->transform;
    Wasp_Transform_translate(&m, o->offsetX, o->offsetY);
  }
  if (view != nullptr) Wasp_Transform_update(&m, view);
  // A horizontal glyph scale applies in text space, before everything else: the same as scaling the font's
  // own transform, without touching a handle that layout may be measuring with at the same time.
  if (s->run.glyphScaleX != 0) {
    // Putting the scale first and applying m to it makes the glyphs narrower or wider along their
    // own line, even for turned text. A value of 0x8000 halves their width, and 0 means that no
    // scale was given.
    Wasp_Transform scale = {s->run.glyphScaleX, 0, 0, kUnit, 0, 0};
    Wasp_Transform_update(&scale, &m);
    m = scale;
  }
  s->transform = m;
  // The font engine culls against the clip in the space its transform leads to, after the view.
  BoundingBox c = visible != nullptr ? *visible : BoundingBox{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  // The visible box is stated in the space before the view, so only the view is applied to it, not
  // the object's transform. The unlimited box used when none is given is left as it is, because
  // its corners have no room to be transformed.
  if (visible != nullptr && view != nullptr) BoundingBox_transform(&c, view);
  s->clip = {c.x0, c.y0, c.x1, c.y1};
  int32_t res = resolutionOf(target);
  // Text space ends in 1/256 pixels of the screen.
  s->target = {};
  s->target.screen = target->screen;
  s->target.resolution = res;
  // At resolution 96 the factor is 96 * 256 in 16.16, so one unit, 0x10000, becomes 24576, which
  // is 96 pixels of 256 steps each. The origin is whole pixels and is brought to the same steps.
  s->target.transform = {pal::saturate32(int64_t{res} * 256),
                         0,
                         0,
                         pal::saturate32(int64_t{res} * 256),
                         pal::saturate32(int64_t{target->originX} * 256),
                         pal::saturate32(int64_t{target->originY} * 256)};
  s->target.colour = rgbOf(t.colour);
  s->target.colourNamed = 1;
  if (target->clip != nullptr) {
    s->pixelClip = {target->clip->x0, target->clip->y0, target->clip->x1, target->clip->y1};
    // Without a clip on the target, the pointer stays null from the reset above.
    s->target.clip = &s->pixelClip;
  }
  s->target.opacityNamed = 1;
  s->target.opacity = t.colour.a;
  s->target.effects = effectsOf(ctx, o);
  return true;
}

}  // namespace

long Edr_Renderer_Text_draw(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *,
                            uint64_t *) {
  if (o == nullptr || target == nullptr || target->screen == nullptr) return renderer_kind_err::kBadArgument;
  TextSetup s;
  // Fully transparent text is skipped after the setup, as success and without calling the font
  // engine.
  if (!setUpText(ctx, o, visible, transform, target, &s) || o->u.text.colour.a == 0) return 0;
  return Font_renderText(s.run.font, s.run.size, s.run.flags, &s.decoration, o->u.text.characters,
                         static_cast<int32_t>(o->u.text.count), s.run.letterSpacing, s.run.wordSpacing, &s.transform,
                         &s.clip, &s.target);
}

long Edr_Renderer_Text_cost(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                            int32_t *cost) {
  if (cost == nullptr || o == nullptr || target == nullptr || target->screen == nullptr)
    return renderer_kind_err::kBadArgument;
  *cost = 0;
  TextSetup s;
  if (!setUpText(ctx, o, visible, transform, target, &s)) return 0;
  // The first price is for a glyph that is cached, the second for one that is not; the font engine
  // adds them up over the run.
  const int32_t costs[2] = {options != nullptr ? options->costGlyph : Renderer_Default_CostGlyph,
                            options != nullptr ? options->costGlyphUncached : Renderer_Default_CostGlyphUncached};
  int64_t total = 0;
  long err = Font_getRenderTextCost(s.run.font, s.run.size, s.run.flags, &s.decoration, o->u.text.characters,
                                    static_cast<int32_t>(o->u.text.count), s.run.letterSpacing, s.run.wordSpacing,
                                    &s.transform, &s.clip, &s.target, costs, &total);
  if (err != 0) {
    *cost = -1;
    // As with images, -1 marks a cost that could not be found, which keeps it apart from the 0 for
    // text with nothing to draw.
    return err;
  }
  *cost = pal::saturate32(total);
  return 0;
}

// Draws one side or diagonal in one of three ways: styles 2 and 3 as a dashed stroke, styles 5 to
// 7 as two parallel strokes, and the rest as a filled band. The start and end widths are those of
// the neighbouring borders. The path and the figure are scratch space that this call overwrites.
long Edr_Renderer_Box_drawBorder(int32_t side, Wasp_Point start, Wasp_Point end, int32_t startWidth, int32_t endWidth,
                                 const Layout_BorderSide *border, Wasp_Path *path, Wasp_Figure *figure,
                                 const Wasp_Transform *transform, const Wasp_EffectNode *effects,
                                 Renderer_Target *target) {
  if (border == nullptr || path == nullptr || figure == nullptr || target == nullptr)
    return renderer_kind_err::kBadArgument;
  int32_t style = border->style;
  // Other styles paint nothing and succeed, and so does a width of zero or less, so a caller may
  // pass all its sides without checking them.
  if (style < 2 || style > 9) return 0;
  int32_t w = border->width;
  if (w <= 0) return 0;
  uint32_t rgb = rgbOf(border->colour);
  uint8_t alpha = border->colour.a;
  Wasp_Point line[2] = {start, end};
  if (style == 2 || style == 3) {
    auto *dash = static_cast<int32_t *>(Pal_Mem_malloc(3 * sizeof(int32_t)));
    if (dash == nullptr) return renderer_kind_err::kNoMemory;
    int32_t length = style == 2 ? w : pal::saturate32(int64_t{w} * 3);
    // Dash and gap are equally long, once the width for style 2 and three times for style 3: a
    // width of 4 gives 4 and 4, or 12 and 12. The list ends with -1 and is only pointed to by the
    // stroke, so it is freed after the display.
    dash[0] = dash[1] = length;
    dash[2] = -1;
    long err = displayBorderShape(path, figure, transform, effects, target, line, false, w, dash, rgb, alpha);
    Pal_Mem_free(dash);
    return err;
  }
  int32_t f = w / 2, e = 0;
  bool twoLines = false;
  if (style == 5) {
    Wasp_Point third = {0, 0};
    if (transform != nullptr)
      third = {pal::saturate32((int64_t{w / 3} * transform->a) >> 16),
               pal::saturate32((int64_t{w / 3} * transform->b) >> 16)};
    else
      third = {w / 3, 0};
    // The third is measured after the transform, so the choice follows the size on screen. If it
    // is too small for two lines to stay apart, f stays at half the width and e at 0, and the
    // border is drawn as one solid band.
    if (Wasp_VecLength(third.x, third.y) > Renderer_ThinDoubleLimit) {
      // Strokes a third wide, centred a third from the middle, leave a gap of a third: a width of
      // 9 paints 1.5 to 4.5 on either side.
      f = e = w / 3;
      twoLines = true;
    }
  } else if (style == 6 || style == 7) {
    // The two strokes are each half as wide as the border and centred a quarter from the middle,
    // so they touch: a width of 8 gives strokes from -4 to 0 and from 0 to 4.
    f = w / 4;
    e = w / 2;
    twoLines = true;
  }
  // With two strokes the inner one is shortened by one stroke less than the neighbour's width. For
  // double borders 9 wide that is 6, just where the neighbour's inner stroke begins, so the two
  // fill the corner. For a single band e is 0 and the corner is mitred over the full width.
  Shape band = bandOf(side, start, end, f, startWidth - e, endWidth - e);
  if (twoLines) {
    uint32_t first = rgb, second = rgb;
    bool dark = false;
    // The first edge is the outer one for top and left and the inner one for bottom and right.
    // Style 7 therefore shades the outer half at the top and left and the inner half opposite, and
    // style 6 does the reverse.
    if (style == 7) first = shadeOf(rgb, &dark);
    if (style == 6) second = shadeOf(rgb, &dark);
    Wasp_Point a[2] = {band.p[0], band.p[1]};
    Wasp_Point b[2] = {band.p[3], band.p[2]};
    long err = displayBorderShape(path, figure, transform, effects, target, a, false, e, nullptr, first, alpha);
    if (err == 0)
      err = displayBorderShape(path, figure, transform, effects, target, b, false, e, nullptr, second, alpha);
    return err;
  }
  uint32_t colour = rgb;
  if (style == 8 || style == 9) {
    bool dark = false;
    uint32_t shaded = shadeOf(rgb, &dark);
    bool bottomRight = side == renderer_side::kBottom || side == renderer_side::kRight;
    bool topLeft = side == renderer_side::kTop || side == renderer_side::kLeft;
    bool diagonal = !bottomRight && !topLeft;
    bool inset = style == 8;
    // Style 8 gives the top and left the deeper colour, and style 9 the bottom and right. Which
    // sides take the shade depends on whether it is the lighter one: in style 8, 0xC0C0C0 turns
    // the top and left into 0x404040, while black keeps them and lightens the bottom and right to
    // 0x808080.
    bool shade = false;
    if (diagonal)
      shade = !dark;
    else if (dark)
      shade = inset ? bottomRight : topLeft;
    else
      shade = inset ? topLeft : bottomRight;
    if (shade) colour = shaded;
  }
  return displayBorderShape(path, figure, transform, effects, target, band.p, true, 0, nullptr, colour, alpha);
}

long Edr_Renderer_Box_draw(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                           const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                           uint64_t *) {
  if (o == nullptr || target == nullptr || target->screen == nullptr) return renderer_kind_err::kBadArgument;
  const Edr_Layout_BoxAttrs &b = o->u.box;
  const int32_t left = borderWidth(b.left), top = borderWidth(b.top), bottom = borderWidth(b.bottom),
                right = borderWidth(b.right);
  if (b.fill.kind == edr_layout_fill::kSolid && b.fill.value.colour.a == 0 && left == 0 && top == 0 && bottom == 0 &&
      right == 0)
    return 0;
  // The inner rectangle in the object's own space, before its transform and offset.
  BoundingBox r = o->box;
  if (o->transform != nullptr) BoundingBox_transformInverse(&r, o->transform);
  int64_t x0 = int64_t{r.x0} + left, y0 = int64_t{r.y0} + bottom, x1 = int64_t{r.x1} - right, y1 = int64_t{r.y1} - top;
  // Tells how far the inner edge moves back out, so the border lies inside the box, outside it
  // with expand 1, or across its edge with 2. With an edge at 100 and a left width of 10, the
  // inner and outer edges are 110 and 100, 100 and 90, or 105 and 95.
  auto back = [](const Layout_BorderSide &s, int32_t width) -> int64_t {
    if (width <= 0) return 0;
    return s.expand == 1 ? width : s.expand == 2 ? width / 2 : 0;
  };
  x0 -= back(b.left, left);
  y0 -= back(b.bottom, bottom);
  x1 += back(b.right, right);
  y1 += back(b.top, top);
  const BoundingBox inner = {pal::saturate32(x0), pal::saturate32(y0), pal::saturate32(x1), pal::saturate32(y1)};
  Wasp_Transform t = composed(o, transform);
  const Wasp_EffectNode *effects = effectsOf(ctx, o);
  Wasp_Figure local;
  Wasp_Figure *f = figureFor(target->screen, &local);
  Wasp_Path *path = nullptr;
  // From here on there is no early return: errors are carried in err, so the path reaches its
  // destroy call at the end.
  if (Wasp_Path_create(&path, kUnit) != 0) return renderer_kind_err::kNoMemory;
  long err = Wasp_Path_box(path, &inner);
  if (err == 0) {
    f->kind = Wasp_Figure_Path;
    f->object.path = {path, kBestLevel, &t, 0, {}, 0, 0};
    f->cachedPlotter = nullptr;
    // The interior is filled first and only up to the inner rectangle; the borders follow and
    // reuse the same path and figure.
    err = Edr_Renderer_drawFill(ctx, o, &b.fill, f, visible, &t, effects, target, options);
    setColour(f, 0, 255);
  }
  const Layout_BorderSide *sides[4] = {&b.left, &b.top, &b.bottom, &b.right};
  bool uniform = b.diagonal1.style == 0 && b.diagonal2.style == 0;
  // The widths need not match, since the ring is cut from two rectangles. Colours are compared
  // with their alpha, and a single differing side or a diagonal sends the box to the side-by-side
  // drawing below.
  for (const Layout_BorderSide *s : sides) uniform = uniform && s->style == 4 && sameColour(s->colour, b.left.colour);
  const BoundingBox outer = {pal::saturate32(x0 - left), pal::saturate32(y0 - bottom), pal::saturate32(x1 + right),
                             pal::saturate32(y1 + top)};
  if (err == 0 && uniform) {
    // One ring: the outer and the inner rectangle, even-odd.
    Wasp_Path_clear(path);
    err = Wasp_Path_box(path, &outer);
    // The inner rectangle is counted twice and so stays empty under the even-odd rule. If all the
    // widths are zero, the two rectangles coincide and nothing is painted.
    if (err == 0) err = Wasp_Path_box(path, &inner);
    if (err == 0) {
      int32_t level = fast(options) ? 1 : levelOf(options != nullptr ? options->qualityBox : Renderer_Default_Quality);
      f->kind = Wasp_Figure_Path;
      f->object.path = {path, level, &t, 0, {}, 1, 0};
      setColour(f, rgbOf(b.left.colour), b.left.colour.a);
      Wasp_Target wt = waspTarget(target);
      err = Wasp_Figure_display(f, effects, nullptr, &wt);
    }
  } else if (err == 0) {
    // One border line: its ends lie at the outer corners but on the middle of the band, and the
    // widths belong to the borders it meets at its start and its end, in that order. Swapping the
    // ends means swapping the widths too.
    struct Line {
      int32_t side;
      const Layout_BorderSide *border;
      Wasp_Point start, end;
      int32_t startWidth, endWidth;
    };
    // The sides run clockwise, so each one starts at the corner where the next in the round ends
    // its band. The diagonals come last, join the inner corners and lie over the sides; they meet
    // no border there, so their end widths are 0.
    const Line lines[] = {
        {renderer_side::kBottom,
         &b.bottom,
         {outer.x1, pal::saturate32(y0 - bottom / 2)},
         {outer.x0, pal::saturate32(y0 - bottom / 2)},
         right,
         left},
        {renderer_side::kRight,
         &b.right,
         {pal::saturate32(x1 + right / 2), outer.y1},
         {pal::saturate32(x1 + right / 2), outer.y0},
         top,
         bottom},
        {renderer_side::kTop,
         &b.top,
         {outer.x0, pal::saturate32(y1 + top / 2)},
         {outer.x1, pal::saturate32(y1 + top / 2)},
         left,
         right},
        {renderer_side::kLeft,
         &b.left,
         {pal::saturate32(x0 - left / 2), outer.y0},
         {pal::saturate32(x0 - left / 2), outer.y1},
         bottom,
         top},
        {renderer_side::kDiagonal2, &b.diagonal2, {inner.x0, inner.y1}, {inner.x1, inner.y0}, 0, 0},
        {renderer_side::kDiagonal1, &b.diagonal1, {inner.x1, inner.y1}, {inner.x0, inner.y0}, 0, 0},
    };
    for (const Line &l : lines) {
      err = Edr_Renderer_Box_drawBorder(l.side, l.start, l.end, l.startWidth, l.endWidth, l.border, path, f, &t,
                                        effects, target);
      // The first failure stops the remaining lines and becomes the result, but the path is still
      // destroyed.
      if (err != 0) break;
    }
  }
  Wasp_Path_destroy(path);
  return err;
}

long Edr_Renderer_Box_cost(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                           Renderer_Target *, const Renderer_Options *options, int32_t *cost) {
  if (cost == nullptr) return renderer_kind_err::kBadArgument;
  *cost = options != nullptr ? options->costPath : Renderer_Default_CostPath;
  return 0;
}

namespace {

Edr_Layout_RendererServices makeOperations() {
  // The table starts out zeroed, so an operation that is not assigned below stays null.
  Edr_Layout_RendererServices t{};
  t.textDraw = Edr_Renderer_Text_draw;
  t.textCost = Edr_Renderer_Text_cost;
  t.pathDraw = Edr_Renderer_Path_draw;
  t.pathCost = Edr_Renderer_Path_cost;
  t.imageDraw = Edr_Renderer_Image_draw;
  t.imageCost = Edr_Renderer_Image_cost;
  t.imageUrlCost = Edr_Renderer_ImageUrl_cost;
  t.boxDraw = Edr_Renderer_Box_draw;
  t.boxCost = Edr_Renderer_Box_cost;
  t.pathCheckPoint = Edr_Renderer_Path_checkPoint;
  return t;
}
// Filled in during static initialisation and constant afterwards, so an initialiser in another
// source file must not count on it being ready.
const Edr_Layout_RendererServices kOperations = makeOperations();

}  // namespace

// Hands out the one shared table, which lasts as long as the program; callers do not free it.
const Edr_Layout_RendererServices *Renderer_kindOperations(void) { return &kOperations; }
