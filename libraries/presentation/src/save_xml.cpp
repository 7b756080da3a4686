// Kept XML parts of the PPTX save: a part read into a tag-id node tree with the byte ranges of its large
// elements, printed back with every untouched range copied from the source bytes, and subtrees printed as
// strings.
#include "presentation/pptx_save.h"

#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "text/uconv.h"
#include "text/ustrbuffer.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <cstring>

namespace {

constexpr long kBadArgument = 16;
constexpr long kNoMemory = 1;
constexpr size_t kChunk = 512;
// The first buffer of a whole part: its stated size, but no more than this before the bytes are there.
constexpr size_t kFirstBuffer = size_t{1} << 24;
constexpr const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

bool isInternalName(const char *name) {
  return std::strcmp(name, NodeMngr_srcRefName) == 0 || std::strcmp(name, Ppml_Save_Xml_verbatimName) == 0;
}

// Hands the element to the node-tree parser without the attributes that steer the printer: a part that
// carried them would otherwise have bytes copied from anywhere, or text of its choosing, written for it.
void startElement(void *userData, const char *name, const char **attributes) {
  auto *data = static_cast<XMLParserData *>(userData);
  size_t count = 0;
  bool internal = false;
  for (; attributes != nullptr && attributes[count] != nullptr; count += 2)
    if (isInternalName(attributes[count])) internal = true;
  if (!internal) {
    XmlParser_parserElementStart(userData, name, attributes);
    return;
  }
  auto *kept = static_cast<const char **>(Pal_Mem_malloc((count + 1) * sizeof(const char *)));
  if (kept == nullptr) {
    if (data->error == 0) data->error = kNoMemory;
    return;
  }
  size_t n = 0;
  for (size_t i = 0; i < count; i += 2) {
    if (isInternalName(attributes[i])) continue;
    kept[n++] = attributes[i];
    kept[n++] = attributes[i + 1];
  }
  kept[n] = nullptr;
  XmlParser_parserElementStart(userData, name, kept);
  Pal_Mem_free(kept);
}

// Where printed text goes: the open target part, or a text buffer when one is given.
struct Sink {
  Opc_Part *part;
  Utf8buffer *buffer;

