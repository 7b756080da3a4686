// The base-14 core metrics: the 14 entries with their fixed values, the packed metrics file unpacked per
// font on first use, and the widths and kerning that synthesised fonts take from them.
//
// The file's packing (little-endian): a u16 total size, a u16 header size and 21 directory entries
// {u16 length, u16 stored length, u16 offset}. Entries 0 (widths, 1/1000 em) and 3 (the codes that kern)
// are ascending lists of count `length` packed as running sums of 4-bit steps, high nibble first, where a
// nibble of 15 takes its step from the next two nibbles as a byte (a byte of 255 adds 255 and reads on).
// Entry 1 (kern values) is a signed 16-bit base followed by the same packing of steps above it. Entries 4 to
// 6 are `length` rows {u16 code, u16 position}: a row covers the codes up to the next row's code at
// consecutive positions, 0xFFFF marking codes without one. Entry 2, the kern-pair bitmap, holds one bit per
// (first, second) pair of kerning codes in rows as wide as the code list rounded up to 32 bits, most
// significant bit first; entries 7 to 20 are the width-index blocks (one index into the widths per range
// position) and kern-index blocks (per set bit of the bitmap, 0 or a kern value index + 1), each of 8-bit
// entries, or 16-bit ones when its list has more than 255 values; entries 2 and 7 to 20 are zlib streams.
#include "font/font_metrics.h"

#include <cstring>

#include "compress/zlib_glue.h"
#include "font/font_errors.h"
#include "font_internal.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "pal/error.h"
#include "url/url.h"

