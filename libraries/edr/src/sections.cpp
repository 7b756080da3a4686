// Sections: their numbers and the marking of changed sections before a layout pass.
#include "edr/sections.h"

#include "document_internal.h"

namespace {

Edr_GroupData *groupData(Edr_Object *obj) { return static_cast<Edr_GroupData *>(Edr_Object_payload(obj)); }

}  // namespace

long Edr_Obj_getSectionNumber(Edr *doc, Edr_Object *obj, int32_t *index) {
  if (doc == nullptr || obj == nullptr || index == nullptr) return edr_err::kBadArgument;
  *index = -1;
  Edr_readLockDocument(doc);
  long err = 0;
  Edr_Object *root = doc->root;
  if (obj == root) {
    err = edr_err::kBadState;
  } else {
    Edr_Object *section = obj;
    while (section->parent != nullptr && section->parent != root) section = section->parent;
    if (section->parent != root) {
      err = edr_err::kNoSuchChild;
    } else {
      int32_t n = 0;
      for (Edr_Object *c = groupData(root)->firstChild; c != nullptr && c != section; c = c->next) n++;
      *index = n;
    }
  }
  Edr_readUnlockDocument(doc);
  return err;
}

long Edr_detectChangedSections(Edr *doc) {
  if (doc == nullptr) return 0;
  if (Edr_writeLockDocument(doc) != 0) return 0;
  // Every section is laid out again.
  for (Edr_Object *c = groupData(doc->root)->firstChild; c != nullptr; c = c->next)
    Edr_Object_setHeaderBits(c, edr_hdr::kChanged);
  Edr_writeUnlockDocument(doc);
  return 0;
}
