// The drawing registry: creation from a saved drawing-group record and writing it back, drawings, shape ids
// in clusters, and finding shapes by id.
#include "drawing/drawinginfo.h"

#include <charconv>
#include <cstring>

#include "drawing/drawingqueries.h"
#include "drawing/picture.h"
#include "drawing/shapedefinitions.h"
#include "drawinginfo_internal.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/services.h"
#include "image/image.h"
#include "pal/arraylist.h"
#include "pal/checked.h"
#include "pal/context.h"
#include "pal/cursor.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/ustrdict.h"

namespace {

using namespace drawing_err;

// The blip array's first room and its growth, in entries.
constexpr int32_t kBlipRoom = 4;

// The decimal text of an id, as shape ids are kept in the document's dictionary.
struct IdText {
  // The largest 32-bit id, 4294967295, has ten digits, so sixteen bytes hold any id with its
  // terminator.
  char text[16];
  explicit IdText(uint32_t id) {
    // std::to_chars writes no terminator, so the last byte is held back from it and the zero goes
    // where the digits end. Id 1025 becomes the four digits and a zero at text[4].
    auto r = std::to_chars(text, text + sizeof(text) - 1, id);
    *r.ptr = '\0';
  }
};

// Reads a numeric limit from the context's properties. A stored 0 counts as not set and gives the
// fallback, so a property can lower or raise a limit but not set it to nothing.
uint32_t limit(WenaxContext *ctx, const char *key, uint32_t fallback) {
  if (ctx == nullptr || ctx->properties == nullptr) return fallback;
  uint32_t value = Pal_Properties_getInt(ctx, ctx->properties, key, fallback);
  return value != 0 ? value : fallback;
}

// The element destructor handed to the blip list. It releases the image and data an entry owns but
// not the entry itself, whose memory belongs to the list; the pointers are cleared so that the
// slot keeps no stale ones.
void destroyBlip(void *element) {
  auto *blip = static_cast<Edr_BlipEntry *>(element);
  Image_destroy(blip->image);
  Pal_Mem_free(blip->data);
  blip->image = nullptr;
  blip->data = nullptr;
  blip->length = 0;
}

// Serves both the teardown and the failure paths of Edr_DrawingInfo_create, where some tables may
// still be null. The groups named in the drawing entries are only pointed at, and are not released
// here.
void freeInfo(Edr_DrawingInfo *info) {
  if (info == nullptr) return;
  ArrayListStruct_destroy(&info->blips);
  Pal_Mem_free(info->drawings);
  Pal_Mem_free(info->clusters);
  Pal_Mem_free(info);
}

// Makes room for `needed` entries of a table, keeping what it holds; the new room is not cleared.
template <class T>
long reserve(T **table, uint64_t *capacity, uint64_t needed) {
  // Callers pass the total count they need, not the number of entries to add. The count itself
  // stays with the caller, who raises it once the new entry is written.
  if (needed <= *capacity) return 0;
  // The usual growth step may fall short of a large jump, as when a drawing is registered far past
  // the end, and then the exact need is taken.
  uint64_t room = Pal_grownCapacity(*capacity, 4);
  if (room < needed) room = needed;
  size_t bytes = 0;
  if (!pal::sizeOf(room, sizeof(T), &bytes)) return kNoMemory;
  // The table pointer and the capacity change only after the reallocation succeeds, so on failure
  // the registry keeps its old table and a capacity that matches it.
  T *grown = static_cast<T *>(Pal_Mem_realloc(*table, bytes));
  if (grown == nullptr) return kNoMemory;
  *table = grown;
  *capacity = room;
  return 0;
}

// The index of a registered drawing, from the last entry down to entry 1; 0 when it is not there.
uint64_t drawingIndex(const Edr_DrawingInfo *info, const Edr_Object *group) {
  if (info == nullptr || group == nullptr) return 0;
  // The test compares before the decrement takes effect: with three entries the loop visits 2 and
  // then 1, and with none or one it does not run. Entry 0 is left out, which frees the value 0 to
  // mean "not registered".
  for (uint64_t i = info->drawingCount; i-- > 1;)
    if (info->drawings[i].group == group) return i;
  return 0;
}

// The first Drawing-managed group below (and including) root whose id is the atom, depth first, without
// recursion so that a deep tree costs no stack.
Edr_Object *findInTree(Edr_Object *root, uint32_t atom) {
  Edr_Object *o = root;
  while (o != nullptr) {
    // Each object is tested before its children, so an outer match wins over one nested in it. A
    // group without extras has no id to compare, but its children are still walked.
    if (Edr_getObjectType(o) == Edr_ObjectType_Group) {
      if (Edr_getManagerType(o) == Edr_ManagerType_Drawing) {
        const Edr_GroupOptional *extras = Edr_getGroupData(o)->extras;
        if (extras != nullptr && extras->id == atom) return o;
      }
      if (Edr_Object *child = Edr_getFirstObjectInGroup(o); child != nullptr) {
        o = child;
        continue;
      }
    }
    while (o != root && Edr_getNextObjectInGroup(o) == nullptr) o = Edr_getParentObject(o);
    // The climb above stops at the first ancestor with a next sibling, or at root. Reaching root
    // means the whole subtree is done; without this test the walk would run on into root's own
    // siblings.
    if (o == root) return nullptr;
    o = Edr_getNextObjectInGroup(o);
  }
  return nullptr;
}

// The state handed through the void pointer of the master page walk: skip is a group to pass over,
// and found receives the hit.
struct MasterSearch {
  Edr_Object *skip;
  uint32_t atom;
  Edr_Object *found;
};

// Returns nonzero once a group holds the atom. Since found is rewritten for each group that is not
// skipped, the walk has to end at that return for the hit to survive.
int searchMasterGroup(Edr_Object *group, void *data) {
  auto *search = static_cast<MasterSearch *>(data);
  if (group == search->skip) return 0;
  search->found = findInTree(group, search->atom);
  return search->found != nullptr;
}

// Writes the low 32 bits, least significant byte first, whatever the byte order of the machine:
// 0x0102 becomes 02 01 00 00. Wider counts of the registry are cut to 32 bits here.
void putU32(uint8_t *at, uint64_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The model's picture service: its box is four plain words.
long createPicture(Edr *doc, Edr_Object *parent, int32_t position, const Edr_Style_Color *fill,
                   const Edr_Style_Color *frame, uint16_t wrapping, uint16_t wrappingType, uint16_t horizontalAnchor,
                   uint16_t verticalAnchor, const int32_t box[4], Edr_Object **picture, Edr_Object **holder) {
  const BoundingBox b{box[0], box[1], box[2], box[3]};
  return Edr_Obj_createPicture(doc, parent, position, fill, frame, wrapping, wrappingType, horizontalAnchor,
                               verticalAnchor, &b, picture, holder);
}

// Takes no lock of its own, so the caller must hold the write lock or be the document's last user.
// The shape definitions go while the registry is still attached, and the document's pointer is
// cleared before the memory is freed, so it does not point at a freed registry.
void destroyInDocument(Edr *doc) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr) return;
  Edr_ShapeDefinitions_destroy(doc);
  Edr_Internal_setDrawingInfo(doc, nullptr);
  freeInfo(info);
}

}  // namespace

