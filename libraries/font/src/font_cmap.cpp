// Character maps: the format registry, the lazy subtable loader and formats 0, 2, 4, 6, 12 and 9998.
// Each subtable is read whole into host-order arrays; every index taken from a table is checked.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "pal/mem.h"

namespace {

// Slots of the registry by format.
int slotOf(uint32_t format) {
  // These numbers must match the slots passed to FONT_CMAP_REGISTER below, since the loader
  // indexes the registry with the result. Format 9998 has slot 5 but no case here, so a subtable
  // in a font file that claims that format gets -1 and is refused.
  switch (format) {
    case 0: return 0;
    case 2: return 1;
    case 4: return 2;
    case 6: return 3;
    case 12: return 4;
    default: return -1;
  }
}

// The rest of a subtable after its header, in host order when swapped as 16-bit words.
long readRest(Font_Cmap_LoadContext *context, uint32_t length, uint32_t header, uint8_t **out, uint32_t *size) {
  *out = nullptr;
  *size = 0;
  // Without this check the unsigned subtraction would wrap: a length of 4 with a header of 6 would
  // ask for 4294967294 bytes.
  if (length < header) return Font_Err_ReadBeyond;
  uint32_t n = length - header;
  // One byte is requested for an empty rest, so that a null result can be read as lack of memory.
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(n > 0 ? n : 1));
  if (bytes == nullptr) return Font_Err_NoMemory;
  long err = Font_Stream_getBlock(context->stream, bytes, n);
  if (err != 0) {
    Pal_Mem_free(bytes);
    return err;
  }
  *out = bytes;
  *size = n;
  // On success the caller owns the buffer, whose bytes are still in the big-endian order of the
  // font file; on each failure *out stays null and nothing is left to free.
  return 0;
}

// Reading byte by byte gives the same value on each host and needs no alignment: 0x01 0x2C becomes
// 300.
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The shared walk of the mapping methods: every character still without a glyph is looked up.
template <class Lookup>
long mapWith(const char16_t *chars, int32_t count, uint16_t fontIndex, uint16_t *glyphs, uint16_t *fontIndices,
             int32_t *remaining, Lookup lookup) {
  // *remaining is the caller's count of zero entries in glyphs. The walk stops as soon as it
  // reaches zero, so a count set too low would leave later characters unmapped.
  for (int32_t i = 0; i < count && *remaining > 0; i++) {
    // A glyph already present is kept, so several fonts can be tried in turn over the same arrays.
    // The caller has to clear glyphs before the first of them.
    if (glyphs[i] != 0) continue;
    uint16_t g = lookup(chars[i]);
    if (g == 0) continue;
    glyphs[i] = g;
    // Only the low byte takes the font index; the high byte belongs to the caller and is
    // preserved. With font index 3, 0x1200 becomes 0x1203.
    fontIndices[i] = static_cast<uint16_t>((fontIndices[i] & 0xFF00) | (fontIndex & 0xFF));
    --*remaining;
  }
  // A character without a glyph is not an error here; the caller learns of it from *remaining.
  return 0;
}

// Null stands both for a font without a loaded subtable and for a table whose data was not set;
// the mapping methods answer either with Font_Err_BadState.
const void *dataOf(Font_Object *font) {
  auto *t = static_cast<Font_TrueType_Cmap_Table *>(font->priv[Font_Slot_Cmap]);
  return t != nullptr ? t->data : nullptr;
}

// Format 2 data.
struct SubHeader {
  uint32_t firstCode;
  uint32_t entryCount;
  int32_t idDelta;
  // Index in glyphs of the entry for firstCode, already converted from the byte offset in the
  // file.
  uint32_t start;
};
struct Format2 {
  // Subheader index for each lead byte; the file's byte offsets are divided by 8 on loading.
  uint16_t keys[256];
  uint32_t subHeaderCount;
  SubHeader *subHeaders;
  uint16_t *glyphs;
  uint32_t glyphCount;
};

