// The attribute tables, the look-up of attributes in a tag, their generic storage, HTML lengths and the
// processing of a start tag's attributes into the group's attribute rule and attribute style rule.
#include "html/attributes.h"

#include <climits>
#include <cstring>

#include "css/css_tables.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "html/context.h"
#include "html/handlers.h"
#include "markup/color.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrutil.h"

namespace {

#include "../data/attributes.inc"

// Finds a start tag's attributes by id, converts their values and stores them as properties of two
// style rules of the tag's group. Html_processAttributes drives this: it fetches or makes both
// rules, walks the attribute ids the look-up matrix honours for the tag, and hands them to their
// own handler or to Html_addAttributeToRule, which converts by the attribute's kind.
// Html_findAttribute returns pointers into the tag text, so that text must outlive the use of a
// value. Absolute lengths are counted in 1/65536 inch.
constexpr int32_t kLastRow = 160;
constexpr int kValueRowsSearched = 67;  // rows 0 to 66; row 67 closes the table
constexpr int32_t kEnctype = 52, kEvent = 53, kMethod = 86, kType = 147;
constexpr int32_t kLargestLength = INT32_MAX;
// Pixel heights of FONT sizes 1 to 7. getLength converts them to 1/65536 inch, so size 4 becomes
// 18 * 65536 / 96 = 12288.
constexpr int32_t kFontSizes[7] = {10, 13, 16, 18, 24, 32, 48};
// Indexed by the number of fraction digits read: 65536 divided by 10, 100, 1000 and 10000,
// rounded. "1.5" thus becomes 65536 + 5 * 6554 = 98306.
constexpr int32_t kFractionScale[5] = {0, 6554, 655, 66, 7};
// The attributes that, written bare, read as their own name.
constexpr int32_t kBoolean[] = {18, 27, 39, 45, 46, 49, 71, 87, 90, 91, 92, 94, 120, 131};

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isBoolean(int32_t attribute) {
  for (int32_t b : kBoolean)
    if (b == attribute) return true;
  return false;
}

// Compares no more characters than the name has, so whatever follows the unit is ignored: "px;"
// still counts as px.
bool unitIs(const char16_t *unit, size_t n, const char *name) {
  size_t k = std::strlen(name);
  return n >= k && ustrncasecmpchar(unit, name, k) == 0;
}

// Caps the upper end only; getLength passes values that are not negative.
int32_t saturate(int64_t v) { return v > kLargestLength ? kLargestLength : static_cast<int32_t>(v); }

// Leaves the caller with a rule it must dispose of, whether the group had one or a new empty one
// was made here. Html_processAttributes either destroys it or hands it to the group.
long ruleFrom(long (*get)(Edr *, Edr_Object *, Edr_StyleRule **), Edr *doc, Edr_Object *group, Edr_StyleRule **rule) {
  *rule = nullptr;
  long err = get(doc, group, rule);
  if (err == 0 && *rule == nullptr) err = Edr_StyleRule_create(rule);
  return err;
}

long addOnce(Edr_StyleRule *rule, Edr_Style_Property *p) { return Edr_StyleRule_addPropertyOnce(rule, p); }

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------------------

long Html_createAttributeLookUp(uint8_t **slot) {
  *slot = static_cast<uint8_t *>(Pal_Mem_malloc(Html_AttributeLookUpBytes));
  if (*slot == nullptr) return Html_Err_NoMemory;
  static_assert(sizeof kHonoured == Html_AttributeLookUpBytes, "160 rows of 15 bytes");
  // The caller gets a heap copy of its own, released with Html_destroyAttributeLookUp.
  std::memcpy(*slot, kHonoured, Html_AttributeLookUpBytes);
  return 0;
}

void Html_destroyAttributeLookUp(uint8_t *matrix) { Pal_Mem_free(matrix); }

// One row of 15 bytes per attribute, one bit per tag. Attribute 72 on tag 47 is bit 7 of byte 72 *
// 15 + 5 = 1085. Without a matrix the answer is false, so no attribute is processed.
bool Html_attributeHonoured(const uint8_t *matrix, int32_t attribute, int32_t tag) {
  if (matrix == nullptr || attribute < 0 || attribute >= Html_AttributeCount || tag < 0 || tag >= 120) return false;
  return (matrix[attribute * 15 + tag / 8] & (1u << (tag % 8))) != 0;
}

int32_t Html_attributeKind(int32_t attribute) {
  // The id is used directly as the row number, as in Html_findAttribute, so the rows must stay in
  // id order.
  return attribute >= 0 && attribute <= kLastRow ? kAttributeRows[attribute].cls : -1;
}

// ---- Names and values -----------------------------------------------------------------------------------

int32_t Html_propTypeFromString(const char16_t *name, size_t length) {
  int row = Css_lookupByString(kAttributeRows, 0, kLastRow, kAttributeNames, name, length);
  // 0 stands for an unknown name, so row 0 cannot be reported as a match.
  return row > 0 ? kAttributeRows[row].id : 0;
}

char16_t *Html_propFromProperty(const Edr_Style_Property *property) {
  if (property == nullptr) return nullptr;
  return Css_lookup(kAttributeRows, kLastRow + 1, kAttributeNames, Css_lookupByPropertyType, property->id);
}

char16_t *Html_valueFromProperty(const Edr_Style_Property *property) {
  if (property == nullptr) return nullptr;
  return Css_lookup(kValueRows, kValueRowsSearched, kValueNames, Css_lookupByPropertyValue, property->value);
}

char16_t *Html_valueFromPropertyData(const Edr_Style_Property *property) {
  if (property == nullptr) return nullptr;
  // These value words say that the property carries data, which the style model turns into text.
  // Other value words are keywords and are looked up in the HTML value table.
  switch (property->value) {
    case Edr_Style_PropertyValue_Kind_Number:
    case Edr_Style_PropertyValue_Kind_Length:
    case Edr_Style_PropertyValue_Kind_LengthRelEm:
    case Edr_Style_PropertyValue_Kind_LengthRelEx:
    case Edr_Style_PropertyValue_Kind_LengthRelLength:
    case Edr_Style_PropertyValue_Kind_Percent:
    case Edr_Style_PropertyValue_Kind_Color:
    case Edr_Style_PropertyValue_Kind_String:
      return Edr_Style_valueFromProperty(property);
    default:
      return Html_valueFromProperty(property);
  }
}

// ---- Attributes in a tag --------------------------------------------------------------------------------

const char16_t *Html_findAttribute(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute,
                                   size_t *length) {
  *length = 0;
  if (tagText == nullptr || attributes == nullptr || attribute < 1 || attribute >= Html_AttributeCount) return nullptr;
  const Css_NameRow &row = kAttributeRows[attribute];
  // Records count from 1 and a negative name offset ends the list. The first match wins when an
  // attribute is written twice.
  for (int32_t i = 1; attributes[i].nameOffset >= 0; i++) {
    const Html_Attribute &a = attributes[i];
    // Equal lengths are required first, so "src" does not match "srcset".
    if (a.nameLength != row.length) continue;
    if (ustrncasecmpchar(tagText + a.nameOffset, kAttributeNames + row.offset, row.length) != 0) continue;
    if (a.valueOffset >= 0) {
      *length = static_cast<size_t>(a.valueLength);
      // The value is not terminated; callers must use *length.
      return tagText + a.valueOffset;
    }
    // A bare attribute gives a non-null pointer. Its length stays 0 unless the attribute is in
    // kBoolean, so callers can tell "present without a value" from "absent".
    if (isBoolean(attribute)) *length = static_cast<size_t>(a.nameLength);
    return tagText + a.nameOffset;
  }
  return nullptr;
}

bool Html_hasAttr(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute) {
  size_t n = 0;
  return attributes != nullptr && Html_findAttribute(tagText, attributes, attribute, &n) != nullptr;
}

const char16_t *Html_getType(const char16_t *tagText, int32_t tag, const Html_Attribute *attributes, size_t *length) {
  *length = 0;
  // Other tags report no type even when the attribute is written on them.
  if (tag != Html_Tag_Input && tag != Html_Tag_Button) return nullptr;
  const char16_t *value = Html_findAttribute(tagText, attributes, kType, length);
  if (value == nullptr) *length = 0;
  return value;
}

// Gives 0 for a missing, empty or unreadable value, which the caller cannot tell from a written 0.
uint32_t Html_evaluateAttribute(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute) {
  size_t n = 0;
  const char16_t *value = Html_findAttribute(tagText, attributes, attribute, &n);
  uint32_t result = 0;
  if (value == nullptr || n == 0 || !Ustring_strToU32(value, value + n, nullptr, &result)) return 0;
  return result;
}

// ---- Lengths --------------------------------------------------------------------------------------------

int32_t getLength(const char16_t *text, size_t length, int32_t *unitKind, int32_t tag) {
  *unitKind = Html_Unit_Length;
  if (text == nullptr) return 0;
  const char16_t *p = text, *end = text + length;
  // 1. White space and the signs, which leave the magnitude alone.
  while (p < end && isSpace(*p)) p++;
  // The FONT branch is the one place that reads these flags.
  bool minus = false, plus = false;
  if (p < end && *p == u'-') {
    minus = true;
    p++;
  }
  if (p < end && *p == u'+') {
    plus = true;
    p++;
  }
  // 2. The number: the integer part saturates, up to four fraction digits.
  int64_t whole = 0;
  while (p < end && isDigit(*p)) {
    // Digits stop counting once the number passes INT32_MAX, which keeps the later multiplication
    // by 65536 within 64 bits. The remaining digits are still consumed so that the unit behind
    // them is found.
    if (whole <= INT32_MAX) whole = whole * 10 + (*p - u'0');
    p++;
  }
  int fractionDigits = 0;
  int64_t fraction = 0;
  if (p < end && *p == u'.') {
    p++;
    while (p < end && (isDigit(*p) || *p == u'.')) {
      // Digits after the fourth are passed over, which also keeps fractionDigits a valid index
      // into kFractionScale.
      if (isDigit(*p) && fractionDigits < 4) {
        fraction = fraction * 10 + (*p - u'0');
        fractionDigits++;
      }
      p++;
    }
  }
  // 3. The unit after white space.
  while (p < end && isSpace(*p)) p++;
  const char16_t *unit = p;
  size_t unitLength = static_cast<size_t>(end - p);
  // 4. FONT sizes in steps.
  if (tag == Html_Tag_Font) {
    // A signed size is relative to 3: "+2" gives 5 and so 24 pixels, "-1" gives 2 and so 13
    // pixels. A fraction counts as one more step, so "2.5" gives 3.
    int64_t n = whole + (fractionDigits > 0 ? 1 : 0) + (plus ? 3 : 0);
    if (minus) n = 3 - n;
    // The limits keep the index inside kFontSizes.
    if (n < 1) n = 1;
    if (n > 7) n = 7;
    return kFontSizes[n - 1] * 65536 / 96;
  }
  // 5. The unit.
  int64_t units = whole * 65536 + fraction * kFractionScale[fractionDigits];
  // The cut comes before the unit is applied, so numbers from 32768 up give the same length for a
  // given unit. In pixels that is INT32_MAX / 96 = 22369621.
  if (units > kLargestLength) units = kLargestLength;
  // A point is 1/72 inch and a pixel 1/96, so "12pt" and "16px" both give 10922.
  if (unitIs(unit, unitLength, "pt")) return saturate(units / 72);
  if (unitIs(unit, unitLength, "px")) return saturate(units / 96);
  if (unitIs(unit, unitLength, "pc")) return saturate(units / 6);
  if (unitIs(unit, unitLength, "em") || unitIs(unit, unitLength, "ex")) {
    *unitKind = Html_Unit_Em;
    // Relative values stay factors scaled by 65536, and ex is treated as em.
    return saturate(units);
  }
  if (unitIs(unit, unitLength, "%")) {
    *unitKind = Html_Unit_Percent;
    // The percentage is scaled by 65536 as well: "50%" gives 3276800.
    return saturate(units);
  }
  if (unitIs(unit, unitLength, "mm")) return saturate(units * 10 / 254);
  if (unitIs(unit, unitLength, "cm")) return saturate(units * 100 / 254);
  if (unitIs(unit, unitLength, "in")) return saturate(units);
  // A missing or unknown unit means pixels.
  return saturate(units / 96);
}

// A pixel count as 1/65536 inch, or -1 when the attribute is missing, blank, unreadable or above
// 32767. "10" gives 10 * 65536 / 96 = 6826.
int32_t getMarginWidthHeight(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute) {
  size_t n = 0;
  const char16_t *value = Html_findAttribute(tagText, attributes, attribute, &n);
  if (value == nullptr) return -1;
  const char16_t *end = value + n;
  while (value < end && isSpace(*value)) value++;
  while (end > value && isSpace(end[-1])) end--;
  uint32_t pixels = 0;
  if (value == end || !Ustring_strToU32(value, end, nullptr, &pixels) || pixels > 32767) return -1;
  return static_cast<int32_t>(static_cast<int64_t>(pixels) * 65536 / 96);
}

// ---- Properties -----------------------------------------------------------------------------------------

long Html_addLengthProp(Edr_StyleRule *rule, int32_t property, int32_t length, int32_t unitKind) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The unit kind from getLength picks the property form; a kind other than em and percent is
  // stored as an absolute length.
  if (unitKind == Html_Unit_Em)
    Edr_Style_setPropertyRelLen(&p, property, Edr_Style_PropertyValue_Kind_LengthRelEm, length);
  else if (unitKind == Html_Unit_Percent)
    Edr_Style_setPropertyRelLen(&p, property, Edr_Style_PropertyValue_Kind_Percent, length);
  else
    Edr_Style_setPropertyLength(&p, property, length);
  return addOnce(rule, &p);
}

