// The markup writer of the package layer's own parts: it holds each start tag back until it knows whether
// the element gets children, then hands whole tags to the caller's output function.
#pragma once

#include <cstddef>
#include <cstdint>

struct Ml_Writer;

// Receives one whole tag; returns 0 or an error that the writer passes back.
typedef int64_t (*Ml_Writer_OutputFn)(Ml_Writer *writer, const char *bytes, size_t length, void *data);

constexpr long Ml_Writer_Err_NoMemory = 1;
constexpr long Ml_Writer_Err_BadArgument = 16;
constexpr long Ml_Writer_Err_NoOpenElement = 0x8A01;  // an end with no element recorded

// 16 for a NULL output function or out pointer; 1 when memory runs out.
long Ml_Writer_create(void *data, Ml_Writer_OutputFn output, Ml_Writer **out);
// Frees every element still recorded (nothing more is output) and the writer; NULL is accepted.
void Ml_Writer_destroy(Ml_Writer *writer);
// Records an element with copies of its name and of the NULL-terminated array of attribute names and
// values (NULL for none); if the enclosing element's start tag is still held back, outputs it now in its
// open form. 16 for a NULL writer or name or a NULL value in the array, 1 when memory runs out, or the
// output function's error (the new element is then not recorded).
long Ml_Writer_startElement(Ml_Writer *writer, const char *name, const char *const *attributes);
// Outputs the innermost element's end tag, or the whole element as one empty tag when it got no child,
// and returns the output function's result. 16 for a NULL writer, 0x8A01 when no element is recorded.
long Ml_Writer_endElement(Ml_Writer *writer);

// Escapes up to length bytes of source (a NUL byte ends it) into destination: '"', '&', '<', '>' and '\''
// become entities, tab, line feed and carriage return character references, and what XML cannot carry
// U+FFFD. Stops before an entity or character that does not fit whole, so the result is always
// well-formed. Returns the bytes produced; no terminator is written.
size_t Ml_escape(const char *source, size_t length, char *destination, size_t room);
