// The compound-file sector layer: sector numbers to file positions, the FAT and mini FAT read a table
// sector at a time as chains need them, sectors cached while lent, mini-stream sectors split into mini
// sectors that stay cached, and forward-only files read without going back.
#include <cstdio>
#include <cstring>

#include "fs/file.h"
#include "fs/fss.h"
#include "ole_internal.h"
#include "package_limits.h"
#include "pal/checked.h"
#include "pal/cursor.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

constexpr Ole_pageRecord kUnknownRecord = {Ole_Sector_Fat, 0, 0, 0, nullptr};

// Grows a table so that it holds record n, within the limit; false without memory. The table never holds
// more than limit records (the sectors the file can hold), so it grows to no more room than that: a table
// of a file whose FAT lies at its end reaches the limit in a few steps, and doubling past it would only
// clear room no sector can use.
bool coverRecord(OleArray<Ole_pageRecord> &table, uint64_t n, uint64_t limit) {
  if (n < table.count) return true;
  if (!table.reserve(n + 1, limit)) return false;
  while (table.count <= n) table.items[table.count++] = kUnknownRecord;
  return true;
}

uint32_t miniPerSector(const Ole_depot *d) { return d->sectorSize / d->miniSize; }

uint64_t miniLimit(const Ole_depot *d) { return d->fileSectors * miniPerSector(d); }

pal::Endian endianOf(const Ole_depot *d) { return d->bigEndian ? pal::Endian::Big : pal::Endian::Little; }

// Frees cached data, or gives the scratch buffer back; data in the file's image is only forgotten.
void freeData(Ole_depot *d, uint8_t *data) {
  if (data == nullptr || oleInImage(d, data)) return;
  if (data == d->scratch) {
    d->scratchInUse = 0;
  } else {
    Pal_Mem_free(data);
  }
}

uint8_t *sectorBuffer(Ole_depot *d) {
  if (d->randomAccess && !d->scratchInUse) {
    d->scratchInUse = 1;
    return d->scratch;
  }
  return static_cast<uint8_t *>(Pal_Mem_malloc(d->sectorSize));
}

// Sector n in place in the file's image, as far as the file holds it.
long readFromImage(Ole_depot *d, uint32_t n, uint8_t **data, uint32_t *length) {
  uint64_t at = d->headerSize + uint64_t(n) * d->sectorSize;
  uint64_t held = at < d->imageLength ? d->imageLength - at : 0;
  uint32_t got = uint32_t(held < d->sectorSize ? held : d->sectorSize);
  if (got < d->sectorSize && length == nullptr) return Ole_Err_SectorCut;
  Ole_pageRecord &r = d->table.items[n];
  r.data = const_cast<uint8_t *>(d->image + (at < d->imageLength ? at : d->imageLength - 1));
  r.length = got;
  *data = r.data;
  if (length != nullptr) *length = got;
  return 0;
}

// Reads sector n from the file into the cache of its record (random access: one positioned read).
long readRandom(Ole_depot *d, uint32_t n, uint8_t **data, uint32_t *length) {
  if (d->image != nullptr) return readFromImage(d, n, data, length);
  size_t got = 0;
  uint8_t *buffer = nullptr;
  if (!d->scratchInUse && d->scratchSector == n) {
    d->scratchInUse = 1;
    buffer = d->scratch;
    got = d->scratchLength;
    if (got < d->sectorSize && length == nullptr) {
      d->scratchInUse = 0;
      return Ole_Err_SectorCut;
    }
  } else {
    buffer = sectorBuffer(d);
    if (buffer == nullptr) return Ole_Err_NoMemory;
    if (buffer == d->scratch) d->scratchSector = Ole_Sector_Free;
    long err = File_setPos(d->file, d->headerSize + uint64_t(n) * d->sectorSize);
    if (err == 0) err = Ole_fs_read(d->file, buffer, d->sectorSize, &got);
    if (err == Ole_Err_FileShort) err = length != nullptr ? 0 : Ole_Err_SectorCut;
    if (err != 0) {
      freeData(d, buffer);
      return err;
    }
    if (buffer == d->scratch) {
      d->scratchSector = n;
      d->scratchLength = uint32_t(got);
    }
  }
  Ole_pageRecord &r = d->table.items[n];
  r.data = buffer;
  r.length = uint32_t(got);
  *data = buffer;
  if (length != nullptr) *length = r.length;
  return 0;
}

