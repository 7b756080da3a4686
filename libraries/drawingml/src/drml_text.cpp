// DrawingML text bodies, paragraphs and runs: body properties and autofit, paragraph groups typed by their
// level with their closing paragraph mark, run, line-break and field groups with their text, date and
// slide-number fields, end-of-paragraph marks, the run property attributes and the token tables of
// underlines and auto-number schemes.
#include "drawingml/drml_text.h"

#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_theme.h"
#include "drml_frames.h"
#include "drml_owners.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "ooxml/ooxml_context.h"
#include "pal/fixedmath.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "text/ustrbuffer.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

using namespace drml;

namespace {

using namespace drml::prefix;
using T = Drml_Parser_Tables;

// FixedMath_divRounded gives a 16.16 fixed-point quotient, so lengths reach the rules as inches in
// that form. An inset of 91440 is 0.1 inch and is stored as 6554.
constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kHundredthsPerInch = 7200;  // font sizes are in hundredths of a point
// A rotation of 5400000 is 90 degrees, stored in 16.16 fixed point as 5898240.
constexpr int32_t kAngleUnitsPerDegree = 60000;
constexpr int32_t kWordDocType = 330;
// Levels count from 0, so 8 is the ninth. The limit also keeps the level in the type name to one
// digit, as Drml_pEnd relies on.
constexpr int32_t kHighestLevel = 8;
// Closes every paragraph that ends without an error. isMarkRun recognises it, so a paragraph is
// not given a second mark.
constexpr char16_t kParagraphMark = u'\u2029';
constexpr char16_t kLineBreak = u'\u000B';

// Underline tokens and their value words, in the order of the tables of DrawingML.
struct Token {
  const char *token;
  uint16_t value;
};
// The table is read in both directions. Drawingml_Enums_fromEdr returns the first row with a
// matching value, so two tokens sharing a value would not both survive a round trip.
constexpr Token kUnderlines[] = {
    {"words", Edr_Style_PropertyValue_ByWord},
    {"sng", Edr_Style_PropertyValue_Underline},
    {"dbl", Edr_Style_PropertyValue_Double},
    {"heavy", Edr_Style_PropertyValue_Thick},
    {"dotted", Edr_Style_PropertyValue_Dotted},
    {"dottedHeavy", Edr_Style_PropertyValue_DottedThick},
    {"dash", Edr_Style_PropertyValue_Dashed},
    {"dashHeavy", Edr_Style_PropertyValue_DashedThick},
    {"dashLong", Edr_Style_PropertyValue_DashedLong},
    {"dashLongHeavy", Edr_Style_PropertyValue_DashedLongThick},
    {"dotDash", Edr_Style_PropertyValue_DotDash},
    {"dotDashHeavy", Edr_Style_PropertyValue_DotDashThick},
    {"dotDotDash", Edr_Style_PropertyValue_DotDotDash},
    {"dotDotDashHeavy", Edr_Style_PropertyValue_DotDotDashThick},
    {"wavy", Edr_Style_PropertyValue_Wave},
    {"wavyHeavy", Edr_Style_PropertyValue_WaveThick},
    {"wavyDbl", Edr_Style_PropertyValue_WaveDouble},
    {"none", Edr_Style_PropertyValue_None},
};
static_assert(std::size(kUnderlines) == 18);

// The auto-number schemes sorted by name; their value words follow in the same order from AlphaLcParenBoth,
// with the one word between ArabicPlain and CircleNumDbPlain left out.
constexpr const char *kAutoNumbers[] = {
    "alphaLcParenBoth",  "alphaLcParenR",         "alphaLcPeriod",         "alphaUcParenBoth",   "alphaUcParenR",
    "alphaUcPeriod",     "arabic1Minus",          "arabic2Minus",          "arabicDbPeriod",     "arabicDbPlain",
    "arabicParenBoth",   "arabicParenR",          "arabicPeriod",          "arabicPlain",        "circleNumDbPlain",
    "circleNumWdBlackPlain", "circleNumWdWhitePlain", "ea1ChsPeriod",      "ea1ChsPlain",        "ea1ChtPeriod",
    "ea1ChtPlain",       "ea1JpnChsDbPeriod",     "ea1JpnKorPeriod",       "ea1JpnKorPlain",     "hebrew2Minus",
    "hindiAlpha1Period", "hindiAlphaPeriod",      "hindiNumParenR",        "hindiNumPeriod",     "romanLcParenBoth",
    "romanLcParenR",     "romanLcPeriod",         "romanUcParenBoth",      "romanUcParenR",      "romanUcPeriod",
    "thaiAlphaParenBoth", "thaiAlphaParenR",      "thaiAlphaPeriod",       "thaiNumParenBoth",   "thaiNumParenR",
    "thaiNumPeriod",
};
static_assert(std::size(kAutoNumbers) == 41);
// The number of names before the gap in the value words. "arabicPlain" has index 13 and is the
// last of them.
constexpr int kPlainArabicSchemes = 14;
static_assert(Edr_Style_PropertyValue_AlphaLcParenBoth + kPlainArabicSchemes - 1 == Edr_Style_PropertyValue_ArabicPlain);
// The last name has index 40, which is 26 past "circleNumDbPlain" at index 14. These checks pin
// the ends of both runs, so a swap of names inside a run would still compile and map wrongly.
static_assert(Edr_Style_PropertyValue_CircleNumDbPlain + 41 - kPlainArabicSchemes - 1 ==
              Edr_Style_PropertyValue_ThaiNumPeriod);

// Index 13 gives AlphaLcParenBoth + 13, which is ArabicPlain, and index 14 starts again at
// CircleNumDbPlain + 0. That jump steps over the one value word that has no scheme name.
uint16_t autoNumberValue(size_t index) {
  return static_cast<uint16_t>(index < kPlainArabicSchemes
                                   ? Edr_Style_PropertyValue_AlphaLcParenBoth + index
                                   : Edr_Style_PropertyValue_CircleNumDbPlain + (index - kPlainArabicSchemes));
}

// A DrawingML boolean: a non-zero integer, or "true".
bool isOn(const char *value) { return value != nullptr && (std::strcmp(value, "true") == 0 || std::atoi(value) != 0); }

// The length is stored as passed, so the caller converts it. Font sizes and insets come in as
// 16.16 inches, while the text baseline is passed as the plain number of its attribute.
long putLength(Edr_StyleRule *rule, int32_t id, int32_t length, bool replace) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, id, length);
  return put(rule, property, replace);
}

