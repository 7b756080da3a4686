// The word-processing style sheet: generated class names, entries with use counts kept in ascending atom
// order for bisection, rules changed in place, and the value getters.
#include "wordml/stsh.h"

#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/format.h"
#include "pal/mem.h"
#include "text/ustrdict.h"
#include "text/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// Keeps generated style rules in one style sheet and hands out the atoms that select them. Adding
// a rule draws a fresh name or number from a counter, makes it the selector and gives the rule to
// the sheet; the unique variants first look for an equal rule and return its atom instead. Rules
// added through a Wordml_Stsh also get an entry with a use count in an array sorted by atom. Equal
// rules are found through an index by digest, built at the first search and extended at later
// ones. Searches and value reads hold the document's read lock.
constexpr int32_t kEntryGrowth = 16;
// ".class" and the ten digits of the largest counter, with the terminator.
constexpr size_t kClassNameSize = 17;

// Position of the entry of atom, or where it would go.
int32_t findEntry(const Wordml_Stsh *stsh, uint32_t atom, bool *found) {
  // Narrows to the first entry whose atom is not below the one sought. With atoms 3, 7 and 9, a
  // search for 8 tries 7, then 9, and returns 2 with found false: the place where 8 belongs.
  int32_t lo = 0, hi = stsh->entryCount;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (stsh->entries[mid].atom < atom)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = lo < stsh->entryCount && stsh->entries[lo].atom == atom;
  return lo;
}

// Adds (atom, 0) in atom order; an atom already entered keeps its count.
long addEntry(Wordml_Stsh *stsh, uint32_t atom) {
  bool found = false;
  int32_t at = findEntry(stsh, atom, &found);
  if (found) return 0;
  // No capacity is stored: a count that is a multiple of 16 means the array is full. It is
  // allocated at 0 entries and grows to 32 at 16, which holds only while entries are added one at
  // a time here.
  if (stsh->entryCount % kEntryGrowth == 0) {
    size_t capacity = static_cast<size_t>(stsh->entryCount) + kEntryGrowth;
    auto *grown =
        static_cast<Wordml_Stsh_Entry *>(Pal_Mem_realloc(stsh->entries, capacity * sizeof(Wordml_Stsh_Entry)));
    // A failed realloc leaves the old block in place, so the entries already held remain usable.
    if (grown == nullptr) return Wordml_Stsh_Err_NoMemory;
    stsh->entries = grown;
  }
  // Opens a gap at the insertion point to keep the order that findEntry relies on; for an atom
  // above all others it moves zero bytes.
  std::memmove(stsh->entries + at + 1, stsh->entries + at,
               static_cast<size_t>(stsh->entryCount - at) * sizeof(Wordml_Stsh_Entry));
  stsh->entries[at] = {atom, 0};
  stsh->entryCount++;
  return 0;
}

}  // namespace

// Rules are only ever appended to a sheet, so the index takes in those after the last it saw. A rule changed in
// place after it was indexed keeps its old digest: an equal rule may then be added beside it, which styles
// alike.
struct Wordml_Stsh_RuleIndex {
  using Rules = std::vector<Edr_StyleRule *, pal::Allocator<Edr_StyleRule *>>;
  using Map = std::unordered_map<uint64_t, Rules, std::hash<uint64_t>, std::equal_to<uint64_t>,
                                 pal::Allocator<std::pair<const uint64_t, Rules>>>;
  // The last rule taken into buckets, null before the first; the next search goes on from the one
  // after it.
  Edr_StyleRule *last = nullptr;
  // Rules by digest. Different rules can share a digest, so each bucket is a list whose members
  // are still compared in full. The pointers are borrowed from the sheet.
  Map buckets;
};

