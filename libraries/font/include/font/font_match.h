// Font matching: the attribute word, symbol classes, the matcher that turns family names and attributes into
// fonts with their language and symbol fallbacks, and the priming of the fallback lists.
#pragma once

#include <cstdint>


struct WenaxContext;
struct Font_State;
struct Font_Object;
struct Font_Lang;

// Attribute word: weight class in bits 0-3 (3 regular, 6 bold, 8 black), a width class in bits 4-7, style in
// bits 8-11 (1 italic, 2 oblique), and the request flags.
constexpr int32_t Font_Attr_WeightMask = 0x000F;
constexpr int32_t Font_Attr_Regular = 3;
constexpr int32_t Font_Attr_Bold = 6;
constexpr int32_t Font_Attr_Black = 8;
constexpr int32_t Font_Attr_Italic = 0x100;
constexpr int32_t Font_Attr_Oblique = 0x200;
constexpr int32_t Font_Attr_StyleMask = 0xF00;
constexpr int32_t Font_Attr_CoreMetrics = 0x1000;  // base-14 metrics for the first font
constexpr int32_t Font_Attr_AddSpaces = 0x2000;    // add the Spaces font
constexpr int32_t Font_Attr_NoMetricOnly = 0x4000; // leave metric-only fonts out

// Symbol classes.
constexpr uint32_t Font_Symbol_Dingbats = 1;
constexpr uint32_t Font_Symbol_Symbol = 2;
constexpr uint32_t Font_Symbol_Wingdings = 4;
constexpr uint32_t Font_Symbol_Wingdings2 = 8;
constexpr uint32_t Font_Symbol_Wingdings3 = 0x10;
constexpr uint32_t Font_Symbol_MtSorts = 0x20;

// Handle flags beside the symbol class.
constexpr uint32_t Font_Handle_Sloped = 0x40;
constexpr uint32_t Font_Handle_Classes = 0x80;
constexpr uint32_t Font_Handle_Bold = 0x100;

// Per-font flag of a fallback.
constexpr uint16_t Font_FontFlag_Fallback = 0x80;

constexpr int Font_MaxHandleFonts = 25;

long Font_Match_create(WenaxContext *ctx, Font_State *state, const char *const *names, const uint8_t *classes,
                       int nameCount, int32_t attributes, uint32_t symbolClass, Font_Object **fonts,
                       uint16_t *fontFlags, int32_t *count, int32_t *foundCount, Font_Object **extra);
void Font_Match_destroy(Font_State *state, Font_Object **fonts, int32_t count, Font_Object **extra);
long Font_Match_prime(Font_State *state);

// The library's family index: every family name of every library font, folded, with the fonts carrying it
// in library order, and the first font of each distinct attribute word; it makes a match cost the same
// however many fonts are installed. Built on the first match after the library changed (Font_Local's
// generation), owned by the library.
struct Font_Match_Index;
void Font_Match_Index_destroy(Font_Match_Index *index);
int32_t Font_Match_scoreAttrs(const Font_Object *font, int32_t attributes);
int Font_Match_matchFamilies(const char *names, const char *name);

