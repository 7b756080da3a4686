// Word-processing packages through the whole conversion road of qzconvert: recognition, load, layout to the
// last page and PDF export, through the library API. The library loads documents from paths only, so each
// input is written to a file of a private directory first; the PDF goes to a temporary file beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exercise/exercise.h"

namespace {

// The directory of this process's inputs, made once; "" when none could be made.
const std::string &inputDirectory() {
  static const std::string directory = [] {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qzfuzz-road-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return std::string();
    return std::string(name.data());
  }();
  // The directory goes when the process ends; each input is removed after its run.
  static const bool removed = !directory.empty() && std::atexit([] { rmdir(inputDirectory().c_str()); }) == 0;
  (void)removed;
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // No font directories: the compiled-in fonts measure and draw, and every run starts the same.
  TaveloLib *lib = QzExercise_library("");
  const std::string &directory = inputDirectory();
  if (lib == nullptr || directory.empty()) return 0;
  const std::string path = directory + "/input.docx";
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return 0;
  QzExercise_Conversion report;
  QzExercise_convert(lib, path.c_str(), {}, &report);
  unlink(path.c_str());
  return 0;
}
