// The field tables and the bookmark table of a DOC file: what a field character at a CP stands for, and
// the bookmarks that start and end in the text being built.
#include <algorithm>
#include <cstring>

#include "model_internal.h"
#include "msword/reader.h"
#include "msword/tables.h"
#include "pal/mem.h"

namespace {

// Loads the field and bookmark tables of a DOC file into memory and answers position queries on
// them while text is built. Field lookups turn an absolute CP into one relative to its
// sub-document and search that sub-document's table. Bookmarks are kept twice, in file order for
// starts and sorted by end for ends, with one cursor for each order. After buildBookmarksTable,
// bookmarkNewSection must set the range before the cursors yield anything. The range queries
// report a bookmark, and the caller then confirms it with bookmarkOpened or bookmarkClosed, which
// move the cursors on.
constexpr uint32_t kFldBytes = 2;

}  // namespace

// One end position with the index of its entry, so that sorting by end does not lose the link to
// the name and handle.
struct BookmarkEnd {
  uint32_t end;
  uint32_t index;
};

int compareEnds(const BookmarkEnd *a, const BookmarkEnd *b) {
  // Compared rather than subtracted, which would wrap for ends more than 2^31 apart.
  return a->end < b->end ? -1 : a->end > b->end ? 1 : 0;
}

struct BookmarkEntry {
  // Null until the name is read, which lets a half-built table be freed.
  char16_t *name;  // owned
  int32_t start;
  int32_t end;
  Edr_Object *handle;  // not owned
  // Set by bookmarkOpened; the end of a zero-length bookmark is held back until then.
  bool opened;
};

struct BookmarkTable {
  BookmarkEntry *entries;
  BookmarkEnd *ends;
  uint32_t count;
  // This cursor and lastStart index entries, while endCursor and lastEnd index ends.
  // MSWord_NoBookmark in a cursor means that nothing is left in the current range.
  uint32_t startCursor;
  uint32_t lastStart;
  uint32_t endCursor;
  uint32_t lastEnd;
  uint32_t rangeStart;
  uint32_t rangeEnd;
};

namespace {

// Field tables in the reader's order, with the sub-document each serves.
struct FieldTableSource {
  int32_t subDocument;
  uint32_t FIB::*fc;
  uint32_t FIB::*lcb;
};
constexpr FieldTableSource kFieldTables[MSWord_FieldTableCount] = {
    {MSWord_SubDoc_Main, &FIB::fcPlcfFldMom, &FIB::lcbPlcfFldMom},
    {MSWord_SubDoc_Headers, &FIB::fcPlcfFldHdr, &FIB::lcbPlcfFldHdr},
    {MSWord_SubDoc_Footnotes, &FIB::fcPlcfFldFtn, &FIB::lcbPlcfFldFtn},
    {MSWord_SubDoc_Annotations, &FIB::fcPlcfFldAtn, &FIB::lcbPlcfFldAtn},
    {MSWord_SubDoc_Endnotes, &FIB::fcPlcfFldEdn, &FIB::lcbPlcfFldEdn},
    {MSWord_SubDoc_TextBoxes, &FIB::fcPlcfFldTxbx, &FIB::lcbPlcfFldTxbx},
    {MSWord_SubDoc_HeaderTextBoxes, &FIB::fcPlcffldHdrTxbx, &FIB::lcbPlcffldHdrTxbx},
};

// Error 1 is passed on unchanged, as it is the code this file also returns when an allocation
// fails; other read errors become a field table error. An empty table gives null and success.
long readTable(wordDocInfo *info, uint32_t fc, uint32_t lcb, uint8_t **bytes) {
  *bytes = nullptr;
  if (lcb == 0) return 0;
  long err = MSWord_readStreamBytes(info->table, fc, lcb, bytes);
  // A table the stream does not hold whole cannot be read.
  if (err != 0 && err != 1) return MSWord_Err_FieldTable;
  return err;
}

uint32_t cpAt(const uint8_t *plc, uint32_t i) { return readUint32NoInc(plc + 4 * i); }

}  // namespace

long buildFieldPlcfs(wordDocInfo *info) {
  for (int i = 0; i < MSWord_FieldTableCount; i++) {
    uint32_t fc = info->fib.*kFieldTables[i].fc, lcb = info->fib.*kFieldTables[i].lcb;
    // A table that is not a whole number of entries is taken as absent, not as a count that wrapped.
    if (lcb < 4 || (lcb - 4) % (4 + kFldBytes) != 0) continue;
    if (long err = readTable(info, fc, lcb, &info->fieldTables[i]); err != 0) return err;
    // A table of n entries holds n + 1 CPs of 4 bytes and n records of 2 bytes, so its size is 4 +
    // 6n. A size of 22 gives 3 entries, and a size of 4 gives none.
    info->fieldCounts[i] = (lcb - 4) / (4 + kFldBytes);
  }
  return 0;
}

