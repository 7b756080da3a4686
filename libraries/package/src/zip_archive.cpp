// The archive layer of reading: the end record, the central-directory scan with its name table, entries,
// data positions and member spans, and reads at absolute file positions.
#include "zip_internal.h"

#include "fs/file.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/pack.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace zip_limits;

static_assert(std::endian::native == std::endian::little, "ZIP records are read and written in machine order");

namespace {

constexpr const char *kCharsetKey = "DefaultCharacterSet";

// Reads the 22-byte end record at the start of p.
struct EndRecord {
  uint32_t signature;
  uint16_t disk;
  uint16_t centralDisk;
  uint16_t diskEntries;
  uint16_t totalEntries;
  uint32_t centralSize;
  uint32_t centralOffset;
  uint16_t commentLength;
};

EndRecord parseEndRecord(const uint8_t *p) {
  EndRecord r{};
  unpack(p, "<l4s2ls", &r.signature, &r.disk, &r.centralDisk, &r.diskEntries, &r.totalEntries, &r.centralSize,
         &r.centralOffset, &r.commentLength);
  return r;
}

uint32_t le32(const uint8_t *p) {
  uint32_t v = 0;
  unpack(p, "<l", &v);
  return v;
}

Zip_CentralRecord parseCentralRecord(const uint8_t *p) {
  Zip_CentralRecord r{};
  unpack(p, "<l2c5s3l5s2l", &r.signature, &r.versionMadeBy, &r.hostSystem, &r.versionNeeded, &r.flags, &r.method,
         &r.modTime, &r.modDate, &r.crc32, &r.compressedSize, &r.uncompressedSize, &r.nameLength, &r.extraLength,
         &r.commentLength, &r.diskStart, &r.internalAttributes, &r.externalAttributes, &r.localHeaderOffset);
  return r;
}

Zip_LocalHeader parseLocalHeader(const uint8_t *p) {
  Zip_LocalHeader h{};
  unpack(p, "<l5s3l2s", &h.signature, &h.versionNeeded, &h.flags, &h.method, &h.modTime, &h.modDate, &h.crc32,
         &h.compressedSize, &h.uncompressedSize, &h.nameLength, &h.extraLength);
  return h;
}

// Decodes name bytes up to their first zero byte.
long decodeName(Zip_Archive *archive, const uint8_t *bytes, size_t length, const Zip_CentralRecord &record,
                char16_t **name) {
  const void *zero = length != 0 ? std::memchr(bytes, 0, length) : nullptr;
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const uint8_t *>(zero) - bytes);
  Uconv_Encoding id = zip_internal::nameEncoding(archive->encoding, record.hostSystem, record.flags);
  return Uconv_toUnicodeN(bytes, length, name, id, archive->context);
}

long makeHash(uint16_t count, Zip_Hash **out) {
  auto *hash = static_cast<Zip_Hash *>(Pal_Mem_calloc(1, sizeof(Zip_Hash)));
  if (hash == nullptr) return Zip_Err_NoMemory;
  hash->bucketCount = static_cast<uint16_t>(std::max(1, count / 2));
  hash->entryCount = count;
  hash->heads = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * hash->bucketCount));
  hash->chain = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * std::max<uint16_t>(count, 1)));
  if (hash->heads == nullptr || hash->chain == nullptr) {
    Pal_Mem_free(hash->heads);
    Pal_Mem_free(hash->chain);
    Pal_Mem_free(hash);
    return Zip_Err_NoMemory;
  }
  std::fill(hash->heads, hash->heads + hash->bucketCount, kHashNone);
  std::fill(hash->chain, hash->chain + std::max<uint16_t>(count, 1), kHashNone);
  *out = hash;
  return 0;
}

void freeHash(Zip_Hash *hash) {
  if (hash == nullptr) return;
  Pal_Mem_free(hash->heads);
  Pal_Mem_free(hash->chain);
  Pal_Mem_free(hash);
}

// Later records go to the head of their chain, so of several entries of one name the last one is found.
void addToHash(Zip_Hash *hash, const char16_t *name, uint16_t index) {
  uint32_t bucket = zip_internal::hashName(name) % hash->bucketCount;
  hash->chain[index] = hash->heads[bucket];
  hash->heads[bucket] = index;
}

