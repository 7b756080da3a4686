// Group styling: style names, the three group rules, style values from rules and sheets, attribute strings,
// Style objects, the computed style of an object, W3C property strings and the agent's properties.
#include "edr/groupstyle.h"

#include <cstring>

#include "agents/agent_list.h"
#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/context.h"
#include "pal/list.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "style_context_internal.h"
#include "text/ustrdict.h"
#include "url/url.h"

using namespace edr_groupstyle;

namespace {

// Turns a group's style names, its three rules and the document's sheets into style values, and
// keeps its list of W3C property strings. Setters for names and rules check the handle, swap in
// data under the write lock, set the changed bit and notify the manager once unlocked; getters
// copy out under the read lock. Computed values go through readComputed, which takes three locks,
// has contexts built from the root down to the object and reads one property from the last. The
// Internal functions take no document lock, so callers must hold it. Name lists end with a zero
// atom, and rules given to setters are taken over even on failure.
constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kBadArgument = 16;

// Splits on the ASCII spaces alone. Others, such as a no-break space, count as part of a word.
bool isSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u' '; }

// Counts the atoms before the zero terminator, which is not included. A null list counts as empty.
size_t styleCount(const uint32_t *atoms) {
  size_t n = 0;
  if (atoms != nullptr)
    while (atoms[n] != 0) n++;
  return n;
}

// Sorts by repeated passes of neighbour swaps until none happens; the lists are short.
void sortAscending(uint32_t *atoms, size_t n) {
  // For 5, 3, 4 the first pass gives 3, 4, 5 and the second finds nothing to swap and ends the
  // loop. Lists of none or one end after a single pass.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 1; i < n; i++) {
      // The comparison must stay strict: swapping equal atoms would keep setting the flag, and a
      // list with duplicates would loop for ever.
      if (atoms[i - 1] > atoms[i]) {
        uint32_t t = atoms[i - 1];
        atoms[i - 1] = atoms[i];
        atoms[i] = t;
        swapped = true;
      }
    }
  }
}

// The group's changed bit; its setter wakes the manager once the lock is let go.
void markChanged(Edr_Object *group) { Edr_Object_setHeaderBits(group, edr_hdr::kChanged); }

// The order matters: the type is read from the object once the handle has been accepted, so a
// stale pointer is turned down before its header is looked at.
long checkGroup(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return kBadArgument;
  long err = Edr_Obj_handleValid(doc, group);
  if (err != 0) return err;
  return edrIsGroup(group) ? 0 : kNotGroup;
}

// Gives the address of the slot, so that the caller can replace the rule as well as read it. An
// unknown kind gives null, which both callers test for.
Edr_StyleRule **ruleSlot(Edr_GroupOptional *x, int32_t kind) {
  switch (kind) {
    case kAttributeRule:
      return &x->attributeRule;
    case kAttributeStyleRule:
      return &x->attributeStyleRule;
    case kInlineStyleRule:
      return &x->inlineStyleRule;
    default:
      return nullptr;
  }
}

// Returns the stored rule itself, or null when the group has no extras or no such rule. The
// pointer is good while the lock is held; anything that outlives the lock goes through copyRule.
const Edr_StyleRule *groupRule(Edr_Object *group, int32_t kind) {
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  if (x == nullptr) return nullptr;
  Edr_StyleRule **slot = ruleSlot(x, kind);
  return slot != nullptr ? *slot : nullptr;
}

// A missing rule is not an error: the result is 0 with a null copy. Callers have to test the copy
// as well as the code.
long copyRule(const Edr_StyleRule *rule, Edr_StyleRule **copy) {
  *copy = nullptr;
  if (rule == nullptr) return 0;
  return Edr_StyleRule_copy(copy, rule);
}

// Sets a group rule under the write lock; the rule is taken over in every case.
long setRuleLocked(Edr *doc, Edr_Object *group, int32_t kind, Edr_StyleRule *rule) {
  long err = checkGroup(doc, group);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  err = Edr_Internal_Obj_setGroupStyleRule(doc, group, kind, rule);
  // The lock is let go before the manager is told, so that whatever the manager does in response
  // does not run under this write lock.
  lock.unlock();
  if (err == 0) Edr_notifyDocManager(doc);
  return err;
}

long getRuleLocked(Edr *doc, Edr_Object *group, int32_t kind, Edr_StyleRule **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  // The copy is finished while the lock is held, since a setter could replace the stored rule
  // right afterwards. The caller owns the copy.
  DocReadLock lock(doc);
  return copyRule(groupRule(group, kind), copy);
}

// The first enabled sheet rule whose simple selector is the atom (not a copy), or null.
Edr_StyleRule *sheetRule(Edr *doc, uint32_t atom) {
  if (atom == 0) return nullptr;
  Edr_StyleSheet *sheet = nullptr;
  Edr_StyleRule *rule = nullptr;
  // A failed search is treated like no match, so callers see one kind of absence.
  if (Edr_StyleSheet_Internal_findBySelector(doc, atom, &sheet, &rule) != 0) return nullptr;
  return rule;
}

