// The tree-based text reader: a:p nodes of an XML tree already in memory turned into paragraph groups typed by
// their level with their runs, line breaks, date and slide-number fields and closing mark, paragraph and run
// property nodes turned into style rules (bullets in a nested bullet rule, margins, alignment, tabs, spacing,
// default run properties; weights, underlines, sizes, colours and theme fonts), and list styles turned into
// the style sheet's rules for the level types.
#include "drawingml/drml_text.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_theme.h"
#include "drml_frames.h"
#include "drml_owners.h"
#include "drml_tree.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace drml;
using drml::tree::child;
using drml::tree::isOn;
using drml::tree::tags;
using drml::tree::value;

namespace {

// Besides null arguments and a node that is not a:p, this is returned for a paragraph whose level
// falls outside 0 to kHighestLevelNumber.
constexpr long kErrBadArgument = 32769;
constexpr int32_t kHundredthsPerInch = 7200;  // sizes and point spacings are in hundredths of a point
constexpr int32_t kOneInch = 65536;
constexpr int32_t kHundredPercent = 100 * 65536;
constexpr int32_t kPresentationFileType = 51;
constexpr int32_t kWorkbookFileType = 57;
// Level 0 is the default paragraph style (defPPr) and 1 to 9 are the numbered levels, so loops and
// range checks over levels run from 0 to this value inclusive.
constexpr int32_t kHighestLevelNumber = 9;  // "TxLevel-9"
constexpr char16_t kLineBreak = u'\u000A';
constexpr char16_t kParagraphMark = u'\u2029';

// Reader modes: explicit defaults, and the mode of presentations.
constexpr int32_t kModeExplicit = 2;
// The numeric order of the modes matters: readParagraph tests mode <= kModeExplicit, so this mode
// must stay above kModeExplicit for presentations not to get a block display written for each
// paragraph without a bullet.
constexpr int32_t kModePresentation = 4;

// Once the line height is set on the property, nothing here releases it except the destruction of
// the property, which runs whether or not the put succeeds. A second release of height would have
// to be paired with a change to that.
long putLineHeight(Edr_StyleRule *rule, int32_t id, int32_t kind, int32_t amount, int32_t extra) {
  Edr_Style_LineHeight *height = nullptr;
  long err = Edr_Style_LineHeight_create(&height, kind, amount, extra);
  if (err != 0) return err;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLineHeight(&property, id, height);
  err = put(rule, property, false);
  Edr_Style_destroyProperty(&property);
  return err;
}

// The spacing element (a:spcPts or a:spcPct) as a line-height value of the property.
long textSpacing(Edr_StyleRule *rule, int32_t id, const NodeMngr_Node *spacing) {
  // A spacing element without val is an error rather than a default, and so is a tag other than
  // the two handled below. The error travels up through readParagraph, so the whole property rule
  // is given up.
  const char *val = value(spacing, "val");
  if (val == nullptr) return Drml_Err_Malformed;
  // Points become an absolute height in inches: val 1200 is 12 points, and 1200 / 7200 gives a
  // sixth of an inch.
  if (spacing->tagId == tags().spcPts)
    return putLineHeight(rule, id, Edr_Style_LineHeight_Absolute,
                         FixedMath_divRounded(leadingDecimal(val), kHundredthsPerInch), kHundredPercent);
  // Percentages are stored in thousandths of a percent: val 90000 divided by 1000 gives 90
  // percent, on the same scale as kHundredPercent.
  if (spacing->tagId == tags().spcPct)
    return putLineHeight(rule, id, Edr_Style_LineHeight_Relative, FixedMath_divRounded(leadingDecimal(val), 1000),
                         kHundredPercent);
  return Drml_Err_Malformed;
}

// The first child element of a spacing holder, which says how the spacing is given.
const NodeMngr_Node *firstChild(const NodeMngr_Node *node) {
  // Both a missing holder and an empty one give null, which callers treat as spacing not given, so
  // they can pass the result of child() straight in.
  return node != nullptr && node->childCount > 0 ? node->children[0] : nullptr;
}

// The bullet of the paragraph properties into the rule: the paragraph becomes a list item whose marker's text,
// font, size and colour are the nested bullet rule. *listItem tells whether it did.
long readBullet(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node, Edr_StyleRule *rule,
                bool *listItem) {
  const drml::tree::Tags &t = tags();
  *listItem = false;
  // An explicit "no bullet" is looked at first and wins over any bullet character, font or colour
  // beside it. *listItem stays false, and the block display is written here in every mode,
  // presentations included.
  if (child(node, t.buNone) != nullptr)
    return putValue(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block, true);
  const NodeMngr_Node *character = child(node, t.buChar), *font = child(node, t.buFont);
  const NodeMngr_Node *colour = child(node, t.buClr), *size = child(node, t.buSzPct);
  // A font or a colour alone is enough to make the paragraph a list item, while a size alone is
  // not: it is absent from this test on purpose of the control flow, and a paragraph with only
  // buSzPct returns with nothing written.
  if (character == nullptr && font == nullptr && colour == nullptr && child(node, t.buBlip) == nullptr &&
      child(node, t.buAutoNum) == nullptr)
    return 0;
  // A size without its value leaves the paragraph without a bullet.
  if (size != nullptr && value(size, "val") == nullptr) return 0;
  // The nested rule is held by this owner until it is handed to the property near the end, so the
  // early error returns in between need no clean-up of their own for it.
  OwnedRule bullet;
  long err = Edr_StyleRule_create(&bullet.rule);
  if (err != 0) return err;
  WenaxContext *wctx = context->context;
  if (const char *text = value(character, "char"); text != nullptr) {
    // The converted buffer is freed by hand only on the failure path. After it has been set as the
    // content property, it is released through that property alone, so freeing it again further
    // down would be a double release.
    char16_t *wide = nullptr;
    err = Uconv_toUnicode(text, &wide, Uconv_Utf8, wctx);
    if (err == 0 && wide == nullptr) err = kErrNoMemory;
    if (err != 0) {
      Pal_Mem_free(wide);
      return err;
    }
    // The marker is the first code unit alone.
    int64_t length = wide[0] != 0 ? 1 : 0;
    // Cutting the buffer after the first unit keeps the terminator in step with the length passed
    // on: "ab" becomes "a" with length 1, and an empty string stays empty with length 0.
    wide[length] = 0;
    Edr_Style_Property content;
    Edr_Style_initialiseProperty(&content);
    Edr_Style_setPropertyString(&content, Edr_Style_PropertyType_Content, wide, length);
    err = put(bullet.rule, content, false);
    Edr_Style_destroyProperty(&content);
    if (err != 0) return err;
  }
  if (const char *face = value(font, "typeface"); face != nullptr)
    if ((err = drml::tree::appendUtf8String(bullet.rule, Edr_Style_PropertyType_FontFamily, face, wctx)) != 0)
      return err;
  // The value was already checked for null before the rule was created, so it can be parsed
  // directly here. A val of 75000 becomes 75 percent.
  if (size != nullptr) {
    Edr_Style_Property percent;
    Edr_Style_initialiseProperty(&percent);
    Edr_Style_setPropertyRelLen(&percent, Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Kind_Percent,
                                FixedMath_divRounded(leadingDecimal(value(size, "val")), 1000));
    if ((err = put(bullet.rule, percent, false)) != 0) return err;
  }
  if (colour != nullptr &&
      (err = drml::tree::appendColour(bullet.rule, colour, Edr_Style_PropertyType_Color, theme)) != 0)
    return err;
  // The marker gets its own plain weight, style, underline and decoration, whatever the
  // paragraph's text uses. Bold or underlined text therefore does not have to be undone for the
  // bullet elsewhere.
  for (auto [id, word] :
       {std::pair<int32_t, uint16_t>{Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Normal},
        {Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Normal},
        {Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_None},
        {Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_None}})
    if ((err = putValue(bullet.rule, id, word, false)) != 0) return err;
  // The nested rule goes in before the list-item display, and *listItem becomes true only when
  // both succeeded. readParagraph relies on that flag to avoid writing a block display over the
  // list item.
  Edr_Style_Property type;
  Edr_Style_initialiseProperty(&type);
  Edr_Style_setPropertyRule(&type, Edr_Style_PropertyType_ListStyleType, bullet.release());
  err = put(rule, type, false);
  Edr_Style_destroyProperty(&type);
  if (err == 0) err = putValue(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem, false);
  *listItem = err == 0;
  return err;
}

// One stop per child of a:tabLst: a tab without a known alignment keeps the one of the stop before it.
long readTabList(const NodeMngr_Node *list, Edr_StyleRule *rule) {
  // The index in this table is the value stored in the stop's flags, so the order of the entries
  // is part of the result and must not be changed.
  static constexpr const char *kAlignments[] = {"l", "ctr", "r", "dec"};
  // The count is cast to a signed 32-bit integer for the stop table, so a larger one is refused
  // before the cast.
  if (list->childCount > INT32_MAX) return kErrNoMemory;
  Edr_Style_Tabstops *stops = nullptr;
  long err = Edr_Style_Tabstops_create(&stops, static_cast<int32_t>(list->childCount));
  if (err != 0) return err;
  if (stops == nullptr) return kErrNoMemory;
  // Declared outside the loop so that it carries over from stop to stop. Tabs with algn "ctr",
  // none and "r" get flags 1, 1 and 2; a first tab without algn gets 0, the left alignment.
  uint8_t alignment = 0;
  for (uint32_t i = 0; i < list->childCount; i++) {
    const NodeMngr_Node *tab = list->children[i];
    // A child that is null or not a tab still fills its slot, with position 0 and flags 0, so each
    // of the childCount slots created above is written.
    Edr_Style_Tabstop stop{0, 0};
    if (tab != nullptr && tab->tagId == tags().tab) {
      stop.position = drml::tree::emuLength(value(tab, "pos"));
      if (const char *algn = value(tab, "algn"); algn != nullptr)
        for (uint8_t a = 0; a < 4; a++)
          if (std::strcmp(algn, kAlignments[a]) == 0) alignment = a;
      stop.flags = alignment;
    }
    Edr_Style_Tabstops_fill(stops, static_cast<int32_t>(i), &stop);
  }
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyTabstops(&property, stops);
  err = put(rule, property, false);
  Edr_Style_destroyProperty(&property);
  return err;
}

// The attributes of paragraph properties: margins, the hanging position, alignment, direction and tab width.
long readParagraphAttributes(const NodeMngr_Node *node, Edr_StyleRule *rule, int32_t mode) {
  const char *marL = value(node, "marL"), *marR = value(node, "marR"), *indent = value(node, "indent");
  // A missing marL counts as 0 in the sums below, but the margin itself is written only when the
  // attribute is there, leaving an inherited margin alone.
  int32_t marginLeft = marL != nullptr ? drml::tree::emuLength(marL) : 0;
  long err = 0;
  if (marL != nullptr) err = drml::tree::appendLength(rule, Edr_Style_PropertyType_MarginLeft, marginLeft);
  if (err == 0 && marR != nullptr)
    err = drml::tree::appendLength(rule, Edr_Style_PropertyType_MarginRight, drml::tree::emuLength(marR));
  if (err == 0 && indent != nullptr) {
    // The position is the left margin plus the indent: with marL 457200 (half an inch) and indent
    // -228600 (a quarter) it is a quarter of an inch. With indent -228600 and no marL nothing is
    // written. The sum is formed in 64 bits so that adding two large lengths does not overflow.
    int32_t hanging = drml::tree::emuLength(indent);
    // A negative indent hangs from the left margin; without one there is nothing to hang from.
    if (marginLeft != 0 || hanging >= 0)
      err = drml::tree::appendLength(rule, Edr_Style_PropertyType_ListStylePosition,
                                     static_cast<int32_t>(int64_t{marginLeft} + hanging));
  }
  if (err != 0) return err;
  if (const char *algn = value(node, "algn"); algn != nullptr) {
    // Only "r", "ctr" and "l" are matched by name; every other value, "just" and "dist" among
    // them, ends up justified.
    uint16_t align = std::strcmp(algn, "r") == 0     ? Edr_Style_PropertyValue_Right
                     : std::strcmp(algn, "ctr") == 0 ? Edr_Style_PropertyValue_Center
                     : std::strcmp(algn, "l") == 0   ? Edr_Style_PropertyValue_Left
                                                     : Edr_Style_PropertyValue_Justify;
    if ((err = putValue(rule, Edr_Style_PropertyType_TextAlign, align, false)) != 0) return err;
  }
  if (const char *rtl = value(node, "rtl"); rtl != nullptr) {
    uint16_t direction = leadingDecimal(rtl) == 1 ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr;
    if ((err = putValue(rule, Edr_Style_PropertyType_Direction, direction, false)) != 0) return err;
  }
  if (const char *tabSize = value(node, "defTabSz"); tabSize != nullptr) {
    // A negative width is clamped to 0. The offset written next is the left margin, or 0 when marL
    // is absent, and it is written only together with an explicit tab width.
    int32_t width = drml::tree::emuLength(tabSize);
    err = drml::tree::appendLength(rule, Edr_Style_PropertyType_WenaxTabstopWidth, width > 0 ? width : 0);
    if (err == 0) err = drml::tree::appendLength(rule, Edr_Style_PropertyType_WenaxTabstopOffset, marginLeft);
  } else if (mode == 0 || mode == kModeExplicit || mode == kModePresentation) {
    err = drml::tree::appendLength(rule, Edr_Style_PropertyType_WenaxTabstopWidth, kOneInch);
  }
  return err;
}

// The order matters at the start: readBullet runs first because its listItem result decides
// whether a block display is still needed. Each later step runs only while err is 0, and on
// failure readRule discards the partly filled rule, so a half-read rule never reaches the caller.
long readParagraph(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node, Edr_StyleRule *rule,
                   int32_t mode) {
  const drml::tree::Tags &t = tags();
  bool listItem = false;
  long err = readBullet(context, theme, node, rule, &listItem);
  if (err == 0 && mode <= kModeExplicit && !listItem)
    err = putValue(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block, true);
  if (err == 0) err = readParagraphAttributes(node, rule, mode);
  if (err != 0) return err;
  if (const NodeMngr_Node *list = child(node, t.tabLst); list != nullptr && list->childCount > 0)
    if ((err = readTabList(list, rule)) != 0) return err;
  // Only explicit mode supplies a line height when the paragraph gives none, namely 100 percent.
  // In the other modes the property stays unset, so that a rule from elsewhere can still decide
  // it.
  if (const NodeMngr_Node *spacing = firstChild(child(node, t.lnSpc)); spacing != nullptr)
    err = textSpacing(rule, Edr_Style_PropertyType_WenaxDefaultLineHeight, spacing);
  else if (mode == kModeExplicit)
    err = putLineHeight(rule, Edr_Style_PropertyType_WenaxDefaultLineHeight, Edr_Style_LineHeight_Relative,
                        kHundredPercent, 0);
  if (err == 0)
    if (const NodeMngr_Node *before = firstChild(child(node, t.spcBef)); before != nullptr)
      err = textSpacing(rule, Edr_Style_PropertyType_MarginTop, before);
  if (err == 0)
    if (const NodeMngr_Node *after = firstChild(child(node, t.spcAft)); after != nullptr)
      err = textSpacing(rule, Edr_Style_PropertyType_MarginBottom, after);
  if (err != 0) return err;
  // The default run properties are read by the same code as those of a run and nested inside the
  // paragraph's rule. The local owner is not released, so it still holds its rule after the
  // addRule call.
  if (const NodeMngr_Node *defaults = child(node, t.defRPr); defaults != nullptr) {
    OwnedRule run;
    err = DrawingML_read_charProps(context, theme, defaults, &run.rule, mode);
    if (err == 0) err = Edr_StyleRule_addRule(rule, run.rule);
  }
  return err;
}

// The typeface of a:latin: theme references resolved through the theme, the minor Latin face standing in for
// a reference the theme lacks; a literal face as written.
long latinFace(const NodeMngr_Node *latin, const Drawingml_Theme *theme, const char **face) {
  *face = nullptr;
  // A missing or empty typeface leaves *face null with a result of 0, which readRun takes as
  // "write no font family".
  const char *typeface = value(latin, "typeface");
  if (typeface == nullptr || typeface[0] == 0) return 0;
  // Three characters are compared, so any script suffix counts as a reference: "+mj-lt" and
  // "+mn-ea" both go to the theme, while "Arial" is taken literally.
  bool reference = std::strncmp(typeface, "+mj", 3) == 0 || std::strncmp(typeface, "+mn", 3) == 0;
  if (!reference) {
    *face = typeface;
    return 0;
  }
  if (theme == nullptr || theme->fonts == nullptr) return 0;
  long err = Drawingml_Theme_getFont(theme, typeface, face);
  // The fallback is tried for the missing-font result alone. Whatever fails after that ends in a
  // null face and a result of 0, so an unresolved theme font never fails the run.
  if (err == Drml_Err_NoThemeFont) err = Drawingml_Theme_getFont(theme, "+mn-lt", face);
  if (err != 0) *face = nullptr;
  return 0;
}

// The mode decides what a missing attribute means. In explicit mode weight, style and underline
// are written as normal or none when absent; in the others they are left out, so the values of an
// outer rule show through.
long readRun(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node, Edr_StyleRule *rule,
             int32_t mode) {
  const drml::tree::Tags &t = tags();
  long err = 0;
  const char *bold = value(node, "b"), *italic = value(node, "i");
  if (bold != nullptr || mode == kModeExplicit)
    err = putValue(rule, Edr_Style_PropertyType_FontWeight,
                   isOn(bold) ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal, false);
  if (err == 0 && (italic != nullptr || mode == kModeExplicit))
    err = putValue(rule, Edr_Style_PropertyType_FontStyle,
                   isOn(italic) ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal, false);
  if (const char *underline = value(node, "u"); err == 0 && (underline != nullptr || mode == kModeExplicit))
    err = putValue(rule, Edr_Style_PropertyType_WenaxUnderlineType,
                   underline == nullptr || std::strcmp(underline, "none") == 0 ? Edr_Style_PropertyValue_None
                                                                               : Edr_Style_PropertyValue_Underline,
                   false);
  // The raw shift is kept as a number and its sign picks the vertical alignment: 30000 gives
  // superscript, -25000 subscript. A shift of 0 is still written as the baseline, but without any
  // vertical alignment.
  if (const char *baseline = value(node, "baseline"); err == 0 && baseline != nullptr) {
    int32_t shift = leadingDecimal(baseline);
    err = putNumber(rule, Edr_Style_PropertyType_TextBaseline, shift, false);
    if (err == 0 && shift != 0)
      err = putValue(rule, Edr_Style_PropertyType_VerticalAlign,
                     shift > 0 ? Edr_Style_PropertyValue_Super : Edr_Style_PropertyValue_Sub, false);
  }
  if (const char *strike = value(node, "strike");
      err == 0 && strike != nullptr && (std::strcmp(strike, "sngStrike") == 0 || std::strcmp(strike, "dblStrike") == 0))
    err = putValue(rule, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_LineThrough, false);
  if (const char *cap = value(node, "cap"); err == 0 && cap != nullptr && std::strcmp(cap, "all") == 0)
    err = putValue(rule, Edr_Style_PropertyType_TextTransform, Edr_Style_PropertyValue_Uppercase, false);
  // The size is in hundredths of a point: sz 2400 is 24 points, and 2400 / 7200 gives a third of
  // an inch.
  if (const char *size = value(node, "sz"); err == 0 && size != nullptr)
    err = drml::tree::appendLength(rule, Edr_Style_PropertyType_FontSize,
                                   FixedMath_divRounded(leadingDecimal(size), kHundredthsPerInch));
  if (err != 0) return err;
  // A solid fill takes precedence over a gradient. Text has a single colour property, so a
  // gradient is reduced to the colour of one of its stops. The nested child() call relies on a
  // null node being accepted when there is no gradFill.
  if (const NodeMngr_Node *solid = child(node, t.solidFill); solid != nullptr) {
    err = drml::tree::appendColour(rule, solid, Edr_Style_PropertyType_Color, theme);
  } else if (const NodeMngr_Node *stops = child(child(node, t.gradFill), t.gsLst); stops != nullptr) {
    err = drml::tree::appendColour(rule, child(stops, t.gs), Edr_Style_PropertyType_Color, theme);
  }
  if (err != 0) return err;
  const char *face = nullptr;
  if (const NodeMngr_Node *latin = child(node, t.latin); latin != nullptr) err = latinFace(latin, theme, &face);
  if (err == 0 && face != nullptr)
    err = drml::tree::appendUtf8String(rule, Edr_Style_PropertyType_FontFamily, face, context->context);
  return err;
}

// The namespace prefixes the kept markup is printed with.
const char *const *keptPrefixes() {
  // The table is indexed by namespace id, and ids without an entry stay null. It is built once and
  // static, so the returned pointer stays valid after the call.
  static const std::array<const char *, Ooxml_NamespaceCount> prefixes = [] {
    std::array<const char *, Ooxml_NamespaceCount> p{};
    p[Ooxml_Ns_DrawingMain] = "a";
    p[Ooxml_Ns_Relationships] = "r";
    p[Ooxml_Ns_PresentationMain] = "p";
    return p;
  }();
  return prefixes.data();
}

// Whether the groups keep their source markup for the writer: only with the printer installed.
bool keepingMarkup() { return hooks().saveXmlToString != nullptr; }

// Keeps the node's markup on the group under the name, for the writer; nothing without the printer or for
// an empty print.
long keepMarkup(Ooxml_Context *context, Edr_Object *group, const char16_t *name, const NodeMngr_Node *node) {
  if (!keepingMarkup() || node == nullptr) return 0;
  Owned<char16_t> text;
  long err = hooks().saveXmlToString(node, &text.pointer, context, keptPrefixes());
  if (err == 0 && text.pointer != nullptr && text.pointer[0] != 0)
    err = Edr_Obj_setW3CPropertyString(context->document, group, name, text.pointer);
  return err;
}

// The paragraph being read.
struct Paragraph {
  Ooxml_Context *context;
  const Drawingml_Theme *theme;
  Edr *document;
  Edr_Object *group;
  int32_t mode;
};

// A run group as the paragraph's last child holding the text, styled by the run properties when there are any
// (which are kept with the run's index among the paragraph's children).
long createRunGroup(const Paragraph &p, const NodeMngr_Node *properties, const char16_t *text, size_t length,
                    uint32_t index) {
  // The properties are read before the group is created, so a failure in them leaves no run group
  // behind in the paragraph. An empty rule is destroyed at once, and the null left in the owner
  // makes the styling step below skip this run.
  OwnedRule rule;
  if (properties != nullptr) {
    long err = DrawingML_read_charProps(p.context, p.theme, properties, &rule.rule, p.mode);
    if (err != 0) return err;
    if (Edr_StyleRule_isEmpty(rule.rule)) {
      Edr_StyleRule_destroy(rule.release());
    }
  }
  Claimed run(p.document);
  long err = Edr_Primitive_group(p.document, p.group, Edr_InsertPosition_LastChild, 0, &run.object);
  // The index is stored beside the markup as decimal text, "3" for the paragraph's fourth child.
  // Runs without properties get neither entry, and no entry is made when the printer hook is
  // absent.
  if (err == 0 && properties != nullptr && keepingMarkup()) {
    err = keepMarkup(p.context, run.object, u"rPr", properties);
    char number[16];
    std::snprintf(number, sizeof number, "%u", index);
    Owned<char16_t> source;
    source.pointer = ustrdupchar(number);
    if (err == 0 && source.pointer == nullptr) err = kErrNoMemory;
    if (err == 0) err = Edr_Obj_setW3CPropertyString(p.document, run.object, u"src", source.pointer);
  }
  if (err == 0 && rule.rule != nullptr) err = Edr_Obj_setGroupInlineStyleRule(p.document, run.object, rule.release());
  if (err == 0) err = Edr_Primitive_text(p.document, run.object, Edr_InsertPosition_LastChild, nullptr, text, length);
  return err;
}

// The slide number in place of the text when the text is the number's placeholder.
bool isSlideNumberPlaceholder(const char *text) {
  // The whole text has to match one of the two spellings; a placeholder with other words around it
  // is not recognised and stays ordinary text.
  return text != nullptr && (std::strcmp(text, "<#>") == 0 || std::strcmp(text, "\xE2\x80\xB9#\xE2\x80\xBA") == 0);
}

// The paragraph's children into runs; *stopped tells that a date field found no local time, which ends the
// paragraph without its mark.
long readRuns(const Paragraph &p, const NodeMngr_Node *node, int32_t slideNumber, bool *stopped) {
  const drml::tree::Tags &t = tags();
  *stopped = false;
  // textSeen is set by each run that produces text and cleared by each break, so after the loop it
  // tells whether text or a break came last. That choice decides whose properties the paragraph
  // mark gets.
  bool breakSeen = false, textSeen = false, haveRun = false;
  const NodeMngr_Node *lastProperties = nullptr;
  long err = 0;
  for (uint32_t i = 0; i < node->childCount && err == 0; i++) {
    const NodeMngr_Node *element = node->children[i];
    if (element == nullptr) continue;
    if (element->tagId == t.br) {
      err = createRunGroup(p, child(element, t.rPr), &kLineBreak, 1, i);
      breakSeen = true;
      textSeen = false;
      continue;
    }
    const NodeMngr_Node *textNode = child(element, t.t);
    // For workbooks this also covers endParaRPr itself. With the children r and endParaRPr, the
    // latter clears textSeen, so the mark uses endParaRPr; in a presentation the same children
    // give the mark the run's properties.
    if (textNode == nullptr) {
      // Workbook text counts every element without text as a break.
      if (p.context->mimeCode == kWorkbookFileType) {
        breakSeen = true;
        textSeen = false;
      }
      continue;
    }
    if (element->tagId != t.r && element->tagId != t.fld) continue;
    Owned<char16_t> text;
    const char *type = value(element, "type");
    // Only the prefix is compared, so numbered types such as "datetime1" match as well; the full
    // type is passed on for the choice of format.
    if (type != nullptr && std::strncmp(type, "datetime", 8) == 0) {
      int64_t now = Pal_time(nullptr);
      struct tm local {};
      if (Pal_localtime(&local, &now) == nullptr) {
        *stopped = true;
        return 0;
      }
      // A failed format that produced no text ends the reading with an error. A format that
      // succeeds without producing text falls through to the text stored in the field.
      if (DrawingML_getDateFormat(element, &local, type, &text.pointer) != 0 && text.pointer == nullptr)
        return kErrNoMemory;
    }
    if (text.pointer == nullptr) {
      const char *utf8 = textNode->text;
      char number[16];
      // The number replaces the text only when the field still holds the placeholder. On slide 12
      // a placeholder becomes "12", while a slidenum field with other text keeps that text.
      if (type != nullptr && std::strncmp(type, "slidenum", 8) == 0 && isSlideNumberPlaceholder(utf8)) {
        std::snprintf(number, sizeof number, "%d", slideNumber);
        utf8 = number;
      }
      // Empty runs are skipped before any state changes, so they neither create a group nor
      // influence the properties of the paragraph mark.
      if (utf8 == nullptr || utf8[0] == 0) continue;
      err = Uconv_toUnicode(utf8, &text.pointer, Uconv_Utf8, p.context->context);
      if (err == 0 && text.pointer == nullptr) err = kErrNoMemory;
      if (err != 0) return err;
    }
    if (text.pointer[0] == 0) continue;
    lastProperties = child(element, t.rPr);
    haveRun = true;
    textSeen = true;
    err = createRunGroup(p, lastProperties, text.pointer, ustrlen(text.pointer), i);
  }
  if (err != 0) return err;
  // The mark takes the look of the text before it, unless a break ended that text.
  const NodeMngr_Node *markProperties = nullptr;
  if (node->childCount > 0)
    markProperties = haveRun && (textSeen || !breakSeen) ? lastProperties : child(node, t.endParaRPr);
  // The mark is written even for a paragraph without children, in which case it has no properties.
  // Its index is childCount, one past the last child, so it cannot coincide with the index of a
  // real run.
  return createRunGroup(p, markProperties, &kParagraphMark, 1, node->childCount);
}

// A new rule that the reader fills from the node, handed to *rule when the reader succeeds.
template <class Reader>
long readRule(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node, Edr_StyleRule **rule,
              int32_t mode, Reader reader) {
  // The output is cleared before anything can fail, so callers see null on every error. The old
  // value is overwritten without being released, which means an owner passed in here must be
  // empty.
  if (rule != nullptr) *rule = nullptr;
  if (context == nullptr || context->document == nullptr || node == nullptr || rule == nullptr) return kErrBadArgument;
  OwnedRule made;
  long err = made.create();
  if (err == 0) err = reader(context, theme, node, made.rule, mode);
  if (err == 0) *rule = made.release();
  return err;
}

}  // namespace

