// Reading the package library's resource limits from the context's properties.
#include "package_limits.h"

#include "pal/context.h"
#include "properties/properties.h"

namespace package_limits {

uint64_t value(WenaxContext *ctx, const Limit &limit) {
  if (ctx == nullptr || ctx->properties == nullptr) return limit.defaultValue;
  return Pal_Properties_getLimit(ctx, ctx->properties, limit.key, limit.defaultValue, limit.minimum, limit.maximum);
}

}  // namespace package_limits
