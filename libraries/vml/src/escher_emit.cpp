// Office Art shapes emitted into the document model.
#include "vml/escher_emit.h"

#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"

double Escher_Shape_getAdj(void *shape, int32_t n, double defaultValue) {
  const auto *s = static_cast<const Escher_Shape *>(shape);
  if (s == nullptr || n < 0 || n > 9) return defaultValue;
  const Escher_PropertyEntry *e = Escher_Properties_findProp(Escher_Prop_adjustValue + uint32_t(n), s->properties);
  return e != nullptr && e->kind == Escher_PropKind_Number ? double(int32_t(e->number)) : defaultValue;
}
