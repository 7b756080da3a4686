// The descriptor-driven walk of a timing subtree, its release twin and the destruction of a whole tree.
#include "animtiming/timing_tree.h"

#include "pal/mem.h"

#include <cstring>

namespace {

// Visits or releases a tree of plain structs, steered by descriptor tables instead of code for
// each type. The first eight bytes of a node are read as a mask whose bit i tells whether member i
// is present. Xsdr_Walk_from sets up a WalkState and lets walkNode recurse, reporting members to
// callbacks along with the path from the start node. freeNode follows the same tables without a
// path, frees list arrays itself and leaves pointed nodes to elem_post.
// PptxAnimationTimingTree_destroy combines it with the destroy callbacks and then frees the root.
constexpr uint64_t kFirstPathCapacity = 4;
constexpr long kNoMemory = 1;

// Belongs to one Xsdr_Walk_from call, so walks running side by side share nothing here.
struct WalkState {
  Xsdr_Walk_PathEntry *path;
  uint64_t depth;
  uint64_t capacity;
  const Xsdr_Walk_Callbacks *callbacks;
  void *userData;
};

// Doubles the path when it is full, from 4 to 8 to 16 entries. Growth may move the array, so a
// callback must not keep the path pointer after it returns.
long push(WalkState *s, const Pptx_ElemChild *member, void *node) {
  if (s->depth == s->capacity) {
    uint64_t capacity = s->capacity * 2;
    auto *grown = static_cast<Xsdr_Walk_PathEntry *>(Pal_Mem_realloc(s->path, capacity * sizeof *s->path));
    // The old array is still in s->path after a failed realloc, and Xsdr_Walk_from frees it.
    if (grown == nullptr) return kNoMemory;
    s->path = grown;
    s->capacity = capacity;
  }
  s->path[s->depth++] = Xsdr_Walk_PathEntry{member, node};
  return 0;
}

uint64_t maskOf(const void *node) {
  uint64_t mask;
  std::memcpy(&mask, node, sizeof mask);
  return mask;
}

char *fieldOf(void *node, const Pptx_ElemChild *member) { return static_cast<char *>(node) + member->offset; }

// Members beyond the 64 bits of the mask can never be present.
uint64_t memberCount(const Pptx_ElemType *type) { return type->count < 64 ? type->count : 64; }

// Reports the present members in table order. A non-zero return unwinds the whole recursion
// without restoring depth, which is fine because the walk ends there.
long walkNode(WalkState *s, void *node, const Pptx_ElemType *type) {
  if (node == nullptr || type == nullptr || type->count == 0) return 0;
  uint64_t mask = maskOf(node);
  if (mask == 0) return 0;
  const Xsdr_Walk_Callbacks *cb = s->callbacks;
  // The cap of 64 also keeps the shift below the width of the mask.
  for (uint64_t i = 0; i < memberCount(type); i++) {
    if ((mask & (uint64_t{1} << i)) == 0) continue;
    const Pptx_ElemChild *member = &type->members[i];
    char *field = fieldOf(node, member);
    switch (member->kind) {
      case Pptx_MemberKind_Attribute:
        if (cb->attr != nullptr) {
          if (long r = cb->attr(s->path, s->depth, member->type, member, field, s->userData); r != 0) return r;
        }
        break;
      case Pptx_MemberKind_AttributeList:
        if (cb->attr != nullptr) {
          auto *list = reinterpret_cast<Pptx_List *>(field);
          for (uint32_t j = 0; j < list->count; j++) {
            void *item = static_cast<char *>(list->items) + j * list->stride;
            if (long r = cb->attr(s->path, s->depth, member->type, member, item, s->userData); r != 0) return r;
          }
        }
        break;
      case Pptx_MemberKind_Inline:
      case Pptx_MemberKind_Pointer: {
        void *child = field;
        // An inline child lives in the field itself, while a pointer member's field holds the
        // child's address.
        if (member->kind == Pptx_MemberKind_Pointer) std::memcpy(&child, field, sizeof child);
        const auto *childType = static_cast<const Pptx_ElemType *>(member->type);
        long r = cb->elem_pre != nullptr ? cb->elem_pre(s->path, s->depth, childType, member, child, s->userData) : 0;
        // Skip is the one non-zero code that does not end the walk; it omits the children, yet
        // elem_post still runs. The same code from attr or elem_post does end it.
        if (r != 0 && r != Xsdr_Walk_SkipChildren) return r;
        if (r == 0) {
          if (long e = push(s, member, child); e != 0) return e;
          if (long e = walkNode(s, child, childType); e != 0) return e;
          // Popped before elem_post, so both element callbacks of a child see the same depth.
          s->depth--;
        }
        if (cb->elem_post != nullptr) {
          if (long e = cb->elem_post(s->path, s->depth, childType, member, child, s->userData); e != 0) return e;
        }
        break;
      }
      case Pptx_MemberKind_ElementList: {
        auto *list = reinterpret_cast<Pptx_List *>(field);
        const auto *itemType = static_cast<const Pptx_ElemType *>(member->type);
        // The list gets one path entry, with the list as its node. Its items get neither an entry
        // nor element callbacks; only their members are reported.
        if (long e = push(s, member, list); e != 0) return e;
        for (uint32_t j = 0; j < list->count; j++) {
          void *item = static_cast<char *>(list->items) + j * list->stride;
          if (long e = walkNode(s, item, itemType); e != 0) return e;
        }
        s->depth--;
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

// Mirrors walkNode, but passes a null path of depth 0, and any non-zero code, skip included, ends
// the release early.
long freeNode(void *node, const Pptx_ElemType *type, const Xsdr_Walk_Callbacks *cb, void *userData) {
  if (node == nullptr || type == nullptr || type->count == 0) return 0;
  uint64_t mask = maskOf(node);
  if (mask == 0) return 0;
  for (uint64_t i = 0; i < memberCount(type); i++) {
    if ((mask & (uint64_t{1} << i)) == 0) continue;
    const Pptx_ElemChild *member = &type->members[i];
    char *field = fieldOf(node, member);
    switch (member->kind) {
      case Pptx_MemberKind_Attribute:
        if (cb->attr != nullptr) {
          if (long r = cb->attr(nullptr, 0, member->type, member, field, userData); r != 0) return r;
        }
        break;
      case Pptx_MemberKind_AttributeList: {
        // Without an attr callback nothing could release what the items own, so the list keeps its
        // array.
        if (cb->attr == nullptr) break;
        auto *list = reinterpret_cast<Pptx_List *>(field);
        for (uint32_t j = 0; j < list->count; j++) {
          void *item = static_cast<char *>(list->items) + j * list->stride;
          if (long r = cb->attr(nullptr, 0, member->type, member, item, userData); r != 0) return r;
        }
        Pal_Mem_free(list->items);
        // Clearing items and count makes a later pass find an empty list.
        list->items = nullptr;
        list->count = 0;
        break;
      }
      case Pptx_MemberKind_Inline:
        // No element callbacks here: the child is part of its parent's block, and an elem_post
        // that frees must not receive it.
        if (long r = freeNode(field, static_cast<const Pptx_ElemType *>(member->type), cb, userData); r != 0) return r;
        break;
      case Pptx_MemberKind_Pointer: {
        void *child = nullptr;
        std::memcpy(&child, field, sizeof child);
        const auto *childType = static_cast<const Pptx_ElemType *>(member->type);
        if (cb->elem_pre != nullptr) {
          if (long r = cb->elem_pre(nullptr, 0, childType, member, child, userData); r != 0) return r;
        }
        // The contents go first, because elem_post may free the child.
        if (long r = freeNode(child, childType, cb, userData); r != 0) return r;
        if (cb->elem_post != nullptr) {
          if (long r = cb->elem_post(nullptr, 0, childType, member, child, userData); r != 0) return r;
        }
        break;
      }
      case Pptx_MemberKind_ElementList: {
        auto *list = reinterpret_cast<Pptx_List *>(field);
        const auto *itemType = static_cast<const Pptx_ElemType *>(member->type);
        // Items are released before the array that holds them.
        for (uint32_t j = 0; j < list->count; j++) {
          void *item = static_cast<char *>(list->items) + j * list->stride;
          if (long r = freeNode(item, itemType, cb, userData); r != 0) return r;
        }
        Pal_Mem_free(list->items);
        list->items = nullptr;
        list->count = 0;
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

const Xsdr_Walk_Callbacks kDestroyCallbacks = {nullptr, destroy_cb_elem_post, destroy_cb_attr};

}  // namespace

long Xsdr_Walk_from(void *node, const Pptx_ElemType *type, const Xsdr_Walk_Callbacks *callbacks, void *userData) {
  if (callbacks == nullptr) return 0;
  auto *s = static_cast<WalkState *>(Pal_Mem_malloc(sizeof(WalkState)));
  if (s == nullptr) return kNoMemory;
  s->path = static_cast<Xsdr_Walk_PathEntry *>(Pal_Mem_malloc(kFirstPathCapacity * sizeof(Xsdr_Walk_PathEntry)));
  if (s->path == nullptr) {
    Pal_Mem_free(s);
    return kNoMemory;
  }
  s->depth = 0;
  s->capacity = kFirstPathCapacity;
  s->callbacks = callbacks;
  s->userData = userData;
  // The start node has no member, so callbacks for its own members already see depth 1.
  s->path[s->depth++] = Xsdr_Walk_PathEntry{nullptr, node};
  long err = walkNode(s, node, type);
  Pal_Mem_free(s->path);
  Pal_Mem_free(s);
  // Stopping is a successful end; other codes reach the caller unchanged.
  return err == Xsdr_Walk_Stop ? 0 : err;
}

long Xsdr_Walk_free(void *node, const Pptx_ElemType *type, const Xsdr_Walk_Callbacks *callbacks, void *userData) {
  if (callbacks == nullptr) return 0;
  return freeNode(node, type, callbacks, userData);
}

long destroy_cb_elem_post(const Xsdr_Walk_PathEntry *, uint64_t, const void *, const Pptx_ElemChild *, void *value,
                          void *) {
  Pal_Mem_free(value);
  return 0;
}

// Types are told apart by descriptor address. The value points to the field, so the text pointer
// is read out of it first; other types are left alone.
long destroy_cb_attr(const Xsdr_Walk_PathEntry *, uint64_t, const void *type, const Pptx_ElemChild *, void *value,
                     void *) {
  // Tokens are owned copies as strings are.
  if (type == &Pptx_AttrType_string || type == &Pptx_AttrType_token) {
    char *text = nullptr;
    std::memcpy(&text, value, sizeof text);
    Pal_Mem_free(text);
  }
  return 0;
}

// The root is freed even when its mask is 0, since freeNode never releases the start node.
void PptxAnimationTimingTree_destroy(void *tree) {
  if (tree == nullptr) return;
  (void)Xsdr_Walk_free(tree, &Pptx_ElemType_CT_SlideTiming, &kDestroyCallbacks, nullptr);
  Pal_Mem_free(tree);
}
