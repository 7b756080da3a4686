// Small helpers over the streaming XML writer shared by every part writer of the package save: whole empty
// elements in one call, the namespace sets of the two package formats and UTF-16 to UTF-8 text.
#pragma once

#include "xml/xml_writer.h"

#include <cstdint>

// Starts the element, writes count pairs of attribute name and value (8-bit texts, in the order given) and
// ends it, in the short form when nothing else follows. 16 for a null writer or name, 8 for a negative
// count (nothing written); otherwise the first failing step's error, the element staying open after a
// failed attribute.
long Export_writeElementWithAttrs(XmlWriter *writer, const char *name, int count, ...);

// The WordprocessingML namespaces (22, "mo" first, "wps" last) declared on the element started next.
long Export_writeXmlNamespace(XmlWriter *writer);
// The OpenDocument namespaces (10, "office" first, "fo" last) declared on the element started next.
long Export_writeXmlNamespaceOdt(XmlWriter *writer);

// A new exact-size UTF-8 copy of terminated UTF-16 text (unpaired surrogates become U+FFFD); the caller
// frees it with Pal_Mem_free. 16 for a null argument, 1 when memory runs out.
long Export_getUtf8FromUnicode(const char16_t *text, char **out);

// The declarations themselves, in declaration order, for callers that check or reuse them.
struct Export_Namespace {
  const char *prefix;
  const char *uri;
};
constexpr int Export_WordmlNamespaceCount = 22;
constexpr int Export_OdtNamespaceCount = 10;
extern const Export_Namespace Export_WordmlNamespaces[Export_WordmlNamespaceCount];
extern const Export_Namespace Export_OdtNamespaces[Export_OdtNamespaceCount];
