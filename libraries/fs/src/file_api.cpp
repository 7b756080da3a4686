// The File API: opening by URL through the switch, the borrowed-window protocol with its content check,
// whole-file reads, information keys and resources by URL.
#include "fs/file.h"

#include <algorithm>
#include <cstring>

#include "fs/file_services.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "fs_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

// Each call finds the file system behind a handle by its slot, or behind a URL by its archive
// object or scheme, and forwards to that file system's function table. A null entry gives
// File_Err_NotSupported unless the call has a fallback, and calls that move data then check the
// flags the open returned. Data moves through borrowed windows: File_read or File_write lends one,
// and the matching done call gives it back with the count used. Content check hooks see the
// windows read, the counts consumed and the position changes. File_readBuffer and File_writeBuffer
// loop over that protocol.
constexpr char16_t kOctetStream[] = u"application/octet-stream";

bool canRead(const File *file) { return (file->flags & File_Flag_Read) != 0; }
bool canWrite(const File *file) { return (file->flags & File_Flag_WriteMask) != 0; }

// Gives null, and so switches the hook calls off, for a file without a content check or a handle
// without a context, such as one fresh from fs_createFcb.
const ContentCheck_Hooks *hooksOf(const File *file) {
  if (file->contentCheck == nullptr || file->context == nullptr) return nullptr;
  return file->context->contentCheckHooks;
}

void tellReadDone(const File *file, size_t consumed) {
  const ContentCheck_Hooks *h = hooksOf(file);
  if (h != nullptr && h->readDone != nullptr) h->readDone(h->userData, file->contentCheck, consumed);
}

void tellSetPos(const File *file, uint64_t position) {
  const ContentCheck_Hooks *h = hooksOf(file);
  if (h != nullptr && h->setPos != nullptr) h->setPos(h->userData, file->contentCheck, position);
}

// got goes in by pointer, so the hook can change the count the reader is given. Without a hook the
// window passes as it is.
long validate(File *file, const uint8_t *window, size_t *got) {
  const ContentCheck_Hooks *h = hooksOf(file);
  if (h == nullptr || h->validateContent == nullptr) return 0;
  return h->validateContent(h->userData, file->contentCheck, file, window, got);
}

// A new handle with the defaults: no file system yet, type not determined, the generic MIME type.
long makeHandle(const Url *url, WenaxContext *ctx, File **out) {
  *out = nullptr;
  auto *file = static_cast<File *>(Pal_Mem_calloc(1, sizeof(File)));
  if (file == nullptr) return File_Err_NoMemory;
  if (url != nullptr) {
    // The handle keeps its own copy, so the caller may destroy its URL once the open returns.
    file->url = Url_copy(url);
    if (file->url == nullptr) {
      Pal_Mem_free(file);
      return File_Err_NoMemory;
    }
  }
  file->fssIndex = File_NoFileSystem;
  // freeHandle does not release the MIME type, so a file system that replaces this constant keeps
  // charge of its own string.
  file->mimeType = kOctetStream;
  file->context = ctx;
  *out = file;
  return 0;
}

// Frees only what the handle itself owns. A file system's state must already be gone, through its
// close or its failed open.
void freeHandle(File *file) {
  if (file == nullptr) return;
  Pal_Mem_free(file->wholeBuffer);
  Url_destroy(file->reachedUrl);
  Url_destroy(file->url);
  Pal_Mem_free(file);
}

// The slot that serves a URL: its archive object's, else its scheme's. A "pack" URL whose archive
// object is the encrypted package goes by its scheme when `packException` is set.
long routeOf(const Url *url, bool packException, int32_t *slot) {
  Url_ArchiveInfo *archive = nullptr;
  Url_getArchiveInfo(url, &archive);
  if (archive != nullptr &&
      !(packException && Url_getScheme(url) == Url_Scheme_Pack && archive->fileSystemSlot == Fs_Slot_OoxmlCrypt)) {
    *slot = static_cast<int32_t>(archive->fileSystemSlot);
    return 0;
  }
  return Fs_getFssByScheme(url, slot);
}

