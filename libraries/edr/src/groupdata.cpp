// Group data: type atoms, managers, ids, names, namespaces, targets, alternative text, hyperlinks and links.
#include <cstring>

#include "document_internal.h"
#include "edr/groupdata.h"
#include "pal/list.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

// Stores and reads the data attached to a document group: type, manager, id, name, namespace,
// target, alternative text, hyperlink and link record. Public setters and getters hand a lambda to
// writeGroup or readGroup, which lock the document, check the handle and pass in the group's data;
// the Internal functions do the field work and take no lock, so their caller has to hold it.
// Several fields live in an extras record made on first store, and readers treat a missing record
// as zero or null. Names and ids are kept as dictionary atoms with 0 for none, while URLs and
// alternative text are owned copies.
constexpr int kWhichId = 0;
constexpr int kWhichName = 1;
// Type and manager kind sit in the same header word, so one masked compare tests both. The record
// must be there too: linkOf casts managerData without a check, and callers ask this first.
bool isLinkGroup(const Edr_Object *obj) {
  return obj != nullptr && (Edr_Object_loadHeader(obj) & edr_hdr::kTypeAndManagerMask) == edr_hdr::kLinkGroup &&
         edrGroupData(const_cast<Edr_Object *>(obj))->managerData != nullptr;
}
// Requires isLinkGroup(obj) to hold. For another manager kind the same pointer is a widget, a Url
// or other data, and the cast would misread it.
Edr_LinkRecord *linkOf(Edr_Object *obj) { return static_cast<Edr_LinkRecord *>(edrGroupData(obj)->managerData); }

// Clears the old manager bits before or-ing in the new ones, so that bits of the previous kind
// cannot mix with the new kind. The changed bit is set in the same store, which spares callers a
// second header write.
void setManagerKind(Edr_Object *obj, uint32_t kind) {
  Edr_Object_storeHeader(obj, (Edr_Object_loadHeader(obj) & ~edr_hdr::kManagerMask) |
                                  ((kind << edr_hdr::kManagerShift) & edr_hdr::kManagerMask) | edr_hdr::kChanged);
}

// Runs a change to a group under the write lock after checking the handle.
template <class Fn>
long writeGroup(Edr *doc, Edr_Object *group, Fn fn) {
  // The document is checked before anything else because the lock itself needs it. From here on
  // there is one way out after locking, so the unlock below runs whatever fn returns.
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  err = Edr_Obj_groupValid(doc, group);
  // The handle check may let a null group through, so null is turned into an error here. That is
  // why the lambdas can use the group without testing it again.
  if (err == 0 && group == nullptr) err = edr_err::kDeadHandle;
  // fn runs with the write lock held. It must not call a function that takes the document lock
  // itself, such as the public setters here; it uses the Internal variants instead.
  if (err == 0) err = fn(edrGroupData(group));
  Edr_writeUnlockDocument(doc);
  return err;
}

// Read-lock twin of writeGroup, with the same checks and error codes. The lambda gets a mutable
// pointer but must not write through it, as other readers may be inside at the same time. Results
// have to be copied out before it returns, because the stored data may be replaced once the lock
// is gone.
template <class Fn>
long readGroup(Edr *doc, Edr_Object *group, Fn fn) {
  if (doc == nullptr) return edr_err::kBadArgument;
  Edr_readLockDocument(doc);
  long err = Edr_Obj_groupValid(doc, group);
  if (err == 0 && group == nullptr) err = edr_err::kDeadHandle;
  if (err == 0) err = fn(edrGroupData(group));
  Edr_readUnlockDocument(doc);
  return err;
}

// An absent string is no error: atom 0 or a missing dictionary returns 0 and leaves out untouched.
// Callers therefore set their result to null first. The id getter edits the returned text in
// place, so it relies on getting a copy of its own.
long dictString(Edr *doc, uint32_t atom, char16_t **out) {
  if (atom == 0 || doc->dictionary == nullptr) return 0;
  return Ustrdict_getStringE(doc->dictionary, atom, out);
}

// Same rules as dictString, for char text.
long dictCharString(Edr *doc, uint32_t atom, char **out) {
  if (atom == 0 || doc->dictionary == nullptr) return 0;
  return Ustrdict_getStringCharE(doc->dictionary, atom, out);
}

}  // namespace

