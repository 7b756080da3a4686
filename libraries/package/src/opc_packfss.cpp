// The pack file system: members of ZIP packages named by "pack" URLs, read through a lent window,
// repositioned by rewinding and skipping, and directories of the archive listed entry by entry.
#include "package/packfss.h"

#include <algorithm>
#include <cstring>

#include "fs/file.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "package/opc.h"
#include "package/zip.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

// Smallest window claimed, and the most that is read per step while skipping forward; larger
// requests get a larger window.
constexpr size_t kWindowSize = 4096;
constexpr size_t kFirstNamesCapacity = 512;
constexpr int32_t kFirstSeenCapacity = 64;
// The largest signed 32-bit value. Positions accepted by ZipFss_setPos therefore fit the 32-bit
// position field.
constexpr uint64_t kMaxPosition = 2147483647;
// Seeking is marked expensive because moving back before the window means rewinding the member and
// reading it again from the start.
constexpr uint32_t kMemberFlags = File_Flag_Member | File_Flag_SeekExpensive;
constexpr uint32_t kArchiveFlags = kMemberFlags | File_Flag_ArchiveDirectory;

// State of one open member or directory. The unconsumed bytes are window[windowCursor,
// windowFilled), and position is the member offset of windowCursor, so the window begins at member
// offset position - windowCursor. Code that moves the cursor must move position with it.
struct ZipFssData {
  File *container;
  // NULL when a directory is open; reading and seeking are refused then.
  Zip_Zipped_File *member;
  Zip_File *archive;
  uint8_t *window;
  char16_t *mimeCopy;
  // The listed directory's name with a trailing slash, or NULL when the whole archive is listed.
  char16_t *prefix;
  uint32_t position;
  uint32_t containerFlags;
  uint64_t prefixLength;
  uint64_t windowCapacity;
  uint64_t windowFilled;
  uint64_t windowCursor;
  uint64_t size;
  int64_t modTime;
  // One reusable buffer for the file name handed out last; the next file name overwrites it.
  char16_t *names;
  size_t namesCapacity;
  size_t namesUsed;
  // Sub-directories already listed, each an owned string, kept in descending order for the binary
  // search.
  char16_t **seenDirs;
  int32_t seenCount;
  int32_t seenCapacity;
  uint64_t lastSize;
  int64_t lastModTime;
  uint32_t lastIsDirectory;
  // Set between ZipFss_read and ZipFss_readDone. While it is set the window must not move, so
  // reads, seeks and position queries are refused.
  uint32_t lent;
};

ZipFssData *dataOf(File *file) { return file != nullptr ? static_cast<ZipFssData *>(file->fssData) : nullptr; }

bool startsWith(const char16_t *s, const char16_t *prefix, size_t n) { return ustrncmp(s, prefix, n) == 0; }

// Reads the member into the window until it holds at least want unconsumed bytes or the member ends.
long fillWindow(ZipFssData *d, size_t want) {
  // A full window also ends the loop, so the caller must first make room for want bytes after the
  // cursor, as ZipFss_read does.
  while (d->windowFilled - d->windowCursor < want && d->windowFilled < d->windowCapacity) {
    size_t got = 0;
    // Asks for all the free space rather than just the missing bytes, so later small reads can be
    // served from the window.
    long err = Zip_Zipped_File_read(d->member, d->window + d->windowFilled, d->windowCapacity - d->windowFilled, &got);
    if (err != 0) return err;
    // The end of the member is not an error; the caller sees fewer bytes than it wanted.
    if (got == 0) break;
    d->windowFilled += got;
  }
  return 0;
}

long ensureWindow(ZipFssData *d, size_t n) {
  // A request for 10 bytes gets a window of at least 4096, one for 10000 gets at least 10000.
  size_t need = std::max(kWindowSize, n);
  if (d->window != nullptr && d->windowCapacity >= need) return 0;
  uint8_t *buffer = nullptr;
  size_t capacity = 0;
  long err = FsBuffer_claim(need, &buffer, &capacity);
  if (err != 0) return err;
  // The unconsumed bytes move to the front of the new window. They were already taken from the
  // member and could not be read again without a rewind.
  size_t keep = d->window != nullptr ? d->windowFilled - d->windowCursor : 0;
  if (keep > 0) std::memcpy(buffer, d->window + d->windowCursor, keep);
  FsBuffer_release(d->window);
  d->window = buffer;
  d->windowCapacity = capacity;
  d->windowFilled = keep;
  d->windowCursor = 0;
  return 0;
}

