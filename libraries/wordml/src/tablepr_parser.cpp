// The parsers of the children of w:tblPr (and w:tblPrEx), w:trPr and w:tcPr: each reads one element's
// attributes into the record the parse's current table, row or cell target names.
#include "wordml/tables.h"
#include "wordml/trackchanges.h"

#include "wordml/schema.h"
#include "wordml/tablepr.h"

#include "ml_util.h"

namespace {

using wordml_ml::attr;
using wordml_ml::hasAttributes;
using wordml_ml::parentIs;
using wordml_ml::readInt;

WordmlGlobalUserData *globalOf(Drml_Parser *frame) { return wordml_ml::globalOf(frame); }

// The targets; a NULL one records 16.
template <typename T>
T *target(Drml_Parser *frame, T *Wordml_PropertyTargets::*field) {
  // The member pointer picks the table, row or cell slot, so the three lookups below share one
  // null check. A parse without global data and a slot that is not filled end the same way: the
  // error is recorded in the frame and the caller just returns.
  WordmlGlobalUserData *global = globalOf(frame);
  T *t = global != nullptr ? global->targets.*field : nullptr;
  if (t == nullptr) Drml_Parser_checkError(frame, Wordml_Err_Missing);
  return t;
}
TablePr *tableTarget(Drml_Parser *frame) { return target(frame, &Wordml_PropertyTargets::tablePr); }
TableRowPr *rowTarget(Drml_Parser *frame) { return target(frame, &Wordml_PropertyTargets::tableRowPr); }
TableCellPr *cellTarget(Drml_Parser *frame) { return target(frame, &Wordml_PropertyTargets::tableCellPr); }

// The value of a required attribute; NULL records 32000.
const char *required(Drml_Parser *frame, const char **attributes, const char *name) {
  // Only records the error; the caller still has to test for null and leave the property unset.
  const char *v = attr(attributes, name);
  if (v == nullptr) Drml_Parser_checkError(frame, Wordml_Err_Misplaced);
  return v;
}

// A border element: width and colour are kept before the style is required.
void parseBorder(Drml_Parser *frame, const char **attributes, TblBorders *b, int32_t bit) {
  // The size is kept as the plain number, in eighths of a point: 8 means one point. It also marks
  // the side as set, so an element without w:val still leaves a side that merges will copy.
  if (const char *sz = attr(attributes, "w:sz")) TblBorders_setWidth(b, bit, readInt(sz));
  if (const char *color = attr(attributes, "w:color")) {
    // The schema reader writes through signed pointers, hence the cast when the colour is stored.
    // Colour alone does not mark the side as set.
    int32_t isAuto = 0, rgb = 0;
    Schema_ParseSt_hexColor(color, &isAuto, &rgb);
    TblBorders_setColour(b, bit, isAuto, static_cast<uint32_t>(rgb));
  }
  if (const char *val = required(frame, attributes, "w:val")) TblBorders_setStyle(b, bit, Schema_ParseSt_borderStyle(val));
}

// A margin element: twips in dxa, anything else 0.
int32_t marginValue(const char **attributes) {
  const char *w = attr(attributes, "w:w");
  const char *type = attr(attributes, "w:type");
  // A missing type counts as dxa. So a width of 108 without a type is read as twips, while the
  // same width with type pct gives 0, as does an element without w:w.
  if (w == nullptr || (type != nullptr && Pal_strcmp(type, "dxa") != 0)) return 0;
  return Schema_ParseSt_signedTwipsMeasure(w);
}

// The border bit or margin kind that a side element means under its parent: under the borders parent the
// bit, under the margins parent the kind; -1 elsewhere.
struct Side {
  int32_t bit;
  // The -1 keeps a side such as insideH out of the margins: parseSide tests it before it looks at
  // the parent.
  int32_t margin;  // -1 for sides without a margin
};

void parseSide(Drml_Parser *frame, const char **attributes, const char *bordersParent, const char *marginsParent,
               Side side, bool cell) {
  // An element without attributes is ignored completely, before the target is looked up, so it
  // records no error for a missing target either.
  if (!hasAttributes(attributes)) return;
  // Names such as top and left occur both under the borders and under the margins and reach the
  // same handler. The parent element alone decides which of the two is meant.
  bool borders = parentIs(frame, bordersParent);
  bool margins = side.margin >= 0 && parentIs(frame, marginsParent);
  // Leaving before the target lookup means that a side under some other parent neither changes a
  // record nor records an error.
  if (!borders && !margins) return;
  if (cell) {
    TableCellPr *c = cellTarget(frame);
    if (c == nullptr) return;
    if (borders) {
      // Raised before the attributes are read, so the cell counts as having borders even if w:val
      // is missing. Tables get no such flag here; their merge looks at the flags of the single
      // sides.
      c->flags |= TableCellPr_Borders;
      parseBorder(frame, attributes, &c->borders, side.bit);
    } else {
      TableCellPr_setTcMar(c, marginValue(attributes), side.margin);
    }
    return;
  }
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  // Reaching the else branch implies that the parent is the margins element and that the side has
  // a valid margin kind, because of the tests above.
  if (borders) parseBorder(frame, attributes, &t->borders, side.bit);
  else TablePr_setTblCellMar(t, marginValue(attributes), side.margin);
}

// Each constant ties a side's border bit to its margin kind. Tables and cells share them; what
// differs between the two is the parent names and the target record.
constexpr Side kTop{TblBorders_Top, Table_Margin_Top}, kLeft{TblBorders_Left, Table_Margin_Left},
    kRight{TblBorders_Right, Table_Margin_Right}, kBottom{TblBorders_Bottom, Table_Margin_Bottom},
    kInsideH{TblBorders_InsideH, -1}, kInsideV{TblBorders_InsideV, -1}, kTl2br{TblBorders_Tl2br, -1},
    kTr2bl{TblBorders_Tr2bl, -1};

void tableSide(Drml_Parser *frame, const char **attributes, Side side) {
  // Parent names are given without the w: prefix, unlike the attribute names. The final false
  // selects the table target.
  parseSide(frame, attributes, "tblBorders", "tblCellMar", side, false);
}
void cellSide(Drml_Parser *frame, const char **attributes, Side side) {
  parseSide(frame, attributes, "tcBorders", "tcMar", side, true);
}

// A width or spacing: the raw number and its type.
void widthOf(const char **attributes, int32_t defaultType, int32_t *value, int32_t *type) {
  // The number is not converted, so it means nothing without its type: 5000 with type pct is
  // stored as 5000 and the code for pct. The caller chooses the type for an element that names
  // none, and a missing w:w gives 0.
  const char *w = attr(attributes, "w:w");
  const char *t = attr(attributes, "w:type");
  *value = w != nullptr ? readInt(w) : 0;
  *type = t != nullptr ? Schema_ParseSt_tableWidth(t) : defaultType;
}

uint32_t cnfStyleOf(const char **attributes) {
  // A w:val string takes precedence; without it the whole attribute list is handed over, so that
  // the bits can come from separate attributes.
  const char *val = attr(attributes, "w:val");
  return static_cast<uint32_t>(val != nullptr ? Schema_ParseSt_cnfStyle(val) : Document_getCnfStyleValue(attributes));
}

}  // namespace

