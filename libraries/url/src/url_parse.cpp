// Parsing URL text into segments, the creators built on it, and typed input with its percent-encoding.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <cstring>

using namespace url_internal;

namespace {

// Frees a URL under construction unless it is handed over.
class Building {
 public:
  explicit Building(Url *url) : url_(url) {}
  // Every early return in the creators relies on this to free the partly built URL. The pointer
  // may be NULL, which Url_destroy accepts.
  ~Building() { Url_destroy(url_); }
  Building(const Building &) = delete;
  Building &operator=(const Building &) = delete;
  Url *get() const { return url_; }
  Url *release() {
    Url *u = url_;
    // Leaves the destructor nothing to free, as the caller now owns the URL.
    url_ = nullptr;
    return u;
  }

 private:
  Url *url_;
};

bool startsWith(const char16_t *s, size_t n, const char16_t *prefix) {
  size_t k = ustrlen(prefix);
  // The length is tested first, so memcmp stays within the text. The comparison is exact, so
  // letter case matters.
  return n >= k && std::memcmp(s, prefix, k * sizeof(char16_t)) == 0;
}

// Units that cannot appear in a scheme: before one of them a ':' belongs to the path.
bool endsSchemeSearch(char16_t c) {
  switch (c) {
    case '/':
    case '?':
    case '#':
    case '=':
    case '(':
    case ')':
    case ';':
    case ' ':
      return true;
    default:
      return c > 255;
  }
}

// The row of a known scheme spelt s[0..n) in any case, or 23.
uint32_t schemeIndexOf(const char16_t *s, size_t n) {
  for (uint32_t row = 1; row < Url_Scheme_Other; ++row) {
    // Comparing lengths first keeps "http" from matching the row of a longer name that begins with
    // it, such as "https".
    if (Url_knownSchemes[row].length == n && ustrncasecmp(s, Url_knownSchemes[row].name, n) == 0) return row;
  }
  return Url_Scheme_Other;
}

bool isHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void appendEscape(Wide &w, uint32_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // High digit first, in upper case: byte 0xC3 becomes "%C3".
  char16_t esc[3] = {'%', static_cast<char16_t>(kDigits[(byte >> 4) & 0xF]),
                     static_cast<char16_t>(kDigits[byte & 0xF])};
  w.append(esc, 3);
}

bool encodeInPlace(char16_t **slot) {
  // An absent query is nothing to encode and not a failure. When encoding does fail, the old
  // string stays in the slot.
  if (*slot == nullptr) return true;
  char16_t *encoded = nullptr;
  if (Url_percentEncode(*slot, &encoded) != 0) return false;
  replaceString16(slot, encoded);
  return true;
}

}  // namespace