  long write(const char *text, size_t length) {
    if (length == 0) return 0;
    if (buffer != nullptr) {
      // The buffer counts in 32 bits; longer texts go in pieces.
      while (length > 0) {
        size_t piece = length > 0x40000000 ? 0x40000000 : length;
        long err = Utf8buffer_append(buffer, text, static_cast<int32_t>(piece));
        if (err != 0) return err;
        text += piece;
        length -= piece;
      }
      return 0;
    }
    return Opc_Part_write(part, text, length);
  }
};

// The bytes of the source part that ranges point into; none when a range could not be copied faithfully.
struct Source {
  const char *bytes;
  size_t length;
};

long writeText(Sink &sink, const char *text) { return sink.write(text, std::strlen(text)); }

long writeTextLen(Sink &sink, const char *text, size_t length) { return sink.write(text, length); }

// The four markup characters become references; the control characters XML 1.0 cannot carry (all below 0x20
// but tab, line feed and carriage return) are left out, since no reader would take the part with them.
long writeTextEscaped(Sink &sink, const char *text, size_t length) {
  size_t run = 0;
  for (size_t i = 0; i < length; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    const char *reference = nullptr;
    switch (c) {
      case '"':
        reference = "&quot;";
        break;
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      default:
        break;
    }
    bool forbidden = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (reference == nullptr && !forbidden) continue;
    long err = writeTextLen(sink, text + run, i - run);
    if (err == 0 && reference != nullptr) err = writeText(sink, reference);
    if (err != 0) return err;
    run = i + 1;
  }
  return writeTextLen(sink, text + run, length - run);
}

// A hexadecimal number of at least one digit that fits 64 bits, read up to the stop character or the end.
bool readHex(const char *&p, char stop, uint64_t *value) {
  *value = 0;
  const char *start = p;
  for (; *p != '\0' && *p != stop; p++) {
    char c = *p;
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    if (*value >> 60 != 0) return false;
    *value = *value << 4 | digit;
  }
  return p != start;
}

// Reads "offset-length" and says whether the range lies inside the source; 0x8104 for any other text.
long readSourceRange(const char *value, const Source &source, size_t *offset, size_t *length, bool *inside) {
  const char *p = value;
  uint64_t start = 0, count = 0;
  if (!readHex(p, '-', &start) || *p != '-') return Ppml_Err_SaveState;
  p++;
  if (!readHex(p, '\0', &count) || *p != '\0') return Ppml_Err_SaveState;
  *inside = start <= source.length && count <= source.length - start;
  *offset = static_cast<size_t>(start);
  *length = static_cast<size_t>(count);
  return 0;
}

long copyRange(Sink &sink, const Source &source, size_t offset, size_t length) {
  const char *p = source.bytes + offset;
  while (length > 0) {
    size_t piece = length < kChunk ? length : kChunk;
    long err = writeTextLen(sink, p, piece);
    if (err != 0) return err;
    p += piece;
    length -= piece;
  }
  return 0;
}

// The element's name with the prefix the part binds to its namespace.
long writeQualifiedName(Sink &sink, const NodeMngr_Node *node, const Ooxml_Context *context, char **prefixes) {
  uint32_t tagId = node->tagId;
  if (tagId > 0x22FFFFFF) return Ppml_Err_SaveState;
  uint32_t ns = Ooxml_TagId_namespaceOf(tagId);
  uint32_t position = Ooxml_TagId_positionOf(tagId);
  const Ooxml_TagNameList &names = context->dictionaries[ns];
  if (names.names == nullptr || position >= names.count) return Ppml_Err_SaveState;
  long err = 0;
  const char *prefix = prefixes[ns];
  if (prefix != nullptr && prefix[0] != '\0') {
    err = writeText(sink, prefix);
    if (err == 0) err = writeText(sink, ":");
  }
  if (err == 0) err = writeText(sink, names.names[position]);
  return err;
}

// Writes the node's start tag and text; *open tells whether children and an end tag follow.
long writeStart(Sink &sink, const NodeMngr_Node *node, const Ooxml_Context *context, char **prefixes, bool *open) {
  *open = false;
  long err = writeText(sink, "<");
  if (err == 0) err = writeQualifiedName(sink, node, context, prefixes);
  for (uint32_t i = 0; err == 0 && i < node->attributeCount; i++) {
    const char *name = node->attributes[2 * i];
    const char *value = node->attributes[2 * i + 1];
    // The printer's own attributes are no part of the element.
    if (name == nullptr || isInternalName(name)) continue;
    err = writeText(sink, " ");
    if (err == 0) err = writeText(sink, name);
    if (err == 0) err = writeText(sink, "=\"");
    if (err == 0 && value != nullptr) err = writeTextEscaped(sink, value, std::strlen(value));
    if (err == 0) err = writeText(sink, "\"");
  }
  if (err != 0) return err;
  bool hasText = node->text != nullptr && node->textLength != 0;
  if (!hasText && node->childCount == 0) return writeText(sink, "/>");
  err = writeText(sink, ">");
  if (err == 0 && hasText) err = writeTextEscaped(sink, node->text, node->textLength);
  *open = err == 0;
  return err;
}

long writeEnd(Sink &sink, const NodeMngr_Node *node, const Ooxml_Context *context, char **prefixes) {
  long err = writeText(sink, "</");
  if (err == 0) err = writeQualifiedName(sink, node, context, prefixes);
  if (err == 0) err = writeText(sink, ">");
  return err;
}

// A node written whole without looking inside: its verbatim text, or its untouched source range. *done
// tells whether it was.
long writeWhole(Sink &sink, const Source *source, const NodeMngr_Node *node, bool *done) {
  *done = false;
  const char *verbatim = NodeMngr_findXmlAttrValue(Ppml_Save_Xml_verbatimName, node);
  if (verbatim != nullptr && verbatim[0] != '\0') {
    *done = true;
    return writeText(sink, verbatim);
  }
  if (source == nullptr) return 0;
  const char *range = NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, node);
  if (range == nullptr) return 0;
  size_t offset = 0, length = 0;
  bool inside = false;
  long err = readSourceRange(range, *source, &offset, &length, &inside);
  // A range outside the bytes at hand is not this part's: the node is written from the tree instead.
  if (err != 0 || !inside) return err;
  *done = true;
  return copyRange(sink, *source, offset, length);
}

