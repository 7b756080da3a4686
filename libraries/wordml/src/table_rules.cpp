// The table-specific steps of the style cascade (conditional blocks, the cell and row defaults a table
// gives, row indents and cell widths from the grid), the three table cascades, and the conversion of
// table, row and cell properties into style rules with the bookkeeping of vertical merges.
#include "wordml/tables.h"

#include <algorithm>

#include "wordml/colors.h"
#include "wordml/hooks.h"
#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/schema.h"
#include "wordml/stsh.h"
#include "wordml/styles.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "rule_props.h"

namespace {

using wordml::rules::addKeyword;
using wordml::rules::addLength;
using wordml::rules::addNumber;

// Conditional block types (Schema_ParseSt_tblStyleOverrideType).
enum : int32_t {
  // The numeric order matters: Table_Cell_applyCondStyle tests ranges, taking 3 to 6 as vertical
  // strips, 9 and above as corners, and what is left as horizontal strips. A new or renumbered
  // value would change which borders a block gives.
  kWholeTable = 0,
  kFirstRow = 1,
  kLastRow = 2,
  kFirstCol = 3,
  kLastCol = 4,
  kBand1Vert = 5,
  kBand2Vert = 6,
  kBand1Horz = 7,
  kBand2Horz = 8,
  kNeCell = 9,
  kNwCell = 10,
  kSeCell = 11,
  kSwCell = 12,
};

// The conditional-format bits and their blocks, in the order they are applied.
constexpr struct {
  // Array order, not bit value, sets the precedence, since a later block is applied over an
  // earlier one. With bits 0x820 the horizontal band goes first and the first row is laid over it;
  // corners come last and so win over rows and columns.
  uint32_t bit;
  int32_t type;
} kConditions[] = {
    {0x80, kBand1Vert}, {0x40, kBand2Vert}, {0x20, kBand1Horz}, {0x10, kBand2Horz},
    {0x800, kFirstRow}, {0x400, kLastRow},  {0x200, kFirstCol}, {0x100, kLastCol},
    {0x08, kNeCell},    {0x04, kNwCell},    {0x02, kSeCell},    {0x01, kSwCell},
};

constexpr int32_t kJcCenter = 0, kJcRight = 2, kJcLeft = 1;
constexpr int32_t kXAlignCenter = 0, kXAlignRight = 4, kXAlignUnset = 5;
constexpr int32_t kAnchorMargin = 0;
// Other merge values count as a continuation of the merge, for horizontal and vertical merges
// alike.
constexpr int32_t kMergeRestart = 1;
constexpr int32_t kStandardBlack = 1;

// The result is dereferenced unchecked, so the table of operations must be in place before code
// here asks for it.
const Wordml_Hooks &hooks() { return *Wordml_getHooks(); }

// A missing info or an unfilled hook counts as tracking off, so the callers then work with the
// current properties.
bool trackChangesOn(const WordmlInfo *info) {
  return info != nullptr && hooks().trackChangesEnabled != nullptr && hooks().trackChangesEnabled(info->context) != 0;
}

// Copies a border of the block into the cell when the block has it.
void takeBorder(const TableCellPr *block, int32_t from, TableCellPr *cell, int32_t to) {
  // Source and target side can differ: an inside border of the block may become an outer edge of
  // the cell. A side the block lacks leaves the cell's border as it was.
  if ((block->borders.flags & static_cast<uint32_t>(from)) != 0) TblBorders_applyTo(&block->borders, from, &cell->borders, to);
}

// The first table style of the id, or NULL.
const StyleDefinition *tableStyleOf(Styles *styles, const TablePr *tablePr) {
  // Both the flag and the string are needed, because the flag alone does not prove that there is
  // an id to look up.
  if (styles == nullptr || tablePr == nullptr || (tablePr->flags & TablePr_Style) == 0 || tablePr->style == nullptr)
    return nullptr;
  const StyleDefinition *def = Styles_findStyleDefinition(styles, tablePr->style);
  // An id that belongs to another kind of style counts as no table style, which the cascades treat
  // as a normal case and not as an error.
  return def != nullptr && def->type == StyleDefinition_Table ? def : nullptr;
}

// The table, row and cell records a cascade uses: the old ones while a change group is resolved.
struct Sources {
  // These pointers are borrowed from the Table, so a Sources value must not outlive it and nothing
  // here is to be finalised.
  const TablePr *tablePr;
  const TableRowPr *rowPr;
  const TableCellPr *cellPr;
};

// Each of the three records is picked by its own flag, so old row properties can be combined with
// current table properties. With tracking off the flags are ignored and the current records are
// used.
Sources sourcesOf(const Table *table) {
  bool track = trackChangesOn(table->info);
  return Sources{track && table->useOldTablePr ? &table->oldTablePr : &table->tablePr,
                 track && table->useOldRowPr ? &table->oldRowPr : &table->rowPr,
                 track && table->useOldCellPr ? &table->oldCellPr : &table->cellPr};
}

}  // namespace

// ---- Conditional formatting and derived properties -------------------------------------------------------

void Table_Cell_setPos(Table *table, int32_t column, int32_t row, int32_t lastCell, int32_t lastRow) {
  // Rows and columns count from 1, as the edge tests compare with 1, while lastCell and lastRow
  // are flags and not indexes. The position has to be set before a cell is resolved, because
  // border choice and the gridBefore offset read it.
  if (table == nullptr) return;
  table->column = column;
  table->row = row;
  table->lastCell = lastCell;
  table->lastRow = lastRow;
}

