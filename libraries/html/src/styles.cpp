// The default rules of the tags, built from the settings table and the per-tag lists.
#include "html/styles.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"

#include "../data/default_rules.inc"

namespace {

// Ends a row of Html_CssQuickSelectors early, so a setting with index 255 could not be listed
// there.
constexpr uint8_t kEnd = 0xFF;
constexpr int32_t kLinkSpecificity = 11;
// The length of this text is written out as 9 where the font family is set, so the two must change
// together.
constexpr char16_t kMonospace[] = u"monospace";

// The search key that Html_Styles_getStyleRule hands to matchOwnRule through a void pointer. It
// lives on that method's stack, so it is valid only while the search runs.
struct RuleMatch {
  uint32_t atom;
  uint32_t bits;
};

// Search callback that accepts a rule only if its sheet has local origin and its selector matches
// the atom and bits. A mismatch also returns 0, because it is not an error.
long matchOwnRule(Edr *, Edr_StyleSheet *sheet, Edr_StyleRule *rule, const void *key, int *found, int *stop) {
  const auto *m = static_cast<const RuleMatch *>(key);
  *found = Edr_StyleSheet_getOrigin(sheet) == Edr_StyleSheet_Origin_Local &&
           Edr_StyleRule_matchSelector(rule, m->atom, m->bits) != 0;
  if (*found) *stop = 1;
  return 0;
}

}  // namespace

// Turns one row of the settings table into a property of the rule. The row's kind decides how its
// value is read: as a number, a type, a length, an em length or a packed colour.
long addPropertyToRule(int32_t setting, Edr_StyleRule *rule, WenaxContext *) {
  if (setting < 0 || setting >= Html_CssPropertyCount) return Html_Err_BadSettingKind;
  const Html_CssProperty &s = Html_CssProperties[setting];
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  switch (s.kind) {
    case 1:
      Edr_Style_setPropertyNumber(&p, s.property, static_cast<int32_t>(s.value));
      break;
    case 2:
      Edr_Style_setPropertyType(&p, s.property, static_cast<uint16_t>(s.value));
      break;
    case 3:
      // For this kind the row's value is not used: the font family gets the fixed name, and
      // another property is skipped with success.
      if (s.property != Edr_Style_PropertyType_FontFamily) return 0;
      Edr_Style_setPropertyString(&p, s.property, const_cast<char16_t *>(kMonospace), 9);
      break;
    case 4:
      Edr_Style_setPropertyLength(&p, s.property, static_cast<int32_t>(s.value));
      break;
    case 5:
      Edr_Style_setPropertyRelLen(&p, s.property, Edr_Style_PropertyValue_Kind_LengthRelEm,
                                  static_cast<int32_t>(s.value));
      break;
    case 6: {
      Edr_Style_Color c{};
      Edr_Style_Color_setRgba(&c, s.value);
      Edr_Style_setPropertyColor(&p, s.property, &c);
      break;
    }
    default:
      return Html_Err_BadSettingKind;
  }
  return Edr_StyleRule_addPropertyOnce(rule, &p);
}

// Gives a sheet the default rule of one tag, at most once per rulesAdded set. A tag that is out of
// range or already in the set returns 0 and changes nothing.
long addRulesForTag(Edr_StyleSheet *sheet, uint8_t *rulesAdded, int32_t tag, WenaxContext *ctx) {
  if (tag < 0 || tag > Html_TagCount || rulesAdded == nullptr || Html_TagSet_has(rulesAdded, tag)) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  const uint8_t *row = Html_CssQuickSelectors[tag];
  bool any = false;
  // Column 0 is not read, and a row without kEnd stops after column 22. A row with 4, 9, 0xFF from
  // column 1 adds settings 4 and 9.
  for (int i = 1; err == 0 && i < 23 && row[i] != kEnd; i++) {
    Html_TagSet_add(rulesAdded, tag);
    any = true;
    err = addPropertyToRule(row[i], rule, ctx);
  }
  // Widget tags share one further rule under the Html_Tag_Widget selector. That tag's own bit in
  // the set keeps the next widget tag from adding the rule again.
  if (err == 0 && Html_Edr_isWidget(tag) && !Html_TagSet_has(rulesAdded, Html_Tag_Widget)) {
    Edr_StyleRule *control = nullptr;
    err = Edr_StyleRule_create(&control);
    if (err == 0) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inherit);
      err = Edr_StyleRule_addPropertyOnce(control, &p);
      if (err == 0) err = Edr_StyleRule_setTypeSelector(control, Html_Tag_Widget);
      if (err == 0) err = Edr_StyleSheet_addRule(sheet, &control);
      Edr_StyleRule_destroy(control);
      if (err == 0) Html_TagSet_add(rulesAdded, Html_Tag_Widget);
    }
  }
  if (err == 0 && any) {
    err = Edr_StyleRule_setTypeSelector(rule, static_cast<uint32_t>(tag));
    if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  }
  Edr_StyleRule_destroy(rule);
  return err;
}

long Html_Styles_addLinkStyle(Edr_StyleSheet *sheet, uint32_t pseudoBits, const Edr_Style_Color *colour) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, colour);
  err = Edr_StyleRule_addPropertyOnce(rule, &p);
  if (err == 0) {
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_Underline);
    err = Edr_StyleRule_addPropertyOnce(rule, &p);
  }
  if (err == 0) err = Edr_StyleRule_addSelector(rule, Html_Tag_A, pseudoBits, kLinkSpecificity);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

long Html_Styles_setColourProperty(Edr_StyleRule **rule, int32_t property, const Edr_Style_Color *colour, int mode) {
  bool made = false;
  if (*rule == nullptr) {
    long err = Edr_StyleRule_create(rule);
    if (err != 0) return err;
    made = true;
  }
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, property, colour);
  int changed = 0;
  long err =
      mode == 1 ? Edr_StyleRule_addPropertyUnique(*rule, &p, &changed) : Edr_StyleRule_addPropertyOnce(*rule, &p);
  // Only a rule created in this call is destroyed; one that the caller passed in survives a
  // failure.
  if (err != 0 && made) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
  }
  return err;
}

long Html_Styles_getStyleRule(Edr *document, uint32_t atom, uint32_t pseudoBits, Edr_StyleRule **rule) {
  *rule = nullptr;
  RuleMatch key{atom, pseudoBits};
  return Edr_StyleSheet_findRule(document, matchOwnRule, &key, rule);
}
