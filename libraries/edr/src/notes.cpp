// The document's footnotes and endnotes: the two record lists, the note groups that hold the notes' content,
// their anchor names with the links back from their number marks, and what layout and editing ask of them.
#include "edr/notes.h"

#include <cstring>

#include "document_internal.h"
#include "edr/annotations.h"
#include "edr/dump.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "pal/arraylist.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "record_index.h"
#include "services_internal.h"
#include "text/ustrdict.h"
#include "url/url.h"

// A record belongs to its list, whose destroy function frees the two strings and releases the
// group. The indexes only point to it.
struct Edr_NoteRecord {
  // Kept because destroyRecord receives nothing but the record and needs the document to release
  // the group.
  Edr *document;
  int32_t id;
  Edr_Object *group;  // counted: the record keeps its detached note group alive
  int32_t type;
  // Set only for a normal note whose content is a group, otherwise null.
  char16_t *anchorName;
  // Null until a number string is set, and null again when it is set to null.
  char16_t *numberString;
  // Starts as 0 from the calloc. It selects the section group that is marked when the note's
  // content has changed.
  int32_t section;
  uint32_t serial;  // what sets the record's anchor name apart from every other live note's
};

// One holder per document and kind, created when the first note of that kind is added. The list
// owns the records and sets their order, while the two indexes serve lookups by id and by note
// group.
struct Edr_NoteList {
  ArrayListPtr *records = nullptr;
  // Goes up for each record made and is not taken back when adding fails or a note is removed, so
  // a later note does not inherit an earlier one's anchor name.
  uint32_t nextSerial = 0;
  Edr_RecordIndex<int32_t, Edr_NoteRecord> byId;
  Edr_RecordIndex<const Edr_Object *, Edr_NoteRecord> byGroup;
};

