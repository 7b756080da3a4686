// The ROM file system over the table of packed files: exact look-up of files, directories as path
// prefixes, whole-file windows and enumeration in table order.
#include "fs/romfss.h"

#include <cstring>
#include <string_view>

#include "fs/fss.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

RomFss2_Handle *handleOf(const File *file) { return static_cast<RomFss2_Handle *>(file->fssData); }

// The table carries no count: an entry with an empty path closes it, and each scan here relies on
// that terminator to stop.
bool isEnd(const RomFss2_FileEntry *e) { return e->path[0] == '\0'; }

// True when the entry lies below the directory text: its path begins with it and a "/".
bool isBelow(const RomFss2_FileEntry *e, std::string_view directory) {
  std::string_view path(e->path);
  // The strict size test keeps the index of the "/" in range and shuts out the directory's own
  // name. For "fonts", "fonts/a.ttf" passes, while "fonts2/a.ttf" fails because path[5] is '2'.
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// Compares whole paths after dropping one leading "/", so "/img/a.png" finds the entry
// "img/a.png". The first match wins, and an empty path finds nothing because the scan stops before
// the empty terminator.
const RomFss2_FileEntry *findFile(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (const RomFss2_FileEntry *e = RomFss2_rootFileEntry; !isEnd(e); ++e) {
    if (path == e->path) return e;
  }
  return nullptr;
}

// The first entry at or after from that lies below the directory.
const RomFss2_FileEntry *findBelow(const RomFss2_FileEntry *from, std::string_view directory) {
  for (const RomFss2_FileEntry *e = from; !isEnd(e); ++e) {
    if (isBelow(e, directory)) return e;
  }
  return nullptr;
}

// The URL's path as UTF-8; 1 when memory runs out. A URL without path gives the empty text.
long pathOf(const Url *url, char **path) {
  *path = nullptr;
  if (!Url_extractSegmentStr(url, Url_Segment_Path, path)) return File_Err_NoMemory;
  // An allocated empty string stands in for a missing path, so callers can read and free the
  // result without a null case of their own.
  if (*path == nullptr) {
    *path = static_cast<char *>(Pal_Mem_calloc(1, 1));
    if (*path == nullptr) return File_Err_NoMemory;
  }
  return 0;
}

}  // namespace

long RomFss2_initialise(WenaxContext *) { return 0; }

long RomFss2_finalise(WenaxContext *) { return 0; }

long RomFss2_open(File *handle, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *) {
  *outFlags = 0;
  // Read or Directory must be asked for, and a single write bit is enough to refuse the open.
  if ((flags & (File_Flag_Read | File_Flag_Directory)) == 0 || (flags & File_Flag_WriteMask) != 0)
    return File_Err_ReadOnly;
  char *path = nullptr;
  long err = pathOf(url, &path);
  if (err != 0) return err;
  pal::MemPtr<char> pathGuard(path);
  const RomFss2_FileEntry *entry = nullptr;
  char *directory = nullptr;
  if ((flags & File_Flag_Directory) != 0) {
    std::string_view dir(path);
    if (!dir.empty() && dir.front() == '/') dir.remove_prefix(1);
    // One slash is cut from each end, so "/img/" becomes "img", the form isBelow expects.
    if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    // The root is the empty text, which no entry lies below.
    entry = dir.empty() ? nullptr : findBelow(RomFss2_rootFileEntry, dir);
    // Directories have no entries of their own: one exists only while some file's path runs
    // through it.
    if (entry == nullptr) return File_Err_NotFound;
    directory = static_cast<char *>(Pal_Mem_malloc(dir.size() + 1));
    if (directory == nullptr) return File_Err_NoMemory;
    // The name is copied because dir is a view into path, which pathGuard frees on return. The
    // terminator is set by hand since the view may stop before a trailing slash.
    std::memcpy(directory, dir.data(), dir.size());
    directory[dir.size()] = '\0';
  } else {
    entry = findFile(path);
    if (entry == nullptr) return File_Err_NotFound;
  }
  auto *h = static_cast<RomFss2_Handle *>(Pal_Mem_calloc(1, sizeof(RomFss2_Handle)));
  if (h == nullptr) {
    // No guard owns directory yet, so this exit has to free it.
    Pal_Mem_free(directory);
    return File_Err_NoMemory;
  }
  h->entry = entry;
  h->size = entry->size;
  h->directory = directory;
  // Enumeration resumes from the entry already found instead of scanning the table again; a null
  // next marks a handle opened as a file.
  h->next = directory != nullptr ? entry : nullptr;
  handle->fssData = h;
  *outFlags = flags;
  return 0;
}

long RomFss2_close(File *handle) {
  RomFss2_Handle *h = handleOf(handle);
  // fssData is cleared below, so closing the same handle a second time does nothing.
  if (h == nullptr) return 0;
  Pal_Mem_free(h->directory);
  Pal_Mem_free(h->lastName);
  Pal_Mem_free(h);
  handle->fssData = nullptr;
  return 0;
}

