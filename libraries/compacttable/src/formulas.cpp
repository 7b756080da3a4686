// The formula record and the grid's formula list: insertion by address, look-up, the walk and freeing.
#include "compacttable/formulas.h"

#include <cstring>

#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"

namespace {

constexpr int32_t kListCapacity = 16;
constexpr int32_t kListGrowStep = 16;

// Adapts CompactTable_freeCellFormula to the void pointer callback that ArrayListPtr_create is
// given.
void destroyFormula(void *formula) { CompactTable_freeCellFormula(static_cast<CompactTable_CellFormula *>(formula)); }

// Key first: an address, or a formula whose address is the key.
int32_t compareFormulaAddress(const void *key, const void *stored) {
  return compacttable_internal::compareAddress(*static_cast<const CompactTable_CellAddress *>(key),
                                               static_cast<const CompactTable_CellFormula *>(stored)->address);
}

// The bytes right after the record, where a formula made with its bytecode keeps it. Every allocation of
// the heap is preceded by its own header, so no bytecode allocated apart can start there.
const uint8_t *inlineBytes(const CompactTable_CellFormula *formula) {
  return reinterpret_cast<const uint8_t *>(formula + 1);
}

}  // namespace

CompactTable_CellFormula *CompactTable_CellFormula_createWithBytecode(uint16_t bytes) {
  // One zeroed block holds the record and its bytecode: for 20 bytes it is the record's size plus
  // 20, with the bytecode starting at f + 1. Zeroing leaves range and both inputs null.
  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula) + bytes));
  if (f == nullptr) return nullptr;
  f->buffer.bytecode = reinterpret_cast<uint8_t *>(f + 1);
  f->allocated = bytes;
  return f;
}

// No flag records how the bytecode was allocated; the pointer itself tells. A formula made with 0
// bytes still counts as inline.
bool CompactTable_CellFormula_bytecodeInline(const CompactTable_CellFormula *formula) {
  return formula != nullptr && formula->buffer.bytecode != nullptr && formula->buffer.bytecode == inlineBytes(formula);
}

// Afterwards the inline test fails, so CompactTable_freeCellFormula releases the copy separately.
// On kNoMemory the formula is unchanged.
long compacttable_internal::detachBytecode(CompactTable_CellFormula *formula) {
  if (!CompactTable_CellFormula_bytecodeInline(formula)) return 0;
  // A zero size still asks for one byte, so a null result can only mean that memory ran out.
  auto *own = static_cast<uint8_t *>(Pal_Mem_malloc(formula->allocated > 0 ? formula->allocated : 1));
  if (own == nullptr) return compacttable_err::kNoMemory;
  std::memcpy(own, formula->buffer.bytecode, formula->allocated);
  formula->buffer.bytecode = own;
  return 0;
}

void CompactTable_freeCellFormula(CompactTable_CellFormula *formula) {
  if (formula == nullptr) return;
  // For a shared formula that is not a data table only the record is freed, so whatever its
  // pointers refer to must be released elsewhere.
  if (formula->length != CompactTable_FormulaLength_Shared || formula->kind == CompactTable_Formula_DataTable) {
    // Inline bytecode lies inside the record's own block and goes with the last free below.
    if (!CompactTable_CellFormula_bytecodeInline(formula)) Pal_Mem_free(formula->buffer.bytecode);
    Pal_Mem_free(formula->range);
    Pal_Mem_free(formula->firstInput);
    Pal_Mem_free(formula->secondInput);
  }
  Pal_Mem_free(formula);
}

long CompactTable_addFormulaToList(ArrayListPtr **list, CompactTable_CellFormula *formula) {
  if (list == nullptr || formula == nullptr) return compacttable_err::kMissingArgument;
  // Remembers whether this call made the list, so a failed insertion destroys only a new list and
  // keeps one that already held formulas.
  bool made = *list == nullptr;
  if (made && ArrayListPtr_create(kListCapacity, kListGrowStep, destroyFormula, list) != 0) {
    *list = nullptr;
    return compacttable_err::kNoMemory;
  }
  // The address leads the record, so a formula is its own key.
  if (ArrayListPtr_addSorted(*list, compareFormulaAddress, kArrayListReplaceOnEqual, formula) != 0) {
    if (made) ArrayListPtr_destroy(list);
    return compacttable_err::kNoMemory;
  }
  return 0;
}

CompactTable_CellFormula *CompactTable_findCellFormula(const CompactTable *table,
                                                       const CompactTable_CellAddress *address) {
  if (table == nullptr || address == nullptr) return nullptr;
  return CompactTable_findFormulaInList(table->formulas, address);
}

CompactTable_CellFormula *CompactTable_findFormulaInList(ArrayListPtr *list, const CompactTable_CellAddress *address) {
  if (list == nullptr || address == nullptr) return nullptr;
  void *found = nullptr;
  // The search relies on address order, so the address of a listed formula must not be changed in
  // place.
  ArrayListPtr_findSorted(list, compareFormulaAddress, address, &found);
  return static_cast<CompactTable_CellFormula *>(found);
}

int32_t CompactTable_numCellFormulas(const CompactTable *table) {
  return table != nullptr ? ArrayListPtr_size(table->formulas) : 0;
}

// A non-zero callback result ends the walk and is returned; stop ends it with 0. A requested
// removal is carried out before either takes effect.
long CompactTable_foreachFormula(CompactTable *table, CompactTable_FormulaCallback callback, void *data) {
  if (table == nullptr || callback == nullptr || table->formulas == nullptr) return 0;
  ArrayListPtr *list = table->formulas;
  // The index moves only when the formula stays. With three formulas, removing index 1 shifts the
  // third into its place, so index 1 is visited again with count now 2.
  for (int32_t i = 0; i < list->count;) {
    auto *formula = static_cast<CompactTable_CellFormula *>(list->items[i]);
    int stop = 0, remove = 0;
    long result = callback(formula, data, &stop, &remove);
    if (remove) {
      // Closing the gap in order keeps the list sorted for look-ups. The formula is freed here, so
      // a callback that sets remove must not free it too.
      for (int32_t n = i + 1; n < list->count; n++) list->items[n - 1] = list->items[n];
      list->count--;
      CompactTable_freeCellFormula(formula);
    } else {
      i++;
    }
    if (result != 0) return result;
    if (stop) break;
  }
  return 0;
}

void CompactTable_cleanupCellFormula(ArrayListPtr **list) { ArrayListPtr_destroy(list); }

void CompactTable_destroyFormulaList(CompactTable *table) {
  if (table != nullptr) CompactTable_cleanupCellFormula(&table->formulas);
}
