// Office Art freeform commands: one segment of a freeform path (pSegmentInfo) applied to a path with its
// vertices (pVertices), and the vertex reader behind it. Escapes go to the handler that layout installs at
// the engine's start-up; without one they add nothing.
#pragma once

#include <cstdint>

struct Wasp_Path;

// Segment commands: bits 5 to 7 of a segment's high byte.
enum : uint32_t {
  Escher_Segment_Line = 0,
  Escher_Segment_Curve = 1,
  Escher_Segment_Move = 2,
  Escher_Segment_Close = 3,
  Escher_Segment_End = 4,
  Escher_Segment_Escape = 5,
  Escher_Segment_ClientEscape = 6,
};
// The count bits of a segment word; an escape keeps its code in bits 8 to 12 and its vertex count in bits
// 0 to 7.
constexpr uint32_t Escher_Segment_CountMask = 0x1FFF;

// Sees each point, or group of three, as (x, y) pairs before it is used, and may change them in place; the
// flag is 1 for line, move and client-escape points and 0 for curve points (and the move opening a curve).
typedef void (*Escher_FreeformPointFn)(int32_t *points, int32_t count, void *user, int32_t flag);

// Handles one escape segment (the whole segment word) for the context given to the command, reading its
// vertices from the cursor.
typedef long (*Escher_FreeformEscapeFn)(void *context, Wasp_Path *path, const uint8_t **cursor, const uint8_t *end,
                                        int is32, uint32_t segment, Escher_FreeformPointFn callback, void *user);
// Installs the escape handler (null removes it).
void Escher_Direct_installFreeformEscape(Escher_FreeformEscapeFn handler);

// Applies one segment: the command byte is the segment word's high byte, the count its low 13 bits (the
// whole word may be given). Vertices are pairs of unsigned 16-bit or, with is32, signed 32-bit coordinates,
// read only while a whole point (a whole group of three for curves and client escapes) remains before the
// end; running out ends the command with 0. A line or curve on a path without a current point moves to its
// first vertex first. "End" sets *endFlag to 1 when the path holds any element. 0 or a path error.
long Escher_Direct_processFreeformCommand(uint8_t command, void *context, Wasp_Path *path, int is32, uint32_t count,
                                          const uint8_t **cursor, const uint8_t *end, int32_t *endFlag,
                                          Escher_FreeformPointFn callback, void *user);

// Reads count points from the cursor into points (2 × count words) and shows them to the callback with the
// argument as its flag. 1, with nothing read, when fewer than count points remain.
long Escher_Direct_getFreeFormCoords(const uint8_t **cursor, const uint8_t *end, int32_t *points, int32_t count,
                                     int is32, Escher_FreeformPointFn callback, void *user, int32_t argument);