// Reads one whole sector from the current position into a new buffer, kept in record m.
long readForwardOne(Ole_depot *d, uint32_t m, uint32_t *got) {
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(d->sectorSize));
  if (buffer == nullptr) return Ole_Err_NoMemory;
  size_t n = 0;
  long err = Ole_fs_read(d->file, buffer, d->sectorSize, &n);
  if (err != 0 && err != Ole_Err_FileShort) {
    Pal_Mem_free(buffer);
    return err;
  }
  if (!coverRecord(d->table, m, d->fileSectors)) {
    Pal_Mem_free(buffer);
    return Ole_Err_NoMemory;
  }
  Ole_pageRecord &r = d->table.items[m];
  if (r.data != nullptr) {
    Pal_Mem_free(buffer);
  } else {
    r.data = buffer;
    r.length = uint32_t(n);
  }
  *got = uint32_t(n);
  return 0;
}

// A file that cannot seek: every sector passed on the way to n is read and kept.
long readForward(Ole_depot *d, uint32_t n, uint8_t **data, uint32_t *length) {
  if (d->table.items == nullptr) return Ole_Err_NoTableYet;
  uint64_t position = 0;
  long err = Ole_fs_tell(d->file, &position);
  if (err != 0) return err;
  uint64_t target = d->headerSize + uint64_t(n) * d->sectorSize;
  if (position > target) return Ole_Err_Backwards;
  uint64_t into = (position - d->headerSize) % d->sectorSize;
  if (into != 0) {
    uint32_t skip = uint32_t(d->sectorSize - into);
    uint8_t drop[1 << ole_format::kMaxSectorShift];
    size_t got = 0;
    err = Ole_fs_read(d->file, drop, skip, &got);
    char line[64];
    usnprintfchar(line, sizeof line, "OLE: Potential leak of %u bytes\n", unsigned(got));
    Pal_fputs(line, stderr);
    if (err == Ole_Err_FileShort) return Ole_Err_SectorCut;
    if (err != 0) return err;
    position += got;
  }
  for (uint64_t m = (position - d->headerSize) / d->sectorSize; m <= n; ++m) {
    uint32_t got = 0;
    err = readForwardOne(d, uint32_t(m), &got);
    if (err != 0) return err;
    if (got < d->sectorSize && m < n) return Ole_Err_SectorCut;
  }
  Ole_pageRecord &r = d->table.items[n];
  if (r.length < d->sectorSize && length == nullptr) return Ole_Err_SectorCut;
  *data = r.data;
  if (length != nullptr) *length = r.length;
  return 0;
}

// Sector n as cached, or read now; no look-up of its link and no check of the done flag.
long readBigPageNoCheck(Ole_depot *d, uint32_t n, uint8_t **data, uint32_t *length) {
  *data = nullptr;
  if (length != nullptr) *length = 0;
  if (n >= d->table.count) return Ole_Err_SectorUnknown;
  Ole_pageRecord &r = d->table.items[n];
  if (r.data != nullptr) {
    if (r.length < d->sectorSize && length == nullptr) return Ole_Err_SectorCut;
    *data = r.data;
    if (length != nullptr) *length = r.length;
    return 0;
  }
  return d->randomAccess ? readRandom(d, n, data, length) : readForward(d, n, data, length);
}

// Drops a sector from the cache, whatever the access mode.
void dropCached(Ole_depot *d, uint32_t n) {
  Ole_pageRecord &r = d->table.items[n];
  freeData(d, r.data);
  r.data = nullptr;
  r.length = 0;
}

// Copies the links of one allocation-table sector into a table at base, leaving free and table-sector
// links not known; entries beyond the limit describe sectors the file cannot hold.
long extractPageTableEntries(Ole_depot *d, uint32_t sector, OleArray<Ole_pageRecord> &table, uint64_t base,
                             uint64_t limit) {
  uint8_t *data = nullptr;
  uint32_t length = 0;
  long err = readBigPageNoCheck(d, sector, &data, &length);
  if (err != 0) return err;
  uint32_t perSector = d->sectorSize / 4;
  // A sector cut short by the end of the file gives the links it holds.
  pal::Cursor links(data, length, Ole_Err_SectorCut, endianOf(d));
  uint32_t present = uint32_t(links.remaining() / 4);
  for (uint32_t j = 0; j < perSector && j < present; ++j) {
    uint64_t at = base + j;
    if (at >= limit) break;
    uint32_t link = 0;
    if (links.u32(&link) != 0) break;
    if (link == Ole_Sector_Free || link == Ole_Sector_Fat) continue;
    if (!coverRecord(table, at, limit)) {
      dropCached(d, sector);
      return Ole_Err_NoMemory;
    }
    table.items[at].next = link;
  }
  dropCached(d, sector);
  d->table.items[sector].done = 1;
  ++d->consumed;
  if (d->scratchSector == sector) d->scratchSector = Ole_Sector_Free;
  if (present < perSector) return Ole_Err_SectorCut;
  return 0;
}