// Makes the extras record if the group has none and keeps an existing one, so callers may ask
// again at no cost. The zeroed memory matters: every field starts as "no atom" or null, which is
// what the getters report for a group without extras.
long Edr_Object_createGroupOptional(Edr_Object *group) {
  Edr_GroupData *g = edrGroupData(group);
  if (g->extras != nullptr) return 0;
  g->extras = static_cast<Edr_GroupOptional *>(Pal_Mem_calloc(1, sizeof(Edr_GroupOptional)));
  return g->extras != nullptr ? 0 : edr_err::kNoMemory;
}

// ---------------------------------------------------------------------------------------------------------
// Type.

long Edr_Obj_setGroupType(Edr *doc, Edr_Object *group, uint32_t atom) {
  // The type atom lives in the group data itself rather than in extras, so no allocation can fail
  // here.
  long err = writeGroup(doc, group, [&](Edr_GroupData *g) {
    g->groupType = atom;
    Edr_Object_setHeaderBits(group, edr_hdr::kChanged);
    return 0L;
  });
  // The manager is told after writeGroup has let the lock go, and not at all when the change
  // failed.
  if (err == 0) edrNotifyManager(doc);
  return err;
}

long Edr_Obj_getGroupType(Edr *doc, Edr_Object *group, uint32_t *atom) {
  if (atom == nullptr) return edr_err::kBadArgument;
  *atom = 0;
  return readGroup(doc, group, [&](Edr_GroupData *g) {
    *atom = g->groupType;
    return 0L;
  });
}

// Answers 0 for null arguments and for objects that are not groups, rather than giving an error.
// Atom 0 matches a group that has no type.
int Edr_Obj_isGroupOfType(Edr *doc, Edr_Object *obj, uint32_t atom) {
  if (doc == nullptr || obj == nullptr) return 0;
  Edr_readLockDocument(doc);
  int same = edrIsGroup(obj) && edrGroupData(obj)->groupType == atom;
  Edr_readUnlockDocument(doc);
  return same;
}

// ---------------------------------------------------------------------------------------------------------
// Managers.

long Edr_Obj_setGroupManager(Edr *doc, Edr_Object *group, uint32_t kind, void *data) {
  // The widget service may be absent, so each use tests both the table and the entry. Without it
  // the data and kind are still stored, but no widget is inserted or destroyed.
  const Edr_WidgetServices *w = EDR_SERVICE(widget);
  long err = writeGroup(doc, group, [&](Edr_GroupData *g) -> long {
    switch (kind) {
      case Edr_ManagerType_Widget: {
        // Setting the widget that is already there has to stop here. Going on would destroy its
        // tree and then store the pointer to it again.
        if (data == g->managerData && Edr_getManagerType(group) == Edr_ManagerType_Widget) return 0;
        if (g->managerData != nullptr && Edr_getManagerType(group) == Edr_ManagerType_Widget && w && w->destroyTree) {
          long e = w->destroyTree(static_cast<Widget *>(g->managerData));
          // A failed teardown leaves the group with its old widget and kind, since neither has
          // been changed yet.
          if (e != 0) return e;
        }
        g->managerData = data;
        // This case returns on its own, so it sets the kind itself instead of reaching the shared
        // call after the switch. Data and kind are both in place before widgetInsert is handed the
        // group.
        setManagerKind(group, kind);
        if (w && w->widgetInsert) return w->widgetInsert(doc, group);
        return 0;
      }
      case Edr_ManagerType_Fieldset:
        // The form pointer goes to the widget service and is not stored in managerData by this
        // case.
        if (w && w->formSetContainingForm) {
          long e = w->formSetContainingForm(group, data);
          if (e != 0) return e;
        }
        break;
      case Edr_ManagerType_Form:
      case Edr_ManagerType_TOCEntry:
      case Edr_ManagerType_Annotation:
      case Edr_ManagerType_PptxAnimation:
        // The pointer is stored as given, with no copy made, so it has to stay valid for as long
        // as the group refers to it.
        g->managerData = data;
        break;
      case Edr_ManagerType_Script: {
        Url *copy = nullptr;
        if (data != nullptr) {
          // The group keeps its own copy of the script URL, and the caller keeps the one it
          // passed. Copying before the old URL is destroyed means a failed copy changes nothing,
          // and that the stored URL may itself be the argument.
          copy = Url_copy(static_cast<const Url *>(data));
          if (copy == nullptr) return edr_err::kNoMemory;
        }
        // The kind is tested first because managerData is a Url only under a script manager.
        if (Edr_getManagerType(group) == Edr_ManagerType_Script) Url_destroy(static_cast<Url *>(g->managerData));
        g->managerData = copy;
        break;
      }
      case Edr_ManagerType_Link: {
        // The data argument is not used for links: the record starts zeroed and is filled by the
        // link setters further down. It is allocated before the old one is released, so running
        // out of memory keeps the old link intact.
        void *link = Pal_Mem_calloc(1, sizeof(Edr_LinkRecord));
        if (link == nullptr) return edr_err::kNoMemory;
        // A link record that is replaced gives up its sheet instead of leaking both.
        if (Edr_getManagerType(group) == Edr_ManagerType_Link && g->managerData != nullptr) {
          Edr_LinkRecord *old = static_cast<Edr_LinkRecord *>(g->managerData);
          const Edr_StyleServices *s = EDR_SERVICE(style);
          if (old->sheet != nullptr && s && s->sheetDestroy) s->sheetDestroy(old->sheet);
          Pal_Mem_free(old);
        }
        g->managerData = link;
        break;
      }
      default:
        g->managerData = nullptr;
        break;
    }
    setManagerKind(group, kind);
    return 0;
  });
  if (err == 0) edrNotifyManager(doc);
  return err;
}

