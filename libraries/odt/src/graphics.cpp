// Graphic styles of ODF drawings: style:graphic-properties with their defaults and set flags, the named
// gradients and fill images, resolution of a frame's style through its parents, and the fill and line of a
// shape written as drawing properties of its rule.

#include "odt/draw.h"

#include <cstdlib>
#include <cstring>

#include "drawingml/drml_common.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "draw_rules.h"
#include "odt_util.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "wordml/schema.h"

namespace {

using odt::putNumber;
using odt::putValue;
using odt::putColour;

template <typename T>
long append(OdtList<T> &list, const T &item, int32_t step) {
  if (odt::grow(&list.items, list.count, &list.capacity, step)) return Odt_Err_NoMemory;
  list.items[list.count++] = item;
  return 0;
}

// A percentage that ends in '%'; false otherwise.
bool percent(const char *text, int32_t *out) {
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  if (n < 2 || text[n - 1] != '%') return false;
  *out = std::atoi(text);
  return true;
}

uint32_t colour(const char *text) {
  return static_cast<uint32_t>(Schema_ParseSt_hexColorRGB(odt::colourText(text))) & 0xffffff;
}

int32_t code(const char *value, std::initializer_list<std::pair<const char *, int32_t>> table, int32_t otherwise) {
  for (const auto &row : table)
    if (odt::equals(value, row.first)) return row.second;
  return otherwise;
}




int32_t opacity(int32_t percentValue) {
  return static_cast<int32_t>(static_cast<int64_t>(percentValue) * 65536 / 100);
}

}  // namespace

void OdtGraphicStyle_initialise(OdtGraphicStyle *style) {
  *style = OdtGraphicStyle{};
  style->fillColour = OdtGraphic_DefaultFill;
  style->strokeColour = OdtGraphic_DefaultStroke;
  style->fillOpacity = 100;
  style->strokeOpacity = 100;
  style->wrapMode = 4;
  style->wrapSide = 4;
}

