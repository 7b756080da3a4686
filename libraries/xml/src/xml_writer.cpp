// The streaming XML writer: output to a part or a file window, the element and namespace stacks, empty
// tags and escaping.
#include "xml/xml_writer.h"

#include "fs/file.h"
#include "pal/error.h"
#include "pal/format.h"
#include "pal/mem.h"
#include "pal/stack.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "xml_escape.h"

#include <atomic>
#include <cstring>
#include <string_view>

namespace {

// The XML namespace is bound to "xml" in every document; its declaration is never written.
constexpr const char *kXmlNamespaceUri = "http://www.w3.org/XML/1998/namespace";
// The window borrowed from a file at a time.
constexpr size_t kFileWindow = 4096;
// Bytes gathered before they go to a part, so that escaped text is not handed over entity by entity.
constexpr size_t kPartStage = 1024;
// Prefixes made for attributes whose namespace is bound only as the default: "ns0", "ns1" and so on.
constexpr const char *kGeneratedPrefix = "ns";
constexpr size_t kGeneratedPrefixSize = 16;

std::atomic<XmlWriter_PartWriteFn> installedPartWriter{nullptr};

struct Declaration {
  char *prefix;  // NULL for the default namespace
  char *uri;
  bool madeForAttribute;  // a prefix the writer made; elements keep the caller's own declarations
};

struct Element {
  char *name;
  const Declaration *declaration;  // the declaration that supplied the prefix, or NULL
  int32_t namespaceDepth;          // the pending index when the element started
  int32_t hasContent;
};

struct FileOutput {
  File *file;
  uint8_t *window;
  uint32_t filled;
  uint32_t size;
};

}  // namespace

struct XmlWriter {
  WenaxContext *ctx;
  int32_t pendingIndex;  // declarations at this index of the namespace stack and above are not yet written
  int32_t startTagOpen;
  Stack *elements;
  Stack *namespaces;
  FileOutput *fileOutput;
  Opc_Part *partOutput;
  XmlWriter_PartWriteFn partWrite;
  long outputError;  // the first error of the part or file; once set, nothing more is written
  size_t staged;
  char stage[kPartStage];
};

