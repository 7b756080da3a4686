// How records become output: the pending path and its style, figures, path brackets, clips, raster
// operations that fill rectangles, device-independent bitmaps wrapped as BMP files, and text.
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"
#include "wmf_internal.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace wmf;

namespace {

const char16_t kSymbolFace[] = u"Symbol";

// A pen of width 0 or less draws nothing, just like a missing pen, a null-style pen or an object
// of another kind.
bool penStrokes(const WMF_Object *pen) {
  return pen != nullptr && pen->kind == WMF_Object_Pen && pen->pen.style != WMF_PenStyle_Null &&
         pen->pen.width > 0;
}

// The width of the pen that strokes what is drawn now, 0 when nothing strokes it.
int32_t strokingWidth(const WMF_Player *p) { return penStrokes(p->dc.pen) ? p->dc.pen->pen.width : 0; }

// Makes a pending path only when there is none, so figures drawn one after another can share one.
// When `created` comes back true the path is still empty, and a caller that continues from the
// current position must first move there.
long ensurePath(WMF_Player *p, bool *created = nullptr) {
  if (created != nullptr) *created = false;
  if (p->pendingPath != nullptr) return 0;
  if (long err = Wasp_Path_create(&p->pendingPath, Wasp_Path_DefaultResolution)) return err;
  if (p->pendingPath == nullptr) return WMF_Err_NoMemory;
  if (created != nullptr) *created = true;
  return 0;
}

// Starts a figure drawn with the given fill request: the style outside a bracket, then the pending path.
long beginFigure(WMF_Player *p, int32_t fill, bool *created = nullptr) {
  // The style goes first because WMF_setStyle may hand the old pending path to a callback that
  // takes it; a path made earlier could be gone by the time points are added. Inside a bracket the
  // style waits until the bracket is filled or stroked.
  if (!p->inBracket) {
    if (long err = WMF_setStyle(p, fill)) return err;
  }
  return ensurePath(p, created);
}

// Calls setOrigin at most once until originSent is cleared again, which WMF_StretchDib and textOut
// do. If the callback fails the flag stays 0, so the next output tries again.
long sendOrigin(WMF_Player *p) {
  if (p->originSent) return 0;
  if (p->callbacks->setOrigin != nullptr) {
    if (long err = p->callbacks->setOrigin(p->user)) return err;
  }
  p->originSent = 1;
  return 0;
}

// Both corners inset by half the stroking pen's width, towards the inside whichever way the corners lie.
void insetCorners(const WMF_Player *p, Wasp_Point *a, Wasp_Point *b) {
  // Works on transformed corners. With a pen width of 10, h is 5, and corners (0,0) and (100,-50)
  // become (5,-5) and (95,-45). With no stroking pen, or a width of 1, h is 0 and nothing moves.
  int32_t h = strokingWidth(p) / 2;
  int32_t dx = a->x > b->x ? -h : h;
  int32_t dy = a->y <= b->y ? h : -h;
  *a = {clamp32(int64_t{a->x} + dx), clamp32(int64_t{a->y} + dy)};
  *b = {clamp32(int64_t{b->x} - dx), clamp32(int64_t{b->y} - dy)};
}

// Covers tab to carriage return and the plain space; a no-break space counts as visible text.
bool isSpace(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Inside a bracket pendingPath is the same object as bracketPath, which the player keeps for
// reuse. Only a separate path may be destroyed here, or the bracket would be left dangling.
void dropPending(WMF_Player *p) {
  if (p->pendingPath != nullptr && p->pendingPath != p->bracketPath) Wasp_Path_destroy(p->pendingPath);
  p->pendingPath = nullptr;
}

// A copy is made because the pending path may be taken by a callback, while the bracket must
// survive for a later fill, stroke or clip. With no bracket ever begun this does nothing and
// reports success.
long copyBracket(WMF_Player *p) {
  if (p->bracketPath == nullptr) return 0;
  // A pending path that no callback took when it was offered gives way to the copy.
  dropPending(p);
  Wasp_Path *copy = Wasp_Path_copy(p->bracketPath);
  if (copy == nullptr) return WMF_Err_NoMemory;
  p->pendingPath = copy;
  return 0;
}

}  // namespace

// Works out from the pen, the brush and the fill request how the next path is painted. For
// example, a solid pen with a hollow brush gives Stroke even when fill is 1, and a null pen with
// fill 0 gives None.
long WMF_setStyle(WMF_Player *p, int32_t fill) {
  const WMF_Object *pen = p->dc.pen, *brush = p->dc.brush;
  bool stroke = penStrokes(pen);
  bool filling = fill && brush != nullptr && brush->kind == WMF_Object_Brush &&
                 brush->brush.style != WMF_BrushStyle_Hollow;
  int32_t mode = stroke && filling ? WMF_StyleMode_StrokeAndFill
                 : stroke          ? WMF_StyleMode_Stroke
                 : filling         ? WMF_StyleMode_Fill
                                   : WMF_StyleMode_None;
  // Fields the mode does not use keep their earlier values, so a stroke-only style still carries
  // the last fill colour. Colours are copied, so the style does not depend on the pen or brush
  // object living on.
  auto update = [&]() {
    p->style.mode = mode;
    if (stroke) {
      p->style.penWidth = pen->pen.width;
      std::memcpy(p->style.penColour, pen->pen.colour, 4);
    }
    if (filling) {
      std::memcpy(p->style.fillColour, brush->brush.colour, 4);
      p->style.fillRule = p->dc.fillRule;
    }
  };
  const WMF_Callbacks *cb = p->callbacks;
  if (cb->setCompactPathStyle != nullptr) {
    // On this route the callback sees the pending path together with the new style already filled
    // in.
    update();
    return cb->setCompactPathStyle(p->user, &p->pendingPath, p->inBracket, &p->style, p->rop2Xor);
  }
  // The pending path was drawn under the old style, so it has to be offered before update()
  // overwrites that style.
  if (long err = WMF_makeSurePathEmitted(p)) return err;
  update();
  return cb->setStyle != nullptr ? cb->setStyle(p->user, &p->style) : 0;
}

// Offers the pending path to the path callback by address, so the callback can take it by clearing
// the pointer; one that is not taken stays pending. Callers use this before bitmaps, text and
// clips to keep output in drawing order.
long WMF_makeSurePathEmitted(WMF_Player *p) {
  // The pending path is the bracket itself here and is not output until it is filled or stroked.
  if (p->inBracket) return 0;
  const WMF_Callbacks *cb = p->callbacks;
  if (cb->setCompactPathStyle != nullptr) {
    // With the compact callback, path is called even when nothing is pending, and the current
    // position returns to (0,0) whether or not the call succeeds.
    if (long err = sendOrigin(p)) return err;
    long err = cb->path != nullptr ? cb->path(p->user, &p->pendingPath, &p->style) : 0;
    p->currentPosition = {0, 0};
    return err;
  }
  if (p->pendingPath == nullptr) return 0;
  if (long err = sendOrigin(p)) return err;
  // A path with neither stroke nor fill would paint nothing, so it is destroyed instead of being
  // offered.
  if (p->style.mode == WMF_StyleMode_None) {
    if (p->pendingPath != p->bracketPath) Wasp_Path_destroy(p->pendingPath);
    p->pendingPath = nullptr;
    return 0;
  }
  return cb->path != nullptr ? cb->path(p->user, &p->pendingPath, &p->style) : 0;
}

// If no path is pending after the style call, the position is only remembered: the next WMF_LineTo
// or WMF_BezierTo creates a path and starts it there. An existing path gets the move at once.
long WMF_MoveTo(WMF_Player *p, int32_t x, int32_t y) {
  p->currentPosition = {x, y};
  if (long err = WMF_setStyle(p, 0)) return err;
  if (p->pendingPath == nullptr) return 0;
  Wasp_Point t = transformed(p, x, y);
  return Wasp_Path_moveTo(p->pendingPath, t.x, t.y);
}

long WMF_LineTo(WMF_Player *p, int32_t x, int32_t y) {
  bool created;
  if (long err = beginFigure(p, 0, &created)) return err;
  // A new path has no start point, so it begins at the current position: after a move to (10,20),
  // a line to (30,40) yields a move to (10,20) and then the line. This must happen before
  // currentPosition is overwritten below.
  if (created) {
    Wasp_Point c = transformed(p, p->currentPosition.x, p->currentPosition.y);
    if (long err = Wasp_Path_moveTo(p->pendingPath, c.x, c.y)) return err;
  }
  p->currentPosition = {x, y};
  Wasp_Point t = transformed(p, x, y);
  return Wasp_Path_lineTo(p->pendingPath, t.x, t.y);
}

long WMF_BezierTo(WMF_Player *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  bool created;
  if (long err = beginFigure(p, 0, &created)) return err;
  // As in WMF_LineTo, a new path starts at the old current position, read before the curve's end
  // point replaces it.
  if (created) {
    Wasp_Point c = transformed(p, p->currentPosition.x, p->currentPosition.y);
    if (long err = Wasp_Path_moveTo(p->pendingPath, c.x, c.y)) return err;
  }
  p->currentPosition = {x3, y3};
  Wasp_Point a = transformed(p, x1, y1), b = transformed(p, x2, y2), c = transformed(p, x3, y3);
  return Wasp_Path_bezierTo(p->pendingPath, a.x, a.y, b.x, b.y, c.x, c.y);
}

// Unlike WMF_BezierTo this carries its own start point, so it always begins a new subpath, and the
// current position is left at the curve's end.
long WMF_Bezier(WMF_Player *p, const Wasp_Point pts[4]) {
  if (long err = beginFigure(p, 0)) return err;
  p->currentPosition = pts[3];
  Wasp_Point t[4];
  for (int i = 0; i < 4; ++i) t[i] = transformed(p, pts[i].x, pts[i].y);
  if (long err = Wasp_Path_moveTo(p->pendingPath, t[0].x, t[0].y)) return err;
  return Wasp_Path_bezierTo(p->pendingPath, t[1].x, t[1].y, t[2].x, t[2].y, t[3].x, t[3].y);
}

long WMF_Polyline(WMF_Player *p, int32_t count, const Wasp_Point *points, int32_t lineFirst) {
  if (long err = beginFigure(p, 0)) return err;
  return WMF_poly(p, count, points, lineFirst);
}

// Adds points without touching the style or the current position. With lineFirst nonzero the first
// point is joined by a line to whatever the path already ends with; otherwise it starts a new
// subpath.
long WMF_poly(WMF_Player *p, int32_t count, const Wasp_Point *points, int32_t lineFirst) {
  if (count <= 0) return 0;
  if (long err = ensurePath(p)) return err;
  for (int32_t i = 0; i < count; ++i) {
    Wasp_Point t = transformed(p, points[i].x, points[i].y);
    long err = i == 0 && !lineFirst ? Wasp_Path_moveTo(p->pendingPath, t.x, t.y)
                                    : Wasp_Path_lineTo(p->pendingPath, t.x, t.y);
    if (err) return err;
  }
  return 0;
}

long WMF_Polygon(WMF_Player *p, int32_t count, const Wasp_Point *points, int32_t) {
  if (count < 2) return 0;
  if (long err = beginFigure(p, 1)) return err;
  int32_t n = count;
  // A last point that repeats the first is dropped because closing the path draws that edge:
  // (0,0), (10,0), (10,10), (0,0) becomes three points and a close. Two-point input is left whole,
  // so a line still remains.
  if (count != 2 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y) --n;
  if (long err = WMF_poly(p, n, points, 0)) return err;
  return Wasp_Path_close(p->pendingPath);
}

// All the polygons go into one path, so the fill rule applies across them and an inner one can cut
// a hole in an outer one.
long WMF_PolyPolygon(WMF_Player *p, int32_t polygons, const int32_t *counts, const Wasp_Point *points) {
  if (long err = beginFigure(p, 1)) return err;
  const Wasp_Point *at = points;
  for (int32_t i = 0; i < polygons; ++i) {
    int32_t n = counts[i];
    const Wasp_Point *pts = at;
    // The cursor moves on before any polygon is skipped, so the later ones keep their own points:
    // with counts 2 and 4 the first is skipped and the second starts at points[2].
    at += n;
    // This test must precede the closing-point test, which reads pts[n - 1]. The second test below
    // drops shapes such as three points whose last repeats the first.
    if (n < 3) continue;
    if (pts[n - 1].x == pts[0].x && pts[n - 1].y == pts[0].y) --n;
    if (n < 3) continue;
    if (long err = WMF_poly(p, n, pts, 0)) return err;
    if (long err = Wasp_Path_close(p->pendingPath)) return err;
  }
  return 0;
}

long WMF_Rectangle(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (long err = beginFigure(p, 1)) return err;
  // The current position is the untransformed corner, taken before the pen inset, so the pen's
  // width does not affect it.
  p->currentPosition = {x0, y0};
  Wasp_Point a = transformed(p, x0, y0), b = transformed(p, x1, y1);
  insetCorners(p, &a, &b);
  Wasp_Path *path = p->pendingPath;
  if (long err = Wasp_Path_moveTo(path, a.x, a.y)) return err;
  if (long err = Wasp_Path_lineTo(path, a.x, b.y)) return err;
  if (long err = Wasp_Path_lineTo(path, b.x, b.y)) return err;
  if (long err = Wasp_Path_lineTo(path, b.x, a.y)) return err;
  return Wasp_Path_close(path);
}

long WMF_Ellipse(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (long err = beginFigure(p, 1)) return err;
  p->currentPosition = {x0, y0};
  Wasp_Point a = transformed(p, x0, y0), b = transformed(p, x1, y1);
  insetCorners(p, &a, &b);
  // The corners may come in either order, and a transform may flip them, so the box is sorted.
  BoundingBox box = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // Boxes under 3 units on either side, after the inset, add nothing to the path. The difference
  // is taken in 64 bits because two far-apart 32-bit corners would overflow.
  if (int64_t{box.x1} - box.x0 < 3 || int64_t{box.y1} - box.y0 < 3) return 0;
  // The same corner serves as start and end point, which makes the arc a whole ellipse.
  if (long err = Wasp_Path_arcTo(p->pendingPath, &box, a.x, a.y, a.x, a.y)) return err;
  return Wasp_Path_close(p->pendingPath);
}

long WMF_Pie(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xs, int32_t ys, int32_t xe,
             int32_t ye) {
  if (x0 == x1 || y0 == y1) return 0;
  int64_t cx = (int64_t{x0} + x1) / 2, cy = (int64_t{y0} + y1) / 2;
  // A start or end point lying on the centre gives no direction for the arc. This check and the
  // empty-box check come before beginFigure, so a rejected pie leaves style and path untouched.
  if ((xs == cx && ys == cy) || (xe == cx && ye == cy)) return 0;
  if (long err = beginFigure(p, 1)) return err;
  Wasp_Point a = transformed(p, x0, y0), b = transformed(p, x1, y1);
  BoundingBox box = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  Wasp_Point s = transformed(p, xs, ys), e = transformed(p, xe, ye);
  // The centre comes from the transformed corners, so it is the middle of the very box given to
  // the arc.
  int32_t mx = clamp32((int64_t{a.x} + b.x) / 2), my = clamp32((int64_t{a.y} + b.y) / 2);
  if (long err = Wasp_Path_moveTo(p->pendingPath, mx, my)) return err;
  if (long err = Wasp_Path_arcTo(p->pendingPath, &box, s.x, s.y, e.x, e.y)) return err;
  return Wasp_Path_close(p->pendingPath);
}

// Opens a bracket, reusing and clearing the path of an earlier one. Beginning again inside an open
// bracket discards what it had collected.
long WMF_BeginPath(WMF_Player *p) {
  if (p->bracketPath != nullptr) {
    Wasp_Path_clear(p->bracketPath);
  } else {
    if (long err = Wasp_Path_create(&p->bracketPath, Wasp_Path_DefaultResolution)) return err;
    if (p->bracketPath == nullptr) return WMF_Err_NoMemory;
  }
  // Figures drawn before the bracket are offered now, while inBracket is still 0; once it is set
  // WMF_makeSurePathEmitted does nothing.
  if (!p->inBracket) {
    if (long err = WMF_makeSurePathEmitted(p)) return err;
  }
  // A path no callback took (or a copy of the bracket made inside it) is dropped: the bracket takes its place.
  dropPending(p);
  p->inBracket = 1;
  // Aliasing the two pointers lets the figure functions add to the bracket with no special case of
  // their own.
  p->pendingPath = p->bracketPath;
  return 0;
}

long WMF_EndPath(WMF_Player *p) {
  if (!p->inBracket) return 0;
  p->inBracket = 0;
  // Normally this only clears the alias; bracketPath itself stays for WMF_FillPath,
  // WMF_StrokePath, WMF_StrokeAndFillPath and WMF_SelectClipPath.
  dropPending(p);
  return Wasp_Path_complete(p->bracketPath);
}

long WMF_CloseFigure(WMF_Player *p) {
  if (!p->inBracket || p->pendingPath == nullptr) return 0;
  return Wasp_Path_close(p->pendingPath);
}

long WMF_FillPath(WMF_Player *p) {
  WMF_Object *pen = p->dc.pen;
  // With the pen taken away WMF_setStyle can only choose Fill or None. The pen is put back before
  // the error check, so a failing callback does not lose it.
  p->dc.pen = nullptr;
  long err = WMF_setStyle(p, 1);
  p->dc.pen = pen;
  if (err) return err;
  return copyBracket(p);
}

long WMF_StrokePath(WMF_Player *p) {
  // WMF_setStyle does not emit when the compact callback is present, so an earlier pending path,
  // such as the copy left by a fill, is offered here under its own style.
  if (long err = WMF_makeSurePathEmitted(p)) return err;
  if (long err = WMF_setStyle(p, 0)) return err;
  return copyBracket(p);
}

long WMF_StrokeAndFillPath(WMF_Player *p) {
  if (long err = WMF_setStyle(p, 1)) return err;
  return copyBracket(p);
}

long WMF_SelectClipPath(WMF_Player *p) {
  // Whatever was drawn before must go out before the clip takes effect. The origin is sent
  // separately because the call above may return without sending it when no path is pending.
  if (long err = WMF_makeSurePathEmitted(p)) return err;
  if (long err = sendOrigin(p)) return err;
  // Without a bracket there is no path to clip to, and no clip for a restore to pop.
  if (p->bracketPath == nullptr) return 0;
  if (p->callbacks->selectClipPath != nullptr) {
    if (long err = p->callbacks->selectClipPath(p->user, p->bracketPath)) return err;
  }
  // The depth rises even when there is no callback, but not when the callback fails.
  ++p->dc.clipDepth;
  return 0;
}

long WMF_IntersectClipRect(WMF_Player *p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Wasp_Point a = transformed(p, x0, y0), b = transformed(p, x1, y1);
  int32_t corners[4] = {a.x, a.y, b.x, b.y};
  if (!p->isEmf && p->dc.clipDepth <= 0) {
    // The first clip of a WMF level is kept within the target.
    BoundingBox r = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    // The target's y values are negated to match transformed coordinates, which swaps their order:
    // target {0,0,1000,800} becomes the box (0,-800) to (1000,0). Negating in 64 bits avoids
    // overflow at the smallest int32.
    const BoundingBox target = {p->dc.target[0], clamp32(-int64_t{p->dc.target[3]}), p->dc.target[2],
                                clamp32(-int64_t{p->dc.target[1]})};
    BoundingBox_intersect(&r, &target);
    corners[0] = r.x1;
    corners[1] = r.y1;
    corners[2] = r.x0;
    corners[3] = r.y0;
  }
  if (long err = WMF_makeSurePathEmitted(p)) return err;
  if (long err = sendOrigin(p)) return err;
  if (p->callbacks->intersectClipRect != nullptr) {
    if (long err = p->callbacks->intersectClipRect(p->user, corners)) return err;
  }
  ++p->dc.clipDepth;
  return 0;
}

// Draws the three raster operations that need no source as a filled rectangle without an outline;
// other operations are ignored and report success.
long WMF_PatBlt(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  if (rop != WMF_Rop_Blackness && rop != WMF_Rop_Whiteness && rop != WMF_Rop_PatCopy) return 0;
  Wasp_Point a = transformed(p, x, y);
  Wasp_Point b = transformed(p, clamp32(int64_t{x} + width), clamp32(int64_t{y} + height));
  WMF_Object nullPen = {}, solid = {};
  nullPen.kind = WMF_Object_Pen;
  nullPen.pen.style = WMF_PenStyle_Null;
  solid.kind = WMF_Object_Brush;
  solid.brush.style = WMF_BrushStyle_Solid;
  if (rop == WMF_Rop_PatCopy) {
    const WMF_Object *b0 = p->dc.brush;
    if (b0 != nullptr && b0->kind == WMF_Object_Brush) {
      // The brush is copied with its style, so a hollow brush still paints nothing. With no brush
      // selected the fill is black.
      solid.brush = b0->brush;
    } else {
      colourOf(0, solid.brush.colour);
    }
  } else {
    colourOf(rop == WMF_Rop_Whiteness ? 0x00FFFFFFu : 0, solid.brush.colour);
  }
  WMF_Object *pen = p->dc.pen, *brush = p->dc.brush;
  p->dc.pen = &nullPen;
  p->dc.brush = &solid;
  long err = WMF_setStyle(p, 1);
  if (err == 0) err = ensurePath(p);
  if (err == 0) err = Wasp_Path_moveTo(p->pendingPath, a.x, a.y);
  if (err == 0) err = Wasp_Path_lineTo(p->pendingPath, a.x, b.y);
  if (err == 0) err = Wasp_Path_lineTo(p->pendingPath, b.x, b.y);
  if (err == 0) err = Wasp_Path_lineTo(p->pendingPath, b.x, a.y);
  if (err == 0) err = Wasp_Path_close(p->pendingPath);
  p->dc.pen = pen;
  p->dc.brush = brush;
  return err;
}

// Puts a 14-byte BMP file header in front of the bitmap. On success the caller owns *out; success
// with *out null means a header size that is not handled, and nothing should be drawn.
long WMF_bmpFileFromDib(const uint8_t *dib, int32_t length, uint32_t bmiSize, uint8_t **out) {
  *out = nullptr;
  if (dib == nullptr || length <= 0) return WMF_Err_BadRecord;
  // Values are put together byte by byte, low byte first, so neither the record's alignment nor
  // the machine's byte order matters.
  auto u16 = [&](int64_t at) { return static_cast<uint32_t>(dib[at] | dib[at + 1] << 8); };
  auto u32 = [&](int64_t at) { return u16(at) | u16(at + 2) << 16; };
  if (length < 4) return WMF_Err_BadRecord;
  uint32_t headerSize = u32(0);
  int64_t pixelBytes;
  // Each row is padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, padded to 16,
  // so 3 rows take 48.
  auto rows = [](int64_t bitCount, int64_t w, int64_t h) { return ((bitCount * w + 7) / 8 + 3) / 4 * 4 * h; };
  if (headerSize == 12) {
    if (length < 12) return WMF_Err_BadRecord;
    pixelBytes = rows(u16(10), u16(4), u16(6));
  } else if (headerSize == 40 || headerSize == 108) {
    if (length < 40) return WMF_Err_BadRecord;
    int64_t h = static_cast<int32_t>(u32(8));
    // Compressed data cannot be sized from its dimensions, so the size stored in the header is
    // used. Otherwise the height's sign is dropped, since a negative height marks rows stored
    // top-down.
    pixelBytes = u32(16) != 0 ? int64_t{u32(20)}
                              : rows(u16(14), static_cast<int32_t>(u32(4)), h < 0 ? -h : h);
  } else {
    return 0;
  }
  // The header and the pixel data must lie in the bitmap the record holds.
  if (headerSize > static_cast<uint32_t>(length) || bmiSize > static_cast<uint32_t>(length) || pixelBytes < 0 ||
      (bmiSize == 0 && pixelBytes > length - int64_t{headerSize}))
    return WMF_Err_BadRecord;

  auto *file = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(length) + 14));
  if (file == nullptr) return WMF_Err_NoMemory;
  std::memcpy(file + 14, dib, static_cast<size_t>(length));
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(length) + 14);
  put32(6, 0);
  // Without bmiSize the pixels are taken to be the last bytes of the block. A 40-byte header, 8
  // bytes of colour table and 32 bytes of pixels give 14 + 80 - 32 = 62, just past the table.
  put32(10, bmiSize != 0 ? 14 + bmiSize : static_cast<uint32_t>(14 + length - pixelBytes));
  *out = file;
  return 0;
}

