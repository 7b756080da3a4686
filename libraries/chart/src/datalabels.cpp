// Data labels captured from "datalabels" elements, their copies, and the display items chart layout
// collects for them.
#include <climits>

#include "chart/errors.h"
#include "chart/records.h"
#include "chart_internal.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_internal;

namespace {

// The text properties a "datalabels" element does not give itself, taken from its fallback.
void inheritText(Edr_Chart_TextProperties *own, const Edr_Chart_TextProperties *from) {
  // Four fields can fall back here, and own->given stays as it was, so it still tells what the
  // element gave itself. A null on either side leaves own unchanged.
  if (own == nullptr || from == nullptr) return;
  if ((own->given & Edr_Chart_Given_FontSize) == 0) own->fontSize = from->fontSize;
  if ((own->given & Edr_Chart_Given_Colour) == 0) own->colour = from->colour;
  if ((own->given & Edr_Chart_Given_FontWeight) == 0) own->fontWeight = from->fontWeight;
  if ((own->given & Edr_Chart_Given_FontStyle) == 0) own->fontStyle = from->fontStyle;
}

// Reads the values the content flags announce, one child each in their order.
long readHeldValues(Edr *document, Children &children, int32_t held, Edr_Chart_DataLabels *labels) {
  // The order of the rows is the order of the children, so moving a row would read one value into
  // another's field.
  struct Slot {
    int32_t flag;
    int32_t *number;
  };
  const Slot slots[] = {{Edr_Chart_LabelsHold_Deleted, &labels->deleted},
                        {Edr_Chart_LabelsHold_Show, &labels->show},
                        {Edr_Chart_LabelsHold_Position, &labels->position}};
  // A clear flag uses up no child. With Deleted and Position set but Show clear, the element's
  // second child fills deleted, its third fills position, and show keeps its zero until the caller
  // looks at the parent.
  for (const Slot &slot : slots) {
    if ((held & slot.flag) == 0) continue;
    children.next();
    // This check comes before the child is read because a failed step leaves no current child,
    // which styleNumber would report as kRefused, hiding the real error. A flag whose child is
    // absent does end in kRefused.
    if (long err = children.error(); err != 0) return err;
    if (long err = styleNumber(document, children.current(), slot.number); err != 0) return err;
  }
  if ((held & Edr_Chart_LabelsHold_FormatCode) == 0) return 0;
  children.next();
  if (long err = children.error(); err != 0) return err;
  return styleString(document, children.current(), &labels->formatCode);
}

}  // namespace

// Zeroed memory lets a half-filled record go to Edr_Chart_DataLabels_destroy, since pointers not
// reached yet are null.
long Edr_Chart_DataLabels_create(Edr_Chart_DataLabels **out) {
  if (out == nullptr) return chart_err::kNullArgument;
  *out = static_cast<Edr_Chart_DataLabels *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_DataLabels)));
  return *out != nullptr ? 0 : chart_err::kNoMemory;
}

// The first child carries the content flags, the following ones the values they announce. An
// element without children returns 0 and leaves *out untouched, as errors do, so a caller has to
// set *out beforehand to recognise that case.
long Edr_Chart_DataLabels_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_DataLabels **out,
                                         const Edr_Chart_DataLabels *parent,
                                         const Edr_Chart_TextProperties *chartProperties) {
  if (document == nullptr || element == nullptr || out == nullptr) return chart_err::kRefused;
  Children children(document, element);
  if (long err = children.error(); err != 0) return err;
  if (children.current() == nullptr) return 0;
  int32_t held = 0;
  if (long err = styleNumber(document, children.current(), &held); err != 0) return err;
  Edr_Chart_DataLabels *labels = nullptr;
  if (long err = Edr_Chart_DataLabels_create(&labels); err != 0) return err;
  // Zero flags mean deleted labels: neither text properties nor the parent's values are taken, so
  // properties stays null in such a record.
  if (held == 0) {
    labels->deleted = 1;
    *out = labels;
    return 0;
  }
  long err = Edr_Chart_TextProperties_captureFromEdr(document, element, &labels->properties);
  if (err == 0) {
    // A parent captured with zero flags has no text properties, and then the chart's are used. The
    // fallback is chosen as a whole: the two sources are not mixed field by field.
    const bool parentText = parent != nullptr && parent->properties != nullptr;
    inheritText(labels->properties, parentText ? parent->properties : chartProperties);
    err = readHeldValues(document, children, held, labels);
  }
  // A clear flag, not a zero value, decides what the parent supplies, so an explicit 0 for show is
  // kept. The parent's deleted state is not inherited.
  if (err == 0 && parent != nullptr) {
    if ((held & Edr_Chart_LabelsHold_Show) == 0) labels->show = parent->show;
    if ((held & Edr_Chart_LabelsHold_Position) == 0) labels->position = parent->position;
    // The format code is copied because each record frees its own in Edr_Chart_DataLabels_destroy.
    if ((held & Edr_Chart_LabelsHold_FormatCode) == 0 && parent->formatCode != nullptr &&
        (labels->formatCode = ustrdup(parent->formatCode)) == nullptr)
      err = chart_err::kNoMemory;
  }
  if (err != 0) {
    Edr_Chart_DataLabels_destroy(labels);
    return err;
  }
  *out = labels;
  return 0;
}