// Interns ".word" for each word of the text, in ascending order; 1 when memory runs out.
long atomsOfWords(Edr *doc, const char16_t *text, size_t length, uint32_t **out) {
  *out = nullptr;
  // The first pass counts the words to size the array, and the second interns them. Both must
  // split in the same way, or the second would write past what the first counted. For " red  big"
  // the count is 2.
  size_t words = 0;
  for (size_t i = 0; i < length;) {
    while (i < length && isSpace(text[i])) i++;
    // Trailing spaces bring the index to the end without a word after them; stopping here keeps
    // them from being counted as one.
    if (i == length) break;
    words++;
    while (i < length && !isSpace(text[i])) i++;
  }
  if (words == 0) return 0;
  // One more entry than there are words, and zeroed, so that the list ends with the zero atom that
  // readers look for.
  auto *atoms = static_cast<uint32_t *>(Pal_Mem_calloc(words + 1, sizeof(uint32_t)));
  if (atoms == nullptr) return kNoMemory;
  size_t n = 0;
  for (size_t i = 0; i < length;) {
    while (i < length && isSpace(text[i])) i++;
    if (i == length) break;
    size_t start = i;
    while (i < length && !isSpace(text[i])) i++;
    size_t len = i - start;
    // Room for the full stop, the word and the terminator: "red" takes 5 units, and ".red" is
    // interned with length 4.
    auto *name = static_cast<char16_t *>(Pal_Mem_malloc((len + 2) * sizeof(char16_t)));
    if (name == nullptr) {
      Pal_Mem_free(atoms);
      return kNoMemory;
    }
    name[0] = u'.';
    std::memcpy(name + 1, text + start, len * sizeof(char16_t));
    name[len + 1] = 0;
    uint32_t atom = 0;
    long err = Edr_Dict_addStringLen(doc, name, len + 1, &atom);
    Pal_Mem_free(name);
    // A word that cannot be interned gives up the whole list instead of leaving it out, and any
    // such failure is reported as lack of memory.
    if (err != 0 || atom == 0) {
      Pal_Mem_free(atoms);
      return kNoMemory;
    }
    atoms[n++] = atom;
  }
  // Ordered by atom number, not by position in the text, so "b a" and "a b" give the same list. A
  // repeated word stays in it twice.
  sortAscending(atoms, n);
  *out = atoms;
  return 0;
}

// Property-list items of the W3C strings.
Edr_AttributeItem *newItem(const char16_t *name, const char16_t *value) {
  auto *item = static_cast<Edr_AttributeItem *>(Pal_Mem_calloc(1, sizeof(Edr_AttributeItem)));
  if (item == nullptr) return nullptr;
  // The kind is set before the strings, because the destroy callback used on failure frees the
  // value for kind 0 alone. An item with half of its strings is then released in full.
  item->kind = 0;
  item->name = ustrdup(name);
  item->value = value != nullptr ? ustrdup(value) : nullptr;
  if (item->name == nullptr || (value != nullptr && item->value == nullptr)) {
    Edr_attributeDestroyCallback(item);
    return nullptr;
  }
  return item;
}

// Looks a name up with a key item on the stack of which the comparison reads just the name. The
// result belongs to the list and is good while the lock is held.
const Edr_AttributeItem *findItem(Edr_Object *group, const char16_t *name) {
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  if (x == nullptr || x->fullPropertyList == nullptr) return nullptr;
  Edr_AttributeItem key = {0, const_cast<char16_t *>(name), nullptr};
  List_Item *item = List_find(x->fullPropertyList, &key, Edr_searchPropertyNode, nullptr);
  return item != nullptr ? static_cast<const Edr_AttributeItem *>(List_getData(item)) : nullptr;
}

// Computes the object's style limited to one id under every lock, and reads that property.
template <class Fn>
long readComputed(Edr *doc, Edr_Object *object, int32_t id, Fn read) {
  if (doc == nullptr || object == nullptr) return kBadArgument;
  // Locks go document, visual data, sheets, and are let go in reverse. Code that needs more than
  // one of them should keep to this order, or two threads could wait for each other.
  Edr_readLockDocument(doc);
  Edr_readLockVisualData(doc);
  int changedSheets = 0;
  long err = Edr_StyleSheets_lock(doc, &changedSheets);
  if (err == 0) {
    Edr_Style_Context *context = nullptr;
    // The id doubles as the filter, which limits the work to the one property asked for.
    err = Edr_Obj_getComputedStyle(doc, object, &id, &context);
    // With no context read is not called, so the default that each getter stored beforehand is
    // what its caller sees.
    if (err == 0 && context != nullptr) {
      Edr_Style_Property p;
      Edr_Style_clearProperty(&p);
      p.id = id;
      p.value = Edr_Style_getProperty(context, id, nullptr, p.data.bytes);
      // read runs while the context and all the locks are still held. It has to copy what it wants
      // to keep, as getStyleString does with its text.
      err = read(p);
    }
    Edr_Style_Context_destroy(context);
    // Inside the success branch because the sheets are locked only if the call above succeeded;
    // the other two locks are let go in either case.
    Edr_StyleSheets_unlock(doc);
  }
  Edr_readUnlockVisualData(doc);
  Edr_readUnlockDocument(doc);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Style names.

long Edr_Internal_Obj_setGroupStyles(Edr *, Edr_Object *group, const uint32_t *atoms, size_t count) {
  uint32_t *copy = nullptr;
  if (atoms != nullptr && count > 0) {
    // The count includes the terminator; a list without one gets it, so that readers always find its end.
    bool terminated = atoms[count - 1] == 0;
    // {7, 9} with count 2 gets 3 units and a terminator added; {7, 9, 0} with count 3 keeps its 3
    // units.
    size_t units = terminated ? count : count + 1;
    copy = static_cast<uint32_t *>(Pal_Mem_malloc(units * sizeof(uint32_t)));
    if (copy == nullptr) return kNoMemory;
    std::memcpy(copy, atoms, count * sizeof(uint32_t));
    copy[units - 1] = 0;
  }
  Edr_GroupData *g = edrGroupData(group);
  // The old list goes after the copy is complete, so an error keeps it and the group's own list
  // may be passed in.
  Pal_Mem_free(g->styleNames);
  g->styleNames = copy;
  Edr_Object_setHeaderBits(group, edr_hdr::kChanged);
  return 0;
}

long Edr_Internal_Obj_getGroupStyles(Edr *, Edr_Object *group, uint32_t **atoms, size_t *count) {
  *atoms = nullptr;
  if (count != nullptr) *count = 0;
  const uint32_t *names = edrGroupData(group)->styleNames;
  if (names == nullptr) return 0;
  // The count includes the terminator, matching what setGroupStyles expects, so list and count can
  // be passed on unchanged. A group without names gives null and 0.
  size_t n = styleCount(names) + 1;
  auto *copy = static_cast<uint32_t *>(Pal_Mem_malloc(n * sizeof(uint32_t)));
  if (copy == nullptr) return kNoMemory;
  std::memcpy(copy, names, n * sizeof(uint32_t));
  *atoms = copy;
  if (count != nullptr) *count = n;
  return 0;
}

uint32_t Edr_Internal_Obj_getGroupStyleByIndex(Edr *, Edr_Object *group, int32_t n) {
  const uint32_t *names = edrGroupData(group)->styleNames;
  if (names == nullptr || n < 0) return 0;
  // The walk stops at the terminator, so an index beyond the list gives 0 instead of reading past
  // its end.
  for (int32_t i = 0; names[i] != 0; i++)
    if (i == n) return names[i];
  return 0;
}

// Adds one name to those already there; atom 0 is accepted and changes nothing. Nothing checks for
// the name being present, so adding it again lists it twice.
long Edr_Obj_setGroupStyle(Edr *doc, Edr_Object *group, uint32_t atom) {
  long err = checkGroup(doc, group);
  if (err != 0 || atom == 0) return err;
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) return err;
  Edr_GroupData *g = edrGroupData(group);
  size_t n = styleCount(g->styleNames);
  // Room for the old names, the new one and the terminator. Adding 5 to {3, 8} allocates 4
  // entries, writes {3, 8, 5, 0} and sorts the first three to {3, 5, 8}. The terminator stays out
  // of the sort, since as the smallest value it would move to the front.
  auto *grown = static_cast<uint32_t *>(Pal_Mem_malloc((n + 2) * sizeof(uint32_t)));
  if (grown == nullptr) return kNoMemory;
  if (n > 0) std::memcpy(grown, g->styleNames, n * sizeof(uint32_t));
  grown[n] = atom;
  grown[n + 1] = 0;
  sortAscending(grown, n + 1);
  Pal_Mem_free(g->styleNames);
  g->styleNames = grown;
  markChanged(group);
  lock.unlock();
  Edr_notifyDocManager(doc);
  return 0;
}

