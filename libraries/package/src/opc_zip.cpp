// The ZIP backend of the package layer: members of an archive being read, parts being written buffered
// in temporary files, raw copies, part-name lists, and the content-type list with its three sources
// ("[Content_Types].xml", the OpenDocument manifest and the HWPX container).
#include <algorithm>
#include <cstring>
#include <new>

#include "fs/file.h"
#include "fs/file_services.h"
#include "fs/filetype.h"
#include "opc_internal.h"
#include "package/zip.h"
#include "pal/arraylist.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "xml/xml_walk.h"

using namespace opc_internal;

namespace {

// Only A to Z change. Other characters, accented capitals included, keep their case and so still
// tell keys apart.
char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

namespace opc_internal {

// Default keys (extensions) compare without regard to ASCII case, as the package format matches them;
// Override keys (part names) compare as written.
int32_t compareContentTypes(const void *a, const void *b) {
  // The order is kind first, then key, with a null key taken as empty. Sorting and the binary
  // search in lastEqual both go by this function, so a change here has to suit both.
  const auto *x = static_cast<const ContentType *>(a);
  const auto *y = static_cast<const ContentType *>(b);
  if (x->kind != y->kind) return x->kind < y->kind ? -1 : 1;
  const char16_t *p = x->key != nullptr ? x->key : u"";
  const char16_t *q = y->key != nullptr ? y->key : u"";
  if (x->kind == Opc_ContentType_Default) {
    while (*p != 0 && foldAscii(*p) == foldAscii(*q)) ++p, ++q;
    return static_cast<int32_t>(foldAscii(*p)) - static_cast<int32_t>(foldAscii(*q));
  }
  while (*p != 0 && *p == *q) ++p, ++q;
  return static_cast<int32_t>(*p) - static_cast<int32_t>(*q);
}

// Called by the list for an element it drops. It frees the two strings but not the element, whose
// storage is the list's.
void destroyContentType(void *element) {
  auto *e = static_cast<ContentType *>(element);
  Pal_Mem_free(e->type);
  Pal_Mem_free(e->key);
  e->type = nullptr;
  e->key = nullptr;
}

// Takes over type and key whatever happens.
long appendContentTypeOwned(ZipBackend *b, int32_t kind, char16_t *type, char16_t *key) {
  // The list is made with the first entry, so a null pointer stands for a list that never received
  // one.
  if (b->contentTypes == nullptr) {
    long err =
        ArrayListStruct_create(kListGrowth, kListGrowth, sizeof(ContentType), destroyContentType, &b->contentTypes);
    if (err != 0) {
      Pal_Mem_free(type);
      Pal_Mem_free(key);
      return Opc_Err_NoMemory;
    }
  }
  // Caps how far the list can grow, whether its entries come from a package's own list part or
  // from the writer.
  if (ArrayListStruct_size(b->contentTypes) >= Opc_MaxContentTypes) {
    Pal_Mem_free(type);
    Pal_Mem_free(key);
    return Zip_Err_TooLarge;
  }
  void *slot = nullptr;
  if (ArrayListStruct_allocate(b->contentTypes, &slot) != 0) {
    Pal_Mem_free(type);
    Pal_Mem_free(key);
    return Opc_Err_NoMemory;
  }
  auto *e = static_cast<ContentType *>(slot);
  e->kind = kind;
  e->type = type;
  e->key = key;
  return 0;
}

// For callers that keep their strings: both are copied first, and the copies then belong to
// appendContentTypeOwned. If either copy fails, both are freed and the list stays as it was.
long appendContentType(ZipBackend *b, int32_t kind, const char16_t *type, const char16_t *key) {
  char16_t *t = ustrdup(type);
  char16_t *k = ustrdup(key);
  if (t == nullptr || k == nullptr) {
    Pal_Mem_free(t);
    Pal_Mem_free(k);
    return Opc_Err_NoMemory;
  }
  return appendContentTypeOwned(b, kind, t, k);
}

}  // namespace opc_internal

namespace {

ZipBackend *backendOf(Xml_Walk *walk) { return static_cast<ZipBackend *>(Xml_Walk_getUserData(walk)); }

// Compares with ASCII case ignored and '\' equal to '/'. The strings match only when both reach
// their terminator together, so a prefix is not enough.
bool equalsFolded(const char16_t *a, const char16_t *b) {
  for (;; ++a, ++b) {
    char16_t x = *a == u'\\' ? u'/' : *a, y = *b == u'\\' ? u'/' : *b;
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Whether a member is the one that holds the content-type list (or, for OpenDocument, the manifest).
bool isSpecialMember(const ZipBackend *b, const char16_t *name) {
  return equalsFolded(name, b->odf ? kManifestTypePart : kContentTypePart);
}

// Applies the same folding as equalsFolded but builds a string: "Word\Document.XML" becomes
// "word/document.xml". Index entries and search keys must both come from here, or lookups would
// miss. It can throw bad_alloc, which its callers catch.
U16String folded(const char16_t *name) {
  U16String s;
  for (const char16_t *p = name; *p != 0; ++p) {
    char16_t c = *p == u'\\' ? u'/' : *p;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    s += c;
  }
  return s;
}

// Part names compare exactly, but some writers store members with other letter cases or with
// backslashes for slashes; a name with no exact member finds such a member through a folded index.
long buildLooseIndex(ZipBackend *b) {
  // Set before any work, so the flag says that a build was tried, not that it succeeded; b->loose
  // tells whether there is an index.
  b->looseMade = 1;
  Zip_Archive *archive = Zip_File_getArchive(b->archive);
  uint16_t count = Zip_Archive_getEntryCount(archive);
  // The entry's name is the entry's until it is freed here, also when the index cannot take its copy.
  Zip_Entry entry{};
  try {
    auto *index = static_cast<LooseIndex *>(Pal_Mem_malloc(sizeof(LooseIndex)));
    if (index == nullptr) return Opc_Err_NoMemory;
    // Constructed in place in memory from Pal_Mem_malloc, which is why freeLooseIndex runs the
    // destructor by hand before it frees the block.
    new (index) LooseIndex();
    // The backend owns the index from here on, so a build that stops halfway is cleaned up by
    // freeLooseIndex.
    b->loose = index;
    index->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      long err = Zip_Archive_getEntry(archive, &entry, i);
      if (err != 0) {
        Pal_Mem_free(entry.name);
        return err;
      }
      index->push_back(LooseEntry{folded(entry.name), i});
    }
    Pal_Mem_free(entry.name);
    entry.name = nullptr;
    // Stable, so members whose names fold alike stay in archive order. The lower_bound in
    // openMember then picks the earliest of them.
    std::stable_sort(index->begin(), index->end(),
                     [](const LooseEntry &x, const LooseEntry &y) { return x.folded < y.folded; });
  } catch (const std::bad_alloc &) {
    Pal_Mem_free(entry.name);
    return Opc_Err_NoMemory;
  }
  return 0;
}

// Also clears looseMade, so the next failed exact lookup would build the index again unless the
// caller sets the flag afterwards.
void freeLooseIndex(ZipBackend *b) {
  if (b->loose != nullptr) {
    b->loose->~LooseIndex();
    Pal_Mem_free(b->loose);
    b->loose = nullptr;
  }
  b->looseMade = 0;
}

// Opens the member of that exact name, else the one whose name folds to the same text.
long openMember(ZipBackend *b, const char16_t *name, Zip_Zipped_File **member) {
  *member = nullptr;
  long err = Zip_Zipped_File_open(b->archive, name, member);
  // Only a missing entry leads on to the folded search. Success and every other error go straight
  // back to the caller.
  if (err != Zip_Err_NoEntry) return err;
  if (!b->looseMade) {
    long indexErr = buildLooseIndex(b);
    if (indexErr != 0) {
      freeLooseIndex(b);
      b->looseMade = 1;  // no second attempt: the exact lookups still work
      // Lack of memory is reported as such. Any other trouble with the index falls back to the
      // answer of the exact lookup, that there is no such entry.
      return indexErr == Opc_Err_NoMemory ? indexErr : err;
    }
  }
  if (b->loose == nullptr) return err;
  try {
    U16String key = folded(name);
    auto it = std::lower_bound(b->loose->begin(), b->loose->end(), key,
                               [](const LooseEntry &e, const U16String &k) { return e.folded < k; });
    // lower_bound gives the first entry not below the key, which may be a different name, so
    // equality is tested separately.
    if (it == b->loose->end() || it->folded != key) return err;
    Zip_Entry entry{};
    long entryErr = Zip_Archive_getEntry(Zip_File_getArchive(b->archive), &entry, it->index);
    // Opened a second time under the spelling the archive uses: a request for "word/document.xml"
    // can thus reach a member stored as "Word\Document.xml".
    if (entryErr == 0) entryErr = Zip_Zipped_File_open(b->archive, entry.name, member);
    Pal_Mem_free(entry.name);
    return entryErr;
  } catch (const std::bad_alloc &) {
    return Opc_Err_NoMemory;
  }
}

// Feeds a member to a walker with the callback, the backend as its user data.
long parseMember(ZipBackend *b, Zip_Zipped_File *member, Xml_Walk_StartElementFn callback) {
  // Leaves the member open; closing it is up to the caller.
  Xml_Walk *walk = nullptr;
  long err = Xml_Walk_create(&walk);
  if (err != 0) return err;
  err = Xml_Walk_registerStartElementEvent(walk, callback);
  Xml_Walk_setUserData(walk, b);
  // Cleared for each walk, since failWalk keeps the first error it is given and an old one would
  // hide the new.
  b->walkError = 0;
  char chunk[kXmlChunk];
  while (err == 0) {
    size_t got = 0;
    err = Zip_Zipped_File_read(member, chunk, sizeof chunk, &got);
    if (err != 0) break;
    // The empty read at the end is passed on as well, with the final flag set, so the parser
    // learns that the document is over and can object to one that stops short.
    err = Xml_Walk_parse(walk, chunk, got, got == 0);
    if (got == 0) break;
  }
  Xml_Walk_destroy(walk);
  // An error noted by a callback takes precedence over the parser's code, so the caller sees the
  // cause, such as Opc_Err_NoMemory.
  if (b->walkError != 0) err = b->walkError;
  return err;
}

// Keeps the first error in the backend for parseMember and returns err, so that a callback can
// note it and hand it back in one step.
long failWalk(ZipBackend *b, long err) {
  if (b->walkError == 0) b->walkError = err;
  return err;
}

// The slots for creating, writing, copying and adding types are not touched here.
void fillReadSlots(Opc_ImplOps *ops) {
  ops->finalise = Opc_Zip_finalise;
  ops->open = Opc_Zip_open;
  ops->close = Opc_Zip_close;
  ops->read = Opc_Zip_read;
  ops->rewind = Opc_Zip_rewind;
  ops->getContentType = Opc_Zip_getContentType;
  ops->getSize = Opc_Zip_getSize;
  ops->getAllPartNames = Opc_Zip_getAllPartNames;
}

// A handle must be closed through the table that opened it: close stands here for
// Opc_Zip_closeWrite, which expects a ZipWriteHandle, while the read table's close expects a
// ZipReadHandle. For OpenDocument the slot for content types accepts calls and stores nothing.
void fillWriteSlots(Opc_ImplOps *ops, bool odf) {
  ops->finalise = Opc_Zip_finaliseWrite;
  ops->copy = Opc_Zip_copy;
  ops->create = Opc_Zip_create;
  ops->close = Opc_Zip_closeWrite;
  ops->write = Opc_Zip_write;
  ops->addContentType = odf ? Opc_Zip_addContentTypeOdt : Opc_Zip_addContentType;
  ops->getAllPartNames = Opc_Zip_getAllPartNamesFromDict;
}

// Where the tail of the name from its position first occurs in the name, ASCII case ignored as the Default
// keys compare; the tail itself bounds the search.
const char16_t *firstFoldedOccurrence(const char16_t *name, const char16_t *tail) {
  // With the name "/a.b.b" and the tail ".b" from its last dot, the result is the earlier ".b" at
  // position 2. The caller compares the result with the tail's own position.
  size_t n = ustrlen(tail);
  for (const char16_t *p = name; p < tail; ++p) {
    size_t k = 0;
    while (k < n && p[k] != 0 && foldAscii(p[k]) == foldAscii(tail[k])) ++k;
    if (k == n) return p;
  }
  return tail;
}

// The result points into the list and is only borrowed. The index must be within the list.
const ContentType *typeAt(const ZipBackend *b, int32_t i) {
  void *slot = nullptr;
  ArrayListStruct_getPtr(b->contentTypes, i, &slot);
  return static_cast<const ContentType *>(slot);
}

// In the sorted list of a package being read: the position of the last entry of that kind and key (the
// one a walk of the list in order would take last), or -1.
int32_t lastEqual(const ZipBackend *b, int32_t kind, const char16_t *key) {
  // The probe borrows the key for comparison only. The cast just fits the field's type; nothing
  // writes to the key or frees it.
  ContentType probe{kind, nullptr, const_cast<char16_t *>(key)};
  int32_t low = 0, high = ArrayListStruct_size(b->contentTypes);
  // The first entry that sorts after the probe.
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    if (compareContentTypes(&probe, typeAt(b, mid)) >= 0)
      low = mid + 1;
    else
      high = mid;
  }
  // low is now the number of entries that sort at or before the probe. With keys .a, .xml, .xml
  // and .z, a search for .xml ends at 3, and the entry before that, at 2, is the answer.
  return low > 0 && compareContentTypes(&probe, typeAt(b, low - 1)) == 0 ? low - 1 : -1;
}

// Frees what the backend owns in memory but does not close the archive; callers that have opened
// one close it first. It also serves for a backend that was only partly set up.
void freeBackend(ZipBackend *b) {
  if (b == nullptr) return;
  if (b->writtenTypes != nullptr) {
    // Made with placement new in Opc_Zip_addContentType, so the destructor is called explicitly
    // before the memory goes back.
    b->writtenTypes->~ContentTypeKeys();
    Pal_Mem_free(b->writtenTypes);
  }
  ArrayListStruct_destroy(&b->contentTypes);
  Ustrdict_destroy(b->writtenNames);
  freeLooseIndex(b);
  Pal_Mem_free(b);
}

// The block of part names: each with a leading '/' and a NUL, then an empty name.
class NameBlock {
 public:
  // Takes names without the leading '/', which is added here. A name counts only once it is
  // completely in the text.
  long add(const char16_t *name) {
    try {
      text_ += u'/';
      text_ += name;
      text_ += u'\0';
      ++count_;
    } catch (const std::bad_alloc &) {
      return Opc_Err_NoMemory;
    }
    return 0;
  }
  int count() const { return count_; }
  // Hands out a copy that the caller frees. The names "a" and "b/c" give "/a", NUL, "/b/c", NUL
  // and a final NUL, which is the empty name that ends the list. The length comes from
  // text_.size(), since the text has NULs inside.
  long release(char16_t **out) {
    auto *block = static_cast<char16_t *>(Pal_Mem_malloc((text_.size() + 1) * sizeof(char16_t)));
    if (block == nullptr) return Opc_Err_NoMemory;
    std::memcpy(block, text_.data(), text_.size() * sizeof(char16_t));
    block[text_.size()] = 0;
    *out = block;
    return 0;
  }