// A null document, or one whose context has no properties, gets the built-in default, so callers
// have a usable bound in each case. The drawings limit below works the same way.
uint32_t Edr_Drawing_maxClusters(Edr *doc) {
  return limit(doc != nullptr ? Edr_getWenaxContext(doc) : nullptr, Edr_Drawing_MaxClustersKey,
               Edr_Drawing_DefaultMaxClusters);
}

uint32_t Edr_Drawing_maxDrawings(Edr *doc) {
  return limit(doc != nullptr ? Edr_getWenaxContext(doc) : nullptr, Edr_Drawing_MaxDrawingsKey,
               Edr_Drawing_DefaultMaxDrawings);
}

uint32_t Edr_Drawing_maxMetafileBytes(WenaxContext *ctx) {
  return limit(ctx, Edr_Drawing_MaxMetafileBytesKey, Edr_Drawing_DefaultMaxMetafileBytes);
}

// Returns the document's own registry without a lock or a reference. It may be null, and the
// pointer is good only as long as nobody destroys the registry.
Edr_DrawingInfo *Edr_DrawingInfo_get(Edr *doc) {
  return doc != nullptr ? static_cast<Edr_DrawingInfo *>(Edr_Internal_getDrawingInfo(doc)) : nullptr;
}

// Builds the whole registry aside and attaches it in the last step, so each failure can simply
// free it and leave the document as it was. A null record must come with length 0 and makes an
// empty registry.
long Edr_DrawingInfo_create(Edr *doc, const uint8_t *record, size_t length) {
  if (doc == nullptr) return kBadArgument;
  if (record != nullptr ? length < Edr_Drawing_RecordHeadBytes : length != 0) return kBadArgument;
  // These are the values of an empty registry: one cluster and one drawing, which are the entries
  // 0 that later code treats as "none".
  uint32_t spidMax = 0, cidcl = 1, cspSaved = 0, cdgSaved = 1;
  pal::Cursor pairs;
  if (record != nullptr) {
    pal::Cursor cursor(record, length, kBadArgument);
    if (long err = cursor.read(&spidMax, &cidcl, &cspSaved, &cdgSaved); err != 0) return err;
    // The counts size the tables, so they are bounded first, and the pairs must all be there.
    if (cidcl > Edr_Drawing_maxClusters(doc) || cdgSaved > Edr_Drawing_maxDrawings(doc)) return kBadArgument;
    // The saved cluster count includes cluster 0, which has no pair in the record. A count of 3
    // therefore means 2 pairs, or 16 bytes after the head.
    uint64_t pairCount = cidcl > 0 ? cidcl - 1 : 0;
    if (long err = cursor.sub(pairCount * 8, &pairs); err != 0) return err;
  }

  // The zeroed block matters to the failure paths: freeInfo may be called before the tables exist
  // and must find null pointers rather than garbage.
  auto *info = static_cast<Edr_DrawingInfo *>(Pal_Mem_calloc(1, sizeof(Edr_DrawingInfo)));
  if (info == nullptr) return kNoMemory;
  info->maxShapeId = spidMax;
  info->savedShapeCount = cspSaved;
  // Count and capacity start equal, so the tables have no spare room and the first appended entry
  // makes reserve grow them.
  info->drawingCount = info->drawingCapacity = cdgSaved;
  info->clusterCount = info->clusterCapacity = cidcl;
  bool made = true;
  if (cdgSaved > 0) {
    info->drawings = static_cast<Edr_DrawingEntry *>(Pal_Mem_calloc(cdgSaved, sizeof(Edr_DrawingEntry)));
    made = info->drawings != nullptr;
  }
  if (made && cidcl > 0) {
    info->clusters = static_cast<Edr_IdCluster *>(Pal_Mem_calloc(cidcl, sizeof(Edr_IdCluster)));
    made = info->clusters != nullptr;
    // Cluster 0 keeps its zeroes, and the first pair of the record goes to cluster 1. A cluster's
    // position is part of the ids it hands out, so the saved order must be kept.
    for (uint32_t i = 1; made && i < cidcl; ++i) {
      if (pairs.read(&info->clusters[i].drawing, &info->clusters[i].used) != 0) made = false;
    }
  }
  long err = made ? 0 : kNoMemory;
  if (err == 0 && ArrayListStruct_create(kBlipRoom, kBlipRoom, sizeof(Edr_BlipEntry), destroyBlip, &info->blips) != 0)
    err = kNoMemory;
  // The atom of "Drawing" is what Edr_Drawing_registerDrawing tests a group's type against and
  // what Edr_Drawing_assignShapeId looks for among a shape's ancestors.
  if (err == 0) err = Edr_Dict_addCharString(doc, "Drawing", &info->drawingTypeAtom);
  if (err == 0) err = Edr_Dict_addCharString(doc, "Slide", &info->slideTypeAtom);
  if (err != 0) {
    freeInfo(info);
    return err;
  }

  drawing::WriteLock lock(doc);
  if (lock.error() != 0) {
    freeInfo(info);
    return lock.error();
  }
  int32_t type = Edr_Internal_docType(doc);
  info->ooxml = type == 330 || type == 331 || type == 332;
  info->geometryUnit[0] = info->geometryUnit[1] =
      info->ooxml ? Edr_Drawing_OoxmlGeometryUnit : Edr_Drawing_OfficeArtGeometryUnit;
  // The test and the attachment happen under one write lock, so of two threads creating a registry
  // at once only one attaches its own; the other frees what it built and reports kAlreadyPresent.
  if (Edr_Internal_getDrawingInfo(doc) != nullptr) {
    freeInfo(info);
    return kAlreadyPresent;
  }
  Edr_Internal_setDrawingInfo(doc, info);
  return 0;
}

