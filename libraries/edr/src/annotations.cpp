// The document's annotations: their records and list, the indicator groups that place them in the tree, the
// markers those draw, and the accessors of every field.
#include "edr/annotations.h"

#include <cstring>

#include "document_internal.h"
#include "edr/docprops.h"
#include "edr/dump.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/trackchanges.h"
#include "pal/arraylist.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "record_index.h"
#include "services_internal.h"
#include "text/ustrdict.h"

// One annotation. The document's list owns the record, and most accessors find it by id through
// the index. It starts zero-filled, so a field that Edr_Annotation_add does not set reads as 0 or
// null.
struct Edr_AnnotationRecord {
  // Needed after creation too: the destroy function reads the document's teardown state through
  // it, and the author name and line ending are looked up through its context.
  Edr *document;
  // Set once when the record is added. The index is keyed by it, so changing it later would leave
  // the index entry under the old number.
  int32_t id;
  int32_t section;
  uint32_t subtype;
  Edr_Object *indicator;  // not counted: the group lives in the tree or on the unattached list
  // A number in the context's author dictionary rather than a name; authorName turns it into text
  // each time it is asked for.
  int32_t author;
  // NULL until content is set. The readers turn NULL into an empty string, so callers cannot tell
  // no content from empty content.
  char *content;  // LF line ends
  // The bytes of the content before its terminator, and the bytes held for it: a comment read piece by piece
  // grows in amortised steps instead of being measured and copied again for every piece.
  size_t contentLength;
  // Can exceed contentLength + 1, both after doubling and after CR LF pairs shrink to LF. It is 0
  // exactly when content is NULL.
  size_t contentCapacity;
  // 16.16 fixed point, as the dump's division by 65536 shows. It stays 0 until a position is set,
  // and Edr_Annotation_PopupPlaced tells whether popup values were ever given.
  int32_t popupX;
  int32_t popupY;
  int32_t popupWidth;
  int32_t popupHeight;
  // Owned by the record. It is released by agentDataDestroy, or by Pal_Mem_free when no such
  // function is set, so data without a destroy function has to come from the Pal_Mem allocator.
  void *agentData;
  struct tm timestamp;
  Edr_AnnotationAgentDataDestroyFn agentDataDestroy;
  // Both colours are kept as 0xRRGGBBAA and converted only when a path or style is built from
  // them.
  uint32_t fillColour;
  uint32_t lineColour;
  int32_t lineWidth;
  // A set of Edr_Annotation_ bits, eight at most. Edr_Annotation_add sets the persistent,
  // timestamp and ink bits, and the setters change the others.
  uint8_t flags;
};

struct Edr_AnnotationList {
  // Owns the records: removing one, or destroying the list, runs destroyRecord on it.
  ArrayListPtr *records = nullptr;
  // Points at the same records without owning them. Index and list change together under the write
  // lock, or a lookup could hand out a freed record.
  Edr_RecordIndex<int32_t, Edr_AnnotationRecord> byId;
};