// The mini-FAT chain as far as its k-th sector, each sector copied as it is passed.
long walkMiniFat(Ole_depot *d, uint64_t k) {
  uint32_t perSector = d->sectorSize / 4;
  uint64_t limit = miniLimit(d);
  if (d->miniFatChain.count == 0) {
    uint32_t first = d->firstMiniFat;
    if (first >= Ole_Sector_Fat || first >= d->table.count) return Ole_Err_BadSector;
    if (!d->miniFatChain.reserve(1) || !d->miniFatCopied.reserve(1)) return Ole_Err_NoMemory;
    long err = Ole_depot_claim(d, 1, first, kOleOwnerMiniFat);
    if (err != 0) return err;
    d->miniFatChain.push(first);
    d->miniFatCopied.push(0);
  }
  for (uint32_t i = 0; i <= k; ++i) {
    if (i == d->miniFatChain.count) {
      uint32_t next = d->miniFatChain.items[i - 1];
      long err = Ole_depot_readBigPageNext(d, &next);
      if (err != 0) return err;
      if (next >= Ole_Sector_Fat || next >= d->fileSectors) return Ole_Err_BadSector;
      if (!d->miniFatChain.reserve(uint64_t(i) + 1) || !d->miniFatCopied.reserve(uint64_t(i) + 1))
        return Ole_Err_NoMemory;
      err = Ole_depot_claim(d, 1, next, kOleOwnerMiniFat);
      if (err != 0) return err;
      d->miniFatChain.push(next);
      d->miniFatCopied.push(0);
    }
    if (!d->miniFatCopied.items[i]) {
      long err = extractPageTableEntries(d, d->miniFatChain.items[i], d->miniTable, uint64_t(i) * perSector, limit);
      d->miniFatCopied.items[i] = 1;
      if (err != 0 && err != Ole_Err_SectorCut) return err;
    }
  }
  return 0;
}

// The link of sector (or mini sector) n, reading the table sector that holds it when needed.
long loadPageInfo(Ole_depot *d, int regular, uint32_t n, uint32_t *link) {
  if (n >= Ole_Sector_Fat) return Ole_Err_BadSector;
  uint32_t perSector = d->sectorSize / 4;
  uint64_t k = oleDivide(n, perSector);
  OleArray<Ole_pageRecord> *table = &d->table;
  if (regular) {
    if (k >= d->fatSectors.count) return Ole_Err_BadSector;
    if (!d->fatCopied.items[k]) {
      d->fatCopied.items[k] = 1;
      long err = extractPageTableEntries(d, d->fatSectors.items[k], d->table, k * perSector, d->fileSectors);
      if (err != 0 && err != Ole_Err_SectorCut) return err;
    }
  } else {
    if (d->firstMiniFat == Ole_Sector_End) return Ole_Err_NoMiniFat;
    if (n >= miniLimit(d)) return Ole_Err_SectorUnknown;
    if (k >= d->miniFatChain.count || !d->miniFatCopied.items[k]) {
      long err = walkMiniFat(d, k);
      if (err != 0) return err;
    }
    table = &d->miniTable;
  }
  if (n >= table->count || table->items[n].next == Ole_Sector_Fat) return Ole_Err_SectorUnknown;
  *link = table->items[n].next;
  return 0;
}

}  // namespace

