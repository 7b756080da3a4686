// The number formatter: one spreadsheet value and its number format (a built-in XLS id or a format string)
// turned into the text a cell or a chart label shows, and the small format-section helpers that importers
// and the spreadsheet engine call.
#pragma once

#include <cstdint>

#include "compacttable/cellformat.h"
#include "compacttable/compacttable.h"
#include "compacttable/sharedstrings.h"

struct WenaxContext;
struct CompactTable;
struct Edr_StyleRule;
struct Edr_Style_Color;

// The request flags.
namespace compacttable_format {
constexpr int32_t kShowZeros = 1;  // zero values are shown; else they print as " "
constexpr int32_t kDate1904 = 2;   // the 1904 date system
// The scratch size of 8-bit output when there is no workbook to give one.
constexpr uint32_t kDefaultBufferSize = 32768;
// The General width that prints integers plainly.
constexpr uint32_t kPlainGeneralWidth = 0xFFFFFFFFu;
}  // namespace compacttable_format

// What the custom path learns of a format string before it sees a value: the renderer it chooses and the
// numeral system of its digits. Worked out once, it serves every value that the string formats.
struct CompactTable_FormatClass {
  uint8_t renderer;     // a CompactTable_FormatRenderer; CompactTable_Renderer_Unknown until worked out
  uint8_t numeralCode;  // the top byte of a leading "[$-...]" number, 0 without one
};

// The renderers of the custom path, in the order it tries them.
enum CompactTable_FormatRenderer : uint8_t {
  CompactTable_Renderer_Unknown = 0,
  CompactTable_Renderer_Scientific = 1,
  CompactTable_Renderer_Mask = 2,
  CompactTable_Renderer_Fraction = 3,
  CompactTable_Renderer_DateTime = 4,
  CompactTable_Renderer_Numeric = 5,
  CompactTable_Renderer_General = 6,
};

// What to format; the caller fills it, usually on its stack. Nothing in it is owned.
struct CompactTable_DataFormatRequest {
  uint16_t formatId;             // the built-in XLS number-format id
  const char16_t *formatString;  // for ids without a fixed rendering, and id 48; may be null
  uint32_t valueKind;            // a CompactTable_ValueKind
  const void *value;
  int32_t flags;
  WenaxContext *context;  // the properties store and the engine's boolean words; may be null
  uint32_t generalWidth;  // in 1/256 of a character; kPlainGeneralWidth prints integers plainly
  const char *locale;     // such as "en-gb" or "ja-jp"; null counts as none
  uint32_t bufferSize;    // bytes of the 8-bit scratch buffers
  // Room the caller lends for the text of a General number or of a numeric format section: one that fits
  // with its zero is written there instead of into a heap block, and freeing the result leaves it. None when
  // null.
  char16_t *shortText;
  uint32_t shortTextUnits;
  // The class of the format string when the caller keeps one (see CompactTable_classifyFormat); when null
  // or not yet worked out, the custom path works it out for this value alone.
  const CompactTable_FormatClass *formatClass;
};

// Works out the class of a custom format string (not null): 16 for a null string or out, 1 when memory runs
// out.
long CompactTable_classifyFormat(const char16_t *format, CompactTable_FormatClass *out);

// Formats the request's value into the result: its text (UTF-16, owned by the caller, possibly null), with
// the run count and runs cleared and the colour flag set when the section that rendered the value has a
// colour token. A rich string (kind 5) is copied into the result whole; its text is the value's own unless
// a locale fix-up was needed, when it is a corrected copy: free the result with
// CompactTable_DataFormat_freeResult. 16 for a null request, result or value, 1 when memory runs out, or the
// error of a nested step; kinds 0 and 8 give 0 and no text.
long CompactTable_decodeXLSDataFormat(const CompactTable_DataFormatRequest *request, CompactTable_SharedString *out);
// Frees what a decode gave the caller (not a rich string's own text, nor the request's short-text room) and
// clears the text.
void CompactTable_DataFormat_freeResult(const CompactTable_DataFormatRequest *request, CompactTable_SharedString *out);

// The section of a four-section format that applies to the value: 0 positive, 1 negative, 2 zero for
// integers and doubles, 3 for booleans and rich strings, 4 otherwise.
int CompactTable_getFmtSectionFromCellValue(const void *value, uint32_t kind);
// Moves the format pointer past the n-th ';' when n is not 0 and there are that many; else leaves it.
void CompactTable_getFormattingStringSection(const char16_t **format, int section);
// 1 when the section has a colour token ([Red], [Blue], ...), which is written into colour when given.
int CompactTable_getFormatColor(const char16_t *section, Edr_Style_Color *colour);
// Sets isDate to 1 when the format is a date or time format: 16 for a null out, 0 (flag 0) for a null
// format, 1 when memory runs out.
long CompactTable_isDTFormat(int *isDate, const char16_t *format);
// The index of the first rule in the grid's workbook's style-rule list equal to the rule, or the list's
// length when none is (the index the rule gets when appended); 0 without a list. Stored and returned.
uint16_t CompactTable_locateStyleIndex(const CompactTable *sheet, const Edr_StyleRule *rule, uint16_t *index);
