// The ODF value enumerations and the parsers of text, paragraph, tab-stop, table, row and cell properties.
#include "odt/properties.h"

#include "odt/odt.h"
#include "odt/styles.h"
#include "odt_util.h"

#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/schema.h"
#include "wordml/tablepr.h"

#include <cctype>
#include <cmath>

namespace {

// One row of a table that maps the exact text of an attribute value to the code stored in a
// property record.
struct Keyword {
  const char *name;
  int32_t value;
};

// Scans the table from the top and returns the code of the first exact match. A null value and an
// unknown word both give the caller's fallback, so a caller that must tell them apart checks for
// null first. The row count is deduced from the array, so a row can be added without changing a
// length elsewhere.
template <size_t N>
int32_t lookUp(const Keyword (&rows)[N], const char *value, int32_t other) {
  if (value == nullptr) return other;
  for (const Keyword &row : rows)
    if (Pal_strcmp(row.name, value) == 0) return row.value;
  return other;
}

// Several words share a code: "center" and "middle" are both 0, "right" and "end" both 2. "start"
// and "end" are therefore fixed to left and right here, whatever the writing direction.
constexpr Keyword kJc[] = {{"center", 0}, {"middle", 0}, {"right", 2}, {"end", 2},
                           {"left", 1},   {"start", 1},  {"both", 3},  {"justify", 3}};
constexpr Keyword kVertAlign[] = {{"top", 3}, {"middle", 4}, {"bottom", 5}, {"auto", 2}, {"baseline", 2}};
constexpr Keyword kTabJc[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"char", 1}};
constexpr Keyword kLineType[] = {{"single", 0}, {"double", 1}, {"none", 2}};
constexpr Keyword kStyleType[] = {{"paragraph", 0}, {"text", 1},       {"table", 2},
                                  {"table-row", 2}, {"table-cell", 2}, {"numbering", 3}};
constexpr Keyword kNumberFormat[] = {{"1", 2}, {"i", 5}, {"I", 6}, {"A", 7}, {"a", 8}};
constexpr Keyword kBorderStyle[] = {{"solid", 0}};
constexpr Keyword kBoldOnOff[] = {{"bold", 1}};
// Lists just the words that mean off. OdtSchema_ParseSt_onOff falls back to 1, so a missing value
// or any other word counts as on.
constexpr Keyword kOnOff[] = {{"0", 0}, {"false", 0}, {"off", 0}, {"none", 0}};

// An underline is chosen by three attributes together, so its table needs three text columns where
// Keyword has one.
struct UnderlineRow {
  const char *type;
  const char *style;
  const char *width;
  int32_t kind;
};
// Each combination appears once, so the row order does not affect the result. These codes with
// kUnderlineNone and kUnderlineWords fill 0 to 17 without repeats; a new row must keep its
// combination and its code unique.
constexpr UnderlineRow kUnderline[] = {
    {"single", "solid", "auto", 12},        {"double", "solid", "auto", 10},        {"single", "solid", "bold", 13},
    {"single", "dotted", "auto", 8},        {"single", "dotted", "bold", 9},        {"single", "dash", "auto", 0},
    {"single", "dash", "bold", 3},          {"single", "long-dash", "auto", 4},     {"single", "long-dash", "bold", 5},
    {"single", "dot-dash", "auto", 6},      {"single", "dot-dash", "bold", 2},      {"single", "dot-dot-dash", "auto", 7},
    {"single", "dot-dot-dash", "bold", 1},  {"single", "wave", "auto", 14},         {"single", "wave", "bold", 15},
    {"double", "wave", "auto", 16},
};
constexpr int32_t kUnderlineNone = 11;
constexpr int32_t kUnderlineWords = 17;

// Units per inch, handed to Odt_inchesToUnits as the scale: 1440 twips, 576 eighths of a point (72
// points times 8), or 65536 for table widths and cell padding. The scale has to match the field
// that receives the result.
constexpr int32_t kTwips = 1440;
constexpr int32_t kEighthPoints = 576;
constexpr int32_t kLength = 65536;
constexpr int32_t kLineRuleAtLeast = 0;
constexpr int32_t kLineRuleAuto = 1;
constexpr int32_t kLineRuleExact = 2;
// The line value that stands for 100 percent spacing, so 150% becomes 360.
constexpr int32_t kSingleLine = 240;
constexpr int32_t kVertSubscript = 0;
constexpr int32_t kVertSuperscript = 1;
constexpr int32_t kNoThemeColour = 17;
constexpr int32_t kPatternClear = 0;

