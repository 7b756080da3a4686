// Records of the compound-file module shared by its reading and writing halves: the document, directory
// entries, open streams, the sector layer with its tables and caches, and the file glue beneath it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "package/ole.h"
#include "pal/mem.h"

// Sizes the format and this module fix; the resource limits are in package_limits.h.
namespace ole_format {
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kDirectoryEntrySize = 128;
// A sector holds at least one directory entry and is read with one File API window.
constexpr uint32_t kMinSectorShift = 7;
constexpr uint32_t kMaxSectorShift = 12;
// Writing.
constexpr uint32_t kWriteSectorSize = 512;
constexpr uint32_t kWriteMiniSize = 64;
constexpr uint32_t kWriteCutoff = 4096;
constexpr uint32_t kWriteBuffer = 4096;
constexpr uint32_t kLinksPerSector = kWriteSectorSize / 4;
}  // namespace ole_format

// Owners that mark the sectors a chain has passed through, so that a chain which comes back to one of
// its own sectors is refused; entries use their index + 1.
constexpr uint32_t kOleOwnerDirectory = 0xFFFFFFF0;
constexpr uint32_t kOleOwnerMiniFat = 0xFFFFFFF1;
constexpr uint32_t kOleOwnerMiniStream = 0xFFFFFFF2;

// A growable array on the engine heap; zero-filled it is empty.
template <class T>
struct OleArray {
  T *items;
  uint32_t count;
  uint32_t capacity;

  // Room for n items, growing by doubling but to no more than most (where that holds n).
  bool reserve(uint64_t n, uint64_t most = UINT32_MAX) {
    if (n <= capacity) return true;
    if (n > UINT32_MAX) return false;
    uint64_t grown = capacity < 8 ? 8 : uint64_t(capacity) * 2;
    if (grown > most) grown = most;
    if (grown < n) grown = n;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    auto *bigger = static_cast<T *>(Pal_Mem_realloc(items, size_t(grown) * sizeof(T)));
    if (bigger == nullptr) return false;
    items = bigger;
    capacity = uint32_t(grown);
    return true;
  }
  bool push(const T &value) {
    if (!reserve(uint64_t(count) + 1)) return false;
    items[count++] = value;
    return true;
  }
  void release() {
    Pal_Mem_free(items);
    items = nullptr;
    count = capacity = 0;
  }
};

// One record of the sector table or the mini-sector table.
struct Ole_pageRecord {
  uint32_t next;    // the allocation-table link; Ole_Sector_Fat while not known
  int32_t done;     // reading: a table sector copied or a mini-stream sector split; writing: in use
  uint32_t owner;   // the chain that first passed through this sector, 0 for none
  uint32_t length;  // bytes of cached data (short only at the end of the file)
  uint8_t *data;    // cached data, or NULL
};

// The sector manager of one document.
struct Ole_depot {
  File *file;
  int32_t randomAccess;
  int32_t bigEndian;
  int32_t writing;
  // Writing: set once sync has laid the document out, with what that sync answered; the layout is on file
  // and nothing more may be added to it.
  int32_t synced;
  long syncResult;
  // FAT sector numbers in DIFAT (reading) or allocation (writing) order, and which have been copied.
  OleArray<uint32_t> fatSectors;
  OleArray<uint8_t> fatCopied;
  // Writing: the File API window being filled, where it lies, and where the file stands.
  uint8_t *writeBuffer;
  uint64_t writePosition;
  uint32_t writeFilled;
  uint64_t writeCapacity;
  uint64_t filePosition;
  int32_t filePositionKnown;
  // The sector buffer lent first; later ones are allocated. With random access it keeps the last sector
  // read into it, which serves the next read of that sector without going to the file.
  uint8_t *scratch;
  int32_t scratchInUse;
  uint32_t scratchSector;
  uint32_t scratchLength;
  OleArray<Ole_pageRecord> table;
  uint32_t sectorSize;
  uint32_t cutoff;
  uint64_t headerSize;
  OleArray<Ole_pageRecord> miniTable;
  uint32_t miniSize;
  uint32_t firstFat;
  uint32_t firstMiniFat;
  uint32_t miniFatCount;
  uint32_t firstMiniStream;
  uint32_t firstDirectory;
  // Reading: the chains of the mini FAT and of the mini stream as far as resolved, which mini-FAT sectors
  // have been copied, and the blocks that hold split mini-stream sectors.
  OleArray<uint32_t> miniFatChain;
  OleArray<uint8_t> miniFatCopied;
  OleArray<uint32_t> miniStreamChain;
  OleArray<uint8_t *> miniBlocks;
  // Sectors the file can hold: no table, chain or count read from the file goes beyond it.
  uint64_t fileSectors;
  // Reading a file whose system hands it out whole: its bytes, which sectors are read from in place.
  const uint8_t *image;
  uint64_t imageLength;
  // Counts the sectors taken for a table's own use (marked done), which no stream may view from then on.
  uint32_t consumed;
};

