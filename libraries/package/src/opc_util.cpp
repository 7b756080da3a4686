// Helpers of the package layer: part-name checks, UTF-8 decoding of XML values, the markup writer of the
// package's own parts and the resolution of internal relationship targets.
#include "opc_internal.h"

#include <cstring>
#include <new>

#include "pal/ustr.h"

namespace opc_internal {

namespace {

// Only ASCII letters count, so the scheme test and the drive-letter test give the same answer in
// any locale.
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A segment that names the current or the parent directory, also when its dots are escaped.
int dotSegment(const char16_t *s, size_t n) {
  // Returns the number of dots, 1 or 2, and 0 for an ordinary segment. "%2E." counts as two dots,
  // while "..." has three and is an ordinary name. An empty segment also gives 0. The text is not
  // terminated at n, so the escape test checks i + 2 < n before it looks ahead.
  size_t dots = 0;
  for (size_t i = 0; i < n;) {
    if (s[i] == u'.') {
      ++dots;
      ++i;
    } else if (s[i] == u'%' && i + 2 < n && s[i + 1] == u'2' && (s[i + 2] == u'e' || s[i + 2] == u'E')) {
      ++dots;
      i += 3;
    } else {
      return 0;
    }
  }
  return dots == 1 || dots == 2 ? static_cast<int>(dots) : 0;
}

// Expects a code point up to 0x10FFFF that is no surrogate; appendEscaped has ruled those out
// before it calls. U+20AC takes the third branch and becomes E2 82 AC. A bad_alloc from the buffer
// passes through to the caller's handler.
void appendUtf8(Bytes &out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// The lenient check: a leading '/' and at least one character after it. name[1] may be read
// because name[0] is already known to be '/', not the terminator.
long checkPartName(const char16_t *name) {
  if (name == nullptr || name[0] != u'/' || name[1] == 0) return Opc_Err_BadPartName;
  return 0;
}

// The strict check for names that will be stored. On top of checkPartName it refuses backslashes,
// empty segments and dot segments, so "/a//b", "/a/" and "/a/%2e%2E/b" all fail.
long checkWritablePartName(const char16_t *name) {
  long err = checkPartName(name);
  if (err != 0) return err;
  // "/C:..." would be a drive letter to an unpacker that drops the leading '/'.
  if (isAsciiLetter(name[1]) && name[2] == u':') return Opc_Err_BadPartName;
  const char16_t *segment = name + 1;
  for (const char16_t *p = segment;; ++p) {
    if (*p == u'\\') return Opc_Err_BadPartName;
    // The terminator closes a segment just as '/' does, so the last segment is checked too before
    // the loop ends.
    if (*p == u'/' || *p == 0) {
      size_t n = static_cast<size_t>(p - segment);
      if (n == 0 || dotSegment(segment, n) != 0) return Opc_Err_BadPartName;
      if (*p == 0) break;
      segment = p + 1;
    }
  }
  return 0;
}

// Mixes whole UTF-16 units, not bytes, and relies on unsigned wrap-around at 64 bits. The closing
// shift brings high bits down into the low ones. The text must not be null.
uint64_t hashUnits(const char16_t *s) {
  uint64_t h = 0xCBF29CE484222325u;
  for (; *s != 0; ++s) h = (h ^ *s) * 0x100000001B3u;
  return h ^ (h >> 31);
}

// Gives a new string that the caller releases with Pal_Mem_free. Null comes back both for null
// text and for lack of memory, so a caller that must tell them apart checks the text first.
// Malformed bytes do not fail the call; each becomes U+FFFD.
char16_t *fromUtf8(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  // One unit per input byte is enough: a sequence of two or three bytes gives one unit, four bytes
  // give two, and a rejected byte gives one.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + n;
  size_t w = 0;
  while (p < end) {
    unsigned char b = *p;
    uint32_t cp = 0xFFFD;
    // The number of continuation bytes the lead byte asks for. 9 marks a byte that cannot lead: a
    // stray continuation, C0 or C1, which could only begin an overlong form, or anything above F4.
    size_t need = b < 0x80                 ? 0
                  : b >= 0xC2 && b <= 0xDF ? 1
                  : b >= 0xE0 && b <= 0xEF ? 2
                  : b >= 0xF0 && b <= 0xF4 ? 3
                                           : 9;
    if (need == 0) {
      cp = b;
      ++p;
    } else if (need == 9 || static_cast<size_t>(end - p) <= need) {
      // Not a lead byte, or fewer than need + 1 bytes are left. Only this byte is skipped and cp
      // stays U+FFFD, so a text that ends in E2 82 gives two replacement characters.
      ++p;
    } else {
      // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
      // continuation bytes.
      uint32_t v = b & (0x3F >> need);
      size_t i = 1;
      for (; i <= need && (p[i] & 0xC0) == 0x80; ++i) v = v << 6 | (p[i] & 0x3F);
      bool whole = i > need;
      // Overlong forms are refused. Two-byte forms need no test here, since leads below C2 were
      // sorted out above. E0 80 AF decodes to 0x2F, fails the 0x800 bound and ends up as three
      // U+FFFD.
      bool shortest = (need == 2 && v >= 0x800) || (need == 3 && v >= 0x10000) || need == 1;
      if (whole && shortest && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        p += need + 1;
      } else {
        ++p;
      }
    }
    // Code points beyond the first plane become a surrogate pair: U+1F600 leaves 0xF600, which is
    // written as D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[w++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[w++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[w++] = static_cast<char16_t>(cp);
    }
  }
  out[w] = 0;
  return out;
}

// The array alternates names and values and ends with a null. The first match wins, and the result
// points into the array, so it is not to be freed.
const char *findAttribute(const char **attributes, const char *name) {
  if (attributes == nullptr) return nullptr;
  for (const char **a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) return a[1];
  }
  return nullptr;
}

long attributeValue(const char **attributes, const char *name, char16_t **out) {
  *out = nullptr;
  // A missing attribute is no error: the result is 0 with *out null. Since value is not null past
  // the next check, a null from fromUtf8 can only mean lack of memory.
  const char *value = findAttribute(attributes, name);
  if (value == nullptr) return 0;
  *out = fromUtf8(value);
  return *out != nullptr ? 0 : Opc_Err_NoMemory;
}

// Names arrive as namespace, ':' and local name. The namespace may hold colons itself, so it is
// matched as a prefix and not by searching for one. The prefix match also proves that name[n] can
// be read.
bool isElement(const char *name, const char *ns, const char *local) {
  if (name == nullptr) return false;
  size_t n = std::strlen(ns);
  return std::strncmp(name, ns, n) == 0 && name[n] == ':' && std::strcmp(name + n + 1, local) == 0;
}

// A null value appends nothing. On failure, out keeps whatever was appended before the offending
// character, so the caller has to discard it.
long appendEscaped(Bytes &out, const char16_t *value) {
  try {
    for (const char16_t *p = value; p != nullptr && *p != 0; ++p) {
      uint32_t cp = *p;
      // Looking at p[1] is in bounds because *p is not the terminator. D83D DE00 joins to 0x1F600,
      // and the extra step skips the second half.
      if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
        ++p;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        return Opc_Err_BadArgument;  // half a surrogate pair has no UTF-8 form
      }
      switch (cp) {
        case u'&':
          out += "&amp;";
          break;
        case u'<':
          out += "&lt;";
          break;
        case u'>':
          out += "&gt;";
          break;
        case u'"':
          out += "&quot;";
          break;
        case u'\'':
          out += "&apos;";
          break;
        // Written as references, since a parser turns the bare characters of a value into spaces.
        case u'\t':
          out += "&#9;";
          break;
        case u'\n':
          out += "&#10;";
          break;
        case u'\r':
          out += "&#13;";
          break;
        default:
          // XML 1.0 cannot carry these characters, not even as references, so the value is
          // refused.
          if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) return Opc_Err_BadArgument;
          appendUtf8(out, cp);
      }
    }
  } catch (const std::bad_alloc &) {
    return Opc_Err_NoMemory;
  }
  return 0;
}

