// The worksheet parts of an XLSX save: a worksheet of the source package is echoed with its columns, cells,
// merged cells, hyperlinks and panes taken from the grid and its attached objects; one the source does not
// have is written whole from the grid. The defined names of each sheet are brought to the current ranges of
// their references.
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "compacttable/address.h"
#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "save_internal.h"
#include "spreadsheetml/attached.h"
#include "spreadsheetml/save.h"
#include "spreadsheetml/utils.h"
#include "ssheet/formula.h"
#include "ssheet/refs.h"
#include "text/utf8.h"
#include "xml/xml_writer.h"

using namespace ssml_save;

namespace {

constexpr const char *kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char *kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char *kWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char16_t *kHyperlinkType =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
constexpr const char *kWorksheetContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
// The last row from which a range starting at row 0 counts as whole columns. kWholeColumns does
// the same for whole rows.
constexpr int32_t kWholeRows = CompactTable_Xlsx_MaxRow;
constexpr int32_t kWholeColumns = CompactTable_Xlsx_MaxColumn;

// Null unless the current sheet is a grid. The public entry points check this before they write,
// and the code below reads the grid without testing it again.
CompactTable *gridOf(Ssml_Save_Context *save) {
  CompactTable_Worksheet *s = save->currentSheet;
  return s != nullptr && s->kind == CompactTable_Sheet_Grid ? s->content.table : nullptr;
}

// The objects of the key in the order they were attached (the grid keeps them newest first).
std::vector<CompactTable_AttachedObject *> objectsOf(CompactTable *grid, CompactTable_AttachedObjectKey key) {
  std::vector<CompactTable_AttachedObject *> out;
  CompactTable_AttachedGroup *group = grid != nullptr ? CompactTable_getAttachedObjectList(grid, key) : nullptr;
  for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next)
    out.push_back(o);
  // Order matters to callers: panes are matched to the source by position, hyperlinks are written
  // in this order, and the first column record that covers a column is the one used.
  std::reverse(out.begin(), out.end());
  return out;
}

template <typename T>
T *dataOf(CompactTable_AttachedObject *object) {
  // The cast is unchecked, so T must be the data type that goes with the key the object was listed
  // under.
  return object != nullptr ? static_cast<T *>(CompactTable_attachedObjectData(object)) : nullptr;
}

const Ssml_SheetProperties *propertiesOf(CompactTable *grid) {
  std::vector<CompactTable_AttachedObject *> list = objectsOf(grid, Ssml_AttachedObj_SheetProperties_destructor);
  // Null when the grid has no properties object. Callers then leave out the view and page setup
  // elements.
  return list.empty() ? nullptr : dataOf<Ssml_SheetProperties>(list.front());
}

std::string cellRef(int32_t row, int32_t column) {
  char text[SSheet_RefStringMax];
  SSheet_Utils_getCellRefString(static_cast<uint32_t>(column), static_cast<uint32_t>(row), 0, 0, 0, text);
  return text;
}

// Start and end joined by ":", both always printed.
std::string rangeRef(const CompactTable_CellAddress &first, const CompactTable_CellAddress &last) {
  // A single cell gives "A1:A1". Callers that want the short form "A1" compare the two ends first.
  return cellRef(first.row, first.column) + ":" + cellRef(last.row, last.column);
}

// The range printed absolute: a cell, whole columns, whole rows or an area.
std::string absoluteRef(const CompactTable_CellAddress &first, const CompactTable_CellAddress &last) {
  // Used for defined names, where references do not move with the cell that uses them. Rows 0 to 4
  // of column 1 give "$B$1:$B$5".
  SSheet_RangeRef r{};
  r.firstColumn = static_cast<uint32_t>(first.column);
  r.firstRow = static_cast<uint32_t>(first.row);
  r.lastColumn = static_cast<uint32_t>(last.column);
  r.lastRow = static_cast<uint32_t>(last.row);
  r.firstColumnAbsolute = r.firstRowAbsolute = r.lastColumnAbsolute = r.lastRowAbsolute = 1;
  // The order of the tests settles overlaps. One cell comes first, and a range covering the whole
  // sheet is printed as columns because that test stands before the one for rows.
  if (first.row == last.row && first.column == last.column)
    r.kind = SSheet_RangeRef_Cell;
  else if (first.row == 0 && last.row >= kWholeRows)
    r.kind = SSheet_RangeRef_Columns;
  else if (first.column == 0 && last.column >= kWholeColumns)
    r.kind = SSheet_RangeRef_Rows;
  else
    r.kind = SSheet_RangeRef_Area;
  char text[SSheet_RefStringMax];
  SSheet_Utils_getCompleteRefString(&r, text);
  return text;
}

// The writer of one worksheet part: elements with the prefix the part gives the main namespace.
struct Sheet {
  Ssml_Save_Context *save;
  CompactTable *grid;
  // Null while a source worksheet is echoed. writeHyperlinks adds relationships only when this is
  // set.
  const char16_t *partName;  // set for a worksheet written from the grid alone
  // Holds its colon, as in "x:", or is empty, so that it can be joined directly to a local name.
  // relPrefix is kept without the colon.
  std::string prefix;
  std::string relPrefix;
  // Created by writeHyperlinks and closed by writeWholeSheet.
  Opc_Rels *rels = nullptr;  // of a worksheet written from the grid, made for its first hyperlink

  XmlWriter *w() const { return save->writer; }
  long start(const char *local) const { return XmlWriter_startElement(w(), (prefix + local).c_str()); }
  long attr(const char *name, const char *value) const { return XmlWriter_attribute(w(), name, value); }
  long attr(const char *name, const std::string &value) const { return attr(name, value.c_str()); }
  long end() const { return XmlWriter_endElement(w()); }
  long text(const std::string &t) const { return XmlWriter_characters(w(), t.data(), t.size()); }
  // A text element with "xml:space" "preserve" when the text begins or ends with white space.
  long textElement(const char *local, const std::string &t) const {
    long err = start(local);
    // The casts matter because isspace is undefined for negative values, which the bytes of UTF-8
    // text beyond ASCII can be where char is signed.
    if (err == 0 && !t.empty() && (std::isspace(static_cast<unsigned char>(t.front())) ||
                                   std::isspace(static_cast<unsigned char>(t.back()))))
      err = attr("xml:space", "preserve");
    if (err == 0) err = text(t);
    if (err == 0) err = end();
    return err;
  }
};

// Columns.

bool sameColumnData(const Ssml_ColumnData *a, const Ssml_ColumnData *b) {
  // Two missing records are the same, while a missing one and a present one are not. writeCols
  // relies on this to keep columns with a record apart from those without.
  if (a == nullptr || b == nullptr) return a == b;
  return a->style == b->style && a->outlineLevel == b->outlineLevel && a->collapsed == b->collapsed &&
         a->hidden == b->hidden && a->phonetic == b->phonetic && a->width == b->width;
}

