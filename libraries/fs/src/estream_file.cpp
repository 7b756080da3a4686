// File sources: the direct kind lends the file system's own windows, the buffered kind keeps every byte
// read in a growing buffer that is its window.
#include <cstring>

#include "fs/estream.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "pal/error.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

constexpr int32_t kHtmlType = 11;  // the type of a file without MIME type

// One layout serves both kinds, and base.fill tells which one a stream is. In the direct kind cur
// and end point into the window lent by the file; in the buffered kind they point into buffer,
// with end at buffer + filled. The base must stay first, since sourceOf casts the stream pointer
// to this type.
struct FileSource {
  EStream base;
  File *file;  // NULL after letting go, or while a caller swapped no handle in
  // Stream positions count from the start of the part; this is added only when the file itself is
  // positioned.
  uint64_t partOffset;
  uint64_t partLength;  // 0 unless the stream is a part of the file
  int32_t closeFile;
  // Direct kind: the window held from the file and the position of its start.
  uint64_t position;
  const uint8_t *window;
  size_t windowLength;
  // Buffered kind.
  uint8_t *buffer;
  size_t capacity;
  size_t filled;
  int32_t complete;  // a short window was met: the whole file is held
  int32_t released;  // the file was let go; what follows was remembered from it
  int32_t rememberedRandom;
  int32_t rememberedType;
};

FileSource *sourceOf(EStream *s) { return reinterpret_cast<FileSource *>(s); }

// The first error is kept until EStream_lastError clears it, so later failures cannot hide the
// cause.
void record(FileSource *f, long err) {
  if (f->base.lastError == 0) f->base.lastError = err;
}

int32_t typeOfFile(File *file) {
  const char16_t *mime = nullptr;
  if (File_getInfo(file, File_Info_MimeType, &mime) != 0 || mime == nullptr) return kHtmlType;
  return File_getTypeFromMimeString(mime, ustrlen(mime));
}

// ---- direct kind ----

long releaseWindow(FileSource *f, size_t consumed) {
  // Without a window there is no open read to finish. Otherwise position moves by what was
  // consumed and cur and end are cleared, even when File_readDone reports an error, so that nobody
  // reads from memory already given back.
  if (f->window == nullptr) return 0;
  long err = File_readDone(f->file, consumed);
  f->position += consumed;
  f->window = nullptr;
  f->windowLength = 0;
  f->base.cur = f->base.end = nullptr;
  return err;
}

int directFill(EStream *s) {
  FileSource *f = sourceOf(s);
  if (s->lastError != 0) return EStream_End;
  // A fill is asked for once the window is used up, so the whole of it is given back as consumed
  // before the next is borrowed.
  long err = releaseWindow(f, f->windowLength);
  if (err != 0) {
    record(f, err);
    return EStream_End;
  }
  // A part of a file ends where the part does, whatever the file goes on to hold.
  if (f->partLength != 0 && f->position >= f->partLength) return EStream_End;
  const uint8_t *w = nullptr;
  size_t got = 0;
  err = File_read(f->file, EStream_FileWindow, &w, &got);
  if (err != 0) {
    record(f, err);
    return EStream_End;
  }
  if (got == 0) {
    // An empty read still has to be finished here: window was not set, so releaseWindow would pass
    // over it.
    File_readDone(f->file, 0);
    return EStream_End;
  }
  // The window is cut at the end of the part. With a part of 100 bytes, position 90 and 64 bytes
  // lent, got becomes 10, and only those 10 are later reported as consumed.
  if (f->partLength != 0 && got > f->partLength - f->position) got = static_cast<size_t>(f->partLength - f->position);
  f->window = w;
  f->windowLength = got;
  s->cur = w + 1;
  s->end = w + got;
  return w[0];
}

long directSeek(EStream *s, int64_t position) {
  FileSource *f = sourceOf(s);
  if (f->window != nullptr) {
    // Nothing is reported as consumed, because File_setPos below decides where the file goes on.
    long err = File_readDone(f->file, 0);
    f->window = nullptr;
    f->windowLength = 0;
    s->cur = s->end = nullptr;
    if (err != 0) return err;
  }
  if (position < 0) return File_Err_Seek;
  // For a part at offset 1000, position 5 moves the file to 1005 while the stream records 5.
  long err = File_setPos(f->file, static_cast<uint64_t>(position) + f->partOffset);
  if (err != 0) return err;
  f->position = static_cast<uint64_t>(position);
  return 0;
}

