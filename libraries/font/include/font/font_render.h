// Drawing text runs: the walk shared by drawing and costing, glyphs drawn through the path and clip-mask
// caches, slant, emboldening, shadow and hollow modes, vertical rotation and decoration lines.
//
// Rasterising and showing go through the rasteriser's operations, which the font start-up installs over
// the graphics library; without them the walk, culling and the caches still run and drawing reports
// Font_Err_BadState.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_measure.h"
#include "font/font_object.h"
#include "wasp/transform.h"

struct Font_Handle;
struct Font_State;
struct Font_OpenFont;
struct Wasp_Path;
struct Wasp_EffectNode;

// What a mask is rasterised from: a path in design units through a transform, stroked with the width
// when it is above 0 (and filled as well with alsoFill).
struct Font_RasterMaskRequest {
  const Wasp_Path *path;
  Wasp_Transform transform;
  int32_t strokeWidth;
  int32_t alsoFill;
};

// What is shown: kind 0 a mask at an offset of the screen, kind 1 a path through a transform; painted at
// the opacity (255 unless the target names one) through the fill effects (none: plain).
struct Font_RasterFigure {
  int32_t kind;
  const void *mask;
  int32_t x, y;
  const Wasp_Path *path;
  Wasp_Transform transform;
  int32_t fillRule;
  uint8_t opacity;
  const Wasp_EffectNode *effects;
};

struct Font_RasterOps {
  // fill mode 0, 2 or 4; 1 when out of memory.
  long (*clipMaskCreateFromPath)(void **mask, const Font_RasterMaskRequest *request, void *screen, int32_t fillMode);
  void (*clipMaskDestroy)(void *mask);
  size_t (*clipMaskPackedSize)(const void *mask);
  void (*clipMaskPack)(void *target, const void *mask);
  long (*figureDisplay)(const Font_RasterFigure *figure, uint32_t colour, const Font_Box *clip, void *screen);
};
// Installs the rasteriser for every engine of the process (NULL removes it); the table must outlive its use.
void Font_installRaster(const Font_RasterOps *ops);
const Font_RasterOps *Font_raster(void);
// The table over the graphics library's clip masks and figures, which the font start-up installs.
const Font_RasterOps *Font_waspRaster(void);

// Where a run is drawn: the rasteriser's screen with its resolution, the transform from the target's
// space to the screen, the colour (when named), the clip (screen space, or none), the opacity (when named;
// else opaque) and the pixel effects the glyphs are painted through (none: plain).
struct Font_RenderTarget {
  void *screen;
  int32_t resolution;
  Wasp_Transform transform;
  uint32_t colour;
  int32_t colourNamed;
  const Font_Box *clip;
  int32_t opacityNamed;
  uint8_t opacity;
  const Wasp_EffectNode *effects;
};

// Rendering flags beyond the measuring ones.
constexpr uint32_t Font_Flag_SkipGlyphZero = 0x40;
constexpr uint32_t Font_Flag_NoMasks = 0x80;
constexpr uint32_t Font_Flag_FillMode2 = 0x400;
constexpr uint32_t Font_Flag_FillMode4 = 0x800;
constexpr uint32_t Font_Flag_OutlineDrawing = 0x1000;
constexpr uint32_t Font_Flag_Shadow = 0x2000;
constexpr uint32_t Font_Flag_Embolden = 0x800000;
// Handle flags read by rendering.
constexpr uint32_t Font_HandleFlag_Slope = 0x40;
constexpr uint32_t Font_HandleFlag_Bold = 0x100;

struct Font_Figure {
  uint8_t flags;  // bit 0 masks allowed, bit 1 the current figure is a mask
  void *current;
  void *screen;
  int32_t resolution;
  Wasp_Transform transform;
  uint32_t colour;
  const Font_Box *clip;
  int32_t fillRule;
  int32_t factor;
  Font_Object *font;
  uint8_t opacity;
  const Wasp_EffectNode *effects;
};

struct Font_Lines {
  Font_Object *font;
  int32_t count;
  int32_t thickness;
  int32_t startX;
  int32_t endX;
  int32_t y[7];
};
static_assert(sizeof(Font_Lines) == 56, "a decoration-line record is 56 bytes");

// What the per-glyph callback of the walk sees.
struct Font_GlyphContext {
  Font_State *state;
  const int32_t *factors;
  Font_OpenFont *const *openFonts;
  const uint16_t *fontIndices;
  const uint16_t *glyphs;
  const char16_t *chars;
  int32_t x, y;  // the pen, 16.16 inches of text space
  int32_t index;
  uint32_t glyphFlags;
  uint32_t handleFlags;
  Font_Figure *const *figures;
};
typedef long (*Font_GlyphCallback)(const Font_GlyphContext *context, void *userData);

long Font_renderText(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                     const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                     const Wasp_Transform *transform, const Font_Box *clipBox, const Font_RenderTarget *target);
long Font_renderCore(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                     const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                     const Wasp_Transform *transform, const Font_Box *clipBox, const Font_RenderTarget *target,
                     Font_GlyphCallback glyphCallback, void *userData);
long Font_getRenderTextCost(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                            const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                            const Wasp_Transform *transform, const Font_Box *clipBox, const Font_RenderTarget *target,
                            const int32_t costs[2], int64_t *total);

long Font_Figure_setup(Font_Figure *figure, const Font_RenderTarget *target, const Wasp_Transform *transform,
                       int32_t scale, int32_t factor, uint32_t flags);
// Shows the current path or mask at a position in design units.
long Font_Figure_show(Font_Figure *figure, const Wasp_Point *position);

long Font_Lines_setup(Font_Lines *lines, uint32_t flags, int32_t count, int32_t thickness);
void Font_Lines_start(Font_Lines *lines, int32_t x);
void Font_Lines_end(Font_Lines *lines, int32_t x);
long Font_Lines_render(Font_State *state, Font_OpenFont *openFont, Font_Lines *lines, Font_Figure *figure);
