// The DOM's node kinds, tree operations and walks.
#include "xml/xml_dom.h"

#include "pal/mem.h"
#include "pal/ustr.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>

// The storage bits sit in the room the record leaves after kind: every named field keeps its place.
static_assert(offsetof(Xml_Dom_Node, storage) == offsetof(Xml_Dom_Node, kind) + sizeof(int32_t));
// With 8-byte pointers this pins namespaceUri at byte 64 and the record at 88 bytes, so a field
// that moves the others or enlarges the record stops the build.
static_assert(offsetof(Xml_Dom_Node, namespaceUri) == 8 * sizeof(void *));
static_assert(sizeof(Xml_Dom_Node) == 11 * sizeof(void *));

// Header at the front of each arena block. The next link serves the arena's chain while the block
// is in use and the spare list afterwards, so a block can be in only one of them.
struct Xml_Dom_ArenaBlock {
  Xml_Dom_ArenaBlock *next;
  uint64_t size;  // the whole block, header included
};

namespace {

// The first block is small, so that a small document costs little; later blocks double up to the ceiling,
// and a request larger than a quarter of the next block gets a block of its own.
constexpr uint64_t kFirstArenaBlock = 2 * 1024;
// Doubling 2 KiB eleven times gives exactly 4 MiB. The spare handling tests for equality with this
// value, so the first size times a power of two must keep hitting it.
constexpr uint64_t kArenaBlockCeiling = 4 * 1024 * 1024;
// Rounded up to a multiple of 8 so that the room after the header starts 8-byte aligned like the
// block.
constexpr size_t kArenaHeader = (sizeof(Xml_Dom_ArenaBlock) + 7) & ~size_t{7};

// Full-size blocks of finished arenas, kept for the next arenas up to kSpareBytes: a tree is then written
// into memory the process holds already instead of fresh pages, whose first touch can cost more than the
// parse itself. Taking and giving back a block holds a spin lock for a few instructions.
constexpr uint64_t kSpareBytes = 64 * 1024 * 1024;
// A last-in, first-out list shared by all arenas of the process. The head and the byte total
// change together and only under the lock.
struct Spares {
  std::atomic_flag lock = ATOMIC_FLAG_INIT;
  Xml_Dom_ArenaBlock *head = nullptr;
  uint64_t bytes = 0;
};
Spares spares;

// Holds the spin lock for its scope. Acquire on entry and release on exit make one thread's list
// changes visible to the next holder. A waiting thread spins without yielding, so allocation and
// freeing stay outside the guarded scopes.
class SpareLock {
 public:
  SpareLock() {
    while (spares.lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpareLock() { spares.lock.clear(std::memory_order_release); }
};

// Returns null when the list is empty. Spares all have the ceiling size, so the first one fits,
// but its next link is stale until the caller sets it.
Xml_Dom_ArenaBlock *takeSpare() {
  SpareLock guard;
  Xml_Dom_ArenaBlock *b = spares.head;
  if (b != nullptr) {
    spares.head = b->next;
    spares.bytes -= b->size;
  }
  return b;
}

// Keeps a full-size block while there is room, else frees it.
void giveBack(Xml_Dom_ArenaBlock *b) {
  // Only this size is kept, which is why takeSpare never has to search for a fit.
  if (b->size == kArenaBlockCeiling) {
    SpareLock guard;
    // At 4 MiB each, the sixteenth block brings the total to exactly 64 MiB and is still kept; a
    // seventeenth is freed.
    if (spares.bytes + b->size <= kSpareBytes) {
      b->next = spares.head;
      spares.head = b;
      spares.bytes += b->size;
      return;
    }
  }
  // The guard's scope has ended here, so the free runs without the lock.
  Pal_Mem_free(b);
}

// The node record, its common name strings and its kind's own data can each lie in the arena
// independently. Only with all three bits set does a node need no freeing of its own.
constexpr uint32_t kArenaAll = Xml_Dom_Storage_ArenaNode | Xml_Dom_Storage_ArenaNames | Xml_Dom_Storage_ArenaData;

// The flag lives on the document node alone; a null pointer or a node of another kind is ignored.
void markMixed(Xml_Dom_Node *document) {
  if (document != nullptr && document->kind == Xml_Dom_NodeType_Document) document->storage |= Xml_Dom_Storage_Mixed;
}

// A node linked into a tree that is not wholly the arena's of the tree's document, or that comes from
// another document, marks the document: its tree can no longer be freed with the arena alone.
void noteLinked(Xml_Dom_Node *parent, Xml_Dom_Node *child) {
  Xml_Dom_Node *document = parent->kind == Xml_Dom_NodeType_Document ? parent : parent->ownerDocument;
  // Testing the child alone is enough: deeper nodes went through the same check when they were
  // linked, and marked their own document then.
  if ((child->storage & kArenaAll) != kArenaAll || child->ownerDocument != document) markMixed(document);
}

// A zero storage field means the node owns its strings, which is how clearNode leaves it.
// ArenaNames covers name, localName, prefix and namespaceUri; ArenaData covers the strings
// particular to a kind.
bool ownsNames(const Xml_Dom_Node *node) { return (node->storage & Xml_Dom_Storage_ArenaNames) == 0; }
bool ownsData(const Xml_Dom_Node *node) { return (node->storage & Xml_Dom_Storage_ArenaData) == 0; }

// The size is that of the whole kind-specific record, of which the node is the first part, so the
// fields behind it are zeroed too. Memory from an arena is not cleared beforehand.
void clearNode(Xml_Dom_Node *node, Xml_Dom_Node *owner, int32_t kind, size_t size) {
  std::memset(static_cast<void *>(node), 0, size);
  node->ownerDocument = owner;
  node->kind = kind;
}

// A private copy of a name for the common name field; a NULL name needs none.
bool copyName(Xml_Dom_Node *node, const char16_t *name) {
  if (name == nullptr) return true;
  node->name = ustrdup(name);
  return node->name != nullptr;
}

// Takes copies of the pointers, so callers that keep the record set its fields to null themselves.
void freeAll(std::initializer_list<char16_t *> strings) {
  for (char16_t *s : strings) Pal_Mem_free(s);
}

const char16_t kNodeName[] = u"node";
const char16_t kTextName[] = u"#text";
const char16_t kCDataName[] = u"#cdata-section";
const char16_t kEntityReferenceName[] = u"entityreference";
const char16_t kCommentName[] = u"#comment";
const char16_t kDocumentName[] = u"#document";
const char16_t kFragmentName[] = u"#document-fragment";

// Detaches a node using its own links. The tests against firstChild and lastChild matter because a
// node can name a parent that does not list it: an element's attribute holder points at the
// element without being its child.
void unlink(Xml_Dom_Node *node) {
  if (node->previousSibling != nullptr)
    node->previousSibling->nextSibling = node->nextSibling;
  else if (node->parent != nullptr && node->parent->firstChild == node)
    node->parent->firstChild = node->nextSibling;
  if (node->nextSibling != nullptr)
    node->nextSibling->previousSibling = node->previousSibling;
  else if (node->parent != nullptr && node->parent->lastChild == node)
    node->parent->lastChild = node->previousSibling;
  node->nextSibling = nullptr;
  node->previousSibling = nullptr;
  node->parent = nullptr;
}

// Makes room for at least the needed units, counting the terminator. Capacity starts at 16 and
// doubles: from 6 with 20 needed it goes to 16, then 32. Doubling keeps repeated appends from
// copying the text each time.
bool growUnits(char16_t **block, uint64_t *capacity, uint64_t needed) {
  if (needed <= *capacity) return true;
  uint64_t room = *capacity < 16 ? 16 : *capacity;
  while (room < needed) room *= 2;
  // Keeps the byte count passed to the allocator from wrapping.
  if (room > SIZE_MAX / sizeof(char16_t)) return false;
  auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(*block, room * sizeof(char16_t)));
  // A failed realloc leaves the old block valid, so pointer and capacity stay as they were and the
  // caller still owns its text.
  if (grown == nullptr) return false;
  *block = grown;
  *capacity = room;
  return true;
}

}  // namespace

// Sets the fields without allocating anything; the first block comes with the first request.
// Blocks already held are forgotten, not freed, so an arena in use goes through
// Xml_Dom_Arena_finalise instead. A limit of 0 means no limit.
void Xml_Dom_Arena_initialise(Xml_Dom_Arena *arena, uint64_t limit) {
  arena->next = arena->end = nullptr;
  arena->blocks = nullptr;
  arena->blockSize = kFirstArenaBlock;
  arena->held = 0;
  arena->limit = limit;
}

// Everything allocated from the arena becomes invalid at once. The arena keeps its limit and can
// be used again, starting from the small first block.
void Xml_Dom_Arena_finalise(Xml_Dom_Arena *arena) {
  for (Xml_Dom_ArenaBlock *b = arena->blocks; b != nullptr;) {
    // Read before giveBack, which either frees the block or relinks it into the spare list.
    Xml_Dom_ArenaBlock *next = b->next;
    giveBack(b);
    b = next;
  }
  Xml_Dom_Arena_initialise(arena, arena->limit);
}

// Obtains a new block for a request and returns uncleared memory from it, or null if the limit or
// the allocator refuses. The span from next to end is the free room of the newest shared block.
void *Xml_Dom_Arena_allocSlow(Xml_Dom_Arena *arena, size_t size) {
  size = (size + 7) & ~size_t{7};
  if (size > SIZE_MAX - kArenaHeader) return nullptr;
  // With the first block size of 2048 the bound is 512. A 600-byte request gets its own block of
  // header plus 600, while a 512-byte one goes into a shared block and leaves most of it for later
  // requests.
  bool own = size > arena->blockSize / 4;
  uint64_t bytes = own ? size + kArenaHeader : arena->blockSize;
  // The whole block is charged, not the request, so held counts what the arena occupies including
  // unused room. Charging first means a refused request allocates nothing.
  if (!Xml_Dom_Arena_charge(arena, bytes)) return nullptr;
  // Only a shared block of full size can come from the spares, because those all have exactly that
  // size.
  Xml_Dom_ArenaBlock *block = !own && bytes == kArenaBlockCeiling ? takeSpare() : nullptr;
  if (block == nullptr) block = static_cast<Xml_Dom_ArenaBlock *>(Pal_Mem_malloc(static_cast<size_t>(bytes)));
  if (block == nullptr) {
    // Takes back the charge, or the failed attempt would go on counting against the limit.
    Xml_Dom_Arena_discharge(arena, bytes);
    return nullptr;
  }
  block->size = bytes;
  char *room = reinterpret_cast<char *>(block) + kArenaHeader;
  if (own && arena->blocks != nullptr) {
    // Behind the newest block, whose free room stays in use.
    block->next = arena->blocks->next;
    arena->blocks->next = block;
    return room;
  }
  block->next = arena->blocks;
  arena->blocks = block;
  // Only shared blocks advance the doubling; large single requests leave the size of the next
  // block alone.
  if (!own && arena->blockSize < kArenaBlockCeiling) arena->blockSize *= 2;
  arena->next = room + size;
  arena->end = reinterpret_cast<char *>(block) + bytes;
  if (own) arena->next = arena->end;
  return room;
}

// Takes the spares one by one so that each free runs outside the lock. A block given back by
// another thread after the list was seen empty stays for later use.
void Xml_Dom_Arena_releaseSpares(void) {
  for (;;) {
    Xml_Dom_ArenaBlock *b = takeSpare();
    if (b == nullptr) return;
    Pal_Mem_free(b);
  }
}

bool Xml_Dom_Arena_charge(Xml_Dom_Arena *arena, uint64_t bytes) {
  // Rules out wrap-around first, which makes the sum in the next test meaningful.
  if (bytes > UINT64_MAX - arena->held) return false;
  // Reaching the limit exactly is allowed: with 60 held and a limit of 100, 40 more pass and 41 do
  // not.
  if (arena->limit != 0 && arena->held + bytes > arena->limit) return false;
  arena->held += bytes;
  return true;
}

void Xml_Dom_Arena_discharge(Xml_Dom_Arena *arena, uint64_t bytes) {
  // Stops at zero instead of wrapping to a huge count when more is returned than was charged.
  arena->held = bytes < arena->held ? arena->held - bytes : 0;
}

// Takes ownership of the three strings, also on failure, when they are freed; the record itself
// stays the caller's. The node's name is a separate copy of localName, because the destroy visitor
// frees both fields.
long Xml_Dom_Element_create(Xml_Dom_Node *owner, Xml_Dom_Element *e, char16_t *localName, char16_t *prefix,
                            char16_t *namespaceUri) {
  clearNode(&e->node, owner, Xml_Dom_NodeType_Element, sizeof *e);
  // The holder is a plain node whose children are the attributes, which keeps them out of the
  // element's own child list. The tree walks therefore pass over attributes.
  auto *holder = static_cast<Xml_Dom_Node *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Node)));
  if (holder == nullptr || !copyName(&e->node, localName)) {
    Pal_Mem_free(holder);
    freeAll({localName, prefix, namespaceUri});
    e->node.name = nullptr;
    return Xml_Dom_Err_NoMemory;
  }
  // Linking an attribute under the holder compares its owner with this one to decide whether the
  // document becomes mixed.
  holder->ownerDocument = owner;
  holder->kind = Xml_Dom_NodeType_Node;
  holder->parent = &e->node;
  e->attributes = holder;
  e->node.localName = localName;
  e->node.prefix = prefix;
  e->node.namespaceUri = namespaceUri;
  return 0;
}