// The value is a percentage in 16.16 fixed point, so 62.5 percent is 4096000. A value already in
// the rule is replaced.
long putPercent(Edr_StyleRule *rule, int32_t id, int32_t value) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyRelLen(&property, id, Edr_Style_PropertyValue_Kind_Percent, value);
  return put(rule, property, true);
}

// A copy of UTF-8 text as a string property.
long putUtf8String(Edr_StyleRule *rule, int32_t id, const char *text, WenaxContext *context, bool replace) {
  char16_t *wide = nullptr;
  long err = Uconv_toUnicode(text, &wide, Uconv_Utf8, context);
  if (err != 0) return err;
  // A conversion that reports success without a string is treated as out of memory, so the ustrlen
  // below never sees null.
  if (wide == nullptr) return kErrNoMemory;
  Edr_Style_Property string;
  Edr_Style_initialiseProperty(&string);
  // The property holds the converted buffer from here on, so it is released with the property
  // after the put, whether or not the put succeeded.
  Edr_Style_setPropertyString(&string, id, wide, static_cast<int64_t>(ustrlen(wide)));
  err = put(rule, string, replace);
  Edr_Style_destroyProperty(&string);
  return err;
}

// Font sizes of word-processing drawings that the WordprocessingML importer builds directly are written
// doubled, outside the SmartArt diagrams it converts.
bool halvedSizes(Drml_Parser *frame, Edr *document) {
  Ooxml_Context *context = frame != nullptr ? Drml_Parser_ooxmlContext(frame) : nullptr;
  int32_t type = 0;
  // A document whose type cannot be read counts as not being word processing, so its sizes are
  // left alone.
  if (document == nullptr || Edr_getDocType(document, &type) != 0 || type != kWordDocType) return false;
  // The SmartArt state must exist and be inactive. Without that state the sizes are not halved.
  return Edr_isWordmlDrmlDirect(document) && context != nullptr && context->smartArt != nullptr &&
         context->smartArt->active == 0;
}

// The records of the text tree, each reached through the node that made it.
Drml_GroupRecord *textBodyOf(Drml_Parser *frame) { return recordIn<Drml_GroupRecord>(frame, {&T::txBody}); }
Drml_ParagraphRecord *paragraphOf(Drml_Parser *frame) { return recordIn<Drml_ParagraphRecord>(frame, {&T::p}); }
Drml_RunRecord *runOf(Drml_Parser *frame) { return recordIn<Drml_RunRecord>(frame, {&T::r}); }

// The frame of the shape holding a text body frame: the one above it, or above that for a:txSp.
Drml_Parser *shapeFrameOf(Drml_Parser *textBody) {
  // For a:txSp the text body's parent is only a wrapper, and the shape's record belongs to the
  // frame above it.
  Drml_Parser *shape = parentOf(textBody);
  return frameIsTag(shape, A, "txSp") ? parentOf(shape) : shape;
}

// Where body insets and the autofit font scale go: the separate text shape's rule of a SmartArt drawing
// shape while a diagram is converted, else the shape's inline rule.
Edr_StyleRule *insetTarget(Drml_Parser *frame, Drml_Parser *shapeFrame) {
  auto *full = recordOf<Drml_ShapeRecord>(shapeFrame);
  if (full != nullptr && full->smartArtInlineRule != nullptr && activeSmartArt(frame) != nullptr)
    return full->smartArtInlineRule;
  // Null is a normal result for a holder without a shape, so callers check it before they write
  // insets or a font scale.
  Drml_ShapeRecord *shape = shapeContextOf(shapeFrame);
  return shape != nullptr ? shape->inlineRule : nullptr;
}

// A fresh run, line-break or field group as the last child of the paragraph above.
Drml_RunRecord *startRun(Drml_Parser *frame) {
  // Shared by runs, line breaks and fields. On success the record holds the handle to the new
  // group, which the matching end handler has to give back. A null result means that no group was
  // made and the caller must add nothing.
  Drml_RunRecord *run = recordOf<Drml_RunRecord>(frame);
  if (run == nullptr || Drml_Parser_checkError(frame, 0)) return nullptr;
  Drml_ParagraphRecord *paragraph = paragraphOf(parentOf(frame));
  // A holder that made no text body group takes no text.
  if (paragraph == nullptr || paragraph->document == nullptr || paragraph->group == nullptr) return nullptr;
  run->document = paragraph->document;
  run->context = paragraph->context;
  if (Drml_Parser_checkError(
          frame, Edr_Primitive_group(run->document, paragraph->group, Edr_InsertPosition_LastChild, 0, &run->group)))
    return nullptr;
  return run;
}

// A text object of the group after the group's other children.
long addText(Edr *document, Edr_Object *group, const char16_t *text, size_t length) {
  // The text call takes a 32-bit length, so a longer text is refused instead of being cut short by
  // the cast.
  if (length > INT32_MAX) return kErrNoMemory;
  return Drml_Common_text(nullptr, document, group, text, static_cast<int32_t>(length));
}

