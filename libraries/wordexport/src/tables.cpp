// The WordprocessingML table writers: table properties and grid, row properties and cell properties from
// the records import attached, each child in its schema order, with the tracked changes of properties and
// rows that the walk left pending written inside them.
#include "writer.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "save_state.h"
#include "wordexport/schema_maps.h"
#include "wordexport/xmlutil.h"
#include "wordml/saveback.h"
#include "wordml/tablepr.h"
#include "wordml/wordml.h"
#include "xml/xml_writer.h"

#include <cstdio>

namespace {

// Border sides in the order they are written, with the record's bit of each.
struct BorderSide {
  // The bit both tests borders->flags and names the side when TblBorders_getBorders is asked, so
  // one value must serve both uses.
  int32_t bit;
  const char *name;
};
constexpr BorderSide kBorderSides[] = {
    {TblBorders_Top, "w:top"},         {TblBorders_Left, "w:left"},       {TblBorders_Bottom, "w:bottom"},
    {TblBorders_Right, "w:right"},     {TblBorders_InsideH, "w:insideH"}, {TblBorders_InsideV, "w:insideV"},
    {TblBorders_Tl2br, "w:tl2br"},     {TblBorders_Tr2bl, "w:tr2bl"},
};

// Margin sides in the order they are written: the record numbers them left, right, top, bottom.
struct MarginSide {
  // The index into the record's margins array. It is kept apart from the position in kMarginSides
  // because the array is not stored in the order the sides are written.
  int32_t kind;
  // Table and cell records flag the same side with different bits; writeMargins picks the column
  // that fits its cell argument.
  uint32_t tableBit;
  uint32_t cellBit;
  const char *name;
};
constexpr MarginSide kMarginSides[] = {
    {Table_Margin_Top, TablePr_MarginTop, TableCellPr_MarginTop, "w:top"},
    {Table_Margin_Left, TablePr_MarginLeft, TableCellPr_MarginLeft, "w:left"},
    {Table_Margin_Bottom, TablePr_MarginBottom, TableCellPr_MarginBottom, "w:bottom"},
    {Table_Margin_Right, TablePr_MarginRight, TableCellPr_MarginRight, "w:right"},
};

constexpr uint32_t kGroupTableRow = Wordml_Group_tableRow;

// Writes one container with a child for each listed side whose bit is set in borders->flags.
// Callers test that flags is not zero first, since the container is written even when no side
// matches. The first error ends the loop and also skips the closing call, so the element stays
// open only when an error is being returned.
long writeBorders(XmlWriter *w, const char *name, const TblBorders *borders) {
  long err = XmlWriter_startElement(w, name);
  for (const BorderSide &side : kBorderSides) {
    if (err != 0) break;
    if ((borders->flags & static_cast<uint32_t>(side.bit)) == 0) continue;
    int32_t width = 0, isAuto = 0, style = 0;
    uint32_t rgb = 0;
    TblBorders_getBorders(borders, side.bit, &width, &isAuto, &rgb, &style);
    char size[16];
    char colour[16];
    // A style code the map does not know becomes "none", because the child gets a w:val in every
    // case.
    const char *val = Export_Schema_MapSt_border(style);
    err = Export_writeElementWithAttrs(w, side.name, 3, "w:val", val != nullptr ? val : "none", "w:sz",
                                       Export_Schema_MapSt_decimalNumber(width, size, sizeof size), "w:color",
                                       Export_Schema_MapSt_hexColor(isAuto, rgb, colour, sizeof colour));
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The margins of a table (cell false) or a cell, each side with its width in twips.
long writeMargins(XmlWriter *w, const char *name, const int32_t *margins, uint32_t flags, bool cell) {
  // The flags alone decide which sides are written: a side whose width is 0 still gets its child
  // when its bit is set.
  long err = XmlWriter_startElement(w, name);
  for (const MarginSide &side : kMarginSides) {
    if (err != 0) break;
    if ((flags & (cell ? side.cellBit : side.tableBit)) == 0) continue;
    char twips[24];
    err = Export_writeElementWithAttrs(w, side.name, 2, "w:w",
                                       Export_Schema_MapSt_signedTwipsMeasure(margins[side.kind], twips, sizeof twips),
                                       "w:type", "dxa");
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// A preferred width or a spacing: the stored value, and its type unless that is unset.
long writeWidth(XmlWriter *w, const char *name, int32_t value, int32_t type) {
  // The value is written even when it is 0. An unset type and a type the map does not know both
  // lead to the shorter form with w:w alone.
  char number[16];
  Export_Schema_MapSt_decimalNumber(value, number, sizeof number);
  const char *typeText = type != Table_Width_Unset ? Export_Schema_MapSt_tblWidth(type) : nullptr;
  if (typeText == nullptr) return Export_writeElementWithAttrs(w, name, 1, "w:w", number);
  return Export_writeElementWithAttrs(w, name, 2, "w:w", number, "w:type", typeText);
}

// A null value means that a map had no text for the code, and it counts as success: the element is
// left out and writing goes on. This lets callers pass the result of a map straight in without a
// test.
long writeVal(XmlWriter *w, const char *name, const char *value) {
  if (value == nullptr) return 0;
  return Export_writeElementWithAttrs(w, name, 1, "w:val", value);
}

// A 0 is not taken as unset here; leaving the element out is up to the caller's flag test.
long writeNumberVal(XmlWriter *w, const char *name, int32_t value) {
  char number[16];
  return writeVal(w, name, Export_Schema_MapSt_decimalNumber(value, number, sizeof number));
}

long writeCnf(XmlWriter *w, uint32_t bits) {
  char text[16];
  return writeVal(w, "w:cnfStyle", Export_Schema_MapSt_cnf(bits, text, sizeof text));
}

// Takes the pending change out of its slot: the caller releases it.
Edr_Object *takePending(Edr_Object **slot) {
  // Emptying the slot hands the handle to the caller and stops a second element from writing the
  // same change, or the context from releasing it again.
  Edr_Object *group = *slot;
  *slot = nullptr;
  return group;
}

// Holds the handle of a change for one scope and releases it on each way out, early error returns
// included. Use it as a local and do not copy it, because each copy would release the same handle.
struct Claimed {
  Edr *document;
  Edr_Object *object;
  ~Claimed() {
    if (object != nullptr) Edr_Obj_releaseHandle(document, object);
  }
};

// Writes one element that carries only attributes, and writes it even when all six of them are
// left out.
long writeTblpPr(XmlWriter *w, const TablePr *t) {
  long err = XmlWriter_startElement(w, "w:tblpPr");
  char number[24];
  // The unset argument is the code by which the record says that it has no value: 3 for the two
  // anchors, 5 for tblpXSpec and 6 for tblpYSpec. It is tested before the map is asked. A code the
  // map does not know is dropped as well, without an error.
  auto text = [&](int32_t code, int32_t unset, const char *(*map)(int32_t), const char *name) -> long {
    if (code == unset) return 0;
    const char *value = map(code);
    return value != nullptr ? XmlWriter_attribute(w, name, value) : 0;
  };
  // A length of 0 is taken as no offset and leaves the attribute out; negative lengths are
  // written, hence the signed measure.
  auto twips = [&](int32_t length, const char *name) -> long {
    if (length == 0) return 0;
    return XmlWriter_attribute(w, name, Export_Schema_MapSt_signedTwipsMeasure(length, number, sizeof number));
  };
  if (err == 0) err = text(t->horzAnchor, 3, Export_Schema_MapSt_hAnchor, "w:horzAnchor");
  if (err == 0) err = text(t->tblpXSpec, 5, Export_Schema_MapSt_xAlign, "w:tblpXSpec");
  if (err == 0) err = text(t->tblpYSpec, 6, Export_Schema_MapSt_yAlign, "w:tblpYSpec");
  if (err == 0) err = twips(t->tblpX, "w:tblpX");
  if (err == 0) err = text(t->vertAnchor, 3, Export_Schema_MapSt_vAnchor, "w:vertAnchor");
  if (err == 0) err = twips(t->tblpY, "w:tblpY");
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writeTrPr(XmlWriter *w, Export_WriterContext *context, const TableRowPr *r);
// The defaults stand on this declaration alone, as C++ does not allow them to be given again at
// the definition. They cover the plain case, a full w:tblPr; only the row exceptions pass another
// element name and a mask.
long exportTablePr(Export_WriterContext *context, XmlWriter *w, const TablePr *t, const char *element = "w:tblPr",
                   uint32_t allowed = ~0u);
long exportTableCellPr(Export_WriterContext *context, XmlWriter *w, const TableCellPr *c);

// The change element of a pending properties change, with the older properties nested inside it by the
// given writer; a change without a record of that kind gets its element alone.
template <typename Record, typename WriteOlder>
long writeChange(Export_WriterContext *context, XmlWriter *w, const char *name, Record *(*recordOf)(Edr *, Edr_Object *),
                 WriteOlder writeOlder) {
  Edr *document = context->saveState->document;
  // The change leaves the context before anything is written, and this local releases it on each
  // return. Callers have already checked that the slot is filled.
  Claimed change{document, takePending(&context->pendingPropertyChange)};
  long err = Export_writeTrackChangeTag(w, context->saveState, change.object, name);
  if (err != 0) return err;
  // The tag is still open here, so the older properties become its child; the element is ended
  // after them or, without a record, straight away.
  if (Record *older = recordOf(document, change.object)) err = writeOlder(older);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// The table properties a row's exceptions (w:tblPrEx) cannot hold.
constexpr uint32_t kNotInExceptions =
    TablePr_Style | TablePr_TblpPr | TablePr_BidiVisual | TablePr_ColBandSize | TablePr_RowBandSize;

// Writes the element only if there is something to put in it: an allowed flag, a border or a
// pending change. A null t is accepted for the sake of a change alone. A null context means that
// no tracked change is looked for, which is how older properties and row exceptions are written.
long exportTablePr(Export_WriterContext *context, XmlWriter *w, const TablePr *t, const char *element,
                   uint32_t allowed) {
  const bool change = context != nullptr && context->pendingPropertyChange != nullptr;
  // With a null t this is 0 and borders is false, so no test below reaches t. The mask limits
  // flagged properties only; borders have flags of their own and pass whatever allowed says.
  const uint32_t f = t != nullptr ? t->flags & allowed : 0;
  const bool borders = t != nullptr && t->borders.flags != 0;
  if (f == 0 && !borders && !change) return 0;
  long err = XmlWriter_startElement(w, element);
  if (err == 0 && (f & TablePr_Style) && t->style != nullptr) err = writeVal(w, "w:tblStyle", t->style);
  if (err == 0 && (f & TablePr_TblpPr)) err = writeTblpPr(w, t);
  // Only the on state is written; a record that sets the property to 0 gets no element.
  if (err == 0 && (f & TablePr_BidiVisual) && t->bidiVisual != 0) err = Export_writeElementWithAttrs(w, "w:bidiVisual", 0);
  if (err == 0 && (f & TablePr_W)) err = writeWidth(w, "w:tblW", t->wValue, t->wType);
  if (err == 0 && (f & TablePr_CellSpacing)) err = writeWidth(w, "w:tblCellSpacing", t->cellSpacingValue, t->cellSpacingType);
  if (err == 0 && (f & TablePr_Ind)) {
    char twips[24];
    err = Export_writeElementWithAttrs(w, "w:tblInd", 2, "w:w",
                                       Export_Schema_MapSt_signedTwipsMeasure(t->ind, twips, sizeof twips), "w:type",
                                       "dxa");
  }
  if (err == 0 && (f & TablePr_Jc)) err = writeVal(w, "w:jc", Export_Schema_MapSt_jc(t->jc));
  if (err == 0 && borders) err = writeBorders(w, "w:tblBorders", &t->borders);
  if (err == 0 && (f & TablePr_Shade)) {
    char colour[16];
    err = Export_writeElementWithAttrs(w, "w:shd", 1, "w:fill",
                                       Export_Schema_MapSt_hexColor(t->fillIsAuto, t->fill, colour, sizeof colour));
  }
  // One container holds all the sides, so any of the margin bits opens it. Passing f rather than
  // t->flags makes the mask hold for the single sides too.
  if (err == 0 && (f & Table_MarginBits)) err = writeMargins(w, "w:tblCellMar", t->margins, f, false);
  if (err == 0 && (f & TablePr_Look)) {
    char look[16];
    // Gives four hexadecimal digits with leading zeros, cut to the low 16 bits so that the text
    // cannot grow longer: 0x4A0 gives 04A0, and so does 0x104A0.
    snprintf(look, sizeof look, "%04X", static_cast<unsigned>(t->look & 0xFFFF));
    err = writeVal(w, "w:tblLook", look);
  }
  if (err == 0 && (f & TablePr_Layout)) {
    const char *type = Export_Schema_MapSt_tblLayoutType(t->layout);
    if (type != nullptr) err = Export_writeElementWithAttrs(w, "w:tblLayout", 1, "w:type", type);
  }
  if (err == 0 && (f & TablePr_ColBandSize)) err = writeNumberVal(w, "w:tblStyleColBandSize", t->colBandSize);
  if (err == 0 && (f & TablePr_RowBandSize)) err = writeNumberVal(w, "w:tblStyleRowBandSize", t->rowBandSize);
  // The older record is written by this same function with a null context, so the nesting stops
  // after one level: w:tblPr, then w:tblPrChange, then the older w:tblPr.
  if (err == 0 && change) {
    err = writeChange(context, w, "w:tblPrChange", Opaque_Edr_getTable,
                      [&](Wordml_Table *older) { return exportTablePr(nullptr, w, &older->tablePr); });
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// A grid without columns writes nothing. The older grid of a change comes from this same function
// with a null context, which keeps it from looking for a further change.
long exportTableGrid(Export_WriterContext *context, XmlWriter *w, const TableGrid *grid) {
  if (grid == nullptr || grid->count <= 0) return 0;
  long err = XmlWriter_startElement(w, "w:tblGrid");
  for (int32_t i = 0; err == 0 && i < grid->count; ++i) {
    char twips[24];
    err = Export_writeElementWithAttrs(w, "w:gridCol", 1, "w:w",
                                       Export_Schema_MapSt_signedTwipsMeasure(grid->widths[i], twips, sizeof twips));
  }
  if (err == 0 && context != nullptr && context->pendingGridChange != nullptr) {
    Edr *document = context->saveState->document;
    // The slot is emptied before the tag is written, and the handle is given back when the block
    // ends, whether or not the writing succeeds.
    Claimed change{document, takePending(&context->pendingGridChange)};
    err = Export_writeTrackChangeTag(w, context->saveState, change.object, "w:tblGridChange");
    // The older grid is looked up only once the tag has been written; without a record the change
    // element stays empty.
    const Wordml_Table *older = err == 0 ? Opaque_Edr_getTable(document, change.object) : nullptr;
    if (older != nullptr) err = exportTableGrid(nullptr, w, &older->grid);
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Follows the same rule as exportTablePr: no element without a flag, a border or a pending change,
// and a null c is accepted when only a change is waiting.
long exportTableCellPr(Export_WriterContext *context, XmlWriter *w, const TableCellPr *c) {
  const bool change = context != nullptr && context->pendingPropertyChange != nullptr;
  // TableCellPr_OldProperties has no element here, so it is masked out; otherwise a cell with that
  // bit alone would get an empty w:tcPr.
  const uint32_t f = c != nullptr ? c->flags & ~TableCellPr_OldProperties : 0;
  const bool borders = c != nullptr && c->borders.flags != 0;
  if (f == 0 && !borders && !change) return 0;
  long err = XmlWriter_startElement(w, "w:tcPr");
  if (err == 0 && (f & TableCellPr_CnfStyle)) err = writeCnf(w, c->cnfStyle);
  if (err == 0 && (f & TableCellPr_W)) err = writeWidth(w, "w:tcW", c->wValue, c->wType);
  constexpr uint32_t kCellMargins =
      TableCellPr_MarginTop | TableCellPr_MarginLeft | TableCellPr_MarginBottom | TableCellPr_MarginRight;
  if (err == 0 && (f & kCellMargins)) err = writeMargins(w, "w:tcMar", c->margins, f, true);
  if (err == 0 && (f & TableCellPr_GridSpan)) err = writeNumberVal(w, "w:gridSpan", c->gridSpan);
  if (err == 0 && (f & TableCellPr_Shade)) {
    // Both colours are arguments of one call, so each needs a buffer of its own; with a shared one
    // the second text would overwrite the first.
    char fill[16];
    char colour[16];
    const char *pattern = Export_Schema_MapSt_Shd(c->pattern);
    err = Export_writeElementWithAttrs(w, "w:shd", 3, "w:fill",
                                       Export_Schema_MapSt_hexColor(c->fillIsAuto, c->fill, fill, sizeof fill),
                                       "w:color",
                                       Export_Schema_MapSt_hexColor(c->colourIsAuto, c->colour, colour, sizeof colour),
                                       "w:val", pattern != nullptr ? pattern : "clear");
  }
  if (err == 0 && borders) err = writeBorders(w, "w:tcBorders", &c->borders);
  // Merge codes the map does not know are dropped by writeVal, which leaves the cell without that
  // merge element.
  if (err == 0 && (f & TableCellPr_HMerge)) err = writeVal(w, "w:hMerge", Export_Schema_MapSt_merge(c->hMerge));
  if (err == 0 && (f & TableCellPr_VMerge)) err = writeVal(w, "w:vMerge", Export_Schema_MapSt_merge(c->vMerge));
  if (err == 0 && (f & TableCellPr_VAlign)) err = writeVal(w, "w:vAlign", Export_Schema_MapSt_verticalJc(c->vAlign));
  if (err == 0 && (f & TableCellPr_TextDirection))
    err = writeVal(w, "w:textDirection", Export_Schema_MapSt_textDirection(c->textDirection));
  if (err == 0 && change) {
    err = writeChange(context, w, "w:tcPrChange", Opaque_Edr_getTableCell,
                      [&](Wordml_TableCell *older) { return exportTableCellPr(nullptr, w, &older->cellPr); });
  }
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

long writeHeight(XmlWriter *w, const TableRowPr *r) { return writeNumberVal(w, "w:trHeight", r->height); }

// Called only when the record sets the property, so the off state must be said as well: writing
// w:val 0 keeps a property set to 0 apart from one that is not set.
long writeHidden(XmlWriter *w, const TableRowPr *r) {
  if (r->hidden != 0) return Export_writeElementWithAttrs(w, "w:hidden", 0);
  return Export_writeElementWithAttrs(w, "w:hidden", 1, "w:val", "0");
}

long writeTblCellSpacing(XmlWriter *w, const TableRowPr *r) {
  // The type starts as unset so that writeWidth leaves w:type out unless the record supplies one.
  int32_t value = 0, type = Table_Width_Unset;
  TableRowPr_getTblCellSpacing(r, &value, &type);
  return writeWidth(w, "w:tblCellSpacing", value, type);
}

// Unlike the table and cell writers, this opens w:trPr without asking whether there is anything to
// write. A caller that wants no empty element must decide that first, as
// WordML_Export_tableRowWriter does. A null r gives only the tracked changes.
long writeTrPr(XmlWriter *w, Export_WriterContext *context, const TableRowPr *r) {
  long err = XmlWriter_startElement(w, "w:trPr");
  if (err == 0 && context != nullptr && context->pendingInsertion != nullptr) {
    Edr *document = context->saveState->document;
    Claimed insertion{document, takePending(&context->pendingInsertion)};
    // An inserted row is marked by an empty w:ins, opened by the tag writer and closed at once; it
    // does not wrap the row's content.
    err = Export_writeTrackChangeTag(w, context->saveState, insertion.object, "w:ins");
    if (err == 0) err = XmlWriter_endElement(w);
  }
  if (err == 0 && context != nullptr && context->pendingPropertyChange != nullptr) {
    // The nested call has a null context, so it writes the older record alone and passes over both
    // change blocks.
    err = writeChange(context, w, "w:trPrChange", Opaque_Edr_getTableRow,
                      [&](Wordml_TableRow *older) { return writeTrPr(w, nullptr, &older->rowPr); });
  }
  // From here on r is dereferenced, so without a record the element is ended now; an earlier error
  // is returned as it is.
  if (err != 0 || r == nullptr) return err != 0 ? err : XmlWriter_endElement(w);
  const uint32_t f = r->flags;
  if (err == 0 && (f & TableRowPr_GridBefore)) err = writeNumberVal(w, "w:gridBefore", r->gridBefore);
  if (err == 0 && (f & TableRowPr_GridAfter)) err = writeNumberVal(w, "w:gridAfter", r->gridAfter);
  if (err == 0 && (f & TableRowPr_CnfStyle)) err = writeCnf(w, r->cnfStyle);
  if (err == 0 && (f & TableRowPr_Jc)) err = writeVal(w, "w:jc", Export_Schema_MapSt_jc(r->jc));
  if (err == 0 && (f & TableRowPr_Height)) err = writeHeight(w, r);
  if (err == 0 && (f & TableRowPr_Hidden)) err = writeHidden(w, r);
  if (err == 0 && (f & TableRowPr_CellSpacing)) err = writeTblCellSpacing(w, r);
  if (err == 0) err = XmlWriter_endElement(w);
  return err;
}

// Gives 0 both for an object that is not a group and for a failed lookup, so the caller's single
// comparison covers those cases too.
uint32_t groupTypeOf(Edr *document, Edr_Object *object) {
  uint32_t type = 0;
  if (!Edr_Obj_isGroup(document, object) || Edr_Obj_getGroupType(document, object, &type) != 0) return 0;
  return type;
}

}  // namespace

// A null context is accepted and means no tracked changes. A context with a pending change must
// have its saveState set, because writeChange reads the document through it; only the writer is
// checked here. The same holds for the three functions that follow.
long Export_TablePr_write(const TablePr *tablePr, XmlWriter *writer, Export_WriterContext *context) {
  if (writer == nullptr) return 16;
  return exportTablePr(context, writer, tablePr);
}

long Export_TableGrid_write(const TableGrid *grid, XmlWriter *writer, Export_WriterContext *context) {
  if (writer == nullptr) return 16;
  return exportTableGrid(context, writer, grid);
}

long Export_TableCellPr_write(const TableCellPr *cellPr, XmlWriter *writer, Export_WriterContext *context) {
  if (writer == nullptr) return 16;
  return exportTableCellPr(context, writer, cellPr);
}

long Export_TableRowPr_write(const TableRowPr *rowPr, XmlWriter *writer, Export_WriterContext *context) {
  if (writer == nullptr) return 16;
  return writeTrPr(writer, context, rowPr);
}

// Writes w:tblPr and then w:tblGrid from one record. Each takes its own change from the context:
// pendingPropertyChange for the properties, pendingGridChange for the grid. An object without a
// table record gives success with nothing written.
long WordML_Export_tablePr(Export_WriterContext *context, Edr_Object *tableProperties, XmlWriter *writer) {
  if (context == nullptr || context->saveState == nullptr || writer == nullptr) return 16;
  const Wordml_Table *record = Opaque_Edr_getTable(context->saveState->document, tableProperties);
  if (record == nullptr) return 0;
  long err = exportTablePr(context, writer, &record->tablePr);
  if (err == 0) err = exportTableGrid(context, writer, &record->grid);
  return err;
}

// Opens w:tr and leaves it open for the cells; the post step of the walk closes it. A missing
// argument gives 16 and an object of another kind 8, both before anything is written.
long WordML_Export_tableRowWriter(Export_WriterContext *context, Edr_Object *row, XmlWriter *writer) {
  if (context == nullptr || context->saveState == nullptr || row == nullptr || writer == nullptr) return 16;
  Edr *document = context->saveState->document;
  if (groupTypeOf(document, row) != kGroupTableRow) return 8;
  long err = XmlWriter_startElement(writer, "w:tr");
  if (err != 0) return err;
  const Wordml_TableRow *record = Opaque_Edr_getTableRow(document, row);
  // Going on would make writeTrPr write an empty w:trPr, so a row with neither a record nor a
  // waiting change stops here, with w:tr open and no error.
  if (record == nullptr && context->pendingInsertion == nullptr && context->pendingPropertyChange == nullptr) return 0;
  // The row's own table-property exceptions (borders, margins, widths) come before its properties.
  if (record != nullptr) err = exportTablePr(nullptr, writer, &record->exceptions, "w:tblPrEx", ~kNotInExceptions);
  if (err != 0) return err;
  return writeTrPr(writer, context, record != nullptr ? &record->rowPr : nullptr);
}

// Opens w:tc and leaves it open for the cell's content. Unlike the row writer it does not check
// the group type, so the caller must pass a cell.
long WordML_Export_tableCellWriter(Export_WriterContext *context, Edr_Object *cell, XmlWriter *writer) {
  if (context == nullptr || context->saveState == nullptr || writer == nullptr) return 16;
  long err = XmlWriter_startElement(writer, "w:tc");
  if (err != 0) return err;
  const Wordml_TableCell *record = Opaque_Edr_getTableCell(context->saveState->document, cell);
  if (record == nullptr && context->pendingPropertyChange == nullptr) return 0;
  return exportTableCellPr(context, writer, record != nullptr ? &record->cellPr : nullptr);
}
