// VML object records: creation with the initial values, clean-up, and the group record's lists.
#include <cstring>

#include "edr/edr.h"
#include "edr/style.h"
#include "pal/mem.h"
#include "url/url.h"
#include "vml/vml_obj.h"

namespace {

// Builds and frees records that form an ownership tree: a group owns its children and shape types,
// and cleaning it up goes through freeList back into Vml_Obj_cleanup for each of them. A new
// record belongs to its creator until a group's list accepts it. Creation zeroes the record first,
// and clean-up relies on that to free one that was only partly filled.
constexpr int32_t kGroupBlock = 5;
// In 16.16 inches: 0.75 / 72 × 65,536 = 682.67, rounded to 683.
constexpr int32_t kDefaultStrokeWeight = 683;  // 0.75 point
constexpr int32_t kDefaultArcSize = 0x3333;    // 0.2 of the shorter side
// 0x2000 is 8,192, and 8,192 / 65,536 is an eighth of an inch.
constexpr int32_t kEighthInch = 0x2000;

// Appends to a list that grows in blocks of five entries; the capacity follows from the count.
long appendEntry(Vml_Obj ***list, int32_t *count, Vml_Obj *entry) {
  // A count that is a multiple of five means the array is full or not yet made, so it is resized
  // at 0, 5, 10 and so on. This holds only while counts grow one at a time or go back to zero
  // together with the list.
  if (*count % kGroupBlock == 0) {
    if (*count > INT32_MAX - kGroupBlock) return 1;
    auto *grown = static_cast<Vml_Obj **>(Pal_Mem_realloc(*list, sizeof(Vml_Obj *) * size_t(*count + kGroupBlock)));
    // The list and count are unchanged on failure, and the entry still belongs to the caller.
    if (grown == nullptr) return 1;
    *list = grown;
  }
  (*list)[(*count)++] = entry;
  return 0;
}

// Resets the list to empty, so it can be filled again or freed a second time without effect.
void freeList(Edr *document, Vml_Obj ***list, int32_t *count) {
  for (int32_t i = 0; i < *count; ++i) Vml_Obj_cleanup(document, (*list)[i]);
  Pal_Mem_free(*list);
  *list = nullptr;
  *count = 0;
}

}  // namespace

long Vml_Obj_create(uint32_t kind, Vml_Obj **out) {
  if (out == nullptr) return 16;
  *out = nullptr;
  auto *o = static_cast<Vml_Obj *>(Pal_Mem_calloc(1, sizeof(Vml_Obj)));
  if (o == nullptr) return 1;
  o->kind = kind;
  o->defaultUnit = Vml_Unit_Pixel;
  o->wrapDistanceLeft = kEighthInch;
  o->wrapDistanceRight = kEighthInch;
  o->position = Edr_Style_PropertyValue_Static;
  o->horizontalRelative = Edr_Style_PropertyValue_Column;
  o->verticalRelative = Edr_Style_PropertyValue_Paragraph;
  o->wrapSide = Edr_Style_PropertyValue_BothSides;
  o->textAnchor = Edr_Style_PropertyValue_Top;
  o->coordWidth = 1000;
  o->coordHeight = 1000;
  // A group draws nothing itself, so it keeps no opacity, outline or interior of its own.
  if (kind != Vml_Kind_Group) {
    o->opacity = 0x10000;
    o->stroked = 1;
    o->strokeColour = Edr_Style_Color{0, 0, 0, 255};
    o->strokeWeight = kDefaultStrokeWeight;
    o->filled = 1;
    o->fillColour = Edr_Style_Color{255, 255, 255, 255};
  }
  o->joinStyle = Edr_Style_PropertyValue_Round;
  o->startArrowLength = o->endArrowLength = 1;
  o->startArrowWidth = o->endArrowWidth = 1;
  o->fill.colour = Edr_Style_Color{255, 255, 255, 255};
  o->fill.colour2 = Edr_Style_Color{255, 255, 255, 255};
  o->fill.on = 1;
  o->insetLeft = o->insetTop = o->insetRight = o->insetBottom = -1;
  if (kind == Vml_Kind_Arc) {
    o->u.arc.startAngle = 0;
    // 90 degrees in 16.16, giving a quarter turn from the start angle of 0.
    o->u.arc.endAngle = 90 * 0x10000;
  } else if (kind == Vml_Kind_RoundRect) {
    o->u.arcSize = kDefaultArcSize;
  }
  *out = o;
  return 0;
}

// Frees a record with everything it owns; null is accepted. The document is needed to release the
// handles of the text box content and text group.
void Vml_Obj_cleanup(Edr *document, Vml_Obj *object) {
  if (object == nullptr) return;
  Pal_Mem_free(object->id);
  Pal_Mem_free(object->spid);
  if (object->fillPicture != nullptr) Url_destroy(object->fillPicture);
  Pal_Mem_free(object->formulas);
  Pal_Mem_free(object->imageSource);
  Pal_Mem_free(object->imageRelId);
  Pal_Mem_free(object->fill.colours);
  if (object->textboxContent != nullptr) Edr_Obj_releaseHandle(document, object->textboxContent);
  if (object->textGroup != nullptr) Edr_Obj_releaseHandle(document, object->textGroup);
  // The data in u depends on the kind, so the kind must stay as Vml_Obj_create set it for the
  // right pointers to be freed.
  switch (object->kind) {
    case Vml_Kind_Polyline:
      Pal_Mem_free(object->u.polyline.points);
      break;
    case Vml_Kind_Group:
      Vml_Group_cleanup(document, &object->u.group);
      break;
    case Vml_Kind_Shape:
    case Vml_Kind_ShapeType:
      Pal_Mem_free(object->u.shape.typeReference);
      Pal_Mem_free(object->u.shape.path);
      Pal_Mem_free(object->u.shape.adjust);
      Pal_Mem_free(object->u.shape.textboxRect);
      break;
    default:
      break;
  }
  Pal_Mem_free(object);
}

void Vml_updateObjPosition(Vml_Obj *object, int32_t x, int32_t y) {
  if (object == nullptr) return;
  object->marginLeft = x;
  object->marginTop = y;
}

// On success the group owns the child and frees it; on any error the caller still does.
long Vml_Group_addChild(Vml_Group *group, Vml_Obj *child) {
  if (group == nullptr) return 16;
  return appendEntry(&group->children, &group->childCount, child);
}

long Vml_Group_addShapeType(Vml_Group *group, Vml_Obj *shapeType) {
  if (group == nullptr) return 16;
  return appendEntry(&group->shapeTypes, &group->shapeTypeCount, shapeType);
}

// Compares ids exactly, case included, and returns the first match, so of two types with the same
// id the earlier one wins. The group keeps ownership of the result.
Vml_Obj *Vml_Group_getShapeType(const Vml_Group *group, const char *name) {
  if (group == nullptr || name == nullptr) return nullptr;
  for (int32_t i = 0; i < group->shapeTypeCount; ++i) {
    Vml_Obj *t = group->shapeTypes[i];
    if (t != nullptr && t->id != nullptr && std::strcmp(t->id, name) == 0) return t;
  }
  return nullptr;
}

// Empties both lists but does not free the group itself, which is stored inside its record.
void Vml_Group_cleanup(Edr *document, Vml_Group *group) {
  if (group == nullptr) return;
  freeList(document, &group->children, &group->childCount);
  freeList(document, &group->shapeTypes, &group->shapeTypeCount);
}

// Frees the children only; the shape types stay available for lookup.
void Vml_Group_releaseChild(Edr *document, Vml_Group *group) {
  if (group == nullptr) return;
  freeList(document, &group->children, &group->childCount);
}