// The registered file system of a URL's scheme, or the routing error.
long schemeFss(WenaxContext *ctx, const Url *url, const Fss **fss, int32_t *slotOut = nullptr) {
  *fss = nullptr;
  int32_t slot;
  // A slot can have no file system registered: the result is then 0 with a null *fss, so callers
  // test the pointer as well.
  long err = Fs_getFssByScheme(url, &slot);
  if (err != 0) return err;
  if (slotOut != nullptr) *slotOut = slot;
  *fss = Fs_getFss(ctx, slot);
  return 0;
}

long openRouted(const Url *url, uint32_t flags, File **out, uint32_t *outFlags, WenaxContext *ctx, bool conditional,
                int64_t condition, const void *condition2, int *changed) {
  *out = nullptr;
  if (outFlags != nullptr) *outFlags = 0;
  if (!fs_flagsValid(flags)) return File_Err_NotSupported;
  if (ctx == nullptr || ctx->fileSystems == nullptr) return File_Err_NoFileSystem;
  File *file = nullptr;
  long err = makeHandle(url, ctx, &file);
  if (err != 0) return err;
  int32_t slot;
  // Plain opens let the pack exception apply; conditional ones go to the archive object's file
  // system whenever there is one.
  err = routeOf(url, !conditional, &slot);
  if (err != 0) {
    freeHandle(file);
    return err;
  }
  file->fssIndex = slot;
  const Fss *fss = Fs_getFss(ctx, slot);
  uint32_t effective = 0;
  if (conditional) {
    err = fss != nullptr && fss->openConditional != nullptr
              ? fss->openConditional(file, url, flags, &effective, ctx, condition, condition2, changed)
              : File_Err_NotSupported;
  } else {
    err = fss != nullptr && fss->open != nullptr ? fss->open(file, url, flags, &effective, ctx) : File_Err_NotSupported;
  }
  // A failed open gets no close call: the file system has to undo its own work before it returns
  // the error.
  if (err != 0) {
    freeHandle(file);
    return err;
  }
  // The flags the file system granted, not the ones asked for, decide what later reads and writes
  // may do.
  file->flags = effective;
  if (outFlags != nullptr) *outFlags = effective;
  *out = file;
  return 0;
}

// Reads and releases the rest of the file so that a content check can see all of it, then goes back.
long readWholeForCheck(File *file, const Fss *fss, size_t firstWindow) {
  long err = fss->readDone(file, firstWindow);
  if (err != 0) return err;
  tellReadDone(file, firstWindow);
  if (fss->getPos == nullptr || fss->setPos == nullptr) return File_Err_NotSupported;
  uint64_t position = 0;
  err = fss->getPos(file, &position);
  if (err != 0) return err;
  // The release above moved the position past the window, so its length is taken off: 5096 after a
  // window of 1000 gives 4096.
  uint64_t start = position >= firstWindow ? position - firstWindow : 0;
  long loopErr = 0;
  for (;;) {
    const uint8_t *w = nullptr;
    size_t n = 0;
    // Goes to the file system directly. File_read would validate each window and could ask for the
    // whole file again.
    loopErr = fss->read(file, File_MaxWindow, &w, &n);
    if (loopErr != 0) break;
    loopErr = fss->readDone(file, n);
    if (loopErr != 0) break;
    tellReadDone(file, n);
    if (n == 0) break;
  }
  err = fss->setPos(file, start);
  if (err == 0) tellSetPos(file, start);
  if (loopErr != 0) return loopErr;
  return err;
}

// Two remote file systems meet in a local temporary file, which goes again whatever happened.
long copyThroughTemporary(WenaxContext *ctx, const Fss *source, const Fss *target, const Url *from, const Url *to) {
  Url *temporary = nullptr;
  long err = File_getTempUrl(ctx, nullptr, nullptr, &temporary);
  if (err != 0) return err;
  err = source->copy(ctx, from, temporary);
  if (err == 0) err = target->copy(ctx, temporary, to);
  // Deletion is attempted after a failed copy too; its own result is ignored so that err stays the
  // copy's.
  const Fss *holder = nullptr;
  if (schemeFss(ctx, temporary, &holder) == 0 && holder != nullptr && holder->deleteUrl != nullptr)
    holder->deleteUrl(ctx, temporary);
  Url_destroy(temporary);
  return err;
}

}  // namespace

