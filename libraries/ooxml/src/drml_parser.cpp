// The table-driven XML driver: element frames on a parent chain, the markup-compatibility branches, the
// sticky error slot and the close-out of frames left open by a failed parse.
#include "ooxml/drml_parser.h"

#include "ooxml/ooxml_context.h"
#include "ooxml/ooxml_parser.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/utf8.h"
#include "xml/xmltree.h"

#include <expat.h>

#include <cstring>

namespace {

constexpr size_t kLayoutTypeIdSize = 128;
constexpr uint32_t kMasterLayoutIdStart = 0x7FFFFFFF;
// The top of the alternate-content stack: no branch taken yet, or one taken.
constexpr int32_t kBranchOpen = -1;
constexpr int32_t kBranchTaken = 1;

// Frames are made and freed at every element, strictly nested: freed ones are kept by size for the next,
// in classes of this many bytes, up to the largest class kept.
constexpr size_t kFrameClassBytes = 64;
constexpr size_t kFrameClasses = 16;

// The tag ids of the names met in a parse: a part names few elements many times over, and looking each up
// again in the namespace lists is most of what dispatching an element costs. An entry holds for the
// bindings it was found under; names longer than an entry holds are looked up every time.
constexpr size_t kTagCacheSlots = 256;
constexpr size_t kTagCacheName = 27;
struct TagCacheEntry {
  uint32_t generation;  // of the prefix bindings; 0 is never current
  Ooxml_TagId tag;
  uint32_t length;
  char name[kTagCacheName];
};

// The bindings an open element displaced with its namespace declarations, put back at its end.
struct Scope {
  int32_t depth;
  char **saved;
};

struct State {
  void *globalUserData;
  long *errorSlot;
  int32_t skipDepth;
  Drml_Parser_TableNode *root;
  Drml_Parser *current;
  Drml_Parser *callerParser;
  char **prefixTable;
  Ooxml_Context *context;
  Opc *package;
  Opc_Rels *rels;
  Opc_Rels *diagramRels;
  uint32_t masterLayoutId;
  int32_t depth;
  void *drmlTables;
  const char *choice;
  int32_t *alternates;
  int32_t alternateCount;
  int32_t alternateCapacity;
  Scope *scopes;
  int32_t scopeCount;
  int32_t scopeCapacity;
  // The open markup-compatibility elements that made no frame: depth * 2, plus 1 for AlternateContent.
  // Their ends are told from a frame's end by depth, without looking the name up again.
  int32_t *passes;
  int32_t passCount;
  int32_t passCapacity;
  Drml_Parser *spareFrames[kFrameClasses];
  uint32_t bindingGeneration;
  TagCacheEntry tagCache[kTagCacheSlots];
  char layoutTypeId[kLayoutTypeIdSize];
  XmlTree *tree;
  uint32_t treeCharData;
  long error;
  // Text of the current frame not handed to its node yet: the parser splits one run of text at every chunk,
  // line and entity, and a handler that appends each piece to what it has would copy the run again and again.
  Drml_Parser *textFrame;
  char *text;
  size_t textLength;
  size_t textCapacity;
  // The part read (borrowed from the caller) and the frame of the enclosing parse this one reads it for,
  // with how many parses enclose it.
  const char16_t *partName;
  Drml_Parser *callerFrame;
  int32_t nesting;
};

}  // namespace

struct Drml_Parser {
  Drml_Parser *parent;
  State *state;
  Drml_Parser_TableNode *children;
  Drml_Parser_TableNode *rowNode;  // the node in which the element's row was found
  int64_t rowIndex;
  Ooxml_TagId tagId;
  const char *tagName;
  uint32_t fallback;
  Ooxml_TagId saveTagId;
  uint32_t sizeClass;    // kFrameClasses for a frame too large to keep
  int64_t userDataSize;  // the bytes of user data allocated, which a fallback does not change
  alignas(std::max_align_t) unsigned char userData[1];
};

