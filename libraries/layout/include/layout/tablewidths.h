// Column widths of word-processing and HTML tables, in two stages: once the grid is known every cell is
// measured into per-column minimum, maximum and specified widths (with percentages and the constraints of
// spanning cells), and each time the table is laid out into a space the columns grow from their minimums
// towards the target width in a fixed order of priority. Columns never shrink below their minimum.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Object;
struct Edr_Style_Context;
struct Layout_LengthList;
struct Layout_State;
struct tableInfo;

// What a cell's content width lacks of its column: the spacing (none when borders collapse), its paddings
// and its left and right borders; nothing in the word-processing and Hangul kinds, whose cells give their
// width whole.
int32_t Layout_TableInfo_cellExtra(const tableInfo *table, const tableInfo *cell);
// What the table's columns lack of its width: its paddings, its left and right borders and the spacing.
int32_t Layout_TableInfo_tableExtra(const tableInfo *table);

// Measures the cells of the table (its grid built) and stores its three column lists (the old ones freed)
// and its minimum and maximum widths: 0, 1 when memory runs out, 8 when a cell with a width has a negative
// column, or the first error of the measurement.
long Elt_calculateTableWidths(Layout_State *state, Edr_Object *table, Edr_Style_Context *style);
// The walk over the table's rows and cells below group.
long calculateTreeWidths(Layout_State *state, Edr_Object *table, Edr_Object *group, Edr_Style_Context *style,
                         Layout_LengthList *specified, Layout_LengthList *minimum, Layout_LengthList *maximum);
// Fills widths (the caller's, count set to the column count) with the final column widths for the available
// box, and gives the table's total width: its extra and the columns. 0, 1 when memory runs out, 16 without
// the table's lists.
long Elt_fitTableWidths(Layout_State *state, Edr_Object *table, Edr_Style_Context *style, const BoundingBox *available,
                        Layout_LengthList *widths, int32_t *totalWidth);
// Grows the widths (the column minimums) towards the target width; the maximum list's percentages receive
// the effective percentages.
void adjustAutoTableColsToSize(Layout_LengthList *widths, Layout_LengthList *specified, Layout_LengthList *maximum,
                               tableInfo *table, int32_t available, int32_t target, int32_t extra);