struct Frame {
  const NodeMngr_Node *node;
  uint32_t next;
};

// One subtree, without recursion: trees may nest as deep as the parser allows, deeper than a worker's stack.
long dumpNode(Sink &sink, const Source *source, const NodeMngr_Node *node, const Ooxml_Context *context,
              char **prefixes) {
  if (node == nullptr) return 0;
  Frame *stack = nullptr;
  uint32_t depth = 0, capacity = 0;
  long err = 0;
  const NodeMngr_Node *pending = node;
  for (;;) {
    if (pending != nullptr) {
      bool done = false;
      err = writeWhole(sink, source, pending, &done);
      bool open = false;
      if (err == 0 && !done) err = writeStart(sink, pending, context, prefixes, &open);
      if (err != 0) break;
      if (open) {
        if (depth == capacity) {
          uint32_t grown = capacity == 0 ? 32 : capacity * 2;
          auto *bigger = static_cast<Frame *>(Pal_Mem_realloc(stack, grown * sizeof(Frame)));
          if (bigger == nullptr) {
            err = kNoMemory;
            break;
          }
          stack = bigger;
          capacity = grown;
        }
        stack[depth++] = {pending, 0};
      }
      pending = nullptr;
    }
    if (depth == 0) break;
    Frame &top = stack[depth - 1];
    if (top.next < top.node->childCount) {
      pending = top.node->children[top.next++];
      continue;
    }
    err = writeEnd(sink, top.node, context, prefixes);
    if (err != 0) break;
    depth--;
  }
  Pal_Mem_free(stack);
  return err;
}

bool startsWith(const char *bytes, size_t length, const char *prefix) {
  size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(bytes, prefix, n) == 0;
}

bool equalsIgnoringCase(const char *a, size_t length, const char *b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; i++) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Whether ranges of the source may be copied into a UTF-8 part as they are: the part must be UTF-8 itself
// and may not declare entities of its own, which the copied text would name without the declaration that
// defines them.
bool rangesUsable(const char *bytes, size_t length) {
  size_t probe = length < 4 ? length : 4;
  for (size_t i = 0; i < probe; i++)
    if (bytes[i] == '\0') return false;
  if (startsWith(bytes, length, "\xFE\xFF") || startsWith(bytes, length, "\xFF\xFE")) return false;
  size_t at = startsWith(bytes, length, "\xEF\xBB\xBF") ? 3 : 0;
  const char *text = bytes + at;
  size_t rest = length - at;
  if (startsWith(text, rest, "<?xml")) {
    const char *end = static_cast<const char *>(std::memchr(text, '>', rest));
    size_t declaration = end != nullptr ? static_cast<size_t>(end - text) : rest;
    const char *key = nullptr;
    for (size_t i = 0; i + 8 <= declaration; i++) {
      if (std::memcmp(text + i, "encoding", 8) == 0) {
        key = text + i + 8;
        break;
      }
    }
    if (key != nullptr) {
      const char *limit = text + declaration;
      while (key < limit && (*key == ' ' || *key == '=' || *key == '\t' || *key == '\r' || *key == '\n')) key++;
      if (key < limit && (*key == '"' || *key == '\'')) {
        char quote = *key++;
        const char *close = key;
        while (close < limit && *close != quote) close++;
        size_t n = static_cast<size_t>(close - key);
        if (!equalsIgnoringCase(key, n, "utf-8") && !equalsIgnoringCase(key, n, "utf8")) return false;
      }
    }
  }
  for (size_t i = 0; i + 9 <= length; i++)
    if (bytes[i] == '<' && std::memcmp(bytes + i, "<!DOCTYPE", 9) == 0) return false;
  return true;
}

// The whole part in one buffer, however its size was given.
long readWhole(Opc_Part *part, char **bytes, size_t *length) {
  *bytes = nullptr;
  *length = 0;
  size_t capacity = Opc_Part_getSize(part);
  if (capacity == 0) capacity = kChunk;
  if (capacity > kFirstBuffer) capacity = kFirstBuffer;
  auto *buffer = static_cast<char *>(Pal_Mem_malloc(capacity));
  if (buffer == nullptr) return kNoMemory;
  size_t used = 0;
  for (;;) {
    if (used == capacity) {
      size_t grown = capacity * 2;
      auto *bigger = grown > capacity ? static_cast<char *>(Pal_Mem_realloc(buffer, grown)) : nullptr;
      if (bigger == nullptr) {
        Pal_Mem_free(buffer);
        return kNoMemory;
      }
      buffer = bigger;
      capacity = grown;
    }
    size_t got = 0;
    long err = Opc_Part_read(part, buffer + used, capacity - used, &got);
    if (err != 0) {
      Pal_Mem_free(buffer);
      return err;
    }
    if (got == 0) break;
    used += got;
  }
  *bytes = buffer;
  *length = used;
  return 0;
}

}  // namespace