// The configured name encoding: "DefaultCharacterSet" when it names a known encoding, else windows-1252.
Uconv_Encoding configuredEncoding(WenaxContext *ctx) {
  Uconv_Encoding id = Uconv_Windows1252;
  if (ctx == nullptr || ctx->properties == nullptr) return id;
  pal::MemPtr<char16_t> name(Pal_Properties_getString(ctx, ctx->properties, kCharsetKey, nullptr));
  Uconv_Encoding found = Uconv_Windows1252;
  if (name && Uconv_checkEncoding(name.get(), &found) == 0) id = found;
  return id;
}

uint32_t configuredInflateLimit(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->properties == nullptr) return Zip_DefaultMaxInflatedBytes;
  return Pal_Properties_getInt(ctx, ctx->properties, Zip_MaxInflatedBytesKey, Zip_DefaultMaxInflatedBytes);
}

// Finds the end record and checks it against the file; fills the archive's positions and count.
long readEndRecord(Zip_Archive *a, uint64_t length) {
  uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(length, kEndSearchWindow));
  pal::MemPtr<uint8_t> tail(static_cast<uint8_t *>(Pal_Mem_malloc(window)));
  if (!tail) return Zip_Err_NoMemory;
  uint32_t tailStart = static_cast<uint32_t>(length - window);
  size_t got = 0;
  long err = Zip_Archive_read(a, tail.get(), tailStart, window, &got);
  if (err != 0) return err;
  if (got != window) return Zip_Err_Malformed;

  // The candidate nearest the end of the file is the only one considered.
  int64_t at = -1;
  for (int64_t p = static_cast<int64_t>(window) - kEndRecordSize; p >= 0; --p) {
    if (le32(tail.get() + p) == kEndSignature) {
      at = p;
      break;
    }
  }
  if (at < 0) return Zip_Err_NoEndRecord;
  EndRecord end = parseEndRecord(tail.get() + at);
  uint64_t e = tailStart + static_cast<uint64_t>(at);
  if (e + kEndRecordSize + end.commentLength > length) return Zip_Err_Malformed;

  uint32_t E = static_cast<uint32_t>(e);
  uint32_t S = E - end.centralSize;
  uint32_t D = S - end.centralOffset;
  if (end.totalEntries == 0) return Zip_Err_Malformed;
  if (!(D < S && S < E && E < length)) return Zip_Err_Malformed;
  // Every record takes at least its fixed part, so a count the directory cannot hold is refused before it
  // sizes the tables.
  if (uint64_t{end.totalEntries} * kCentralRecordSize > E - S) return Zip_Err_Malformed;
  a->entryCount = end.totalEntries;
  a->endRecordPosition = E;
  a->centralStart = S;
  a->displacement = D;
  return 0;
}

// Reads every central record once: remembers its position and its local header's, and hashes its name.
long scanCentralDirectory(Zip_Archive *a) {
  uint16_t count = a->entryCount;
  a->recordPositions = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * count));
  a->localHeaderOrder = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * count));
  if (a->recordPositions == nullptr || a->localHeaderOrder == nullptr) return Zip_Err_NoMemory;
  long err = makeHash(count, &a->hash);
  if (err != 0) return err;

  uint64_t position = a->centralStart;
  for (uint16_t i = 0; i < count; ++i) {
    if (position + kCentralRecordSize > a->endRecordPosition) return Zip_Err_Malformed;
    Zip_CentralRecord record;
    char16_t *raw = nullptr;
    err = zip_internal::readCentralRecord(a, static_cast<uint32_t>(position), &record, &raw);
    pal::MemPtr<char16_t> name(raw);
    if (err != 0) return err;
    uint64_t next = position + kCentralRecordSize + record.nameLength + record.extraLength + record.commentLength;
    if (next > a->endRecordPosition) return Zip_Err_Malformed;
    addToHash(a->hash, name.get(), i);
    a->recordPositions[i] = static_cast<uint32_t>(position);
    // A header at or past the central directory cannot be a member's; it is refused when opened, and
    // clamping it keeps it from shortening the spans of the others.
    uint64_t local = uint64_t{record.localHeaderOffset} + a->displacement;
    a->localHeaderOrder[i] = static_cast<uint32_t>(std::min<uint64_t>(local, a->centralStart));
    position = next;
  }
  std::sort(a->localHeaderOrder, a->localHeaderOrder + count);
  return 0;
}

