// ODF drawing frames in the document: the drawing node, the frame start and end with its anchoring and
// extent, the groups a frame builds in its run, pictures, text boxes with their paragraphs and estimated
// height, the shape geometry of each frame element, custom shapes with their formulas, and the graphic
// styles and named fills of the styles part.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "draw_rules.h"
#include "drawing/picture.h"
#include "drawing/shapedefinitions.h"
#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_blip.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_geometry.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_sppr.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/text.h"
#include "odt/document.h"
#include "odt/draw.h"
#include "odt/odt.h"
#include "odt_util.h"
#include "runs.h"
#include "wordml/saveback.h"
#include "xml/xmltree.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/arraylist.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "url/url.h"
#include "wordml/body.h"
#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/stsh.h"
#include "wordml/styles.h"
#include "wordml/wordml.h"

namespace {

using odt::putLength;
using odt::putNumber;
using odt::putPosition;
using odt::putValue;

constexpr uint32_t D = Ooxml_Ns_OdfDrawing;
constexpr uint32_t T = Ooxml_Ns_OdfText;
constexpr uint32_t TB = Ooxml_Ns_OdfTable;

// The per-element record of the drawing node and of the document node's frame rows: a shape record first,
// which the DrawingML shape steps read and the frame's children take as their shape context.
static_assert(sizeof(Drml_ShapeRecord) <= 488, "the drawing node's record holds a shape record");
static_assert(sizeof(Drml_ShapeRecord) <= sizeof(OdtGlobalUserData), "the document node's record holds one too");

OdtDrawInfo *drawOf(Drml_Parser *frame) {
  OdtInfo *info = Odt_infoOf(frame);
  return info != nullptr ? static_cast<OdtDrawInfo *>(info->drawInfo) : nullptr;
}

Drml_ShapeRecord *recordOf(Drml_Parser *frame) {
  if (frame == nullptr || Drml_Parser_userDataSize(frame) < static_cast<int64_t>(sizeof(Drml_ShapeRecord)))
    return nullptr;
  return static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(frame));
}

enum Kind {
  kOther,
  kFrame,
  kImage,
  kTextBox,
  kLine,
  kConnector,
  kRect,
  kCaption,
  kCircle,
  kEllipse,
  kArc,
  kPolyline,
  kPolygon,
  kPath,
  kCustom,
  kEnhanced
};

Kind kindOf(Drml_Parser *frame) {
  static constexpr std::pair<const char *, Kind> kKinds[] = {
      {"frame", kFrame},     {"image", kImage},         {"text_box", kTextBox},
      {"line", kLine},       {"connector", kConnector}, {"rect", kRect},
      {"caption", kCaption}, {"circle", kCircle},       {"ellipse", kEllipse},
      {"arc", kArc},         {"polyline", kPolyline},   {"polygon", kPolygon},
      {"path", kPath},       {"custom_shape", kCustom}, {"enhanced_geometry", kEnhanced}};
  for (const auto &k : kKinds)
    if (Odt_is(frame, D, k.first)) return k.second;
  return kOther;
}

OdtShapeElement elementClass(Kind kind) {
  if (kind == kFrame) return OdtShape_Frame;
  if (kind == kLine || kind == kPolyline || kind == kPath || kind == kTextBox) return OdtShape_Unfilled;
  return OdtShape_Other;
}

Edr *documentOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  return g != nullptr ? g->document : nullptr;
}

// A group with an inline rule, as the last child of parent; the handle is claimed.
long groupWithRule(Edr *doc, Edr_Object *parent, Edr_StyleRule *rule, Edr_Object **out) {
  long err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, out);
  if (err == 0 && rule != nullptr) {
    err = Edr_Obj_setGroupInlineStyleRule(doc, *out, rule);
    rule = nullptr;
  }
  Edr_StyleRule_destroy(rule);
  return err;
}

// draw:transform: rotations up to the first item of another kind; translations have no effect.
void readTransform(OdtDrawInfo *info, const char *text) {
  if (text == nullptr) return;
  const char *p = text;
  info->rotationCount = 0;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n') p++;
    if (std::strncmp(p, "rotate(", 7) == 0) {
      char *after = nullptr;
      double radians = std::strtod(p + 7, &after);
      if (after == p + 7) return;
      double degrees = std::trunc(radians * 57.29577951308232);
      if (info->rotationCount < 2 && std::isfinite(degrees) && std::fabs(degrees) < 32768)
        info->rotation[info->rotationCount++] = static_cast<int32_t>(degrees) * 65536;
      p = std::strchr(after, ')');
    } else if (std::strncmp(p, "translate(", 10) == 0) {
      p = std::strchr(p, ')');
    } else {
      return;
    }
    if (p == nullptr) return;
    p++;
  }
}

// extentStart: the size and place of the element.
void readExtent(OdtDrawInfo *info, Drml_Parser *frame, Kind kind, const char **attributes) {
  if (attributes == nullptr) {
    info->frameY += info->frameHeight;
    info->textBoxHeight = info->frameHeight;
    info->frameHeight = 0;
    return;
  }
  if (kind == kLine || kind == kConnector) {
    info->frameX = OdtDraw_emu(odt::attr(attributes, "svg:x1"));
    info->frameY = OdtDraw_emu(odt::attr(attributes, "svg:y1"));
    info->frameWidth = OdtDraw_emu(odt::attr(attributes, "svg:x2")) - info->frameX;
    info->frameHeight = OdtDraw_emu(odt::attr(attributes, "svg:y2")) - info->frameY;
    return;
  }
  if (const char *w = odt::attr(attributes, "svg:width")) info->frameWidth = OdtDraw_emu(w);
  if (const char *h = odt::attr(attributes, "svg:height")) info->frameHeight = OdtDraw_emu(h);
  int32_t x = OdtDraw_emu(odt::attr(attributes, "svg:x")), y = OdtDraw_emu(odt::attr(attributes, "svg:y"));
  OdtInfo *odtInfo = Odt_infoOf(frame);
  if (odtInfo != nullptr && odtInfo->frameDepth > 1) {
    info->frameX += x;
    info->frameY += y;
  } else {
    info->frameX = x;
    info->frameY = y;
  }
}

