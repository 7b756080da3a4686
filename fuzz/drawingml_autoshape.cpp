// A slide part fed element by element into autoshape drawing contexts, as an importer feeds them, and drawn
// by the autoshape draw path: every shape, picture, connector, group and graphic frame of its shape tree
// alone, then the first shapes together as the contexts of one shape. The input is the slide's XML, inside a
// small package with a theme for scheme colours.
#include "drawingml_theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::withThemedSlide(data, size, QzExercise_drawingmlAutoShapes);
  return 0;
}
