// TrueType subset export: a self-contained seven-table font in which only the required glyphs carry
// outlines, rebuilt from each glyph's outline through the engine path, with a format 4 cmap of the
// required glyphs' characters.
#include <cstring>
#include <initializer_list>

#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font/font_state.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "wasp/path.h"

namespace {

// Rewrites a font as a small TrueType file and hands it to a write callback piece by piece.
// Font_Object_export takes the font state's lock and calls the font's export method;
// Font_Generic_export checks the options, finds the font that holds the stream and runs
// exportLocked. There each required glyph goes from outline to path, through the path callbacks
// into one shared Work record, and from there to encoded bytes. The tables are then filled in
// memory, the cmap from the runs charRanges reports, and writing starts only when all of them are
// complete. Glyph ids do not change: a glyph left out keeps its number and gets an empty entry.
constexpr uint32_t kGlyphBits = 0x10000;
constexpr int32_t kUnits = 0x10000;
// Glyphs handled between two shutdown tests, so that a long export can be stopped part-way.
constexpr uint32_t kPollEvery = 128;
constexpr uint32_t kTableCount = 7;
constexpr uint32_t kMaxCmapSubtable = 0xFFFF;  // its length field is 16 bits

// Appends big-endian values to one table built in a block of its exact size.
struct Out {
  // The next byte to write. Nothing here checks the end of the block, so the size computed
  // beforehand has to match the writes exactly.
  uint8_t *p;
  void u8(uint32_t v) { *p++ = static_cast<uint8_t>(v); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  // The value passes through clampI16 first; the cast then gives the two's complement bits that
  // u16 splits into bytes.
  void i16(int32_t v) { u16(static_cast<uint16_t>(clampI16(v))); }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v);
  }
};

// Grows a plain array of T, doubling; the caller frees it.
template <class T>
struct Array {
  // Elements are moved by realloc, so T has to be a plain type. Setting count to 0 empties the
  // list but keeps the block for reuse.
  T *data = nullptr;
  uint32_t count = 0, capacity = 0;
  ~Array() { Pal_Mem_free(data); }
  long push(const T &v) {
    if (count == capacity) {
      uint32_t grown = capacity == 0 ? 64 : capacity * 2;
      auto *d = static_cast<T *>(Pal_Mem_realloc(data, sizeof(T) * grown));
      // The old block stays in data when growing fails, and the destructor still frees it.
      if (d == nullptr) return Font_Err_NoMemory;
      data = d;
      capacity = grown;
    }
    data[count++] = v;
    return 0;
  }
};

struct GlyphPoint {
  int32_t x, y;  // absolute while the path is walked
  bool on;
};

// The work record of the glyph being rebuilt; its lists are reused by the next glyph.
struct Work {
  // The index of the last point of each contour, in the form the glyf entry stores.
  Array<uint16_t> ends;
  Array<GlyphPoint> points;
  int32_t curX = 0, curY = 0;
  bool haveCurrent = false;
  long add(int32_t x, int32_t y, bool on) {
    curX = x;
    curY = y;
    haveCurrent = true;
    return points.push({x, y, on});
  }
  // Closes the contour at the newest point. It does nothing without points or when that point
  // already ends a contour, so the call before the first move and a repeated call add no empty
  // contour.
  long endContour() {
    if (points.count == 0 || (ends.count > 0 && ends.data[ends.count - 1] + 1u == points.count)) return 0;
    return ends.push(static_cast<uint16_t>(points.count - 1));
  }
  // Adds the segment's start point only when it is not the point added last. Right after a move or
  // another segment the two agree and nothing is added, so joined segments share one point.
  long startFrom(const int32_t *previous) {
    if (previous != nullptr && (!haveCurrent || previous[0] != curX || previous[1] != curY))
      return add(previous[0], previous[1], true);
    return 0;
  }
};