// xfrmStart and extOrOff into the shape's rules.
long writeTransform(OdtDrawInfo *info, Drml_ShapeRecord *shape, bool withPosition) {
  if (shape == nullptr || shape->inlineRule == nullptr || shape->attributeRule == nullptr) return 0;
  long err = 0;
  if (info->rotationCount > 0)
    err = putNumber(shape->inlineRule, Edr_Style_PropertyType_Drawing_rotation, -info->rotation[0]);
  if (err == 0 && (info->mirrorH || info->mirrorV))
    err = putValue(shape->inlineRule, Edr_Style_PropertyType_Drawing_flip,
                   info->mirrorH && info->mirrorV ? Edr_Style_PropertyValue_Both
                   : info->mirrorH                ? Edr_Style_PropertyValue_Left
                                                  : Edr_Style_PropertyValue_Top);
  const int32_t x = OdtDraw_emuToLength(info->frameX), y = OdtDraw_emuToLength(info->frameY);
  const int32_t w = OdtDraw_emuToLength(info->frameWidth), h = OdtDraw_emuToLength(info->frameHeight);
  const bool group = info->makingTextBoxGroup != 0;
  // The text box's group stands at the origin of the drawing's box, which the container places; its shapes
  // are placed in its own space, which starts at the frame's place.
  if (err == 0 && withPosition)
    err = group ? putPosition(shape->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, 0, 0)
                : putPosition(shape->attributeRule, Edr_Style_PropertyType_Drawing_ChildAnchorPos, x, y);
  if (err == 0 && withPosition && group)
    err = putPosition(shape->attributeRule, Edr_Style_PropertyType_Drawing_GroupPos, x, y);
  if (err == 0)
    err = putPosition(
        shape->attributeRule,
        group ? Edr_Style_PropertyType_Drawing_ClientAnchorSize : Edr_Style_PropertyType_Drawing_ChildAnchorSize, w, h);
  if (err == 0 && group) err = putPosition(shape->attributeRule, Edr_Style_PropertyType_Drawing_GroupExtent, w, h);
  if (err == 0 && !info->textBox)
    err = putPosition(shape->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, 0, 0);
  return err;
}

// The fill of the resolved style into the shape's rule: solid and none here, gradients through the
// DrawingML gradient end, bitmaps through the picture loader.
long addBlip(Drml_Parser *frame, const char *reference, Drml_RuleTarget *target, int32_t property, int *resolved);

void writeFillAndLine(Drml_Parser *frame, OdtDrawInfo *info, Drml_ShapeRecord *shape, Kind kind) {
  const OdtGraphicStyle *style = info->resolved;
  if (style == nullptr || shape == nullptr || shape->inlineRule == nullptr) {
    // Without a style the defaults hold: shapes other than frames are filled with the default colour.
    OdtGraphicStyle defaults;
    OdtGraphicStyle_initialise(&defaults);
    if (shape != nullptr && shape->inlineRule != nullptr)
      Drml_Parser_checkError(frame, OdtDraw_writeSolidFill(&defaults, elementClass(kind), shape->inlineRule));
    if (shape != nullptr && shape->inlineRule != nullptr)
      Drml_Parser_checkError(frame, OdtDraw_writeLine(&defaults, elementClass(kind), shape->inlineRule, nullptr));
    return;
  }
  Edr_StyleRule *rule = shape->inlineRule;
  long err = OdtDraw_writeSolidFill(style, elementClass(kind), rule);
  if (err == 0 && style->fillKind == OdtFill_Bitmap) {
    const OdtFillImage *image = OdtDraw_findFillImage(info, style->fillImageName);
    if (image != nullptr && image->reference != nullptr) {
      Drml_RuleTarget target{shape->document, shape->context, rule};
      int resolved = 0;
      err = addBlip(frame, image->reference, &target, Edr_Style_PropertyType_Drawing_fillBlip, &resolved);
    }
  }
  if (err == 0 && style->fillKind == OdtFill_Gradient) {
    info->gradient.document = shape->document;
    info->gradient.context = shape->context;
    if (OdtDraw_prepareGradient(info, style, rule, &err) && err == 0) {
      Drml_Common_gradFillEnd(frame);
      if (Drml_Parser_checkError(frame, 0)) return;
    }
  }
  int noLine = 0;
  if (err == 0) err = OdtDraw_writeLine(style, elementClass(kind), rule, &noLine);
  if (Drml_Parser_checkError(frame, err)) return;
  if (noLine) Drml_Common_noFillEnd(frame, rule);
}

// geomStart: kind, transform, fill and line, and the path of the element.
void geomStart(Drml_Parser *frame, Drml_ShapeRecord *shape, Kind kind, const char **attributes) {
  OdtDrawInfo *info = drawOf(frame);
  if (info == nullptr || shape == nullptr || Drml_Parser_checkError(frame, 0)) return;
  const char *type = nullptr;
  if (attributes == nullptr || kind == kRect || kind == kFrame || kind == kTextBox || kind == kCaption)
    type = "rect";
  else if (kind == kLine || kind == kConnector)
    type = "line";
  else if (kind == kCircle || kind == kEllipse)
    type = "ellipse";
  else if (kind == kArc)
    type = "arc";
  else if (kind == kPolyline || kind == kPolygon || kind == kEnhanced || kind == kPath)
    type = "custGeom";
  Edr *doc = shape->document;
  const bool fontwork = kind == kEnhanced && odt::equals(odt::attr(attributes, "draw:text-path"), "true");
  if (fontwork) {
    long err = OdtDraw_fontwork(frame, info, attributes);
    if (err == 0) err = writeTransform(info, shape, true);
    Drml_Parser_checkError(frame, err);
  } else if (type != nullptr) {
    long err = writeTransform(info, shape, true);
    if (err == 0 && !info->makingTextBoxGroup && shape->group != nullptr) {
      uint32_t atom = 0;
      err = Edr_Dict_addCharString(doc, type, &atom);
      if (err == 0) err = Edr_Obj_setGroupType(doc, shape->group, atom);
      if (err == 0) Edr_Drawing_shapeTypeAdded(doc);
    }
    if (Drml_Parser_checkError(frame, err)) return;
    writeFillAndLine(frame, info, shape, kind);
  }
  if (attributes == nullptr || Drml_Parser_checkError(frame, 0)) return;
  const char *path = nullptr;
  if (kind == kEnhanced) {
    path = odt::attr(attributes, "draw:enhanced-path");
    info->enhancedPath = 1;
  } else if (kind == kPath) {
    path = odt::attr(attributes, "svg:d");
    info->svgData = 1;
  } else if (kind == kPolyline || kind == kPolygon) {
    path = odt::attr(attributes, "draw:points");
  } else {
    return;
  }
  const char *viewBox = odt::attr(attributes, "svg:viewBox");
  if (viewBox == nullptr || path == nullptr) return;
  if (Drml_Parser_checkError(frame, OdtDraw_readModifiers(info, odt::attr(attributes, "draw:modifiers")))) return;
  OdtDraw_clearPath(info);
  info->paths.document = doc;
  info->paths.context = shape->context;
  info->paths.rule = shape->inlineRule;
  long err = 0;
  int drawn = parsePolyline(info, viewBox, path, info->frameWidth, info->frameHeight, kind == kPolygon, &err);
  if (Drml_Parser_checkError(frame, err) || !drawn) return;
  Drml_Common_addPathCommand(frame, &info->paths.commands, 0, 128);
  Drml_pathLstEndCommon(frame);
}

