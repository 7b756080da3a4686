// Compound-file documents as read: the header, the directory loaded as trees of entries, and the entry
// queries by index, parent and name.
#include <cstring>

#include "fs/file.h"
#include "fs/file_keep.h"
#include "ole_internal.h"
#include "pal/cursor.h"
#include "pal/ustr.h"

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool supportedMinor(uint16_t minor) { return minor == 0x21 || minor == 0x3B || minor == 0x3E; }

// One step of the directory walk: an entry, the storage whose tree holds it, and how far it has gone.
struct WalkFrame {
  // The entry's position in the directory, which also becomes the parent of its child's tree.
  uint32_t index;
  // Siblings carry on the same parent; only the step down to a child changes it.
  int32_t parent;
  uint32_t stage;  // 0 not read, 1 left visited, 2 right visited, 3 child visited
  uint32_t left;
  uint32_t right;
  uint32_t child;
  // The frame owns this record until stage 1 hands it to byIndex.
  Ole_ppsentry *entry;  // the record to take at stage 1, or NULL
};

// The directory as loaded, with a mark per entry so that a tree coming back to an entry ends there.
struct Directory {
  // Carries the file's byte order, and the error that a read outside the directory gives.
  pal::Cursor bytes;
  uint32_t count;
  // One byte per entry, owned by Ole_ppschain_load for the length of the walk.
  uint8_t *visited;
};

// The 128 bytes of entry index.
pal::Cursor entryBytes(const Directory &dir, uint32_t index) {
  // The window's result is not checked here, so index must be below dir.count. Entry 3, for
  // example, covers bytes 384 to 511.
  pal::Cursor e;
  dir.bytes.window(size_t(index) * ole_format::kDirectoryEntrySize, ole_format::kDirectoryEntrySize, &e);
  return e;
}

// Reads entry index of the directory into a new record when it is to be taken; marks it visited.
long readEntry(Ole_docFile *doc, const Directory &dir, uint32_t index, int32_t parent, WalkFrame *frame) {
  // The links go into the frame before any decision about the record, so the walk goes on through
  // an entry that is not taken.
  pal::Cursor p = entryBytes(dir, index);
  uint16_t nameLength = 0;
  uint8_t type8 = 0;
  uint32_t start = 0, size = 0, sizeHigh = 0;
  long err = p.peekAt(64, &nameLength);
  if (err == 0) err = p.peekAt(66, &type8);
  if (err == 0) err = p.peekAt(68, &frame->left);
  if (err == 0) err = p.peekAt(72, &frame->right);
  if (err == 0) err = p.peekAt(76, &frame->child);
  if (err == 0) err = p.peekAt(116, &start);
  if (err == 0) err = p.peekAt(120, &size);
  // Only version 4 keeps the size's high half; version 3 writers leave anything there.
  if (err == 0 && doc->majorVersion == 4) err = p.peekAt(124, &sizeHigh);
  if (err != 0) return err;
  // The name field is bytes 0 to 63 of the entry, so a byte length above 64 cannot be true.
  if (nameLength > 64) return Ole_Err_NameTooLong;
  // Marked before the skip below, so a loop through entries that yield no record ends as well.
  dir.visited[index] = 1;
  frame->entry = nullptr;
  int32_t type = type8;
  bool known = type == Ole_Type_Storage || type == Ole_Type_Stream || type == Ole_Type_Root;
  // Returning 0 with no record is not a failure: the entry's slot in byIndex stays NULL while its
  // siblings and children are still visited.
  if (!known || (size == 0 && start == Ole_Sector_Free)) return 0;
  auto *e = static_cast<Ole_ppsentry *>(Pal_Mem_calloc(1, sizeof(Ole_ppsentry)));
  if (e == nullptr) return Ole_Err_NoMemory;
  // The copy stops at the first zero unit or after 32 units; the stored length plays no part in
  // it.
  for (size_t i = 0; i < 32; ++i) {
    uint16_t unit = 0;
    if (p.peekAt(2 * i, &unit) != 0 || unit == 0) break;
    e->name[i] = char16_t(unit);
  }
  e->index = int32_t(index);
  e->type = type;
  e->parent = parent;
  e->start = start;
  Ole_depot *d = doc->depot;
  uint64_t declared = uint64_t(sizeHigh) << 32 | size;
  // Entry 0 counts as regular whatever its size, because its chain is the mini stream, which
  // itself lies in full sectors. For the others the cutoff decides: with a cutoff of 4096, 4095
  // bytes go to mini sectors and 4096 bytes to full ones.
  e->regular = index == 0 || declared >= d->cutoff;
  e->pageSize = e->regular ? d->sectorSize : d->miniSize;
  // A stream holds no more than the file's sectors can: a larger declared size is cut to that, so that no
  // reader sizes a buffer by what the file does not hold.
  uint64_t room = Ole_depot_pageLimit(d, e->regular) * e->pageSize;
  uint64_t held = declared < room ? declared : room;
  if (type != Ole_Type_Storage && held > UINT32_MAX) {
    // Stream positions are 32-bit: such a stream is refused when opened rather than read short.
    e->tooLarge = 1;
    held = 0;
  }
  e->size = uint32_t(held);
  // Rounds up to whole pages: 1000 bytes in pages of 512 give (1000 + 511) / 512 = 2. The sum is
  // made in 64 bits, so a size close to the 32-bit limit does not wrap.
  e->pageCount = type == Ole_Type_Storage ? 0 : uint32_t((uint64_t(e->size) + e->pageSize - 1) / e->pageSize);
  std::span<const uint8_t> classId;
  p.seek(80);
  if (p.bytes(16, &classId) == 0) std::memcpy(e->classId, classId.data(), 16);
  // The record does not keep the tree links read from the file; those live in the walk's frame
  // only.
  e->left = e->right = e->child = Ole_Sector_Free;
  e->colour = 1;
  frame->entry = e;
  return 0;
}