 private:
  U16String text_;
  int count_ = 0;
};

// Archives store directories as members whose names end in '/'. They are no parts and are left out
// of the name lists.
bool endsWithSlash(const char16_t *name) {
  size_t n = ustrlen(name);
  return n > 0 && name[n - 1] == u'/';
}

// Writes "[Content_Types].xml" from the list as the archive's next member.
long writeContentTypes(ZipBackend *b) {
  Zip_Zipped_File *member = nullptr;
  long err = Zip_Zipped_File_create(b->archive, kContentTypePart, &member);
  if (err != 0) return err;
  Markup markup(Opc_Zip_Ml_write, member);
  // The results of the markup calls are not looked at one by one: the first error stays in the
  // writer and is read after the last call.
  markup.declaration();
  U16String ns;
  try {
    // Attribute values are passed as UTF-16, so the namespace constant is widened character by
    // character, which works for ASCII text.
    for (const char *c = kContentTypesNs; *c != 0; ++c) ns += static_cast<char16_t>(*c);
  } catch (const std::bad_alloc &) {
    Zip_Zipped_File_close(member);
    return Opc_Err_NoMemory;
  }
  const char16_t *rootAttributes[] = {u"xmlns", ns.c_str(), nullptr};
  markup.start("Types", rootAttributes);
  // The list was kept in the order of addition; it is written sorted.
  if (b->contentTypes != nullptr) ArrayListStruct_sort(b->contentTypes, compareContentTypes);
  int32_t n = ArrayListStruct_size(b->contentTypes);
  // Stops at the first output error instead of walking through the rest of the list.
  for (int32_t i = 0; i < n && markup.error() == 0; ++i) {
    void *slot = nullptr;
    ArrayListStruct_getPtr(b->contentTypes, i, &slot);
    const auto *e = static_cast<const ContentType *>(slot);
    if (e->kind == Opc_ContentType_Default) {
      // Default keys are kept with their dot, but the Extension attribute goes without it: ".xml"
      // is written as "xml".
      const char16_t *key = e->key[0] == u'.' ? e->key + 1 : e->key;
      const char16_t *attributes[] = {u"Extension", key, u"ContentType", e->type, nullptr};
      markup.start("Default", attributes);
    } else {
      const char16_t *attributes[] = {u"PartName", e->key, u"ContentType", e->type, nullptr};
      markup.start("Override", attributes);
    }
    markup.end();
  }
  markup.end();
  err = markup.error();
  // The member is closed after a failed write too. The write error is reported ahead of the close
  // error, as it came first.
  long closeErr = Zip_Zipped_File_close(member);
  return err != 0 ? err : closeErr;
}

}  // namespace

// The output function handed to Markup. The first argument, the writer itself, is not needed, and
// the last is the member being written.
long long Opc_Zip_Ml_write(void *, const char *bytes, size_t length, void *member) {
  return Zip_Zipped_File_write(static_cast<Zip_Zipped_File *>(member), bytes, length);
}

// Start-element callback for "[Content_Types].xml". Elements other than Default and Override are
// passed over with 0, so the walk goes on.
long Opc_Zip_Xml_handleDefaultOrOverride(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  ZipBackend *b = backendOf(walk);
  const char *name = node->name.text;
  bool isDefault = isElement(name, kContentTypesNs, "Default");
  if (!isDefault && !isElement(name, kContentTypesNs, "Override")) return 0;
  const char *type = findAttribute(node->attributes, "ContentType");
  const char *extension = findAttribute(node->attributes, "Extension");
  const char *partName = findAttribute(node->attributes, "PartName");
  // An entry without its attributes says nothing about any part; it is passed over.
  if (type == nullptr || (extension == nullptr && partName == nullptr)) return 0;
  char16_t *t = fromUtf8(type);
  char16_t *key = nullptr;
  // The dot is put in front so that the key equals the tail of a part name from its dot, which is
  // how Opc_Zip_getContentType looks it up. An entry with both Extension and PartName is taken by
  // its Extension.
  if (extension != nullptr) {
    char16_t *ext = fromUtf8(extension);
    key = ext != nullptr ? ustrconcat(u".", ext, static_cast<const char16_t *>(nullptr)) : nullptr;
    Pal_Mem_free(ext);
  } else {
    key = fromUtf8(partName);
  }
  if (t == nullptr || key == nullptr) {
    Pal_Mem_free(t);
    Pal_Mem_free(key);
    return failWalk(b, Opc_Err_NoMemory);
  }
  // t and key belong to the list from here on, also on failure, so neither is freed below.
  long err =
      appendContentTypeOwned(b, extension != nullptr ? Opc_ContentType_Default : Opc_ContentType_Override, t, key);
  return err != 0 ? failWalk(b, err) : 0;
}

long Opc_Zip_Xml_handleOdtFileEntry(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  ZipBackend *b = backendOf(walk);
  const char *name = node->name.text;
  if (isElement(name, kManifestNs, "manifest")) {
    // The manifest's root element adds a Default for ".xml", so XML parts that the manifest does
    // not list still get a type. An entry of their own overrides it.
    long err = appendContentType(b, Opc_ContentType_Default, u"application/xml", u".xml");
    return err != 0 ? failWalk(b, err) : 0;
  }
  if (!isElement(name, kManifestNs, "file-entry")) return 0;
  const char *fullPath = findAttribute(node->attributes, kManifestFullPath);
  const char *mediaType = findAttribute(node->attributes, kManifestMediaType);
  if (fullPath == nullptr || mediaType == nullptr) return 0;
  char16_t *path = fromUtf8(fullPath);
  // Paths in the manifest have no leading '/', while part names do: "content.xml" is stored as
  // "/content.xml". A failed conversion of the path leaves key null and is caught by the check
  // below.
  char16_t *key = path != nullptr ? ustrconcat(u"/", path, static_cast<const char16_t *>(nullptr)) : nullptr;
  Pal_Mem_free(path);
  char16_t *t = fromUtf8(mediaType);
  if (t == nullptr || key == nullptr) {
    Pal_Mem_free(t);
    Pal_Mem_free(key);
    return failWalk(b, Opc_Err_NoMemory);
  }
  long err = appendContentTypeOwned(b, Opc_ContentType_Override, t, key);
  return err != 0 ? failWalk(b, err) : 0;
}

long Opc_Zip_Xml_handleHwpxFileEntry(Xml_Walk *walk, Xml_Walk_Node *node, int32_t *, int32_t *) {
  ZipBackend *b = backendOf(walk);
  const char *name = node->name.text;
  // Either element adds the ".xml" Default, so a container with both puts it in twice. The two
  // entries are equal, so it makes no difference which one a lookup finds.
  if (isElement(name, kContainerNs, "rootfiles") || isElement(name, kContainerNs, "container")) {
    long err = appendContentType(b, Opc_ContentType_Default, u"application/xml", u".xml");
    return err != 0 ? failWalk(b, err) : 0;
  }
  if (!isElement(name, kContainerNs, "rootfile")) return 0;
  const char *fullPath = findAttribute(node->attributes, "full-path");
  const char *mediaType = findAttribute(node->attributes, "media-type");
  if (fullPath == nullptr || mediaType == nullptr) return 0;
  char16_t *path = fromUtf8(fullPath);
  // As in the OpenDocument manifest, the path gets the leading '/' that part names carry.
  char16_t *key = path != nullptr ? ustrconcat(u"/", path, static_cast<const char16_t *>(nullptr)) : nullptr;
  Pal_Mem_free(path);
  char16_t *t = fromUtf8(mediaType);
  if (t == nullptr || key == nullptr) {
    Pal_Mem_free(t);
    Pal_Mem_free(key);
    return failWalk(b, Opc_Err_NoMemory);
  }
  long err = appendContentTypeOwned(b, Opc_ContentType_Override, t, key);
  return err != 0 ? failWalk(b, err) : 0;
}

// Sets up a backend for reading or writing and fills the matching slots. The implementation is
// touched only once everything has succeeded; on failure the backend is freed and the caller's
// structure stays as it was. The file is only borrowed: it is kept in the backend but not closed
// with it.
long Opc_Zip_initialise(WenaxContext *ctx, File *file, uint32_t flags, Opc_Impl *implementation) {
  if (ctx == nullptr || implementation == nullptr) return Opc_Err_BadArgument;
  if (file == nullptr) return Opc_Err_BadState;
  auto *b = static_cast<ZipBackend *>(Pal_Mem_calloc(1, sizeof(ZipBackend)));
  if (b == nullptr) return Opc_Err_NoMemory;
  b->context = ctx;
  b->file = file;

  // Without the read flag the package is written, whatever other flags are given.
  if ((flags & Opc_Flag_Read) == 0) {
    b->writing = 1;
    b->writtenNames = Ustrdict_createExt(nullptr, 0);
    if (b->writtenNames == nullptr) {
      freeBackend(b);
      return Opc_Err_NoMemory;
    }
    long err = Zip_File_create(ctx, file, &b->archive);
    if (err != 0) {
      freeBackend(b);
      return err;
    }
    // When writing, the OpenDocument form comes from the caller's flag; when reading, it comes
    // from the file's type.
    b->odf = (flags & Opc_Flag_Odf) != 0;
    fillWriteSlots(&implementation->ops, b->odf != 0);
    implementation->backend = b;
    return 0;
  }

  long err = Zip_File_open(ctx, file, &b->archive);
  if (err != 0) {
    freeBackend(b);
    return err;
  }
  int32_t type = 0;
  // If the type cannot be determined, both marks stay zero and the package is read through
  // "[Content_Types].xml".
  if (File_getType(file, nullptr, &type) == 0) {
    b->odf = type == 46;
    b->hwpx = type == 40;
  }
  const char16_t *listPart = b->odf ? kManifestTypePart : b->hwpx ? kOcfRootfileTypePart : kContentTypePart;
  Xml_Walk_StartElementFn callback = b->odf    ? Opc_Zip_Xml_handleOdtFileEntry
                                     : b->hwpx ? Opc_Zip_Xml_handleHwpxFileEntry
                                               : Opc_Zip_Xml_handleDefaultOrOverride;
  Zip_Zipped_File *member = nullptr;
  // The list part is required: an archive without it does not open, and the lookup's error is
  // returned.
  err = openMember(b, listPart, &member);
  if (err == 0) {
    err = parseMember(b, member, callback);
    // lastEqual searches by halving, so the list must be in order before the first lookup. Nothing
    // is added to it after this.
    if (err == 0 && b->contentTypes != nullptr) ArrayListStruct_sort(b->contentTypes, compareContentTypes);
    long closeErr = Zip_Zipped_File_close(member);
    if (err == 0) err = closeErr;
  }
  if (err != 0) {
    // freeBackend leaves the archive alone, so it is closed here first, while b still holds the
    // pointer.
    Zip_File_close(b->archive);
    freeBackend(b);
    return err;
  }
  fillReadSlots(&implementation->ops);
  implementation->backend = b;
  return 0;
}

// The backend is gone afterwards even when closing the archive reports an error, so the call must
// not be repeated. Handles opened from it have to be closed earlier.
long Opc_Zip_finalise(void *backend) {
  auto *b = static_cast<ZipBackend *>(backend);
  if (b == nullptr) return 0;
  long err = Zip_File_close(b->archive);
  freeBackend(b);
  return err;
}

long Opc_Zip_open(void *backend, const char16_t *partName, void **handle) {
  auto *b = static_cast<ZipBackend *>(backend);
  *handle = nullptr;
  auto *h = static_cast<ZipReadHandle *>(Pal_Mem_calloc(1, sizeof(ZipReadHandle)));
  if (h == nullptr) return Opc_Err_NoMemory;
  h->backend = b;
  long err = openMember(b, memberName(partName), &h->member);
  if (err != 0) {
    Pal_Mem_free(h);
    // The archive's own code for a missing entry is turned into the package layer's; other errors
    // pass through unchanged.
    return err == Zip_Err_NoEntry ? Opc_Err_NoSuchPart : err;
  }
  *handle = h;
  return 0;
}

// The handle is freed whatever the member's close returns. A null handle is accepted.
long Opc_Zip_close(void *handle) {
  auto *h = static_cast<ZipReadHandle *>(handle);
  if (h == nullptr) return 0;
  long err = Zip_Zipped_File_close(h->member);
  Pal_Mem_free(h);
  return err;
}

long Opc_Zip_read(void *handle, void *buffer, size_t size, size_t *count) {
  auto *h = static_cast<ZipReadHandle *>(handle);
  // A short read means the end to the callers, so the member is read until the buffer is full.
  size_t total = 0;
  auto *out = static_cast<uint8_t *>(buffer);
  while (total < size) {
    size_t got = 0;
    long err = Zip_Zipped_File_read(h->member, out + total, size - total, &got);
    // The bytes that arrived before the error are still counted, so the caller knows how much of
    // the buffer is filled.
    if (err != 0) {
      *count = total;
      return err;
    }
    if (got == 0) break;
    total += got;
  }
  *count = total;
  return 0;
}

long Opc_Zip_rewind(void *handle) { return Zip_Zipped_File_rewind(static_cast<ZipReadHandle *>(handle)->member); }

// A null handle gives 0, the same answer as for an empty part.
uint32_t Opc_Zip_getSize(void *handle) {
  auto *h = static_cast<ZipReadHandle *>(handle);
  return h != nullptr ? Zip_Zipped_File_getSize(h->member) : 0;
}

long Opc_Zip_getContentType(void *backend, const char16_t *partName, char16_t **contentType, int32_t *kind,
                            char16_t **key) {
  auto *b = static_cast<ZipBackend *>(backend);
  *contentType = nullptr;
  if (key != nullptr) *key = nullptr;
  // Of the entries that apply, the last in list order wins: an Override of the name, which sorts after
  // every Default, else the Default latest in the list whose key ("." and the extension) first occurs in
  // the name where it ends it. Such a key is the name's tail from one of its dots, so only those tails
  // are looked up.
  int32_t found = lastEqual(b, Opc_ContentType_Override, partName);
  if (found < 0) {
    for (const char16_t *dot = ustrchr(partName, u'.'); dot != nullptr; dot = ustrchr(dot + 1, u'.')) {
      int32_t i = lastEqual(b, Opc_ContentType_Default, dot);
      // Default entries are compared by list position, not by length of the extension. For
      // "/a.tar.gz" both ".tar.gz" and ".gz" are looked up; if both are listed, ".tar.gz" sorts
      // later and wins.
      if (i > found && firstFoldedOccurrence(partName, dot) == dot) found = i;
    }
  }
  // A part without a type is no error: the result is 0 and *contentType stays null, so callers
  // test the pointer too.
  if (found < 0) return 0;
  const ContentType *winner = typeAt(b, found);
  // The caller gets copies to free, as the entry stays with the list.
  char16_t *type = ustrdup(winner->type);
  char16_t *k = nullptr;
  if (type == nullptr) return Opc_Err_NoMemory;
  if (key != nullptr) {
    // Takes off the dot that was added when the list was read, so the caller sees the extension as
    // the package wrote it. Override keys are returned whole.
    k = ustrdup(winner->kind == Opc_ContentType_Default && winner->key[0] == u'.' ? winner->key + 1 : winner->key);
    if (k == nullptr) {
      Pal_Mem_free(type);
      return Opc_Err_NoMemory;
    }
    *key = k;
  }
  if (kind != nullptr) *kind = winner->kind;
  *contentType = type;
  return 0;
}

long Opc_Zip_getAllPartNames(void *backend, char16_t **names) {
  auto *b = static_cast<ZipBackend *>(backend);
  NameBlock block;
  // The read position in the directory belongs to the archive, so it is set to the start before
  // the walk and again after it.
  Zip_File_rewindDir(b->archive);
  for (;;) {
    const Zip_Entry *entry = nullptr;
    long err = Zip_File_readDir(b->archive, &entry);
    if (err != 0) return err;
    if (entry == nullptr) break;
    const char16_t *name = Zip_File_getEntryName(entry);
    // Directories and the member with the type list are not parts of the package and are left out.
    if (name == nullptr || name[0] == 0 || endsWithSlash(name) || isSpecialMember(b, name)) continue;
    err = block.add(name);
    if (err != 0) return err;
  }
  Zip_File_rewindDir(b->archive);
  // With no parts *names is not written, so the caller has to set it beforehand.
  if (block.count() == 0) return 0;
  return block.release(names);
}

long Opc_Zip_create(void *backend, const char16_t *partName, void **handle) {
  auto *b = static_cast<ZipBackend *>(backend);
  *handle = nullptr;
  // Names are recorded on creation, so a second part of the same name is refused even while the
  // first is still open.
  if (Ustrdict_findString(b->writtenNames, partName) != 0) return Opc_Err_PartExists;
  const Url *fileUrl = nullptr;
  long err = File_getUrl(b->file, &fileUrl);
  if (err != 0) return err;
  // The temporary file goes next to the package: the file's address is cut at its last '/', and
  // what remains is the directory.
  pal::MemPtr<char16_t> directory(Url_toString(fileUrl, Url_Segment_All));
  if (!directory) return Opc_Err_NoMemory;
  char16_t *slash = ustrrchr(directory.get(), u'/');
  if (slash == nullptr) return Opc_Err_NoTempDirectory;
  *slash = 0;

  auto *h = static_cast<ZipWriteHandle *>(Pal_Mem_calloc(1, sizeof(ZipWriteHandle)));
  if (h == nullptr) return Opc_Err_NoMemory;
  h->backend = b;
  h->name = ustrdup(partName);
  // From here each step runs only if the ones before it succeeded, and one block below undoes
  // whatever was done.
  if (h->name == nullptr) err = Opc_Err_NoMemory;
  if (err == 0) err = File_getTempUrl(b->context, directory.get(), nullptr, &h->tempUrl);
  // Opened for reading as well, because Opc_Zip_closeWrite reads the contents back to copy them
  // into the archive.
  if (err == 0) err = File_open(h->tempUrl, File_Flag_Read | File_Flag_Truncate, &h->temp, nullptr, b->context);
  // The name is recorded last, so a failed creation does not block a later attempt with the same
  // name.
  if (err == 0 && Ustrdict_addString(b->writtenNames, partName) == 0) err = Opc_Err_NoMemory;
  if (err != 0) {
    File_close(h->temp);
    // The file is closed before it is deleted, and the address is destroyed only after the delete
    // has used it.
    if (h->tempUrl != nullptr) File_delete(b->context, h->tempUrl);
    Url_destroy(h->tempUrl);
    Pal_Mem_free(h->name);
    Pal_Mem_free(h);
    return err;
  }
  *handle = h;
  return 0;
}

// Data goes to the part's temporary file, not to the archive. Several parts can thus be open at
// once, and each becomes a member in one run when it is closed.
long Opc_Zip_write(void *handle, const void *data, size_t length) {
  auto *h = static_cast<ZipWriteHandle *>(handle);
  if (length == 0) return 0;
  return File_writeBuffer(h->temp, data, length);
}

// Moves the finished part from its temporary file into the archive, then removes the file and
// frees the handle. This happens whatever the outcome, so the handle must not be used again after
// an error.
long Opc_Zip_closeWrite(void *handle) {
  auto *h = static_cast<ZipWriteHandle *>(handle);
  if (h == nullptr) return 0;
  ZipBackend *b = h->backend;
  long err = Zip_Zipped_File_create(b->archive, memberName(h->name), &h->member);
  // Writing left the position at the end of the file; without going back to the start the copy
  // would be empty.
  if (err == 0) err = File_setPos(h->temp, 0);
  while (err == 0) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = File_read(h->temp, kCopyChunk, &window, &got);
    if (err != 0) break;
    if (got > 0) err = Zip_Zipped_File_write(h->member, window, got);
    // The window lent by File_read is given back even when writing it failed; the write error
    // still takes precedence.
    long doneErr = File_readDone(h->temp, got);
    if (err == 0) err = doneErr;
    // A window shorter than asked for is the last one. If the length is an exact multiple of
    // kCopyChunk, one more read returns 0 bytes and ends the loop here.
    if (got < kCopyChunk) break;
  }
  long closeErr = File_close(h->temp);
  long deleteErr = File_delete(b->context, h->tempUrl);
  long memberErr = Zip_Zipped_File_close(h->member);
  // All three cleanup steps have run by now; the earliest error is the one reported.
  if (err == 0) err = closeErr;
  if (err == 0) err = deleteErr;
  if (err == 0) err = memberErr;
  Url_destroy(h->tempUrl);
  Pal_Mem_free(h->name);
  Pal_Mem_free(h);
  return err;
}

