// The worksheet grid record and the error codes of the compact-table grid model.
//
// A grid belongs to the document object that wraps it; its workbook (workbook.h) lists it as a sheet. The
// parts a grid owns (row and column information, border lines, the cell store, default styles, the table
// list) are records of their own modules; the grid itself only points at them.
#pragma once

#include <cstdint>

struct WenaxContext;
struct Edr;
struct ArrayListPtr;
struct CompactTable_Workbook;
struct CompactTable_RowColInfo;
struct CompactTable_BorderLines;
struct CompactTable_CellStore;
struct CompactTable_DefaultCells;
struct CompactTable_TableList;
struct CompactTable_AttachedGroup;
struct CompactTable_ContentEntry;
struct CompactTable_AttachedObject;

// Results of the grid and workbook operations besides 0.
namespace compacttable_err {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;  // also a bad position, a sheet of the wrong kind or a missing engine
constexpr long kOverLimit = 14;   // a format index or XF count over its limit
constexpr long kMissingArgument = 16;
constexpr long kNoSuchSheet = 19;  // no such sheet or position
constexpr long kInTable = 26376;   // a row or column edit inside a table or pivot table
constexpr long kInArray = 26377;   // one inside an array formula or data table
}  // namespace compacttable_err

// A cell address, 0-based, row first. Its layout is that of the 64-bit key column << 32 | row.
struct CompactTable_CellAddress {
  int32_t row;
  int32_t column;
};

// The owner key of a group of attached objects: the destructor the grid calls with each object of the group
// before it frees the object.
typedef void (*CompactTable_AttachedObjectKey)(CompactTable_AttachedObject *object);

// Display flags of a grid.
constexpr int32_t CompactTable_Display_ShowZeros = 1;
constexpr int32_t CompactTable_Display_Date1904 = 2;

// One worksheet grid.
struct CompactTable {
  WenaxContext *context;                       // of the thread that created the grid
  ArrayListPtr *contentArray;                  // content entries sorted by address; none until built after import
  CompactTable_ContentEntry *contentEntries;   // owned: the content array's entries, in one block
  CompactTable_RowColInfo *info;               // owned
  CompactTable_BorderLines *borderLines;       // owned
  CompactTable_CellStore *cells;               // owned
  CompactTable_DefaultCells *defaultCells;     // owned
  ArrayListPtr *cellFormats;                   // cell-format entries sorted by address
  ArrayListPtr *formulas;                      // formula records sorted by address
  int32_t displayFlags;                        // CompactTable_Display_*
  CompactTable_AttachedGroup *attachedGroups;  // newest first
  // The keys of the groups that guard ranges against row and column edits: 0 tables, 1 pivot tables.
  CompactTable_AttachedObjectKey guardKeys[2];
  Edr *document;  // that holds the grid
  int32_t rightToLeft;
  CompactTable_Workbook *workbook;    // set when the grid is added to one
  CompactTable_TableList *tableList;  // owned
};