// The resolved style's wrap, position and stacking, and the size, on the container.
long initContainer(Drml_Parser *frame, OdtDrawInfo *info, Edr *doc) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  if (info->anchoring == 2 || g == nullptr || g->info == nullptr) return 0;
  Edr_Object *c = info->container;
  const OdtGraphicStyle *s = info->resolved;
  long err = Edr_Obj_setUniqueId(doc, c, ++info->shapeCount);
  if (err == 0 && info->nameAtom != 0) err = Edr_Obj_setGroupNameRef(doc, c, info->nameAtom);
  const int32_t width = OdtDraw_emuToLength(info->frameWidth), height = OdtDraw_emuToLength(info->frameHeight);
  if (err == 0) err = Edr_Obj_setPictureSize(doc, c, width, height, 0);
  if (err == 0 && info->anchoring == 0) {
    if (info->vRelation == Edr_Style_PropertyValue_Line) info->vRelation = Edr_Style_PropertyValue_Margin;
    const int32_t wrapMode = s != nullptr ? s->wrapMode : 4, side = s != nullptr ? s->wrapSide : 4;
    const uint16_t wrap = Drawing_getTextWrapping(wrapMode, s != nullptr ? s->runThroughBackground : 0);
    const uint16_t wrapSide = wrapMode >= 1 && wrapMode <= 3 && side != 4 ? Drawing_getTextWrappingType(side) : 0;
    const uint16_t margin = Edr_Style_PropertyValue_Margin;
    err = Edr_Obj_setPicturePosition(doc, c, info->vRelation != 0 ? info->vRelation : margin,
                                     info->hRelation != 0 ? info->hRelation : margin,
                                     Drawing_imageAnchorVAlignToStyle(s != nullptr ? s->vPosition : 4),
                                     Drawing_imageAnchorHAlignToStyle(s != nullptr ? s->hPosition : 2),
                                     OdtDraw_emuToLength(info->frameY), OdtDraw_emuToLength(info->frameX));
    const int32_t stacking =
        wrap == Edr_Style_PropertyValue_Behind || info->zIndex > INT32_MAX ? 0 : static_cast<int32_t>(info->zIndex);
    if (err == 0) err = Edr_Obj_setPictureTextWrap(doc, c, wrap, wrapSide, stacking);
  } else if (err == 0) {
    err = Edr_Obj_setPictureTextWrap(doc, c, Edr_Style_PropertyValue_Inline, 0, 0);
  }
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  uint32_t atom = 0;
  if (err == 0) err = Wordml_Stsh_addRuleUnique(g->info->stsh, &rule, &atom);
  Edr_StyleRule_destroy(rule);
  if (err == 0) err = Edr_Obj_setGroupStyle(doc, c, atom);
  if (err == 0) (void)Wordml_Stsh_incRefCount(g->info->stsh, atom);
  return err;
}

