// Shape properties: EMU and angles into the model's 16.16 units, the rotation and flips of a:xfrm, the
// client and child anchors of a:off and a:ext chosen by where the element stands, inline extents, the text
// rectangle of SmartArt shapes, and the callbacks of the shape-properties rows.
#include "drawingml/drml_sppr.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drml_frames.h"

#include "drawing/shapedefinitions.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "pal/fixedmath.h"

#include <cstring>
#include <limits>

using namespace drml;

namespace {

using T = Drml_Parser_Tables;

using namespace drml::prefix;

constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kAngleUnitsPerDegree = 60000;
constexpr int kStandardBlack = 1;
constexpr int kStandardRed = 12;
// The application version above which SmartArt text rectangles carry their rotation on top of the shape's.
constexpr int32_t kRelativeTextRotationVersion = 12;

constexpr int32_t kClientPos = Edr_Style_PropertyType_Drawing_ClientAnchorPos;
constexpr int32_t kClientSize = Edr_Style_PropertyType_Drawing_ClientAnchorSize;
constexpr int32_t kChildPos = Edr_Style_PropertyType_Drawing_ChildAnchorPos;
constexpr int32_t kChildSize = Edr_Style_PropertyType_Drawing_ChildAnchorSize;

int32_t emuToEdr(int32_t emu) { return FixedMath_divRounded(emu, kEmuPerInch); }
int32_t angleToEdr(int32_t angle) { return FixedMath_divRounded(angle, kAngleUnitsPerDegree); }

int32_t saturated(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// The shape-properties elements, whose frames carry a shape-properties record.
const TagSet &shapeProperties() {
  static const TagSet set{{A, "spPr"},      {A, "grpSpPr"},   {P, "spPr"},     {P, "grpSpPr"},
                          {XDR, "spPr"},    {XDR, "grpSpPr"}, {PIC, "spPr"},   {DSP, "spPr"},
                          {DSP, "grpSpPr"}, {CDR, "spPr"},    {CDR, "grpSpPr"}};
  return set;
}

// Graphic frames and content parts, whose frames carry the shape record itself.
const TagSet &framesAndParts() {
  static const TagSet set{{A, "graphicFrame"},  {P, "graphicFrame"},  {XDR, "graphicFrame"}, {P, "contentPart"},
                          {XDR, "contentPart"}, {W14, "contentPart"}, {XDR14, "contentPart"}};
  return set;
}

// Where an a:off or a:ext stands decides its rule and the kind of its anchor.
const TagSet &childSpaceProperties() {
  static const TagSet set{{A, "spPr"},   {A, "grpSpPr"},   {P, "spPr"},  {P, "grpSpPr"},
                          {DSP, "spPr"}, {DSP, "grpSpPr"}, {CDR, "spPr"}};
  return set;
}

const TagSet &childSpaceShapes() {
  static const TagSet set{{A, "graphicFrame"},  {P, "graphicFrame"},  {P, "contentPart"}, {XDR14, "contentPart"},
                          {W14, "contentPart"}, {XDR, "contentPart"}, {A, "gridCol"},     {A, "tr"}};
  return set;
}

Drml_ShapeRecord *shapeRecordOf(Drml_Parser *frame) { return recordIn<Drml_ShapeRecord>(frame, {&T::gSp, &T::sp}); }

// The shape context of a shape or group: inside the block only the shape nodes' frames carry one, while an
// importer's own frame that holds the block's elements carries at least the context.
const Drml_ShapeRecord *shapeContextIn(Drml_Parser *frame) {
  auto *tables = frame != nullptr ? static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame)) : nullptr;
  const auto *node = reinterpret_cast<const char *>(frame != nullptr ? Drml_Parser_getTable(frame) : nullptr);
  const auto *block = reinterpret_cast<const char *>(tables);
  if (tables != nullptr && node >= block && node < block + sizeof(Drml_Parser_Tables)) return shapeRecordOf(frame);
  return shapeContextOf(frame);
}

bool directlyInSpTree(Drml_Parser *shape) { return frameIsTag(parentOf(shape), P, "spTree"); }

// Whether an xdr:grpSp holds the frame.
bool inSpreadsheetGroup(Drml_Parser *frame) {
  for (Drml_Parser *above = frame; above != nullptr; above = parentOf(above))
    if (frameIsTag(above, XDR, "grpSp")) return true;
  return false;
}