namespace {

int32_t stackSize(Stack *stack) { return static_cast<int32_t>(List_getSize(stack)); }

void freeDeclaration(Declaration *d) {
  if (d == nullptr) return;
  Pal_Mem_free(d->prefix);
  Pal_Mem_free(d->uri);
  Pal_Mem_free(d);
}

void freeElement(Element *e) {
  if (e == nullptr) return;
  Pal_Mem_free(e->name);
  Pal_Mem_free(e);
}

long pushDeclaration(XmlWriter *w, const char *uri, const char *prefix, Declaration **out) {
  auto *d = static_cast<Declaration *>(Pal_Mem_calloc(1, sizeof(Declaration)));
  if (d == nullptr) return pal_err::kNoMemory;
  d->uri = Ustring_strdup(uri);
  if (prefix != nullptr) d->prefix = Ustring_strdup(prefix);
  if (d->uri == nullptr || (prefix != nullptr && d->prefix == nullptr) || Stack_push(w->namespaces, d) == nullptr) {
    freeDeclaration(d);
    return pal_err::kNoMemory;
  }
  if (out != nullptr) *out = d;
  return 0;
}

long flushStage(XmlWriter *w) {
  if (w->partOutput == nullptr || w->staged == 0) return w->outputError;
  size_t n = w->staged;
  w->staged = 0;
  if (w->outputError == 0) w->outputError = w->partWrite(w->partOutput, w->stage, n);
  return w->outputError;
}

long putFile(XmlWriter *w, const char *data, size_t n) {
  FileOutput *f = w->fileOutput;
  while (n > 0) {
    if (f->window == nullptr) {
      size_t room = 0;
      long err = File_write(f->file, kFileWindow, &f->window, &room);
      if (err == 0 && room == 0) {
        // A window with no room would never let the text through.
        File_writeDone(f->file, 0);
        err = pal_err::kBadState;
      }
      if (err != 0) {
        f->window = nullptr;
        return err;
      }
      f->filled = 0;
      f->size = static_cast<uint32_t>(room < kFileWindow ? room : kFileWindow);
    }
    size_t take = f->size - f->filled;
    if (take > n) take = n;
    std::memcpy(f->window + f->filled, data, take);
    f->filled += static_cast<uint32_t>(take);
    data += take;
    n -= take;
    if (f->filled == f->size) {
      long err = File_writeDone(f->file, f->filled);
      f->window = nullptr;
      f->filled = 0;
      if (err != 0) return err;
    }
  }
  return 0;
}

// Appends bytes to the output; the part's stage is handed over when full and at the end of every
// operation (finish).
long put(XmlWriter *w, const char *data, size_t n) {
  if (w->outputError != 0) return w->outputError;
  if (w->fileOutput != nullptr) {
    w->outputError = putFile(w, data, n);
    return w->outputError;
  }
  while (n > 0) {
    if (w->staged == kPartStage) {
      if (long err = flushStage(w)) return err;
    }
    size_t take = kPartStage - w->staged;
    if (take > n) take = n;
    std::memcpy(w->stage + w->staged, data, take);
    w->staged += take;
    data += take;
    n -= take;
  }
  return 0;
}

long put(XmlWriter *w, std::string_view s) { return put(w, s.data(), s.size()); }

long putEscaped(XmlWriter *w, const char *text, size_t n, xml_escape::Mode mode) {
  return xml_escape::escape(text, n, mode, [w](const char *p, size_t len) { return put(w, p, len); });
}

long putEscaped(XmlWriter *w, const char *text, xml_escape::Mode mode) { return putEscaped(w, text, SIZE_MAX, mode); }

// Ends an operation: what is staged goes to the part, and the operation's own error wins over a later one.
long finish(XmlWriter *w, long err) {
  long flushed = flushStage(w);
  return err != 0 ? err : flushed;
}

long closeStartTag(XmlWriter *w) {
  if (w->startTagOpen == 0) return 0;
  w->startTagOpen = 0;
  w->pendingIndex = stackSize(w->namespaces);
  return put(w, ">");
}

bool samePrefix(const Declaration *a, const Declaration *b) {
  if (a->prefix == nullptr || b->prefix == nullptr) return a->prefix == b->prefix;
  return Pal_strcmp(a->prefix, b->prefix) == 0;
}

// The innermost declaration of the URI whose prefix no inner declaration has bound to another URI: an
// outer prefix that is shadowed would put the name in the wrong namespace. A prefix made for attributes
// serves only when the caller's declarations do not.
const Declaration *findDeclaration(XmlWriter *w, const char *uri) {
  int32_t size = stackSize(w->namespaces);
  const Declaration *made = nullptr;
  for (int32_t i = size - 1; i >= 0; --i) {
    auto *d = static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, i));
    if (Pal_strcmp(d->uri, uri) != 0) continue;
    bool shadowed = false;
    for (int32_t j = i + 1; j < size && !shadowed; ++j)
      shadowed = samePrefix(d, static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, j)));
    if (shadowed) continue;
    if (!d->madeForAttribute) return d;
    if (made == nullptr) made = d;
  }
  return made;
}

// The innermost usable declaration of the URI that binds a prefix: an attribute without a prefix is in no
// namespace, whatever the default namespace is.
const Declaration *findPrefixedDeclaration(XmlWriter *w, const char *uri) {
  int32_t size = stackSize(w->namespaces);
  for (int32_t i = size - 1; i >= 0; --i) {
    auto *d = static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, i));
    if (d->prefix == nullptr || Pal_strcmp(d->uri, uri) != 0) continue;
    bool shadowed = false;
    for (int32_t j = i + 1; j < size && !shadowed; ++j)
      shadowed = samePrefix(d, static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, j)));
    if (!shadowed) return d;
  }
  return nullptr;
}

bool prefixInScope(XmlWriter *w, const char *prefix) {
  for (int32_t i = 0, n = stackSize(w->namespaces); i < n; ++i) {
    auto *d = static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, i));
    if (d->prefix != nullptr && Pal_strcmp(d->prefix, prefix) == 0) return true;
  }
  return false;
}