// The name is taken over as the common name field and not copied, so nothing here can fail. It is
// freed with the names, the value with the data.
long Xml_Dom_Attribute_create(Xml_Dom_Node *owner, Xml_Dom_Attribute *a, char16_t *name, char16_t *value,
                              int32_t isId) {
  clearNode(&a->node, owner, Xml_Dom_NodeType_Attribute, sizeof *a);
  a->node.name = name;
  a->value = value;
  a->isId = isId;
  return 0;
}

// Takes over the text. The capacity of length + 1 presumes that the block has room for a
// terminator: 5 units give a capacity of 6. A null text starts at zero, and the first append
// allocates.
long Xml_Dom_Text_create(Xml_Dom_Node *owner, Xml_Dom_Text *t, char16_t *text, uint64_t length) {
  clearNode(&t->node, owner, Xml_Dom_NodeType_Text, sizeof *t);
  t->text = text;
  t->length = text != nullptr ? length : 0;
  t->capacity = text != nullptr ? length + 1 : 0;
  return 0;
}

long Xml_Dom_Comment_create(Xml_Dom_Node *owner, Xml_Dom_Comment *c, char16_t *text) {
  clearNode(&c->node, owner, Xml_Dom_NodeType_Comment, sizeof *c);
  c->text = text;
  return 0;
}

