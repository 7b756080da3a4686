// The encrypted-package file system: file handles over a container's decrypted package, and over the
// package buffer of a container being written.
#include <algorithm>
#include <cstring>

#include "crypt_internal.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "pal/mem.h"

using namespace crypt_format;

namespace {

// Serves engine File handles from the memory of a shared OoxmlCrypt container. A read lends a
// window straight into the decrypted package, while a write lends the container's segment, whose
// bytes are copied into the growing package buffer when the window is handed back. Each handle
// holds its own position and one reference on the container. The lent flag pairs each read or
// write with its done call; until that call, further windows, position queries and seeks are
// refused. The registration function at the end publishes these functions as one table.
struct Handle {
  OoxmlCrypt *crypt;
  uint64_t position;
};

Handle *handleOf(File *file) { return static_cast<Handle *>(file->fssData); }
bool isLent(const File *file) { return (file->flags & File_Flag_WindowLent) != 0; }
void setLent(File *file, bool lent) {
  if (lent)
    file->flags |= File_Flag_WindowLent;
  else
    file->flags &= ~File_Flag_WindowLent;
}

long cryptOpen(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *) {
  Url_ArchiveInfo *archive = nullptr;
  Url_getArchiveInfo(url, &archive);
  // The slot number shows that this archive record is the head of an OoxmlCrypt, so the check must
  // come before the cast below.
  if (archive == nullptr || archive->fileSystemSlot != Fs_Slot_OoxmlCrypt) return File_Err_BadArgument;
  auto *h = static_cast<Handle *>(Pal_Mem_calloc(1, sizeof(Handle)));
  if (h == nullptr) {
    // The caller frees the handle record when the open fails.
    return File_Err_NoMemory;
  }
  h->crypt = reinterpret_cast<OoxmlCrypt *>(archive);
  ocrypt::addReference(archive);
  file->fssData = h;
  *outFlags = flags | File_Flag_SeekExpensive;
  return 0;
}

long cryptClose(File *file) {
  Handle *h = handleOf(file);
  if (h == nullptr) return 0;
  file->fssData = nullptr;
  OoxmlCrypt *crypt = h->crypt;
  Pal_Mem_free(h);
  // Dropped last, through the pointer saved before the handle was freed.
  ocrypt::dropReference(&crypt->archive);
  return 0;
}

// Lends everything from the position to the end of the package and uses n only to refuse zero.
// With a package of 5000 bytes and position 4096 the window is 904 bytes, whatever n was.
long cryptRead(File *file, size_t n, const uint8_t **window, size_t *got) {
  if (file == nullptr || window == nullptr || got == nullptr || n == 0) return File_Err_BadArgument;
  *window = nullptr;
  *got = 0;
  if (isLent(file)) return File_Err_WindowLent;
  Handle *h = handleOf(file);
  const OoxmlCrypt *crypt = h->crypt;
  // A writing container has no decrypted package; its handles read nothing.
  uint64_t size = crypt->writeMode ? 0 : crypt->packageSize;
  uint64_t at = std::min(h->position, size);
  *window = crypt->package != nullptr ? crypt->package + at : nullptr;
  *got = size_t(size - at);
  // Set even when the window is empty at the end of the package, so the caller owes a readDone
  // there too.
  setLent(file, true);
  return 0;
}

long cryptReadDone(File *file, size_t consumed) {
  if (!isLent(file)) return File_Err_NoWindow;
  Handle *h = handleOf(file);
  uint64_t size = h->crypt->writeMode ? 0 : h->crypt->packageSize;
  // Consumption is capped at what the window held: at 4096 of 5000 bytes, a claim of 2000 advances
  // the position by 904.
  uint64_t rest = size > h->position ? size - h->position : 0;
  h->position += std::min<uint64_t>(consumed, rest);
  setLent(file, false);
  return 0;
}

long cryptWrite(File *file, size_t n, uint8_t **window, size_t *room) {
  if (file == nullptr || window == nullptr || room == nullptr || n == 0) return File_Err_BadArgument;
  *window = nullptr;
  *room = 0;
  if (isLent(file)) return File_Err_WindowLent;
  OoxmlCrypt *crypt = handleOf(file)->crypt;
  if (!crypt->writeMode || crypt->segment == nullptr) return File_Err_Access;
  *window = crypt->segment;
  *room = kSegment;
  setLent(file, true);
  return 0;
}

long cryptWriteDone(File *file, size_t written) {
  if (!isLent(file)) return File_Err_NoWindow;
  Handle *h = handleOf(file);
  OoxmlCrypt *crypt = h->crypt;
  written = std::min<size_t>(written, kSegment);
  if (written != 0) {
    uint64_t end = h->position + written;
    // Growing comes before the copy because it may move the buffer. On failure the window is taken
    // back and the position stays where it was.
    long err = end > kMaxPackage ? File_Err_Write : ocrypt::growBuffer(crypt, end);
    if (err != 0) {
      setLent(file, false);
      return err;
    }
    std::memcpy(crypt->buffer + h->position, crypt->segment, written);
    h->position = end;
  }
  // Overwriting earlier bytes must not shrink the package: with size 10000 and a write ending at
  // 6000, the size stays 10000.
  crypt->size = uint32_t(std::max<uint64_t>(crypt->size, h->position));
  setLent(file, false);
  return 0;
}

long cryptFlush(File *) { return 0; }

long cryptGetPos(File *file, uint64_t *position) {
  if (isLent(file)) return File_Err_WindowLent;
  *position = handleOf(file)->position;
  return 0;
}

// Seeking a written package past its end extends it at once, even if nothing is written there
// afterwards. A package being read accepts its exact end but nothing beyond it.
long cryptSetPos(File *file, uint64_t position) {
  if (isLent(file)) return File_Err_WindowLent;
  Handle *h = handleOf(file);
  OoxmlCrypt *crypt = h->crypt;
  if (position > kMaxPackage) return File_Err_Seek;
  if (crypt->writeMode) {
    long err = ocrypt::growBuffer(crypt, position);
    if (err != 0) return err;
    crypt->size = uint32_t(std::max<uint64_t>(crypt->size, position));
  } else if (position > crypt->packageSize) {
    return File_Err_Seek;
  }
  h->position = position;
  return 0;
}

// Type and modification time come from the container's own file, but the size is that of the
// package inside. The caller's value must point to the type that belongs to the key.
long cryptGetInfo(File *file, uint32_t key, void *value) {
  if (file == nullptr || value == nullptr) return File_Err_BadArgument;
  OoxmlCrypt *crypt = handleOf(file)->crypt;
  switch (key) {
    case File_Info_MimeType:
    case File_Info_FileType: {
      const char16_t *mime = nullptr;
      int32_t type = 0;
      long err = File_getType(crypt->file, &mime, &type);
      if (err != 0) return err;
      if (key == File_Info_MimeType)
        *static_cast<const char16_t **>(value) = mime;
      else
        *static_cast<int32_t *>(value) = type;
      return 0;
    }
    case File_Info_Size:
      *static_cast<uint64_t *>(value) = crypt->writeMode ? crypt->size : crypt->packageSize;
      return 0;
    case File_Info_ModTime:
      return File_getInfo(crypt->file, File_Info_ModTime, value);
    default:
      return File_Err_UnknownInfo;
  }
}

}  // namespace

