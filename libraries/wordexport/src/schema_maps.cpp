// The code tables and number formatters that turn property codes back into attribute text.
#include "wordexport/schema_maps.h"

#include "pal/ustr.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

// Turns numeric property codes into the attribute strings of WordprocessingML and ODF, and formats
// numbers, colours and lengths as text. Most mappers pass a table and a code to lookUp, where the
// code is simply the array index and a negative or too large code gives null. The order of the
// entries is therefore the code assignment: sorting a table or inserting into its middle changes
// what existing codes mean. Mapped strings are static and must not be freed, while the formatters
// write into a buffer the caller supplies. Nothing here keeps state between calls.
template <size_t N>
const char *lookUp(const std::array<const char *, N> &table, int32_t code) {
  if (code < 0 || static_cast<size_t>(code) >= N) return nullptr;
  return table[static_cast<size_t>(code)];
}

// The order is not alphabetical: upperLetter is 7 and lowerLetter is 8, while lowerRoman is 5 and
// upperRoman is 6.
constexpr std::array<const char *, 11> kNumberFormat = {"bullet",      "cardinalText", "decimal",    "decimalZero",
                                                        "hex",         "lowerRoman",   "upperRoman", "upperLetter",
                                                        "lowerLetter", "thaiNumbers",  "chicago"};
constexpr std::array<const char *, 3> kMultiLevelType = {"hybridMultilevel", "multilevel", "singleLevel"};
constexpr std::array<const char *, 3> kLevelSuffix = {"tab", "space", "nothing"};
// Shares its codes with kOdtJc: 1 is "left" here and "start" there, 3 is "both" here and "justify"
// there. A change to one table needs the same change in the other.
constexpr std::array<const char *, 4> kJc = {"center", "left", "right", "both"};
// Index for index the same codes as kOdtUnderline, which splits each name into separate
// attributes. Code 9, for example, is "dottedHeavy" here and single, dotted, bold there.
constexpr std::array<const char *, 18> kUnderline = {
    "dash",    "dashDotDotHeavy", "dashDotHeavy", "dashedHeavy", "dashLong",   "dashLongHeavy",
    "dotDash", "dotDotDash",      "dotted",       "dottedHeavy", "double",     "none",
    "single",  "thick",           "wave",         "wavyHeavy",   "wavyDouble", "words"};
constexpr std::array<const char *, 6> kVerticalAlign = {"subscript", "superscript", "baseline", "", "", ""};
constexpr std::array<const char *, 7> kTabJc = {"left", "center", "right", "decimal", "bar", "num", "clear"};
constexpr std::array<const char *, 6> kTabTlc = {"none", "dot", "hyphen", "underscore", "heavy", "middleDot"};
constexpr std::array<const char *, 3> kLineSpacingRule = {"atLeast", "auto", "exact"};
constexpr std::array<const char *, 2> kTblLayoutType = {"auto", "fixed"};
// Serves both the horizontal and the vertical anchor, so an entry added for one becomes valid for
// the other.
constexpr std::array<const char *, 3> kAnchor = {"margin", "page", "text"};
constexpr std::array<const char *, 5> kXAlign = {"center", "inside", "left", "outside", "right"};
constexpr std::array<const char *, 6> kYAlign = {"center", "bottom", "inline", "inside", "outside", "top"};
constexpr std::array<const char *, 4> kTblWidth = {"auto", "dxa", "nil", "pct"};
// "none" comes last, at 25, and is also the answer for codes beyond the table, so 0 means "single"
// and not the absence of a border.
constexpr std::array<const char *, 26> kBorder = {"single",
                                                  "thick",
                                                  "double",
                                                  "dotted",
                                                  "dashed",
                                                  "dotDash",
                                                  "dotDotDash",
                                                  "triple",
                                                  "thinThickSmallGap",
                                                  "thickThinSmallGap",
                                                  "thinThickThinSmallGap",
                                                  "thinThickMediumGap",
                                                  "thickThinMediumGap",
                                                  "thinThickThinMediumGap",
                                                  "thinThickLargeGap",
                                                  "thickThinLargeGap",
                                                  "thinThickThinLargeGap",
                                                  "wave",
                                                  "doubleWave",
                                                  "dashSmallGap",
                                                  "dashDotStroked",
                                                  "threeDEmboss",
                                                  "threeDEngrave",
                                                  "outset",
                                                  "inset",
                                                  "none"};
constexpr std::array<const char *, 17> kThemeColor = {
    "accent1", "accent2",           "accent3",   "accent4", "accent5", "accent6", "background1", "background2", "dark1",
    "dark2",   "followedHyperlink", "hyperlink", "light1",  "light2",  "none",    "text1",       "text2"};
constexpr std::array<const char *, 8> kTheme = {"majorAscii", "majorBidi", "majorEastAsia", "majorHAnsi",
                                                "minorAscii", "minorBidi", "minorEastAsia", "minorHAnsi"};
