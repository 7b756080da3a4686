// The record reader: one whole record (header and body) at a time from an HWP stream into a buffer that
// starts at 8,192 bytes and grows to the next power of two.
#include <cstring>

#include "hangul/records.h"
#include "hangul_internal.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kSizeShift = 20;

// Reads 4 bytes at offset; *got says how many arrived.
long readWord(Hangul_Blockread *r, uint32_t offset, uint32_t *got) {
  return Hangul_Hwpstream_read(r->buffer + offset, kHeaderBytes, got, r->stream);
}

}  // namespace

long hangulGrowBuffer(uint8_t **buffer, uint32_t *capacity, uint64_t needed) {
  if (needed <= *capacity) return 0;
  if (needed >= 0x80000000u) return Hangul_Err_NoMemory;
  uint32_t grown = power2gt(static_cast<uint32_t>(needed));
  if (grown == 0) return Hangul_Err_NoMemory;
  auto *bigger = static_cast<uint8_t *>(Pal_Mem_realloc(*buffer, grown));
  if (bigger == nullptr) return Hangul_Err_NoMemory;
  *buffer = bigger;
  *capacity = grown;
  return 0;
}

long Hangul_Blockread_getFirstBlock(uint32_t *hasRecord, Hangul_Blockread **slot, const char16_t *name,
                                    Ole_docFile *file, int32_t storage, uint32_t compressed) {
  if (hasRecord == nullptr || slot == nullptr || name == nullptr || file == nullptr) return Hangul_Err_BadArgument;
  *hasRecord = 0;
  if (name[0] == 0) return Hangul_Err_EmptyName;
  if (*slot == nullptr) {
    *slot = static_cast<Hangul_Blockread *>(Pal_Mem_calloc(1, sizeof(Hangul_Blockread)));
    if (*slot == nullptr) return Hangul_Err_NoMemory;
  }
  Hangul_Blockread *r = *slot;
  if (r->buffer == nullptr) {
    r->buffer = static_cast<uint8_t *>(Pal_Mem_malloc(Hangul_Blockread_InitialSize));
    if (r->buffer == nullptr) return Hangul_Err_NoMemory;
    r->capacity = Hangul_Blockread_InitialSize;
  }
  Hangul_Hwpstream_close(&r->stream);
  r->length = 0;
  r->size = 0;
  if (long err = Hangul_Hwpstream_open(name, file, storage, &r->stream, compressed); err != 0) return err;
  return Hangul_Blockread_getNextBlock(hasRecord, r);
}

long Hangul_Blockread_getNextBlock(uint32_t *hasRecord, Hangul_Blockread *r) {
  if (hasRecord == nullptr || r == nullptr || r->stream == nullptr || r->buffer == nullptr)
    return Hangul_Err_BadArgument;
  *hasRecord = 0;
  r->length = 0;
  r->size = 0;
  uint32_t got = 0;
  long err = readWord(r, 0, &got);
  if (got == 0) return 0;  // the records have ended, whatever the stream says
  if (err != 0) return err;
  if (got < kHeaderBytes) return 0;  // a cut header ends the records
  uint32_t size = hangulLe32(r->buffer) >> kSizeShift;
  uint32_t offset = kHeaderBytes;
  if (size == Hangul_Record_ExtendedSize) {
    err = readWord(r, offset, &got);
    if (got == 0) return 0;
    if (err != 0) return err;
    if (got < kHeaderBytes) return 0;
    size = hangulLe32(r->buffer + offset);
    offset += kHeaderBytes;
  }
  // A body the stream cannot hold any more is cut, and is refused before its buffer is made.
  if (size > hangulHwpstreamRemainingBound(r->stream)) return Hangul_Err_Malformed;
  uint64_t total = static_cast<uint64_t>(offset) + size;
  if ((err = hangulGrowBuffer(&r->buffer, &r->capacity, total)) != 0) return err;
  uint32_t body = 0;
  if (size != 0) {
    if ((err = Hangul_Hwpstream_read(r->buffer + offset, size, &body, r->stream)) != 0) return err;
    if (body < size) return Hangul_Err_Malformed;
  }
  r->size = size;
  r->length = static_cast<uint32_t>(total);
  *hasRecord = 1;
  return 0;
}

void Hangul_Blockread_closeHandle(Hangul_Blockread **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  Hangul_Hwpstream_close(&(*slot)->stream);
  Pal_Mem_free((*slot)->buffer);
  Pal_Mem_free(*slot);
  *slot = nullptr;
}
