// The formula compiler, which turns formula text (without its "=") into bytecode (ssheet/bytecode.h), and
// the printer, which turns bytecode back into text.
#pragma once

#include <cstdint>

struct WenaxContext;
struct CompactTable_Workbook;
struct Edr;

// The longest formula text of a 256-column workbook and of a larger one, in bytes.
constexpr int32_t SSheet_FormulaTextMaxBiff = 1023;
constexpr int32_t SSheet_FormulaTextMax = 8191;

// What the caller hands the compiler.
struct SSheet_FormulaSource {
  WenaxContext *ctx;  // holds the localisation with the function names and boolean words
  const char *text;   // UTF-8, zero-terminated, without "="
  int32_t length;     // bytes of the text
  // Added to the column of a column-relative reference and to the row of a row-relative one.
  int32_t columnOffset;
  int32_t rowOffset;
};

// A growing output buffer; the compiler allocates it and the caller takes it over.
struct SSheet_FormulaBuffer {
  uint8_t *data;
  uint16_t length;
  uint16_t capacity;
  uint16_t lastToken;  // where the last token written starts
};

// What the compiler gives back. The caller zeroes it and sets the workbook size and the trailing output.
struct SSheet_FormulaOutput {
  SSheet_FormulaBuffer station;  // the token stream
  int32_t numberFormat;          // the default format of the function named last, -1 for none
  int32_t isVolatile;            // 1 when the formula calls NOW or TODAY
  int32_t maxColumn;             // 255 and 65,535 for an XLS-sized workbook; 16,383 and 1,048,575 else
  int32_t maxRow;
  // Receives the elements of array constants; without it every array constant is refused.
  SSheet_FormulaBuffer *trailing;
};

// Compiles the source's text. The workbook (optional) resolves sheet names. 0 and the output filled; 16 for
// a null source or output or no context, 8 for a context without names, 0x670A for text that is too long or
// does not compile, 1 when memory runs out. On failure the output's buffers are freed and cleared.
long SSheet_convertFormulaToBytecode(CompactTable_Workbook *workbook, const SSheet_FormulaSource *source,
                                     SSheet_FormulaOutput *output);
// Replaces the UTF-8 text by a new copy upper-cased outside double-quoted strings: 1, or 0 when memory runs
// out (the text then stays).
int SSheet_formulaToUpper(char **text);
// The function number of the first function name that the text starts with when "(" follows it directly,
// else -1.
int32_t SSheet_isFunction(const char *text, const char *const *names);

// Prints the bytecode (token stream of tokenLength bytes, then trailing array data up to totalLength) as a
// new UTF-8 text the caller frees. The document (optional) gives the workbook whose sheets 3-D references
// name; a maximum column of 255 reads references in their 256-column form, a maximum row of 65,535 their
// 16-bit rows. With missingSheet a reference to a sheet that no longer exists prints "#REF!" alone. 0 (and
// no text for a null bytecode); 0x670A for malformed bytecode, 0x670B for a function without a name, 1 when
// memory runs out, 16 for no context or text.
long SSheet_convertBytecodeToFormula(Edr *document, const uint8_t *bytecode, uint16_t tokenLength,
                                     uint16_t totalLength, int32_t maxColumn, int32_t maxRow, int missingSheet,
                                     char **text, WenaxContext *ctx);
// The same with the workbook given directly.
long SSheet_printFormula(CompactTable_Workbook *workbook, const uint8_t *bytecode, uint16_t tokenLength,
                         uint16_t totalLength, int32_t maxColumn, int32_t maxRow, int missingSheet, char **text,
                         WenaxContext *ctx);
