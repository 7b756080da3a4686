// The CSS value stage: terms become typed values, values are checked against their property, shorthands
// expand into their longhands, and the results join the style rule being built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "css/css_types.h"

struct WenaxContext;
struct Edr_StyleRule;

// Modes of a shorthand row.
enum CssShortcutMode : uint8_t {
  CssMode_FourSides = 0,
  CssMode_TwoValues = 1,
  CssMode_OneValue = 2,
  CssMode_Horizontal = 3,
  CssMode_Vertical = 4,
};
constexpr int kCssShortcutModes = 5;

// Row flags: the low nibble is the order group.
constexpr uint8_t kCssRow_GroupMask = 0x0F;
constexpr uint8_t kCssRow_Required = 0x10;
constexpr uint8_t kCssRow_AfterSlash = 0x20;
constexpr uint8_t kCssRow_NotNormal = 0x40;

struct CssShortcutRow {
  int32_t property;  // model property id
  uint8_t mode;
  uint8_t flags;
  uint16_t zero;
};
static_assert(sizeof(CssShortcutRow) == 8, "shorthand rows are 8 bytes");

struct CssShortcutMap {
  int32_t index;  // CSS property index of the shorthand
  const CssShortcutRow *rows;
  int32_t count;
};

struct CssShortcutState;
typedef int (*CssShortcutValidateFn)(CssShortcutState *state, int row, int value);
typedef long (*CssShortcutApplyFn)(CssShortcutState *state, int row, CssValue *out);

constexpr int kCssShortcutMapCount = 17;

// The parser data hung on the engine context.
struct Css_State {
  CssShortcutMap *maps;
  int32_t mapCount;
  CssShortcutRow *rows;  // the storage the maps point into
  CssShortcutValidateFn validate[kCssShortcutModes];
  CssShortcutApplyFn apply[kCssShortcutModes];
};

// Errors of the value stage besides 1 (out of memory, missing maps, stack guard).
constexpr long kCssErr_Unusable = 19;  // an unusable value in strict mode

// Converts and adds one declaration. produced becomes 1 when it succeeded, except for a shorthand that
// applied nothing and an empty value that removed nothing; changed tells whether the rule changed.
long Css_processValue(CssParseParams *state, WenaxContext *ctx, CssExprData *terms, int32_t propertyIndex,
                      int important, Edr_StyleRule *rule, int *produced, int *changed);
long Css_updateValue(CssParseParams *state, WenaxContext *ctx, CssExprData *terms, int32_t propertyIndex,
                     Edr_StyleRule *rule, int *changed);
// Adds one model property made from the value; the value's text stays the caller's.
long Css_addPropertyToRule(CssParseParams *state, CssValue value, int32_t property, int important,
                           Edr_StyleRule *rule, int *changed);
int Css_isValueAllowedForProperty(int32_t property, CssValue value);

// Term readers: 1 when they made a value. Texts of the values they make are new and owned by the value.
int Css_isNumber(CssValue *value, const CssExprTerm *term);
int Css_isColor(CssValue *value, const CssExprTerm *term);
int Css_isNamedType(const CssParseParams *state, CssValue *value, const char16_t *text, size_t length);

const CssShortcutMap *Css_getShortcutMap(WenaxContext *ctx, int32_t propertyIndex);
long Css_shortcutSpecialCase(CssParseParams *state, WenaxContext *ctx, const CssExprData *terms, CssValue *values,
                             int count, int important, Edr_StyleRule *rule, int *produced, int *changed,
                             const CssShortcutMap *map);
long processClipValue(const CssValue *values, int count, int important, Edr_StyleRule *rule, int *changed);

// Frees a value's own text and clears it.
void Css_freeValue(CssValue *value);

// The parser data: built with its 17 maps, or NULL when memory runs out; the finaliser accepts NULL.
Css_State *Css_initialiseParserData(void);
void Css_finaliseParserData(Css_State *data);
