// The objects an XLSX import keeps beside a sheet's grid for the save to write back: while the workbook and
// its sheets are read they wait in lists of the translate context, and a completed sheet attaches those
// that are its own to its grid: defined names, hyperlinks, panes, sheet properties, comments, tables and pivot
// tables, with the column and row records the sheet builder attaches itself.
#pragma once

#include <cstdint>

struct CompactTable;
struct CompactTable_AttachedObject;
struct Ssml_Translate_Context;

// Types of a pending object.
namespace ssml_attached {
constexpr int32_t kComment = 0;
constexpr int32_t kDefinedName = 1;
constexpr int32_t kHyperlink = 2;
constexpr int32_t kPane = 3;
constexpr int32_t kPivotTable = 4;
constexpr int32_t kSheetProperties = 5;
constexpr int32_t kTable = 6;
}  // namespace ssml_attached

struct Ssml_CellRef {
  uint32_t row;
  uint32_t column;
};

// One object waiting for its sheet, over the range first to last.
struct Ssml_PendingObject {
  int32_t type;
  void *data;
  Ssml_CellRef first;
  Ssml_CellRef last;
  Ssml_PendingObject *next;
};

// A list of pending objects of one type, in the order added.
struct Ssml_PendingList {
  Ssml_PendingObject *head;
  Ssml_PendingObject *tail;
};

// A defined name's reference, or (reference number 0) the name itself as its template. Each holds its own
// copies of its strings, since the sheets that take them are freed apart.
struct Ssml_DefinedNameData {
  char16_t *sheetName;  // of this reference; owned
  char16_t *name;       // owned
  char *text;  // the formula text with "!REF!" after each resolved reference's "!"; owned
  int64_t length;
  int32_t localSheetId;  // -1 for a name of the whole workbook
  int32_t referenceCount;  // template only
  int32_t referenceNumber;
};

// Bits of the sheet properties' view flags (0xFD at creation) and more flags.
namespace ssml_view {
constexpr uint8_t kDefaultGridColor = 0x01;
constexpr uint8_t kShowFormulas = 0x02;
constexpr uint8_t kShowGridLines = 0x04;
constexpr uint8_t kShowOutlineSymbols = 0x08;
constexpr uint8_t kShowRowColHeaders = 0x10;
constexpr uint8_t kShowRuler = 0x20;
constexpr uint8_t kShowWhiteSpace = 0x40;
constexpr uint8_t kShowZeros = 0x80;
constexpr uint8_t kInitialFlags = 0xFD;
constexpr uint8_t kTabSelected = 0x01;
constexpr uint8_t kWindowProtection = 0x02;
constexpr uint8_t kCustomHeight = 0x04;
constexpr uint8_t kZeroHeight = 0x08;
}  // namespace ssml_view

constexpr int32_t Ssml_SheetProperties_InitialColorId = 64;

// What a sheet's views, format and page setup say, for the save; every text owned (UTF-8 or 8-bit copies).
struct Ssml_SheetProperties {
  char *view;
  int32_t colorId;
  int32_t workbookViewId;
  char *defaultColWidth;
  double margins[6];  // left, right, top, bottom, header, footer (inches)
  char *oddHeader;
  char *oddFooter;
  char *evenHeader;
  char *evenFooter;
  char *firstHeader;
  char *firstFooter;
  uint8_t viewFlags;
  uint8_t moreFlags;
};

// A hyperlink element's texts (8-bit copies, each may be null) and the target its relationship gives (UTF-8).
struct Ssml_HyperlinkData {
  char *relId;
  char *location;
  char *tooltip;
  char *display;
  char *target;
};

// Pane states.
constexpr int32_t Ssml_Pane_Frozen = 0;
constexpr int32_t Ssml_Pane_FrozenSplit = 1;
constexpr int32_t Ssml_Pane_Split = 2;

// A pane element: its split texts (8-bit copies), state and top-left cell.
struct Ssml_PaneData {
  char *xSplit;
  char *ySplit;
  char *activePane;
  int32_t state;
  int32_t topLeftRow;
  int32_t topLeftColumn;
};