long WMF_StretchDib(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, int32_t, int32_t,
                    uint32_t bmiSize, const uint8_t *dib, int32_t length, uint32_t rop) {
  Wasp_Point a = transformed(p, x, y);
  Wasp_Point b = transformed(p, clamp32(int64_t{x} + width), clamp32(int64_t{y} + height));
  // Without a bitmap, only an operation that needs no source can still draw something.
  if (dib == nullptr || length <= 0) {
    if (rop == WMF_Rop_Blackness || rop == WMF_Rop_Whiteness || rop == WMF_Rop_PatCopy)
      return WMF_PatBlt(p, x, y, width, height, rop);
    return 0;
  }
  uint8_t *file = nullptr;
  if (long err = WMF_bmpFileFromDib(dib, length, bmiSize, &file); err != 0 || file == nullptr) return err;

  // Earlier figures must appear beneath the bitmap. From here on, each early exit has to free the
  // file.
  if (long err = WMF_makeSurePathEmitted(p)) {
    Pal_Mem_free(file);
    return err;
  }
  // Makes the next path or clip send the origin again after the bitmap.
  p->originSent = 0;
  if (p->callbacks->bitmap == nullptr) {
    Pal_Mem_free(file);
    return 0;
  }
  int32_t corners[4] = {a.x, a.y, b.x, b.y};
  long err = p->callbacks->bitmap(p->user, &p->style, width, height, &file, length, corners, &p->dc.transform);
  // When the callback succeeds the buffer is its responsibility; when it fails, whatever is still
  // in file is freed here.
  if (err) Pal_Mem_free(file);
  return err;
}

