// Scope owners the DrawingML text and table readers share: a claimed object handle, a style rule not yet
// handed on, and an engine allocation.
#pragma once

#include "edr/edr.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

namespace drml {

// Releases the claimed handle.
struct Claimed {
  Edr *document;
  Edr_Object *object = nullptr;
  explicit Claimed(Edr *d) : document(d) {}
  ~Claimed() { Edr_Obj_releaseHandle(document, object); }
  Claimed(const Claimed &) = delete;
  Claimed &operator=(const Claimed &) = delete;
};

// Destroys the rule unless it was handed on.
struct OwnedRule {
  Edr_StyleRule *rule = nullptr;
  OwnedRule() = default;
  OwnedRule(const OwnedRule &) = delete;
  OwnedRule &operator=(const OwnedRule &) = delete;
  ~OwnedRule() { Edr_StyleRule_destroy(rule); }
  Edr_StyleRule *release() {
    Edr_StyleRule *r = rule;
    rule = nullptr;
    return r;
  }
  long create() { return Edr_StyleRule_create(&rule); }
};

// Frees an engine allocation at the end of its scope.
template <class T>
struct Owned {
  T *pointer = nullptr;
  Owned() = default;
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { Pal_Mem_free(pointer); }
};

}  // namespace drml