constexpr std::array<const char *, 3> kHint = {"cs", "default", "eastAsia"};
// The index is not the percentage: "pct5" is 6 and "pct50" is 17. The end of the table is not
// alphabetical either, with "reverseDiagStripe" at 36 after the thin patterns.
constexpr std::array<const char *, 38> kShd = {"clear",
                                               "diagCross",
                                               "diagStripe",
                                               "horzCross",
                                               "horzStripe",
                                               "nil",
                                               "pct5",
                                               "pct10",
                                               "pct12",
                                               "pct15",
                                               "pct20",
                                               "pct25",
                                               "pct30",
                                               "pct35",
                                               "pct37",
                                               "pct40",
                                               "pct45",
                                               "pct50",
                                               "pct55",
                                               "pct60",
                                               "pct62",
                                               "pct65",
                                               "pct70",
                                               "pct75",
                                               "pct80",
                                               "pct85",
                                               "pct87",
                                               "pct90",
                                               "pct95",
                                               "solid",
                                               "thinDiagCross",
                                               "thinDiagStripe",
                                               "thinHorzCross",
                                               "thinHorzStripe",
                                               "thinReverseDiagStripe",
                                               "thinVertStripe",
                                               "reverseDiagStripe",
                                               "vertStripe"};
constexpr std::array<const char *, 4> kVerticalJc = {"both", "bottom", "center", "top"};
constexpr std::array<const char *, 6> kTextDirection = {"btLr", "lrTb", "lrTbV", "tbLrV", "tbRl", "tbRlV"};
constexpr std::array<const char *, 4> kOdtJc = {"center", "start", "end", "justify"};

// One underline split into the three values that ODF keeps apart: line type, line style and line
// width.
struct OdtUnderline {
  const char *type;
  const char *style;
  const char *width;
};
constexpr std::array<OdtUnderline, 18> kOdtUnderline = {{
    {"single", "dash", "auto"},
    {"single", "dot-dot-dash", "bold"},
    {"single", "dot-dash", "bold"},
    {"single", "dash", "bold"},
    {"single", "long-dash", "auto"},
    {"single", "long-dash", "bold"},
    {"single", "dot-dash", "auto"},
    {"single", "dot-dot-dash", "auto"},
    {"single", "dotted", "auto"},
    {"single", "dotted", "bold"},
    {"double", "solid", "auto"},
    {"none", "", ""},
    {"single", "solid", "auto"},
    {"single", "solid", "bold"},
    {"single", "wave", "auto"},
    {"single", "wave", "bold"},
    {"double", "wave", "auto"},
    {"words", "", ""},
}};

}  // namespace

const char *Export_Schema_MapSt_numberFormat(int32_t code) { return lookUp(kNumberFormat, code); }
const char *Export_Schema_MapSt_multiLevelType(int32_t code) { return lookUp(kMultiLevelType, code); }
// Any nonzero code counts as on, negative ones included, so the result is never null.
const char *Export_Schema_MapSt_onOff(int32_t code) { return code == 0 ? "0" : "1"; }
const char *Export_Schema_MapSt_levelSuffix(int32_t code) { return lookUp(kLevelSuffix, code); }
const char *Export_Schema_MapSt_jc(int32_t code) { return lookUp(kJc, code); }
const char *Export_Schema_MapSt_underline(int32_t code) { return lookUp(kUnderline, code); }
const char *Export_Schema_MapSt_verticalAlign(int32_t code) { return lookUp(kVerticalAlign, code); }
const char *Export_Schema_MapSt_tabJc(int32_t code) { return lookUp(kTabJc, code); }
const char *Export_Schema_MapSt_tabTlc(int32_t code) { return lookUp(kTabTlc, code); }
const char *Export_Schema_MapSt_lineSpacingRule(int32_t code) { return lookUp(kLineSpacingRule, code); }
const char *Export_Schema_MapSt_tblLayoutType(int32_t code) { return lookUp(kTblLayoutType, code); }
const char *Export_Schema_MapSt_hAnchor(int32_t code) { return lookUp(kAnchor, code); }
const char *Export_Schema_MapSt_vAnchor(int32_t code) { return lookUp(kAnchor, code); }
const char *Export_Schema_MapSt_xAlign(int32_t code) { return lookUp(kXAlign, code); }
const char *Export_Schema_MapSt_yAlign(int32_t code) { return lookUp(kYAlign, code); }
const char *Export_Schema_MapSt_tblWidth(int32_t code) { return lookUp(kTblWidth, code); }
// Differs from the plain lookups above the range: 26 and higher give "none", while a negative code
// still gives null.
const char *Export_Schema_MapSt_border(int32_t code) {
  const char *text = lookUp(kBorder, code);
  return text != nullptr || code < 0 ? text : "none";
}
const char *Export_Schema_MapSt_themeColor(int32_t code) { return lookUp(kThemeColor, code); }
// Two code ranges share one table, told apart by a bit. With 0x08 set, 9 is subtracted, so 9 gives
// index 0, "majorAscii", and 15 gives index 6, "minorEastAsia"; 8 itself becomes -1 and yields
// null. With 0x80 set, 125 is subtracted, so 128 gives index 3, "majorHAnsi", and 132 gives index
// 7, "minorHAnsi". The 0x08 test comes first, so a code with both bits, such as 136, becomes 127
// and yields null.
const char *Export_Schema_MapSt_theme(int32_t code) {
  if ((code & 0x08) != 0) return lookUp(kTheme, code - 9);
  if ((code & 0x80) != 0) return lookUp(kTheme, code - 125);
  return nullptr;
}
const char *Export_Schema_MapSt_hint(int32_t code) { return lookUp(kHint, code); }
const char *Export_Schema_MapSt_Shd(int32_t code) { return lookUp(kShd, code); }
// Only 1 starts a merged range; every other code, 0 and negatives included, continues one, and
// null is never returned.
const char *Export_Schema_MapSt_merge(int32_t code) { return code == 1 ? "restart" : "continue"; }
const char *Export_Schema_MapSt_verticalJc(int32_t code) { return lookUp(kVerticalJc, code); }
const char *Export_Schema_MapSt_textDirection(int32_t code) { return lookUp(kTextDirection, code); }
const char *OdtExport_Schema_MapSt_jc(int32_t code) { return lookUp(kOdtJc, code); }