long writeCol(const Sheet &s, bool *open, int32_t first, int32_t last, const Ssml_ColumnData *data, uint32_t width,
              bool withWidth) {
  long err = 0;
  // The "cols" element is opened by the first column that needs writing, because the schema does
  // not allow it to be empty. The flag tells writeCols whether there is something to close.
  if (!*open) {
    err = s.start("cols");
    *open = true;
  }
  if (err == 0) err = s.start("col");
  // Columns are zero-based in the grid and one-based in the file: 0 to 2 is written as min 1 and
  // max 3.
  if (err == 0) err = s.attr("min", std::to_string(first + 1));
  if (err == 0) err = s.attr("max", std::to_string(last + 1));
  // Widths are stored in 1/256 of a character, so 2560 is written as 10 and 2200 as 8.59375.
  if (err == 0 && withWidth) err = s.attr("width", doubleToStr(1, width / 256.0));
  if (data != nullptr) {
    if (err == 0 && data->style > 0) err = s.attr("style", std::to_string(data->style));
    if (err == 0 && data->collapsed != 0) err = s.attr("collapsed", "1");
    if (err == 0 && data->outlineLevel > 0) err = s.attr("outlineLevel", std::to_string(data->outlineLevel));
    if (err == 0 && data->hidden != 0) err = s.attr("hidden", "1");
    if (err == 0 && data->phonetic != 0) err = s.attr("phonetic", "1");
  }
  if (err == 0 && withWidth) err = s.attr("customWidth", "1");
  if (err == 0) err = s.end();
  return err;
}

long writeCols(const Sheet &s) {
  const CompactTable_RowColInfo *info = s.grid->info;
  if (info == nullptr) return 0;
  std::vector<CompactTable_AttachedObject *> objects = objectsOf(s.grid, Ssml_AttachedObj_Column_destructor);
  const Ssml_SheetProperties *properties = propertiesOf(s.grid);
  // With sheet properties that lack a default width, the width is written even when it equals the
  // grid's default, as the file then has no default of its own to fall back on.
  const bool alwaysWidth = properties != nullptr && properties->defaultColWidth == nullptr;
  // A negative character count is raised to 0 before the cast, which would otherwise turn it into
  // a huge width. Eight characters give 2048.
  const uint32_t defaultWidth = static_cast<uint32_t>(std::max(info->defaultColumnChars, 0)) * 256;
  // Returns the first record that covers the column, or null. The search runs through the records
  // again for each column asked about.
  auto dataAt = [&](int32_t column) -> const Ssml_ColumnData * {
    for (CompactTable_AttachedObject *o : objects)
      if (o->first.column <= column && column <= o->last.column) return dataOf<Ssml_ColumnData>(o);
    return nullptr;
  };
  auto widthAt = [&](int32_t column) -> uint32_t {
    return info->columnWidths != nullptr ? info->columnWidths[column] : defaultWidth;
  };
  bool open = false;
  long err = 0;
  // Each pass gathers a run of neighbouring columns with the same width and equal records, then
  // jumps past it. If columns 0 to 2 agree and column 3 differs, the first pass writes one element
  // for 1 to 3 and the second begins at column 3.
  for (int32_t i = 0; err == 0 && i < info->columnCount;) {
    const Ssml_ColumnData *data = dataAt(i);
    uint32_t width = widthAt(i);
    int32_t last = i;
    while (last + 1 < info->columnCount && widthAt(last + 1) == width && sameColumnData(dataAt(last + 1), data)) last++;
    // A record that reaches past the grid's last column keeps its whole range.
    int32_t max = last;
    // With 10 grid columns and a record over columns 8 to 99, the run ends at 9 but max becomes
    // 99, which is written as 100.
    if (last + 1 == info->columnCount && data != nullptr)
      for (CompactTable_AttachedObject *o : objects)
        if (o->first.column <= last && last <= o->last.column) max = std::max(max, o->last.column);
    // A run with the default width and no record needs no element, since the defaults already
    // describe it.
    if (width != defaultWidth || data != nullptr)
      err = writeCol(s, &open, i, max, data, width, width != defaultWidth || alwaysWidth);
    i = last + 1;
  }
  // Records that begin past the last grid column were not reached by the loop above. The grid has
  // no width for them, so the record's own width is used. Those that begin earlier are skipped, as
  // they were written with their run.
  for (CompactTable_AttachedObject *o : objects) {
    if (err != 0 || o->first.column < info->columnCount) continue;
    const Ssml_ColumnData *data = dataOf<Ssml_ColumnData>(o);
    err = writeCol(s, &open, o->first.column, o->last.column, data, data->width,
                   data->width != defaultWidth || alwaysWidth);
  }
  if (err == 0 && open) err = s.end();
  return err;
}

// Rows and cells.

long writeRow(const Sheet &s, int32_t row, const Ssml_RowData *data, const int32_t *height, bool custom) {
  // Leaves the row element open, so that writeSheetData can add the cells before it closes the
  // row. A null height writes no "ht".
  long err = s.start("row");
  // The sum is made in 64 bits, so adding one cannot overflow the row's type.
  if (err == 0) err = s.attr("r", std::to_string(int64_t{row} + 1));
  if (data != nullptr) {
    // Style 0 is the default and is not written. A reader applies "s" to the row just when
    // customFormat is set, so the two go together.
    if (err == 0 && data->style > 0) {
      err = s.attr("s", std::to_string(data->style));
      if (err == 0) err = s.attr("customFormat", "1");
    }
    if (err == 0 && data->collapsed != 0) err = s.attr("collapsed", "1");
    if (err == 0 && data->outlineLevel > 0) err = s.attr("outlineLevel", std::to_string(data->outlineLevel));
    if (err == 0 && data->hidden != 0) err = s.attr("hidden", "1");
    if (err == 0 && data->ph != 0) err = s.attr("ph", "1");
  }
  // A height of 65536 units is 72 points. A height of 13653 units comes to 14.9996 points, which
  // two decimals and the trimming in doubleToStr turn into "15".
  if (err == 0 && height != nullptr) err = s.attr("ht", doubleToStr(2, *height * 72.0 / 65536.0));
  if (err == 0 && custom) err = s.attr("customHeight", "1");
  return err;
}

// The smallest area of each shared-formula group, by group.
struct SharedArea {
  // Zero-based, with the last row and column included.
  int32_t firstRow, firstColumn, lastRow, lastColumn;
};

long searchMinMaxHelper(CompactTable_CellFormula *formula, void *data, int *, int *) {
  // Called for each formula of the grid, with the map of areas as its data. Formulas outside a
  // shared group are ignored.
  auto *areas = static_cast<std::map<int32_t, SharedArea> *>(data);
  if (formula->kind != CompactTable_Formula_SharedMaster && formula->kind != CompactTable_Formula_SharedMember) return 0;
  const CompactTable_CellAddress &a = formula->address;
  auto found = areas->find(formula->sharedIndex);
  // The first formula of a group seeds an area of one cell, which later ones widen. Formulas at
  // B2, B3 and B4 end with rows 1 to 3 and column 1.
  if (found == areas->end()) {
    areas->emplace(formula->sharedIndex, SharedArea{a.row, a.column, a.row, a.column});
    return 0;
  }
  SharedArea &area = found->second;
  area.firstRow = std::min(area.firstRow, a.row);
  area.firstColumn = std::min(area.firstColumn, a.column);
  area.lastRow = std::max(area.lastRow, a.row);
  area.lastColumn = std::max(area.lastColumn, a.column);
  return 0;
}

