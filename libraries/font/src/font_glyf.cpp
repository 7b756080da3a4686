// Glyph locations and TrueType outlines: the packed loca table and the decoding of simple and composite
// glyf entries into the quadratic B-spline outline code.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "pal/cursor.h"
#include "pal/mem.h"
#include "wasp/transform.h"

namespace {

// Must stay equal to 1 shifted left by kPackedBlockShift: one sizes the blocks, the other finds
// them.
constexpr uint32_t kBlockEntries = 32;
constexpr uint32_t kPackedBlockShift = 5;

// Null until the first offset lookup has built the table, and again after it is destroyed.
Font_TrueType_Loca_Table *locaOf(const Font_Object *font) {
  return static_cast<Font_TrueType_Loca_Table *>(font->priv[Font_Slot_Loca]);
}

void freeTable(Font_TrueType_Loca_Table *t) {
  if (t == nullptr) return;
  Pal_Mem_free(t->data);
  Pal_Mem_free(t->exceptions);
  Pal_Mem_free(t);
}

// A packed block is one full anchor followed by 31 deltas, one for each further entry. With a
// block shift of 0 every entry is an anchor and no deltas follow.
uint32_t blockBytes(const Font_TrueType_Loca_Table *t) {
  return t->blockShift == 0 ? Font_Loca_AnchorBytes : Font_Loca_AnchorBytes + (kBlockEntries - 1) * t->deltaWidth;
}

// Bytes above the width are dropped, which the one-byte deltas count on: 300 is stored as 44, and
// the missing 256 is recorded as an exception.
void putLittle(uint8_t *p, uint32_t v, uint32_t width) {
  for (uint32_t i = 0; i < width; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getLittle(const uint8_t *p, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = width; i-- > 0;) v = v << 8 | p[i];
  return v;
}

int trailingZeros(uint32_t v) {
  int n = 0;
  while (n < 32 && (v & (1u << n)) == 0) n++;
  return n;
}

// Gives 8 for 255 and 9 for 256, so the result is the number of bits a delta needs.
int significantBits(uint32_t v) {
  int n = 0;
  while (v != 0) {
    n++;
    v >>= 1;
  }
  return n;
}

// Reads every loca entry (numGlyphs + 1 of them) as byte offsets.
long readEntries(Font_Object *font, const Font_TrueType_Info_Table *info, uint32_t count, uint32_t **out) {
  *out = nullptr;
  auto *entries = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * count));
  if (entries == nullptr) return Font_Err_NoMemory;
  long err =
      Font_Stream_openFrame(font->context, font->stream, info->offset[Font_Tag_loca], info->length[Font_Tag_loca]);
  for (uint32_t i = 0; err == 0 && i < count; i++) {
    if (info->indexToLocFormat == 1) {
      err = Font_Stream_getUint32(&entries[i], font->stream);
    } else {
      uint16_t v = 0;
      err = Font_Stream_getUint16(&v, font->stream);
      // The short format stores half the byte offset, so a stored 150 means 300.
      entries[i] = 2u * v;
    }
  }
  Font_Stream_closeFrame(font->stream);
  if (err != 0) {
    Pal_Mem_free(entries);
    return err;
  }
  *out = entries;
  return 0;
}

