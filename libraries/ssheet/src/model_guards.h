// Guards for what the worksheet builders claim or create in the document model, so that no failed step
// leaks a handle or a rule.
#pragma once

#include "edr/edr.h"
#include "edr/stylerule.h"

namespace ssheet_internal {

// A claimed object handle, released when the guard goes unless handed on.
class Claimed {
 public:
  explicit Claimed(Edr *doc) : doc_(doc) {}
  ~Claimed() { Edr_Obj_releaseHandle(doc_, object_); }
  Claimed(const Claimed &) = delete;
  Claimed &operator=(const Claimed &) = delete;
  Edr_Object *get() const { return object_; }
  // Releases what it holds and gives the slot for a function to fill.
  Edr_Object **slot() {
    Edr_Obj_releaseHandle(doc_, object_);
    object_ = nullptr;
    return &object_;
  }
  Edr_Object *release() {
    Edr_Object *o = object_;
    object_ = nullptr;
    return o;
  }

 private:
  Edr *doc_;
  Edr_Object *object_ = nullptr;
};

// A style rule not yet handed to a sheet.
class NewRule {
 public:
  NewRule() = default;
  ~NewRule() { Edr_StyleRule_destroy(rule_); }
  NewRule(const NewRule &) = delete;
  NewRule &operator=(const NewRule &) = delete;
  long create() { return Edr_StyleRule_create(&rule_); }
  Edr_StyleRule *get() const { return rule_; }
  // The slot that a sheet takes the rule from (and clears).
  Edr_StyleRule **slot() { return &rule_; }

 private:
  Edr_StyleRule *rule_ = nullptr;
};

}  // namespace ssheet_internal