long writeDeclaration(XmlWriter *w, const Declaration *d) {
  long err = put(w, d->prefix != nullptr ? " xmlns:" : " xmlns");
  if (err == 0 && d->prefix != nullptr) err = put(w, d->prefix);
  if (err == 0) err = put(w, "=\"");
  if (err == 0) err = putEscaped(w, d->uri, xml_escape::Mode::Attribute);
  if (err == 0) err = put(w, "\"");
  return err;
}

long writeName(XmlWriter *w, const Declaration *d, const char *name) {
  long err = 0;
  if (d != nullptr && d->prefix != nullptr) {
    err = put(w, d->prefix);
    if (err == 0) err = put(w, ":");
  }
  if (err == 0) err = put(w, name);
  return err;
}

long startElement(XmlWriter *w, const char *namespaceURI, const char *name) {
  const Declaration *d = nullptr;
  if (namespaceURI != nullptr) {
    d = findDeclaration(w, namespaceURI);
    if (d == nullptr) return XmlWriter_Err_UndeclaredNamespace;
  }
  // The entry is made and pushed before anything is written, so that running out of memory leaves no
  // half tag behind.
  auto *e = static_cast<Element *>(Pal_Mem_calloc(1, sizeof(Element)));
  if (e == nullptr) return pal_err::kNoMemory;
  e->name = Ustring_strdup(name);
  auto *parent = static_cast<Element *>(Stack_peek(w->elements));
  if (e->name == nullptr || Stack_push(w->elements, e) == nullptr) {
    freeElement(e);
    return pal_err::kNoMemory;
  }
  e->declaration = d;

  if (parent != nullptr) parent->hasContent = 1;
  long err = closeStartTag(w);
  e->namespaceDepth = w->pendingIndex;
  if (err == 0) err = put(w, "<");
  if (err == 0) err = writeName(w, d, name);
  if (err == 0) w->startTagOpen = 1;
  for (int32_t i = w->pendingIndex, n = stackSize(w->namespaces); err == 0 && i < n; ++i)
    err = writeDeclaration(w, static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, i)));
  if (err != 0) freeElement(static_cast<Element *>(Stack_pop(w->elements)));
  return err;
}

// A declaration goes into the open start tag, or waits for the next one. A start tag may bind a prefix
// only once: the same binding again is dropped, another URI for it is refused (16), since a repeated
// xmlns attribute would make the document malformed.
long declare(XmlWriter *w, const char *uri, const char *prefix) {
  auto *top = static_cast<const Element *>(Stack_peek(w->elements));
  int32_t sameTag = w->startTagOpen != 0 && top != nullptr ? top->namespaceDepth : w->pendingIndex;
  const Declaration probe{const_cast<char *>(prefix), nullptr, false};
  for (int32_t i = sameTag, n = stackSize(w->namespaces); i < n; ++i) {
    auto *d = static_cast<const Declaration *>(Stack_getByIndex(w->namespaces, i));
    if (!samePrefix(d, &probe)) continue;
    return Pal_strcmp(d->uri, uri) == 0 ? 0 : pal_err::kBadArgument;
  }
  Declaration *d = nullptr;
  long err = pushDeclaration(w, uri, prefix, &d);
  if (err == 0 && w->startTagOpen != 0) err = writeDeclaration(w, d);
  return err;
}

long create(WenaxContext *ctx, XmlWriter **out, XmlWriter **made) {
  *made = nullptr;
  auto *w = static_cast<XmlWriter *>(Pal_Mem_calloc(1, sizeof(XmlWriter)));
  if (w == nullptr) return pal_err::kNoMemory;
  w->ctx = ctx;
  w->elements = Stack_create();
  w->namespaces = Stack_create();
  if (w->elements == nullptr || w->namespaces == nullptr || pushDeclaration(w, kXmlNamespaceUri, "xml", nullptr) != 0) {
    XmlWriter_destroy(w);
    return pal_err::kNoMemory;
  }
  w->pendingIndex = 1;  // the "xml" declaration counts as written
  *made = w;
  *out = w;
  return 0;
}

}  // namespace

void XmlWriter_installPartWriter(XmlWriter_PartWriteFn write) { installedPartWriter.store(write); }

