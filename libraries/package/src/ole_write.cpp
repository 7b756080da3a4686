// Compound-file writing: version 3 files of 512-byte sectors allocated in order with a FAT sector every
// 128, small streams held in memory and packed into the mini stream at sync, red-black sibling trees in
// the directory's name order, the DIFAT, and every write combined in one File API window.
#include <cstring>

#include "fs/file.h"
#include "ole_internal.h"
#include "pal/error.h"
#include "pal/redblack.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {

using ole_format::kLinksPerSector;
using ole_format::kWriteCutoff;
using ole_format::kWriteMiniSize;
using ole_format::kWriteSectorSize;

// Builds a compound file in two phases. While the document grows, entries are collected in the
// index array and list, small streams stay in their pending buffers, and larger ones go out
// through ppsBigChain_writeBlock, which allocates sectors with bigChain_addPage and writes them
// with io_writeBlock. Ole_docFile_sync then ends growth and lays out the mini stream, sibling
// trees, directory, DIFAT, FAT and header, in that order, because each step needs numbers settled
// by those before it. The depot's sector table and its single write window are shared by all of
// this.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool isWriting(const Ole_docFile *doc) { return doc != nullptr && doc->depot != nullptr && doc->depot->writing; }

// Entries and stream data may be added only until the document is laid out.
bool isGrowing(const Ole_docFile *doc) { return isWriting(doc) && !doc->depot->synced; }

Ole_ppsentry *newEntry(int32_t index, int32_t parent, int32_t type, const char16_t *name, const uint8_t *classId) {
  auto *e = static_cast<Ole_ppsentry *>(Pal_Mem_calloc(1, sizeof(Ole_ppsentry)));
  if (e == nullptr) return nullptr;
  e->index = index;
  e->parent = parent;
  e->type = type;
  ustrncpy(e->name, name != nullptr ? name : u"", 32);
  // An entry that never receives data keeps this end marker as its start, so an empty stream is
  // written with no sectors.
  e->start = Ole_Sector_End;
  e->regular = 1;
  e->pageSize = kWriteSectorSize;
  if (classId != nullptr) std::memcpy(e->classId, classId, 16);
  // Ole_Sector_Free means no neighbour or child, the same value indexOf gives for the tree's nil
  // node, so an entry outside any tree or a storage without children is already correct.
  e->left = e->right = e->child = Ole_Sector_Free;
  e->colour = 1;
  return e;
}

// Puts a new entry at the head of the list under the next index.
long addEntry(Ole_docFile *doc, Ole_ppsentry *e) {
  // On failure the entry is freed here, so the caller must not touch it again. On success its
  // place in byIndex must equal its index field, which holds because callers number it with the
  // array's count beforehand.
  if (!doc->byIndex.push(e)) {
    Ole_ppsentry_free(e);
    return Ole_Err_NoMemory;
  }
  e->next = doc->entries;
  doc->entries = e;
  return 0;
}

long makeWriting(File *file, int32_t owns, Ole_docFile **out) {
  *out = nullptr;
  Ole_docFile *doc = nullptr;
  long err = Ole_instance_create(&doc);
  if (err != 0) return err;
  doc->file = file;
  doc->ownsFile = owns;
  doc->minorVersion = 59;
  doc->majorVersion = 3;
  auto *d = static_cast<Ole_depot *>(Pal_Mem_calloc(1, sizeof(Ole_depot)));
  // The root must be entry 0: writeMiniStream takes it from there, and buildTrees leaves that
  // index out when it gathers children.
  Ole_ppsentry *root = d != nullptr ? newEntry(0, 0, Ole_Type_Root, u"Root Entry", nullptr) : nullptr;
  if (root == nullptr) {
    Pal_Mem_free(d);
    Ole_instance_destroy(&doc);
    return Ole_Err_NoMemory;
  }
  d->file = file;
  d->randomAccess = 1;
  d->writing = 1;
  d->sectorSize = kWriteSectorSize;
  d->miniSize = kWriteMiniSize;
  d->cutoff = kWriteCutoff;
  d->headerSize = ole_format::kHeaderSize;
  d->firstFat = d->firstMiniFat = d->firstMiniStream = d->firstDirectory = Ole_Sector_End;
  doc->depot = d;
  err = addEntry(doc, root);
  if (err != 0) {
    Pal_Mem_free(d);
    Ole_instance_destroy(&doc);
    return err;
  }
  *out = doc;
  return 0;
}