// ---- Table properties ------------------------------------------------------------------------------------

void TablePr_Ml_parseShd(Drml_Parser *frame, const char **attributes) {
  // The target is fetched first, so a missing table is recorded even when there is no fill. Tables
  // keep just the fill; the pattern and its colour are read for cells alone.
  TablePr *t = tableTarget(frame);
  const char *fill = attr(attributes, "w:fill");
  if (t == nullptr || fill == nullptr) return;
  int32_t isAuto = 0, rgb = 0;
  Schema_ParseSt_hexColor(fill, &isAuto, &rgb);
  TablePr_setShade(t, isAuto, static_cast<uint32_t>(rgb));
}

void TablePr_Ml_parseJc(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  // Leaving here before the attribute is required means that a missing target records one error
  // and not two. The other parsers with a required w:val follow the same order.
  if (t == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TablePr_setJc(t, Schema_ParseSt_jc(v));
}

void TablePr_Ml_parseTblStyleRowBandSize(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TablePr_setRowBandSize(t, readInt(v));
}

void TablePr_Ml_parseTblStyleColBandSize(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TablePr_setColBandSize(t, readInt(v));
}

void TablePr_Ml_parseTblStyle(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  // Storing the id needs memory, so unlike the numeric properties this one can fail after the
  // attribute was found, and the failure is recorded in the frame.
  if (const char *v = required(frame, attributes, "w:val"))
    if (TablePr_setStyle(t, v) != 0) Drml_Parser_checkError(frame, Wordml_Err_NoMemory);
}

void TablePr_Ml_parseTblLook(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  uint32_t bits = 0;
  if (const char *v = attr(attributes, "w:val")) {
    // The value is hexadecimal without a prefix: "04A0" becomes 0x4A0. When it is present the
    // separate attributes are not read, so the two forms are never mixed.
    bits = static_cast<uint32_t>(Pal_strtol(v, nullptr, 16));
  } else {
    // The other way to write the look, with one on/off attribute per bit. An absent attribute and
    // one that is off both leave the bit clear.
    static constexpr struct {
      const char *name;
      uint32_t bit;
    } kBits[] = {{"w:firstRow", TablePr_Look_FirstRow},       {"w:lastRow", TablePr_Look_LastRow},
                 {"w:firstColumn", TablePr_Look_FirstColumn}, {"w:lastColumn", TablePr_Look_LastColumn},
                 {"w:noHBand", TablePr_Look_NoHBand},         {"w:noVBand", TablePr_Look_NoVBand}};
    for (const auto &b : kBits) {
      const char *v = attr(attributes, b.name);
      if (v != nullptr && Schema_ParseSt_onOff(v) != 0) bits |= b.bit;
    }
  }
  // Stored even when no bit is set, so an element that switches everything off still counts as set
  // and replaces an earlier look in a merge.
  TablePr_setTblLook(t, bits);
}

void TablePr_Ml_parseTblLayout(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  // The type is optional: without it the layout stays unset and no error is recorded.
  if (const char *v = attr(attributes, "w:type")) TablePr_setTblLayout(t, Schema_ParseSt_tblLayoutType(v));
}

void TablePr_Ml_parseTblInd(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  const char *w = attr(attributes, "w:w");
  if (t == nullptr || w == nullptr) return;
  const char *type = attr(attributes, "w:type");
  // A type other than dxa stores 0 and still marks the indent as set, so it replaces an earlier
  // one in a merge. A missing type counts as dxa, and without w:w nothing is stored.
  TablePr_setTblInd(t, type != nullptr && Pal_strcmp(type, "dxa") != 0 ? 0 : Schema_ParseSt_signedTwipsMeasure(w));
}

void TablePr_Ml_parseBidiVisual(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  const char *v = attr(attributes, "w:val");
  // The bare element means on. An explicit off value stores nothing and leaves the flag as it was,
  // whereas the hidden property of rows stores its 0.
  if (v == nullptr || Schema_ParseSt_onOff(v) != 0) TablePr_setBidiVisual(t, 1);
}

void TablePr_Ml_parseTblpPr(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  // Reads one attribute with the given schema reader, or gives the fallback when it is absent. No
  // attribute is required, so even a bare element sets the complete placement.
  auto code = [&](const char *name, int32_t (*parse)(const char *), int32_t fallback) {
    const char *v = attr(attributes, name);
    return v != nullptr ? parse(v) : fallback;
  };
  // The fallbacks are codes in the numbering of the reader beside them, so they must change along
  // with it. The two offsets further down fall back to 0.
  int32_t horz = code("w:horzAnchor", Schema_ParseSt_hAnchor, 3);
  int32_t vert = code("w:vertAnchor", Schema_ParseSt_vAnchor, 3);
  int32_t xSpec = code("w:tblpXSpec", Schema_ParseSt_xAlign, 5);
  int32_t ySpec = code("w:tblpYSpec", Schema_ParseSt_yAlign, 6);
  int32_t x = code("w:tblpX", Schema_ParseSt_signedTwipsMeasure, 0);
  int32_t y = code("w:tblpY", Schema_ParseSt_signedTwipsMeasure, 0);
  // The setter takes alignment and offsets before the anchors, which is not the order in which
  // they were read. All are plain integers, so the compiler would not notice a mix-up.
  TablePr_setTblpPr(t, xSpec, ySpec, x, y, horz, vert);
}

void TablePr_Ml_parseTblCellSpacing(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  int32_t value = 0, type = 0;
  // Without w:type the spacing keeps the Unset type, although the property itself counts as set
  // from here on.
  widthOf(attributes, Table_Width_Unset, &value, &type);
  TablePr_setTblCellSpacing(t, value, type);
}

void TablePr_Ml_parseTblW(Drml_Parser *frame, const char **attributes) {
  TablePr *t = tableTarget(frame);
  if (t == nullptr) return;
  int32_t value = 0, type = 0;
  widthOf(attributes, Table_Width_Unset, &value, &type);
  TablePr_setTblW(t, value, type);
}

// The eight side handlers differ only in their constant. Each serves border and margin elements
// alike, so the list of rows for the node needs one entry per element name.
void TablePr_Ml_parseTop(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kTop); }
void TablePr_Ml_parseLeft(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kLeft); }
void TablePr_Ml_parseRight(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kRight); }
void TablePr_Ml_parseBottom(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kBottom); }
void TablePr_Ml_parseInsideH(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kInsideH); }
void TablePr_Ml_parseInsideV(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kInsideV); }
void TablePr_Ml_parseTl2br(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kTl2br); }
void TablePr_Ml_parseTr2bl(Drml_Parser *frame, const char **attributes) { tableSide(frame, attributes, kTr2bl); }

