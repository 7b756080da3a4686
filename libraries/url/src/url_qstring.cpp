// Query-string decoding and encoding and form escaping over 8-bit strings.
#include "url/url_qstring.h"

#include "pal/mem.h"

#include <cstring>
#include <string_view>

namespace {

// Turns a query string into a linked list of decoded name/value pairs and back, and escapes raw
// bytes for form data. The way in is a Url_QString that holds its own copy of the text; decoding
// cuts it up with fieldEnd, copies each raw name and value through decodeInto and chains the nodes
// in text order. The way out is two passes, encodedSize to measure and encodeAt to write, and both
// must be given the same predicate or the buffer will not fit. A pair's strings belong to its
// node.
constexpr char kUpperHex[] = "0123456789ABCDEF";
// The encoder's text buffer starts here and doubles until the text and its terminator fit.
constexpr size_t kEncodeInitialCapacity = 32;

// The value of a hex digit of either case. Other characters are not refused: they give some nibble, as a
// lenient decoder of hand-written queries must.
unsigned hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds 'A' onto 'a', so both give 10. The mask keeps the result to one nibble:
  // 'g' gives 16 and then 0.
  return (static_cast<unsigned>(c | 0x20) - 'a' + 10) & 0xF;
}

bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
// Even '-', '.' and '_' are escaped here, so "a-b" is written as "a%2Db". A space is dealt with
// before this test is asked.
bool keptByQuery(unsigned char c) { return isAsciiAlnum(c); }
bool keptByForm(unsigned char c) { return isAsciiAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

// Decodes src into dst, which has room for src.size() + 1 bytes.
void decodeInto(char *dst, std::string_view src) {
  size_t n = src.size(), i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    // An escape needs both digits inside src: "%41" passes because 0 + 2 < 3, while the '%' of
    // "%4" is copied as it stands.
    if (c == '%' && i + 2 < n) {
      *dst++ = static_cast<char>(hexValue(static_cast<unsigned char>(src[i + 1])) << 4 |
                                 hexValue(static_cast<unsigned char>(src[i + 2])));
      // Stepping over the whole escape keeps the '+' of "%2B" a plus; only a bare '+' turns into a
      // space.
      i += 3;
      continue;
    }
    *dst++ = c == '+' ? ' ' : static_cast<char>(c);
    ++i;
  }
  *dst = '\0';
}

// Counts what encodeAt will write, without a terminator: "a b/" takes 1 + 1 + 1 + 3 = 6 bytes.
template <class Kept>
size_t encodedSize(std::string_view src, Kept kept) {
  size_t size = 0;
  for (char ch : src) {
    unsigned char c = static_cast<unsigned char>(ch);
    size += (c == ' ' || kept(c)) ? 1 : 3;
  }
  return size;
}

// Encodes src at dst without a terminator; returns the end.
template <class Kept>
char *encodeAt(char *dst, std::string_view src, Kept kept) {
  for (char ch : src) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      *dst++ = '+';
    } else if (kept(c)) {
      *dst++ = static_cast<char>(c);
    } else {
      *dst++ = '%';
      *dst++ = kUpperHex[c >> 4];
      *dst++ = kUpperHex[c & 0xF];
    }
  }
  return dst;
}

char *copyString(const char *s) {
  size_t n = std::strlen(s);
  auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, s, n + 1);
  return copy;
}

// Decoding never lengthens the text, so one byte more than the raw size is enough. An empty raw
// text gives an empty string, not null.
char *decodedCopy(std::string_view raw) {
  auto *out = static_cast<char *>(Pal_Mem_malloc(raw.size() + 1));
  if (out != nullptr) decodeInto(out, raw);
  return out;
}

