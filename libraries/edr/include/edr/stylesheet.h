// Style sheets (counted, ordered lists of rules with an origin) and the per-document style data that holds
// the attached sheets, the engine defaults, the cascade's sorted rules and scratch lists, and the cache of
// style contexts.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/thread.h"

struct Edr;
struct Edr_Object;
struct Url;
struct Edr_Style_SortedRules;
struct Edr_Style_ContextCache;
struct Edr_Style_ContextRuleRecord;

enum Edr_StyleSheet_Origin : int32_t {
  Edr_StyleSheet_Origin_Local = 0,
  Edr_StyleSheet_Origin_User = 1,
  Edr_StyleSheet_Origin_Author = 2,
};

typedef void (*Edr_StyleSheet_ChangeFn)(Edr *document);

struct Edr_StyleSheet_Index;

struct Edr_StyleSheet {
  int32_t referenceCount;  // changed atomically
  int32_t origin;
  int32_t changed;  // set by rule additions and enable changes, collected by Edr_StyleSheets_lock
  Edr *document;
  Edr_StyleSheet_ChangeFn changeCallback;
  Edr_StyleRule *firstRule;
  Edr_StyleRule *lastRule;
  Url *sourceUrl;
  int32_t disabled;
  // The sheet's rules by simple selector and by content, made on the first look-up that needs it. A change
  // in place to a rule of the sheet goes through the sheet's writable walks and change functions, which
  // tell the index.
  Edr_StyleSheet_Index *index;
};

// A matched rule of the cascade, or a compound rule waiting for a descendant.
struct Edr_Style_MatchEntry {
  Edr_StyleRule *rule;
  int32_t order;
};

constexpr uint32_t kEdrStyle_SpareTexts = 64;

struct Edr_StyleData {
  Pal_Mutex mutex;  // guards every field below and the reference count of every style context
  Edr *document;
  Edr_StyleSheet **sheets;  // NULL-terminated, in the order attached
  int32_t sheetCount;
  Edr_Style_SortedRules *sortedRules;
  Edr_StyleDefaults *defaults;  // the engine's, not owned
  uint32_t universalAtom;
  int32_t universalLookedUp;
  uint32_t *references;  // the atoms a group answers to, zero-terminated
  int32_t referenceCapacity;
  struct {
    Edr_Style_MatchEntry *entries;
    int32_t count;
    int32_t capacity;
  } matched;
  Edr_Style_ContextCache *cache;
  Edr_Style_ContextRuleRecord *freeRecords;  // context-rule records kept for reuse
  // Text buffers of string values that contexts let go of, which the cascade's copies go into.
  struct {
    char16_t *text;
    int64_t capacity;  // in UTF-16 units, the terminator's included
  } spareTexts[kEdrStyle_SpareTexts];
  uint32_t spareTextCount;
};

// visitor(rule, &stop, user data) → error.
typedef long (*Edr_StyleSheet_Visitor)(Edr_StyleRule *rule, int *stop, void *data);
// matcher(document, sheet, rule, key, &found, &stop) → error.
typedef long (*Edr_StyleSheet_Matcher)(Edr *document, Edr_StyleSheet *sheet, Edr_StyleRule *rule, const void *key,
                                       int *found, int *stop);
typedef long (*Edr_StyleSheet_ChangeRuleFn)(Edr_StyleRule *rule, void *data);
typedef long (*Edr_StyleSheet_UpdateRuleFn)(Edr_StyleRule *rule, void *data, int stop);

// Sheets. An attached sheet follows its document's tree lock; a detached one needs none.
long Edr_StyleSheet_create(Edr *document, int32_t origin, Edr_StyleSheet **sheet);
void Edr_StyleSheet_createReference(Edr_StyleSheet *sheet);
void Edr_StyleSheet_destroy(Edr_StyleSheet *sheet);
long Edr_StyleSheet_clone(Edr *document, const Edr_StyleSheet *sheet, Edr_StyleSheet **copy);
// Takes the rule over (the caller's pointer is cleared) and adds the origin's specificity.
long Edr_StyleSheet_addRule(Edr_StyleSheet *sheet, Edr_StyleRule **rule);
long Edr_StyleSheet_addRuleUnique(Edr *document, Edr_StyleRule **rule, uint32_t *atom);
long Edr_StyleSheet_setSourceUrl(Edr_StyleSheet *sheet, const Url *url);
const Url *Edr_StyleSheet_getSourceUrl(const Edr_StyleSheet *sheet);
void Edr_StyleSheet_setDocument(Edr_StyleSheet *sheet, Edr *document, Edr_StyleSheet_ChangeFn callback);
Edr *Edr_StyleSheet_getDocument(const Edr_StyleSheet *sheet);
int32_t Edr_StyleSheet_getOrigin(const Edr_StyleSheet *sheet);
int Edr_StyleSheet_isDomAccessible(const Edr_StyleSheet *sheet);
int Edr_StyleSheet_getDisabled(const Edr_StyleSheet *sheet);
void Edr_StyleSheet_setDisabled(Edr_StyleSheet *sheet, int disabled);
Edr_StyleRule *Edr_StyleSheet_getRuleAt(Edr_StyleSheet *sheet, int32_t n);
int Edr_StyleSheet_isEmpty(Edr_StyleSheet *sheet);
long Edr_StyleSheet_traverse(Edr *document, Edr_StyleSheet_Visitor visitor, void *data, Edr_StyleSheet *sheet);
long Edr_StyleSheet_traverseWritable(Edr *document, Edr_StyleSheet_Visitor visitor, void *data, Edr_StyleSheet *sheet);

