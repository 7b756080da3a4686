// Tables of a DOC file rebuilt from its paragraph stream: in-table paragraphs open tables (nested by their
// depth), rows and cells as they arrive; a row-end paragraph's row properties style its cells and row when
// the row finishes; column spans come from the cell edges of the whole table and row spans from the
// vertical merges, when the table closes.
#include <cstring>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "model_internal.h"
#include "msword/model.h"
#include "msword/properties.h"
#include "pal/mem.h"

namespace {

using namespace msword_model;

// The edge list covers the whole table, not one row. Once it is full, a new left edge is dropped
// and later spans are counted without it.
constexpr int kMaxEdges = MSWord_MaxCells;
// Cells beyond this many in a table do not wait for it to close; they get their column span at
// once, from the edges known by then.
constexpr int kMaxPendingCells = 200;
// Cell edges this close (twips) are one edge for a vertical merge.
constexpr int32_t kMergeSlack = 1;
// A format number above this is treated as 0, which means the cell's direct shading is used.
constexpr uint32_t kLastAutoFormat = 42;
// In this format the row bands are two rows deep instead of one, and two groups of entries are
// shaded.
constexpr uint32_t kDoubleBandFormat = 25;
constexpr uint16_t kNilBorder = 255;
constexpr int kVertAlignShift = 7;

// Owns the handle in cell until releasePending gives it back. The edges are in twips; for a
// horizontal merge, right is the right edge of the last covered cell.
struct PendingCell {
  Edr_Object *cell;
  int32_t left;
  int32_t right;
};

// One open table. The record is zero-allocated, so a null handle means "not made yet". The row
// fields are reset after each row, while the edges, the pending cells and rowCount last until the
// table closes.
struct TableRecord {
  Edr *document;
  Edr_Object *table;
  Edr_Object *rowGroup;
  // Counts from 1 once the first row is made; the row's position decides its borders and shading
  // band.
  uint32_t rowCount;
  Edr_Object *row;
  int32_t cellCount;
  Edr_Object *cells[MSWord_MaxCells];
  // A cell past the 64th of its row: in the row, but not among its handles or edges.
  Edr_Object *extraCell;
  // Set at a row end and acted on only when another paragraph needs a cell, or when the table
  // closes. The delay is what lets the last row be recognised as the last.
  int32_t rowEndPending;
  // Tells currentCell that the next paragraph starts a new cell instead of joining the present
  // one.
  int32_t cellEnd;
  // A copy of paragraphTap taken at the row end; the row and its cells are styled from this copy.
  TAP rowTap;
  // The working properties handed out by MSWord_Edr_Table_paragraphTap. Their per-cell parts are
  // reset when a new row is made.
  TAP paragraphTap;
  // Distinct left edges of the cells seen so far, in order of arrival and not sorted. Right edges
  // are not stored.
  int32_t edges[kMaxEdges];
  int32_t edgeCount;
  PendingCell *pending;
  int32_t pendingCount;
  TableRecord *outer;
};

// The list is headed by the deepest open table, and each outer link leads one nesting level up.
TableRecord *innermost(MSWord_Edr_Section *section) { return static_cast<TableRecord *>(section->table.tables); }

int32_t openCount(MSWord_Edr_Section *section) {
  int32_t n = 0;
  for (TableRecord *t = innermost(section); t != nullptr; t = t->outer) n++;
  return n;
}

// Records only the first failure and returns 0, so that cleanup runs to its end and still reports
// what went wrong first.
long keep(long err, long *first) {
  if (err != 0 && *first == 0) *first = err;
  return 0;
}

// Adds the builder's atom to the group's style names.
long appendStyle(MSWord_Edr_Document *state, Edr_Object *group, MSWord_Edr_StyleRule *builder) {
  uint32_t atom = 0;
  long err = MSWord_Edr_StyleRule_getReference(builder, &atom, state);
  if (err != 0 || atom == 0) return err;
  uint32_t *atoms = nullptr;
  size_t count = 0;
  if ((err = Edr_Internal_Obj_getGroupStyles(state->document, group, &atoms, &count)) != 0) return err;
  // With no names yet there is nothing to carry over, so the single-style call is enough.
  if (atoms == nullptr || count == 0) {
    Pal_Mem_free(atoms);
    return Edr_Obj_setGroupStyle(state->document, group, atom);
  }
  auto *grown = static_cast<uint32_t *>(Pal_Mem_malloc((count + 1) * sizeof(uint32_t)));
  if (grown == nullptr) err = 1;
  if (err == 0) {
    // The count includes a closing 0, which the new atom overwrites before a fresh 0 is added: {5,
    // 0} with count 2 and atom 9 becomes {5, 9, 0} with count 3.
    std::memcpy(grown, atoms, (count - 1) * sizeof(uint32_t));
    grown[count - 1] = atom;
    grown[count] = 0;
    err = Edr_Obj_setGroupStyles(state->document, group, grown, count + 1);
  }
  Pal_Mem_free(grown);
  Pal_Mem_free(atoms);
  return err;
}

// Unlike appendStyle, this does not read or carry over the names already on the group. A cell
// therefore gets its main style here first, and its span rules are appended afterwards.
long setStyleAtom(MSWord_Edr_Document *state, Edr_Object *group, MSWord_Edr_StyleRule *builder) {
  uint32_t atom = 0;
  long err = MSWord_Edr_StyleRule_getReference(builder, &atom, state);
  if (err == 0 && atom != 0) err = Edr_Obj_setGroupStyle(state->document, group, atom);
  return err;
}

// A count below 2 is an unmerged cell and needs no rule.
long setRowSpanRule(MSWord_Edr_Document *state, Edr_Object *cell, uint32_t rows) {
  if (rows < 2) return 0;
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  long err = MSWord_Edr_StyleRule_addNumber(&b, Edr_Style_PropertyType_WenaxTableRowSpan, static_cast<int32_t>(rows), state);
  if (err == 0) err = appendStyle(state, cell, &b);
  MSWord_Edr_StyleRule_finalise(&b);
  return err;
}

// The span of a cell from the table's edges: 1 plus the edges strictly inside it, one less when its own
// left edge is not among them.
long addColspanRule(MSWord_Edr_Document *state, const PendingCell &cell, const int32_t *edges, int32_t edgeCount) {
  // With edges 0, 1000 and 2000, a cell from 0 to 3000 has two edges strictly inside it and spans
  // 3. An edge equal to the cell's right side belongs to the next cell and is not counted.
  int32_t span = 1;
  bool ownLeft = false;
  for (int32_t i = 0; i < edgeCount; i++) {
    if (edges[i] > cell.left && edges[i] < cell.right) span++;
    if (edges[i] == cell.left) ownLeft = true;
  }
  // The cell's own left edge can be absent only when the edge list was already full as its row
  // finished.
  if (!ownLeft && span > 1) span--;
  if (span < 2) return 0;
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  long err = MSWord_Edr_StyleRule_addNumber(&b, Edr_Style_PropertyType_WenaxTableColSpan, span, state);
  if (err == 0) err = appendStyle(state, cell.cell, &b);
  MSWord_Edr_StyleRule_finalise(&b);
  return err;
}

bool near(int32_t a, int32_t b) { return a - b <= kMergeSlack && b - a <= kMergeSlack; }

// Finds the open merge whose two edges both lie within the slack: 1000 matches 1001 but not 1002.
// A slot with a null cell is free and is skipped.
MSWord_Edr_VerticalMerge *matchingMerge(MSWord_Edr_Document *state, int32_t left, int32_t right) {
  for (MSWord_Edr_VerticalMerge &m : state->verticalMerges)
    if (m.cell != nullptr && near(m.left, left) && near(m.right, right)) return &m;
  return nullptr;
}

// Writes the row span while the handle is still held, then releases it and empties the slot, even
// when the style failed, so the slot can be used again.
long finishMerge(MSWord_Edr_Document *state, MSWord_Edr_VerticalMerge *m) {
  long err = setRowSpanRule(state, m->cell, m->rows);
  Edr_Obj_releaseHandle(state->document, m->cell);
  *m = {};
  return err;
}

// The vertical merge of cell i: a restart opens a slot (finishing one at the same edges), a continuation
// grows it, any other cell finishes a slot at its edges. A restart without a free slot is still marked.
long verticalMerge(MSWord_Edr_Document *state, Edr_Object *cell, uint16_t flags, int32_t left, int32_t right,
                   MSWord_Edr_StyleRule *b) {
  // A cell without width has no edges to match by, so it gets its merge keyword but neither opens,
  // grows nor finishes a slot.
  const bool sized = right != left;
  if ((flags & msword_tc::kVertRestart) != 0) {
    long err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                                               Edr_Style_PropertyValue_FirstVerticallyMergedCell, state);
    if (err != 0 || !sized) return err;
    // The older merge has to be finished before the search below; otherwise two slots would share
    // the same edges and continuations would go to whichever comes first.
    if (MSWord_Edr_VerticalMerge *m = matchingMerge(state, left, right)) err = finishMerge(state, m);
    for (MSWord_Edr_VerticalMerge &m : state->verticalMerges) {
      if (m.cell != nullptr) continue;
      // The slot takes a handle of its own, because the row's handle to this cell is released
      // separately and the merge may outlast it.
      if (long claim = Edr_Obj_claimHandle(state->document, cell, &m.cell); claim != 0) return claim;
      // The restart cell is the first row of the span: a restart followed by two continuations
      // gives 3.
      m.rows = 1;
      m.left = left;
      m.right = right;
      return err;
    }
    return err;
  }
  if ((flags & msword_tc::kVertMerge) != 0) {
    long err = MSWord_Edr_StyleRule_addKeyword(b, Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                                               Edr_Style_PropertyValue_VerticallyMergedCell, state);
    if (err == 0 && sized)
      if (MSWord_Edr_VerticalMerge *m = matchingMerge(state, left, right)) m->rows++;
    return err;
  }
  if (sized)
    if (MSWord_Edr_VerticalMerge *m = matchingMerge(state, left, right)) return finishMerge(state, m);
  return 0;
}

