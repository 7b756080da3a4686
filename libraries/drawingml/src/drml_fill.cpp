// Fills and lines: line colours, joins, arrowheads and dashes into a line's rule, the theme's line and fill
// style lists as rules of the theme parse state, gradient stops, angles, path kinds and rectangles into the
// gradient collector, and the font reference of a shape's style element.
#include "drawingml/drml_fill.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_theme_parser.h"
#include "drml_frames.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"

#include <cstring>
#include <limits>

using namespace drml;

namespace {

using namespace drml::prefix;
using T = Drml_Parser_Tables;

constexpr int kStandardBlack = 1;
constexpr int kStandardRed = 12;
constexpr int kStandardWhite = 16;

// ----- Lines.

// The rule of the line whose holder is the frame (a:ln, or a cell border), NULL when it has none. A holder
// that is a:ln always has one once its start ran, so a missing rule there is the error 19; the cell borders'
// own start is not part of the engine yet, and their children are passed over without failing the part.
Edr_StyleRule *lineRuleOf(Drml_Parser *frame, Drml_Parser *holder) {
  Drml_RuleTarget *line = ruleTargetOf(holder);
  Edr_StyleRule *rule = line != nullptr ? line->rule : nullptr;
  if (rule == nullptr && frameIsTag(holder, A, "ln")) Drml_Parser_checkError(frame, Drml_Err_NotFound);
  return rule;
}

// The line colour: an opacity below opaque becomes Drawing_lineOpacity, the colour itself opaque, and the
// line is drawn. The collector's property is destroyed.
void addColourToRule(Drml_Parser *frame, Drml_ColourCollector *collector, Edr_StyleRule *rule) {
  Edr_Style_Property &colour = collector->colour;
  if (rule == nullptr || Drml_Parser_checkError(frame, 0) || colour.value == Edr_Style_PropertyValue_None) {
    Edr_Style_destroyProperty(&colour);
    return;
  }
  colour.id = Edr_Style_PropertyType_Drawing_lineColor;
  long err = 0;
  if (colour.value == Edr_Style_PropertyValue_Kind_Color && colour.data.color.a != 255) {
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineOpacity,
                    static_cast<int32_t>(colour.data.color.a * 65536 / 255), false);
    colour.data.color.a = 255;
  }
  if (err == 0) err = put(rule, colour, false);
  Edr_Style_destroyProperty(&colour);
  if (err == 0)
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_fNoLineDrawDash, static_cast<int32_t>(Drml_LineFlag_On), true);
  Drml_Parser_checkError(frame, err);
}

// The index of value in the names, or fallback when it is none of them.
template <size_t N>
int32_t indexIn(const char *const (&names)[N], const char *value, int32_t fallback) {
  for (size_t i = 0; value != nullptr && i < N; i++)
    if (std::strcmp(names[i], value) == 0) return static_cast<int32_t>(i);
  return fallback;
}

// The join into the line's rule; the rule, or NULL when there is none or the parse has failed.
Edr_StyleRule *joinStart(Drml_Parser *frame, uint16_t join) {
  if (Drml_Parser_checkError(frame, 0)) return nullptr;
  Edr_StyleRule *rule = lineRuleOf(frame, parentOf(frame));
  if (rule == nullptr ||
      Drml_Parser_checkError(frame, putValue(rule, Edr_Style_PropertyType_Drawing_lineJoinStyle, join, true)))
    return nullptr;
  return rule;
}

// An arrowhead's kind, width and length into the three properties from first on (kind, width, length ids).
void arrowheadStart(Drml_Parser *frame, const char **attributes, const int32_t (&ids)[3]) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Edr_StyleRule *rule = lineRuleOf(frame, parentOf(frame));
  if (rule == nullptr) return;
  static constexpr const char *kKinds[] = {"none", "arrow", "stealth", "diamond", "oval", "triangle"};
  static constexpr const char *kSizes[] = {"sm", "med", "lg"};
  int32_t values[3] = {0, 1, 1};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "type") == 0)
      values[0] = indexIn(kKinds, value, values[0]);
    else if (std::strcmp(name, "w") == 0)
      values[1] = indexIn(kSizes, value, values[1]);
    else if (std::strcmp(name, "len") == 0)
      values[2] = indexIn(kSizes, value, values[2]);
  }
  for (int k = 0; k < 3; k++)
    if (Drml_Parser_checkError(frame, putNumber(rule, ids[k], values[k], false))) return;
}

