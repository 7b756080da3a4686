// Value and category axes captured from "axisconfig" elements, and the category labels of a series.
#include <cfloat>
#include <initializer_list>

#include "chart/axes.h"
#include "chart/errors.h"
#include "chart/references.h"
#include "chart_internal.h"
#include "compacttable/numberformat.h"
#include "edr/text.h"
#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_internal;

namespace {

// Ids keep their low 16 bits: 0x100A4 gives 164, and 0x10000 gives 0, which readAxisStart then
// turns into format 1.
constexpr uint16_t kFormatIdMask = 0xFFFF;
// A format id of 0 stands for format 1.
constexpr uint16_t kFormatIdOfZero = 1;
// The id a format code given without an id is formatted under: the first id of a workbook's own formats, so
// that the number formats format by the code (id 0 would be General, which reads no code).
constexpr uint16_t kFormatIdOfCode = 164;

// What an "axisconfig" element gives before its axis: the flags word, format id, format code and text
// properties, with the child after them.
struct AxisStart {
  uint32_t flags = 0;
  // Stays 0 when the element gives neither an id nor a format code.
  uint16_t formatId = 0;
  char16_t *formatCode = nullptr;
  Edr_Chart_TextProperties *properties = nullptr;
  // Covers the early returns of the capture. After takeStart both pointers are NULL, so what the
  // axis took over is not freed here.
  ~AxisStart() {
    Pal_Mem_free(formatCode);
    Edr_Chart_TextProperties_destroy(properties);
  }
};

// Hands the format and text properties over to the axis, which frees them from then on.
template <class Axis>
void takeStart(AxisStart *start, Axis *axis) {
  axis->formatId = start->formatId;
  axis->formatCode = start->formatCode;
  axis->properties = start->properties;
  // Without clearing these two, ~AxisStart would free memory the axis now owns.
  start->formatCode = nullptr;
  start->properties = nullptr;
}

// The remaining children of the walk as patterns, each pushed at the front of the list.
long capturePatterns(Edr *document, Children &children, Edr_Chart_Pattern **list) {
  for (; children.current() != nullptr; children.next()) {
    Edr_Chart_Pattern *entry = nullptr;
    // Entries already pushed stay in the axis' list on an error; the capture that created the axis
    // frees them with it.
    if (long err = Edr_Chart_Pattern_captureFromEdr(document, children.current(), &entry); err != 0) return err;
    // Pushing at the front reverses the element's order: patterns of index 0 then 1 end up as 1,
    // 0. Of two patterns with the same index the later one stands first, so
    // Edr_Chart_Pattern_search finds that one.
    Edr_Chart_Pattern_addToList(entry, list);
  }
  // The walk stops at its end and on a failure alike; the error tells the two apart.
  return children.error();
}

// The settings of a value axis from its flags and the doubles that follow them, then its line patterns.
long captureValueAxis(Edr *document, Children &children, uint32_t flags, Edr_Chart_ValueAxis *axis) {
  // Each setting is stored as 0 or 1, replacing the automatic defaults of
  // Edr_Chart_ValueAxis_create, so a flag that is absent turns its setting off.
  axis->autoMinimum = (flags & Edr_Chart_Axis_AutoMinimum) != 0 ? 1 : 0;
  axis->autoMaximum = (flags & Edr_Chart_Axis_AutoMaximum) != 0 ? 1 : 0;
  axis->autoMajorUnit = (flags & Edr_Chart_Axis_AutoMajorUnit) != 0 ? 1 : 0;
  axis->logarithmic = (flags & Edr_Chart_Axis_Logarithmic) != 0 ? 1 : 0;
  axis->reversed = (flags & Edr_Chart_Axis_Reversed) != 0 ? 1 : 0;
  axis->opposite = (flags & Edr_Chart_Axis_Opposite) != 0 ? 1 : 0;
  axis->tickMarks = (flags & Edr_Chart_Axis_Ticks) != 0 ? 1 : 0;
  axis->labelsShown = (flags & Edr_Chart_Axis_Labels) != 0 ? 1 : 0;
  axis->displayUnits = (flags & Edr_Chart_Axis_DisplayUnits) != 0 ? 1 : 0;
  // The doubles come in this order, each only when its setting asks for it.
  struct Due {
    bool wanted;
    double *value;
  };
  // The order of this table is the order of the children and must not change. The doubles carry no
  // label of their own: with the logarithmic, automatic maximum and automatic major unit flags
  // set, two doubles are expected, the first taken as the log base and the second as the minimum.
  const Due due[] = {{axis->logarithmic != 0, &axis->logBase},
                     {axis->autoMinimum == 0, &axis->minimum},
                     {axis->autoMaximum == 0, &axis->maximum},
                     {axis->autoMajorUnit == 0, &axis->majorUnit},
                     {axis->displayUnits != 0, &axis->divisor}};
  for (const Due &d : due) {
    if (!d.wanted) continue;
    // Running out of children at a plain end gives 0, not an error. Limits not reached then keep
    // the 0.0 and the log base the 1.0 they were created with.
    if (children.current() == nullptr) return children.error();
    if (long err = styleDouble(document, children.current(), d.value); err != 0) return err;
    children.next();
    if (long err = children.error(); err != 0) return err;
  }
  // Written as a negated pair of comparisons so that NaN fails too. Divisors of 1000 or -1000 keep
  // the display units; 0.0, NaN and a subnormal such as 1e-310 switch them off.
  if (axis->displayUnits != 0 && !(axis->divisor >= DBL_MIN || axis->divisor <= -DBL_MIN)) axis->displayUnits = 0;
  return capturePatterns(document, children, &axis->patterns);
}

// A category axis has no doubles: after the start, all remaining children are read as patterns.
long captureCategoryAxis(Edr *document, Children &children, uint32_t flags, Edr_Chart_CategoryAxis *axis) {
  axis->reversed = (flags & Edr_Chart_Axis_Reversed) != 0 ? 1 : 0;
  // With the pie label flag set, the three tick bits below say what a pie label shows instead, so
  // tickMarks is left at 0.
  if ((flags & Edr_Chart_Axis_PieLabels) != 0) {
    axis->pieShowCategory = (flags & Edr_Chart_Axis_TicksInside) != 0 ? 1 : 0;
    axis->pieShowValue = (flags & Edr_Chart_Axis_TicksOutside) != 0 ? 1 : 0;
    axis->pieShowPercent = (flags & Edr_Chart_Axis_TicksCross) != 0 ? 1 : 0;
    axis->piePosition = Edr_Chart_Axis_PieBestFit;
    // The first bit found in this order wins: centre and inside end together give centre, and none
    // of the four leaves best fit. The flag bit itself is stored, not a position number.
    for (uint32_t bit : {Edr_Chart_Axis_PieBestFit, Edr_Chart_Axis_PieCentre, Edr_Chart_Axis_PieOutsideEnd,
                         Edr_Chart_Axis_PieInsideEnd})
      if ((flags & bit) != 0) {
        axis->piePosition = bit;
        break;
      }
  } else {
    axis->tickMarks = (flags & Edr_Chart_Axis_Ticks) != 0 ? 1 : 0;
  }
  axis->labelsShown = (flags & Edr_Chart_Axis_Labels) != 0 ? 1 : 0;
  return capturePatterns(document, children, &axis->patterns);
}

// The flags word and the format values it announces; *complete is false when the children ran out first.
long readAxisStart(Edr *document, Children &children, AxisStart *start, bool *complete) {
  *complete = false;
  Edr_Style_Property p;
  if (long err = styleProperty(document, children.current(), &p); err != 0) return err;
  // The kind and the number are both taken before the property is destroyed. The number counts
  // only when the kind is a length; otherwise the element is refused below.
  const bool flagged = p.value == Edr_Style_PropertyValue_Kind_Length;
  start->flags = static_cast<uint32_t>(p.data.number);
  Edr_Style_destroyProperty(&p);
  if (!flagged) return chart_err::kRefused;
  children.next();
  if ((start->flags & Edr_Chart_Axis_FormatId) != 0) {
    // The flags promised an id but no child is left. *complete is still false, so at a plain end
    // the caller returns 0 without making an axis.
    if (children.current() == nullptr) return children.error();
    int32_t id = 0;
    if (long err = styleNumber(document, children.current(), &id); err != 0) return err;
    start->formatId = static_cast<uint16_t>(id & kFormatIdMask);
    if (start->formatId == 0) start->formatId = kFormatIdOfZero;
    children.next();
  }
  if ((start->flags & Edr_Chart_Axis_FormatCode) != 0) {
    if (children.current() == nullptr) return children.error();
    if (long err = styleString(document, children.current(), &start->formatCode); err != 0) return err;
    // An id given with the code keeps precedence: id 14 with a code stays 14, while a code alone
    // is filed under 164.
    if ((start->flags & Edr_Chart_Axis_FormatId) == 0 && start->formatCode != nullptr) start->formatId = kFormatIdOfCode;
    children.next();
  }
  *complete = children.error() == 0;
  return children.error();
}

}  // namespace

