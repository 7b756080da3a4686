// Records and steps that the style context, cascade and computation sources share.
#pragma once

#include <cstdint>

#include "edr/stylecontext.h"

// A rule of a sheet waiting at one of its selector nodes; shared by the contexts that hold it. The rule
// stays the sheet's (sheets free their rules only when the document's style data lets them go).
struct Edr_Style_ContextRuleRecord {
  Edr_StyleRule *rule;
  const Edr_StyleSelector *node;
  int32_t useCount;
  Edr_Style_ContextRuleRecord *nextFree;
};

// The rules of the enabled sheets, split by selector length and sorted by the atom of the first node.
struct Edr_Style_SortedRules {
  Edr_Style_MatchEntry *single;  // at most one selector node
  int32_t singleCount;
  Edr_Style_MatchEntry *compound;  // two or more
  int32_t compoundCount;
  int32_t siblingReach;  // the most adjacent-sibling combinators any rule chains in a row
};

// The cascade on a blank context.
long edrStyleCascade(Edr *doc, Edr_Style_Context *context, Edr_Style_Context *parent, const int32_t *filter,
                     Edr_Object *object);

// How many of the groups just before a group its context can depend on: the sibling reach of the enabled
// sheets' rules (0 without sheets). 0 or the error of sorting the rules or of the style data's mutex.
long edrStyleSiblingReach(Edr *doc, int32_t *reach);

// A blank context: from the document's cache (count 2) or, without style data, on its own (count 1).
long edrStyleBlankContext(Edr *doc, Edr_Style_Context **context, bool cached);
// Drops one reference; the caller holds the style-data mutex when the context has style data.
void edrStyleReleaseLocked(Edr_Style_Context *context);
// Frees the own values and the context rules of a context; with keepStorage their arrays stay for reuse.
void edrStyleFreeContextResources(Edr_Style_Context *context, bool keepStorage);
// Context-rule records, from and back to the style data's pool (under its mutex).
Edr_Style_ContextRuleRecord *edrStyleRecordNew(Edr_StyleData *data);
void edrStyleRecordRelease(Edr_StyleData *data, Edr_Style_ContextRuleRecord *record);
// Room for count own values, all zeroed; the context has none yet. 1 when out of memory.
long edrStyleReserveOwn(Edr_Style_Context *context, uint32_t count);
// The style data's spare text buffers, under its mutex: a buffer for units and a terminator, or NULL when
// none is large enough; a string value's text kept as a spare (or freed when there is no room), the value
// left empty; and every spare freed.
char16_t *edrStyleTakeSpareText(Edr_StyleData *data, int64_t units);
void edrStyleKeepSpareText(Edr_StyleData *data, Edr_Style_Property *property);
void edrStyleDropSpareTexts(Edr_StyleData *data);

inline bool edrStyleIsOwn(const Edr_Style_Context *c, const Edr_Style_Property *p) {
  return c->own != nullptr && p >= c->own && p < c->own + c->ownCount;
}

// The record in force for an id with Default and SameAsColor followed; NULL for an empty slot. Nearly every
// slot holds its value itself, which is answered without a call.
const Edr_Style_Property *edrStyleResolveChain(const Edr_Style_Context *context, int32_t id);
inline const Edr_Style_Property *edrStyleResolve(const Edr_Style_Context *context, int32_t id) {
  const Edr_Style_Property *p = context->slots[id];
  if (p == nullptr || (p->value != Edr_Style_PropertyValue_Default && p->value != Edr_Style_PropertyValue_SameAsColor))
    return p;
  return edrStyleResolveChain(context, id);
}

// Applies one property as an own value without recomputing; 0 or 1.
long edrStyleApplyPropertyInternal(Edr_Style_Context *context, const Edr_Style_Property *property);
// Theme line and fill styles, run by the cascade after computing values.
void edrStyleApplyThemeStyles(Edr_Style_Context *context, const int32_t *filter);