// The autoformat's shading of entry j (of 16) of format itl: formats 3 and 25 shade their bands, every
// other format has none.
SHD autoFormatShading(uint32_t itl, int j) {
  if (itl == 3 && j <= 3) return {1, 8, 1};
  if (itl == kDoubleBandFormat && j <= 3) return {10, 11, 11};
  if (itl == kDoubleBandFormat && j <= 7) return {4, 8, 4};
  return {8, 1, 0};
}

// Entries come in groups of four by row: 0 to 3 for the first row, 4 to 7 and 8 to 11 for the
// alternating bands, 12 to 15 for the last. For example, cell 1 of 4 in a class 2 row takes entry
// 5, and cell 2 takes entry 6.
int autoFormatEntry(int rowClass, int i, int last, uint16_t grfatl) {
  const bool hdrRows = (grfatl & msword_tlp::kHdrRows) != 0, hdrCols = (grfatl & msword_tlp::kHdrCols) != 0;
  const bool lastCol = (grfatl & msword_tlp::kLastCol) != 0;
  const bool odd = (i & 1) != 0;
  switch (rowClass) {
    case 1:
    case 5:
      // The first cell is tested before the last, so the only cell of a one-cell row counts as
      // first. The header row flag outranks the header column flag.
      if (i == 0) return hdrRows ? 0 : hdrCols ? 4 : 9;
      if (i == last) return hdrRows ? 3 : lastCol ? 7 : 9;
      return odd ? (hdrRows ? 1 : 9) : (hdrRows ? 2 : 0);
    case 2:
      if (i == 0) return hdrCols ? 4 : 9;
      if (i == last) return lastCol ? 7 : 9;
      return odd ? 5 : 6;
    case 3:
      return i == 0 ? 8 : i == last ? 11 : odd ? 9 : 10;
    default:
      return i == 0 ? 12 : i == last ? 15 : odd ? 13 : 14;
  }
}

