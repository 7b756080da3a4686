// The rasteriser's operations as text drawing uses them, over the graphics library's clip masks, edge
// buffers and figures: glyph masks (filled, outlined or emboldened, with the relief modes) and the figures
// that show a mask or an outline path in a colour.
#include "font/font_render.h"

#include <climits>

#include "pal/mem.h"
#include "font/font_errors.h"
#include "wasp/bbox.h"
#include "wasp/clip_mask.h"
#include "wasp/edge_buffer.h"
#include "wasp/errors.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/screen.h"

namespace {

// Glyph transforms reach 1/256 pixels on their own: the path is read at 256 units a pixel of the screen.
Wasp_Path deviceView(const Wasp_Path *path, const Wasp_Screen *screen) {
  // Copying the struct leaves the caller's path and its resolution as they were. The copy is a
  // view of that path and is not destroyed on its own.
  Wasp_Path view = *path;
  view.resolution = screen->colour.resolution * 256;
  return view;
}

// The upper bound keeps resolution * 256 within 32 bits: the largest accepted value, 8388607,
// gives 2147483392.
bool usableScreen(const Wasp_Screen *s) {
  return s != nullptr && s->colour.resolution > 0 && s->colour.resolution <= (INT32_MAX >> 8);
}

// Frees an edge buffer on whichever return is taken. It may hold null after a failed step, and
// passes that on to the destroy call.
struct EdgeBufferDeleter {
  Wasp_EdgeBuffer *e;
  ~EdgeBufferDeleter() { Wasp_EdgeBuffer_destroy(e); }
};

// What the fill and the outline cover together: the box minus what lies outside both.
long unite(Wasp_EdgeBuffer *a, Wasp_EdgeBuffer *b, Wasp_Screen *screen, Wasp_EdgeBuffer **out) {
  BoundingBox ba, bb;
  Wasp_EdgeBuffer_getBox(a, 3, &ba);
  Wasp_EdgeBuffer_getBox(b, 3, &bb);
  // ba now spans both shapes, so the rectangle built from it can hold their union.
  BoundingBox_join(&ba, &bb);
  Wasp_Path *rect = nullptr;
  if (long err = Wasp_Path_create(&rect, screen->colour.resolution * 256)) return err;
  // The box is in pixels and the rectangle's path has 256 units to a pixel, hence the factor.
  long err = Wasp_Path_moveTo(rect, ba.x0 * 256, ba.y0 * 256);
  if (err == 0) err = Wasp_Path_lineTo(rect, ba.x1 * 256, ba.y0 * 256);
  if (err == 0) err = Wasp_Path_lineTo(rect, ba.x1 * 256, ba.y1 * 256);
  if (err == 0) err = Wasp_Path_lineTo(rect, ba.x0 * 256, ba.y1 * 256);
  if (err == 0) err = Wasp_Path_close(rect);
  Wasp_EdgeBuffer *all = nullptr;
  Wasp_FigurePath object = {rect, 3, nullptr, 0, {}, 0, 0};
  if (err == 0) err = Wasp_EdgeBuffer_createFromPath(&all, &object, screen);
  Wasp_Path_destroy(rect);
  EdgeBufferDeleter keepAll{all};
  Wasp_EdgeBuffer *outsideA = nullptr, *outsideBoth = nullptr;
  // The union is made from subtractions alone. With a box of cells 1 to 4, a covering 1 and 2, and
  // b covering 2 and 3, outsideA is 3 and 4, outsideBoth is 4, and the box minus that gives 1, 2
  // and 3.
  if (err == 0) err = Wasp_EdgeBuffer_minus(all, a, &outsideA, 3);
  EdgeBufferDeleter keepA{outsideA};
  if (err == 0) err = Wasp_EdgeBuffer_minus(outsideA, b, &outsideBoth, 3);
  EdgeBufferDeleter keepBoth{outsideBoth};
  if (err == 0) err = Wasp_EdgeBuffer_minus(all, outsideBoth, out, 3);
  return err;
}

// Builds a mask in one of three ways: the plain fill, the stroke alone, or the union of both for
// emboldening. Bit 0 of fillMode is the fill rule and bits 1 and 2 are the relief mode, so 3 means
// rule 1 with relief 2.
long maskCreate(void **mask, const Font_RasterMaskRequest *request, void *screenPointer, int32_t fillMode) {
  *mask = nullptr;
  auto *screen = static_cast<Wasp_Screen *>(screenPointer);
  if (request == nullptr || request->path == nullptr || !usableScreen(screen)) return Font_Err_BadState;
  Wasp_Path view = deviceView(request->path, screen);
  int32_t relief = fillMode & 6;
  // The figure keeps the address of the local view, so it must not be used after this function
  // returns.
  Wasp_FigurePath fill = {&view, 3, &request->transform, 0, {}, fillMode & 1, 0};
  Wasp_ClipMask *m = nullptr;
  if (request->strokeWidth <= 0) {
    long err = Wasp_ClipMask_createFromPath(&m, &fill, screen, relief);
    *mask = m;
    return err;
  }
  // Outlines keep at least a pixel; emboldening widens the fill by the stroke.
  Wasp_FigurePath outline = fill;
  outline.stroke = 1;
  outline.fillRule = 0;
  outline.strokeStyle.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Round, Wasp_Cap_Round, Wasp_Cap_Round);
  if (!request->alsoFill) outline.strokeStyle.flags |= Wasp_StrokeStyle_Hairline;
  outline.strokeStyle.width = request->strokeWidth;
  if (!request->alsoFill) {
    long err = Wasp_ClipMask_createFromPath(&m, &outline, screen, relief);
    *mask = m;
    return err;
  }
  Wasp_EdgeBuffer *filled = nullptr, *stroked = nullptr;
  long fillErr = Wasp_EdgeBuffer_createFromPath(&filled, &fill, screen);
  // A part that covers nothing is not yet a failure, since the other may still leave marks.
  // NoCoverage is returned below when both are empty.
  if (fillErr != 0 && fillErr != Wasp_Err_NoCoverage) return fillErr;
  EdgeBufferDeleter keepFilled{filled};
  long strokeErr = Wasp_EdgeBuffer_createFromPath(&stroked, &outline, screen);
  if (strokeErr != 0 && strokeErr != Wasp_Err_NoCoverage) return strokeErr;
  EdgeBufferDeleter keepStroked{stroked};
  Wasp_EdgeBuffer *shape = nullptr;
  // Owns the union and nothing else. When shape is just filled or stroked, their own keepers free
  // it, and setting this one too would free it twice.
  EdgeBufferDeleter keepShape{nullptr};
  if (filled != nullptr && stroked != nullptr) {
    if (long err = unite(filled, stroked, screen, &shape)) return err;
    keepShape.e = shape;
  } else {
    shape = filled != nullptr ? filled : stroked;
  }
  if (shape == nullptr) return Wasp_Err_NoCoverage;
  BoundingBox box;
  Wasp_EdgeBuffer_getBox(shape, 3, &box);
  long err = Wasp_ClipMask_createFromEdgeBuffer(&m, shape, &box, screen, relief);
  *mask = m;
  return err;
}