namespace {

constexpr long kNoMemory = edr_err::kNoMemory;
constexpr long kNoRecord = edr_err::kBadState;
constexpr long kBadArgument = edr_err::kBadArgument;
constexpr int32_t kListSize = 4;
constexpr int32_t kListGrowth = 4;
// The string of a group that nameNote sets to the anchor name.
constexpr int kWhichName = 1;
constexpr char16_t kPlaceholder = 0xFFFD;
constexpr char16_t kParagraphMark = 0x2029;

// Selects the list, group types, style property and number display below, so that endnotes and
// footnotes share one implementation and the public functions only pass the kind.
enum Kind { kEndnote, kFootnote };

// Returns a reference to the document's own pointer, so that ensureList can store a new holder
// through it.
Edr_NoteList *&holderOf(Edr *doc, Kind kind) { return kind == kEndnote ? doc->endnotes : doc->footnotes; }
// The group around a note's content has this type. The group in the text that refers to the note
// has the type from referenceGroupType.
uint32_t noteGroupType(Kind kind) { return kind == kEndnote ? Edr_Note_EndnoteGroup : Edr_Note_FootnoteGroup; }
uint32_t referenceGroupType(Kind kind) {
  return kind == kEndnote ? Edr_Note_EndnoteReferenceGroup : Edr_Note_FootnoteReferenceGroup;
}
int32_t referenceProperty(Kind kind) {
  return kind == kEndnote ? Edr_Style_PropertyType_WenaxEndnoteReferenceId
                          : Edr_Style_PropertyType_WenaxFootnoteReferenceId;
}
uint16_t numberDisplay(Kind kind) {
  return kind == kEndnote ? Edr_Style_PropertyValue_WenaxEndnoteNumber : Edr_Style_PropertyValue_WenaxFootnoteNumber;
}

// The list's destroy function: the caller holds the write lock or the document is being torn down.
void destroyRecord(void *item) {
  auto *r = static_cast<Edr_NoteRecord *>(item);
  if (r == nullptr) return;
  if (Edr_Object *g = r->group) {
    // A note group is detached, so it is on the unattached list already unless editing placed it; when the
    // document goes, both are freed anyway.
    if ((Edr_Object_loadHeader(g) & edr_hdr::kBeingDestroyed) == 0 && g->parent != nullptr &&
        !r->document->beingDestroyed)
      Edr_moveToUnattached(r->document, g, g);
    // Gives back the reference that Edr_Note_addNote claimed. It comes after the move, which still
    // needs the group.
    Edr_Object_releaseReference(r->document, g);
  }
  Pal_Mem_free(r->numberString);
  Pal_Mem_free(r->anchorName);
  Pal_Mem_free(r);
}

// Null as long as no note of the kind has been added, which callers treat as an empty list.
ArrayListPtr *listOf(Edr *doc, Kind kind) {
  Edr_NoteList *holder = holderOf(doc, kind);
  return holder != nullptr ? holder->records : nullptr;
}

Edr_NoteRecord *recordAt(ArrayListPtr *list, int32_t i) {
  void *item = nullptr;
  ArrayListPtr_get(list, i, &item);
  return static_cast<Edr_NoteRecord *>(item);
}

// An id names the first record added with it.
Edr_NoteRecord *findById(Edr *doc, Kind kind, int32_t id) {
  Edr_NoteList *holder = holderOf(doc, kind);
  return holder != nullptr ? holder->byId.find(id) : nullptr;
}

Edr_NoteRecord *findByGroup(Edr *doc, Kind kind, const Edr_Object *group) {
  Edr_NoteList *holder = holderOf(doc, kind);
  return holder != nullptr && group != nullptr ? holder->byGroup.find(group) : nullptr;
}

// Compares addresses, not ids, so that removing a record cannot hit another one with the same id.
// 0 means a match.
int32_t matchRecord(const void *key, const void *stored) { return key == stored ? 0 : 1; }

// These two read a record's key for the indexes, whose remove is given them together with the
// record list.
int32_t idOf(const Edr_NoteRecord *r) { return r->id; }
const Edr_Object *groupOf(const Edr_NoteRecord *r) { return r->group; }

// Takes the record out of the indexes (before the list or on its way into it failing).
void unindexRecord(Edr_NoteList *holder, Edr_NoteRecord *r) {
  holder->byId.remove(r->id, r, holder->records, idOf);
  // A record without a group was never put in byGroup, matching the test in indexRecord.
  if (r->group != nullptr) holder->byGroup.remove(r->group, r, holder->records, groupOf);
}

// Indexes a record of the list; 1 when memory runs out, with nothing indexed.
long indexRecord(Edr_NoteList *holder, Edr_NoteRecord *r) {
  long err = holder->byId.add(r->id, r);
  if (err == 0 && r->group != nullptr) {
    err = holder->byGroup.add(r->group, r);
    if (err != 0) holder->byId.remove(r->id, r, holder->records, idOf);
  }
  return err;
}

// Takes the record out of the indexes and the list, which destroys it; the caller holds the write lock.
void removeRecord(Edr_NoteList *holder, Edr_NoteRecord *r) {
  // The indexes come first: removing from the list frees the record, and its id and group are the
  // keys needed to find its index entries.
  unindexRecord(holder, r);
  ArrayListPtr_remove(holder->records, matchRecord, r);
}

// Can be called again after a failure: a holder that was made without its list is kept, and the
// next call only creates the list. The holder is built by placement new in Pal_Mem memory, so
// Edr_Internal_finaliseNotes has to run its destructor by hand.
long ensureList(Edr *doc, Kind kind) {
  Edr_NoteList *&holder = holderOf(doc, kind);
  if (holder == nullptr) {
    void *memory = Pal_Mem_malloc(sizeof(Edr_NoteList));
    if (memory == nullptr) return kNoMemory;
    holder = new (memory) Edr_NoteList();
  }
  if (holder->records == nullptr && ArrayListPtr_create(kListSize, kListGrowth, destroyRecord, &holder->records) != 0)
    return kNoMemory;
  return 0;
}

// Visits the object and everything below it in document order until visit answers true; the caller holds a
// lock. The walk follows parent links back, so that no depth of nesting costs stack.
template <class Fn>
Edr_Object *walk(Edr_Object *top, Fn visit) {
  Edr_Object *cur = top;
  for (;;) {
    // An object is tested before its children, so the answer is the first match in document order.
    if (visit(cur)) return cur;
    if (edrIsGroup(cur) && edrGroupData(cur)->firstChild != nullptr) {
      cur = edrGroupData(cur)->firstChild;
      continue;
    }
    for (;;) {
      // Tested before the sibling step, so the walk never leaves top for the objects that follow
      // it.
      if (cur == top) return nullptr;
      if (cur->next != nullptr) {
        cur = cur->next;
        break;
      }
      cur = cur->parent;
    }
  }
}

// Answers 0 for an object that is not a group, so callers can compare types without testing for a
// group first.
uint32_t typeOf(const Edr_Object *obj) { return edrIsGroup(obj) ? edrGroupData(obj)->groupType : 0; }

// The note's own number mark: the first run that is the only child-holder of one character or styled as
// the note's number, and that opens its parent.
Edr_Object *findNumberMark(Edr *doc, Edr_Object *content, Kind kind) {
  return walk(content, [&](Edr_Object *o) {
    // All of these must hold for either kind of mark: a number mark group, exactly one child, and
    // first in its parent.
    if (!edrIsGroup(o) || typeOf(o) != Edr_Note_NumberMarkGroup || Edr_Object_countChildren(o) != 1 ||
        !Edr_Object_isFirstChild(o))
      return false;
    uint16_t display = 0;
    Edr_Obj_Internal_getStyleValue(doc, o, Edr_Style_PropertyType_Display, &display);
    // The display style settles it alone. Without it, the only child must be a text object of
    // exactly one character.
    if (display == numberDisplay(kind)) return true;
    Edr_Object *child = edrGroupData(o)->firstChild;
    return edrTypeOf(child) == Edr_ObjectType_Text && Edr_getTextData(child)->count == 1;
  });
}

// Names a normal note's content after the record and links its number mark back to the reference; the
// caller holds the write lock.
long nameNote(Edr *doc, Edr_NoteRecord *r, Kind kind, Edr_Object *content) {
  char name[Edr_Note_MaxAnchorName + 1];
  // Serial 10 and id 18 of a footnote give a-footnote-12, since both numbers are in hexadecimal.
  // The two kinds count their serials separately, so the word in the middle is what keeps a
  // footnote and an endnote with equal numbers apart.
  usnprintfchar(name, sizeof name, "%x-%s-%x", r->serial, kind == kEndnote ? "endnote" : "footnote",
                static_cast<uint32_t>(r->id));
  // Stored in the record at once, so that destroyRecord frees it if a later step fails.
  r->anchorName = ustrdupchar(name);
  if (r->anchorName == nullptr || doc->dictionary == nullptr) return kNoMemory;
  uint32_t atom = Ustrdict_addString(doc->dictionary, r->anchorName);
  if (atom == 0) return kNoMemory;
  long err = Edr_Internal_Obj_setGroupString(doc, content, kWhichName, atom);
  if (err != 0) return err;
  Edr_Object *mark = findNumberMark(doc, content, kind);
  // A note without a number mark is accepted: its content is named but gets no link back.
  if (mark == nullptr) return 0;
  // For the name a-footnote-12 the link goes to #back_from_a-footnote-12.
  pal::MemPtr<char16_t> target(ustrconcat(u"#back_from_", r->anchorName, nullptr));
  if (!target) return kNoMemory;
  Url *url = Url_create(target.get());
  if (url == nullptr) return kNoMemory;
  err = Edr_Internal_Obj_setHyperlink(doc, mark, url, 0);
  Url_destroy(url);
  return err;
}

// Builds the record, wraps the content in a new unattached note group, names normal notes, and
// only then enters the record in the indexes and the list. Null content is allowed and gives a
// record without a group. The write lock is held throughout, so no reader holding the lock sees a
// half-made note.
long Edr_Note_addNote(Edr *doc, Kind kind, int32_t id, int32_t type, Edr_Object *content) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  if (long err = ensureList(doc, kind); err != 0) return err;
  Edr_NoteList *holder = holderOf(doc, kind);
  // Zeroed memory matters: destroyRecord may run after any later failure and relies on unset
  // pointers being null.
  auto *r = static_cast<Edr_NoteRecord *>(Pal_Mem_calloc(1, sizeof(Edr_NoteRecord)));
  if (r == nullptr) return kNoMemory;
  r->document = doc;
  r->id = id;
  r->type = type;
  r->serial = holder->nextSerial++;
  long err = 0;
  Edr_Object *group = nullptr;
  if (content != nullptr) {
    err = Edr_Object_createGroup(doc, &group, noteGroupType(kind));
    // The group joins the document's unattached objects, not its tree, so the note's content does
    // not appear among the root's descendants.
    if (err == 0) err = Edr_insertObjectInternal(doc, nullptr, Edr_InsertPosition_Unattached, group, group, 1, nullptr);
    if (err != 0) {
      Pal_Mem_free(group);
      group = nullptr;
    }
    // Done while content is still outside the group. Both the anchor name and the search for the
    // mark apply to content itself, not to the note group around it.
    if (err == 0 && type == Edr_Note_Normal && edrIsGroup(content)) err = nameNote(doc, r, kind, content);
    if (err == 0)
      err = Edr_insertObjectInternal(doc, group, Edr_InsertPosition_LastChild, content, nullptr, 0, nullptr);
    if (err == 0) err = Edr_Object_claimReference(doc, group);
    // Set only after the claim has succeeded, because destroyRecord releases whatever group the
    // record holds.
    if (err == 0) r->group = group;
  }
  if (err == 0) err = indexRecord(holder, r);
  // Indexed first and listed last. If the list cannot grow, the index entries are taken back, or
  // they would point to the record that is freed below.
  if (err == 0 && ArrayListPtr_add(holder->records, r) != 0) {
    unindexRecord(holder, r);
    err = kNoMemory;
  }
  if (err != 0) {
    // A group the record never took goes with the other unheld objects.
    destroyRecord(r);
    return err;
  }
  return 0;
}

