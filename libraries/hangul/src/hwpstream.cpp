// An HWP stream: a compound-file stream read block by block into a 4,096-byte buffer and handed out as it
// is, or raw-inflated on the fly when the document says its streams are compressed.
#include <cstring>

#include "compress/zlib_glue.h"
#include "hangul/records.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

// Reads the next block of the compound-file stream into the buffer; 0 bytes when the stream is used up.
long fillBuffer(Hangul_Hwpstream *s, uint32_t *got) {
  *got = 0;
  if (s->position >= s->size) return 0;
  uint32_t n = 0;
  long err = Ole_stream_readBlockFrom(s->stream, s->position, Hangul_Hwpstream_BufferSize, &n, s->buffer);
  // A short last block is how every stream ends.
  if (err != 0 && err != Ole_Err_EndOfStream) return err;
  s->position += n;
  s->next = s->buffer;
  s->lastRead = n;
  s->left = n;
  *got = n;
  return 0;
}

// Inflates up to space bytes into out, taking compressed blocks in as they are needed, until the space is
// used, the deflate data ends or the stream has no more bytes.
long inflateInto(Hangul_Hwpstream *s, uint8_t *out, uint32_t space, uint32_t *produced) {
  *produced = 0;
  while (space != 0 && s->ended == 0) {
    if (s->left == 0) {
      uint32_t got = 0;
      if (long err = fillBuffer(s, &got); err != 0) return err;
      if (got == 0) break;
    }
    size_t input = s->left;
    size_t room = space;
    int finished = 0;
    long err = ZLib_inflateStep(s->next, &input, out + *produced, &room, &finished, s->inflater);
    uint32_t consumed = s->left - static_cast<uint32_t>(input);
    uint32_t made = space - static_cast<uint32_t>(room);
    s->next += consumed;
    s->left -= consumed;
    *produced += made;
    space -= made;
    if (finished != 0) s->ended = 1;
    if (err != 0) return err;
    // An inflater that neither takes nor gives while both sides have room is stuck on its data.
    if (consumed == 0 && made == 0 && s->ended == 0) return Hangul_Err_Malformed;
  }
  return 0;
}

}  // namespace

long Hangul_Hwpstream_open(const char16_t *name, Ole_docFile *file, int32_t storage, Hangul_Hwpstream **out,
                           uint32_t compressed) {
  if (name == nullptr || file == nullptr || out == nullptr) return Hangul_Err_BadArgument;
  *out = nullptr;
  if (name[0] == 0) return Hangul_Err_EmptyName;
  auto *s = static_cast<Hangul_Hwpstream *>(Pal_Mem_calloc(1, sizeof(Hangul_Hwpstream)));
  if (s == nullptr) return Hangul_Err_NoMemory;
  int32_t entry = 0;
  uint32_t size = 0;
  long err = Ole_stream_openByName(file, &s->stream, storage, name);
  if (err == 0) err = Ole_entry_find(file, storage, &entry, name);
  if (err == 0) err = Ole_entry_readSize(file, entry, &size);
  if (err == 0 && compressed != 0) err = ZLib_inflateRawInit(&s->inflater);
  if (err == 0 && compressed != 0) {
    s->inflated = static_cast<uint8_t *>(Pal_Mem_malloc(Hangul_Hwpstream_InflatedSize));
    if (s->inflated == nullptr) err = Hangul_Err_NoMemory;
  }
  if (err != 0) {
    Hangul_Hwpstream_close(&s);
    return err;
  }
  s->size = size;
  s->compressed = compressed != 0 ? 1 : 0;
  s->next = s->buffer;
  *out = s;
  return 0;
}

long Hangul_Hwpstream_read(void *destination, uint32_t length, uint32_t *bytesRead, Hangul_Hwpstream *s) {
  if (destination == nullptr || bytesRead == nullptr || s == nullptr) return Hangul_Err_BadArgument;
  *bytesRead = 0;
  if ((s->compressed != 0 && (s->inflater == nullptr || s->inflated == nullptr)) || s->next == nullptr)
    return Hangul_Err_BadArgument;
  auto *out = static_cast<uint8_t *>(destination);
  uint32_t wanted = length;
  uint32_t delivered = 0;
  if (s->compressed != 0) {
    while (wanted != 0) {
      if (s->inflatedLeft != 0) {
        uint32_t n = wanted < s->inflatedLeft ? wanted : s->inflatedLeft;
        std::memcpy(out + delivered, s->inflatedNext, n);
        s->inflatedNext += n;
        s->inflatedLeft -= n;
        delivered += n;
        wanted -= n;
        continue;
      }
      if (s->ended != 0) break;
      bool direct = wanted >= Hangul_Hwpstream_InflatedSize;
      uint8_t *target = direct ? out + delivered : s->inflated;
      uint32_t produced = 0;
      long err = inflateInto(s, target, direct ? wanted : Hangul_Hwpstream_InflatedSize, &produced);
      if (direct) {
        delivered += produced;
        wanted -= produced;
      } else {
        s->inflatedNext = s->inflated;
        s->inflatedLeft = produced;
      }
      if (err != 0) {
        *bytesRead = delivered;
        return err;
      }
      if (produced == 0) break;
    }
    *bytesRead = delivered;
    return 0;
  }
  for (;;) {
    if (s->left == 0) {
      if (s->position >= s->size || wanted == 0) break;
      uint32_t got = 0;
      if (long err = fillBuffer(s, &got); err != 0) {
        *bytesRead = delivered;
        return err;
      }
      if (got == 0) break;
    } else if (wanted == 0) {
      break;
    }
    uint32_t n = wanted < s->left ? wanted : s->left;
    std::memcpy(out + delivered, s->next, n);
    s->next += n;
    s->left -= n;
    delivered += n;
    wanted -= n;
  }
  *bytesRead = delivered;
  return 0;
}

long Hangul_Hwpstream_rewind(Hangul_Hwpstream *s) {
  if (s == nullptr) return Hangul_Err_BadArgument;
  if (s->compressed != 0) {
    ZLib *fresh = nullptr;
    if (long err = ZLib_inflateRawInit(&fresh); err != 0) return err;
    ZLib_inflateFin(s->inflater);
    s->inflater = fresh;
  }
  s->next = s->buffer;
  s->left = 0;
  s->inflatedLeft = 0;
  s->lastRead = 0;
  s->position = 0;
  s->ended = 0;
  return 0;
}

void Hangul_Hwpstream_close(Hangul_Hwpstream **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  Hangul_Hwpstream *s = *slot;
  Ole_stream_close(&s->stream);
  ZLib_inflateFin(s->inflater);
  Pal_Mem_free(s->inflated);
  Pal_Mem_free(s);
  *slot = nullptr;
}

// What the stream can still deliver at most: the bytes left exactly, or for compressed data what its
// compressed bytes left could inflate to.
uint64_t hangulHwpstreamRemainingBound(const Hangul_Hwpstream *s) {
  uint64_t raw = (s->size > s->position ? s->size - s->position : 0) + s->left;
  if (s->compressed == 0) return raw;
  if (s->ended != 0) return s->inflatedLeft;
  // The inflater may hold back a little output it could not place yet.
  constexpr uint64_t kHeldBack = 65536;
  return raw * Hangul_Hwpstream_MaxInflateRatio + kHeldBack + s->inflatedLeft;
}