long createEntry(Ole_docFile *doc, int32_t parent, const char16_t *name, const uint8_t *classId, int32_t type,
                 int32_t *entry) {
  // Adding entries after sync would leave them out of a directory that is already written.
  if (!isGrowing(doc)) return pal_err::kBadState;
  // The directory holds 31 units and a terminator; a reader refuses a longer stored name.
  if (ustrlen(name) > Ole_NameMaxUnits) return Ole_Err_NameTooLong;
  Ole_ppsentry *p = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, parent, &p);
  if (err != 0) return err;
  // Only the root and storages can have children; a stream as parent is refused.
  if (p->type != Ole_Type_Storage && p->type != Ole_Type_Root) return pal_err::kBadState;
  Ole_ppsentry *e = newEntry(int32_t(doc->byIndex.count), parent, type, name, classId);
  if (e == nullptr) return Ole_Err_NoMemory;
  if (type == Ole_Type_Stream) {
    // Every stream starts as a small one with a full cutoff-sized buffer. Ole_stream_writeGeneric
    // writes into it without further size checks while the end stays below the cutoff.
    e->pending = static_cast<uint8_t *>(Pal_Mem_calloc(1, kWriteCutoff));
    if (e->pending == nullptr) {
      Ole_ppsentry_free(e);
      return Ole_Err_NoMemory;
    }
  }
  err = addEntry(doc, e);
  if (err != 0) return err;
  *entry = e->index;
  return 0;
}

int32_t compareEntries(const void *stored, const void *other) {
  return comparePpsNames(static_cast<const Ole_ppsentry *>(stored)->name,
                         static_cast<const Ole_ppsentry *>(other)->name);
}

// The tree only borrows the entries, which the document owns, so destroying the tree must leave
// them alone.
void destroyNothing(void *) {}

uint32_t indexOf(const RedBlack *tree, const RedBlack_Node *node) {
  return node == tree->nil ? Ole_Sector_Free : uint32_t(static_cast<const Ole_ppsentry *>(node->value)->index);
}

// Builds the storage's sibling tree and copies each node's neighbours and colour into its entry.
long buildTree(Ole_ppsentry *storage, Ole_ppsentry **children, uint32_t count) {
  RedBlack *tree = nullptr;
  long err = RedBlack_createTree(compareEntries, nullptr, destroyNothing, 0, nullptr, &tree);
  if (err != 0) return err;
  for (uint32_t i = 0; i < count && err == 0; ++i) err = RedBlack_add(tree, children[i], children[i]);
  if (err == 0) {
    // The tree's root node is a sentinel; the real top node hangs to its left, and its index
    // becomes the storage's child.
    storage->child = indexOf(tree, tree->root->left);
    OleArray<RedBlack_Node *> stack{};
    if (tree->root->left != tree->nil && !stack.push(tree->root->left)) err = Ole_Err_NoMemory;
    while (err == 0 && stack.count != 0) {
      // An explicit stack visits the nodes, so no recursion is needed. The tree must still exist
      // here, as the nodes are read directly; after this only the copies in the entries remain.
      RedBlack_Node *node = stack.items[--stack.count];
      auto *e = static_cast<Ole_ppsentry *>(node->value);
      e->left = indexOf(tree, node->left);
      e->right = indexOf(tree, node->right);
      e->colour = node->red ? 0 : 1;
      if (node->left != tree->nil && !stack.push(node->left)) err = Ole_Err_NoMemory;
      if (node->right != tree->nil && !stack.push(node->right)) err = Ole_Err_NoMemory;
    }
    stack.release();
  }
  RedBlack_destroyTree(tree);
  return err;
}

