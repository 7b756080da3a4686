// The word-processing style sheet: shared class rules stored once under generated names (".class1",
// ".class2" ...) with a use count each, the rules whose selector is a group type, the value getters shared
// with the other word-processing importers and writers, and the dictionary of group-type names.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Property;
struct Ustrdict;
struct WenaxContext;

struct Wordml_Stsh_Entry {
  uint32_t atom;
  uint32_t useCount;
};

struct Wordml_Stsh_RuleIndex;

struct Wordml_Stsh {
  void *reserved;
  Edr *document;
  Edr_StyleSheet *sheet;  // a reference of its own; origin 2
  int32_t counter;
  int32_t entryCount;
  Wordml_Stsh_Entry *entries;
  // The sheet's rules by a digest of their properties, so that finding an equal rule does not compare
  // with every rule of a document of many (owned; made on first use).
  Wordml_Stsh_RuleIndex *ruleIndex;
};

constexpr long Wordml_Stsh_Err_NoMemory = 1;
constexpr long Wordml_Stsh_Err_BadArgument = 16;
// The most class names tried past names the document's dictionary already holds.
constexpr int32_t Wordml_Stsh_MaxNameProbes = 1 << 20;

typedef char16_t *(*Wordml_NameFn)(int32_t n);
typedef long (*Wordml_Stsh_RuleFn)(Edr_StyleRule *rule, void *data);

// ".class%d" with n, as a new UTF-16 string; NULL when out of memory.
char16_t *Wordml_genStyleName(int32_t n);
// The group-type dictionary: "anchorGroup" 1 to "textGroup" 47. NULL when out of memory.
Ustrdict *Word_createGroupTypeDictionary(void);

long Wordml_Stsh_create(WenaxContext *context, Edr *document, Wordml_Stsh **stsh);
void Wordml_Stsh_destroy(Wordml_Stsh *stsh);
// Frees the rule index of a wrapper that lives on for a single call, as an edit's stand-in does.
void Wordml_Stsh_dropIndex(Wordml_Stsh *stsh);

// Names *rule, adds it to the sheet (which takes it) and gives its selector atom.
long Word_Style_addRule(Edr *document, Edr_StyleSheet *sheet, Wordml_Stsh *stsh, Wordml_NameFn name,
                        Edr_StyleRule **rule, uint32_t *atom);
// The atom of an equal rule of the sheet when there is one (*rule stays the caller's); else as above with
// *added = 1.
long Word_Style_addRuleUnique(Edr *document, Edr_StyleSheet *sheet, Wordml_Stsh *stsh, Wordml_NameFn name,
                              Edr_StyleRule **rule, uint32_t *atom, int32_t *added);
long Wordml_Stsh_addRule(Wordml_Stsh *stsh, Edr_StyleRule **rule, uint32_t *atom);
long Wordml_Stsh_addRuleUnique(Wordml_Stsh *stsh, Edr_StyleRule **rule, uint32_t *atom);
long WordMl_Stst_addRuleWithSelector(Wordml_Stsh *stsh, Edr_StyleRule **rule, uint32_t typeAtom);

// The use count before the increment, and without it; -1 for a NULL wrapper, atom 0 or no entry.
int32_t Wordml_Stsh_incRefCount(Wordml_Stsh *stsh, uint32_t atom);
int32_t Wordml_Stsh_getRefCount(Wordml_Stsh *stsh, uint32_t atom);

long Wordml_Stsh_searchRuleWithCallback(Edr *document, Wordml_Stsh *stsh, uint32_t atom, Wordml_Stsh_RuleFn callback,
                                        void *data);
// The callback that adds one property (data: the Edr_Style_Property).
long Wordml_addPropertyToStyleRule(Edr_StyleRule *rule, void *property);

// Value words of the getters.
constexpr int32_t Word_Style_ValueNumber = 1;
constexpr int32_t Word_Style_ValueLength = 2;
constexpr int32_t Word_Style_ValueColour = 9;
constexpr int32_t Word_Style_ValueString = 13;
constexpr int32_t Word_Style_ValueTransform = 16;
constexpr int32_t Word_Style_ValueColumns = 21;

// A property's value: numbers, lengths and colours (0xRRGGBBAA) in number; a string as a new copy the caller
// frees; transform and column data as a pointer into the rule held by the document's sheets, valid while
// that rule is unchanged.
union Word_Style_Value {
  int32_t number;
  char16_t *string;
  const void *data;
};

// *valueType 0 when the rule or property does not exist; keywords give only their value word.
long Word_Style_getStyleValue(Edr *document, uint32_t atom, int32_t propertyId, int32_t *valueType,
                              Word_Style_Value *value);
long Word_Style_getNthStyleValue(Edr *document, uint32_t atom, int32_t propertyId, int32_t n, int32_t *valueType,
                                 Word_Style_Value *value);
