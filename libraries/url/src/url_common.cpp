// The scheme table, text helpers, the hash key, record housekeeping and the UTF-16 buffer.
#include "url_internal.h"

#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "text/utf8.h"

#include <cstring>

// Gives the rest of the library its common ground: text in either encoding, hash keys, owned
// copies and a growing UTF-16 buffer. Text read from a URL is UTF-16 or UTF-8, so the helpers
// branch on which pointer is set and treat neither being set as an absent segment, distinct from
// an empty one. Copies come from the engine heap and belong to the caller. The rows below are
// indexed directly by scheme number, so their order must match the enum.
const Url_SchemeInfo Url_knownSchemes[Url_knownSchemeCount] = {
    {u"", 0, 0},         {u"about", 5, 0}, {u"cid", 3, 0},         {u"file", 4, 1},        {u"ftp", 3, 1},
    {u"http", 4, 1},     {u"https", 5, 1}, {u"dropbox", 7, 1},     {u"googledocs", 10, 1}, {u"boxdotnet", 9, 1},
    {u"tolvarin", 8, 1}, {u"imap", 4, 1},  {u"javascript", 10, 0}, {u"mailto", 6, 0},      {u"mms", 3, 1},
    {u"ram", 3, 0},      {u"tel", 3, 0},   {u"rom", 3, 1},         {u"pack", 4, 1},        {u"widget", 6, 0},
    {u"sqlite", 6, 0},   {u"wmm", 3, 0},   {u"pop", 3, 1},
};

