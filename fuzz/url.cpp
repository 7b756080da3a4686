// URL parsing and resolution: the input is a base and a reference on two lines, each parsed in every way
// the engine parses text, taken apart, edited, packed and resolved; its query is decoded and encoded again.
#include "fuzz_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"
#include "url/url_qstring.h"

namespace {

// Cuts the input into two texts, builds Url objects from them and runs each through takeApart,
// which asks for every piece and frees it at once. The edits go to a copy, so the parsed base is
// still unchanged when the reference is resolved against it. Results are dropped and not compared,
// so an input stands out only by crashing or tripping a checker. Texts are released with
// Pal_Mem_free and created URLs with Url_destroy.
void takeApart(const Url *url) {
  if (url == nullptr) return;
  for (Url_SegmentMask mask : {Url_SegmentMask(Url_Segment_All), Url_SegmentMask(Url_Segment_All | Url_Segment_DoubleSlash),
                               Url_SegmentMask(Url_Segment_Scheme | Url_Segment_Path)}) {
    Pal_Mem_free(Url_toString(url, mask));
    Pal_Mem_free(Url_toUtf8String(url, mask));
  }
  for (Url_SegmentMask bit : {Url_Segment_Scheme, Url_Segment_Authority, Url_Segment_Path, Url_Segment_Query,
                              Url_Segment_Fragment, Url_Segment_DecodedPath}) {
    char16_t *wide = nullptr;
    // A nonzero result means a text was handed out here, while Url_splitAuthority and the path
    // calls below report success with zero.
    if (Url_extractSegment(url, bit, &wide)) Pal_Mem_free(wide);
    char *narrow = nullptr;
    if (Url_extractSegmentStr(url, bit, &narrow)) Pal_Mem_free(narrow);
  }
  char16_t *user = nullptr, *password = nullptr, *host = nullptr;
  uint16_t port = 0;
  // The outputs start null, so a part the call leaves unset is not freed as an indeterminate
  // pointer.
  if (Url_splitAuthority(url, &user, &password, &host, &port) == 0) {
    Pal_Mem_free(user);
    Pal_Mem_free(password);
    Pal_Mem_free(host);
  }
  char16_t *part = nullptr;
  if (Url_getPathBasename(url, &part) == 0) Pal_Mem_free(part);
  // Cleared because the pointer may just have been freed, and a second free of it would corrupt
  // the heap.
  part = nullptr;
  if (Url_getPathExtension(url, &part) == 0) Pal_Mem_free(part);
  (void)Url_pathHasExtension(url, u"xml");
  (void)Url_pathContainsExtension(url, u"xml");
  (void)Url_getSegmentsPresent(url);
  // A packed copy must read back as the original does.
  std::vector<unsigned char> packed(Url_getPackedSize(url));
  if (Url *p = Url_pack(packed.data(), url)) Pal_Mem_free(Url_toString(p, Url_Segment_All));
}

void edit(Url *url, const char16_t *text) {
  if (url == nullptr || text == nullptr) return;
  Url *copy = Url_copy(url);
  if (copy == nullptr) return;
  Url_alterSegment(copy, Url_Segment_Query, text);
  Url_alterSegment(copy, Url_Segment_Fragment, text);
  Url_alterAuthority(copy, nullptr, nullptr, text, nullptr);
  Url_setPathExtension(copy, u"txt");
  Url_ensureTrailingSlash(copy);
  // The path is replaced last, so the extension and trailing-slash edits above work on the copied
  // URL's own path and not on text.
  Url_alterSegment(copy, Url_Segment_Path, text);
  takeApart(copy);
  Url_destroy(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t cut = input.find('\n');
  // Without a newline, cut is npos and base takes the whole input. With "a\nb\nc" the base is "a"
  // and the reference "b\nc".
  std::string base = input.substr(0, cut);
  std::string reference = cut == std::string::npos ? "" : input.substr(cut + 1);
  // The engine's texts end at their terminator.
  base = base.c_str();
  reference = reference.c_str();
  char16_t *wideBase = Ustring_utf8ToUnicode(base.c_str());
  char16_t *wideReference = Ustring_utf8ToUnicode(reference.c_str());

  Url *a = Url_createFromUtf8(base.c_str());
  Url *b = Url_createFromUtf8(reference.c_str());
  takeApart(a);
  takeApart(b);
  edit(a, wideReference);
  if (wideBase != nullptr) {
    // The list is built before the loop starts, so all six URLs exist before the first is
    // destroyed.
    for (Url *u : {Url_create(wideBase), Url_createPrivate(wideBase), Url_createPrivateRaw(wideBase),
                   Url_createFromUserInput(wideBase), Url_createInternal(wideBase, 1, 0), Url_createInternal(wideBase, 0, 1)}) {
      takeApart(u);
      Url_destroy(u);
    }
    char16_t *encoded = nullptr;
    if (Url_percentEncode(wideBase, &encoded) == 0) Pal_Mem_free(encoded);
  }
  if (a != nullptr && b != nullptr) {
    Url *resolved = Url_resolve(a, b);
    takeApart(resolved);
    (void)Url_cmp(a, b, Url_Segment_All);
    (void)Url_cmpEquivalent(a, b);
    (void)Url_isWithinHierarchy(a, resolved);
    Url_destroy(resolved);
  }
  if (a != nullptr && wideReference != nullptr) {
    // This takes the unparsed text, so it runs even when b could not be created.
    Url *dependent = Url_resolveDependent(nullptr, wideReference, a);
    takeApart(dependent);
    Url_destroy(dependent);
  }

  Url_QString *query = nullptr;
  if (Url_QString_create(reference.data(), reference.size(), &query) == 0) {
    Url_QString_NameValue *pairs = Url_QString_decode(query);
    Url_QString *again = Url_QString_encode(pairs);
    Url_QString_destroy(again);
    Url_QString_NameValue_destroy(pairs);
    Url_QString_destroy(query);
  }
  // Uses the uncut input with its length, newline and NULs included.
  Pal_Mem_free(Url_escape_chars(input.data(), int64_t(input.size())));

  Url_destroy(a);
  Url_destroy(b);
  Pal_Mem_free(wideBase);
  Pal_Mem_free(wideReference);
  return 0;
}