// The user-shape context while a chart's user shapes are read: that parse begins with c:userShapes in the
// group node and carries the context as its global user data.
const Drml_UserShapeContext *userShapeContext(Drml_Parser *frame) {
  Drml_Parser *outermost = frame;
  while (parentOf(outermost) != nullptr) outermost = parentOf(outermost);
  if (!frameIsTag(outermost, C, "userShapes") || !dispatchedBy(outermost, {&T::gSp})) return nullptr;
  return static_cast<const Drml_UserShapeContext *>(Drml_Parser_globalUserData(frame));
}

// The SmartArt record when the frame is the graphic frame showing the current diagram.
Ooxml_SmartArtInfo *diagramOf(Drml_Parser *frame) {
  Ooxml_SmartArtInfo *info = activeSmartArt(frame);
  return info != nullptr && info->frame == frame ? info : nullptr;
}

// The rule an a:off or a:ext writes into and how.
struct Anchor {
  Edr_StyleRule *rule = nullptr;
  bool client = false;
  bool spreadsheet = false;
  Ooxml_SmartArtInfo *smartArt = nullptr;
  bool found = false;
};

Edr_StyleRule *attributeRuleOf(const Drml_ShapeRecord *record, bool smartArtText) {
  if (record == nullptr) return nullptr;
  if (smartArtText && record->smartArtAttributeRule != nullptr) return record->smartArtAttributeRule;
  return record->attributeRule;
}

Edr_StyleRule *propertiesAttributeRule(Drml_Parser *frame) {
  const Drml_PropertiesTarget *target = propertiesTargetOf(frame);
  return target != nullptr ? target->attributeRule : nullptr;
}

Anchor anchorOf(Drml_Parser *frame) {
  Anchor a;
  Drml_Parser *parent = parentOf(frame);
  Drml_Parser *holder = parentOf(parent);
  if (holder == nullptr) return a;
  a.found = true;
  if (childSpaceProperties().hasFrame(holder)) {
    // Chart user shapes in a grouped frame were given the frame's box when they started.
    if (frameIsTag(holder, CDR, "spPr")) {
      const Drml_UserShapeContext *users = userShapeContext(frame);
      if (users != nullptr && users->inGroup != 0) return Anchor{};
    }
    a.rule = propertiesAttributeRule(holder);
    a.client = directlyInSpTree(parentOf(holder));
  } else if (frameIsTag(holder, PIC, "spPr")) {
    a.rule = propertiesAttributeRule(holder);
    a.client = true;
  } else if (childSpaceShapes().hasFrame(holder)) {
    a.rule = attributeRuleOf(shapeRecordOf(holder), false);
    a.client = directlyInSpTree(holder);
    if (frameIsTag(holder, P, "graphicFrame")) a.smartArt = diagramOf(holder);
  } else if (frameIsTag(holder, XDR, "spPr") || frameIsTag(holder, XDR, "grpSpPr")) {
    a.rule = propertiesAttributeRule(holder);
    a.spreadsheet = true;
    a.client = !inSpreadsheetGroup(parentOf(parentOf(holder)));
  } else if (frameIsTag(holder, XDR, "graphicFrame")) {
    a.rule = attributeRuleOf(shapeRecordOf(holder), false);
    a.spreadsheet = true;
    a.client = !inSpreadsheetGroup(parentOf(holder));
    a.smartArt = diagramOf(holder);
  } else if (frameIsTag(holder, DSP, "sp")) {
    a.rule = attributeRuleOf(shapeRecordOf(holder), true);
    a.client = directlyInSpTree(holder);
  } else if (frameIsTag(holder, W, "drawing")) {
    a.rule = attributeRuleOf(recordOf<Drml_ShapeRecord>(parent), true);
    a.client = true;
  } else {
    return Anchor{};
  }
  return a;
}

// Reads a pair of attributes in EMU; false without both.
bool pairOf(const char **attributes, const char *first, const char *second, int32_t pair[2]) {
  const char *a = attribute(attributes, first), *b = attribute(attributes, second);
  if (a == nullptr || b == nullptr) return false;
  pair[0] = emuToEdr(leadingDecimal(a));
  pair[1] = emuToEdr(leadingDecimal(b));
  return true;
}