// Walks kConditions and lays each block whose bit is set over the record, which is a RunPr or a
// TableCellPr according to target->kind. It stops at the first error, so blocks applied before
// that stay in the record.
long Table_Cell_applyCondStyle(Table_CondTarget *target, const StyleDefinition *style, uint32_t bits) {
  if (target == nullptr || target->record == nullptr || style == nullptr) return Table_Err_BadIndex;
  for (const auto &c : kConditions) {
    if ((bits & c.bit) == 0) continue;
    // Run properties have no edges, so the cell position is not needed and target->table may be
    // null on this path.
    if (target->kind == Table_Cond_Run) {
      long err = StyleDefinition_TableStyle_applyRprCond(style, c.type, static_cast<RunPr *>(target->record));
      if (err != 0) return err;
      continue;
    }
    auto *cell = static_cast<TableCellPr *>(target->record);
    // Each block is first read into its own empty record, so that its borders can be told apart
    // and mapped to the cell's edges before they reach the cell.
    TableCellPr block;
    TableCellPr_initialise(&block);
    long err = StyleDefinition_TableStyle_applyTcPrCond(style, c.type, &block);
    if (err == 0) err = TableCellPr_applyNonBorderProp(&block, cell);
    const Table *t = target->table;
    if (err == 0) {
      // A corner block covers a single cell, so its four sides are the cell's own sides and need
      // no mapping.
      if (c.type == kWholeTable || c.type >= kNeCell) {
        err = TableCellPr_applyTo(&block, cell);
      } else if (c.type >= kFirstCol && c.type <= kBand2Vert) {
        takeBorder(&block, TblBorders_Left, cell, TblBorders_Left);
        takeBorder(&block, TblBorders_Right, cell, TblBorders_Right);
        // In a vertical strip the block's top and bottom lie at the ends of the table, and cells
        // between them take the inside horizontal border. In row 2 of 3 both edges come from
        // InsideH; in row 1 the top comes from Top. Without a table the cell counts as an inner
        // one.
        bool firstRow = t != nullptr && t->row == 1, lastRow = t != nullptr && t->lastRow != 0;
        takeBorder(&block, firstRow ? TblBorders_Top : TblBorders_InsideH, cell, TblBorders_Top);
        takeBorder(&block, lastRow ? TblBorders_Bottom : TblBorders_InsideH, cell, TblBorders_Bottom);
      } else {
        takeBorder(&block, TblBorders_Top, cell, TblBorders_Top);
        takeBorder(&block, TblBorders_Bottom, cell, TblBorders_Bottom);
        // The same mapping turned by a quarter for horizontal strips: the block's left and right
        // go to the first and last cell, and edges between cells come from InsideV.
        bool firstColumn = t != nullptr && t->column == 1, lastCell = t != nullptr && t->lastCell != 0;
        takeBorder(&block, firstColumn ? TblBorders_Left : TblBorders_InsideV, cell, TblBorders_Left);
        takeBorder(&block, lastCell ? TblBorders_Right : TblBorders_InsideV, cell, TblBorders_Right);
      }
    }
    // Runs on failure too, before the error is returned, so the scratch block is released on each
    // pass.
    TableCellPr_finalise(&block);
    if (err != 0) return err;
  }
  return 0;
}

// Hands table-wide settings down to one cell: shading, margins, and the borders that fall on its
// edges at the given position. Settings the table lacks leave the cell's values alone, except for
// the default side margins.
long Table_Cell_applyTblPrToTcPr(const TablePr *tablePr, const Table *position, TableCellPr *cellPr) {
  if (tablePr == nullptr || position == nullptr || cellPr == nullptr) return Table_Err_Missing;
  if (tablePr->flags & TablePr_Shade) TableCellPr_setShades(cellPr, tablePr->fillIsAuto, tablePr->fill, 1, 0, 0);
  // The defaults apply only when the table sets no margin whatsoever. A table with just a top
  // margin passes on that one and leaves left and right as the cell has them.
  if (tablePr->flags & Table_MarginBits) {
    static constexpr struct {
      uint32_t bit;
      int32_t kind;
    } kMargins[] = {{TablePr_MarginLeft, Table_Margin_Left},
                    {TablePr_MarginRight, Table_Margin_Right},
                    {TablePr_MarginTop, Table_Margin_Top},
                    {TablePr_MarginBottom, Table_Margin_Bottom}};
    for (const auto &m : kMargins)
      if (tablePr->flags & m.bit) TableCellPr_setTcMar(cellPr, tablePr->margins[m.kind], m.kind);
  } else {
    TableCellPr_setTcMar(cellPr, Table_DefaultCellMargin, Table_Margin_Left);
    TableCellPr_setTcMar(cellPr, Table_DefaultCellMargin, Table_Margin_Right);
  }
  auto take = [&](int32_t from, int32_t to) {
    if ((tablePr->borders.flags & static_cast<uint32_t>(from)) != 0)
      TblBorders_applyTo(&tablePr->borders, from, &cellPr->borders, to);
  };
  // Outer table borders reach only cells at the rim. A cell in row 1, column 2 of a larger table,
  // not last in either direction, takes Top for its top and inside borders for the other three
  // edges.
  take(position->row == 1 ? TblBorders_Top : TblBorders_InsideH, TblBorders_Top);
  take(position->lastRow ? TblBorders_Bottom : TblBorders_InsideH, TblBorders_Bottom);
  take(position->column == 1 ? TblBorders_Left : TblBorders_InsideV, TblBorders_Left);
  take(position->lastCell ? TblBorders_Right : TblBorders_InsideV, TblBorders_Right);
  return 0;
}

long Table_Row_applyTblPrToTrPr(const TablePr *tablePr, TableRowPr *rowPr) {
  if (tablePr == nullptr || rowPr == nullptr) return Table_Err_Missing;
  if (tablePr->flags & TablePr_Jc) TableRowPr_setJc(rowPr, tablePr->jc);
  if (tablePr->flags & TablePr_Ind) TableRowPr_setIndent(rowPr, tablePr->ind);
  // Comes after the plain indent so that it replaces it: a floating table anchored to the margin,
  // with no named alignment, is placed by its x offset.
  if ((tablePr->flags & TablePr_TblpPr) && tablePr->tblpXSpec == kXAlignUnset && tablePr->horzAnchor == kAnchorMargin)
    TableRowPr_setIndent(rowPr, tablePr->tblpX);
  return 0;
}

