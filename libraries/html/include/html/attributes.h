// The importer's attribute vocabulary: attribute ids with their value kinds, the enumerated value names, the
// matrix of the attributes each tag honours, the look-up of an attribute in a tag, the generic storage of
// attributes in the group's attribute rule, HTML lengths, and the hand-over of the two rules of a start tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "markup/tokeniser.h"

struct Edr_Object;
struct Edr_StyleRule;
struct Edr_Style_Property;
struct Html_ImportContext;
struct WenaxContext;

constexpr int32_t Html_AttributeCount = 160;  // ids 0 to 159; row 160 closes the table
constexpr size_t Html_AttributeLookUpBytes = 2400;

enum Html_AttributeKind : int32_t {
  Html_AttrKind_Ignored = 0,
  Html_AttrKind_Length = 1,
  Html_AttrKind_Enumerated = 2,
  Html_AttrKind_Colour = 3,
  Html_AttrKind_Number = 6,
  Html_AttrKind_Url = 8,
  Html_AttrKind_Text = 9,
};

// Unit kinds of lengths.
constexpr int32_t Html_Unit_Length = 2;
constexpr int32_t Html_Unit_Em = 4;
constexpr int32_t Html_Unit_Percent = 8;

// What every attribute handler receives.
struct Html_AttributeArgs {
  WenaxContext *ctx;
  Html_ImportContext *pc;
  Edr_Object *group;
  int32_t tag;
  const char16_t *tagText;
  const Html_Attribute *attributes;
  int32_t attribute;
  Edr_StyleRule *attributeRule;
  Edr_StyleRule *attributeStyleRule;
};

long Html_createAttributeLookUp(uint8_t **slot);
void Html_destroyAttributeLookUp(uint8_t *matrix);
bool Html_attributeHonoured(const uint8_t *matrix, int32_t attribute, int32_t tag);
// The attribute's kind, -1 outside 0 to 160.
int32_t Html_attributeKind(int32_t attribute);

long Html_processAttributes(WenaxContext *ctx, const char16_t *tagText, int32_t tag, Edr_Object *group,
                            Html_ImportContext *pc);
long updateEdrRulesForAttributes(Edr_Object *group, Html_ImportContext *pc, Html_AttributeArgs *args);

// The value of the attribute in the tag and its length; NULL outside ids 1 to 159 or when the tag lacks it.
const char16_t *Html_findAttribute(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute,
                                   size_t *length);
bool Html_hasAttr(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute);
const char16_t *Html_getType(const char16_t *tagText, int32_t tag, const Html_Attribute *attributes, size_t *length);
int32_t Html_propTypeFromString(const char16_t *name, size_t length);
char16_t *Html_propFromProperty(const Edr_Style_Property *property);
char16_t *Html_valueFromProperty(const Edr_Style_Property *property);
char16_t *Html_valueFromPropertyData(const Edr_Style_Property *property);

long Html_addAttributeToRule(const char16_t *tagText, const Html_Attribute *attributes, Edr_StyleRule *rule,
                             int32_t tag, int32_t attribute);
long Html_addLengthProp(Edr_StyleRule *rule, int32_t property, int32_t length, int32_t unitKind);
long addSimpleProp(Edr_StyleRule *rule, int32_t property, uint16_t value);
long addNumberProp(Edr_StyleRule *rule, int32_t property, int32_t number);
// An HTML length (16.16; inches unless the unit kind says em or percent); FONT reads a size step.
int32_t getLength(const char16_t *text, size_t length, int32_t *unitKind, int32_t tag);
// The attribute as whole pixels up to 32,767, as a length; -1 otherwise.
int32_t getMarginWidthHeight(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute);
uint32_t Html_evaluateAttribute(const char16_t *tagText, const Html_Attribute *attributes, int32_t attribute);
