// The XML agent's parse: expat events become DOM nodes under the current node, with every string converted
// from UTF-8 to UTF-16.
#include "xmldoc/xml_agent.h"

#include "xmldoc_limits.h"

#include "edr/docprops.h"
#include "fs/file.h"
#include "pal/mem.h"

#include <cstring>
#include <initializer_list>

namespace {

const XML_Memory_Handling_Suite kEngineMemory = {Pal_Mem_malloc, Pal_Mem_realloc, Pal_Mem_free};

// Bytes asked of the file at a time.
constexpr size_t kReadChunk = 2048;

Xml_Context *stateOf(void *userData) { return static_cast<Xml_Context *>(userData); }

// Stops the parse with the first error; the parse never goes on past a node it could not make.
void fail(Xml_Context *state, long err) {
  if (state->parseError == 0) state->parseError = err;
  XML_ParsingStatus status;
  XML_GetParsingStatus(state->parser, &status);
  if (status.parsing != XML_FINISHED) XML_StopParser(state->parser, XML_FALSE);
}

bool failed(const Xml_Context *state) { return state->parseError != 0; }

// Converts n bytes of UTF-8 into a new terminated UTF-16 string; an empty or absent string gives NULL.
// False when memory runs out.
bool convert(Xml_Context *state, const char *s, size_t n, char16_t **out, size_t *units = nullptr) {
  *out = nullptr;
  if (units != nullptr) *units = 0;
  if (s == nullptr || n == 0) return true;
  // UTF-8 never needs more units than bytes.
  if (n > SIZE_MAX / sizeof(char16_t) - 1) return false;
  auto *dst = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (dst == nullptr) return false;
  size_t consumed = 0, produced = 0;
  Uconv_resetFilter(&state->converterState, state->converter);
  state->converter(s, n, dst, n * sizeof(char16_t), &consumed, &produced, &state->converterState, state->context);
  size_t count = produced / sizeof(char16_t);
  if (count == 0) {
    Pal_Mem_free(dst);
    return true;
  }
  dst[count] = 0;
  *out = dst;
  if (units != nullptr) *units = count;
  return true;
}

bool convert(Xml_Context *state, const char *s, char16_t **out) {
  return convert(state, s, s != nullptr ? std::strlen(s) : 0, out);
}

// Storage for one node of the kind, zeroed.
template <class T>
T *newNode(Xml_Context *state) {
  auto *node = static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
  if (node == nullptr) fail(state, Xml_Err_NoMemory);
  return node;
}

void freeStrings(std::initializer_list<char16_t *> strings) {
  for (char16_t *s : strings) Pal_Mem_free(s);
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

void XMLCALL onStartElement(void *userData, const XML_Char *name, const XML_Char **attributes) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  // The parser joins URI and local name with ':'; the URI holds ':' itself, so split at the last one.
  const char *split = std::strrchr(name + (name[0] != 0 ? 1 : 0), ':');
  char16_t *uri = nullptr, *local = nullptr;
  bool ok = split != nullptr
                ? convert(state, name, static_cast<size_t>(split - name), &uri) && convert(state, split + 1, &local)
                : convert(state, name, &local);
  auto *element = ok ? newNode<Xml_Dom_Element>(state) : nullptr;
  if (element == nullptr || Xml_Dom_Element_create(state->domDocument, element, local, nullptr, uri) != 0) {
    if (element == nullptr) freeStrings({uri, local});
    Pal_Mem_free(element);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  place(state, &element->node, true);
  if (failed(state)) return;
  int idIndex = XML_GetIdAttributeIndex(state->parser);
  for (int i = 0; attributes[i] != nullptr && attributes[i][0] != '\0'; i += 2) {
    char16_t *attrName = nullptr, *value = nullptr;
    auto *attr = convert(state, attributes[i], &attrName) && convert(state, attributes[i + 1], &value)
                     ? newNode<Xml_Dom_Attribute>(state)
                     : nullptr;
    if (attr == nullptr) {
      freeStrings({attrName, value});
      fail(state, Xml_Err_NoMemory);
      return;
    }
    Xml_Dom_Attribute_create(state->domDocument, attr, attrName, value, i == idIndex ? 1 : 0);
    Xml_Dom_Node_appendChild(element->attributes, &attr->node);
  }
}

void XMLCALL onEndElement(void *userData, const XML_Char *) {
  Xml_Context *state = stateOf(userData);
  if (!failed(state)) leave(state);
}

void XMLCALL onCharacterData(void *userData, const XML_Char *s, int len) {
  Xml_Context *state = stateOf(userData);
  if (failed(state) || len <= 0) return;
  Xml_Dom_Node *last = state->currentDomNode->lastChild;
  if (last != nullptr && last->kind == Xml_Dom_NodeType_Text) {
    // Adjacent runs are one node, gathered in a block that grows by doubling.
    size_t n = static_cast<size_t>(len);
    if (n + 1 > state->scratchUnits) {
      auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(state->scratch, (n + 1) * sizeof(char16_t)));
      if (grown == nullptr) {
        fail(state, Xml_Err_NoMemory);
        return;
      }
      state->scratch = grown;
      state->scratchUnits = n + 1;
    }
    size_t consumed = 0, produced = 0;
    Uconv_resetFilter(&state->converterState, state->converter);
    state->converter(s, n, state->scratch, n * sizeof(char16_t), &consumed, &produced, &state->converterState,
                     state->context);
    if (Xml_Dom_Text_append(reinterpret_cast<Xml_Dom_Text *>(last), state->scratch, produced / sizeof(char16_t)) != 0)
      fail(state, Xml_Err_NoMemory);
    return;
  }
  char16_t *text = nullptr;
  size_t units = 0;
  auto *node = convert(state, s, static_cast<size_t>(len), &text, &units) ? newNode<Xml_Dom_Text>(state) : nullptr;
  if (node == nullptr) {
    Pal_Mem_free(text);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  Xml_Dom_Text_create(state->domDocument, node, text, units);
  place(state, &node->node, false);
}

void XMLCALL onProcessingInstruction(void *userData, const XML_Char *target, const XML_Char *data) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  char16_t *t = nullptr, *d = nullptr;
  auto *node =
      convert(state, target, &t) && convert(state, data, &d) ? newNode<Xml_Dom_ProcessingInstruction>(state) : nullptr;
  if (node == nullptr || Xml_Dom_ProcessingInstruction_create(state->domDocument, node, t, d) != 0) {
    if (node == nullptr) freeStrings({t, d});
    Pal_Mem_free(node);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  place(state, &node->node, false);
}

void XMLCALL onComment(void *userData, const XML_Char *data) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  char16_t *text = nullptr;
  auto *node = convert(state, data, &text) ? newNode<Xml_Dom_Comment>(state) : nullptr;
  if (node == nullptr) {
    Pal_Mem_free(text);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  Xml_Dom_Comment_create(state->domDocument, node, text);
  place(state, &node->node, false);
}

void XMLCALL onStartCdata(void *userData) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  auto *node = newNode<Xml_Dom_CDataSection>(state);
  if (node == nullptr) return;
  Xml_Dom_CDataSection_create(state->domDocument, node);
  place(state, &node->node, true);
}

void XMLCALL onEndCdata(void *userData) {
  Xml_Context *state = stateOf(userData);
  if (!failed(state)) leave(state);
}

void XMLCALL onStartDoctype(void *userData, const XML_Char *name, const XML_Char *systemId, const XML_Char *publicId,
                            int hasInternalSubset) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  char16_t *n = nullptr, *s = nullptr, *p = nullptr;
  auto *node = convert(state, name, &n) && convert(state, systemId, &s) && convert(state, publicId, &p)
                   ? newNode<Xml_Dom_DocumentType>(state)
                   : nullptr;
  if (node == nullptr || Xml_Dom_DocumentType_create(state->domDocument, node, n, s, p, hasInternalSubset) != 0) {
    if (node == nullptr) freeStrings({n, s, p});
    Pal_Mem_free(node);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  place(state, &node->node, true);
}

void XMLCALL onEndDoctype(void *userData) {
  Xml_Context *state = stateOf(userData);
  if (!failed(state)) leave(state);
}

void XMLCALL onEntityDecl(void *userData, const XML_Char *name, int isParameterEntity, const XML_Char *value,
                          int valueLength, const XML_Char *base, const XML_Char *systemId, const XML_Char *publicId,
                          const XML_Char *notationName) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  char16_t *n = nullptr, *v = nullptr, *b = nullptr, *s = nullptr, *p = nullptr, *nn = nullptr;
  size_t length = value != nullptr && valueLength > 0 ? static_cast<size_t>(valueLength) : 0;
  auto *node = convert(state, name, &n) && convert(state, value, length, &v) && convert(state, base, &b) &&
                       convert(state, systemId, &s) && convert(state, publicId, &p) && convert(state, notationName, &nn)
                   ? newNode<Xml_Dom_Entity>(state)
                   : nullptr;
  if (node == nullptr || Xml_Dom_Entity_create(state->domDocument, node, n, isParameterEntity, v, b, s, p, nn) != 0) {
    if (node == nullptr) freeStrings({n, v, b, s, p, nn});
    Pal_Mem_free(node);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  place(state, &node->node, false);
}

void XMLCALL onNotationDecl(void *userData, const XML_Char *name, const XML_Char *base, const XML_Char *systemId,
                            const XML_Char *publicId) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  char16_t *n = nullptr, *b = nullptr, *s = nullptr, *p = nullptr;
  auto *node = convert(state, name, &n) && convert(state, base, &b) && convert(state, systemId, &s) &&
                       convert(state, publicId, &p)
                   ? newNode<Xml_Dom_Notation>(state)
                   : nullptr;
  if (node == nullptr || Xml_Dom_Notation_create(state->domDocument, node, n, b, s, p) != 0) {
    if (node == nullptr) freeStrings({n, b, s, p});
    Pal_Mem_free(node);
    fail(state, Xml_Err_NoMemory);
    return;
  }
  place(state, &node->node, false);
}