// The access bits are compared as one value, so 1 to 5 and 8 pass while 0, 6 and 7 are refused. A
// single bit of File_Flags_Refused is enough to turn down an otherwise valid set.
bool fs_flagsValid(uint32_t flags) {
  switch (flags & File_Flag_AccessMask) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
      break;
    default:
      return false;
  }
  return (flags & File_Flags_Refused) == 0;
}

// Clears the whole record, so it must run before any other field is filled in. The URL is stored
// as a pointer and has to live until File_openX returns.
void Fs_initialiseOpenData(const Url *url, uint32_t flags, WenaxContext *ctx, Fs_OpenData *record) {
  std::memset(record, 0, sizeof(*record));
  record->url = url;
  record->flags = flags;
  record->context = ctx;
  record->conditionArg = -1;
}

long fs_createFcb(const Url *url, File **file) { return makeHandle(url, nullptr, file); }

void fs_destroyFcb(File *file) { freeHandle(file); }

long File_open(const Url *url, uint32_t flags, File **file, uint32_t *outFlags, WenaxContext *ctx) {
  return openRouted(url, flags, file, outFlags, ctx, false, 0, nullptr, nullptr);
}

long File_openConditional(const Url *url, uint32_t flags, File **file, uint32_t *outFlags, WenaxContext *ctx,
                          int64_t condition, const void *condition2, int *changed) {
  return openRouted(url, flags, file, outFlags, ctx, true, condition, condition2, changed);
}

long File_openCached(const Url *url, uint32_t flags, File **file, uint32_t *outFlags, WenaxContext *ctx, void *,
                     uint32_t, uint32_t) {
  *file = nullptr;
  if (outFlags != nullptr) *outFlags = 0;
  const Fss *fss = nullptr;
  long err = schemeFss(ctx, url, &fss);
  if (err != 0) return err;
  Url *substitute = nullptr;
  if (fss != nullptr && fss->getHttpUrl != nullptr) {
    err = fss->getHttpUrl(ctx, url, flags, &substitute);
    if (err != 0) return err;
  }
  if (Fs_isCacheFssEnabled(ctx)) {
    Url_destroy(substitute);
    return File_Err_NotSupported;
  }
  uint32_t effective = 0;
  err = File_open(substitute != nullptr ? substitute : url, flags, file, &effective, ctx);
  // File_getUrl prefers reachedUrl, so the caller sees the URL it asked for and not the
  // substitute.
  if (err == 0 && substitute != nullptr) {
    (*file)->reachedUrl = Url_copy(url);
    if ((*file)->reachedUrl == nullptr) {
      // The file system has already opened the file, so a full close is needed rather than
      // freeHandle.
      File_close(*file);
      *file = nullptr;
      err = File_Err_NoMemory;
    }
  }
  if (err == 0 && outFlags != nullptr) *outFlags = effective;
  Url_destroy(substitute);
  return err;
}

// Picks one way of opening, tested in this order: a memory block, a request without
// File_Flag_Extended, a unified open, a conditional open and a plain one. outFlags is cleared
// first and set on success, except that a unified open leaves it to the file system.
long File_openX(File **file, Fs_OpenData *d) {
  *file = nullptr;
  d->outFlags = 0;
  if (d->sourceKind & Fs_OpenData_MemorySource) {
    uint32_t effective = 0;
    long err = File_openMemFss(d->memData, d->memLength, d->memTakeOwnership, d->flags, file, &effective, d->context);
    // An owned block now belongs to the handle, or was freed with the failed open.
    if (d->memTakeOwnership) d->memData = nullptr;
    if (err == 0) d->outFlags = effective;
    return err;
  }
  uint32_t flags = d->flags;
  if ((flags & File_Flag_Extended) == 0) {
    if (flags & File_Flag_Unified) return File_Err_NotSupported;
    if (File_isRemoteUrl(d->context, d->url)) return File_Err_NotSupported;
    uint32_t effective = 0;
    long err = File_open(d->url, flags, file, &effective, d->context);
    if (err == 0) d->outFlags = effective | File_Flag_Extended;
    return err;
  }
  if (flags & File_Flag_Unified) {
    WenaxContext *ctx = d->context;
    if (ctx == nullptr || ctx->fileSystems == nullptr) return File_Err_NoFileSystem;
    File *f = nullptr;
    long err = makeHandle(d->url, ctx, &f);
    if (err != 0) return err;
    int32_t slot;
    err = Fs_getFssByScheme(d->url, &slot);
    if (err == 0) {
      f->fssIndex = slot;
      const Fss *fss = Fs_getFss(ctx, slot);
      err = fss != nullptr && fss->unifiedOpen != nullptr ? fss->unifiedOpen(f, d) : File_Err_NotSupported;
    }
    if (err != 0) {
      freeHandle(f);
      return err;
    }
    f->flags = d->outFlags;
    *file = f;
    return 0;
  }
  if (flags & File_Flag_Conditional) {
    int changed = 0;
    uint32_t effective = 0;
    long err = File_openConditional(d->url, flags & ~(File_Flag_Extended | File_Flag_Conditional), file, &effective,
                                    d->context, d->conditionArg, d->conditionArg2, &changed);
    // Recorded before the error is looked at, so the caller can read it after a failed open too.
    d->conditionChanged = changed != 0;
    if (err == 0) d->outFlags = effective;
    return err;
  }
  uint32_t effective = 0;
  long err = File_open(d->url, flags & ~File_Flag_Extended, file, &effective, d->context);
  if (err == 0) d->outFlags = effective;
  return err;
}

