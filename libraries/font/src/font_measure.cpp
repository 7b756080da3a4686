// Measuring text: width calculation in the font state's scratch buffer, measuring against a width limit in
// growing prefixes, bounding boxes, caret positions and the size and vertical-text helpers.
#include "font/font_measure.h"

#include <cstring>

#include "font/font_errors.h"
#include "font/font_handle.h"
#include "font/font_shaper.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "pal/mem.h"
#include "text/utf8.h"
#include "wasp/transform.h"

namespace {

// ---------------------------------------------------------------------------------------------------------
// Character tables.
// ---------------------------------------------------------------------------------------------------------

struct ClassRange {
  // The last code is inclusive, so a range covers the codes after the previous entry's last code
  // up to this one.
  char16_t last;
  // Each class is a single bit, so that assignRun can test it against the low byte of a font's
  // flags.
  uint8_t cls;
};
// Consecutive ranges by their last code; the first starts at U+0000.
constexpr ClassRange kClasses[] = {
    {0x001F, 4}, {0x007F, 1}, {0x00A0, 4}, {0x00A1, 8}, {0x00A3, 4}, {0x00A4, 8}, {0x00A6, 4}, {0x00A8, 8}, {0x00A9, 4},
    {0x00AA, 8}, {0x00AC, 4}, {0x00AD, 8}, {0x00AE, 4}, {0x00B4, 8}, {0x00B5, 4}, {0x00BA, 8}, {0x00BB, 4}, {0x00BF, 8},
    {0x00D6, 4}, {0x00D7, 8}, {0x00F6, 4}, {0x00F7, 8}, {0x00FF, 4}, {0x0101, 8}, {0x0112, 4}, {0x0113, 8}, {0x011A, 4},
    {0x011B, 8}, {0x012A, 4}, {0x012B, 8}, {0x0143, 4}, {0x0144, 8}, {0x0147, 4}, {0x0148, 8}, {0x014C, 4}, {0x014D, 8},
    {0x016A, 4}, {0x016B, 8}, {0x0191, 4}, {0x0192, 8}, {0x01F9, 4}, {0x01FF, 8}, {0x0250, 4}, {0x0251, 8}, {0x0260, 4},
    {0x0261, 8}, {0x02AF, 4}, {0x03CF, 8}, {0x03FF, 4}, {0x04FF, 8}, {0x1DFF, 4}, {0x1EFF, 8}, {0x1FFF, 4}, {0x27BF, 8},
    {0x2FFF, 4}, {0x319F, 2}, {0x31FF, 4}, {0x9FFF, 2}, {0xABFF, 4}, {0xD7A3, 2}, {0xDFFF, 4}, {0xF700, 8}, {0xF704, 4},
    {0xF709, 8}, {0xF70E, 4}, {0xF70F, 8}, {0xF710, 4}, {0xF711, 8}, {0xF712, 4}, {0xF8FF, 8}, {0xFAFF, 2}, {0xFDFF, 8},
    {0xFE1F, 4}, {0xFE6F, 2}, {0xFEFE, 8}, {0xFEFF, 4}, {0xFFEF, 2}, {0xFFFF, 4},
};

// These characters get 0 from emHeightOnRotation and keep the advance their font gave them, in
// each of the vertical modes. The list is binary searched, so new codes must go in ascending
// order.
constexpr char16_t kAlwaysInFlow[] = {0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F, 0x3010, 0x3011,
                                      0x3013, 0x3014, 0x3015, 0x3016, 0x3017, 0x3018, 0x3019, 0x301A, 0x301B, 0xFF08,
                                      0xFF09, 0xFF1D, 0xFF3B, 0xFF3D, 0xFF3F, 0xFF5B, 0xFF5C, 0xFF5D, 0xFF5E, 0xFFE3};
// Under Font_Flag_Vertical3 or Font_Flag_Vertical4 these take a full em; in the other vertical
// modes they keep their advance. This list must stay in ascending order too.
constexpr char16_t kSometimesInFlow[] = {0x301C, 0x301D, 0x301E, 0x301F, 0x3030, 0xFF1A, 0xFF5F,
                                         0xFF60, 0xFFE8, 0xFFE9, 0xFFEA, 0xFFEB, 0xFFEC};

// Finds the first entry not below c by halving [lo, hi), then checks whether it equals c. A code
// above the whole list leaves lo at N, which has to be ruled out before list[lo] is read.
template <size_t N>
bool inSorted(const char16_t (&list)[N], char16_t c) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (list[mid] < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < N && list[lo] == c;
}

// The class table puts these codes in class 2 along with the ideographs, so the rotation tests
// have to exclude them separately.
bool isHalfwidth(char16_t c) { return c >= 0xFF61 && c <= 0xFFDC; }

constexpr char16_t kNoBreakSpace = 0x00A0;
// Symbol fonts answer the byte codes at the private-use codes from U+F000.
constexpr char16_t kSymbolSpace = 0xF020, kSymbolNoBreakSpace = 0xF0A0;

#include "../data/symbol_subst.inc"
#include "pal/saturate.h"

// A view of one static table. The rows have to ascend by their from code, because substitute
// searches them by halving.
struct SubstTable {
  const Font_SubstRow *rows;
  size_t count;
};

// Returns 0 when the table has no row for c, which assignFonts takes as leaving the character
// alone.
char16_t substitute(const SubstTable &t, char16_t c) {
  size_t lo = 0, hi = t.count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (t.rows[mid].from < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < t.count && t.rows[lo].from == c ? t.rows[lo].to : 0;
}

// Expects the low six bits of the handle's flags. Zero, and a value that is not exactly one of the
// cases, such as two bits set together, gets the symbol table.
SubstTable tableFor(uint32_t symbolClass) {
  switch (symbolClass) {
    case 1:
      return {kDingbatsRows, sizeof(kDingbatsRows) / sizeof(kDingbatsRows[0])};
    case 4:
      return {kWingdingsRows, sizeof(kWingdingsRows) / sizeof(kWingdingsRows[0])};
    case 8:
      return {kWingdings2Rows, sizeof(kWingdings2Rows) / sizeof(kWingdings2Rows[0])};
    case 0x10:
      return {kWingdings3Rows, sizeof(kWingdings3Rows) / sizeof(kWingdings3Rows[0])};
    case 0x20:
      return {kDingbatsRows, sizeof(kDingbatsRows) / sizeof(kDingbatsRows[0])};  // Monotype Sorts
    default:
      return {kSymbolRows, sizeof(kSymbolRows) / sizeof(kSymbolRows[0])};
  }
}

// ---------------------------------------------------------------------------------------------------------
// The work arrays.
// ---------------------------------------------------------------------------------------------------------

constexpr int kArrays = 9;  // the eight of width calculation and a zero font-index array for metric aliases

// Views into the state's scratch buffer, which the state owns. They go stale when the buffer is
// grown or freed. Entry i of each array belongs to the same output position.
struct Work {
  char16_t *chars;
  uint16_t *glyphs;
  // The glyphs before substitution, written only when Font_Flag_NoSubstitution is clear.
  uint16_t *original;
  int16_t *bearings;
  uint16_t *advances;
  int16_t *offsetsA;
  int16_t *offsetsB;
  // The low byte is the index of the handle's font that supplied the glyph; readers mask with
  // 0xFF.
  uint16_t *fontIndices;
  uint16_t *zeros;
  // The number of output entries, which differs from the text length when the shaper returns more
  // or fewer.
  int32_t count;
  // Bit k is set once font k has mapped at least one character.
  uint32_t used;
};

// Lays the nine arrays end to end at a stride of length entries, growing the buffer only when it
// is too small. The size is rounded up to 128 bytes: length 10 needs 10 * 2 * 9 = 180 bytes and
// gets 256. Existing contents are not kept in place, since a new length moves every array but the
// first, so the caller has to fill them again.
long ensureScratch(Font_State *state, int64_t length, Work *w) {
  // Bounds the byte count to what fits in 32 bits; negative lengths are refused here as well.
  if (length < 0 || length > INT32_MAX / (2 * kArrays)) return Font_Err_NoMemory;
  // A zero length is sized as one entry, so the buffer is still allocated.
  uint64_t bytes = (static_cast<uint64_t>(length > 0 ? length : 1) * 2 * kArrays + 127) / 128 * 128;
  if (bytes > state->scratchSize) {
    void *grown = Pal_Mem_realloc(state->scratch, bytes);
    if (grown == nullptr) {
      // A failed realloc leaves the old block allocated. It is released and the state reset, so
      // that the next calculation starts from an empty buffer.
      Pal_Mem_free(state->scratch);
      state->scratch = nullptr;
      state->scratchSize = 0;
      return Font_Err_NoMemory;
    }
    state->scratch = grown;
    state->scratchSize = bytes;
  }
  auto *base = static_cast<uint16_t *>(state->scratch);
  size_t h = static_cast<size_t>(length);
  w->chars = reinterpret_cast<char16_t *>(base);
  w->glyphs = base + h;
  w->original = base + 2 * h;
  w->bearings = reinterpret_cast<int16_t *>(base + 3 * h);
  w->advances = base + 4 * h;
  w->offsetsA = reinterpret_cast<int16_t *>(base + 5 * h);
  w->offsetsB = reinterpret_cast<int16_t *>(base + 6 * h);
  w->fontIndices = base + 7 * h;
  w->zeros = base + 8 * h;
  return 0;
}

// May return null, as an entry of the handle can be empty or have no font loaded; callers have to
// check.
Font_Object *fontAt(const Font_Handle *h, int32_t i) { return h->fonts[i] != nullptr ? h->fonts[i]->font : nullptr; }

// Walks down the base chain to the first font that can map characters, and gives null if none can.
Font_Object *mapperOf(Font_Object *f) {
  while (f != nullptr && f->methods.mapCharsToGlyphs == nullptr) f = f->base;
  return f;
}

// Offers a run's unmapped characters to the handle's fonts.
long assignRun(Font_Handle *h, Work *w, int32_t start, int32_t end, uint8_t cls) {
  int32_t remaining = 0;
  // Only glyph 0 counts as unmapped. Entries marked 0xFFFF are hidden characters and are not
  // offered to the fonts.
  for (int32_t i = start; i < end; i++) remaining += w->glyphs[i] == 0;
  bool classes = (h->flags & Font_Handle_Classes) != 0;
  // With classes, the first pass asks the found fonts that cover the run's class and the second
  // the fallback fonts. Without classes, a single pass asks every font in order. Both stop as soon
  // as nothing remains unmapped.
  for (int pass = 0; pass < (classes ? 2 : 1) && remaining > 0; pass++) {
    for (int32_t k = 0; k < h->count && remaining > 0; k++) {
      uint16_t fl = h->fontFlags[k];
      if (classes) {
        bool hasClass = (fl & 0xFF & cls) != 0;
        // Fonts from foundCount on count as fallbacks even without the flag.
        bool fallback = (fl & Font_FontFlag_Fallback) != 0 || k >= h->foundCount;
        if (pass == 0 && !(k < h->foundCount && hasClass)) continue;
        // Leaves out the fonts that the first pass has already asked.
        if (pass == 1 && (!fallback || (k < h->foundCount && hasClass))) continue;
      }
      Font_Object *f = mapperOf(fontAt(h, k));
      if (f == nullptr) continue;
      int32_t before = remaining;
      // The font gets the handle's index k even when one of its bases does the mapping, so that
      // later steps look up the font itself and not the base.
      long err = f->methods.mapCharsToGlyphs(f, w->chars + start, end - start, static_cast<uint16_t>(k),
                                             w->glyphs + start, w->fontIndices + start, &remaining);
      if (err != 0) return err;
      // A drop in the remaining count is the sign that this font supplied something; fonts without
      // their bit are skipped by substitution, kerning and the height calculation.
      if (remaining < before) w->used |= 1u << k;
    }
  }
  return 0;
}

// Gives each character a font and a glyph, run by run. Each run gets up to three attempts: as
// written, with the symbol table's replacements, and with no-break spaces turned into spaces.
// Later attempts only concern glyphs still at 0, so earlier matches stand. Replacements are
// written into the work characters and stay there even if no font maps them.
long assignFonts(Font_Handle *h, Work *w) {
  bool classes = (h->flags & Font_Handle_Classes) != 0;
  SubstTable table = tableFor(h->flags & 0x3F);
  for (int32_t start = 0; start < w->count;) {
    int32_t end = start + 1;
    uint8_t cls = Font_characterClass(w->chars[start]);
    if (classes) {
      while (end < w->count && Font_characterClass(w->chars[end]) == cls) end++;
    } else {
      // Without classes the whole text is one run, and assignRun ignores the class of its first
      // character.
      end = w->count;
    }
    long err = assignRun(h, w, start, end, cls);
    if (err != 0) return err;
    bool replaced = false;
    for (int32_t i = start; i < end; i++) {
      if (w->glyphs[i] != 0) continue;
      char16_t to = substitute(table, w->chars[i]);
      if (to != 0) {
        w->chars[i] = to;
        replaced = true;
      }
    }
    if (replaced) {
      // The second attempt goes through all the fonts again, since another font than before may
      // hold the replacement.
      err = assignRun(h, w, start, end, cls);
      if (err != 0) return err;
    }
    // A no-break space that no font maps is shown as the space it is: symbol fonts, for one, map the space
    // and not the no-break space (in their private-use codes too), which would otherwise be lost.
    bool spaces = false;
    for (int32_t i = start; i < end; i++) {
      if (w->glyphs[i] != 0) continue;
      if (w->chars[i] == kNoBreakSpace) {
        w->chars[i] = u' ';
      } else if (w->chars[i] == kSymbolNoBreakSpace) {
        w->chars[i] = kSymbolSpace;
      } else {
        continue;
      }
      spaces = true;
    }
    if (spaces) {
      err = assignRun(h, w, start, end, cls);
      if (err != 0) return err;
    }
    start = end;
  }
  return 0;
}

// Zeroes the work arrays over n entries.
void clearWork(Work *w, int32_t n) {
  size_t bytes = sizeof(uint16_t) * static_cast<size_t>(n);
  memset(w->glyphs, 0, bytes);
  memset(w->fontIndices, 0, bytes);
  memset(w->bearings, 0, bytes);
  memset(w->advances, 0, bytes);
  memset(w->offsetsA, 0, bytes);
  memset(w->offsetsB, 0, bytes);
  memset(w->zeros, 0, bytes);
}

bool isCollapsible(char16_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Returns 1 if the character takes a full em along the line in vertical text. U+4E00 is class 2
// and does; U+300C is in the always list and does not; U+301C does only under Font_Flag_Vertical3
// or Font_Flag_Vertical4. Font_Flag_VerticalModifier turns the em off for ideographs in those two
// modes, but not for the sometimes list.
int emHeightOnRotation(char16_t c, uint32_t flags) {
  if (inSorted(kAlwaysInFlow, c)) return 0;
  bool eastAsian = Font_characterClass(c) == 2 && !inSorted(kSometimesInFlow, c) && !isHalfwidth(c);
  if (flags & (Font_Flag_Vertical3 | Font_Flag_Vertical4)) {
    if (inSorted(kSometimesInFlow, c)) return 1;
    return eastAsian && !(flags & Font_Flag_VerticalModifier) ? 1 : 0;
  }
  return eastAsian ? 1 : 0;
}

}  // namespace

// Kerning needs a pair, so a single glyph is not kerned, and neither is text in the two vertical
// modes tested here.
bool Font_kerns(uint32_t flags, int32_t count) {
  return (flags & Font_Flag_Kerning) && !(flags & (Font_Flag_Vertical3 | Font_Flag_Vertical4)) && count > 1;
}

// Lets each used font adjust the advances of its own glyphs in place; it finds them by comparing
// fontIndices with the index k passed to it. Stops at the first error, with the earlier fonts'
// adjustments already made.
long Font_applyKerning(Font_Handle *h, uint32_t flags, uint32_t used, const uint16_t *glyphs,
                       const uint16_t *fontIndices, int32_t count, uint16_t *adjustments) {
  if (!Font_kerns(flags, count)) return 0;
  for (int32_t k = 0; k < h->count; k++) {
    Font_Object *f = fontAt(h, k);
    if (!(used & (1u << k)) || f == nullptr || f->methods.applyKerns == nullptr) continue;
    long err = f->methods.applyKerns(f, glyphs, count, static_cast<uint16_t>(k), fontIndices, adjustments);
    if (err != 0) return err;
  }
  return 0;
}

namespace {

// Fills the work arrays for the given text in a fixed order: shaping, normalising, font
// assignment, glyph substitution, widths and positions, hidden glyphs, vertical advances, kerning,
// fixed spaces. Each step reads what the earlier ones wrote. Advances come out in 1/16384 em. The
// arrays lie in the state's shared buffer, so the next calculation on the same state overwrites
// them.
long calculate(Font_Handle *h, uint32_t flags, const char16_t *text, int32_t length, Work *w) {
  Font_State *state = h->state;
  Font_Object *first = h->count > 0 ? fontAt(h, 0) : nullptr;
  // Document-embedded and forged first fonts take the text as it is.
  const Shaper_Block *shaper = nullptr;
  if (state->shaperRegistry != nullptr &&
      !(first != nullptr && (first->kind == Font_Kind_Embedded || first->kind == Font_Kind_Forge)))
    shaper = Shaper_getBlock(state->shaperRegistry, text, length);
  int32_t capacity = length;
  long err = ensureScratch(state, capacity, w);
  if (err != 0) return err;
  for (;;) {
    // Cleared on every attempt, because growing moves the arrays and a shaper run that lacked room
    // may have left entries behind.
    clearWork(w, capacity);
    if (shaper == nullptr) {
      memcpy(w->chars, text, sizeof(char16_t) * static_cast<size_t>(length));
      break;
    }
    // Set afresh for every attempt, since the shaper receives it by pointer.
    int32_t glyphCount = length;
    int32_t answer = shaper->reorder(shaper, text, w->chars, w->glyphs, length, &glyphCount, w->fontIndices, capacity);
    // The answer is the number of entries wanted. If it fits it becomes the count, while the
    // arrays keep the wider stride they were laid out with.
    if (answer <= capacity) {
      capacity = answer;
      break;
    }
    // The shaper needs more room than it had: grow the buffers and let it run again.
    capacity = answer;
    err = ensureScratch(state, capacity, w);
    if (err != 0) return err;
  }
  w->count = capacity;
  w->used = 0;
  length = capacity;
  // An embedded first font with a translator value takes its codes untouched, so neither hyphens
  // nor spaces may be rewritten for it.
  bool normalise = !(first != nullptr && first->kind == Font_Kind_Embedded && first->translatorValue != 0);
  if (normalise) {
    bool inRun = false;
    for (int32_t i = 0; i < length; i++) {
      char16_t c = w->chars[i];
      // The non-breaking hyphen is looked up as a plain hyphen.
      if (c == 0x2011) w->chars[i] = '-';
      // Joiners and direction marks are hidden: 0xFFFF keeps them from being offered to the fonts,
      // while their place in the arrays is kept so that indices do not shift.
      if (c >= 0x200C && c <= 0x200F) w->glyphs[i] = 0xFFFF;
      // The first white space of a run becomes a space and the rest are hidden. For a, tab,
      // newline, b the result is a, space, hidden, b: still four entries.
      if (flags & Font_Flag_CollapseSpace) {
        if (isCollapsible(c)) {
          if (inRun) {
            w->glyphs[i] = 0xFFFF;
          } else {
            w->chars[i] = ' ';
          }
          inRun = true;
        } else {
          inRun = false;
        }
      }
    }
  }
  err = assignFonts(h, w);
  if (err != 0) return err;
  if (!(flags & Font_Flag_NoSubstitution)) {
    // Has to be saved before the fonts' substitutions overwrite the glyphs in place.
    memcpy(w->original, w->glyphs, sizeof(uint16_t) * static_cast<size_t>(length));
    for (int32_t k = 0; k < h->count; k++) {
      Font_Object *f = fontAt(h, k);
      if (!(w->used & (1u << k)) || f == nullptr || f->methods.glyphSubst == nullptr) continue;
      err = f->methods.glyphSubst(f, static_cast<uint16_t>(k), w->chars, w->glyphs, w->fontIndices, w->count);
      if (err != 0) return err;
    }
  }
  Font_MeasureContext measure{h, w->used};
  if (h->extra != nullptr && fontWithWidths(h->extra) != nullptr) {
    Font_Object *x = fontWithWidths(h->extra);
    // Here the character codes stand in for glyph indices. The zero array makes every entry belong
    // to font index 0, whichever font was really assigned. This path also leaves out glyph
    // positioning and the right-to-left class check below.
    err = x->methods.getWidths(x, reinterpret_cast<const uint16_t *>(w->chars), w->count, 0, w->zeros, w->bearings,
                               w->advances, &measure);
    if (err != 0) return err;
  } else {
    for (int32_t k = 0; k < h->count; k++) {
      Font_Object *f = fontAt(h, k);
      // Unmapped characters keep font index 0: the first font measures its missing glyph for them.
      if (!(w->used & (1u << k)) && k != 0) continue;
      Font_Object *wf = fontWithWidths(f);
      if (wf == nullptr) continue;
      err = wf->methods.getWidths(wf, w->glyphs, w->count, static_cast<uint16_t>(k), w->fontIndices, w->bearings,
                                  w->advances, &measure);
      if (err != 0) return err;
      // Positioning works on the advances just written, so it has to follow getWidths for the same
      // font.
      if (f->methods.glyphPosition != nullptr) {
        err = f->methods.glyphPosition(f, static_cast<uint16_t>(k), (flags & Font_Flag_RightToLeft) != 0, w->chars,
                                       w->glyphs, w->fontIndices, w->advances, w->offsetsA, w->offsetsB, w->count);
        if (err != 0) return err;
      }
      if ((flags & Font_Flag_RightToLeft) && f->methods.findGlyphClass != nullptr) {
        for (int32_t i = 0; i < w->count; i++) {
          // Hidden entries have no real glyph to look up, and other fonts' glyphs are handled when
          // their own turn comes.
          if ((w->fontIndices[i] & 0xFF) != k || w->glyphs[i] == 0xFFFF) continue;
          int32_t cls = 0;
          err = f->methods.findGlyphClass(f, w->glyphs[i], &cls);
          if (err != 0) return err;
          // In right-to-left text, glyphs of this class take no room of their own.
          if (cls == 3) w->advances[i] = 0;
        }
      }
    }
  }
  // Runs after all the fonts, since their width and position methods are given the hidden entries
  // too and may have set values for them.
  for (int32_t i = 0; i < w->count; i++) {
    if (w->glyphs[i] != 0xFFFF) continue;
    w->advances[i] = 0;
    w->bearings[i] = 0;
  }
  if (flags & Font_Flag_VerticalAny) {
    for (int32_t i = 0; i < w->count; i++) {
      Font_Object *f = fontAt(h, w->fontIndices[i] & 0xFF);
      if (emHeightOnRotation(w->chars[i], flags)) {
        // One full em. Bearings and offsets are cleared below because they belong to the
        // horizontal advance being replaced.
        w->advances[i] = 16384;
      } else if ((flags & (Font_Flag_Vertical3 | Font_Flag_Vertical4)) && !inSorted(kAlwaysInFlow, w->chars[i]) &&
                 f != nullptr) {
        // The others take their font's height: an ascent of 14000 and a descent of -3000 give
        // 17000. The clamp keeps the result within the unsigned 16-bit advance.
        w->advances[i] = clampU16(static_cast<int64_t>(f->ascent) - f->descent);
      } else {
        continue;
      }
      w->bearings[i] = 0;
      w->offsetsA[i] = 0;
      w->offsetsB[i] = 0;
    }
  }
  err = Font_applyKerning(h, flags, w->used, w->glyphs, w->fontIndices, w->count, w->advances);
  if (err != 0) return err;
  // Comes after kerning so that these spaces are exactly half an em, 8192 units, whatever the
  // kerning did.
  if ((flags & Font_Flag_FixedMetrics) && (flags & Font_Flag_HalfEmSpaces)) {
    for (int32_t i = 0; i < w->count; i++)
      if (w->chars[i] == 0x20 || w->chars[i] == 0xA0) w->advances[i] = 8192;
  }
  return 0;
}

// In 64 bits: a size near the largest length must not overflow on its way to the scale.
int32_t scaleOf(int32_t size) { return static_cast<int32_t>((int64_t{size} + 9) / 18); }

// Converts 1/16384 em to 16.16 inches. One em at 12 points is 16384 * 43691 / 65536 = 10922, a
// sixth of an inch. Results outside 32 bits are clamped.
int32_t toInches(int64_t units, int32_t scale) {
  int64_t v = units * scale / 65536;
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The width limit in font units.
int64_t limitUnits(const Font_Handle *h, int64_t limit, int32_t scale) {
  if (scale <= 0) return INT64_MAX;
  int32_t a = h->transform.a;
  // The width is later multiplied by the transform's horizontal factor, so the limit is divided by
  // it first.
  if (a != 65536 && a != 0) limit = (limit * 65536 + a / 2) / a;
  int64_t q = limit * 16384;
  int64_t ceil = q >= 0 ? (q + scale - 1) / scale : q / scale;
  return ceil * 4;
}

// Guesses how many characters are worth calculating for the limit: as many average characters as
// fit, a quarter more, at least 50 and at most the text. At 12 points, with an average width of
// 8192 and a limit of ten inches, 120 fit and 150 are tried. It is only a starting point; the
// callers extend the prefix if it turns out too short.
int32_t estimate(const Font_Handle *h, int32_t size, int32_t limit, int32_t length) {
  const Font_Object *f = h->count > 0 ? fontAt(h, 0) : nullptr;
  if (limit == Font_NoLimit || length <= 50 || f == nullptr || f->averageWidth <= 0 || size <= 0 || f->unitsPerEm == 0)
    return length;
  // The average width is in the font's own units: in 1/16384 em it compares with the limit.
  int64_t average = static_cast<int64_t>(f->averageWidth) * 16384 / f->unitsPerEm;
  if (average <= 0) return length;
  int64_t e = static_cast<int64_t>(limit) * 0x120000 / (average * size);
  int64_t n = e + e / 4;
  if (n < 50) n = 50;
  return n < length ? static_cast<int32_t>(n) : length;
}

// Letter spacing is either a percentage of each advance or a length in font units, as percent
// says. Word spacing is a length in both cases.
struct Spacing {
  int64_t letter, word;
  bool percent;
};

// Spacing given as a length is brought to font units, so that it can be added to advances before
// scaling. With allowPercent off, letter spacing is taken as a length even for fixed metrics.
Spacing spacingOf(uint32_t flags, int32_t letterSpacing, int32_t wordSpacing, int32_t scale, bool allowPercent) {
  Spacing s{};
  s.percent = allowPercent && (flags & Font_Flag_FixedMetrics);
  s.letter = s.percent ? letterSpacing : (scale > 0 ? static_cast<int64_t>(letterSpacing) * 65536 / scale : 0);
  s.word = scale > 0 ? static_cast<int64_t>(wordSpacing) * 65536 / scale : 0;
  return s;
}

int64_t stepOf(const Work &w, int32_t i, const Spacing &s) {
  int64_t adv = w.advances[i];
  // A 10 percent spacing turns an advance of 8000 into 8800.
  int64_t step = s.percent ? adv + adv * s.letter / 100 : adv + s.letter;
  // Word spacing applies to U+0020 only. White space that was collapsed into a space gets it as
  // well, because the work characters are tested here.
  if (w.chars[i] == ' ') step += s.word;
  return step;
}

// The caller has to hold the state's lock, as the work arrays are read long after they are
// calculated. Calculates a prefix, adds up its steps until the limit is passed and, if it never
// is, tries again with a longer prefix. The box is then built from the sum and from the metrics of
// the fonts used. On an error neither output is written.
long measureLocked(Font_Handle *h, int32_t size, uint32_t flags, const Font_Decoration *decoration, int32_t maxWidth,
                   const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing, int32_t *fitCount,
                   Font_Box *box) {
  int32_t scale = scaleOf(size);
  int32_t n = estimate(h, size, maxWidth, length);
  int64_t limit = maxWidth == Font_NoLimit ? INT64_MAX : limitUnits(h, maxWidth, scale);
  Spacing s = spacingOf(flags, letterSpacing, wordSpacing, scale, true);
  Work w{};
  int64_t sum = 0;
  int32_t fit = 0;
  for (;;) {
    long err = calculate(h, flags, text, n, &w);
    // Each round measures the prefix from its start, so the sum is reset and nothing is carried
    // over from the shorter one.
    if (err != 0) return err;
    sum = 0;
    fit = w.count;
    bool over = false;
    for (int32_t i = 0; i < w.count; i++) {
      // Entries without an advance get neither letter nor word spacing and cannot end the fit.
      if (w.advances[i] == 0) continue;
      int64_t next = sum + stepOf(w, i, s);
      // Reaching the limit exactly still fits. The entry that passes it is left out of the sum,
      // and its index is the number that fit.
      if (next > limit) {
        fit = i;
        over = true;
        break;
      }
      sum = next;
    }
    if (over || n >= length) break;
    // The prefix doubles, capped at the text: 150 out of 1000 characters goes to 300, 600 and then
    // 1000. The product is compared in 64 bits so that it cannot overflow.
    n = static_cast<int32_t>(static_cast<int64_t>(n) * 2 < length ? n * 2 : length);
  }
  int32_t ascent = INT32_MIN, descent = INT32_MAX;
  for (int32_t k = 0; k < h->count; k++) {
    Font_Object *f = fontAt(h, k);
    // The mask covers the whole calculated prefix, so a font used only beyond the fitting
    // characters still counts towards the height.
    if (f == nullptr || !(w.used & (1u << k))) continue;
    int32_t a = 0, d = 0;
    Font_getAdjustedMetrics(f, flags, &a, &d);
    if (a > ascent) ascent = a;
    if (d < descent) descent = d;
  }
  Font_Object *first = h->count > 0 ? fontAt(h, 0) : nullptr;
  // If no font mapped anything, the first font sets the height, as it also supplies the missing
  // glyph. Without a first font the height is zero.
  if (ascent == INT32_MIN && first != nullptr) Font_getAdjustedMetrics(first, flags, &ascent, &descent);
  if (ascent == INT32_MIN) ascent = descent = 0;
  auto bySize = [size](int64_t v) { return pal::saturate32(v * size / 0x120000); };
  int64_t asc = bySize(ascent), desc = bySize(descent);
  if ((flags & Font_Flag_Decorations) && first != nullptr && decoration != nullptr) {
    // A thickness given by the caller is already in output units; the font's own value has to be
    // scaled.
    int64_t d = decoration->thickness > 0 ? decoration->thickness : bySize(first->underlineThickness);
    if (flags & Font_Flag_Overline) {
      int64_t top = d + bySize(first->overlinePosition);
      if (asc < top) asc = top;
    }
    if ((flags & Font_Flag_Underline) && decoration->underlines > 0) {
      // Several underlines are spaced one thickness apart: two of them reach 2 * 2 - 1 = 3
      // thicknesses below the underline position.
      int64_t bottom = bySize(first->underlinePosition) - d * (2 * static_cast<int64_t>(decoration->underlines) - 1);
      if (desc > bottom) desc = bottom;
    }
  }
  int32_t x0 = 0;
  // If the text starts with an entry of no width, the box reaches a quarter of an em to the left
  // of the origin, which is 2730 at 12 points.
  if (w.count > 0 && w.advances[0] == 0) x0 = -toInches(4096, scale);
  int32_t width = toInches(sum, scale);
  Font_Box b;
  b.x0 = x0;
  b.y0 = fix16_mul(static_cast<int32_t>(desc), h->transform.d);
  b.x1 = fix16_mul(width, h->transform.a);
  // The box is kept at least one unit wide and, below, one unit high, even for text without any
  // width.
  if (b.x1 < b.x0 + 1) b.x1 = b.x0 + 1;
  b.y1 = fix16_mul(static_cast<int32_t>(asc), h->transform.d);
  if (b.y1 < b.y0 + 1) b.y1 = b.y0 + 1;
  *box = b;
  *fitCount = fit < length ? fit : length;
  return 0;
}

}  // namespace

// Takes the first range whose last code is not below c: U+00A1 passes over the entry ending at
// 0x00A0 and gets 8. The table ends at 0xFFFF, so the search finds an entry for every code.
uint8_t Font_characterClass(char16_t c) {
  for (const ClassRange &r : kClasses)
    if (c <= r.last) return r.cls;
  return 4;
}

int Font_glyphSometimesInFlowDir(char16_t c) { return inSorted(kSometimesInFlow, c); }
int Font_glyphAlwaysInFlowDir(char16_t c) { return inSorted(kAlwaysInFlow, c); }
// The ideograph test of emHeightOnRotation without its flags: true for U+4E00, false for the
// bracket U+300C and for the halfwidth U+FF71.
int Font_rotateAsEastAsianIdeograph(char16_t c) {
  return Font_characterClass(c) == 2 && !inSorted(kAlwaysInFlow, c) && !inSorted(kSometimesInFlow, c) &&
         !isHalfwidth(c);
}

// Hands out pointers into the state's scratch buffer, not copies: they hold until the next
// calculation or Font_CalculateWidths_minimise on that state, and must not be freed. No lock is
// taken here. Every output but count may be null. For empty input or an error count is 0 and the
// other outputs are left unset.
long Font_calculateWidths(Font_Handle *handle, uint32_t flags, const char16_t *text, int32_t length,
                          uint16_t **fontIndices, uint16_t **glyphs, uint16_t **originalGlyphs, int16_t **bearings,
                          uint16_t **advances, int16_t **offsetsA, int16_t **offsetsB, char16_t **characters,
                          uint32_t *usedFonts, int32_t *count) {
  *count = 0;
  if (handle == nullptr || text == nullptr || length <= 0) return 0;
  Work w{};
  long err = calculate(handle, flags, text, length, &w);
  if (err != 0) return err;
  if (fontIndices != nullptr) *fontIndices = w.fontIndices;
  if (glyphs != nullptr) *glyphs = w.glyphs;
  // Without substitution the array was not filled, so null is given in its place.
  if (originalGlyphs != nullptr) *originalGlyphs = flags & Font_Flag_NoSubstitution ? nullptr : w.original;
  if (bearings != nullptr) *bearings = w.bearings;
  if (advances != nullptr) *advances = w.advances;
  if (offsetsA != nullptr) *offsetsA = w.offsetsA;
  if (offsetsB != nullptr) *offsetsB = w.offsetsB;
  if (characters != nullptr) *characters = w.chars;
  if (usedFonts != nullptr) *usedFonts = w.used;
  *count = w.count;
  return 0;
}

// Invalidates the arrays handed out by Font_calculateWidths. The next calculation allocates again,
// because the size is back to 0.
void Font_CalculateWidths_minimise(Font_State *state) {
  Pal_Mem_free(state->scratch);
  state->scratch = nullptr;
  state->scratchSize = 0;
}

// Finds a width for the figure, punctuation or ideographic space by measuring a character of that
// kind in the fonts used so far. The first used font that has one decides. The width is left
// untouched for other characters or when no font has one, so the caller should set its default
// beforehand.
long Font_findSpace(const Font_MeasureContext *context, char16_t character, uint16_t *width) {
  static const char16_t kFigures[] = u"0123456789";
  static const char16_t kPunctuation[] = u".,:;";
  static const char16_t kIdeographs[] = {0x4E00, 0x4E01, 0x3041, 0x30A2, 0x3105, 0x7ECF, 0x6D4E, 0x56FD, 0};
  const char16_t *probes;
  int kind;
  if (character == 0x2007) {
    probes = kFigures;
    kind = 2;
  } else if (character == 0x2008) {
    probes = kPunctuation;
    kind = 1;
  } else if (character == 0x3000) {
    probes = kIdeographs;
    kind = 0;
  } else {
    return 0;
  }
  if (context == nullptr || context->handle == nullptr) return 0;
  Font_Handle *h = context->handle;
  for (int32_t k = 0; k < h->count; k++) {
    Font_OpenFont *entry = h->fonts[k];
    if (!(context->usedMask & (1u << k)) || entry == nullptr || entry->font == nullptr) continue;
    // Each open font remembers its answer per kind, including that it has no such character, so
    // the probing is done once. An error returns before anything is stored, and the next call
    // probes again.
    if (!(entry->knownSpaces & (1u << kind))) {
      uint16_t found = 0xFFFF;
      for (const char16_t *p = probes; *p != 0 && found == 0xFFFF; p++) {
        uint16_t glyph = 0;
        long err = mapOneCharacter(entry->font, *p, 0, &glyph);
        if (err != 0) return err;
        if (glyph == 0) continue;
        int32_t m[2] = {0, 0};
        err = Font_Object_getGlyphMetrics(entry->font, glyph, m);
        if (err != 0) return err;
        found = clampU16(m[0]);
        // 0xFFFF stands for nothing found, so a real width of that value is lowered by one to stay
        // distinct.
        if (found == 0xFFFF) found = 0xFFFE;
      }
      entry->spaceWidths[kind] = found;
      entry->knownSpaces |= static_cast<uint16_t>(1u << kind);
    }
    if (entry->spaceWidths[kind] != 0xFFFF) {
      *width = entry->spaceWidths[kind];
      return 0;
    }
  }
  // No font used so far has such a character: the table's default stands.
  return 0;
}

// Takes the state's lock around the whole measurement, because the work arrays are shared by all
// handles of the state. Empty input gives a zero count and box without locking. The count is in
// UTF-16 units.
long Font_measureText(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                      int32_t maxWidth, const char16_t *text, int32_t length, int32_t letterSpacing,
                      int32_t wordSpacing, int32_t *fitCount, Font_Box *box) {
  // A caller that wants only the box (or only the count) passes no place for the other.
  int32_t unusedCount = 0;
  Font_Box unusedBox{};
  if (fitCount == nullptr) fitCount = &unusedCount;
  if (box == nullptr) box = &unusedBox;
  *fitCount = 0;
  *box = {0, 0, 0, 0};
  if (handle == nullptr || text == nullptr || length <= 0) return 0;
  // Decorated text cannot be measured without the decoration's thickness and underline count.
  if ((flags & Font_Flag_Decorations) && decoration == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(handle->state);
  if (err != 0) return err;
  err =
      measureLocked(handle, size, flags, decoration, maxWidth, text, length, letterSpacing, wordSpacing, fitCount, box);
  Font_State_unlock(handle->state);
  return err;
}

// Measures through a UTF-16 copy and reports the fit in UTF-8 bytes of the input. Unlike
// Font_measureText, it needs both outputs to be given.
long Font_measureUtf8(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                      int32_t maxWidth, const char *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                      int32_t *fitCount, Font_Box *box) {
  *fitCount = 0;
  *box = {0, 0, 0, 0};
  if (handle == nullptr || text == nullptr || length <= 0) return 0;
  // The text need not end in a zero, but the conversion is passed no length, so a terminated copy
  // is made first.
  char *copy = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return Font_Err_NoMemory;
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  char16_t *wide = Ustring_utf8ToUnicode(copy);
  Pal_Mem_free(copy);
  if (wide == nullptr) return Font_Err_NoMemory;
  // Counts up to the first zero, so a zero byte inside the text ends what is measured.
  int32_t units = 0;
  while (wide[units] != 0) units++;
  int32_t fit = 0;
  long err =
      Font_measureText(handle, size, flags, decoration, maxWidth, wide, units, letterSpacing, wordSpacing, &fit, box);
  // Turns the fitting units back into bytes, leaving out the terminator that the size includes:
  // one fitting é counts as 2.
  if (err == 0) *fitCount = static_cast<int32_t>(Ustring_calculateUtf8Size(wide, static_cast<size_t>(fit)) - 1);
  Pal_Mem_free(wide);
  return err;
}

// Measures without a limit and, given a transform, returns the upright box around the four
// transformed corners. All four are needed: after a quarter turn, a box from (0, 0) to (10, 4) may
// span -4 to 0 across and 0 to 10 up.
long Font_getBoundingBox(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                         const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                         const Wasp_Transform *transform, Font_Box *box) {
  int32_t fit = 0;
  long err = Font_measureText(handle, size, flags, decoration, Font_NoLimit, text, length, letterSpacing, wordSpacing,
                              &fit, box);
  if (err != 0 || transform == nullptr) return err;
  Wasp_Point corners[4] = {{box->x0, box->y0}, {box->x1, box->y0}, {box->x1, box->y1}, {box->x0, box->y1}};
  Wasp_Transform_transformPoints(corners, 4, corners, transform);
  Font_Box b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Wasp_Point &p : corners) {
    if (p.x < b.x0) b.x0 = p.x;
    if (p.y < b.y0) b.y0 = p.y;
    if (p.x > b.x1) b.x1 = p.x;
    if (p.y > b.y1) b.y1 = p.y;
  }
  *box = b;
  return 0;
}

// Finds the character under x and which half of it x falls in, by adding up steps until the sum
// passes x. With advances of 1000 each and x at 1600 units, the second sum of 2000 passes it,
// giving index 1; 1600 is beyond the middle at 1500, so trailing is 1.
long Font_caretPos(Font_Handle *handle, int32_t size, uint32_t flags, int32_t x, const char16_t *text, int32_t length,
                   int32_t letterSpacing, int32_t wordSpacing, int32_t *index, int32_t *trailing) {
  *index = 0;
  *trailing = 0;
  if (handle == nullptr || text == nullptr || length <= 0) return 0;
  long err = Font_State_lock(handle->state);
  if (err != 0) return err;
  int32_t scale = scaleOf(size);
  int32_t n = estimate(handle, size, x, length);
  int64_t target = limitUnits(handle, x, scale);
  Spacing s = spacingOf(flags, letterSpacing, wordSpacing, scale, false);
  bool rtl = (flags & Font_Flag_RightToLeft) != 0;
  for (;;) {
    Work w{};
    err = calculate(handle, flags, text, n, &w);
    if (err != 0) break;
    int64_t sum = 0;
    bool hit = false;
    int32_t last = 0;
    for (int32_t k = 0; k < w.count; k++) {
      // Right-to-left text is walked from its last entry, so that the sum still grows from the
      // left edge.
      int32_t i = rtl ? w.count - 1 - k : k;
      int64_t share = stepOf(w, i, s);
      sum += share;
      last = i;
      if (sum > target) {
        *index = i;
        *trailing = target >= sum - share / 2 ? 1 : 0;
        hit = true;
        break;
      }
    }
    if (hit) break;
    // x lies beyond the whole text: the caret goes to the trailing side of the last entry walked.
    if (n >= length) {
      *index = last;
      *trailing = 1;
      break;
    }
    n = static_cast<int32_t>(static_cast<int64_t>(n) * 2 < length ? n * 2 : length);
  }
  // Every way out of the loop, errors included, arrives here, so the lock is released exactly
  // once.
  Font_State_unlock(handle->state);
  return err;
}

// Uses the first font only, whichever fonts a text would need, and takes no account of decorations
// or the transform. Without a font both results stay 0.
long Font_getVerticalExtent(Font_Handle *handle, int32_t size, uint32_t flags, int32_t *ascent, int32_t *descent) {
  *ascent = 0;
  *descent = 0;
  if (handle == nullptr || handle->count == 0) return 0;
  long err = Font_State_lock(handle->state);
  if (err != 0) return err;
  Font_Object *f = fontAt(handle, 0);
  if (f != nullptr) {
    int32_t a = 0, d = 0;
    Font_getAdjustedMetrics(f, flags, &a, &d);
    *ascent = static_cast<int32_t>(static_cast<int64_t>(a) * size / 0x120000);
    *descent = static_cast<int32_t>(static_cast<int64_t>(d) * size / 0x120000);
  }
  Font_State_unlock(handle->state);
  return 0;
}

// The factors are 16.16 fractions: 39322 is about 0.6, so 12 points becomes 7.2. Any other value
// of which returns the size unchanged.
int32_t Font_getSize(Font_Handle *, int which, int32_t size) {
  int32_t factor = which == 0 || which == 2 ? 39322 : which == 1 ? 182 : which == 3 ? 501 : 65536;
  return fix16_mul(size, factor);
}

// Gives 16.16 points, rounded to nearest: 16 pixels at 96 dpi is 16 * 72 / 96 = 12 points, or
// 786432. A dpi of 0 is taken as 96.
int32_t Font_getSizeFromPixels(uint32_t pixels, uint32_t dpi) {
  if (dpi == 0) dpi = 96;
  // Only the low 16 bits of the pixel count are used.
  uint64_t p = pixels & 0xFFFF;
  return static_cast<int32_t>((p * 0x480000 + dpi / 2) / dpi);
}

// Twenty twips make a point, so 240 gives 12 points. Halves round away from zero, so that a
// negative size mirrors the positive one.
int32_t Font_getSizeFromTwips(int32_t twips) {
  int64_t v = static_cast<int64_t>(twips) * 65536;
  return static_cast<int32_t>(v >= 0 ? (v + 10) / 20 : (v - 10) / 20);
}
