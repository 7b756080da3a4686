// Building a worksheet's grid from what the worksheet reader collected: the sheet trimmed to its used
// extent, row heights and column widths, default styles of columns and rows, every border painted into the
// grid's border lines, each cached value formatted into its display text, the hand-over to the grid and the
// workbook, and at completion the grid lines and the sheet's attached objects.
#pragma once

#include <cstdint>

struct Ssml_Translate_Context;
struct CompactTable;
struct CompactTable_XF;
struct CompactTable_BorderLine;
struct CompactTable_BorderLines;
struct CompactTable_LineSegment;

// Rows kept past the last used row, and the fewest rows of a sheet; the same for columns.
constexpr uint32_t Ssml_Sheet_RowsPastUsed = 31;
constexpr uint32_t Ssml_Sheet_MinRows = 30;
constexpr uint32_t Ssml_Sheet_ColumnsPastUsed = 21;
constexpr uint32_t Ssml_Sheet_MinColumns = 10;
// The row and column counts of the largest sheet.
constexpr uint32_t Ssml_Sheet_MaxRows = 1048576;
constexpr uint32_t Ssml_Sheet_MaxColumns = 16384;
// The palette colour of grid lines, and that of the two markers of a sheet without them.
constexpr int32_t Ssml_Sheet_GridColour = 14;
constexpr int32_t Ssml_Sheet_MarkerColour = 1;

// Builds the current worksheet's grid and adds it to the workbook as the context's current sheet. 0; 16 for
// a null context; 1 out of memory; 51 on shutdown; 0x7707 for a column style beyond the XF table; else a
// callee's error. On failure the context's error and stop flag are set and what the sheet collected is
// freed.
long Ssml_Worksheet_createSheet(Ssml_Translate_Context *ctx);
// The grid lines and the attached objects of the current grid; 16 for a null context.
long Ssml_Worksheet_completeSheet(Ssml_Translate_Context *ctx);
// Paints, with force, a one-index segment of the style in the RGBA (colour index 240, no slants). With
// onlyOverGrid set and a segment already over the index, the paint happens only when that segment is a grid
// line or has the style keepStyle, and not when it has style 0 with an RGBA other than the grid colour. 16
// for a null line, 1 out of memory.
long Ssml_Worksheet_putLine(CompactTable_BorderLine *line, int32_t index, int32_t style, uint32_t rgba,
                            int onlyOverGrid, int32_t keepStyle);
// Removes the borders inside the block (style-0 segments without force) and grows the sheet's extents to it.
// 16 for a null context, grid or lines; 1 out of memory.
long Ssml_Worksheet_setInnerBordersNone(Ssml_Translate_Context *ctx, CompactTable *grid,
                                        CompactTable_BorderLines *lines, uint32_t firstRow, uint32_t lastRow,
                                        uint32_t firstColumn, uint32_t lastColumn);

namespace ssml_sheet {

// The rank of each line style 0 to 15 when two paints meet: the grid line lowest, then none, hair, dotted,
// dashed and so on up to thick and double.
extern const uint8_t lineStyleRanks[16];

// Paints the segment into the line, which stays sorted and disjoint: where they overlap the new segment wins
// with force or a strictly higher rank. 1 out of memory.
long putLine(CompactTable_BorderLine *line, const CompactTable_LineSegment *segment, int force);

// Draws the XF's four sides around the block of rows and columns into the grid's lines; slants holds the
// rotations carried at the first and second end (null for none). 1 out of memory.
long modifyBorderLines(int32_t gridStyle, CompactTable_BorderLines *lines, const CompactTable_XF *xf,
                       uint32_t firstRow, uint32_t lastRow, uint32_t firstColumn, uint32_t lastColumn,
                       const int16_t *slants);

}  // namespace ssml_sheet
