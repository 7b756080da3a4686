// The resource limits of the layout engine, in one place: named constants, and the properties that change
// the ones a host may want to move.
#pragma once

#include <cstdint>

#include "properties/limits.h"

struct WenaxContext;

// The most free rectangles one packer keeps. Every float can split the rectangles it overlaps into up to
// four, so a document of many small floats could otherwise grow the array without bound; placing a box
// that would pass the limit fails as out of memory. The default is far above what real pages need
// (a thousand floats leave well under a thousand rectangles); the property changes it (0 takes the
// default) when the engine starts layout.
inline constexpr const char *Layout_MaxFreeAreasKey = "LayoutMaxFreeAreas";
constexpr int32_t Layout_DefaultMaxFreeAreas = 1 << 20;

// The deepest nesting that layout follows: blocks inside blocks (a table in a cell of a table is three
// levels: table, row and cell) and, inside one block, groups inside groups. Block layout recurses once per
// level, so a hostile document nested thousands deep would otherwise run the thread out of stack. Past
// the limit, groups are laid out flat at the limit's depth: the blocks inside a block at the limit flow as
// its lines, and groups deeper than the limit inside a block take the style of the group at the limit.
// Group shapes of drawings nested past the limit are not drawn.
// Real documents nest a few dozen levels at most; at the most the property allows, block layout stays far
// inside the stack of the engine's threads (Pal_Thread_LeastStackBytes) in every build.
inline constexpr Pal_Limit Layout_NestingDepthLimit = {"LayoutMaxNestingDepth", 256, 1, 1024};

// The widest and tallest spans of a table cell. A span sizes the column and row lists of its table, and
// spans come from the document (a crafted gridSpan of 2^31 would ask for gigabytes), so larger spans are
// cut to the limits before they size anything. Real tables span a few dozen columns; the largest row
// span is that of the row limit of word-processing tables.
inline constexpr Pal_Limit Layout_TableColumnSpanLimit = {"LayoutMaxTableColumnSpan", 1000, 1, 1000};
inline constexpr Pal_Limit Layout_TableRowSpanLimit = {"LayoutMaxTableRowSpan", 65534, 1, 65534};

// The deepest tables nested in cells of tables that are laid out as tables. A table costs its cells' layout
// several times the stack of a block, so a hostile document of tables nested thousands deep would run the
// thread's stack out before the nesting limit lays it out flat; tables deeper than this are laid out as
// blocks, whose nesting the limit above stops. Real documents nest tables a few levels deep.
inline constexpr Pal_Limit Layout_TableNestingLimit = {"LayoutMaxTableNesting", 32, 1, 256};

// The largest metafile a stored picture of a binary document may inflate to. The stored header claims the
// size, and the claim comes from the file (a crafted header asks for 4 GiB), so a larger claim draws
// nothing. Real metafile pictures stay below a few megabytes.
inline constexpr Pal_Limit Layout_StoredMetafileLimit = {"LayoutMaxStoredMetafileBytes", 64u << 20, 1, 1u << 30};

// The most passes a walk adds to lay out page-count texts again with the count of pages that came out. A
// count with more digits can push text onto a further page and change the count once more; past the limit
// the texts keep the count of the pass before.
constexpr int32_t Layout_PageCountPasses = 2;

// The limit in force for every packer of the process.
int32_t Layout_getMaxFreeAreas(void);
// 0 or less restores the default.
void Layout_setMaxFreeAreas(int32_t count);
// The nesting depth in force for the process.
int32_t Layout_getMaxNestingDepth(void);
// Outside the limit's range restores the default.
void Layout_setMaxNestingDepth(int32_t depth);
// The span limits in force for the process; outside a limit's range restores its default.
int32_t Layout_getMaxTableColumnSpan(void);
int32_t Layout_getMaxTableRowSpan(void);
void Layout_setMaxTableSpans(int32_t columns, int32_t rows);
// The table nesting in force for the process; outside the limit's range restores the default.
int32_t Layout_getMaxTableNesting(void);
void Layout_setMaxTableNesting(int32_t depth);
// Reads the properties of the engine context into the limits; done by Layout_initialise.
void Layout_readLimits(WenaxContext *engine);
