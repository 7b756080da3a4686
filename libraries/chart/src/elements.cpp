// Reading chart elements: rule copies with typed property reads, text formatting, boxes, stroke and fill,
// children walked one at a time, Style children's values and style contexts built from an element.
#include <algorithm>
#include <cstring>

#include "chart/errors.h"
#include "chart/properties.h"
#include "chart_internal.h"
#include "edr/edr-locks.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

namespace chart_internal {

namespace {

// A null rule looks the same as a missing property, which lets the typed readers below run on an
// element that has no rule.
const Edr_Style_Property *find(const Edr_StyleRule *rule, int32_t id) {
  return rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
}

// Adding in 64 bits and clamping keeps a far edge from wrapping: 2147483000 + 1000 gives
// 2147483647 instead of a negative number.
int32_t held(int64_t sum) { return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)); }

// A new copy of count units with a terminator, NULL out of memory.
char16_t *copyUnits(const char16_t *text, int64_t count) {
  if (count < 0) count = 0;
  // Keeps (count + 1) * sizeof(char16_t) from wrapping to a small allocation that the copy would
  // then overrun.
  if (static_cast<uint64_t>(count) >= SIZE_MAX / sizeof(char16_t) - 1) return nullptr;
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  if (count > 0) std::memcpy(copy, text, static_cast<size_t>(count) * sizeof(char16_t));
  copy[count] = 0;
  return copy;
}

// Runs read(context) over a style context built from the element's own rules, under the tree's read lock
// (the context reads the group's rules as they stand).
template <class Read>
long withComputed(Edr *document, Edr_Object *element, Read read) {
  // The lock covers the building of the context and is released before the result is checked, so
  // success and failure both leave the tree unlocked. The read callback runs after that.
  long err = Edr_readLockDocument(document);
  if (err != 0) return err;
  Edr_Style_Context *context = nullptr;
  err = Edr_Style_Context_createFromObject(document, &context, element);
  Edr_readUnlockDocument(document);
  if (err != 0) return err;
  // The context is destroyed whether or not read succeeds, so read has to copy whatever should
  // outlive it, as computeText and computeString do with their texts.
  err = read(context);
  Edr_Style_Context_destroy(context);
  return err;
}

// The computed property with its data.
Edr_Style_Property computedProperty(const Edr_Style_Context *context, int32_t id) {
  // The value tag and the data come from the same call: the return value says which member of data
  // was filled, so callers test value before they touch data.
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  p.id = id;
  p.value = Edr_Style_getProperty(context, id, nullptr, p.data.bytes);
  return p;
}

}  // namespace

OwnRule::~OwnRule() { Edr_StyleRule_destroy(rule_); }

// The previous rule is dropped first, so an OwnRule can be loaded again and a failed load leaves
// no stale rule behind. A null argument or an object that is no group counts as success without a
// rule; callers that need one must ask has().
long OwnRule::load(Edr *document, Edr_Object *object) {
  Edr_StyleRule_destroy(rule_);
  rule_ = nullptr;
  if (document == nullptr || object == nullptr || !Edr_Obj_isGroup(document, object)) return 0;
  long err = Edr_Obj_getGroupAttrStyleRule(document, object, &rule_);
  return err == edr_groupstyle::kNotGroup ? 0 : err;
}

// On false the output is untouched, here and in the three readers below. Callers rely on this by
// storing their default first and ignoring the result.
bool colourOf(const Edr_StyleRule *rule, int32_t id, Edr_Style_Color *colour) {
  const Edr_Style_Property *p = find(rule, id);
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_Color) return false;
  *colour = p->data.color;
  return true;
}

// The kind must match exactly: a property stored as a plain number is not accepted as a length,
// nor the reverse in numberOf, although both sit in data.number.
bool lengthOf(const Edr_StyleRule *rule, int32_t id, int32_t *length) {
  const Edr_Style_Property *p = find(rule, id);
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_Length) return false;
  *length = p->data.number;
  return true;
}

bool numberOf(const Edr_StyleRule *rule, int32_t id, int32_t *number) {
  const Edr_Style_Property *p = find(rule, id);
  if (p == nullptr || p->value != Edr_Style_PropertyValue_Kind_Number) return false;
  *number = p->data.number;
  return true;
}