long cellBackground(const TAP &row, int i, int rowClass, MSWord_Edr_StyleRule *b, MSWord_Edr_Document *state) {
  uint32_t itl = row.tlp.itl;
  if (itl > kLastAutoFormat) itl = 0;
  if (itl == 0) {
    return MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_BackgroundColor,
                                          MSWord_Edr_Support_getShadingColor(&row, i, 1), state);
  }
  // A table with an autoformat whose shading is switched off gets no background rule at all.
  if ((row.tlp.flags & msword_tlp::kShading) == 0) return 0;
  // The flag is cleared in a copy because the row is const here and is still needed unchanged for
  // its other cells.
  TAP plain = row;
  plain.fShdTable = 0;
  const SHD &own = row.rgshd80[i];
  // The cell's own shading is used when the colour flag is set or when its colours differ from the
  // pair 1 and 8; only otherwise does the format's band colour apply.
  if ((row.tlp.flags & msword_tlp::kColor) != 0 || own.icoFore != 1 || own.icoBack != 8) {
    return MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_BackgroundColor,
                                          MSWord_Edr_Support_getShadingColor(&plain, i, 1), state);
  }
  SHD format = autoFormatShading(itl, autoFormatEntry(rowClass, i, row.itcMac - 1, row.tlp.flags));
  return MSWord_Edr_StyleRule_addColour(b, Edr_Style_PropertyType_BackgroundColor,
                                        MSWord_Edr_Support_getTextShadingColor(&format, nullptr, 0), state);
}

