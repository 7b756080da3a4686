// Properties maps: singly linked lists of entries, newest first, each map with its own mutex.
#include "properties/properties.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

// Keeps entries in a linked list; add, find, get_next and delete check the validity marker before
// they take the map's mutex. A map owns what was added to it, and replacing, deleting or
// finalising frees the entry through freeEntry. An entry marked isSection holds another map as its
// value, so freeEntry and properties_map_finalise call each other down the nesting. Pointers
// handed out by find and get_next last only until the entry is replaced or deleted or its map is
// finalised.
constexpr size_t kRawKeySize[] = {1, 2, 4, 8, 16};

bool isValid(const properties_map *map) { return map != nullptr && map->validity == kPropertiesMapValid; }

bool isRaw(int32_t type) { return type >= kPropertiesKeyRaw1 && type <= kPropertiesKeyRaw16; }

// Whether a stored key of the map's type equals a key of the given type.
bool keysMatch(const void *stored, int32_t storedType, const void *key, int32_t keyType) {
  if (stored == nullptr || key == nullptr) return false;
  if (storedType == keyType) {
    if (storedType == kPropertiesKey8Bit)
      return Pal_strcmp(static_cast<const char *>(stored), static_cast<const char *>(key)) == 0;
    if (storedType == kPropertiesKeyUtf16)
      return ustrcmp(static_cast<const char16_t *>(stored), static_cast<const char16_t *>(key)) == 0;
    // The raw types must stay consecutive and in the order of the size table: kPropertiesKeyRaw4
    // gives index 2, so 4 bytes are compared.
    if (isRaw(storedType)) return Pal_memcmp(stored, key, kRawKeySize[storedType - kPropertiesKeyRaw1]) == 0;
    return false;
  }
  // Of the mixed pairs, just 8-bit against UTF-16 can match, in either direction. The UTF-16
  // string is passed first both times, whichever side it came from.
  if (storedType == kPropertiesKey8Bit && keyType == kPropertiesKeyUtf16)
    return ustrcmpchar(static_cast<const char16_t *>(key), static_cast<const char *>(stored)) == 0;
  if (storedType == kPropertiesKeyUtf16 && keyType == kPropertiesKey8Bit)
    return ustrcmpchar(static_cast<const char16_t *>(stored), static_cast<const char *>(key)) == 0;
  return false;
}

// Null is accepted because properties_map_add passes on the result of a search that may have found
// nothing.
void freeEntry(Pal_PropertiesEntry *entry) {
  if (entry == nullptr) return;
  Pal_Mem_free(entry->name);
  if (entry->isSection)
    properties_map_finalise(static_cast<properties_map *>(entry->value));
  else
    Pal_Mem_free(entry->value);
  Pal_Mem_free(entry);
}

