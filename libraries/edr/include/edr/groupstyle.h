// Group styling: a group's style names, its attribute rule, attribute style rule and inline style rule, its
// W3C-style named string properties, Style objects, the computed style of any object and the getters built
// on it, and property access forwarded to the document's format agent.
//
// The Edr_Obj_ operations check their handle and lock for themselves (setters the write lock, which set the
// group's changed bit and wake the manager; getters the read lock); the Internal forms need the caller's
// lock. Copies handed out belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

struct Edr_StyleRule;
struct Edr_Style_Property;
struct Edr_Style_Context;

namespace edr_groupstyle {
// Kinds of group rule.
constexpr int32_t kAttributeRule = 0;
constexpr int32_t kAttributeStyleRule = 1;
constexpr int32_t kInlineStyleRule = 2;

constexpr long kNotGroup = 1540;             // 0x604
constexpr long kAttributeAddFailed = 1562;   // 0x61A
constexpr long kAttributeListFailed = 1563;  // 0x61B
constexpr long kNoAttributes = 1564;         // 0x61C
constexpr long kAttributeAbsent = 1565;      // 0x61D
constexpr long kAttributeRemoveFailed = 1566;  // 0x61E
constexpr long kUnsupported = 9;             // namespaced and node variants
}  // namespace edr_groupstyle

// Style names.
long Edr_Obj_setGroupStyle(Edr *document, Edr_Object *group, uint32_t atom);
long Edr_Obj_setGroupStyleChar(Edr *document, Edr_Object *group, const char *name);
// Replaces the list with a copy of count atoms, the terminating 0 included; not sorted.
long Edr_Obj_setGroupStyles(Edr *document, Edr_Object *group, const uint32_t *atoms, size_t count);
long Edr_Obj_setGroupStyleString(Edr *document, Edr_Object *group, const char16_t *text, size_t length);
long Edr_Obj_getGroupStyles(Edr *document, Edr_Object *group, uint32_t **atoms);
long Edr_Obj_getGroupStyleString(Edr *document, Edr_Object *group, char16_t **text);
long Edr_Obj_getGroupStyleByIndex(Edr *document, Edr_Object *group, int32_t n, uint32_t *atom);
long Edr_Obj_hasStyleRef(Edr *document, Edr_Object *group, uint32_t atom, int *has);
long Edr_Obj_hasStyle(Edr *document, Edr_Object *group, const char *name, int *has);
long Edr_Obj_isBackground(Edr *document, Edr_Object *group, int *is);
long Edr_Obj_copyGroupTypeAndStyles(Edr *document, Edr_Object *destination, Edr_Object *source);
long Edr_Internal_Obj_setGroupStyles(Edr *document, Edr_Object *group, const uint32_t *atoms, size_t count);
// A copy with its terminator and the count with the terminator; NULL and 0 without a list.
long Edr_Internal_Obj_getGroupStyles(Edr *document, Edr_Object *group, uint32_t **atoms, size_t *count);
uint32_t Edr_Internal_Obj_getGroupStyleByIndex(Edr *document, Edr_Object *group, int32_t n);

// Group rules (the kinds above); the setters take the rule over.
long Edr_Internal_Obj_setGroupStyleRule(Edr *document, Edr_Object *group, int32_t kind, Edr_StyleRule *rule);
long Edr_Internal_Obj_getGroupStyleRule(Edr *document, Edr_Object *group, int32_t kind, Edr_StyleRule **copy);
long Edr_Obj_setGroupAttrRule(Edr *document, Edr_Object *group, Edr_StyleRule *rule);
long Edr_Obj_setGroupAttrStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule *rule);
long Edr_Obj_setGroupInlineStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule *rule);
long Edr_Obj_getGroupAttrRule(Edr *document, Edr_Object *group, Edr_StyleRule **copy);
long Edr_Obj_getGroupAttrStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule **copy);
long Edr_Obj_getGroupInlineStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule **copy);
// Merges the current inline rule into the given one (current values win) and sets the result; the rule is
// taken over and the caller's pointer cleared.
long Edr_Obj_updateGroupInlineStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule **rule);

