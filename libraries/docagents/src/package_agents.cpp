// The agents of the ZIP-packaged formats: OOXML documents (with OpenDocument text, which the same agent
// takes) and HWPX documents. Both recognise a file by the content type that its package registers for its
// main part; an OOXML file that is no package may still be one inside an encrypted container.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent_list.h"
#include "docagents/agents.h"
#include "docagents_internal.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "package/zip.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "xml/xml_walk.h"

namespace {

using String = std::basic_string<char, std::char_traits<char>, pal::Allocator<char>>;

constexpr long kErrNoMemory = 1;
// An entry of a content-type list without the attributes it needs: the list, and so the package, is
// unreadable. Kept apart from out of memory, which would end the choice of an agent for every format.
constexpr long kErrBadList = Xml_Walk_Err_Malformed;
constexpr long kErrNoMainPart = 30212;
constexpr long kErrNoContentType = 30213;
constexpr long kErrNoHwpxContentType = 40709;

constexpr int32_t kTypeHwpx = 40;
constexpr int32_t kTypeOdt = 46;
constexpr int32_t kTypeDocx = 47;
constexpr int32_t kEncryptedScore = 90;

// Members are parsed in chunks of this size; the package's content-type list and its relationships are small,
// but nothing bounds them beyond the ZIP layer's limit on inflated bytes.
constexpr size_t kChunkBytes = 512;

constexpr const char16_t *kContentTypesPart = u"[Content_Types].xml";
constexpr const char16_t *kOdfManifestPart = u"META-INF/manifest.xml";
constexpr const char16_t *kHwpxContainerPart = u"META-INF/container.xml";
constexpr const char16_t *kPackageRelsPart = u"_rels/.rels";

constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types:";
constexpr std::string_view kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships:";
constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0:";
constexpr std::string_view kContainerNs = "urn:oasis:names:tc:opendocument:xmlns:container:";
constexpr std::string_view kTransitionalRelPrefix =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kStrictRelPrefix = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
static_assert(kTransitionalRelPrefix.size() == 68 && kStrictRelPrefix.size() == 56);

constexpr std::string_view kOdtContentType = "application/vnd.oasis.opendocument.text";
constexpr std::string_view kHwpxMainPart = "/Contents/content.hpf";
constexpr const char *kHwpxContentType = "application/hwpml-package+xml";

struct MainType {
  const char *contentType;
  int32_t fileType;
};

// In the order they are compared.
constexpr MainType kMainTypes[] = {
    {"application/vnd.oasis.opendocument.text", 46},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 47},
    {"application/vnd.ms-word.document.macroEnabled.main+xml", 48},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", 49},
    {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", 50},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", 51},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", 52},
    {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml", 54},
    {"application/vnd.ms-powerpoint.template.macroEnabledTemplate.main+xml", 55},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", 53},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", 56},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", 57},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", 58},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", 59},
    {"application/vnd.ms-excel.template.macroEnabled.main+xml", 60},
    {"application/vnd.ms-excel.template.macroEnabledTemplate.main+xml", 60},
};

// One entry of a package's content-type list: a Default keyed by "." and an extension, or an Override keyed
// by a part name.
struct ContentType {
  bool isOverride;
  String key;
  String type;
};

struct Relationship {
  String id;
  String type;
  String target;
  bool external;
};

using ContentTypes = std::vector<ContentType, pal::Allocator<ContentType>>;
using Relationships = std::vector<Relationship, pal::Allocator<Relationship>>;

// The value of an attribute in no namespace (or in the given namespace when ns is set); NULL when absent.
const char *attribute(const Xml_Walk_Node *node, std::string_view local, std::string_view ns = {}) {
  for (const char **a = node->attributes; a != nullptr && a[0] != nullptr; a += 2) {
    std::string_view name(a[0]);
    if (name.size() == ns.size() + local.size() && name.substr(0, ns.size()) == ns && name.substr(ns.size()) == local)
      return a[1];
  }
  return nullptr;
}

