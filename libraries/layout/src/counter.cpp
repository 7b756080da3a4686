// The counter stack of nested lists.
#include "layout/counter.h"

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "layout/number.h"
#include "layout/state.h"
#include "pal/mem.h"

namespace {

// Keeps the counters of nested lists as a linked stack headed by the layout state, innermost on
// top, and writes them out as number text. Layout_Counter_ensureLevel brings the stack to a level,
// after which the top counter is stepped, set or read. A pushed counter belongs to the stack and
// is freed by the pop. Without a state or a stack head, changes do nothing and the value reads as
// 0.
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
  // The value stops at INT32_MAX, since a signed overflow would be undefined.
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

// Returns 1 once the top counter has the wanted level. With levels 3 over 1 and a request for 2,
// it pops 3, finds 1 on top and pushes a new counter of level 2 with value 0. A deeper request
// pushes one counter and does not fill the levels between.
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

char16_t *Layout_Counter_getText(const Layout_State *state, uint16_t format) {
  using V = Edr_Style_PropertyValue;
  const Layout_Counter *first = top(state);
  // Paginated word-processing layout writes every level ("1.2.3. "); elsewhere only the innermost number.
  int32_t type = state != nullptr && state->document != nullptr ? Edr_Internal_docType(state->document) : 0;
  bool allLevels = state != nullptr && state->pageDesc != nullptr && state->pageDesc->boundedHeight &&
                   type != edr_doctype::kPpt && type != edr_doctype::kPptml;
  const char16_t closing = format == V::Edr_Style_PropertyValue_AlphaLcParenR ||
                                   format == V::Edr_Style_PropertyValue_AlphaUcParenR ||
                                   format == V::Edr_Style_PropertyValue_ArabicParenR ||
                                   format == V::Edr_Style_PropertyValue_RomanLcParenR ||
                                   format == V::Edr_Style_PropertyValue_RomanUcParenR
                               ? u')'
                               : u'.';
  // Only counters above 0 have a number; without all levels only the innermost of them.
  auto counts = [](const Layout_Counter *c) { return c->value > 0; };
  // The first pass adds up the length, one closing character per number included; the second must
  // skip and stop at the same counters, or the text would not fit its buffer.
  size_t length = 0;
  for (const Layout_Counter *c = first; c != nullptr; c = c->next) {
    if (!counts(c)) continue;
    length += static_cast<size_t>(Number_num2string(c->value, format, nullptr)) + 1;
    if (!allLevels) break;
  }
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((length + 2) * sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  // Written from the innermost number backwards, so that the outermost comes first.
  size_t at = length;
  // With 3 on top of 2 on top of 1 the length is 6, and the numbers land at 4, 2 and 0, giving
  // "1.2.3.".
  for (const Layout_Counter *c = first; c != nullptr; c = c->next) {
    if (!counts(c)) continue;
    size_t n = static_cast<size_t>(Number_num2string(c->value, format, nullptr));
    at -= n + 1;
    Number_num2string(c->value, format, text + at);
    text[at + n] = closing;
    if (!allLevels) break;
  }
  // With no counter above 0 the length is 0 and the text is a single space. The caller receives
  // the buffer and has to free it.
  text[length] = u' ';
  text[length + 1] = 0;
  return text;
}
