// The archive layer of reading: the end record, the central directory read once into memory with its name
// table, entries, data positions and member spans, and reads at absolute file positions.
#include "zip_internal.h"

#include "fs/file.h"
#include "fs/file_disk.h"
#include "fs/fss.h"
#include "package_limits.h"
#include "pal/checked.h"
#include "pal/context.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"

#include <algorithm>
#include <cstring>
#include <span>

using namespace zip_format;

namespace {

constexpr const char *kCharsetKey = "DefaultCharacterSet";

// ---- The keyed hash of the name table (SipHash-1-3 over the names' units) ----------------------------------

struct HashKey {
  uint64_t k0;
  uint64_t k1;
};

// Drawn once per process from the system's random source; should that fail, from addresses that differ from
// run to run.
const HashKey &hashKey() {
  static const HashKey key = [] {
    HashKey k{};
    if (FileVeneer_randomBytes(&k, sizeof k) != 0) {
      static int anchor;
      k.k0 = reinterpret_cast<uintptr_t>(&anchor) * 0x9E3779B97F4A7C15ull;
      k.k1 = reinterpret_cast<uintptr_t>(&k) ^ 0xC2B2AE3D27D4EB4Full;
    }
    return k;
  }();
  return key;
}

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

uint64_t sipHash(const char16_t *units, size_t length) {
  const HashKey &k = hashKey();
  SipState s{k.k0 ^ 0x736f6d6570736575ull, k.k1 ^ 0x646f72616e646f6dull, k.k0 ^ 0x6c7967656e657261ull,
             k.k1 ^ 0x7465646279746573ull};
  size_t i = 0;
  for (; i + 4 <= length; i += 4)
    s.absorb(uint64_t(units[i]) | uint64_t(units[i + 1]) << 16 | uint64_t(units[i + 2]) << 32 |
             uint64_t(units[i + 3]) << 48);
  uint64_t last = uint64_t(length * 2) << 56;
  for (size_t j = 0; i + j < length; ++j) last |= uint64_t(units[i + j]) << (16 * j);
  s.absorb(last);
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// ---- Opening ------------------------------------------------------------------------------------------------

// The configured name encoding: "DefaultCharacterSet" when it names a known encoding, else windows-1252.
Uconv_Encoding configuredEncoding(WenaxContext *ctx) {
  Uconv_Encoding id = Uconv_Windows1252;
  if (ctx == nullptr || ctx->properties == nullptr) return id;
  pal::MemPtr<char16_t> name(Pal_Properties_getString(ctx, ctx->properties, kCharsetKey, nullptr));
  Uconv_Encoding found = Uconv_Windows1252;
  if (name && Uconv_checkEncoding(name.get(), &found) == 0) id = found;
  return id;
}

// The whole file in place when its file system hands it out whole, read from position 0 whatever the handle's
// position, which is put back. Only a read-only handle without a content check qualifies: the check sees
// every window the file lends.
const uint8_t *wholeFile(File *file, uint64_t length) {
  if (length == 0 || file->contentCheck != nullptr || file->context == nullptr) return nullptr;
  const Fss *fss = Fs_getFss(file->context, file->fssIndex);
  if (fss == nullptr || fss->readAll == nullptr) return nullptr;
  uint64_t position = 0;
  if (File_getPos(file, &position) != 0 || File_setPos(file, 0) != 0) return nullptr;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  long err = File_readAll(file, &data, &size);
  File_setPos(file, position);
  return err == 0 && data != nullptr && size == length ? data : nullptr;
}

// The bytes [position, position + length) of the file: in place in the image, or read into *owned.
long bytesAt(Zip_Archive *a, uint32_t position, uint32_t length, pal::MemPtr<uint8_t> *owned,
             std::span<const uint8_t> *out) {
  if (!pal::fits(position, length, a->fileLength)) return Zip_Err_Malformed;
  if (a->image != nullptr) {
    *out = std::span<const uint8_t>(a->image + position, length);
    return 0;
  }
  owned->reset(static_cast<uint8_t *>(Pal_Mem_malloc(length != 0 ? length : 1)));
  if (!*owned) return Zip_Err_NoMemory;
  size_t got = 0;
  long err = Zip_Archive_read(a, owned->get(), position, length, &got);
  if (err != 0) return err;
  if (got != length) return Zip_Err_Malformed;
  *out = std::span<const uint8_t>(owned->get(), length);
  return 0;
}

// Finds the end record and checks it against the file; fills the archive's positions and count, and lends the
// tail it read, in which the central directory often lies whole.
long readEndRecord(Zip_Archive *a, uint64_t length, pal::MemPtr<uint8_t> *tailBuffer, std::span<const uint8_t> *tail,
                   uint32_t *tailStart) {
  uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(length, kEndSearchWindow));
  *tailStart = static_cast<uint32_t>(length - window);
  long err = bytesAt(a, *tailStart, window, tailBuffer, tail);
  if (err != 0) return err;

  // The candidate nearest the end of the file is the only one considered: the first signature found going
  // backwards from the last place a whole record fits.
  std::span<const uint8_t> t = *tail;
  size_t at = SIZE_MAX;
  // memrchr finds each candidate first byte many bytes at a time.
  for (size_t limit = window - kEndRecordSize + 1; limit > 0;) {
    const void *hit = memrchr(t.data(), 0x50, limit);
    if (hit == nullptr) break;
    size_t p = static_cast<size_t>(static_cast<const uint8_t *>(hit) - t.data());
    if (t[p + 1] == 0x4B && t[p + 2] == 0x05 && t[p + 3] == 0x06) {
      at = p;
      break;
    }
    limit = p;
  }
  if (at == SIZE_MAX) return Zip_Err_NoEndRecord;
  pal::Cursor end(t.subspan(at), Zip_Err_Malformed);
  uint32_t signature = 0, centralSize = 0, centralOffset = 0;
  uint16_t disk = 0, centralDisk = 0, diskEntries = 0, totalEntries = 0, commentLength = 0;
  err = end.read(&signature, &disk, &centralDisk, &diskEntries, &totalEntries, &centralSize, &centralOffset,
                 &commentLength);
  if (err != 0) return err;
  uint64_t e = *tailStart + uint64_t{at};
  if (e + kEndRecordSize + commentLength > length) return Zip_Err_Malformed;

  uint32_t E = static_cast<uint32_t>(e);
  uint32_t S = E - centralSize;
  uint32_t D = S - centralOffset;
  if (totalEntries == 0) return Zip_Err_Malformed;
  if (!(D < S && S < E && E < length)) return Zip_Err_Malformed;
  // Every record takes at least its fixed part, so a count the directory cannot hold is refused before it
  // sizes the tables.
  if (uint64_t{totalEntries} * kCentralRecordSize > E - S) return Zip_Err_Malformed;
  a->entryCount = totalEntries;
  a->endRecordPosition = E;
  a->centralStart = S;
  a->displacement = D;
  return 0;
}

long makeHash(uint16_t count, Zip_Hash **out) {
  auto *hash = static_cast<Zip_Hash *>(Pal_Mem_calloc(1, sizeof(Zip_Hash)));
  if (hash == nullptr) return Zip_Err_NoMemory;
  uint32_t buckets = 1;
  while (buckets < count) buckets <<= 1;
  hash->bucketCount = buckets;
  hash->entryCount = count;
  hash->heads = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * buckets));
  hash->chain = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * std::max<uint16_t>(count, 1)));
  if (hash->heads == nullptr || hash->chain == nullptr) {
    Pal_Mem_free(hash->heads);
    Pal_Mem_free(hash->chain);
    Pal_Mem_free(hash);
    return Zip_Err_NoMemory;
  }
  std::fill(hash->heads, hash->heads + buckets, kHashNone);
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
void addToHash(Zip_Hash *hash, const char16_t *name, size_t length, uint16_t index) {
  uint32_t bucket = static_cast<uint32_t>(zip_internal::hashName(name, length)) & (hash->bucketCount - 1);
  hash->chain[index] = hash->heads[bucket];
  hash->heads[bucket] = index;
}