// ----- Theme style lists.

Drml_Theme_Parser *themeStateOf(Drml_Parser *frame) {
  return static_cast<Drml_Theme_Parser *>(Drml_Parser_globalUserData(frame));
}

// The list frame above a fill style, whose fourth field holds the style being read.
Drml_PropertiesTarget *styleListOf(Drml_Parser *frame) {
  return recordIn<Drml_PropertiesTarget>(parentOf(frame), {&T::fillStyleLst});
}

// Gives the list frame a fresh rule for the fill style starting at frame; false when the parse has failed
// or there is no list frame.
bool newFillStyle(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return false;
  Drml_PropertiesTarget *list = styleListOf(frame);
  if (list == nullptr) return false;
  Edr_StyleRule_destroy(list->inlineRule);
  list->inlineRule = nullptr;
  return !Drml_Parser_checkError(frame, Edr_StyleRule_create(&list->inlineRule));
}

// Hands the style the list frame holds to the fill or background fill list of the theme.
void transferToTheme(Drml_Parser *frame) {
  Drml_PropertiesTarget *list = styleListOf(frame);
  if (list == nullptr) return;
  Edr_StyleRule *rule = list->inlineRule;
  list->inlineRule = nullptr;
  Drml_Theme_Parser *state = themeStateOf(frame);
  if (rule == nullptr || state == nullptr || Drml_Parser_checkError(frame, 0)) {
    Edr_StyleRule_destroy(rule);
    return;
  }
  Drml_RuleListCell **head =
      frameIsTag(parentOf(frame), A, "bgFillStyleLst") ? &state->backgroundFillStyles : &state->fillStyles;
  if (Drml_Parser_checkError(frame, Drml_RuleList_appendRule(head, rule))) Edr_StyleRule_destroy(rule);
}

// ----- Gradients.

// The gradient collector that a:gradFill's start filled, levels above the frame; NULL when there is none or
// nobody started it (a fill row without gradient callbacks would never free its stops).
Drml_GradientCollector *gradientAbove(Drml_Parser *frame, int levels) {
  auto *g = recordIn<Drml_GradientCollector>(ancestor(frame, levels), {&T::gradient});
  return g != nullptr && g->document != nullptr ? g : nullptr;
}

// "pos" in 1/1000 percent as a 16.16 fraction, rounded.
int32_t stopPosition(const char *text) {
  int64_t pos = percentValue(text);
  int64_t scaled = pos * 65536;
  scaled = scaled >= 0 ? (scaled + 50000) / 100000 : -((-scaled + 50000) / 100000);
  return static_cast<int32_t>(scaled);
}

bool isMajorOrMinorShape(Drml_Parser *shape) {
  static const TagSet kShapes{{P, "sp"},  {P, "cxnSp"}, {P, "pic"},     {A, "sp"},    {A, "cxnSp"},
                              {A, "pic"}, {XDR, "sp"},  {XDR, "cxnSp"}, {XDR, "pic"}, {DSP, "sp"}};
  return kShapes.hasFrame(shape);
}

}  // namespace

// ----- The ln node.

void Drml_lnSolidFillStart(Drml_Parser *frame, const char **) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr || Drml_Parser_checkError(frame, 0)) return;
  setStandardColour(&collector->colour, Edr_Style_PropertyType_Drawing_lineColor, kStandardRed);
  collector->propertyId = Edr_Style_PropertyType_Drawing_lineColor;
}

void Drml_lnSolidFillEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  addColourToRule(frame, collector, Drml_Parser_checkError(frame, 0) ? nullptr : lineRuleOf(frame, parentOf(frame)));
}