// Format 4 data. The glyphs of the units below kDirectUnits (the Latin blocks) are looked up once when the
// subtable is read: text is mostly made of them, and a segment search per character was most of the cost of
// measuring it.
constexpr char16_t kDirectUnits = 0x0250;
struct Format4 {
  // Counted in segments; the file stores these values doubled, as byte sizes.
  uint32_t segCount, searchRange, rangeShift;
  uint16_t *words;  // endCode, pad, startCode, idDelta, idRangeOffset, glyphIdArray
  // Views into words, which is the one owner of the memory; they must not be freed on their own.
  const uint16_t *endCode, *startCode, *idDelta, *idRangeOffset, *glyphIds;
  uint32_t glyphCount;
  bool ordered;  // the segments ascend without overlap and the search values are those of the segment count
  uint16_t direct[kDirectUnits];
};

struct Format6 {
  uint32_t firstCode, entryCount;
  // Allocated with room for entryCount glyphs past the end of the struct, so the whole format is a
  // single block.
  uint16_t glyphs[1];
};

// Three 32-bit fields, the same 12 bytes as a group in the file. The loader relies on this to
// convert the groups in place.
struct Group {
  uint32_t start, end, glyph;
};
struct Format12 {
  // Signed, so that the search can start with an upper bound of -1 when there are no groups.
  int32_t count;
  Group groups[1];
};

// The glyph of a unit in segment i.
uint16_t glyphIn4(const Format4 *t, int64_t i, char16_t c) {
  uint32_t g;
  if (t->idRangeOffset[i] == 0) {
    // The delta works modulo 65536 through the cast at the end, which is how negative deltas are
    // stored: unit 65 with delta 65507 gives 65572, cut to glyph 36.
    g = c + t->idDelta[i];
  } else {
    // The stored offset is in bytes and counts from its own field, which lies segCount - i words
    // before glyphIds; hence the halving and the last two terms. With 3 segments, i = 1 and offset
    // 4, the first unit of the segment gets 2 + 0 + 1 - 3 = 0, the first glyph id.
    int64_t index = t->idRangeOffset[i] / 2 + (static_cast<int64_t>(c) - t->startCode[i]) + i - t->segCount;
    // The index is computed in signed 64 bits so that an offset pointing before the array shows up
    // as negative instead of wrapping.
    if (index < 0 || index >= t->glyphCount) return 0;
    g = t->glyphIds[index];
    // Zero means no glyph and must stay zero; adding the delta would turn it into some other
    // glyph.
    if (g == 0) return 0;
    g += t->idDelta[i];
  }
  return static_cast<uint16_t>(g);
}

// On such a table the search below finds, for every unit, the one segment that holds it, so a walk over the
// segments gives every unit the glyph the search would.
bool ordered4(const Format4 *t) {
  uint32_t segs = t->segCount;
  if (segs == 0) return false;
  // The largest power of two not above the segment count. For 5 segments it is 4, and the matching
  // rangeShift is 1.
  uint32_t range = 1;
  while (range * 2 <= segs) range *= 2;
  // The search takes its start and step sizes from the table, so with other values it could miss
  // segments that a plain walk would visit, and the two would disagree.
  if (t->searchRange != range || t->rangeShift != segs - range) return false;
  for (uint32_t k = 0; k < segs; k++) {
    if (t->startCode[k] > t->endCode[k]) return false;
    // Equality is refused too: a unit that ends one segment and starts the next would have two
    // possible glyphs.
    if (k > 0 && t->startCode[k] <= t->endCode[k - 1]) return false;
  }
  return true;
}

