// A slide part read into node trees and taken through the bridge to Office Art: the gradient fills of its
// shape-property elements read into gradient descriptions, and its text bodies drawn as the text boxes of
// rounded rectangles. The input is the slide's XML, inside a small package with a theme for scheme colours.
#include "drawingml_theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qz_fuzz::withThemedSlide(data, size, QzExercise_drawingmlOfficeArt);
  return 0;
}
