// URL lists: entries in a remembered order, lookups that can hide private entries, a bounded number of
// thumbnails, named categories, and the "sLRU" archive file.
#include "fs/urllist.h"

#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "fs/archive.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "url/url.h"

namespace {

// Property that caps the number of category slots. UrlList_create registers categorySizeCallback
// for it, so a change reaches a list that is already in use.
constexpr const char *kCategoryLimitKey = "Vorlix_bookmarkMaxCategories";
constexpr int32_t kDefaultZoom = 65536;
// The starting value of maxThumbnails, so that the eviction in UrlList_setThumbnailUrl does not
// set in until UrlList_setMaxThumbnails or a loaded header gives a lower bound.
constexpr uint32_t kNoThumbnailLimit = INT32_MAX;
// A sort-order code is a key plus the descending bit. This mask leaves the key, so both directions
// of one key select the same comparison.
constexpr uint32_t kSortKeyMask = ~uint32_t{UrlList_Order_Descending};
// Room the size check keeps for the fixed records of one entry and of the header.
constexpr int64_t kEntryFixedBytes = 72;
// Five 32-bit words, as writeHeader puts them before the names: magic, version, thumbnail limit,
// sort order and name count, 5 * 4 = 20. A word added there must be added here too.
constexpr int64_t kHeaderFixedBytes = 20;
// Allowance for the framing of one stored string, added by stringEstimate to the bytes of its
// text.
constexpr int64_t kStringFixedBytes = 8;
// The fragment is left out, so two URLs that differ only in their fragment compare as equal when
// the list is ordered by URL.
constexpr Url_SegmentMask kSortSegments =
    Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query;

const UrlListItem *entryOf(const void *p) { return static_cast<const UrlListItem *>(p); }
// Passes null through, so the result of List_getNext or List_getByIndex can be handed over
// unchecked when the walk is over or the index has no item.
UrlListItem *dataOf(const List_Item *item) {
  return item != nullptr ? static_cast<UrlListItem *>(List_getData(item)) : nullptr;
}

// Reduces a difference to exactly -1, 0 or 1. reposition tests comparison results with ==, so a
// comparison that returned, say, -7 would never be recognised there.
int32_t sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// A missing title sorts before any present one and two missing titles are equal, which keeps the
// order total and keeps null away from ustrcmp.
int32_t compareTitles(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return sign(ustrcmp(a, b));
}

// Adapter with the signature List_create wants, so that the list can free an entry together with
// the URLs and title it owns.
void destroyEntryData(void *data) { UrlList_destroyUrlListItem(static_cast<UrlListItem *>(data)); }

// An entry is hidden only while the list is locked and the entry carries the private flag. Hidden
// entries stay in the list and keep their index; the lookups that honour privacy call this and
// skip them.
bool hidden(const UrlList *list, const UrlListItem *entry) {
  return list->hidePrivate != 0 && (entry->flags & UrlList_Flag_Private) != 0;
}

// The comparison of a sort-order code; unknown keys order by date.
UrlList_CompareFn comparisonFor(uint32_t code) {
  // The direction is not part of the choice: callers pass it on separately, taken from
  // descendingOrder or from their own argument.
  switch (code & kSortKeyMask) {
    case UrlList_Order_Url:
      return UrlList_urlComparisonFn;
    case UrlList_Order_Title:
      return UrlList_titleComparisonFn;
    case UrlList_Order_Category:
      return UrlList_categoryComparisonFn;
    case UrlList_Order_DocumentType:
      return UrlList_documentTypeComparisonFn;
    case UrlList_Order_LastVisit:
      return UrlList_lastVisitComparisonFn;
    case UrlList_Order_Frequency:
      return UrlList_frequencyComparisonFn;
    default:
      return UrlList_dateComparisonFn;
  }
}

bool descendingOrder(uint32_t code) { return (code & UrlList_Order_Descending) != 0; }

// Moves the entry to its place in the list's order when the order is by key.
void reposition(UrlList *list, UrlListItem *entry, uint32_t key) {
  // Setters call this after every change of a key field, naming the key they touched. Unless the
  // list is ordered by that key the place of the entry does not depend on the change, and a manual
  // order is left alone.
  if ((list->sortOrder & kSortKeyMask) != key || entry->listItem == nullptr) return;
  UrlList_CompareFn compare = comparisonFor(list->sortOrder);
  // The result that means the entry belongs before the other one. Ascending, with dates 10 and 30
  // in the list and an entry dated 20, the comparison gives 1 against 10 and -1 against 30, so the
  // entry goes before 30.
  int32_t passes = descendingOrder(list->sortOrder) ? 1 : -1;
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
    // The entry is still linked at its old place, and comparing it with itself says nothing about
    // where it belongs.
    if (i == entry->listItem) continue;
    // An equal entry does not stop the walk, so the entry lands behind those that share its key.
    if (compare(entry, List_getData(i)) == passes) {
      List_move(list->entries, entry->listItem, i, kListAddBefore);
      return;
    }
  }
  // No other entry has to follow this one, so it belongs at the end.
  List_Item *last = List_getByIndex(list->entries, static_cast<int32_t>(List_getSize(list->entries)) - 1);
  if (last != nullptr) List_move(list->entries, entry->listItem, last, kListAddAfter);
}

// A plain file name, as the list's own thumbnails are named: no separators, no escapes, no dot names.
bool isPlainLeaf(const char16_t *leaf) {
  // An empty rest means the URL names the directory itself, which must not be taken for a
  // thumbnail.
  if (leaf[0] == 0) return false;
  if (ustrcmpchar(leaf, ".") == 0 || ustrcmpchar(leaf, "..") == 0) return false;
  // The percent sign is refused because an escape could stand for a separator or a dot once the
  // path is decoded, and the leaf would then name something outside the directory.
  for (const char16_t *p = leaf; *p != 0; ++p)
    if (*p == u'/' || *p == u'\\' || *p == u'%' || *p < 0x20) return false;
  return true;
}

// "file:///p" and "file://localhost/p" name the same file.
bool isLocalHost(const char16_t *authority) {
  // A missing authority, an empty one and localhost in any letter case all count as this machine.
  return authority == nullptr || authority[0] == 0 || ustrcasecmpchar(authority, "localhost") == 0;
}
bool sameHost(const char16_t *a, const char16_t *b) {
  // If either side is local, both have to be. Only two remote names are compared as text, so null
  // never reaches ustrcasecmp.
  if (isLocalHost(a) || isLocalHost(b)) return isLocalHost(a) && isLocalHost(b);
  return ustrcasecmp(a, b) == 0;
}

