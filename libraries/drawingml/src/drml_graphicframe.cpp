// Graphic frames and the elements that carry their shape context down to their content: the frame itself
// (a SmartArt diagram or an ordinary frame), its non-visual properties, a:graphic, a:graphicData, charts with
// their user shapes, the embedded object p:oleObj with the picture of its legacy VML shape, the hand-off of a
// diagram's data part, and content parts carrying ink.
#include "drawingml/drml_chart.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_theme.h"
#include "drml_frames.h"

#include "edr/docprops.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "wasp/types.h"

using namespace drml;

namespace {

constexpr uint32_t P = Ooxml_Ns_PresentationMain;
constexpr int32_t kUnitsPerDegree = 60000;

// The SmartArt record when the graphic frame about to start is marked as showing a diagram.
Ooxml_SmartArtInfo *diagramFrame(Drml_Parser *frame) {
  Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *info = context != nullptr ? context->smartArt : nullptr;
  if (info == nullptr || info->frames == nullptr || info->nextFrame >= info->frameCount) return nullptr;
  return info->frames[info->nextFrame] != 0 ? info : nullptr;
}

// The diagram's graphic frame takes the transform its anchors left in the SmartArt record; the frame's
// children are then placed in a group space of the frame's own size.
void takeDiagramTransform(Drml_ShapeRecord &frameRecord, const Ooxml_SmartArtInfo &info) {
  Edr_StyleRule *attributes = frameRecord.attributeRule;
  const int32_t *size = info.childSize;
  if (info.clientAnchor == 0) {
    putPosition(attributes, Edr_Style_PropertyType_Drawing_ChildAnchorPos, info.childPosition[0], info.childPosition[1],
                false);
    putPosition(attributes, Edr_Style_PropertyType_Drawing_ChildAnchorSize, size[0], size[1], false);
  } else {
    size = info.clientSize;
    putNumber(frameRecord.inlineRule, Edr_Style_PropertyType_Drawing_rotation,
              FixedMath_divRounded(info.rotation, kUnitsPerDegree), false);
    if (info.flip != 0) putValue(frameRecord.inlineRule, Edr_Style_PropertyType_Drawing_flip, info.flip, false);
    putPosition(attributes, Edr_Style_PropertyType_Drawing_ClientAnchorPos, info.clientPosition[0],
                info.clientPosition[1], false);
    putPosition(attributes, Edr_Style_PropertyType_Drawing_ClientAnchorSize, size[0], size[1], false);
  }
  putPosition(attributes, Edr_Style_PropertyType_Drawing_GroupPos, 0, 0, false);
  putPosition(attributes, Edr_Style_PropertyType_Drawing_GroupExtent, size[0], size[1], false);
}

// The absolute name of the part's first VML drawing relationship; NULL when there is none.
char16_t *vmlDrawingPart(Opc_Rels *rels) {
  if (rels == nullptr) return nullptr;
  Opc_Rels_rewind(rels);
  Opc_Rel *rel = nullptr;
  while (Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr) {
    const char16_t *target = Opc_Rel_getTarget(rel);
    if (target == nullptr || ustrstrchar(target, "vml") == nullptr) continue;
    char16_t *name = nullptr;
    if (Ooxml_Opc_getAbsoluteRelTarget(rel, &name) != 0) return nullptr;
    return name;
  }
  return nullptr;
}

// The chart's user shapes: their part is read through the group node with the chart's record standing for
// the group of the frame (or of the frame's container, when the frame lies directly in a group), so that
// their pictures land beside the chart.
void readUserShapes(Drml_Parser *chartFrame, const char *id, const char16_t *chartPart, Drml_ShapeRecord &chart,
                    Drml_ShapeRecord *graphicFrame, Drml_ShapeRecord *container, bool inGroup) {
  const Ooxml_Context *context = Drml_Parser_ooxmlContext(chartFrame);
  Opc_Rels *chartRels = nullptr;
  if (Opc_Rels_open(context->package, chartPart, &chartRels) != 0) chartRels = nullptr;
  Opc_Rels *lookup = chartRels != nullptr ? chartRels : Drml_Parser_rels(chartFrame);
  char16_t *part = nullptr;
  if (relTargetPart(lookup, id, &part) == 0) {
    Opc_Rels *partRels = nullptr;
    if (Opc_Rels_open(context->package, part, &partRels) != 0) partRels = nullptr;
    Drml_UserShapeContext users{graphicFrame, container, &chart, inGroup ? 1u : 0u};
    Edr_Object *chartGroup = chart.group;
    Drml_ShapeRecord *holder = inGroup ? container : graphicFrame;
    if (holder != nullptr) chart.group = holder->group;
    auto *tables = static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(chartFrame));
    // A user-shape part that cannot be read leaves the chart without its pictures.
    if (tables != nullptr)
      parseNested(chartFrame, &users, part, partRels != nullptr ? partRels : lookup, nullptr, &tables->gSp);
    chart.group = chartGroup;
    if (partRels != nullptr) Opc_Rels_close(partRels);
  }
  Pal_Mem_free(part);
  if (chartRels != nullptr) Opc_Rels_close(chartRels);
}

