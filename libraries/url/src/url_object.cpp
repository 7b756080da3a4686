// The URL record's life: copying, clearing, swapping, destroying, the "%U" conversion, attributes and the
// memory a URL holds.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/uconv.h"

#include <cstring>
#include <initializer_list>

using namespace url_internal;

namespace {

// An unpacked deep copy of what a view shows; a packed source gives no identifier and no method.
Url *copyOfView(const View &v, bool packedSource) {
  // The record starts zero-filled, so when a later copy fails freeFields meets NULL in each field
  // not yet reached.
  auto *url = static_cast<Url *>(Pal_Mem_calloc(1, sizeof(Url)));
  if (url == nullptr) return nullptr;
  // Above the ten kept bits, a packed flag word marks which slots exist and how segments are
  // stored. Those marks mean nothing in an unpacked record, so they are masked off here.
  url->flags = packedSource ? (v.flags & kPackedKeptFlags) : (v.flags & ~Url_Flag_Packed);
  bool ok = true;
  if (v.scheme == Url_Scheme_Other && v.schemeText().present())
    ok = (url->schemeText = dupText(v.schemeText())) != nullptr;
  if (ok && v.authority().present()) ok = (url->authority = dupText(v.authority())) != nullptr;
  if (ok) ok = (url->path = dupText(v.path())) != nullptr;
  if (ok && v.query().present()) ok = (url->query = dupText(v.query())) != nullptr;
  if (ok && v.fragment().present()) ok = (url->fragment = dupText(v.fragment())) != nullptr;
  ok = ok && copyString8(v.referer, &url->referer) && copyString8(v.headers, &url->headers) &&
       copyBytes(v.body, v.bodyLength, &url->requestBody);
  if (ok) url->requestBodyLength = url->requestBody != nullptr ? v.bodyLength : 0;
  // copyFileData answers NULL both for no list and for no memory. Testing the source list first
  // makes a NULL result mean failure only.
  if (ok && v.fileData != nullptr) ok = (url->fileData = copyFileData(v.fileData)) != nullptr;
  if (!ok) {
    freeFields(url);
    Pal_Mem_free(url);
    return nullptr;
  }
  // The archive object is shared, not duplicated. Its reference is taken only after every step
  // that can fail, so the failure path above has none to give back.
  url->archiveInfo = v.archive;
  retainArchive(url->archiveInfo);
  url->identifier = v.identifier;
  // The copy compares as its source does, and so takes the source's key.
  url->hashKey = v.hashKey;
  return url;
}

// Converts the whole URL to Latin-1 text in a new block. A NULL URL, a failed Url_toString and a
// failed conversion all answer NULL, and the UTF-16 text is freed either way.
char *formatUrl(const void *argument) {
  const auto *url = static_cast<const Url *>(argument);
  if (url == nullptr) return nullptr;
  char16_t *text = Url_toString(url, Url_Segment_All);
  if (text == nullptr) return nullptr;
  char *out = nullptr;
  if (Uconv_fromUnicode(text, &out, Uconv_Latin1, nullptr) != 0) {
    Pal_Mem_free(out);
    out = nullptr;
  }
  Pal_Mem_free(text);
  return out;
}

// Engines that live side by side share the one process-wide registration of "%U".
int formatUsers = 0;

}  // namespace

long Url_initialise(void) {
  // Only the first user registers the handler. A failed registration leaves the count at 0, so a
  // later call tries again.
  if (formatUsers == 0 && Ustring_addFormatHandler('U', formatUrl) == 0) return 1;
  ++formatUsers;
  return 0;
}

void Url_finalise(void) {
  // After two initialise calls the first finalise only lowers the count to 1, and the second
  // removes the handler. A surplus call stops here, so the count cannot go negative.
  if (formatUsers == 0) return;
  if (--formatUsers == 0) Ustring_removeFormatHandler('U', formatUrl);
}

