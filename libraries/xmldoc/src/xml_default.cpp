// The default XML reader: styles a document with its xml-stylesheet instructions or the built-in sheets, and
// builds one group per element (typed by its local name) and per special node kind, with text primitives.
#include "xmldoc/xml_agent.h"

#include <cstring>

#include "css/css_parser.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/stylesheet.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

// Builds the document model from the DOM in two passes. The first walks the tree with
// Xml_Visitor_Stylesheet_visit, which gives the document its dictionary and first sheet at the
// document node and then reads the sheet each CSS xml-stylesheet instruction refers to. The
// second, through Xml_Edr_build, opens a group for a node, adds its content and closes the group
// again. Both share the Xml_Context: styleSheet is the sheet being filled, currentGroup the place
// for new content, and openedNodes the stack that pairs closes with opens. The sheet pass has to
// come first, because the choice of the default sheet depends on what it left in styleSheet.
constexpr int32_t kLastChild = 2;
constexpr int32_t kAuthorOrigin = 2;
// Marks a match in the inline-sheet walk; stylesheetInstruction turns it back into 0, so it must
// differ from 0 and from the errors the walk can give.
constexpr int64_t kInlineFound = 0x3101;
constexpr char kDefaultSheet[] = "defaultxml.css";
constexpr char kInlineSheet[] = "inlinexml.css";

// The group type of a node kind that is no element, or NULL for kinds that make no group.
const char *kindTypeName(int32_t kind) {
  // The names start with a dot, which no XML name can, so these types never collide with an
  // element's local name.
  switch (kind) {
    case Xml_Dom_NodeType_CDataSection:
      return ".cdata";
    case Xml_Dom_NodeType_Entity:
      return ".entity";
    case Xml_Dom_NodeType_ProcessingInstruction:
      return ".processinginstruction";
    case Xml_Dom_NodeType_Comment:
      return ".comment";
    case Xml_Dom_NodeType_Document:
      return ".document";
    case Xml_Dom_NodeType_DocumentType:
      return ".doctype";
    case Xml_Dom_NodeType_Notation:
      return ".notation";
    default:
      return nullptr;
  }
}

// Gives a pointer into the node's own string, so nothing is to be freed: "w:p" gives "p". A name
// ending in a colon gives an empty string rather than NULL, so callers have to allow for both.
const char16_t *localNameOf(const Xml_Dom_Node *node) {
  const char16_t *name = node->localName != nullptr ? node->localName : node->name;
  if (name == nullptr) return nullptr;
  if (const char16_t *colon = ustrrchr(name, u':')) name = colon + 1;
  return name;
}

// The position of a pattern in the first n units of text (case-insensitive), or -1.
ptrdiff_t find(const char16_t *text, size_t n, const char *pattern) {
  size_t k = std::strlen(pattern);
  // The bound keeps each comparison inside the n units; a pattern longer than the text never
  // enters the loop and gives -1.
  for (size_t i = 0; i + k <= n; i++)
    if (ustrncasecmpchar(text + i, pattern, k) == 0) return static_cast<ptrdiff_t>(i);
  return -1;
}

// The state's pointer changes only after the document has taken the sheet, so after an error the
// previous sheet is still the current one.
long newSheet(Xml_Context *state) {
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_StyleSheet_create(state->document, kAuthorOrigin, &sheet);
  if (err != 0) return err;
  err = Edr_addStyleSheet(state->document, sheet);
  if (err != 0) return err;
  state->styleSheet = sheet;
  return 0;
}

// Reads a sheet by URL text; document references must stay inside the document's directory.
long readExternal(Xml_Context *state, const char16_t *href, bool dependent) {
  Url *reference = Url_create(href);
  // Text that makes no URL is passed over without an error, so one bad reference does not end the
  // translate.
  if (reference == nullptr) return 0;
  Url *source = nullptr;
  long err = Edr_getSourceUrl(state->document, &source);
  if (err != 0) {
    Url_destroy(reference);
    return err;
  }
  Url *url = source != nullptr ? Url_resolve(source, reference) : Url_copy(reference);
  Url_destroy(source);
  Url_destroy(reference);
  if (url == nullptr) return 0;
  if (dependent && Edr_checkDependentUrl(state->document, url) != 0) {
    Url_destroy(url);
    return 0;
  }
  // The sheet is made only once the URL has passed the checks; a reference that is passed over
  // leaves the state's current sheet as it was.
  err = newSheet(state);
  if (err != 0) {
    Url_destroy(url);
    return err;
  }
  return css_readStyleSheet(state->context, state->document, url, state->styleSheet);
}

