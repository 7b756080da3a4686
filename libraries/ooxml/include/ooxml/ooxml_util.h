// Colour and string helpers of the OOXML importers: HLS conversion, theme tints, DrawingML alpha and hex
// colours, and the lookup of a name in a packed list.
#pragma once

#include <cstdint>

// Red, green, blue and alpha, one byte each.
struct Ooxml_Colour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

constexpr long Ooxml_Util_Err_NoMemory = 1;
constexpr long Ooxml_Util_Err_BadArgument = 16;

// A new three-byte {hue, lightness, saturation} triple on a 0 to 255 scale, freed with Pal_Mem_free; NULL
// when memory runs out or colour is NULL.
uint8_t *Ooxml_Util_rgb2hls(const Ooxml_Colour *colour);
// Writes red, green and blue of the HLS triple into colour; leaves it unchanged when the triple gives no
// lightness at all.
void Ooxml_Util_hls2rgb(uint8_t hue, uint8_t lightness, uint8_t saturation, Ooxml_Colour *colour);
// Lightens (positive) or darkens (negative) colour by a tint given as decimal text; an integer part other
// than 0 gives white or black. NULL or empty text changes nothing. 16 for a NULL colour, 1 out of memory.
long Ooxml_Util_Colour_addTint(Ooxml_Colour *colour, const char *text);
// Alpha from DrawingML thousandths of a percent (100000 is opaque), held to 0 to 255; 1 when set, 0 when
// colour or text is NULL.
int Ooxml_Util_Colour_addAlpha(Ooxml_Colour *colour, const char *text);
// The colour of six hexadecimal digits RRGGBB: red in the low byte, then green, then blue, 0xFE on top.
uint32_t Ooxml_Util_rgbToBgrColour(const char *text);
// 1-based position of name in a list of NUL-terminated strings ended by an empty one, compared without
// regard to ASCII case; 0 when absent or for NULL arguments.
int Ooxml_Util_findStr(const char *name, const char *list);
