// Group data: types, ids, names, namespaces, managers, hyperlinks, targets, alternative text and links.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

// Declared but not defined here: the link-sheet functions pass it by pointer alone, so this header
// needs no style sheet header.
struct Edr_StyleSheet;

long Edr_Obj_setGroupType(Edr *doc, Edr_Object *group, uint32_t atom);
long Edr_Obj_getGroupType(Edr *doc, Edr_Object *group, uint32_t *atom);
// The answer is the return value itself, so unlike the getter above it has no separate way to
// report an error. Edr_Obj_Internal_isGroupOfTypeString is the variant that takes the type as a
// name instead of an atom.
int Edr_Obj_isGroupOfType(Edr *doc, Edr_Object *obj, uint32_t atom);

// The data is untyped, so whoever reads it back must look at the kind before casting it; the
// getter hands out both for that reason.
long Edr_Obj_setGroupManager(Edr *doc, Edr_Object *group, uint32_t kind, void *data);
long Edr_Obj_unsetGroupManager(Edr *doc, Edr_Object *group);
long Edr_Obj_getGroupManager(Edr *doc, Edr_Object *group, uint32_t *kind, void **data);

long Edr_Obj_setGroupId(Edr *doc, Edr_Object *group, uint32_t atom);
long Edr_Obj_setGroupIdString(Edr *doc, Edr_Object *group, const char16_t *id, size_t length);
long Edr_Obj_getGroupId(Edr *doc, Edr_Object *group, uint32_t *atom);
long Edr_Obj_getGroupIdString(Edr *doc, Edr_Object *group, char16_t **out);
long Edr_Obj_getGroupIdStringChar(Edr *doc, Edr_Object *group, char **out);
long Edr_Obj_setUniqueId(Edr *doc, Edr_Object *group, int32_t number);
// Here the number is an output, whereas Edr_Obj_setUniqueId is given the number by its caller.
long Edr_Obj_assignUniqueId(Edr *doc, Edr_Object *group, int32_t *number);

long Edr_Obj_setGroupNameRef(Edr *doc, Edr_Object *group, uint32_t atom);
long Edr_Obj_setGroupNameString(Edr *doc, Edr_Object *group, const char16_t *name, size_t length);
long Edr_Obj_getGroupName(Edr *doc, Edr_Object *group, uint32_t *atom);
long Edr_Obj_getName(Edr *doc, Edr_Object *group, char16_t **out);
long Edr_Obj_getGroupNameString(Edr *doc, Edr_Object *group, char16_t **out);
long Edr_Obj_getGroupNameStringChar(Edr *doc, Edr_Object *group, char **out);
int Edr_Obj_hasNameOrId(const Edr_Object *group);
// One setter and getter pair serves several of a group's strings, with which choosing the string;
// the value travels as an atom, not as text.
long Edr_Internal_Obj_setGroupString(Edr *doc, Edr_Object *group, int which, uint32_t atom);
long Edr_Internal_Obj_getGroupString(Edr *doc, Edr_Object *group, int which, uint32_t *atom);

long Edr_Obj_setNamespace(Edr *doc, Edr_Object *group, const char16_t *uri, size_t length);
long Edr_Obj_getNamespace(Edr *doc, Edr_Object *group, char16_t **out);
long Edr_Obj_setGroupTarget(Edr *doc, Edr_Object *group, const char16_t *target, size_t length);
long Edr_Obj_getGroupTarget(Edr *doc, Edr_Object *group, char16_t **out);
long Edr_Internal_Obj_setNamespace(Edr *doc, Edr_Object *group, uint32_t atom);
// The atom is returned directly, as in Edr_Internal_Obj_getGroupTarget, so there is no status to
// check; the Edr_Obj_ getters return a status and give text through out.
uint32_t Edr_Internal_Obj_getNamespace(Edr *doc, Edr_Object *group);
long Edr_Internal_Obj_setGroupTarget(Edr *doc, Edr_Object *group, uint32_t atom);
uint32_t Edr_Internal_Obj_getGroupTarget(Edr *doc, Edr_Object *group);

// No length is passed, unlike the id, name, namespace and target setters, so the text must end
// with a null character.
long Edr_Obj_setAltData(Edr *doc, Edr_Object *group, const char16_t *text);
long Edr_Obj_getAltData(Edr *doc, Edr_Object *group, char16_t **out);

// The URL is const here and is not handed over, in contrast to Edr_Obj_inputSetSrc, which takes
// its URL over.
long Edr_Obj_setHyperlink(Edr *doc, Edr_Object *group, const Url *url, int32_t flags);
long Edr_Obj_getHyperlink(Edr *doc, Edr_Object *group, Url **url, int32_t *flags);
long Edr_Internal_Obj_setHyperlink(Edr *doc, Edr_Object *group, const Url *url, int32_t flags);
// This form yields a const URL, which the caller must neither change nor destroy;
// Edr_Obj_getHyperlink yields a non-const one.
long Edr_Internal_Obj_getHyperlink(Edr *doc, Edr_Object *group, const Url **url, int32_t *flags);
int Edr_Object_isHyperlink(const Edr_Object *obj);

long Edr_Obj_setGroupLinkType(Edr *doc, Edr_Object *group, int32_t type);
long Edr_Obj_getGroupLinkType(Edr *doc, Edr_Object *group, int32_t *type);
long Edr_Obj_setGroupLinkSheet(Edr *doc, Edr_Object *group, Edr_StyleSheet *sheet);
long Edr_Obj_getGroupLinkSheet(Edr *doc, Edr_Object *group, Edr_StyleSheet **sheet);
long Edr_Obj_setGroupLinkTitle(Edr *doc, Edr_Object *group, const char16_t *title);
// The title goes in as text but comes back as an atom.
long Edr_Obj_getGroupLinkTitle(Edr *doc, Edr_Object *group, uint32_t *atom);
// The internal link functions take no document, except the one that sets the title from a string;
// Edr_Internal_Obj_setLinkTitle therefore expects a title that is already an atom.
long Edr_Internal_Obj_setLinkType(Edr_Object *group, int32_t type);
int32_t Edr_Internal_Obj_getLinkType(Edr_Object *group);
long Edr_Internal_Obj_setLinkSheet(Edr_Object *group, Edr_StyleSheet *sheet);
Edr_StyleSheet *Edr_Internal_Obj_getLinkSheet(Edr_Object *group);
long Edr_Internal_Obj_setLinkTitle(Edr_Object *group, uint32_t atom);
long Edr_Internal_Obj_setLinkTitleFromString(Edr *doc, Edr_Object *group, const char16_t *title);
uint32_t Edr_Internal_Obj_getLinkTitle(Edr_Object *group);

// Has the same signature as Edr_W3CPropertyCallback, so one function can serve both enumerations.
// The value is untyped and the callback has to cast it.
typedef int (*Edr_AttributeCallback)(void *data, const char16_t *name, const void *value);
long Edr_enumerateObjectW3CPropertyStringsInternal(Edr *doc, Edr_Object *group, Edr_AttributeCallback callback,
                                                   void *data);
// This and the search function below take untyped pointers, so the compiler will not catch an item
// or key of the wrong type.
void Edr_attributeDestroyCallback(void *item);
int32_t Edr_searchPropertyNode(const void *item, const void *key);

// Edr_Obj_Internal_setVisibility is the counterpart for a caller that already holds the lock.
long Edr_Obj_setVisibility(Edr *doc, Edr_Object *group, int visible);
long Edr_Object_createGroupOptional(Edr_Object *group);