namespace {

// Relative name that Font_Metrics_create resolves against the library's URL.
constexpr const char16_t *kFileName = u"psbase14.bfm";
// The smallest header that can hold the directory: 4 bytes of sizes plus 21 entries of 6 bytes, 4
// + 126 = 130.
constexpr uint32_t kHeaderSize = 130;
constexpr int kEntries = 21;
// Advances are in 1/16384 em, so 0.6 × 16384 = 9830.4, cut to 9830. It is also the advance
// coreWidths leaves on a code it finds no width for.
constexpr uint16_t kCourierAdvance = 9830;  // 0.6 em
// Serves both as the mark in a range map row and as the "not found" result of positionOf, so
// callers test one value for both cases.
constexpr uint16_t kNoPosition = 0xFFFF;
// The largest metrics file read: its sizes are 16-bit.
constexpr uint32_t kMaxFile = 0xFFFF;

// Values a core entry has without the metrics file, in 1/16384 em; Font_Metrics_getCoreMetrics
// copies them into the entry.
struct Fixed {
  const char *name;
  Font_BBox box;
  int16_t underlinePosition, underlineThickness, ascent, descent;
};

// The row number becomes core->index, so the order is a contract: blocksOf switches on it, rows 0
// to 3 take the fixed-pitch path in setUpEntry, and coreWidths treats row 13 specially. Moving a
// row means changing all of these.
constexpr Fixed kFixed[Font_Metrics_CoreCount] = {
    {"Courier", {-376, -4096, 11714, 13189}, -1638, 819, 10305, -2572},
    {"Courier-Bold", {-1851, -4096, 12271, 13123}, -1638, 819, 10305, -2572},
    {"Courier-Oblique", {-442, -4096, 13910, 13189}, -1638, 819, 10305, -2572},
    {"Courier-BoldOblique", {-933, -4096, 14237, 13123}, -1638, 819, 10305, -2572},
    {"Helvetica", {-2719, -3686, 16384, 15253}, -1638, 819, 11763, -3391},
    {"Helvetica-Bold", {-2785, -3735, 16433, 15761}, -1638, 819, 11763, -3391},
    {"Helvetica-Oblique", {-2785, -3686, 18284, 15253}, -1638, 819, 11763, -3391},
    {"Helvetica-BoldOblique", {-2850, -3735, 18251, 15761}, -1638, 819, 11763, -3391},
    {"Symbol", {-2949, -4800, 17858, 16547}, -1638, 819, 11190, -3555},
    {"Times-Roman", {-2752, -3571, 16384, 14712}, -1638, 819, 11190, -3555},
    {"Times-Bold", {-2752, -3571, 16384, 15319}, -1638, 819, 11190, -3555},
    {"Times-Italic", {-2768, -3555, 16547, 14467}, -1638, 819, 11190, -3555},
    {"Times-BoldItalic", {-3276, -3571, 16318, 15089}, -1638, 819, 11190, -3555},
    {"ZapfDingBats", {-16, -2342, 16072, 13434}, -1638, 819, 11190, -3555},
};

// Which range map and width and kern blocks each entry uses: the directory entries of its blocks.
struct Blocks {
  // Added to 4 this gives the directory entry; unadded, it is the slot in rangeMaps.
  int rangeMap;  // 0 Latin, 1 Symbol, 2 Dingbats
  int widthEntry;
  int kernEntry;  // -1 for none
};
// An oblique names the same directory entries as its upright, but each core entry inflates its own
// copy of them, so either can be released without touching the other.
constexpr Blocks blocksOf(int index) {
  switch (index) {
    case 9: return {0, 7, 8};     // Times-Roman
    case 11: return {0, 9, 10};   // Times-Italic
    case 10: return {0, 11, 12};  // Times-Bold
    case 12: return {0, 13, 14};  // Times-BoldItalic
    case 4:
    case 6: return {0, 15, 16};  // Helvetica and its oblique
    case 5:
    case 7: return {0, 17, 18};  // Helvetica-Bold and its oblique
    case 8: return {1, 19, -1};
    case 13: return {2, 20, -1};
    // Rows 0 to 3 would land here, but setUpEntry returns for them before it asks, so the -1
    // values are not used as directory indexes.
    default: return {-1, -1, -1};
  }
}

// Bytes 0x34 0x12 give 0x1234. Reading byte by byte works at odd offsets and on a host of either
// byte order.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Both accessors rely on priv[0] of the font holding its Font_Metrics_Core, so coreWidths and
// coreKerns may only be installed on fonts set up that way.
Font_Metrics *metricsOf(Font_Object *font) { return static_cast<Font_Metrics_Core *>(font->priv[0])->metrics; }
Font_Metrics_Core *coreOf(Font_Object *font) { return static_cast<Font_Metrics_Core *>(font->priv[0]); }

// Reads a nibble-packed ascending list of count values starting from base.
long unpackSteps(const uint8_t *data, uint32_t size, uint32_t count, int32_t base, int32_t *out) {
  // Counted in nibbles, two per byte. With base 0 and count 2, the bytes 0x3F 0x12 read as 3, then
  // 15 followed by 1 and 2: the results are 3 and 3 + 0x12 = 21.
  uint64_t nibble = 0, total = 2ull * size;
  auto next = [&](uint32_t *v) -> bool {
    // Running out of data before count values are read is an error, not a short list.
    if (nibble >= total) return false;
    uint8_t b = data[nibble / 2];
    *v = nibble % 2 == 0 ? b >> 4 : b & 0x0F;
    nibble++;
    return true;
  };
  int64_t value = base;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t step = 0;
    if (!next(&step)) return ZLib_Err_Inflate;
    if (step == 15) {
      step = 0;
      // The nibbles F, F F, 0 5 make one step of 255 + 5 = 260; the first byte below 255 ends the
      // step, even when it is 0.
      for (;;) {
        uint32_t hi = 0, lo = 0;
        if (!next(&hi) || !next(&lo)) return ZLib_Err_Inflate;
        uint32_t byte = hi << 4 | lo;
        step += byte;
        if (byte != 255) break;
      }
    }
    value += step;
    // Steps are unsigned, so the value can only grow from base and the upper bound is the only one
    // to test.
    if (value > INT32_MAX) return ZLib_Err_Inflate;
    out[i] = static_cast<int32_t>(value);
  }
  return 0;
}

const uint8_t *entryData(const Font_Metrics *m, int e) { return m->file + m->directory[e].offset; }

// Inflates one directory entry into a new buffer of d.length bytes that the caller owns. On
// failure *out stays null, so the caller has nothing to free.
long inflateEntry(const Font_Metrics *m, int e, uint8_t **out) {
  *out = nullptr;
  const auto &d = m->directory[e];
  // An empty entry still gets one byte, so that a null pointer can only mean that memory ran out.
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(d.length > 0 ? d.length : 1));
  if (bytes == nullptr) return Font_Err_NoMemory;
  long err = d.length > 0 ? ZLib_inflateStream(entryData(m, e), d.storedLength, bytes, d.length) : 0;
  if (err != 0) {
    Pal_Mem_free(bytes);
    return err;
  }
  *out = bytes;
  return 0;
}

