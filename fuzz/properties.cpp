// The properties file: the input written as a set's file and read back, every section and key visited, the
// engine's typed getters asked for a few keys.
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"

namespace {

// Sets read their file from the current directory: each input is read in a directory of the target's own,
// and the caller's directory is restored afterwards (the inputs' own paths may be relative to it).
std::string gDirectory;

void removeDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(gDirectory, ec);
}

size_t visit(properties_map *map, int depth) {
  size_t sum = 0;
  Pal_PropertiesEntry *entry = nullptr;
  while (properties_map_get_next(map, entry, &entry) == 0 && entry != nullptr) {
    ++sum;
    if (entry->isSection && depth == 0) {
      sum += visit(static_cast<properties_map *>(entry->value), 1);
    } else if (!entry->isSection) {
      sum += ustrlen(static_cast<const char16_t *>(entry->value));
    }
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("qzfuzz-properties." + std::to_string(getpid()) + ".XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return 0;
  gDirectory = pattern;
  std::atexit(removeDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr || gDirectory.empty()) return 0;
  FILE *f = std::fopen((gDirectory + "/qzfuzzset").c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int caller = open(".", O_RDONLY | O_DIRECTORY);
  if (caller < 0) return 0;
  Pal_Properties *set = chdir(gDirectory.c_str()) == 0 ? Pal_Properties_initialise(ctx, u"QzFuzzSet") : nullptr;
  if (set == nullptr) {
    if (fchdir(caller) != 0) std::abort();
    close(caller);
    return 0;
  }
  visit(set->sections, 0);
  (void)Pal_Properties_getInt(ctx, set, "a", 7);
  Pal_Mem_free(Pal_Properties_getString(ctx, set, "b", u"default"));
  Pal_Mem_free(Pal_Properties_getStringChar(ctx, set, "c", "default"));
  void *blob = nullptr;
  size_t blobSize = 0;
  if (Pal_Properties_getData(ctx, set, "d", &blob, &blobSize) == 0) Pal_Mem_free(blob);
  Pal_Properties_finalise(ctx, set);
  if (fchdir(caller) != 0) std::abort();
  close(caller);
  return 0;
}
