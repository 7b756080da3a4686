// The object table: kinds, entries with their merging and registration, shorthand names, conversions and
// the writing of the file.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "compress/zlib_glue.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "pdf_internal.h"
#include "pdfexport/annot.h"
#include "pdfexport/context.h"
#include "pdfexport/font.h"
#include "pdfexport/gradient.h"
#include "pdfexport/image.h"

using namespace pdfexport;

// The equal-entry index, one per kind that compares its entries. A kind that hashes gets an open-addressed
// table of (hash, number) slots: numbers go into the first empty slot of their probe run and the table is
// rebuilt in number order when it grows, so the probe meets equal hashes in number order and the first equal
// entry wins as a search of the whole list would find it. A kind without a hash keeps its numbers in order.
struct PdfExportIndexSlot {
  // The full hash is kept so that a probe can pass over a different entry without calling
  // compareEntry, and so that growSlots can move a slot without hashing its entry again.
  uint64_t hash;
  uint32_t number;  // 0 empty, kRemoved a number taken off again
};

// Each kind uses either the slots or the plain list, depending on whether it has a hashEntry. A
// kind without a compareEntry uses neither, so its entries are not merged.
struct PdfExportKindIndex {
  struct Kind {
    PdfExportIndexSlot *slots;
    uint32_t capacity;  // a power of two, or 0
    uint32_t used;      // slots not empty, removed ones included
    PdfExportNumberList plain;
  } kinds[pdf_export::kKindCount];
};