// Binary search whose step is halved each turn, starting from a power of two in a proper table.
// With 5 segments, searchRange 4 and rangeShift 1, it probes segment 3 first, or 4 if the unit
// lies above segment 3, then moves by 2 and by 1. Returns 0 when no segment holds the unit.
uint16_t lookup4(const Format4 *t, char16_t c) {
  const int64_t segs = t->segCount;
  if (segs == 0) return 0;
  int64_t a = t->searchRange;
  int64_t i = a - 1;
  // searchRange and rangeShift are used as the file gives them, so each position is tested before
  // it indexes the arrays.
  auto inRange = [segs](int64_t k) { return k >= 0 && k < segs; };
  if (!inRange(i)) return 0;
  // Moves the window to the last segments, which the power of two alone does not reach.
  if (t->endCode[i] < c) i += t->rangeShift;
  for (;;) {
    if (!inRange(i)) return 0;
    int64_t e = a / 2;
    if (c < t->startCode[i]) {
      i -= e;
    } else if (t->endCode[i] >= c) {
      break;
    } else {
      i += e;
    }
    // Since a is halved each turn, this ends the loop for whatever searchRange the file holds.
    if (a < 2) return 0;
    a = e;
  }
  return glyphIn4(t, i, c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Registry and the lazy loader.
// ---------------------------------------------------------------------------------------------------------

int Font_Cmap_register(Font_Cmap_Registry **registry) {
  // An existing registry is kept with the formats already in it, so repeated calls are harmless.
  if (*registry != nullptr) return 1;
  *registry = static_cast<Font_Cmap_Registry *>(Pal_Mem_calloc(1, sizeof(Font_Cmap_Registry)));
  // Registration reports 1 for success and 0 for failure, unlike the loading methods, where 0 is
  // success. The zeroed slots count as unregistered, because the loader tests map for null.
  return *registry != nullptr ? 1 : 0;
}

// Defines the register function of one format, which fills its slot with the map, load and destroy
// methods. Font_Cmap_register has to come first, or the function returns 0.
#define FONT_CMAP_REGISTER(n, slot)                                                             \
  int Font_Cmap_Format##n##_register(Font_Cmap_Registry **registry) {                           \
    if (registry == nullptr || *registry == nullptr) return 0;                                  \
    (*registry)->slots[slot] = {Cmap_Format##n##_mapCharsToGlyphs, Cmap_Format##n##_load,       \
                                Cmap_Format##n##_destroy};                                      \
    return 1;                                                                                   \
  }
FONT_CMAP_REGISTER(0, 0)
FONT_CMAP_REGISTER(2, 1)
FONT_CMAP_REGISTER(4, 2)
FONT_CMAP_REGISTER(6, 3)
FONT_CMAP_REGISTER(12, 4)
FONT_CMAP_REGISTER(9998, 5)
#undef FONT_CMAP_REGISTER

void Font_TrueType_Cmap_Table_destroy(Font_Object *font) {
  auto *t = static_cast<Font_TrueType_Cmap_Table *>(font->priv[Font_Slot_Cmap]);
  if (t != nullptr) {
    // The data goes first, through the format's own method, as only that knows its layout. destroy
    // is null until a loader has set it.
    if (t->destroy != nullptr) t->destroy(t->data);
    Pal_Mem_free(t);
    font->priv[Font_Slot_Cmap] = nullptr;
  }
  // Puts the lazy loader back as the mapping method, so the next mapping call reads the subtable
  // again instead of using freed data.
  font->methods.mapCharsToGlyphs = Font_TrueType_mapCharsToGlyphs;
}

// Stands in as the font's mapping method until the first call. It reads the subtable header, picks
// the format's slot, installs that slot's map method in the font, loads the data and then passes
// the same call on. Later calls go straight to the format.
long Font_TrueType_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                    uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  Font_State *state = stateOf(font);
  Font_Cmap_Registry *registry = state != nullptr ? state->cmapRegistry : nullptr;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (registry == nullptr || info == nullptr || font->stream == nullptr) return Font_Err_Unsupported;
  Font_TrueType_Cmap_Table_destroy(font);
  auto *table = static_cast<Font_TrueType_Cmap_Table *>(Pal_Mem_calloc(1, sizeof(Font_TrueType_Cmap_Table)));
  if (table == nullptr) return Font_Err_NoMemory;
  Font_Stream *s = font->stream;
  // Widened before the addition, so that two large offsets cannot wrap around in 32 bits.
  uint64_t at = static_cast<uint64_t>(info->offset[Font_Tag_cmap]) + info->cmapOffset;
  // 12 bytes cover the longest header read below, that of format 12: two 16-bit and two 32-bit
  // fields. The others use 6 of them.
  long err = Font_Stream_openFrame(font->context, s, at, 12);
  uint16_t format = 0;
  uint32_t length = 0;
  if (err == 0) err = Font_Stream_getUint16(&format, s);
  if (err == 0) {
    if (format == 0 || format == 2 || format == 4 || format == 6) {
      // The language is read just to move the stream past it; the load methods expect to start
      // right after the header.
      uint16_t l16 = 0, language = 0;
      err = Font_Stream_getUint16(&l16, s);
      if (err == 0) err = Font_Stream_getUint16(&language, s);
      length = l16;
    } else if (format == 12) {
      uint16_t reserved = 0;
      uint32_t language = 0;
      err = Font_Stream_getUint16(&reserved, s);
      if (err == 0) err = Font_Stream_getUint32(&length, s);
      if (err == 0) err = Font_Stream_getUint32(&language, s);
    } else {
      err = Font_Err_Unsupported;
    }
  }
  // The frame now spans the subtable's stated length, header included, so that the load method can
  // read the rest.
  if (err == 0) err = Font_Stream_changeFrameSize(s, length);
  int slot = slotOf(format);
  // This test must precede the next one, which would otherwise index the registry with -1.
  if (err == 0 && slot < 0) err = Font_Err_Unsupported;
  if (err == 0 && registry->slots[slot].map == nullptr) err = Font_Err_Unsupported;
  if (err == 0) {
    table->format = format;
    // Installed before loading, so from here on the font owns the table, and a failed load is
    // undone through Font_TrueType_Cmap_Table_destroy.
    font->priv[Font_Slot_Cmap] = table;
    font->methods.mapCharsToGlyphs = registry->slots[slot].map;
    table->destroy = registry->slots[slot].destroy;
    Font_Cmap_LoadContext context{table, s};
    err = registry->slots[slot].load(&context, length, table);
  }
  // The load methods copy what they need into their own memory, so mapping does not depend on the
  // frame.
  Font_Stream_closeFrame(s);
  if (err != 0) {
    // Tells whether the failure came after the table was installed. If so, the font's slot must be
    // cleared along with it; if not, the table is still a bare block.
    if (font->priv[Font_Slot_Cmap] == table) {
      Font_TrueType_Cmap_Table_destroy(font);
    } else {
      Pal_Mem_free(table);
    }
    // The loader stays in place after a failure, so a later call tries again.
    font->methods.mapCharsToGlyphs = Font_TrueType_mapCharsToGlyphs;
    return err;
  }
  // The method is now the format's own, so this does not come back to the loader.
  return font->methods.mapCharsToGlyphs(font, chars, count, fontIndex, glyphs, fontIndices, remaining);
}

// ---------------------------------------------------------------------------------------------------------
// Format 0.
// ---------------------------------------------------------------------------------------------------------

long Cmap_Format0_load(Font_Cmap_LoadContext *context, uint32_t, Font_TrueType_Cmap_Table *table) {
  // The format is a fixed array of one glyph byte for each code 0 to 255, so the length is not
  // needed.
  auto *ids = static_cast<uint8_t *>(Pal_Mem_malloc(256));
  if (ids == nullptr) return Font_Err_NoMemory;
  long err = Font_Stream_getBlock(context->stream, ids, 256);
  if (err != 0) {
    Pal_Mem_free(ids);
    return err;
  }
  // Set only after a complete read; until then data stays null.
  table->data = ids;
  return 0;
}

long Cmap_Format0_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                   uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const auto *ids = static_cast<const uint8_t *>(dataOf(font));
  if (ids == nullptr) return Font_Err_BadState;
  return mapWith(chars, count, fontIndex, glyphs, fontIndices, remaining,
                 [ids](char16_t c) -> uint16_t { return c <= 255 ? ids[c] : 0; });
}