void Drml_lnGsEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  // gs, gsLst, gradFill, the line.
  Edr_StyleRule *rule = Drml_Parser_checkError(frame, 0) ? nullptr : lineRuleOf(frame, ancestor(frame, 3));
  if (rule != nullptr && Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_lineColor) != nullptr)
    rule = nullptr;
  addColourToRule(frame, collector, rule);
}

void Drml_lnRoundStart(Drml_Parser *frame, const char **) { joinStart(frame, Edr_Style_PropertyValue_Round); }

void Drml_lnBevelStart(Drml_Parser *frame, const char **) { joinStart(frame, Edr_Style_PropertyValue_Bevel); }

void Drml_lnMiterStart(Drml_Parser *frame, const char **attributes) {
  Edr_StyleRule *rule = joinStart(frame, Edr_Style_PropertyValue_Mitre);
  if (rule == nullptr) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "lim") != 0) continue;
    // 1/1000 percent to a 16.16 percentage: 800,000 is 800 %.
    int64_t percent = static_cast<int64_t>(leadingDecimal(attributes[i + 1])) * 65536 / 1000;
    if (percent > std::numeric_limits<int32_t>::max()) percent = std::numeric_limits<int32_t>::max();
    if (percent < std::numeric_limits<int32_t>::min()) percent = std::numeric_limits<int32_t>::min();
    Edr_Style_Property limit;
    Edr_Style_initialiseProperty(&limit);
    Edr_Style_setPropertyRelLen(&limit, Edr_Style_PropertyType_Drawing_lineMiterLimit,
                                Edr_Style_PropertyValue_Kind_Percent, static_cast<int32_t>(percent));
    if (Drml_Parser_checkError(frame, put(rule, limit, true))) return;
  }
}

void Drml_lnNoFillEnd(Drml_Parser *frame) {
  Drml_RuleTarget *line = ruleTargetOf(parentOf(frame));
  Drml_Common_noFillEnd(frame, line != nullptr ? line->rule : nullptr);
}

void Drml_lnHeadEndStart(Drml_Parser *frame, const char **attributes) {
  static constexpr int32_t kIds[3] = {Edr_Style_PropertyType_Drawing_lineStartArrowhead,
                                      Edr_Style_PropertyType_Drawing_lineStartArrowWidth,
                                      Edr_Style_PropertyType_Drawing_lineStartArrowLength};
  arrowheadStart(frame, attributes, kIds);
}

void Drml_lnTailEndStart(Drml_Parser *frame, const char **attributes) {
  static constexpr int32_t kIds[3] = {Edr_Style_PropertyType_Drawing_lineEndArrowhead,
                                      Edr_Style_PropertyType_Drawing_lineEndArrowWidth,
                                      Edr_Style_PropertyType_Drawing_lineEndArrowLength};
  arrowheadStart(frame, attributes, kIds);
}

void Drml_lnPrstDashStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Edr_StyleRule *rule = lineRuleOf(frame, parentOf(frame));
  if (rule == nullptr) return;
  static constexpr const char *kDashes[] = {"solid", "sysDash", "sysDot",  "sysDashDot", "sysDashDotDot", "dot",
                                            "dash",  "lgDash",  "dashDot", "lgDashDot",  "lgDashDotDot"};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "val") != 0) continue;
    int32_t dash = indexIn(kDashes, attributes[i + 1], -1);
    if (dash >= 0 &&
        Drml_Parser_checkError(frame, putNumber(rule, Edr_Style_PropertyType_Drawing_lineDashing, dash, false)))
      return;
  }
}

// ----- The lnStyleLst node.