namespace ocrypt {

// Doubles the capacity until size fits, so it must start above zero: from 4096, a request for
// 10000 gives 16384. The buffer may move, and pointers into it must be taken again afterwards.
long growBuffer(OoxmlCrypt *crypt, uint64_t size) {
  if (size > kMaxPackage) return File_Err_Seek;
  uint64_t capacity = crypt->capacity;
  while (capacity < size) capacity *= 2;
  if (capacity == crypt->capacity) return 0;
  auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(crypt->buffer, size_t(capacity)));
  // The old buffer is still owned by the container and unchanged here.
  if (grown == nullptr) return File_Err_NoMemory;
  std::memset(grown + crypt->capacity, 0, size_t(capacity - crypt->capacity));
  crypt->buffer = grown;
  crypt->capacity = uint32_t(std::min<uint64_t>(capacity, UINT32_MAX));
  return 0;
}

}  // namespace ocrypt

long OoxmlCryptFss_register(WenaxContext *ctx, int on) {
  // Static storage keeps the table alive after this call; operations not assigned below stay null.
  static constexpr Fss kCrypt = [] {
    Fss s{};
    s.name = "OoxmlCryptFss";
    s.open = cryptOpen;
    s.close = cryptClose;
    s.read = cryptRead;
    s.readDone = cryptReadDone;
    s.write = cryptWrite;
    s.writeDone = cryptWriteDone;
    s.flush = cryptFlush;
    s.getPos = cryptGetPos;
    s.setPos = cryptSetPos;
    s.getInfo = cryptGetInfo;
    return s;
  }();
  Fs_registerSlot(ctx, on, Fs_Slot_OoxmlCrypt, kCrypt);
  return 0;
}
