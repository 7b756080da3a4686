// Run properties to style rules: the transform in its fixed order, the effect table with its drop rules,
// and theme colours with their shade and tint.
#include "wordml/rpr_edr.h"

#include "wordml/colors.h"
#include "wordml/hooks.h"
#include "wordml/rpr.h"
#include "wordml/schema.h"

#include "edr/stylerule.h"
#include "ml_util.h"
#include "rule_props.h"
#include "ooxml/ooxml_util.h"
#include "pal/mem.h"
#include "text/uconv.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using wordml::rules::addColour;
using wordml::rules::addKeyword;
using wordml::rules::addLength;
using wordml::rules::addProperty;

// Turns a run property record into properties of an Edr_StyleRule. RunPr_Edr_transformToStyleRule
// creates a rule, buildRule adds to it through the RunPr_Edr_add functions and addFamily, and the
// result is handed out or merged into the rule the caller already has. Each add function does
// nothing when its property is absent from the record, and the first error ends the sequence.
// Theme fonts and theme colours are looked up through function pointers in the shared Wordml_Hooks
// table, which may be unset, so those lookups have a way to go on without them.
constexpr int32_t kStandardBlack = 1;
// Theme colour indexes 0 to 16 are looked up; others leave the direct rgb value in use.
constexpr int32_t kThemeColourCount = 17;
constexpr int32_t kNoThemeFont = 0;

bool has(const RunPr *r, int32_t id) { return RunPr_isSet(r, id) != 0; }
// Needs both presence and value, because the toggle bit alone may be left over from a property
// that was unset.
bool on(const RunPr *r, int32_t id) { return has(r, id) && RunPr_toggle(r, id) != 0; }


// A UTF-8 font name as a string property.
long addFontName(Edr_StyleRule *rule, int32_t id, const char *name) {
  wordml_ml::Utf16Text wide;
  // The length given here is in UTF-8 bytes, whereas the one taken from the converted text below
  // belongs to its UTF-16 form; the two differ for names outside ASCII.
  long err = wide.convert(name, name != nullptr ? std::strlen(name) : 0, nullptr);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyString(&p, id, wide.text(), static_cast<int64_t>(wide.length()));
  // The rule keeps a copy of its own; the converted name stays with its owner.
  return Edr_StyleRule_addProperty(rule, &p);
}

Edr_Style_Color opaque(uint32_t rgb) {
  // Reads the value as 0xRRGGBB, so 0x1F497D becomes red 31, green 73, blue 125; bits above the
  // low 24 are dropped by the casts.
  return Edr_Style_Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                         255};
}

// The typeface of a theme font code; NULL when there is no theme, no theme model or no name for the code.
// An unrecognised code (0) names no typeface: the run keeps what the cascade gave it rather than failing the
// whole document.
const char *themeTypeface(const Theme *theme, int32_t code, long *err) {
  *err = 0;
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  if (theme == nullptr || code == kNoThemeFont || hooks.themeFontTypeface == nullptr) return nullptr;
  const char *typeface = nullptr;
  *err = hooks.themeFontTypeface(theme, code, &typeface);
  // Null can mean either no typeface or a failed lookup, so the caller has to look at err first.
  return *err == 0 ? typeface : nullptr;
}

long addFamily(const Theme *theme, const RunPr *r, Edr_StyleRule *rule, int32_t themeId, int32_t themeCode,
               int32_t nameId, const char *name, int32_t property) {
  // A theme font takes precedence over a name when both are present. If the theme yields no
  // typeface, nothing is added and the name is not tried instead.
  if (has(r, themeId)) {
    long err = 0;
    const char *typeface = themeTypeface(theme, themeCode, &err);
    if (err != 0) return err;
    return typeface != nullptr ? addFontName(rule, property, typeface) : 0;
  }
  if (has(r, nameId) && name != nullptr) return addFontName(rule, property, name);
  return 0;
}

// One on/off property and the keyword for each state. A toggle that is present but off still
// writes whenOff, which differs from an absent one that writes nothing.
struct EffectRow {
  int32_t id;
  int32_t property;
  uint16_t whenOn;
  uint16_t whenOff;
};

