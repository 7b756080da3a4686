// The workbook that the spreadsheet importers, the spreadsheet engine, editing and grid layout share: the
// sheet list, the format records of every grid (font rules, XF records, number-format strings, differential
// formats, the palette), the shared strings, the tables that resolve 3-D references, the released texts and
// the remembered records of the XLS writer.
//
// An importer creates the workbook and hands it to the document root as private data; from then on the
// document owns it. Its users hold the document's locks; only CompactTable_Workbook_getUniqueNewSheetName
// takes locks itself.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "compacttable/records.h"
#include "compacttable/sharedstrings.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_RemovableString;
struct ArrayListPtr;
struct ArrayListStruct;
struct Url;
struct Escher_Drawing;
struct CompactTable_FixUp;
struct CompactTable_HashIndex;

// The limits of a workbook read from XLSX and of any other.
constexpr int32_t CompactTable_Xlsx_MaxRow = 1048575;
constexpr int32_t CompactTable_Xlsx_MaxColumn = 16383;
constexpr int32_t CompactTable_Xls_MaxRow = 65535;
constexpr int32_t CompactTable_Xls_MaxColumn = 255;
constexpr int32_t CompactTable_Xlsx_FormatIndexLimit = 65535;
constexpr int32_t CompactTable_Xls_FormatIndexLimit = 1024;
constexpr int32_t CompactTable_Xlsx_TextBufferSize = 32768;
constexpr int32_t CompactTable_Xls_TextBufferSize = 255;
constexpr int32_t CompactTable_Xlsx_DefaultXf = 0;
constexpr int32_t CompactTable_Xls_DefaultXf = 15;  // the BIFF default cell XF
// The format strings are counted in 16 bits, so index 65,535 is refused whatever the limit.
constexpr int32_t CompactTable_MaxFormatIndex = 65534;
// XF indexes are 16-bit and all bits set is the failure of CompactTable_Workbook_XF_getIndex.
constexpr uint16_t CompactTable_XF_NoIndex = 0xFFFF;
constexpr uint32_t CompactTable_MaxXfRecords = 65535;
constexpr int CompactTable_PaletteSize = 56;
constexpr uint32_t CompactTable_PaletteUnset = 0xFFFFFFFF;
// A colour index that says the colour stored beside it applies.
constexpr uint8_t CompactTable_ColourIndex_Direct = 240;

// Border line styles; Grid is the default grid line and is never read from a file.
enum CompactTable_LineStyle : int32_t {
  CompactTable_LineStyle_None = 0,
  CompactTable_LineStyle_Thin,
  CompactTable_LineStyle_Medium,
  CompactTable_LineStyle_Dashed,
  CompactTable_LineStyle_Dotted,
  CompactTable_LineStyle_Thick,
  CompactTable_LineStyle_Double,
  CompactTable_LineStyle_Hair,
  CompactTable_LineStyle_MediumDashed,
  CompactTable_LineStyle_DashDot,
  CompactTable_LineStyle_MediumDashDot,
  CompactTable_LineStyle_DashDotDot,
  CompactTable_LineStyle_MediumDashDotDot,
  CompactTable_LineStyle_SlantedDashDot,
  CompactTable_LineStyle_Grid,
};
constexpr int32_t CompactTable_LineStyleCount = 15;
// The name of a line style 0 to 14 ("None" to "Grid"), "<unknown>" for any other value.
const char *CompactTable_getStringLineStyle(int32_t style);

// The borders of an XF record.
enum CompactTable_Border : int32_t {
  CompactTable_Border_Bottom = 0,
  CompactTable_Border_Top,
  CompactTable_Border_Left,
  CompactTable_Border_Right,
  CompactTable_Border_RisingDiagonal,
  CompactTable_Border_FallingDiagonal,
};
constexpr int CompactTable_BorderCount = 6;

// Bits of an XF record's editFlags.
constexpr uint8_t CompactTable_XF_Locked = 1;
constexpr uint8_t CompactTable_XF_FormulaHidden = 2;
constexpr uint8_t CompactTable_XF_QuotePrefix = 4;
// The horizontal alignment that centres a text across the selection (the low 3 bits of grbit2).
constexpr uint16_t CompactTable_XF_CentreAcrossSelection = 6;