// The URL of the thumbnail file to delete, built from the list's thumbnail directory and the thumbnail's
// file name, when the thumbnail lies directly inside that directory; NULL otherwise. A URL that came from
// an archive file never names the file to delete by itself.
Url *ownedThumbnailFile(const UrlList *list, const Url *thumbnail) {
  // Without a thumbnail directory the list owns no files, so nothing is ever deleted for it.
  if (thumbnail == nullptr || list->thumbnailDirectory == nullptr || list->thumbnailDirectory[0] == 0) return nullptr;
  if (Url_getScheme(thumbnail) != Url_Scheme_File) return nullptr;
  // The result is built from this URL, which comes from the list's own setting; the thumbnail
  // contributes no more than its last path part.
  Url *dir = nullptr;
  if (Url_fromUtf16Filename(list->thumbnailDirectory, &dir, 0) != 0 || dir == nullptr) return nullptr;
  Url *result = nullptr;
  // The slash has to be there before the prefix is compared. With "/t" a thumbnail at "/tmp.png"
  // would match and leave "mp.png"; with "/t/" it does not match. A query or fragment also rules
  // the thumbnail out.
  if (Url_ensureTrailingSlash(dir) == 0 && sameHost(dir->authority, thumbnail->authority) &&
      thumbnail->query == nullptr && thumbnail->fragment == nullptr && dir->path != nullptr &&
      thumbnail->path != nullptr) {
    size_t prefix = ustrlen(dir->path);
    // For a directory path "/t/", the thumbnail "/t/a.png" leaves "a.png" and is accepted, while
    // "/t/x/a.png" leaves "x/a.png" and is refused because of the separator.
    if (ustrncmp(dir->path, thumbnail->path, prefix) == 0 && isPlainLeaf(thumbnail->path + prefix)) {
      pal::MemPtr<char16_t> path(ustrdup(dir->path));
      if (path) {
        // Ustring_append is handed the buffer itself, so the smart pointer gives it up first and
        // then takes charge of whatever comes back.
        path.reset(Ustring_append(path.release(), thumbnail->path + prefix));
        if (path && Url_alterSegment(dir, Url_Segment_Path, path.get()) == 1) {
          // Ownership moves to the result. Clearing dir keeps the shared cleanup below from
          // destroying the URL that is returned.
          result = dir;
          dir = nullptr;
        }
      }
    }
  }
  // Null when the result took the object over; on every path that did not produce a result this
  // frees the directory URL.
  Url_destroy(dir);
  return result;
}

// Best effort: a thumbnail outside the list's directory, a file that does not exist and a failed
// delete all pass without a report. The caller's URL is neither changed nor freed.
void deleteThumbnailFile(UrlList *list, const Url *thumbnail) {
  Url *file = ownedThumbnailFile(list, thumbnail);
  if (file == nullptr) return;
  int exists = 0;
  if (File_exists(list->context, file, &exists) == 0 && exists != 0) File_delete(list->context, file);
  Url_destroy(file);
}

// Counted by a walk each time instead of being kept in a field, so no setter, removal or load has
// to keep a counter in step.
uint32_t countThumbnails(const UrlList *list) {
  uint32_t n = 0;
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i))
    if (dataOf(i)->thumbnailUrl != nullptr) ++n;
  return n;
}

// Drops the thumbnail of the oldest entry that has one; false when none has.
bool dropOldestThumbnail(UrlList *list) {
  // Of several entries with the same oldest date the first in list order is taken, since only a
  // strictly smaller date replaces the candidate.
  UrlListItem *oldest = nullptr;
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
    UrlListItem *e = dataOf(i);
    if (e->thumbnailUrl != nullptr && (oldest == nullptr || e->date < oldest->date)) oldest = e;
  }
  if (oldest == nullptr) return false;
  // The file goes first because its name is derived from the URL that the next line frees. The
  // entry itself stays in the list, without a thumbnail.
  deleteThumbnailFile(list, oldest->thumbnailUrl);
  Url_destroy(oldest->thumbnailUrl);
  oldest->thumbnailUrl = nullptr;
  return true;
}

// Leaves a null array with a count of 0, a state from which appendCategoryName and
// UrlList_setCategoryName can both start again.
void freeCategoryNames(UrlList *list) {
  for (uint32_t i = 0; i < list->categoryNameCount; ++i) Pal_Mem_free(list->categoryNames[i]);
  Pal_Mem_free(list->categoryNames);
  list->categoryNames = nullptr;
  list->categoryNameCount = 0;
}

// Entries whose category has no slot any more lose it.
void unsetCategory(UrlList *list) {
  // The count must already have its new value. With 4 slots left, an entry in category 5 gets -1
  // and one in category 3 is untouched. Negative categories are tested first, because the cast
  // would turn them into huge numbers.
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
    UrlListItem *e = dataOf(i);
    if (e->category >= 0 && static_cast<uint32_t>(e->category) >= list->categoryNameCount) e->category = -1;
  }
}

int32_t categorySizeCallback(WenaxContext *ctx, void *userData, const char *, int32_t) {
  auto *list = static_cast<UrlList *>(userData);
  // Without a context there are no properties to hand over; the call still names the default limit
  // as its fallback.
  list->categoryLimit = Pal_Properties_getInt(ctx, ctx != nullptr ? ctx->properties : nullptr, kCategoryLimitKey,
                                              UrlList_DefaultCategoryLimit);
  if (list->categoryNameCount >= list->categoryLimit) {
    // If 6 names exist and the limit becomes 4, slots 4 and 5 are freed, the count drops to 4 and
    // entries in those categories lose them. The array keeps its size, so the capacity rule used
    // by UrlList_setCategoryName still holds.
    for (uint32_t i = list->categoryLimit; i < list->categoryNameCount; ++i) {
      Pal_Mem_free(list->categoryNames[i]);
      list->categoryNames[i] = nullptr;
    }
    list->categoryNameCount = list->categoryLimit;
    unsetCategory(list);
  }
  return 0;
}

// Puts a name into the next slot, growing the array as names arrive, so a count read from a file never
// sizes an allocation by itself.
bool appendCategoryName(UrlList *list, char16_t *name, uint32_t *capacity) {
  // Capacity runs 0, 4, 8, 16 and so on. UrlList_setCategoryName later works out the room from the
  // count alone and relies on these powers of two.
  if (list->categoryNameCount == *capacity) {
    uint32_t grown = *capacity == 0 ? 4 : *capacity * 2;
    auto *names = static_cast<char16_t **>(Pal_Mem_realloc(list->categoryNames, grown * sizeof(char16_t *)));
    // The old array is still valid and still belongs to the list. The name was not stored, so the
    // caller has to free it.
    if (names == nullptr) return false;
    list->categoryNames = names;
    *capacity = grown;
  }
  list->categoryNames[list->categoryNameCount++] = name;
  return true;
}

// ---- The archive ----------------------------------------------------------------------------------

// Dates are kept whole: the low word, then the high word.
long writeDate(File *f, int64_t date, int32_t *counter) {
  // The unsigned copy makes the shift well defined for negative dates: -1 is written as two words
  // of 0xFFFFFFFF and comes back as -1.
  auto bits = static_cast<uint64_t>(date);
  long err = FileUtils_writeUint32(f, static_cast<uint32_t>(bits), counter);
  if (err == 0) err = FileUtils_writeUint32(f, static_cast<uint32_t>(bits >> 32), counter);
  return err;
}