namespace {

// The first rule of the sheet equal to rule, in sheet order, under the caller's read lock.
Edr_StyleRule *scanForEqualRule(Edr_StyleSheet *sheet, const Edr_StyleRule *rule) {
  for (Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next)
    if (Edr_StyleRule_areRulesEqual(r, rule)) return r;
  return nullptr;
}

// The same through the index of the style sheet's own sheet; throws std::bad_alloc when memory runs out.
Edr_StyleRule *indexedEqualRule(Wordml_Stsh *stsh, const Edr_StyleRule *rule) {
  if (stsh->ruleIndex == nullptr) {
    // The index is built inside a block from Pal_Mem_malloc, so destroyRuleIndex has to run the
    // destructor and free the block separately.
    void *block = Pal_Mem_malloc(sizeof(Wordml_Stsh_RuleIndex));
    if (block == nullptr) throw std::bad_alloc();
    stsh->ruleIndex = new (block) Wordml_Stsh_RuleIndex();
  }
  Wordml_Stsh_RuleIndex &index = *stsh->ruleIndex;
  for (Edr_StyleRule *r = index.last != nullptr ? index.last->next : stsh->sheet->firstRule; r != nullptr; r = r->next) {
    index.buckets[Edr_StyleRule_digest(r)].push_back(r);
    // Moved on only after the rule is stored. If push_back throws, the next search starts again at
    // this rule and none is passed over.
    index.last = r;
  }
  auto found = index.buckets.find(Edr_StyleRule_digest(rule));
  if (found == index.buckets.end()) return nullptr;
  for (Edr_StyleRule *r : found->second)
    if (Edr_StyleRule_areRulesEqual(r, rule)) return r;
  return nullptr;
}

// The first rule of the sheet equal to rule.
Edr_StyleRule *findEqualRule(Edr *document, Edr_StyleSheet *sheet, Wordml_Stsh *stsh, const Edr_StyleRule *rule) {
  // A lock that cannot be taken gives null, the same as no equal rule, and the caller then goes on
  // to add its rule.
  if (Edr_readLockDocument(document) != 0) return nullptr;
  Edr_StyleRule *found = nullptr;
  bool indexed = false;
  // The index covers only the style sheet's own sheet; any other sheet is searched rule by rule.
  if (stsh != nullptr && sheet == stsh->sheet) {
    try {
      found = indexedEqualRule(stsh, rule);
      indexed = true;
    } catch (const std::bad_alloc &) {
      // Without room for the index the sheet is searched rule by rule.
    }
  }
  // indexed separates a finished search that found nothing from one cut short by lack of memory;
  // only the latter needs the scan.
  if (!indexed) found = scanForEqualRule(sheet, rule);
  Edr_readUnlockDocument(document);
  return found;
}

void destroyRuleIndex(Wordml_Stsh *stsh) {
  if (stsh->ruleIndex == nullptr) return;
  stsh->ruleIndex->~Wordml_Stsh_RuleIndex();
  Pal_Mem_free(stsh->ruleIndex);
  stsh->ruleIndex = nullptr;
}

// Finds the rule by its selector, then the property with the given id at place n, counted from 0.
// When the rule or the property does not exist, the result is 0 with *valueType 0, so callers must
// look at the type and not only at the error.
long readValue(Edr *document, uint32_t atom, int32_t propertyId, int32_t n, int32_t *valueType,
               Word_Style_Value *value) {
  if (document == nullptr || valueType == nullptr || value == nullptr) return Wordml_Stsh_Err_BadArgument;
  *valueType = 0;
  value->data = nullptr;
  long err = Edr_readLockDocument(document);
  if (err != 0) return err;
  Edr_StyleRule *rule = nullptr;
  err = Edr_StyleSheet_Internal_findBySelector(document, atom, nullptr, &rule);
  const Edr_Style_Property *property = nullptr;
  if (err == 0 && rule != nullptr) {
    int32_t seen = 0;
    for (const Edr_StylePropertyNode *node = rule->first; node != nullptr; node = node->next) {
      if (node->property.id != propertyId) continue;
      // Only properties with the wanted id are counted. For ids 5, 8, 5 and a search for 5 with n
      // = 1, the third node is taken.
      if (seen++ == n) {
        property = &node->property;
        break;
      }
    }
  }
  if (property != nullptr) {
    uint16_t kind = Edr_Style_getPropertyValue(property);
    *valueType = kind;
    switch (kind) {
      case Word_Style_ValueNumber:
        value->number = Edr_Style_getPropertyNumber(property);
        break;
      case Word_Style_ValueLength:
        value->number = Edr_Style_getPropertyLength(property);
        break;
      case Word_Style_ValueColour: {
        Edr_Style_Color colour = Edr_Style_getPropertyColor(property);
        value->number = static_cast<int32_t>(Edr_Style_Color_getRgba(&colour));
        break;
      }
      case Word_Style_ValueString:
        value->string = Edr_Style_getPropertyString(property);
        // *valueType already says string at this point, so the error has to be checked before the
        // value is used.
        if (value->string == nullptr) err = Wordml_Stsh_Err_NoMemory;
        break;
      case Word_Style_ValueTransform:
      case Word_Style_ValueColumns:
        // Handed out as the property holds it, without a copy.
        value->data = property->data.pointer;
        break;
      // For a kind not listed, *valueType still reports it, but no value is read.
      default:
        break;
    }
  }
  Edr_readUnlockDocument(document);
  return err;
}

}  // namespace