long Ole_depot_miniStreamSector(Ole_depot *d, uint64_t k, uint32_t *sector) {
  if (d->miniStreamChain.count == 0) {
    uint32_t first = d->firstMiniStream;
    if (first >= Ole_Sector_Fat) return Ole_Err_MiniChainShort;
    if (!d->miniStreamChain.reserve(1)) return Ole_Err_NoMemory;
    long err = Ole_depot_claim(d, 1, first, kOleOwnerMiniStream);
    if (err != 0) return err;
    d->miniStreamChain.push(first);
  }
  while (d->miniStreamChain.count <= k) {
    uint32_t next = d->miniStreamChain.items[d->miniStreamChain.count - 1];
    long err = Ole_depot_readBigPageNext(d, &next);
    if (err != 0) return err;
    if (next >= Ole_Sector_Fat) return Ole_Err_MiniChainShort;
    if (!d->miniStreamChain.reserve(uint64_t(d->miniStreamChain.count) + 1)) return Ole_Err_NoMemory;
    err = Ole_depot_claim(d, 1, next, kOleOwnerMiniStream);
    if (err != 0) return err;
    d->miniStreamChain.push(next);
  }
  *sector = d->miniStreamChain.items[k];
  return 0;
}

namespace {

void freeDepot(Ole_depot *d) {
  for (uint32_t i = 0; i < d->table.count; ++i) freeData(d, d->table.items[i].data);
  for (uint32_t i = 0; i < d->miniBlocks.count; ++i) Pal_Mem_free(d->miniBlocks.items[i]);
  d->table.release();
  d->miniTable.release();
  d->miniBlocks.release();
  d->fatSectors.release();
  d->fatCopied.release();
  d->miniFatChain.release();
  d->miniFatCopied.release();
  d->miniStreamChain.release();
  Pal_Mem_free(d->scratch);
  Pal_Mem_free(d);
}

// The FAT sector numbers: those of the header, then those of the DIFAT chain.
long gatherFatSectors(Ole_depot *d, const uint32_t *headerDifat, uint32_t fatCount, uint32_t firstDifat,
                      uint32_t difatCount) {
  uint32_t fromHeader = fatCount < ole_format::kHeaderDifatEntries ? fatCount : ole_format::kHeaderDifatEntries;
  if (!d->fatSectors.reserve(fromHeader)) return Ole_Err_NoMemory;
  for (uint32_t i = 0; i < fromHeader; ++i) d->fatSectors.items[d->fatSectors.count++] = headerDifat[i];
  if (fatCount <= ole_format::kHeaderDifatEntries) return 0;
  if (difatCount == 0) return Ole_Err_NoDifat;
  // Each DIFAT sector is a real sector of the file: a count beyond them is refused before any loop.
  if (difatCount > d->fileSectors) return Ole_Err_DifatLength;
  uint32_t perSector = d->sectorSize / 4;
  pal::MemPtr<uint8_t> buffer(static_cast<uint8_t *>(Pal_Mem_malloc(d->sectorSize)));
  if (!buffer) return Ole_Err_NoMemory;
  uint32_t sector = firstDifat;
  uint32_t read = 0;
  while (read < difatCount && sector < Ole_Sector_Difat) {
    if (!d->randomAccess) return Ole_Err_NoTableYet;
    // A sector past the end of the file reads short, whatever the file system makes of the seek.
    if (sector >= d->fileSectors) return Ole_Err_BlockShort;
    uint64_t at = d->headerSize + uint64_t(sector) * d->sectorSize;
    long err = 0;
    if (d->image != nullptr) {
      if (!pal::fits(at, d->sectorSize, d->imageLength)) return Ole_Err_BlockShort;
      std::memcpy(buffer.get(), d->image + at, d->sectorSize);
    } else {
      err = Ole_io_readBlock(d->file, buffer.get(), at, d->sectorSize);
    }
    if (err != 0) return err;
    ++read;
    pal::Cursor links(buffer.get(), d->sectorSize, Ole_Err_DifatLength, endianOf(d));
    for (uint32_t j = 0; j + 1 < perSector && d->fatSectors.count < fatCount; ++j) {
      uint32_t fat = 0;
      if ((err = links.peekAt(4 * size_t(j), &fat)) != 0) return err;
      if (!d->fatSectors.push(fat)) return Ole_Err_NoMemory;
    }
    if ((err = links.peekAt(4 * size_t(perSector - 1), &sector)) != 0) return err;
  }
  if (read != difatCount || sector < Ole_Sector_Difat || d->fatSectors.count < fatCount) return Ole_Err_DifatLength;
  return 0;
}

// The whole file in place when its file system hands it out whole (a mapping or one read), so that sectors
// are read from memory. Only a file read without a content check qualifies: the check sees every window.
void takeImage(Ole_depot *d) {
  File *file = d->file;
  if (!d->randomAccess || file->contentCheck != nullptr || file->context == nullptr) return;
  const Fss *fss = Fs_getFss(file->context, file->fssIndex);
  if (fss == nullptr || fss->readAll == nullptr) return;
  // The image is the file from its first byte, whatever the handle's position, which is put back.
  uint64_t position = 0;
  if (Ole_fs_tell(file, &position) != 0 || File_setPos(file, 0) != 0) return;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  if (File_readAll(file, &data, &size) == 0 && data != nullptr && size != 0) {
    d->image = data;
    d->imageLength = size;
  }
  File_setPos(file, position);
}

}  // namespace

