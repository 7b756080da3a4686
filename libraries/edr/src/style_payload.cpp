// Payload records of the structured style values: palettes, tab stops, line heights, columns, marquees,
// gradients and arrays.
#include <cstddef>
#include <cstring>

#include "edr/style.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Three-way comparison giving -1, 0 or 1. Subtracting the two comparison results avoids the
// overflow that a - b could hit with distant int32_t values: order(2, 7) is 0 - 1 = -1.
template <class T>
int order(T a, T b) {
  return (a > b) - (a < b);
}

// Bytes of a record followed by count elements, or 0 when the count is out of range.
size_t recordBytes(size_t head, int32_t count, size_t element, int32_t limit) {
  // A count of 0 is valid and yields the bare head. With head 16, element 8 and limit 10, a count
  // of 3 gives 40 while 11 gives 0, which allocRecord then refuses.
  if (count < 0 || count > limit) return 0;
  return head + static_cast<size_t>(count) * element;
}

// Zeroed memory matters here: elements that are never filled read as zeros, so an unfilled
// gradient stop has isIndex 0 and owns nothing. Sizes of 0 or beyond 32 bits give NULL.
template <class T>
T *allocRecord(size_t bytes) {
  if (bytes == 0 || bytes > UINT32_MAX) return nullptr;
  return static_cast<T *>(Pal_Mem_calloc(1, bytes));
}

// Byte-for-byte copy, so pointers held inside the record still refer to the source's memory.
// Callers whose record owns such pointers must replace them before the copy can be destroyed.
template <class T>
T *duplicate(const T *source, size_t bytes) {
  T *copy = static_cast<T *>(Pal_Mem_malloc(bytes));
  if (copy != nullptr) std::memcpy(copy, source, bytes);
  return copy;
}

size_t paletteBytes(int32_t count) {
  return recordBytes(sizeof(Edr_Style_Palette), count, sizeof(Edr_Style_Color), edr_style_limit::kMaxPaletteColors);
}
size_t tabstopBytes(int32_t count) {
  return recordBytes(sizeof(Edr_Style_Tabstops), count, sizeof(Edr_Style_Tabstop), edr_style_limit::kMaxTabstops);
}
size_t columnBytes(int32_t count) {
  return recordBytes(sizeof(Edr_Style_Columns), count, sizeof(Edr_Style_ColumnPair), edr_style_limit::kMaxColumns);
}
bool validStopCount(int32_t count) {
  return count >= edr_style_limit::kMinGradientStops && count <= edr_style_limit::kMaxGradientStops;
}
// Makes no range check of its own, so count must already have passed validStopCount; a negative
// count would convert to a huge size_t.
size_t gradientBytes(int32_t count) {
  return sizeof(Edr_Style_Gradient) + static_cast<size_t>(count) * sizeof(Edr_Style_GradientStop);
}

// The header words that gradients compare by, in order: everything before the stop count.
constexpr int kGradientHeaderWords = static_cast<int>(offsetof(Edr_Style_Gradient, count) / sizeof(int32_t));

