// OPC packages: the parts of an OOXML, OpenDocument or HWPX file by absolute part name, their content
// types, raw copies between packages, pack URIs that name a part as a URL, relationship sets, and the
// lookup of a document's main part.
//
// A package is opened for reading or created for writing over an engine File that the caller owns and
// keeps open until Opc_destroy. Parts of a package being read can be open several at once and re-read
// after a rewind; parts of a package being written are created, written and closed, and each becomes a
// ZIP member when it is closed. The content-type part of an OOXML package is written last, by
// Opc_destroy. Every text here is UTF-16; what the package stores is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct File;
struct Url;
struct Xml_Walk;
struct Xml_Walk_Node;

// Error codes of the package layer; ZIP, XML and file errors pass through unchanged.
constexpr long Opc_Err_NoMemory = 1;
constexpr long Opc_Err_BadState = 8;  // no file, an unsupported backend, an external target
constexpr long Opc_Err_BadArgument = 16;
// A part name that does not begin with '/', is "/" alone, or has a segment that could lead outside the
// package: an empty one, "." or "..", a backslash, or a drive letter.
constexpr long Opc_Err_BadPartName = 0x7A00;
constexpr long Opc_Err_NoSuchPart = 0x7A01;
constexpr long Opc_Err_NoTempDirectory = 0x7A02;  // the package file's URL has no directory
constexpr long Opc_Err_PartExists = 0x7A03;
constexpr long Opc_Err_NotOffered = 0x7A04;  // an operation the package's mode does not offer
constexpr long Opc_Err_ReadOnlyRels = 0x7A05;
constexpr long Opc_Err_DuplicateId = 0x7A06;
constexpr long Opc_Err_CounterExhausted = 0x7A07;
constexpr long PackUri_Err_BadPartName = 0x501;

// Errors of the main-part lookup.
constexpr long Ooxml_Opc_Err_NoTargetPath = 0x7603;
constexpr long Ooxml_Opc_Err_NoMainPart = 0x7604;
constexpr long Ooxml_Opc_Err_NoContentType = 0x7605;

// Opc_createFromFile flags.
constexpr uint32_t Opc_Flag_Read = 1;
constexpr uint32_t Opc_Flag_Write = 2;
constexpr uint32_t Opc_Flag_Odf = 4;  // with Opc_Flag_Write: an OpenDocument package

// Content-type entry kinds.
constexpr int32_t Opc_ContentType_Default = 0;   // keyed by "." and an extension
constexpr int32_t Opc_ContentType_Override = 1;  // keyed by a part name

// Relationship target modes and set modes.
constexpr int32_t Opc_TargetMode_Internal = 0;
constexpr int32_t Opc_TargetMode_External = 1;
constexpr int32_t Opc_Rels_ReadOnly = 0;
constexpr int32_t Opc_Rels_Editable = 1;  // changed in memory, never written
constexpr int32_t Opc_Rels_Written = 2;   // written as a ".rels" part when closed

// The most relationships one ".rels" part may hold, and the highest number an Id or target name takes.
constexpr int32_t Opc_MaxRelationships = 1 << 20;
constexpr int32_t Opc_MaxCounter = 2147483646;
// The most content-type entries one package may list.
constexpr int32_t Opc_MaxContentTypes = 1 << 20;

inline constexpr const char16_t *ODT_MAIN_TARGET_NAME = u"/content.xml";
inline constexpr const char16_t *ODT_MAIN_CONTENT_TYPE = u"application/vnd.oasis.opendocument.text";
inline constexpr const char16_t *HWPX_MAIN_PART_NAME = u"/Contents/content.hpf";