// ---- buffered kind ----

// Reads until target bytes are held, the file ends or an error is recorded.
void fillTo(FileSource *f, size_t target) {
  if (f->complete || f->file == nullptr || f->base.lastError != 0 || f->filled >= target) return;
  // The read position is kept as an offset because growing or trimming can move the buffer; cur is
  // rebuilt from it after the loop.
  size_t offset = f->base.cur != nullptr ? static_cast<size_t>(f->base.cur - f->buffer) : 0;
  if (f->buffer == nullptr) {
    // A known length sizes the first block, up to a limit, so a very large length does not claim
    // all its memory before any bytes have arrived.
    uint64_t known = f->base.length > 0 ? static_cast<uint64_t>(f->base.length) : EStream_FileWindow;
    size_t first = known < EStream_BufferedFirstAllocationLimit ? static_cast<size_t>(known)
                                                                : EStream_BufferedFirstAllocationLimit;
    // Growth doubles the capacity, and doubling zero would never end.
    if (first == 0) first = EStream_FileWindow;
    f->buffer = static_cast<uint8_t *>(Pal_Mem_malloc(first));
    if (f->buffer == nullptr) {
      record(f, pal_err::kNoMemory);
      return;
    }
    f->capacity = first;
  }
  while (f->filled < target) {
    size_t ask = target - f->filled < EStream_FileWindow ? target - f->filled : EStream_FileWindow;
    const uint8_t *w = nullptr;
    size_t got = 0;
    long err = File_read(f->file, ask, &w, &got);
    if (err != 0) {
      record(f, err);
      break;
    }
    // The file may lend more than was asked for; only the asked part is copied and reported as
    // consumed.
    size_t take = got < ask ? got : ask;
    if (f->filled + take > f->capacity) {
      // With a capacity of 4096, 4000 bytes held and 1000 to add, one doubling to 8192 is enough.
      size_t grown = f->capacity;
      while (grown < f->filled + take) grown *= 2;
      auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(f->buffer, grown));
      if (bigger == nullptr) {
        // The bytes were not kept, so none are consumed. The old buffer survives a failed realloc
        // and what it holds stays readable.
        File_readDone(f->file, 0);
        record(f, pal_err::kNoMemory);
        break;
      }
      f->buffer = bigger;
      f->capacity = grown;
    }
    if (take != 0) std::memcpy(f->buffer + f->filled, w, take);
    err = File_readDone(f->file, take);
    f->filled += take;
    if (err != 0) {
      record(f, err);
      break;
    }
    // A window shorter than asked marks the end of the file. A file that ends exactly on a request
    // is found complete only by the next read, which gets nothing.
    if (take < ask) {
      f->complete = 1;
      // The buffer will not grow again, so spare room is returned. An empty result is left out
      // because a realloc to zero bytes could free the block, and a failed trim just keeps the
      // larger one.
      if (f->filled != 0 && f->filled < f->capacity) {
        auto *exact = static_cast<uint8_t *>(Pal_Mem_realloc(f->buffer, f->filled));
        if (exact != nullptr) {
          f->buffer = exact;
          f->capacity = f->filled;
        }
      }
      break;
    }
  }
  // Every way out of the loop comes here, errors included, so cur and end match the buffer even if
  // it moved.
  f->base.cur = f->buffer + offset;
  f->base.end = f->buffer + f->filled;
}

int bufferedFill(EStream *s) {
  FileSource *f = sourceOf(s);
  if (s->lastError != 0) return EStream_End;
  if (f->file != nullptr) fillTo(f, f->filled + EStream_FileWindow);
  // fillTo leaves cur where it was, so the first new byte is the next to read. If cur still meets
  // end, nothing was added, whether through the end of the file, an error or a missing handle.
  if (s->cur == nullptr || s->cur >= s->end) return EStream_End;
  return *s->cur++;
}

long bufferedSeek(EStream *s, int64_t position) {
  FileSource *f = sourceOf(s);
  // This seek does not fail: a negative position becomes 0 and one past the held bytes ends up at
  // their end.
  uint64_t p = position < 0 ? 0 : static_cast<uint64_t>(position);
  if (p > f->filled) {
    // One window beyond the position is read ahead, but not past the length: position 500 in a
    // stream of 600 bytes asks for at most 600.
    uint64_t target = p + EStream_FileWindow;
    uint64_t length = static_cast<uint64_t>(s->length);
    if (target > length) target = length;
    if (target > f->filled) fillTo(f, static_cast<size_t>(target));
  }
  // The fill may have stopped early on an error or a short file. The caller learns of it from the
  // position or from EStream_lastError, not from the result.
  size_t at = p < f->filled ? static_cast<size_t>(p) : f->filled;
  if (f->buffer != nullptr) {
    s->cur = f->buffer + at;
    s->end = f->buffer + f->filled;
  }
  return 0;
}