namespace {

long &slot(State *s) { return *s->errorSlot; }

const Ooxml_TagNameList *dictionariesOf(State *s) { return s->context != nullptr ? s->context->dictionaries : nullptr; }

Ooxml_TagId tagIdOf(State *s, const char *name, bool replaceDash) {
  const Ooxml_TagNameList *dictionaries = dictionariesOf(s);
  if (dictionaries == nullptr) return Ooxml_TagId_None;
  if (replaceDash && s->context->mimeCode == Drml_Parser_OdtFileType)
    return Ooxml_getTagIdReplaceDash(name, s->prefixTable, dictionaries);
  return Ooxml_getTagId(name, s->prefixTable, dictionaries);
}

// The prefix bindings changed: what the cache holds no longer applies.
void bindingsChanged(State *s) {
  if (++s->bindingGeneration == 0) {
    std::memset(s->tagCache, 0, sizeof s->tagCache);
    s->bindingGeneration = 1;
  }
}

// The tag id of an element start's name, as tagIdOf gives it.
Ooxml_TagId startTagIdOf(State *s, const char *name) {
  uint32_t hash = 2166136261u;
  size_t length = 0;
  for (; name[length] != '\0' && length < kTagCacheName; length++)
    hash = (hash ^ static_cast<unsigned char>(name[length])) * 16777619u;
  if (name[length] != '\0') return tagIdOf(s, name, true);
  TagCacheEntry &entry = s->tagCache[(hash ^ (hash >> 16)) % kTagCacheSlots];
  if (entry.generation == s->bindingGeneration && entry.length == length && std::memcmp(entry.name, name, length) == 0)
    return entry.tag;
  Ooxml_TagId tag = tagIdOf(s, name, true);
  entry.generation = s->bindingGeneration;
  entry.tag = tag;
  entry.length = static_cast<uint32_t>(length);
  std::memcpy(entry.name, name, length);
  return tag;
}

long pushAlternate(State *s) {
  if (s->alternateCount == s->alternateCapacity) {
    int32_t capacity = s->alternateCapacity + 1;
    auto *grown = static_cast<int32_t *>(Pal_Mem_realloc(s->alternates, sizeof(int32_t) * capacity));
    if (grown == nullptr) return Drml_Parser_Err_NoMemory;
    s->alternates = grown;
    s->alternateCapacity = capacity;
  }
  s->alternates[s->alternateCount++] = kBranchOpen;
  return 0;
}

long pushPass(State *s, bool alternateContent) {
  if (s->passCount == s->passCapacity) {
    int32_t capacity = s->passCapacity < 8 ? 8 : s->passCapacity * 2;
    auto *grown = static_cast<int32_t *>(Pal_Mem_realloc(s->passes, sizeof(int32_t) * capacity));
    if (grown == nullptr) return Drml_Parser_Err_NoMemory;
    s->passes = grown;
    s->passCapacity = capacity;
  }
  s->passes[s->passCount++] = s->depth * 2 + (alternateContent ? 1 : 0);
  return 0;
}

Drml_Parser *newFrame(State *s, int64_t userDataSize) {
  size_t bytes = offsetof(Drml_Parser, userData) + static_cast<size_t>(userDataSize) + 1;
  size_t sizeClass = (bytes + kFrameClassBytes - 1) / kFrameClassBytes;
  if (sizeClass >= kFrameClasses) {
    auto *frame = static_cast<Drml_Parser *>(Pal_Mem_calloc(1, bytes));
    if (frame != nullptr) frame->sizeClass = kFrameClasses;
    return frame;
  }
  Drml_Parser *frame = s->spareFrames[sizeClass];
  if (frame != nullptr) {
    s->spareFrames[sizeClass] = frame->parent;
    std::memset(frame, 0, bytes);
  } else {
    frame = static_cast<Drml_Parser *>(Pal_Mem_calloc(1, sizeClass * kFrameClassBytes));
    if (frame == nullptr) return nullptr;
  }
  frame->sizeClass = static_cast<uint32_t>(sizeClass);
  return frame;
}

void releaseFrame(State *s, Drml_Parser *frame) {
  if (frame->sizeClass >= kFrameClasses) {
    Pal_Mem_free(frame);
    return;
  }
  frame->parent = s->spareFrames[frame->sizeClass];
  s->spareFrames[frame->sizeClass] = frame;
}

const char *attribute(const char **attributes, const char *name) {
  if (attributes == nullptr) return nullptr;
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (Pal_strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

// The outcome of an element's start: a frame, a pass-through markup-compatibility element, or a skip.
enum class Start { Frame, PassThrough, Skip };

bool declaresNamespaces(const char **attributes) {
  if (attributes == nullptr) return false;
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (attributes[i][0] == 'x' && std::strncmp(attributes[i], "xmlns", 5) == 0) return true;
  return false;
}

bool holdsAny(char *const *table) {
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++)
    if (table[i] != nullptr) return true;
  return false;
}

// Binds the element's declarations and keeps what they displaced until the element ends: a prefix that a
// subtree declares again must not change what the element's later siblings mean.
long bindScoped(State *s, const char **attributes) {
  if (!declaresNamespaces(attributes)) return 0;
  bindingsChanged(s);
  char *save[Ooxml_NamespaceCount] = {};
  if (Ooxml_processXmlns(save, s->prefixTable, attributes, 0) == 0) return Drml_Parser_Err_Structure;
  if (!holdsAny(save)) return 0;
  if (s->scopeCount == s->scopeCapacity) {
    int32_t capacity = s->scopeCapacity < 8 ? 8 : s->scopeCapacity * 2;
    auto *grown = static_cast<Scope *>(Pal_Mem_realloc(s->scopes, sizeof(Scope) * capacity));
    if (grown == nullptr) {
      Ooxml_restoreXmlns(save, s->prefixTable);
      return Drml_Parser_Err_NoMemory;
    }
    s->scopes = grown;
    s->scopeCapacity = capacity;
  }
  auto *saved = static_cast<char **>(Pal_Mem_malloc(sizeof save));
  if (saved == nullptr) {
    Ooxml_restoreXmlns(save, s->prefixTable);
    return Drml_Parser_Err_NoMemory;
  }
  std::memcpy(saved, save, sizeof save);
  s->scopes[s->scopeCount++] = Scope{s->depth, saved};
  return 0;
}

// Puts back what the innermost scope saved.
void popScope(State *s) {
  Scope &scope = s->scopes[--s->scopeCount];
  Ooxml_restoreXmlns(scope.saved, s->prefixTable);
  bindingsChanged(s);
  Pal_Mem_free(scope.saved);
}

// Ends the scope of an element that opens nothing: its subtree is skipped, so its declarations end here.
void endScopeOf(State *s) {
  if (s->scopeCount > 0 && s->scopes[s->scopeCount - 1].depth == s->depth) popScope(s);
}

Start skipElement(State *s) {
  endScopeOf(s);
  return Start::Skip;
}

Start startMatched(State *s, Drml_Parser_TableNode *node, const char *name, const char **attributes) {
  long bound = bindScoped(s, attributes);
  if (bound != 0) {
    slot(s) = bound;
    return Start::Skip;
  }
  Ooxml_TagId tag = startTagIdOf(s, name);
  if (tag == Drml_Parser_TagAlternateContent) {
    long err = pushAlternate(s);
    if (err == 0) err = pushPass(s, true);
    if (err != 0) {
      slot(s) = err;
      return skipElement(s);
    }
    return Start::PassThrough;
  }
  if (tag == Drml_Parser_TagChoice || tag == Drml_Parser_TagFallback) {
    if (s->alternateCount == 0) {
      slot(s) = Drml_Parser_Err_Structure;
      return skipElement(s);
    }
    int32_t &top = s->alternates[s->alternateCount - 1];
    // One branch of an AlternateContent at most: the first Choice that applies, else the Fallback.
    if (top == kBranchTaken) return skipElement(s);
    if (tag == Drml_Parser_TagChoice) {
      const char *required = attribute(attributes, "Requires");
      if (required == nullptr || s->choice == nullptr || Pal_strcmp(required, s->choice) != 0) return skipElement(s);
    }
    long err = pushPass(s, false);
    if (err != 0) {
      slot(s) = err;
      return skipElement(s);
    }
    top = kBranchTaken;
    return Start::PassThrough;
  }

  int64_t match = -1;
  for (int64_t i = 0; i < node->rowCount; i++) {
    if (node->rows[i].tagId == tag) {
      match = i;
      break;
    }
  }
  if (match < 0 && node->rowCount > 0 && node->rows[node->rowCount - 1].tagId == Ooxml_TagId_None)
    match = node->rowCount - 1;
  if (match < 0) return skipElement(s);

  const Drml_Parser_TableRow &row = node->rows[match];
  Drml_Parser_TableNode *children = row.child != nullptr ? row.child : node;
  int64_t size = children->userDataSize > 0 ? children->userDataSize : 0;
  Drml_Parser *frame = newFrame(s, size);
  if (frame == nullptr) {
    slot(s) = Drml_Parser_Err_NoMemory;
    return skipElement(s);
  }
  frame->parent = s->current;
  frame->state = s;
  frame->children = children;
  frame->rowNode = node;
  frame->rowIndex = match;
  frame->tagId = tag;
  frame->saveTagId = Ooxml_TagId_None;
  frame->userDataSize = size;
  s->current = frame;
  if (row.start != nullptr) {
    frame->tagName = name;
    row.start(frame, attributes);
    if (frame->fallback != 0) {
      frame->children = node;
      frame->fallback = 0;
    }
    frame->tagName = nullptr;
  }
  return Start::Frame;
}

void closeFrame(State *s) {
  Drml_Parser *frame = s->current;
  const Drml_Parser_TableRow &row = frame->rowNode->rows[frame->rowIndex];
  if (row.end != nullptr) row.end(frame);
  s->current = frame->parent;
  releaseFrame(s, frame);
}

// Hands the gathered text to the node of the frame it was met in.
void flushText(State *s) {
  if (s->textLength == 0) return;
  size_t length = s->textLength;
  s->textLength = 0;
  Drml_Parser *frame = s->textFrame;
  s->textFrame = nullptr;
  Drml_Parser_TableNode *node = frame->children;
  if (node != nullptr && node->charData != nullptr) node->charData(frame, s->text, static_cast<int32_t>(length));
}

void gatherText(State *s, const char *text, size_t length) {
  // Pieces go out at most this long, the most a handler's length can say.
  constexpr size_t kMostPiece = 0x7FFFFFFF;
  if (s->textFrame != s->current || s->textLength + length > kMostPiece) flushText(s);
  if (length > kMostPiece) {
    slot(s) = Drml_Parser_Err_NoMemory;
    return;
  }
  if (s->textLength + length > s->textCapacity) {
    size_t capacity = s->textCapacity < 256 ? 256 : s->textCapacity;
    while (capacity < s->textLength + length) capacity *= 2;
    auto *grown = static_cast<char *>(Pal_Mem_realloc(s->text, capacity));
    if (grown == nullptr) {
      slot(s) = Drml_Parser_Err_NoMemory;
      return;
    }
    s->text = grown;
    s->textCapacity = capacity;
  }
  std::memcpy(s->text + s->textLength, text, length);
  s->textLength += length;
  s->textFrame = s->current;
}

void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
  auto *s = static_cast<State *>(data);
  flushText(s);
  Drml_Parser_TableNode *node = s->current != nullptr ? s->current->children : s->root;
  bool skipped = false;
  if (s->tree != nullptr && slot(s) == 0) {
    slot(s) = XmlTree_startElement(s->tree, nullptr, name, attributes);
    if (slot(s) != 0) skipped = true;
  }
  if (s->depth >= Drml_Parser_MaxDepth && slot(s) == 0) slot(s) = Drml_Parser_Err_Nesting;
  if (!skipped) {
    if (s->skipDepth > 0 || node == nullptr || slot(s) != 0) {
      skipped = true;
    } else {
      skipped = startMatched(s, node, name, attributes) == Start::Skip;
    }
  }
  if (skipped) {
    s->skipDepth++;
    if (s->depth == 0 && slot(s) == 0) slot(s) = Drml_Parser_Err_Structure;
  }
  s->depth++;
}

void XMLCALL onEnd(void *data, const XML_Char *) {
  auto *s = static_cast<State *>(data);
  flushText(s);
  s->depth--;
  if (s->skipDepth > 0) {
    s->skipDepth--;
  } else {
    if (s->passCount > 0 && s->passes[s->passCount - 1] / 2 == s->depth) {
      // A markup-compatibility element that made no frame; AlternateContent also closes its branch record.
      if (s->passes[--s->passCount] % 2 != 0 && s->alternateCount > 0) s->alternateCount--;
    } else if (s->current != nullptr) {
      closeFrame(s);
    }
    endScopeOf(s);
  }
  if (s->tree != nullptr && slot(s) == 0) slot(s) = XmlTree_endElement(s->tree);
}

void XMLCALL onText(void *data, const XML_Char *text, int length) {
  auto *s = static_cast<State *>(data);
  if (s->skipDepth > 0) return;
  if (s->tree != nullptr && s->treeCharData != 0 && slot(s) == 0) {
    slot(s) = XmlTree_charData(s->tree, text, length);
    if (slot(s) != 0) {
      s->skipDepth++;
      return;
    }
  }
  if (s->current == nullptr || length <= 0) return;
  Drml_Parser_TableNode *node = s->current->children;
  if (node != nullptr && node->charData != nullptr) gatherText(s, text, static_cast<size_t>(length));
}

// Called after every chunk: hands a recorded error to the read loop and clears the slot.
long monitor(void *data) {
  auto *s = static_cast<State *>(data);
  long err = slot(s);
  slot(s) = 0;
  return err;
}

// Whether a part may be read on behalf of a frame of the parse given: parts nested inside one another point
// at each other (a diagram's drawing whose frame leads back to the diagram), so a part already being read
// up the chain of enclosing parses is not read again, and the chain stops at its deepest.
bool mayNest(const State *caller, const char16_t *partName) {
  if (caller->nesting + 1 > Drml_Parser_MaxNesting) return false;
  for (const State *up = caller; up != nullptr; up = up->callerFrame != nullptr ? up->callerFrame->state : nullptr) {
    if (partName != nullptr && up->partName != nullptr && ustrcmp(partName, up->partName) == 0) return false;
  }
  return true;
}

}  // namespace

