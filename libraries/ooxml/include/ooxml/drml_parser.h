// The table-driven XML driver that every XML-based importer reads its package parts through: one part is
// streamed through the XML parser and each element is dispatched through a graph of parser tables (a node
// lists the elements that may appear at a level, each with its start and end callbacks and the node of its
// children). It carries the markup-compatibility elements, a sticky error slot that every callback reports
// into, and the optional capture of a subtree into an XML tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/ooxml_tags.h"

struct Ooxml_Context;
struct Opc;
struct Opc_Rels;
struct Url;
struct XmlTree;

// One element frame, from the element's start to its end.
struct Drml_Parser;

// attributes: NULL-terminated alternating names and values, names qualified as written ("r:id").
typedef void (*Drml_Parser_StartFn)(Drml_Parser *frame, const char **attributes);
typedef void (*Drml_Parser_EndFn)(Drml_Parser *frame);
// text: UTF-8, not terminated; length in bytes.
typedef void (*Drml_Parser_CharDataFn)(Drml_Parser *frame, const char *text, int32_t length);

struct Drml_Parser_TableNode;

struct Drml_Parser_TableRow {
  // Ooxml_TagId_None only in the last row of a node, where it takes every element no other row takes.
  Ooxml_TagId tagId;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  // The node of the element's children; NULL dispatches them through the row's own node.
  Drml_Parser_TableNode *child;
};

struct Drml_Parser_TableNode {
  // Zero-filled user data of every element whose children this node dispatches.
  int64_t userDataSize;
  // Text inside an element whose children this node dispatches; NULL drops it.
  Drml_Parser_CharDataFn charData;
  int64_t rowCount;
  Drml_Parser_TableRow *rows;
};

// Tag ids of the markup-compatibility elements.
constexpr Ooxml_TagId Drml_Parser_TagAlternateContent = 0x11000000;
constexpr Ooxml_TagId Drml_Parser_TagChoice = 0x11000001;
constexpr Ooxml_TagId Drml_Parser_TagFallback = 0x11000002;

// A namespace declaration that cannot be bound, a Choice or Fallback outside any AlternateContent, or a
// root element that the root node does not take.
constexpr long Drml_Parser_Err_Structure = 0x8000;
constexpr long Drml_Parser_Err_NoMemory = 1;
constexpr long Drml_Parser_Err_BadArgument = 16;
// A part read on behalf of a frame of an enclosing parse that is already being read up the chain of
// enclosing parses, or that would nest deeper than Drml_Parser_MaxNesting parses below the outermost.
constexpr long Drml_Parser_Err_Nesting = 0x8000;
constexpr int32_t Drml_Parser_MaxNesting = 8;
// Elements nested deeper than this in one part stop the parse with Drml_Parser_Err_Nesting. No real part
// comes near it, and the readers' per-element walks over what encloses an element would otherwise grow with
// the square of a hostile part's depth.
constexpr int32_t Drml_Parser_MaxDepth = 32768;

// The ODT file type, whose element names are looked up with '-' read as '_'.
constexpr int32_t Drml_Parser_OdtFileType = 46;

// Parses one part and returns the first error recorded during the parse (30214 for malformed XML). The
// prefix table (35 slots) belongs to the caller, who frees its strings afterwards. callerFrame: a frame of an
// enclosing parse on whose behalf this part is read (a part that parse or one enclosing it reads is refused,
// as is a ninth level of nesting, with Drml_Parser_Err_Nesting). choice: the Requires value of the one mc:Choice that
// is taken; NULL takes none.
long Drml_Parser_parse(void *globalUserData, const char16_t *partName, char **prefixTable, Ooxml_Context *context,
                       Opc *package, Opc_Rels *rels, Opc_Rels *diagramRels, Drml_Parser_TableNode *root,
                       void *drmlTables, Drml_Parser *callerFrame, const char *choice);

// Accessors of a frame.
void *Drml_Parser_userData(Drml_Parser *frame);
// The bytes of user data the frame was given: the user-data size of the node that dispatched its children
// when it started (a fallback changes that node but not the record).
int64_t Drml_Parser_userDataSize(Drml_Parser *frame);
void *Drml_Parser_globalUserData(Drml_Parser *frame);
Drml_Parser *Drml_Parser_parent(Drml_Parser *frame);
Ooxml_Context *Drml_Parser_ooxmlContext(Drml_Parser *frame);
Opc_Rels *Drml_Parser_rels(Drml_Parser *frame);
Opc_Rels *Drml_Parser_diagramsRels(Drml_Parser *frame);
void *Drml_Parser_getDrmlTables(Drml_Parser *frame);
Ooxml_TagId Drml_Parser_tagId(Drml_Parser *frame);
// The qualified name while the start callback runs, else NULL.
const char *Drml_Parser_tagName(Drml_Parser *frame);
Drml_Parser_TableNode *Drml_Parser_getTable(Drml_Parser *frame);
// The sticky error: with a code already recorded returns 1 and changes nothing; else records code and
// returns 1 when it is non-zero, 0 when it is 0.
int Drml_Parser_checkError(Drml_Parser *frame, long code);
// From a start callback: dispatch the element's children through the node of its own row.
void Drml_Parser_setFallback(Drml_Parser *frame);
void Drml_Parser_setSaveTag(Drml_Parser *frame, const char *qualifiedName);
Ooxml_TagId Drml_Parser_getSaveTagId(Drml_Parser *frame);
uint32_t Drml_Parser_getNextMasterLayoutId(Drml_Parser *frame);
void Drml_Parser_setDiagramLayoutTypeId(Drml_Parser *frame, const char *text);
// NULL while the buffer is empty.
const char *Drml_Parser_getDiagramLayoutTypeId(Drml_Parser *frame);
void Drml_Parser_setCallerParser(Drml_Parser *frame, Drml_Parser *caller);
Drml_Parser *Drml_Parser_getCallerParser(Drml_Parser *frame);
void Drml_Parser_setXmlTree(Drml_Parser *frame, XmlTree *tree);
XmlTree *Drml_Parser_getXmlTree(Drml_Parser *frame);
void Drml_Parser_addXmlTreeCharData(Drml_Parser *frame, int on);
// The target of a relationship id as a URL the caller owns; an unknown id gives 0 with *url NULL.
long Drml_Parser_resolveRel(Opc_Rels *rels, const char *id, Url **url);
