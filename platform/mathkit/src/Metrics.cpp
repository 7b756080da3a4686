// Glyph metrics of the TeX fonts, from the generated table.
#include "Metrics.h"

namespace tex::detail {
namespace {

#include "FontMetrics.inc"

constexpr const GlyphMetric *kTables[kFamilyCount] = {k_cmr10, k_cmmi10, k_cmsy10, k_cmex10, k_msam10, k_msbm10};
constexpr const char *kNames[kFamilyCount] = {"cmr10", "cmmi10", "cmsy10", "cmex10", "msam10", "msbm10"};
constexpr GlyphMetric kNone{0, 0, 0, 0, 0, 0};

}  // namespace

const GlyphMetric &glyphMetric(Family family, unsigned code) {
  if (family >= kFamilyCount || code >= 128) return kNone;
  return kTables[family][code];
}

const char *familyName(Family family) { return family < kFamilyCount ? kNames[family] : ""; }

}  // namespace tex::detail