namespace {

constexpr uint32_t kEntriesInitial = 4;
constexpr uint32_t kEntriesStep = 8;

// Null means that nothing is installed for the kind, and fillKinds then falls back to builtIn. The
// pointers are shared by the whole process, while each context works on its own copy of the
// records.
std::atomic<const PdfExportEntryKind *> installed[pdf_export::kKindCount];

// The kinds left out here, such as Catalog, Page and Resources, get their functions from the fixed
// assignments in fillKinds, and PdfExport_installKindOperations refuses them.
bool installable(uint32_t kind) {
  switch (kind) {
    case PdfExportKind_Font:
    case PdfExportKind_FontFile2:
    case PdfExportKind_FontDescriptor:
    case PdfExportKind_XObject:
    case PdfExportKind_Filespec:
    case PdfExportKind_EmbeddedFile:
    case PdfExportKind_Annots:
    case PdfExportKind_Annot:
    case PdfExportKind_CMap:
    case PdfExportKind_Pattern:
    case PdfExportKind_Shading:
    case PdfExportKind_Function:
      return true;
    default:
      return false;
  }
}

// Indexed by kind number, so the order must follow the kind values. fillKinds also picks names by
// position, for example kNames[8] for Resources.
constexpr const char *kNames[pdf_export::kKindCount] = {
    "Catalog",        "Outlines",  "NameTree", "Page",      "Pages",   "Font",     "FontFile2",
    "FontDescriptor", "Resources", "XObject",  "ExtGState", "Names",   "Filespec", "EmbeddedFile",
    "Annots",         "Annot",     "CMap",     "Pattern",   "Shading", "Function", "Contents"};

// The kinds whose writers are part of this library; a writer installed for one of them takes its place.
const PdfExportEntryKind *builtIn(uint32_t kind) {
  switch (kind) {
    case PdfExportKind_Font:
      return PdfExportFont_kind();
    case PdfExportKind_FontFile2:
      return PdfExportFontFile2_kind();
    case PdfExportKind_FontDescriptor:
      return PdfExportFontDescriptor_kind();
    case PdfExportKind_CMap:
      return PdfExportCMap_kind();
    case PdfExportKind_XObject:
      return PdfExportXObject_kind();
    case PdfExportKind_Annots:
      return PdfExportAnnots_kind();
    case PdfExportKind_Annot:
      return PdfExportAnnot_kind();
    case PdfExportKind_Filespec:
      return PdfExportFilespec_kind();
    case PdfExportKind_EmbeddedFile:
      return PdfExportEmbeddedFile_kind();
    case PdfExportKind_Function:
      return PdfExportFunction_kind();
    case PdfExportKind_Shading:
      return PdfExportShading_kind();
    case PdfExportKind_Pattern:
      return PdfExportPattern_kind();
    default:
      return nullptr;
  }
}

// Builds a context's own table by value. An installed record comes before a built-in one, and the
// fixed kinds are written after the loop. Since the records are copied, installing another writer
// later does not change a context that already exists.
void fillKinds(PdfExportEntryKind *k) {
  for (uint32_t i = 0; i < pdf_export::kKindCount; ++i) {
    k[i] = {};
    if (installable(i)) {
      if (const PdfExportEntryKind *ops = installed[i].load()) {
        k[i] = *ops;
      } else if (const PdfExportEntryKind *own = builtIn(i)) {
        k[i] = *own;
      }
    }
    // Set after the record is copied, so an installed record cannot change the name of its kind.
    k[i].name = kNames[i];
  }
  k[PdfExportKind_Catalog] = {kNames[0], catalogPopulate, catalogClear, catalogWrite, catalogAdd, nullptr, nullptr};
  k[PdfExportKind_Outlines] = {kNames[1], nullptr, nullptr, outlinesWrite, nullptr, nullptr, nullptr};
  k[PdfExportKind_NameTree] = {kNames[2], nameTreePopulate, nameTreeClear, nameTreeWrite, nullptr, nullptr, nullptr};
  k[PdfExportKind_Page] = {kNames[3], pagePopulate, nullptr, pageWrite, nullptr, nullptr, nullptr};
  k[PdfExportKind_Pages] = {kNames[4], pagesPopulate, pagesClear, pagesWrite, pagesAdd, nullptr, nullptr};
  k[PdfExportKind_Resources] = {kNames[8],    resourcesPopulate, resourcesClear, resourcesWrite,
                                resourcesAdd, nullptr,           nullptr};
  k[PdfExportKind_ExtGState] = {kNames[10], extGStatePopulate, nullptr,      extGStateWrite,
                                nullptr,    extGStateCompare,  extGStateHash};
  k[PdfExportKind_Names] = {kNames[11], namesPopulate, nullptr, namesWrite, nullptr, nullptr, nullptr};
  k[PdfExportKind_Contents] = {kNames[20], contentsPopulate, contentsClear, contentsWrite, nullptr, nullptr, nullptr};
  // The extras list of a CMap is the table's own record (it merges them), so it frees them too.
  k[PdfExportKind_CMap].clearEntry = cmapClear;
}

// The kind whose hook a new entry of this kind is registered with, or -1.
int owner(uint32_t kind) {
  // Object numbers of resources go to the shared Resources dictionary, top-level objects to the
  // Catalog and pages to the page tree. addEntry calls the hook of the kind returned here, so an
  // entry of that owning kind has to be in the table first.
  switch (kind) {
    case PdfExportKind_Font:
    case PdfExportKind_XObject:
    case PdfExportKind_ExtGState:
    case PdfExportKind_Pattern:
      return PdfExportKind_Resources;
    case PdfExportKind_Outlines:
    case PdfExportKind_Pages:
    case PdfExportKind_Names:
      return PdfExportKind_Catalog;
    case PdfExportKind_Page:
      return PdfExportKind_Pages;
    default:
      return -1;
  }
}

void clearAndFree(PdfExportContext *ctx, PdfExportEntry *entry) {
  if (entry == nullptr) return;
  // The clear hook frees what the record owns and has to run before the entry itself goes. The
  // range test keeps a bad kind from indexing past the table.
  if (entry->kind < pdf_export::kKindCount && ctx->kinds[entry->kind].clearEntry != nullptr)
    ctx->kinds[entry->kind].clearEntry(entry);
  Pal_Mem_free(entry);
}

// The union of both ascending lists into the stored one; for a glyph in both the stored item stays. Items
// taken over leave the new list, so clearing it frees only the dropped ones.
long mergeExtras(PdfExportCMapData &stored, PdfExportCMapData &added) {
  // The first pass only counts the added glyphs that the stored list lacks, so the array can be
  // allocated before anything moves. Both lists must be ascending with each glyph once, because
  // the merge below relies on this count for its size. Stored glyphs 3, 7 and added 5, 7, 9 give
  // an extra of 2 and a total of 5.
  uint32_t extra = 0;
  for (uint32_t i = 0, j = 0; i < added.count; ++i) {
    while (j < stored.count && stored.extras[j].glyph < added.extras[i].glyph) ++j;
    if (j == stored.count || stored.extras[j].glyph != added.extras[i].glyph) ++extra;
  }
  // With nothing new the added list stays whole, and addEntry frees it together with the dropped
  // entry.
  if (extra == 0) return 0;
  uint64_t total = uint64_t{stored.count} + extra;
  if (total > UINT32_MAX) return pdf_export::kNoMemory;
  auto *merged =
      static_cast<PdfExportCMapExtra *>(Pal_Mem_malloc(static_cast<size_t>(total) * sizeof(PdfExportCMapExtra)));
  // Up to here neither list has changed, so after a failure the stored entry is intact and the
  // caller still owns the added one.
  if (merged == nullptr) return pdf_export::kNoMemory;
  uint32_t i = 0, j = 0, n = 0, kept = 0;
  while (i < stored.count || j < added.count) {
    if (j == added.count || (i < stored.count && stored.extras[i].glyph <= added.extras[j].glyph)) {
      // A glyph in both lists is packed to the front of the added list, and its count is cut to
      // these at the end. Since kept cannot overtake j, only items already dealt with are
      // overwritten. With stored 3, 7 and added 5, 7, 9, the merged list is 3, 5, 7, 9 and the
      // added list keeps just its own 7.
      if (j < added.count && stored.extras[i].glyph == added.extras[j].glyph) added.extras[kept++] = added.extras[j++];
      merged[n++] = stored.extras[i++];
    } else {
      merged[n++] = added.extras[j++];
    }
  }
  // Only the old array is freed. Its items, with the characters they point to, now live in the
  // merged one.
  Pal_Mem_free(stored.extras);
  stored.extras = merged;
  stored.count = stored.capacity = n;
  added.count = kept;
  return 0;
}

constexpr uint32_t kRemoved = UINT32_MAX;
constexpr uint32_t kFirstSlots = 64;

void indexFree(PdfExportKindIndex *index) {
  for (auto &k : index->kinds) {
    Pal_Mem_free(k.slots);
    freeNumbers(k.plain);
  }
  Pal_Mem_free(index);
}

// Needs a table with at least one empty slot, or the probe would not end; indexInsert sees to that
// by growing first. Removed slots count as taken here, because reusing one would put a higher
// number ahead of a lower one in the same probe run.
void placeSlot(PdfExportKindIndex::Kind &k, uint64_t hash, uint32_t number) {
  // The capacity is a power of two, so the mask replaces a modulo. The upper half of the hash is
  // folded in because the mask keeps only low bits.
  uint32_t mask = k.capacity - 1;
  uint32_t at = static_cast<uint32_t>(hash ^ (hash >> 32)) & mask;
  while (k.slots[at].number != 0) at = (at + 1) & mask;
  k.slots[at] = {hash, number};
  ++k.used;
}

// Doubles the table (or makes the first) and puts the live slots back in ascending number order.
long growSlots(PdfExportKindIndex::Kind &k) {
  uint64_t capacity = k.capacity == 0 ? kFirstSlots : uint64_t{k.capacity} * 2;
  // The next doubling would no longer fit the 32-bit capacity.
  if (capacity > (uint64_t{1} << 31)) return pdf_export::kNoMemory;
  auto *slots =
      static_cast<PdfExportIndexSlot *>(Pal_Mem_calloc(static_cast<uint32_t>(capacity), sizeof(PdfExportIndexSlot)));
  // The old table has not been touched yet, so a failed growth leaves the index usable.
  if (slots == nullptr) return pdf_export::kNoMemory;
  uint32_t live = 0;
  // Live slots are packed to the front of the old table, which is about to be freed, so the sort
  // needs no further memory. Removed slots are dropped here and stop counting as used.
  for (uint32_t i = 0; i < k.capacity; ++i)
    if (k.slots[i].number != 0 && k.slots[i].number != kRemoved) k.slots[live++] = k.slots[i];
  std::sort(k.slots, k.slots + live,
            [](const PdfExportIndexSlot &a, const PdfExportIndexSlot &b) { return a.number < b.number; });
  PdfExportIndexSlot *old = k.slots;
  k.slots = slots;
  k.capacity = static_cast<uint32_t>(capacity);
  k.used = 0;
  for (uint32_t i = 0; i < live; ++i) placeSlot(k, old[i].hash, old[i].number);
  Pal_Mem_free(old);
  return 0;
}

long indexFind(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t *match) {
  const PdfExportEntryKind &kind = ctx->kinds[entry->kind];
  *match = 0;
  // A match of 0 means that no equal entry was found. It cannot be confused with an entry, because
  // object number 0 is reserved.
  if (kind.compareEntry == nullptr) return 0;
  const PdfExportKindIndex::Kind &k = ctx->index->kinds[entry->kind];
  if (kind.hashEntry == nullptr) {
    for (uint32_t i = 0; i < k.plain.count; ++i) {
      // The stored entry is passed first and the new one second. The compare functions rely on
      // this order when they test only their first argument for a missing font object.
      if (kind.compareEntry(ctx, ctx->entries[k.plain.items[i]], entry) == 0) {
        *match = k.plain.items[i];
        return 0;
      }
    }
    return 0;
  }
  if (k.capacity == 0) return 0;
  uint64_t hash = kind.hashEntry(entry);
  uint32_t mask = k.capacity - 1;
  // The start and the step must be the same as in placeSlot. The loop ends at the first empty slot
  // and passes over removed ones, since an equal entry may lie behind them.
  for (uint32_t at = static_cast<uint32_t>(hash ^ (hash >> 32)) & mask; k.slots[at].number != 0; at = (at + 1) & mask) {
    const PdfExportIndexSlot &slot = k.slots[at];
    if (slot.number == kRemoved || slot.hash != hash) continue;
    if (kind.compareEntry(ctx, ctx->entries[slot.number], entry) == 0) {
      *match = slot.number;
      return 0;
    }
  }
  return 0;
}

// The hash is taken once, when the entry is added. The fields that hashEntry and compareEntry read
// must therefore be set before addEntry and left alone afterwards, or later equal entries will not
// find this one.
long indexInsert(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t number) {
  const PdfExportEntryKind &kind = ctx->kinds[entry->kind];
  if (kind.compareEntry == nullptr) return 0;
  PdfExportKindIndex::Kind &k = ctx->index->kinds[entry->kind];
  if (kind.hashEntry == nullptr) return appendNumber(k.plain, number, kFirstSlots, kFirstSlots);
  // At most half full, so that probe runs stay short.
  if (uint64_t{k.used} * 2 >= k.capacity) {
    if (long err = growSlots(k)) return err;
  }
  placeSlot(k, kind.hashEntry(entry), number);
  return 0;
}

// Takes the last number out again (a failed hook); its slot stays used so that later probe runs go on.
void indexRemoveLast(PdfExportContext *ctx, const PdfExportEntry *entry, uint32_t number) {
  const PdfExportEntryKind &kind = ctx->kinds[entry->kind];
  if (kind.compareEntry == nullptr) return;
  PdfExportKindIndex::Kind &k = ctx->index->kinds[entry->kind];
  if (kind.hashEntry == nullptr) {
    // The plain list is in the order of insertion, so the number to take back is its last item.
    if (k.plain.count > 0) --k.plain.count;
    return;
  }
  // The whole table is searched by number instead of hashing the entry again. This is slow but
  // happens only when a registration hook has failed.
  for (uint32_t i = 0; i < k.capacity; ++i)
    if (k.slots[i].number == number) k.slots[i].number = kRemoved;
}

// On success the table owns the entry. On failure it is still ours and is destroyed here; if
// creation failed, e is null and destroyEntry does nothing.
long addNew(PdfExportContext *ctx, uint32_t kind, uint32_t *number) {
  PdfExportEntry *e = nullptr;
  long err = PdfExportContext_createEntry(ctx, kind, &e);
  if (err == 0) err = PdfExportContext_addEntry(ctx, e, number);
  if (err != 0) PdfExportContext_destroyEntry(ctx, e);
  return err;
}

}  // namespace

