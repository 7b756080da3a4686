// Ink in the document model: new ink inserted as a drawing group holding an ink group, the ink record
// found under a drawing, and the brush and size edits that draw the ink group's children again.
#include "drawing/drawingqueries.h"
#include "drawing/inkml.h"
#include "drawing/shapedefinitions.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/traverse.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

#include <cstdint>

using namespace drawing_inkml;

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Word-processing documents (DOCX, and ODT as the model keeps it) place shapes by their child anchor.
constexpr int32_t kDocTypeWordml = 330;
// What an ink drawing's inline rule says: no line is drawn or dashed, and the fill takes no hits.
constexpr int32_t kNoLineDrawDash = 0x80000;
constexpr int32_t kNoFillHitTest = 0x100000;
// The anchor extent given to ink that has none in a direction: a line drawn straight across.
constexpr int32_t kFlatExtent = 26;
constexpr int64_t kEmuPerInch = 914400;

struct Handle {
  Edr *document;
  Edr_Object *object = nullptr;
  explicit Handle(Edr *d) : document(d) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  }
};

struct Rule {
  Edr_StyleRule *rule = nullptr;
  ~Rule() { Edr_StyleRule_destroy(rule); }
  Edr_StyleRule *release() {
    Edr_StyleRule *r = rule;
    rule = nullptr;
    return r;
  }
};

long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, number);
  return Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
}

long addPair(Edr_StyleRule *rule, int32_t id, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, id, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
  return Edr_StyleRule_addPropertyUnique(rule, &p, nullptr);
}

// -v in the wrapping arithmetic of path translation.
int32_t negated(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }

int32_t extent(int32_t low, int32_t high) {
  int64_t e = int64_t{high} - low;
  return e <= 0 ? kFlatExtent : e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
}

// The drawing's inline and attribute rules, its style name and the shape-type note; the caller's path is
// moved to the anchor's top left. Failures here leave the drawing as it is.
void dressDrawing(Edr *doc, Edr_Object *drawing, Wasp_Path *path) {
  Rule inlineRule;
  if (Edr_StyleRule_create(&inlineRule.rule) == 0 &&
      addNumber(inlineRule.rule, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, kNoLineDrawDash) == 0 &&
      addNumber(inlineRule.rule, P::Edr_Style_PropertyType_Drawing_fNoFillHitTest, kNoFillHitTest) == 0)
    Edr_Obj_setGroupInlineStyleRule(doc, drawing, inlineRule.release());
  BoundingBox box = BoundingBox_empty;
  bool valid = Wasp_Path_getBoundingBox(nullptr, path, nullptr, &box) == 0 && box.x1 >= box.x0 && box.y1 >= box.y0;
  if (valid) {
    int32_t type = 0;
    Edr_getDocType(doc, &type);
    bool child = type == kDocTypeWordml;
    Rule anchor;
    if (Edr_StyleRule_create(&anchor.rule) == 0 &&
        addPair(anchor.rule,
                child ? P::Edr_Style_PropertyType_Drawing_ChildAnchorPos
                      : P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                box.x0, negated(box.y1)) == 0 &&
        addPair(anchor.rule,
                child ? P::Edr_Style_PropertyType_Drawing_ChildAnchorSize
                      : P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                extent(box.x0, box.x1), extent(box.y0, box.y1)) == 0)
      Edr_Obj_setGroupAttrStyleRule(doc, drawing, anchor.release());
  }
  Edr_Obj_setGroupStyleChar(doc, drawing, "Shape");
  Edr_Drawing_shapeTypeAdded(doc);
  if (valid) Wasp_Path_translate(path, negated(box.x0), negated(box.y1));
}

struct InkSearch {
  uint32_t type;
  Edr_Object *group;  // claimed
};

long findInkGroup(Edr *doc, Edr_Object *object, int *stop, int *, void *data) {
  auto *search = static_cast<InkSearch *>(data);
  if (!Edr_Obj_isGroup(doc, object)) return 0;
  uint32_t type = 0;
  if (Edr_Obj_getGroupType(doc, object, &type) != 0 || type != search->type) return 0;
  *stop = 1;
  return Edr_Obj_claimHandle(doc, object, &search->group);
}

// The drawing's ink group, claimed, and its record; both NULL when the drawing holds no ink group.
long findInk(Edr *doc, Edr_Object *drawing, Handle &group, InkML_Info **info) {
  *info = nullptr;
  InkSearch search{0, nullptr};
  if (Edr_Dict_addCharString(doc, "inkML", &search.type) != 0) return kNoMemory;
  long err = Edr_traverseHandle(doc, findInkGroup, nullptr, &search, 1, drawing);
  group.object = search.group;
  if (err != 0 || group.object == nullptr) return err;
  void *data = nullptr;
  if ((err = Edr_Obj_getPrivData(doc, group.object, &data)) != 0) return err;
  *info = static_cast<InkML_Info *>(data);
  return 0;
}

// The ink group's children made again from the record.
long regenerate(Edr *doc, Edr_Object *group, InkML_Info *info) {
  for (;;) {
    Edr_Object *last = nullptr;
    if (long err = Edr_Obj_getLastChild(doc, group, &last); err != 0) return err;
    if (last == nullptr) break;
    // The model's destroy takes the handle over.
    if (long err = Edr_Obj_destroy(doc, last); err != 0) return err;
  }
  return InkML_Info_emitIntoEdrGroup(info, doc, group);
}

// The drawing's ink, for an edit: 8 when there is none.
long inkForEdit(Edr *doc, Edr_Object *drawing, Handle &group, InkML_Info **info) {
  if (doc == nullptr || drawing == nullptr) return kMissing;
  long err = findInk(doc, drawing, group, info);
  if (err == 0 && *info == nullptr) err = kMissing;
  return err;
}