// A missing border or one of type 0 adds no rule. Sides 0 to 3 are top, left, bottom and right; 6
// and 7 are the two diagonals.
long border(const BRC *brc, int side, MSWord_Edr_StyleRule *b, MSWord_Edr_Document *state) {
  if (brc == nullptr || brc->brcType == 0) return 0;
  return MSWord_Edr_StyleRule_addBorderStyle(brc, side, b, state);
}

// The cell's own borders, else the table's by the cell's place in it.
long cellBorders(const TAP &row, int i, int last, int cellCount, int rowClass, MSWord_Edr_StyleRule *b,
                 MSWord_Edr_Document *state) {
  const TC &tc = row.rgtc[i];
  const BRC *table = row.rgbrcTable;
  const BRC &insideH = table[4], &insideV = table[5];
  // Class 5 is the only row of a table, so it is both first and last and takes the table's outer
  // top and bottom borders.
  const bool firstRow = rowClass == 1 || rowClass == 5, lastRow = rowClass >= 4;
  // This tests the end of the horizontal merge, not i, so a merged cell that reaches the end of
  // the row gets the table's right border.
  const bool lastCell = last == cellCount - 1;
  const BRC *top = firstRow ? &table[0] : &insideH;
  const BRC *left = &table[1];
  if (i != 0) {
    if (insideH.brcType == 0) left = nullptr;
    else if (insideH.brcType == kNilBorder && insideV.brcType != 0) left = &insideV;
    else left = &insideH;
  }
  const BRC *bottom = lastRow ? &table[2] : &insideH;
  const BRC *right = lastCell ? &table[3] : &insideH;
  const BRC *sides[4] = {top, left, bottom, right};
  // Maps the loop's side order to the places of those sides in the cell's own border array.
  const int own[4] = {msword_tc::kTop, msword_tc::kLeft, msword_tc::kBottom, msword_tc::kRight};
  long err = 0;
  for (int side = 0; side < 4 && err == 0; side++)
    err = border(tc.rgbrc[own[side]].brcType != 0 ? &tc.rgbrc[own[side]] : sides[side], side, b, state);
  // Diagonals come from the cell alone; the table has none to fall back on.
  if (err == 0) err = border(&tc.rgbrc[msword_tc::kDiagonalDown], 6, b, state);
  if (err == 0) err = border(&tc.rgbrc[msword_tc::kDiagonalUp], 7, b, state);
  return err;
}

// The last cell of the horizontal merge that cell i begins (i itself when it begins none): the cells after
// a first merged cell that are marked merged with the one before them.
int32_t mergeEnd(const TAP &row, int32_t i, int32_t cellCount) {
  // With flags first, merged, merged, first, cell 0 yields 2: a cell that starts a merge itself
  // ends the run, even if it is also marked merged.
  if ((row.rgtc[i].flags & msword_tc::kFirstMerged) == 0) return i;
  int32_t last = i;
  while (last + 1 < cellCount &&
         (row.rgtc[last + 1].flags & (msword_tc::kFirstMerged | msword_tc::kMerged)) == msword_tc::kMerged)
    last++;
  return last;
}

