// Tag-id node trees: a compact element tree whose nodes carry an OOXML tag id, the attributes as written
// and the text, filled from expat events by the node-tree parser. Large parsed elements remember the byte
// range of their source ("Vorlix:srcRef") so that a writer can copy them verbatim; every later change made
// through the node manager drops that range from the changed node and its ancestors.
#pragma once

#include "xml/ooxml_tags.h"

#include "pal/autoarray.h"

#include <expat.h>

#include <cstdint>

struct NodeMngr;

// One element, owned by its manager.
struct NodeMngr_Node {
  uint32_t tagId;
  uint32_t attributeCount;  // name/value pairs
  char **attributes;        // 2 * attributeCount strings: names as written ("r:id"), values
  char *text;               // the character data (UTF-8), or NULL
  NodeMngr_Node *parent;    // NULL for the root and for nodes not (or no longer) in a parent
  NodeMngr_Node **children;
  uint32_t childCount;
  uint32_t childCapacity;
  NodeMngr_Node *next;  // the next node in document order over the whole tree
  // Engine-private: the owner (so that a branch can be taken out of its chain), the text's length and
  // room, a mark used while a branch is destroyed, and the pairs the attribute array has room for.
  NodeMngr *manager;
  uint32_t textLength;
  uint32_t textCapacity;
  int32_t marked;
  uint32_t attributeCapacity;
};

// Embedded by its user. The first node is the root of a parsed tree; the next links thread every node of
// the manager into one chain in document order from it, and last is the end of that chain (the node
// created last while parsing). Engine-private: the bytes the nodes hold (records, attributes, texts and
// child arrays) and the most they may hold; an operation that would pass it fails as when memory runs out.
struct NodeMngr {
  NodeMngr_Node *first;
  NodeMngr_Node *last;
  uint64_t heldBytes;
  uint64_t byteLimit;     // 0: none; the XML library's tree limit after NodeMngr_initialise
  int32_t limitReached;  // set when an operation failed on the limit
};

struct NodeMngr_ChildIterator {
  NodeMngr_Node *node;
  uint32_t nextIndex;
  uint32_t tagId;
};

// The attribute that holds an element's source range: "%x-%x", start offset and length in bytes.
constexpr const char *NodeMngr_srcRefName = "Vorlix:srcRef";

// Positions of NodeMngr_insertCreateNode and NodeMngr_copyNodeInsert relative to the reference.
enum NodeMngr_Where : int32_t {
  NodeMngr_Before = 0,
  NodeMngr_After = 1,
  NodeMngr_FirstChild = 2,
  NodeMngr_LastChild = 3,
};

// Results 1 for success, 0 for failure or a NULL argument, unless stated.
int NodeMngr_initialise(NodeMngr *manager);
// Replaces the manager's limit on the bytes its nodes hold (0 for none); readers pass the limit in force,
// Xml_getMaxTreeBytes of their context.
void NodeMngr_setByteLimit(NodeMngr *manager, uint64_t bytes);
// 1 once an operation of the manager failed on its limit rather than on memory running out.
int NodeMngr_isAtLimit(const NodeMngr *manager);
// A node with the tag id and copies of the NULL-terminated name/value pairs (a first name NULL gives none; a
// NULL array fails), at the end of the chain, in no parent; NULL on failure.
NodeMngr_Node *NodeMngr_createNode(NodeMngr *manager, uint32_t tagId, const char **attributes);
// Appends child to parent's children; the chain is left alone.
int NodeMngr_addChildNode(NodeMngr_Node *parent, NodeMngr_Node *child);
// Creates a node and links it relative to reference by where (NodeMngr_Where); a NULL reference, or a
// reference without a parent for Before and After, puts it at the end of the chain without a parent.
NodeMngr_Node *NodeMngr_insertCreateNode(NodeMngr *manager, NodeMngr_Node *reference, int32_t where, uint32_t tagId,
                                         const char **attributes);
// A node with source's tag id, text and attributes (not its children), linked like NodeMngr_insertCreateNode.
NodeMngr_Node *NodeMngr_copyNodeInsert(NodeMngr *manager, NodeMngr_Node *source, NodeMngr_Node *reference,
                                       int32_t where);