// ---- both kinds ----

bool isDirect(const EStream *s) { return s->fill == directFill; }

long fileMeta(EStream *s, int key, void *value) {
  FileSource *f = sourceOf(s);
  if (key == EStream_Meta_Position) {
    // A direct stream adds the bytes used in the window to the window's start: a start of 4096
    // with cur 10 bytes in gives 4106.
    uint64_t p = isDirect(s) ? f->position + (f->window != nullptr ? static_cast<size_t>(s->cur - f->window) : 0)
                             : (s->cur != nullptr ? static_cast<uint64_t>(s->cur - f->buffer) : 0);
    *static_cast<uint32_t *>(value) = static_cast<uint32_t>(p);
    return 0;
  }
  if (key == EStream_Meta_GiveBack) {
    if (isDirect(s)) {
      if (f->window == nullptr) return 0;
      // Only the bytes before cur count as consumed, so the next fill lends the unread ones again.
      return releaseWindow(f, static_cast<size_t>(s->cur - f->window));
    }
    // Once every byte is held, a member of a package no longer needs its handle.
    if (f->file != nullptr && File_isPackFss(f->file) && f->filled >= static_cast<uint64_t>(s->length) &&
        f->closeFile) {
      // These answers need the handle, so they are taken before it is closed; later queries are
      // served from them.
      uint32_t flags = 0;
      File_getFlags(f->file, &flags);
      f->rememberedRandom = (flags & File_Flag_RandomCheap) != 0;
      f->rememberedType = typeOfFile(f->file);
      File_close(f->file);
      f->file = nullptr;
      f->released = 1;
      f->complete = 1;
    }
    return 0;
  }
  if (f->file == nullptr) {
    // A handle swapped out by a caller leaves nothing remembered, unlike a file let go by
    // EStream_Meta_GiveBack.
    if (!f->released) return EStream_Err_UnknownMeta;
    switch (key) {
      case EStream_Meta_Flush:
        return 0;
      case EStream_Meta_RandomCheap:
        *static_cast<int32_t *>(value) = f->rememberedRandom;
        return 0;
      case EStream_Meta_Length:
        *static_cast<uint64_t *>(value) = static_cast<uint64_t>(s->length);
        return 0;
      case EStream_Meta_FileType:
        *static_cast<int32_t *>(value) = f->rememberedType;
        return 0;
      case EStream_Meta_Header:
        static_cast<EStream_HeaderQuery *>(value)->value = nullptr;
        return 0;
      default:
        return EStream_Err_UnknownMeta;
    }
  }
  switch (key) {
    case EStream_Meta_Flush: {
      long err = File_setInfo(f->file, File_Info_Flush, nullptr);
      // A file that has no flush is reported as an unknown key, so callers can tell that from a
      // flush that failed.
      return err == File_Err_BadInfo || err == File_Err_NotSupported ? EStream_Err_UnknownMeta : err;
    }
    case EStream_Meta_RandomCheap: {
      uint32_t flags = 0;
      File_getFlags(f->file, &flags);
      *static_cast<int32_t *>(value) = (flags & File_Flag_RandomCheap) != 0;
      return 0;
    }
    case EStream_Meta_Length: {
      // A part answers with its own length and does not ask the file, whose size covers more than
      // the part.
      uint64_t length = f->partLength;
      if (length == 0) {
        long err = File_getInfo(f->file, File_Info_Size, &length);
        if (err != 0) return err;
        // The size is stored as well, so a stream that started without a length has one for later
        // calls.
        s->length = static_cast<int64_t>(length);
      }
      *static_cast<uint64_t *>(value) = length;
      return 0;
    }
    case EStream_Meta_Url: {
      auto **out = static_cast<Url **>(value);
      const Url *url = nullptr;
      *out = nullptr;
      long err = File_getUrl(f->file, &url);
      // A file without a URL gives success with a null result, so callers have to check the
      // pointer too.
      if (err != 0 || url == nullptr) return err;
      *out = Url_copy(url);
      return *out != nullptr ? 0 : pal_err::kNoMemory;
    }
    case EStream_Meta_FileType:
      *static_cast<int32_t *>(value) = typeOfFile(f->file);
      return 0;
    case EStream_Meta_Header: {
      auto *q = static_cast<EStream_HeaderQuery *>(value);
      long err = File_getHeader(f->file, q->name, &q->value);
      return err == File_Err_NotSupported ? 0 : err;
    }
    default:
      return EStream_Err_UnknownMeta;
  }
}