long File_duplicateHandle(File *file, File **copy) {
  *copy = nullptr;
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->duplicateHandle == nullptr) return File_Err_NotSupported;
  if (!canRead(file)) return File_Err_Access;
  File *dup = nullptr;
  long err = makeHandle(file->url, file->context, &dup);
  if (err != 0) return err;
  dup->flags = file->flags;
  dup->fssIndex = file->fssIndex;
  dup->fileType = file->fileType;
  dup->mimeType = file->mimeType;
  err = fss->duplicateHandle(file, dup);
  if (err != 0) {
    freeHandle(dup);
    return err;
  }
  *copy = dup;
  return 0;
}

// The pointer is dead afterwards, whatever the result. The order matters: kept data goes before
// the file system's close, and the content check is destroyed before freeHandle, because its hooks
// are found through the handle.
long File_close(File *file) {
  if (file == nullptr) return 0;
  // What a keep holds may point into the file's bytes, which the file system lets go below.
  fs_dropKept(file);
  const Fss *fss = fs_fssOf(file);
  // The handle goes whatever its file system can do, so that no failure leaks it.
  long err = fss == nullptr || fss->close == nullptr ? File_Err_NotSupported : fss->close(file);
  if (file->contentCheck != nullptr) {
    const ContentCheck_Hooks *h = hooksOf(file);
    if (h != nullptr && h->destroyHandle != nullptr) h->destroyHandle(h->userData, file->contentCheck);
    file->contentCheck = nullptr;
  }
  freeHandle(file);
  return err;
}

// Lends a window that stays the file system's and is given back with File_readDone. A request over
// File_MaxWindow is refused, not shortened. When the content check asks for the whole file first,
// the window is given up, the file is read to its end and set back, and the same request is read
// and validated once more; that second verdict is final.
long File_read(File *file, size_t n, const uint8_t **window, size_t *got) {
  *window = nullptr;
  *got = 0;
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->read == nullptr) return File_Err_NotSupported;
  if (!canRead(file)) return File_Err_Access;
  if (n > File_MaxWindow) return File_Err_TooBig;
  long err = fss->read(file, n, window, got);
  if (err != 0 || file->contentCheck == nullptr || hooksOf(file) == nullptr) return err;
  err = validate(file, *window, got);
  if (err == 0) return 0;
  if (err == File_Err_ReadWholeFirst && fss->readDone != nullptr) {
    err = readWholeForCheck(file, fss, *got);
    *window = nullptr;
    *got = 0;
    if (err != 0) return err;
    err = fss->read(file, n, window, got);
    if (err != 0) return err;
    err = validate(file, *window, got);
    if (err == 0) return 0;
  }
  // The caller gets no window on this path, so it is released here with nothing consumed.
  if (fss->readDone != nullptr) fss->readDone(file, 0);
  *window = nullptr;
  *got = 0;
  return err;
}