// Rows are added in this order. Bold and italic have two rows each for the same style property,
// one for ordinary and one for complex script, and RunPr_Edr_addFontEffect skips one of each pair.
constexpr EffectRow kEffects[] = {
    {RunPr_B, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold, Edr_Style_PropertyValue_Normal},
    {RunPr_BCs, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold, Edr_Style_PropertyValue_Normal},
    {RunPr_I, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic, Edr_Style_PropertyValue_Normal},
    {RunPr_ICs, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic, Edr_Style_PropertyValue_Normal},
    {RunPr_Strike, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough,
     Edr_Style_PropertyValue_Normal},
    {RunPr_DStrike, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_DoubleLineThrough,
     Edr_Style_PropertyValue_Normal},
    {RunPr_Emboss, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Outset,
     Edr_Style_PropertyValue_Normal},
    {RunPr_Imprint, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Inset,
     Edr_Style_PropertyValue_Normal},
    {RunPr_Outline, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Outline,
     Edr_Style_PropertyValue_Normal},
    {RunPr_Shadow, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Shadow,
     Edr_Style_PropertyValue_Normal},
    {RunPr_SmallCaps, Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyValue_SmallCaps,
     Edr_Style_PropertyValue_Normal},
    {RunPr_Caps, Edr_Style_PropertyType_TextTransform, Edr_Style_PropertyValue_Uppercase,
     Edr_Style_PropertyValue_Normal},
    {RunPr_Vanish, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None, Edr_Style_PropertyValue_Normal},
    {RunPr_Rtl, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl, Edr_Style_PropertyValue_Ltr},
    {RunPr_Overline, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Overline,
     Edr_Style_PropertyValue_Normal},
};

// The decorations of which only the first that is on is kept.
constexpr int32_t kDecorations[] = {RunPr_Strike, RunPr_DStrike, RunPr_Emboss, RunPr_Imprint,
                                    RunPr_Outline, RunPr_Shadow, RunPr_Overline};

bool isDecoration(int32_t id) {
  for (int32_t d : kDecorations)
    if (d == id) return true;
  return false;
}

long buildRule(const Theme *theme, const RunPr *r, Edr_StyleRule *rule) {
  // 1 and 2. Complex-script runs take their own size.
  bool complex = on(r, RunPr_Rtl) || on(r, RunPr_Cs);
  long err = 0;
  // The two sizes do not stand in for each other: a complex-script run with Sz but no SzCs gets no
  // font size from this record.
  if (!complex && has(r, RunPr_Sz))
    err = addLength(rule, Edr_Style_PropertyType_FontSize, Wordml_halfPointsToLength(r->sz));
  else if (complex && has(r, RunPr_SzCs))
    err = addLength(rule, Edr_Style_PropertyType_FontSize, Wordml_halfPointsToLength(r->szCs));
  // 3. The font family; hAnsi and the hint are not used.
  if (err == 0) {
    if (complex)
      err = addFamily(theme, r, rule, RunPr_CsTheme, r->csTheme, RunPr_FontCs, r->fontCs,
                      Edr_Style_PropertyType_FontFamily);
    else
      err = addFamily(theme, r, rule, RunPr_AsciiTheme, r->asciiTheme, RunPr_FontAscii, r->fontAscii,
                      Edr_Style_PropertyType_FontFamily);
  }
  // 4. The East Asian family.
  if (err == 0)
    err = addFamily(theme, r, rule, RunPr_EastAsiaTheme, r->eastAsiaTheme, RunPr_FontEastAsia, r->fontEastAsia,
                    Edr_Style_PropertyType_WenaxWordFEFontFamily);
  // 5 to 12.
  if (err == 0) err = RunPr_Edr_addUnderline(r, rule);
  // The alignment keyword and the raised or lowered position both write the VerticalAlign
  // property, so with both present the position is added second.
  if (err == 0) err = RunPr_Edr_addVertAlign(r, rule);
  if (err == 0) err = RunPr_Edr_addVertAlignPos(r, rule);
  if (err == 0) err = RunPr_Edr_addColor(r, rule, theme);
  if (err == 0) err = RunPr_Edr_addHighlightColor(r, rule);
  // A highlight suppresses the run's shading, so a record with both adds only the highlight
  // background.
  if (err == 0 && !has(r, RunPr_Highlight)) err = RunPr_Edr_addTextShading(r, rule);
  if (err == 0) err = RunPr_Edr_addFontEffect(r, rule);
  if (err == 0) err = RunPr_Edr_addSoftHyphen(r, rule);
  if (err == 0) err = RunPr_Edr_addSpacing(r, rule);
  if (err == 0) err = RunPr_Edr_addScaleWidth(r, rule);
  return err;
}

}  // namespace

