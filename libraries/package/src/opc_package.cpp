// OPC packages: opening and creating over a file, parts, content types, part-name lists, raw copies
// with relationships, pack URIs, and the dispatch to the backend's operations.
#include <cstring>
#include <new>
#include <vector>

#include "fs/file.h"
#include "opc_internal.h"
#include "pal/ustr.h"
#include "url/url.h"
#include "xml/xml_writer.h"

using namespace opc_internal;

namespace {

// PackUri_create writes lower-case digits; hexValue accepts both cases when the authority is read
// back.
constexpr char16_t kHex[] = u"0123456789abcdef";

// The percent sign introduces an escape and the comma stands in for a slash, so literal ones must
// be escaped to survive the round trip. The colon, question mark and at sign would otherwise act
// as URL delimiters inside the authority.
bool mustEscapeInAuthority(char16_t c) { return c == u'%' || c == u',' || c == u':' || c == u'?' || c == u'@'; }

// The result is -1 for anything but a hex digit, including the terminating zero.
// PackUri_getAuthorityAsUrl relies on that to stop at the end of its string.
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Releases the record and its name but not the backend handle, so an opened part has to go through
// Opc_Impl_closePart first.
void freePart(Opc_Part *part) {
  if (part == nullptr) return;
  Pal_Mem_free(part->name);
  Pal_Mem_free(part);
}

// Makes the part record, runs the backend's open or create into it, and hands it out.
long makePart(Opc *package, const char16_t *partName, bool create, Opc_Part **out) {
  // Zeroed memory lets freePart run on a record whose name could not be duplicated.
  auto *part = static_cast<Opc_Part *>(Pal_Mem_calloc(1, sizeof(Opc_Part)));
  if (part == nullptr) return Opc_Err_NoMemory;
  part->package = package;
  part->name = ustrdup(partName);
  if (part->name == nullptr) {
    freePart(part);
    return Opc_Err_NoMemory;
  }
  // The part keeps a pointer to the package's implementation for later calls, so the package must
  // outlive its parts.
  long err = create ? Opc_Impl_createPart(&package->implementation, partName, part)
                    : Opc_Impl_openPart(&package->implementation, partName, part);
  // A part that the backend refused has nothing to close, so the record is freed without calling
  // Opc_Impl_closePart.
  if (err != 0) {
    freePart(part);
    return err;
  }
  *out = part;
  return 0;
}

// An internal relationship's target part name, or 0 with NULL for a relationship to pass over.
long targetPartName(const Opc_Rel *rel, char16_t **name) {
  *name = nullptr;
  // An external target lies outside the package, so the recursive copy has no part to fetch for
  // it.
  if (Opc_Rel_getMode(rel) != Opc_TargetMode_Internal) return 0;
  return Opc_Rel_resolveInternalPartName(rel, name);
}

}  // namespace

// The XML writer sits below the package layer and reaches parts through the function installed here.
long Opc_initialise(void) {
  XmlWriter_installPartWriter(Opc_Part_write);
  return 0;
}
void Opc_finalise(void) {}

// ---------------------------------------------------------------------------------------------
// Dispatch.
// ---------------------------------------------------------------------------------------------

long Opc_Impl_initialise(int kind, WenaxContext *ctx, File *file, uint32_t flags, Opc_Impl *implementation) {
  if (ctx == nullptr || implementation == nullptr) return Opc_Err_BadArgument;
  // Kind 0, the ZIP backend, is the one kind accepted, and it needs a file to work over.
  if (kind != 0 || file == nullptr) return Opc_Err_BadState;
  // Clearing the table first means an operation the backend does not fill in stays NULL, which the
  // functions below report as Opc_Err_NotOffered.
  std::memset(implementation, 0, sizeof *implementation);
  implementation->context = ctx;
  return Opc_Zip_initialise(ctx, file, flags, implementation);
}

