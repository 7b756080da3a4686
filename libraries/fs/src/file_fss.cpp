// The disk file system: "file" URLs as local paths behind one 4,096-byte buffer per handle that lends
// the File API its read and write windows.
#include <algorithm>
#include <cstring>

#include "fs/file_disk.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

// Null until FileFss_open succeeds and again after FileFss_close. Close and
// FileFss_getMimeTypeFromFile test for that; the other callers need an open handle.
FileFss_Data *dataOf(const File *file) { return static_cast<FileFss_Data *>(file->fssData); }
// One flag covers both kinds of window: read and write set it, readDone, writeDone and close clear
// it. While it is set, calls that would move or refill the buffer are refused, because the caller
// still holds a pointer into it.
bool isLent(const File *file) { return (file->flags & File_Flag_WindowLent) != 0; }
void setLent(File *file, bool lent) {
  file->flags = lent ? file->flags | File_Flag_WindowLent : file->flags & ~File_Flag_WindowLent;
}
// Next multiple of four, for the start of a write window: 5 gives 8, while 8 stays 8.
uint64_t roundUp4(uint64_t v) { return (v + 3) & ~static_cast<uint64_t>(3); }

// Hands the written bytes waiting in the buffer to the veneer.
long writeOut(FileFss_Data *d) {
  // The buffer serves one direction at a time. With dirty set, cursor counts the written bytes
  // from the start of the buffer and filled is 0; otherwise cursor is the read offset within the
  // filled bytes.
  if (!d->dirty) return 0;
  long err = FileVeneer_write(d->veneerFile, d->buffer, static_cast<size_t>(d->cursor));
  // On failure cursor and dirty stay as they were, so the bytes remain buffered and a later call
  // hands them over again.
  if (err != 0) return err;
  d->cursor = 0;
  d->dirty = 0;
  return 0;
}

// Drops buffered read data, moving the veneer back to the position the caller has reached.
long dropReadData(FileFss_Data *d) {
  // Also the way out after writes, whose bytes leave filled at 0.
  if (d->filled == 0) return 0;
  // The veneer stands at the end of what was buffered, ahead of the caller. With veneer position
  // 4096, filled 4096 and cursor 100, 3996 bytes are unread and the seek goes to 100. With nothing
  // unread the two positions agree and no seek is needed.
  uint64_t unread = d->filled - d->cursor;
  uint64_t position = d->veneerFile->position - unread;
  d->filled = d->cursor = 0;
  return unread != 0 ? FileVeneer_seek(d->veneerFile, position) : 0;
}

// Works on partly built data too, since calloc leaves members not yet set at zero. It does not
// close the veneer file, so close must do that first.
void freeData(FileFss_Data *d) {
  if (d == nullptr) return;
  // A non-zero capacity marks whole-file data that came from FileVeneer_readWholeLarge, which has
  // its own release call and needs that capacity. Data from FileVeneer_readWhole leaves it at zero
  // and goes back to the ordinary allocator.
  if (d->wholeCapacity != 0) {
    FileVeneer_releaseLarge(d->wholeData, d->wholeCapacity);
  } else {
    Pal_Mem_free(d->wholeData);
  }
  Pal_Mem_free(d->mimeValue);
  Pal_Mem_free(d->buffer);
  Pal_Mem_free(d);
}

}  // namespace

long FileFss_open(File *file, const Url *url, uint32_t flags, uint32_t *outFlags, WenaxContext *ctx) {
  *outFlags = 0;
  auto *d = static_cast<FileFss_Data *>(Pal_Mem_calloc(1, sizeof(FileFss_Data)));
  if (d == nullptr) return File_Err_NoMemory;
  d->buffer = static_cast<uint8_t *>(Pal_Mem_malloc(FileFss_BufferSize));
  if (d->buffer == nullptr) {
    freeData(d);
    return File_Err_NoMemory;
  }
  d->capacity = FileFss_BufferSize;
  long err = File_openLocal(url, flags, &d->veneerFile, ctx);
  if (err != 0) {
    freeData(d);
    return err;
  }
  d->readAhead = (flags & File_Flag_ReadAhead) != 0;
  // Attached only once nothing can fail any more, so a failed open leaves no data behind in the
  // handle.
  file->fssData = d;
  *outFlags = flags | (Url_getPrivacyRule(url) != 0 ? File_Flag_Private : 0);
  return 0;
}

