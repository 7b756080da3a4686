// Grid drawing: the payloads' destruction, border bands by line style, the grid object's draw, cost and
// box, and the quadrilaterals the PDF writer fills.
#include <climits>
#include <cstdint>

#include "compactlayout/compactlayout.h"
#include "display/render_types.h"
#include "display/staticobject.h"
#include "pal/mem.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/shared_path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

// Adds as unsigned numbers, where overflow wraps modulo 2^32; the same sum on signed integers
// would be undefined behaviour. INT32_MAX + 1 becomes INT32_MIN.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The half width of a straight record's style word: its upper bits are the line style.
int32_t halfWidthOfWord(uint32_t style, int32_t width) {
  // The shift binds tighter than the comparison, so a line style above 14 is passed as 15, which
  // takes the default quarter width. The clamp also keeps a large word from turning negative in
  // the cast.
  return CompactTable_getLineHalfWidth(static_cast<int32_t>(style >> 4 > 14 ? 15 : style >> 4), width);
}

// Moves the two corners of one end of a band along the line for a mitred end code.
void mitre(uint32_t code, int32_t *outer, int32_t *inner, int32_t edge, int32_t c, int32_t sign) {
  // Codes 2 and 3 leave the end square. With edge 100, c 5 and sign 1, code 1 gives outer 95 and
  // inner 105, and code 0 gives outer 105 and inner 95; sign -1 swaps these results for the far
  // end.
  if (code == 1) {
    *outer = wrapSub(edge, sign * c);
    *inner = wrapAdd(edge, sign * c);
  } else if (code == 0) {
    *outer = wrapAdd(edge, sign * c);
    *inner = wrapSub(edge, sign * c);
  }
}

// The point the fraction num / 3 of the way from a to b.
Wasp_Point third(Wasp_Point a, Wasp_Point b, int64_t num) {
  // The difference is taken in 64 bits, because two 32-bit coordinates can lie almost 2^32 apart.
  // The division truncates toward zero: from 0 to 10 the thirds are 3 and 6.
  return {static_cast<int32_t>(a.x + (int64_t{b.x} - a.x) * num / 3),
          static_cast<int32_t>(a.y + (int64_t{b.y} - a.y) * num / 3)};
}

// The object's transform (the identity when none) with its offset added, in document units.
Wasp_Transform placement(const Edr_Layout_StaticObject *o) {
  // Works on a copy, so the object's own transform is not changed by adding the offset.
  Wasp_Transform t = o->transform != nullptr ? *o->transform : *Wasp_Transform_getId();
  Wasp_Transform_translate(&t, o->offsetX, o->offsetY);
  return t;
}

void transformQuad(CompactTable_Quad *q, const Wasp_Transform *t) {
  for (Wasp_Point &p : q->p) Wasp_Transform_transformPoint(&p, t);
}

// Tests the bounding box and not the outline, so a sloped band that passes beside the clip box may
// still be kept. Without a clip box every quadrilateral meets.
bool meets(const CompactTable_Quad &q, const BoundingBox *clip) {
  if (clip == nullptr) return true;
  BoundingBox box;
  BoundingBox_fromPoints(&box, q.p, 4, 1);
  // A band of no width still draws nothing, but a hair line's box must not be lost to rounding.
  if (box.x1 == box.x0) box.x1 = wrapAdd(box.x1, 1);
  if (box.y1 == box.y0) box.y1 = wrapAdd(box.y1, 1);
  return !BoundingBox_isOutside(&box, clip);
}

// Adds the quadrilateral under the colour when it meets the clip box.
long addClipped(SharedPath **list, uint32_t colour, const CompactTable_Quad &q, const BoundingBox *clip) {
  // A missed quadrilateral counts as success and leaves the list as it was, so the list is still
  // null when nothing met the clip box.
  if (!meets(q, clip)) return 0;
  return SharedPath_addTetragon(list, colour, q.p);
}

// Frees the list on every way out of the scope, including the early error returns in
// CompactTable_draw.
struct ListGuard {
  SharedPath *list = nullptr;
  ~ListGuard() { SharedPath_destroyList(list); }
};

