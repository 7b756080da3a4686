// The node manager: tag-id element trees threaded in document order, with source ranges that every change
// drops from the changed node and its ancestors.
#include "xml/nodemngr.h"

#include "pal/growth.h"
#include "pal/mem.h"
#include "xml/limits.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Child arrays start with four slots and then double: 4, 8, 16.
constexpr uint32_t kFirstChildCapacity = 4;

// The source needs no terminator, as the copy adds its own. A length of 0 gives an empty string,
// not null; null means the allocation failed.
char *copyBytes(const char *s, size_t n) {
  auto *p = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (p == nullptr) return nullptr;
  if (n != 0) std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

// count is in pairs, so twice as many strings are freed. copyAttributes also passes arrays it
// filled only partly, whose remaining slots are null.
void freeAttributes(char **attributes, uint32_t count) {
  if (attributes == nullptr) return;
  for (uint32_t i = 0; i < 2 * count; i++) Pal_Mem_free(attributes[i]);
  Pal_Mem_free(attributes);
}

// Copies NULL-terminated name/value pairs into a NULL-terminated array; a pair without its value ends the list.
bool copyAttributes(const char *const *source, char ***out, uint32_t *count) {
  *out = nullptr;
  *count = 0;
  uint32_t n = 0;
  while (source[2 * n] != nullptr && source[2 * n + 1] != nullptr) {
    // Keeps 2 * n + 1, the number of slots allocated below, within 32 bits.
    if (n >= (UINT32_MAX - 1) / 2 - 1) return false;
    ++n;
  }
  // An empty list is a success with a null array, which is how a node without attributes is
  // represented.
  if (n == 0) return true;
  auto **copy = static_cast<char **>(Pal_Mem_calloc(2 * n + 1, sizeof(char *)));
  if (copy == nullptr) return false;
  for (uint32_t i = 0; i < 2 * n; i++) {
    copy[i] = copyBytes(source[i], std::strlen(source[i]));
    if (copy[i] == nullptr) {
      freeAttributes(copy, n);
      return false;
    }
  }
  *out = copy;
  *count = n;
  return true;
}

// What the tree's limit counts for a node: its record, its attribute array with the strings, its text's
// room and its child array.
uint64_t attributeBytes(const NodeMngr_Node *node) {
  // Counts slots by capacity but strings by count. With 8-byte pointers, room for one pair holding
  // "a" and "bc" is 3 * 8 + 2 + 3 = 29 bytes.
  if (node->attributes == nullptr) return 0;
  uint64_t bytes = (2 * uint64_t{node->attributeCapacity} + 1) * sizeof(char *);
  for (uint32_t i = 0; i < 2 * node->attributeCount; i++) bytes += std::strlen(node->attributes[i]) + 1;
  return bytes;
}

// freeNode gives back exactly this sum, so code that changes a capacity or an attribute string
// must charge or discharge the same difference, or heldBytes drifts from what the tree holds.
uint64_t nodeBytes(const NodeMngr_Node *node) {
  return sizeof(NodeMngr_Node) + attributeBytes(node) + node->textCapacity +
         uint64_t{node->childCapacity} * sizeof(NodeMngr_Node *);
}

// Counts bytes against the manager's limit; false, with the limit marked as reached, when they would pass it.
bool charge(NodeMngr *manager, uint64_t bytes) {
  if (manager == nullptr) return true;
  // A byteLimit of 0 means no limit. The test subtracts so that the sum cannot overflow: with a
  // limit of 100 and 90 held, 10 more are accepted and 11 are refused, as 90 > 89.
  if (manager->byteLimit != 0 && (bytes > manager->byteLimit || manager->heldBytes > manager->byteLimit - bytes)) {
    manager->limitReached = 1;
    return false;
  }
  manager->heldBytes += bytes;
  return true;
}

void discharge(NodeMngr *manager, uint64_t bytes) {
  // Stops at 0 rather than wrapping to a huge count that would make later charges fail.
  if (manager != nullptr) manager->heldBytes = bytes < manager->heldBytes ? manager->heldBytes - bytes : 0;
}

// Frees the record and what it owns, but not its children, and unlinks nothing: the caller must
// first have taken the node out of the chain and its parent's array. The sizes are read before the
// strings they are measured from are freed.
void freeNode(NodeMngr_Node *node) {
  discharge(node->manager, nodeBytes(node));
  freeAttributes(node->attributes, node->attributeCount);
  Pal_Mem_free(node->text);
  Pal_Mem_free(node->children);
  Pal_Mem_free(node);
}

NodeMngr_Node *newNode(NodeMngr *manager, uint32_t tagId, const char *const *attributes) {
  // A null list is refused; a node without attributes needs a list that holds just the terminator.
  if (attributes == nullptr) return nullptr;
  auto *node = static_cast<NodeMngr_Node *>(Pal_Mem_calloc(1, sizeof(NodeMngr_Node)));
  if (node == nullptr) return nullptr;
  node->tagId = tagId;
  if (!copyAttributes(attributes, &node->attributes, &node->attributeCount)) {
    Pal_Mem_free(node);
    return nullptr;
  }
  node->attributeCapacity = node->attributeCount;
  // node->manager is still null here, so when the charge is refused freeNode discharges nothing,
  // which is right as nothing was added. Setting the manager earlier would give back bytes never
  // charged.
  if (!charge(manager, nodeBytes(node))) {
    freeNode(node);
    return nullptr;
  }
  node->manager = manager;
  return node;
}

// Returns the index of the pair, not of the slot: the name is at 2 * i and the value at 2 * i + 1.
// The match is exact, prefix included, and -1 means absent.
int32_t findAttribute(const NodeMngr_Node *node, const char *name) {
  for (uint32_t i = 0; i < node->attributeCount; i++)
    if (std::strcmp(node->attributes[2 * i], name) == 0) return static_cast<int32_t>(i);
  return -1;
}

void removeAttributeAt(NodeMngr_Node *node, uint32_t i) {
  // The lengths must be taken before the strings are freed; the 2 is for their terminators.
  discharge(node->manager, std::strlen(node->attributes[2 * i]) + std::strlen(node->attributes[2 * i + 1]) + 2);
  Pal_Mem_free(node->attributes[2 * i]);
  Pal_Mem_free(node->attributes[2 * i + 1]);
  // With three pairs and i = 0, five pointers move: the two later pairs and the terminator.
  uint32_t n = node->attributeCount;
  // Later pairs move up, and the terminator with them.
  std::memmove(node->attributes + 2 * i, node->attributes + 2 * i + 2, (2 * (n - i - 1) + 1) * sizeof(char *));
  node->attributeCount = n - 1;
  // With the last pair gone the array goes too. The strings were discharged as they were removed,
  // so only the slots remain to be given back.
  if (node->attributeCount == 0) {
    discharge(node->manager, (2 * uint64_t{node->attributeCapacity} + 1) * sizeof(char *));
    Pal_Mem_free(node->attributes);
    node->attributes = nullptr;
    node->attributeCapacity = 0;
  }
}

// The node and every ancestor lose their source range: their source text no longer says what they hold.
void dropSourceRange(NodeMngr_Node *node) {
  // The walk does not stop at a node without a range: the parser gives none to short elements, yet
  // a larger ancestor can have one.
  for (; node != nullptr; node = node->parent) {
    int32_t i = findAttribute(node, NodeMngr_srcRefName);
    if (i >= 0) removeAttributeAt(node, static_cast<uint32_t>(i));
  }
}

bool isSourceRange(const char *name) { return std::strcmp(name, NodeMngr_srcRefName) == 0; }

// Changes only the child array and the parent pointer; the caller looks after the chain and the
// source ranges. index may run from 0 to childCount, and false leaves the parent's children as
// they were.
bool insertChildAt(NodeMngr_Node *parent, NodeMngr_Node *child, uint32_t index) {
  if (parent->childCount == parent->childCapacity) {
    // Keeps the byte size of the doubled array within 32 bits.
    if (parent->childCapacity > UINT32_MAX / 2 / sizeof(NodeMngr_Node *)) return false;
    uint32_t capacity = parent->childCapacity == 0 ? kFirstChildCapacity : parent->childCapacity * 2;
    // Only the new slots are charged: growing from 4 to 8 adds four pointers.
    uint64_t added = uint64_t{capacity - parent->childCapacity} * sizeof(NodeMngr_Node *);
    if (!charge(parent->manager, added)) return false;
    auto *grown = static_cast<NodeMngr_Node **>(Pal_Mem_realloc(parent->children, capacity * sizeof(NodeMngr_Node *)));
    if (grown == nullptr) {
      discharge(parent->manager, added);
      return false;
    }
    parent->children = grown;
    parent->childCapacity = capacity;
  }
  std::memmove(parent->children + index + 1, parent->children + index,
               (parent->childCount - index) * sizeof(NodeMngr_Node *));
  parent->children[index] = child;
  parent->childCount++;
  child->parent = parent;
  return true;
}

int32_t childIndex(const NodeMngr_Node *parent, const NodeMngr_Node *child) {
  for (uint32_t i = 0; i < parent->childCount; i++)
    if (parent->children[i] == child) return static_cast<int32_t>(i);
  return -1;
}

// The array keeps its capacity, so nothing is discharged, and the node stays in the chain.
void removeChildAt(NodeMngr_Node *parent, uint32_t index) {
  parent->children[index]->parent = nullptr;
  std::memmove(parent->children + index, parent->children + index + 1,
               (parent->childCount - index - 1) * sizeof(NodeMngr_Node *));
  parent->childCount--;
}

// Gives the node of the subtree that comes last in document order, or the node itself when it has
// no children. In A(B, C(D)) that is D, the place in the chain after which a following sibling of
// A belongs.
NodeMngr_Node *lastDescendant(NodeMngr_Node *node) {
  while (node->childCount != 0) node = node->children[node->childCount - 1];
  return node;
}

void appendToChain(NodeMngr *manager, NodeMngr_Node *node) {
  node->next = nullptr;
  if (manager->last != nullptr)
    manager->last->next = node;
  else
    manager->first = node;
  manager->last = node;
}

// last must follow an insertion at the end, since appendToChain and
// NodeMngr_setCurrentNodeCharData both work from it.
void insertIntoChainAfter(NodeMngr *manager, NodeMngr_Node *previous, NodeMngr_Node *node) {
  node->next = previous->next;
  previous->next = node;
  if (manager->last == previous) manager->last = node;
}

// Links a new node relative to the reference, keeping the chain in document order; false leaves the tree
// as it was.
bool linkNode(NodeMngr *manager, NodeMngr_Node *reference, int32_t where, NodeMngr_Node *node) {
  if (reference == nullptr) {
    appendToChain(manager, node);
    return true;
  }
  switch (where) {
    case NodeMngr_Before:
    case NodeMngr_After: {
      NodeMngr_Node *parent = reference->parent;
      // A reference without a parent has no child array to insert into, so the new node joins the
      // end of the chain, for Before and After alike.
      if (parent == nullptr) {
        appendToChain(manager, node);
        return true;
      }
      int32_t index = childIndex(parent, reference);
      if (index < 0) return false;
      NodeMngr_Node *previous;
      uint32_t at;
      if (where == NodeMngr_Before) {
        // A first child directly follows its parent in the chain; a later one follows the whole
        // subtree of the sibling before it. In P(A(X), B), inserting before B gives index 1 and
        // previous X.
        previous = index == 0 ? parent : lastDescendant(parent->children[index - 1]);
        at = static_cast<uint32_t>(index);
      } else {
        // The new node goes behind the reference's whole subtree: in P(A(X), B), inserting after A
        // also gives previous X and position 1.
        previous = lastDescendant(reference);
        at = static_cast<uint32_t>(index) + 1;
      }
      // The one step that can fail comes before the chain is touched, so a failure leaves nothing
      // to undo.
      if (!insertChildAt(parent, node, at)) return false;
      insertIntoChainAfter(manager, previous, node);
      dropSourceRange(parent);
      return true;
    }
    case NodeMngr_FirstChild:
      if (!insertChildAt(reference, node, 0)) return false;
      insertIntoChainAfter(manager, reference, node);
      dropSourceRange(reference);
      return true;
    case NodeMngr_LastChild: {
      // Must be found before the insertion. Afterwards the new node would be the last descendant
      // itself, and the chain would link it to itself.
      NodeMngr_Node *previous = lastDescendant(reference);
      if (!insertChildAt(reference, node, reference->childCount)) return false;
      insertIntoChainAfter(manager, previous, node);
      dropSourceRange(reference);
      return true;
    }
    default:
      return false;
  }
}

// Stack of nodes for walks over the children arrays: the trees are as deep as their documents.
using NodeStack = std::vector<NodeMngr_Node *, pal::Allocator<NodeMngr_Node *>>;

}  // namespace

