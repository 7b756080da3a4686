// Building the document model from the DOM: groups and text at an insert position, closing the current
// group, the open and close build walk.
#include "xmldoc/xml_agent.h"

#include "edr/edr.h"
#include "edr/primitives.h"

namespace {

// Insert position of a new last child of a group.
constexpr int32_t kLastChild = 2;

}  // namespace

long Xml_Edr_StyledPrimitive_group(Edr *document, Edr_Object *parent, int32_t position, uint32_t typeAtom,
                                   Edr_Object **group) {
  return Edr_Primitive_group(document, parent, position, typeAtom, group);
}

long Xml_Edr_StyledPrimitive_text(Edr *document, Edr_Object *parent, int32_t position, uint32_t typeAtom,
                                  const char16_t *text, size_t length) {
  if (typeAtom == 0) return Edr_Primitive_text(document, parent, position, nullptr, text, length);
  Edr_Object *group = nullptr;
  long err = Edr_Primitive_group(document, parent, position, typeAtom, &group);
  if (err != 0) return err;
  err = Edr_Primitive_text(document, group, kLastChild, nullptr, text, length);
  Edr_Obj_releaseHandle(document, group);
  return err;
}

long Xml_Edr_Group_release(Xml_Context *state) {
  Edr_Object *closed = state->currentGroup;
  Edr_Object *parent = nullptr;
  long err = Edr_Obj_getParent(state->document, closed, &parent);
  if (err != 0) return err;
  // The parent stays current on the handle claimed when it was opened (or the caller's, for the group the
  // agent was given); the lookup's own claim is given back.
  state->currentGroup = parent;
  Edr_Obj_releaseHandle(state->document, closed);
  Edr_Obj_releaseHandle(state->document, parent);
  return 0;
}

int64_t Xml_Edr_build(Xml_Dom_Node *node, Xml_Context *state, Xml_Dom_Visitor open, Xml_Dom_Visitor close) {
  return Xml_Dom_Node_openclosevisit(&node, state, open, close);
}
