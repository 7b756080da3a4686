// The six TeX fonts the typesetter sets with, and their glyph metrics.
#pragma once

#include <cstdint>

namespace tex::detail {

enum Family : std::uint8_t { RM = 0, MI, SY, EX, AM, BB, kFamilyCount };

struct GlyphMetric {
  std::uint16_t cmapCode;  // the character the font's character map holds the glyph at; 0 when absent
  std::int16_t advance;
  std::int16_t xMin, yMin, xMax, yMax;
};

inline constexpr float kUnitsPerEm = 2048.0f;

// The metrics of a TeX code (0 to 127) of a family.
const GlyphMetric &glyphMetric(Family family, unsigned code);
const char *familyName(Family family);

}  // namespace tex::detail