// Forgets whatever nodes the manager held without freeing them, so it belongs before first use or
// after NodeMngr_destroyAllNodes.
int NodeMngr_initialise(NodeMngr *manager) {
  if (manager == nullptr) return 0;
  manager->first = nullptr;
  manager->last = nullptr;
  manager->heldBytes = 0;
  manager->byteLimit = Xml_DefaultMaxTreeBytes;
  manager->limitReached = 0;
  return 1;
}

// 0 lifts the limit. Lowering it frees nothing; it only makes later charges fail, and a limit
// already marked as reached stays marked.
void NodeMngr_setByteLimit(NodeMngr *manager, uint64_t bytes) {
  if (manager != nullptr) manager->byteLimit = bytes;
}

// Lets a caller tell a refusal by the limit from other failures. The mark stays until the manager
// is initialised again.
int NodeMngr_isAtLimit(const NodeMngr *manager) { return manager != nullptr && manager->limitReached != 0 ? 1 : 0; }

// The node joins the end of the chain without a parent, so the chain is in document order only if
// nodes are created in that order. Being last, it also receives the text of
// NodeMngr_setCurrentNodeCharData.
NodeMngr_Node *NodeMngr_createNode(NodeMngr *manager, uint32_t tagId, const char **attributes) {
  if (manager == nullptr) return nullptr;
  NodeMngr_Node *node = newNode(manager, tagId, attributes);
  if (node != nullptr) appendToChain(manager, node);
  return node;
}

