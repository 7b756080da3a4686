// Script shapers: the registry of shaper blocks, the Indic syllable reorder with its Devanagari class
// table, the Hebrew point ligatures and the Japanese yen sign.
#include "font/font_shaper.h"

#include <cstring>
#include <initializer_list>

#include "pal/locale.h"
#include "pal/mem.h"
#include "pal/veneers.h"

namespace {

// --- Devanagari class table: low 16 bits the syllable class, the high bits the forms (see the bits below).
constexpr uint32_t kMatraShift = 24;
constexpr uint32_t kSplitBits = 0x000F0000;
constexpr uint32_t kPostForm = 1u << 27;
constexpr uint32_t kBelowForm = 1u << 28;
constexpr uint32_t kStopAfter = 1u << 29;
constexpr uint32_t kReph = 1u << 30;
constexpr uint32_t kConsonant = 1u << 31;

enum SyllableClass : uint32_t {
  kOther = 0, kBindu = 1, kVisarga = 2, kVowel = 3, kCons = 4, kConsNukta = 5, kNukta = 6, kMatra = 7, kVirama = 8,
  kJoiner = 9,
};
enum MatraSlot : int { kPre = 1, kBelow = 2, kAbove = 3, kPost = 4, kExtra = 5 };

// Covers U+0900 to U+096F. The block registered below runs to U+0970, whose offset of 112 falls
// outside the table and reads as kOther.
constexpr int32_t kDevaEntries = 112;

struct DevaTable {
  uint32_t e[kDevaEntries];
};

// Runs at compile time. The high column lands in the top half of an entry: U+0930 becomes
// 0xF0000004, a kCons with the below, stop, reph and consonant bits, and U+093F becomes
// 0x01000007, a kMatra in slot kPre. Characters outside the ranges stay 0, which is kOther.
constexpr DevaTable makeDevanagari() {
  struct Range {
    uint16_t from, to;
    uint32_t cls, high;
  };
  constexpr Range ranges[] = {
      {0x0901, 0x0902, kBindu, 0}, {0x0903, 0x0903, kVisarga, 0}, {0x0905, 0x0914, kVowel, 0},
      {0x0915, 0x0928, kCons, 0x8000}, {0x0929, 0x0929, kConsNukta, 0x8000}, {0x092A, 0x092F, kCons, 0x8000},
      {0x0930, 0x0930, kCons, 0xF000}, {0x0931, 0x0931, kConsNukta, 0x8000}, {0x0932, 0x0939, kCons, 0x8000},
      {0x093C, 0x093C, kNukta, 0}, {0x093E, 0x093E, kMatra, 0x0400}, {0x093F, 0x093F, kMatra, 0x0100},
      {0x0940, 0x0940, kMatra, 0x0400}, {0x0941, 0x0944, kMatra, 0x0200}, {0x0945, 0x0948, kMatra, 0x0300},
      {0x0949, 0x094C, kMatra, 0x0400}, {0x094D, 0x094D, kVirama, 0}, {0x0958, 0x095F, kConsNukta, 0x8000},
      {0x0960, 0x0961, kVowel, 0}, {0x0962, 0x0963, kMatra, 0x0200},
  };
  DevaTable t{};
  for (const Range &r : ranges)
    for (uint32_t c = r.from; c <= r.to; c++) t.e[c - 0x0900] = r.cls | r.high << 16;
  return t;
}
constexpr DevaTable kDevanagari = makeDevanagari();

// Two- and three-part matras: the parts by slot (pre, below, above, post, extra).
constexpr struct {
  char16_t matra;
  char16_t parts[5];
} kSplitMatras[] = {
    {0x09CB, {0x09C7, 0, 0, 0x09BE, 0}}, {0x09CC, {0x09C7, 0, 0, 0x09D7, 0}}, {0x0BCA, {0x0BC6, 0, 0, 0x0BBE, 0}},
    {0x0BCB, {0x0BC7, 0, 0, 0x0BBE, 0}}, {0x0BCC, {0x0BC6, 0, 0, 0x0BD7, 0}}, {0x0C48, {0, 0x0C56, 0x0C46, 0, 0}},
    {0x0CC0, {0, 0, 0x0CBF, 0, 0x0CD5}}, {0x0CC7, {0, 0, 0x0CC6, 0, 0x0CD5}}, {0x0CC8, {0, 0, 0x0CC6, 0, 0x0CD6}},
    {0x0CCA, {0, 0, 0x0CC6, 0x0CC2, 0}}, {0x0CCB, {0, 0, 0x0CC6, 0x0CC2, 0x0CD5}},
};

// The caller indexes the result by slot minus one; a part of 0 means that the slot is empty.
const char16_t *splitParts(char16_t c) {
  for (const auto &s : kSplitMatras)
    if (s.matra == c) return s.parts;
  return nullptr;
}

// The Indic reorder's view of one block and one syllable.
struct Indic {
  const Shaper_Block *block;
  const char16_t *s;  // the syllable
  // Gives 0, so class kOther and no forms, for a block without data and for characters outside the
  // block or the table. A block with data needs an entry for each of its characters, up to
  // kDevaEntries.
  uint32_t entry(int32_t i) const {
    char16_t c = s[i];
    if (block->data == nullptr || c < block->first || c > block->last || c - block->first >= kDevaEntries) return 0;
    return static_cast<const uint32_t *>(block->data)[c - block->first];
  }
  // The joiners are tested first because they lie outside the block, where entry() gives 0. The
  // result picks a column of kStates, so a class table must keep its classes below 11.
  uint32_t cls(int32_t i) const { return s[i] == 0x200C || s[i] == 0x200D ? kJoiner : entry(i) & 0xFFFF; }
  // Consonants of the base search; a zero-width joiner counts as one without forms.
  bool consonant(int32_t i) const { return s[i] == 0x200D || cls(i) == kCons || cls(i) == kConsNukta; }
  // Masks three bits, so kPostForm at bit 27 stays out of the slot. A missing or unknown slot
  // falls back to kPost, so a matra without one is still written.
  int slot(int32_t i) const {
    int p = static_cast<int>((entry(i) >> kMatraShift) & 7);
    return p >= kPre && p <= kPost ? p : kPost;
  }
  // The Devanagari table sets none of the split bits, so its matras go by slot alone.
  const char16_t *split(int32_t i) const { return (entry(i) & kSplitBits) != 0 ? splitParts(s[i]) : nullptr; }
};

// Syllable state table: 10 states by the 11 classes; 15 ends the syllable before the character.
constexpr uint8_t kEnd = 15;
// The row is the current state and the column is the class of the next character. Consonant,
// virama, consonant, matra runs through states 3, 4, 3 and 5; another consonant then gives 15 and
// starts a new syllable. State 1 accepts nothing more, and a virama leads on only to a consonant
// or a joiner.
constexpr uint8_t kStates[10][11] = {
    {1, 1, 1, 5, 3, 2, 1, 1, 1, 1, 1},
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15},
    {15, 6, 1, 15, 15, 15, 15, 5, 4, 15, 15},
    {15, 6, 1, 15, 15, 15, 2, 5, 4, 15, 9},
    {15, 15, 15, 15, 3, 2, 15, 15, 15, 8, 15},
    {15, 6, 1, 15, 15, 15, 15, 5, 15, 15, 15},
    {15, 7, 1, 15, 15, 15, 15, 15, 15, 15, 15},
    {15, 15, 1, 15, 15, 15, 15, 15, 15, 15, 15},
    {15, 15, 15, 15, 3, 2, 15, 15, 15, 15, 15},
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 8, 15},
};