void Edr_DrawingInfo_destroy(Edr *doc) {
  if (doc == nullptr) return;
  // Tearing a registry down must not fail halfway, so the lock is not interruptible.
  if (Edr_writeLockDocumentNonInterruptible(doc) != 0) return;
  destroyInDocument(doc);
  Edr_writeUnlockDocument(doc);
}

long Edr_Drawing_getDrawingTypeRef(Edr *doc) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  return info != nullptr ? static_cast<long>(info->drawingTypeAtom) : -1;
}

// ---------------------------------------------------------------------------------------------------------
// Drawings and shape ids.

long Edr_Drawing_registerDrawing(Edr *doc, Edr_Object *group, uint32_t index, uint32_t shapeCount, uint32_t lastId) {
  if (doc == nullptr) return kBadArgument;
  uint32_t type = 0;
  long err = Edr_Obj_getGroupType(doc, group, &type);
  if (err == 0) err = Edr_Obj_setGroupManager(doc, group, Edr_ManagerType_Drawing, nullptr);
  if (err != 0) return err;
  drawing::WriteLock lock(doc);
  if (lock.error() != 0) return lock.error();
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  // Only a group whose type is the registry's "Drawing" atom can be entered in the table.
  if (info == nullptr || type != info->drawingTypeAtom) return kBadArgument;
  uint64_t at = index;
  // Index 0 asks for a new entry at the end, and so does an index whose entry already has a group.
  // An entry loaded from a record has no group yet, so its saved index can be claimed here, which
  // keeps the saved clusters pointing at the right drawing.
  if (at == 0 || (at < info->drawingCount && info->drawings[at].group != nullptr)) at = info->drawingCount;
  if (at >= info->drawingCount) {
    if (at >= Edr_Drawing_maxDrawings(doc)) return kBadArgument;
    if (long e = reserve(&info->drawings, &info->drawingCapacity, at + 1); e != 0) return e;
    // Clears the new entry and any gap before it, since reserve leaves new room uninitialised.
    // With three entries and index 7, entries 3 to 7 are zeroed and the count becomes 8; entries 3
    // to 6 stay free for their own drawings.
    std::memset(info->drawings + info->drawingCount, 0, (at + 1 - info->drawingCount) * sizeof(Edr_DrawingEntry));
    info->drawingCount = at + 1;
  }
  info->drawings[at] = {group, shapeCount, lastId};
  return 0;
}

