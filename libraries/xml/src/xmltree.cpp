// Opaque XML trees on the intrusive n-ary tree, with text runs anchored after the child they follow.
#include "xml/xmltree.h"

#include "pal/dbllist.h"
#include "pal/mem.h"
#include "pal/ntree.h"

#include <cstring>
#include <type_traits>

// One piece of character data, held by the element that was open when it arrived. The links stay
// the first member because runOf casts a list node straight back to its run.
struct XmlTree_TextRun {
  DblList_Node links;
  char *bytes;  // not terminated
  int32_t length;
  XmlTree_Element *anchor;  // the child the text follows, or the element itself for text before any child
  int32_t delivered;        // the number of the last replay that delivered it
};

// The tree node stays the first member, since elementOf casts between the two. The element owns
// its name, its attributes and the runs in its list, but firstFollowingRun points into the
// parent's list and is not freed through this element.
struct XmlTree_Element {
  NTree_Node tree;
  DblList runs;  // in arrival order
  char *name;
  char **attributes;  // NULL-terminated name/value pairs, or NULL
  // The first of the parent's runs anchored to this element: the replay reaches it without searching.
  XmlTree_TextRun *firstFollowingRun;
};

struct XmlTree {
  XmlTree_Element *root;
  // The innermost open element. It is null before the root starts and again after the root ends,
  // and root tells those two states apart.
  XmlTree_Element *current;
  int32_t replay;  // numbers the replays, so that a new one delivers every run again
};