// ---- Row properties --------------------------------------------------------------------------------------

void TableRowPr_Ml_parseCnfStyle(Drml_Parser *frame, const char **attributes) {
  // If no row is being read, the lookup has already recorded the error and the attributes are not
  // looked at.
  if (TableRowPr *r = rowTarget(frame)) TableRowPr_setCnfStyle(r, cnfStyleOf(attributes));
}

void TableRowPr_Ml_parseGridAfter(Drml_Parser *frame, const char **attributes) {
  TableRowPr *r = rowTarget(frame);
  if (r == nullptr) return;
  // The 1 selects gridAfter in the shared setter; the gridBefore parser passes 0.
  if (const char *v = required(frame, attributes, "w:val")) TableRowPr_setGrid(r, 1, readInt(v));
}

void TableRowPr_Ml_parseGridBefore(Drml_Parser *frame, const char **attributes) {
  TableRowPr *r = rowTarget(frame);
  if (r == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TableRowPr_setGrid(r, 0, readInt(v));
}

void TableRowPr_Ml_parseTrHeight(Drml_Parser *frame, const char **attributes) {
  TableRowPr *r = rowTarget(frame);
  if (r == nullptr) return;
  // Optional, unlike the grid counts: a height element without w:val leaves the row as it is, with
  // no error.
  if (const char *v = attr(attributes, "w:val")) TableRowPr_setHeight(r, readInt(v));
}

void TableRowPr_Ml_parseTblCellSpacing(Drml_Parser *frame, const char **attributes) {
  TableRowPr *r = rowTarget(frame);
  if (r == nullptr) return;
  int32_t value = 0, type = 0;
  // The same reading as for the table's own spacing, stored in the row record, so both levels can
  // be compared by value and type.
  widthOf(attributes, Table_Width_Unset, &value, &type);
  TableRowPr_setTblCellSpacing(r, value, type);
}

void TableRowPr_Ml_parseHidden(Drml_Parser *frame, const char **attributes) {
  TableRowPr *r = rowTarget(frame);
  if (r == nullptr) return;
  const char *v = attr(attributes, "w:val");
  // The bare element means hidden. An explicit off is stored as 0 with its flag, so a merge can
  // undo a hidden setting that came from an earlier record.
  TableRowPr_setHidden(r, v == nullptr || Schema_ParseSt_onOff(v) != 0 ? 1 : 0);
}

void TableRowPr_Ml_parseJc(Drml_Parser *frame, const char **attributes) {
  TableRowPr *r = rowTarget(frame);
  if (r == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TableRowPr_setJc(r, Schema_ParseSt_jc(v));
}

// ---- Cell properties -------------------------------------------------------------------------------------

void TableCellPr_Ml_parseCnfStyle(Drml_Parser *frame, const char **attributes) {
  if (TableCellPr *c = cellTarget(frame)) TableCellPr_setCnfStyle(c, cnfStyleOf(attributes));
}

void TableCellPr_Ml_parseGridSpan(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TableCellPr_setGridSpan(c, readInt(v));
}

void TableCellPr_Ml_parseVMerge(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  const char *v = attr(attributes, "w:val");
  // Without w:val the present code is stored again: the value does not change, but the flag goes
  // up, so the merge element counts as seen. Horizontal merging below works the same way.
  TableCellPr_setVMerge(c, v != nullptr ? Schema_ParseSt_merge(v) : c->vMerge);
}

void TableCellPr_Ml_parseHMerge(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  const char *v = attr(attributes, "w:val");
  TableCellPr_setHMerge(c, v != nullptr ? Schema_ParseSt_merge(v) : c->hMerge);
}

void TableCellPr_Ml_parseVAlign(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val")) TableCellPr_setVAlign(c, Schema_ParseSt_verticalJc(v));
}

void TableCellPr_Ml_parseShd(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  const char *val = attr(attributes, "w:val");
  int32_t pattern = val != nullptr ? Schema_ParseSt_shadingPattern(val) : 0;
  // Both colours start as automatic and stay so if their attribute is absent. All five values are
  // then stored in one call, so an earlier shade of the cell is replaced entirely and not filled
  // in.
  int32_t colourIsAuto = 1, colour = 0, fillIsAuto = 1, fill = 0;
  if (const char *v = attr(attributes, "w:color")) Schema_ParseSt_hexColor(v, &colourIsAuto, &colour);
  if (const char *v = attr(attributes, "w:fill")) Schema_ParseSt_hexColor(v, &fillIsAuto, &fill);
  TableCellPr_setShades(c, fillIsAuto, static_cast<uint32_t>(fill), colourIsAuto, static_cast<uint32_t>(colour),
                        pattern);
}

void TableCellPr_Ml_parse_TcW(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  int32_t value = 0, type = 0;
  // A cell width without a type counts as dxa, while table widths and spacings without one stay
  // Unset.
  widthOf(attributes, Table_Width_Dxa, &value, &type);
  TableCellPr_setTcW(c, value, type);
}

// The cell versions of the side handlers use the same constants as the table ones, but look for
// tcBorders and tcMar as parents and write to the cell target.
void TableCellPr_Ml_parseTop(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kTop); }
void TableCellPr_Ml_parseLeft(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kLeft); }
void TableCellPr_Ml_parseRight(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kRight); }
void TableCellPr_Ml_parseBottom(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kBottom); }
void TableCellPr_Ml_parseInsideH(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kInsideH); }
void TableCellPr_Ml_parseInsideV(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kInsideV); }
void TableCellPr_Ml_parseTl2br(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kTl2br); }
void TableCellPr_Ml_parseTr2bl(Drml_Parser *frame, const char **attributes) { cellSide(frame, attributes, kTr2bl); }

