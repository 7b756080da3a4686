// The CSS module's set-up: the shorthand maps and the table of six CSS functions installed in the engine
// context, through which the rest of the engine reaches the parser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "css/css_types.h"

struct WenaxContext;
struct Edr_StyleRule;

// Installs the table and the parser data; 0, or 1 when memory runs out (nothing is left installed). A
// context that already holds the parser data is left as it is.
long Css_initialise(WenaxContext *ctx);
// Removes both; a second call frees nothing.
void Css_finalise(WenaxContext *ctx);

// The table's adapters over NUL-terminated strings.
char16_t *Css_getRule(const Edr_StyleRule *rule, int kind);
long Css_setRule(WenaxContext *ctx, Edr_StyleRule *rule, int kind, const char16_t *text);
long Css_setProp(Edr_StyleRule *rule, const char16_t *name, const char16_t *value, void *reserved, WenaxContext *ctx,
                 int *changed);
char16_t *Css_getProp(Edr_StyleRule *rule, const char16_t *name);
