// Reading a resource limit from a context's properties.
#include "properties/limits.h"

#include "pal/context.h"
#include "properties/properties.h"

uint64_t Pal_Limit_value(WenaxContext *ctx, const Pal_Limit &limit) {
  if (ctx == nullptr || ctx->properties == nullptr) return limit.defaultValue;
  return Pal_Properties_getLimit(ctx, ctx->properties, limit.key, limit.defaultValue, limit.minimum, limit.maximum);
}