// Puts a record in its byIndex slot, which passes ownership to the document. Entry 0 first gives
// the depot the start of the mini stream; if that fails nothing is stored and the caller still has
// to free the record.
long takeEntry(Ole_docFile *doc, Ole_ppsentry *e) {
  if (e->index == 0) {
    long err = Ole_depot_setLittlePageDepot(doc->depot, e->start);
    if (err != 0) return err;
  }
  doc->byIndex.items[e->index] = e;
  return 0;
}

// Walks the trees from entry 0 with an explicit stack: left sibling, the entry, right sibling, child.
long loadChain(Ole_docFile *doc, const Directory &dir) {
  const uint32_t count = dir.count;
  OleArray<WalkFrame> stack{};
  // Frees only the records still held by frames. Those already taken are in byIndex and are left
  // for Ole_ppschain_load to destroy.
  auto fail = [&](long err) {
    for (uint32_t i = 0; i < stack.count; ++i) Ole_ppsentry_free(stack.items[i].entry);
    stack.release();
    return err;
  };
  // Pushes a frame for an entry. A link outside the directory, an entry seen before and an entry
  // with no name each end that branch quietly with 0; only a failed read or lack of memory is an
  // error.
  auto visit = [&](uint32_t index, int32_t parent) -> long {
    if (index >= count || dir.visited[index]) return 0;
    uint16_t nameLength = 0;
    if (entryBytes(dir, index).peekAt(64, &nameLength) != 0 || nameLength == 0) return 0;
    WalkFrame frame{index, parent, 0, 0, 0, 0, nullptr};
    long err = readEntry(doc, dir, index, parent, &frame);
    if (err != 0) return err;
    if (!stack.push(frame)) {
      Ole_ppsentry_free(frame.entry);
      return Ole_Err_NoMemory;
    }
    return 0;
  };
  // Entry 0 is given parent 0, the same value its direct children get.
  long err = visit(0, 0);
  if (err != 0) return fail(err);
  while (stack.count != 0) {
    WalkFrame &top = stack.items[stack.count - 1];
    // The stage moves on before visit runs, because a push may move the stack's items and leave
    // top dangling; top is not touched after a visit. If entry 0 has child 2, and 2 has left
    // sibling 1 and right sibling 3, the records are taken in the order 0, 1, 2, 3.
    uint32_t stage = top.stage++;
    if (stage == 0) {
      err = visit(top.left, top.parent);
    } else if (stage == 1) {
      Ole_ppsentry *e = top.entry;
      // Cleared before the record is handed on, so that fail cannot free it a second time.
      top.entry = nullptr;
      uint32_t right = top.right;
      int32_t parent = top.parent;
      if (e != nullptr) {
        err = takeEntry(doc, e);
        if (err != 0) Ole_ppsentry_free(e);
      }
      if (err == 0) err = visit(right, parent);
    } else if (stage == 2) {
      // Here the parent changes: the whole tree below this link belongs to this entry.
      err = visit(top.child, int32_t(top.index));
    } else {
      --stack.count;
    }
    if (err != 0) return fail(err);
  }
  stack.release();
  return 0;
}

