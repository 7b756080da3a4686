// Metafile output into layout: a WMF or EMF picture or fill of a shape played by the metafile player, whose
// paths, texts, bitmaps and clips become Path, Text and Image objects and clipping containers in the shape's
// container stack.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct DisplayCont;
struct Layout_ShapeFrame;
struct WenaxContext;

// The header of a picture as binary documents store it: the uncompressed size at 0, the bounds (signed low
// 16 bits of four 32-bit fields) at 4, the compression byte at 32 (0 deflate), the metafile from 34.
constexpr uint64_t kLayout_StoredMetafileHeaderBytes = 34;

// The metafile of a stored picture, inflated into owned memory or lying in the caller's bytes.
struct Layout_StoredMetafile {
  const uint8_t *data;  // null: nothing to draw
  uint64_t length;
  int32_t bounds[4];  // left, top, right, bottom
  uint8_t *owned;
};
// Opens a stored picture: data shorter than its header, a deflated picture claiming 0 bytes or more than
// Layout_StoredMetafileLimit, and one whose data inflate to nothing give nothing to draw; inflation stops at
// the claimed size and what it made is drawn. 0, or 1 out of memory.
long Layout_openStoredMetafile(WenaxContext *ctx, const uint8_t *data, uint64_t length, Layout_StoredMetafile *out);
void Layout_closeStoredMetafile(Layout_StoredMetafile *metafile);
