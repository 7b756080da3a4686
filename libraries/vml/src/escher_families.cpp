// The hand-built outlines of the Office Art shape types, by family.
#include "escher_path_internal.h"
#include "vml/escher_shapetypes.h"

namespace escher {

FamilyFn familyOf(uint32_t) { return nullptr; }

}  // namespace escher
