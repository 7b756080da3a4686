// Worksheet grids on the page: the records a laid-out grid leaves in its display object (cell fills, border
// lines and rulers), their bands and quadrilaterals, the grid object's draw, cost and bounding-box
// operations, the quadrilaterals the PDF writer fills, the cursor through which search and selection read
// the cell texts, and the layout of a grid object.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;
struct CompactTable;
struct CompactTable_CellAddress;
struct Edr_Layout_StaticObject;
struct Edr_Layout_CompactTablePart;
struct Layout_State;
struct ObjInfo;
struct Renderer_Target;
struct Renderer_Options;
struct SharedPath;

// One cell fill: its RGBA colour (red in the lowest byte) and its four corners, bottom-left, bottom-right,
// top-right, top-left (y points up), in 16.16 inches.
struct Layout_CompactTable_BackgroundRecord {
  uint32_t colour;
  Wasp_Point corners[4];
};

struct Layout_CompactTable_Background {
  int32_t count;
  Layout_CompactTable_BackgroundRecord *records;  // owned
};

// The style word of a straight border: line style × 16 + end codes, bits 0 and 1 the start end and bits 2
// and 3 the far end (2 square, 1 and 0 mitred one way or the other).
constexpr uint32_t CompactTable_EndSquare = 2;
constexpr uint32_t CompactTable_SquareEnds = CompactTable_EndSquare | CompactTable_EndSquare << 2;

struct Layout_CompactTable_HorizontalBorder {
  uint32_t colour;
  int32_t x0;
  int32_t x1;
  int32_t y;
  int32_t width;
  uint32_t style;
};

struct Layout_CompactTable_VerticalBorder {
  uint32_t colour;
  int32_t x;
  int32_t top;
  int32_t bottom;
  int32_t width;
  uint32_t style;
};

struct Layout_CompactTable_SlopedBorder {
  uint32_t colour;
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
  int32_t width;
  int32_t lineStyle;
};

struct Layout_CompactTable_Borders {
  int32_t horizontalCount;
  Layout_CompactTable_HorizontalBorder *horizontal;  // owned
  int32_t verticalCount;
  Layout_CompactTable_VerticalBorder *vertical;  // owned
  int32_t slopedCount;
  Layout_CompactTable_SlopedBorder *sloped;  // owned
};

// The grid's rulers: the column edges (counted from the right in a right-to-left grid) and the row bottoms,
// with the half widths of the first vertical and horizontal borders.
struct Layout_CompactTable_Rulers {
  int32_t rightToLeft;
  int32_t columnCount;
  int32_t *columnEdges;  // owned, columnCount of them
  int32_t rowCount;
  int32_t *rowBottoms;  // owned, rowCount of them
  int32_t columnHalfWidth;
  int32_t rowHalfWidth;
};

// Border widths of the layout, in 16.16 inches.
namespace compact_layout {
constexpr int32_t kStraightWidth = 1638;
constexpr int32_t kStraightDoubleWidth = 3276;
constexpr int32_t kSlopedWidth = 819;
constexpr int32_t kSlopedDoubleWidth = 1638;
constexpr int32_t kTextInset = 1747;             // 0.027 inch inside a cell's left and right edges
constexpr int32_t kUnlimitedWidth = 0x1FFFFFFF;  // a text width without limit
constexpr int32_t kMaxHashes = 16;               // the '#' a numeric cell too narrow for its text shows at most
constexpr int32_t kFillYield = 32;               // fills between two yields
constexpr int32_t kRowLineYield = 128;
constexpr int32_t kColumnLineYield = 256;
constexpr int32_t kDoubleStyle = 6;
constexpr int32_t kGridZorder = INT32_MIN + 1;  // behind the cell texts
constexpr int32_t kTextZorder = 3;
}  // namespace compact_layout

// A quadrilateral: four corners.
struct CompactTable_Quad {
  Wasp_Point p[4];
};

void Layout_CompactTable_Background_destroy(Layout_CompactTable_Background *background);
void Layout_CompactTable_Borders_destroy(Layout_CompactTable_Borders *borders);
void Layout_CompactTable_Rulers_destroy(Layout_CompactTable_Rulers *rulers);