// An unknown id is not an error: nothing is removed, the manager is notified all the same, and the
// result is 0.
long removeNote(Edr *doc, Kind kind, int32_t id) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  if (Edr_NoteRecord *r = findById(doc, kind, id)) removeRecord(holderOf(doc, kind), r);
  // Unlocked by hand so that the manager is notified without the write lock being held.
  lock.unlock();
  edrNotifyManager(doc);
  return 0;
}

int32_t countNotes(Edr *doc, Kind kind, bool normalOnly) {
  if (doc == nullptr) return 0;
  ArrayListPtr *list = listOf(doc, kind);
  if (list == nullptr) return 0;
  if (!normalOnly) return list->count;
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; i++)
    if (Edr_NoteRecord *r = recordAt(list, i); r != nullptr && r->type == Edr_Note_Normal) n++;
  return n;
}

// The callback can end the run in two ways: a result other than 0, which is passed on to the
// caller, or setting stop, which ends it with the result 0. A document without notes of the kind
// gives 0 with no call.
long enumerateNotes(Edr *doc, Kind kind, Edr_NoteEnumerateFn callback, void *data) {
  if (doc == nullptr || callback == nullptr) return kBadArgument;
  ArrayListPtr *list = listOf(doc, kind);
  long result = 0;
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    int stop = 0;
    result = callback(recordAt(list, i), &stop, data);
    if (result != 0 || stop) break;
  }
  return result;
}

