// The default style rules of the HTML tags, added to the document's sheet the first time a tag occurs; the
// link-colour rules; and the colour and rule look-up helpers of the attribute handlers.
#pragma once

#include <cstdint>

#include "html/tags.h"

struct Edr;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Color;
struct WenaxContext;

// A property setting: kinds 1 number, 2 keyword or value type, 3 text (FontFamily "monospace" only),
// 4 length, 5 em-relative length, 6 colour 0xRRGGBBAA.
struct Html_CssProperty {
  uint16_t property;
  uint16_t kind;
  uint32_t value;
};

extern const Html_CssProperty Html_CssProperties[];
extern const int32_t Html_CssPropertyCount;
// Per tag id: the tag id, then up to 22 setting indexes ended by 0xFF.
extern const uint8_t Html_CssQuickSelectors[Html_TagRows][23];
// How many tags have a default rule.
extern const int32_t Html_CssRuleCount;

constexpr long Html_Err_BadSettingKind = 0x2F00;

// The rules-added set is the document's agent context (Html_TagSetBytes bytes).
long addRulesForTag(Edr_StyleSheet *sheet, uint8_t *rulesAdded, int32_t tag, WenaxContext *ctx);
long addPropertyToRule(int32_t setting, Edr_StyleRule *rule, WenaxContext *ctx);
long Html_Styles_addLinkStyle(Edr_StyleSheet *sheet, uint32_t pseudoBits, const Edr_Style_Color *colour);
// Mode 1 replaces the property's value, any other mode adds it only when the rule has none; the rule is made
// when *rule is NULL (and destroyed again on failure).
long Html_Styles_setColourProperty(Edr_StyleRule **rule, int32_t property, const Edr_Style_Color *colour, int mode);
// A copy of the first rule of the document's own sheets (origin 0) whose last selector has that atom and those
// pseudo-class bits; *rule stays NULL when there is none.
long Html_Styles_getStyleRule(Edr *document, uint32_t atom, uint32_t pseudoBits, Edr_StyleRule **rule);