// Every storage's children, grouped by parent through one sort of the entries.
long buildTrees(Ole_docFile *doc) {
  uint32_t n = doc->byIndex.count;
  OleArray<Ole_ppsentry *> order{};
  if (!order.reserve(n)) return Ole_Err_NoMemory;
  // Starts at 1 because the root names itself as parent 0 and would otherwise become its own
  // child.
  for (uint32_t i = 1; i < n; ++i) order.items[order.count++] = doc->byIndex.items[i];
  // Counting sort by parent keeps each group in index order.
  OleArray<uint32_t> starts{};
  OleArray<Ole_ppsentry *> grouped{};
  if (!starts.reserve(uint64_t(n) + 1) || !grouped.reserve(order.count)) {
    order.release();
    starts.release();
    grouped.release();
    return Ole_Err_NoMemory;
  }
  starts.count = n + 1;
  std::memset(starts.items, 0, sizeof(uint32_t) * (uint64_t(n) + 1));
  // Counts go one slot up so that the running sum yields start offsets. If entries 1, 2 and 4 have
  // parent 0 and entry 3 has parent 2, n is 5 and starts becomes 0, 3, 3, 4, 4, 4: parent 0 owns
  // places 0 to 2, parent 1 none and parent 2 place 3.
  for (uint32_t i = 0; i < order.count; ++i) ++starts.items[order.items[i]->parent + 1];
  for (uint32_t i = 1; i <= n; ++i) starts.items[i] += starts.items[i - 1];
  grouped.count = order.count;
  OleArray<uint32_t> fill{};
  long err = 0;
  if (!fill.reserve(n)) err = Ole_Err_NoMemory;
  if (err == 0) {
    // The fill positions advance as entries are placed, so they are a copy; starts must stay
    // intact to give each group's size below.
    std::memcpy(fill.items, starts.items, sizeof(uint32_t) * n);
    for (uint32_t i = 0; i < order.count; ++i) {
      Ole_ppsentry *e = order.items[i];
      grouped.items[fill.items[e->parent]++] = e;
    }
    for (uint32_t p = 0; p < n && err == 0; ++p) {
      uint32_t count = starts.items[p + 1] - starts.items[p];
      if (count != 0) err = buildTree(doc->byIndex.items[p], grouped.items + starts.items[p], count);
    }
  }
  fill.release();
  order.release();
  starts.release();
  grouped.release();
  return err;
}

// The buffer holds one sector, so count may be at most kLinksPerSector.
long writeLinks(Ole_depot *d, const uint32_t *links, uint32_t count, uint64_t position) {
  uint8_t sector[kWriteSectorSize];
  for (uint32_t i = 0; i < count; ++i) Ole_io_writeLong(sector + 4 * i, links[i], 0);
  return io_writeBlock(d, sector, position, 4 * uint64_t(count));
}

// Sector 0 begins right after the header, so sector 3 lies at 512 + 3 * 512 = 2048.
uint64_t sectorPosition(uint32_t sector) { return ole_format::kHeaderSize + uint64_t(sector) * kWriteSectorSize; }

// Step 1 of sync: small streams packed into the root's chain, newest first, with the mini FAT after them.
long writeMiniStream(Ole_docFile *doc) {
  Ole_depot *d = doc->depot;
  uint64_t count = 0;
  for (Ole_ppsentry *e = doc->entries; e != nullptr; e = e->next)
    if (e->pending != nullptr && e->size > 0) count += (e->size + kWriteMiniSize - 1) / kWriteMiniSize;
  d->firstMiniFat = Ole_Sector_End;
  d->miniFatCount = 0;
  if (count == 0) return 0;
  // Rounded up to whole mini-FAT sectors: 130 mini sectors need 256 links, and the unused 126 are
  // marked free below.
  uint64_t links = (count + kLinksPerSector - 1) / kLinksPerSector * kLinksPerSector;
  auto *image = static_cast<uint32_t *>(Pal_Mem_malloc(size_t(links) * 4));
  if (image == nullptr) return Ole_Err_NoMemory;
  pal::MemPtr<uint32_t> owned(image);
  Ole_ppsentry *root = doc->byIndex.items[0];
  uint32_t next = 0;
  for (Ole_ppsentry *e = doc->entries; e != nullptr; e = e->next) {
    if (e->pending == nullptr || e->size == 0) continue;
    // The root's chain is an ordinary regular chain, so this call allocates its sectors and also
    // sets the root's start and size, which the directory records later.
    long err = ppsBigChain_writeBlock(d, root, next * kWriteMiniSize, e->pending, e->size);
    if (err != 0) return err;
    Pal_Mem_free(e->pending);
    e->pending = nullptr;
    uint32_t pages = (e->size + kWriteMiniSize - 1) / kWriteMiniSize;
    // From here on start is a mini-sector number, not a sector number. A stream of 150 bytes
    // placed at next 5 takes three mini sectors, linked 5 to 6, 6 to 7 and 7 to the end marker;
    // the following stream starts at 8.
    e->start = next;
    e->regular = 0;
    e->pageSize = kWriteMiniSize;
    e->pageCount = pages;
    for (uint32_t i = 0; i < pages; ++i) image[next + i] = i + 1 < pages ? next + i + 1 : Ole_Sector_End;
    next += pages;
  }
  for (uint64_t i = next; i < links; ++i) image[i] = Ole_Sector_Free;
  // A throwaway entry lets the mini FAT use the same allocate-and-write path as a stream. It never
  // enters the document, so its chain array has to be released by hand below.
  Ole_ppsentry table{};
  table.start = Ole_Sector_End;
  uint8_t bytes[kWriteSectorSize];
  long err = 0;
  for (uint64_t s = 0; s < links / kLinksPerSector && err == 0; ++s) {
    for (uint32_t i = 0; i < kLinksPerSector; ++i) Ole_io_writeLong(bytes + 4 * i, image[s * kLinksPerSector + i], 0);
    err = ppsBigChain_writeBlock(d, &table, uint32_t(s * kWriteSectorSize), bytes, kWriteSectorSize);
  }
  if (err == 0) {
    d->firstMiniFat = table.start;
    d->miniFatCount = uint32_t(links / kLinksPerSector);
  }
  table.chain.release();
  return err;
}

