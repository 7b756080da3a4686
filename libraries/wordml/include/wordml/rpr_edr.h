// Run properties to document-model style rules: font size and families, underline, vertical alignment,
// colours with their theme adjustments, highlight and shading, the on/off effects, soft hyphens, letter
// spacing and glyph scaling of a run, a paragraph mark or a numbering label.
#pragma once

#include <cstdint>

#include "edr/style.h"

struct Edr_StyleRule;
struct RunPr;
struct Theme;

// A new rule with the properties of an effective record, merged into *rule when it holds one, else handed
// over as *rule. theme may be NULL. 16 for a NULL record or out-pointer; on failure the new rule is destroyed
// and *rule left as it was.
long RunPr_Edr_transformToStyleRule(const Theme *theme, const RunPr *rPr, Edr_StyleRule **rule);
// The run's colour: nothing written when it has none. A theme colour the theme knows replaces the RGB,
// adjusted by the theme shade or tint. 1 when the adjustment runs out of memory.
long RunPr_Edr_getColor(const RunPr *rPr, const Theme *theme, Edr_Style_Color *rgba, int32_t *isAuto);

// The individual steps; each adds nothing when its property is absent.
long RunPr_Edr_addUnderline(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addVertAlign(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addVertAlignPos(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addColor(const RunPr *rPr, Edr_StyleRule *rule, const Theme *theme);
long RunPr_Edr_addHighlightColor(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addTextShading(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addFontEffect(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addSoftHyphen(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addSpacing(const RunPr *rPr, Edr_StyleRule *rule);
long RunPr_Edr_addScaleWidth(const RunPr *rPr, Edr_StyleRule *rule);