// Checks the header, builds the depot from it and loads the entries. On failure the document may
// be half built, and the caller must pass it to closeDocument.
long readDocument(Ole_docFile *doc) {
  uint64_t position = 0;
  long err = Ole_fs_tell(doc->file, &position);
  if (err != 0) return err;
  if (position != 0) return Ole_Err_NotAtStart;
  uint8_t h[ole_format::kHeaderSize];
  size_t got = 0;
  err = Ole_fs_read(doc->file, h, sizeof h, &got);
  // A short read is let through so that the byte count can tell an empty file from a cut-off
  // header.
  if (err != 0 && err != Ole_Err_FileShort) return err;
  if (got == 0) return Ole_Err_EmptyFile;
  if (got < sizeof h) return Ole_Err_HeaderShort;
  if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return Ole_Err_Signature;
  int be;
  // The mark is the value 0xFFFE, so a little-endian file stores it as FE then FF. Every later
  // field depends on this, which is why it is settled before the cursor is made.
  if (h[28] == 0xFE && h[29] == 0xFF) {
    be = 0;
  } else if (h[28] == 0xFF && h[29] == 0xFE) {
    be = 1;
  } else {
    return Ole_Err_ByteOrder;
  }
  doc->bigEndian = be;
  pal::Cursor header(h, sizeof h, Ole_Err_HeaderShort, be ? pal::Endian::Big : pal::Endian::Little);
  uint16_t shift = 0, miniShift = 0;
  uint32_t fatCount = 0, firstDirectory = 0, cutoff = 0, firstMiniFat = 0, firstDifat = 0, difatCount = 0;
  if ((err = header.seek(24)) != 0 || (err = header.read(&doc->minorVersion, &doc->majorVersion)) != 0) return err;
  if (!supportedMinor(doc->minorVersion) || (doc->majorVersion != 3 && doc->majorVersion != 4)) return Ole_Err_Version;
  if ((err = header.peekAt(30, &shift)) != 0 || (err = header.peekAt(32, &miniShift)) != 0) return err;
  if (shift == 0 || miniShift == 0) return Ole_Err_BadShift;
  // Tested before the range check, so a header that breaks both rules reports the mini shift.
  // Together the two checks also bound both shifts for the 1 << shift expressions below.
  if (miniShift > shift) return Ole_Err_MiniShift;
  // Sectors hold at least one directory entry and fit one File API window.
  if (shift < ole_format::kMinSectorShift || shift > ole_format::kMaxSectorShift) return Ole_Err_BadShift;
  if ((err = header.seek(44)) != 0 || (err = header.read(&fatCount, &firstDirectory)) != 0) return err;
  if ((err = header.seek(56)) != 0 || (err = header.read(&cutoff, &firstMiniFat)) != 0) return err;
  if ((err = header.seek(68)) != 0 || (err = header.read(&firstDifat, &difatCount)) != 0) return err;
  // The cursor stands at offset 76 after the two words read from 68, and the table follows
  // directly.
  uint32_t difat[ole_format::kHeaderDifatEntries];
  for (uint32_t &entry : difat)
    if ((err = header.u32(&entry)) != 0) return err;
  // A version 4 header fills a whole sector, the rest of it zeros, so sector 0 begins a sector later.
  uint32_t sectorSize = uint32_t(1) << shift;
  uint64_t headerSize = ole_format::kHeaderSize;
  if (doc->majorVersion == 4 && sectorSize > ole_format::kHeaderSize) {
    headerSize = sectorSize;
    // Sized for the largest sector the shift check admits. With a shift of 12, 4096 - 512 = 3584
    // bytes are read into it.
    uint8_t rest[(1u << ole_format::kMaxSectorShift) - ole_format::kHeaderSize];
    err = Ole_fs_read(doc->file, rest, sectorSize - ole_format::kHeaderSize, &got);
    if (err == Ole_Err_FileShort) return Ole_Err_HeaderShort;
    if (err != 0) return err;
  }
  err = Ole_depot_create(&doc->depot, doc->file, cutoff, sectorSize, uint32_t(1) << miniShift, difat, fatCount,
                         headerSize, firstDirectory, firstMiniFat, firstDifat, difatCount, be);
  if (err != 0) return err;
  return Ole_ppschain_load(doc);
}