namespace {

// Standard layout puts the first member at the address of the struct, which makes the casts below
// valid. The assertion does not check which member comes first.
static_assert(std::is_standard_layout_v<XmlTree_Element>, "an element's tree links are its own address");
static_assert(std::is_standard_layout_v<XmlTree_TextRun>, "a run's list links are its own address");

XmlTree_Element *elementOf(NTree_Node *node) { return reinterpret_cast<XmlTree_Element *>(node); }
XmlTree_TextRun *runOf(DblList_Node *links) { return reinterpret_cast<XmlTree_TextRun *>(links); }
XmlTree_Element *parentOf(XmlTree_Element *e) {
  return e->tree.parent != nullptr ? elementOf(e->tree.parent) : nullptr;
}

// Copies n bytes and adds a terminator, so a three-character name takes four bytes.
char *copyBytes(const char *s, size_t n) {
  auto *p = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

void freeAttributes(char **attributes) {
  if (attributes == nullptr) return;
  for (char **a = attributes; *a != nullptr; ++a) Pal_Mem_free(*a);
  Pal_Mem_free(attributes);
}

// A missing or empty list succeeds with a null result. Otherwise n counts names and values
// together: {"a", "1", NULL} gives n = 2 and three slots, the last staying null as the end mark.
long copyAttributes(const char **source, char ***out) {
  *out = nullptr;
  if (source == nullptr || source[0] == nullptr) return 0;
  size_t n = 0;
  while (source[n] != nullptr) ++n;
  // The zeroed slots matter on failure too: freeAttributes stops at the first one not yet filled.
  auto **copy = static_cast<char **>(Pal_Mem_calloc(static_cast<uint32_t>(n + 1), sizeof(char *)));
  if (copy == nullptr) return XmlTree_Err_NoMemory;
  for (size_t i = 0; i < n; i++) {
    copy[i] = copyBytes(source[i], std::strlen(source[i]));
    if (copy[i] == nullptr) {
      freeAttributes(copy);
      return XmlTree_Err_NoMemory;
    }
  }
  *out = copy;
  return 0;
}

// Frees one element with its text, leaving its children to the caller's walk. XmlTree_startElement
// also uses it on a half-built element, whose name or attributes may still be null.
void freeElement(XmlTree_Element *e) {
  DblList_Node *links = e->runs.first;
  while (links != nullptr) {
    // The links lie inside the run, so the next one is read before the run is freed.
    DblList_Node *next = links->next;
    Pal_Mem_free(runOf(links)->bytes);
    Pal_Mem_free(runOf(links));
    links = next;
  }
  Pal_Mem_free(e->name);
  freeAttributes(e->attributes);
  Pal_Mem_free(e);
}

int64_t freeOnLeave(NTree_Node *node, void *, int32_t, int32_t *) {
  freeElement(elementOf(node));
  return 0;
}

// Carries the caller's callbacks through the single user pointer of the tree walk. A null callback
// is skipped.
struct Replay {
  XmlTree_StartFn start;
  XmlTree_EndFn end;
  XmlTree_CharDataFn charData;
  void *userData;
  int32_t number;
};

// Marks the run before calling out, so a run whose callback returns an error still counts as
// delivered in this replay.
int64_t deliver(Replay *r, XmlTree_TextRun *run) {
  run->delivered = r->number;
  return r->charData != nullptr ? r->charData(r->userData, run->bytes, run->length) : 0;
}

// Reports the start, then the text before the first child. The root is reported with a null parent
// name, and a nonzero callback result is returned at once.
int64_t enterElement(NTree_Node *node, void *userData, int32_t, int32_t *) {
  auto *r = static_cast<Replay *>(userData);
  XmlTree_Element *e = elementOf(node);
  XmlTree_Element *parent = parentOf(e);
  if (r->start != nullptr) {
    int64_t result = r->start(r->userData, parent != nullptr ? parent->name : nullptr, e->name,
                              const_cast<const char **>(e->attributes));
    if (result != 0) return result;
  }
  if (r->charData == nullptr) return 0;
  // The runs anchored to the element itself arrived before its first child, so they lead the list.
  for (DblList_Node *l = e->runs.first; l != nullptr && runOf(l)->anchor == e; l = l->next) {
    int64_t result = deliver(r, runOf(l));
    if (result != 0) return result;
  }
  return 0;
}

// For <a>x<b/>y</a>, both runs are in a's list: x anchored to a, y to b. Entering a delivers x;
// leaving b reports its end and then y, found through firstFollowingRun; leaving a finds both runs
// marked and only reports the end.
int64_t leaveElement(NTree_Node *node, void *userData, int32_t, int32_t *) {
  auto *r = static_cast<Replay *>(userData);
  XmlTree_Element *e = elementOf(node);
  // Runs of this element not yet marked go out before its end is reported, so they stay inside it.
  for (DblList_Node *l = e->runs.first; l != nullptr; l = l->next) {
    if (runOf(l)->delivered == r->number) continue;
    int64_t result = deliver(r, runOf(l));
    if (result != 0) return result;
  }
  if (r->end != nullptr) {
    int64_t result = r->end(r->userData);
    if (result != 0) return result;
  }
  // These runs belong to the parent, so they come after this element's end. Runs with the same
  // anchor are adjacent in arrival order, so the first different anchor finishes the loop.
  for (XmlTree_TextRun *run = e->firstFollowingRun; run != nullptr && run->anchor == e;
       run = run->links.next != nullptr ? runOf(run->links.next) : nullptr) {
    if (run->delivered == r->number) continue;
    int64_t result = deliver(r, run);
    if (result != 0) return result;
  }
  return 0;
}

// The clone callbacks feed the replay into the same functions that build a tree from a parser,
// with the copy as user data.
int64_t cloneStart(void *userData, const char *parentName, const char *name, const char **attributes) {
  return XmlTree_startElement(static_cast<XmlTree *>(userData), parentName, name, attributes);
}
int64_t cloneEnd(void *userData) { return XmlTree_endElement(static_cast<XmlTree *>(userData)); }
int64_t cloneText(void *userData, const char *bytes, int32_t length) {
  return XmlTree_charData(static_cast<XmlTree *>(userData), bytes, length);
}

}  // namespace

long XmlTree_create(XmlTree **out) {
  if (out == nullptr) return XmlTree_Err_BadArgument;
  *out = static_cast<XmlTree *>(Pal_Mem_calloc(1, sizeof(XmlTree)));
  return *out != nullptr ? 0 : XmlTree_Err_NoMemory;
}

// Elements still open are freed as well, because each one is linked under the root as soon as it
// starts.
void XmlTree_destroy(XmlTree *tree) {
  if (tree == nullptr) return;
  // The walk reads a node's links before handing it to the leave step, which frees it.
  if (tree->root != nullptr) NTree_iterate(&tree->root->tree, nullptr, freeOnLeave, nullptr);
  Pal_Mem_free(tree);
}

// The parent name is ignored: the new element goes under the current one. Everything is allocated
// before the element is linked, so a failure leaves the tree as it was.
long XmlTree_startElement(XmlTree *tree, const char *, const char *name, const char **attributes) {
  if (tree == nullptr || name == nullptr) return XmlTree_Err_BadArgument;
  // One root per tree: once it has ended, nothing more can be added.
  if (tree->current == nullptr && tree->root != nullptr) return XmlTree_Err_BadArgument;
  auto *e = static_cast<XmlTree_Element *>(Pal_Mem_calloc(1, sizeof(XmlTree_Element)));
  if (e == nullptr) return XmlTree_Err_NoMemory;
  NTree_initialiseNode(&e->tree);
  DblList_initialise(&e->runs);
  e->name = copyBytes(name, std::strlen(name));
  if (e->name == nullptr || copyAttributes(attributes, &e->attributes) != 0) {
    freeElement(e);
    return XmlTree_Err_NoMemory;
  }
  // Without a current element there is no root either, by the check above, so this element becomes
  // the root.
  if (tree->current != nullptr)
    NTree_insertLastChild(&tree->current->tree, &e->tree);
  else
    tree->root = e;
  tree->current = e;
  return 0;
}

// Steps back to the parent. Ending the root leaves no current element, after which further starts,
// ends and text are refused.
long XmlTree_endElement(XmlTree *tree) {
  if (tree == nullptr || tree->current == nullptr) return XmlTree_Err_BadArgument;
  tree->current = parentOf(tree->current);
  return 0;
}

// Each call adds a run of its own, and neighbouring runs are not merged. Text outside the root is
// refused, as is a null pointer even with length 0.
long XmlTree_charData(XmlTree *tree, const char *bytes, int32_t length) {
  if (tree == nullptr || bytes == nullptr || length < 0 || tree->current == nullptr) return XmlTree_Err_BadArgument;
  XmlTree_Element *e = tree->current;
  auto *run = static_cast<XmlTree_TextRun *>(Pal_Mem_calloc(1, sizeof(XmlTree_TextRun)));
  if (run == nullptr) return XmlTree_Err_NoMemory;
  // Empty text still asks for one byte, so a null result can only mean that memory ran out.
  run->bytes = static_cast<char *>(Pal_Mem_malloc(length > 0 ? static_cast<size_t>(length) : 1));
  if (run->bytes == nullptr) {
    Pal_Mem_free(run);
    return XmlTree_Err_NoMemory;
  }
  if (length > 0) std::memcpy(run->bytes, bytes, static_cast<size_t>(length));
  run->length = length;
  // The last child so far is the one this text follows. The cast relies on the sibling links lying
  // at the start of the tree node.
  run->anchor = e->tree.children.last != nullptr ? elementOf(reinterpret_cast<NTree_Node *>(e->tree.children.last)) : e;
  // Only the first run after a child is noted, since later ones are reached along the list. Text
  // before any child needs no note because it leads the list.
  if (run->anchor != e && run->anchor->firstFollowingRun == nullptr) run->anchor->firstFollowingRun = run;
  DblList_insertTail(&e->runs, &run->links);
  return 0;
}

// Returns the first nonzero callback result, or 0 for a completed replay. A tree without a root
// succeeds without calling anything.
int64_t XmlTree_iterate(XmlTree *tree, XmlTree_StartFn start, XmlTree_EndFn end, XmlTree_CharDataFn charData,
                        void *userData) {
  if (tree == nullptr) return XmlTree_Err_BadArgument;
  if (tree->root == nullptr) return 0;
  // Skip 0, the number every new run carries.
  if (++tree->replay <= 0) tree->replay = 1;
  Replay r{start, end, charData, userData, tree->replay};
  return NTree_iterate(&tree->root->tree, enterElement, leaveElement, &r);
}

// Replays the source into a new tree. Elements still open in the source are ended in the copy,
// since the replay reports an end for each one. The source is not left untouched: its replay
// number and the marks on its runs change. A null source succeeds with a null copy.
long XmlTree_clone(XmlTree *tree, XmlTree **out) {
  if (out == nullptr) return XmlTree_Err_BadArgument;
  *out = nullptr;
  if (tree == nullptr) return 0;
  XmlTree *copy = nullptr;
  long err = XmlTree_create(&copy);
  if (err != 0) return err;
  int64_t result = XmlTree_iterate(tree, cloneStart, cloneEnd, cloneText, copy);
  if (result != 0) {
    // A partly built copy is freed here, and the caller's pointer stays null.
    XmlTree_destroy(copy);
    return static_cast<long>(result);
  }
  *out = copy;
  return 0;
}
