// The working record of one grid layout, shared by its steps.
#pragma once

#include <cstdint>

#include "compactlayout/compactlayout.h"
#include "edr/style.h"
#include "layout/textattrs.h"

struct CompactTable;
struct CompactTable_CellAddress;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;
struct Edr_Layout_List;

namespace compact_layout_internal {

struct RowMerges;

// The properties of a rule's style that every cell of the rule reads, read once with the style.
struct RuleValues {
  uint16_t direction;
  uint16_t verticalText;
  uint16_t textAlign;
  uint16_t whiteSpace;
  uint16_t verticalAlign;
  int32_t enableBidi;
  int32_t rotation;
  Edr_Style_Color colour;  // as a text object of the style takes it
  // The line extent of the rule's font at its size, once a run in it has asked.
  int32_t extentKnown;
  int32_t ascent, descent;
};

// One workbook rule applied to the grid's style context, made on the first cell that uses it.
struct RuleStyle {
  int32_t valid;
  Edr_Style_Context *style;  // owned
  Layout_TextAttrs attrs;
  RuleValues values;
  long error;
};

struct Working {
  CompactTable *grid;
  Edr_Object *object;
  Layout_State *state;
  Edr_Style_Context *style;  // one reference to the object's context
  int32_t totalHeight;
  int32_t totalWidth;
  int32_t columnCount;
  int32_t *columnPositions;  // columnCount + 1 cumulative x values from 0
  int32_t originX;
  int32_t mirror;  // total width + 2 × origin, in a right-to-left grid
  int32_t rightToLeft;
  // The workbook rules' styles, made in the order the cells first use them: attrSlots holds one entry per
  // workbook rule (attrCount of them), 1 + the rule's place in attrs or 0 before its first use; attrs has
  // room for attrRoom, the most rules the grid's cells can use, of which attrUsed are made.
  RuleStyle *attrs;
  int32_t *attrSlots;
  int32_t attrCount;
  int32_t attrUsed;
  int32_t attrRoom;
  RuleStyle base;  // the grid's own style, for a workbook without rules
  Layout_CompactTable_Background *background;
  Layout_CompactTable_Borders *borders;
  Layout_CompactTable_Rulers *rulers;
  RowMerges *merges;  // the merge areas over the row of the cell being laid out, while cell texts are laid
  Edr_Layout_List *spareList;  // an empty list the next cell's texts are laid into, while cell texts are laid

  int32_t columnX(int32_t column) const;
  int32_t rowBottom(int32_t row) const;  // 0 above the first row
  int32_t mirrorX(int32_t x) const;
};

// -tan(angle - 90°) × height (angle + 90 for negative angles), 0 for angles that do not shear.
int64_t shear(int32_t angle, int32_t height);
int32_t clamp32(int64_t v);
// The box of the cell or range (last optional): y up, indexes clamped to the grid.
void getCellBBox(const Working *w, const CompactTable_CellAddress *first, const CompactTable_CellAddress *last,
                 BoundingBox *box);

long cacheTextAttrs(Working *w);
// Lays every stored cell's text into the list.
long layoutCellTexts(Working *w, Edr_Layout_List *list);
// Frees the rule styles of the working record.
void releaseRuleStyles(Working *w);

}  // namespace compact_layout_internal

// Frees the working record's parts; with owning set also the background, borders and rulers.
void Layout_CompactTable_destroy(compact_layout_internal::Working *record, int owning);
