// Readable dumps of a grid for debugging, and the check of its cells against its cell-format entries.
#include "compacttable/dump.h"

#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "edr/stylerule.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/ustr.h"

namespace {

// The kind is used directly as an index, so the order of the names has to follow the numbering of
// the value kinds. A kind past the eight names, such as 9, is caught by the size check and prints
// "UNKNOWN", the same as index 6.
const char *valueKindName(uint32_t kind) {
  static constexpr const char *kNames[] = {"EMPTY", "BOOL", "INT", "DOUBLE", "ERROR", "STRING", "UNKNOWN", "ARRAY"};
  return kind < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind] : "UNKNOWN";
}

// "unknown" and "ERROR" mean different things in a dump: the first is a cell type of its own, the
// second a number that matches none of the types listed here.
const char *cellTypeName(uint32_t type) {
  switch (type) {
    case CompactTable_CellType_Unknown:
      return "unknown";
    case CompactTable_CellType_Text:
      return "unicode";
    case CompactTable_CellType_Hyperlink:
      return "hyperlink";
    case CompactTable_CellType_Image:
      return "image";
    case CompactTable_CellType_Empty:
      return "empty";
    case CompactTable_CellType_SharedString:
      return "sharedstring";
    default:
      return "ERROR";
  }
}

const char *styleKindName(int32_t kind) {
  if (kind == CompactTable_TblStyle_BuiltIn) return "Default";
  return kind == CompactTable_TblStyle_Custom ? "Custom" : "UNKNOWN";
}

// Strings printed with %S go through here, so that a missing text shows as empty and no null
// pointer reaches the formatter.
const char16_t *orEmpty(const char16_t *s) { return s != nullptr ? s : u""; }

// Reads only the member of the value that the kind selects; booleans and integers share the
// integer member. A kind without a case, such as an empty one, adds nothing, and the entry's line
// then ends after its shared string index.
void dumpValue(FILE *file, const CompactTable_CellFormat &e) {
  switch (e.kind) {
    case CompactTable_Value_Boolean:
    case CompactTable_Value_Integer:
      ufprintfchar(file, "%d", e.value.integer);
      break;
    case CompactTable_Value_Double:
      ufprintfchar(file, "%g", e.value.number);
      break;
    case CompactTable_Value_Text:
      // Text values are narrow strings and print with %s, while rich strings are char16_t and need
      // %S.
      ufprintfchar(file, "'%s'", e.value.text != nullptr ? e.value.text : "");
      break;
    case CompactTable_Value_RichString:
      ufprintfchar(file, "'%S'", orEmpty(e.value.richString.text));
      break;
    default:
      break;
  }
}

// Prints one line per entry, in list order. The marked entry is recognised by its pointer and not
// by its address in the grid, so of two entries at one address only the one passed in gets the
// mark; null marks none.
void dumpFormats(FILE *file, int indent, const ArrayListPtr *formats, const CompactTable_CellFormat *marked) {
  for (int32_t i = 0; formats != nullptr && i < formats->count; i++) {
    const auto *e = static_cast<const CompactTable_CellFormat *>(formats->items[i]);
    ufprintfchar(file, "%*s(%u, %u) format %u xf %u %s sst %d ", indent, "", e->row, e->column, e->formatIndex,
                 e->xfIndex, valueKindName(e->kind), e->sharedString);
    dumpValue(file, *e);
    ufprintfchar(file, "%s\n", e == marked ? " *Mismatch*" : "");
  }
}

// The merge end is worked out by CompactTable_mergedEnd for the dump rather than read from the
// cell. Further pieces of the cell's text hang off next and are indented by two more spaces,
// without an address, since they belong to the same cell.
void dumpCell(FILE *file, int indent, const CompactTable *table, const CompactTable_CellData &c) {
  CompactTable_CellAddress end = CompactTable_mergedEnd(table, &c);
  ufprintfchar(file, "%*sRule %u, Font %u, (%d, %d), merge end (%d, %d), Type %u, xfIndex %u, Unicode '%S'\n", indent,
               "", c.rule, c.font, c.address.row, c.address.column, end.row, end.column, c.type, c.xfIndex,
               orEmpty(c.text));
  for (const CompactTable_CellData *n = c.next; n != nullptr; n = n->next)
    ufprintfchar(file, "%*s  Next: Font %u, Type %u, Unicode '%S'\n", indent, "", n->font, n->type, orEmpty(n->text));
}

