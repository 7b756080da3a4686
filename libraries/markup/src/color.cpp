// Colour keywords and hexadecimal colours of HTML attribute values.
#include "markup/color.h"

#include "pal/ustr.h"
#include "pal/veneers.h"

namespace {
#include "../data/colour_table.inc"
// Turns a colour value into RGB by trying the table of names first, then the word transparent,
// then hexadecimal digits. Names are found by binary search with colorCompare, so the included
// table must stay sorted the way that function compares. The digit reader rejects nothing: a
// character that is no digit counts as 0. This check ties the count used by the search to the
// included table.
static_assert(kMarkupColourCount == Markup_colorCount);

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The digit's value, or -1 for a character that is no hexadecimal digit (tested on its low byte).
int hexValue(char16_t unit) {
  // The upper byte is dropped, so U+0141 counts as the letter A and gives 10.
  unsigned c = unit & 0xFF;
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

int digit(char16_t unit) {
  int v = hexValue(unit);
  return v < 0 ? 0 : v;
}

void setRgb(Edr_Style_Color *colour, uint32_t rgb) {
  colour->r = static_cast<uint8_t>(rgb >> 16);
  colour->g = static_cast<uint8_t>(rgb >> 8);
  colour->b = static_cast<uint8_t>(rgb);
  colour->a = 255;
}

bool isTransparent(const char16_t *text, size_t length) {
  return length == 11 && ustrncasecmpchar(text, "transparent", 11) == 0;
}

}  // namespace

const Markup_ColourRow *const Markup_colors = kMarkupColourRows;
const char *const colourName = kMarkupColourNames;

int colorCompare(const void *keyPtr, const void *rowPtr) {
  const auto *key = static_cast<const Markup_ColourKey *>(keyPtr);
  const auto *row = static_cast<const Markup_ColourRow *>(rowPtr);
  size_t rowLength = static_cast<size_t>(row->length);
  size_t n = key->length < rowLength ? key->length : rowLength;
  // Compares no further than the shorter text, since the packed names are bounded by length. On a
  // tie the shorter sorts first: the key gold against a row goldenrod agrees over 4 characters and
  // gives -1.
  int c = ustrncasecmpchar(key->text, colourName + row->offset, n);
  if (c != 0) return c;
  if (key->length == rowLength) return 0;
  return key->length < rowLength ? -1 : 1;
}

int Markup_getStandardColor(const char16_t *text, size_t length, Edr_Style_Color *colour) {
  if (text == nullptr || length == 0 || !isAsciiLetter(text[0])) return 0;
  Markup_ColourKey key{text, length};
  const auto *row = static_cast<const Markup_ColourRow *>(
      Pal_bsearch(&key, Markup_colors, Markup_colorCount, sizeof(Markup_ColourRow), colorCompare));
  if (row == nullptr) return 0;
  setRgb(colour, row->colour);
  return 1;
}

int Markup_getOneDigitColor(const char16_t *text) { return text != nullptr ? digit(text[0]) : 0; }

int Markup_getTwoDigitColor(const char16_t *text) {
  if (text == nullptr) return 0;
  int high = digit(text[0]);
  // A zero first character ends the text, so nothing is read past it.
  int low = text[0] != 0 ? digit(text[1]) : 0;
  return high * 16 + low;
}

int Markup_getColor(const char16_t *text, size_t length, Edr_Style_Color *colour) {
  setRgb(colour, 0);
  if (text == nullptr || length == 0) return 1;
  if (Markup_getStandardColor(text, length, colour)) return 1;
  // "transparent" is no colour at all; read as digits it would paint green.
  if (isTransparent(text, length)) {
    *colour = Edr_Style_Color{0, 0, 0, 0};
    return 0;
  }
  if (text[0] == u'#') {
    text++;
    length--;
  }
  size_t n = length;
  // Longer values are cut to six characters: from the end when they start with a digit, so
  // 12345678 is read as 345678, otherwise from the start, so xyz1234 is read as xyz123 and gives
  // 0x000123.
  if (n >= 7) {
    if (hexValue(text[0]) >= 0) text += n - 6;
    n = 6;
  }
  if (n < 4) return 1;
  uint32_t r = static_cast<uint32_t>(digit(text[0]) * 16 + digit(text[1]));
  uint32_t g = static_cast<uint32_t>(digit(text[2]) * 16 + digit(text[3]));
  // Missing digits count as 0: 12345 gives blue 0x50, and 1234 gives blue 0.
  uint32_t b = 0;
  if (n == 6) b = static_cast<uint32_t>(digit(text[4]) * 16 + digit(text[5]));
  if (n == 5) b = static_cast<uint32_t>(digit(text[4]) * 16);
  setRgb(colour, r << 16 | g << 8 | b);
  return 1;
}
