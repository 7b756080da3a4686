// The XML agent's parse: expat events become DOM nodes under the current node, with every string converted
// from UTF-8 to UTF-16. Nodes and strings are carved from the document's arena, names are interned once per
// document, and a run of text is gathered whole before it becomes one node, so that building a node costs
// no call of the heap.
#include "xmldoc/xml_agent.h"

#include "xmldoc_limits.h"

#include "edr/docprops.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "xml/limits.h"

#include <cstring>

// One interned name: the parser's bytes, their UTF-16 form and, for element names, the split into namespace
// URI and local name (made on first use as an element name).
struct Xml_Atom {
  uint64_t hash;
  const char *bytes;  // in the arena, length bytes
  size_t length;
  char16_t *units;  // terminated, in the arena; NULL for a name that converts to nothing
  char16_t *local;  // a suffix of units
  char16_t *uri;    // interned on its own
  bool split;
};

// Open addressing over a power-of-two table that doubles at half load.
struct Xml_Atoms {
  Xml_Atom *slots;
  size_t mask;
  size_t count;
};

namespace {

const XML_Memory_Handling_Suite kEngineMemory = {Pal_Mem_malloc, Pal_Mem_realloc, Pal_Mem_free};

// Bytes asked of the file at a time.
constexpr size_t kReadChunk = 2048;
// Runs of text up to this many units are copied into the arena; a longer one keeps the block it was
// gathered in, so that a large text is never held twice.
constexpr size_t kArenaTextUnits = 4096;
constexpr size_t kFirstAtomSlots = 32;

constexpr uint32_t kArenaAll = Xml_Dom_Storage_ArenaNode | Xml_Dom_Storage_ArenaNames | Xml_Dom_Storage_ArenaData;

Xml_Context *stateOf(void *userData) { return static_cast<Xml_Context *>(userData); }

// Stops the parse with the first error; the parse never goes on past a node it could not make.
void fail(Xml_Context *state, long err) {
  if (state->parseError == 0) state->parseError = err;
  XML_ParsingStatus status;
  XML_GetParsingStatus(state->parser, &status);
  if (status.parsing != XML_FINISHED) XML_StopParser(state->parser, XML_FALSE);
}

bool failed(const Xml_Context *state) { return state->parseError != 0; }

// Widens n bytes of UTF-8 into dst (room for n units) and gives the units made. ASCII is widened in place;
// anything else goes through the state's converter.
size_t widen(Xml_Context *state, const char *s, size_t n, char16_t *dst) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if ((w & 0x8080808080808080u) != 0) break;
    for (int k = 0; k < 8; ++k) dst[i + k] = static_cast<unsigned char>(s[i + k]);
  }
  for (; i < n && static_cast<unsigned char>(s[i]) < 0x80; ++i) dst[i] = static_cast<unsigned char>(s[i]);
  if (i == n) return n;
  size_t consumed = 0, produced = 0;
  Uconv_resetFilter(&state->converterState, state->converter);
  state->converter(s + i, n - i, dst + i, (n - i) * sizeof(char16_t), &consumed, &produced, &state->converterState,
                   state->context);
  return i + produced / sizeof(char16_t);
}

// The arena's room for size bytes; a failure stops the parse.
void *carve(Xml_Context *state, size_t size) {
  void *p = Xml_Dom_Arena_alloc(&state->arena, size);
  if (p == nullptr) fail(state, Xml_Err_NoMemory);
  return p;
}

// n bytes of UTF-8 as a terminated UTF-16 string in the arena; an empty or absent string gives NULL.
// False when the room cannot be had.
bool arenaString(Xml_Context *state, const char *s, size_t n, char16_t **out) {
  *out = nullptr;
  if (s == nullptr || n == 0) return true;
  // UTF-8 never needs more units than bytes.
  if (n > SIZE_MAX / sizeof(char16_t) - 1) {
    fail(state, Xml_Err_NoMemory);
    return false;
  }
  auto *dst = static_cast<char16_t *>(carve(state, (n + 1) * sizeof(char16_t)));
  if (dst == nullptr) return false;
  size_t count = widen(state, s, n, dst);
  if (count == 0) return true;
  dst[count] = 0;
  *out = dst;
  return true;
}

bool arenaString(Xml_Context *state, const char *s, char16_t **out) {
  return arenaString(state, s, s != nullptr ? std::strlen(s) : 0, out);
}