// Interns the name as it stands, without putting a full stop before it as setGroupStyleString
// does. A caller that means a class selector has to include it.
long Edr_Obj_setGroupStyleChar(Edr *doc, Edr_Object *group, const char *name) {
  if (doc == nullptr || name == nullptr) return kBadArgument;
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(doc, name, &atom);
  if (err != 0) return err;
  return Edr_Obj_setGroupStyle(doc, group, atom);
}

long Edr_Obj_setGroupStyles(Edr *doc, Edr_Object *group, const uint32_t *atoms, size_t count) {
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) return err;
  err = Edr_Internal_Obj_setGroupStyles(doc, group, atoms, count);
  lock.unlock();
  if (err == 0) Edr_notifyDocManager(doc);
  return err;
}

long Edr_Obj_setGroupStyleString(Edr *doc, Edr_Object *group, const char16_t *text, size_t length) {
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  // Null text is treated as no words: atoms stays null and the group's names are cleared.
  if (text == nullptr) length = 0;
  // The words go into the dictionary first: that takes the write lock itself. The old list stays until
  // every word is in.
  uint32_t *atoms = nullptr;
  if ((err = atomsOfWords(doc, text, length, &atoms)) != 0) return kNoMemory;
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) {
    Pal_Mem_free(atoms);
    return err;
  }
  Edr_GroupData *g = edrGroupData(group);
  Pal_Mem_free(g->styleNames);
  // The array from atomsOfWords is handed over, not copied, so it must not be freed once it is
  // stored here.
  g->styleNames = atoms;
  markChanged(group);
  lock.unlock();
  Edr_notifyDocManager(doc);
  return 0;
}

long Edr_Obj_getGroupStyles(Edr *doc, Edr_Object *group, uint32_t **atoms) {
  if (atoms == nullptr) return kBadArgument;
  *atoms = nullptr;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  return Edr_Internal_Obj_getGroupStyles(doc, group, atoms, nullptr);
}

long Edr_Obj_getGroupStyleString(Edr *doc, Edr_Object *group, char16_t **text) {
  if (text == nullptr) return kBadState;
  *text = nullptr;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  const uint32_t *names = edrGroupData(group)->styleNames;
  size_t n = styleCount(names);
  // A group without names gives success and a null text, not an empty string.
  if (n == 0) return 0;
  Ustrdict *dict = Edr_Internal_getStringDictionary(doc);
  // Each name without its leading full stop, one space between names; the dictionary hands out copies.
  auto *names16 = static_cast<char16_t **>(Pal_Mem_calloc(n, sizeof(char16_t *)));
  if (names16 == nullptr) return kNoMemory;
  // Starts at 1 for the terminator, and each name adds its length and a space. For ".a" and
  // ".bold" that is 1 + 2 + 5 = 8 units, while "a bold" with its terminator uses 7; the spare one
  // is the space that the first name does not need.
  size_t total = 1;
  for (size_t i = 0; i < n; i++) {
    names16[i] = dict != nullptr ? Ustrdict_getString(dict, names[i]) : nullptr;
    const char16_t *s = names16[i];
    size_t len = s != nullptr ? ustrlen(s) : 0;
    total += (len > 0 && s[0] == u'.' ? len - 1 : len) + 1;
  }
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc(total * sizeof(char16_t)));
  size_t at = 0;
  // A failed allocation skips the loop instead of returning, so that the string copies below are
  // still freed.
  for (size_t i = 0; out != nullptr && i < n; i++) {
    const char16_t *s = names16[i];
    if (i > 0) out[at++] = u' ';
    // A name that the dictionary cannot give adds no text, but the space before it has been
    // written. The sizing loop counted one unit for it as well.
    if (s == nullptr) continue;
    if (s[0] == u'.') s++;
    size_t len = ustrlen(s);
    std::memcpy(out + at, s, len * sizeof(char16_t));
    at += len;
  }
  for (size_t i = 0; i < n; i++) Pal_Mem_free(names16[i]);
  Pal_Mem_free(names16);
  if (out == nullptr) return kNoMemory;
  out[at] = 0;
  *text = out;
  return 0;
}

long Edr_Obj_getGroupStyleByIndex(Edr *doc, Edr_Object *group, int32_t n, uint32_t *atom) {
  if (doc == nullptr || group == nullptr || atom == nullptr) return kBadArgument;
  *atom = 0;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  *atom = Edr_Internal_Obj_getGroupStyleByIndex(doc, group, n);
  return 0;
}