// Ends the backend and returns its result. The fields are cleared even if the backend reports an
// error.
long Opc_Impl_finalise(Opc_Impl *implementation) {
  if (implementation == nullptr) return Opc_Err_BadArgument;
  if (implementation->ops.finalise == nullptr) return Opc_Err_NotOffered;
  long err = implementation->ops.finalise(implementation->backend);
  // With the backend and its operations cleared, a second call meets a NULL finalise and returns
  // Opc_Err_NotOffered instead of using the old pointer.
  implementation->backend = nullptr;
  std::memset(&implementation->ops, 0, sizeof implementation->ops);
  return err;
}

// The destination's operation does the work and receives both backend pointers, so it has to
// understand the source's backend as well as its own.
long Opc_Impl_copyPart(Opc_Impl *source, Opc_Impl *destination, const char16_t *partName) {
  if (source == nullptr || destination == nullptr || partName == nullptr) return Opc_Err_BadArgument;
  if (destination->ops.copy == nullptr) return Opc_Err_NotOffered;
  return destination->ops.copy(source->backend, destination->backend, partName);
}

long Opc_Impl_openPart(Opc_Impl *implementation, const char16_t *partName, Opc_Part *part) {
  if (implementation == nullptr || partName == nullptr || part == nullptr) return Opc_Err_BadArgument;
  if (implementation->ops.open == nullptr) return Opc_Err_NotOffered;
  // Reading, writing, rewinding and closing find their operations through this pointer, so it is
  // recorded in the part along with the handle.
  part->implementation = implementation;
  return implementation->ops.open(implementation->backend, partName, &part->handle);
}

long Opc_Impl_createPart(Opc_Impl *implementation, const char16_t *partName, Opc_Part *part) {
  if (implementation == nullptr || partName == nullptr || part == nullptr) return Opc_Err_BadArgument;
  if (implementation->ops.create == nullptr) return Opc_Err_NotOffered;
  part->implementation = implementation;
  return implementation->ops.create(implementation->backend, partName, &part->handle);
}

// Closes the backend handle and leaves the record alone; Opc_Part_close frees that afterwards.
long Opc_Impl_closePart(Opc_Part *part) {
  if (part == nullptr || part->implementation == nullptr) return Opc_Err_BadArgument;
  if (part->implementation->ops.close == nullptr) return Opc_Err_NotOffered;
  return part->implementation->ops.close(part->handle);
}

long Opc_Impl_readPart(Opc_Part *part, void *buffer, size_t size, size_t *count) {
  // The count is cleared before the checks, so a caller that looks at it after a refused call sees
  // 0 bytes.
  if (count != nullptr) *count = 0;
  if (part == nullptr || part->implementation == nullptr || buffer == nullptr || count == nullptr)
    return Opc_Err_BadArgument;
  if (part->implementation->ops.read == nullptr) return Opc_Err_NotOffered;
  return part->implementation->ops.read(part->handle, buffer, size, count);
}

long Opc_Impl_writePart(Opc_Part *part, const void *data, size_t length) {
  // NULL data is accepted with length 0, and such an empty write is still passed to the backend.
  if (part == nullptr || part->implementation == nullptr || (data == nullptr && length != 0))
    return Opc_Err_BadArgument;
  if (part->implementation->ops.write == nullptr) return Opc_Err_NotOffered;
  return part->implementation->ops.write(part->handle, data, length);
}

long Opc_Impl_rewindPart(Opc_Part *part) {
  if (part == nullptr || part->implementation == nullptr) return Opc_Err_BadArgument;
  if (part->implementation->ops.rewind == nullptr) return Opc_Err_NotOffered;
  return part->implementation->ops.rewind(part->handle);
}