// Reads straight from the file, in windows of at most kReadChunk bytes; the caller holds the mutex.
long readFile(Zip_Archive *archive, uint8_t *out, uint32_t position, size_t length, size_t *bytesRead) {
  *bytesRead = 0;
  long err = File_setPos(archive->file, position);
  if (err != 0) return err;
  size_t done = 0;
  while (done < length) {
    size_t want = std::min(length - done, kReadChunk);
    const uint8_t *window = nullptr;
    size_t got = 0;
    err = File_read(archive->file, want, &window, &got);
    if (err != 0) return err;
    size_t take = std::min(got, want);
    if (take != 0) std::memcpy(out + done, window, take);
    err = File_readDone(archive->file, take);
    if (err != 0) return err;
    done += take;
    if (take == 0) break;
  }
  *bytesRead = done;
  return 0;
}

}  // namespace

namespace zip_internal {

uint32_t hashName(const char16_t *name) {
  uint32_t h = 0;
  for (const char16_t *p = name; p != nullptr && *p != 0; ++p) h = h * 31 + *p;
  return h;
}

Uconv_Encoding nameEncoding(Uconv_Encoding configured, uint8_t hostSystem, uint16_t flags) {
  // Names the writer marks as UTF-8 are UTF-8 whatever the configured code page.
  if ((flags & kFlagUtf8Name) != 0) return Uconv_Utf8;
  if (configured == Uconv_Windows1252 || configured == Uconv_Latin1)
    return hostSystem == kHostNtfs ? Uconv_Windows1252 : Uconv_Windows437;
  if (configured == Uconv_ShiftJis || (configured >= Uconv_Windows437 && configured <= Uconv_PdfDoc)) return configured;
  return Uconv_Windows437;
}

long readCentralRecord(Zip_Archive *archive, uint32_t position, Zip_CentralRecord *record, char16_t **name) {
  if (name != nullptr) *name = nullptr;
  uint8_t buffer[kCentralRecordSize + kNamePrefetch];
  size_t want = name != nullptr ? sizeof buffer : kCentralRecordSize;
  size_t got = 0;
  long err = Zip_Archive_read(archive, buffer, position, want, &got);
  if (err != 0) return err;
  if (got < kCentralRecordSize) return Zip_Err_Malformed;
  *record = parseCentralRecord(buffer);
  if (record->signature != kCentralSignature) return Zip_Err_Malformed;
  if (name == nullptr) return 0;

  size_t length = record->nameLength;
  if (got - kCentralRecordSize >= length)
    return decodeName(archive, buffer + kCentralRecordSize, length, *record, name);
  pal::MemPtr<uint8_t> bytes(static_cast<uint8_t *>(Pal_Mem_malloc(length)));
  if (!bytes) return Zip_Err_NoMemory;
  err = Zip_Archive_read(archive, bytes.get(), position + kCentralRecordSize, length, &got);
  if (err != 0) return err;
  if (got != length) return Zip_Err_Malformed;
  return decodeName(archive, bytes.get(), length, *record, name);
}

void fillEntry(Zip_Entry *entry, const Zip_CentralRecord &record, uint32_t index, char16_t *name) {
  Pal_Mem_free(entry->name);
  entry->name = name;
  entry->index = static_cast<int32_t>(index);
  entry->size = record.uncompressedSize;
  entry->deflated = record.method == kMethodDeflated;
  entry->encrypted = (record.flags & kFlagEncrypted) != 0;
  entry->crc32 = record.crc32;
  entry->compressedSize = record.compressedSize;
  entry->method = record.method;
  struct tm tm {};
  tm.tm_sec = 2 * (record.modTime & 0x1F);
  tm.tm_min = (record.modTime >> 5) & 0x3F;
  tm.tm_hour = record.modTime >> 11;
  tm.tm_mday = record.modDate & 0x1F;
  tm.tm_mon = ((record.modDate >> 5) & 0x0F) - 1;
  tm.tm_year = (record.modDate >> 9) + 80;
  tm.tm_isdst = -1;
  entry->modTime = Pal_mktime(&tm);
}

void freeArchive(Zip_Archive *a) {
  if (a == nullptr) return;
  freeHash(a->hash);
  Pal_Mem_free(a->recordPositions);
  Pal_Mem_free(a->localHeaderOrder);
  Pal_Mem_free(a->cache);
  if (a->cenDirs != nullptr) {
    for (uint32_t i = 0; i < a->cenDirs->count; ++i) Pal_Mem_free(a->cenDirs->entries[i].name);
    Pal_Mem_free(a->cenDirs->entries);
    Pal_Mem_free(a->cenDirs);
  }
  if (a->mutexMade) Pal_Thread_doMutexDestroy(&a->mutex);
  Pal_Mem_free(a);
}

}  // namespace zip_internal

