// Tracked changes of the document body: insertions, deletions and moves become change groups wrapping what
// they changed, property changes become groups wrapping their paragraph or run styled with the old
// properties, and every change group names its author and change in an inline rule.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Edr_StyleRule;
struct Wordml_Hooks;

// w:ins and w:moveTo: an insertion group while tracked changes are shown, else nothing but a parent check.
void Document_ins(Drml_Parser *frame, const char **attributes);
void Document_insEnd(Drml_Parser *frame);
void Document_moveTo(Drml_Parser *frame, const char **attributes);
void Document_moveToEnd(Drml_Parser *frame);
// w:del and w:moveFrom: always a deletion group.
void Document_del(Drml_Parser *frame, const char **attributes);
void Document_delEnd(Drml_Parser *frame);
void Document_moveFrom(Drml_Parser *frame, const char **attributes);
void Document_moveFromEnd(Drml_Parser *frame);
// The old properties of a paragraph and of a run (or a paragraph mark).
void Document_pPrChange(Drml_Parser *frame, const char **attributes);
void Document_pPrChangeEnd(Drml_Parser *frame);
void Document_rPrChange(Drml_Parser *frame, const char **attributes);
void Document_rPrChangeEnd(Drml_Parser *frame);

// A new rule with WenaxAuthorId and WenaxChangeId and, when display is not 0, Display = display; no rule on
// failure.
long Document_getAuthorAndChangeIdStyleRule(int32_t authorId, int32_t changeId, int32_t display, Edr_StyleRule **rule);

// The change handlers of the property parsers, the change-author routine of the table and section handlers
// and the engine's track-changes state.
void Wordml_TrackChanges_fillHooks(Wordml_Hooks *hooks);