// Whether a straight band across the position, reaching at most the width to either side of it, lies
// wholly before the low edge or past the high one. The band's half width never exceeds its width; a band
// whose sides could wrap past the 32-bit range is never passed over.
bool bandMisses(int32_t position, int32_t width, int32_t low, int32_t high) {
  // Widened before negating, since -INT32_MIN does not fit in 32 bits. Position 100 with width 8
  // reaches from 92 to 108: a low edge of 109 is missed, while one of 108 is still touched.
  const int64_t reach = width < 0 ? -int64_t{width} : int64_t{width};
  const int64_t first = int64_t{position} - reach, last = int64_t{position} + reach;
  // The corners are computed with wrapping sums, so a band near the limit can land at the other
  // end of the range, where this interval says nothing about it.
  if (first < INT32_MIN || last > INT32_MAX) return false;
  return last < low || first > high;
}

// Every border of the record as its band, in document units under the placement; with a box, the straight
// ones that miss it are left out.
template <typename Fn>
long forEachBand(const Layout_CompactTable_Borders *b, const BoundingBox *within, Fn &&fn) {
  // Visits horizontal, then vertical, then sloped borders, and the first non-zero result of fn
  // ends all three loops and is returned. The box is compared with the raw record positions, so it
  // must be in the grid's own coordinates, before any transform.
  if (b == nullptr) return 0;
  long err = 0;
  CompactTable_Quad q;
  for (int32_t i = 0; i < b->horizontalCount && err == 0; ++i) {
    const Layout_CompactTable_HorizontalBorder &h = b->horizontal[i];
    if (within != nullptr && bandMisses(h.y, h.width, within->y0, within->y1)) continue;
    DisplayList_CompactTable_calculateHorizontalBorderPoints(&b->horizontal[i], &q);
    // fn gets the line style unclamped, unlike halfWidthOfWord, so that it can be compared with
    // kDoubleStyle.
    err = fn(b->horizontal[i].colour, q, static_cast<int32_t>(b->horizontal[i].style >> 4));
  }
  for (int32_t i = 0; i < b->verticalCount && err == 0; ++i) {
    const Layout_CompactTable_VerticalBorder &v = b->vertical[i];
    if (within != nullptr && bandMisses(v.x, v.width, within->x0, within->x1)) continue;
    DisplayList_CompactTable_calculateVerticalBorderPoints(&b->vertical[i], &q);
    err = fn(b->vertical[i].colour, q, static_cast<int32_t>(b->vertical[i].style >> 4));
  }
  for (int32_t i = 0; i < b->slopedCount && err == 0; ++i) {
    // Sloped borders go to fn even when a box is given, as bandMisses only understands bands that
    // lie along an axis.
    DisplayList_CompactTable_calculateSlopedBorderPoints(&b->sloped[i], &q);
    err = fn(b->sloped[i].colour, q, b->sloped[i].lineStyle);
  }
  return err;
}

}  // namespace

// Frees the array before the record, because the array's pointer is read from the record. The
// borders and rulers below follow the same order, and each of the three accepts null.
void Layout_CompactTable_Background_destroy(Layout_CompactTable_Background *background) {
  if (background == nullptr) return;
  Pal_Mem_free(background->records);
  Pal_Mem_free(background);
}

void Layout_CompactTable_Borders_destroy(Layout_CompactTable_Borders *borders) {
  if (borders == nullptr) return;
  Pal_Mem_free(borders->horizontal);
  Pal_Mem_free(borders->vertical);
  Pal_Mem_free(borders->sloped);
  Pal_Mem_free(borders);
}

void Layout_CompactTable_Rulers_destroy(Layout_CompactTable_Rulers *rulers) {
  if (rulers == nullptr) return;
  Pal_Mem_free(rulers->columnEdges);
  Pal_Mem_free(rulers->rowBottoms);
  Pal_Mem_free(rulers);
}

// The result is laid off on both sides of the line, so the drawn band is twice as wide: for w 20,
// style 2 gives 10 and a band of 20, style 5 a band of 40, style 7 a band of 4, and the default a
// band of 10. The division truncates, so w 3 in the default case gives 0, a band with no
// thickness.
int32_t CompactTable_getLineHalfWidth(int32_t lineStyle, int32_t w) {
  switch (lineStyle) {
    case 0:
      return 0;
    case 2:
    case 8:
    case 10:
    case 12:
    case 13:
      return w / 2;
    case 5:
      return w;
    case 7:
    case 14:
      return w / 8;
    default:
      return w / 4;
  }
}

