// Length lists: one entry per table column (or row) with a length and a percentage, and the constraints of
// cells that span several columns, kept per column sorted by span and resolved into the single columns.
#pragma once

#include <cstdint>

// A constraint of a cell spanning span columns (at least 2). Kept on the column it ends at: a constraint
// stored at column i covers columns i - span + 1 to i.
struct Layout_LengthConstraint {
  Layout_LengthConstraint *next;
  int32_t length;
  int32_t percent;
  int32_t span;
};

// One column (or row). Every field is zero in a new entry.
struct Layout_LengthEntry {
  // The list's length for the column: a minimum, maximum or specified width, or a row height. In the
  // specified-width list -1 marks a width that was cancelled.
  int32_t length;
  int32_t percent;  // whole percents of the table width; 0 none
  // Row layout's record of the cell with a row span that started last in this column: its first row, its
  // row span and the height it needs.
  int32_t pendingSpanStart;
  int32_t pendingSpanLength;
  int32_t pendingSpanHeight;
  Layout_LengthConstraint *constraints;  // those ending here, by ascending span
  // In a row heights list: into how many further table parts the row continues.
  int32_t continuationCount;
};

struct Layout_LengthList {
  Layout_LengthEntry *entries;
  int32_t currentIndex;  // row layout's row of the cell processed last
  int32_t count;         // columns (or rows) in use: set by the caller, never by the growing operations
  int32_t capacity;      // entries allocated
};

// A new empty list, or null when memory runs out.
Layout_LengthList *Layout_LengthList_create(void);
// Frees the entries and the list, not the constraints (Layout_LengthList_deleteConstraints first when any
// may remain); null is accepted.
void Layout_LengthList_destroy(Layout_LengthList *list);
// Makes the index valid, zeroing new entries: 0, 1 when memory runs out (the list keeps its entries), 16
// for a negative index.
long Layout_LengthList_ensureSafeIndex(Layout_LengthList *list, int32_t index);
// Records that columns first to first + span - 1 together need at least the length and the percentage: a
// single column takes the larger length (a cancelled -1 stays) and the given percentage; wider spans go to
// the chain of their last column, merged with one of the same span. 0, 1 when memory runs out, 16 for a
// negative first column, a span below 1 or a last column past the largest index.
long Layout_LengthList_addConstraint(Layout_LengthList *list, int32_t length, int32_t percent, int32_t first,
                                     int32_t span);
// Resolves the chains of the minimum, maximum and specified lists of one table into their columns,
// smallest span first, and frees them. The column count is the minimum list's.
void Layout_LengthList_processConstraints(Layout_LengthList *minimum, Layout_LengthList *maximum,
                                          Layout_LengthList *specified);
// Frees every chain and clears the chain pointers; null is accepted.
void Layout_LengthList_deleteConstraints(Layout_LengthList *list);
// Frees the chains, then the list; null is accepted.
void Layout_LengthList_destroyAll(Layout_LengthList *list);
