// Query strings (name=value&name=value) decoded into a list of pairs and encoded back, and the escaping of
// the names and values of a form submitted as "application/x-www-form-urlencoded". All strings are 8-bit
// and live in the engine heap.
#pragma once

#include <cstddef>
#include <cstdint>

// A query text, owned by its creator and freed with Url_QString_destroy.
struct Url_QString {
  uint64_t length;  // bytes of text
  char *text;       // NUL-terminated copy owned by the record
  size_t position;  // the decoder's read position, reset by Url_QString_decode
};

// One decoded pair in a singly linked list; each node owns both strings.
struct Url_QString_NameValue {
  char *name;   // never NULL and never empty
  char *value;  // NULL only in a node made by Url_QString_NameValue_createConst without a value
  Url_QString_NameValue *next;
};

// Copies the first n bytes of text (fewer when a NUL comes first; NULL text is empty) into a new record at
// position 0. 0, 16 for a NULL out, or 1 when memory runs out (*out is then NULL).
long Url_QString_create(const char *text, size_t n, Url_QString **out);
void Url_QString_destroy(Url_QString *qs);

// A new list of the decoded pairs in text order; NULL for a NULL record or an empty text. When memory runs
// out, the pairs decoded until then.
Url_QString_NameValue *Url_QString_decode(Url_QString *qs);
// A new record holding the pairs encoded and joined with '&'; NULL for an empty list or when memory runs
// out.
Url_QString *Url_QString_encode(const Url_QString_NameValue *list);

// A new node that takes over both strings; a NULL or empty name (or no memory) frees both and gives NULL.
Url_QString_NameValue *Url_QString_NameValue_create(char *name, char *value);
// A new node with copies of both strings (value may be NULL); NULL for a NULL or empty name or when memory
// runs out.
Url_QString_NameValue *Url_QString_NameValue_createConst(const char *name, const char *value);
// Frees every node of the list with its strings.
void Url_QString_NameValue_destroy(Url_QString_NameValue *list);

// Decodes n bytes of src into dst (at most n + 1 bytes with the terminator): "%XX" becomes its byte and
// '+' a space. NULL pointers do nothing.
void Url_QString_doDecoding_N(char *dst, const char *src, size_t n);
// Encodes n bytes of src into dst (at most 3n + 1 bytes with the terminator): a space becomes '+', ASCII
// letters and digits stay, every other byte becomes '%' and two upper-case hex digits. NULL pointers do
// nothing.
void Url_QString_doEncoding_N(char *dst, const char *src, size_t n);

// A new NUL-terminated copy of length bytes escaped for a form submission: a space becomes '+', ASCII
// letters, digits and "*-._" stay, every other byte becomes '%' and two upper-case hex digits. An empty
// string for a length of 0 or less; NULL for NULL bytes or when memory runs out.
char *Url_escape_chars(const char *bytes, int64_t length);
