// Tables of the document body: the table state, the w:tbl, w:tr and w:tc handlers that build and style the
// table, row and cell groups, the property elements that aim the parse at the table state's records, and
// the groups of tracked table changes.
#include "wordml/tables.h"

#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"
#include "wordml/styles.h"
#include "wordml/wordml.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "ml_util.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/stack.h"

namespace {

const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// Change display kinds of the author registration.
constexpr int32_t kDisplayRowChange = 342;
constexpr int32_t kDisplayCellChange = 343;

// The name is looked up in the main word-processing namespace, so an element of the same name from
// another namespace does not match. When no id is found, as without an Ooxml context, the answer
// is false even if the parent's id is Ooxml_TagId_None as well.
bool parentIs(Drml_Parser *frame, const char *local) {
  Ooxml_Context *ooxml = Drml_Parser_ooxmlContext(frame);
  Ooxml_TagId want = ooxml != nullptr ? Wordml_tagId(ooxml->dictionaries, Ooxml_Ns_WordMain, local) : Ooxml_TagId_None;
  Ooxml_TagId parent = Document_parentTagId(frame);
  return want != Ooxml_TagId_None && parent == want;
}

bool parentIsAny(Drml_Parser *frame, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (parentIs(frame, n)) return true;
  return false;
}

WordmlGlobalUserData *globalOf(Drml_Parser *frame) { return wordml_ml::globalOf(frame); }

// Passes a null info on as null styles, so callers need to test only the one pointer before they
// use the style sheet.
Styles *stylesOf(WordmlInfo *info) { return info != nullptr ? static_cast<Styles *>(info->styles) : nullptr; }

// Takes the slot by reference and clears it, so a second call on the same slot does nothing and a
// later handler can test the slot for null to learn whether a change or cell is open.
void release(Edr *doc, Edr_Object *&object) {
  if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  object = nullptr;
}

// Where a property element sends its parsers: both copies of a target.
void setTableTargets(Drml_Parser *frame, DocumentMlContext *ctx, TablePr *t) {
  if (WordmlGlobalUserData *g = globalOf(frame)) g->targets.tablePr = t;
  if (ctx != nullptr) ctx->targets.tablePr = t;
}
// The End handlers pass null here, so that the targets stop naming a record once its property
// element has closed. The same holds for the table and cell targets.
void setRowTargets(Drml_Parser *frame, DocumentMlContext *ctx, TableRowPr *r) {
  if (WordmlGlobalUserData *g = globalOf(frame)) g->targets.tableRowPr = r;
  if (ctx != nullptr) ctx->targets.tableRowPr = r;
}
void setCellTargets(Drml_Parser *frame, DocumentMlContext *ctx, TableCellPr *c) {
  if (WordmlGlobalUserData *g = globalOf(frame)) g->targets.tableCellPr = c;
  if (ctx != nullptr) ctx->targets.tableCellPr = c;
}

// The innermost table block with its state; 32000 recorded when there is none.
struct Found {
  DocumentMlContext *ctx = nullptr;
  Block *block = nullptr;
  TableState *state = nullptr;
};

// Callers work out parentOk from the element's permitted parents and pass it in, so a wrong parent
// and an absent table end the same way. On failure the whole result is empty, which is why callers
// test only f.state before they use ctx and block.
Found findTable(Drml_Parser *frame, bool parentOk) {
  Found f;
  f.ctx = Document_context(frame);
  f.block = f.ctx != nullptr ? Document_innermostBlock(f.ctx, Block_Table) : nullptr;
  f.state = Block_tableState(f.block);
  if (!parentOk || f.state == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return Found{};
  }
  return f;
}

// Needs a record that has been initialised before, since it finalises first. Fresh array memory
// must go through TableCellPr_initialise alone, as cellAt does.
void reinitialise(TableCellPr *c) {
  TableCellPr_finalise(c);
  TableCellPr_initialise(c);
}
void reinitialise(TableRowPr *r) {
  TableRowPr_finalise(r);
  TableRowPr_initialise(r);
}
void reinitialise(TablePr *t) {
  TablePr_finalise(t);
  TablePr_initialise(t);
}

// The record of the cell of the index in the current row (or its old properties), made when the row is
// the first to reach it; Wordml_Err_BadArgument outside the cells a row may have.
long cellAt(TableState *s, int32_t index, bool old, TableCellPr **out) {
  *out = nullptr;
  // The index counts from 0, while cellCount counts from 1. A cell end that comes before any cell
  // was counted gives -1 and is refused here.
  if (index < 0 || index >= Table_MaxCells) return Wordml_Err_BadArgument;
  if (index >= s->cellRoom) {
    // Room starts at 4 and doubles until the index fits, then is cut to the limit. With room 4 and
    // index 9 it goes to 8, then 16. The cut cannot drop below the index, because the index was
    // checked against the same limit above.
    int32_t room = s->cellRoom < 4 ? 4 : s->cellRoom * 2;
    while (room <= index) room *= 2;
    if (room > Table_MaxCells) room = Table_MaxCells;
    size_t bytes = static_cast<size_t>(room) * sizeof(TableCellPr);
    // Growing may move the array, so a record pointer from an earlier call must not be used after
    // this one. Document_tcEnd asks for its old record again for that reason.
    auto *cells = static_cast<TableCellPr *>(Pal_Mem_realloc(s->cells, bytes));
    if (cells == nullptr) return Wordml_Err_NoMemory;
    s->cells = cells;
    // If this second growth fails, cellRoom keeps its former value. The first array is then larger
    // than recorded, but its extra records are uninitialised and nothing reads or finalises them;
    // the next call simply grows both again.
    auto *oldCells = static_cast<TableCellPr *>(Pal_Mem_realloc(s->oldCells, bytes));
    if (oldCells == nullptr) return Wordml_Err_NoMemory;
    s->oldCells = oldCells;
    for (int32_t i = s->cellRoom; i < room; i++) {
      TableCellPr_initialise(&s->cells[i]);
      TableCellPr_initialise(&s->oldCells[i]);
    }
    // Raised only after both arrays are grown and their new records initialised. Every index below
    // cellRoom is therefore a live record in both arrays, which reinitialiseCells and
    // TableState_destroy rely on.
    s->cellRoom = room;
  }
  *out = old ? &s->oldCells[index] : &s->cells[index];
  return 0;
}

// A new row starts with the cells' records as new.
void reinitialiseCells(TableState *s) {
  // Runs over the whole room and not just the cells of the last row, so a row of 3 cells after one
  // of 8 leaves no stale records in slots 3 to 7.
  for (int32_t i = 0; i < s->cellRoom; i++) {
    reinitialise(&s->cells[i]);
    reinitialise(&s->oldCells[i]);
  }
}

// The destination is emptied before the source is applied, so the two must be different records;
// copying a record onto itself would lose its contents. The destination must already be
// initialised.
long copyCell(const TableCellPr *src, TableCellPr *dst) {
  reinitialise(dst);
  return TableCellPr_applyTo(src, dst);
}

// A new unattached group; the handle is the caller's.
long newGroup(Edr *doc, uint32_t type, Edr_Object **group) {
  return Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, type, group);
}