// Lends the table's own bytes without copying, from the position to the end, whatever size was
// asked for. With size 100 and position 40 the window holds 60 bytes. The position stays put until
// readDone.
long RomFss2_read(File *handle, size_t, const uint8_t **window, size_t *got) {
  RomFss2_Handle *h = handleOf(handle);
  *window = h->entry->data;
  *got = 0;
  if (h->position < h->size) {
    *window = h->entry->data + h->position;
    *got = static_cast<size_t>(h->size - h->position);
  }
  return 0;
}

long RomFss2_readDone(File *handle, size_t consumed) {
  // Only the consumed part counts, so bytes left over from a window are lent again by the next
  // read.
  handleOf(handle)->position += consumed;
  return 0;
}

long RomFss2_getPos(File *handle, uint64_t *position) {
  *position = handleOf(handle)->position;
  return 0;
}

long RomFss2_setPos(File *handle, uint64_t position) {
  // Any position is accepted; reads at or past the end lend empty windows.
  handleOf(handle)->position = position;
  return 0;
}

// The key decides the type that value must point to: a string pointer, a 32-bit integer or, for
// the size, a 64-bit one.
long RomFss2_getInfo(File *handle, uint32_t key, void *value) {
  if (value == nullptr) return File_Err_UnknownInfo;
  switch (key) {
    case File_Info_MimeType:
      *static_cast<const char16_t **>(value) = nullptr;
      return 0;
    case File_Info_FileType:
    case File_Info_Status:
    case File_Info_IsDirectory:
      *static_cast<int32_t *>(value) = 0;
      return 0;
    case File_Info_Size:
      *static_cast<uint64_t *>(value) = handleOf(handle)->size;
      return 0;
    case File_Info_Exists:
      *static_cast<int32_t *>(value) = 1;
      return 0;
    default:
      return File_Err_UnknownInfo;
  }
}

long RomFss2_getInfoByUrl(const Url *url, uint32_t key, void *value, WenaxContext *) {
  if (value == nullptr || (key != File_Info_IsDirectory && key != File_Info_Exists && key != File_Info_Size))
    return File_Err_UnknownInfo;
  char *path = nullptr;
  long err = pathOf(url, &path);
  if (err != 0) return err;
  const RomFss2_FileEntry *entry = findFile(path);
  // The entry lies in the table and not in path, so it stays valid after this.
  Pal_Mem_free(path);
  switch (key) {
    case File_Info_IsDirectory:
      *static_cast<int32_t *>(value) = 0;
      break;
    case File_Info_Exists:
      *static_cast<int32_t *>(value) = entry != nullptr;
      break;
    default:
      // The size key's value is 64 bits wide wherever it is asked.
      *static_cast<uint64_t *>(value) = entry != nullptr ? entry->size : 0;
      break;
  }
  return 0;
}

long RomFss2_enumerateDirectory(File *handle, const char16_t **name) {
  *name = nullptr;
  RomFss2_Handle *h = handleOf(handle);
  // The name handed out by the previous call dies here; callers must be done with it before asking
  // for the next.
  Pal_Mem_free(h->lastName);
  h->lastName = nullptr;
  if (h->directory == nullptr || h->next == nullptr) return 0;
  std::string_view dir(h->directory);
  const RomFss2_FileEntry *e = findBelow(h->next, dir);
  if (e == nullptr) {
    // Clearing next makes later calls report the end at once. The end is a null name with result
    // 0.
    h->next = nullptr;
    return 0;
  }
  // Skips the directory and its "/". The rest is given whole, so below "img" the entry
  // "img/a/b.png" is named "a/b.png".
  h->lastName = Ustring_utf8ToUnicode(e->path + dir.size() + 1);
  if (h->lastName == nullptr) return File_Err_NoMemory;
  // Moves on only after the conversion worked, so a call that ran out of memory can be repeated
  // for the same entry.
  h->next = e + 1;
  *name = h->lastName;
  return 0;
}

long Fs_Systems_registerRomFss2(WenaxContext *ctx, int on) {
  static constexpr Fss kRom = [] {
    Fss s{};
    s.name = "Rom";
    s.initialise = RomFss2_initialise;
    s.finalise = RomFss2_finalise;
    s.open = RomFss2_open;
    s.close = RomFss2_close;
    s.read = RomFss2_read;
    s.readDone = RomFss2_readDone;
    s.enumerateDirectory = RomFss2_enumerateDirectory;
    s.getPos = RomFss2_getPos;
    s.setPos = RomFss2_setPos;
    s.getInfo = RomFss2_getInfo;
    s.getInfoByUrl = RomFss2_getInfoByUrl;
    return s;
  }();
  return Fs_registerSlot(ctx, on, Fs_Slot_Rom, kRom);
}