// A style rule's selectors (as atoms) and each property with its value by kind.
void dumpRule(FILE *file, int indent, const Edr_StyleRule *rule) {
  // A slot of the font table or the rule list can be null; printing "(none)" keeps the numbering
  // of the entries around it readable.
  if (rule == nullptr) {
    ufprintfchar(file, "%*s(none)\n", indent, "");
    return;
  }
  ufprintfchar(file, "%*s", indent, "");
  // Selectors are separated by spaces and the last is followed by a colon, so atoms 12 and 40
  // print as "12 40: ".
  for (const Edr_StyleSelector *s = rule->selectors; s != nullptr; s = s->next)
    ufprintfchar(file, "%u%s", s->atom, s->next != nullptr ? " " : ": ");
  ufprintfchar(file, "\n");
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next) {
    const Edr_Style_Property &p = n->property;
    ufprintfchar(file, "%*sProp #%d = ", indent + 4, "", p.id);
    // The property's value field holds the kind and decides which member of data may be read.
    switch (p.value) {
      case Edr_Style_PropertyValue_Kind_Number:
        ufprintfchar(file, "(num = %d <0x%x>)", p.data.number, p.data.number);
        break;
      case Edr_Style_PropertyValue_Kind_Length:
        // Lengths and percentages are fixed point with 16 fraction bits: a stored 98304 prints as
        // 1.500000.
        ufprintfchar(file, "(len = %f)", p.data.number / 65536.0);
        break;
      case Edr_Style_PropertyValue_Kind_Percent:
        ufprintfchar(file, "(percent = %f)", p.data.number / 65536.0);
        break;
      case Edr_Style_PropertyValue_Kind_Color:
        ufprintfchar(file, "(color = (%x,%x,%x/%x))", p.data.color.r, p.data.color.g, p.data.color.b, p.data.color.a);
        break;
      case Edr_Style_PropertyValue_Kind_ColorIndex:
        ufprintfchar(file, "(colorIndex: idx=%x, alpha=%x)", p.data.colorIndex.index, p.data.colorIndex.alpha);
        break;
      case Edr_Style_PropertyValue_Kind_String:
        ufprintfchar(file, "(string \"%S\")", orEmpty(p.data.string.text));
        break;
      default:
        // For a kind without a case the number printed is the kind itself, not the data.
        ufprintfchar(file, "(value %u)", p.value);
        break;
    }
    ufprintfchar(file, "%s", n->next != nullptr ? ",\n" : "\n");
  }
}

// Prints the border lines of one direction under a title; CompactTable_dump calls it once for the
// row lines and once for the column lines.
void dumpLines(FILE *file, int indent, const char *title, const CompactTable_BorderLine *lines, uint32_t count) {
  ufprintfchar(file, "%*s%s:\n", indent, "", title);
  for (uint32_t i = 0; lines != nullptr && i < count; i++) {
    const CompactTable_BorderLine &line = lines[i];
    // A line without segments is left out unless it is dirty, so a gap in the printed indexes
    // stands for empty, unmarked lines. A dirty line without segments still prints its heading.
    if (line.segmentCount == 0 && !line.dirty) continue;
    ufprintfchar(file, "%*s[%u]%s\n", indent + 2, "", i, line.dirty ? " dirty" : "");
    for (uint64_t s = 0; line.segments != nullptr && s < line.segmentCount; s++) {
      const CompactTable_LineSegment &g = line.segments[s];
      ufprintfchar(file, "%*s%d-%d %s colour %u/%08x rotation %d, %d\n", indent + 4, "", g.first, g.last,
                   CompactTable_getStringLineStyle(g.style), g.colourIndex, g.colour, g.startRotation, g.endRotation);
    }
  }
}

// Prints the record's scalar fields on one line, then one line per border. The index is the one
// that cells and cell-format entries give as their xf.
void dumpXf(FILE *file, int indent, uint32_t index, const CompactTable_XF &x) {
  ufprintfchar(file,
               "%*s[%u] font %u ifmt %u parent %u editFlags 0x%x style %d grbit2 0x%x cIndent %u order %d fls %d "
               "icvFore %u icvBack %u rgbFore %08x rgbBack %08x\n",
               indent, "", index, x.font, x.ifmt, x.parent, x.editFlags, x.style, x.grbit2, x.cIndent, x.order, x.fls,
               x.icvFore, x.icvBack, x.rgbFore, x.rgbBack);
  // The names are read with the same index as borderStyle, icvBorder and rgbBorder, so their order
  // must stay that of the border numbering. A new border kind needs a name here too, or its slot
  // would be null.
  static constexpr const char *kSides[CompactTable_BorderCount] = {"bottom", "top",       "left",
                                                                   "right",  "diagonal+", "diagonal-"};
  for (int b = 0; b < CompactTable_BorderCount; b++)
    ufprintfchar(file, "%*s%s %s colour %u/%08x\n", indent + 4, "", kSides[b],
                 CompactTable_getStringLineStyle(x.borderStyle[b]), x.icvBorder[b], x.rgbBorder[b]);
}

