// Node trails: the child indexes from a document's root to an object, across the Views of nested documents,
// and their string form.
#include <cstdio>
#include <cstring>
#include <vector>

#include "document_internal.h"
#include "edr/nodelist.h"
#include "edr/views.h"
#include "pal/mem.h"
#include "text/ustrutil.h"

namespace {

// Returned by Edr_NodeTrail_createFromString when the text between two commas does not convert to
// a number.
constexpr long kParseError = 2;

// A trail is one block: the header, then count entries, then one extra slot holding -1 that count
// does not include. For three entries there is room for four, and entry 3 is the -1. The other
// entries are left unset, so the caller must fill them before the trail is used.
Edr_NodeTrail *newTrail(size_t count) {
  auto *t = static_cast<Edr_NodeTrail *>(Pal_Mem_malloc(sizeof(Edr_NodeTrail) + (count + 1) * sizeof(int32_t)));
  if (t == nullptr) return nullptr;
  t->count = static_cast<int32_t>(count);
  Edr_NodeTrail_entries(t)[count] = -1;
  return t;
}

// The indexes from the root to the object, innermost last, added in front of what the trail holds; the
// caller holds the read lock.
long climb(Edr *doc, Edr_Object *object, std::vector<int32_t> *entries) {
  std::vector<int32_t> here;
  Edr_Object *at = object;
  while (at->parent != nullptr) {
    int32_t index = 0;
    // An object's index is the number of siblings in front of it, so a first child has index 0.
    for (Edr_Object *c = edrGroupData(at->parent)->firstChild; c != nullptr && c != at; c = c->next) index++;
    here.push_back(index);
    // Levels already gathered from nested documents count too, so the limit holds for the joined
    // trail and not for each document by itself.
    if (here.size() + entries->size() >= static_cast<size_t>(kEdrNodeTrailMaxLevels)) return edr_err::kTooDeep;
    at = at->parent;
  }
  // The climb ended at an object without a parent that is not the root, so the object is detached
  // and has no trail.
  if (at != doc->root) return edr_err::kNoSuchChild;
  // The root adds an entry of its own, and in a joined trail each document adds one. A third child
  // of the root's second child is collected as 2, 1, 0 and stored as 0, 1, 2.
  here.push_back(0);
  entries->insert(entries->begin(), here.rbegin(), here.rend());
  return 0;
}

}  // namespace

// Climbs to the root of the object's document and, with crossDocuments, goes on from the View that
// shows it, and so outwards. An object at 0,1 in a document shown by the View at 0,3 gets the
// trail 0,3,0,1. On success start receives the document where the trail begins, with a reference
// that the caller must give back.
long Edr_NodeTrail_createFromHandle(Edr *doc, Edr_Object *object, Edr_NodeTrail **trail, Edr **start,
                                    int crossDocuments) {
  if (trail != nullptr) *trail = nullptr;
  if (start != nullptr) *start = nullptr;
  if (doc == nullptr || object == nullptr || trail == nullptr) return edr_err::kBadArgument;
  std::vector<int32_t> entries;
  // The loop owns one reference to current at all times, starting with this one, so each step
  // outwards and the end can release it the same way.
  Edr_createReference(doc);
  Edr *current = doc;
  Edr_Object *at = object;  // claimed in current, except for the caller's own object
  long err = 0;
  for (;;) {
    {
      DocReadLock lock(current);
      err = climb(current, at, &entries);
    }
    if (at != object) Edr_Obj_releaseHandle(current, at);
    if (err != 0 || !crossDocuments || Edr_isTop(current)) break;
    // The read lock moves up to the parent, which continues from the View that shows this document.
    Edr *parent = nullptr;
    Edr_getParent(current, &parent);
    // Having no parent, or no View in it, is not an error: the trail then starts at the document
    // reached so far.
    if (parent == nullptr) break;
    Edr_Object *view = nullptr;
    Edr_getParentView(current, &view);
    if (view == nullptr) {
      Edr_destroy(parent);
      break;
    }
    Edr_destroy(current);
    current = parent;
    at = view;
  }
  if (err == 0) {
    Edr_NodeTrail *t = newTrail(entries.size());
    if (t == nullptr) {
      err = edr_err::kNoMemory;
    } else {
      if (!entries.empty()) std::memcpy(Edr_NodeTrail_entries(t), entries.data(), entries.size() * sizeof(int32_t));
      *trail = t;
    }
  }
  if (err == 0 && start != nullptr) {
    *start = current;
  } else {
    Edr_destroy(current);
  }
  return err;
}