void OdtGraphicStyle_read(OdtGraphicStyle *s, const char **attributes) {
  if (s == nullptr || attributes == nullptr) return;
  const char *contour = nullptr, *contourMode = nullptr;
  bool sided = false;
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *v = attributes[i + 1];
    if (odt::equals(name, "style:mirror")) {
      bool h = std::strstr(v, "horizontal") != nullptr, vert = std::strstr(v, "vertical") != nullptr;
      s->mirrorH = h ? 1 : 0;
      s->mirrorV = vert ? 1 : 0;
      s->set |= OdtGraphicSet_MirrorH | OdtGraphicSet_MirrorV;
    } else if (odt::equals(name, "style:horizontal-rel")) {
      s->hRelation = odt::equals(v, "page") ? Edr_Style_PropertyValue_Page
                     : odt::equals(v, "paragraph") || odt::equals(v, "paragraph-content")
                         ? Edr_Style_PropertyValue_Column
                         : Edr_Style_PropertyValue_Margin;
      s->set |= OdtGraphicSet_HRelation;
    } else if (odt::equals(name, "style:vertical-rel")) {
      s->vRelation = odt::equals(v, "page") ? Edr_Style_PropertyValue_Page
                     : odt::equals(v, "paragraph") || odt::equals(v, "paragraph-content")
                         ? Edr_Style_PropertyValue_Paragraph
                     : odt::equals(v, "baseline") ? Edr_Style_PropertyValue_Line
                                                  : Edr_Style_PropertyValue_Margin;
      s->set |= OdtGraphicSet_VRelation;
    } else if (odt::equals(name, "style:horizontal-pos")) {
      int32_t c = code(v, {{"center", 0}, {"inside", 1}, {"from-inside", 1}, {"left", 2}, {"from-left", 2},
                           {"outside", 3}, {"right", 4}}, -1);
      if (c >= 0) {
        s->hPosition = c;
        s->set |= OdtGraphicSet_HPosition;
      }
    } else if (odt::equals(name, "style:vertical-pos")) {
      int32_t c = code(v, {{"bottom", 0}, {"middle", 1}, {"inside", 2}, {"below", 3}, {"top", 4}, {"from-top", 4}}, -1);
      if (c >= 0) {
        s->vPosition = c;
        s->set |= OdtGraphicSet_VPosition;
      }
    } else if (odt::equals(name, "style:wrap")) {
      int32_t mode = code(v, {{"none", 4}, {"run-through", 0}, {"left", 1}, {"right", 1}, {"parallel", 1},
                              {"dynamic", 1}}, -1);
      if (mode >= 0) {
        s->wrapMode = mode;
        s->set |= OdtGraphicSet_WrapMode;
      }
      int32_t side = code(v, {{"parallel", 0}, {"dynamic", 1}, {"left", 2}, {"right", 3}}, -1);
      if (side >= 0) {
        s->wrapSide = side;
        s->set |= OdtGraphicSet_WrapSide;
        sided = true;
      }
    } else if (odt::equals(name, "style:wrap-contour")) {
      contour = v;
    } else if (odt::equals(name, "style:wrap-contour-mode")) {
      contourMode = v;
    } else if (odt::equals(name, "style:run-through")) {
      s->runThroughBackground = odt::equals(v, "background") ? 1 : 0;
      s->set |= OdtGraphicSet_RunThrough;
    } else if (odt::equals(name, "draw:fill")) {
      int32_t c = code(v, {{"none", 1}, {"solid", 2}, {"gradient", 3}, {"hatch", 4}, {"bitmap", 5}}, -1);
      if (c >= 0) s->fillKind = c;
    } else if (odt::equals(name, "fo:background-color")) {
      if (!odt::equals(v, "transparent")) {
        s->backgroundColour = colour(v);
        s->set |= OdtGraphicSet_Background;
      }
    } else if (odt::equals(name, "draw:fill-color")) {
      s->fillColour = colour(v);
      s->set |= OdtGraphicSet_FillColour;
    } else if (odt::equals(name, "draw:opacity")) {
      int32_t p = 0;
      if (percent(v, &p)) s->fillOpacity = p;
      s->set |= OdtGraphicSet_Opacity;
    } else if (odt::equals(name, "draw:fill-gradient-name")) {
      if (odt::replace(&s->gradientName, v) == 0) s->set |= OdtGraphicSet_Gradient;
    } else if (odt::equals(name, "draw:fill-image-name")) {
      if (odt::replace(&s->fillImageName, v) == 0) s->set |= OdtGraphicSet_FillImage;
    } else if (odt::equals(name, "draw:stroke")) {
      int32_t c = code(v, {{"none", 1}, {"solid", 2}, {"dash", 3}}, -1);
      if (c >= 0) s->strokeKind = c;
    } else if (odt::equals(name, "svg:stroke-color")) {
      s->strokeColour = colour(v);
      s->set |= OdtGraphicSet_StrokeColour;
    } else if (odt::equals(name, "svg:stroke-width")) {
      s->strokeWidth = OdtDraw_emu(v);
      s->set |= OdtGraphicSet_StrokeWidth;
    } else if (odt::equals(name, "svg:stroke-opacity")) {
      int32_t p = 0;
      if (percent(v, &p)) {
        s->strokeOpacity = p;
        s->set |= OdtGraphicSet_StrokeOpacity;
      }
    } else if (odt::equals(name, "draw:marker-start")) {
      s->markerStart = 1;
    } else if (odt::equals(name, "draw:marker-start-width")) {
      s->markerStartWidth = OdtDraw_emu(v);
    } else if (odt::equals(name, "draw:marker-end")) {
      s->markerEnd = 1;
    } else if (odt::equals(name, "draw:marker-end-width")) {
      s->markerEndWidth = OdtDraw_emu(v);
    } else if (odt::equals(name, "svg:stroke-linecap")) {
      int32_t c = code(v, {{"none", 1}, {"round", 2}, {"square", 3}, {"butt", 4}}, -1);
      if (c >= 0) s->lineCap = c;
    } else if (odt::equals(name, "svg:stroke-linejoin")) {
      int32_t c = code(v, {{"none", 1}, {"round", 2}, {"middle", 2}, {"bevel", 3}, {"miter", 4}}, -1);
      if (c >= 0) s->lineJoin = c;
    }
  }
  (void)sided;
  if (s->wrapMode == 1 && odt::equals(contour, "true")) {
    if (odt::equals(contourMode, "full")) s->wrapMode = 3;
    if (odt::equals(contourMode, "outside")) s->wrapMode = 2;
  }
}