// The writer of one syllable: characters of value 0 are never copied.
struct Writer {
  char16_t *out;
  uint16_t *fontIndices;
  int32_t at;
  int32_t written = 0;
  // Does not check for room: Shaper_Indic_reorder compares the whole syllable with the capacity
  // before it writes. The mark replaces the high byte of the font index word and the low byte is
  // kept.
  void put(char16_t c, uint16_t mark) {
    if (c == 0) return;
    out[at + written] = c;
    if (fontIndices != nullptr) {
      uint16_t &w = fontIndices[at + written];
      w = static_cast<uint16_t>((w & 0x00FF) | mark);
    }
    written++;
  }
  void range(const char16_t *s, int32_t from, int32_t to, uint16_t mark) {
    for (int32_t i = from; i < to; i++) put(s[i], mark);
  }
};

// The parsed syllable: [0, clusterEnd) the cluster, then matras, bindus and visargas.
struct Syllable {
  int32_t length;
  int32_t clusterEnd, binduStart, visargaStart;
  int32_t extra;  // extra output positions of split matras
};

// Peels the tail off from the end: visargas, then bindus, then matras. The first character stays
// in the cluster, hence j > 1. Consonant, matra, bindu gives clusterEnd 1, binduStart 2 and
// visargaStart 3.
Syllable parse(const Indic &in, int32_t length) {
  Syllable y{length, 0, 0, 0, 0};
  int32_t j = length;
  while (j > 1 && in.cls(j - 1) == kVisarga) j--;
  y.visargaStart = j;
  while (j > 1 && in.cls(j - 1) == kBindu) j--;
  y.binduStart = j;
  while (j > 1 && in.cls(j - 1) == kMatra) j--;
  y.clusterEnd = j;
  // A syllable of one matra is its own matra.
  if (length == 1 && in.cls(0) == kMatra) y.clusterEnd = 0;
  for (int32_t i = y.clusterEnd; i < y.binduStart; i++) {
    if (const char16_t *p = in.split(i)) {
      int parts = 0;
      for (int k = 0; k < 5; k++) parts += p[k] != 0;
      // The matra itself already counts once in length, so three parts add two positions.
      y.extra += parts > 1 ? parts - 1 : 0;
    }
  }
  return y;
}