// Reads the whole file once and keeps it, since the blocks of further fonts are inflated from it
// later. m->file is the "loaded" mark and is set last, so after a failure the next call starts
// again.
long loadFile(Font_Metrics *m, WenaxContext *ctx) {
  if (m->file != nullptr) return 0;
  Url *url = Url_createFromUtf8(m->url);
  if (url == nullptr) return Font_Err_NoMemory;
  File *f = nullptr;
  uint32_t outFlags = 0;
  long err = File_open(url, File_Flag_Read, &f, &outFlags, ctx);
  Url_destroy(url);
  if (err != 0) return err;
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  err = File_readAll(f, &data, &size);
  // Four bytes are the least that the two size fields read below need.
  if (err == 0 && (size < 4 || size > kMaxFile)) err = ZLib_Err_Inflate;
  uint8_t *copy = nullptr;
  if (err == 0) {
    copy = static_cast<uint8_t *>(Pal_Mem_malloc(size));
    if (copy == nullptr) err = Font_Err_NoMemory;
  }
  // The copy is made while the file is still open; only the copy is kept in m.
  if (err == 0) memcpy(copy, data, size);
  File_close(f);
  if (err != 0) return err;
  // The directory: exactly 21 entries; each must lie inside the file.
  uint32_t header = le16(copy + 2);
  // A header of at least 130 bytes that also fits in the file is what keeps the directory loop
  // within the buffer. The stored total must equal the real size exactly, so a truncated file is
  // refused.
  if (header < kHeaderSize || header > size || le16(copy) != size) err = ZLib_Err_Inflate;
  for (int e = 0; err == 0 && e < kEntries; e++) {
    const uint8_t *p = copy + 4 + 6 * e;
    m->directory[e] = {le16(p), le16(p + 2), le16(p + 4)};
    // Summed in 32 bits: offset 60000 with 10000 stored bytes gives 70000 and is refused instead
    // of wrapping to a small number. Later code relies on this check when it reads an entry's
    // stored bytes.
    if (static_cast<uint32_t>(m->directory[e].offset) + m->directory[e].storedLength > size) err = ZLib_Err_Inflate;
  }
  if (err != 0) {
    Pal_Mem_free(copy);
    return err;
  }
  m->file = copy;
  m->fileLength = size;
  return 0;
}

