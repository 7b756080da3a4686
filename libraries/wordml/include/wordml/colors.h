// Small shared services of the word-processing property model: the 17 highlight colours with their
// mappings to and from the document model's standard colours, the rule that turns a w:shd into one
// background colour, and the target of a relationship found by its id.
#pragma once

#include <cstdint>

#include "edr/style.h"

struct Opc;
struct Url;
struct Wordml_Shading;

// Highlight indexes 0 to 16; 17 means none.
constexpr int32_t Wordml_HighlightCount = 17;
constexpr int32_t Wordml_NoHighlight = 17;

int32_t Wordml_highlightColorFromString(const char *name);
// The name for 0 to 16, else NULL.
const char *Wordml_stringFromHighlightColor(int32_t index);
// The standard colour for 0 to 16, else 17 (transparent).
int32_t Wordml_edrColorFromHighlightColor(int32_t index);
// The highlight index of a standard colour; 17 for orange and numbers above 17.
int32_t Wordml_highlightColorFromEdrColor(int32_t standardColour);

// The per-mille share of the pattern colour (and, in fillShare, of the fill) of a shading pattern code.
int32_t Wordml_getShadingPercent(int32_t pattern, int32_t *patternShare, int32_t *fillShare);
// shareA / 1000 of a plus shareB / 1000 of b per channel, at most 255, alpha 255; keepHue 0 greys the result.
Edr_Style_Color Wordml_combineColor(Edr_Style_Color a, Edr_Style_Color b, int32_t shareA, int32_t shareB,
                                    int keepHue);
// The background colour of a shading; autoPatternColour is the standard colour an automatic pattern colour
// takes (grey for paragraphs, black for runs and table cells).
Edr_Style_Color Wordml_shadingColor(const Wordml_Shading *shading, int32_t autoPatternColour);

// The target of relationship relId of the part partName; the URL is the caller's.
long Wordml_getRelUrlById(Opc *package, const char16_t *partName, const char *relId, Url **url);