namespace {

constexpr long kNoMemory = edr_err::kNoMemory;
// Returned for an id without a record, and also by accessors whose record exists but lacks the
// indicator or path asked for.
constexpr long kNoRecord = edr_err::kBadState;
constexpr long kBadArgument = edr_err::kBadArgument;
constexpr int32_t kListSize = 4;
constexpr int32_t kListGrowth = 4;
constexpr int32_t kWordmlDocType = 330;
constexpr uint32_t kPictureGroupType = 12;
// The marker: a rounded speech bubble (Office Art shape 62) an eighth of an inch square.
constexpr int32_t kMarkerShape = 62;
constexpr int32_t kMarkerSize = 8192;
constexpr int32_t kPathResolution = 0x10000;
constexpr uint32_t kMarkerStroke = 0x202020FFu;
constexpr int32_t kMarkerStrokeWidth = 1000;
constexpr uint8_t kIndicatorStrokeFlags = 40;
// Room for the longest usual text, dd/mm/yyyy hh:mm:ss, which is 10 + 1 + 8 = 19 characters and a
// terminator, 20 bytes in all.
constexpr size_t kTimestampLength = 24;

// ---- Records -----------------------------------------------------------------------------------------------

void destroyAgentData(Edr_AnnotationRecord *r) {
  if (r->agentData == nullptr) return;
  if (r->agentDataDestroy != nullptr)
    r->agentDataDestroy(r->agentData);
  else
    Pal_Mem_free(r->agentData);
  // Cleared so that a second call, for instance when a replaced value was null and the record goes
  // later, finds nothing to destroy.
  r->agentData = nullptr;
}

// The list's destroy function: the caller holds the write lock or the document is being torn down.
void destroyRecord(void *item) {
  // Also called directly by Edr_Annotation_add for a record that never reached the list, so the
  // indicator may be missing, or made but not yet placed anywhere.
  auto *r = static_cast<Edr_AnnotationRecord *>(item);
  if (r == nullptr) return;
  Pal_Mem_free(r->content);
  destroyAgentData(r);
  if (Edr_Object *g = r->indicator) {
    // The group no longer names a record; unless it is already going, purging takes it. When the document
    // goes, the tree and the unattached list are freed anyway.
    edrGroupData(g)->managerData = nullptr;
    if ((Edr_Object_loadHeader(g) & edr_hdr::kBeingDestroyed) == 0 && !r->document->beingDestroyed)
      Edr_moveToUnattached(r->document, g, g);
  }
  Pal_Mem_free(r);
}

ArrayListPtr *listOf(Edr *doc) { return doc->annotations != nullptr ? doc->annotations->records : nullptr; }

Edr_AnnotationRecord *recordAt(ArrayListPtr *list, int32_t i) {
  // Starts as null, so an index for which the list supplies nothing gives a null record; most
  // loops over the list test for that.
  void *item = nullptr;
  ArrayListPtr_get(list, i, &item);
  return static_cast<Edr_AnnotationRecord *>(item);
}

// An id names the first record added with it.
Edr_AnnotationRecord *findById(Edr *doc, int32_t id) {
  return doc->annotations != nullptr ? doc->annotations->byId.find(id) : nullptr;
}

// Compares addresses, not ids: two records may carry the same id, and exactly the one passed in
// has to go. 0 means a match.
int32_t matchRecord(const void *key, const void *stored) { return key == stored ? 0 : 1; }

int32_t idOf(const Edr_AnnotationRecord *r) { return r->id; }

// Takes the record out of the index and the list, which destroys it; the caller holds the write lock.
void removeRecord(Edr *doc, Edr_AnnotationRecord *r) {
  ArrayListPtr *list = listOf(doc);
  // The index goes first, because the list's removal destroys the record and r->id could not be
  // read after it.
  doc->annotations->byId.remove(r->id, r, list, idOf);
  ArrayListPtr_remove(list, matchRecord, r);
}

long ensureList(Edr *doc) {
  if (doc->annotations == nullptr) {
    // Raw memory from the Pal allocator with the object constructed in place, since the index
    // member has a constructor. Edr_Internal_finaliseAnnotations undoes this with an explicit
    // destructor call and Pal_Mem_free.
    void *memory = Pal_Mem_malloc(sizeof(Edr_AnnotationList));
    if (memory == nullptr) return kNoMemory;
    doc->annotations = new (memory) Edr_AnnotationList();
  }
  // Tested apart from the holder: if creating the list failed earlier, the holder is still there
  // and the next call tries just the list again.
  if (doc->annotations->records == nullptr &&
      ArrayListPtr_create(kListSize, kListGrowth, destroyRecord, &doc->annotations->records) != 0)
    return kNoMemory;
  return 0;
}

// Makes layout redo the section; the caller holds the write lock.
void markSection(Edr *doc, int32_t section) {
  // A section number without a group is passed over silently, so callers need not check the number
  // first.
  if (Edr_Object *s = Edr_Object_getSectionGroup(doc, section)) Edr_Object_setHeaderBits(s, edr_hdr::kChanged);
}

// The configured text that stands for LF; a new copy.
char *lineEnding(Edr *doc) {
  WenaxContext *ctx = doc->context;
  return Pal_Properties_getStringChar(ctx, ctx != nullptr ? ctx->properties : nullptr, Edr_LineEndingKey,
                                      Edr_DefaultLineEnding);
}

char *copyText(const char *text) {
  // NULL is copied as an empty string, so a null result can only mean that memory ran out. Callers
  // that want to keep NULL, such as Edr_Annotation_setContent, test for it themselves.
  size_t n = text != nullptr ? std::strlen(text) : 0;
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (copy == nullptr) return nullptr;
  if (n > 0) std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

// CR LF and a lone CR become LF, in place; the length of what is left.
size_t normaliseLineEnds(char *text) {
  if (text == nullptr) return 0;
  // The write position never overtakes the read position, as the text can only shrink. For example
  // "a\r\nb\rc" has 6 characters and becomes "a\nb\nc" with 5, which is the length returned.
  char *out = text;
  for (const char *in = text; *in != 0; in++) {
    if (*in == '\r') {
      *out++ = '\n';
      // Skips the LF of a pair, which would otherwise produce a second line end. Reading in[1]
      // stays inside the text, because at worst it is the terminator.
      if (in[1] == '\n') in++;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
  return static_cast<size_t>(out - text);
}

// The stored text with every LF replaced by the configured line ending.
long contentWithLineEnding(const Edr_AnnotationRecord *r, char **text) {
  *text = nullptr;
  // Read from the settings at each call, so a changed line ending applies to content that is
  // already stored. The stored text itself keeps LF.
  pal::MemPtr<char> ending(lineEnding(r->document));
  if (!ending) return kNoMemory;
  const char *content = r->content != nullptr ? r->content : "";
  size_t endingLength = std::strlen(ending.get());
  // Starts at 1 for the terminator. With "a\nb" and a two-character ending the size is 1 + 1 + 2 +
  // 1 = 5 bytes, exactly what the copy loop below fills.
  size_t size = 1;
  for (const char *c = content; *c != 0; c++) size += *c == '\n' ? endingLength : 1;
  auto *out = static_cast<char *>(Pal_Mem_malloc(size));
  if (out == nullptr) return kNoMemory;
  char *o = out;
  for (const char *c = content; *c != 0; c++) {
    if (*c == '\n') {
      std::memcpy(o, ending.get(), endingLength);
      o += endingLength;
    } else {
      *o++ = *c;
    }
  }
  *o = 0;
  *text = out;
  return 0;
}

long authorName(const Edr_AnnotationRecord *r, char **author) {
  *author = TrackChanges_getAuthorName(r->document->context, r->author);
  // A number without a name gives an empty string rather than an error. Either way the caller owns
  // the result and frees it.
  if (*author == nullptr) *author = copyText("");
  return *author != nullptr ? 0 : kNoMemory;
}

// ---- Locked access by id -----------------------------------------------------------------------------------

template <class Fn>
long readRecord(Edr *doc, int32_t id, Fn fn) {
  if (doc == nullptr) return kBadArgument;
  // Held until fn returns, so fn may read the record freely but has to copy out whatever must
  // outlive the call. fn must not take the write lock.
  DocReadLock lock(doc);
  Edr_AnnotationRecord *r = findById(doc, id);
  return r != nullptr ? fn(r) : kNoRecord;
}

// A change under the write lock; with mark, the record's section is marked changed and the manager told.
template <class Fn>
long writeRecord(Edr *doc, int32_t id, bool mark, Fn fn) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  // The lock can be refused. In that case nothing was locked, and neither the list nor a record
  // may be touched.
  if (long err = lock.error(); err != 0) return err;
  Edr_AnnotationRecord *r = findById(doc, id);
  if (r == nullptr) return kNoRecord;
  long err = fn(r);
  if (err == 0 && mark) markSection(doc, r->section);
  // Unlocked by hand so that the manager is notified with the lock already released. A failed
  // change, or one made without mark, notifies nobody.
  lock.unlock();
  if (err == 0 && mark) edrNotifyManager(doc);
  return err;
}

long setFlag(Edr *doc, int32_t id, uint8_t bit, int on) {
  // Passes false for mark: changing a flag neither marks the section for layout nor wakes the
  // manager.
  return writeRecord(doc, id, false, [&](Edr_AnnotationRecord *r) -> long {
    r->flags = static_cast<uint8_t>(on ? r->flags | bit : r->flags & ~bit);
    return 0;
  });
}

long getFlag(Edr *doc, int32_t id, uint8_t bit, int *on) {
  // The result is cleared before the lookup, so an unknown id leaves 0 behind as well as returning
  // an error.
  if (on == nullptr) return kBadArgument;
  *on = 0;
  return writeRecord(doc, id, false, [&](Edr_AnnotationRecord *r) -> long {
    *on = (r->flags & bit) != 0;
    return 0;
  });
}

// ---- Indicators --------------------------------------------------------------------------------------------

long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  // The property is a local that is initialised, copied into the rule by the add call's own means
  // and destroyed on success and failure alike, so callers have just the rule to clean up.
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  long err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  long err = Edr_StyleRule_addProperty(rule, &p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// Makes the record's indicator group when it has none and hands it out claimed; the caller holds the write
// lock and places the group.
long createAnnotationIndicator(Edr *doc, Edr_AnnotationRecord *r, Edr_Object **out) {
  *out = nullptr;
  // The group is made once per record. Later calls skip to the claim at the end and hand out the
  // same group with one more reference.
  if (r->indicator == nullptr) {
    Edr_Object *group = nullptr;
    long err = Edr_Object_createGroup(doc, &group, 0);
    if (err != 0) return err;
    // Puts the new group on the unattached list until the caller places it. If that fails, nothing
    // refers to the group yet, so it is freed directly.
    err = Edr_insertObjectInternal(doc, nullptr, Edr_InsertPosition_Unattached, group, group, 1, nullptr);
    if (err != 0) {
      Pal_Mem_free(group);
      return err;
    }
    Edr_GroupData *g = edrGroupData(group);
    // Links group and record both ways, together with r->indicator below. The manager type set in
    // the header is what lets other code recognise the group and read managerData as an annotation
    // record.
    g->managerData = r;
    Edr_Object_storeHeader(group, (Edr_Object_loadHeader(group) & ~edr_hdr::kManagerMask) |
                                      (Edr_ManagerType_Annotation << edr_hdr::kManagerShift) | edr_hdr::kChanged);
    // Stored before the styling that may still fail: from here on destroyRecord knows the group
    // and detaches it when the record goes.
    r->indicator = group;
    // Word-processing layout places indicators inline; every other document shows them as blocks.
    if (Edr_Internal_docType(doc) != kWordmlDocType) {
      Edr_StyleRule *rule = nullptr;
      err = Edr_StyleRule_create(&rule);
      if (err == 0) err = addKeyword(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
      if (err == 0) {
        err = Edr_Internal_Obj_setGroupStyleRule(doc, group, edr_groupstyle::kInlineStyleRule, rule);
        // Cleared whatever the call returned, because the rule was handed over with it. The
        // destroy below then acts only on a rule that an earlier step left behind.
        rule = nullptr;
      }
      Edr_StyleRule_destroy(rule);
      if (err != 0) return err;
    }
  }
  // The reference is for the caller, who has to release it. The record's own pointer stays
  // uncounted.
  long err = Edr_Object_claimReference(doc, r->indicator);
  if (err == 0) *out = r->indicator;
  return err;
}

long indicatorOf(Edr *doc, Edr_AnnotationRecord *r, Edr_Object **group) {
  if (group == nullptr) return kBadArgument;
  *group = nullptr;
  // A write lock although this looks like a getter, because the group is created on the first
  // request.
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  return createAnnotationIndicator(doc, r, group);
}

Edr_Style_Color colourOf(uint32_t rgba) {
  // Takes the bytes from the top down, so 0x202020FF gives red, green and blue 0x20 with alpha
  // 0xFF.
  return Edr_Style_Color{static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                         static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
}

// 0xRRGGBBAA as a compact-path colour: red in the low byte, alpha in the high one.
uint32_t compactColour(uint32_t rgba) {
  // Reverses the four bytes: 0x11223344 becomes 0x44332211.
  return (rgba & 0xFFu) << 24 | ((rgba >> 8) & 0xFFu) << 16 | ((rgba >> 16) & 0xFFu) << 8 | rgba >> 24;
}

long addStyle(Edr *doc, Edr_Object *group, const Edr_Style_Property &p) {
  return Edr_Primitive_style(doc, group, Edr_InsertPosition_LastChild, nullptr, &p);
}

long styleColour(Edr *doc, Edr_Object *group, int32_t id, uint32_t rgba) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_Color c = colourOf(rgba);
  Edr_Style_setPropertyColor(&p, id, &c);
  long err = addStyle(doc, group, p);
  Edr_Style_destroyProperty(&p);
  return err;
}

// The first compact path under the indicator; the caller holds a lock.
Edr_Object *firstCompactPath(Edr_Object *group) {
  // Depth first in document order: a path nested in an earlier child group wins over one that is a
  // later direct child.
  for (Edr_Object *c = edrGroupData(group)->firstChild; c != nullptr; c = c->next) {
    if (edrTypeOf(c) == Edr_ObjectType_CompactPath) return c;
    if (edrIsGroup(c))
      if (Edr_Object *found = firstCompactPath(c)) return found;
  }
  return nullptr;
}

// Gives a pointer into the path object's shared data, with no copy and no reference. An unknown
// id, a missing indicator and an indicator without a path all give the same error.
long indicatorPath(Edr *doc, int32_t id, const Edr_CompactPathShared **out) {
  *out = nullptr;
  Edr_AnnotationRecord *r = findById(doc, id);
  if (r == nullptr || r->indicator == nullptr) return kNoRecord;
  Edr_Object *path = firstCompactPath(r->indicator);
  if (path == nullptr || Edr_getCompactPathData(path)->shared == nullptr) return kNoRecord;
  *out = Edr_getCompactPathData(path)->shared;
  return 0;
}

void formatTimestamp(const Edr_AnnotationRecord *r, char *buffer, size_t size) {
  // Without the flag the struct holds no meaningful time, so a fixed text takes its place.
  if ((r->flags & Edr_Annotation_TimestampSet) == 0) {
    usnprintfchar(buffer, size, "not set!");
    return;
  }
  const struct tm &t = r->timestamp;
  // struct tm counts months from 0 and years from 1900, hence the additions: tm_mon 0 prints as 01
  // and tm_year 100 as 2000.
  usnprintfchar(buffer, size, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec);
}

}  // namespace

// ---- Creation, removal, enumeration ------------------------------------------------------------------------

long Edr_Annotation_add(Edr *doc, int32_t section, uint32_t subtype, const char *author, const struct tm *timestamp,
                        int32_t *id, Edr_Object **indicator, void **agentData,
                        Edr_AnnotationAgentDataDestroyFn destroy) {
  if (indicator != nullptr) *indicator = nullptr;
  if (doc == nullptr || id == nullptr) return kBadArgument;
  {
    // A short lock of its own, ended by the scope. The record is then built and its author
    // registered without the tree lock, and the later part can rely on doc->annotations being
    // there.
    DocWriteLock lock(doc);
    if (long err = lock.error(); err != 0) return err;
    if (long err = ensureList(doc); err != 0) return err;
  }
  auto *r = static_cast<Edr_AnnotationRecord *>(Pal_Mem_calloc(1, sizeof(Edr_AnnotationRecord)));
  if (r == nullptr) return kNoMemory;
  r->document = doc;
  r->section = section;
  r->subtype = subtype;
  r->popupWidth = Edr_Annotation_DefaultPopupWidth;
  r->popupHeight = Edr_Annotation_DefaultPopupHeight;
  WenaxContext *ctx = doc->context;
  r->fillColour = Pal_Properties_getInt(ctx, ctx != nullptr ? ctx->properties : nullptr, Edr_Annotation_ColourKey,
                                        Edr_Annotation_DefaultFillColour);
  r->lineColour = Edr_Annotation_DefaultLineColour;
  r->lineWidth = Edr_Annotation_DefaultLineWidth;
  // Assigned, not combined: it must come before the timestamp and ink bits, which are added to it.
  r->flags = Edr_Annotation_Persistent;
  long err = TrackChanges_addAuthor(ctx, author, &r->author);
  if (err == 0) {
    if (timestamp != nullptr) {
      r->timestamp = *timestamp;
    } else {
      int64_t now = Pal_time(nullptr);
      // If the local time cannot be worked out, the struct is zeroed so that no partly filled time
      // is kept.
      if (Pal_localtime(&r->timestamp, &now) == nullptr) r->timestamp = {};
    }
    r->flags |= Edr_Annotation_TimestampSet;
    uint32_t ink = 0;
    // The subtype is a dictionary number, so it is compared with the number of "ink". When the
    // dictionary does not know that word, the annotation simply is not ink.
    if (Edr_Dict_findCharString(doc, "ink", &ink) == 0 && ink != 0 && subtype == ink) r->flags |= Edr_Annotation_Ink;
  }
  if (err != 0) {
    // Up to this point the agent data is still the caller's; destroying the record leaves it
    // alone.
    destroyRecord(r);
    return err;
  }
  if (agentData != nullptr) {
    // From here the record owns the data and the caller's pointer is null. If a later step fails,
    // the data is destroyed with the record, so the caller must not free it.
    r->agentData = *agentData;
    *agentData = nullptr;
  }
  r->agentDataDestroy = destroy;

  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) {
    destroyRecord(r);
    return err;
  }
  // The number: the next free one, or the caller's, which raises the counter past it.
  if (*id == -1) {
    // With a highest id of 4, passing -1 gives 5. Passing 9 instead keeps 9 and raises the counter
    // to 9, so the next -1 gives 10. A smaller explicit id leaves the counter alone.
    r->id = ++doc->annotationHighestId;
  } else {
    r->id = *id;
    if (doc->annotationHighestId < r->id) doc->annotationHighestId = r->id;
  }
  markSection(doc, section);
  Edr_Object *made = nullptr;
  if (indicator != nullptr) err = createAnnotationIndicator(doc, r, &made);
  // The index comes before the list, so a failing list add has just the index entry to take back.
  // Once the list holds the record, it owns it and no step can fail any more.
  if (err == 0) err = doc->annotations->byId.add(r->id, r);
  if (err == 0 && ArrayListPtr_add(doc->annotations->records, r) != 0) {
    doc->annotations->byId.remove(r->id, r, doc->annotations->records, idOf);
    err = kNoMemory;
  }
  if (err != 0) {
    // Gives back the claim meant for the caller before destroyRecord detaches the group. An
    // indicator that was created but could not be styled has no claim here and is handled by
    // destroyRecord alone.
    if (made != nullptr) Edr_Object_releaseReference(doc, made);
    destroyRecord(r);
    lock.unlock();
    return err;
  }
  *id = r->id;
  if (indicator != nullptr) *indicator = made;
  lock.unlock();
  edrNotifyManager(doc);
  return 0;
}

long Edr_Annotation_remove(Edr *doc, Edr_Object *indicator) {
  if (doc == nullptr || indicator == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  ArrayListPtr *list = listOf(doc);
  // The record is found by its group rather than through the group's manager data, which a record that
  // went before no longer backs.
  Edr_AnnotationRecord *found = nullptr;
  // Compares pointers only, so the group passed in is never dereferenced here. When no record has
  // this indicator, nothing is removed and the result is still 0.
  for (int32_t i = 0; list != nullptr && found == nullptr && i < list->count; i++)
    if (Edr_AnnotationRecord *r = recordAt(list, i); r != nullptr && r->indicator == indicator) found = r;
  if (found != nullptr) {
    // Must precede the removal, which frees the record that holds the section number.
    markSection(doc, found->section);
    removeRecord(doc, found);
  }
  lock.unlock();
  edrNotifyManager(doc);
  return 0;
}

long Edr_Annotation_removeById(Edr *doc, int32_t id) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  // An unknown id is not an error: the call returns 0 just as after a removal.
  if (Edr_AnnotationRecord *r = findById(doc, id)) removeRecord(doc, r);
  lock.unlock();
  edrNotifyManager(doc);
  return 0;
}

int32_t Edr_Annotation_count(Edr *doc) {
  if (doc == nullptr) return 0;
  ArrayListPtr *list = listOf(doc);
  return list != nullptr ? list->count : 0;
}

long Edr_Annotation_enumerate(Edr *doc, Edr_AnnotationEnumerateFn callback, void *data) {
  if (doc == nullptr || callback == nullptr) return kBadArgument;
  // No lock is taken here, so the caller has to keep the list and its records from changing during
  // the walk. The callback receives the live record, not a copy.
  ArrayListPtr *list = listOf(doc);
  long result = 0;
  for (int32_t i = 0; list != nullptr && i < list->count; i++) {
    int stop = 0;
    result = callback(recordAt(list, i), &stop, data);
    // A non-zero result ends the walk and is returned, while setting stop ends it with 0. A caller
    // therefore sees no difference between a stopped walk and a complete one.
    if (result != 0 || stop) break;
  }
  return result;
}

void Edr_Internal_finaliseAnnotations(Edr *doc, Edr_AnnotationList *holder) {
  if (holder == nullptr) return;
  // Runs destroyRecord for the records that are left. It comes before the holder is freed, since
  // the list hangs on it.
  ArrayListPtr_destroy(&holder->records);
  holder->~Edr_AnnotationList();
  Pal_Mem_free(holder);
  // Cleared only if the document still points at this holder, so a holder that was already
  // detached can be finalised without disturbing the current one.
  if (doc != nullptr && doc->annotations == holder) doc->annotations = nullptr;
}

int Edr_Internal_detectChangedAnnotations(Edr *doc, Edr_AnnotationList *holder) {
  if (doc == nullptr || holder == nullptr || holder->records == nullptr) return 0;
  int any = 0;
  for (int32_t i = 0; i < holder->records->count; i++) {
    Edr_AnnotationRecord *r = recordAt(holder->records, i);
    // The loop goes on after the first hit, because every section with a changed indicator needs
    // its own mark.
    if (r == nullptr || !Edr_detectChangedGroups(r->indicator)) continue;
    any = 1;
    markSection(doc, r->section);
  }
  return any;
}

void Edr_dumpAnnotations(FILE *output, Edr *doc, Edr_AnnotationList *holder) {
  if (holder == nullptr || holder->records == nullptr || holder->records->count == 0) return;
  ufprintfchar(output, "\nAnnotations:");
  for (int32_t i = 0; i < holder->records->count; i++) {
    Edr_AnnotationRecord *r = recordAt(holder->records, i);
    if (r == nullptr) continue;
    ufprintfchar(output, "\n  Annotation %d", r->id);
    ufprintfchar(output, "\n    subtype        : ");
    ufprintfchar(output, "%d", static_cast<int>(r->subtype));
    ufprintfchar(output, "\n    section        : %d", r->section);
    if (r->document == nullptr) {
      ufprintfchar(output, "\n *** WARNING: Edr not set");
      continue;
    }
    char *author = nullptr;
    if (authorName(r, &author) == 0) ufprintfchar(output, "\n    author         : %s", author);
    // Freed on both outcomes; author is still null when the name could not be fetched, and the
    // line is then left out.
    Pal_Mem_free(author);
    char when[kTimestampLength];
    formatTimestamp(r, when, sizeof when);
    ufprintfchar(output, "\n    timestamp      : %s", when);
    ufprintfchar(output, "\n    content        : %s", r->content != nullptr ? r->content : "");
    // Converts 16.16 fixed point for reading: a stored 8192 prints as 0.1250.
    ufprintfchar(output, "\n    popup.position : <%.4f, %.4f>", r->popupX / 65536.0, r->popupY / 65536.0);
    ufprintfchar(output, "\n    popup.extent   : <%.4f, %.4f>", r->popupWidth / 65536.0, r->popupHeight / 65536.0);
    if (r->indicator != nullptr) {
      ufprintfchar(output, "\n    indicator      :");
      Edr_dumpObject(output, r->document, r->indicator, 6, nullptr, 0, 0, 0);
    } else
      ufprintfchar(output, "\n    ***  WARNING: Annotation has NO indicator");
  }
  (void)doc;
  ufprintfchar(output, "\n");
}

// ---- Indicators --------------------------------------------------------------------------------------------

long Edr_Annotation_createIndicator(Edr *doc, int32_t id, Edr_Object **group) {
  if (group == nullptr) return kBadArgument;
  *group = nullptr;
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  Edr_AnnotationRecord *r = findById(doc, id);
  // An unknown id returns 0 with a null group, so callers have to test the group as well as the
  // result.
  return r != nullptr ? createAnnotationIndicator(doc, r, group) : 0;
}

long Edr_AnnotationRecord_getRootHandle(Edr *doc, Edr_AnnotationRecord *record, Edr_Object **group) {
  if (doc == nullptr || record == nullptr) return kBadArgument;
  // For callers that already hold the record. It makes the indicator if there is none, and the
  // group comes back claimed.
  return indicatorOf(doc, record, group);
}

long Edr_Annotation_getIndicator(Edr *doc, int32_t id, Edr_Object **group) {
  if (group == nullptr) return kBadArgument;
  *group = nullptr;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    // Unlike Edr_Annotation_createIndicator, this never makes the group: a record without one
    // gives an error, which is why a read lock is enough.
    if (r->indicator == nullptr) return kNoRecord;
    long err = Edr_Object_claimReference(doc, r->indicator);
    if (err == 0) *group = r->indicator;
    return err;
  });
}

long Edr_Annotation_createIndicatorPath(Edr *doc, Edr_Object *parent, uint32_t colour) {
  if (doc == nullptr || parent == nullptr) return kBadArgument;
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_ShapeServices *sh = EDR_SERVICE(shape);
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  // Without pictures, shape outlines or paths there is no marker to draw.
  if (v == nullptr || v->createPicture == nullptr || sh == nullptr || sh->makeOfficeArtPath == nullptr ||
      g == nullptr || g->pathCreate == nullptr || g->pathTranslate == nullptr || g->pathDestroy == nullptr)
    return 0;
  // The picture's box, 0 to 8192 each way, the same size that the scaled group and the outline
  // below are given.
  constexpr int32_t kBox[4] = {0, 0, kMarkerSize, kMarkerSize};
  Edr_Object *picture = nullptr;
  Edr_Object *holder = nullptr;
  Edr_Object *scaled = nullptr;
  // Each step below runs only while err is 0, so the first failure falls through to the common
  // clean-up at the end.
  long err = v->createPicture(doc, parent, Edr_InsertPosition_LastChild, nullptr, nullptr, 0, 0, 0, 0, kBox, &picture,
                              &holder);
  if (err == 0) err = Edr_Obj_setGroupType(doc, picture, kPictureGroupType);
  int32_t unique = 0;
  if (err == 0) err = Edr_Obj_assignUniqueId(doc, picture, &unique);
  if (err == 0) err = Edr_Primitive_group(doc, holder, Edr_InsertPosition_LastChild, 0, &scaled);
  if (err == 0) {
    Edr_StyleRule *rule = nullptr;
    err = Edr_StyleRule_create(&rule);
    if (err == 0) err = addKeyword(rule, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxInlineScale);
    if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Width, kMarkerSize);
    if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Height, kMarkerSize);
    if (err == 0) {
      err = Edr_Obj_setGroupInlineStyleRule(doc, scaled, rule);
      rule = nullptr;
    }
    Edr_StyleRule_destroy(rule);
  }
  if (err == 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_FilledAndStroked);
    err = addStyle(doc, picture, p);
    Edr_Style_destroyProperty(&p);
  }
  // The fill takes the caller's colour, while the stroke colour and width are fixed, so markers
  // differ in their fill alone.
  if (err == 0) err = styleColour(doc, picture, Edr_Style_PropertyType_Color, colour);
  if (err == 0) err = styleColour(doc, picture, Edr_Style_PropertyType_WenaxStrokeColor, kMarkerStroke);
  if (err == 0) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_WenaxStrokeWidth, kMarkerStrokeWidth);
    err = addStyle(doc, picture, p);
    Edr_Style_destroyProperty(&p);
  }
  Wasp_Path *path = nullptr;
  if (err == 0) err = g->pathCreate(kPathResolution, &path);
  if (err == 0)
    err = sh->makeOfficeArtPath(doc->context, kMarkerShape, kMarkerSize, kMarkerSize, kPathResolution, path);
  if (err == 0) {
    // Shifts the outline by half the marker's size: -4096 in x and +4096 in y.
    g->pathTranslate(path, -kMarkerSize / 2, kMarkerSize / 2);
    // The primitive takes the path over.
    err = Edr_Primitive_path(doc, picture, Edr_InsertPosition_LastChild, nullptr, path);
    path = nullptr;
  }
  // Still set only when making the outline failed after the path was created; once handed to the
  // primitive it has been cleared.
  if (path != nullptr) g->pathDestroy(path);
  // Drops the claims taken on creation. The groups themselves stay in the tree under the parent.
  if (scaled != nullptr) Edr_Obj_releaseHandle(doc, scaled);
  if (holder != nullptr) Edr_Obj_releaseHandle(doc, holder);
  if (picture != nullptr) Edr_Obj_releaseHandle(doc, picture);
  return err;
}

