/*
 * Gathers claimed handles to a document's objects for tests. childObjects keeps the claims that
 * come with stepping from sibling to sibling, while GroupsByType walks everything below a root and
 * files a claim on each group under its type number. Both give handles back through the document
 * they came from, so that document must still exist then.
 */
#include "modeltest/groups.h"

#include "edr/edr.h"
#include "edr/groupdata.h"

namespace qz_test {

std::vector<Edr_Object *> childObjects(Edr *doc, Edr_Object *group) {
  std::vector<Edr_Object *> out;
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, group, &child);
  while (child != nullptr) {
    out.push_back(child);
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    child = next;
  }
  return out;
}

void releaseObjects(Edr *doc, const std::vector<Edr_Object *> &objects) {
  for (Edr_Object *o : objects) Edr_Obj_releaseHandle(doc, o);
}

void GroupsByType::collect(Edr *doc, Edr_Object *root) {
  drop(doc);
  walk(doc, root);
}

void GroupsByType::drop(Edr *doc) {
  for (auto &entry : groups_)
    for (Edr_Object *o : entry.second) Edr_Obj_releaseHandle(doc, o);
  groups_.clear();
}

void GroupsByType::walk(Edr *doc, Edr_Object *object) {
  Edr_Object *child = nullptr;
  Edr_Obj_getFirstChild(doc, object, &child);
  while (child != nullptr) {
    if (Edr_Obj_isGroup(doc, child)) {
      uint32_t type = 0;
      Edr_Obj_getGroupType(doc, child, &type);
      Edr_Object *held = nullptr;
      // The walk gives up its own claim on child below, so the map takes a second one that lasts
      // until drop().
      Edr_Obj_claimHandle(doc, child, &held);
      groups_[type].push_back(held);
      walk(doc, child);
    }
    Edr_Object *next = nullptr;
    Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
}

}  // namespace qz_test