long storePair(Edr_StyleRule *rule, int32_t property, const int32_t pair[2], Ooxml_SmartArtInfo *smartArt) {
  int32_t *slot = nullptr;
  if (smartArt != nullptr) {
    slot = property == kClientPos    ? smartArt->clientPosition
           : property == kChildPos   ? smartArt->childPosition
           : property == kClientSize ? smartArt->clientSize
           : property == kChildSize  ? smartArt->childSize
                                     : nullptr;
  }
  if (slot != nullptr) {
    slot[0] = pair[0];
    slot[1] = pair[1];
    return 0;
  }
  return putPosition(rule, property, pair[0], pair[1], false);
}

void anchorStart(Drml_Parser *frame, const char **attributes, bool extent) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Anchor a = anchorOf(frame);
  if (!a.found) return;
  int32_t property = extent ? (a.client ? kClientSize : kChildSize) : (a.client ? kClientPos : kChildPos);
  long err = 0;
  if (a.smartArt != nullptr) {
    // The diagram's frame is placed by what its transform leaves in the record when its data starts.
    a.smartArt->clientAnchor = a.client ? 1 : 0;
    err = extent ? Drml_Common_cxcyToEdr(nullptr, property, attributes, a.smartArt)
                 : Drml_Common_xyToEdr(nullptr, property, attributes, a.smartArt);
  } else if (a.rule == nullptr) {
    return;
  } else if (a.spreadsheet && a.client) {
    // A top-level spreadsheet shape stands where its cell anchor puts it, whatever its own transform says.
    if (hooks().setCurrentBoxEdr != nullptr) err = hooks().setCurrentBoxEdr(frame, a.rule, property, extent ? 0 : 1);
  } else {
    err = extent ? Drml_Common_cxcyToEdr(a.rule, property, attributes, nullptr)
                 : Drml_Common_xyToEdr(a.rule, property, attributes, nullptr);
  }
  if (err == 0 && extent && a.rule != nullptr && frameIsTag(parentOf(frame), WP, "inline"))
    err = putPosition(a.rule, kClientPos, 0, 0, false);
  Drml_Parser_checkError(frame, err);
}

// The inline rule a:xfrm writes into; NULL ignores the element.
Edr_StyleRule *transformRule(Drml_Parser *parent) {
  if (shapeProperties().hasFrame(parent)) {
    const Drml_PropertiesTarget *target = propertiesTargetOf(parent);
    return target != nullptr ? target->inlineRule : nullptr;
  }
  if (framesAndParts().hasFrame(parent)) {
    const Drml_ShapeRecord *record = shapeRecordOf(parent);
    return record != nullptr ? record->inlineRule : nullptr;
  }
  return nullptr;
}

uint16_t flipOf(bool horizontal, bool vertical) {
  if (horizontal && vertical) return Edr_Style_PropertyValue_Both;
  if (horizontal) return Edr_Style_PropertyValue_Left;
  return vertical ? Edr_Style_PropertyValue_Top : 0;
}

bool isSet(const char *flag) { return flag != nullptr && leadingDecimal(flag) != 0; }

// A number property of the rule, 0 when absent or of another kind.
int32_t numberIn(const Edr_StyleRule *rule, int32_t id) {
  const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Number ? p->data.number : 0;
}

// The shape-properties record of the frame above, with the shape group that holds it.
Drml_PropertiesTarget *ownerOf(Drml_Parser *frame) { return propertiesTargetOf(parentOf(frame)); }

// Names the group of the shape whose properties hold the geometry element, for its outline to be built.
void setGeometryType(Drml_Parser *frame, const char *type) {
  const Drml_ShapeRecord *shape = shapeContextIn(ancestor(frame, 2));
  if (shape == nullptr || shape->document == nullptr || shape->group == nullptr) return;
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(shape->document, type, &atom);
  if (err == 0) err = Edr_Obj_setGroupType(shape->document, shape->group, atom);
  if (Drml_Parser_checkError(frame, err)) return;
  Edr_Drawing_shapeTypeAdded(shape->document);
}

// Makes the frame a colour collector of the shape's fill colour, starting from the colour given.
Drml_ColourCollector *fillCollector(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return nullptr;
  if (const Drml_PropertiesTarget *owner = ownerOf(frame); owner != nullptr) collector->owner = *owner;
  collector->propertyId = Edr_Style_PropertyType_Drawing_fillColor;
  return collector;
}

