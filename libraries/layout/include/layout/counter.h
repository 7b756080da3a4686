// The counter stack of nested lists: one running number per list level, innermost on top.
#pragma once

#include <cstdint>

struct Layout_State;

struct Layout_Counter {
  int32_t value;
  int32_t level;
  Layout_Counter *next;  // the counter below
};

// A counter of value 0, or NULL when memory runs out.
Layout_Counter *Layout_Counter_create(int32_t level);
void Layout_Counter_destroy(Layout_Counter *counter);
// The stack owns the counter once pushed.
void Layout_Counter_push(Layout_Counter *counter, Layout_State *state);
// Operations on an empty stack do nothing; reads give 0.
void Layout_Counter_pop(Layout_State *state);
void Layout_Counter_popAll(Layout_State *state);
void Layout_Counter_increment(Layout_State *state);
void Layout_Counter_decrement(Layout_State *state);
int32_t Layout_Counter_getCounter(const Layout_State *state);
void Layout_Counter_setCounter(Layout_State *state, int32_t value);
// 1 when the top counter has the level afterwards, 0 when memory runs out.
int Layout_Counter_ensureLevel(Layout_State *state, int32_t level);
// The list label of the stack in the format (a list-style value), such as "1.2.3. " or "b) ": a new terminated
// string owned by the caller (Pal_Mem_free), or NULL when memory runs out. A single space without a number.
char16_t *Layout_Counter_getText(const Layout_State *state, uint16_t format);
