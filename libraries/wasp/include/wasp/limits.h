// The resource limits of the raster side, in one place: the largest screen, the most intercepts one scan
// conversion may hold, the largest scratch buffer a screen may grow to and the most dashes of one path. Each has a property that
// changes it (0 or an absent properties store takes the default). Work beyond a limit is refused with
// error 1 before anything is allocated for it.
#pragma once

#include <cstdint>

struct WenaxContext;

// Pixels of one screen plane (width × height); 16,384 × 16,384 by default, four times a 600 dpi A3 page.
inline constexpr const char *Wasp_MaxScreenPixelsKey = "WaspMaxScreenPixels";
constexpr uint64_t Wasp_DefaultMaxScreenPixels = uint64_t{1} << 28;
// The longest side of a screen: strides and sub-scanline counts are 32-bit.
constexpr int32_t Wasp_MaxScreenSide = 1 << 20;

// Intercept words one scan conversion may reserve (4 bytes each): the bound the counting pass finds.
inline constexpr const char *Wasp_MaxInterceptsKey = "WaspMaxIntercepts";
constexpr uint64_t Wasp_DefaultMaxIntercepts = uint64_t{1} << 26;

// Bytes one scratch buffer of a screen may grow to.
inline constexpr const char *Wasp_MaxScratchBytesKey = "WaspMaxScratchBytes";
constexpr uint64_t Wasp_DefaultMaxScratchBytes = uint64_t{1} << 30;

// Dashes and gaps one dashing of a path may cut: a pattern far shorter than the path would otherwise grow
// the dashed path without bound. Dashing that reaches the limit stops there with error 1.
inline constexpr const char *Wasp_MaxDashesKey = "WaspMaxDashes";
constexpr uint64_t Wasp_DefaultMaxDashes = uint64_t{1} << 20;

uint64_t Wasp_getMaxScreenPixels(WenaxContext *ctx);
uint64_t Wasp_getMaxIntercepts(WenaxContext *ctx);
uint64_t Wasp_getMaxScratchBytes(WenaxContext *ctx);
uint64_t Wasp_getMaxDashes(WenaxContext *ctx);