// Passing null for the last argument asks for no handle to the inserted object, so there is
// nothing to release here. The caller's handle on the child stays the caller's.
long append(Edr *doc, Edr_Object *parent, Edr_Object *child) {
  return Edr_insertObject(doc, parent, Edr_InsertPosition_LastChild, child, nullptr);
}

// Gives 0 for a null object, for one that is not a group and for a failed lookup, so that tree
// walks can pass over such objects without an error.
uint32_t typeOf(Edr *doc, Edr_Object *object) {
  uint32_t type = 0;
  if (object != nullptr && Edr_Obj_isGroup(doc, object)) (void)Edr_Obj_getGroupType(doc, object, &type);
  return type;
}

// The content-control block on top of the stack when the element's parent is w:sdtContent.
Edr_Object *contentControlContainer(Drml_Parser *frame, DocumentMlContext *ctx) {
  // The parent alone is not enough: the top block must also be a content control. The object
  // returned is the block's own, without a new handle, so callers must not release it.
  if (!parentIs(frame, "sdtContent")) return nullptr;
  auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
  return top != nullptr && top->kind == Block_ContentControl ? top->object : nullptr;
}

// Whether another table block lies beneath the given one.
bool nestedTable(DocumentMlContext *ctx, Block *table) {
  // From the top down: a table met after the given one lies beneath it.
  bool below = false;
  // With an outer table, a cell's table and a content control on the stack, asking about the inner
  // table answers true once the walk reaches the outer one. Asking about the outer table answers
  // false, since the inner table is met before it and does not count.
  for (int32_t i = static_cast<int32_t>(List_getSize(ctx->blocks)) - 1; i >= 0; i--) {
    auto *b = static_cast<Block *>(Stack_getByIndex(ctx->blocks, i));
    if (below && b->kind == Block_Table) return true;
    if (b == table) below = true;
  }
  return false;
}

// Resolves a cell's or row's effective properties into out, from the table state as it stands.
long resolveCell(WordmlInfo *info, Table *table, TableCellPr *out) {
  return Table_resolveCellPr(info->document, stylesOf(info), table, out);
}

long resolveRow(WordmlInfo *info, Table *table, int32_t nested, TableRowPr *out) {
  return Table_resolveRowPr(info->document, stylesOf(info), table, nested, out);
}

// Styles a cell (or its change group from the old properties) at a position.
long styleCell(WordmlInfo *info, TableState *s, Edr_Object *group, const TableCellPr *cellPr, bool old) {
  Table *t = &s->table;
  long err = 0;
  TableCellPr effective;
  TableCellPr_initialise(&effective);
  // The old table and row records are used only where those levels have a tracked change of their
  // own. A cell change in a row without one is resolved against the row's current properties.
  if (old) {
    t->useOldCellPr = 1;
    t->useOldTablePr = s->tablePrChange != nullptr;
    t->useOldRowPr = s->rowPrChange != nullptr;
    effective.flags |= TableCellPr_OldProperties;
    // Table_resolveCellPr takes its input from the table state, so the record is first copied into
    // the state's old or current slot. The pointer passed in must therefore not be that slot
    // itself.
    err = copyCell(cellPr, &t->oldCellPr);
  } else {
    err = copyCell(cellPr, &t->cellPr);
  }
  if (err == 0) err = resolveCell(info, t, &effective);
  if (err == 0) err = TableCell_Edr_setProperties(info, t, group, &effective);
  // Cleared on failure too, because the flags live in the shared table state and would otherwise
  // steer the next cell or row to the old records.
  t->useOldCellPr = t->useOldTablePr = t->useOldRowPr = 0;
  TableCellPr_finalise(&effective);
  return err;
}

}  // namespace

// ---- The table state -------------------------------------------------------------------------------------

void Table_initialise(Table *t) {
  // Writes over whatever is there without finalising it, so it is meant for new storage. A table
  // already in use has to go through Table_finalise first.
  if (t == nullptr) return;
  t->useOldTablePr = t->useOldRowPr = t->useOldCellPr = 0;
  TablePr_initialise(&t->oldTablePr);
  TableRowPr_initialise(&t->oldRowPr);
  TableCellPr_initialise(&t->oldCellPr);
  TableGrid_initialise(&t->oldGrid);
  TablePr_initialise(&t->tablePr);
  TablePr_initialise(&t->exceptions);
  TableRowPr_initialise(&t->rowPr);
  TableCellPr_initialise(&t->cellPr);
  TableGrid_initialise(&t->grid);
  t->column = t->row = t->lastCell = t->lastRow = 0;
  t->gridCursor = 0;
  t->firstCellLeftMargin = 0;
  t->info = nullptr;
  t->restyling = 0;
  Table_RowSpan_initialise(t);
}