// A horizontal merge is one cell as wide as the cells it covers; the covered cells, which hold nothing of
// their own, are not shown, so that they take no column of the table.
long cellStyle(MSWord_Edr_Document *state, TableRecord *t, int i, int rowClass, int32_t last, bool covered) {
  const TAP &row = t->rowTap;
  const TC &tc = row.rgtc[i];
  // The edge array holds one entry more than there are cells, so last + 1 is valid even for the
  // last possible cell.
  const int32_t left = row.rgdxaCenter[i], right = row.rgdxaCenter[last + 1];
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  long err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_Display,
                                             covered ? Edr_Style_PropertyValue_None : Edr_Style_PropertyValue_TableCell,
                                             state);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_Direction,
                                          row.fBiDi != 0 ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr, state);
  if (err == 0)
    err = MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_Width, MSWord_twipsToLength(right > left ? right - left : 0), state);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_PaddingLeft, MSWord_twipsToLength(row.dxaGapHalf), state);
  if (err == 0) err = MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_PaddingRight, MSWord_twipsToLength(row.dxaGapHalf), state);
  // Edges that run backwards are passed as zero width, which verticalMerge treats as a cell
  // without edges.
  if (err == 0) err = verticalMerge(state, t->cells[i], tc.flags, left, right > left ? right : left, &b);
  if (err == 0 && (tc.flags & msword_tc::kFirstMerged) != 0)
    err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_WenaxTableCellHorizontalMerging,
                                          Edr_Style_PropertyValue_FirstHorizontallyMergedCell, state);
  else if (err == 0 && (tc.flags & msword_tc::kMerged) != 0)
    err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_WenaxTableCellHorizontalMerging,
                                          Edr_Style_PropertyValue_HorizontallyMergedCell, state);
  // Indexed by the alignment bits of the cell's flags, so the order of the entries must follow the
  // values of that field.
  static constexpr uint16_t kAlign[] = {Edr_Style_PropertyValue_Top, Edr_Style_PropertyValue_Middle,
                                        Edr_Style_PropertyValue_Bottom, Edr_Style_PropertyValue_Baseline};
  if (err == 0)
    err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_VerticalAlign,
                                          kAlign[(tc.flags & msword_tc::kVertAlign) >> kVertAlignShift], state);
  if (err == 0) err = cellBackground(row, i, rowClass, &b, state);
  if (err == 0) err = cellBorders(row, i, last, t->cellCount, rowClass, &b, state);
  // The properties gathered before a failure still style the cell.
  long set = setStyleAtom(state, t->cells[i], &b);
  MSWord_Edr_StyleRule_finalise(&b);
  return err != 0 ? err : set;
}

long rowStyle(MSWord_Edr_Document *state, TableRecord *t) {
  TAP &row = t->rowTap;
  // Moves the row so that it starts at 0. The loop must run downwards, since entry 0 is the amount
  // subtracted: {-100, 900, 1900} becomes {0, 1000, 2000}, whereas starting at 0 would clear the
  // amount first.
  if (row.jc == 1)
    for (int i = MSWord_MaxCells; i >= 0; i--) row.rgdxaCenter[i] = static_cast<int16_t>(row.rgdxaCenter[i] - row.rgdxaCenter[0]);
  MSWord_Edr_StyleRule b;
  MSWord_Edr_StyleRule_initialise(&b);
  long err = MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_MarginLeft, MSWord_twipsToLength(row.rgdxaCenter[0]), state);
  const int16_t height = static_cast<int16_t>(row.dyaRowHeight);
  // The sign selects the kind of height: -400 gives a height of 400 with overflowing content
  // hidden, 400 gives the height alone, and 0 adds no rule.
  if (err == 0 && height < 0) {
    err = MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden, state);
    if (err == 0) err = MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_Height, MSWord_twipsToLength(-height), state);
  } else if (err == 0 && height > 0) {
    err = MSWord_Edr_StyleRule_addLength(&b, Edr_Style_PropertyType_Height, MSWord_twipsToLength(height), state);
  }
  long set = setStyleAtom(state, t->row, &b);
  MSWord_Edr_StyleRule_finalise(&b);
  return err != 0 ? err : set;
}

// Leaves the store empty and null, so freeTable can call it again after the last row has already
// done so.
void releasePending(TableRecord *t) {
  for (int32_t i = 0; i < t->pendingCount; i++) Edr_Obj_releaseHandle(t->document, t->pending[i].cell);
  Pal_Mem_free(t->pending);
  t->pending = nullptr;
  t->pendingCount = 0;
}

