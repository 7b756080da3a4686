// Composing URL text, extracting and editing single segments, the authority's parts and the path's
// base name and extension.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "text/ustrutil.h"

#include <cstring>

using namespace url_internal;

namespace {

// Composes URL text from chosen segments, hands out single segments as new strings, and edits
// segments, authority parts and the path's extension. Most readers go through viewOf, whose texts
// may be 8-bit or 16-bit, and use dupText where they need a terminated 16-bit string. Editors work
// on the record's own 16-bit strings and refuse a packed url. Where an edit needs a new string, it
// is made before the old one is replaced, so running out of memory leaves the url unchanged. An
// edit of the record must end with rehash, so that what is derived from the text follows it.
const char16_t *pathOf(const Url *url) { return url->path != nullptr ? url->path : u""; }

// The parts of an authority; each present part is a new string.
struct Authority {
  char16_t *user = nullptr;
  char16_t *password = nullptr;
  char16_t *host = nullptr;
  uint16_t port = 0;
  // Frees whatever is still held, which covers both a split that failed halfway and parts that the
  // caller did not ask for.
  ~Authority() {
    Pal_Mem_free(user);
    Pal_Mem_free(password);
    Pal_Mem_free(host);
  }
};

// A present, non-empty port must be decimal digits with a value from 1 to 65535.
long parsePort(const char16_t *s, size_t n, uint16_t *port) {
  *port = 0;
  // An empty port, as in "host:", is accepted and gives 0, the same as no port at all.
  if (n == 0) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return Url_Err_BadPort;
    value = value * 10 + (s[i] - '0');
    // Testing after each digit keeps value small enough never to overflow, however long the text:
    // "70000" fails at its fifth digit.
    if (value > 65535) return Url_Err_BadPort;
  }
  if (value == 0) return Url_Err_BadPort;
  *port = static_cast<uint16_t>(value);
  return 0;
}

// Splits "u:p@h:80" into user "u", password "p", host "h" and port 80. A part without its
// separator stays null, so "u@h" has no password while "u:@h" has an empty one. The host is never
// null on success.
long splitAuthority(const char16_t *a, Authority *out) {
  size_t n = ustrlen(a);
  size_t hostStart = 0;
  for (size_t i = 0; i < n && a[i] <= 255; ++i) {
    if (a[i] != '@') continue;
    // The search covers just the i units before the '@', so a port's colon is not mistaken for the
    // one before a password. The first colon counts, and later ones belong to the password.
    const char16_t *colon = ustrnchr(a, u':', static_cast<int>(i));
    size_t userLen = colon != nullptr ? static_cast<size_t>(colon - a) : i;
    if ((out->user = dupRange(a, userLen)) == nullptr) return Url_Err_NoMemory;
    if (colon != nullptr && (out->password = dupRange(colon + 1, i - userLen - 1)) == nullptr) return Url_Err_NoMemory;
    hostStart = i + 1;
    break;
  }
  size_t hostEnd = hostStart;
  while (hostEnd < n && a[hostEnd] != ':') ++hostEnd;
  if ((out->host = dupRange(a + hostStart, hostEnd - hostStart)) == nullptr) return Url_Err_NoMemory;
  if (hostEnd < n) return parsePort(a + hostEnd + 1, n - hostEnd - 1, &out->port);
  return 0;
}

// Moves a part to the caller and clears the source, so that the destructor of Authority does not
// free it as well. With a null to, the part stays and is freed there.
template <class T>
void handOver(T **from, T **to) {
  if (to != nullptr) {
    *to = *from;
    *from = nullptr;
  }
}

}  // namespace

// Writes the segments named in mask in URL order, whatever is missing being left out. The caller
// frees the result; null means a null url or a failure while building.
char16_t *Url_toString(const Url *url, Url_SegmentMask mask) {
  if (url == nullptr) return nullptr;
  View v = viewOf(url);
  Wide w;
  if ((mask & Url_Segment_Scheme) && v.scheme != Url_Scheme_None) {
    w.append(schemeName(v));
    w.append(u':');
  }
  // The double slash stands where the authority would: an authority written brings its own.
  bool authority = (mask & Url_Segment_Authority) && v.authority().present();
  if (authority) {
    w.append(u"//");
    w.append(v.authority());
  }
  if ((mask & Url_Segment_DoubleSlash) && !authority) w.append(u"//");
  if (mask & Url_Segment_Path) w.append(v.path());
  // Presence decides, not content: a query that is present but empty still writes its '?'.
  if ((mask & Url_Segment_Query) && v.query().present()) {
    w.append(u'?');
    w.append(v.query());
  }
  if ((mask & Url_Segment_Fragment) && v.fragment().present()) {
    w.append(u'#');
    w.append(v.fragment());
  }
  return w.release();
}