long PdfExport_installKindOperations(uint32_t kind, const PdfExportEntryKind *operations) {
  if (kind >= pdf_export::kKindCount || !installable(kind)) return pdf_export::kWrongKind;
  // The pointer is kept, not a copy, so the record must stay alive as long as contexts may be
  // created. Storing null brings the built-in writer back for contexts made later.
  installed[kind].store(operations);
  return 0;
}

PdfExportContext *PdfExportContext_create(WenaxContext *wenax) {
  // The zeroed context lets PdfExportContext_destroy undo a creation that stopped at any of the
  // steps below.
  auto *ctx = static_cast<PdfExportContext *>(Pal_Mem_calloc(1, sizeof(PdfExportContext)));
  if (ctx == nullptr) return nullptr;
  fillKinds(ctx->kinds);
  ctx->wenax = wenax;
  ctx->index = static_cast<PdfExportKindIndex *>(Pal_Mem_calloc(1, sizeof(PdfExportKindIndex)));
  long err = ctx->index == nullptr ? pdf_export::kNoMemory : 0;
  if (err == 0) err = reserveOne(ctx->entries, 0, ctx->entryCapacity, kEntriesInitial, kEntriesStep);
  if (err == 0) {
    // Slot 0 stays null, as PDF reserves object 0 for the head of the free list. The entries added
    // below therefore get the numbers 1 to 4.
    ctx->entries[0] = nullptr;
    ctx->entryCount = 1;
  }
  uint32_t outlines = 0, resources = 0, pages = 0;
  // The catalog must come first, because adding the outlines and the page tree calls its hook.
  if (err == 0) err = addNew(ctx, PdfExportKind_Catalog, &ctx->root);
  if (err == 0) err = addNew(ctx, PdfExportKind_Outlines, &outlines);
  if (err == 0) err = addNew(ctx, PdfExportKind_Resources, &resources);
  if (err == 0) ctx->resources = resources;
  if (err == 0) err = addNew(ctx, PdfExportKind_Pages, &pages);
  if (err == 0) ctx->pages = pages;
  if (err != 0) {
    PdfExportContext_destroy(ctx);
    return nullptr;
  }
  return ctx;
}