uint64_t Ole_depot_pageLimit(const Ole_depot *depot, int regular) {
  return regular ? depot->fileSectors : miniLimit(depot);
}

long Ole_depot_claim(Ole_depot *depot, int regular, uint32_t number, uint32_t owner) {
  OleArray<Ole_pageRecord> &table = regular ? depot->table : depot->miniTable;
  if (number >= Ole_Sector_Fat || number >= Ole_depot_pageLimit(depot, regular)) return 0;
  if (!coverRecord(table, number, Ole_depot_pageLimit(depot, regular))) return Ole_Err_NoMemory;
  Ole_pageRecord &r = table.items[number];
  if (r.owner != 0) return Ole_Err_BadSector;
  r.owner = owner;
  return 0;
}

long Ole_depot_create(Ole_depot **out, File *file, uint32_t cutoff, uint32_t sectorSize, uint32_t miniSize,
                      const uint32_t *headerDifat, uint32_t fatCount, uint64_t headerSize, uint32_t firstDirectory,
                      uint32_t firstMiniFat, uint32_t firstDifat, uint32_t difatCount, int32_t bigEndian) {
  *out = nullptr;
  auto *d = static_cast<Ole_depot *>(Pal_Mem_calloc(1, sizeof(Ole_depot)));
  if (d == nullptr) return Ole_Err_NoMemory;
  d->file = file;
  d->bigEndian = bigEndian;
  d->sectorSize = sectorSize;
  d->miniSize = miniSize;
  d->cutoff = cutoff;
  d->headerSize = headerSize;
  d->firstDirectory = firstDirectory;
  d->firstMiniFat = firstMiniFat;
  d->firstMiniStream = Ole_Sector_End;
  d->firstFat = Ole_Sector_End;
  d->scratchSector = Ole_Sector_Free;
  d->scratch = static_cast<uint8_t *>(Pal_Mem_malloc(sectorSize));
  if (d->scratch == nullptr) {
    freeDepot(d);
    return Ole_Err_NoMemory;
  }
  long err = Ole_fs_randomAccess(file, &d->randomAccess);
  uint64_t position = 0;
  if (err == 0) err = Ole_fs_tell(file, &position);
  if (err == 0 && position != headerSize) err = Ole_Err_HeaderPosition;
  if (err != 0) {
    freeDepot(d);
    return err;
  }
  takeImage(d);
  uint64_t size = 0;
  bool sized = Ole_fs_length(file, &size) == 0;
  if (sized) {
    d->fileSectors = size > headerSize ? (size - headerSize + sectorSize - 1) / sectorSize : 0;
  } else {
    d->fileSectors = package_limits::value(file->context, package_limits::kOleSectorsOfUnsizedFile);
  }

  err = gatherFatSectors(d, headerDifat, fatCount, firstDifat, difatCount);
  // Every FAT sector must lie whole inside the file; the highest sizes the table.
  uint32_t highest = 0;
  for (uint32_t i = 0; err == 0 && i < d->fatSectors.count; ++i) {
    uint32_t f = d->fatSectors.items[i];
    if (f >= Ole_Sector_Fat || f >= d->fileSectors)
      err = Ole_Err_BadSector;
    else if (sized && headerSize + (uint64_t(f) + 1) * sectorSize > size)
      err = Ole_Err_SectorCut;
    if (f > highest) highest = f;
  }
  if (err == 0 && d->fatSectors.count != 0) {
    if (!coverRecord(d->table, highest, d->fileSectors) || !d->fatCopied.reserve(d->fatSectors.count))
      err = Ole_Err_NoMemory;
  }
  if (err == 0) {
    // The FAT sectors chained in DIFAT order: the FAT is itself a chain.
    d->fatCopied.count = d->fatSectors.count;
    if (d->fatCopied.count != 0) std::memset(d->fatCopied.items, 0, d->fatCopied.count);
    for (uint32_t i = 0; i < d->fatSectors.count; ++i) {
      uint32_t f = d->fatSectors.items[i];
      d->table.items[f].next = i + 1 < d->fatSectors.count ? d->fatSectors.items[i + 1] : Ole_Sector_End;
    }
    if (d->fatSectors.count != 0) d->firstFat = d->fatSectors.items[0];
  }
  if (err == 0 && (firstMiniFat == Ole_Sector_Fat || firstMiniFat == Ole_Sector_Free)) err = Ole_Err_BadSector;
  if (err == 0 && firstMiniFat != Ole_Sector_End) {
    if (firstMiniFat >= d->fileSectors)
      err = Ole_Err_BadSector;
    else if (!coverRecord(d->table, firstMiniFat, d->fileSectors))
      err = Ole_Err_NoMemory;
  }
  if (err == 0) {
    if (firstDirectory >= Ole_Sector_Fat || firstDirectory >= d->fileSectors)
      err = Ole_Err_BadSector;
    else if (!coverRecord(d->table, firstDirectory, d->fileSectors))
      err = Ole_Err_NoMemory;
  }
  if (err != 0) {
    freeDepot(d);
    return err;
  }
  *out = d;
  return 0;
}

