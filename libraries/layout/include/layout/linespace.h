// The vertical spacing of one line (its line-height record, grid and family), its horizontal offset (tab
// alignment, text alignment, justification) and the leader that fills the gap a tab alignment opens.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr_Style_Context;
struct Edr_Layout_List;
struct Layout_State;

// Document families whose line rules differ.
enum Layout_Family : int32_t {
  kLayout_FamilyOther = 0,
  kLayout_FamilyWord = 1,
  kLayout_FamilyHwp = 2,
  kLayout_FamilyPowerPoint = 3,
  kLayout_FamilyHtml = 4,
};
Layout_Family Layout_familyOf(int32_t docType);

// Kinds of a line-height record.
constexpr int32_t kLayout_LineExact = 0;
constexpr int32_t kLayout_LineMultiple = 1;
constexpr int32_t kLayout_LineAtLeast = 2;
constexpr int32_t kLayout_LineExtra = 3;

// 78,507 / 65,536: the line height of a PowerPoint line per unit of font size.
constexpr int32_t kLayout_PowerPointLineFactor = 78507;
// Leader characters measured at once to fill a tab gap.
constexpr int32_t kLayout_LeaderRun = 1024;

struct Layout_LineHeightRecord {
  int32_t present;
  int32_t kind;
  int32_t value;  // a length, or for kind 1 a 16.16 multiple
};

// The record of WenaxLineHeight (else WenaxDefaultLineHeight), reduced by WenaxLineSpaceReduction.
void Layout_readLineHeight(const Edr_Style_Context *style, Layout_LineHeightRecord *record);
// WenaxLineGridHeight when the block snaps to a line grid, else 0.
int32_t Layout_readGridHeight(const Edr_Style_Context *style);

// The line font size of the state times 1.198 times the record's value.
int32_t Layout_PowerPoint_lineHeight(const Layout_State *state, const Layout_LineHeightRecord *record);
int32_t Layout_PowerPoint_lineHeightFor(int32_t fontSize, const Layout_LineHeightRecord *record);

// What the spacing of one line depends on.
struct Layout_LineMetrics {
  Layout_Family family;
  int32_t ascent;
  int32_t descent;
  int32_t fontSize;        // F
  uint32_t contentFlags;   // the kind bits of the line's objects
  Layout_LineHeightRecord record;
  int32_t grid;            // G, 0 none
  int32_t fontExtent;      // E: ascent plus descent of the current font (multiple spacing with objects)
  int32_t lastEmptyHwpCellParagraph;
  int32_t cssLineHeight;   // the largest LineHeight met on the line, 0 none
};
// Space above and below the line's ink.
void Layout_spaceLine(const Layout_LineMetrics *m, int32_t *above, int32_t *below);

// A pending aligned tab of the line, as the tab stops of the line report it.
struct Layout_PendingTab {
  int32_t pending;
  int32_t kind;      // 1 centre, 2 right, 3 decimal
  int32_t position;  // from the tab origin
  int32_t origin;
  int32_t leader;    // 1 dots, 2 hyphens, 3 and 4 spaces drawn with a line
  int32_t nextPosition;  // the following stop, INT_MIN none
  Edr_Style_Context *style;  // of the tab, not owned
};

// The line's tab record made for each line.
struct Layout_LineTabs {
  int32_t leftLimit;
  int32_t rightLimit;
  uint16_t direction;
  int32_t lineEnd;
  void *stops;  // owned by the tab layout
  Layout_PendingTab tab;
  // Room in which the tab layout keeps the stops rather than on the heap: every line of a document has them.
  alignas(void *) unsigned char stopsRoom[96];
};

struct Layout_LineAlign {
  uint16_t textAlign;
  uint16_t whiteSpace;
  uint16_t direction;
  int32_t stopCode;
  int32_t startBefore;  // line start x and end x when filling began
  int32_t endBefore;
  int32_t startAfter;   // after filling
  int32_t endAfter;
  Layout_Family family;
};
// The horizontal offset of a line; the line may be widened (justification) and *startAfter then uses the
// line end up. *leader receives the leader character (0 none).
long Layout_lineOffset(Layout_State *state, Edr_Layout_List *line, Layout_LineTabs *tabs, Layout_LineAlign *a,
                       int32_t *offset, char16_t *leader);
// The line box from the alignment values, the offset and the line's top and height.
void Layout_lineBox(const Layout_LineAlign *a, int32_t offset, int32_t top, int32_t height, BoundingBox *box);
// Fills the gap of width before the line start with leader characters in the tab's text attributes.
long Layout_fillLeader(Layout_State *state, Edr_Layout_List *line, const Layout_PendingTab *tab, char16_t leader,
                       int32_t lineStart, int32_t width, int32_t baseline);