// The kind and key outputs are optional and may be NULL, as Opc_getContentType passes them;
// contentType is required. Strings handed out here belong to the caller, and Opc_copyPart frees
// both.
long Opc_Impl_getContentType(Opc_Impl *implementation, const char16_t *partName, char16_t **contentType, int32_t *kind,
                             char16_t **key) {
  if (implementation == nullptr || partName == nullptr || contentType == nullptr) return Opc_Err_BadArgument;
  *contentType = nullptr;
  if (implementation->ops.getContentType == nullptr) return Opc_Err_NotOffered;
  return implementation->ops.getContentType(implementation->backend, partName, contentType, kind, key);
}

long Opc_Impl_addContentType(Opc_Impl *implementation, int32_t kind, const char16_t *contentType, const char16_t *key) {
  if (implementation == nullptr || contentType == nullptr || key == nullptr) return Opc_Err_BadArgument;
  if (implementation->ops.addContentType == nullptr) return Opc_Err_NotOffered;
  return implementation->ops.addContentType(implementation->backend, kind, contentType, key);
}

// There is no error channel: a missing part or an unsupported operation gives 0, the same value as
// an empty part.
uint32_t Opc_Impl_getSize(Opc_Part *part) {
  if (part == nullptr || part->implementation == nullptr || part->implementation->ops.getSize == nullptr) return 0;
  return part->implementation->ops.getSize(part->handle);
}

long Opc_Impl_getAllPartNames(Opc_Impl *implementation, char16_t **names) {
  if (implementation == nullptr || names == nullptr) return Opc_Err_BadArgument;
  if (implementation->ops.getAllPartNames == nullptr) return Opc_Err_NotOffered;
  return implementation->ops.getAllPartNames(implementation->backend, names);
}

// ---------------------------------------------------------------------------------------------
// Packages.
// ---------------------------------------------------------------------------------------------

long Opc_createFromFile(WenaxContext *ctx, File *file, uint32_t flags, Opc **package) {
  if (ctx == nullptr || package == nullptr) return Opc_Err_BadArgument;
  *package = nullptr;
  // The output is already NULL here, so a caller that ignores the error code still does not hold a
  // stale package.
  if (file == nullptr) return Opc_Err_BadState;
  auto *opc = static_cast<Opc *>(Pal_Mem_calloc(1, sizeof(Opc)));
  if (opc == nullptr) return Opc_Err_NoMemory;
  opc->context = ctx;
  // Opc_getPackUri later asks this file for its URL, so the file has to stay valid for as long as
  // the package is used.
  opc->file = file;
  long err = Opc_Impl_initialise(0, ctx, file, flags, &opc->implementation);
  // Nothing was set up that Opc_Impl_finalise could end, so the record alone is freed. Once
  // initialisation has succeeded, failures must finalise first, as below.
  if (err != 0) {
    Pal_Mem_free(opc);
    return err;
  }
  // A package opened purely for writing starts without content types, so the defaults for the rels
  // and xml extensions are registered before any part is added. Packages opened with the read flag
  // are left as they are, and OpenDocument packages do not use OPC content types.
  if ((flags & Opc_Flag_Read) == 0 && (flags & Opc_Flag_Write) != 0 && (flags & Opc_Flag_Odf) == 0) {
    err = Opc_addContentType(opc, Opc_ContentType_Default, u"application/vnd.openxmlformats-package.relationships+xml",
                             u"rels");
    if (err == 0) err = Opc_addContentType(opc, Opc_ContentType_Default, u"application/xml", u"xml");
    if (err != 0) {
      Opc_Impl_finalise(&opc->implementation);
      Pal_Mem_free(opc);
      return err;
    }
  }
  *package = opc;
  return 0;
}

// NULL is accepted and does nothing. The record is freed even when finalising fails, so the
// pointer is dead after this call whatever it returns, and the returned error is the last chance
// to learn of the failure.
long Opc_destroy(Opc *package) {
  if (package == nullptr) return 0;
  long err = Opc_Impl_finalise(&package->implementation);
  Pal_Mem_free(package);
  return err;
}

