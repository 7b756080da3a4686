// The hook table through which the DrawingML handlers reach the drawing model and the importers above them.
#include "drawingml/drawingml_hooks.h"

#include "drml_frames.h"

namespace {

// Holds no hooks until an install, so the wrappers below test their entry on each call and fall
// back to success or a null object.
Drawingml_Hooks g_hooks{};

}  // namespace

// The table is copied by value, so the caller's struct need not outlive the call; a null pointer
// puts the empty table back.
void Drawingml_installHooks(const Drawingml_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : Drawingml_Hooks{}; }

const Drawingml_Hooks *Drawingml_getHooks(void) { return &g_hooks; }

namespace drml {

const Drawingml_Hooks &hooks() { return g_hooks; }

long setSaveShapeTag(Edr *document, Edr_Object *group, uint32_t tagId) {
  return g_hooks.setSaveShapeTag != nullptr ? g_hooks.setSaveShapeTag(document, group, tagId) : 0;
}

// The output is cleared first, so without a hook the caller gets 0 with a null placeholder: none
// found, not an error.
long parentPlaceholder(Edr *document, Edr_Object *shape, Edr_Object **placeholder) {
  *placeholder = nullptr;
  return g_hooks.parentPlaceholder != nullptr ? g_hooks.parentPlaceholder(document, shape, placeholder) : 0;
}

Edr_Object *groupGetDrawing(Edr *document, Edr_Object *object) {
  return g_hooks.groupGetDrawing != nullptr ? g_hooks.groupGetDrawing(document, object) : nullptr;
}

Edr_Object *groupGetSlide(Edr *document, Edr_Object *object) {
  return g_hooks.groupGetSlide != nullptr ? g_hooks.groupGetSlide(document, object) : nullptr;
}

long masterSlideFromDrawing(Edr *document, Edr_Object *drawing, Edr_Object **master) {
  *master = nullptr;
  return g_hooks.masterSlideFromDrawing != nullptr ? g_hooks.masterSlideFromDrawing(document, drawing, master) : 0;
}

}  // namespace drml