long Ole_depot_destroy(Ole_depot **depot) {
  if (depot == nullptr || *depot == nullptr) return 0;
  long err = Ole_depot_flushWrite(*depot);
  freeDepot(*depot);
  *depot = nullptr;
  return err;
}

long Ole_depot_flushWrite(Ole_depot *depot) {
  if (depot->writeBuffer == nullptr) return 0;
  depot->writeBuffer = nullptr;
  depot->filePosition = depot->writePosition + depot->writeFilled;
  return File_writeDone(depot->file, depot->writeFilled);
}

long Ole_depot_readBigPage(Ole_depot *depot, uint32_t number, uint8_t **data, uint32_t *length) {
  *data = nullptr;
  if (length != nullptr) *length = 0;
  uint32_t link = 0;
  long err = loadPageInfo(depot, 1, number, &link);
  if (err != 0) return err;
  if (depot->table.items[number].done) return Ole_Err_SectorConsumed;
  return readBigPageNoCheck(depot, number, data, length);
}

long Ole_depot_releaseBigPage(Ole_depot *depot, uint32_t number, uint8_t **data) {
  if (number >= depot->table.count) return Ole_Err_SectorUnknown;
  Ole_pageRecord &r = depot->table.items[number];
  if (r.data != nullptr) {
    if (*data != r.data) return Ole_Err_ReleaseMismatch;
    if (depot->randomAccess) {
      freeData(depot, r.data);
      r.data = nullptr;
      r.length = 0;
    }
    *data = nullptr;
    return 0;
  }
  freeData(depot, *data);
  *data = nullptr;
  return 0;
}

long Ole_depot_readLittlePage(Ole_depot *depot, uint32_t number, uint8_t **data, uint32_t *length) {
  *data = nullptr;
  if (length != nullptr) *length = 0;
  uint32_t link = 0;
  long err = loadPageInfo(depot, 0, number, &link);
  if (err != 0) return err;
  Ole_pageRecord *r = &depot->miniTable.items[number];
  if (r->done) return Ole_Err_SectorConsumed;
  if (r->data == nullptr) {
    uint32_t perSector = miniPerSector(depot);
    uint64_t k = number / perSector;
    uint32_t sector = 0;
    err = Ole_depot_miniStreamSector(depot, k, &sector);
    if (err != 0) return err;
    uint8_t *page = nullptr;
    uint32_t got = 0;
    err = Ole_depot_readBigPage(depot, sector, &page, &got);
    if (err != 0) return err;
    // The whole sector becomes one block that its mini sectors point into; in the file's image the sector
    // itself is that block.
    uint64_t first = k * perSector;
    bool inPlace = oleInImage(depot, page);
    auto *block = inPlace ? page : static_cast<uint8_t *>(Pal_Mem_malloc(depot->sectorSize));
    uint64_t last = first + perSector < miniLimit(depot) ? first + perSector : miniLimit(depot);
    if (block == nullptr || (!inPlace && !depot->miniBlocks.reserve(uint64_t(depot->miniBlocks.count) + 1)) ||
        !coverRecord(depot->miniTable, last - 1, miniLimit(depot))) {
      if (!inPlace) Pal_Mem_free(block);
      Ole_depot_releaseBigPage(depot, sector, &page);
      return Ole_Err_NoMemory;
    }
    if (!inPlace) {
      std::memcpy(block, page, got);
      depot->miniBlocks.items[depot->miniBlocks.count++] = block;
    }
    for (uint32_t j = 0; j < perSector && first + j < depot->miniTable.count; ++j) {
      Ole_pageRecord &m = depot->miniTable.items[first + j];
      if (m.data != nullptr) continue;
      uint32_t at = j * depot->miniSize;
      m.data = block + at;
      m.length = got > at ? (got - at < depot->miniSize ? got - at : depot->miniSize) : 0;
    }
    Ole_depot_releaseBigPage(depot, sector, &page);
    dropCached(depot, sector);
    depot->table.items[sector].done = 1;
    ++depot->consumed;
    if (depot->scratchSector == sector) depot->scratchSector = Ole_Sector_Free;
    r = &depot->miniTable.items[number];
  }
  if (r->length < depot->miniSize && length == nullptr) return Ole_Err_SectorCut;
  *data = r->data;
  if (length != nullptr) *length = r->length;
  return 0;
}