// Turns the row's own indent into the final left offset: less the first cell's left margin unless
// nested, plus the grid columns skipped before the first cell. With indent 0, margin 100 and two
// skipped columns of 500 and 700 the result is 1100.
void Table_Row_calculateIndent(const Table *table, int32_t nested, TableRowPr *rowPr) {
  if (table == nullptr || rowPr == nullptr) return;
  // The sum is kept in 64 bits and clamped at the end, so many wide columns cannot wrap the 32-bit
  // indent.
  int64_t indent = (rowPr->flags & TableRowPr_Indent) ? rowPr->indent : 0;
  if (!nested) indent -= table->firstCellLeftMargin;
  if (rowPr->flags & TableRowPr_GridBefore) {
    int32_t n = rowPr->gridBefore;
    // A gridBefore larger than the grid is ignored as a whole; no part of the columns is added.
    if (n > 0 && n <= table->grid.count)
      for (int32_t i = 0; i < n; i++) indent += table->grid.widths[i];
  }
  if (indent > INT32_MAX) indent = INT32_MAX;
  if (indent < INT32_MIN) indent = INT32_MIN;
  TableRowPr_setIndent(rowPr, static_cast<int32_t>(indent));
}

// Replaces the cell's width by the sum of the grid columns it spans and moves gridCursor past
// them. It therefore has to run once for each cell, from left to right; a second run for the same
// cell would measure the columns after it.
void Table_Cell_calculateCellWidth(Table *table, TableCellPr *cellPr) {
  if (table == nullptr || cellPr == nullptr) return;
  int64_t span = cellPr->gridSpan > 0 ? cellPr->gridSpan : 1;
  // Skipped columns count only for the first cell of the row; later cells already start from a
  // cursor that lies beyond them.
  int64_t before = table->column == 1 && (table->rowPr.flags & TableRowPr_GridBefore) ? table->rowPr.gridBefore : 0;
  int64_t first = static_cast<int64_t>(table->gridCursor) + before;
  int64_t end = first + span;
  // A span that runs over the grid is cut at its end. With 4 columns, cursor 3 and span 3, only
  // column 3 is measured.
  if (end > table->grid.count) end = table->grid.count;
  // A cell wholly beyond the grid keeps the width it came with, and the cursor stays where it is.
  if (first >= end) return;
  int64_t sum = 0;
  for (int64_t i = first < 0 ? 0 : first; i < end; i++) sum += table->grid.widths[i];
  if (end == 0 || sum == 0) return;
  table->gridCursor = static_cast<int32_t>(end);
  // Back to twips, rounding half up.
  uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(sum)) * 1440u;
  // The grid is in 1/65536 inch and an inch has 1440 twips, so the high half is the whole number
  // and bit 15 the half. A sum of 120 gives 172800, which is 2 with a remainder of 41728, so the
  // bit is set and the result is 3.
  int32_t twips = static_cast<int32_t>(product) >> 16;
  if (product & 0x8000u) twips += 1;
  TableCellPr_setTcW(cellPr, twips, Table_Width_Dxa);
}

long Table_Cell_applyParagraphPr(const TablePr *tablePr, Styles *styles, ParagraphPr *paragraphPr) {
  if (tablePr == nullptr || styles == nullptr || paragraphPr == nullptr) return Table_Err_Missing;
  // Having no style is not an error: the paragraph properties stay untouched and the cascade goes
  // on.
  if ((tablePr->flags & TablePr_Style) == 0 || tablePr->style == nullptr) return 0;
  const StyleDefinition *def = Styles_findStyleDefinition(styles, tablePr->style);
  return def != nullptr ? StyleDefinition_TableStyle_applyPpr(def, paragraphPr) : 0;
}

// Applies the style's general run properties first and its conditional blocks second, so that a
// first-row block, for instance, can override the whole-table look.
long Table_Cell_applyRunPr(const TablePr *tablePr, const TableRowPr *rowPr, const TableCellPr *cellPr,
                           const ParagraphPr *paragraphPr, Styles *styles, RunPr *runPr) {
  if (styles == nullptr || runPr == nullptr) return Table_Err_Missing;
  if (tablePr == nullptr || (tablePr->flags & TablePr_Style) == 0 || tablePr->style == nullptr) return 0;
  const StyleDefinition *def = Styles_findStyleDefinition(styles, tablePr->style);
  if (def == nullptr) return 0;
  long err = StyleDefinition_TableStyle_applyRpr(def, runPr);
  if (err != 0) return err;
  // A condition counts if the row, the cell or the paragraph names it. A row with 0x800 and a cell
  // with 0x200 give 0xA00, so the first-row block is applied and then the first-column block over
  // it.
  uint32_t bits = 0;
  if (rowPr != nullptr && (rowPr->flags & TableRowPr_CnfStyle)) bits |= rowPr->cnfStyle;
  if (cellPr != nullptr && (cellPr->flags & TableCellPr_CnfStyle)) bits |= cellPr->cnfStyle;
  if (paragraphPr != nullptr && ParagraphPr_isSet(paragraphPr, ParagraphPr_CnfStyle))
    bits |= static_cast<uint32_t>(paragraphPr->cnfStyle);
  if (bits == 0) return 0;
  Table_CondTarget target{Table_Cond_Run, runPr, nullptr};
  return Table_Cell_applyCondStyle(&target, def, bits);
}

// ---- The table cascades ----------------------------------------------------------------------------------