// One directory entry.
struct Ole_ppsentry {
  int32_t index;
  char16_t name[33];
  int32_t type;
  int32_t parent;
  uint32_t start;
  uint32_t pageCount;
  // The sector (or mini sector) of each page, resolved as far as it has been needed.
  OleArray<uint32_t> chain;
  int32_t regular;
  uint32_t pageSize;
  uint32_t size;
  int32_t tooLarge;  // reading: a stream of 4 GiB or more, which is refused
  Ole_ppsentry *next;
  uint8_t *pending;  // writing: a small stream's data until it reaches the cutoff
  uint8_t classId[16];
  // Writing: the entry's place in its storage's tree.
  uint32_t left;
  uint32_t right;
  uint32_t child;
  uint8_t colour;  // 0 red, 1 black
};

struct Ole_stream {
  Ole_docFile *doc;
  int32_t entryIndex;
  uint32_t position;
  Ole_ppsentry *entry;
  Ole_stream *next;
  // The sectors the last view checked, in the file's image: stream bytes windowStart up to windowEnd lie
  // at window, for as long as the depot has taken no further sector for a table (windowConsumed).
  const uint8_t *window;
  uint32_t windowStart;
  uint32_t windowEnd;
  uint32_t windowConsumed;
};

struct Ole_docFile {
  File *file;
  int32_t ownsFile;
  uint16_t minorVersion;
  uint16_t majorVersion;
  int32_t bigEndian;
  Ole_ppsentry *entries;  // reading: by index ascending; writing: newest first
  Ole_stream *streams;    // newest first
  Ole_depot *depot;
  OleArray<Ole_ppsentry *> byIndex;  // entry by index, NULL where none was taken
  // A document that the readers of one handle share (Ole_docFile_openShared): how many hold it now, and
  // whether the handle still keeps it.
  int32_t shared;
  uint32_t users;
  int32_t keptByFile;
};

// Documents and entries.
long Ole_instance_create(Ole_docFile **doc);
void Ole_instance_destroy(Ole_docFile **doc);
long Ole_ppschain_load(Ole_docFile *doc);
void Ole_ppschain_destroy(Ole_docFile *doc);
long Ole_ppschain_display(Ole_docFile *doc);
long Ole_ppsentry_getPpsPointer(Ole_docFile *doc, int32_t index, Ole_ppsentry **entry);
// The sector (or mini sector) that holds the byte at offset; Ole_Sector_End beyond the entry's pages.
long Ole_ppsentry_readPage(Ole_ppsentry *entry, Ole_depot *depot, uint32_t offset, uint32_t *sector);
void Ole_ppsentry_free(Ole_ppsentry *entry);

// The sector layer.
long Ole_depot_create(Ole_depot **depot, File *file, uint32_t cutoff, uint32_t sectorSize, uint32_t miniSize,
                      const uint32_t *headerDifat, uint32_t fatCount, uint64_t headerSize, uint32_t firstDirectory,
                      uint32_t firstMiniFat, uint32_t firstDifat, uint32_t difatCount, int32_t bigEndian);
