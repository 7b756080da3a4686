// The table of contents: entry groups with their records under the document's detached contents root.
#include "edr/toc.h"

#include <cstring>

#include "document_internal.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/traverse.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

// Returns NULL for anything but a group managed as a contents entry. The other functions use this
// to skip the root and foreign objects, since managerData has this type only under that manager.
Edr_TocEntry *recordOf(Edr_Object *group) {
  if (!edrIsGroup(group) || Edr_getManagerType(group) != Edr_ManagerType_TOCEntry) return nullptr;
  return static_cast<Edr_TocEntry *>(edrGroupData(group)->managerData);
}

void destroyRecord(Edr_TocEntry *record) {
  if (record == nullptr) return;
  Url_destroy(record->url);
  Pal_Mem_free(record);
}

// Builds the record in one block with the label at its end. The URL is copied, so the caller keeps
// its own. A NULL label becomes an empty one, and *out stays NULL on failure.
long makeRecord(const char *label, const Url *url, int open, int32_t depth, Edr_TocEntry **out) {
  *out = nullptr;
  size_t length = label != nullptr ? std::strlen(label) : 0;
  // The added length covers the characters; the terminator needs the room that the struct's own
  // label member provides.
  auto *record = static_cast<Edr_TocEntry *>(Pal_Mem_malloc(sizeof(Edr_TocEntry) + length));
  if (record == nullptr) return edr_err::kNoMemory;
  record->url = nullptr;
  if (url != nullptr && (record->url = Url_copy(url)) == nullptr) {
    Pal_Mem_free(record);
    return edr_err::kNoMemory;
  }
  // Depth shares one byte with the closed flag, so it is limited to 0 through kDeepest before the
  // two are combined.
  if (depth < 0) depth = 0;
  if (depth > edr_toc::kDeepest) depth = edr_toc::kDeepest;
  record->flags = static_cast<uint8_t>(depth) | (open ? 0 : edr_toc::kClosed);
  if (length > 0) std::memcpy(record->label, label, length);
  record->label[length] = '\0';
  *out = record;
  return 0;
}

// The contents root, made with the document's one reference on it the first time.
long contentsRoot(Edr *doc, Edr_Object **root, bool *made) {
  *made = false;
  // Testing and making the root under one write lock keeps two threads from each making one.
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  if (doc->contents == nullptr) {
    Edr_Object *group = nullptr;
    if (long err = Edr_Object_createGroup(doc, &group, 0); err != 0) return err;
    if (long err = Edr_Object_claimReference(doc, group); err != 0) {
      edrDeleteSubtree(doc, group);
      return err;
    }
    doc->contents = group;
    *made = true;
  }
  *root = doc->contents;
  return 0;
}

struct Walk {
  Edr_Object *root;
  Edr_TocCallback callback;
  void *data;
  int32_t first;
  int32_t end;  // one past the last position wanted
  int32_t position;
};

// Numbers the entries in the order the traversal meets them and reports those from first up to,
// but not including, end. With first 2 and end 5, positions 2, 3 and 4 are reported and meeting
// position 5 stops the walk.
long visitEntry(Edr *doc, Edr_Object *obj, int *stop, int *, void *data) {
  auto *w = static_cast<Walk *>(data);
  if (obj == w->root) return 0;
  const Edr_TocEntry *record = recordOf(obj);
  if (record == nullptr) return 0;
  int32_t position = w->position++;
  if (position >= w->end) {
    *stop = 1;
    return 0;
  }
  if (position < w->first) return 0;
  // The internal root is never shown to the caller: a top-level entry is reported with a NULL
  // parent.
  Edr_Object *parent = obj->parent == w->root ? nullptr : obj->parent;
  return w->callback(doc, obj, parent, record->label, record->url, (record->flags & edr_toc::kClosed) == 0,
                     record->flags & edr_toc::kDepthMask, w->data);
}

long walk(Edr *doc, Edr_TocCallback callback, void *data, int32_t first, int32_t end) {
  if (doc == nullptr || callback == nullptr) return edr_err::kBadArgument;
  Edr_Object *root = nullptr;
  {
    DocReadLock lock(doc);
    root = doc->contents;
  }
  // A document that never had an entry has no root; that is an empty result, not an error.
  if (root == nullptr) return 0;
  Walk w{root, callback, data, first, end, 0};
  return Edr_traverseHandle(doc, visitEntry, nullptr, &w, 1, root);
}

}  // namespace

long Edr_Toc_addEntry(Edr *doc, Edr_Object *parent, const char *label, const Url *url, int open, int32_t depth,
                      Edr_Object **entry) {
  if (entry != nullptr) *entry = nullptr;
  if (doc == nullptr || entry == nullptr) return edr_err::kBadArgument;
  Edr_Object *root = nullptr;
  bool made = false;
  long err = contentsRoot(doc, &root, &made);
  if (err != 0) return err;
  // If the root was only just made, a parent passed in cannot lie beneath it, so the entry goes to
  // the top level.
  if (made || parent == nullptr) parent = root;
  Edr_TocEntry *record = nullptr;
  // The record is made before the group, so running out of memory here adds no group to the
  // contents.
  if ((err = makeRecord(label, url, open, depth, &record)) != 0) return err;
  Edr_Object *group = nullptr;
  err = Edr_Primitive_group(doc, parent, Edr_InsertPosition_LastChild, 0, &group);
  if (err == 0) err = Edr_Obj_setGroupManager(doc, group, Edr_ManagerType_TOCEntry, record);
  if (err != 0) {
    if (group != nullptr) Edr_Obj_releaseHandle(doc, group);
    destroyRecord(record);
    return err;
  }
  *entry = group;
  return 0;
}

long Edr_Toc_enumerate(Edr *doc, Edr_TocCallback callback, void *data) {
  return walk(doc, callback, data, 0, INT32_MAX);
}

long Edr_Toc_enumerateRange(Edr *doc, Edr_TocCallback callback, void *data, int32_t first, int32_t count) {
  // An empty range still reports missing arguments, as walk would, and otherwise succeeds without
  // a callback.
  if (first < 0 || count <= 0) return doc == nullptr || callback == nullptr ? edr_err::kBadArgument : 0;
  // The sum is capped: first 2147483640 with count 100 would overflow, so the end becomes
  // INT32_MAX.
  int32_t end = first > INT32_MAX - count ? INT32_MAX : first + count;
  return walk(doc, callback, data, first, end);
}

void Edr_finaliseTOCEntry(Edr_Object *group) {
  if (!edrIsGroup(group)) return;
  destroyRecord(recordOf(group));
  // Clearing the pointer makes a second call find no record to free.
  edrGroupData(group)->managerData = nullptr;
}

void Edr_dumpTocObject(FILE *file, Edr *, Edr_Object *group, int32_t) {
  const Edr_TocEntry *record = recordOf(group);
  if (record == nullptr) return;
  pal::MemPtr<char16_t> url(record->url != nullptr ? Url_toString(record->url, Url_Segment_All) : nullptr);
  ufprintfchar(file, " open=%d, depth=%d, label='%80s', url=%S", (record->flags & edr_toc::kClosed) == 0,
               record->flags & edr_toc::kDepthMask, record->label, url ? url.get() : u"(unset)");
}