long Edr_Annotation_setIndicatorPath(Edr *doc, int32_t id, Wasp_Path *path) {
  if (doc == nullptr || path == nullptr) return kBadArgument;
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  if (g == nullptr || g->compactPathFromPath == nullptr) return kNoRecord;
  uint32_t fill = 0, line = 0;
  int32_t width = 0;
  bool ink = false;
  // Copies the drawing values out under the read lock. That lock has ended before
  // Edr_Annotation_createIndicator takes the write lock, so the two are never nested.
  long err = readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    fill = r->fillColour;
    line = r->lineColour;
    width = r->lineWidth;
    ink = (r->flags & Edr_Annotation_Ink) != 0;
    return 0;
  });
  if (err != 0) return err;
  Edr_Object *indicator = nullptr;
  err = Edr_Annotation_createIndicator(doc, id, &indicator);
  if (err != 0) return err;
  // Catches an id whose record disappeared between the two locks, for which the call above returns
  // 0 and no group.
  if (indicator == nullptr) return kNoRecord;
  Edr_Style_Property origin;
  Edr_Style_initialiseProperty(&origin);
  // Gives the indicator a position style with both offsets 0. It is added before the path, as the
  // style and the path both become last children in turn.
  Edr_Style_setPropertyPosition(&origin, Edr_Style_PropertyType_Position,
                                Edr_Style_PropertyValue_Kind_PositionedOrigins, 0, 0);
  err = addStyle(doc, indicator, origin);
  Edr_Style_destroyProperty(&origin);
  uint32_t *words = nullptr;
  int32_t count = 0;
  // Ink is drawn as strokes only.
  if (err == 0)
    err = g->compactPathFromPath(path, ink ? 0 : compactColour(fill), compactColour(line), width, kIndicatorStrokeFlags,
                                 &words, &count);
  if (err == 0) err = Edr_Primitive_compactPath(doc, indicator, Edr_InsertPosition_LastChild, nullptr, words, count);
  // The word array is ours in every case, also after the primitive was built from it, and is still
  // null when the conversion did not run.
  Pal_Mem_free(words);
  if (err == 0) Edr_setEditedFlag(doc, 1);
  Edr_Obj_releaseHandle(doc, indicator);
  return err;
}