// Leaves the position, the flags and the info pointer as they are; Table_initialise has to run
// before the table is used again.
void Table_finalise(Table *t) {
  if (t == nullptr) return;
  TablePr_finalise(&t->oldTablePr);
  TableRowPr_finalise(&t->oldRowPr);
  TableCellPr_finalise(&t->oldCellPr);
  TableGrid_finalise(&t->oldGrid);
  TablePr_finalise(&t->tablePr);
  TablePr_finalise(&t->exceptions);
  TableRowPr_finalise(&t->rowPr);
  TableCellPr_finalise(&t->cellPr);
  TableGrid_finalise(&t->grid);
  Table_RowSpan_finalise(t);
  t->gridCursor = 0;
  t->firstCellLeftMargin = 0;
}

long TableState_create(Edr *document, TableState **state) {
  if (state == nullptr) return Wordml_Err_Missing;
  // Zeroed memory is part of the setup: the change handles start null, so release skips them, and
  // cellRoom starts at 0 with null arrays, so the first call of cellAt allocates them.
  auto *s = static_cast<TableState *>(Pal_Mem_calloc(1, sizeof(TableState)));
  *state = s;
  if (s == nullptr) return Wordml_Err_NoMemory;
  s->document = document;
  Table_initialise(&s->table);
  TableRowPr_initialise(&s->lastRowPr);
  return 0;
}

// Releases its handles through the stored document, so the document must still exist when the
// state goes.
void TableState_destroy(TableState *s) {
  if (s == nullptr) return;
  Table_finalise(&s->table);
  // Finalises the records before their arrays are freed. One bound serves both arrays because
  // cellAt grows them together.
  for (int32_t i = 0; i < s->cellRoom; i++) {
    TableCellPr_finalise(&s->cells[i]);
    TableCellPr_finalise(&s->oldCells[i]);
  }
  Pal_Mem_free(s->cells);
  Pal_Mem_free(s->oldCells);
  TableRowPr_finalise(&s->lastRowPr);
  for (Edr_Object **h : {&s->cell, &s->rowRevision, &s->tablePrChange, &s->gridChange, &s->rowPrChange,
                         &s->cellPrChange, &s->contentControl})
    release(s->document, *h);
  Pal_Mem_free(s);
}

// Checks the block kind before reading the table member, so a null block or one of another kind
// gives null instead of misread data.
TableState *Block_tableState(Block *block) {
  return block != nullptr && block->kind == Block_Table ? static_cast<TableState *>(block->table.table) : nullptr;
}

// ---- Tables, rows and cells ------------------------------------------------------------------------------

void Document_tbl(Drml_Parser *frame, const char **) {
  // Called with 0, the check reports an error that is already recorded. Start handlers return at
  // once in that case, while the cell, row and table end handlers still run their clean-up.
  if (Drml_Parser_checkError(frame, 0)) return;
  DocumentMlContext *ctx = Document_context(frame);
  bool ok = Document_isOdfElement(frame) ||
            parentIsAny(frame, {"body", "tc", "txbxContent", "hdr", "ftr", "footnote", "endnote", "sdtContent"});
  if (ctx == nullptr || ctx->info == nullptr || !ok) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = ctx->info->document;
  Block *block = nullptr;
  long err = Block_create(Block_Table, doc, &block);
  TableState *s = Block_tableState(block);
  if (err == 0 && s == nullptr) err = Wordml_Err_Missing;
  Edr_Object *rowGroup = nullptr;
  if (err == 0) err = newGroup(doc, Wordml_Group_tableRowGroup, &rowGroup);
  if (err == 0) err = Block_Tbl_setRowGroupObj(block, rowGroup);
  // The local handle is given up whether or not the block took the group, so the failure paths
  // need no release of their own.
  if (rowGroup != nullptr) Edr_Obj_releaseHandle(doc, rowGroup);
  if (err == 0) {
    reinitialise(&s->table.tablePr);
    s->table.info = ctx->info;
    s->rowCount = 0;
    // Pushed last, when the block has its row group and an empty property record. From then on the
    // cell and row handlers find it as the innermost table.
    err = Document_pushBlock(ctx, block);
  }
  // Any failure, including that of the push, leaves the block with this function. After a
  // successful push the stack holds it until Document_tblEnd pops and destroys it.
  if (err != 0) Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

void Document_tr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Found f = findTable(frame, Document_isOdfElement(frame) || parentIsAny(frame, {"tbl", "sdtContent"}));
  if (f.state == nullptr) return;
  Edr *doc = f.state->document;
  TableState *s = f.state;
  Edr_Object *row = nullptr;
  long err = newGroup(doc, Wordml_Group_tableRow, &row);
  if (err == 0) {
    // The records are cleared when a row starts and not when one ends, because
    // Document_handleLastRow still needs those of the last row after its end has been handled.
    reinitialiseCells(s);
    // Row numbers count from 1 and cell numbers start again with each row. Both counts keep their
    // values after the last row, where restyleCells uses them as that row's number and length.
    s->rowCount++;
    s->cellCount = 0;
    err = Block_Tbl_setRowObj(f.block, row);
    // Exceptions belong to a single row, so they are emptied together with the row's properties
    // and do not carry over from the row before.
    reinitialise(&s->table.exceptions);
    reinitialise(&s->table.rowPr);
  }
  if (row != nullptr) Edr_Obj_releaseHandle(doc, row);
  Drml_Parser_checkError(frame, err);
}