// Orders by position first, then puts direct colours before indexed ones, and only then compares
// the colours, which by that point are of the same kind.
int compareStop(const Edr_Style_GradientStop &a, const Edr_Style_GradientStop &b) {
  if (int c = order(a.position, b.position)) return c;
  // Reduced to 0 or 1 so that two different nonzero isIndex values count as the same kind.
  int ai = a.isIndex != 0, bi = b.isIndex != 0;
  if (ai != bi) return ai < bi ? -1 : 1;
  if (ai) return Edr_Style_ColorIndex_compare(&a.c.colorIndex, &b.c.colorIndex);
  return Edr_Style_Color_compare(&a.c.color, &b.c.color);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Palettes.

long Edr_Style_Palette_create(Edr_Style_Palette **palette, int32_t count) {
  *palette = allocRecord<Edr_Style_Palette>(paletteBytes(count));
  // A count outside the palette limit also ends here, because paletteBytes gives 0 and allocRecord
  // refuses it; callers cannot tell it from exhausted memory.
  if (*palette == nullptr) return edr_style_err::kNoMemory;
  (*palette)->count = count;
  return 0;
}

// An index out of range or a null argument is ignored without any report to the caller.
void Edr_Style_Palette_fill(Edr_Style_Palette *palette, int32_t n, const Edr_Style_Color *color) {
  if (palette == nullptr || color == nullptr || n < 0 || n >= palette->count) return;
  Edr_Style_Color *slot = &Edr_Style_Palette_colors(palette)[n];
  *slot = *color;
  // Stored entries always carry 255 here, whatever the colour passed in held.
  slot->a = 255;
}

// A null name leaves the current one in place and reports success, so this call cannot clear a
// name. The palette owns the converted copy and not the caller's string.
long Edr_Style_Palette_SetName(Edr_Style_Palette *palette, const char *name) {
  if (palette == nullptr || name == nullptr) return 0;
  char16_t *copy = ustrdupchar(name);
  // The old name is released only after the new copy exists, so running out of memory leaves the
  // palette unchanged.
  if (copy == nullptr) return edr_style_err::kNoMemory;
  Pal_Mem_free(palette->name);
  palette->name = copy;
  return 0;
}

// The copy gets its own name string, and *copy stays NULL on every path except full success.
long Edr_Style_Palette_copy(Edr_Style_Palette **copy, const Edr_Style_Palette *palette) {
  *copy = nullptr;
  if (palette == nullptr) return 0;
  Edr_Style_Palette *p = duplicate(palette, paletteBytes(palette->count));
  if (p == nullptr) return edr_style_err::kNoMemory;
  // The byte copy brought along the source's name pointer. Both records free their name when
  // destroyed, so they must not share one string.
  p->name = nullptr;
  if (palette->name != nullptr && (p->name = ustrdup(palette->name)) == nullptr) {
    Pal_Mem_free(p);
    return edr_style_err::kNoMemory;
  }
  *copy = p;
  return 0;
}

void Edr_Style_Palette_destroy(Edr_Style_Palette *palette) {
  if (palette == nullptr) return;
  Pal_Mem_free(palette->name);
  Pal_Mem_free(palette);
}

int Edr_Style_Palette_equal(const Edr_Style_Palette *a, const Edr_Style_Palette *b) {
  return Edr_Style_Palette_compare(a, b) == 0;
}

// A total order in which NULL sorts before any record and two NULLs are equal. Count is compared
// first, then name, then the colours in index order, so a palette of 2 colours precedes one of 3
// whatever they contain.
int Edr_Style_Palette_compare(const Edr_Style_Palette *a, const Edr_Style_Palette *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->count, b->count)) return c;
  // An unnamed palette sorts before a named one. Past this test either both names are null or both
  // can be passed to ustrcmp.
  if ((a->name == nullptr) != (b->name == nullptr)) return a->name == nullptr ? -1 : 1;
  if (a->name != nullptr) {
    int c = ustrcmp(a->name, b->name);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  const Edr_Style_Color *x = Edr_Style_Palette_colors(a), *y = Edr_Style_Palette_colors(b);
  // The counts are equal by now, so a->count bounds both arrays.
  for (int32_t i = 0; i < a->count; i++)
    if (int c = Edr_Style_Color_compare(&x[i], &y[i])) return c;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Tab stops.

long Edr_Style_Tabstops_create(Edr_Style_Tabstops **tabs, int32_t count) {
  *tabs = allocRecord<Edr_Style_Tabstops>(tabstopBytes(count));
  // Also the result for a count beyond kMaxTabstops or below zero.
  if (*tabs == nullptr) return edr_style_err::kNoMemory;
  (*tabs)->count = count;
  return 0;
}

// Stops are stored at the index given and are not sorted by position, so the caller decides the
// order, which also counts when two records are compared.
void Edr_Style_Tabstops_fill(Edr_Style_Tabstops *tabs, int32_t n, const Edr_Style_Tabstop *stop) {
  if (tabs == nullptr || stop == nullptr || n < 0 || n >= tabs->count) return;
  Edr_Style_Tabstop *slot = &Edr_Style_Tabstops_stops(tabs)[n];
  slot->position = stop->position;
  // Keeps the low six bits only, so flags of 0xC5 are stored as 0x05 and the upper two bits never
  // influence a comparison.
  slot->flags = static_cast<uint8_t>(stop->flags & 0x3F);
}

long Edr_Style_Tabstops_copy(Edr_Style_Tabstops **copy, const Edr_Style_Tabstops *tabs) {
  *copy = nullptr;
  if (tabs == nullptr) return 0;
  *copy = duplicate(tabs, tabstopBytes(tabs->count));
  // Tab stops are duplicated as plain bytes with no pointers to fix up afterwards, so a null
  // result from the allocation is the only failure.
  return *copy == nullptr ? edr_style_err::kNoMemory : 0;
}

void Edr_Style_Tabstops_destroy(Edr_Style_Tabstops *tabs) { Pal_Mem_free(tabs); }

int Edr_Style_Tabstops_equal(const Edr_Style_Tabstops *a, const Edr_Style_Tabstops *b) {
  return Edr_Style_Tabstops_compare(a, b) == 0;
}

// Compares count, then each stop's position and flags in turn; the first difference decides. A
// NULL record sorts first.
int Edr_Style_Tabstops_compare(const Edr_Style_Tabstops *a, const Edr_Style_Tabstops *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->count, b->count)) return c;
  const Edr_Style_Tabstop *x = Edr_Style_Tabstops_stops(a), *y = Edr_Style_Tabstops_stops(b);
  for (int32_t i = 0; i < a->count; i++) {
    if (int c = order(x[i].position, y[i].position)) return c;
    if (int c = order(x[i].flags, y[i].flags)) return c;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Line heights.

long Edr_Style_LineHeight_create(Edr_Style_LineHeight **lineHeight, int32_t kind, int32_t value, int32_t leading) {
  *lineHeight = static_cast<Edr_Style_LineHeight *>(Pal_Mem_malloc(sizeof(Edr_Style_LineHeight)));
  // On failure *lineHeight is left NULL, so destroying it afterwards does no harm provided the
  // free accepts NULL.
  if (*lineHeight == nullptr) return edr_style_err::kNoMemory;
  **lineHeight = {kind, value, leading};
  return 0;
}

long Edr_Style_LineHeight_copy(Edr_Style_LineHeight **copy, const Edr_Style_LineHeight *lineHeight) {
  *copy = nullptr;
  if (lineHeight == nullptr) return 0;
  *copy = duplicate(lineHeight, sizeof(*lineHeight));
  return *copy == nullptr ? edr_style_err::kNoMemory : 0;
}

void Edr_Style_LineHeight_destroy(Edr_Style_LineHeight *lineHeight) { Pal_Mem_free(lineHeight); }

int Edr_Style_LineHeight_equal(const Edr_Style_LineHeight *a, const Edr_Style_LineHeight *b) {
  return Edr_Style_LineHeight_compare(a, b) == 0;
}

// Kind is compared before value and leading, so records of different kinds are never equal even
// when their numbers match.
int Edr_Style_LineHeight_compare(const Edr_Style_LineHeight *a, const Edr_Style_LineHeight *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->kind, b->kind)) return c;
  if (int c = order(a->value, b->value)) return c;
  return order(a->leading, b->leading);
}