long Drml_Parser_parse(void *globalUserData, const char16_t *partName, char **prefixTable, Ooxml_Context *context,
                       Opc *package, Opc_Rels *rels, Opc_Rels *diagramRels, Drml_Parser_TableNode *root,
                       void *drmlTables, Drml_Parser *callerFrame, const char *choice) {
  if (prefixTable == nullptr || root == nullptr) return Drml_Parser_Err_BadArgument;
  if (callerFrame != nullptr && !mayNest(callerFrame->state, partName)) return Drml_Parser_Err_Nesting;
  State *s = static_cast<State *>(Pal_Mem_calloc(1, sizeof(State)));
  if (s == nullptr) return Drml_Parser_Err_NoMemory;
  XML_Parser parser = nullptr;
  long err = Ooxml_Parser_create(s, nullptr, &parser);
  if (err != 0) {
    Pal_Mem_free(s);
    return err;
  }
  s->globalUserData = globalUserData;
  s->errorSlot = &s->error;
  s->root = root;
  s->prefixTable = prefixTable;
  s->context = context;
  s->package = package;
  s->rels = rels;
  s->diagramRels = diagramRels;
  s->masterLayoutId = kMasterLayoutIdStart;
  s->bindingGeneration = 1;
  s->drmlTables = drmlTables;
  s->choice = choice;
  s->partName = partName;
  s->callerFrame = callerFrame;
  if (callerFrame != nullptr) {
    s->nesting = callerFrame->state->nesting + 1;
    std::memcpy(s->layoutTypeId, callerFrame->state->layoutTypeId, kLayoutTypeIdSize);
    if (callerFrame->state->callerParser != nullptr) s->callerParser = callerFrame->state->callerParser;
  }
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);

  long result = Ooxml_Parser_parse(package, parser, partName, monitor);
  // Text after the last element of a part that ends early belongs to a frame still open.
  if (result == 0) flushText(s);
  if (result == 0) result = s->error;
  s->error = 0;
  s->textLength = 0;
  s->textFrame = nullptr;
  if (result != 0) {
    // Close what is still open as its end tags would, with every error check answering failure.
    s->skipDepth = 0;
    s->errorSlot = &result;
    s->tree = nullptr;
    while (s->current != nullptr) closeFrame(s);
  }
  // A part that ended early leaves the bindings of its open elements: the caller gets its table back as it
  // gave it.
  while (s->scopeCount > 0) popScope(s);
  Pal_Mem_free(s->scopes);
  Pal_Mem_free(s->passes);
  for (Drml_Parser *spare : s->spareFrames) {
    while (spare != nullptr) {
      Drml_Parser *next = spare->parent;
      Pal_Mem_free(spare);
      spare = next;
    }
  }
  Pal_Mem_free(s->alternates);
  Pal_Mem_free(s->text);
  Ooxml_Parser_destroy(parser);
  Pal_Mem_free(s);
  return result;
}