void Document_tc(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Found f = findTable(frame, Document_isOdfElement(frame) || parentIsAny(frame, {"tr", "sdtContent"}));
  if (f.state == nullptr) return;
  TableState *s = f.state;
  Edr *doc = s->document;
  Edr_Object *cell = nullptr;
  long err = newGroup(doc, Wordml_Group_tableCell, &cell);
  if (err == 0) {
    // Counted before the cell's contents are parsed, so the count is the number of the open cell,
    // starting at 1, and Document_tcEnd finds its record at cellCount - 1.
    s->cellCount++;
    err = Block_setObj(f.block, cell);
    if (err == 0) {
      // The state claims a handle of its own, since the local one is released below while the cell
      // must stay reachable until Document_tcEnd.
      release(doc, s->cell);
      err = Edr_Obj_claimHandle(doc, cell, &s->cell);
    }
    reinitialise(&s->table.cellPr);
  }
  if (cell != nullptr) Edr_Obj_releaseHandle(doc, cell);
  Drml_Parser_checkError(frame, err);
}

// Places the finished cell in its row, stores its properties for a possible second styling, then
// resolves and styles it. The cell's contents are parsed by now, and its property elements have
// filled the state's cell record.
void Document_tcEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  Edr_Object *container = contentControlContainer(frame, ctx);
  Block *block = Document_innermostBlock(ctx, Block_Table);
  TableState *s = Block_tableState(block);
  if (s == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = s->document;
  Table *t = &s->table;
  WordmlInfo *info = ctx->info;
  long err = 0;
  int32_t index = s->cellCount - 1;
  int32_t cursorBefore = t->gridCursor;
  if (!Drml_Parser_checkError(frame, 0) && s->cell != nullptr) {
    t->useOldTablePr = t->useOldRowPr = t->useOldCellPr = 0;
    Edr_Object *placed = s->cell;
    // Groups are nested from the inside out: the cell goes into its change group, that into the
    // content control, and the outermost of them into the row. The variable placed names the
    // outermost group so far.
    if (s->cellPrChange != nullptr) {
      TableCellPr *old = nullptr;
      err = cellAt(s, index, true, &old);
      if (err == 0) err = copyCell(&t->oldCellPr, old);
      if (err == 0) err = append(doc, s->cellPrChange, s->cell);
      placed = s->cellPrChange;
    }
    if (err == 0 && container != nullptr) {
      err = append(doc, container, placed);
      placed = container;
    }
    if (err == 0 && block->table.row != nullptr) err = append(doc, block->table.row, placed);
    TableCellPr *slot = nullptr;
    if (err == 0) err = cellAt(s, index, false, &slot);
    // Kept per cell because t->cellPr is emptied at the end of this function, while the last row's
    // cells are styled again when the table closes.
    if (err == 0) err = copyCell(&t->cellPr, slot);
    if (err == 0) {
      // A missing or non-positive span counts as one column. In a grid of 4 columns, the third
      // cell with a span of 2 and no grid columns around the row gives 4 == 3 + 1 + 0, so it is
      // taken as the last cell. The sums are 64-bit so that large values from the document do not
      // overflow.
      int32_t span = (t->cellPr.flags & TableCellPr_GridSpan) && t->cellPr.gridSpan > 0 ? t->cellPr.gridSpan : 1;
      int64_t columns = t->grid.count, cells = s->cellCount;
      int64_t around = static_cast<int64_t>(TableRowPr_getGrid(&t->rowPr, 0)) + TableRowPr_getGrid(&t->rowPr, 1);
      bool last = columns == cells || columns == cells + (span - 1) + around;
      // The last argument is 0 because a later row may still follow. Whether this is the table's
      // last row is known only at its end, when restyleCells passes 1.
      Table_Cell_setPos(t, s->cellCount, s->rowCount, last ? 1 : 0, 0);
      TableCellPr effective;
      TableCellPr_initialise(&effective);
      cursorBefore = t->gridCursor;
      err = resolveCell(info, t, &effective);
      // Taken from the resolved properties of the first cell of the first row, so it includes what
      // came from styles and not just what the cell states itself.
      if (err == 0 && s->cellCount == 1 && s->rowCount == 1) t->firstCellLeftMargin = effective.margins[Table_Margin_Left];
      if (err == 0) err = TableCell_Edr_setProperties(info, t, s->cell, &effective);
      TableCellPr_finalise(&effective);
    }
    if (err == 0 && s->cellPrChange != nullptr) {
      // The old properties are styled over the same grid columns and count no merge a second time.
      int32_t after = t->gridCursor, saved = t->restyling;
      // The cursor is put back to where this cell began. If the cell started at column 2 and moved
      // the cursor to 4, the old properties are styled from 2 again, and the cursor then returns
      // to 4 for the next cell.
      t->gridCursor = cursorBefore;
      t->restyling = 1;
      TableCellPr *old = nullptr;
      err = cellAt(s, index, true, &old);
      if (err == 0) err = styleCell(info, s, s->cellPrChange, old, true);
      t->gridCursor = after;
      t->restyling = saved;
    }
  }
  // Runs after an error as well, so the next cell starts without this cell's handles, change group
  // or property records.
  release(doc, s->cell);
  (void)Block_setObj(block, nullptr);
  reinitialise(&t->oldCellPr);
  release(doc, s->cellPrChange);
  reinitialise(&t->cellPr);
  Drml_Parser_checkError(frame, err);
}