void fileDestroy(EStream *s) {
  FileSource *f = sourceOf(s);
  // The window belongs to the file and must go back before the file is closed.
  if (isDirect(s) && f->file != nullptr) releaseWindow(f, f->windowLength);
  if (f->closeFile && f->file != nullptr) File_close(f->file);
  Pal_Mem_free(f->buffer);
  Pal_Mem_free(f);
}

FileSource *makeSource(File *file, bool direct, int closeFile) {
  // Zeroed memory is the starting state: no window, no buffer, no error, nothing remembered.
  auto *f = static_cast<FileSource *>(Pal_Mem_calloc(1, sizeof(FileSource)));
  if (f == nullptr) return nullptr;
  f->file = file;
  f->closeFile = closeFile != 0;
  f->base.fill = direct ? directFill : bufferedFill;
  f->base.seek = direct ? directSeek : bufferedSeek;
  f->base.destroy = fileDestroy;
  f->base.meta = fileMeta;
  return f;
}

// Random access that is also cheap lets the stream read the file in place.
bool readsInPlace(File *file) {
  uint32_t flags = 0;
  File_getFlags(file, &flags);
  return (flags & File_Flag_RandomAccess) != 0 && (flags & File_Flag_SeekExpensive) == 0;
}

}  // namespace

long EStream_createFromFs(File *file, EStream **stream, int buffered, int closeFile) {
  *stream = nullptr;
  if (file == nullptr) return pal_err::kBadArgument;
  uint64_t size = 0;
  // A size that cannot be had is treated like zero, which makes a buffered stream read everything
  // below.
  if (File_getInfo(file, File_Info_Size, &size) != 0) size = 0;
  // A request for buffering is dropped when the file can be read in place, since the direct kind
  // can then seek cheaply by itself.
  bool direct = !buffered || readsInPlace(file);
  FileSource *f = makeSource(file, direct, closeFile);
  if (f == nullptr) return pal_err::kNoMemory;
  f->base.length = static_cast<int64_t>(size);
  if (!direct && size == 0) {
    // Without a length the whole file is read now, and its length is what it held.
    for (size_t target = EStream_FileWindow; !f->complete && f->base.lastError == 0; target *= 2) fillTo(f, target);
    // A read error does not make creation fail. It stays in lastError, and the length covers the
    // bytes held before it.
    f->base.length = static_cast<int64_t>(f->filled);
  }
  *stream = &f->base;
  return 0;
}

long EStream_createFromFsPart(File *file, uint64_t offset, uint64_t length, EStream **stream, int closeFile) {
  *stream = nullptr;
  if (file == nullptr) return pal_err::kBadArgument;
  // Parts exist only as direct streams, which must be able to move the file to the offset.
  if (!readsInPlace(file)) return pal_err::kBadState;
  FileSource *f = makeSource(file, true, closeFile);
  if (f == nullptr) return pal_err::kNoMemory;
  f->partOffset = offset;
  f->partLength = length;
  f->base.length = static_cast<int64_t>(length);
  // The file is moved to the start of the part now, so the first fill reads from there and a
  // failed move is reported at creation.
  long err = directSeek(&f->base, 0);
  if (err != 0) {
    f->closeFile = 0;  // the handle stays the caller's
    fileDestroy(&f->base);
    return err;
  }
  *stream = &f->base;
  return 0;
}

// The old handle is returned without being closed and belongs to the caller from then on. Null
// means that the stream is not a file source or that it had no handle.
File *EStream_changeFileHandle(EStream *stream, File *newFile) {
  if (stream == nullptr || (stream->fill != directFill && stream->fill != bufferedFill)) return nullptr;
  FileSource *f = sourceOf(stream);
  // The window was lent by the old file, so it goes back while that handle is still in place.
  if (isDirect(stream) && f->file != nullptr) releaseWindow(f, f->windowLength);
  File *old = f->file;
  f->file = newFile;
  // With a live handle again, fileMeta asks the file instead of giving the remembered answers.
  if (newFile != nullptr) f->released = 0;
  return old;
}
