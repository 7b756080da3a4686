// The CSS vocabulary: property and keyword names with the style model's ids, their look-ups, and the
// writing of style properties and rules back as CSS text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "css/css_types.h"

struct Edr_StyleRule;
struct Edr_Style_Property;
struct WenaxContext;

// A row of a name table: the offset and length of its name in the packed names, a class and an id.
struct Css_NameRow {
  uint32_t offset;
  uint8_t length;
  uint8_t zero[3];
  int32_t cls;
  int32_t id;
};
static_assert(sizeof(Css_NameRow) == 16, "name rows are 16 bytes");

constexpr int kCssPropertyRows = 135;  // "None", the 133 properties, "_last"
constexpr int kCssValueRows = 187;     // 34 "none" rows, "-wap-marquee", 151 keywords, "_last"
constexpr int kCssFirstExtraProperty = 134;
constexpr int kCssKeywordNotFound = 186;

// Keyword classes.
constexpr int32_t kCssClass_SizeLike = 1;
constexpr int32_t kCssClass_Plain = 2;
constexpr int32_t kCssClass_Boolean = 10;

extern const Css_NameRow *const _css_property_table;
extern const char *const _css_property_names;
extern const Css_NameRow *const _css_value_table;
extern const char *const _css_value_names;

#include "css/css_property_index.h"

typedef int (*Css_MatchFn)(const Css_NameRow *row, int32_t key);

// Binary search over rows low + 1 to high - 1, case-insensitively; the row index or -1.
int Css_lookupByString(const Css_NameRow *table, int low, int high, const char *names, const char16_t *name,
                       size_t length);
// The name of the first row the match accepts, as a new UTF-16 string; NULL when none or out of memory.
char16_t *Css_lookup(const Css_NameRow *table, int count, const char *names, Css_MatchFn match, int32_t key);
int Css_lookupByPropertyType(const Css_NameRow *row, int32_t key);
int Css_lookupByPropertyValue(const Css_NameRow *row, int32_t key);

// The CSS property index of a name, 0 when it is not in the table.
int32_t Css_getPropertyIndex(const char16_t *name, size_t length);
// The model property of an index; 134 and above are rows of the parse's extra properties.
int32_t Css_getEdrProperty(const CssParseParams *state, int32_t index);
int32_t Css_propToEdrStyle(const char16_t *name);
char16_t *Css_propFromEdrStyle(int32_t id);
// The keyword row of a text: "none" gives 0, another name not in the table 186.
int32_t Css_getProperty(const char16_t *keyword, size_t length);
char16_t *Css_valueFromEdrStyle(int32_t value);

// Writing; each result is a new UTF-16 string or NULL.
char16_t *Css_translatePropertyValue(const Edr_Style_Property *property);
char16_t *Css_translateProperty(const Edr_Style_Property *property);
char16_t *Css_getBackgroundPosition(const Edr_StyleRule *rule);
char16_t *Css_getBorderSpacing(const Edr_StyleRule *rule);
char16_t *Css_EdrStyleRule_getProperty(const Edr_StyleRule *rule, const char16_t *name, size_t length);
char16_t *Css_EdrStyleRule_convertAll(Edr_StyleRule *rule);
// Sets one CSS property of a rule from its value text: 8 for a name not in the table, 1 out of memory,
// else the value stage's answer. An empty value removes the property.
long Css_EdrStyleRule_setProperty(WenaxContext *ctx, Edr_StyleRule *rule, const char16_t *name, size_t nameLength,
                                  const char16_t *value, size_t valueLength, int *changed);