// createInnerDrawing: the groups of the frame and the shape of the element that asked for them.
void createInnerDrawing(Drml_Parser *frame, OdtDrawInfo *info, Kind kind, const char **attributes) {
  if (info->innerDrawing || info->drawingObject == nullptr) return;
  info->innerDrawing = 1;
  Edr *doc = documentOf(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  Drml_Parser *shapeFrame = kind == kTextBox ? frame : info->frameElement;
  // A text box's shapes stand in a group shape of the frame element, whose box they are placed in.
  const bool group = kind == kTextBox && frame != info->frameElement;
  Drml_Parser *groupFrame = group ? info->frameElement : shapeFrame;
  Drml_ShapeRecord *parent = recordOf(Drml_Parser_parent(groupFrame));
  if (doc == nullptr || g == nullptr || parent == nullptr) {
    Drml_Parser_checkError(frame, Odt_Err_Missing);
    return;
  }
  // The container (the drawing's content, with the picture properties); in it a group whose style object
  // places its content at positioned origins, holding a block as wide as the frame, whose content group the
  // shape is drawn in: the frame groups of every word-processing drawing, which drawing layout walks.
  Edr_StyleRule *position = nullptr, *block = nullptr;
  long err = 0;
  // An inline frame on the baseline stands in its line as its vertical position says, top and bottom exchanged.
  const int32_t code = info->resolved != nullptr ? info->resolved->vPosition : -1;
  if (info->anchoring == 1 && !info->textBox && info->vRelation == Edr_Style_PropertyValue_Line &&
      (code == 0 || code == 1 || code == 4)) {
    uint16_t align = Drawing_imageAnchorVAlignToStyle(code);
    if (align == Edr_Style_PropertyValue_Top)
      align = Edr_Style_PropertyValue_Bottom;
    else if (align == Edr_Style_PropertyValue_Bottom)
      align = Edr_Style_PropertyValue_Top;
    err = Edr_StyleRule_create(&position);
    if (err == 0) err = putValue(position, Edr_Style_PropertyType_VerticalAlign, align);
    info->vRelation = Edr_Style_PropertyValue_Margin;
  }
  if (err == 0)
    err = groupWithRule(doc, info->drawingObject, position, &info->container);
  else
    Edr_StyleRule_destroy(position);
  if (err == 0) err = initContainer(frame, info, doc);
  Edr_Object *outer = nullptr, *inner = nullptr, *content = nullptr;
  if (err == 0) err = groupWithRule(doc, info->container, nullptr, &outer);
  if (err == 0) err = Edr_Primitive_positionedOrigins(doc, outer);
  if (err == 0) err = Edr_StyleRule_create(&block);
  if (err == 0) err = putValue(block, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  if (err == 0) err = putLength(block, Edr_Style_PropertyType_Width, OdtDraw_emuToLength(info->frameWidth));
  if (err == 0)
    err = putValue(block, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, Edr_Style_PropertyValue_Top);
  if (err == 0)
    err = groupWithRule(doc, outer, block, &inner);
  else
    Edr_StyleRule_destroy(block);
  if (err == 0) err = groupWithRule(doc, inner, nullptr, &content);
  Edr_Obj_releaseHandle(doc, outer);
  Edr_Obj_releaseHandle(doc, inner);
  if (Drml_Parser_checkError(frame, err)) {
    Edr_Obj_releaseHandle(doc, content);
    return;
  }
  // The parent element's record is the shape context of the shape start.
  Edr_Obj_releaseHandle(doc, parent->group);
  *parent = Drml_ShapeRecord{};
  parent->document = doc;
  parent->context = g->info->context;
  parent->group = content;
  info->parentRecord = parent;
  // The frame's extent goes to the content group, as every inline extent does: its scale and its anchors.
  long made = Edr_StyleRule_create(&parent->attributeRule);
  if (made == 0) made = Edr_StyleRule_create(&parent->inlineRule);
  if (made == 0) made = Drml_Common_inlineExtent(groupFrame, info->frameWidth, info->frameHeight);
  // The group takes the rules over, whatever the setting gives.
  if (made == 0) {
    made = Edr_Obj_setGroupInlineStyleRule(doc, content, parent->inlineRule);
    parent->inlineRule = nullptr;
  }
  if (made == 0) {
    made = Edr_Obj_setGroupAttrStyleRule(doc, content, parent->attributeRule);
    parent->attributeRule = nullptr;
  }
  Edr_StyleRule_destroy(parent->inlineRule);
  Edr_StyleRule_destroy(parent->attributeRule);
  parent->inlineRule = parent->attributeRule = nullptr;
  if (Drml_Parser_checkError(frame, made)) return;
  if (group) {
    Drml_gSpStartCommon(groupFrame, nullptr, nullptr, nullptr, nullptr, 1);
    if (Drml_Parser_checkError(frame, 0)) return;
    info->textBoxGroup = 1;
    info->makingTextBoxGroup = 1;
    geomStart(groupFrame, recordOf(groupFrame), kFrame, nullptr);
    info->makingTextBoxGroup = 0;
    if (Drml_Parser_checkError(frame, 0)) return;
  }
  Drml_spStartCommon(shapeFrame, attributes, nullptr, nullptr, 1);
  if (Drml_Parser_checkError(frame, 0)) return;
  info->shapeElement = shapeFrame;
  geomStart(shapeFrame, recordOf(shapeFrame), kindOf(shapeFrame), shapeFrame == frame ? attributes : nullptr);
}

Styles *stylesOf(Drml_Parser *frame) {
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  return g != nullptr && g->info != nullptr ? static_cast<Styles *>(g->info->styles) : nullptr;
}

// Records a reference that gives no picture, without its leading '.', '/' and '\'.
long recordUnresolved(Drml_Parser *frame, const char *reference) {
  Styles *styles = stylesOf(frame);
  ArrayListPtr **list = styles != nullptr ? Styles_OdtDocDefault_getInitialImagePaths(styles) : nullptr;
  if (list == nullptr) return 0;
  while (*reference == '.' || *reference == '/' || *reference == '\\') reference++;
  if (*list == nullptr) {
    if (long err = ArrayListPtr_create(4, 4, Pal_Mem_free, list)) return err;
  }
  char *copy = odt::copy(reference);
  if (copy == nullptr) return Odt_Err_NoMemory;
  long err = ArrayListPtr_add(*list, copy);
  if (err != 0) Pal_Mem_free(copy);
  return err;
}

long addBlip(Drml_Parser *frame, const char *reference, Drml_RuleTarget *target, int32_t property, int *resolved) {
  *resolved = 0;
  OdtDrawInfo *info = drawOf(frame);
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  if (info == nullptr || ooxml == nullptr || ooxml->package == nullptr || reference == nullptr) return 0;
  if (info->packUri == nullptr) {
    if (long err = Opc_getPackUri(ooxml->package, &info->packUri)) return err;
    if (info->packUri == nullptr) return 0;
  }
  // References are resolved against the main part, which stands at the package's root; one that names a
  // scheme or leaves the package gives no picture.
  const char *p = reference;
  while (p[0] == '.' && (p[1] == '/' || p[1] == '\\')) p += 2;
  while (*p == '/' || *p == '\\') p++;
  if (*p == '\0' || std::strchr(p, ':') != nullptr || std::strstr(p, "..") != nullptr) return 0;
  size_t n = std::strlen(p);
  auto *path = static_cast<char16_t *>(Pal_Mem_malloc((n + 2) * sizeof(char16_t)));
  if (path == nullptr) return Odt_Err_NoMemory;
  path[0] = u'/';
  for (size_t i = 0; i < n; i++)
    path[i + 1] = p[i] == '\\' ? u'/' : static_cast<char16_t>(static_cast<unsigned char>(p[i]));
  path[n + 1] = 0;
  Url *packageUrl = nullptr, *url = nullptr;
  long err = PackUri_getAuthorityAsUrl(info->packUri, &packageUrl);
  if (err == 0 && packageUrl != nullptr) err = PackUri_create(packageUrl, path, &url);
  Url_destroy(packageUrl);
  Pal_Mem_free(path);
  if (err == 0 && url == nullptr) return 0;
  if (err == 0) {
    int64_t before = Edr_StyleRule_getProperty(target->rule, property) != nullptr ? 1 : 0;
    err = Drml_Blipfill_addBlip(ooxml, target, url, property);
    // A picture that cannot be read (refused, missing or undecodable) is no failure of the document.
    if (err != Odt_Err_NoMemory) err = 0;
    if (err == 0 && before == 0 && Edr_StyleRule_getProperty(target->rule, property) != nullptr) *resolved = 1;
  }
  Url_destroy(url);
  return err;
}

// imageStart: the picture of draw:image into the current shape.
void imageStart(Drml_Parser *frame, OdtDrawInfo *info, const char **attributes) {
  Drml_ShapeRecord *shape = recordOf(info->shapeElement);
  if (shape == nullptr || shape->inlineRule == nullptr) return;
  long err = Drml_Common_updateFlagsProp(shape->inlineRule, Edr_Style_PropertyType_Drawing_fNoFillHitTest,
                                         Drml_FillFlag_RotateWithShape, 1);
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (odt::equals(name, "xlink:href")) {
      Drml_RuleTarget target{shape->document, shape->context, shape->inlineRule};
      int resolved = 0;
      err = addBlip(frame, value, &target, Edr_Style_PropertyType_Drawing_pib, &resolved);
      if (err == 0 && !resolved) err = recordUnresolved(frame, value);
    } else if (std::strncmp(name, "xlink:", 6) != 0) {
      Debug_printf("xlink unexpected attribute %s = %s\n", name, value);
    }
  }
  // A picture of a drawing in a text box's text takes that drawing's place and size in the box: stretched
  // over the whole box it would hide the box's text.
  const bool nested = Drml_Parser_parent(frame) != info->frameElement;
  if (err == 0 && (!info->textBox || nested)) err = writeTransform(info, shape, true);
  Drml_Parser_checkError(frame, err);
}

void frameStartCommon(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtDrawInfo *info = drawOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  if (info == nullptr || ctx == nullptr || g == nullptr) return;
  const Kind kind = kindOf(frame);
  // 1. Connectors only as straight lines.
  if (kind == kConnector && !odt::equals(odt::attr(attributes, "draw:type"), "line")) return;
  Edr *doc = g->document;
  // 2. The first element opens the frame.
  if (!info->frameOpen) {
    if (kind == kImage) return;
    if (Drml_Parser_checkError(frame, Document_createBlockAndObj(ctx, Block_Drawing, g->drawingAtom))) return;
    Block *block = Document_innermostBlock(ctx, Block_Drawing);
    info->frameOpen = 1;
    info->frameElement = frame;
    info->drawingObject = block != nullptr ? block->object : nullptr;
    info->anchoring = 2;
    // The frame's markup is kept for saving it back (none inside markup already being recorded).
    if (info->drawingObject != nullptr &&
        Drml_Parser_checkError(frame, OdtRuns_startCapture(frame, attributes, &info->frameTree)))
      return;
  }
  // 3. The style, transform, anchor and extent of a frame element.
  if (kind != kImage) {
    if (const char *style = odt::attr(attributes, "draw:style-name")) {
      if (Drml_Parser_checkError(frame, odt::replace(&info->frameStyleName, style))) return;
      long err = 0;
      if (OdtDraw_resolveStyle(info, style, &err) && info->resolved != nullptr) {
        info->mirrorH = info->resolved->mirrorH;
        info->mirrorV = info->resolved->mirrorV;
        info->hRelation = info->resolved->hRelation;
        info->vRelation = info->resolved->vRelation;
      } else {
        info->mirrorH = info->mirrorV = 0;
        info->hRelation = info->vRelation = 0;
      }
      if (Drml_Parser_checkError(frame, err)) return;
    }
    readTransform(info, odt::attr(attributes, "draw:transform"));
    const char *anchor = odt::attr(attributes, "text:anchor-type");
    info->anchoring = anchor != nullptr && !odt::equals(anchor, "as-char") ? 0 : 1;
    if (const char *z = odt::attr(attributes, "draw:z-index"))
      info->zIndex = static_cast<uint32_t>(std::strtoul(z, nullptr, 10));
    const char *name = info->frameStyleName != nullptr ? info->frameStyleName : odt::attr(attributes, "draw:name");
    if (name != nullptr && Drml_Parser_checkError(frame, Edr_Dict_addCharString(doc, name, &info->nameAtom))) return;
    if (kind == kFrame) {
      readExtent(info, frame, kind, attributes);
    } else if (kind != kTextBox && kind != kEnhanced) {
      readExtent(info, frame, kind, attributes);
      createInnerDrawing(frame, info, kind, attributes);
    }
  }
  // 4. Pictures.
  if (kind == kImage) {
    if (!info->innerDrawing) createInnerDrawing(frame, info, kFrame, nullptr);
    if (!Drml_Parser_checkError(frame, 0)) imageStart(frame, info, attributes);
  }
}

// The text of a frame ends: its paragraph container leaves the block stack and the shape-text slot.
void endText(OdtDrawInfo *info, DocumentMlContext *ctx, WordmlGlobalUserData *g) {
  if (info->textBlock && ctx != nullptr) {
    Block *top = static_cast<Block *>(Stack_peek(ctx->blocks));
    if (top != nullptr && top->kind == Block_TextBox) Block_destroy(Document_popBlock(ctx));
    info->textBlock = 0;
  }
  if (g != nullptr) {
    Edr_Obj_releaseHandle(g->document, g->odtObject);
    g->odtObject = nullptr;
  }
}

// Releases what a frame holds in the model and the lent record.
void closeFrame(Drml_Parser *frame, OdtDrawInfo *info) {
  Edr *doc = documentOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  if (XmlTree *tree = info->frameTree; tree != nullptr) {
    info->frameTree = nullptr;
    long err = OdtRuns_endCapture(frame, tree);
    if (err == 0 && !Drml_Parser_checkError(frame, 0) && info->drawingObject != nullptr) {
      err = Opaque_Edr_Pict(doc, info->drawingObject, tree);
      if (err == 0) tree = nullptr;
    }
    XmlTree_destroy(tree);
    Drml_Parser_checkError(frame, err);
  }
  endText(info, ctx, g);
  if (info->shapeElement != nullptr) Drml_spEndCommon(info->shapeElement, 1);
  if (info->textBoxGroup) Drml_spEndCommon(info->frameElement, 1);
  if (info->parentRecord != nullptr) {
    Edr_Obj_releaseHandle(doc, info->parentRecord->group);
    *info->parentRecord = Drml_ShapeRecord{};
  }
  Edr_Obj_releaseHandle(doc, info->container);
  info->container = nullptr;
  if (ctx != nullptr && !Drml_Parser_checkError(frame, 0)) {
    auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
    if (top != nullptr && top->kind == Block_Drawing) Drml_Parser_checkError(frame, blockEnd(ctx, Block_Drawing));
  } else if (ctx != nullptr) {
    auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
    if (top != nullptr && top->kind == Block_Drawing) Block_destroy(Document_popBlock(ctx));
  }
  info->frameElement = info->shapeElement = nullptr;
  info->drawingObject = nullptr;
  info->parentRecord = nullptr;
  info->anchoring = 2;
  info->zIndex = 0;
  info->nameAtom = 0;
  OdtDraw_resetFrame(info);
}

// Ends the current shape of the frame with its text; with sized, the shape takes the frame's width and the
// height of its text (the frame's height while it has none).
void endShape(Drml_Parser *frame, OdtDrawInfo *info, bool sized) {
  Drml_Parser *shapeFrame = info->shapeElement;
  endText(info, Document_context(frame), odt::wordmlOf(frame));
  // The shape's rules go to its group at its end; its size, from the text it holds, after them.
  Drml_ShapeRecord *shape = recordOf(shapeFrame);
  Edr *doc = shape != nullptr ? shape->document : nullptr;
  Edr_Object *group = nullptr;
  if (!sized || shape == nullptr || shape->group == nullptr || Edr_Obj_claimHandle(doc, shape->group, &group) != 0)
    group = nullptr;
  Drml_spEndCommon(shapeFrame, 1);
  info->shapeElement = nullptr;
  if (group != nullptr && !Drml_Parser_checkError(frame, 0)) {
    int32_t height = info->textBoxHeight > 0 ? info->textBoxHeight : info->frameHeight;
    Drml_Parser_checkError(frame, Edr_Obj_setPictureSize(doc, group, OdtDraw_emuToLength(info->frameWidth),
                                                         OdtDraw_emuToLength(height), 0));
  }
  Edr_Obj_releaseHandle(doc, group);
}

// The style name of a paragraph block, or of a run block's own properties; NULL without one.
const char *paragraphStyle(Block *paragraph) {
  return paragraph != nullptr && paragraph->paragraph.paragraphPr != nullptr ? paragraph->paragraph.paragraphPr->styleId
                                                                             : nullptr;
}
const char *runStyle(Block *run) {
  return run != nullptr && run->kind == Block_Run && run->run.runPr != nullptr ? run->run.runPr->rStyle : nullptr;
}

// Whether the innermost paragraph is a paragraph of the frame's text itself, right above the text's own block
// (not one inside a drawing in that text, nor the paragraph holding the frame).
bool paragraphInText(DocumentMlContext *ctx) {
  Block *paragraph = Document_innermostBlock(ctx, Block_Paragraph), *text = Document_innermostBlock(ctx, Block_TextBox);
  if (paragraph == nullptr || text == nullptr) return false;
  for (int32_t i = 0;; i++) {
    auto *block = static_cast<Block *>(Stack_getByIndex(ctx->blocks, i));
    if (block == nullptr) return false;
    if (block == text) return Stack_getByIndex(ctx->blocks, i + 1) == paragraph;
  }
}

// Reopens a paragraph or span of the frame's text with the style it had.
void reopenText(Drml_Parser *element, const char *style) {
  const char *attributes[] = {"text:style-name", style, nullptr};
  OdtDraw_text(element, style != nullptr ? attributes : attributes + 2);
}

// A drawing inside the open frame's text has ended: the text around it goes on in a new shape of the same
// frame, below the drawing. The paragraph (and span) holding the drawing ends in the shape before and
// reopens with its style in the new one.
void restartShape(Drml_Parser *element, OdtDrawInfo *info) {
  DocumentMlContext *ctx = Document_context(element);
  Drml_Parser *shapeFrame = info->shapeElement;
  if (!info->innerDrawing || shapeFrame == nullptr || ctx == nullptr || Drml_Parser_checkError(element, 0)) return;
  Drml_Parser *parent = Drml_Parser_parent(element);
  Drml_Parser *span = Odt_is(parent, T, "span") ? parent : nullptr;
  Drml_Parser *paragraph = span != nullptr ? Drml_Parser_parent(span) : parent;
  if ((!Odt_is(paragraph, T, "p") && !Odt_is(paragraph, T, "h")) || !paragraphInText(ctx)) {
    paragraph = span = nullptr;
    // Inside other text (a link, a nested span, a list) the drawing stays where it is.
    auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
    if (top == nullptr || (top->kind != Block_TextBox && top->kind != Block_Drawing)) return;
  }
  char *paragraphName = nullptr, *spanName = nullptr;
  if (paragraph != nullptr) {
    paragraphName = odt::copy(paragraphStyle(Document_innermostBlock(ctx, Block_Paragraph)));
    if (span != nullptr) spanName = odt::copy(runStyle(static_cast<Block *>(Stack_peek(ctx->blocks))));
    if (span != nullptr) OdtDocument_spanEnd(span);
    OdtDraw_pEnd(paragraph);
  }
  if (!Drml_Parser_checkError(element, 0)) {
    endShape(element, info, false);
    readExtent(info, element, kOther, nullptr);
  }
  if (!Drml_Parser_checkError(element, 0)) {
    Drml_spStartCommon(shapeFrame, nullptr, nullptr, nullptr, 1);
    if (!Drml_Parser_checkError(element, 0)) {
      info->shapeElement = shapeFrame;
      geomStart(shapeFrame, recordOf(shapeFrame), kindOf(shapeFrame), nullptr);
    }
  }
  if (paragraph != nullptr && !Drml_Parser_checkError(element, 0)) {
    reopenText(paragraph, paragraphName);
    if (span != nullptr && !Drml_Parser_checkError(element, 0)) reopenText(span, spanName);
  }
  info->countingHeight = 1;
  Pal_Mem_free(paragraphName);
  Pal_Mem_free(spanName);
}

}  // namespace