// A move is what ends the contour before it; the last contour has no move after it and is ended by
// exportLocked.
long onMove(const int32_t *p, void *user, const int32_t *, const int32_t *) {
  auto *w = static_cast<Work *>(user);
  long err = w->endContour();
  return err != 0 ? err : w->add(p[0], p[1], true);
}
long onLine(const int32_t *p, void *user, const int32_t *previous, const int32_t *) {
  auto *w = static_cast<Work *>(user);
  long err = w->startFrom(previous);
  return err != 0 ? err : w->add(p[0], p[1], true);
}
// The control point goes in off the curve and the end point on it, so the end of a quadratic is
// stored even where a reader could infer it.
long onQuadratic(const int32_t *p, void *user, const int32_t *previous, const int32_t *) {
  auto *w = static_cast<Work *>(user);
  long err = w->startFrom(previous);
  if (err == 0) err = w->add(p[0], p[1], false);
  return err != 0 ? err : w->add(p[2], p[3], true);
}
long onCubic(const int32_t *p, void *user, const int32_t *previous, const int32_t *) {
  auto *w = static_cast<Work *>(user);
  long err = w->startFrom(previous);
  if (err == 0) err = w->add(p[0], p[1], false);
  if (err == 0) err = w->add(p[2], p[3], false);
  return err != 0 ? err : w->add(p[4], p[5], true);
}

// The glyph's encoded entry, or NULL with size 0 for a glyph without points.
struct Encoded {
  uint8_t *bytes;
  uint32_t size;  // padded to 4
  Font_BBox box;
};

// Works in two passes over the points: the first finds the box and the exact byte count, the
// second writes. Both must use the same limits for one-byte deltas, or the writes would no longer
// fit the block. The caller owns the bytes.
long encodeGlyph(const Work &w, Encoded *out) {
  *out = {nullptr, 0, {0, 0, 0, 0}};
  uint32_t n = w.points.count;
  if (n == 0) return 0;
  Font_BBox box{w.points.data[0].x, w.points.data[0].y, w.points.data[0].x, w.points.data[0].y};
  uint32_t coordBytes = 0;
  int32_t px = 0, py = 0;
  for (uint32_t i = 0; i < n; i++) {
    const GlyphPoint &p = w.points.data[i];
    if (p.x < box.xMin) box.xMin = p.x;
    if (p.y < box.yMin) box.yMin = p.y;
    if (p.x > box.xMax) box.xMax = p.x;
    if (p.y > box.yMax) box.yMax = p.y;
    int32_t dx = p.x - px, dy = p.y - py;
    // A delta from -255 to 255 takes one byte, any other two; a zero delta also takes one byte.
    coordBytes += (dx > -256 && dx < 256 ? 1 : 2) + (dy > -256 && dy < 256 ? 1 : 2);
    px = p.x;
    py = p.y;
  }
  // Ten bytes of header, two per contour end, two for the instruction length, one flag per point,
  // then the coordinates. One contour through (0,0), (100,0), (100,300) has 7 coordinate bytes, as
  // only the 300 needs two: 10 + 2 + 2 + 3 + 7 = 24.
  uint32_t raw = 10 + 2 * w.ends.count + 2 + n + coordBytes;
  uint32_t size = (raw + 3) & ~3u;
  auto *b = static_cast<uint8_t *>(Pal_Mem_calloc(size, 1));
  if (b == nullptr) return Font_Err_NoMemory;
  Out o{b};
  o.i16(static_cast<int32_t>(w.ends.count));
  o.i16(box.xMin);
  o.i16(box.yMin);
  o.i16(box.xMax);
  o.i16(box.yMax);
  for (uint32_t i = 0; i < w.ends.count; i++) o.u16(w.ends.data[i]);
  // The instruction length: the rebuilt glyphs carry no hinting.
  o.u16(0);
  uint8_t *flags = o.p;
  px = py = 0;
  for (uint32_t i = 0; i < n; i++) {
    const GlyphPoint &p = w.points.data[i];
    int32_t dx = p.x - px, dy = p.y - py;
    uint8_t f = p.on ? 0x01 : 0x00;
    // 0x02 marks a one-byte x and 0x10 then means it is not negative; 0x04 and 0x20 do the same
    // for y. So -5 is stored as flag 0x02 and byte 5. For a two-byte delta both bits stay clear,
    // since 0x10 without 0x02 would tell a reader that x is unchanged and has no bytes.
    if (dx > -256 && dx < 256) f |= dx >= 0 ? 0x12 : 0x02;
    if (dy > -256 && dy < 256) f |= dy >= 0 ? 0x24 : 0x04;
    flags[i] = f;
    px = p.x;
    py = p.y;
  }
  o.p += n;
  // The format wants all x deltas before the first y delta, hence one run over the points per
  // axis.
  for (int axis = 0; axis < 2; axis++) {
    int32_t last = 0;
    for (uint32_t i = 0; i < n; i++) {
      int32_t v = axis == 0 ? w.points.data[i].x : w.points.data[i].y;
      int32_t d = v - last;
      last = v;
      if (flags[i] & (axis == 0 ? 0x02 : 0x04)) {
        o.u8(static_cast<uint32_t>(d < 0 ? -d : d));
      } else {
        o.i16(d);
      }
    }
  }
  *out = {b, size, box};
  return 0;
}