// ---------------------------------------------------------------------------------------------------------
// Columns.

long Edr_Style_Columns_create(Edr_Style_Columns **columns, int32_t count, int32_t flags, int32_t width) {
  *columns = allocRecord<Edr_Style_Columns>(columnBytes(count));
  // A refused count also arrives here. On success the pairs start zeroed, and flags and width are
  // stored as given, with no check.
  if (*columns == nullptr) return edr_style_err::kNoMemory;
  (*columns)->count = count;
  (*columns)->flags = flags;
  (*columns)->width = width;
  return 0;
}

void Edr_Style_Columns_fill(Edr_Style_Columns *columns, int32_t n, const Edr_Style_ColumnPair *pair) {
  if (columns == nullptr || pair == nullptr || n < 0 || n >= columns->count) return;
  Edr_Style_Columns_pairs(columns)[n] = *pair;
}

// Each output is optional and skipped when null, but columns itself is dereferenced as soon as one
// output is wanted and must then not be null.
void Edr_Style_Columns_getParams(const Edr_Style_Columns *columns, int32_t *count, int32_t *flags, int32_t *width) {
  if (count != nullptr) *count = columns->count;
  if (flags != nullptr) *flags = columns->flags;
  if (width != nullptr) *width = columns->width;
}

// Unlike the fill call, which ignores a bad index, this one reports it and leaves *pair untouched.
long Edr_Style_Columns_getColumn(const Edr_Style_Columns *columns, int32_t n, Edr_Style_ColumnPair *pair) {
  if (columns == nullptr || pair == nullptr || n < 0 || n >= columns->count) return edr_style_err::kBadArgument;
  *pair = Edr_Style_Columns_pairs(columns)[n];
  return 0;
}