// Frees what an open or create made, closing the file only when the document owns it.
long closeDocument(Ole_docFile *doc) {
  // Every step runs even if an earlier one fails, and the depot's error takes precedence over the
  // one from closing the file. The document itself goes last, since the other steps work through
  // it.
  Ole_stream_closeAll(doc);
  Ole_ppschain_destroy(doc);
  long err = Ole_depot_destroy(&doc->depot);
  if (doc->ownsFile && doc->file != nullptr) {
    long closeErr = Ole_fs_close(doc);
    if (err == 0) err = closeErr;
  }
  Ole_instance_destroy(&doc);
  return err;
}

// The handle's close: the document goes now, or with the last opener's close when one still holds it.
void dropShared(void *kept) {
  auto *doc = static_cast<Ole_docFile *>(kept);
  // With this cleared, the last Ole_docFile_close destroys the document instead of leaving it for
  // the handle.
  doc->keptByFile = 0;
  if (doc->users == 0) closeDocument(doc);
}

}  // namespace

long Ole_initialise(void) { return 0; }

void Ole_finalise(void) {}

// The zeroed memory is a state others rely on: no entries, no file owned, not shared, no users.
long Ole_instance_create(Ole_docFile **doc) {
  *doc = static_cast<Ole_docFile *>(Pal_Mem_calloc(1, sizeof(Ole_docFile)));
  return *doc != nullptr ? 0 : Ole_Err_NoMemory;
}

// Frees just the index array and the document. Entries, depot and file must have been dealt with
// before, as closeDocument does.
void Ole_instance_destroy(Ole_docFile **doc) {
  if (doc == nullptr || *doc == nullptr) return;
  (*doc)->byIndex.release();
  Pal_Mem_free(*doc);
  *doc = nullptr;
}

void Ole_ppsentry_free(Ole_ppsentry *entry) {
  if (entry == nullptr) return;
  entry->chain.release();
  Pal_Mem_free(entry->pending);
  Pal_Mem_free(entry);
}

