// Bitmap scaling: the two-pass scaler with cached contribution tables (turned and mirrored sources, dithered
// 16-bit output), and scaling by quality (Mitchell filter, interpolation or averaging, nearest sample) with
// its fall-backs and the sub-area of a source that a destination needs.
//
// Contribution codes are one byte each: bits 0-5 a weight in 32nds. An interpolating (enlarging) table holds
// one code per output, the weight of the left sample of the current pair, with bit 7 set when the next pair
// follows. An averaging (reducing) table holds, per output, one code per contributing source sample; bit 7
// marks its last code, bit 6 the code after whose sample the next output's samples begin, and the weights
// of one output sum to exactly 32.
#pragma once

#include "wasp/types.h"

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Wasp_Bitmap;

// ---------------------------------------------------------------------------------------------
// The two-pass scaler.
// ---------------------------------------------------------------------------------------------

// One axis's table and the key it was built for.
struct Scaler_TableState {
  uint8_t *codes;
  size_t codeCount;
  uint32_t sourceLength;
  uint32_t scaledLength;
  int32_t windowOffset;
  uint32_t windowLength;
  int32_t firstSample;   // the first source sample used
  uint32_t sampleCount;  // source samples used
};

typedef long (*Scaler_PrepareFn)(Scaler_TableState **state, uint32_t sourceLength, uint32_t scaledLength,
                                 int32_t windowOffset, uint32_t windowLength, int32_t *firstSample,
                                 uint32_t *sampleCount);
typedef void (*Scaler_ReleaseFn)(Scaler_TableState *state);
// A first pass: lines of outputs along one axis of the source.
typedef void (*Scaler_FirstPassFn)(const uint8_t *source, uint8_t *intermediate, const uint8_t *table,
                                   uint32_t outputsPerLine, int32_t sampleStep, int32_t outputStep, uint32_t lines,
                                   int32_t sourceLineStep, int32_t outputLineStep);
// A second pass along x: rows of the intermediate into the destination window at (windowX, windowY).
typedef void (*Scaler_SecondPassXFn)(const uint8_t *intermediate, uint8_t *destination, const uint8_t *table,
                                     uint32_t outputsPerLine, uint32_t lines, int32_t intermediateLineStep,
                                     int32_t destinationLineStep, int32_t windowX, int32_t windowY);
// A second pass along y: columns of the intermediate into the destination window.
typedef void (*Scaler_SecondPassYFn)(const uint8_t *intermediate, uint8_t *destination, const uint8_t *table,
                                     uint32_t outputsPerColumn, int32_t intermediateRowStep, int32_t destinationRowStep,
                                     uint32_t columns, int32_t windowX, int32_t windowY);

struct Scaler_Cores {
  int32_t log2PixelSize;  // 0 for g8, 1 for 16-bit pixels
  Scaler_PrepareFn prepareX;
  Scaler_ReleaseFn releaseX;
  Scaler_PrepareFn prepareY;
  Scaler_ReleaseFn releaseY;
  Scaler_FirstPassFn firstUp;
  Scaler_SecondPassXFn secondUpX;
  Scaler_SecondPassYFn secondUpY;
  Scaler_FirstPassFn firstDown;
  Scaler_SecondPassXFn secondDownX;
  Scaler_SecondPassYFn secondDownY;
};

extern const Scaler_Cores Scaler_Cores_g8_Interpolated;
extern const Scaler_Cores Scaler_Cores_b5g6r5_Interpolated;
// b5g6r5 sources written as b4g4r4x4.
extern const Scaler_Cores Scaler_Cores_b5g6r5_to_b4g4r4x4_Interpolated;

// Orientation flags: bits 0-1 clockwise quarter turns of the source, bit 2 a left-right mirror before them.
constexpr uint32_t Scaler_Flags_TurnMask = 3;
constexpr uint32_t Scaler_Flags_Mirror = 4;

struct Scaler_Params {
  const uint8_t *source;
  uint32_t sourceWidth;
  uint32_t sourceHeight;
  int32_t sourceStride;
  uint8_t *destination;  // the window's first pixel
  uint32_t scaledWidth;  // of the whole scaled image, after the turn
  uint32_t scaledHeight;
  int32_t destinationStride;
  int32_t windowX;  // inside the scaled image
  int32_t windowY;
  uint32_t windowWidth;
  uint32_t windowHeight;
  uint32_t flags;
  const Scaler_Cores *cores;
};

