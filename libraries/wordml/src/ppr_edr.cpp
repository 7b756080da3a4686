// Paragraph properties to style rules: the transform in its fixed order, borders, snapping, and the
// spacing adjustments between consecutive paragraphs.
#include "wordml/ppr_edr.h"

#include "wordml/colors.h"
#include "wordml/hooks.h"
#include "wordml/ppr.h"
#include "wordml/schema.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "rule_props.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using wordml::rules::addColour;
using wordml::rules::addKeyword;
using wordml::rules::addLength;
using wordml::rules::addProperty;

constexpr int64_t kOneLine = 10922;       // 12 points
constexpr int64_t kOneCharacter = 10012;  // 11 points
constexpr uint32_t kCompatNoHtmlAutoSpacing = 0x8;
constexpr int32_t kStandardGrey = 4;
constexpr int32_t kBorderNone = 25;
constexpr int32_t kTabClear = 6;

// Saturates instead of wrapping, so that sums and products worked out in 64 bits come back as the
// nearest 32-bit length.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Hundredths to a 16.16 count, then scaled by the length of one unit with rounding.
int32_t hundredthsToLength(int32_t n, int64_t unit) {
  // Widening before the multiplication keeps the product from overflowing. For n = 150 and a unit
  // of 10922, x is 98304 (1.5) and the result 16383.
  int64_t x = int64_t{n} * 65536 / 100;
  return clamp32((x * unit + 32768) / 65536);
}

bool has(const ParagraphPr *p, int32_t id) { return ParagraphPr_isSet(p, id) != 0; }
// The id doubles as the mask into toggles, so this works only for properties whose bit lives in
// that word; those in secondToggles cannot be asked for here. An element that was present but
// switched off counts as not on.
bool on(const ParagraphPr *p, int32_t id) { return has(p, id) && (p->toggles & static_cast<uint32_t>(id)) != 0; }


// Codes 1 and 2 name the leading and trailing edge, not a fixed side, so they trade places in a
// right-to-left paragraph: jc 1 gives Left normally and Right under bidi. Centre and justify have
// no side to swap. The caller checks that jc is set.
uint16_t alignment(const ParagraphPr *p) {
  bool rtl = (p->toggles & static_cast<uint32_t>(ParagraphPr_Bidi)) != 0;
  switch (p->jc) {
    case 0:
      return Edr_Style_PropertyValue_Center;
    case 1:
      return rtl ? Edr_Style_PropertyValue_Right : Edr_Style_PropertyValue_Left;
    case 2:
      return rtl ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Right;
    case 3:
      return Edr_Style_PropertyValue_Justify;
    default:
      return Edr_Style_PropertyValue_None;
  }
}

// Turns line and lineRule into one line-height object. Codes 0 and 2 give a length in twips, code
// 1 a multiple of the single line. An unknown code still adds a property, with kind 0 and value 0.
long addLineHeight(const ParagraphPr *p, Edr_StyleRule *rule) {
  // Both are local copies, since the sign handling below changes them and the record is const. The
  // 64-bit line also lets the smallest 32-bit value be negated without overflow.
  int32_t ruleCode = p->lineRule;
  int64_t line = p->line;
  int32_t kind = 0;
  int32_t value = 0;
  if (ruleCode == 0 || ruleCode == 2) {
    // A negative line swaps at least and exact.
    if (line < 0) {
      ruleCode = ruleCode == 0 ? 2 : 0;
      line = -line;
    }
    // The style model numbers the kinds the other way round from the record: code 0 becomes kind 2
    // and code 2 becomes kind 0. A line of -240 under code 0 is first turned into 240 under code
    // 2, and so ends as kind 0.
    kind = ruleCode == 0 ? 2 : 0;
    value = Wordml_twipsToLength(line);
  } else if (ruleCode == 1) {
    // A multiple is counted in 240ths of a line and stored as a 16.16 percentage: 360 gives 360 *
    // 65536 / 240 * 100 = 9830400, which is 150 percent. A negative multiple is taken as a length
    // in twips instead, with kind left at 0.
    if (line >= 0) {
      kind = 1;
      value = clamp32(line * 65536 / 240 * 100);
    } else {
      value = Wordml_twipsToLength(-line);
    }
  }
  Edr_Style_LineHeight *height = nullptr;
  long err = Edr_Style_LineHeight_create(&height, kind, value, 0);
  if (err != 0) return err;
  Edr_Style_Property prop;
  Edr_Style_initialiseProperty(&prop);
  Edr_Style_setPropertyLineHeight(&prop, Edr_Style_PropertyType_WenaxLineHeight, height);
  return addProperty(rule, &prop);
}