long Opc_getPackUri(Opc *package, Url **url) {
  if (package == nullptr || url == nullptr) return Opc_Err_BadArgument;
  *url = nullptr;
  const Url *fileUrl = nullptr;
  // The file lends its URL as a const pointer, so it is not destroyed here; the pack URL built
  // from it is a new object owned by the caller.
  long err = File_getUrl(package->file, &fileUrl);
  if (err != 0) return err;
  if (fileUrl == nullptr) return Opc_Err_BadState;
  // Without a part name the result addresses the package as a whole and has no path set.
  return PackUri_create(fileUrl, nullptr, url);
}

long Opc_Part_open(Opc *package, const char16_t *partName, Opc_Part **part) {
  if (part != nullptr) *part = nullptr;
  if (package == nullptr || partName == nullptr || part == nullptr) return Opc_Err_BadArgument;
  // The name is checked before a record is allocated or the backend is asked. Creation applies
  // checkWritablePartName instead.
  long err = checkPartName(partName);
  if (err != 0) return err;
  return makePart(package, partName, false, part);
}

// Works as Opc_Part_open does, but through the backend's create operation. On success the caller
// owns the part and must end it with Opc_Part_close.
long Opc_Part_create(Opc *package, const char16_t *partName, Opc_Part **part) {
  if (part != nullptr) *part = nullptr;
  if (package == nullptr || partName == nullptr || part == nullptr) return Opc_Err_BadArgument;
  long err = checkWritablePartName(partName);
  if (err != 0) return err;
  return makePart(package, partName, true, part);
}

long Opc_Part_read(Opc_Part *part, void *buffer, size_t size, size_t *count) {
  return Opc_Impl_readPart(part, buffer, size, count);
}

long Opc_Part_write(Opc_Part *part, const void *data, size_t length) { return Opc_Impl_writePart(part, data, length); }

long Opc_Part_rewind(Opc_Part *part) { return Opc_Impl_rewindPart(part); }

// Closes the backend handle before freeing the record that holds it. The record goes even if
// closing fails, so a failed close cannot be retried; NULL is accepted.
long Opc_Part_close(Opc_Part *part) {
  if (part == nullptr) return 0;
  long err = Opc_Impl_closePart(part);
  freePart(part);
  return err;
}

uint32_t Opc_Part_getSize(Opc_Part *part) { return Opc_Impl_getSize(part); }

// The name is lent from the record and ends with Opc_Part_close.
const char16_t *Opc_Part_getPartName(const Opc_Part *part) { return part != nullptr ? part->name : nullptr; }

// ---------------------------------------------------------------------------------------------
// Content types and names.
// ---------------------------------------------------------------------------------------------

long Opc_getContentType(Opc *package, const char16_t *partName, char16_t **contentType) {
  if (contentType != nullptr) *contentType = nullptr;
  if (package == nullptr || partName == nullptr || contentType == nullptr) return Opc_Err_BadArgument;
  long err = checkPartName(partName);
  if (err != 0) return err;
  // Whether the type came from a default or an override does not matter to this caller, so kind
  // and key are not asked for.
  return Opc_Impl_getContentType(&package->implementation, partName, contentType, nullptr, nullptr);
}

long Opc_addContentType(Opc *package, int32_t kind, const char16_t *contentType, const char16_t *key) {
  if (package == nullptr || contentType == nullptr || key == nullptr) return Opc_Err_BadArgument;
  if (kind != Opc_ContentType_Default && kind != Opc_ContentType_Override) return Opc_Err_BadArgument;
  // An override is keyed by a part name, which must be valid. A default is keyed by an extension
  // such as "rels", which would not fit a part name check and is passed on unchecked.
  if (kind == Opc_ContentType_Override) {
    long err = checkPartName(key);
    if (err != 0) return err;
  }
  return Opc_Impl_addContentType(&package->implementation, kind, contentType, key);
}