// For keyword properties the value tag is itself the answer, such as
// Edr_Style_PropertyValue_Center. No kind is checked, so for a property holding data this returns
// the tag of its kind.
bool valueOf(const Edr_StyleRule *rule, int32_t id, uint16_t *value) {
  const Edr_Style_Property *p = find(rule, id);
  if (p == nullptr) return false;
  *value = p->value;
  return true;
}

// Starts from defaults, and a bit in given marks each field the rule really supplied. That is how
// a caller tells an explicit black from the default one; a null rule gives all defaults and no
// bits.
TextFormatting textFormatting(const Edr_StyleRule *rule) {
  TextFormatting f{Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Center, 0,      0,
                   Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_Normal, kBlack, 0};
  if (valueOf(rule, Edr_Style_PropertyType_TextAlign, &f.textAlign)) f.given |= Edr_Chart_Given_TextAlign;
  if (valueOf(rule, Edr_Style_PropertyType_VerticalAlign, &f.verticalAlign)) f.given |= Edr_Chart_Given_VerticalAlign;
  if (numberOf(rule, Edr_Style_PropertyType_WenaxCellRotation, &f.rotation)) f.given |= Edr_Chart_Given_Rotation;
  if (lengthOf(rule, Edr_Style_PropertyType_FontSize, &f.fontSize)) f.given |= Edr_Chart_Given_FontSize;
  if (valueOf(rule, Edr_Style_PropertyType_FontWeight, &f.fontWeight)) f.given |= Edr_Chart_Given_FontWeight;
  if (valueOf(rule, Edr_Style_PropertyType_FontStyle, &f.fontStyle)) f.given |= Edr_Chart_Given_FontStyle;
  if (colourOf(rule, Edr_Style_PropertyType_Color, &f.colour)) f.given |= Edr_Chart_Given_Colour;
  return f;
}

// Turns an origin and a size into two corners, with missing lengths as 0: left 100 and width 50
// give x0 = 100 and x1 = 150.
Box positionOf(const Edr_StyleRule *rule) {
  int32_t left = 0, top = 0, width = 0, height = 0;
  lengthOf(rule, Edr_Style_PropertyType_Left, &left);
  lengthOf(rule, Edr_Style_PropertyType_Top, &top);
  lengthOf(rule, Edr_Style_PropertyType_Width, &width);
  lengthOf(rule, Edr_Style_PropertyType_Height, &height);
  return Box{left, top, held(int64_t{left} + width), held(int64_t{top} + height)};
}

Edr_Style_Color *newColour(const Edr_Style_Color &colour) {
  auto *copy = static_cast<Edr_Style_Color *>(Pal_Mem_malloc(sizeof(Edr_Style_Color)));
  if (copy != nullptr) *copy = colour;
  return copy;
}