void writeEntryRecord(const Ole_ppsentry *e, uint8_t *p) {
  // Clearing first leaves the fields not set below, and the bytes after the 32-bit size, as zero.
  std::memset(p, 0, ole_format::kDirectoryEntrySize);
  size_t units = ustrlen(e->name);
  for (size_t i = 0; i < 32; ++i) Ole_io_writeWord(p + 2 * i, e->name[i], 0);
  // The stored length is in bytes and includes the terminator: "Root Entry" has 10 units and gives
  // 22.
  Ole_io_writeWord(p + 64, uint16_t((units + 1) * 2), 0);
  Ole_io_writeChar(p + 66, uint8_t(e->type), 0);
  Ole_io_writeChar(p + 67, e->colour, 0);
  Ole_io_writeLong(p + 68, e->left, 0);
  Ole_io_writeLong(p + 72, e->right, 0);
  Ole_io_writeLong(p + 76, e->child, 0);
  std::memcpy(p + 80, e->classId, 16);
  Ole_io_writeLong(p + 116, e->start, 0);
  Ole_io_writeLong(p + 120, e->size, 0);
}

// Fills the unused places of the last directory sector. The three links must be set to free
// explicitly, since a zero would name entry 0.
void writeEmptyRecord(uint8_t *p) {
  std::memset(p, 0, ole_format::kDirectoryEntrySize);
  Ole_io_writeLong(p + 68, Ole_Sector_Free, 0);
  Ole_io_writeLong(p + 72, Ole_Sector_Free, 0);
  Ole_io_writeLong(p + 76, Ole_Sector_Free, 0);
}

// Step 3 of sync: the entries in index order, four to a sector.
long writeDirectory(Ole_docFile *doc) {
  Ole_depot *d = doc->depot;
  constexpr uint32_t perSector = kWriteSectorSize / ole_format::kDirectoryEntrySize;
  uint32_t previous = Ole_Sector_End;
  uint8_t sector[kWriteSectorSize];
  // Left, right and child are entry indexes, so record i must lie at place i of the directory.
  // Five entries take two sectors, the second with one entry and three empty records.
  for (uint32_t i = 0; i < doc->byIndex.count; i += perSector) {
    for (uint32_t j = 0; j < perSector; ++j) {
      uint8_t *p = sector + j * ole_format::kDirectoryEntrySize;
      if (i + j < doc->byIndex.count) {
        writeEntryRecord(doc->byIndex.items[i + j], p);
      } else {
        writeEmptyRecord(p);
      }
    }
    uint32_t added = 0;
    long err = bigChain_addPage(d, previous, &added);
    if (err != 0) return err;
    // The header needs the first sector's number; later sectors are reached through the link that
    // bigChain_addPage sets from previous.
    if (previous == Ole_Sector_End) d->firstDirectory = added;
    previous = added;
    err = io_writeBlock(d, sector, sectorPosition(added), kWriteSectorSize);
    if (err != 0) return err;
  }
  return 0;
}

