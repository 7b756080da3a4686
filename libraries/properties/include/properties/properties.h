// The properties store: sets of named sections holding keys with UTF-16 values, and the file behind a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pal/thread.h"

struct WenaxContext;

// Results of writing a set back; the file codes are those the file layer uses for the same failures.
namespace properties_err {
constexpr long kNoMemory = 1;
constexpr long kNoName = 8;
constexpr long kBadArgument = 16;
constexpr long kCannotOpen = 783;
constexpr long kWriteFailed = 786;
constexpr long kRenameFailed = 794;
}  // namespace properties_err

// ---------------------------------------------------------------------------------------------
// Properties maps: small lists of entries keyed by 8-bit, UTF-16 or raw byte keys.
// ---------------------------------------------------------------------------------------------

// How the keys of a map compare.
enum : int32_t {
  kPropertiesKey8Bit = 0,   // 8-bit strings, Pal_strcmp
  kPropertiesKeyUtf16 = 1,  // UTF-16 strings, ustrcmp
  kPropertiesKeyRaw1 = 2,   // raw keys of 1, 2, 4, 8 and 16 bytes
  kPropertiesKeyRaw2 = 3,
  kPropertiesKeyRaw4 = 4,
  kPropertiesKeyRaw8 = 5,
  kPropertiesKeyRaw16 = 6,
};

constexpr int32_t kPropertiesMapValid = 171;
constexpr int32_t kPropertiesMapFinalised = 172;

struct properties_map;

// One entry, owned by its map once added: the map frees the name, the value and the record. A section's
// value is its key map, which is finalised with it; a key's value is a UTF-16 string or NULL.
struct Pal_PropertiesEntry {
  void *name;
  void *value;
  int32_t persistent;
  int32_t isSection;  // 1 when value is a properties_map of keys
};

struct Pal_PropertiesMapNode {
  Pal_PropertiesEntry *entry;
  Pal_PropertiesMapNode *next;
};

struct properties_map {
  Pal_PropertiesMapNode *head;  // newest entry first
  int32_t keyType;
  int32_t validity;  // kPropertiesMapValid until finalised
  Pal_Mutex mutex;
};

// All return 0, 16 for NULL arguments or a map that is not valid, 1 when out of memory.
long properties_map_initialise(WenaxContext *ctx, properties_map **map, int32_t keyType);
// Replaces an entry with an equal key and puts the new one first; an entry without a name is refused (16).
// When memory runs out (1) the map is unchanged and the entry still the caller's.
long properties_map_add(properties_map *map, Pal_PropertiesEntry *entry);
// A UTF-16 key finds 8-bit keys and an 8-bit key UTF-16 keys, unit by unit; other mismatched types never match.
long properties_map_find(properties_map *map, const void *key, int32_t keyType, Pal_PropertiesEntry **entry);
// NULL entry: the first; otherwise the one after it, NULL after the last or for an entry not in the map.
long properties_map_get_next(properties_map *map, const Pal_PropertiesEntry *entry, Pal_PropertiesEntry **next);
long properties_map_delete(properties_map *map, const void *key, int32_t *deleted);
long properties_map_finalise(properties_map *map);

// ---------------------------------------------------------------------------------------------
// Properties sets.
// ---------------------------------------------------------------------------------------------

struct Pal_Properties {
  char *name;  // lower case; also the file name
  char16_t *lineBuffer;
  int32_t lineBufferCapacity;  // in units
  FILE *file;
  Pal_Mutex mutex;  // held by every getter, setter and write-back
  properties_map *sections;
  properties_map *currentSection;
  int32_t dirty;      // 1 after a persistent value changed, until written back
  int32_t loaded;     // 1 once the file was opened
  int32_t bigEndian;  // byte order of the file being read
};

// The section that holds every key the engine uses.
inline constexpr const char *kPropertiesDefaultSection = "default";

// A new set named after setName in lower case, read from the file of that name in the current directory when
// there is one; NULL when out of memory or a mutex or map cannot be made.
Pal_Properties *Pal_Properties_initialise(WenaxContext *ctx, const char16_t *setName);
// Writes back when needed and frees the set; clears the context's member when it is that set.
void Pal_Properties_finalise(WenaxContext *ctx, Pal_Properties *set);
// Writes the persistent values back when one changed: 0 when written or nothing needed writing, else an error
// (1 out of memory, 8 a set without a name, 783 the file cannot be made, 786 writing failed, 794 it cannot
// be put in place); the old file is left as it was on any failure.
long Pal_Properties_save(Pal_Properties *set);

// Getters look in section "default" and never fail; an absent key gets the default stored as a value that
// is not written back. A NULL set gives the default.
uint32_t Pal_Properties_getInt(WenaxContext *ctx, Pal_Properties *set, const char *key, uint32_t defaultValue);
// A resource limit: the value as an unsigned 64-bit decimal number when it is one and lies within
// [minimum, maximum], else the default; text such as "-1" or a number past 64 bits is refused rather than
// read as something huge.
uint64_t Pal_Properties_getLimit(WenaxContext *ctx, Pal_Properties *set, const char *key, uint64_t defaultValue,
                                 uint64_t minimum, uint64_t maximum);
// New copies for the caller to free; NULL for a key without value.
char16_t *Pal_Properties_getString(WenaxContext *ctx, Pal_Properties *set, const char *key,
                                   const char16_t *defaultValue);
char *Pal_Properties_getStringChar(WenaxContext *ctx, Pal_Properties *set, const char *key, const char *defaultValue);

// Setters store in section "default" (persistent 1: written back) and then call the key's change callbacks.
void Pal_Properties_setString(WenaxContext *ctx, Pal_Properties *set, const char *key, const char16_t *value,
                              int32_t persistent);
void Pal_Properties_setStringChar(WenaxContext *ctx, Pal_Properties *set, const char *key, const char *utf8Value,
                                  int32_t persistent);
void Pal_Properties_setInt(WenaxContext *ctx, Pal_Properties *set, const char *key, uint32_t value, int32_t persistent);

// Raw data values are not kept: getData gives no data and returns 0, setData does nothing.
long Pal_Properties_getData(WenaxContext *ctx, Pal_Properties *set, const char *key, void **data, size_t *size);
void Pal_Properties_setData(WenaxContext *ctx, Pal_Properties *set, const char *key, const void *data, size_t size,
                            int32_t persistent);