bool present(const char *value) { return value != nullptr; }
bool isTransparent(const char *value) { return odt::equals(value, "transparent"); }

// The mask keeps the low 24 bits, so whatever the schema parser returns above them never reaches a
// colour field.
uint32_t hexRgb(const char *value) {
  return static_cast<uint32_t>(Schema_ParseSt_hexColorRGB(odt::colourText(value))) & 0xFFFFFF;
}

// Gives null both when the frame has no target set and when that set holds no run record. The
// parsers below treat the two cases alike and return without reading anything.
RunPr *runTarget(Drml_Parser *frame) {
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  return t != nullptr ? t->runPr : nullptr;
}
ParagraphPr *paragraphTarget(Drml_Parser *frame) {
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  return t != nullptr ? t->paragraphPr : nullptr;
}

// Marks the property as given and then stores its value. The mark is made for off as well, so an
// explicit "normal" weight is recorded as bold 0 and stays distinct from a weight that was never
// stated.
void setToggle(RunPr *r, int32_t id, bool on) {
  RunPr_set(r, id);
  RunPr_setToggle(r, id, on ? 1 : 0);
}

// The leading decimal number of a value and what follows it; false when there is no number.
bool leadingNumber(const char *value, double *number, const char **rest) {
  if (value == nullptr) return false;
  char *end = nullptr;
  double v = Pal_strtod(value, &end);
  // An unmoved end pointer means no number was read. Infinity and NaN are refused too, because
  // strtod accepts them as words and returns infinity on overflow; a NaN would pass both range
  // tests in truncated and reach the cast.
  if (end == value || !std::isfinite(v)) return false;
  *number = v;
  *rest = end;
  return true;
}