// The target is held twice, as the copied common name and as the original in target. The first is
// freed with the names, the second with the data, so they must be distinct blocks.
long Xml_Dom_ProcessingInstruction_create(Xml_Dom_Node *owner, Xml_Dom_ProcessingInstruction *pi, char16_t *target,
                                          char16_t *data) {
  clearNode(&pi->node, owner, Xml_Dom_NodeType_ProcessingInstruction, sizeof *pi);
  if (!copyName(&pi->node, target)) {
    freeAll({target, data});
    return Xml_Dom_Err_NoMemory;
  }
  pi->target = target;
  pi->data = data;
  return 0;
}

// Follows the same ownership rule as the other named kinds: the strings belong to the node after
// success and are freed on failure.
long Xml_Dom_DocumentType_create(Xml_Dom_Node *owner, Xml_Dom_DocumentType *d, char16_t *name, char16_t *systemId,
                                 char16_t *publicId, int32_t hasInternalSubset) {
  clearNode(&d->node, owner, Xml_Dom_NodeType_DocumentType, sizeof *d);
  if (!copyName(&d->node, name)) {
    freeAll({name, systemId, publicId});
    return Xml_Dom_Err_NoMemory;
  }
  d->doctypeName = name;
  d->systemId = systemId;
  d->publicId = publicId;
  d->hasInternalSubset = hasInternalSubset;
  return 0;
}

