// A stand-in for the drawing model behind the DrawingML hook table, for the tests: slides and drawings are
// groups typed "Slide", part names are the groups' "part" strings, and masters and parent placeholders
// come from maps the test fills. Installed for the life of the object.
#pragma once

#include "drawingml/drawingml_hooks.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Edr;
struct Edr_Object;

namespace drml_test {

class FakeModel {
 public:
  FakeModel();
  ~FakeModel();
  FakeModel(const FakeModel &) = delete;
  FakeModel &operator=(const FakeModel &) = delete;

  // A group typed "Slide" with an id (none when empty) and a part name, as the last child of parent.
  Edr_Object *slide(Edr *document, Edr_Object *parent, const char *id, const char *part);
  // A group with a placeholder type (none for NULL), as the last child of parent. The model holds the
  // groups it makes until it goes.
  Edr_Object *group(Edr *document, Edr_Object *parent, const char *type);

  // The master of a drawing, and the placeholder a shape inherits from; shapes not in the map inherit
  // from fallbackPlaceholder.
  std::map<Edr_Object *, Edr_Object *> masters;
  std::map<Edr_Object *, Edr_Object *> placeholders;
  Edr_Object *fallbackPlaceholder = nullptr;
  // Every save tag recorded.
  std::vector<uint32_t> saveTags;
  // Calls of the legacy-picture hook: the VML shape id and the VML part name.
  std::vector<std::string> oleObjects;

  static FakeModel *current;

 private:
  Edr *document_ = nullptr;
  std::vector<Edr_Object *> held_;
};

}  // namespace drml_test