// What the inline walk carries: the name looked for, and the parse's error, kept apart because the
// visitor's return value only says that a match was found.
struct InlineSearch {
  Xml_Context *state;
  const char16_t *name;
  long error;
};

// Parses the text of a subtree into the state's sheet.
long parseInline(Xml_Context *state, Xml_Dom_Node *element) {
  Xml_Dom_Accumulator acc{};
  Xml_Dom_Node *start = element;
  int64_t r = Xml_Dom_Node_visit(&start, &acc, Xml_Dom_Node_Visitor_concatenate);
  if (r != 0) {
    // The accumulator may already hold text when the walk fails, so its string is freed on this
    // path too.
    Pal_Mem_free(acc.string);
    return static_cast<long>(r);
  }
  if (acc.string == nullptr) return 0;
  Url *base = nullptr;
  long err = Edr_getSourceUrl(state->document, &base);
  if (err == 0)
    err = css_parse(state->context, state->document, base, acc.string, static_cast<size_t>(acc.length),
                    state->styleSheet, nullptr, nullptr);
  Url_destroy(base);
  Pal_Mem_free(acc.string);
  return err;
}

// One xml-stylesheet instruction: its type and reference are read only inside its own data.
long stylesheetInstruction(Xml_Context *state, const Xml_Dom_ProcessingInstruction *pi) {
  const char16_t *data = pi->data;
  if (data == nullptr) return 0;
  size_t n = ustrlen(data);
  ptrdiff_t type = find(data, n, "type=");
  // The 6 skips "type=" and its opening quote, the 8 is the length of "text/css"; the length test
  // comes first so that the comparison stays inside the data.
  if (type < 0 || static_cast<size_t>(type) + 6 + 8 > n || ustrncasecmpchar(data + type + 6, "text/css", 8) != 0)
    return 0;
  ptrdiff_t href = find(data, n, "href=");
  if (href < 0 || static_cast<size_t>(href) + 6 > n) return 0;
  // With type="text/css" href="a.css" the data has 28 units and href is at 16: start is at 22,
  // left is 6, the closing quote is found at 5, and the reference is "a.css". Without a closing
  // quote the reference runs to the end of the data.
  const char16_t *start = data + href + 6;
  size_t left = n - static_cast<size_t>(href) - 6;
  size_t length = left;
  const char16_t *quote = ustrnchr(start, u'"', static_cast<int>(left));
  if (quote == nullptr) quote = ustrnchr(start, u'\'', static_cast<int>(left));
  if (quote != nullptr) length = static_cast<size_t>(quote - start);
  char16_t *reference = ustrndup(start, static_cast<int>(length));
  if (reference == nullptr) return Xml_Err_NoMemory;
  // This must come before the reference is read: loading the resource sheet makes it the state's
  // sheet, and a "#name" reference then parses its text into that same sheet. Its result is not
  // looked at, so failing to load it does not stop the instruction.
  if (state->styleSheet == nullptr || Edr_StyleSheet_isEmpty(state->styleSheet))
    Xml_Stylesheet_External_Resource_parse(state, kInlineSheet);
  long err = 0;
  if (reference[0] == u'#') {
    InlineSearch search{state, reference + 1, 0};
    int64_t r = Xml_Dom_Node_reversevisit(&state->domDocument, &search, Xml_Dom_Element_Visitor_inlinecss);
    err = search.error != 0 ? search.error : (r == kInlineFound ? 0 : static_cast<long>(r));
  } else {
    err = Xml_Stylesheet_External_parse(state, reference);
  }
  Pal_Mem_free(reference);
  return err;
}

// Pushes a node whose group has been opened. The array grows 16, 32, 64 and so on; the old one
// stays in the state if growing fails, so the entries already there can still be matched.
bool remember(Xml_Context *state, Xml_Dom_Node *node) {
  if (state->openedCount == state->openedCapacity) {
    uint32_t capacity = state->openedCapacity == 0 ? 16 : state->openedCapacity * 2;
    auto *grown = static_cast<Xml_Dom_Node **>(Pal_Mem_realloc(state->openedNodes, capacity * sizeof(Xml_Dom_Node *)));
    if (grown == nullptr) return false;
    state->openedNodes = grown;
    state->openedCapacity = capacity;
  }
  state->openedNodes[state->openedCount++] = node;
  return true;
}