void PdfExportContext_destroy(PdfExportContext *ctx) {
  if (ctx == nullptr) return;
  abandonStream(ctx);
  ZLib_ParallelDeflate_destroy(ctx->keptDeflate);
  freeBytes(ctx->pageBytes);
  keptStreamsDestroy(ctx->keptStreams);
  Pal_Mem_free(ctx->flatePiece);
  // Entries are cleared through ctx->kinds, so this has to happen before the context itself is
  // freed.
  for (uint32_t i = 0; i < ctx->entryCount; ++i) clearAndFree(ctx, ctx->entries[i]);
  Pal_Mem_free(ctx->entries);
  anchorsDestroy(ctx->anchors);
  PdfExportContext_destroyFontNames(ctx);
  if (ctx->index != nullptr) indexFree(ctx->index);
  Pal_Mem_free(ctx);
}

long PdfExportContext_createEntry(PdfExportContext *ctx, uint32_t kind, PdfExportEntry **entry) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  *entry = nullptr;
  if (kind >= pdf_export::kKindCount) return pdf_export::kWrongKind;
  auto *e = static_cast<PdfExportEntry *>(Pal_Mem_calloc(1, sizeof(PdfExportEntry)));
  if (e == nullptr) return pdf_export::kNoMemory;
  e->kind = kind;
  // The entry points into the context's own table and must not outlive the context.
  e->kinds = ctx->kinds;
  if (ctx->kinds[kind].populateEntry != nullptr && ctx->kinds[kind].populateEntry(ctx, e) != 0) {
    // The clear hook sees a record that populateEntry left half made, so each clear function has
    // to cope with fields that are still null.
    clearAndFree(ctx, e);
    return pdf_export::kNoMemory;
  }
  *entry = e;
  return 0;
}