uint64_t hashBytes(const char *s, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15u ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, s + i, n - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 29);
}

bool growAtoms(Xml_Context *state) {
  Xml_Atoms *atoms = state->atoms;
  size_t slots = atoms->slots == nullptr ? kFirstAtomSlots : (atoms->mask + 1) * 2;
  if (slots > SIZE_MAX / sizeof(Xml_Atom) || !Xml_Dom_Arena_charge(&state->arena, slots * sizeof(Xml_Atom)))
    return false;
  auto *table = static_cast<Xml_Atom *>(Pal_Mem_calloc(static_cast<uint32_t>(slots), sizeof(Xml_Atom)));
  if (table == nullptr) {
    Xml_Dom_Arena_discharge(&state->arena, slots * sizeof(Xml_Atom));
    return false;
  }
  if (atoms->slots != nullptr) {
    for (size_t i = 0; i <= atoms->mask; ++i) {
      if (atoms->slots[i].bytes == nullptr) continue;
      size_t j = atoms->slots[i].hash & (slots - 1);
      while (table[j].bytes != nullptr) j = (j + 1) & (slots - 1);
      table[j] = atoms->slots[i];
    }
    Pal_Mem_free(atoms->slots);
    Xml_Dom_Arena_discharge(&state->arena, (atoms->mask + 1) * sizeof(Xml_Atom));
  }
  atoms->slots = table;
  atoms->mask = slots - 1;
  return true;
}

// The interned form of n bytes (an empty name included); NULL when memory runs out (the parse is stopped).
// The atom lives in the table, which the next interning may move: keep its arena strings, not the atom.
Xml_Atom *intern(Xml_Context *state, const char *s, size_t n) {
  Xml_Atoms *atoms = state->atoms;
  uint64_t h = hashBytes(s, n);
  if (atoms->slots != nullptr) {
    for (size_t i = h & atoms->mask;; i = (i + 1) & atoms->mask) {
      Xml_Atom &a = atoms->slots[i];
      if (a.bytes == nullptr) break;
      if (a.hash == h && a.length == n && std::memcmp(a.bytes, s, n) == 0) return &a;
    }
  }
  if ((atoms->count + 1) * 2 > (atoms->slots != nullptr ? atoms->mask + 1 : 0) && !growAtoms(state)) {
    fail(state, Xml_Err_NoMemory);
    return nullptr;
  }
  auto *bytes = static_cast<char *>(carve(state, n + 1));
  char16_t *units = nullptr;
  if (bytes == nullptr || !arenaString(state, s, n, &units)) return nullptr;
  std::memcpy(bytes, s, n);
  bytes[n] = 0;
  size_t i = h & atoms->mask;
  while (atoms->slots[i].bytes != nullptr) i = (i + 1) & atoms->mask;
  Xml_Atom &a = atoms->slots[i];
  a = Xml_Atom{h, bytes, n, units, units, nullptr, false};
  atoms->count++;
  return &a;
}

// The units of the interned name, which stay put in the arena when the table moves; NULL for no name. False
// when memory runs out.
bool internedUnits(Xml_Context *state, const char *s, char16_t **out) {
  *out = nullptr;
  if (s == nullptr) return true;
  Xml_Atom *atom = intern(state, s, std::strlen(s));
  if (atom == nullptr) return false;
  *out = atom->units;
  return true;
}

// The element name's URI and local name: split at its last ':' (never at the first character); a name
// without one is all local name. The URI is interned by itself, so that each is held once. The atom as it
// stands afterwards (interning may move the table), or NULL when memory runs out.
Xml_Atom *splitName(Xml_Context *state, Xml_Atom *atom) {
  if (atom->split) return atom;
  const char *colon = nullptr;
  for (size_t i = atom->length; i > 1; --i) {
    if (atom->bytes[i - 1] == ':') {
      colon = atom->bytes + i - 1;
      break;
    }
  }
  char16_t *local = atom->units, *uri = nullptr;
  if (colon != nullptr) {
    // The atom may move while the URI is interned: it is found again by its bytes afterwards.
    const char *bytes = atom->bytes;
    size_t length = atom->length;
    size_t uriLength = static_cast<size_t>(colon - bytes);
    Xml_Atom *uriAtom = intern(state, bytes, uriLength);
    if (uriAtom == nullptr) return nullptr;
    uri = uriAtom->units;
    atom = intern(state, bytes, length);
    if (atom == nullptr) return nullptr;
    // ':' is one unit of UTF-16 as it is one byte of UTF-8: the last one in the units is the same colon.
    local = nullptr;
    if (atom->units != nullptr) {
      const char16_t *c = ustrrchr(atom->units + 1, u':');
      local = c != nullptr && c[1] != 0 ? const_cast<char16_t *>(c) + 1 : nullptr;
    }
  }
  atom->local = local;
  atom->uri = uri;
  atom->split = true;
  return atom;
}

