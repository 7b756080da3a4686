// Properties sets: creation from the file, getters that remember their defaults, setters, write-back.
#include "properties/properties.h"

#include "properties/property_callbacks.h"
#include "properties_internal.h"

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/uconv.h"
#include "text/utf8.h"

namespace properties_internal {

// Takes over name and value whatever the outcome: after success the map frees them, after failure
// they are freed here, so a caller must not touch either again. The dirty flag is left alone,
// which is why keys loaded from the file do not cause a write-back.
bool addKey(properties_map *keys, char *name, char16_t *value, int32_t persistent) {
  auto *entry = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
  if (entry != nullptr) {
    entry->name = name;
    entry->value = value;
    entry->persistent = persistent;
    // An equal key is replaced as a whole entry, so the new persistent flag also takes the place
    // of the old one.
    if (properties_map_add(keys, entry) == 0) return true;
    Pal_Mem_free(entry);
  }
  Pal_Mem_free(name);
  Pal_Mem_free(value);
  return false;
}

}  // namespace properties_internal

namespace {

using properties_internal::addKey;

// The key map of section "default", or NULL when there is none; the caller holds the set mutex.
properties_map *defaultKeys(Pal_Properties *set) {
  Pal_PropertiesEntry *section = nullptr;
  // The result code can be ignored because section stays NULL unless an entry is found. The
  // returned map belongs to the set and may be used only while the mutex is held.
  properties_map_find(set->sections, kPropertiesDefaultSection, kPropertiesKey8Bit, &section);
  return section != nullptr ? static_cast<properties_map *>(section->value) : nullptr;
}

// The entry of key in section "default", or NULL; the caller holds the set mutex.
Pal_PropertiesEntry *findKey(Pal_Properties *set, const char *key) {
  properties_map *keys = defaultKeys(set);
  if (keys == nullptr) return nullptr;
  Pal_PropertiesEntry *entry = nullptr;
  properties_map_find(keys, key, kPropertiesKey8Bit, &entry);
  return entry;
}

// Stores value (taken over, NULL for none) as key in section "default", making the section when needed with
// the value's persistence; a persistent value makes its section persistent and the set dirty. Running out
// of memory stores nothing. The caller holds the set mutex.
void storeValue(Pal_Properties *set, const char *key, char16_t *value, int32_t persistent) {
  // Reduced to 0 or 1, so that any nonzero argument is stored the same way.
  persistent = persistent != 0 ? 1 : 0;
  Pal_PropertiesEntry *section = nullptr;
  properties_map_find(set->sections, kPropertiesDefaultSection, kPropertiesKey8Bit, &section);
  // The map of keys, the section record and its name are built completely before the section is
  // added. Until that add succeeds they still belong to this function, so each failure path frees
  // all of them and the value.
  if (section == nullptr) {
    properties_map *keys = nullptr;
    if (properties_map_initialise(nullptr, &keys, kPropertiesKey8Bit) != 0) {
      Pal_Mem_free(value);
      return;
    }
    section = static_cast<Pal_PropertiesEntry *>(Pal_Mem_calloc(1, sizeof(Pal_PropertiesEntry)));
    char *name = Ustring_strdup(kPropertiesDefaultSection);
    if (section == nullptr || name == nullptr) {
      Pal_Mem_free(section);
      Pal_Mem_free(name);
      properties_map_finalise(keys);
      Pal_Mem_free(value);
      return;
    }
    section->name = name;
    section->value = keys;
    section->persistent = persistent;
    section->isSection = 1;
    if (properties_map_add(set->sections, section) != 0) {
      Pal_Mem_free(name);
      Pal_Mem_free(section);
      properties_map_finalise(keys);
      Pal_Mem_free(value);
      return;
    }
  } else if (persistent) {
    // The writer skips a section that is not persistent together with its keys. A section first
    // made for a remembered default has 0 here and must be raised, or the persistent key would
    // never reach the file. It is not lowered again.
    section->persistent = 1;
  }
  // The map frees its key names, so it needs its own copy of the caller's key.
  char *name = Ustring_strdup(key);
  if (name == nullptr) {
    Pal_Mem_free(value);
    return;
  }
  // The set becomes dirty only once the entry is really in the map. Remembered defaults pass
  // persistent 0 and so never cause a write.
  if (addKey(static_cast<properties_map *>(section->value), name, value, persistent) && persistent) set->dirty = 1;
}

// The longest result, "4294967295", takes 10 digits and a terminator, which fits the 16 bytes.
// Returns NULL when the copy cannot be made.
char16_t *decimalText(uint32_t value) {
  char digits[16];
  Pal_sprintf(digits, "%u", value);
  return ustrdupchar(digits);
}

// One or more decimal digits and nothing else, as an unsigned 64-bit number; false on overflow.
bool parseDigits64(const char16_t *text, uint64_t *out) {
  if (text == nullptr || *text == 0) return false;
  uint64_t value = 0;
  for (; *text != 0; ++text) {
    if (*text < u'0' || *text > u'9') return false;
    // Both steps are checked: for "18446744073709551616" the product ending in 610 still fits, but
    // adding the last digit 6 overflows and the text is refused. The caller's variable is written
    // only on success.
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, uint64_t(*text - u'0'), &value))
      return false;
  }
  *out = value;
  return true;
}