// Transfers a member between two archives without going through a temporary file. The destination
// refuses a name it has already written, as Opc_Zip_create does.
long Opc_Zip_copy(void *sourceBackend, void *destinationBackend, const char16_t *partName) {
  auto *src = static_cast<ZipBackend *>(sourceBackend);
  auto *dst = static_cast<ZipBackend *>(destinationBackend);
  if (Ustrdict_findString(dst->writtenNames, partName) != 0) return Opc_Err_PartExists;
  long err = Zip_Zipped_File_copyRaw(src->archive, dst->archive, memberName(partName));
  if (err == Zip_Err_NoEntry) {
    // A member stored under another spelling is copied under the part's own name.
    Zip_Zipped_File *member = nullptr;
    long openErr = openMember(src, memberName(partName), &member);
    if (openErr != 0) return openErr == Zip_Err_NoEntry ? Opc_Err_NoSuchPart : openErr;
    // The stored name is copied before the member is closed, because it is read from the member's
    // entry.
    char16_t *stored = ustrdup(Zip_File_getEntryName(Zip_Zipped_File_getEntry(member)));
    Zip_Zipped_File_close(member);
    if (stored == nullptr) return Opc_Err_NoMemory;
    err = Zip_Zipped_File_copyRaw(src->archive, dst->archive, stored);
    Pal_Mem_free(stored);
  }
  if (err != 0) return err == Zip_Err_NoEntry ? Opc_Err_NoSuchPart : err;
  // The name is recorded only after the copy has succeeded, so a failed copy leaves it free for
  // another attempt.
  return Ustrdict_addString(dst->writtenNames, partName) != 0 ? 0 : Opc_Err_NoMemory;
}

