// What the package-layer sources share: the ZIP backend's records, part-name checks, UTF-8 and UTF-16
// helpers, and the small markup writer of the package's own XML parts.
#pragma once

#include "package/opc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pal/mem.h"
#include "pal/ustr.h"

struct ArrayListStruct;
struct Ustrdict;
struct Zip_File;
struct Zip_Zipped_File;
struct File;
struct Url;

namespace opc_internal {

using U16String = std::basic_string<char16_t, std::char_traits<char16_t>, pal::Allocator<char16_t>>;
using Bytes = std::basic_string<char, std::char_traits<char>, pal::Allocator<char>>;

// Names of the members that hold the content-type list, and the namespaces of the package's XML.
inline constexpr const char16_t *kContentTypePart = u"[Content_Types].xml";
inline constexpr const char16_t *kManifestTypePart = u"META-INF/manifest.xml";
inline constexpr const char16_t *kOcfRootfileTypePart = u"META-INF/container.xml";
inline constexpr const char *kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char *kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char *kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
inline constexpr const char *kManifestFullPath = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:full-path";
inline constexpr const char *kManifestMediaType = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:media-type";
inline constexpr const char *kContainerNs = "urn:oasis:names:tc:opendocument:xmlns:container";
inline constexpr const char *kOpfNs = "http://www.idpf.org/2007/opf/";
inline constexpr const char *kTransitionalRelPrefix =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char *kStrictRelPrefix = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
// The declaration that opens every XML part the package writes, with its CR LF.
inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
static_assert(sizeof kXmlDeclaration - 1 == 57);

// Manifests and relationship parts are fed to the walker in pieces of this size, and written parts are
// copied from their temporary files in pieces of this size.
constexpr size_t kXmlChunk = 512;
constexpr size_t kCopyChunk = 512;
// Entries the package's lists make room for at first, and the least they grow by.
constexpr int32_t kListGrowth = 10;

// The hash of a UTF-16 text, for the package's indexes.
uint64_t hashUnits(const char16_t *s);

// A hash index of entries held elsewhere: slots hold entry numbers (-1 free), found again through the
// entry's key. Open addressing over a power-of-two table kept at most half full.
class KeyIndex {
 public:
  KeyIndex() = default;
  ~KeyIndex() { Pal_Mem_free(slots_); }
  KeyIndex(const KeyIndex &) = delete;
  KeyIndex &operator=(const KeyIndex &) = delete;

  // The entry whose key (keyOf(entry)) equals key, or -1.
  template <class KeyOf>
  int32_t find(const char16_t *key, KeyOf keyOf) const {
    if (slots_ == nullptr) return -1;
    for (uint64_t i = hashUnits(key) & mask_;; i = (i + 1) & mask_) {
      int32_t e = slots_[i];
      if (e < 0) return -1;
      if (ustrcmp(keyOf(e), key) == 0) return e;
    }
  }
  // The slot of key: the entry found there or -1, with *slot where it is or would go. Only valid until
  // the next insert.
  template <class KeyOf>
  int32_t *slotOf(const char16_t *key, KeyOf keyOf) {
    for (uint64_t i = hashUnits(key) & mask_;; i = (i + 1) & mask_) {
      int32_t e = slots_[i];
      if (e < 0 || ustrcmp(keyOf(e), key) == 0) return &slots_[i];
    }
  }
  // Makes room for one more key (rehashing through keyOf); false when memory runs out.
  template <class KeyOf>
  bool reserveOne(KeyOf keyOf) {
    if (slots_ != nullptr && (count_ + 1) * 2 <= mask_ + 1) return true;
    uint64_t size = slots_ == nullptr ? 16 : (mask_ + 1) * 2;
    if (size > (uint64_t{1} << 31)) return false;
    auto *grown = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(size) * sizeof(int32_t)));
    if (grown == nullptr) return false;
    for (uint64_t i = 0; i < size; ++i) grown[i] = -1;
    if (slots_ != nullptr) {
      for (uint64_t i = 0; i <= mask_; ++i) {
        int32_t e = slots_[i];
        if (e < 0) continue;
        uint64_t j = hashUnits(keyOf(e)) & (size - 1);
        while (grown[j] >= 0) j = (j + 1) & (size - 1);
        grown[j] = e;
      }
      Pal_Mem_free(slots_);
    }
    slots_ = grown;
    mask_ = size - 1;
    return true;
  }
  // Fills an empty slot found by slotOf.
  void fill(int32_t *slot, int32_t entry) {
    if (*slot < 0) ++count_;
    *slot = entry;
  }
  void clear() {
    Pal_Mem_free(slots_);
    slots_ = nullptr;
    mask_ = 0;
    count_ = 0;
  }
  bool built() const { return slots_ != nullptr; }

 private:
  int32_t *slots_ = nullptr;
  uint64_t mask_ = 0;
  uint64_t count_ = 0;
};