void Cmap_Format0_destroy(void *data) { Pal_Mem_free(data); }

// ---------------------------------------------------------------------------------------------------------
// Format 2.
// ---------------------------------------------------------------------------------------------------------

long Cmap_Format2_load(Font_Cmap_LoadContext *context, uint32_t length, Font_TrueType_Cmap_Table *table) {
  uint8_t *bytes = nullptr;
  uint32_t size = 0;
  // 6 is the header already consumed by the loader: format, length and language.
  long err = readRest(context, length, 6, &bytes, &size);
  if (err != 0) return err;
  // Takes over the raw bytes, so the returns below need not free them.
  pal::MemPtr<uint8_t> hold(bytes);
  // 512 bytes hold the 256 keys of two bytes each.
  if (size < 512) return Font_Err_ReadBeyond;
  auto *t = static_cast<Format2 *>(Pal_Mem_calloc(1, sizeof(Format2)));
  if (t == nullptr) return Font_Err_NoMemory;
  uint32_t last = 0;
  for (int i = 0; i < 256; i++) {
    // A key in the file is the byte offset of an 8-byte subheader: 16 means subheader 2.
    t->keys[i] = static_cast<uint16_t>(be16(bytes + 2 * i) / 8);
    if (t->keys[i] > last) last = t->keys[i];
  }
  // The subheader count is not stored, so the highest key in use gives it. With last = 2 the glyph
  // array starts at 512 + 24 = 536.
  uint64_t arrayAt = 512 + 8ull * (last + 1);
  if (arrayAt > size) {
    Pal_Mem_free(t);
    return Font_Err_ReadBeyond;
  }
  t->subHeaderCount = last + 1;
  t->subHeaders = static_cast<SubHeader *>(Pal_Mem_malloc(sizeof(SubHeader) * t->subHeaderCount));
  t->glyphCount = static_cast<uint32_t>((size - arrayAt) / 2);
  t->glyphs = static_cast<uint16_t *>(Pal_Mem_malloc(2ull * (t->glyphCount > 0 ? t->glyphCount : 1)));
  if (t->subHeaders == nullptr || t->glyphs == nullptr) {
    // Works on a half-built object because calloc left the unset pointers null.
    Cmap_Format2_destroy(t);
    return Font_Err_NoMemory;
  }
  for (uint32_t j = 0; j < t->subHeaderCount; j++) {
    const uint8_t *p = bytes + 512 + 8 * j;
    SubHeader &h = t->subHeaders[j];
    h.firstCode = be16(p);
    h.entryCount = be16(p + 2);
    // The cast through int16_t keeps the sign: 0xFFFF becomes -1.
    h.idDelta = static_cast<int16_t>(be16(p + 4));
    uint32_t rangeOffset = be16(p + 6);
    uint32_t distance = 8 * (last - j) + 2;  // from this idRangeOffset field to the glyph index array
    // With last = 2, subheader 0 has its offset field at 518, 18 bytes before the array at 536; an
    // offset of 22 then gives start 2. An offset that would point before the array yields 0.
    h.start = rangeOffset < distance ? 0 : (rangeOffset - distance) / 2;
  }
  for (uint32_t k = 0; k < t->glyphCount; k++) t->glyphs[k] = be16(bytes + arrayAt + 2 * k);
  table->data = t;
  return 0;
}