// Styles the finished row, its cells, and on the last row the column spans of the whole table.
long cleanupTableRow(MSWord_Edr_Section *section, TableRecord *t, int isLast) {
  if (t->row == nullptr) return 0;
  MSWord_Edr_Document *state = section->state;
  const int32_t r = static_cast<int32_t>(t->rowCount);
  const int shift = t->rowTap.tlp.itl == kDoubleBandFormat ? 1 : 0;
  // Class 5 is an only row, 4 the last, 1 the first, and the rest alternate: rows 2, 3, 4 get 2,
  // 3, 2. With the shift of 1, rows 2 and 3 get class 2 and rows 4 and 5 get class 3.
  int rowClass = isLast ? (r == 1 ? 5 : 4) : r == 1 ? 1 : 2 + (((r + 2) >> shift) & 1);
  long first = 0;
  // For each cell, the last cell of the horizontal merge it belongs to, or its own index when it
  // is in none.
  int32_t last[MSWord_MaxCells];
  for (int32_t i = 0; i < t->cellCount;) {
    const int32_t end = mergeEnd(t->rowTap, i, t->cellCount);
    for (int32_t j = i; j <= end; j++) {
      last[j] = end;
      keep(cellStyle(state, t, j, rowClass, j == i ? end : j, j != i), &first);
    }
    i = end + 1;
  }
  // Column spans: the cells wait for the table's edges, up to the store's size. Cells a merge covers
  // have no edges of their own.
  for (int32_t i = 0; i < t->cellCount; i++) {
    // The previous cell's merge reaches this one, so it is covered. It will not enter the pending
    // store, so its handle is released here.
    if (i > 0 && last[i - 1] >= i) {
      Edr_Obj_releaseHandle(t->document, t->cells[i]);
      continue;
    }
    const int32_t left = t->rowTap.rgdxaCenter[i], right = t->rowTap.rgdxaCenter[last[i] + 1];
    bool known = false;
    // Edges are compared exactly, without the slack used for vertical merges.
    for (int32_t e = 0; e < t->edgeCount && !known; e++) known = t->edges[e] == left;
    if (!known && t->edgeCount < kMaxEdges) t->edges[t->edgeCount++] = left;
    if (t->pending == nullptr && t->pendingCount == 0) {
      t->pending = static_cast<PendingCell *>(Pal_Mem_malloc(kMaxPendingCells * sizeof(PendingCell)));
      if (t->pending == nullptr) {
        keep(1, &first);
        // The handle array is cleared below, so the cells that could not be stored must be
        // released now.
        for (int32_t j = i; j < t->cellCount; j++) Edr_Obj_releaseHandle(t->document, t->cells[j]);
        break;
      }
    }
    PendingCell cell{t->cells[i], left, right};
    if (t->pendingCount < kMaxPendingCells) {
      // Ownership of the cell's handle passes from the row to the store.
      t->pending[t->pendingCount++] = cell;
    } else {
      keep(addColspanRule(state, cell, t->edges, t->edgeCount), &first);
      Edr_Obj_releaseHandle(t->document, cell.cell);
    }
  }
  if (isLast) {
    // Only now are the edges of all rows known; a later row may have split a column that an
    // earlier cell covers.
    for (int32_t i = 0; i < t->pendingCount; i++) keep(addColspanRule(state, t->pending[i], t->edges, t->edgeCount), &first);
    releasePending(t);
  }
  // This must follow the cell loops, because rowStyle may shift the edges in rowTap that they
  // read.
  keep(rowStyle(state, t), &first);
  Edr_Obj_releaseHandle(t->document, t->row);
  t->row = nullptr;
  if (t->extraCell != nullptr) Edr_Obj_releaseHandle(t->document, t->extraCell);
  t->extraCell = nullptr;
  // The handles were released or handed over above; clearing them and the count keeps freeTable
  // from releasing them a second time.
  std::memset(t->cells, 0, sizeof t->cells);
  t->cellCount = 0;
  t->cellEnd = 0;
  t->rowEndPending = 0;
  return first;
}

