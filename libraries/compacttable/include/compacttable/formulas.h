// A grid's formulas: the formula record and the list sorted by address that importers build and the grid
// owns, with the lookups and walks over it.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "compacttable/grid.h"

struct ArrayListPtr;
struct WenaxContext;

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
// A zeroed record in one allocation with room for bytes of bytecode right after it, where buffer.bytecode
// points (allocated set to bytes): a formula read once and never resized costs one allocation. Its bytecode
// is freed with the record; a formula whose bytecode is handed to another gets a copy first. Null when
// memory runs out.
CompactTable_CellFormula *CompactTable_CellFormula_createWithBytecode(uint16_t bytes);
// Whether the formula's bytecode lies in its own record's allocation.
bool CompactTable_CellFormula_bytecodeInline(const CompactTable_CellFormula *formula);
// Inserts the formula by address into the list, made when missing, freeing one stored at that address. 16
// for a null argument; 1 when memory runs out, the formula then staying the caller's.
long CompactTable_addFormulaToList(ArrayListPtr **list, CompactTable_CellFormula *formula);
// The formula at the address, or null.
// The formula of a cell in a formula list sorted by address; null when the cell has none.
CompactTable_CellFormula *CompactTable_findFormulaInList(ArrayListPtr *list, const CompactTable_CellAddress *address);
CompactTable_CellFormula *CompactTable_findCellFormula(const CompactTable *table,
                                                       const CompactTable_CellAddress *address);
int32_t CompactTable_numCellFormulas(const CompactTable *table);

// Called for each formula in order; a set remove removes and frees the formula, a set stop ends the walk,
// and a result other than 0 ends it and is returned.
typedef long (*CompactTable_FormulaCallback)(CompactTable_CellFormula *formula, void *data, int *stop, int *remove);
long CompactTable_foreachFormula(CompactTable *table, CompactTable_FormulaCallback callback, void *data);

// Stores the formula (taken over) in the grid's list, replacing and freeing one at its address; a
// replaced shared master hands its bytecode and its group over to the member of the smallest row or
// column. A formula without buffer is freed and stored nowhere, which deletes the one at its address.
// stored (optional) is 1 when a formula was stored or one removed. 16 for a null grid or formula (the
// formula then stays the caller's), 1 when memory runs out (the formula freed).
long CompactTable_setCellFormula(CompactTable *table, CompactTable_CellFormula *formula, int *stored);

// Base codes of the reference tokens the grid rewrites, after the operand-class bits 5 and 6 are dropped.
constexpr uint8_t CompactTable_Token_SharedRef = 0x01;
constexpr uint8_t CompactTable_Token_Ref = 0x24;
constexpr uint8_t CompactTable_Token_Area = 0x25;
constexpr uint8_t CompactTable_Token_RefError = 0x2A;
constexpr uint8_t CompactTable_Token_AreaError = 0x2B;

// Rewrites the reference or area token at *position of the bytecode's length bytes and moves the position
// past it. With a target the relative parts are copied from the base cell to the target's cell; without
// one the code byte first becomes the given code and the relative offsets become references of the base
// cell. Rows and columns are masked to 16 and 8 bits for XLS workbooks, else 20 and 14. 0; 0 and nothing
// done for null bytecode or base; 8 for a token that does not fit or that is not a reference; 16 for a null
// position.
long CompactTable_ChangeFormulaRef(uint8_t *bytecode, uint16_t length, uint16_t *position,
                                   const CompactTable_CellAddress *base, const CompactTable_CellFormula *target,
                                   uint8_t code, int xls);

// Moves the formulas, their ranges and input cells, and the references inside them for rows or columns
// inserted (a positive delta, at the first affected index) or deleted (a negative one, the first affected
// index being the first after the deleted ones); a delta of 0 leaves that direction alone. Data tables whose
// input cells were deleted show "#REF!". 51 for a stop request, 1 when memory runs out.
long CompactTable_adjustFormulas(WenaxContext *ctx, CompactTable *table, int32_t firstColumn, int32_t columnDelta,
                                 int32_t firstRow, int32_t rowDelta);

// Called with each formula that depends on a range; a result other than 0 ends the walk and is returned.
typedef long (*CompactTable_DependencyCallback)(void *data, const CompactTable_CellAddress *address);
// The formulas that depend on the range first..last: data tables with an input cell in it, bytecode with a
// reference in it or an area overlapping it, and every text formula.
long CompactTable_findDependencies(CompactTable *table, const CompactTable_CellAddress *first,
                                   const CompactTable_CellAddress *last, CompactTable_DependencyCallback callback,
                                   void *data);
// Moves the formula by the amount down (rows set) or right, and its relative references with it; a
// reference beyond the limits (the largest row, and the column count) becomes an error token.
long CompactTable_moveFormula(CompactTable_CellFormula *formula, const int32_t limits[2], int rows, int32_t amount);

// Free a list with its formulas and clear the pointer.
void CompactTable_destroyFormulaList(CompactTable *table);
void CompactTable_cleanupCellFormula(ArrayListPtr **list);
