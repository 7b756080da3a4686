// List labels (bullets, numbers and pictures laid out before a list item's first line) and the tab stops of
// a line: the label display list, its position against the first line, and the move to the next tab stop.
#pragma once

#include <cstdint>

struct Edr_Layout_List;
struct Edr_Style_Context;
struct Edr_Style_Property;
struct Edr_Style_Tabstops;
struct Layout_Iter;
struct Layout_LineTabs;
struct Layout_State;

// The gap after a label when no tab stop takes the text: 1/16 inch.
constexpr int32_t kLayout_LabelTabGap = 0x1000;
// The narrowest label outside word-processing documents, unless it runs in: 3/16 inch.
constexpr int32_t kLayout_LabelMinWidth = 0x3000;
// Result of the move to the next tab stop when the last stop's kind stops tabbing.
constexpr int32_t kLayout_TabStopsEnd = 4096;
// The distance of the default tab stops of a paragraph whose style gives no tab width: half an inch.
constexpr int32_t kLayout_DefaultTabWidth = 0x8000;
// Size of the bullet of a list type that has no character of its own: 15 points.
constexpr int32_t kLayout_BulletSize = 15 << 16;
// Height of a picture bullet without a font size: 0.2 inch.
constexpr int32_t kLayout_PictureBulletHeight = 13107;
// The list of the picture store that holds bullet pictures, by their index.
constexpr uint32_t kLayout_BulletPictureList = 1;

// Tab-stop kinds: bits 0-2 the alignment, bits 3-5 the leader.
namespace layout_tab {
constexpr uint32_t kAlignMask = 7u;
constexpr uint32_t kLeft = 0, kCentre = 1, kRight = 2, kDecimal = 3, kSkipped = 5;
constexpr uint32_t kLeaderShift = 3;
constexpr uint32_t kLeaderMask = 7u << kLeaderShift;
}  // namespace layout_tab

// The tab stops of one line.
struct Layout_TabList {
  int32_t origin;        // x from which tab positions count
  int32_t defaultWidth;  // the distance of automatic tabs
  int32_t leftLimit;     // the line's limits L and R
  int32_t rightLimit;
  int32_t lineEnd;       // the line end x when the line started
  const Edr_Style_Tabstops *stops;  // the style's stops, or null; not owned
  int32_t direction;     // the block's Direction
  int32_t currentTab;    // index of the pending aligned tab; -1 none
  int32_t pending;       // an aligned (centre, right, decimal) tab was met on this line
  Edr_Style_Context *leaderStyle;  // the style whose text attributes draw the leader; not owned
  int32_t spread;        // the stops are spread evenly over the line (non-paged layout)
  int32_t lineWidth;     // the line width they are spread over
};

// A list item's label while its block is placed.
struct Layout_Label {
  Edr_Layout_List *list;  // owned by the block until the first line takes it
  int32_t position;       // Inside, Outside, RunIn, or the length kind for a position given as a length
  int32_t endsWithTab;    // the label's text ended in a tab: the first line starts at the next tab stop
  int32_t x;              // left edge of the label where no object of the line places it
  int32_t width;
  int32_t tabMove;        // how far the first line's start moved to that tab stop
};

// The label of a list item as a display list (*label null when there is none), and whether its text ended in
// a tab (removed from the text). The iterator's first item may be looked at and is put back. 0 or an error.
long Layout_makeLabel(Layout_State *state, Layout_Iter *iter, Edr_Style_Context *style, Edr_Layout_List **label,
                      int *endsWithTab);
// Applies one rule property to the style (data) when it is a CSS or engine property and no drawing one.
// A visitor of Edr_StyleRule_foreachProperty.
long makeLabelHelper(Edr_Style_Property *property, int ignored, void *style, int *stop);

// The tab stops of a line of the style into tabs, or null when WenaxTabstopWidth is not a length.
Layout_TabList *Layout_applyTabbing(Edr_Style_Context *style, Layout_TabList *tabs, int32_t lineWidth, int nonPaged,
                                    int32_t origin);
// The distance from position to the next tab stop (at least 1), 0 when no move is possible, or 4096 when the
// last stop ends tabbing. *leader (when given) receives the stop's leader, 0 none. A centre, right or decimal
// stop becomes the pending tab of the list and of the line (lineTabs, when given).
int32_t Layout_getMoveToNextTabstop(Layout_TabList *tabs, int32_t *leader, int32_t position, int32_t lineEnd,
                                    int automaticTab, int32_t lineWidth, int ignoreLineEnd);
// The tab list kept with a line's tab record by the line set-up, or null.
Layout_TabList *Layout_LineTabs_list(Layout_LineTabs *tabs);
// As Layout_getMoveToNextTabstop over the line's tab record; the pending aligned tab goes to the record.
int32_t Layout_LineTabs_moveToNextTabstop(Layout_LineTabs *tabs, int32_t *leader, int32_t position, int32_t lineEnd,
                                          int automaticTab, int32_t lineWidth, int ignoreLineEnd);

// A page number in the style's WenaxInsertPageNumber format as a new terminated string (Pal_Mem_free);
// *length (when given) its length. 0, or 1 when memory runs out.
long Layout_pageNumberToString(int32_t number, const Edr_Style_Context *style, char16_t **string, int32_t *length);

// Whether the style's page-number text is the document's page count: its WenaxInsertPageNumber is a number,
// the format keyword of the count, where a page's own number has the format keyword itself.
bool Layout_isPageCount(const Edr_Style_Context *style);

// The number a page-number text of the style shows on the page being laid out: the page's own number, or
// for a page count the document's page count as the walk knows it, which notes that a count was shown.
int32_t Layout_shownPageNumber(const Layout_State *s, const Edr_Style_Context *style);

// The number the page being laid out shows: its index in the section's numbering plus the section's base
// (for Hangul documents the number the section shows from) and any restart a block of the page asked for;
// 1 without a page description.
int32_t Layout_currentPageNumber(const Layout_State *s);

// Installs the label and tab operations into the layout hooks.
void Layout_installLabels(void);