// Unlinks the first node whose key matches; returns its entry, or NULL.
Pal_PropertiesEntry *unlinkMatch(properties_map *map, const void *key, int32_t keyType) {
  // The caller holds the mutex. link is the address of the pointer leading to the current node,
  // first head and then a next field, so removing the first node needs no case of its own.
  for (Pal_PropertiesMapNode **link = &map->head; *link != nullptr; link = &(*link)->next) {
    Pal_PropertiesMapNode *node = *link;
    if (keysMatch(node->entry->name, map->keyType, key, keyType)) {
      *link = node->next;
      Pal_PropertiesEntry *entry = node->entry;
      Pal_Mem_free(node);
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

long properties_map_initialise(WenaxContext *ctx, properties_map **out, int32_t keyType) {
  if (out == nullptr) return properties_err::kBadArgument;
  *out = nullptr;
  if (keyType < kPropertiesKey8Bit || keyType > kPropertiesKeyRaw16) return properties_err::kBadArgument;
  auto *map = static_cast<properties_map *>(Pal_Mem_calloc(1, sizeof(properties_map)));
  if (map == nullptr) return properties_err::kNoMemory;
  long err = Pal_Thread_mutexInit(ctx, &map->mutex);
  if (err != 0) {
    Pal_Mem_free(map);
    return err;
  }
  map->keyType = keyType;
  map->validity = kPropertiesMapValid;
  *out = map;
  return 0;
}

// Ownership moves only when 0 is returned; after an error the entry still belongs to the caller.
long properties_map_add(properties_map *map, Pal_PropertiesEntry *entry) {
  if (!isValid(map) || entry == nullptr || entry->name == nullptr) return properties_err::kBadArgument;
  pal::MutexGuard guard(&map->mutex);
  // The node is made first so that running out of memory leaves the earlier entry in place.
  auto *node = static_cast<Pal_PropertiesMapNode *>(Pal_Mem_malloc(sizeof(Pal_PropertiesMapNode)));
  if (node == nullptr) return properties_err::kNoMemory;
  Pal_PropertiesEntry *old = unlinkMatch(map, entry->name, map->keyType);
  // When the same entry is added again, only its node was removed; freeing the entry would destroy
  // what is about to be linked in front.
  if (old != entry) freeEntry(old);
  node->entry = entry;
  node->next = map->head;
  map->head = node;
  return 0;
}

// A key that isn't there also returns 0, so callers must look at *entry and not just at the
// result.
long properties_map_find(properties_map *map, const void *key, int32_t keyType, Pal_PropertiesEntry **entry) {
  if (entry != nullptr) *entry = nullptr;
  if (!isValid(map) || key == nullptr || entry == nullptr) return properties_err::kBadArgument;
  pal::MutexGuard guard(&map->mutex);
  for (Pal_PropertiesMapNode *node = map->head; node != nullptr; node = node->next) {
    if (keysMatch(node->entry->name, map->keyType, key, keyType)) {
      *entry = node->entry;
      break;
    }
  }
  return 0;
}

// Null starts the walk. Each step searches from the head for the given entry by address, and an
// entry not in the map ends the walk with null.
long properties_map_get_next(properties_map *map, const Pal_PropertiesEntry *entry, Pal_PropertiesEntry **next) {
  if (next != nullptr) *next = nullptr;
  if (!isValid(map) || next == nullptr) return properties_err::kBadArgument;
  pal::MutexGuard guard(&map->mutex);
  if (entry == nullptr) {
    if (map->head != nullptr) *next = map->head->entry;
    return 0;
  }
  for (Pal_PropertiesMapNode *node = map->head; node != nullptr; node = node->next) {
    if (node->entry == entry) {
      if (node->next != nullptr) *next = node->next->entry;
      break;
    }
  }
  return 0;
}

long properties_map_delete(properties_map *map, const void *key, int32_t *deleted) {
  if (deleted != nullptr) *deleted = 0;
  if (!isValid(map) || key == nullptr || deleted == nullptr) return properties_err::kBadArgument;
  Pal_PropertiesEntry *old;
  {
    pal::MutexGuard guard(&map->mutex);
    old = unlinkMatch(map, key, map->keyType);
  }
  // Once unlinked, the entry can't be reached through the map, so it is freed after the mutex is
  // released.
  if (old != nullptr) {
    freeEntry(old);
    *deleted = 1;
  }
  return 0;
}

// Takes no lock, so no other thread may still be using the map. The pointer is dead once 0 is
// returned.
long properties_map_finalise(properties_map *map) {
  if (!isValid(map)) return properties_err::kBadArgument;
  map->validity = kPropertiesMapFinalised;
  Pal_PropertiesMapNode *node = map->head;
  map->head = nullptr;
  while (node != nullptr) {
    Pal_PropertiesMapNode *next = node->next;
    freeEntry(node->entry);
    Pal_Mem_free(node);
    node = next;
  }
  Pal_Thread_doMutexDestroy(&map->mutex);
  Pal_Mem_free(map);
  return 0;
}
