// The XML document agent's parse: the whole file read into a DOM from the parser's events, the helpers that
// turn DOM nodes into groups and text of the document model, and the Word 2003 XML reader that keeps only
// the text of paragraphs.
#pragma once

#include "xml/xml_dom.h"

#include "text/uconv.h"

#include <expat.h>

#include <cstdint>

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Ustrdict;
struct File;
struct Xml_Atoms;

constexpr long Xml_Err_Malformed = 0x3100;           // the parser rejected the document, or it nests too deep
constexpr long Xml_WordprocessingML_Found = 0x3101;  // an "mso-application" instruction naming Word.Document
constexpr long Xml_WordprocessingML_Other = 0x3102;  // an "mso-application" instruction naming something else
constexpr long Xml_Err_NoMemory = 1;

// The agent's parse state for one translate, on the caller's stack.
struct Xml_Context {
  XML_Parser parser;  // only while Xml_parse runs
  WenaxContext *context;
  Edr *document;
  Edr_Object *currentGroup;  // receives new content; starts as the group the agent was given
  Xml_Dom_Node *domDocument;
  Xml_Dom_Node *currentDomNode;  // where the parse appends
  Uconv_Filter converter;        // UTF-8 to UTF-16
  Edr_StyleSheet *styleSheet;
  Ustrdict *dictionary;
  // Engine-private: the converter's state, the parse's first error, the open nesting, the text run not yet
  // made a node (scratch holds pendingUnits of it in scratchUnits of room), the arena the DOM's nodes are
  // carved from with the names interned in it, and the DOM nodes whose open step made a group (so that
  // every close matches an open).
  Uconv_FilterState converterState;
  long parseError;
  uint32_t depth;
  char16_t *scratch;
  size_t scratchUnits;
  size_t pendingUnits;
  Xml_Dom_Arena arena;
  Xml_Atoms *atoms;
  Xml_Dom_Node **openedNodes;
  uint32_t openedCount;
  uint32_t openedCapacity;
  long buildError;
};

// Fills the state with the context, document and group, the converter and a new empty document node that
// is also the current DOM node; the DOM's memory is bounded by the XML library's tree limit. 1 when the
// document node cannot be allocated, else 0.
long Xml_Context_create(WenaxContext *context, Xml_Context *state, Edr *document, Edr_Object *group);
// Destroys the whole DOM and what the state holds.
void Xml_Context_destroy(Xml_Context *state);
// Makes the file's URL the document's source URL and parses the whole file into the DOM. 0, the file
// layer's error, 1 out of memory or past the tree limit (the parse stops at once) or 0x3100 for malformed
// or too deeply nested XML.
long Xml_parse(WenaxContext *context, Xml_Context *state, File *file);

// A group of the type (atom, 0 none) at the position relative to parent, handed out claimed.
long Xml_Edr_StyledPrimitive_group(Edr *document, Edr_Object *parent, int32_t position, uint32_t typeAtom,
                                   Edr_Object **group);
// Text at the position; with a type, inside a new group of that type at the position.
long Xml_Edr_StyledPrimitive_text(Edr *document, Edr_Object *parent, int32_t position, uint32_t typeAtom,
                                  const char16_t *text, size_t length);
// Closes the current group: its parent becomes current. The error of the parent lookup, else 0.
long Xml_Edr_Group_release(Xml_Context *state);
// The open and close walk from node with the state as data.
int64_t Xml_Edr_build(Xml_Dom_Node *node, Xml_Context *state, Xml_Dom_Visitor open, Xml_Dom_Visitor close);

// The default reader: the document's xml-stylesheet instructions (or the built-in sheets) give the CSS,
// every element becomes a group of its local name and every text a text primitive. 0 or the first error.
long Xml_Default_processor(Xml_Context *state);
// The style-sheet pass's visitor, and one that does nothing.
int64_t Xml_Visitor_Stylesheet_visit(Xml_Dom_Node **slot, void *state);
int64_t Xml_Visitor_Stylesheet_open(Xml_Dom_Node **slot, void *state);
// Reads the sheet a reference names, resolved against the document's source URL, into a new sheet of
// origin 2 that becomes the state's sheet; a reference that is no URL, or that leads outside the document's
// directory, is passed over.
long Xml_Stylesheet_External_parse(Xml_Context *state, const char16_t *href);
// Reads a sheet of the resource directory (the "Resource" setting, by default the CSS module's built-in
// sheets); nothing without the setting.
long Xml_Stylesheet_External_Resource_parse(Xml_Context *state, const char *fileName);
// The inline-sheet walk's visitor: the first element whose local name is the reference's parses its text.
int64_t Xml_Dom_Element_Visitor_inlinecss(Xml_Dom_Node **slot, void *data);
// The build's open and close steps.
int64_t Xml_Visitor_open(Xml_Dom_Node **slot, void *state);
int64_t Xml_Visitor_close(Xml_Dom_Node **slot, void *state);

// The setting that names the resource directory; its default ends in "/" since names are appended to it.
constexpr const char *kXmlResourceKey = "Resource";
constexpr char16_t kXmlResourceDefault[] = u"rom:/libraries/css/resource/";

// 0x3101, 0x3102 or 0, decided by the first "mso-application" instruction met walking back from the end.
long Xml_WordprocessingML_detect(Xml_Context *state);
// Builds the document from a Word 2003 XML DOM: paragraphs and their text. 1 when the dictionary cannot
// be made; otherwise the first error of the model.
long Xml_WordprocessingML_processor(Xml_Context *state);