// Unpacks the tables that all the file's fonts share: widths, kern values, kerning codes and pair
// bitmap. It is all or nothing: m->widths marks success, and on an error the arrays are freed and
// cleared so that a later call can repeat the work.
long unpackShared(Font_Metrics *m) {
  if (m->widths != nullptr) return 0;
  const auto &dw = m->directory[0], &dv = m->directory[1], &dc = m->directory[3], &db = m->directory[2];
  // The extra element makes a count of 0 allocate something, so null means only that memory ran
  // out.
  auto *widths = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * (dw.length + 1u)));
  auto *values = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * (dv.length + 1u)));
  auto *codes = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * (dc.length + 1u)));
  long err = widths == nullptr || values == nullptr || codes == nullptr ? Font_Err_NoMemory : 0;
  if (err == 0) err = unpackSteps(entryData(m, 0), dw.storedLength, dw.length, 0, widths);
  // Without the two bytes of the base, the length minus 2 passed to unpackSteps would wrap to a
  // huge size.
  if (err == 0 && dv.storedLength < 2) err = ZLib_Err_Inflate;
  if (err == 0) {
    // Kern values are mostly useful below zero, so the base is read as signed: bytes 9C FF give
    // -100, and a first step of 20 makes the first value -80.
    auto base = static_cast<int16_t>(le16(entryData(m, 1)));
    err = unpackSteps(entryData(m, 1) + 2, dv.storedLength - 2u, dv.length, base, values);
  }
  if (err == 0) err = unpackSteps(entryData(m, 3), dc.storedLength, dc.length, 0, codes);
  uint8_t *bitmap = nullptr;
  if (err == 0) err = inflateEntry(m, 2, &bitmap);
  // 100 codes give rows of 128 bits. coreKerns repeats this formula to find a bit, so the two must
  // stay the same.
  uint32_t rowBits = (static_cast<uint32_t>(dc.length) + 31) / 32 * 32;
  // The bitmap must hold a full row per code: 128 bits × 100 codes need 1600 bytes.
  if (err == 0 && static_cast<uint64_t>(rowBits) * dc.length > 8ull * db.length) err = ZLib_Err_Inflate;
  m->widths = static_cast<uint16_t *>(Pal_Mem_malloc(2u * (dw.length + 1u)));
  m->kernValues = static_cast<int16_t *>(Pal_Mem_malloc(2u * (dv.length + 1u)));
  m->kernGlyphs = static_cast<uint16_t *>(Pal_Mem_malloc(2u * (dc.length + 1u)));
  // One word more than length / 4, so a bitmap whose length is no multiple of 4 still has a count
  // for its last bytes: 10 bytes give 3 words.
  uint32_t words = db.length / 4 + 1;
  m->bitCounts = static_cast<uint32_t *>(Pal_Mem_malloc(4u * words));
  if (err == 0 && (m->widths == nullptr || m->kernValues == nullptr || m->kernGlyphs == nullptr ||
                   m->bitCounts == nullptr))
    err = Font_Err_NoMemory;
  // The running sums were made in 32 bits; they are clamped, not cut, to the 16 bits kept.
  for (uint32_t i = 0; err == 0 && i < dw.length; i++) m->widths[i] = clampU16(widths[i]);
  for (uint32_t i = 0; err == 0 && i < dv.length; i++) m->kernValues[i] = clampI16(values[i]);
  for (uint32_t i = 0; err == 0 && i < dc.length; i++) m->kernGlyphs[i] = clampU16(codes[i]);
  Pal_Mem_free(widths);
  Pal_Mem_free(values);
  Pal_Mem_free(codes);
  if (err != 0) {
    Pal_Mem_free(bitmap);
    Pal_Mem_free(m->widths);
    Pal_Mem_free(m->kernValues);
    Pal_Mem_free(m->kernGlyphs);
    Pal_Mem_free(m->bitCounts);
    m->widths = nullptr;
    m->kernValues = nullptr;
    m->kernGlyphs = nullptr;
    m->bitCounts = nullptr;
    return err;
  }
  m->widthCount = dw.length;
  m->kernValueCount = dv.length;
  m->kernGlyphCount = dc.length;
  // The inflated bitmap now belongs to m and is freed by Font_Metrics_destroy.
  m->kernBitmap = bitmap;
  m->kernBitmapLength = db.length;
  uint32_t running = 0;
  for (uint32_t w = 0; w < words; w++) {
    // Holds the number of set bits before word w, so coreKerns finds a pair's rank by counting
    // inside a single word.
    m->bitCounts[w] = running;
    for (uint32_t b = 0; b < 4 && 4 * w + b < db.length; b++) running += __builtin_popcount(bitmap[4 * w + b]);
  }
  return 0;
}

// Copies one range map out of the file on first use. Fonts with the same map share the copy, which
// belongs to m and outlives any one core entry.
long unpackRangeMap(Font_Metrics *m, int which) {
  if (m->rangeMaps[which] != nullptr) return 0;
  const auto &d = m->directory[4 + which];
  // The rows are stored as they are, 4 bytes each, so the stored length must cover them all.
  if (4u * d.length > d.storedLength) return ZLib_Err_Inflate;
  auto *rows = static_cast<uint16_t *>(Pal_Mem_malloc(4u * (d.length + 1u)));
  if (rows == nullptr) return Font_Err_NoMemory;
  const uint8_t *p = entryData(m, 4 + which);
  for (uint32_t i = 0; i < 2u * d.length; i++) rows[i] = le16(p + 2 * i);
  m->rangeMaps[which] = rows;
  m->rangeMapRows[which] = d.length;
  return 0;
}