long Edr_Annotation_getIndicatorPath(Edr *doc, int32_t id, const Edr_CompactPathShared **path) {
  if (doc == nullptr || path == nullptr) return kBadArgument;
  // The lock ends on return, yet the pointer leads into the path object. The caller has to keep
  // the indicator's path alive while using it; Edr_Annotation_getIndicatorBox copies its values
  // instead.
  DocReadLock lock(doc);
  return indicatorPath(doc, id, path);
}

long Edr_Annotation_getIndicatorBox(Edr *doc, int32_t id, int32_t box[4]) {
  if (doc == nullptr || box == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  const Edr_CompactPathShared *path = nullptr;
  long err = indicatorPath(doc, id, &path);
  if (err == 0) std::memcpy(box, path->box, sizeof path->box);
  return err;
}

Edr_AnnotationRecord *Edr_Internal_annotationRecordFromIndicator(Edr *, Edr_Object *object) {
  // The manager type has to be checked first, since managerData means something else in groups of
  // other kinds. The result can still be null for a group whose record has gone.
  if (!edrIsGroup(object) || Edr_getManagerType(object) != Edr_ManagerType_Annotation) return nullptr;
  return static_cast<Edr_AnnotationRecord *>(edrGroupData(object)->managerData);
}

long Edr_Obj_isAnnotation(Edr *doc, Edr_Object *object, int *isAnnotation, Edr_Object **editObject) {
  if (editObject != nullptr) *editObject = nullptr;
  if (doc == nullptr || object == nullptr || isAnnotation == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  // An object that belongs to no annotation is a normal answer, 0 with the flag at 0, not an
  // error.
  Edr_Object *group = Edr_Object_getManagerOfType(object, Edr_ManagerType_Annotation);
  *isAnnotation = group != nullptr;
  if (group == nullptr || editObject == nullptr) return 0;
  // The group is claimed only when the caller asked for it, and the caller then has to release it.
  long err = Edr_Object_claimReference(doc, group);
  if (err == 0) *editObject = group;
  return err;
}

int Edr_Object_isAnnotation(Edr_Object *object, Edr_Object **group, int *popupPlaced) {
  if (group != nullptr) *group = nullptr;
  if (popupPlaced != nullptr) *popupPlaced = 0;
  if (object == nullptr) return 0;
  // Takes no lock and claims nothing, unlike Edr_Obj_isAnnotation, so it is for callers that
  // already hold the tree lock; the group is valid only as long as that lock.
  Edr_Object *found = Edr_Object_getManagerOfType(object, Edr_ManagerType_Annotation);
  if (found == nullptr) return 0;
  if (group != nullptr) *group = found;
  auto *r = static_cast<const Edr_AnnotationRecord *>(edrGroupData(found)->managerData);
  // Judged by the coordinates: a popup counts as placed when x or y is not 0. The record may be
  // gone while its group still exists, hence the null test.
  if (popupPlaced != nullptr && r != nullptr) *popupPlaced = r->popupX != 0 || r->popupY != 0;
  return 1;
}

long Edr_Obj_getAnnotationSectionNumber(Edr *doc, Edr_Object *object, int32_t *section) {
  if (doc == nullptr || object == nullptr || section == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  Edr_Object *group = Edr_Object_getManagerOfType(object, Edr_ManagerType_Annotation);
  const Edr_AnnotationRecord *r = Edr_Internal_annotationRecordFromIndicator(doc, group);
  if (r == nullptr) return kNoRecord;
  *section = r->section;
  return 0;
}

// ---- By id -------------------------------------------------------------------------------------------------

int32_t Edr_getAnnotationSectionFromID(Edr *doc, int32_t id) {
  // Stays -1 when the document is null or the id unknown, as the callback does not run then; the
  // error itself is dropped.
  int32_t section = -1;
  readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    section = r->section;
    return 0;
  });
  return section;
}

Edr_AnnotationRecord *Edr_Internal_annotationRecordFromID(Edr *doc, int32_t id) {
  // Takes no lock: the pointer is good only while the caller keeps the record from being removed.
  return doc != nullptr ? findById(doc, id) : nullptr;
}

long Edr_Annotation_getAuthor(Edr *doc, int32_t id, char **author) {
  if (author == nullptr) return kBadArgument;
  *author = nullptr;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) { return authorName(r, author); });
}