// The date is assigned only once both words have arrived. With low word 1 and high word 2 it is
// 0x200000001; when the data ends between them the caller's value stays as it was.
long readDate(File *f, int64_t *date, int32_t *eod) {
  uint32_t low = 0, high = 0;
  long err = FileUtils_readUint32(f, &low, eod);
  if (err != 0 || *eod != 0) return err;
  err = FileUtils_readUint32(f, &high, eod);
  if (err != 0 || *eod != 0) return err;
  *date = static_cast<int64_t>((uint64_t{high} << 32) | low);
  return 0;
}

// Two bytes for each UTF-16 unit plus the framing, so a title of 5 units counts as 8 + 10 = 18
// bytes. A null string counts as the framing alone.
int64_t stringEstimate(const char16_t *s) {
  return kStringFixedBytes + (s != nullptr ? 2 * static_cast<int64_t>(ustrlen(s)) : 0);
}

long writeHeader(UrlList *list, FileUtils_ArchiveData *state) {
  File *f = state->file;
  int32_t *n = &state->bytesWritten;
  // The order of these words is the file format, and readHeader takes them back in the same order.
  // After the first failure the remaining writes are skipped and that error is returned.
  long err = FileUtils_writeUint32(f, UrlList_ArchiveMagic, n);
  if (err == 0) err = FileUtils_writeUint32(f, UrlList_ArchiveVersion, n);
  if (err == 0) err = FileUtils_writeUint32(f, list->maxThumbnails, n);
  if (err == 0) err = FileUtils_writeUint32(f, list->sortOrder, n);
  if (err == 0) err = FileUtils_writeUint32(f, list->categoryNameCount, n);
  for (uint32_t i = 0; err == 0 && i < list->categoryNameCount; ++i) {
    const char16_t *name = list->categoryNames[i];
    // A slot without a name, or one too long to be read back, is stored empty.
    if (name == nullptr || ustrlen(name) > FileUtils_MaxUnicodeUnits) name = u"";
    err = FileUtils_writeUnicodeString(f, name, n);
  }
  return err;
}

long readHeader(UrlList *list, FileUtils_ArchiveData *state) {
  File *f = state->file;
  int32_t *eod = &state->endOfData;
  uint32_t magic = 0, version = 0, maxThumbnails = 0, order = 0, count = 0;
  long err = FileUtils_readUint32(f, &magic, eod);
  // Running out of data is not an error: the read function returns 0 and sets the end marker. Both
  // have to be tested after each read, or a value that never arrived would be used.
  if (err != 0 || *eod != 0) return err;
  if (magic != UrlList_ArchiveMagic) return UrlList_Err_BadMagic;
  err = FileUtils_readUint32(f, &version, eod);
  if (err != 0 || *eod != 0) return err;
  if (version != UrlList_ArchiveVersion) return UrlList_Err_BadVersion;
  err = FileUtils_readUint32(f, &maxThumbnails, eod);
  if (err != 0 || *eod != 0) return err;
  // Stored as soon as it is read, so a file that breaks off later in the header still leaves the
  // values that came before the break.
  list->maxThumbnails = maxThumbnails;
  err = FileUtils_readUint32(f, &order, eod);
  if (err != 0 || *eod != 0) return err;
  list->sortOrder = order;
  err = FileUtils_readUint32(f, &count, eod);
  if (err != 0 || *eod != 0) return err;
  // The names from the file replace those of the list. Freeing the old ones only here means that a
  // file with a wrong magic or version leaves the current names alone.
  freeCategoryNames(list);
  uint32_t capacity = 0;
  // With 40 names in the file and a limit of 30, the first 30 are kept; the other 10 are still
  // read, because the entries start right behind them.
  uint32_t keep = count < list->categoryLimit ? count : list->categoryLimit;
  // Every name costs at least its count word, so the loop ends with the file.
  for (uint32_t i = 0; i < count; ++i) {
    char16_t *name = nullptr;
    err = FileUtils_readUnicodeString(f, &name, eod);
    if (err != 0 || *eod != 0) return err;
    if (i >= keep) {
      Pal_Mem_free(name);
      continue;
    }
    // An unnamed slot is written as an empty string, so it becomes null again here and still takes
    // up its index. Dropping it would shift the categories behind it.
    if (name[0] == 0) {
      Pal_Mem_free(name);
      name = nullptr;
    }
    if (!appendCategoryName(list, name, &capacity)) {
      Pal_Mem_free(name);
      return FileUtils_Err_NoMemory;
    }
  }
  return 0;
}

long writeEntry(const UrlListItem *e, FileUtils_ArchiveData *state) {
  // Private entries stay in memory only.
  if ((e->flags & UrlList_Flag_Private) != 0) return 0;
  // Both conversions come before any writing, so running out of memory here leaves no half-written
  // entry in the file.
  pal::MemPtr<char> url(Url_toUtf8String(e->url, Url_Segment_All));
  if (!url) return FileUtils_Err_NoMemory;
  pal::MemPtr<char> thumb(e->thumbnailUrl != nullptr ? Url_toUtf8String(e->thumbnailUrl, Url_Segment_All) : nullptr);
  if (e->thumbnailUrl != nullptr && !thumb) return FileUtils_Err_NoMemory;
  const char *thumbText = thumb ? thumb.get() : "";
  size_t urlLength = std::strlen(url.get()), thumbLength = std::strlen(thumbText);
  // An entry whose records could not be read back is left out, as one that does not fit.
  if (urlLength > FileUtils_MaxPayload || thumbLength > FileUtils_MaxPayload ||
      ustrlen(e->title) > FileUtils_MaxUnicodeUnits)
    return 0;
  // The sum is made in 64 bits so that long strings cannot wrap it. With a limit of 1000 and 900
  // bytes written, a 20-byte URL, no thumbnail and a 5-unit title need 20 + 18 + 72 = 110, so the
  // entry is skipped. Returning 0 lets the walk go on, and a smaller entry later may still fit.
  if (state->sizeLimit > 0 && int64_t{state->bytesWritten} + static_cast<int64_t>(urlLength + thumbLength) +
                                      stringEstimate(e->title) + kEntryFixedBytes >
                                  state->sizeLimit)
    return 0;
  File *f = state->file;
  int32_t *n = &state->bytesWritten;
  // readEntry depends on exactly this sequence: URL, title, two dates, thumbnail, then the numeric
  // fields. The records carry no names, so a change on one side alone shifts everything after it.
  long err = FileUtils_writeUtf8String(f, url.get(), n);
  if (err == 0) err = FileUtils_writeUnicodeString(f, e->title != nullptr ? e->title : u"", n);
  if (err == 0) err = writeDate(f, e->date, n);
  if (err == 0) err = writeDate(f, e->lastVisited, n);
  if (err == 0) err = FileUtils_writeUtf8String(f, thumbText, n);
  // This array and the one in readEntry must list the same members in the same order.
  const int32_t fields[] = {e->category, e->documentType, e->pageNum, e->zoom,  e->xpos,      e->ypos,
                            e->flowMode, e->width,        e->height,  e->flags, e->visitCount};
  for (int32_t v : fields)
    if (err == 0) err = FileUtils_writeUint32(f, static_cast<uint32_t>(v), n);
  return err;
}

