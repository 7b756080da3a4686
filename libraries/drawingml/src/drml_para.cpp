// DrawingML paragraph properties: the attributes of a:pPr and the list-level elements, the ten level rules
// of a list style, bullets (characters, automatic numbers, pictures, colour, font and size) in the bullet
// rule nested in ListStyleType, default run properties, line and paragraph spacing and tab stops.
#include "drawingml/drml_text.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/debug.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <cstring>

using namespace drml;

namespace {

using namespace drml::prefix;
using T = Drml_Parser_Tables;

// Lengths are inches in 16.16 fixed point, so both divisors turn a file unit into inches: 914400
// EMU or 7200 hundredths of a point make one inch, held as 65536.
constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kHundredthsPerInch = 7200;
constexpr int32_t kOneInch = 65536;
// Percentages are 16.16 fixed point too, with 100 as the whole, not 1.
constexpr int32_t kHundredPercent = 100 * 65536;
constexpr int kLevels = 10;
// The slot after the nine numbered levels 0 to 8, used for any element that is not a:lvl1pPr to
// a:lvl9pPr.
constexpr int kDefaultLevel = 9;
constexpr uint64_t kFirstTabStops = 5;
// The record keeps its capacity in an int32_t, so growth has to stop where the cast back from
// uint64_t would no longer fit.
constexpr uint64_t kMostTabStops = INT32_MAX;

// Half an inch, "457200", gives 32768, and a negative value stays negative.
int32_t emuToEdr(const char *value) { return FixedMath_divRounded(leadingDecimal(value), kEmuPerInch); }

long putLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, id, length);
  return put(rule, property, true);
}

// The line height is a separate object reached through the property, so the property is destroyed
// whether or not put succeeds. When the create call fails there is nothing to clean up yet.
long putLineHeight(Edr_StyleRule *rule, int32_t id, int32_t kind, int32_t value, int32_t extra) {
  Edr_Style_LineHeight *height = nullptr;
  long err = Edr_Style_LineHeight_create(&height, kind, value, extra);
  if (err != 0) return err;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLineHeight(&property, id, height);
  err = put(rule, property, true);
  Edr_Style_destroyProperty(&property);
  return err;
}

// The rule of the paragraph-property frame (a:pPr or a level element) above a bullet, spacing or tab frame.
Edr_StyleRule *paragraphRuleOf(Drml_Parser *frame) {
  // A frame of another kind yields null here, which callers take as nothing to write to rather
  // than as an error.
  Drml_RuleTarget *target = recordIn<Drml_RuleTarget>(frame, {&T::pPr});
  return target != nullptr ? target->rule : nullptr;
}

// The engine context of the paragraph-property frame, for text conversions.
WenaxContext *contextOf(Drml_Parser *frame) {
  Drml_RuleTarget *target = recordIn<Drml_RuleTarget>(frame, {&T::pPr});
  return target != nullptr ? target->context : nullptr;
}

// The bullet rule of the paragraph-property frame above: made empty when the rule has no ListStyleType yet.
// A ListStyleType that holds no rule records 0x8000.
Edr_StyleRule *bulletRule(Drml_Parser *frame) {
  // An error code of 0 records nothing and only asks whether the parse has already failed, in
  // which case the rule is left as it is.
  if (Drml_Parser_checkError(frame, 0)) return nullptr;
  Edr_StyleRule *rule = paragraphRuleOf(parentOf(frame));
  if (rule == nullptr) return nullptr;
  Edr_Style_Property *type = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
  // The first bullet child that gets here makes the nested rule. Later siblings, such as a font
  // after a colour, find the same one, so their settings add up in a single rule whatever their
  // order.
  if (type == nullptr) {
    Edr_StyleRule *empty = nullptr;
    if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&empty))) return nullptr;
    Edr_Style_Property property;
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyRule(&property, Edr_Style_PropertyType_ListStyleType, empty);
    long err = put(rule, property, false);
    Edr_Style_destroyProperty(&property);
    if (Drml_Parser_checkError(frame, err)) return nullptr;
    // Looked up again because the caller needs the rule as the paragraph's rule now holds it; the
    // local property has been destroyed.
    type = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_ListStyleType);
  }
  // The kind is tested before the pointer is used, since a ListStyleType can also carry a plain
  // value, as the one Drml_buAutoNumStart writes inside the bullet rule does.
  if (type == nullptr || type->value != Edr_Style_PropertyValue_Kind_Rule || type->data.pointer == nullptr) {
    Drml_Parser_checkError(frame, Drml_Err_Malformed);
    return nullptr;
  }
  // The result is borrowed: it stays with the paragraph's rule, and callers must not destroy it.
  return static_cast<Edr_StyleRule *>(type->data.pointer);
}