// Appends to the child array only. The chain is left alone, which suits a node just made by
// NodeMngr_createNode, and source ranges are kept. The child is not taken out of an earlier
// parent.
int NodeMngr_addChildNode(NodeMngr_Node *parent, NodeMngr_Node *child) {
  if (parent == nullptr || child == nullptr || parent == child) return 0;
  return insertChildAt(parent, child, parent->childCount) ? 1 : 0;
}

NodeMngr_Node *NodeMngr_insertCreateNode(NodeMngr *manager, NodeMngr_Node *reference, int32_t where, uint32_t tagId,
                                         const char **attributes) {
  if (manager == nullptr) return nullptr;
  NodeMngr_Node *node = newNode(manager, tagId, attributes);
  if (node == nullptr) return nullptr;
  if (!linkNode(manager, reference, where, node)) {
    freeNode(node);
    return nullptr;
  }
  return node;
}

// Copies the tag id, the attributes and the text, but not the children.
NodeMngr_Node *NodeMngr_copyNodeInsert(NodeMngr *manager, NodeMngr_Node *source, NodeMngr_Node *reference,
                                       int32_t where) {
  if (manager == nullptr || source == nullptr) return nullptr;
  // newNode refuses a null list, and a source without attributes has exactly that.
  static const char *const kNoAttributes[] = {nullptr};
  NodeMngr_Node *node = newNode(
      manager, source->tagId, source->attributes != nullptr ? source->attributes : const_cast<char **>(kNoAttributes));
  if (node == nullptr) return nullptr;
  if (source->text != nullptr) {
    // newNode charged only the record and attributes, so the text is charged here. Until
    // textCapacity is set, freeNode does not know of this charge, which is why a failed copy
    // discharges it separately.
    if (!charge(manager, uint64_t{source->textLength} + 1)) {
      freeNode(node);
      return nullptr;
    }
    node->text = copyBytes(source->text, source->textLength);
    if (node->text == nullptr) {
      discharge(manager, uint64_t{source->textLength} + 1);
      freeNode(node);
      return nullptr;
    }
    node->textLength = source->textLength;
    node->textCapacity = source->textLength + 1;
  }
  // The source's range covers its children too, which the copy does not have.
  dropSourceRange(node);
  // The copy gets its parent only here, so dropping its range above reached no ancestor; linkNode
  // drops the ranges of those it joins.
  if (!linkNode(manager, reference, where, node)) {
    freeNode(node);
    return nullptr;
  }
  return node;
}

