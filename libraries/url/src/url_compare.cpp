// Ordering and equivalence of URLs, and whether one URL lies below another.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrutil.h"

#include <cstring>

using namespace url_internal;

namespace {

int compareSchemes(const View &a, const View &b) {
  if (a.scheme != Url_Scheme_Other && b.scheme != Url_Scheme_Other) {
    return a.scheme < b.scheme ? -1 : (a.scheme > b.scheme ? 1 : 0);
  }
  if (a.scheme == Url_Scheme_Other && b.scheme == Url_Scheme_None) return 1;
  if (b.scheme == Url_Scheme_Other && a.scheme == Url_Scheme_None) return -1;
  return compareText(schemeName(a), schemeName(b), true);
}

// The authority as comparisons see it: a file URL's "localhost" names this machine, as no authority does.
Text comparableAuthority(const View &v) {
  const Text &a = v.authority();
  if (v.scheme != Url_Scheme_File) return a;
  static const char16_t kLocalhost[] = u"localhost";
  if (!a.present() || a.empty() || compareText(a, Text{kLocalhost, nullptr}, true) == 0) return Text{u"", nullptr};
  return a;
}

// A path made comparable for the hierarchy test: decoded for file URLs, without dot segments.
char16_t *hierarchyPath(const View &v, bool decode) {
  char16_t *path = dupText(v.path());
  if (path == nullptr) return nullptr;
  if (decode) Ustring_unEscape(path);
  removeDotSegments(path, ustrlen(path));
  return path;
}

}  // namespace

int Url_cmp(const Url *a, const Url *b, Url_SegmentMask mask) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  View va = viewOf(a), vb = viewOf(b);
  int c = 0;
  if ((mask & Url_Segment_Scheme) && (c = compareSchemes(va, vb)) != 0) return c;
  if ((mask & Url_Segment_Authority) && (c = compareText(comparableAuthority(va), comparableAuthority(vb), true)) != 0)
    return c;
  if (mask & Url_Segment_Path) {
    Text pa = va.path(), pb = vb.path();
    if (isSlashRoot(va.scheme)) {
      if (pa.empty()) pa = Text{u"/", nullptr};
      if (pb.empty()) pb = Text{u"/", nullptr};
    }
    if ((c = compareText(pa, pb, false)) != 0) return c;
  }
  if ((mask & Url_Segment_Query) && (c = compareText(va.query(), vb.query(), true)) != 0) return c;
  if ((mask & Url_Segment_Fragment) && (c = compareText(va.fragment(), vb.fragment(), false)) != 0) return c;
  return 0;
}

int Url_cmpEquivalent(const Url *a, const Url *b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->hashKey != b->hashKey) return 0;
  return Url_cmp(a, b, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query) == 0;
}

// Both paths lose their dot segments before the prefix test, so "/a/../b" is not taken to lie below
// "/a/".
int Url_isWithinHierarchy(const Url *base, const Url *url) {
  if (base == nullptr || url == nullptr) return 0;
  if (Url_cmp(base, url, Url_Segment_Scheme | Url_Segment_Authority) != 0) return 0;
  View vb = viewOf(base), vu = viewOf(url);
  bool decode = vb.scheme == Url_Scheme_File;
  char16_t *bp = hierarchyPath(vb, decode);
  char16_t *up = hierarchyPath(vu, decode);
  int within = 0;
  if (bp != nullptr && up != nullptr) {
    size_t n = ustrlen(bp);
    within = n <= ustrlen(up) && std::memcmp(bp, up, n * sizeof(char16_t)) == 0;
  }
  Pal_Mem_free(bp);
  Pal_Mem_free(up);
  return within;
}