// The half width a line of the style is drawn with for the width w.
int32_t CompactTable_getLineHalfWidth(int32_t lineStyle, int32_t width);

// The band of a straight or sloped border.
void DisplayList_CompactTable_calculateHorizontalBorderPoints(const Layout_CompactTable_HorizontalBorder *border,
                                                              CompactTable_Quad *quad);
void DisplayList_CompactTable_calculateVerticalBorderPoints(const Layout_CompactTable_VerticalBorder *border,
                                                            CompactTable_Quad *quad);
void DisplayList_CompactTable_calculateSlopedBorderPoints(const Layout_CompactTable_SlopedBorder *border,
                                                          CompactTable_Quad *quad);
// The middle third of a double border's band (corners in band order), between the points one third and
// two thirds of the way across it at both ends.
void CompactTable_doubleLineMiddle(const CompactTable_Quad *band, CompactTable_Quad *middle);
// The two outer thirds of a double border's band, the lines a non-zero fill shows.
void CompactTable_doubleLineOuter(const CompactTable_Quad *band, CompactTable_Quad outer[2]);
// Adds the middle third of the band, transformed, to the shared-path list when its box meets the clip box.
long processDoubleLine(const CompactTable_Quad *band, const BoundingBox *clip, const Wasp_Transform *transform,
                       uint32_t colour, SharedPath **list);

// The grid object's operations.
long CompactTable_draw(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                       const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                       uint64_t *report);
long CompactTable_cost(WenaxContext *ctx, Edr_Layout_StaticObject *object, const BoundingBox *visible,
                       const Wasp_Transform *transform, Renderer_Target *target, const Renderer_Options *options,
                       int32_t *cost);
long CompactTable_getBBox(WenaxContext *ctx, Edr_Layout_StaticObject *object, BoundingBox *box);

// The quadrilaterals the PDF writer fills, in layout space: every fill, then every horizontal, vertical
// and sloped border; a double border gives its two outer thirds, which a non-zero fill shows as two lines.
// With a box (in the grid's own space), straight borders whose bands lie wholly above, below or beside it
// are passed over unmade: a piece of a long grid page walks its many lines at little cost.
typedef long (*CompactTable_QuadFn)(void *user, uint32_t colour, const Wasp_Point corners[4]);
long CompactTable_forEachQuad(const Edr_Layout_CompactTablePart *grid, const BoundingBox *within,
                              CompactTable_QuadFn fn, void *user);

// The extraction cursor over the cells' texts: a cell's pieces are its text and the texts chained behind it.
struct Layout_CompactTable_Extract {
  CompactTable *grid;
  uint32_t cell;
  uint32_t piece;
};
// A cursor at the first cell; null when the object shows no grid or memory runs out.
Layout_CompactTable_Extract *Layout_CompactTable_startExtract(const Edr_Layout_StaticObject *object);
// 0 with the next piece (the cell's own text, not a copy), 1 at the end, 2 when the position is in no piece
// from the cursor on; with a position the cursor first moves to the piece holding it.
long Layout_CompactTable_extractText(Layout_CompactTable_Extract *cursor, const char16_t **text, int32_t *length,
                                     int32_t *cell, int32_t *piece, const char16_t *position);
void Layout_CompactTable_gotoText(Layout_CompactTable_Extract *cursor, int32_t cell, int32_t piece);
void Layout_CompactTable_finishExtract(Layout_CompactTable_Extract *cursor);

// Lays the grid object of the item out into the state's display list: the cell texts and one grid object
// behind them. 0, 1 when memory runs out, or an error of a step; on failure nothing built stays.
long Layout_processCompactTable(Layout_State *state, const ObjInfo *item);

// Installs the grid's operations: the grid kind's draw, cost and box and the payloads' destruction in the
// display records' table (with the sheet names of the page titles), the layout of grid objects in layout's
// text hooks and the grid quadrilaterals in the PDF writer's walk.
void CompactLayout_installServices(void);
