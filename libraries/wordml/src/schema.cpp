// WordprocessingML simple types: constant name tables compared exactly, numbers read with the C rules.
#include "wordml/schema.h"

#include "pal/veneers.h"

#include <cstddef>
#include <limits>

namespace {

// Turns the text of WordprocessingML attributes into integers: enumeration codes, on/off flags,
// colours, bit masks and 16.16 inch lengths. An enumeration parser hands its constant table and a
// fallback code to one shared search, while a measure parser reads a number and passes it through
// a unit converter that scales and clamps it. No state is kept between calls, so they may come in
// any order. Errors are not reported: null or unrecognised text becomes a fallback code, zero or,
// for the on/off flag, one.
struct NameValue {
  const char *name;
  int32_t value;
};

// Scans the rows in order and returns the code of the first exact match, so a spelling that
// differs only in case gives the fallback. Taking the table by array reference lets the compiler
// deduce N, so the loop bound follows the table when rows are added. The caller picks the
// fallback, and it can be told from a real match only if no row uses that code.
template <size_t N>
int32_t lookUp(const NameValue (&table)[N], const char *value, int32_t other) {
  // Null has to be caught before the loop, because the comparison needs a real string. An absent
  // attribute therefore gives the same result as an unknown name.
  if (value == nullptr) return other;
  for (const NameValue &row : table)
    if (Pal_strcmp(row.name, value) == 0) return row.value;
  return other;
}

// Lengths are 16.16 inches; 65536 units an inch.
constexpr int64_t kUnitsPerInch = 65536;
// Far beyond any length, yet small enough that the product with 65536 stays inside 64 bits.
constexpr int64_t kMeasureBound = int64_t{1} << 40;

// Saturates instead of letting the cast wrap. A length of 32768 inches is 2147483648 units, one
// more than int32_t holds, and would turn negative without the upper check.
int32_t clampLength(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Multiplies before dividing so that fractions of an inch survive: 720 twips give 720 * 65536 /
// 1440 = 32768, half an inch, whereas dividing first would give 0. The divisor must not be zero;
// the callers pass fixed positive constants.
int32_t toLength(int64_t count, int64_t perInch) {
  // Bounding the count does not change the result for the divisors used here. Even with 1440 to
  // the inch, the bound gives about 5 * 10^13 units, which clampLength would cut to the int32_t
  // limit anyway.
  if (count > kMeasureBound) count = kMeasureBound;
  if (count < -kMeasureBound) count = -kMeasureBound;
  // Integer division truncates toward zero, as the record formats expect.
  return clampLength(count * kUnitsPerInch / perInch);
}

// Base 0 lets the prefix choose the radix: "10" is 10, "0x10" is 16 and "010" is 8. Reading stops
// at the first character that does not fit, so "12.5" gives 12, and text without leading digits
// gives 0, the same as null.
int64_t readNumber(const char *value) {
  if (value == nullptr) return 0;
  return Pal_strtol(value, nullptr, 0);
}

// Reads base 16 with or without a 0x prefix. Null and text that does not start with a hex number
// both give 0, so callers cannot tell them from a real zero. The cast keeps the low 32 bits.
uint32_t readHex(const char *value) {
  if (value == nullptr) return 0;
  return static_cast<uint32_t>(Pal_strtoul(value, nullptr, 16));
}

// Each code is written in its row and does not come from the row's position, so "tab" is 0
// although it stands second. Rows can be reordered freely, but changing a number changes what
// callers receive.
constexpr NameValue kLevelSuffix[] = {{"space", 1}, {"tab", 0}, {"nothing", 2}};
constexpr NameValue kNumberFormat[] = {
    {"bullet", 0},     {"cardinalText", 1}, {"chicago", 10},     {"decimal", 2},
    {"decimalZero", 3}, {"hex", 4},         {"lowerRoman", 5},   {"upperRoman", 6},
    {"upperLetter", 7}, {"lowerLetter", 8}, {"thaiNumbers", 9},
};
constexpr NameValue kMultiLevelType[] = {{"hybridMultilevel", 0}, {"multilevel", 1}, {"singleLevel", 2}};
constexpr NameValue kStyleType[] = {{"paragraph", 0}, {"character", 1}, {"table", 2}, {"numbering", 3}};
constexpr NameValue kJc[] = {{"center", 0}, {"right", 2}, {"left", 1}, {"both", 3}};
constexpr NameValue kLineSpacingRule[] = {{"atLeast", 0}, {"auto", 1}, {"exact", 2}};
constexpr NameValue kTabTlc[] = {{"none", 0},       {"dot", 1},   {"hyphen", 2},
                                 {"underscore", 3}, {"heavy", 4}, {"middleDot", 5}};
constexpr NameValue kTabJc[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"decimal", 3},
                                {"bar", 4},  {"num", 5},    {"clear", 6}};
// The last rows are not in code order: "wavyDouble" is 16 and "wavyHeavy" is 15. The codes run
// from 0 to 17 without a gap, which leaves 18 free for the parser's fallback.
constexpr NameValue kUnderline[] = {
    {"dash", 0},          {"dashDotDotHeavy", 1}, {"dashDotHeavy", 2}, {"dashedHeavy", 3}, {"dashLong", 4},
    {"dashLongHeavy", 5}, {"dotDash", 6},         {"dotDotDash", 7},   {"dotted", 8},      {"dottedHeavy", 9},
    {"double", 10},       {"none", 11},           {"single", 12},      {"thick", 13},      {"wave", 14},
    {"wavyDouble", 16},   {"wavyHeavy", 15},      {"words", 17},
};
constexpr NameValue kVertAlign[] = {{"subscript", 0}, {"superscript", 1}, {"baseline", 2}};
// The codes form two groups, with each minor entry 120 above its major counterpart, as in 9 and
// 129. No row uses 0, so the parser can return it for an unknown name.
constexpr NameValue kTheme[] = {
    {"majorAscii", 9},   {"majorBidi", 10},  {"majorEastAsia", 11},  {"majorHAnsi", 12},
    {"minorAscii", 129}, {"minorBidi", 130}, {"minorEastAsia", 131}, {"minorHAnsi", 132},
};
// "none" is a real entry with code 14, distinct from the 17 returned when the name is missing or
// unknown.
constexpr NameValue kThemeColor[] = {
    {"accent1", 0},     {"accent2", 1},  {"accent3", 2},           {"accent4", 3},    {"accent5", 4},
    {"accent6", 5},     {"background1", 6}, {"background2", 7},    {"dark1", 8},      {"dark2", 9},
    {"followedHyperlink", 10}, {"hyperlink", 11}, {"light1", 12},  {"light2", 13},    {"none", 14},
    {"text1", 15},      {"text2", 16},
};
constexpr NameValue kTblStyleOverrideType[] = {
    {"wholeTable", 0}, {"firstRow", 1},  {"lastRow", 2},   {"firstCol", 3}, {"lastCol", 4},
    {"band1Vert", 5},  {"band2Vert", 6}, {"band1Horz", 7}, {"band2Horz", 8}, {"neCell", 9},
    {"nwCell", 10},    {"seCell", 11},   {"swCell", 12},
};
constexpr NameValue kTableWidth[] = {{"auto", 0}, {"dxa", 1}, {"nil", 2}, {"pct", 3}};
constexpr NameValue kBrType[] = {{"column", 0}, {"page", 1}, {"textWrapping", 2}};
constexpr NameValue kBorderStyle[] = {
    {"single", 0},
    {"thick", 1},
    {"double", 2},
    {"dotted", 3},
    {"dashed", 4},
    {"dotDash", 5},
    {"dotDotDash", 6},
    {"triple", 7},
    {"thinThickSmallGap", 8},
    {"thickThinSmallGap", 9},
    {"thinThickThinSmallGap", 10},
    {"thinThickMediumGap", 11},
    {"thickThinMediumGap", 12},
    {"thinThickThinMediumGap", 13},
    {"thinThickLargeGap", 14},
    {"thickThinLargeGap", 15},
    {"thinThickThinLargeGap", 16},
    {"wave", 17},
    {"doubleWave", 18},
    {"dashSmallGap", 19},
    {"dashDotStroked", 20},
    {"threeDEmboss", 21},
    {"threeDEngrave", 22},
    {"outset", 23},
    {"inset", 24},
    {"none", 25},
};
constexpr NameValue kShadingPattern[] = {
    {"clear", 0},          {"diagCross", 1},         {"diagStripe", 2},      {"horzCross", 3},
    {"horzStripe", 4},     {"nil", 5},               {"pct5", 6},            {"pct10", 7},
    {"pct12", 8},          {"pct15", 9},             {"pct20", 10},          {"pct25", 11},
    {"pct30", 12},         {"pct35", 13},            {"pct37", 14},          {"pct40", 15},
    {"pct45", 16},         {"pct50", 17},            {"pct55", 18},          {"pct60", 19},
    {"pct62", 20},         {"pct65", 21},            {"pct70", 22},          {"pct75", 23},
    {"pct80", 24},         {"pct85", 25},            {"pct87", 26},          {"pct90", 27},
    {"pct95", 28},         {"solid", 29},            {"thinDiagCross", 30},  {"thinDiagStripe", 31},
    {"thinHorzCross", 32}, {"thinHorzStripe", 33},   {"thinReverseDiagStripe", 34},
    {"thinVertStripe", 35}, {"reverseDiagStripe", 36}, {"vertStripe", 37},
};
// "continue" is 0, which is also the parser's fallback, so a missing value reads as a continued
// merge.
constexpr NameValue kMerge[] = {{"restart", 1}, {"continue", 0}};
constexpr NameValue kFldCharType[] = {{"begin", 0}, {"separate", 1}, {"end", 2}};
constexpr NameValue kHint[] = {{"cs", 0}, {"default", 1}, {"eastAsia", 2}};
constexpr NameValue kTblLayoutType[] = {{"auto", 0}, {"fixed", 1}};
constexpr NameValue kXAlign[] = {{"center", 0}, {"inside", 1}, {"left", 2}, {"outside", 3}, {"right", 4}};
constexpr NameValue kYAlign[] = {{"center", 0}, {"inside", 3}, {"outside", 4},
                                 {"bottom", 1}, {"top", 5},    {"inline", 2}};
constexpr NameValue kVerticalJc[] = {{"both", 0}, {"bottom", 1}, {"center", 2}, {"top", 3}};
// Shared by the horizontal and vertical anchor parsers, so an edit here affects both.
constexpr NameValue kAnchor[] = {{"margin", 0}, {"page", 1}, {"text", 2}};
constexpr NameValue kRestartNumber[] = {{"continuous", 0}, {"eachPage", 1}, {"eachSect", 2}};
constexpr NameValue kFootnotePos[] = {{"beneathText", 0}, {"docEnd", 1}, {"pageBottom", 2}, {"sectEnd", 3}};
constexpr NameValue kEndnotePos[] = {{"docEnd", 0}, {"sectEnd", 1}};
constexpr NameValue kNoteType[] = {
    {"continuationNotice", 0}, {"continuationSeparator", 1}, {"normal", 3}, {"separator", 2}};
constexpr NameValue kTextDirection[] = {{"btLr", 0},  {"lrTb", 1}, {"lrTbV", 2},
                                        {"tbLrV", 3}, {"tbRl", 4}, {"tbRlV", 5}};

// Ties the fallback to the row count. The 26 rows use codes 0 to 25, so the unset value is the
// next number; adding a row without moving the constant stops the build instead of letting a real
// style share the unset code.
static_assert(sizeof(kBorderStyle) / sizeof(kBorderStyle[0]) == Schema_BorderStyle_Unset);
// Guards the literal 38 that the shading parser uses as its fallback. It checks only the number of
// rows, not that their codes are distinct.
static_assert(sizeof(kShadingPattern) / sizeof(kShadingPattern[0]) == 38);

}  // namespace