// Follows the trail downwards. Entry 0 selects the root, and each later entry selects a child of a
// group or, below a View, the root of its nested document. On success the object is claimed in the
// document it lies in, which reached receives with a reference. On failure both outputs stay null.
long Edr_NodeTrail_getHandle(Edr *doc, const Edr_NodeTrail *trail, Edr_Object **object, Edr **reached) {
  if (object != nullptr) *object = nullptr;
  if (reached != nullptr) *reached = nullptr;
  if (doc == nullptr || trail == nullptr || object == nullptr) return edr_err::kBadArgument;
  if (trail->count <= 0) return edr_err::kNoSuchChild;
  const int32_t *entries = Edr_NodeTrail_entries(trail);
  Edr_createReference(doc);
  Edr *current = doc;
  Edr_readLockDocument(current);
  long err = 0;
  Edr_Object *at = nullptr;
  for (int32_t i = 0; i < trail->count && err == 0; i++) {
    Edr_Object *first = nullptr;
    if (i == 0) {
      first = current->root;
    } else if (edrIsGroup(at)) {
      first = edrGroupData(at)->firstChild;
    } else if (at != nullptr && edrTypeOf(at) == Edr_ObjectType_View && Edr_getViewData(at)->document != nullptr) {
      // Into the nested document, which the View keeps alive while the parent's lock is held.
      Edr *nested = Edr_getViewData(at)->document;
      // The nested document is referenced and locked before the parent is let go. In the other
      // order the View could lose the document in between.
      Edr_createReference(nested);
      Edr_readLockDocument(nested);
      Edr_readUnlockDocument(current);
      Edr_destroy(current);
      current = nested;
      first = current->root;
    }
    at = first;
    for (int32_t skip = entries[i]; at != nullptr && skip > 0; skip--) at = at->next;
    // A negative entry would pass the skip loop untouched and pick the first sibling, so it is
    // refused here. An object with nothing below it left first null and ends here too.
    if (at == nullptr || entries[i] < 0) err = edr_err::kNoSuchChild;
  }
  // Claimed while the lock is still held, so the object cannot go away before it has its
  // reference.
  if (err == 0) err = Edr_Object_claimReference(current, at);
  if (err == 0) *object = at;
  Edr_readUnlockDocument(current);
  if (err == 0 && reached != nullptr) {
    *reached = current;
  } else {
    Edr_destroy(current);
  }
  return err;
}

// Writes the entries in decimal with commas and no spaces, as in 0,3,0,1. A trail without entries
// gives an empty string, not null. The string is allocated with Pal_Mem_malloc and passes to the
// caller.
long Edr_NodeTrail_toString(Edr *, const Edr_NodeTrail *trail, char16_t **string) {
  if (string != nullptr) *string = nullptr;
  if (trail == nullptr || string == nullptr) return edr_err::kBadArgument;
  const int32_t *entries = Edr_NodeTrail_entries(trail);
  // Each entry takes at most 11 characters and its comma.
  size_t room = static_cast<size_t>(trail->count > 0 ? trail->count : 0) * 12 + 1;
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc(room * sizeof(char16_t)));
  if (out == nullptr) return edr_err::kNoMemory;
  size_t n = 0;
  for (int32_t i = 0; i < trail->count; i++) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%s%d", i > 0 ? "," : "", entries[i]);
    for (int k = 0; k < length; k++) out[n++] = static_cast<char16_t>(digits[k]);
  }
  out[n] = 0;
  *string = out;
  return 0;
}

// Reads the form that Edr_NodeTrail_toString writes, though from char text. The numbers are not
// checked against the document. An empty string gives a trail of no entries, which
// Edr_NodeTrail_getHandle answers with kNoSuchChild.
long Edr_NodeTrail_createFromString(Edr *doc, const char *string, Edr_NodeTrail **trail) {
  if (trail != nullptr) *trail = nullptr;
  if (doc == nullptr || string == nullptr || trail == nullptr) return edr_err::kBadArgument;
  const size_t length = std::strlen(string);
  auto *wide = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (wide == nullptr) return edr_err::kNoMemory;
  // The cast keeps bytes above 127 from being sign-extended, and the loop runs to length inclusive
  // so that the terminator is copied.
  for (size_t i = 0; i <= length; i++) wide[i] = static_cast<unsigned char>(string[i]);
  const int count = length == 0 ? 0 : Ustring_elements(wide, u",");
  Edr_NodeTrail *t = newTrail(static_cast<size_t>(count));
  if (t == nullptr) {
    Pal_Mem_free(wide);
    return edr_err::kNoMemory;
  }
  long err = 0;
  const char16_t *p = wide;
  for (int i = 0; i < count && err == 0; i++) {
    const char16_t *end = p;
    while (*end != 0 && *end != u',') end++;
    int32_t value = 0;
    if (Ustring_strTo32(p, end, nullptr, &value) == 0) err = kParseError;
    Edr_NodeTrail_entries(t)[i] = value;
    // Steps over the comma but stays on the terminator, so p never passes the end of the string.
    p = *end == u',' ? end + 1 : end;
  }
  Pal_Mem_free(wide);
  if (err != 0) {
    Pal_Mem_free(t);
    return err;
  }
  *trail = t;
  return 0;
}

// Only the counted entries are copied, because newTrail has already written the closing -1.
Edr_NodeTrail *Edr_NodeTrail_copy(const Edr_NodeTrail *trail) {
  if (trail == nullptr) return nullptr;
  Edr_NodeTrail *t = newTrail(static_cast<size_t>(trail->count));
  if (t != nullptr && trail->count > 0)
    std::memcpy(Edr_NodeTrail_entries(t), Edr_NodeTrail_entries(trail), sizeof(int32_t) * trail->count);
  return t;
}

void Edr_NodeTrail_destroy(Edr_NodeTrail *trail) { Pal_Mem_free(trail); }
