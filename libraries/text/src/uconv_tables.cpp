// The code tables: single-byte tables with their reverse indexes, and the compressed two-byte
// tables with their lookups, reverse maps and registration.
#include "text/uconv_tables.h"

#include "uconv_internal.h"

#include "pal/mem.h"

#include <algorithm>
#include <array>
#include <new>

namespace {

#include "single_byte_tables.inc"

#include "table_big5.inc"
#include "table_cp949.inc"
#include "table_gb18030.inc"
#include "table_shift_jis.inc"

// Marks an undefined code in both the single-byte and the two-byte tables, and is also what a
// failed two-byte lookup returns. The reverse builders skip table cells that hold it.
constexpr uint16_t kReplacement = 0xFFFD;

// ---- Single-byte tables -------------------------------------------------------------------

struct ReverseEntry {
  uint16_t unicode;
  uint16_t byte;
};

// Entries sorted by Unicode value, the lowest byte first among equals, without the undefined
// bytes: encoding a unit is a binary search.
template <size_t N>
struct ReverseIndex {
  // Sized for a table with no undefined byte. Only the first count entries are sorted and valid;
  // the zeroed rest must stay out of any search.
  std::array<ReverseEntry, N> entries{};
  int count = 0;
};

// Runs at compile time, since its results initialise constexpr objects. firstByte is the byte that
// table[0] stands for: with 0x80, position 5 is recorded as byte 0x85.
template <size_t N>
constexpr ReverseIndex<N> makeReverse(const uint16_t (&table)[N], uint16_t firstByte) {
  ReverseIndex<N> r;
  for (size_t i = 0; i < N; ++i) {
    if (table[i] == kReplacement) continue;
    r.entries[r.count++] = ReverseEntry{table[i], static_cast<uint16_t>(firstByte + i)};
  }
  std::sort(r.entries.begin(), r.entries.begin() + r.count, [](const ReverseEntry &a, const ReverseEntry &b) {
    // The tie-break on the byte lets the lower_bound in Uconv_find8BitByte land on the lowest byte
    // when several share one Unicode value.
    return a.unicode != b.unicode ? a.unicode < b.unicode : a.byte < b.byte;
  });
  return r;
}

// Drops the table size from the type so that 128-entry and 256-entry tables fit in one array. The
// pointers refer to static data and own nothing.
struct SingleByte {
  const uint16_t *table;
  int entries;
  const ReverseEntry *reverse;
  int reverseCount;
};

// The reverse index gets a named object of its own because SingleByte keeps a pointer into it. The
// 128 is written out, not deduced, so a table listed here must have exactly that many entries.
#define QZ_SINGLE(name)                                    \
  constexpr auto reverse_##name = makeReverse(name, 0x80); \
  constexpr SingleByte single_##name{name, 128, reverse_##name.entries.data(), reverse_##name.count};

QZ_SINGLE(tableCp437)
QZ_SINGLE(tableCp866)
QZ_SINGLE(tableCp874)
QZ_SINGLE(tableCp1250)
QZ_SINGLE(tableCp1251)
QZ_SINGLE(tableCp1252)
QZ_SINGLE(tableCp1253)
QZ_SINGLE(tableCp1254)
QZ_SINGLE(tableCp1255)
QZ_SINGLE(tableCp1256)
QZ_SINGLE(tableCp1257)
QZ_SINGLE(tableCp1258)
QZ_SINGLE(tableIso88592)
QZ_SINGLE(tableIso88595)
QZ_SINGLE(tableIso88596)
QZ_SINGLE(tableIso88597)
QZ_SINGLE(tableIso88598)
QZ_SINGLE(tableIso88599)
QZ_SINGLE(tableTis620)
QZ_SINGLE(tableKoi8r)
QZ_SINGLE(tableKoi8u)
QZ_SINGLE(tableIso2022cn)
QZ_SINGLE(tableMacintosh)
#undef QZ_SINGLE
constexpr auto reverse_tablePdfDoc = makeReverse(tablePdfDoc, 0);
constexpr SingleByte single_tablePdfDoc{tablePdfDoc, 256, reverse_tablePdfDoc.entries.data(),
                                        reverse_tablePdfDoc.count};

// Ids 6 to 30.
constexpr const SingleByte *kSingleByte[25] = {
    &single_tableCp437,    &single_tableCp866,     &single_tableCp874,     &single_tableCp1250,
    &single_tableCp1251,   &single_tableCp1252,    &single_tableCp1253,    &single_tableCp1254,
    &single_tableCp1255,   &single_tableCp1256,    &single_tableCp1257,    &single_tableCp1258,
    &single_tableIso88592, &single_tableIso88595,  &single_tableIso88596,  &single_tableIso88597,
    &single_tableIso88598, &single_tableIso88599,  &single_tableTis620,    &single_tableKoi8r,
    &single_tableKoi8u,    &single_tableIso2022cn, &single_tableIso2022cn, &single_tableMacintosh,
    &single_tablePdfDoc,
};

// Maps consecutive ids to array slots, id 6 to slot 0 and id 30 to slot 24, so the array order
// must follow the enum. Ids outside the range give nullptr, which callers take as "not an 8-bit
// encoding".
const SingleByte *singleByte(Uconv_Encoding id) {
  if (id < Uconv_Windows437 || id > Uconv_PdfDoc) return nullptr;
  return kSingleByte[id - Uconv_Windows437];
}

// ---- Two-byte tables ----------------------------------------------------------------------

struct TableData {
  const uint16_t *unicode;
  int64_t unicodeCount;
  const Uconv_IndexRow *index;
  // Leaves out the closing row, which still exists in memory at index[indexCount] and is read as
  // the end of the last row.
  int64_t indexCount;
  const Uconv_ContRow *contArea;
  const uint8_t *contLength;
  int64_t contCount;
  // Codes that decode but are never produced (0, 0: none).
  uint16_t decodeOnlyFirst;
  // Both ends are inclusive, and a zero here switches the exclusion off whatever the first value
  // is.
  uint16_t decodeOnlyLast;
};

template <size_t U, size_t I, size_t C>
constexpr TableData tableData(const uint16_t (&unicode)[U], const Uconv_IndexRow (&index)[I],
                              const Uconv_ContRow (&cont)[C], const uint8_t (&length)[C], uint16_t skipFirst = 0,
                              uint16_t skipLast = 0) {
  // The last row of index and cont only closes the row before it, hence the counts of I - 1 and C
  // - 1. Sharing C between cont and length makes the compiler reject arrays that are not parallel.
  return TableData{unicode,
                   static_cast<int64_t>(U),
                   index,
                   static_cast<int64_t>(I) - 1,
                   cont,
                   length,
                   static_cast<int64_t>(C) - 1,
                   skipFirst,
                   skipLast};
}

// These objects need static lifetime: registerTable stores their address, and the reverse maps are
// built from it later.
constexpr TableData kShiftJis = tableData(unicodeShiftJis, indexShiftJis, contAreaShiftJis, contLengthShiftJis);
constexpr TableData kCp949 = tableData(unicodeCp949, indexCp949, contAreaCp949, contLengthCp949);
constexpr TableData kBig5 = tableData(unicodeBig5, indexBig5, contAreaBig5, contLengthBig5);
// The row A380 to A3A0 repeats the ideographic space of A1A1 and otherwise holds unassigned
// code points: encoders keep to the standard codes.
constexpr TableData kGb18030 =
    tableData(unicodeGb18030, indexGb18030, contAreaGb18030, contLengthGb18030, 0xA380, 0xA3A0);

constexpr int32_t kGbFourByteRows = static_cast<int32_t>(std::size(fourByteIndexGb18030)) - 1;
static_assert(kGbFourByteRows == 206);

// Binary search over count rows, each followed by another row (the closing one for the last).
template <class Row>
const Row *searchRows(const Row *rows, int64_t count, const void *key, Uconv_CompareFn compare) {
  // The half-open range [lo, hi) still holds any match. A negative result means the key lies
  // before the row, so rows must be in ascending order.
  int64_t lo = 0;
  int64_t hi = count;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    int c = compare(key, &rows[mid]);
    if (c == 0) return &rows[mid];
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

// Reverse map: block[hi] is the slot of the page of Unicode values hi << 8, 0 when no value of
// that page has a code; the page of slot s is block[256 * s .. 256 * s + 255], 0 for no code.
void setCode(uint16_t *block, uint16_t u, uint16_t code) { block[256 * block[u >> 8] + (u & 0xFF)] = code; }

// Two steps: for u = 0x4E03, block[0x4E] gives a slot, say 3, and the code is at block[3 * 256 +
// 3], that is block[771].
uint16_t reverseCode(const uint16_t *block, uint32_t u) {
  if (u > 0xFFFF || block == nullptr) return 0;
  uint16_t slot = block[u >> 8];
  // Slot 0 is the page directory itself. Without this test a slot number would be returned as if
  // it were a code.
  if (slot == 0) return 0;
  return block[256 * slot + (u & 0xFF)];
}

bool decodeOnly(const TableData &d, uint16_t code) {
  return d.decodeOnlyLast != 0 && code >= d.decodeOnlyFirst && code <= d.decodeOnlyLast;
}

// Calls visit(unicode, code) for each encodable pair. The same Unicode value may come up several
// times, so a visitor that overwrites keeps the last one.
template <class Visit>
void forEachEntry(const TableData &d, Visit visit) {
  // Index entries in code order, then linear ranges in row order: a later entry overrides an
  // earlier one, so a linear range beats an entry, and the last row or the highest code wins.
  // The rows are walked alongside the positions, as both run in order.
  int64_t r = 0;
  for (uint32_t position = 0; position < static_cast<uint32_t>(d.unicodeCount); ++position) {
    while (r < d.indexCount && position >= d.index[r + 1].offset) ++r;
    // Positions before the first row's offset, or at or past the closing row's offset, belong to
    // no row and have no code.
    if (r >= d.indexCount || position < d.index[r].offset) continue;
    uint16_t u = d.unicode[position];
    if (u == kReplacement) continue;
    // A row with firstCode 0x8140 and offset 100 gives position 103 the code 0x8143.
    uint16_t code = static_cast<uint16_t>(d.index[r].firstCode + (position - d.index[r].offset));
    if (!decodeOnly(d, code)) visit(u, code);
  }
  for (int64_t c = 0; c < d.contCount; ++c) {
    // Only the first contLength codes of a row are mapped. Codes from there to the next row's
    // firstCode are a gap.
    for (uint32_t k = 0; k < d.contLength[c]; ++k) {
      auto code = static_cast<uint16_t>(d.contArea[c].firstCode + k);
      if (!decodeOnly(d, code)) visit(static_cast<uint16_t>(d.contArea[c].firstUnicode + k), code);
    }
  }
}

// Two passes over the same entries: the first finds which pages are needed, the second stores the
// codes. Returns 1 when memory runs out, 0 otherwise.
long buildReverse(Uconv_ReverseMaps &m, const TableData &d) {
  bool used[256] = {};
  forEachEntry(d, [&](uint16_t u, uint16_t) { used[u >> 8] = true; });
  uint32_t pages = 0;
  for (bool b : used) pages += b ? 1 : 0;
  // One extra page holds the directory, so three used pages take 1024 units. The memory must be
  // zeroed, as 0 means both "no page" and "no code".
  auto *block = static_cast<uint16_t *>(Pal_Mem_calloc(256 * (pages + 1), sizeof(uint16_t)));
  if (block == nullptr) return 1;
  uint16_t slot = 0;
  for (int hi = 0; hi < 256; ++hi) {
    if (used[hi]) block[hi] = ++slot;
  }
  // Must follow the directory loop: setCode reads the slot from the directory, and with a slot
  // still 0 it would write over the directory.
  forEachEntry(d, [&](uint16_t u, uint16_t code) { setCode(block, u, code); });
  m.reverse = block;
  return 0;
}

// The highest row, 0x7E, becomes lead byte 0xEF in uconv_jis2sjis, so codes from 0xF000 up have no
// JIS row and cell.
constexpr uint16_t kFirstBeyondJis = 0xF000;

// The JIS X 0208 alternatives of the characters whose preferred code lies beyond it.
long buildJisCodes(Uconv_ReverseMaps &m, const TableData &d) {
  int64_t count = 0;
  // Reads m.reverse to learn the preferred code, so buildReverse must have filled it first.
  auto wanted = [&](uint16_t u, uint16_t code) {
    return code < kFirstBeyondJis && reverseCode(m.reverse, u) >= kFirstBeyondJis;
  };
  forEachEntry(d, [&](uint16_t u, uint16_t code) { count += wanted(u, code) ? 1 : 0; });
  // jisCodes and jisCodeCount stay zero, and the later search over an empty range finds nothing.
  if (count == 0) return 0;
  auto *pairs = static_cast<uint32_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(uint32_t)));
  if (pairs == nullptr) return 1;
  int64_t n = 0;
  forEachEntry(d, [&](uint16_t u, uint16_t code) {
    // Unicode in the upper half, code in the lower: 0x2252 with 0x81E0 becomes 0x225281E0. Plain
    // integer order then sorts by Unicode value first and by code second.
    if (wanted(u, code)) pairs[n++] = (static_cast<uint32_t>(u) << 16) | code;
  });
  // Among several alternatives the highest code is kept, as for the preferred codes.
  std::sort(pairs, pairs + n);
  int64_t kept = 0;
  // Compacts in place. Pairs of one Unicode value are adjacent with ascending codes, so each
  // overwrites the one before and the highest remains.
  for (int64_t i = 0; i < n; ++i) {
    if (kept > 0 && (pairs[kept - 1] >> 16) == (pairs[i] >> 16)) {
      pairs[kept - 1] = pairs[i];
    } else {
      pairs[kept++] = pairs[i];
    }
  }
  m.jisCodes = pairs;
  m.jisCodeCount = kept;
  return 0;
}

