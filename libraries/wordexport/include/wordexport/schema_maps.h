// Property codes of the word-processing model back into WordprocessingML and OpenDocument attribute text:
// each map gives, for a code, the text from which the import side's parser gives that code, so a value
// read from a document is written back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Code maps: constant text, or null for a code the map does not hold (unless noted).
const char *Export_Schema_MapSt_numberFormat(int32_t code);
const char *Export_Schema_MapSt_multiLevelType(int32_t code);
const char *Export_Schema_MapSt_onOff(int32_t code);  // "0" for 0, "1" for any other value
const char *Export_Schema_MapSt_levelSuffix(int32_t code);
const char *Export_Schema_MapSt_jc(int32_t code);
const char *Export_Schema_MapSt_underline(int32_t code);
const char *Export_Schema_MapSt_verticalAlign(int32_t code);  // 3 to 5: the empty text
const char *Export_Schema_MapSt_tabJc(int32_t code);
const char *Export_Schema_MapSt_tabTlc(int32_t code);
const char *Export_Schema_MapSt_lineSpacingRule(int32_t code);
const char *Export_Schema_MapSt_tblLayoutType(int32_t code);
const char *Export_Schema_MapSt_hAnchor(int32_t code);
const char *Export_Schema_MapSt_vAnchor(int32_t code);
const char *Export_Schema_MapSt_xAlign(int32_t code);
const char *Export_Schema_MapSt_yAlign(int32_t code);
const char *Export_Schema_MapSt_tblWidth(int32_t code);
const char *Export_Schema_MapSt_border(int32_t code);  // any code past the table: "none"
const char *Export_Schema_MapSt_themeColor(int32_t code);
const char *Export_Schema_MapSt_theme(int32_t code);  // the major (bit 3) and minor (bit 7) font slots
const char *Export_Schema_MapSt_hint(int32_t code);
const char *Export_Schema_MapSt_Shd(int32_t code);
const char *Export_Schema_MapSt_merge(int32_t code);  // "restart" for 1, "continue" for any other value
const char *Export_Schema_MapSt_verticalJc(int32_t code);
const char *Export_Schema_MapSt_textDirection(int32_t code);
const char *OdtExport_Schema_MapSt_jc(int32_t code);

// The three OpenDocument underline attributes of an underline code; an empty text means the attribute is
// not written. A code above 17 leaves the outputs as they were.
void OdtExport_Schema_MapSt_underline(int32_t code, const char **type, const char **style, const char **width);

// Formatters: write NUL-terminated text, cut to the buffer, and return the buffer; null for no buffer.
char *Export_Schema_MapSt_decimalNumber(int32_t value, char *buffer, size_t size);
char *Export_Schema_MapSt_uCharHexNumber(uint32_t value, char *buffer, size_t size);
// "auto" when isAuto is nonzero, else at least six upper-case hexadecimal digits.
char *Export_Schema_MapSt_hexColor(int32_t isAuto, uint32_t rgb, char *buffer, size_t size);
// A 16.16 length in inches as twips, rounded half up.
char *Export_Schema_MapSt_signedTwipsMeasure(int32_t length, char *buffer, size_t size);
// Inches with "%fin" (0.25 gives "0.250000in").
char *Export_Schema_MapSt_inches(char *buffer, size_t size, float inches);
// The conditional-formatting bits as twelve binary digits; null (nothing written) for a value above 4095 or
// a buffer under 13 bytes.
char *Export_Schema_MapSt_cnf(uint32_t bits, char *buffer, size_t size);
