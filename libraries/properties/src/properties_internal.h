// What the set operations share with the reader and writer of the properties file.
#pragma once

#include <cstdint>

#include "properties/properties.h"

namespace properties_internal {

// Resource limits of the properties file.
constexpr int32_t kLineBufferStep = 1024;       // units the line buffer starts with and its least growth
constexpr int32_t kMaxLogicalLine = 1 << 16;    // units in one line with its continuations; longer stops reading
constexpr const char *kNewFileSuffix = ".new";  // the file written beside the old one before it takes its place

// Reads the set's file from the current directory into its sections, when the file can be opened.
void readPropertiesFile(Pal_Properties *set);

// Writes the persistent sections and keys when the set is dirty; the caller holds the set mutex.
long writeOutPropertiesIfNecessary(Pal_Properties *set);

// Takes ownership of the entry's parts: adds a key entry with this name and value to the map, or frees them.
bool addKey(properties_map *keys, char *name, char16_t *value, int32_t persistent);

}  // namespace properties_internal