Edr_Chart_ValueAxis *Edr_Chart_ValueAxis_create(void) {
  auto *axis = static_cast<Edr_Chart_ValueAxis *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_ValueAxis)));
  if (axis == nullptr) return nullptr;
  axis->pending = 1;
  // An axis that is not captured from an element works out its limits and major unit
  // automatically.
  axis->autoMinimum = axis->autoMaximum = axis->autoMajorUnit = 1;
  // A base of 1.0 means a linear axis to the plottable value queries, so the zero left by calloc
  // would not do.
  axis->logBase = 1.0;
  return axis;
}

// Frees the text properties and format code as its own. When a category axis holds this axis those
// two are borrowed, and Edr_Chart_CategoryAxis_destroy must clear them first.
void Edr_Chart_ValueAxis_destroy(Edr_Chart_ValueAxis *axis) {
  if (axis == nullptr) return;
  Edr_Chart_TextProperties_destroy(axis->properties);
  Pal_Mem_free(axis->formatCode);
  Edr_Chart_Pattern_destroy(axis->patterns);
  Pal_Mem_free(axis);
}

// valueAxis stays NULL here; the capture fills it for a value axis that stands in as the category
// axis.
Edr_Chart_CategoryAxis *Edr_Chart_CategoryAxis_create(void) {
  auto *axis = static_cast<Edr_Chart_CategoryAxis *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_CategoryAxis)));
  if (axis != nullptr) axis->pending = 1;
  return axis;
}