// Merges the one property into the group's inline rule (values already there win).
long mergeNumber(Edr *document, Edr_Object *group, int32_t id, int32_t number) {
  OwnedRule rule;
  long err = Edr_StyleRule_create(&rule.rule);
  if (err == 0) err = putNumber(rule.rule, id, number, true);
  if (err != 0) return err;
  // Releasing the rule hands it to the update call, so OwnedRule does not destroy it a second
  // time. On the early return above OwnedRule still has it and cleans up.
  Edr_StyleRule *handed = rule.release();
  return Edr_Obj_updateGroupInlineStyleRule(document, group, &handed);
}

// The slide number a field shows: its page's number in decimal. A number in place of the keyword would ask
// for the document's page count.
long mergeSlideNumber(Edr *document, Edr_Object *group) {
  OwnedRule rule;
  long err = Edr_StyleRule_create(&rule.rule);
  if (err == 0)
    err = putValue(rule.rule, Edr_Style_PropertyType_WenaxInsertPageNumber, Edr_Style_PropertyValue_Decimal, true);
  if (err != 0) return err;
  Edr_StyleRule *handed = rule.release();
  return Edr_Obj_updateGroupInlineStyleRule(document, group, &handed);
}

// Whether the group's first child is a text object holding the paragraph mark alone.
bool isMarkRun(Edr *document, Edr_Object *group) {
  if (!Edr_Obj_isGroup(document, group)) return false;
  // Claimed gives the child's handle back on each return path below.
  Claimed first(document);
  if (Edr_Obj_getFirstChild(document, group, &first.object) != 0 || first.object == nullptr ||
      !Edr_Obj_isText(document, first.object))
    return false;
  char16_t *text = nullptr;
  // The text must be exactly one character long. A run whose text merely begins with U+2029 does
  // not count as the mark.
  bool mark = Edr_Obj_getText(document, first.object, &text) == 0 && text != nullptr && text[0] == kParagraphMark &&
              text[1] == 0;
  // Runs on the failed paths too, where the text may still be null.
  Pal_Mem_free(text);
  return mark;
}

// The paragraph's closing run: a copy of the style of the paragraph's last run holding U+2029, unless that
// run is the mark already. A last run without text (an empty field) still gets the mark behind it.
long closeParagraph(Edr *document, Edr_Object *paragraph) {
  Claimed last(document);
  // An empty paragraph has no last child. It still gets a mark, just without a style to copy.
  long err = Edr_Obj_getLastChild(document, paragraph, &last.object);
  if (err != 0) return err;
  // This is the usual case when the paragraph had an a:endParaRPr, because Drml_endParaRPrEnd has
  // already appended a styled mark.
  if (last.object != nullptr && isMarkRun(document, last.object)) return 0;
  Claimed mark(document);
  err = Edr_Primitive_group(document, paragraph, Edr_InsertPosition_LastChild, 0, &mark.object);
  if (err != 0) return err;
  if (last.object != nullptr && Edr_Obj_isGroup(document, last.object)) {
    Edr_StyleRule *style = nullptr;
    // The rule handed out here is the caller's own, so it can be passed on to the new group
    // without changing the run it came from.
    err = Edr_Obj_getGroupInlineStyleRule(document, last.object, &style);
    if (err == 0 && style != nullptr) err = Edr_Obj_setGroupInlineStyleRule(document, mark.object, style);
    if (err != 0) return err;
  }
  return addText(document, mark.object, &kParagraphMark, 1);
}

// The colour, Latin font and font scale of the shape's inline rule reach the paragraph's own rule.
long inheritShapeText(Edr *document, Edr_Object *paragraph, const Edr_StyleRule *shapeRule) {
  if (shapeRule == nullptr) return 0;
  OwnedRule rule;
  long err = Edr_Obj_getGroupInlineStyleRule(document, paragraph, &rule.rule);
  // A paragraph without a rule of its own starts from an empty one, so the copied properties have
  // somewhere to go.
  if (err == 0 && rule.rule == nullptr) err = Edr_StyleRule_create(&rule.rule);
  if (err != 0) return err;
  bool copied = false;
  for (int32_t id : {Edr_Style_PropertyType_Color, Edr_Style_PropertyType_WenaxLatinFont,
                     Edr_Style_PropertyType_WenaxFontScale}) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(shapeRule, id);
    if (p == nullptr) continue;
    // The shape's value replaces one that the paragraph's rule already has.
    err = put(rule.rule, *p, true);
    if (err != 0) return err;
    copied = true;
  }
  // The rule is written back just when something was copied. Otherwise OwnedRule drops it and the
  // paragraph keeps what it had.
  return copied ? Edr_Obj_setGroupInlineStyleRule(document, paragraph, rule.release()) : 0;
}

// The text of a date field's first a:t: the current local time in the field's format and language.
long dateText(Drml_RunRecord &run, char16_t **text) {
  *text = nullptr;
  int64_t now = Pal_time(nullptr);
  struct tm local {};
  // Success with a null text is a valid outcome. Drml_tEnd then uses the text stored in the file.
  if (Pal_localtime(&local, &now) == nullptr) return 0;
  char *language = nullptr;
  long err = Uconv_fromUnicode(run.dateLanguage, &language, Uconv_Latin1, run.context);
  // Any conversion failure is reported as out of memory, whatever the original error was.
  if (err != 0 || language == nullptr) {
    Pal_Mem_free(language);
    return kErrNoMemory;
  }
  // Drml_fldStart stores the format plus one, so subtracting one restores it. A field of type
  // "datetime4" is kept as 5 and formatted with 4. The caller must have checked that the stored
  // value is positive and that a language is present.
  Drml_getDateFormat(run.dateFormat - 1, language, &local, text);
  Pal_Mem_free(language);
  return 0;
}