void *Drml_Parser_userData(Drml_Parser *frame) { return frame->userData; }
int64_t Drml_Parser_userDataSize(Drml_Parser *frame) { return frame->userDataSize; }
void *Drml_Parser_globalUserData(Drml_Parser *frame) { return frame->state->globalUserData; }
Drml_Parser *Drml_Parser_parent(Drml_Parser *frame) { return frame->parent; }
Ooxml_Context *Drml_Parser_ooxmlContext(Drml_Parser *frame) { return frame->state->context; }
Opc_Rels *Drml_Parser_rels(Drml_Parser *frame) { return frame->state->rels; }
Opc_Rels *Drml_Parser_diagramsRels(Drml_Parser *frame) { return frame->state->diagramRels; }
void *Drml_Parser_getDrmlTables(Drml_Parser *frame) { return frame->state->drmlTables; }
Ooxml_TagId Drml_Parser_tagId(Drml_Parser *frame) { return frame->tagId; }
const char *Drml_Parser_tagName(Drml_Parser *frame) { return frame->tagName; }
Drml_Parser_TableNode *Drml_Parser_getTable(Drml_Parser *frame) { return frame->children; }

int Drml_Parser_checkError(Drml_Parser *frame, long code) {
  long &err = *frame->state->errorSlot;
  if (err != 0) return 1;
  err = code;
  return code != 0 ? 1 : 0;
}