// Step 4 of sync: DIFAT sectors for the FAT sectors beyond the header's 109, each allocation perhaps
// bringing a FAT sector of its own.
long writeDifat(Ole_depot *d, OleArray<uint32_t> &difat) {
  // The quotient is the FAT sectors beyond 109 divided by 127, rounded up: 110 and 236 need one
  // DIFAT sector, 237 needs two. Both counts are read again on each pass because an allocation can
  // add a FAT sector and raise the need.
  while (d->fatSectors.count >= ole_format::kHeaderDifatEntries + 1 &&
         difat.count < (d->fatSectors.count + 17) / (kLinksPerSector - 1)) {
    uint32_t added = 0;
    long err = bigChain_addPage(d, Ole_Sector_End, &added);
    if (err != 0) return err;
    // The new sector comes back marked as the end of a chain; the FAT has to show it as a DIFAT
    // sector instead.
    d->table.items[added].next = Ole_Sector_Difat;
    if (!difat.push(added)) return Ole_Err_NoMemory;
  }
  uint32_t links[kLinksPerSector];
  // Filling starts only after allocation has finished, so every FAT sector number is known,
  // including those that the DIFAT sectors themselves brought in.
  for (uint32_t i = 0; i < difat.count; ++i) {
    for (uint32_t j = 0; j + 1 < kLinksPerSector; ++j) {
      uint64_t k = ole_format::kHeaderDifatEntries + uint64_t(i) * (kLinksPerSector - 1) + j;
      links[j] = k < d->fatSectors.count ? d->fatSectors.items[k] : Ole_Sector_Free;
    }
    // The last of the 128 links points to the next DIFAT sector, which is why a sector carries
    // only 127 FAT numbers.
    links[kLinksPerSector - 1] = i + 1 < difat.count ? difat.items[i + 1] : Ole_Sector_End;
    long err = writeLinks(d, links, kLinksPerSector, sectorPosition(difat.items[i]));
    if (err != 0) return err;
  }
  return 0;
}

// Step 5 of sync: each FAT sector covers the 128 sectors from its own.
long writeFat(Ole_depot *d) {
  uint32_t links[kLinksPerSector];
  for (uint32_t k = 0; k < d->fatSectors.count; ++k) {
    for (uint32_t j = 0; j < kLinksPerSector; ++j) {
      // With 300 sectors in the table there are three FAT sectors; the third holds 44 links and 84
      // free marks. No sector may be allocated once this starts, as its link could miss a FAT
      // sector already written.
      uint64_t s = uint64_t(k) * kLinksPerSector + j;
      links[j] = s < d->table.count ? d->table.items[s].next : Ole_Sector_Free;
    }
    long err = writeLinks(d, links, kLinksPerSector, sectorPosition(d->fatSectors.items[k]));
    if (err != 0) return err;
  }
  return 0;
}

long writeHeader(Ole_depot *d, const OleArray<uint32_t> &difat) {
  uint8_t h[ole_format::kHeaderSize] = {};
  std::memcpy(h, kSignature, sizeof kSignature);
  Ole_io_writeWord(h + 24, 59, 0);
  Ole_io_writeWord(h + 26, 3, 0);
  Ole_io_writeWord(h + 28, 0xFFFE, 0);
  // The 9 and 6 are the powers of two for 512-byte sectors and 64-byte mini sectors, so they must
  // change together with kWriteSectorSize and kWriteMiniSize.
  Ole_io_writeWord(h + 30, 9, 0);
  Ole_io_writeWord(h + 32, 6, 0);
  Ole_io_writeLong(h + 44, d->fatSectors.count, 0);
  Ole_io_writeLong(h + 48, d->firstDirectory, 0);
  Ole_io_writeLong(h + 56, kWriteCutoff, 0);
  Ole_io_writeLong(h + 60, d->firstMiniFat, 0);
  Ole_io_writeLong(h + 64, d->miniFatCount, 0);
  // Without DIFAT sectors the first number is the end marker and the count is 0; the 109 places
  // below then hold every FAT sector.
  Ole_io_writeLong(h + 68, difat.count != 0 ? difat.items[0] : Ole_Sector_End, 0);
  Ole_io_writeLong(h + 72, difat.count, 0);
  for (uint32_t i = 0; i < ole_format::kHeaderDifatEntries; ++i)
    Ole_io_writeLong(h + 76 + 4 * i, i < d->fatSectors.count ? d->fatSectors.items[i] : Ole_Sector_Free, 0);
  return io_writeBlock(d, h, 0, sizeof h);
}

}  // namespace