// The paragraph becomes a list item whose marker runs into its first line.
long markListItem(Edr_StyleRule *paragraph) {
  // Drml_buNoneStart writes the same Display property with Block, which is how a paragraph is
  // taken out of the list again.
  long err = putValue(paragraph, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem, true);
  if (err == 0)
    err = putValue(paragraph, Edr_Style_PropertyType_ListStylePosition, Edr_Style_PropertyValue_RunIn, true);
  return err;
}

// The level index of a list-level element: a:lvl1pPr to a:lvl9pPr give 0 to 8, anything else 9.
int levelIndex(Drml_Parser *frame) {
  Ooxml_TagId tag = Drml_Parser_tagId(frame);
  for (int i = 0; i < kDefaultLevel; i++) {
    char name[] = "lvl1pPr";
    // Position 3 is the digit of the name: i = 0 tests lvl1pPr and i = 8 tests lvl9pPr, so one
    // character is enough for the whole range.
    name[3] = static_cast<char>('1' + i);
    if (tag == Ooxml_getBuiltInTagId(A, name)) return i;
  }
  return kDefaultLevel;
}

// Whether a shape's list style sets master defaults: everywhere but on an ordinary slide.
bool onMasterOrNoSlide(Edr *document, Edr_Object *group) {
  Edr_Object *slide = groupGetSlide(document, group);
  if (slide == nullptr) return true;
  // The slide handle is claimed by the lookup and must be given back, so the answer is worked out
  // and kept before the release.
  bool master = Drml_Common_groupHasPartName(document, slide, "slideMaster") != 0;
  Edr_Obj_releaseHandle(document, slide);
  return master;
}

}  // namespace

// Turns paragraph attributes into properties of the given rule, in the order they come, and stops
// at the first failure with the earlier ones already written. The level may be null, and then
// "lvl" is ignored. The rule stays with the caller.
long Drml_Parser_PPr_atts(Edr_StyleRule *rule, const char **attributes, int32_t *level) {
  if (rule == nullptr) return kErrNullArgument;
  int32_t marginLeft = 0, tabWidth = kOneInch;
  // Names and values alternate and a null ends the list. With no attributes at all the loop is
  // skipped and only the default tab width below is written.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    long err = 0;
    if (std::strcmp(name, "algn") == 0) {
      // Distributed text is treated as justified, and an unknown value falls back to left.
      uint16_t align = std::strcmp(value, "r") == 0                                 ? Edr_Style_PropertyValue_Right
                       : std::strcmp(value, "ctr") == 0                             ? Edr_Style_PropertyValue_Center
                       : std::strcmp(value, "just") == 0 || std::strcmp(value, "dist") == 0 ? Edr_Style_PropertyValue_Justify
                                                                                    : Edr_Style_PropertyValue_Left;
      err = putValue(rule, Edr_Style_PropertyType_TextAlign, align, true);
    } else if (std::strcmp(name, "rtl") == 0) {
      // Both spellings of a boolean are accepted: "true" and "1" give right to left, "0" gives
      // left to right.
      bool rtl = std::strcmp(value, "true") == 0 || leadingDecimal(value) != 0;
      err = putValue(rule, Edr_Style_PropertyType_Direction,
                     rtl ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr, true);
    } else if (std::strcmp(name, "defTabSz") == 0) {
      // The offset is the left margin read so far, as the attribute order gives it.
      err = putLength(rule, Edr_Style_PropertyType_WenaxTabstopOffset, marginLeft);
      // Only remembered here and written after the loop. A zero or negative width becomes 0 and
      // does not fall back to the one inch default.
      int32_t width = emuToEdr(value);
      tabWidth = width > 0 ? width : 0;
    } else if (std::strcmp(name, "fontAlgn") == 0) {
      uint16_t align = std::strcmp(value, "t") == 0   ? Edr_Style_PropertyValue_Super
                       : std::strcmp(value, "b") == 0 ? Edr_Style_PropertyValue_Sub
                                                      : Edr_Style_PropertyValue_Baseline;
      err = putValue(rule, Edr_Style_PropertyType_VerticalAlign, align, true);
    } else if (std::strcmp(name, "indent") == 0) {
      // The indent is signed: "-457200" gives -32768, a first line that starts half an inch to the
      // left of the margin.
      err = putLength(rule, Edr_Style_PropertyType_TextIndent, emuToEdr(value));
    } else if (std::strcmp(name, "marL") == 0) {
      marginLeft = emuToEdr(value);
      err = putLength(rule, Edr_Style_PropertyType_MarginLeft, marginLeft);
    } else if (std::strcmp(name, "marR") == 0) {
      err = putLength(rule, Edr_Style_PropertyType_MarginRight, emuToEdr(value));
    } else if (std::strcmp(name, "lvl") == 0 && level != nullptr) {
      *level = leadingDecimal(value);
    }
    if (err != 0) return err;
  }
  // Written for every rule that gets this far, so a paragraph without defTabSz still has an
  // explicit tab width of one inch, 65536.
  return putLength(rule, Edr_Style_PropertyType_WenaxTabstopWidth, tabWidth);
}

