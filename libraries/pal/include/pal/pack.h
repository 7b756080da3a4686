// Binary records written and read field by field from a format text of 8-, 16- and 32-bit items.
//
// Items: [n]c, [n]s, [n]l (n fields, default 1, 0 for none) and *c, *s, *l (a counted array: an int count
// and then a pointer). The caller guarantees the buffer holds every field and the arguments match.
#pragma once

#include <cstdarg>

// Writes one int per field (its low 8, 16 or 32 bits) in machine order; returns the bytes written, or -1
// at an unknown item.
int pack(void *buffer, const char *format, ...);

// A leading "<" or "=" reads little-endian data, ">" big-endian; little-endian without one. Each field's
// argument points to a variable of the field's width. Returns the bytes consumed, or -1 at an unknown item.
int unpack(const void *data, const char *format, ...);
int vunpack_le(const void *data, const char *format, va_list args);
int vunpack_be(const void *data, const char *format, va_list args);