// On success the caller must not use the entry pointer again: the table owns it, or it was equal
// to a stored entry and has been freed. In both cases objectNumber gives the object to refer to.
// After an error the caller still owns the entry.
long PdfExportContext_addEntry(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t *objectNumber) {
  if (ctx == nullptr || entry == nullptr) return pdf_export::kNullArgument;
  if (entry->kind >= pdf_export::kKindCount) return pdf_export::kWrongKind;
  // Every page shares the one resources dictionary.
  if (entry->kind == PdfExportKind_Page) {
    entry->data.page.parent = ctx->pages;
    entry->data.page.resources = ctx->resources;
  }
  uint32_t match = 0;
  long err = indexFind(ctx, entry, &match);
  if (err != 0) return err;
  if (match != 0) {
    if (entry->kind == PdfExportKind_CMap) {
      // The extras are merged before the new entry is cleared, because items move from one to the
      // other. Two character maps of one font thus end up as one object that covers the glyphs of
      // both.
      err = mergeExtras(ctx->entries[match]->data.cmap, entry->data.cmap);
      if (err != 0) return err;
    }
    clearAndFree(ctx, entry);
    if (objectNumber != nullptr) *objectNumber = match;
    return 0;
  }
  // Room in the table is made before the index changes, so a failure at this point leaves nothing
  // to undo.
  err = reserveOne(ctx->entries, ctx->entryCount, ctx->entryCapacity, kEntriesInitial, kEntriesStep);
  if (err != 0) return err;
  uint32_t number = ctx->entryCount;
  err = indexInsert(ctx, entry, number);
  if (err != 0) return err;
  // The entry goes into the table before the hook runs, since the hook is given only the number
  // and has to look the entry up by it.
  ctx->entries[ctx->entryCount++] = entry;
  int hookKind = owner(entry->kind);
  if (hookKind >= 0 && ctx->kinds[hookKind].addEntry != nullptr) {
    err = ctx->kinds[hookKind].addEntry(ctx, number);
    if (err != 0) {
      // Takes back the last entry, which is the right one only as long as a hook adds no entries
      // of its own. The entry is not freed, because it goes back to the caller.
      --ctx->entryCount;
      ctx->entries[ctx->entryCount] = nullptr;
      indexRemoveLast(ctx, entry, number);
      return err;
    }
  }
  if (objectNumber != nullptr) *objectNumber = number;
  return 0;
}

