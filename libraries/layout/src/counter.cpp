// The counter stack of nested lists.
#include "layout/counter.h"

#include "layout/state.h"
#include "pal/mem.h"

namespace {

Layout_Counter **head(const Layout_State *state) { return state != nullptr ? state->counters : nullptr; }
Layout_Counter *top(const Layout_State *state) {
  Layout_Counter **h = head(state);
  return h != nullptr ? *h : nullptr;
}

}  // namespace

Layout_Counter *Layout_Counter_create(int32_t level) {
  auto *c = static_cast<Layout_Counter *>(Pal_Mem_calloc(1, sizeof(Layout_Counter)));
  if (c != nullptr) c->level = level;
  return c;
}

void Layout_Counter_destroy(Layout_Counter *counter) { Pal_Mem_free(counter); }

void Layout_Counter_push(Layout_Counter *counter, Layout_State *state) {
  Layout_Counter **h = head(state);
  if (counter == nullptr || h == nullptr) return;
  counter->next = *h;
  *h = counter;
}

void Layout_Counter_pop(Layout_State *state) {
  Layout_Counter **h = head(state);
  if (h == nullptr || *h == nullptr) return;
  Layout_Counter *c = *h;
  *h = c->next;
  Layout_Counter_destroy(c);
}

void Layout_Counter_popAll(Layout_State *state) {
  while (top(state) != nullptr) Layout_Counter_pop(state);
}

void Layout_Counter_increment(Layout_State *state) {
  if (Layout_Counter *c = top(state); c != nullptr && c->value < INT32_MAX) c->value++;
}

void Layout_Counter_decrement(Layout_State *state) {
  if (Layout_Counter *c = top(state); c != nullptr && c->value > 0) c->value--;
}

int32_t Layout_Counter_getCounter(const Layout_State *state) {
  const Layout_Counter *c = top(state);
  return c != nullptr ? c->value : 0;
}

void Layout_Counter_setCounter(Layout_State *state, int32_t value) {
  if (Layout_Counter *c = top(state); c != nullptr) c->value = value;
}

int Layout_Counter_ensureLevel(Layout_State *state, int32_t level) {
  if (head(state) == nullptr) return 0;
  Layout_Counter *c = top(state);
  if (c != nullptr && c->level == level) return 1;
  if (c != nullptr && level < c->level) {
    while ((c = top(state)) != nullptr && c->level > level) Layout_Counter_pop(state);
    if (c != nullptr && c->level == level) return 1;
  }
  // Also when the pops emptied the stack: a counter of the level starts it again.
  Layout_Counter *fresh = Layout_Counter_create(level);
  if (fresh == nullptr) return 0;
  Layout_Counter_push(fresh, state);
  return 1;
}
