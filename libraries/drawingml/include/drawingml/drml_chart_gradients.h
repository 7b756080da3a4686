// The Office Art gradient services that chart conversion reaches for shape-property gradients: read from a
// shape-property element, made into model gradients, their first colour read and their descriptions freed.
// The engine installs them at start; without them a description makes no gradient.
#pragma once

#include <cstdint>

struct Drawingml_Theme;
struct Edr_Style_Color;
struct Edr_Style_Gradient;
struct Escher_GradientDesc;
struct NodeMngr_Node;
struct Ooxml_Context;

struct Drawingml_ChartGradients {
  // The description of the a:gradFill of a shape-property element (NULL with 0 when it has no well-formed
  // one); 1 out of memory.
  long (*readGradient)(Escher_GradientDesc **description, Ooxml_Context *info, const NodeMngr_Node *element,
                       const Drawingml_Theme *theme);
  // The model gradient of a description (NULL with 0 when it makes none); 1 out of memory.
  long (*makeGradient)(const Escher_GradientDesc *description, Edr_Style_Gradient **gradient);
  // The colour of the description's first stop.
  void (*firstColour)(const Escher_GradientDesc *description, Edr_Style_Color *colour);
  // NULL is ignored.
  void (*destroyDescription)(Escher_GradientDesc *description);
};

// Replaces the services (NULL clears them). The chart elements' rule builders make their gradients through
// the maker engine start-up gives the chart model (Edr_Chart_setGradientMaker).
void Drawingml_installChartGradients(const Drawingml_ChartGradients *services);