// Lookups over the enabled sheets of a document, in attachment order.
long Edr_StyleSheet_Internal_find(Edr *document, Edr_StyleSheet_Matcher matcher, const void *key,
                                  Edr_StyleSheet **sheet, Edr_StyleRule **rule);
long Edr_StyleSheet_Internal_findBySelector(Edr *document, uint32_t atom, Edr_StyleSheet **sheet, Edr_StyleRule **rule);
long Edr_StyleSheet_findRule(Edr *document, Edr_StyleSheet_Matcher matcher, const void *key, Edr_StyleRule **copy);
long Edr_StyleSheet_findRuleBySelector(Edr *document, uint32_t atom, Edr_StyleRule **copy);
long Edr_StyleSheet_findSheetBySelector(Edr *document, uint32_t atom, Edr_StyleSheet **sheet);
long Edr_StyleSheet_changeRuleBySelector(Edr *document, uint32_t atom, Edr_StyleSheet_ChangeRuleFn change, void *data);
long Edr_StyleSheet_changeRuleBySelectorNoLock(Edr *document, uint32_t atom, Edr_StyleSheet_ChangeRuleFn change,
                                               void *data);
long Edr_StyleSheet_updateRule(Edr *document, Edr_StyleSheet_Matcher matcher, const void *key,
                               Edr_StyleSheet_UpdateRuleFn change, void *data);

// What StyleSheet_Cb_findBackground reports: kind 1 an image (a copy of its text, freed by the caller),
// 2 a gradient (still owned by the rule), 3 a colour; 0 nothing found.
struct StyleSheet_Background {
  int32_t kind;
  char16_t *image;
  const Edr_Style_Gradient *gradient;
  Edr_Style_Color color;
};
// A traverse visitor over the rules whose simple selector is atom 34 or atom 4, the atoms the word-processing
// importers give the document background; data is a StyleSheet_Background.
long StyleSheet_Cb_findBackground(Edr_StyleRule *rule, int *stop, void *data);

// Document sheets.
long Edr_addStyleSheetOnly(Edr *document, Edr_StyleSheet *sheet);
long Edr_addStyleSheet(Edr *document, Edr_StyleSheet *sheet);
long Edr_addStyleSheetResources(Edr *document, Edr_StyleSheet *sheet);
long Edr_getStyleSheet(Edr *document, Edr_StyleSheet *sheet, Edr_StyleSheet **next);
long Edr_addResourceImage(Edr *document, Edr_StyleSheet *sheet, Edr_StyleRule *rule, int32_t id);

// Style data.
long Edr_StyleData_create(Edr *document, Edr_StyleDefaults *defaults, Edr_StyleData **data);
void Edr_StyleData_destroy(Edr_StyleData *data);
long Edr_StyleData_addStyleSheet(Edr_StyleData *data, Edr_StyleSheet *sheet);
Edr_StyleSheet *Edr_StyleData_firstStyleSheet(Edr_StyleData *data);
Edr_StyleSheet *Edr_StyleData_nextStyleSheet(Edr_StyleData *data, Edr_StyleSheet *sheet);
int32_t Edr_StyleData_getDomStyleSheetCount(Edr_StyleData *data);
Edr_StyleSheet *Edr_StyleData_getDomStyleSheetAt(Edr_StyleData *data, int32_t n);
void Edr_StyleData_destroyCache(Edr_StyleData *data);

// Bracket every pass that computes styles: the first notices sheet changes, the second returns the cascade's
// scratch memory. Neither leaves a lock held.
long Edr_StyleSheets_lock(Edr *document, int *changed);
void Edr_StyleSheets_unlock(Edr *document);

// The services that the style model gives the document record (installed by Edr_Style_initialise).
void Edr_Style_installServices(void);

// Fill groups of the document, which turn image references of sheets into numbers; provided by the fill-group
// layer, absent until it is installed (image references then stay as they are).
struct Edr_Style_FillGroupHooks {
  // A new fill group (id 0) or the group of an id: its id and the claimed group.
  long (*getFillGroup)(Edr *document, int32_t id, int32_t *newId, Edr_Object **group);
};
void Edr_Style_installFillGroups(const Edr_Style_FillGroupHooks *hooks);
