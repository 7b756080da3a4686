// What the HWP readers share inside the library.
#pragma once

#include <cstdint>

#include "hangul/records.h"

// A little-endian u32 of record bytes.
inline uint32_t hangulLe32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// At most how many bytes the stream can still deliver.
uint64_t hangulHwpstreamRemainingBound(const Hangul_Hwpstream *s);
// Grows a buffer to the smallest power of two above needed; 1 when that overflows or memory runs out.
long hangulGrowBuffer(uint8_t **buffer, uint32_t *capacity, uint64_t needed);
// The record at offset in a paragraph's records, decoded; 0x6D00 when it is absent or does not fit.
long hangulContentRecord(const Hangul_SectionContent *content, uint32_t offset, Hangul_BlockInfo *info);
// Appends a control header's offset to a paragraph's list; 1 when out of memory.
long hangulAppendControl(Hangul_SectionContent *content, uint32_t offset);