long Edr_Obj_hasStyleRef(Edr *doc, Edr_Object *group, uint32_t atom, int *has) {
  if (has == nullptr) return kBadArgument;
  *has = 0;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  const uint32_t *names = edrGroupData(group)->styleNames;
  // Atom 0 is the terminator and not a name, so asking for it finds nothing.
  for (size_t i = 0; atom != 0 && names != nullptr && names[i] != 0; i++)
    if (names[i] == atom) *has = 1;
  return 0;
}

long Edr_Obj_hasStyle(Edr *doc, Edr_Object *group, const char *name, int *has) {
  if (has == nullptr) return kBadArgument;
  *has = 0;
  if (doc == nullptr || name == nullptr) return kBadArgument;
  uint32_t atom = 0;
  // Looking up by text adds the name to the dictionary if it is new, which takes the write lock.
  // It therefore happens before hasStyleRef takes its read lock.
  long err = Edr_Dict_addCharString(doc, name, &atom);
  if (err != 0) return err;
  return Edr_Obj_hasStyleRef(doc, group, atom, has);
}

long Edr_Obj_isBackground(Edr *doc, Edr_Object *group, int *is) { return Edr_Obj_hasStyle(doc, group, "Background", is); }

// Makes the destination look like the source in type, names and inline rule. The source is copied
// under one read lock and written in three steps, as the two setters lock for themselves. An error
// stops the sequence and leaves the earlier steps in place. What the source lacks is cleared in
// the destination: a missing name list or inline rule is passed on as null.
long Edr_Obj_copyGroupTypeAndStyles(Edr *doc, Edr_Object *destination, Edr_Object *source) {
  long err = checkGroup(doc, source);
  if (err == 0) err = checkGroup(doc, destination);
  if (err != 0) return err;
  uint32_t *styles = nullptr;
  size_t count = 0;
  Edr_StyleRule *inlineRule = nullptr;
  uint32_t type;
  {
    // The block ends the read lock before the write lock is asked for; holding both in one thread
    // would block.
    DocReadLock lock(doc);
    type = edrGroupData(source)->groupType;
    err = Edr_Internal_Obj_getGroupStyles(doc, source, &styles, &count);
    if (err == 0) err = copyRule(groupRule(source, kInlineStyleRule), &inlineRule);
  }
  if (err == 0) {
    DocWriteLock lock(doc);
    err = lock.error();
    if (err == 0) {
      edrGroupData(destination)->groupType = type;
      markChanged(destination);
      lock.unlock();
      Edr_notifyDocManager(doc);
    }
  }
  if (err == 0) err = Edr_Obj_setGroupStyles(doc, destination, styles, count);
  Pal_Mem_free(styles);
  if (err == 0) {
    err = Edr_Obj_setGroupInlineStyleRule(doc, destination, inlineRule);
    // The setter has taken the rule over, whether it succeeded or not. Clearing the pointer keeps
    // the cleanup below from destroying it a second time.
    inlineRule = nullptr;
  }
  Edr_StyleRule_destroy(inlineRule);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Group rules.

long Edr_Internal_Obj_setGroupStyleRule(Edr *doc, Edr_Object *group, int32_t kind, Edr_StyleRule *rule) {
  long err = Edr_Object_createGroupOptional(group);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return kNoMemory;
  }
  Edr_StyleRule **slot = ruleSlot(edrGroupData(group)->extras, kind);
  if (slot == nullptr) {
    Edr_StyleRule_destroy(rule);
    return 0;
  }
  // The attribute rule is private to its group because setPropertyString changes it in place. The
  // other two kinds go through the document's shared table, so they have to be treated as
  // read-only once stored.
  if (kind == kAttributeRule) {
    Edr_StyleRule_destroy(*slot);
    *slot = rule;
  } else {
    Edr_StyleRule *shared = nullptr;
    // The slot takes the rule over, also when the shared table cannot grow to hold it.
    if (rule != nullptr && (err = Edr_Internal_StyleRule_add(doc, rule, &shared)) != 0) {
      Edr_StyleRule_destroy(rule);
      return err;
    }
    // The new rule is added before the old one is released, so a rule that is set again does not
    // drop out of the table in between. While the document is being destroyed no release is made.
    if (*slot != nullptr && !doc->beingDestroyed) Edr_Internal_StyleRule_release(doc, *slot);
    *slot = shared;
  }
  // Reached once the slot has its new value; the error returns above leave both the slot and the
  // changed bit alone.
  Edr_Object_setHeaderBits(group, edr_hdr::kChanged);
  return 0;
}

long Edr_Internal_Obj_getGroupStyleRule(Edr *, Edr_Object *group, int32_t kind, Edr_StyleRule **copy) {
  if (copy == nullptr) return kBadArgument;
  return copyRule(groupRule(group, kind), copy);
}

long Edr_Obj_setGroupAttrRule(Edr *doc, Edr_Object *group, Edr_StyleRule *rule) {
  return setRuleLocked(doc, group, kAttributeRule, rule);
}

long Edr_Obj_setGroupAttrStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule *rule) {
  return setRuleLocked(doc, group, kAttributeStyleRule, rule);
}

long Edr_Obj_setGroupInlineStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule *rule) {
  long err = checkGroup(doc, group);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  Url *source = nullptr;
  // The source URL is fetched merely to see whether the document has one, and is destroyed at
  // once. Without it the image step is left out and the rule is set as it is.
  if (rule != nullptr && Edr_getSourceUrl(doc, &source) == 0 && source != nullptr) {
    Url_destroy(source);
    WenaxContext *ctx = doc->context;
    // Images of the rule become fill-group resources, as the sheets' do.
    if (ctx != nullptr && Pal_Properties_getInt(ctx, ctx->properties, "EnableImages", 1) != 0) {
      // This comes before the rule is stored, while it still belongs to this call alone. After
      // storing it may be shared with other groups.
      err = Edr_addResourceImage(doc, nullptr, rule, Edr_Style_PropertyType_BackgroundImage);
      if (err == 0) err = Edr_addResourceImage(doc, nullptr, rule, Edr_Style_PropertyType_ListStyleImage);
      if (err != 0) {
        Edr_StyleRule_destroy(rule);
        return err;
      }
    }
  }
  return setRuleLocked(doc, group, kInlineStyleRule, rule);
}

