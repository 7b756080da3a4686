// Glyph runs and decoration lines for export: the width calculation's glyphs handed out run by run in
// logical order, with synthesised runs mapped to the real font's glyphs, and the decoration segments.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_glyphs.h"
#include "font/font_handle.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "pal/mem.h"

namespace {

// Working at 1/16384 em and 72 points per inch, one product of a size and a font value needs only
// this single divisor, so there is one rounding instead of two.
constexpr int64_t kPointsPerEmUnit = 0x120000;  // 16384 units per em times 72 points per inch

template <class T>
void reverse(T *a, int32_t n) {
  if (a == nullptr) return;
  for (int32_t i = 0, j = n - 1; i < j; i++, j--) {
    T t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
}

// Tests the glyph as it stands after a synthesised run has been mapped, so with
// Font_Flag_DecorateSkipSpace a character that the real font maps to glyph 0 also breaks the line.
bool isSpace(char16_t c, uint16_t glyph, uint32_t flags) {
  return c == 0x20 || c == 0xA0 || ((flags & Font_Flag_DecorateSkipSpace) && glyph == 0);
}

struct Conversion {
  Font_Handle *handle;
  uint32_t flags;
  Font_GlyphRunCallback runCallback;
  void *runUser;
  const Font_Decoration *decoration;
  int32_t size, letterSpacing, wordSpacing;
  Font_LineCallback lineCallback;
  void *lineUser;
};

// The product is formed in 64 bits and the quotient is cut toward zero. A size of 7200 and a value
// of 8192 (half an em) give 7200 * 8192 / 1179648 = 50.
int32_t scaled(int64_t size, int64_t v) { return static_cast<int32_t>(size * v / kPointsPerEmUnit); }

// The lines of one segment, in the order underline, overline, strike-through(s).
long emitLines(const Conversion &c, const Font_Object *font, int32_t x0, int32_t x1) {
  int32_t thickness = scaled(c.size, font->underlineThickness);
  // A nonzero result from the line callback stops the remaining lines and is passed up, which ends
  // the whole conversion.
  long err = 0;
  if (c.flags & Font_Flag_Underline)
    err = c.lineCallback(c.lineUser, scaled(c.size, font->underlinePosition), thickness, x0, x1);
  if (err == 0 && (c.flags & Font_Flag_Overline))
    err = c.lineCallback(c.lineUser, scaled(c.size, font->overlinePosition), thickness, x0, x1);
  if (err == 0 && (c.flags & (Font_Flag_Strike | Font_Flag_DoubleStrike))) {
    // The strike-through has no position of its own here and sits at a third of the overline's.
    // With the overline at 90 and a thickness of 5 it lies at 30, and the second line of a double
    // strike at 30 - 10 = 20.
    int32_t strike = scaled(c.size, font->overlinePosition) / 3;
    err = c.lineCallback(c.lineUser, strike, thickness, x0, x1);
    if (err == 0 && (c.flags & Font_Flag_DoubleStrike))
      err = c.lineCallback(c.lineUser, strike - 2 * thickness, thickness, x0, x1);
  }
  return err;
}

long convertLocked(const Conversion &c, const char16_t *text, int32_t length) {
  bool rtl = (c.flags & Font_Flag_RightToLeft) != 0;
  char16_t *reversed = nullptr;
  const char16_t *input = text;
  // Right-to-left text goes into the width calculation back to front, and its result arrays are
  // turned round again below, so the callbacks still see logical order.
  if (rtl) {
    reversed = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * static_cast<size_t>(length)));
    if (reversed == nullptr) return Font_Err_NoMemory;
    for (int32_t i = 0; i < length; i++) reversed[i] = text[length - 1 - i];
    input = reversed;
  }
  uint16_t *indices = nullptr, *glyphs = nullptr, *original = nullptr, *advances = nullptr;
  char16_t *chars = nullptr;
  int32_t count = 0;
  uint32_t used = 0;
  // The returned arrays are reversed and remapped in place below and are not released here, so use
  // them only while convert holds the state's lock.
  long err = Font_calculateWidths(c.handle, c.flags, input, length, &indices, &glyphs, &original, nullptr, &advances,
                                  nullptr, nullptr, &chars, &used, &count);
  // The advances hold the kerning mixed with the fonts' widths; the glyph runs get it apart, computed again on
  // the same glyphs.
  pal::MemPtr<int16_t> kerns;
  if (err == 0 && c.runCallback != nullptr && Font_kerns(c.flags, count)) {
    kerns.reset(static_cast<int16_t *>(Pal_Mem_calloc(static_cast<size_t>(count), sizeof(int16_t))));
    if (!kerns) err = Font_Err_NoMemory;
    if (err == 0)
      err =
          Font_applyKerning(c.handle, c.flags, used, glyphs, indices, count, reinterpret_cast<uint16_t *>(kerns.get()));
    bool any = false;
    // Kerning that is zero throughout is dropped, so the callback gets a null pointer for it. It
    // also means that a kept array has at least one entry, which the count - 1 below relies on.
    for (int32_t i = 0; err == 0 && i < count && !any; i++) any = kerns.get()[i] != 0;
    if (!any) kerns.reset();
  }
  if (err == 0 && rtl) {
    reverse(chars, count);
    reverse(glyphs, count);
    reverse(original, count);
    reverse(indices, count);
    reverse(advances, count);
    if (kerns) {
      // The calculation kerned each pair on its first glyph in the reversed text; in the run's own order that
      // glyph is the right one of the pair, and the kerning belongs after the glyph to its left.
      reverse(kerns.get(), count);
      // For logical A B C the calculation saw C B A and gave, say, 5 (C-B), 7 (B-A), 0. Reversed
      // that is 0, 7, 5; moved down one place and closed with zero it is 7, 5, 0, so A carries the
      // A-B kerning and B the B-C kerning.
      std::memmove(kerns.get(), kerns.get() + 1, sizeof(int16_t) * static_cast<size_t>(count - 1));
      kerns.get()[count - 1] = 0;
    }
  }
  bool decorate = (c.flags & Font_Flag_Decorations) && c.decoration != nullptr && c.lineCallback != nullptr;
  // These sums run on across font runs, so segment positions are measured from the start of the
  // text. Dividing the summed advance once, not glyph by glyph, keeps rounding from piling up.
  int64_t letters = 0, spaces = 0, advanceSum = 0;
  auto xNow = [&]() {
    return static_cast<int32_t>(letters * c.letterSpacing + spaces * c.wordSpacing +
                                advanceSum * c.size / kPointsPerEmUnit);
  };
  for (int32_t start = 0; err == 0 && start < count;) {
    // Only the low byte of an index word selects the font, so glyphs whose words differ in the
    // upper bits still share a run.
    uint8_t index = static_cast<uint8_t>(indices[start]);
    int32_t end = start + 1;
    while (end < count && static_cast<uint8_t>(indices[end]) == index) end++;
    Font_OpenFont *entry = index < c.handle->count ? c.handle->fonts[index] : nullptr;
    Font_Object *font = entry != nullptr ? entry->font : nullptr;
    if (font == nullptr) {
      start = end;
      continue;
    }
    if (font->kind == Font_Kind_Synthesised && font->base != nullptr) {
      // The synthesised font's glyph ids are its character codes; the real font draws them.
      for (int32_t i = start; err == 0 && i < end; i++) {
        if (glyphs[i] == 0xFFFF) continue;
        uint16_t real = 0;
        err = mapOneCharacter(font->base, static_cast<char16_t>(glyphs[i]), 0, &real);
        // The real glyph id replaces the character code before both the callback and the space
        // test read it. The callback is still handed the synthesised font object, not its base.
        glyphs[i] = real;
      }
      if (err != 0) break;
    }
    if (c.runCallback != nullptr) {
      err = c.runCallback(c.runUser, font, chars + start, glyphs + start,
                          original != nullptr ? original + start : nullptr, kerns ? kerns.get() + start : nullptr,
                          end - start);
      if (err != 0) break;
    }
    // Each run opens and closes its own segments because position and thickness come from that
    // run's font. Without decorateSpaces, "ab cd" in one font gives two segments, one under each
    // word.
    if (decorate) {
      bool whole = c.decoration->decorateSpaces != 0;
      bool open = false;
      int32_t segmentStart = 0;
      for (int32_t i = start; err == 0 && i < end; i++) {
        bool space = isSpace(chars[i], glyphs[i], c.flags);
        // The segment is closed before the space's advance is added, so it ends where the space
        // begins. The opening below likewise takes the position before its glyph is counted.
        if (!whole && space && open) {
          err = emitLines(c, font, segmentStart, xNow());
          open = false;
        }
        if (!open && (whole || !space)) {
          segmentStart = xNow();
          open = true;
        }
        // A space earns word spacing only, other glyphs letter spacing only, and 0xFFFF entries
        // neither, though the advance is added in every case.
        if (space) {
          spaces++;
        } else if (glyphs[i] != 0xFFFF) {
          letters++;
        }
        advanceSum += advances[i];
      }
      if (err == 0 && open) err = emitLines(c, font, segmentStart, xNow());
    }
    start = end;
  }
  Pal_Mem_free(reversed);
  return err;
}

