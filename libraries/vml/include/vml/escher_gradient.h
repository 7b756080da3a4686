// Office Art gradients: the description gathered from a shape's fill properties, and the model gradient
// made from it with the preset palette, the focus quadrant and the geometry of the fill type. The emitter,
// layout's shape and chart fills and the DrawingML bridge (which encodes its gradients as types 10 to 13)
// share them.
#pragma once

#include <cstdint>

#include "edr/style.h"

struct Escher_Drawing;
struct Escher_Properties;

// Fill types that make a gradient.
enum : int32_t {
  Escher_FillType_ShadeCenter = 5,
  Escher_FillType_ShadeShape = 6,
  Escher_FillType_ShadeScale = 7,  // linear by angle
  // The DrawingML kinds of the bridge.
  Escher_FillType_DrmlLinear = 10,
  Escher_FillType_DrmlShape = 11,
  Escher_FillType_DrmlRectangle = 12,
  Escher_FillType_DrmlRadial = 13,
};

// fillShadeType bit 3: the back colour is shaded from the fill colour (Escher_GradientDesc::oneColour).
constexpr uint32_t Escher_ShadeType_OneColour = 0x8;

// The first and last preset numbers of the palette.
constexpr int32_t Escher_GradientPreset_First = 136;
constexpr int32_t Escher_GradientPreset_Last = 159;

// A gradient description. Made zeroed (Escher_GradientDesc_create); the caller sets the type and the first
// colour, completes it with Escher_readGradient and frees it with Escher_GradientDesc_destroy.
struct Escher_GradientDesc {
  int32_t type;                   // fillType; other types than 5 to 7 and 10 to 13 make no gradient
  Edr_Style_GradientStop first;   // the fill colour (an index colour's transforms are owned)
  Edr_Style_GradientStop back;    // fillBackColor with fillBackOpacity as alpha, RGBA
  uint32_t oneColour;             // the raw fillBackColor under one-colour shading
  int32_t focus;                  // fillFocus, percent (-100 to 100)
  Edr_Style_GradientStop *stops;  // owned, RGBA or index stops
  int32_t stopCount;
  // With a stop array its count; without one a preset number 136 to 159, or 0 for none.
  int32_t preset;
  uint32_t shadeType;                 // fillShadeType
  int32_t fillToRight, fillToBottom;  // 16.16
  int32_t octant;                     // |fillAngle| / 45 degrees, 0 to 7
};

// A zeroed description of the type; 1 when out of memory.
long Escher_GradientDesc_create(int32_t type, Escher_GradientDesc **description);
// Frees the stops (with the transform lists of index colours), the first and back colours' lists and the
// description; null is ignored.
void Escher_GradientDesc_destroy(Escher_GradientDesc *description);

// Completes a description whose type and first colour are set from a property set: the angle octant, the
// focus, the shade type, the back colour and its alpha (types other than 10 to 13), the fill-to point
// (types 5, 12 and 13) and the stops of fillShadeColors under fillShadePreset. 16 for a null argument, 1
// out of memory (what was read stays for Escher_GradientDesc_destroy).
long Escher_readGradient(Escher_GradientDesc *description, const Escher_Properties *properties);

// The description of a drawing's only shape, for the DrawingML bridge: null with 0 when the shape has no
// fillType. 16 for a null argument, 8 unless the drawing holds exactly one shape, 1 out of memory.
long Escher_getGradient(Escher_GradientDesc **description, const Escher_Drawing *drawing);

// Whether the description is one of the DrawingML kinds 10 to 13.
bool isDrawingmlGradientFill(const Escher_GradientDesc *description);

// The model gradient of a description, the caller owning it; null with 0 when the type makes no gradient or
// the stop count falls outside 2 to 20. 1 out of memory; a stop error (5124) passes through.
long Escher_makeGradient(const Escher_GradientDesc *description, Edr_Style_Gradient **gradient);
