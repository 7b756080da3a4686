// The limits of the raster side that a property can change.
#include "wasp/limits.h"

#include "pal/context.h"
#include "properties/properties.h"

namespace {

// Looks up a numeric property through the context and returns the given default when the context
// or its property set is null. The four getters differ just in the key and default they hand to
// this shared lookup.
uint64_t limitOf(WenaxContext *ctx, const char *key, uint64_t fallback) {
  if (ctx == nullptr || ctx->properties == nullptr) return fallback;
  uint32_t v = Pal_Properties_getInt(ctx, ctx->properties, key, static_cast<uint32_t>(fallback));
  // Zero counts as not set, so a property cannot bring a limit down to 0.
  return v != 0 ? v : fallback;
}

}  // namespace

uint64_t Wasp_getMaxScreenPixels(WenaxContext *ctx) {
  return limitOf(ctx, Wasp_MaxScreenPixelsKey, Wasp_DefaultMaxScreenPixels);
}
uint64_t Wasp_getMaxIntercepts(WenaxContext *ctx) {
  return limitOf(ctx, Wasp_MaxInterceptsKey, Wasp_DefaultMaxIntercepts);
}
uint64_t Wasp_getMaxScratchBytes(WenaxContext *ctx) {
  return limitOf(ctx, Wasp_MaxScratchBytesKey, Wasp_DefaultMaxScratchBytes);
}
uint64_t Wasp_getMaxDashes(WenaxContext *ctx) { return limitOf(ctx, Wasp_MaxDashesKey, Wasp_DefaultMaxDashes); }
