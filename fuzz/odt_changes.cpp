// OpenDocument text packages imported with tracked changes shown: the change descriptions, the deleted
// paragraphs read where the descriptions stand and the spans wrapped in the changes in force.
#include "fuzz_support.h"

#include "edr/trackchanges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  TrackChanges_enableFeature(ctx, 1);
  {
    qz_fuzz::InputFile input(ctx, data, size, ".odt");
    if (input.get() != nullptr) QzExercise_odt(ctx, input.release());
  }
  // The engine is the process's: the other targets read their documents with changes not shown.
  TrackChanges_enableFeature(ctx, 0);
  return 0;
}