// The slots are cleared as well as freed, so a lookup made afterwards reports no field character
// instead of reading released memory.
void destroyFieldPlcfs(wordDocInfo *info) {
  for (int i = 0; i < MSWord_FieldTableCount; i++) {
    Pal_Mem_free(info->fieldTables[i]);
    info->fieldTables[i] = nullptr;
    info->fieldCounts[i] = 0;
  }
}

long getFieldCodeInformation(uint32_t cp, int32_t subDocument, wordDocInfo *info, FLD *fld) {
  *fld = {};
  // Macros are refused here because kFieldTables has no row for them.
  if (subDocument < 0 || subDocument >= MSWord_SubDocumentCount || subDocument == MSWord_SubDoc_Macros)
    return MSWord_Err_SubDocument;
  int table = 0;
  while (table < MSWord_FieldTableCount && kFieldTables[table].subDocument != subDocument) table++;
  const uint8_t *plc = info->fieldTables[table];
  uint32_t n = info->fieldCounts[table];
  if (plc == nullptr || n == 0) return MSWord_Err_NoFieldCharacter;
  uint32_t relative = 0;
  if (long err = MSWord_Header_convertCP_absToRel(subDocument, cp, &relative, info); err != 0) return err;
  // The CPs of a field table ascend; a table that does not is searched from its start.
  uint32_t lo = 0, hi = n;
  // Finds the first CP not below the one sought. For CPs 3, 8 and 20 and a sought 8, mid goes 1
  // then 0, and lo stops at 1.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (cpAt(plc, mid) < relative) lo = mid + 1;
    else hi = mid;
  }
  uint32_t found = n;
  if (lo < n && cpAt(plc, lo) == relative) found = lo;
  // Runs when the binary search found no match, so a plain miss also costs a full scan.
  for (uint32_t i = 0; found == n && i < n; i++)
    if (cpAt(plc, i) == relative) found = i;
  if (found == n) return MSWord_Err_NoFieldCharacter;
  // The records start after all n + 1 CPs. With three entries they begin at byte 16, and entry 1
  // is at byte 18.
  const uint8_t *record = plc + 4 * (n + 1) + kFldBytes * found;
  // The low five bits hold the character, so a stored 0x95 reads as 21. The second byte is kept
  // for characters 19 and 21, and reported as 0 for others such as the separator.
  fld->ch = record[0] & 0x1F;
  fld->flt = fld->ch == 19 || fld->ch == 21 ? record[1] : 0;
  return 0;
}

// ---- Bookmarks -------------------------------------------------------------------------------------------------

void finaliseBookmarksTable(wordDocInfo *info) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr) return;
  // Works on a table that is only partly filled, since the arrays are zeroed when allocated and
  // count stays 0 until both exist.
  for (uint32_t i = 0; i < t->count; i++) Pal_Mem_free(t->entries[i].name);
  Pal_Mem_free(t->entries);
  Pal_Mem_free(t->ends);
  Pal_Mem_free(t);
  info->bookmarks = nullptr;
}