// Splits text into a new URL, trying local file paths first, then the scheme, and then authority,
// path, query and fragment from left to right. With strict set, an opaque scheme keeps all its
// remaining text as path; typed also accepts a leading "\\" and silences the file path hint.
Url *Url_createInternal(const char16_t *text, int strict, int typed) {
  Building building(newUrl());
  Url *url = building.get();
  if (url == nullptr) return nullptr;
  // NULL text gives a URL with an empty path and no scheme, not a failure.
  if (text == nullptr) {
    rehash(url);
    return building.release();
  }
  size_t len = boundedLength(text, kMaxTextUnits);
  if (len > kMaxTextUnits) return nullptr;
  const char16_t *end = text + len;

  // Local file names written as a drive path or an "fs:/" path.
  bool fileSchemeWritten = startsWith(text, len, u"file://");
  const char16_t *rest = fileSchemeWritten ? text + 7 : text;
  size_t restLen = static_cast<size_t>(end - rest);
  // The length test guards the reads of rest[1] and rest[2]. "C:/a" has 4 units and qualifies,
  // while "C:/" has 3 and goes on to the scheme search.
  if ((restLen >= 4 && rest[1] == ':' && (rest[2] == '/' || rest[2] == '\\')) || startsWith(rest, restLen, u"fs:/")) {
    if (!fileSchemeWritten && !typed) {
      uprintfchar(
          "It looks like you might have passed a file path to Url_create*,did you mean to use Url_fromFilename?\n");
    }
    url->flags = withScheme(url->flags, Url_Scheme_File);
    url->authority = ustrdup(u"root");
    Wide path;
    path.append(u'/');
    path.append(rest, restLen);
    replaceString16(&url->path, path.release());
    if (url->authority == nullptr || url->path == nullptr) return nullptr;
    rehash(url);
    return building.release();
  }

  // The scheme: the text before the first ':' unless a unit that cannot be part of one comes first.
  uint32_t scheme = Url_Scheme_None;
  const char16_t *p = text;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == ':') {
      // A leading ':' counts as an unknown scheme with an empty text. Only index 23 stores its
      // text, since the known rows take their name from the table.
      scheme = i == 0 ? Url_Scheme_Other : schemeIndexOf(text, i);
      if (scheme == Url_Scheme_Other && (url->schemeText = dupRange(text, i)) == nullptr) return nullptr;
      p = text + i + 1;
      break;
    }
    if (endsSchemeSearch(text[i])) break;
  }
  url->flags = withScheme(url->flags, scheme);

  // With "zz" not in the table, strict parsing of "zz:a?b#c" gives the path "a?b#c"; without
  // strict it splits into path "a", query "b" and fragment "c".
  if (strict && isOpaque(scheme)) {
    replaceString16(&url->path, dupRange(p, static_cast<size_t>(end - p)));
    if (url->path == nullptr) return nullptr;
    rehash(url);
    return building.release();
  }

  bool backslashes = false;
  if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
    // The authority may end at '?' or '#' directly: "//h?q" has authority "h", an empty path and
    // query "q".
    const char16_t *q = p += 2;
    while (q < end && *q != '/' && *q != '?' && *q != '#') ++q;
    if ((url->authority = dupRange(p, static_cast<size_t>(q - p))) == nullptr) return nullptr;
    p = q;
  } else if (typed && end - p >= 2 && p[0] == '\\' && p[1] == '\\') {
    // Typed network names such as "\\srv\dir" get authority "srv". A backslash ends the authority
    // in this branch only.
    const char16_t *q = p += 2;
    while (q < end && *q != '/' && *q != '?' && *q != '#' && *q != '\\') ++q;
    if ((url->authority = dupRange(p, static_cast<size_t>(q - p))) == nullptr) return nullptr;
    p = q;
    backslashes = true;
  }
  const char16_t *q = p;
  while (q < end && *q != '?' && *q != '#') ++q;
  replaceString16(&url->path, dupRange(p, static_cast<size_t>(q - p)));
  if (url->path == nullptr) return nullptr;
  // Runs on the path alone, and only after a leading "\\"; a typed URL that began with "//" keeps
  // its backslashes.
  if (backslashes) Url_replaceSlashes(url->path);
  p = q;
  if (p < end && *p == '?') {
    // From here only '#' ends the query, so a further '?' belongs to it. A bare trailing '?' gives
    // an empty query, which is not the same as none.
    q = ++p;
    while (q < end && *q != '#') ++q;
    if ((url->query = dupRange(p, static_cast<size_t>(q - p))) == nullptr) return nullptr;
    p = q;
  }
  if (p < end && *p == '#') {
    ++p;
    // The fragment takes all the remaining text, including any further '#'.
    if ((url->fragment = dupRange(p, static_cast<size_t>(end - p))) == nullptr) return nullptr;
  }
  rehash(url);
  return building.release();
}

Url *Url_create(const char16_t *text) { return Url_createInternal(text, 1, 0); }

Url *Url_createPrivate(const char16_t *text) {
  Url *url = Url_createInternal(text, 1, 0);
  if (url != nullptr) url->flags |= Url_Flag_Private;
  return url;
}

Url *Url_createPrivateRaw(const char16_t *text) {
  // Not strict: text after an opaque scheme is split at '?' and '#' too, unlike in
  // Url_createPrivate.
  Url *url = Url_createInternal(text, 0, 0);
  if (url != nullptr) url->flags |= Url_Flag_Private;
  return url;
}

Url *Url_createFromUtf8(const char *text8) {
  if (text8 == nullptr) return Url_create(nullptr);
  char16_t *text = nullptr;
  // A conversion that reports success but gives no text is treated as a failure as well.
  if (Uconv_toUnicode(text8, &text, Uconv_Utf8, nullptr) != 0 || text == nullptr) {
    Pal_Mem_free(text);
    return nullptr;
  }
  Url *url = Url_create(text);
  Pal_Mem_free(text);
  return url;
}