// 12 gives ".class12". The buffer fits positive numbers, which is what the counter supplies, as it
// starts at 0 and is raised before use. The caller frees the result.
char16_t *Wordml_genStyleName(int32_t n) {
  char name[kClassNameSize];
  std::snprintf(name, sizeof name, ".class%d", n);
  return Ustring_utf8ToUnicode(name);
}

// Names are separated by zero bytes. The last one is followed by an explicit zero and the
// literal's own terminator, so the list ends with an empty string.
Ustrdict *Word_createGroupTypeDictionary(void) {
  static constexpr char kSeed[] =
      "anchorGroup\0anchorGroupEnd\0columnBreak\0columnSection\0contentPart\0continuationSeparator\0del\0"
      "document\0drawingCanvas\0drawingChart\0drawingDiagram\0drawingPicture\0endnote\0endnoteReference\0"
      "fieldBegin\0fieldEnd\0footnote\0footnoteReference\0hyperlink\0inlinePictureAdaptor\0ins\0insParagraph\0"
      "insTableCell\0insTableRow\0masterSection\0noteAnchor\0pageBreak\0pageNumber\0paragraph\0paragraphFrame\0"
      "paragraphPrChange\0picture\0runPrChange\0section\0sectionPrChange\0separator\0table\0tableCell\0"
      "tableCellPrChange\0tableGridChange\0tableOfContents\0tablePrChange\0tableRow\0tableRowGroup\0"
      "tableRowPrChange\0textBox\0textGroup\0";
  return Ustrdict_create(kSeed);
}

long Wordml_Stsh_create(WenaxContext *context, Edr *document, Wordml_Stsh **stsh) {
  if (stsh != nullptr) *stsh = nullptr;
  if (context == nullptr || document == nullptr || stsh == nullptr) return Wordml_Stsh_Err_BadArgument;
  // Zeroing matters: the counter starts at 0, the null entries let the first realloc allocate, and
  // the null ruleIndex makes the first search build the index.
  auto *s = static_cast<Wordml_Stsh *>(Pal_Mem_calloc(1, sizeof(Wordml_Stsh)));
  if (s == nullptr) return Wordml_Stsh_Err_NoMemory;
  s->document = document;
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
  if (err == 0) {
    // A second reference, held by this object beside the one that goes with attaching the sheet to
    // the document; Wordml_Stsh_destroy gives it up.
    Edr_StyleSheet_createReference(sheet);
    s->sheet = sheet;
    err = Edr_addStyleSheet(document, sheet);
  }
  if (err != 0) {
    // The document's attach has already dropped the creator's reference; ours goes here.
    if (s->sheet != nullptr) Edr_StyleSheet_destroy(s->sheet);
    Pal_Mem_free(s);
    return err;
  }
  *stsh = s;
  return 0;
}