bool isElement(const Xml_Walk_Node *node, std::string_view ns, std::string_view local) {
  std::string_view name(node->name.text != nullptr ? node->name.text : "");
  return name.size() == ns.size() + local.size() && name.substr(0, ns.size()) == ns && name.substr(ns.size()) == local;
}

// The kinds of member this file reads, each with its own start-element callback.
enum class ListSource { ContentTypes, OdfManifest, HwpxContainer };

struct ListReader {
  ContentTypes *list;
  ListSource source;
};

long appendEntry(ContentTypes *list, bool isOverride, std::string_view keyPrefix, const char *key, const char *type) {
  // Called from inside the XML parser: nothing may leave here but an error code.
  try {
    ContentType entry{isOverride, String(keyPrefix), String(type)};
    entry.key.append(key);
    list->push_back(std::move(entry));
  } catch (const std::bad_alloc &) {
    return kErrNoMemory;
  }
  return 0;
}

long onListElement(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  auto *reader = static_cast<ListReader *>(Xml_Walk_getUserData(walk));
  switch (reader->source) {
    case ListSource::ContentTypes: {
      if (!isElement(node, kContentTypesNs, "Default") && !isElement(node, kContentTypesNs, "Override")) return 0;
      const char *type = attribute(node, "ContentType");
      const char *extension = attribute(node, "Extension");
      const char *partName = attribute(node, "PartName");
      if (type == nullptr || (extension == nullptr && partName == nullptr)) return kErrBadList;
      return extension != nullptr ? appendEntry(reader->list, false, ".", extension, type)
                                  : appendEntry(reader->list, true, "", partName, type);
    }
    case ListSource::OdfManifest: {
      if (isElement(node, kManifestNs, "manifest"))
        return appendEntry(reader->list, false, ".", "xml", "application/xml");
      if (!isElement(node, kManifestNs, "file-entry")) return 0;
      const char *path = attribute(node, "full-path", kManifestNs);
      const char *type = attribute(node, "media-type", kManifestNs);
      if (path == nullptr || type == nullptr) return kErrBadList;
      return appendEntry(reader->list, true, "/", path, type);
    }
    case ListSource::HwpxContainer: {
      if (isElement(node, kContainerNs, "rootfiles") || isElement(node, kContainerNs, "container"))
        return appendEntry(reader->list, false, ".", "xml", "application/xml");
      if (!isElement(node, kContainerNs, "rootfile")) return 0;
      const char *path = attribute(node, "full-path");
      const char *type = attribute(node, "media-type");
      if (path == nullptr || type == nullptr) return kErrBadList;
      return appendEntry(reader->list, true, "/", path, type);
    }
  }
  return 0;
}

long onRelationship(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  if (!isElement(node, kRelationshipsNs, "Relationship")) return 0;
  auto *list = static_cast<Relationships *>(Xml_Walk_getUserData(walk));
  const char *id = attribute(node, "Id");
  const char *type = attribute(node, "Type");
  const char *target = attribute(node, "Target");
  if (id == nullptr || type == nullptr || target == nullptr) return 0;
  const char *mode = attribute(node, "TargetMode");
  try {
    list->push_back(
        Relationship{String(id), String(type), String(target), mode != nullptr && std::strcmp(mode, "External") == 0});
  } catch (const std::bad_alloc &) {
    return kErrNoMemory;
  }
  return 0;
}