long Ole_depot_releaseLittlePage(Ole_depot *depot, uint32_t number, uint8_t **data) {
  if (number >= depot->miniTable.count) return Ole_Err_SectorUnknown;
  Ole_pageRecord &r = depot->miniTable.items[number];
  if (r.data != nullptr) {
    if (*data != r.data) return Ole_Err_ReleaseMismatch;
  } else {
    Pal_Mem_free(*data);
  }
  *data = nullptr;
  return 0;
}

long Ole_depot_readBigPageNext(Ole_depot *depot, uint32_t *number) { return loadPageInfo(depot, 1, *number, number); }

long Ole_depot_readLittlePageNext(Ole_depot *depot, uint32_t *number) {
  return loadPageInfo(depot, 0, *number, number);
}

namespace {

// Whether every sector of the run is one the per-sector path would hand out from the file itself; 0 when
// it is, with the file position of the run's first byte.
long checkRun(Ole_depot *depot, uint32_t first, uint32_t count, uint32_t into, uint64_t *at) {
  if (!depot->randomAccess || count == 0 || into >= depot->sectorSize) return Ole_Err_SectorUnknown;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t n = first + i, link = 0;
    long err = loadPageInfo(depot, 1, n, &link);
    if (err != 0) return err;
    const Ole_pageRecord &r = depot->table.items[n];
    if (r.done) return Ole_Err_SectorConsumed;
    if (r.data != nullptr) return Ole_Err_SectorUnknown;  // cached: the caller reads it from the cache
  }
  *at = depot->headerSize + uint64_t(first) * depot->sectorSize + into;
  return 0;
}

}  // namespace

long Ole_depot_readRun(Ole_depot *depot, uint32_t first, uint32_t count, uint32_t into, uint32_t length, uint8_t *out) {
  uint64_t at = 0;
  long err = checkRun(depot, first, count, into, &at);
  if (err != 0) return err;
  if (depot->image != nullptr) {
    if (!pal::fits(at, length, depot->imageLength)) return Ole_Err_SectorCut;
    std::memcpy(out, depot->image + at, length);
    return 0;
  }
  err = File_setPos(depot->file, at);
  size_t got = 0;
  if (err == 0) err = Ole_fs_read(depot->file, out, length, &got);
  if (err == Ole_Err_FileShort) return Ole_Err_SectorCut;
  return err;
}

long Ole_depot_viewRun(Ole_depot *depot, uint32_t first, uint32_t count, uint32_t into, uint32_t length,
                       const uint8_t **data) {
  *data = nullptr;
  if (depot->image == nullptr) return Ole_Err_SectorUnknown;
  uint64_t at = 0;
  long err = checkRun(depot, first, count, into, &at);
  if (err != 0) return err;
  if (!pal::fits(at, length, depot->imageLength)) return Ole_Err_SectorCut;
  *data = depot->image + at;
  return 0;
}

long Ole_depot_setLittlePageDepot(Ole_depot *depot, uint32_t sector) {
  if (sector == Ole_Sector_Free || sector == Ole_Sector_Fat) return Ole_Err_BadSector;
  depot->firstMiniStream = sector;
  return 0;
}

void Ole_depot_debug(Ole_depot *) {}