void destroyOdtGraphicStyle(OdtGraphicStyle *style) {
  if (style == nullptr) return;
  Pal_Mem_free(style->name);
  Pal_Mem_free(style->parentName);
  Pal_Mem_free(style->gradientName);
  Pal_Mem_free(style->fillImageName);
  style->name = style->parentName = style->gradientName = style->fillImageName = nullptr;
}

void destroyOdtGradient(OdtGradient *gradient) {
  if (gradient == nullptr) return;
  Pal_Mem_free(gradient->name);
  gradient->name = nullptr;
}

void destroyOdtFillImage(OdtFillImage *image) {
  if (image == nullptr) return;
  Pal_Mem_free(image->name);
  Pal_Mem_free(image->reference);
  image->name = image->reference = nullptr;
}

long copyGraphicStyle(const OdtGraphicStyle *source, OdtGraphicStyle *target) {
  char *name = target->name;
  target->name = nullptr;
  destroyOdtGraphicStyle(target);
  *target = *source;
  target->name = name;
  target->parentName = target->gradientName = target->fillImageName = nullptr;
  long err = odt::replace(&target->parentName, source->parentName);
  if (err == 0) err = odt::replace(&target->gradientName, source->gradientName);
  if (err == 0) err = odt::replace(&target->fillImageName, source->fillImageName);
  return err;
}

long applyGraphicStyle(const OdtGraphicStyle *s, OdtGraphicStyle *t) {
  const uint32_t set = s->set;
  if (set & OdtGraphicSet_MirrorH) t->mirrorH = s->mirrorH;
  if (set & OdtGraphicSet_MirrorV) t->mirrorV = s->mirrorV;
  if (set & OdtGraphicSet_HRelation) t->hRelation = s->hRelation;
  if (set & OdtGraphicSet_VRelation) t->vRelation = s->vRelation;
  if (set & OdtGraphicSet_HPosition) t->hPosition = s->hPosition;
  if (set & OdtGraphicSet_VPosition) t->vPosition = s->vPosition;
  if (set & OdtGraphicSet_WrapMode) t->wrapMode = s->wrapMode;
  if (set & OdtGraphicSet_WrapSide) t->wrapSide = s->wrapSide;
  if (set & OdtGraphicSet_RunThrough) t->runThroughBackground = s->runThroughBackground;
  if (set & OdtGraphicSet_Background) t->backgroundColour = s->backgroundColour;
  if (set & OdtGraphicSet_FillColour) t->fillColour = s->fillColour;
  if (set & OdtGraphicSet_Opacity) t->fillOpacity = s->fillOpacity;
  if (set & OdtGraphicSet_StrokeColour) t->strokeColour = s->strokeColour;
  if (set & OdtGraphicSet_StrokeWidth) t->strokeWidth = s->strokeWidth;
  if (set & OdtGraphicSet_StrokeOpacity) t->strokeOpacity = s->strokeOpacity;
  long err = 0;
  if (set & OdtGraphicSet_Gradient) err = odt::replace(&t->gradientName, s->gradientName);
  if (err == 0 && (set & OdtGraphicSet_FillImage)) err = odt::replace(&t->fillImageName, s->fillImageName);
  t->set |= set;
  if (s->fillKind != 0) t->fillKind = s->fillKind;
  if (s->strokeKind != 0) t->strokeKind = s->strokeKind;
  if (s->lineCap != 0) t->lineCap = s->lineCap;
  if (s->lineJoin != 0) t->lineJoin = s->lineJoin;
  if (s->markerStart != 0) {
    t->markerStart = s->markerStart;
    t->markerStartWidth = s->markerStartWidth;
  }
  if (s->markerEnd != 0) {
    t->markerEnd = s->markerEnd;
    t->markerEndWidth = s->markerEndWidth;
  }
  return err;
}