// The SmartArt drawing's shape colour, resolved through the document's theme, for a run without its own.
long smartArtRunColour(Drml_Parser *frame, Edr_StyleRule *rule) {
  // Does nothing outside a SmartArt conversion or when the run already has a colour, so a run's
  // own colour is kept.
  if (rule == nullptr || activeSmartArt(frame) == nullptr ||
      Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Color) != nullptr)
    return 0;
  // From the run properties the steps up are the run, the paragraph, the text body and the shape.
  Drml_ShapeRecord *shape = shapeContextOf(ancestor(frame, 4));
  const Edr_Style_Property *colour =
      shape != nullptr && shape->inlineRule != nullptr
          ? Edr_StyleRule_getProperty(shape->inlineRule, Edr_Style_PropertyType_Color)
          : nullptr;
  if (colour == nullptr) return 0;
  Drawingml_Theme *theme = nullptr;
  // A theme that cannot be loaded is not an error, and the run simply gets no colour. A theme that
  // was returned together with a failure is still released.
  if (Drml_getDrawingmlThemeContext(Drml_Parser_ooxmlContext(frame), nullptr, &theme) != 0 || theme == nullptr) {
    if (theme != nullptr) {
      Drawingml_Theme_finalise(theme);
      Pal_Mem_free(theme);
    }
    return 0;
  }
  Edr_Style_Color rgba{};
  // The colour is resolved into a local RGBA value, so the theme can be released before the
  // property is built and the stored colour no longer depends on it.
  bool resolved = Drawingml_Color_getColorFromProp(&rgba, colour, theme) == 0;
  Drawingml_Theme_finalise(theme);
  Pal_Mem_free(theme);
  if (!resolved) return 0;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyColor(&property, Edr_Style_PropertyType_Color, &rgba);
  return put(rule, property, false);
}

// The four font handlers below differ only in the property they pass here.
void fontRow(Drml_Parser *frame, int32_t property, const char **attributes) {
  Drml_Common_fontHelper(frame, property, attributes);
}

}  // namespace

// Returns 0 for a null or unknown token and for a property without a table. Tokens are compared
// exactly, including case.
uint16_t Drawingml_Enums_toEdr(int32_t property, const char *token) {
  if (token == nullptr) return 0;
  if (property == Edr_Style_PropertyType_WenaxUnderlineType) {
    for (const Token &t : kUnderlines)
      if (std::strcmp(t.token, token) == 0) return t.value;
  } else if (property == Edr_Style_PropertyType_ListStyleType) {
    for (size_t i = 0; i < std::size(kAutoNumbers); i++)
      if (std::strcmp(kAutoNumbers[i], token) == 0) return autoNumberValue(i);
  }
  return 0;
}

// The reverse of Drawingml_Enums_toEdr. A value without a token gives null, and so does the value
// word after ArabicPlain, because autoNumberValue does not produce it for any index.
const char *Drawingml_Enums_fromEdr(int32_t property, uint16_t value) {
  if (property == Edr_Style_PropertyType_WenaxUnderlineType) {
    for (const Token &t : kUnderlines)
      if (t.value == value) return t.token;
  } else if (property == Edr_Style_PropertyType_ListStyleType) {
    for (size_t i = 0; i < std::size(kAutoNumbers); i++)
      if (autoNumberValue(i) == value) return kAutoNumbers[i];
  }
  return nullptr;
}

// Used for run properties and for the end-of-paragraph mark. Unknown attributes are ignored. The
// first failure stops the loop and leaves the properties written so far in the rule, so the caller
// has to deal with a partly filled rule.
long Drml_Parser_RPr_atts(Drml_Parser *frame, Edr *document, Edr_StyleRule *rule, const char **attributes) {
  if (rule == nullptr) return kErrNullArgument;
  // The context is needed just for the text conversion of the language name, so a missing frame
  // leaves it null and does not fail the call.
  WenaxContext *context = frame != nullptr && Drml_Parser_ooxmlContext(frame) != nullptr
                              ? Drml_Parser_ooxmlContext(frame)->context
                              : nullptr;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    long err = 0;
    if (std::strcmp(name, "b") == 0) {
      err = putValue(rule, Edr_Style_PropertyType_FontWeight,
                     isOn(value) ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal, false);
    } else if (std::strcmp(name, "i") == 0) {
      err = putValue(rule, Edr_Style_PropertyType_FontStyle,
                     isOn(value) ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal, false);
    } else if (std::strcmp(name, "u") == 0) {
      err = putValue(rule, Edr_Style_PropertyType_WenaxUnderlineType,
                     Drawingml_Enums_toEdr(Edr_Style_PropertyType_WenaxUnderlineType, value), false);
    } else if (std::strcmp(name, "strike") == 0) {
      // Single and double strike both become LineThrough, so the difference between them is not
      // kept.
      bool struck = std::strcmp(value, "sngStrike") == 0 || std::strcmp(value, "dblStrike") == 0;
      err = putValue(rule, Edr_Style_PropertyType_TextDecoration,
                     struck ? Edr_Style_PropertyValue_LineThrough : Edr_Style_PropertyValue_None, false);
    } else if (std::strcmp(name, "cap") == 0) {
      // Small capitals are a font variant, while full capitals are a text transform. The values
      // "all" and "none" therefore go to another property than "small" does.
      if (std::strcmp(value, "small") == 0)
        err = putValue(rule, Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyValue_SmallCaps, false);
      else
        err = putValue(rule, Edr_Style_PropertyType_TextTransform,
                       std::strcmp(value, "all") == 0 ? Edr_Style_PropertyValue_Uppercase
                                                      : Edr_Style_PropertyValue_None,
                       false);
    } else if (std::strcmp(name, "sz") == 0) {
      // The size is in hundredths of a point. A value of 1800 is 18 points or 0.25 inch and is
      // stored as 16384.
      int32_t size = leadingDecimal(value);
      // The halving is an integer division done before the conversion, so 3600 becomes 1800 and an
      // odd value loses its half.
      if (halvedSizes(frame, document)) size /= 2;
      err = putLength(rule, Edr_Style_PropertyType_FontSize, FixedMath_divRounded(size, kHundredthsPerInch), false);
    } else if (std::strcmp(name, "baseline") == 0) {
      int32_t baseline = leadingDecimal(value);
      err = putLength(rule, Edr_Style_PropertyType_TextBaseline, baseline, false);
      // The sign picks superscript or subscript, so 30000 raises the text and -25000 lowers it. A
      // baseline of 0 is stored without a vertical alignment.
      if (err == 0 && baseline != 0)
        err = putValue(rule, Edr_Style_PropertyType_VerticalAlign,
                       baseline > 0 ? Edr_Style_PropertyValue_Super : Edr_Style_PropertyValue_Sub, false);
    } else if (std::strcmp(name, "lang") == 0) {
      // The language also decides the run's direction. A right-to-left locale such as Arabic
      // writes Rtl, and the others write Ltr explicitly.
      bool rtl = Pal_Locale_isRtl(Pal_Locale_getBaseIdFromName(value)) != 0;
      err = putValue(rule, Edr_Style_PropertyType_Direction,
                     rtl ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr, false);
      if (err == 0) err = putUtf8String(rule, Edr_Style_PropertyType_WenaxLanguage, value, context, false);
    }
    if (err != 0) return err;
  }
  return 0;
}

