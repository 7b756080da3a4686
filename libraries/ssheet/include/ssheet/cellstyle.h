// Workbook formats into the document's styles: the BIFF-style font record that both workbook importers fill,
// the style rules made from fonts and cell formats (XF records), the built-in number formats and the
// locale's date formats.
#pragma once

#include <cstdint>

#include "compacttable/workbook.h"
#include "edr/style.h"

struct WenaxContext;
struct Edr_StyleRule;

// Bits of Excel_Font's options.
constexpr uint16_t Excel_Font_Italic = 0x0002;
constexpr uint16_t Excel_Font_StrikeOut = 0x0008;

// Values of Excel_Font's escapement and underline.
namespace excel_font {
constexpr int32_t kSuperscript = 1;
constexpr int32_t kSubscript = 2;
constexpr int32_t kUnderlineSingle = 1;
constexpr int32_t kUnderlineDouble = 2;
constexpr int32_t kUnderlineSingleAccounting = 0x21;
constexpr int32_t kUnderlineDoubleAccounting = 0x22;
}  // namespace excel_font

// A font as the XLS FONT records and the XLSX styles part give it.
struct Excel_Font {
  int16_t height;         // in twips
  int16_t weight;         // 100 to 900, or already a FontWeight code 28 to 36
  uint8_t colourIndex;    // an icv (ssheet/palette.h)
  uint32_t directColour;  // RGBA, red in the lowest byte; used for colour index 240
  int32_t escapement;     // 0 none, excel_font::kSuperscript, kSubscript
  int32_t underline;      // 0 none or excel_font::kUnderline*
  uint16_t options;       // Excel_Font_Italic, Excel_Font_StrikeOut
  uint8_t nameFlag;       // the XLS name's 16-bit flag; for XLSX 1 when a name is present
  char16_t *name;         // the family, zero-terminated; belongs to whoever filled the record
};

// The text alignment of text rotated by the angle in degrees: Right for 90 and for negative angles other
// than -90, else Left.
uint16_t SSheet_Style_getAlignment(int32_t angle);
// Adds the font's properties to the rule in the order FontFamily, Color, FontSize, FontWeight, FontStyle,
// TextDecoration, WenaxUnderlineType, VerticalAlign, each only where the font asks for it; 16 for a null
// argument, 1 when memory runs out (the properties added so far stay).
long SSheet_Style_createFontRule(const Excel_Font *font, const uint32_t *palette, Edr_StyleRule *rule);
// Adds the cell format's properties: its font's (the XF's font record, when it has one), then TextAlign,
// WenaxTextBoxVerticalAlignment, TextIndent, WhiteSpace, the rotation's WenaxTransform and
// WenaxCellRotation, Direction and WenaxVerticalText. 16 for a null argument, 1 when memory runs out.
long SSheet_Style_createStyleRule(const CompactTable_XF *xf, const uint32_t *palette, Edr_StyleRule *rule);

// The number formats built in at ids 0 to 49 (23 to 36 have none).
constexpr int32_t SSheet_Format_LastBuiltIn = 49;
constexpr int32_t SSheet_Format_General = 0;
constexpr int32_t SSheet_Format_ShortDate = 14;
constexpr int32_t SSheet_Format_DateAndTime = 22;
constexpr int32_t SSheet_Format_Text = 49;
// Stores the built-in formats in the workbook, gives the locale's date keys their defaults where absent,
// then replaces format 14 by the short-date key and format 22 by the date-and-time key. 16 for no workbook
// or context, 1 when memory runs out, or the workbook's error.
long SSheet_Format_setDefaultFormats(CompactTable_Workbook *workbook, WenaxContext *ctx);

// The configuration keys of the locale's date and time formats, with their defaults.
constexpr const char *SSheet_Key_DateShort = "Vorlix_excelLocaleDateShort";      // "dd/mm/yyyy"
constexpr const char *SSheet_Key_DateLong = "Vorlix_excelLocaleDateLong";        // "dd mmmm yyyy"
constexpr const char *SSheet_Key_DateAndTime = "Vorlix_excelLocaleDateAndTime";  // "dd/mm/yyyy hh:mm"
constexpr const char *SSheet_Key_Time = "Vorlix_excelLocaleTime";                // "hh:mm:ss"
// Gives each of the four keys that is absent its default (not written back); 16 for no context.
long SSheet_setupExcelLocaleDateStrings(WenaxContext *ctx);
