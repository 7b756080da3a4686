// The streaming XML writer of the document writers: it writes straight through to a package part or a
// file, keeps the open elements and the namespace declarations in scope, writes an empty-element tag for
// an element that got nothing inside it, and escapes text and attribute values.
//
// Text is UTF-8. Whatever XML 1.0 cannot carry (control characters other than tab, line feed and carriage
// return, malformed UTF-8, surrogates, U+FFFE and U+FFFF) is written as U+FFFD, so the output stays
// well-formed whatever the caller hands in.
#pragma once

#include "pal/context.h"

#include <cstddef>
#include <cstdint>

struct XmlWriter;
struct File;
// A part of a package being written; the package library owns it and installs the function that appends
// bytes to it (XmlWriter_installPartWriter).
struct Opc_Part;

constexpr long XmlWriter_Err_NoMemory = 1;
constexpr long XmlWriter_Err_BadArgument = 16;
constexpr long XmlWriter_Err_NoPartWriter = 8;              // no part writer is installed
constexpr long XmlWriter_Err_UndeclaredNamespace = 0x8A00;  // no declaration in scope has the URI
constexpr long XmlWriter_Err_NoOpenElement = 0x8A01;        // an end with no element open
constexpr long XmlWriter_Err_NoOpenStartTag = 0x8A02;       // an attribute with no start tag open

// Appends bytes to a part being written; returns 0 or the package layer's error.
typedef long (*XmlWriter_PartWriteFn)(Opc_Part *part, const void *data, size_t length);
// The package library installs its part writer when it starts; NULL removes it. Writers already made keep
// the function they were made with.
void XmlWriter_installPartWriter(XmlWriter_PartWriteFn write);

// A writer on a part being written, or on a file open for writing (through its borrowed write windows).
// 16 for a NULL part, file or out pointer; 8 when no part writer is installed; 1 when memory runs out
// (nothing is left allocated). The context is kept for the caller and may be NULL.
long XmlWriter_createFromOpcPart(WenaxContext *ctx, Opc_Part *part, XmlWriter **out);
long XmlWriter_createFromFile(WenaxContext *ctx, File *file, XmlWriter **out);
// Commits the bytes still held in the file's window and frees the writer; elements still open are not
// closed. Returns the error of that commit (or of an earlier failed write), 0 for NULL.
long XmlWriter_destroy(XmlWriter *writer);

// Every operation below gives 16 for a NULL writer or a NULL required argument. Once the part or file
// has refused bytes, every later operation returns that error and writes nothing more: a gap in the
// middle would leave a document that no reader can open.

// <?xml version="1.0" encoding="UTF-8"?> and CR LF; a non-NULL version or encoding replaces the default,
// a non-NULL standalone adds that pseudo-attribute.
long XmlWriter_startDocument(XmlWriter *writer, const char *version, const char *encoding, const char *standalone);
// Ends every open element, innermost first; the first error is returned.
long XmlWriter_endDocument(XmlWriter *writer);
// Starts an element named with the prefix of the innermost usable declaration of the URI (none for a
// NULL URI or the default namespace); 0x8A00 when no declaration in scope has it. Declarations not yet
// written go into this start tag. Nothing stays on the stacks when it fails.
long XmlWriter_startElementNS(XmlWriter *writer, const char *namespaceURI, const char *localName);
// Starts an element with the name as given, prefix included.
long XmlWriter_startElement(XmlWriter *writer, const char *name);
// Ends the innermost element: "/>" when nothing was written inside it, else its end tag. 0x8A01 when no
// element is open.
long XmlWriter_endElement(XmlWriter *writer);
// Declares a prefix (not empty) for a URI: into the open start tag at once, else into the next start tag.
// In scope until the element carrying it ends.
long XmlWriter_namespace(XmlWriter *writer, const char *uri, const char *prefix);
long XmlWriter_defaultNamespace(XmlWriter *writer, const char *uri);
// name="value" with the value escaped, into the open start tag; 0x8A02 when none is open.
long XmlWriter_attribute(XmlWriter *writer, const char *name, const char *value);
// Each pair of a NULL-terminated array of names and values, stopping at the first error.
long XmlWriter_attributes(XmlWriter *writer, const char *const *pairs);
// prefix:localName="value" with the prefix declared for the URI. A URI declared only as the default
// namespace, which an attribute without a prefix is not in, gets a prefix of its own ("ns0", or the first of
// "ns1", "ns2"... that no declaration in scope uses), declared in this start tag. 0x8A02 when no start tag
// is open, 0x8A00 when the URI is not declared.
long XmlWriter_attributeNS(XmlWriter *writer, const char *namespaceURI, const char *localName, const char *value);
// Closes an open start tag, marks the element as having content and writes at most length bytes of text
// escaped, stopping at a NUL byte.
long XmlWriter_characters(XmlWriter *writer, const char *text, size_t length);
// The same for terminated text that is already markup: written without escaping.
long XmlWriter_text(XmlWriter *writer, const char *text);