// Gathers the body's properties in a new rule and sets it on the text body group at the end. The
// insets take another path and go directly to the shape's rule.
void Drml_bodyPrStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_GroupRecord *body = textBodyOf(parentOf(frame));
  if (body == nullptr || body->document == nullptr || body->group == nullptr) return;
  Edr *document = body->document;
  // Looked up once before the loop because up to four inset attributes use it. It may be null, and
  // then the insets are dropped.
  Edr_StyleRule *insets = insetTarget(frame, shapeFrameOf(parentOf(frame)));
  OwnedRule rule;
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&rule.rule))) return;
  if (Drml_Parser_checkError(
          frame, putValue(rule.rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block, false)))
    return;
  uint32_t type = 0;
  long err = Edr_Dict_addCharString(document, "TxBody", &type);
  // Giving the group its type is part of reading a:bodyPr, so a text body without that element is
  // not typed by this handler.
  if (err == 0) err = Edr_Obj_setGroupType(document, body->group, type);
  if (Drml_Parser_checkError(frame, err)) return;

  // Text flow, East Asian glyph rotation and all-glyph rotation of each vertical writing; 0xFFFF: not set.
  struct Vertical {
    const char *name;
    int32_t flow;
    uint16_t eastAsian;
    uint16_t all;
  };
  static constexpr uint16_t kNotSet = 0xFFFF;
  // For "eaVert" the text flow is 3 with East Asian glyphs turned left, and the rotation of all
  // glyphs is not written. Three of the rows share flow 3 and differ just in their rotations.
  static constexpr Vertical kVerticals[] = {
      {"horz", 0, Edr_Style_PropertyValue_None, kNotSet},
      {"vert", 1, Edr_Style_PropertyValue_None, kNotSet},
      {"vert270", 2, Edr_Style_PropertyValue_None, kNotSet},
      {"wordArtVert", 5, Edr_Style_PropertyValue_None, Edr_Style_PropertyValue_Right},
      {"eaVert", 3, Edr_Style_PropertyValue_Left, kNotSet},
      {"mongolianVert", 3, Edr_Style_PropertyValue_Right, kNotSet},
      {"wordArtVertRtl", 3, Edr_Style_PropertyValue_None, Edr_Style_PropertyValue_Left},
  };
  // The order must match the letters "ltrb", because the position of an attribute's first letter
  // in that string is the index here.
  static constexpr int32_t kInsets[] = {Edr_Style_PropertyType_Drawing_dxTextLeft, Edr_Style_PropertyType_Drawing_dyTextTop,
                                        Edr_Style_PropertyType_Drawing_dxTextRight,
                                        Edr_Style_PropertyType_Drawing_dyTextBottom};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    err = 0;
    if (std::strcmp(name, "wrap") == 0) {
      // Any value but "none" turns wrapping on, stored as 0, and the comparison ignores case.
      err = putNumber(rule.rule, Edr_Style_PropertyType_Drawing_WrapText, strcasecmp(value, "none") == 0 ? 1 : 0,
                      false);
    } else if (std::strcmp(name, "anchor") == 0) {
      int32_t anchor = std::strcmp(value, "ctr") == 0 ? 1 : std::strcmp(value, "b") == 0 ? 2 : 0;
      // The values "t", "dist" and "just" all store 0, while an unknown word writes nothing. The
      // flag is needed because 0 alone cannot tell the two cases apart.
      bool known = anchor != 0 || std::strcmp(value, "t") == 0 || std::strcmp(value, "dist") == 0 ||
                   std::strcmp(value, "just") == 0;
      if (known) err = putNumber(rule.rule, Edr_Style_PropertyType_Drawing_anchorText, anchor, false);
    } else if (std::strcmp(name, "vert") == 0) {
      for (const Vertical &v : kVerticals) {
        // A name that is not in the table falls through the whole loop and leaves the text flow
        // unset.
        if (std::strcmp(value, v.name) != 0) continue;
        err = putNumber(rule.rule, Edr_Style_PropertyType_Drawing_txflTextFlow, v.flow, false);
        if (err == 0) err = putValue(rule.rule, Edr_Style_PropertyType_WenaxEastAsianGlyphRotate, v.eastAsian, false);
        if (err == 0 && v.all != kNotSet)
          err = putValue(rule.rule, Edr_Style_PropertyType_WenaxAllGlyphsRotate, v.all, false);
        break;
      }
    } else if (std::strcmp(name + (name[0] != 0 ? 1 : 0), "Ins") == 0 && std::strchr("ltrb", name[0]) != nullptr &&
               name[0] != 0) {
      // The first letter selects the side, so "tIns" has position 1 and sets dyTextTop. A value
      // already in the shape's rule is replaced.
      if (insets != nullptr)
        err = putLength(insets, kInsets[std::strchr("ltrb", name[0]) - "ltrb"],
                        FixedMath_divRounded(leadingDecimal(value), kEmuPerInch), true);
    } else if (std::strcmp(name, "rot") == 0) {
      err = putNumber(rule.rule, Edr_Style_PropertyType_Drawing_rotation,
                      FixedMath_divRounded(leadingDecimal(value), kAngleUnitsPerDegree), false);
    }
    // On failure the body's rule is dropped with OwnedRule, but insets already written to the
    // shape's rule remain there.
    if (Drml_Parser_checkError(frame, err)) return;
  }
  // The rule is set as a whole, not merged. Drml_normAutofitStart runs later, as a child of this
  // element, and merges into it.
  Drml_Parser_checkError(frame, Edr_Obj_setGroupInlineStyleRule(document, body->group, rule.release()));
}