long writeFormula(const Sheet &s, const CompactTable_CellFormula *f, const std::map<int32_t, SharedArea> &shared) {
  const bool calc = (f->flags & CompactTable_FormulaFlag_CalculateOnOpen) != 0;
  const bool bx = (f->flags & CompactTable_FormulaFlag_Bx) != 0;
  long err = 0;
  // A member carries just the index of its group. A reader derives its formula from the master
  // with the same "si", so no text is written.
  if (f->kind == CompactTable_Formula_SharedMember) {
    err = s.start("f");
    if (err == 0) err = s.attr("t", "shared");
    if (err == 0 && calc) err = s.attr("ca", "1");
    if (err == 0) err = s.attr("si", std::to_string(f->sharedIndex));
    if (err == 0 && bx) err = s.attr("bx", "1");
    if (err == 0) err = s.end();
    return err;
  }
  std::string text;
  // The length doubles as a marker: one special value says that the buffer holds text, and
  // otherwise a positive length counts bytecode.
  if (f->length == CompactTable_FormulaLength_Text) {
    if (f->buffer.text != nullptr) text = f->buffer.text;
  } else if (f->buffer.bytecode != nullptr && f->length > 0) {
    char *printed = nullptr;
    // The allocated size may be larger than the length in use. The larger of the two is passed, so
    // the total is not smaller than the length.
    uint16_t total = std::max(f->allocated, f->length);
    err = SSheet_convertBytecodeToFormula(s.save->document, f->buffer.bytecode, f->length, total,
                                          static_cast<int32_t>(SSheet_MaxColumn), static_cast<int32_t>(SSheet_MaxRow),
                                          1, &printed, s.save->ctx);
    if (err != 0) return err;
    text = printed != nullptr ? printed : "";
    Pal_Mem_free(printed);
  }
  // An f element holds its formula without the leading equals sign.
  if (!text.empty() && text[0] == '=') text.erase(0, 1);
  err = s.start("f");
  const bool array = f->kind == CompactTable_Formula_Array, dataTable = f->kind == CompactTable_Formula_DataTable;
  if (array || dataTable) {
    err = s.attr("t", array ? "array" : "dataTable");
    if (err == 0 && (f->flags & CompactTable_FormulaFlag_AlwaysCalculateArray) != 0) err = s.attr("aca", "1");
    std::string ref = cellRef(f->address.row, f->address.column);
    // An area of one cell is printed as "B2" and a larger one as "B2:C4". Without a range the
    // formula's own cell is used.
    if (f->range != nullptr &&
        (f->range->firstRow != f->range->lastRow || f->range->firstColumn != f->range->lastColumn))
      ref = rangeRef({f->range->firstRow, f->range->firstColumn}, {f->range->lastRow, f->range->lastColumn});
    else if (f->range != nullptr)
      ref = cellRef(f->range->firstRow, f->range->firstColumn);
    if (err == 0) err = s.attr("ref", ref);
    if (err == 0 && (f->flags & CompactTable_FormulaFlag_TwoDimensional) != 0) err = s.attr("dt2D", "1");
    if (err == 0 && (f->flags & CompactTable_FormulaFlag_RowInput) != 0) err = s.attr("dtr", "1");
    if (err == 0 && (f->flags & CompactTable_FormulaFlag_FirstInputDeleted) != 0) err = s.attr("del1", "1");
    if (err == 0 && (f->flags & CompactTable_FormulaFlag_SecondInputDeleted) != 0) err = s.attr("del2", "1");
    if (err == 0 && f->firstInput != nullptr) err = s.attr("r1", cellRef(f->firstInput->row, f->firstInput->column));
    if (err == 0 && f->secondInput != nullptr)
      err = s.attr("r2", cellRef(f->secondInput->row, f->secondInput->column));
  } else if (f->kind == CompactTable_Formula_SharedMaster) {
    err = s.attr("t", "shared");
    std::string ref = cellRef(f->address.row, f->address.column);
    auto area = shared.find(f->sharedIndex);
    // The group's area comes from where its formulas stand in the grid now. With formulas in B2 to
    // B4 the master gets "B2:B4", and a group of one keeps its single cell.
    if (area != shared.end() &&
        (area->second.firstRow != area->second.lastRow || area->second.firstColumn != area->second.lastColumn))
      ref = rangeRef({area->second.firstRow, area->second.firstColumn}, {area->second.lastRow, area->second.lastColumn});
    if (err == 0) err = s.attr("ref", ref);
    if (err == 0 && calc) err = s.attr("ca", "1");
    if (err == 0) err = s.attr("si", std::to_string(f->sharedIndex));
    if (err == 0 && bx) err = s.attr("bx", "1");
  }
  // The master has written these two attributes above, around its "si". Writing them again would
  // repeat an attribute, which is malformed XML.
  if (f->kind != CompactTable_Formula_SharedMaster) {
    if (err == 0 && calc) err = s.attr("ca", "1");
    if (err == 0 && bx) err = s.attr("bx", "1");
  }
  // A data table may have no text of its own, and then the element has attributes alone.
  if (err == 0 && !text.empty()) err = s.text(text);
  if (err == 0) err = s.end();
  return err;
}

long writeCellInlineStr(const Sheet &s, const CompactTable_CellData *cell, const char16_t *text) {
  long err = s.start("is");
  // A cell with one piece needs no runs, so its text goes directly into one "t" element. A null
  // text is written as an empty string.
  if (cell->next == nullptr) {
    if (err == 0) err = s.textElement("t", utf8(text != nullptr ? text : u""));
  } else {
    // A rich text: each piece a run with its own font.
    std::string kept = s.save->stylesPrefix;
    // The font writer is given its prefix through the save context, without the colon, so "x:" is
    // passed as "x". The earlier value is put back after the last run.
    s.save->stylesPrefix = s.prefix.empty() ? "" : s.prefix.substr(0, s.prefix.size() - 1);
    for (const CompactTable_CellData *piece = cell; err == 0 && piece != nullptr; piece = piece->next) {
      err = s.start("r");
      // A piece's font number is one-based and 0 means no font of its own. Number 3 therefore
      // writes the font at index 2.
      if (err == 0 && piece->font > 0) {
        err = s.start("rPr");
        if (err == 0) err = Ssml_Save_Stylesheet_writeFontProps(s.save, int32_t{piece->font} - 1);
        if (err == 0) err = s.end();
      }
      if (err == 0) err = s.textElement("t", utf8(piece->text != nullptr ? piece->text : u""));
      if (err == 0) err = s.end();
    }
    s.save->stylesPrefix = kept;
  }
  if (err == 0) err = s.end();
  return err;
}

long writeValue(const Sheet &s, const std::string &value) {
  long err = s.start("v");
  if (err == 0) err = s.text(value);
  if (err == 0) err = s.end();
  return err;
}