// Parses one member of the archive through the walker with the given callback and user data; the member's
// absence is the ZIP layer's 17667.
long walkMember(Zip_File *zip, const char16_t *name, Xml_Walk_StartElementFn onStart, void *userData) {
  Zip_Zipped_File *member = nullptr;
  long err = Zip_Zipped_File_open(zip, name, &member);
  if (err != 0) return err;
  Xml_Walk *walk = nullptr;
  err = Xml_Walk_create(&walk);
  if (err == 0) err = Xml_Walk_registerStartElementEvent(walk, onStart);
  if (err == 0) {
    Xml_Walk_setUserData(walk, userData);
    char chunk[kChunkBytes];
    for (;;) {
      size_t got = 0;
      if ((err = Zip_Zipped_File_read(member, chunk, sizeof chunk, &got)) != 0) break;
      bool last = got < sizeof chunk;
      if ((err = Xml_Walk_parse(walk, chunk, got, last ? 1 : 0)) != 0 || last) break;
    }
  }
  Xml_Walk_destroy(walk);
  long closed = Zip_Zipped_File_close(member);
  return err != 0 ? err : closed;
}

// The content type that applies to a part: the last applicable entry of the list ordered Defaults first and
// then Overrides, each by key. An Override applies to its exact part name, a Default when the first
// occurrence of its "." and extension ends the name; so an Override always wins.
const ContentType *contentTypeOf(const ContentTypes &list, std::string_view part) {
  const ContentType *best = nullptr;
  for (const ContentType &entry : list) {
    bool applies = false;
    if (entry.isOverride) {
      applies = part == entry.key;
    } else {
      size_t at = part.find(entry.key);
      applies = at != std::string_view::npos && at + entry.key.size() == part.size();
    }
    if (!applies) continue;
    if (best == nullptr || (entry.isOverride != best->isOverride ? entry.isOverride : entry.key >= best->key))
      best = &entry;
  }
  return best;
}

// The absolute part name of a target of the package's own relationships, whose source is the root "/".
long absolutePartName(std::string_view target, String *part) {
  std::vector<std::string_view, pal::Allocator<std::string_view>> segments;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view segment = target.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  if (segments.empty()) return kErrNoMainPart;
  part->clear();
  for (std::string_view segment : segments) {
    part->push_back('/');
    part->append(segment);
  }
  return 0;
}

// The target of the package's first officeDocument relationship in Id order, a transitional one before a
// Strict one.
long mainTarget(Zip_File *zip, String *part) {
  Relationships rels;
  long err = walkMember(zip, kPackageRelsPart, onRelationship, &rels);
  if (err != 0) return err;
  std::sort(rels.begin(), rels.end(), [](const Relationship &a, const Relationship &b) { return a.id < b.id; });
  for (std::string_view prefix : {kTransitionalRelPrefix, kStrictRelPrefix}) {
    for (const Relationship &rel : rels) {
      std::string_view type(rel.type);
      if (type.size() > prefix.size() && type.substr(0, prefix.size()) == prefix &&
          type.substr(prefix.size()) == "officeDocument")
        return rel.external ? kErrNoMainPart : absolutePartName(rel.target, part);
    }
  }
  return kErrNoMainPart;
}

// A package opened over the file for reading with its content-type list, from the member that the kind of the
// file names: the ODF manifest for OpenDocument text, the container for HWPX, "[Content_Types].xml" for the
// rest. A ZIP archive without that member is no package.
class Package {
 public:
  Package(WenaxContext *ctx, File *file) {
    err_ = Zip_File_open(ctx, file, &zip_);
    if (err_ != 0) return;
    const char16_t *mime = nullptr;
    if (File_getType(file, &mime, &fileType_) != 0) fileType_ = File_Type_Undetermined;
    ListReader reader{&types_, ListSource::ContentTypes};
    const char16_t *member = kContentTypesPart;
    if (fileType_ == kTypeOdt) {
      reader.source = ListSource::OdfManifest;
      member = kOdfManifestPart;
    } else if (fileType_ == kTypeHwpx) {
      reader.source = ListSource::HwpxContainer;
      member = kHwpxContainerPart;
    }
    err_ = walkMember(zip_, member, onListElement, &reader);
  }
  ~Package() { Zip_File_close(zip_); }
  long error() const { return err_; }
  Zip_File *zip() const { return zip_; }
  int32_t fileType() const { return fileType_; }
  const ContentTypes &types() const { return types_; }
  Package(const Package &) = delete;
  Package &operator=(const Package &) = delete;

