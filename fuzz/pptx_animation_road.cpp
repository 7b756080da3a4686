// Presentation packages with animation support on, through the whole conversion road: each slide's timing
// tree read, its effects turned into the page's animation commands as the slides are laid out, and the
// pages written as PDF.
#include "package_mutator.h"
#include "road.h"

#include "api/tavelo.h"
#include "exercise/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool animation = [] {
    TaveloLib *lib = QzExercise_library("");
    if (lib != nullptr) TaveloLib_setAnimationEnabled(lib, 1);
    return true;
  }();
  (void)animation;
  qz_fuzz::convertBytes(data, size, "pptx");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
  return qz_fuzz::mutatePackage(data, size, maxSize, seed);
}