// ---- The drawing state ----

long OdtDraw_initOdtDrawInfo(OdtInfo *info) {
  if (info == nullptr) return Odt_Err_BadArgument;
  if (info->drawInfo != nullptr) return 0;
  OdtDrawInfo *draw = OdtDraw_createInfo();
  if (draw == nullptr) return Odt_Err_NoMemory;
  draw->anchoring = 2;
  info->drawInfo = draw;
  return 0;
}

void OdtDraw_finaliseOdtDrawInfo(OdtInfo *info) {
  if (info == nullptr || info->drawInfo == nullptr) return;
  auto *draw = static_cast<OdtDrawInfo *>(info->drawInfo);
  Url_destroy(draw->packUri);
  OdtDraw_destroyInfo(draw);
  info->drawInfo = nullptr;
}

Drml_PathCollector *OdtDraw_getPathLstParser(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  return info != nullptr ? &info->paths : nullptr;
}

Drml_GradientCollector *OdtDraw_getGradientParser(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  return info != nullptr ? &info->gradient : nullptr;
}

// ---- Frames ----

void OdtDocument_frame(Drml_Parser *frame, const char **attributes) {
  if (OdtInfo *info = Odt_infoOf(frame)) info->frameDepth++;
  OdtDraw_frame(frame, attributes);
}