 private:
  Zip_File *zip_ = nullptr;
  int32_t fileType_ = File_Type_Undetermined;
  ContentTypes types_;
  long err_;
};

// The content type of an OOXML package's main part, or the fixed one of OpenDocument text.
long mainContentType(const Package &package, String *type) {
  if (package.fileType() == kTypeOdt) {
    type->assign(kOdtContentType);
    return 0;
  }
  String part;
  long err = mainTarget(package.zip(), &part);
  if (err != 0) return err;
  const ContentType *entry = contentTypeOf(package.types(), part);
  if (entry == nullptr) return kErrNoContentType;
  type->assign(entry->type);
  return 0;
}

bool equalsIgnoringCase(std::string_view a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---- OOXML -------------------------------------------------------------------------------------------------

long ooxmlMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                         "application/vnd.ms-word.document.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
                                         "application/vnd.ms-word.template.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                                         "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
                                         "application/vnd.ms-powerpoint.slideshow.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.presentationml.template",
                                         "application/vnd.ms-powerpoint.template.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                         "application/vnd.ms-excel.sheet.macroEnabled.12",
                                         "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
                                         "application/vnd.ms-excel.template.macroEnabled.12"})
               ? 100
               : 0;
  return 0;
}

long ooxmlContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  try {
    Package package(ctx, file);
    err = package.error();
    String type;
    if (err == 0) err = mainContentType(package, &type);
    if (err == 0) {
      for (const MainType &main : kMainTypes) {
        if (equalsIgnoringCase(type, main.contentType)) {
          *score = 100;
          *fileType = main.fileType;
          break;
        }
      }
    }
  } catch (const std::bad_alloc &) {
    err = kErrNoMemory;
  }
  if (err != 0 && err != kErrNoMemory) {
    // An encrypted OOXML document is a compound file around the package: its kind is known only from its
    // name until it is decrypted.
    int encrypted = 0;
    long rewind = File_setPos(file, 0);
    if (rewind == 0 && docagents::isEncryptedPackage(file, &encrypted) == 0 && encrypted) {
      const char16_t *mime = nullptr;
      int32_t named = File_Type_Undetermined;
      if (File_getType(file, &mime, &named) != 0 || named == File_Type_Undetermined || named == File_Type_Unknown)
        named = kTypeDocx;
      *score = kEncryptedScore;
      *fileType = named;
    }
    err = 0;
  }
  long rewind = File_setPos(file, 0);
  return err == kErrNoMemory ? kErrNoMemory : rewind;
}

// ---- HWPX --------------------------------------------------------------------------------------------------

long hwpxMime(WenaxContext *, DocumentAgent *, const char16_t *mime, int32_t *score) {
  *score = docagents::mimeIsOneOf(mime, {kHwpxContentType}) ? 100 : 0;
  return 0;
}

long hwpxContent(WenaxContext *ctx, DocumentAgent *, File *file, int32_t *score, int32_t *fileType) {
  *score = 0;
  long err = 0;
  try {
    Package package(ctx, file);
    err = package.error();
    if (err == 0) {
      const ContentType *entry = contentTypeOf(package.types(), kHwpxMainPart);
      if (entry == nullptr) {
        err = kErrNoHwpxContentType;
      } else if (equalsIgnoringCase(entry->type, kHwpxContentType)) {
        *score = 100;
        *fileType = kTypeHwpx;
      }
    }
  } catch (const std::bad_alloc &) {
    err = kErrNoMemory;
  }
  long rewind = File_setPos(file, 0);
  if (err == kErrNoMemory) return kErrNoMemory;
  return rewind;
}

}  // namespace

long DA_Ooxml_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, ooxmlMime, ooxmlContent);
  return 0;
}

long DA_Hwpx_initialise(WenaxContext *, DocumentAgent *agent) {
  docagents::fillAgent(agent, hwpxMime, hwpxContent);
  return 0;
}
