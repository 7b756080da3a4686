// What the table list's source files share.
#pragma once

#include "compacttable/tables.h"

namespace compacttable_internal {

// The table style of the name (by binary search), or null.
const CompactTable_TblStyle *findTableStyle(const CompactTable *table, const char16_t *name);

}  // namespace compacttable_internal
