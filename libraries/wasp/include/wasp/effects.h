// Effects: per-pixel filters a figure applies to its fill or its alpha before plotting, given as chains of
// nodes and turned by Wasp_Effect_setup into filter records in a screen's second scratch buffer, run band
// by band. The alpha tint, the gamma curve and the grey effect (grey.h) share the contract below.
#pragma once

#include <cstdint>

struct Wasp_Screen;
struct Wasp_EffectFilter;

constexpr long Wasp_Err_EffectInput = 276;  // an effect given an input kind and format it has no filter for

// Output kinds of a filter.
constexpr int32_t Wasp_Effect_Value = 0;   // one colour or alpha value
constexpr int32_t Wasp_Effect_Bitmap = 1;  // rows of a bitmap or mask

// The effect's one slot: fills the filter record for an input of the kind and format (notFirst 1 after the
// first node of a chain: the input then lies in the scratch buffer and may be rewritten); 0 or 276.
struct Wasp_Effect {
  long (*getFilter)(int32_t kind, int32_t format, int32_t width, int32_t height, int32_t notFirst, void *data,
                    Wasp_EffectFilter *filter);
};

extern const Wasp_Effect *const Wasp_Effect_AlphaTint;
extern const Wasp_Effect *const Wasp_Effect_Gamma;
extern const Wasp_Effect *const Wasp_Effect_Grey;

// A filter through (input, inputStride, data, x, y, width, rows, output, outputStride), or, with the
// in-place flag, (buffer, stride, data, x, y, width, rows) cast from the same pointer. Value inputs and
// outputs point at the value; a value output has stride 0.
typedef void (*Wasp_FilterFn)(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y, int32_t width,
                              int32_t rows, void *output, int32_t outputStride);
typedef void (*Wasp_FilterInPlaceFn)(void *buffer, int32_t stride, void *data, int32_t x, int32_t y, int32_t width,
                                     int32_t rows);

struct Wasp_EffectFilter {
  void *filter;        // a Wasp_FilterFn, or a Wasp_FilterInPlaceFn when inPlace is 1
  int32_t outputKind;  // 0 a value, 1 a bitmap
  int32_t outputFormat;
  uint32_t inPlace;
  uint64_t bytes;  // one output row of a bitmap output; the whole output of a value
  void *data;
};

struct Wasp_EffectNode {
  const Wasp_Effect *effect;
  void *data;  // may be null; freed with the chain only by a destroy with freeData
  Wasp_EffectNode *next;
};

// The screen's scratch buffer 1 as setup sees it.
struct Wasp_EffectBuffer {
  void *pointer;
  uint64_t capacity;
  uint64_t used;
};

struct Wasp_EffectSize {
  int32_t width;
  int32_t height;
};

struct Wasp_TintData {
  int16_t scale;
  int16_t offset;
};

struct Wasp_GammaData {
  uint8_t table[256];
  double gamma;
  int32_t brightness;
  int32_t contrast;
};

// Chains: null when memory runs out; a failed copy leaves nothing behind.
Wasp_EffectNode *Wasp_Effect_createFill(const Wasp_Effect *effect, void *data, Wasp_EffectNode *next);
Wasp_EffectNode *Wasp_Effect_createAlpha(const Wasp_Effect *effect, void *data, Wasp_EffectNode *next);
void Wasp_Effect_destroyFill(Wasp_EffectNode *chain, int freeData);
void Wasp_Effect_destroyAlpha(Wasp_EffectNode *chain, int freeData);
Wasp_EffectNode *Wasp_Effect_copyFill(const Wasp_EffectNode *chain);
Wasp_EffectNode *Wasp_Effect_copyAlpha(const Wasp_EffectNode *chain);

uint32_t Wasp_Effect_scaleOpacity(uint32_t a, uint32_t b);

// Makes the filter records of both chains at the start of the buffer (fill chain first), grows the buffer
// for their outputs and gives the band height in rows: 0, 1 when the buffer cannot be grown, or a
// getFilter's error.
long Wasp_Effect_setup(Wasp_Screen *screen, const Wasp_EffectNode *fillChain, int32_t *fillKind, int32_t *fillFormat,
                       const Wasp_EffectNode *alphaChain, int32_t *alphaKind, int32_t *alphaFormat,
                       Wasp_EffectSize size, Wasp_EffectBuffer *buffer, int32_t *rows, int32_t *fillFilters,
                       int32_t *alphaFilters);

// Runs the records made by setup over one band: each record reads the previous output (the given input
// for the first of its chain) and writes after the previous output. The last outputs of the two chains
// come back through the in/out pointers and strides. Used by figures.
void Wasp_Effect_runBand(const Wasp_EffectBuffer *buffer, int32_t fillFilters, int32_t alphaFilters, int32_t x,
                         int32_t y, int32_t width, int32_t rows, void **fill, int32_t *fillStride, void **alpha,
                         int32_t *alphaStride);

// Gamma tables: T[i] = (pow(i / 255, gamma) × 255 - 128) × c / 255 + d with c = contrast + 255 (0 below
// -254) and d = brightness + 128, truncated and held to 0 to 255.
void Wasp_makeGammaTable(int32_t brightness, int32_t contrast, uint8_t *table, double gamma);
void Wasp_updateGammaDataTable(Wasp_GammaData *gammaData);

// The filters of the tint and gamma effects.
void tint_g8_v(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y, int32_t width, int32_t rows,
               void *output, int32_t outputStride);
void tint_g8_m(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y, int32_t width, int32_t rows,
               void *output, int32_t outputStride);
void gamma_r8g8b8x8_c(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y, int32_t width,
                      int32_t rows, void *output, int32_t outputStride);
void gamma_b5g6r5_b_thru(const void *input, int32_t inputStride, void *data, int32_t x, int32_t y, int32_t width,
                         int32_t rows, void *output, int32_t outputStride);
void gamma_b5g6r5_b_in_place(void *buffer, int32_t stride, void *data, int32_t x, int32_t y, int32_t width,
                             int32_t rows);
// The tint of one alpha value under {scale, offset}.
uint8_t Wasp_Effect_tint(const Wasp_TintData *tint, uint32_t alpha);
