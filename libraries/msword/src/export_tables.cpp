// The collectors of the DOC save that become table-stream tables: field characters, header and footer
// stories, text boxes and floating drawn objects, each written where the table stream stands.
#include <cstring>

#include "export_internal.h"
#include "package/ole.h"
#include "pal/mem.h"

namespace {

constexpr long kNoMemory = 1;
constexpr int32_t kFieldGrowth = 5;
constexpr int32_t kFieldEnd = 0x15;
constexpr int32_t kResultsDirty = 0x04;

// Little-endian numbers gathered into one buffer and written at once.
struct Writer : msword_export::ByteBuffer {
  // A buffer marked failed is refused here, so callers can append number after number without
  // checking each one. The position is read before writing because the write moves it. fc and lcb
  // are set only once the write has succeeded, and either may be null.
  long write(Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
    if (failed) return kNoMemory;
    const uint32_t start = Ole_stream_tell(stream);
    long err = length != 0 ? Ole_stream_writeGeneric(stream, bytes, length) : 0;
    if (err != 0) return err;
    if (fc != nullptr) *fc = start;
    if (lcb != nullptr) *lcb = length;
    return 0;
  }
};

// Run first by the writers that use it, so an early return or a failed write leaves the pair at
// zero instead of a stale position.
void empty(uint32_t *fc, uint32_t *lcb) {
  if (fc != nullptr) *fc = 0;
  if (lcb != nullptr) *lcb = 0;
}

}  // namespace

// The zeroed block gives null arrays with count and capacity 0, which makes the first add allocate
// them.
long Export_Plcffld_create(WenaxContext *, Export_Plcffld **plc) {
  *plc = static_cast<Export_Plcffld *>(Pal_Mem_calloc(1, sizeof(Export_Plcffld)));
  return *plc == nullptr ? kNoMemory : 0;
}

void Export_Plcffld_destroy(Export_Plcffld *plc) {
  if (plc == nullptr) return;
  Pal_Mem_free(plc->cps);
  Pal_Mem_free(plc->descriptors);
  Pal_Mem_free(plc);
}

// Keeps cps one entry longer than descriptors: the extra entry closes the last field character's
// range. Growth from capacity 0 therefore allocates 6 positions and 5 descriptors. Both new arrays
// must exist before the old ones are freed, so running out of memory leaves the collector as it
// was.
long Export_Plcffld_add(Export_Plcffld *plc, int32_t cp, Export_FieldDescriptor descriptor) {
  if (plc->count == plc->capacity) {
    const int32_t capacity = plc->capacity + kFieldGrowth;
    auto *cps = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * static_cast<size_t>(capacity + 1)));
    auto *descriptors =
        static_cast<Export_FieldDescriptor *>(Pal_Mem_malloc(sizeof(Export_FieldDescriptor) * static_cast<size_t>(capacity)));
    if (cps == nullptr || descriptors == nullptr) {
      Pal_Mem_free(cps);
      Pal_Mem_free(descriptors);
      return kNoMemory;
    }
    if (plc->count != 0) {
      // The count + 1 takes the closing position along; on the first growth there is nothing to
      // copy and the old pointers are null.
      memcpy(cps, plc->cps, sizeof(int32_t) * static_cast<size_t>(plc->count + 1));
      memcpy(descriptors, plc->descriptors, sizeof(Export_FieldDescriptor) * static_cast<size_t>(plc->count));
    }
    Pal_Mem_free(plc->cps);
    Pal_Mem_free(plc->descriptors);
    plc->cps = cps;
    plc->descriptors = descriptors;
    plc->capacity = capacity;
  }
  // Only the low byte of ch decides. The descriptor came by value, so the caller's own copy keeps
  // its flags.
  if ((descriptor.ch & 0xFF) == kFieldEnd) descriptor.second |= kResultsDirty;
  plc->cps[plc->count] = cp;
  // This closing position is provisional, since the next add overwrites it with its own cp. Adding
  // 10 and then 14 gives 10, 11 and then 10, 14, 15.
  plc->cps[plc->count + 1] = cp + 1;
  plc->descriptors[plc->count] = descriptor;
  plc->count++;
  return 0;
}

