// Master pages: the content laid out on each new page before its body (headers, footers, watermarks) and
// the space at the page's top and bottom that the body may not use.
#pragma once

#include <cstdint>

#include "layout/state.h"

// Lays out the page's master content (through the master-content hook when installed) and, on a page of
// bounded height, reserves the larger of the section's top margin and the header at the top of the page,
// and likewise at the bottom; the body top, bottom and height that result go into the page description.
long Layout_masterPage(Layout_State *page, Edr_Style_Context *sectionStyle);

// The space reserved at one edge: the absolute value of a negative margin (exactly that much, whatever the
// master content takes), else the larger of the margin and the content's height; in flow mode 2, or
// without the margin, the content's height. Never below 0.
int32_t Layout_masterPageReserve(int haveMargin, int32_t margin, int32_t contentHeight, int32_t flowMode);