void OdtDocument_frameEnd(Drml_Parser *frame) {
  OdtDraw_frameEnd(frame);
  if (OdtInfo *info = Odt_infoOf(frame); info != nullptr && info->frameDepth > 0) info->frameDepth--;
}

void OdtDraw_frame(Drml_Parser *frame, const char **attributes) {
  OdtDrawInfo *info = drawOf(frame);
  if (info == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // A drawing inside the open frame's text, and its picture, add to the open frame.
  frameStartCommon(frame, attributes);
}

void OdtDraw_frameEnd(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  if (info == nullptr || !info->frameOpen) return;
  if (info->frameElement == frame)
    closeFrame(frame, info);
  else if (kindOf(frame) != kConnector)
    restartShape(frame, info);
}

void OdtDraw_charData_t(Drml_Parser *frame, const char *, int32_t) { (void)Drml_Parser_checkError(frame, 0); }

void textBoxStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtDrawInfo *info = drawOf(frame);
  if (info == nullptr || !info->frameOpen || info->innerDrawing) return;
  if (info->frameHeight == 0) {
    const char *h = odt::attr(attributes, "fo:min-height");
    if (h == nullptr) h = odt::attr(attributes, "fo:max-height");
    info->frameHeight = OdtDraw_emu(h);
  }
  if (info->frameWidth == 0) {
    const char *w = odt::attr(attributes, "fo:min-width");
    if (w == nullptr) w = odt::attr(attributes, "fo:max-width");
    info->frameWidth = OdtDraw_emu(w);
  }
  if (info->frameWidth == 0) info->frameWidth = 0x10000;
  if (info->frameHeight == 0) info->frameHeight = 0x10000;
  info->textBox = 1;
  info->countingHeight = 1;
  createInnerDrawing(frame, info, kTextBox, attributes);
}

