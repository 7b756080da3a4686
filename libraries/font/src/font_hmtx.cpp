// Horizontal metrics (hmtx) and format-0 pair kerning, read on first use and kept pre-scaled.
#include <cstdlib>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "pal/mem.h"
#include "pal/veneers.h"

namespace {

// Supplies glyph advances, left bearings and pair kerning for TrueType fonts in units of 1/16384
// em. The first width request loads the whole metrics table, scales it and parks it in the font's
// private slot, from which later requests are served. Kerning works by swapping the font's
// applyKerns method: the loader runs first, then installs either the default method or the
// format-0 lookup over a sorted pair table. The destroy functions empty the slots, so a later call
// loads again.
struct Metric {
  uint16_t advance;
  int16_t bearing;
};

// One buffer of the table's length: the pairs, then the trailing bearings.
struct Hmtx {
  uint32_t pairCount;      // pairs actually held (at most numberOfHMetrics)
  uint32_t hMetrics;       // numberOfHMetrics from hhea
  uint32_t trailingCount;  // bearings after the pairs
  Metric *pairs;
  int16_t *trailing;
  uint8_t *buffer;
};

// Font tables store numbers high byte first, so the bytes are combined by hand instead of being
// read as native integers.
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

long loadHmtx(Font_Object *font, Hmtx **out) {
  *out = nullptr;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || font->stream == nullptr) return Font_Err_BadState;
  uint32_t length = info->length[Font_Tag_hmtx];
  long err = Font_Stream_openFrame(font->context, font->stream, info->offset[Font_Tag_hmtx], length);
  if (err != 0) return err;
  auto *h = static_cast<Hmtx *>(Pal_Mem_calloc(1, sizeof(Hmtx)));
  // One byte is requested for an empty table, so a null result can only mean that memory ran out.
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(length > 0 ? length : 1));
  if (h == nullptr || buffer == nullptr) {
    Pal_Mem_free(h);
    Pal_Mem_free(buffer);
    Font_Stream_closeFrame(font->stream);
    return Font_Err_NoMemory;
  }
  err = Font_Stream_getBlock(font->stream, buffer, length);
  Font_Stream_closeFrame(font->stream);
  if (err != 0) {
    Pal_Mem_free(h);
    Pal_Mem_free(buffer);
    return err;
  }
  // A table shorter than numberOfHMetrics pairs holds only the pairs it has, and no trailing bearings.
  h->hMetrics = info->numberOfHMetrics;
  // With numberOfHMetrics 3 and a length of 20, three pairs take 12 bytes and the other 8 hold
  // four trailing bearings. With a length of 10 only two whole pairs fit and the trailing count is
  // 0.
  h->pairCount = h->hMetrics < length / 4 ? h->hMetrics : length / 4;
  h->trailingCount = h->pairCount == h->hMetrics ? (length - 4 * h->pairCount) / 2 : 0;
  h->buffer = buffer;
  h->pairs = reinterpret_cast<Metric *>(buffer);
  h->trailing = reinterpret_cast<int16_t *>(buffer + 4 * h->pairCount);
  uint16_t upem = font->unitsPerEm;
  // Converts in place: a Metric covers the same four bytes as the raw pair, so both values must be
  // read before either is written. At 2048 units per em an advance of 1024 becomes 8192.
  for (uint32_t i = 0; i < h->pairCount; i++) {
    const uint8_t *p = buffer + 4 * i;
    uint16_t advance = be16(p);
    auto bearing = static_cast<int16_t>(be16(p + 2));
    h->pairs[i].advance = clampU16(static_cast<int64_t>(advance) * 16384 / upem);
    h->pairs[i].bearing = clampI16(static_cast<int64_t>(bearing) * 16384 / upem);
  }
  for (uint32_t i = 0; i < h->trailingCount; i++) {
    auto bearing = static_cast<int16_t>(be16(reinterpret_cast<const uint8_t *>(&h->trailing[i])));
    h->trailing[i] = clampI16(static_cast<int64_t>(bearing) * 16384 / upem);
  }
  *out = h;
  return 0;
}

// Glyphs past the last pair repeat its advance and take their bearing from the trailing array.
// With three pairs, glyph 5 gets the advance of pair 2 and trailing[2].
void lookUp(const Hmtx *h, uint32_t g, int16_t *bearing, uint16_t *advance) {
  if (h->pairCount == 0) {
    *bearing = 0;
    *advance = 0;
    return;
  }
  *advance = h->pairs[g < h->pairCount ? g : h->pairCount - 1].advance;
  // When the table is short, g - hMetrics can wrap to a huge unsigned number, but trailingCount is
  // 0 then, so the test fails and the bearing is 0.
  if (g < h->pairCount) {
    *bearing = h->pairs[g].bearing;
  } else if (g - h->hMetrics < h->trailingCount) {
    *bearing = h->trailing[g - h->hMetrics];
  } else {
    *bearing = 0;
  }
}

}  // namespace