long writeCell(const Sheet &s, CompactTable_CellData *cell, const std::map<int32_t, SharedArea> &shared) {
  CompactTable *grid = s.grid;
  const CompactTable_CellFormat *format = CompactTable_findCellFormat(grid->cellFormats, &cell->address);
  // A cell without a format entry counts as empty here, though it may still have text of its own,
  // which is dealt with below.
  const uint32_t kind = format != nullptr ? format->kind : CompactTable_Value_Empty;
  // A rich string with an index of 0 or more lives in the shared string table, and its value is
  // that index. A negative index means that the text is held by the cell.
  const bool sharedString = kind == CompactTable_Value_RichString && format->sharedString >= 0;
  const char16_t *richText = nullptr;
  if (kind == CompactTable_Value_RichString)
    richText = sharedString ? nullptr : format->value.richString.text != nullptr ? format->value.richString.text : cell->text;
  const char *type = "";
  int formulaText = 0;
  std::string number;
  if (kind == CompactTable_Value_Double) {
    number = doubleToStr(0, format->value.number);
    // A double that reads as a whole number is marked as a number, so that it is read back as a double.
    if (number.find_first_of(".eEni") == std::string::npos) type = "n";
  }
  if (kind != CompactTable_Value_Integer && kind != CompactTable_Value_Double) {
    if (sharedString) {
      type = "s";
    } else {
      // The lookup is a copy, so the call cannot change the kind used further down. It may leave
      // the type empty, and the lines below then settle it from the kind alone.
      int32_t lookup = static_cast<int32_t>(kind);
      Ssml_Utils_getCellType(grid, nullptr, &lookup, cell, &type, &formulaText);
      // A value whose shown text is empty (a format that hides it) keeps its type all the same.
      if (type[0] == '\0' && kind == CompactTable_Value_Boolean) type = "b";
      if (type[0] == '\0' && kind == CompactTable_Value_Text) type = "e";
      // Text produced by a formula is "str", with the text in "v". Text typed into the cell is
      // "inlineStr", with the text in "is".
      if (type[0] == '\0' && kind == CompactTable_Value_RichString)
        type = CompactTable_findCellFormula(grid, &cell->address) != nullptr ? "str" : "inlineStr";
      // The format knows no value, but the cell holds text. Without this case the cell would be
      // written empty and its text lost.
      if (type[0] == '\0' && kind == CompactTable_Value_Empty && cell->type == CompactTable_CellType_Text &&
          cell->text != nullptr && cell->text[0] != 0) {
        type = "inlineStr";
        richText = cell->text;
      }
    }
  }
  long err = s.start("c");
  if (err == 0) err = s.attr("r", cellRef(cell->address.row, cell->address.column));
  // Index 0 is the default format, which a reader assumes when "s" is absent.
  if (err == 0 && cell->xfIndex != 0) err = s.attr("s", std::to_string(cell->xfIndex));
  if (err == 0 && type[0] != '\0') err = s.attr("t", type);
  const CompactTable_CellFormula *formula = CompactTable_findCellFormula(grid, &cell->address);
  // The formula precedes the value, as the schema asks. A data table and a shared member pass
  // without bytecode, because neither needs formula text.
  if (err == 0 && formula != nullptr &&
      ((formula->buffer.bytecode != nullptr) || formula->kind == CompactTable_Formula_DataTable ||
       formula->kind == CompactTable_Formula_SharedMember))
    err = writeFormula(s, formula, shared);
  if (err == 0) {
    // The shared string is tested first because its kind is also a rich string, and the last
    // branch would write its text where the index belongs.
    if (sharedString) {
      err = writeValue(s, std::to_string(format->sharedString));
    } else if (std::strcmp(type, "inlineStr") == 0) {
      err = writeCellInlineStr(s, cell, richText);
    } else if (kind == CompactTable_Value_Boolean) {
      err = writeValue(s, format->value.integer != 0 ? "1" : "0");
    } else if (kind == CompactTable_Value_Integer) {
      err = writeValue(s, std::to_string(format->value.integer));
    } else if (kind == CompactTable_Value_Double) {
      err = writeValue(s, number);
    } else if (kind == CompactTable_Value_Text) {
      err = writeValue(s, format->value.text != nullptr ? format->value.text : "");
    } else if (kind == CompactTable_Value_RichString) {
      // A formula's text result.
      std::string value;
      // A "v" element cannot hold runs, so the pieces of a formatted result are joined into one
      // plain string.
      if (cell->next != nullptr)
        for (const CompactTable_CellData *piece = cell; piece != nullptr; piece = piece->next)
          value += utf8(piece->text);
      else
        value = utf8(richText);
      err = writeValue(s, value);
    }
  }
  if (err == 0) err = s.end();
  return err;
}

long writeSheetData(const Sheet &s) {
  CompactTable *grid = s.grid;
  const CompactTable_RowColInfo *info = grid->info;
  const CompactTable_CellStore *store = grid->cells;
  // Keyed by row for the lookup in the loop below. If two records name the same row, the one
  // attached later stays.
  std::map<int32_t, const Ssml_RowData *> rowData;
  for (CompactTable_AttachedObject *o : objectsOf(grid, Ssml_AttachedObj_Row_destructor))
    rowData[o->first.row] = dataOf<Ssml_RowData>(o);
  std::map<int32_t, SharedArea> shared;
  // The formulas are scanned before the first cell is written, because a shared master needs the
  // area of members that may come in later rows.
  long err = CompactTable_foreachFormula(grid, searchMinMaxHelper, &shared);
  if (err == 0) err = s.start("sheetData");
  const int32_t rowCount = info != nullptr ? info->rowCount : 0;
  const int32_t defaultHeight = info != nullptr ? info->defaultRowHeight : 0;
  uint32_t at = 0;
  const uint32_t cellCount = store != nullptr ? store->count : 0;
  int32_t rows = rowCount;
  // Cells may lie below the last row the grid describes. With 10 rows and a last cell at row 14,
  // the loop runs over 15 rows.
  if (cellCount > 0) rows = std::max(rows, store->cells[cellCount - 1].address.row + 1);
  for (int32_t i = 0; err == 0 && i < rows; i++) {
    auto found = rowData.find(i);
    const Ssml_RowData *data = found != rowData.end() ? found->second : nullptr;
    // One cursor moves through the cell store as the rows advance, so the cells must be sorted by
    // row. A cell out of order would stop the cursor, and those after it would not be written.
    const bool hasCell = at < cellCount && store->cells[at].address.row == i;
    // Rows beyond the grid's own count have no entry, so the default height stands in and they
    // have no custom flag.
    int32_t height = i < rowCount && info->rows != nullptr ? info->rows[i].height : defaultHeight;
    const bool custom = i < rowCount && info->rowFlags != nullptr &&
                        (info->rowFlags[i] & CompactTable_RowFlag_CustomHeight) != 0;
    // A hidden row keeps no height of its own.
    const bool hiddenRow = data != nullptr && data->hidden != 0 && height == 0;
    // A row whose record gave a height keeps it, also when it is the default.
    const bool withHeight =
        !hiddenRow && (height != defaultHeight || custom || (data != nullptr && data->height > 0 && height > 0));
    // A row with no height to state, no record and no cell says nothing beyond the defaults and is
    // left out.
    if (!withHeight && data == nullptr && !hasCell) continue;
    err = writeRow(s, i, data, withHeight ? &height : nullptr, custom);
    for (; err == 0 && at < cellCount && store->cells[at].address.row == i; at++)
      err = writeCell(s, &store->cells[at], shared);
    if (err == 0) err = s.end();
    // A long save can be stopped between rows. The test runs after rows 4095, 8191 and so on, and
    // a nonzero result ends the loop as an error.
    if (err == 0 && i % 4096 == 4095) err = Pal_Thread_testShutdown();
  }
  // Records of rows past the loop above are written here, without cells. The map is sorted by row,
  // so they follow in ascending order as the format needs.
  for (const auto &[row, data] : rowData) {
    if (err != 0 || row < rows) continue;
    // A record in which nothing differs from the defaults is dropped.
    if (data->style == 0 && data->outlineLevel == 0 && data->collapsed == 0 && data->hidden == 0 && data->ph == 0 &&
        (data->height == 0 || data->height == defaultHeight))
      continue;
    const bool withHeight = data->height != 0 && data->height != defaultHeight;
    err = writeRow(s, row, data, withHeight ? &data->height : nullptr, false);
    if (err == 0) err = s.end();
  }
  if (err == 0) err = s.end();
  return err;
}