// The backend's operations. Backend states and part handles are the backend's own records.
struct Opc_ImplOps {
  long (*finalise)(void *backend);
  long (*copy)(void *sourceBackend, void *destinationBackend, const char16_t *partName);
  long (*open)(void *backend, const char16_t *partName, void **handle);
  long (*create)(void *backend, const char16_t *partName, void **handle);
  long (*close)(void *handle);
  long (*read)(void *handle, void *buffer, size_t size, size_t *count);
  long (*write)(void *handle, const void *data, size_t length);
  long (*rewind)(void *handle);
  long (*getContentType)(void *backend, const char16_t *partName, char16_t **contentType, int32_t *kind,
                         char16_t **key);
  long (*addContentType)(void *backend, int32_t kind, const char16_t *contentType, const char16_t *key);
  long (*getAllPartNames)(void *backend, char16_t **names);
  uint32_t (*getSize)(void *handle);
};

struct Opc_Impl {
  WenaxContext *context;
  Opc_ImplOps ops;
  void *backend;
};

struct Opc {
  WenaxContext *context;
  File *file;
  Opc_Impl implementation;
};

struct Opc_Part {
  Opc *package;
  Opc_Impl *implementation;
  void *handle;
  char16_t *name;
};

// A relationship; pointers to it stay valid until its set is changed or closed.
struct Opc_Rels;
struct Opc_Rel {
  Opc_Rels *owner;
  int32_t targetMode;
  char16_t *target;
  char16_t *type;
  char16_t *id;
  Url *targetUrl;  // the URL given when the relationship was added in memory; NULL when read
};

struct Opc_RelsIndex;
struct Opc_Rels {
  Url *source;  // pack URI of the source part; "/" for the package's own relationships
  int32_t count;
  // Sorted by Id when read from a part; relationships added later follow in the order they were added,
  // and the set's index keeps the order by Id over all of them, so that adding one moves nothing.
  Opc_Rel *relationships;
  int32_t capacity;
  int32_t readPosition;  // in Id order
  Opc *package;
  char16_t *partName;  // of the ".rels" part
  int32_t mode;
  int32_t idCounter;
  Opc_RelsIndex *index;  // engine-private: the order by Id and the look-ups by Id and by target
};

// Module hooks; they keep no state.
long Opc_initialise(void);
void Opc_finalise(void);

// Packages.
long Opc_createFromFile(WenaxContext *ctx, File *file, uint32_t flags, Opc **package);
long Opc_destroy(Opc *package);
long Opc_getPackUri(Opc *package, Url **url);

// Parts.
long Opc_Part_open(Opc *package, const char16_t *partName, Opc_Part **part);
long Opc_Part_create(Opc *package, const char16_t *partName, Opc_Part **part);
long Opc_Part_read(Opc_Part *part, void *buffer, size_t size, size_t *count);
long Opc_Part_write(Opc_Part *part, const void *data, size_t length);
long Opc_Part_rewind(Opc_Part *part);
long Opc_Part_close(Opc_Part *part);
uint32_t Opc_Part_getSize(Opc_Part *part);
const char16_t *Opc_Part_getPartName(const Opc_Part *part);

// Content types. The lookup hands out a new copy, NULL when no entry applies.
long Opc_getContentType(Opc *package, const char16_t *partName, char16_t **contentType);
long Opc_addContentType(Opc *package, int32_t kind, const char16_t *contentType, const char16_t *key);
// The same with UTF-8 texts.
long Opc_addContentTypeAsUtf8(Opc *package, int32_t kind, const char *contentType, const char *key);

// Part names: one block of NUL-ended names, each beginning with '/', ended by an empty name.
long Opc_getAllPartNames(Opc *package, char16_t **names);
// found = 1 when a part name begins with the UTF-8 prefix (a prefix beginning with '/') or continues with
// it after one of its '/' characters.
long Opc_matchExistingPartName(Opc *package, const char *prefix, int *found);

// Raw copies into a package being written; the content type goes along.
long Opc_copyPart(Opc *source, Opc *destination, const char16_t *partName);
// The part (NULL: the package itself) with its relationship part and, when recursive, every internal
// target reached from it; parts already copied are skipped, so cycles end.
long Opc_copyPartRels(Opc *source, Opc *destination, const char16_t *partName, int recursive);

// Pack URIs.
long PackUri_create(const Url *packageUrl, const char16_t *partName, Url **url);
long PackUri_getAuthorityAsUrl(const Url *packUri, Url **packageUrl);