// Called once for each slot, so that a matra is written in the pass of its own slot and a split
// one leaves one part in each pass that has one. The mark 0 clears the high byte of the font index
// word.
void writeMatras(const Indic &in, const Syllable &y, Writer &w, int slot) {
  for (int32_t i = y.clusterEnd; i < y.binduStart; i++) {
    if (const char16_t *p = in.split(i)) {
      w.put(p[slot - 1], 0);
    } else if (slot != kExtra && in.slot(i) == slot) {
      w.put(in.s[i], 0);
    }
  }
}

// A consonant syllable in the block's output order.
void writeConsonantSyllable(const Indic &in, const Syllable &y, Writer &w) {
  // Each character of the syllable must be written exactly once, apart from split matras, which
  // give their parts instead. The caller has already fixed the output length on that basis.
  const char16_t *s = in.s;
  const uint32_t id = in.block->id;
  int32_t end = y.clusterEnd;
  // Reph, or an explicit half RA (RA, virama, zero-width joiner) in Devanagari.
  bool reph = y.binduStart > 2 && (in.entry(0) & kReph) != 0 && in.cls(1) == kVirama;
  bool halfRa = false;
  if (reph && id == Shaper_Id_Devanagari && end > 2 && s[2] == 0x200D) {
    halfRa = y.binduStart > 3;
    reph = false;
  }
  // The base search starts here, so that the RA and virama set aside are not taken as consonants
  // of the cluster.
  int32_t rephEnd = reph ? 2 : halfRa ? 3 : 0;
  int32_t lastConsonant = -1;
  for (int32_t i = rephEnd; i < end; i++)
    if (in.consonant(i)) lastConsonant = i;
  if (lastConsonant < 0) {  // nothing after the reph to carry it
    // Happens for RA, virama, U+200C: the non-joiner is no consonant, so RA goes back into the
    // cluster and becomes the base. The syllable starts with a consonant, so the search below
    // finds one.
    reph = halfRa = false;
    rephEnd = 0;
    lastConsonant = 0;
    for (int32_t i = 0; i < end; i++)
      if (in.consonant(i)) lastConsonant = i;
  }
  // Base: from the last consonant backwards, below- and post-base consonants after a virama are passed over.
  const int32_t limit = id == 2 || id == 3 ? 3 : 99;
  int32_t base = -1, passed = 0;
  bool sawBelow = false, stopNext = false;
  for (int32_t i = lastConsonant; i >= rephEnd; i--) {
    if (!in.consonant(i)) continue;
    if (stopNext) {
      base = i;
      break;
    }
    uint32_t e = s[i] == 0x200D ? 0 : in.entry(i);
    bool below = (e & kBelowForm) != 0, post = !below && (e & kPostForm) != 0;
    // Index 0 has no virama before it and cannot be passed. As the walk runs backwards, a
    // post-base consonant is refused once a below-base one after it has been passed.
    bool pass = i > 0 && in.cls(i - 1) == kVirama && (below || post) && passed < limit && !(post && sawBelow);
    if (!pass) {
      base = i;
      break;
    }
    passed++;
    sawBelow = sawBelow || below;
    // Makes the next consonant found the base whatever its forms. In KA, virama, RA the RA is
    // passed and stops the walk, so KA is the base, and the output is KA, RA, virama.
    stopNext = (e & kStopAfter) != 0;
  }
  if (base < 0) {  // the walk reached the reph: the first consonant after it
    // Happens for RA, virama, RA: the second RA has a below form and follows the virama of the
    // reph, so it is passed and nothing is left. It becomes the base, with the reph written after
    // it.
    for (int32_t i = rephEnd; i < end && base < 0; i++)
      if (in.consonant(i)) base = i;
  }
  // What belongs to the base: its nukta; as the last consonant, everything after it.
  int32_t baseEnd = base + 1;
  int32_t baseViramaEnd = baseEnd;
  if (base == lastConsonant) {
    baseEnd = baseViramaEnd = end;
  } else {
    if (baseEnd < end && in.cls(baseEnd) == kNukta) baseEnd++;
    // From baseEnd to here lie the virama and any non-joiner between the base and the next
    // consonant. They are written after the below-base units, or after the post-base ones if there
    // are any.
    baseViramaEnd = baseEnd;
    while (baseViramaEnd < end && !in.consonant(baseViramaEnd)) baseViramaEnd++;
  }
  // The passed consonants in logical order, each with the characters up to the next consonant; a virama
  // ending the cluster is written apart.
  int32_t finalVirama = -1;
  // In KA, virama, RA, virama the last virama would otherwise go out as part of the RA unit. Held
  // back, it follows all units and gets the base mark.
  if (base != lastConsonant && in.cls(end - 1) == kVirama && end - 1 > lastConsonant) finalVirama = end - 1;
  auto unitEnd = [&](int32_t i) {
    int32_t k = i + 1;
    while (k < end && !in.consonant(k)) k++;
    return k == end && finalVirama >= 0 ? finalVirama : k;
  };
  // Called twice, for the below-base units and then for the rest, which keeps the logical order
  // within each group.
  auto writeUnits = [&](bool wantBelow, uint16_t mark) {
    for (int32_t i = baseViramaEnd; i < end; i++) {
      if (!in.consonant(i)) continue;
      bool below = s[i] != 0x200D && (in.entry(i) & kBelowForm) != 0;
      if (below == wantBelow) w.range(s, i, unitEnd(i), mark);
    }
  };
  bool hasPost = false;
  for (int32_t i = baseViramaEnd; i < end; i++)
    hasPost = hasPost || (in.consonant(i) && !(s[i] != 0x200D && (in.entry(i) & kBelowForm) != 0));
  // These ids choose the order: matras directly after the base or after the below-base units, and
  // reph with bindus before the post-base units or near the end.
  const bool matrasAfterBase = id == 2 || id == 3, rephEarly = id == 1 || id == 8;

  // Pre-base matras lead the whole syllable, so KA, virama, KA, U+093F starts with U+093F. For id
  // 9 they wait until the consonants before the base are out.
  if (id != 9) writeMatras(in, y, w, kPre);
  if (halfRa) w.range(s, 0, 3, Shaper_Mark_PreBase);
  for (int32_t i = rephEnd; i < base; i++) {
    uint16_t mark = i == rephEnd ? Shaper_Mark_PreBase : Shaper_Mark_Below;
    // Needs both bits, so a consonant that stops the base search keeps the base mark even when it
    // stands before the base.
    if ((in.entry(i) & (kConsonant | kStopAfter)) == (kConsonant | kStopAfter)) mark = Shaper_Mark_Base;
    w.put(s[i], mark);
  }
  if (id == 9) writeMatras(in, y, w, kPre);
  w.range(s, base, baseEnd, Shaper_Mark_Base);
  if (matrasAfterBase)
    for (int slot : {kBelow, kAbove, kPost}) writeMatras(in, y, w, slot);
  writeUnits(true, Shaper_Mark_Below);
  if (!hasPost) w.range(s, baseEnd, baseViramaEnd, Shaper_Mark_Below);
  if (!matrasAfterBase)
    for (int slot : {kBelow, kAbove}) writeMatras(in, y, w, slot);
  if (rephEarly) {
    if (reph) w.range(s, 0, 2, Shaper_Mark_Reph);
    w.range(s, y.binduStart, y.visargaStart, Shaper_Mark_Below);
  }
  writeUnits(false, Shaper_Mark_PostBase);
  if (hasPost) w.range(s, baseEnd, baseViramaEnd, Shaper_Mark_Below);
  if (finalVirama >= 0) w.put(s[finalVirama], Shaper_Mark_Base);
  if (!matrasAfterBase) writeMatras(in, y, w, kPost);
  // Third parts come after every other matra part, whichever order the block uses.
  writeMatras(in, y, w, kExtra);
  if (!rephEarly) {
    if (reph) w.range(s, 0, 2, Shaper_Mark_Reph);
    w.range(s, y.binduStart, y.visargaStart, Shaper_Mark_Below);
  }
  w.range(s, y.visargaStart, y.length, Shaper_Mark_Below);
}

