// The resource limits of the layout engine.
#include "layout/limits.h"

#include <atomic>
#include <climits>

#include "pal/context.h"
#include "properties/properties.h"

namespace {
std::atomic<int32_t> maxFreeAreas{Layout_DefaultMaxFreeAreas};
}

int32_t Layout_getMaxFreeAreas(void) { return maxFreeAreas.load(std::memory_order_relaxed); }

void Layout_setMaxFreeAreas(int32_t count) {
  maxFreeAreas.store(count > 0 ? count : Layout_DefaultMaxFreeAreas, std::memory_order_relaxed);
}

void Layout_readLimits(WenaxContext *engine) {
  if (engine == nullptr || engine->properties == nullptr) return;
  uint32_t n = Pal_Properties_getInt(engine, engine->properties, Layout_MaxFreeAreasKey,
                                     static_cast<uint32_t>(Layout_DefaultMaxFreeAreas));
  Layout_setMaxFreeAreas(n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}
