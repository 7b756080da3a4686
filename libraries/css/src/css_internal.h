// Helpers the CSS module's files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "css/css_types.h"

// The first row of an extra table whose name begins with the text (case-insensitively, within the row's
// stored length); -1 when none.
int32_t cssExtraRow(const CssParseOptionsRow *rows, int32_t count, const char16_t *text, size_t length);
