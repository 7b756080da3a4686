// Style rules: ordered property lists with an optional selector and a specificity, the rules made from CSS
// declarations, and the per-document table that makes identical group rules one shared object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"
#include "text/ustrdict.h"

struct Edr;
struct WenaxContext;

// Selector atoms besides the dictionary's: the two combinators, each a node of its own between the nodes it
// joins. Two nodes that follow each other without one join as ancestor and descendant. They lie in the ids
// a dictionary never hands out, so that no name of a large document reads as one.
constexpr uint32_t kEdrStyle_ChildCombinator = Ustrdict_firstReservedId;
constexpr uint32_t kEdrStyle_AdjacentCombinator = Ustrdict_firstReservedId + 1;
static_assert(kEdrStyle_AdjacentCombinator != Ustrdict_emptyId, "the empty string's id is an atom of its own");

// Pseudo-class bits of a selector node.
namespace edr_pseudo {
constexpr uint32_t kFirstChild = 1;
constexpr uint32_t kFirstLine = 2;
constexpr uint32_t kFirstLetter = 4;
constexpr uint32_t kLink = 8;
constexpr uint32_t kVisited = 16;
constexpr uint32_t kHover = 32;
constexpr uint32_t kActive = 64;
constexpr uint32_t kFocus = 128;
constexpr uint32_t kLang = 256;
constexpr uint32_t kBefore = 512;
constexpr uint32_t kAfter = 1024;
}  // namespace edr_pseudo

// Specificity bands a rule joins with its sheet's origin.
constexpr int32_t kEdrStyle_UserBonus = 1000;
constexpr int32_t kEdrStyle_AuthorBonus = 2000;

struct Edr_StyleSelector {
  uint32_t atom;
  uint32_t pseudo;
  Edr_StyleSelector *next;
};

struct Edr_StylePropertyNode {
  Edr_Style_Property property;
  Edr_StylePropertyNode *next;
};

struct Edr_StyleRule {
  Edr_StyleSelector *selectors;  // outermost ancestor first, the subject last
  int32_t specificity;
  Edr_StylePropertyNode *first;
  Edr_StylePropertyNode *last;
  Edr_StyleRule *previous;  // neighbours in the rule's sheet
  Edr_StyleRule *next;
};

// visitor(property, is-last, user data, &stop) → error; a non-zero result or a set stop ends the walk.
typedef long (*Edr_StyleRule_PropertyVisitor)(Edr_Style_Property *property, int isLast, void *data, int *stop);

// Rule life and content; 1 means out of memory.
long Edr_StyleRule_create(Edr_StyleRule **rule);
void Edr_StyleRule_destroy(Edr_StyleRule *rule);
void Edr_StyleRule_clear(Edr_StyleRule *rule);
void Edr_StyleRule_removeAllSelectors(Edr_StyleRule *rule);
long Edr_StyleRule_copy(Edr_StyleRule **copy, const Edr_StyleRule *rule);
long Edr_StyleRule_addProperty(Edr_StyleRule *rule, const Edr_Style_Property *property);
long Edr_StyleRule_addPropertyOnce(Edr_StyleRule *rule, const Edr_Style_Property *property);
long Edr_StyleRule_addPropertyUnique(Edr_StyleRule *rule, const Edr_Style_Property *property, int *changed);
long Edr_StyleRule_removeProperty(Edr_StyleRule *rule, int32_t id, int *removed);
long Edr_StyleRule_addRule(Edr_StyleRule *rule, const Edr_StyleRule *other);
long Edr_StyleRule_mergeRule(Edr_StyleRule *rule, const Edr_StyleRule *other, int existingOnly, int *changed);
Edr_Style_Property *Edr_StyleRule_getProperty(const Edr_StyleRule *rule, int32_t id);
uint16_t Edr_StyleRule_getPropertyValue(const Edr_StyleRule *rule, int32_t id);
int Edr_StyleRule_isEmpty(const Edr_StyleRule *rule);
long Edr_StyleRule_foreachProperty(Edr_StyleRule *rule, Edr_StyleRule_PropertyVisitor visitor, void *data);
void Edr_StyleRule_sortProperties(Edr_StyleRule *rule);
long Edr_StyleRule_ensureMarqueeProperty(Edr_StyleRule *rule, Edr_StylePropertyNode **node);
int Edr_StyleRule_areRulesEqual(const Edr_StyleRule *a, const Edr_StyleRule *b);
// A digest of the rule's properties whatever their order: rules that Edr_StyleRule_areRulesEqual finds equal
// (each holding its properties once) have the same digest, so that rules can be found by it in a table.
uint64_t Edr_StyleRule_digest(const Edr_StyleRule *rule);
int Edr_StyleRule_compare(const Edr_StyleRule *a, const Edr_StyleRule *b);

// Selectors.
long Edr_StyleRule_addSelector(Edr_StyleRule *rule, uint32_t atom, uint32_t pseudo, int32_t weight);
long Edr_StyleRule_setTypeSelector(Edr_StyleRule *rule, uint32_t atom);
long Edr_StyleRule_setStyleNameSelector(Edr_StyleRule *rule, uint32_t atom);
Edr_StyleSelector *Edr_StyleRule_replaceSelector(Edr_StyleSelector **selectors, uint32_t atom, uint32_t newAtom);
int Edr_StyleRule_matchSelector(const Edr_StyleRule *rule, uint32_t atom, uint32_t pseudo);
uint32_t Edr_StyleRule_getSimpleSelector(const Edr_StyleRule *rule);
void Edr_StyleRule_setSpecificity(Edr_StyleRule *rule, int32_t specificity);

// A new rule from an 8-bit (UTF-8) CSS declaration list, parsed by the CSS module installed in the engine
// context; 19 when none is installed, else the parser's error.
long Edr_StyleRule_createFromCss(WenaxContext *ctx, const char *css, Edr_StyleRule **rule);

// The shared rule table of a document, kept under the document mutex: the manager gives the rules of purged
// groups back without the tree lock while other threads share rules under it.
long Edr_Internal_StyleRule_add(Edr *doc, Edr_StyleRule *rule, Edr_StyleRule **shared);
void Edr_Internal_StyleRule_release(Edr *doc, Edr_StyleRule *rule);
long Edr_Internal_StyleRule_makeUnique(Edr *doc, Edr_StyleRule **rule);