// Keeps a copy of a sub-directory name in the sorted list; false when it was there already.
long rememberDirectory(ZipFssData *d, const char16_t *name, size_t n, const char16_t **kept, bool *isNew) {
  *isNew = false;
  *kept = nullptr;
  // The name ends at a slash inside a longer entry name, so it is copied to get the terminator
  // that the comparisons need.
  char16_t *copy = ustrndup(name, static_cast<int>(n));
  if (copy == nullptr) return File_Err_NoMemory;
  char16_t **end = d->seenDirs + d->seenCount;
  // Finds the first name that does not sort before the copy. If the directory is already known it
  // is at this place; otherwise this is where it belongs.
  char16_t **at = std::lower_bound(
      d->seenDirs, end, copy, [](const char16_t *a, const char16_t *b) { return zipfss_compareEntries(a, b) < 0; });
  if (at != end && ustrcmp(*at, copy) == 0) {
    Pal_Mem_free(copy);
    return 0;
  }
  // The position is kept as an index because growing the list may move it and leave the iterator
  // dangling.
  size_t index = static_cast<size_t>(at - d->seenDirs);
  if (d->seenCount == d->seenCapacity) {
    int32_t capacity = d->seenCapacity == 0 ? kFirstSeenCapacity : d->seenCapacity * 2;
    auto **grown = static_cast<char16_t **>(Pal_Mem_realloc(d->seenDirs, sizeof(char16_t *) * capacity));
    // The old list is still intact and owned by d when growing fails, so just the new copy is
    // freed.
    if (grown == nullptr) {
      Pal_Mem_free(copy);
      return File_Err_NoMemory;
    }
    d->seenDirs = grown;
    d->seenCapacity = capacity;
  }
  // Opens a gap at index to keep the order. Only pointers move, so names handed out earlier remain
  // valid.
  std::memmove(d->seenDirs + index + 1, d->seenDirs + index, sizeof(char16_t *) * (d->seenCount - index));
  d->seenDirs[index] = copy;
  ++d->seenCount;
  *kept = copy;
  *isNew = true;
  return 0;
}

long keepName(ZipFssData *d, const char16_t *name, size_t n) {
  // Doubles the buffer, or takes the exact need if that is more: from 512, a name of 1500
  // characters needs 1501 and doubling gives just 1024, so 1501 is used.
  if (d->namesCapacity < n + 1) {
    size_t capacity = d->namesCapacity == 0 ? kFirstNamesCapacity : d->namesCapacity * 2;
    if (capacity < n + 1) capacity = n + 1;
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(d->names, capacity * sizeof(char16_t)));
    if (grown == nullptr) return File_Err_NoMemory;
    d->names = grown;
    d->namesCapacity = capacity;
  }
  std::memcpy(d->names, name, n * sizeof(char16_t));
  d->names[n] = 0;
  d->namesUsed = n + 1;
  return 0;
}

// Remote containers are opened through the cache by ZipFss_open.
bool isRemote(const Url *url) {
  Url_Scheme s = Url_getScheme(url);
  return s == Url_Scheme_Http || s == Url_Scheme_Https || s == Url_Scheme_Dropbox;
}

}  // namespace

// The arguments are swapped on purpose, giving descending order. The list of seen directories is
// both built and searched with this function, so the two must keep agreeing.
int zipfss_compareEntries(const void *a, const void *b) {
  return ustrcmp(static_cast<const char16_t *>(b), static_cast<const char16_t *>(a));
}

long FsBuffer_claim(size_t n, uint8_t **buffer, size_t *capacity) {
  *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(n));
  *capacity = *buffer != nullptr ? n : 0;
  return *buffer != nullptr ? 0 : File_Err_NoMemory;
}

void FsBuffer_release(uint8_t *buffer) { Pal_Mem_free(buffer); }

