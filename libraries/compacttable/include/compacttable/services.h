// What the grid model asks of the libraries above it, through tables they install at start-up; and the
// services it gives the document model and the page store, which the engine's start-up installs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/compacttable.h"

struct WenaxContext;
struct Edr;
struct Edr_RemovableString;
struct Escher_Drawing;

// A cell or range reference of formula text: its kind (0 a cell, 1 a range, 2 whole columns, 3 whole rows),
// 0-based corners and the "$" markers.
struct CompactTable_RangeRef {
  int32_t kind;
  uint32_t firstColumn;
  uint32_t firstRow;
  uint32_t lastColumn;
  uint32_t lastRow;
  int32_t firstColumnAbsolute;
  int32_t firstRowAbsolute;
  int32_t lastColumnAbsolute;
  int32_t lastRowAbsolute;
};
constexpr int32_t CompactTable_RangeRef_Cell = 0;
constexpr int32_t CompactTable_RangeRef_Area = 1;
constexpr int32_t CompactTable_RangeRef_Columns = 2;
constexpr int32_t CompactTable_RangeRef_Rows = 3;
// The longest reference text the engine writes, with its terminator.
constexpr int32_t CompactTable_RefStringMax = 32;

// The spreadsheet engine's operations, installed by its process-level initialisation. An absent table or
// entry leaves the operations that need it with compacttable_err::kBadArgument.
struct CompactTable_EngineServices {
  // Recalculates the grid's workbook from the position (null for none); with allSheets set, every grid sheet
  // in sheet order up to the first position that holds no grid.
  long (*recalc3d)(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *position, int32_t mode,
                   int32_t operation, int32_t allSheets);
  // The number texts of the number formatter: the General text of a value within a column width in 1/256
  // of a character (0 or less: no limit), and its fixed-point and scientific layouts. Each writes at most
  // size - 1 characters and a terminator and returns the length.
  int32_t (*applyGeneralFormat)(char *buffer, size_t size, int32_t width, double value);
  int32_t (*toDecimal)(char *buffer, size_t size, int32_t decimals, uint32_t flags, double value);
  int32_t (*toScientific)(char *buffer, size_t size, int32_t step, int32_t decimals, int32_t exponentDigits,
                          double value);
  // The engine's word TRUE (flag set) or FALSE in UTF-8 from the context's localisation, or null when the
  // context has none.
  const char *(*booleanText)(const WenaxContext *ctx, int flag);
  // The colour of a palette index against the workbook's 56 colours: the direct colour for index 240, the
  // system colours for the indexes above the palette's.
  uint32_t (*getColor)(const uint32_t *palette, uint32_t index, uint32_t direct);
  // Prints formula bytecode (tokenLength bytes of tokens, then trailing data up to totalLength) as a new UTF-8
  // text without "=", within the column and row limits; 0x670A for malformed bytecode, 1 out of memory.
  long (*printFormula)(CompactTable_Workbook *workbook, const uint8_t *bytecode, uint16_t tokenLength,
                       uint16_t totalLength, int32_t maxColumn, int32_t maxRow, int missingSheet, char **text,
                       WenaxContext *ctx);
  // The internal size of each bytecode token by its base code (64 of them; variable tokens hold 1).
  const uint8_t *tokenSizes;
  // Reads an A1 cell, range, whole-column or whole-row reference at the start of the text: 1 with the record
  // and the end of the reference, else 0.
  int (*resolveRef)(const char *text, CompactTable_RangeRef *record, const char **end);
  // Writes the record back as A1 text with its "$" markers, "#REF!" for a corner outside the sheet, into out
  // (CompactTable_RefStringMax bytes): the length written.
  int32_t (*getCompleteRefString)(CompactTable_RangeRef *record, char *out);
  // Moves position (an offset below end) to the next reference token of the bytecode, code receiving its
  // base code; at the end the position reaches end. 0, or an error of the token walk.
  long (*findCellRef)(const uint8_t *bytecode, uint16_t end, uint16_t *position, uint8_t *code);
  // The text of a BIFF error code ("#REF!" for 23).
  const char *(*getBoolErr)(int32_t code);
  // Reads typed text as a date and/or time (flags CompactTable_Display_Date1904 for the 1904 system): 0
  // with the serial's whole days, its fraction, the serial and the built-in number format that suits the
  // text (each optional); 0x6701 with format 49 for text that is no date or time.
  long (*parseDateTime)(WenaxContext *ctx, const char16_t *text, int32_t flags, double *whole, double *fraction,
                        double *serial, int32_t *format);
  // Compiles formula text (UTF-8 without "=", length bytes) within the column and row limits, a and b added
  // to the columns and rows of relative references: new token and trailing arrays (each null when empty)
  // the caller frees, the number format the formula suggests (-1 for none) and whether it is volatile.
  // 0x670A for text that does not compile or is too long, 1 out of memory.
  long (*compileFormula)(WenaxContext *ctx, CompactTable_Workbook *workbook, const char *text, int32_t length,
                         int32_t a, int32_t b, int32_t maxColumn, int32_t maxRow, uint8_t **tokens,
                         uint16_t *tokenLength, uint8_t **trailing, uint16_t *trailingLength, int32_t *numberFormat,
                         int32_t *isVolatile);
  // The length of the localised TRUE or FALSE word the text starts with, compared without regard to case,
  // result receiving 1 or 0; 0 when it starts with neither or the context has no words.
  int32_t (*booleanFromText)(const WenaxContext *ctx, const char16_t *text, int32_t *result);
  // The category of a built-in number format id; custom ids (above 163) unchanged; -1 for none.
  int32_t (*formatCategory)(int32_t format);
};
void CompactTable_installEngineServices(const CompactTable_EngineServices *table);
const CompactTable_EngineServices *CompactTable_engineServices(void);

// The Office Art reader's destruction of a sheet's drawing, installed by the library that makes drawings.
struct CompactTable_DrawingServices {
  void (*destroyDrawing)(Escher_Drawing *drawing);
};
void CompactTable_installDrawingServices(const CompactTable_DrawingServices *table);
const CompactTable_DrawingServices *CompactTable_drawingServices(void);

// A new copy of the name of the document's sheet at the position; none (and 0) without a workbook, such a
// sheet or a name. 1 when memory runs out. Takes the document's read lock.
long CompactTable_Workbook_copyWorksheetName(Edr *doc, int32_t position, char16_t **name);
// Takes the released-text list out of the document's workbook, for the document manager, which holds the
// write lock; hasWorkbook is 0 when the document has none.
long CompactTable_Workbook_takeReleasedTexts(Edr *doc, int *hasWorkbook, Edr_RemovableString **list);
// Puts a list taken before back in front of the texts released since; 0 when the document has no workbook.
int CompactTable_Workbook_restoreReleasedTexts(Edr *doc, Edr_RemovableString *list);