struct Scaler_CacheSlot {
  Scaler_ReleaseFn release;
  Scaler_TableState *state;
};

// The tables of the two passes, kept for the next call with the same request.
struct Scaler_CacheHandle {
  Scaler_CacheSlot slots[2];
};

// Scales the source and writes the window; 0, or 1 when memory runs out. A handle pointer holding null gets
// a new handle; on failure the handle (the caller's too) is released and the pointer cleared. Without a
// handle pointer the tables are built for this call only. An empty window or source writes nothing.
long Scaler_scale(const Scaler_Params *params, Scaler_CacheHandle **handle);
// Releases the tables and the handle and clears the pointer; null is ignored.
void Scaler_CacheHandle_invalidate(Scaler_CacheHandle **handle);
// The same with the window given in the unturned (logical) view, and further orientation flags.
long Scaler_scaleLogical(const Scaler_Params *params, Scaler_CacheHandle **handle, uint32_t extraFlags);
uint32_t Scaler_Flags_combine(uint32_t a, uint32_t b);
// Scales a g8 or b5g6r5 bitmap into a destination of the same format, whose rotated extent is the window at
// (windowX, windowY) of the scaled image and whose rotation turns the source; 264 for other formats.
long Wasp_Bitmap_scaleRot(WenaxContext *context, const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                          Wasp_Bitmap *destination, int32_t windowX, int32_t windowY, uint32_t extraFlags);
// A reference count held by the complex-fill service: the first call allocates the counter (1 on failure).
long Scaler_initialise(int32_t **token);
void Scaler_finalise(int32_t **token);

// Table preparation (reusing a state whose key matches) and its release.
long Scaler_Pre_Interpolated(Scaler_TableState **state, uint32_t sourceLength, uint32_t scaledLength,
                             int32_t windowOffset, uint32_t windowLength, int32_t *firstSample, uint32_t *sampleCount);
void Scaler_Post_Interpolated(Scaler_TableState *state);
// The cubic weights: 32 × (1 - 3t² + 2t³) + 0.5 truncated, for t a 16-bit fraction; and the reducing weight
// 32 × (D / S) × (1 - 3d² + 2d³) with 24 fraction bits, for d a 24-bit fraction of an output width.
int32_t Scaler_Inter_filter_up16(uint32_t t16);
int64_t Scaler_Inter_filter_down16(uint32_t d24, uint32_t scaledLength, uint32_t sourceLength);

// The cores.
void Scaler_g8_ScaleUp(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                       int32_t);
void Scaler_g8_ScaleDown(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                         int32_t);
void Scaler_b5g6r5_ScaleUp(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                           int32_t);
void Scaler_b5g6r5_ScaleDown(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                             int32_t);
void Scaler_g8_ScaleUpXD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                         int32_t);
void Scaler_g8_ScaleDownXD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                           int32_t);
void Scaler_b5g6r5_ScaleUpXD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, uint32_t, int32_t, int32_t, int32_t,
                             int32_t);
void Scaler_b5g6r5_ScaleDownXD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, uint32_t, int32_t, int32_t,
                               int32_t, int32_t);
void Scaler_b4g4r4x4_ScaleUpXD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, uint32_t, int32_t, int32_t,
                               int32_t, int32_t);
void Scaler_b4g4r4x4_ScaleDownXD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, uint32_t, int32_t, int32_t,
                                 int32_t, int32_t);
void Scaler_g8_ScaleUpYD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                         int32_t);
void Scaler_g8_ScaleDownYD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                           int32_t);
void Scaler_b5g6r5_ScaleUpYD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t, int32_t,
                             int32_t);
void Scaler_b5g6r5_ScaleDownYD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t,
                               int32_t, int32_t);
void Scaler_b4g4r4x4_ScaleUpYD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t,
                               int32_t, int32_t);
void Scaler_b4g4r4x4_ScaleDownYD(const uint8_t *, uint8_t *, const uint8_t *, uint32_t, int32_t, int32_t, uint32_t,
                                 int32_t, int32_t);

