// Span plotters: the selection table of the supported combinations of screen, fill and alpha formats, the
// plotters for g8 and sixteen-bit screens, and the two shared alpha routines. The calling contract of the
// four span operations is in plotter_hook.h; Wasp_initialise installs Wasp_getPlotter as the context's
// plotter lookup.
#pragma once

#include "wasp/plotter_hook.h"

#include <cstdint>

// The plotter of the first table row whose key the combination makes, or null.
const Wasp_Plotter *Wasp_getPlotter(int32_t screenFormat, int32_t fillFormat, int32_t alphaFormat, int32_t bitmap,
                                    int32_t mask, int32_t screenAlpha);

// The product of two 8-bit alphas, 0 to 255.
uint32_t Wasp_Blend_alphaCombine(uint32_t a, uint32_t b);
// An r8g8b8x8 colour with each of its three low bytes multiplied by an 8-bit alpha; the fourth byte is 0.
uint32_t Wasp_Blend_alphaCol(uint32_t colour, uint32_t a);

// The plotters: screen format, fill format, c (colour) or b (bitmap), alpha format, v (value) or m (mask),
// and a final g8 for a screen with a g8 alpha plane.
extern const Wasp_Plotter Wasp_Plotter_g8_g8_c_g8_v;
extern const Wasp_Plotter Wasp_Plotter_g8_g8_c_g8_m;
extern const Wasp_Plotter Wasp_Plotter_g8_g8_b_g8_v;
extern const Wasp_Plotter Wasp_Plotter_g8_g8_b_g8_m;
extern const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_v;
extern const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g5r5x1_b_g8_m;
extern const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_v;
extern const Wasp_Plotter Wasp_Plotter_b5g5r5x1_b5g6r5_b_g8_m;
extern const Wasp_Plotter Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_v;
extern const Wasp_Plotter Wasp_Plotter_b5g5r5x1_r8g8b8x8_c_g8_m;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_b5g6r5_b_g8_m_g8;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_v_g8;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m;
extern const Wasp_Plotter Wasp_Plotter_b5g6r5_r8g8b8x8_c_g8_m_g8;