long Styles_Hierarchy_applyTablePr(Styles *styles, TablePr *tblPr) {
  if (styles == nullptr || tblPr == nullptr) return Table_Err_Missing;
  const StyleDefinition *def = tableStyleOf(styles, tblPr);
  // Only this cascade falls back to the default table style; the row and cell cascades go without
  // a style when the table names none.
  if (def == nullptr) def = Styles_findDefaultStyleDefinition(styles, StyleDefinition_Table);
  TablePr t;
  TablePr_initialise(&t);
  long err = def != nullptr ? StyleDefinition_TableStyle_applyTblPr(def, &t) : 0;
  // The direct properties go on after the style, so they win where both set a value.
  if (err == 0) err = TablePr_applyTo(tblPr, &t);
  if (err != 0) {
    TablePr_finalise(&t);
    return err;
  }
  // The old contents are released and the struct is then taken over as it is. Ownership of what t
  // holds passes to tblPr, so t must not be finalised on this path; on the error path above tblPr
  // keeps its direct properties.
  TablePr_finalise(tblPr);
  *tblPr = t;
  return 0;
}

// Differs from Table_resolveRowPr in insisting on a style sheet; the resolver itself accepts null
// and then leaves the style step out.
long Styles_Hierarchy_applyTrPr(Edr *owner, Styles *styles, Table *table, int32_t indentFlag, TableRowPr *trPr) {
  if (styles == nullptr) return Table_Err_Missing;
  return Table_resolveRowPr(owner, styles, table, indentFlag, trPr);
}

// Builds the row in scratch records, from weakest to strongest: table style, direct table
// properties, the table's exceptions, what these give to rows, then the row's own properties. trPr
// is written in the last step, so an earlier failure leaves it alone.
long Table_resolveRowPr(Edr *, Styles *styles, Table *table, int32_t indentFlag, TableRowPr *trPr) {
  if (table == nullptr || trPr == nullptr) return Table_Err_Missing;
  Sources s = sourcesOf(table);
  TablePr t;
  TablePr_initialise(&t);
  TableRowPr r;
  TableRowPr_initialise(&r);
  long err = 0;
  if (const StyleDefinition *def = tableStyleOf(styles, s.tablePr)) err = StyleDefinition_TableStyle_applyTblPr(def, &t);
  if (err == 0) err = TablePr_applyTo(s.tablePr, &t);
  if (err == 0) err = TablePr_applyTo(&table->exceptions, &t);
  if (err == 0) err = Table_Row_applyTblPrToTrPr(&t, &r);
  if (err == 0) err = TableRowPr_applyTo(s.rowPr, &r);
  // Has to follow the row's own properties, since it reads the merged indent and gridBefore, and
  // it must run once because it subtracts the cell margin each time.
  if (err == 0) Table_Row_calculateIndent(table, indentFlag, &r);
  if (err == 0) err = TableRowPr_applyTo(&r, trPr);
  TableRowPr_finalise(&r);
  TablePr_finalise(&t);
  return err;
}

long Styles_Hierarchy_applyTcPr(Edr *owner, Styles *styles, Table *table, TableCellPr *tcPr) {
  if (styles == nullptr) return Table_Err_Missing;
  return Table_resolveCellPr(owner, styles, table, tcPr);
}

// Same scheme as for rows, with the conditional blocks between the table's defaults and the cell's
// own properties. Besides filling tcPr it advances gridCursor through the width calculation, so it
// is not a pure look-up and the order of the cells matters.
long Table_resolveCellPr(Edr *, Styles *styles, Table *table, TableCellPr *tcPr) {
  if (table == nullptr || tcPr == nullptr) return Table_Err_Missing;
  Sources s = sourcesOf(table);
  TablePr t;
  TablePr_initialise(&t);
  TableCellPr c;
  TableCellPr_initialise(&c);
  long err = 0;
  const StyleDefinition *def = tableStyleOf(styles, s.tablePr);
  if (def != nullptr) err = StyleDefinition_TableStyle_applyTblPr(def, &t);
  if (err == 0 && def != nullptr) err = StyleDefinition_TableStyle_applyTcPr(def, &c);
  if (err == 0) err = TablePr_applyTo(s.tablePr, &t);
  if (err == 0) err = TablePr_applyTo(&table->exceptions, &t);
  // Works on the merged table record, so borders and margins from the style, the table and the
  // exceptions are already settled when they are mapped to this cell's edges.
  if (err == 0) err = Table_Cell_applyTblPrToTcPr(&t, table, &c);
  // Conditional blocks live in the style, so without one the condition bits of the row and cell
  // have nothing to select.
  if (err == 0 && def != nullptr) {
    uint32_t cnf = 0;
    if (s.rowPr->flags & TableRowPr_CnfStyle) cnf |= s.rowPr->cnfStyle;
    if (s.cellPr->flags & TableCellPr_CnfStyle) cnf |= s.cellPr->cnfStyle;
    if (cnf != 0) {
      Table_CondTarget target{Table_Cond_Cell, &c, table};
      err = Table_Cell_applyCondStyle(&target, def, cnf);
    }
  }
  if (err == 0) err = TableCellPr_applyTo(s.cellPr, &c);
  // Placed after the cell's own properties because it needs the final gridSpan, and its grid width
  // then replaces the stated one.
  if (err == 0) Table_Cell_calculateCellWidth(table, &c);
  if (err == 0) err = TableCellPr_applyTo(&c, tcPr);
  TableCellPr_finalise(&c);
  TablePr_finalise(&t);
  return err;
}

// ---- Style rules -----------------------------------------------------------------------------------------