// The outputs are written together at the end, once everything has been made. A null rule returns
// 0 without touching them, so callers must null them first; a rule without a path style is
// refused. What is handed out belongs to the caller.
long strokeAndFill(const Edr_StyleRule *rule, Edr_Style_Color **fill, Edr_Style_Gradient **gradient,
                   Edr_Style_Color **stroke) {
  if (rule == nullptr) return 0;
  uint16_t style = 0;
  if (!valueOf(rule, Edr_Style_PropertyType_WenaxPathStyle, &style)) return chart_err::kRefused;
  // The style splits into three independent decisions: FilledAndStroked sets stroked and filled,
  // GradientFilledAndStroked sets stroked and shaded. A style outside these five makes nothing and
  // succeeds with three nulls.
  const bool stroked = style == Edr_Style_PropertyValue_Stroked || style == Edr_Style_PropertyValue_FilledAndStroked ||
                       style == Edr_Style_PropertyValue_GradientFilledAndStroked;
  const bool filled = style == Edr_Style_PropertyValue_Filled || style == Edr_Style_PropertyValue_FilledAndStroked;
  const bool shaded =
      style == Edr_Style_PropertyValue_GradientFilled || style == Edr_Style_PropertyValue_GradientFilledAndStroked;
  Edr_Style_Color strokeColour = kBlack;
  colourOf(rule, Edr_Style_PropertyType_WenaxStrokeColor, &strokeColour);
  Edr_Style_Color background = kWhite;
  colourOf(rule, Edr_Style_PropertyType_BackgroundColor, &background);
  const Edr_Style_Property *ready = find(rule, Edr_Style_PropertyType_WenaxGradient);
  const Edr_Style_Gradient *given = ready != nullptr && ready->value == Edr_Style_PropertyValue_Kind_Gradient
                                        ? static_cast<const Edr_Style_Gradient *>(ready->data.pointer)
                                        : nullptr;

  Edr_Style_Color *madeStroke = nullptr, *madeFill = nullptr;
  Edr_Style_Gradient *madeGradient = nullptr;
  long err = 0;
  // Each step runs only while err is 0, so the first failure skips the rest and reaches the one
  // cleanup below.
  if (stroked && (madeStroke = newColour(strokeColour)) == nullptr) err = chart_err::kNoMemory;
  if (err == 0 && filled && (madeFill = newColour(background)) == nullptr) err = chart_err::kNoMemory;
  if (err == 0 && shaded && given != nullptr) {
    err = Edr_Style_Gradient_copy(&madeGradient, given);
    // A copy that reports success but yields no gradient is treated as out of memory, so a null
    // gradient never passes for a finished one.
    if (err == 0 && madeGradient == nullptr) err = chart_err::kNoMemory;
  } else if (err == 0 && shaded) {
    // Without its gradient the fill falls back to the background, kept apart from a stroke of its colour.
    if (Edr_Style_Color_equal(&background, &strokeColour)) {
      // Each channel is inverted and alpha kept: 200, 30, 0 becomes 55, 225, 255.
      background.r = static_cast<uint8_t>(255 - background.r);
      background.g = static_cast<uint8_t>(255 - background.g);
      background.b = static_cast<uint8_t>(255 - background.b);
    }
    if ((madeFill = newColour(background)) == nullptr) err = chart_err::kNoMemory;
  }
  // The caller's pointers have not been written yet, so freeing the pieces made here leaves it
  // nothing to undo.
  if (err != 0) {
    Pal_Mem_free(madeStroke);
    Pal_Mem_free(madeFill);
    Edr_Style_Gradient_destroy(madeGradient);
    return err;
  }
  *fill = madeFill;
  *gradient = madeGradient;
  *stroke = madeStroke;
  return 0;
}

// Holds a handle on one child at a time. A null current() means either no more children or a
// failure, and error() tells which.
Children::Children(Edr *document, Edr_Object *group) : document_(document) {
  error_ = Edr_Obj_getFirstChild(document, group, &current_);
  if (error_ != 0) current_ = nullptr;
}

Children::~Children() {
  if (current_ != nullptr) Edr_Obj_releaseHandle(document_, current_);
}

// The sibling is looked up before the current handle is released, since the lookup starts from it.
// A pointer taken from current() must not be used after this call. Past the end, further calls do
// nothing.
void Children::next() {
  if (current_ == nullptr) return;
  Edr_Object *following = nullptr;
  error_ = Edr_Obj_getNextSibling(document_, current_, &following);
  Edr_Obj_releaseHandle(document_, current_);
  current_ = error_ == 0 ? following : nullptr;
}

// The property is initialised before the checks, so it is in a defined state even when the object
// is refused. On failure it is already cleaned up here; after success the caller has to destroy
// it.
long styleProperty(Edr *document, Edr_Object *object, Edr_Style_Property *property) {
  Edr_Style_initialiseProperty(property);
  if (object == nullptr || !Edr_Obj_isStyle(document, object)) return chart_err::kRefused;
  long err = Edr_Obj_getStyleProperty(document, object, property);
  if (err != 0) Edr_Style_destroyProperty(property);
  return err;
}