// Joins the directory's sectors into one buffer, walks the trees in it, then links the records
// into a list. After a failure in the walk no entries remain.
long Ole_ppschain_load(Ole_docFile *doc) {
  Ole_depot *d = doc->depot;
  uint32_t sector = d->firstDirectory;
  // Values from here up are markers, not sector numbers, and a document must have a directory.
  if (sector >= Ole_Sector_Fat) return Ole_Err_BadDirectoryChain;
  OleArray<uint8_t> directory{};
  pal::MemPtr<uint8_t> owned;
  for (;;) {
    // The sector is claimed before it is read, and a refused claim is reported as a broken
    // directory chain.
    long err = Ole_depot_claim(d, 1, sector, kOleOwnerDirectory);
    if (err == Ole_Err_BadSector) err = Ole_Err_BadDirectoryChain;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (err == 0) err = Ole_depot_readBigPage(d, sector, &data, &length);
    // The array counts in 32 bits, so the joined length must not pass that.
    if (err == 0 && uint64_t(directory.count) + length > UINT32_MAX) err = Ole_Err_BadDirectoryChain;
    if (err == 0 && !directory.reserve(uint64_t(directory.count) + length)) err = Ole_Err_NoMemory;
    if (err == 0) {
      std::memcpy(directory.items + directory.count, data, length);
      directory.count += length;
    }
    // Runs whether or not the copy succeeded, so the page is given back before any return.
    if (data != nullptr) Ole_depot_releaseBigPage(d, sector, &data);
    if (err == 0) err = Ole_depot_readBigPageNext(d, &sector);
    if (err == 0 && sector >= Ole_Sector_Difat && sector != Ole_Sector_End) err = Ole_Err_BadDirectoryChain;
    if (err != 0) {
      directory.release();
      return err;
    }
    if (sector == Ole_Sector_End) break;
  }
  // From here the buffer is freed on every return; the error path above has to release it by hand.
  owned.reset(directory.items);
  uint32_t count = directory.count / ole_format::kDirectoryEntrySize;
  if (!doc->byIndex.reserve(count)) return Ole_Err_NoMemory;
  pal::MemPtr<uint8_t> visited(static_cast<uint8_t *>(Pal_Mem_calloc(1, count != 0 ? count : 1)));
  if (!visited) return Ole_Err_NoMemory;
  doc->byIndex.count = count;
  // Slots the walk never fills must read as NULL, which the queries take as no entry.
  for (uint32_t i = 0; i < count; ++i) doc->byIndex.items[i] = nullptr;
  Directory dir{pal::Cursor(directory.items, directory.count, Ole_Err_BadDirectoryChain,
                            d->bigEndian ? pal::Endian::Big : pal::Endian::Little),
                count, visited.get()};
  // The error is held back until the list is built. Ole_ppschain_destroy frees by following that
  // list, so records taken before a failure would otherwise leak.
  long err = loadChain(doc, dir);
  // The list in index order.
  Ole_ppsentry **link = &doc->entries;
  for (uint32_t i = 0; i < count; ++i) {
    Ole_ppsentry *e = doc->byIndex.items[i];
    // Gaps are passed over: with slots 0, 2 and 5 filled, the list runs 0, 2, 5.
    if (e == nullptr) continue;
    *link = e;
    link = &e->next;
  }
  *link = nullptr;
  if (err != 0) Ole_ppschain_destroy(doc);
  return err;
}

void Ole_ppschain_destroy(Ole_docFile *doc) {
  Ole_ppsentry *e = doc->entries;
  while (e != nullptr) {
    Ole_ppsentry *next = e->next;
    Ole_ppsentry_free(e);
    e = next;
  }
  doc->entries = nullptr;
  // The records are gone, so no slot may keep pointing at one. The array's own memory stays until
  // Ole_instance_destroy.
  for (uint32_t i = 0; i < doc->byIndex.count; ++i) doc->byIndex.items[i] = nullptr;
  doc->byIndex.count = 0;
}

long Ole_ppschain_display(Ole_docFile *doc) {
  // Walks every storage's children; nothing is shown.
  for (Ole_ppsentry *s = doc->entries; s != nullptr; s = s->next) {
    if (s->type != Ole_Type_Storage && s->type != Ole_Type_Root) continue;
    int32_t child = 0;
    for (long err = Ole_entry_first(doc, s->index, &child); err == 0; err = Ole_entry_next(doc, s->index, &child)) {
    }
  }
  return 0;
}

// The bounds check behind the entry queries. An index out of range and a slot with no record give
// the same error, and *entry is then NULL.
long Ole_ppsentry_getPpsPointer(Ole_docFile *doc, int32_t index, Ole_ppsentry **entry) {
  *entry = nullptr;
  if (doc == nullptr || index < 0 || uint32_t(index) >= doc->byIndex.count) return Ole_Err_NoEntry;
  *entry = doc->byIndex.items[index];
  return *entry != nullptr ? 0 : Ole_Err_NoEntry;
}