// consumed is what the caller used, which may be less than was lent. The content check hears of it
// only once the file system has accepted it.
long File_readDone(File *file, size_t consumed) {
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->readDone == nullptr) return File_Err_NotSupported;
  if (!canRead(file)) return File_Err_Access;
  long err = fss->readDone(file, consumed);
  if (err == 0) tellReadDone(file, consumed);
  return err;
}

long File_readAll(File *file, const uint8_t **data, uint32_t *size) {
  *data = nullptr;
  *size = 0;
  if (file == nullptr) return File_Err_BadArgument;
  // The whole access field has to equal File_Flag_Read, so a handle opened for reading and writing
  // is refused, unlike in canRead.
  if ((file->flags & File_Flag_AccessMask) != File_Flag_Read) return File_Err_Access;
  const Fss *fss = fs_fssOf(file);
  if (fss != nullptr && fss->readAll != nullptr) {
    const uint8_t *whole = nullptr;
    uint64_t length = 0;
    // A failure here is not reported: the window loop below tries instead.
    if (fss->readAll(file, &whole, &length) == 0) {
      // The count is 32 bits wide: a file of 4 GiB or more cannot be handed out whole.
      if (length > UINT32_MAX) return File_Err_NoMemory;
      *data = whole;
      *size = static_cast<uint32_t>(length);
      return 0;
    }
  }
  uint8_t *buffer = nullptr;
  size_t capacity = 0, used = 0;
  long err = 0;
  for (;;) {
    const uint8_t *w = nullptr;
    size_t got = 0;
    err = File_read(file, File_MaxWindow, &w, &got);
    if (err != 0) break;
    if (used + got > capacity) {
      // Grows by the larger of the present capacity and the new bytes. Full windows of M bytes
      // take it through M, 2M and 4M; the third, with 3M needed against 2M, causes the step to 4M.
      size_t grown = capacity + (capacity > got ? capacity : got);
      // A total that does not fit 32 bits takes the same path as failed memory, because size could
      // not hold it.
      auto *bigger = used + got > UINT32_MAX ? nullptr : static_cast<uint8_t *>(Pal_Mem_realloc(buffer, grown));
      if (bigger == nullptr) {
        File_readDone(file, 0);
        err = File_Err_NoMemory;
        break;
      }
      buffer = bigger;
      capacity = grown;
    }
    if (got != 0) std::memcpy(buffer + used, w, got);
    used += got;
    err = File_readDone(file, got);
    // A window shorter than File_MaxWindow is taken as the end of the file, which saves a last
    // empty read.
    if (err != 0 || got < File_MaxWindow) break;
  }
  if (err != 0 || used == 0) {
    Pal_Mem_free(buffer);
    return err;
  }
  // The handle owns the buffer. It stays valid until the next File_readAll that comes through here
  // or the close.
  Pal_Mem_free(file->wholeBuffer);
  file->wholeBuffer = buffer;
  *data = buffer;
  *size = static_cast<uint32_t>(used);
  return 0;
}

// Lends memory to write into; the caller fills it and then reports the number of bytes through
// File_writeDone.
long File_write(File *file, size_t n, uint8_t **window, size_t *room) {
  *window = nullptr;
  *room = 0;
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->write == nullptr) return File_Err_NotSupported;
  if (!canWrite(file)) return File_Err_Access;
  if (n > File_MaxWindow) return File_Err_TooBig;
  return fss->write(file, n, window, room);
}

long File_writeDone(File *file, size_t written) {
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->writeDone == nullptr) return File_Err_NotSupported;
  if (!canWrite(file)) return File_Err_Access;
  if (written > File_MaxWindow) return File_Err_TooBig;
  return fss->writeDone(file, written);
}

long File_writeBuffer(File *file, const void *data, size_t length) {
  const auto *p = static_cast<const uint8_t *>(data);
  while (length > 0) {
    size_t piece = length < File_MaxWindow ? length : File_MaxWindow;
    uint8_t *w = nullptr;
    size_t room = 0;
    long err = File_write(file, piece, &w, &room);
    if (err != 0) return err;
    // Without this test a file system with no room would keep the loop going for ever, with length
    // unchanged.
    if (room == 0) {
      File_writeDone(file, 0);
      return File_Err_Write;
    }
    if (room < piece) piece = room;
    std::memcpy(w, p, piece);
    err = File_writeDone(file, piece);
    if (err != 0) return err;
    p += piece;
    length -= piece;
  }
  return 0;
}

