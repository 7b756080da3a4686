// OpenDocument text packages loaded editable through the library and saved as packages again: the save
// walks the model twice (styles, then content), replays the recorded automatic styles and font
// declarations, copies the parts it does not write and lists every part in a new manifest; what it wrote is
// loaded again.
#include "package_mutator.h"
#include "road.h"

#include "api/tavelo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // OpenDocument text is saved only when it loads editable.
  static const bool editable = [] {
    TaveloLib *lib = QzExercise_library("");
    if (lib != nullptr) TaveloLib_setOdtEditingEnabled(lib, 1);
    return lib != nullptr;
  }();
  if (!editable) return 0;
  qz_fuzz::convertBytes(data, size, "odt", true, true);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
