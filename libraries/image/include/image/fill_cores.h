// The innermost loops of gradient fills: each writes one geometry (linear, square or circular) in one output
// form (g8, 5-6-5 or 5-5-5, plain or dithered) from one colour source (a 256-entry table or two end colours)
// into a rectangle of pixels. Square and circular fills are centred on the point (0x400000, 0x400000), the
// corner (1, 1) of the gradient square, and reach their last level at 0 and 0x800000 on either coordinate.
//
// Only a, b, c and d of the step record are read: one column right adds a to u and b to v, one row adds c to
// u and d to v. u and v are gradient coordinates on which 0x400000 is the gradient's full length. The first
// row written is the last row in memory (the bottom row of a y-up bitmap) and rows proceed towards lower
// addresses; (uStart, vStart) belong to that row's first pixel. Strides are in bytes.
//
// Tables hold the finished pixel (g8 bytes or 16-bit pixels), or for the dithered cores the colour in the
// dithered spread form with four fraction bits per channel. Two-colour cores take start = the first colour's
// spread form shifted left by 5 and step = the second colour's spread form minus the first's (both wrapping
// 32-bit values); the g8 two-colour cores take the first grey × 256 and the difference of the greys.
// The 5-6-5 spread form is blue 0-4, red 11-15, green 21-26; the 5-5-5 form keeps the pixel's bits 0-4 and
// 10-14 in place and its bits 5-9 in 21-25, so the 5-5-5 cores serve both channel orders. The dither tables
// are 32 × 32; ditherX and ditherY select the first pixel's entry. The radius table is 17 × 17.
//
// Two-colour levels run from the first colour to the second itself: 0 to 32 for the 16-bit cores and 0 to 256
// for the g8 cores, in every geometry.
//
// Every core returns 0; sizes that are not positive write nothing.
#pragma once

#include <cstdint>

#include "wasp/types.h"

// The spread masks of the two 16-bit layouts.
constexpr uint32_t ComplexFill_spreadMask565 = 0x07E0F81F;
constexpr uint32_t ComplexFill_spreadMask555 = 0x03E07C1F;

long ComplexFill_LinearFill_Core8(const Wasp_Transform *step, void *target, int32_t uStart, const uint8_t *table,
                                  int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core8_2(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                    uint32_t colourStep, int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core565(const Wasp_Transform *step, void *target, int32_t uStart, const uint16_t *table,
                                    int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core565_2(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                      uint32_t colourStep, int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core555(const Wasp_Transform *step, void *target, int32_t uStart, const uint16_t *table,
                                    int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core555_2(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                      uint32_t colourStep, int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core_b5g6r5_D(const Wasp_Transform *step, void *target, int32_t uStart,
                                          const uint32_t *table, const uint32_t *dither, int32_t ditherX,
                                          int32_t ditherY, int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core_b5g6r5_2_D(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                            uint32_t colourStep, const uint32_t *dither, int32_t ditherX,
                                            int32_t ditherY, int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core_r5g5b5x1_D(const Wasp_Transform *step, void *target, int32_t uStart,
                                            const uint32_t *table, const uint32_t *dither, int32_t ditherX,
                                            int32_t ditherY, int32_t height, int32_t width, int32_t stride);
long ComplexFill_LinearFill_Core_r5g5b5x1_2_D(const Wasp_Transform *step, void *target, int32_t uStart, uint32_t start,
                                              uint32_t colourStep, const uint32_t *dither, int32_t ditherX,
                                              int32_t ditherY, int32_t height, int32_t width, int32_t stride);

long ComplexFill_SquareFill_Core8(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                  const uint8_t *table, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core8_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    uint32_t start, uint32_t colourStep, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core565(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    const uint16_t *table, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core565_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      uint32_t start, uint32_t colourStep, int32_t height, int32_t width,
                                      int32_t stride);
long ComplexFill_SquareFill_Core555(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    const uint16_t *table, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core555_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      uint32_t start, uint32_t colourStep, int32_t height, int32_t width,
                                      int32_t stride);
long ComplexFill_SquareFill_Core_b5g6r5_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                          const uint32_t *dither, int32_t ditherX, int32_t ditherY,
                                          const uint32_t *table, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core_b5g6r5_2_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                            const uint32_t *dither, int32_t ditherX, int32_t ditherY, uint32_t start,
                                            uint32_t colourStep, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core_r5g5b5x1_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                            const uint32_t *dither, int32_t ditherX, int32_t ditherY,
                                            const uint32_t *table, int32_t height, int32_t width, int32_t stride);
long ComplexFill_SquareFill_Core_r5g5b5x1_2_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                              const uint32_t *dither, int32_t ditherX, int32_t ditherY, uint32_t start,
                                              uint32_t colourStep, int32_t height, int32_t width, int32_t stride);

long ComplexFill_CircularFill_Core8(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                    const uint16_t *radius, const uint8_t *table, int32_t height, int32_t width,
                                    int32_t stride);
long ComplexFill_CircularFill_Core8_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      const uint16_t *radius, uint32_t start, uint32_t colourStep, int32_t height,
                                      int32_t width, int32_t stride);
long ComplexFill_CircularFill_Core565(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      const uint16_t *radius, const uint16_t *table, int32_t height, int32_t width,
                                      int32_t stride);
long ComplexFill_CircularFill_Core565_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                        const uint16_t *radius, uint32_t start, uint32_t colourStep, int32_t height,
                                        int32_t width, int32_t stride);
long ComplexFill_CircularFill_Core555(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                      const uint16_t *radius, const uint16_t *table, int32_t height, int32_t width,
                                      int32_t stride);
long ComplexFill_CircularFill_Core555_2(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                        const uint16_t *radius, uint32_t start, uint32_t colourStep, int32_t height,
                                        int32_t width, int32_t stride);
long ComplexFill_CircularFill_Core_b5g6r5_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                            const uint32_t *dither, const uint16_t *radius, int32_t ditherX,
                                            int32_t ditherY, const uint32_t *table, int32_t height, int32_t width,
                                            int32_t stride);
long ComplexFill_CircularFill_Core_b5g6r5_2_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                              const uint32_t *dither, const uint16_t *radius, int32_t ditherX,
                                              int32_t ditherY, uint32_t start, uint32_t colourStep, int32_t height,
                                              int32_t width, int32_t stride);
long ComplexFill_CircularFill_Core_r5g5b5x1_D(const Wasp_Transform *step, void *target, int32_t uStart, int32_t vStart,
                                              const uint32_t *dither, const uint16_t *radius, int32_t ditherX,
                                              int32_t ditherY, const uint32_t *table, int32_t height, int32_t width,
                                              int32_t stride);
long ComplexFill_CircularFill_Core_r5g5b5x1_2_D(const Wasp_Transform *step, void *target, int32_t uStart,
                                                int32_t vStart, const uint32_t *dither, const uint16_t *radius,
                                                int32_t ditherX, int32_t ditherY, uint32_t start, uint32_t colourStep,
                                                int32_t height, int32_t width, int32_t stride);
