// The resource limits of the XLS import, in one place: each a named default with the property that changes
// it and the range a configured value must lie in.
#pragma once

#include <cstdint>

#include "properties/limits.h"

// The most cells of a worksheet that no cell record paid for: the placeholders that ROW records, column
// formats and far cells open in their rows' arrays, and the blanks of formatted rows. Each costs a cell
// record of memory while the file pays a few bytes per row, so 65,536 ROW records could ask for a gigabyte.
// The rows from the one that would pass the limit onwards are cut from the sheet, with the information
// event Excel_Info_SheetCut. Real sheets stay far below: a sheet of 16,384 rows across every column fits.
inline constexpr Pal_Limit Excel_PlaceholderCellsLimit = {"ExcelMaxPlaceholderCells", uint64_t{1} << 22, 1,
                                                          uint64_t{1} << 24};

// The information code of a worksheet cut at the placeholder limit.
constexpr int32_t Excel_Info_SheetCut = 0x3216;