// Packs the entries; *table stays NULL when no glyph has data.
long buildTable(Font_Object *font, Font_TrueType_Loca_Table **table) {
  *table = nullptr;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || font->stream == nullptr) return Font_Err_BadState;
  uint32_t glyphs = font->glyphCount;
  uint32_t count = glyphs + 1;
  uint32_t *entries = nullptr;
  long err = readEntries(font, info, count, &entries);
  if (err != 0) return err;
  uint32_t f = 0;
  // Collects every bit that occurs in any glyph length, which shows both the common alignment and
  // the widest value. Entry 1 is read in any case, so a font with no glyphs must be turned away
  // before this; Font_TrueType_getGlyphOffset does so.
  for (uint32_t i = 1; i <= (glyphs > 1 ? glyphs : 1u); i++) f |= entries[i] - entries[i - 1];
  if (f == 0) {
    Pal_Mem_free(entries);
    return 0;
  }
  // Lengths 12, 20 and 8 combine to 28: two low bits are never used, so the shift is 2, and the
  // remaining 7 needs three bits.
  uint32_t shift = static_cast<uint32_t>(trailingZeros(f));
  int h = significantBits(f >> shift);
  uint32_t wide = 0;
  // With nine bits every scaled delta is below 512, so one byte plus a marker for 256 can hold it.
  // Counting stops at 257, since more than 256 markers already rules out this form.
  if (h == 9) {
    for (uint32_t i = 1; i < count && wide < 257; i++)
      if (((entries[i] - entries[i - 1]) >> shift) >= 256) wide++;
  }
  auto *t = static_cast<Font_TrueType_Loca_Table *>(Pal_Mem_calloc(1, sizeof(Font_TrueType_Loca_Table)));
  if (t == nullptr) {
    Pal_Mem_free(entries);
    return Font_Err_NoMemory;
  }
  t->scaleShift = shift;
  // A delta of 17 bits or more does not fit in two bytes, so each entry is stored whole.
  if (h >= 17) {
    t->blockShift = 0;
    t->deltaWidth = Font_Loca_AnchorBytes;
  } else {
    t->blockShift = kPackedBlockShift;
    // One byte serves up to eight bits, or nine with at most 256 exceptions; the rest take two.
    t->deltaWidth = h <= 8 || (h == 9 && wide <= 256) ? 1 : 2;
  }
  // Rounds up so the end entry after the last glyph has a place: 33 entries need two blocks.
  uint32_t blocks = t->blockShift == 0 ? count : (count + kBlockEntries - 1) / kBlockEntries;
  t->data = static_cast<uint8_t *>(Pal_Mem_calloc(blocks, blockBytes(t)));
  if (t->data != nullptr && t->deltaWidth == 1 && wide > 0)
    t->exceptions = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * wide));
  if (t->data == nullptr || (t->deltaWidth == 1 && wide > 0 && t->exceptions == nullptr)) {
    freeTable(t);
    Pal_Mem_free(entries);
    return Font_Err_NoMemory;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t mask = (1u << t->blockShift) - 1;
    uint8_t *block = t->data + static_cast<size_t>(i >> t->blockShift) * blockBytes(t);
    if ((i & mask) == 0) {
      putLittle(block, entries[i] >> shift, Font_Loca_AnchorBytes);
      continue;
    }
    uint32_t delta = (entries[i] - entries[i - 1]) >> shift;
    // The anchor takes no delta slot, hence the minus one: entry 33 is the first delta of block 1.
    uint8_t *at = block + Font_Loca_AnchorBytes + ((i & mask) - 1) * t->deltaWidth;
    // Entries are visited in rising order, which leaves the list sorted for isException. Entries
    // that fall on an anchor are not recorded, so the list never outgrows the number counted
    // above.
    if (t->deltaWidth == 1 && delta >= 256) t->exceptions[t->exceptionCount++] = static_cast<uint16_t>(i);
    putLittle(at, delta, t->deltaWidth);
  }
  Pal_Mem_free(entries);
  *table = t;
  return 0;
}

bool isException(const Font_TrueType_Loca_Table *t, uint32_t index) {
  // The range is half open, with hi just past the last candidate, so an empty list returns false
  // at once.
  uint32_t lo = 0, hi = t->exceptionCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (t->exceptions[mid] < index) {
      lo = mid + 1;
    } else if (t->exceptions[mid] > index) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

// The reader that sits in the slot while the packed table exists.
long getGlyphOffset(Font_Object *font, uint16_t glyph, uint32_t *offset, uint32_t *length) {
  *offset = 0;
  *length = 0;
  // A glyph outside the font is reported as having no data, not as an error.
  if ((font->flags & Font_Flag_NoGlyphData) || glyph >= font->glyphCount) return 0;
  uint32_t start = 0, end = 0;
  gidToOffset(font, glyph, &start);
  // The end of a glyph is the start of the next one, so the last glyph relies on the extra entry.
  // The unsigned sum keeps the index from wrapping at 16 bits.
  gidToOffset(font, glyph + 1u, &end);
  if (end < start) return Font_Err_GlyphRange;
  *offset = start;
  *length = end - start;
  return 0;
}

}  // namespace

// Starts from the anchor of the block and adds the deltas up to the index, at most 31 of them.
// Entry 35 begins at the anchor for 32 and adds 33, 34 and 35. An index equal to the glyph count
// is valid and gives the end of the last glyph. Without a table the offset is 0.
long gidToOffset(Font_Object *font, uint32_t index, uint32_t *offset) {
  *offset = 0;
  const Font_TrueType_Loca_Table *t = locaOf(font);
  if (t == nullptr || index > font->glyphCount) return 0;
  const uint8_t *block = t->data + static_cast<size_t>(index >> t->blockShift) * blockBytes(t);
  uint32_t value = getLittle(block, Font_Loca_AnchorBytes);
  uint32_t first = index >> t->blockShift << t->blockShift;
  for (uint32_t i = first + 1; i <= index; i++) {
    value += getLittle(block + Font_Loca_AnchorBytes + (i - first - 1) * t->deltaWidth, t->deltaWidth);
    // Restores the ninth bit that one byte could not hold: a stored 44 becomes 300.
    if (t->deltaWidth == 1 && t->exceptionCount > 0 && isException(t, i)) value += 256;
  }
  *offset = value << t->scaleShift;
  return 0;
}