// Shows the fill each cell ends up with and where it comes from. The cell's own XF wins when its
// fls is not 0; otherwise CompactTable_Tbl_getFill is asked, and a cell for which it finds nothing
// is left out.
void dumpFills(FILE *file, int indent, CompactTable *table) {
  ufprintfchar(file, "%*sFills:\n", indent, "");
  const CompactTable_CellStore *store = table->cells;
  for (uint32_t i = 0; store != nullptr && store->cells != nullptr && i < store->count; i++) {
    const CompactTable_CellData &c = store->cells[i];
    const CompactTable_XF *x = compacttable_internal::xfRecord(table, c.xfIndex);
    CompactTable_FillInfo fill = {};
    // The XF lookup can give null, which counts as having no fill of its own, so the table's fill
    // still gets its chance.
    bool own = x != nullptr && x->fls != 0;
    // The values are set by position, background before foreground for both the colours and the
    // indexes. They have to stay in step with the member order of CompactTable_FillInfo.
    if (own)
      fill = {c.address, nullptr, x->rgbBack, x->rgbFore, static_cast<uint32_t>(x->fls), x->icvBack, x->icvFore};
    else if (!CompactTable_Tbl_getFill(table, &c.address, &fill))
      continue;
    ufprintfchar(file, "%*s(%d, %d) %s pattern %u fore %u/%08x back %u/%08x\n", indent + 2, "", c.address.row,
                 c.address.column, own ? "cell" : "table", fill.pattern, fill.foregroundIndex, fill.foreground,
                 fill.backgroundIndex, fill.background);
  }
}

// Walks both DXF lists of the workbook. The list number and the entry number printed are the pair
// that CompactTable_nthDxf takes, so an entry seen in a dump can be looked up with them.
void dumpDxfs(FILE *file, int indent, CompactTable_Workbook *wb) {
  for (int32_t list = 0; list < 2; list++) {
    ArrayListStruct *dxfs = wb->dxfs[list];
    if (dxfs == nullptr) continue;
    ufprintfchar(file, "%*sDXF list %d:\n", indent, "", list);
    for (int32_t i = 0; i < ArrayListStruct_size(dxfs); i++) {
      const CompactTable_Dxf *d = CompactTable_nthDxf(wb, list, i);
      ufprintfchar(file, "%*s[%d] border %s numberFormat %s font %s", indent + 2, "", i, d->border ? "yes" : "no",
                   d->numberFormat ? "yes" : "no", d->font ? "yes" : "no");
      // The line begun above is still open here, so each branch has to end it with its own
      // newline.
      if (d->fill != nullptr) {
        const auto *f = static_cast<const CompactTable_DxfFill *>(d->fill);
        ufprintfchar(file, " fill pattern %u fore %u/%08x back %u/%08x\n", f->pattern, f->foregroundIndex,
                     f->foreground, f->backgroundIndex, f->background);
      } else {
        ufprintfchar(file, " fill no\n");
      }
    }
  }
}

// The structure check's dump, with the cell and entry in question marked.
void dumpStructure(FILE *file, CompactTable *table, const CompactTable_CellData *markedCell,
                   const CompactTable_CellFormat *markedFormat) {
  ufprintfchar(file, "Formats:\n");
  dumpFormats(file, 2, table->cellFormats, markedFormat);
  ufprintfchar(file, "Datas:\n");
  const CompactTable_CellStore *store = table->cells;
  for (uint32_t i = 0; store != nullptr && store->cells != nullptr && i < store->count; i++) {
    const CompactTable_CellData &c = store->cells[i];
    // The mark compares addresses within the cell store, so it shows only when markedCell points
    // at an element of this store; a pointer to a copy of the cell would mark nothing.
    ufprintfchar(file, "  (%d, %d) %s xf %u sst %d '%S'%s\n", c.address.row, c.address.column, cellTypeName(c.type),
                 c.xfIndex, c.sharedString, orEmpty(c.text), &c == markedCell ? " *Mismatch*" : "");
  }
}

}  // namespace