// One or more decimal digits and nothing else, as an unsigned 32-bit number that wraps on overflow.
bool parseDigits(const char16_t *text, uint32_t *out) {
  if (text == nullptr || *text == 0) return false;
  uint32_t value = 0;
  for (; *text != 0; ++text) {
    if (*text < u'0' || *text > u'9') return false;
    // Unsigned arithmetic wraps modulo 2^32, so "4294967297" gives 1. A sign is not a digit, so
    // "-1" is refused.
    value = value * 10u + static_cast<uint32_t>(*text - u'0');
  }
  *out = value;
  return true;
}

// The stored value of key as a new copy, or the default stored and copied when the key is absent.
char16_t *getOrInsert(Pal_Properties *set, const char *key, const char16_t *defaultValue) {
  pal::MutexGuard guard(&set->mutex);
  // The copy is made while the mutex is held, because a later store under the same key frees the
  // entry and its value.
  if (Pal_PropertiesEntry *entry = findKey(set, key)) return ustrdup(static_cast<const char16_t *>(entry->value));
  if (defaultValue != nullptr) {
    // The set gets its own copy, separate from the one returned. If storing fails, the caller
    // still receives the default and the next call tries again.
    if (char16_t *stored = ustrdup(defaultValue)) storeValue(set, key, stored, 0);
  } else {
    // A NULL default is remembered too, as a key without a value.
    storeValue(set, key, nullptr, 0);
  }
  return ustrdup(defaultValue);
}

// Stores value (taken over) and then tells the key's callbacks, once the set mutex is free again.
void setValue(WenaxContext *ctx, Pal_Properties *set, const char *key, char16_t *value, int32_t persistent,
              int32_t changeKind) {
  {
    // The inner block ends the lock before the callbacks run, since a callback may call getters
    // that lock this same mutex. Another thread can therefore change the key in between, and a
    // callback that reads it sees the newest value.
    pal::MutexGuard guard(&set->mutex);
    storeValue(set, key, value, persistent);
  }
  Pal_Properties_callback(ctx, key, changeKind);
}

}  // namespace

Pal_Properties *Pal_Properties_initialise(WenaxContext *ctx, const char16_t *setName) {
  // Zeroed memory matters: the set starts clean, without a file, line buffer or current section,
  // and each failure below undoes only the steps already taken.
  auto *set = static_cast<Pal_Properties *>(Pal_Mem_calloc(1, sizeof(Pal_Properties)));
  if (set == nullptr) return nullptr;
  size_t length = ustrlen(setName);
  set->name = static_cast<char *>(Pal_Mem_malloc(length + 1));
  if (set->name == nullptr) {
    Pal_Mem_free(set);
    return nullptr;
  }
  // The name is also a file name: units beyond Latin-1 become "?" rather than a stray low byte.
  for (size_t i = 0; i < length; ++i) {
    char16_t u = setName[i];
    // Only ASCII letters are lowered; a unit such as 0xC9 keeps its value as one byte.
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    set->name[i] = u > 0xFF ? '?' : static_cast<char>(u);
  }
  set->name[length] = 0;
  if (Pal_Thread_mutexInit(ctx, &set->mutex) != 0) {
    Pal_Mem_free(set->name);
    Pal_Mem_free(set);
    return nullptr;
  }
  if (properties_map_initialise(ctx, &set->sections, kPropertiesKey8Bit) != 0) {
    Pal_Thread_doMutexDestroy(&set->mutex);
    Pal_Mem_free(set->name);
    Pal_Mem_free(set);
    return nullptr;
  }
  // Reading comes last because the parser adds to the sections map. No lock is taken, as no other
  // thread knows the set yet. An empty name has no file to read, and a failed read still leaves a
  // usable set.
  if (length > 0) properties_internal::readPropertiesFile(set);
  return set;
}

void Pal_Properties_finalise(WenaxContext *ctx, Pal_Properties *set) {
  if (set == nullptr) return;
  {
    // The guard's block must end before the mutex is destroyed below. The write-back result is
    // dropped here, so a caller that needs to know about failure calls Pal_Properties_save first.
    // No other thread may still be using the set.
    pal::MutexGuard guard(&set->mutex);
    properties_internal::writeOutPropertiesIfNecessary(set);
  }
  // Cleared before the set is freed, so that the context does not keep a dangling pointer.
  if (ctx != nullptr && ctx->properties == set) ctx->properties = nullptr;
  properties_map_finalise(set->sections);
  Pal_Mem_free(set->lineBuffer);
  Pal_Thread_doMutexDestroy(&set->mutex);
  Pal_Mem_free(set->name);
  Pal_Mem_free(set);
}