// An out-of-range code leaves the three outputs as they were, so the caller has to set them
// beforehand to recognise that case. Each output pointer may be null when its value is not wanted.
void OdtExport_Schema_MapSt_underline(int32_t code, const char **type, const char **style, const char **width) {
  if (code < 0 || static_cast<size_t>(code) >= kOdtUnderline.size()) return;
  const OdtUnderline &u = kOdtUnderline[static_cast<size_t>(code)];
  if (type != nullptr) *type = u.type;
  if (style != nullptr) *style = u.style;
  if (width != nullptr) *width = u.width;
}

// Twelve bytes hold the longest result, -2147483648 with its terminator. As in the formatters for
// hex, colour, twips and inches, a null or empty buffer is handed back without being written, so a
// non-null return does not prove that text was produced.
char *Export_Schema_MapSt_decimalNumber(int32_t value, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  usnprintfchar(buffer, size, "%d", static_cast<int>(value));
  return buffer;
}

// Upper-case digits without padding or prefix: 10 becomes "A" and 0 becomes "0". The value is not
// limited to one byte, so 256 becomes "100".
char *Export_Schema_MapSt_uCharHexNumber(uint32_t value, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  usnprintfchar(buffer, size, "%X", static_cast<unsigned>(value));
  return buffer;
}

// A nonzero isAuto wins and rgb is then ignored. Otherwise the colour is padded to six digits, so
// 0xFF becomes "0000FF". Six is a minimum and nothing is masked off: bits above the low 24 would
// lengthen the text, so callers pass a plain 24-bit value. Seven bytes then hold either form.
char *Export_Schema_MapSt_hexColor(int32_t isAuto, uint32_t rgb, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  if (isAuto != 0) {
    usnprintfchar(buffer, size, "%s", "auto");
  } else {
    usnprintfchar(buffer, size, "%06X", static_cast<unsigned>(rgb));
  }
  return buffer;
}

// Converts inches in 16.16 fixed point to twips, 1440 to the inch: 65536 is one inch and gives
// "1440", and -65536 gives "-1440".
char *Export_Schema_MapSt_signedTwipsMeasure(int32_t length, char *buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  // In 64 bits, so that lengths past about 22.75 inches (a wide page, a long indent) do not wrap.
  const int64_t product = static_cast<int64_t>(length) * 1440;
  // The shift rounds down, also for negative lengths, and the highest dropped bit then adds one,
  // which makes it rounding to nearest. Length 23 gives 33120, which shifts to 0 with that bit
  // set, so 1; length 22 gives 31680 and stays 0. For -23 the shift gives -1 and the bit is clear,
  // so -1 stands. Exact halves go upwards: 1024 is 22.5 twips and gives 23, while -1024 gives -22.
  int64_t twips = product >> 16;
  if ((product & 0x8000) != 0) twips += 1;
  usnprintfchar(buffer, size, "%lld", static_cast<long long>(twips));
  return buffer;
}

char *Export_Schema_MapSt_inches(char *buffer, size_t size, float inches) {
  if (buffer == nullptr || size == 0) return buffer;
  usnprintfchar(buffer, size, "%fin", static_cast<double>(inches));
  return buffer;
}

// Writes twelve binary digits, highest bit first: 2048 gives "100000000000" and 5 gives
// "000000000101". The text has a fixed width, so the buffer needs 13 bytes, and a value above 4095
// would not fit into twelve digits. Unlike the other formatters, this one reports an unusable
// argument with null and leaves the buffer unwritten.
char *Export_Schema_MapSt_cnf(uint32_t bits, char *buffer, size_t size) {
  if (buffer == nullptr || size < 13 || bits > 4095) return nullptr;
  // Digit i takes bit 11 - i, so the leftmost character is bit 11 and the last is bit 0.
  for (int i = 0; i < 12; ++i) buffer[i] = ((bits >> (11 - i)) & 1u) != 0 ? '1' : '0';
  buffer[12] = '\0';
  return buffer;
}