// Detaches without destroying: the child and its subtree stay in the manager's chain and are freed
// with it. A parent with no children reports success, while a node that is not among existing
// children reports 0.
int NodeMngr_removeChildNode(NodeMngr_Node *parent, NodeMngr_Node *child) {
  if (parent == nullptr || child == nullptr) return 0;
  if (parent->childCount == 0) return 1;
  int32_t index = childIndex(parent, child);
  if (index < 0) return 0;
  removeChildAt(parent, static_cast<uint32_t>(index));
  // The child has lost its parent by now, so its walk ends at itself and the parent needs a walk
  // of its own.
  dropSourceRange(child);
  dropSourceRange(parent);
  return 1;
}

// Frees all descendants found in the chain, and the node too when whole is set and it has a
// parent. A root is kept, childless, in either case. Returns 0 for null, or when memory runs out
// while the descendants are being collected, with the tree unchanged.
int NodeMngr_destroyBranch(NodeMngr_Node *node, int whole) {
  if (node == nullptr) return 0;
  NodeMngr *manager = node->manager;
  NodeStack below;
  try {
    // Collects the subtree with an explicit stack, so depth costs heap and not call stack. All
    // allocation happens here, before the first change.
    NodeStack pending(node->children, node->children + node->childCount);
    while (!pending.empty()) {
      NodeMngr_Node *n = pending.back();
      pending.pop_back();
      below.push_back(n);
      pending.insert(pending.end(), n->children, n->children + n->childCount);
    }
  } catch (const std::bad_alloc &) {
    return 0;
  }
  // The mark is 1 for a node to be taken out, 2 once it is out of the chain, and 0 otherwise.
  for (NodeMngr_Node *n : below) n->marked = 1;
  // The descendants follow the node in the chain; take them out in one pass.
  size_t found = 0;
  NodeMngr_Node *previous = node;
  // Reading previous->next serves both cases: after a removal it is the node behind the removed
  // one, otherwise the node behind cur. The walk ends as soon as every descendant has been found.
  for (NodeMngr_Node *cur = node->next; cur != nullptr && found < below.size(); cur = previous->next) {
    if (cur->marked == 1) {
      previous->next = cur->next;
      if (manager != nullptr && manager->last == cur) manager->last = previous;
      cur->marked = 2;
      ++found;
    } else {
      previous = cur;
    }
  }
  // A descendant linked elsewhere in the chain (made with createNode and attached by hand) stays there on
  // its own rather than being freed under the chain.
  for (NodeMngr_Node *n : below) {
    // Its parent and children may be freed just below, so both links are cut first.
    if (n->marked == 1) {
      n->marked = 0;
      n->parent = nullptr;
      n->childCount = 0;
    }
  }
  for (NodeMngr_Node *n : below)
    if (n->marked == 2) freeNode(n);
  node->childCount = 0;

  // Read now because the node may be freed before the parent's range is dropped.
  NodeMngr_Node *parent = node->parent;
  if (whole && parent != nullptr) {
    int32_t index = childIndex(parent, node);
    if (index >= 0) removeChildAt(parent, static_cast<uint32_t>(index));
    if (manager != nullptr) {
      // The chain is singly linked, so the predecessor has to be searched for from the start.
      NodeMngr_Node *before = nullptr;
      NodeMngr_Node *cur = manager->first;
      while (cur != nullptr && cur != node) {
        before = cur;
        cur = cur->next;
      }
      if (cur == node) {
        if (before != nullptr)
          before->next = node->next;
        else
          manager->first = node->next;
        if (manager->last == node) manager->last = before;
      }
    }
    freeNode(node);
    dropSourceRange(parent);
  } else {
    dropSourceRange(node);
  }
  return 1;
}

