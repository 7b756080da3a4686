// The limits of the XML library that a property can change.
#include "xml/limits.h"

#include "pal/context.h"
#include "properties/properties.h"

uint64_t Xml_getMaxTreeBytes(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->properties == nullptr) return Xml_DefaultMaxTreeBytes;
  uint32_t bytes = Pal_Properties_getInt(ctx, ctx->properties, Xml_MaxTreeBytesKey, Xml_DefaultMaxTreeBytes);
  return bytes != 0 ? bytes : Xml_DefaultMaxTreeBytes;
}