// Replaces the buffer by one of newLength bytes. On failure the old buffer stays valid and owned
// by the caller; on success it is freed. The smaller length is copied, so shrinking works too.
long FsBuffer_grow(uint8_t **buffer, size_t oldLength, size_t newLength) {
  auto *grown = static_cast<uint8_t *>(Pal_Mem_malloc(newLength));
  if (grown == nullptr) return File_Err_NoMemory;
  if (*buffer != nullptr && oldLength > 0) std::memcpy(grown, *buffer, std::min(oldLength, newLength));
  Pal_Mem_free(*buffer);
  *buffer = grown;
  return 0;
}

long ZipFss_initialise(WenaxContext *) { return Zip_initialise(); }

long ZipFss_finalise(WenaxContext *) {
  Zip_finalise();
  return 0;
}

// Opens the container, then the archive, then either a member or a directory listing. A return of
// 0 with file->fssData still NULL means the container is itself a directory, so callers must check
// that field.
long ZipFss_open(File *file, const Url *containerUrl, const char16_t *memberName, uint32_t flags, uint32_t *outFlags,
                 WenaxContext *ctx) {
  if (outFlags != nullptr) *outFlags = 0;
  if (file == nullptr || containerUrl == nullptr) return File_Err_BadArgument;
  file->fssData = nullptr;
  if ((flags & (File_Flag_Read | File_Flag_Directory)) == 0 || (flags & File_Flag_WriteMask) != 0)
    return File_Err_ReadOnly;
  bool directory = (flags & File_Flag_Directory) != 0;
  if (!directory && (memberName == nullptr || memberName[0] == 0)) return Opc_Err_BadState;

  File *container = nullptr;
  uint32_t containerFlags = 0;
  long err = isRemote(containerUrl)
                 ? File_openCached(containerUrl, File_Flag_Read | 0x40, &container, &containerFlags, ctx, nullptr, 0, 0)
                 : File_open(containerUrl, File_Flag_Read | File_Flag_ReadAhead, &container, &containerFlags, ctx);
  if (err == File_Err_IsDirectory) return 0;
  if (err != 0) return err;
  auto *d = static_cast<ZipFssData *>(Pal_Mem_calloc(1, sizeof(ZipFssData)));
  if (d == nullptr) {
    File_close(container);
    return File_Err_NoMemory;
  }
  d->container = container;
  d->containerFlags = containerFlags;
  // Attached before anything else can fail, so the error path below can release it all through
  // ZipFss_close.
  file->fssData = d;
  err = Zip_File_open(ctx, container, &d->archive);
  uint32_t effective = flags | kMemberFlags;
  if (err == 0 && directory) {
    if (memberName == nullptr || memberName[0] == 0 || ustrcmp(memberName, u"/") == 0) {
      effective = flags | kArchiveFlags;
    } else {
      size_t n = ustrlen(memberName);
      bool slash = memberName[n - 1] == u'/';
      // The trailing slash keeps a listing of "word" from taking in entries such as
      // "wordart/x.xml".
      d->prefix = slash ? ustrdup(memberName) : ustrconcat(memberName, u"/", static_cast<const char16_t *>(nullptr));
      if (d->prefix == nullptr) err = File_Err_NoMemory;
      if (err == 0) {
        d->prefixLength = ustrlen(d->prefix);
        bool found = false;
        // An archive need not have an entry for a directory itself, so the directory counts as
        // present as soon as one entry name starts with the prefix.
        while (err == 0 && !found) {
          const Zip_Entry *entry = nullptr;
          err = Zip_File_readDir(d->archive, &entry);
          if (err != 0 || entry == nullptr) break;
          const char16_t *name = Zip_File_getEntryName(entry);
          found = name != nullptr && startsWith(name, d->prefix, d->prefixLength);
        }
        if (err == 0 && !found) err = File_Err_NotDirectory;
        // The search moved the archive's directory position; without this the listing would miss
        // the entries read here.
        Zip_File_rewindDir(d->archive);
      }
    }
  } else if (err == 0) {
    err = Zip_Zipped_File_open(d->archive, memberName, &d->member);
    if (err == 0) {
      d->size = Zip_Zipped_File_getSize(d->member);
      d->modTime = Zip_Zipped_File_getEntryModTime(d->member);
    }
  }
  if (err != 0) {
    ZipFss_close(file);
    file->fssData = nullptr;
    return err;
  }
  if (outFlags != nullptr) *outFlags = effective;
  return 0;
}