void freeReverseMaps(Uconv_ReverseMaps *m) {
  if (m == nullptr) return;
  Pal_Mem_free(m->reverse);
  Pal_Mem_free(m->jisCodes);
  Pal_Mem_free(m);
}

// The table's reverse maps, built by the first caller; threads that race build their own and all but
// one throw theirs away. nullptr when memory ran out (nothing is then encodable).
const Uconv_ReverseMaps *reverseMaps(const Uconv_MultibyteTable *table) {
  // The acquire load pairs with the release in the exchange below, so a thread that sees the
  // pointer also sees the finished maps.
  Uconv_ReverseMaps *maps = table->reverseMaps.load(std::memory_order_acquire);
  if (maps != nullptr || table->source == nullptr) return maps;
  const auto &d = *static_cast<const TableData *>(table->source);
  auto *fresh = static_cast<Uconv_ReverseMaps *>(Pal_Mem_calloc(1, sizeof(Uconv_ReverseMaps)));
  if (fresh == nullptr) return nullptr;
  // A failure is not recorded in the table, so the next lookup tries to build the maps again.
  if (buildReverse(*fresh, d) != 0 || (table->jisAlternatives && buildJisCodes(*fresh, d) != 0)) {
    freeReverseMaps(fresh);
    return nullptr;
  }
  // maps is nullptr here and serves as the expected value. If another thread stored its maps
  // first, the exchange fails and puts that thread's pointer into maps, which is returned.
  if (!table->reverseMaps.compare_exchange_strong(maps, fresh, std::memory_order_acq_rel,
                                                  std::memory_order_acquire)) {
    freeReverseMaps(fresh);
    return maps;
  }
  return fresh;
}