// Finds the sector holding a byte offset, extending the entry's cached chain as needed. With pages
// of 512, offset 1100 is page 2, so a chain that already holds two sectors needs one more lookup.
// An offset past the end, or a chain that ends early, returns 0 with Ole_Sector_End, so callers
// must test the sector as well as the result.
long Ole_ppsentry_readPage(Ole_ppsentry *entry, Ole_depot *depot, uint32_t offset, uint32_t *sector) {
  uint32_t page = oleDivide(offset, entry->pageSize);
  *sector = Ole_Sector_End;
  if (page >= entry->pageCount || page >= Ole_depot_pageLimit(depot, entry->regular)) return 0;
  OleArray<uint32_t> &chain = entry->chain;
  if (page < chain.count) {
    *sector = chain.items[page];
    return 0;
  }
  // The root's chain is the mini stream's, walked once for both.
  if (entry->index == 0) {
    long err = Ole_depot_miniStreamSector(depot, page, sector);
    if (err == Ole_Err_MiniChainShort) {
      *sector = Ole_Sector_End;
      return 0;
    }
    return err;
  }
  // Entry 0 has returned above, so owner numbers here start at 2.
  uint32_t owner = uint32_t(entry->index) + 1;
  // Room is made before a sector is claimed, so that a failed step never leaves a claim behind.
  if (chain.count == 0) {
    if (!chain.reserve(1)) return Ole_Err_NoMemory;
    long err = Ole_depot_claim(depot, entry->regular, entry->start, owner);
    if (err != 0) return err;
    chain.push(entry->start);
  }
  // Each link is looked up once; the slots fill as far as the page asked for.
  while (chain.count <= page) {
    // The lookup replaces next with its successor, so this copy keeps the cached sector unchanged.
    uint32_t next = chain.items[chain.count - 1];
    if (next >= Ole_Sector_Fat) return 0;
    long err = entry->regular ? Ole_depot_readBigPageNext(depot, &next) : Ole_depot_readLittlePageNext(depot, &next);
    if (err != 0) return err;
    if (next >= Ole_Sector_Fat) return 0;
    if (!chain.reserve(uint64_t(chain.count) + 1)) return Ole_Err_NoMemory;
    err = Ole_depot_claim(depot, entry->regular, next, owner);
    if (err != 0) return err;
    chain.push(next);
  }
  *sector = chain.items[page];
  return 0;
}

long Ole_docFile_open(const Url *url, Ole_docFile **out, WenaxContext *ctx) {
  *out = nullptr;
  Ole_docFile *doc = nullptr;
  long err = Ole_instance_create(&doc);
  if (err != 0) return err;
  err = Ole_fs_open(doc, url, ctx);
  if (err != 0) {
    Ole_instance_destroy(&doc);
    return err;
  }
  // Set only once the file is open, so that closeDocument closes it on every later path, a failed
  // read included.
  doc->ownsFile = 1;
  err = readDocument(doc);
  if (err != 0) {
    closeDocument(doc);
    return err;
  }
  *out = doc;
  return 0;
}

long Ole_docFile_openByFileHandle(File *file, Ole_docFile **out) {
  *out = nullptr;
  Ole_docFile *doc = nullptr;
  long err = Ole_instance_create(&doc);
  if (err != 0) return err;
  // The handle stays the caller's: ownsFile is still 0, so neither a failed open nor a later close
  // shuts it.
  doc->file = file;
  err = readDocument(doc);
  if (err != 0) {
    closeDocument(doc);
    return err;
  }
  *out = doc;
  return 0;
}

// Returns the document already kept with this handle, or loads one and tries to keep it. A handle
// without random access gets a document of its own each time.
long Ole_docFile_openShared(File *file, Ole_docFile **out) {
  *out = nullptr;
  auto *kept = static_cast<Ole_docFile *>(File_getKept(file, dropShared));
  int32_t randomAccess = 0;
  long err = Ole_fs_randomAccess(file, &randomAccess);
  if (err != 0) return err;
  if (kept != nullptr && randomAccess) {
    uint64_t position = 0;
    err = Ole_fs_tell(file, &position);
    if (err != 0) return err;
    // The same demand readDocument makes, so a reused document and a fresh one accept the same
    // handles.
    if (position != 0) return Ole_Err_NotAtStart;
    kept->users++;
    *out = kept;
    return 0;
  }
  err = Ole_docFile_openByFileHandle(file, out);
  // Keeping needs random access from both the handle and the depot, and no document kept already.
  // Otherwise the caller gets an unshared one, which its close destroys.
  if (err != 0 || kept != nullptr || !randomAccess || !(*out)->depot->randomAccess) return err;
  // Failing to keep the document is not an error; it is still returned, just unshared.
  if (File_setKept(file, *out, dropShared) == 0) {
    (*out)->shared = 1;
    (*out)->users = 1;
    (*out)->keptByFile = 1;
  }
  return 0;
}