// Looks up the record and runs fn on it under the read lock, returning what fn returns. fn is not
// called for an id without a record, which gives kNoRecord.
template <class Fn>
long readNote(Edr *doc, Kind kind, int32_t id, Fn fn) {
  if (doc == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  Edr_NoteRecord *r = findById(doc, kind, id);
  return r != nullptr ? fn(r) : kNoRecord;
}

long copyString(const char16_t *text, char16_t **out) {
  *out = nullptr;
  // A string that was never set is a success with null output, so callers can tell it from a
  // memory shortage.
  if (text == nullptr) return 0;
  *out = ustrdup(text);
  return *out != nullptr ? 0 : kNoMemory;
}

// The text of every text object below the group, placeholders left out and paragraph marks written as the
// line ending; the caller holds a lock.
long noteText(const Edr_NoteRecord *r, char16_t **text) {
  *text = nullptr;
  WenaxContext *ctx = r->document->context;
  // The line ending comes from the context's properties, with a default when none is set, and is
  // widened to UTF-16 below because the text is copied in that form.
  pal::MemPtr<char> ending8(Pal_Properties_getStringChar(ctx, ctx != nullptr ? ctx->properties : nullptr,
                                                         Edr_LineEndingKey, Edr_DefaultLineEnding));
  if (!ending8) return kNoMemory;
  pal::MemPtr<char16_t> ending(ustrdupchar(ending8.get()));
  if (!ending) return kNoMemory;
  size_t endingLength = ustrlen(ending.get());
  size_t length = 0;
  // Used twice, first to measure and then to write. The two passes must treat each character
  // alike, or the buffer would not fit. A record without a group emits nothing and so gives an
  // empty string.
  auto eachUnit = [&](auto emit) {
    if (r->group == nullptr) return;
    walk(r->group, [&](Edr_Object *o) {
      // The visitor answers false for every object, which keeps the walk going through the whole
      // group.
      if (edrTypeOf(o) != Edr_ObjectType_Text) return false;
      const Edr_TextData *t = Edr_getTextData(o);
      for (int64_t i = 0; i < t->count; i++) emit(t->characters[i]);
      return false;
    });
  };
  eachUnit([&](char16_t c) {
    if (c == kParagraphMark)
      length += endingLength;
    else if (c != kPlaceholder)
      length++;
  });
  // With a two-character line ending, the units a, b, U+2029, c, U+FFFD need 2 + 2 + 1 = 5, so 6
  // are allocated with the terminator.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (out == nullptr) return kNoMemory;
  size_t n = 0;
  eachUnit([&](char16_t c) {
    if (c == kParagraphMark) {
      std::memcpy(out + n, ending.get(), endingLength * sizeof(char16_t));
      n += endingLength;
    } else if (c != kPlaceholder) {
      out[n++] = c;
    }
  });
  out[n] = 0;
  *text = out;
  return 0;
}

// The note group of the kind that holds the object, or none; the caller holds a lock.
Edr_Object *noteGroupAround(Edr_Object *object, Kind kind) {
  for (Edr_Object *o = object; o != nullptr; o = o->parent)
    if (typeOf(o) == noteGroupType(kind)) return o;
  return nullptr;
}

// True for the note group itself and for anything inside it. The id comes from the record of that
// group. If no record has the group, the answer is still 1 and id stays Edr_Note_NoId.
int objectIsNote(Edr *doc, Edr_Object *object, Kind kind, int32_t *id) {
  if (id != nullptr) *id = Edr_Note_NoId;
  if (doc == nullptr || object == nullptr) return 0;
  Edr_Object *group = noteGroupAround(object, kind);
  if (group == nullptr) return 0;
  if (id != nullptr)
    if (const Edr_NoteRecord *r = findByGroup(doc, kind, group)) *id = r->id;
  return 1;
}

int objectIsReference(Edr *doc, Edr_Object *object, Kind kind, int32_t *id) {
  if (id != nullptr) *id = Edr_Note_NoId;
  if (doc == nullptr || object == nullptr) return 0;
  Edr_Object *group = nullptr;
  // The search starts at the object and stops at the nearest reference group above it.
  for (Edr_Object *o = object; o != nullptr && group == nullptr; o = o->parent)
    if (typeOf(o) == referenceGroupType(kind)) group = o;
  if (group == nullptr) return 0;
  Edr_Object *first = edrGroupData(group)->firstChild;
  int32_t number = 0;
  // The id is read from the style of the group's first child and not looked up among the records,
  // so it may name a note that does not exist. Without that property the answer is still 1, with
  // Edr_Note_NoId.
  if (id != nullptr && edrIsGroup(first) &&
      Edr_Obj_Internal_getStyleNumber(doc, first, referenceProperty(kind), &number))
    *id = number;
  return 1;
}

// Goes on after the first changed note, because the section of each changed note has to be marked,
// not just one.
int detectChanged(Edr *doc, Kind kind) {
  ArrayListPtr *list = listOf(doc, kind);
  int any = 0;
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    Edr_NoteRecord *r = recordAt(list, i);
    if (r == nullptr || !Edr_detectChangedGroups(r->group)) continue;
    any = 1;
    // The note group is detached, so a change in it does not lie below its section. The mark set
    // here carries it over to the section the note was assigned to.
    if (Edr_Object *s = Edr_Object_getSectionGroup(doc, r->section)) Edr_Object_setHeaderBits(s, edr_hdr::kChanged);
  }
  return any;
}

