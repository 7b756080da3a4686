// What the focus files share: the visual data of a document, its read locks as a guard, the widget state of
// a form control and the focus activations.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct Edr;
struct Edr_Object;
struct Edr_VisualData;
struct Edr_Layout_StaticObject;

namespace focus_internal {

Edr_VisualData *visualOf(Edr *document);

// The tree read lock and, unless asked not to, the visual-data read lock, for the guard's life.
class ReadLocks {
 public:
  explicit ReadLocks(Edr *document, bool visual = true);
  ~ReadLocks();
  ReadLocks(const ReadLocks &) = delete;
  ReadLocks &operator=(const ReadLocks &) = delete;

 private:
  Edr *doc_;
  bool tree_ = false;
  bool visual_ = false;
};

// The state word of a form control's widget; 6656 for a group that is no control, or no widget layer.
long widgetState(Edr_Object *group, uint32_t *state);
// 0 with the box when the object has a laid-out area to show the focus (or the document no visual data),
// 4105 when it has none.
long canSetFocus(Edr *document, Edr_Object *object, Edr_Layout_StaticObject *area, BoundingBox *box);
// A DOM event of the class and type for the object.
long sendActivation(Edr *document, Edr_Object *object, int32_t eventClass, int32_t type);

}  // namespace focus_internal
