// The open-table stack over the container tree.
#include "html/tables.h"

#include "pal/mem.h"

namespace {
// Each open table's node holds a zeroed record of this size, which is freed along with the node.
constexpr size_t kRecordBytes = 4;
}  // namespace

long Html_Tables_construct(Html_TableStack *stack) {
  *stack = nullptr;
  return 0;
}

// The new node takes the old top as its child, so the stack pointer is the innermost table and its
// first child the next one out. After pushing A and then B it points to B, with A beneath. On
// failure the stack is unchanged.
long Html_Tables_pushTable(Html_TableStack *stack) {
  void *record = Pal_Mem_calloc(1, kRecordBytes);
  if (record == nullptr) return 1;
  Container_Node *node = nullptr;
  if (Container_construct(&node, record) != 0) {
    Pal_Mem_free(record);
    return 1;
  }
  if (*stack != nullptr) Container_appendChild(node, *stack);
  *stack = node;
  return 0;
}

long Html_Tables_popTable(Html_TableStack *stack) {
  Container_Node *node = *stack;
  if (node == nullptr) return 0;
  Container_Node *outer = Container_getFirstChild(node);
  // The outer table is detached before the node is destroyed, because it lives on as the new top.
  if (outer != nullptr) Container_removeChild(outer);
  Pal_Mem_free(Container_getData(node));
  Container_destruct(&node);
  *stack = outer;
  return 0;
}

bool Html_Tables_inTable(const Html_TableStack *stack) { return stack != nullptr && *stack != nullptr; }

long Html_Table_Visitor_destruct(Container_Node **node, void *) {
  if (node != nullptr && *node != nullptr) {
    Pal_Mem_free(Container_getData(*node));
    // Cleared so that the node does not keep a pointer to freed memory.
    Container_setData(*node, nullptr);
  }
  return 0;
}

// Node by node from the innermost: a walk would recurse once per nesting level, and markup can nest tables
// without bound.
long Html_Tables_destruct(Html_TableStack *stack) {
  while (*stack != nullptr) {
    Container_Node *node = *stack;
    Container_Node *outer = Container_getFirstChild(node);
    if (outer != nullptr) Container_removeChild(outer);
    Html_Table_Visitor_destruct(&node, nullptr);
    Container_destruct(&node);
    *stack = outer;
  }
  return 0;
}