long Edr_Annotation_getAuthorId(Edr *doc, int32_t id, int32_t *author) {
  if (author == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *author = r->author;
    return 0;
  });
}

long Edr_Annotation_setAuthor(Edr *doc, int32_t id, const char *author) {
  if (doc == nullptr) return kBadArgument;
  // The author is registered before the lock: a failure changes nothing.
  int32_t number = 0;
  long err = TrackChanges_addAuthor(doc->context, author, &number);
  if (err != 0) return err;
  return writeRecord(doc, id, true, [&](Edr_AnnotationRecord *r) -> long {
    r->author = number;
    return 0;
  });
}

long Edr_Annotation_getTimestamp(Edr *doc, int32_t id, char **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    char buffer[kTimestampLength];
    formatTimestamp(r, buffer, sizeof buffer);
    *text = copyText(buffer);
    return *text != nullptr ? 0 : kNoMemory;
  });
}

long Edr_Annotation_getTimestampStruct(Edr *doc, int32_t id, struct tm *timestamp) {
  if (timestamp == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *timestamp = r->timestamp;
    return 0;
  });
}

long Edr_Annotation_setContent(Edr *doc, int32_t id, const char *text) {
  return writeRecord(doc, id, true, [&](Edr_AnnotationRecord *r) -> long {
    char *copy = nullptr;
    // The copy is made before the old content is freed, so running out of memory leaves the
    // annotation as it was. NULL text clears the content.
    if (text != nullptr && (copy = copyText(text)) == nullptr) return kNoMemory;
    size_t length = normaliseLineEnds(copy);
    Pal_Mem_free(r->content);
    r->content = copy;
    r->contentLength = length;
    // Measured on the original text, because the block was allocated for it. "a\r\nb" takes 5
    // bytes, and after the line ends are normalised the length is 3 while the capacity remains 5.
    r->contentCapacity = copy != nullptr ? std::strlen(text) + 1 : 0;
    return 0;
  });
}