OdtGraphicStyle *OdtDraw_findStyle(OdtDrawInfo *info, const char *name) {
  if (info == nullptr || name == nullptr) return nullptr;
  for (int32_t i = 0; i < info->styles.count; i++)
    if (odt::equals(info->styles.items[i].name, name)) return &info->styles.items[i];
  return nullptr;
}

OdtGradient *OdtDraw_findGradient(OdtDrawInfo *info, const char *name) {
  if (info == nullptr || name == nullptr) return nullptr;
  for (int32_t i = 0; i < info->gradients.count; i++)
    if (odt::equals(info->gradients.items[i].name, name)) return &info->gradients.items[i];
  return nullptr;
}

OdtFillImage *OdtDraw_findFillImage(OdtDrawInfo *info, const char *name) {
  if (info == nullptr || name == nullptr) return nullptr;
  for (int32_t i = 0; i < info->fillImages.count; i++)
    if (odt::equals(info->fillImages.items[i].name, name)) return &info->fillImages.items[i];
  return nullptr;
}

long OdtDraw_addGraphicStyle(OdtDrawInfo *info, const char **attributes) {
  if (info == nullptr) return 0;
  info->readingStyle = 1;
  info->currentStyle = nullptr;
  const char *name = odt::attr(attributes, "style:name");
  if (name == nullptr) return 0;
  OdtGraphicStyle style;
  OdtGraphicStyle_initialise(&style);
  style.name = odt::copy(name);
  long err = style.name != nullptr ? odt::replace(&style.parentName, odt::attr(attributes, "style:parent-style-name"))
                                   : Odt_Err_NoMemory;
  if (err == 0) err = append(info->styles, style, 10);
  if (err != 0) {
    destroyOdtGraphicStyle(&style);
    return err;
  }
  info->currentStyle = &info->styles.items[info->styles.count - 1];
  return 0;
}

int32_t OdtDraw_gradientAngle(const char *text) {
  if (text == nullptr) return 270;
  long read = std::strtol(text, nullptr, 10);
  // Whole turns are left out, so that any number stays in range.
  int32_t value = static_cast<int32_t>(read % 36000);
  size_t n = std::strlen(text);
  if (!(n >= 3 && std::strcmp(text + n - 3, "deg") == 0)) value /= 10;
  return value < 90 ? value + 270 : value - 90;
}

long OdtDraw_addFill(OdtDrawInfo *info, int kind, const char **attributes) {
  if (info == nullptr) return 0;
  if (kind == 0) {
    OdtGradient g{odt::copy(odt::attr(attributes, "draw:name")), 1, OdtDraw_gradientAngle(nullptr), 0, 0};
    if (odt::attr(attributes, "draw:name") != nullptr && g.name == nullptr) return Odt_Err_NoMemory;
    g.style = code(odt::attr(attributes, "draw:style"),
                   {{"linear", 1}, {"square", 2}, {"rectangular", 3}, {"axial", 4}, {"radial", 5}, {"ellipsoid", 6}}, 1);
    g.angle = OdtDraw_gradientAngle(odt::attr(attributes, "draw:angle"));
    g.startColour = colour(odt::attr(attributes, "draw:start-color"));
    g.endColour = colour(odt::attr(attributes, "draw:end-color"));
    long err = append(info->gradients, g, 10);
    if (err != 0) destroyOdtGradient(&g);
    return err;
  }
  if (kind != 1) return Odt_Err_NoMemory;
  OdtFillImage f{odt::copy(odt::attr(attributes, "draw:name")), odt::copy(odt::attr(attributes, "xlink:href"))};
  long err = (odt::attr(attributes, "draw:name") != nullptr && f.name == nullptr) ||
                     (odt::attr(attributes, "xlink:href") != nullptr && f.reference == nullptr)
                 ? Odt_Err_NoMemory
                 : append(info->fillImages, f, 10);
  if (err != 0) destroyOdtFillImage(&f);
  return err;
}