// Declarations arrive before the element that makes them, so they land before it, under its parent.
void XMLCALL onStartNamespaceDecl(void *userData, const XML_Char *prefix, const XML_Char *uri) {
  Xml_Context *state = stateOf(userData);
  if (failed(state)) return;
  char16_t *p = nullptr, *u = nullptr;
  auto *node = convert(state, prefix, &p) && convert(state, uri, &u) ? newNode<Xml_Dom_Namespace>(state) : nullptr;
  if (node == nullptr) {
    freeStrings({p, u});
    fail(state, Xml_Err_NoMemory);
    return;
  }
  Xml_Dom_Namespace_create(state->domDocument, node, p, u);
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
  return 0;
}

void Xml_Context_destroy(Xml_Context *state) {
  if (state == nullptr) return;
  if (state->domDocument != nullptr)
    Xml_Dom_Node_reversevisit(&state->domDocument, nullptr, Xml_Dom_Node_Visitor_destroy);
  state->domDocument = nullptr;
  state->currentDomNode = nullptr;
  Pal_Mem_free(state->scratch);
  state->scratch = nullptr;
  state->scratchUnits = 0;
  Pal_Mem_free(state->openedNodes);
  state->openedNodes = nullptr;
  state->openedCount = state->openedCapacity = 0;
}

long Xml_parse(WenaxContext *, Xml_Context *state, File *file) {
  const Url *url = nullptr;
  long err = File_getUrl(file, &url);
  if (err == 0) err = Edr_setSourceUrl(state->document, url);
  if (err != 0) return err;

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
  XML_ParserFree(parser);
  state->parser = nullptr;
  return err;
}