// Serves both list-style levels and single paragraphs; the mode tells the reader which defaults to
// write. On success the caller owns the returned rule.
long DrawingML_read_paraProps(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node,
                              Edr_StyleRule **rule, int32_t mode) {
  return readRule(context, theme, node, rule, mode, readParagraph);
}

// Used for a run's own properties, for the paragraph mark and for the defRPr of paragraph
// properties, so a change in readRun affects all three.
long DrawingML_read_charProps(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node,
                              Edr_StyleRule **rule, int32_t mode) {
  return readRule(context, theme, node, rule, mode, readRun);
}

// Each level present in the list becomes one rule in the document's first style sheet, selected by
// the level's type and by the given style names. processText creates its paragraph groups with
// types from the same DrawingML_getTxLevelRef, which is how these rules come to apply to them.
long DrawingML_read_ListStyles(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *list,
                               const uint32_t *styleNames, int32_t mode) {
  if (context == nullptr || context->document == nullptr || list == nullptr || styleNames == nullptr)
    return kErrBadArgument;
  Edr *document = context->document;
  Edr_StyleSheet *sheet = nullptr;
  long err = drml::tree::firstStyleSheet(document, &sheet);
  const drml::tree::Tags &t = tags();
  for (int32_t level = 0; level <= kHighestLevelNumber && err == 0; level++) {
    // Level 0 reads defPPr and level n reads levels[n - 1], so level 1 uses entry 0 and level 9
    // entry 8. A level missing from the list adds no rule.
    const NodeMngr_Node *properties = child(list, level == 0 ? t.defPPr : t.levels[level - 1]);
    if (properties == nullptr) continue;
    OwnedRule rule;
    err = DrawingML_read_paraProps(context, theme, properties, &rule.rule, mode);
    // styleNames is an array ended by a 0 entry, and the terminator must be there because no count
    // is passed. An array holding only the 0 leaves the rule with its type selector alone.
    for (const uint32_t *name = styleNames; err == 0 && *name != 0; name++)
      err = Edr_StyleRule_setStyleNameSelector(rule.rule, *name);
    uint32_t type = 0;
    if (err == 0) err = DrawingML_getTxLevelRef(document, level, &type);
    if (err == 0) err = Edr_StyleRule_setTypeSelector(rule.rule, type);
    if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule.rule);
  }
  // The sheet obtained at the start is released on success and failure alike; errors in the loop
  // do not return early, precisely so that this line is reached.
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  return err;
}