void TableCellPr_Ml_parseTextDirection(Drml_Parser *frame, const char **attributes) {
  TableCellPr *c = cellTarget(frame);
  if (c == nullptr) return;
  if (const char *v = required(frame, attributes, "w:val"))
    TableCellPr_setTextDirection(c, Schema_ParseSt_textDirection(v));
}

// ---- Nodes -----------------------------------------------------------------------------------------------

namespace {

using wordml_ml::Row;
// Short name for the main namespace of WordprocessingML, under which every row of the three lists
// below is registered.
constexpr uint32_t W = Ooxml_Ns_WordMain;

}  // namespace

long Wpml_Parser_Tables_tblPr_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *global) {
  // Tested first because the next statement takes the address of an element in nodes. The other
  // pointers are passed on as they are.
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  Drml_Parser_TableNode *document = &nodes[Wordml_Slot_Document];
  // The list is built on each call because its last entry holds a node address known only at run
  // time. Containers such as tblBorders have no handler; their children look at the parent's name
  // instead. The change-tracking entry pairs its start and end functions with the Document node.
  const Row rows[] = {
      {W, "shd", TablePr_Ml_parseShd, nullptr, nullptr},
      {W, "jc", TablePr_Ml_parseJc, nullptr, nullptr},
      {W, "tblStyleRowBandSize", TablePr_Ml_parseTblStyleRowBandSize, nullptr, nullptr},
      {W, "tblStyle", TablePr_Ml_parseTblStyle, nullptr, nullptr},
      {W, "tblLook", TablePr_Ml_parseTblLook, nullptr, nullptr},
      {W, "tblLayout", TablePr_Ml_parseTblLayout, nullptr, nullptr},
      {W, "tblStyleColBandSize", TablePr_Ml_parseTblStyleColBandSize, nullptr, nullptr},
      {W, "tblInd", TablePr_Ml_parseTblInd, nullptr, nullptr},
      {W, "bidiVisual", TablePr_Ml_parseBidiVisual, nullptr, nullptr},
      {W, "tblpPr", TablePr_Ml_parseTblpPr, nullptr, nullptr},
      {W, "tblCellSpacing", TablePr_Ml_parseTblCellSpacing, nullptr, nullptr},
      {W, "tblCellMar", nullptr, nullptr, nullptr},
      {W, "tblBorders", nullptr, nullptr, nullptr},
      {W, "tblW", TablePr_Ml_parseTblW, nullptr, nullptr},
      {W, "top", TablePr_Ml_parseTop, nullptr, nullptr},
      {W, "left", TablePr_Ml_parseLeft, nullptr, nullptr},
      {W, "right", TablePr_Ml_parseRight, nullptr, nullptr},
      {W, "bottom", TablePr_Ml_parseBottom, nullptr, nullptr},
      {W, "insideH", TablePr_Ml_parseInsideH, nullptr, nullptr},
      {W, "insideV", TablePr_Ml_parseInsideV, nullptr, nullptr},
      {W, "tl2br", TablePr_Ml_parseTl2br, nullptr, nullptr},
      {W, "tr2bl", TablePr_Ml_parseTr2bl, nullptr, nullptr},
      {W, "tblPr", nullptr, nullptr, nullptr},
      {W, "tblPrChange", Document_tblPrChange, Document_tblPrChangeEnd, document},
  };
  // Adding or dropping an element without adjusting the constant stops the build here. The list
  // holds 24 rows, eight of them sides.
  static_assert(sizeof(rows) / sizeof(rows[0]) == Wpml_TblPrRowCount);
  // The row cursor belongs to the caller and is passed by address, and the result goes back
  // unchanged, so errors from filling the node reach the caller.
  return wordml_ml::fillNode(global, &nodes[Wordml_Slot_TablePr], rowCursor, rows, Wpml_TblPrRowCount,
                             Wordml_getHooks()->documentScratchSize);
}

