// What the PPT and PPTX editing share.
#include "edit_shared.h"

#include "edr/primitives.h"

// Works upwards with one destroy per pass, claiming the parent before its child goes, because
// afterwards the child can no longer lead to it.
long Presentation_Edit_destroyEmptied(Edr *doc, Edr_Object *object, Edr_Object *stop) {
  Edr_Object *current = nullptr;
  long err = Edr_Obj_claimHandle(doc, object, &current);
  while (err == 0 && current != nullptr) {
    Edr_Object *parent = nullptr;
    err = Edr_Obj_getParent(doc, current, &parent);
    if (err != 0) break;
    err = Edr_Obj_destroy(doc, current);
    current = nullptr;
    if (err == 0 && parent != nullptr && parent != stop && Edr_Obj_countChildren(doc, parent) == 0) {
      current = parent;
      // The claim has passed to current, so the release below must get null.
      parent = nullptr;
    }
    Edr_Obj_releaseHandle(doc, parent);
  }
  Edr_Obj_releaseHandle(doc, current);
  return err;
}
