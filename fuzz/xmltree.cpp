// The opaque XML tree: filled from the walker's events as an importer keeps a piece it does not read, then
// replayed and cloned.
#include "fuzz_support.h"

#include <cstring>

#include "xml/xml_walk.h"
#include "xml/xmltree.h"

namespace {

long start(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *) {
  auto *tree = static_cast<XmlTree *>(Xml_Walk_getUserData(walk));
  // A second root or an event the tree refuses ends the walk, as it ends an importer's copy.
  if (XmlTree_startElement(tree, nullptr, node->name.text, node->attributes) != 0) *stop = 1;
  return 0;
}
long end(Xml_Walk *walk, Xml_Walk_Node *, int32_t *stop) {
  if (XmlTree_endElement(static_cast<XmlTree *>(Xml_Walk_getUserData(walk))) != 0) *stop = 1;
  return 0;
}
long text(Xml_Walk *walk, Xml_Walk_Node *, const char *bytes, int32_t length) {
  XmlTree_charData(static_cast<XmlTree *>(Xml_Walk_getUserData(walk)), bytes, length);
  return 0;
}

int64_t onStart(void *sum, const char *, const char *name, const char **attributes) {
  *static_cast<size_t *>(sum) += std::strlen(name);
  for (const char **a = attributes; a != nullptr && *a != nullptr; a += 2) *static_cast<size_t *>(sum) += std::strlen(a[1]);
  return 0;
}
int64_t onEnd(void *sum) {
  ++*static_cast<size_t *>(sum);
  return 0;
}
int64_t onText(void *sum, const char *, int32_t length) {
  *static_cast<size_t *>(sum) += size_t(length);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  XmlTree *tree = nullptr;
  if (XmlTree_create(&tree) != 0) return 0;
  Xml_Walk *walk = nullptr;
  if (Xml_Walk_createWithCustomNS(&walk) == 0) {
    Xml_Walk_registerStartElementEvent(walk, start);
    Xml_Walk_registerEndElementEvent(walk, end);
    Xml_Walk_registerCharDataEvent(walk, text);
    Xml_Walk_setUserData(walk, tree);
    Xml_Walk_parse(walk, reinterpret_cast<const char *>(data), size, 1);
    Xml_Walk_destroy(walk);
  }
  size_t sum = 0;
  XmlTree_iterate(tree, onStart, onEnd, onText, &sum);
  XmlTree *copy = nullptr;
  if (XmlTree_clone(tree, &copy) == 0) {
    XmlTree_iterate(copy, onStart, onEnd, onText, &sum);
    XmlTree_destroy(copy);
  }
  XmlTree_destroy(tree);
  return 0;
}