// The shorter name comes first whatever its letters, so "Zeta" sorts before "Alpha"; only equal
// lengths are compared unit by unit. The sibling trees are built in this order, and a reader that
// searches them relies on the same rule.
int32_t comparePpsNames(const char16_t *a, const char16_t *b) {
  size_t la = ustrlen(a), lb = ustrlen(b);
  if (la != lb) return la < lb ? -1 : 1;
  for (size_t i = 0; i < la; ++i) {
    // Units up to U+017F compare by their upper-case forms; any other unit by its own value.
    unsigned ua = a[i] <= 0x17F ? Pal_toupper(a[i]) : a[i];
    unsigned ub = b[i] <= 0x17F ? Pal_toupper(b[i]) : b[i];
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return 0;
}

// Appends a sector to the table and links it after previous, or starts a new chain when previous
// is the end marker. Nothing is written to the file here; writeFat puts the links out at the end.
long bigChain_addPage(Ole_depot *depot, uint32_t previous, uint32_t *added) {
  OleArray<Ole_pageRecord> &table = depot->table;
  // Keeps sector numbers below the special marker values, even when this call adds two sectors.
  if (table.count >= Ole_Sector_Difat - 1) return Ole_Err_NoMemory;
  // One call can add a FAT sector as well as the requested one, so room for both is secured first
  // and the two appends below need no check.
  if (!table.reserve(uint64_t(table.count) + 2)) return Ole_Err_NoMemory;
  // Every 128th sector, from 0 on, is a FAT sector. With 128 sectors in the table, number 128 goes
  // to the FAT and the caller receives 129, so a chain's numbers can skip one there.
  if (table.count % kLinksPerSector == 0) {
    if (!depot->fatSectors.push(table.count)) return Ole_Err_NoMemory;
    table.items[table.count++] = Ole_pageRecord{Ole_Sector_Fat, 1, 0, 0, nullptr};
  }
  uint32_t n = table.count;
  table.items[table.count++] = Ole_pageRecord{Ole_Sector_End, 1, 0, 0, nullptr};
  if (previous != Ole_Sector_End && previous < n) table.items[previous].next = n;
  *added = n;
  return 0;
}

// Extends the entry's chain until it covers the end of the block, then writes sector by sector, so
// it serves both appending and overwriting. The size only ever grows, and only after all pieces
// were written.
long ppsBigChain_writeBlock(Ole_depot *depot, Ole_ppsentry *entry, uint32_t offset, const uint8_t *data,
                            uint32_t length) {
  uint64_t end = uint64_t(offset) + length;
  if (end > UINT32_MAX) return pal_err::kBadState;
  uint64_t need = (end + kWriteSectorSize - 1) / kWriteSectorSize;
  OleArray<uint32_t> &chain = entry->chain;
  // Reserving the whole need first lets the loop append sectors without a check of its own.
  if (!chain.reserve(need)) return Ole_Err_NoMemory;
  while (chain.count < need) {
    uint32_t previous = chain.count != 0 ? chain.items[chain.count - 1] : Ole_Sector_End;
    uint32_t added = 0;
    long err = bigChain_addPage(depot, previous, &added);
    if (err != 0) return err;
    if (chain.count == 0) entry->start = added;
    chain.items[chain.count++] = added;
  }
  entry->pageCount = chain.count;
  uint32_t at = offset;
  uint32_t done = 0;
  while (done < length) {
    uint32_t page = at / kWriteSectorSize;
    uint32_t into = at % kWriteSectorSize;
    // Offset 500 with length 600 ends at 1100 and needs three sectors; the pieces are 12, 512 and
    // 76 bytes.
    uint32_t piece = kWriteSectorSize - into < length - done ? kWriteSectorSize - into : length - done;
    long err = io_writeBlock(depot, data + done, sectorPosition(chain.items[page]) + into, piece);
    if (err != 0) return err;
    done += piece;
    at += piece;
  }
  if (end > entry->size) entry->size = uint32_t(end);
  return 0;
}

// Collects writes in one borrowed File API window. A block inside the bytes already filled is
// changed in place, one that starts exactly at their end is appended, and any other position first
// hands the window back.
long io_writeBlock(Ole_depot *depot, const uint8_t *data, uint64_t position, size_t length) {
  while (length > 0) {
    if (depot->writeBuffer != nullptr) {
      uint64_t filledEnd = depot->writePosition + depot->writeFilled;
      if (position >= depot->writePosition && position + length <= filledEnd) {
        std::memcpy(depot->writeBuffer + (position - depot->writePosition), data, length);
        return 0;
      }
      if (position != filledEnd) {
        // The code below borrows a new window only when writeBuffer is null, so it relies on
        // Ole_depot_flushWrite to clear it; otherwise the data would be appended at the old
        // position.
        long err = Ole_depot_flushWrite(depot);
        if (err != 0) return err;
      }
    }
    if (depot->writeBuffer == nullptr) {
      // Setting the position is skipped when the file is known to stand there already, as with
      // consecutive windows.
      if (!depot->filePositionKnown || depot->filePosition != position) {
        long err = File_setPos(depot->file, position);
        if (err != 0) return err;
        depot->filePosition = position;
        depot->filePositionKnown = 1;
      }
      uint8_t *window = nullptr;
      size_t room = 0;
      long err = File_write(depot->file, ole_format::kWriteBuffer, &window, &room);
      if (err != 0) return err;
      // A window without room would let the loop run on without progress, so it is handed back and
      // reported as a write error.
      if (room == 0) {
        File_writeDone(depot->file, 0);
        return File_Err_Write;
      }
      depot->writeBuffer = window;
      depot->writeCapacity = room;
      depot->writePosition = position;
      depot->writeFilled = 0;
    }
    size_t space = size_t(depot->writeCapacity - depot->writeFilled);
    // With a capacity of 4096 and 4000 bytes filled, a 512-byte block puts 96 bytes here; the full
    // window is flushed and the next pass writes the other 416 into a new one.
    size_t piece = length < space ? length : space;
    std::memcpy(depot->writeBuffer + depot->writeFilled, data, piece);
    depot->writeFilled += uint32_t(piece);
    data += piece;
    position += piece;
    length -= piece;
    if (depot->writeFilled == depot->writeCapacity) {
      long err = Ole_depot_flushWrite(depot);
      if (err != 0) return err;
    }
  }
  return 0;
}

long Ole_docFile_create(const Url *url, Ole_docFile **doc, WenaxContext *ctx) {
  *doc = nullptr;
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url, File_Flag_Truncate | File_Flag_RandomAccess, &file, &granted, ctx);
  if (err != 0) return err;
  // Random access is required as well as writing, because sync goes back to earlier FAT sectors
  // and to the header at position 0.
  if ((granted & File_Flag_Truncate) == 0 || (granted & File_Flag_RandomAccess) == 0) {
    File_close(file);
    return Ole_Err_Access;
  }
  err = makeWriting(file, 1, doc);
  if (err != 0) File_close(file);
  return err;
}