bool hasNoFill(const Edr_StyleRule *rule) { return numberIn(rule, Edr_Style_PropertyType_Drawing_noFill) != 0; }

}  // namespace

long Drml_Common_xyToEdr(Edr_StyleRule *rule, int32_t property, const char **attributes, Ooxml_SmartArtInfo *smartArt) {
  int32_t pair[2];
  if (!pairOf(attributes, "x", "y", pair)) return 0;
  return storePair(rule, property, pair, smartArt);
}

long Drml_Common_cxcyToEdr(Edr_StyleRule *rule, int32_t property, const char **attributes,
                           Ooxml_SmartArtInfo *smartArt) {
  int32_t pair[2];
  if (!pairOf(attributes, "cx", "cy", pair)) return 0;
  return storePair(rule, property, pair, smartArt);
}

void Drml_Common_xfrmStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = parentOf(frame);
  Edr_StyleRule *rule = transformRule(parent);
  Ooxml_SmartArtInfo *smartArt = frameIsTag(parent, P, "graphicFrame") ? diagramOf(parent) : nullptr;
  if (rule == nullptr && smartArt == nullptr) return;
  // The record outlives the frame: an earlier diagram's transform must not carry over.
  if (smartArt != nullptr) smartArt->flip = 0, smartArt->rotation = 0;
  const char *rotation = attribute(attributes, "rot");
  uint16_t flip = flipOf(isSet(attribute(attributes, "flipH")), isSet(attribute(attributes, "flipV")));
  if (smartArt != nullptr) {
    if (rotation != nullptr) smartArt->rotation = leadingDecimal(rotation);
    smartArt->flip = flip;
    return;
  }
  long err = 0;
  if (rotation != nullptr)
    err = putNumber(rule, Edr_Style_PropertyType_Drawing_rotation, angleToEdr(leadingDecimal(rotation)), false);
  if (err == 0 && flip != 0) err = putValue(rule, Edr_Style_PropertyType_Drawing_flip, flip, false);
  Drml_Parser_checkError(frame, err);
}

void Drml_Common_offStart(Drml_Parser *frame, const char **attributes) { anchorStart(frame, attributes, false); }

void Drml_Common_extStart(Drml_Parser *frame, const char **attributes) { anchorStart(frame, attributes, true); }

long Drml_Common_inlineExtent(Drml_Parser *frame, int32_t cx, int32_t cy) {
  const Drml_ShapeRecord *shape = shapeContextOf(parentOf(frame));
  if (shape == nullptr) return kErrNullArgument;
  int32_t w = emuToEdr(cx), h = emuToEdr(cy);
  Edr_StyleRule *rule = shape->attributeRule;
  long err = putPosition(rule, kClientPos, 0, 0, false);
  if (err == 0) err = putPosition(rule, kClientSize, w, h, false);
  if (err == 0) err = putPosition(rule, Edr_Style_PropertyType_Drawing_GroupPos, 0, 0, false);
  if (err == 0) err = putPosition(rule, Edr_Style_PropertyType_Drawing_GroupExtent, w, h, false);
  if (err == 0) err = putPosition(rule, kChildPos, 0, 0, false);
  if (err == 0) err = putPosition(rule, kChildSize, w, h, false);
  if (err == 0)
    err = putValue(shape->inlineRule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale, false);
  return err;
}

void Drml_Common_txXfrmStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser *parent = parentOf(frame);
  const Drml_ShapeRecord *shape = shapeRecordOf(parent);
  if (shape == nullptr) return;
  Edr_StyleRule *target = shape->smartArtInlineRule != nullptr ? shape->smartArtInlineRule : shape->inlineRule;
  if (target == nullptr) return;
  int32_t shapeRotation = numberIn(shape->inlineRule, Edr_Style_PropertyType_Drawing_rotation);

  bool noFill = frameIsTag(parent, DSP, "sp") && hasNoFill(shape->inlineRule);
  const char *layout = Drml_Parser_getDiagramLayoutTypeId(frame);
  bool balance = layout != nullptr && std::strcmp(layout, "balance1") == 0;
  const char *rotationText = attribute(attributes, "rot");
  int64_t rotation = 0;
  if (rotationText != nullptr) {
    rotation = angleToEdr(leadingDecimal(rotationText));
    if (shapeRotation != 0 && !noFill) {
      const Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
      if (context != nullptr && context->appVersion > kRelativeTextRotationVersion)
        rotation += shapeRotation;
      else if (!balance)
        rotation -= shapeRotation;
    }
  } else {
    // Without its own rotation the text turns with the shape only where the layout or an unfilled shape asks.
    if (shapeRotation == 0 || !(balance || noFill)) return;
    rotation = shapeRotation;
  }
  Drml_Parser_checkError(frame, putNumber(target, Edr_Style_PropertyType_Drawing_rotation, saturated(rotation), false));
}

