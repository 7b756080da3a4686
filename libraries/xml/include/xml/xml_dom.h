// A W3C-like DOM of UTF-16 nodes: the node kinds with their create and destroy functions, the tree
// operations and the three walks (pre-order, post-order from the last child, open and close), all without
// recursion so that a deep tree cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>

enum Xml_Dom_NodeType : int32_t {
  Xml_Dom_NodeType_Node = 0,  // the holder of an element's attributes
  Xml_Dom_NodeType_Element = 1,
  Xml_Dom_NodeType_Attribute = 2,
  Xml_Dom_NodeType_Text = 3,
  Xml_Dom_NodeType_CDataSection = 4,
  Xml_Dom_NodeType_EntityReference = 5,
  Xml_Dom_NodeType_Entity = 6,
  Xml_Dom_NodeType_ProcessingInstruction = 7,
  Xml_Dom_NodeType_Comment = 8,
  Xml_Dom_NodeType_Document = 9,
  Xml_Dom_NodeType_DocumentType = 10,
  Xml_Dom_NodeType_DocumentFragment = 11,
  Xml_Dom_NodeType_Namespace = 12,
  Xml_Dom_NodeType_Notation = 13,
};

// The fields every node starts with. A node owns every string in it, except what its storage field says
// belongs to a document's arena.
struct Xml_Dom_Node {
  Xml_Dom_Node *firstChild;
  Xml_Dom_Node *lastChild;
  Xml_Dom_Node *nextSibling;
  Xml_Dom_Node *previousSibling;
  Xml_Dom_Node *parent;  // NULL for the document node and for detached nodes
  Xml_Dom_Node *ownerDocument;
  char16_t *name;
  int32_t kind;  // Xml_Dom_NodeType
  // Engine-private, in the room after kind: Xml_Dom_Storage bits, 0 for a node made by the create functions.
  uint32_t storage;
  char16_t *namespaceUri;
  char16_t *prefix;
  char16_t *localName;
};

struct Xml_Dom_Element {
  Xml_Dom_Node node;
  // A node of kind 0 whose children are the attributes and whose parent link points back to the element.
  Xml_Dom_Node *attributes;
};

struct Xml_Dom_Attribute {
  Xml_Dom_Node node;
  char16_t *value;
  int32_t isId;
};

struct Xml_Dom_Text {
  Xml_Dom_Node node;
  char16_t *text;     // terminated
  uint64_t length;    // in UTF-16 units
  uint64_t capacity;  // units the text's block holds, terminator included
};

struct Xml_Dom_CDataSection {
  Xml_Dom_Node node;
};

struct Xml_Dom_EntityReference {
  Xml_Dom_Node node;
};

struct Xml_Dom_Entity {
  Xml_Dom_Node node;
  char16_t *entityName;
  int32_t isParameterEntity;
  char16_t *value;
  char16_t *base;
  char16_t *systemId;
  char16_t *publicId;
  char16_t *notationName;
};

struct Xml_Dom_ProcessingInstruction {
  Xml_Dom_Node node;
  char16_t *target;
  char16_t *data;
};

struct Xml_Dom_Comment {
  Xml_Dom_Node node;
  char16_t *text;
};

struct Xml_Dom_Document {
  Xml_Dom_Node node;
  int32_t value1;
  int32_t value2;
};

struct Xml_Dom_DocumentType {
  Xml_Dom_Node node;
  char16_t *doctypeName;
  char16_t *systemId;
  char16_t *publicId;
  int32_t hasInternalSubset;
};

struct Xml_Dom_DocumentFragment {
  Xml_Dom_Node node;
};

struct Xml_Dom_Namespace {
  Xml_Dom_Node node;  // prefix and URI in the common fields
};

struct Xml_Dom_Notation {
  Xml_Dom_Node node;
  char16_t *notationName;
  char16_t *base;
  char16_t *systemId;
  char16_t *publicId;
};

constexpr long Xml_Dom_Err_NoMemory = 1;

// Where a node's blocks live. A node made by the create functions owns all of them (storage 0); a parse
// that carves nodes from a document's arena marks what the arena holds, and the destroy functions then
// leave those blocks to the arena, which frees them together.
enum Xml_Dom_Storage : uint32_t {
  Xml_Dom_Storage_ArenaNode = 1,   // the node's own record (for an element, with its attribute holder)
  Xml_Dom_Storage_ArenaNames = 2,  // name, namespace URI, prefix and local name (interned names)
  Xml_Dom_Storage_ArenaData = 4,   // the kind-specific strings (a value, a text, a target and its data)
  // On a document node: a node that is not wholly its arena's may be in its tree (linked in, or a text grown
  // past its arena copy), so that destroying the tree needs the destroy walk. Without it, every node under
  // the document is freed with the arena's blocks.
  Xml_Dom_Storage_Mixed = 8,
};