void Edr_Chart_CategoryAxis_destroy(Edr_Chart_CategoryAxis *axis) {
  if (axis == nullptr) return;
  if (Edr_Chart_ValueAxis *numeric = axis->valueAxis; numeric != nullptr) {
    // The numeric axis borrows the category axis' text properties and format code.
    if (numeric->properties == axis->properties) numeric->properties = nullptr;
    // Pointers are compared, not contents: a format code the numeric axis holds for itself is left
    // in place and freed with it.
    if (numeric->formatCode == axis->formatCode) numeric->formatCode = nullptr;
    Edr_Chart_ValueAxis_destroy(numeric);
  }
  Edr_Chart_TextProperties_destroy(axis->properties);
  Pal_Mem_free(axis->formatCode);
  Edr_Chart_Pattern_destroy(axis->patterns);
  Pal_Mem_free(axis);
}

// Reads the text properties, then the flags word and formats, and lets the flags choose the kind
// of axis to build. An output is written on success alone, and one that already holds an axis is
// refused rather than replaced.
long Edr_Chart_Axis_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_ValueAxis **valueAxis,
                                   Edr_Chart_CategoryAxis **categoryAxis) {
  if (document == nullptr || element == nullptr || valueAxis == nullptr || categoryAxis == nullptr)
    return chart_err::kNullArgument;
  AxisStart start;
  if (long err = Edr_Chart_TextProperties_captureFromEdr(document, element, &start.properties); err != 0) return err;
  Children children(document, element);
  // An element without children gives 0 and no axis, so callers must check the output as well as
  // the result.
  if (children.current() == nullptr) return children.error();
  bool complete = false;
  if (long err = readAxisStart(document, children, &start, &complete); err != 0 || !complete) return err;

  const bool category = (start.flags & Edr_Chart_Axis_Category) != 0;
  // The category flag wins when both are set. A numeric category axis is a category axis wrapped
  // round a value axis that holds the limits, units and patterns.
  const bool numericCategory = !category && (start.flags & Edr_Chart_Axis_ValueAsCategory) != 0;
  if (category || numericCategory) {
    if (*categoryAxis != nullptr) return chart_err::kRefused;
    Edr_Chart_CategoryAxis *axis = Edr_Chart_CategoryAxis_create();
    if (axis == nullptr) return chart_err::kNoMemory;
    long err = 0;
    if (category) {
      err = captureCategoryAxis(document, children, start.flags, axis);
    } else if ((axis->valueAxis = Edr_Chart_ValueAxis_create()) == nullptr) {
      err = chart_err::kNoMemory;
    } else {
      err = captureValueAxis(document, children, start.flags, axis->valueAxis);
    }
    // Handed over before err is looked at, so that on failure and success alike the axis is the
    // single owner and one destroy frees everything.
    takeStart(&start, axis);
    if (axis->valueAxis != nullptr) {
      // The inner axis gets the same pointers, not copies. The category axis remains the owner,
      // which its destroy function relies on.
      axis->valueAxis->formatId = axis->formatId;
      axis->valueAxis->formatCode = axis->formatCode;
      axis->valueAxis->properties = axis->properties;
    }
    if (err != 0) {
      Edr_Chart_CategoryAxis_destroy(axis);
      return err;
    }
    *categoryAxis = axis;
    return 0;
  }

  if (*valueAxis != nullptr) return chart_err::kRefused;
  Edr_Chart_ValueAxis *axis = Edr_Chart_ValueAxis_create();
  if (axis == nullptr) return chart_err::kNoMemory;
  long err = captureValueAxis(document, children, start.flags, axis);
  // As for the category axis, the handover comes before the error check so that the destroy below
  // frees the format and text properties too.
  takeStart(&start, axis);
  if (err != 0) {
    Edr_Chart_ValueAxis_destroy(axis);
    return err;
  }
  *valueAxis = axis;
  return 0;
}

