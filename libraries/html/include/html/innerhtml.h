// The inner-HTML and inner-text writer: a depth-first walk over an element's content that appends markup
// (start tags with their attributes, text, end tags) or only the text to a UTF-16 builder.
#pragma once

#include <cstdint>

#include "text/ustrbuffer.h"

struct Edr;
struct Edr_Object;
struct Edr_Style_Property;

// markup 1: inner HTML, 0: inner text. The text goes to a sink that doubles its room as it grows. With skipRoot set the root object itself is not written.
struct Html_WriterContext {
  int32_t markup;
  int32_t skipRoot;
  Edr_Object *root;
  UnicodeSink *buffer;
};

long Html_translateObjectPre(Edr *document, Edr_Object *object, int *stop, int *skip, void *writer);
long Html_translateObjectPost(Edr *document, Edr_Object *object, int *stop, void *writer);

// Appends name, separator, quote (when not 0), value, quote, and a blank unless isLast. naming 1: HTML
// attribute names and values; 0: CSS names and values. A property without a name or value text is skipped.
long Html_translateProperty(UnicodeSink *buffer, const Edr_Style_Property *property, const char *separator,
                            char16_t quote, int isLast, int naming);

// The per-property visitor of a rule walk; data is a Html_PropertyVisit.
struct Html_PropertyVisit {
  UnicodeSink *buffer;
  const char *separator;
  char16_t quote;
  int naming;
};
long translateRuleHelper(Edr_Style_Property *property, int isLast, void *data, int *stop);

// The content of the group written as markup (inner HTML) or as text; a new string, or NULL when there is
// nothing to write. On an error nothing is returned.
long Html_getInnerHtml(Edr *document, Edr_Object *group, char16_t **out);
long Html_getInnerText(Edr *document, Edr_Object *group, char16_t **out);
