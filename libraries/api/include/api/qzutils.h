// The conversions that every library API function shares: engine errors, engine boxes and caller-allocated
// string copies.
#pragma once

#include <cstdint>

#include "api/tavelo.h"

// A box of the library API in 1/90 inch, the y axis pointing down.
struct TaveloBox {
  float x;
  float y;
  float width;
  float height;
};

// Engine codes pass through unchanged.
long QZUtils_convertWenaxError(long error);
// An engine box {x0, y0, x1, y1} (16.16 inches, y up) as {x0, -y1, x1 - x0, y1 - y0} in 1/90 inch.
void QZUtils_convertBboxtoQZBox(TaveloBox *out, const int32_t box[4]);
// A copy of the text through the allocator (malloc when none); 1 with *out NULL when it gives no memory.
long QZUtils_allocStrDup(TaveloLib_AllocFn allocator, void *allocatorData, const char *text, char **out);