long File_readBuffer(File *file, void *buffer, size_t length, size_t *got) {
  if (got == nullptr) return File_Err_BadArgument;
  *got = 0;
  if (file == nullptr || (buffer == nullptr && length != 0)) return File_Err_BadArgument;
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->read == nullptr) return File_Err_NotSupported;
  if (!canRead(file)) return File_Err_Access;
  if (length == 0) return 0;
  // The direct way lends no window that the hooks could see, so it is taken only without a content
  // check.
  if (fss->readBuffer != nullptr && file->contentCheck == nullptr) return fss->readBuffer(file, buffer, length, got);
  auto *out = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < length) {
    size_t want = std::min(length - done, File_MaxWindow);
    const uint8_t *window = nullptr;
    size_t lent = 0;
    long err = File_read(file, want, &window, &lent);
    if (err != 0) return err;
    size_t take = std::min(lent, want);
    if (take != 0) std::memcpy(out + done, window, take);
    err = File_readDone(file, take);
    if (err != 0) return err;
    // got follows each finished piece, so after an error it still tells how much of the buffer is
    // valid.
    done += take;
    *got = done;
    // Nothing lent means the end of the file: the result is 0 with got below length.
    if (take == 0) break;
  }
  return 0;
}

long File_getPos(File *file, uint64_t *position) {
  *position = 0;
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->getPos == nullptr) return File_Err_NotSupported;
  return fss->getPos(file, position);
}

long File_setPos(File *file, uint64_t position) {
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->setPos == nullptr) return File_Err_NotSupported;
  long err = fss->setPos(file, position);
  if (err == 0) tellSetPos(file, position);
  return err;
}

long File_truncate(File *file, uint64_t length) {
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->truncate == nullptr) return File_Err_NotSupported;
  if (!canWrite(file)) return File_Err_Access;
  return fss->truncate(file, length);
}

long File_flush(File *file) {
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->flush == nullptr) return File_Err_NotSupported;
  if (!canWrite(file)) return File_Err_Access;
  return fss->flush(file);
}

long File_enumerateDirectory(File *file, const char16_t **name) {
  *name = nullptr;
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->enumerateDirectory == nullptr) return File_Err_NotSupported;
  if ((file->flags & File_Flag_Directory) == 0) return File_Err_Access;
  return fss->enumerateDirectory(file, name);
}

long File_getLastEnumInfo(File *file, uint32_t key, void *value) {
  const Fss *fss = fs_fssOf(file);
  if (fss == nullptr || fss->getLastEnumInfo == nullptr) return File_Err_NotSupported;
  if ((file->flags & File_Flag_Directory) == 0) return File_Err_Access;
  return fss->getLastEnumInfo(file, key, value);
}

long File_getInfo(File *file, uint32_t key, void *value) {
  if (file == nullptr) return File_Err_UnknownInfo;
  const Fss *fss = fs_fssOf(file);
  if (key == File_Info_DetectionName) {
    auto **name = static_cast<char16_t **>(value);
    *name = nullptr;
    long err = fss != nullptr && fss->getInfo != nullptr ? fss->getInfo(file, key, value) : File_Err_NotSupported;
    if (err == 0 && *name != nullptr) return 0;
    // Only a file system that does not know the key leads on to the URL, as does one that answers
    // with a null name; a real failure is returned.
    if (err != 0 && err != File_Err_NotSupported && err != File_Err_UnknownInfo) return err;
    // Without a name of the file system's own, the URL's path names the file for type detection.
    if (file->url == nullptr) {
      *name = ustrdup(u"");
    } else if (!Url_extractSegment(file->url, Url_Segment_Path, name) || *name == nullptr) {
      // A failed extraction may have left a string behind; an empty name takes its place, so a
      // result of 0 always comes with a string.
      Pal_Mem_free(*name);
      *name = ustrdup(u"");
    }
    return *name != nullptr ? 0 : File_Err_NoMemory;
  }
  if (fss == nullptr || fss->getInfo == nullptr) return File_Err_NotSupported;
  long err = fss->getInfo(file, key, value);
  // Size serves as the expected length when the file system has no better answer, so value must
  // have room for what File_Info_Size writes.
  if (key == File_Info_ExpectedLength && (err == File_Err_NotSupported || err == File_Err_UnknownInfo))
    err = fss->getInfo(file, File_Info_Size, value);
  return err;
}