void Drml_lnStyleLstLnStart(Drml_Parser *frame, const char **attributes) {
  auto *line = recordOf<Drml_RuleTarget>(frame);
  Drml_Theme_Parser *state = themeStateOf(frame);
  if (line == nullptr || state == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Edr_StyleRule *rule = nullptr;
  if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&rule))) return;
  // The rule joins the list before its attributes are read: the list owns it from here on.
  if (Drml_Parser_checkError(frame, Drml_RuleList_appendRule(&state->lineStyles, rule))) {
    Edr_StyleRule_destroy(rule);
    return;
  }
  *line = Drml_RuleTarget{state->document, state->context, rule};
  Drml_Common_lnAtts(frame, line, attributes);
}

// ----- The theme's fill style lists.

void Drml_themeStyleListStart(Drml_Parser *frame, const char **) {
  auto *list = recordIn<Drml_PropertiesTarget>(frame, {&T::fillStyleLst});
  Drml_Theme_Parser *state = themeStateOf(frame);
  if (list == nullptr || state == nullptr) return;
  *list = Drml_PropertiesTarget{state->document, state->context, nullptr, nullptr};
}

void Drml_themeStyleListEnd(Drml_Parser *frame) {
  auto *list = recordIn<Drml_PropertiesTarget>(frame, {&T::fillStyleLst});
  if (list == nullptr) return;
  Edr_StyleRule_destroy(list->inlineRule);
  list->inlineRule = nullptr;
}

void Drml_fillStyleLstBlipFillStart(Drml_Parser *frame, const char **attributes) {
  if (newFillStyle(frame)) Drml_Common_blipFillStart(frame, attributes);
}

void Drml_fillStyleLstSolidFillStart(Drml_Parser *frame, const char **) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr || !newFillStyle(frame)) return;
  collector->owner = *styleListOf(frame);
  setStandardColour(&collector->colour, Edr_Style_PropertyType_Drawing_fillColor, kStandardRed);
  collector->propertyId = Edr_Style_PropertyType_Drawing_fillColor;
}

void Drml_fillStyleLstSolidFillEnd(Drml_Parser *frame) {
  Drml_Common_solidFillEnd(frame);
  transferToTheme(frame);
}

void Drml_fillStyleLstNoFillStart(Drml_Parser *frame, const char **) {
  if (newFillStyle(frame)) Drml_Common_noFillStart(frame);
}

void Drml_fillStyleLstGradFillStart(Drml_Parser *frame, const char **attributes) {
  if (newFillStyle(frame)) Drml_Common_gradFillStart(frame, attributes);
}

void Drml_fillStyleLstGradFillEnd(Drml_Parser *frame) {
  Drml_Common_gradFillEnd(frame);
  transferToTheme(frame);
}

void Drml_fillStyleLstTransferEnd(Drml_Parser *frame) { transferToTheme(frame); }

// ----- The gradient node.

void Drml_gradientGsStart(Drml_Parser *frame, const char **attributes) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr || Drml_Parser_checkError(frame, 0)) return;
  setStandardColour(&collector->colour, Edr_Style_PropertyType_Color, kStandardRed);
  collector->propertyId = Edr_Style_PropertyType_Color;
  // gs, gsLst, gradFill.
  Drml_GradientCollector *g = gradientAbove(frame, 2);
  if (g == nullptr) return;
  auto *stop = static_cast<Drml_GradientStop *>(Pal_Mem_calloc(1, sizeof(Drml_GradientStop)));
  if (stop == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  stop->stop.position = stopPosition(attribute(attributes, "pos"));
  stop->next = g->stops;
  g->stops = stop;
}

void Drml_gradientGsEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  Edr_Style_Property &colour = collector->colour;
  Drml_GradientCollector *g = gradientAbove(frame, 2);
  Drml_GradientStop *stop = g != nullptr ? g->stops : nullptr;
  if (stop != nullptr && !Drml_Parser_checkError(frame, 0)) {
    if (colour.value == Edr_Style_PropertyValue_Kind_ColorIndex) {
      // The stop takes the transform list over; the property is left without a value so that the list is
      // freed once, with the stop.
      stop->stop.isIndex = 1;
      stop->stop.c.colorIndex = colour.data.colorIndex;
      Edr_Style_initialiseProperty(&colour);
    } else if (colour.value == Edr_Style_PropertyValue_Kind_Color) {
      stop->stop.isIndex = 0;
      stop->stop.c.color = colour.data.color;
    } else {
      Drml_Parser_checkError(frame, Drml_Err_Malformed);
    }
  }
  Edr_Style_destroyProperty(&colour);
}

