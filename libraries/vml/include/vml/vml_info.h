// The VML reader's record: what one part's reader holds (the document, the namespace prefixes, the package
// and relationships of the part, the root group and the three stacks of open elements).
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_StyleRule;
struct Opc;
struct Opc_Rels;
struct Vml_Obj;

// Tag ids of the open elements.
struct Vml_StackType {
  int32_t count;
  int32_t free;
  uint32_t *data;
};

// Objects of the open drawing elements, or the pending drawings.
struct Vml_StackObj {
  int32_t count;
  int32_t free;
  Vml_Obj **data;
};

struct Vml_Info {
  WenaxContext *context;
  Edr *document;
  Edr_StyleRule *styleRule;  // receives the page background; cleared at the end of every v:background
  char **prefixes;           // the part's 35 namespace prefixes, owned by the caller
  Opc *package;
  Opc_Rels *relationships;
  Vml_Obj *root;
  Vml_StackType types;
  Vml_StackObj objects;
  Vml_StackObj pending;
};
