// What the compact-path list and its drawing share.
#pragma once

#include "wasp/compact_path.h"

// The device box (one path unit a unit) of one entry under the transform (none for the identity): its
// outline when stroked, joined with its fill when filled.
long CompactPath_measureEntry(WenaxContext *context, const Wasp_Path *path, const CompactPath_Attrs *attrs,
                              const Wasp_Transform *transform, BoundingBox *out);

// The scale of the box bytes over the list's box from lo to hi, and the byte of a coordinate v at or after
// origin: 256ths of the box, held to 255.
inline uint64_t CompactPath_boxScale(int32_t lo, int32_t hi) {
  return uint64_t{0x80000000u} / (uint64_t{static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)} + 1);
}
inline uint32_t CompactPath_boxByte(int32_t v, int32_t origin, uint64_t scale) {
  uint64_t d = static_cast<uint32_t>(v) - static_cast<uint32_t>(origin);
  uint64_t q = (d * scale) >> 23;
  return q > 255 ? 255 : static_cast<uint32_t>(q);
}