// All six strings are consumed whatever the result; on failure the record's own fields are still
// null from clearNode, so nothing refers to the freed strings.
long Xml_Dom_Entity_create(Xml_Dom_Node *owner, Xml_Dom_Entity *e, char16_t *name, int32_t isParameterEntity,
                           char16_t *value, char16_t *base, char16_t *systemId, char16_t *publicId,
                           char16_t *notationName) {
  clearNode(&e->node, owner, Xml_Dom_NodeType_Entity, sizeof *e);
  if (!copyName(&e->node, name)) {
    freeAll({name, value, base, systemId, publicId, notationName});
    return Xml_Dom_Err_NoMemory;
  }
  e->entityName = name;
  e->isParameterEntity = isParameterEntity;
  e->value = value;
  e->base = base;
  e->systemId = systemId;
  e->publicId = publicId;
  e->notationName = notationName;
  return 0;
}

long Xml_Dom_Notation_create(Xml_Dom_Node *owner, Xml_Dom_Notation *n, char16_t *name, char16_t *base,
                             char16_t *systemId, char16_t *publicId) {
  clearNode(&n->node, owner, Xml_Dom_NodeType_Notation, sizeof *n);
  if (!copyName(&n->node, name)) {
    freeAll({name, base, systemId, publicId});
    return Xml_Dom_Err_NoMemory;
  }
  n->notationName = name;
  n->base = base;
  n->systemId = systemId;
  n->publicId = publicId;
  return 0;
}

// Both strings go into common fields, so the destroy visitor frees them with the names and this
// kind needs no cleanup of its own.
long Xml_Dom_Namespace_create(Xml_Dom_Node *owner, Xml_Dom_Namespace *ns, char16_t *prefix, char16_t *uri) {
  clearNode(&ns->node, owner, Xml_Dom_NodeType_Namespace, sizeof *ns);
  ns->node.prefix = prefix;
  ns->node.namespaceUri = uri;
  return 0;
}

long Xml_Dom_Document_create(Xml_Dom_Node *owner, Xml_Dom_Document *d, int32_t value1, int32_t value2) {
  clearNode(&d->node, owner, Xml_Dom_NodeType_Document, sizeof *d);
  // The document node owns itself when no owner is given.
  if (owner == nullptr) d->node.ownerDocument = &d->node;
  d->value1 = value1;
  d->value2 = value2;
  return 0;
}