long Export_Plcffld_write(const Export_Plcffld *plc, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  empty(fc, lcb);
  if (plc == nullptr || plc->count == 0) return 0;
  Writer w;
  // All positions come first, then one 16-bit value per descriptor with ch in the low byte and
  // second in the high byte. Two entries take 3 * 4 + 2 * 2 = 16 bytes.
  for (int32_t i = 0; i <= plc->count; i++) w.u32(static_cast<uint32_t>(plc->cps[i]));
  for (int32_t i = 0; i < plc->count; i++)
    w.u16((static_cast<uint32_t>(plc->descriptors[i].ch) & 0xFF) |
          (static_cast<uint32_t>(plc->descriptors[i].second) & 0xFF) << 8);
  return w.write(stream, fc, lcb);
}

long Export_Hdd_create(WenaxContext *, Export_Hdd **hdd) {
  *hdd = static_cast<Export_Hdd *>(Pal_Mem_calloc(1, sizeof(Export_Hdd)));
  return *hdd == nullptr ? kNoMemory : 0;
}

void Export_Hdd_destroy(Export_Hdd *hdd) {
  if (hdd == nullptr) return;
  Pal_Mem_free(hdd->cps);
  Pal_Mem_free(hdd);
}

// Sections count from 1 and stories from 0; anything outside returns 16 and changes nothing.
// Positions lie in one flat array, six per section plus a final end. Section 2, story 3 puts its
// start at index 9 and its end at index 10, which is also where story 4 starts. Calls should go in
// ascending order, because a later call for an earlier story overwrites the start of the one after
// it.
long Export_Hdd_setStartEnd(Export_Hdd *hdd, int32_t story, int32_t section, int32_t start, int32_t end) {
  if (section < 1 || story < 0 || story >= EdrParser_HeaderScan::kKinds) return 16;
  if (section > hdd->sectionCount) {
    // The new entries are zero (a skipped section's too); the end of the last story so far stays.
    const size_t entries = 6 * static_cast<size_t>(section) + 1;
    // The result goes into a local first, so on failure hdd still owns its old array and section
    // count.
    auto *cps = static_cast<int32_t *>(Pal_Mem_realloc(hdd->cps, sizeof(int32_t) * entries));
    if (cps == nullptr) return kNoMemory;
    // Realloc leaves the added part uninitialised. Going from 1 to 2 sections clears indexes 7 to
    // 12 and keeps index 6, the end of section 1; with no sections yet, clearing starts at 0.
    for (size_t i = 6 * static_cast<size_t>(hdd->sectionCount) + (hdd->sectionCount > 0 ? 1 : 0); i < entries; i++)
      cps[i] = 0;
    hdd->cps = cps;
    hdd->sectionCount = section;
  }
  const int32_t at = 6 * (section - 1) + story;
  hdd->cps[at] = start;
  hdd->cps[at + 1] = end;
  return 0;
}

// Unlike the field table, this one is written even without any sections, or with a null hdd: the
// six leading zeros then make up all 24 bytes. One section gives 6 + 7 + 1 = 14 positions, or 56
// bytes.
long Export_Hdd_writePlcfHdd(const Export_Hdd *hdd, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  empty(fc, lcb);
  Writer w;
  // The note separator stories are left empty.
  for (int i = 0; i < 6; i++) w.u32(0);
  if (hdd != nullptr && hdd->sectionCount > 0) {
    for (int32_t i = 0; i <= 6 * hdd->sectionCount; i++) w.u32(static_cast<uint32_t>(hdd->cps[i]));
    // One more position follows, one past the end of the last story.
    w.u32(static_cast<uint32_t>(hdd->cps[6 * hdd->sectionCount]) + 1);
  }
  return w.write(stream, fc, lcb);
}

// Writes count + 2 positions (0, each cpEnd, ccp) and then count + 1 records of 22 bytes. One text
// box gives 3 * 4 + 2 * 22 = 56 bytes.
long MSWord_exportTXBXSTable(Ole_stream *stream, const MSWord_ExportTxbxs *entries, int32_t count, uint32_t ccp,
                             uint32_t *fc, uint32_t *lcb) {
  empty(fc, lcb);
  if (count <= 0) return 0;
  Writer w;
  w.u32(0);
  for (int32_t i = 0; i < count; i++) w.u32(entries[i].cpEnd);
  w.u32(ccp);
  for (int32_t i = 0; i < count; i++) {
    w.u32(static_cast<uint32_t>(entries[i].first));
    w.u32(static_cast<uint32_t>(entries[i].second));
    w.u16(entries[i].reusable);
    w.u32(0xFFFFFFFF);
    w.u32(entries[i].shapeId);
    w.u32(0);
  }
  // The closing record belongs to the range from the last cpEnd to ccp. It must stay as long as
  // the others, since a reader works out the number of records from the table's length.
  w.u32(0xFFFFFFFF);
  w.u32(0);
  w.u16(0);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  return w.write(stream, fc, lcb);
}