long PackFss_open(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx) {
  if (outFlags != nullptr) *outFlags = 0;
  if (file == nullptr || url == nullptr) return File_Err_BadArgument;
  if (Url_getScheme(url) != Url_Scheme_Pack) return Opc_Err_BadState;
  if ((flags & (File_Flag_Read | File_Flag_Directory)) == 0 || (flags & File_Flag_WriteMask) != 0)
    return File_Err_PackAccess;
  Url *containerUrl = nullptr;
  // The authority of a pack URL holds the encoded URL of the container, and its path names the
  // member.
  long err = PackUri_getAuthorityAsUrl(url, &containerUrl);
  if (err != 0) return err;
  if (containerUrl == nullptr) return Opc_Err_BadState;
  char16_t *path = nullptr;
  if (!Url_extractSegment(url, Url_Segment_Path, &path)) {
    Url_destroy(containerUrl);
    return File_Err_NoMemory;
  }
  // Entry names carry no leading slash, so "/word/document.xml" becomes "word/document.xml". An
  // empty member is acceptable for a directory and is rejected by ZipFss_open otherwise.
  const char16_t *member = path == nullptr || path[0] == 0 ? u"" : path + 1;
  err = ZipFss_open(file, containerUrl, member, flags, outFlags, ctx);
  Pal_Mem_free(path);
  Url_destroy(containerUrl);
  if (err != 0) return err;
  // The container turned out to be a directory, which cannot hold a packed member.
  if (file->fssData == nullptr) return File_Err_NotFound;
  file->fssIndex = Fs_Slot_Pack;
  return 0;
}

// Also cleans up after a partly failed open, when some fields are still NULL. Clearing fssData
// makes a second close return 0.
long ZipFss_close(File *file) {
  ZipFssData *d = dataOf(file);
  if (d == nullptr) return 0;
  Pal_Mem_free(d->mimeCopy);
  Pal_Mem_free(d->prefix);
  for (int32_t i = 0; i < d->seenCount; ++i) Pal_Mem_free(d->seenDirs[i]);
  Pal_Mem_free(d->seenDirs);
  Pal_Mem_free(d->names);
  FsBuffer_release(d->window);
  // Closed from the inside out: the member is read through the archive, and the archive through
  // the container.
  Zip_Zipped_File_close(d->member);
  Zip_File_close(d->archive);
  long err = File_close(d->container);
  Pal_Mem_free(d);
  file->fssData = nullptr;
  return err;
}

// Lends a pointer to at least n bytes, or fewer if the member ends first; 0 bytes means the end.
// Nothing is consumed until ZipFss_readDone, which must follow before the next read.
long ZipFss_read(File *file, size_t n, const uint8_t **window, size_t *got) {
  ZipFssData *d = dataOf(file);
  if (window != nullptr) *window = nullptr;
  if (got != nullptr) *got = 0;
  if (d == nullptr || n == 0 || window == nullptr || got == nullptr) return File_Err_BadArgument;
  if (d->lent) return File_Err_WindowLent;
  if (d->member == nullptr) return File_Err_Access;
  if (d->windowFilled - d->windowCursor < n || d->window == nullptr) {
    long err = ensureWindow(d, n);
    if (err != 0) return err;
    // Moves the unconsumed bytes to the front to make room for n. With 4096 bytes filled, the
    // cursor at 4000 and n at 200, the 96 left over move to offset 0 and up to 4000 more can be
    // read.
    if (d->windowCursor > 0) {
      size_t keep = d->windowFilled - d->windowCursor;
      std::memmove(d->window, d->window + d->windowCursor, keep);
      d->windowFilled = keep;
      d->windowCursor = 0;
    }
    err = fillWindow(d, n);
    if (err != 0) return err;
  }
  *window = d->window + d->windowCursor;
  *got = d->windowFilled - d->windowCursor;
  d->lent = 1;
  return 0;
}