// Fills only the entries that belong to fontIndex and leaves the others as they were, so a caller
// can run it once per font over the same arrays.
long Font_TrueType_getWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                             const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances,
                             const Font_MeasureContext *) {
  auto *h = static_cast<Hmtx *>(font->priv[Font_Slot_Hmtx]);
  if (h == nullptr) {
    long err = loadHmtx(font, &h);
    // A failed load leaves the slot null, so the next request tries again.
    if (err != 0) return err;
    font->priv[Font_Slot_Hmtx] = h;
  }
  for (int32_t i = 0; i < count; i++) {
    // Only the low byte of an index names the font: 0x0102 matches font 2.
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF)) continue;
    if (glyphs[i] < font->glyphCount) {
      lookUp(h, glyphs[i], &bearings[i], &advances[i]);
    } else {
      bearings[i] = 0;
      advances[i] = 0;
    }
  }
  return 0;
}

// The pairs and trailing pointers lie inside buffer, so freeing buffer releases them too.
void Font_TrueType_Hmtx_Table_destroy(Font_Object *font) {
  auto *h = static_cast<Hmtx *>(font->priv[Font_Slot_Hmtx]);
  if (h == nullptr) return;
  Pal_Mem_free(h->buffer);
  Pal_Mem_free(h);
  font->priv[Font_Slot_Hmtx] = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Kerning.
// ---------------------------------------------------------------------------------------------------------

int kernEntryComp(const void *a, const void *b) {
  // Compares instead of subtracting, because the difference of two 32-bit unsigned keys need not
  // fit an int.
  uint32_t x = static_cast<const Font_Kern_Entry *>(a)->key, y = static_cast<const Font_Kern_Entry *>(b)->key;
  return x < y ? -1 : x > y ? 1 : 0;
}

namespace {

// Builds one block holding the pairs sorted by key, followed by an index by left glyph. The font
// info must exist, which Font_TrueType_applyKerns checks beforehand.
long loadKern(Font_Object *font, Font_Kern_Table **out) {
  *out = nullptr;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  uint64_t h = info->kernLength;
  uint64_t full = info->length[Font_Tag_kern];
  // A single subtable of more than 64 KB has a wrapped 16-bit length: the table's own length tells.
  if (full >= 10 && h == ((full - 10) & 0xFFFF)) h = full - 10;
  long err = Font_Stream_openFrame(font->context, font->stream,
                                   static_cast<uint64_t>(info->offset[Font_Tag_kern]) + info->kernOffset, h);
  if (err != 0) return err;
  // Eight header bytes come before the pairs, and each pair takes six: left glyph, right glyph and
  // value.
  uint64_t n = h >= 8 ? (h - 8) / 6 : 0;
  uint16_t nPairs = 0;
  err = Font_Stream_getUint16(&nPairs, font->stream);
  // The stored pair count must agree with the length, so the sizes and reads below can rest on n
  // alone.
  if (err == 0 && nPairs != n) err = Font_Err_KernCount;
  auto *table = err == 0 ? static_cast<Font_Kern_Table *>(Pal_Mem_malloc(sizeof(Font_Kern_Table) + 8 * n)) : nullptr;
  if (err == 0 && table == nullptr) err = Font_Err_NoMemory;
  uint8_t *raw = err == 0 ? static_cast<uint8_t *>(Pal_Mem_malloc(6 * n + 1)) : nullptr;
  if (err == 0 && raw == nullptr) err = Font_Err_NoMemory;
  // Skips the other six header bytes; the pair count has already been read from the first two.
  if (err == 0) err = Font_Stream_jumpFrame(font->stream, 6);
  if (err == 0) err = Font_Stream_getBlock(font->stream, raw, 6 * n);
  Font_Stream_closeFrame(font->stream);
  if (err != 0) {
    Pal_Mem_free(raw);
    Pal_Mem_free(table);
    return err;
  }
  table->count = static_cast<uint32_t>(n);
  bool sorted = true;
  for (uint64_t i = 0; i < n; i++) {
    const uint8_t *p = raw + 6 * i;
    // With the left glyph in the high half, sorting by key groups the pairs by left glyph and
    // orders each group by right glyph.
    uint32_t key = static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2);
    auto value = static_cast<int16_t>(be16(p + 4));
    table->entries[i] = {key, clampI16(static_cast<int64_t>(value) * 16384 / font->unitsPerEm)};
    if (i > 0 && key < table->entries[i - 1].key) sorted = false;
  }
  Pal_Mem_free(raw);
  // Both the index and the binary search need ascending keys, so the sort must come before either;
  // files already in order skip it.
  if (!sorted) Pal_qsort(table->entries, n, sizeof(Font_Kern_Entry), kernEntryComp);
  // The index of the left glyphs follows the pairs in the same block (at most 65,537 entries).
  uint32_t lastLeft = n > 0 ? table->entries[n - 1].key >> 16 : 0;
  size_t pairsBytes = sizeof(Font_Kern_Table) + 8 * n;
  auto *grown = static_cast<Font_Kern_Table *>(
      Pal_Mem_realloc(table, pairsBytes + sizeof(uint32_t) * (static_cast<size_t>(lastLeft) + 2)));
  if (grown == nullptr) {
    Pal_Mem_free(table);
    return Font_Err_NoMemory;
  }
  table = grown;
  // Taken only after the realloc, which may have moved the block.
  auto *first = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(table) + pairsBytes);
  uint32_t at = 0;
  // first[g] is the position of the first pair whose left glyph is at least g, and the extra last
  // entry closes the final group. Left glyphs 2, 2, 5 give 0, 0, 0, 2, 2, 2, 3, so glyph 2 owns
  // positions 0 to 1.
  for (uint32_t g = 0; g <= lastLeft + 1; g++) {
    while (at < n && (table->entries[at].key >> 16) < g) at++;
    first[g] = at;
  }
  table->lastLeft = lastLeft;
  table->firstOfLeft = first;
  *out = table;
  return 0;
}

}  // namespace