long Wpml_Parser_Tables_trPr_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                    WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  Drml_Parser_TableNode *document = &nodes[Wordml_Slot_Document];
  // Three kinds of change need the Document node here: altered row properties, and the ins and del
  // marks. The table and cell lists have only the first kind.
  const Row rows[] = {
      {W, "cnfStyle", TableRowPr_Ml_parseCnfStyle, nullptr, nullptr},
      {W, "gridAfter", TableRowPr_Ml_parseGridAfter, nullptr, nullptr},
      {W, "gridBefore", TableRowPr_Ml_parseGridBefore, nullptr, nullptr},
      {W, "trHeight", TableRowPr_Ml_parseTrHeight, nullptr, nullptr},
      {W, "tblCellSpacing", TableRowPr_Ml_parseTblCellSpacing, nullptr, nullptr},
      {W, "hidden", TableRowPr_Ml_parseHidden, nullptr, nullptr},
      {W, "jc", TableRowPr_Ml_parseJc, nullptr, nullptr},
      {W, "trPr", nullptr, nullptr, nullptr},
      {W, "trPrChange", Document_trPrChange, Document_trPrChangeEnd, document},
      // An inserted or deleted row.
      {W, "ins", Document_ins, Document_insEnd, document},
      {W, "del", Document_del, Document_delEnd, document},
  };
  // 11 rows must match the constant; it is also the number passed to fillNode, so list and count
  // cannot drift apart.
  static_assert(sizeof(rows) / sizeof(rows[0]) == Wpml_TrPrRowCount);
  return wordml_ml::fillNode(global, &nodes[Wordml_Slot_TableRowPr], rowCursor, rows, Wpml_TrPrRowCount,
                             Wordml_getHooks()->documentScratchSize);
}

