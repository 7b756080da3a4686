// VML attributes: a kind byte, a flags byte and NUL-separated attribute names and values, parsed into an
// object record under the root group (with shape types made from the same attributes) and an optional
// coordinate group, then fed to the child-element parsers and to every value reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "vml/vml_obj.h"
#include "xml/ooxml_tags.h"

namespace {

constexpr uint8_t kFlagShapeType = 1;   // register a shape type of the same attributes first
constexpr uint8_t kFlagCoordGroup = 2;  // parse inside a group of the same attributes
constexpr uint8_t kFlagInchGroup = 4;   // parse inside a 2 by 1 inch group of coordinate size 1000 by 500

void values(const char *text) {
  Edr_Style_Color colour{10, 20, 30, 40};
  parseST_ColorType(text, &colour);
  int64_t *list = nullptr;
  int32_t count = 0;
  const char *end = nullptr;
  if (Vml_parseNumbersList(nullptr, text, &end, &list, &count) == 0 && count < 0) __builtin_trap();
  Pal_Mem_free(list);
  int32_t unit = 0;
  (void)getLength(text, 64, &unit);
  if (unit < 0 || unit > 6) __builtin_trap();
  (void)getDegree(text);
  Vml_Point p{0, 0};
  getPoint(text, 0, &unit, &p);
  getPoint(text, 1, &unit, &p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint32_t kind = 0x22000000u + data[0] % 19;
  uint8_t flags = data[1];
  std::vector<std::string> strings;
  std::string current;
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0) {
      strings.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  strings.push_back(current);
  std::vector<const char *> atts;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    atts.push_back(strings[i].c_str());
    atts.push_back(strings[i + 1].c_str());
  }
  atts.push_back(nullptr);

  char office[] = "o";
  char rel[] = "r";
  char *prefixes[Ooxml_NamespaceCount] = {};
  prefixes[Ooxml_Ns_VmlOffice] = office;
  prefixes[Ooxml_Ns_Relationships] = rel;

  Vml_Obj *root = nullptr;
  if (Vml_Obj_create(Vml_Kind_Group, &root) != 0) return 0;
  if (flags & kFlagShapeType) {
    Vml_Obj *type = nullptr;
    if (Vml_Obj_create(Vml_Kind_ShapeType, &type) == 0) {
      if (Vml_Group_addShapeType(&root->u.group, type) != 0)
        Vml_Obj_cleanup(nullptr, type);
      else
        (void)Vml_Obj_parseAtts(type, root, root, atts.data(), prefixes);
    }
  }
  Vml_Obj *parent = root;
  if (flags & (kFlagCoordGroup | kFlagInchGroup)) {
    Vml_Obj *group = nullptr;
    if (Vml_Obj_create(Vml_Kind_Group, &group) == 0) {
      if (Vml_Group_addChild(&root->u.group, group) != 0) {
        Vml_Obj_cleanup(nullptr, group);
      } else {
        parent = group;
        if (flags & kFlagCoordGroup) (void)Vml_Obj_parseAtts(group, root, root, atts.data(), prefixes);
        if (flags & kFlagInchGroup) {
          group->width = 0x20000;
          group->height = 0x10000;
          group->coordWidth = 1000;
          group->coordHeight = 500;
        }
      }
    }
  }
  Vml_Obj *object = nullptr;
  if (Vml_Obj_create(kind, &object) == 0) {
    if (Vml_Group_addChild(&parent->u.group, object) != 0) {
      Vml_Obj_cleanup(nullptr, object);
    } else {
      (void)Vml_Obj_parseAtts(object, parent, root, atts.data(), prefixes);
      Vml_parseTextWrapping(object, atts.data());
      Vml_parseClientData(object, atts.data());
      Vml_parseTextBox(object, atts.data());
      if (object->kind == Vml_Kind_Polyline && object->u.polyline.count < 0) __builtin_trap();
      if ((object->kind == Vml_Kind_Shape || object->kind == Vml_Kind_ShapeType) && object->u.shape.adjustCount < 0)
        __builtin_trap();
      for (int32_t i = 0; i < 10; ++i) (void)Vml_getAdjValue(object, i);
    }
  }
  for (size_t i = 1; i < strings.size(); i += 2) values(strings[i].c_str());
  Vml_Obj_cleanup(nullptr, root);
  return 0;
}