void Drml_Parser_setFallback(Drml_Parser *frame) { frame->fallback = 1; }

void Drml_Parser_setSaveTag(Drml_Parser *frame, const char *qualifiedName) {
  frame->saveTagId = tagIdOf(frame->state, qualifiedName, false);
}

Ooxml_TagId Drml_Parser_getSaveTagId(Drml_Parser *frame) {
  return frame->saveTagId != Ooxml_TagId_None ? frame->saveTagId : frame->tagId;
}

uint32_t Drml_Parser_getNextMasterLayoutId(Drml_Parser *frame) {
  State *s = frame->state;
  if (s->masterLayoutId == 0) s->masterLayoutId = kMasterLayoutIdStart;
  return ++s->masterLayoutId;
}

void Drml_Parser_setDiagramLayoutTypeId(Drml_Parser *frame, const char *text) {
  char *buffer = frame->state->layoutTypeId;
  size_t n = text != nullptr ? Pal_strlen(text) : 0;
  if (n > kLayoutTypeIdSize - 1) n = kLayoutTypeIdSize - 1;
  if (n > 0) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

const char *Drml_Parser_getDiagramLayoutTypeId(Drml_Parser *frame) {
  const char *buffer = frame->state->layoutTypeId;
  return buffer[0] != '\0' ? buffer : nullptr;
}

void Drml_Parser_setCallerParser(Drml_Parser *frame, Drml_Parser *caller) { frame->state->callerParser = caller; }
Drml_Parser *Drml_Parser_getCallerParser(Drml_Parser *frame) { return frame->state->callerParser; }
void Drml_Parser_setXmlTree(Drml_Parser *frame, XmlTree *tree) { frame->state->tree = tree; }
XmlTree *Drml_Parser_getXmlTree(Drml_Parser *frame) { return frame->state->tree; }
void Drml_Parser_addXmlTreeCharData(Drml_Parser *frame, int on) { frame->state->treeCharData = on != 0 ? 1 : 0; }

long Drml_Parser_resolveRel(Opc_Rels *rels, const char *id, Url **url) {
  if (rels == nullptr || id == nullptr || url == nullptr) return Drml_Parser_Err_BadArgument;
  *url = nullptr;
  char16_t *wide = Ustring_utf8ToUnicode(id);
  if (wide == nullptr) return Drml_Parser_Err_NoMemory;
  Opc_Rel *rel = nullptr;
  long err = Opc_Rels_getRelById(rels, wide, &rel);
  Pal_Mem_free(wide);
  if (err != 0 || rel == nullptr) return err;
  return Opc_Rel_getTargetUri(rel, url);
}
