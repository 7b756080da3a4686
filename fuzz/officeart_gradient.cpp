// Office Art gradients: a fill type byte, an entry count byte and a property table body, read into a
// gradient description (directly and through a one-shape drawing) and made into a model gradient.
#include <cstddef>
#include <cstdint>

#include "edr/style.h"
#include "vml/escher_drawing.h"
#include "vml/escher_gradient.h"
#include "vml/escher_properties.h"

namespace {

void make(const Escher_GradientDesc *d) {
  Edr_Style_Gradient *g = nullptr;
  if (Escher_makeGradient(d, &g) == 0 && g != nullptr && (g->count < 2 || g->count > 20)) __builtin_trap();
  Edr_Style_Gradient_destroy(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  Escher_Properties *set = Escher_Properties_create(data + 2, size - 2, data[1]);
  if (set == nullptr) return 0;
  Escher_GradientDesc *d = nullptr;
  if (Escher_GradientDesc_create(data[0] & 0x0F, &d) == 0) {
    d->first.c.color = Edr_Style_Color{data[0], 0x80, 0x40, 0xFF};
    if (Escher_readGradient(d, set) == 0) make(d);
    Escher_GradientDesc_destroy(d);
  }
  Escher_Shape shape{};
  shape.properties = set;
  Escher_Drawing drawing{};
  drawing.shapes = &shape;
  drawing.shapeCount = 1;
  d = nullptr;
  if (Escher_getGradient(&d, &drawing) == 0 && d != nullptr) make(d);
  Escher_GradientDesc_destroy(d);
  Escher_Properties_destroy(set);
  return 0;
}