long Cmap_Format2_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                   uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const auto *t = static_cast<const Format2 *>(dataOf(font));
  if (t == nullptr) return Font_Err_BadState;
  // A byte whose key is subheader 0 is a character of its own, read through subheader 0 like the others; a
  // byte with another key leads a two-byte code.
  return mapWith(chars, count, fontIndex, glyphs, fontIndices, remaining, [t](char16_t c) -> uint16_t {
    uint32_t lead = c <= 255 ? c : c >> 8;
    uint32_t key = t->keys[lead];
    // Refuses a single byte that is marked as a lead byte, and a two-byte code whose first byte is
    // not. So 0x8140 needs a nonzero key for 0x81, while 0x41 needs key 0.
    if ((c <= 255) != (key == 0)) return 0;
    const SubHeader &h = t->subHeaders[key];
    uint32_t low = c & 0xFF;
    // The unsigned difference wraps to a huge value when low is below firstCode, so one comparison
    // checks both ends.
    if (low - h.firstCode >= h.entryCount) return 0;
    uint64_t index = static_cast<uint64_t>(h.start) + (low - h.firstCode);
    if (index >= t->glyphCount) return 0;
    uint32_t g = t->glyphs[index];
    // Zero means no glyph, so the delta is not applied to it.
    if (g == 0) return 0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(g) + h.idDelta));
  });
}

void Cmap_Format2_destroy(void *data) {
  auto *t = static_cast<Format2 *>(data);
  // A load that fails early leaves data null, and the table's cleanup still passes it here.
  if (t == nullptr) return;
  Pal_Mem_free(t->subHeaders);
  Pal_Mem_free(t->glyphs);
  Pal_Mem_free(t);
}

// ---------------------------------------------------------------------------------------------------------
// Format 4.
// ---------------------------------------------------------------------------------------------------------

