// The draw and cost operations of the display-object kinds the renderer draws (Path, Image, ImageUrl, Text
// and Box), the fill painter that Path and Box objects share, the border painter of Box objects and the hit
// test of a drawn path. The renderer's start-up installs the operations in the display records' kind tables.
//
// Every draw is given the visible box (document units, already cut to what the caller draws), the view
// transform (document units to document units; the target's resolution and origin then give pixels) and
// the target with its screen and pixel clip. Costs are work units from the render options.
#pragma once

#include <cstdint>

#include "display/render_types.h"
#include "display/staticobject.h"
#include "wasp/types.h"

struct WenaxContext;
struct Wasp_EffectNode;
struct Wasp_Figure;
struct Wasp_Path;

// Errors of the kinds beyond the display records' own.
namespace renderer_kind_err {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;
constexpr long kNotFound = 19;  // a picture fill's colour bitmap is missing from its claim
}  // namespace renderer_kind_err

// Border sides as the border painter numbers them.
namespace renderer_side {
constexpr int32_t kTop = 0;
constexpr int32_t kBottom = 1;
constexpr int32_t kLeft = 2;
constexpr int32_t kRight = 3;
constexpr int32_t kDiagonal1 = 4;  // top-right to bottom-left
constexpr int32_t kDiagonal2 = 5;  // top-left to bottom-right
}  // namespace renderer_side

// A double border whose third maps to at most this many target units is drawn as one solid band.
constexpr uint32_t Renderer_ThinDoubleLimit = 99;

long Edr_Renderer_Path_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                            uint64_t *report);
long Edr_Renderer_Path_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                            int32_t *cost);
long Edr_Renderer_Image_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                             const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                             uint64_t *report);
long Edr_Renderer_Image_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                             const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                             int32_t *cost);
// The image cost when the image's decoded bitmaps are present, else the uncached cost; -1 with the error
// when the image's information cannot be read.
long Edr_Renderer_ImageUrl_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                                const Wasp_Transform *transform, Renderer_Target *target,
                                const Renderer_Options *options, int32_t *cost);
long Edr_Renderer_Text_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                            uint64_t *report);
// The font engine's glyph costs of the run; -1 with the error when measuring fails.
long Edr_Renderer_Text_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                            const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                            int32_t *cost);
long Edr_Renderer_Box_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                           const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                           uint64_t *report);
long Edr_Renderer_Box_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                           const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                           int32_t *cost);

// Paints the object's fill through the prepared figure (a path figure with its transform set), under the
// composed transform, with the fill effects.
long Edr_Renderer_drawFill(WenaxContext *ctx, Edr_Layout_StaticObject *object, const Edr_Layout_Fill *fill,
                           Wasp_Figure *figure, const BoundingBox *visible, const Wasp_Transform *transform,
                           const Wasp_EffectNode *effects, Renderer_Target *target, const Renderer_Options *options);

// Draws one border line of a Box from start to end along its middle, mitred against the neighbouring widths
// at the two ends, into the scratch path through the figure.
long Edr_Renderer_Box_drawBorder(int32_t side, Wasp_Point start, Wasp_Point end, int32_t startWidth, int32_t endWidth,
                                 const Layout_BorderSide *border, Wasp_Path *path, Wasp_Figure *figure,
                                 const Wasp_Transform *transform, const Wasp_EffectNode *effects,
                                 Renderer_Target *target);

// Whether the path object as drawn covers target pixel (x, y) (y up); the two values are passed through and
// not read. 4868 for attributes that are neither filled nor stroked.
long Edr_Renderer_Path_checkPoint(WenaxContext *ctx, Edr_Layout_StaticObject *object, const Wasp_Transform *transform,
                                  Renderer_Target *target, int32_t x, int32_t y, int32_t unused1, int32_t unused2,
                                  int32_t *hit);

// The renderer's table of the operations above, which its start-up installs.
struct Edr_Layout_RendererServices;
const Edr_Layout_RendererServices *Renderer_kindOperations(void);
