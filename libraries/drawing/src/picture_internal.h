// What the picture sources share: the tree lock guards, claimed handles and owned rules, the walk over a
// group's subtree, and 16.16 scaling.
#pragma once

#include <cstdint>

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/stylerule.h"
#include "locks_internal.h"
#include "pal/saturate.h"

namespace drawing_picture {

using TreeRead = drawing::ReadLock;
using TreeWrite = drawing::WriteLock;

// A claimed handle, released when the scope ends unless handed on.
class Handle {
 public:
  explicit Handle(Edr *doc) : doc_(doc) {}
  ~Handle() { Edr_Obj_releaseHandle(doc_, obj_); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  Edr_Object *get() const { return obj_; }
  Edr_Object **out() { return &obj_; }
  Edr_Object *release() {
    Edr_Object *o = obj_;
    obj_ = nullptr;
    return o;
  }

 private:
  Edr *doc_;
  Edr_Object *obj_ = nullptr;
};

// An owned rule.
class Rule {
 public:
  Rule() = default;
  ~Rule() { Edr_StyleRule_destroy(rule_); }
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  Edr_StyleRule *get() const { return rule_; }
  Edr_StyleRule **out() { return &rule_; }
  Edr_StyleRule *release() {
    Edr_StyleRule *r = rule_;
    rule_ = nullptr;
    return r;
  }

 private:
  Edr_StyleRule *rule_ = nullptr;
};

// The object after cur in a depth-first walk of top's subtree, NULL after the last; the caller holds the
// read lock.
inline Edr_Object *nextInSubtree(Edr_Object *cur, const Edr_Object *top) {
  if (Edr_getObjectType(cur) == Edr_ObjectType_Group && Edr_getFirstObjectInGroup(cur) != nullptr)
    return Edr_getFirstObjectInGroup(cur);
  while (cur != top && cur != nullptr) {
    if (Edr_Object *next = Edr_getNextObjectInGroup(cur)) return next;
    cur = Edr_getParentObject(cur);
  }
  return nullptr;
}

// v × f in 16.16, rounded to nearest.
inline int32_t scaleRounded(int32_t v, int32_t f) { return pal::saturate32((int64_t{v} * f + 0x8000) >> 16); }

}  // namespace drawing_picture