// Takes child out of parent's children (1 also when parent has none; 0 when child is not among them); the
// chain still holds it.
int NodeMngr_removeChildNode(NodeMngr_Node *parent, NodeMngr_Node *child);
// Frees every descendant of node; with whole set and a parent, also takes node out of its parent and the
// chain and frees it.
int NodeMngr_destroyBranch(NodeMngr_Node *node, int whole);
int NodeMngr_destroyAllNodes(NodeMngr *manager);
int NodeMngr_finalise(NodeMngr *manager);
// Appends length bytes to the text of the manager's last node; 0 when there is none or memory runs out.
int NodeMngr_setCurrentNodeCharData(NodeMngr *manager, const char *text, uint32_t length);
// Replaces node's text with a copy of the terminated text (length its length in bytes); NULL or 0 clears it.
int NodeMngr_setNodeCharData(NodeMngr_Node *node, const char *text, uint32_t length);
// Replaces the value of the attribute with exactly that name, or appends a pair; an empty name fails.
int NodeMngr_nodeAddAttribute(NodeMngr_Node *node, const char *name, const char *value);
// Removes the pair with exactly that name; 1 also when there is none.
int NodeMngr_nodeRemoveAttribute(NodeMngr_Node *node, const char *name);
int NodeMngr_nodeClearAttributes(NodeMngr_Node *node);
// Replaces destination's attributes by copies of source's; a source without attributes changes nothing.
int NodeMngr_copyNodeXmlAttributes(NodeMngr_Node *source, NodeMngr_Node *destination);
NodeMngr_Node *NodeMngr_findChildNode(NodeMngr_Node *node, uint32_t tagId);
// The first node after node in document order with the tag id, or NULL.
NodeMngr_Node *NodeMngr_findSiblingNode(NodeMngr_Node *node, uint32_t tagId);
// Iterates node's children of the tag id; getNext gives NULL at the end. create gives NULL out of memory.
NodeMngr_ChildIterator *NodeMngr_createChildIterator(NodeMngr_Node *node, uint32_t tagId);
NodeMngr_Node *NodeMngr_getNext(NodeMngr_ChildIterator *iterator);
void NodeMngr_destroyChildIterator(NodeMngr_ChildIterator *iterator);
// The value of the attribute named exactly name (prefix included), or NULL.
const char *NodeMngr_findXmlAttrValue(const char *name, const NodeMngr_Node *node);
// The value of the first attribute that names the same thing as name (Ooxml_Util_compareElementName: "id"
// finds "r:id", never "guid"), or NULL.
const char *NodeMngr_findXmlAttrValueNoNs(const char *name, const NodeMngr_Node *node);
// 1 when candidate is a proper ancestor of node.
int NodeMngr_isAncestorNode(const NodeMngr_Node *node, const NodeMngr_Node *candidate);
// 1 when node lies below ancestor.
int NodeMngr_isDescendantNode(const NodeMngr_Node *ancestor, const NodeMngr_Node *node);

struct XmlParser_OpenNode;

// The node-tree parser's state, embedded by the caller.
struct XMLParserData {
  long error;                     // 0, 1 (out of memory) or 30214 (broken structure); sticky
  XmlParser_OpenNode *openNodes;  // innermost open known element on top
  NodeMngr nodeManager;           // the tree being built
  AutoArray collectedNodes;       // nodes of watched tag ids, in document order (as pointers)
  AutoArray watchedTagIds;        // filled by the caller before parsing; empty collects nothing
  int32_t skipDepth;              // how deep the parser is inside a skipped subtree
  Ooxml_PrefixTable prefixTable;  // a fragment's caller copies the enclosing table in before parsing
  const Ooxml_TagNameList *dictionaries;
  uint32_t byteOffset;      // last offset recorded from the offset parser
  XML_Parser offsetParser;  // the parser whose byte positions are recorded, or NULL
  uint32_t depth;           // open known elements, bounded by the nesting limit
};
// Its node manager's limit (see NodeMngr_setByteLimit) bounds the tree: past it the parse fails with 1.

// Zeroes the data, initialises both arrays and the manager, stores the dictionaries; 1, or 0 on failure.
int XmlParser_createParserData(XMLParserData *data, const Ooxml_TagNameList *dictionaries);
// Byte ranges are recorded only with an offset parser.
void XmlParser_storeOffsets(XMLParserData *data, XML_Parser parser);
// The handlers, for an expat parser without namespace processing whose user data is the parser data, or
// called directly by a reader that forwards a subtree's events.
void XmlParser_parserElementStart(void *data, const char *name, const char **attributes);
void XmlParser_parserElementEnd(void *data, const char *name);
void XmlParser_parserCharacterDataHandler(void *data, const char *text, int length);
// Pops every open node, frees the prefixes, every node and both arrays, and zeroes the data.
void XmlParser_destroyXMLParserData(XMLParserData *data);