// Acts as the first-call loader: it replaces itself in the method table, then forwards the same
// call, so later calls go straight to the chosen method.
long Font_TrueType_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                              const uint16_t *fontIndices, uint16_t *advances) {
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || info->kernLength == 0) {
    font->methods.applyKerns = Font_Object_applyKerns;
    return Font_Object_applyKerns(font, glyphs, count, fontIndex, fontIndices, advances);
  }
  Font_Kern_Table *table = nullptr;
  long err = loadKern(font, &table);
  if (err != 0) {
    // Keeps the loader installed after a failure, so the next call tries again.
    font->methods.applyKerns = Font_TrueType_applyKerns;
    return err;
  }
  font->priv[Font_Slot_Kern] = table;
  font->methods.applyKerns = Format0_applyKerns;
  return Format0_applyKerns(font, glyphs, count, fontIndex, fontIndices, advances);
}

// Adds each pair's value to the entry of its left glyph. Both neighbours must belong to fontIndex,
// so no kerning crosses a change of font.
long Format0_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                        const uint16_t *fontIndices, uint16_t *advances) {
  const auto *t = static_cast<const Font_Kern_Table *>(font->priv[Font_Slot_Kern]);
  if (t == nullptr) return Font_Err_BadState;
  for (int32_t i = 0; i + 1 < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF) || (fontIndices[i + 1] & 0xFF) != (fontIndex & 0xFF)) continue;
    uint32_t left = glyphs[i];
    // The index ends at lastLeft + 1, so a larger left glyph would read past it; it has no pairs
    // anyway.
    if (left > t->lastLeft) continue;
    uint32_t key = left << 16 | glyphs[i + 1];
    // A left glyph without pairs has equal bounds, which makes hi one less than lo, and the search
    // ends at once.
    int64_t lo = t->firstOfLeft[left], hi = static_cast<int64_t>(t->firstOfLeft[left + 1]) - 1;
    while (lo <= hi) {
      int64_t mid = (lo + hi) / 2;
      uint32_t k = t->entries[mid].key;
      if (k < key) {
        lo = mid + 1;
      } else if (k > key) {
        hi = mid - 1;
      } else {
        // The sum wraps at 16 bits, which lets negative kerning work in an unsigned entry: 0 plus
        // -100 is stored as 65436 and reads back as -100 when taken as signed.
        advances[i] = static_cast<uint16_t>(advances[i] + t->entries[mid].value);
        break;
      }
    }
  }
  return 0;
}

// The left-glyph index shares the table's block, so one free releases both.
void Font_TrueType_Kern_Table_destroy(Font_Object *font) {
  Pal_Mem_free(font->priv[Font_Slot_Kern]);
  font->priv[Font_Slot_Kern] = nullptr;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  // A font found kernless keeps the default method; one with pairs gets the loader back.
  if (font->methods.applyKerns == Format0_applyKerns || (info != nullptr && info->kernLength != 0))
    font->methods.applyKerns = Font_TrueType_applyKerns;
}
