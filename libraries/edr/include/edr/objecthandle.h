// A claimed object handle of a document, released when it goes: `out()` is where a call that claims a handle
// puts it, `get()` reads it.
#pragma once

#include "edr/edr.h"

namespace edr {

class ObjectHandle {
 public:
  explicit ObjectHandle(Edr *doc) : doc_(doc) {}
  ~ObjectHandle() { Edr_Obj_releaseHandle(doc_, object_); }
  ObjectHandle(const ObjectHandle &) = delete;
  ObjectHandle &operator=(const ObjectHandle &) = delete;
  Edr_Object **out() { return &object_; }
  Edr_Object *get() const { return object_; }

 private:
  Edr *doc_;
  Edr_Object *object_ = nullptr;
};

}  // namespace edr