// The spacing of one side: automatic, in lines or in twips, the first that applies; false when none does.
bool spacing(const ParagraphPr *p, int32_t autoId, int32_t autoValue, int32_t linesId, int32_t lines, int32_t twipsId,
             int32_t twips, int32_t *length) {
  // An automatic flag that is present but zero falls through to the lines and then the twips. The
  // automatic case stores the marker ParagraphPr_Edr_AutoSpacing, not a measured distance. When
  // nothing applies, *length keeps its old value, so callers must look at the result first.
  if (has(p, autoId) && autoValue != 0)
    *length = ParagraphPr_Edr_AutoSpacing;
  else if (has(p, linesId))
    *length = ParagraphPr_Edr_linesToLength(lines);
  else if (has(p, twipsId))
    *length = Wordml_twipsToLength(twips);
  else
    return false;
  return true;
}

// The hanging amount as a length: hangingChars as it stands, else hanging in twips.
bool hangingAmount(const ParagraphPr *p, int32_t *length) {
  if (has(p, ParagraphPr_HangingChars)) {
    *length = p->hangingChars;
    return true;
  }
  if (has(p, ParagraphPr_Hanging)) {
    *length = Wordml_twipsToLength(p->hanging);
    return true;
  }
  return false;
}

// Same order as hangingAmount: the character form is tried before the twips. buildRule asks for
// this only when there is no hanging amount, because both end up in the one TextIndent property.
bool firstLineAmount(const ParagraphPr *p, int32_t *length) {
  if (has(p, ParagraphPr_FirstLineChars)) {
    *length = p->firstLineChars;
    return true;
  }
  if (has(p, ParagraphPr_FirstLine)) {
    *length = Wordml_twipsToLength(p->firstLine);
    return true;
  }
  return false;
}

// Maps a border style code to a keyword by position in the table, so the order of the entries must
// follow the codes. Several codes share a keyword: 8 to 16 all become Thick, and both 2 and 7
// become Double.
uint16_t borderKeyword(int32_t style) {
  static constexpr uint16_t kKeywords[] = {
      Edr_Style_PropertyValue_Solid,      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Double,
      Edr_Style_PropertyValue_Dotted,     Edr_Style_PropertyValue_Dashed,     Edr_Style_PropertyValue_DotDash,
      Edr_Style_PropertyValue_DotDotDash, Edr_Style_PropertyValue_Double,     Edr_Style_PropertyValue_Thick,
      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Thick,
      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Thick,
      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Thick,      Edr_Style_PropertyValue_Wave,
      Edr_Style_PropertyValue_WaveDouble, Edr_Style_PropertyValue_Dashed,     Edr_Style_PropertyValue_DotDash,
      Edr_Style_PropertyValue_Outset,     Edr_Style_PropertyValue_Inset,      Edr_Style_PropertyValue_Outset,
      Edr_Style_PropertyValue_Inset,
  };
  // Ties the table to the bound in the test below; adding a style means changing both. Code 25,
  // which is kBorderNone, falls just outside and gives None.
  static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 25);
  return style >= 0 && style < 25 ? kKeywords[style] : uint16_t{Edr_Style_PropertyValue_None};
}