// Merged cells, hyperlinks and panes.

long writeMergeCells(const Sheet &s) {
  const CompactTable_CellStore *store = s.grid->cells;
  // No element is written without merged areas, because the schema asks for at least one child.
  if (store == nullptr || store->mergeCount == 0) return 0;
  long err = s.start("mergeCells");
  if (err == 0) err = s.attr("count", std::to_string(store->mergeCount));
  for (uint32_t i = 0; err == 0 && i < store->mergeCount; i++) {
    const CompactTable_MergeArea &m = store->mergeAreas[i];
    err = s.start("mergeCell");
    if (err == 0) err = s.attr("ref", rangeRef({m.firstRow, m.firstColumn}, {m.lastRow, m.lastColumn}));
    if (err == 0) err = s.end();
  }
  if (err == 0) err = s.end();
  return err;
}

long writeHyperlinks(Sheet &s) {
  // The sheet is passed by a plain reference because the relationships object is stored in it when
  // the first external link needs one.
  std::vector<CompactTable_AttachedObject *> links = objectsOf(s.grid, Ssml_AttachedObj_Hyperlink_destructor);
  if (links.empty()) return 0;
  long err = s.start("hyperlinks");
  for (CompactTable_AttachedObject *o : links) {
    if (err != 0) break;
    const Ssml_HyperlinkData *d = dataOf<Ssml_HyperlinkData>(o);
    err = s.start("hyperlink");
    std::string ref = CompactTable_CellAddress_isEqual(&o->first, &o->last) ? cellRef(o->first.row, o->first.column)
                                                                            : rangeRef(o->first, o->last);
    if (err == 0) err = s.attr("ref", ref);
    // The attribute lives in the relationships namespace. worksheetStart and writeWholeSheet both
    // see to it that the prefix is declared on the root.
    if (err == 0 && d->relId != nullptr) err = s.attr((s.relPrefix + ":id").c_str(), d->relId);
    if (err == 0 && d->location != nullptr) err = s.attr("location", d->location);
    if (err == 0 && d->tooltip != nullptr) err = s.attr("tooltip", d->tooltip);
    if (err == 0 && d->display != nullptr) err = s.attr("display", d->display);
    if (err == 0) err = s.end();
    // A worksheet written from the grid carries the relationships of its external links itself.
    if (err == 0 && s.partName != nullptr && d->target != nullptr && d->target[0] != '\0' && d->relId != nullptr) {
      // Created once and reused by later links. The relationship gets the same id that was written
      // on the element, which is how a reader finds the target.
      if (s.rels == nullptr) err = Opc_Rels_create(s.save->package, s.partName, &s.rels);
      std::u16string id = utf16(d->relId), target = utf16(d->target);
      if (err == 0)
        err = Opc_Rels_addRelWithId(s.rels, id.c_str(), target.c_str(), kHyperlinkType, Opc_TargetMode_External,
                                    nullptr, nullptr);
    }
  }
  if (err == 0) err = s.end();
  return err;
}

// The pane of a sheet view: from the grid when a pane was set there since the import, else from the sheet's
// next pane object; without either the source element is echoed as it is.
long writePane(Sheet &s, const char *name, const char **source) {
  SheetEcho &echo = s.save->sheetEcho;
  const CompactTable_RowColInfo *info = s.grid->info;
  long err = 0;
  // A pane set in the grid comes first. It is called from two places: at a sheetView with a null
  // source, and at a source pane element with its attributes.
  if (info != nullptr && info->frozen != 0) {
    const int32_t x = std::max(info->frozenColumns, 0), y = std::max(info->frozenRows, 0);
    err = s.start("pane");
    if (err == 0 && x != 0) err = s.attr("xSplit", std::to_string(x));
    if (err == 0 && y != 0) err = s.attr("ySplit", std::to_string(y));
    // The first visible cell of the scrolling part cannot lie in the frozen part. With one frozen
    // row and a top row of 0, the row becomes 1 and the cell "A2".
    if (err == 0) err = s.attr("topLeftCell", cellRef(std::max(y, info->topRow), std::max(x, info->leftColumn)));
    // The active pane is the scrolling one: bottom right when both directions are frozen, top
    // right for columns alone, bottom left for rows alone.
    if (err == 0 && (x != 0 || y != 0))
      err = s.attr("activePane", x != 0 && y != 0 ? "bottomRight" : x != 0 ? "topRight" : "bottomLeft");
    if (err == 0) err = s.attr("state", "frozen");
    // Without a source element no end event will follow, so the pane is closed here. Otherwise
    // worksheetEnd closes it.
    if (source == nullptr && err == 0) err = s.end();
    // Makes worksheetStart skip pane elements of the source that follow outside custom views, so
    // the view does not get two.
    echo.paneWritten = true;
    return err;
  }
  // Reached with a source element only, as the call with a null name is made just when the grid's
  // pane is frozen.
  if (echo.nextPane >= echo.panes.size()) return Ssml_Save_startElement(s.save, name, source);
  // Panes are paired by position: the first source pane takes the first pane object, the second
  // takes the next.
  auto *object = static_cast<CompactTable_AttachedObject *>(echo.panes[echo.nextPane++]);
  const Ssml_PaneData *d = dataOf<Ssml_PaneData>(object);
  const bool split = d->state == Ssml_Pane_Split;
  err = s.start("pane");
  // A split position is kept as the text that was read. For a frozen pane the object's first
  // column is the last frozen one, so column 1 means that 2 columns are frozen.
  if (err == 0 && d->xSplit != nullptr)
    err = s.attr("xSplit", split ? std::string(d->xSplit) : std::to_string(int64_t{object->first.column} + 1));
  if (err == 0 && d->ySplit != nullptr)
    err = s.attr("ySplit", split ? std::string(d->ySplit) : std::to_string(int64_t{object->first.row} + 1));
  int32_t row = d->topLeftRow, column = d->topLeftColumn;
  // Keeps the first visible cell out of the frozen columns and rows. With column 1 as the last
  // frozen one, the result is at least column 2.
  if (!split && d->xSplit != nullptr) column = std::max(column, object->first.column + 1);
  if (!split && d->ySplit != nullptr) row = std::max(row, object->first.row + 1);
  if (err == 0) err = s.attr("topLeftCell", cellRef(std::max(row, 0), std::max(column, 0)));
  if (err == 0 && d->activePane != nullptr) err = s.attr("activePane", d->activePane);
  if (err == 0 && !split) err = s.attr("state", d->state == Ssml_Pane_FrozenSplit ? "frozenSplit" : "frozen");
  return err;
}

// The echo of a source worksheet.