long File_setInfo(File *file, uint32_t key, const void *value) {
  const Fss *fss = fs_fssOf(file);
  // Random access is only a hint: a file system that cannot be told of it still counts as success.
  if (fss == nullptr || fss->setInfo == nullptr) return key == File_Info_RandomAccess ? 0 : File_Err_NotSupported;
  return fss->setInfo(file, key, value);
}

long File_getInfoByUrl(WenaxContext *ctx, const Url *url, uint32_t key, void *value) {
  const Fss *fss = nullptr;
  long err = schemeFss(ctx, url, &fss);
  if (err != 0) return err;
  if (fss == nullptr || fss->getInfoByUrl == nullptr) return File_Err_NotSupported;
  return fss->getInfoByUrl(url, key, value, ctx);
}

long File_exists(WenaxContext *ctx, const Url *url, int *exists) {
  // Starts as 0 and is read only when the query succeeded, so *exists is 0 after any error.
  int32_t answer = 0;
  long err = File_getInfoByUrl(ctx, url, File_Info_Exists, &answer);
  *exists = err == 0 && answer != 0;
  return err;
}

long File_getUrl(File *file, const Url **url) {
  *url = nullptr;
  if (file == nullptr) return File_Err_BadArgument;
  const Fss *fss = fs_fssOf(file);
  // Gives the file system a chance to update the handle's URL first; its result is ignored. The
  // URL handed out belongs to the handle.
  if (fss != nullptr && fss->setInfo != nullptr) fss->setInfo(file, File_Info_RefreshUrl, nullptr);
  *url = file->reachedUrl != nullptr ? file->reachedUrl : file->url;
  return 0;
}

long File_getFlags(const File *file, uint32_t *flags) {
  *flags = file != nullptr ? file->flags : 0;
  return file != nullptr ? 0 : File_Err_BadArgument;
}

long File_getMeta(File *file, uint32_t key, void *value) {
  const Fss *fss = fs_fssOf(file);
  return fss != nullptr && fss->getMeta != nullptr ? fss->getMeta(file, key, value) : File_Err_NotSupported;
}

long File_getMetaByUrl(WenaxContext *ctx, const Url *url, uint32_t key, void *value) {
  const Fss *fss = nullptr;
  long err = schemeFss(ctx, url, &fss);
  if (err != 0) return err;
  return fss != nullptr && fss->getMetaByUrl != nullptr ? fss->getMetaByUrl(url, key, value, ctx)
                                                        : File_Err_NotSupported;
}

long File_getLastEnumMeta(File *file, uint32_t key, void *value) {
  const Fss *fss = fs_fssOf(file);
  return fss != nullptr && fss->getLastEnumMeta != nullptr ? fss->getLastEnumMeta(file, key, value)
                                                           : File_Err_NotSupported;
}

long File_getHeader(File *file, const char *name, char **value) {
  *value = nullptr;
  const Fss *fss = fs_fssOf(file);
  return fss != nullptr && fss->getHeader != nullptr ? fss->getHeader(file, name, value) : File_Err_NotSupported;
}

long File_getAllHeaders(File *file, char **headers) {
  *headers = nullptr;
  const Fss *fss = fs_fssOf(file);
  return fss != nullptr && fss->getAllHeaders != nullptr ? fss->getAllHeaders(file, headers) : File_Err_NotSupported;
}

long File_overrideResponseHeader(File *file, const char *name, const char *value) {
  const Fss *fss = fs_fssOf(file);
  return fss != nullptr && fss->overrideResponseHeader != nullptr ? fss->overrideResponseHeader(file, name, value)
                                                                  : File_Err_NotSupported;
}

long File_getHttpUrl(WenaxContext *ctx, const Url *url, uint32_t flags, Url **httpUrl) {
  *httpUrl = nullptr;
  const Fss *fss = nullptr;
  long err = schemeFss(ctx, url, &fss);
  if (err != 0) return err;
  // Having no HTTP form is not an error: the result is 0 and *httpUrl stays null, which the caller
  // has to test.
  if (fss == nullptr || fss->getHttpUrl == nullptr) return 0;
  return fss->getHttpUrl(ctx, url, flags, httpUrl);
}