// Opens the file and then pushes its whole content through the callback by running the same read
// and readDone calls a caller would use. On success the handle stays open, positioned at the end;
// after a read error it is closed here.
long FileFss_unifiedOpen(File *file, Fs_OpenData *o) {
  bool listening = o->callback != nullptr;
  // Errors are sent whatever the event mask says; other events need their bit. Once the callback
  // returns 0 it is not called again, not even for an error, but the loop still reads to the end
  // and the return value still reports the outcome.
  auto send = [&](uint32_t event, File_EventRecord *record) {
    if (listening && (event == File_Event_Error || (o->events & event) != 0))
      listening = o->callback(o->userData, event, record) != 0;
  };
  File_EventRecord record{};
  uint32_t flags = o->flags & ~(File_Flag_Extended | File_Flag_Unified | File_Flag_Conditional);
  uint32_t effective = 0;
  long err = FileFss_open(file, o->url, flags, &effective, o->context);
  if (err != 0) {
    record.error = err;
    send(File_Event_Error, &record);
    return err;
  }
  o->outFlags = effective;
  send(File_Event_Started, &record);
  record.file = file;
  send(File_Event_Opened, &record);
  for (;;) {
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = FileFss_read(file, File_MaxWindow, &window, &got);
    if (err == 0) {
      // The data pointer is a window into the handle's buffer, so it is good only during the
      // callback: readDone follows at once and the next read overwrites the bytes.
      if (got != 0) {
        record = File_EventRecord{};
        record.data = window;
        record.length = got;
        send(File_Event_Data, &record);
      }
      err = FileFss_readDone(file, got);
    }
    if (err != 0) {
      record = File_EventRecord{};
      record.error = err;
      send(File_Event_Error, &record);
      FileFss_close(file);
      return err;
    }
    // A read that succeeds with no bytes marks the end of the file. The test comes after readDone,
    // so that the empty window is given back as well.
    if (got == 0) break;
  }
  record = File_EventRecord{};
  send(File_Event_Done, &record);
  return 0;
}

long FileFss_close(File *file) {
  FileFss_Data *d = dataOf(file);
  if (d == nullptr) return 0;
  // Bytes already declared through writeDone still go out, even if a window is open; whatever the
  // caller put in that open window was never counted and is dropped.
  long err = writeOut(d);
  long closeErr = FileVeneer_close(d->veneerFile);
  // The flag is sampled before it is cleared. Cleanup runs in full whatever failed, and then one
  // error is picked: an open window first, then the write, then the close.
  bool lent = isLent(file);
  freeData(d);
  file->fssData = nullptr;
  setLent(file, false);
  if (lent) return File_Err_WindowLent;
  return err != 0 ? err : closeErr;
}

// Lends a window of at least n bytes unless the file ends sooner. It may be longer than n, as
// everything buffered is offered; readDone then says how much was used.
long FileFss_read(File *file, size_t n, const uint8_t **window, size_t *got) {
  *window = nullptr;
  *got = 0;
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  // Written bytes must leave the buffer before reading can use it; flush, getPos and setPos each
  // do that.
  if (d->dirty) return File_Err_NotSupported;
  if (n > d->capacity) return File_Err_TooBig;
  uint64_t unread = d->filled - d->cursor;
  if (unread < n) {
    size_t want;
    if (unread != 0) {
      // The request does not fit behind cursor, so the unread bytes move to the front. With cursor
      // 4090, filled 4096 and n 100, the 6 unread bytes go to offset 2 (4090 % 4), cursor becomes
      // 2 and filled 8, and the read below asks for the missing 94. For n 4096, offset 2 would
      // overflow, so they go to 0. The ranges can overlap, hence memmove.
      if (d->capacity - d->cursor < n) {
        // Keep the unread bytes at the same offset within a 4-byte word where the request still fits.
        uint64_t to = d->cursor % 4 + n > d->capacity ? 0 : d->cursor % 4;
        std::memmove(d->buffer + to, d->buffer + d->cursor, static_cast<size_t>(unread));
        d->cursor = to;
        d->filled = to + unread;
      }
      want = static_cast<size_t>(n - unread);
    } else {
      d->filled = d->cursor = 0;
      // Read-ahead fills the whole buffer, but only when it is empty; a top-up of unread bytes
      // asks for just what is missing.
      want = d->readAhead ? static_cast<size_t>(d->capacity) : n;
    }
    size_t count = want;
    long err = FileVeneer_read(d->veneerFile, d->buffer + d->filled, &count);
    if (err != 0) return err;
    // count now holds what really arrived, which near the end of the file can be less than want.
    d->filled += count;
  }
  *window = d->buffer + d->cursor;
  *got = static_cast<size_t>(d->filled - d->cursor);
  setLent(file, true);
  return 0;
}