// The four converters differ only in how many units make an inch. Twelve points is 240 twips, 24
// half points or 96 eighth points, and each route gives 10922 after truncation.
int32_t Wordml_twipsToLength(int64_t twips) { return toLength(twips, 1440); }
int32_t Wordml_halfPointsToLength(int64_t halfPoints) { return toLength(halfPoints, 144); }
int32_t Wordml_pointsToLength(int64_t points) { return toLength(points, 72); }
int32_t Wordml_eighthPointsToLength(int64_t eighthPoints) { return toLength(eighthPoints, 576); }

// A missing value means on, and so does any text other than the three exact words tested. An empty
// string or "False" therefore gives 1.
int32_t Schema_ParseSt_onOff(const char *value) {
  if (value == nullptr) return 1;
  return Pal_strcmp(value, "0") == 0 || Pal_strcmp(value, "false") == 0 || Pal_strcmp(value, "off") == 0 ? 0 : 1;
}

int32_t Schema_ParseSt_hexColorRGB(const char *value) { return static_cast<int32_t>(readHex(value)); }

// Both output pointers are optional. The return value is 0 for "auto" and for "000000" alike, so a
// caller that must tell automatic from black needs isAuto. Null counts as an explicit colour of 0,
// not as automatic.
int32_t Schema_ParseSt_hexColor(const char *value, int32_t *isAuto, int32_t *colour) {
  // This test has to come before the hex read, because "a" is a hex digit and "auto" would
  // otherwise be read as 10. Case is ignored here, unlike in the name tables.
  if (value != nullptr && Pal_strcasecmp(value, "auto") == 0) {
    if (isAuto != nullptr) *isAuto = 1;
    if (colour != nullptr) *colour = 0;
    return 0;
  }
  int32_t c = static_cast<int32_t>(readHex(value));
  if (isAuto != nullptr) *isAuto = 0;
  if (colour != nullptr) *colour = c;
  return c;
}