long File_createPath(const Url *url, WenaxContext *ctx) {
  int32_t slot;
  // Looks at the archive object first, unlike File_delete and File_rename, which go by the scheme.
  long err = routeOf(url, true, &slot);
  if (err != 0) return err;
  const Fss *fss = Fs_getFss(ctx, slot);
  return fss != nullptr && fss->createPath != nullptr ? fss->createPath(url, ctx) : File_Err_NotSupported;
}

long File_delete(WenaxContext *ctx, const Url *url) {
  const Fss *fss = nullptr;
  long err = schemeFss(ctx, url, &fss);
  if (err != 0) return err;
  return fss != nullptr && fss->deleteUrl != nullptr ? fss->deleteUrl(ctx, url) : File_Err_NotSupported;
}

long File_rename(WenaxContext *ctx, const Url *from, const Url *to) {
  const Fss *fss = nullptr;
  long err = schemeFss(ctx, from, &fss);
  if (err != 0) return err;
  return fss != nullptr && fss->rename != nullptr ? fss->rename(ctx, from, to) : File_Err_NotSupported;
}

long File_copy(WenaxContext *ctx, const Url *from, const Url *to) {
  const Fss *source = nullptr, *target = nullptr;
  int32_t sourceSlot = 0, targetSlot = 0;
  long err = schemeFss(ctx, from, &source, &sourceSlot);
  if (err == 0) err = schemeFss(ctx, to, &target, &targetSlot);
  if (err != 0) return err;
  if (source == nullptr || source->copy == nullptr || target == nullptr || target->copy == nullptr)
    return File_Err_NotSupported;
  bool sourceRemote = source->remote != 0, targetRemote = target->remote != 0;
  // One file system can copy within itself, remote or not, and two local ones need no help.
  // Otherwise the remote side does the transfer, since its copy is the one that takes a local URL
  // at the other end; two remote ones go through a temporary file.
  if (sourceSlot == targetSlot || (!sourceRemote && !targetRemote)) return source->copy(ctx, from, to);
  if (sourceRemote && targetRemote) return copyThroughTemporary(ctx, source, target, from, to);
  return sourceRemote ? source->copy(ctx, from, to) : target->copy(ctx, from, to);
}

long File_NonBlock_setCallback(File *file, File_EventCallback callback, void *userData, uint32_t events) {
  const Fss *fss = fs_fssOf(file);
  if (fss != nullptr && fss->nonBlockSetCallback != nullptr)
    return fss->nonBlockSetCallback(file, callback, userData, events);
  if (callback == nullptr) return 0;
  // A file system without events of its own is treated as having everything ready, so the
  // requested events are reported at once, on the caller's thread and before this returns, from
  // the lowest bit up to File_Event_Done. A callback that returns 0 stops the rest.
  for (uint32_t bit = 1; bit <= File_Event_Done; bit <<= 1) {
    if ((events & bit) == 0) continue;
    if (callback(userData, bit, nullptr) == 0) break;
  }
  return 0;
}

long File_NonBlock_available(File *file, uint32_t *count) {
  *count = 0;
  const Fss *fss = fs_fssOf(file);
  if (fss != nullptr && fss->nonBlockAvailable != nullptr) return fss->nonBlockAvailable(file, count);
  // Without a count of its own a file system is taken to have all its bytes ready, so the file's
  // size is the answer.
  if (fss == nullptr || fss->getInfo == nullptr) return File_Err_NotSupported;
  uint64_t size = 0;
  long err = fss->getInfo(file, File_Info_Size, &size);
  if (err == 0) *count = static_cast<uint32_t>(size);
  return err;
}

long File_NonBlock_status(File *file) {
  const Fss *fss = fs_fssOf(file);
  // With no status function, opening and data are both taken as finished, in line with the
  // immediate events of File_NonBlock_setCallback.
  if (fss != nullptr && fss->nonBlockStatus != nullptr) return fss->nonBlockStatus(file);
  return File_Event_Started | File_Event_Opened | File_Event_Data | File_Event_Done;
}