// ---------------------------------------------------------------------------------------------
// Scaling by quality.
// ---------------------------------------------------------------------------------------------

// The destination receives the window of its own size at (windowX, windowY) of the scaled image. Quality
// 2 tries the Mitchell filter, quality 1 (or 2 when that fails) interpolation or averaging, and anything
// else (or a failure) nearest sampling; same-size scaling is a nearest-sample copy. 0, or the last
// scaler's error.
long Wasp_Bitmap_scale(WenaxContext *context, const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                       Wasp_Bitmap *destination, int32_t windowX, int32_t windowY, int32_t quality);
// The y-up source box that a y-up destination box of the scaled image needs.
void Wasp_Bitmap_calcScaleInputSubarea(int32_t sourceWidth, int32_t sourceHeight, int32_t scaledWidth,
                                       int32_t scaledHeight, const BoundingBox *destinationBox, BoundingBox *sourceBox);
// Scales a bitmap holding only the sub-area (y-up, none for all) of a source of the full size, as if it lay
// in the whole source. Reads stay inside the sub-area bitmap; a sub-area smaller than what
// Wasp_Bitmap_calcScaleInputSubarea names repeats its edge pixels.
long Wasp_Bitmap_scaleSubarea(WenaxContext *context, int32_t sourceWidth, int32_t sourceHeight,
                              const BoundingBox *subarea, const Wasp_Bitmap *subareaBitmap, int32_t scaledWidth,
                              int32_t scaledHeight, const BoundingBox *destinationBox, Wasp_Bitmap *destination,
                              int32_t quality);

// The three scalers: 0, 1 (memory), 270 (formats) or 271 (sizes they do not handle).
long fast_mitchell_scale_bitmap(const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                                Wasp_Bitmap *destination, int32_t windowY, int32_t windowX);
long interp_scale_bitmap(const uint8_t *sourcePixels, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                         uint8_t *destinationPixels, int32_t scaledWidth, int32_t scaledHeight,
                         int32_t destinationStride, int32_t windowWidth, int32_t windowHeight, int32_t windowX,
                         int32_t windowY, int32_t sourceFormat, int32_t destinationFormat);
long vsimple_scale_bitmap(const Wasp_Bitmap *source, int32_t scaledWidth, int32_t scaledHeight,
                          Wasp_Bitmap *destination, int32_t windowY, int32_t windowX);

// Mitchell-Netravali weights in 1024ths for one output: w0 left of the pair, w1 and w2 the pair, w3 right of
// it; the top bit of w3 moves the taps one sample on after this output (the weight is the other 31 bits).
struct Wasp_MScaler_Weights {
  int32_t w[4];
};
// The weights for a fraction t of a sample (0 <= t < 1).
void Wasp_MScaler_up_weights(double t, Wasp_MScaler_Weights *out);
// Records for outputs firstOutput to endOutput - 1 of an axis; returns the first source sample of the first
// record's taps and gives the last tap's sample.
int32_t mk_contrib_up(uint32_t scaledLength, uint32_t firstOutput, uint32_t endOutput, Wasp_MScaler_Weights *records,
                      uint32_t sourceLength, int32_t *endSample);
// Code tables without a cache, with the weights of the cached ones. The up builder fills count codes and
// returns the first sample; the down builder returns new codes (freed with Pal_Mem_free) or null when memory
// runs out, and gives their number.
int32_t Wasp_Scaler_make_contrib_up(uint8_t *codes, uint32_t sourceLength, uint32_t scaledLength, uint32_t firstOutput,
                                    uint32_t count, uint32_t *samplesSpanned);
uint8_t *Wasp_Scaler_make_contrib_down(uint32_t sourceLength, uint32_t scaledLength, uint32_t firstOutput,
                                       uint32_t count, int32_t *firstSample, uint32_t *samplesSpanned,
                                       size_t *codeCount);
int32_t Scaler_filter_up16(uint32_t t16);
int64_t Scaler_filter_down16(uint32_t d24, uint32_t scaledLength, uint32_t sourceLength);
// The ceiling of log2; 0 for 0 and 1.
int32_t ceillog2(uint32_t value);
