// Vector paths: the one path type of the engine. Layout, PDF export, metafiles, charts, drawings and glyph
// outlines build their shapes as Wasp_Path objects; the rasteriser, the stroker and the PDF writer read
// them back through one element walker.
//
// An uncompressed path is a sequence of elements, each a tag word followed by (tag & 3) points of two
// signed 32-bit words (x then y) in the path's own units:
//   9 move (1 point), 1 gap (1: an edge when filled, never stroked or dashed), 5 line (1),
//   6 quadratic (2: control, end), 7 cubic (3: control, control, end), 4 close (0).
// Readers look at tag & 15 only. The start point of an element that follows an element with points lies in
// the three words just before its points (x, y, then the element's own tag), and handlers read it there.
//
// Wasp_Path_compress rewrites a finished path in place as a delta-coded bit stream (state 7); such a path,
// and one packed with Wasp_Path_pack, is only walked, measured, expanded, transformed or freed, never
// built on. All operations return 0, or 1 when memory runs out, unless said otherwise. A path has no lock:
// one thread builds it; finished paths may be walked by several threads at once.
#pragma once

#include "wasp/types.h"

#include <cstdint>
#include <cstdio>

struct WenaxContext;

// Element tags.
constexpr int32_t Wasp_Path_Gap = 1;
constexpr int32_t Wasp_Path_Close = 4;
constexpr int32_t Wasp_Path_Line = 5;
constexpr int32_t Wasp_Path_Quadratic = 6;
constexpr int32_t Wasp_Path_Cubic = 7;
constexpr int32_t Wasp_Path_Move = 9;

// Builder states.
constexpr int32_t Wasp_Path_StateNone = 0;  // no open subpath
constexpr int32_t Wasp_Path_StateMove = 1;  // an open subpath holding only its move
constexpr int32_t Wasp_Path_StateGap = 2;
constexpr int32_t Wasp_Path_StateLine = 3;
constexpr int32_t Wasp_Path_StateQuadratic = 4;
constexpr int32_t Wasp_Path_StateCubic = 5;
constexpr int32_t Wasp_Path_StateCompressed = 7;

// The resolution that layout, PDF export and table borders use: 16.16 inches.
constexpr int32_t Wasp_Path_DefaultResolution = 0x10000;

struct Wasp_Path {
  int32_t *end;           // just past the last used word
  int32_t *buffer;        // owned by the path (by the block's owner for a packed path)
  int32_t *subpathStart;  // the coordinates of the move that opened the current subpath
  int32_t capacity;       // words allocated
  int32_t count;          // elements
  int32_t resolution;     // coordinate units per inch
  int32_t state;
  int32_t currentX;  // where an implicit move goes: the end of the last element added
  int32_t currentY;
};

// One walk handler: the element's points, the walker's user data, the previous point (none before the
// first element with points) and the start of the open subpath (none when none is open). A non-zero
// result stops the walk and is returned.
typedef long (*Wasp_Path_ElementFn)(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);

// Sixteen slots indexed by tag & 15. Slot 0 is called once after the last element, with no points, when
// the path ends with a subpath open. An empty slot skips its elements (slot 0: nothing at an open end).
struct Wasp_Path_ElementFns {
  Wasp_Path_ElementFn fns[16];
};

// The handler for slots without meaning (2, 3, 8, 10 to 15): returns 259.
long Wasp_Path_processElementsBadTag(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);

// Lifetime and bookkeeping.
long Wasp_Path_create(Wasp_Path **out, int32_t resolution);
void Wasp_Path_destroy(Wasp_Path *path);
void Wasp_Path_clear(Wasp_Path *path);
bool Wasp_Path_isEmpty(const Wasp_Path *path);
int32_t *Wasp_Path_getInternalData(const Wasp_Path *path);
int32_t Wasp_Path_getInternalDataSize(const Wasp_Path *path);  // words used, compressed or not
// Drops a trailing lone move, then shrinks the buffer to the words used (a failed shrink keeps it).
long Wasp_Path_complete(Wasp_Path *path);
// Drops a trailing lone move and compresses in place (state 7); the buffer is then cut to the words used.
// 1 when memory runs out for the one word the stream may need beyond the elements; the path is then
// unchanged.
long Wasp_Path_compress(Wasp_Path *path);
// A copy with a buffer of exactly the words used; null for a null source or when memory runs out.
Wasp_Path *Wasp_Path_copy(const Wasp_Path *path);
// Grows the destination to hold the source (ten times its words for a compressed source), ahead of
// Wasp_Path_transform.
long Wasp_Path_ensureSpaceForCopy(Wasp_Path *destination, const Wasp_Path *source);
// Copies the header and the used words into the caller's block (8-byte aligned), points the copy into the
// block and returns the address just after the words. The copy is read-only and lives with its block.
void *Wasp_Path_pack(void *block, const Wasp_Path *path);