long Edr_Obj_unsetGroupManager(Edr *doc, Edr_Object *group) {
  return writeGroup(doc, group, [&](Edr_GroupData *) {
    setManagerKind(group, Edr_ManagerType_None);
    return 0L;
  });
}

// Reports the kind for every manager but hands out data for two of them. A script URL comes back
// as a copy the caller must destroy, while animation data is the stored pointer itself. For other
// kinds data stays null, so null does not prove that the manager has none.
long Edr_Obj_getGroupManager(Edr *doc, Edr_Object *group, uint32_t *kind, void **data) {
  if (kind == nullptr) return edr_err::kBadArgument;
  *kind = 0;
  if (data != nullptr) *data = nullptr;
  return readGroup(doc, group, [&](Edr_GroupData *g) -> long {
    *kind = Edr_getManagerType(group);
    // A caller that wants the kind alone passes null data, which also spares the URL copy.
    if (data == nullptr) return 0;
    if (*kind == Edr_ManagerType_Script && g->managerData != nullptr) {
      *data = Url_copy(static_cast<const Url *>(g->managerData));
      if (*data == nullptr) return edr_err::kNoMemory;
    } else if (*kind == Edr_ManagerType_PptxAnimation) {
      *data = g->managerData;
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Ids and names.

long Edr_Internal_Obj_setGroupString(Edr *, Edr_Object *group, int which, uint32_t atom) {
  if (which != kWhichId && which != kWhichName) return 0;
  Edr_GroupData *g = edrGroupData(group);
  // Clearing a string that was never set needs no record, so a group without extras stays without.
  if (atom == 0 && g->extras == nullptr) return 0;
  long err = Edr_Object_createGroupOptional(group);
  if (err != 0) return err;
  uint32_t &field = which == kWhichId ? g->extras->id : g->extras->name;
  // The comparison must come before the store. Storing 7 over 7 leaves the changed bit as it was,
  // while storing 8 over 7 sets it.
  bool changed = field != atom;
  field = atom;
  // A repeated store keeps a mark that another edit made.
  if (changed) Edr_Object_setHeaderBits(group, edr_hdr::kChanged);
  return 0;
}

long Edr_Internal_Obj_getGroupString(Edr *, Edr_Object *group, int which, uint32_t *atom) {
  *atom = 0;
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  if (x == nullptr) return 0;
  if (which == kWhichId) *atom = x->id;
  if (which == kWhichName) *atom = x->name;
  return 0;
}

long Edr_Obj_setGroupId(Edr *doc, Edr_Object *group, uint32_t atom) {
  return writeGroup(doc, group,
                    [&](Edr_GroupData *) { return Edr_Internal_Obj_setGroupString(doc, group, kWhichId, atom); });
}

// Stores the id behind a "#" so that it equals the atom of an id selector; getGroupIdString takes
// the mark off again. The dictionary call takes the write lock itself, so it comes before
// setGroupId rather than inside a writeGroup lambda.
long Edr_Obj_setGroupIdString(Edr *doc, Edr_Object *group, const char16_t *id, size_t length) {
  if (doc == nullptr || group == nullptr || id == nullptr) return edr_err::kBadState;
  // Keeps the byte count below from wrapping: with length at most SIZE_MAX / 4, (length + 2) * 2
  // still fits in size_t.
  if (length > SIZE_MAX / 4) return edr_err::kNoMemory;
  // Two extra units hold the "#" and the terminator. For "intro", length 5, that is 7 units:
  // "#intro" is 6 of them, and 6 is the length given to the dictionary.
  pal::MemPtr<char16_t> hashed(static_cast<char16_t *>(Pal_Mem_malloc((length + 2) * sizeof(char16_t))));
  if (!hashed) return edr_err::kNoMemory;
  hashed.get()[0] = u'#';
  std::memcpy(hashed.get() + 1, id, length * sizeof(char16_t));
  hashed.get()[length + 1] = 0;
  uint32_t atom = 0;
  long err = Edr_Dict_addStringLen(doc, hashed.get(), length + 1, &atom);
  if (err != 0) return err;
  return Edr_Obj_setGroupId(doc, group, atom);
}

long Edr_Obj_getGroupId(Edr *doc, Edr_Object *group, uint32_t *atom) {
  if (atom == nullptr) return edr_err::kBadArgument;
  *atom = 0;
  return readGroup(doc, group,
                   [&](Edr_GroupData *) { return Edr_Internal_Obj_getGroupString(doc, group, kWhichId, atom); });
}

long Edr_Obj_getGroupIdString(Edr *doc, Edr_Object *group, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  // A null group has its own error code here, unlike the dead-handle code that readGroup would
  // give.
  if (group == nullptr) return edr_err::kNoGroupForIdString;
  return readGroup(doc, group, [&](Edr_GroupData *) -> long {
    uint32_t atom = 0;
    Edr_Internal_Obj_getGroupString(doc, group, kWhichId, &atom);
    long err = dictString(doc, atom, out);
    if (err == 0 && *out != nullptr && (*out)[0] == u'#') {
      // n counts the "#", so moving n units from the second one on carries the terminator along.
      // For "#ab", n is 3 and the units a, b and 0 move down by one. An id stored without the
      // mark, such as one from setUniqueId, is returned unchanged.
      size_t n = ustrlen(*out);
      std::memmove(*out, *out + 1, n * sizeof(char16_t));
    }
    return err;
  });
}

long Edr_Obj_getGroupIdStringChar(Edr *doc, Edr_Object *group, char **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  return readGroup(doc, group, [&](Edr_GroupData *) -> long {
    uint32_t atom = 0;
    Edr_Internal_Obj_getGroupString(doc, group, kWhichId, &atom);
    long err = dictCharString(doc, atom, out);
    // The "#" that a string id is stored behind, for the style sheets' id selectors, is no part of the id.
    if (err == 0 && *out != nullptr && (*out)[0] == '#') std::memmove(*out, *out + 1, std::strlen(*out));
    return err;
  });
}

// Gives the group a decimal id, stored without a "#". It also raises the document's counter, so
// that assignUniqueId does not hand out the same number later.
long Edr_Obj_setUniqueId(Edr *doc, Edr_Object *group, int32_t number) {
  return writeGroup(doc, group, [&](Edr_GroupData *) -> long {
    if (doc->dictionary == nullptr) return edr_err::kNoMemory;
    // Sixteen bytes are enough for any 32-bit number: the longest, -2147483648, takes 11
    // characters and a terminator.
    char text[16];
    usnprintfchar(text, sizeof(text), "%d", number);
    // The dictionary is used directly because the write lock is already held; the Edr_Dict calls
    // would take it again.
    uint32_t atom = Ustrdict_addCharString(doc->dictionary, text);
    if (atom == 0) return edr_err::kNoMemory;
    long err = Edr_Internal_Obj_setGroupString(doc, group, kWhichId, atom);
    // The counter only moves up. With lastUniqueId at 10, setting 25 makes it 25, and setting 4
    // leaves it at 10.
    if (err == 0 && number >= doc->lastUniqueId) doc->lastUniqueId = number;
    return err;
  });
}

long Edr_Obj_assignUniqueId(Edr *doc, Edr_Object *group, int32_t *number) {
  if (number == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *number = 0;
  return writeGroup(doc, group, [&](Edr_GroupData *) -> long {
    if (doc->dictionary == nullptr) return edr_err::kNoMemory;
    // Reading the counter and advancing it happen under one write lock, so two threads cannot be
    // given the same number.
    int32_t next = doc->lastUniqueId + 1;
    char text[16];
    usnprintfchar(text, sizeof(text), "%d", next);
    uint32_t atom = Ustrdict_addCharString(doc->dictionary, text);
    if (atom == 0) return edr_err::kNoMemory;
    long err = Edr_Internal_Obj_setGroupString(doc, group, kWhichId, atom);
    if (err != 0) return err;
    // The counter and the caller's number are updated after the id is stored. A failure before
    // this point uses up no number and leaves the result at 0.
    doc->lastUniqueId = next;
    *number = next;
    return 0;
  });
}

long Edr_Obj_setGroupNameRef(Edr *doc, Edr_Object *group, uint32_t atom) {
  if (doc == nullptr || group == nullptr) return edr_err::kBadState;
  return writeGroup(doc, group, [&](Edr_GroupData *) -> long {
    // The record is made even for atom 0, whereas the shared store alone would skip it in that
    // case.
    long err = Edr_Object_createGroupOptional(group);
    if (err != 0) return err;
    return Edr_Internal_Obj_setGroupString(doc, group, kWhichName, atom);
  });
}

long Edr_Obj_setGroupNameString(Edr *doc, Edr_Object *group, const char16_t *name, size_t length) {
  if (doc == nullptr || group == nullptr || name == nullptr) return edr_err::kBadState;
  return writeGroup(doc, group, [&](Edr_GroupData *) -> long {
    if (doc->dictionary == nullptr) return edr_err::kNoMemory;
    // Interning and storing happen under the same lock, so no other writer comes between them.
    // Atom 0 means that the dictionary could not take the string.
    uint32_t atom = Ustrdict_addStringLen(doc->dictionary, name, length);
    if (atom == 0) return edr_err::kNoMemory;
    long err = Edr_Object_createGroupOptional(group);
    if (err != 0) return err;
    return Edr_Internal_Obj_setGroupString(doc, group, kWhichName, atom);
  });
}

long Edr_Obj_getGroupName(Edr *doc, Edr_Object *group, uint32_t *atom) {
  if (atom == nullptr) return edr_err::kBadArgument;
  *atom = 0;
  return readGroup(doc, group,
                   [&](Edr_GroupData *) { return Edr_Internal_Obj_getGroupString(doc, group, kWhichName, atom); });
}

long Edr_Obj_getGroupNameString(Edr *doc, Edr_Object *group, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  return readGroup(doc, group, [&](Edr_GroupData *) -> long {
    uint32_t atom = 0;
    Edr_Internal_Obj_getGroupString(doc, group, kWhichName, &atom);
    return dictString(doc, atom, out);
  });
}

long Edr_Obj_getName(Edr *doc, Edr_Object *group, char16_t **out) {
  return Edr_Obj_getGroupNameString(doc, group, out);
}

long Edr_Obj_getGroupNameStringChar(Edr *doc, Edr_Object *group, char **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  return readGroup(doc, group, [&](Edr_GroupData *) -> long {
    uint32_t atom = 0;
    Edr_Internal_Obj_getGroupString(doc, group, kWhichName, &atom);
    return dictCharString(doc, atom, out);
  });
}

// Takes no lock, so the caller must hold one if the group may change meanwhile. It looks at the
// atoms alone and does not consult the dictionary.
int Edr_Obj_hasNameOrId(const Edr_Object *group) {
  if (!edrIsGroup(group)) return 0;
  const Edr_GroupOptional *x = edrGroupData(const_cast<Edr_Object *>(group))->extras;
  return x != nullptr && (x->id != 0 || x->name != 0);
}

// ---------------------------------------------------------------------------------------------------------
// Namespace, target, alternative text.

long Edr_Internal_Obj_setNamespace(Edr *, Edr_Object *group, uint32_t atom) {
  long err = Edr_Object_createGroupOptional(group);
  if (err == 0) edrGroupData(group)->extras->nameSpace = atom;
  return err;
}

uint32_t Edr_Internal_Obj_getNamespace(Edr *, Edr_Object *group) {
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  return x != nullptr ? x->nameSpace : 0;
}

long Edr_Internal_Obj_setGroupTarget(Edr *, Edr_Object *group, uint32_t atom) {
  long err = Edr_Object_createGroupOptional(group);
  if (err == 0) edrGroupData(group)->extras->target = atom;
  return err;
}

uint32_t Edr_Internal_Obj_getGroupTarget(Edr *, Edr_Object *group) {
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  return x != nullptr ? x->target : 0;
}

long Edr_Obj_setNamespace(Edr *doc, Edr_Object *group, const char16_t *uri, size_t length) {
  if (doc == nullptr || uri == nullptr) return edr_err::kBadArgument;
  uint32_t atom = 0;
  // Interned before writeGroup because the call takes the write lock itself. If the group then
  // turns out to be invalid, the string simply stays in the dictionary.
  long err = Edr_Dict_addStringLen(doc, uri, length, &atom);
  if (err != 0) return err;
  return writeGroup(doc, group, [&](Edr_GroupData *) { return Edr_Internal_Obj_setNamespace(doc, group, atom); });
}

long Edr_Obj_getNamespace(Edr *doc, Edr_Object *group, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  return readGroup(doc, group,
                   [&](Edr_GroupData *) { return dictString(doc, Edr_Internal_Obj_getNamespace(doc, group), out); });
}

long Edr_Obj_setGroupTarget(Edr *doc, Edr_Object *group, const char16_t *target, size_t length) {
  if (doc == nullptr || target == nullptr) return edr_err::kBadArgument;
  uint32_t atom = 0;
  long err = Edr_Dict_addStringLen(doc, target, length, &atom);
  if (err != 0) return err;
  return writeGroup(doc, group, [&](Edr_GroupData *) { return Edr_Internal_Obj_setGroupTarget(doc, group, atom); });
}

long Edr_Obj_getGroupTarget(Edr *doc, Edr_Object *group, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  return readGroup(doc, group,
                   [&](Edr_GroupData *) { return dictString(doc, Edr_Internal_Obj_getGroupTarget(doc, group), out); });
}

// Keeps a private copy of the text; null text removes the stored one. Copy and extras are both
// obtained before the old text is freed, so an error leaves the previous text in place.
long Edr_Obj_setAltData(Edr *doc, Edr_Object *group, const char16_t *text) {
  return writeGroup(doc, group, [&](Edr_GroupData *g) -> long {
    char16_t *copy = nullptr;
    if (text != nullptr) {
      copy = ustrdup(text);
      if (copy == nullptr) return edr_err::kNoMemory;
    }
    long err = Edr_Object_createGroupOptional(group);
    if (err != 0) {
      Pal_Mem_free(copy);
      return err;
    }
    Pal_Mem_free(g->extras->altText);
    g->extras->altText = copy;
    return 0;
  });
}

long Edr_Obj_getAltData(Edr *doc, Edr_Object *group, char16_t **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  return readGroup(doc, group, [&](Edr_GroupData *g) -> long {
    // A group without alternative text gives success and a null result. A failed copy is what
    // gives an error.
    if (g->extras == nullptr || g->extras->altText == nullptr) return 0;
    *out = ustrdup(g->extras->altText);
    return *out != nullptr ? 0 : edr_err::kNoMemory;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Hyperlinks.

long Edr_Internal_Obj_setHyperlink(Edr *, Edr_Object *group, const Url *url, int32_t flags) {
  Url *copy = nullptr;
  if (url != nullptr) {
    copy = Url_copyPacked(url);
    if (copy == nullptr) return edr_err::kNoMemory;
  }
  long err = Edr_Object_createGroupOptional(group);
  if (err != 0) {
    Url_destroy(copy);
    return err;
  }
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  Url_destroy(x->hyperlink);
  x->hyperlink = copy;
  x->hyperlinkFlags = flags;
  Edr_Object_setHeaderBits(group, edr_hdr::kChanged);
  return 0;
}

// Returns the stored URL itself, not a copy. It is good while the lock is held and must not be
// destroyed; the public getter copies it for callers outside.
long Edr_Internal_Obj_getHyperlink(Edr *, Edr_Object *group, const Url **url, int32_t *flags) {
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  *url = x != nullptr ? x->hyperlink : nullptr;
  if (flags != nullptr) *flags = x != nullptr ? x->hyperlinkFlags : 0;
  return 0;
}

int Edr_Object_isHyperlink(const Edr_Object *obj) {
  if (!edrIsGroup(obj)) return 0;
  const Edr_GroupOptional *x = edrGroupData(const_cast<Edr_Object *>(obj))->extras;
  return x != nullptr && x->hyperlink != nullptr;
}

long Edr_Obj_setHyperlink(Edr *doc, Edr_Object *group, const Url *url, int32_t flags) {
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  // The visited check runs before the write lock is taken, so the service is not called with the
  // document locked. An error from it ends the call with the group unchanged.
  if (doc != nullptr && url != nullptr && d && d->linkVisited) {
    int visited = 0;
    long e = d->linkVisited(doc, url, &visited);
    if (e != 0) return e;
    // Bit 0 marks a visited target: flags 4 become 5. A bit the caller has already set is left on
    // when the target is not visited.
    if (visited) flags |= 1;
  }
  long err =
      writeGroup(doc, group, [&](Edr_GroupData *) { return Edr_Internal_Obj_setHyperlink(doc, group, url, flags); });
  if (err == 0) edrNotifyManager(doc);
  return err;
}

long Edr_Obj_getHyperlink(Edr *doc, Edr_Object *group, Url **url, int32_t *flags) {
  if (url == nullptr) return edr_err::kBadArgument;
  *url = nullptr;
  if (flags != nullptr) *flags = 0;
  return readGroup(doc, group, [&](Edr_GroupData *) -> long {
    const Url *stored = nullptr;
    Edr_Internal_Obj_getHyperlink(doc, group, &stored, flags);
    if (stored == nullptr) return 0;
    *url = Url_copy(stored);
    return *url != nullptr ? 0 : edr_err::kNoMemory;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Link managers.

long Edr_Internal_Obj_setLinkType(Edr_Object *group, int32_t type) {
  if (isLinkGroup(group)) linkOf(group)->linkType = type;
  return 0;
}

int32_t Edr_Internal_Obj_getLinkType(Edr_Object *group) { return isLinkGroup(group) ? linkOf(group)->linkType : 0; }

long Edr_Internal_Obj_setLinkSheet(Edr_Object *group, Edr_StyleSheet *sheet) {
  // A null sheet is ignored rather than used to clear the slot.
  if (!isLinkGroup(group) || sheet == nullptr) return 0;
  const Edr_StyleServices *s = EDR_SERVICE(style);
  // The new reference is taken before the old sheet is let go. When both are the same sheet and
  // the group holds the last reference, the other order would destroy it just before it is stored
  // again.
  if (s && s->sheetCreateReference) s->sheetCreateReference(sheet);
  Edr_LinkRecord *link = linkOf(group);
  if (link->sheet != nullptr && s && s->sheetDestroy) s->sheetDestroy(link->sheet);
  link->sheet = sheet;
  return 0;
}

Edr_StyleSheet *Edr_Internal_Obj_getLinkSheet(Edr_Object *group) {
  return isLinkGroup(group) ? linkOf(group)->sheet : nullptr;
}

long Edr_Internal_Obj_setLinkTitle(Edr_Object *group, uint32_t atom) {
  if (isLinkGroup(group)) linkOf(group)->title = atom;
  return 0;
}

long Edr_Internal_Obj_setLinkTitleFromString(Edr *doc, Edr_Object *group, const char16_t *title) {
  if (!isLinkGroup(group)) return 0;
  // Uses the dictionary directly, since setGroupLinkTitle calls this with the write lock held.
  if (doc->dictionary == nullptr) return edr_err::kNoMemory;
  uint32_t atom = Ustrdict_addString(doc->dictionary, title);
  if (atom == 0) return edr_err::kNoMemory;
  linkOf(group)->title = atom;
  return 0;
}

uint32_t Edr_Internal_Obj_getLinkTitle(Edr_Object *group) { return isLinkGroup(group) ? linkOf(group)->title : 0; }

long Edr_Obj_setGroupLinkType(Edr *doc, Edr_Object *group, int32_t type) {
  return writeGroup(doc, group, [&](Edr_GroupData *) { return Edr_Internal_Obj_setLinkType(group, type); });
}

long Edr_Obj_getGroupLinkType(Edr *doc, Edr_Object *group, int32_t *type) {
  if (type == nullptr) return edr_err::kBadArgument;
  *type = 0;
  return readGroup(doc, group, [&](Edr_GroupData *) {
    *type = Edr_Internal_Obj_getLinkType(group);
    return 0L;
  });
}

long Edr_Obj_setGroupLinkSheet(Edr *doc, Edr_Object *group, Edr_StyleSheet *sheet) {
  return writeGroup(doc, group, [&](Edr_GroupData *) { return Edr_Internal_Obj_setLinkSheet(group, sheet); });
}

long Edr_Obj_getGroupLinkSheet(Edr *doc, Edr_Object *group, Edr_StyleSheet **sheet) {
  if (sheet == nullptr) return edr_err::kBadArgument;
  *sheet = nullptr;
  const Edr_StyleServices *s = EDR_SERVICE(style);
  return readGroup(doc, group, [&](Edr_GroupData *) {
    *sheet = Edr_Internal_Obj_getLinkSheet(group);
    // The reference is added while the read lock still keeps the sheet attached to the group. The
    // caller owns that reference and must release it.
    if (*sheet != nullptr && s && s->sheetCreateReference) s->sheetCreateReference(*sheet);
    return 0L;
  });
}

long Edr_Obj_setGroupLinkTitle(Edr *doc, Edr_Object *group, const char16_t *title) {
  if (doc == nullptr || group == nullptr || title == nullptr) return edr_err::kBadState;
  return writeGroup(doc, group,
                    [&](Edr_GroupData *) { return Edr_Internal_Obj_setLinkTitleFromString(doc, group, title); });
}

long Edr_Obj_getGroupLinkTitle(Edr *doc, Edr_Object *group, uint32_t *atom) {
  if (atom == nullptr) return edr_err::kBadArgument;
  *atom = 0;
  return readGroup(doc, group, [&](Edr_GroupData *) {
    *atom = Edr_Internal_Obj_getLinkTitle(group);
    return 0L;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Custom attributes and visibility.

namespace {

// Carries the caller's callback and its data through the single pointer that List_enumerate passes
// on.
struct AttributeWalk {
  Edr_AttributeCallback callback;
  void *data;
};

int32_t visitAttribute(List_Item *item, void *walkData) {
  AttributeWalk *walk = static_cast<AttributeWalk *>(walkData);
  const Edr_AttributeItem *a = static_cast<const Edr_AttributeItem *>(List_getData(item));
  // Entries with a non-zero kind do not hold a string value, so they are passed over and the walk
  // goes on.
  if (a == nullptr || a->kind != 0) return 0;
  return walk->callback(walk->data, a->name, a->value) != 0 ? kListEnumerateStop : 0;
}

}  // namespace

// Walks customAttributes, a different list from the fullPropertyList behind the W3C property
// strings. The result is 0 even when the callback ends the walk early.
long Edr_enumerateObjectW3CPropertyStringsInternal(Edr *, Edr_Object *group, Edr_AttributeCallback callback,
                                                   void *data) {
  if (!edrIsGroup(group) || callback == nullptr) return 0;
  Edr_GroupOptional *x = edrGroupData(group)->extras;
  if (x == nullptr || x->customAttributes == nullptr) return 0;
  AttributeWalk walk{callback, data};
  List_enumerate(x->customAttributes, visitAttribute, &walk, nullptr);
  return 0;
}

void Edr_attributeDestroyCallback(void *item) {
  Edr_AttributeItem *a = static_cast<Edr_AttributeItem *>(item);
  if (a == nullptr) return;
  Pal_Mem_free(a->name);
  // The value is owned as a string for kind 0 alone; for other kinds it is left untouched.
  if (a->kind == 0) Pal_Mem_free(a->value);
  Pal_Mem_free(a);
}

// List search test in which 0 means a match. Names compare without regard to case, so "Title"
// finds "title". An item or key without a name matches nothing. The key is a whole
// Edr_AttributeItem of which just the name is read.
int32_t Edr_searchPropertyNode(const void *item, const void *key) {
  const Edr_AttributeItem *a = static_cast<const Edr_AttributeItem *>(item);
  const Edr_AttributeItem *b = static_cast<const Edr_AttributeItem *>(key);
  if (a == nullptr || b == nullptr || a->name == nullptr || b->name == nullptr) return 1;
  return ustrcasecmp(a->name, b->name) == 0 ? 0 : 1;
}

// Does its own locking instead of using writeGroup because it applies a different handle check.
// Without a style service a valid group gives success and nothing changes.
long Edr_Obj_setVisibility(Edr *doc, Edr_Object *group, int visible) {
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  err = group != nullptr ? Edr_Obj_handleValid(doc, group) : edr_err::kDeadHandle;
  const Edr_StyleServices *s = EDR_SERVICE(style);
  if (err == 0 && s && s->setVisibility) err = s->setVisibility(doc, group, visible);
  Edr_writeUnlockDocument(doc);
  return err;
}