// Dispatch to the backend.
long Opc_Impl_initialise(int kind, WenaxContext *ctx, File *file, uint32_t flags, Opc_Impl *implementation);
long Opc_Impl_finalise(Opc_Impl *implementation);
long Opc_Impl_copyPart(Opc_Impl *source, Opc_Impl *destination, const char16_t *partName);
long Opc_Impl_openPart(Opc_Impl *implementation, const char16_t *partName, Opc_Part *part);
long Opc_Impl_createPart(Opc_Impl *implementation, const char16_t *partName, Opc_Part *part);
long Opc_Impl_closePart(Opc_Part *part);
long Opc_Impl_readPart(Opc_Part *part, void *buffer, size_t size, size_t *count);
long Opc_Impl_writePart(Opc_Part *part, const void *data, size_t length);
long Opc_Impl_rewindPart(Opc_Part *part);
long Opc_Impl_getContentType(Opc_Impl *implementation, const char16_t *partName, char16_t **contentType, int32_t *kind,
                             char16_t **key);
long Opc_Impl_addContentType(Opc_Impl *implementation, int32_t kind, const char16_t *contentType, const char16_t *key);
uint32_t Opc_Impl_getSize(Opc_Part *part);
long Opc_Impl_getAllPartNames(Opc_Impl *implementation, char16_t **names);

// The ZIP backend.
long Opc_Zip_initialise(WenaxContext *ctx, File *file, uint32_t flags, Opc_Impl *implementation);
long Opc_Zip_finalise(void *backend);
long Opc_Zip_open(void *backend, const char16_t *partName, void **handle);
long Opc_Zip_close(void *handle);
long Opc_Zip_read(void *handle, void *buffer, size_t size, size_t *count);
long Opc_Zip_rewind(void *handle);
uint32_t Opc_Zip_getSize(void *handle);
long Opc_Zip_getContentType(void *backend, const char16_t *partName, char16_t **contentType, int32_t *kind,
                            char16_t **key);
long Opc_Zip_getAllPartNames(void *backend, char16_t **names);
long Opc_Zip_create(void *backend, const char16_t *partName, void **handle);
long Opc_Zip_write(void *handle, const void *data, size_t length);
long Opc_Zip_closeWrite(void *handle);
long Opc_Zip_copy(void *sourceBackend, void *destinationBackend, const char16_t *partName);
long Opc_Zip_addContentType(void *backend, int32_t kind, const char16_t *contentType, const char16_t *key);
long Opc_Zip_addContentTypeOdt(void *backend, int32_t kind, const char16_t *contentType, const char16_t *key);
long Opc_Zip_getAllPartNamesFromDict(void *backend, char16_t **names);
long Opc_Zip_finaliseWrite(void *backend);
// Output function of the package's own markup: writes the bytes into the ZIP member given as data.
long long Opc_Zip_Ml_write(void *writer, const char *bytes, size_t length, void *member);
// Start-element callbacks of the content-type readers; the walker's user data is the backend state.
long Opc_Zip_Xml_handleDefaultOrOverride(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *skip);
long Opc_Zip_Xml_handleOdtFileEntry(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *skip);
long Opc_Zip_Xml_handleHwpxFileEntry(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *skip);

// The HWPX package file: items and item references, gathered by Opc_Hpf_Xml_manifestElement into the
// record given as the walker's user data.
struct Opc_Hpf_Manifest;
struct Opc_Hpf_Item {
  Opc_Hpf_Manifest *owner;
  char16_t *id;
  char16_t *href;  // relative to the package root
  char16_t *mediaType;
  int32_t embedded;
};
struct Opc_Hpf_ItemRef {
  Opc_Hpf_Manifest *owner;
  char16_t *idref;
  Opc_Hpf_Item *item;  // NULL until the importer resolves it
};
struct Opc_Hpf_Manifest {
  int32_t itemCount;
  int32_t itemCapacity;
  Opc_Hpf_Item *items;
  int32_t itemRefCount;
  int32_t itemRefCapacity;
  Opc_Hpf_ItemRef *itemRefs;
};
// The most items and item references one package file may list.
constexpr int32_t Opc_Hpf_MaxEntries = 1 << 20;
long Opc_Hpf_Xml_manifestElement(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *stop, int32_t *skip);
// Frees what the record holds and clears it.
void Opc_Hpf_Manifest_finalise(Opc_Hpf_Manifest *manifest);