void PdfExportContext_destroyEntry(PdfExportContext *ctx, PdfExportEntry *entry) {
  if (ctx == nullptr || entry == nullptr) return;
  clearAndFree(ctx, entry);
}

// Returns null for number 0 as well as for numbers past the end. The pointer is borrowed from the
// table.
PdfExportEntry *PdfExportContext_getEntry(PdfExportContext *ctx, uint32_t objectNumber) {
  if (ctx == nullptr || objectNumber >= ctx->entryCount) return nullptr;
  return ctx->entries[objectNumber];
}

const char *PdfExportContext_getNamedType(const PdfExportEntryKind *kinds, uint32_t kind) {
  if (kinds == nullptr || kind >= pdf_export::kKindCount) return nullptr;
  return kinds[kind].name;
}

bool pdfexport::shorthandName(PdfExportContext *ctx, uint32_t objectNumber, char (&out)[kShorthandText]) {
  const PdfExportEntry *e = PdfExportContext_getEntry(ctx, objectNumber);
  if (e == nullptr) return false;
  const char *prefix = nullptr;
  switch (e->kind) {
    case PdfExportKind_Font:
      prefix = "F";
      break;
    case PdfExportKind_XObject:
      // Other XObject subtypes get no shorthand name, and the function returns false for them.
      if (e->data.xobject.subtype == 1) prefix = "Im";
      break;
    case PdfExportKind_ExtGState:
      prefix = "GS";
      break;
    case PdfExportKind_Pattern:
      prefix = "P";
      break;
    default:
      break;
  }
  if (prefix == nullptr) return false;
  size_t n = std::strlen(prefix);
  out[0] = '/';
  std::memcpy(out + 1, prefix, n);
  // The limit leaves room for the terminating zero. The longest name has a slash, two letters and
  // ten digits, so 14 bytes with the zero; font 12 gives "/F12".
  auto made = std::to_chars(out + 1 + n, out + kShorthandText - 1, objectNumber);
  *made.ptr = 0;
  return true;
}

