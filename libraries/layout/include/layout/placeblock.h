// Block placement: the content of one block filled line by line into the free areas of the state's packer,
// with the floats, breaks and nested blocks met between lines, and the block's end (spacing after, box,
// clipping, border, claim and margins), and the borders of bunched paragraphs.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Layout_List;
struct Edr_Object;
struct Edr_Style_Context;
struct DisplayCont;
struct Layout_Edges;
struct Layout_Iter;
struct Layout_State;
struct Margin;

// Stop codes of a filled line.
constexpr long kLayout_LineBlockEnd = 4100;
constexpr long kLayout_LineForcedBreak = 4101;
constexpr long kLayout_LineColumnBreak = 4102;
constexpr long kLayout_LinePageBreak = 4103;
constexpr long kLayout_LineAlignedTab = 4104;
constexpr long kLayout_LineFloatDeferred = 4106;
// A line start after a list label that finds no tab stop: 1/16 inch.
constexpr int32_t kLayout_LabelGap = 4096;
// Lines between yields.
constexpr int32_t kLayout_LinesPerYield = 32;
// Limits of a text indent in flows that are not paged.
constexpr int32_t kLayout_IndentLimit = 103082;

long Layout_placeBlock(Layout_State **layout, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style,
                       Margin *margins);

void omitBordersOfBunchedParagraphs(Layout_State *state, Edr_Style_Context **next, Layout_Iter *iter, int *topCarried,
                                    int *bottomCarried);
long checkBorderStyleContinuity(Edr_Style_Context **style, Layout_Iter *iter, int32_t styleProperty,
                                int32_t widthProperty, int *same);
long Layout_addBorder(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, const BoundingBox *borderBox,
                      const Layout_Edges *borders, const Layout_Edges *padding);
long Layout_clipBlock(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, BoundingBox *box,
                      int32_t width, int32_t height);
long Layout_boxForCntr(Layout_State *state, Edr_Layout_List *list, Edr_Object *group, Edr_Style_Context *style,
                       int32_t width, int32_t height, const Wasp_Point *position, DisplayCont *container);

// Installs block placement into the layout hooks.
void Layout_installBlockPlacement(void);