long Zip_initialise(void) { return 0; }

void Zip_finalise(void) {}

long Zip_Archive_open(WenaxContext *ctx, File *file, Zip_Archive **archive) {
  if (file == nullptr || archive == nullptr) return Zip_Err_BadArgument;
  *archive = nullptr;
  auto *a = static_cast<Zip_Archive *>(Pal_Mem_calloc(1, sizeof(Zip_Archive)));
  if (a == nullptr) return Zip_Err_NoMemory;
  struct Guard {
    Zip_Archive *a;
    ~Guard() { zip_internal::freeArchive(a); }
  } guard{a};
  a->flags = Zip_Archive_Reading;
  a->file = file;
  a->context = ctx;
  a->currentEntry = -1;
  long err = Pal_Thread_mutexInit(ctx, &a->mutex);
  if (err != 0) return err;
  a->mutexMade = 1;
  a->encoding = configuredEncoding(ctx);
  a->maxInflatedBytes = configuredInflateLimit(ctx);

  uint64_t length = 0;
  err = File_getInfo(file, File_Info_ExpectedLength, &length);
  if (err != 0) return err;
  // Offsets are 32-bit: a longer file cannot be addressed.
  if (length > kMaxOffset) return Zip_Err_TooLarge;
  a->fileLength = static_cast<uint32_t>(length);
  if (length != 0) {
    if (length < kMinArchiveSize) return Zip_Err_Malformed;
    err = readEndRecord(a, length);
    if (err == 0) err = scanCentralDirectory(a);
    if (err != 0) return err;
  }
  guard.a = nullptr;
  *archive = a;
  return 0;
}

uint16_t Zip_Archive_getEntryCount(const Zip_Archive *archive) { return archive != nullptr ? archive->entryCount : 0; }

WenaxContext *Zip_Archive_getContext(const Zip_Archive *archive) {
  return archive != nullptr ? archive->context : nullptr;
}

long Zip_Archive_getEntry(Zip_Archive *archive, Zip_Entry *entry, uint32_t index) {
  if (archive == nullptr || entry == nullptr) return Zip_Err_BadArgument;
  if (index >= archive->entryCount || archive->recordPositions == nullptr) return Zip_Err_Malformed;
  Zip_CentralRecord record;
  char16_t *name = nullptr;
  long err = zip_internal::readCentralRecord(archive, archive->recordPositions[index], &record, &name);
  if (err != 0) return err;
  zip_internal::fillEntry(entry, record, index, name);
  return 0;
}

long Zip_Archive_getEntryByName(Zip_Archive *archive, const char16_t *name, Zip_Entry *entry) {
  if (archive == nullptr || name == nullptr || entry == nullptr) return Zip_Err_BadArgument;
  Zip_Hash *hash = archive->hash;
  if (hash == nullptr) return Zip_Err_NoEntry;
  uint16_t index = hash->heads[zip_internal::hashName(name) % hash->bucketCount];
  // Each index joins the table once, so a chain is never longer than the entry count.
  for (uint32_t steps = 0; index != kHashNone && steps < hash->entryCount; ++steps) {
    Zip_CentralRecord record;
    char16_t *raw = nullptr;
    long err = zip_internal::readCentralRecord(archive, archive->recordPositions[index], &record, &raw);
    pal::MemPtr<char16_t> candidate(raw);
    if (err != 0) return err;
    if (ustrcmp(candidate.get(), name) == 0) {
      zip_internal::fillEntry(entry, record, index, candidate.release());
      return 0;
    }
    index = hash->chain[index];
  }
  return Zip_Err_NoEntry;
}

