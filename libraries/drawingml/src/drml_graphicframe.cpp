// Graphic frames and the elements that carry their shape context down to their content: the frame itself
// (a SmartArt diagram or an ordinary frame), its non-visual properties, a:graphic, a:graphicData and the
// embedded object p:oleObj with the picture of its legacy VML shape.
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_shape.h"
#include "drml_frames.h"

#include "edr/style.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"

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