void Drml_gradientLinStart(Drml_Parser *frame, const char **attributes) {
  Drml_GradientCollector *g = gradientAbove(frame, 1);
  if (g == nullptr || Drml_Parser_checkError(frame, 0)) return;
  g->kind = 0;
  g->angle = leadingDecimal(attribute(attributes, "ang"));
  FixedMath_vectorFromAngle(g->angle, &g->line[0], &g->line[1], &g->line[2], &g->line[3]);
  g->scaled = 1;
}

void Drml_gradientPathStart(Drml_Parser *frame, const char **attributes) {
  Drml_GradientCollector *g = gradientAbove(frame, 1);
  if (g == nullptr || Drml_Parser_checkError(frame, 0)) return;
  const char *path = attribute(attributes, "path");
  g->kind = path != nullptr && std::strcmp(path, "circle") == 0 ? 2 : 1;
}

void Drml_gradientRectStart(Drml_Parser *frame, const char **attributes) {
  // a:fillToRect sits in a:path, a:tileRect in a:gradFill itself.
  Drml_GradientCollector *g = gradientAbove(frame, frameIsTag(frame, A, "fillToRect") ? 2 : 1);
  if (g == nullptr || Drml_Parser_checkError(frame, 0)) return;
  static constexpr const char *kSides[] = {"l", "r", "t", "b"};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    int32_t side = indexIn(kSides, attributes[i], -1);
    if (side >= 0) g->fillRect[side] = percentValue(attributes[i + 1]);
  }
}

// ----- The pStyle node's font reference.

void Drml_pStyleFontRefStart(Drml_Parser *frame, const char **attributes) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *style = parentOf(frame);
  Drml_PropertiesTarget *owner = propertiesTargetOf(style);
  if (owner == nullptr || owner->inlineRule == nullptr || !isMajorOrMinorShape(parentOf(style))) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], "idx") != 0) continue;
    const char *value = attributes[i + 1];
    const char *face = std::strcmp(value, "major") == 0   ? "+mj-lt"
                       : std::strcmp(value, "minor") == 0 ? "+mn-lt"
                                                          : nullptr;
    if (face == nullptr) continue;
    char16_t *wide = ustrdupchar(face);
    if (wide == nullptr) {
      Drml_Parser_checkError(frame, kErrNoMemory);
      return;
    }
    Edr_Style_Property font;
    Edr_Style_initialiseProperty(&font);
    Edr_Style_setPropertyString(&font, Edr_Style_PropertyType_WenaxLatinFont, wide,
                                static_cast<int64_t>(ustrlen(wide)));
    // An important face of the shape's own stays.
    long err = put(owner->inlineRule, font, true);
    Edr_Style_destroyProperty(&font);
    if (Drml_Parser_checkError(frame, err)) return;
  }
  // Text of SmartArt shapes is black, white in the layout whose shapes are dark.
  int colour = kStandardRed;
  if (const char *layout = Drml_Parser_getDiagramLayoutTypeId(frame); layout != nullptr)
    colour = std::strcmp(layout, "hList3") == 0 ? kStandardWhite : kStandardBlack;
  collector->owner = *owner;
  setStandardColour(&collector->colour, Edr_Style_PropertyType_Color, colour);
  collector->propertyId = Edr_Style_PropertyType_Color;
}

void Drml_pStyleFontRefEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  Edr_StyleRule *rule = collector->owner.inlineRule;
  if (rule != nullptr && collector->colour.value != Edr_Style_PropertyValue_None && !Drml_Parser_checkError(frame, 0))
    Drml_Parser_checkError(frame, put(rule, collector->colour, false));
  Edr_Style_destroyProperty(&collector->colour);
}