// Writes the autofit values to the text body and copies the font scale to the shape as well.
// Attributes other than the two it knows are skipped.
void Drml_normAutofitStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // The first step up is a:bodyPr and the second is the text body.
  Drml_Parser *bodyFrame = ancestor(frame, 2);
  Drml_GroupRecord *body = textBodyOf(bodyFrame);
  if (body == nullptr || body->document == nullptr || body->group == nullptr) return;
  Edr_StyleRule *target = insetTarget(frame, shapeFrameOf(bodyFrame));
  OwnedRule autofit;
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&autofit.rule))) return;
  bool present = false;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    bool scale = std::strcmp(name, "fontScale") == 0;
    if (!scale && std::strcmp(name, "lnSpcReduction") != 0) continue;
    // "62.5%" counts by its whole percent, 62500 in thousandths of one.
    int32_t percent = std::strchr(value, '%') != nullptr ? leadingDecimal(value) * 65536
                                                         : FixedMath_divRounded(leadingDecimal(value), 1000);
    // Both spellings end up as a percentage in 16.16 fixed point. "62.5%" gives 62 * 65536 =
    // 4063232, while 62500 gives 4096000.
    int32_t id = scale ? Edr_Style_PropertyType_WenaxFontScale : Edr_Style_PropertyType_WenaxLineSpaceReduction;
    long err = putPercent(autofit.rule, id, percent);
    // When the target is the shape's inline rule, inheritShapeText copies the scale from there
    // into each paragraph at its end. The line space reduction stays on the body.
    if (err == 0 && scale && target != nullptr) err = putPercent(target, id, percent);
    if (Drml_Parser_checkError(frame, err)) return;
    present = true;
  }
  // Without either attribute the body's rule is left untouched and OwnedRule drops the empty one.
  if (!present) return;
  Edr_StyleRule *handed = autofit.release();
  Drml_Parser_checkError(frame, Edr_Obj_updateGroupInlineStyleRule(body->document, body->group, &handed));
}