int32_t Schema_ParseSt_shortHexNumber(const char *value) { return static_cast<int32_t>(readHex(value)); }

// Reads a string of binary digits as a mask with the leftmost digit as bit 11, so "100000000000"
// gives 2048. Any length other than 12 gives 0, since a shorter or longer string would shift the
// flags to other bits.
int32_t Schema_ParseSt_cnfStyle(const char *value) {
  if (value == nullptr || Pal_strlen(value) != 12) return 0;
  return static_cast<int32_t>(Pal_strtol(value, nullptr, 2));
}

// The sign is kept through the conversion, so "-720" gives -32768, half an inch negative.
int32_t Schema_ParseSt_signedTwipsMeasure(const char *value) { return Wordml_twipsToLength(readNumber(value)); }
int32_t Schema_ParseSt_hpsMeasure(const char *value) { return Wordml_halfPointsToLength(readNumber(value)); }
int32_t Schema_ParseSt_pointMeasure(const char *value) { return Wordml_pointsToLength(readNumber(value)); }
int32_t Schema_ParseSt_eighthPointMeasure(const char *value) { return Wordml_eighthPointsToLength(readNumber(value)); }

int32_t Schema_ParseSt_levelSuffix(const char *v) { return lookUp(kLevelSuffix, v, 3); }
int32_t Schema_ParseSt_numberFormat(const char *v) { return lookUp(kNumberFormat, v, 11); }
// The fallback 0 is also the code of "hybridMultilevel", so an unknown name cannot be told from
// that type.
int32_t Schema_ParseSt_multiLevelType(const char *v) { return lookUp(kMultiLevelType, v, 0); }
int32_t Schema_ParseSt_styleType(const char *v) { return lookUp(kStyleType, v, 4); }
int32_t Schema_ParseSt_jc(const char *v) { return lookUp(kJc, v, 4); }
int32_t Schema_ParseSt_lineSpacingRule(const char *v) { return lookUp(kLineSpacingRule, v, 3); }
int32_t Schema_ParseSt_tabTlc(const char *v) { return lookUp(kTabTlc, v, 6); }
int32_t Schema_ParseSt_tabJc(const char *v) { return lookUp(kTabJc, v, 7); }
int32_t Schema_ParseSt_underline(const char *v) { return lookUp(kUnderline, v, 18); }
// The fallback is 6 although the table ends at 2, so it is not simply the next free code as in
// most of these parsers.
int32_t Schema_ParseSt_vertAlign(const char *v) { return lookUp(kVertAlign, v, 6); }
int32_t Schema_ParseSt_theme(const char *v) { return lookUp(kTheme, v, 0); }
int32_t Schema_ParseSt_themeColor(const char *v) { return lookUp(kThemeColor, v, 17); }
int32_t Schema_ParseSt_tblStyleOverrideType(const char *v) { return lookUp(kTblStyleOverrideType, v, 13); }
int32_t Schema_ParseSt_tableWidth(const char *v) { return lookUp(kTableWidth, v, 4); }
int32_t Schema_ParseSt_brType(const char *v) { return lookUp(kBrType, v, 3); }
int32_t Schema_ParseSt_borderStyle(const char *v) { return lookUp(kBorderStyle, v, Schema_BorderStyle_Unset); }
int32_t Schema_ParseSt_shadingPattern(const char *v) { return lookUp(kShadingPattern, v, 38); }
int32_t Schema_ParseSt_merge(const char *v) { return lookUp(kMerge, v, 0); }
int32_t Schema_ParseSt_fldCharType(const char *v) { return lookUp(kFldCharType, v, 3); }
int32_t Schema_ParseSt_hint(const char *v) { return lookUp(kHint, v, 3); }
// An unknown or missing layout gives 0, the same code as "auto".
int32_t Schema_ParseSt_tblLayoutType(const char *v) { return lookUp(kTblLayoutType, v, 0); }
int32_t Schema_ParseSt_xAlign(const char *v) { return lookUp(kXAlign, v, 5); }
int32_t Schema_ParseSt_yAlign(const char *v) { return lookUp(kYAlign, v, 6); }
int32_t Schema_ParseSt_verticalJc(const char *v) { return lookUp(kVerticalJc, v, 4); }
int32_t Schema_ParseSt_hAnchor(const char *v) { return lookUp(kAnchor, v, 3); }
int32_t Schema_ParseSt_vAnchor(const char *v) { return lookUp(kAnchor, v, 3); }
int32_t Schema_ParseSt_restartNumber(const char *v) { return lookUp(kRestartNumber, v, 3); }
int32_t Schema_ParseSt_footnotePos(const char *v) { return lookUp(kFootnotePos, v, 4); }
int32_t Schema_ParseSt_endnotePos(const char *v) { return lookUp(kEndnotePos, v, 2); }
int32_t Schema_ParseSt_noteType(const char *v) { return lookUp(kNoteType, v, 4); }
int32_t Schema_ParseSt_textDirection(const char *v) { return lookUp(kTextDirection, v, 6); }