// Frees the index only. The next search of this sheet builds it anew from the first rule, with the
// current digests of rules changed meanwhile.
void Wordml_Stsh_dropIndex(Wordml_Stsh *stsh) {
  if (stsh != nullptr) destroyRuleIndex(stsh);
}

void Wordml_Stsh_destroy(Wordml_Stsh *stsh) {
  if (stsh == nullptr) return;
  destroyRuleIndex(stsh);
  if (stsh->sheet != nullptr) Edr_StyleSheet_destroy(stsh->sheet);
  Pal_Mem_free(stsh->entries);
  Pal_Mem_free(stsh);
}

// With a name function the selector is the atom of a generated name; without one it is the bare
// counter value. *atom stays 0 on failure, but numbers drawn from the counter are not given back.
long Word_Style_addRule(Edr *document, Edr_StyleSheet *sheet, Wordml_Stsh *stsh, Wordml_NameFn name,
                        Edr_StyleRule **rule, uint32_t *atom) {
  if (document == nullptr || sheet == nullptr || stsh == nullptr || rule == nullptr || atom == nullptr)
    return Wordml_Stsh_Err_BadArgument;
  *atom = 0;
  uint32_t selector = 0;
  if (name != nullptr) {
    // A name the dictionary already holds (a bookmark called ".class3") moves on to the next free one.
    for (int32_t probe = 0; selector == 0; probe++) {
      // Limits the run of taken names and stops the counter before it can overflow.
      if (probe == Wordml_Stsh_MaxNameProbes || stsh->counter == INT32_MAX) return Wordml_Stsh_Err_NoMemory;
      // With the counter at 2 and ".class3" already in the dictionary, the first probe draws 3 and
      // is refused, the second draws 4 and ".class4" becomes the selector.
      int32_t n = ++stsh->counter;
      pal::MemPtr<char16_t> text(name(n));
      if (!text) return Wordml_Stsh_Err_NoMemory;
      uint32_t existing = 0;
      long err = Edr_Dict_findString(document, text.get(), &existing);
      if (err != 0) return err;
      if (existing != 0) continue;
      err = Edr_Dict_addString(document, text.get(), &selector);
      if (err != 0) return err;
      if (selector == 0) return Wordml_Stsh_Err_NoMemory;
    }
  } else {
    if (stsh->counter == INT32_MAX) return Wordml_Stsh_Err_NoMemory;
    selector = static_cast<uint32_t>(++stsh->counter);
  }
  // The selector is set before the rule enters the sheet, so the sheet never receives it unnamed.
  long err = Edr_StyleRule_setStyleNameSelector(*rule, selector);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, rule);
  if (err == 0) *atom = selector;
  return err;
}

// When an equal rule exists, its atom is returned, *added stays 0 and the passed rule is neither
// renamed nor given to the sheet, so it remains with the caller.
long Word_Style_addRuleUnique(Edr *document, Edr_StyleSheet *sheet, Wordml_Stsh *stsh, Wordml_NameFn name,
                              Edr_StyleRule **rule, uint32_t *atom, int32_t *added) {
  if (added != nullptr) *added = 0;
  if (document == nullptr || sheet == nullptr || stsh == nullptr || rule == nullptr || *rule == nullptr ||
      atom == nullptr)
    return Wordml_Stsh_Err_BadArgument;
  if (Edr_StyleRule *equal = findEqualRule(document, sheet, stsh, *rule)) {
    *atom = Edr_StyleRule_getSimpleSelector(equal);
    return 0;
  }
  long err = Word_Style_addRule(document, sheet, stsh, name, rule, atom);
  if (err == 0 && added != nullptr) *added = 1;
  return err;
}

