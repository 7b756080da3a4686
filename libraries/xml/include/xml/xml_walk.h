// The streaming XML walker: a push parser over expat that hands each element, as it opens and closes, and
// each run of text to callbacks registered by the caller, without building a tree. A callback can stop the
// walk or have an element's descendants skipped.
//
// With namespace processing on (Xml_Walk_create), a name in a namespace arrives as the namespace URI, the
// separator and the local name ("urn:x:manifest:1.0:file-entry"); a name in no namespace as its local name.
// URIs hold ':' themselves, so callers compare whole names and never split them.
#pragma once

#include "text/ustrbuffer.h"

#include <cstddef>
#include <cstdint>

struct Xml_Walk;
struct List_Item;

// One open element that is not being skipped; made by the walker and freed when the element closes.
struct Xml_Walk_Node {
  Xml_Walk *walker;
  List_Item *ancestorItem;  // the item holding this node on the ancestors list; NULL for the current node
  Utf8buffer name;          // the element name as the parser reports it; callers read name.text
  // The parser's NULL-terminated array of alternating attribute names and values, named like elements.
  // Valid only during the start callbacks; NULL at any other time.
  const char **attributes;
  int32_t level;  // depth of the element, 1 for the root
};

constexpr long Xml_Walk_Err_NoMemory = 1;
constexpr long Xml_Walk_Err_BadArgument = 16;
constexpr long Xml_Walk_Err_ParserCreate = 0x7B00;  // the parser could not be created
// Malformed XML: any parser error but running out of memory and a stop asked for by a callback; also a
// document nested deeper than the walker follows.
constexpr long Xml_Walk_Err_Malformed = 0x7B01;

// Callbacks return 0 to go on; any other value is stored as the walk's error and stops it. *stop set to
// non-zero ends the walk without error; *skipChildren (cleared before each call) set to non-zero passes
// over the element's descendants, while the element's own text and end callbacks are still delivered.
typedef long (*Xml_Walk_StartElementFn)(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *skipChildren);
typedef long (*Xml_Walk_EndElementFn)(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop);
// text is not NUL-terminated; length counts bytes of UTF-8; node is the innermost open element.
typedef long (*Xml_Walk_CharDataFn)(Xml_Walk *walk, Xml_Walk_Node *node, const char *text, int32_t length);

// A walker with namespace processing on and ':' as the separator. 16 for a NULL out, 1 when memory runs
// out, 0x7B00 when the parser cannot be created.
long Xml_Walk_create(Xml_Walk **out);
// The same with another separator (its first character is used).
long Xml_Walk_createWithNSSep(Xml_Walk **out, const char *separator);
// The same with namespace processing off: names arrive as written, prefix included.
long Xml_Walk_createWithCustomNS(Xml_Walk **out);
// Frees the walker with its parser, its callbacks and every open node; NULL is accepted.
void Xml_Walk_destroy(Xml_Walk *walk);

// Append a callback, called in registration order. 16 for a NULL argument, 1 when memory runs out (the
// earlier registrations are kept).
long Xml_Walk_registerStartElementEvent(Xml_Walk *walk, Xml_Walk_StartElementFn fn);
long Xml_Walk_registerEndElementEvent(Xml_Walk *walk, Xml_Walk_EndElementFn fn);
long Xml_Walk_registerCharDataEvent(Xml_Walk *walk, Xml_Walk_CharDataFn fn);

// The caller's context for the callbacks; a NULL walker or pointer is ignored.
void Xml_Walk_setUserData(Xml_Walk *walk, void *userData);
void *Xml_Walk_getUserData(const Xml_Walk *walk);

// Feeds the next chunk of the document, the last one flagged final. 16 for a NULL walker or data; the
// walk's stored error at once if there is one; 0 for an empty chunk that is not final. Otherwise 0, the
// error a callback returned, 1 when memory ran out or 0x7B01 for malformed XML. Once a callback has
// stopped the walk, further non-empty chunks give 0x7B01.
long Xml_Walk_parse(Xml_Walk *walk, const char *data, size_t length, int final);

// The node of the enclosing element; NULL for the root's node or NULL.
Xml_Walk_Node *Xml_Walk_Node_getParent(const Xml_Walk_Node *node);
// The node's level, 0 for NULL.
int32_t Xml_Walk_Node_getLevel(const Xml_Walk_Node *node);
