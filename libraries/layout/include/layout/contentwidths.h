// Content widths of table cells: the narrowest width a block's content takes without overflowing (its widest
// unbreakable run) and the width it takes when nothing wraps (its widest line), measured over its text,
// inline objects, nested blocks and tables, form controls and images.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Layout_State;

// The measurement in progress; it lives on the stack of Layout_ObjData_setMinMaxWidths. Lengths are 16.16
// inches.
struct WidthsState {
  Layout_State *layout;  // its containing width is read, and replaced while a block of fixed width is walked
  Edr *document;
  int32_t minimum;  // found until now
  int32_t maximum;
  int32_t word;         // the current unbreakable run
  int32_t line;         // the current line
  int32_t margin;       // margins, borders and paddings of the blocks around the current item
  uint16_t whiteSpace;  // the current WhiteSpace value
  // The measured block is a TableCell with a Width: Nowrap then never joins words.
  uint8_t cellHasWidth;
};

// Measures the block and stores the two widths in the object's tableInfo: 0 or the first error.
long Layout_ObjData_setMinMaxWidths(Layout_State *layout, Edr_Object *object, Edr_Style_Context *style);

// Binds the state and clears it for a block of the style.
void WidthsState_initialise(WidthsState *state, Layout_State *layout, const Edr_Style_Context *style);
// How an item reports itself: the line and the word grow (the extremes follow, with the margin), a break is
// allowed (the word ends, unless Nowrap joins it) or forced (the word and the line end), the margin changes.
void WidthsState_continueLine(WidthsState *state, int32_t width);
void WidthsState_continueWord(WidthsState *state, int32_t width);
void WidthsState_allowBreak(WidthsState *state);
void WidthsState_forceBreak(WidthsState *state);
void WidthsState_alterMargin(WidthsState *state, int32_t delta);

// The block's content (fixedWidth: a block around it has a width; *lineStart: the line holds nothing yet,
// updated as items are measured), a nested table as one item, and a form control as one item.
long widthsForBlock(WidthsState *state, Edr_Object *group, Edr_Style_Context *style, int fixedWidth, int *lineStart);
long widthsForTable(WidthsState *state, Edr_Object *table, Edr_Style_Context *style);
long widthsForGUI(WidthsState *state, Edr_Object *control, Edr_Style_Context *style);

// A length of the style from a _Length, or from a plain _Number of pixels at 96 per inch (truncated towards
// zero); 1 when the property holds either, else 0 (and nothing is written).
int Layout_Style_getPixelsOrLength(const Edr_Style_Context *style, int32_t property, int32_t *length);