// The growing block of decoded names.
struct NameBlock {
  char16_t *units = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  ~NameBlock() { Pal_Mem_free(units); }

  long append(const char16_t *name, size_t length, uint32_t *start) {
    size_t need = 0;
    if (!pal::add(used, length + 1, &need) || need > UINT32_MAX) return Zip_Err_TooLarge;
    if (need > capacity) {
      size_t grown = std::max(need, capacity < 1024 ? size_t{1024} : capacity * 2);
      auto *bigger = static_cast<char16_t *>(Pal_Mem_realloc(units, grown * sizeof(char16_t)));
      if (bigger == nullptr) return Zip_Err_NoMemory;
      units = bigger;
      capacity = grown;
    }
    if (length != 0) std::memcpy(units + used, name, length * sizeof(char16_t));
    units[used + length] = 0;
    *start = static_cast<uint32_t>(used);
    used = need;
    return 0;
  }
};

// Decodes a record's name bytes up to their first zero byte.
long decodeName(Zip_Archive *a, std::span<const uint8_t> bytes, uint8_t hostSystem, uint16_t flags, char16_t **name) {
  const void *zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - bytes.data()) : bytes.size();
  Uconv_Encoding id = zip_internal::nameEncoding(a->encoding, hostSystem, flags);
  return Uconv_toUnicodeN(bytes.data(), length, name, id, a->context);
}

