// The resource limits of the SpreadsheetML and CSV importers, each with the property that changes it.
#pragma once

#include "properties/limits.h"

// The most fields a CSV file may hold: each becomes a table cell of its own, laid out and written one by one,
// so the limit bounds the time and memory a file of a few megabytes of commas can ask for. A file past it
// is refused with CSV_Err_TooManyFields.
inline constexpr Pal_Limit CSV_FieldLimit = {"CsvMaxFields", 250000, 1, 100000000};

// The most cells of a table whose style is baked into the sheet's lines and fonts: each cell of the range
// costs four line paints and a font slot, so the limit bounds what a table part naming a vast range asks for.
// A larger table keeps its registration with the grid (its fills) without the lines and fonts.
inline constexpr Pal_Limit Ssml_TableStyledCellLimit = {"XlsxMaxTableStyledCells", 4000000, 1, 1000000000};