// The node goes under the current node; with enter set it becomes current, within the nesting limit.
void place(Xml_Context *state, Xml_Dom_Node *node, bool enter) {
  Xml_Dom_Node_appendChild(state->currentDomNode, node);
  if (!enter) return;
  if (++state->depth > xmldoc_limits::kMaxDepth) {
    fail(state, Xml_Err_Malformed);
    return;
  }
  state->currentDomNode = node;
}

void leave(Xml_Context *state) {
  if (state->currentDomNode != state->domDocument && state->currentDomNode->parent != nullptr) {
    state->currentDomNode = state->currentDomNode->parent;
    state->depth--;
  }
}

// Zeroed room for a node of the kind, marked with the storage bits; NULL when it cannot be had.
template <class T>
T *newNode(Xml_Context *state, int32_t kind, uint32_t storage = kArenaAll, size_t extra = 0) {
  auto *node = static_cast<T *>(carve(state, sizeof(T) + extra));
  if (node == nullptr) return nullptr;
  std::memset(static_cast<void *>(node), 0, sizeof(T));
  node->node.ownerDocument = state->domDocument;
  node->node.kind = kind;
  node->node.storage = storage;
  return node;
}

// The text run gathered so far becomes one text node under the current node.
bool flushText(Xml_Context *state) {
  size_t n = state->pendingUnits;
  if (n == 0) return true;
  state->pendingUnits = 0;
  Xml_Dom_Text *t;
  if (n <= kArenaTextUnits) {
    t = newNode<Xml_Dom_Text>(state, Xml_Dom_NodeType_Text, kArenaAll, (n + 1) * sizeof(char16_t));
    if (t == nullptr) return false;
    t->text = reinterpret_cast<char16_t *>(t + 1);
    std::memcpy(t->text, state->scratch, n * sizeof(char16_t));
  } else {
    t = newNode<Xml_Dom_Text>(state, Xml_Dom_NodeType_Text, Xml_Dom_Storage_ArenaNode);
    if (t == nullptr) return false;
    // The gathering block becomes the node's own text, cut to its length; its bytes stay counted.
    char16_t *block = state->scratch;
    auto *cut = static_cast<char16_t *>(Pal_Mem_realloc(block, (n + 1) * sizeof(char16_t)));
    if (cut != nullptr) {
      block = cut;
      Xml_Dom_Arena_discharge(&state->arena, (state->scratchUnits - n - 1) * sizeof(char16_t));
    } else {
      n = n < state->scratchUnits ? n : state->scratchUnits - 1;
    }
    t->text = block;
    state->scratch = nullptr;
    state->scratchUnits = 0;
  }
  t->text[n] = 0;
  t->length = n;
  t->capacity = n + 1;
  place(state, &t->node, false);
  return true;
}

void XMLCALL onStartElement(void *userData, const XML_Char *name, const XML_Char **attributes) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  Xml_Atom *atom = intern(state, name, std::strlen(name));
  if (atom != nullptr) atom = splitName(state, atom);
  if (atom == nullptr) return;
  // The element and its attribute holder are carved together.
  struct ElementBlock {
    Xml_Dom_Element element;
    Xml_Dom_Node holder;
  };
  auto *block = static_cast<ElementBlock *>(carve(state, sizeof(ElementBlock)));
  if (block == nullptr) return;
  std::memset(static_cast<void *>(block), 0, sizeof *block);
  Xml_Dom_Element *element = &block->element;
  element->node.ownerDocument = state->domDocument;
  element->node.kind = Xml_Dom_NodeType_Element;
  element->node.storage = kArenaAll;
  element->node.name = atom->local;
  element->node.localName = atom->local;
  element->node.namespaceUri = atom->uri;
  Xml_Dom_Node *holder = &block->holder;
  holder->ownerDocument = state->domDocument;
  holder->kind = Xml_Dom_NodeType_Node;
  holder->storage = kArenaAll;
  holder->parent = &element->node;
  element->attributes = holder;
  place(state, &element->node, true);
  if (failed(state)) return;
  int idIndex = XML_GetIdAttributeIndex(state->parser);
  for (int i = 0; attributes[i] != nullptr && attributes[i][0] != '\0'; i += 2) {
    Xml_Atom *attrName = intern(state, attributes[i], std::strlen(attributes[i]));
    if (attrName == nullptr) return;
    const char *value = attributes[i + 1];
    size_t n = value != nullptr ? std::strlen(value) : 0;
    auto *attr = newNode<Xml_Dom_Attribute>(state, Xml_Dom_NodeType_Attribute, kArenaAll, (n + 1) * sizeof(char16_t));
    if (attr == nullptr) return;
    attr->node.name = attrName->units;
    attr->isId = i == idIndex ? 1 : 0;
    if (n != 0) {
      auto *units = reinterpret_cast<char16_t *>(attr + 1);
      size_t count = widen(state, value, n, units);
      units[count] = 0;
      attr->value = count != 0 ? units : nullptr;
    }
    Xml_Dom_Node_appendChild(holder, &attr->node);
  }
}

