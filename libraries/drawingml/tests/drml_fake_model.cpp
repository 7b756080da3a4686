// The tests' stand-in for the drawing model behind the DrawingML hooks.
#include "drml_fake_model.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "testsupport/testsupport.h"

#include <string>

namespace drml_test {

// Answers the DrawingML hooks from maps and group properties that a test fills in, and records the
// save tags and OLE objects passed to it. The hooks are plain functions that get no pointer to the
// model, so those that need its data reach it through this static, which the constructor sets and
// the destructor clears. One model may therefore live at a time. slide() builds on group(), which
// keeps a handle to the new group until the destructor releases it.
FakeModel *FakeModel::current = nullptr;

namespace {

// The object itself or its nearest ancestor typed "Slide", claimed.
Edr_Object *nearestSlide(Edr *document, Edr_Object *object) {
  uint32_t slide = 0;
  Edr_Dict_findCharString(document, "Slide", &slide);
  Edr_Object *at = nullptr;
  if (slide == 0 || Edr_Obj_claimHandle(document, object, &at) != 0) return nullptr;
  while (at != nullptr) {
    uint32_t type = 0;
    if (Edr_Obj_getGroupType(document, at, &type) == 0 && type == slide) return at;
    Edr_Object *parent = nullptr;
    // The parent is fetched while the child's handle is still held. Past the root, parent stays
    // null and ends the loop.
    Edr_Obj_getParent(document, at, &parent);
    Edr_Obj_releaseHandle(document, at);
    at = parent;
  }
  return nullptr;
}

long parentPlaceholder(Edr *document, Edr_Object *shape, Edr_Object **placeholder) {
  FakeModel &model = *FakeModel::current;
  auto found = model.placeholders.find(shape);
  Edr_Object *result = nullptr;
  if (found != model.placeholders.end()) {
    result = found->second;
  } else {
    // Shapes of the parse are in no map and inherit from the fallback; placeholders without an entry from none.
    bool placeholder = shape == model.fallbackPlaceholder;
    // Without this check the fallback would be its own parent. With A mapped to B, A answers B, B
    // answers none, and an unrelated C answers the fallback.
    for (const auto &entry : model.placeholders) placeholder = placeholder || entry.second == shape;
    result = placeholder ? nullptr : model.fallbackPlaceholder;
  }
  // No parent counts as success and leaves the out parameter unwritten, so the caller must have
  // initialised it.
  if (result == nullptr) return 0;
  return Edr_Obj_claimHandle(document, result, placeholder);
}

Edr_Object *groupGetSlide(Edr *document, Edr_Object *object) { return nearestSlide(document, object); }

long masterSlideFromDrawing(Edr *document, Edr_Object *drawing, Edr_Object **master) {
  auto found = FakeModel::current->masters.find(drawing);
  if (found == FakeModel::current->masters.end()) return 0;
  return Edr_Obj_claimHandle(document, found->second, master);
}

long getPartName(Edr *document, Edr_Object *object, char16_t **name) {
  return Edr_Obj_getW3CPropertyString(document, object, u"part", name);
}

long setSaveShapeTag(Edr *, Edr_Object *, uint32_t tag) {
  FakeModel::current->saveTags.push_back(tag);
  return 0;
}

long processOleObject(Ooxml_Context *, Edr_Object *, const char *shapeId, const char16_t *part) {
  FakeModel::current->oleObjects.push_back(std::string(shapeId) + " " + qz_test::utf8(part));
  return 0;
}

}  // namespace

FakeModel::FakeModel() {
  current = this;
  Drawingml_Hooks hooks{};
  hooks.parentPlaceholder = parentPlaceholder;
  // One function serves both lookups, since a drawing and its slide are the same group here.
  hooks.groupGetDrawing = groupGetSlide;
  hooks.groupGetSlide = groupGetSlide;
  hooks.masterSlideFromDrawing = masterSlideFromDrawing;
  hooks.getPartName = getPartName;
  hooks.setSaveShapeTag = setSaveShapeTag;
  hooks.processOleObject = processOleObject;
  Drawingml_installHooks(&hooks);
}

FakeModel::~FakeModel() {
  for (Edr_Object *group : held_) Edr_Obj_releaseHandle(document_, group);
  Drawingml_installHooks(nullptr);
  current = nullptr;
}

Edr_Object *FakeModel::slide(Edr *document, Edr_Object *parent, const char *id, const char *part) {
  Edr_Object *group = this->group(document, parent, nullptr);
  uint32_t type = 0;
  Edr_Dict_addCharString(document, "Slide", &type);
  Edr_Obj_setGroupType(document, group, type);
  if (id != nullptr && *id != 0) {
    std::u16string text = qz_test::utf16(id);
    Edr_Obj_setGroupIdString(document, group, text.c_str(), text.size());
  }
  if (part != nullptr) Edr_Obj_setW3CPropertyString(document, group, u"part", qz_test::utf16(part).c_str());
  return group;
}

Edr_Object *FakeModel::group(Edr *document, Edr_Object *parent, const char *type) {
  Edr_Object *group = nullptr;
  Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &group);
  if (type != nullptr) Edr_Obj_setW3CPropertyString(document, group, u"PlaceholderType", qz_test::utf16(type).c_str());
  // The destructor releases all held groups through the last document stored here, so the groups
  // of one model must belong to one document that outlives it.
  document_ = document;
  held_.push_back(group);
  return group;
}

}  // namespace drml_test