long FileFss_readDone(File *file, size_t consumed) {
  FileFss_Data *d = dataOf(file);
  if (!isLent(file)) return File_Err_NoWindow;
  uint64_t unread = d->filled - d->cursor;
  // Clamped, so a caller claiming more than it was lent cannot push cursor past filled. Bytes not
  // consumed are offered again by the next read.
  d->cursor += consumed < unread ? consumed : unread;
  setLent(file, false);
  return 0;
}

// The buffered bytes first, then the rest straight from the system in one read, so that a large read costs
// one system call instead of one per buffer; the buffer is left empty.
long FileFss_readBuffer(File *file, void *buffer, size_t length, size_t *got) {
  *got = 0;
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  if (d->dirty) return File_Err_NotSupported;
  auto *out = static_cast<uint8_t *>(buffer);
  // For 300 unread bytes and a length of 1000, 300 are copied from the buffer and 700 read
  // directly into the caller's memory after them. If the buffer covers the whole length, the
  // veneer is not touched and the remaining bytes stay buffered.
  size_t buffered = static_cast<size_t>(std::min<uint64_t>(d->filled - d->cursor, length));
  if (buffered != 0) std::memcpy(out, d->buffer + d->cursor, buffered);
  d->cursor += buffered;
  if (buffered == length) {
    *got = length;
    return 0;
  }
  d->filled = d->cursor = 0;
  size_t count = length - buffered;
  long err = FileVeneer_read(d->veneerFile, out + buffered, &count);
  if (err != 0) {
    // The buffered bytes handed out nothing either: the position goes back to where the read began.
    FileVeneer_seek(d->veneerFile, d->veneerFile->position - buffered);
    return err;
  }
  *got = buffered + count;
  return 0;
}

// Files of at least this many bytes, but below FileVeneer_PopulateLimit, are read through the
// large path in FileFss_readAll. It is a variable, so it can be changed at run time.
uint64_t FileFss_largeReadThreshold = FileFss_DefaultLargeReadThreshold;

long FileFss_readAll(File *file, const uint8_t **data, uint64_t *size) {
  *data = nullptr;
  *size = 0;
  if (isLent(file)) return File_Err_WindowLent;
  FileFss_Data *d = dataOf(file);
  FileVeneer *v = d->veneerFile;
  // Once a handle has its whole file, later calls hand out the same bytes.
  if (d->wholeData != nullptr) {
    *data = d->wholeData;
    *size = d->wholeLength;
    return 0;
  }
  uint64_t length = 0;
  // An existing mapping is used again without asking for the size.
  if (v->mapAddress == nullptr) {
    long err = FileVeneer_size(v, &length);
    if (err != 0) return err;
  }
  // Mapped bytes are handed out by the veneer and not recorded in wholeData, so freeData has
  // nothing to release for them.
  if (v->mapAddress != nullptr || length >= FileVeneer_PopulateLimit) return FileVeneer_mmap(v, data, size);
  long err = length >= FileFss_largeReadThreshold
                 ? FileVeneer_readWholeLarge(v, &d->wholeData, &length, &d->wholeCapacity)
                 : FileVeneer_readWhole(v, &d->wholeData, &length);
  if (err != 0) return err;
  // From here the handle owns the bytes: the caller's pointer lasts until close.
  d->wholeLength = length;
  *data = d->wholeData;
  *size = length;
  return 0;
}