// Does nothing and reports success when the slot is already filled. On failure the slot and the
// state's converters stay as they were.
long registerTable(Uconv_State *state, Uconv_MultibyteTable **slot, const TableData &d, bool jis = false) {
  if (*slot != nullptr) return 0;
  void *raw = Pal_Mem_calloc(1, sizeof(Uconv_MultibyteTable));
  if (raw == nullptr) return 1;
  // The struct holds an atomic, so it is constructed in the raw memory; Uconv_freeMultibyteTable
  // undoes this with an explicit destructor call and Pal_Mem_free.
  auto *t = new (raw) Uconv_MultibyteTable{};
  t->unicode = d.unicode;
  t->unicodeCount = d.unicodeCount;
  t->index = d.index;
  t->indexCount = d.indexCount;
  t->contArea = d.contArea;
  t->contLength = d.contLength;
  t->contCount = d.contCount;
  // Lets reverseMaps build the maps at the first encoding lookup instead of at registration.
  t->source = &d;
  t->jisAlternatives = jis;
  *slot = t;
  state->toUnicode = Uconv_convertHardCodedToUnicodeInternal;
  state->fromUnicode = Uconv_convertHardCodedFromUnicodeInternal;
  return 0;
}

}  // namespace

// entries may be null. For other ids it is left untouched, so callers must test the result before
// using the count.
const uint16_t *Uconv_get8BitTable(Uconv_Encoding id, int *entries) {
  const SingleByte *sb = singleByte(id);
  if (sb == nullptr) return nullptr;
  if (entries != nullptr) *entries = sb->entries;
  return sb->table;
}