// Prints the grid's tables and then the table styles, each style followed by its elements. An
// element gives only the number of its DXF; the contents are found in the DXF lists, which
// CompactTable_dump prints right after this.
void CompactTable_Tbl_dump(FILE *file, int indent, CompactTable *table) {
  if (table == nullptr || table->tableList == nullptr) return;
  ArrayListStruct *tables = table->tableList->tables;
  for (int32_t i = 0; i < ArrayListStruct_size(tables); i++) {
    const auto *t = static_cast<const CompactTable_TblInfo *>(ArrayListStruct_getPtr(tables, i, nullptr));
    ufprintfchar(file, "%*sTable Info: [%d] (%d, %d)-(%d, %d) options 0x%x style '%S'%s\n", indent, "", i, t->first.row,
                 t->first.column, t->last.row, t->last.column, t->options, orEmpty(t->styleName),
                 t->pivot != nullptr ? " pivot" : "");
  }
  ArrayListStruct *styles = table->tableList->styles;
  for (int32_t i = 0; i < ArrayListStruct_size(styles); i++) {
    const auto *s = static_cast<const CompactTable_TblStyle *>(ArrayListStruct_getPtr(styles, i, nullptr));
    ufprintfchar(file, "%*sTable Style: [%d] %s '%S'\n", indent, "", i, styleKindName(s->kind), orEmpty(s->name));
    for (int32_t e = 0; e < ArrayListStruct_size(s->elements); e++) {
      const auto *el =
          static_cast<const CompactTable_TblStyleElement *>(ArrayListStruct_getPtr(s->elements, e, nullptr));
      ufprintfchar(file, "%*skind %d dxf %d\n", indent + 4, "", el->kind, el->dxf);
    }
  }
}

// Writes the whole grid from its sizes down to the workbook's DXF lists. The parts are tested for
// null before they are walked, so a grid that is only partly built can be dumped: a section
// without data shows just its heading. Style rules, fonts, XF records and DXF lists come from the
// workbook and are left out when the grid has none.
void CompactTable_dump(FILE *file, CompactTable *table, int indent) {
  if (table == nullptr) return;
  const CompactTable_RowColInfo *info = table->info;
  if (info != nullptr) {
    ufprintfchar(file, "%*sRows %d, columns %d, used rows %d, width %d, height %d\n", indent, "", info->rowCount,
                 info->columnCount, info->usedRows, info->totalWidth, info->totalHeight);
    ufprintfchar(file, "%*sColumn widths:\n", indent, "");
    // The second width array is optional; when it is missing, 0 is printed in the brackets.
    for (int32_t c = 0; info->columnWidths != nullptr && c < info->columnCount; c++)
      ufprintfchar(file, "%*s[%d] %u (%d)\n", indent + 2, "", c, info->columnWidths[c],
                   info->columnWidthsFixed != nullptr ? info->columnWidthsFixed[c] : 0);
    ufprintfchar(file, "%*sRow heights:\n", indent, "");
    // The row array is bounded by rowCapacity as well as rowCount, because the count can be larger
    // than the array: with 1000 rows and a capacity of 200, rows 0 to 199 are printed. Without the
    // second test the loop would read past the end.
    for (int32_t r = 0; info->rows != nullptr && r < info->rowCount && r < info->rowCapacity; r++) {
      const CompactTable_RowInfo &row = info->rows[r];
      ufprintfchar(file, "%*s[%d] height %d bottom %d flags 0x%x fill %d content %d\n", indent + 2, "", r, row.height,
                   row.bottom, info->rowFlags != nullptr ? info->rowFlags[r] : 0, row.fillExtent, row.contentExtent);
    }
  }
  ufprintfchar(file, "%*sDefault XFs:\n", indent, "");
  const CompactTable_DefaultCells *d = table->defaultCells;
  for (uint64_t i = 0; d != nullptr && d->ranges != nullptr && i < d->count; i++)
    ufprintfchar(file, "%*s(%d, %d)-(%d, %d) xf %u\n", indent + 2, "", d->ranges[i].first.row,
                 d->ranges[i].first.column, d->ranges[i].last.row, d->ranges[i].last.column, d->ranges[i].xfIndex);
  ufprintfchar(file, "%*sCell formats (CompactTable_CellFormat):\n", indent, "");
  dumpFormats(file, indent + 2, table->cellFormats, nullptr);
  ufprintfchar(file, "%*sCell data (CompactTable_CellData):\n", indent, "");
  const CompactTable_CellStore *store = table->cells;
  for (uint32_t i = 0; store != nullptr && store->cells != nullptr && i < store->count; i++)
    dumpCell(file, indent + 2, table, store->cells[i]);
  // Merge areas are kept in the cell store, beside the cells, and not in the row and column info.
  for (uint16_t i = 0; store != nullptr && store->mergeAreas != nullptr && i < store->mergeCount; i++) {
    const CompactTable_MergeArea &m = store->mergeAreas[i];
    ufprintfchar(file, "%*sMerge (%d, %d)-(%d, %d)\n", indent + 2, "", m.firstRow, m.firstColumn, m.lastRow,
                 m.lastColumn);
  }
  CompactTable_Workbook *wb = table->workbook;
  if (wb != nullptr) {
    ufprintfchar(file, "%*sStyle rules:\n", indent, "");
    for (int32_t i = 0; i < ArrayListPtr_size(wb->styleRules); i++) {
      ufprintfchar(file, "%*s[%d]\n", indent + 2, "", i);
      dumpRule(file, indent + 4, static_cast<const Edr_StyleRule *>(wb->styleRules->items[i]));
    }
    ufprintfchar(file, "%*sFont style rules:\n", indent, "");
    // The index printed is the position in the workbook's font table; an empty position goes to
    // dumpRule as null.
    for (uint16_t i = 0; wb->fonts != nullptr && i < wb->fontCount; i++) {
      ufprintfchar(file, "%*s[%u]\n", indent + 2, "", i);
      dumpRule(file, indent + 4, wb->fonts[i]);
    }
  }
  dumpFills(file, indent, table);
  if (const CompactTable_BorderLines *lines = table->borderLines; lines != nullptr) {
    dumpLines(file, indent, "Horizontal border segments", lines->rowLines, lines->rowLineCount);
    dumpLines(file, indent, "Vertical border segments", lines->columnLines, lines->columnLineCount);
  }
  if (wb != nullptr) {
    ufprintfchar(file, "%*sXF records (CompactTable_XF):\n", indent, "");
    for (uint32_t i = 0; wb->xfs != nullptr && i < wb->xfCount; i++) dumpXf(file, indent + 2, i, wb->xfs[i]);
  }
  CompactTable_Tbl_dump(file, indent, table);
  if (wb != nullptr) dumpDxfs(file, indent, wb);
}