long Cmap_Format4_load(Font_Cmap_LoadContext *context, uint32_t length, Font_TrueType_Cmap_Table *table) {
  uint8_t *bytes = nullptr;
  uint32_t size = 0;
  long err = readRest(context, length, 6, &bytes, &size);
  if (err != 0) return err;
  pal::MemPtr<uint8_t> hold(bytes);
  // Four 16-bit fields come before the arrays; the third, at offset 4, is not used.
  if (size < 8) return Font_Err_ReadBeyond;
  uint32_t segCount = be16(bytes) / 2u;
  uint32_t searchRange = be16(bytes + 2) / 2u;
  uint32_t rangeShift = be16(bytes + 6) / 2u;
  uint64_t arrays = 8ull * segCount + 2;  // the four arrays and the pad word
  if (8 + arrays > size) return Font_Err_ReadBeyond;
  // All words after those four fields, the glyph ids included, are swapped into one block that the
  // pointers below divide up.
  uint32_t words = static_cast<uint32_t>((size - 8) / 2);
  auto *t = static_cast<Format4 *>(Pal_Mem_calloc(1, sizeof(Format4)));
  if (t == nullptr) return Font_Err_NoMemory;
  t->words = static_cast<uint16_t *>(Pal_Mem_malloc(2ull * (words > 0 ? words : 1)));
  if (t->words == nullptr) {
    Pal_Mem_free(t);
    return Font_Err_NoMemory;
  }
  for (uint32_t k = 0; k < words; k++) t->words[k] = be16(bytes + 8 + 2 * k);
  t->segCount = segCount;
  t->searchRange = searchRange;
  t->rangeShift = rangeShift;
  t->endCode = t->words;
  // The extra 1 skips the pad word between endCode and startCode.
  t->startCode = t->words + segCount + 1;
  t->idDelta = t->startCode + segCount;
  t->idRangeOffset = t->idDelta + segCount;
  t->glyphIds = t->idRangeOffset + segCount;
  // 16 is the 6-byte header, the four fields and the pad word. A length of 100 with 3 segments
  // leaves 100 - 16 - 24 = 60 bytes, or 30 glyph ids.
  int64_t glyphBytes = static_cast<int64_t>(length) - 16 - 8ll * segCount;
  t->glyphCount = glyphBytes > 0 ? static_cast<uint32_t>(glyphBytes / 2) : 0;
  // A length field larger than the words read cannot give more glyph ids than were read.
  uint32_t held = words - static_cast<uint32_t>(4ull * segCount + 1);
  if (t->glyphCount > held) t->glyphCount = held;
  // Has to follow the assignments above, as lookup4 reads the pointers, the search values and
  // glyphCount. Using the same search keeps the direct glyphs equal to what a lookup would give.
  for (char16_t c = 0; c < kDirectUnits; c++) t->direct[c] = lookup4(t, c);
  t->ordered = ordered4(t);
  table->data = t;
  return 0;
}

long Cmap_Format4_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                   uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const auto *t = static_cast<const Format4 *>(dataOf(font));
  if (t == nullptr) return Font_Err_BadState;
  return mapWith(chars, count, fontIndex, glyphs, fontIndices, remaining,
                 [t](char16_t c) -> uint16_t { return c < kDirectUnits ? t->direct[c] : lookup4(t, c); });
}

// Returns true when the job is finished, with *err telling how it went, and false when the caller
// must map the units some other way. On success only units inside a segment are written, so glyphs
// must have an entry for each of the 65536 units and be cleared beforehand.
bool Cmap_mapAllUnitsBySegments(Font_Object *font, uint16_t *glyphs, long *err) {
  *err = 0;
  if (font->methods.mapCharsToGlyphs == Font_TrueType_mapCharsToGlyphs) {
    // Loads the subtable as mapping every unit would have.
    char16_t unit = 0;
    // The glyph found for unit 0 is thrown away; the call is made for its loading.
    uint16_t glyph = 0, index = 0;
    int32_t remaining = 1;
    *err = Font_TrueType_mapCharsToGlyphs(font, &unit, 1, 0, &glyph, &index, &remaining);
    if (*err != 0) return true;
  }
  // The installed method identifies the format, and the cast of the data below is valid only for
  // format 4.
  if (font->methods.mapCharsToGlyphs != Cmap_Format4_mapCharsToGlyphs) return false;
  const auto *t = static_cast<const Format4 *>(dataOf(font));
  if (t == nullptr || !t->ordered) return false;
  // c is 32 bits wide because the last segment usually ends at 0xFFFF, where a 16-bit counter
  // would wrap to 0 and the loop would not end.
  for (uint32_t k = 0; k < t->segCount; k++)
    for (uint32_t c = t->startCode[k]; c <= t->endCode[k]; c++) glyphs[c] = glyphIn4(t, k, static_cast<char16_t>(c));
  return true;
}