// Properties and level are settled first, then the paragraph group is created under the parent,
// given its kept markup and style, and filled by readRuns. Errors in the properties are therefore
// found before anything is added to the parent.
long DrawingML_processText(Ooxml_Context *context, const Drawingml_Theme *theme, int32_t slideNumber,
                           const NodeMngr_Node *node, Edr_Object *parent) {
  const drml::tree::Tags &t = tags();
  if (context == nullptr || context->document == nullptr || node == nullptr || parent == nullptr || node->tagId != t.p)
    return kErrBadArgument;
  Edr *document = context->document;
  int32_t mode = context->mimeCode == kPresentationFileType ? kModePresentation : 0;
  uint32_t at = 0;
  const NodeMngr_Node *properties = child(node, t.pPr, &at);
  // Paragraph properties are accepted only as the very first child; at receives their index, and
  // any other position makes the paragraph malformed.
  if (properties != nullptr && at != 0) return Drml_Err_Malformed;
  int32_t level = 1;
  OwnedRule rule;
  if (properties != nullptr) {
    if (const char *lvl = value(properties, "lvl"); lvl != nullptr) {
      // The attribute counts from 0 and the types from 1: lvl 0 is level 1 and lvl 8 is level 9,
      // while lvl 9 is refused. A value of -1 gives level 0, the default style. The addition is
      // done in 64 bits so that the largest 32-bit value cannot wrap.
      int64_t number = int64_t{leadingDecimal(lvl)} + 1;
      if (number < 0 || number > kHighestLevelNumber) return kErrBadArgument;
      level = static_cast<int32_t>(number);
    }
    long err = DrawingML_read_paraProps(context, theme, properties, &rule.rule, mode);
    if (err != 0) return err;
  }
  uint32_t type = 0;
  long err = DrawingML_getTxLevelRef(document, level, &type);
  if (err != 0) return err;
  Claimed group(document);
  err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, type, &group.object);
  if (err == 0) err = keepMarkup(context, group.object, u"pPr", properties);
  if (err == 0) err = keepMarkup(context, group.object, u"endParaRPr", child(node, t.endParaRPr));
  if (err == 0 && hooks().attachParaPrivData != nullptr) err = hooks().attachParaPrivData(document, group.object);
  // An empty rule is not attached; it stays with its owner, and the paragraph is then styled by
  // its level type alone.
  if (err == 0 && rule.rule != nullptr && !Edr_StyleRule_isEmpty(rule.rule))
    err = Edr_Obj_setGroupInlineStyleRule(document, group.object, rule.release());
  if (err != 0) return err;
  Paragraph paragraph{context, theme, document, group.object, mode};
  bool stopped = false;
  // The stopped flag is not passed on: a paragraph cut short by a missing local time is reported
  // as a success, with the runs made so far kept.
  return readRuns(paragraph, node, slideNumber, &stopped);
}