long Edr_Annotation_appendContent(Edr *doc, int32_t id, const char *text, size_t length) {
  if (text == nullptr && length > 0) return kBadArgument;
  return writeRecord(doc, id, true, [&](Edr_AnnotationRecord *r) -> long {
    size_t old = r->content != nullptr ? r->contentLength : 0;
    // Keeps the needed size within half of SIZE_MAX. The additions cannot wrap, and neither can
    // the doubling below, which is reached only when the present capacity is smaller than the
    // needed size.
    if (length > SIZE_MAX / 2 - old - 1) return kNoMemory;
    size_t needed = old + length + 1;
    char *grown = r->content;
    if (grown == nullptr || needed > r->contentCapacity) {
      // At least doubles the block. With 3 bytes of text in a capacity of 5, appending 4 needs 8,
      // which is more than 5, so the capacity becomes 10; another 2 bytes then fit without
      // growing.
      size_t capacity = needed > r->contentCapacity * 2 ? needed : r->contentCapacity * 2;
      grown = static_cast<char *>(Pal_Mem_realloc(r->content, capacity));
      if (grown == nullptr) return kNoMemory;
      // Replaced only after the reallocation succeeded; on failure the record keeps its old block,
      // length and capacity.
      r->content = grown;
      r->contentCapacity = capacity;
    }
    if (length > 0) std::memcpy(grown + old, text, length);
    grown[old + length] = 0;
    // Normalises just the piece that was added, which keeps each append proportional to its own
    // length. The scan ends at the first NUL, so bytes of the piece after an embedded NUL do not
    // count.
    r->contentLength = old + normaliseLineEnds(grown + old);
    return 0;
  });
}

