// The outlines of the Office Art shape types: one shape type, a box and the shape's adjust values become a
// vector outline appended to the caller's path, plus the extra paths of the shapes drawn in several tones or
// with a separate leader line.
//
// The outline is built in the caller's unit in a frame whose origin is the bottom-left corner of the box,
// x to the right up to width and y upwards up to height: Office Art's downward y is mirrored. A negative
// width or height mirrors the shape about that axis through the origin (callers pass flipped shapes so).
// The caller moves the finished path into place. Nothing here keeps state: any number of threads may build
// outlines at once on their own paths.
#pragma once

#include <cstdint>

struct Wasp_Path;
struct WenaxContext;

// Adjust value number `index` (0 to 7) of the shape, or defaultValue when it has none. The result is
// truncated toward zero to a 32-bit integer.
typedef double (*Escher_GetAdjustFn)(void *adjustContext, int32_t index, double defaultValue);

// Kinds of extra path, which tell the drawer how to paint them.
enum : int32_t {
  Escher_ExtraPath_Shaded = 0,  // the shape's fill darkened or lightened by shade / unit
  Escher_ExtraPath_Line = 1,    // outline only, with the shape's line and arrowheads (callout leader lines)
  Escher_ExtraPath_Own = 2,     // the shape's own fill and line (thought bubbles)
};

// One extra path; the list holds them in the reverse of their creation order.
struct Escher_ExtraPath {
  int32_t kind;
  int32_t shade;  // unit × factor for kind 0, −1 for the others
  Wasp_Path *path;
  Escher_ExtraPath *next;
};

// Appends the outline of the shape type to `path` (which is not cleared first) and pushes its extra paths
// onto *extraPaths, which may be null only for types that make none. `unit` is the caller's integer for a
// shade factor of 1.0. The context is only used to measure paths and may be null for types that do not.
// For type 0 (a freeform) the adjust context must be the shape record, whose properties hold the geometry.
// Types without an outline and types above 202 add nothing. Returns 0, or the first failing path
// operation's error (1 when a path cannot grow), leaving what was built for the caller to destroy.
long Escher_makePath(WenaxContext *context, uint32_t type, int32_t width, int32_t height, Escher_GetAdjustFn getAdjust,
                     void *adjustContext, int32_t unit, Wasp_Path *path, Escher_ExtraPath **extraPaths);

// The default of adjust 0 of the type, in shape units (16.16 degrees for BlockArc).
int32_t Escher_getDefaultAdjust(uint32_t type);

// A new record with an empty path of resolution 0x10000, pushed at the head of the list; null when out of
// memory or when there is no list.
Escher_ExtraPath *Escher_addExtraPath(Escher_ExtraPath **list, int32_t kind, int32_t shade);
// Destroys every record of the list with its path; null is ignored.
void Escher_destroyExtraPaths(Escher_ExtraPath *list);
