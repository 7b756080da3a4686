// The small services every part reader of an XLSX import shares: the open-element stack, the text
// accumulator, tag-id lookups under the part's prefixes, the relationships a worksheet refers to with the
// classification of relationship types, A1 reference resolution, unique style names, the cell-type letters
// and the searches over a sheet's row records, column records and cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ooxml/drml_parser.h"
#include "xml/ooxml_tags.h"

struct WenaxContext;
struct CompactTable;
struct CompactTable_CellData;
struct Ssml_Translate_Context;
struct Ssml_SheetEntry;

// ---- Element stack ------------------------------------------------------------------------------------------

// The codes of the elements an import pushes (0 is none).
namespace ssml_element {
constexpr uint8_t kBorder = 2;
constexpr uint8_t kBorders = 3;
constexpr uint8_t kCellXfs = 4;
constexpr uint8_t kDxf = 5;
constexpr uint8_t kFills = 6;
constexpr uint8_t kFont = 7;
constexpr uint8_t kFonts = 8;
constexpr uint8_t kStop = 9;
constexpr uint8_t kNumFmts = 10;
constexpr uint8_t kPatternFill = 11;
constexpr uint8_t kSi = 12;
constexpr uint8_t kC = 13;
constexpr uint8_t kCustomSheetViews = 15;
constexpr uint8_t kHeaderFooter = 16;
constexpr uint8_t kIs = 17;
constexpr uint8_t kOddFooter = 18;
constexpr uint8_t kOddHeader = 19;
constexpr uint8_t kRPh = 21;
constexpr uint8_t kT = 23;
constexpr uint8_t kV = 24;
constexpr uint8_t kWorksheet = 25;
constexpr uint8_t kF = 26;
constexpr uint8_t kEvenFooter = 27;
constexpr uint8_t kEvenHeader = 28;
constexpr uint8_t kFirstFooter = 29;
constexpr uint8_t kFirstHeader = 30;
constexpr uint8_t kDefinedName = 43;
constexpr uint8_t kChartsheet = 44;
constexpr uint8_t kColItems = 45;
constexpr uint8_t kRowItems = 46;
constexpr uint8_t kVmlRoot = 47;
}  // namespace ssml_element

constexpr int32_t Ssml_ElementStackSize = 8;

// A ring of eight codes: a ninth push overwrites the oldest slot. top is one more than the slot of the top
// code, 0 when the stack is empty (a zeroed record is an empty stack).
struct Ssml_ElementStack {
  uint8_t codes[Ssml_ElementStackSize];
  int32_t top;
};

// All ignore a null stack.
void Ssml_Utils_clearElements(Ssml_ElementStack *stack);
void Ssml_Utils_pushElement(Ssml_ElementStack *stack, uint8_t code);
void Ssml_Utils_popElement(Ssml_ElementStack *stack);
// The top code, 0 when empty.
uint8_t Ssml_Utils_peekElement(const Ssml_ElementStack *stack);
// The code below the top (the eighth slot below the first), 0 when empty.
uint8_t Ssml_Utils_peekParent(const Ssml_ElementStack *stack);

// ---- Text accumulator ---------------------------------------------------------------------------------------

constexpr size_t Ssml_TempBufferInline = 24;

// The UTF-8 character data of the current element: short texts in the record, longer ones in a heap block.
// text points at the inline buffer or at heap, null when empty.
struct Ssml_TempBuffer {
  char *text;
  char *heap;
  char inlineText[Ssml_TempBufferInline];
};

// Appends length bytes (-1: up to the text's zero). 16 for a null text or buffer, 1 out of memory (the
// buffer keeps what it had).
long Ssml_Utils_createOrAppendChar(const char *text, int64_t length, Ssml_TempBuffer *buffer);
// Hands the text over (Pal_Mem_free it; null when there is none) and empties the buffer; 1 when the copy of
// an inline text cannot be made.
long Ssml_Utils_claimTempBuffer(Ssml_TempBuffer *buffer, char **out);
void Ssml_Utils_freeTempBuffer(Ssml_TempBuffer *buffer);
// Makes the UTF-8 form of the string the buffer's text; the conversion's error unchanged.
long Ssml_Utils_setTempBufferString(Ssml_TempBuffer *buffer, const char16_t *text, WenaxContext *engine);

