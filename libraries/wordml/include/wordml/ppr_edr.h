// Paragraph properties to document-model style rules: where twips, hundredths of a line or character and
// eighth-points become 16.16 inch lengths, and where each paragraph property meets its engine property.
#pragma once

#include <cstdint>

struct Edr_StyleRule;
struct Edr_Style_Property;
struct ParagraphPr;
struct Settings;

// Conversions of the paragraph units into lengths.
int32_t ParagraphPr_Edr_linesToLength(int32_t hundredthsOfALine);
int32_t ParagraphPr_Edr_charsToLength(int32_t hundredthsOfACharacter);
// The length of automatic spacing (14 points).
constexpr int32_t ParagraphPr_Edr_AutoSpacing = 12743;

// A new rule with the properties of an effective record, merged into *rule when it holds one, else handed
// over as *rule. settings may be NULL. 16 for a NULL record or out-pointer; on failure the new rule is
// destroyed and *rule left as it was.
long ParagraphPr_Edr_transformToStyleRule(const Settings *settings, const ParagraphPr *pPr, Edr_StyleRule **rule);

// WenaxSnapToGrid On when gridOff is 0 and the record snaps, else Off.
long ParagraphPr_Edr_addSnapToGrid(const ParagraphPr *pPr, Edr_StyleRule *rule, int gridOff);
long ParagraphPr_Edr_addBorder(const ParagraphPr *pPr, Edr_StyleRule *rule);
long ParagraphPr_Edr_addBidi(const ParagraphPr *pPr, Edr_StyleRule *rule);
long ParagraphPr_Edr_addTabs(const ParagraphPr *pPr, Edr_StyleRule *rule);
long ParagraphPr_Edr_addTextShading(const ParagraphPr *pPr, Edr_StyleRule *rule);
long ParagraphPr_Edr_addVertAlign(const ParagraphPr *pPr, Edr_StyleRule *rule);

// The spacing between the previous paragraph and the current one, adjusted before the current one is
// transformed; when the previous one's bottom margin changes, prop receives its new MarginBottom.
void ParagraphPr_Edr_updateSpacing(ParagraphPr *cur, ParagraphPr *prev, Edr_Style_Property *prop);
void ParagraphPr_Edr_updateListSpacing(ParagraphPr *cur, ParagraphPr *prev, Edr_Style_Property *prop);