long addSimpleProp(Edr_StyleRule *rule, int32_t property, uint16_t value) {
  // A presence marker of a low attribute id has a value word that the style model reads as a kind of data
  // (autocomplete's is a palette's): the data must then be empty, not whatever the stack held.
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyType(&p, property, value);
  return addOnce(rule, &p);
}

long addNumberProp(Edr_StyleRule *rule, int32_t property, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, property, number);
  return addOnce(rule, &p);
}

// The generic storage: the property id is the attribute id itself, and the attribute's kind
// decides how the value is converted.
long Html_addAttributeToRule(const char16_t *tagText, const Html_Attribute *attributes, Edr_StyleRule *rule,
                             int32_t tag, int32_t attribute) {
  size_t n = 0;
  const char16_t *value = Html_findAttribute(tagText, attributes, attribute, &n);
  // A bare attribute outside kBoolean has length 0 and leaves no property.
  if (value == nullptr || n == 0) return 0;
  switch (Html_attributeKind(attribute)) {
    case Html_AttrKind_Length: {
      int32_t unit = Html_Unit_Length;
      int32_t length = getLength(value, n, &unit, tag);
      return Html_addLengthProp(rule, attribute, length, unit);
    }
    case Html_AttrKind_Enumerated:
      // Only presence is recorded, with the attribute's id as the value; the written text is not
      // kept.
      return addSimpleProp(rule, attribute, static_cast<uint16_t>(attribute));
    case Html_AttrKind_Colour: {
      Edr_Style_Color colour{};
      Markup_getColor(value, n, &colour);
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyColor(&p, attribute, &colour);
      return addOnce(rule, &p);
    }
    case Html_AttrKind_Number: {
      uint16_t number = 0;
      // A value that is no 16-bit number drops the attribute without failing the tag.
      if (!Ustring_strToU16(value, value + n, nullptr, &number)) return 0;
      return addNumberProp(rule, attribute, number);
    }
    case Html_AttrKind_Url:
    case Html_AttrKind_Text: {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyString(&p, attribute, const_cast<char16_t *>(value), static_cast<int64_t>(n));
      return addOnce(rule, &p);
    }
    default:
      return 0;
  }
}