long Zip_Archive_getDataOffset(Zip_Archive *archive, const Zip_Entry *entry, uint32_t *offset, uint32_t *spanEnd) {
  if (archive == nullptr || entry == nullptr || offset == nullptr) return Zip_Err_BadArgument;
  *offset = 0;
  if (spanEnd != nullptr) *spanEnd = 0;
  if (entry->index < 0 || static_cast<uint32_t>(entry->index) >= archive->entryCount) return Zip_Err_Malformed;
  Zip_CentralRecord record;
  long err = zip_internal::readCentralRecord(archive, archive->recordPositions[entry->index], &record, nullptr);
  if (err != 0) return err;

  // A member's room runs from its local header to the next one, or to the central directory; two members
  // sharing a header or data that runs into the next header overlap, as the members of a bomb do.
  uint64_t header = uint64_t{record.localHeaderOffset} + archive->displacement;
  if (header + kLocalHeaderSize > archive->centralStart) return Zip_Err_Malformed;
  const uint32_t *order = archive->localHeaderOrder;
  const uint32_t *orderEnd = order + archive->entryCount;
  const uint32_t *first = std::lower_bound(order, orderEnd, static_cast<uint32_t>(header));
  const uint32_t *after = std::upper_bound(first, orderEnd, static_cast<uint32_t>(header));
  if (after - first > 1) return Zip_Err_Malformed;
  uint64_t end = after != orderEnd ? *after : archive->centralStart;

  uint8_t bytes[kLocalHeaderSize];
  size_t got = 0;
  err = Zip_Archive_read(archive, bytes, static_cast<uint32_t>(header), sizeof bytes, &got);
  if (err != 0) return err;
  if (got != sizeof bytes) return Zip_Err_Malformed;
  Zip_LocalHeader local = parseLocalHeader(bytes);
  if (local.signature != kLocalSignature) return Zip_Err_Malformed;
  uint64_t data = header + kLocalHeaderSize + local.nameLength + local.extraLength;
  if (data + record.compressedSize > end) return Zip_Err_Malformed;
  *offset = static_cast<uint32_t>(data);
  if (spanEnd != nullptr) *spanEnd = static_cast<uint32_t>(end);
  if ((record.flags & kFlagEncrypted) != 0) return Zip_Err_Encrypted;
  return 0;
}

long Zip_Archive_read(Zip_Archive *archive, void *buffer, uint32_t position, size_t length, size_t *bytesRead) {
  if (archive == nullptr || bytesRead == nullptr || (buffer == nullptr && length != 0)) return Zip_Err_BadArgument;
  *bytesRead = 0;
  if (position >= archive->fileLength) return 0;
  length = std::min<uint64_t>(length, archive->fileLength - position);
  pal::MutexGuard guard(&archive->mutex);
  if (!guard.locked()) return guard.error();
  auto *out = static_cast<uint8_t *>(buffer);
  if (length < kReadChunk) {
    bool cached = archive->cache != nullptr && position >= archive->cacheStart &&
                  uint64_t{position} + length <= uint64_t{archive->cacheStart} + archive->cacheLength;
    if (!cached) {
      if (archive->cache == nullptr) {
        archive->cache = static_cast<uint8_t *>(Pal_Mem_malloc(kReadChunk));
        if (archive->cache == nullptr) return Zip_Err_NoMemory;
      }
      archive->cacheLength = 0;
      size_t got = 0;
      long err = readFile(archive, archive->cache, position,
                          std::min<uint64_t>(kReadChunk, archive->fileLength - position), &got);
      if (err != 0) return err;
      archive->cacheStart = position;
      archive->cacheLength = static_cast<uint32_t>(got);
      length = std::min(length, got);
    }
    if (length != 0) std::memcpy(out, archive->cache + (position - archive->cacheStart), length);
    *bytesRead = length;
    return 0;
  }
  return readFile(archive, out, position, length, bytesRead);
}
