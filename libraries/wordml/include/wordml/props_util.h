// Small helpers that the property records and their parsers share: string copies through the engine heap,
// the limits of their arrays and the reading of attribute numbers into the record fields.
#pragma once

#include <cstdint>

// The most tab stops one paragraph record keeps; the format itself allows far fewer, so stops past this are
// dropped instead of growing the array without bound.
constexpr int32_t Wordml_MaxTabStops = 1024;

// A copy on the engine heap; NULL for NULL or when memory runs out.
char *Wordml_strdup(const char *text);
// A number read with the C rules (base 0), held to the signed or unsigned 32-bit range.
int32_t Wordml_readInt(const char *value);
uint32_t Wordml_readUnsigned(const char *value);