struct LineRuleEdit {
  Edr *doc;
  Edr_Object *group;
  InkML_Info *info;
};

// A 16.16 fraction as an 8-bit opacity.
int32_t opacityOf(int32_t fraction) {
  int64_t o = (int64_t{fraction} * 255) >> 16;
  return o < 0 ? 0 : o > 255 ? 255 : static_cast<int32_t>(o);
}

// EMU as a 16.16 length, rounded to nearest.
int32_t lengthOfEmu(int32_t emu) {
  int64_t scaled = int64_t{emu} * 0x10000;
  int64_t q = scaled >= 0 ? (scaled + kEmuPerInch / 2) / kEmuPerInch : -((-scaled + kEmuPerInch / 2) / kEmuPerInch);
  return static_cast<int32_t>(q);
}

long applyLineProperty(Edr_Style_Property *property, int, void *data, int *) {
  auto *edit = static_cast<LineRuleEdit *>(data);
  long err = 0;
  switch (property->id) {
    case P::Edr_Style_PropertyType_Drawing_lineColor:
      if (property->value != V::Edr_Style_PropertyValue_Kind_Color) return 0;
      err = Inkml_Info_changeBrushColour(edit->info, Edr_Style_Color_getRgba(&property->data.color));
      break;
    case P::Edr_Style_PropertyType_Drawing_lineOpacity:
      if (property->value != V::Edr_Style_PropertyValue_Kind_Number) return 0;
      err = Inkml_Info_changeBrushOpacity(edit->info, opacityOf(property->data.number));
      break;
    case P::Edr_Style_PropertyType_Drawing_lineWidth: {
      if (property->value != V::Edr_Style_PropertyValue_Kind_Number) return 0;
      int32_t width = lengthOfEmu(property->data.number);
      err = Inkml_Info_changeBrushSize(edit->info, width, width);
      break;
    }
    default:
      return 0;
  }
  if (err == 0) err = regenerate(edit->doc, edit->group, edit->info);
  return err;
}

}  // namespace

long Edr_Obj_insertInkInGroup(Edr *doc, Edr_Object *parent, Wasp_Path *path, int32_t width, int32_t height,
                              uint32_t colour, int32_t tip, int32_t rasterOp) {
  if (doc == nullptr || parent == nullptr || path == nullptr) return kMissing;
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(doc, "drawingInk", &atom);
  Handle drawing(doc);
  if (err == 0) err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, atom, &drawing.object);
  if (err == 0) err = Edr_Obj_setGroupManager(doc, drawing.object, Edr_ManagerType_Drawing, nullptr);
  if (err != 0) return err;
  dressDrawing(doc, drawing.object, path);
  Handle ink(doc);
  if ((err = Edr_Dict_addCharString(doc, "inkML", &atom)) != 0) return err;
  if ((err = Edr_Primitive_group(doc, drawing.object, Edr_InsertPosition_LastChild, atom, &ink.object)) != 0)
    return err;
  InkML_Info *info = nullptr;
  err = Inkml_Info_create(&info);
  if (err == 0) err = Inkml_Info_setBrush(info, width, height, colour, tip, rasterOp);
  if (err == 0 && InkML_Info_setPath(info, path) == 1) {
    err = InkML_Info_emitIntoEdrGroup(info, doc, ink.object);
    if (err == 0)
      err = Edr_Obj_setPrivData(doc, ink.object, info, InkML_Info_opaqueDataCopier, InkML_Info_opaqueDataDumper,
                                InkML_Info_opaqueDataDestructor);
    if (err == 0) info = nullptr;
  }
  Inkml_Info_destroy(&info);
  return err;
}

long Edr_Drawing_getInkMlInfo(Edr *doc, Edr_Object *drawing, InkML_Info **info) {
  if (info != nullptr) *info = nullptr;
  if (doc == nullptr || drawing == nullptr || info == nullptr) return kMissing;
  Handle group(doc);
  return findInk(doc, drawing, group, info);
}

long Edr_Drawing_setInkLineRule(Edr *doc, Edr_Object *drawing, Edr_StyleRule *rule) {
  if (rule == nullptr) return kMissing;
  Handle group(doc);
  InkML_Info *info = nullptr;
  long err = inkForEdit(doc, drawing, group, &info);
  if (err != 0) return err;
  LineRuleEdit edit{doc, group.object, info};
  return Edr_StyleRule_foreachProperty(rule, applyLineProperty, &edit);
}

long Edr_Drawing_setInkSize(Edr *doc, Edr_Object *drawing, int32_t width, int32_t height) {
  Handle group(doc);
  InkML_Info *info = nullptr;
  long err = inkForEdit(doc, drawing, group, &info);
  // A dot has no size to change: nothing is drawn again.
  if (err != 0 || InkML_Info_isDot(info)) return err;
  if ((err = InkML_Info_changeSize(info, width, height)) != 0) return err;
  return regenerate(doc, group.object, info);
}

long Edr_Drawing_scaleInk(Edr *doc, Edr_Object *drawing, int32_t xFactor, int32_t yFactor) {
  Handle group(doc);
  InkML_Info *info = nullptr;
  long err = inkForEdit(doc, drawing, group, &info);
  if (err == 0) err = InkML_Info_changeScale(info, xFactor, yFactor);
  if (err == 0) err = regenerate(doc, group.object, info);
  return err;
}

int Edr_Drawing_isInkDot(Edr *doc, Edr_Object *drawing) {
  if (doc == nullptr || drawing == nullptr || Edr_Drawing_isGroupShape(doc, drawing)) return 0;
  Handle group(doc);
  InkML_Info *info = nullptr;
  if (findInk(doc, drawing, group, &info) != 0) return 0;
  return InkML_Info_isDot(info);
}
