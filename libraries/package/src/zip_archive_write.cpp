// The archive layer of writing: deflated members with their local headers rewritten in place, raw copies
// of another archive's members, and the central directory and end record written at the close.
#include "zip_internal.h"

#include "compress/zlib_glue.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "pal/pack.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstring>

using namespace zip_format;

namespace {

// Returns the deflate step's block to the heap however the step ends.
using Block = pal::MemPtr<unsigned char>;

// Bytes are compared as unsigned because char may be signed, in which case bytes from 0x80 up
// would be negative and pass. An empty name counts as ASCII.
bool isAscii(const char *s, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// Narrows the 64-bit file position to the 32 bits that the records can hold. A position above
// 4294967295 fails with Zip_Err_TooLarge instead of being cut off, and *position is then left
// unset.
long currentPosition(File *file, uint32_t *position) {
  uint64_t at = 0;
  long err = File_getPos(file, &at);
  if (err != 0) return err;
  if (at > kMaxOffset) return Zip_Err_TooLarge;
  *position = static_cast<uint32_t>(at);
  return 0;
}

// Writes just the 30 fixed bytes; the name has to follow from the caller. The format string adds
// up to the header size: 4 + 5*2 + 3*4 + 2*2 = 30. The two zeros after the method are the time and
// date fields, and the last zero says that there is no extra field.
long writeLocalHeader(File *file, const Zip_CenDirEntry &e) {
  uint8_t bytes[kLocalHeaderSize];
  pack(bytes, "l5s3l2s", kLocalSignature, kVersionNeeded, e.flags, e.method, 0, 0, e.crc32, e.compressedSize,
       e.uncompressedSize, e.nameLength, 0);
  return Zip_write(file, bytes, sizeof bytes);
}

// Unlike writeLocalHeader this also writes the name, so one call gives a complete record. The
// layout is 4 + 2*1 + 5*2 + 3*4 + 5*2 + 2*4 = 46 bytes, and any change to the format string must
// keep that sum equal to kCentralRecordSize.
long writeCentralRecord(File *file, const Zip_CenDirEntry &e) {
  uint8_t bytes[kCentralRecordSize];
  pack(bytes, "l2c5s3l5s2l", kCentralSignature, kVersionMadeBy & 0xFF, kVersionMadeBy >> 8, kVersionNeeded, e.flags,
       e.method, 0, 0, e.crc32, e.compressedSize, e.uncompressedSize, e.nameLength, 0, 0, 0, 0, 0,
       e.localHeaderPosition);
  long err = Zip_write(file, bytes, sizeof bytes);
  return err != 0 ? err : Zip_write(file, e.name, e.nameLength);
}

// The count is packed twice, for the entries on this disk and in total, because the archive is a
// single volume. Both fields have 16 bits, which is why appendCenDir stops at kMaxEntries.
long writeEndRecord(File *file, uint32_t count, uint32_t size, uint32_t offset) {
  uint8_t bytes[kEndRecordSize];
  pack(bytes, "l4s2ls", kEndSignature, 0, 0, count, count, size, offset, 0);
  return Zip_write(file, bytes, sizeof bytes);
}

// Appends a record for name (UTF-16) at the current file position; its index goes to *index.
long appendCenDir(Zip_Archive *a, const char16_t *name, uint32_t *index) {
  // Each check and allocation comes before the count is raised, so a failure here leaves the list
  // with the records it had. Growing may move the array, so a reference to a record must not be
  // kept across a call of this function.
  Zip_CenDirs *dirs = a->cenDirs;
  if (dirs->count >= kMaxEntries) return Zip_Err_TooLarge;
  pal::MemPtr<char> utf8(Ustring_unicodeToUtf8(name));
  if (!utf8) return Zip_Err_NoMemory;
  size_t length = std::strlen(utf8.get());
  // The name length field has 16 bits and counts UTF-8 bytes, not UTF-16 units.
  if (length > 0xFFFF) return Zip_Err_TooLarge;
  uint32_t position = 0;
  long err = currentPosition(a->file, &position);
  if (err != 0) return err;
  if (dirs->count == dirs->capacity) {
    // Grown by half at least, in whole steps of records: a fixed step would copy the list once per step,
    // which for tens of thousands of members is quadratic work.
    uint32_t capacity = dirs->capacity + std::max(kCenDirGrowth, dirs->capacity / 2 / kCenDirGrowth * kCenDirGrowth);
    // The old array stays in dirs->entries until the new one is known to exist, so running out of
    // memory loses no records. From empty, the capacity goes 8, 16, 24, 32, 48, 72.
    auto *grown = static_cast<Zip_CenDirEntry *>(Pal_Mem_realloc(dirs->entries, sizeof(Zip_CenDirEntry) * capacity));
    if (grown == nullptr) return Zip_Err_NoMemory;
    dirs->entries = grown;
    dirs->capacity = capacity;
  }
  Zip_CenDirEntry &e = dirs->entries[dirs->count];
  e = Zip_CenDirEntry{};
  e.nameLength = static_cast<uint16_t>(length);
  // Readers take names without the flag in an old code page; only a name that needs it carries it.
  e.flags = isAscii(utf8.get(), length) ? 0 : kFlagUtf8Name;
  // The record owns the name from here on; until this point utf8 frees it on an early return.
  e.name = utf8.release();
  e.localHeaderPosition = position;
  *index = dirs->count++;
  return 0;
}

// Forgets the last record again when starting its member failed.
void dropLastCenDir(Zip_Archive *a) {
  // The capacity stays, so the next append reuses the slot. Bytes already written to the file stay
  // there too, but without a record nothing in the directory refers to them, and the next member
  // starts at the then current position.
  Zip_CenDirs *dirs = a->cenDirs;
  if (dirs->count == 0) return;
  --dirs->count;
  Pal_Mem_free(dirs->entries[dirs->count].name);
  dirs->entries[dirs->count].name = nullptr;
}

// Writes one deflate step's output and counts it into the member's compressed size.
long writeDeflated(Zip_Archive *a, Zip_CenDirEntry &e, const unsigned char *block, size_t length) {
  if (length == 0) return 0;
  // The sum is formed in 64 bits, since a 32-bit one could wrap and slip under the limit. The size
  // is raised after a successful write, so it counts bytes that reached the file.
  if (uint64_t{e.compressedSize} + length > kMaxOffset) return Zip_Err_TooLarge;
  long err = Zip_write(a->file, block, length);
  if (err == 0) e.compressedSize += static_cast<uint32_t>(length);
  return err;
}

bool isWriting(const Zip_Archive *a) { return (a->flags & Zip_Archive_Writing) != 0 && a->cenDirs != nullptr; }

}  // namespace

long Zip_write(File *file, const void *data, size_t length) {
  // A null pointer is accepted together with a length of zero.
  if (file == nullptr || (data == nullptr && length != 0)) return Zip_Err_BadArgument;
  return File_writeBuffer(file, data, length);
}

long Zip_Archive_create(WenaxContext *ctx, File *file, Zip_Archive **archive) {
  if (file == nullptr || archive == nullptr) return Zip_Err_BadArgument;
  *archive = nullptr;
  // Zeroed memory matters here: mutexMade stays 0 until the mutex exists, so freeArchive can be
  // handed a half-built archive.
  auto *a = static_cast<Zip_Archive *>(Pal_Mem_calloc(1, sizeof(Zip_Archive)));
  if (a == nullptr) return Zip_Err_NoMemory;
  a->flags = Zip_Archive_Writing;
  a->file = file;
  a->context = ctx;
  // Zero is a valid index into the directory, so "no open member" has to be set to -1 explicitly.
  a->currentEntry = -1;
  a->cenDirs = static_cast<Zip_CenDirs *>(Pal_Mem_calloc(1, sizeof(Zip_CenDirs)));
  long err = a->cenDirs == nullptr ? Zip_Err_NoMemory : Pal_Thread_mutexInit(ctx, &a->mutex);
  if (err != 0) {
    zip_internal::freeArchive(a);
    return err;
  }
  a->mutexMade = 1;
  *archive = a;
  return 0;
}

long Zip_Archive_addEntry(Zip_Archive *archive, const char16_t *name) {
  if (archive == nullptr || name == nullptr) return Zip_Err_BadArgument;
  pal::MutexGuard guard(&archive->mutex);
  if (!guard.locked()) return guard.error();
  // One member can be open at a time, because the data of members lies back to back in the file
  // and the archive holds a single deflate stream.
  if (!isWriting(archive) || archive->currentEntry >= 0) return Zip_Err_WrongDirection;
  uint32_t index = 0;
  long err = appendCenDir(archive, name, &index);
  if (err != 0) return err;
  Zip_CenDirEntry &e = archive->cenDirs->entries[index];
  e.crc32 = Zlib_crc32(0, nullptr, 0);
  e.method = kMethodDeflated;
  // The header is written again with the final values once the member is finished.
  const uint8_t zeros[kLocalHeaderSize] = {};
  // The zeros reserve the header's 30 bytes, as CRC and sizes are unknown until the data has
  // passed through. The name can be written for good now, since its length is already fixed.
  err = Zip_write(archive->file, zeros, sizeof zeros);
  if (err == 0) err = Zip_write(archive->file, e.name, e.nameLength);
  ZLib *stream = nullptr;
  if (err == 0) err = ZLib_deflatePkzipInit(&stream);
  if (err != 0) {
    dropLastCenDir(archive);
    return err;
  }
  // The member counts as open once header space, name and stream are all in place; an earlier
  // failure has dropped the record and left currentEntry at -1.
  archive->deflateStream = stream;
  archive->currentEntry = static_cast<int32_t>(index);
  return 0;
}

long Zip_Archive_write(Zip_Archive *archive, const void *data, size_t length) {
  if (archive == nullptr || (data == nullptr && length != 0)) return Zip_Err_BadArgument;
  pal::MutexGuard guard(&archive->mutex);
  if (!guard.locked()) return guard.error();
  if (!isWriting(archive) || archive->currentEntry < 0) return Zip_Err_WrongDirection;
  Zip_CenDirEntry &e = archive->cenDirs->entries[archive->currentEntry];
  // Checked before the CRC or size is touched, so a refused call leaves the member as it was and a
  // smaller write can still follow.
  if (uint64_t{e.uncompressedSize} + length > kMaxOffset) return Zip_Err_TooLarge;
  const auto *in = static_cast<const unsigned char *>(data);
  e.crc32 = Zlib_crc32(e.crc32, in, length);
  e.uncompressedSize += static_cast<uint32_t>(length);
  size_t left = length;
  while (left > 0) {
    unsigned char *raw = nullptr;
    size_t produced = 0, rest = left;
    // rest goes in as the bytes offered and comes back as the bytes not yet taken. With 1000
    // offered and 200 left over, in moves on by 800 and the next turn offers 200.
    long err = ZLib_deflateStep(in, &rest, &raw, &produced, 0, archive->deflateStream);
    // The block is taken over before err is looked at, so it is freed on the error returns as
    // well.
    Block block(raw);
    if (err != 0) return err;
    err = writeDeflated(archive, e, block.get(), produced);
    if (err != 0) return err;
    in += left - rest;
    left = rest;
  }
  return 0;
}

long Zip_Archive_closeAddedEntry(Zip_Archive *archive) {
  if (archive == nullptr) return Zip_Err_BadArgument;
  pal::MutexGuard guard(&archive->mutex);
  if (!guard.locked()) return guard.error();
  // No open member is not an error, which lets Zip_Archive_close call this unconditionally.
  if (archive->currentEntry < 0) return 0;
  Zip_CenDirEntry &e = archive->cenDirs->entries[archive->currentEntry];
  ZLib *stream = archive->deflateStream;
  // The archive's state is cleared before the work that can fail, so a second call cannot finish
  // the same stream twice. The local stream and e carry on with the member.
  archive->currentEntry = -1;
  archive->deflateStream = nullptr;

  long err = 0;
  for (;;) {
    unsigned char *raw = nullptr;
    size_t produced = 0;
    // Finishing may take several steps; the loop asks for more output until a step produces none.
    err = ZLib_deflateStep(nullptr, nullptr, &raw, &produced, 1, stream);
    Block block(raw);
    if (err == 0) err = writeDeflated(archive, e, block.get(), produced);
    if (err != 0 || produced == 0) break;
  }
  // The stream is released even after an error, and the first error is the one reported.
  long finErr = ZLib_deflateFin(stream);
  if (err == 0) err = finErr;
  uint32_t end = 0;
  if (err == 0) err = currentPosition(archive->file, &end);
  // Goes back to fill in the reserved header, then returns to the end, where the next member or
  // the directory must start. For a member at 0 with a 5-byte name and 100 compressed bytes, end
  // is 135 and the rewrite covers bytes 0 to 29.
  if (err == 0) err = File_setPos(archive->file, e.localHeaderPosition);
  if (err == 0) err = writeLocalHeader(archive->file, e);
  if (err == 0) err = File_setPos(archive->file, end);
  return err;
}

long Zip_Archive_copyEntryByName(Zip_Archive *source, Zip_Archive *destination, const char16_t *name) {
  if (source == nullptr || destination == nullptr || name == nullptr) return Zip_Err_BadArgument;
  // The member's compressed bytes are carried over as they are, with its method, CRC and sizes, so
  // nothing is inflated or deflated again. The source must be open for reading and the destination
  // for writing.
  if ((source->flags & Zip_Archive_Reading) == 0 || !isWriting(destination)) return Zip_Err_WrongDirection;
  Zip_Entry entry{};
  long err = Zip_Archive_getEntryByName(source, name, &entry);
  pal::MemPtr<char16_t> entryName(entry.name);
  if (err != 0) return err;
  uint32_t data = 0;
  err = Zip_Archive_getDataOffset(source, &entry, &data, nullptr);
  // Flags are not copied, so an encrypted member would come out as plain data that cannot be read.
  if (err != 0) return err;

  // The source lookups are done by now, so a name that is not found leaves the destination without
  // a new record.
  pal::MutexGuard guard(&destination->mutex);
  if (!guard.locked()) return guard.error();
  if (destination->currentEntry >= 0) return Zip_Err_WrongDirection;
  uint32_t index = 0;
  err = appendCenDir(destination, name, &index);
  if (err != 0) return err;
  Zip_CenDirEntry &e = destination->cenDirs->entries[index];
  e.crc32 = entry.crc32;
  e.compressedSize = entry.compressedSize;
  e.uncompressedSize = entry.size;
  e.method = entry.method;
  // Raw bytes must not be counted past what 32-bit offsets can reach.
  if (uint64_t{e.localHeaderPosition} + kLocalHeaderSize + e.nameLength + e.compressedSize > kMaxOffset)
    err = Zip_Err_TooLarge;
  // The sizes are known from the source's directory, so the final header is written at once,
  // without the placeholder that addEntry needs.
  if (err == 0) err = writeLocalHeader(destination->file, e);
  if (err == 0) err = Zip_write(destination->file, e.name, e.nameLength);

  uint8_t chunk[kCopyChunk];
  uint32_t left = entry.compressedSize;
  uint32_t at = data;
  while (err == 0 && left > 0) {
    size_t got = 0;
    err = Zip_Archive_read(source, chunk, at, std::min<size_t>(left, sizeof chunk), &got);
    // A read that yields nothing while bytes are still due means the source is cut short; without
    // this check the loop would not end.
    if (err == 0 && got == 0) err = Zip_Err_Malformed;
    if (err == 0) err = Zip_write(destination->file, chunk, got);
    at += static_cast<uint32_t>(got);
    left -= static_cast<uint32_t>(got);
  }
  if (err != 0) dropLastCenDir(destination);
  return err;
}

long Zip_Archive_close(Zip_Archive *archive) {
  if (archive == nullptr) return 0;
  long err = 0;
  if (isWriting(archive)) {
    // A member still open is finished first, so that the directory describes what the file holds.
    err = Zip_Archive_closeAddedEntry(archive);
    Zip_CenDirs *dirs = archive->cenDirs;
    // With no members, neither a directory nor an end record is written.
    if (err == 0 && dirs->count > 0) {
      uint32_t start = 0;
      err = currentPosition(archive->file, &start);
      uint64_t size = 0;
      for (uint32_t i = 0; err == 0 && i < dirs->count; ++i) {
        err = writeCentralRecord(archive->file, dirs->entries[i]);
        // Mirrors what writeCentralRecord wrote: names of 5 and 9 bytes give 2*46 + 14 = 106. The
        // sum needs 64 bits, as 65535 records with names of 65535 bytes come to 4297850835, more
        // than 32 bits hold.
        size += kCentralRecordSize + dirs->entries[i].nameLength;
      }
      if (err == 0 && start + size > kMaxOffset) err = Zip_Err_TooLarge;
      if (err == 0) err = writeEndRecord(archive->file, dirs->count, static_cast<uint32_t>(size), start);
    }
  }
  // The archive is freed on failure too, so the caller must not use the pointer again whatever is
  // returned.
  zip_internal::freeArchive(archive);
  return err;
}