long Edr_Style_Columns_copy(Edr_Style_Columns **copy, const Edr_Style_Columns *columns) {
  *copy = nullptr;
  if (columns == nullptr) return 0;
  *copy = duplicate(columns, columnBytes(columns->count));
  return *copy == nullptr ? edr_style_err::kNoMemory : 0;
}

// Takes the address of the caller's pointer, unlike the other destroy calls here, and clears it,
// so a second call through the same variable has no old record to free.
void Edr_Style_Columns_destroy(Edr_Style_Columns **columns) {
  if (columns == nullptr) return;
  Pal_Mem_free(*columns);
  *columns = nullptr;
}

int Edr_Style_Columns_equal(const Edr_Style_Columns *a, const Edr_Style_Columns *b) {
  return Edr_Style_Columns_compare(a, b) == 0;
}

// The header fields decide before any pair is looked at; pairs are then compared in index order,
// width before space.
int Edr_Style_Columns_compare(const Edr_Style_Columns *a, const Edr_Style_Columns *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->count, b->count)) return c;
  if (int c = order(a->flags, b->flags)) return c;
  if (int c = order(a->width, b->width)) return c;
  const Edr_Style_ColumnPair *x = Edr_Style_Columns_pairs(a), *y = Edr_Style_Columns_pairs(b);
  for (int32_t i = 0; i < a->count; i++) {
    if (int c = order(x[i].width, y[i].width)) return c;
    if (int c = order(x[i].space, y[i].space)) return c;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Marquees.

long Edr_Style_Marquee_create(Edr_Style_Marquee **marquee) {
  *marquee = static_cast<Edr_Style_Marquee *>(Pal_Mem_malloc(sizeof(Edr_Style_Marquee)));
  if (*marquee == nullptr) return edr_style_err::kNoMemory;
  // The allocation is not zeroed, so the defaults are what give the new record its contents.
  Edr_Style_Marquee_setDefaults(*marquee);
  return 0;
}

// The values are positional, so they must stay in step with the order in which the struct declares
// its fields.
void Edr_Style_Marquee_setDefaults(Edr_Style_Marquee *marquee) { *marquee = {0, 0, 6, 85, 0}; }

long Edr_Style_Marquee_copy(Edr_Style_Marquee **copy, const Edr_Style_Marquee *marquee) {
  *copy = nullptr;
  if (marquee == nullptr) return 0;
  *copy = duplicate(marquee, sizeof(*marquee));
  return *copy == nullptr ? edr_style_err::kNoMemory : 0;
}

void Edr_Style_Marquee_destroy(Edr_Style_Marquee *marquee) { Pal_Mem_free(marquee); }

// The first differing field decides, in the order tested below, and NULL sorts before any marquee.
int Edr_Style_Marquee_compare(const Edr_Style_Marquee *a, const Edr_Style_Marquee *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->behaviour, b->behaviour)) return c;
  if (int c = order(a->direction, b->direction)) return c;
  if (int c = order(a->amount, b->amount)) return c;
  if (int c = order(a->delay, b->delay)) return c;
  return order(a->loop, b->loop);
}

// ---------------------------------------------------------------------------------------------------------
// Gradients.

long Edr_Style_Gradient_create(Edr_Style_Gradient **gradient, int32_t count) {
  *gradient = nullptr;
  // Checked apart from the allocation, so a bad count gets its own error code here instead of
  // kNoMemory.
  if (!validStopCount(count)) return edr_style_err::kBadStopCount;
  *gradient = allocRecord<Edr_Style_Gradient>(gradientBytes(count));
  if (*gradient == nullptr) return edr_style_err::kNoMemory;
  (*gradient)->count = count;
  return 0;
}

// The assignment is shallow: for an indexed stop the gradient takes over whatever the colour index
// owns and releases it on destroy, so the caller must not release it too.
long Edr_Style_GradientStops_fill(Edr_Style_Gradient *gradient, int32_t n, const Edr_Style_GradientStop *stop) {
  if (gradient == nullptr || stop == nullptr || n < 0 || n >= gradient->count) return edr_style_err::kBadStopIndex;
  Edr_Style_GradientStop *slot = &Edr_Style_Gradient_stops(gradient)[n];
  // Releases the colour index of an earlier fill before it is overwritten. On a fresh gradient the
  // zeroed slot has isIndex 0 and nothing happens.
  Edr_Style_GradientStop_finalise(slot);
  *slot = *stop;
  // Positions are clamped into 0 to 0x10000 and not rejected: -5 becomes 0 and 0x18000 becomes
  // 0x10000.
  if (slot->position < 0) slot->position = 0;
  if (slot->position > 0x10000) slot->position = 0x10000;
  return 0;
}