// Releases whatever the record still holds. After a normal close that is the row group and the
// table; the row and cell handles remain only when a row was not finished.
void freeTable(TableRecord *t) {
  releasePending(t);
  for (int32_t i = 0; i < t->cellCount; i++) Edr_Obj_releaseHandle(t->document, t->cells[i]);
  if (t->extraCell != nullptr) Edr_Obj_releaseHandle(t->document, t->extraCell);
  if (t->row != nullptr) Edr_Obj_releaseHandle(t->document, t->row);
  if (t->rowGroup != nullptr) Edr_Obj_releaseHandle(t->document, t->rowGroup);
  if (t->table != nullptr) Edr_Obj_releaseHandle(t->document, t->table);
  Pal_Mem_free(t);
}

// Closes the innermost table: its last row, its own style, and the row spans still open.
long cleanupTable(MSWord_Edr_Section *section) {
  TableRecord *t = innermost(section);
  if (t == nullptr) return 0;
  MSWord_Edr_Document *state = section->state;
  long first = 0;
  if (t->table != nullptr) {
    keep(cleanupTableRow(section, t, 1), &first);
    MSWord_Edr_StyleRule b;
    MSWord_Edr_StyleRule_initialise(&b);
    static constexpr uint16_t kAlign[] = {Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center,
                                          Edr_Style_PropertyValue_Right};
    const uint16_t jc = t->paragraphTap.jc;
    // A justification above 2 has no entry in the array, so 0 is passed as the keyword.
    keep(MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_TextAlign, jc <= 2 ? kAlign[jc] : 0, state), &first);
    if (t->paragraphTap.fBiDi != 0)
      keep(MSWord_Edr_StyleRule_addKeyword(&b, Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl, state), &first);
    keep(setStyleAtom(state, t->table, &b), &first);
    MSWord_Edr_StyleRule_finalise(&b);
  }
  // The slots live in the document state, not in the table record. One left in use could be
  // matched by a cell of a later table at the same edges.
  for (MSWord_Edr_VerticalMerge &m : state->verticalMerges)
    if (m.cell != nullptr) keep(finishMerge(state, &m), &first);
  // The record is unlinked before it is freed, so the section does not keep a pointer to it.
  section->table.tables = t->outer;
  freeTable(t);
  return first;
}

long openTable(MSWord_Edr_Section *section, Edr_Object *parent) {
  auto *t = static_cast<TableRecord *>(Pal_Mem_calloc(1, sizeof(TableRecord)));
  if (t == nullptr) return 1;
  t->document = section->state->document;
  initTAP(&t->rowTap);
  initTAP(&t->paragraphTap);
  long err = Edr_Primitive_group(t->document, parent, Edr_InsertPosition_LastChild, kTable, &t->table);
  if (err != 0) {
    Pal_Mem_free(t);
    return err;
  }
  // Linked only after the table group exists, so a failure leaves the section's list of open
  // tables as it was.
  t->outer = innermost(section);
  section->table.tables = t;
  return 0;
}

// The cell the table's next paragraph goes into (borrowed), making the row group, row and cell as needed.
long currentCell(MSWord_Edr_Section *section, TableRecord *t, Edr_Object **cell) {
  *cell = nullptr;
  Edr *doc = t->document;
  long err = 0;
  if (t->rowGroup == nullptr &&
      (err = Edr_Primitive_group(doc, t->table, Edr_InsertPosition_LastChild, kTableRowGroup, &t->rowGroup)) != 0)
    return err;
  // A further paragraph proves that the ended row was not the last, so it is finished as an inner
  // row before the next one is made.
  if (t->rowEndPending != 0 && (err = cleanupTableRow(section, t, 0)) != 0) return err;
  if (t->row == nullptr) {
    // Cell properties and row height start afresh for each row, while the other table properties
    // carry over from the previous row.
    for (int i = 0; i < MSWord_MaxCells; i++) {
      initTC(&t->paragraphTap.rgtc[i]);
      initSHD(&t->paragraphTap.rgshd80[i]);
    }
    std::memset(t->paragraphTap.rgshd, 0, sizeof t->paragraphTap.rgshd);
    t->paragraphTap.dyaRowHeight = 0;
    t->rowCount++;
    if ((err = Edr_Primitive_group(doc, t->rowGroup, Edr_InsertPosition_LastChild, kTableRow, &t->row)) != 0) return err;
  }
  // A paragraph joins the present cell unless the row is still empty or the paragraph before it
  // ended the cell.
  if (t->cellCount == 0 || t->cellEnd != 0) {
    t->cellEnd = 0;
    Edr_Object *made = nullptr;
    if ((err = Edr_Primitive_group(doc, t->row, Edr_InsertPosition_LastChild, kTableCell, &made)) != 0) return err;
    if (t->cellCount < MSWord_MaxCells) {
      t->cells[t->cellCount++] = made;
    } else {
      // Each further surplus cell replaces the one before it, whose handle is released; the
      // earlier cell itself stays in the row.
      if (t->extraCell != nullptr) Edr_Obj_releaseHandle(doc, t->extraCell);
      t->extraCell = made;
    }
  }
  *cell = t->extraCell != nullptr ? t->extraCell : t->cells[t->cellCount - 1];
  return 0;
}

}  // namespace