// Gives a paragraph its own rule and fills it from the attributes. This happens only directly
// below a paragraph that already has a group; elsewhere the element makes no rule. The list level
// goes straight into the paragraph's record, not into the rule.
void Drml_pPrStart(Drml_Parser *frame, const char **attributes) {
  auto *target = recordOf<Drml_RuleTarget>(frame);
  if (target == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = parentOf(frame);
  auto *paragraph = recordIn<Drml_ParagraphRecord>(parent, {&T::p});
  if (paragraph == nullptr || paragraph->group == nullptr) return;
  target->document = paragraph->document;
  target->context = paragraph->context;
  // The rule is stored in the record before the attributes are read, so that it can be found there
  // by child elements, and after a failure as well.
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&target->rule))) return;
  Drml_Parser_checkError(frame, Drml_Parser_PPr_atts(target->rule, attributes, &paragraph->level));
}

void Drml_pPrEnd(Drml_Parser *frame) { Drml_Common_pPrEnd(frame); }

void Drml_runPPrStart(Drml_Parser *, const char **) {}

// Gives the shape a fresh, empty set of level rules, which the level elements inside the list
// style then fill. The shape is two frames up, or three when a:txSp stands between it and the text
// body.
void Drml_lstStyleStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *body = parentOf(frame);
  Drml_Parser *shapeFrame = parentOf(body);
  if (frameIsTag(shapeFrame, A, "txSp")) shapeFrame = parentOf(shapeFrame);
  // Only a shape that owns its text levels hands them on at its end.
  auto *shape = recordOf<Drml_ShapeRecord>(shapeFrame);
  if (shape == nullptr || shape->owned == 0) return;
  for (Edr_StyleRule *&rule : shape->levelRules) {
    Edr_StyleRule_destroy(rule);
    // Cleared before the create call, so that a failure leaves an empty slot and not a pointer to
    // the destroyed rule.
    rule = nullptr;
    if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&rule))) return;
  }
}

// Finds the existing rule for this level and lends it to the frame, so that the bullet, spacing,
// tab and run default children write into it. The rule comes from the shape when the parent is a
// list style and from the collector when it is a presentation text style; under any other parent
// nothing is done.
void Drml_lvlPPrStart(Drml_Parser *frame, const char **attributes) {
  auto *target = recordOf<Drml_RuleTarget>(frame);
  if (target == nullptr || Drml_Parser_checkError(frame, 0)) return;
  int index = levelIndex(frame);
  Drml_Parser *parent = parentOf(frame);
  // Stays true for presentation text styles; only a shape's list style has to look at the slide it
  // is on.
  bool master = true;
  long err = 0;
  if (frameIsTag(parent, A, "lstStyle")) {
    Drml_Parser *shapeFrame = parentOf(parentOf(parent));
    if (frameIsTag(shapeFrame, A, "txSp")) shapeFrame = parentOf(shapeFrame);
    auto *shape = recordOf<Drml_ShapeRecord>(shapeFrame);
    // A level without a rule is skipped, as happens when no rules were made for the shape.
    if (shape == nullptr || shape->levelRules[index] == nullptr) return;
    *target = Drml_RuleTarget{shape->document, shape->context, shape->levelRules[index]};
    master = onMasterOrNoSlide(shape->document, shape->group);
  } else if (frameIs(parent, {"bodyStyle", "titleStyle", "otherStyle", "defaultTextStyle"})) {
    auto *styles = recordOf<Drml_LevelCollector>(parent);
    if (styles == nullptr || styles->levelRules[index] == nullptr) return;
    *target = Drml_RuleTarget{styles->document, styles->context, styles->levelRules[index]};
    // Presentation text styles start from plain text.
    err = putValue(target->rule, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal, true);
    if (err == 0) err = putValue(target->rule, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Normal, true);
    if (err == 0)
      err = putValue(target->rule, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_None, true);
  } else {
    return;
  }
  // There is no paragraph here whose level could be set, hence the null; a "lvl" attribute is
  // ignored.
  if (err == 0) err = Drml_Parser_PPr_atts(target->rule, attributes, nullptr);
  // The default line height is relative, 100 percent or 6553600. A list style on an ordinary slide
  // leaves it unset.
  if (err == 0 && master)
    err = putLineHeight(target->rule, Edr_Style_PropertyType_WenaxDefaultLineHeight, Edr_Style_LineHeight_Relative,
                        kHundredPercent, 0);
  Drml_Parser_checkError(frame, err);
}