long Wpml_Parser_Tables_tcPr_create(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                    WordmlGlobalUserData *global) {
  if (nodes == nullptr) return Wordml_Err_BadArgument;
  Drml_Parser_TableNode *document = &nodes[Wordml_Slot_Document];
  // The side names are the same as in the table list but lead to the cell handlers. Which of the
  // two runs depends on the node the rows are registered for, and this list fills only the slot
  // for cell properties.
  const Row rows[] = {
      {W, "cnfStyle", TableCellPr_Ml_parseCnfStyle, nullptr, nullptr},
      {W, "gridSpan", TableCellPr_Ml_parseGridSpan, nullptr, nullptr},
      {W, "vMerge", TableCellPr_Ml_parseVMerge, nullptr, nullptr},
      {W, "hMerge", TableCellPr_Ml_parseHMerge, nullptr, nullptr},
      {W, "vAlign", TableCellPr_Ml_parseVAlign, nullptr, nullptr},
      {W, "shd", TableCellPr_Ml_parseShd, nullptr, nullptr},
      {W, "tcW", TableCellPr_Ml_parse_TcW, nullptr, nullptr},
      {W, "tcBorders", nullptr, nullptr, nullptr},
      {W, "tcMar", nullptr, nullptr, nullptr},
      {W, "top", TableCellPr_Ml_parseTop, nullptr, nullptr},
      {W, "left", TableCellPr_Ml_parseLeft, nullptr, nullptr},
      {W, "right", TableCellPr_Ml_parseRight, nullptr, nullptr},
      {W, "bottom", TableCellPr_Ml_parseBottom, nullptr, nullptr},
      {W, "insideH", TableCellPr_Ml_parseInsideH, nullptr, nullptr},
      {W, "insideV", TableCellPr_Ml_parseInsideV, nullptr, nullptr},
      {W, "tl2br", TableCellPr_Ml_parseTl2br, nullptr, nullptr},
      {W, "tr2bl", TableCellPr_Ml_parseTr2bl, nullptr, nullptr},
      {W, "textDirection", TableCellPr_Ml_parseTextDirection, nullptr, nullptr},
      {W, "tcPr", nullptr, nullptr, nullptr},
      {W, "tcPrChange", Document_tcPrChange, Document_tcPrChangeEnd, document},
  };
  // 20 rows: the eight sides, three containers without a handler, eight single properties and the
  // change-tracking entry.
  static_assert(sizeof(rows) / sizeof(rows[0]) == Wpml_TcPrRowCount);
  return wordml_ml::fillNode(global, &nodes[Wordml_Slot_TableCellPr], rowCursor, rows, Wpml_TcPrRowCount,
                             Wordml_getHooks()->documentScratchSize);
}