long WMF_DibBitBlt(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t *dib,
                   int32_t length, uint32_t rop) {
  // Passing 0 for bmiSize makes the pixel offset be worked out from the end of the block.
  return WMF_StretchDib(p, x, y, width, height, 0, 0, 0, dib, length, rop);
}

long WMF_DibStretchBlt(WMF_Player *p, int32_t x, int32_t y, int32_t width, int32_t height, int32_t, int32_t,
                       const uint8_t *dib, int32_t length, uint32_t rop) {
  return WMF_StretchDib(p, x, y, width, height, 0, 0, 0, dib, length, rop);
}

uint32_t WMF_charsetEncoding(WenaxContext *context, int32_t charset) {
  switch (charset) {
    case 1: {
      // Charset 1 leaves the choice to the DefaultCharacterSet property; with no context, no such
      // property or an unknown name it is Windows-1252.
      if (context == nullptr) return Uconv_Windows1252;
      char16_t *name = Pal_Properties_getString(context, context->properties, "DefaultCharacterSet", nullptr);
      Uconv_Encoding id = Uconv_Windows1252;
      if (name == nullptr || Uconv_checkEncoding(name, &id) != 0) id = Uconv_Windows1252;
      Pal_Mem_free(name);
      return id;
    }
    // Latin-1 keeps each byte's value as its code, which textOut relies on when it moves symbol
    // characters up to 0xF000.
    case 2: return Uconv_Latin1;
    case 128: return Uconv_ShiftJis;
    case 129: return Uconv_Windows949;
    case 134: return Uconv_Gb;
    case 136: return Uconv_Big5;
    case 161: return Uconv_Windows1253;
    case 162: return Uconv_Windows1254;
    case 163: return Uconv_Windows1258;
    case 177: return Uconv_Windows1255;
    case 178: return Uconv_Windows1256;
    case 186: return Uconv_Windows1257;
    case 204: return Uconv_Windows1251;
    case 222: return Uconv_Windows874;
    case 238: return Uconv_Windows1250;
    default: return Uconv_Windows1252;
  }
}