// Places the finished row in the row group and styles it, first from its current properties and
// then, if there is a tracked change, its change group from the old ones. The state's row records
// are emptied afterwards, even after an error.
void Document_trEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  Block *block = ctx != nullptr ? Document_innermostBlock(ctx, Block_Table) : nullptr;
  TableState *s = Block_tableState(block);
  if (Drml_Parser_parent(frame) == nullptr || s == nullptr) {
    Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
    return;
  }
  Edr *doc = s->document;
  Table *t = &s->table;
  WordmlInfo *info = ctx->info;
  Edr_Object *row = block->table.row;
  long err = 0;
  if (!Drml_Parser_checkError(frame, 0) && row != nullptr) {
    Edr_Object *container = contentControlContainer(frame, ctx);
    // Document_tblEnd adds the control held by the state to the row group itself, so the row is
    // not wrapped in it here.
    if (container == s->contentControl) container = nullptr;
    t->useOldTablePr = t->useOldRowPr = t->useOldCellPr = 0;
    Edr_Object *placed = row;
    // From the inside out the order is row, property change, row revision, content control.
    // findLastRow enters these same kinds of group on its way back to the row.
    if (s->rowPrChange != nullptr) {
      err = append(doc, s->rowPrChange, placed);
      placed = s->rowPrChange;
    }
    if (err == 0 && s->rowRevision != nullptr) {
      err = append(doc, s->rowRevision, placed);
      placed = s->rowRevision;
    }
    if (err == 0 && container != nullptr) {
      err = append(doc, container, placed);
      placed = container;
    }
    if (err == 0 && block->table.rowGroup != nullptr) err = append(doc, block->table.rowGroup, placed);
    int32_t nested = nestedTable(ctx, block) ? 1 : 0;
    TableRowPr effective;
    TableRowPr_initialise(&effective);
    if (err == 0) err = resolveRow(info, t, nested, &effective);
    // Each row's cells count their grid columns from 0, so the cursor that this row's cells moved
    // along is set back before the next row begins.
    t->gridCursor = 0;
    if (err == 0) err = TableRow_Edr_setProperties(info, row, t, &effective);
    TableRowPr_finalise(&effective);
    if (err == 0 && s->rowPrChange != nullptr) {
      t->useOldRowPr = 1;
      // As in styleCell, the old table properties are used only if the table has a tracked change
      // of its own.
      t->useOldTablePr = s->tablePrChange != nullptr;
      TableRowPr old;
      TableRowPr_initialise(&old);
      err = resolveRow(info, t, nested, &old);
      if (err == 0) err = TableRow_Edr_setProperties(info, s->rowPrChange, t, &old);
      TableRowPr_finalise(&old);
      t->useOldRowPr = t->useOldTablePr = 0;
    }
    if (err == 0) {
      // A copy outlives the clearing of t->rowPr below. Each row overwrites it, so when the table
      // ends it holds the last row's properties for Document_handleLastRow.
      reinitialise(&s->lastRowPr);
      err = TableRowPr_applyTo(&t->rowPr, &s->lastRowPr);
    }
  }
  reinitialise(&t->oldRowPr);
  release(doc, s->rowRevision);
  release(doc, s->rowPrChange);
  (void)Block_Tbl_setRowObj(block, nullptr);
  reinitialise(&t->rowPr);
  Drml_Parser_checkError(frame, err);
}

namespace {

// The last row of the table: walked back from the row group's last child, entering revision, content
// control and row-change groups.
Edr_Object *findLastRow(Edr *doc, Edr_Object *rowGroup) {
  // The handle returned is the caller's to release. Each object passed on the way is released once
  // its successor has been fetched, and null is returned if no row is found.
  Edr_Object *at = nullptr;
  if (Edr_Obj_getLastChild(doc, rowGroup, &at) != 0) return nullptr;
  // Each step goes one object on; a tree is finite, but a bound keeps a damaged one from looping.
  for (int32_t steps = 0; at != nullptr && steps < (1 << 20); steps++) {
    uint32_t type = typeOf(doc, at);
    Edr_Object *next = nullptr;
    if (type == Wordml_Group_tableRow) return at;
    if (type == Wordml_Group_insTableRow || type == Wordml_Group_tableOfContents ||
        type == Wordml_Group_tableRowPrChange)
      (void)Edr_Obj_getFirstChild(doc, at, &next);
    else
      (void)Edr_Obj_getPreviousSibling(doc, at, &next);
    Edr_Obj_releaseHandle(doc, at);
    at = next;
  }
  if (at != nullptr) Edr_Obj_releaseHandle(doc, at);
  return nullptr;
}

// Styles the cells among the children of a group again, entering content controls and inserted cells.
long restyleCells(WordmlInfo *info, TableState *s, Edr_Object *parent, int32_t &index, int32_t depth) {
  Edr *doc = s->document;
  Edr_Object *child = nullptr;
  long err = Edr_Obj_getFirstChild(doc, parent, &child);
  // The index is shared by reference with the nested calls, so cells inside a content control
  // continue the numbering of the row. With one plain cell and then a control holding two, they
  // get 0, 1 and 2, matching the order in which their records were stored.
  while (err == 0 && child != nullptr && index < s->cellCount && index < Table_MaxCells) {
    uint32_t type = typeOf(doc, child);
    // The depth limit of 8 bounds the recursion. A group nested deeper is passed over without
    // being counted as a cell.
    if ((type == Wordml_Group_tableOfContents || type == Wordml_Group_insTableCell) && depth < 8) {
      err = restyleCells(info, s, child, index, depth + 1);
    } else if (type == Wordml_Group_tableCell || type == Wordml_Group_tableCellPrChange) {
      bool old = type == Wordml_Group_tableCellPrChange;
      // The row's length is known by now, so the last cell is found by its number and not worked
      // out from the grid as in Document_tcEnd.
      Table_Cell_setPos(&s->table, index + 1, s->rowCount, index + 1 == s->cellCount ? 1 : 0, 1);
      TableCellPr *cellPr = nullptr;
      // A change group takes the record of old properties at the same index, and counts as one
      // cell like a plain cell group.
      err = cellAt(s, index, old, &cellPr);
      if (err == 0) err = styleCell(info, s, child, cellPr, old);
      index++;
    }
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(doc, child, &next);
    Edr_Obj_releaseHandle(doc, child);
    child = next;
  }
  if (child != nullptr) Edr_Obj_releaseHandle(doc, child);
  return err;
}

}  // namespace

