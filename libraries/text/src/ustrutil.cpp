// String utilities: element and keyword lists, extraction, replacing, white space, decimal
// parsing, escapes, dumps and the marker texts of formatting codes.
#include "text/ustrutil.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <cstring>

namespace {

// The operations the list, extraction and replacing functions need of one kind of string.
struct Wide {
  using Char = char16_t;
  static size_t length(const Char *s) { return ustrlen(s); }
  static const Char *find(const Char *s, const Char *sub) { return ustrstr(s, sub); }
};
// Lengths and offsets from this variant count bytes, so the char versions of the functions below
// report byte positions, not character positions.
struct Narrow {
  using Char = char;
  static size_t length(const Char *s) { return Pal_strlen(s); }
  static const Char *find(const Char *s, const Char *sub) { return Pal_strstr(s, sub); }
};

// Takes a count of units, not bytes. Callers add the unit for the terminator themselves.
template <class T>
typename T::Char *allocate(size_t units) {
  return static_cast<typename T::Char *>(Pal_Mem_malloc(units * sizeof(typename T::Char)));
}

// Builds a new string from up to three pieces.
template <class T>
typename T::Char *join(const typename T::Char *a, size_t na, const typename T::Char *b, size_t nb,
                       const typename T::Char *c, size_t nc) {
  // Even three empty pieces allocate one unit, so an empty result is a valid empty string and
  // nullptr is left to mean that memory ran out.
  auto *out = allocate<T>(na + nb + nc + 1);
  if (out == nullptr) return nullptr;
  // A piece with length 0 may come with a null pointer, as many callers here pass it. memcpy must
  // not be given one even for zero bytes, hence the tests.
  if (na != 0) std::memcpy(out, a, na * sizeof(*out));
  if (nb != 0) std::memcpy(out + na, b, nb * sizeof(*out));
  if (nc != 0) std::memcpy(out + na + nb, c, nc * sizeof(*out));
  out[na + nb + nc] = 0;
  return out;
}

// Counts separators plus one, so empty elements count too: "a,,b" with "," gives 3 and an empty
// string gives 1. An empty separator is turned away first, because the search would then stop
// advancing.
template <class T>
int countElements(const typename T::Char *s, const typename T::Char *sep) {
  if (s == nullptr || sep == nullptr || sep[0] == 0) return 0;
  size_t sepLen = T::length(sep);
  int count = 1;
  for (const typename T::Char *p = T::find(s, sep); p != nullptr; p = T::find(p + sepLen, sep)) ++count;
  return count;
}

// The element that number i addresses: [start, end), and whether a separator follows it.
struct Element {
  size_t start;
  size_t end;
  // Also true when i lies past the end of the list, since locate() then settles on the last
  // element.
  bool last;
};

// Skips i separators and then looks for the one that closes the element. An index past the end
// yields the last element and a negative one the first. For "a,bc,d" and i = 1 the result is start
// 2, end 4, last false. The separator must not be empty, which the callers check beforehand.
Element locate(const char16_t *s, const char16_t *sep, int i) {
  size_t sepLen = ustrlen(sep);
  size_t start = 0;
  for (int k = 0; k < i; ++k) {
    const char16_t *p = ustrstr(s + start, sep);
    if (p == nullptr) break;
    start = static_cast<size_t>(p - s) + sepLen;
  }
  const char16_t *p = ustrstr(s + start, sep);
  if (p == nullptr) return Element{start, ustrlen(s), true};
  return Element{start, static_cast<size_t>(p - s), false};
}

bool isSpace8(char c) { return pal_ctype::is(static_cast<signed char>(c), pal_ctype::kSpace); }
// The range test comes first so that only ASCII units reach the table. Wider spaces such as U+00A0
// therefore count as ordinary text.
bool isSpace16(char16_t u) { return u <= 0x7E && pal_ctype::is(u, pal_ctype::kSpace); }
bool isHex16(char16_t u) { return u <= 0x7E && pal_ctype::is(u, pal_ctype::kHex); }
bool isCollapsible(char16_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r'; }
bool isNewLine(char c) { return c == '\r' || c == '\n'; }

// Expects a hex digit, which the callers have tested already. Other characters fall through to the
// last line and give a meaningless number.
int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Finds the text after the first occurrence of start, up to the first unit that is one of stops or
// to the end of the string. With "k=v;x", start "=" and stops ";" it gives first 2, end 3 and
// piece "v". A null or empty start begins at offset 0, and null stops run to the terminator. Note
// that start is matched as a whole string while stops is a set of single units.
template <class T>
int extractPiece(const typename T::Char *s, const typename T::Char *start, const typename T::Char *stops, int *first,
                 int *end, typename T::Char **piece) {
  // The outputs are reset before anything can fail, so a return of 0 leaves -1, -1 and nullptr
  // behind.
  if (first != nullptr) *first = -1;
  if (end != nullptr) *end = -1;
  if (piece != nullptr) *piece = nullptr;
  if (s == nullptr || (first == nullptr && end == nullptr && piece == nullptr)) return 0;
  size_t from = 0;
  if (start != nullptr && start[0] != 0) {
    const typename T::Char *p = T::find(s, start);
    if (p == nullptr) return 0;
    from = static_cast<size_t>(p - s) + T::length(start);
  }
  size_t to = from;
  for (; s[to] != 0; ++to) {
    bool stop = false;
    for (const typename T::Char *q = stops; q != nullptr && *q != 0; ++q) {
      if (*q == s[to]) {
        stop = true;
        break;
      }
    }
    if (stop) break;
  }
  // The piece is made before the offsets are stored. If its allocation fails, the offsets keep
  // their -1 and agree with the returned 0.
  if (piece != nullptr) {
    *piece = join<T>(s + from, to - from, nullptr, 0, nullptr, 0);
    if (*piece == nullptr) return 0;
  }
  if (first != nullptr) *first = static_cast<int>(from);
  if (end != nullptr) *end = static_cast<int>(to);
  return 1;
}

// Works in two passes: the first counts the matches to size the result exactly, the second copies.
// Matches are taken from left to right without overlap, and inserted text is not searched again
// because the search stays in s. A null or empty repl deletes the matches.
template <class T>
typename T::Char *replaceAll(const typename T::Char *s, const typename T::Char *pattern, const typename T::Char *repl) {
  if (s == nullptr) return nullptr;
  size_t len = T::length(s);
  size_t patLen = pattern != nullptr ? T::length(pattern) : 0;
  // With an empty pattern the loops below would not advance, so the result is a plain copy.
  if (patLen == 0) return join<T>(s, len, nullptr, 0, nullptr, 0);
  size_t replLen = repl != nullptr ? T::length(repl) : 0;
  size_t count = 0;
  for (const typename T::Char *p = T::find(s, pattern); p != nullptr; p = T::find(p + patLen, pattern)) ++count;
  // Replacing "X" by "--" in "aXbX" needs 4 - 2 * 1 + 2 * 2 + 1 = 7 units. The subtraction cannot
  // go below zero, as matches do not overlap. Both loops must step over matches in the same way,
  // or this size would no longer fit the copy.
  auto *out = allocate<T>(len - count * patLen + count * replLen + 1);
  if (out == nullptr) return nullptr;
  typename T::Char *o = out;
  const typename T::Char *from = s;
  for (const typename T::Char *p = T::find(s, pattern); p != nullptr; p = T::find(from, pattern)) {
    size_t keep = static_cast<size_t>(p - from);
    std::memcpy(o, from, keep * sizeof(*o));
    o += keep;
    if (replLen != 0) std::memcpy(o, repl, replLen * sizeof(*o));
    o += replLen;
    from = p + patLen;
  }
  size_t rest = len - static_cast<size_t>(from - s);
  std::memcpy(o, from, rest * sizeof(*o));
  o[rest] = 0;
  return out;
}

// Parses ASCII digits; limit16 stops at the digit that would carry the value past 65535.
int parseDecimal(const char16_t *first, const char16_t *last, const char16_t **end, bool negativeAllowed, bool limit16,
                 int64_t *value) {
  const char16_t *p = first;
  // A null last means the text ends at its terminator; otherwise the text ends at last, and a
  // terminator is not looked for.
  auto atEnd = [&](const char16_t *q) { return last != nullptr ? q >= last : *q == 0; };
  bool negative = false;
  if (negativeAllowed && !atEnd(p) && *p == '-') {
    negative = true;
    ++p;
  }
  uint32_t v = 0;
  int digits = 0;
  while (!atEnd(p) && *p >= '0' && *p <= '9') {
    uint32_t next = v * 10 + static_cast<uint32_t>(*p - '0');
    // The comparison is made in 64 bits before v is updated. For "65536" v is 6553 when the final
    // 6 arrives, 65536 exceeds 0xFFFF, and p stays on that digit.
    if (limit16 && static_cast<uint64_t>(v) * 10 + static_cast<uint32_t>(*p - '0') > 0xFFFF) break;
    v = next;
    ++digits;
    ++p;
  }
  // Set on failure as well, so a caller can see where parsing stopped.
  if (end != nullptr) *end = p;
  // The digits must fill the whole text: "12a", a lone "-" and an empty text all fail. A digit
  // refused by limit16 fails here too, because p is then short of the end.
  if (digits == 0 || !atEnd(p)) return 0;
  *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return 1;
}

}  // namespace

// ---- Element and keyword lists ------------------------------------------------------------

int Ustring_elements(const char16_t *s, const char16_t *sep) { return countElements<Wide>(s, sep); }

int Ustring_strElements(const char *s8, const char *sep8) { return countElements<Narrow>(s8, sep8); }

// The caller owns the returned copy. Because locate() clamps the index, an i past the end returns
// the last element rather than nullptr.
char16_t *Ustring_elementAt(const char16_t *s, const char16_t *sep, int i) {
  if (s == nullptr || sep == nullptr || sep[0] == 0) return nullptr;
  Element e = locate(s, sep, i);
  return join<Wide>(s + e.start, e.end - e.start, nullptr, 0, nullptr, 0);
}

// Keeps everything before and after the element, separators included, and puts item between. An
// index past the end replaces the last element.
char16_t *Ustring_replaceAt(const char16_t *s, const char16_t *item, const char16_t *sep, int i) {
  if (s == nullptr || sep == nullptr || sep[0] == 0) return nullptr;
  Element e = locate(s, sep, i);
  size_t len = ustrlen(s);
  return join<Wide>(s, e.start, item, ustrlen(item), s + e.end, len - e.end);
}

// Puts item before element i. An index of 0 or less goes to the front, and one past the end
// appends.
char16_t *Ustring_insertAt(const char16_t *s, const char16_t *item, const char16_t *sep, int i) {
  if (s == nullptr || sep == nullptr || sep[0] == 0) return nullptr;
  size_t len = ustrlen(s);
  size_t itemLen = ustrlen(item);
  size_t sepLen = ustrlen(sep);
  // An empty list becomes just the item. Adding a separator here would produce a second, empty
  // element.
  if (len == 0) return join<Wide>(item, itemLen, nullptr, 0, nullptr, 0);
  if (i <= 0) return join<Wide>(item, itemLen, sep, sepLen, s, len);
  // The new text goes in after the end of the element before position i, ahead of its separator.
  // Inserting "x" at 1 into "a,b" copies "a", then ",x", then the old ",b". Four pieces are
  // needed, one more than join() takes, so the copying is done by hand.
  Element e = locate(s, sep, i - 1);
  auto *out = allocate<Wide>(len + sepLen + itemLen + 1);
  if (out == nullptr) return nullptr;
  std::memcpy(out, s, e.end * sizeof(char16_t));
  std::memcpy(out + e.end, sep, sepLen * sizeof(char16_t));
  std::memcpy(out + e.end + sepLen, item, itemLen * sizeof(char16_t));
  std::memcpy(out + e.end + sepLen + itemLen, s + e.end, (len - e.end) * sizeof(char16_t));
  out[len + sepLen + itemLen] = 0;
  return out;
}

// Removes the element with one neighbouring separator: the one after it where there is one,
// otherwise the one before. From "a,b,c", index 1 cuts offsets 2 to 4 and leaves "a,c", while
// index 2 cuts 3 to 5 and leaves "a,b". Removing the only element gives an empty string, not
// nullptr.
char16_t *Ustring_removeAt(const char16_t *s, const char16_t *sep, int i) {
  if (s == nullptr || sep == nullptr || sep[0] == 0) return nullptr;
  size_t len = ustrlen(s);
  size_t sepLen = ustrlen(sep);
  Element e = locate(s, sep, i);
  size_t cutFrom = e.start;
  size_t cutTo = e.end;
  if (!e.last) {
    cutTo += sepLen;
  } else if (e.start >= sepLen) {
    // The last element takes the separator before it, so no empty element is left behind.
    cutFrom -= sepLen;
  }
  return join<Wide>(s, cutFrom, s + cutTo, len - cutTo, nullptr, 0);
}

// The list is a row of terminated strings closed by an empty one, so the data must end with two
// zero bytes. An empty key is refused because it could only match that closing string. The
// comparison is for the whole string, and the first match wins.
int Ustring_findString(const char *list8, const char *key8) {
  if (list8 == nullptr || key8 == nullptr || key8[0] == 0) return -1;
  int index = 0;
  for (const char *p = list8; *p != 0; p += Pal_strlen(p) + 1, ++index) {
    if (Pal_strcmp(p, key8) == 0) return index;
  }
  return -1;
}

// Walks the same kind of list as Ustring_findString() and returns a pointer into it, which the
// caller must not free.
const char *Ustring_nthString(const char *list8, int i) {
  if (list8 == nullptr || i < 0) return nullptr;
  const char *p = list8;
  for (int k = 0; k < i; ++k) {
    if (*p == 0) return nullptr;
    p += Pal_strlen(p) + 1;
  }
  // Running into the closing empty string means that i is past the end. Index 0 is exempt, so an
  // empty list yields its empty string instead of nullptr.
  if (i > 0 && *p == 0) return nullptr;
  return p;
}

// ---- Extraction ---------------------------------------------------------------------------

int Ustring_extract(const char16_t *s, const char16_t *start, const char16_t *stops, int *first, int *end,
                    char16_t **piece) {
  return extractPiece<Wide>(s, start, stops, first, end, piece);
}

int Ustring_strextract(const char *s8, const char *start8, const char *stops8, int *first, int *end, char **piece) {
  return extractPiece<Narrow>(s8, start8, stops8, first, end, piece);
}

// Searches for the name and accepts a hit only where a declaration name can stand, then returns a
// trimmed copy of the text between the colon and the next semicolon. For "top: 4px ; left:0" and
// "top" that is "4px".
char *Ustring_cssExtract(const char *decls8, const char *name8) {
  if (decls8 == nullptr || name8 == nullptr || name8[0] == 0) return nullptr;
  size_t nameLen = Pal_strlen(name8);
  for (const char *p = Pal_strstr(decls8, name8); p != nullptr; p = Pal_strstr(p + 1, name8)) {
    // The test on both sides keeps a name from matching inside a longer one: "color" is passed
    // over in "background-color" because of the hyphen before it. The start of the string is
    // tested first, so p[-1] is not read there.
    bool startsWell = p == decls8 || p[-1] == ';' || isSpace8(p[-1]);
    char after = p[nameLen];
    if (!startsWell || (after != ':' && !isSpace8(after))) continue;
    // The colon must belong to this declaration.
    const char *q = p + nameLen;
    while (*q != 0 && *q != ':' && *q != ';') ++q;
    if (*q != ':') return nullptr;
    ++q;
    while (*q != 0 && isSpace8(*q)) ++q;
    const char *valueEnd = q;
    while (*valueEnd != 0 && *valueEnd != ';') ++valueEnd;
    while (valueEnd > q && isSpace8(valueEnd[-1])) --valueEnd;
    if (valueEnd == q) return nullptr;
    return join<Narrow>(q, static_cast<size_t>(valueEnd - q), nullptr, 0, nullptr, 0);
  }
  return nullptr;
}

int Ustring_strGetEmail(const char *s8, const char **addr, int *addrLen, const char **name, int *nameLen) {
  if (addr != nullptr) *addr = nullptr;
  if (addrLen != nullptr) *addrLen = 0;
  if (name != nullptr) *name = nullptr;
  if (nameLen != nullptr) *nameLen = 0;
  if (s8 == nullptr || s8[0] == 0) return 0;
  static constexpr const char kDelimiters[] = "()<>,;:\\\"[] ";
  static constexpr const char kTrimming[] = "()<>,;:\\\"[] \t'|-+!#$%*{}_?`~=";
  // Searching a string for character 0 finds its terminator, so the end of the text has to be
  // ruled out explicitly.
  auto isDelimiter = [](char c) { return c != 0 && Pal_strchr(kDelimiters, c) != nullptr; };
  auto isTrimming = [](char c) { return c != 0 && Pal_strchr(kTrimming, c) != nullptr; };

  // The address grows outwards from the first '@' in both directions until a delimiter or an end
  // of the string. Later '@' signs are not tried.
  const char *at = Pal_strchr(s8, '@');
  const char *local = nullptr;
  const char *domainEnd = nullptr;
  if (at != nullptr) {
    local = at;
    while (local > s8 && !isDelimiter(local[-1])) --local;
    domainEnd = at + 1;
    while (*domainEnd != 0 && !isDelimiter(*domainEnd)) ++domainEnd;
  }
  // At least one character is required on each side of the '@'.
  bool found = local != nullptr && local < at && domainEnd > at + 1;
  if (found) {
    if (addr != nullptr) *addr = local;
    if (addrLen != nullptr) *addrLen = static_cast<int>(domainEnd - local);
  }
  if (name != nullptr) {
    const char *from = s8;
    // The name is what precedes the address, or the whole text if no address was found. It can
    // therefore be set even when the function returns 0.
    const char *to = found ? local : s8 + Pal_strlen(s8);
    while (from < to && isTrimming(*from)) ++from;
    while (to > from && isTrimming(to[-1])) --to;
    if (to > from) {
      *name = from;
      if (nameLen != nullptr) *nameLen = static_cast<int>(to - from);
    }
  }
  return found ? 1 : 0;
}

// ---- Replacing ------------------------------------------------------------------------------

char16_t *Ustring_replace(const char16_t *s, const char16_t *pattern, const char16_t *repl) {
  return replaceAll<Wide>(s, pattern, repl);
}

char *Ustring_strReplace(const char *s8, const char *pattern8, const char *repl8) {
  return replaceAll<Narrow>(s8, pattern8, repl8);
}

// ---- White space ------------------------------------------------------------------------------

char16_t *Ustring_strdupTrimWhitespace(const char16_t *s) {
  if (s == nullptr) return nullptr;
  size_t from = 0;
  size_t to = ustrlen(s);
  while (from < to && isSpace16(s[from])) ++from;
  while (to > from && isSpace16(s[to - 1])) --to;
  return join<Wide>(s + from, to - from, nullptr, 0, nullptr, 0);
}

// Trims in place by writing a new terminator, so the buffer must be writable. The result may point
// past the start of the buffer; an owner has to keep the original pointer for freeing.
char *Ustring_charTrimWhitespace(char *s8) {
  if (s8 == nullptr) return nullptr;
  while (*s8 != 0 && isSpace8(*s8)) ++s8;
  size_t n = Pal_strlen(s8);
  while (n > 0 && isSpace8(s8[n - 1])) --n;
  s8[n] = 0;
  return s8;
}

// Reads at most n bytes and stops early at a terminator, so the source need not be terminated if
// it holds n bytes.
char *Ustring_charStrndupTrimWhitespace(const char *s8, size_t n) {
  if (s8 == nullptr) return nullptr;
  size_t to = 0;
  while (to < n && s8[to] != 0) ++to;
  size_t from = 0;
  while (from < to && isSpace8(s8[from])) ++from;
  while (to > from && isSpace8(s8[to - 1])) --to;
  return join<Narrow>(s8 + from, to - from, nullptr, 0, nullptr, 0);
}

char *Ustring_charStrdupTrimWhitespace(const char *s8) {
  if (s8 == nullptr) return nullptr;
  return Ustring_charStrndupTrimWhitespace(s8, Pal_strlen(s8));
}

// Removes one matching pair of quotes, with the white space outside and inside it. Like the
// trimming it builds on, it edits the buffer and may return a pointer into its middle.
char *Ustring_charTrimQuotePairs(char *s8) {
  if (s8 == nullptr) return nullptr;
  s8 = Ustring_charTrimWhitespace(s8);
  size_t n = Pal_strlen(s8);
  // The length test keeps a lone quote from being taken as both opening and closing.
  if (n >= 2 && (s8[0] == '\'' || s8[0] == '"') && s8[n - 1] == s8[0]) {
    s8[n - 1] = 0;
    s8 = Ustring_charTrimWhitespace(s8 + 1);
  }
  return s8;
}

// Copies up to n units with each run of white space turned into one space and none at either end.
// A count of 0 or less gives an empty string.
char16_t *Ustring_strndupStripWhitespace(const char16_t *s, int n) {
  if (s == nullptr) return nullptr;
  size_t limit = 0;
  // A count beyond the string stops at its terminator.
  while (static_cast<int>(limit) < n && s[limit] != 0) ++limit;
  auto *out = allocate<Wide>(limit + 1);
  if (out == nullptr) return nullptr;
  size_t k = 0;
  bool pendingSpace = false;
  for (size_t i = 0; i < limit; ++i) {
    if (isSpace16(s[i])) {
      // The space is only noted here and written when the next visible unit arrives. With k still
      // 0 nothing is noted, which drops leading space; trailing space is dropped because no unit
      // follows to write it.
      pendingSpace = k > 0;
      continue;
    }
    if (pendingSpace) out[k++] = ' ';
    pendingSpace = false;
    out[k++] = s[i];
  }
  out[k] = 0;
  auto *shrunk = static_cast<char16_t *>(Pal_Mem_realloc(out, (k + 1) * sizeof(char16_t)));
  // If shrinking fails, the larger block is still valid and is returned instead.
  return shrunk != nullptr ? shrunk : out;
}

int Ustring_getSpaceCount(const char *s8) {
  int n = 0;
  while (s8[n] == ' ') ++n;
  return n;
}

// Accepts spaces, CR and LF only, so a tab makes the answer 0. An empty string gives 1.
int Ustring_isOnlyWhitespace(const char *s8) {
  for (; *s8 != 0; ++s8) {
    if (*s8 != ' ' && !isNewLine(*s8)) return 0;
  }
  return 1;
}

// Counts characters rather than line breaks: a CR LF pair adds 2.
int Ustring_getNewLineCount(const char *s8) {
  int n = 0;
  while (isNewLine(s8[n])) ++n;
  return n;
}

int Ustring_getWhitespaceCount(const char *s8, int *spaces) {
  int n = 0;
  int blanks = 0;
  for (; s8[n] == ' ' || isNewLine(s8[n]); ++n) {
    if (s8[n] == ' ') ++blanks;
  }
  if (spaces != nullptr) *spaces = blanks;
  return n;
}

int Ustring_getNextCharAfterWhitespace(const char *s8, int *skipped) {
  int n = Ustring_getWhitespaceCount(s8, nullptr);
  if (skipped != nullptr) *skipped = n;
  return static_cast<signed char>(s8[n]);
}

// Turns an offset in the raw text into the offset after runs of white space have collapsed to one
// unit. It subtracts every blank up to the offset that follows another blank. In "a  b" the offset
// 3 of "b" becomes 2.
int Ustring_getOffsetCompressed(const char16_t *text, int n, int offset) {
  if (n <= 1 || offset == 0) return offset;
  int last = offset < n - 1 ? offset : n - 1;
  int collapsed = 0;
  for (int j = 1; j <= last; ++j) {
    if (isCollapsible(text[j]) && isCollapsible(text[j - 1])) ++collapsed;
  }
  return offset - collapsed;
}

// Goes the other way: it counts the units that survive collapsing until number offset is reached,
// so 2 in "a  b" gives 3 again. Offsets beyond the collapsed text give the last index, and an
// empty text gives -1.
int Ustring_getOffsetUncompressed(const char16_t *text, int n, int offset) {
  if (n == 0 || offset == -1) return -1;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (!(i > 0 && isCollapsible(text[i]) && isCollapsible(text[i - 1]))) ++count;
    if (count == offset + 1) return i;
    if (i == n - 1) break;
  }
  return n - 1;
}