// The reader for a font whose table is not built yet. It packs loca, puts getGlyphOffset in the
// slot and answers through it, so later calls go straight to the table. If building fails the slot
// is unchanged and the next call tries again.
long Font_TrueType_getGlyphOffset(Font_Object *font, uint16_t glyph, uint32_t *offset, uint32_t *length) {
  *offset = 0;
  *length = 0;
  if (font->glyphCount == 0 || (font->flags & Font_Flag_NoGlyphData)) return 0;
  Font_TrueType_Loca_Table *t = nullptr;
  long err = buildTable(font, &t);
  if (err != 0) return err;
  if (t == nullptr) {
    // Remembers that no glyph has data, so loca is not read again on each call.
    font->flags |= Font_Flag_NoGlyphData;
    return 0;
  }
  freeTable(locaOf(font));
  font->priv[Font_Slot_Loca] = t;
  font->getGlyphOffset = getGlyphOffset;
  return getGlyphOffset(font, glyph, offset, length);
}

void Font_TrueType_Loca_Table_destroy(Font_Object *font) {
  freeTable(locaOf(font));
  font->priv[Font_Slot_Loca] = nullptr;
  // Puts the building reader back, so a later lookup makes a new table. A different reader in the
  // slot is left alone.
  if (font->getGlyphOffset == getGlyphOffset) font->getGlyphOffset = Font_TrueType_getGlyphOffset;
}

const Font_TrueType_Loca_Table *Font_TrueType_getLocaTable(const Font_Object *font) { return locaOf(font); }

// ---------------------------------------------------------------------------------------------------------
// Decoding glyf entries.
// ---------------------------------------------------------------------------------------------------------

namespace {

// The point flags and the component flags below share bit values: 0x02 marks a short x in a point
// but offset arguments in a component.
constexpr uint8_t kOnCurve = 0x01, kXShort = 0x02, kYShort = 0x04, kRepeat = 0x08, kXSame = 0x10, kYSame = 0x20;
constexpr uint16_t kArgWords = 0x0001, kArgsXY = 0x0002, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040,
                   kTwoByTwo = 0x0080;

// Declared early because decode and getCompositeGlyphOutline call each other.
long decode(Font_Object *font, uint32_t offset, uint32_t length, Font_Outline **outline, uint16_t bearingGlyph,
            int32_t depth, int32_t *budget);

// Reads one glyph's bytes from glyf.
long readGlyph(Font_Object *font, uint32_t offset, uint32_t length, uint8_t **bytes) {
  *bytes = nullptr;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || font->stream == nullptr) return Font_Err_BadState;
  uint32_t glyf = info->length[Font_Tag_glyf];
  // The length is compared with what is left after the offset, as the sum of the two could wrap in
  // 32 bits.
  if (offset >= glyf || length > glyf - offset) return Font_Err_GlyphRange;
  auto *b = static_cast<uint8_t *>(Pal_Mem_malloc(length));
  if (b == nullptr) return Font_Err_NoMemory;
  long err = Font_Stream_openFrame(font->context, font->stream,
                                   static_cast<uint64_t>(info->offset[Font_Tag_glyf]) + offset, length);
  if (err == 0) err = Font_Stream_getBlock(font->stream, b, length);
  Font_Stream_closeFrame(font->stream);
  if (err != 0) {
    Pal_Mem_free(b);
    return err;
  }
  *bytes = b;
  return 0;
}

void put16(uint8_t *p, int32_t v) {
  auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
  p[0] = static_cast<uint8_t>(u & 0xFF);
  p[1] = static_cast<uint8_t>(u >> 8);
}