// If *rule is null on entry, the caller receives the new rule and owns it; otherwise the new
// properties are merged into the caller's rule.
long RunPr_Edr_transformToStyleRule(const Theme *theme, const RunPr *rPr, Edr_StyleRule **rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  Edr_StyleRule *built = nullptr;
  long err = Edr_StyleRule_create(&built);
  if (err != 0) return err;
  // Building into a separate rule means that an error partway leaves the caller's own rule without
  // half of the properties.
  err = buildRule(theme, rPr, built);
  if (err == 0 && *rule != nullptr) err = Edr_StyleRule_addRule(*rule, built);
  // The temporary rule is destroyed after a merge as well as after an error; it outlives this call
  // only when it is handed out below.
  if (err != 0 || *rule != nullptr) {
    Edr_StyleRule_destroy(built);
    return err;
  }
  *rule = built;
  return 0;
}

// Leaves both outputs untouched and returns 0 when the record has no colour, so callers must set
// them beforehand or test for the property, as RunPr_Edr_addColor does.
long RunPr_Edr_getColor(const RunPr *rPr, const Theme *theme, Edr_Style_Color *rgba, int32_t *isAuto) {
  if (rPr == nullptr || rgba == nullptr || isAuto == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Color)) return 0;
  *isAuto = rPr->color.isAuto;
  *rgba = opaque(rPr->color.rgb);
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  int32_t index = rPr->color.themeColor;
  uint32_t rgb = 0;
  // The hook reports success with 1, and any other result keeps the direct rgb and isAuto values
  // already stored. The index is checked before it reaches the hook.
  if (theme == nullptr || index < 0 || index >= kThemeColourCount || hooks.themeColorRgb == nullptr ||
      hooks.themeColorRgb(theme, index, &rgb) != 1)
    return 0;
  *isAuto = 0;
  Ooxml_Colour colour{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
  bool shade = has(rPr, RunPr_ThemeShade), tint = has(rPr, RunPr_ThemeTint);
  if (shade || tint) {
    uint8_t *hls = Ooxml_Util_rgb2hls(&colour);
    if (hls == nullptr) return RunPr_Err_NoMemory;
    int64_t lightness = hls[1];
    // Shade wins when both are present, and the tint is then ignored.
    if (shade) {
      int64_t s = rPr->color.themeShade;
      // Scales lightness by s/255 in 16.16 fixed point. With s = 128 and lightness 200 the factor
      // is 32896 and the result 100; s = 255 gives factor 65536 and leaves the colour as it is.
      lightness = (s * 65536 / 255) * lightness / 65536;
    } else {
      int64_t t = rPr->color.themeTint;
      // Scales lightness by t/255 and adds the remainder as white. With t = 128 and lightness 100
      // this is (32896 * 100 + 127 * 65536) / 65536 = 177; t = 255 changes nothing and t = 0 gives
      // 255.
      lightness = ((t * 65536 / 255) * lightness + (255 - t) * 65536) / 65536;
    }
    if (lightness < 0) lightness = 0;
    if (lightness > 255) lightness = 255;
    Ooxml_Util_hls2rgb(hls[0], static_cast<uint8_t>(lightness), hls[2], &colour);
    // Ooxml_Util_rgb2hls returns an allocated buffer that this function has to free, so it must
    // stay alive until the conversion back is done.
    Pal_Mem_free(hls);
  }
  *rgba = Edr_Style_Color{colour.red, colour.green, colour.blue, 255};
  return 0;
}

long RunPr_Edr_addUnderline(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Underline)) return 0;
  // Indexed by the record's underline code, so the order is part of the meaning: code 10 gives
  // Double and code 12 a plain Underline. Reordering the list would change the codes.
  static constexpr uint16_t kKeywords[] = {
      Edr_Style_PropertyValue_Dashed,      Edr_Style_PropertyValue_DotDotDashThick, Edr_Style_PropertyValue_DotDashThick,
      Edr_Style_PropertyValue_DashedThick, Edr_Style_PropertyValue_DashedLong,      Edr_Style_PropertyValue_DashedLongThick,
      Edr_Style_PropertyValue_DotDash,     Edr_Style_PropertyValue_DotDotDash,      Edr_Style_PropertyValue_Dotted,
      Edr_Style_PropertyValue_DottedThick, Edr_Style_PropertyValue_Double,          Edr_Style_PropertyValue_None,
      Edr_Style_PropertyValue_Underline,   Edr_Style_PropertyValue_Thick,           Edr_Style_PropertyValue_Wave,
      Edr_Style_PropertyValue_WaveThick,   Edr_Style_PropertyValue_WaveDouble,      Edr_Style_PropertyValue_ByWord,
  };
  static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 18);
  int32_t code = rPr->underline;
  // The unset value or an unknown code gives None instead of reading past the table.
  uint16_t value = code >= 0 && code < 18 ? kKeywords[code] : uint16_t{Edr_Style_PropertyValue_None};
  return addKeyword(rule, Edr_Style_PropertyType_WenaxUnderlineType, value);
}