long Opc_Zip_addContentType(void *backend, int32_t kind, const char16_t *contentType, const char16_t *key) {
  auto *b = static_cast<ZipBackend *>(backend);
  // Default keys are stored with a leading dot, the same form the reader uses, so
  // writeContentTypes can take it off again.
  pal::MemPtr<char16_t> fullKey(
      kind == Opc_ContentType_Default ? ustrconcat(u".", key, static_cast<const char16_t *>(nullptr)) : ustrdup(key));
  if (!fullKey) return Opc_Err_NoMemory;
  if (b->writtenTypes == nullptr) {
    void *keys = Pal_Mem_calloc(1, sizeof(ContentTypeKeys));
    if (keys == nullptr) return Opc_Err_NoMemory;
    b->writtenTypes = new (keys) ContentTypeKeys{};
  }
  // Each kind has an index of its own, so a Default and an Override never count as duplicates of
  // each other.
  KeyIndex &index = b->writtenTypes->byKind[kind == Opc_ContentType_Default ? 0 : 1];
  // The index holds positions in the list and reads the keys through it. This works because
  // entries are only appended until the package is finished.
  auto keyOf = [b](int32_t i) { return static_cast<const char16_t *>(typeAt(b, i)->key); };
  // A key that is already known is accepted without change: the type given first stays, and the
  // new one is ignored.
  if (index.find(fullKey.get(), keyOf) >= 0) return 0;
  // Room in the index is made before the list grows. Once the entry is appended nothing can fail
  // any more, so list and index stay in step.
  if (!index.reserveOne(keyOf)) return Opc_Err_NoMemory;
  char16_t *type = ustrdup(contentType);
  if (type == nullptr) return Opc_Err_NoMemory;
  const char16_t *stored = fullKey.get();
  // The list owns the key now, and stored still points to it, so it remains valid for the index on
  // success. After a failure it has been freed, hence the return before it is used.
  long err = appendContentTypeOwned(b, kind, type, fullKey.release());
  if (err != 0) return err;
  index.fill(index.slotOf(stored, keyOf), ArrayListStruct_size(b->contentTypes) - 1);
  return 0;
}