// A column record's settings over its columns, and a row record's over its row.
struct Ssml_ColumnData {
  uint32_t style;
  uint32_t outlineLevel;
  uint32_t collapsed;
  uint32_t hidden;
  uint32_t phonetic;
  uint32_t width;  // 1/256 character widths
};
struct Ssml_RowData {
  uint32_t style;
  uint32_t outlineLevel;
  uint32_t collapsed;
  uint32_t hidden;
  uint32_t ph;
  int32_t height;  // 16.16 inches
};

// The cell a comment is anchored at.
struct Ssml_CommentData {
  uint32_t row;
  uint32_t column;
};

// Appends an object of the type with the data (taken: freed with what it owns on failure) over the range. 16
// for a null list or data, 1 out of memory.
long Ssml_AttachedObj_append(Ssml_PendingList *list, int32_t type, void *data, Ssml_CellRef first, Ssml_CellRef last);
// Stores the target (converted to UTF-8) in the first hyperlink of the list whose r:id equals the id;
// hyperlinks without r:id never match. 0 also when none matches or the target is empty; 16 for null
// arguments, 1 out of memory.
long Ssml_AttachedObj_Hyperlink_setTarget(Ssml_PendingList *list, const char16_t *relationshipId, const char16_t *target);
// The range a pane covers, from its xSplit and ySplit read as integers.
void Ssml_AttachedObj_paneRange(const Ssml_PaneData *pane, Ssml_CellRef *first, Ssml_CellRef *last);

// Appends a defined-name object with the name (taken) and localSheetId and, when text and length are given, a
// zero-terminated copy of the text with the length. 16 for a null list, 1 out of memory (nothing appended;
// the name is freed).
long Ssml_AttachedObj_DefinedName_add(Ssml_PendingList *list, char16_t *name, int32_t localSheetId, const char *text,
                                      int64_t length);
// The first object whose data has the probe's localSheetId and an equal name; null also for a probe without
// a name.
Ssml_PendingObject *Ssml_AttachedObj_DefinedName_find(Ssml_PendingList *list, const Ssml_DefinedNameData *probe);
// The position just after the first "!" that is followed by "$" (with markers set: by another "!"), looking
// at length - 1 positions; null when none.
const char *Ssml_AttachedObj_nextCellRef(const char *text, int64_t length, int markers);
// Writes "!REF!" and its zero: 5 (0 for a null destination).
int32_t Ssml_AttachedObj_insertCellRefMarker(char *destination);
// Turns each "!!" into "!#", looking at length - 1 positions.
void Ssml_AttachedObj_replaceCellRefMarkers(char *text, int64_t length);

// A new sheet-properties record with colorId 64 and view flags 0xFD, null out of memory.
Ssml_SheetProperties *Ssml_AttachedObj_SheetProperties_create(void);
// Frees the record's texts (not the record).
void Ssml_AttachedObj_SheetProperties_freeStrings(Ssml_SheetProperties *properties);

// Frees a node's data with what it owns by the node's type and clears the pointer.
void Ssml_AttachedObj_destroyObjData(Ssml_PendingObject *node);
// Frees every node of the list with its data and empties the list.
void Ssml_AttachedObj_destroyList(Ssml_PendingList *list);

// Moves the pending objects of the current sheet onto the grid, in this order: the defined names whose sheet is
// the grid's, hyperlinks, panes, the sheet properties, comments, tables and pivot tables. Each attached object
// takes what its data owns; the first failure is returned at once.
long Ssml_AttachedObj_attachSheetObjects(Ssml_Translate_Context *ctx, CompactTable *grid);
// Copies the current first cell of every comment object of the grid into its data.
void Ssml_AttachedObj_Comments_update(CompactTable *grid);

// Owner keys of the attached copies on a grid: each frees what its data owns.
void Ssml_AttachedObj_DefinedNameData_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_SheetProperties_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Hyperlink_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Pane_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Comments_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Table_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Pivot_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Column_destructor(CompactTable_AttachedObject *object);
void Ssml_AttachedObj_Row_destructor(CompactTable_AttachedObject *object);