long buildBookmarksTable(wordDocInfo *info) {
  const FIB &f = info->fib;
  // Names, starts and ends are needed together; if one of them is absent, the document has no
  // bookmarks and this is not an error.
  if (f.lcbSttbfBkmk == 0 || f.lcbPlcfBkf == 0 || f.lcbPlcfBkl == 0) return 0;
  if (!MSWord_isWord97(info) && f.wIdent != MSWord_Word6Ident) return MSWord_Err_BadMagic;
  uint8_t *names = nullptr, *starts = nullptr, *ends = nullptr;
  // Bookmark tables that cannot be read leave the document without bookmarks.
  if (MSWord_readStreamBytes(info->table, f.fcSttbfBkmk, f.lcbSttbfBkmk, &names) == 1) return 1;
  // From here the buffers free themselves on every return. The table keeps nothing that points
  // into them, as names are copied and CPs are read out.
  pal::MemPtr<uint8_t> ownNames(names);
  if (MSWord_readStreamBytes(info->table, f.fcPlcfBkf, f.lcbPlcfBkf, &starts) == 1) return 1;
  pal::MemPtr<uint8_t> ownStarts(starts);
  if (MSWord_readStreamBytes(info->table, f.fcPlcfBkl, f.lcbPlcfBkl, &ends) == 1) return 1;
  pal::MemPtr<uint8_t> ownEnds(ends);
  if (names == nullptr || starts == nullptr || ends == nullptr || f.lcbSttbfBkmk < 3) return 0;
  const uint8_t *p = names, *limit = names + f.lcbSttbfBkmk;
  // A leading 0xFFFF marks names stored in 16-bit units; otherwise each length and character takes
  // one byte.
  bool extended = readUint16NoInc(p) == 0xFFFF;
  if (extended) p += 2;
  uint32_t count = 0;
  if (MSWord_isWord97(info)) {
    if (limit - p < 4) return 0;
    count = readUint16NoInc(p);
    p += 4;  // cData, cbExtra
  } else {
    if (limit - p < 2) return 0;
    p += 2;
  }
  const uint8_t *strings = p;
  // Without a stored count, the names are counted by stepping over each length and its characters.
  // A name that runs past the end is not counted.
  if (count == 0) {
    for (const uint8_t *q = strings; q < limit;) {
      uint32_t cch = 0;
      if (extended) {
        if (limit - q < 2) break;
        cch = readUint16NoInc(q);
        q += 2 + 2 * static_cast<size_t>(cch);
      } else {
        cch = *q;
        q += 1 + cch;
      }
      if (q > limit) break;
      count++;
    }
  }
  // The count has to agree with both position tables: n + 1 CPs plus n 4-byte records for starts,
  // n + 1 CPs for ends. Three bookmarks need 28 and 16 bytes. A mismatch leaves the document
  // without bookmarks, and the check also keeps the reads in the loop below inside the buffers.
  if (count == 0 || f.lcbPlcfBkf != 8 * count + 4 || f.lcbPlcfBkl != 4 * count + 4) return 0;
  auto *t = static_cast<BookmarkTable *>(Pal_Mem_calloc(1, sizeof(BookmarkTable)));
  if (t == nullptr) return 1;
  info->bookmarks = t;
  t->entries = static_cast<BookmarkEntry *>(Pal_Mem_calloc(count, sizeof(BookmarkEntry)));
  t->ends = static_cast<BookmarkEnd *>(Pal_Mem_calloc(count, sizeof(BookmarkEnd)));
  if (t->entries == nullptr || t->ends == nullptr) {
    finaliseBookmarksTable(info);
    return 1;
  }
  t->count = count;
  t->startCursor = t->lastStart = t->endCursor = t->lastEnd = MSWord_NoBookmark;
  const uint8_t *q = strings;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t cch = 0;
    size_t unit = extended ? 2 : 1;
    // Names that run out keep the bookmarks read so far, sorted and walked like a whole table.
    if (extended ? limit - q < 2 : limit - q < 1) {
      t->count = i;
      break;
    }
    cch = extended ? readUint16NoInc(q) : *q;
    q += unit;
    if (static_cast<size_t>(limit - q) < cch * unit) {
      t->count = i;
      break;
    }
    auto *name = static_cast<char16_t *>(Pal_Mem_malloc((static_cast<size_t>(cch) + 1) * sizeof(char16_t)));
    if (name == nullptr) {
      finaliseBookmarksTable(info);
      return 1;
    }
    for (uint32_t k = 0; k < cch; k++) name[k] = extended ? readUint16NoInc(q + 2 * k) : q[k];
    name[cch] = 0;
    q += cch * unit;
    BookmarkEntry &e = t->entries[i];
    e.name = name;
    e.start = static_cast<int32_t>(cpAt(starts, i));
    // The first two bytes of a start's record say which end belongs to it, since ends are stored
    // in their own order.
    uint16_t ibkl = readUint16NoInc(starts + 4 * (count + 1) + 4 * static_cast<size_t>(i));
    // An index out of range falls back to the extra last CP of the end table, which stays within
    // the buffer.
    e.end = static_cast<int32_t>(cpAt(ends, ibkl < count ? ibkl : count));
    t->ends[i] = {static_cast<uint32_t>(e.end), i};
  }
  // Stable sorting leaves bookmarks with the same end in the order of their starts.
  std::stable_sort(t->ends, t->ends + t->count,
                   [](const BookmarkEnd &a, const BookmarkEnd &b) { return compareEnds(&a, &b) < 0; });
  return 0;
}

// Sets both cursors for the text from start to end. A start counts from start up to but not
// including end, an end from just after start up to and including end. For 100 to 200, a bookmark
// starting at 200 belongs to the next range, while one ending at 200 belongs to this one.
void bookmarkNewSection(wordDocInfo *info, uint32_t start, uint32_t end) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr) return;
  t->rangeStart = start;
  t->rangeEnd = end;
  t->startCursor = t->lastStart = t->endCursor = t->lastEnd = MSWord_NoBookmark;
  for (uint32_t i = 0; i < t->count; i++) {
    auto s = static_cast<uint32_t>(t->entries[i].start);
    if (s >= start && s < end) {
      if (t->startCursor == MSWord_NoBookmark) t->startCursor = i;
      t->lastStart = i;
    } else if (t->startCursor != MSWord_NoBookmark) {
      break;
    }
  }
  for (uint32_t i = 0; i < t->count; i++) {
    uint32_t e = t->ends[i].end;
    // A zero-length bookmark at the range's start ends in the range too.
    if ((e > start || (e == start && t->entries[t->ends[i].index].start == t->entries[t->ends[i].index].end)) &&
        e <= end) {
      if (t->endCursor == MSWord_NoBookmark) t->endCursor = i;
      t->lastEnd = i;
    } else if (t->endCursor != MSWord_NoBookmark) {
      break;
    }
  }
}