// Creates the paragraph's group and keeps its handle in the record until Drml_pEnd. Runs and end
// marks find the group through this record, and a null group makes them skip their content.
void Drml_pStart(Drml_Parser *frame, const char **) {
  auto *paragraph = recordOf<Drml_ParagraphRecord>(frame);
  if (paragraph == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_GroupRecord *body = textBodyOf(parentOf(frame));
  if (body == nullptr || body->document == nullptr || body->group == nullptr) return;
  paragraph->document = body->document;
  paragraph->context = body->context;
  // The level is read again at the end of the paragraph, so it may still change while the
  // paragraph's children are parsed.
  paragraph->level = 0;
  Drml_Parser_checkError(frame, Edr_Primitive_group(paragraph->document, body->group, Edr_InsertPosition_LastChild, 0,
                                                    &paragraph->group));
}

void Drml_pEnd(Drml_Parser *frame) {
  auto *paragraph = recordOf<Drml_ParagraphRecord>(frame);
  if (paragraph == nullptr || paragraph->group == nullptr) return;
  Edr *document = paragraph->document;
  // The handle moves from the record to Claimed before the error check, so it is given back even
  // when the parse has already failed.
  Claimed group(document);
  group.object = paragraph->group;
  paragraph->group = nullptr;
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_ShapeRecord *shape = shapeContextOf(shapeFrameOf(parentOf(frame)));
  // Levels past the ninth share the ninth level's type.
  int32_t level = paragraph->level < 0 ? 0 : paragraph->level > kHighestLevel ? kHighestLevel : paragraph->level;
  char name[] = "TxLevel-1";
  // Position 8 is the digit of the name, so level 2 gives "TxLevel-3". The clamp above keeps the
  // result between '1' and '9'.
  name[8] = static_cast<char>('1' + level);
  uint32_t type = 0;
  long err = Edr_Dict_addCharString(document, name, &type);
  if (err == 0) err = Edr_Obj_setGroupType(document, group.object, type);
  // The mark is added here, after all children were read, because it copies the style of the last
  // run and has to be the last child.
  if (err == 0) err = closeParagraph(document, group.object);
  // Comes after the children as well, so the shape's colour, Latin font and font scale override
  // what the paragraph's rule holds by then.
  if (err == 0) err = inheritShapeText(document, group.object, shape != nullptr ? shape->inlineRule : nullptr);
  Drml_Parser_checkError(frame, err);
}

// The result is not needed, because the run's record keeps the group for the text and property
// handlers.
void Drml_rStart(Drml_Parser *frame, const char **) { startRun(frame); }

void Drml_rEnd(Drml_Parser *frame) {
  Drml_RunRecord *run = recordOf<Drml_RunRecord>(frame);
  if (run == nullptr || run->group == nullptr) return;
  Edr_Object *group = run->group;
  // The record gives up the group first, so it keeps no pointer to a handle that is released or an
  // object that is destroyed below.
  run->group = nullptr;
  // An empty run leaves nothing behind.
  if (Edr_Obj_countChildren(run->document, group) > 0 || Drml_Parser_checkError(frame, 0)) {
    // After an error an empty run is not removed either. Just its handle is given back.
    Edr_Obj_releaseHandle(run->document, group);
    return;
  }
  Drml_Parser_checkError(frame, Edr_Obj_destroy(run->document, group));
}

void Drml_brStart(Drml_Parser *frame, const char **) {
  Drml_RunRecord *run = startRun(frame);
  // The break is a group of its own with one U+000B character as its text.
  if (run != nullptr) Drml_Parser_checkError(frame, addText(run->document, run->group, &kLineBreak, 1));
}

void Drml_fldStart(Drml_Parser *frame, const char **attributes) {
  const char *type = attribute(attributes, "type");
  Drml_RunRecord *run = startRun(frame);
  if (run == nullptr) return;
  // These resets mean that no date and no slide number is pending, and Drml_tEnd then adds the
  // field's stored text as in an ordinary run.
  run->dateLanguage = nullptr;
  run->dateFormat = -1;
  run->slideNumber = 0;
  if (type == nullptr) return;
  if (std::strcmp(type, "slidenum") == 0) {
    // Left set for Drml_tEnd, which merges the number property again when the field has text.
    run->slideNumber = 1;
    Drml_Parser_checkError(frame, mergeSlideNumber(run->document, run->group));
  } else if (std::strncmp(type, "datetime", 8) == 0) {
    int32_t format = leadingDecimal(type + 8);
    // Lowered by one so that adding one on the next step cannot overflow.
    if (format == INT32_MAX) format--;
    // Stored plus one so that a positive value means a date field, even for format 0. A value of
    // -1 means that there is no date to show.
    run->dateFormat = format + 1;
    Drml_Parser_checkError(frame, mergeNumber(run->document, run->group, Edr_Style_PropertyType_WenaxDateTime, format));
  }
}

// Unlike Drml_rEnd this keeps a field without children in the paragraph, which is why
// closeParagraph has to handle a last run without text.
void Drml_fldEnd(Drml_Parser *frame) {
  Drml_RunRecord *run = recordOf<Drml_RunRecord>(frame);
  if (run == nullptr) return;
  // Still set when the field had a language but no a:t used it up.
  Pal_Mem_free(run->dateLanguage);
  run->dateLanguage = nullptr;
  Edr_Obj_releaseHandle(run->document, run->group);
  run->group = nullptr;
}

void Drml_rPrStart(Drml_Parser *frame, const char **attributes) {
  auto *target = recordOf<Drml_RuleTarget>(frame);
  if (target == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // The properties belong to the run in the parent frame. Without a group there, no rule is
  // created and the end handler finds none.
  Drml_RunRecord *run = runOf(parentOf(frame));
  if (run == nullptr || run->group == nullptr) return;
  target->document = run->document;
  target->context = run->context;
  // The target record holds this rule until Drml_rPrEnd, so the early returns below do not destroy
  // it.
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&target->rule))) return;
  if (Drml_Parser_checkError(frame, Drml_Parser_RPr_atts(frame, run->document, target->rule, attributes))) return;
  const Edr_Style_Property *language =
      Edr_StyleRule_getProperty(target->rule, Edr_Style_PropertyType_WenaxLanguage);
  // The language is kept just for date fields. A date field without a language attribute shows its
  // stored text, because Drml_tEnd needs both the format and the language.
  if (language == nullptr || run->dateFormat <= 0) return;
  char16_t *copy = Edr_Style_getPropertyString(language);
  if (copy == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  // A second set of run properties replaces the language of the first, so the old copy is freed.
  Pal_Mem_free(run->dateLanguage);
  run->dateLanguage = copy;
}

void Drml_rPrEnd(Drml_Parser *frame) {
  auto *target = recordOf<Drml_RuleTarget>(frame);
  if (target == nullptr) return;
  // The shape's colour is filled in after the run's own properties were read and before the shared
  // end handler gets the target. That handler is called after an error too.
  if (!Drml_Parser_checkError(frame, 0)) Drml_Parser_checkError(frame, smartArtRunColour(frame, target->rule));
  Drml_Common_pPrEnd(frame);
}

void Drml_rPrColorStart(Drml_Parser *frame, const char **) { Drml_Common_rprColorStart(frame); }

void Drml_rPrSolidFillEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  Edr_StyleRule *rule = collector->owner.attributeRule;
  // A colour that is still None means that nothing usable was read, so the rule keeps the colour
  // it had. Otherwise the collected colour replaces it.
  if (rule != nullptr && collector->colour.value != Edr_Style_PropertyValue_None && !Drml_Parser_checkError(frame, 0))
    Drml_Parser_checkError(frame, put(rule, collector->colour, true));
  // Released on every path past the null check, including after an error, because the rule does
  // not depend on the collector's copy.
  Edr_Style_destroyProperty(&collector->colour);
}

void Drml_latinStart(Drml_Parser *frame, const char **attributes) {
  fontRow(frame, Edr_Style_PropertyType_WenaxLatinFont, attributes);
}
void Drml_symStart(Drml_Parser *frame, const char **attributes) {
  fontRow(frame, Edr_Style_PropertyType_WenaxSymbolFont, attributes);
}
void Drml_csStart(Drml_Parser *frame, const char **attributes) {
  fontRow(frame, Edr_Style_PropertyType_WenaxComplexScriptFont, attributes);
}
void Drml_eaStart(Drml_Parser *frame, const char **attributes) {
  fontRow(frame, Edr_Style_PropertyType_WenaxEastAsianFont, attributes);
}
void Drml_hlinkClickStart(Drml_Parser *frame, const char **attributes) { Drml_Common_hyperLink(frame, attributes); }

