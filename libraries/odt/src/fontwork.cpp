// Fontwork: the text of a custom shape drawn as the shape's own outline or colour, and, when the text is to
// fill the shape, sized so that its widest paragraph spans the frame.

#include <cmath>
#include <cstdint>

#include "draw_rules.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "font/font_handle.h"
#include "font/font_match.h"
#include "font/font_measure.h"
#include "odt/draw.h"
#include "odt_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "wordml/parse_state.h"
#include "wordml/stsh.h"

namespace {

using odt::putColour;
using odt::putLength;
using odt::putValue;

constexpr uint32_t kWhite = 0xffffff;

// Claimed handles of the model, released at the end of their scope.
struct Claimed {
  Edr *doc;
  Edr_Object *object = nullptr;
  explicit Claimed(Edr *d) : doc(d) {}
  Claimed(const Claimed &) = delete;
  Claimed &operator=(const Claimed &) = delete;
  ~Claimed() { Edr_Obj_releaseHandle(doc, object); }
  // Moves on to the next sibling, releasing this one.
  void next() {
    Edr_Object *after = nullptr;
    Edr_Obj_getNextSibling(doc, object, &after);
    Edr_Obj_releaseHandle(doc, object);
    object = after;
  }
};

// Calls run(group) for every run of every paragraph of the container, and paragraphEnd() after each
// paragraph; stops at the first error.
template <typename Run, typename End>
long forEachRun(Edr *doc, Edr_Object *container, Run &&run, End &&paragraphEnd) {
  Claimed paragraph(doc);
  long err = Edr_Obj_getFirstChild(doc, container, &paragraph.object);
  for (; err == 0 && paragraph.object != nullptr; paragraph.next()) {
    if (!Edr_Obj_isGroup(doc, paragraph.object)) continue;
    Claimed child(doc);
    err = Edr_Obj_getFirstChild(doc, paragraph.object, &child.object);
    for (; err == 0 && child.object != nullptr; child.next())
      if (Edr_Obj_isGroup(doc, child.object)) err = run(child.object);
    if (err == 0) paragraphEnd();
  }
  return err;
}

// The properties of the run's classes, in their order, as one new rule without selectors.
long runRule(Edr *doc, Edr_Object *run, Edr_StyleRule **rule) {
  long err = Edr_StyleRule_create(rule);
  uint32_t *atoms = nullptr;
  if (err == 0) err = Edr_Obj_getGroupStyles(doc, run, &atoms);
  for (size_t i = 0; err == 0 && atoms != nullptr && atoms[i] != 0; i++) {
    Edr_StyleRule *copy = nullptr;
    err = Edr_StyleSheet_findRuleBySelector(doc, atoms[i], &copy);
    if (err == 0 && copy != nullptr) err = Edr_StyleRule_mergeRule(*rule, copy, 0, nullptr);
    Edr_StyleRule_destroy(copy);
  }
  Pal_Mem_free(atoms);
  if (err != 0) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
  }
  return err;
}

// The width of the run's text at 8 pt in its family, weight and slant; 0 when it cannot be measured.
long measureRun(WenaxContext *engine, Edr *doc, Edr_Object *run, int64_t *width) {
  *width = 0;
  Edr_StyleRule *rule = nullptr;
  long err = runRule(doc, run, &rule);
  if (err != 0) return err;
  char *family = nullptr;
  if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_FontFamily)) {
    char16_t *wide = Edr_Style_getPropertyString(p);
    family = Ustring_unicodeToUtf8(wide);
    Pal_Mem_free(wide);
  }
  int32_t attributes =
      Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_FontWeight) == Edr_Style_PropertyValue_Bold
          ? Font_Attr_Bold
          : Font_Attr_Regular;
  if (Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_FontStyle) == Edr_Style_PropertyValue_Italic)
    attributes |= Font_Attr_Italic;
  Edr_StyleRule_destroy(rule);
  const char *names[] = {family != nullptr ? family : ""};
  Font_Handle *font = nullptr;
  // A font that cannot be opened measures nothing: the run keeps its size.
  if (Font_open(engine, names, nullptr, 1, attributes, nullptr, &font) != 0) font = nullptr;
  Pal_Mem_free(family);
  if (font == nullptr) return 0;
  Claimed text(doc);
  err = Edr_Obj_getFirstChild(doc, run, &text.object);
  for (; err == 0 && text.object != nullptr; text.next()) {
    if (!Edr_Obj_isText(doc, text.object)) continue;
    char16_t *characters = nullptr;
    int64_t length = 0;
    err = Edr_Obj_getTextLength(doc, text.object, &length);
    if (err == 0 && length > 0 && length <= INT32_MAX) err = Edr_Obj_getText(doc, text.object, &characters);
    Font_Box box{};
    if (err == 0 && characters != nullptr &&
        Font_measureText(font, OdtFontwork_MeasureSize, 0, nullptr, Font_NoLimit, characters,
                         static_cast<int32_t>(length), 0, 0, nullptr, &box) == 0 &&
        box.x1 > box.x0)
      *width += int64_t{box.x1} - box.x0;
    Pal_Mem_free(characters);
  }
  Font_close(font);
  return err;
}