// The destination is overwritten without being finalised, so it must not own a colour index at
// that point. A direct colour is complete after the assignment; an indexed one goes on to its own
// copy routine, whose result is passed back.
long Edr_Style_GradientStop_copy(Edr_Style_GradientStop *destination, const Edr_Style_GradientStop *source) {
  *destination = *source;
  if (!source->isIndex) return 0;
  return Edr_Style_ColorIndex_copy(&destination->c.colorIndex, &source->c.colorIndex);
}

// Only indexed stops have something to release. The stop's memory itself stays, since it lies
// inside the gradient record.
void Edr_Style_GradientStop_finalise(Edr_Style_GradientStop *stop) {
  if (stop == nullptr || !stop->isIndex) return;
  Edr_Style_ColorIndex_destroy(&stop->c.colorIndex);
}

long Edr_Style_Gradient_copy(Edr_Style_Gradient **copy, const Edr_Style_Gradient *gradient) {
  *copy = nullptr;
  if (gradient == nullptr) return 0;
  // Has to come before gradientBytes, which trusts the count it is given.
  if (!validStopCount(gradient->count)) return edr_style_err::kBadStopCount;
  Edr_Style_Gradient *g = duplicate(gradient, gradientBytes(gradient->count));
  if (g == nullptr) return edr_style_err::kNoMemory;
  Edr_Style_GradientStop *to = Edr_Style_Gradient_stops(g);
  const Edr_Style_GradientStop *from = Edr_Style_Gradient_stops(gradient);
  // Done for all stops before the first copy that can fail. If stop 2 of 5 fails,
  // Edr_Style_Gradient_destroy also walks stops 3 and 4, which must not still hold the source's
  // transforms.
  for (int32_t i = 0; i < g->count; i++) {
    if (to[i].isIndex) to[i].c.colorIndex.transforms = nullptr;
  }
  for (int32_t i = 0; i < g->count; i++) {
    if (Edr_Style_GradientStop_copy(&to[i], &from[i]) != 0) {
      Edr_Style_Gradient_destroy(g);
      // Any failure while copying a stop is reported as kNoMemory, whatever code the stop copy
      // returned.
      return edr_style_err::kNoMemory;
    }
  }
  *copy = g;
  return 0;
}

// Stops are finalised before the record is freed because they are stored in the same allocation.
void Edr_Style_Gradient_destroy(Edr_Style_Gradient *gradient) {
  if (gradient == nullptr) return;
  Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(gradient);
  for (int32_t i = 0; i < gradient->count; i++) Edr_Style_GradientStop_finalise(&stops[i]);
  Pal_Mem_free(gradient);
}

int Edr_Style_Gradient_compare(const Edr_Style_Gradient *a, const Edr_Style_Gradient *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->count, b->count)) return c;
  // The header is read as 32-bit words copied into local arrays, so a field declared before count
  // joins the comparison by itself, ranked by its place in the struct.
  int32_t x[kGradientHeaderWords], y[kGradientHeaderWords];
  std::memcpy(x, a, sizeof(x));
  std::memcpy(y, b, sizeof(y));
  for (int i = 0; i < kGradientHeaderWords; i++)
    if (int c = order(x[i], y[i])) return c;
  const Edr_Style_GradientStop *s = Edr_Style_Gradient_stops(a), *t = Edr_Style_Gradient_stops(b);
  for (int32_t i = 0; i < a->count; i++)
    if (int c = compareStop(s[i], t[i])) return c;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Arrays.

int Edr_Style_Array_compare(const Edr_Style_ArrayBlock *a, const Edr_Style_ArrayBlock *b) {
  if (a == nullptr || b == nullptr) return order(a != nullptr, b != nullptr);
  if (int c = order(a->count, b->count)) return c;
  if (int c = order(a->size, b->size)) return c;
  int c = std::memcmp(a + 1, b + 1, static_cast<size_t>(a->count * a->size));
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 like the other
  // comparisons.
  return (c > 0) - (c < 0);
}