// Ends the loan. The caller may consume less than it was lent, even 0, and the rest is offered
// again by the next read.
long ZipFss_readDone(File *file, size_t consumed) {
  ZipFssData *d = dataOf(file);
  if (d == nullptr || !d->lent) return File_Err_NoWindow;
  if (consumed > d->windowFilled - d->windowCursor) return File_Err_BadArgument;
  d->windowCursor += consumed;
  d->position += static_cast<uint32_t>(consumed);
  d->lent = 0;
  return 0;
}

long ZipFss_getPos(File *file, uint64_t *position) {
  ZipFssData *d = dataOf(file);
  if (position != nullptr) *position = 0;
  if (d == nullptr || position == nullptr) return File_Err_BadArgument;
  if (d->lent) return File_Err_WindowLent;
  *position = d->position;
  return 0;
}

long ZipFss_setPos(File *file, uint64_t p) {
  ZipFssData *d = dataOf(file);
  if (d == nullptr) return File_Err_BadArgument;
  if (d->lent) return File_Err_WindowLent;
  if (d->member == nullptr || p > kMaxPosition || p > d->size) return File_Err_Seek;
  if (p == d->position) return 0;
  // The bytes from start to end are in memory, so a move among them just shifts the cursor. With
  // position 5000, cursor 904 and 4096 bytes filled, the window covers 4096 to 8192, and seeking
  // to 4100 sets the cursor to 4.
  uint64_t start = d->position - d->windowCursor;
  uint64_t end = start + d->windowFilled;
  if (p >= start && p <= end) {
    d->windowCursor = p - start;
    d->position = static_cast<uint32_t>(p);
    return 0;
  }
  if (p < start) {
    long err = Zip_Zipped_File_rewind(d->member);
    if (err != 0) return err;
    d->position = 0;
  } else {
    // The member itself has been read up to the end of the window, not just to the logical
    // position, so skipping forward has to count from there.
    d->position = static_cast<uint32_t>(end);
  }
  d->windowFilled = 0;
  d->windowCursor = 0;
  long err = ensureWindow(d, kWindowSize);
  if (err != 0) return err;
  while (d->position < p) {
    size_t got = 0;
    err = Zip_Zipped_File_read(d->member, d->window, std::min<uint64_t>(kWindowSize, d->windowCapacity), &got);
    if (err != 0) return err;
    if (got == 0) return File_Err_Seek;
    // The last read usually goes beyond p, and its surplus stays in the window. If reads return
    // 4096 bytes, seeking from 0 to 10000 consumes 1808 bytes of the third and keeps 2288 for the
    // next ZipFss_read.
    uint64_t skip = std::min<uint64_t>(got, p - d->position);
    d->windowFilled = got;
    d->windowCursor = skip;
    d->position += static_cast<uint32_t>(skip);
  }
  return 0;
}

long ZipFss_getInfo(File *file, uint32_t key, void *value) {
  ZipFssData *d = dataOf(file);
  if (d == nullptr || value == nullptr) return File_Err_UnknownInfo;
  switch (key) {
    case File_Info_MimeType: {
      // The type is determined once and the copy kept, so the pointer handed out stays valid until
      // the file is closed.
      if (d->mimeCopy == nullptr) {
        const char16_t *mime = nullptr;
        int32_t type = 0;
        long err = File_getType(file, &mime, &type);
        if (err != 0) return err;
        d->mimeCopy = ustrdup(mime != nullptr ? mime : u"");
        if (d->mimeCopy == nullptr) return File_Err_NoMemory;
      }
      *static_cast<const char16_t **>(value) = d->mimeCopy;
      return 0;
    }
    case File_Info_FileType: {
      int32_t type = 0;
      long err = File_getType(file, nullptr, &type);
      if (err != 0) return err;
      *static_cast<int32_t *>(value) = type;
      return 0;
    }
    case File_Info_Size:
      *static_cast<uint64_t *>(value) = d->size;
      return 0;
    case File_Info_ModTime:
      *static_cast<int64_t *>(value) = d->modTime;
      return 0;
    default:
      return File_Err_UnknownInfo;
  }
}