// The style word holds the start code in bits 0 and 1, the end code in bits 2 and 3, and the line
// style above them. Style 0x21 with width 10, y 50 and x from 100 to 200 is line style 2, start
// code 1 and end code 0: c is 5 and the corners are (95,45), (205,45), (195,55), (105,55). Corners
// 0 and 3 form the start and 1 and 2 the end, a pairing the double-line functions depend on.
void DisplayList_CompactTable_calculateHorizontalBorderPoints(const Layout_CompactTable_HorizontalBorder *b,
                                                              CompactTable_Quad *q) {
  int32_t c = halfWidthOfWord(b->style, b->width);
  q->p[0] = {b->x0, wrapSub(b->y, c)};
  q->p[1] = {b->x1, wrapSub(b->y, c)};
  q->p[2] = {b->x1, wrapAdd(b->y, c)};
  q->p[3] = {b->x0, wrapAdd(b->y, c)};
  mitre(b->style & 3, &q->p[0].x, &q->p[3].x, b->x0, c, 1);
  // At this end the outer corner lies on the y + c side, at the start on the y - c side. Equal
  // codes 0 or 1 at both ends therefore make a parallelogram, and one of each a trapezoid.
  mitre(b->style >> 2 & 3, &q->p[2].x, &q->p[1].x, b->x1, c, -1);
}

// The horizontal case with the axes exchanged: the corners spread in x and the mitres move them in
// y. Corners 0 and 3 lie at the top and 1 and 2 at the bottom, so the double-line functions split
// this band the same way.
void DisplayList_CompactTable_calculateVerticalBorderPoints(const Layout_CompactTable_VerticalBorder *b,
                                                            CompactTable_Quad *q) {
  int32_t c = halfWidthOfWord(b->style, b->width);
  q->p[0] = {wrapSub(b->x, c), b->top};
  q->p[1] = {wrapSub(b->x, c), b->bottom};
  q->p[2] = {wrapAdd(b->x, c), b->bottom};
  q->p[3] = {wrapAdd(b->x, c), b->top};
  mitre(b->style & 3, &q->p[0].y, &q->p[3].y, b->top, c, 1);
  mitre(b->style >> 2 & 3, &q->p[2].y, &q->p[1].y, b->bottom, c, -1);
}

// One offset from the line is computed at the first point and reused at the second, so the band is
// a parallelogram centred on the line, without mitres. For a line from (0,0) to (40,30) and an
// offset of (-3,4), the corners are (-3,4), (37,34), (43,26), (3,-4).
void DisplayList_CompactTable_calculateSlopedBorderPoints(const Layout_CompactTable_SlopedBorder *b,
                                                          CompactTable_Quad *q) {
  int32_t c = CompactTable_getLineHalfWidth(b->lineStyle, b->width);
  Wasp_Point p0 = {b->x0, b->y0};
  Wasp_Point p1 = {b->x1, b->y1};
  Wasp_Point g = Point_project(p0, Point_rotate(p0, p1, 1), c);
  int32_t gx = wrapSub(g.x, p0.x);
  int32_t gy = wrapSub(g.y, p0.y);
  q->p[0] = g;
  q->p[1] = {wrapAdd(g.x, wrapSub(p1.x, p0.x)), wrapAdd(g.y, wrapSub(p1.y, p0.y))};
  q->p[2] = {wrapSub(p1.x, gx), wrapSub(p1.y, gy)};
  q->p[3] = {wrapSub(p0.x, gx), wrapSub(p0.y, gy)};
}

// Cuts across the band, from corner 0 to 3 and from 1 to 2, so mitred ends keep their slant. A
// band from y 40 to 70 has its middle from 50 to 60.
void CompactTable_doubleLineMiddle(const CompactTable_Quad *band, CompactTable_Quad *middle) {
  const Wasp_Point *q = band->p;
  middle->p[0] = third(q[0], q[3], 1);
  middle->p[1] = third(q[1], q[2], 1);
  middle->p[2] = third(q[1], q[2], 2);
  middle->p[3] = third(q[0], q[3], 2);
}