long Edr_Obj_getGroupAttrRule(Edr *doc, Edr_Object *group, Edr_StyleRule **copy) {
  return getRuleLocked(doc, group, kAttributeRule, copy);
}

long Edr_Obj_getGroupAttrStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule **copy) {
  return getRuleLocked(doc, group, kAttributeStyleRule, copy);
}

long Edr_Obj_getGroupInlineStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule **copy) {
  return getRuleLocked(doc, group, kInlineStyleRule, copy);
}

// Fills the inline rule with properties it does not have yet. The caller's pointer is cleared
// first because the rule is taken over in every case. A null or empty rule leaves the group as it
// is and gives success when the group is valid.
long Edr_Obj_updateGroupInlineStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule **rule) {
  if (rule == nullptr) return kBadArgument;
  Edr_StyleRule *given = *rule;
  *rule = nullptr;
  long err = checkGroup(doc, group);
  if (err != 0 || given == nullptr || Edr_StyleRule_isEmpty(given)) {
    Edr_StyleRule_destroy(given);
    return err;
  }
  Edr_StyleRule *current = nullptr;
  {
    DocReadLock lock(doc);
    err = copyRule(groupRule(group, kInlineStyleRule), &current);
  }
  // Where both hold a property the current value stays.
  if (err == 0 && current != nullptr) err = Edr_StyleRule_mergeRule(given, current, 0, nullptr);
  Edr_StyleRule_destroy(current);
  if (err != 0) {
    Edr_StyleRule_destroy(given);
    return err;
  }
  return Edr_Obj_setGroupInlineStyleRule(doc, group, given);
}

// ---------------------------------------------------------------------------------------------------------
// Style values of a group.

long Edr_Obj_Internal_getStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  const uint32_t *names = edrGroupData(group)->styleNames;
  if (names != nullptr && names[0] != 0) {
    Edr_StyleRule *found = sheetRule(doc, names[0]);
    if (found == nullptr) return 0;
    long err = Edr_StyleRule_copy(copy, found);
    if (err != 0) return err;
    // The copy is stripped of selectors and specificity, so it carries just property values and no
    // longer matches anything by itself.
    Edr_StyleRule_removeAllSelectors(*copy);
    Edr_StyleRule_setSpecificity(*copy, 0);
    return 0;
  }
  return copyRule(groupRule(group, kInlineStyleRule), copy);
}

long Edr_Obj_getStyleRule(Edr *doc, Edr_Object *group, Edr_StyleRule **copy) {
  if (copy == nullptr) return kBadArgument;
  *copy = nullptr;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  return Edr_Obj_Internal_getStyleRule(doc, group, copy);
}

// Looks at two places: the rule of the first style name, or the inline rule when there are no
// names, and then the sheet rule of the group's type. Value 0 means not set and is what sends the
// search on. Nothing is inherited here; getStyleValue does that.
long Edr_Obj_Internal_getStyleValue(Edr *doc, Edr_Object *group, int32_t id, uint16_t *value) {
  if (value == nullptr) return kBadArgument;
  *value = 0;
  const uint32_t *names = edrGroupData(group)->styleNames;
  const Edr_StyleRule *rule =
      names != nullptr && names[0] != 0 ? sheetRule(doc, names[0]) : groupRule(group, kInlineStyleRule);
  *value = Edr_StyleRule_getPropertyValue(rule, id);
  uint32_t type = edrGroupData(group)->groupType;
  if (*value == 0 && type != 0) *value = Edr_StyleRule_getPropertyValue(sheetRule(doc, type), id);
  return 0;
}

// Same two places as getStyleValue's internal form, but the result says whether a number was
// found, so a stored 0 differs from none. On 0 the caller's number is left untouched.
int Edr_Obj_Internal_getStyleNumber(Edr *doc, Edr_Object *group, int32_t id, int32_t *number) {
  if (number == nullptr) return 0;
  const uint32_t *names = edrGroupData(group)->styleNames;
  const Edr_StyleRule *own =
      names != nullptr && names[0] != 0 ? sheetRule(doc, names[0]) : groupRule(group, kInlineStyleRule);
  uint32_t type = edrGroupData(group)->groupType;
  const Edr_StyleRule *rules[2] = {own, type != 0 ? sheetRule(doc, type) : nullptr};
  for (const Edr_StyleRule *rule : rules) {
    const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
    // A property of another kind does not end the search: a first rule with a keyword still lets
    // the type's rule supply a number.
    if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Number) {
      *number = p->data.number;
      return 1;
    }
  }
  return 0;
}

long Edr_Obj_Internal_getDrawingPropertyValue(Edr *, Edr_Object *group, int32_t id, uint16_t *value) {
  // Reads the attribute style rule alone; names, sheets and the inline rule play no part.
  if (value == nullptr) return kBadArgument;
  *value = Edr_StyleRule_getPropertyValue(groupRule(group, kAttributeStyleRule), id);
  return 0;
}

long Edr_Obj_getDrawingPropertyValue(Edr *doc, Edr_Object *group, int32_t id, uint16_t *value) {
  if (value == nullptr) return kBadArgument;
  *value = 0;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  return Edr_Obj_Internal_getDrawingPropertyValue(doc, group, id, value);
}

long Edr_Obj_Internal_getVisibility(Edr *, Edr_Object *group, int *visible) {
  if (visible == nullptr) return kBadArgument;
  uint16_t display = Edr_StyleRule_getPropertyValue(groupRule(group, kInlineStyleRule), Edr_Style_PropertyType_Display);
  *visible = display != 0 && display != Edr_Style_PropertyValue_None ? 1 : 0;
  return 0;
}

long Edr_Obj_Internal_setVisibility(Edr *doc, Edr_Object *group, int visible) {
  if (!edrIsGroup(group)) return kNotGroup;
  Edr_StyleRule *rule = nullptr;
  // Works on a copy because a stored inline rule may be shared with other groups, and changing it
  // in place would show or hide them as well. A group without one starts from an empty rule.
  long err = copyRule(groupRule(group, kInlineStyleRule), &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display,
                            visible ? Edr_Style_PropertyValue_Block : Edr_Style_PropertyValue_None);
  int added = 0;
  // Replaces a display value that is already there, so repeated calls do not pile up properties.
  err = Edr_StyleRule_addPropertyUnique(rule, &p, &added);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The rule now belongs to the setter, which is why no destroy follows even when it fails.
  err = Edr_Internal_Obj_setGroupStyleRule(doc, group, kInlineStyleRule, rule);
  if (err == 0) Edr_notifyDocManager(doc);
  return err;
}