// Font units of the engine (16384 per em) back to design units, to the nearest unit: the loaders truncated
// on the way in, so rounding gives every source value back for any units per em up to 16384.
int32_t toDesign(int32_t v, uint16_t upem) {
  // The product is taken in 64 bits, and negative values are rounded on their magnitude so that
  // both signs behave alike. With 1000 units per em, 333 was loaded as 5455 (5455.87 truncated);
  // 5455 * 1000 / 16384 is 332.95, which rounds back to 333.
  int64_t p = static_cast<int64_t>(v) * upem;
  return static_cast<int32_t>(p >= 0 ? (p + 8192) >> 14 : -((-p + 8192) >> 14));
}

// A run of codes in the cmap. With rangeIndex 0 the glyph is the code plus delta, modulo 65536;
// otherwise rangeIndex is the one-based place of the run's first glyph in glyphArray, which leaves
// 0 free to mean no array.
struct Segment {
  uint16_t start, end, delta;
  uint32_t rangeIndex;
};
struct CmapBuild {
  Array<Segment> segments;
  Array<uint16_t> glyphArray;
};

// Turns one run from charRanges into a segment. Code 0x41 with glyph 36 gives the difference -29,
// stored as delta 0xFFE3. Code 0x41 with glyph 40000 gives 39935, which is not below 0x8000, so
// the run's glyphs are listed in the array instead.
long createCmapCallback(void *context, Font_Object *, uint32_t first, uint32_t last, uint16_t firstGlyph) {
  auto *c = static_cast<CmapBuild *>(context);
  int32_t diff = static_cast<int32_t>(firstGlyph) - static_cast<int32_t>(first);
  if (diff < 0x8000)
    return c->segments.push(
        {static_cast<uint16_t>(first), static_cast<uint16_t>(last), static_cast<uint16_t>(diff), 0});
  // Taken before the glyphs are pushed, so that it points at the first of them.
  uint32_t index = c->glyphArray.count + 1;
  for (uint32_t k = 0; k <= last - first; k++) {
    long err = c->glyphArray.push(static_cast<uint16_t>(firstGlyph + k));
    if (err != 0) return err;
  }
  return c->segments.push({static_cast<uint16_t>(first), static_cast<uint16_t>(last), 0, index});
}

// The 16 fixed bytes are seven 16-bit header fields and the pad between end and start codes; each
// segment has four 16-bit values. Three segments without array glyphs take 40 bytes.
uint32_t subtableLength(uint32_t segments, uint32_t glyphs) { return 16 + 8 * segments + 2 * glyphs; }