long Edr_Annotation_getContent(Edr *doc, int32_t id, char **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) { return contentWithLineEnding(r, text); });
}

long Edr_Annotation_getRawContent(Edr *doc, int32_t id, char **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *text = copyText(r->content);
    return *text != nullptr ? 0 : kNoMemory;
  });
}

long Edr_Annotation_setPopupPosition(Edr *doc, int32_t id, int32_t x, int32_t y) {
  return writeRecord(doc, id, true, [&](Edr_AnnotationRecord *r) -> long {
    r->popupX = x;
    r->popupY = y;
    // Extent and position share this flag. Setting just the position makes the default extent
    // valid as well, and setting just the extent makes position 0, 0 valid.
    r->flags |= Edr_Annotation_PopupPlaced;
    return 0;
  });
}

long Edr_Annotation_setPopupExtent(Edr *doc, int32_t id, const int32_t *extent) {
  return writeRecord(doc, id, true, [&](Edr_AnnotationRecord *r) -> long {
    r->popupWidth = extent != nullptr ? extent[0] : Edr_Annotation_DefaultPopupWidth;
    r->popupHeight = extent != nullptr ? extent[1] : Edr_Annotation_DefaultPopupHeight;
    r->flags |= Edr_Annotation_PopupPlaced;
    return 0;
  });
}

long Edr_Annotation_getPopupLimits(Edr *doc, int32_t id, int32_t position[2], int32_t extent[2], int *hasExtent) {
  if (position == nullptr || extent == nullptr || hasExtent == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    // Without the flag the record already holds a default extent and a zero position. These are
    // hidden, so the caller gets the unset marker, extent 0 and hasExtent 0.
    bool placed = (r->flags & Edr_Annotation_PopupPlaced) != 0;
    position[0] = placed ? r->popupX : Edr_Annotation_PositionUnset;
    position[1] = placed ? r->popupY : Edr_Annotation_PositionUnset;
    extent[0] = placed ? r->popupWidth : 0;
    extent[1] = placed ? r->popupHeight : 0;
    *hasExtent = placed;
    return 0;
  });
}

