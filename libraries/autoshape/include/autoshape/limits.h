// The resource limits of the DrawingML-to-Office-Art bridge, in one place.
#pragma once

#include <cstdint>

// The most stops a gradient of the drawing builder takes. Each stop is placed by a walk over the stops before
// it, and a hostile a:gsLst of a part's node tree can hold millions of a:gs, which would cost time in the
// square of their number; a model gradient holds at most 20 stops, so a fill past the limit is one that
// makes no gradient anyway.
constexpr int32_t Drawingml_Escher_MaxGradientStops = 1024;