// One content-type entry.
struct ContentType {
  int32_t kind;
  char16_t *type;
  char16_t *key;
};

// The lowered, backslash-free spellings of an archive's member names with their directory indices,
// sorted; made on the first lookup that finds no member of the exact name.
struct LooseEntry {
  U16String folded;
  uint32_t index;
};
using LooseIndex = std::vector<LooseEntry, pal::Allocator<LooseEntry>>;

// The content types of a package being written, by kind and key: an entry already there is found in
// constant time, and the list is sorted once, when it is written.
struct ContentTypeKeys {
  KeyIndex byKind[2];
};

// The ZIP backend's state.
struct ZipBackend {
  WenaxContext *context;
  File *file;
  Zip_File *archive;
  ArrayListStruct *contentTypes;
  Ustrdict *writtenNames;
  int32_t odf;
  int32_t hwpx;
  int32_t writing;
  int32_t looseMade;
  LooseIndex *loose;
  long walkError;  // first failure of a content-type callback
  ContentTypeKeys *writtenTypes;  // made on the first content type added to a package being written
};

struct ZipReadHandle {
  ZipBackend *backend;
  Zip_Zipped_File *member;
};

struct ZipWriteHandle {
  ZipBackend *backend;
  Zip_Zipped_File *member;
  File *temp;
  Url *tempUrl;
  char16_t *name;
};

// Part names. checkPartName: begins with '/' and is more than "/". checkWritablePartName adds what keeps
// a member inside the package wherever it is unpacked: no empty, "." or ".." segment, no backslash, and
// no drive letter in front.
long checkPartName(const char16_t *name);
long checkWritablePartName(const char16_t *name);

// The member name of a part: the part name without its leading '/'.
inline const char16_t *memberName(const char16_t *partName) { return partName + 1; }

// A new UTF-16 copy of UTF-8 text (malformed sequences become U+FFFD); NULL when memory runs out.
char16_t *fromUtf8(const char *text);
// A new UTF-16 copy of an XML attribute's value, or NULL in *out when the attribute is absent; 1 when
// memory runs out.
long attributeValue(const char **attributes, const char *name, char16_t **out);
const char *findAttribute(const char **attributes, const char *name);
// Whether an element name is the namespace URI, ':' and the local name.
bool isElement(const char *name, const char *ns, const char *local);

// The package's own XML: start tags are held back until it is known whether the element gets children;
// every finished piece goes to the output function. Values are UTF-16 and written as escaped UTF-8.
typedef long long (*MarkupOutput)(void *writer, const char *bytes, size_t length, void *data);
class Markup {
 public:
  Markup(MarkupOutput output, void *data) : output_(output), data_(data) {}
  long declaration();
  // attributes: name, value, name, value ... ended by a NULL name.
  long start(const char *name, const char16_t *const *attributes);
  long end();
  long error() const { return error_; }

 private:
  long emit(const Bytes &bytes);
  long flushHeld(bool empty);
  MarkupOutput output_;
  void *data_;
  Bytes held_;  // the start tag not yet output, without its closing ">" or "/>"
  std::vector<Bytes, pal::Allocator<Bytes>> names_;
  bool holding_ = false;
  long error_ = 0;
};
// Appends the value escaped for an attribute between double quotes; 16 for a character that XML cannot
// carry, 1 when memory runs out.
long appendEscaped(Bytes &out, const char16_t *value);

// A part name, UTF-16, with the dot segments of a relative reference resolved against a base part name.
long resolveInternalTarget(const char16_t *basePath, const char16_t *target, U16String *path, U16String *query,
                           U16String *fragment, bool *hasQuery, bool *hasFragment);

// Content-type helpers of the backend.
int32_t compareContentTypes(const void *a, const void *b);
void destroyContentType(void *element);
long appendContentType(ZipBackend *backend, int32_t kind, const char16_t *type, const char16_t *key);

}  // namespace opc_internal
