// Stack of data pointers on a pooled list: the top is the list's head, so that a push, a pop and a look at
// the top cost the same however deep the stack; index 0 is the bottom.
#pragma once

#include "pal/list.h"

#include <cstdint>

typedef List Stack;

// Data pointers are never freed by the stack.
Stack *Stack_create(void);
void Stack_destroy(Stack *stack);
void *Stack_push(Stack *stack, void *data);
void *Stack_pop(Stack *stack);
void *Stack_peek(Stack *stack);
void *Stack_getByIndex(Stack *stack, int32_t index);
// The topmost data whose record starts with a signed 32-bit field equal to the type.
void *Stack_peekBlockOfType(Stack *stack, int32_t type);