// A double held to the int32 range and truncated toward zero.
int32_t truncated(double v) {
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined in C++.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// "fo:font-size": half-points.
bool fontSize(Drml_Parser *frame, const char *value, int32_t *halfPoints) {
  double number = 0;
  const char *rest = nullptr;
  if (!leadingNumber(value, &number, &rest)) return false;
  // A percentage is relative to the parent style's size: 150% of a parent at 24 half-points gives
  // 36. A size in points is doubled, so "12pt" gives 24.
  if (*rest == '%')
    *halfPoints = truncated(number * OdtStyles_getParentStyleFontSize(frame) / 100.0);
  else if (Pal_strcmp(rest, "pt") == 0)
    *halfPoints = truncated(number * 2);
  else
    *halfPoints = truncated(number);
  return true;
}

// "fo:font-weight": bold, or a numeric weight from 600 up.
bool isBold(const char *value) {
  if (OdtSchema_ParseSt_boldOnOff(value) != 0) return true;
  double number = 0;
  const char *rest = nullptr;
  // The number must be the whole text, so "700" is bold while "700x" is not. The limit is
  // inclusive: "600" is bold and "500" is not.
  return leadingNumber(value, &number, &rest) && *rest == 0 && number >= 600;
}

// Reads either a word form starting with "sub" or "super", or a numeric form such as "33% 58%",
// where the first number shifts the text and the second scales its size. The word forms return
// early and leave the size alone. The numeric form may change r->sz, so it has to run after the
// font size has been read.
void textPosition(Drml_Parser *frame, RunPr *r, const char *value) {
  if (value == nullptr) return;
  if (Pal_strncmp(value, "sub", 3) == 0) {
    r->vertAlign = kVertSubscript;
    RunPr_set(r, RunPr_VertAlign);
    return;
  }
  if (Pal_strncmp(value, "super", 5) == 0) {
    r->vertAlign = kVertSuperscript;
    RunPr_set(r, RunPr_VertAlign);
    return;
  }
  // The cast matters because isdigit is undefined for negative char values, which bytes of
  // non-ASCII text can produce.
  if (value[0] != '-' && !std::isdigit(static_cast<unsigned char>(value[0]))) return;
  if (std::strchr(value, '%') == nullptr) return;
  double position = 0;
  const char *rest = nullptr;
  if (!leadingNumber(value, &position, &rest)) return;
  // A zero shift is not recorded, but the size that follows it is still applied.
  if (position != 0) {
    // The result is truncated toward zero: 50 gives 12, and -33 gives -7.92 and so -7.
    r->vertPosition = truncated(position * 0.24);
    RunPr_set(r, RunPr_VertPosition);
  }
  // Steps over the percent sign and the spaces so that rest points at the second number.
  if (*rest == '%') rest++;
  while (*rest == ' ') rest++;
  double size = 0;
  const char *after = nullptr;
  // Without a second number the shift already stored stands and the size is left as it was.
  if (!leadingNumber(rest, &size, &after)) return;
  // Scales the size already set on this run when there is one, otherwise the parent style's. With
  // 24 half-points, 58% gives 13.92, stored as 13.
  double base = RunPr_isSet(r, RunPr_Sz) ? static_cast<double>(r->sz) : OdtStyles_getParentStyleFontSize(frame);
  int32_t sz = truncated(base * size / 100.0);
  // The field is unsigned, so a negative result would turn into a huge size; it is dropped
  // instead.
  if (sz < 0) return;
  r->sz = static_cast<uint32_t>(sz);
  RunPr_set(r, RunPr_Sz);
}

// The plain font name fills both the Ascii and HAnsi slots, while the Asian and complex names fill
// one slot each. The first failure stops the later setters, so the error returned is the earliest
// one.
long fonts(RunPr *r, const char **attributes) {
  long err = 0;
  if (const char *name = odt::attr(attributes, "style:font-name")) {
    err = RunPr_setFontAscii(r, name);
    if (err == 0) err = RunPr_setFontHAnsi(r, name);
  }
  if (const char *name = odt::attr(attributes, "style:font-name-asian"); err == 0 && name != nullptr)
    err = RunPr_setFontEastAsia(r, name);
  if (const char *name = odt::attr(attributes, "style:font-name-complex"); err == 0 && name != nullptr)
    err = RunPr_setFontCs(r, name);
  return err;
}

// The leading unsigned integer of a border width, C rules for the base; the no-width value when absent.
int32_t borderWidth(const char *value) {
  if (value == nullptr) return OdtParaPr_NoWidth;
  unsigned long v = Pal_strtoul(value, nullptr, 0);
  // Holds the width to the int32 range. strtoul wraps negative text to a large unsigned value, so
  // "-1" also ends up as INT32_MAX.
  return v > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

// Adds the borders of the shorthand attribute first and those of the single sides after it. The
// first error blocks any further additions and is returned to the caller, which reports it.
long paragraphBorders(ParagraphPr *p, const char **attributes) {
  int32_t general = borderWidth(odt::attr(attributes, "style:border-line-width"));
  long err = 0;
  if (present(odt::attr(attributes, "fo:border"))) {
    for (int32_t side : {ParagraphPr_Side_Top, ParagraphPr_Side_Left, ParagraphPr_Side_Bottom, ParagraphPr_Side_Right})
      if (err == 0) err = ParagraphPr_addBorder(p, side, OdtParaPr_BorderStyle, general, 0, 0, 0, 0);
    ParagraphPr_set(p, ParagraphPr_Borders);
  }
  static constexpr struct {
    const char *border;
    const char *width;
    int32_t side;
  } kSides[] = {
      {"fo:border-top", "style:border-line-width-top", ParagraphPr_Side_Top},
      {"fo:border-bottom", "style:border-line-width-bottom", ParagraphPr_Side_Bottom},
      {"fo:border-left", "style:border-line-width-left", ParagraphPr_Side_Left},
      {"fo:border-right", "style:border-line-width-right", ParagraphPr_Side_Right},
  };
  // Carry the width from one side to the next, which makes the order of kSides significant: top,
  // bottom, left, right.
  bool previous = false;
  int32_t previousWidth = general;
  for (const auto &s : kSides) {
    if (err != 0 || !present(odt::attr(attributes, s.border))) continue;
    const char *own = odt::attr(attributes, s.width);
    // A side's own width comes first, then the width used by the last side that was present, then
    // the general one. If top has width 5, bottom has none and left has 2, then bottom takes 5 and
    // a right side without a width takes 2.
    int32_t width = own != nullptr ? borderWidth(own) : previous ? previousWidth : general;
    err = ParagraphPr_addBorder(p, s.side, OdtParaPr_BorderStyle, width, 0, 0, 0, 0);
    ParagraphPr_set(p, ParagraphPr_Borders);
    previous = true;
    previousWidth = width;
  }
  return err;
}

// The shorthand has to be applied before the single sides so that they can override it. With
// fo:margin at 1in and fo:margin-left at 0.5in, all four fields become 1440 and then left becomes
// 720.
void margins(ParagraphPr *p, const char **attributes) {
  int32_t v = 0;
  if (Odt_inchesToUnits(attributes, nullptr, "fo:margin", &v, kTwips)) {
    p->left = p->right = p->before = p->after = v;
    for (int32_t id : {ParagraphPr_Left, ParagraphPr_Right, ParagraphPr_Before, ParagraphPr_After})
      ParagraphPr_set(p, id);
  }
  static constexpr struct {
    const char *name;
    int32_t ParagraphPr::*field;
    int32_t id;
  } kMargins[] = {
      {"fo:margin-left", &ParagraphPr::left, ParagraphPr_Left},
      {"fo:margin-right", &ParagraphPr::right, ParagraphPr_Right},
      {"fo:margin-top", &ParagraphPr::before, ParagraphPr_Before},
      {"fo:margin-bottom", &ParagraphPr::after, ParagraphPr_After},
  };
  // A side whose attribute gives no length keeps the shorthand's value, or stays unmarked when
  // there was no shorthand.
  for (const auto &m : kMargins)
    if (Odt_inchesToUnits(attributes, nullptr, m.name, &v, kTwips)) {
      p->*m.field = v;
      ParagraphPr_set(p, m.id);
    }
}

// An fo:line-height attribute takes precedence: style:line-height-at-least is looked at only when
// it is absent. The value and its rule are marked together at the end, so each early return leaves
// the record's line spacing as it was.
void lineSpacing(ParagraphPr *p, const char **attributes) {
  const char *height = odt::attr(attributes, "fo:line-height");
  int32_t v = 0;
  if (height != nullptr) {
    if (odt::equals(height, "normal")) return;
    size_t n = Pal_strlen(height);
    // The length test comes first because an empty value would otherwise be indexed before its
    // start.
    if (n > 0 && height[n - 1] == '%') {
      double percent = 0;
      const char *rest = nullptr;
      if (!leadingNumber(height, &percent, &rest)) return;
      p->lineRule = kLineRuleAuto;
      // Proportional spacing is counted in 240ths of a line, so 100% gives 240 and 115% about 276.
      p->line = truncated(percent / 100.0 * kSingleLine);
    } else if (Odt_inchesToUnits(attributes, height, nullptr, &v, kTwips)) {
      p->line = v;
      p->lineRule = v < kSingleLine ? kLineRuleAuto : kLineRuleExact;
    } else {
      return;
    }
  } else if (Odt_inchesToUnits(attributes, nullptr, "style:line-height-at-least", &v, kTwips)) {
    p->line = v;
    p->lineRule = kLineRuleAtLeast;
  } else {
    return;
  }
  ParagraphPr_set(p, ParagraphPr_Line);
  ParagraphPr_set(p, ParagraphPr_LineRule);
}

// Looks for "rl" anywhere in the mode, so both "rl" and "rl-tb" match while "lr-tb" does not.
bool rightToLeft(const char *mode) { return mode != nullptr && Pal_strstr(mode, "rl") != nullptr; }

TblBorders *cellBorders(TableCellPr *c) { return &c->borders; }

}  // namespace

// The public parsers differ in their table and their fallback. Most return an "Other" code for
// null or unknown text, which callers can store or test for.
int32_t OdtSchema_ParseSt_jc(const char *v) { return lookUp(kJc, v, OdtSchema_JcOther); }
int32_t OdtSchema_ParseSt_vertAlign(const char *v) { return lookUp(kVertAlign, v, OdtSchema_VertAlignOther); }
int32_t OdtSchema_ParseSt_tabJc(const char *v) { return lookUp(kTabJc, v, OdtSchema_TabJcOther); }
int32_t OdtSchema_ParseSt_lineType(const char *v) { return lookUp(kLineType, v, OdtSchema_LineTypeOther); }
int32_t OdtSchema_ParseSt_styleType(const char *v) { return lookUp(kStyleType, v, OdtSchema_StyleTypeOther); }
int32_t OdtSchema_ParseSt_numberFormat(const char *v) { return lookUp(kNumberFormat, v, OdtSchema_NumberFormatOther); }
int32_t OdtSchema_ParseSt_borderStyle(const char *v) { return lookUp(kBorderStyle, v, OdtSchema_BorderStyleOther); }
// Here the fallback is 0, so anything but the exact word "bold" is not bold; isBold handles
// numeric weights on top of this.
int32_t OdtSchema_ParseSt_boldOnOff(const char *v) { return lookUp(kBoldOnOff, v, 0); }
int32_t OdtSchema_ParseSt_onOff(const char *v) { return lookUp(kOnOff, v, 1); }

// "none" and "words" are settled by the type alone, before style and width are considered.
// Otherwise all three texts must match one row: single, dotted, bold gives 9, while double,
// dotted, auto has no row and gives the no-match code. Defaults for missing attributes are the
// caller's task.
int32_t OdtSchema_ParseSt_underline(const char *type, const char *style, const char *width) {
  if (odt::equals(type, "none")) return kUnderlineNone;
  if (odt::equals(type, "words")) return kUnderlineWords;
  for (const UnderlineRow &row : kUnderline)
    if (odt::equals(type, row.type) && odt::equals(style, row.style) && odt::equals(width, row.width)) return row.kind;
  return OdtSchema_UnderlineNoMatch;
}

// Fills the frame's run record from the attributes of one element. The order of the steps matters
// in two places: the background is read before the colour, which may depend on it, and the font
// size before the text position, which may scale it.
void OdtTextPr_Parse(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  RunPr *r = runTarget(frame);
  if (r == nullptr || attributes == nullptr) return;

  // 1 and 2: background and colour; the window colour stays readable on the background.
  const char *background = odt::attr(attributes, "fo:background-color");
  // A transparent background counts as no background: the shading stays unmarked and the window
  // colour can remain automatic.
  bool hasBackground = background != nullptr && !isTransparent(background);
  bool dark = false;
  if (hasBackground) {
    uint32_t rgb = hexRgb(background);
    r->shading.fill = rgb;
    r->shading.fillAuto = 0;
    r->shading.pattern = kPatternClear;
    RunPr_set(r, RunPr_Shading);
    // Dark means that all three channels are below 128. 7F7F7F is dark, but 0000FF is not, because
    // its blue channel is 255.
    dark = ((rgb >> 16) & 0xFF) < 128 && ((rgb >> 8) & 0xFF) < 128 && (rgb & 0xFF) < 128;
  }
  const char *colour = odt::attr(attributes, "fo:color");
  // The window colour takes precedence over fo:color. Without a background it is stored as
  // automatic; on a background it becomes a fixed colour, white on 202020 and black on FFFF00.
  if (odt::equals(odt::attr(attributes, "style:use-window-font-color"), "true")) {
    r->color.isAuto = hasBackground ? 0 : 1;
    r->color.rgb = hasBackground && dark ? 0xFFFFFF : 0;
    r->color.themeColor = kNoThemeColour;
    RunPr_set(r, RunPr_Color);
  } else if (colour != nullptr) {
    r->color.isAuto = 0;
    r->color.rgb = hexRgb(colour);
    r->color.themeColor = kNoThemeColour;
    RunPr_set(r, RunPr_Color);
  }

  // 3 to 5: italic, size, bold.
  if (const char *style = odt::attr(attributes, "fo:font-style")) setToggle(r, RunPr_I, odt::equals(style, "italic"));
  int32_t size = 0;
  // Negative sizes are refused because the field is unsigned. The size must be stored before
  // textPosition runs, which uses it as the base for its percentage.
  if (fontSize(frame, odt::attr(attributes, "fo:font-size"), &size) && size >= 0) {
    r->sz = static_cast<uint32_t>(size);
    RunPr_set(r, RunPr_Sz);
  }
  // Any weight given is recorded, so "normal" stores an explicit off.
  if (const char *weight = odt::attr(attributes, "fo:font-weight")) setToggle(r, RunPr_B, isBold(weight));

  // 6: strike-through.
  const char *lineType = odt::attr(attributes, "style:text-line-through-type");
  const char *lineStyle = odt::attr(attributes, "style:text-line-through-style");
  const char *lineWidth = odt::attr(attributes, "style:text-line-through-width");
  // Any one of the three attributes is enough to decide the strike-through. A missing type counts
  // as single, and a style of "none" overrides whatever type was given.
  if (lineType != nullptr || lineStyle != nullptr || lineWidth != nullptr) {
    const char *kind = lineType != nullptr ? lineType : "single";
    if (odt::equals(lineStyle, "none")) kind = "none";
    int32_t line = OdtSchema_ParseSt_lineType(kind);
    // Both toggles are written each time, so at most one is on: a double line stores single strike
    // as off, and "none" stores both as off.
    setToggle(r, RunPr_Strike, line == OdtSchema_Line_Single);
    setToggle(r, RunPr_DStrike, line == OdtSchema_Line_Double);
  }

  // 7: underline.
  const char *uType = odt::attr(attributes, "style:text-underline-type");
  const char *uStyle = odt::attr(attributes, "style:text-underline-style");
  const char *uWidth = odt::attr(attributes, "style:text-underline-width");
  // Missing parts are filled in before the table is searched. An element with just a width of
  // "bold" is looked up as single, solid, bold and gets 13.
  if (uType != nullptr || uStyle != nullptr || uWidth != nullptr) {
    r->underline = OdtSchema_ParseSt_underline(uType != nullptr ? uType : "single", uStyle != nullptr ? uStyle : "solid",
                                               uWidth != nullptr ? uWidth : "auto");
    RunPr_set(r, RunPr_Underline);
  }

  // 8: overline, which the run record marks only; its look is kept with the style's other text attributes.
  const char *oType = odt::attr(attributes, "style:text-overline-type");
  if (oType != nullptr || present(odt::attr(attributes, "style:text-overline-style")) ||
      present(odt::attr(attributes, "style:text-overline-width"))) {
    setToggle(r, RunPr_Overline, !odt::equals(oType, "none"));
    for (const char *name : {"style:text-overline-type", "style:text-overline-style", "style:text-overline-width"})
      OdtStyles_unhandledTextAttr(frame, attributes, name);
  }

  // 9 to 11: effects.
  if (odt::equals(odt::attr(attributes, "text:display"), "none")) setToggle(r, RunPr_Vanish, true);
  // This effect and its neighbours are marked only on a matching value; any other text leaves the
  // toggle unmarked, unlike italic and bold, which also record off.
  if (odt::equals(odt::attr(attributes, "fo:text-transform"), "uppercase")) setToggle(r, RunPr_Caps, true);
  if (odt::equals(odt::attr(attributes, "fo:font-variant"), "small-caps")) setToggle(r, RunPr_SmallCaps, true);
  const char *relief = odt::attr(attributes, "style:font-relief");
  if (odt::equals(relief, "embossed")) setToggle(r, RunPr_Emboss, true);
  if (odt::equals(relief, "engraved")) setToggle(r, RunPr_Imprint, true);
  if (odt::equals(odt::attr(attributes, "style:text-outline"), "true")) setToggle(r, RunPr_Outline, true);
  const char *shadow = odt::attr(attributes, "fo:text-shadow");
  // The record keeps a shadow as on or off, so the offsets in the attribute's value are not
  // carried into it.
  if (shadow != nullptr && !odt::equals(shadow, "none")) setToggle(r, RunPr_Shadow, true);

  // 12 and 13: position and emphasis.
  textPosition(frame, r, odt::attr(attributes, "style:text-position"));
  OdtStyles_unhandledTextAttr(frame, attributes, "style:text-emphasize");

  // 14: fonts by their face names.
  Drml_Parser_checkError(frame, fonts(r, attributes));
}

// Stores the name of the style the run refers to, not that style's properties. Without a name the
// record is unchanged, and an error from the setter is passed to the frame.
void OdtTextPr_parseRstyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  RunPr *r = runTarget(frame);
  const char *name = odt::attr(attributes, "text:style-name");
  if (r == nullptr || name == nullptr) return;
  Drml_Parser_checkError(frame, RunPr_setRStyle(r, name));
}