// Builds the cmap table; *table is the caller's.
long createCmap(Font_Object *font, const Font_Export_Options *options, uint8_t **table, uint32_t *length) {
  CmapBuild c;
  long err = charRanges(font, options, createCmapCallback, &c);
  // A subtable too large for its 16-bit length keeps the lowest codes that fit (only fonts addressed by
  // glyph id reach that size); the glyphs of dropped array segments sit at the array's end.
  while (err == 0 && c.segments.count > 0 &&
         subtableLength(c.segments.count + 1, c.glyphArray.count) > kMaxCmapSubtable) {
    // The loop counts one segment more than the list holds, to keep room for the closing one
    // pushed after it. Cutting the array back to rangeIndex - 1 gives the count it had before this
    // segment's glyphs were added.
    const Segment &s = c.segments.data[c.segments.count - 1];
    if (s.rangeIndex != 0) c.glyphArray.count = s.rangeIndex - 1;
    c.segments.count--;
  }
  // Format 4 must end with a segment for 0xFFFF. Delta 1 wraps it to glyph 0, the missing glyph.
  if (err == 0) err = c.segments.push({0xFFFF, 0xFFFF, 1, 0});
  if (err != 0) return err;
  uint32_t segs = c.segments.count;
  uint32_t sub = subtableLength(segs, c.glyphArray.count);
  *length = 12 + sub;
  auto *b = static_cast<uint8_t *>(Pal_Mem_malloc(*length));
  if (b == nullptr) return Font_Err_NoMemory;
  Out o{b};
  o.u16(0);
  o.u16(1);
  // Platform 3, encoding 1 is Windows Unicode BMP; its subtable starts at byte 12, after the
  // 4-byte header and this single 8-byte record.
  o.u16(3);
  o.u16(1);
  o.u32(12);
  // The search fields need the largest power of two not above the segment count, which is at least
  // 1 because of the closing segment. Five segments give power 4 and log 2, so the fields are 10,
  // 8, 2 and 2.
  uint32_t power = 1, log = 0;
  while (power * 2 <= segs) {
    power *= 2;
    log++;
  }
  o.u16(4);
  o.u16(sub);
  o.u16(0);
  o.u16(2 * segs);
  o.u16(2 * power);
  o.u16(log);
  o.u16(2 * segs - 2 * power);
  for (uint32_t i = 0; i < segs; i++) o.u16(c.segments.data[i].end);
  o.u16(0);
  for (uint32_t i = 0; i < segs; i++) o.u16(c.segments.data[i].start);
  for (uint32_t i = 0; i < segs; i++) o.u16(c.segments.data[i].delta);
  for (uint32_t i = 0; i < segs; i++) {
    const Segment &s = c.segments.data[i];
    // The offset counts bytes from this very entry: past the remaining entries to the array, then
    // to the segment's first glyph. Entry 1 of 3 with rangeIndex 1 gets 2 * 2 + 0 = 4. This holds
    // only while the array directly follows these entries.
    o.u16(s.rangeIndex == 0 ? 0 : 2 * (segs - i) + 2 * (s.rangeIndex - 1));
  }
  for (uint32_t i = 0; i < c.glyphArray.count; i++) o.u16(c.glyphArray.data[i]);
  *table = b;
  return 0;
}

// The font of the chain that holds the font file.
Font_Object *fileFont(Font_Object *font) {
  while (font != nullptr && font->stream == nullptr) font = font->base;
  return font;
}

struct Table {
  const char *tag;
  uint8_t *data;
  uint32_t length;
};