bool followsMergeCells(const char *local) {
  // The worksheet schema fixes the order of elements. These come after the merged cells, so the
  // first of them is the latest point where mergeCells can still be written.
  static constexpr const char *kAfter[] = {
      "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks",       "printOptions", "pageMargins",
      "pageSetup",  "headerFooter",          "rowBreaks",       "colBreaks",        "customProperties",
      "cellWatches", "ignoredErrors",        "smartTags",       "drawing",          "legacyDrawing", "picture",
      "oleObjects", "controls",              "webPublishItems", "tableParts",       "extLst"};
  for (const char *a : kAfter)
    if (std::strcmp(local, a) == 0) return true;
  return false;
}

// Keeps the first error, which the handlers test before they write more.
void fail(Ssml_Save_Context *save, long err) {
  if (err != 0 && save->error == 0) save->error = err;
}

Sheet echoSheet(Ssml_Save_Context *save) {
  // Built anew for each event from the state kept in the save context, so the Sheet itself must
  // not hold anything that has to outlast a handler.
  return Sheet{save, gridOf(save), nullptr, save->sheetEcho.prefix, save->sheetEcho.relPrefix};
}

void XMLCALL worksheetStart(void *data, const char *name, const char **atts) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  SheetEcho &sheet = save->sheetEcho;
  if (save->error != 0) return;
  // Counted also inside skipped elements, so that worksheetEnd can tell which end tag closes the
  // skipped one.
  echo.depth++;
  if (echo.skipFrom != 0) return;
  // Text that waits when an element opens is dropped, so white space between elements is not
  // echoed. Text directly inside an element survives when no child follows it.
  echo.text.clear();
  const char *local = localName(name);
  try {
    if (!sheet.rootSeen) {
      sheet.rootSeen = true;
      // The part before the local name is kept with its colon: "x:worksheet" gives "x:", and
      // "worksheet" gives an empty prefix.
      sheet.prefix = std::string(name, static_cast<size_t>(local - name));
      char *prefix = nullptr;
      size_t length = 0;
      long err = Ssml_Save_getNsPrefix(atts, kRelNs, &prefix, &length);
      if (err == 0 && prefix != nullptr) sheet.relPrefix.assign(prefix, length);
      Pal_Mem_free(prefix);
      if (err == 0) err = Ssml_Save_startElement(save, name, atts);
      if (err == 0 && sheet.relPrefix.empty()) {
        // Hyperlinks name their relationships in the relationships namespace: a root without it gets it.
        sheet.relPrefix = attributeOf(atts, "xmlns:r") == nullptr ? "r" : "qzr";
        err = XmlWriter_attribute(save->writer, ("xmlns:" + sheet.relPrefix).c_str(), kRelNs);
      }
      fail(save, err);
      return;
    }
    Sheet s = echoSheet(save);
    long err = 0;
    // The root has depth 1. Limiting the replacements to its direct children keeps elements of the
    // same name deeper down, such as those in an extension list, as they are.
    const bool top = echo.depth == 2;
    // If the source has no mergeCells element, the merged areas are written ahead of the first
    // element that must follow them. The flag keeps them from being written twice.
    if (top && !sheet.mergedWritten && sheet.customViewDepth == 0 && followsMergeCells(local)) {
      err = writeMergeCells(s);
      sheet.mergedWritten = true;
    }
    if (err == 0 && top && std::strcmp(local, "cols") == 0) {
      // The source's columns are dropped here and the grid's are written just before sheetData.
      // That way a source without a cols element gets its columns too.
      echo.skipFrom = echo.depth;
    } else if (err == 0 && top && std::strcmp(local, "sheetData") == 0) {
      err = writeCols(s);
      if (err == 0) err = writeSheetData(s);
      // The source's rows and cells are passed over up to the matching end tag, since the grid has
      // already supplied them.
      echo.skipFrom = echo.depth;
    } else if (err == 0 && top && std::strcmp(local, "mergeCells") == 0) {
      if (!sheet.mergedWritten) err = writeMergeCells(s);
      sheet.mergedWritten = true;
      echo.skipFrom = echo.depth;
    } else if (err == 0 && top && std::strcmp(local, "hyperlinks") == 0) {
      err = writeHyperlinks(s);
      echo.skipFrom = echo.depth;
    } else if (err == 0 && std::strcmp(local, "pane") == 0 && sheet.customViewDepth == 0) {
      // A pane set in the grid since the import was written with its view already.
      if (sheet.paneWritten)
        echo.skipFrom = echo.depth;
      else
        err = writePane(s, name, atts);
    } else if (err == 0 && std::strcmp(local, "customSheetView") == 0) {
      // Remembers the depth of the outermost custom view. While it is set, panes and views inside
      // are echoed and do not use up the sheet's pane objects.
      if (sheet.customViewDepth == 0) sheet.customViewDepth = echo.depth;
      err = Ssml_Save_startElement(save, name, atts);
    } else if (err == 0 && std::strcmp(local, "sheetView") == 0 && sheet.customViewDepth == 0) {
      err = Ssml_Save_startElement(save, name, atts);
      // The pane is the first child the schema allows in a sheetView, so it is written directly
      // after the start tag. This also covers a view that had no pane in the source.
      if (err == 0 && !sheet.paneWritten && s.grid->info != nullptr && s.grid->info->frozen != 0)
        err = writePane(s, nullptr, nullptr);
    } else if (err == 0) {
      err = Ssml_Save_startElement(save, name, atts);
    }
    fail(save, err);
  } catch (const std::bad_alloc &) {
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void XMLCALL worksheetEnd(void *data, const char *name) {
  auto *save = static_cast<Ssml_Save_Context *>(data);
  Echo &echo = save->echo;
  SheetEcho &sheet = save->sheetEcho;
  if (save->error != 0) return;
  if (echo.skipFrom != 0) {
    // The skipped element ends when the depth is back where the skip began. Its own end tag is
    // swallowed too, because its start tag was not written.
    if (echo.skipFrom == echo.depth) echo.skipFrom = 0;
    echo.depth--;
    return;
  }
  try {
    if (sheet.customViewDepth == echo.depth) sheet.customViewDepth = 0;
    long err = 0;
    // The root is closing and none of the elements that follow merged cells came by, so this is
    // the last chance to write them.
    if (echo.depth == 1 && !sheet.mergedWritten) {
      echo.text.clear();
      err = writeMergeCells(echoSheet(save));
      sheet.mergedWritten = true;
    }
    (void)name;
    echo.depth--;
    if (err == 0) err = Ssml_Save_endElement(save);
    fail(save, err);
  } catch (const std::bad_alloc &) {
    fail(save, Ssml_Save_Err_NoMemory);
  }
}

void installWorksheet(XML_Parser parser) {
  XML_SetElementHandler(parser, worksheetStart, worksheetEnd);
  XML_SetCharacterDataHandler(parser, Ssml_Save_charDataHandler);
}

// Defined names.

// The p-th place (1-based) where a "!" is followed by "$" or "!", or npos.
size_t markerPlace(const std::string &text, int32_t p) {
  // In "Sheet1!!REF!,Sheet1!$A$1" the first place is 6 and the second is 19. The second "!" at 7
  // does not count, because an "R" follows it.
  int32_t seen = 0;
  for (size_t i = 0; i + 1 < text.size(); i++)
    if (text[i] == '!' && (text[i + 1] == '$' || text[i + 1] == '!') && ++seen == p) return i;
  return std::string::npos;
}

std::string nameOf(const DefinedName &n) {
  for (const auto &a : n.attributes)
    if (a.first == "name") return a.second;
  return {};
}

void collectNames(Ssml_Save_Context *save, CompactTable *grid) {
  for (CompactTable_AttachedObject *o : objectsOf(grid, Ssml_AttachedObj_DefinedNameData_destructor)) {
    const Ssml_DefinedNameData *d = dataOf<Ssml_DefinedNameData>(o);
    if (d == nullptr || d->name == nullptr || d->text == nullptr) continue;
    const std::string name = utf8(d->name);
    DefinedName *entry = nullptr;
    // The same name may exist once for the workbook and once for each sheet, so the local sheet
    // must agree as well as the name.
    for (DefinedName &n : save->definedNames)
      if (n.localSheet == d->localSheetId && nameOf(n) == name) entry = &n;
    if (entry == nullptr) {
      Attributes attributes{{"name", name}};
      // A negative sheet id stands for a name that belongs to the whole workbook, which carries no
      // localSheetId.
      if (d->localSheetId >= 0) attributes.emplace_back("localSheetId", std::to_string(d->localSheetId));
      save->definedNames.push_back({attributes, d->text, d->localSheetId, true});
      // Taken after the push, because growing the vector may move its entries and leave an earlier
      // pointer dangling.
      entry = &save->definedNames.back();
    }
    // An entry not yet marked gets the text with placeholders, once. Later objects of the same
    // name then fill in their own places without undoing earlier replacements.
    if (!entry->marked) {
      entry->text.assign(d->text, static_cast<size_t>(std::max<int64_t>(d->length, 0)));
      entry->marked = true;
    }
    // Number 0 means that this object stands for no reference in the text. It still makes sure
    // that the name has an entry.
    if (d->referenceNumber == 0) continue;
    size_t at = markerPlace(entry->text, d->referenceNumber);
    if (at == std::string::npos || entry->text.compare(at + 1, 5, "!REF!") != 0) continue;
    // With the text "Sheet1!!REF!", number 1 and an object over A1 to B3, the result is
    // "Sheet1!$A$1:$B$3". The "!" is then followed by "$", so this place still counts and the
    // numbers of the later places do not shift.
    entry->text.replace(at + 1, 5, absoluteRef(o->first, o->last));
  }
}

// Writing worksheets.

CompactTable_Worksheet *sheetOf(Ssml_Save_Context *save, const char16_t *partName, SaveNode **node) {
  // The node is set only on a match. Without one the result is null, and the caller writes nothing
  // for the part.
  for (SaveNode &n : save->saveList)
    if (n.partName == partName) {
      *node = &n;
      return n.sheet;
    }
  return nullptr;
}

std::u16string workbookFolder(Ssml_Save_Context *save) {
  std::u16string name = save->workbookName.empty() ? std::u16string(Ssml_Save_Workbook_getDefaultName()) : save->workbookName;
  // Keeps the closing slash: "/xl/workbook.xml" gives "/xl/". A name without a slash gives an
  // empty folder, because npos plus one wraps to 0.
  return name.substr(0, name.rfind(u'/') + 1);
}

long writeSheetView(const Sheet &s, const Ssml_SheetProperties *p) {
  // Flags that are off by default are written as "1" when set, and those that are on by default as
  // "0" when not set. Attributes at their default are left out.
  const uint8_t v = p->viewFlags, more = p->moreFlags;
  long err = s.start("sheetViews");
  if (err == 0) err = s.start("sheetView");
  if (err == 0 && (more & ssml_view::kWindowProtection)) err = s.attr("windowProtection", "1");
  if (err == 0 && (v & ssml_view::kShowFormulas)) err = s.attr("showFormulas", "1");
  if (err == 0 && !(v & ssml_view::kShowGridLines)) err = s.attr("showGridLines", "0");
  if (err == 0 && !(v & ssml_view::kShowRowColHeaders)) err = s.attr("showRowColHeaders", "0");
  if (err == 0 && !(v & ssml_view::kShowZeros)) err = s.attr("showZeros", "0");
  if (err == 0 && s.grid->rightToLeft != 0) err = s.attr("rightToLeft", "1");
  if (err == 0 && (more & ssml_view::kTabSelected)) err = s.attr("tabSelected", "1");
  if (err == 0 && !(v & ssml_view::kShowRuler)) err = s.attr("showRuler", "0");
  if (err == 0 && !(v & ssml_view::kShowOutlineSymbols)) err = s.attr("showOutlineSymbols", "0");
  if (err == 0 && !(v & ssml_view::kDefaultGridColor)) err = s.attr("defaultGridColor", "0");
  if (err == 0 && !(v & ssml_view::kShowWhiteSpace)) err = s.attr("showWhiteSpace", "0");
  if (err == 0 && p->view != nullptr) err = s.attr("view", p->view);
  if (err == 0 && p->colorId != Ssml_SheetProperties_InitialColorId) err = s.attr("colorId", std::to_string(p->colorId));
  if (err == 0) err = s.attr("workbookViewId", std::to_string(p->workbookViewId));
  if (err == 0) err = s.end();
  if (err == 0) err = s.end();
  if (err == 0) err = s.start("sheetFormatPr");
  if (err == 0 && p->defaultColWidth != nullptr) err = s.attr("defaultColWidth", p->defaultColWidth);
  const int32_t height = s.grid->info != nullptr ? s.grid->info->defaultRowHeight : 0;
  // Rounded to whole points: 13653 units are 14.9996 points and are written as 15. Without row
  // information the height is 0.
  if (err == 0) err = s.attr("defaultRowHeight", std::to_string(static_cast<int64_t>(std::floor(height * 72.0 / 65536.0 + 0.5))));
  if (err == 0 && (more & ssml_view::kCustomHeight)) err = s.attr("customHeight", "1");
  if (err == 0 && (more & ssml_view::kZeroHeight)) err = s.attr("zeroHeight", "1");
  if (err == 0) err = s.end();
  return err;
}

long writePageSetup(const Sheet &s, const Ssml_SheetProperties *p) {
  static constexpr const char *kMargins[] = {"left", "right", "top", "bottom", "header", "footer"};
  long err = s.start("pageMargins");
  // The names run parallel to the margins array, so the order of both must agree. The same holds
  // for the texts and their names below.
  for (int i = 0; err == 0 && i < 6; i++) err = s.attr(kMargins[i], doubleToStr(1, p->margins[i]));
  if (err == 0) err = s.end();
  const char *texts[] = {p->oddHeader, p->oddFooter, p->evenHeader, p->evenFooter, p->firstHeader, p->firstFooter};
  static constexpr const char *kNames[] = {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"};
  bool any = false;
  for (const char *t : texts) any = any || t != nullptr;
  // Without a header or footer text the headerFooter element is left out.
  if (err != 0 || !any) return err;
  err = s.start("headerFooter");
  for (int i = 0; err == 0 && i < 6; i++) {
    if (texts[i] == nullptr) continue;
    err = s.start(kNames[i]);
    if (err == 0) err = s.text(texts[i]);
    if (err == 0) err = s.end();
  }
  if (err == 0) err = s.end();
  return err;
}

// One worksheet from its grid alone, under the part name.
long writeWholeSheet(Ssml_Save_Context *save, SaveNode &node, const std::u16string &partName) {
  // Must be set before gridOf, which reads the grid from the current sheet.
  save->currentSheet = node.sheet;
  CompactTable *grid = gridOf(save);
  long err = Ssml_Save_createPart(save, partName.c_str());
  if (err != 0) return err;
  const std::u16string folder = workbookFolder(save);
  // The relationship target is given relative to the workbook's folder: with "/xl/" as the folder,
  // "/xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml".
  std::string target = utf8(partName.substr(partName.compare(0, folder.size(), folder) == 0 ? folder.size() : 1).c_str());
  Opc_Rel *rel = nullptr;
  err = Ssml_Save_addWorkbookRel(save, utf16(kWorksheetType).c_str(), target.c_str(), &rel);
  if (err == 0) {
    // With both the id and the part name recorded, a later saveAll for new sheets passes this one
    // over.
    node.relId = Opc_Rel_getId(rel);
    node.partName = partName;
    err = Ssml_Save_addContentType(save, partName.c_str(), kWorksheetContentType);
  }
  // The main namespace is the default one here, so elements carry no prefix. The part name is set,
  // which makes writeHyperlinks add the relationships of external links.
  Sheet s{save, grid, partName.c_str(), "", "r"};
  if (err == 0) err = XmlWriter_defaultNamespace(save->writer, kMainNs);
  if (err == 0) err = XmlWriter_namespace(save->writer, kRelNs, "r");
  if (err == 0) err = s.start("worksheet");
  const Ssml_SheetProperties *properties = propertiesOf(grid);
  // The calls from here on follow the order the worksheet schema fixes: views, columns, rows,
  // merged cells, hyperlinks, page setup. They cannot be rearranged freely.
  if (err == 0 && properties != nullptr) err = writeSheetView(s, properties);
  if (err == 0) err = writeCols(s);
  if (err == 0) err = writeSheetData(s);
  if (err == 0) err = writeMergeCells(s);
  if (err == 0) err = writeHyperlinks(s);
  if (err == 0 && properties != nullptr) err = writePageSetup(s, properties);
  if (err == 0) err = s.end();
  // The part and the relationships are closed also after a failure, and the first error is the one
  // returned.
  long e = Ssml_Save_closePart(save);
  if (err == 0) err = e;
  e = s.rels != nullptr ? Opc_Rels_close(s.rels) : 0;
  if (err == 0) err = e;
  if (err == 0) collectNames(save, grid);
  return err;
}

long saveAll(Ssml_Save_Context *save, bool newOnly) {
  long err = 0;
  for (CompactTable_Worksheet *sheet = save->workbook->sheets; err == 0 && sheet != nullptr; sheet = sheet->next) {
    if (sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) continue;
    SaveNode *node = nullptr;
    for (SaveNode &n : save->saveList)
      if (n.sheet == sheet) node = &n;
    // A sheet without an entry in the save list is not part of this save and is passed over.
    if (node == nullptr) continue;
    // A worksheet of the source package was written from its own part.
    if (newOnly && !node->partName.empty() && !node->relId.empty()) continue;
    // In the pass for new sheets a fresh name is drawn even when the node has one. Otherwise the
    // node's own name is kept, and a new one is drawn if it is empty.
    std::u16string partName = newOnly ? std::u16string() : node->partName;
    if (partName.empty()) {
      char16_t *next = nullptr;
      err = Opc_Rels_getNextPartName(save->workbookRels, kWorksheetType, "xml", &next);
      if (err != 0) break;
      partName = workbookFolder(save) + next;
      Pal_Mem_free(next);
    }
    err = writeWholeSheet(save, *node, partName);
  }
  return err;
}

}  // namespace

std::string ssml_save::doubleToStr(int mode, double value) {
  char text[64];
  // Mode 2 prints two decimals and mode 1 up to 15 significant digits. Otherwise the shortest text
  // that reads back as the same double is used, so 0.1 stays "0.1".
  if (mode == 2) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else if (mode == 1) {
    std::snprintf(text, sizeof text, "%.15g", value);
  } else {
    // to_chars does not end its output with a null. One byte of the buffer is held back so that
    // the next line can add it.
    auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
  }
  std::string out(text);
  // Trailing zeros of a fraction go, and a bare "." with them; an exponent keeps its digits.
  if (out.find('.') != std::string::npos && out.find_first_of("eE") == std::string::npos) {
    // "12.50" becomes "12.5" and "3.00" becomes "3". A text without a point, such as "100", is not
    // touched, as its zeros count.
    out.erase(out.find_last_not_of('0') + 1);
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  // Comes after the trimming, so that a small negative value printed as "-0.00" is caught as well.
  if (out == "-0") out = "0";
  return out;
}

long Ssml_Save_Worksheet_savePart(Ssml_Save_Context *save, const char16_t *partName) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  try {
    // Without a part name the grids of the workbook are written whole, with no echo of a source.
    if (partName == nullptr) return saveAll(save, false);
    SaveNode *node = nullptr;
    CompactTable_Worksheet *sheet = sheetOf(save, partName, &node);
    // An unknown part or a sheet that is not a grid returns 0 before a part is created, so nothing
    // is written for it.
    if (sheet == nullptr || sheet->kind != CompactTable_Sheet_Grid || sheet->content.table == nullptr) return 0;
    save->currentSheet = sheet;
    CompactTable *grid = sheet->content.table;
    long err = Ssml_Save_createPart(save, partName);
    if (err != 0) return err;
    // The echo state belongs to one part. A fresh one clears the prefixes, the flags for panes and
    // merged cells, and the list of panes of the sheet before.
    save->sheetEcho = SheetEcho{};
    for (CompactTable_AttachedObject *o : objectsOf(grid, Ssml_AttachedObj_Pane_destructor))
      save->sheetEcho.panes.push_back(o);
    if (save->source != nullptr) err = Ssml_Save_parsePart(save, partName, installWorksheet);
    long e = Ssml_Save_closePart(save);
    if (err == 0) err = e;
    // Runs after the part has been written without error, so a failed sheet leaves the defined
    // names as they were.
    if (err == 0) collectNames(save, grid);
    return err;
  } catch (const std::bad_alloc &) {
    return Ssml_Save_Err_NoMemory;
  }
}

long Ssml_Save_Worksheet_saveUnprocessed(Ssml_Save_Context *save) {
  if (save == nullptr) return Ssml_Save_Err_BadArgument;
  try {
    // Meant to follow the saves of the source parts. It writes the grid sheets whose node still
    // lacks a part name or a relationship id.
    return saveAll(save, true);
  } catch (const std::bad_alloc &) {
    return Ssml_Save_Err_NoMemory;
  }
}

void Ssml_Save_Worksheet_finishNames(Ssml_Save_Context *save) {
  if (save == nullptr) return;
  // Has to run after the last sheet has been collected, because collectNames finds its places by
  // the placeholders that are replaced here. The text is changed in its own buffer, so its length
  // stays the same. Names without the mark keep their source text.
  for (DefinedName &n : save->definedNames)
    if (n.marked) Ssml_AttachedObj_replaceCellRefMarkers(n.text.data(), static_cast<int64_t>(n.text.size()));
}