// Lengths are accepted as well as numbers, both being held in data.number. A null object, such as
// current() past the last child, is refused, and *number is then unchanged.
long styleNumber(Edr *document, Edr_Object *object, int32_t *number) {
  Edr_Style_Property p;
  long err = styleProperty(document, object, &p);
  if (err != 0) return err;
  const bool numeric = p.value == Edr_Style_PropertyValue_Kind_Number || p.value == Edr_Style_PropertyValue_Kind_Length;
  if (numeric) *number = p.data.number;
  Edr_Style_destroyProperty(&p);
  return numeric ? 0 : chart_err::kRefused;
}

Edr_Chart_SaveData *saveDataOf(Edr *document, Edr_Object *group) {
  if (document == nullptr || group == nullptr) return nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  void *data = nullptr;
  if (Edr_readLockDocument(document) != 0) return nullptr;
  Edr_Internal_Obj_getPrivDataCallbacks(document, group, nullptr, nullptr, &destroy);
  // The destroy callback serves as the type tag: private data is fetched and cast only when its
  // destructor is the one for chart save data. Dropping the test could cast another owner's data
  // to the wrong type.
  if (destroy == Edr_Chart_SaveData_destroy) Edr_Internal_Obj_getPrivData(document, group, &data);
  Edr_readUnlockDocument(document);
  return static_cast<Edr_Chart_SaveData *>(data);
}

// On success the caller owns the text and frees it, as Edr_Chart_DataLabels_destroy does with a
// format code.
long styleString(Edr *document, Edr_Object *object, char16_t **text) {
  Edr_Style_Property p;
  long err = styleProperty(document, object, &p);
  if (err != 0) return err;
  if (p.value != Edr_Style_PropertyValue_Kind_String) {
    err = chart_err::kRefused;
  } else {
    *text = Edr_Style_getPropertyString(&p);
    if (*text == nullptr) err = chart_err::kNoMemory;
  }
  Edr_Style_destroyProperty(&p);
  return err;
}

long styleDouble(Edr *document, Edr_Object *object, double *value) {
  Edr_Style_Property p;
  long err = styleProperty(document, object, &p);
  if (err != 0) return err;
  const bool isDouble = p.value == Edr_Style_PropertyValue_Kind_Double && p.data.dbl != nullptr;
  // The double lies behind a pointer in the property, so it is read out before the property is
  // destroyed.
  if (isDouble) *value = *p.data.dbl;
  Edr_Style_destroyProperty(&p);
  return isDouble ? 0 : chart_err::kRefused;
}

// The output is reset first, so a failure leaves it with no font family. Nothing can fail after
// the family has been copied, which is why no path here frees it.
long computeText(Edr *document, Edr_Object *element, Computed *out) {
  *out = Computed{nullptr, false, 0, false};
  return withComputed(document, element, [&](const Edr_Style_Context *context) -> long {
    Edr_Style_Property family = computedProperty(context, Edr_Style_PropertyType_FontFamily);
    if (family.value == Edr_Style_PropertyValue_Kind_String && family.data.string.text != nullptr) {
      out->fontFamily = copyUnits(family.data.string.text, family.data.string.length);
      if (out->fontFamily == nullptr) return chart_err::kNoMemory;
    }
    Edr_Style_Property size = computedProperty(context, Edr_Style_PropertyType_FontSize);
    out->hasFontSize = size.value == Edr_Style_PropertyValue_Kind_Length;
    out->fontSize = out->hasFontSize ? size.data.number : 0;
    // Stays 0 when the context sets no direction, which then counts as not right to left.
    uint16_t direction = 0;
    Edr_Style_getProperty(context, Edr_Style_PropertyType_Direction, &direction, nullptr);
    out->rightToLeft = direction == Edr_Style_PropertyValue_Rtl;
    return 0;
  });
}

// A missing or non-string property is no error: it returns 0 with *text null, while running out of
// memory returns an error.
long computeString(Edr *document, Edr_Object *element, int32_t property, char16_t **text) {
  *text = nullptr;
  return withComputed(document, element, [&](const Edr_Style_Context *context) -> long {
    Edr_Style_Property p = computedProperty(context, property);
    if (p.value != Edr_Style_PropertyValue_Kind_String || p.data.string.text == nullptr) return 0;
    *text = copyUnits(p.data.string.text, p.data.string.length);
    return *text != nullptr ? 0 : chart_err::kNoMemory;
  });
}

}  // namespace chart_internal