long WMF_TextOutA(WMF_Player *p, int32_t x, int32_t y, const int16_t *advances, const uint8_t *bytes,
                  int32_t count) {
  if (count <= 0) return 0;
  WenaxContext *ctx = nullptr;
  if (p->callbacks->target != nullptr) {
    if (long err = p->callbacks->target(p->user, &ctx)) return err;
  }
  const WMF_Object *font = p->dc.font != nullptr && p->dc.font->kind == WMF_Object_Font ? p->dc.font : nullptr;
  uint32_t encoding = font != nullptr ? WMF_charsetEncoding(ctx, font->font.charset) : Uconv_Windows1252;
  bool symbol = font != nullptr && font->font.charset == 2;
  // A position of exactly (0,0) stands for the current position.
  if (x == 0 && y == 0) {
    x = p->currentPosition.x;
    y = p->currentPosition.y;
  }
  // The current position moves on by the whole run, after x and y were read from it, so a
  // following string at (0,0) continues where this one ends. Without advances it stays put.
  if (advances != nullptr) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += advances[i];
    p->currentPosition.x = clamp32(p->currentPosition.x + sum);
  }
  char16_t *text = nullptr;
  long err = Uconv_toUnicodeN(bytes, static_cast<size_t>(count), &text, encoding, ctx);
  // Text in an encoding the converter lacks is skipped, and playing goes on.
  if (err == Uconv_Err_Unsupported) return 0;
  if (err) return err;
  if (text == nullptr) return 0;
  int32_t escapement = font != nullptr ? font->font.escapement : 0;
  int64_t units = ustrlen(text);
  // Characters are placed one by one only for unrotated text, since the loop moves x and leaves y
  // fixed. Other text goes out as a single run.
  if (advances != nullptr && count >= 2 && escapement == 0) {
    // Advances are counted per byte, but a two-byte character becomes one unit. This flag says
    // that each unit came from one byte. It also covers symbol text, whose units textOut may
    // already have raised above 0x100 when the loop tests them.
    bool perByte = (encoding >= 6 && encoding <= 30) || units == count;
    int64_t pos = x;
    int32_t next = 0;  // the next unread advance
    auto *blank = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(units) + 1));
    if (blank == nullptr) {
      Pal_Mem_free(text);
      return WMF_Err_NoMemory;
    }
    blankTails(text, units, blank);
    err = textOut(p, x, y, text, 1, symbol, blank[0]);
    for (int64_t i = 1; err == 0 && i < units && i <= count - 1; ++i) {
      if (next < count) pos += advances[next++];
      // A two-byte character uses up two advances. With advances 10, 10, 8 and a double-byte
      // character followed by a letter, the letter lands at x + 20.
      if (text[i - 1] >= 0x100 && !perByte && next < count) pos += advances[next++];
      err = textOut(p, clamp32(pos), y, text + i, 1, symbol, blank[i]);
    }
    Pal_Mem_free(blank);
  } else {
    err = WMF_TextOut(p, x, y, text, clamp32(units), symbol);
  }
  Pal_Mem_free(text);
  return err;
}