void Drml_buAutoNumStart(Drml_Parser *frame, const char **attributes) {
  Edr_StyleRule *bullet = bulletRule(frame);
  // The bullet rule has been made by this point, so an element without attributes still leaves an
  // empty one behind, but the paragraph is not marked as a list item.
  if (bullet == nullptr || attributes == nullptr || attributes[0] == nullptr || attributes[1] == nullptr) return;
  // Only the first attribute says what the numbering is.
  const char *name = attributes[0], *value = attributes[1];
  long err = 0;
  // This ListStyleType lies inside the bullet rule and names the numbering, while the paragraph's
  // own property of that type holds the bullet rule itself. A first attribute "startAt" is
  // accepted without writing anything, and the paragraph still becomes a list item.
  if (std::strcmp(name, "type") == 0)
    err = putValue(bullet, Edr_Style_PropertyType_ListStyleType,
                   Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, value), true);
  else if (std::strcmp(name, "startAt") != 0)
    Debug_printf("buAutoNum unexpected attribute %s = %s\n", name, value);
  if (err == 0) err = markListItem(paragraphRuleOf(parentOf(frame)));
  Drml_Parser_checkError(frame, err);
}

// Makes the paragraph a list item, stores the marker as the Content of the bullet rule and then
// sets plain text properties there. Each step runs only if the one before it succeeded.
void Drml_buCharStart(Drml_Parser *frame, const char **attributes) {
  Edr_StyleRule *bullet = bulletRule(frame);
  const char *character = attribute(attributes, "char");
  if (bullet == nullptr || character == nullptr) return;
  long err = markListItem(paragraphRuleOf(parentOf(frame)));
  char16_t *wide = nullptr;
  if (err == 0) err = Uconv_toUnicode(character, &wide, Uconv_Utf8, contextOf(parentOf(frame)));
  // A conversion that reports success but yields no string is treated as out of memory, since the
  // marker is read next.
  if (err == 0 && wide == nullptr) err = kErrNoMemory;
  if (err == 0) {
    // The marker is the first code unit alone.
    int64_t length = wide[0] != 0 ? 1 : 0;
    // Cuts the converted string in place, so "ab" becomes "a" with length 1. An empty string keeps
    // length 0 and gives empty content.
    wide[length] = 0;
    Edr_Style_Property content;
    Edr_Style_initialiseProperty(&content);
    Edr_Style_setPropertyString(&content, Edr_Style_PropertyType_Content, wide, length);
    // The property now has the string and disposes of it when destroyed. Without this the free
    // below would release it a second time.
    wide = nullptr;
    err = put(bullet, content, true);
    Edr_Style_destroyProperty(&content);
  }
  Pal_Mem_free(wide);
  // The marker gets explicit plain values for weight, slant and underline, so that it does not
  // depend on what the surrounding text uses.
  if (err == 0) err = putValue(bullet, Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal, true);
  if (err == 0) err = putValue(bullet, Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Normal, true);
  if (err == 0) err = putValue(bullet, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_None, true);
  if (err == 0) err = putValue(bullet, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_None, true);
  Drml_Parser_checkError(frame, err);
}

void Drml_buBlipStart(Drml_Parser *frame, const char **attributes) {
  // Called for its effect: the nested bullet rule must exist before the picture is read. The
  // pointer itself is not needed here.
  if (bulletRule(frame) == nullptr) return;
  if (Drml_Parser_checkError(frame, markListItem(paragraphRuleOf(parentOf(frame))))) return;
  Drml_Common_blipFillStart(frame, attributes);
}