uint16_t TableCell_Style_getLineStyle(int32_t index) {
  // Indexed by border style code + 1.
  static constexpr uint16_t kLineStyles[27] = {
      Edr_Style_PropertyValue_None,    Edr_Style_PropertyValue_Solid,  Edr_Style_PropertyValue_Solid,
      Edr_Style_PropertyValue_Double,  Edr_Style_PropertyValue_Dotted, Edr_Style_PropertyValue_Dashed,
      Edr_Style_PropertyValue_Dashed,  Edr_Style_PropertyValue_Dotted, Edr_Style_PropertyValue_Solid,
      Edr_Style_PropertyValue_Double,  Edr_Style_PropertyValue_Double, Edr_Style_PropertyValue_Double,
      Edr_Style_PropertyValue_Double,  Edr_Style_PropertyValue_Double, Edr_Style_PropertyValue_Double,
      Edr_Style_PropertyValue_Double,  Edr_Style_PropertyValue_Double, Edr_Style_PropertyValue_Double,
      Edr_Style_PropertyValue_Double,  Edr_Style_PropertyValue_Double, Edr_Style_PropertyValue_Dashed,
      Edr_Style_PropertyValue_Dashed,  Edr_Style_PropertyValue_Outset, Edr_Style_PropertyValue_Inset,
      Edr_Style_PropertyValue_Outset,  Edr_Style_PropertyValue_Inset,  Edr_Style_PropertyValue_None,
  };
  // Callers pass the code plus one, so code -1 lands on entry 0, None, and code 2 on entry 3,
  // Double. Codes outside the table also give None and cause no error.
  return index >= 0 && index < 27 ? kLineStyles[index] : static_cast<uint16_t>(Edr_Style_PropertyValue_None);
}

namespace {

// Adds the rule's properties to the style sheet once and gives the class to the group: appended, or as the
// group's only class.
long attachRule(WordmlInfo *info, Edr_Object *group, Edr_StyleRule *&rule, bool replace) {
  // A rule with no properties gets no class, and success is returned.
  if (Edr_StyleRule_isEmpty(rule)) return 0;
  uint32_t atom = 0;
  // The call receives the address of the pointer and may change it. That is why rule is a
  // reference: the caller then destroys whatever the pointer holds afterwards.
  long err = Wordml_Stsh_addRuleUnique(info->stsh, &rule, &atom);
  if (err != 0) return err;
  if (replace) {
    // The list carries a 0 after the atom, and the count of 2 includes it.
    uint32_t atoms[2] = {atom, 0};
    return Edr_Obj_setGroupStyles(info->document, group, atoms, 2);
  }
  return Edr_Obj_setGroupStyle(info->document, group, atom);
}

long newRule(Edr_StyleRule **rule) {
  // Clearing the output before the creation means that callers can destroy or test it after a
  // failure.
  if (rule == nullptr) return Table_Err_Missing;
  *rule = nullptr;
  return Edr_StyleRule_create(rule);
}

// Takes over the property: it is destroyed whether or not it was added, so a caller must
// initialise it again before using it for the next one.
long addUnique(Edr_StyleRule *rule, Edr_Style_Property *p) {
  int changed = 0;
  long err = Edr_StyleRule_addPropertyUnique(rule, p, &changed);
  Edr_Style_destroyProperty(p);
  return err;
}

}  // namespace

// Direction is written for each table, left to right unless bidiVisual is set and true. A floating
// table then gets a float and returns early, so its jc has no effect.
long Table_Edr_addPropertyToStyleRule(const TablePr *tablePr, Edr_StyleRule *rule) {
  if (tablePr == nullptr || rule == nullptr) return Table_Err_Missing;
  long err = addKeyword(rule, Edr_Style_PropertyType_Direction,
                        (tablePr->flags & TablePr_BidiVisual) && tablePr->bidiVisual ? Edr_Style_PropertyValue_Rtl
                                                                                      : Edr_Style_PropertyValue_Ltr);
  if (err != 0) return err;
  if (tablePr->flags & TablePr_TblpPr) {
    // An alignment other than centre or right, the unset one included, floats to the left.
    uint16_t v = tablePr->tblpXSpec == kXAlignCenter  ? Edr_Style_PropertyValue_Center
                 : tablePr->tblpXSpec == kXAlignRight ? Edr_Style_PropertyValue_Right
                                                      : Edr_Style_PropertyValue_Left;
    return addKeyword(rule, Edr_Style_PropertyType_Float, v);
  }
  if (tablePr->flags & TablePr_Jc) {
    if (tablePr->jc == kJcCenter) return addKeyword(rule, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center);
    if (tablePr->jc == kJcLeft) return addKeyword(rule, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Left);
    if (tablePr->jc == kJcRight) return addKeyword(rule, Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Right);
  }
  return 0;
}

long TableRow_Edr_addPropertyToStyleRule(const Table *table, const TableRowPr *rowPr, Edr_StyleRule *rule) {
  if (table == nullptr || rowPr == nullptr || rule == nullptr) return Table_Err_Missing;
  long err = addKeyword(rule, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden);
  // A row without a height gets an explicit 0 instead of no property.
  if (err == 0)
    err = addLength(rule, Edr_Style_PropertyType_Height,
                    Wordml_twipsToLength((rowPr->flags & TableRowPr_Height) ? rowPr->height : 0));
  if (err != 0) return err;
  bool hasJc = (rowPr->flags & TableRowPr_Jc) != 0;
  // A centred row gets the left margin only if it has no offset of its own:
  // Table_Row_calculateIndent has subtracted the first cell's margin, so an indent of -100 with a
  // margin of 100 adds up to 0. Other alignments besides left drop the margin.
  bool add = !hasJc || rowPr->jc == kJcLeft ||
             (rowPr->jc == kJcCenter && static_cast<int64_t>(rowPr->indent) + table->firstCellLeftMargin == 0);
  if (add) err = addLength(rule, Edr_Style_PropertyType_MarginLeft, rowPr->indent);
  return err;
}

