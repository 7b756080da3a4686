// Figures: one drawing operation as data. A shape (a path, a clip mask, the whole screen or an edge
// buffer) with a fill (a colour, a bitmap, or a bitmap made on demand) and an alpha (one value, a mask
// bitmap, or a mask made on demand), drawn onto a screen through a render target, optionally through effect
// chains, with the span plotter chosen once per screen format and kept in the figure. A figure and the
// screen it is drawn on are used by one thread at a time.
#pragma once

#include "wasp/clip_mask.h"
#include "wasp/edge_buffer.h"
#include "wasp/scan.h"
#include "wasp/screen.h"
#include "wasp/types.h"

#include <cstdint>

struct Wasp_Bitmap;
struct Wasp_EffectNode;
struct Wasp_Plotter;

constexpr int32_t Wasp_Figure_Path = 0;
constexpr int32_t Wasp_Figure_ClipMask = 1;
constexpr int32_t Wasp_Figure_Screen = 2;
constexpr int32_t Wasp_Figure_EdgeBuffer = 3;

// Fill and alpha kinds.
constexpr int32_t Wasp_Figure_Value = 0;   // a colour, or one alpha value
constexpr int32_t Wasp_Figure_Bitmap = 1;  // a bitmap, or a mask bitmap
constexpr int32_t Wasp_Figure_Made = 2;    // made on demand

// Makes a bitmap covering the clip box (screen pixels, y up) as it leaves the call, and gives its pixel
// format; an alpha maker may give none (full opacity). The figure box is the shape's whole box.
typedef long (*Wasp_FigureMakerFn)(void *user, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *clip,
                                   const BoundingBox *figureBox, int32_t xOrigin, int32_t yOrigin,
                                   Wasp_Screen *screen, int32_t resolution);
// Gives back what the maker made (null when it made nothing or was not called).
typedef void (*Wasp_FigureReleaserFn)(void *user, Wasp_Bitmap *bitmap);

struct Wasp_FigureMaker {
  Wasp_FigureMakerFn maker;
  Wasp_FigureReleaserFn releaser;
  void *user;
};

// A bitmap placed at an offset from the target origin.
struct Wasp_FigureBitmap {
  const Wasp_Bitmap *bitmap;
  int32_t x;
  int32_t y;
};

struct Wasp_FigureAlphaValue {
  int32_t format;  // 1: g8
  uint8_t value;
};

struct Wasp_Figure {
  int32_t kind;
  union {
    Wasp_FigurePath path;
    Wasp_FigureMask mask;
    Wasp_FigureEdges edges;
  } object;
  int32_t fillKind;
  union {
    Wasp_Colour colour;
    Wasp_FigureBitmap bitmap;
    Wasp_FigureMaker made;
  } fill;
  int32_t alphaKind;
  union {
    Wasp_FigureAlphaValue value;
    Wasp_FigureBitmap mask;
    Wasp_FigureMaker made;
  } alpha;
  // The plotter last chosen and the screen formats it was chosen for; whoever changes the fill or alpha
  // formats clears it.
  const Wasp_Plotter *cachedPlotter;
  int32_t cachedScreenFormat;
  int32_t cachedScreenAlphaFormat;
};

// The screen a figure draws on, the clip box in screen pixels (or none) and the origin its coordinates,
// fill offsets and mask offsets are relative to.
struct Wasp_Target {
  Wasp_Screen *screen;
  BoundingBox *clip;
  int32_t xOrigin;
  int32_t yOrigin;
};

// 0 or 1. A new figure is the whole screen, black, at alpha 0: it draws nothing until its alpha is set.
long Wasp_Figure_create(Wasp_Figure **out);
// Frees the record only.
void Wasp_Figure_destroy(Wasp_Figure *figure);
// Draws the figure: 0; 1 out of memory; 265 when no plotter serves its formats; 8 for a kind it does not
// know or a made bitmap that does not cover what it was asked for; the errors of preparing, making,
// effects and display unchanged. The releasers run on every return once a figure with some alpha is
// drawn.
long Wasp_Figure_display(Wasp_Figure *figure, const Wasp_EffectNode *fillEffects, const Wasp_EffectNode *alphaEffects,
                         const Wasp_Target *target);
// Whether screen pixel (px, py) is covered; 0 or an error (8 for an edge-buffer figure, which has no hit
// test).
long Wasp_Figure_checkPoint(Wasp_Figure *figure, int32_t xOrigin, int32_t yOrigin, Wasp_Screen *screen, int32_t px,
                            int32_t py, int32_t *hit);
// Intersects box with what a bitmap fill or a mask can reach; 0.
long Wasp_Figure_getVisibleBBox(const Wasp_Figure *figure, int32_t xOrigin, int32_t yOrigin, BoundingBox *box);