namespace url_internal {

namespace {

// Case folding of the comparisons: units below U+0180 lower-cased.
uint32_t fold(uint32_t c) { return c < 0x180 ? Pal_tolower(c) : c; }

// Reads code points from either form; 0 at the end.
struct CodePoints {
  const char16_t *u16;
  const char *u8;
  uint32_t next() {
    uint32_t cp = 0;
    if (u16 != nullptr) {
      if (*u16 == 0) return 0;
      // Takes the pointer by address and moves it past the whole character, so a surrogate pair is
      // read as one code point.
      Ustring_getUtf32(&u16, &cp, nullptr);
    } else {
      if (*u8 == 0) return 0;
      u8 = Ustring_getUtf32FromUtf8(u8, &cp);
    }
    return cp;
  }
};

int sign(long d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

// An absent text counts as empty too; callers that must tell the two apart ask present() first.
bool Text::empty() const {
  if (u16 != nullptr) return u16[0] == 0;
  if (u8 != nullptr) return u8[0] == 0;
  return true;
}

int compareText(const Text &a, const Text &b, bool foldCase) {
  // An absent text sorts before a present one, even an empty one, and two absent texts are equal.
  if (!a.present() || !b.present()) return a.present() ? 1 : (b.present() ? -1 : 0);
  if (a.u16 != nullptr && b.u16 != nullptr) {
    // Both UTF-16: unit by unit, so that unpaired surrogates keep their identity.
    for (size_t i = 0;; ++i) {
      uint32_t x = a.u16[i], y = b.u16[i];
      if (foldCase) x = fold(x), y = fold(y);
      if (x != y) return sign(static_cast<long>(x) - static_cast<long>(y));
      // Both units are equal here, so zero means both texts ended together. A text that is a
      // prefix of the other sorts first, because its terminator is the smaller unit.
      if (x == 0) return 0;
    }
  }
  // With UTF-8 on at least one side the order is by code point, which can differ from unit order:
  // U+1F600 sorts after U+FB01 here, but its first unit 0xD83D sorts before 0xFB01 above.
  CodePoints ra{a.u16, a.u8}, rb{b.u16, b.u8};
  for (;;) {
    uint32_t x = ra.next(), y = rb.next();
    if (foldCase) x = fold(x), y = fold(y);
    if (x != y) return sign(static_cast<long>(x) - static_cast<long>(y));
    if (x == 0) return 0;
  }
}

// NULL means either an absent text or no memory.
char16_t *dupText(const Text &t) {
  if (t.u16 != nullptr) return ustrdup(t.u16);
  if (t.u8 != nullptr) return Ustring_utf8ToUnicode(t.u8);
  return nullptr;
}

char16_t *dupRange(const char16_t *s, size_t n) {
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  if (n != 0) std::memcpy(out, s, n * sizeof(char16_t));
  out[n] = 0;
  return out;
}

// Gives limit + 1 for any text that is too long, without reading further: with limit 3, "abcdef"
// gives 4.
size_t boundedLength(const char16_t *s, size_t limit) {
  size_t n = 0;
  while (n <= limit && s[n] != 0) ++n;
  return n;
}

Text schemeName(const View &v) {
  Text t;
  if (v.scheme == Url_Scheme_Other) {
    t = v.schemeText();
    // Keeps an unlisted scheme without text present but empty, whereas no scheme at all stays
    // absent.
    if (!t.present()) t.u16 = u"";
  } else if (v.scheme != Url_Scheme_None && v.scheme < Url_Scheme_Other) {
    t.u16 = Url_knownSchemes[v.scheme].name;
  }
  return t;
}

// The key folds case where the comparison does and counts an empty path as "/" for every scheme whose
// comparison does, so that URLs that compare equal always have equal keys.
uint32_t hashKeyOf(const Url *url) {
  uint32_t scheme = schemeOf(url->flags);
  uint32_t key = scheme;
  auto add = [&key](const char16_t *s, bool foldCase) {
    if (s == nullptr) return;
    // A plain sum ignores order, so "ab" and "ba" both add 195. Equal keys therefore prove
    // nothing, and Url_cmpEquivalent still compares the segments.
    for (size_t i = 0; i < kHashUnits && s[i] != 0; ++i) key += foldCase ? fold(s[i]) : s[i];
  };
  add(url->authority, true);
  if ((url->path == nullptr || url->path[0] == 0) && isSlashRoot(scheme)) {
    key += '/';
  } else {
    add(url->path, false);
  }
  add(url->query, true);
  return key;
}

Url *newUrl() {
  auto *url = static_cast<Url *>(Pal_Mem_calloc(1, sizeof(Url)));
  if (url == nullptr) return nullptr;
  // The path starts as an owned empty string, not NULL; the zeroed block leaves the other segments
  // absent.
  url->path = ustrdup(u"");
  if (url->path == nullptr) {
    Pal_Mem_free(url);
    return nullptr;
  }
  return url;
}

void retainArchive(Url_ArchiveInfo *object) {
  if (object != nullptr && object->addReference != nullptr) object->addReference(object);
}

void releaseArchive(Url_ArchiveInfo *object) {
  if (object != nullptr && object->dropReference != nullptr) object->dropReference(object);
}

void destroyFileData(Url_FileData *list) {
  while (list != nullptr) {
    Url_FileData *next = list->next;
    Pal_Mem_free(list->name);
    Pal_Mem_free(list);
    list = next;
  }
}

Url_FileData *copyFileData(const Url_FileData *list) {
  Url_FileData *head = nullptr;
  Url_FileData **tail = &head;
  for (; list != nullptr; list = list->next) {
    auto *node = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
    // NULL also results from an empty list, so a caller detects failure by checking whether the
    // source list was non-empty.
    if (node == nullptr || (list->name != nullptr && (node->name = ustrdup(list->name)) == nullptr)) {
      // The failed node is not linked yet, so destroyFileData would miss it.
      Pal_Mem_free(node);
      destroyFileData(head);
      return nullptr;
    }
    node->offset = list->offset;
    *tail = node;
    tail = &node->next;
  }
  return head;
}

void freeFields(Url *url) {
  Pal_Mem_free(url->schemeText);
  Pal_Mem_free(url->authority);
  Pal_Mem_free(url->path);
  Pal_Mem_free(url->query);
  Pal_Mem_free(url->fragment);
  Pal_Mem_free(url->referer);
  Pal_Mem_free(url->headers);
  Pal_Mem_free(url->requestBody);
  destroyFileData(url->fileData);
  releaseArchive(url->archiveInfo);
  // The record itself stays allocated. Clearing it prevents a second free, but also leaves path
  // NULL until the caller fills it again.
  std::memset(url, 0, sizeof(*url));
}

// True with a NULL result means there was nothing to copy; only false means no memory.
bool copyBytes(const uint8_t *src, uint32_t length, uint8_t **out) {
  *out = nullptr;
  if (src == nullptr || length == 0) return true;
  *out = static_cast<uint8_t *>(Pal_Mem_malloc(length));
  if (*out == nullptr) return false;
  std::memcpy(*out, src, length);
  return true;
}

bool copyString8(const char *src, char **out) {
  *out = nullptr;
  if (src == nullptr) return true;
  *out = Ustring_strdup(src);
  return *out != nullptr;
}

void replaceString16(char16_t **slot, char16_t *value) {
  // Storing the pointer already in the slot must not free it.
  if (*slot != value) Pal_Mem_free(*slot);
  *slot = value;
}

Wide::~Wide() { Pal_Mem_free(p_); }

bool Wide::reserve(size_t units) {
  // Failure is sticky: later appends do nothing and release() gives NULL, so callers can check
  // once at the end.
  if (failed_) return false;
  if (units + 1 <= capacity_) return true;
  size_t want = capacity_ < 16 ? 16 : capacity_;
  while (want < units + 1) {
    // Doubling and then multiplying by two bytes per unit needs four times want to fit in size_t.
    if (want > SIZE_MAX / 4) {
      failed_ = true;
      return false;
    }
    want *= 2;
  }
  // The result goes to a local first, so on failure p_ still owns the old block and the destructor
  // frees it.
  auto *p = static_cast<char16_t *>(Pal_Mem_realloc(p_, want * sizeof(char16_t)));
  if (p == nullptr) {
    failed_ = true;
    return false;
  }
  p_ = p;
  capacity_ = want;
  return true;
}

void Wide::append(const char16_t *s, size_t n) {
  if (n == 0 || !reserve(size_ + n)) return;
  std::memcpy(p_ + size_, s, n * sizeof(char16_t));
  size_ += n;
}

void Wide::append(const char16_t *s) {
  if (s != nullptr) append(s, ustrlen(s));
}

void Wide::append(const Text &t) {
  if (t.u16 != nullptr) {
    append(t.u16);
    return;
  }
  if (t.u8 == nullptr) return;
  CodePoints cps{nullptr, t.u8};
  for (uint32_t cp = cps.next(); cp != 0; cp = cps.next()) {
    char16_t pair[2];
    char16_t *cur = pair;
    Ustring_putUtf32(&cur, cp, pair + 2);
    append(pair, static_cast<size_t>(cur - pair));
  }
}

void Wide::appendAscii(const char *s) {
  // Going through unsigned char keeps byte 0xE9 as U+00E9; a signed char would extend to 0xFFE9.
  for (; *s != 0; ++s) append(static_cast<char16_t>(static_cast<unsigned char>(*s)));
}

char16_t *Wide::release() {
  // Reserving here gives even an untouched buffer room for its terminator, so an empty result is
  // an allocated empty string.
  if (failed_ || !reserve(size_)) return nullptr;
  p_[size_] = 0;
  char16_t *out = p_;
  // Ownership passes to the caller, and the destructor then has nothing to free.
  p_ = nullptr;
  size_ = capacity_ = 0;
  return out;
}

}  // namespace url_internal
