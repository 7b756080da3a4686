// Clip lists and single layers: destruction, deep copies, transform copies and the union of their boxes.
#include "display/clip.h"

#include <climits>
#include <cstring>

#include "display/staticobject.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kNoPath = 16;

// Frees what the first count entries of a block own, then the block.
void freeBlock(Edr_Layout_Clip *block, int32_t count) {
  // Entries are walked by index because they lie side by side in one allocation. The next links
  // are not used, so a half-built block whose links are not set yet can be freed here too.
  for (int32_t i = 0; i < count; i++) {
    Pal_Mem_free(block[i].transform);
    if (block[i].ownsPath) Wasp_Path_destroy(block[i].path);
  }
  Pal_Mem_free(block);
}

// Copies one entry into place with a transform and a path of its own.
bool copyEntry(Edr_Layout_Clip *to, const Edr_Layout_Clip *from) {
  *to = *from;
  // The struct copy above brought over the source's own pointers. They are cleared before the
  // first step that can fail; otherwise freeBlock, cleaning up after a failure, would free the
  // transform and path that still belong to the source.
  to->transform = nullptr;
  to->next = nullptr;
  to->path = nullptr;
  to->ownsPath = 1;
  if (from->transform != nullptr && Wasp_Transform_dup(from->transform, &to->transform) != 0) return false;
  to->path = Wasp_Path_copy(from->path);
  return to->path != nullptr;
}

}  // namespace

void Edr_Layout_SubList_destroy(Edr_Layout_SubList *layer) {
  if (layer == nullptr) return;
  Edr_Layout_StaticObject *o = layer->first;
  while (o != nullptr) {
    // Read before the destroy call, which frees the object holding the link.
    Edr_Layout_StaticObject *next = o->next;
    Edr_Layout_StaticObject_destroy(o);
    o = next;
  }
  Edr_Layout_Clip_destroyList(layer->clipList);
  Pal_Mem_free(layer);
}

// Takes the head of a list: the entries form one block, so only the first entry's address can be
// freed. The count comes from the links, which must therefore reach every entry of the block, or
// the paths and transforms of the rest are not released.
void Edr_Layout_Clip_destroyList(Edr_Layout_Clip *list) {
  if (list == nullptr) return;
  int32_t count = 0;
  for (const Edr_Layout_Clip *c = list; c != nullptr; c = c->next) count++;
  freeBlock(list, count);
}

long Edr_Layout_Clip_copyAndUpdateList(Edr_Layout_Clip **out, const Edr_Layout_Clip *list, const Edr_Layout_Clip *entry) {
  *out = nullptr;
  int32_t count = entry != nullptr ? 1 : 0;
  // Every entry carries a path: a list that would hold one without is refused before anything is made.
  if (entry != nullptr && entry->path == nullptr) return kNoPath;
  for (const Edr_Layout_Clip *c = list; c != nullptr; c = c->next) {
    if (c->path == nullptr) return kNoPath;
    count++;
  }
  // No list and no entry is a success with a null result, since a null list means no clips.
  if (count == 0) return 0;
  auto *block = static_cast<Edr_Layout_Clip *>(Pal_Mem_calloc(static_cast<uint32_t>(count), sizeof(Edr_Layout_Clip)));
  if (block == nullptr) return kNoMemory;
  int32_t made = 0;
  for (const Edr_Layout_Clip *c = list; c != nullptr; c = c->next, made++)
    if (!copyEntry(&block[made], c)) {
      // The failed entry is counted in, because it may already hold its transform copy when the
      // path copy fails.
      freeBlock(block, made + 1);
      return kNoMemory;
    }
  // The increment happens before the result is tested, so the cleanup covers this entry too: after
  // a list of two, made goes from 2 to 3 and freeBlock visits indices 0 to 2.
  if (entry != nullptr && !copyEntry(&block[made++], entry)) {
    freeBlock(block, made);
    return kNoMemory;
  }
  for (int32_t i = 0; i + 1 < count; i++) block[i].next = &block[i + 1];
  *out = block;
  return 0;
}

long Edr_Layout_Clip_addBox(Edr_Layout_Clip **list, const BoundingBox *box) {
  Wasp_Path *path = nullptr;
  if (Wasp_Path_create(&path, Wasp_Path_DefaultResolution) != 0) return kNoMemory;
  Edr_Layout_Clip entry{};
  entry.path = path;
  Edr_Layout_Clip *longer = nullptr;
  long err = Wasp_Path_box(path, box) == 0 ? Edr_Layout_Clip_copyAndUpdateList(&longer, *list, &entry) : kNoMemory;
  // The temporary entry only lent this path to the copy, which made its own, so it is released on
  // success and failure alike.
  Wasp_Path_destroy(path);
  if (err != 0) return err;
  // The old list goes only once the longer one exists. On any error above, the caller's list is
  // unchanged.
  Edr_Layout_Clip_destroyList(*list);
  *list = longer;
  return 0;
}

long Edr_Layout_Clip_dupTransform(Edr_Layout_Clip *entry, const Wasp_Transform *transform) {
  Wasp_Transform *copy = nullptr;
  // Copying before freeing keeps the old transform when memory runs out, and lets the caller pass
  // the entry's own transform. A null transform clears the entry's.
  if (transform != nullptr && Wasp_Transform_dup(transform, &copy) != 0) return kNoMemory;
  Pal_Mem_free(entry->transform);
  entry->transform = copy;
  return 0;
}

BoundingBox *Edr_Layout_Clip_getListBBox(WenaxContext *ctx, const Edr_Layout_Clip *entry, BoundingBox *box) {
  *box = BoundingBox_empty;
  for (const Edr_Layout_Clip *c = entry; c != nullptr; c = c->next) {
    if (c->path == nullptr) continue;
    BoundingBox b;
    // An entry that can't be measured, or whose box is inverted, is left out without an error. If
    // that happens to every entry, the result stays BoundingBox_empty.
    if (Wasp_Path_getBoundingBox(ctx, c->path, c->transform, &b) != 0 || b.x0 > b.x1 || b.y0 > b.y1) continue;
    BoundingBox_offset2(&b, c->offsetX, c->offsetY, &b);
    BoundingBox_join(box, &b);
  }
  return box;
}
