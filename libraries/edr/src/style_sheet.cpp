// Style sheets: counted rule lists with an origin, their walks, and the lookups over a document's sheets.
#include <cstring>

#include "edr/edr-locks.h"
#include "edr/stylesheet.h"
#include "edr_record.h"
#include "pal/mem.h"
#include "style_internal.h"
#include "style_sheet_index.h"
#include "url/url.h"

namespace {

// The value a rule's specificity gains when it joins a sheet, so rules in a list already carry
// their origin's share. Origins other than User and Author add nothing.
int32_t originBonus(int32_t origin) {
  if (origin == Edr_StyleSheet_Origin_User) return kEdrStyle_UserBonus;
  if (origin == Edr_StyleSheet_Origin_Author) return kEdrStyle_AuthorBonus;
  return 0;
}

// Appends at the tail and hands the rule to the sheet, whose destruction frees the list. Rules
// must go in only at the end, because the index resumes from the last rule it saw. Locking and
// markChanged are left to the caller.
void linkRule(Edr_StyleSheet *sheet, Edr_StyleRule *rule) {
  rule->previous = sheet->lastRule;
  rule->next = nullptr;
  if (sheet->lastRule != nullptr)
    sheet->lastRule->next = rule;
  else
    sheet->firstRule = rule;
  sheet->lastRule = rule;
}

// The release store lets a thread that reads the flag with acquire also see the list edits made
// before it.
void markChanged(Edr_StyleSheet *sheet) { __atomic_store_n(&sheet->changed, 1, __ATOMIC_RELEASE); }

// The key points to the atom. Edr_StyleSheet_Internal_find knows this matcher by its address and
// goes to findBySelector instead of calling it for each rule.
long matchSelector(Edr *, Edr_StyleSheet *, Edr_StyleRule *rule, const void *key, int *found, int *stop) {
  if (Edr_StyleRule_getSimpleSelector(rule) == *static_cast<const uint32_t *>(key)) *found = *stop = 1;
  return 0;
}

// The first rule of the selector in the first enabled sheet that has one, through each sheet's index.
void findBySelector(Edr *doc, uint32_t atom, Edr_StyleSheet **sheet, Edr_StyleRule **rule) {
  // Each sheet the walk hands out carries a reference, which is given back on both ways out of the
  // loop body.
  Edr_StyleSheet *s = Edr_StyleData_firstStyleSheet(doc->styleData);
  while (s != nullptr) {
    Edr_StyleRule *found = nullptr;
    if (!s->disabled) {
      // Atom 0 asks for the first rule without selectors, which the index does not keep.
      bool indexed = false;
      if (atom != 0) found = edrstyle::indexedBySelector(s, atom, &indexed);
      // The flag is still false for atom 0 and when the index ran out of memory, and the list is
      // then scanned instead. If the index did answer, a null result is final for this sheet.
      if (!indexed)
        for (Edr_StyleRule *r = s->firstRule; r != nullptr && found == nullptr; r = r->next)
          if (Edr_StyleRule_getSimpleSelector(r) == atom) found = r;
    }
    if (found != nullptr) {
      if (sheet != nullptr) *sheet = s;
      if (rule != nullptr) *rule = found;
      // The reference goes back before the return, so the caller gets borrowed pointers that last
      // only while something else holds the sheet.
      Edr_StyleSheet_destroy(s);
      return;
    }
    // The next sheet is looked up from s, so this has to come before s is given back.
    Edr_StyleSheet *next = Edr_StyleData_nextStyleSheet(doc->styleData, s);
    Edr_StyleSheet_destroy(s);
    s = next;
  }
}

// Walks the rules of one sheet without any lock.
long walkRules(Edr_StyleSheet *sheet, Edr_StyleSheet_Visitor visitor, void *data) {
  long result = 0;
  int stop = 0;
  for (Edr_StyleRule *r = sheet->firstRule; r != nullptr && result == 0 && stop == 0;) {
    // Read before the visitor runs, so the walk does not touch r afterwards.
    Edr_StyleRule *next = r->next;
    result = visitor(r, &stop, data);
    r = next;
  }
  return result;
}

// Without a sheet this walks just the first sheet of the document, not all of them. The lock is
// that of the sheet's own document, whatever doc was passed, and a sheet tied to no document is
// walked unlocked.
long traverseWith(Edr *doc, Edr_StyleSheet_Visitor visitor, void *data, Edr_StyleSheet *sheet, bool writable) {
  Edr_StyleSheet *own = nullptr;
  if (sheet == nullptr) {
    if (doc == nullptr || doc->styleData == nullptr) return 0;
    own = sheet = Edr_StyleData_firstStyleSheet(doc->styleData);
    if (sheet == nullptr) return 0;
  }
  long result;
  Edr *owner = sheet->document;
  // A writable walk may change any rule in place, its selectors included.
  if (writable) edrstyle::selectorsChanged(sheet);
  if (owner == nullptr) {
    result = walkRules(sheet, visitor, data);
  } else if (writable) {
    edrstyle::WriteLock lock(owner);
    // If the lock fails the visitor is not called at all and the lock's error becomes the result.
    result = lock.error() != 0 ? lock.error() : walkRules(sheet, visitor, data);
  } else {
    edrstyle::ReadLock lock(owner);
    result = lock.error() != 0 ? lock.error() : walkRules(sheet, visitor, data);
  }
  // Null when the caller passed the sheet, so only a reference taken here is given back.
  Edr_StyleSheet_destroy(own);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Sheets.

long Edr_StyleSheet_create(Edr *, int32_t origin, Edr_StyleSheet **sheet) {
  *sheet = static_cast<Edr_StyleSheet *>(Pal_Mem_calloc(1, sizeof(Edr_StyleSheet)));
  if (*sheet == nullptr) return edr_style_err::kNoMemory;
  (*sheet)->referenceCount = 1;
  (*sheet)->origin = origin;
  (*sheet)->changed = 1;
  return 0;
}

// Relaxed order is enough because the caller already holds a reference, so the count cannot fall
// to zero meanwhile.
void Edr_StyleSheet_createReference(Edr_StyleSheet *sheet) {
  if (sheet != nullptr) __atomic_fetch_add(&sheet->referenceCount, 1, __ATOMIC_RELAXED);
}

void Edr_StyleSheet_destroy(Edr_StyleSheet *sheet) {
  if (sheet == nullptr) return;
  // With a count of 2 this leaves 1 and returns; the call that reaches 0 frees the sheet. The
  // acquire and release order makes other holders' earlier writes visible before that.
  if (__atomic_sub_fetch(&sheet->referenceCount, 1, __ATOMIC_ACQ_REL) > 0) return;
  edrstyle::destroyIndex(sheet);
  Url_destroy(sheet->sourceUrl);
  for (Edr_StyleRule *r = sheet->firstRule; r != nullptr;) {
    Edr_StyleRule *next = r->next;
    Edr_StyleRule_destroy(r);
    r = next;
  }
  Pal_Mem_free(sheet);
}

// The copy starts with one reference and no index. On failure the half-built sheet is destroyed
// along with the rules already linked, and the output stays null.
long Edr_StyleSheet_clone(Edr *doc, const Edr_StyleSheet *sheet, Edr_StyleSheet **copy) {
  *copy = nullptr;
  if (sheet == nullptr) return edr_style_err::kBadArgument;
  Edr_StyleSheet *c;
  if (Edr_StyleSheet_create(doc, sheet->origin, &c) != 0) return edr_style_err::kNoMemory;
  c->changeCallback = sheet->changeCallback;
  c->disabled = sheet->disabled;
  if (sheet->sourceUrl != nullptr && (c->sourceUrl = Url_copy(sheet->sourceUrl)) == nullptr) {
    Edr_StyleSheet_destroy(c);
    return edr_style_err::kNoMemory;
  }
  // The rules already carry their origin's bonus, so a copy takes only the difference between the
  // two origins, not the whole bonus again. Equal origins give 0.
  int32_t shift = originBonus(c->origin) - originBonus(sheet->origin);
  for (const Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) {
    Edr_StyleRule *rule;
    if (Edr_StyleRule_copy(&rule, r) != 0) {
      Edr_StyleSheet_destroy(c);
      return edr_style_err::kNoMemory;
    }
    rule->specificity += shift;
    linkRule(c, rule);
  }
  c->document = sheet->document;
  *copy = c;
  return 0;
}

// Takes over the rule only once the lock is held: on an error the caller's pointer is untouched
// and the rule is still theirs.
long Edr_StyleSheet_addRule(Edr_StyleSheet *sheet, Edr_StyleRule **rule) {
  if (sheet == nullptr || rule == nullptr || *rule == nullptr) return edr_style_err::kBadArgument;
  Edr *doc = sheet->document;
  {
    edrstyle::WriteLock lock(doc);
    if (lock.error() != 0) return lock.error();
    Edr_StyleRule *r = *rule;
    *rule = nullptr;
    r->specificity += originBonus(sheet->origin);
    linkRule(sheet, r);
    // The index needs no notice of an appended rule, since its next lookup goes on from the last
    // rule it took in.
    markChanged(sheet);
  }
  // Called after the inner scope has released the write lock, so the callback does not run under
  // it.
  if (doc != nullptr && sheet->changeCallback != nullptr) sheet->changeCallback(doc);
  return 0;
}

// Adds the rule to the document's first sheet unless an equal one is there. If the equal rule has
// atom 57, the new rule is destroyed and 57 is returned. It takes no lock and does not call the
// change callback, so the caller must keep other threads off the sheet.
long Edr_StyleSheet_addRuleUnique(Edr *doc, Edr_StyleRule **rule, uint32_t *atom) {
  if (rule == nullptr || *rule == nullptr) return edr_style_err::kBadArgument;
  // From here the rule is taken over on every path: it is linked, or destroyed when an equal rule
  // exists or there is no sheet.
  Edr_StyleRule *r = *rule;
  *rule = nullptr;
  Edr_StyleData *data = doc != nullptr ? doc->styleData : nullptr;
  Edr_StyleSheet *sheet = data != nullptr && data->sheetCount > 0 ? data->sheets[0] : nullptr;
  if (sheet == nullptr) {
    Edr_StyleRule_destroy(r);
    return edr_style_err::kNotFound;
  }
  bool indexed = false;
  Edr_StyleRule *equal = edrstyle::indexedEqualRule(sheet, r, &indexed);
  // Runs only when the index could not answer. Rules without a simple selector are passed over, as
  // they have no atom to give back.
  for (Edr_StyleRule *e = sheet->firstRule; !indexed && e != nullptr && equal == nullptr; e = e->next)
    if (Edr_StyleRule_getSimpleSelector(e) != 0 && Edr_StyleRule_areRulesEqual(e, r)) equal = e;
  if (equal != nullptr) {
    Edr_StyleRule_destroy(r);
    if (atom != nullptr) *atom = Edr_StyleRule_getSimpleSelector(equal);
    return 0;
  }
  if (atom != nullptr) *atom = Edr_StyleRule_getSimpleSelector(r);
  r->specificity += originBonus(sheet->origin);
  linkRule(sheet, r);
  markChanged(sheet);
  return 0;
}

long Edr_StyleSheet_setSourceUrl(Edr_StyleSheet *sheet, const Url *url) {
  if (sheet == nullptr) return edr_style_err::kBadArgument;
  Url *copy = nullptr;
  // Copied before the lock is taken, so running out of memory leaves the old URL in place. A null
  // url clears it.
  if (url != nullptr && (copy = Url_copy(url)) == nullptr) return edr_style_err::kNoMemory;
  edrstyle::WriteLock lock(sheet->document);
  if (lock.error() != 0) {
    Url_destroy(copy);
    return lock.error();
  }
  Url_destroy(sheet->sourceUrl);
  sheet->sourceUrl = copy;
  return 0;
}

// The URL still belongs to the sheet and is gone after the next Edr_StyleSheet_setSourceUrl or
// when the sheet is freed.
const Url *Edr_StyleSheet_getSourceUrl(const Edr_StyleSheet *sheet) {
  return sheet != nullptr ? sheet->sourceUrl : nullptr;
}

// The document set here decides which lock later calls on the sheet take, and the callback is what
// Edr_StyleSheet_addRule runs after an addition.
void Edr_StyleSheet_setDocument(Edr_StyleSheet *sheet, Edr *doc, Edr_StyleSheet_ChangeFn callback) {
  if (sheet == nullptr) return;
  sheet->document = doc;
  sheet->changeCallback = callback;
}

Edr *Edr_StyleSheet_getDocument(const Edr_StyleSheet *sheet) { return sheet != nullptr ? sheet->document : nullptr; }

int32_t Edr_StyleSheet_getOrigin(const Edr_StyleSheet *sheet) { return sheet->origin; }

int Edr_StyleSheet_isDomAccessible(const Edr_StyleSheet *sheet) {
  return sheet != nullptr && sheet->origin == Edr_StyleSheet_Origin_Author;
}

int Edr_StyleSheet_getDisabled(const Edr_StyleSheet *sheet) { return sheet->disabled; }

// The index is left alone: the rules are the same, and lookups test the flag before they consult
// it.
void Edr_StyleSheet_setDisabled(Edr_StyleSheet *sheet, int disabled) {
  sheet->disabled = disabled;
  markChanged(sheet);
}

// Counts from zero: n = 2 steps twice and gives the third rule. A negative n, one past the end or
// a failed lock gives null. The result is the sheet's own rule, not a copy.
Edr_StyleRule *Edr_StyleSheet_getRuleAt(Edr_StyleSheet *sheet, int32_t n) {
  if (sheet == nullptr || n < 0) return nullptr;
  edrstyle::ReadLock lock(sheet->document);
  if (lock.error() != 0) return nullptr;
  Edr_StyleRule *r = sheet->firstRule;
  while (r != nullptr && n-- > 0) r = r->next;
  return r;
}

int Edr_StyleSheet_isEmpty(Edr_StyleSheet *sheet) {
  if (sheet == nullptr) return 1;
  edrstyle::ReadLock lock(sheet->document);
  return sheet->firstRule == nullptr;
}

long Edr_StyleSheet_traverse(Edr *doc, Edr_StyleSheet_Visitor visitor, void *data, Edr_StyleSheet *sheet) {
  if (visitor == nullptr) return edr_style_err::kBadArgument;
  return traverseWith(doc, visitor, data, sheet, false);
}

// An existing index is marked stale even if the visitor changes nothing, so the next lookup takes
// the whole sheet in again.
long Edr_StyleSheet_traverseWritable(Edr *doc, Edr_StyleSheet_Visitor visitor, void *data, Edr_StyleSheet *sheet) {
  if (visitor == nullptr) return edr_style_err::kBadArgument;
  return traverseWith(doc, visitor, data, sheet, true);
}

// ---------------------------------------------------------------------------------------------------------
// Lookups.

long Edr_StyleSheet_Internal_find(Edr *doc, Edr_StyleSheet_Matcher matcher, const void *key, Edr_StyleSheet **sheet,
                                  Edr_StyleRule **rule) {
  // Cleared first, so a miss is a return of 0 with null outputs. No lock is taken here; the
  // callers in this file take the document's lock beforehand or leave it to their own caller.
  if (sheet != nullptr) *sheet = nullptr;
  if (rule != nullptr) *rule = nullptr;
  if (doc == nullptr || doc->styleData == nullptr || matcher == nullptr) return 0;
  if (matcher == matchSelector) {
    findBySelector(doc, *static_cast<const uint32_t *>(key), sheet, rule);
    return 0;
  }
  long err = 0;
  int stop = 0;
  Edr_StyleSheet *s = Edr_StyleData_firstStyleSheet(doc->styleData);
  while (s != nullptr) {
    if (!s->disabled) {
      // A hit alone does not end the walk. A matcher that reports rules 2 and 5 without setting
      // stop yields rule 5; setting stop on rule 2 yields rule 2 and also skips the remaining
      // sheets.
      for (Edr_StyleRule *r = s->firstRule; r != nullptr && err == 0 && stop == 0; r = r->next) {
        int found = 0;
        err = matcher(doc, s, r, key, &found, &stop);
        if (err == 0 && found) {
          if (sheet != nullptr) *sheet = s;
          if (rule != nullptr) *rule = r;
        }
      }
    }
    if (err != 0 || stop) {
      Edr_StyleSheet_destroy(s);
      break;
    }
    Edr_StyleSheet *next = Edr_StyleData_nextStyleSheet(doc->styleData, s);
    Edr_StyleSheet_destroy(s);
    s = next;
  }
  return err;
}

long Edr_StyleSheet_Internal_findBySelector(Edr *doc, uint32_t atom, Edr_StyleSheet **sheet, Edr_StyleRule **rule) {
  return Edr_StyleSheet_Internal_find(doc, matchSelector, &atom, sheet, rule);
}

// Hands out a copy, which the caller owns, because the sheet's own rule may change once the read
// lock is released. No match returns 0 with a null copy.
long Edr_StyleSheet_findRule(Edr *doc, Edr_StyleSheet_Matcher matcher, const void *key, Edr_StyleRule **copy) {
  *copy = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  edrstyle::ReadLock lock(doc);
  if (lock.error() != 0) return lock.error();
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleSheet_Internal_find(doc, matcher, key, nullptr, &rule);
  if (err != 0 || rule == nullptr) return err;
  return Edr_StyleRule_copy(copy, rule);
}

long Edr_StyleSheet_findRuleBySelector(Edr *doc, uint32_t atom, Edr_StyleRule **copy) {
  return Edr_StyleSheet_findRule(doc, matchSelector, &atom, copy);
}

long Edr_StyleSheet_findSheetBySelector(Edr *doc, uint32_t atom, Edr_StyleSheet **sheet) {
  *sheet = nullptr;
  if (doc == nullptr) return edr_style_err::kBadArgument;
  edrstyle::ReadLock lock(doc);
  if (lock.error() != 0) return lock.error();
  Edr_StyleSheet *s = nullptr;
  long err = Edr_StyleSheet_Internal_findBySelector(doc, atom, &s, nullptr);
  if (err == 0 && s != nullptr) {
    // The lookup has already given back its own reference, so one is taken for the caller while
    // the read lock still holds.
    Edr_StyleSheet_createReference(s);
    *sheet = s;
  }
  return err;
}

// The caller must already hold the document's write lock. An atom that no rule has is not an
// error: the result is 0 and change is not called.
long Edr_StyleSheet_changeRuleBySelectorNoLock(Edr *doc, uint32_t atom, Edr_StyleSheet_ChangeRuleFn change,
                                               void *data) {
  Edr_StyleRule *rule = nullptr;
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_Internal_findBySelector(doc, atom, &sheet, &rule);
  if (err != 0 || rule == nullptr || change == nullptr) return err;
  // The error is returned only after the index has been told, since change may have altered the
  // rule before it failed.
  err = change(rule, data);
  // The rule's properties may have changed; its selectors only rarely.
  if (Edr_StyleRule_getSimpleSelector(rule) != atom) {
    // Makes both the selector map and the content map start again, as the atom may now lead to
    // another rule.
    edrstyle::selectorsChanged(sheet);
  } else {
    // Only the digests may be out of date here, so the selector map is kept.
    edrstyle::contentChanged(sheet);
  }
  return err;
}

long Edr_StyleSheet_changeRuleBySelector(Edr *doc, uint32_t atom, Edr_StyleSheet_ChangeRuleFn change, void *data) {
  if (doc == nullptr) return edr_style_err::kBadArgument;
  edrstyle::WriteLock lock(doc);
  if (lock.error() != 0) return lock.error();
  return Edr_StyleSheet_changeRuleBySelectorNoLock(doc, atom, change, data);
}

namespace {

// Carries the caller's matcher and change function through the single key pointer of
// Edr_StyleSheet_Internal_find.
struct UpdateWalk {
  Edr_StyleSheet_Matcher matcher;
  const void *key;
  Edr_StyleSheet_UpdateRuleFn change;
  void *data;
};

// Does the change as a side effect of matching. It reports no find, so the walk goes on to further
// hits until the caller's matcher sets stop or an error occurs.
long updateMatcher(Edr *doc, Edr_StyleSheet *sheet, Edr_StyleRule *rule, const void *key, int *found, int *stop) {
  const UpdateWalk *walk = static_cast<const UpdateWalk *>(key);
  int hit = 0;
  long err = walk->matcher(doc, sheet, rule, walk->key, &hit, stop);
  if (err == 0 && hit) {
    err = walk->change(rule, walk->data, *stop);
    // Cheap to repeat for each hit, since it only sets flags; the rebuilding waits for the next
    // lookup.
    edrstyle::selectorsChanged(sheet);
  }
  *found = 0;
  return err;
}

}  // namespace

long Edr_StyleSheet_updateRule(Edr *doc, Edr_StyleSheet_Matcher matcher, const void *key,
                               Edr_StyleSheet_UpdateRuleFn change, void *data) {
  if (doc == nullptr || matcher == nullptr || change == nullptr) return edr_style_err::kBadArgument;
  edrstyle::WriteLock lock(doc);
  if (lock.error() != 0) return lock.error();
  UpdateWalk walk{matcher, key, change, data};
  return Edr_StyleSheet_Internal_find(doc, updateMatcher, &walk, nullptr, nullptr);
}

// A visitor for the sheet walks. Within a rule an image is preferred to a gradient and a gradient
// to a colour, but the first rule with any of them ends the walk, so its colour beats an image in
// a later rule.
long StyleSheet_Cb_findBackground(Edr_StyleRule *rule, int *stop, void *data) {
  auto *out = static_cast<StyleSheet_Background *>(data);
  uint32_t atom = Edr_StyleRule_getSimpleSelector(rule);
  if (atom != 34 && atom != 4) return 0;
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_BackgroundImage);
  if (p != nullptr && p->value == Edr_Style_PropertyValue_Kind_String) {
    out->image = Edr_Style_getPropertyString(p);
    if (out->image == nullptr) return edr_style_err::kNoMemory;
    out->kind = 1;
  } else if ((p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient)) != nullptr &&
             p->value == Edr_Style_PropertyValue_Kind_Gradient) {
    out->gradient = Edr_Style_getPropertyGradient(p);
    out->kind = 2;
  } else if ((p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_BackgroundColor)) != nullptr &&
             p->value == Edr_Style_PropertyValue_Kind_Color) {
    out->color = p->data.color;
    out->kind = 3;
  } else {
    // Nothing usable in this rule: the output is untouched and stop stays unset, so the walk tries
    // the next one.
    return 0;
  }
  *stop = 1;
  return 0;
}