// Takes the next free number from a cluster serving the shape's drawing, adding a cluster when
// none has room, then stores it as the shape's group id and marks the shape as managed by Drawing.
long Edr_Drawing_assignShapeId(Edr *doc, Edr_Object *drawingGroup, Edr_Object *shape) {
  if (doc == nullptr || !Edr_Obj_isGroup(doc, shape)) return kBadArgument;
  Edr_DrawingInfo *info = nullptr;
  {
    drawing::ReadLock lock(doc);
    info = Edr_DrawingInfo_get(doc);
  }
  if (info == nullptr) return kNotFound;
  Edr_Object *held = nullptr;
  if (drawingGroup != nullptr) {
    // Whichever branch sets it, held is released at the end of the method, so no early return may
    // be added between here and that release without releasing it too.
    if (long err = Edr_Obj_claimHandle(doc, drawingGroup, &held); err != 0) return err;
  } else {
    Edr_Obj_getAncestorOfType(doc, shape, info->drawingTypeAtom, &held);
    if (held == nullptr) return kNotFound;
  }
  uint32_t id = 0;
  long err = 0;
  {
    drawing::WriteLock lock(doc);
    err = lock.error();
    // Index 0 means the group was not registered, and no id can be given, because a cluster must
    // name the drawing it serves.
    uint64_t index = err == 0 ? drawingIndex(info, held) : 0;
    if (err == 0 && index == 0) err = kNotFound;
    // The cluster count serves as the "no cluster found" position. It is also the place a new
    // cluster will take, so the same variable is right after the append below.
    uint64_t position = info->clusterCount;
    for (uint64_t c = 0; err == 0 && c < info->clusterCount; ++c) {
      if (info->clusters[c].drawing == index && info->clusters[c].used < Edr_Drawing_ClusterSize) {
        position = c;
        break;
      }
    }
    if (err == 0 && position == info->clusterCount) {
      err = reserve(&info->clusters, &info->clusterCapacity, info->clusterCount + 1);
      if (err == 0) info->clusters[info->clusterCount++] = {static_cast<uint32_t>(index), 0};
    }
    if (err == 0) {
      // The used count is both how full the cluster is and the next offset in it: cluster 2 with 5
      // used gives 2 * Edr_Drawing_ClusterSize + 5, and the count becomes 6.
      // Edr_Drawing_findShapeInternal undoes this sum, so the two must change together.
      id = static_cast<uint32_t>(position * Edr_Drawing_ClusterSize + info->clusters[position].used);
      info->clusters[position].used++;
    }
  }
  // The number is already spent at this point. If storing it fails the count is not taken back,
  // which leaves a gap in the ids but no duplicate.
  if (err == 0) err = Edr_Drawing_setShapeId(doc, shape, id);
  if (err == 0) err = Edr_Obj_setGroupManager(doc, shape, Edr_ManagerType_Drawing, nullptr);
  Edr_Obj_releaseHandle(doc, held);
  return err;
}