// Uses the same positions as MSWord_exportTXBXSTable, so both need the same entries and ccp. The
// records here are 6 bytes and start with the index of their text box; the closing one carries
// 0xFFFF instead.
long MSWord_exportTxbxBkdTable(Ole_stream *stream, const MSWord_ExportTxbxs *entries, int32_t count, uint32_t ccp,
                               uint32_t *fc, uint32_t *lcb) {
  empty(fc, lcb);
  if (count <= 0) return 0;
  Writer w;
  w.u32(0);
  for (int32_t i = 0; i < count; i++) w.u32(entries[i].cpEnd);
  w.u32(ccp);
  for (int32_t i = 0; i < count; i++) {
    w.u16(static_cast<uint32_t>(i));
    w.u16(0);
    w.u16(0);
  }
  w.u16(0xFFFF);
  w.u16(0);
  w.u16(0);
  return w.write(stream, fc, lcb);
}

// Here cpLast only ends the position list and gets no record of its own. Each record is 26 bytes,
// so one object takes 2 * 4 + 26 = 34.
long MSWord_exportFSPATable(Ole_stream *stream, const MSWord_ExportFspa *entries, int32_t count, uint32_t cpLast,
                            uint32_t *fc, uint32_t *lcb) {
  empty(fc, lcb);
  if (count <= 0) return 0;
  Writer w;
  for (int32_t i = 0; i < count; i++) w.u32(static_cast<uint32_t>(entries[i].cp));
  w.u32(cpLast);
  for (int32_t i = 0; i < count; i++) {
    const MSWord_ExportFspa &e = entries[i];
    w.u32(e.spid);
    w.u32(static_cast<uint32_t>(e.xaLeft));
    w.u32(static_cast<uint32_t>(e.yaTop));
    w.u32(static_cast<uint32_t>(e.xaRight));
    w.u32(static_cast<uint32_t>(e.yaBottom));
    w.u16(e.flags);
    w.u32(0);
  }
  return w.write(stream, fc, lcb);
}

namespace {

constexpr int32_t kBookmarkGrowth = 6;

size_t unitsOf(const char16_t *s) {
  size_t n = 0;
  while (s != nullptr && s[n] != 0) n++;
  return n;
}

// A null name equals an empty one, as both have length 0; the test for 0 also keeps null away from
// memcmp.
bool sameUnits(const char16_t *a, const char16_t *b) {
  const size_t n = unitsOf(a);
  return n == unitsOf(b) && (n == 0 || memcmp(a, b, n * sizeof(char16_t)) == 0);
}

}  // namespace

long Export_Bookmark_create(WenaxContext *, Export_Bookmark **bm) {
  *bm = static_cast<Export_Bookmark *>(Pal_Mem_calloc(1, sizeof(Export_Bookmark)));
  return *bm == nullptr ? kNoMemory : 0;
}

void Export_Bookmark_destroy(Export_Bookmark *bm) {
  if (bm == nullptr) return;
  // The names are copies made by Export_Bookmark_getBookMarkIndex, so they are freed here one by
  // one before their array.
  for (int32_t i = 0; i < bm->count; i++) Pal_Mem_free(bm->names[i]);
  Pal_Mem_free(bm->names);
  Pal_Mem_free(bm->firsts);
  Pal_Mem_free(bm->lims);
  Pal_Mem_free(bm);
}