// One cell-format record; the workbook's array holds copies, and cells hold their index. A record is not
// changed in place once it has been searched for: a change finds or appends an equal record, and the search
// index relies on that.
struct CompactTable_XF {
  uint16_t font;             // into the workbook's font rules
  const void *fontRecord;    // the XLS importer's own font record; not owned
  uint16_t ifmt;             // number-format index
  const void *formatString;  // the XLS importer's format string; not owned
  uint16_t parent;           // the style XF this one inherits from
  uint8_t editFlags;         // CompactTable_XF_Locked, _FormulaHidden, _QuotePrefix
  int32_t style;             // 1 a style XF, 0 a cell XF
  // Low byte: horizontal alignment in bits 0 to 2, wrap in bit 3, vertical alignment in bits 4 to 6. High
  // byte: the rotation, 0 to 90 degrees as is, 91 to 180 for -1 to -90, 255 stacked text.
  uint16_t grbit2;
  uint8_t cIndent;
  int32_t order;    // reading order bits as read
  int32_t fls;      // fill pattern, 0 none
  uint8_t icvFore;  // pattern colours as palette indexes; CompactTable_ColourIndex_Direct: the rgb field
  uint8_t icvBack;
  uint32_t rgbFore;
  uint32_t rgbBack;
  uint8_t icvBorder[CompactTable_BorderCount];
  uint32_t rgbBorder[CompactTable_BorderCount];
  int32_t borderStyle[CompactTable_BorderCount];  // CompactTable_LineStyle
  // What the file said of protection, kept for writing it back: whether the locked bit of editFlags was
  // given, and whether the format said that protection applies, with what it said. None of them takes part
  // in the search for an equal record.
  uint32_t lockedGiven;
  uint32_t applyProtectionGiven;
  uint32_t applyProtection;
};

// The kinds of sheet.
enum CompactTable_SheetKind : int32_t {
  CompactTable_Sheet_Grid = 0,
  CompactTable_Sheet_Chart = 1,
  CompactTable_Sheet_Module = 2,  // XLS BOF type 6, or a substream kept without being shown (substreamType)
  CompactTable_Sheet_Macro = 3,   // XLS BOF type 0x40
};

// Sheet visibility; 0 is not set.
constexpr int32_t CompactTable_Visibility_Visible = 1;
constexpr int32_t CompactTable_Visibility_Hidden = 2;
constexpr int32_t CompactTable_Visibility_VeryHidden = 3;

// One sheet of the list; reference-counted (the list holds one reference).
struct CompactTable_Worksheet {
  int32_t visibility;
  int32_t referenceCount;
  int32_t isProtected;  // 1 when the sheet carried sheet or window protection
  int32_t kind;         // CompactTable_SheetKind
  union {
    CompactTable *table;              // kind 0; owned by the document's grid object
    CompactTable_RecordBlock *block;  // kinds 2 and 3: the unread substream; owned
  } content;
  // Remembered records of the XLS importer for the XLS writer.
  CompactTable_Record *recordHeads[2];
  CompactTable_Record *recordTails[2];
  Escher_Drawing *drawing;  // owned
  char16_t *name;           // owned, or none
  // Kinds 2 and 3: the XLS BOF type of the kept substream; 0 the kind's own. A worksheet with nothing to
  // show (0x10) keeps its place in the list, and its remembered records, as an entry of kind 2.
  uint16_t substreamType;
  CompactTable_Worksheet *next;
};

// A supporting workbook of 3-D references: another file, or without file name this workbook.
struct CompactTable_SupBook {
  char16_t *fileName;  // owned, or none
  uint16_t sheetCount;
  char16_t **sheetNames;  // owned, sheetCount of them, each owned
  CompactTable_SupBook *next;
};

// An external-sheet entry (the BIFF XTI); -1 in a position means the sheet no longer exists.
struct CompactTable_ExternSheet {
  int32_t supBook;      // position in the supporting-workbook list
  char16_t *sheetName;  // owned, or none
  int32_t firstSheet;
  int32_t lastSheet;
};

// A differential format; each part is owned and freed whole.
struct CompactTable_Dxf {
  void *border;
  void *numberFormat;
  void *font;
  void *fill;
};

struct CompactTable_Workbook {
  int32_t maxRow;
  int32_t maxColumn;
  CompactTable_Worksheet *sheets;  // in sheet order
  uint16_t fontCount;
  Edr_StyleRule **fonts;                      // owned, one rule per font record
  CompactTable_SharedStrings *sharedStrings;  // owned
  int32_t *styles;                            // the four bytes of each built-in STYLE record; owned
  int32_t styleCount;
  ArrayListPtr *styleRules;  // owned Edr_StyleRule objects; entry n is XF n's rule as imported
  CompactTable_XF *xfs;      // owned
  uint32_t xfCount;
  int32_t defaultXf;
  ArrayListStruct *dxfs[2];  // of CompactTable_Dxf: 0 the built-in table styles', 1 the file's own
  char16_t **formatStrings;  // owned, by format index; empty slots null
  uint16_t formatStringCount;
  int32_t formatIndexLimit;
  uint32_t palette[CompactTable_PaletteSize];  // for colour indexes 8 to 63; CompactTable_PaletteUnset
  uint16_t supBookCount;
  CompactTable_SupBook *supBooks;
  uint16_t externSheetCount;
  CompactTable_ExternSheet *externSheets;  // owned
  Edr_RemovableString *releasedTexts;      // texts that cells and shared strings gave up, oldest first
  int32_t textBufferSize;                  // of the number formatter's 8-bit scratch buffers
  Url *address;                            // of the file the remembered record offsets refer to; owned
  CompactTable_FixUp *fixUps;              // of an XLS save in progress; the XLS writer's
  CompactTable_Record *recordHead;         // remembered records of the workbook globals
  CompactTable_Record *recordTail;