long readEntry(List_Item *item, FileUtils_ArchiveData *state) {
  // The defaults set at creation remain in every field the file does not get to supply.
  UrlListItem *e = UrlList_createUrlListItem(item);
  if (e == nullptr) return FileUtils_Err_NoMemory;
  // The serialiser frees the entry through the list when the read stops inside it.
  List_overwriteData(item, e);
  File *f = state->file;
  int32_t *eod = &state->endOfData;
  char *text = nullptr;
  long err = FileUtils_readUtf8String(f, &text, eod);
  if (err != 0 || *eod != 0) return err;
  // An entry without a URL cannot be used, so it is treated as the end of the data and no further
  // entries are read.
  if (text == nullptr) {
    *eod = 1;
    return 0;
  }
  e->url = Url_createFromUtf8(text);
  Pal_Mem_free(text);
  if (e->url == nullptr) {
    *eod = 1;
    return 0;
  }
  err = FileUtils_readUnicodeString(f, &e->title, eod);
  if (err != 0 || *eod != 0) return err;
  err = readDate(f, &e->date, eod);
  if (err != 0 || *eod != 0) return err;
  err = readDate(f, &e->lastVisited, eod);
  if (err != 0 || *eod != 0) return err;
  // The text pointer is used a second time; the URL text it held before has already been freed.
  err = FileUtils_readUtf8String(f, &text, eod);
  if (err != 0 || *eod != 0) return err;
  if (text != nullptr) {
    // The result is not checked: if the text yields no URL, the entry is kept and simply has no
    // thumbnail.
    e->thumbnailUrl = Url_createFromUtf8(text);
    Pal_Mem_free(text);
  }
  int32_t *fields[] = {&e->category, &e->documentType, &e->pageNum, &e->zoom,  &e->xpos,      &e->ypos,
                       &e->flowMode, &e->width,        &e->height,  &e->flags, &e->visitCount};
  for (int32_t *field : fields) {
    uint32_t v = 0;
    err = FileUtils_readUint32(f, &v, eod);
    if (err != 0 || *eod != 0) return err;
    *field = static_cast<int32_t>(v);
  }
  return 0;
}

// List_serialise calls this for the start, for each entry and for the end, in both directions. The
// list travels as the stream argument, and a result other than 0 reports failure.
int32_t archiveFn(int32_t phase, void *stream, List_Item *item, FileUtils_ArchiveData *state) {
  auto *list = static_cast<UrlList *>(stream);
  switch (phase) {
    case kListArchiveBegin: {
      if (state->read == 0 && state->sizeLimit > 0) {
        // The estimate is compared before the location is opened. For two names of 3 and 5 units
        // it is 20 + 14 + 18 = 52 bytes.
        int64_t header = kHeaderFixedBytes;
        for (uint32_t i = 0; i < list->categoryNameCount; ++i) header += stringEstimate(list->categoryNames[i]);
        // A file without its header could not be loaded: leave the old file as it is.
        if (header > state->sizeLimit) return 1;
      }
      long err = FileUtils_archiveDateOpenLocation(state);
      if (err != 0) return static_cast<int32_t>(err);
      err = state->read != 0 ? readHeader(list, state) : writeHeader(list, state);
      // The serialiser closes only what opened cleanly.
      if (err != 0) FileUtils_archiveDataCloseLocation(state);
      return static_cast<int32_t>(err);
    }
    case kListArchiveItem:
      if (state->read != 0) return static_cast<int32_t>(readEntry(item, state));
      return static_cast<int32_t>(writeEntry(dataOf(item), state));
    default:
      return static_cast<int32_t>(FileUtils_archiveDataCloseLocation(state));
  }
}

// ---- Searching ------------------------------------------------------------------------------------

struct UrlKey {
  // The URL is borrowed. UrlList_findByUrl keeps the key on its stack, which suffices because the
  // search is over before it returns.
  const Url *url;
  uint32_t segments;
};
struct DateRange {
  int64_t earliest, latest;
};

// The search functions return 0 for a match and 1 for no match, as UrlList_find expects. A null
// title as key finds entries without a title.
int32_t titleExactSearchFunction(const void *key, const void *entry) {
  return compareTitles(static_cast<const char16_t *>(key), entryOf(entry)->title) == 0 ? 0 : 1;
}
int32_t urlExactSearchFunction(const void *key, const void *entry) {
  const auto *k = static_cast<const UrlKey *>(key);
  return Url_cmp(k->url, entryOf(entry)->url, k->segments) == 0 ? 0 : 1;
}
int32_t dateRangeSearchFunction(const void *key, const void *entry) {
  const auto *k = static_cast<const DateRange *>(key);
  int64_t d = entryOf(entry)->date;
  // Both ends belong to the range, so equal bounds find the entries of one exact date, and a range
  // whose earliest date lies after its latest matches nothing.
  return d >= k->earliest && d <= k->latest ? 0 : 1;
}
int32_t categorySearchFunction(const void *key, const void *entry) {
  return *static_cast<const int32_t *>(key) == entryOf(entry)->category ? 0 : 1;
}
int32_t docTypeSearchFunction(const void *key, const void *entry) {
  return *static_cast<const int32_t *>(key) == entryOf(entry)->documentType ? 0 : 1;
}

// A copy for a search result: the identity and history of the entry, without its view state.
UrlListItem *copyForSearch(const UrlListItem *src) {
  // The copy belongs to no list yet; whoever adds it to one must set listItem, as
  // UrlList_findMultiple does.
  UrlListItem *c = UrlList_createUrlListItem(nullptr);
  if (c == nullptr) return nullptr;
  c->url = Url_copy(src->url);
  c->thumbnailUrl = src->thumbnailUrl != nullptr ? Url_copy(src->thumbnailUrl) : nullptr;
  c->title = src->title != nullptr ? ustrdup(src->title) : nullptr;
  // A failed copy is told apart from a value the source never had, so an entry without a title or
  // thumbnail can still be copied.
  if (c->url == nullptr || (src->thumbnailUrl != nullptr && c->thumbnailUrl == nullptr) ||
      (src->title != nullptr && c->title == nullptr)) {
    UrlList_destroyUrlListItem(c);
    return nullptr;
  }
  c->date = src->date;
  c->lastVisited = src->lastVisited;
  c->category = src->category;
  c->documentType = src->documentType;
  c->flags = src->flags;
  c->visitCount = src->visitCount;
  // Creation put the default zoom here. Zero brings it in line with the other view fields, which
  // are zero from the allocation.
  c->zoom = 0;
  return c;
}

long sortList(UrlList *list, uint32_t code, int descending) {
  if (list == nullptr) return 1;
  uint32_t order = code | (descending != 0 ? uint32_t{UrlList_Order_Descending} : 0u);
  // The order is recorded only after the sort has succeeded. Otherwise later additions and
  // repositioning would rely on an order the entries do not have.
  if (List_sort(list->entries, comparisonFor(code), descending != 0 ? 1 : 0) != 0) return 1;
  list->sortOrder = order;
  list->changed = 1;
  return 0;
}

}  // namespace

// ---- Lists and entries ----------------------------------------------------------------------------