void XMLCALL onEndElement(void *userData, const XML_Char *) {
  Xml_Context *state = stateOf(userData);
  if (!failed(state) && flushText(state)) leave(state);
}

// Adjacent runs are one node: they are gathered in a block whose room doubles, and become a node when
// anything else arrives.
void XMLCALL onCharacterData(void *userData, const XML_Char *s, int len) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || len <= 0) return;
  size_t n = static_cast<size_t>(len);
  size_t needed = state->pendingUnits + n + 1;
  if (needed > state->scratchUnits) {
    size_t room = state->scratchUnits < 256 ? 256 : state->scratchUnits;
    while (room < needed) room = room > SIZE_MAX / 4 ? needed : room * 2;
    size_t added = room - state->scratchUnits;
    if (room > SIZE_MAX / sizeof(char16_t) || !Xml_Dom_Arena_charge(&state->arena, added * sizeof(char16_t))) {
      fail(state, Xml_Err_NoMemory);
      return;
    }
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(state->scratch, room * sizeof(char16_t)));
    if (grown == nullptr) {
      Xml_Dom_Arena_discharge(&state->arena, added * sizeof(char16_t));
      fail(state, Xml_Err_NoMemory);
      return;
    }
    state->scratch = grown;
    state->scratchUnits = room;
  }
  state->pendingUnits += widen(state, s, n, state->scratch + state->pendingUnits);
}

void XMLCALL onProcessingInstruction(void *userData, const XML_Char *target, const XML_Char *data) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  char16_t *t = nullptr, *d = nullptr;
  auto *node = arenaString(state, target, &t) && arenaString(state, data, &d)
                   ? newNode<Xml_Dom_ProcessingInstruction>(state, Xml_Dom_NodeType_ProcessingInstruction)
                   : nullptr;
  if (node == nullptr) return;
  node->node.name = t;
  node->target = t;
  node->data = d;
  place(state, &node->node, false);
}

void XMLCALL onComment(void *userData, const XML_Char *data) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  char16_t *text = nullptr;
  auto *node = arenaString(state, data, &text) ? newNode<Xml_Dom_Comment>(state, Xml_Dom_NodeType_Comment) : nullptr;
  if (node == nullptr) return;
  node->text = text;
  place(state, &node->node, false);
}

void XMLCALL onStartCdata(void *userData) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  auto *node = newNode<Xml_Dom_CDataSection>(state, Xml_Dom_NodeType_CDataSection);
  if (node != nullptr) place(state, &node->node, true);
}

void XMLCALL onEndCdata(void *userData) {
  Xml_Context *state = stateOf(userData);
  if (!failed(state) && flushText(state)) leave(state);
}

void XMLCALL onStartDoctype(void *userData, const XML_Char *name, const XML_Char *systemId, const XML_Char *publicId,
                            int hasInternalSubset) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  char16_t *n = nullptr, *s = nullptr, *p = nullptr;
  auto *node = arenaString(state, name, &n) && arenaString(state, systemId, &s) && arenaString(state, publicId, &p)
                   ? newNode<Xml_Dom_DocumentType>(state, Xml_Dom_NodeType_DocumentType)
                   : nullptr;
  if (node == nullptr) return;
  node->node.name = n;
  node->doctypeName = n;
  node->systemId = s;
  node->publicId = p;
  node->hasInternalSubset = hasInternalSubset;
  place(state, &node->node, true);
}