namespace {

// The entry of one label child: a _Double is a number, anything else a text (a string's, a Text
// primitive's, or none).
long labelOf(Edr *document, Edr_Object *child, Edr_Chart_Value *value) {
  *value = Edr_Chart_Value{Edr_Chart_Value_Text, 0.0, nullptr, 0};
  // A child that is neither text nor style falls through as a text entry without text, which keeps
  // the labels after it at their positions.
  if (Edr_Obj_isText(document, child)) {
    if (long err = Edr_Obj_getText(document, child, &value->text); err != 0) return err;
  } else if (Edr_Obj_isStyle(document, child)) {
    Edr_Style_Property p;
    if (long err = styleProperty(document, child, &p); err != 0) return err;
    long err = 0;
    if (p.value == Edr_Style_PropertyValue_Kind_Double && p.data.dbl != nullptr) {
      value->kind = Edr_Chart_Value_Number;
      // Copied out now because the double is reached through the property, which is destroyed
      // below.
      value->number = *p.data.dbl;
    } else if (p.value == Edr_Style_PropertyValue_Kind_String &&
               (value->text = Edr_Style_getPropertyString(&p)) == nullptr) {
      err = chart_err::kNoMemory;
    }
    Edr_Style_destroyProperty(&p);
    if (err != 0) return err;
  }
  // The text was made for this entry, so the container is to free it; numbers and empty entries
  // own nothing.
  value->ownsText = value->text != nullptr ? 1 : 0;
  return 0;
}

// Counts in a walk of its own so the container can be sized before it is filled. The count means
// nothing when *err is set.
int32_t labelCount(Edr *document, Edr_Object *element, bool skipFirst, long *err) {
  int32_t count = 0;
  Children children(document, element);
  if (skipFirst) children.next();
  for (; children.current() != nullptr; children.next())
    if (count < INT32_MAX) count++;
  *err = children.error();
  return count;
}

void recountNumbers(Edr_Chart_Category *category) {
  // No labels at all count as all numbers; one text among them, as in 1, 2, Q3, makes it 0.
  category->allNumbers = 1;
  for (int32_t i = 0; i < category->labels.count; i++)
    if (category->labels.entries[i].kind != Edr_Chart_Value_Number) category->allNumbers = 0;
}

}  // namespace