// Text and text properties are copied deeply, so either record can be destroyed first. The
// collected display items are not carried over: items stays null in the copy.
long Edr_Chart_DataLabels_duplicate(const Edr_Chart_DataLabels *labels, Edr_Chart_DataLabels **out) {
  if (labels == nullptr || out == nullptr) return chart_err::kNullArgument;
  Edr_Chart_DataLabels *copy = nullptr;
  if (long err = Edr_Chart_DataLabels_create(&copy); err != 0) return err;
  copy->deleted = labels->deleted;
  copy->show = labels->show;
  copy->position = labels->position;
  long err = 0;
  if (labels->formatCode != nullptr && (copy->formatCode = ustrdup(labels->formatCode)) == nullptr)
    err = chart_err::kNoMemory;
  if (err == 0 && labels->properties != nullptr)
    err = Edr_Chart_TextProperties_duplicate(labels->properties, &copy->properties);
  if (err != 0) {
    Edr_Chart_DataLabels_destroy(copy);
    return err;
  }
  *out = copy;
  return 0;
}

// Frees the display items along with the record, so pointers obtained from that collection end
// here too.
void Edr_Chart_DataLabels_destroy(Edr_Chart_DataLabels *labels) {
  if (labels == nullptr) return;
  Pal_Mem_free(labels->formatCode);
  Edr_Chart_TextProperties_destroy(labels->properties);
  Edr_Chart_DataLabels_DispItemCollection_destroy(labels->items);
  Pal_Mem_free(labels);
}

long Edr_Chart_DataLabels_DispItemCollection_create(Edr_Chart_DataLabels_DispItemCollection **out) {
  if (out == nullptr) return chart_err::kNullArgument;
  *out = static_cast<Edr_Chart_DataLabels_DispItemCollection *>(
      Pal_Mem_calloc(1, sizeof(Edr_Chart_DataLabels_DispItemCollection)));
  return *out != nullptr ? 0 : chart_err::kNoMemory;
}

long Edr_Chart_DataLabels_DispItemCollection_append(Edr_Chart_DataLabels_DispItemCollection *collection,
                                                    const Edr_Chart_DataLabels_DispItem *item) {
  if (collection == nullptr || item == nullptr) return chart_err::kNullArgument;
  if (collection->count == collection->capacity) {
    // Tested before the addition, because capacity plus the step could otherwise overflow int32_t.
    if (collection->capacity > INT32_MAX - Edr_Chart_DataLabels_DispItemStep) return chart_err::kNoMemory;
    const int32_t capacity = collection->capacity + Edr_Chart_DataLabels_DispItemStep;
    auto *grown = static_cast<Edr_Chart_DataLabels_DispItem *>(
        Pal_Mem_realloc(collection->items, static_cast<size_t>(capacity) * sizeof(Edr_Chart_DataLabels_DispItem)));
    // The old array is still held by the collection at this point, so a failed growth loses no
    // items and the collection stays usable.
    if (grown == nullptr) return chart_err::kNoMemory;
    collection->items = grown;
    collection->capacity = capacity;
  }
  collection->items[collection->count++] = *item;
  return 0;
}

// The pointer leads into the array itself. An append that grows the array may move it, so the
// pointer should not be kept across appends.
Edr_Chart_DataLabels_DispItem *Edr_Chart_DataLabels_DispItemCollection_get(
    Edr_Chart_DataLabels_DispItemCollection *collection, int32_t n) {
  if (collection == nullptr || n < 0 || n >= collection->count) return nullptr;
  return &collection->items[n];
}

int32_t Edr_Chart_DataLabels_DispItemCollection_getCount(const Edr_Chart_DataLabels_DispItemCollection *collection) {
  return collection != nullptr ? collection->count : 0;
}

void Edr_Chart_DataLabels_DispItemCollection_destroy(Edr_Chart_DataLabels_DispItemCollection *collection) {
  if (collection == nullptr) return;
  Pal_Mem_free(collection->items);
  Pal_Mem_free(collection);
}