// Null or empty input succeeds without a callback. Otherwise the callbacks run with the state's
// lock held.
long convert(const Conversion &c, const char16_t *text, int32_t length) {
  if (c.handle == nullptr || text == nullptr || length <= 0) return 0;
  long err = Font_State_lock(c.handle->state);
  if (err != 0) return err;
  err = convertLocked(c, text, length);
  Font_State_unlock(c.handle->state);
  return err;
}

}  // namespace

long Font_convertToGlyphs(Font_Handle *handle, uint32_t flags, const char16_t *text, int32_t length,
                          Font_GlyphRunCallback runCallback, void *userData) {
  Conversion c{handle, flags, runCallback, userData, nullptr, 0, 0, 0, nullptr, nullptr};
  return convert(c, text, length);
}

long Font_convertToUnderlines(Font_Handle *handle, uint32_t flags, const Font_Decoration *decoration, int32_t size,
                              int32_t letterSpacing, int32_t wordSpacing, const char16_t *text, int32_t length,
                              Font_LineCallback lineCallback, void *userData) {
  // With no run callback the separate kerning pass is skipped; the advances already include the
  // kerning, which is all the segment positions need.
  Conversion c{handle, flags, nullptr, nullptr, decoration, size, letterSpacing, wordSpacing, lineCallback, userData};
  return convert(c, text, length);
}