// This kind and the next two have no strings of their own; Xml_Dom_Node_getNameAsString supplies
// their fixed names.
long Xml_Dom_CDataSection_create(Xml_Dom_Node *owner, Xml_Dom_CDataSection *c) {
  clearNode(&c->node, owner, Xml_Dom_NodeType_CDataSection, sizeof *c);
  return 0;
}

long Xml_Dom_DocumentFragment_create(Xml_Dom_Node *owner, Xml_Dom_DocumentFragment *f) {
  clearNode(&f->node, owner, Xml_Dom_NodeType_DocumentFragment, sizeof *f);
  return 0;
}

long Xml_Dom_EntityReference_create(Xml_Dom_Node *owner, Xml_Dom_EntityReference *r) {
  clearNode(&r->node, owner, Xml_Dom_NodeType_EntityReference, sizeof *r);
  return 0;
}

// Adds units and keeps the text terminated. After a failure the existing text and length are
// unchanged. The units must not lie inside the node's own text, since growing may move that block
// before they are copied.
long Xml_Dom_Text_append(Xml_Dom_Text *t, const char16_t *units, uint64_t count) {
  if (count == 0) return 0;
  // Ensures that length + count + 1, used below, cannot wrap.
  if (t->length > UINT64_MAX - 1 - count) return Xml_Dom_Err_NoMemory;
  if (!ownsData(&t->node)) {
    // The arena's copy cannot grow: the text moves into a block of the node's own.
    char16_t *own = nullptr;
    uint64_t room = 0;
    // For an arena text of 5 units and 3 more, 9 are needed and 16 are allocated, so the second
    // growUnits call below finds enough room and returns at once.
    if (!growUnits(&own, &room, t->length + count + 1)) return Xml_Dom_Err_NoMemory;
    if (t->text != nullptr) std::memcpy(own, t->text, t->length * sizeof(char16_t));
    // The old copy is not freed, because its memory belongs to the arena.
    t->text = own;
    t->capacity = room;
    // From here Xml_Dom_Text_destroy must free the text, and the document is marked because
    // dropping the arena alone would leave this block behind.
    t->node.storage &= ~uint32_t{Xml_Dom_Storage_ArenaData};
    markMixed(t->node.ownerDocument);
  }
  if (!growUnits(&t->text, &t->capacity, t->length + count + 1)) return Xml_Dom_Err_NoMemory;
  std::memcpy(t->text + t->length, units, count * sizeof(char16_t));
  t->length += count;
  t->text[t->length] = 0;
  return 0;
}

// Destroys the attributes and then their holder, which as the root of the walk comes last. The
// element's names and the record itself are left to the destroy visitor that calls this.
long Xml_Dom_Element_destroy(Xml_Dom_Element *e) {
  if (e->attributes != nullptr) {
    Xml_Dom_Node *holder = e->attributes;
    // The holder's parent link points at the element, which the destroy walk must not unlink it from.
    holder->parent = nullptr;
    Xml_Dom_Node_reversevisit(&holder, nullptr, Xml_Dom_Node_Visitor_destroy);
    e->attributes = nullptr;
  }
  return 0;
}

// Like the other kind-specific destroy functions, releases only what the kind adds, and only if
// the node owns it. Clearing the pointer lets a second call find nothing to free.
long Xml_Dom_Attribute_destroy(Xml_Dom_Attribute *a) {
  if (ownsData(&a->node)) Pal_Mem_free(a->value);
  a->value = nullptr;
  return 0;
}

long Xml_Dom_Comment_destroy(Xml_Dom_Comment *c) {
  if (ownsData(&c->node)) Pal_Mem_free(c->text);
  c->text = nullptr;
  return 0;
}

long Xml_Dom_Text_destroy(Xml_Dom_Text *t) {
  if (ownsData(&t->node)) Pal_Mem_free(t->text);
  t->text = nullptr;
  t->length = t->capacity = 0;
  return 0;
}

long Xml_Dom_DocumentType_destroy(Xml_Dom_DocumentType *d) {
  if (ownsData(&d->node)) freeAll({d->doctypeName, d->systemId, d->publicId});
  d->doctypeName = d->systemId = d->publicId = nullptr;
  return 0;
}

long Xml_Dom_Entity_destroy(Xml_Dom_Entity *e) {
  if (ownsData(&e->node)) freeAll({e->entityName, e->value, e->base, e->systemId, e->publicId, e->notationName});
  e->entityName = e->value = e->base = e->systemId = e->publicId = e->notationName = nullptr;
  return 0;
}