// Uses the same third points as CompactTable_doubleLineMiddle, so the two lines border exactly on
// the gap with no rounding difference. Both keep the band's winding.
void CompactTable_doubleLineOuter(const CompactTable_Quad *band, CompactTable_Quad outer[2]) {
  const Wasp_Point *q = band->p;
  outer[0] = {{q[0], q[1], third(q[1], q[2], 1), third(q[0], q[3], 1)}};
  outer[1] = {{third(q[0], q[3], 2), third(q[1], q[2], 2), q[2], q[3]}};
}

// The band must come untransformed, as the transform is applied here to its middle, while the clip
// box is compared after that transform. The colour must be the band's own, since the gap is cut
// from the band already listed under it.
long processDoubleLine(const CompactTable_Quad *band, const BoundingBox *clip, const Wasp_Transform *transform,
                       uint32_t colour, SharedPath **list) {
  CompactTable_Quad m;
  CompactTable_doubleLineMiddle(band, &m);
  if (transform != nullptr) transformQuad(&m, transform);
  // Wound against the band, so that the middle third is a gap under either fill rule.
  CompactTable_Quad reversed = {{m.p[3], m.p[2], m.p[1], m.p[0]}};
  return addClipped(list, colour, reversed, clip);
}

long CompactTable_draw(WenaxContext *ctx, Edr_Layout_StaticObject *o, const BoundingBox *visible,
                       const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *, uint64_t *) {
  if (o == nullptr || target == nullptr) return 8;
  Renderer_EffectsRecord record = {o->effects, o->brightness, o->contrast};
  const Wasp_EffectNode *effects = Renderer_getFillEffects(ctx, &record);
  // Places the records in document units, where they are compared with the visible box; the
  // transform parameter is applied later, when the lists are drawn.
  const Wasp_Transform place = placement(o);
  Wasp_Target t = {target->screen, target->clip, target->originX, target->originY};
  const Edr_Layout_CompactTablePart &part = o->u.compactTable;

  if (const Layout_CompactTable_Background *bg = part.background; bg != nullptr && bg->count > 0) {
    // The fills have a list of their own, drawn before the borders are gathered, so borders lie on
    // top of the cell backgrounds. The list is freed at the end of this block.
    ListGuard fills;
    for (int32_t i = 0; i < bg->count; ++i) {
      CompactTable_Quad q;
      for (int k = 0; k < 4; ++k) q.p[k] = bg->records[i].corners[k];
      transformQuad(&q, &place);
      if (long err = addClipped(&fills.list, bg->records[i].colour, q, visible); err != 0) return err;
    }
    if (long err = SharedPath_drawList(ctx, fills.list, transform, effects, &t); err != 0) return err;
  }

  ListGuard lines;
  long err = forEachBand(part.borders, nullptr, [&](uint32_t colour, CompactTable_Quad q, int32_t lineStyle) -> long {
    // Keeps the corners as they were before placement, because processDoubleLine places the middle
    // itself; handing it the moved q would apply the placement twice.
    CompactTable_Quad band = q;
    transformQuad(&q, &place);
    long e = addClipped(&lines.list, colour, q, visible);
    if (e == 0 && lineStyle == compact_layout::kDoubleStyle)
      e = processDoubleLine(&band, visible, &place, colour, &lines.list);
    return e;
  });
  // Skipped when no border met the visible box, and after an error, so a partly gathered set of
  // borders is not drawn.
  if (err == 0 && lines.list != nullptr) err = SharedPath_drawList(ctx, lines.list, transform, effects, &t);
  return err;
}

long CompactTable_cost(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                       Renderer_Target *, const Renderer_Options *, int32_t *cost) {
  // No estimate is made for a grid.
  if (cost != nullptr) *cost = -1;
  return 0;
}