long Pal_Properties_save(Pal_Properties *set) {
  if (set == nullptr) return 0;
  pal::MutexGuard guard(&set->mutex);
  return properties_internal::writeOutPropertiesIfNecessary(set);
}

uint32_t Pal_Properties_getInt(WenaxContext *, Pal_Properties *set, const char *key, uint32_t defaultValue) {
  if (set == nullptr || key == nullptr) return defaultValue;
  pal::MutexGuard guard(&set->mutex);
  Pal_PropertiesEntry *entry = findKey(set, key);
  if (entry != nullptr && entry->value != nullptr) {
    uint32_t value;
    // Text that is not a number yields the default but stays stored as it is.
    return parseDigits(static_cast<const char16_t *>(entry->value), &value) ? value : defaultValue;
  }
  if (char16_t *text = decimalText(defaultValue)) storeValue(set, key, text, 0);
  return defaultValue;
}

uint64_t Pal_Properties_getLimit(WenaxContext *, Pal_Properties *set, const char *key, uint64_t defaultValue,
                                 uint64_t minimum, uint64_t maximum) {
  if (set == nullptr || key == nullptr) return defaultValue;
  pal::MutexGuard guard(&set->mutex);
  Pal_PropertiesEntry *entry = findKey(set, key);
  if (entry != nullptr && entry->value != nullptr) {
    uint64_t value = 0;
    // Both bounds are inclusive and nothing is clamped: with a range of 1 to 100 and a default of
    // 50, "100" gives 100 while "250" gives 50.
    bool usable = parseDigits64(static_cast<const char16_t *>(entry->value), &value) && value >= minimum &&
                  value <= maximum;
    return usable ? value : defaultValue;
  }
  // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
  char digits[24];
  Pal_sprintf(digits, "%llu", static_cast<unsigned long long>(defaultValue));
  if (char16_t *text = ustrdupchar(digits)) storeValue(set, key, text, 0);
  return defaultValue;
}

char16_t *Pal_Properties_getString(WenaxContext *, Pal_Properties *set, const char *key, const char16_t *defaultValue) {
  if (set == nullptr || key == nullptr) return ustrdup(defaultValue);
  return getOrInsert(set, key, defaultValue);
}

char *Pal_Properties_getStringChar(WenaxContext *ctx, Pal_Properties *set, const char *key, const char *defaultValue) {
  pal::MemPtr<char16_t> widened(ustrdupchar(defaultValue));
  // Tells a failed conversion from a NULL default, which is allowed and goes on as NULL.
  if (defaultValue != nullptr && !widened) return nullptr;
  pal::MemPtr<char16_t> value(set == nullptr || key == nullptr ? ustrdup(widened.get())
                                                               : getOrInsert(set, key, widened.get()));
  if (!value) return nullptr;
  char *out = nullptr;
  // The result is UTF-8. NULL can mean a failed conversion as well as a key without a value.
  if (Uconv_fromUnicode(value.get(), &out, Uconv_Utf8, ctx) != 0) return nullptr;
  return out;
}

void Pal_Properties_setString(WenaxContext *ctx, Pal_Properties *set, const char *key, const char16_t *value,
                              int32_t persistent) {
  if (set == nullptr || key == nullptr) return;
  char16_t *copy = ustrdup(value);
  // A NULL value is legitimate and stores the key without one. A failed copy returns early
  // instead, so the old value stays and no callback runs.
  if (value != nullptr && copy == nullptr) return;
  setValue(ctx, set, key, copy, persistent, kPropertyChangeString);
}

void Pal_Properties_setStringChar(WenaxContext *ctx, Pal_Properties *set, const char *key, const char *utf8Value,
                                  int32_t persistent) {
  if (set == nullptr || key == nullptr) return;
  char16_t *copy = Ustring_utf8ToUnicode(utf8Value);
  // As in the UTF-16 setter, text that could not be converted leaves the key unchanged and its
  // callbacks uncalled.
  if (utf8Value != nullptr && copy == nullptr) return;
  setValue(ctx, set, key, copy, persistent, kPropertyChangeString);
}

void Pal_Properties_setInt(WenaxContext *ctx, Pal_Properties *set, const char *key, uint32_t value,
                           int32_t persistent) {
  if (set == nullptr || key == nullptr) return;
  char16_t *text = decimalText(value);
  if (text == nullptr) return;
  // Stored as decimal text like any other value, so the string getters can read it; only the
  // change kind differs.
  setValue(ctx, set, key, text, persistent, kPropertyChangeInt);
}

long Pal_Properties_getData(WenaxContext *, Pal_Properties *, const char *, void **data, size_t *size) {
  // Both outputs are cleared, so a caller that ignores the result finds no stale pointer or size.
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  return 0;
}

void Pal_Properties_setData(WenaxContext *, Pal_Properties *, const char *, const void *, size_t, int32_t) {}