char *Url_toUtf8String(const Url *url, Url_SegmentMask mask) {
  char16_t *text = Url_toString(url, mask);
  if (text == nullptr) return nullptr;
  char *out = nullptr;
  if (Uconv_fromUnicode(text, &out, Uconv_Utf8, nullptr) != 0) {
    // A failed conversion may have left a partial result.
    Pal_Mem_free(out);
    out = nullptr;
  }
  Pal_Mem_free(text);
  return out;
}

// Returns 1 with a null *out when the segment is absent, and 0 for a null argument, an unknown bit
// or lack of memory, so a caller must look at both. bit names one segment, not a combination.
int Url_extractSegment(const Url *url, Url_SegmentMask bit, char16_t **out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  if (url == nullptr) return 0;
  View v = viewOf(url);
  Text t;
  bool decode = false;
  switch (bit) {
    case Url_Segment_Scheme:
      t = schemeName(v);
      break;
    case Url_Segment_Authority:
      t = v.authority();
      break;
    case Url_Segment_Path:
      t = v.path();
      // A file path is unescaped even when the plain path bit is asked for; other schemes need
      // Url_Segment_DecodedPath.
      decode = v.scheme == Url_Scheme_File;
      break;
    case Url_Segment_Query:
      t = v.query();
      break;
    case Url_Segment_Fragment:
      t = v.fragment();
      break;
    case Url_Segment_DecodedPath:
      t = v.path();
      decode = true;
      break;
    default:
      return 0;
  }
  if (!t.present()) return 1;
  char16_t *copy = dupText(t);
  if (copy == nullptr) return 0;
  if (decode) Ustring_unEscape(copy);
  *out = copy;
  return 1;
}

int Url_extractSegmentStr(const Url *url, Url_SegmentMask bit, char **out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  if (url == nullptr) return 0;
  // The 8-bit form never decodes a file path by itself; only bit 128 asks for it.
  Url_SegmentMask wide = bit == Url_Segment_DecodedPath ? Url_Segment_Path : bit;
  View v = viewOf(url);
  Text t;
  switch (wide) {
    case Url_Segment_Scheme:
      t = schemeName(v);
      break;
    case Url_Segment_Authority:
      t = v.authority();
      break;
    case Url_Segment_Path:
      t = v.path();
      break;
    case Url_Segment_Query:
      t = v.query();
      break;
    case Url_Segment_Fragment:
      t = v.fragment();
      break;
    default:
      return 0;
  }
  if (!t.present()) return 1;
  char16_t *copy = dupText(t);
  if (copy == nullptr) return 0;
  char *narrow = Ustring_strndup_u(copy, ustrlen(copy));
  Pal_Mem_free(copy);
  if (narrow == nullptr) return 0;
  // The escapes are decoded after narrowing, on the 8-bit text, so this step works on bytes and
  // not on 16-bit units.
  if (bit == Url_Segment_DecodedPath) Ustring_strUnEscape(narrow);
  *out = narrow;
  return 1;
}

// Replaces one segment, or removes it when value is null. Returns 1 when the change was made and 0
// when the url is left as it was.
int Url_alterSegment(Url *url, Url_SegmentMask bit, const char16_t *value) {
  if (url == nullptr || isPacked(url)) return 0;
  char16_t *copy = nullptr;
  // The copy is taken before anything is released, so value may point into the segment being
  // replaced.
  if (value != nullptr && (copy = ustrdup(value)) == nullptr) return 0;
  switch (bit) {
    case Url_Segment_Scheme: {
      uint32_t scheme = Url_Scheme_None;
      if (copy != nullptr) {
        size_t n = ustrlen(copy);
        scheme = Url_Scheme_Other;
        // Row 0 is passed over, as that number stands for no scheme. The length test comes first,
        // so a name that merely begins like a known one does not match.
        for (uint32_t row = 1; row < Url_Scheme_Other; ++row) {
          if (Url_knownSchemes[row].length == n && ustrncasecmp(copy, Url_knownSchemes[row].name, n) == 0) {
            scheme = row;
            break;
          }
        }
      }
      // A known scheme lives in the flags as its row number alone; the text is kept just for
      // Url_Scheme_Other.
      if (scheme != Url_Scheme_Other) {
        Pal_Mem_free(copy);
        copy = nullptr;
      }
      replaceString16(&url->schemeText, copy);
      url->flags = withScheme(url->flags, scheme);
      break;
    }
    case Url_Segment_Authority:
      replaceString16(&url->authority, copy);
      break;
    case Url_Segment_Path:
      // Removing the path stores an empty string instead of null.
      if (copy == nullptr && (copy = ustrdup(u"")) == nullptr) return 0;
      replaceString16(&url->path, copy);
      break;
    case Url_Segment_Query:
      replaceString16(&url->query, copy);
      break;
    case Url_Segment_Fragment:
      replaceString16(&url->fragment, copy);
      break;
    default:
      Pal_Mem_free(copy);
      return 0;
  }
  rehash(url);
  return 1;
}