// The end of a name or value starting at from: the first delimiter, or the end of the text. A '%' and the
// two bytes after it are never delimiters.
size_t fieldEnd(std::string_view text, size_t from, std::string_view delimiters) {
  size_t i = from;
  while (i < text.size()) {
    char c = text[i];
    if (c == '%') {
      // The jump may pass the end, and then text.size() is returned. In "a%&b=1" it takes "&b"
      // along, just as decodeInto consumes those two bytes.
      i += 3;
      continue;
    }
    if (delimiters.find(c) != std::string_view::npos) return i;
    ++i;
  }
  return text.size();
}

}  // namespace

long Url_QString_create(const char *text, size_t n, Url_QString **out) {
  if (out == nullptr) return 16;
  *out = nullptr;
  // The scan stops at a zero byte or after n bytes, so text needs no terminator within n. A null
  // text makes an empty query.
  size_t length = text != nullptr ? strnlen(text, n) : 0;
  auto *qs = static_cast<Url_QString *>(Pal_Mem_calloc(1, sizeof(Url_QString)));
  if (qs == nullptr) return 1;
  qs->text = static_cast<char *>(Pal_Mem_malloc(length + 1));
  if (qs->text == nullptr) {
    Pal_Mem_free(qs);
    return 1;
  }
  if (length > 0) std::memcpy(qs->text, text, length);
  qs->text[length] = '\0';
  qs->length = length;
  *out = qs;
  return 0;
}

void Url_QString_destroy(Url_QString *qs) {
  if (qs == nullptr) return;
  Pal_Mem_free(qs->text);
  Pal_Mem_free(qs);
}

// Starts over on every call and leaves the text unchanged. "a=1&b" gives a with "1" and b with an
// empty string. If memory runs out, the pairs finished so far are returned.
Url_QString_NameValue *Url_QString_decode(Url_QString *qs) {
  if (qs == nullptr || qs->text == nullptr) return nullptr;
  std::string_view text(qs->text, static_cast<size_t>(qs->length));
  qs->position = 0;
  Url_QString_NameValue *head = nullptr;
  Url_QString_NameValue **tail = &head;
  while (qs->position < text.size()) {
    size_t p = qs->position;
    while (p < text.size() && (text[p] == '&' || text[p] == '=' || text[p] == '?')) ++p;
    size_t nameEnd = fieldEnd(text, p, "&?=");
    bool hasValue = nameEnd < text.size() && text[nameEnd] == '=';
    std::string_view rawName = text.substr(p, nameEnd - p);
    p = nameEnd < text.size() ? nameEnd + 1 : text.size();
    std::string_view rawValue;
    if (hasValue) {
      // '=' is no delimiter inside a value, so "a=b=c" gives the value "b=c".
      size_t valueEnd = fieldEnd(text, p, "&?");
      rawValue = text.substr(p, valueEnd - p);
      p = valueEnd < text.size() ? valueEnd + 1 : text.size();
    }
    qs->position = p;
    // Leading delimiters are already skipped, so an empty name means the text is used up, as at
    // the end of "a=1&&".
    if (rawName.empty()) break;
    char *name = decodedCopy(rawName);
    char *value = name != nullptr ? decodedCopy(rawValue) : nullptr;
    if (value == nullptr) {
      Pal_Mem_free(name);
      break;
    }
    // A name that decodes to nothing ("%00") ends the list as an empty one does.
    Url_QString_NameValue *node = Url_QString_NameValue_create(name, value);
    // The strings need no freeing here, because the create call takes them over even when it
    // fails.
    if (node == nullptr) break;
    *tail = node;
    tail = &node->next;
  }
  return head;
}