int OdtDraw_resolveStyle(OdtDrawInfo *info, const char *name, long *err) {
  *err = 0;
  OdtGraphicStyle *style = OdtDraw_findStyle(info, name);
  if (style == nullptr) return 0;
  if (info->resolved != nullptr) {
    *err = applyGraphicStyle(style, info->resolved);
    return 1;
  }
  auto *resolved = static_cast<OdtGraphicStyle *>(Pal_Mem_malloc(sizeof(OdtGraphicStyle)));
  if (resolved == nullptr) {
    *err = Odt_Err_NoMemory;
    return 0;
  }
  OdtGraphicStyle_initialise(resolved);
  info->resolved = resolved;
  if ((*err = odt::replace(&resolved->name, name)) != 0) return 1;
  // The chain of ancestors, nearest first; a loop or a missing parent ends it.
  constexpr int kMaxChain = 64;
  OdtGraphicStyle *chain[kMaxChain];
  int count = 0;
  for (OdtGraphicStyle *p = OdtDraw_findStyle(info, style->parentName); p != nullptr && count < kMaxChain;
       p = OdtDraw_findStyle(info, p->parentName)) {
    bool seen = p == style;
    for (int i = 0; i < count && !seen; i++) seen = chain[i] == p;
    if (seen) break;
    chain[count++] = p;
  }
  if (count == 0) {
    *err = copyGraphicStyle(style, resolved);
    return 1;
  }
  *err = copyGraphicStyle(chain[count - 1], resolved);
  for (int i = count - 2; i >= 0 && *err == 0; i--) *err = applyGraphicStyle(chain[i], resolved);
  if (*err == 0) *err = applyGraphicStyle(style, resolved);
  return 1;
}

long OdtDraw_writeSolidFill(const OdtGraphicStyle *s, OdtShapeElement element, Edr_StyleRule *rule) {
  if (s == nullptr || rule == nullptr) return 0;
  const bool coloured = (s->set & (OdtGraphicSet_Background | OdtGraphicSet_FillColour)) != 0;
  if (s->fillKind == OdtFill_Solid || (s->fillKind == OdtFill_Unset && (coloured || element == OdtShape_Other))) {
    bool onlyBackground = (s->set & OdtGraphicSet_Background) && !(s->set & OdtGraphicSet_FillColour);
    long err = putColour(rule, Edr_Style_PropertyType_Drawing_fillColor,
                         onlyBackground ? s->backgroundColour : s->fillColour);
    if (err == 0 && s->fillOpacity != 100)
      err = putNumber(rule, Edr_Style_PropertyType_Drawing_fillOpacity, opacity(s->fillOpacity));
    if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_Drawing_fillType, 0);
    if (err == 0)
      err = putNumber(rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest, static_cast<int32_t>(Drml_FillFlag_Filled));
    return err;
  }
  if (s->fillKind == OdtFill_None) {
    long err = putNumber(rule, Edr_Style_PropertyType_Drawing_fNoFillHitTest, 0x100000);
    if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_Drawing_noFill, 1);
    if (err == 0) err = Drml_Common_addTransparentColorPropToRule(rule, Edr_Style_PropertyType_Drawing_fillColor);
    return err;
  }
  return 0;
}

long setLineEndings(Edr_StyleRule *rule, int32_t arrowhead, int32_t widthProperty, int32_t lengthProperty,
                    int32_t arrowheadValue, int32_t widthEmu) {
  int32_t width = widthEmu == 0 ? 1 : widthEmu < 114480 ? 0 : widthEmu < 229321 ? 1 : 2;
  long err = putNumber(rule, arrowhead, arrowheadValue);
  if (err == 0) err = putNumber(rule, widthProperty, width);
  if (err == 0) err = putNumber(rule, lengthProperty, 1);
  return err;
}