// Stores the id as the atom of its decimal text and does not touch the clusters. An id that lies
// in no cluster's used range can be set here, but Edr_Drawing_findShapeInternal will not find it.
long Edr_Drawing_setShapeId(Edr *doc, Edr_Object *shape, uint32_t id) {
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(doc, IdText(id).text, &atom);
  if (err == 0) err = Edr_Obj_setGroupId(doc, shape, atom);
  return err;
}

// Success with an id of 0 means that the group has no id or one that is not a plain number, such
// as "12a", so callers must look at both results.
long Edr_Drawing_getShapeId(Edr *doc, Edr_Object *shape, uint32_t *id) {
  if (id == nullptr) return kMissing;
  *id = 0;
  char *text = nullptr;
  long err = Edr_Obj_getGroupIdStringChar(doc, shape, &text);
  if (err == 0 && text != nullptr) {
    size_t n = std::strlen(text);
    uint32_t value = 0;
    auto r = std::from_chars(text, text + n, value);
    // A text that is not all digits, or too large a number, is no shape id.
    if (n > 0 && r.ec == std::errc() && r.ptr == text + n) *id = value;
  }
  Pal_Mem_free(text);
  return err;
}

// Takes no lock and claims no reference, so the caller must hold the document's lock for as long
// as it uses the result. Edr_Drawing_findShape is the form that does both.
Edr_Object *Edr_Drawing_findShapeInternal(Edr *doc, uint32_t id) {
  if (doc == nullptr) return nullptr;
  // An id that no shape was ever given has no atom, and no tree needs walking for it.
  const Ustrdict *dict = Edr_Internal_getStringDictionary(doc);
  uint32_t atom = dict != nullptr ? Ustrdict_findCharString(dict, IdText(id).text) : 0;
  if (atom == 0) return nullptr;
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr || info->drawings == nullptr) return nullptr;
  // The quotient is the cluster and the remainder the offset in it. An offset at or past the used
  // count was not handed out, so the search ends before any tree is walked.
  uint64_t c = id / Edr_Drawing_ClusterSize;
  if (c >= info->clusterCount || id % Edr_Drawing_ClusterSize >= info->clusters[c].used) return nullptr;
  uint32_t index = info->clusters[c].drawing;
  // Cluster 0 and other clusters without a drawing hold index 0, and an index read from a saved
  // record may lie past the table, so both are turned away before the lookup.
  if (index == 0 || index >= info->drawingCount) return nullptr;
  Edr_Object *drawingGroup = info->drawings[index].group;
  if (drawingGroup != nullptr && Edr_getObjectType(drawingGroup) == Edr_ObjectType_Group &&
      Edr_getManagerType(drawingGroup) == Edr_ManagerType_Drawing) {
    if (Edr_Object *found = findInTree(drawingGroup, atom); found != nullptr) return found;
  }
  // A shape not found below its drawing may still sit in a master page group. Passing the
  // drawing's group as skip keeps a tree just walked from being walked again.
  MasterSearch search{drawingGroup, atom, nullptr};
  Edr_Internal_forEachMasterPageGroup(doc, 2, searchMasterGroup, &search);
  return search.found;
}