// A previous paragraph's spacing after, or a current one's spacing before, in twips; false when it has none.
bool spacingTwips(const ParagraphPr *p, int32_t autoId, int32_t autoValue, int32_t linesId, int32_t lines,
                  int32_t twipsId, int32_t twips, int64_t *out) {
  // Follows the same precedence as spacing(), but stays in twips so that two paragraphs can be
  // subtracted from each other. Automatic spacing counts as 280 twips, or 14 points. Lines count
  // 240 twips each: 150 hundredths give 98304 * 240 / 65536 = 360.
  if (has(p, autoId) && autoValue != 0)
    *out = 280;
  else if (has(p, linesId))
    *out = int64_t{lines} * 65536 / 100 * 240 / 65536;
  else if (has(p, twipsId))
    *out = twips;
  else
    return false;
  return true;
}

// Two paragraphs without a style count as the same style, while a paragraph with one never matches
// a paragraph without. A style flagged as set but with a null id matches nothing, which also keeps
// null away from strcmp. The comparison is case-sensitive.
bool sameStyle(const ParagraphPr *a, const ParagraphPr *b) {
  bool hasA = has(a, ParagraphPr_PStyle), hasB = has(b, ParagraphPr_PStyle);
  if (!hasA && !hasB) return true;
  if (!hasA || !hasB || a->styleId == nullptr || b->styleId == nullptr) return false;
  return std::strcmp(a->styleId, b->styleId) == 0;
}