bool emptyBox(const int32_t box[4]) { return box[2] <= box[0] || box[3] <= box[1]; }

// The rule's position pair of that id, when it has one.
bool pairIn(const Edr_StyleRule *rule, int32_t id, int32_t pair[2]) {
  const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_PositionedOrigins) return false;
  pair[0] = p->data.position[0];
  pair[1] = p->data.position[1];
  return true;
}

// The picture an embedded object falls back to is placed in the coordinates the frame itself is placed in:
// the frame's child space is its own box, else the picture would shrink to the frame's corner.
long frameSpaceIsOwnBox(const Drml_ShapeRecord &record) {
  Edr_StyleRule *rule = record.attributeRule;
  int32_t at[2], size[2];
  if (rule == nullptr || pairIn(rule, Edr_Style_PropertyType_Drawing_GroupExtent, size)) return 0;
  bool placed = (pairIn(rule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, at) &&
                 pairIn(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize, size)) ||
                (pairIn(rule, Edr_Style_PropertyType_Drawing_ChildAnchorPos, at) &&
                 pairIn(rule, Edr_Style_PropertyType_Drawing_ChildAnchorSize, size));
  if (!placed) return 0;
  long err = putPosition(rule, Edr_Style_PropertyType_Drawing_GroupPos, at[0], at[1], true);
  if (err == 0) err = putPosition(rule, Edr_Style_PropertyType_Drawing_GroupExtent, size[0], size[1], true);
  return err;
}

// Converts the chart that the relationship names into the chart's group, inside the graphic frame's box.
long convertChart(Drml_Parser *frame, Drml_ShapeRecord &chart, const char **attributes) {
  Drml_ShapeRecord *graphicFrame = shapeContextOf(ancestor(frame, 3));
  // The frame's container carries a shape context only when it routes its children into the group node.
  Drml_Parser *holder = ancestor(frame, 4);
  Drml_ShapeRecord *container = dispatchedBy(holder, {&Drml_Parser_Tables::gSp}) ? shapeContextOf(holder) : nullptr;
  Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  if (graphicFrame == nullptr || context == nullptr) return kErrNotFound;
  char16_t *part = nullptr;
  long err = relTargetPart(Drml_Parser_rels(frame), attribute(attributes, "r:id"), &part);
  if (err != 0) return err;
  Drawingml_Theme *theme = nullptr;
  err = Drml_getDrawingmlThemeFrom(context, part, Drml_Parser_rels(frame), &theme);
  int32_t box[4] = {};
  if (err == 0) err = Drml_Common_copyBoundingBox(&chart, graphicFrame, container, box);
  int32_t type = 0;
  if (err == 0 && Edr_getDocType(chart.document, &type) == 0 && type != edr_doctype::kSsml && emptyBox(box)) {
    // A frame without an extent of its own fills its container.
    err = container != nullptr ? Drml_Common_copyBoundingBox(&chart, container, nullptr, box) : 0;
    if (err == 0 && emptyBox(box)) err = kErrNotFound;
  }
  Drawingml_Chart *model = nullptr;
  if (err == 0) err = Drawingml_Chart_create(&model, theme, context, part);
  if (err == 0) err = putPosition(chart.attributeRule, Edr_Style_PropertyType_Drawing_ChildAnchorSize, 1, 1, true);
  if (err == 0) {
    BoundingBox frameBox{box[0], box[1], box[2], box[3]};
    err = Drawingml_Chart_emitEdr(model, chart.document, chart.group, &frameBox, 0);
  }
  if (err == 0) {
    if (const char *users = Drawingml_Chart_getUserShapeRid(model); users != nullptr)
      readUserShapes(frame, users, part, chart, graphicFrame, container, frameIsTag(ancestor(frame, 4), P, "grpSp"));
  }
  Drawingml_Chart_destroy(model);
  if (theme != nullptr) {
    Drawingml_Theme_finalise(theme);
    Pal_Mem_free(theme);
  }
  Pal_Mem_free(part);
  return err;
}