void writeSyllable(const Indic &in, const Syllable &y, Writer &w) {
  // Only syllables that start with a matra or a consonant of the block are rearranged; the rest
  // are copied as they are. outputLength must make the same choice, or the room reserved would not
  // fit what is written.
  uint32_t first = in.cls(0);
  char16_t c = in.s[0];
  bool inBlock = c >= in.block->first && c <= in.block->last;
  if (!inBlock || first == kOther || first == kVowel || first == kJoiner || first == kBindu || first == kVisarga ||
      first == kNukta || first == kVirama) {
    w.range(in.s, 0, y.length, Shaper_Mark_Below);
  } else if (first == kMatra) {
    for (int slot : {kPre, kBelow, kAbove, kPost, kExtra}) writeMatras(in, y, w, slot);
  } else {
    writeConsonantSyllable(in, y, w);
  }
}

// Plain copies keep their length; a copied syllable's split matras stay whole.
int32_t outputLength(const Indic &in, const Syllable &y) {
  uint32_t first = in.cls(0);
  bool reordered = in.s[0] >= in.block->first && in.s[0] <= in.block->last &&
                   (first == kMatra || first == kCons || first == kConsNukta);
  return y.length + (reordered ? y.extra : 0);
}

// --- Hebrew.
constexpr uint32_t kHebrewLetters = 0x7DB5F7F;  // by offset from U+05D0, modulo 32
constexpr uint32_t kHebrewPoints = 0x69390;     // by offset from U+05B0, modulo 32
constexpr uint32_t kHebrewLigatures[35] = {
    0x05D0B72E, 0x05D0B82F, 0x05D0BC30, 0x05D0DC4F, 0x05D1BC31, 0x05D1BF4C, 0x05D2BC32, 0x05D3BC33, 0x05D4BC34,
    0x05D5B94B, 0x05D5BC35, 0x05D6BC36, 0x05D8BC38, 0x05D9B41D, 0x05D9BC39, 0x05DABC3A, 0x05DBBC3B, 0x05DBBF4D,
    0x05DCBC3C, 0x05DEBC3E, 0x05E0BC40, 0x05E1BC41, 0x05E3BC43, 0x05E4BC44, 0x05E4BF4E, 0x05E6BC46, 0x05E7BC47,
    0x05E8BC48, 0x05E9BC49, 0x05E9C12A, 0x05E9C22B, 0x05EABC4A, 0x05F2B71F, 0xFB49C12C, 0xFB49C22D,
};