void OdtParaPr_Parse(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  ParagraphPr *p = paragraphTarget(frame);
  if (p == nullptr || attributes == nullptr) return;
  // An unknown alignment is still marked, with the "Other" code as its value.
  if (const char *align = odt::attr(attributes, "fo:text-align")) {
    p->jc = OdtSchema_ParseSt_jc(align);
    ParagraphPr_set(p, ParagraphPr_Jc);
  }
  if (const char *align = odt::attr(attributes, "style:vertical-align")) {
    p->verticalAlign = OdtSchema_ParseSt_vertAlign(align);
    ParagraphPr_set(p, ParagraphPr_VerticalAlign);
  }
  // The error is held until the end of the function so that a failed border does not keep the
  // remaining properties from being read.
  long err = paragraphBorders(p, attributes);
  // "text:number-lines" and "text:line-number" are line numbering, which the record has no place for: they
  // are not read into the list numbering.
  margins(p, attributes);
  int32_t indent = 0;
  // The sign selects the field, and a zero indent marks neither. An indent of -0.5in reads as -720
  // twips and is stored as a hanging indent of 720.
  if (Odt_inchesToUnits(attributes, nullptr, "fo:text-indent", &indent, kTwips) && indent != 0) {
    if (indent < 0) {
      // Negating INT32_MIN would overflow, so that value becomes the largest positive one.
      p->hanging = indent == INT32_MIN ? INT32_MAX : -indent;
      ParagraphPr_set(p, ParagraphPr_Hanging);
    } else {
      p->firstLine = indent;
      ParagraphPr_set(p, ParagraphPr_FirstLine);
    }
  }
  lineSpacing(p, attributes);
  const char *background = odt::attr(attributes, "fo:background-color");
  if (background != nullptr && !isTransparent(background)) {
    p->shading.fill = hexRgb(background);
    p->shading.fillAuto = 0;
    p->shading.colourAuto = 1;
    p->shading.colour = 0;
    p->shading.pattern = kPatternClear;
    ParagraphPr_set(p, ParagraphPr_Shading);
  }
  // The direction is marked as given either way, so "lr-tb" clears the bit and still counts as an
  // explicit choice. ParagraphPr_Bidi is both the bit in toggles and the id that is marked.
  if (const char *mode = odt::attr(attributes, "style:writing-mode")) {
    if (rightToLeft(mode))
      p->toggles |= static_cast<uint32_t>(ParagraphPr_Bidi);
    else
      p->toggles &= ~static_cast<uint32_t>(ParagraphPr_Bidi);
    ParagraphPr_set(p, ParagraphPr_Bidi);
  }
  Drml_Parser_checkError(frame, err);
}