// Building (uncompressed paths only).
long Wasp_Path_moveTo(Wasp_Path *path, int32_t x, int32_t y);
long Wasp_Path_lineTo(Wasp_Path *path, int32_t x, int32_t y);
long Wasp_Path_gapTo(Wasp_Path *path, int32_t x, int32_t y);
long Wasp_Path_quadraticTo(Wasp_Path *path, int32_t cx, int32_t cy, int32_t x, int32_t y);
long Wasp_Path_bezierTo(Wasp_Path *path, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
long Wasp_Path_close(Wasp_Path *path);
long Wasp_Path_box(Wasp_Path *path, const BoundingBox *box);
// An elliptic arc in the box from the ray towards A to the ray towards B, counterclockwise (in a y-up
// frame) or clockwise, in cubic quarter steps.
long Wasp_Path_arcTo(Wasp_Path *path, const BoundingBox *box, int32_t ax, int32_t ay, int32_t bx, int32_t by);
long Wasp_Path_clockwiseArcTo(Wasp_Path *path, const BoundingBox *box, int32_t ax, int32_t ay, int32_t bx, int32_t by);
// 1 and the last element's end point when the path has an open subpath (states 1 to 5), else 0.
int Wasp_Path_endPoint(const Wasp_Path *path, Wasp_Point *out);

// Reading and changing.
long Wasp_Path_processElements(const Wasp_Path *path, const Wasp_Path_ElementFns *fns, void *user);
long Wasp_Path_processCompressedElements(const Wasp_Path *path, const Wasp_Path_ElementFns *fns, void *user);
// The destination (which may be the source) receives the source mapped by the transform (null: identity);
// a compressed source is expanded first. The destination grows when it is too small.
long Wasp_Path_transform(Wasp_Path *destination, const Wasp_Path *source, const Wasp_Transform *transform);
// The element loop of the above: tags copied, points mapped; the words may be the same.
void Wasp_Path_transformElements(const int32_t *source, const int32_t *sourceEnd, int32_t *destination,
                                 const Wasp_Transform *transform);
void Wasp_Path_translate(Wasp_Path *path, int32_t dx, int32_t dy);
// Expands the source (compressed or not) into the destination, growing it when needed: state 0, no
// subpath start, the source's count and resolution. The destination may be the source.
long Wasp_Path_copyUncompressed(Wasp_Path *destination, const Wasp_Path *source);
// The box of the transformed path (null transform: the identity) or of the raw path, both edges inclusive;
// an empty path leaves BoundingBox_empty. The context is not used.
long Wasp_Path_getBoundingBox(WenaxContext *context, const Wasp_Path *path, const Wasp_Transform *transform,
                              BoundingBox *out);
long Wasp_Path_getRawBoundingBox(WenaxContext *context, const Wasp_Path *path, BoundingBox *out);

// 1 and the rectangle in out when the path is exactly one axis-aligned rectangle, else 0 and out unchanged.
int Wasp_Path_testRect(WenaxContext *context, const Wasp_Path *path, BoundingBox *out);
// Shortens the first and last segments of an uncompressed path in place by the given lengths (for
// arrowheads); 0, or 259 for an element it cannot handle (a quadratic among them), with nothing changed.
long Wasp_Path_moveArrowHeads(Wasp_Path *path, int32_t startLength, int32_t endLength);
// Lists the elements in readable form through the engine's formatted output (a null sink or the standard
// streams go to the debug channel).
long Wasp_Path_dump(FILE *sink, const Wasp_Path *path);
