// The handlers of form-control attributes (selection, enabling, editing, values, sizes, sources and
// autocompletion), of the focus order and of script event attributes.
#include "edr/modelhooks.h"
#include "html/context.h"
#include "html/handlers.h"

namespace {

// Attribute ids.
enum : int32_t {
  kAutocomplete = 11, kChecked = 27, kCols = 37, kDisabled = 49, kFor = 56, kMaxlength = 83, kMultiple = 87,
  kOnabort = 96, kOnunload = 115, kReadonly = 120, kRows = 123, kSelected = 131, kTabindex = 140, kValue = 151,
};

// Handlers of DOM events are plain script text, attached without a listener key.
constexpr int32_t kScriptHandler = 1;

Edr *doc(const Html_AttributeArgs *a) { return a->pc->document; }
Edr_Object *control(const Html_AttributeArgs *a) { return a->pc->currentWidget; }

const char16_t *valueOf(const Html_AttributeArgs *a, int32_t attribute, size_t *n) {
  *n = 0;
  return Html_findAttribute(a->tagText, a->attributes, attribute, n);
}
// Written bare or with a value that is not empty.
bool present(const Html_AttributeArgs *a, int32_t attribute) {
  size_t n = 0;
  return valueOf(a, attribute, &n) != nullptr && n > 0;
}

// The leading number of a present, non-empty attribute.
bool leadingNumber(const Html_AttributeArgs *a, int32_t attribute, int32_t *number) {
  size_t n = 0;
  const char16_t *v = valueOf(a, attribute, &n);
  if (v == nullptr || n == 0) return false;
  *number = getIntegerValue(v, n);
  return true;
}

// A flag that the control takes whether or not the attribute is written.
long controlFlag(Html_AttributeArgs *a, long (*set)(Edr *, Edr_Object *, int), bool whenPresent) {
  if (control(a) == nullptr) return 0;
  bool on = present(a, a->attribute) == whenPresent;
  return Html_keepUnlessApplied(a, set(doc(a), control(a), on ? 1 : 0));
}

long processCheckedAttr(Html_AttributeArgs *a) { return controlFlag(a, Edr_Obj_controlSetInitialSelected, true); }
long processDisabledAttr(Html_AttributeArgs *a) { return controlFlag(a, Edr_Obj_controlSetEnabled, false); }
long processReadonlyAttr(Html_AttributeArgs *a) { return controlFlag(a, Edr_Obj_inputSetEditable, false); }
long processMultipleAttr(Html_AttributeArgs *a) {
  if (control(a) == nullptr) return 0;
  return Html_keepUnlessApplied(a, Edr_Obj_controlSetSelectionType(doc(a), control(a), present(a, kMultiple) ? 1 : 0));
}

long setTextValue(Html_AttributeArgs *a) {
  if (!Html_isOneOf(a->tag, {Html_Tag_Button, Html_Tag_Input, Html_Tag_Option}) || control(a) == nullptr) return 0;
  size_t n = 0;
  const char16_t *v = valueOf(a, kValue, &n);
  if (v == nullptr) return 0;
  long err = Edr_Obj_controlSetInitialValue(doc(a), control(a), v, n);
  if (err != 0 && err != edr_err::kNotAvailable) return err;
  return Html_addAttributeToRule(a->tagText, a->attributes, a->attributeRule, a->tag, kValue);
}

long processMaxlengthAttr(Html_AttributeArgs *a) {
  int32_t count = 0;
  if (a->tag != Html_Tag_Input || control(a) == nullptr || !leadingNumber(a, kMaxlength, &count)) return 0;
  return Html_keepUnlessApplied(a, Edr_Obj_inputSetMaxChars(doc(a), control(a), count));
}

// On TEXTAREA the size of the edit box; on FRAMESET the frame layout.
long processTextareaSize(Html_AttributeArgs *a) {
  if (a->tag != Html_Tag_Textarea) {
    Html_AttributeHandler frames = Html_frameHandler(a->attribute);
    return frames != nullptr ? frames(a) : 0;
  }
  int32_t count = 0;
  if (control(a) == nullptr || !leadingNumber(a, a->attribute, &count)) return 0;
  long err = a->attribute == kRows ? Edr_Obj_textareaSetRows(doc(a), control(a), count)
                                   : Edr_Obj_controlSetCols(doc(a), control(a), count);
  return Html_keepUnlessApplied(a, err);
}

// A label's control is found by the document's own order, not by this attribute.
long processForAttr(Html_AttributeArgs *) { return 0; }

long processTabindexAttr(Html_AttributeArgs *a) {
  int32_t index = 0;
  if (!leadingNumber(a, kTabindex, &index)) return 0;
  return Html_keepUnlessApplied(a, Edr_Focus_setTabIndex(doc(a), a->group, index));
}

long processAutocompleteAttr(Html_AttributeArgs *a) {
  size_t n = 0;
  const char16_t *v = valueOf(a, kAutocomplete, &n);
  if (a->tag != Html_Tag_Input || !a->pc->inWidget || control(a) == nullptr || v == nullptr) return 0;
  int on = Html_isExactKeyword(v, n, "off") ? 0 : 1;
  return Html_keepUnlessApplied(a, Edr_Obj_inputSetAutocomplete(doc(a), control(a), on));
}

// The DOM event types of the event attributes, from onabort on; -1 for those that attach nothing.
constexpr int32_t kEventTypes[] = {
    -1,  // onabort
    9,   // onblur
    5,   // onchange
    20,  // onclick
    21,  // ondblclick
    -1,  // onerror
    8,   // onfocus
    12,  // onkeydown
    13,  // onkeypress
    14,  // onkeyup
    0,   // onload
    15,  // onmousedown
    17,  // onmousemove
    19,  // onmouseout
    16,  // onmouseover
    18,  // onmouseup
    7,   // onreset
    4,   // onselect
    6,   // onsubmit
    1,   // onunload
};
static_assert(sizeof kEventTypes / sizeof kEventTypes[0] == kOnunload - kOnabort + 1);

long processOnEventAttr(Html_AttributeArgs *a) {
  int32_t type = Html_eventType(a->attribute);
  if (type < 0) return Html_addAttributeToRule(a->tagText, a->attributes, a->attributeRule, a->tag, a->attribute);
  size_t n = 0;
  const char16_t *v = valueOf(a, a->attribute, &n);
  if (v == nullptr || n == 0) return 0;
  return Html_keepUnlessApplied(a, Edr_Obj_setEventHandler(doc(a), a->group, type, 0, kScriptHandler, v, n, 0, 0));
}

}  // namespace

int32_t Html_eventType(int32_t attribute) {
  if (attribute < kOnabort || attribute > kOnunload) return -1;
  return kEventTypes[attribute - kOnabort];
}

long Html_keepUnlessApplied(Html_AttributeArgs *a, long err) {
  if (err != edr_err::kNotAvailable) return err;
  return Html_addAttributeToRule(a->tagText, a->attributes, a->attributeRule, a->tag, a->attribute);
}

Html_AttributeHandler Html_controlHandler(int32_t attribute) {
  if (attribute >= kOnabort && attribute <= kOnunload) return processOnEventAttr;
  switch (attribute) {
    case kAutocomplete: return processAutocompleteAttr;
    case kChecked:
    case kSelected: return processCheckedAttr;
    case kCols:
    case kRows: return processTextareaSize;
    case kDisabled: return processDisabledAttr;
    case kFor: return processForAttr;
    case kMaxlength: return processMaxlengthAttr;
    case kMultiple: return processMultipleAttr;
    case kReadonly: return processReadonlyAttr;
    case kTabindex: return processTabindexAttr;
    case kValue: return setTextValue;
    default: return Html_frameHandler(attribute);
  }
}