// ---- A start tag's attributes ---------------------------------------------------------------------------

long updateEdrRulesForAttributes(Edr_Object *group, Html_ImportContext *pc, Html_AttributeArgs *args) {
  long err = 0;
  // An empty rule is destroyed instead of being set on the group.
  if (Edr_StyleRule_isEmpty(args->attributeRule))
    Edr_StyleRule_destroy(args->attributeRule);
  else
    err = Edr_Obj_setGroupAttrRule(pc->document, group, args->attributeRule);
  // The rule has been destroyed or handed over by now, so the pointer must not be used again.
  args->attributeRule = nullptr;
  long styled = 0;
  if (Edr_StyleRule_isEmpty(args->attributeStyleRule)) {
    Edr_StyleRule_destroy(args->attributeStyleRule);
  } else {
    styled = Edr_Obj_setGroupAttrStyleRule(pc->document, group, args->attributeStyleRule);
    pc->styleNameCounter++;
  }
  args->attributeStyleRule = nullptr;
  // The second rule is handled even if setting the first failed; the first error is the one
  // reported.
  return err != 0 ? err : styled;
}

// Can run again on a group that already has attributes: it then starts from the group's present
// rules, which is how a repeated HTML or BODY tag merges into the first.
long Html_processAttributes(WenaxContext *ctx, const char16_t *tagText, int32_t tag, Edr_Object *group,
                            Html_ImportContext *pc) {
  if (pc->tok.attributes == nullptr || tagText == nullptr) return 0;
  Html_AttributeArgs args{ctx, pc, group, tag, tagText, pc->tok.attributes, 0, nullptr, nullptr};
  long err = ruleFrom(Edr_Obj_getGroupAttrRule, pc->document, group, &args.attributeRule);
  if (err == 0) err = ruleFrom(Edr_Obj_getGroupAttrStyleRule, pc->document, group, &args.attributeStyleRule);
  const uint8_t *matrix = pc->tables != nullptr ? pc->tables->attributeLookUp : nullptr;
  // Ids in ascending order, whatever the order the tag writes them in; attributes without a handler of their
  // own are kept by the generic storage.
  for (int32_t id = 0; err == 0 && id < Html_AttributeCount; id++) {
    // These three ids are passed over even when the matrix honours them for the tag.
    if (!Html_attributeHonoured(matrix, id, tag) || id == kEnctype || id == kEvent || id == kMethod) continue;
    args.attribute = id;
    Html_AttributeHandler handler = Html_attributeHandler(id);
    err = handler != nullptr ? handler(&args)
                             : Html_addAttributeToRule(tagText, args.attributes, args.attributeRule, tag, id);
  }
  // With an error or a requested restart the collected rules are discarded, so the group does not
  // take a half-built set.
  if (err != 0 || pc->tok.restartRequested) {
    Edr_StyleRule_destroy(args.attributeRule);
    Edr_StyleRule_destroy(args.attributeStyleRule);
    return err;
  }
  return updateEdrRulesForAttributes(group, pc, &args);
}