void XMLCALL onEndDoctype(void *userData) {
  Xml_Context *state = stateOf(userData);
  if (!failed(state) && flushText(state)) leave(state);
}

void XMLCALL onEntityDecl(void *userData, const XML_Char *name, int isParameterEntity, const XML_Char *value,
                          int valueLength, const XML_Char *base, const XML_Char *systemId, const XML_Char *publicId,
                          const XML_Char *notationName) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  char16_t *n = nullptr, *v = nullptr, *b = nullptr, *s = nullptr, *p = nullptr, *nn = nullptr;
  size_t length = value != nullptr && valueLength > 0 ? static_cast<size_t>(valueLength) : 0;
  auto *node = arenaString(state, name, &n) && arenaString(state, value, length, &v) && arenaString(state, base, &b) &&
                       arenaString(state, systemId, &s) && arenaString(state, publicId, &p) &&
                       arenaString(state, notationName, &nn)
                   ? newNode<Xml_Dom_Entity>(state, Xml_Dom_NodeType_Entity)
                   : nullptr;
  if (node == nullptr) return;
  node->node.name = n;
  node->entityName = n;
  node->isParameterEntity = isParameterEntity;
  node->value = v;
  node->base = b;
  node->systemId = s;
  node->publicId = p;
  node->notationName = nn;
  place(state, &node->node, false);
}

void XMLCALL onNotationDecl(void *userData, const XML_Char *name, const XML_Char *base, const XML_Char *systemId,
                            const XML_Char *publicId) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  char16_t *n = nullptr, *b = nullptr, *s = nullptr, *p = nullptr;
  auto *node = arenaString(state, name, &n) && arenaString(state, base, &b) && arenaString(state, systemId, &s) &&
                       arenaString(state, publicId, &p)
                   ? newNode<Xml_Dom_Notation>(state, Xml_Dom_NodeType_Notation)
                   : nullptr;
  if (node == nullptr) return;
  node->node.name = n;
  node->notationName = n;
  node->base = b;
  node->systemId = s;
  node->publicId = p;
  place(state, &node->node, false);
}

// Declarations arrive before the element that makes them, so they land before it, under its parent.
void XMLCALL onStartNamespaceDecl(void *userData, const XML_Char *prefix, const XML_Char *uri) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || !flushText(state)) return;
  // Interning the URI may move the table: the prefix's units are taken before it.
  char16_t *prefixUnits = nullptr, *uriUnits = nullptr;
  if (!internedUnits(state, prefix, &prefixUnits) || !internedUnits(state, uri, &uriUnits)) return;
  auto *node = newNode<Xml_Dom_Namespace>(state, Xml_Dom_NodeType_Namespace);
  if (node == nullptr) return;
  node->node.prefix = prefixUnits;
  node->node.namespaceUri = uriUnits;
  place(state, &node->node, false);
}

void XMLCALL onEndNamespaceDecl(void *, const XML_Char *) {}

void XMLCALL p_wenax_XmlDeclHandler(void *, const XML_Char *, const XML_Char *, int) {}
void XMLCALL p_wenax_XmlDefaultHandler(void *, const XML_Char *, int) {}
int XMLCALL p_wenax_XmlNotStandaloneHandler(void *) { return 1; }
int XMLCALL p_wenax_XmlExternalEntityRefHandler(XML_Parser, const XML_Char *, const XML_Char *, const XML_Char *,
                                                const XML_Char *) {
  return 1;
}
// Describing nothing leaves the parser's table of unmapped bytes, which it refuses as an unknown encoding.
int XMLCALL p_wenax_XmlUnknownEncodingHandler(void *, const XML_Char *, XML_Encoding *) { return 1; }

}  // namespace

long Xml_Context_create(WenaxContext *context, Xml_Context *state, Edr *document, Edr_Object *group) {
  std::memset(state, 0, sizeof *state);
  state->context = context;
  state->document = document;
  state->currentGroup = group;
  state->converter = Uconv_getFilter(Uconv_Utf8, Uconv_Utf16, &state->converterState, nullptr);
  auto *doc = static_cast<Xml_Dom_Document *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Document)));
  if (doc == nullptr || state->converter == nullptr) {
    Pal_Mem_free(doc);
    return Xml_Err_NoMemory;
  }
  Xml_Dom_Document_create(nullptr, doc, 1, 1);
  state->domDocument = &doc->node;
  state->currentDomNode = &doc->node;
  Xml_Dom_Arena_initialise(&state->arena, Xml_getMaxTreeBytes(context));
  return 0;
}