void Drml_buClrStart(Drml_Parser *frame, const char **) { Drml_Common_rprColorStart(frame); }

// Moves the colour gathered by the child elements into the bullet rule once the element is
// complete.
void Drml_buClrEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  // The value None means that no colour was gathered. The test comes first so that an element
  // without a colour does not create a bullet rule.
  Edr_StyleRule *bullet = collector->colour.value != Edr_Style_PropertyValue_None ? bulletRule(frame) : nullptr;
  if (bullet != nullptr) Drml_Parser_checkError(frame, put(bullet, collector->colour, true));
  // Reached with or without a bullet rule and also after a failed put, so the collected colour is
  // released on each of these paths.
  Edr_Style_destroyProperty(&collector->colour);
}

void Drml_buFontStart(Drml_Parser *frame, const char **attributes) {
  Edr_StyleRule *bullet = bulletRule(frame);
  const char *face = attribute(attributes, "typeface");
  if (bullet == nullptr || face == nullptr) return;
  char16_t *wide = nullptr;
  long err = Uconv_toUnicode(face, &wide, Uconv_Utf8, contextOf(parentOf(frame)));
  if (err == 0 && wide == nullptr) err = kErrNoMemory;
  if (err == 0) {
    Edr_Style_Property family;
    Edr_Style_initialiseProperty(&family);
    // The whole name is kept here, unlike the bullet character, so the length counts all its code
    // units up to the terminator.
    Edr_Style_setPropertyString(&family, Edr_Style_PropertyType_FontFamily, wide, static_cast<int64_t>(ustrlen(wide)));
    err = put(bullet, family, true);
    Edr_Style_destroyProperty(&family);
  }
  Drml_Parser_checkError(frame, err);
}

// Switches the paragraph back to an ordinary block. It works on the paragraph's rule directly and
// neither creates nor removes a nested bullet rule.
void Drml_buNoneStart(Drml_Parser *frame, const char **) {
  Edr_StyleRule *paragraph = paragraphRuleOf(parentOf(frame));
  if (paragraph == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame,
                         putValue(paragraph, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block, true));
}

void Drml_buSzPctStart(Drml_Parser *frame, const char **attributes) {
  Edr_StyleRule *bullet = bulletRule(frame);
  const char *value = attribute(attributes, "val");
  if (bullet == nullptr || value == nullptr) return;
  Edr_Style_Property size;
  Edr_Style_initialiseProperty(&size);
  // The file gives thousandths of a percent: "75000" becomes 75 in fixed point, 4915200, and is
  // stored as a percentage, not as a length.
  Edr_Style_setPropertyRelLen(&size, Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Kind_Percent,
                              FixedMath_divRounded(leadingDecimal(value), 1000));
  Drml_Parser_checkError(frame, put(bullet, size, true));
}

void Drml_buSzPtsStart(Drml_Parser *frame, const char **attributes) {
  Edr_StyleRule *bullet = bulletRule(frame);
  const char *value = attribute(attributes, "val");
  if (bullet == nullptr || value == nullptr) return;
  // The file gives hundredths of a point: "1800" is 18 points, a quarter of an inch, stored as
  // 16384.
  Drml_Parser_checkError(frame, putLength(bullet, Edr_Style_PropertyType_FontSize,
                                          FixedMath_divRounded(leadingDecimal(value), kHundredthsPerInch)));
}

void Drml_defRPrStart(Drml_Parser *frame, const char **attributes) {
  auto *own = recordOf<Drml_RuleTarget>(frame);
  // The holder may be a:pPr or a level element, since both keep their rule in the same kind of
  // record.
  Drml_RuleTarget *holder = recordIn<Drml_RuleTarget>(parentOf(frame), {&T::pPr});
  if (own == nullptr || holder == nullptr || holder->rule == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // The defaults go into the paragraph's own rule, which stays with its holder.
  *own = *holder;
  Drml_Parser_checkError(frame, Drml_Parser_RPr_atts(frame, own->document, own->rule, attributes));
}

// Handles the value element inside a spacing element. Its parent tells which property is meant,
// its own tag tells the unit, and the rule belongs to the paragraph-property frame two levels up.
void Drml_spcStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *spacing = parentOf(frame);
  Edr_StyleRule *rule = paragraphRuleOf(parentOf(spacing));
  if (rule == nullptr || attributes == nullptr || attributes[0] == nullptr || attributes[1] == nullptr ||
      std::strcmp(attributes[0], "val") != 0)
    return;
  int32_t id = frameIsTag(spacing, A, "lnSpc")    ? Edr_Style_PropertyType_WenaxLineHeight
               : frameIsTag(spacing, A, "spcBef") ? Edr_Style_PropertyType_MarginTop
               : frameIsTag(spacing, A, "spcAft") ? Edr_Style_PropertyType_MarginBottom
                                                  : 0;
  // A value element under any other parent is ignored without an error.
  if (id == 0) return;
  int32_t value = leadingDecimal(attributes[1]);
  // Points give an absolute height and anything else a relative one. "1200" in spcPts is a sixth
  // of an inch, 10923 after rounding; "90000" as a percentage is 90, or 5898240.
  bool points = frameIsTag(frame, A, "spcPts");
  Drml_Parser_checkError(
      frame, putLineHeight(rule, id, points ? Edr_Style_LineHeight_Absolute : Edr_Style_LineHeight_Relative,
                           FixedMath_divRounded(value, points ? kHundredthsPerInch : 1000), kHundredPercent));
}

