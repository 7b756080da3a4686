// Stack of data pointers on a pooled list.
#include "pal/stack.h"

#include <cstring>

namespace {

// Stacks churn: items come from a pool that starts at 10 and grows by blocks of 5, 10, 20 ...
constexpr uint32_t kInitialPool = 10;
constexpr uint32_t kPoolGrowth = 5;

}  // namespace

Stack *Stack_create(void) {
  List *list = nullptr;
  if (List_create(&list, nullptr, kInitialPool, kPoolGrowth) != 0) return nullptr;
  return list;
}

void Stack_destroy(Stack *stack) { List_destroy(&stack); }

void *Stack_push(Stack *stack, void *data) {
  if (stack == nullptr || data == nullptr) return nullptr;
  return List_add(stack, data, nullptr, kListAddAtTail) != nullptr ? data : nullptr;
}

void *Stack_pop(Stack *stack) {
  if (stack == nullptr || stack->tail == nullptr) return nullptr;
  List_Item *top = stack->tail;
  void *data = List_getData(top);
  List_remove(stack, &top);
  return data;
}

void *Stack_peek(Stack *stack) {
  if (stack == nullptr || stack->tail == nullptr) return nullptr;
  return List_getData(stack->tail);
}

void *Stack_getByIndex(Stack *stack, int32_t index) {
  List_Item *item = List_getByIndex(stack, index);
  return item != nullptr ? List_getData(item) : nullptr;
}

void *Stack_peekBlockOfType(Stack *stack, int32_t type) {
  if (stack == nullptr) return nullptr;
  // One pass from the bottom: the last match met is the topmost.
  void *found = nullptr;
  for (List_Item *i = stack->head; i != nullptr; i = i->next) {
    int32_t blockType;
    std::memcpy(&blockType, i->data, sizeof(blockType));
    if (blockType == type) found = i->data;
  }
  return found;
}