// The caller frees the result with Pal_Mem_free. Null means either that the object has no
// shorthand name or that memory ran out.
char *PdfExportContext_getShorthandName(PdfExportContext *ctx, uint32_t objectNumber) {
  char text[pdfexport::kShorthandText];
  if (!pdfexport::shorthandName(ctx, objectNumber, text)) return nullptr;
  size_t n = std::strlen(text);
  auto *out = static_cast<char *>(Pal_Mem_malloc(n + 1));
  if (out != nullptr) std::memcpy(out, text, n + 1);
  return out;
}

WenaxContext *PdfExportContext_getWenaxContext(PdfExportContext *ctx) { return ctx != nullptr ? ctx->wenax : nullptr; }

void PdfExportContext_InchesBBoxToPdfBBox(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1) {
  // 32-bit arithmetic as the format of the values asks: a box beyond about 455 inches wraps.
  for (int32_t *v : {x0, y0, x1, y1})
    if (v != nullptr) *v = static_cast<int32_t>(static_cast<uint32_t>(*v) * 72u);
}

void PdfExportContext_InchesBBoxToPdfDotsBBox(const BoundingBox *box, float out[4]) {
  // The constant makes this a double calculation, so large boxes do not wrap as they do in the
  // integer version. Half an inch, 32768, gives 36.0.
  out[0] = static_cast<float>(box->x0 * 72.0 / 65536.0);
  out[1] = static_cast<float>(box->y0 * 72.0 / 65536.0);
  out[2] = static_cast<float>(box->x1 * 72.0 / 65536.0);
  out[3] = static_cast<float>(box->y1 * 72.0 / 65536.0);
}

void PdfExportContext_InchesPointToPdfDotsPoint(const Wasp_Point *point, float out[2]) {
  out[0] = static_cast<float>(point->x * 72.0 / 65536.0);
  out[1] = static_cast<float>(point->y * 72.0 / 65536.0);
}

void PdfExportContext_InchesTransformToPdfDotsTransform(const Wasp_Transform *t, float out[6]) {
  // The first four values are ratios and only lose their 16 fraction bits, so 65536 becomes 1.0.
  // The last two are lengths and are scaled to points as well, so there 65536 becomes 72.0.
  out[0] = static_cast<float>(t->a / 65536.0);
  out[1] = static_cast<float>(t->b / 65536.0);
  out[2] = static_cast<float>(t->c / 65536.0);
  out[3] = static_cast<float>(t->d / 65536.0);
  out[4] = static_cast<float>(t->tx * 72.0 / 65536.0);
  out[5] = static_cast<float>(t->ty * 72.0 / 65536.0);
}

long PdfExportContext_writeString(PdfExportContext *ctx, const char *text) {
  if (ctx == nullptr || text == nullptr) return pdf_export::kNullArgument;
  return PdfExportContext_writeBuffer(ctx, text, std::strlen(text));
}

long PdfExportContext_writeUnicodeString(PdfExportContext *ctx, const char16_t *text) {
  if (ctx == nullptr || text == nullptr) return pdf_export::kNullArgument;
  uint8_t buffer[pdf_export::kLineBuffer] = {};
  size_t n = 0;
  auto put = [&](uint8_t b) -> long {
    // Room for two bytes is required, because a byte may need a backslash in front and the pair
    // must not run past the buffer.
    if (n + 2 > sizeof buffer) {
      long err = PdfExportContext_writeBuffer(ctx, buffer, n);
      n = 0;
      if (err != 0) return err;
    }
    // The escape is applied to single bytes, not characters, since either half of a UTF-16 unit
    // can have one of these values. U+2829 is written as \( followed by \).
    if (b == 0x28 || b == 0x29 || b == 0x5C) buffer[n++] = '\\';
    buffer[n++] = b;
    return 0;
  };
  // The byte order mark tells a PDF reader that the string is big-endian UTF-16. It is written for
  // an empty text too. The enclosing parentheses are left to the caller.
  long err = put(0xFE);
  if (err == 0) err = put(0xFF);
  for (const char16_t *p = text; err == 0 && *p != 0; ++p) {
    err = put(static_cast<uint8_t>(*p >> 8));
    if (err == 0) err = put(static_cast<uint8_t>(*p & 0xFF));
  }
  if (err == 0 && n > 0) err = PdfExportContext_writeBuffer(ctx, buffer, n);
  return err;
}