// ---- Tag ids ------------------------------------------------------------------------------------------------

// The tag id of the r:id attribute (the relationships namespace's id).
constexpr Ooxml_TagId Ssml_TagId_RelId = 0x13000000;

// The tag id of an element name under the context's prefixes; Ooxml_TagId_None for null arguments or while
// the context is stopped.
Ooxml_TagId Ssml_Utils_getEndTagId(Ssml_Translate_Context *ctx, const char *qualifiedName);
// The same for an element start, with a root check: until the root is met only the element whose tag id is
// the context's expected root is taken (its declarations bound afresh); others answer Ooxml_TagId_None.
Ooxml_TagId Ssml_Utils_getStartTagId(Ssml_Translate_Context *ctx, const char *qualifiedName, const char **attributes);
// Whether the attribute name is r:id under the context's prefixes.
int Ssml_Utils_isRelId(Ssml_Translate_Context *ctx, const char *attributeName);

// ---- Relationships ------------------------------------------------------------------------------------------

enum Ssml_RelType : int32_t {
  Ssml_Rel_CalcChain = 0,
  Ssml_Rel_Chart = 1,
  Ssml_Rel_Chartsheet = 2,
  Ssml_Rel_Comments = 3,
  Ssml_Rel_Dialogsheet = 4,
  Ssml_Rel_Drawing = 5,
  Ssml_Rel_Hyperlink = 6,
  Ssml_Rel_PivotTable = 7,
  Ssml_Rel_SharedStrings = 8,
  Ssml_Rel_Styles = 9,
  Ssml_Rel_Table = 10,
  Ssml_Rel_VmlDrawing = 11,
  Ssml_Rel_OfficeDocument = 12,
  Ssml_Rel_Worksheet = 13,
  Ssml_Rel_Unknown = 14,
};

struct Ssml_RelEntry {
  char16_t *id;  // owned
  int32_t type;  // Ssml_RelType
};

// The relationships a worksheet names from its drawing, legacyDrawing and tablePart elements, in order.
struct Ssml_Rels {
  Ssml_RelEntry *entries;
  uint32_t count;
};

Ssml_Rels *Ssml_Rels_create(void);
// Takes the id (freed on failure too). 16 for a null list or id, 1 out of memory.
long Ssml_Rels_add(Ssml_Rels *list, char16_t *id, int32_t type);
void Ssml_Rels_destroy(Ssml_Rels *list);
// The type of a relationship type URI (Transitional or Strict); Ssml_Rel_Unknown for anything else.
int32_t Ssml_Rels_getType(const char16_t *typeUri);
// Adds every r:id among the attributes with the type to the context's part relationships (made on first
// use); on failure the context gets error 1 and its stop flag.
void Ssml_Utils_storeRel(Ssml_Translate_Context *ctx, const char **attributes, int32_t type);

// ---- References and names -----------------------------------------------------------------------------------

// One row of a part's parser-table node: a SpreadsheetML element name with its handlers.
struct Ssml_NodeRow {
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
};

// Fills the node with the rows (names the namespace list lacks are left out, since their id would take every
// unknown element), then the catch-all row that looks every other element's children up in the same rows.
long Ssml_Utils_fillNode(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor, const Ssml_NodeRow *rows,
                         size_t count, int32_t userDataSize, Drml_Parser_CharDataFn charData);