// Adds the properties in a fixed order and stops at the first error, since each later step runs
// only while err is 0. On failure the rule holds whatever was added so far, so the caller has to
// discard it. Borders and snapping are not included; they have their own entry points.
long buildRule(const Settings *settings, const ParagraphPr *p, Edr_StyleRule *rule) {
  long err = 0;
  // 1. Alignment.
  if (has(p, ParagraphPr_Jc)) err = addKeyword(rule, Edr_Style_PropertyType_TextAlign, alignment(p));
  // 2. Line height.
  if (err == 0 && has(p, ParagraphPr_Line)) err = addLineHeight(p, rule);
  // 3 and 4. Spacing before and after.
  const Wordml_Hooks &hooks = *Wordml_getHooks();
  // Both the settings and the hook may be absent, in which case margins collapse as usual. The
  // no-collapse keyword is written only alongside a margin, so a paragraph without spacing does
  // not get it.
  bool noCollapse = settings != nullptr && hooks.settingsCompatibility != nullptr &&
                    (hooks.settingsCompatibility(settings) & kCompatNoHtmlAutoSpacing) != 0;
  // Remembers that the top margin already brought the keyword, so that a paragraph with spacing on
  // both sides gets it once.
  bool noCollapseAdded = false;
  int32_t length = 0;
  if (err == 0 && spacing(p, ParagraphPr_BeforeAutospacing, p->beforeAutospacing, ParagraphPr_BeforeLines,
                          p->beforeLines, ParagraphPr_Before, p->before, &length)) {
    err = addLength(rule, Edr_Style_PropertyType_MarginTop, length);
    if (err == 0 && noCollapse) {
      err = addKeyword(rule, Edr_Style_PropertyType_WenaxNoCollapse, Edr_Style_PropertyValue_On);
      noCollapseAdded = true;
    }
  }
  if (err == 0 && spacing(p, ParagraphPr_AfterAutospacing, p->afterAutospacing, ParagraphPr_AfterLines,
                          p->afterLines, ParagraphPr_After, p->after, &length)) {
    err = addLength(rule, Edr_Style_PropertyType_MarginBottom, length);
    if (err == 0 && noCollapse && !noCollapseAdded)
      err = addKeyword(rule, Edr_Style_PropertyType_WenaxNoCollapse, Edr_Style_PropertyValue_On);
  }
  // 5 and 6. Indents; a right-to-left paragraph swaps the sides.
  bool rtl = on(p, ParagraphPr_Bidi);
  // The record's left and right are leading and trailing edges. Under bidi its right indent
  // therefore goes to MarginLeft and its left indent to MarginRight.
  int32_t rightSide = rtl ? Edr_Style_PropertyType_MarginLeft : Edr_Style_PropertyType_MarginRight;
  int32_t leftSide = rtl ? Edr_Style_PropertyType_MarginRight : Edr_Style_PropertyType_MarginLeft;
  if (err == 0) {
    if (has(p, ParagraphPr_RightChars))
      err = addLength(rule, rightSide, ParagraphPr_Edr_charsToLength(p->rightChars));
    else if (has(p, ParagraphPr_Right))
      err = addLength(rule, rightSide, Wordml_twipsToLength(p->right));
  }
  // Worked out ahead of the left indent because two steps need it: the left margin in characters
  // and the text indent.
  int32_t hanging = 0;
  bool hasHanging = hangingAmount(p, &hanging);
  if (err == 0) {
    // A leftChars of zero gives way to the twips value. The character form has the hanging amount
    // added, and the text indent takes it off again: leftChars 200 is 20024, so the body starts at
    // 20024 plus the hanging amount and the first line at 20024. The twips form goes in as it
    // stands.
    if (has(p, ParagraphPr_LeftChars) && p->leftChars != 0)
      err = addLength(rule, leftSide,
                      clamp32(int64_t{ParagraphPr_Edr_charsToLength(p->leftChars)} + (hasHanging ? hanging : 0)));
    else if (has(p, ParagraphPr_Left))
      err = addLength(rule, leftSide, Wordml_twipsToLength(p->left));
  }
  // 7. First line or hanging indent; a hanging amount wins.
  int32_t first = 0;
  if (err == 0) {
    // Hanging means the first line starts before the rest, hence the negative indent. It is
    // negated in 64 bits because the smallest 32-bit value has no positive counterpart.
    if (hasHanging)
      err = addLength(rule, Edr_Style_PropertyType_TextIndent, clamp32(-int64_t{hanging}));
    else if (firstLineAmount(p, &first))
      err = addLength(rule, Edr_Style_PropertyType_TextIndent, first);
  }
  // 8 to 11.
  if (err == 0) err = ParagraphPr_Edr_addBidi(p, rule);
  // Tabs, shading and vertical alignment add nothing when the record does not set them. The bidi
  // step before them writes its properties regardless, so even an empty record yields a rule with
  // a direction.
  if (err == 0) err = ParagraphPr_Edr_addTabs(p, rule);
  if (err == 0) err = ParagraphPr_Edr_addTextShading(p, rule);
  if (err == 0) err = ParagraphPr_Edr_addVertAlign(p, rule);
  return err;
}

}  // namespace

// One hundred is a single line of 12 points, or 10922; 150 gives 16383.
int32_t ParagraphPr_Edr_linesToLength(int32_t hundredthsOfALine) { return hundredthsToLength(hundredthsOfALine, kOneLine); }

// One hundred is a character of 11 points, or 10012; 250 gives 25030. The font actually used plays
// no part.
int32_t ParagraphPr_Edr_charsToLength(int32_t hundredthsOfACharacter) {
  return hundredthsToLength(hundredthsOfACharacter, kOneCharacter);
}

// *rule is read as well as written, so it must be null or a valid rule on entry. With null the
// caller receives the new rule and owns it; otherwise the new properties are merged into the
// caller's rule. The settings may be null.
long ParagraphPr_Edr_transformToStyleRule(const Settings *settings, const ParagraphPr *pPr, Edr_StyleRule **rule) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  Edr_StyleRule *built = nullptr;
  long err = Edr_StyleRule_create(&built);
  if (err != 0) return err;
  err = buildRule(settings, pPr, built);
  // Merging waits until the whole build has succeeded, so a failed build leaves the caller's rule
  // untouched. The temporary rule is destroyed whether or not the merge works.
  if (err == 0 && *rule != nullptr) {
    err = Edr_StyleRule_addRule(*rule, built);
    Edr_StyleRule_destroy(built);
    return err;
  }
  if (err != 0) {
    Edr_StyleRule_destroy(built);
    return err;
  }
  *rule = built;
  return 0;
}