// Does not lock, which is why the cmap is built through charRanges and not through its locking
// wrapper. After the glyph entries are allocated, errors are carried in err down to the single
// clean-up at the end.
long exportLocked(Font_Object *font, const Font_Export_Options *options, Font_WriteFn write, void *userData) {
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || font->methods.getOutline == nullptr) return Font_Err_NoExport;
  uint32_t glyphs = font->glyphCount;
  uint16_t upem = font->unitsPerEm;
  // At least one element is requested, so that a font without glyphs is not mistaken for a failed
  // allocation.
  auto *entries = static_cast<Encoded *>(Pal_Mem_calloc(glyphs > 0 ? glyphs : 1, sizeof(Encoded)));
  if (entries == nullptr) return Font_Err_NoMemory;
  // The tables are addressed by their place in this list throughout the function. The preset
  // lengths 54, 36 and 32 must equal the bytes written for head, hhea and maxp below.
  Table tables[kTableCount] = {{"glyf", nullptr, 0},  {"loca", nullptr, 0}, {"head", nullptr, 54},
                               {"hhea", nullptr, 36}, {"hmtx", nullptr, 0}, {"maxp", nullptr, 32},
                               {"cmap", nullptr, 0}};
  Work work;
  Wasp_Path_ElementFns fns{};
  fns.fns[Wasp_Path_Move] = onMove;
  fns.fns[Wasp_Path_Line] = onLine;
  fns.fns[Wasp_Path_Quadratic] = onQuadratic;
  fns.fns[Wasp_Path_Cubic] = onCubic;
  uint32_t maxPoints = 0, maxContours = 0;
  uint64_t glyfSize = 0;
  long err = 0;
  for (uint32_t g = 0; err == 0 && g < glyphs; g++) {
    if (g % kPollEvery == 0) {
      err = Pal_Thread_testShutdown();
      if (err != 0) break;
    }
    // A skipped glyph keeps its zeroed entry, which later becomes an empty range in loca.
    if (!Font_Export_Options_isGlyphRequired(options, static_cast<uint16_t>(g))) continue;
    Font_Outline *outline = nullptr;
    err = font->methods.getOutline(font, static_cast<uint16_t>(g), &outline);
    Wasp_Path *path = nullptr;
    if (err == 0) err = Font_Outline_toPath(outline, &path);
    Font_Outline_destroy(outline);
    // The lists keep their blocks from glyph to glyph. haveCurrent has to be cleared too, or a
    // start point equal to the previous glyph's last point would be left out.
    work.points.count = work.ends.count = 0;
    work.haveCurrent = false;
    if (err == 0) err = Wasp_Path_processElements(path, &fns, &work);
    Wasp_Path_destroy(path);
    // Ends the last contour, and has to come before encoding, which writes the contour ends.
    if (err == 0) err = work.endContour();
    if (err == 0) err = encodeGlyph(work, &entries[g]);
    if (err == 0 && work.points.count > 0) {
      if (work.points.count > maxPoints) maxPoints = work.points.count;
      if (work.ends.count > maxContours) maxContours = work.ends.count;
      glyfSize += entries[g].size;
    }
  }
  // The sum is kept in 64 bits, so a total too large for the 32-bit table length and loca offsets
  // is caught here before it is narrowed.
  if (err == 0 && glyfSize > UINT32_MAX - 4) err = Font_Err_NoMemory;
  Font_BBox fontBox{0, 0, 0, 0};
  if (err == 0) {
    tables[0].length = static_cast<uint32_t>(glyfSize);
    tables[1].length = 4 * (glyphs + 1);
    tables[4].length = 4 * glyphs;
    // The cmap, number 6, is missing here because createCmap allocates its own block once its
    // length is known.
    for (int t : {0, 1, 2, 3, 4, 5}) {
      tables[t].data = static_cast<uint8_t *>(Pal_Mem_calloc(tables[t].length > 0 ? tables[t].length : 1, 1));
      if (tables[t].data == nullptr) err = Font_Err_NoMemory;
    }
  }
  if (err == 0) {
    Out loca{tables[1].data};
    uint32_t at = 0;
    bool any = false;
    for (uint32_t g = 0; g < glyphs; g++) {
      // The offset is written before empty glyphs are skipped, so an empty glyph has the same
      // offset as the next one. Sizes 24, 0 and 40 give 0, 24, 24 and, from the extra entry after
      // the loop, 64.
      loca.u32(at);
      if (entries[g].size == 0) continue;
      memcpy(tables[0].data + at, entries[g].bytes, entries[g].size);
      at += entries[g].size;
      const Font_BBox &b = entries[g].box;
      // The first glyph with an outline sets the box; growing it from zeros would always take in
      // the origin.
      if (!any) {
        fontBox = b;
        any = true;
      }
      if (b.xMin < fontBox.xMin) fontBox.xMin = b.xMin;
      if (b.yMin < fontBox.yMin) fontBox.yMin = b.yMin;
      if (b.xMax > fontBox.xMax) fontBox.xMax = b.xMax;
      if (b.yMax > fontBox.yMax) fontBox.yMax = b.yMax;
    }
    loca.u32(at);
  }
  if (err == 0) {
    Out h{tables[2].data};
    h.u32(0x00010000);
    h.u32(0x00010000);
    h.u32(0);
    h.u32(0x5F0F3CF5);
    h.u16(static_cast<uint16_t>(font->headFlags));
    h.u16(upem);
    for (int i = 0; i < 4; i++) h.u32(0);
    h.i16(fontBox.xMin);
    h.i16(fontBox.yMin);
    h.i16(fontBox.xMax);
    h.i16(fontBox.yMax);
    h.u16(0);
    h.u16(8);
    h.i16(2);
    // Selects the long loca format, matching the four-byte offsets written above.
    h.i16(1);
    h.i16(0);
    Out a{tables[3].data};
    a.u32(0x00010000);
    a.i16(toDesign(font->ascent, upem));
    a.i16(toDesign(font->descent, upem));
    a.i16(toDesign(font->lineGap, upem));
    a.u16(static_cast<uint16_t>(clampU16(toDesign(info->advanceWidthMax, upem))));
    a.i16(toDesign(info->minLeftSideBearing, upem));
    a.i16(toDesign(info->minRightSideBearing, upem));
    a.i16(toDesign(info->xMaxExtent, upem));
    for (int i = 0; i < 8; i++) a.u16(0);
    // The number of full hmtx records: one for each glyph, which is why hmtx takes 4 bytes per
    // glyph.
    a.u16(glyphs);
  }
  if (err == 0 && glyphs > 0) {
    auto *ids = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * glyphs));
    auto *cells = static_cast<uint16_t *>(Pal_Mem_calloc(glyphs, sizeof(uint16_t)));
    auto *advances = static_cast<uint16_t *>(Pal_Mem_calloc(glyphs, sizeof(uint16_t)));
    auto *bearings = static_cast<int16_t *>(Pal_Mem_calloc(glyphs, sizeof(int16_t)));
    if (ids == nullptr || cells == nullptr || advances == nullptr || bearings == nullptr) err = Font_Err_NoMemory;
    if (err == 0 && font->methods.getWidths != nullptr) {
      // Metrics are asked for all glyphs, required or not, so those without an outline keep their
      // advance. Without a getWidths method the zeroed arrays are written as they are.
      for (uint32_t g = 0; g < glyphs; g++) ids[g] = static_cast<uint16_t>(g);
      err = font->methods.getWidths(font, ids, static_cast<int32_t>(glyphs), 0, cells, bearings, advances, nullptr);
    }
    if (err == 0) {
      Out m{tables[4].data};
      for (uint32_t g = 0; g < glyphs; g++) {
        m.u16(static_cast<uint32_t>(clampU16(toDesign(advances[g], upem))));
        m.i16(font->outlineFlag == 1 ? 0 : toDesign(bearings[g], upem));
      }
    }
    Pal_Mem_free(ids);
    Pal_Mem_free(cells);
    Pal_Mem_free(advances);
    Pal_Mem_free(bearings);
  }
  if (err == 0) {
    Out m{tables[5].data};
    m.u32(0x00010000);
    m.u16(glyphs);
    // These two are counted from the rebuilt outlines, since the source font's own limits need not
    // fit them.
    m.u16(maxPoints);
    m.u16(maxContours);
    m.u16(info->maxCompositePoints);
    m.u16(info->maxCompositeContours);
    m.u16(1);
    for (int i = 0; i < 4; i++) m.u16(0);
    m.u16(1024);
    for (int i = 0; i < 3; i++) m.u16(0);
    err = createCmap(font, options, &tables[6].data, &tables[6].length);
  }
  if (err == 0) {
    // The records go in tag order, as readers binary-search them; the data keeps the writing order.
    static const int kSorted[kTableCount] = {6, 0, 2, 3, 4, 1, 5};
    uint32_t offsets[kTableCount];
    // The data starts after the 12-byte header and seven 16-byte records, at 124. Each table
    // begins on a multiple of 4: a glyf of 64 bytes puts loca at 188, and a 54-byte head takes up
    // 56. The write loop below must keep the same order and padding.
    uint32_t at = 12 + 16 * kTableCount;
    for (uint32_t t = 0; t < kTableCount; t++) {
      offsets[t] = at;
      at += (tables[t].length + 3) & ~3u;
    }
    uint8_t head[12 + 16 * kTableCount];
    Out o{head};
    o.u32(0x00010000);
    o.u16(kTableCount);
    // These search fields belong to seven tables: the largest power of two is 4, so 4 * 16 = 64,
    // its log is 2 and the rest is 112 - 64 = 48. Another table count may need other values.
    o.u16(64);
    o.u16(2);
    o.u16(16 * kTableCount - 64);
    for (int t : kSorted) {
      for (int k = 0; k < 4; k++) o.u8(static_cast<uint8_t>(tables[t].tag[k]));
      o.u32(0);
      o.u32(offsets[t]);
      o.u32(tables[t].length);
    }
    // The first output of the export, so an earlier error leaves the receiver with nothing. An
    // error from write stops the loop below, and what was already sent stays sent.
    err = write(userData, head, sizeof head);
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    for (uint32_t t = 0; err == 0 && t < kTableCount; t++) {
      if (tables[t].length > 0) err = write(userData, tables[t].data, tables[t].length);
      uint32_t pad = ((tables[t].length + 3) & ~3u) - tables[t].length;
      if (err == 0 && pad > 0) err = write(userData, kZeros, pad);
    }
  }
  // Reached on success and failure alike; tables and entries that were never filled still hold
  // null here.
  for (Table &t : tables) Pal_Mem_free(t.data);
  for (uint32_t g = 0; g < glyphs; g++) Pal_Mem_free(entries[g].bytes);
  Pal_Mem_free(entries);
  return err;
}

}  // namespace