int Edr_Obj_Internal_isGroupOfTypeString(Edr *doc, Edr_Object *object, const char *name) {
  if (object == nullptr) return 0;
  if (!edrIsGroup(object)) return 0;
  uint32_t type = edrGroupData(object)->groupType;
  // A null name asks whether the group has no type at all.
  if (name == nullptr) return type == 0;
  Ustrdict *dict = doc != nullptr ? Edr_Internal_getStringDictionary(doc) : nullptr;
  // Finds without adding, so asking about an unknown name does not grow the dictionary. The atom
  // is then 0, and the test below keeps that from matching a group without a type.
  uint32_t atom = dict != nullptr ? Ustrdict_findCharString(dict, name) : 0;
  return atom != 0 && type == atom;
}

// ---------------------------------------------------------------------------------------------------------
// Attribute strings.

char16_t *Edr_Obj_getPropertyString(Edr *doc, Edr_Object *object, int32_t id) {
  if (doc == nullptr || object == nullptr) return nullptr;
  DocReadLock lock(doc);
  // The nearest group that has the string wins. The search starts at the object, or at its parent
  // if it is not a group, and climbs to the root. A property of another kind, or one without text,
  // does not stop the climb.
  for (Edr_Object *g = edrIsGroup(object) ? object : object->parent; g != nullptr; g = g->parent) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(groupRule(g, kAttributeRule), id);
    if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_String && p->data.string.text != nullptr)
      return Edr_Style_getPropertyString(p);
  }
  return nullptr;
}