// Styles the last row's cells a second time, now marked as belonging to the last row, which could
// not be known while they were parsed. The last child of tableObject is searched for the row. A
// table without a row is no error and returns 0.
long Document_handleLastRow(WordmlInfo *info, Block *tableBlock, Edr_Object *tableObject) {
  TableState *s = Block_tableState(tableBlock);
  if (info == nullptr || s == nullptr || tableObject == nullptr) return Wordml_Err_Missing;
  Edr *doc = s->document;
  Edr_Object *rowGroup = nullptr;
  long err = Edr_Obj_getLastChild(doc, tableObject, &rowGroup);
  if (err != 0 || rowGroup == nullptr) return err;
  Edr_Object *row = findLastRow(doc, rowGroup);
  Edr_Obj_releaseHandle(doc, rowGroup);
  if (row == nullptr) return 0;
  Table *t = &s->table;
  // Document_trEnd emptied the row record, so it is filled again from the copy kept there; cells
  // are resolved against their row's properties.
  reinitialise(&t->rowPr);
  err = TableRowPr_applyTo(&s->lastRowPr, &t->rowPr);
  int32_t index = 0;
  int32_t saved = t->restyling;
  // The cells were styled once already, so their merges must not be counted again. The cursor goes
  // back to 0 because the row is walked from its first cell.
  t->restyling = 1;
  t->gridCursor = 0;
  if (err == 0) err = restyleCells(info, s, row, index, 0);
  t->restyling = saved;
  Edr_Obj_releaseHandle(doc, row);
  reinitialiseCells(s);
  return err;
}

void Document_tblEnd(Drml_Parser *frame) {
  DocumentMlContext *ctx = Document_context(frame);
  if (ctx == nullptr) return;
  auto *top = static_cast<Block *>(Stack_peek(ctx->blocks));
  // Only a table on top of the stack is popped. If the start handler failed and pushed nothing,
  // the blocks of the surrounding content stay untouched.
  if (top == nullptr || top->kind != Block_Table) return;
  Block *block = Document_popBlock(ctx);
  TableState *s = Block_tableState(block);
  Edr *doc = block->document;
  WordmlInfo *info = ctx->info;
  long err = 0;
  if (s != nullptr && !Drml_Parser_checkError(frame, 0)) {
    // The parent: the block beneath, past the content controls that hold the table unless the table is
    // itself the content of one.
    Edr_Object *parent = nullptr;
    bool inContent = parentIs(frame, "sdtContent");
    // The topmost such block: from the top down, the first met.
    for (int32_t i = static_cast<int32_t>(List_getSize(ctx->blocks)) - 1; i >= 0 && parent == nullptr; i--) {
      auto *b = static_cast<Block *>(Stack_getByIndex(ctx->blocks, i));
      if (inContent || b->kind != Block_ContentControl) parent = b->object;
    }
    Table *t = &s->table;
    if (parent != nullptr) {
      Edr_Object *holder = parent;
      // The outermost group is the property change, then the grid change, then the table. Either
      // may be absent, and holder then stays at the level above.
      if (s->tablePrChange != nullptr) {
        err = append(doc, holder, s->tablePrChange);
        holder = s->tablePrChange;
      }
      if (err == 0 && s->gridChange != nullptr) {
        err = append(doc, holder, s->gridChange);
        holder = s->gridChange;
      }
      Edr_Object *table = nullptr;
      // The table group is created only now, directly in its final place, while the rows have been
      // collected in the block's row group since the start.
      if (err == 0) err = Edr_Primitive_group(doc, holder, Edr_InsertPosition_LastChild, Wordml_Group_table, &table);
      if (err == 0 && block->table.rowGroup != nullptr) err = append(doc, table, block->table.rowGroup);
      if (err == 0) err = Table_Edr_setProperties(info, table, &t->tablePr);
      Edr_Object *searched = table;
      if (err == 0 && s->contentControl != nullptr && block->table.rowGroup != nullptr) {
        err = append(doc, block->table.rowGroup, s->contentControl);
        searched = s->contentControl;
      }
      // Document_tblPrEnd recorded this group's properties without a grid, so the grid is supplied
      // here: the old one if the grid changed as well, otherwise the one recorded on the row
      // group.
      if (err == 0 && s->tablePrChange != nullptr) {
        Wordml_Table *record = Opaque_Edr_getTable(doc, s->tablePrChange);
        Wordml_Table *source =
            Opaque_Edr_getTable(doc, s->gridChange != nullptr ? s->gridChange : block->table.rowGroup);
        if (record != nullptr && source != nullptr) err = Wordml_Table_addTblGrid(record, &source->grid);
        if (err == 0) err = Table_Edr_setProperties(info, s->tablePrChange, &t->oldTablePr);
      } else if (err == 0 && s->gridChange != nullptr) {
        Wordml_Table *record = Opaque_Edr_getTable(doc, s->gridChange);
        Wordml_Table *source = Opaque_Edr_getTable(doc, block->table.rowGroup);
        if (record != nullptr && source != nullptr) err = Wordml_Table_addTblPr(record, &source->tablePr);
      }
      // Comes after the table's own properties are set and before they are emptied below, since
      // resolving the cells reads them from the state.
      if (err == 0) err = Document_handleLastRow(info, block, searched);
      if (table != nullptr) Edr_Obj_releaseHandle(doc, table);
    }
    reinitialise(&t->tablePr);
    reinitialise(&t->oldTablePr);
  }
  // The block was popped above and is destroyed on every path from there on, also when an earlier
  // error skipped the work.
  Block_destroy(block);
  Drml_Parser_checkError(frame, err);
}

// ---- Property elements -----------------------------------------------------------------------------------

void Document_tblPr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // The same element name serves the current and the old properties; only the parent tells them
  // apart. Inside w:tblPrChange the values go to the old record, so they do not overwrite the
  // current ones.
  bool change = parentIs(frame, "tblPrChange");
  Found f = findTable(frame, Document_isOdfElement(frame) || change || parentIs(frame, "tbl"));
  if (f.state == nullptr) return;
  setTableTargets(frame, f.ctx, change ? &f.state->table.oldTablePr : &f.state->table.tablePr);
}

