// Master pages: the content laid out on each new page before its body (headers, footers, watermarks and
// master groups) and the space at the page's top and bottom that the body may not use.
#pragma once

#include <cstdint>

#include "layout/state.h"

// Lays out the page's master content (through the master-content hook when installed) and, on a page of
// bounded height, reserves the larger of the section's top margin and the header at the top of the page,
// and likewise at the bottom; the body top, bottom and height that result go into the page description.
long Layout_masterPage(Layout_State *page, Edr_Style_Context *sectionStyle);

// Moves the footer that a sheet's page laid out before its height was known down to the page's final foot
// and joins it to the page's lists; nothing when there is none.
long Layout_placePendingFooter(Layout_State *page);

// The space reserved at one edge: the absolute value of a negative margin (exactly that much, whatever the
// master content takes), else the larger of the margin and the content's height; in flow mode 2, or
// without the margin, the content's height. Never below 0.
int32_t Layout_masterPageReserve(int haveMargin, int32_t margin, int32_t contentHeight, int32_t flowMode);

// The groups laid out for a page, any of them null: the header, the footer, and the two groups laid out under
// the body (the watermark or background of kind 2, then the master group of kind 3).
struct Layout_MasterPageSelection {
  Edr_Object *header = nullptr;
  Edr_Object *footer = nullptr;
  Edr_Object *under[2] = {nullptr, nullptr};
};

// Lays the selection out on the page: the underlaid groups over the whole page, the header in the page's
// upper half and the footer up against its margin above the page bottom, each into the page's lists; the
// heights the header and footer take. 4099 of a header or footer counts as success.
long processMasterPageGroups(const Layout_MasterPageSelection *selection, Layout_State *page,
                             Edr_Style_Context *sectionStyle, int32_t *headerHeight, int32_t *footerHeight);
// Lays a group out over the whole page box, without side margins, into the page's current lists; null is
// no group.
long underlapMasterPageGroup(Edr_Object *group, Layout_State *page, Edr_Style_Context *style);
// 1 when the group holds a group whose own style rule asks for the page number.
int containsPageNumber(Edr *document, Edr_Object *group);
// The master content of a Hangul page, chosen by the ids of its description, once per page index.
long Layout_masterPageForHangul(Layout_State *page, Edr_Style_Context *sectionStyle);
// Fills the master-page hooks of the layout table.
void Layout_installMasterPages(void);
