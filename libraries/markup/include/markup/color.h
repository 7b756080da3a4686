// Colour values of HTML attributes and CSS: colour keywords, system colour names and hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"

// One row of the colour table: the name's length, its offset in the packed names, and 0xRRGGBB.
struct Markup_ColourRow {
  uint64_t length;
  int32_t offset;
  uint32_t colour;
};
static_assert(sizeof(Markup_ColourRow) == 16, "colour rows are 16 bytes");

// The 169 rows sorted by name in byte order, and the packed names.
extern const Markup_ColourRow *const Markup_colors;
extern const char *const colourName;
constexpr int Markup_colorCount = 169;

// Reads a colour value of length code units into the colour (alpha 255): a name of the table, else
// hexadecimal digits with or without "#" (black when nothing fits). Returns 1 when a colour was read and 0
// for "transparent" (any case), which paints nothing: the colour is then all zero.
int Markup_getColor(const char16_t *text, size_t length, Edr_Style_Color *colour);
// The name look-up alone: 1 and the colour when the text is a name of the table, else 0 (the colour kept).
int Markup_getStandardColor(const char16_t *text, size_t length, Edr_Style_Color *colour);
// The value 0 to 15 of the first character as a hexadecimal digit, 0 when it is none.
int Markup_getOneDigitColor(const char16_t *text);
// The byte of the first two characters as hexadecimal digits, a non-digit counting as 0.
int Markup_getTwoDigitColor(const char16_t *text);

// The search key of colorCompare: a text and its length.
struct Markup_ColourKey {
  const char16_t *text;
  size_t length;
};
// Compares a key with a row case-insensitively over the shorter length, the shorter first when equal.
int colorCompare(const void *key, const void *row);
