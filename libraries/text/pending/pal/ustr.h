// TEMPORARY stand-in until the UTF-16 string module lands; never landed.
#pragma once
#include <cstddef>
size_t ustrlen(const char16_t *s);
int ustrcasecmpchar(const char16_t *a, const char *b);