Url *Url_createFromUserInput(const char16_t *text) {
  Building building(Url_createInternal(text, 0, 1));
  Url *url = building.get();
  if (url == nullptr) return nullptr;
  uint32_t scheme = schemeOf(url->flags);

  // "host:port/path": an unknown scheme before a path that does not start at the root is a host name.
  // Known opaque schemes (tel, cid and the like) stay URLs of their scheme.
  if (scheme == Url_Scheme_Other && url->authority == nullptr && url->path[0] != '/') {
    // "host:8080/x" was parsed as scheme text "host" and path "8080/x". It becomes authority
    // "host:8080" and path "/x"; without a slash the path becomes "/".
    const char16_t *slash = ustrchr(url->path, u'/');
    size_t hostPart = slash != nullptr ? static_cast<size_t>(slash - url->path) : ustrlen(url->path);
    Wide authority;
    authority.append(url->schemeText);
    authority.append(u':');
    authority.append(url->path, hostPart);
    char16_t *newAuthority = authority.release();
    char16_t *newPath = ustrdup(slash != nullptr ? slash : u"/");
    // Both strings must exist before anything is replaced. They are copies, because slash points
    // into the path that is about to be freed.
    if (newAuthority == nullptr || newPath == nullptr) {
      Pal_Mem_free(newAuthority);
      Pal_Mem_free(newPath);
      return nullptr;
    }
    replaceString16(&url->authority, newAuthority);
    replaceString16(&url->path, newPath);
    // The scheme text goes together with index 23; with the scheme back at none, the steps below
    // can choose one.
    replaceString16(&url->schemeText, nullptr);
    scheme = Url_Scheme_None;
    url->flags = withScheme(url->flags, scheme);
  }

  // A bare host name, possibly followed by a path.
  if (!isOpaque(scheme) && url->authority == nullptr && url->path[0] != '/') {
    // "example.org/a" becomes authority "example.org" and path "/a". A known hierarchical scheme
    // without slashes gets here too: "http:h/x" gives authority "h" and path "/x".
    const char16_t *slash = ustrchr(url->path, u'/');
    size_t hostPart = slash != nullptr ? static_cast<size_t>(slash - url->path) : ustrlen(url->path);
    char16_t *newAuthority = dupRange(url->path, hostPart);
    char16_t *newPath = ustrdup(slash != nullptr ? slash : u"/");
    if (newAuthority == nullptr || newPath == nullptr) {
      Pal_Mem_free(newAuthority);
      Pal_Mem_free(newPath);
      return nullptr;
    }
    replaceString16(&url->authority, newAuthority);
    replaceString16(&url->path, newPath);
  }

  if (scheme == Url_Scheme_None && url->authority != nullptr) {
    // Only the first three letters count, in any case, so "FTP.example.org" gets ftp and
    // everything else http. Typed text that starts with a single '/' has no authority and keeps no
    // scheme.
    scheme = ustrncasecmp(url->authority, u"ftp", 3) == 0 ? Url_Scheme_Ftp : Url_Scheme_Http;
    url->flags = withScheme(url->flags, scheme);
  }

  if (scheme != Url_Scheme_None && !isOpaque(scheme) && url->path[0] == 0) {
    char16_t *root = ustrdup(u"/");
    if (root == nullptr) return nullptr;
    replaceString16(&url->path, root);
  }

  // File names keep their characters as typed. For the other schemes path and query are encoded,
  // but the fragment is not.
  if (scheme != Url_Scheme_File && (!encodeInPlace(&url->path) || !encodeInPlace(&url->query))) return nullptr;
  // Url_createInternal computed its key before the parts were rearranged and encoded, so it has to
  // be computed again.
  rehash(url);
  return building.release();
}

// Characters from U+0080 up are written as the escapes of their UTF-8 bytes rather than dropped, so
// that typed non-ASCII names still reach the resource they name.
long Url_percentEncode(const char16_t *text, char16_t **out) {
  if (out == nullptr) return Url_Err_BadArgument;
  *out = nullptr;
  if (text == nullptr) return Url_Err_BadArgument;
  Wide w;
  for (const char16_t *p = text; *p != 0;) {
    char16_t c = *p;
    switch (c) {
      case ' ':
      case '"':
      case '<':
      case '>':
      case '[':
      case ']':
      case '^':
      case '{':
      case '|':
      case '}':
      case '~':
        appendEscape(w, c);
        ++p;
        continue;
      case '%':
        // A '%' that already starts an escape is kept, so encoding a text twice changes nothing
        // more: "%41" stays, while "100%" becomes "100%25". If p[1] is the terminator, p[2] is not
        // read.
        if (isHex(p[1]) && isHex(p[2])) {
          w.append(c);
        } else {
          w.appendAscii("%25");
        }
        ++p;
        continue;
      default:
        break;
    }
    if (c > 0x20 && c < 0x7F) {
      w.append(c);
      ++p;
      continue;
    }
    // These are dropped without an escape: "a", tab, "b" gives "ab".
    if (c < 0x80) {  // control characters and DEL
      ++p;
      continue;
    }
    // An unpaired surrogate keeps this replacement character, as it has no UTF-8 form of its own.
    uint32_t cp = 0xFFFD;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (p[1] - 0xDC00);
      p += 2;
    } else {
      if (c < 0xD800 || c > 0xDFFF) cp = c;
      ++p;
    }
    // The lead byte tells the number of bytes: U+00E9 becomes "%C3%A9", U+20AC "%E2%82%AC" and
    // U+1F600 "%F0%9F%98%80".
    if (cp < 0x800) {
      appendEscape(w, 0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      appendEscape(w, 0xE0 | (cp >> 12));
      appendEscape(w, 0x80 | ((cp >> 6) & 0x3F));
    } else {
      appendEscape(w, 0xF0 | (cp >> 18));
      appendEscape(w, 0x80 | ((cp >> 12) & 0x3F));
      appendEscape(w, 0x80 | ((cp >> 6) & 0x3F));
    }
    // The last six bits go out the same way for all three lengths.
    appendEscape(w, 0x80 | (cp & 0x3F));
  }
  *out = w.release();
  return *out != nullptr ? 0 : Url_Err_NoMemory;
}