Url *Url_copy(const Url *url) {
  if (url == nullptr) return nullptr;
  // The result is unpacked whichever form the source has, so the setters that refuse a packed URL
  // work on the copy.
  return copyOfView(viewOf(url), isPacked(url));
}

void Url_destroy(Url *url) {
  if (url == nullptr) return;
  if (isPacked(url)) {
    // Everything else a packed URL holds lies inside its own block; the archive reference is the
    // one thing outside it that must be given back.
    releaseArchive(viewOf(url).archive);
  } else {
    freeFields(url);
  }
  // Both forms go back to the engine heap here, so a block filled by Url_pack may be passed in
  // only if it came from that heap.
  Pal_Mem_free(url);
}

void Url_clearElements(Url *url) {
  if (url == nullptr) return;
  if (isPacked(url)) {
    // The block cannot become an unpacked record; it only gives up its archive reference.
    if (url->flags & kPackedArchive) {
      releaseArchive(viewOf(url).archive);
      const void *none = nullptr;
      // The archive pointer is the first slot, right after the 8 bytes of flags and hash key. It
      // is set to NULL while its flag bit stays set, because viewOf finds later slots by counting
      // the bits before them: clearing the bit would make the next item read this slot. A later
      // destroy then finds NULL here instead of the released object.
      std::memcpy(reinterpret_cast<unsigned char *>(url) + 8, &none, sizeof(none));
    }
    return;
  }
  freeFields(url);
  url->path = ustrdup(u"");  // when this fails the readers take the missing path as empty
  rehash(url);
}

void Url_swap(Url *a, Url *b) {
  // A packed block varies in size and its slots point into itself, so exchanging record contents
  // would not work for it. For unpacked records, ownership and archive references move along with
  // the pointers and no count changes.
  if (a == nullptr || b == nullptr || a == b || isPacked(a) || isPacked(b)) return;
  Url t = *a;
  *a = *b;
  *b = t;
}

// Takes over the scheme and the five segments only; referer, headers, body, file data and the
// other flag bits of dst stay. A NULL on either side changes nothing and counts as success.
long Url_copyLocationFromUrl(Url *dst, const Url *src) {
  if (dst == nullptr || src == nullptr) return 0;
  if (isPacked(dst)) return Url_Err_Packed;
  View v = viewOf(src);
  char16_t *copies[5] = {};
  bool ok = true;
  // All copies are made before dst is touched. Running out of memory therefore leaves dst as it
  // was, and src may be the same URL as dst.
  for (int i = 0; i < 5 && ok; ++i) {
    if (v.segment[i].present()) ok = (copies[i] = dupText(v.segment[i])) != nullptr;
  }
  if (!ok) {
    for (char16_t *c : copies) Pal_Mem_free(c);
    return Url_Err_NoMemory;
  }
  // A segment absent from src has a NULL copy, which removes the one dst had.
  replaceString16(&dst->schemeText, copies[0]);
  replaceString16(&dst->authority, copies[1]);
  replaceString16(&dst->path, copies[2]);
  replaceString16(&dst->query, copies[3]);
  replaceString16(&dst->fragment, copies[4]);
  dst->flags = withScheme(dst->flags, v.scheme);
  // The key is computed from the record, so this comes after both the segments and the scheme bits
  // are in place.
  rehash(dst);
  return 0;
}

Url_Scheme Url_getScheme(const Url *url) { return url != nullptr ? schemeOf(url->flags) : Url_Scheme_None; }

long Url_setScheme(Url *url, Url_Scheme scheme) {
  // Index 23 is refused because it needs a scheme text, which this call does not take. A text left
  // from before may stay in the record; viewOf shows it for index 23 only.
  if (url == nullptr || scheme < 1 || scheme >= Url_Scheme_Other) return Url_Err_BadArgument;
  if (isPacked(url)) return Url_Err_Packed;
  url->flags = withScheme(url->flags, scheme);
  rehash(url);
  return 0;
}