// The shift wraps at 32, which lets U+05F2 (offset 34, bit 2) and U+FB49 (bit 25) pass as letters.
// Both have entries in the ligature table.
bool inBitSet(char16_t c, char16_t from, uint32_t set) { return c >= from && ((set >> ((c - from) & 31)) & 1) != 0; }

// An entry packs the letter in the top half, then the low byte of the point, then the low byte of
// the result: 0x05D0B72E turns U+05D0 with U+05B7 into U+FB2E. Returns 0 when the pair has no
// ligature.
char16_t hebrewLigature(char16_t base, char16_t point) {
  for (uint32_t e : kHebrewLigatures)
    if ((e >> 16) == base && ((e >> 8) & 0xFF) == (point & 0xFF)) return static_cast<char16_t>(0xFB00 + (e & 0xFF));
  return 0;
}

// Characters beyond the capacity are dropped silently; the reorder still returns the full length.
void putAt(char16_t *out, int32_t capacity, int32_t i, char16_t c) {
  if (i < capacity) out[i] = c;
}

void dropPosition(uint16_t *glyphs, int32_t count, int32_t *glyphCount, int32_t i) {
  // The glyph array is bounded by the input count, while split matras can push output positions
  // past it.
  if (glyphs == nullptr || i >= count) return;
  glyphs[i] = 0xFFFF;
  if (glyphCount != nullptr) --*glyphCount;
}

}  // namespace