long Property_TableCell_addBorderStyle(Edr_StyleRule *rule, int32_t borderStyle, int32_t propertyId) {
  if (rule == nullptr) return Table_Err_Missing;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The shift by one fits the line style table, whose entry 0 stands for a code of -1.
  Edr_Style_setPropertyType(&p, propertyId, TableCell_Style_getLineStyle(borderStyle + 1));
  return addUnique(rule, &p);
}

long Property_TableCell_addBorders(const TableCellPr *cellPr, Edr_StyleRule *rule) {
  if (cellPr == nullptr || rule == nullptr) return Table_Err_Missing;
  static constexpr struct {
    int32_t bit, width, colour, style;
  } kSides[] = {
      {TblBorders_Top, Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyType_BorderTopColor,
       Edr_Style_PropertyType_BorderTopStyle},
      {TblBorders_Left, Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyType_BorderLeftColor,
       Edr_Style_PropertyType_BorderLeftStyle},
      {TblBorders_Bottom, Edr_Style_PropertyType_BorderBottomWidth, Edr_Style_PropertyType_BorderBottomColor,
       Edr_Style_PropertyType_BorderBottomStyle},
      {TblBorders_Right, Edr_Style_PropertyType_BorderRightWidth, Edr_Style_PropertyType_BorderRightColor,
       Edr_Style_PropertyType_BorderRightStyle},
      {TblBorders_Tl2br, Edr_Style_PropertyType_WenaxBorderTl2brWidth, Edr_Style_PropertyType_WenaxBorderTl2brColor,
       Edr_Style_PropertyType_WenaxBorderTl2brStyle},
      {TblBorders_Tr2bl, Edr_Style_PropertyType_WenaxBorderTr2blWidth, Edr_Style_PropertyType_WenaxBorderTr2blColor,
       Edr_Style_PropertyType_WenaxBorderTr2blStyle},
  };
  for (const auto &side : kSides) {
    int32_t style = TblBorders_getStyle(&cellPr->borders, side.bit);
    // A side needs both its flag and a known style; otherwise width and colour are left out as
    // well.
    if ((cellPr->borders.flags & static_cast<uint32_t>(side.bit)) == 0 || style == Schema_BorderStyle_Unset) continue;
    uint32_t w = static_cast<uint32_t>(TblBorders_getWidth(&cellPr->borders, side.bit));
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // 576 units give 65536, which is one inch, so the width is in eighths of a point. A width of
    // 4, half a point, becomes 262144 / 576 = 455, rounded down.
    Edr_Style_setPropertyLength(&p, side.width, static_cast<int32_t>(static_cast<uint32_t>(w * 65536u) / 576u));
    long err = addUnique(rule, &p);
    int32_t isAuto = 0;
    uint32_t rgb = 0;
    TblBorders_getColour(&cellPr->borders, side.bit, &isAuto, &rgb);
    // Red sits in bits 16 to 23, so 0x336699 splits into 0x33, 0x66 and 0x99; alpha is fixed at
    // opaque.
    Edr_Style_Color colour{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                           255};
    if (err == 0) {
      // addUnique has destroyed the width property, so the same variable must be set up afresh.
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyColor(&p, side.colour, &colour);
      err = addUnique(rule, &p);
    }
    if (err == 0) err = Property_TableCell_addBorderStyle(rule, style, side.style);
    if (err != 0) return err;
  }
  return 0;
}

// Writes the merge keywords and also drives the row span slots, which makes it the one property
// step here that changes the table.
long Property_TableCell_addMerge(WordmlInfo *info, Table *table, const TableCellPr *cellPr, Edr_Object *cellGroup,
                                 Edr_StyleRule *rule) {
  if (table == nullptr || cellPr == nullptr || rule == nullptr) return Table_Err_Missing;
  long err = 0;
  if (cellPr->flags & TableCellPr_HMerge) {
    err = addKeyword(rule, Edr_Style_PropertyType_WenaxTableCellHorizontalMerging,
                     cellPr->hMerge == kMergeRestart ? Edr_Style_PropertyValue_FirstHorizontallyMergedCell
                                                     : Edr_Style_PropertyValue_HorizontallyMergedCell);
    if (err != 0) return err;
  }
  // Restyling goes over a cell that was counted before; touching the slots again would make its
  // row span too large or close it early.
  bool count = table->restyling == 0;
  // A cell outside a vertical merge ends the one open in its slot, which is when the first cell of
  // that merge gets its row span.
  if ((cellPr->flags & TableCellPr_VMerge) == 0) return count ? Table_RowSpan_end(table) : 0;
  if (cellPr->vMerge != kMergeRestart) {
    if (count) Table_RowSpan_continue(table);
    return addKeyword(rule, Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                      Edr_Style_PropertyValue_VerticallyMergedCell);
  }
  // The slot is opened before the keyword is added, so a failure here leaves the rule without the
  // first-cell mark.
  if (count) err = Table_RowSpan_start(table, info, cellGroup);
  if (err != 0) return err;
  return addKeyword(rule, Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                    Edr_Style_PropertyValue_FirstVerticallyMergedCell);
}

long Property_TableCell_addGridSpan(const TableCellPr *cellPr, Edr_StyleRule *rule) {
  if (cellPr == nullptr || rule == nullptr) return Table_Err_Missing;
  // A span of 1 is the same as none and is not written.
  if ((cellPr->flags & TableCellPr_GridSpan) == 0 || cellPr->gridSpan <= 1) return 0;
  return addNumber(rule, Edr_Style_PropertyType_WenaxTableColSpan, cellPr->gridSpan);
}