void textBoxEnd(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  if (info == nullptr || info->shapeElement != frame) return;
  // The text box's paragraphs end with it, and it takes the height of its text.
  endShape(frame, info, true);
}

void OdtDraw_text(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtDrawInfo *info = drawOf(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  if (info == nullptr || g == nullptr || ctx == nullptr) return;
  const bool paragraph = Odt_is(frame, T, "p") || Odt_is(frame, T, "h");
  if (g->odtObject == nullptr && info->shapeElement != nullptr) {
    Drml_ShapeRecord *shape = recordOf(info->shapeElement);
    if (shape == nullptr || shape->group == nullptr) return;
    Edr_StyleRule *rule = nullptr;
    long err = Edr_StyleRule_create(&rule);
    if (err == 0) err = putValue(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
    if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_Drawing_WrapText, 1);
    Edr_Object *container = nullptr;
    if (err == 0)
      err = groupWithRule(g->document, shape->group, rule, &container);
    else
      Edr_StyleRule_destroy(rule);
    // The paragraphs go into the container through a block of their own.
    Block *block = nullptr;
    if (err == 0) err = Block_create(Block_TextBox, g->document, &block);
    if (err == 0) err = Block_setObj(block, container);
    if (err == 0) err = Document_pushBlock(ctx, block);
    if (err != 0) {
      Block_destroy(block);
      Edr_Obj_releaseHandle(g->document, container);
      Drml_Parser_checkError(frame, err);
      return;
    }
    info->textBlock = 1;
    g->odtObject = container;
  }
  if (g->odtObject == nullptr) return;
  if (paragraph)
    OdtDocument_p(frame, attributes);
  else
    OdtDocument_span(frame, attributes);
}

void OdtDraw_pEnd(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  DocumentMlContext *ctx = Document_context(frame);
  WordmlGlobalUserData *g = odt::wordmlOf(frame);
  const bool counting =
      info != nullptr && ctx != nullptr && g != nullptr && info->countingHeight && g->odtObject != nullptr;
  // The paragraph's size: its first run's, else its style's, else the document's default.
  int32_t size = 0;
  if (Block *p = counting ? Document_innermostBlock(ctx, Block_Paragraph) : nullptr) {
    size = p->paragraph.firstRunSize;
    Styles *styles = stylesOf(frame);
    const ParagraphPr *pPr = p->paragraph.paragraphPr;
    StyleDefinition *def = size == 0 && styles != nullptr && pPr != nullptr && pPr->styleId != nullptr
                               ? Styles_findStyleDefinition(styles, pPr->styleId)
                               : nullptr;
    if (def != nullptr && RunPr_isSet(&def->runPr, RunPr_Sz)) size = static_cast<int32_t>(def->runPr.sz);
    if (size == 0 && styles != nullptr && RunPr_isSet(&styles->defaultRunPr, RunPr_Sz))
      size = static_cast<int32_t>(styles->defaultRunPr.sz);
  }
  OdtDocument_pEnd(frame);
  if (!counting || Drml_Parser_checkError(frame, 0)) return;
  OdtDraw_updateTextBoxHeight(frame, g->odtObject, size);
}

void OdtDraw_updateTextBoxHeight(Drml_Parser *frame, Edr_Object *container, int32_t size) {
  OdtDrawInfo *info = drawOf(frame);
  Edr *doc = documentOf(frame);
  if (info == nullptr || !info->countingHeight || container == nullptr || doc == nullptr) return;
  // The paragraph just ended is the container's last child; its characters are those of the text objects
  // that are first children of its children.
  Edr_Object *paragraph = nullptr;
  if (Edr_Obj_getLastChild(doc, container, &paragraph) != 0 || paragraph == nullptr) return;
  int32_t characters = 0;
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, paragraph, &child);
  while (child != nullptr) {
    Edr_Object *first = nullptr;
    int64_t length = 0;
    if (Edr_Obj_getFirstChild(doc, child, &first) == 0 && first != nullptr && Edr_Obj_isText(doc, first) &&
        Edr_Obj_getTextLength(doc, first, &length) == 0 && length > 0)
      characters = length > INT32_MAX - characters ? INT32_MAX : characters + static_cast<int32_t>(length);
    Edr_Obj_releaseHandle(doc, first);
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  Edr_Obj_releaseHandle(doc, paragraph);
  int64_t h = int64_t{info->textBoxHeight} + OdtDraw_textHeight(characters, size, info->frameWidth);
  info->textBoxHeight = h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h);
}