// --- Registry.
int Shaper_register(Shaper_Registry **holder) {
  if (holder == nullptr) return 0;
  // An existing registry is kept with its blocks, so repeated calls succeed. A new one is zeroed
  // and so starts with a count of 0.
  if (*holder != nullptr) return 1;
  *holder = static_cast<Shaper_Registry *>(Pal_Mem_calloc(1, sizeof(Shaper_Registry)));
  return *holder != nullptr ? 1 : 0;
}

void Shaper_deregister(Shaper_Registry **holder) {
  if (holder == nullptr) return;
  Pal_Mem_free(*holder);
  *holder = nullptr;
}

// Keeps the blocks sorted by first character, the order in which Shaper_getBlock tries them. A
// block whose id is already present is not replaced, and the call still returns 1.
int Shaper_addBlock(Shaper_Registry *r, const Shaper_Block *block) {
  if (r == nullptr || block == nullptr || r->count >= Shaper_MaxBlocks) return 0;
  for (int32_t i = 0; i < r->count; i++)
    if (r->blocks[i].id == block->id) return 1;
  int32_t at = 0;
  while (at < r->count && r->blocks[at].first < block->first) at++;
  // Opens a gap at the insert position; the ranges overlap, so memcpy would not do. The count
  // check above guarantees the extra slot.
  memmove(&r->blocks[at + 1], &r->blocks[at], sizeof(Shaper_Block) * static_cast<size_t>(r->count - at));
  // Stores a copy, which lets the register functions pass a local block. The data pointer is
  // shared and must outlive the registry entry.
  r->blocks[at] = *block;
  r->count++;
  return 1;
}

void Shaper_removeBlock(Shaper_Registry *r, uint32_t id) {
  if (r == nullptr || id == 0) return;
  for (int32_t i = 0; i < r->count; i++) {
    if (r->blocks[i].id != id) continue;
    memmove(&r->blocks[i], &r->blocks[i + 1], sizeof(Shaper_Block) * static_cast<size_t>(r->count - i - 1));
    r->count--;
    return;
  }
}

// The first block that accepts the text wins, and one without a test accepts any text. The result
// points into the registry's array, so adding or removing a block can change what it refers to.
const Shaper_Block *Shaper_getBlock(const Shaper_Registry *r, const char16_t *chars, int32_t count) {
  if (r == nullptr) return nullptr;
  for (int32_t i = 0; i < r->count; i++) {
    const Shaper_Block &b = r->blocks[i];
    if (b.test == nullptr || b.test(&b, chars, count)) return &b;
  }
  return nullptr;
}

// One character in range is enough, so mixed text goes to the block whole and its reorder must
// cope with foreign characters. Spaces do not count, even in a block whose range includes them.
int Shaper_test(const Shaper_Block *block, const char16_t *chars, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (chars[i] != 0x20 && chars[i] >= block->first && chars[i] <= block->last) return 1;
  return 0;
}

int Shaper_Deva_register(Shaper_Registry *registry) {
  const Shaper_Block b{sizeof(Shaper_Block), Shaper_Id_Devanagari, 0x0900, 0x0970, Shaper_test, Shaper_Indic_reorder,
                       kDevanagari.e};
  return Shaper_addBlock(registry, &b);
}

int Shaper_Hebr_register(Shaper_Registry *registry) {
  const Shaper_Block b{sizeof(Shaper_Block), Shaper_Id_Hebrew, 0x0590, 0x05F4, Shaper_test, Shaper_Hebr_reorder, nullptr};
  return Shaper_addBlock(registry, &b);
}