// Walks the children three times: to find a leading reference group, to count the labels, and to
// read them. The category is built apart and reaches *out once complete; on a later failure *out
// stays NULL.
long Edr_Chart_Category_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Category **out) {
  if (document == nullptr || element == nullptr || out == nullptr) return chart_err::kNullArgument;
  *out = nullptr;
  auto *category = static_cast<Edr_Chart_Category *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Category)));
  if (category == nullptr) return chart_err::kNoMemory;
  Edr_Chart_ValuesContainer_initialise(&category->labels);
  category->allNumbers = 1;
  long err = 0;
  bool referenced = false;
  {
    Children children(document, element);
    err = children.error();
    // A group as the first child is the reference to the cells; it is skipped in both later walks
    // so that it does not become a label.
    if (err == 0 && children.current() != nullptr && Edr_Obj_isGroup(document, children.current())) {
      referenced = true;
      err = Edr_Chart_Reference_captureFromEdr(document, children.current(), &category->reference,
                                               &category->referenceLength, nullptr);
    }
  }
  if (err == 0) {
    const int32_t count = labelCount(document, element, referenced, &err);
    // The container refuses entries past its room, so this has to come before the first append.
    if (err == 0) err = Edr_Chart_ValuesContainer_setSize(&category->labels, count);
  }
  if (err == 0) {
    Children children(document, element);
    if (referenced) children.next();
    for (; err == 0 && children.current() != nullptr; children.next()) {
      Edr_Chart_Value label;
      err = labelOf(document, children.current(), &label);
      // A refused append leaves the text with the caller, so it must be freed here.
      if (err == 0 && (err = Edr_Chart_ValuesContainer_appendValue(&label, &category->labels)) != 0)
        Pal_Mem_free(label.text);
    }
    if (err == 0) err = children.error();
  }
  if (err != 0) {
    Edr_Chart_Category_destroy(category);
    return err;
  }
  recountNumbers(category);
  *out = category;
  return 0;
}

void Edr_Chart_Category_destroy(Edr_Chart_Category *category) {
  if (category == nullptr) return;
  Pal_Mem_free(category->reference);
  Edr_Chart_ValuesContainer_finalise(&category->labels);
  Pal_Mem_free(category);
}

// Borrowed from the category. Changing labels through this pointer does not update allNumbers;
// Edr_Chart_Category_modifyValues does.
Edr_Chart_ValuesContainer *Edr_Chart_Category_getLabels(Edr_Chart_Category *category) {
  return category != nullptr ? &category->labels : nullptr;
}

int32_t Edr_Chart_Category_isAllDoubles(const Edr_Chart_Category *category) {
  return category != nullptr ? category->allNumbers : 0;
}

// A text label and an index out of range both give 0.0, the same as a true 0;
// Edr_Chart_Category_isAllDoubles tells whether the numbers can be used.
double Edr_Chart_Category_getCatVal(const Edr_Chart_Category *category, int32_t index) {
  if (category == nullptr || index < 0 || index >= category->labels.count) return 0.0;
  const Edr_Chart_Value &label = category->labels.entries[index];
  return label.kind == Edr_Chart_Value_Number ? label.number : 0.0;
}