// Records the properties on the row group, or on the change group for old ones, and then applies
// the style hierarchy to the same record. Recording comes first so that the properties are noted
// as the document gave them, before styles are applied.
void Document_tblPrEnd(Drml_Parser *frame) {
  bool change = parentIs(frame, "tblPrChange");
  Found f = findTable(frame, true);
  if (f.state == nullptr) return;
  TableState *s = f.state;
  Table *t = &s->table;
  t->useOldTablePr = t->useOldRowPr = t->useOldCellPr = 0;
  TablePr *target = change ? &t->oldTablePr : &t->tablePr;
  long err = 0;
  if (change) {
    if (s->tablePrChange != nullptr) err = Opaque_Edr_Table(s->document, s->tablePrChange, target, nullptr);
    t->useOldTablePr = 1;
  } else if (f.block->table.rowGroup != nullptr) {
    err = Opaque_Edr_Table(s->document, f.block->table.rowGroup, target, nullptr);
  }
  Styles *styles = stylesOf(f.ctx->info);
  if (err == 0 && styles != nullptr) err = Styles_Hierarchy_applyTablePr(styles, target);
  t->useOldTablePr = t->useOldRowPr = t->useOldCellPr = 0;
  setTableTargets(frame, f.ctx, nullptr);
  Drml_Parser_checkError(frame, err);
}

void Document_tblPrEx(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Found f = findTable(frame, true);
  if (f.state != nullptr) setTableTargets(frame, f.ctx, &f.state->table.exceptions);
}

// Records the exceptions on the open row. Null stands in for the row properties, which
// Document_trPrEnd passes in a call of its own.
void Document_tblPrExEnd(Drml_Parser *frame) {
  Found f = findTable(frame, true);
  if (f.state == nullptr) return;
  setTableTargets(frame, f.ctx, nullptr);
  Edr_Object *row = f.block->table.row;
  if (row != nullptr)
    Drml_Parser_checkError(frame, Opaque_Edr_TableRow(f.state->document, row, nullptr, &f.state->table.exceptions));
}

void Document_trPr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  bool change = parentIs(frame, "trPrChange");
  Found f = findTable(frame, Document_isOdfElement(frame) || change || parentIs(frame, "tr"));
  if (f.state == nullptr) return;
  setRowTargets(frame, f.ctx, change ? &f.state->table.oldRowPr : &f.state->table.rowPr);
}

void Document_trPrEnd(Drml_Parser *frame) {
  if (Drml_Parser_checkError(frame, 0)) return;
  bool change = parentIs(frame, "trPrChange");
  Found f = findTable(frame, true);
  if (f.state == nullptr) return;
  setRowTargets(frame, f.ctx, nullptr);
  TableState *s = f.state;
  // Old properties go to the change group and current ones to the row, so each group is recorded
  // with its own version. Without an open group nothing is recorded.
  Edr_Object *object = change ? s->rowPrChange : f.block->table.row;
  const TableRowPr *record = change ? &s->table.oldRowPr : &s->table.rowPr;
  if (object != nullptr) Drml_Parser_checkError(frame, Opaque_Edr_TableRow(s->document, object, record, nullptr));
}

void Document_tcPr(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  bool change = parentIs(frame, "tcPrChange");
  Found f = findTable(frame, Document_isOdfElement(frame) || change || parentIs(frame, "tc"));
  if (f.state == nullptr) return;
  setCellTargets(frame, f.ctx, change ? &f.state->table.oldCellPr : &f.state->table.cellPr);
}

void Document_tcPrEnd(Drml_Parser *frame) {
  bool change = parentIs(frame, "tcPrChange");
  Found f = findTable(frame, true);
  if (f.state == nullptr) return;
  setCellTargets(frame, f.ctx, nullptr);
  TableState *s = f.state;
  // The same choice as for rows: the change group receives the old record and the cell group the
  // current one.
  Edr_Object *object = change ? s->cellPrChange : s->cell;
  const TableCellPr *record = change ? &s->table.oldCellPr : &s->table.cellPr;
  if (object != nullptr) Drml_Parser_checkError(frame, Opaque_Edr_TableCell(s->document, object, record));
}

void Document_tblGridEnd(Drml_Parser *frame) {
  bool change = parentIs(frame, "tblGridChange");
  Found f = findTable(frame, true);
  if (f.state == nullptr) return;
  TableState *s = f.state;
  // The row group stands in for the table here, because the table group does not exist until
  // Document_tblEnd. Document_tblEnd reads the grid back from it when a change needs one.
  Edr_Object *object = change ? s->gridChange : f.block->table.rowGroup;
  const TableGrid *grid = change ? &s->table.oldGrid : &s->table.grid;
  if (object != nullptr) Drml_Parser_checkError(frame, Opaque_Edr_Table(s->document, object, nullptr, grid));
}

// ---- Tracked changes -------------------------------------------------------------------------------------

namespace {

// A change group of the type kept in the slot, with its author and date.
void startChange(Drml_Parser *frame, const char **attributes, const char *parent, uint32_t type,
                 Edr_Object *TableState::*slot, int32_t display, void (*reset)(TableState *)) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Found f = findTable(frame, parentIs(frame, parent));
  if (f.state == nullptr) return;
  TableState *s = f.state;
  Edr_Object *group = nullptr;
  long err = newGroup(s->document, type, &group);
  if (err == 0) {
    // A second change of the same kind replaces the first, whose handle is released before the
    // slot is overwritten.
    release(s->document, s->*slot);
    // The state keeps the handle the primitive gave.
    s->*slot = group;
    // Rows and cells pass a reset so that old properties of an earlier change do not mix with this
    // one. Table and grid changes pass none.
    if (reset != nullptr) reset(s);
    // Runs after the group is stored, so if the author cannot be assigned the group still belongs
    // to the state and is released with it.
    if (hooks().assignAuthor != nullptr) err = hooks().assignAuthor(frame, attributes, group, display);
  }
  Drml_Parser_checkError(frame, err);
}

}  // namespace