// The document does not own a file passed in as a handle, unlike one opened by Ole_docFile_create.
long Ole_docFile_createFromFileHandle(File *file, Ole_docFile **doc) { return makeWriting(file, 0, doc); }

long Ole_entry_createDirectory(Ole_docFile *doc, int32_t parent, const char16_t *name, const uint8_t *classId,
                               int32_t *entry) {
  return createEntry(doc, parent, name, classId, Ole_Type_Storage, entry);
}

long Ole_entry_createFile(Ole_docFile *doc, int32_t parent, const char16_t *name, int32_t *entry) {
  return createEntry(doc, parent, name, nullptr, Ole_Type_Stream, entry);
}

long Ole_stream_createByName(Ole_docFile *doc, Ole_stream **stream, int32_t parent, const char16_t *name) {
  *stream = nullptr;
  int32_t entry = 0;
  long err = Ole_entry_createFile(doc, parent, name, &entry);
  if (err != 0) return err;
  return Ole_stream_open(doc, stream, entry);
}

// Writes at the position, into the pending buffer while the stream stays below the cutoff and into
// regular sectors afterwards. The change happens once and in one direction: after pending is
// freed, even a rewound stream is overwritten in its sectors.
long Ole_stream_writeGeneric(Ole_stream *stream, const void *data, uint32_t length) {
  if (!isGrowing(stream->doc)) return pal_err::kBadState;
  Ole_ppsentry *e = stream->entry;
  Ole_depot *d = stream->doc->depot;
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (uint64_t(stream->position) + length > UINT32_MAX) return pal_err::kBadState;
  // The comparison is strict because a stream of exactly 4096 bytes must already be regular. The
  // sum cannot overflow after the check above.
  if (e->pending != nullptr && stream->position + length < kWriteCutoff) {
    std::memcpy(e->pending + stream->position, bytes, length);
    stream->position += length;
    if (stream->position > e->size) e->size = stream->position;
    return 0;
  }
  if (e->pending != nullptr) {
    // The stream reaches the cutoff: its buffer goes to regular sectors and the rest follows it.
    uint32_t head = kWriteCutoff - stream->position;
    std::memcpy(e->pending + stream->position, bytes, head);
    // At position 4000 a write of 200 bytes puts 96 into the buffer, sends the full 4096 out, and
    // leaves 104 bytes for the regular write at 4096.
    long err = ppsBigChain_writeBlock(d, e, 0, e->pending, kWriteCutoff);
    if (err != 0) return err;
    Pal_Mem_free(e->pending);
    e->pending = nullptr;
    bytes += head;
    length -= head;
    stream->position = kWriteCutoff;
  }
  if (length == 0) return 0;
  long err = ppsBigChain_writeBlock(d, e, stream->position, bytes, length);
  if (err != 0) return err;
  stream->position += length;
  return 0;
}