long ParagraphPr_Edr_addSnapToGrid(const ParagraphPr *pPr, Edr_StyleRule *rule, int gridOff) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  // The value is read without asking whether it was set, so the record's initial value decides
  // when the document says nothing. A nonzero gridOff overrides the paragraph. Off is written out
  // explicitly rather than left unsaid.
  bool snap = gridOff == 0 && pPr->snapToGrid != 0;
  return addKeyword(rule, Edr_Style_PropertyType_WenaxSnapToGrid,
                    snap ? Edr_Style_PropertyValue_On : Edr_Style_PropertyValue_Off);
}

// Adds up to six properties for each drawn side. An error stops the loop and leaves the borders
// already written in the rule.
long ParagraphPr_Edr_addBorder(const ParagraphPr *pPr, Edr_StyleRule *rule) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  // Offsets of a side's properties from the top side's: the model orders them top, right, bottom, left.
  static constexpr int32_t kOffset[4] = {0, 3, 2, 1};
  for (int32_t i = 0; i < pPr->borderCount; i++) {
    const ParagraphPr_Border &b = pPr->borders[i];
    // Must come before the lookup below: side is used as an index into a table of four, so
    // anything outside Top to Right has to be dropped first.
    if (b.style == kBorderNone || b.side < ParagraphPr_Side_Top || b.side > ParagraphPr_Side_Right) continue;
    // This relies on each kind of border property having consecutive ids for the four sides. Side
    // 1, for example, has offset 3, the last in the model's order, which is left.
    int32_t o = kOffset[b.side];
    long err = addKeyword(rule, Edr_Style_PropertyType_BorderTopStyle + o, borderKeyword(b.style));
    // The record packs the colour in the low 24 bits: 0x123456 is split into 0x12, 0x34 and 0x56.
    // The fourth component is fixed at 255.
    Edr_Style_Color colour{static_cast<uint8_t>(b.colour >> 16), static_cast<uint8_t>(b.colour >> 8),
                           static_cast<uint8_t>(b.colour), 255};
    if (err == 0) err = addColour(rule, Edr_Style_PropertyType_BorderTopColor + o, colour);
    if (err == 0) err = addLength(rule, Edr_Style_PropertyType_BorderTopWidth + o, Wordml_eighthPointsToLength(b.width));
    // Space, shadow and frame are written only when they differ from zero, so their absence from
    // the rule stands for none.
    if (err == 0 && b.space != 0)
      err = addLength(rule, Edr_Style_PropertyType_BorderTopSpace + o, Wordml_pointsToLength(b.space));
    if (err == 0 && b.shadow)
      err = addKeyword(rule, Edr_Style_PropertyType_BorderTopShadow + o, Edr_Style_PropertyValue_On);
    if (err == 0 && b.frame)
      err = addKeyword(rule, Edr_Style_PropertyType_BorderTopFrame + o, Edr_Style_PropertyValue_On);
    if (err != 0) return err;
  }
  return 0;
}

// Writes both properties in either direction, so an unset flag and an explicit off give the same
// Off and Ltr. In a merged rule this states the direction anew instead of leaving it open.
long ParagraphPr_Edr_addBidi(const ParagraphPr *pPr, Edr_StyleRule *rule) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  bool rtl = on(pPr, ParagraphPr_Bidi);
  long err = addKeyword(rule, Edr_Style_PropertyType_WenaxBidi,
                        rtl ? Edr_Style_PropertyValue_On : Edr_Style_PropertyValue_Off);
  if (err == 0)
    err = addKeyword(rule, Edr_Style_PropertyType_Direction, rtl ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr);
  return err;
}