long FileFss_write(File *file, size_t n, uint8_t **window, size_t *room) {
  *window = nullptr;
  *room = 0;
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  // filled stays non-zero even after every byte has been read, so going from reading to writing
  // takes a setPos or truncate in between.
  if (d->filled != 0) return File_Err_NotSupported;
  if (n > d->capacity) return File_Err_TooBig;
  if (d->dirty) {
    // A further window starts on a 4-byte boundary behind the waiting bytes. With cursor 5 it
    // starts at 8, leaving a gap of 3 that writeDone closes. If n does not fit there, the waiting
    // bytes are written out and the window starts at 0.
    uint64_t at = roundUp4(d->cursor);
    if (at + n <= d->capacity) {
      *window = d->buffer + at;
      *room = static_cast<size_t>(d->capacity - at);
      setLent(file, true);
      return 0;
    }
    long err = writeOut(d);
    if (err != 0) return err;
  }
  d->cursor = 0;
  *window = d->buffer;
  *room = static_cast<size_t>(d->capacity);
  setLent(file, true);
  return 0;
}

long FileFss_writeDone(File *file, size_t written) {
  FileFss_Data *d = dataOf(file);
  if (!isLent(file)) return File_Err_NoWindow;
  // Finds the window's start again by the same rule as FileFss_write, which works because cursor
  // and dirty do not change while a window is lent.
  uint64_t at = d->dirty ? roundUp4(d->cursor) : 0;
  // The window stays lent after this error, so the caller can call again with a correct count.
  if (written > d->capacity - at) return File_Err_TooBig;
  if (written != 0) {
    // Closes the alignment gap so that the file gets contiguous bytes: with cursor 5 and 10 bytes
    // written at 8, they move to 5 and cursor becomes 15. Source and target can overlap.
    if (at != d->cursor) std::memmove(d->buffer + d->cursor, d->buffer + at, written);
    d->cursor += written;
    d->dirty = 1;
  }
  setLent(file, false);
  return 0;
}

long FileFss_enumerateDirectory(File *file, const char16_t **name) {
  return FileVeneer_enumerateDirectory(dataOf(file)->veneerFile, name, file->context);
}

long FileFss_getLastEnumInfo(File *file, uint32_t key, void *value) {
  return FileVeneer_getLastEnumInfo(dataOf(file)->veneerFile, key, value);
}

long FileFss_truncate(File *file, uint64_t length) {
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  // Waiting bytes go out before the cut, so they land at their own position and are cut like the
  // rest.
  long err = writeOut(d);
  // Read data buffered before the cut could lie beyond the new end.
  if (err == 0) err = dropReadData(d);
  if (err == 0) err = FileVeneer_truncate(d->veneerFile, length);
  return err;
}

long FileFss_flush(File *file) {
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  long err = writeOut(d);
  return err != 0 ? err : FileVeneer_flush(d->veneerFile);
}

long FileFss_getPos(File *file, uint64_t *position) {
  *position = 0;
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  long err = writeOut(d);
  if (err != 0) return err;
  uint64_t at = 0;
  FileVeneer_tell(d->veneerFile, &at);
  *position = at - (d->filled - d->cursor);
  return 0;
}

long FileFss_setPos(File *file, uint64_t position) {
  FileFss_Data *d = dataOf(file);
  if (isLent(file)) return File_Err_WindowLent;
  long err = writeOut(d);
  if (err != 0) return err;
  // A handle open for writing skips this shortcut and always empties the buffer, which is what
  // lets FileFss_write accept a call after reading.
  if ((file->flags & File_Flag_WriteMask) == 0 && d->filled != 0) {
    uint64_t unread = d->filled - d->cursor;
    uint64_t current = d->veneerFile->position - unread;
    if (position <= current && current - position <= d->cursor) {
      d->cursor -= current - position;
      return 0;
    }
    // A forward move within the unread bytes needs no system call. With current 100 and 3996
    // unread, position 300 just adds 200 to cursor; position 4096 is 3996 ahead, leaves nothing to
    // reuse and goes to the seek.
    if (position > current && position - current < unread) {
      d->cursor += position - current;
      return 0;
    }
  }
  d->filled = d->cursor = 0;
  return FileVeneer_seek(d->veneerFile, position);
}