// The first output error sticks in error_, and from then on nothing more is written. Callers can
// therefore ignore single results and ask for the error once at the end.
long Markup::emit(const Bytes &bytes) {
  if (error_ != 0) return error_;
  long long err = output_(this, bytes.data(), bytes.size(), data_);
  if (err != 0) error_ = static_cast<long>(err);
  return error_;
}

long Markup::declaration() {
  try {
    return emit(Bytes(kXmlDeclaration));
  } catch (const std::bad_alloc &) {
    return error_ = Opc_Err_NoMemory;
  }
}

// A start tag is held back without its closing bracket until it is known whether content follows.
// Types holding one Default thus comes out as <Types>, <Default .../> and </Types>.
long Markup::flushHeld(bool empty) {
  if (!holding_) return 0;
  // Cleared before the append, so a tag that fails here is not tried a second time.
  holding_ = false;
  try {
    held_ += empty ? "/>" : ">";
  } catch (const std::bad_alloc &) {
    return error_ = Opc_Err_NoMemory;
  }
  return emit(held_);
}

long Markup::start(const char *name, const char16_t *const *attributes) {
  if (error_ != 0) return error_;
  if (name == nullptr) return Opc_Err_BadArgument;
  // A new child proves that the held parent is not empty, so the parent's tag goes out with a
  // plain '>'.
  long err = flushHeld(false);
  if (err != 0) return err;
  try {
    held_.clear();
    held_.push_back('<');
    held_ += name;
    for (const char16_t *const *a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
      held_ += ' ';
      // Attribute names are narrowed unit by unit and not escaped, so they have to be ASCII. Only
      // the values go through appendEscaped.
      for (const char16_t *c = a[0]; *c != 0; ++c) held_ += static_cast<char>(*c);
      held_ += "=\"";
      err = appendEscaped(held_, a[1]);
      // holding_ is still false here, so the half-built tag never reaches the output.
      if (err != 0) return error_ = err;
      held_ += '"';
    }
    names_.emplace_back(name);
  } catch (const std::bad_alloc &) {
    return error_ = Opc_Err_NoMemory;
  }
  holding_ = true;
  return 0;
}