Url_QString *Url_QString_encode(const Url_QString_NameValue *list) {
  if (list == nullptr) return nullptr;
  size_t needed = 0;
  for (const Url_QString_NameValue *n = list; n != nullptr; n = n->next) {
    needed += encodedSize(n->name != nullptr ? n->name : "", keptByQuery);
    // For the single pair a=1 this makes 1 + 1 + 2 = 4, which is exactly "a=1" and its terminator.
    needed += encodedSize(n->value != nullptr ? n->value : "", keptByQuery) + 2;  // '=' and '&'
  }
  // The last '&' is dropped and the terminator takes its place.
  size_t capacity = kEncodeInitialCapacity;
  while (capacity < needed) {
    // Doubling past this point would wrap around to a small capacity.
    if (capacity > SIZE_MAX / 2) return nullptr;
    capacity *= 2;
  }
  auto *text = static_cast<char *>(Pal_Mem_malloc(capacity));
  if (text == nullptr) return nullptr;
  char *at = text;
  for (const Url_QString_NameValue *n = list; n != nullptr; n = n->next) {
    at = encodeAt(at, n->name != nullptr ? n->name : "", keptByQuery);
    *at++ = '=';
    at = encodeAt(at, n->value != nullptr ? n->value : "", keptByQuery);
    if (n->next != nullptr) *at++ = '&';
  }
  *at = '\0';
  auto *qs = static_cast<Url_QString *>(Pal_Mem_calloc(1, sizeof(Url_QString)));
  if (qs == nullptr) {
    Pal_Mem_free(text);
    return nullptr;
  }
  qs->text = text;
  qs->length = static_cast<uint64_t>(at - text);
  return qs;
}

// Owns both strings from the call on, whatever the outcome, so a caller must not free them after a
// null result. A null value is accepted and kept.
Url_QString_NameValue *Url_QString_NameValue_create(char *name, char *value) {
  if (name == nullptr || name[0] == '\0') {
    Pal_Mem_free(name);
    Pal_Mem_free(value);
    return nullptr;
  }
  auto *node = static_cast<Url_QString_NameValue *>(Pal_Mem_calloc(1, sizeof(Url_QString_NameValue)));
  if (node == nullptr) {
    Pal_Mem_free(name);
    Pal_Mem_free(value);
    return nullptr;
  }
  node->name = name;
  node->value = value;
  return node;
}

Url_QString_NameValue *Url_QString_NameValue_createConst(const char *name, const char *value) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  char *nameCopy = copyString(name);
  if (nameCopy == nullptr) return nullptr;
  char *valueCopy = nullptr;
  if (value != nullptr) {
    valueCopy = copyString(value);
    if (valueCopy == nullptr) {
      Pal_Mem_free(nameCopy);
      return nullptr;
    }
  }
  return Url_QString_NameValue_create(nameCopy, valueCopy);
}

void Url_QString_NameValue_destroy(Url_QString_NameValue *list) {
  while (list != nullptr) {
    // The link has to be read before its node is freed.
    Url_QString_NameValue *next = list->next;
    Pal_Mem_free(list->name);
    Pal_Mem_free(list->value);
    Pal_Mem_free(list);
    list = next;
  }
}

// dst needs room for n + 1 bytes. A decoded "%00" puts a zero byte in the middle of the result.
void Url_QString_doDecoding_N(char *dst, const char *src, size_t n) {
  if (dst == nullptr || src == nullptr) return;
  decodeInto(dst, std::string_view(src, n));
}

// dst needs up to 3 * n + 1 bytes, as every byte may become an escape.
void Url_QString_doEncoding_N(char *dst, const char *src, size_t n) {
  if (dst == nullptr || src == nullptr) return;
  *encodeAt(dst, std::string_view(src, n), keptByQuery) = '\0';
}

char *Url_escape_chars(const char *bytes, int64_t length) {
  // Tested before bytes, so a null pointer with no length still gives an allocated empty string.
  if (length <= 0) {
    auto *empty = static_cast<char *>(Pal_Mem_malloc(1));
    if (empty != nullptr) empty[0] = '\0';
    return empty;
  }
  // The bound keeps 3 * length + 1 within size_t.
  if (bytes == nullptr || static_cast<uint64_t>(length) > (SIZE_MAX - 1) / 3) return nullptr;
  std::string_view src(bytes, static_cast<size_t>(length));
  auto *out = static_cast<char *>(Pal_Mem_malloc(encodedSize(src, keptByForm) + 1));
  if (out == nullptr) return nullptr;
  *encodeAt(out, src, keptByForm) = '\0';
  return out;
}