long Xml_Dom_Notation_destroy(Xml_Dom_Notation *n) {
  if (ownsData(&n->node)) freeAll({n->notationName, n->base, n->systemId, n->publicId});
  n->notationName = n->base = n->systemId = n->publicId = nullptr;
  return 0;
}

long Xml_Dom_ProcessingInstruction_destroy(Xml_Dom_ProcessingInstruction *pi) {
  if (ownsData(&pi->node)) freeAll({pi->target, pi->data});
  pi->target = pi->data = nullptr;
  return 0;
}

// These five have nothing beyond the common fields. The destroy visitor does not call them; their
// kinds take its default branch.
long Xml_Dom_CDataSection_destroy(Xml_Dom_CDataSection *) { return 0; }
long Xml_Dom_Document_destroy(Xml_Dom_Document *) { return 0; }
long Xml_Dom_DocumentFragment_destroy(Xml_Dom_DocumentFragment *) { return 0; }
long Xml_Dom_EntityReference_destroy(Xml_Dom_EntityReference *) { return 0; }
long Xml_Dom_Namespace_destroy(Xml_Dom_Namespace *) { return 0; }

// The child must already be detached: its old links are overwritten without telling a former
// parent or former siblings. Always returns 0.
long Xml_Dom_Node_appendChild(Xml_Dom_Node *parent, Xml_Dom_Node *child) {
  noteLinked(parent, child);
  child->parent = parent;
  child->nextSibling = nullptr;
  child->previousSibling = parent->lastChild;
  if (parent->lastChild != nullptr)
    parent->lastChild->nextSibling = child;
  else
    parent->firstChild = child;
  parent->lastChild = child;
  return 0;
}

// The reference must be a child of this parent, which is not checked; a null reference means the
// end of the list.
long Xml_Dom_Node_insertBefore(Xml_Dom_Node *parent, Xml_Dom_Node *child, Xml_Dom_Node *reference) {
  if (reference == nullptr) return Xml_Dom_Node_appendChild(parent, child);
  noteLinked(parent, child);
  child->parent = parent;
  child->nextSibling = reference;
  child->previousSibling = reference->previousSibling;
  if (reference->previousSibling != nullptr)
    reference->previousSibling->nextSibling = child;
  else
    parent->firstChild = child;
  reference->previousSibling = child;
  return 0;
}

// Detaches the child without freeing it, so it stays the caller's to destroy or link elsewhere.
// With a null parent only the sibling links are mended.
long Xml_Dom_Node_removeChild(Xml_Dom_Node *parent, Xml_Dom_Node *child) {
  if (child == nullptr) return 0;
  if (child->previousSibling != nullptr) child->previousSibling->nextSibling = child->nextSibling;
  if (child->nextSibling != nullptr) child->nextSibling->previousSibling = child->previousSibling;
  if (parent != nullptr) {
    if (parent->firstChild == child) parent->firstChild = child->nextSibling;
    if (parent->lastChild == child) parent->lastChild = child->previousSibling;
  }
  child->nextSibling = nullptr;
  child->previousSibling = nullptr;
  child->parent = nullptr;
  return 0;
}

// The new child goes in front of the old one, which is then taken out, so the position is kept.
// The old child is detached but not freed; if it is null, the new child is simply appended.
long Xml_Dom_Node_replaceChild(Xml_Dom_Node *parent, Xml_Dom_Node *newChild, Xml_Dom_Node *oldChild) {
  Xml_Dom_Node_insertBefore(parent, newChild, oldChild);
  return Xml_Dom_Node_removeChild(parent, oldChild);
}

// The result is borrowed, either from the node or from a static string, and must not be freed.
// Kinds without a case, such as the namespace node, give null.
const char16_t *Xml_Dom_Node_getNameAsString(const Xml_Dom_Node *node) {
  if (node == nullptr) return nullptr;
  switch (node->kind) {
    case Xml_Dom_NodeType_Node:
      return kNodeName;
    case Xml_Dom_NodeType_Element:
    case Xml_Dom_NodeType_Attribute:
    case Xml_Dom_NodeType_Entity:
    case Xml_Dom_NodeType_ProcessingInstruction:
    case Xml_Dom_NodeType_DocumentType:
    case Xml_Dom_NodeType_Notation:
      return node->name;
    case Xml_Dom_NodeType_Text:
      return kTextName;
    case Xml_Dom_NodeType_CDataSection:
      return kCDataName;
    case Xml_Dom_NodeType_EntityReference:
      return kEntityReferenceName;
    case Xml_Dom_NodeType_Comment:
      return kCommentName;
    case Xml_Dom_NodeType_Document:
      return kDocumentName;
    case Xml_Dom_NodeType_DocumentFragment:
      return kFragmentName;
    default:
      return nullptr;
  }
}