// ---- Custom shapes ----

void enhancedGeometryStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtDrawInfo *info = drawOf(frame);
  Drml_ShapeRecord *own = recordOf(frame);
  // Only the shape's own geometry: a custom shape inside the frame's text draws nothing.
  Drml_ShapeRecord *shape =
      info != nullptr && Drml_Parser_parent(frame) == info->shapeElement ? recordOf(info->shapeElement) : nullptr;
  if (info == nullptr || own == nullptr || shape == nullptr || shape->group == nullptr) return;
  // The element borrows the shape's document, group and rules; the shape keeps them.
  Drml_ShapeRecord borrowed{};
  borrowed.document = shape->document;
  borrowed.context = shape->context;
  borrowed.group = shape->group;
  borrowed.attributeRule = shape->attributeRule;
  borrowed.inlineRule = shape->inlineRule;
  geomStart(frame, &borrowed, kEnhanced, attributes);
}

void enhancedGeometryEnd(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  if (info == nullptr) return;
  OdtDraw_evaluateOpenFormulas(info);
  if (info->deferredPath == nullptr || Drml_Parser_checkError(frame, 0)) return;
  char *path = info->deferredPath;
  info->deferredPath = nullptr;
  info->enhancedPath = 1;
  long err = 0;
  int drawn = parsePolyline(info, nullptr, path, info->frameWidth, info->frameHeight, 0, &err);
  Pal_Mem_free(path);
  if (Drml_Parser_checkError(frame, err) || !drawn) return;
  Drml_Common_addPathCommand(frame, &info->paths.commands, 0, 128);
  Drml_pathLstEndCommon(frame);
}

void equationStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  OdtDrawInfo *info = drawOf(frame);
  const char *name = odt::attr(attributes, "draw:name"), *formula = odt::attr(attributes, "draw:formula");
  if (info == nullptr || name == nullptr || formula == nullptr) return;
  Drml_Parser_checkError(frame, OdtDraw_addFormula(info, name, formula));
}

// ---- Styles ----

long OdtGraphicPr_addStyle(Drml_Parser *frame, const char **attributes) {
  return OdtDraw_addGraphicStyle(drawOf(frame), attributes);
}

void OdtGraphicPr_Parse(Drml_Parser *frame, const char **attributes) {
  OdtDrawInfo *info = drawOf(frame);
  if (info != nullptr && info->currentStyle != nullptr) OdtGraphicStyle_read(info->currentStyle, attributes);
}

void OdtGraphicPr_endStyle(Drml_Parser *frame) {
  if (OdtDrawInfo *info = drawOf(frame)) {
    info->currentStyle = nullptr;
    info->readingStyle = 0;
  }
}

int OdtGraphicPr_parsingCurrentStyle(Drml_Parser *frame) {
  OdtDrawInfo *info = drawOf(frame);
  return info != nullptr && info->readingStyle ? 1 : 0;
}

long OdtDraw_addFillStyle(Drml_Parser *frame, const char **attributes) {
  int kind = Odt_is(frame, D, "gradient") ? 0 : Odt_is(frame, D, "fill_image") ? 1 : 2;
  return OdtDraw_addFill(drawOf(frame), kind, attributes);
}

// ---- The drawing node ----

long Odt_Parser_Tables_draw_create(OdtInfo *, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                   Drml_Parser_TableRow *end, const Ooxml_TagNameList *dictionaries,
                                   Drml_Parser_TableNode *documentNode, Drml_Parser_TableNode *skipNode) {
  if (node == nullptr || rowCursor == nullptr || *rowCursor == nullptr || end == nullptr || dictionaries == nullptr ||
      documentNode == nullptr)
    return Odt_Err_BadArgument;
  if (end - *rowCursor < Odt_DrawRowCount) return Odt_Err_BadArgument;
  struct Row {
    uint32_t ns;
    const char *local;
    Drml_Parser_StartFn start;
    Drml_Parser_EndFn end;
    bool document;
  };
  const Row rows[] = {
      {D, "image", OdtDraw_frame, nullptr, false},
      {D, "frame", OdtDraw_frame, OdtDraw_frameEnd, false},
      {D, "text_box", textBoxStart, textBoxEnd, false},
      {D, "enhanced_geometry", enhancedGeometryStart, enhancedGeometryEnd, false},
      {D, "equation", equationStart, nullptr, false},
      {T, "p", OdtDraw_text, OdtDraw_pEnd, true},
      {T, "h", OdtDraw_text, OdtDraw_pEnd, true},
      {T, "span", OdtDraw_text, OdtDocument_spanEnd, true},
      {T, "s", OdtDocument_s, nullptr, true},
      {T, "list", nullptr, nullptr, true},
      {TB, "table", nullptr, nullptr, true},
  };
  static_assert(sizeof(rows) / sizeof(rows[0]) + 1 == Odt_DrawRowCount);
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (const Row &spec : rows) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, spec.ns, spec.local);
    if (tag == Ooxml_TagId_None) continue;
    *row++ = Drml_Parser_TableRow{tag, spec.start, spec.end, spec.document ? documentNode : nullptr};
  }
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, skipNode};
  *node = Drml_Parser_TableNode{488, OdtDraw_charData_t, row - first, first};
  *rowCursor = row;
  return 0;
}
