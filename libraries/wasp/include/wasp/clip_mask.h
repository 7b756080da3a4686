// Clip masks: a path rendered once, at level 3 and through the context's edge-tuning table, into
// run-length coded 8-bit coverage at a screen's resolution, to be drawn many times at different places as
// a figure. Glyphs are drawn this way; the two relief options give engraved and embossed text.
//
// Run data: 16-bit little-endian words per row, each at an even offset. Bits 13-14 give the kind: 0 a full
// run of bits 0-12 pixels; 1 an empty run; 2 a literal run of bits 0-12 pixels followed by as many coverage
// bytes (and a filler byte after an odd count); 3 a repeated value, bits 8-12 the pixel count - 1 and bits
// 0-7 the coverage. Bit 15 marks the row's last word: pixels after it are left alone.
//
// A mask is immutable once made and may be drawn from several threads onto different screens; making one
// uses the screen's scratch state.
#pragma once

#include "wasp/scan.h"
#include "wasp/scanconv.h"
#include "wasp/types.h"

#include <cstdint>

struct Wasp_Screen;
struct Wasp_Plotter;

struct Wasp_ClipMask {
  uint16_t width;
  uint16_t height;
  int16_t x0;  // left column at origin (0, 0), in device pixels
  int16_t y0;  // bottom row
  uint32_t resolution;  // bits 0-28 the dots per inch it was made for; Wasp_ClipMask_Packed
  int64_t *rowTable;    // height entries, top row first
  uint64_t rowTableSize;
  uint8_t *runs;  // null when the mask has no runs
  uint64_t runSize;
};

// The row table and run data lie in the header's block and are not freed on their own.
constexpr uint32_t Wasp_ClipMask_Packed = 1u << 29;
constexpr uint32_t Wasp_ClipMask_ResolutionMask = Wasp_ClipMask_Packed - 1;
// The row-table value of a row with nothing to draw.
constexpr int64_t Wasp_ClipMask_EmptyRow = int64_t{1} << 31;

// Run word fields.
constexpr uint16_t Wasp_ClipMask_Full = 0x0000;
constexpr uint16_t Wasp_ClipMask_Empty = 0x2000;
constexpr uint16_t Wasp_ClipMask_Literal = 0x4000;
constexpr uint16_t Wasp_ClipMask_Repeat = 0x6000;
constexpr uint16_t Wasp_ClipMask_KindMask = 0x6000;
constexpr uint16_t Wasp_ClipMask_CountMask = 0x1FFF;
constexpr uint16_t Wasp_ClipMask_RowEnd = 0x8000;
constexpr int32_t Wasp_ClipMask_MaxRun = 8191;

// The run space the first block holds beyond the header and row table.
constexpr uint64_t Wasp_ClipMask_InitialRunBytes = 1024;

// Relief options: subtract a copy moved one pixel left and up (the right and lower rims stay), or one
// moved right and down (the left and upper rims stay).
constexpr int32_t Wasp_ClipMask_ReliefLeftUp = 2;
constexpr int32_t Wasp_ClipMask_ReliefRightDown = 4;

// The figure object of a clip-mask figure: the mask is drawn with its origin moved by (x, y) in units per
// inch.
struct Wasp_FigureMask {
  const Wasp_ClipMask *mask;
  int32_t units;
  int32_t x;
  int32_t y;
};

// Renders the path figure into a new mask at the screen's resolution, with the relief of options bits
// 1-2: 0; 1 out of memory; 266 when it covers nothing, or when its size or place does not fit the mask's
// 16-bit fields; errors of preparation and scan conversion pass through.
long Wasp_ClipMask_createFromPath(Wasp_ClipMask **out, const Wasp_FigurePath *pathObject, Wasp_Screen *screen,
                                  int32_t options);
// The same from a level 3 edge buffer whose rows, bottom first, cover the pixel box (a kept buffer's own
// box, or the box a transient one was made for); 8 when the buffer has fewer rows than the box.
long Wasp_ClipMask_createFromEdgeBuffer(Wasp_ClipMask **out, const Wasp_EdgeBuffer *edgeBuffer,
                                        const BoundingBox *box, Wasp_Screen *screen, int32_t options);
// Encodes rows of a level 3 edge buffer from rowEntry (its bottom row not yet encoded) into the row table
// from rowSlot upwards and the run area from *cursor, until every row is done or the area is full; the
// unfinished row is left for the next call (rowsLeft says how many remain).
void Wasp_ClipMask_fromEdgeBuffer(uint32_t *const *rowEntry, int64_t *rowSlot, uint8_t **cursor,
                                  const uint8_t *runStart, const uint8_t *runEnd, int32_t width, int32_t *rowsLeft,
                                  int32_t evenOdd, int32_t aa, const uint8_t *tuningTable);
// Copies the mask into one block laid out header, row table, run data (bit 29 set); the block must hold
// Wasp_ClipMask_packedSize bytes.
void Wasp_ClipMask_pack(void *block, const Wasp_ClipMask *mask);
uint64_t Wasp_ClipMask_packedSize(const Wasp_ClipMask *mask);
// Null is ignored.
void Wasp_ClipMask_destroy(Wasp_ClipMask *mask);

// The clip-mask figure kind: prepare gives 267 for a mask made at another resolution and 8 for a place
// without units; display always succeeds.
long Wasp_ClipMask_prepare(const Wasp_FigureMask *object, Wasp_Screen *screen, int32_t x, int32_t y,
                           Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box);
long Wasp_ClipMask_display(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                           void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *tuningTable,
                           uint8_t *dstAlpha, int32_t dstAlphaStride);
// Whether the one pixel the figure was prepared for is at least half covered.
long Wasp_ClipMask_checkPoint(Wasp_PreparedFigure *prepared, int32_t x, int32_t y, int32_t *hit);
void Wasp_ClipMask_plot(uint8_t *dst, int32_t dstStride, const int64_t *rowEntries, const uint8_t *runs, int32_t xSkip,
                        int32_t width, int32_t rows, void *fill, int32_t fillStride, void *alpha, int32_t alphaStride,
                        const Wasp_Plotter *plotter, uint8_t *dstAlpha, int32_t dstAlphaStride);
// The coverage of column x of row y (counted from the top) of the mask, 0 outside it; hit is set when it
// is at least half.
void Wasp_ClipMask_hit(const Wasp_ClipMask *mask, int32_t y, int32_t x, int32_t *hit);
