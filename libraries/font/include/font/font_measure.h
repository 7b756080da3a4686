// Measuring text: width calculation of a run through a font handle, measuring against a width limit,
// bounding boxes, caret positions, vertical extents, size conversions and the vertical-text tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_object.h"
#include "wasp/transform.h"

struct Font_Handle;
struct Font_State;

// Measuring flags.
constexpr uint32_t Font_Flag_Underline = 0x1;
// Bits of the uint32_t flags argument of the measuring calls. font_object.h, included here, uses
// the same Font_Flag_ prefix for the one-byte flags field of a font, and the values overlap: 0x2
// is Font_Flag_Registered there and the overline here. The compiler accepts either in either
// place, so check which word a constant is tested against.
constexpr uint32_t Font_Flag_Overline = 0x2;
constexpr uint32_t Font_Flag_Strike = 0x4;
constexpr uint32_t Font_Flag_Kerning = 0x8;
constexpr uint32_t Font_Flag_CollapseSpace = 0x10;
constexpr uint32_t Font_Flag_RightToLeft = 0x20;
constexpr uint32_t Font_Flag_DecorateSkipSpace = 0x40;
constexpr uint32_t Font_Flag_DoubleStrike = 0x200;
constexpr uint32_t Font_Flag_NoSubstitution = 0x4000;
constexpr uint32_t Font_Flag_Vertical1 = 0x8000;
constexpr uint32_t Font_Flag_Vertical2 = 0x10000;
constexpr uint32_t Font_Flag_Vertical3 = 0x20000;
constexpr uint32_t Font_Flag_Vertical4 = 0x40000;
// Lies outside Font_Flag_VerticalAny, so a test against that mask does not see this bit when it is
// set alone.
constexpr uint32_t Font_Flag_VerticalModifier = 0x80000;
constexpr uint32_t Font_Flag_FixedMetrics = 0x100000;
constexpr uint32_t Font_Flag_CjkMetrics = 0x200000;
constexpr uint32_t Font_Flag_HalfEmSpaces = 0x400000;
// 0x1 | 0x2 | 0x4 | 0x200 = 0x207. Font_Flag_DecorateSkipSpace is left out, so that bit alone does
// not make a run count as decorated.
constexpr uint32_t Font_Flag_Decorations = Font_Flag_Underline | Font_Flag_Overline | Font_Flag_Strike | Font_Flag_DoubleStrike;
// The four adjoining bits 0x8000 to 0x40000, together 0x78000. A new vertical mode needs its bit
// added here, or tests against the mask miss it.
constexpr uint32_t Font_Flag_VerticalAny = Font_Flag_Vertical1 | Font_Flag_Vertical2 | Font_Flag_Vertical3 | Font_Flag_Vertical4;

// No width limit.
constexpr int32_t Font_NoLimit = 0x7FFFFFFF;

struct Font_Decoration {
  int32_t underlines;
  int32_t thickness;  // 0 or less: the font's own
  int32_t decorateSpaces;
};

struct Font_Box {
  int32_t x0, y0, x1, y1;
};

// Takes no size, so the widths cannot depend on one, and callers with a size have to scale them.
// An unsigned 16-bit advance ends at 65535, just under 4 em when counted in 1/16384 em.
long Font_calculateWidths(Font_Handle *handle, uint32_t flags, const char16_t *text, int32_t length,
                          uint16_t **fontIndices, uint16_t **glyphs, uint16_t **originalGlyphs, int16_t **bearings,
                          uint16_t **advances, int16_t **offsetsA, int16_t **offsetsB, char16_t **characters,
                          uint32_t *usedFonts, int32_t *count);
void Font_CalculateWidths_minimise(Font_State *state);
long Font_measureText(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                      int32_t maxWidth, const char16_t *text, int32_t length, int32_t letterSpacing,
                      int32_t wordSpacing, int32_t *fitCount, Font_Box *box);
long Font_measureUtf8(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                      int32_t maxWidth, const char *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                      int32_t *fitCount, Font_Box *box);
// Has neither a width limit nor a fit count, unlike Font_measureText: the box is for the whole
// run.
long Font_getBoundingBox(Font_Handle *handle, int32_t size, uint32_t flags, const Font_Decoration *decoration,
                         const char16_t *text, int32_t length, int32_t letterSpacing, int32_t wordSpacing,
                         const Wasp_Transform *transform, Font_Box *box);
// Turns the distance x back into a place in the text, so flags, size and both spacings must be
// those the run was measured with, or the index belongs to a different layout.
long Font_caretPos(Font_Handle *handle, int32_t size, uint32_t flags, int32_t x, const char16_t *text, int32_t length,
                   int32_t letterSpacing, int32_t wordSpacing, int32_t *index, int32_t *trailing);
long Font_getVerticalExtent(Font_Handle *handle, int32_t size, uint32_t flags, int32_t *ascent, int32_t *descent);
// The width of a figure, punctuation or ideographic space from the fonts used so far; other characters
// leave the width unchanged.
long Font_findSpace(const Font_MeasureContext *context, char16_t character, uint16_t *width);
int32_t Font_getSize(Font_Handle *handle, int which, int32_t size);
// Pixels need the resolution to become a length, while a twip is fixed at 1/1440 inch: 96 pixels
// at 96 dpi and 1440 twips are both one inch.
int32_t Font_getSizeFromPixels(uint32_t pixels, uint32_t dpi);
int32_t Font_getSizeFromTwips(int32_t twips);
// Takes one UTF-16 code unit, so a character above U+FFFF reaches this test and the two below only
// as separate surrogates.
int Font_glyphSometimesInFlowDir(char16_t c);
int Font_glyphAlwaysInFlowDir(char16_t c);
int Font_rotateAsEastAsianIdeograph(char16_t c);
// The 4-bit character class: 1 printable ASCII, 2 East-Asian, 4 other, 8 shared.
uint8_t Font_characterClass(char16_t c);