Url_SegmentMask Url_getSegmentsPresent(const Url *url) {
  if (url == nullptr) return 0;
  View v = viewOf(url);
  Url_SegmentMask mask = 0;
  if (v.scheme != Url_Scheme_None) mask |= Url_Segment_Scheme;
  if (v.authority().present() && (!v.authority().empty() || v.scheme == Url_Scheme_File)) mask |= Url_Segment_Authority;
  if (!v.path().empty()) mask |= Url_Segment_Path;
  if (!v.query().empty()) mask |= Url_Segment_Query;
  if (!v.fragment().empty()) mask |= Url_Segment_Fragment;
  if (v.bodyLength != 0) mask |= Url_Segment_RequestBody;
  return mask;
}

long Url_ensureTrailingSlash(Url *url) {
  if (url == nullptr) return Url_Err_BadArgument;
  if (isPacked(url)) return Url_Err_Packed;
  const char16_t *path = pathOf(url);
  size_t n = ustrlen(path);
  // An empty path goes on and becomes "/".
  if (n != 0 && path[n - 1] == '/') return 0;
  Wide w;
  w.append(path, n);
  w.append(u'/');
  char16_t *grown = w.release();
  if (grown == nullptr) return Url_Err_NoMemory;
  replaceString16(&url->path, grown);
  rehash(url);
  return 0;
}

void Url_replaceSlashes(char16_t *s) {
  if (s == nullptr) return;
  for (; *s != 0; ++s) {
    if (*s == '\\') *s = '/';
  }
}

long Url_splitAuthority(const Url *url, char16_t **user, char16_t **password, char16_t **host, uint16_t *port) {
  // The outputs are cleared before the first failure can occur, so after an error they hold null
  // and 0.
  if (user != nullptr) *user = nullptr;
  if (password != nullptr) *password = nullptr;
  if (host != nullptr) *host = nullptr;
  if (port != nullptr) *port = 0;
  if (url == nullptr) return Url_Err_BadArgument;
  View v = viewOf(url);
  // No authority is a success with every output left empty.
  if (!v.authority().present()) return 0;
  char16_t *text = dupText(v.authority());
  if (text == nullptr) return Url_Err_NoMemory;
  Authority parts;
  long err = splitAuthority(text, &parts);
  Pal_Mem_free(text);
  if (err != 0) return err;
  // Handing over waits until the whole split has succeeded, so the caller never gets some parts
  // along with an error.
  handOver(&parts.user, user);
  handOver(&parts.password, password);
  handOver(&parts.host, host);
  if (port != nullptr) *port = parts.port;
  return 0;
}

// A null argument keeps the current part, and an empty port removes it. For "u:p@h:80", a host of
// "x" alone gives "u:p@x:80", and a port of "" alone gives "u:p@h".
long Url_alterAuthority(Url *url, const char16_t *user, const char16_t *password, const char16_t *host,
                        const char16_t *port) {
  if (url == nullptr) return Url_Err_BadArgument;
  if (isPacked(url)) return Url_Err_Packed;
  Authority current;
  // The current authority is parsed just when some part has to come from it, so one that does not
  // parse can still be replaced by giving all four.
  if ((user == nullptr || password == nullptr || host == nullptr || port == nullptr) && url->authority != nullptr) {
    long err = splitAuthority(url->authority, &current);
    if (err != 0) return err;
  }
  uint16_t portNumber = current.port;
  if (port != nullptr) {
    long err = parsePort(port, ustrlen(port), &portNumber);
    if (err != 0) return err;
  }
  // These may point into current, which therefore has to live until the new text is built.
  const char16_t *u = user != nullptr ? user : current.user;
  const char16_t *pw = password != nullptr ? password : current.password;
  const char16_t *h = host != nullptr ? host : current.host;
  Wide w;
  // Without a user, neither the password nor the '@' is written.
  if (u != nullptr) {
    w.append(u);
    if (pw != nullptr) {
      w.append(u':');
      w.append(pw);
    }
    w.append(u'@');
  }
  w.append(h);
  // A given port is written as it was typed: "0080" passes parsePort as 80 but keeps its zeros.
  if (port != nullptr && port[0] != 0) {
    w.append(u':');
    w.append(port);
  } else if (port == nullptr && portNumber != 0) {
    char16_t digits[34];
    w.append(u':');
    w.append(uitoa(portNumber, digits, 10));
  }
  char16_t *authority = w.release();
  if (authority == nullptr) return Url_Err_NoMemory;
  replaceString16(&url->authority, authority);
  rehash(url);
  return 0;
}