// Style values of a group from its own rules and the sheets.
long Edr_Obj_Internal_getStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule **copy);
long Edr_Obj_getStyleRule(Edr *document, Edr_Object *group, Edr_StyleRule **copy);
long Edr_Obj_Internal_getStyleValue(Edr *document, Edr_Object *group, int32_t id, uint16_t *value);
// The number of the property in the group's own rule, else in its type's sheet rule: 1 when one holds it.
int Edr_Obj_Internal_getStyleNumber(Edr *document, Edr_Object *group, int32_t id, int32_t *number);
long Edr_Obj_Internal_getDrawingPropertyValue(Edr *document, Edr_Object *group, int32_t id, uint16_t *value);
long Edr_Obj_getDrawingPropertyValue(Edr *document, Edr_Object *group, int32_t id, uint16_t *value);
long Edr_Obj_Internal_getVisibility(Edr *document, Edr_Object *group, int *visible);
long Edr_Obj_Internal_setVisibility(Edr *document, Edr_Object *group, int visible);
int Edr_Obj_Internal_isGroupOfTypeString(Edr *document, Edr_Object *object, const char *name);

// String attributes of the attribute rule, found up the ancestors.
char16_t *Edr_Obj_getPropertyString(Edr *document, Edr_Object *object, int32_t id);
long Edr_Obj_setPropertyString(Edr *document, Edr_Object *group, int32_t id, const char16_t *text);

// Style objects.
long Edr_Obj_getStyleProperty(Edr *document, Edr_Object *style, Edr_Style_Property *property);
long Edr_Obj_Style_setProperty(Edr *document, Edr_Object *style, const Edr_Style_Property *property);

// The style context that layout would give the object; the caller holds the read locks and brackets the
// call with Edr_StyleSheets_lock and Edr_StyleSheets_unlock. A filter points at one property id.
long Edr_Obj_getComputedStyle(Edr *document, Edr_Object *object, const int32_t *filter, Edr_Style_Context **context);
// One computed value each, with every lock taken and given back inside.
long Edr_Obj_getStyleString(Edr *document, Edr_Object *object, int32_t id, char **text);
long Edr_Obj_getStyleLength(Edr *document, Edr_Object *object, int32_t id, int32_t *length);
long Edr_Obj_getStyleNumber(Edr *document, Edr_Object *object, int32_t id, int32_t *number);
long Edr_Obj_getStyleValue(Edr *document, Edr_Object *object, int32_t id, uint16_t *value);
long Edr_Obj_getStylePositionedOrigins(Edr *document, Edr_Object *object, int32_t id, int32_t *x, int32_t *y);

// W3C property strings: a group's list of named string properties, names compared without regard to case.
typedef int (*Edr_W3CPropertyCallback)(void *data, const char16_t *name, const void *value);
struct Edr_AttributeItem;
long Edr_Obj_setW3CPropertyString(Edr *document, Edr_Object *group, const char16_t *name, const char16_t *value);
long Edr_setPropertyValueXInternal(Edr *document, Edr_Object *group, const Edr_AttributeItem *item);
long Edr_Obj_getW3CPropertyString(Edr *document, Edr_Object *group, const char16_t *name, char16_t **value);
const char16_t *Edr_Internal_getW3CProperty(Edr_Object *group, const char16_t *name);
long Edr_Obj_enumerateW3CPropertyStrings(Edr *document, Edr_Object *group, Edr_W3CPropertyCallback callback,
                                         void *data);
long Edr_Obj_setW3CPropertyStringNS(Edr *document, Edr_Object *group, const char16_t *nameSpace,
                                    const char16_t *name, const char16_t *value);
long Edr_Obj_setW3CPropertyNode(Edr *document, Edr_Object *group, const char16_t *name, void *node);
long Edr_Obj_setW3CPropertyNodeNS(Edr *document, Edr_Object *group, const char16_t *nameSpace, const char16_t *name,
                                  void *node);
long Edr_Obj_getW3CPropertyStringNS(Edr *document, Edr_Object *group, const char16_t *nameSpace,
                                    const char16_t *name, char16_t **value);
long Edr_Obj_getW3CPropertyNode(Edr *document, Edr_Object *group, const char16_t *name, void **node);
long Edr_Obj_getW3CPropertyNodeNS(Edr *document, Edr_Object *group, const char16_t *nameSpace, const char16_t *name,
                                  void **node);

// Properties the document's format agent answers: key is the property name and argument its length.
long Edr_Obj_getPropertyValue(Edr *document, Edr_Object *object, const char16_t *key, int32_t argument,
                              char16_t **value);
long Edr_Obj_setPropertyValue(Edr *document, Edr_Object *object, const char16_t *key, int32_t argument,
                              const char16_t *value);