void Drml_tStart(Drml_Parser *frame, const char **) {
  Drml_RunRecord *run = runOf(parentOf(frame));
  // Each a:t starts with an empty buffer, so a field with several of them does not repeat earlier
  // text. Drml_tEnd releases the buffer.
  if (run != nullptr) Ustrbuffer_initialise(&run->text);
}

// The text of one element can arrive in several pieces, so each piece is converted and appended to
// the run's buffer. The text object is made later, in Drml_tEnd.
void Drml_textCharData(Drml_Parser *frame, const char *text, int32_t length) {
  Drml_RunRecord *run = runOf(parentOf(frame));
  if (run == nullptr || run->group == nullptr || length <= 0 || Drml_Parser_checkError(frame, 0)) return;
  char16_t *wide = nullptr;
  long err = Uconv_toUnicodeN(text, static_cast<size_t>(length), &wide, Uconv_Utf8, run->context);
  if (err == 0 && wide != nullptr) err = Ustrbuffer_append(&run->text, wide, -1);
  // The buffer has its own copy, so the converted piece is freed whether or not the append worked.
  Pal_Mem_free(wide);
  Drml_Parser_checkError(frame, err);
}

// Picks the text to show, which is the current date for a pending date field and otherwise what
// the buffer collected, and adds it to the run's group.
void Drml_tEnd(Drml_Parser *frame) {
  Drml_RunRecord *run = runOf(parentOf(frame));
  if (run == nullptr) return;
  char16_t *text = nullptr;
  long err = 0;
  if (run->group != nullptr && !Drml_Parser_checkError(frame, 0)) {
    if (run->dateFormat > 0 && run->dateLanguage != nullptr) {
      // Only the field's first a:t shows the date.
      err = dateText(*run, &text);
      // Using up the language and format here makes a second a:t in the same field show its own
      // stored text.
      Pal_Mem_free(run->dateLanguage);
      run->dateLanguage = nullptr;
      run->dateFormat = -1;
    } else if (run->slideNumber != 0) {
      // Cleared at the first a:t, so the property is merged again at most once for each field.
      run->slideNumber = 0;
      if (Ustrbuffer_length(&run->text) > 0)
        err = mergeSlideNumber(run->document, run->group);
    }
    // Also covers a date that could not be produced. In that case dateText succeeded with a null
    // text and the stored text is used.
    if (err == 0 && text == nullptr) text = Ustrbuffer_asString(&run->text);
    if (err == 0 && text != nullptr) err = addText(run->document, run->group, text, ustrlen(text));
    Drml_Parser_checkError(frame, err);
  }
  // Both sources hand over a string that belongs to this function, so one free is enough.
  Pal_Mem_free(text);
  // Outside the check above, so the buffer is released after an error as well.
  Ustrbuffer_finalise(&run->text);
}

// Collects the properties of the paragraph mark in a rule of its own. The mark is not created
// until the end handler, when child elements have had their turn to add to the rule.
void Drml_endParaRPrStart(Drml_Parser *frame, const char **attributes) {
  auto *target = recordOf<Drml_RuleTarget>(frame);
  if (target == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_ParagraphRecord *paragraph = paragraphOf(parentOf(frame));
  if (paragraph == nullptr || paragraph->group == nullptr) return;
  target->document = paragraph->document;
  target->context = paragraph->context;
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&target->rule))) return;
  long err = Drml_Parser_RPr_atts(frame, paragraph->document, target->rule, attributes);
  if (err != 0) {
    // Dropping a partly filled rule leaves null in the target, and Drml_endParaRPrEnd takes that
    // as nothing to do.
    Edr_StyleRule_destroy(target->rule);
    target->rule = nullptr;
    Drml_Parser_checkError(frame, err);
  }
}

void Drml_endParaRPrEnd(Drml_Parser *frame) {
  auto *target = recordOf<Drml_RuleTarget>(frame);
  if (target == nullptr) return;
  OwnedRule collected;
  // Ownership moves here before any check, so each early return below destroys the rule and the
  // record no longer points at it.
  collected.rule = target->rule;
  target->rule = nullptr;
  Drml_ParagraphRecord *paragraph = paragraphOf(parentOf(frame));
  if (collected.rule == nullptr || paragraph == nullptr || paragraph->group == nullptr ||
      Drml_Parser_checkError(frame, 0))
    return;
  Edr *document = paragraph->document;
  Claimed mark(document);
  // The mark becomes the last child of the paragraph. When the paragraph ends, closeParagraph
  // recognises it and adds no second one.
  long err = Edr_Primitive_group(document, paragraph->group, Edr_InsertPosition_LastChild, 0, &mark.object);
  if (err == 0) err = addText(document, mark.object, &kParagraphMark, 1);
  OwnedRule style;
  if (err == 0) err = Edr_Obj_getGroupInlineStyleRule(document, mark.object, &style.rule);
  // If the new group already has a rule, the collected properties are merged into it so that both
  // survive.
  if (err == 0 && style.rule != nullptr) err = Edr_StyleRule_mergeRule(style.rule, collected.rule, 0, nullptr);
  // Without an existing rule the collected one is handed over directly. Whichever rule is not
  // released is destroyed by its OwnedRule.
  if (err == 0)
    err = Edr_Obj_setGroupInlineStyleRule(document, mark.object, style.rule != nullptr ? style.release()
                                                                                         : collected.release());
  Drml_Parser_checkError(frame, err);
}