long RunPr_Edr_addVertAlign(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_VertAlign)) return 0;
  static constexpr uint16_t kKeywords[] = {Edr_Style_PropertyValue_Sub,    Edr_Style_PropertyValue_Super,
                                           Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_Top,
                                           Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Bottom};
  int32_t code = rPr->vertAlign;
  // Codes 0 and 1 give Sub and Super; a code outside 0 to 5 falls back to Normal.
  uint16_t value = code >= 0 && code < 6 ? kKeywords[code] : uint16_t{Edr_Style_PropertyValue_Normal};
  return addKeyword(rule, Edr_Style_PropertyType_VerticalAlign, value);
}

long RunPr_Edr_addVertAlignPos(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_VertPosition)) return 0;
  return addLength(rule, Edr_Style_PropertyType_VerticalAlign, Wordml_halfPointsToLength(rPr->vertPosition));
}

long RunPr_Edr_addColor(const RunPr *rPr, Edr_StyleRule *rule, const Theme *theme) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Color)) return 0;
  Edr_Style_Color colour{};
  int32_t isAuto = 0;
  long err = RunPr_Edr_getColor(rPr, theme, &colour, &isAuto);
  // An automatic colour adds no property, leaving the choice to whatever else sets the text
  // colour. In that case err is 0, so the caller goes on.
  if (err != 0 || isAuto) return err;
  return addColour(rule, Edr_Style_PropertyType_Color, colour);
}

long RunPr_Edr_addHighlightColor(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Highlight)) return 0;
  Edr_Style_Color colour{};
  // The flag decides which member is meaningful: an rgb value is used directly, while an index is
  // first translated into a standard colour.
  if (rPr->highlight.isRgb)
    colour = opaque(rPr->highlight.rgb);
  else
    Edr_Style_setStandardColor(&colour, Wordml_edrColorFromHighlightColor(rPr->highlight.index));
  return addColour(rule, Edr_Style_PropertyType_BackgroundColor, colour);
}

long RunPr_Edr_addTextShading(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Shading)) return 0;
  return addColour(rule, Edr_Style_PropertyType_BackgroundShadingColor,
                   Wordml_shadingColor(&rPr->shading, kStandardBlack));
}

long RunPr_Edr_addFontEffect(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  // A complex-script run takes its own bold and italic.
  bool cs = on(rPr, RunPr_Cs);
  int32_t keptDecoration = 0;
  // The order of kDecorations sets the priority: with Strike and Shadow both on, Strike is kept.
  for (int32_t d : kDecorations)
    if (on(rPr, d)) {
      keptDecoration = d;
      break;
    }
  for (const EffectRow &row : kEffects) {
    if (cs && (row.id == RunPr_B || row.id == RunPr_I)) continue;
    if (!cs && (row.id == RunPr_BCs || row.id == RunPr_ICs)) continue;
    // The decorations share one style property, so once one is kept the others are skipped even
    // when they are present but off. With Strike on and Shadow off, the Normal of Shadow would
    // otherwise be added after LineThrough. If none is on, the ones that are present write Normal.
    if (keptDecoration != 0 && isDecoration(row.id) && row.id != keptDecoration) continue;
    if (!has(rPr, row.id)) continue;
    long err = addKeyword(rule, row.property, RunPr_toggle(rPr, row.id) ? row.whenOn : row.whenOff);
    if (err != 0) return err;
  }
  return 0;
}

long RunPr_Edr_addSoftHyphen(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_SoftHyphen)) return 0;
  return addKeyword(rule, Edr_Style_PropertyType_WenaxSoftHyphen, Edr_Style_PropertyValue_On);
}

long RunPr_Edr_addSpacing(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Spacing)) return 0;
  return addLength(rule, Edr_Style_PropertyType_LetterSpacing, Wordml_twipsToLength(rPr->spacing));
}

long RunPr_Edr_addScaleWidth(const RunPr *rPr, Edr_StyleRule *rule) {
  if (rPr == nullptr || rule == nullptr) return RunPr_Err_BadArgument;
  if (!has(rPr, RunPr_Scale)) return 0;
  // Turns a percentage into 16.16 fixed point: 100 gives 65536 and 150 gives 98304.
  double factor = rPr->scale / 100.0 * 65536.0;
  // Held to the length range: a file's huge percentage must not overflow the conversion.
  factor = std::fmin(std::fmax(factor, static_cast<double>(std::numeric_limits<int32_t>::min())),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
  // The cast comes after the limits because converting a double outside the int32_t range is
  // undefined in C++.
  return addLength(rule, Edr_Style_PropertyType_WenaxGlyphScaleX, static_cast<int32_t>(factor));
}