long Ole_depot_destroy(Ole_depot **depot);
long Ole_depot_readBigPage(Ole_depot *depot, uint32_t number, uint8_t **data, uint32_t *length);
long Ole_depot_readLittlePage(Ole_depot *depot, uint32_t number, uint8_t **data, uint32_t *length);
long Ole_depot_releaseBigPage(Ole_depot *depot, uint32_t number, uint8_t **data);
long Ole_depot_releaseLittlePage(Ole_depot *depot, uint32_t number, uint8_t **data);
long Ole_depot_readBigPageNext(Ole_depot *depot, uint32_t *number);
long Ole_depot_readLittlePageNext(Ole_depot *depot, uint32_t *number);
long Ole_depot_setLittlePageDepot(Ole_depot *depot, uint32_t sector);
void Ole_depot_debug(Ole_depot *depot);
// The most pages a chain of regular or mini sectors can have in this file.
uint64_t Ole_depot_pageLimit(const Ole_depot *depot, int regular);
// Marks the sector (or mini sector) as passed by a chain; Ole_Err_BadSector when any chain passed it before:
// a sector belongs to one chain, so chains that loop, share sectors or run into each other are refused and
// reading every stream costs at most the file's sectors.
long Ole_depot_claim(Ole_depot *depot, int regular, uint32_t number, uint32_t owner);
// The k-th sector of the mini stream's chain, which is also the root entry's chain.
long Ole_depot_miniStreamSector(Ole_depot *depot, uint64_t k, uint32_t *sector);
// Copies `length` bytes that start `into` bytes inside sector `first` and run on through the sectors after it
// (the caller has checked that the chain holds them in this order) straight into out, with one read of the
// file or one copy from its image. Ole_Err_SectorCut when the file ends before them, Ole_Err_SectorConsumed
// for a table or mini-stream sector, 0 when copied; on failure out may hold part of the bytes.
long Ole_depot_readRun(Ole_depot *depot, uint32_t first, uint32_t count, uint32_t into, uint32_t length, uint8_t *out);
// The same run where it lies in the file's image, for reading in place: 0 with *data at its first byte, or
// the error the copy would give (Ole_Err_SectorUnknown also when the file has no image), *data null.
long Ole_depot_viewRun(Ole_depot *depot, uint32_t first, uint32_t count, uint32_t into, uint32_t length,
                       const uint8_t **data);
// Hands back a pending write window.
long Ole_depot_flushWrite(Ole_depot *depot);

// The file glue.
long Ole_fs_open(Ole_docFile *doc, const Url *url, WenaxContext *ctx);
long Ole_fs_close(Ole_docFile *doc);
long Ole_fs_read(File *file, void *buffer, size_t length, size_t *read);
long Ole_fs_seek(File *file, int64_t offset, int whence);
long Ole_fs_rewind(File *file);
long Ole_fs_tell(File *file, uint64_t *position);
long Ole_fs_randomAccess(File *file, int32_t *flag);
long Ole_fs_length(File *file, uint64_t *size);
long Ole_io_readBlock(File *file, void *buffer, uint64_t position, size_t length);

// Writing helpers.
long bigChain_addPage(Ole_depot *depot, uint32_t previous, uint32_t *added);
long ppsBigChain_writeBlock(Ole_depot *depot, Ole_ppsentry *entry, uint32_t offset, const uint8_t *data,
                            uint32_t length);
long io_writeBlock(Ole_depot *depot, const uint8_t *data, uint64_t position, size_t length);
int32_t comparePpsNames(const char16_t *a, const char16_t *b);

// A position divided by a page or sector size, and its remainder: a shift and a mask for the powers of two
// that files use, since these run for every record a reader views.
// (The power-of-two test is spelled out: std::has_single_bit becomes a library call for a population count
// on processors the build does not assume to have the instruction.)
inline bool olePowerOfTwo(uint32_t size) { return size != 0 && (size & (size - 1)) == 0; }
inline uint32_t oleDivide(uint32_t n, uint32_t size) {
  return olePowerOfTwo(size) ? n >> std::countr_zero(size) : n / size;
}
inline uint32_t oleRemainder(uint32_t n, uint32_t size) { return olePowerOfTwo(size) ? n & (size - 1) : n % size; }

// Whether data lies inside the whole-file image (and so is neither freed nor copied).
inline bool oleInImage(const Ole_depot *d, const uint8_t *data) {
  return d->image != nullptr && data >= d->image && data < d->image + d->imageLength;
}
