// The table of fuzz targets the replay program can feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct ReplayTarget {
  const char *name;
  int (*testOneInput)(const uint8_t *data, size_t size);
  int (*initialise)(int *argc, char ***argv);  // null where the target has none
};

std::span<const ReplayTarget> replayTargets();
