// The compound-file module's glue over the File API: opening for reading, reads through borrowed windows,
// positions, the random-access flag and the file's size.
#include <cstring>

#include "fs/file.h"
#include "ole_internal.h"

// Wraps the File API for the compound-file module. Ole_fs_open stores a file in the document only
// when reading was granted, and Ole_fs_close clears that pointer whatever the close returns.
// Ole_io_readBlock sets the position and then runs Ole_fs_read, which copies from borrowed windows
// until the length is met or the file ends; it turns a short file into its own block error.
long Ole_fs_open(Ole_docFile *doc, const Url *url, WenaxContext *ctx) {
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_openCached(url, File_Flag_Read | File_Flag_RandomAccess | File_Flag_ReadAhead, &file, &granted, ctx,
                             nullptr, 0, 0);
  if (err != 0) return err;
  if ((granted & File_Flag_Read) == 0) {
    File_close(file);
    return Ole_Err_Access;
  }
  doc->file = file;
  return 0;
}

long Ole_fs_close(Ole_docFile *doc) {
  long err = File_close(doc->file);
  doc->file = nullptr;
  return err;
}

long Ole_fs_read(File *file, void *buffer, size_t length, size_t *read) {
  auto *out = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < length) {
    size_t want = length - done < File_MaxWindow ? length - done : File_MaxWindow;
    const uint8_t *window = nullptr;
    size_t got = 0;
    long err = File_read(file, want, &window, &got);
    if (err != 0) {
      *read = done;
      return err;
    }
    // Only the bytes copied are reported to File_readDone, and the copy must precede that call
    // because the window is borrowed.
    size_t take = got < want ? got : want;
    if (take != 0) std::memcpy(out + done, window, take);
    err = File_readDone(file, take);
    done += take;
    if (err != 0) {
      *read = done;
      return err;
    }
    // A window smaller than requested counts as the end of the file.
    if (take < want) break;
  }
  *read = done;
  return done < length ? Ole_Err_FileShort : 0;
}

long Ole_fs_seek(File *file, int64_t offset, int whence) {
  uint64_t base = 0;
  if (whence == 1) {
    long err = File_getPos(file, &base);
    if (err != 0) return err;
  }
  if (offset < 0 && uint64_t(-offset) > base) return File_Err_Seek;
  // Unsigned wrap-around subtracts a negative offset: base 100 and offset -40 give 60. The check
  // above stops results below zero.
  return File_setPos(file, base + uint64_t(offset));
}

long Ole_fs_rewind(File *file) { return File_setPos(file, 0); }

long Ole_fs_tell(File *file, uint64_t *position) { return File_getPos(file, position); }

long Ole_fs_randomAccess(File *file, int32_t *flag) {
  uint32_t flags = 0;
  long err = File_getFlags(file, &flags);
  *flag = err == 0 && (flags & File_Flag_RandomAccess) != 0;
  return err;
}

long Ole_fs_length(File *file, uint64_t *size) {
  *size = 0;
  return File_getInfo(file, File_Info_Size, size);
}

long Ole_io_readBlock(File *file, void *buffer, uint64_t position, size_t length) {
  long err = File_setPos(file, position);
  if (err != 0) return err;
  size_t got = 0;
  err = Ole_fs_read(file, buffer, length, &got);
  if (err == Ole_Err_FileShort) return Ole_Err_BlockShort;
  return err;
}