// The entry is made last, since the atom is known only once the rule has been added. It starts
// with a use count of 0.
long Wordml_Stsh_addRule(Wordml_Stsh *stsh, Edr_StyleRule **rule, uint32_t *atom) {
  if (stsh == nullptr || rule == nullptr || *rule == nullptr || atom == nullptr) return Wordml_Stsh_Err_BadArgument;
  long err = Word_Style_addRule(stsh->document, stsh->sheet, stsh, Wordml_genStyleName, rule, atom);
  if (err == 0) err = addEntry(stsh, *atom);
  return err;
}

long Wordml_Stsh_addRuleUnique(Wordml_Stsh *stsh, Edr_StyleRule **rule, uint32_t *atom) {
  if (stsh == nullptr || rule == nullptr || *rule == nullptr || atom == nullptr) return Wordml_Stsh_Err_BadArgument;
  int32_t added = 0;
  long err = Word_Style_addRuleUnique(stsh->document, stsh->sheet, stsh, Wordml_genStyleName, rule, atom, &added);
  // Only a newly added rule gets an entry; finding an equal one leaves the entries and their
  // counts unchanged.
  if (err == 0 && added) err = addEntry(stsh, *atom);
  return err;
}

// Selects by type, so the caller supplies the atom and the counter is not used. The entry comes
// before the sheet here: if it fails, the sheet is unchanged, and a type entered before keeps its
// count.
long WordMl_Stst_addRuleWithSelector(Wordml_Stsh *stsh, Edr_StyleRule **rule, uint32_t typeAtom) {
  if (stsh == nullptr || rule == nullptr || *rule == nullptr || typeAtom == 0) return Wordml_Stsh_Err_BadArgument;
  long err = Edr_StyleRule_setTypeSelector(*rule, typeAtom);
  if (err == 0) err = addEntry(stsh, typeAtom);
  if (err == 0) err = Edr_StyleSheet_addRule(stsh->sheet, rule);
  return err;
}

// Returns the count before the increase: 0 at the first use, 1 at the second. -1 means a null
// sheet, atom 0 or an atom without an entry.
int32_t Wordml_Stsh_incRefCount(Wordml_Stsh *stsh, uint32_t atom) {
  if (stsh == nullptr || atom == 0) return -1;
  bool found = false;
  int32_t at = findEntry(stsh, atom, &found);
  if (!found) return -1;
  return static_cast<int32_t>(stsh->entries[at].useCount++);
}

// -1 marks an atom without an entry, as distinct from 0 for one entered but not yet used.
int32_t Wordml_Stsh_getRefCount(Wordml_Stsh *stsh, uint32_t atom) {
  if (stsh == nullptr || atom == 0) return -1;
  bool found = false;
  int32_t at = findEntry(stsh, atom, &found);
  return found ? static_cast<int32_t>(stsh->entries[at].useCount) : -1;
}

// The search runs over the document by atom; stsh is only tested for null.
long Wordml_Stsh_searchRuleWithCallback(Edr *document, Wordml_Stsh *stsh, uint32_t atom, Wordml_Stsh_RuleFn callback,
                                        void *data) {
  if (stsh == nullptr || atom == 0 || callback == nullptr) return Wordml_Stsh_Err_BadArgument;
  return Edr_StyleSheet_changeRuleBySelector(document, atom, callback, data);
}

// property must point to an Edr_Style_Property, as the cast cannot check it.
long Wordml_addPropertyToStyleRule(Edr_StyleRule *rule, void *property) {
  return Edr_StyleRule_addPropertyUnique(rule, static_cast<const Edr_Style_Property *>(property), nullptr);
}

// Reads the first property with the id, which is place 0 of the getter below.
long Word_Style_getStyleValue(Edr *document, uint32_t atom, int32_t propertyId, int32_t *valueType,
                              Word_Style_Value *value) {
  return readValue(document, atom, propertyId, 0, valueType, value);
}

long Word_Style_getNthStyleValue(Edr *document, uint32_t atom, int32_t propertyId, int32_t n, int32_t *valueType,
                                 Word_Style_Value *value) {
  return readValue(document, atom, propertyId, n, valueType, value);
}
