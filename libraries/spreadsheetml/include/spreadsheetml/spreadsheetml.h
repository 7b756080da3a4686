// The SpreadsheetML importer's entry: one XLSX, XLSM, XLTX or XLTM package read into a spreadsheet document
// (a compact-table workbook on the document root, one grid or chart sheet and one section per sheet), and
// the error codes of the import.
#pragma once

#include <cstdint>

struct Ooxml_Context;

constexpr long Ssml_Err_NoMemory = 1;
constexpr long Ssml_Err_BadArgument = 16;
// The workbook part names no sheet.
constexpr long Ssml_Err_NoSheets = 0x7700;
// The workbook part holds no workbook element.
constexpr long Ssml_Err_NoWorkbook = 0x7702;
// A sheetId that is not a number: the sheet is passed over.
constexpr long Ssml_Err_BadSheetId = 0x7703;
// A shared-string index past the table: the cell has no value.
constexpr long Ssml_Err_BadSharedString = 0x7705;
// A reference attribute that is no cell or range: the item is dropped.
constexpr long Ssml_Err_BadReference = 0x7706;
// A column XF past the table: the column keeps the default XF.
constexpr long Ssml_Err_BadColumnXf = 0x7707;
// A font slot the styles part left empty.
constexpr long Ssml_Err_EmptyFontSlot = 0x7709;
// A sheet relationship that is neither a worksheet nor a chart sheet: the sheet is passed over.
constexpr long Ssml_Err_BadSheetType = 0x770B;

// The model document type of a spreadsheet read from a package.
constexpr int32_t Ssml_DocType = 331;

// The import on the loading worker: 16 for a null context, 1 when the translate context cannot be made,
// otherwise 0 or the first error. The items the import passes over (sheets with a bad sheetId or an
// unreadable kind) are told once per kind as an information event whose code is the error code above and
// whose data is how many were passed over.
long Spreadsheetml_translateDoc(Ooxml_Context *ooxml);
// Called by the OOXML agent when it starts and stops; the importer keeps no state between imports.
long Spreadsheetml_initialise(void);
void Spreadsheetml_finalise(void);