void Cmap_Format4_destroy(void *data) {
  auto *t = static_cast<Format4 *>(data);
  if (t == nullptr) return;
  // Frees endCode, startCode and the other arrays too, as they point into this block.
  Pal_Mem_free(t->words);
  Pal_Mem_free(t);
}

// ---------------------------------------------------------------------------------------------------------
// Format 6.
// ---------------------------------------------------------------------------------------------------------

long Cmap_Format6_load(Font_Cmap_LoadContext *context, uint32_t, Font_TrueType_Cmap_Table *table) {
  // These two fields follow the common header and belong to this format alone.
  uint16_t first = 0, entries = 0;
  long err = Font_Stream_getUint16(&first, context->stream);
  if (err == 0) err = Font_Stream_getUint16(&entries, context->stream);
  if (err != 0) return err;
  auto *t = static_cast<Format6 *>(Pal_Mem_malloc(sizeof(Format6) + 2ull * entries));
  if (t == nullptr) return Font_Err_NoMemory;
  t->firstCode = first;
  t->entryCount = entries;
  err = Font_Stream_getBlock(context->stream, t->glyphs, 2ull * entries);
  if (err != 0) {
    Pal_Mem_free(t);
    return err;
  }
  // Swaps in place: be16 has read both bytes of an entry before the result is stored over them.
  for (uint32_t k = 0; k < entries; k++) t->glyphs[k] = be16(reinterpret_cast<const uint8_t *>(&t->glyphs[k]));
  table->data = t;
  return 0;
}

long Cmap_Format6_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                   uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const auto *t = static_cast<const Format6 *>(dataOf(font));
  if (t == nullptr) return Font_Err_BadState;
  return mapWith(chars, count, fontIndex, glyphs, fontIndices, remaining, [t](char16_t c) -> uint16_t {
    // A unit below firstCode wraps to a large number and fails the one test that also covers the
    // upper end.
    uint32_t k = static_cast<uint32_t>(c) - t->firstCode;
    return k < t->entryCount ? t->glyphs[k] : 0;
  });
}

void Cmap_Format6_destroy(void *data) { Pal_Mem_free(data); }

// ---------------------------------------------------------------------------------------------------------
// Format 12.
// ---------------------------------------------------------------------------------------------------------

long Cmap_Format12_load(Font_Cmap_LoadContext *context, uint32_t length, Font_TrueType_Cmap_Table *table) {
  uint32_t groups = 0;
  long err = Font_Stream_getUint32(&groups, context->stream);
  if (err != 0) return err;
  // The groups must lie within the subtable: 16 bytes of header and the count before them.
  if (length < 16 || groups > (length - 16) / 12 || groups > INT32_MAX) return Font_Err_ReadBeyond;
  // The check above bounds groups by the 16-bit-free length field, so the size follows what the
  // subtable can hold; one group more than needed is allocated.
  auto *t = static_cast<Format12 *>(Pal_Mem_malloc(sizeof(Format12) + sizeof(Group) * groups));
  if (t == nullptr) return Font_Err_NoMemory;
  t->count = static_cast<int32_t>(groups);
  err = Font_Stream_getBlock(context->stream, t->groups, 12ull * groups);
  if (err != 0) {
    Pal_Mem_free(t);
    return err;
  }
  // The block was read packed; spread it into host-order groups from the back.
  const auto *raw = reinterpret_cast<const uint8_t *>(t->groups);
  // Each group is read fully into g before it is written over its own 12 bytes, so group 2 uses
  // bytes 24 to 35 for both. The loop form lets the unsigned k stop after 0 and does nothing for
  // an empty table.
  for (uint32_t k = groups; k-- > 0;) {
    Group g{be32(raw + 12 * k), be32(raw + 12 * k + 4), be32(raw + 12 * k + 8)};
    t->groups[k] = g;
  }
  table->data = t;
  return 0;
}

long Cmap_Format12_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                    uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const auto *t = static_cast<const Format12 *>(dataOf(font));
  if (t == nullptr) return Font_Err_BadState;
  return mapWith(chars, count, fontIndex, glyphs, fontIndices, remaining, [t](char16_t c) -> uint16_t {
    // The search depends on groups that ascend without overlap. Units are looked up singly as
    // 16-bit values, so groups that start above 0xFFFF are not matched.
    int32_t lo = 0, hi = t->count - 1;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      const Group &g = t->groups[mid];
      if (c < g.start) {
        hi = mid - 1;
      } else if (c <= g.end) {
        // Glyphs run in step with the units: in a group from 0x20 with first glyph 3, unit 0x41
        // gets 65 + 3 - 32 = 36.
        return static_cast<uint16_t>(c + g.glyph - g.start);
      } else {
        lo = mid + 1;
      }
    }
    return 0;
  });
}

