// Office Art shapes emitted into the document model: what the emitter hands the outline builder, and
// metafile blips of Office Art sources made ready to play (their 34-byte header read, deflated data
// inflated, the header's bounds offered as the player's container box).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;

// The shape's adjust value n (property adjustValue + n) as a number, else defaultValue: the adjust getter
// of Escher_makePath, whose context is the shape record (an Escher_Shape).
double Escher_Shape_getAdj(void *shape, int32_t n, double defaultValue);

// The bytes of the metafile header that precedes an Office Art source's metafile.
constexpr size_t Escher_MetafileHeaderBytes = 34;

struct Escher_PreparedMetafile {
  const uint8_t *data;  // what to play; null when the blip is skipped
  size_t length;
  uint8_t *owned;     // the inflated bytes behind data, freed with Pal_Mem_free; null for the blip's own
  bool hasBounds;     // the header was read
  BoundingBox bounds;
  bool useBounds;     // the bounds are the container box to play in
  long inflateError;  // why a deflated blip is played as it is stored, 0 when it is not
};

// Reads the header of the blip's bytes and prepares what to play. A blip shorter than its header is played
// as it stands, without bounds; one that announces more inflated bytes than the image size limit
// ("Vorlix_Image_MaxSize", 256 MiB by default and without a context) is skipped (data null). Nothing past
// the blip's length is read. Returns 0, or 1 when memory runs out.
long Escher_prepareMetafile(WenaxContext *ctx, const uint8_t *blip, size_t length, Escher_PreparedMetafile *out);
// Whether the bounds' width is at least as close to the EMF header's bounds width as to its frame width
// (the 32-bit fields at bytes 8, 16, 24 and 32 of the data); no when the data is too short to hold them.
bool Escher_useContainerBBox(const BoundingBox *bounds, const uint8_t *data, size_t length);