long Opc_addContentTypeAsUtf8(Opc *package, int32_t kind, const char *contentType, const char *key) {
  if (package == nullptr || contentType == nullptr || key == nullptr) return Opc_Err_BadArgument;
  // Both wide copies are temporary and freed on return, so the backend must not keep these
  // pointers.
  pal::MemPtr<char16_t> type(fromUtf8(contentType));
  pal::MemPtr<char16_t> wideKey(fromUtf8(key));
  if (!type || !wideKey) return Opc_Err_NoMemory;
  return Opc_addContentType(package, kind, type.get(), wideKey.get());
}

// On success *names is a block the caller frees: zero-terminated names one after another, ended by
// an empty one. It may also be NULL, which Opc_matchExistingPartName treats as no parts.
long Opc_getAllPartNames(Opc *package, char16_t **names) {
  if (package == nullptr || names == nullptr) return Opc_Err_BadArgument;
  return Opc_Impl_getAllPartNames(&package->implementation, names);
}

// Tells whether some part name contains the prefix starting at a segment boundary, not just at the
// front of the name. "media/im" matches "/word/media/image1.png" after the second slash, while
// "edia" does not match at all.
long Opc_matchExistingPartName(Opc *package, const char *prefix, int *found) {
  if (found != nullptr) *found = 0;
  if (package == nullptr || prefix == nullptr || found == nullptr) return Opc_Err_BadArgument;
  // An empty prefix would compare equal at the first slash of a name, so it is answered as not
  // found.
  if (prefix[0] == 0) return 0;
  pal::MemPtr<char16_t> wide(fromUtf8(prefix));
  if (!wide) return Opc_Err_NoMemory;
  char16_t *names = nullptr;
  long err = Opc_getAllPartNames(package, &names);
  // A NULL block without an error means there are no names to search, and the result is success
  // with *found at 0.
  if (err != 0 || names == nullptr) return err;
  pal::MemPtr<char16_t> block(names);
  const char16_t *p = wide.get();
  size_t n = ustrlen(p);
  bool rooted = p[0] == u'/';
  // Stepping by the length plus one lands on the next name, or on the empty string that ends the
  // block.
  for (const char16_t *name = names; *name != 0; name += ustrlen(name) + 1) {
    for (const char16_t *at = name; *at != 0; ++at) {
      if (*at != u'/') continue;
      // A prefix with a leading slash is compared from the slash itself, others from the character
      // after it. "/media" and "media" therefore both match at the second slash of
      // "/word/media/image1.png".
      const char16_t *from = rooted ? at : at + 1;
      if (ustrncmp(from, p, n) == 0) {
        *found = 1;
        return 0;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Copies.
// ---------------------------------------------------------------------------------------------

long Opc_copyPart(Opc *source, Opc *destination, const char16_t *partName) {
  if (source == nullptr || destination == nullptr || partName == nullptr) return Opc_Err_BadArgument;
  long err = checkWritablePartName(partName);
  if (err != 0) return err;
  // The bytes go first, so an existing part in the destination is reported before its content type
  // is touched. Opc_copyPartRels depends on that error reaching it unchanged.
  err = Opc_Impl_copyPart(&source->implementation, &destination->implementation, partName);
  if (err != 0) return err;
  char16_t *type = nullptr, *key = nullptr;
  int32_t kind = 0;
  // Asking for kind and key as well lets the destination register the type the same way the source
  // did, by extension or by part name.
  err = Opc_Impl_getContentType(&source->implementation, partName, &type, &kind, &key);
  // A source part without a content type is still copied successfully; nothing is registered for
  // it.
  if (err == 0 && type != nullptr) err = Opc_Impl_addContentType(&destination->implementation, kind, type, key);
  Pal_Mem_free(type);
  Pal_Mem_free(key);
  return err;
}

namespace {

// Copies the relationship part of a part (NULL: the package) raw, with its content type.
long copyRelsPart(Opc *source, Opc *destination, const char16_t *partName) {
  char16_t *relsName = nullptr;
  // A NULL part name resolves to the package's own relationship part, so one path serves both
  // cases.
  long err = Opc_resolveRelsPartName(partName, &relsName);
  if (err != 0) return err;
  err = Opc_copyPart(source, destination, relsName);
  Pal_Mem_free(relsName);
  return err;
}

}  // namespace

// Copies a part, then its relationship part, and with recursive set everything reachable from it
// through internal relationships. A NULL partName starts from the package's relationships. A
// failure part way leaves what was already copied in the destination.
long Opc_copyPartRels(Opc *source, Opc *destination, const char16_t *partName, int recursive) {
  if (source == nullptr || destination == nullptr) return Opc_Err_BadArgument;
  if (partName != nullptr) {
    long err = checkWritablePartName(partName);
    if (err != 0) return err;
    // The starting part must not be in the destination yet: here Opc_Err_PartExists is returned,
    // whereas the walk below takes it as a sign to move on.
    err = Opc_copyPart(source, destination, partName);
    if (err != 0) return err;
  }
  long err = copyRelsPart(source, destination, partName);
  // A part without relationships is an ordinary leaf and counts as done. A package without its
  // relationship part remains an error.
  if (err == Opc_Err_NoSuchPart && partName != nullptr) return 0;
  if (err != 0 || !recursive) return err;

  // The walk keeps the open sets of the parts it is inside, so a deep chain of parts costs heap, not stack.
  std::vector<Opc_Rels *, pal::Allocator<Opc_Rels *>> stack;
  auto closeAll = [&stack]() {
    for (Opc_Rels *r : stack) Opc_Rels_close(r);
    stack.clear();
  };
  // A set opened but not yet on the stack is closed here when the stack cannot take it.
  Opc_Rels *pending = nullptr;
  try {
    // The walk reads relationships from the source; the destination merely receives the raw
    // copies.
    err = Opc_Rels_open(source, partName, &pending);
    if (err != 0) return err;
    stack.push_back(pending);
    // The stack owns the set now. Clearing pending keeps the handler below from closing it a
    // second time.
    pending = nullptr;
    // Depth-first walk: one relationship is taken from the innermost set at a time, and a set that
    // runs out is closed and popped so that its parent continues where it stopped.
    while (!stack.empty()) {
      Opc_Rel *rel = nullptr;
      Opc_Rels_readRel(stack.back(), &rel);
      if (rel == nullptr) {
        Opc_Rels_close(stack.back());
        stack.pop_back();
        continue;
      }
      char16_t *target = nullptr;
      err = targetPartName(rel, &target);
      if (err != 0) break;
      if (target == nullptr) continue;
      pal::MemPtr<char16_t> owned(target);
      err = checkWritablePartName(target);
      if (err == 0) err = Opc_copyPart(source, destination, target);
      // A part already in the destination is not entered again, which is what ends cycles. If A
      // points to B and B back to A, copying A from B's set reports that it exists, B's set runs
      // out, and the walk returns to A's set and finishes.
      if (err == Opc_Err_PartExists) {
        err = 0;
        continue;
      }
      if (err != 0) break;
      err = copyRelsPart(source, destination, target);
      // A target without a relationship part leads nowhere further, so it is not pushed and the
      // walk goes on with the current set.
      if (err == Opc_Err_NoSuchPart) {
        err = 0;
        continue;
      }
      if (err != 0) break;
      err = Opc_Rels_open(source, target, &pending);
      if (err != 0) break;
      stack.push_back(pending);
      pending = nullptr;
    }
  } catch (const std::bad_alloc &) {
    if (pending != nullptr) Opc_Rels_close(pending);
    err = Opc_Err_NoMemory;
  }
  // The stack is empty after a complete walk; after a break or a failed allocation this closes the
  // sets that were still open.
  closeAll();
  return err;
}

// ---------------------------------------------------------------------------------------------
// Pack URIs.
// ---------------------------------------------------------------------------------------------

long PackUri_create(const Url *packageUrl, const char16_t *partName, Url **url) {
  if (url != nullptr) *url = nullptr;
  if (packageUrl == nullptr || url == nullptr) return Opc_Err_BadArgument;
  // The part name becomes the path of the new URL, so it must begin with a slash. NULL is allowed
  // and leaves the path out.
  if (partName != nullptr && partName[0] != u'/') return PackUri_Err_BadPartName;
  // The fragment is left out, because it does not help to locate the package file.
  pal::MemPtr<char16_t> text(
      Url_toString(packageUrl, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query));
  if (!text) return Opc_Err_NoMemory;
  U16String authority;
  try {
    for (const char16_t *p = text.get(); *p != 0; ++p) {
      if (mustEscapeInAuthority(*p)) {
        authority += u'%';
        // Two digits are enough because the characters escaped are all ASCII; a colon is 0x3A and
        // gives "3a".
        authority += kHex[(*p >> 4) & 0xF];
        authority += kHex[*p & 0xF];
      } else {
        authority += *p == u'/' ? u',' : *p;
      }
    }
  } catch (const std::bad_alloc &) {
    return Opc_Err_NoMemory;
  }
  Url *out = Url_create(nullptr);
  if (out == nullptr) return Opc_Err_NoMemory;
  if (!Url_alterSegment(out, Url_Segment_Scheme, u"pack") ||
      !Url_alterSegment(out, Url_Segment_Authority, authority.c_str()) ||
      (partName != nullptr && !Url_alterSegment(out, Url_Segment_Path, partName))) {
    Url_destroy(out);
    return Opc_Err_NoMemory;
  }
  Url_ArchiveInfo *archive = nullptr;
  Url_getArchiveInfo(packageUrl, &archive);
  if (archive != nullptr) Url_setArchiveInfo(out, archive);
  *url = out;
  return 0;
}

// Reverses PackUri_create and hands out a new URL of the package file. For a URL of another
// scheme, or one without authority, it returns 0 and leaves *packageUrl untouched, so the caller
// must set it to NULL beforehand, as PackFss_open does.
long PackUri_getAuthorityAsUrl(const Url *packUri, Url **packageUrl) {
  if (packUri == nullptr || packageUrl == nullptr) return Opc_Err_BadArgument;
  if (Url_getScheme(packUri) != Url_Scheme_Pack) return 0;
  char16_t *authority = nullptr;
  if (!Url_extractSegment(packUri, Url_Segment_Authority, &authority)) return Opc_Err_NoMemory;
  if (authority == nullptr) return 0;
  pal::MemPtr<char16_t> owned(authority);
  // Decoding happens in place. Each step writes one character and consumes one or three, so the
  // write index cannot overtake the read index.
  size_t w = 0;
  for (size_t r = 0; authority[r] != 0;) {
    int hi, lo;
    // The second digit is looked at only if the first is valid, so a percent sign at the end of
    // the string does not lead past the terminator. An incomplete escape is copied as plain text.
    if (authority[r] == u'%' && (hi = hexValue(authority[r + 1])) >= 0 && (lo = hexValue(authority[r + 2])) >= 0) {
      // An escaped comma is restored here and stays a comma, while a bare one becomes a slash in
      // the other branch. Doing this in two passes would confuse them.
      authority[w++] = static_cast<char16_t>(hi << 4 | lo);
      r += 3;
    } else {
      authority[w++] = authority[r] == u',' ? u'/' : authority[r];
      ++r;
    }
  }
  authority[w] = 0;
  Url *out = Url_create(authority);
  if (out == nullptr) return Opc_Err_NoMemory;
  Url_ArchiveInfo *archive = nullptr;
  Url_getArchiveInfo(packUri, &archive);
  // The archive information is carried over in this direction too, so it survives a round trip
  // through a pack URL.
  if (archive != nullptr) Url_setArchiveInfo(out, archive);
  *packageUrl = out;
  return 0;
}
