// What the HWP readers share inside the library.
#pragma once

#include <cstdint>

#include "hangul/records.h"

// At most how many bytes the stream can still deliver.
uint64_t hangulHwpstreamRemainingBound(const Hangul_Hwpstream *s);
// Grows a buffer to the smallest power of two above needed; 1 when that overflows or memory runs out.
long hangulGrowBuffer(uint8_t **buffer, uint32_t *capacity, uint64_t needed);
// The record at offset in a paragraph's records, decoded; 0x6D00 when it is absent or does not fit.
long hangulContentRecord(const Hangul_SectionContent *content, uint32_t offset, Hangul_BlockInfo *info);