long UrlList_create(WenaxContext *ctx, UrlList **out, uint32_t poolCount, uint32_t poolGrowth,
                    int32_t archiveSizeLimit) {
  if (out == nullptr) return 1;
  *out = nullptr;
  if (ctx == nullptr) return 1;
  // Zeroed memory gives an unlocked, unchanged list without names or a thumbnail directory, so the
  // cleanup can run on it at any later step.
  auto *list = static_cast<UrlList *>(Pal_Mem_calloc(1, sizeof(UrlList)));
  if (list == nullptr) return 1;
  if (List_create(&list->entries, destroyEntryData, poolCount, poolGrowth) != 0 || list->entries == nullptr) {
    Pal_Mem_free(list);
    return 1;
  }
  list->sortOrder = UrlList_Order_Date;
  list->maxThumbnails = kNoThumbnailLimit;
  list->categoryLimit = UrlList_DefaultCategoryLimit;
  list->context = ctx;
  list->archiveSizeLimit = archiveSizeLimit;
  // The list pointer is the callback's user data, so the list has to be complete before this call
  // and must stay at its address until the callback is unregistered.
  if (Pal_Properties_registerCallback(ctx, kCategoryLimitKey, categorySizeCallback, list, 1) != 0) {
    // Nothing was registered, hence the 0, which makes the destroy skip unregistering.
    UrlList_destroy(ctx, &list, 0);
    return 1;
  }
  *out = list;
  return 0;
}

void UrlList_destroy(WenaxContext *ctx, UrlList **plist, int unregister) {
  if (plist == nullptr || *plist == nullptr) return;
  UrlList *list = *plist;
  // Comes before anything is freed, so a property change cannot reach a list that is half taken
  // apart. Lists made by UrlList_findMultiple are registered as well and need a nonzero flag here.
  if (unregister != 0) Pal_Properties_unregisterCallback(ctx, kCategoryLimitKey, categorySizeCallback, list);
  List_destroy(&list->entries);
  freeCategoryNames(list);
  Pal_Mem_free(list->thumbnailDirectory);
  Pal_Mem_free(list);
  *plist = nullptr;
}

UrlListItem *UrlList_createUrlListItem(List_Item *item) {
  auto *e = static_cast<UrlListItem *>(Pal_Mem_calloc(1, sizeof(UrlListItem)));
  if (e == nullptr) return nullptr;
  int64_t now = Pal_time(nullptr);
  e->date = now;
  e->lastVisited = now;
  // -1 stands for no category, since 0 is a valid slot. The other numeric fields start at zero
  // from the allocation.
  e->category = -1;
  e->zoom = kDefaultZoom;
  e->listItem = item;
  return e;
}

// The entry owns its URLs and title. This does not unlink it, so an entry that is in a list has to
// go through UrlList_remove.
void UrlList_destroyUrlListItem(UrlListItem *entry) {
  if (entry == nullptr) return;
  Url_destroy(entry->url);
  Url_destroy(entry->thumbnailUrl);
  Pal_Mem_free(entry->title);
  Pal_Mem_free(entry);
}

// Takes over the URL and the title in every case. On failure both are freed, directly or together
// with the entry, so the caller must not touch them after a null result.
UrlListItem *UrlList_add(UrlList *list, Url *url, char16_t *title, int64_t date, uint32_t mode) {
  UrlListItem *e = list != nullptr && url != nullptr && title != nullptr ? UrlList_createUrlListItem(nullptr) : nullptr;
  if (e == nullptr) {
    Url_destroy(url);
    Pal_Mem_free(title);
    return nullptr;
  }
  e->url = url;
  e->title = title;
  e->date = date;
  List_Item *item = nullptr;
  if (mode == UrlList_Add_First) {
    item = List_add(list->entries, e, nullptr, kListAddAtHead);
  } else if (mode == UrlList_Add_Last) {
    item = List_add(list->entries, e, nullptr, kListAddAtTail);
  } else {
    // Any mode besides first and last is a sort-order code for this one insertion, with its own
    // direction bit; the order stored in the list does not change.
    uint32_t order = mode == UrlList_Add_ListOrder ? list->sortOrder : mode;
    item = List_addOrdered(list->entries, e, comparisonFor(order), descendingOrder(order) ? 1 : 0);
  }
  if (item == nullptr) {
    UrlList_destroyUrlListItem(e);
    return nullptr;
  }
  // The back link is what UrlList_remove, UrlList_getNext and reposition use to find the entry's
  // place, so it is set before the entry is handed out.
  e->listItem = item;
  list->changed = 1;
  return e;
}

long UrlList_remove(UrlList *list, UrlListItem **pentry) {
  if (list == nullptr || pentry == nullptr || *pentry == nullptr) return 1;
  UrlListItem *e = *pentry;
  // Has to run while the entry still exists, because the file name comes from its thumbnail URL.
  deleteThumbnailFile(list, e->thumbnailUrl);
  List_Item *item = e->listItem;
  if (List_remove(list->entries, &item) != 0) return 1;
  *pentry = nullptr;
  list->changed = 1;
  return 0;
}

long UrlList_setThumbnailDirectory(UrlList *list, const char16_t *directory) {
  if (list == nullptr) return 1;
  char16_t *copy = nullptr;
  // The copy is made before the old value is freed, so running out of memory leaves the previous
  // directory in force. Null or an empty string clears it, and from then on no thumbnail files are
  // deleted.
  if (directory != nullptr && directory[0] != 0 && (copy = ustrdup(directory)) == nullptr) return 1;
  Pal_Mem_free(list->thumbnailDirectory);
  list->thumbnailDirectory = copy;
  return 0;
}

long UrlList_serialise(UrlList *list, const char16_t *path, int32_t read, WenaxContext *ctx) {
  if (list == nullptr || path == nullptr || ctx == nullptr) return 1;
  // An unchanged list is not written again. For this reason each setter that alters stored data
  // has to set the changed flag.
  if (read == 0 && list->changed == 0) return 0;
  FileUtils_ArchiveData *state = nullptr;
  if (FileUtils_createArchiveData(&state, path, read, list->archiveSizeLimit, ctx) != 0) return 1;
  long err = List_serialise(list->entries, list, archiveFn, state);
  // A save takes the old file's place only once all of it is written.
  long finished = FileUtils_archiveDataFinish(state, err);
  // The first failure is the one reported; the result of finishing counts only when the entries
  // themselves went through.
  if (err == 0) err = finished;
  FileUtils_destroyArchiveData(&state);
  if (read != 0) {
    // A missing or damaged file gives what could be read before the damage.
    list->changed = 0;
    return 0;
  }
  // A save that failed stays due.
  if (err == 0) list->changed = 0;
  return err;
}

// ---- Getters and setters --------------------------------------------------------------------------

