// The BIFF colour palette: colour indexes (icv) with their special values, the 56 default colours and the
// nearest palette colour of an RGB colour.
//
// Colours are RGBA words with red in the lowest byte (the byte order of Edr_Style_Color and of the
// workbook's palette); palettes are the workbook's 56 entries, entry k for colour index 8 + k.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/style.h"

constexpr int32_t SSheet_PaletteEntries = 56;
constexpr size_t SSheet_PaletteBytes = SSheet_PaletteEntries * 4;
// Colour indexes 8 to 63 select the palette entries; 0 to 7 select entries 0 to 7 too.
constexpr uint8_t SSheet_Icv_FirstPalette = 8;
constexpr uint8_t SSheet_Icv_LastPalette = 63;
// The index of the direct colour that travels with a font or cell (CompactTable_ColourIndex_Direct).
constexpr uint8_t SSheet_Icv_Direct = 240;

// Copies the default palette into the 56 entries of target: 0; 8 for a size other than 224 bytes, 16 for no
// target.
long SSheet_Palette_copyDefault(size_t size, uint32_t *target);
// Copies up to 56 BIFF entries of four bytes (red, green, blue and one byte not read) into target as opaque
// colours; 16 for no entries or target.
long SSheet_Palette_read(const uint8_t *entries, int32_t count, uint32_t *target);
// Default colour n (0 to 55); white for any other n.
uint32_t SSheet_Palette_getDefaultColour(int32_t n);
// The colour of an index: the palette's entry for 0 to 63, default black for 64, 77, 79 and 127, default
// white for 65 and 78, default #C0C0C0 for 67, and default white for any other index; null for no palette.
const uint32_t *SSheet_Palette_getColour(const uint32_t *palette, uint32_t icv);
// The direct colour for index 240, else the colour SSheet_Palette_getColour gives (white without palette).
uint32_t SSheet_getColor(const uint32_t *palette, uint32_t icv, uint32_t direct);
// n + 8 for n below 56, else 8.
uint32_t SSheet_Palette_getIcvFromIndex(int32_t n);
// The colour index of the palette entry equal to the RGB colour (alpha ignored), else of the nearest entry
// by 19595·Δr² + 38469·Δg² + 7471·Δb², the lowest index winning ties; 8 without palette. The search always
// finds an entry, so the fallback is never given back; it is kept for the callers that pass one.
uint32_t SSheet_Palette_getIcvFromColor(const uint32_t *palette, uint32_t colour, uint32_t fallback);

// The colour word as a style colour, and back.
Edr_Style_Color SSheet_Colour_toStyle(uint32_t colour);
uint32_t SSheet_Colour_fromStyle(const Edr_Style_Color &colour);