long openGroup(Xml_Context *state, Xml_Dom_Node *node, const char16_t *type, size_t length, Edr_Object **group) {
  uint32_t atom = 0;
  long err = Edr_Dict_addStringLen(state->document, type, length, &atom);
  if (err != 0) return err;
  err = Xml_Edr_StyledPrimitive_group(state->document, state->currentGroup, kLastChild, atom, group);
  if (err != 0) return err;
  // A group that is not recorded would never be closed by Xml_Visitor_close, so its handle is
  // given back here and currentGroup stays as it was.
  if (!remember(state, node)) {
    Edr_Obj_releaseHandle(state->document, *group);
    return Xml_Err_NoMemory;
  }
  state->currentGroup = *group;
  return 0;
}

long openElement(Xml_Context *state, Xml_Dom_Node *node) {
  const char16_t *name = localNameOf(node);
  // An element without a usable name makes no group; its children land in the group around it, and
  // its close step finds no matching entry.
  if (name == nullptr || *name == 0) return 0;
  Edr_Object *group = nullptr;
  long err = openGroup(state, node, name, ustrlen(name), &group);
  if (err != 0) return err;
  // From here on the group is current and recorded, so an error below leaves it for the close step
  // to release.
  if (node->namespaceUri != nullptr && node->namespaceUri[0] != 0) {
    err = Edr_Obj_setNamespace(state->document, group, node->namespaceUri, ustrlen(node->namespaceUri));
    if (err != 0) return err;
  }
  const Xml_Dom_Node *holder = reinterpret_cast<const Xml_Dom_Element *>(node)->attributes;
  for (const Xml_Dom_Node *a = holder != nullptr ? holder->firstChild : nullptr; a != nullptr; a = a->nextSibling) {
    if (a->kind != Xml_Dom_NodeType_Attribute) continue;
    const auto *attribute = reinterpret_cast<const Xml_Dom_Attribute *>(a);
    // isId comes from the parser's ID attribute index, so it follows the type declared in the DTD;
    // an attribute merely called "id" does not count.
    if (!attribute->isId || attribute->value == nullptr) continue;
    err = Edr_Obj_setGroupIdString(state->document, group, attribute->value, ustrlen(attribute->value));
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

int64_t Xml_Visitor_Stylesheet_visit(Xml_Dom_Node **slot, void *data) {
  auto *state = static_cast<Xml_Context *>(data);
  Xml_Dom_Node *node = *slot;
  // The walk has to reach the document node before any instruction, since the inline parse writes
  // into the sheet made here.
  if (node->kind == Xml_Dom_NodeType_Document) {
    Ustrdict *dictionary = Ustrdict_create(nullptr);
    if (dictionary == nullptr) return Xml_Err_NoMemory;
    long err = Edr_setStringDictionary(state->document, dictionary);
    if (err != 0) {
      Ustrdict_destroy(dictionary);
      return err;
    }
    // The document owns the dictionary from now on.
    state->dictionary = nullptr;
    return newSheet(state);
  }
  if (node->kind != Xml_Dom_NodeType_ProcessingInstruction) return 0;
  const auto *pi = reinterpret_cast<const Xml_Dom_ProcessingInstruction *>(node);
  if (pi->target == nullptr || ustrcasecmpchar(pi->target, "xml-stylesheet") != 0) return 0;
  return stylesheetInstruction(state, pi);
}

int64_t Xml_Visitor_Stylesheet_open(Xml_Dom_Node **, void *) { return 0; }

int64_t Xml_Dom_Element_Visitor_inlinecss(Xml_Dom_Node **slot, void *data) {
  auto *search = static_cast<InlineSearch *>(data);
  Xml_Dom_Node *node = *slot;
  if (node->kind != Xml_Dom_NodeType_Element) return 0;
  const char16_t *name = localNameOf(node);
  if (name == nullptr || ustrcasecmp(name, search->name) != 0) return 0;
  search->error = parseInline(search->state, node);
  return kInlineFound;
}

// Passes true for dependent, which turns on the check against the document's URL.
long Xml_Stylesheet_External_parse(Xml_Context *state, const char16_t *href) {
  if (state == nullptr || href == nullptr) return 0;
  return readExternal(state, href, true);
}

long Xml_Stylesheet_External_Resource_parse(Xml_Context *state, const char *fileName) {
  WenaxContext *ctx = state->context;
  char16_t *directory =
      ctx != nullptr ? Pal_Properties_getString(ctx, ctx->properties, kXmlResourceKey, kXmlResourceDefault) : nullptr;
  if (directory == nullptr) return 0;
  char16_t *name = ustrdupchar(fileName);
  // The names are joined with no separator, so a directory set without a final "/" would run into
  // the file name: "rom:/x" gives "rom:/xdefaultxml.css".
  char16_t *href = name != nullptr ? ustrconcat(directory, name, nullptr) : nullptr;
  Pal_Mem_free(directory);
  Pal_Mem_free(name);
  if (href == nullptr) return Xml_Err_NoMemory;
  // The resource directory is not part of the document's own, so the dependent check is left out.
  long err = readExternal(state, href, false);
  Pal_Mem_free(href);
  return err;
}

int64_t Xml_Visitor_open(Xml_Dom_Node **slot, void *data) {
  auto *state = static_cast<Xml_Context *>(data);
  Xml_Dom_Node *node = *slot;
  // After a failure nothing more is built; the close steps still close what was opened.
  if (state->buildError != 0) return state->buildError;
  long err = 0;
  if (node->kind == Xml_Dom_NodeType_Element) {
    err = openElement(state, node);
  } else if (node->kind == Xml_Dom_NodeType_Text) {
    auto *text = reinterpret_cast<Xml_Dom_Text *>(node);
    if (text->text != nullptr && text->length != 0)
      err = Xml_Edr_StyledPrimitive_text(state->document, state->currentGroup, kLastChild, 0, text->text,
                                         static_cast<size_t>(text->length));
  } else if (const char *type = kindTypeName(node->kind)) {
    // Dictionary entries are added from UTF-16, so the type name is widened into a temporary copy,
    // freed whether or not the group was made.
    char16_t *name = ustrdupchar(type);
    Edr_Object *group = nullptr;
    err = name != nullptr ? openGroup(state, node, name, ustrlen(name), &group) : Xml_Err_NoMemory;
    Pal_Mem_free(name);
  }
  if (err != 0) state->buildError = err;
  return err;
}

int64_t Xml_Visitor_close(Xml_Dom_Node **slot, void *data) {
  auto *state = static_cast<Xml_Context *>(data);
  // Only the node on top of the stack closes a group. For an element with text the stack is
  // document, element: the text's close matches nothing, the element's pops it and makes the
  // document's group current again.
  if (state->openedCount == 0 || state->openedNodes[state->openedCount - 1] != *slot) return state->buildError;
  state->openedCount--;
  long err = Xml_Edr_Group_release(state);
  if (err != 0 && state->buildError == 0) state->buildError = err;
  return state->buildError;
}

long Xml_Default_processor(Xml_Context *state) {
  if (state == nullptr || state->domDocument == nullptr) return 8;
  // A sheet left from before would make the emptiness tests skip the built-in sheets.
  state->styleSheet = nullptr;
  int64_t r = Xml_Dom_Node_visit(&state->domDocument, state, Xml_Visitor_Stylesheet_visit);
  if (r != 0) return static_cast<long>(r);
  // The document node always leaves a sheet behind, so emptiness, not NULL, is the usual sign that
  // no instruction supplied any styles.
  if (state->styleSheet == nullptr || Edr_StyleSheet_isEmpty(state->styleSheet))
    Xml_Stylesheet_External_Resource_parse(state, kDefaultSheet);
  Xml_Dom_Node_visit(&state->domDocument, state, Xml_Visitor_Stylesheet_open);
  state->buildError = 0;
  state->openedCount = 0;
  r = Xml_Edr_build(state->domDocument, state, Xml_Visitor_open, Xml_Visitor_close);
  // The recorded error is the first one of the build, so it takes precedence over the walk's own
  // result.
  return state->buildError != 0 ? state->buildError : static_cast<long>(r);
}
