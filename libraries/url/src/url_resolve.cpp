// Resolving a relative reference against a base URL, with the removal of dot segments.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"

#include <cstring>

using namespace url_internal;

namespace url_internal {

namespace {

bool isHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The nearest '/' before position at that lies after the first unit.
bool slashBefore(const char16_t *p, size_t at, size_t *q) {
  for (size_t i = at; i > 1;) {
    if (p[--i] == '/') {
      *q = i;
      return true;
    }
  }
  return false;
}

}  // namespace

// One left-to-right pass per rule gives what repeatedly rewriting the first occurrence gives, since a
// rewrite never makes a new occurrence earlier than itself; this keeps hostile paths linear.
size_t removeDotSegments(char16_t *p, size_t n) {
  // Nothing before the first segment that starts with a dot changes; most paths hold none.
  size_t first = 0;
  while (first + 1 < n && !(p[first] == '/' && p[first + 1] == '.')) ++first;
  if (first + 1 >= n) {
    p[n] = 0;
    return n;
  }
  // "/./" becomes "/".
  size_t w = first;
  for (size_t r = first; r < n;) {
    if (p[r] == '/' && r + 2 < n && p[r + 1] == '.' && p[r + 2] == '/') {
      r += 2;
      continue;
    }
    p[w++] = p[r++];
  }
  n = w;
  // A final "/." loses its dot.
  if (n >= 2 && p[n - 2] == '/' && p[n - 1] == '.') --n;
  // "/../" takes the segment before it away; with none before it, the path restarts at the root, which
  // is as high as a reference can climb.
  w = first;
  for (size_t r = first; r < n; ++r) {
    p[w++] = p[r];
    if (w >= 4 && p[w - 1] == '/' && p[w - 2] == '.' && p[w - 3] == '.' && p[w - 4] == '/') {
      size_t q;
      if (slashBefore(p, w - 4, &q)) {
        w = q + 1;
      } else {
        p[0] = '/';
        w = 1;
      }
    }
  }
  n = w;
  // A final "/..".
  if (n >= 3 && p[n - 3] == '/' && p[n - 2] == '.' && p[n - 1] == '.') {
    size_t q;
    if (slashBefore(p, n - 3, &q)) {
      n = q + 1;
    } else {
      p[0] = '/';
      n = 1;
    }
  }
  p[n] = 0;
  return n;
}

// Only escapes whose decoded unit cannot start or complete another escape are turned back, so the file
// layer's own single decoding later sees exactly what resolution saw.
size_t decodeDotEscapes(char16_t *p, size_t n, bool filePath) {
  size_t first = 0;  // escapes start at or after the first '%'; the bytes before it stay where they are
  while (first < n && p[first] != '%') ++first;
  size_t w = first;
  if (first == n) {
    p[n] = 0;
    return n;
  }
  for (size_t r = first; r < n;) {
    if (p[r] == '%' && r + 2 < n && isHex(p[r + 1]) && isHex(p[r + 2])) {
      char16_t hi = p[r + 1], lo = static_cast<char16_t>(p[r + 2] | 0x20);
      if (hi == '2' && lo == 'e') {
        p[w++] = '.';
        r += 3;
        continue;
      }
      if (filePath && hi == '2' && lo == 'f') {
        p[w++] = '/';
        r += 3;
        continue;
      }
      // Any other escape is kept whole, so its digits are never read as the start of another.
      p[w++] = p[r++];
      p[w++] = p[r++];
      p[w++] = p[r++];
      continue;
    }
    p[w++] = p[r++];
  }
  p[w] = 0;
  return w;
}

}  // namespace url_internal