// ---- Decimal parsing ------------------------------------------------------------------------

int Ustring_strToU16(const char16_t *first, const char16_t *last, const char16_t **end, uint16_t *result) {
  int64_t v = 0;
  // Too large a number makes the parser fail, so the value fits 16 bits and *result is left alone
  // on failure.
  if (parseDecimal(first, last, end, false, true, &v) == 0) return 0;
  *result = static_cast<uint16_t>(v);
  return 1;
}

int Ustring_strToU32(const char16_t *first, const char16_t *last, const char16_t **end, uint32_t *result) {
  int64_t v = 0;
  if (parseDecimal(first, last, end, false, false, &v) == 0) return 0;
  *result = static_cast<uint32_t>(v);
  return 1;
}

int Ustring_strTo32(const char16_t *first, const char16_t *last, const char16_t **end, int32_t *result) {
  int64_t v = 0;
  if (parseDecimal(first, last, end, true, false, &v) == 0) return 0;
  *result = static_cast<int32_t>(static_cast<uint32_t>(v));
  return 1;
}

// ---- Escapes --------------------------------------------------------------------------------

void Ustring_Backslash_unescape(char *s8) {
  // Decoding in place works because the output is never longer than the input, so out cannot
  // overtake p.
  char *out = s8;
  for (const char *p = s8; *p != 0; ++p) {
    // A backslash at the very end has nothing to escape and is kept.
    if (*p != '\\' || p[1] == 0) {
      *out++ = *p;
      continue;
    }
    char next = p[1];
    char mapped = next == '\\'  ? '\\'
                  : next == 'n' ? '\n'
                  : next == 'r' ? '\r'
                  : next == 't' ? '\t'
                  : next == 'v' ? '\v'
                                : 0;
    // Unknown escapes keep their backslash, so "\q" stays as two characters.
    if (mapped != 0) {
      *out++ = mapped;
    } else {
      *out++ = '\\';
      *out++ = next;
    }
    // Skips the character after the backslash as well. Without this, the second of two backslashes
    // would be read as the start of another escape.
    ++p;
  }
  *out = 0;
}