// The box starts inverted, so the first point joined sets it, and a grid with neither backgrounds
// nor borders returns 0 with the box still inverted. The object's transform is applied but not its
// offset, which placement adds for drawing.
long CompactTable_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *o, BoundingBox *box) {
  if (o == nullptr || box == nullptr) return 8;
  *box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const Edr_Layout_CompactTablePart &part = o->u.compactTable;
  auto join = [&](const CompactTable_Quad &q) {
    CompactTable_Quad moved = q;
    if (o->transform != nullptr) transformQuad(&moved, o->transform);
    for (const Wasp_Point &p : moved.p) BoundingBox_update(box, p);
  };
  if (const Layout_CompactTable_Background *bg = part.background; bg != nullptr)
    for (int32_t i = 0; i < bg->count; ++i) {
      CompactTable_Quad q;
      for (int k = 0; k < 4; ++k) q.p[k] = bg->records[i].corners[k];
      join(q);
    }
  const Layout_CompactTable_Borders *b = part.borders;
  if (b == nullptr) return 0;
  CompactTable_Quad q;
  for (int32_t i = 0; i < b->horizontalCount; ++i) {
    DisplayList_CompactTable_calculateHorizontalBorderPoints(&b->horizontal[i], &q);
    join(q);
  }
  for (int32_t i = 0; i < b->verticalCount; ++i) {
    DisplayList_CompactTable_calculateVerticalBorderPoints(&b->vertical[i], &q);
    join(q);
  }
  if (b->slopedCount <= 0) return 0;
  // Both start null and are destroyed at the single exit below, so a failed creation or a failed
  // step in the loop needs no cleanup of its own.
  Wasp_Path *line = nullptr;
  Wasp_Path *stroked = nullptr;
  long err = Wasp_Path_create(&line, Wasp_Path_DefaultResolution);
  if (err == 0) err = Wasp_Path_create(&stroked, Wasp_Path_DefaultResolution);
  for (int32_t i = 0; i < b->slopedCount && err == 0; ++i) {
    const Layout_CompactTable_SlopedBorder &s = b->sloped[i];
    Wasp_StrokeStyle style = {};
    style.width = s.width;
    // The two paths are reused for each sloped border; without clearing, the earlier lines would
    // be stroked and measured again.
    Wasp_Path_clear(line);
    Wasp_Path_clear(stroked);
    err = Wasp_Path_moveTo(line, s.x0, s.y0);
    if (err == 0) err = Wasp_Path_lineTo(line, s.x1, s.y1);
    // The stroke already applies the object's transform, so the bounding box below is asked for
    // without one.
    if (err == 0) err = Wasp_Path_stroke(ctx, line, stroked, o->transform, &style, 0x10000, nullptr);
    BoundingBox sb;
    if (err == 0) err = Wasp_Path_getBoundingBox(ctx, stroked, nullptr, &sb);
    // An inverted box means the stroke covers nothing; joining its corners would stretch the
    // result over an area where nothing is drawn.
    if (err == 0 && sb.x0 <= sb.x1 && sb.y0 <= sb.y1) {
      BoundingBox_update(box, {sb.x0, sb.y0});
      BoundingBox_update(box, {sb.x1, sb.y1});
    }
  }
  Wasp_Path_destroy(line);
  Wasp_Path_destroy(stroked);
  return err;
}

// Hands out the corners in the grid's own coordinates, without the object's transform or offset,
// backgrounds before borders. Backgrounds are passed whether or not they meet the box. A non-zero
// result of fn stops the walk and is returned. Border corners live in local variables, so fn must
// copy points it wants to keep.
long CompactTable_forEachQuad(const Edr_Layout_CompactTablePart *grid, const BoundingBox *within,
                              CompactTable_QuadFn fn, void *user) {
  if (grid == nullptr || fn == nullptr) return 16;
  if (const Layout_CompactTable_Background *bg = grid->background; bg != nullptr)
    for (int32_t i = 0; i < bg->count; ++i)
      if (long err = fn(user, bg->records[i].colour, bg->records[i].corners); err != 0) return err;
  return forEachBand(grid->borders, within,
                     [&](uint32_t colour, const CompactTable_Quad &q, int32_t lineStyle) -> long {
                       if (lineStyle != compact_layout::kDoubleStyle) return fn(user, colour, q.p);
                       // Each quadrilateral is filled whole, so a double border goes as its two lines.
                       CompactTable_Quad outer[2];
                       // CompactTable_draw instead lists the whole band and cuts the gap with a
                       // reversed middle, which works only when both are filled as one path.
                       CompactTable_doubleLineOuter(&q, outer);
                       long err = fn(user, colour, outer[0].p);
                       return err != 0 ? err : fn(user, colour, outer[1].p);
                     });
}