// Follows the chain and not the child arrays, so nodes detached by NodeMngr_removeChildNode are
// freed as well. The byte limit and its mark stay as they are.
int NodeMngr_destroyAllNodes(NodeMngr *manager) {
  if (manager == nullptr) return 0;
  NodeMngr_Node *node = manager->first;
  while (node != nullptr) {
    NodeMngr_Node *next = node->next;
    freeNode(node);
    node = next;
  }
  manager->first = nullptr;
  manager->last = nullptr;
  return 1;
}

int NodeMngr_finalise(NodeMngr *manager) { return NodeMngr_destroyAllNodes(manager); }

// Appends to the last node in the chain. Source ranges are kept, unlike in
// NodeMngr_setNodeCharData.
int NodeMngr_setCurrentNodeCharData(NodeMngr *manager, const char *text, uint32_t length) {
  if (manager == nullptr || manager->last == nullptr || text == nullptr) return 0;
  NodeMngr_Node *node = manager->last;
  if (length == 0) return 1;
  // Keeps the new length plus its terminator within 32 bits.
  if (length > UINT32_MAX - 1 - node->textLength) return 0;
  uint32_t needed = node->textLength + length + 1;
  // The room doubles, so that text arriving in many small runs costs linear time.
  if (needed > node->textCapacity) {
    // Ten bytes into an empty node need 11 and get 16; ten more need 21, so the room doubles to 32
    // and 16 are charged.
    uint32_t capacity = node->textCapacity < 16 ? 16 : node->textCapacity;
    while (capacity < needed) capacity = capacity > UINT32_MAX / 2 ? needed : capacity * 2;
    uint64_t added = capacity - node->textCapacity;
    if (!charge(node->manager, added)) return 0;
    auto *grown = static_cast<char *>(Pal_Mem_realloc(node->text, capacity));
    if (grown == nullptr) {
      discharge(node->manager, added);
      return 0;
    }
    node->text = grown;
    node->textCapacity = capacity;
  }
  std::memcpy(node->text + node->textLength, text, length);
  node->textLength += length;
  node->text[node->textLength] = '\0';
  return 1;
}