// Clears the caller's pointer in every case. With two openers of a shared document, the first
// close takes users from 2 to 1 and does nothing more. The second reaches 0: if the handle still
// keeps the document only its streams are closed and it stays loaded for the next opener,
// otherwise it is destroyed.
long Ole_docFile_close(Ole_docFile **doc) {
  if (doc == nullptr || *doc == nullptr) return 0;
  if ((*doc)->shared) {
    Ole_docFile *shared = *doc;
    *doc = nullptr;
    if (shared->users != 0) shared->users--;
    if (shared->users != 0) return 0;
    if (!shared->keptByFile) return closeDocument(shared);
    return Ole_stream_closeAll(shared);
  }
  long err = closeDocument(*doc);
  *doc = nullptr;
  return err;
}

// Returns the child with the lowest index, which need not be the first in the tree's order. *entry
// is left alone when there is none.
long Ole_entry_first(Ole_docFile *doc, int32_t storage, int32_t *entry) {
  for (uint32_t i = 0; doc != nullptr && i < doc->byIndex.count; ++i) {
    Ole_ppsentry *e = doc->byIndex.items[i];
    if (e != nullptr && e->parent == storage) {
      *entry = int32_t(i);
      return 0;
    }
  }
  return Ole_Err_NoChild;
}

// *entry is both the place to go on from and the result. It must name a child of storage, or the
// call fails without moving it; with children 2, 5 and 7, 5 becomes 7, and 7 gives
// Ole_Err_NoMoreEntries.
long Ole_entry_next(Ole_docFile *doc, int32_t storage, int32_t *entry) {
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, *entry, &e);
  if (err != 0) return err;
  if (e->parent != storage) return Ole_Err_NoChild;
  for (uint32_t i = uint32_t(*entry) + 1; i < doc->byIndex.count; ++i) {
    Ole_ppsentry *n = doc->byIndex.items[i];
    if (n != nullptr && n->parent == storage) {
      *entry = int32_t(i);
      return 0;
    }
  }
  return Ole_Err_NoMoreEntries;
}

// Looks at direct children only and ignores case. If several names match, the lowest index wins.
long Ole_entry_find(Ole_docFile *doc, int32_t storage, int32_t *entry, const char16_t *name) {
  if (name == nullptr) return Ole_Err_NoChild;
  for (uint32_t i = 0; doc != nullptr && i < doc->byIndex.count; ++i) {
    Ole_ppsentry *e = doc->byIndex.items[i];
    if (e != nullptr && e->parent == storage && ustrcasecmp(e->name, name) == 0) {
      *entry = int32_t(i);
      return 0;
    }
  }
  return Ole_Err_NoChild;
}

// Returns 0 when the entry exists and an error code when not, so the result is not a truth value.
long Ole_entry_exists(Ole_docFile *doc, int32_t entry) {
  Ole_ppsentry *e = nullptr;
  return Ole_ppsentry_getPpsPointer(doc, entry, &e);
}

long Ole_entry_readType(Ole_docFile *doc, int32_t entry, int32_t *type) {
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, entry, &e);
  if (err == 0) *type = e->type;
  return err;
}

// Hands out a pointer into the record, valid only until the document's entries are freed.
long Ole_entry_readName(Ole_docFile *doc, int32_t entry, const char16_t **name) {
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, entry, &e);
  if (err == 0) *name = e->name;
  return err;
}

long Ole_entry_readSize(Ole_docFile *doc, int32_t entry, uint32_t *size) {
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, entry, &e);
  // readEntry stored size 0 for such a stream, so the flag must be tested before that number is
  // handed out.
  if (err == 0 && e->tooLarge) err = Ole_Err_StreamTooLarge;
  if (err == 0) *size = e->size;
  return err;
}

// classId must have room for 16 bytes. NULL is accepted and leaves only the check that the entry
// exists.
long Ole_entry_readClassId(Ole_docFile *doc, int32_t entry, uint8_t *classId) {
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, entry, &e);
  if (err == 0 && classId != nullptr) std::memcpy(classId, e->classId, 16);
  return err;
}

// Changes the record in memory only; nothing is written to the file here.
long Ole_entry_writeClassId(Ole_docFile *doc, int32_t entry, const uint8_t *classId) {
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, entry, &e);
  if (err == 0 && classId != nullptr) std::memcpy(e->classId, classId, 16);
  return err;
}
