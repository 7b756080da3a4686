// WordprocessingML simple types: every attribute value that names an enumeration, a colour, a measure or an
// on/off switch becomes the number stored in the word-processing property records. The codes are part of
// those records' formats.
#pragma once

#include <cstdint>

// Switches, colours and numbers.
int32_t Schema_ParseSt_onOff(const char *value);
int32_t Schema_ParseSt_hexColorRGB(const char *value);
// "auto" in any letter case: *isAuto = 1, *colour = 0, result 0; else the hexadecimal value in both.
int32_t Schema_ParseSt_hexColor(const char *value, int32_t *isAuto, int32_t *colour);
int32_t Schema_ParseSt_shortHexNumber(const char *value);
// Twelve binary digits, the first being bit 11; 0 for NULL or any other length.
int32_t Schema_ParseSt_cnfStyle(const char *value);

// Measures to 16.16 inch lengths, held to the signed 32-bit range.
int32_t Schema_ParseSt_signedTwipsMeasure(const char *value);
int32_t Schema_ParseSt_hpsMeasure(const char *value);
int32_t Schema_ParseSt_pointMeasure(const char *value);
int32_t Schema_ParseSt_eighthPointMeasure(const char *value);

// The shared conversions of WordprocessingML units into 16.16 inch lengths: 64-bit products truncated toward
// zero and held to the signed 32-bit range, so that large file values never wrap.
int32_t Wordml_twipsToLength(int64_t twips);
int32_t Wordml_halfPointsToLength(int64_t halfPoints);
int32_t Wordml_pointsToLength(int64_t points);
int32_t Wordml_eighthPointsToLength(int64_t eighthPoints);

// Enumerations: the value of the first row whose name equals the argument exactly, else the parser's code
// for other values.
int32_t Schema_ParseSt_levelSuffix(const char *value);
int32_t Schema_ParseSt_numberFormat(const char *value);
int32_t Schema_ParseSt_multiLevelType(const char *value);
int32_t Schema_ParseSt_styleType(const char *value);
int32_t Schema_ParseSt_jc(const char *value);
int32_t Schema_ParseSt_lineSpacingRule(const char *value);
int32_t Schema_ParseSt_tabTlc(const char *value);
int32_t Schema_ParseSt_tabJc(const char *value);
int32_t Schema_ParseSt_underline(const char *value);
int32_t Schema_ParseSt_vertAlign(const char *value);
int32_t Schema_ParseSt_theme(const char *value);
int32_t Schema_ParseSt_themeColor(const char *value);
int32_t Schema_ParseSt_tblStyleOverrideType(const char *value);
int32_t Schema_ParseSt_tableWidth(const char *value);
int32_t Schema_ParseSt_brType(const char *value);
int32_t Schema_ParseSt_borderStyle(const char *value);
int32_t Schema_ParseSt_shadingPattern(const char *value);
int32_t Schema_ParseSt_merge(const char *value);
int32_t Schema_ParseSt_fldCharType(const char *value);
int32_t Schema_ParseSt_hint(const char *value);
int32_t Schema_ParseSt_tblLayoutType(const char *value);
int32_t Schema_ParseSt_xAlign(const char *value);
int32_t Schema_ParseSt_yAlign(const char *value);
int32_t Schema_ParseSt_verticalJc(const char *value);
int32_t Schema_ParseSt_hAnchor(const char *value);
int32_t Schema_ParseSt_vAnchor(const char *value);
int32_t Schema_ParseSt_restartNumber(const char *value);
int32_t Schema_ParseSt_footnotePos(const char *value);
int32_t Schema_ParseSt_endnotePos(const char *value);
int32_t Schema_ParseSt_noteType(const char *value);
int32_t Schema_ParseSt_textDirection(const char *value);

// Border style code 26 also marks a border whose style was never set.
constexpr int32_t Schema_BorderStyle_Unset = 26;