long FileFss_getInfo(File *file, uint32_t key, void *value) {
  FileFss_Data *d = dataOf(file);
  // These two keys are answered before the null check and never touch value.
  switch (key) {
    case File_Info_Attributes:
      return 0;
    case File_Info_IsDirectory:
      return File_Err_UnknownInfo;
    default:
      break;
  }
  if (value == nullptr) return File_Err_BadArgument;
  switch (key) {
    case File_Info_MimeType: {
      const char16_t *mime = d->mimeValue;
      if (mime == nullptr) {
        long err = File_getType(file, &mime, nullptr);
        if (err != 0) return err;
      }
      *static_cast<const char16_t **>(value) = mime;
      return 0;
    }
    case File_Info_Charset:
      *static_cast<const char16_t **>(value) = nullptr;
      return 0;
    case File_Info_FileType: {
      int32_t type = File_Type_Unknown;
      long err = File_getType(file, nullptr, &type);
      if (err != 0) return err;
      *static_cast<int32_t *>(value) = type;
      return 0;
    }
    case File_Info_Status: {
      // Without a context or file systems state, the status reported is 200.
      Fs_State *fs = file->context != nullptr ? file->context->fileSystems : nullptr;
      *static_cast<int32_t *>(value) = fs != nullptr ? fs->localStatus : 200;
      return 0;
    }
    case File_Info_Size: {
      // Bytes still waiting in the buffer belong to the file as the caller sees it.
      if (!isLent(file)) {
        long err = writeOut(d);
        if (err != 0) return err;
      }
      long err = FileVeneer_size(d->veneerFile, &d->sizeValue);
      if (err != 0) return err;
      *static_cast<uint64_t *>(value) = d->sizeValue;
      return 0;
    }
    case File_Info_ModTime: {
      long err = FileVeneer_date(d->veneerFile, &d->dateValue);
      *static_cast<int64_t *>(value) = d->dateValue;
      return err;
    }
    default:
      return File_Err_UnknownInfo;
  }
}

long FileFss_setInfo(File *file, uint32_t key, const void *value) {
  if (key != File_Info_RandomAccess || value == nullptr) return File_Err_BadInfo;
  uint32_t v = *static_cast<const uint32_t *>(value);
  if (v > 1) return File_Err_BadInfo;
  // Random access 1 turns read-ahead off and 0 turns it on. Bytes already buffered stay; the
  // change shows at the next refill of an empty buffer.
  dataOf(file)->readAhead = v == 0;
  return 0;
}

