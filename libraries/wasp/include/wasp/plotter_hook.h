// The span plotter's calling contract as the raster side sees it: the record of four span operations a
// plotter's setup fills, the plotter record itself, and the engine context's hooks through which screens
// find a plotter for a combination of formats and make their scratch figures.
//
// Wasp_initialise installs the library's own plotter lookup (plotter.h) and figure maker (figure.h); a
// context given hooks without a figure maker through Wasp_setRasterHooks makes screens without a scratch
// figure. Tests may install plotters of their own the same way. The span scanners take their plotter as an argument and need no hook.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Wasp_Figure;

// The destination pair every span operation advances: the colour plane and, for plotters of screens
// with an alpha plane, the screen-alpha plane.
struct Wasp_PlotterDest {
  uint8_t *colour;
  uint8_t *alpha;
};

// The four span operations. fill and alpha are the caller's pointer-sized slots: a pointer into a
// bitmap or mask, or the colour or alpha value that the setup stored in place of the pointer it was given.
struct Wasp_PlotterOps {
  void (*on_run)(Wasp_PlotterDest *dst, void **fill, void **alpha, int32_t count);
  void (*off_run)(Wasp_PlotterDest *dst, void **fill, void **alpha, int32_t count);
  void (*edge_run)(Wasp_PlotterDest *dst, void **fill, void **alpha, int32_t count, const uint8_t **coverage);
  void (*edge_pixel)(Wasp_PlotterDest *dst, void **fill, void **alpha, uint32_t coverage);
};

struct Wasp_Plotter {
  void (*setup)(Wasp_PlotterOps *ops, void **fill, void **alpha);
};

// The plotter of a combination (pixel formats; bitmap 1 for a bitmap fill; mask 1 for a mask alpha;
// screenAlpha the screen's alpha-plane format, 0 for none), or null when none exists.
typedef const Wasp_Plotter *(*Wasp_PlotterLookup)(int32_t screenFormat, int32_t fillFormat, int32_t alphaFormat,
                                                  int32_t bitmap, int32_t mask, int32_t screenAlpha);

struct Wasp_RasterHooks {
  Wasp_PlotterLookup getPlotter;            // Wasp_getPlotter unless replaced
  long (*createFigure)(Wasp_Figure **out);  // null: screens have no scratch figure
  void (*destroyFigure)(Wasp_Figure *figure);
};

// Copies the hooks into the context's graphics state (Wasp_initialise must have run); 16 without it.
long Wasp_setRasterHooks(WenaxContext *ctx, const Wasp_RasterHooks *hooks);
// The plotter for the combination through the context's hook; null without a context, hook or plotter.
const Wasp_Plotter *Wasp_lookupPlotter(WenaxContext *ctx, int32_t screenFormat, int32_t fillFormat, int32_t alphaFormat,
                                       int32_t bitmap, int32_t mask, int32_t screenAlpha);