void Cmap_Format12_destroy(void *data) { Pal_Mem_free(data); }

// ---------------------------------------------------------------------------------------------------------
// Format 9998: the engine's symbol-range array.
// ---------------------------------------------------------------------------------------------------------

Cmap_Format9998_Data *Cmap_Format9998_setEncArray(const uint16_t *array, int32_t count, int32_t n) {
  // The array holds count glyphs for the codes from 0, followed by n glyphs for the codes from
  // 0xF000. The result is a new block that the caller owns.
  if (array == nullptr || count < 0 || n < 0) return nullptr;
  auto glyphOf = [array, count, n](int32_t j) -> uint16_t {
    uint16_t g = array[j];
    // An empty low code borrows the glyph of the matching symbol code, so a glyph stored just for
    // 0xF041 is also found under 0x41.
    return g == 0 && j < n ? array[count + j] : g;
  };
  uint32_t pairs = 0;
  // Counts by the same rule as the filling loops below, so the block has exactly the room they
  // need.
  for (int32_t j = 0; j < count; j++) pairs += glyphOf(j) != 0;
  for (int32_t j = 0; j < n; j++) pairs += array[count + j] != 0;
  auto *d = static_cast<Cmap_Format9998_Data *>(
      Pal_Mem_malloc(sizeof(Cmap_Format9998_Data) + sizeof(Cmap_Format9998_Pair) * (pairs > 0 ? pairs - 1 : 0)));
  if (d == nullptr) return nullptr;
  uint32_t k = 0;
  for (int32_t j = 0; j < count; j++) {
    uint16_t g = glyphOf(j);
    if (g != 0) d->pairs[k++] = {static_cast<uint16_t>(j), g};
  }
  for (int32_t j = 0; j < n; j++) {
    uint16_t g = array[count + j];
    // j - 4096 cut to 16 bits is 0xF000 + j: 0 gives 0xF000 and 0x41 gives 0xF041. These codes
    // follow the low ones, which keeps the pairs ascending for the binary search as long as count
    // is at most 0xF000 and n at most 4096.
    if (g != 0) d->pairs[k++] = {static_cast<uint16_t>(j - 4096), g};
  }
  d->count = pairs;
  return d;
}

long Cmap_Format9998_load(Font_Cmap_LoadContext *, uint32_t, Font_TrueType_Cmap_Table *table) {
  // Here data is an input: the caller must have placed an array of 512 glyphs in it before
  // loading.
  if (table->data == nullptr) return Font_Err_BadState;
  Cmap_Format9998_Data *pairs = Cmap_Format9998_setEncArray(static_cast<const uint16_t *>(table->data), 256, 256);
  if (pairs == nullptr) return Font_Err_NoMemory;
  // Replaces the caller's array by the pairs without freeing it. If building the pairs failed, the
  // table is left as it was.
  table->data = pairs;
  table->format = 9998;
  // Set here along with the format, so a caller that does not come through the lazy loader still
  // gets a table that can be destroyed.
  table->destroy = Cmap_Format9998_destroy;
  return 0;
}

long Cmap_Format9998_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                      uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining) {
  const auto *t = static_cast<const Cmap_Format9998_Data *>(dataOf(font));
  if (t == nullptr) return Font_Err_BadState;
  return mapWith(chars, count, fontIndex, glyphs, fontIndices, remaining, [t](char16_t c) -> uint16_t {
    // Signed 64-bit bounds let an empty list start with hi = -1 and skip the loop.
    int64_t lo = 0, hi = static_cast<int64_t>(t->count) - 1;
    while (lo <= hi) {
      int64_t mid = (lo + hi) / 2;
      uint16_t code = t->pairs[mid].code;
      if (code < c) {
        lo = mid + 1;
      } else if (code > c) {
        hi = mid - 1;
      } else {
        return t->pairs[mid].glyph;
      }
    }
    return 0;
  });
}

void Cmap_Format9998_destroy(void *data) { Pal_Mem_free(data); }