// Finds the name or appends it with both positions at 0. Entries are never moved or removed, so an
// index stays valid until the collector is destroyed.
long Export_Bookmark_getBookMarkIndex(Export_Bookmark *bm, const char16_t *name, int32_t *index) {
  for (int32_t i = 0; i < bm->count; i++)
    if (sameUnits(bm->names[i], name)) {
      *index = i;
      return 0;
    }
  // The arrays have room for count + spare entries, so at spare 0 the count is the full capacity:
  // 6 entries grow to 12. The name pointers move to the new array and the strings stay where they
  // are.
  if (bm->spare == 0) {
    const size_t capacity = static_cast<size_t>(bm->count + kBookmarkGrowth);
    auto *names = static_cast<char16_t **>(Pal_Mem_malloc(capacity * sizeof(char16_t *)));
    auto *firsts = static_cast<int32_t *>(Pal_Mem_malloc(capacity * sizeof(int32_t)));
    auto *lims = static_cast<int32_t *>(Pal_Mem_malloc(capacity * sizeof(int32_t)));
    if (names == nullptr || firsts == nullptr || lims == nullptr) {
      Pal_Mem_free(names);
      Pal_Mem_free(firsts);
      Pal_Mem_free(lims);
      return kNoMemory;
    }
    if (bm->count > 0) {
      memcpy(names, bm->names, static_cast<size_t>(bm->count) * sizeof(char16_t *));
      memcpy(firsts, bm->firsts, static_cast<size_t>(bm->count) * sizeof(int32_t));
      memcpy(lims, bm->lims, static_cast<size_t>(bm->count) * sizeof(int32_t));
    }
    Pal_Mem_free(bm->names);
    Pal_Mem_free(bm->firsts);
    Pal_Mem_free(bm->lims);
    bm->names = names;
    bm->firsts = firsts;
    bm->lims = lims;
    bm->spare = kBookmarkGrowth;
  }
  const size_t n = unitsOf(name);
  auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
  // Count and spare have not changed yet, so a failure here adds no entry, and any grown arrays
  // remain usable.
  if (copy == nullptr) return kNoMemory;
  if (n > 0) memcpy(copy, name, n * sizeof(char16_t));
  copy[n] = 0;
  bm->names[bm->count] = copy;
  bm->firsts[bm->count] = 0;
  bm->lims[bm->count] = 0;
  *index = bm->count++;
  bm->spare--;
  return 0;
}

// An index outside the collected entries is ignored without an error.
void Export_Bookmark_setBookMarkFirst(Export_Bookmark *bm, int32_t index, int32_t cp) {
  if (index >= 0 && index < bm->count) bm->firsts[index] = cp;
}

void Export_Bookmark_setBookMarkLim(Export_Bookmark *bm, int32_t index, int32_t cp) {
  if (index >= 0 && index < bm->count) bm->lims[index] = cp;
}

// Closes both position tables, so it has to be set before either is written; until then it is 0.
void Export_Bookmark_setCpLim(Export_Bookmark *bm, int32_t cp) { bm->cpLim = cp; }

long Export_Bookmark_writeSttbBkmk(const Export_Bookmark *bm, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  // With no bookmarks, fc and lcb keep whatever the caller put there.
  if (bm == nullptr || bm->count == 0) return 0;
  Writer w;
  w.u16(0xFFFF);
  w.u16(static_cast<uint32_t>(bm->count));
  w.u16(0);
  for (int32_t i = 0; i < bm->count; i++) {
    // The length has to fit its 16-bit field, and the same n bounds the loop so that length and
    // text agree. No terminator is written: a two-unit name takes 2 + 4 = 6 bytes.
    const size_t n = unitsOf(bm->names[i]) > 0xFFFF ? 0xFFFF : unitsOf(bm->names[i]);
    w.u16(static_cast<uint32_t>(n));
    for (size_t u = 0; u < n; u++) w.u16(bm->names[i][u]);
  }
  return w.write(stream, fc, lcb);
}

long Export_Bookmark_writePlcfBkmkf(const Export_Bookmark *bm, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  if (bm == nullptr || bm->count == 0) return 0;
  Writer w;
  for (int32_t i = 0; i < bm->count; i++) w.u32(static_cast<uint32_t>(bm->firsts[i]));
  w.u32(static_cast<uint32_t>(bm->cpLim));
  for (int32_t i = 0; i < bm->count; i++) {
    // Record i names entry i of the limits table, which works because both tables are written in
    // index order.
    w.u16(static_cast<uint32_t>(i));
    w.u16(0);
  }
  return w.write(stream, fc, lcb);
}

// Positions only, without records: two bookmarks take 3 * 4 = 12 bytes.
long Export_Bookmark_writePlcfBkmkl(const Export_Bookmark *bm, Ole_stream *stream, uint32_t *fc, uint32_t *lcb) {
  if (bm == nullptr || bm->count == 0) return 0;
  Writer w;
  for (int32_t i = 0; i < bm->count; i++) w.u32(static_cast<uint32_t>(bm->lims[i]));
  w.u32(static_cast<uint32_t>(bm->cpLim));
  return w.write(stream, fc, lcb);
}