// Reads one axis of deltas into the elements, whose first byte still holds the glyf flag of the point.
long unpackCoordinates(pal::Cursor *c, uint8_t *code, uint32_t points, int axis) {
  uint8_t shortBit = axis == 0 ? kXShort : kYShort, sameBit = axis == 0 ? kXSame : kYSame;
  for (uint32_t i = 0; i < points; i++) {
    // Each element takes five bytes: the flag, x in the next two and y in the last two. The flag
    // must therefore survive until both axes are read.
    uint8_t flag = code[5 * i];
    int32_t delta = 0;
    if (flag & shortBit) {
      uint8_t b = 0;
      if (long err = c->u8(&b)) return err;
      // For a short value the same bit carries the sign: a byte of 40 means 40 with the bit set
      // and -40 without it.
      delta = flag & sameBit ? b : -static_cast<int32_t>(b);
    } else if (!(flag & sameBit)) {
      int16_t v = 0;
      if (long err = c->read(&v)) return err;
      delta = v;
    }
    put16(code + 5 * i + 1 + 2 * axis, delta);
  }
  return 0;
}

// Reads the parts in their stored order: contour ends, instructions, flags, all x, then all y.
// Each step leaves the cursor where the next begins, so none can be skipped. The outline is
// changed only after everything has been read.
long getSimpleGlyphOutline(pal::Cursor *c, int16_t contours, Font_Outline *o) {
  if (contours == 0) return 0;
  auto n = static_cast<uint32_t>(contours);
  auto *ends = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * n));
  if (ends == nullptr) return Font_Err_NoMemory;
  long err = 0;
  for (uint32_t i = 0; err == 0 && i < n; i++) err = c->u16(&ends[i]);
  // The error is tested first, since the last end may not have been read. A last end of 0xFFFF
  // leaves the outline empty and returns success.
  if (err != 0 || ends[n - 1] == 0xFFFF) {
    Pal_Mem_free(ends);
    return err;
  }
  uint32_t points = ends[n - 1] + 1u;
  // Every end must lie inside the points and rise, or the marks would land outside the elements.
  for (uint32_t i = 0; i < n; i++)
    if (ends[i] >= points || (i > 0 && ends[i] <= ends[i - 1])) err = Font_Err_BadPoints;
  uint16_t instructions = 0;
  if (err == 0) err = c->u16(&instructions);
  // The instructions are not used, but the flags come right after them.
  if (err == 0) err = c->skip(instructions);
  uint8_t *code = nullptr;
  if (err == 0) {
    code = static_cast<uint8_t *>(Pal_Mem_malloc(5u * points));
    if (code == nullptr) err = Font_Err_NoMemory;
  }
  // The glyf flags are kept one per element while the coordinates are read, then replaced.
  uint32_t filled = 0;
  while (err == 0 && filled < points) {
    uint8_t flag = 0, repeat = 0;
    err = c->u8(&flag);
    if (err == 0 && (flag & kRepeat)) err = c->u8(&repeat);
    if (err != 0) break;
    // Tested before writing, so a run cannot pass the end of the elements. A repeat of 3 stands
    // for four points, the flag itself included.
    if (repeat + 1u > points - filled) {
      err = Font_Err_BadPoints;
      break;
    }
    for (uint32_t k = 0; k <= repeat; k++) code[5 * filled++] = flag;
  }
  if (err == 0) err = unpackCoordinates(c, code, points, 0);
  if (err == 0) err = unpackCoordinates(c, code, points, 1);
  if (err == 0) {
    // Only the on-curve bit is kept; the other glyf bits would be taken for marks of the outline
    // code. This has to wait for both axes.
    for (uint32_t i = 0; i < points; i++)
      code[5 * i] = static_cast<uint8_t>((code[5 * i] & kOnCurve) | Font_Point_Wide);
    for (uint32_t i = 0; i < n; i++) code[5 * ends[i]] |= Font_Point_EndContour;
    code[5 * (points - 1)] |= Font_Point_EndOutline;
    Pal_Mem_free(o->code);
    o->code = code;
    o->capacity = static_cast<int32_t>(5 * points);
    // Elements have equal size here, so four points give 15 bytes before the last and 5 for the
    // last.
    o->usedBeforeLast = static_cast<int32_t>(5 * (points - 1));
    o->lastSize = 5;
    // The outline owns the elements now, and clearing the pointer keeps the cleanup below from
    // freeing them.
    code = nullptr;
  }
  Pal_Mem_free(code);
  Pal_Mem_free(ends);
  return err;
}

