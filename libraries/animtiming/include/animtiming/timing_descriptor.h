// The shapes of the timing schema's constant descriptors and of the records its node records are made of.
#pragma once

#include <cstdint>

// The kind word of a member descriptor: what lies at the member's place in its node record.
enum : uint32_t {
  Pptx_MemberKind_Attribute = 0,      // the value itself
  Pptx_MemberKind_AttributeList = 1,  // a list record of values
  Pptx_MemberKind_Inline = 2,         // the child's node record, embedded
  Pptx_MemberKind_Pointer = 3,        // a pointer to a separately allocated child node
  Pptx_MemberKind_ElementList = 4,    // a list record of node records
};

// An attribute type: its name only; its identity is its address.
struct Pptx_AttrType {
  const char *name;
};

// A member of an element type. type is a Pptx_ElemType for kinds 2 to 4 and a Pptx_AttrType for kinds 0 and 1;
// offset is the place of the member's field within the node record. Its index in the table is its presence bit.
struct Pptx_ElemChild {
  const char *name;
  uint32_t kind;
  const void *type;
  uint64_t offset;
};

// An element type with its member table.
struct Pptx_ElemType {
  const char *name;
  const Pptx_ElemChild *members;
  uint64_t count;
};

// The list record of attribute and element lists: items lie stride bytes apart in an owned array.
struct Pptx_List {
  uint32_t count;
  uint64_t stride;
  void *items;
};

// The value of ST_TLTime and ST_TLTimeAnimateValueTime: state 0 when a number was given, 1 for "indefinite".
struct Pptx_Time {
  uint32_t state;
  uint32_t number;
};