void Xml_Context_destroy(Xml_Context *state) {
  if (state == nullptr) return;
  if (state->domDocument != nullptr) {
    // A tree made wholly of the arena's nodes goes with the arena's blocks below: only the document node,
    // which is not the arena's, is destroyed, without a walk over every node.
    if ((state->domDocument->storage & Xml_Dom_Storage_Mixed) == 0)
      state->domDocument->firstChild = state->domDocument->lastChild = nullptr;
    Xml_Dom_Node_reversevisit(&state->domDocument, nullptr, Xml_Dom_Node_Visitor_destroy);
  }
  state->domDocument = nullptr;
  state->currentDomNode = nullptr;
  Pal_Mem_free(state->scratch);
  state->scratch = nullptr;
  state->scratchUnits = state->pendingUnits = 0;
  if (state->atoms != nullptr) Pal_Mem_free(state->atoms->slots);
  Pal_Mem_free(state->atoms);
  state->atoms = nullptr;
  // Every node the arena holds is out of the tree now, freed with its blocks.
  Xml_Dom_Arena_finalise(&state->arena);
  Pal_Mem_free(state->openedNodes);
  state->openedNodes = nullptr;
  state->openedCount = state->openedCapacity = 0;
}

long Xml_parse(WenaxContext *, Xml_Context *state, File *file) {
  const Url *url = nullptr;
  long err = File_getUrl(file, &url);
  if (err == 0) err = Edr_setSourceUrl(state->document, url);
  if (err != 0) return err;

  if (state->atoms == nullptr) {
    state->atoms = static_cast<Xml_Atoms *>(Pal_Mem_calloc(1, sizeof(Xml_Atoms)));
    if (state->atoms == nullptr) return Xml_Err_NoMemory;
  }
  XML_Parser parser = XML_ParserCreate_MM(nullptr, &kEngineMemory, ":");
  if (parser == nullptr) return Xml_Err_NoMemory;
  state->parser = parser;
  state->parseError = 0;
  XML_SetUserData(parser, state);
  XML_SetElementHandler(parser, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(parser, onCharacterData);
  XML_SetProcessingInstructionHandler(parser, onProcessingInstruction);
  XML_SetCommentHandler(parser, onComment);
  XML_SetCdataSectionHandler(parser, onStartCdata, onEndCdata);
  XML_SetDoctypeDeclHandler(parser, onStartDoctype, onEndDoctype);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
  XML_SetNotationDeclHandler(parser, onNotationDecl);
  XML_SetNamespaceDeclHandler(parser, onStartNamespaceDecl, onEndNamespaceDecl);
  XML_SetXmlDeclHandler(parser, p_wenax_XmlDeclHandler);
  XML_SetDefaultHandler(parser, p_wenax_XmlDefaultHandler);
  XML_SetNotStandaloneHandler(parser, p_wenax_XmlNotStandaloneHandler);
  XML_SetExternalEntityRefHandler(parser, p_wenax_XmlExternalEntityRefHandler);
  XML_SetUnknownEncodingHandler(parser, p_wenax_XmlUnknownEncodingHandler, nullptr);

  for (;;) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = File_read(file, kReadChunk, &window, &got);
    if (err != 0) break;
    bool final = got < kReadChunk;
    // The parser counts in int; a larger window is fed in pieces.
    size_t fed = 0;
    XML_Status status = XML_STATUS_OK;
    do {
      size_t piece = got - fed > (size_t{1} << 30) ? (size_t{1} << 30) : got - fed;
      status = XML_Parse(parser, reinterpret_cast<const char *>(window) + fed, static_cast<int>(piece),
                         final && fed + piece == got);
      fed += piece;
    } while (status == XML_STATUS_OK && fed < got);
    File_readDone(file, got);
    if (status != XML_STATUS_OK) {
      if (state->parseError != 0)
        err = state->parseError;
      else
        err = XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY ? Xml_Err_NoMemory : Xml_Err_Malformed;
      break;
    }
    if (final) break;
  }
  // A run cut short by an error still becomes its node, so that the tree holds what was read.
  if (state->pendingUnits != 0 && !flushText(state) && err == 0) err = state->parseError;
  XML_ParserFree(parser);
  state->parser = nullptr;
  return err;
}