// Returns a new string with esc before each target. When there is no target it returns nullptr
// rather than a copy, the same answer as for failed memory.
char *Ustring_escapeAChar(const char *s8, char esc, char target) {
  if (s8 == nullptr || s8[0] == 0) return nullptr;
  size_t len = Pal_strlen(s8);
  size_t count = 0;
  for (size_t i = 0; i < len; ++i) count += s8[i] == target ? 1 : 0;
  if (count == 0) return nullptr;
  auto *out = allocate<Narrow>(len + count + 1);
  if (out == nullptr) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < len; ++i) {
    if (s8[i] == target) out[k++] = esc;
    out[k++] = s8[i];
  }
  out[k] = 0;
  return out;
}

char *Ustring_escapeString(const char *s8, char esc, const char *set8) {
  if (s8 == nullptr || s8[0] == 0 || set8 == nullptr || set8[0] == 0) return nullptr;
  char *current = nullptr;
  // One pass per character of set8, each working on the result of the one before. The order
  // matters: if esc is itself in the set, its pass also doubles the escapes that earlier passes
  // inserted.
  for (const char *t = set8; *t != 0; ++t) {
    const char *from = current != nullptr ? current : s8;
    // Characters that do not occur are skipped here, so a nullptr from Ustring_escapeAChar() below
    // can only mean failed memory.
    if (Pal_strchr(from, *t) == nullptr) continue;
    char *next = Ustring_escapeAChar(from, esc, *t);
    // Freed only after the call, because from may point into this very string.
    Pal_Mem_free(current);
    if (next == nullptr) return nullptr;
    current = next;
  }
  // Nothing changed: the caller keeps its own string.
  return current;
}