// Reads every central record once: keeps its fields and decoded name, the position of its local header, and
// hashes the name.
long scanCentralDirectory(Zip_Archive *a, std::span<const uint8_t> tail, uint32_t tailStart) {
  uint16_t count = a->entryCount;
  a->entries = static_cast<Zip_CentralEntry *>(Pal_Mem_calloc(count, sizeof(Zip_CentralEntry)));
  a->localHeaderOrder = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * count));
  if (a->entries == nullptr || a->localHeaderOrder == nullptr) return Zip_Err_NoMemory;
  long err = makeHash(count, &a->hash);
  if (err != 0) return err;

  // The directory in one piece: in the tail already read, in the image, or read now.
  pal::MemPtr<uint8_t> owned;
  std::span<const uint8_t> directory;
  uint32_t size = a->endRecordPosition - a->centralStart;
  if (a->centralStart >= tailStart) {
    directory = tail.subspan(a->centralStart - tailStart, size);
  } else if ((err = bytesAt(a, a->centralStart, size, &owned, &directory)) != 0) {
    return err;
  }
  pal::Cursor c(directory, Zip_Err_Malformed);
  NameBlock names;
  for (uint16_t i = 0; i < count; ++i) {
    Zip_CentralEntry &e = a->entries[i];
    e.recordPosition = a->centralStart + static_cast<uint32_t>(c.position());
    uint32_t signature = 0, externalAttributes = 0, localOffset = 0;
    uint16_t versionNeeded = 0, nameLength = 0, extraLength = 0, commentLength = 0, diskStart = 0, internal = 0;
    uint8_t versionMadeBy = 0;
    err = c.read(&signature, &versionMadeBy, &e.hostSystem, &versionNeeded, &e.flags, &e.method, &e.modTime,
                 &e.modDate, &e.crc32, &e.compressedSize, &e.uncompressedSize, &nameLength, &extraLength,
                 &commentLength, &diskStart, &internal, &externalAttributes, &localOffset);
    if (err != 0) return err;
    if (signature != kCentralSignature) return Zip_Err_Malformed;
    std::span<const uint8_t> nameBytes;
    if ((err = c.bytes(nameLength, &nameBytes)) != 0 || (err = c.skip(size_t{extraLength} + commentLength)) != 0)
      return err;
    char16_t *raw = nullptr;
    err = decodeName(a, nameBytes, e.hostSystem, e.flags, &raw);
    pal::MemPtr<char16_t> name(raw);
    if (err != 0) return err;
    size_t units = name ? ustrlen(name.get()) : 0;
    if ((err = names.append(name.get(), units, &e.nameStart)) != 0) return err;
    e.nameLength = static_cast<uint32_t>(units);
    addToHash(a->hash, name.get(), units, i);
    // A header at or past the central directory cannot be a member's; it is refused when opened, and
    // clamping it keeps it from shortening the spans of the others.
    e.localHeader = uint64_t{localOffset} + a->displacement;
    a->localHeaderOrder[i] = static_cast<uint32_t>(std::min<uint64_t>(e.localHeader, a->centralStart));
  }
  std::sort(a->localHeaderOrder, a->localHeaderOrder + count);
  a->names = names.units;
  names.units = nullptr;
  return 0;
}

// Reads straight from the file; the caller holds the mutex.
long readFile(Zip_Archive *archive, uint8_t *out, uint32_t position, size_t length, size_t *bytesRead) {
  *bytesRead = 0;
  long err = File_setPos(archive->file, position);
  if (err != 0) return err;
  // One read of the whole range where the file system can, so that the tail searched for the end record or
  // a large member costs one system call, not one per window.
  size_t got = 0;
  err = File_readBuffer(archive->file, out, length, &got);
  if (err != 0) return err;
  *bytesRead = got;
  return 0;
}

}  // namespace