long Edr_Drawing_findShape(Edr *doc, uint32_t id, Edr_Object **shape) {
  if (shape == nullptr) return kMissing;
  *shape = nullptr;
  if (doc == nullptr) return kMissing;
  drawing::ReadLock lock(doc);
  if (lock.error() != 0) return lock.error();
  Edr_Object *found = Edr_Drawing_findShapeInternal(doc, id);
  if (found == nullptr) return kNotFound;
  // The reference is claimed while the read lock is still held, so the shape cannot go away in
  // between. On success the caller owns that reference; on failure *shape stays null.
  long err = Edr_Object_claimReference(doc, found);
  if (err == 0) *shape = found;
  return err;
}

// Enters copy directly after source in the drawing table and gives it a cluster of its own. It
// takes no lock, so the caller must keep others away from the registry meanwhile.
long Edr_Drawing_duplicateDrawingInfo(Edr *doc, Edr_Object *source, Edr_Object *copy) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr || source == nullptr) return kBadArgument;
  uint64_t i = 0;
  while (i < info->drawingCount && info->drawings[i].group != source) ++i;
  if (i == info->drawingCount || info->clusterCount == 0) return kBadArgument;
  uint64_t j = 0;
  while (j < info->clusterCount && info->clusters[j].drawing != i) ++j;
  uint32_t used = 0;
  // A source without a cluster is accepted only while the table holds nothing but the empty
  // cluster 0; the copy's cluster then starts with 0 used.
  if (j < info->clusterCount) {
    used = info->clusters[j].used;
  } else if (info->clusterCount != 1 || info->clusters[0].drawing != 0) {
    return kBadArgument;
  }
  // Both tables get their room before either changes, so that a failure leaves the registry as it was.
  if (long err = reserve(&info->drawings, &info->drawingCapacity, info->drawingCount + 1); err != 0) return err;
  if (long err = reserve(&info->clusters, &info->clusterCapacity, info->clusterCount + 1); err != 0) return err;
  // Opens a slot after the source. With four entries and the source at 1, entries 2 and 3 move to
  // 3 and 4, and the copy goes to 2. The ranges overlap, so memmove is needed.
  std::memmove(info->drawings + i + 2, info->drawings + i + 1, (info->drawingCount - i - 1) * sizeof(Edr_DrawingEntry));
  info->drawings[i + 1] = {copy, 0, 0};
  info->drawingCount++;
  // The drawings after the source moved up one place, and so do the clusters that serve them.
  for (uint64_t c = 0; c < info->clusterCount; ++c)
    if (info->clusters[c].drawing > i) info->clusters[c].drawing++;
  // The new cluster goes at the end although the drawing was inserted in the middle: ids are
  // computed from cluster positions, so moving a cluster would break the ids already given from
  // it.
  info->clusters[info->clusterCount++] = {static_cast<uint32_t>(i + 1), used};
  info->savedShapeCount += used;
  uint64_t highest = 0;
  for (uint64_t d = 0; d < info->drawingCount; ++d)
    if (info->drawings[d].lastId > highest) highest = info->drawings[d].lastId;
  // Rounds the highest last id down to the start of its cluster, goes one cluster further and adds
  // the used count. With S as the cluster size, a highest id of 2S + 7 and 5 used give 3S + 5.
  uint64_t last = highest / Edr_Drawing_ClusterSize * Edr_Drawing_ClusterSize + Edr_Drawing_ClusterSize + used;
  info->drawings[i + 1].lastId = static_cast<uint32_t>(last);
  info->maxShapeId = last;
  return 0;
}