namespace {

bool copyText(const Text &t, char16_t **out) {
  *out = nullptr;
  if (!t.present()) return true;
  return (*out = dupText(t)) != nullptr;
}

// The resolution of the reference that r shows against the base that b shows; reference may be NULL only
// when r has no scheme and the base is hierarchical.
Url *resolveViews(const Url *base, const View &b, const Url *reference, const View &r) {
  // A reference with a scheme of its own stands alone.
  if (r.scheme != Url_Scheme_None && Url_cmp(reference, base, Url_Segment_Scheme) != 0) {
    Url *out = Url_copy(reference);
    if (out == nullptr) return nullptr;
    Url_setCacheRule(out, b.flags);
    out->identifier = b.identifier;
    if (b.archive != nullptr) Url_setArchiveInfo(out, b.archive);
    return out;
  }
  if (r.path().empty() && r.scheme == Url_Scheme_None && !r.authority().present() && !r.query().present() &&
      !r.fragment().present()) {
    return Url_copy(base);
  }

  Url *out = static_cast<Url *>(Pal_Mem_calloc(1, sizeof(Url)));
  if (out == nullptr) return nullptr;
  struct Guard {
    Url *url;
    ~Guard() { Url_destroy(url); }
  } guard{out};

  out->flags = withScheme(b.flags & (Url_Flag_CacheRuleMask | Url_Flag_Private), b.scheme);
  out->identifier = b.identifier;
  if (b.scheme == Url_Scheme_Other && !copyText(b.schemeText(), &out->schemeText)) return nullptr;

  if (isOpaque(b.scheme)) {
    out->path =
        Url_toString(reference, Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query | Url_Segment_Fragment);
    if (out->path == nullptr) return nullptr;
  } else {
    Text authority, query;
    Wide path;
    bool normalise = true;
    bool fromReference = r.authority().present() && !r.authority().empty();
    if (fromReference) {
      authority = r.authority();
      path.append(r.path());
      query = r.query();
      // Dot segments of a reference with its own authority are its own business, except that a file
      // path must never climb out of the root it names.
      normalise = b.scheme == Url_Scheme_File;
    } else if (r.path().u16 != nullptr ? r.path().u16[0] == '/' : r.path().u8[0] == '/') {
      authority = b.authority();
      path.append(r.path());
      query = r.query();
    } else if (!r.path().empty()) {
      authority = b.authority();
      Wide basePath;
      if (b.path().empty()) {
        basePath.append(u'/');
      } else {
        basePath.append(b.path());
      }
      size_t keep = 0;
      for (size_t i = basePath.size(); i > 0; --i) {
        if (basePath.data()[i - 1] == '/') {
          keep = i;
          break;
        }
      }
      if (basePath.failed()) return nullptr;
      path.append(basePath.data(), keep);
      path.append(r.path());
      query = r.query();
    } else {
      authority = b.authority();
      path.append(b.path());
      query = r.query().present() ? r.query() : b.query();
    }
    if (!copyText(authority, &out->authority) || !copyText(query, &out->query)) return nullptr;
    out->path = path.release();
    if (out->path == nullptr) return nullptr;
    if (normalise) {
      size_t n = decodeDotEscapes(out->path, ustrlen(out->path), b.scheme == Url_Scheme_File);
      removeDotSegments(out->path, n);
    }
    if (!copyText(r.fragment(), &out->fragment)) return nullptr;
  }

  if (!copyString8(r.headers, &out->headers) || !copyBytes(r.body, r.bodyLength, &out->requestBody) ||
      !copyString8(r.referer, &out->referer)) {
    return nullptr;
  }
  out->requestBodyLength = out->requestBody != nullptr ? r.bodyLength : 0;
  out->flags |= r.flags & (Url_Flag_OtherMethod | Url_Flag_HasBody);  // zero in a packed reference
  out->archiveInfo = b.archive != nullptr ? b.archive : r.archive;
  retainArchive(out->archiveInfo);
  rehash(out);
  guard.url = nullptr;
  return out;
}

// The length of the text when it parses as a reference of a relative path alone: no ':' that could end a
// scheme, no query or fragment, not starting with '/' (an authority or an absolute path), and not empty;
// else 0.
size_t plainRelativePathLength(const char16_t *text) {
  if (text[0] == 0 || text[0] == '/') return 0;
  size_t n = 0;
  for (; text[n] != 0; ++n) {
    if (text[n] == ':' || text[n] == '?' || text[n] == '#') return 0;
    if (n == kMaxTextUnits) return 0;
  }
  return n;
}

// What resolveViews makes of a relative path of n units against an unpacked hierarchical base: the base's
// scheme, authority and archive, its path up to its last '/' followed by the relative path, and nothing
// else; built straight into the new record.
Url *resolvePlainPath(const Url *base, const char16_t *relative, size_t n) {
  uint32_t scheme = schemeOf(base->flags);
  Url *out = static_cast<Url *>(Pal_Mem_calloc(1, sizeof(Url)));
  if (out == nullptr) return nullptr;
  struct Guard {
    Url *url;
    ~Guard() { Url_destroy(url); }
  } guard{out};
  out->flags = withScheme(base->flags & (Url_Flag_CacheRuleMask | Url_Flag_Private), scheme);
  out->identifier = base->identifier;
  if (scheme == Url_Scheme_Other && base->schemeText != nullptr &&
      (out->schemeText = ustrdup(base->schemeText)) == nullptr)
    return nullptr;
  if (base->authority != nullptr && (out->authority = ustrdup(base->authority)) == nullptr) return nullptr;
  const char16_t *basePath = base->path != nullptr && base->path[0] != 0 ? base->path : u"/";
  size_t keep = ustrlen(basePath);
  while (keep > 0 && basePath[keep - 1] != '/') --keep;
  if (keep + n >= kMaxTextUnits) return nullptr;
  auto *path = static_cast<char16_t *>(Pal_Mem_malloc((keep + n + 1) * sizeof(char16_t)));
  if (path == nullptr) return nullptr;
  std::memcpy(path, basePath, keep * sizeof(char16_t));
  std::memcpy(path + keep, relative, n * sizeof(char16_t));
  out->path = path;
  size_t length = decodeDotEscapes(path, keep + n, scheme == Url_Scheme_File);
  removeDotSegments(path, length);
  out->archiveInfo = base->archiveInfo;
  retainArchive(out->archiveInfo);
  rehash(out);
  guard.url = nullptr;
  return out;
}

}  // namespace

Url *Url_resolve(const Url *base, const Url *reference) {
  if (base == nullptr || reference == nullptr) return nullptr;
  return resolveViews(base, viewOf(base), reference, viewOf(reference));
}

Url *Url_resolveDependent(WenaxContext *, const char16_t *relative, const Url *base) {
  Url *out = nullptr;
  size_t plain = base != nullptr && relative != nullptr && !isOpaque(schemeOf(base->flags))
                     ? plainRelativePathLength(relative)
                     : 0;
  if (plain > 0 && !isPacked(base)) {
    // The reference parsed would hold this path and nothing else: it is resolved without being made.
    out = resolvePlainPath(base, relative, plain);
  } else if (plain > 0) {
    View r;
    r.segment[2].u16 = relative;
    out = resolveViews(base, viewOf(base), nullptr, r);
  } else {
    Url *reference = Url_create(relative);
    if (reference == nullptr) return nullptr;
    out = Url_resolve(base, reference);
    Url_destroy(reference);
  }
  if (out != nullptr) {
    Url_setCacheRule(out, base->flags);
    out->identifier = base->flags & Url_Flag_Packed ? nullptr : base->identifier;
  }
  return out;
}
