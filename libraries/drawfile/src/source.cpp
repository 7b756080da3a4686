// The buffered source: the file read through lent windows of up to 4,096 bytes, with a seek that learns
// whether anything follows the new position.
#include <algorithm>
#include <cstring>

#include "drawfile/drawfile.h"
#include "drawfile_internal.h"
#include "fs/file.h"

namespace drawfile {

namespace {

void release(Source *s, size_t consumed) {
  if (s->lent) File_readDone(s->file, consumed);
  s->lent = false;
  s->buffer = nullptr;
  s->base += consumed;
  s->length = s->position = 0;
}

// The next window once the current one is used up; an empty window at the end of the file.
long fetch(Source *s) {
  release(s, s->length);
  if (s->endOfFile) return 0;
  size_t got = 0;
  long err = File_read(s->file, kSourceWindow, &s->buffer, &got);
  if (err != 0) {
    s->buffer = nullptr;
    return err;
  }
  s->lent = true;
  s->length = got;
  if (got < kSourceWindow) s->endOfFile = true;
  return 0;
}

}  // namespace

void initialiseSource(Source *source, File *file) {
  *source = Source{};
  source->file = file;
  uint64_t at = 0;
  if (File_getPos(file, &at) == 0) source->base = at;
  uint64_t size = 0;
  if (File_getInfo(file, File_Info_Size, &size) == 0) source->fileSize = size;
}

long readBlock(Source *s, void *destination, size_t n) {
  auto *out = static_cast<uint8_t *>(destination);
  while (n > 0) {
    if (s->position == s->length) {
      if (long err = fetch(s)) return err;
      if (s->length == 0) return DrawFile_Err_Truncated;
    }
    size_t take = std::min(n, s->length - s->position);
    std::memcpy(out, s->buffer + s->position, take);
    s->position += take;
    out += take;
    n -= take;
  }
  return 0;
}

long skipBlock(Source *s, uint64_t n) {
  while (n > 0) {
    if (s->position == s->length) {
      if (long err = fetch(s)) return err;
      if (s->length == 0) return DrawFile_Err_Truncated;
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, s->length - s->position));
    s->position += take;
    n -= take;
  }
  return 0;
}

long seek(Source *s, uint64_t offset) {
  // An object that claims more than the file holds is cut off, whichever file system the file is on.
  if (offset > s->fileSize) return DrawFile_Err_Truncated;
  release(s, 0);
  s->base = offset;
  s->endOfFile = false;
  if (long err = File_setPos(s->file, offset)) return err;
  // One byte tells whether the file ends here; it is given back unread.
  const uint8_t *probe = nullptr;
  size_t got = 0;
  if (long err = File_read(s->file, 1, &probe, &got)) return err;
  if (got == 0) s->endOfFile = true;
  return File_readDone(s->file, 0);
}

long hasMore(Source *s, bool *more) {
  *more = true;
  if (s->position < s->length) return 0;
  if (long err = fetch(s)) return err;
  *more = s->length > 0;
  return 0;
}

void deleteSource(Source *s) { release(s, s->position); }

}  // namespace drawfile
