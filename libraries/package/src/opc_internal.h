// What the package-layer sources share: the ZIP backend's records, part-name checks, UTF-8 and UTF-16
// helpers, and the small markup writer of the package's own XML parts.
#pragma once

#include "package/opc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pal/mem.h"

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
constexpr int32_t kListGrowth = 10;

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
