// Recalculation: the dependency list built by a depth-first walk over the formulas' references, the
// evaluation of each listed formula with its result stored in its cell, and the change carried to the
// sheets that refer to the grid.
#include "ssheet/recalc.h"

#include <algorithm>
#include <cstring>

#include "compacttable/cellformat.h"
#include "compacttable/cellvalues.h"
#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "interpreter_state.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/interpreter.h"

using namespace ssheet_token;
using ssheet_interp::Vec;

namespace {

// Bits of an entry's flags.
constexpr uint32_t kVisited = 1;
// Set by list(), which checks it first, so a formula reached by several routes goes into the
// output once.
constexpr uint32_t kListed = 2;
// Set while the formula has a node on path_. Meeting it again with this bit set means that its
// references lead back to itself.
constexpr uint32_t kOnPath = 4;

// The formula pointer is borrowed from the grid. Entries are addressed by their index in the
// sorted array, so they must not be reordered once a walk has begun.
struct FormulaEntry {
  CompactTable_CellFormula *formula;
  uint32_t flags;
  uint32_t count;  // in mode 2: the references that lead from the formula to the edited cell
};

// One formula on the current path, with how far its tokens have been walked and the area being walked.
struct Node {
  uint32_t entry;
  // Byte offset into the formula's tokens where the next search for a reference begins. It lets a
  // node resume after the formulas it refers to have been walked.
  uint32_t position;
  bool inArea;
  // -1 stands for the grid being recalculated; other values are link indices as they appear in 3-d
  // references.
  int32_t areaSheet;
  int32_t firstRow;
  int32_t firstColumn;
  int32_t lastRow;
  int32_t lastColumn;
  uint32_t areaNext;  // the next entry to look at inside the area
};

// Row-major order: (1, 5) comes before (2, 0), and within a row the column decides. The sort in
// build() and the search in lowerBound() must both use this order.
bool before(const CompactTable_CellAddress &a, const CompactTable_CellAddress &b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// A depth-first walk that keeps its own stack in path_ instead of recursing, so a long chain of
// formulas costs heap rather than call stack. A formula is normally listed when its node is
// popped, after the formulas it refers to, which gives an order fit for evaluation. An object
// serves one build(), since the flags and counts in entries_ are not reset.
class DependencyWalk {
 public:
  explicit DependencyWalk(SSheet_RecalcRequest *request) : r_(request) {}
  ~DependencyWalk() { Pal_Mem_free(links_); }
  // Copying is barred because the destructor frees links_, and two copies would free the same
  // block.
  DependencyWalk(const DependencyWalk &) = delete;
  DependencyWalk &operator=(const DependencyWalk &) = delete;

  long build();

 private:
  static long collect(CompactTable_CellFormula *formula, void *data, int *, int *) {
    auto *self = static_cast<DependencyWalk *>(data);
    // On load only the flagged formulas get an entry. A reference to an unflagged one then finds
    // nothing in find() and is treated like a reference to a plain value.
    if (self->r_->mode == ssheet_recalc::kOnLoad && (formula->flags & SSheet_FormulaFlag_CalculateOnLoad) == 0)
      return 0;
    return self->entries_.push({formula, 0, 0}) ? 0 : ssheet_err::kNoMemory;
  }
  // The entry of the formula at the cell, or -1.
  int64_t find(int32_t row, int32_t column) const;
  // The first entry at or after the cell.
  uint32_t lowerBound(int32_t row, int32_t column) const;
  // Tells whether a link index in a 3-d reference means the grid's own sheet. Callers turn such an
  // index into -1, so that Sheet1!A1 written on Sheet1 is handled like A1.
  bool ownSheet(int32_t link) const {
    for (int32_t i = 0; i < linkCount_; i++)
      if (links_[i] == link) return true;
    return false;
  }
  // True only in edited mode with a position given. With no position no count ever rises above
  // zero, so an edited walk lists nothing.
  bool isEdited(int32_t sheet, int32_t row, int32_t column) const {
    const SSheet_CellPosition *e = r_->edited;
    return r_->mode == ssheet_recalc::kEdited && e != nullptr && e->sheet == sheet &&
           e->row == static_cast<uint32_t>(row) && e->column == static_cast<uint32_t>(column);
  }
  // The area form of isEdited(). The unsigned row and column are widened to 64 bits so that a
  // large value cannot turn negative and slip inside the bounds.
  bool editedWithin(const Node &n) const {
    const SSheet_CellPosition *e = r_->edited;
    return r_->mode == ssheet_recalc::kEdited && e != nullptr && e->sheet == n.areaSheet &&
           static_cast<int64_t>(e->row) >= n.firstRow && static_cast<int64_t>(e->row) <= n.lastRow &&
           static_cast<int64_t>(e->column) >= n.firstColumn && static_cast<int64_t>(e->column) <= n.lastColumn;
  }
  long list(uint32_t entry);
  long walkRoot(uint32_t root);
  // Visits a cell a reference reaches: 0, a failure, or kAbandon.
  long visitCell(int32_t sheet, int32_t row, int32_t column);
  long visitFormula(uint32_t entry, bool viaEdited);
  long handleEdited(int32_t row, int32_t column);
  long step();

  // A private signal rather than an error: visitFormula() returns it, step() passes it on, and
  // walkRoot() turns it into success.
  static constexpr long kAbandon = -1;

  SSheet_RecalcRequest *r_;
  Vec<FormulaEntry> entries_;
  Vec<Node> path_;
  // The link indices that name this grid's own sheet, owned by the walk and freed by the
  // destructor.
  int32_t *links_ = nullptr;
  int32_t linkCount_ = 0;
  // Whether the current root's walk has come upon the edited cell. Reset for each root, it decides
  // in edited mode whether a cycle is an error.
  bool editedMet_ = false;
};

// Binary search for the first entry not before the key. It needs entries_ sorted by before() and
// returns entries_.size() when every entry lies before the cell.
uint32_t DependencyWalk::lowerBound(int32_t row, int32_t column) const {
  uint32_t lo = 0;
  uint32_t hi = entries_.size();
  const CompactTable_CellAddress key = {row, column};
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (before(entries_[mid].formula->address, key))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int64_t DependencyWalk::find(int32_t row, int32_t column) const {
  const uint32_t i = lowerBound(row, column);
  if (i < entries_.size() && entries_[i].formula->address.row == row && entries_[i].formula->address.column == column)
    return i;
  return -1;
}

// Appends a formula to the output, growing the array when it is full. The capacity and pointer are
// replaced only after the reallocation succeeds, so a failure leaves the list valid for its owner
// to free.
long DependencyWalk::list(uint32_t entry) {
  FormulaEntry &e = entries_[entry];
  if ((e.flags & kListed) != 0) return 0;
  SSheet_DependencyList *out = r_->output;
  if (out->count == out->capacity) {
    const uint32_t capacity = static_cast<uint32_t>(Pal_grownCapacity(out->capacity, 5));
    auto *grown = static_cast<CompactTable_CellFormula **>(
        Pal_Mem_realloc(out->formulas, capacity * sizeof(CompactTable_CellFormula *)));
    if (grown == nullptr) return ssheet_err::kNoMemory;
    out->formulas = grown;
    out->capacity = capacity;
  }
  out->formulas[out->count++] = e.formula;
  e.flags |= kListed;
  return 0;
}

// Called for a formula that the node at the end of path_ refers to. A new formula is pushed and
// its count reaches the referring formula later, when it is popped; one already finished adds its
// count at once and is not walked again. The reference e stays valid across the push because only
// path_ grows here, not entries_.
long DependencyWalk::visitFormula(uint32_t entry, bool viaEdited) {
  FormulaEntry &e = entries_[entry];
  if ((e.flags & kOnPath) != 0) {
    // A cycle: an error where the mode cannot tolerate it, else this root's walk is given up.
    const bool fatal = r_->mode == ssheet_recalc::kAll || (r_->mode == ssheet_recalc::kEdited && editedMet_);
    return fatal ? ssheet_err::kCircular : kAbandon;
  }
  // The formula in the edited cell is listed at once, before its own references are walked, so
  // that it precedes the formulas depending on it. The later call to list() when it is popped then
  // does nothing.
  if (viaEdited) {
    if (long err = list(entry)) return err;
  }
  if ((e.flags & kVisited) != 0) {
    entries_[path_.back().entry].count += e.count;
    return 0;
  }
  e.flags |= kVisited | kOnPath;
  Node n = {};
  n.entry = entry;
  return path_.push(n) ? 0 : ssheet_err::kNoMemory;
}

// Counts one reference to the edited cell for the formula at the end of the path. This has to come
// before visitFormula(), which may push a node and so change which formula path_.back() means.
long DependencyWalk::handleEdited(int32_t row, int32_t column) {
  entries_[path_.back().entry].count += 1;
  // Only an edited cell of this grid can hold one of its formulas.
  const int64_t entry = r_->edited->sheet == -1 ? find(row, column) : -1;
  long err = 0;
  if (entry >= 0) err = visitFormula(static_cast<uint32_t>(entry), true);
  editedMet_ = true;
  return err;
}

// Settles what a single-cell reference leads to. The edited test comes before the other-sheet test
// because the edited cell may itself lie on another sheet; any other cell there has no entry here
// and ends the search.
long DependencyWalk::visitCell(int32_t sheet, int32_t row, int32_t column) {
  if (sheet != -1 && ownSheet(sheet)) sheet = -1;
  if (isEdited(sheet, row, column)) return handleEdited(row, column);
  if (sheet != -1) return 0;
  const int64_t entry = find(row, column);
  return entry >= 0 ? visitFormula(static_cast<uint32_t>(entry), false) : 0;
}

// One move of the walk in the formula at the end of the path.
long DependencyWalk::step() {
  Node &n = path_.back();
  const CompactTable_CellFormula *f = entries_[n.entry].formula;
  // An area is scanned one formula per call, with areaNext moved on before the visit so that the
  // scan resumes correctly after the pushed formula is done. For rows 1 to 3 and columns 1 to 2,
  // with formulas at (1,0), (1,2), (2,5), (3,1) and (4,1), it starts at (1,0), visits (1,2) and
  // (3,1), skips the two in other columns and stops at (4,1).
  if (n.inArea) {
    // The formulas inside the area's bounds, rather than every cell of it.
    while (n.areaNext < entries_.size()) {
      const uint32_t i = n.areaNext++;
      const CompactTable_CellAddress &a = entries_[i].formula->address;
      if (a.row > n.lastRow) break;
      if (a.column < n.firstColumn || a.column > n.lastColumn) continue;
      if (isEdited(-1, a.row, a.column)) continue;  // met already as the edited position
      return visitFormula(i, false);
    }
    n.inArea = false;
    return 0;
  }
  const uint16_t length = f->length;
  // Moving the position to the end makes walkRoot() pop the node as finished. Such a formula can
  // still be listed, and SSheet_recalc() then stores a name error for it.
  if (length < 2 || f->buffer.bytecode == nullptr) {
    n.position = length;
    return 0;
  }
  Pal_Thread_allowYield();
  const uint8_t *bytecode = f->buffer.bytecode;
  uint16_t position = static_cast<uint16_t>(std::min<uint32_t>(n.position, length));
  uint8_t code = 0;
  if (long err = SSheet_findCellRef(bytecode, length, &position, &code)) return err;
  n.position = position;
  // No reference is left; the position now at the end lets walkRoot() finish the formula on its
  // next turn.
  if (position >= length) return 0;
  const uint8_t *token = bytecode + position;
  const uint32_t size = code == kExp ? SSheet_tokenSizes[kExp] : SSheet_tokenSizes[code];
  // The token's full size must fit in the remaining bytes before its operands are read. With
  // length 10 and position 6, for example, a token of 5 bytes is refused because only 4 remain.
  if (size > uint32_t{length} - position) return ssheet_err::kName;
  // The node is moved past the token before the visit, since the visit may push another node and
  // this one is resumed only later.
  n.position = position + size;
  switch (code) {
    case kExp:
      // A tExp names its master cell with a 16-bit row and column.
      return visitCell(-1, SSheet_readU16(token + 1), SSheet_readU16(token + 3) & SSheet_ColumnMask);
    case kRef: {
      const CompactTable_CellAddress a = SSheet_get2dAddress(token + 1);
      return visitCell(-1, a.row, a.column);
    }
    case kRef3d: {
      const SSheet_CellPosition p = SSheet_get3dAddress(token + 1);
      return visitCell(p.sheet, static_cast<int32_t>(p.row), static_cast<int32_t>(p.column));
    }
    case kArea:
    case kArea3d: {
      SSheet_AreaIterator it = {};
      SSheet_extractCellArea(&it, code, token + 1, nullptr, 1);
      int32_t sheet = code == kArea3d ? it.firstSheet : -1;
      if (sheet != -1 && ownSheet(sheet)) sheet = -1;
      n.areaSheet = sheet;
      // The corners may come in either order, while the scan and editedWithin() rely on first
      // being no greater than last.
      n.firstRow = std::min(it.firstRow, it.lastRow);
      n.lastRow = std::max(it.firstRow, it.lastRow);
      n.firstColumn = std::min(it.firstColumn, it.lastColumn);
      n.lastColumn = std::max(it.firstColumn, it.lastColumn);
      const bool edited = editedWithin(n);
      // Only an area on this grid is scanned for formulas; one on another sheet matters solely for
      // whether it holds the edited cell. The scan state is set before handleEdited() below, which
      // may push a node, so that the area is continued afterwards.
      if (sheet == -1) {
        n.inArea = true;
        // The search starts at column 0 of the first row, so entries left of the area come up too
        // and are skipped by the column test in step().
        n.areaNext = lowerBound(n.firstRow, 0);
      }
      if (edited) return handleEdited(static_cast<int32_t>(r_->edited->row), static_cast<int32_t>(r_->edited->column));
      return 0;
    }
    default:
      // Relative references belong to shared formulas, which are not evaluated in place.
      return ssheet_err::kName;
  }
}

// Walks everything reachable from one formula that has not been visited. An abandoned walk returns
// 0 so that build() can go on with the next root, and whatever it had already listed stays listed.
long DependencyWalk::walkRoot(uint32_t root) {
  editedMet_ = false;
  entries_[root].flags |= kVisited | kOnPath;
  Node n = {};
  n.entry = root;
  if (!path_.push(n)) return ssheet_err::kNoMemory;
  const CompactTable_CellAddress &a = entries_[root].formula->address;
  // A root in the edited cell has no referring formula to count for it, so it counts itself;
  // otherwise its count could stay zero and it would be left out.
  if (isEdited(-1, a.row, a.column)) {
    entries_[root].count += 1;
    editedMet_ = true;
  }
  while (!path_.empty()) {
    Node &top = path_.back();
    const CompactTable_CellFormula *f = entries_[top.entry].formula;
    // The on-load walk follows the flagged formulas too, so that they run in their own order.
    if (!top.inArea && top.position >= f->length) {
      // The index is copied out first because top refers to the node that pop() removes.
      const uint32_t entry = top.entry;
      path_.pop();
      FormulaEntry &e = entries_[entry];
      // In edited mode only formulas that lead to the edited cell are listed. If A1 is an edited
      // plain value, B1 is =A1+A1 and C1 is =B1, then B1 ends with 2 and C1 takes over that 2, so
      // both are listed, B1 first. A formula with count 0 is skipped. The other modes list every
      // formula that is finished.
      if (r_->mode != ssheet_recalc::kEdited || e.count != 0) {
        if (long err = list(entry)) return err;
      }
      e.flags &= ~kOnPath;
      // The finished formula hands its count to the one that referred to it, which is now at the
      // end of the path.
      if (!path_.empty()) entries_[path_.back().entry].count += e.count;
      continue;
    }
    long err = step();
    if (err == kAbandon) {
      path_.clear();
      return 0;
    }
    if (err != 0) return err;
  }
  return 0;
}

long DependencyWalk::build() {
  SSheet_DependencyList *out = r_->output;
  out->count = 0;
  CompactTable *grid = r_->grid;
  // No grid or no formulas is a success with an empty list.
  if (grid == nullptr || CompactTable_numCellFormulas(grid) == 0) return 0;
  if (long err = CompactTable_foreachFormula(grid, collect, this)) return err;
  // find() and the area scan both depend on this order. All entries are gathered before the first
  // walk, so the indices kept in the nodes stay good.
  std::sort(entries_.data(), entries_.data() + entries_.size(), [](const FormulaEntry &a, const FormulaEntry &b) {
    return before(a.formula->address, b.formula->address);
  });
  CompactTable_Workbook *workbook = grid->workbook;
  CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetFromTable(workbook, grid);
  if (sheet != nullptr) {
    long err = CompactTable_getLinkedWorksheetIndices(workbook, sheet, 0, &linkCount_, &links_);
    // Only a lack of memory ends the build here. After another failure the walk goes on with the
    // links it has, and with none ownSheet() matches nothing.
    if (err == ssheet_err::kNoMemory) return err;
  }
  for (uint32_t i = 0; i < entries_.size(); i++) {
    if ((entries_[i].flags & kVisited) != 0) continue;
    if (long err = walkRoot(i)) return err;
  }
  return 0;
}

// The functions whose calls stay errors after an insertion even when something has no handler.
bool keepsErrorAfterInsertion(const SSheet_ParserContext &cx) {
  static constexpr int32_t kFunctions[] = {1, 9, 75, 77, 83, 100, 101, 102, 163, 164, 165, 345, 346, 347};
  for (int32_t i = 0; i < cx.functionCount; i++)
    for (int32_t f : kFunctions)
      if (cx.functions[i] == f) return true;
  return false;
}

}  // namespace

// Reduces a reference result to one value. For rows 0 to 9 of column 0, a position at row 4,
// column 2 picks cell (4,0), and no position gives 0. Widen the area to columns 0 and 1 and the
// same position gives the value error, since no single row or column is left to cut across.
long SSheet_resolveReferenceResult(CompactTable *grid, const SSheet_CellPosition *position, SSheet_Value *result) {
  if (grid == nullptr || result == nullptr || result->kind != SSheet_ValueKind_Reference)
    return ssheet_err::kMissingArgument;
  const int32_t r1 = std::min(result->scalar.first.row, result->pointer.last.row);
  const int32_t r2 = std::max(result->scalar.first.row, result->pointer.last.row);
  const int32_t c1 = std::min(result->scalar.first.column, result->pointer.last.column);
  const int32_t c2 = std::max(result->scalar.first.column, result->pointer.last.column);
  // Widened to 64 bits so that -1 can mark a missing position without clashing with an unsigned
  // row or column.
  const int64_t row = position != nullptr ? int64_t{position->row} : -1;
  const int64_t column = position != nullptr ? int64_t{position->column} : -1;
  auto zero = [result]() {
    *result = {};
    result->kind = SSheet_ValueKind_Integer;
    return 0L;
  };
  // A position inside the referenced area yields 0 instead of reading a cell, and this is tested
  // before the shape of the area is considered.
  if (position != nullptr && row >= r1 && row <= r2 && column >= c1 && column <= c2) return zero();
  CompactTable_CellAddress chosen;
  if (r1 == r2 && c1 == c2)
    chosen = {r1, c1};
  else if (c1 == c2 && position != nullptr && row >= r1 && row <= r2)
    chosen = {static_cast<int32_t>(row), c1};
  else if (r1 == r2 && position != nullptr && column >= c1 && column <= c2)
    chosen = {r1, static_cast<int32_t>(column)};
  else if ((r1 == r2 || c1 == c2) && position == nullptr)
    return zero();
  else
    return ssheet_err::kValue;
  const CompactTable_CellFormat *entry = CompactTable_findCellFormat(grid->cellFormats, &chosen);
  // A cell with no stored record counts as the integer 0.
  if (entry == nullptr) return zero();
  SSheet_ParserContext cx = {};
  cx.grid = grid;
  if (long err = SSheet_getValueFromCellFormat(&cx, entry, result)) return err;
  result->flags |= ssheet_value_flag::kFromReference;
  return 0;
}

namespace {

// The sheet must be -1, so a change carried in from another sheet does not match a local cell that
// merely has the same row and column.
bool sameCell(const SSheet_CellPosition *position, const CompactTable_CellAddress &cell) {
  return position != nullptr && position->sheet == -1 && position->row == static_cast<uint32_t>(cell.row) &&
         position->column == static_cast<uint32_t>(cell.column);
}

// Both outputs are cleared before anything can fail, so a caller may free the indices whatever the
// result. On success the array belongs to the caller.
long linkedIndices(CompactTable *grid, int32_t *count, int32_t **indices) {
  *count = 0;
  *indices = nullptr;
  CompactTable_Workbook *workbook = grid->workbook;
  CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetFromTable(workbook, grid);
  if (sheet == nullptr) return compacttable_err::kNoSuchSheet;
  return CompactTable_getLinkedWorksheetIndices(workbook, sheet, 0, count, indices);
}

bool visitedHolds(const SSheet_VisitedList *visited, const SSheet_CellPosition &p) {
  for (uint32_t i = 0; i < visited->count; i++) {
    const SSheet_CellPosition &v = visited->positions[i];
    if (v.sheet == p.sheet && v.row == p.row && v.column == p.column) return true;
  }
  return false;
}

// Capacity runs 4, 8, 16 and so on. The list owns the array, and SSheet_recalc3d() frees it once
// the whole recalculation is over.
long addVisited(SSheet_VisitedList *visited, const SSheet_CellPosition &p) {
  if (visited->count == visited->capacity) {
    const uint32_t capacity = visited->capacity == 0 ? 4 : visited->capacity * 2;
    auto *grown =
        static_cast<SSheet_CellPosition *>(Pal_Mem_realloc(visited->positions, capacity * sizeof(SSheet_CellPosition)));
    if (grown == nullptr) return ssheet_err::kNoMemory;
    visited->positions = grown;
    visited->capacity = capacity;
  }
  visited->positions[visited->count++] = p;
  return 0;
}

// An error shows in no section's colour: the cell loses the one its number had.
long dropAlternativeColour(CompactTable *grid, const SSheet_CellPosition *cell) {
  const CompactTable_CellAddress address = {static_cast<int32_t>(cell->row), static_cast<int32_t>(cell->column)};
  Edr_StyleRule *rule = nullptr;
  if (long err = CompactTable_getCellAttributes(grid, &address, &rule, 0)) return err;
  if (rule == nullptr) return 0;
  int removed = 0;
  long err = Edr_StyleRule_removeProperty(rule, Edr_Style_PropertyType_WenaxAltColor, &removed);
  // With nothing removed there is nothing to write back, so the rule is destroyed here and the
  // cell is left untouched.
  if (err != 0 || removed == 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return CompactTable_setCellAttributes(nullptr, grid, &address, &rule, nullptr);
}

}  // namespace

// The output list must be initialised, as its array is reused and grown. After a failure the count
// is 0 but the array may still be allocated, so the caller has to free the list either way.
long SSheet_buildDependencyList(SSheet_RecalcRequest *request) {
  if (request == nullptr || request->output == nullptr) return ssheet_err::kMissingArgument;
  DependencyWalk walk(request);
  long err = walk.build();
  if (err != 0) request->output->count = 0;
  return err;
}

void SSheet_freeDependencyList(SSheet_DependencyList *list) {
  if (list == nullptr) return;
  Pal_Mem_free(list->formulas);
  *list = {};
}

// Builds a new cell record from the result and puts it in the grid. Each failed text allocation
// must free the record by hand, because the grid has not been given it yet.
long SSheet_storeResult(WenaxContext *ctx, const SSheet_Value *result, int32_t format, const SSheet_CellPosition *cell,
                        CompactTable *grid, int32_t storeMode) {
  if (result == nullptr || cell == nullptr || grid == nullptr) return ssheet_err::kMissingArgument;
  auto *entry = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
  if (entry == nullptr) return ssheet_err::kNoMemory;
  entry->row = cell->row;
  entry->column = cell->column;
  entry->sharedString = -1;
  // A negative format means none was determined and is stored as index 0.
  entry->formatIndex = static_cast<uint16_t>(format < 0 ? 0 : format);
  const CompactTable_Workbook *workbook = grid->workbook;
  const bool biff = workbook == nullptr || workbook->maxColumn == CompactTable_Xls_MaxColumn;
  entry->xfIndex = static_cast<uint16_t>(biff ? CompactTable_Xls_DefaultXf : CompactTable_Xlsx_DefaultXf);
  switch (result->kind) {
    case SSheet_ValueKind_Error: {
      const char *text = SSheet_Error_getBoolErr(result->scalar.integer);
      // One more than the length, so that the copy includes the terminating zero.
      const size_t n = std::strlen(text) + 1;
      entry->kind = CompactTable_Value_Text;
      entry->value.text = static_cast<char *>(Pal_Mem_malloc(n));
      if (entry->value.text == nullptr) {
        Pal_Mem_free(entry);
        return ssheet_err::kNoMemory;
      }
      std::memcpy(entry->value.text, text, n);
      break;
    }
    case SSheet_ValueKind_Integer:
      entry->kind = CompactTable_Value_Integer;
      entry->value.integer = result->scalar.integer;
      break;
    case SSheet_ValueKind_Number:
    case SSheet_ValueKind_DirectNumber:
      entry->kind = CompactTable_Value_Double;
      entry->value.number = result->scalar.number;
      break;
    case SSheet_ValueKind_Boolean:
      entry->kind = CompactTable_Value_Boolean;
      // Any non-zero value is stored as 1, so 5 and -1 both become 1.
      entry->value.integer = result->scalar.integer != 0 ? 1 : 0;
      break;
    case SSheet_ValueKind_String:
      entry->kind = CompactTable_Value_RichString;
      // The record gets its own copy of the text, since SSheet_recalc() finalises the result after
      // storing it. A null text becomes an empty string.
      entry->value.richString.text = ustrdup(result->pointer.text != nullptr ? result->pointer.text : u"");
      if (entry->value.richString.text == nullptr) {
        Pal_Mem_free(entry);
        return ssheet_err::kNoMemory;
      }
      break;
    // Kinds with no stored form of their own become the integer 0.
    default:
      entry->kind = CompactTable_Value_Integer;
      entry->value.integer = 0;
      break;
  }
  const bool isError = result->kind == SSheet_ValueKind_Error;
  long err = CompactTable_setCellFormat(ctx, grid, entry, storeMode, nullptr, 0);
  // The colour is dropped only after the error has been stored, because the change applies to the
  // attributes of the cell in the grid.
  return err == 0 && isError ? dropAlternativeColour(grid, cell) : err;
}

long SSheet_storeFormatError(WenaxContext *ctx, CompactTable *grid, int32_t format, long code,
                             const SSheet_CellPosition *cell) {
  SSheet_Value error = {};
  error.kind = SSheet_ValueKind_Error;
  error.scalar.integer = SSheet_Error_toBiff(code);
  return SSheet_storeResult(ctx, &error, format, cell, grid, CompactTable_SetFormat_Keep);
}

// Lists the formulas to run, then evaluates each in that order and stores its result at once, so
// later formulas read fresh values. A formula's own error is written to its cell and the loop goes
// on; a lack of memory or a failed store ends it. Changed cells are passed to the other sheets
// through SSheet_doRecalc3d(), which calls back here with the same visited list.
long SSheet_recalc(WenaxContext *ctx, CompactTable *grid, const SSheet_CellPosition *position, int32_t mode, int32_t op,
                   SSheet_VisitedList *visited) {
  if (grid == nullptr || grid->formulas == nullptr) return 0;
  SSheet_DependencyList list = {};
  SSheet_RecalcRequest request = {position, &list, ctx, grid, mode};
  long err = SSheet_buildDependencyList(&request);
  if (err != 0) {
    SSheet_freeDependencyList(&list);
    return err;
  }
  bool referred = false;
  if (position != nullptr && mode != ssheet_recalc::kAll) {
    int32_t count = 0;
    int32_t *indices = nullptr;
    err = linkedIndices(grid, &count, &indices);
    // Only the number of links matters here: it tells whether other sheets can refer to this grid
    // at all.
    Pal_Mem_free(indices);
    if (err != 0) {
      SSheet_freeDependencyList(&list);
      return err;
    }
    referred = count > 0;
  }
  long lastFailure = 0;
  long stop = 0;
  for (uint32_t i = 0; i < list.count && stop == 0; i++) {
    Pal_Thread_allowYield();
    CompactTable_CellFormula *f = list.formulas[i];
    const SSheet_CellPosition cell = {-1, static_cast<uint32_t>(f->address.row),
                                      static_cast<uint32_t>(f->address.column)};
    SSheet_ParserContext cx;
    SSheet_setupParserContext(&cx, f->length >= 2 ? f->buffer.bytecode : nullptr, f->length, f->allocated, grid, ctx,
                              position, f);
    SSheet_Value result = {};
    // A formula too short to hold tokens, or without any, is not parsed and keeps this code, so
    // its cell shows the name error.
    long code = ssheet_err::kName;
    if (f->length >= 2 && f->buffer.bytecode != nullptr) code = SSheet_formulaParser(&cx, &result);
    if (code == 0 && cx.missingFunctions > 0) {
      // On load a formula the engine cannot fully evaluate keeps the value the file gave it, and so does one
      // after an insertion that calls none of the functions whose results would move.
      if (mode == ssheet_recalc::kOnLoad || (op == ssheet_recalc::kOpInserted && !keepsErrorAfterInsertion(cx))) {
        // The result is released here because continue skips the call at the end of the loop body.
        SSheet_Value_finalise(&result);
        continue;
      }
      code = ssheet_err::kName;
    }
    if (code == 0 && result.kind == SSheet_ValueKind_Reference)
      code = SSheet_resolveReferenceResult(grid, position, &result);
    // Running out of memory says nothing about the formula, so no error is stored and the cell
    // keeps its earlier value.
    if (code == ssheet_err::kNoMemory) {
      SSheet_Value_finalise(&result);
      stop = code;
      break;
    }
    long stored = 0;
    if (code != 0) {
      stored = SSheet_storeFormatError(ctx, grid, cx.resultFormat, code, &cell);
      // Division by zero is shown in the cell but not reported to the caller. If one formula gives
      // a value error and a later one divides by zero, the value error is what is returned.
      if (code != ssheet_err::kDivideByZero) lastFailure = code;
    } else {
      const int32_t storeMode =
          sameCell(position, f->address) ? CompactTable_SetFormat_KeepCustom : CompactTable_SetFormat_Keep;
      stored = SSheet_storeResult(ctx, &result, cx.resultFormat, &cell, grid, storeMode);
    }
    SSheet_Value_finalise(&result);
    if (stored != 0) {
      stop = stored;
      break;
    }
    // The edited cell is left out because SSheet_doRecalc3d() carries that position to the other
    // sheets itself. The 0 for includeThis keeps this grid from being recalculated again from
    // within its own loop.
    if (code == 0 && referred && !sameCell(position, f->address)) {
      if (long e = SSheet_doRecalc3d(ctx, grid, &cell, mode, op, 0, visited)) stop = e;
    }
  }
  SSheet_freeDependencyList(&list);
  // A failure that ended the loop takes precedence over an error that belonged to a single
  // formula.
  if (stop != 0) return stop;
  return lastFailure;
}

// Carries a change at one position to the other grids of the workbook, after recalculating this
// grid if includeThis is set. It and SSheet_recalc() call each other, and the shared visited list
// ends the recursion when a change comes round to a position already carried.
long SSheet_doRecalc3d(WenaxContext *ctx, CompactTable *grid, const SSheet_CellPosition *position, int32_t mode,
                       int32_t op, int includeThis, SSheet_VisitedList *visited) {
  if (grid == nullptr) return ssheet_err::kMissingArgument;
  int32_t count = 0;
  int32_t *indices = nullptr;
  if (long err = linkedIndices(grid, &count, &indices)) return err;
  long code = 0;
  if (includeThis && grid->formulas != nullptr) code = SSheet_recalc(ctx, grid, position, mode, op, visited);
  if (count == 0) {
    Pal_Mem_free(indices);
    return code;
  }
  long err = 0;
  for (int32_t i = 0; i < count && err == 0; i++) {
    SSheet_CellPosition p = {};
    if (position != nullptr) {
      // The position is restated with the link index that formulas on other sheets use for this
      // grid, because isEdited() compares that index with the one in their references.
      p = {indices[i], position->row, position->column};
      if (visited != nullptr && visitedHolds(visited, p)) {
        err = ssheet_err::kCircular;
        break;
      }
    }
    for (CompactTable_Worksheet *s = grid->workbook->sheets; s != nullptr && err == 0; s = s->next) {
      // This grid is skipped because it is covered by includeThis or is already being recalculated
      // by the caller.
      if (s->kind != CompactTable_Sheet_Grid || s->content.table == nullptr || s->content.table == grid) continue;
      // Recorded before the recalculation, so that a nested call can recognise the position. The
      // check keeps it from being added again for each further sheet.
      if (position != nullptr && visited != nullptr && !visitedHolds(visited, p)) err = addVisited(visited, p);
      // The return value is not taken, so a failure on one sheet does not keep the next from being
      // recalculated.
      if (err == 0) SSheet_recalc(ctx, s->content.table, position != nullptr ? &p : nullptr, mode, op, visited);
    }
  }
  Pal_Mem_free(indices);
  return err;
}

// With allSheets set, every grid is recalculated on its own with no position or visited list, and
// the result is 0 whatever the sheets return. Otherwise the work starts from this grid and spreads
// along the links, with a fresh visited list for the call.
long SSheet_recalc3d(WenaxContext *ctx, CompactTable *grid, const CompactTable_CellAddress *position, int32_t mode,
                     int32_t op, int32_t allSheets) {
  if (grid == nullptr) return ssheet_err::kMissingArgument;
  if (allSheets != 0) {
    if (grid->workbook == nullptr) {
      SSheet_recalc(ctx, grid, nullptr, mode, op, nullptr);
      return 0;
    }
    for (CompactTable_Worksheet *s = grid->workbook->sheets; s != nullptr; s = s->next)
      if (s->kind == CompactTable_Sheet_Grid && s->content.table != nullptr)
        SSheet_recalc(ctx, s->content.table, nullptr, mode, op, nullptr);
    return 0;
  }
  SSheet_CellPosition p = {};
  // Sheet -1 marks the position as lying on the grid itself; SSheet_doRecalc3d() replaces it with
  // link indices for the others.
  if (position != nullptr) p = {-1, static_cast<uint32_t>(position->row), static_cast<uint32_t>(position->column)};
  SSheet_VisitedList visited = {};
  long err = SSheet_doRecalc3d(ctx, grid, position != nullptr ? &p : nullptr, mode, op, 1, &visited);
  Pal_Mem_free(visited.positions);
  return err;
}