// The range position of a code, or kNoPosition.
uint32_t positionOf(const uint16_t *rows, uint32_t n, uint32_t code) {
  // Binary search for the last row whose code is not above the one sought; rows must be ascending
  // by code. With rows {32, 0}, {127, 0xFFFF}, {160, 95}, code 65 gives 0 + 33 = 33, code 130
  // gives no position and code 161 gives 96.
  int64_t lo = 0, hi = static_cast<int64_t>(n) - 1, at = -1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    if (rows[2 * mid] <= code) {
      at = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // at stays -1 for a code below the first row.
  if (at < 0 || rows[2 * at + 1] == kNoPosition) return kNoPosition;
  // The last row has no upper end, so a high code can give a position past the block; blockEntry
  // turns that away.
  return rows[2 * at + 1] + (code - rows[2 * at]);
}

// length is in bytes, i in entries. ok is separate from the value because 0 is a valid width index
// and so can't also mean "outside the block".
uint32_t blockEntry(const uint8_t *block, uint32_t length, uint32_t wide, uint32_t i, bool *ok) {
  *ok = false;
  if (wide) {
    // The second byte of the entry must lie inside too: entry 10 needs bytes 20 and 21. The 64-bit
    // product can't wrap.
    if (2ull * i + 1 >= length) return 0;
    *ok = true;
    return le16(block + 2 * i);
  }
  if (i >= length) return 0;
  *ok = true;
  return block[i];
}

// The glyph values of these fonts are character codes. Each goes from code to range position, from
// there to an index in the font's width block, and then to the shared widths list. Items whose
// font index differs in the low byte belong to another font and are left untouched.
long coreWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances, const Font_MeasureContext *) {
  Font_Metrics_Core *core = coreOf(font);
  Font_Metrics *m = core->metrics;
  bool wideIndex = m->widthCount > 255;
  for (int32_t i = 0; i < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF)) continue;
    bearings[i] = 0;
    uint32_t code = glyphs[i];
    // Set first, so that each continue below leaves a usable advance.
    advances[i] = kCourierAdvance;
    if (code < 32) continue;
    // Moves the codes 0xF8D7 to 0xF8E4 onto 0x80 to 0x8D before the range map lookup; 0xF8D9
    // becomes 0x82.
    if (core->index == 13 && code >= 256 && code >= 0xF8D7 && code <= 0xF8E4) code = code - 0xF8D7 + 0x80;
    uint32_t position = positionOf(core->rangeMap, core->rangeMapRows, code);
    if (position == kNoPosition) continue;
    bool ok = false;
    uint32_t index = blockEntry(core->widthIndex, core->widthIndexLength, wideIndex, position, &ok);
    // An index past the list keeps the default advance and doesn't fail the whole run.
    if (!ok || index >= m->widthCount) continue;
    // From 1/1000 to 1/16384 em, cut downwards: 500 gives 8192, 278 gives 4554.
    advances[i] = clampU16(static_cast<int64_t>(m->widths[index]) * 16384 / 1000);
  }
  return 0;
}

// Exact search in the ascending kerning codes. The result is both the row and the column of a code
// in the pair bitmap; -1 means the code kerns with nothing.
int32_t kernGlyphIndex(const Font_Metrics *m, uint16_t code) {
  int64_t lo = 0, hi = static_cast<int64_t>(m->kernGlyphCount) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    if (m->kernGlyphs[mid] < code) {
      lo = mid + 1;
    } else if (m->kernGlyphs[mid] > code) {
      hi = mid - 1;
    } else {
      return static_cast<int32_t>(mid);
    }
  }
  return -1;
}