// The widest paragraph of the container at 8 pt.
long widestParagraph(WenaxContext *engine, Edr *doc, Edr_Object *container, int64_t *widest) {
  *widest = 0;
  int64_t paragraph = 0;
  return forEachRun(
      doc, container,
      [&](Edr_Object *run) {
        int64_t width = 0;
        long err = measureRun(engine, doc, run, &width);
        paragraph += width;
        return err;
      },
      [&] {
        if (paragraph > *widest) *widest = paragraph;
        paragraph = 0;
      });
}

// The colour the text takes from the fill: the first colour of a gradient fill, else the fill colour, when
// it is not white.
bool textColour(OdtDrawInfo *info, const OdtGraphicStyle *style, uint32_t *colour) {
  if (style->fillKind == OdtFill_Gradient) {
    if (const OdtGradient *g = OdtDraw_findGradient(info, style->gradientName);
        g != nullptr && g->startColour != kWhite) {
      *colour = g->startColour;
      return true;
    }
  }
  if (style->fillKind != OdtFill_None && (style->set & OdtGraphicSet_FillColour) && style->fillColour != kWhite) {
    *colour = style->fillColour;
    return true;
  }
  return false;
}

}  // namespace

int32_t OdtDraw_fontworkSize(int32_t frameWidth, int64_t widest) {
  if (widest <= 0 || frameWidth <= 0) return 0;
  const double size = static_cast<double>(frameWidth) / static_cast<double>(widest) * (OdtFontwork_MeasureSize / 72.0);
  return size >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

long OdtDraw_fontwork(Drml_Parser *frame, OdtDrawInfo *info, const char **attributes) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  if (info == nullptr || g == nullptr || g->odtObject == nullptr || g->info == nullptr || g->info->stsh == nullptr)
    return 0;
  Edr *doc = g->document;
  const bool stretch = odt::equals(odt::attr(attributes, "draw:text-path-mode"), "shape") && info->frameWidth != 0 &&
                       info->frameHeight != 0;
  int32_t size = 0;
  if (stretch && ooxml != nullptr) {
    int64_t widest = 0;
    if (long err = widestParagraph(ooxml->context, doc, g->odtObject, &widest)) return err;
    size = OdtDraw_fontworkSize(OdtDraw_emuToLength(info->frameWidth), widest);
  }
  OdtGraphicStyle defaults;
  OdtGraphicStyle_initialise(&defaults);
  const OdtGraphicStyle *style = info->resolved != nullptr ? info->resolved : &defaults;
  uint32_t colour = 0;
  const bool coloured = textColour(info, style, &colour);
  const bool outlined = !coloured && (style->set & OdtGraphicSet_StrokeColour) && style->strokeKind != OdtStroke_None;
  if (!coloured && !outlined && size <= 0) return 0;
  return forEachRun(
      doc, g->odtObject,
      [&](Edr_Object *run) {
        Edr_StyleRule *rule = nullptr;
        long err = runRule(doc, run, &rule);
        if (err == 0 && coloured) err = putColour(rule, Edr_Style_PropertyType_Color, colour);
        if (err == 0 && outlined)
          err = putValue(rule, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Outline);
        if (err == 0 && outlined) err = putColour(rule, Edr_Style_PropertyType_OutlineColor, style->strokeColour);
        if (err == 0 && size > 0) err = putLength(rule, Edr_Style_PropertyType_FontSize, size);
        uint32_t atom = 0;
        if (err == 0) err = Wordml_Stsh_addRuleUnique(g->info->stsh, &rule, &atom);
        // The new rule holds all the run had: it replaces the run's classes.
        const uint32_t atoms[] = {atom, 0};
        if (err == 0) err = Edr_Obj_setGroupStyles(doc, run, atoms, 2);
        Edr_StyleRule_destroy(rule);
        return err;
      },
      [] {});
}