// The record whose group is the object or the object's next sibling, of a normal note.
bool editableIn(Edr *doc, Kind kind, Edr_Object *object) {
  const Edr_NoteRecord *r = findByGroup(doc, kind, object);
  // The look at the next sibling serves an anchor group that stands directly in front of a note
  // group, which Edr_Obj_isEditableNote also lets through.
  if (r == nullptr && object->next != nullptr) r = findByGroup(doc, kind, object->next);
  return r != nullptr && r->type == Edr_Note_Normal;
}

}  // namespace

// ---- Per kind ----------------------------------------------------------------------------------------------

long Edr_Note_addEndnote(Edr *doc, int32_t id, int32_t type, Edr_Object *content) {
  return Edr_Note_addNote(doc, kEndnote, id, type, content);
}
long Edr_Note_addFootnote(Edr *doc, int32_t id, int32_t type, Edr_Object *content) {
  return Edr_Note_addNote(doc, kFootnote, id, type, content);
}
long Edr_Note_removeEndnoteById(Edr *doc, int32_t id) { return removeNote(doc, kEndnote, id); }
long Edr_Note_removeFootnoteById(Edr *doc, int32_t id) { return removeNote(doc, kFootnote, id); }
// These two count records of every type. The normal variants below leave out records whose type is
// not Edr_Note_Normal.
int32_t Edr_Note_endnoteCount(Edr *doc) { return countNotes(doc, kEndnote, false); }
int32_t Edr_Note_footnoteCount(Edr *doc) { return countNotes(doc, kFootnote, false); }
int32_t Edr_Note_normalEndnoteCount(Edr *doc) { return countNotes(doc, kEndnote, true); }
int32_t Edr_Note_normalFootnoteCount(Edr *doc) { return countNotes(doc, kFootnote, true); }
long Edr_Note_endnoteEnumerate(Edr *doc, Edr_NoteEnumerateFn callback, void *data) {
  return enumerateNotes(doc, kEndnote, callback, data);
}
long Edr_Note_footnoteEnumerate(Edr *doc, Edr_NoteEnumerateFn callback, void *data) {
  return enumerateNotes(doc, kFootnote, callback, data);
}