// Whether the content part's target is an InkML part: its file name, after the last '/', begins with "ink".
bool isInkTarget(const char16_t *target) {
  if (target == nullptr) return false;
  const char16_t *name = nullptr;
  for (const char16_t *c = target; *c != 0; c++)
    if (*c == u'/') name = c + 1;
  return name != nullptr && name[0] == u'i' && name[1] == u'n' && name[2] == u'k';
}

}  // namespace

void Drml_graphicFrameStart(Drml_Parser *frame, const char **attributes) {
  if (Ooxml_SmartArtInfo *info = diagramFrame(frame); info != nullptr) {
    info->active = 1;
    Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, "@SmartArt", 1);
    info->frame = frame;
    return;
  }
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, "graphicFrame", 1);
}

void Drml_graphicFrameEnd(Drml_Parser *frame) {
  Drml_spEndCommon(frame, 1);
  Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *info = context != nullptr ? context->smartArt : nullptr;
  if (info == nullptr) return;
  if (info->frame == frame) {
    info->active = 0;
    info->frame = nullptr;
  }
  if (info->nextFrame < UINT32_MAX) info->nextFrame++;
}

void Drml_nvGraphicFramePrStart(Drml_Parser *frame, const char **) {
  // A diagram's name and id are not read: its children go to the group node, which has no rows for them.
  if (activeSmartArt(frame) != nullptr) Drml_Parser_setFallback(frame);
}

void Drml_graphicStart(Drml_Parser *frame, const char **) {
  if (activeSmartArt(frame) != nullptr)
    Drml_Common_spPrStart(frame);
  else
    Drml_Common_copyParentCxt(frame);
}

void Drml_graphicDataStart(Drml_Parser *frame, const char **) {
  const Ooxml_SmartArtInfo *info = activeSmartArt(frame);
  if (info == nullptr) {
    Drml_Common_copyParentCxt(frame);
    return;
  }
  Drml_Parser *graphicFrame = ancestor(frame, 2);
  Drml_ShapeRecord *record =
      frameIs(graphicFrame, {"graphicFrame"}) ? recordOf<Drml_ShapeRecord>(graphicFrame) : nullptr;
  if (record != nullptr) takeDiagramTransform(*record, *info);
}

