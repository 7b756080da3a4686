// The resource limits of the layout engine.
#include "layout/limits.h"

#include <atomic>
#include <climits>

#include "pal/context.h"
#include "properties/properties.h"

namespace {
std::atomic<int32_t> maxFreeAreas{Layout_DefaultMaxFreeAreas};
std::atomic<int32_t> maxNestingDepth{static_cast<int32_t>(Layout_NestingDepthLimit.defaultValue)};
}  // namespace

int32_t Layout_getMaxFreeAreas(void) { return maxFreeAreas.load(std::memory_order_relaxed); }

void Layout_setMaxFreeAreas(int32_t count) {
  maxFreeAreas.store(count > 0 ? count : Layout_DefaultMaxFreeAreas, std::memory_order_relaxed);
}

int32_t Layout_getMaxNestingDepth(void) { return maxNestingDepth.load(std::memory_order_relaxed); }

void Layout_setMaxNestingDepth(int32_t depth) {
  const Pal_Limit &limit = Layout_NestingDepthLimit;
  bool inRange = depth >= 0 && static_cast<uint64_t>(depth) >= limit.minimum &&
                 static_cast<uint64_t>(depth) <= limit.maximum;
  maxNestingDepth.store(static_cast<int32_t>(inRange ? static_cast<uint64_t>(depth) : limit.defaultValue),
                        std::memory_order_relaxed);
}

void Layout_readLimits(WenaxContext *engine) {
  if (engine == nullptr || engine->properties == nullptr) return;
  uint32_t n = Pal_Properties_getInt(engine, engine->properties, Layout_MaxFreeAreasKey,
                                     static_cast<uint32_t>(Layout_DefaultMaxFreeAreas));
  Layout_setMaxFreeAreas(n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
  Layout_setMaxNestingDepth(static_cast<int32_t>(Pal_Limit_value(engine, Layout_NestingDepthLimit)));
}