// A document's arena: blocks of engine memory carved in order and freed together, with a count of every
// byte the document's tree holds, the arena's blocks and what its builder charges on top, against a limit.
struct Xml_Dom_ArenaBlock;
struct Xml_Dom_Arena {
  char *next;  // the free room of the newest block
  char *end;
  Xml_Dom_ArenaBlock *blocks;  // newest first
  uint64_t blockSize;          // of the next block, doubling up to a ceiling
  uint64_t held;               // bytes counted against the limit
  uint64_t limit;              // 0: none
};

// An empty arena whose count may not pass limit bytes (0 for no limit).
void Xml_Dom_Arena_initialise(Xml_Dom_Arena *arena, uint64_t limit);
// Frees every block; the arena is then empty and may be used again. Full-size blocks are kept for later
// arenas, up to a bound, until Xml_Dom_Arena_releaseSpares.
void Xml_Dom_Arena_finalise(Xml_Dom_Arena *arena);
// Frees the blocks kept for later arenas; the engine calls it when it shuts down.
void Xml_Dom_Arena_releaseSpares(void);
// Room for size bytes, 8-byte aligned and not cleared; NULL when memory runs out or the count would pass
// the limit.
void *Xml_Dom_Arena_allocSlow(Xml_Dom_Arena *arena, size_t size);
inline void *Xml_Dom_Arena_alloc(Xml_Dom_Arena *arena, size_t size) {
  size = (size + 7) & ~size_t{7};
  if (size <= static_cast<size_t>(arena->end - arena->next)) {
    void *p = arena->next;
    arena->next += size;
    return p;
  }
  return Xml_Dom_Arena_allocSlow(arena, size);
}
// Counts bytes the tree holds outside the arena's blocks (false, and nothing counted, past the limit), and
// takes them off the count again.
bool Xml_Dom_Arena_charge(Xml_Dom_Arena *arena, uint64_t bytes);
void Xml_Dom_Arena_discharge(Xml_Dom_Arena *arena, uint64_t bytes);

// Create functions fill storage the caller allocated for the kind (engine memory, freed by the destroy
// visitor) and take over the strings passed in. Kinds with a name also keep a private copy of it in the
// common name field; an attribute's name is used as is. 0, or 1 when a copy or the attribute holder
// cannot be allocated (the strings passed in are then freed and the storage holds nothing).
long Xml_Dom_Element_create(Xml_Dom_Node *owner, Xml_Dom_Element *e, char16_t *localName, char16_t *prefix,
                            char16_t *namespaceUri);
long Xml_Dom_Attribute_create(Xml_Dom_Node *owner, Xml_Dom_Attribute *a, char16_t *name, char16_t *value, int32_t isId);
long Xml_Dom_Text_create(Xml_Dom_Node *owner, Xml_Dom_Text *t, char16_t *text, uint64_t length);
long Xml_Dom_Comment_create(Xml_Dom_Node *owner, Xml_Dom_Comment *c, char16_t *text);
long Xml_Dom_ProcessingInstruction_create(Xml_Dom_Node *owner, Xml_Dom_ProcessingInstruction *pi, char16_t *target,
                                          char16_t *data);
long Xml_Dom_DocumentType_create(Xml_Dom_Node *owner, Xml_Dom_DocumentType *d, char16_t *name, char16_t *systemId,
                                 char16_t *publicId, int32_t hasInternalSubset);
long Xml_Dom_Entity_create(Xml_Dom_Node *owner, Xml_Dom_Entity *e, char16_t *name, int32_t isParameterEntity,
                           char16_t *value, char16_t *base, char16_t *systemId, char16_t *publicId,
                           char16_t *notationName);
long Xml_Dom_Notation_create(Xml_Dom_Node *owner, Xml_Dom_Notation *n, char16_t *name, char16_t *base,
                             char16_t *systemId, char16_t *publicId);
long Xml_Dom_Namespace_create(Xml_Dom_Node *owner, Xml_Dom_Namespace *ns, char16_t *prefix, char16_t *uri);
long Xml_Dom_Document_create(Xml_Dom_Node *owner, Xml_Dom_Document *d, int32_t value1, int32_t value2);
long Xml_Dom_CDataSection_create(Xml_Dom_Node *owner, Xml_Dom_CDataSection *c);
long Xml_Dom_DocumentFragment_create(Xml_Dom_Node *owner, Xml_Dom_DocumentFragment *f);
long Xml_Dom_EntityReference_create(Xml_Dom_Node *owner, Xml_Dom_EntityReference *r);