namespace zip_internal {

uint64_t hashName(const char16_t *name, size_t length) { return sipHash(name, length); }

Uconv_Encoding nameEncoding(Uconv_Encoding configured, uint8_t hostSystem, uint16_t flags) {
  // Names the writer marks as UTF-8 are UTF-8 whatever the configured code page.
  if ((flags & kFlagUtf8Name) != 0) return Uconv_Utf8;
  if (configured == Uconv_Windows1252 || configured == Uconv_Latin1)
    return hostSystem == kHostNtfs ? Uconv_Windows1252 : Uconv_Windows437;
  if (configured == Uconv_ShiftJis || (configured >= Uconv_Windows437 && configured <= Uconv_PdfDoc)) return configured;
  return Uconv_Windows437;
}

long fillEntry(Zip_Archive *archive, Zip_Entry *entry, uint32_t index) {
  const Zip_CentralEntry &e = archive->entries[index];
  char16_t *name = static_cast<char16_t *>(Pal_Mem_malloc((size_t{e.nameLength} + 1) * sizeof(char16_t)));
  if (name == nullptr) return Zip_Err_NoMemory;
  std::memcpy(name, archive->names + e.nameStart, (size_t{e.nameLength} + 1) * sizeof(char16_t));
  Pal_Mem_free(entry->name);
  entry->name = name;
  entry->index = static_cast<int32_t>(index);
  entry->size = e.uncompressedSize;
  entry->deflated = e.method == kMethodDeflated;
  entry->encrypted = (e.flags & kFlagEncrypted) != 0;
  entry->crc32 = e.crc32;
  entry->compressedSize = e.compressedSize;
  entry->method = e.method;
  struct tm tm {};
  tm.tm_sec = 2 * (e.modTime & 0x1F);
  tm.tm_min = (e.modTime >> 5) & 0x3F;
  tm.tm_hour = e.modTime >> 11;
  tm.tm_mday = e.modDate & 0x1F;
  tm.tm_mon = ((e.modDate >> 5) & 0x0F) - 1;
  tm.tm_year = (e.modDate >> 9) + 80;
  tm.tm_isdst = -1;
  entry->modTime = Pal_mktime(&tm);
  return 0;
}

long resolveData(Zip_Archive *archive, uint32_t index, uint32_t *dataStart, uint32_t *spanEnd) {
  Zip_CentralEntry &record = archive->entries[index];
  bool encrypted = (record.flags & kFlagEncrypted) != 0;
  {
    pal::MutexGuard guard(&archive->mutex);
    if (!guard.locked()) return guard.error();
    if (record.dataResolved) {
      *dataStart = record.dataStart;
      *spanEnd = record.spanEnd;
      return encrypted ? Zip_Err_Encrypted : 0;
    }
  }
  // A member's room runs from its local header to the next one, or to the central directory; two members
  // sharing a header or data that runs into the next header overlap, as the members of a bomb do.
  uint64_t header = record.localHeader;
  if (header + kLocalHeaderSize > archive->centralStart) return Zip_Err_Malformed;
  const uint32_t *order = archive->localHeaderOrder;
  const uint32_t *orderEnd = order + archive->entryCount;
  const uint32_t *first = std::lower_bound(order, orderEnd, static_cast<uint32_t>(header));
  const uint32_t *after = std::upper_bound(first, orderEnd, static_cast<uint32_t>(header));
  if (after - first > 1) return Zip_Err_Malformed;
  uint64_t end = after != orderEnd ? *after : archive->centralStart;

  uint8_t bytes[kLocalHeaderSize];
  size_t got = 0;
  long err = Zip_Archive_read(archive, bytes, static_cast<uint32_t>(header), sizeof bytes, &got);
  if (err != 0) return err;
  pal::Cursor local(bytes, got, Zip_Err_Malformed);
  uint32_t signature = 0;
  uint16_t nameLength = 0, extraLength = 0;
  if ((err = local.u32(&signature)) != 0 || (err = local.seek(26)) != 0 ||
      (err = local.read(&nameLength, &extraLength)) != 0)
    return err;
  if (signature != kLocalSignature) return Zip_Err_Malformed;
  uint64_t data = header + kLocalHeaderSize + nameLength + extraLength;
  if (data + record.compressedSize > end) return Zip_Err_Malformed;
  *dataStart = static_cast<uint32_t>(data);
  *spanEnd = static_cast<uint32_t>(end);
  pal::MutexGuard guard(&archive->mutex);
  if (!guard.locked()) return guard.error();
  record.dataStart = *dataStart;
  record.spanEnd = *spanEnd;
  record.dataResolved = 1;
  return encrypted ? Zip_Err_Encrypted : 0;
}

void freeArchive(Zip_Archive *a) {
  if (a == nullptr) return;
  freeHash(a->hash);
  Pal_Mem_free(a->entries);
  Pal_Mem_free(a->names);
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
  a->maxInflatedBytes =
      static_cast<uint32_t>(package_limits::value(ctx, package_limits::kZipMaxInflatedBytes));

  uint64_t length = 0;
  err = File_getInfo(file, File_Info_ExpectedLength, &length);
  if (err != 0) return err;
  // Offsets are 32-bit: a longer file cannot be addressed.
  if (length > kMaxOffset) return Zip_Err_TooLarge;
  a->fileLength = static_cast<uint32_t>(length);
  if (length != 0) {
    if (length < kMinArchiveSize) return Zip_Err_Malformed;
    // A file longer than the end record's search window is looked at through its tail first, so that a
    // file without an end record is refused before the whole of it is read or mapped.
    bool tailFirst = length > kEndSearchWindow;
    if (!tailFirst) a->image = wholeFile(file, length);
    pal::MemPtr<uint8_t> tailBuffer;
    std::span<const uint8_t> tail;
    uint32_t tailStart = 0;
    err = readEndRecord(a, length, &tailBuffer, &tail, &tailStart);
    if (err == 0 && tailFirst) a->image = wholeFile(file, length);
    if (err == 0) err = scanCentralDirectory(a, tail, tailStart);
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
  if (index >= archive->entryCount || archive->entries == nullptr) return Zip_Err_Malformed;
  return zip_internal::fillEntry(archive, entry, index);
}

long Zip_Archive_getEntryByName(Zip_Archive *archive, const char16_t *name, Zip_Entry *entry) {
  if (archive == nullptr || name == nullptr || entry == nullptr) return Zip_Err_BadArgument;
  Zip_Hash *hash = archive->hash;
  if (hash == nullptr) return Zip_Err_NoEntry;
  size_t length = ustrlen(name);
  uint16_t index = hash->heads[zip_internal::hashName(name, length) & (hash->bucketCount - 1)];
  // Each index joins the table once, so a chain is never longer than the entry count.
  for (uint32_t steps = 0; index != kHashNone && steps < hash->entryCount; ++steps) {
    const Zip_CentralEntry &e = archive->entries[index];
    if (e.nameLength == length && std::memcmp(archive->names + e.nameStart, name, length * sizeof(char16_t)) == 0)
      return zip_internal::fillEntry(archive, entry, index);
    index = hash->chain[index];
  }
  return Zip_Err_NoEntry;
}

long Zip_Archive_getDataOffset(Zip_Archive *archive, const Zip_Entry *entry, uint32_t *offset, uint32_t *spanEnd) {
  if (archive == nullptr || entry == nullptr || offset == nullptr) return Zip_Err_BadArgument;
  *offset = 0;
  if (spanEnd != nullptr) *spanEnd = 0;
  if (entry->index < 0 || static_cast<uint32_t>(entry->index) >= archive->entryCount) return Zip_Err_Malformed;
  uint32_t start = 0, end = 0;
  long err = zip_internal::resolveData(archive, static_cast<uint32_t>(entry->index), &start, &end);
  if (err != 0 && err != Zip_Err_Encrypted) return err;
  *offset = start;
  if (spanEnd != nullptr) *spanEnd = end;
  return err;
}

long Zip_Archive_read(Zip_Archive *archive, void *buffer, uint32_t position, size_t length, size_t *bytesRead) {
  if (archive == nullptr || bytesRead == nullptr || (buffer == nullptr && length != 0)) return Zip_Err_BadArgument;
  *bytesRead = 0;
  if (position >= archive->fileLength) return 0;
  length = std::min<uint64_t>(length, archive->fileLength - position);
  auto *out = static_cast<uint8_t *>(buffer);
  // The image is read by every thread at once: it has no position to guard.
  if (archive->image != nullptr) {
    if (length != 0) std::memcpy(out, archive->image + position, length);
    *bytesRead = length;
    return 0;
  }
  pal::MutexGuard guard(&archive->mutex);
  if (!guard.locked()) return guard.error();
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