const Url *UrlList_getUrl(const UrlListItem *e) { return e != nullptr ? e->url : nullptr; }
const char16_t *UrlList_getTitle(const UrlListItem *e) { return e != nullptr ? e->title : nullptr; }
int64_t UrlList_getDate(const UrlListItem *e) { return e != nullptr ? e->date : 0; }
int64_t UrlList_getLastVisited(const UrlListItem *e) { return e != nullptr ? e->lastVisited : 0; }
const Url *UrlList_getThumbnailUrl(const UrlListItem *e) { return e != nullptr ? e->thumbnailUrl : nullptr; }
// A null entry gives 0 here, while an existing entry without a category gives -1.
int32_t UrlList_getCategory(const UrlListItem *e) { return e != nullptr ? e->category : 0; }
int32_t UrlList_getDocumentType(const UrlListItem *e) { return e != nullptr ? e->documentType : 0; }
int32_t UrlList_getPageNum(const UrlListItem *e) { return e != nullptr ? e->pageNum : 0; }
int32_t UrlList_getZoom(const UrlListItem *e) { return e != nullptr ? e->zoom : 0; }
// From here to the flow mode a null entry gives -1 instead of 0, which tells it apart from an
// entry whose value is still the initial zero.
int32_t UrlList_getXpos(const UrlListItem *e) { return e != nullptr ? e->xpos : -1; }
int32_t UrlList_getYpos(const UrlListItem *e) { return e != nullptr ? e->ypos : -1; }
int32_t UrlList_getWidth(const UrlListItem *e) { return e != nullptr ? e->width : -1; }
int32_t UrlList_getHeight(const UrlListItem *e) { return e != nullptr ? e->height : -1; }
int32_t UrlList_getFlowMode(const UrlListItem *e) { return e != nullptr ? e->flowMode : -1; }
int32_t UrlList_getFlags(const UrlListItem *e) { return e != nullptr ? e->flags : 0; }
// The frequency is the visit count that UrlList_updateFrequency raises.
int32_t UrlList_getFrequency(const UrlListItem *e) { return e != nullptr ? e->visitCount : 0; }

// On success the list owns the new URL, and the previous one goes to the caller through old or is
// destroyed when old is null. On failure nothing changes hands and the caller keeps the URL.
long UrlList_setUrl(UrlList *list, UrlListItem *entry, Url *url, Url **old) {
  if (list == nullptr || entry == nullptr || url == nullptr) return 1;
  Url *previous = entry->url;
  entry->url = url;
  if (old != nullptr)
    *old = previous;
  else
    Url_destroy(previous);
  list->changed = 1;
  reposition(list, entry, UrlList_Order_Url);
  return 0;
}

// Unlike the URL, the title may be null, which clears it; such an entry sorts before all titled
// ones. Ownership moves as in UrlList_setUrl.
long UrlList_setTitle(UrlList *list, UrlListItem *entry, char16_t *title, char16_t **old) {
  if (list == nullptr || entry == nullptr) return 1;
  char16_t *previous = entry->title;
  entry->title = title;
  if (old != nullptr)
    *old = previous;
  else
    Pal_Mem_free(previous);
  list->changed = 1;
  reposition(list, entry, UrlList_Order_Title);
  return 0;
}

long UrlList_setThumbnailUrl(UrlList *list, UrlListItem *entry, Url *url, Url **old) {
  if (list == nullptr || entry == nullptr) return 1;
  Url *previous = entry->thumbnailUrl;
  entry->thumbnailUrl = url;
  if (old != nullptr)
    *old = previous;
  else
    Url_destroy(previous);
  // Checked after the new URL is in place, so the entry just changed counts too and can itself be
  // the oldest one that loses its thumbnail.
  if (countThumbnails(list) > list->maxThumbnails) dropOldestThumbnail(list);
  list->changed = 1;
  return 0;
}

long UrlList_setDate(UrlList *list, UrlListItem *entry, int64_t date) {
  if (list == nullptr || entry == nullptr) return 1;
  entry->date = date;
  list->changed = 1;
  reposition(list, entry, UrlList_Order_Date);
  return 0;
}

long UrlList_setCategory(UrlList *list, UrlListItem *entry, int32_t category) {
  if (list == nullptr || entry == nullptr) return 1;
  // The bound is the limit and not the number of names, so an entry can be put in a category that
  // is named later. Negative values are refused, so this call cannot take an entry out of its
  // category.
  if (category < 0 || static_cast<uint32_t>(category) >= list->categoryLimit) return 1;
  entry->category = category;
  list->changed = 1;
  reposition(list, entry, UrlList_Order_Category);
  return 0;
}

long UrlList_setDocumentType(UrlList *list, UrlListItem *entry, int32_t type) {
  if (list == nullptr || entry == nullptr) return 1;
  entry->documentType = type;
  list->changed = 1;
  reposition(list, entry, UrlList_Order_DocumentType);
  return 0;
}

namespace {
// Shared by the setters of view state. None of these fields is a sort key, so no repositioning is
// needed.
long setField(UrlList *list, UrlListItem *entry, int32_t UrlListItem::*field, int32_t value) {
  if (list == nullptr || entry == nullptr) return 1;
  entry->*field = value;
  list->changed = 1;
  return 0;
}
}  // namespace

long UrlList_setPageNum(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::pageNum, v); }
long UrlList_setZoom(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::zoom, v); }
long UrlList_setXpos(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::xpos, v); }
long UrlList_setYpos(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::ypos, v); }
long UrlList_setWidth(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::width, v); }
long UrlList_setHeight(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::height, v); }
long UrlList_setFlowMode(UrlList *l, UrlListItem *e, int32_t v) { return setField(l, e, &UrlListItem::flowMode, v); }

long UrlList_setFlags(UrlList *list, UrlListItem *entry, int set, int32_t bits) {
  if (list == nullptr || entry == nullptr) return 1;
  // Only the given bits change. With flags 5, setting bits 2 gives 7 and clearing bits 4 gives 1.
  entry->flags = set != 0 ? (entry->flags | bits) : (entry->flags & ~bits);
  list->changed = 1;
  return 0;
}

// ---- Order ----------------------------------------------------------------------------------------

int32_t UrlList_urlComparisonFn(const void *a, const void *b) {
  return sign(Url_cmp(entryOf(a)->url, entryOf(b)->url, kSortSegments));
}
int32_t UrlList_titleComparisonFn(const void *a, const void *b) {
  return compareTitles(entryOf(a)->title, entryOf(b)->title);
}
int32_t UrlList_dateComparisonFn(const void *a, const void *b) { return sign(entryOf(a)->date - entryOf(b)->date); }
int32_t UrlList_categoryComparisonFn(const void *a, const void *b) {
  // Widened before subtracting: 2147483647 minus -1 does not fit in 32 bits, but in 64 bits it is
  // positive and gives 1.
  return sign(int64_t{entryOf(a)->category} - entryOf(b)->category);
}
int32_t UrlList_documentTypeComparisonFn(const void *a, const void *b) {
  return sign(int64_t{entryOf(a)->documentType} - entryOf(b)->documentType);
}
int32_t UrlList_lastVisitComparisonFn(const void *a, const void *b) {
  return sign(entryOf(a)->lastVisited - entryOf(b)->lastVisited);
}
int32_t UrlList_frequencyComparisonFn(const void *a, const void *b) {
  return sign(int64_t{entryOf(a)->visitCount} - entryOf(b)->visitCount);
}

