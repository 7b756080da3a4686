// String builders for UTF-16 and byte text with inline room for short texts, and a collector of single
// UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>

// A UTF-16 string builder embedded by value. text is NULL until something is put in; it then points at the
// inline store or at the heap block. Texts of up to 31 units stay inline.
struct Ustrbuffer {
  char16_t *text;
  char16_t *heapBlock;
  char16_t inlineStore[32];
};

// The same for 8-bit text; texts of up to 23 bytes stay inline.
struct Utf8buffer {
  char *text;
  char *heapBlock;
  char inlineStore[24];
};

// A growable buffer of UTF-16 code units; capacity and length count units.
struct UnicodeSink {
  char16_t *buffer;
  uint32_t capacity;
  uint32_t length;
};

void Ustrbuffer_initialise(Ustrbuffer *b);
void Ustrbuffer_finalise(Ustrbuffer *b);
// Appends at most count units of s (count -1: all of it), stopping at its terminator. 16 for a NULL builder,
// 0 without effect for a NULL s, 1 when the heap block cannot grow (the text is then unchanged).
long Ustrbuffer_append(Ustrbuffer *b, const char16_t *s, int32_t count);
// Appends count bytes of s8 (count -1: all of it, stopping at a 0 byte either way), each widened to one
// unit. 16 for a NULL builder or s8, 1 when growing fails.
long Ustrbuffer_appendChar(Ustrbuffer *b, const char *s8, int32_t count);
// Makes room for size units, terminator included, so that the caller can write into b->text directly.
long Ustrbuffer_setSize(Ustrbuffer *b, size_t size);
// Adopts *s (a heap string) as the text, freeing the builder's heap block; *s becomes NULL.
long UStrbuffer_set(Ustrbuffer *b, char16_t **s);
size_t Ustrbuffer_length(const Ustrbuffer *b);       // 0 for NULL or no text
char16_t *Ustrbuffer_asString(const Ustrbuffer *b);  // a new copy; NULL when there is no text
// Hands the text over as an exact-size heap string and empties the builder; NULL when there is no text or
// an inline text cannot be copied (the builder then keeps it).
char16_t *Ustrbuffer_toString(Ustrbuffer *b);

void Utf8buffer_initialise(Utf8buffer *b);
void Utf8buffer_finalise(Utf8buffer *b);
// Appends at most count bytes of s8 (count -1: all of it), stopping at its 0 byte. 16 for a NULL builder or
// s8, 1 when growing fails.
long Utf8buffer_append(Utf8buffer *b, const char *s8, int32_t count);
long Utf8buffer_setSize(Utf8buffer *b, size_t size);
size_t Utf8buffer_length(const Utf8buffer *b);
char *Utf8buffer_asString(const Utf8buffer *b);
// Hands the text over (the heap block as it is, or a copy of an inline text) and empties the builder.
char *Utf8buffer_toString(Utf8buffer *b);

// A buffer of n + 1 units, length 0; 1 when memory runs out.
long UnicodeSink_initialise(UnicodeSink *sink, uint32_t n);
// Appends one unit (0 is ignored), doubling the capacity first when length + 1 reaches it; 1 when that fails.
long UnicodeSink_add(UnicodeSink *sink, char16_t unit);
// Terminates the text and gives the buffer to the caller; the sink keeps no buffer.
char16_t *UnicodeSink_takeString(UnicodeSink *sink);
void UnicodeSink_finalise(UnicodeSink *sink);
