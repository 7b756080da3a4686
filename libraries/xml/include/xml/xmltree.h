// Opaque XML trees: a piece of XML that an importer keeps without interpreting it, filled from parser-shaped
// start, end and text events and replayed as the same events in document order, for writers that must put
// it back unchanged.
#pragma once

#include <cstdint>

struct XmlTree;
struct XmlTree_Element;

constexpr long XmlTree_Err_NoMemory = 1;
// A NULL tree or name, or an event that does not fit the tree (an end or text with no open element, a
// second root).
constexpr long XmlTree_Err_BadArgument = 16;

// Callbacks of the replay; a non-zero result ends it and is returned.
typedef int64_t (*XmlTree_StartFn)(void *userData, const char *parentName, const char *name, const char **attributes);
typedef int64_t (*XmlTree_EndFn)(void *userData);
typedef int64_t (*XmlTree_CharDataFn)(void *userData, const char *bytes, int32_t length);

// An empty tree. 16 for a NULL out, 1 out of memory (out NULL).
long XmlTree_create(XmlTree **out);
// Frees every element with its name, attributes and text, and the tree; NULL is ignored.
void XmlTree_destroy(XmlTree *tree);

// A new element with copies of the name and of the NULL-terminated name/value array (NULL or empty: none)
// becomes the last child of the current element, or the root, and becomes current. parentName is ignored.
// 16 for a NULL tree or name or once the root has ended, 1 out of memory (nothing added).
long XmlTree_startElement(XmlTree *tree, const char *parentName, const char *name, const char **attributes);
// The current element's parent becomes current. 16 for a NULL tree or no open element.
long XmlTree_endElement(XmlTree *tree);
// A run with a copy of the bytes goes to the current element, after its children so far. 16 for a NULL
// tree, bytes or a negative length, or no open element; 1 out of memory.
long XmlTree_charData(XmlTree *tree, const char *bytes, int32_t length);

// Replays the tree in document order, each text run exactly once; each callback may be NULL. 16 for a NULL
// tree; else 0 or the first non-zero callback result.
int64_t XmlTree_iterate(XmlTree *tree, XmlTree_StartFn start, XmlTree_EndFn end, XmlTree_CharDataFn charData,
                        void *userData);
// A deep copy made by replaying the tree into a new one; a NULL tree gives a NULL copy and 0. On failure
// out is NULL and the error is returned (1 out of memory).
long XmlTree_clone(XmlTree *tree, XmlTree **out);
