// The resource limits of the SpreadsheetML and CSV importers, each with the property that changes it.
#pragma once

#include "properties/limits.h"

// The most fields a CSV file may hold: each becomes a table cell of its own, laid out and written one by one,
// so the limit bounds the time and memory a file of a few megabytes of commas can ask for. A file past it
// is refused with CSV_Err_TooManyFields.
inline constexpr Pal_Limit CSV_FieldLimit = {"CsvMaxFields", 250000, 1, 100000000};
