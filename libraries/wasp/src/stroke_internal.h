// The stroker's walk state, shared by the stroke outline, the stroke box and the dasher.
#pragma once

#include "wasp/stroke.h"

namespace wasp {

struct StrokeContext;
typedef long (*JoinFn)(StrokeContext *c, const Wasp_StrokeQuad *previous, const Wasp_StrokeQuad *current);
typedef long (*CapFn)(StrokeContext *c, const Wasp_StrokeQuad *quad, int atEnd);

struct StrokeContext {
  const Wasp_StrokeStyle *style;
  Wasp_Path *destination;  // none while measuring the stroke box
  BoundingBox *box;        // the stroke box while measuring
  Wasp_Transform transform;
  JoinFn join;
  CapFn startCap;
  CapFn endCap;
  Wasp_StrokeQuad first;
  Wasp_StrokeQuad previous;
  int state;   // 0 nothing stroked in this subpath, 1 the last piece ended at a gap, 2 joinable
  bool curve;  // the next piece is the first of a curve
  const BoundingBox *clip;
};

extern const Wasp_Path_ElementFns stroke_funcs;
extern const Wasp_Path_ElementFns stroke_funcs2;
extern const Wasp_Path_ElementFns dash_funcs;

// Whether no entry of the pattern (up to its negative end) scales to more than 0.
bool dashPatternIsStill(const int32_t *pattern, int32_t scale);

}  // namespace wasp