void OdtParaPr_parsePStyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  ParagraphPr *p = paragraphTarget(frame);
  const char *name = odt::attr(attributes, "text:style-name");
  if (p == nullptr || name == nullptr) return;
  Drml_Parser_checkError(frame, ParagraphPr_setPStyle(p, name));
}

// Appends one tab stop per call. A missing or unreadable position becomes 0, and a missing type
// gives alignment 0, the code for "left".
void OdtParaPr_Tab(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  ParagraphPr *p = paragraphTarget(frame);
  if (p == nullptr) return;
  int32_t position = 0;
  if (!Odt_inchesToUnits(attributes, nullptr, "style:position", &position, kTwips)) position = 0;
  const char *type = odt::attr(attributes, "style:type");
  int32_t alignment = type != nullptr ? OdtSchema_ParseSt_tabJc(type) : 0;
  long err = ParagraphPr_addTab(p, position, 0, alignment);
  // Tabs are marked only once the stop has really been added, so a failed call does not mark them
  // by itself.
  if (err == 0) ParagraphPr_set(p, ParagraphPr_Tabs);
  Drml_Parser_checkError(frame, err);
}

void OdtTblPr_Parse(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  TablePr *table = t != nullptr ? t->tablePr : nullptr;
  if (table == nullptr || attributes == nullptr) return;
  int32_t width = 0;
  // Table widths use the 65536-per-inch scale, not the twips of paragraphs and row heights.
  if (Odt_inchesToUnits(attributes, nullptr, "style:width", &width, kLength)) TablePr_setTblW(table, width, 1);
  if (const char *align = odt::attr(attributes, "table:align")) TablePr_setJc(table, OdtSchema_ParseSt_jc(align));
  if (const char *mode = odt::attr(attributes, "style:writing-mode"))
    TablePr_setBidiVisual(table, rightToLeft(mode) ? 1 : 0);
}