long ParagraphPr_Edr_addTabs(const ParagraphPr *pPr, Edr_StyleRule *rule) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  if (!has(pPr, ParagraphPr_Tabs) || pPr->tabCount <= 0) return 0;
  int32_t kept = 0;
  // The tab list is created with a fixed size, so the stops are counted first. This test and the
  // one in the filling loop must stay the same, or the index would no longer match the size.
  for (int32_t i = 0; i < pPr->tabCount; i++)
    if (pPr->tabs[i].alignment != kTabClear) kept++;
  // A paragraph that only clears tabs adds no property at all.
  if (kept == 0) return 0;
  Edr_Style_Tabstops *tabs = nullptr;
  long err = Edr_Style_Tabstops_create(&tabs, kept);
  if (err != 0) return err;
  // Counts the stops kept, apart from i: with three tabs of which the second is a clear, the
  // others go to places 0 and 1.
  int32_t n = 0;
  for (int32_t i = 0; i < pPr->tabCount; i++) {
    const ParagraphPr_Tab &t = pPr->tabs[i];
    if (t.alignment == kTabClear) continue;
    // Alignments left to num keep their codes; unset and anything else is left.
    uint8_t align = t.alignment >= 0 && t.alignment <= 5 ? static_cast<uint8_t>(t.alignment) : 0;
    // Leaders none to heavy keep their codes; the middle dot and anything else is none.
    uint8_t leader = t.leader >= 0 && t.leader <= 4 ? static_cast<uint8_t>(t.leader) : 0;
    // Alignment fills the low three bits and the leader starts at bit 3: alignment 2 with leader 3
    // gives 2 | 24 = 26. The range checks above keep the two from overlapping.
    Edr_Style_Tabstop stop{Wordml_twipsToLength(t.position), static_cast<uint8_t>(align | (leader << 3))};
    Edr_Style_Tabstops_fill(tabs, n++, &stop);
  }
  Edr_Style_Property prop;
  Edr_Style_initialiseProperty(&prop);
  Edr_Style_setPropertyTabstops(&prop, tabs);
  return addProperty(rule, &prop);
}

long ParagraphPr_Edr_addTextShading(const ParagraphPr *pPr, Edr_StyleRule *rule) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  if (!has(pPr, ParagraphPr_Shading)) return 0;
  // The rule takes a single colour, so the whole shading record is reduced to one by
  // Wordml_shadingColor.
  return addColour(rule, Edr_Style_PropertyType_BackgroundShadingColor, Wordml_shadingColor(&pPr->shading, kStandardGrey));
}

long ParagraphPr_Edr_addVertAlign(const ParagraphPr *pPr, Edr_StyleRule *rule) {
  if (pPr == nullptr || rule == nullptr) return ParagraphPr_Err_BadArgument;
  if (!has(pPr, ParagraphPr_VerticalAlign)) return 0;
  // Codes without a case of their own still write Normal, so a paragraph that sets the property
  // always puts a value in the rule.
  uint16_t value = Edr_Style_PropertyValue_Normal;
  switch (pPr->verticalAlign) {
    case 3:
      value = Edr_Style_PropertyValue_Top;
      break;
    case 4:
      value = Edr_Style_PropertyValue_Center;
      break;
    case 5:
      value = Edr_Style_PropertyValue_Bottom;
      break;
    default:
      break;
  }
  return addKeyword(rule, Edr_Style_PropertyType_VerticalAlign, value);
}

