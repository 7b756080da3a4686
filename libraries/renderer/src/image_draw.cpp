// Drawing image display objects onto screens: placing, orienting, claiming, scaling, cropping, tiling and
// plotting the pixels, and the placeholder of an image that has nothing to show yet.
#include "renderer/image_draw.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "image/claim.h"
#include "image/errors.h"
#include "image/image.h"
#include "image/placeholder.h"
#include "image/subsystem.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "renderer/displaylist.h"
#include "renderer/object_renderers.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/effects.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/pixel.h"
#include "wasp/scaler.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

namespace {

// Used when neither the object nor its image or bitmap gives a positive resolution.
constexpr int32_t kDefaultResolution = 96;
constexpr uint32_t kWholeRange = 0xFFFFFFFFu;

// Drawing mode bits.
constexpr uint32_t kDraw = 0x1;
// Set when the flags do not say that the image is complete, and also when a claim brings no
// pixels. The placeholder needs both this bit and kMayPlaceholder.
constexpr uint32_t kNothingComplete = 0x2;
constexpr uint32_t kMayPlaceholder = 0x4;
constexpr uint32_t kAnimation = 0x8;
// Allows Image_draw to claim a smaller level after running out of memory.
constexpr uint32_t kRetrySmaller = 0x10;
constexpr uint32_t kQuickScale = 0x20;
constexpr uint32_t kDeviceCapable = 0x40;

// Information flags read here.
constexpr uint32_t kInfoThresholdSubsampling = 0x200;
constexpr uint32_t kInfoQuickScale = 0x100000;
// Two bits wide: drawingMode compares the whole field with Image_Info_Complete, so a different
// value in either bit counts as not complete.
constexpr uint32_t kInfoCompleteMask = 0x18000000;

// A reversed box counts as empty too, which an intersection of separate boxes may produce.
bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

int32_t clampSide(int32_t v) { return v < 0 ? 0 : v > Image_MaxPictureSide ? Image_MaxPictureSide : v; }

// Where the image's axes go on the screen, and the bitmap operation that turns the pixels to match.
enum class Turn { None, FlipX, FlipY, Half, Quarter, ThreeQuarters, ThreeQuartersFlipY, QuarterFlipY };

// For these turns the image's width runs up or down the screen, so a bitmap size has to be taken
// from the device rectangle with its sides exchanged.
bool swapsAxes(Turn t) {
  return t == Turn::Quarter || t == Turn::ThreeQuarters || t == Turn::ThreeQuartersFlipY || t == Turn::QuarterFlipY;
}

// A null result with return value 0 means that nothing was made, either because no turn was asked
// for or because there was no source, as with an image without alpha. A bitmap that is returned
// belongs to the caller.
long turn(Turn t, Wasp_Bitmap *source, Wasp_Bitmap **out) {
  *out = nullptr;
  if (source == nullptr) return 0;
  switch (t) {
    case Turn::None:
      return 0;
    case Turn::FlipX:
      return Wasp_Bitmap_flipX(source, out);
    case Turn::FlipY:
      return Wasp_Bitmap_flipY(source, out);
    case Turn::Half:
      return Wasp_Bitmap_rotate180(source, out);
    case Turn::Quarter:
      return Wasp_Bitmap_rotate90(source, out);
    case Turn::ThreeQuarters:
      return Wasp_Bitmap_rotate270(source, out);
    case Turn::ThreeQuartersFlipY:
      return Wasp_Bitmap_rotate270flipY(source, out);
    case Turn::QuarterFlipY:
      return Wasp_Bitmap_rotate90flipY(source, out);
  }
  return 0;
}

// A point of the device rectangle (relative to its bottom-left corner, w by h) in the bitmap's own
// orientation.
Wasp_Point backToBitmap(Turn t, Wasp_Point p, int32_t w, int32_t h) {
  switch (t) {
    case Turn::None:
      return p;
    case Turn::FlipX:
      return {w - p.x, p.y};
    case Turn::FlipY:
      return {p.x, h - p.y};
    case Turn::Half:
      return {w - p.x, h - p.y};
    case Turn::Quarter:
      // In a rectangle 100 wide and 40 high, the bottom-right corner (100, 0) becomes (0, 0):
      // under this turn the image's origin sits there, with its x axis going up and its y axis
      // going left.
      return {p.y, w - p.x};
    case Turn::ThreeQuarters:
      return {h - p.y, p.x};
    case Turn::ThreeQuartersFlipY:
      return {p.y, p.x};
    case Turn::QuarterFlipY:
      return {h - p.y, w - p.x};
  }
  return p;
}

// Two opposite corners are enough because every turn keeps the sides parallel to the axes. A turn
// may swap which corner is the lower one, so minimum and maximum put them in order again.
BoundingBox boxBackToBitmap(Turn t, const BoundingBox &b, int32_t w, int32_t h) {
  Wasp_Point a = backToBitmap(t, {b.x0, b.y0}, w, h), c = backToBitmap(t, {b.x1, b.y1}, w, h);
  return {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

// What the four mapped corners say: the axis-aligned rectangle and the turn, or false for any other shape.
bool orientationOf(const Wasp_Point c[4], BoundingBox *rect, Turn *t) {
  // c[0] is the image's origin, c[1] the end of its y axis, c[3] the end of its x axis.
  bool xAlongX = c[3].y == c[0].y && c[2].y == c[1].y && c[1].x == c[0].x && c[2].x == c[3].x;
  bool xAlongY = c[3].x == c[0].x && c[2].x == c[1].x && c[1].y == c[0].y && c[2].y == c[3].y;
  // A rotation by another angle or a skew ends here, and Image_draw reports it as
  // Image_Err_NotRectangular.
  if (!xAlongX && !xAlongY) return false;
  rect->x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
  rect->x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  rect->y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
  rect->y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  // Both tests hold together only when all four corners coincide; that collapsed case goes to the
  // second branch. An image squashed to a line still passes exactly one test.
  if (xAlongX && !(xAlongY && c[3].x == c[0].x)) {
    bool xPlus = c[3].x >= c[0].x, yPlus = c[1].y >= c[0].y;
    *t = xPlus ? (yPlus ? Turn::None : Turn::FlipY) : (yPlus ? Turn::FlipX : Turn::Half);
  } else {
    // The image's x axis now runs vertically. If it goes up while the y axis goes left, that is a
    // plain quarter turn; up and right needs a flip as well.
    bool xUp = c[3].y >= c[0].y, yRight = c[1].x >= c[0].x;
    if (xUp)
      *t = yRight ? Turn::ThreeQuartersFlipY : Turn::Quarter;
    else
      *t = yRight ? Turn::ThreeQuarters : Turn::QuarterFlipY;
  }
  return true;
}

// Document units after the page transform to screen pixels, through 1/256 pixels.
int32_t toPixel(int32_t c, int32_t resolution, int32_t origin) {
  // An inch is 65536 units. For c = 32768, resolution 96 and origin 10 this gives 12288 + 2560 =
  // 14848, and the shift by 8 makes it pixel 58. The 64-bit arithmetic leaves room for large
  // coordinates, and the result saturates.
  int64_t sub = int64_t{c} * resolution * 256 / 65536 + int64_t{origin} * 256;
  return pal::saturate32(sub >> 8);
}

// Destroys the temporary bitmaps of one attempt, whichever way it ends. Eight places are just
// enough: a colour and alpha pair each for converting or cropping, turning, scaling and merging. A
// further step needs a larger array, since keep would not record a ninth bitmap and it would not
// be destroyed.
struct Bitmaps {
  Wasp_Bitmap *list[8] = {};
  int count = 0;
  Wasp_Bitmap *keep(Wasp_Bitmap *b) {
    if (b != nullptr && count < 8) list[count++] = b;
    return b;
  }
  ~Bitmaps() {
    for (int i = 0; i < count; ++i) Wasp_Bitmap_destroy(list[i]);
  }
};

// A placeholder's icon: its bitmaps (owned by the placeholders) and the resolution it is drawn at.
struct PlaceholderIcon {
  Wasp_Bitmap *colour;
  Wasp_Bitmap *alpha;
  int32_t resolution;
};

// Ends the claim on every way out of an attempt. Claimed pixels are used through plain pointers
// and must not go into Bitmaps as well, or they would be released twice.
struct ClaimGuard {
  Image_Claim *claim = nullptr;
  ~ClaimGuard() { Image_release(nullptr, claim); }
};

// The picture that says why an image shows nothing: in the top corner of the placeholder's box when it fits
// there with the margins, half transparent. Returns its width in document units when drawn, else 0.
int32_t drawIcon(WenaxContext *ctx, const BoundingBox &box, const PlaceholderIcon &icon, const BoundingBox *all,
                 const Wasp_Transform *page, Renderer_Target *target, long *err) {
  if (icon.colour == nullptr) return 0;
  // A temporary object on the stack that borrows the icon's bitmaps; it is filled in just far
  // enough to be measured and drawn like any other picture.
  Edr_Layout_StaticObject picture;
  Edr_Layout_StaticObject_initialise(&picture, LayoutObject_Image);
  picture.u.image.bitmap = icon.colour;
  picture.u.image.alpha = icon.alpha;
  picture.u.image.resolution = icon.resolution;
  picture.u.image.colour.a = Image_PlaceholderIconOpacity;
  BoundingBox size;
  if ((*err = Edr_Renderer_Image_getBBox(ctx, &picture, &size)) != 0) return 0;
  const int64_t w = int64_t{size.x1} - size.x0, h = int64_t{size.y1} - size.y0;
  // An icon that does not fit with its margins is left out, which is not an error: err stays 0 and
  // the alternative text is still drawn.
  if (w + Image_PlaceholderIconRoom > int64_t{box.x1} - box.x0 ||
      h + Image_PlaceholderIconRoom > int64_t{box.y1} - box.y0)
    return 0;
  // Larger y is higher up, so the top edge is y1 and the icon's height is subtracted to reach its
  // lower corner.
  picture.offsetX = pal::saturate32(int64_t{box.x0} + Image_PlaceholderTextMargin);
  picture.offsetY = pal::saturate32(int64_t{box.y1} - Image_PlaceholderTextMargin - h);
  *err = Edr_Renderer_Image_draw(ctx, &picture, all, page, target, nullptr, nullptr);
  return *err == 0 ? static_cast<int32_t>(w) : 0;
}

// The grey box, the frame, the icon and the alternative text of an image that has no pixels to show yet; any
// error ends it quietly.
void drawPlaceholder(WenaxContext *ctx, Edr_Layout_StaticObject *o, Renderer_Target *target, const Wasp_Transform *page,
                     const BoundingBox *visible, const PlaceholderIcon &icon) {
  BoundingBox box;
  // The box already includes the object's offset, so the shape below keeps no offset of its own
  // and the path is built from these coordinates directly.
  BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &box);
  Wasp_Path *path = nullptr;
  if (Wasp_Path_create(&path, Wasp_Path_DefaultResolution) != 0) return;
  Edr_Layout_StaticObject shape;
  Edr_Layout_StaticObject_initialise(&shape, LayoutObject_Path);
  shape.box = box;
  // The object's effects are carried over so that the grey box and the frame are drawn with the
  // same adjustments as the image.
  shape.effects = o->effects;
  shape.brightness = o->brightness;
  shape.contrast = o->contrast;
  LayoutPathAttrs attrs = {};
  shape.u.path.path = path;
  shape.u.path.attrs = &attrs;
  shape.u.path.fill.kind = edr_layout_fill::kSolid;
  shape.u.path.fill.value.colour = {static_cast<uint8_t>(Image_PlaceholderGrey),
                                    static_cast<uint8_t>(Image_PlaceholderGrey),
                                    static_cast<uint8_t>(Image_PlaceholderGrey), Image_PlaceholderGreyAlpha};
  // Without a visible area, the placeholder's own box serves as the limit for drawing.
  BoundingBox all = visible != nullptr ? *visible : box;
  long err = Wasp_Path_box(path, &box);
  if (err == 0) err = Edr_Renderer_Path_draw(ctx, &shape, &all, page, target, nullptr, nullptr);
  BoundingBox frame = {box.x0 + Image_PlaceholderFrameInset, box.y0 + Image_PlaceholderFrameInset,
                       box.x1 - Image_PlaceholderFrameInset, box.y1 - Image_PlaceholderFrameInset};
  if (err == 0) {
    // The same path and shape serve twice, first for the filled box and then for the frame, so the
    // old outline has to go before the inset one is built.
    Wasp_Path_clear(path);
    err = Wasp_Path_moveTo(path, frame.x0, frame.y0);
    if (err == 0) err = Wasp_Path_lineTo(path, frame.x1, frame.y0);
    if (err == 0) err = Wasp_Path_lineTo(path, frame.x1, frame.y1);
    if (err == 0) err = Wasp_Path_lineTo(path, frame.x0, frame.y1);
    if (err == 0) err = Wasp_Path_close(path);
  }
  if (err == 0) {
    // Switches the shared shape from filling to stroking; attrs is read through the pointer set
    // above.
    attrs.stroked = 1;
    attrs.paint.stroke = {};
    attrs.paint.stroke.width = Image_PlaceholderFrameWidth;
    shape.u.path.fill.value.colour = {0, 0, 0, 255};
    err = Edr_Renderer_Path_draw(ctx, &shape, &all, page, target, nullptr, nullptr);
  }
  // Reached after success and failure alike, and the icon and the text no longer need the path.
  Wasp_Path_destroy(path);
  int32_t iconWidth = 0;
  if (err == 0) iconWidth = drawIcon(ctx, box, icon, &all, page, target, &err);
  const char16_t *text = DisplayList_getAltText(o);
  if (err == 0 && text != nullptr) {
    // With an icon, the text starts to the right of it; with none drawn, iconWidth is 0 and the
    // text starts at the ordinary margin.
    const int32_t left = iconWidth > 0 ? pal::saturate32(int64_t{box.x0} + iconWidth + Image_PlaceholderIconRoom)
                                       : box.x0 + Image_PlaceholderTextMargin;
    BoundingBox area = {left, box.y0, box.x1 - Image_PlaceholderTextMargin, box.y1 - Image_PlaceholderTextMargin};
    DisplayList_drawAltText(ctx, text, visible, target, page, &area);
  }
}

// Boils the image's flags and the caller's options down to the bits Image_draw works with. Pixels
// are held back only when the caller insists on complete images and this one is neither complete
// nor an animation.
uint32_t drawingMode(const Edr_Layout_StaticObject *o, uint32_t flags, const Image_DrawOptions &options,
                     int allowPlaceholder) {
  uint32_t mode = 0;
  if (!(options.flags & Image_Draw_CompleteOnly) || (flags & (Image_Info_Complete | Image_Info_Animation)))
    mode |= kDraw;
  if ((flags & kInfoCompleteMask) != Image_Info_Complete) mode |= kNothingComplete;
  // A placeholder needs a box that is large enough both ways, the caller's permission and an image
  // not flagged as transparent. The sides are computed in 64 bits because extreme boxes could
  // overflow.
  if (int64_t{o->box.x1} - o->box.x0 >= Image_PlaceholderMinSide &&
      int64_t{o->box.y1} - o->box.y0 >= Image_PlaceholderMinSide && allowPlaceholder &&
      !(flags & Image_DecoderFlag_Transparent))
    mode |= kMayPlaceholder;
  if (flags & Image_Info_Animation) mode |= kAnimation;
  if (!(flags & kInfoThresholdSubsampling)) mode |= kRetrySmaller;
  if (flags & kInfoQuickScale) mode |= kQuickScale;
  if (flags & Image_DecoderFlag_Decoder17) mode |= kDeviceCapable;
  return mode;
}

}  // namespace

// The plot function for drawing to a screen: it wraps one bitmap in a figure, with the alpha as
// its mask. x and y are screen pixels, and plotData must be the context, which Image_draw supplies
// if the caller passes null.
long Image_display(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha, uint8_t opacity, Renderer_Target *target,
                   int32_t x, int32_t y, Edr_Layout_StaticObject *object, void *plotData) {
  if (colour == nullptr || target == nullptr || target->screen == nullptr || object == nullptr)
    return renderer_kind_err::kBadArgument;
  WenaxContext *ctx = static_cast<WenaxContext *>(plotData);
  Wasp_Figure local = {};
  // The screen's scratch figure may still hold values from an earlier use, so the kinds, the fills
  // and the cached plotter are all set again below.
  Wasp_Figure *f = target->screen->scratchFigure != nullptr ? target->screen->scratchFigure : &local;
  f->kind = Wasp_Figure_Screen;
  f->fillKind = Wasp_Figure_Bitmap;
  // The target adds its origin again when the figure is displayed, so it is taken off here.
  f->fill.bitmap = {colour, x - target->originX, y - target->originY};
  // Maps opacity 0 to 255 onto a tint of 0 to 256, rounding to nearest: 128 becomes 129 and 255
  // becomes exactly 256.
  Wasp_TintData tint = {static_cast<int16_t>((opacity * 256 + 127) / 255), 0};
  Wasp_EffectNode tinted = {Wasp_Effect_AlphaTint, &tint, nullptr};
  const Wasp_EffectNode *alphaEffects = nullptr;
  if (alpha != nullptr) {
    f->alphaKind = Wasp_Figure_Bitmap;
    f->alpha.mask = {alpha, x - target->originX, y - target->originY};
    // With a mask, the opacity has to be applied as an effect on it; at 255 that would change
    // nothing, so it is left out. Without a mask the opacity itself is the constant alpha.
    if (opacity != 255) alphaEffects = &tinted;
  } else {
    f->alphaKind = Wasp_Figure_Value;
    f->alpha.value = {Wasp_Format_G8, opacity};
  }
  f->cachedPlotter = nullptr;
  Renderer_EffectsRecord r = {object->effects, object->brightness, object->contrast};
  Wasp_Target t = {target->screen, target->clip, target->originX, target->originY};
  return Wasp_Figure_display(f, Renderer_getFillEffects(ctx, &r), alphaEffects, &t);
}

// Works out where the image lands, obtains pixels at a suitable size, draws a placeholder if
// needed, and hands turned and scaled copies to plot. Null objects, targets or plot functions are
// refused; an image without a bitmap, handle or size draws nothing and returns 0.
long Image_draw(WenaxContext *ctx, Edr_Layout_StaticObject *o, Renderer_Target *target, const Wasp_Transform *page,
                const BoundingBox *visible, const BoundingBox *tileBox, int tileAcross, int tileDown,
                const Image_DrawOptions *options, int allowPlaceholder, Image_PlotFn plot, void *plotData,
                int *reducedOut) {
  if (o == nullptr || target == nullptr || target->screen == nullptr || plot == nullptr)
    return renderer_kind_err::kBadArgument;
  const Image_DrawOptions opt = options != nullptr ? *options : Image_DrawOptions{0, Renderer_Default_Quality, 0};
  // Image_display finds its context through the plot data.
  if (plot == Image_display && plotData == nullptr) plotData = ctx;
  const bool bitmapKind = o->kind == LayoutObject_Image;

  // 1. What the image is.
  int32_t w = 0, h = 0, res = 0;
  // These defaults serve bitmap objects, which are complete as they stand: no placeholder and no
  // retry at a smaller level.
  uint32_t mode = kDraw;
  uint8_t opacity = 255;
  Image *image = nullptr;
  if (bitmapKind) {
    const Wasp_Bitmap *b = o->u.image.bitmap;
    if (b == nullptr) return 0;
    w = b->width;
    h = b->height;
    res = o->u.image.resolution > 0 ? o->u.image.resolution : b->resolution;
    opacity = o->u.image.colour.a;
  } else {
    image = o->u.imageUrl.image;
    if (image == nullptr) return 0;
    Image_prioritise(image);
    Image_Info info{};
    uint32_t flags = 0;
    if (long err = Image_getInfo(image, &info, nullptr, &flags)) return err;
    w = o->u.imageUrl.width;
    h = o->u.imageUrl.height;
    // The object's own resolution goes first, then the image's, and the default below fills in if
    // neither is positive.
    res = o->u.imageUrl.resolution > 0 ? o->u.imageUrl.resolution : pal::saturate32(info.resolution);
    mode = drawingMode(o, flags, opt, allowPlaceholder);
    opacity = o->u.imageUrl.colour.a;
  }
  if (res <= 0) res = kDefaultResolution;
  w = clampSide(w);
  h = clampSide(h);
  if (w == 0 || h == 0) return 0;

  // 2. Pixels to inches, the object's own transform and offset, then the page.
  Wasp_Transform own = o->transform != nullptr ? *o->transform : *Wasp_Transform_getId();
  Wasp_Transform_translate(&own, o->offsetX, o->offsetY);
  if (page != nullptr) Wasp_Transform_update(&own, page);
  // At 96 pixels per inch a pixel measures 65536 / 96, about 682.67 units. The extra 32 fractional
  // bits keep that fraction, which would otherwise add up to a visible error across a wide image.
  int64_t scale = (int64_t{1} << 48) / res;
  Wasp_TransformBig m = {scale, 0, 0, scale, 0, 0};
  Wasp_Transform_updateBigBig(&m, &own);
  // The order matters, because orientationOf reads entry 1 as the end of the y axis and entry 3 as
  // the end of the x axis.
  Wasp_Point corners[4] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
  for (Wasp_Point &c : corners) Wasp_Transform_transformPointBig(&c, &m);

  // 3. The rectangle and the turn.
  BoundingBox docRect;
  Turn orientation = Turn::None;
  if (!orientationOf(corners, &docRect, &orientation)) return Image_Err_NotRectangular;

  // 4. The device rectangle.
  const Wasp_Bitmap *screenBitmap = Wasp_Screen_getAsBitmapConst(target->screen);
  const int32_t screenRes = screenBitmap->resolution > 0 ? screenBitmap->resolution : 1;
  BoundingBox rect = {toPixel(docRect.x0, screenRes, target->originX), toPixel(docRect.y0, screenRes, target->originY),
                      toPixel(docRect.x1, screenRes, target->originX), toPixel(docRect.y1, screenRes, target->originY)};
  // An image thinner than a pixel still gets one, so it does not vanish when zoomed out.
  if (rect.x1 == rect.x0) rect.x1 = pal::saturate32(int64_t{rect.x0} + 1);
  if (rect.y1 == rect.y0) rect.y1 = pal::saturate32(int64_t{rect.y0} + 1);
  // Still possible when a coordinate has saturated at the upper limit and cannot grow by one.
  if (emptyBox(rect)) mode &= ~kDraw;
  const int32_t rectW = pal::saturate32(int64_t{rect.x1} - rect.x0),
                rectH = pal::saturate32(int64_t{rect.y1} - rect.y0);

  // What may be drawn on: the screen within the clip.
  BoundingBox shown = {0, 0, screenBitmap->width, screenBitmap->height};
  if (target->clip != nullptr) BoundingBox_intersect(&shown, target->clip);

  // 5. Tiling.
  bool across = tileAcross != 0, down = tileDown != 0;
  // Tiling in one direction follows the page's axes. On a page turned by a quarter, a is 0 and b
  // is not, so tiling across becomes tiling down on the screen.
  if (across != down && page != nullptr) {
    int64_t vx = int64_t{page->a} * (across ? 1 : 0) + int64_t{page->c} * (down ? 1 : 0);
    int64_t vy = int64_t{page->b} * (across ? 1 : 0) + int64_t{page->d} * (down ? 1 : 0);
    across = vx != 0;
    down = vy != 0;
  }
  int32_t columns = 1, rows = 1;
  int32_t firstX = rect.x0, firstY = rect.y0;
  if (tileBox != nullptr && (across || down)) {
    BoundingBox area = *tileBox;
    BoundingBox_intersect(&area, &shown);
    if (emptyBox(area)) return 0;
    int32_t c = 0, r = 0, fx = 0, fy = 0;
    Renderer_getTileInfo(&area, &rect, &c, &r, &fx, &fy);
    // A direction that is not tiled keeps its single copy at the image's own position, whatever
    // Renderer_getTileInfo answered for it.
    if (across) {
      columns = c;
      firstX = fx;
    }
    if (down) {
      rows = r;
      firstY = fy;
    }
    if (columns <= 0 || rows <= 0) return 0;
  }

  // 6. The visible part of a direction with one copy.
  BoundingBox part = rect;
  // A single copy can be cut to what is shown, which saves scaling hidden pixels. Several copies
  // share one bitmap, so there the full side has to be kept.
  if (columns == 1) {
    part.x0 = std::max(rect.x0, shown.x0);
    part.x1 = std::min(rect.x1, shown.x1);
    firstX = part.x0;
  }
  if (rows == 1) {
    part.y0 = std::max(rect.y0, shown.y0);
    part.y1 = std::min(rect.y1, shown.y1);
    firstY = part.y0;
  }
  // With nothing visible the pixels are not drawn, but the work goes on, since a placeholder may
  // still be due.
  if (emptyBox(part)) mode &= ~kDraw;
  // The horizontal offset counts from the left edge and the vertical one from the top, as
  // Wasp_Bitmap_scale is given them; the device-size request below counts from the bottom instead.
  const int32_t partX0 = pal::saturate32(int64_t{part.x0} - rect.x0),
                partY0 = pal::saturate32(int64_t{rect.y1} - part.y1);
  const int32_t partW = pal::saturate32(int64_t{part.x1} - part.x0),
                partH = pal::saturate32(int64_t{part.y1} - part.y0);

  // 7. Claiming at device size.
  const bool deviceAllowed =
      columns == 1 && rows == 1 && (opt.flags & (Image_Draw_DeviceSize | Image_Draw_DeviceSizeIfAble)) != 0;

  Image_LevelRange range = {0, kWholeRange, 0};
  // Each pass is one attempt. On continue, the destructors of guard and temporary free the claim
  // and the bitmaps before the next claim is made, which a retry after a memory failure depends
  // on.
  for (int32_t attempt = 0;; ++attempt) {
    Bitmaps temporary;
    ClaimGuard guard;
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    bool atDeviceSize = false;
    PlaceholderIcon icon = {nullptr, nullptr, res};
    // A copy for this attempt, so that bits added after an empty claim do not carry over into the
    // next one.
    uint32_t drawMode = mode;
    int32_t partX = partX0, partY = partY0;
    const int32_t best = Pixel_bestFormat(screenBitmap->format);

    // 8. The pixels.
    long err = 0;
    if (bitmapKind) {
      Wasp_Bitmap *b = o->u.image.bitmap;
      // A bitmap already in the screen's preferred format is used in place and stays the object's,
      // so it is not given to temporary.
      if (b->format == best) {
        colour = b;
        alpha = o->u.image.alpha;
      } else {
        Wasp_Bitmap *converted = nullptr, *convertedAlpha = nullptr;
        err = Wasp_Bitmap_convertFormat(b, best, &converted, &convertedAlpha);
        // The outputs are kept before the error is checked, so that a conversion that fails
        // halfway does not leak.
        temporary.keep(converted);
        temporary.keep(convertedAlpha);
        if (err != 0) return err;
        colour = converted;
        alpha = convertedAlpha != nullptr ? convertedAlpha : o->u.image.alpha;
      }
    } else {
      const int32_t *crop = o->u.imageUrl.crop;
      const bool cropped = crop[0] != 0 || crop[1] != 0 || crop[2] != 0 || crop[3] != 0;
      Image_Request request{};
      bool haveRequest = false;
      // Asking for the exact device size is limited to a single uncropped copy.
      // Image_Draw_DeviceSizeIfAble alone also requires kDeviceCapable, while
      // Image_Draw_DeviceSize does not.
      if (!cropped && (drawMode & kDraw) && deviceAllowed &&
          (!(opt.flags & Image_Draw_DeviceSizeIfAble) || (opt.flags & Image_Draw_DeviceSize) ||
           (drawMode & kDeviceCapable))) {
        // The request is in the image's own orientation: for a rectangle of 100 by 40 under a
        // quarter turn it asks for 40 by 100.
        int32_t bw = swapsAxes(orientation) ? rectH : rectW, bh = swapsAxes(orientation) ? rectW : rectH;
        BoundingBox rel = {partX, pal::saturate32(int64_t{part.y0} - rect.y0), pal::saturate32(int64_t{partX} + partW),
                           pal::saturate32(int64_t{part.y0} - rect.y0 + partH)};
        request = {static_cast<uint32_t>(bw), static_cast<uint32_t>(bh), 0,
                   boxBackToBitmap(orientation, rel, rectW, rectH)};
        haveRequest = true;
        atDeviceSize = true;
        partX = partY = 0;
      }
      uint32_t flags = (opt.flags & Image_Draw_RightEye) ? Image_Claim_RightEye : 0;
      // With a preview resolution set, the first claim accepts cached pixels only; when there are
      // none, the branch below asks for a small version.
      if (!haveRequest && opt.previewResolution > 0) flags |= Image_Claim_CachedOnly;
      int32_t status = 0;
      err = Image_claim(image, static_cast<uint32_t>(best), Wasp_Format_G8, &range, nullptr, flags,
                        haveRequest ? &request : nullptr, &colour, &alpha, &status, &guard.claim);
      if (err == Image_Err_CachedOnly && opt.previewResolution > 0) {
        // An image of 3000 by 2000 at 300, previewed at 72, asks for 721 by 481. Adding one keeps
        // a side from becoming zero, and if either side would not shrink, the full size is
        // requested.
        int64_t pw = int64_t{w} * opt.previewResolution / res + 1, ph = int64_t{h} * opt.previewResolution / res + 1;
        if (!(pw < w && ph < h)) {
          pw = w;
          ph = h;
        }
        Image_Request preview = {static_cast<uint32_t>(pw),
                                 static_cast<uint32_t>(ph),
                                 0,
                                 {0, 0, static_cast<int32_t>(pw), static_cast<int32_t>(ph)}};
        flags = (flags & ~Image_Claim_CachedOnly) | Image_Claim_Shared;
        atDeviceSize = false;
        err = Image_claim(image, static_cast<uint32_t>(best), Wasp_Format_G8, nullptr, nullptr, flags, &preview,
                          &colour, &alpha, &status, &guard.claim);
      }
      // Raising minLevel past the level just tried makes every retry ask for a smaller version,
      // and Image_MaxLevelRetries limits how often.
      if (err == renderer_kind_err::kNoMemory && (drawMode & kRetrySmaller) && attempt < Image_MaxLevelRetries &&
          range.levelOut >= 0 && static_cast<uint32_t>(range.levelOut) >= range.minLevel) {
        range.minLevel = static_cast<uint32_t>(range.levelOut) + 1;
        continue;
      }
      // The icon of the claim's status: still loading, or why the image failed.
      icon.colour = ImagePlaceholder_retrieve(ctx, status);
      icon.alpha = ImagePlaceholder_retrieveAlpha(ctx, status);
      if (err != 0) return err;
      if (colour == nullptr) drawMode |= kNothingComplete;
      if (colour != nullptr && cropped) {
        // The crop values are fractions of 65536, so 16384 on a bitmap 400 wide cuts 100 pixels.
        // Taking them from the claimed bitmap's size makes them fit a reduced level as well.
        BoundingBox margins = {pal::saturate32((int64_t{crop[0]} * colour->width) >> 16),
                               pal::saturate32((int64_t{crop[1]} * colour->height) >> 16),
                               pal::saturate32((int64_t{crop[2]} * colour->width) >> 16),
                               pal::saturate32((int64_t{crop[3]} * colour->height) >> 16)};
        Wasp_Bitmap *c = nullptr, *a = nullptr;
        err = Wasp_Bitmap_crop(colour, &c, &margins);
        temporary.keep(c);
        // The margins were computed for the colour bitmap, so alpha is cropped with them only if
        // its size is the same; otherwise the cropped image goes on without alpha.
        if (err == 0 && alpha != nullptr && alpha->width == colour->width && alpha->height == colour->height) {
          err = Wasp_Bitmap_crop(alpha, &a, &margins);
          temporary.keep(a);
        } else {
          a = nullptr;
        }
        if (err != 0) return err;
        colour = c;
        alpha = a;
      }
    }

    // 9. The placeholder.
    if ((drawMode & kNothingComplete) && (drawMode & kMayPlaceholder))
      drawPlaceholder(ctx, o, target, page, visible, icon);

    // 10. The pixels, turned, scaled and plotted copy by copy.
    if (colour == nullptr || !(drawMode & kDraw)) return 0;
    Wasp_Bitmap *turned = nullptr, *turnedAlpha = nullptr;
    // Turning comes before scaling, because rectW, rectH and the part offsets all describe the
    // image as it lies on the screen.
    if (orientation != Turn::None) {
      err = turn(orientation, colour, &turned);
      temporary.keep(turned);
      if (err == 0) err = turn(orientation, alpha, &turnedAlpha);
      temporary.keep(turnedAlpha);
      if (err != 0) return err;
      colour = turned;
      alpha = turnedAlpha;
    }
    if (!atDeviceSize) {
      // Checked in 64 bits before anything is allocated, so an enormous visible part fails as a
      // memory shortage.
      if (int64_t{partW} * partH > Image_MaxPlotPixels) return renderer_kind_err::kNoMemory;
      Wasp_Bitmap *scaled = nullptr, *scaledAlpha = nullptr;
      // Only the visible part gets memory; the scaler receives the full rectangle and the part's
      // offset within it.
      err = Wasp_Bitmap_create(&scaled, partW, partH, best, screenRes);
      temporary.keep(scaled);
      if (err == 0 && alpha != nullptr) {
        err = Wasp_Bitmap_create(&scaledAlpha, partW, partH, Wasp_Format_G8, screenRes);
        temporary.keep(scaledAlpha);
      }
      // Fast scaling forces 0. Otherwise the lower of two limits wins: what suits the sizes, and
      // the caller's quality turned into steps, where 7 gives 0, 8 gives 1 and 15 gives 2.
      auto quality = [&](int32_t format) {
        if ((opt.flags & Image_Draw_FastScale) || (drawMode & kQuickScale)) return 0;
        int32_t q = Renderer_Image_getScaleQuality(colour->width, colour->height, rectW, rectH, format,
                                                   (drawMode & kAnimation) ? 1 : 0);
        return std::min(q, opt.quality * 2 / 15);
      };
      if (err == 0 && alpha != nullptr)
        err = Wasp_Bitmap_scale(ctx, alpha, rectW, rectH, scaledAlpha, partX, partY, quality(Wasp_Format_G8));
      if (err == 0)
        err = Wasp_Bitmap_scale(ctx, colour, rectW, rectH, scaled, partX, partY, quality(screenBitmap->format));
      if (err != 0) {
        // Scaling can run out of memory as claiming can, and gets the same remedy of a smaller
        // level; a bitmap object has no levels, so its error is returned.
        if (err == renderer_kind_err::kNoMemory && !bitmapKind && (drawMode & kRetrySmaller) &&
            attempt < Image_MaxLevelRetries && range.levelOut >= 0 &&
            static_cast<uint32_t>(range.levelOut) >= range.minLevel) {
          range.minLevel = static_cast<uint32_t>(range.levelOut) + 1;
          continue;
        }
        return err;
      }
      colour = scaled;
      alpha = scaledAlpha;
    }
    int32_t stepX = colour->width, stepY = colour->height;
    if (columns > 1 || rows > 1) {
      Wasp_Bitmap *merged = nullptr, *mergedAlpha = nullptr;
      // Copies go in so that a merge that fails or makes nothing leaves the original counts and
      // steps for the loop below.
      int32_t c = columns, r = rows, sx = stepX, sy = stepY;
      long tiled =
          Wasp_Bitmap_compositeTile(colour, alpha, &merged, &mergedAlpha, &c, &r, &sx, &sy, Image_TileMergeBudget);
      temporary.keep(merged);
      temporary.keep(mergedAlpha);
      // Merging several copies into a larger bitmap only reduces the number of plot calls, so its
      // failure is not reported and the single copies are plotted instead.
      if (tiled == 0 && merged != nullptr) {
        colour = merged;
        alpha = mergedAlpha != nullptr ? mergedAlpha : nullptr;
        columns = c;
        rows = r;
        stepX = sx;
        stepY = sy;
      }
    }
    for (int32_t row = 0; row < rows; ++row) {
      int64_t y = int64_t{firstY} + int64_t{row} * stepY;
      for (int32_t column = 0; column < columns; ++column) {
        int64_t x = int64_t{firstX} + int64_t{column} * stepX;
        // Positions are computed in 64 bits and saturated, and the first plot call that fails ends
        // the drawing with its error.
        if (long e = plot(colour, alpha, opacity, target, pal::saturate32(x), pal::saturate32(y), o, plotData))
          return e;
      }
    }
    // Tells the caller that a reduced level was drawn. The value is not reset to 0 anywhere here,
    // so the caller must set it beforehand.
    if (!bitmapKind && reducedOut != nullptr && range.levelOut > 0) *reducedOut = 1;
    return 0;
  }
}
