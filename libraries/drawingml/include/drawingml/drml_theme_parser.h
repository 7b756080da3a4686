// Theme parts read through the DrawingML block: the theme parse state an importer owns around the parse of
// its theme part (the theme node as root, the state as the parse's global user data), the lists of style
// rules it collects, the callbacks of the theme's colour scheme, font scheme and extra colour schemes, and
// the packing of all of it into the WenaxDrawingTheme property of a rule of the importer's choosing.
#pragma once

#include "drawingml/drml_records.h"
#include "ooxml/drml_parser.h"

struct Edr;
struct Edr_StyleRule;

// The palette's entries: the scheme colours 0 to 11, their mapped names 12 to 23, the placeholder colour 24.
constexpr int32_t Drml_Theme_PaletteEntries = 25;

// Clears every field and binds the state to the document and its engine context.
void Drml_Theme_Parser_initialise(Drml_Theme_Parser *state, Edr *document);
// Destroys the palette and every rule of the five lists; the state itself stays the caller's.
void Drml_Theme_Parser_finalise(Drml_Theme_Parser *state);
// Adds to rule one WenaxDrawingTheme property holding a copy of the theme: its palette, font-scheme text and
// the first three rules of each style list. 16 for a NULL argument, 1 when out of memory, else the first
// failing style call's code; on failure the rule is unchanged. The state keeps what it holds.
long Drml_Theme_apply(Edr_StyleRule *rule, const Drml_Theme_Parser *state);

// Rule lists, which own their rules. Appending answers 0, or 1 when the cell cannot be made (the rule then
// stays the caller's).
long Drml_RuleList_appendRule(Drml_RuleListCell **head, Edr_StyleRule *rule);
// Calls fn for each rule in order until it answers non-zero or sets *stop; answers fn's last non-zero result.
typedef long (*Drml_RuleList_Fn)(Edr_StyleRule *rule, void *user, int *stop);
long Drml_RuleList_forEach(const Drml_RuleListCell *head, Drml_RuleList_Fn fn, void *user);
void Drml_RuleList_destroy(Drml_RuleListCell *head);

// The theme node: a:fontScheme must be named; a scheme without a name is skipped with its fonts.
void Drml_themeFontSchemeStart(Drml_Parser *frame, const char **attributes);
// The clrScheme node's catch-all: each child a scheme colour, maroon until its colour element says otherwise.
void Drml_clrSchemeColourStart(Drml_Parser *frame, const char **attributes);
void Drml_clrSchemeColourEnd(Drml_Parser *frame);
// The fontScheme node: a major or minor font set is one rule of typefaces.
void Drml_fontSchemeFontSetStart(Drml_Parser *frame, const char **attributes);
void Drml_fontSchemeFontSetEnd(Drml_Parser *frame);
void Drml_fontSchemeLatinStart(Drml_Parser *frame, const char **attributes);
void Drml_fontSchemeSymStart(Drml_Parser *frame, const char **attributes);
void Drml_fontSchemeCsStart(Drml_Parser *frame, const char **attributes);
void Drml_fontSchemeEaStart(Drml_Parser *frame, const char **attributes);
// The extraClrScheme node's a:clrMap: the mapped entries of the palette, after an extra scheme named like
// the main one.
void Drml_extraClrSchemeClrMapStart(Drml_Parser *frame, const char **attributes);
