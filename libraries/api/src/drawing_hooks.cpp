// The drawing model's queries as the DrawingML handlers reach them: each takes the tree's read lock and
// hands its object back claimed, since the handlers call between their own tree operations.
#include "drawing_hooks.h"

#include "drawing/drawingqueries.h"
#include "drawingml/drawingml_hooks.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// The object, claimed for the caller; NULL when there is none or the claim fails.
Edr_Object *claimed(Edr *doc, Edr_Object *object) {
  return object != nullptr && Edr_Object_claimReference(doc, object) == 0 ? object : nullptr;
}

template <Edr_Object *(*Query)(Edr *, Edr_Object *)>
Edr_Object *lockedGroupQuery(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || Edr_readLockDocument(doc) != 0) return nullptr;
  Edr_Object *found = claimed(doc, Query(doc, object));
  Edr_readUnlockDocument(doc);
  return found;
}

long masterSlideFromDrawing(Edr *doc, Edr_Object *drawing, Edr_Object **master) {
  *master = nullptr;
  if (doc == nullptr) return 0;
  if (long err = Edr_readLockDocument(doc); err != 0) return err;
  Edr_Object *found = nullptr;
  long err = Edr_Drawing_masterSlideFromDrawing(doc, drawing, &found);
  if (err == 0 && found != nullptr) {
    err = Edr_Object_claimReference(doc, found);
    if (err == 0) *master = found;
  }
  Edr_readUnlockDocument(doc);
  return err;
}

long getPartName(Edr *doc, Edr_Object *object, char16_t **partName) {
  *partName = nullptr;
  if (doc == nullptr) return 0;
  if (long err = Edr_readLockDocument(doc); err != 0) return err;
  const char16_t *part = Edr_Drawing_getPartName(doc, object);
  long err = 0;
  if (part != nullptr) {
    *partName = ustrdup(part);
    if (*partName == nullptr) err = 1;
  }
  Edr_readUnlockDocument(doc);
  return err;
}

}  // namespace

void Wenax_installDrawingHooks(void) {
  Drawingml_Hooks hooks = *Drawingml_getHooks();
  hooks.parentPlaceholder = Edr_Drawing_parentPlaceholder;
  hooks.groupGetDrawing = lockedGroupQuery<Edr_Drawing_groupGetDrawing>;
  hooks.groupGetSlide = lockedGroupQuery<Edr_Drawing_groupGetSlide>;
  hooks.masterSlideFromDrawing = masterSlideFromDrawing;
  hooks.getPartName = getPartName;
  Drawingml_installHooks(&hooks);
}