// Lists the direct children of the directory, deriving sub-directories from longer entry names.
// With prefix "word/", the entries "word/document.xml", "word/media/a.png" and "word/media/b.png"
// give "document.xml", then "media", then the end, which is 0 with a NULL name.
long ZipFss_enumerateDirectory(File *file, const char16_t **name) {
  ZipFssData *d = dataOf(file);
  if (name == nullptr) return File_Err_BadArgument;
  *name = nullptr;
  if (d == nullptr || d->archive == nullptr) return File_Err_BadArgument;
  d->lastIsDirectory = 0;
  for (;;) {
    const Zip_Entry *entry = nullptr;
    long err = Zip_File_readDir(d->archive, &entry);
    if (err != 0 || entry == nullptr) return err;
    d->lastSize = Zip_File_getEntrySize(entry);
    d->lastModTime = Zip_File_getEntryModTime(entry);
    const char16_t *full = Zip_File_getEntryName(entry);
    if (full == nullptr || full[0] == 0) continue;
    // Skips entries outside the directory and the entry for the directory itself.
    if (d->prefix != nullptr && (!startsWith(full, d->prefix, d->prefixLength) || ustrcmp(full, d->prefix) == 0))
      continue;
    const char16_t *child = full + (d->prefix != nullptr ? d->prefixLength : 0);
    const char16_t *slash = ustrchr(child, u'/');
    if (slash == nullptr) {
      // A file name lives in the shared buffer and lasts until the next one is stored, whereas a
      // sub-directory name lasts until the file is closed.
      err = keepName(d, child, ustrlen(child));
      if (err != 0) return err;
      *name = d->names;
      return 0;
    }
    if (slash == child) continue;  // an empty name between two slashes lists nothing
    const char16_t *kept = nullptr;
    bool isNew = false;
    err = rememberDirectory(d, child, static_cast<size_t>(slash - child), &kept, &isNew);
    if (err != 0) return err;
    if (!isNew) continue;
    d->lastIsDirectory = 1;
    // A directory has no size of its own; its modification time is that of the entry that first
    // revealed it.
    d->lastSize = 0;
    *name = kept;
    return 0;
  }
}

long ZipFss_getLastEnumInfo(File *file, uint32_t key, void *value) {
  ZipFssData *d = dataOf(file);
  if (d == nullptr || value == nullptr) return File_Err_BadArgument;
  // Attributes stand for all three facts together. Only the fields asked for are written, and the
  // directory bit is changed without disturbing the other flags.
  if (key == File_Info_Attributes) key = File_Info_Size | File_Info_ModTime | File_Info_IsDirectory;
  if ((key & (File_Info_IsDirectory | File_Info_Size | File_Info_ModTime)) == 0) return File_Err_NotSupported;
  auto *info = static_cast<ZipFss_EnumInfo *>(value);
  if (key & File_Info_IsDirectory) {
    if (d->lastIsDirectory)
      info->flags |= ZipFss_EnumInfo_Directory;
    else
      info->flags &= ~ZipFss_EnumInfo_Directory;
  }
  if (key & File_Info_Size) info->size = d->lastSize;
  if (key & File_Info_ModTime) info->modTime = d->lastModTime;
  return 0;
}

// This slot gets no open or read operation; it starts and stops the ZIP library, while members are
// reached through the Pack slot.
long Fs_Systems_registerZipFss(WenaxContext *ctx, int on) {
  Fss s{};
  s.name = "Zip";
  s.initialise = ZipFss_initialise;
  s.finalise = ZipFss_finalise;
  return Fs_registerSlot(ctx, on, Fs_Slot_Zip, s);
}

long Fs_Systems_registerPackFss(WenaxContext *ctx, int on) {
  long err = Fs_Systems_registerZipFss(ctx, on);
  if (err != 0) return err;
  Fss s{};
  s.name = "Pack";
  s.open = PackFss_open;
  s.close = ZipFss_close;
  s.read = ZipFss_read;
  s.readDone = ZipFss_readDone;
  s.enumerateDirectory = ZipFss_enumerateDirectory;
  s.getLastEnumInfo = ZipFss_getLastEnumInfo;
  s.getPos = ZipFss_getPos;
  s.setPos = ZipFss_setPos;
  s.getInfo = ZipFss_getInfo;
  return Fs_registerSlot(ctx, on, Fs_Slot_Pack, s);
}
