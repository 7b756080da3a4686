// Stroking and dashing: the outline of a stroked path as lines and pen moves, its box, dash patterns, and
// the scan converter's edge walker.
#pragma once

#include "wasp/path.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;

// flags: bit 0 hairline (read by the callers), bits 1-2 join, bits 3-4 start cap, bits 5-6 end cap.
constexpr uint8_t Wasp_StrokeStyle_Hairline = 0x01;
constexpr int Wasp_StrokeStyle_JoinShift = 1;
constexpr int Wasp_StrokeStyle_StartCapShift = 3;
constexpr int Wasp_StrokeStyle_EndCapShift = 5;

constexpr int Wasp_Join_Mitre = 0;
constexpr int Wasp_Join_Round = 1;
constexpr int Wasp_Join_Bevel = 2;
constexpr int Wasp_Join_Invalid = 3;

constexpr int Wasp_Cap_Butt = 0;
constexpr int Wasp_Cap_Round = 1;
constexpr int Wasp_Cap_Square = 2;
constexpr int Wasp_Cap_Triangle = 3;

struct Wasp_StrokeStyle {
  uint8_t flags;
  int32_t width;              // in output units
  int32_t mitreLimit;         // the longest distance allowed between the two mitre points of a join
  int32_t triangleHalfWidth;  // half the base of a triangle cap
  int32_t triangleLength;     // how far a triangle cap reaches beyond the end point
  // Alternating dash and gap lengths in source units, ended by a negative entry; none for a solid line. A
  // pattern whose first entry is negative yields no dashes and a stroke with it draws nothing.
  const int32_t *dash;
};

inline uint8_t Wasp_StrokeStyle_makeFlags(int join, int startCap, int endCap) {
  return static_cast<uint8_t>(join << Wasp_StrokeStyle_JoinShift | startCap << Wasp_StrokeStyle_StartCapShift |
                              endCap << Wasp_StrokeStyle_EndCapShift);
}
inline int Wasp_StrokeStyle_join(const Wasp_StrokeStyle *s) { return (s->flags >> Wasp_StrokeStyle_JoinShift) & 3; }
inline int Wasp_StrokeStyle_startCap(const Wasp_StrokeStyle *s) {
  return (s->flags >> Wasp_StrokeStyle_StartCapShift) & 3;
}
inline int Wasp_StrokeStyle_endCap(const Wasp_StrokeStyle *s) { return (s->flags >> Wasp_StrokeStyle_EndCapShift) & 3; }

// The corners of a piece A to B widened by half the width: q0 = A - n, q1 = A + n, q2 = B - n, q3 = B + n,
// with n of length width / 2 along (dy, -dx).
struct Wasp_StrokeQuad {
  Wasp_Point q[4];
};

// Appends the stroke outline of the source (mapped by the transform, null for the identity) to the
// destination: line elements only bound it, gaps move the pen. The dash pattern is scaled by the 16.16
// dash scale; curves wholly beyond an edge of the clip box (or none) are stroked as their chord. 257 for
// join style 3.
long Wasp_Path_stroke(WenaxContext *context, const Wasp_Path *source, Wasp_Path *destination,
                      const Wasp_Transform *transform, const Wasp_StrokeStyle *style, int32_t dashScale,
                      const BoundingBox *clip);
// The box of the stroke outline (dashes and clip box not considered); 257 for join style 3.
long Wasp_Path_getStrokeBox(WenaxContext *context, const Wasp_Path *path, BoundingBox *out,
                            const Wasp_Transform *transform, const Wasp_StrokeStyle *style);
// The stroke quad of the piece A to B; a zero-length piece uses vertical half-widths taken from its caps.
void Wasp_Path_getStrokeFromPoints(Wasp_Point a, Wasp_Point b, const Wasp_StrokeStyle *style, Wasp_StrokeQuad *out);
// The stroker's cap builders, for writers that draw caps themselves: each appends the outline of its cap at
// one end (0 start, 1 end) of the widened piece to the path, which already holds a move to the cap-side
// corner (q0 at the start, q3 at the end). The triangle cap is sized by the style's triangle fields.
long Wasp_Stroke_buttCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path);
long Wasp_Stroke_roundCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path);
long Wasp_Stroke_squareCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path);
long Wasp_Stroke_triangleCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path);
// Appends the dashes of the transformed source, measured in output units, each pattern entry scaled by the
// 16.16 scale. Nothing for a pattern whose first entry is negative; a pattern whose scaled entries are all
// 0 (or below) would never advance, and the source is then appended undashed. Cutting more dashes and gaps
// than the context's limit (wasp/limits.h) gives 1, with the dashes cut so far left in the destination.
long Wasp_Path_dash(WenaxContext *context, const Wasp_Path *source, Wasp_Path *destination,
                    const Wasp_Transform *transform, const int32_t *pattern, int32_t scale);
// Appends one edge's intercepts to the lists of the n sub-scanlines it crosses (table[k] is {count,
// intercept words...} with room for them), s = 8 - anti-aliasing level, y axis up. Each word is the x in
// sub-pixel units, with bit 31 set when y0 > y1.
void Wasp_renderLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t **table, int32_t n, int32_t s);