void OdtTblPr_parseStyle(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  const char *name = odt::attr(attributes, "table:style-name");
  if (t == nullptr || t->tablePr == nullptr || name == nullptr) return;
  Drml_Parser_checkError(frame, TablePr_setStyle(t->tablePr, name));
}

void OdtTrPr_Parse(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  if (t == nullptr || t->tableRowPr == nullptr) return;
  int32_t height = 0;
  if (Odt_inchesToUnits(attributes, nullptr, "style:min-row-height", &height, kTwips))
    TableRowPr_setHeight(t->tableRowPr, height);
}

// Splits a text of the form "width style colour", such as "0.125in solid #ff0000", which gives a
// width of 72 eighths of a point. The outputs are written only after every check has passed, so on
// an error the caller's variables keep their values.
long Odt_getTblBorder(const char *value, int32_t *width, int32_t *style, uint32_t *colour) {
  if (value == nullptr) return Odt_Err_Structure;
  const char *first = std::strchr(value, ' ');
  const char *second = first != nullptr ? std::strchr(first + 1, ' ') : nullptr;
  // Exactly two spaces are accepted, with something before, between and after them. The null tests
  // stand first because the later ones read through both pointers.
  if (first == nullptr || second == nullptr || first == value || second == first + 1 || second[1] == 0 ||
      std::strchr(second + 1, ' ') != nullptr)
    return Odt_Err_Structure;
  char widthText[64];
  char styleText[64];
  size_t widthLength = static_cast<size_t>(first - value);
  size_t styleLength = static_cast<size_t>(second - first - 1);
  // A length of 64 is refused as well, since the terminating zero needs the last byte; 63
  // characters is the longest that fits.
  if (widthLength >= sizeof widthText || styleLength >= sizeof styleText) return Odt_Err_Structure;
  std::memcpy(widthText, value, widthLength);
  widthText[widthLength] = 0;
  std::memcpy(styleText, first + 1, styleLength);
  styleText[styleLength] = 0;
  int32_t eighths = 0;
  if (!Odt_inchesToUnits(nullptr, widthText, nullptr, &eighths, kEighthPoints)) return Odt_Err_Structure;
  double number = 0;
  const char *rest = nullptr;
  // Keeps a very thin border from vanishing: 0.0001in is 0.0576 units, which comes to 0 and is
  // raised to 1. A width written as zero stays 0.
  if (eighths == 0 && leadingNumber(widthText, &number, &rest) && number != 0) eighths = 1;
  // A style other than "solid" falls back to code 0 below, which is also the code for "solid", so
  // the border is kept.
  int32_t code = OdtSchema_ParseSt_borderStyle(styleText);
  *width = eighths;
  *style = code == OdtSchema_BorderStyleOther ? 0 : code;
  *colour = hexRgb(second + 1);
  return 0;
}

