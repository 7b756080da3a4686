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
  return List_add(stack, data, nullptr, kListAddAtHead) != nullptr ? data : nullptr;
}

void *Stack_pop(Stack *stack) {
  if (stack == nullptr || stack->head == nullptr) return nullptr;
  List_Item *top = stack->head;
  void *data = List_getData(top);
  List_remove(stack, &top);
  return data;
}

void *Stack_peek(Stack *stack) {
  if (stack == nullptr || stack->head == nullptr) return nullptr;
  return List_getData(stack->head);
}

void *Stack_getByIndex(Stack *stack, int32_t index) {
  uint32_t size = List_getSize(stack);
  if (index < 0 || static_cast<uint32_t>(index) >= size) return nullptr;
  List_Item *item = List_getByIndex(stack, static_cast<int32_t>(size - 1 - static_cast<uint32_t>(index)));
  return item != nullptr ? List_getData(item) : nullptr;
}

void *Stack_peekBlockOfType(Stack *stack, int32_t type) {
  if (stack == nullptr) return nullptr;
  // From the top down: the first match is the topmost.
  for (List_Item *i = stack->head; i != nullptr; i = i->next) {
    int32_t blockType;
    std::memcpy(&blockType, i->data, sizeof(blockType));
    if (blockType == type) return i->data;
  }
  return nullptr;
}