// Looks at the cursor's bookmark without moving on, so the same one is reported until
// bookmarkOpened is called. The start must lie in the half-open span: for 10 to 20, a start at 10
// is reported and one at 20 is not.
uint32_t bookmarkStartsInRange(wordDocInfo *info, uint32_t from, uint32_t to, uint32_t *cp) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || t->startCursor == MSWord_NoBookmark) return MSWord_NoBookmark;
  if (from < t->rangeStart || to > t->rangeEnd + 1) return MSWord_NoBookmark;
  auto s = static_cast<uint32_t>(t->entries[t->startCursor].start);
  if (s < from || s >= to) return MSWord_NoBookmark;
  *cp = s;
  return t->startCursor;
}

void bookmarkOpened(wordDocInfo *info, Edr_Object *handle, uint32_t index) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || index >= t->count) return;
  t->entries[index].handle = handle;
  t->entries[index].opened = true;
  if (t->startCursor == MSWord_NoBookmark) return;
  // Moves by one whatever index was passed, so calls should follow the order in which
  // bookmarkStartsInRange reports them.
  t->startCursor = t->startCursor >= t->lastStart ? MSWord_NoBookmark : t->startCursor + 1;
}

// Returns the bookmark that ends here and was opened with this handle, leaving the cursor on it
// for the caller to close with bookmarkClosed.
uint32_t bookmarkEndsInRange(wordDocInfo *info, Edr_Object *handle, uint32_t from, uint32_t to) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || t->endCursor == MSWord_NoBookmark) return MSWord_NoBookmark;
  if (from < t->rangeStart || to > t->rangeEnd) return MSWord_NoBookmark;
  while (t->endCursor != MSWord_NoBookmark) {
    const BookmarkEnd &e = t->ends[t->endCursor];
    const BookmarkEntry &entry = t->entries[e.index];
    if (entry.start == entry.end && static_cast<uint32_t>(entry.start) == e.end) {
      // A zero-length bookmark closes where it opens, its anchor group empty: until the walk has opened it,
      // its end waits for it.
      if (!entry.opened && e.end >= from) return MSWord_NoBookmark;
    } else if (e.end == from || e.end > to) {
      return MSWord_NoBookmark;
    }
    if (entry.handle == handle) return e.index;
    // An end that is due but belongs to another handle is passed over for good, and a later call
    // will not return it.
    bookmarkClosed(info);
  }
  return MSWord_NoBookmark;
}

bool bookmarkEndsWithin(wordDocInfo *info, uint32_t from, uint32_t to, uint32_t *cp) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || t->endCursor == MSWord_NoBookmark) return false;
  if (from < t->rangeStart || to > t->rangeEnd) return false;
  const BookmarkEnd &e = t->ends[t->endCursor];
  const BookmarkEntry &entry = t->entries[e.index];
  // Both limits are excluded: for 10 to 20, an end at 15 is reported, but not one at 10 or 20. The
  // cursor does not move.
  if (!entry.opened || e.end <= from || e.end >= to) return false;
  *cp = e.end;
  return true;
}

bool bookmarkGetExtent(wordDocInfo *info, uint32_t index, uint32_t *start, uint32_t *end) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || index >= t->count) return false;
  *start = static_cast<uint32_t>(t->entries[index].start);
  *end = static_cast<uint32_t>(t->entries[index].end);
  return true;
}

uint32_t bookmarkIndexOf(wordDocInfo *info, Edr_Object *handle) {
  BookmarkTable *t = info->bookmarks;
  // Bookmarks not yet opened have a null handle, so a null argument would otherwise match the
  // first of them.
  if (t == nullptr || handle == nullptr) return MSWord_NoBookmark;
  for (uint32_t i = 0; i < t->count; i++)
    if (t->entries[i].handle == handle) return i;
  return MSWord_NoBookmark;
}

void bookmarkClosed(wordDocInfo *info) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || t->endCursor == MSWord_NoBookmark) return;
  // The cursor becomes MSWord_NoBookmark after the last end of the range, which also ends the loop
  // in bookmarkEndsInRange.
  t->endCursor = t->endCursor >= t->lastEnd ? MSWord_NoBookmark : t->endCursor + 1;
}

// The name still belongs to the table and is valid until finaliseBookmarksTable runs.
const char16_t *bookmarkGetAnchor(wordDocInfo *info, uint32_t index) {
  BookmarkTable *t = info->bookmarks;
  if (t == nullptr || index >= t->count) return nullptr;
  return t->entries[index].name;
}
