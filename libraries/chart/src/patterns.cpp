// Pattern lists: the fill and stroke of an element's rule, the lists' appends and search, and the pattern
// of an element that has none.
#include "chart/errors.h"
#include "chart/records.h"
#include "chart_internal.h"
#include "pal/mem.h"

using namespace chart_internal;

namespace {

// Default patterns take the palette's colours past its first sixteen; without a palette, six greys.
constexpr int64_t kPaletteStart = 16;
// Six steps of 51 cover 0 to 255 exactly, so the product always fits the uint8_t it is cast to.
constexpr int32_t kGreySteps = 6;
constexpr int32_t kGreyStep = 51;

// The entry must not be null, as its next is read at once.
Edr_Chart_Pattern *lastOf(Edr_Chart_Pattern *entry) {
  while (entry->next != nullptr) entry = entry->next;
  return entry;
}

}  // namespace

long Edr_Chart_Pattern_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Pattern **out) {
  if (document == nullptr || element == nullptr || out == nullptr) return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, element); err != 0) return err;
  auto *entry = static_cast<Edr_Chart_Pattern *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Pattern)));
  if (entry == nullptr) return chart_err::kNoMemory;
  entry->index = Edr_Chart_Pattern_NoIndex;
  // Without a number in the rule's content the entry keeps Edr_Chart_Pattern_NoIndex.
  numberOf(rule.get(), Edr_Style_PropertyType_Content, &entry->index);
  long err = strokeAndFill(rule.get(), &entry->fill, &entry->gradient, &entry->stroke);
  if (err != 0) {
    // Freeing the entry alone is enough, because strokeAndFill stores nothing in it when it fails.
    Pal_Mem_free(entry);
    return err;
  }
  *out = entry;
  return 0;
}

// The entry may itself head a chain, which goes in front whole: a, b added to c gives a, b, c. The
// list takes over the entries.
long Edr_Chart_Pattern_addToList(Edr_Chart_Pattern *entry, Edr_Chart_Pattern **list) {
  if (entry == nullptr || list == nullptr) return chart_err::kRefused;
  lastOf(entry)->next = *list;
  *list = entry;
  return 0;
}

long Edr_Chart_Pattern_addToListEnd(Edr_Chart_Pattern *entry, Edr_Chart_Pattern **list) {
  if (entry == nullptr || list == nullptr) return chart_err::kRefused;
  if (*list == nullptr)
    *list = entry;
  else
    lastOf(*list)->next = entry;
  return 0;
}

// The first match wins, so among entries with the same index one added at the front hides those
// behind it.
Edr_Chart_Pattern *Edr_Chart_Pattern_search(Edr_Chart_Pattern *list, int32_t index) {
  if (index < 0) return nullptr;
  for (; list != nullptr; list = list->next)
    if (list->index == index) return list;
  return nullptr;
}

Edr_Chart_Pattern *Edr_Chart_Pattern_default(int32_t index, const Edr_Style_Palette *palette) {
  if (index < 0) return nullptr;
  Edr_Style_Color fill{};
  if (palette != nullptr && palette->count > 0) {
    // The sum is 64-bit because of kPaletteStart, so a large index cannot overflow. With 56
    // colours index 0 takes colour 16 and index 40 wraps to colour 0.
    fill = Edr_Style_Palette_colors(palette)[(index + kPaletteStart) % palette->count];
  } else {
    // Index 7 gives 7 % 6 = 1 and so grey 51; index 5 gives 255, which is white.
    const auto grey = static_cast<uint8_t>((index % kGreySteps) * kGreyStep);
    fill = Edr_Style_Color{grey, grey, grey, 255};
  }
  auto *entry = static_cast<Edr_Chart_Pattern *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Pattern)));
  if (entry == nullptr) return nullptr;
  entry->index = Edr_Chart_Pattern_NoIndex;
  entry->stroke = newColour(kBlack);
  entry->fill = newColour(fill);
  // Both allocations are checked together, since the zeroed entry can go to destroy with either
  // one missing.
  if (entry->stroke == nullptr || entry->fill == nullptr) {
    Edr_Chart_Pattern_destroy(entry);
    return nullptr;
  }
  return entry;
}

// Frees the whole chain from here on, so a single entry has to be unlinked first. The next pointer
// is read before its entry is freed.
void Edr_Chart_Pattern_destroy(Edr_Chart_Pattern *list) {
  while (list != nullptr) {
    Edr_Chart_Pattern *next = list->next;
    Edr_Style_Gradient_destroy(list->gradient);
    Pal_Mem_free(list->fill);
    Pal_Mem_free(list->stroke);
    Pal_Mem_free(list);
    list = next;
  }
}
