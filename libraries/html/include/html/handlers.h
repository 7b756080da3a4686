// The attribute handlers that do more than the generic storage, the value readings they share and the URL
// text cleaning of attribute values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/attributes.h"

struct Url;

typedef long (*Html_AttributeHandler)(Html_AttributeArgs *args);

// The handler of an attribute id, or NULL when the attribute takes the generic storage.
Html_AttributeHandler Html_attributeHandler(int32_t attribute);
// The handlers of the object attributes (classid, codebase, codetype, data, declare, archive, standby,
// flashvars) and of names; else those of links, sources and declarations.
Html_AttributeHandler Html_objectHandler(int32_t attribute);
// The handlers of href, action, target, src, usemap, coords, shape, language and http-equiv; else those of
// form controls.
Html_AttributeHandler Html_linkHandler(int32_t attribute);
// The handlers of the form-control attributes, tabindex and the event attributes; else those of frames.
Html_AttributeHandler Html_controlHandler(int32_t attribute);
// The handlers of cols, rows, frameborder and scrolling; NULL for any other attribute.
Html_AttributeHandler Html_frameHandler(int32_t attribute);
// The script type of a language name (prefixes tried in order), 13 when none matches.
int32_t Html_scriptLanguage(const char16_t *value, size_t length);

// The DOM event type an event attribute attaches, -1 for other attributes and those that attach nothing.
int32_t Html_eventType(int32_t attribute);
// The result of a model operation whose subsystem may not be installed: when it is not, the attribute keeps
// the generic storage instead; any other result is returned.
long Html_keepUnlessApplied(Html_AttributeArgs *args, long err);

// A new NUL-terminated copy of length code units of the text; NULL when out of memory.
char16_t *Html_copyText(const char16_t *text, size_t length);

// The value readings.
bool Html_isExactKeyword(const char16_t *value, size_t length, const char *keyword);
bool Html_isPrefixKeyword(const char16_t *value, size_t length, const char *keyword);
// Leading white space skipped, then decimal digits up to the first other character; 0 without digits.
int32_t getIntegerValue(const char16_t *value, size_t length);
// The value trimmed of white space at both ends; NULL when absent or all white.
const char16_t *Html_trimmedAttribute(const Html_AttributeArgs *args, int32_t attribute, size_t *length);

// The DOM event type an event attribute attaches, -1 for other attributes and those that attach nothing.
int32_t Html_eventType(int32_t attribute);
// The result of a model operation whose subsystem may not be installed: when it is not, the attribute keeps
// the generic storage instead; any other result is returned.
long Html_keepUnlessApplied(Html_AttributeArgs *args, long err);

// A new NUL-terminated copy of the URL text, cleaned: in a Shift_JIS document U+00A5 becomes "\" and U+2035
// "~"; TAB, LF and CR are dropped and every other "\" becomes "/". NULL when out of memory.
char16_t *Html_cleanUrlText(const char16_t *text, size_t length, int32_t encoding);
// The attribute's value trimmed and cleaned, made into a URL and, when resolve is set, resolved against the
// document. *url stays NULL when the attribute is absent or the URL cannot be made; 1 when out of memory.
long Html_urlFromAttribute(const Html_AttributeArgs *args, int32_t attribute, bool resolve, Url **url);
