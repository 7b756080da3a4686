// The base-14 core metrics: the published widths and kerning of the 14 standard fonts, packed in the font
// library's "psbase14.bfm" and unpacked per font on first use. Used with the font-state mutex held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_object.h"

struct WenaxContext;
struct Url;
struct Font_Metrics;

constexpr int Font_Metrics_CoreCount = 14;

// One of the 14 fonts; a synthesised font keeps it in its first private slot.
struct Font_Metrics_Core {
  uint32_t setUp;
  Font_Metrics *metrics;
  int32_t useCount;  // synthesised fonts holding it
  uint16_t index;
  const char *name;
  Font_BBox bbox;
  int16_t underlinePosition, underlineThickness, ascent, descent;
  uint8_t *widthIndex;  // one byte per position of the range map
  uint32_t widthIndexLength;
  uint8_t *kernIndex;  // one byte per set bit of the kern-pair bitmap
  uint32_t kernIndexLength;
  const uint16_t *rangeMap;  // rows of {code, position}
  uint32_t rangeMapRows;
  Font_GetWidthsFn getWidths;    // NULL when the font has no metrics
  Font_ApplyKernsFn applyKerns;  // NULL for fonts without kerning
};

struct Font_Metrics {
  Font_Metrics_Core core[Font_Metrics_CoreCount];
  char *url;  // the metrics file's URL as text
  uint8_t *file;
  uint32_t fileLength;
  struct Entry {
    uint16_t length, storedLength, offset;
  } directory[21];
  // Shared tables, unpacked on first use.
  uint16_t *widths;
  uint32_t widthCount;
  int16_t *kernValues;
  uint32_t kernValueCount;
  uint8_t *kernBitmap;
  uint32_t kernBitmapLength;
  uint32_t *bitCounts;  // set bits of the bitmap before each 32-bit word
  uint16_t *kernGlyphs;
  uint32_t kernGlyphCount;
  uint32_t available;
  uint16_t *rangeMaps[3];  // Latin, Symbol, Dingbats: rows of {code, position}
  uint32_t rangeMapRows[3];
};

long Font_Metrics_create(WenaxContext *ctx, Font_Metrics **metrics, const Url *libraryUrl);
void Font_Metrics_destroy(Font_Metrics *metrics);
// The entry of one of the 14 names (set up on first use), or NULL with success for any other name.
long Font_Metrics_getCoreMetrics(WenaxContext *ctx, Font_Metrics *metrics, const Url *libraryUrl, const char *name,
                                 Font_Metrics_Core **entry);
void Font_Metrics_delCoreMetrics(Font_Metrics *metrics, Font_Metrics_Core *entry);