// In these wrappers d is the descending flag, where any nonzero value reverses the order. Each
// returns 0 on success and 1 when the list is null or the sort fails.
long UrlList_sortByUrl(UrlList *l, int d) { return sortList(l, UrlList_Order_Url, d); }
long UrlList_sortByTitle(UrlList *l, int d) { return sortList(l, UrlList_Order_Title, d); }
long UrlList_sortByDate(UrlList *l, int d) { return sortList(l, UrlList_Order_Date, d); }
long UrlList_sortByLastVisit(UrlList *l, int d) { return sortList(l, UrlList_Order_LastVisit, d); }
long UrlList_sortByCategory(UrlList *l, int d) { return sortList(l, UrlList_Order_Category, d); }
long UrlList_sortByDocumentType(UrlList *l, int d) { return sortList(l, UrlList_Order_DocumentType, d); }
long UrlList_sortByFrequency(UrlList *l, int d) { return sortList(l, UrlList_Order_Frequency, d); }

// ---- Lookups --------------------------------------------------------------------------------------

UrlListItem *UrlList_find(UrlList *list, const void *key, UrlList_MatchFn match, const UrlListItem *startAfter) {
  if (list == nullptr || match == nullptr) return nullptr;
  List_Item *i = List_getNext(list->entries, startAfter != nullptr ? startAfter->listItem : nullptr);
  // A starting entry that is in no list would otherwise act like a null start, and the search
  // would begin again at the head.
  if (startAfter != nullptr && startAfter->listItem == nullptr) return nullptr;
  for (; i != nullptr; i = List_getNext(list->entries, i)) {
    UrlListItem *e = dataOf(i);
    // Hidden entries are passed over before the match function sees them, so a caller's function
    // cannot learn of them.
    if (hidden(list, e)) continue;
    int32_t r = match(key, e);
    if (r == 0) return e;
    // Lets a match function end the walk early, for example in a sorted list once no later entry
    // can match. Any other nonzero value only means no match.
    if (r == kListFindStop) return nullptr;
  }
  return nullptr;
}

UrlListItem *UrlList_findByTitle(UrlList *list, const char16_t *title, const UrlListItem *startAfter) {
  return UrlList_find(list, title, titleExactSearchFunction, startAfter);
}

// The segments choose which parts of the URLs are compared. To visit all matches, pass the
// previous result as startAfter until null comes back.
UrlListItem *UrlList_findByUrl(UrlList *list, const Url *url, uint32_t segments, const UrlListItem *startAfter) {
  const UrlKey key{url, segments};
  return UrlList_find(list, &key, urlExactSearchFunction, startAfter);
}

UrlListItem *UrlList_findByDate(UrlList *list, int64_t earliest, int64_t latest, const UrlListItem *startAfter) {
  const DateRange key{earliest, latest};
  return UrlList_find(list, &key, dateRangeSearchFunction, startAfter);
}

UrlListItem *UrlList_findByCategory(UrlList *list, int32_t category, const UrlListItem *startAfter) {
  return UrlList_find(list, &category, categorySearchFunction, startAfter);
}

UrlListItem *UrlList_findByDocumentType(UrlList *list, int32_t type, const UrlListItem *startAfter) {
  return UrlList_find(list, &type, docTypeSearchFunction, startAfter);
}

// Does not apply the private lock: the function is handed to the underlying list as it is, so a
// caller that must respect the lock has to test the entries itself.
long UrlList_enumerate(UrlList *list, List_EnumerateFn fn, void *userData, const UrlListItem *startAfter) {
  if (list == nullptr || fn == nullptr) return 1;
  return List_enumerate(list->entries, fn, userData, startAfter != nullptr ? startAfter->listItem : nullptr);
}

// A null entry starts at the head, and null comes back after the last one. Hidden private entries
// are included in this walk.
UrlListItem *UrlList_getNext(UrlList *list, const UrlListItem *entry) {
  if (list == nullptr || (entry != nullptr && entry->listItem == nullptr)) return nullptr;
  return dataOf(List_getNext(list->entries, entry != nullptr ? entry->listItem : nullptr));
}

UrlListItem *UrlList_getByIndex(UrlList *list, int32_t index) {
  if (list == nullptr) return nullptr;
  UrlListItem *e = dataOf(List_getByIndex(list->entries, index));
  // Indexes count hidden entries too, so null can mean a hidden entry as well as an index without
  // one, and a loop over indexes should not stop at the first null.
  return e != nullptr && hidden(list, e) ? nullptr : e;
}

int32_t UrlList_getIndexOfItem(UrlList *list, const UrlListItem *entry) {
  if (list == nullptr || entry == nullptr) return -1;
  return List_getItemIndex(list->entries, entry->listItem);
}

uint32_t UrlList_getSize(const UrlList *list) { return list != nullptr ? List_getSize(list->entries) : 0; }

int UrlList_isLastItem(const UrlList *list, const UrlListItem *entry) {
  if (list == nullptr || entry == nullptr) return 0;
  return List_isLastItem(list->entries, entry->listItem);
}

// A manual move leaves the stored sort order as it was. The changed flag is set only when the move
// succeeded.
long UrlList_move(UrlList *list, UrlListItem *entry, UrlListItem *reference, int where) {
  if (list == nullptr || entry == nullptr || reference == nullptr) return 1;
  long err = List_move(list->entries, entry->listItem, reference->listItem, where);
  if (err == 0) list->changed = 1;
  return err;
}

UrlListItem *UrlList_getOldestItem(UrlList *list) {
  if (list == nullptr) return nullptr;
  int64_t now = Pal_time(nullptr);
  UrlListItem *oldest = nullptr;
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
    UrlListItem *e = dataOf(i);
    // Entries dated now or in the future are left out, so null is possible even for a list with
    // entries. On equal dates the first in list order wins.
    if (e->date < now && (oldest == nullptr || e->date < oldest->date)) oldest = e;
  }
  return oldest;
}

UrlListItem *UrlList_getNewestItem(UrlList *list) {
  if (list == nullptr) return nullptr;
  UrlListItem *newest = nullptr;
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
    UrlListItem *e = dataOf(i);
    // Dates of zero or below do not take part. Unlike the search for the oldest entry, future
    // dates are accepted.
    if (e->date > 0 && (newest == nullptr || e->date > newest->date)) newest = e;
  }
  return newest;
}

// ---- Thumbnails, privacy, visits ------------------------------------------------------------------

long UrlList_setMaxThumbnails(UrlList *list, uint32_t maximum) {
  // Returns 1 when the limit was changed and 0 when there was nothing to do, so 1 is not an error
  // here.
  if (list == nullptr || list->maxThumbnails == maximum) return 0;
  // Lowering the limit to 2 with 5 thumbnails present drops the three oldest, along with those of
  // their files that lie in the thumbnail directory.
  while (countThumbnails(list) > maximum)
    if (!dropOldestThumbnail(list)) break;
  list->maxThumbnails = maximum;
  list->changed = 1;
  return 1;
}

int UrlList_getStoreThumbnails(const UrlList *list) { return list != nullptr && list->maxThumbnails > 0 ? 1 : 0; }