int Uconv_find8BitByte(Uconv_Encoding id, uint32_t u) {
  const SingleByte *sb = singleByte(id);
  if (sb == nullptr || u > 0xFFFF) return -1;
  const ReverseEntry *first = sb->reverse;
  const ReverseEntry *last = sb->reverse + sb->reverseCount;
  const ReverseEntry *it =
      std::lower_bound(first, last, u, [](const ReverseEntry &e, uint32_t v) { return e.unicode < v; });
  // lower_bound stops at the first value not below u, which may be a larger one, so equality must
  // still be checked.
  if (it == last || it->unicode != u) return -1;
  return it->byte;
}

// A row reaches up to the next row's firstCode, so a match may fall in the gap after its mapped
// codes. uconv_search checks contLength for that.
int uconv_cmpCode(const void *key, const void *row) {
  uint16_t code = *static_cast<const uint16_t *>(key);
  const auto *r = static_cast<const Uconv_ContRow *>(row);
  if (code < r->firstCode) return -1;
  if (code >= r[1].firstCode) return 1;
  return 0;
}

// A range is as long as the distance between its offset and the next row's. With firstCode 0x8140
// and offsets 0 and 63 it covers 0x8140 to 0x817E.
int uconv_cmpShift(const void *key, const void *row) {
  uint16_t code = *static_cast<const uint16_t *>(key);
  const auto *r = static_cast<const Uconv_IndexRow *>(row);
  if (code < r->firstCode) return -1;
  if (code >= r->firstCode + (r[1].offset - r->offset)) return 1;
  return 0;
}