// Appends units of text to a text node in a block whose room doubles (text held by an arena is first
// copied into a block of the node's own); 1 out of memory (text unchanged).
long Xml_Dom_Text_append(Xml_Dom_Text *t, const char16_t *units, uint64_t count);

// Free only the kind-specific strings the node owns (an element: its attribute list); the forms without any
// return 0.
long Xml_Dom_Element_destroy(Xml_Dom_Element *e);
long Xml_Dom_Attribute_destroy(Xml_Dom_Attribute *a);
long Xml_Dom_Comment_destroy(Xml_Dom_Comment *c);
long Xml_Dom_Text_destroy(Xml_Dom_Text *t);
long Xml_Dom_DocumentType_destroy(Xml_Dom_DocumentType *d);
long Xml_Dom_Entity_destroy(Xml_Dom_Entity *e);
long Xml_Dom_Notation_destroy(Xml_Dom_Notation *n);
long Xml_Dom_ProcessingInstruction_destroy(Xml_Dom_ProcessingInstruction *pi);
long Xml_Dom_CDataSection_destroy(Xml_Dom_CDataSection *c);
long Xml_Dom_Document_destroy(Xml_Dom_Document *d);
long Xml_Dom_DocumentFragment_destroy(Xml_Dom_DocumentFragment *f);
long Xml_Dom_EntityReference_destroy(Xml_Dom_EntityReference *r);
long Xml_Dom_Namespace_destroy(Xml_Dom_Namespace *ns);

// Tree operations.
long Xml_Dom_Node_appendChild(Xml_Dom_Node *parent, Xml_Dom_Node *child);
long Xml_Dom_Node_insertBefore(Xml_Dom_Node *parent, Xml_Dom_Node *child, Xml_Dom_Node *reference);
long Xml_Dom_Node_removeChild(Xml_Dom_Node *parent, Xml_Dom_Node *child);
long Xml_Dom_Node_replaceChild(Xml_Dom_Node *parent, Xml_Dom_Node *newChild, Xml_Dom_Node *oldChild);

// The name of the kind table ("#text", the element's local name ...); NULL for a namespace node or an
// unknown kind.
const char16_t *Xml_Dom_Node_getNameAsString(const Xml_Dom_Node *node);
// An attribute's value, the text of a text or comment node; NULL for other kinds.
const char16_t *Xml_Dom_Node_getValue(const Xml_Dom_Node *node);

// A visitor gets a slot holding the node (it may free the node and clear the slot) and the walk's data;
// 0 goes on.
typedef int64_t (*Xml_Dom_Visitor)(Xml_Dom_Node **slot, void *data);

// Pre-order: the node, then (when it returned 0 and is still there) its children first to last; the first
// non-zero result ends the walk and is returned.
int64_t Xml_Dom_Node_visit(Xml_Dom_Node **slot, void *data, Xml_Dom_Visitor fn);
// Post-order from the last child backwards; the first non-zero result ends the walk and is returned.
int64_t Xml_Dom_Node_reversevisit(Xml_Dom_Node **slot, void *data, Xml_Dom_Visitor fn);
// open, then (when it returned 0) the children, stopping after the first child whose close gave non-zero;
// close always; the result is the starting node's close result.
int64_t Xml_Dom_Node_openclosevisit(Xml_Dom_Node **slot, void *data, Xml_Dom_Visitor open, Xml_Dom_Visitor close);

// Unlinks the node, frees it with the strings it owns and clears the slot; for a whole tree, use it
// post-order.
int64_t Xml_Dom_Node_Visitor_destroy(Xml_Dom_Node **slot, void *data);

// Text gathered by Xml_Dom_Node_Visitor_concatenate; start zeroed, free string with Pal_Mem_free.
struct Xml_Dom_Accumulator {
  char16_t *string;
  uint64_t length;    // units
  uint64_t capacity;  // units the block holds, terminator included
};
// Appends the value of an attribute, text or comment node to the accumulator (data); other kinds are passed
// over. 0, or 1 out of memory, which ends the walk.
int64_t Xml_Dom_Node_Visitor_concatenate(Xml_Dom_Node **slot, void *data);

// In a parser's NULL-terminated array of alternating names and values, the value after the first name
// equal to name (exact bytes); NULL when absent.
const char *Xml_Utils_getAttribute(const char **attributes, const char *name);
