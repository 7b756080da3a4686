// The HWPX package file: its items and item references gathered into the importer's manifest record.
#include <cstring>

#include "opc_internal.h"
#include "pal/growth.h"
#include "xml/xml_walk.h"

using namespace opc_internal;

namespace {

// Grows a full array by half, or by 10 entries while that is more, so that a long manifest costs a
// logarithmic number of copies.
template <class T>
long reserveOne(T **array, int32_t count, int32_t *capacity) {
  if (count < *capacity) return 0;
  // At the cap the element is refused with the out-of-memory code, the same result as a failed
  // allocation.
  if (count >= Opc_Hpf_MaxEntries) return Opc_Err_NoMemory;
  uint64_t wanted = Pal_grownCapacity(static_cast<uint64_t>(*capacity), kListGrowth);
  int32_t grown = static_cast<int32_t>(wanted < Opc_Hpf_MaxEntries ? wanted : Opc_Hpf_MaxEntries);
  // Guarantees room for the entry at index count even if the computed capacity did not rise above
  // it.
  if (grown <= count) grown = count + 1;
  // The result goes into a separate pointer first, so on failure the manifest still owns its old
  // array and can release it later.
  auto *p = static_cast<T *>(Pal_Mem_realloc(*array, sizeof(T) * static_cast<size_t>(grown)));
  if (p == nullptr) return Opc_Err_NoMemory;
  *array = p;
  *capacity = grown;
  return 0;
}

}  // namespace

long Opc_Hpf_Xml_manifestElement(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  auto *manifest = static_cast<Opc_Hpf_Manifest *>(Xml_Walk_getUserData(walk));
  if (manifest == nullptr || node == nullptr) return 0;
  const char *name = node->name.text;
  if (!isElement(name, kOpfNs, "item") && !isElement(name, kOpfNs, "itemref")) return 0;
  const char *idref = findAttribute(node->attributes, "idref");
  // The idref attribute, not the element name, decides the kind of record: an item carrying idref
  // is stored as a reference too.
  if (idref != nullptr) {
    if (reserveOne(&manifest->itemRefs, manifest->itemRefCount, &manifest->itemRefCapacity) != 0)
      return Opc_Err_NoMemory;
    char16_t *copy = fromUtf8(idref);
    if (copy == nullptr) return Opc_Err_NoMemory;
    // The count rises only once the copy exists, so finalise never meets a half-filled entry.
    Opc_Hpf_ItemRef &ref = manifest->itemRefs[manifest->itemRefCount++];
    ref.owner = manifest;
    ref.idref = copy;
    // Left unlinked here: a pointer into items could dangle when a later item makes that array
    // move.
    ref.item = nullptr;
    return 0;
  }
  const char *id = findAttribute(node->attributes, "id");
  const char *href = findAttribute(node->attributes, "href");
  const char *mediaType = findAttribute(node->attributes, "media-type");
  if (id == nullptr || href == nullptr || mediaType == nullptr) return 0;
  if (reserveOne(&manifest->items, manifest->itemCount, &manifest->itemCapacity) != 0) return Opc_Err_NoMemory;
  char16_t *i = fromUtf8(id);
  char16_t *h = fromUtf8(href);
  char16_t *m = fromUtf8(mediaType);
  // Any of the three copies may have failed, so all are released, null ones included, before the
  // count changes.
  if (i == nullptr || h == nullptr || m == nullptr) {
    Pal_Mem_free(i);
    Pal_Mem_free(h);
    Pal_Mem_free(m);
    return Opc_Err_NoMemory;
  }
  const char *embedded = findAttribute(node->attributes, "isEmbeded");
  Opc_Hpf_Item &item = manifest->items[manifest->itemCount++];
  item.owner = manifest;
  item.id = i;
  item.href = h;
  item.mediaType = m;
  // Only the exact text "1" sets the flag; "true" or a missing attribute gives false.
  item.embedded = embedded != nullptr && std::strcmp(embedded, "1") == 0;
  return 0;
}

void Opc_Hpf_Manifest_finalise(Opc_Hpf_Manifest *manifest) {
  if (manifest == nullptr) return;
  for (int32_t i = 0; i < manifest->itemCount; ++i) {
    Pal_Mem_free(manifest->items[i].id);
    Pal_Mem_free(manifest->items[i].href);
    Pal_Mem_free(manifest->items[i].mediaType);
  }
  for (int32_t i = 0; i < manifest->itemRefCount; ++i) Pal_Mem_free(manifest->itemRefs[i].idref);
  Pal_Mem_free(manifest->items);
  Pal_Mem_free(manifest->itemRefs);
  // Zeroed counts and pointers leave nothing to free twice and let the record be filled again from
  // empty.
  std::memset(manifest, 0, sizeof *manifest);
}