void Document_tblPrChange(Drml_Parser *frame, const char **attributes) {
  startChange(frame, attributes, "tblPr", Wordml_Group_tablePrChange, &TableState::tablePrChange, 0, nullptr);
}

// Inside w:tblPr the aim moves from the current record to the old one and then to null when the
// inner w:tblPr ends. Here it returns to the current record, for elements that may follow before
// the outer w:tblPr closes. The row and cell versions do the same.
void Document_tblPrChangeEnd(Drml_Parser *frame) {
  Found f = findTable(frame, parentIs(frame, "tblPr"));
  if (f.state != nullptr) setTableTargets(frame, f.ctx, &f.state->table.tablePr);
}

void Document_trPrChange(Drml_Parser *frame, const char **attributes) {
  startChange(frame, attributes, "trPr", Wordml_Group_tableRowPrChange, &TableState::rowPrChange, kDisplayRowChange,
              [](TableState *s) { reinitialise(&s->table.oldRowPr); });
}

void Document_trPrChangeEnd(Drml_Parser *frame) {
  Found f = findTable(frame, parentIs(frame, "trPr"));
  if (f.state != nullptr) setRowTargets(frame, f.ctx, &f.state->table.rowPr);
}

void Document_tcPrChange(Drml_Parser *frame, const char **attributes) {
  startChange(frame, attributes, "tcPr", Wordml_Group_tableCellPrChange, &TableState::cellPrChange,
              kDisplayCellChange, [](TableState *s) { reinitialise(&s->table.oldCellPr); });
}

void Document_tcPrChangeEnd(Drml_Parser *frame) {
  Found f = findTable(frame, parentIs(frame, "tcPr"));
  if (f.state != nullptr) setCellTargets(frame, f.ctx, &f.state->table.cellPr);
}

void Document_tblGridChange(Drml_Parser *frame, const char **attributes) {
  startChange(frame, attributes, "tblGrid", Wordml_Group_tableGridChange, &TableState::gridChange, 0, nullptr);
  Found f;
  // Looks the table up directly and not through findTable, since startChange has already recorded
  // an error if the element is misplaced.
  f.ctx = Document_context(frame);
  f.block = f.ctx != nullptr ? Document_innermostBlock(f.ctx, Block_Table) : nullptr;
  if (TableState *s = Block_tableState(f.block); s != nullptr && s->gridChange != nullptr)
    f.block->table.gridChange = &s->table.oldGrid;
}

void Document_tblGridChangeEnd(Drml_Parser *frame) { (void)findTable(frame, parentIs(frame, "tblGrid")); }

// ---- Paragraphs and runs in cells ------------------------------------------------------------------------

namespace {

// On success the caller owns the record and must finalise and free it. Without a table state or
// styles the result is 0 with a null record, so callers must test the pointer and not just the
// code. It has to be called while the cell is open, because Document_tcEnd empties the cell
// record.
long cellRunPr(WordmlInfo *info, Block *tableBlock, const ParagraphPr *pPr, RunPr **runPr) {
  *runPr = nullptr;
  TableState *s = Block_tableState(tableBlock);
  Styles *styles = stylesOf(info);
  if (s == nullptr || styles == nullptr) return 0;
  auto *r = static_cast<RunPr *>(Pal_Mem_malloc(sizeof(RunPr)));
  if (r == nullptr) return Wordml_Err_NoMemory;
  RunPr_initialise(r);
  long err = Table_Cell_applyRunPr(&s->table.tablePr, &s->table.rowPr, &s->table.cellPr, pPr, styles, r);
  // A record that was only partly filled is finalised and freed here, so on failure the caller
  // receives null and has nothing to clean up.
  if (err != 0) {
    RunPr_finalise(r);
    Pal_Mem_free(r);
    return err;
  }
  *runPr = r;
  return 0;
}

// Follows the same ownership and null rules as cellRunPr, but draws only on the table's properties
// and the styles, not on those of the row or cell.
long cellParagraphPr(WordmlInfo *info, Block *tableBlock, ParagraphPr **pPr) {
  *pPr = nullptr;
  TableState *s = Block_tableState(tableBlock);
  Styles *styles = stylesOf(info);
  if (s == nullptr || styles == nullptr) return 0;
  auto *p = static_cast<ParagraphPr *>(Pal_Mem_malloc(sizeof(ParagraphPr)));
  if (p == nullptr) return Wordml_Err_NoMemory;
  ParagraphPr_initialise(info->document, p);
  long err = Table_Cell_applyParagraphPr(&s->table.tablePr, styles, p);
  if (err != 0) {
    ParagraphPr_finalise(p);
    Pal_Mem_free(p);
    return err;
  }
  *pPr = p;
  return 0;
}

}  // namespace

// Connects this code to the rest of the parser: the three creators supply the property tables for
// w:tblPr, w:trPr and w:tcPr, and the two functions give paragraphs and runs inside cells their
// starting properties. Other hooks in the structure are left as they are.
void Wordml_Tables_fillHooks(Wordml_Hooks *h) {
  if (h == nullptr) return;
  h->tables[Wordml_Slot_TablePr] = Wordml_TableCreator{Wpml_TblPrRowCount, Wpml_Parser_Tables_tblPr_create};
  h->tables[Wordml_Slot_TableRowPr] = Wordml_TableCreator{Wpml_TrPrRowCount, Wpml_Parser_Tables_trPr_create};
  h->tables[Wordml_Slot_TableCellPr] = Wordml_TableCreator{Wpml_TcPrRowCount, Wpml_Parser_Tables_tcPr_create};
  h->tableCellRunPr = cellRunPr;
  h->tableCellParagraphPr = cellParagraphPr;
}
