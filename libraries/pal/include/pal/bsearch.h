// Binary search of sorted tables of records keyed by their first 32-bit or 16-bit field.
#pragma once

#include <cstddef>
#include <cstdint>

// Each returns the index of a record whose key equals the key, or -1. The table is sorted ascending
// (signed order for bsearch_sint, unsigned for the others); stride is the distance between
// consecutive records in bytes. Keys are in machine order and need not be aligned.
int32_t bsearch_sint(const void *table, int32_t count, size_t stride, int32_t key);
int32_t bsearch_uint(const void *table, int32_t count, size_t stride, uint32_t key);
int32_t bsearch_ushort(const void *table, int32_t count, size_t stride, uint16_t key);
int32_t bsearch_ushort_strideless(const void *keys, int32_t count, uint16_t key);