// Relationships.
long Opc_resolveRelsPartName(const char16_t *partName, char16_t **relsName);
long Opc_Rels_open(Opc *package, const char16_t *partName, Opc_Rels **rels);
long Opc_Rels_openWritable(Opc *package, const char16_t *partName, Opc_Rels **rels);
long Opc_Rels_create(Opc *package, const char16_t *partName, Opc_Rels **rels);
long Opc_Rels_createWritable(Opc *package, const char16_t *partName, Opc_Rels **rels);
// Writes a mode-2 set, then frees the set; the first failure is returned and the set is freed anyway.
long Opc_Rels_close(Opc_Rels *rels);
long Opc_Rels_readRel(Opc_Rels *rels, Opc_Rel **rel);
void Opc_Rels_rewind(Opc_Rels *rels);
int32_t Opc_Rels_tell(const Opc_Rels *rels);
int32_t Opc_Rels_tellSize(const Opc_Rels *rels);
void Opc_Rels_seek(Opc_Rels *rels, int32_t position);
const char16_t *Opc_Rel_getId(const Opc_Rel *rel);
const char16_t *Opc_Rel_getType(const Opc_Rel *rel);
const char16_t *Opc_Rel_getTarget(const Opc_Rel *rel);
int32_t Opc_Rel_getMode(const Opc_Rel *rel);
long Opc_Rels_getRelById(Opc_Rels *rels, const char16_t *id, Opc_Rel **rel);
long Opc_Rels_getRelByTarget(Opc_Rels *rels, const char16_t *target, Opc_Rel **rel);
long Opc_Rels_getRelByUrl(Opc_Rels *rels, const Url *url, Opc_Rel **rel);
long Opc_Rel_getTargetUri(const Opc_Rel *rel, Url **url);
long Opc_Rel_resolveInternalPartName(const Opc_Rel *rel, char16_t **partName);
long Opc_Rels_addRelWithId(Opc_Rels *rels, const char16_t *id, const char16_t *target, const char16_t *type,
                           int32_t targetMode, const Url *targetUrl, Opc_Rel **rel);
long Opc_Rels_addRel(Opc_Rels *rels, const char16_t *target, const char16_t *type, int32_t targetMode,
                     const Url *targetUrl, Opc_Rel **rel);
long Opc_Rels_generateRelId(Opc_Rels *rels, char16_t **id, int32_t *number);
long Opc_Rels_copy(Opc_Rels *source, Opc_Rels *destination);
long Opc_Rels_copyWithIds(Opc_Rels *source, Opc_Rels *destination);
long Opc_Rels_generateRelTarget(Opc_Rels *rels, const char16_t *type, const Url *dataUrl, char16_t **target,
                                int32_t *number);
long Opc_Rels_getNextPartName(Opc_Rels *rels, const char *type, const char *extension, char16_t **name);

// The main part. Type suffixes are UTF-8 ("officeDocument", "styles").
long Ooxml_Opc_getAbsoluteRelTarget(const Opc_Rel *rel, char16_t **partName);
long Ooxml_Opc_getTargetName(Opc_Rels *rels, const char *typeSuffix, int rewind, char16_t **partName);
long Ooxml_Opc_getMainTargetName(Opc *package, const char *typeSuffix, char16_t **partName);
long Ooxml_Opc_getMainContentType(Opc *package, char16_t **contentType);
long Ooxml_OdtOpc_getMainTargetName(Opc *package, char16_t **partName);
long Ooxml_OdtOpc_getMainContentType(Opc *package, char16_t **contentType);