Font_Export_Options *Font_Export_Options_create(void) {
  return static_cast<Font_Export_Options *>(Pal_Mem_calloc(1, sizeof(Font_Export_Options)));
}

void Font_Export_Options_destroy(Font_Export_Options *options) {
  if (options == nullptr) return;
  Pal_Mem_free(options->required);
  Pal_Mem_free(options);
}

void Font_Export_Options_setFormat(Font_Export_Options *options, uint32_t format) {
  if (options != nullptr) options->format = format;
}

// Adds to the glyphs already set, so several calls build up one set. The first call creates the
// bitmap even for a count of 0, which turns "every glyph" into "no glyph".
long Font_Export_Options_setRequiredGlyphs(Font_Export_Options *options, const uint16_t *glyphs, int32_t count) {
  if (options == nullptr) return Font_Err_MissingArgument;
  if (options->required == nullptr) {
    options->required = static_cast<uint32_t *>(Pal_Mem_calloc(kGlyphBits / 32, sizeof(uint32_t)));
    if (options->required == nullptr) return Font_Err_NoMemory;
  }
  // One bit per 16-bit glyph id, so no id can fall outside the bitmap. Glyph 70 is bit 6 of word
  // 2.
  for (int32_t i = 0; i < count; i++) options->required[glyphs[i] / 32] |= 1u << (glyphs[i] % 32);
  return 0;
}