void Drml_oleObjStart(Drml_Parser *frame, const char **attributes) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  const char *shapeId = attribute(attributes, "spid");
  if (shapeId == nullptr || *shapeId == 0) {
    // The object's picture follows as a p:pic of the frame.
    Drml_Common_copyParentCxt(frame);
    record->oleWithoutId = 1;
    Drml_Parser_checkError(frame, frameSpaceIsOwnBox(*record));
    return;
  }
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, "ole", 1);
  if (Drml_Parser_checkError(frame, 0)) return;
  // Without a VML drawing to take the picture from the object stays an empty group.
  char16_t *part = vmlDrawingPart(Drml_Parser_rels(frame));
  if (part == nullptr) return;
  long err = putPosition(record->attributeRule, Edr_Style_PropertyType_Drawing_ChildAnchorPos, 0, 0, false);
  if (err == 0) err = putPosition(record->attributeRule, Edr_Style_PropertyType_Drawing_ChildAnchorSize, 1, 1, false);
  if (err == 0 && hooks().processOleObject != nullptr)
    err = hooks().processOleObject(Drml_Parser_ooxmlContext(frame), record->group, shapeId, part);
  Pal_Mem_free(part);
  Drml_Parser_checkError(frame, err);
}

void Drml_oleObjEnd(Drml_Parser *frame) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr || record->oleWithoutId != 0) return;
  Drml_spEndCommon(frame, 1);
}

void Drml_chartStart(Drml_Parser *frame, const char **attributes) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_spStartCommon(frame, attributes, nullptr, "chartStart", 1);
  if (Drml_Parser_checkError(frame, 0)) return;
  long err = convertChart(frame, *record, attributes);
  // A chart that cannot be found or converted leaves its frame empty; the rest of the part goes on.
  if (err == kErrNoMemory) Drml_Parser_checkError(frame, err);
}

void Drml_relIdsStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  Ooxml_SmartArtInfo *info = context != nullptr ? context->smartArt : nullptr;
  if (info == nullptr || info->frame == nullptr) return;
  const Drml_ShapeRecord *diagram = shapeContextOf(info->frame);
  WenaxContext *engine = diagram != nullptr ? diagram->context : nullptr;
  if (engine == nullptr || Pal_Properties_getInt(engine, engine->properties, kEnableSmartArtKey, 1) != 1) return;
  char16_t *part = nullptr;
  // A diagram whose data part cannot be found stays empty.
  if (relTargetPart(Drml_Parser_rels(frame), attribute(attributes, "r:dm"), &part) != 0) return;
  Drml_Parser_setCallerParser(frame, info->frame);
  auto *tables = static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame));
  if (tables != nullptr)
    parseNested(frame, Drml_Parser_globalUserData(frame), part, Drml_Parser_rels(frame), nullptr, &tables->dataModel);
  Pal_Mem_free(part);
}

void Drml_Common_contentPartStart(Drml_Parser *frame, const char **attributes) {
  Drml_ShapeRecord *record = recordOf<Drml_ShapeRecord>(frame);
  if (record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_spStartCommon(frame, attributes, nullptr, "contentPart", 1);
  if (Drml_Parser_checkError(frame, 0)) return;
  const char *id = attribute(attributes, "r:id");
  Opc_Rels *rels = Drml_Parser_rels(frame);
  char16_t *wide = id != nullptr && rels != nullptr ? ustrdupchar(id) : nullptr;
  if (id != nullptr && rels != nullptr && wide == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  Opc_Rel *rel = nullptr;
  if (wide != nullptr && Opc_Rels_getRelById(rels, wide, &rel) != 0) rel = nullptr;
  Pal_Mem_free(wide);
  // A content part that cannot be found stays an empty group.
  if (rel == nullptr || !isInkTarget(Opc_Rel_getTarget(rel))) return;
  char16_t *part = nullptr;
  if (Ooxml_Opc_getAbsoluteRelTarget(rel, &part) != 0 || part == nullptr) return;
  auto *tables = static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame));
  Drml_InkContext ink{record->document, record->context, record->group, nullptr};
  // The ink's own failures leave the part without (or with part of) the ink.
  if (tables != nullptr) parseNested(frame, &ink, part, nullptr, nullptr, &tables->inkMl);
  Pal_Mem_free(part);
}

void Drml_Common_contentPartEnd(Drml_Parser *frame) { Drml_spEndCommon(frame, 0); }