long FileFss_getInfoByUrl(const Url *url, uint32_t key, void *value, WenaxContext *ctx) {
  char16_t *path = nullptr;
  long err = File_getLocalFilename(url, &path, ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> localPath(path);
  // Checked after the URL is resolved, so a URL with no local path reports that error whatever the
  // key.
  if (key != File_Info_Exists || value == nullptr || ctx == nullptr) return File_Err_UnknownInfo;
  int exists = 0;
  err = FileVeneer_exists(ctx, path, &exists);
  if (err != 0) return err;
  *static_cast<int32_t *>(value) = exists;
  return 0;
}

long FileFss_getMeta(File *file, uint32_t key, void *value) {
  return FileVeneer_getMeta(dataOf(file)->veneerFile, key, value);
}

long FileFss_getMetaByUrl(const Url *url, uint32_t key, void *value, WenaxContext *ctx) {
  char16_t *path = nullptr;
  long err = File_getLocalFilename(url, &path, ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> localPath(path);
  return FileVeneer_getMetaByPath(ctx, path, key, value);
}

long FileFss_getLastEnumMeta(File *file, uint32_t key, void *value) {
  return FileVeneer_getLastEnumMetaData(dataOf(file)->veneerFile, key, value);
}

long FileFss_delete(WenaxContext *ctx, const Url *url) {
  char16_t *path = nullptr;
  long err = File_getLocalFilename(url, &path, ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> localPath(path);
  return FileVeneer_delete(ctx, path);
}

long FileFss_rename(WenaxContext *ctx, const Url *from, const Url *to) {
  char16_t *a = nullptr, *b = nullptr;
  long err = File_getLocalFilename(from, &a, ctx);
  // Takes hold of the first path before the error test, so it is released even when the second URL
  // fails to resolve.
  pal::MemPtr<char16_t> pathA(a);
  if (err == 0) err = File_getLocalFilename(to, &b, ctx);
  pal::MemPtr<char16_t> pathB(b);
  return err != 0 ? err : FileVeneer_rename(ctx, a, b);
}

// Both files are opened as File_open opens them, so that the checked files are the copied ones.
long FileFss_copy(WenaxContext *ctx, const Url *from, const Url *to) {
  char16_t *a = nullptr, *b = nullptr;
  long err = File_getLocalFilename(from, &a, ctx);
  pal::MemPtr<char16_t> pathA(a);
  if (err == 0) err = File_getLocalFilename(to, &b, ctx);
  pal::MemPtr<char16_t> pathB(b);
  // Path errors are returned as they are, whereas a failure to open either file becomes
  // File_Err_Copy.
  if (err != 0) return err;
  FileVeneer *source = nullptr, *target = nullptr;
  if (File_openLocal(from, File_Flag_Read, &source, ctx) != 0) return File_Err_Copy;
  if (File_openLocal(to, File_Flag_Write, &target, ctx) != 0) {
    FileVeneer_close(source);
    return File_Err_Copy;
  }
  err = FileVeneer_copyOpen(source, target);
  FileVeneer_close(source);
  // The target's close result counts, since a write failure may surface only there; the source was
  // only read, so its result is ignored. A copy error takes precedence over both.
  long closeErr = FileVeneer_close(target);
  return err != 0 ? err : closeErr != 0 ? File_Err_Copy : 0;
}

long FileFss_createPath(const Url *url, WenaxContext *ctx) {
  char16_t *path = nullptr;
  long err = File_getLocalFilename(url, &path, ctx);
  if (err != 0) return err;
  pal::MemPtr<char16_t> localPath(path);
  return FileVeneer_createPath(ctx, path);
}

long FileFss_getMimeType(WenaxContext *ctx, const char *extension, char **mime) {
  return FileVeneer_getMimeType(ctx, extension, mime);
}

long FileFss_getMimeTypeFromFile(File *file, char **mime) {
  *mime = nullptr;
  FileFss_Data *d = dataOf(file);
  // A handle without disk data gets an error here instead of a null dereference.
  if (d == nullptr) return File_Err_NotSupported;
  return FileVeneer_getMimeTypeFromFileHandle(d->veneerFile, mime);
}

long Fs_Systems_registerFileFss(WenaxContext *ctx, int on) {
  // Built once at compile time and shared by every context. Entries not assigned below stay null
  // from the value initialisation.
  static constexpr Fss kFile = [] {
    Fss s{};
    s.name = "File";
    s.initialise = FileVeneer_initialise;
    s.finalise = FileVeneer_finalise;
    s.createPath = FileFss_createPath;
    s.open = FileFss_open;
    s.unifiedOpen = FileFss_unifiedOpen;
    s.close = FileFss_close;
    s.read = FileFss_read;
    s.readDone = FileFss_readDone;
    s.readAll = FileFss_readAll;
    s.readBuffer = FileFss_readBuffer;
    s.write = FileFss_write;
    s.writeDone = FileFss_writeDone;
    s.enumerateDirectory = FileFss_enumerateDirectory;
    s.getLastEnumInfo = FileFss_getLastEnumInfo;
    s.truncate = FileFss_truncate;
    s.flush = FileFss_flush;
    s.getPos = FileFss_getPos;
    s.setPos = FileFss_setPos;
    s.getInfo = FileFss_getInfo;
    s.setInfo = FileFss_setInfo;
    s.deleteUrl = FileFss_delete;
    s.rename = FileFss_rename;
    s.getInfoByUrl = FileFss_getInfoByUrl;
    s.copy = FileFss_copy;
    s.getMeta = FileFss_getMeta;
    s.getMetaByUrl = FileFss_getMetaByUrl;
    s.getLastEnumMeta = FileFss_getLastEnumMeta;
    s.getMimeType = FileFss_getMimeType;
    s.getMimeTypeFromFile = FileFss_getMimeTypeFromFile;
    return s;
  }();
  return Fs_registerSlot(ctx, on, Fs_Slot_File, kFile);
}
