// The whole conversion road of qzconvert for a fuzz input: recognition, load, layout to the last page and
// PDF export, through the library API. The library loads documents from paths only, so each input is
// written to a file of a private directory first; the PDF goes to a temporary file beside it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exercise/exercise.h"

namespace qz_fuzz {

// The directory of this process's inputs, made once; "" when none could be made.
inline const std::string &roadDirectory() {
  static const std::string directory = [] {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qzfuzz-road-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return std::string();
    return std::string(name.data());
  }();
  // The directory goes when the process ends; each input is removed after its run.
  static const bool removed = !directory.empty() && std::atexit([] { rmdir(roadDirectory().c_str()); }) == 0;
  (void)removed;
  return directory;
}

// Converts the bytes as a file named input.<extension>, or with `save` saves them in their own format (and
// with `reload` loads what was saved again).
inline void convertBytes(const uint8_t *data, size_t size, const char *extension, bool save = false,
                         bool reload = false) {
  // No font directories: the compiled-in fonts measure and draw, and every run starts the same.
  TaveloLib *lib = QzExercise_library("");
  const std::string &directory = roadDirectory();
  if (lib == nullptr || directory.empty()) return;
  const std::string path = directory + "/input." + extension;
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return;
  QzExercise_Conversion report;
  if (save) {
    QzExercise_save(lib, path.c_str(), extension, &report, reload);
  } else {
    QzExercise_convert(lib, path.c_str(), {}, &report);
  }
  // What each input came to, for whoever checks that a seed reaches the end of the road.
  if (std::getenv("QZ_FUZZ_ROAD_REPORT") != nullptr)
    std::fprintf(stderr,
                 "road: %s load %d (engine %d) pages %d export %ld state %d pdf %ld bytes reload %ld/%d pages %d\n",
                 report.type.c_str(), report.loadError, report.engineCode, report.pages, report.exportError,
                 report.exportState, report.pdfBytes, report.reloadStartError, report.reloadError, report.reloadPages);
  unlink(path.c_str());
}

}  // namespace qz_fuzz