// Returns 0 for a group that is not registered, which callers cannot tell from an entry whose last
// id is 0.
uint32_t Edr_Drawing_GetLastId(Edr *doc, Edr_Object *group) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  uint64_t index = drawingIndex(info, group);
  return index != 0 ? info->drawings[index].lastId : 0;
}

// Edr_Drawing_assignShapeId does not move the last id, so it changes only when someone calls this.
// A group that is not registered is ignored without an error.
void Edr_Drawing_updateLastId(Edr *doc, Edr_Object *group, uint32_t id) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  uint64_t index = drawingIndex(info, group);
  if (index != 0) info->drawings[index].lastId = id;
}

// This is the count given at registration, or 0 for a duplicated drawing;
// Edr_Drawing_assignShapeId does not raise it.
uint32_t Edr_Drawing_GetNumShapes(Edr *doc, Edr_Object *group) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  uint64_t index = drawingIndex(info, group);
  return index != 0 ? info->drawings[index].shapeCount : 0;
}

// Rewrites an existing saved record from the registry. The block must come from Pal_Mem, as it may
// be reallocated, and the caller must go on with the pointer and length handed back.
long Edr_Drawing_updateDrawingGroup(Edr *doc, uint8_t **record, size_t *length) {
  Edr_DrawingInfo *info = Edr_DrawingInfo_get(doc);
  if (info == nullptr || record == nullptr || *record == nullptr || length == nullptr) return kBadArgument;
  uint32_t held = 0;
  if (*length < Edr_Drawing_RecordHeadBytes) return kBadArgument;
  // The word at offset 4 is the old record's cluster count, which tells how many pairs its body
  // holds now.
  if (pal::Cursor(*record, *length, kBadArgument).peekAt(4, &held) != 0) return kBadArgument;
  // The body must hold its own head and pairs, and will hold the registry's.
  uint64_t heldPairs = held > 0 ? held - 1 : 0;
  uint64_t pairs = info->clusterCount > 0 ? info->clusterCount - 1 : 0;
  if ((*length - Edr_Drawing_RecordHeadBytes) / 8 < heldPairs) return kBadArgument;
  size_t newLength = *length;
  // Each extra cluster needs 8 bytes. Going from 2 clusters to 4 adds 16, and what followed the
  // old single pair moves from 8 to 24 bytes past the head, just behind the three new pairs.
  if (info->clusterCount > held) {
    size_t growth = 0;
    // The size is checked for overflow before the reallocation, and *length is not written until
    // the end, so a failure here leaves the caller's record and length as they were.
    if (!pal::sizeOf(info->clusterCount - held, 8, &growth) || !pal::add(*length, growth, &newLength)) return kNoMemory;
    auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(*record, newLength));
    if (grown == nullptr) return kNoMemory;
    std::memmove(grown + Edr_Drawing_RecordHeadBytes + growth, grown + Edr_Drawing_RecordHeadBytes,
                 *length - Edr_Drawing_RecordHeadBytes);
    *record = grown;
  } else {
    newLength = *length - static_cast<size_t>(held - info->clusterCount) * 8;
    // A registry without clusters still writes its whole head.
    if (newLength < Edr_Drawing_RecordHeadBytes + pairs * 8) newLength = Edr_Drawing_RecordHeadBytes + pairs * 8;
  }
  uint8_t *out = *record;
  // The four words of the head stand in the order in which Edr_DrawingInfo_create reads them.
  putU32(out, info->maxShapeId);
  putU32(out + 4, info->clusterCount);
  putU32(out + 8, info->savedShapeCount);
  putU32(out + 12, info->drawingCount);
  // Cluster 0 is not written, so pair 0 in the record is cluster 1, matching the way creation
  // loads the pairs.
  for (uint64_t c = 0; c < pairs; ++c) {
    putU32(out + Edr_Drawing_RecordHeadBytes + c * 8, info->clusters[c + 1].drawing);
    putU32(out + Edr_Drawing_RecordHeadBytes + c * 8 + 4, info->clusters[c + 1].used);
  }
  *length = newLength;
  return 0;
}

