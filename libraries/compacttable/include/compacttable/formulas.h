// A grid's formulas: the formula record and the list sorted by address that importers build and the grid
// owns, with the lookups and walks over it.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "compacttable/grid.h"

struct ArrayListPtr;

// Kinds of formula.
enum CompactTable_FormulaKind : int32_t {
  CompactTable_Formula_Normal = 0,
  CompactTable_Formula_Array = 1,
  CompactTable_Formula_SharedMaster = 2,
  CompactTable_Formula_SharedMember = 3,
  CompactTable_Formula_DataTable = 4,
};

// Flags of a formula, named after the attributes of the XLSX f element.
constexpr int32_t CompactTable_FormulaFlag_AlwaysCalculateArray = 1;  // aca
constexpr int32_t CompactTable_FormulaFlag_Bx = 2;
constexpr int32_t CompactTable_FormulaFlag_CalculateOnOpen = 4;      // ca
constexpr int32_t CompactTable_FormulaFlag_FirstInputDeleted = 8;    // del1
constexpr int32_t CompactTable_FormulaFlag_SecondInputDeleted = 16;  // del2
constexpr int32_t CompactTable_FormulaFlag_TwoDimensional = 32;      // dt2D
constexpr int32_t CompactTable_FormulaFlag_RowInput = 64;            // dtr

// The length field of a formula kept as text, and of one that shares its master's bytecode.
constexpr uint16_t CompactTable_FormulaLength_Text = 1;
constexpr uint16_t CompactTable_FormulaLength_Shared = 0;

// A formula owns its buffer, range and input cells when its length is not 0 or its kind is a data table.
struct CompactTable_CellFormula {
  CompactTable_CellAddress address;
  union {
    uint8_t *bytecode;                 // the spreadsheet engine's
    char *text;                        // length CompactTable_FormulaLength_Text: 8-bit text
    CompactTable_CellFormula *master;  // length CompactTable_FormulaLength_Shared: not owned
  } buffer;
  uint16_t length;                       // bytecode bytes
  uint16_t allocated;                    // bytes of the buffer: the text's length plus one for a text
  int32_t kind;                          // CompactTable_FormulaKind
  CompactTable_MergeArea *range;         // of an array or data table, column first; none otherwise
  int32_t sharedIndex;                   // the group of a shared master or member; -1 for others
  int32_t flags;                         // CompactTable_FormulaFlag_*
  CompactTable_CellAddress *firstInput;  // of a data table; none otherwise
  CompactTable_CellAddress *secondInput;
};

// Frees what the formula owns and the record; null does nothing.
void CompactTable_freeCellFormula(CompactTable_CellFormula *formula);
// Inserts the formula by address into the list, made when missing, freeing one stored at that address. 16
// for a null argument; 1 when memory runs out, the formula then staying the caller's.
long CompactTable_addFormulaToList(ArrayListPtr **list, CompactTable_CellFormula *formula);
// The formula at the address, or null.
CompactTable_CellFormula *CompactTable_findCellFormula(const CompactTable *table,
                                                       const CompactTable_CellAddress *address);
int32_t CompactTable_numCellFormulas(const CompactTable *table);

// Called for each formula in order; a set remove removes and frees the formula, a set stop ends the walk,
// and a result other than 0 ends it and is returned.
typedef long (*CompactTable_FormulaCallback)(CompactTable_CellFormula *formula, void *data, int *stop, int *remove);
long CompactTable_foreachFormula(CompactTable *table, CompactTable_FormulaCallback callback, void *data);

// Free a list with its formulas and clear the pointer.
void CompactTable_destroyFormulaList(CompactTable *table);
void CompactTable_cleanupCellFormula(ArrayListPtr **list);