long Property_TableCell_addVAlign(const TableCellPr *cellPr, Edr_StyleRule *rule) {
  if (cellPr == nullptr || rule == nullptr) return Table_Err_Missing;
  // No flag means no property, whereas a flagged value outside 1 to 3 becomes Baseline.
  if ((cellPr->flags & TableCellPr_VAlign) == 0) return 0;
  uint16_t v;
  switch (cellPr->vAlign) {
    case 1:
      v = Edr_Style_PropertyValue_Bottom;
      break;
    case 2:
      v = Edr_Style_PropertyValue_Middle;
      break;
    case 3:
      v = Edr_Style_PropertyValue_Top;
      break;
    default:
      v = Edr_Style_PropertyValue_Baseline;
      break;
  }
  return addKeyword(rule, Edr_Style_PropertyType_VerticalAlign, v);
}

long TableCell_Edr_addPropertyToStyleRule(WordmlInfo *info, Table *table, const TableCellPr *cellPr,
                                          Edr_Object *cellGroup, Edr_StyleRule *rule) {
  if (table == nullptr || cellPr == nullptr || rule == nullptr) return Table_Err_Missing;
  // The display keyword doubles as the mark of a tracked cell change, and is used in that way only
  // while tracking is on.
  bool old = trackChangesOn(info) && (cellPr->flags & TableCellPr_OldProperties) != 0;
  long err = addKeyword(rule, Edr_Style_PropertyType_Display,
                        old ? Edr_Style_PropertyValue_ChangeTableCellProperties : Edr_Style_PropertyValue_TableCell);
  // The width is in twips and needs converting, while the paddings below are passed on as they are
  // because the margins are already lengths.
  if (err == 0) err = addLength(rule, Edr_Style_PropertyType_Width, Wordml_twipsToLength(cellPr->wValue));
  static constexpr struct {
    int32_t property, kind;
  } kPaddings[] = {{Edr_Style_PropertyType_PaddingLeft, Table_Margin_Left},
                   {Edr_Style_PropertyType_PaddingRight, Table_Margin_Right},
                   {Edr_Style_PropertyType_PaddingTop, Table_Margin_Top},
                   {Edr_Style_PropertyType_PaddingBottom, Table_Margin_Bottom}};
  for (const auto &pad : kPaddings)
    if (err == 0) err = addLength(rule, pad.property, cellPr->margins[pad.kind]);
  if (err == 0) {
    Wordml_Shading shading{cellPr->fillIsAuto, cellPr->fill, cellPr->colourIsAuto, cellPr->colour, cellPr->pattern};
    err = wordml::rules::addColour(rule, Edr_Style_PropertyType_BackgroundColor,
                                   Wordml_shadingColor(&shading, kStandardBlack));
  }
  if (err == 0) err = Property_TableCell_addBorders(cellPr, rule);
  // Runs only if the steps before it succeeded, so a cell that failed earlier does not disturb the
  // row span slots.
  if (err == 0) err = Property_TableCell_addMerge(info, table, cellPr, cellGroup, rule);
  if (err == 0) err = Property_TableCell_addGridSpan(cellPr, rule);
  if (err == 0) err = Property_TableCell_addVAlign(cellPr, rule);
  return err;
}

long Table_Edr_createStyleRule(const TablePr *tablePr, Edr_StyleRule **rule) {
  long err = newRule(rule);
  if (err == 0) err = Table_Edr_addPropertyToStyleRule(tablePr, *rule);
  // On failure the caller gets null and owns nothing; on success it must destroy the rule. The
  // null test covers newRule's refusal of a missing output pointer.
  if (err != 0 && rule != nullptr) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
  }
  return err;
}

long TableRow_Edr_createStyleRule(const Table *table, const TableRowPr *rowPr, Edr_StyleRule **rule) {
  long err = newRule(rule);
  if (err == 0) err = TableRow_Edr_addPropertyToStyleRule(table, rowPr, *rule);
  if (err != 0 && rule != nullptr) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
  }
  return err;
}

// Unlike the table and row versions this one has a side effect: through the merge step it opens,
// extends or closes a row span. Building the rule twice for one cell counts it twice unless
// table->restyling is set.
long TableCell_Edr_createStyleRule(WordmlInfo *info, Table *table, const TableCellPr *cellPr, Edr_Object *cellGroup,
                                   Edr_StyleRule **rule) {
  long err = newRule(rule);
  if (err == 0) err = TableCell_Edr_addPropertyToStyleRule(info, table, cellPr, cellGroup, *rule);
  if (err != 0 && rule != nullptr) {
    Edr_StyleRule_destroy(*rule);
    *rule = nullptr;
  }
  return err;
}

long Table_Edr_setProperties(WordmlInfo *info, Edr_Object *tableGroup, const TablePr *tablePr) {
  if (info == nullptr || tableGroup == nullptr || tablePr == nullptr) return Table_Err_Missing;
  Edr_StyleRule *rule = nullptr;
  long err = Table_Edr_createStyleRule(tablePr, &rule);
  if (err == 0) err = attachRule(info, tableGroup, rule, false);
  // attachRule does not free the rule, so it is destroyed here whether or not it was attached.
  Edr_StyleRule_destroy(rule);
  return err;
}

long TableRow_Edr_setProperties(WordmlInfo *info, Edr_Object *rowGroup, const Table *table, const TableRowPr *rowPr) {
  if (info == nullptr || rowGroup == nullptr) return Table_Err_Missing;
  Edr_StyleRule *rule = nullptr;
  long err = TableRow_Edr_createStyleRule(table, rowPr, &rule);
  if (err == 0) err = attachRule(info, rowGroup, rule, false);
  Edr_StyleRule_destroy(rule);
  return err;
}

long TableCell_Edr_setProperties(WordmlInfo *info, Table *table, Edr_Object *cellGroup, const TableCellPr *cellPr) {
  if (info == nullptr || cellGroup == nullptr) return Table_Err_Missing;
  Edr_StyleRule *rule = nullptr;
  long err = TableCell_Edr_createStyleRule(info, table, cellPr, cellGroup, &rule);
  // Replaces the classes of the group, so restyling a cell does not pile up old ones. A row span
  // class appended earlier by setRowSpanRule is dropped by this too.
  if (err == 0) err = attachRule(info, cellGroup, rule, true);
  Edr_StyleRule_destroy(rule);
  return err;
}