  // Bookkeeping of this module: room of the arrays above, the last released text, the XF search indexes.
  uint32_t xfCapacity;
  int32_t styleCapacity;
  Edr_RemovableString *releasedTail;
  CompactTable_HashIndex *xfIndex;
  CompactTable_HashIndex *xfCellIndex;  // of the cell-change search, which leaves the importer's pointers out
};

// Creation, attachment to a document and destruction.

// Creates a workbook into the slot: 16 for no slot; 0 and nothing done when the slot holds one already;
// 1 when memory runs out (the slot cleared).
long CompactTable_Workbook_create(int isXlsx, CompactTable_Workbook **slot);
// Drops every sheet entry and frees the workbook with all it owns; grids are not destroyed.
void CompactTable_Workbook_destroy(CompactTable_Workbook *workbook);
// The dump callback of the workbook's private data: a new string "CompactTable_Workbook".
char *CompactTable_Workbook_dump(void *workbook, Edr_Object *object);
// Hands the workbook to the document root as private data; 16 for a null argument.
long CompactTable_Workbook_addToEdr(CompactTable_Workbook *workbook, Edr *doc);
// The document's workbook, or null (also for private data of another kind).
CompactTable_Workbook *CompactTable_Workbook_retrieveFromEdr(Edr *doc);

// Sheets. Positions count entries of kinds 0 to 3 in list order.

// Appends a grid sheet holding the table with a copy of the name (when given) and points the grid at the
// workbook; 16 for no workbook or grid, 1 when memory runs out. entry is optional.
long CompactTable_Workbook_addTable(CompactTable_Workbook *workbook, CompactTable *table, const char16_t *name,
                                    CompactTable_Worksheet **entry);
// Appends a chart sheet with a copy of the name; 8 for no workbook or name.
long CompactTable_Workbook_addChart(CompactTable_Workbook *workbook, const char16_t *name,
                                    CompactTable_Worksheet **entry);
// Appends a sheet of the kind: kind 0 holds the grid (pointed at the workbook), kinds 2 and 3 the owned
// block, kind 1 nothing. 16 for no workbook; 1 for another kind.
long CompactTable_Workbook_addGenericSheet(int32_t kind, CompactTable_Workbook *workbook, void *content,
                                           const char16_t *name, CompactTable_Worksheet **entry);
// Unlinks and drops the grid sheet of the table from the table's workbook and clears the grid's workbook.
void CompactTable_Workbook_removeTable(CompactTable *table);
// Drops one reference; the last one frees the entry with what it owns.
void CompactTable_Worksheet_destroy(CompactTable_Worksheet *entry);
long CompactTable_Worksheet_setVisibility(CompactTable_Worksheet *entry, int32_t visibility);
// The first sheet of any kind whose name equals the name ignoring case; null when none.
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetByName(CompactTable_Workbook *workbook, const char16_t *name);
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetByIndex(CompactTable_Workbook *workbook, int32_t position);
// The same with one reference more, which the caller drops with CompactTable_Worksheet_destroy.
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetRefByIndex(CompactTable_Workbook *workbook, int32_t position);
// The grid, or the grid sheet, at the position; null for another kind or no such position.
CompactTable *CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook *workbook, int32_t position);
CompactTable_Worksheet *CompactTable_Workbook_getTableWorksheetByIndex(CompactTable_Workbook *workbook,
                                                                       int32_t position);
// The grid sheet holding the table, or null.
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetFromTable(CompactTable_Workbook *workbook,
                                                                    const CompactTable *table);
CompactTable_Worksheet *CompactTable_Workbook_getTableWorksheetByPtr(CompactTable_Workbook *workbook,
                                                                     const CompactTable *table);
// The number of grid and chart sheets before the entry: 16 for a null argument, 8 for a sheet of kind 2 or
// 3, 19 when the entry is not in the list.
long CompactTable_Workbook_getWorksheetIndex(CompactTable_Workbook *workbook, const CompactTable_Worksheet *entry,
                                             uint16_t *index);
// Inserts an existing entry at the position with one reference more; 19 when position - 1 does not exist.
long CompactTable_Workbook_addWorksheetByIndex(CompactTable_Workbook *workbook, CompactTable_Worksheet *entry,
                                               int32_t position);