void Drml_tabLstStart(Drml_Parser *frame, const char **) {
  auto *tabs = recordOf<Drml_TabCollector>(frame);
  if (tabs == nullptr) return;
  // Stops still held by the record are freed first, because the reset below would lose the pointer
  // to them.
  Pal_Mem_free(tabs->stops);
  *tabs = Drml_TabCollector{};
}

void Drml_tabStart(Drml_Parser *frame, const char **attributes) {
  Drml_TabCollector *tabs = recordIn<Drml_TabCollector>(parentOf(frame), {&T::tabLst});
  if (tabs == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // The growth helper works on a wider local copy; the record takes the new capacity over only
  // once there is room.
  uint64_t capacity = static_cast<uint64_t>(tabs->capacity);
  // A stop that finds no room is left out; the tab list's own failures are not the part's.
  if (!roomForOne(tabs->stops, static_cast<uint64_t>(tabs->count), capacity, kFirstTabStops, kMostTabStops)) return;
  tabs->capacity = static_cast<int32_t>(capacity);
  // The count goes up only after room was found, so it never includes a stop that was left out.
  // The reference is good only until the array grows for the next tab.
  Drml_TabStop &stop = tabs->stops[tabs->count++];
  // A stop that lacks an attribute keeps these values: position 0 and left alignment.
  stop = Drml_TabStop{0, 0};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "pos") == 0) {
      stop.position = emuToEdr(value);
    } else if (std::strcmp(name, "algn") == 0) {
      static constexpr const char *kAlignments[] = {"l", "ctr", "r", "dec"};
      // The index in the table is the alignment code, kept in the low three bits of the flags: "r"
      // stores 2 and "dec" stores 3. The other bits are preserved, and an unknown name changes
      // nothing.
      for (uint8_t a = 0; a < 4; a++)
        if (std::strcmp(value, kAlignments[a]) == 0) stop.flags = static_cast<uint8_t>((stop.flags & ~7u) | a);
    }
  }
}

// Hands the collected stops to the paragraph's rule as one property and empties the collector. An
// empty list writes no property at all.
void Drml_tabLstEnd(Drml_Parser *frame) {
  auto *tabs = recordOf<Drml_TabCollector>(frame);
  if (tabs == nullptr) return;
  Edr_StyleRule *rule = paragraphRuleOf(parentOf(frame));
  if (tabs->count > 0 && rule != nullptr && !Drml_Parser_checkError(frame, 0)) {
    Edr_Style_Tabstops *made = nullptr;
    // A failure here, or in the put below, is not recorded on the frame: the paragraph goes
    // without its tab stops and parsing continues.
    if (Edr_Style_Tabstops_create(&made, tabs->count) == 0 && made != nullptr) {
      // The stops are copied in the order in which they were read; no sorting takes place.
      for (int32_t i = 0; i < tabs->count; i++) {
        Edr_Style_Tabstop stop{tabs->stops[i].position, tabs->stops[i].flags};
        Edr_Style_Tabstops_fill(made, i, &stop);
      }
      Edr_Style_Property property;
      Edr_Style_initialiseProperty(&property);
      Edr_Style_setPropertyTabstops(&property, made);
      put(rule, property, true);
      Edr_Style_destroyProperty(&property);
    }
  }
  // Runs on every path that had a collector, including after an earlier parse error, and the reset
  // leaves no pointer to the freed array.
  Pal_Mem_free(tabs->stops);
  *tabs = Drml_TabCollector{};
}