// Decodes %XX sequences in place and joins the bytes as UTF-8 into UTF-16 units. "%C3%A9" becomes
// the single unit U+00E9. The returned pointer is s itself.
char16_t *Ustring_unEscape(char16_t *s) {
  if (s == nullptr) return nullptr;
  char16_t *in = s;
  while (*in != 0 && *in != '%') ++in;
  if (*in == 0) return s;
  char16_t *out = in;
  int pending = 0;
  uint32_t unit = 0;
  while (*in != 0) {
    // The tests run from left to right, so a terminator after '%' ends them before anything past
    // it is read.
    if (in[0] == '%' && isHex16(in[1]) && isHex16(in[2])) {
      int v = hexValue(in[1]) * 16 + hexValue(in[2]);
      // "%00" is left as text, since a zero unit would cut the string short.
      if (v != 0) {
        in += 3;
        if (pending > 0) {
          unit = ((unit << 6) | (v & 0x3F)) & 0x1FFFFF;
          if (--pending == 0) {
            // A four-byte sequence names a character beyond the BMP: write it as a surrogate pair
            // (twelve input units were consumed, so the output still trails the input).
            if (unit > 0xFFFF && unit <= 0x10FFFF) {
              *out++ = static_cast<char16_t>(0xD800 + ((unit - 0x10000) >> 10));
              *out++ = static_cast<char16_t>(0xDC00 + ((unit - 0x10000) & 0x3FF));
            } else {
              *out++ = static_cast<char16_t>(unit);
            }
          }
        } else if (v < 0x80) {
          *out++ = static_cast<char16_t>(v);
        } else {
          // Counts the one bits below the top bit, which is the number of bytes still to come.
          // 0xC3 has one, so pending is 1 and the low five bits leave unit at 3; the byte 0xA9
          // then gives 3 * 64 + 0x29 = 0xE9.
          int bit = 0x40;
          int ones = 0;
          while ((v & bit) != 0) {
            ++ones;
            bit >>= 1;
          }
          pending = ones;
          unit = static_cast<uint32_t>(v & (bit - 1));
          // A stray continuation byte is written in place; the next output overwrites it.
          if (ones == 0) *out = static_cast<char16_t>(unit);
        }
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = 0;
  return s;
}

char16_t *Ustring_unEscapeLatin(char16_t *s) { return Ustring_unEscape(s); }

// Works on bytes, so UTF-8 needs no assembling here: "%C3%A9" simply becomes its two bytes.
char *Ustring_strUnEscape(char *s8) {
  if (s8 == nullptr) return nullptr;
  char *out = s8;
  for (const char *p = s8; *p != 0;) {
    if (p[0] == '%' && pal_ctype::is(static_cast<signed char>(p[1]), pal_ctype::kHex) &&
        pal_ctype::is(static_cast<signed char>(p[2]), pal_ctype::kHex)) {
      *out++ = static_cast<char>(hexValue(p[1]) * 16 + hexValue(p[2]));
      p += 3;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
  return s8;
}

// Writes three units from the low 8 bits of unit, a space becoming "%20", and moves the cursor
// past them. The caller provides the room and the terminator.
void Ustring_doEscape(char16_t **cursor, char16_t unit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char16_t *p = *cursor;
  p[0] = '%';
  p[1] = static_cast<char16_t>(kDigits[(unit >> 4) & 0xF]);
  p[2] = static_cast<char16_t>(kDigits[unit & 0xF]);
  *cursor = p + 3;
}

char16_t *Ustring_dupEscape(const char16_t *s, char16_t unit) {
  if (s == nullptr) return nullptr;
  size_t len = ustrlen(s);
  size_t count = 0;
  for (size_t i = 0; i < len; ++i) count += s[i] == unit ? 1 : 0;
  // Each escaped unit grows from one to three, hence two extra per match.
  auto *out = allocate<Wide>(len + 2 * count + 1);
  if (out == nullptr) return nullptr;
  char16_t *p = out;
  for (size_t i = 0; i < len; ++i) {
    if (s[i] == unit) {
      Ustring_doEscape(&p, s[i]);
    } else {
      *p++ = s[i];
    }
  }
  *p = 0;
  return out;
}

char16_t *Ustring_dupEscapeMultiple(const char16_t *s, const char16_t *set) {
  if (s == nullptr || set == nullptr) return nullptr;
  size_t len = ustrlen(s);
  // Sized for the worst case of every unit being escaped, which saves a counting pass.
  auto *out = allocate<Wide>(3 * len + 1);
  if (out == nullptr) return nullptr;
  char16_t *p = out;
  for (size_t i = 0; i < len; ++i) {
    if (ustrchr(set, s[i]) != nullptr) {
      Ustring_doEscape(&p, s[i]);
    } else {
      *p++ = s[i];
    }
  }
  *p = 0;
  return out;
}

// Needs room for 2 * n + 1 units in out. The digits are lower case, unlike those of
// Ustring_doEscape().
void Ustring_escapeBytesToUnicode(const uint8_t *bytes, char16_t *out, size_t n) {
  if (bytes == nullptr || out == nullptr) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<char16_t>(kDigits[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<char16_t>(kDigits[bytes[i] & 0xF]);
  }
  out[2 * n] = 0;
}

// ---- Dumps and display helpers ----------------------------------------------------------------

void Ustring_dumpN(FILE *file, const char16_t *s, size_t n, char16_t quote) {
  if (s == nullptr) {
    ufprintfchar(file, "(null)");
    return;
  }
  for (size_t i = 0; i < n && s[i] != 0; ++i) {
    char16_t u = s[i];
    // The opening brace is written as a code itself, {7B}, so that a brace in the dump marks a
    // code. The quote unit is coded too, which lets the caller put that quote around the output.
    if (u <= 0x7E && pal_ctype::is(u, pal_ctype::kPrint) && u != '{' && u != quote) {
      ufprintfchar(file, "%c", static_cast<int>(u));
    } else {
      ufprintfchar(file, "{%02X}", static_cast<unsigned>(u));
    }
  }
}

void Ustring_dump(FILE *file, const char16_t *s, char16_t quote) {
  Ustring_dumpN(file, s, s != nullptr ? ustrlen(s) : 0, quote);
}

// The markers are string literals and must not be freed; nullptr means the code has no marker.
const char16_t *Ustring_replacementFormattingCharacter(uint32_t code) {
  switch (code) {
    case 1:
      return u"\u00AB";
    case 2:
      return u"\u00BB";
    case 3:
      return u"\u2191";
    case 9:
      return u"\u2192";
    case 11:
      return u"\u21B2";
    case 12:
      return u"\u00B7\u00B7\u00B7PageBreak\u00B7\u00B7\u00B7";
    case 14:
      return u"\u00B7\u00B7\u00B7ColumnBreak\u00B7\u00B7\u00B7";
    case 0x2029:
      return u"\u00B6";
    default:
      return nullptr;
  }
}

// Reports whether a unit falls in the block range from Hebrew through Thai, in the Hebrew and
// Arabic presentation forms or in the Hangul syllables. It looks at n units without stopping at a
// terminator, so n must not exceed the text.
int Ustring_hasTallCharacters(const char16_t *s, size_t n) {
  if (s == nullptr) return 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = s[i];
    if ((u >= 0x0590 && u <= 0x0E5B) || (u >= 0xFB1D && u <= 0xFEFC) || (u >= 0xAC00 && u <= 0xD7A3)) return 1;
  }
  return 0;
}
