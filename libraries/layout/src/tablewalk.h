// What the walks over a table's groups share: the stack guard of their recursion, a style released on every
// way out, the state's hidden flag
// set inside a hidden group, and a pass over a group's child groups each with its computed style.
#pragma once

#include <cstdint>

#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/stylecontext.h"
#include "layout/errors.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tablegrid.h"
#include "layout/walk.h"
#include "pal/thread.h"

namespace layout_internal {

// The recursive walks stop where the thread's stack is nearly used up, reporting event 36 (whose result is
// theirs) instead of going deeper.
inline bool stackNearlyUsed(Layout_State *state, long *result) {
  if (Pal_Thread_stackSafe(state->engine, Pal_Thread_self())) return false;
  *result = Edr_Event_dispatchInfo(state->document, kLayout_InfoBlockSkipped, 0);
  return true;
}

struct StyleGuard {
  Edr_Style_Context *style = nullptr;
  StyleGuard() = default;
  explicit StyleGuard(Edr_Style_Context *s) : style(s) {}
  ~StyleGuard() { Edr_Style_Context_destroy(style); }
  StyleGuard(const StyleGuard &) = delete;
  StyleGuard &operator=(const StyleGuard &) = delete;
};

// The style a cell is laid out with: its own, or a private copy with its column's style merged in, which the
// guard holds. Most tables give their columns no style: the cell's own is used without a reference.
inline long cellStyle(Edr_Object *table, Edr_Object *cell, Edr_Style_Context *style, int32_t column, StyleGuard *own,
                      Edr_Style_Context **out) {
  *out = style;
  if (style == nullptr) return layout_err::kBadArgument;
  if (columnStyleOf(table, style, column) == nullptr) return 0;
  own->style = Edr_Style_Context_newRef(style);
  if (long err = addColumnSpecificStyling(table, cell, &own->style, column); err != 0) return err;
  *out = own->style;
  return 0;
}

class HiddenScope {
 public:
  HiddenScope(Layout_State *state, const Edr_Style_Context *style) : state_(state), saved_(state->blockFlags) {
    int inherited = (saved_ & layout_block::kHidden) ? 1 : 0;
    if (Layout_Style_isHidden(style, 0, inherited)) state_->blockFlags |= layout_block::kHidden;
  }
  ~HiddenScope() {
    state_->blockFlags = (state_->blockFlags & ~layout_block::kHidden) | (saved_ & layout_block::kHidden);
  }
  HiddenScope(const HiddenScope &) = delete;
  HiddenScope &operator=(const HiddenScope &) = delete;

 private:
  Layout_State *state_;
  uint32_t saved_;
};

// Calls visit(child, style of the child, its Display) for each child group in order; the first error (of
// a style or of visit) ends the pass. visit sets *stop to end it early without an error.
template <class Visit>
long forEachChildGroup(Edr *doc, Edr_Object *group, Edr_Style_Context *style, Visit visit) {
  for (Edr_Object *child = Edr_getFirstObjectInGroup(group); child != nullptr;
       child = Edr_getNextObjectInGroup(child)) {
    if (Edr_getObjectType(child) != Edr_ObjectType_Group) continue;
    StyleGuard own;
    if (long err = Edr_Style_Context_create(doc, &own.style, style, child); err != 0) return err;
    bool stop = false;
    uint16_t display = Edr_Style_getProperty(own.style, Edr_Style_PropertyType_Display, nullptr, nullptr);
    if (long err = visit(child, own.style, display, &stop); err != 0) return err;
    if (stop) break;
  }
  return 0;
}

// A footer row group met in a walk goes after the other rows: walk(its style) for it when there is one.
template <class Walk>
long walkFooter(Edr *doc, Edr_Object *footer, Edr_Style_Context *style, Walk walk) {
  if (footer == nullptr) return 0;
  StyleGuard own;
  if (long err = Edr_Style_Context_create(doc, &own.style, style, footer); err != 0) return err;
  return walk(own.style);
}

}  // namespace layout_internal