long Edr_Annotation_hasPopup(Edr *doc, int32_t id, int *hasPopup) {
  if (hasPopup == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *hasPopup = (r->flags & Edr_Annotation_PopupPlaced) != 0;
    return 0;
  });
}

long Edr_Annotation_getSubname(Edr *doc, int32_t id, uint32_t *subtype) {
  if (subtype == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *subtype = r->subtype;
    return 0;
  });
}

long Edr_Annotation_getFillColour(Edr *doc, int32_t id, uint32_t *colour) {
  if (colour == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *colour = r->fillColour;
    return 0;
  });
}

long Edr_Annotation_setFillColour(Edr *doc, int32_t id, uint32_t colour) {
  return writeRecord(doc, id, false, [&](Edr_AnnotationRecord *r) -> long {
    // Affects the record alone. Edr_Annotation_setIndicatorPath copies both colours and the line
    // width into the path it builds, so set them before calling it; a path that is already there
    // keeps its values.
    r->fillColour = colour;
    return 0;
  });
}

long Edr_Annotation_getLineColour(Edr *doc, int32_t id, uint32_t *colour) {
  if (colour == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *colour = r->lineColour;
    return 0;
  });
}

long Edr_Annotation_setLineColour(Edr *doc, int32_t id, uint32_t colour) {
  return writeRecord(doc, id, false, [&](Edr_AnnotationRecord *r) -> long {
    r->lineColour = colour;
    return 0;
  });
}

long Edr_Annotation_getLineWidth(Edr *doc, int32_t id, int32_t *width) {
  if (width == nullptr) return kBadArgument;
  return readRecord(doc, id, [&](Edr_AnnotationRecord *r) -> long {
    *width = r->lineWidth;
    return 0;
  });
}

long Edr_Annotation_setLineWidth(Edr *doc, int32_t id, int32_t width) {
  return writeRecord(doc, id, false, [&](Edr_AnnotationRecord *r) -> long {
    r->lineWidth = width;
    return 0;
  });
}

long Edr_Annotation_setPersistent(Edr *doc, int32_t id, int on) {
  return setFlag(doc, id, Edr_Annotation_Persistent, on);
}
long Edr_Annotation_setInline(Edr *doc, int32_t id, int on) { return setFlag(doc, id, Edr_Annotation_Inline, on); }
long Edr_Annotation_setFootnote(Edr *doc, int32_t id, int on) { return setFlag(doc, id, Edr_Annotation_Footnote, on); }
long Edr_Annotation_setEndnote(Edr *doc, int32_t id, int on) { return setFlag(doc, id, Edr_Annotation_Endnote, on); }
long Edr_Annotation_getPersistent(Edr *doc, int32_t id, int *on) {
  return getFlag(doc, id, Edr_Annotation_Persistent, on);
}
long Edr_Annotation_getInline(Edr *doc, int32_t id, int *on) { return getFlag(doc, id, Edr_Annotation_Inline, on); }

// ---- Records the caller holds ------------------------------------------------------------------------------

Edr_Object *Edr_getIndicator(const Edr_AnnotationRecord *record) {
  // The accessors from here on work on a record pointer and take no lock, apart from the two that
  // change the agent data. The caller has to keep the record alive meanwhile. The indicator is
  // returned without a claim.
  return record != nullptr ? record->indicator : nullptr;
}
int32_t Edr_getAnnotationSection(const Edr_AnnotationRecord *record) {
  return record != nullptr ? record->section : -1;
}
// Gives the annotation's id, not its position in the list.
int32_t Edr_getAnnotationIdx(const Edr_AnnotationRecord *record) { return record != nullptr ? record->id : -1; }
int Edr_getAnnotationPersistent(const Edr_AnnotationRecord *record) {
  return record != nullptr && (record->flags & Edr_Annotation_Persistent) != 0;
}
int Edr_getAnnotationInline(const Edr_AnnotationRecord *record) {
  return record != nullptr && (record->flags & Edr_Annotation_Inline) != 0;
}
int Edr_getAnnotationFootnote(const Edr_AnnotationRecord *record) {
  return record != nullptr && (record->flags & Edr_Annotation_Footnote) != 0;
}
int Edr_getAnnotationEndnote(const Edr_AnnotationRecord *record) {
  return record != nullptr && (record->flags & Edr_Annotation_Endnote) != 0;
}
void Edr_setAnnotationInline(Edr_AnnotationRecord *record, int on) {
  if (record == nullptr) return;
  // Writes the flag without a lock, so the caller must hold the write lock;
  // Edr_Annotation_setInline is the form that takes it.
  record->flags =
      static_cast<uint8_t>(on ? record->flags | Edr_Annotation_Inline : record->flags & ~Edr_Annotation_Inline);
}

long Edr_Annotation_getAuthorFromRecord(const Edr_AnnotationRecord *record, char **author) {
  if (author == nullptr) return kBadArgument;
  *author = nullptr;
  if (record == nullptr) return kNoRecord;
  return authorName(record, author);
}

long Edr_Annotation_getTimestampStructFromRecord(const Edr_AnnotationRecord *record, struct tm *timestamp) {
  if (timestamp == nullptr) return kBadArgument;
  if (record == nullptr) return kNoRecord;
  *timestamp = record->timestamp;
  return 0;
}

long Edr_Annotation_getContentFromRecord(const Edr_AnnotationRecord *record, char **text) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  if (record == nullptr) return kNoRecord;
  return contentWithLineEnding(record, text);
}

void *Edr_AnnotationRecord_getAgentData(const Edr_AnnotationRecord *record) {
  // The data stays the record's: the caller must not free it, and it is gone once the record is
  // removed or its data replaced.
  return record != nullptr ? record->agentData : nullptr;
}

long Edr_AnnotationRecord_setAgentData(Edr *doc, Edr_AnnotationRecord *record, void **data) {
  if (record == nullptr || data == nullptr) return kNoRecord;
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  // The old data is destroyed with the function set at this moment, which then stays in force for
  // the new data. Data that needs another function therefore has to be stored first and its
  // function set afterwards.
  destroyAgentData(record);
  // The record takes the data over and the caller's pointer becomes null. If the lock was refused
  // above, the data is still the caller's.
  record->agentData = *data;
  *data = nullptr;
  return 0;
}

long Edr_AnnotationRecord_setAgentDataDestructor(Edr *doc, Edr_AnnotationRecord *record,
                                                 Edr_AnnotationAgentDataDestroyFn destroy) {
  // A null function is refused, so once a destroy function is set this call can replace it but not
  // go back to Pal_Mem_free.
  if (record == nullptr || destroy == nullptr) return kNoRecord;
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  record->agentDataDestroy = destroy;
  return 0;
}