// The casts rely on the node being the first member of each record, and the kind decides which
// record it is. Kinds without a value of their own, elements among them, give null.
const char16_t *Xml_Dom_Node_getValue(const Xml_Dom_Node *node) {
  if (node == nullptr) return nullptr;
  switch (node->kind) {
    case Xml_Dom_NodeType_Attribute:
      return reinterpret_cast<const Xml_Dom_Attribute *>(node)->value;
    case Xml_Dom_NodeType_Text:
      return reinterpret_cast<const Xml_Dom_Text *>(node)->text;
    case Xml_Dom_NodeType_Comment:
      return reinterpret_cast<const Xml_Dom_Comment *>(node)->text;
    default:
      return nullptr;
  }
}

// Walks parents before children: for R with children A and B, where A has a child A1, the order is
// R, A, A1, B. A non-zero result from the visitor ends the walk and is returned. The root is
// passed through the caller's slot, so a visitor can replace or clear the caller's pointer.
int64_t Xml_Dom_Node_visit(Xml_Dom_Node **slot, void *data, Xml_Dom_Visitor fn) {
  if (slot == nullptr || *slot == nullptr || fn == nullptr) return 0;
  Xml_Dom_Node *root = *slot;
  Xml_Dom_Node *node = root;
  for (;;) {
    // Read the links first: the visitor may free the node it is given.
    Xml_Dom_Node *next = node == root ? nullptr : node->nextSibling;
    Xml_Dom_Node *parent = node->parent;
    Xml_Dom_Node *current = node;
    Xml_Dom_Node **nodeSlot = node == root ? slot : &current;
    int64_t r = fn(nodeSlot, data);
    if (r != 0) return r;
    // A visitor that frees its node clears the slot, and the walk then skips the children instead
    // of reading freed memory.
    if (*nodeSlot != nullptr && (*nodeSlot)->firstChild != nullptr) {
      node = (*nodeSlot)->firstChild;
      continue;
    }
    // On to the next sibling, climbing past parents whose children are all visited.
    for (;;) {
      // The root's own siblings lie outside the walk, so it ends here if the root has no children.
      if (node == root) return 0;
      if (next != nullptr) {
        node = next;
        break;
      }
      if (parent == nullptr || parent == root) return 0;
      node = parent;
      next = parent->nextSibling;
      parent = parent->parent;
    }
  }
}

// Walks children before parents and last siblings first: for R with A and B, where A has a child
// A1, the order is B, A1, A, R. That suits Xml_Dom_Node_Visitor_destroy, which needs the children
// gone before their parent is freed.
int64_t Xml_Dom_Node_reversevisit(Xml_Dom_Node **slot, void *data, Xml_Dom_Visitor fn) {
  if (slot == nullptr || *slot == nullptr || fn == nullptr) return 0;
  Xml_Dom_Node *root = *slot;
  Xml_Dom_Node *node = root;
  while (node->lastChild != nullptr) node = node->lastChild;
  for (;;) {
    // The root goes through the caller's slot, so destroying the tree also clears the caller's
    // pointer.
    if (node == root) return fn(slot, data);
    // Both links are read before the call because the visitor may free the node or unlink it.
    Xml_Dom_Node *previous = node->previousSibling;
    Xml_Dom_Node *parent = node->parent;
    Xml_Dom_Node *current = node;
    int64_t r = fn(&current, data);
    if (r != 0) return r;
    if (previous != nullptr) {
      node = previous;
      while (node->lastChild != nullptr) node = node->lastChild;
    } else {
      node = parent;
    }
  }
}

// Calls open before a node's children and close after them: for R with A and B, open R, open A,
// close A, open B, close B, close R. Either visitor may be null and then counts as returning 0.
// The final result is that of the root's close.
int64_t Xml_Dom_Node_openclosevisit(Xml_Dom_Node **slot, void *data, Xml_Dom_Visitor open, Xml_Dom_Visitor close) {
  if (slot == nullptr || *slot == nullptr) return 0;
  Xml_Dom_Node *root = *slot;
  Xml_Dom_Node *node = root;
  bool opening = true;
  for (;;) {
    if (opening) {
      Xml_Dom_Node *current = node;
      int64_t r = open != nullptr ? open(node == root ? slot : &current, data) : 0;
      // A non-zero result from open skips the children, yet the node is still closed. The node is
      // read again here, so open must not free it.
      if (r == 0 && node->firstChild != nullptr) {
        node = node->firstChild;
        continue;
      }
    }
    // Taken before close runs, since close is allowed to free the node.
    Xml_Dom_Node *next = node->nextSibling;
    Xml_Dom_Node *parent = node->parent;
    Xml_Dom_Node *current = node;
    int64_t r = close != nullptr ? close(node == root ? slot : &current, data) : 0;
    if (node == root) return r;
    if (r == 0 && next != nullptr) {
      node = next;
      opening = true;
    } else {
      // A child's non-zero close ends its siblings' walk; the parent still closes.
      node = parent;
      opening = false;
    }
  }
}