namespace {

// Null stands for an unknown id as well as for a note without a group, since the error from
// readNote is dropped. No reference is claimed for the caller, unlike in
// Edr_Note_getGroupHandleFromRecord, so there is none to release.
Edr_Object *groupHandle(Edr *doc, Kind kind, int32_t id) {
  Edr_Object *group = nullptr;
  readNote(doc, kind, id, [&](Edr_NoteRecord *r) -> long {
    group = r->group;
    return 0;
  });
  return group;
}

// The output is cleared before the lookup, so it is null after any failure. On success the caller
// owns the string.
long content(Edr *doc, Kind kind, int32_t id, char16_t **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  return readNote(doc, kind, id, [&](Edr_NoteRecord *r) { return noteText(r, text); });
}

long anchorName(Edr *doc, Kind kind, int32_t id, char16_t **name) {
  if (name == nullptr) return kBadArgument;
  *name = nullptr;
  return readNote(doc, kind, id, [&](Edr_NoteRecord *r) { return copyString(r->anchorName, name); });
}

long setNumberString(Edr *doc, Kind kind, int32_t id, const char16_t *text) {
  if (doc == nullptr) return kBadArgument;
  Edr_NoteRecord *r = findById(doc, kind, id);
  if (r == nullptr) return kNoRecord;
  char16_t *copy = nullptr;
  // The copy is made before the old string is freed, so a memory shortage leaves the record as it
  // was. Null text makes a null copy and thereby clears the number string.
  if (long err = copyString(text, &copy); err != 0) return err;
  Pal_Mem_free(r->numberString);
  r->numberString = copy;
  return 0;
}

long numberString(Edr *doc, Kind kind, int32_t id, char16_t **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  return readNote(doc, kind, id, [&](Edr_NoteRecord *r) { return copyString(r->numberString, text); });
}

// The number is stored unchecked. detectChanged later looks up the section group and skips the
// marking if there is none.
long setSection(Edr *doc, Kind kind, int32_t id, int32_t section) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  Edr_NoteRecord *r = findById(doc, kind, id);
  if (r == nullptr) return kNoRecord;
  r->section = section;
  return 0;
}

long section(Edr *doc, Kind kind, int32_t id, int32_t *out) {
  if (out == nullptr) return kBadArgument;
  return readNote(doc, kind, id, [&](Edr_NoteRecord *r) -> long {
    *out = r->section;
    return 0;
  });
}

// Runs one of the Edr_Object_ tests under the read lock. The id is preset here as well, since a
// null document returns before the test can do it.
int lockedIs(Edr *doc, Edr_Object *object, int32_t *id, int (*test)(Edr *, Edr_Object *, int32_t *)) {
  if (id != nullptr) *id = Edr_Note_NoId;
  if (doc == nullptr) return 0;
  DocReadLock lock(doc);
  return test(doc, object, id);
}

}  // namespace