namespace {

// The registry's tables for the document model's debug dump.
void dumpInDocument(Edr *doc, FILE *f, int addresses) {
  auto *info = static_cast<Edr_DrawingInfo *>(Edr_Internal_getDrawingInfo(doc));
  if (info == nullptr) return;
  ufprintfchar(f, "-----------------------------------------------------\n");
  ufprintfchar(f, "DrawingInfo\n");
  ufprintfchar(f, "  Drawings:\n");
  ufprintfchar(f, "    [ idx]  edrDrawingObj  numShapes  lastSpId\n");
  // Entry 0 stands for no drawing and is not listed, so a count of 1 is already an empty table.
  // The clusters below follow the same rule.
  if (info->drawingCount <= 1) ufprintfchar(f, "    none\n");
  for (uint64_t i = 1; i < info->drawingCount; i++) {
    const Edr_DrawingEntry &d = info->drawings[i];
    ufprintfchar(f, "    [%4d]     ", static_cast<int>(i));
    if (addresses && d.group != nullptr)
      ufprintfchar(f, "%p", static_cast<void *>(d.group));
    else
      ufprintfchar(f, "   -");
    ufprintfchar(f, "        %4d       %4d\n", static_cast<int>(d.shapeCount), static_cast<int>(d.lastId));
  }
  ufprintfchar(f, "  Blips:\n");
  ufprintfchar(f, "    [cont: idx]      size\n");
  int32_t blips = info->blips != nullptr ? ArrayListStruct_size(info->blips) : 0;
  if (blips == 0) ufprintfchar(f, "    none\n");
  for (int32_t i = 0; i < blips; i++) {
    void *element = nullptr;
    ArrayListStruct_getPtr(info->blips, i, &element);
    const auto *b = static_cast<const Edr_BlipEntry *>(element);
    if (b == nullptr) continue;
    ufprintfchar(f, "    [%4d:%4d]  %8d", static_cast<int>(b->key1), static_cast<int>(b->key2),
                 static_cast<int>(b->length));
    Image_Info imageInfo{};
    // An entry counts as a bitmap only if it has an image and the image gives its size; all others
    // are printed as metafiles.
    if (b->image != nullptr && Image_getInfo(b->image, &imageInfo, nullptr, nullptr) == 0)
      ufprintfchar(f, " (bitmap) %d x %d\n", static_cast<int>(imageInfo.width), static_cast<int>(imageInfo.height));
    else
      ufprintfchar(f, " (metafile)\n");
  }
  ufprintfchar(f, "  Clusters:\n");
  // The maxSpId column shows the cluster's used count, not a full shape id.
  ufprintfchar(f, "    [ idx]    drId  maxSpId\n");
  if (info->clusterCount <= 1) ufprintfchar(f, "    none\n");
  for (uint64_t i = 1; i < info->clusterCount; i++)
    ufprintfchar(f, "    [%4d]  %4d    %4d\n", static_cast<int>(i), static_cast<int>(info->clusters[i].drawing),
                 static_cast<int>(info->clusters[i].used));
}

}  // namespace

void Edr_Drawing_fillVisualServices(Edr_VisualServices *table) {
  if (table == nullptr) return;
  // The document calls this in its final destruction, when its locks are gone and nobody else can reach it.
  table->drawingInfoDestroy = destroyInDocument;
  table->drawingInfoDump = dumpInDocument;
  table->drawingAssignShapeId = Edr_Drawing_assignShapeId;
  table->drawingShapeTypeAdded = Edr_Drawing_shapeTypeAdded;
  table->createPicture = createPicture;
  Edr_Drawing_fillQueryServices(table);
}