// Frees one node but not its children, so it belongs in Xml_Dom_Node_reversevisit. It returns 0 in
// every case, which keeps the walk going to the end.
int64_t Xml_Dom_Node_Visitor_destroy(Xml_Dom_Node **slot, void *) {
  Xml_Dom_Node *node = *slot;
  if (node == nullptr) return 0;
  // Unlinking first leaves the parent and siblings without a pointer to the freed node, so
  // destroying a single subtree keeps the rest of the tree intact.
  unlink(node);
  switch (node->kind) {
    case Xml_Dom_NodeType_Element:
      // Starts a second walk over the attributes, which the outer walk cannot reach through the
      // child links.
      Xml_Dom_Element_destroy(reinterpret_cast<Xml_Dom_Element *>(node));
      break;
    case Xml_Dom_NodeType_Attribute:
      Xml_Dom_Attribute_destroy(reinterpret_cast<Xml_Dom_Attribute *>(node));
      break;
    case Xml_Dom_NodeType_Text:
      Xml_Dom_Text_destroy(reinterpret_cast<Xml_Dom_Text *>(node));
      break;
    case Xml_Dom_NodeType_Entity:
      Xml_Dom_Entity_destroy(reinterpret_cast<Xml_Dom_Entity *>(node));
      break;
    case Xml_Dom_NodeType_ProcessingInstruction:
      Xml_Dom_ProcessingInstruction_destroy(reinterpret_cast<Xml_Dom_ProcessingInstruction *>(node));
      break;
    case Xml_Dom_NodeType_Comment:
      Xml_Dom_Comment_destroy(reinterpret_cast<Xml_Dom_Comment *>(node));
      break;
    case Xml_Dom_NodeType_DocumentType:
      Xml_Dom_DocumentType_destroy(reinterpret_cast<Xml_Dom_DocumentType *>(node));
      break;
    case Xml_Dom_NodeType_Notation:
      Xml_Dom_Notation_destroy(reinterpret_cast<Xml_Dom_Notation *>(node));
      break;
    default:
      break;
  }
  // An attribute's name is its own string, not a copy; every other kind holds a copy.
  if (ownsNames(node)) freeAll({node->namespaceUri, node->prefix, node->localName, node->name});
  // The memory of an arena node goes back with its arena; only a record allocated on its own is
  // freed here.
  if ((node->storage & Xml_Dom_Storage_ArenaNode) == 0) Pal_Mem_free(node);
  *slot = nullptr;
  return 0;
}

// Appends the node's value to the accumulator; used with Xml_Dom_Node_visit it gathers the text of
// a subtree in document order. The accumulator must start zeroed, and its string stays null if
// nothing is found.
int64_t Xml_Dom_Node_Visitor_concatenate(Xml_Dom_Node **slot, void *data) {
  Xml_Dom_Node *node = *slot;
  auto *acc = static_cast<Xml_Dom_Accumulator *>(data);
  if (node == nullptr || acc == nullptr) return 0;
  if (node->kind != Xml_Dom_NodeType_Attribute && node->kind != Xml_Dom_NodeType_Text &&
      node->kind != Xml_Dom_NodeType_Comment)
    return 0;
  const char16_t *value = Xml_Dom_Node_getValue(node);
  uint64_t count =
      node->kind == Xml_Dom_NodeType_Text ? reinterpret_cast<Xml_Dom_Text *>(node)->length : ustrlen(value);
  if (value == nullptr || count == 0) return 0;
  // With "ab" and then "cd", the first call needs 3 units and allocates 16; the second needs 5 and
  // reuses them. The error becomes the visitor's result, and the text gathered so far is kept.
  if (!growUnits(&acc->string, &acc->capacity, acc->length + count + 1)) return Xml_Dom_Err_NoMemory;
  std::memcpy(acc->string + acc->length, value, count * sizeof(char16_t));
  acc->length += count;
  acc->string[acc->length] = 0;
  return 0;
}

// Searches name and value pairs for an exact, case-sensitive name; the first match wins. The
// result points into the given array and is not a copy.
const char *Xml_Utils_getAttribute(const char **attributes, const char *name) {
  if (attributes == nullptr || name == nullptr) return nullptr;
  for (const char **a = attributes; a[0] != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1];
    // A name without a value ends the array, and stepping on by two would read past it.
    if (a[1] == nullptr) break;
  }
  return nullptr;
}