long XmlWriter_createFromOpcPart(WenaxContext *ctx, Opc_Part *part, XmlWriter **out) {
  if (out != nullptr) *out = nullptr;
  if (part == nullptr || out == nullptr) return pal_err::kBadArgument;
  XmlWriter_PartWriteFn write = installedPartWriter.load();
  if (write == nullptr) return XmlWriter_Err_NoPartWriter;
  XmlWriter *w = nullptr;
  long err = create(ctx, out, &w);
  if (err != 0) return err;
  w->partOutput = part;
  w->partWrite = write;
  return 0;
}

long XmlWriter_createFromFile(WenaxContext *ctx, File *file, XmlWriter **out) {
  if (out != nullptr) *out = nullptr;
  if (file == nullptr || out == nullptr) return pal_err::kBadArgument;
  auto *f = static_cast<FileOutput *>(Pal_Mem_calloc(1, sizeof(FileOutput)));
  if (f == nullptr) return pal_err::kNoMemory;
  f->file = file;
  XmlWriter *w = nullptr;
  long err = create(ctx, out, &w);
  if (err != 0) {
    Pal_Mem_free(f);
    return err;
  }
  w->fileOutput = f;
  return 0;
}

long XmlWriter_destroy(XmlWriter *w) {
  if (w == nullptr) return 0;
  long err = flushStage(w);
  if (w->fileOutput != nullptr) {
    if (w->fileOutput->window != nullptr) {
      long done = File_writeDone(w->fileOutput->file, w->fileOutput->filled);
      if (err == 0) err = done;
    }
    Pal_Mem_free(w->fileOutput);
  }
  if (w->elements != nullptr) {
    while (auto *e = static_cast<Element *>(Stack_pop(w->elements))) freeElement(e);
    Stack_destroy(w->elements);
  }
  if (w->namespaces != nullptr) {
    while (auto *d = static_cast<Declaration *>(Stack_pop(w->namespaces))) freeDeclaration(d);
    Stack_destroy(w->namespaces);
  }
  Pal_Mem_free(w);
  return err;
}

long XmlWriter_startDocument(XmlWriter *w, const char *version, const char *encoding, const char *standalone) {
  if (w == nullptr) return pal_err::kBadArgument;
  long err = closeStartTag(w);
  if (err == 0) err = put(w, "<?xml version=\"");
  if (err == 0) err = putEscaped(w, version != nullptr ? version : "1.0", xml_escape::Mode::Attribute);
  if (err == 0) err = put(w, "\" encoding=\"");
  if (err == 0) err = putEscaped(w, encoding != nullptr ? encoding : "UTF-8", xml_escape::Mode::Attribute);
  if (err == 0 && standalone != nullptr) {
    err = put(w, "\" standalone=\"");
    if (err == 0) err = putEscaped(w, standalone, xml_escape::Mode::Attribute);
  }
  if (err == 0) err = put(w, "\"?>\r\n");
  return finish(w, err);
}

long XmlWriter_endDocument(XmlWriter *w) {
  if (w == nullptr) return pal_err::kBadArgument;
  long first = 0;
  while (Stack_peek(w->elements) != nullptr) {
    long err = XmlWriter_endElement(w);
    if (first == 0) first = err;
  }
  return first;
}

long XmlWriter_startElementNS(XmlWriter *w, const char *namespaceURI, const char *localName) {
  if (w == nullptr || localName == nullptr) return pal_err::kBadArgument;
  return finish(w, startElement(w, namespaceURI, localName));
}

long XmlWriter_startElement(XmlWriter *w, const char *name) {
  if (w == nullptr || name == nullptr) return pal_err::kBadArgument;
  return finish(w, startElement(w, nullptr, name));
}

long XmlWriter_endElement(XmlWriter *w) {
  if (w == nullptr) return pal_err::kBadArgument;
  auto *e = static_cast<Element *>(Stack_pop(w->elements));
  if (e == nullptr) return XmlWriter_Err_NoOpenElement;
  long err = 0;
  if (w->startTagOpen != 0) {
    err = put(w, e->hasContent != 0 ? ">" : "/>");
    w->startTagOpen = 0;
    w->pendingIndex = stackSize(w->namespaces);
  }
  if (err == 0 && e->hasContent != 0) {
    err = put(w, "</");
    if (err == 0) err = writeName(w, e->declaration, e->name);
    if (err == 0) err = put(w, ">");
  }
  // The declarations go only after the end tag, which may still need the prefix of one of them.
  while (stackSize(w->namespaces) > e->namespaceDepth)
    freeDeclaration(static_cast<Declaration *>(Stack_pop(w->namespaces)));
  w->pendingIndex = e->namespaceDepth;
  freeElement(e);
  return finish(w, err);
}