// Moves the sheet at from to the position to, renumbering the positions of this workbook's external-sheet
// entries; 19 with nothing moved when either position does not exist.
long CompactTable_Workbook_moveWorksheet(CompactTable_Workbook *workbook, int32_t from, int32_t to);
// Drops the sheet at the position, marks the external-sheet entries that named it -1 and renumbers the
// later ones, then recalculates the remaining grids through the spreadsheet engine (services.h) and gives
// its result; 19 when the position does not exist, 8 when the engine is not installed.
long CompactTable_Workbook_deleteWorksheet(CompactTable_Workbook *workbook, int32_t position);
// A new name "Sheet" followed by the smallest positive number that no laid-out sheet named that way uses;
// null when memory runs out. Takes the document's read lock, then its visual-data read lock.
char16_t *CompactTable_Workbook_getUniqueNewSheetName(CompactTable_Workbook *workbook, Edr *doc);
// Moves the ranges of the objects attached to the grid for count rows or columns inserted or deleted at
// index (kind as in CompactTable_CellAddress_adjustRange) and drops the objects whose range disappeared,
// calling their key first. 16 for no workbook or grid, 8 for a count of 0.
long CompactTable_Workbook_updateTableStructure(CompactTable_Workbook *workbook, CompactTable *table, int32_t kind,
                                                int32_t index, int32_t count);

// Formats and styles.

// With search set, the index of the first XF record equal to the given one, or of a copy appended when none
// is; with search clear a copy is always appended. CompactTable_XF_NoIndex for a null argument, when memory
// runs out and when the array holds CompactTable_MaxXfRecords records.
uint16_t CompactTable_Workbook_XF_getIndex(CompactTable_Workbook *workbook, const CompactTable_XF *xf, int search);
// The rotation in degrees: 0 to 90, -1 to -90, 0 for stacked text and for no record.
int32_t CompactTable_XF_getRotationAngle(const CompactTable_XF *xf);
// Stores a rotation of -90 to 90 degrees; other angles leave the record as it is.
void CompactTable_XF_setRotationAngle(CompactTable_XF *xf, int32_t degrees);
// 1 for stacked text (rotation byte 255), else 0.
int CompactTable_XF_getVerticalText(const CompactTable_XF *xf);
// The style value Wrap or Nowrap.
int32_t CompactTable_XF_getWrap(const CompactTable_XF *xf);
// Stores the string (taken over) at the format index, freeing the one there; the string is freed on every
// failure: 16 for no workbook, 14 for an index above the limit, 1 when memory runs out.
long CompactTable_Workbook_setFormatString(CompactTable_Workbook *workbook, int32_t index, char16_t *string);
// The string at the index (not a copy), or null.
const char16_t *CompactTable_Workbook_getFormatStringByIndex(const CompactTable_Workbook *workbook, int32_t index);
// Appends a built-in style value; count (optional) receives the new count. 16 for no workbook, 1 when memory
// runs out.
long CompactTable_Workbook_addStyle(CompactTable_Workbook *workbook, int32_t value, int32_t *count);
// Creates DXF list 0 or 1 with the initial capacity (an existing list stays); 8 for another list or a
// negative capacity.
long CompactTable_createDxfList(CompactTable_Workbook *workbook, int32_t list, int32_t capacity);
// Appends a zeroed record; 8 when the list does not exist.
long CompactTable_addDxf(CompactTable_Workbook *workbook, int32_t list);
CompactTable_Dxf *CompactTable_lastDxf(CompactTable_Workbook *workbook, int32_t list);
CompactTable_Dxf *CompactTable_nthDxf(CompactTable_Workbook *workbook, int32_t list, int32_t n);

// External references.

// The indexes of the external-sheet entries of this workbook whose first sheet is the entry's position, in
// supporting-workbook order; with create set and none found, one is made (index -1 when memory runs out
// for it). indices is an owned array, none for a count of 0. 16 for a null argument, 19 for no sheets or a
// sheet not in the list.
long CompactTable_getLinkedWorksheetIndices(CompactTable_Workbook *workbook, const CompactTable_Worksheet *entry,
                                            int create, int32_t *count, int32_t **indices);
// For a sheet of the workbook with the name (ignoring case), the result above with create set; else the first
// sheet position of every external-sheet entry with that sheet name.
long CompactTable_Workbook_getLinkedWorksheetIndicesByName(CompactTable_Workbook *workbook, const char16_t *name,
                                                           int32_t *count, int32_t **indices);
// The sheet position that external-sheet entry names in this workbook; external set to 1 (position left
// alone) when it names another workbook. 16 for no workbook, 8 for no such entry or supporting workbook.
long CompactTable_Linked_getWorksheetIndex(const CompactTable_Workbook *workbook, int32_t entryIndex,
                                           uint16_t *position, int *external);