// ---- Vertical merges -------------------------------------------------------------------------------------

long setRowSpanRule(Table *table, Edr_Object *cell, int32_t rows) {
  if (table == nullptr || cell == nullptr) return Table_Err_Missing;
  // A merge that covers one row is an ordinary cell and needs no span property.
  if (rows < 2) return 0;
  if (table->info == nullptr) return Table_Err_Missing;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err == 0) err = addNumber(rule, Edr_Style_PropertyType_WenaxTableRowSpan, rows);
  // Appended, not replacing, because the cell already carries the class with its borders, width
  // and paddings.
  if (err == 0) err = attachRule(table->info, cell, rule, false);
  Edr_StyleRule_destroy(rule);
  return err;
}

namespace {

// Gives the slot's cell its rule and empties the slot; the error of the rule.
long closeSlot(Table *table, Table_RowSpan &slot) {
  // An empty slot is a normal case, as cells without a merge close their slot each time.
  if (slot.cell == nullptr) return 0;
  long err = setRowSpanRule(table, slot.cell, slot.rows);
  // The handle is given back and the slot cleared even if the rule failed, so an error cannot
  // leave a stale cell to be closed a second time.
  if (table->info != nullptr) Edr_Obj_releaseHandle(table->info->document, slot.cell);
  slot = Table_RowSpan{};
  return err;
}

// Makes room for at least `least` slots, doubling so that a wide row costs few copies.
long growSlots(Table *table, int32_t least) {
  // Starts at 8 and doubles, but goes straight to the needed size if that is larger: with room 8
  // and cursor 20 it becomes 21. The cap at Table_RowSpanSlots still leaves enough, since the
  // caller has checked the cursor against it.
  int32_t room = std::max(table->rowSpanRoom * 2, 8);
  room = std::min(std::max(room, least), Table_RowSpanSlots);
  auto *slots = static_cast<Table_RowSpan *>(
      Pal_Mem_realloc(table->rowSpans, static_cast<size_t>(room) * sizeof(Table_RowSpan)));
  // The table's pointer and room are changed only after this test, so a failed growth leaves the
  // open merges in place.
  if (slots == nullptr) return Table_Err_NoMemory;
  // Only the added part is cleared; the slots before it may hold open merges. closeSlot relies on
  // a null cell in unused ones.
  for (int32_t i = table->rowSpanRoom; i < room; i++) slots[i] = Table_RowSpan{};
  table->rowSpans = slots;
  table->rowSpanRoom = room;
  return 0;
}

}  // namespace

// Opens a merge in the slot at gridCursor. The cells of one merge meet in the same slot only if
// the cursor stands at the same column for each of them. A null cell just closes what is open
// there.
long Table_RowSpan_start(Table *table, WordmlInfo *info, Edr_Object *cell) {
  if (table == nullptr || info == nullptr) return Table_Err_Missing;
  // Kept because closing happens later, from calls that receive only the table and need the
  // document and style sheet.
  table->info = info;
  // A column beyond the limit is not tracked: the import goes on without error, and the merge gets
  // no row span.
  if (table->gridCursor < 0 || table->gridCursor >= Table_RowSpanSlots) return 0;
  if (table->gridCursor >= table->rowSpanRoom) {
    if (cell == nullptr) return 0;
    long grown = growSlots(table, table->gridCursor + 1);
    if (grown != 0) return grown;
  }
  Table_RowSpan &slot = table->rowSpans[table->gridCursor];
  // Two merges can follow each other directly in a column, so the earlier one must get its span
  // before its slot is reused.
  long err = closeSlot(table, slot);
  if (cell == nullptr) return err;
  // The claimed handle is held over the following rows until closeSlot releases it.
  long claimed = Edr_Obj_claimHandle(info->document, cell, &slot.cell);
  if (claimed != 0) {
    slot = Table_RowSpan{};
    return claimed;
  }
  // The starting cell is the first row of the span. The error returned may stem from closing the
  // previous merge, even though the new one is now open.
  slot.rows = 1;
  return err;
}

void Table_RowSpan_continue(Table *table) {
  if (table == nullptr || table->gridCursor < 0 || table->gridCursor >= table->rowSpanRoom) return;
  Table_RowSpan &slot = table->rowSpans[table->gridCursor];
  // A continuation with no open merge is ignored. A merge over three rows goes from 1 at the start
  // to 3 after two continuations.
  if (slot.cell != nullptr) slot.rows++;
}

long Table_RowSpan_end(Table *table) {
  if (table == nullptr) return Table_Err_Missing;
  // A slot that was not allocated cannot hold an open merge, so there is nothing to close.
  if (table->gridCursor < 0 || table->gridCursor >= table->rowSpanRoom) return 0;
  return closeSlot(table, table->rowSpans[table->gridCursor]);
}

// Overwrites the pointer without freeing it, so it belongs before the first merge, or after
// Table_RowSpan_finalise.
void Table_RowSpan_initialise(Table *table) {
  if (table == nullptr) return;
  table->rowSpans = nullptr;
  table->rowSpanRoom = 0;
}

void Table_RowSpan_finalise(Table *table) {
  if (table == nullptr) return;
  // Merges that reach the last row have no later cell to end them and get their row span here, so
  // the document and style sheet must still be alive. Errors are dropped, as there is no way to
  // return them.
  for (int32_t i = 0; i < table->rowSpanRoom; i++) (void)closeSlot(table, table->rowSpans[i]);
  Pal_Mem_free(table->rowSpans);
  // With the array forgotten and the room at 0, a second call finds no slots to close.
  table->rowSpans = nullptr;
  table->rowSpanRoom = 0;
}