// Resolves an A1 cell, area, whole-row or whole-column reference at the start of text into zero-based
// corners (a whole row spans columns 0 to 16,383, a whole column rows 0 to 1,048,575, a cell is a one-cell
// range); every output but firstColumn is optional, end receives the position after the reference. 16 for a
// null text or firstColumn, 0x7706 when the text starts with no reference.
long Ssml_Utils_resolveRefs(const char *text, uint32_t *firstColumn, uint32_t *firstRow, uint32_t *lastColumn,
                            uint32_t *lastRow, const char **end);
// Adds the next unique style name ("xlsx" and the context's counter) to the document's dictionary. 16 for
// null arguments.
long Ssml_Utils_getUniqueStyleRef(Ssml_Translate_Context *ctx, uint32_t *atom);

// ---- Cell types ---------------------------------------------------------------------------------------------

// Value kinds of a cell as its t attribute gives them.
namespace ssml_kind {
constexpr int32_t kBoolean = 1;
constexpr int32_t kNumberUntyped = 2;  // no t attribute: the cell default
constexpr int32_t kNumber = 3;
constexpr int32_t kError = 4;
constexpr int32_t kText = 5;
constexpr int32_t kUnknown = 8;
}  // namespace ssml_kind

// Import (name given): *kind and the cell's type from the row of the name (the empty row for another
// name); the cell is optional. Save (name null): the t value of the cell of *kind into *outName, with
// *isFormulaText set for a text that a formula gives; 16 unless grid, outName and isFormulaText are given.
long Ssml_Utils_getCellType(CompactTable *grid, const char *name, int32_t *kind, CompactTable_CellData *cell,
                            const char **outName, int *isFormulaText);

// ---- Row, column and cell searches --------------------------------------------------------------------------

// A row record of a worksheet.
struct Ssml_RowInfo {
  uint32_t row;    // zero-based
  int32_t height;  // 16.16 inches
  uint16_t style;  // XF index
  uint16_t reserved;
  uint32_t customFormat;
  uint32_t collapsed;
  uint32_t hidden;
  uint32_t ph;
  uint32_t outlineLevel;
  uint32_t customHeight;
};

// A column record of a worksheet, over columns first to last (zero-based).
struct Ssml_ColInfo {
  uint32_t first;
  uint32_t last;
  uint16_t width;  // 1/256 character widths
  uint16_t style;  // XF index
  uint32_t collapsed;
  uint32_t hidden;
  uint32_t phonetic;
  uint32_t outlineLevel;
};

// The cells of the sheet being read, sorted by (row, column), with one value kind (ssml_kind) per cell.
struct Ssml_CellList {
  uint32_t count;
  CompactTable_CellData *cells;
  uint32_t capacity;
  CompactTable_CellData *current;
  uint32_t *kinds;
};

// The record of the row, or null (also for a null engine or sheet).
Ssml_RowInfo *Ssml_Utils_getRowInfo(WenaxContext *engine, const Ssml_SheetEntry *sheet, uint32_t row);
// The row record's customFormat flag, with its style and the record (each optional); 0 without a record.
uint32_t Ssml_Utils_rowHasCustomFormat(WenaxContext *engine, const Ssml_SheetEntry *sheet, uint32_t row,
                                       uint16_t *style, Ssml_RowInfo **record);
// 1 and the style (optional) when a column record covers the column, else 0.
int Ssml_Utils_columnHasCustomFormat(WenaxContext *engine, const Ssml_SheetEntry *sheet, uint32_t column,
                                     uint16_t *style);
// The first cell at or after the row (the first cell when all come after it), null when every cell comes
// before it; index (optional) receives its position.
CompactTable_CellData *Ssml_Utils_findFirstCellInRow(WenaxContext *engine, const Ssml_CellList *cells, uint32_t row,
                                                     uint32_t *index);
// 1 and the cell's position (optional) when a cell of the row and column is present, else 0.
int Ssml_Utils_cellExists(WenaxContext *engine, const Ssml_CellList *cells, uint32_t column, uint32_t row,
                          uint32_t *index);
