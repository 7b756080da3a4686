// Small helpers shared by the readers of the settings, theme, styles and numbering parts: tag ids of the
// element and its parent, attribute values and string copies on the engine heap.
#pragma once

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/wordml.h"

#include "ooxml/drml_parser.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/veneers.h"
#include "url/url.h"
#include "text/uconv.h"

#include <climits>
#include <cstring>

namespace wordml_ml {

inline Ooxml_TagId tagOf(Drml_Parser *frame, uint32_t ns, const char *local) {
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  return ooxml != nullptr ? Wordml_tagId(ooxml->dictionaries, ns, local) : Ooxml_TagId_None;
}

inline Ooxml_TagId wTag(Drml_Parser *frame, const char *local) { return tagOf(frame, Ooxml_Ns_WordMain, local); }

inline Ooxml_TagId parentTag(Drml_Parser *frame) {
  Drml_Parser *parent = Drml_Parser_parent(frame);
  return parent != nullptr ? Drml_Parser_tagId(parent) : Ooxml_TagId_None;
}

inline Ooxml_TagId grandparentTag(Drml_Parser *frame) {
  Drml_Parser *parent = Drml_Parser_parent(frame);
  return parent != nullptr ? parentTag(parent) : Ooxml_TagId_None;
}

// Whether the element's parent is the WordprocessingML element of that local name.
inline bool parentIs(Drml_Parser *frame, const char *local) {
  Ooxml_TagId want = wTag(frame, local);
  return want != Ooxml_TagId_None && parentTag(frame) == want;
}

inline bool isW(Drml_Parser *frame, const char *local) {
  Ooxml_TagId want = wTag(frame, local);
  return want != Ooxml_TagId_None && Drml_Parser_tagId(frame) == want;
}

inline bool hasAttributes(const char **attributes) { return attributes != nullptr && attributes[0] != nullptr; }

inline const char *attr(const char **attributes, const char *name) {
  return attributes != nullptr ? Document_getAttribute(name, attributes) : nullptr;
}

// A copy on the engine heap; NULL when text is NULL or memory runs out (told apart by the caller).
inline char *copyString(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = Pal_strlen(text);
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

// Replaces *slot with a copy of text: 0, or 1 when memory runs out (the slot then keeps its old text).
inline long replaceString(char **slot, const char *text) {
  char *copy = nullptr;
  if (text != nullptr && (copy = copyString(text)) == nullptr) return Wordml_Err_NoMemory;
  Pal_Mem_free(*slot);
  *slot = copy;
  return 0;
}

inline int32_t readInt(const char *text) { return static_cast<int32_t>(Pal_strtol(text, nullptr, 0)); }

// A decimal attribute, clamped to 32 bits; 0 when absent.
inline int32_t readDecimal(const char *text) {
  if (text == nullptr) return 0;
  long value = Pal_strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// One row of a reader's node: namespace, local name, handlers and the child node (NULL stays).
struct Row {
  uint32_t ns;
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  Drml_Parser_TableNode *child;
};

// Fills a node from rows, leaving out names the dictionaries lack, and moves the cursor on.
inline long fillNode(WordmlGlobalUserData *global, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                     const Row *rows, size_t count, int64_t userDataSize) {
  if (node == nullptr || rowCursor == nullptr || *rowCursor == nullptr || global == nullptr ||
      global->ooxmlContext == nullptr)
    return Wordml_Err_BadArgument;
  const Ooxml_TagNameList *dictionaries = global->ooxmlContext->dictionaries;
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  for (size_t i = 0; i < count; i++) {
    Ooxml_TagId tag = Wordml_tagId(dictionaries, rows[i].ns, rows[i].local);
    if (tag == Ooxml_TagId_None) continue;
    row->tagId = tag;
    row->start = rows[i].start;
    row->end = rows[i].end;
    row->child = rows[i].child;
    row++;
  }
  node->userDataSize = userDataSize;
  node->charData = nullptr;
  node->rowCount = row - first;
  node->rows = first;
  *rowCursor = row;
  return 0;
}

// The link URL of a target and a location within it, both 8-bit (UTF-8) pieces: the target alone, "#" and
// the location alone, or target "#" location. NULL when memory runs out.
inline Url *linkUrl(const char *target, int32_t targetLength, const char *location, int32_t locationLength) {
  size_t t = target != nullptr && targetLength > 0 ? static_cast<size_t>(targetLength) : 0;
  size_t l = location != nullptr && locationLength > 0 ? static_cast<size_t>(locationLength) : 0;
  bool fragment = location != nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(t + l + 2));
  if (text == nullptr) return nullptr;
  if (t > 0) std::memcpy(text, target, t);
  size_t n = t;
  if (fragment) text[n++] = '#';
  if (l > 0) std::memcpy(text + n, location, l);
  text[n + l] = 0;
  Url *url = Url_createFromUtf8(text);
  Pal_Mem_free(text);
  return url;
}

inline WordmlGlobalUserData *globalOf(Drml_Parser *frame) {
  return static_cast<WordmlGlobalUserData *>(Drml_Parser_globalUserData(frame));
}

inline WordmlInfo *infoOf(Drml_Parser *frame) {
  WordmlGlobalUserData *global = globalOf(frame);
  return global != nullptr ? global->info : nullptr;
}

// UTF-8 text of the document in UTF-16, as Uconv_toUnicodeN gives it: on the stack when it is short, as the
// text of most runs and most font names are, else on the engine heap.
class Utf16Text {
 public:
  Utf16Text() = default;
  Utf16Text(const Utf16Text &) = delete;
  Utf16Text &operator=(const Utf16Text &) = delete;
  ~Utf16Text() { Pal_Mem_free(heap_); }
  long convert(const char *text, size_t length, WenaxContext *ctx) {
    long err = 0;
    // A UTF-8 byte never gives more than one UTF-16 unit, so the text and its terminator fit.
    if (text != nullptr && length < kLocal) {
      err = Uconv_toUnicodeNBuf(text, length, local_, sizeof local_, Uconv_Utf8, ctx);
      text_ = local_;
    } else {
      err = Uconv_toUnicodeN(text, length, &heap_, Uconv_Utf8, ctx);
      text_ = heap_;
    }
    if (err != 0) return err;
    length_ = 0;
    while (text_[length_] != 0) length_++;
    return 0;
  }
  // Up to the first terminator.
  char16_t *text() const { return text_; }
  size_t length() const { return length_; }

 private:
  static constexpr size_t kLocal = 256;
  char16_t local_[kLocal];
  char16_t *heap_ = nullptr;
  char16_t *text_ = nullptr;
  size_t length_ = 0;
};

}  // namespace wordml_ml