// Text that is empty or all white space up to its terminator counts as blank, and textOut draws
// nothing for it.
long WMF_TextOut(WMF_Player *p, int32_t x, int32_t y, char16_t *units, int32_t count, int32_t symbol) {
  bool blank = true;
  if (units != nullptr) {
    for (const char16_t *u = units; *u != 0 && blank; ++u) blank = isSpace(*u);
  }
  return textOut(p, x, y, units, count, symbol, blank);
}

namespace wmf {

void textStretch(const Wasp_Transform &t, int32_t *x, int32_t *y) {
  *x = *y = 0x10000;
  // A turned or sheared mapping keeps its text as the font's height has it.
  if (t.b != 0 || t.c != 0) return;
  // Scales are 16.16 fixed point, compared without sign so that mirroring does not count as
  // stretching. With a = 0x20000 and d = -0x10000, x becomes 0x20000 and y stays 0x10000.
  const int64_t a = magnitude(t.a), d = magnitude(t.d);
  if (a == 0 || d == 0 || a == d) return;
  // The font's height follows the smaller scale (the device context's scale): the other axis stretches.
  if (a > d)
    *x = clamp32(a * 0x10000 / d);
  else
    *y = clamp32(d * 0x10000 / a);
}

// Marks each position from which only white space follows, in one backward pass; out needs n + 1
// entries. "a b " gives 0, 0, 0, 1, 1: the inner space is still sent, the trailing one is not.
void blankTails(const char16_t *units, int64_t n, uint8_t *out) {
  out[n] = 1;
  for (int64_t i = n - 1; i >= 0; --i) out[i] = units[i] == 0 ? 1 : (isSpace(units[i]) && out[i + 1]);
}

long textOut(WMF_Player *p, int32_t x, int32_t y, char16_t *units, int32_t count, int32_t symbol, bool blank) {
  const WMF_Object *font = p->dc.font;
  // Some other kind of object in the font slot suppresses the text, while a null font draws with
  // whatever text style was set last.
  if (font != nullptr && font->kind != WMF_Object_Font) return 0;
  Wasp_Point t = transformed(p, x, y);
  if (units == nullptr || blank) return 0;
  const WMF_Callbacks *cb = p->callbacks;
  // Must come before the fill colour is replaced below, because a pending path is painted from the
  // same style.
  if (long err = WMF_makeSurePathEmitted(p)) return err;
  if (font != nullptr) {
    std::memcpy(p->style.fillColour, p->dc.textColour, 4);
    const char16_t *name = font->font.name != nullptr ? font->font.name : u"";
    // The style owns its copy of the name and replaces it only when it differs. The new copy is
    // allocated before the old one is freed, so running out of memory leaves the old name valid.
    if (p->style.fontFace == nullptr || std::u16string_view(p->style.fontFace) != std::u16string_view(name)) {
      int64_t n = ustrlen(name);
      auto *copy = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(n + 1) * sizeof(char16_t)));
      if (copy == nullptr) return WMF_Err_NoMemory;
      std::memcpy(copy, name, static_cast<size_t>(n + 1) * sizeof(char16_t));
      Pal_Mem_free(p->style.fontFace);
      p->style.fontFace = copy;
    }
    p->style.fontHeight = font->font.height;
    p->style.weight = font->font.weight;
    p->style.italic = font->font.italic;
    p->style.underline = font->font.underline;
    p->style.alignH = p->dc.alignH;
    p->style.alignV = p->dc.alignV;
    p->style.rightToLeft = p->dc.rightToLeft;
    // A font that gives no width takes the one that suits its height, and its glyphs stretch with an uneven
    // mapping as the spacing of its characters does; a font that gives its width keeps its proportions.
    p->style.stretchX = p->style.stretchY = 0x10000;
    if (!font->font.widthGiven) textStretch(p->dc.transform, &p->style.stretchX, &p->style.stretchY);
    if (cb->setTextStyle != nullptr) {
      if (long err = cb->setTextStyle(p->user, &p->style)) return err;
    }
  }
  int32_t escapement = font != nullptr ? font->font.escapement : 0;
  p->originSent = 0;
  char16_t *face = p->style.fontFace;
  // A static string is lent to the style for the callback only. The owned pointer must be back in
  // place before returning, or a later font change would free the constant.
  if (symbol) p->style.fontFace = const_cast<char16_t *>(kSymbolFace);
  if (p->style.fontFace != nullptr && std::u16string_view(p->style.fontFace) == kSymbolFace) {
    for (int32_t i = 0; i < count; ++i) {
      // Symbol fonts keep their glyphs in the private range from 0xF000, so 0x61 becomes 0xF061.
      // The caller's buffer is changed in place; units already above 0xFE are left alone.
      if (units[i] <= 0xFE) units[i] = static_cast<char16_t>(units[i] | 0xF000);
    }
  }
  // Packs x into the low half and y into the high half. Going through uint32_t stops a negative x
  // from spreading its sign into y: (-1, 2) gives 0x00000002FFFFFFFF.
  uint64_t point = uint64_t{static_cast<uint32_t>(t.x)} | uint64_t{static_cast<uint32_t>(t.y)} << 32;
  long err = cb->text != nullptr ? cb->text(p->user, &p->style, escapement, point, units, count) : 0;
  p->style.fontFace = face;
  return err;
}

}  // namespace wmf