long Ppml_Save_Xml_parsePart(const char16_t *partName, Ooxml_Context *context, XMLParserData *data) {
  if (partName == nullptr || context == nullptr || data == nullptr) return kBadArgument;
  if (!XmlParser_createParserData(data, context->dictionaries)) return kNoMemory;
  Opc_Part *part = nullptr;
  long err = Opc_Part_open(context->package, partName, &part);
  if (err != 0) return err;
  XML_Parser parser = nullptr;
  if (Ooxml_Parser_create(data, nullptr, &parser) != 0) {
    Opc_Part_close(part);
    return kNoMemory;
  }
  XML_SetElementHandler(parser, startElement, XmlParser_parserElementEnd);
  XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
  XmlParser_storeOffsets(data, parser);
  char chunk[kChunk];
  for (;;) {
    size_t got = 0;
    err = Opc_Part_read(part, chunk, sizeof chunk, &got);
    if (err != 0) break;
    bool final = got < sizeof chunk;
    // A part of a multiple of the chunk size ends with an empty final chunk.
    if (XML_Parse(parser, chunk, static_cast<int>(got), final ? 1 : 0) != XML_STATUS_OK) {
      err = data->error != 0 ? data->error : Ppml_Err_XmlParse;
      break;
    }
    // The handlers stop building at their first error, but the parser does not stop for them.
    if (data->error != 0) {
      err = data->error;
      break;
    }
    if (final) break;
  }
  XmlParser_storeOffsets(data, nullptr);
  Ooxml_Parser_destroy(parser);
  long closed = Opc_Part_close(part);
  return err != 0 ? err : closed;
}

long Ppml_Save_Xml_print(const char16_t *srcPartName, const char16_t *dstPartName, NodeMngr_Node *root, Opc *dstPackage,
                         Ooxml_Context *context, char **prefixTable) {
  if (srcPartName == nullptr || dstPackage == nullptr || context == nullptr || prefixTable == nullptr)
    return kBadArgument;
  Opc_Part *target = nullptr;
  long err = Opc_Part_create(dstPackage, dstPartName, &target);
  if (err != 0) return err;
  Opc_Part *part = nullptr;
  err = Opc_Part_open(context->package, srcPartName, &part);
  char *bytes = nullptr;
  size_t length = 0;
  if (err == 0) err = readWhole(part, &bytes, &length);
  if (err == 0) {
    Sink sink{target, nullptr};
    Source source{bytes, length};
    err = writeText(sink, kDeclaration);
    if (err == 0) err = dumpNode(sink, rangesUsable(bytes, length) ? &source : nullptr, root, context, prefixTable);
  }
  Pal_Mem_free(bytes);
  long closed = part != nullptr ? Opc_Part_close(part) : 0;
  if (err == 0) err = closed;
  closed = Opc_Part_close(target);
  return err != 0 ? err : closed;
}

long Ppml_Save_Xml_toString(NodeMngr_Node *node, char16_t **text, Ooxml_Context *context, char **prefixTable) {
  if (text == nullptr) return kBadArgument;
  *text = nullptr;
  if (context == nullptr || prefixTable == nullptr) return kBadArgument;
  Utf8buffer buffer;
  Utf8buffer_initialise(&buffer);
  Sink sink{nullptr, &buffer};
  long err = dumpNode(sink, nullptr, node, context, prefixTable);
  if (err == 0) {
    if (buffer.text == nullptr || buffer.text[0] == '\0') {
      *text = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
      if (*text == nullptr) err = kNoMemory;
    } else {
      err = Uconv_toUnicode(buffer.text, text, Uconv_Utf8, context->context);
    }
  }
  Utf8buffer_finalise(&buffer);
  return err;
}
