// What the URL sources share: limits, scheme sets, the read-only view of either form, text helpers and
// the growable UTF-16 buffer.
#pragma once

#include "url/url.h"

#include <cstddef>
#include <cstdint>

namespace url_internal {

// The longest URL text, in UTF-16 units, that parsing accepts; longer text gives no URL. It bounds
// every buffer a URL operation builds.
constexpr size_t kMaxTextUnits = size_t{1} << 24;
// Units of each segment that the hash key counts.
constexpr size_t kHashUnits = 127;

// Opaque schemes: every non-hierarchical row and any index from 23 up. A URL without a scheme is
// parsed and resolved as a hierarchical one.
constexpr uint32_t kOpaqueMask =
    (1u << 1) | (1u << 2) | (1u << 12) | (1u << 13) | (1u << 15) | (1u << 16) | (1u << 19) | (1u << 20) | (1u << 21);
inline bool isOpaque(uint32_t scheme) {
  return scheme != Url_Scheme_None && (scheme >= Url_Scheme_Other || (kOpaqueMask & (1u << scheme)) != 0);
}
// Schemes where an empty path and "/" name the same place.
constexpr uint32_t kSlashRootMask = (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 11) | (1u << 22);
inline bool isSlashRoot(uint32_t scheme) { return scheme < 32 && (kSlashRootMask & (1u << scheme)) != 0; }

// Packed flag word: presence bits and the bits that say a segment is stored as UTF-8.
constexpr uint32_t kPackedKeptFlags = 0x3FFu;
constexpr uint32_t kPackedArchive = 1u << 30;
constexpr uint32_t kPackedSegmentBit[5] = {1u << 29, 1u << 28, 1u << 27, 1u << 26, 1u << 25};
constexpr uint32_t kPackedReferer = 1u << 24;
constexpr uint32_t kPackedHeaders = 1u << 23;
constexpr uint32_t kPackedBody = 1u << 22;
constexpr uint32_t kPackedFileData = 1u << 21;
constexpr uint32_t kPackedUtf8Bit[5] = {1u << 20, 1u << 19, 1u << 18, 1u << 17, 1u << 16};

inline bool isPacked(const Url *url) { return (url->flags & Url_Flag_Packed) != 0; }
inline uint32_t schemeOf(uint32_t flags) { return (flags & Url_Flag_SchemeMask) >> Url_Flag_SchemeShift; }
inline uint32_t withScheme(uint32_t flags, uint32_t scheme) {
  return (flags & ~Url_Flag_SchemeMask) | ((scheme << Url_Flag_SchemeShift) & Url_Flag_SchemeMask);
}

// A segment's text in whichever form it is stored; both NULL when it is absent.
struct Text {
  const char16_t *u16 = nullptr;
  const char *u8 = nullptr;
  bool present() const { return u16 != nullptr || u8 != nullptr; }
  bool empty() const;    // absent or of no characters
};

// Everything a reader needs of a URL of either form. The path is always present.
struct View {
  uint32_t flags = 0;
  uint32_t hashKey = 0;
  uint32_t scheme = 0;
  Url_ArchiveInfo *archive = nullptr;
  Text segment[5];  // scheme text (index 23 only), authority, path, query, fragment
  const char *referer = nullptr;
  const char *headers = nullptr;
  const uint8_t *body = nullptr;
  uint32_t bodyLength = 0;
  const Url_FileData *fileData = nullptr;
  void *identifier = nullptr;
  const Text &schemeText() const { return segment[0]; }
  const Text &authority() const { return segment[1]; }
  const Text &path() const { return segment[2]; }
  const Text &query() const { return segment[3]; }
  const Text &fragment() const { return segment[4]; }
};
View viewOf(const Url *url);  // url not NULL
// The scheme as text: the table name, the scheme text for index 23, absent for index 0.
Text schemeName(const View &v);

// Compares two texts character by character: exact, or folding case below U+0180.
int compareText(const Text &a, const Text &b, bool foldCase);
// New UTF-16 copy of a text (NULL for an absent one or no memory: check present()).
char16_t *dupText(const Text &t);
// New UTF-16 copy of n units of s.
char16_t *dupRange(const char16_t *s, size_t n);
// The length of s, or limit + 1 when it is longer than limit units.
size_t boundedLength(const char16_t *s, size_t limit);

// The hash key of an unpacked URL, and storing it.
uint32_t hashKeyOf(const Url *url);
inline void rehash(Url *url) { url->hashKey = hashKeyOf(url); }

// A new zero-filled unpacked URL with an empty path.
Url *newUrl();
// Frees what an unpacked URL owns and drops its archive reference, leaving the record zero.
void freeFields(Url *url);
void retainArchive(Url_ArchiveInfo *object);
void releaseArchive(Url_ArchiveInfo *object);
void destroyFileData(Url_FileData *list);
Url_FileData *copyFileData(const Url_FileData *list);  // NULL for NULL or no memory
bool copyBytes(const uint8_t *src, uint32_t length, uint8_t **out);
bool copyString8(const char *src, char **out);
// Replaces *slot by value, freeing the old string unless it is the same block.
void replaceString16(char16_t **slot, char16_t *value);

// Removes "." and ".." segments in place; the result is never longer. Returns the new length.
size_t removeDotSegments(char16_t *path, size_t length);
// Turns "%2E" into '.', and for file paths "%2F" into '/', in place, so that encoded dot segments
// are removed like plain ones. Returns the new length.
size_t decodeDotEscapes(char16_t *path, size_t length, bool filePath);

// Header merge: the lines of add replace the lines of existing with the same names. *out is a new block.
long do_merge_headers(const char *existing, const char *add, char **out);

// A growable UTF-16 string on the engine heap. A failed append is remembered and makes release answer
// NULL, so a chain of appends needs one test at the end.
class Wide {
 public:
  Wide() = default;
  ~Wide();
  Wide(const Wide &) = delete;
  Wide &operator=(const Wide &) = delete;
  bool reserve(size_t units);
  void append(const char16_t *s, size_t n);
  void append(const char16_t *s);
  void append(char16_t c) { append(&c, 1); }
  void append(const Text &t);
  void appendAscii(const char *s);
  size_t size() const { return size_; }
  const char16_t *data() const { return p_; }
  bool failed() const { return failed_; }
  char16_t *release();  // the terminated text, or NULL after a failure or when out of memory

 private:
  char16_t *p_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace url_internal