// Replaces the text; null or a length of 0 clears it.
int NodeMngr_setNodeCharData(NodeMngr_Node *node, const char *text, uint32_t length) {
  if (node == nullptr) return 0;
  char *copy = nullptr;
  if (text != nullptr && length != 0) {
    // Old and new text are both charged for a moment, so a replacement can be refused near the
    // limit even if it would fit alone. The largest length is refused because length + 1 would
    // wrap to 0 in textCapacity.
    if (length == UINT32_MAX || !charge(node->manager, uint64_t{length} + 1)) return 0;
    copy = copyBytes(text, length);
    if (copy == nullptr) {
      discharge(node->manager, uint64_t{length} + 1);
      return 0;
    }
  }
  // The old text goes only once the copy exists, so a failure keeps it, and text may even point
  // into it.
  discharge(node->manager, node->textCapacity);
  Pal_Mem_free(node->text);
  node->text = copy;
  node->textLength = copy != nullptr ? length : 0;
  node->textCapacity = copy != nullptr ? length + 1 : 0;
  dropSourceRange(node);
  return 1;
}

// Replaces the value of an existing name or appends a new pair. The charge and all allocations
// come before the first string is changed, so a failure leaves the attributes as they were.
int NodeMngr_nodeAddAttribute(NodeMngr_Node *node, const char *name, const char *value) {
  if (node == nullptr || name == nullptr || name[0] == '\0' || value == nullptr) return 0;
  int32_t i = findAttribute(node, name);
  size_t valueLength = std::strlen(value), nameLength = std::strlen(name);
  uint32_t n = node->attributeCount;
  // A new pair may need a larger array, which grows geometrically.
  uint32_t capacity = node->attributeCapacity;
  if (i < 0 && n == capacity) {
    if (n >= UINT32_MAX / 4 - 2) return 0;
    capacity = static_cast<uint32_t>(Pal_grownCapacity(capacity, 2));
  }
  // Replacing "ab" by "xyz" charges 4 here and gives back 3 for the old value further down.
  uint64_t added = valueLength + 1 + (i < 0 ? nameLength + 1 : 0);
  // Only the difference in slots is charged: from 2 to 4 pairs is 9 - 5 = 4 pointers. A node
  // without an array pays for the terminator slot as well.
  if (capacity != node->attributeCapacity)
    added += (2 * uint64_t{capacity} + 1) * sizeof(char *) -
             (node->attributes != nullptr ? (2 * uint64_t{node->attributeCapacity} + 1) * sizeof(char *) : 0);
  if (!charge(node->manager, added)) return 0;
  char *valueCopy = copyBytes(value, valueLength);
  char *nameCopy = i < 0 && valueCopy != nullptr ? copyBytes(name, nameLength) : nullptr;
  char **array = node->attributes;
  // The array is resized last, once both strings exist, so nothing can fail after the old array
  // may have moved.
  if (valueCopy != nullptr && i < 0 && nameCopy != nullptr && (capacity != node->attributeCapacity || array == nullptr))
    array = static_cast<char **>(Pal_Mem_realloc(node->attributes, (2 * size_t{capacity} + 1) * sizeof(char *)));
  if (valueCopy == nullptr || (i < 0 && (nameCopy == nullptr || array == nullptr))) {
    Pal_Mem_free(nameCopy);
    Pal_Mem_free(valueCopy);
    discharge(node->manager, added);
    return 0;
  }
  if (i >= 0) {
    discharge(node->manager, std::strlen(node->attributes[2 * i + 1]) + 1);
    Pal_Mem_free(node->attributes[2 * i + 1]);
    node->attributes[2 * i + 1] = valueCopy;
  } else {
    array[2 * n] = nameCopy;
    array[2 * n + 1] = valueCopy;
    array[2 * n + 2] = nullptr;
    node->attributes = array;
    node->attributeCapacity = capacity;
    node->attributeCount = n + 1;
  }
  // Adding the range itself must not drop ranges, or it would remove the attribute just stored.
  if (!isSourceRange(name)) dropSourceRange(node);
  return 1;
}

