// The resource limits of the layout engine.
#include "layout/limits.h"

#include <atomic>
#include <climits>

#include "pal/context.h"
#include "properties/properties.h"

namespace {
// One set of limits serves the whole process, so the engine that last ran Layout_readLimits
// decides them for every other. Relaxed order is enough because each value stands alone and
// publishes no other data.
std::atomic<int32_t> maxFreeAreas{Layout_DefaultMaxFreeAreas};
std::atomic<int32_t> maxNestingDepth{static_cast<int32_t>(Layout_NestingDepthLimit.defaultValue)};
std::atomic<int32_t> maxColumnSpan{static_cast<int32_t>(Layout_TableColumnSpanLimit.defaultValue)};
std::atomic<int32_t> maxRowSpan{static_cast<int32_t>(Layout_TableRowSpanLimit.defaultValue)};
std::atomic<int32_t> maxTableNesting{static_cast<int32_t>(Layout_TableNestingLimit.defaultValue)};

// An out-of-range value is replaced by the limit's default, not clamped to the nearer bound.
int32_t withinLimit(const Pal_Limit &limit, int32_t value) {
  // The sign is tested first, as a negative value cast to uint64_t would turn into a huge positive
  // one.
  bool inRange = value >= 0 && static_cast<uint64_t>(value) >= limit.minimum &&
                 static_cast<uint64_t>(value) <= limit.maximum;
  return static_cast<int32_t>(inRange ? static_cast<uint64_t>(value) : limit.defaultValue);
}
}  // namespace

int32_t Layout_getMaxFreeAreas(void) { return maxFreeAreas.load(std::memory_order_relaxed); }

void Layout_setMaxFreeAreas(int32_t count) {
  // Zero and negative counts restore the default; there is no upper bound here.
  maxFreeAreas.store(count > 0 ? count : Layout_DefaultMaxFreeAreas, std::memory_order_relaxed);
}

int32_t Layout_getMaxNestingDepth(void) { return maxNestingDepth.load(std::memory_order_relaxed); }

void Layout_setMaxNestingDepth(int32_t depth) {
  maxNestingDepth.store(withinLimit(Layout_NestingDepthLimit, depth), std::memory_order_relaxed);
}

int32_t Layout_getMaxTableColumnSpan(void) { return maxColumnSpan.load(std::memory_order_relaxed); }
int32_t Layout_getMaxTableRowSpan(void) { return maxRowSpan.load(std::memory_order_relaxed); }

void Layout_setMaxTableSpans(int32_t columns, int32_t rows) {
  // Each span is checked on its own, so a bad column value leaves the row value intact. The two
  // stores are separate: a concurrent reader may see the new columns with the old rows.
  maxColumnSpan.store(withinLimit(Layout_TableColumnSpanLimit, columns), std::memory_order_relaxed);
  maxRowSpan.store(withinLimit(Layout_TableRowSpanLimit, rows), std::memory_order_relaxed);
}

int32_t Layout_getMaxTableNesting(void) { return maxTableNesting.load(std::memory_order_relaxed); }

void Layout_setMaxTableNesting(int32_t depth) {
  maxTableNesting.store(withinLimit(Layout_TableNestingLimit, depth), std::memory_order_relaxed);
}

void Layout_readLimits(WenaxContext *engine) {
  // Without properties the current limits stay in force; they are not reset to defaults.
  if (engine == nullptr || engine->properties == nullptr) return;
  uint32_t n = Pal_Properties_getInt(engine, engine->properties, Layout_MaxFreeAreasKey,
                                     static_cast<uint32_t>(Layout_DefaultMaxFreeAreas));
  // Saturated before the cast: 3000000000 becomes 2147483647, where a plain cast would give a
  // negative number and the setter would fall back to the default.
  Layout_setMaxFreeAreas(n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
  Layout_setMaxNestingDepth(static_cast<int32_t>(Pal_Limit_value(engine, Layout_NestingDepthLimit)));
  Layout_setMaxTableSpans(static_cast<int32_t>(Pal_Limit_value(engine, Layout_TableColumnSpanLimit)),
                          static_cast<int32_t>(Pal_Limit_value(engine, Layout_TableRowSpanLimit)));
  Layout_setMaxTableNesting(static_cast<int32_t>(Pal_Limit_value(engine, Layout_TableNestingLimit)));
}