// Prints the same two lists as the check below, with nothing marked.
void CompactTable_dumpTableStructure(CompactTable *table) {
  if (table != nullptr) dumpStructure(nullptr, table, nullptr, nullptr);
}

// Takes each cell-format entry, finds the cell at its address and compares the two. The findings
// go to the dump alone: the return value is 0 whether or not something differs. Each mismatch
// prints the complete structure again with one pair marked, so three mismatches give three full
// dumps.
long CompactTable_validateTableStructure(CompactTable *table) {
  if (table == nullptr || table->cellFormats == nullptr) return 0;
  const ArrayListPtr *formats = table->cellFormats;
  for (int32_t i = 0; i < formats->count; i++) {
    const auto *e = static_cast<const CompactTable_CellFormat *>(formats->items[i]);
    CompactTable_CellAddress at = {static_cast<int32_t>(e->row), static_cast<int32_t>(e->column)};
    const CompactTable_CellData *c = CompactTable_getCellAtAddress(table, &at, 0);
    // An entry may stand at an address that has no cell; there is nothing to compare it with, so
    // it is not a mismatch.
    if (c == nullptr) continue;
    const CompactTable_XF *x = compacttable_internal::xfRecord(table, c->xfIndex);
    // Entry and cell must name the same XF, the entry's number format must be the one of that XF,
    // and a plain text cell must not carry a shared string index. With both at xf 5, whose ifmt is
    // 14, an entry with format 0 is reported. The format test is left out when the XF cannot be
    // found.
    bool mismatch = e->xfIndex != c->xfIndex || (x != nullptr && e->formatIndex != x->ifmt) ||
                    (c->type == CompactTable_CellType_Text && c->sharedString != -1);
    // A shared string cell needs an index other than -1, a string stored under it, and a text
    // pointer equal to that string. The pointers are compared, so equal characters at another
    // place count as a mismatch.
    if (!mismatch && c->type == CompactTable_CellType_SharedString) {
      const char16_t *shared =
          c->sharedString != -1 ? CompactTable_SharedString_getString(table->workbook, c->sharedString) : nullptr;
      // The cell shows the table's own text, never a copy of it.
      mismatch = c->sharedString == -1 || shared == nullptr || c->text != shared;
    }
    if (mismatch) dumpStructure(nullptr, table, c, e);
  }
  return 0;
}
