// What the ZIP sources share: the record layouts of the format, the module's limits and the archive,
// handle and member records.
#pragma once

#include "package/zip.h"

#include "pal/thread.h"
#include "text/uconv.h"

#include <cstddef>
#include <cstdint>

struct ZLib;

// Sizes and signatures of the format and the module's buffer sizes; the resource limits are in
// package_limits.h.
namespace zip_format {
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralRecordSize = 46;
constexpr uint32_t kEndRecordSize = 22;
// A local header, a central record and an end record: nothing shorter holds a member.
constexpr uint64_t kMinArchiveSize = kLocalHeaderSize + kCentralRecordSize + kEndRecordSize;
// How far back from the end of the file the end record is looked for.
constexpr uint32_t kEndSearchWindow = 65535;
// Chunks of the file reads, of the compressed input fed to inflate and of a raw copy.
constexpr size_t kReadChunk = 4096;
constexpr size_t kInflateInputSize = 32768;
constexpr size_t kCopyChunk = 1024;
// Records of the central directory being written are allocated in steps of this many.
constexpr uint32_t kCenDirGrowth = 8;
// The end record counts entries in 16 bits; all sizes and offsets are 32-bit.
constexpr uint32_t kMaxEntries = 0xFFFF;
constexpr uint64_t kMaxOffset = 0xFFFFFFFF;
constexpr uint16_t kHashNone = 0xFFFF;
// Values written into every record.
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = 0x0317;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8Name = 0x0800;
constexpr uint8_t kHostNtfs = 11;
}  // namespace zip_format

// One central record of an archive open for reading, kept from the open on.
struct Zip_CentralEntry {
  uint32_t recordPosition;
  uint64_t localHeader;  // file position: the stored offset plus the displacement
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint32_t nameStart;   // in the archive's name block, UTF-16 units
  uint32_t nameLength;  // units, without the terminator
  uint32_t dataStart;   // once resolved: the first data byte and the end of the member's room
  uint32_t spanEnd;
  uint16_t flags;
  uint16_t method;
  uint16_t modTime;
  uint16_t modDate;
  uint8_t hostSystem;
  uint8_t dataResolved;
};

// Name table of an archive open for reading: chains of entry indices by a keyed hash of their names, which
// the table compares in memory. The key is drawn once per process, so that names made to collide under one
// hash cost no more than any others.
struct Zip_Hash {
  uint32_t bucketCount;  // a power of two
  uint16_t entryCount;
  uint16_t *heads;  // one per bucket, kHashNone when empty
  uint16_t *chain;  // one per entry: the next index in the same bucket, kHashNone at the end
};

// One record of the central directory being written.
struct Zip_CenDirEntry {
  char *name;  // UTF-8, owned
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint32_t localHeaderPosition;
  uint16_t method;
  uint16_t nameLength;  // bytes
  uint16_t flags;       // kFlagUtf8Name when the name is not plain ASCII
};

struct Zip_CenDirs {
  uint32_t count;
  uint32_t capacity;
  Zip_CenDirEntry *entries;
};

constexpr uint32_t Zip_Archive_Reading = 0x1;
constexpr uint32_t Zip_Archive_Writing = 0x2;

struct Zip_Archive {
  uint32_t flags;
  File *file;
  Pal_Mutex mutex;  // guards the file position and the writer state
  int32_t mutexMade;
  uint16_t entryCount;
  uint32_t displacement;  // bytes that precede the archive in the file
  uint32_t centralStart;  // computed from the end record's position
  uint32_t endRecordPosition;
  uint32_t fileLength;
  Zip_CentralEntry *entries;   // every central record, in directory order
  char16_t *names;             // their decoded names, each followed by a zero unit
  uint32_t *localHeaderOrder;  // every entry's local-header position, ascending: the members' spans
  Zip_Hash *hash;
  WenaxContext *context;
  Uconv_Encoding encoding;  // configured name encoding
  uint32_t maxInflatedBytes;
  // The whole file when its file system hands it out whole (a mapping or one read): every read is then a
  // copy from memory, and inflate takes its input in place.
  const uint8_t *image;
  // The last window read from the file otherwise: records and small reads near each other are served from it
  // rather than each costing the file system a seek and a read.
  uint8_t *cache;  // kReadChunk bytes, made with the first read
  uint32_t cacheStart;
  uint32_t cacheLength;
  // Writer.
  Zip_CenDirs *cenDirs;
  int32_t currentEntry;  // index in cenDirs of the member being written, -1 for none
  ZLib *deflateStream;
};

struct Zip_File {
  Zip_Archive *archive;
  Zip_Entry current;  // the directory iterator's entry; its name is freed with the handle
  int32_t iterator;
  int32_t entryCount;  // 0 when writing
};

struct Zip_Zipped_File {
  Zip_Archive *archive;
  Zip_Entry entry;
  uint32_t dataStart;
  uint32_t readPosition;
  uint32_t dataEnd;  // first byte past the member's compressed data
  ZLib *inflateStream;
  uint8_t *input;             // kInflateInputSize bytes, unless the archive's image is read in place
  const uint8_t *inputBytes;  // the compressed bytes of the last refill: input, or a span of the image
  uint32_t inputFilled;
  uint32_t inputUnconsumed;
  uint32_t produced;  // uncompressed bytes handed out since the start
  uint32_t crc;       // their CRC-32
  int32_t ended;      // the member's data or its deflate stream has ended
  long error;         // the first error of reading, returned until a rewind
};

namespace zip_internal {

// Fills entry from a central record, giving it a new copy of the record's name.
long fillEntry(Zip_Archive *archive, Zip_Entry *entry, uint32_t index);
// The keyed hash of a UTF-16 name of `length` units.
uint64_t hashName(const char16_t *name, size_t length);
// The code page a central record's name is decoded with.
Uconv_Encoding nameEncoding(Uconv_Encoding configured, uint8_t hostSystem, uint16_t flags);
// Resolves (once) where an entry's data begins and where its room ends; 17669 for an encrypted entry.
long resolveData(Zip_Archive *archive, uint32_t index, uint32_t *dataStart, uint32_t *spanEnd);
void freeArchive(Zip_Archive *archive);

}  // namespace zip_internal
