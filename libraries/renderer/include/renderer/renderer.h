// The renderer: the state the engine context carries (gamma tables and the pixel-effect chains of
// brightness, contrast and greyscale), the render options read from the properties store, and the
// list-level drawing loop that culls display objects against the visible area, polls for cancellation and
// calls each object's kind. Also the small helpers the kinds share: fill effects, image scaling quality,
// tiling of an image fill and a path for a clip rectangle.
#pragma once

#include <cstdint>

#include "display/render_types.h"
#include "pal/thread.h"
#include "wasp/effects.h"
#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Path;
struct Edr_Layout_StaticObject;
struct Renderer_GammaEntry;

// The state of one engine context. The first table and chains serve the default pair (64, 32); every other
// brightness and contrast pair gets its own table and chains, built once under the lock and never rewritten,
// so that concurrent renderings with different pairs each draw with their own.
struct Renderer_State {
  uint8_t gammaTable[256];
  double gamma;
  int32_t brightness;  // the pair last asked for
  int32_t contrast;
  uint32_t greyParameter;
  Wasp_EffectNode greyChain;
  Wasp_EffectNode fadedGreyChain;
  Wasp_EffectNode gammaChain;
  Wasp_EffectNode gammaGreyChain;
  // The tables of other pairs, newest first, and the lock over the list and the last pair.
  Renderer_GammaEntry *pairs;
  int32_t pairCount;
  Pal_Mutex lock;
};

// The most brightness and contrast pairs that get a table of their own; further pairs draw without the
// brightness and contrast effect.
constexpr int32_t Renderer_MaxGammaPairs = 256;

// What one object's fill effects are asked from.
struct Renderer_EffectsRecord {
  uint32_t effects;
  int32_t brightness;
  int32_t contrast;
};

// Options keys and defaults.
constexpr const char *Renderer_Key_QualityBox = "RendererQualityBox";
constexpr const char *Renderer_Key_QualityImage = "RendererQualityImage";
constexpr const char *Renderer_Key_QualityPath = "RendererQualityPath";
constexpr const char *Renderer_Key_QualityText = "RendererQualityText";
constexpr const char *Renderer_Key_QualityUi = "RendererQualityUi";
constexpr const char *Renderer_Key_CostLimit = "RendererCostLimit";
constexpr const char *Renderer_Key_CostPath = "RendererCostPath";
constexpr const char *Renderer_Key_CostPathStroked = "RendererCostPathStroked";
constexpr const char *Renderer_Key_CostImage = "RendererCostImage";
constexpr const char *Renderer_Key_CostImageUncached = "RendererCostImageUncached";
constexpr const char *Renderer_Key_CostGlyph = "RendererCostGlyph";
constexpr const char *Renderer_Key_CostGlyphUncached = "RendererCostGlyphUncached";
constexpr const char *Renderer_Key_CostUi = "RendererCostUi";
constexpr int32_t Renderer_Default_Quality = 15;
constexpr int32_t Renderer_Default_QualityUi = 5;
constexpr uint32_t Renderer_Default_CostLimit = 0;
constexpr int32_t Renderer_Default_CostPath = 377;
constexpr int32_t Renderer_Default_CostPathStroked = 993;
constexpr int32_t Renderer_Default_CostImage = 237;
constexpr int32_t Renderer_Default_CostImageUncached = 65536;
constexpr int32_t Renderer_Default_CostGlyph = 2;
constexpr int32_t Renderer_Default_CostGlyphUncached = 379;
constexpr int32_t Renderer_Default_CostUi = 1000;

// Errors.
constexpr long Renderer_Err_NoMemory = 1;
constexpr long Renderer_Err_BadArgument = 8;
constexpr long Renderer_Err_Stopped = 51;
constexpr long Renderer_Err_CostLimit = 4871;

// The countdown of drawn objects between two cancellation polls.
constexpr int32_t Renderer_PollEvery = 128;

// State: created once by the library start-up, freed at shut-down.
long Edr_Renderer_initialise(WenaxContext *ctx);
long Renderer_initialiseCore(WenaxContext *ctx);
void Edr_Renderer_finalise(WenaxContext *ctx);

// Fills the options from the context's properties (a missing key is stored with its default); flags and the
// reserved words are 0. Returns the last value read. The third argument is accepted and not read.
uint32_t Renderer_initialiseOptions(WenaxContext *ctx, Renderer_Options *options, int32_t unused = 0);
void Renderer_initialiseInfo(uint64_t *info);

// The drawing loop over one list of objects (first, then next ...), with the clip box in document units.
long Renderer_renderDisplayList(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                                const Wasp_Transform *transform, Renderer_Target *target,
                                const Renderer_Options *options, uint64_t *report);
// The same with a horizontal disparity per object for one eye.
long Renderer_renderDisplayListStereo(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                                      const Wasp_Transform *transform, Renderer_Target *target,
                                      const Renderer_Options *options, uint64_t *report, int32_t eye,
                                      int32_t decorations);
// 1 when some object of the list can be seen, else 0; an empty clip box is ignored here.
int Renderer_checkForVisibleObjects(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                                    const Wasp_Transform *transform, Renderer_Target *target);
// The kinds' cost estimates of the visible objects, summed until the sum passes the options' limit.
long Renderer_getCost(WenaxContext *ctx, Edr_Layout_StaticObject *first, const BoundingBox *clip,
                      const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                      uint32_t *cost);
// The union of the extents of the objects that are not hidden, from the minimal invalid box.
long Renderer_getBounds(WenaxContext *ctx, Edr_Layout_StaticObject *first, BoundingBox *out);
// The target's visible pixel area, one pixel larger on every side, in document units before the transform.
void Renderer_convertBoxToDoc(const Renderer_Target *target, const Wasp_Transform *transform, BoundingBox *out);
// The pixel-effect chain for one object, or none.
const Wasp_EffectNode *Renderer_getFillEffects(WenaxContext *ctx, const Renderer_EffectsRecord *record);
// 0, 1 or 2.
int Renderer_Image_getScaleQuality(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth,
                                   int32_t targetHeight, int32_t format, int32_t disable);
void Renderer_getTileInfo(const BoundingBox *area, const BoundingBox *tile, int32_t *columns, int32_t *rows,
                          int32_t *firstX, int32_t *firstY);
long Renderer_createPathFromBox(Wasp_Path **out, const BoundingBox *box, int32_t resolution, int32_t margin);