// The position of point number k of an outline, or an error when it has fewer points.
long pointPosition(const Font_Outline *o, uint32_t k, int32_t *x, int32_t *y) {
  // Points are stored as steps, so the position is summed from the first point up to k, which
  // counts from 0. An absolute element replaces the sum instead of adding to it. An empty outline
  // and a number past the end give different errors.
  Font_Outline_Info info{};
  Font_Outline_Bspline_getInfo(o, &info);
  if (info.count == 0) return Font_Err_PointMatch;
  if (k >= static_cast<uint32_t>(info.count)) return Font_Err_BadPoints;
  int32_t px = 0, py = 0, pos = 0;
  for (uint32_t i = 0; i <= k; i++) {
    const uint8_t *p = o->code + pos;
    bool wide = (p[0] & Font_Point_Wide) != 0;
    int32_t vx = wide ? static_cast<int16_t>(static_cast<uint16_t>(p[1] | p[2] << 8)) : static_cast<int8_t>(p[1]);
    int32_t vy = wide ? static_cast<int16_t>(static_cast<uint16_t>(p[3] | p[4] << 8)) : static_cast<int8_t>(p[2]);
    if (p[0] & Font_Point_Absolute) {
      px = vx;
      py = vy;
    } else {
      px += vx;
      py += vy;
    }
    pos += wide ? 5 : 3;
  }
  *x = px;
  *y = py;
  return 0;
}

// A value in 2.14 has 16384 for one, and times 4 gives 65536, one in 16.16. So -8192, minus one
// half, becomes -32768.
int32_t f2dot14(int16_t v) { return static_cast<int32_t>(v) * 4; }

// Reads component records until one lacks the kMore flag, decodes each component and joins it to
// the outline with its transform. Components may be composites themselves; depth limits the
// nesting and budget the total number across the whole glyph.
long getCompositeGlyphOutline(Font_Object *font, pal::Cursor *c, uint32_t ownOffset, Font_Outline *o, int32_t depth,
                              int32_t *budget) {
  if (depth >= Font_Glyf_MaxCompositeDepth) return Font_Err_CompositeLoop;
  // Starts with kMore set so that the first record is read.
  uint16_t flags = kMore;
  long err = 0;
  while (err == 0 && (flags & kMore)) {
    uint16_t glyph = 0;
    if (c->read(&flags, &glyph) != 0) return Font_Err_GlyphShort;
    int32_t arg1 = 0, arg2 = 0;
    if (flags & kArgWords) {
      uint16_t a = 0, b = 0;
      err = c->read(&a, &b);
      // Offsets are signed, while point numbers are unsigned and use the full range.
      arg1 = flags & kArgsXY ? static_cast<int16_t>(a) : a;
      arg2 = flags & kArgsXY ? static_cast<int16_t>(b) : b;
    } else {
      uint8_t a = 0, b = 0;
      err = c->read(&a, &b);
      arg1 = flags & kArgsXY ? static_cast<int8_t>(a) : a;
      arg2 = flags & kArgsXY ? static_cast<int8_t>(b) : b;
    }
    Wasp_Transform t;
    Wasp_Transform_setId(&t);
    // At most one form of scale is read, the first whose flag is set. Without any, the identity
    // set above stays.
    if (err == 0 && (flags & kScale)) {
      int16_t s = 0;
      err = c->read(&s);
      t.a = t.d = f2dot14(s);
    } else if (err == 0 && (flags & kXYScale)) {
      int16_t sx = 0, sy = 0;
      err = c->read(&sx, &sy);
      t.a = f2dot14(sx);
      t.d = f2dot14(sy);
    } else if (err == 0 && (flags & kTwoByTwo)) {
      int16_t xs = 0, s01 = 0, s10 = 0, ys = 0;
      err = c->read(&xs, &s01, &s10, &ys);
      t.a = f2dot14(xs);
      t.b = f2dot14(s01);
      t.c = f2dot14(s10);
      t.d = f2dot14(ys);
    }
    if (err != 0) return err;
    if (font->getGlyphOffset == nullptr) return Font_Err_BadState;
    uint32_t offset = 0, length = 0;
    err = font->getGlyphOffset(font, glyph, &offset, &length);
    if (err != 0) return err;
    // Catches a component that names its own glyph. Empty ones are exempt, as they can share an
    // offset with the glyph after them. Longer loops run into the depth or budget limit.
    if (length != 0 && offset == ownOffset) return Font_Err_CompositeLoop;
    // Components that fan out at every level would otherwise cost time and points without bound.
    if (--*budget < 0) return Font_Err_CompositeLoop;
    Font_Outline *component = nullptr;
    // Passing 0 as the bearing glyph keeps components from being shifted to their own side
    // bearings.
    err = decode(font, offset, length, &component, 0, depth + 1, budget);
    if (err != 0) return err;
    // An empty component such as a space adds nothing, but the records after it are still read.
    if (component == nullptr || component->code == nullptr) {
      Font_Outline_destroy(component);
      continue;
    }
    if (flags & kArgsXY) {
      t.tx = arg1;
      t.ty = arg2;
    } else {
      int32_t px = 0, py = 0, cx = 0, cy = 0;
      // The first number picks a point in what has been joined so far, the second one in the
      // component. If they lie at (300, 500) and (40, 0), the component moves by (260, 500).
      err = pointPosition(o, static_cast<uint32_t>(arg1), &px, &py);
      if (err == 0) err = pointPosition(component, static_cast<uint32_t>(arg2), &cx, &cy);
      t.tx = px - cx;
      t.ty = py - cy;
    }
    if (err == 0) {
      Font_Outline_Info have{}, adding{};
      Font_Outline_Bspline_getInfo(o, &have);
      Font_Outline_Bspline_getInfo(component, &adding);
      // Checked before the join, so the outline never grows past the limit.
      if (have.count + adding.count > Font_Glyf_MaxOutlinePoints) err = Font_Err_BadPoints;
    }
    if (err == 0) err = Font_Outline_join(o, component, &t);
    Font_Outline_destroy(component);
  }
  return err;
}