// An absent name counts as success and leaves the source ranges alone.
int NodeMngr_nodeRemoveAttribute(NodeMngr_Node *node, const char *name) {
  if (node == nullptr || name == nullptr) return 0;
  int32_t i = findAttribute(node, name);
  if (i < 0) return 1;
  removeAttributeAt(node, static_cast<uint32_t>(i));
  if (!isSourceRange(name)) dropSourceRange(node);
  return 1;
}

int NodeMngr_nodeClearAttributes(NodeMngr_Node *node) {
  if (node == nullptr) return 0;
  // Measured before the strings are freed and the fields reset.
  discharge(node->manager, attributeBytes(node));
  freeAttributes(node->attributes, node->attributeCount);
  node->attributes = nullptr;
  node->attributeCount = 0;
  node->attributeCapacity = 0;
  dropSourceRange(node);
  return 1;
}

// Replaces the destination's attributes rather than merging them, though a source with none leaves
// the destination untouched. A copied source range is dropped again at the end, as it describes
// the source.
int NodeMngr_copyNodeXmlAttributes(NodeMngr_Node *source, NodeMngr_Node *destination) {
  if (source == nullptr || destination == nullptr) return 0;
  if (source->attributeCount == 0 || source == destination) return 1;
  char **copy = nullptr;
  uint32_t count = 0;
  // The copy has no spare slots, so those of the source are taken off: with room for 4 pairs and 3
  // in use, 9 - 2 = 7 slots are charged.
  uint64_t bytes = attributeBytes(source) - (2 * uint64_t{source->attributeCapacity - source->attributeCount}) * sizeof(char *);
  if (!charge(destination->manager, bytes)) return 0;
  if (!copyAttributes(source->attributes, &copy, &count)) {
    discharge(destination->manager, bytes);
    return 0;
  }
  discharge(destination->manager, attributeBytes(destination));
  freeAttributes(destination->attributes, destination->attributeCount);
  destination->attributes = copy;
  destination->attributeCount = count;
  destination->attributeCapacity = count;
  dropSourceRange(destination);
  return 1;
}