// Each row has its own delta, so the index is computed anew for every row compared. Signed 64-bit
// arithmetic keeps a value below delta negative instead of wrapping round.
int uconv_cmp4bytesIndex(const void *key, const void *row) {
  int64_t u = *static_cast<const uint32_t *>(key);
  const auto *r = static_cast<const Uconv_FourByteRow *>(row);
  int64_t index = u - r->delta;
  if (index < r->firstIndex) return -1;
  if (index >= r[1].firstIndex) return 1;
  return 0;
}

// Linear ranges come first, then the index, then the round-trip callback. The first two must keep
// the precedence of forEachEntry, where linear ranges override index entries, so that both
// directions agree.
uint16_t uconv_search(uint16_t code, const Uconv_MultibyteTable *table, const Uconv_State *state) {
  const auto *cont = searchRows(table->contArea, table->contCount, &code, uconv_cmpCode);
  if (cont != nullptr) {
    size_t k = code - cont->firstCode;
    if (k < table->contLength[cont - table->contArea]) return static_cast<uint16_t>(cont->firstUnicode + k);
  }
  const auto *range = searchRows(table->index, table->indexCount, &code, uconv_cmpShift);
  if (range != nullptr) {
    uint16_t u = table->unicode[range->offset + (code - range->firstCode)];
    // Filler between the codes of a range is no character: the round-trip rows may hold it.
    if (u != kReplacement) return u;
  }
  // state may be null, in which case the round-trip rows are not consulted.
  if (state != nullptr && state->roundTrip != nullptr) return state->roundTrip(code, table);
  return kReplacement;
}

// Returns 0 when u has no code, and also when the reverse maps could not be allocated. The first
// call for a table pays for building them.
uint16_t uconv_reverseSearch(uint32_t u, const Uconv_MultibyteTable *table) {
  if (u > 0xFFFF) return 0;
  const Uconv_ReverseMaps *maps = reverseMaps(table);
  return maps != nullptr ? reverseCode(maps->reverse, u) : 0;
}

// Like uconv_reverseSearch, but a preferred code from 0xF000 up is replaced by the alternative
// below it, or by 0 when there is none.
uint16_t uconv_reverseSearchJis(uint32_t u, const Uconv_MultibyteTable *table) {
  if (u > 0xFFFF) return 0;
  const Uconv_ReverseMaps *maps = reverseMaps(table);
  if (maps == nullptr) return 0;
  uint16_t code = reverseCode(maps->reverse, u);
  if (code < kFirstBeyondJis) return code;
  const uint32_t *first = maps->jisCodes;
  const uint32_t *last = first + maps->jisCodeCount;
  // u << 16 sorts at or before any pair of u: for 0x2252 the key is 0x22520000, which lands on
  // 0x225281E0. The upper half must then be compared, as the next pair may belong to another
  // character.
  const uint32_t *it = std::lower_bound(first, last, u << 16);
  if (it == last || (*it >> 16) != u) return 0;
  return static_cast<uint16_t>(*it & 0xFFFF);
}