void Drml_prstGeomStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  const char *preset = attribute(attributes, "prst");
  if (preset != nullptr) setGeometryType(frame, preset);
}

void Drml_custGeomStart(Drml_Parser *frame, const char **) {
  if (!Drml_Parser_checkError(frame, 0)) setGeometryType(frame, "custGeom");
}

void Drml_chOffStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // chOff, xfrm, the group's shape properties.
  if (Edr_StyleRule *rule = propertiesAttributeRule(ancestor(frame, 2)); rule != nullptr)
    Drml_Parser_checkError(frame,
                           Drml_Common_xyToEdr(rule, Edr_Style_PropertyType_Drawing_GroupPos, attributes, nullptr));
}

void Drml_chExtStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  if (Edr_StyleRule *rule = propertiesAttributeRule(ancestor(frame, 2)); rule != nullptr)
    Drml_Parser_checkError(
        frame, Drml_Common_cxcyToEdr(rule, Edr_Style_PropertyType_Drawing_GroupExtent, attributes, nullptr));
}

void Drml_spPrSolidFillStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // Red until the colour child says otherwise, so that a fill whose colour cannot be read still shows.
  if (Drml_ColourCollector *collector = fillCollector(frame); collector != nullptr)
    setStandardColour(&collector->colour, Edr_Style_PropertyType_Drawing_fillColor, kStandardRed);
}

void Drml_spPrNoFillStart(Drml_Parser *frame, const char **) { Drml_Common_noFillStart(frame); }

void Drml_grpFillStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // grpFill, the shape's properties, the shape, the group.
  const Drml_ShapeRecord *group = shapeContextIn(ancestor(frame, 3));
  Edr_StyleRule *groupRule = group != nullptr ? group->inlineRule : nullptr;
  if (hasNoFill(groupRule)) {
    Drml_Common_noFillStart(frame);
    return;
  }
  Drml_ColourCollector *collector = fillCollector(frame);
  if (collector == nullptr) return;
  const Edr_Style_Property *fill =
      groupRule != nullptr ? Edr_StyleRule_getProperty(groupRule, Edr_Style_PropertyType_Drawing_fillColor) : nullptr;
  if (fill == nullptr ||
      (fill->value != Edr_Style_PropertyValue_Kind_Color && fill->value != Edr_Style_PropertyValue_Kind_ColorIndex)) {
    setStandardColour(&collector->colour, Edr_Style_PropertyType_Drawing_fillColor, kStandardBlack);
    return;
  }
  // A theme colour keeps its index and transforms, to be resolved against the theme as the group's is.
  Drml_Parser_checkError(frame, Edr_Style_copyProperty(&collector->colour, fill));
}

void Drml_grpFillEnd(Drml_Parser *frame) {
  auto *collector = recordOf<Drml_ColourCollector>(frame);
  if (collector == nullptr) return;
  const Drml_PropertiesTarget *owner = ownerOf(frame);
  if (owner == nullptr || hasNoFill(owner->inlineRule)) {
    Edr_Style_destroyProperty(&collector->colour);
    Edr_Style_initialiseProperty(&collector->colour);
    return;
  }
  Drml_Common_solidFillEnd(frame);
}

void Drml_spPrLnStart(Drml_Parser *frame, const char **attributes) {
  auto *line = recordOf<Drml_RuleTarget>(frame);
  const Drml_PropertiesTarget *owner = ownerOf(frame);
  if (line == nullptr || owner == nullptr || Drml_Parser_checkError(frame, 0)) return;
  *line = Drml_RuleTarget{owner->document, owner->context, owner->inlineRule};
  Drml_Common_lnAtts(frame, line, attributes);
}
