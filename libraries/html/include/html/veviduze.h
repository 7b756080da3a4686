// The mail-composition callbacks of the HTML importer: automatic telephone, mail and web links in text,
// coloured emoji, the accepted link and image URLs, and the fixed Shift_JIS charset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "html/html.h"

// The importer's load data with the four mail-composition callbacks; NULL when out of memory. Freed with
// Pal_Mem_free.
Html_AgentLoadData *Veviduze_AgentLoadData_create();

long Veviduze_Edr_addText(Html_ImportContext *pc, const char16_t *text, size_t length);
// An A group with the link's URL (blanks removed; "tel:" put in front of a bare number) holding the text.
long Veviduze_Edr_addLink(Html_ImportContext *pc, int32_t scheme, const char16_t *text, size_t length);
int Veviduze_Edr_isValidUrl(Html_ImportContext *pc, const char16_t *url);
const char16_t *Veviduze_Edr_getCharsetOverride(Html_ImportContext *pc);
int Veviduze_Edr_isValidImgUrl(Html_ImportContext *pc, const char16_t *url);

// The standard colour of an emoji code point: 0 for a character that is no emoji, 1 for one that stays
// plain.
int32_t Veviduze_emojiColour(char16_t c);