// Reads borders, padding and background into the frame's cell record. The apply helper serves the
// shorthand and the single sides alike, taking the list of sides to write.
void OdtTcPr_Parse(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Wordml_PropertyTargets *t = odt::targetsOf(frame);
  TableCellPr *cell = t != nullptr ? t->tableCellPr : nullptr;
  if (cell == nullptr || attributes == nullptr) return;
  static constexpr int32_t kAll[] = {TblBorders_Top, TblBorders_Left, TblBorders_Bottom, TblBorders_Right};
  static constexpr struct {
    const char *name;
    int32_t bit;
  } kSides[] = {
      {"fo:border-top", TblBorders_Top},
      {"fo:border-left", TblBorders_Left},
      {"fo:border-bottom", TblBorders_Bottom},
      {"fo:border-right", TblBorders_Right},
  };
  bool any = false;
  // A border text that cannot be read sets no border; the rest of the cell is still read.
  auto apply = [&](const char *value, const int32_t *bits, size_t count) {
    any = true;
    // "none" stores width 0 on the sides named, which lets one side cancel the border that the
    // shorthand has just set.
    if (odt::equals(value, "none")) {
      for (size_t i = 0; i < count; i++) TblBorders_setWidth(cellBorders(cell), bits[i], 0);
      return;
    }
    int32_t width = 0, style = 0;
    uint32_t rgb = 0;
    if (Odt_getTblBorder(value, &width, &style, &rgb) != 0) return;
    for (size_t i = 0; i < count; i++) TblBorders_setBorders(cellBorders(cell), bits[i], width, 0, rgb, style);
  };
  // The shorthand goes first so that the sides can replace it: a solid fo:border with
  // fo:border-left set to "none" leaves three visible sides.
  if (const char *border = odt::attr(attributes, "fo:border")) apply(border, kAll, 4);
  for (const auto &s : kSides)
    if (const char *border = odt::attr(attributes, s.name)) apply(border, &s.bit, 1);
  if (any) cell->flags |= TableCellPr_Borders;
  static constexpr struct {
    const char *name;
    int32_t kind;
  } kPadding[] = {
      {"fo:padding-top", Table_Margin_Top},
      {"fo:padding-left", Table_Margin_Left},
      {"fo:padding-bottom", Table_Margin_Bottom},
      {"fo:padding-right", Table_Margin_Right},
  };
  for (const auto &p : kPadding) {
    int32_t v = 0;
    if (Odt_inchesToUnits(attributes, nullptr, p.name, &v, kLength)) TableCellPr_setTcMar(cell, v, p.kind);
  }
  const char *background = odt::attr(attributes, "fo:background-color");
  // A transparent or missing background makes no call, so the cell's shading stays as it was.
  if (background != nullptr && !isTransparent(background))
    TableCellPr_setShades(cell, 0, 0xFFFFFFFF, 0, hexRgb(background), OdtTcPr_SolidPattern);
}