// Adds kerning to the advance of the first code in each adjacent pair, so the advances must
// already have been filled. Both codes must belong to this font. The shared bitmap says whether a
// pair may kern, and its rank among the set bits selects the entry in this font's own kern block.
long coreKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
               const uint16_t *fontIndices, uint16_t *advances) {
  Font_Metrics_Core *core = coreOf(font);
  Font_Metrics *m = metricsOf(font);
  uint32_t rowBits = (m->kernGlyphCount + 31) / 32 * 32;
  bool wideKern = m->kernValueCount > 255;
  int32_t next = -1;
  for (int32_t i = 0; i + 1 < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF) || (fontIndices[i + 1] & 0xFF) != (fontIndex & 0xFF)) {
      // The kept lookup would belong to an earlier item once a pair has been skipped, so it is
      // dropped.
      next = -1;
      continue;
    }
    // The second code of one pair is the first of the next: its lookup is kept.
    int32_t first = next >= 0 ? next : kernGlyphIndex(m, glyphs[i]);
    int32_t second = kernGlyphIndex(m, glyphs[i + 1]);
    next = second;
    if (first < 0 || second < 0) continue;
    // With rows of 128 bits, first 2 and second 5 give bit 261: byte 32, mask 0x80 >> 5 = 0x04, in
    // word 8.
    uint64_t bit = static_cast<uint64_t>(first) * rowBits + static_cast<uint32_t>(second);
    if (bit / 8 >= m->kernBitmapLength) continue;
    // A clear bit has no entry in the kern blocks at all, so there is nothing to look up.
    if (!(m->kernBitmap[bit / 8] & (0x80 >> (bit % 8)))) continue;
    uint64_t word = bit / 32;
    uint32_t rank = m->bitCounts[word];
    // For bit 261 this counts bits 256 to 260 on top of bitCounts[8]. The pair's own bit is left
    // out, which makes the rank zero-based.
    for (uint64_t b = word * 32; b < bit; b++) rank += (m->kernBitmap[b / 8] >> (7 - b % 8)) & 1;
    bool ok = false;
    uint32_t index = blockEntry(core->kernIndex, core->kernIndexLength, wideKern, rank, &ok);
    // The bitmap is common to the fonts, so a set bit may still mean no kerning in this one: that
    // is the 0. Other indexes are one too high and are lowered below.
    if (!ok || index == 0 || index > m->kernValueCount) continue;
    // A value of -80 becomes -1310, cut toward zero, and turns an advance of 9830 into 8520.
    int32_t kern = static_cast<int32_t>(static_cast<int64_t>(m->kernValues[index - 1]) * 16384 / 1000);
    advances[i] = static_cast<uint16_t>(advances[i] + kern);
  }
  return 0;
}

// Fixed pitch needs no tables, so these fonts work without the metrics file.
long courierWidths(Font_Object *, const uint16_t *, int32_t count, uint16_t fontIndex, const uint16_t *fontIndices,
                   int16_t *bearings, uint16_t *advances, const Font_MeasureContext *) {
  for (int32_t i = 0; i < count; i++) {
    if ((fontIndices[i] & 0xFF) != (fontIndex & 0xFF)) continue;
    bearings[i] = 0;
    advances[i] = kCourierAdvance;
  }
  return 0;
}

long noKerns(Font_Object *, const uint16_t *, int32_t, uint16_t, const uint16_t *, uint16_t *) { return 0; }

// Clearing the pointers and lengths keeps a later call, such as the one from Font_Metrics_destroy,
// from freeing the same blocks again.
void freeBlocks(Font_Metrics_Core *core) {
  Pal_Mem_free(core->widthIndex);
  Pal_Mem_free(core->kernIndex);
  core->widthIndex = nullptr;
  core->kernIndex = nullptr;
  core->widthIndexLength = core->kernIndexLength = 0;
}

// Gives an entry its methods and, apart from the Courier rows, its tables. The order matters: the
// file must be loaded before its directory is used. On an error only the entry's own blocks go;
// shared tables already unpacked stay in m for the next attempt.
long setUpEntry(WenaxContext *ctx, Font_Metrics *m, Font_Metrics_Core *core) {
  int index = core->index;
  if (index <= 3) {
    core->getWidths = courierWidths;
    core->applyKerns = noKerns;
    return 0;
  }
  // Without the file this still succeeds, but both methods stay null: the entry has names and
  // boxes and cannot measure.
  if (!m->available) return 0;
  long err = loadFile(m, ctx);
  if (err == 0) err = unpackShared(m);
  Blocks b = blocksOf(index);
  if (err == 0) err = unpackRangeMap(m, b.rangeMap);
  if (err == 0) err = inflateEntry(m, b.widthEntry, &core->widthIndex);
  if (err == 0) core->widthIndexLength = m->directory[b.widthEntry].length;
  if (err == 0 && b.kernEntry >= 0) err = inflateEntry(m, b.kernEntry, &core->kernIndex);
  if (err == 0 && b.kernEntry >= 0) core->kernIndexLength = m->directory[b.kernEntry].length;
  if (err != 0) {
    freeBlocks(core);
    return err;
  }
  // Borrowed from m, which is why freeBlocks leaves it alone.
  core->rangeMap = m->rangeMaps[b.rangeMap];
  core->rangeMapRows = m->rangeMapRows[b.rangeMap];
  core->getWidths = coreWidths;
  core->applyKerns = b.kernEntry >= 0 ? coreKerns : noKerns;
  return 0;
}

}  // namespace