Edr_Object *Edr_Note_getEndnoteGroupHandle(Edr *doc, int32_t id) { return groupHandle(doc, kEndnote, id); }
Edr_Object *Edr_Note_getFootnoteGroupHandle(Edr *doc, int32_t id) { return groupHandle(doc, kFootnote, id); }
// Returns the list's own record, which stays valid only until the note is removed or the list is
// finalised.
Edr_NoteRecord *Edr_Internal_endnoteRecordFromID(Edr *doc, int32_t id) {
  return doc != nullptr ? findById(doc, kEndnote, id) : nullptr;
}
Edr_NoteRecord *Edr_Internal_footnoteRecordFromID(Edr *doc, int32_t id) {
  return doc != nullptr ? findById(doc, kFootnote, id) : nullptr;
}
long Edr_Note_getEndnoteContent(Edr *doc, int32_t id, char16_t **text) { return content(doc, kEndnote, id, text); }
long Edr_Note_getFootnoteContent(Edr *doc, int32_t id, char16_t **text) { return content(doc, kFootnote, id, text); }
long Edr_Note_getEndnoteAnchorName(Edr *doc, int32_t id, char16_t **name) {
  return anchorName(doc, kEndnote, id, name);
}
long Edr_Note_getFootnoteAnchorName(Edr *doc, int32_t id, char16_t **name) {
  return anchorName(doc, kFootnote, id, name);
}
long Edr_Note_setEndnoteNumberString(Edr *doc, int32_t id, const char16_t *text) {
  return setNumberString(doc, kEndnote, id, text);
}
long Edr_Note_setFootnoteNumberString(Edr *doc, int32_t id, const char16_t *text) {
  return setNumberString(doc, kFootnote, id, text);
}
long Edr_Note_getEndnoteNumberString(Edr *doc, int32_t id, char16_t **text) {
  return numberString(doc, kEndnote, id, text);
}
long Edr_Note_getFootnoteNumberString(Edr *doc, int32_t id, char16_t **text) {
  return numberString(doc, kFootnote, id, text);
}
long Edr_Note_setEndnoteSection(Edr *doc, int32_t id, int32_t s) { return setSection(doc, kEndnote, id, s); }
long Edr_Note_setFootnoteSection(Edr *doc, int32_t id, int32_t s) { return setSection(doc, kFootnote, id, s); }
long Edr_Note_getEndnoteSection(Edr *doc, int32_t id, int32_t *s) { return section(doc, kEndnote, id, s); }
long Edr_Note_getFootnoteSection(Edr *doc, int32_t id, int32_t *s) { return section(doc, kFootnote, id, s); }

// The Edr_Object_ tests take no lock and suit callers that already hold one. The Edr_Obj_ forms go
// through lockedIs.
int Edr_Object_isEndnote(Edr *doc, Edr_Object *object, int32_t *id) { return objectIsNote(doc, object, kEndnote, id); }
int Edr_Object_isFootnote(Edr *doc, Edr_Object *object, int32_t *id) {
  return objectIsNote(doc, object, kFootnote, id);
}
int Edr_Obj_isEndnote(Edr *doc, Edr_Object *object, int32_t *id) {
  return lockedIs(doc, object, id, Edr_Object_isEndnote);
}
int Edr_Obj_isFootnote(Edr *doc, Edr_Object *object, int32_t *id) {
  return lockedIs(doc, object, id, Edr_Object_isFootnote);
}
int Edr_Object_isEndnoteReference(Edr *doc, Edr_Object *object, int32_t *id) {
  return objectIsReference(doc, object, kEndnote, id);
}
int Edr_Object_isFootnoteReference(Edr *doc, Edr_Object *object, int32_t *id) {
  return objectIsReference(doc, object, kFootnote, id);
}
int Edr_Obj_isEndnoteReference(Edr *doc, Edr_Object *object, int32_t *id) {
  return lockedIs(doc, object, id, Edr_Object_isEndnoteReference);
}
int Edr_Obj_isFootnoteReference(Edr *doc, Edr_Object *object, int32_t *id) {
  return lockedIs(doc, object, id, Edr_Object_isFootnoteReference);
}

// ---- Shared ------------------------------------------------------------------------------------------------