long PdfExportContext_save(PdfExportContext *ctx, const Url *url) {
  if (ctx == nullptr || url == nullptr) return pdf_export::kNullArgument;
  // The array is sized once by the current number of entries, so no writer may add an entry while
  // the file is being written.
  auto *offsets = static_cast<uint64_t *>(Pal_Mem_calloc(ctx->entryCount, sizeof(uint64_t)));
  if (offsets == nullptr) return pdf_export::kNoMemory;
  long err = File_open(url, File_Flag_Truncate, &ctx->file, nullptr, ctx->wenax);
  if (err != 0) {
    ctx->file = nullptr;
    Pal_Mem_free(offsets);
    return err;
  }
  err = PdfExportContext_writeString(ctx, "%PDF-1.4\n");
  for (uint32_t i = 1; err == 0 && i < ctx->entryCount; ++i) {
    PdfExportEntry *e = ctx->entries[i];
    err = PdfExportContext_getPos(ctx, &offsets[i]);
    // The table at the end prints offsets in a field of ten digits, and a longer one would break
    // its fixed line length.
    if (err == 0 && offsets[i] > pdf_export::kLargestField) err = pdf_export::kWrongKind;
    if (err == 0) err = writef(ctx, "%" PRIu32 " 0 obj\n", i);
    // A kind without a writer still gets its object, with an empty body, so that the numbering has
    // no gaps.
    if (err == 0 && ctx->kinds[e->kind].writeEntry != nullptr) err = ctx->kinds[e->kind].writeEntry(ctx, e);
    // A writer that failed inside its stream leaves it open; it is closed unfinished.
    if (err != 0) abandonStream(ctx);
    if (err == 0) err = PdfExportContext_writeString(ctx, "\nendobj\n");
  }
  uint64_t xref = 0;
  if (err == 0) err = PdfExportContext_getPos(ctx, &xref);
  if (err == 0 && xref > pdf_export::kLargestField) err = pdf_export::kWrongKind;
  if (err == 0) err = writef(ctx, "xref\n0 %" PRIu32 "\n", ctx->entryCount);
  // Each line of this table must be exactly 20 bytes, as readers compute the position of an entry
  // from its number. The two-byte line end is part of that count.
  if (err == 0) err = PdfExportContext_writeString(ctx, "0000000000 65535 f\r\n");
  for (uint32_t i = 1; err == 0 && i < ctx->entryCount; ++i)
    err = writef(ctx, "%010" PRIu64 " 00000 n\r\n", offsets[i]);
  if (err == 0) err = PdfExportContext_writeString(ctx, "trailer\n<< ");
  // The size includes the reserved object 0, so it is one more than the highest object number.
  if (err == 0) err = writef(ctx, "/Size %" PRIu32 "\n/Root %" PRIu32 " 0 R\n>>\n", ctx->entryCount, ctx->root);
  if (err == 0) err = writef(ctx, "startxref\n%" PRIu64 "\n", xref);
  if (err == 0) err = PdfExportContext_writeString(ctx, "%%EOF");
  long closed = File_close(ctx->file);
  ctx->file = nullptr;
  // A failed close counts as a failed export, because data may not have reached the file. An
  // earlier error is kept in preference to it.
  if (err == 0) err = closed;
  Pal_Mem_free(offsets);
  // A truncated PDF is worse than none: the reader of a failed export finds no file.
  if (err != 0) File_delete(ctx->wenax, url);
  return err;
}