// Decodes one glyph entry, simple or composite, into a new outline the caller owns. A length of 0
// succeeds with a null outline, which callers have to expect.
long decode(Font_Object *font, uint32_t offset, uint32_t length, Font_Outline **outline, uint16_t bearingGlyph,
            int32_t depth, int32_t *budget) {
  *outline = nullptr;
  if (length == 0) return 0;
  uint8_t *bytes = nullptr;
  long err = readGlyph(font, offset, length, &bytes);
  if (err != 0) return err;
  pal::Cursor c(bytes, length, Font_Err_GlyphShort, pal::Endian::Big);
  int16_t contours = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  err = c.read(&contours, &xMin, &yMin, &xMax, &yMax);
  Font_Outline *o = nullptr;
  if (err == 0) err = Font_Outline_create(&o, Font_Outline_Bspline);
  if (err == 0) {
    err = contours < 0 ? getCompositeGlyphOutline(font, &c, offset, o, depth, budget)
                       : getSimpleGlyphOutline(&c, contours, o);
  }
  Pal_Mem_free(bytes);
  // Bit 0x0002 of the head flags says that bearings already match the outlines, so no shift is
  // made. Glyph 0 is not shifted either, because 0 means no bearing glyph.
  if (err == 0 && bearingGlyph != 0 && !(font->headFlags & 0x0002) && o->code != nullptr) {
    int32_t metrics[2] = {0, 0};
    err = Font_Object_getGlyphMetrics(font, bearingGlyph, metrics);
    int32_t scaledXMin = scaleToEm(xMin, font->unitsPerEm);
    if (err == 0 && metrics[1] != scaledXMin) {
      // The comparison is in 16384 per em and the shift in font units. With 2048 units, a bearing
      // of 960 against an xMin of 800 gives 160 * 2048 / 16384 = 20.
      int64_t dx = static_cast<int64_t>(metrics[1] - scaledXMin) * font->unitsPerEm / 16384;
      err = Font_Outline_moveHorz(o, static_cast<int32_t>(dx));
    }
  }
  if (err != 0) {
    Font_Outline_destroy(o);
    return err;
  }
  *outline = o;
  return 0;
}

}  // namespace

long Font_TrueType_getOutlineFromOffset(Font_Object *font, uint32_t offset, uint32_t length, Font_Outline **outline,
                                        uint16_t bearingGlyph) {
  // One budget serves the whole tree of components and starts afresh with each outline.
  int32_t budget = Font_Glyf_MaxComponents;
  return decode(font, offset, length, outline, bearingGlyph, 0, &budget);
}

long Font_TrueType_getOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline) {
  *outline = nullptr;
  if (font->getGlyphOffset == nullptr) return Font_Err_BadState;
  uint32_t offset = 0, length = 0;
  long err = font->getGlyphOffset(font, glyph, &offset, &length);
  if (err != 0) return err;
  // A glyph without data, such as a space, yields a finished empty outline, where decode would
  // have returned null.
  if (length == 0) {
    err = Font_Outline_create(outline, Font_Outline_Bspline);
    if (err == 0) err = Font_Outline_createDone(*outline);
    return err;
  }
  return Font_TrueType_getOutlineFromOffset(font, offset, length, outline, glyph);
}