NodeMngr_Node *NodeMngr_findChildNode(NodeMngr_Node *node, uint32_t tagId) {
  if (node == nullptr) return nullptr;
  for (uint32_t i = 0; i < node->childCount; i++)
    if (node->children[i]->tagId == tagId) return node->children[i];
  return nullptr;
}

// Walks the chain and not the parent's children, so a match can be a descendant of the node or lie
// under another parent.
NodeMngr_Node *NodeMngr_findSiblingNode(NodeMngr_Node *node, uint32_t tagId) {
  if (node == nullptr) return nullptr;
  for (NodeMngr_Node *n = node->next; n != nullptr; n = n->next)
    if (n->tagId == tagId) return n;
  return nullptr;
}

// The iterator only points to the node, which must outlive it. Release it with
// NodeMngr_destroyChildIterator.
NodeMngr_ChildIterator *NodeMngr_createChildIterator(NodeMngr_Node *node, uint32_t tagId) {
  if (node == nullptr) return nullptr;
  auto *it = static_cast<NodeMngr_ChildIterator *>(Pal_Mem_malloc(sizeof(NodeMngr_ChildIterator)));
  if (it == nullptr) return nullptr;
  it->node = node;
  it->nextIndex = 0;
  it->tagId = tagId;
  return it;
}

NodeMngr_Node *NodeMngr_getNext(NodeMngr_ChildIterator *iterator) {
  if (iterator == nullptr) return nullptr;
  NodeMngr_Node *node = iterator->node;
  while (iterator->nextIndex < node->childCount) {
    // The index moves on before the tag is compared, so the next call resumes behind the child
    // returned. Removing an earlier child between calls shifts the rest and makes the iterator
    // skip one.
    NodeMngr_Node *child = node->children[iterator->nextIndex++];
    if (child->tagId == iterator->tagId) return child;
  }
  return nullptr;
}

void NodeMngr_destroyChildIterator(NodeMngr_ChildIterator *iterator) { Pal_Mem_free(iterator); }

// The string belongs to the node and is valid only until that attribute is changed or removed.
const char *NodeMngr_findXmlAttrValue(const char *name, const NodeMngr_Node *node) {
  if (name == nullptr || node == nullptr) return nullptr;
  int32_t i = findAttribute(node, name);
  return i >= 0 ? node->attributes[2 * i + 1] : nullptr;
}

const char *NodeMngr_findXmlAttrValueNoNs(const char *name, const NodeMngr_Node *node) {
  if (name == nullptr || node == nullptr) return nullptr;
  for (uint32_t i = 0; i < node->attributeCount; i++)
    if (Ooxml_Util_compareElementName(node->attributes[2 * i], name) == 0) return node->attributes[2 * i + 1];
  return nullptr;
}

// Tells whether candidate is above node; a node is not its own ancestor.
int NodeMngr_isAncestorNode(const NodeMngr_Node *node, const NodeMngr_Node *candidate) {
  if (node == nullptr || candidate == nullptr) return 0;
  for (const NodeMngr_Node *n = node->parent; n != nullptr; n = n->parent)
    if (n == candidate) return 1;
  return 0;
}

int NodeMngr_isDescendantNode(const NodeMngr_Node *ancestor, const NodeMngr_Node *node) {
  return NodeMngr_isAncestorNode(node, ancestor);
}