// Two JIS rows share one lead byte. Row 0x30, cell 0x21 gives lead 0x18 + 0x70 = 0x88 and trail
// 0x9F, so 0x889F. The larger constant after row 0x5E makes leads jump from 0x9F to 0xE0.
uint16_t uconv_jis2sjis(uint32_t row, uint32_t cell) {
  uint32_t lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
  uint32_t trail;
  if (row % 2 == 0) {
    trail = cell + 0x7E;
  } else {
    // Odd rows take the lower trail bytes. The step at cell 0x60 skips 0x7F: cell 0x5F gives 0x7E
    // and cell 0x60 gives 0x80.
    trail = cell + (cell < 0x60 ? 0x1F : 0x20);
  }
  return static_cast<uint16_t>(((lead & 0xFF) << 8) | (trail & 0xFF));
}

// Inverse of uconv_jis2sjis, in place and without range checks, so the caller must pass a two-byte
// code with a lead of at most 0xEF to get a row up to 0x7E.
void uconv_sjis2jis(uint8_t *lead, uint8_t *trail) {
  uint32_t l = *lead;
  uint32_t t = *trail;
  // Gives the odd row of the pair; a trail from 0x9F up selects the even one. For 0x88 0x9F this
  // is 0x2F, then 0x30, with cell 0x21.
  uint32_t row = l <= 0x9F ? 2 * l - 0xE1 : 2 * l - 0x161;
  if (t >= 0x9F) {
    row += 1;
    t -= 0x7E;
  } else {
    t -= t < 0x80 ? 0x1F : 0x20;
  }
  *lead = static_cast<uint8_t>(row);
  *trail = static_cast<uint8_t>(t);
}

// EUC is the JIS pair with the high bit set in both bytes: 0x889F becomes 0x30 0x21, then 0xB0
// 0xA1.
void uconv_sjis2euc(uint8_t *lead, uint8_t *trail) {
  uconv_sjis2jis(lead, trail);
  *lead = static_cast<uint8_t>(*lead + 0x80);
  *trail = static_cast<uint8_t>(*trail + 0x80);
}

uint16_t uconv_rtripTable(uint16_t code, const Uconv_MultibyteTable *table) {
  // The state has a single round-trip callback for all its tables, so the Shift-JIS one is
  // recognised by the address of its code array.
  if (table == nullptr || table->unicode != unicodeShiftJis) return kReplacement;
  for (const Uconv_RoundTripRow &row : rtripTableShiftJis) {
    if (row.code == code) return row.unicode;
  }
  return kReplacement;
}

long Uconv_registerShiftJis(Uconv_State *state) {
  // Must be read before registerTable, which fills the slot. The callbacks are then set only along
  // with a new table, and a repeated call leaves them alone.
  bool fresh = state->japanese == nullptr;
  long err = registerTable(state, &state->japanese, kShiftJis, true);
  if (err == 0 && fresh) {
    state->sjisToJis = uconv_sjis2jis;
    state->jisToSjis = uconv_jis2sjis;
    state->sjisToEuc = uconv_sjis2euc;
    state->roundTrip = uconv_rtripTable;
  }
  return err;
}

long Uconv_registerCp949(Uconv_State *state) { return registerTable(state, &state->korean, kCp949); }

long Uconv_registerBig5(Uconv_State *state) { return registerTable(state, &state->big5, kBig5); }

long Uconv_registerGb18030(Uconv_State *state) {
  bool fresh = state->gb == nullptr;
  long err = registerTable(state, &state->gb, kGb18030);
  if (err == 0 && fresh) {
    state->gbFourByte = fourByteIndexGb18030;
    // Without the closing row, which uconv_cmp4bytesIndex still reads as the end of the last one.
    state->gbFourByteCount = kGbFourByteRows;
    state->gbFourByteCompare = uconv_cmp4bytesIndex;
  }
  return err;
}

// The maps go first, as the table holds the only pointer to them; the code arrays are static and
// stay. No lookup may still be using the table, and the caller must clear its own pointer.
void Uconv_freeMultibyteTable(Uconv_MultibyteTable *table) {
  if (table == nullptr) return;
  freeReverseMaps(table->reverseMaps.load(std::memory_order_acquire));
  table->~Uconv_MultibyteTable();
  Pal_Mem_free(table);
}