// Only finds out whether the metrics file can be opened; loadFile reads it when a font first needs
// it. With no library URL, or no file there, creation still succeeds and available stays 0.
long Font_Metrics_create(WenaxContext *ctx, Font_Metrics **metrics, const Url *libraryUrl) {
  *metrics = nullptr;
  // Zeroed memory is the starting state that the "first use" tests rely on: null tables and setUp
  // 0.
  auto *m = static_cast<Font_Metrics *>(Pal_Mem_calloc(1, sizeof(Font_Metrics)));
  if (m == nullptr) return Font_Err_NoMemory;
  Url *url = libraryUrl != nullptr ? Url_resolveDependent(ctx, kFileName, libraryUrl) : nullptr;
  if (libraryUrl != nullptr && url == nullptr) {
    Pal_Mem_free(m);
    return Font_Err_NoMemory;
  }
  if (url != nullptr) {
    File *f = nullptr;
    uint32_t outFlags = 0;
    long err = File_open(url, File_Flag_Read, &f, &outFlags, ctx);
    if (err == 0) {
      m->available = 1;
      File_close(f);
    } else if (err == pal_err::kStopRequested) {
      Url_destroy(url);
      Pal_Mem_free(m);
      return err;
    }
    // Kept as text, from which loadFile builds a Url again when it needs one.
    m->url = Url_toUtf8String(url, Url_Segment_All);
    Url_destroy(url);
    if (m->url == nullptr) {
      Pal_Mem_free(m);
      return Font_Err_NoMemory;
    }
  }
  *metrics = m;
  return 0;
}

void Font_Metrics_destroy(Font_Metrics *metrics) {
  if (metrics == nullptr) return;
  Pal_Mem_free(metrics->file);
  Pal_Mem_free(metrics->widths);
  Pal_Mem_free(metrics->kernValues);
  Pal_Mem_free(metrics->kernBitmap);
  Pal_Mem_free(metrics->bitCounts);
  Pal_Mem_free(metrics->kernGlyphs);
  // Starts at 4 because the Courier rows own no blocks.
  for (int i = 4; i < Font_Metrics_CoreCount; i++) freeBlocks(&metrics->core[i]);
  for (uint16_t *map : metrics->rangeMaps) Pal_Mem_free(map);
  Pal_Mem_free(metrics->url);
  Pal_Mem_free(metrics);
}

// Returns the entry for an exact, case-sensitive name, setting it up on first request. Null
// arguments and unknown names return 0 with *entry null, so callers must test the entry as well as
// the error.
long Font_Metrics_getCoreMetrics(WenaxContext *ctx, Font_Metrics *metrics, const Url *, const char *name,
                                 Font_Metrics_Core **entry) {
  *entry = nullptr;
  if (metrics == nullptr || name == nullptr) return 0;
  int index = -1;
  for (int i = 0; i < Font_Metrics_CoreCount && index < 0; i++)
    if (strcmp(kFixed[i].name, name) == 0) index = i;
  if (index < 0) return 0;
  Font_Metrics_Core *core = &metrics->core[index];
  if (core->setUp) {
    *entry = core;
    return 0;
  }
  const Fixed &f = kFixed[index];
  core->metrics = metrics;
  core->index = static_cast<uint16_t>(index);
  core->name = f.name;
  core->bbox = f.box;
  core->underlinePosition = f.underlinePosition;
  core->underlineThickness = f.underlineThickness;
  core->ascent = f.ascent;
  core->descent = f.descent;
  core->getWidths = nullptr;
  core->applyKerns = nullptr;
  long err = setUpEntry(ctx, metrics, core);
  if (err != 0) return err;
  // Set only after success, so a failed set-up is tried again on the next request.
  core->setUp = 1;
  core->useCount = 0;
  *entry = core;
  return 0;
}

// Releases what one entry owns. The file and shared tables stay, so a later
// Font_Metrics_getCoreMetrics only has to inflate the entry's blocks again. Courier entries are
// skipped, having nothing to release.
void Font_Metrics_delCoreMetrics(Font_Metrics *metrics, Font_Metrics_Core *entry) {
  if (metrics == nullptr || entry == nullptr || !entry->setUp || entry->index < 4) return;
  freeBlocks(entry);
  entry->setUp = 0;
  entry->getWidths = nullptr;
  entry->applyKerns = nullptr;
}