// Differs from Ole_stream_seek in that a target beyond the end extends the stream with zeros, so
// the position never passes the size.
long Ole_stream_seekX(Ole_stream *stream, int64_t offset, int whence) {
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t(stream->position) + offset;
      break;
    case 2:
      stream->position = stream->entry->size;
      return 0;
    default:
      return pal_err::kBadState;
  }
  if (target < 0) return Ole_Err_SeekBeyondEnd;
  uint32_t size = stream->entry->size;
  if (target <= int64_t(size)) {
    stream->position = uint32_t(target);
    return 0;
  }
  if (target > int64_t(UINT32_MAX)) return Ole_Err_SeekBeyondEnd;
  // Padding is written from the current end, so the position moves there first. From size 1000 to
  // target 2200 the pieces are 512, 512 and 176; going through Ole_stream_writeGeneric also moves
  // the stream to regular sectors when it crosses the cutoff.
  stream->position = size;
  static constexpr uint8_t kZeros[kWriteSectorSize] = {};
  uint64_t gap = uint64_t(target) - size;
  while (gap > 0) {
    uint32_t piece = gap < sizeof kZeros ? uint32_t(gap) : uint32_t(sizeof kZeros);
    long err = Ole_stream_writeGeneric(stream, kZeros, piece);
    if (err != 0) return err;
    gap -= piece;
  }
  return 0;
}

long Ole_docFile_sync(Ole_docFile *doc) {
  if (!isWriting(doc)) return 0;
  Ole_depot *d = doc->depot;
  // The layout is written once: a second pass would find the small streams packed already, write the
  // directory again in new sectors and point the header at an empty mini FAT.
  if (d->synced) return d->syncResult;
  // Set before the work starts, so a failed sync is not tried again: later calls return the stored
  // result, and entries or data are refused from here on.
  d->synced = 1;
  long err = writeMiniStream(doc);
  if (err == 0) err = buildTrees(doc);
  // The directory records starts and sizes from the mini stream and links from the trees, so it
  // must follow both. It also allocates sectors, so the DIFAT and FAT have to wait for it.
  if (err == 0) err = writeDirectory(doc);
  OleArray<uint32_t> difat{};
  if (err == 0) err = writeDifat(d, difat);
  if (err == 0) err = writeFat(d);
  // The header comes last because it needs the first sectors and counts fixed by every earlier
  // step.
  if (err == 0) err = writeHeader(d, difat);
  difat.release();
  d->syncResult = err;
  return err;
}

void Ole_io_writeChar(uint8_t *buffer, uint8_t value, int) { buffer[0] = value; }

void Ole_io_writeWord(uint8_t *buffer, uint16_t value, int bigEndian) {
  buffer[bigEndian ? 1 : 0] = uint8_t(value);
  buffer[bigEndian ? 0 : 1] = uint8_t(value >> 8);
}

// For 0x12345678 the bytes are 78 56 34 12, or 12 34 56 78 with bigEndian set.
void Ole_io_writeLong(uint8_t *buffer, uint32_t value, int bigEndian) {
  for (int i = 0; i < 4; ++i) buffer[bigEndian ? 3 - i : i] = uint8_t(value >> (8 * i));
}