const char16_t *Edr_Chart_Category_getRefString(const Edr_Chart_Category *category) {
  return category != nullptr ? category->reference : nullptr;
}

// With a reference the count comes from the span of the formula, not from the labels stored, so
// the two can differ.
int32_t Edr_Chart_Category_getCount(const Edr_Chart_Category *category) {
  if (category == nullptr) return 0;
  if (category->reference == nullptr || category->referenceLength == 0) return category->labels.count;
  Edr_Chart_Reference reference;
  Edr_Chart_Reference_initialise(&reference);
  const long err = Edr_Chart_Reference_createFromString(category->reference, category->referenceLength, &reference);
  // A formula that does not parse gives 0 even when labels are stored; a single cell gives the
  // stored count.
  int32_t count = err == 0 ? category->labels.count : 0;
  if (err == 0 && (reference.kind == Edr_Chart_Reference_Range || reference.kind == Edr_Chart_Reference_DeletedRange)) {
    const int32_t *k = reference.coordinates;
    // Entries 1 and 3 are the first and last row, 5 and 7 the first and last column. Taking the
    // absolute difference accepts ranges written backwards.
    const int32_t rows = k[3] > k[1] ? k[3] - k[1] : k[1] - k[3];
    const int32_t columns = k[7] > k[5] ? k[7] - k[5] : k[5] - k[7];
    // The longer side counts, not the number of cells: $A$1:$A$5 has rows 0 to 4 and gives 5,
    // while $B$2:$D$3 spans 2 rows and 3 columns and gives 3.
    count = (rows > columns ? rows : columns) + 1;
  }
  // Needed on each path, since a parsed record may own its sheet name.
  Edr_Chart_Reference_finalise(&reference);
  return count;
}

long Edr_Chart_Category_modifyValues(Edr_Chart_Category *category, CompactTable_Workbook *workbook) {
  if (category == nullptr) return 0;
  long err =
      Edr_Chart_Reference_modifyValues(category->reference, category->referenceLength, workbook, &category->labels);
  // A refresh can turn numbers into texts or back. On failure the labels are unchanged, so the old
  // allNumbers still holds.
  if (err == 0) recountNumbers(category);
  return err;
}

// Gives a new text the caller frees, or NULL. Texts are copied as they are, without the format or
// labelLimit; numbers are formatted afresh, even when a refresh stored the cell's formatted text
// with them.
char16_t *Edr_Chart_Category_getLabel(const Edr_Chart_Category *category, uint16_t formatId, const char16_t *formatCode,
                                      int32_t labelLimit, WenaxContext *context, int32_t index) {
  double number = 0.0;
  if (category != nullptr) {
    if (index < 0 || index >= category->labels.count) return nullptr;
    const Edr_Chart_Value &label = category->labels.entries[index];
    if (label.kind != Edr_Chart_Value_Number) return label.text != nullptr ? ustrdup(label.text) : nullptr;
    number = label.number;
  } else {
    // Without a category the points are numbered from 1, so index 0 is formatted as 1.0.
    number = static_cast<double>(index) + 1.0;
  }
  if (context == nullptr) return nullptr;
  CompactTable_DataFormatRequest request{};
  request.formatId = formatId;
  request.formatString = formatCode;
  request.valueKind = CompactTable_Value_Double;
  // Points at the local variable, so the request must not outlive this call.
  request.value = &number;
  request.flags = compacttable_format::kShowZeros;
  request.context = context;
  request.generalWidth = Edr_Chart_LabelGeneralWidth;
  request.locale = Pal_getLocale();
  // A limit of 0 or less means the default buffer size, not an empty label.
  request.bufferSize = labelLimit > 0 ? static_cast<uint32_t>(labelLimit) : compacttable_format::kDefaultBufferSize;
  CompactTable_SharedString result{};
  if (CompactTable_decodeXLSDataFormat(&request, &result) != 0) {
    // A failed call may leave a partial result, which is released before giving up.
    CompactTable_DataFormat_freeResult(&request, &result);
    return nullptr;
  }
  return result.text;
}