void MSWord_Edr_Table_initialise(MSWord_Edr_TableState *table) { table->tables = nullptr; }

long MSWord_Edr_Table_finalise(MSWord_Edr_TableState *table, MSWord_Edr_Document *state) {
  // The section record that holds this state closes its tables from the innermost out.
  MSWord_Edr_Section section{};
  section.state = state;
  // The temporary section takes over the list so that cleanupTable can work on it. Each call
  // unlinks one table, even when it reports an error, so the loop ends.
  section.table = *table;
  long first = 0;
  while (section.table.tables != nullptr) keep(cleanupTable(&section), &first);
  table->tables = nullptr;
  return first;
}

// The pointer leads into the innermost table's record and is valid only until that table closes;
// outside a table the result is null.
TAP *MSWord_Edr_Table_paragraphTap(MSWord_Edr_Section *section) {
  TableRecord *t = innermost(section);
  return t != nullptr ? &t->paragraphTap : nullptr;
}

long MSWord_Edr_Table_getParent(MSWord_Edr_Paragraph *paragraph, Edr_Object **parent) {
  *parent = nullptr;
  MSWord_Edr_Section *section = paragraph->section;
  Edr *doc = section->state->document;
  long err = 0;
  // With text output enabled, in-table paragraphs also go straight into the section's group and no
  // table is built.
  if (paragraph->pap.fInTable == 0 || Edr_isTextOutputEnabled(doc) != 0) {
    if (innermost(section) != nullptr && (err = cleanupTable(section)) != 0) return err;
    return Edr_Obj_claimHandle(doc, section->group, parent);
  }
  const uint32_t itap = paragraph->pap.itap;
  int32_t n = openCount(section);
  // A paragraph shallower than the open tables closes the innermost one: with two open and a depth
  // of 1, the paragraph continues the outer table's cell. Depth 0 gives no level to compare and
  // closes nothing.
  if (itap != 0 && static_cast<int64_t>(itap) < n) {
    if ((err = cleanupTable(section)) != 0) return err;
    n--;
  }
  // One level is opened per paragraph, inside the current cell of the table around it or in the
  // section's group. An in-table paragraph of depth 0 opens a table only when none is open.
  if (static_cast<int64_t>(n) < static_cast<int64_t>(itap) || (n == 0 && itap == 0)) {
    Edr_Object *container = section->group;
    if (TableRecord *outer = innermost(section); outer != nullptr && (err = currentCell(section, outer, &container)) != 0)
      return err;
    if ((err = openTable(section, container)) != 0) return err;
  }
  Edr_Object *cell = nullptr;
  if ((err = currentCell(section, innermost(section), &cell)) != 0) return err;
  // currentCell only lends its handle, so the caller receives one of its own to release.
  return Edr_Obj_claimHandle(doc, cell, parent);
}

long MSWord_Edr_Table_checkState(MSWord_Edr_Paragraph *paragraph) {
  MSWord_Edr_Section *section = paragraph->section;
  TableRecord *t = innermost(section);
  if (t == nullptr) return 0;
  if (paragraph->pap.fInTable == 0) return cleanupTable(section);
  // A row end also ends the cell, even if the paragraph carries no cell mark.
  if (paragraph->cellEnd != 0 || paragraph->rowEnd != 0) t->cellEnd = 1;
  if (paragraph->rowEnd != 0) {
    t->rowEndPending = 1;
    // Must run once the paragraph's properties are in paragraphTap; the copy keeps them for
    // styling the row later.
    t->rowTap = t->paragraphTap;
  }
  return 0;
}
