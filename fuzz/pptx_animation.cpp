// Presentation packages with animation support on: the package imported by the PresentationML importer with
// each slide's p:timing read into its animation timing tree, which goes with the document.
#include "fuzz_support.h"

#include "pal/context.h"
#include "properties/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  static const bool animation = [ctx] {
    Pal_Properties_setInt(ctx, ctx->properties, "VorlixConfig_animationFeature", 1, 0);
    return true;
  }();
  (void)animation;
  qz_fuzz::InputFile input(ctx, data, size, ".pptx");
  if (input.get() != nullptr) QzExercise_presentationml(ctx, input.release());
  return 0;
}