int Shaper_JaJp_register(Shaper_Registry *registry) {
  const char *locale = Pal_getLocale();
  if (locale == nullptr || Pal_strcasecmp(locale, "ja-jp") != 0) {
    // Under any other locale an earlier registration is withdrawn, so the call can be repeated
    // after a locale change. This counts as success.
    Shaper_removeBlock(registry, Shaper_Id_JaJp);
    return 1;
  }
  // Only text that holds a backslash: the block sorts first and would otherwise take every text away from
  // the other shapers.
  const Shaper_Block b{sizeof(Shaper_Block), Shaper_Id_JaJp, 0x005C, 0x005C, Shaper_test, Shaper_JaJp_reorder, nullptr};
  return Shaper_addBlock(registry, &b);
}

// --- Reorders.
int32_t Shaper_Indic_reorder(const Shaper_Block *block, const char16_t *chars, char16_t *out, uint16_t *glyphs,
                             int32_t count, int32_t *glyphCount, uint16_t *fontIndices, int32_t capacity) {
  // Counts output positions, not input characters, and runs on after the capacity is reached, so
  // the return value is the length the whole text needs.
  int32_t answer = 0;
  bool stopped = false;
  for (int32_t start = 0; start < count;) {
    Indic in{block, chars + start};
    int32_t n = 1;
    // A character that gives kEnd is left for the next syllable. As n starts at 1, each round
    // consumes at least one character.
    for (uint8_t state = kStates[0][in.cls(0)]; start + n < count; n++) {
      uint8_t next = kStates[state][in.cls(n)];
      if (next == kEnd) break;
      state = next;
    }
    Syllable y = parse(in, n);
    int32_t length = outputLength(in, y);
    // out must not overlap chars, because the reorder still reads the syllable while it writes.
    Writer w{out, fontIndices, answer};
    // Once a syllable does not fit, no later one is written either, even a shorter one. The output
    // is thus cut at a syllable boundary.
    if (!stopped && answer + length <= capacity) {
      writeSyllable(in, y, w);
      for (int32_t i = answer + w.written; i < answer + length; i++) out[i] = 0;
    } else {
      stopped = true;
    }
    // Positions the writer did not fill lose their glyph. For a syllable that was not written,
    // that means all its positions.
    for (int32_t i = answer + w.written; i < answer + length; i++) dropPosition(glyphs, count, glyphCount, i);
    answer += length;
    start += n;
  }
  return answer;
}

int32_t Shaper_Hebr_reorder(const Shaper_Block *, const char16_t *chars, char16_t *out, uint16_t *glyphs, int32_t count,
                            int32_t *glyphCount, uint16_t *, int32_t capacity) {
  // Index of a letter whose output waits for the next character, or -1. The letter goes out as a
  // ligature if that character is a matching point, and unchanged otherwise.
  int32_t held = -1;
  for (int32_t i = 0; i < count; i++) {
    char16_t c = chars[i];
    if (held < 0) {
      if (inBitSet(c, 0x05D0, kHebrewLetters)) held = i;
      else putAt(out, capacity, i, c);
      continue;
    }
    char16_t lig = inBitSet(c, 0x05B0, kHebrewPoints) ? hebrewLigature(chars[held], c) : 0;
    if (lig != 0) {
      putAt(out, capacity, held, lig);
      // The point's position keeps its character and loses its glyph.
      putAt(out, capacity, i, c);
      dropPosition(glyphs, count, glyphCount, i);
    } else {
      putAt(out, capacity, held, chars[held]);
      putAt(out, capacity, i, c);
    }
    held = -1;
  }
  // A letter at the very end has no successor to release it.
  if (held >= 0) putAt(out, capacity, held, chars[held]);
  return count;
}

int32_t Shaper_JaJp_reorder(const Shaper_Block *, const char16_t *chars, char16_t *out, uint16_t *, int32_t count,
                            int32_t *, uint16_t *, int32_t capacity) {
  // Replaces each backslash with U+00A5 and copies the rest. Positions do not move, so glyphs and
  // font indices are left alone.
  for (int32_t i = 0; i < count && i < capacity; i++) out[i] = chars[i] == 0x5C ? char16_t{0xA5} : chars[i];
  return count;
}