void Url_setCacheRule(Url *url, uint32_t rule) {
  if (url != nullptr) url->flags = (url->flags & ~Url_Flag_CacheRuleMask) | (rule & Url_Flag_CacheRuleMask);
}

uint32_t Url_getCacheRule(const Url *url) { return url != nullptr ? url->flags & Url_Flag_CacheRuleMask : 1; }

void Url_setPrivacyRule(Url *url, uint32_t rule) {
  if (url != nullptr) url->flags = (url->flags & ~Url_Flag_Private) | (rule & Url_Flag_Private);
}

uint32_t Url_getPrivacyRule(const Url *url) { return url != nullptr ? url->flags & Url_Flag_Private : 0; }

void Url_setMethod(Url *url, uint32_t method) {
  if (url == nullptr || isPacked(url) || method > Url_Method_Other) return;
  // Two bits encode the method: neither for GET, the body bit alone for POST, both for any other.
  // The request body itself is not touched.
  url->flags &= ~(Url_Flag_OtherMethod | Url_Flag_HasBody);
  if (method == Url_Method_Post) url->flags |= Url_Flag_HasBody;
  if (method == Url_Method_Other) url->flags |= Url_Flag_OtherMethod | Url_Flag_HasBody;
}

uint32_t Url_getMethod(const Url *url) {
  if (url == nullptr) return Url_Method_Get;
  // Tested first, because another method sets the body bit too and would otherwise be taken for
  // POST.
  if (url->flags & Url_Flag_OtherMethod) return Url_Method_Other;
  return (url->flags & Url_Flag_HasBody) ? Url_Method_Post : Url_Method_Get;
}

void Url_setIdentifier(Url *url, void *identifier) {
  if (url != nullptr && !isPacked(url)) url->identifier = identifier;
}

void *Url_getIdentifier(const Url *url) { return url != nullptr && !isPacked(url) ? url->identifier : nullptr; }

void Url_setArchiveInfo(Url *url, Url_ArchiveInfo *object) {
  // Setting the object already held must return early: releasing first could drop its last
  // reference before it is retained again.
  if (url == nullptr || isPacked(url) || url->archiveInfo == object) return;
  releaseArchive(url->archiveInfo);
  retainArchive(object);
  url->archiveInfo = object;
}

long Url_getArchiveInfo(const Url *url, Url_ArchiveInfo **out) {
  if (out == nullptr) return Url_Err_BadArgument;
  *out = url != nullptr ? viewOf(url).archive : nullptr;
  return 0;
}

void Url_setFileData(Url *url, Url_FileData *list) {
  if (url == nullptr || isPacked(url)) {
    destroyFileData(list);  // the list was handed over
    return;
  }
  // The URL owns the list from here on. Passing the list it already holds must not free it.
  if (url->fileData != list) destroyFileData(url->fileData);
  url->fileData = list;
}

// The list still belongs to the URL. In a packed URL its nodes lie inside the block and must not
// be freed on their own.
const Url_FileData *Url_getFileData(const Url *url) { return url != nullptr ? viewOf(url).fileData : nullptr; }

size_t Url_getMemoryUsed(const Url *url) {
  if (url == nullptr) return 0;
  if (isPacked(url)) return Url_getPackedSize(url);
  size_t bytes = sizeof(Url);
  for (const char16_t *s : {url->schemeText, url->authority, url->path, url->query, url->fragment}) {
    // Two bytes per unit plus the terminator: a path of "/a" counts 2 * (2 + 1) = 6 bytes. The
    // archive object is left out of the sum.
    if (s != nullptr) bytes += 2 * (ustrlen(s) + 1);
  }
  for (const char *s : {url->referer, url->headers}) {
    if (s != nullptr) bytes += std::strlen(s) + 1;
  }
  if (url->requestBody != nullptr) bytes += url->requestBodyLength;
  for (const Url_FileData *f = url->fileData; f != nullptr; f = f->next) {
    bytes += sizeof(Url_FileData) + 2 * (ustrlen(f->name) + 1);
  }
  return bytes;
}