int Font_Export_Options_isGlyphRequired(const Font_Export_Options *options, uint16_t glyph) {
  // Without options or a bitmap there is no restriction, and the whole font is exported.
  if (options == nullptr || options->required == nullptr) return 1;
  return (options->required[glyph / 32] >> (glyph % 32)) & 1;
}

int Font_Object_isExportable(Font_Object *font) {
  Font_Object *f = fileFont(font);
  return f != nullptr && f->methods.exportFont != nullptr;
}

long Font_Object_export(Font_Object *font, const Font_Export_Options *options, Font_WriteFn write, void *userData) {
  if (font == nullptr || write == nullptr) return Font_Err_MissingArgument;
  if (font->methods.exportFont == nullptr) return Font_Err_NoExport;
  // The export worker reads the font's file while layout may measure with it on another thread.
  Font_State *state = stateOf(font);
  // The lock is held until the export method returns, so the write callback runs under it as well.
  // A font without a state is exported without locking.
  long err = state != nullptr ? Font_State_lock(state) : 0;
  if (err != 0) return err;
  err = font->methods.exportFont(font, options, write, userData);
  if (state != nullptr) Font_State_unlock(state);
  return err;
}

long Font_Generic_export(Font_Object *font, const void *options, Font_WriteFn write, void *userData) {
  const auto *o = static_cast<const Font_Export_Options *>(options);
  // Options are mandatory here, although the glyph test accepts null, because they name the
  // format.
  if (o == nullptr || o->format != Font_Export_TrueType) return Font_Err_NoExport;
  if (write == nullptr) return Font_Err_MissingArgument;
  Font_Object *f = fileFont(font);
  if (f == nullptr) return Font_Err_NoExport;
  return exportLocked(f, o, write, userData);
}