long Edr_Obj_setPropertyString(Edr *doc, Edr_Object *group, int32_t id, const char16_t *text) {
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  if (text == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) return err;
  if (Edr_Object_createGroupOptional(group) != 0) return kNoMemory;
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  // The attribute rule is made on first use and then changed in place, which is allowed because
  // this kind is not shared between groups.
  if (x->attributeRule == nullptr && Edr_StyleRule_create(&x->attributeRule) != 0) return kNoMemory;
  char16_t *copy = ustrdup(text);
  if (copy == nullptr) return kNoMemory;
  Edr_Style_Property p;
  // The property takes the duplicated text, so destroying the property below also frees it. That
  // happens on success too, which means the rule has to hold a copy of its own.
  Edr_Style_setPropertyString(&p, id, copy, static_cast<int64_t>(ustrlen(copy)));
  int added = 0;
  err = Edr_StyleRule_addPropertyUnique(x->attributeRule, &p, &added);
  Edr_Style_destroyProperty(&p);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Style objects.

long Edr_Obj_getStyleProperty(Edr *doc, Edr_Object *style, Edr_Style_Property *property) {
  if (property == nullptr) return kBadArgument;
  // Done before any argument other than the result is checked, so that the caller holds a valid
  // empty property on every later error.
  Edr_Style_initialiseProperty(property);
  if (doc == nullptr || style == nullptr) return kBadArgument;
  long err = Edr_Obj_handleValid(doc, style);
  if (err != 0) return err;
  DocReadLock lock(doc);
  if (edrTypeOf(style) != Edr_ObjectType_Style) return kBadState;
  return Edr_Style_copyProperty(property, Edr_getStyleData(style));
}

long Edr_Obj_Style_setProperty(Edr *doc, Edr_Object *style, const Edr_Style_Property *property) {
  if (doc == nullptr || style == nullptr || property == nullptr) return kBadArgument;
  long err = Edr_Obj_handleValid(doc, style);
  if (err != 0) return err;
  Edr_Style_Property copy;
  // The copy is made before the lock and before the old property is destroyed. If it fails, the
  // object keeps its value.
  if ((err = Edr_Style_copyProperty(&copy, property)) != 0) return err;
  DocWriteLock lock(doc);
  // The type is tested under the lock, and both failures share one way out because the copy has to
  // be destroyed in either case.
  if ((err = lock.error()) != 0 || edrTypeOf(style) != Edr_ObjectType_Style) {
    Edr_Style_destroyProperty(&copy);
    return err != 0 ? err : kBadState;
  }
  // The old contents are released first, then the struct assignment moves the copy in together
  // with what it owns. The local copy must therefore not be destroyed afterwards.
  Edr_Style_destroyProperty(Edr_getStyleData(style));
  *Edr_getStyleData(style) = copy;
  Edr_Object_setHeaderBits(style, edr_hdr::kChanged);
  lock.unlock();
  Edr_notifyDocManager(doc);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Computed style.

namespace {

// Layout styles a group's earlier siblings before it, and an adjacent-sibling rule reaches the group only
// through what their contexts leave with the parent's: the groups just before it, as many as a rule can
// chain, are styled here in turn and let go.
long styleSiblingsBefore(Edr *doc, const int32_t *filter, Edr_Style_Context *parentContext, Edr_Object *parent,
                         Edr_Object *object, int32_t reach) {
  Edr_Object *first = edrGroupData(parent)->firstChild;
  // Groups alone are counted, as text and other objects take no part in sibling rules.
  int64_t before = 0;
  for (Edr_Object *s = first; s != nullptr && s != object; s = s->next) before += edrIsGroup(s) ? 1 : 0;
  // With 5 groups before the object and a reach of 2, skip is 3: three are passed over and the
  // last two are styled. With 1 group and a reach of 2 it is -1, and none is passed over.
  int64_t skip = before - reach;
  for (Edr_Object *s = first; s != nullptr && s != object; s = s->next) {
    // The count goes down for groups only, since the first test ends the expression for anything
    // else.
    if (!edrIsGroup(s) || skip-- > 0) continue;
    // The flag on the parent's context tells whether the next child styled is the first one, so it
    // is set anew for each sibling before its context is made.
    if (s == first)
      parentContext->flags |= edr_ctx_flag::kNextIsFirstChild;
    else
      parentContext->flags &= static_cast<uint16_t>(~edr_ctx_flag::kNextIsFirstChild);
    Edr_Style_Context *sibling = nullptr;
    long err = Edr_Style_Context_createLimited(doc, filter, &sibling, parentContext, s);
    // Destroyed before the error is looked at, so a context left by a failed call does not leak.
    Edr_Style_Context_destroy(sibling);
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

// Builds the style from the root down, each group's context being made from that of its parent. A
// null object gives success and no context. The result can be set even when an error is returned,
// so callers destroy it in both cases, as readComputed does. Locks are left to the caller.
long Edr_Obj_getComputedStyle(Edr *doc, Edr_Object *object, const int32_t *filter, Edr_Style_Context **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (object == nullptr) return 0;
  if (doc == nullptr) return kBadArgument;
  // The chain from the root down to the object, without recursion or a depth limit on the stack.
  size_t depth = 0;
  for (Edr_Object *o = object; o != nullptr; o = o->parent) depth++;
  auto *chain = static_cast<Edr_Object **>(Pal_Mem_malloc(depth * sizeof(Edr_Object *)));
  if (chain == nullptr) return kNoMemory;
  // Filled from the back while climbing: for a depth of 3 the object goes to entry 2, its parent
  // to 1 and the root to 0.
  size_t i = depth;
  for (Edr_Object *o = object; o != nullptr; o = o->parent) chain[--i] = o;

  Edr_Style_Context *running = nullptr;
  int32_t reach = 0;
  // The reach is how many siblings back a rule can look. With 0 the sibling step is skipped for
  // every level.
  long err = edrStyleSiblingReach(doc, &reach);
  for (size_t level = 0; level < depth && err == 0; level++) {
    Edr_Object *obj = chain[level];
    Edr_Object *parent = level > 0 ? chain[level - 1] : nullptr;
    if (parent != nullptr && running != nullptr) {
      // This runs for objects that are not groups as well, so a piece of text also gets the Style
      // objects that come before it.
      if (edrGroupData(parent)->firstChild != obj) running->flags &= static_cast<uint16_t>(~edr_ctx_flag::kNextIsFirstChild);
      // Style objects before the object change what the parent hands on to it, as they do in layout.
      for (Edr_Object *s = edrGroupData(parent)->firstChild; s != nullptr && s != obj && err == 0; s = s->next) {
        if (edrTypeOf(s) != Edr_ObjectType_Style) continue;
        const Edr_Style_Property *p = Edr_getStyleData(s);
        // Under a filter, Style objects for other properties are skipped, in line with the limited
        // contexts.
        if (filter == nullptr || p->id == *filter) err = Edr_Style_applyProperty(running, p);
      }
      if (err != 0) break;
    }
    // A level that is not a group makes no context of its own. If the object itself is one, the
    // result is its parent's context with the Style objects before it applied.
    if (!edrIsGroup(obj)) continue;
    if (parent != nullptr && running != nullptr && reach > 0) {
      err = styleSiblingsBefore(doc, filter, running, parent, obj, reach);
      if (err != 0) break;
    }
    Edr_Style_Context *made = nullptr;
    err = Edr_Style_Context_createLimited(doc, filter, &made, running, obj);
    if (err != 0) break;
    // One context is kept at a time: the child's takes the place of the parent's, which has given
    // what it had to hand down.
    Edr_Style_Context_destroy(running);
    running = made;
    err = Edr_Style_Context_orphan(running, filter);
  }
  Pal_Mem_free(chain);
  *out = running;
  return err;
}

long Edr_Obj_getStyleString(Edr *doc, Edr_Object *object, int32_t id, char **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  return readComputed(doc, object, id, [&](const Edr_Style_Property &p) -> long {
    // A property that is unset or of another kind gives success and a null text.
    if (p.value != Edr_Style_PropertyValue_Kind_String || p.data.string.text == nullptr) return 0;
    *text = Ustring_strndup_u(p.data.string.text, static_cast<size_t>(p.data.string.length));
    return *text != nullptr ? 0 : kNoMemory;
  });
}

long Edr_Obj_getStyleLength(Edr *doc, Edr_Object *object, int32_t id, int32_t *length) {
  if (length == nullptr) return kBadArgument;
  *length = 0;
  return readComputed(doc, object, id, [&](const Edr_Style_Property &p) -> long {
    // Any other kind leaves the 0 stored above, so a length of 0 and a missing length look alike.
    // getStyleValue tells them apart by the kind.
    if (p.value == Edr_Style_PropertyValue_Kind_Length) *length = p.data.number;
    return 0;
  });
}

long Edr_Obj_getStyleNumber(Edr *doc, Edr_Object *object, int32_t id, int32_t *number) {
  if (number == nullptr) return kBadArgument;
  *number = 0;
  return readComputed(doc, object, id, [&](const Edr_Style_Property &p) -> long {
    if (p.value == Edr_Style_PropertyValue_Kind_Number) *number = p.data.number;
    return 0;
  });
}

long Edr_Obj_getStyleValue(Edr *doc, Edr_Object *object, int32_t id, uint16_t *value) {
  if (value == nullptr) return kBadArgument;
  *value = 0;
  return readComputed(doc, object, id, [&](const Edr_Style_Property &p) -> long {
    *value = p.value;
    return 0;
  });
}

long Edr_Obj_getStylePositionedOrigins(Edr *doc, Edr_Object *object, int32_t id, int32_t *x, int32_t *y) {
  if (x == nullptr || y == nullptr) return kBadArgument;
  *x = *y = 0;
  return readComputed(doc, object, id, [&](const Edr_Style_Property &p) -> long {
    // Both coordinates come from one property, so either both are set or both stay 0.
    if (p.value == Edr_Style_PropertyValue_Kind_PositionedOrigins) {
      *x = p.data.position[0];
      *y = p.data.position[1];
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------------------
// W3C property strings.

long Edr_setPropertyValueXInternal(Edr *, Edr_Object *group, const Edr_AttributeItem *item) {
  if (item == nullptr || item->kind != 0 || item->name == nullptr) return kBadState;
  long err = Edr_Object_createGroupOptional(group);
  if (err != 0) return err;
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  if (x->fullPropertyList == nullptr && List_create(&x->fullPropertyList, Edr_attributeDestroyCallback, 0, 0) != 0)
    return kAttributeListFailed;
  // Copied before the old entry is removed, so running out of memory here leaves the list as it
  // was.
  Edr_AttributeItem *fresh = newItem(item->name, static_cast<const char16_t *>(item->value));
  if (fresh == nullptr) return kNoMemory;
  Edr_AttributeItem key = {0, item->name, nullptr};
  // At most one entry per name is kept. Setting "HREF" after "href" leaves one item with the new
  // spelling.
  List_Item *old = List_find(x->fullPropertyList, &key, Edr_searchPropertyNode, nullptr);
  if (old != nullptr && List_remove(x->fullPropertyList, &old) != 0) {
    Edr_attributeDestroyCallback(fresh);
    return kAttributeRemoveFailed;
  }
  // A replaced entry moves to the end, so enumeration follows the order of the last set. The list
  // owns the item from here on; until then a failure has to destroy it.
  if (List_add(x->fullPropertyList, fresh, nullptr, kListAddAtTail) == nullptr) {
    Edr_attributeDestroyCallback(fresh);
    return kAttributeAddFailed;
  }
  return 0;
}

long Edr_Obj_setW3CPropertyString(Edr *doc, Edr_Object *group, const char16_t *name, const char16_t *value) {
  if (doc == nullptr || group == nullptr || name == nullptr) return kBadState;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) return err;
  // Wraps the arguments without copying them. The casts drop const just to fit the struct, and the
  // call below duplicates both strings.
  Edr_AttributeItem item = {0, const_cast<char16_t *>(name), const_cast<char16_t *>(value)};
  return Edr_setPropertyValueXInternal(doc, group, &item);
}

long Edr_Obj_getW3CPropertyString(Edr *doc, Edr_Object *group, const char16_t *name, char16_t **value) {
  if (value != nullptr) *value = nullptr;
  if (doc == nullptr || group == nullptr || name == nullptr || value == nullptr) return kBadState;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  // A group that never had a list gives a different code from one whose list lacks the name, so
  // callers can tell the two apart.
  if (x == nullptr || x->fullPropertyList == nullptr) return kNoAttributes;
  const Edr_AttributeItem *item = findItem(group, name);
  if (item == nullptr) return kAttributeAbsent;
  if (item->kind != 0) return kBadState;
  if (item->value == nullptr) return kNoMemory;
  *value = ustrdup(static_cast<const char16_t *>(item->value));
  return *value != nullptr ? 0 : kNoMemory;
}

// Lends out the stored text without copying or locking. The caller must hold the lock while using
// it and must not free it.
const char16_t *Edr_Internal_getW3CProperty(Edr_Object *group, const char16_t *name) {
  if (!edrIsGroup(group) || name == nullptr) return nullptr;
  const Edr_AttributeItem *item = findItem(group, name);
  return item != nullptr && item->kind == 0 ? static_cast<const char16_t *>(item->value) : nullptr;
}

long Edr_Obj_enumerateW3CPropertyStrings(Edr *doc, Edr_Object *group, Edr_W3CPropertyCallback callback, void *data) {
  if (callback == nullptr) return kBadArgument;
  long err = checkGroup(doc, group);
  if (err != 0) return err;
  DocReadLock lock(doc);
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  if (x == nullptr || x->fullPropertyList == nullptr) return 0;
  // The callback runs with the read lock held and gets the stored strings, so it must copy what it
  // keeps and must not call a setter on this document. A non-zero result ends the walk, which
  // still counts as success.
  for (List_Item *i = x->fullPropertyList->head; i != nullptr; i = List_getNext(x->fullPropertyList, i)) {
    const auto *item = static_cast<const Edr_AttributeItem *>(List_getData(i));
    if (item != nullptr && item->kind == 0 && callback(data, item->name, item->value) != 0) break;
  }
  return 0;
}

// The namespace and node forms are refused without looking at their arguments, so the result
// pointers of the getters among them are not written.
long Edr_Obj_setW3CPropertyStringNS(Edr *, Edr_Object *, const char16_t *, const char16_t *, const char16_t *) {
  return kUnsupported;
}
long Edr_Obj_setW3CPropertyNode(Edr *, Edr_Object *, const char16_t *, void *) { return kUnsupported; }
long Edr_Obj_setW3CPropertyNodeNS(Edr *, Edr_Object *, const char16_t *, const char16_t *, void *) {
  return kUnsupported;
}
long Edr_Obj_getW3CPropertyStringNS(Edr *, Edr_Object *, const char16_t *, const char16_t *, char16_t **) {
  return kUnsupported;
}
long Edr_Obj_getW3CPropertyNode(Edr *, Edr_Object *, const char16_t *, void **) { return kUnsupported; }
long Edr_Obj_getW3CPropertyNodeNS(Edr *, Edr_Object *, const char16_t *, const char16_t *, void **) {
  return kUnsupported;
}

// ---------------------------------------------------------------------------------------------------------
// The agent's properties.

long Edr_Obj_getPropertyValue(Edr *doc, Edr_Object *object, const char16_t *key, int32_t argument, char16_t **value) {
  if (value == nullptr) return kBadState;
  *value = nullptr;
  if (doc == nullptr || object == nullptr || key == nullptr) return kBadState;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, object);
  if (err != 0) return err;
  DocumentAgent *agent = Edr_getMatchedAgent(doc);
  if (agent == nullptr || agent->getPropertyValue == nullptr) return 0;
  return agent->getPropertyValue(doc, object, key, argument, value);
}

long Edr_Obj_setPropertyValue(Edr *doc, Edr_Object *object, const char16_t *key, int32_t argument,
                              const char16_t *value) {
  if (doc == nullptr || object == nullptr || key == nullptr || value == nullptr) return kBadState;
  DocumentAgent *agent;
  {
    DocReadLock lock(doc);
    long err = Edr_Obj_handleValid(doc, object);
    if (err != 0) return err;
    agent = Edr_getMatchedAgent(doc);
  }
  if (agent == nullptr || agent->setPropertyValue == nullptr) return 0;
  return agent->setPropertyValue(doc, object, key, argument, value);
}