long Edr_Note_getGroupHandleFromRecord(const Edr_NoteRecord *record, Edr_Object **group) {
  if (group == nullptr) return kBadArgument;
  *group = nullptr;
  if (record == nullptr) return kNoRecord;
  // A note added without content is a success with a null group, so the caller must check the
  // group as well as the result.
  if (record->group == nullptr) return 0;
  // The caller gets a reference of its own and must release it. The output is set only if the
  // claim succeeds.
  long err = Edr_Object_claimReference(record->document, record->group);
  if (err == 0) *group = record->group;
  return err;
}

long Edr_Note_getSectionFromRecord(const Edr_NoteRecord *record, int32_t *section) {
  if (record == nullptr || section == nullptr) return kBadArgument;
  *section = record->section;
  return 0;
}

long Edr_Note_getTypeFromRecord(const Edr_NoteRecord *record, int32_t *type) {
  if (record == nullptr || type == nullptr) return kBadArgument;
  *type = record->type;
  return 0;
}

long Edr_Note_getIdFromRecord(const Edr_NoteRecord *record, int32_t *id) {
  if (record == nullptr || id == nullptr) return kBadArgument;
  *id = record->id;
  return 0;
}

long Edr_Note_getContentFromRecord(const Edr_NoteRecord *record, char16_t **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  if (record == nullptr) return kNoRecord;
  // No lock is taken here, so the caller must already hold one, as noteText requires.
  return noteText(record, text);
}

int Edr_Obj_isEditableNote(Edr *doc, Edr_Object *object) {
  if (doc == nullptr || object == nullptr) return 0;
  DocReadLock lock(doc);
  uint32_t type = typeOf(object);
  // Other types are turned away before any lookup, even if a note group happens to be their next
  // sibling.
  if (type != Edr_Note_EndnoteGroup && type != Edr_Note_FootnoteGroup && type != Edr_Note_AnchorGroup) return 0;
  return editableIn(doc, kEndnote, object) || editableIn(doc, kFootnote, object);
}

// Destroying the list comes first, since it runs destroyRecord on the records, which releases
// their groups through the document. Then the holder goes, and whichever of the document's two
// fields held it is cleared. A null document skips only that last step.
void Edr_Internal_finaliseNotes(Edr *doc, Edr_NoteList *holder) {
  if (holder == nullptr) return;
  ArrayListPtr_destroy(&holder->records);
  holder->~Edr_NoteList();
  Pal_Mem_free(holder);
  if (doc != nullptr && doc->endnotes == holder) doc->endnotes = nullptr;
  if (doc != nullptr && doc->footnotes == holder) doc->footnotes = nullptr;
}

int Edr_Internal_detectChangedNotes(Edr *doc) {
  if (doc == nullptr) return 0;
  // Both kinds are checked before the results are joined. Joining the calls directly with || would
  // skip the footnotes whenever an endnote had changed, and their sections would stay unmarked.
  int endnotes = detectChanged(doc, kEndnote);
  int footnotes = detectChanged(doc, kFootnote);
  return endnotes || footnotes;
}

// Prints nothing, not even the heading, when there are no records.
void Edr_dumpNotes(FILE *output, Edr *, Edr_NoteList *holder) {
  if (holder == nullptr || holder->records == nullptr || holder->records->count == 0) return;
  ufprintfchar(output, "\nNotes:");
  for (int32_t i = 0; i < holder->records->count; i++) {
    const Edr_NoteRecord *r = recordAt(holder->records, i);
    if (r == nullptr) continue;
    ufprintfchar(output, "\n  Note %d", r->id);
    ufprintfchar(output, "\n    id          : %d", r->id);
    ufprintfchar(output, "\n    type        : %d", r->type);
    // A number string that was never set is printed as empty, since the format needs a string.
    ufprintfchar(output, "\n    numberText  : %S", r->numberString != nullptr ? r->numberString : u"");
    // A note without content has no group to dump, so its entry ends here.
    if (r->group == nullptr) continue;
    if (r->document != nullptr) {
      ufprintfchar(output, "\n    EDR group      :");
      Edr_dumpObject(output, r->document, r->group, 6, nullptr, 0, 0, 0);
    } else
      ufprintfchar(output, "\n *** WARNING: Edr not set");
  }
  ufprintfchar(output, "\n");
}