// OpenDocument output gets no "[Content_Types].xml", so there is nothing to collect and the call
// just succeeds.
long Opc_Zip_addContentTypeOdt(void *, int32_t, const char16_t *, const char16_t *) { return 0; }

// A package being written is listed from the names recorded so far, not from the archive, so parts
// still open for writing are included.
long Opc_Zip_getAllPartNamesFromDict(void *backend, char16_t **names) {
  auto *b = static_cast<ZipBackend *>(backend);
  Ustrdict_StringArray array{};
  long err = Ustrdict_getDictionaryStrings(b->writtenNames, &array);
  NameBlock block;
  for (int32_t i = 0; err == 0 && i < array.count; ++i) {
    const char16_t *name = array.strings[i];
    if (name == nullptr) continue;
    // NameBlock puts the '/' in front itself; keeping this one would double it.
    if (name[0] == u'/') ++name;
    if (name[0] == 0 || endsWithSlash(name) || isSpecialMember(b, name)) continue;
    err = block.add(name);
  }
  // The array is released before any return, also when collecting the names failed.
  Ustrdict_StringArray_clearAndDestroy(&array);
  if (err != 0) return err;
  if (block.count() == 0) return 0;
  return block.release(names);
}

long Opc_Zip_finaliseWrite(void *backend) {
  auto *b = static_cast<ZipBackend *>(backend);
  if (b == nullptr) return 0;
  Ustrdict_destroy(b->writtenNames);
  // Cleared because freeBackend destroys writtenNames too and would otherwise do so a second time.
  b->writtenNames = nullptr;
  long err = 0;
  // The type list is a member like any other, so it has to be written before the archive is
  // closed. Parts still open must be closed before this call, as closing them writes to the
  // archive.
  if (!b->odf) err = writeContentTypes(b);
  long closeErr = Zip_File_close(b->archive);
  freeBackend(b);
  // The archive is closed and the backend freed in any case; an error from writing the type list
  // is reported ahead of one from closing.
  return err != 0 ? err : closeErr;
}