long XmlWriter_namespace(XmlWriter *w, const char *uri, const char *prefix) {
  if (w == nullptr || uri == nullptr || prefix == nullptr || prefix[0] == '\0') return pal_err::kBadArgument;
  return finish(w, declare(w, uri, prefix));
}

long XmlWriter_defaultNamespace(XmlWriter *w, const char *uri) {
  if (w == nullptr || uri == nullptr) return pal_err::kBadArgument;
  return finish(w, declare(w, uri, nullptr));
}

long XmlWriter_attribute(XmlWriter *w, const char *name, const char *value) {
  if (w == nullptr || name == nullptr || value == nullptr) return pal_err::kBadArgument;
  if (w->startTagOpen == 0) return XmlWriter_Err_NoOpenStartTag;
  long err = put(w, " ");
  if (err == 0) err = put(w, name);
  if (err == 0) err = put(w, "=\"");
  if (err == 0) err = putEscaped(w, value, xml_escape::Mode::Attribute);
  if (err == 0) err = put(w, "\"");
  return finish(w, err);
}

long XmlWriter_attributes(XmlWriter *w, const char *const *pairs) {
  if (w == nullptr || pairs == nullptr) return pal_err::kBadArgument;
  if (w->startTagOpen == 0) return XmlWriter_Err_NoOpenStartTag;
  for (; pairs[0] != nullptr; pairs += 2) {
    if (long err = XmlWriter_attribute(w, pairs[0], pairs[1])) return err;
  }
  return 0;
}

long XmlWriter_attributeNS(XmlWriter *w, const char *namespaceURI, const char *localName, const char *value) {
  if (w == nullptr || namespaceURI == nullptr || localName == nullptr || value == nullptr) return pal_err::kBadArgument;
  if (w->startTagOpen == 0) return XmlWriter_Err_NoOpenStartTag;
  const Declaration *d = findPrefixedDeclaration(w, namespaceURI);
  if (d == nullptr) {
    if (findDeclaration(w, namespaceURI) == nullptr) return XmlWriter_Err_UndeclaredNamespace;
    // Bound only as the default namespace, which attributes do not take: the URI gets a prefix of its own in
    // this start tag, one that no declaration in scope uses, so no other name changes namespace.
    char prefix[kGeneratedPrefixSize];
    for (uint32_t n = 0;; ++n) {
      str_format(prefix, sizeof prefix, "%s%u", kGeneratedPrefix, static_cast<unsigned>(n));
      if (!prefixInScope(w, prefix)) break;
    }
    Declaration *made = nullptr;
    long err = pushDeclaration(w, namespaceURI, prefix, &made);
    if (err == 0) made->madeForAttribute = true;
    if (err == 0) err = writeDeclaration(w, made);
    if (err != 0) return finish(w, err);
    d = made;
  }
  long err = put(w, " ");
  if (err == 0) err = writeName(w, d, localName);
  if (err == 0) err = put(w, "=\"");
  if (err == 0) err = putEscaped(w, value, xml_escape::Mode::Attribute);
  if (err == 0) err = put(w, "\"");
  return finish(w, err);
}

long XmlWriter_characters(XmlWriter *w, const char *text, size_t length) {
  if (w == nullptr || text == nullptr) return pal_err::kBadArgument;
  auto *top = static_cast<Element *>(Stack_peek(w->elements));
  if (top != nullptr) top->hasContent = 1;
  long err = closeStartTag(w);
  if (err == 0) err = putEscaped(w, text, length, xml_escape::Mode::Text);
  return finish(w, err);
}

long XmlWriter_text(XmlWriter *w, const char *text) {
  if (w == nullptr || text == nullptr) return pal_err::kBadArgument;
  auto *top = static_cast<Element *>(Stack_peek(w->elements));
  if (top != nullptr) top->hasContent = 1;
  long err = closeStartTag(w);
  if (err == 0) err = putEscaped(w, text, xml_escape::Mode::Raw);
  return finish(w, err);
}