long Url_getPathBasename(const Url *url, char16_t **out) {
  if (out == nullptr) return Url_Err_BadArgument;
  *out = nullptr;
  if (url == nullptr || isPacked(url)) return 0;
  const char16_t *path = pathOf(url);
  if (path[0] == 0) return 0;
  const char16_t *slash = ustrrchr(path, u'/');
  const char16_t *name = slash != nullptr ? slash + 1 : path;
  // The dot is sought after the last slash, so dots in directory names do not matter. It is the
  // last dot that cuts: "/a/b.tar.gz" gives "b.tar", and "/a/" gives an empty string.
  const char16_t *dot = ustrrchr(name, u'.');
  size_t n = dot != nullptr ? static_cast<size_t>(dot - name) : ustrlen(name);
  *out = dupRange(name, n);
  return *out != nullptr ? 0 : Url_Err_NoMemory;
}

long Url_getPathExtension(const Url *url, char16_t **out) {
  if (out == nullptr) return Url_Err_BadArgument;
  *out = nullptr;
  if (url == nullptr) return 0;
  char16_t *path = dupText(viewOf(url).path());
  if (path == nullptr) return Url_Err_NoMemory;
  const char16_t *dot = ustrrchr(path, u'.');
  long err = 0;
  // The text after the last dot is returned without the dot, "gz" for "/x.tar.gz". A path with no
  // dot is a success with a null *out.
  if (dot != nullptr && (*out = ustrdup(dot + 1)) == nullptr) err = Url_Err_NoMemory;
  Pal_Mem_free(path);
  return err;
}

long Url_setPathExtension(Url *url, const char16_t *extension) {
  if (url == nullptr || extension == nullptr) return Url_Err_BadArgument;
  if (isPacked(url)) return Url_Err_Packed;
  if (url->path == nullptr || url->path[0] == 0) return Url_Err_BadArgument;
  char16_t *dot = ustrrchr(url->path, u'.');
  if (dot == nullptr) return Url_Err_BadArgument;
  size_t n = ustrlen(extension);
  // The new extension is written over the old one in place, so it may not be longer: "html" can
  // become "js", but not the other way round.
  if (n > ustrlen(dot + 1)) return Url_Err_TooLong;
  // memmove allows extension to point into this same path.
  std::memmove(dot + 1, extension, n * sizeof(char16_t));
  dot[1 + n] = 0;
  rehash(url);
  return 0;
}

// Here extension includes its dot, ".gz" and not "gz", unlike in Url_setPathExtension, and has to
// match up to the end of the path.
int Url_pathHasExtension(const Url *url, const char16_t *extension) {
  if (url == nullptr || extension == nullptr || isPacked(url)) return 0;
  const char16_t *dot = ustrrchr(pathOf(url), u'.');
  return dot != nullptr && ustrcmp(dot, extension) == 0;
}

int Url_pathContainsExtension(const Url *url, const char16_t *extension) {
  if (url == nullptr || extension == nullptr) return 0;
  View v = viewOf(url);
  char16_t *copy = nullptr;
  const char16_t *path = v.path().u16;
  // An 8-bit path is widened first. For a 16-bit path copy stays null, so the free at the end does
  // not touch the record's own string.
  if (path == nullptr && (path = copy = dupText(v.path())) == nullptr) return 0;
  size_t n = ustrlen(extension);
  int found = 0;
  for (const char16_t *dot = ustrchr(path, u'.'); dot != nullptr && !found; dot = ustrchr(dot + 1, u'.')) {
    // Just the first n units after each dot are compared, so ".tar" is found in "/x.tar.gz" and
    // ".ht" in "/x.html".
    found = ustrncmp(dot, extension, n) == 0;
  }
  Pal_Mem_free(copy);
  return found;
}