long Markup::end() {
  if (error_ != 0) return error_;
  // An end without an open element is reported but not kept in error_, so later calls still work.
  if (names_.empty()) return Opc_Err_BadState;
  if (holding_) {
    // Still holding means that nothing came after the start tag, so it closes itself with "/>".
    names_.pop_back();
    return flushHeld(true);
  }
  try {
    Bytes tag("</");
    tag += names_.back();
    tag += '>';
    names_.pop_back();
    return emit(tag);
  } catch (const std::bad_alloc &) {
    return error_ = Opc_Err_NoMemory;
  }
}

// Splits a target into path, query and fragment and resolves the path against basePath. With base
// "/word/document.xml", "media/a.png?x#y" gives "/word/media/a.png", "x" and "y". The flags tell
// an empty query or fragment from an absent one. After a memory failure the outputs may be partly
// filled.
long resolveInternalTarget(const char16_t *basePath, const char16_t *target, U16String *path, U16String *query,
                           U16String *fragment, bool *hasQuery, bool *hasFragment) {
  try {
    path->clear();
    query->clear();
    fragment->clear();
    *hasQuery = false;
    *hasFragment = false;
    const char16_t *p = target != nullptr ? target : u"";
    // A scheme or an authority cannot take an internal target elsewhere: both are dropped and what
    // follows is a path from the package's root.
    bool rooted = false;
    if (isAsciiLetter(*p)) {
      const char16_t *q = p;
      while (isAsciiLetter(*q) || (*q >= u'0' && *q <= u'9') || *q == u'+' || *q == u'-' || *q == u'.') ++q;
      // Only a colon straight after the run makes it a scheme; "a.b/c" has none and stays a
      // relative path.
      if (*q == u':') {
        p = q + 1;
        rooted = true;
      }
    }
    if (p[0] == u'/' && p[1] == u'/') {
      p += 2;
      while (*p != 0 && *p != u'/' && *p != u'?' && *p != u'#') ++p;
      rooted = true;
    }
    const char16_t *pathEnd = p;
    while (*pathEnd != 0 && *pathEnd != u'?' && *pathEnd != u'#') ++pathEnd;
    U16String ref(p, pathEnd);
    const char16_t *rest = pathEnd;
    if (*rest == u'?') {
      const char16_t *qEnd = rest + 1;
      while (*qEnd != 0 && *qEnd != u'#') ++qEnd;
      query->assign(rest + 1, qEnd);
      *hasQuery = true;
      rest = qEnd;
    }
    if (*rest == u'#') {
      fragment->assign(rest + 1);
      *hasFragment = true;
    }

    U16String merged;
    // A base without a leading '/' is replaced by the root, so the search for the last slash below
    // cannot come back empty.
    const char16_t *base = basePath != nullptr && basePath[0] == u'/' ? basePath : u"/";
    // An empty reference such as "#x" means the base part itself, not its directory.
    if (ref.empty() && !rooted) {
      merged = base;
    } else if (rooted || ref[0] == u'/') {
      if (ref.empty() || ref[0] != u'/') merged = u"/";
      merged += ref;
    } else {
      const char16_t *slash = ustrrchr(base, u'/');
      merged.assign(base, slash + 1);
      merged += ref;
    }

    // Dot segments are removed with the root as the floor, so no target climbs out of the package.
    std::vector<U16String, pal::Allocator<U16String>> segments;
    bool trailingSlash = false;
    size_t i = 1;
    // The bound is inclusive so that a path ending in '/' yields a final empty segment, which puts
    // the slash back: "/a/b/" stays "/a/b/".
    while (i <= merged.size()) {
      size_t j = merged.find(u'/', i);
      if (j == U16String::npos) j = merged.size();
      int dots = dotSegment(merged.data() + i, j - i);
      bool last = j == merged.size();
      if (dots == 1) {
        trailingSlash = last;
      } else if (dots == 2) {
        // At the root ".." has nothing to remove and is dropped: "/../x" becomes "/x".
        if (!segments.empty()) segments.pop_back();
        trailingSlash = last;
      } else {
        segments.emplace_back(merged.data() + i, j - i);
        trailingSlash = false;
      }
      i = j + 1;
    }
    for (const U16String &s : segments) {
      *path += u'/';
      *path += s;
    }
    // A path whose last segment was a dot segment names a directory: "/a/b/.." becomes "/a/". When
    // nothing is left, the result is "/".
    if (path->empty() || trailingSlash) *path += u'/';
  } catch (const std::bad_alloc &) {
    return Opc_Err_NoMemory;
  }
  return 0;
}

}  // namespace opc_internal