long OdtDraw_writeLine(const OdtGraphicStyle *s, OdtShapeElement element, Edr_StyleRule *rule, int *noLine) {
  if (noLine != nullptr) *noLine = 0;
  if (s == nullptr || rule == nullptr) return 0;
  if (s->strokeKind == OdtStroke_None) {
    if (noLine != nullptr) *noLine = 1;
    return 0;
  }
  if (s->strokeKind > OdtStroke_Dash) return 0;
  if (s->strokeKind == OdtStroke_Unset && !(s->set & OdtGraphicSet_StrokeColour) && element == OdtShape_Frame)
    return 0;
  long err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineWidth, s->strokeWidth);
  if (err == 0) err = putColour(rule, Edr_Style_PropertyType_Drawing_lineColor, s->strokeColour);
  if (err == 0 && s->strokeOpacity != 100)
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineOpacity, opacity(s->strokeOpacity));
  if (err == 0)
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_fNoLineDrawDash, static_cast<int32_t>(Drml_LineFlag_On));
  if (err == 0 && s->strokeKind == OdtStroke_Dash) err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineDashing, 6);
  if (err == 0 && s->lineCap > 1)
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineEndCapStyle, s->lineCap == 3 ? 1 : s->lineCap == 4 ? 2 : 0);
  if (err == 0 && s->lineJoin >= 2) {
    err = putValue(rule, Edr_Style_PropertyType_Drawing_lineJoinStyle,
                   s->lineJoin == 3 ? Edr_Style_PropertyValue_Bevel : Edr_Style_PropertyValue_Round);
    if (err == 0 && s->lineJoin == 4) err = putNumber(rule, Edr_Style_PropertyType_Drawing_lineMiterLimit, 0);
  }
  if (err == 0 && s->markerStart)
    err = setLineEndings(rule, Edr_Style_PropertyType_Drawing_lineStartArrowhead,
                         Edr_Style_PropertyType_Drawing_lineStartArrowWidth,
                         Edr_Style_PropertyType_Drawing_lineStartArrowLength, 1, s->markerStartWidth);
  if (err == 0 && s->markerEnd)
    err = setLineEndings(rule, Edr_Style_PropertyType_Drawing_lineEndArrowhead,
                         Edr_Style_PropertyType_Drawing_lineEndArrowWidth,
                         Edr_Style_PropertyType_Drawing_lineEndArrowLength, 1, s->markerEndWidth);
  return err;
}

int OdtDraw_prepareGradient(OdtDrawInfo *info, const OdtGraphicStyle *style, Edr_StyleRule *rule, long *err) {
  *err = 0;
  const OdtGradient *g = style != nullptr ? OdtDraw_findGradient(info, style->gradientName) : nullptr;
  if (g == nullptr) return 0;
  Drml_GradientCollector &c = info->gradient;
  for (Drml_GradientStop *s = c.stops; s != nullptr;) {
    Drml_GradientStop *next = s->next;
    Pal_Mem_free(s);
    s = next;
  }
  Edr *document = c.document;
  WenaxContext *context = c.context;
  c = Drml_GradientCollector{};
  c.document = document;
  c.context = context;
  c.rule = rule;
  c.rotateWithShape = 1;
  c.line[2] = 0xFFFF;
  c.scaled = 1;
  const bool forward = g->style == 1 || g->style == 4;
  const uint32_t colours[2] = {g->startColour, g->endColour};
  const int32_t positions[2] = {forward ? 0 : 65536, forward ? 65536 : 0};
  // The collector's list runs from the last stop to the first.
  for (int i = 0; i < 2; i++) {
    auto *stop = static_cast<Drml_GradientStop *>(Pal_Mem_calloc(1, sizeof(Drml_GradientStop)));
    if (stop == nullptr) {
      *err = Odt_Err_NoMemory;
      return 0;
    }
    uint32_t rgb = colours[i];
    stop->stop.position = positions[i];
    stop->stop.c.color = Edr_Style_Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                         static_cast<uint8_t>(rgb), 255};
    stop->next = c.stops;
    c.stops = stop;
  }
  if (g->style == 2 || g->style == 3) {
    c.kind = 1;
  } else if (g->style == 4 || g->style == 5 || g->style == 6) {
    c.kind = 2;
  } else {
    c.kind = 0;
    c.angle = (g->angle % 360 + 360) % 360 * 60000;
    FixedMath_vectorFromAngle(c.angle, &c.line[0], &c.line[1], &c.line[2], &c.line[3]);
  }
  return 1;
}