void maskDestroy(void *mask) { Wasp_ClipMask_destroy(static_cast<Wasp_ClipMask *>(mask)); }

size_t maskPackedSize(const void *mask) {
  return static_cast<size_t>(Wasp_ClipMask_packedSize(static_cast<const Wasp_ClipMask *>(mask)));
}

void maskPack(void *target, const void *mask) { Wasp_ClipMask_pack(target, static_cast<const Wasp_ClipMask *>(mask)); }

// Fills in one figure for a mask (kind 0) or a path and displays it at once. The path is borrowed
// for the length of the call.
long figureDisplay(const Font_RasterFigure *figure, uint32_t colour, const Font_Box *clip, void *screenPointer) {
  auto *screen = static_cast<Wasp_Screen *>(screenPointer);
  if (figure == nullptr || !usableScreen(screen)) return Font_Err_BadState;
  Wasp_Figure local = {};
  Wasp_Figure *f = screen->scratchFigure != nullptr ? screen->scratchFigure : &local;
  // Declared outside the branch because the figure holds its address until the display call; the
  // same goes for box below.
  Wasp_Path view;
  if (figure->kind == 0) {
    if (figure->mask == nullptr) return Font_Err_BadState;
    // The mask's place is in 1/256 pixels.
    f->kind = Wasp_Figure_ClipMask;
    f->object.mask = {static_cast<const Wasp_ClipMask *>(figure->mask), screen->colour.resolution * 256, figure->x,
                      figure->y};
  } else {
    if (figure->path == nullptr) return Font_Err_BadState;
    view = deviceView(figure->path, screen);
    f->kind = Wasp_Figure_Path;
    f->object.path = {&view, 3, &figure->transform, 0, {}, figure->fillRule & 1, 0};
  }
  f->fillKind = Wasp_Figure_Value;
  f->fill.colour = {Wasp_Format_R8G8B8X8, colour & 0xFFFFFF};
  f->alphaKind = Wasp_Figure_Value;
  f->alpha.value = {Wasp_Format_G8, figure->opacity};
  // The screen's scratch figure is used again from call to call, so a plotter left by the last use
  // must be dropped.
  f->cachedPlotter = nullptr;
  BoundingBox box;
  if (clip != nullptr) box = {clip->x0, clip->y0, clip->x1, clip->y1};
  Wasp_Target t = {screen, clip != nullptr ? &box : nullptr, 0, 0};
  return Wasp_Figure_display(f, figure->effects, nullptr, &t);
}

// The entries are matched by position and must follow the member order of Font_RasterOps.
const Font_RasterOps kRaster = {&maskCreate, &maskDestroy, &maskPackedSize, &maskPack, &figureDisplay};

}  // namespace

const Font_RasterOps *Font_waspRaster(void) { return &kRaster; }