// Applies contextual spacing between two consecutive paragraphs of the same style. Both records
// may be changed. prop is filled only when the previous paragraph's spacing after changes, so the
// caller should initialise it beforehand to be able to tell.
void ParagraphPr_Edr_updateSpacing(ParagraphPr *cur, ParagraphPr *prev, Edr_Style_Property *prop) {
  if (cur == nullptr || prev == nullptr || prop == nullptr) return;
  if (!sameStyle(cur, prev)) return;
  int64_t after = 0, before = 0;
  bool prevHasAfter = spacingTwips(prev, ParagraphPr_AfterAutospacing, prev->afterAutospacing,
                                   ParagraphPr_AfterLines, prev->afterLines, ParagraphPr_After, prev->after, &after);
  bool curHasBefore = spacingTwips(cur, ParagraphPr_BeforeAutospacing, cur->beforeAutospacing,
                                   ParagraphPr_BeforeLines, cur->beforeLines, ParagraphPr_Before, cur->before, &before);
  // The new values are kept apart from the originals because the tests below compare the two, and
  // because the subtraction needs the original spacing after.
  int64_t newAfter = after, newBefore = before;
  // With 200 after and 240 before, the previous paragraph drops to 0 and the current one keeps
  // only the excess of 40. With 200 before, the excess would be negative and is held at 0.
  if (on(prev, ParagraphPr_ContextualSpacing)) {
    if (prevHasAfter) newAfter = 0;
    if (curHasBefore) newBefore = std::max<int64_t>(0, before - after);
  }
  // Runs last so that the current paragraph's own flag overrides the excess worked out above and
  // removes its spacing before altogether.
  if (on(cur, ParagraphPr_ContextualSpacing) && curHasBefore) newBefore = 0;
  if (prevHasAfter && newAfter != after) {
    // The automatic and line forms take precedence over twips wherever spacing is read, so they
    // must be unset or the new value would have no effect.
    ParagraphPr_unset(prev, ParagraphPr_AfterAutospacing);
    ParagraphPr_unset(prev, ParagraphPr_AfterLines);
    prev->after = clamp32(newAfter);
    ParagraphPr_set(prev, ParagraphPr_After);
    Edr_Style_setPropertyLength(prop, Edr_Style_PropertyType_MarginBottom, Wordml_twipsToLength(newAfter));
  }
  // The current paragraph's change goes into its record only, not into prop. Its style rule has to
  // be built after this call to pick the change up.
  if (curHasBefore && newBefore != before) {
    ParagraphPr_unset(cur, ParagraphPr_BeforeAutospacing);
    ParagraphPr_unset(cur, ParagraphPr_BeforeLines);
    cur->before = clamp32(newBefore);
    ParagraphPr_set(cur, ParagraphPr_Before);
  }
}

// Drops automatic spacing between neighbouring items of one list. The level is not compared, so
// items of different depth under the same numId count as neighbours. A numId of -1 is not treated
// as a list.
void ParagraphPr_Edr_updateListSpacing(ParagraphPr *cur, ParagraphPr *prev, Edr_Style_Property *prop) {
  if (cur == nullptr || prev == nullptr || prop == nullptr) return;
  if (!has(cur, ParagraphPr_NumId) || !has(prev, ParagraphPr_NumId)) return;
  if (cur->numId != prev->numId || cur->numId == -1) return;
  if (has(prev, ParagraphPr_AfterAutospacing) && prev->afterAutospacing != 0) {
    ParagraphPr_unset(prev, ParagraphPr_AfterAutospacing);
    Edr_Style_setPropertyLength(prop, Edr_Style_PropertyType_MarginBottom, 0);
  }
  // All three forms are unset together: without the automatic flag, spacing() would fall back to
  // the lines or twips and bring a top margin back.
  if (has(cur, ParagraphPr_BeforeAutospacing) && cur->beforeAutospacing != 0) {
    ParagraphPr_unset(cur, ParagraphPr_BeforeAutospacing);
    ParagraphPr_unset(cur, ParagraphPr_BeforeLines);
    ParagraphPr_unset(cur, ParagraphPr_Before);
  }
}