// The locking entry to charRanges; the callback runs with the lock held.
long Font_Object_convertCMapCharRanges(Font_Object *font, const Font_Export_Options *options, Font_CharRangeFn callback,
                                       void *context) {
  Font_State *state = stateOf(font);
  long err = state != nullptr ? Font_State_lock(state) : 0;
  if (err != 0) return err;
  err = charRanges(font, options, callback, context);
  if (state != nullptr) Font_State_unlock(state);
  return err;
}

// Reports runs in which code and glyph rise together, in ascending code order and without overlap,
// as the cmap needs. Codes 0x41 to 0x43 with glyphs 36 to 38 and 0x44 with glyph 50 give two
// calls: 0x41 to 0x43 from 36, and 0x44 alone from 50. Callers see to the locking.
long charRanges(Font_Object *font, const Font_Export_Options *options, Font_CharRangeFn callback, void *context) {
  auto *glyphs = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * kUnits));
  if (glyphs == nullptr) return Font_Err_NoMemory;
  long err = mapAllUnits(font, glyphs);
  // 0xFFFF is left to the subtable's closing segment.
  for (uint32_t c = 0; err == 0 && c < 0xFFFF; c++) {
    uint16_t g = glyphs[c];
    if (g == 0 || !Font_Export_Options_isGlyphRequired(options, g)) continue;
    uint32_t last = c;
    // The run goes on while code minus glyph stays what it was at the first code; an unmapped code
    // or 0xFFFF ends it.
    while (last + 1 < 0xFFFF && glyphs[last + 1] != 0 &&
           static_cast<int32_t>(last + 1) - glyphs[last + 1] == static_cast<int32_t>(c) - g)
      last++;
    err = callback(context, font, c, last, g);
    // The loop's own increment then moves on to the first code after the run.
    c = last;
  }
  Pal_Mem_free(glyphs);
  return err;
}