int UrlList_lockSecret(UrlList *list) {
  if (list == nullptr) return 0;
  // The lock lives in memory only: it does not mark the list as changed and is not part of the
  // archive.
  list->hidePrivate = 1;
  return 1;
}

int UrlList_unlockSecret(UrlList *list) {
  if (list == nullptr) return 0;
  list->hidePrivate = 0;
  return 1;
}

int UrlList_updateFrequency(UrlList *list, const Url *url) {
  if (list == nullptr || url == nullptr) return 0;
  int64_t now = Pal_time(nullptr);
  bool byLastVisit = (list->sortOrder & kSortKeyMask) == UrlList_Order_LastVisit;
  int matched = 0;
  try {
    // Gathered first: re-positioning while walking could meet an entry twice.
    std::vector<UrlListItem *, pal::Allocator<UrlListItem *>> visited;
    for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
      UrlListItem *e = dataOf(i);
      // All segments have to agree, so a different fragment is a different page here. Hidden
      // entries are neither counted nor reported as matched.
      if (hidden(list, e) || Url_cmp(url, e->url, Url_Segment_All) != 0) continue;
      e->visitCount++;
      e->lastVisited = now;
      matched = 1;
      // Only the order by last visit needs the entries again after the walk, so in other orders
      // nothing is allocated.
      if (byLastVisit) visited.push_back(e);
    }
    for (UrlListItem *e : visited) reposition(list, e, UrlList_Order_LastVisit);
  } catch (const std::bad_alloc &) {
    // Without room to remember them, the stable sort puts every visited entry in its place.
    if (byLastVisit) List_sort(list->entries, comparisonFor(list->sortOrder), descendingOrder(list->sortOrder));
  }
  if (matched != 0) list->changed = 1;
  return matched;
}

// ---- Categories -----------------------------------------------------------------------------------

const char16_t *UrlList_getCategoryName(const UrlList *list, int32_t index) {
  if (list == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->categoryNameCount) return nullptr;
  return list->categoryNames[index];
}

char16_t **UrlList_getAllCategoryNames(const UrlList *list, uint32_t *count) {
  // The count is written even for a null list, so a caller's loop then runs zero times. The array
  // is the list's own and may hold null slots; naming a category or loading a file can move or
  // free it.
  if (count != nullptr) *count = list != nullptr ? list->categoryNameCount : 0;
  return list != nullptr ? list->categoryNames : nullptr;
}

long UrlList_setCategoryName(UrlList *list, int32_t index, char16_t *name, char16_t **old) {
  if (list == nullptr || old == nullptr || index < 0 || static_cast<uint32_t>(index) >= list->categoryLimit) {
    // The name is taken over even when the call fails, so the caller must not free it after an
    // error.
    Pal_Mem_free(name);
    return 1;
  }
  auto slot = static_cast<uint32_t>(index);
  if (slot >= list->categoryNameCount) {
    // The array always has room for its count rounded up to a power of two; past that it doubles.
    char16_t **names = list->categoryNames;
    // With 5 slots in use there is room for 8, so slot 6 needs no allocation; slot 8 does, and the
    // array grows to bit_ceil(9) = 16.
    if (names == nullptr || slot >= std::bit_ceil(list->categoryNameCount)) {
      names = static_cast<char16_t **>(
          Pal_Mem_realloc(list->categoryNames, size_t{std::bit_ceil(slot + 1)} * sizeof(char16_t *)));
      if (names == nullptr) {
        Pal_Mem_free(name);
        return 1;
      }
    }
    // Slots skipped on the way to the new one have to be null, since freeing the names and writing
    // the header visit every slot below the count.
    for (uint32_t i = list->categoryNameCount; i <= slot; ++i) names[i] = nullptr;
    list->categoryNames = names;
    list->categoryNameCount = slot + 1;
  }
  *old = list->categoryNames[slot];
  list->categoryNames[slot] = name;
  list->changed = 1;
  return 0;
}

// ---- Multiple search and autocompletion -----------------------------------------------------------

long UrlList_findMultiple(WenaxContext *ctx, UrlList *list, const void *key, UrlList **out, UrlList_MatchFn match,
                          UrlList_CompareFn sort, uint32_t maximum) {
  // The output pointer has to be null on entry, so that an earlier result is not overwritten and
  // lost.
  if (ctx == nullptr || list == nullptr || key == nullptr || out == nullptr || match == nullptr || *out != nullptr)
    return 1;
  UrlList *found = nullptr;
  if (UrlList_create(ctx, &found, 5, 5, 0) != 0) return 1;
  long err = 0;
  for (List_Item *i = List_getNext(list->entries, nullptr); i != nullptr; i = List_getNext(list->entries, i)) {
    UrlListItem *e = dataOf(i);
    // Here every nonzero result just skips the entry; kListFindStop does not end the walk as it
    // does in UrlList_find.
    if (hidden(list, e) || match(key, e) != 0) continue;
    UrlListItem *copy = copyForSearch(e);
    List_Item *item = copy != nullptr ? List_add(found->entries, copy, nullptr, kListAddAtTail) : nullptr;
    if (item == nullptr) {
      // A copy that did not get into the list still belongs to this function. After a failed copy
      // the pointer is null, which the destroy accepts.
      UrlList_destroyUrlListItem(copy);
      err = 1;
      break;
    }
    copy->listItem = item;
  }
  if (err == 0) {
    // Sorting comes before trimming, so the entries that survive are the first ones in the
    // requested order. Without a comparison they are the first matches in list order.
    if (sort != nullptr) List_sort(found->entries, sort, 0);
    while (List_getSize(found->entries) > maximum) {
      List_Item *last = List_getByIndex(found->entries, static_cast<int32_t>(List_getSize(found->entries)) - 1);
      if (List_remove(found->entries, &last) != 0) break;
    }
  }
  *out = found;
  return err;
}

long UrlList_findMultipleSortByUrl(WenaxContext *ctx, UrlList *list, const void *key, UrlList **out,
                                   UrlList_MatchFn match, uint32_t maximum) {
  return UrlList_findMultiple(ctx, list, key, out, match, UrlList_urlComparisonFn, maximum);
}

int32_t UrlList_autocompleteSearchFunction(const void *typed, const void *entry) {
  const auto *text = static_cast<const char16_t *>(typed);
  const UrlListItem *e = entryOf(entry);
  if (text == nullptr || e == nullptr) return 1;
  size_t n = ustrlen(text);
  pal::MemPtr<char16_t> full(Url_toString(e->url, Url_Segment_All));
  if (!full) return 1;
  if (ustrncasecmp(full.get(), text, n) == 0) return 0;
  pal::MemPtr<char16_t> rest(Url_toString(e->url, Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query));
  if (!rest) return 1;
  // URLs without an authority part, such as mailto ones, have no host to compare, so only the
  // first test applies to them.
  if (ustrncmpchar(rest.get(), "//", 2) != 0) return 1;
  const char16_t *host = rest.get() + 2;
  if (ustrncasecmp(host, text, n) == 0) return 0;
  if (ustrncasecmpchar(host, "www.", 4) == 0 && ustrlen(host) >= 4 && ustrncasecmp(host + 4, text, n) == 0) return 0;
  return 1;
}
