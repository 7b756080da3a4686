// The values container of captured charts: the names, point values and category labels of a series, each a
// number or a text. Its room only grows, and it refuses an entry past its room.
#pragma once

#include <cstdint>

enum Edr_Chart_ValueKind : int32_t {
  Edr_Chart_Value_Text = 0,
  Edr_Chart_Value_Number = 1,
};

struct Edr_Chart_Value {
  int32_t kind;  // an Edr_Chart_ValueKind
  double number;
  char16_t *text;    // or NULL; a number refreshed from a cell also carries the cell's formatted text
  int32_t ownsText;  // 1 when the container frees the text with the entry
};

struct Edr_Chart_ValuesContainer {
  int32_t capacity;
  int32_t count;
  Edr_Chart_Value *entries;
};

// An empty container without room. 16 for NULL.
long Edr_Chart_ValuesContainer_initialise(Edr_Chart_ValuesContainer *container);
// Frees the entries' owned texts and the entries, and leaves the container empty; NULL is ignored.
void Edr_Chart_ValuesContainer_finalise(Edr_Chart_ValuesContainer *container);
// Room for exactly size entries when that is more than the container has, else nothing. 16 for NULL, 8 for a
// negative size, 1 out of memory (the container as it was).
long Edr_Chart_ValuesContainer_setSize(Edr_Chart_ValuesContainer *container, int32_t size);
// Appends a copy of the entry; an owned text passes to the container. 16 for NULL, 8 when the container is
// full (the text then stays the caller's).
long Edr_Chart_ValuesContainer_appendValue(const Edr_Chart_Value *entry, Edr_Chart_ValuesContainer *container);
