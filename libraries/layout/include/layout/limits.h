// The resource limits of the layout engine, in one place: named constants, and the properties that change
// the ones a host may want to move.
#pragma once

#include <cstdint>

struct WenaxContext;

// The most free rectangles one packer keeps. Every float can split the rectangles it overlaps into up to
// four, so a document of many small floats could otherwise grow the array without bound; placing a box
// that would pass the limit fails as out of memory. The default is far above what real pages need
// (a thousand floats leave well under a thousand rectangles); the property changes it (0 takes the
// default) when the engine starts layout.
inline constexpr const char *Layout_MaxFreeAreasKey = "LayoutMaxFreeAreas";
constexpr int32_t Layout_DefaultMaxFreeAreas = 1 << 20;

// The limit in force for every packer of the process.
int32_t Layout_getMaxFreeAreas(void);
// 0 or less restores the default.
void Layout_setMaxFreeAreas(int32_t count);
// Reads the properties of the engine context into the limits; done by Layout_initialise.
void Layout_readLimits(WenaxContext *engine);
