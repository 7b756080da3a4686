// Table cells in drawings: the style sheet that shows the table's groups as a table, the anchors of rows,
// a cell's DrawingML properties turned into table-cell properties at its end, border lines into the border
// properties of a side, and the fix-up of every cell at the table's end (the height of cells spanning rows
// and the parts of the table's style by the cell's place in the table).
#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_table.h"
#include "drawingml/drml_tablestyles.h"
#include "drml_frames.h"

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/arraylist.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

#include <initializer_list>
#include <iterator>

using namespace drml;

namespace {

// English Metric Units, the lengths of DrawingML, go 914400 to the inch and 12700 to the point.
constexpr int32_t kEmuPerInch = 914400;
constexpr int32_t kFixupCapacity = 10;
// The padding of table cells: 6 points left and right, 3 points on top, in 16.16 inches.
constexpr int32_t kCellPaddingSide = 5461;
// Three points are 3/72 inch, which is 2730.67 units of 1/65536 inch, cut to 2730; six points give
// 5461 in the same way.
constexpr int32_t kCellPaddingTop = 2730;

// Turns EMU into 16.16 inches: 914400 becomes 65536, and 457200 becomes 32768. Every anchor, width
// and height in this file goes through here before it is put into a rule, while the fields of the
// table and its fix-ups stay in EMU.
int32_t emuToEdr(int32_t emu) { return FixedMath_divRounded(emu, kEmuPerInch); }

long putLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, id, length);
  return put(rule, property, false);
}

// The border properties of each side: reference, width, colour and style.
struct SideProperties {
  int32_t reference, width, colour, style;
};
// Indexed by side: top, left, right, bottom, then the two diagonals. The same index picks the line
// in a borderRules array, and styleFixup fills such an array by the Drml_TableStyle_Border
// constants, so the order here has to agree with the values of those constants.
constexpr SideProperties kSides[6] = {
    {Edr_Style_PropertyType_BorderTopLnRef, Edr_Style_PropertyType_BorderTopWidth,
     Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyType_BorderTopStyle},
    {Edr_Style_PropertyType_BorderLeftLnRef, Edr_Style_PropertyType_BorderLeftWidth,
     Edr_Style_PropertyType_BorderLeftColor, Edr_Style_PropertyType_BorderLeftStyle},
    {Edr_Style_PropertyType_BorderRightLnRef, Edr_Style_PropertyType_BorderRightWidth,
     Edr_Style_PropertyType_BorderRightColor, Edr_Style_PropertyType_BorderRightStyle},
    {Edr_Style_PropertyType_BorderBottomLnRef, Edr_Style_PropertyType_BorderBottomWidth,
     Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderBottomStyle},
    {Edr_Style_PropertyType_WenaxBorderTl2brLnRef, Edr_Style_PropertyType_WenaxBorderTl2brWidth,
     Edr_Style_PropertyType_WenaxBorderTl2brColor, Edr_Style_PropertyType_WenaxBorderTl2brStyle},
    {Edr_Style_PropertyType_WenaxBorderTr2blLnRef, Edr_Style_PropertyType_WenaxBorderTr2blWidth,
     Edr_Style_PropertyType_WenaxBorderTr2blColor, Edr_Style_PropertyType_WenaxBorderTr2blStyle},
};

// The border style of a line's dash number.
uint16_t borderStyleOf(const Edr_StyleRule *line) {
  // Eleven dash numbers fold into three border styles, so different dashes can look the same: 1
  // and 3 both become dashed, 2 and 10 both become dotted.
  static constexpr uint16_t kDashes[] = {
      Edr_Style_PropertyValue_Solid,  Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dotted,
      Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dotted, Edr_Style_PropertyValue_Dotted,
      Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dashed,
      Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dotted};
  const Edr_Style_Property *dash = Edr_StyleRule_getProperty(line, Edr_Style_PropertyType_Drawing_lineDashing);
  // A missing dash, one that is not a number, or one outside 0 to 10 gives a solid line. The range
  // test also keeps the index below inside the array.
  if (dash == nullptr || dash->value != Edr_Style_PropertyValue_Kind_Number || dash->data.number < 0 ||
      dash->data.number >= static_cast<int32_t>(std::size(kDashes)))
    return Edr_Style_PropertyValue_Solid;
  return kDashes[dash->data.number];
}

// Returns 0 both for a stored 0 and for a property that is missing or of another kind, so callers
// have to look at *found to tell these apart.
int32_t numberIn(const Edr_StyleRule *rule, int32_t id, bool *found) {
  const Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, id);
  *found = p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Number;
  return *found ? p->data.number : 0;
}

// The first fill colour of the rule becomes its background; a second one gives way to it.
void fillToBackground(Edr_StyleRule *rule) {
  Edr_Style_Property *fill = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_fillColor);
  if (fill == nullptr) return;
  // The property is renamed in place, so its value carries over whatever its kind. This has to
  // come before the removal below, which would otherwise take this fill as well.
  fill->id = Edr_Style_PropertyType_BackgroundColor;
  Edr_StyleRule_removeProperty(rule, Edr_Style_PropertyType_Drawing_fillColor, nullptr);
}

// The vertical alignment of a text anchor.
uint16_t verticalAlignOf(int32_t anchor) {
  // Numbers not listed, such as 0, 3, 6 and 8 or a negative one, fall to the top.
  switch (anchor) {
    case 1:
    case 4:
      return Edr_Style_PropertyValue_Middle;
    case 2:
    case 5:
    case 7:
    case 9:
      return Edr_Style_PropertyValue_Bottom;
    default:
      return Edr_Style_PropertyValue_Top;
  }
}

// Element destructor of the fix-up lists. It gives back the handle that Drml_TableStyles_tcEnd
// claimed for the cell; the element's own memory is part of the list and is not freed here.
void destroyFixup(void *element) {
  auto *fixup = static_cast<Drml_TableFixup *>(element);
  Edr_Obj_releaseHandle(fixup->document, fixup->cell);
  fixup->cell = nullptr;
}

// The fix-up list of a row, with the lists of every row before it, made where missing.
long fixupListAt(Drml_Table *table, int32_t row, ArrayListStruct **list) {
  *list = nullptr;
  // Fills up with null entries until the index exists: asking for row 2 of an empty list adds
  // entries 0, 1 and 2. Only the row asked for gets a real list below, so an entry stays null
  // while no cell's span ends on that row.
  while (ArrayListPtr_size(table->fixups) <= row) {
    long err = ArrayListPtr_add(table->fixups, nullptr);
    if (err != 0) return err;
  }
  void *item = nullptr;
  ArrayListPtr_get(table->fixups, row, &item);
  if (item == nullptr) {
    ArrayListStruct *made = nullptr;
    long err = ArrayListStruct_create(kFixupCapacity, kFixupCapacity, sizeof(Drml_TableFixup), destroyFixup, &made);
    if (err != 0) return err;
    // From here table->fixups holds the list, and the caller only borrows the pointer it gets
    // back.
    ArrayListPtr_set(table->fixups, row, made);
    item = made;
  }
  *list = static_cast<ArrayListStruct *>(item);
  return 0;
}

// Merges source into *target, made when absent; an absent or empty source changes nothing.
long mergeInto(Edr_StyleRule **target, const Edr_StyleRule *source) {
  if (Edr_StyleRule_isEmpty(source)) return 0;
  if (*target == nullptr) {
    long err = Edr_StyleRule_create(target);
    if (err != 0) return err;
  }
  // Where both rules name a property the source wins, so the order of calls decides precedence:
  // whatever is merged later lies on top.
  return Edr_StyleRule_mergeRule(*target, source, 0, nullptr);
}

// Borders go index to index here, unlike in mergeWholeTable, which picks them by the cell's place.
// After an error the rules merged so far stay in the part, and finalisePart frees them.
long mergePart(Drml_TableStylePart &into, const Drml_TableStylePart *part) {
  if (part == nullptr) return 0;
  long err = mergeInto(&into.cellRule, part->cellRule);
  if (err == 0) err = mergeInto(&into.textRule, part->textRule);
  for (int32_t j = 0; j < Drml_TableStyle_BorderCount && err == 0; j++)
    err = mergeInto(&into.borderRules[j], part->borderRules[j]);
  return err;
}

// The part owns its rules. Resetting it afterwards leaves no pointer to a destroyed rule behind.
void finalisePart(Drml_TableStylePart &part) {
  Edr_StyleRule_destroy(part.cellRule);
  Edr_StyleRule_destroy(part.textRule);
  for (Edr_StyleRule *rule : part.borderRules) Edr_StyleRule_destroy(rule);
  part = Drml_TableStylePart{};
}

// The whole table's part: its cell and text rules, and the borders that fall on the cell by its place.
long mergeWholeTable(Drml_TableStylePart &into, const Drml_TableStylePart *whole, int32_t r, int32_t c, int32_t rows,
                     int32_t columns) {
  // The whole table's outer borders belong only to cells on its edge, and the inside lines serve
  // the sides between cells. In a table of 3 rows and 4 columns, the cell at row 1, column 3 takes
  // its right border from the style's right, its left from InsideV, and its top and bottom from
  // InsideH. The parts merged after this one can still override each of these.
  if (whole == nullptr) return 0;
  long err = mergeInto(&into.cellRule, whole->cellRule);
  if (err == 0) err = mergeInto(&into.textRule, whole->textRule);
  // err is captured by reference, so after the first failure the remaining calls do nothing and
  // that error is what gets returned.
  auto border = [&](int32_t from, int32_t to) {
    if (err == 0) err = mergeInto(&into.borderRules[to], whole->borderRules[from]);
  };
  if (c == 0) {
    border(Drml_TableStyle_BorderLeft, Drml_TableStyle_BorderLeft);
    border(Drml_TableStyle_BorderInsideV, Drml_TableStyle_BorderRight);
  } else if (c == columns - 1) {
    border(Drml_TableStyle_BorderRight, Drml_TableStyle_BorderRight);
    border(Drml_TableStyle_BorderInsideV, Drml_TableStyle_BorderLeft);
  } else {
    border(Drml_TableStyle_BorderInsideV, Drml_TableStyle_BorderLeft);
    border(Drml_TableStyle_BorderInsideV, Drml_TableStyle_BorderRight);
  }
  if (r == 0) {
    border(Drml_TableStyle_BorderTop, Drml_TableStyle_BorderTop);
    border(Drml_TableStyle_BorderInsideH, Drml_TableStyle_BorderBottom);
  } else if (r == rows - 1) {
    border(Drml_TableStyle_BorderBottom, Drml_TableStyle_BorderBottom);
    border(Drml_TableStyle_BorderInsideH, Drml_TableStyle_BorderTop);
  } else {
    border(Drml_TableStyle_BorderInsideH, Drml_TableStyle_BorderTop);
    border(Drml_TableStyle_BorderInsideH, Drml_TableStyle_BorderBottom);
  }
  border(Drml_TableStyle_BorderTl2br, Drml_TableStyle_BorderTl2br);
  border(Drml_TableStyle_BorderTr2bl, Drml_TableStyle_BorderTr2bl);
  return err;
}

// A cell spanning rows reaches down to the bottom of the row its span ends on.
long fixHeight(const Drml_Table *table, const Drml_TableFixup &fixup) {
  // A cell within one row keeps the height it has.
  if (fixup.rowSpan == 1) return 0;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupAttrStyleRule(fixup.document, fixup.cell, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err != 0) return err;
  // table->y has to be the bottom edge of the row whose fix-ups are being worked on, while fixup.y
  // is the cell's top as recorded at its end. With a top of 914400 and table->y at 2743200 the
  // height is 1828800 EMU, or 131072 in 16.16 inches. The difference is taken in 64 bits so that
  // the subtraction cannot overflow.
  int32_t height = emuToEdr(static_cast<int32_t>(int64_t{table->y} - fixup.y));
  // An anchor size already there keeps its width and only its second number, the height, is
  // replaced. Otherwise a new one is made from the recorded width and the height.
  Edr_Style_Property *size = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize);
  if (size != nullptr && size->value == Edr_Style_PropertyValue_Kind_PositionedOrigins)
    size->data.position[1] = height;
  else
    err = putPosition(rule, Edr_Style_PropertyType_Drawing_ClientAnchorSize, emuToEdr(fixup.width), height, false);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  // The rule is destroyed here only on the paths that fail before this call; once passed on, it is
  // no longer touched. The other functions that rewrite a cell's or run's rule follow the same
  // pattern.
  return Edr_Obj_setGroupAttrStyleRule(fixup.document, fixup.cell, rule);
}

// Calls fn for each run group of the cell's text body: of its first paragraph only, or of every paragraph.
template <class Fn>
long eachRun(Edr *document, Edr_Object *cell, bool firstParagraphOnly, Fn fn) {
  // Walks body, paragraphs and runs through handles, each of which has to be released. Children
  // that are not groups are skipped, so the first paragraph means the first group in the body. A
  // cell without a text body is no error and calls fn not once. An error from fn ends the walk and
  // is returned, and runs already handled keep their changes.
  Edr_Object *body = nullptr;
  long err = Drml_Common_findTxBodySubGroup(document, cell, 0, &body);
  if (err != 0 || body == nullptr) return err;
  Edr_Object *paragraph = nullptr;
  err = Edr_Obj_getFirstChild(document, body, &paragraph);
  while (err == 0 && paragraph != nullptr) {
    if (Edr_Obj_isGroup(document, paragraph)) {
      Edr_Object *run = nullptr;
      err = Edr_Obj_getFirstChild(document, paragraph, &run);
      while (err == 0 && run != nullptr) {
        if (Edr_Obj_isGroup(document, run)) err = fn(run);
        Edr_Object *next = nullptr;
        // The next sibling is fetched through the current run after fn has worked on it, and
        // before its handle is released. So fn may change the run's rules but must leave the run
        // in its place.
        if (err == 0) err = Edr_Obj_getNextSibling(document, run, &next);
        Edr_Obj_releaseHandle(document, run);
        run = next;
      }
      Edr_Obj_releaseHandle(document, run);
      if (firstParagraphOnly) break;
    }
    Edr_Object *next = nullptr;
    if (err == 0) err = Edr_Obj_getNextSibling(document, paragraph, &next);
    Edr_Obj_releaseHandle(document, paragraph);
    paragraph = next;
  }
  // After the break above, the first paragraph is still held and is released here. When the loop
  // runs out, the handle is already null.
  Edr_Obj_releaseHandle(document, paragraph);
  Edr_Obj_releaseHandle(document, body);
  return err;
}

// Without a style the first paragraph's text takes the theme's text colour where it names none.
long colourFirstParagraph(Edr *document, Edr_Object *cell) {
  return eachRun(document, cell, true, [document](Edr_Object *run) {
    Edr_StyleRule *rule = nullptr;
    long err = Edr_Obj_getGroupInlineStyleRule(document, run, &rule);
    if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
    if (err != 0) return err;
    // A run that names its own colour is left as it is; only the rule fetched for looking is
    // dropped.
    if (Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Color) != nullptr) {
      Edr_StyleRule_destroy(rule);
      // The L matters: all returns of the lambda must have the same type for it to be deduced, and
      // err is a long.
      return 0L;
    }
    Edr_Style_Property colour;
    Edr_Style_initialiseProperty(&colour);
    Edr_Style_setPropertyColorIndex(&colour, Edr_Style_PropertyType_Color, Drml_Color_SchemeTx1, Drml_Color_IndexFlag);
    err = put(rule, colour, false);
    if (err != 0) {
      Edr_StyleRule_destroy(rule);
      return err;
    }
    return Edr_Obj_setGroupInlineStyleRule(document, run, rule);
  });
}

// The style's text under each run's own text properties.
long styleRuns(Edr *document, Edr_Object *cell, const Edr_StyleRule *text) {
  return eachRun(document, cell, false, [document, text](Edr_Object *run) {
    Edr_StyleRule *own = nullptr;
    long err = Edr_Obj_getGroupInlineStyleRule(document, run, &own);
    if (err != 0 || own == nullptr) return err;
    Edr_StyleRule *merged = nullptr;
    // Starts from the run's own rule, lays the style's text over it, then lays the run's own
    // properties on top again. With a red run and a style of blue and bold, the copy is red, then
    // blue and bold, and at the end red and bold.
    err = Edr_StyleRule_copy(&merged, own);
    if (err == 0) err = Edr_StyleRule_mergeRule(merged, text, 0, nullptr);
    if (err == 0) err = Edr_StyleRule_mergeRule(merged, own, 0, nullptr);
    Edr_StyleRule_destroy(own);
    if (err != 0) {
      Edr_StyleRule_destroy(merged);
      return err;
    }
    return Edr_Obj_setGroupInlineStyleRule(document, run, merged);
  });
}

// The style's cell properties under the cell's own, keeping the style's fill flags with the cell's own fill.
long styleCell(Edr *document, Edr_Object *cell, const Edr_StyleRule *style) {
  Edr_StyleRule *own = nullptr;
  long err = Edr_Obj_getGroupInlineStyleRule(document, cell, &own);
  if (err != 0 || own == nullptr) return err;
  Edr_StyleRule *merged = nullptr;
  err = Edr_StyleRule_copy(&merged, own);
  if (err == 0) err = Edr_StyleRule_mergeRule(merged, style, 0, nullptr);
  bool styled = false, given = false;
  int32_t flags = 0, ownFlags = 0;
  if (err == 0) {
    // Read between the two merges on purpose. At this point merged holds the style's fill flags,
    // or the cell's own where the style has none; the merge of the cell's own rule below would
    // overwrite them.
    flags = numberIn(merged, Edr_Style_PropertyType_Drawing_fNoFillHitTest, &styled);
    ownFlags = numberIn(own, Edr_Style_PropertyType_Drawing_fNoFillHitTest, &given);
    err = Edr_StyleRule_mergeRule(merged, own, 0, nullptr);
  }
  // The flags saved above go back in, with the Filled bit added if the cell's own flags have it.
  // Other bits that only the cell's own flags carry are dropped when the style has flags too,
  // while a cell with a fill of its own still counts as filled.
  if (err == 0 && styled)
    err = putNumber(merged, Edr_Style_PropertyType_Drawing_fNoFillHitTest,
                    flags | (ownFlags & static_cast<int32_t>(Drml_FillFlag_Filled)), true);
  Edr_StyleRule_destroy(own);
  if (err != 0) {
    Edr_StyleRule_destroy(merged);
    return err;
  }
  return Edr_Obj_setGroupInlineStyleRule(document, cell, merged);
}

// One side's border of the style into the cell's inline rule, after the cell's own.
long styleBorder(Edr *document, Edr_Object *cell, int32_t side, Edr_StyleRule *const *borders) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_getGroupInlineStyleRule(document, cell, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  // An error while converting drops the fetched rule, so the cell keeps the inline rule it had.
  if (err == 0) err = Drml_TableStyles_convertLine(rule, side, borders);
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return Edr_Obj_setGroupInlineStyleRule(document, cell, rule);
}

// Gathers the style's parts for one cell in acc, from the most general to the most specific, and
// then writes the result to the cell and its runs. The cell's place is that of its starting row
// and column, also when it spans more. The last row is found from the number of row heights, so
// these must be complete before this runs.
long styleFixup(const Drml_Table *table, const Drml_TableFixup &f) {
  const Drml_TableStyle *style = table->style;
  int32_t rows = ArrayListStruct_size(table->rowHeights), columns = ArrayListStruct_size(table->columnWidths);
  int32_t r = f.row, c = f.column;
  Drml_TableStylePart acc{};
  long err = mergeWholeTable(acc, style->parts[Drml_TableStyle_WholeTbl], r, c, rows, columns);
  // With a first row, banding starts below it: for firstRow 1, row 0 gives 0^1 = 1 and takes
  // Band2H, row 1 gives 0 and takes Band1H, and row 2 takes Band2H again. Without one, row 0
  // starts with Band1H. The flag has to be exactly 0 or 1, as with any other value the result
  // would never be 1.
  if (err == 0 && table->bandRow != 0)
    err = mergePart(acc,
                    style->parts[((r % 2) ^ table->firstRow) == 1 ? Drml_TableStyle_Band2H : Drml_TableStyle_Band1H]);
  if (err == 0 && table->bandCol != 0)
    err = mergePart(acc,
                    style->parts[((c % 2) ^ table->firstCol) == 1 ? Drml_TableStyle_Band2V : Drml_TableStyle_Band1V]);
  // In a table of one column with both flags set, only the first column's part applies. Rows
  // differ: the two tests below are independent, so a single row takes both parts, the last row's
  // on top.
  if (err == 0 && table->firstCol != 0 && c == 0)
    err = mergePart(acc, style->parts[Drml_TableStyle_FirstCol]);
  else if (err == 0 && table->lastCol != 0 && c == columns - 1)
    err = mergePart(acc, style->parts[Drml_TableStyle_LastCol]);
  if (err == 0 && table->firstRow != 0 && r == 0) err = mergePart(acc, style->parts[Drml_TableStyle_FirstRow]);
  if (err == 0 && table->lastRow != 0 && r == rows - 1) err = mergePart(acc, style->parts[Drml_TableStyle_LastRow]);
  if (err == 0) {
    // Zero means no corner, so none of the four corner indices may be 0. A corner counts only when
    // both its row flag and its column flag are set, and the first match wins: a single cell with
    // all four flags is the north-west one.
    int32_t corner = 0;
    if (table->firstRow != 0 && table->firstCol != 0 && r == 0 && c == 0)
      corner = Drml_TableStyle_NwCell;
    else if (table->firstRow != 0 && table->lastCol != 0 && r == 0 && c == columns - 1)
      corner = Drml_TableStyle_NeCell;
    else if (table->lastRow != 0 && table->firstCol != 0 && r == rows - 1 && c == 0)
      corner = Drml_TableStyle_SwCell;
    else if (table->lastRow != 0 && table->lastCol != 0 && r == rows - 1 && c == columns - 1)
      corner = Drml_TableStyle_SeCell;
    if (corner != 0) err = mergePart(acc, style->parts[corner]);
  }
  // Writing to the cell starts only here, so a failure while merging the parts leaves the document
  // unchanged.
  if (err == 0) err = fixHeight(table, f);
  if (err == 0 && !Edr_StyleRule_isEmpty(acc.cellRule)) err = styleCell(f.document, f.cell, acc.cellRule);
  if (err == 0 && !Edr_StyleRule_isEmpty(acc.textRule)) err = styleRuns(f.document, f.cell, acc.textRule);
  for (int32_t side = 0; side < 6 && err == 0; side++)
    if (!Edr_StyleRule_isEmpty(acc.borderRules[side])) err = styleBorder(f.document, f.cell, side, acc.borderRules);
  // There is no early return above, so the gathered rules are freed after success and failure
  // alike.
  finalisePart(acc);
  return err;
}

long addTypedRule(Edr *document, Edr_StyleSheet *sheet, const char *type,
                  std::initializer_list<Edr_Style_Property> properties) {
  uint32_t atom = 0;
  long err = Edr_Dict_addCharString(document, type, &atom);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  // Each step is skipped once one has failed, so the single destroy at the end serves all paths.
  if (err == 0) err = Edr_StyleRule_setTypeSelector(rule, atom);
  for (const Edr_Style_Property &p : properties)
    if (err == 0) err = Edr_StyleRule_addProperty(rule, &p);
  if (err == 0) err = Edr_StyleSheet_addRule(sheet, &rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

Edr_Style_Property valueProperty(int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return p;
}

Edr_Style_Property lengthProperty(int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return p;
}

}  // namespace

long Drml_Table_createStylesheet(Drml_Table *table) {
  if (table == nullptr || table->document == nullptr) return kErrNullArgument;
  Edr *document = table->document;
  if (!Edr_hasStringDictionary(document)) {
    // The names are separated by null characters. The last explicit one and the literal's own
    // terminator together form an empty name that ends the list.
    Ustrdict *names = Ustrdict_create("table\0tableCell\0tableRow\0tableRowGroup\0");
    if (names == nullptr) return kErrNoMemory;
    long err = Edr_setStringDictionary(document, names);
    if (err != 0) {
      // The dictionary was not taken by the document, so it is still ours to destroy.
      Ustrdict_destroy(names);
      return err;
    }
  }
  Edr_StyleSheet *sheet = nullptr;
  long err = Edr_getStyleSheet(document, nullptr, &sheet);
  if (err == 0 && sheet == nullptr) {
    err = Edr_StyleSheet_create(document, Edr_StyleSheet_Origin_Author, &sheet);
    if (err == 0) {
      // A sheet made here needs two references: one for the document and one for this function,
      // which gives its own back at the end, just as it does for a sheet that was already there.
      Edr_StyleSheet_createReference(sheet);
      err = Edr_addStyleSheet(document, sheet);
    }
  }
  uint32_t atom = 0;
  if (err == 0) err = Edr_Dict_addCharString(document, "table", &atom);
  Edr_StyleRule *existing = nullptr;
  if (err == 0) err = Edr_StyleSheet_findRuleBySelector(document, atom, &existing);
  // The rule for "table" stands for all four, so calling this again for the same document adds no
  // duplicates.
  if (err == 0 && existing == nullptr) {
    err =
        addTypedRule(document, sheet, "table",
                     {valueProperty(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Table),
                      valueProperty(Edr_Style_PropertyType_TableLayout, Edr_Style_PropertyValue_WenaxWordTableLayout)});
    if (err == 0)
      err = addTypedRule(document, sheet, "tableCell",
                         {valueProperty(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell),
                          lengthProperty(Edr_Style_PropertyType_PaddingLeft, kCellPaddingSide),
                          lengthProperty(Edr_Style_PropertyType_PaddingRight, kCellPaddingSide),
                          lengthProperty(Edr_Style_PropertyType_PaddingTop, kCellPaddingTop),
                          lengthProperty(Edr_Style_PropertyType_PaddingBottom, 0)});
    if (err == 0)
      err = addTypedRule(document, sheet, "tableRow",
                         {valueProperty(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableRow)});
    if (err == 0)
      err = addTypedRule(document, sheet, "tableRowGroup",
                         {valueProperty(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableRowGroup)});
  }
  Edr_StyleRule_destroy(existing);
  if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
  return err;
}

// Gives the row the table's current place, width and row height as anchors. They last only until
// Drml_TableStyles_trEnd takes them off again, so the table's position and row height have to be
// set before this call.
long Drml_TableStyles_New_trStart(Drml_Table *table, Drml_ShapeRecord *row) {
  if (table == nullptr || row == nullptr) return kErrNullArgument;
  long err = putPosition(row->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                         emuToEdr(table->tableWidth), emuToEdr(table->rowHeight), false);
  if (err == 0)
    err = putPosition(row->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, emuToEdr(table->x),
                      emuToEdr(table->y), false);
  return err;
}

long Drml_TableStyles_trEnd(Drml_Table *, Drml_ShapeRecord *row) {
  if (row == nullptr) return 0;
  Edr_StyleRule_removeProperty(row->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorSize, nullptr);
  Edr_StyleRule_removeProperty(row->attributeRule, Edr_Style_PropertyType_Drawing_ClientAnchorPos, nullptr);
  return 0;
}

// First files a fix-up for later, then turns the cell's properties into those of a table cell. The
// fix-up copies the position, row, column and spans out of the table, because these fields move on
// with the following cells.
long Drml_TableStyles_tcEnd(Drml_Table *table, Drml_CellRecord *cell, int32_t width) {
  if (table == nullptr || cell == nullptr) return kErrNullArgument;
  Drml_ShapeRecord &shape = cell->shape;
  Edr *document = shape.document;
  // Filed under the row on which the span ends, where the heights it spans are all known.
  ArrayListStruct *list = nullptr;
  // A cell in row 2 with a span of 3 is filed under row 4, and one with a span of 1 under its own
  // row. The sum is made in 64 bits so that a large span cannot overflow it.
  int64_t last = int64_t{table->row} + table->rowSpan - 1;
  long err = fixupListAt(table, static_cast<int32_t>(last < INT32_MAX ? last : INT32_MAX), &list);
  if (err != 0) return err;
  Edr_Object *held = nullptr;
  // The fix-up needs the cell after this call, so it claims a handle of its own. The list's
  // destructor releases it, or the branch below when no slot can be had.
  err = Edr_Obj_claimHandle(document, shape.group, &held);
  if (err != 0) return err;
  void *slot = nullptr;
  // The slot must be filled at once, with nothing that can fail in between, as the list's
  // destructor reads the document and the cell from every element.
  err = ArrayListStruct_allocate(list, &slot);
  if (err != 0) {
    Edr_Obj_releaseHandle(document, held);
    return err;
  }
  *static_cast<Drml_TableFixup *>(slot) =
      Drml_TableFixup{document,         held,       table->y,      table->x,       width,
                      table->rowHeight, table->row, table->column, table->rowSpan, table->gridSpan};

  Edr_StyleRule *attributes = shape.attributeRule, *own = shape.inlineRule;
  // A span of two or more marks the first cell of a vertical merge and wins over vMerge, which
  // marks the cells that continue one.
  if (table->rowSpan >= 2) {
    err = putNumber(attributes, Edr_Style_PropertyType_WenaxTableRowSpan, table->rowSpan, false);
    if (err == 0)
      err = putValue(attributes, Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                     Edr_Style_PropertyValue_FirstVerticallyMergedCell, false);
  } else if (table->vMerge != 0) {
    err = putValue(attributes, Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                   Edr_Style_PropertyValue_VerticallyMergedCell, false);
  }
  if (err != 0) return err;
  // A continuation cell is taken out of the tree and gets none of the properties below, but its
  // fix-up stays filed and keeps its handle.
  if (table->gridSpan >= 2) {
    err = putNumber(attributes, Edr_Style_PropertyType_WenaxTableColSpan, table->gridSpan, false);
  } else if (table->hMerge != 0) {
    // A continuation of a horizontal merge is covered by the cell it continues.
    return Edr_moveObject(document, shape.group, Edr_InsertPosition_Unattached, shape.group, nullptr);
  }
  if (err == 0) err = putLength(attributes, Edr_Style_PropertyType_Width, emuToEdr(width));
  if (err != 0) return err;
  // The cell's place now comes from the table, so the shape's own anchors leave the inline rule;
  // the width and the new position go into the attribute rule instead.
  Edr_StyleRule_removeProperty(own, Edr_Style_PropertyType_Drawing_ClientAnchorSize, nullptr);
  Edr_StyleRule_removeProperty(own, Edr_Style_PropertyType_Drawing_ClientAnchorPos, nullptr);
  fillToBackground(own);
  bool anchored = false;
  int32_t anchor = numberIn(own, Edr_Style_PropertyType_Drawing_anchorText, &anchored);
  if (anchored) err = putValue(own, Edr_Style_PropertyType_VerticalAlign, verticalAlignOf(anchor), false);
  if (err == 0)
    err = putPosition(attributes, Edr_Style_PropertyType_Drawing_ClientAnchorPos, emuToEdr(table->x),
                      emuToEdr(table->y), false);
  for (int32_t side : {0, 1, 3, 2, 4, 5})
    if (err == 0) err = Drml_TableStyles_convertLine(own, side, cell->borderRules);
  return err;
}

// Serves both the cell's own lines, from Drml_TableStyles_tcEnd, and the style's gathered ones,
// from styleBorder. An empty line writes nothing. Reference, width and colour are each written
// only where the line has them.
long Drml_TableStyles_convertLine(Edr_StyleRule *target, int32_t side, Edr_StyleRule *const *borderRules) {
  if (target == nullptr || borderRules == nullptr || side < 0 || side >= 6) return kErrNullArgument;
  const Edr_StyleRule *line = borderRules[side];
  if (Edr_StyleRule_isEmpty(line)) return 0;
  const SideProperties &names = kSides[side];
  bool found = false;
  int32_t reference = numberIn(line, Edr_Style_PropertyType_Drawing_lnRef, &found);
  long err = found ? putNumber(target, names.reference, reference, false) : 0;
  int32_t width = numberIn(line, Edr_Style_PropertyType_Drawing_lineWidth, &found);
  if (err == 0 && found) {
    // A line of 12700 EMU, one point, becomes 910. The raw line width is then removed from the
    // target, where the border width takes its place.
    err = putLength(target, names.width, emuToEdr(width));
    Edr_StyleRule_removeProperty(target, Edr_Style_PropertyType_Drawing_lineWidth, nullptr);
  }
  if (err != 0) return err;
  // A line without colour still has its width and style; the reference or the defaults colour it.
  const Edr_Style_Property *colour = Edr_StyleRule_getProperty(line, Edr_Style_PropertyType_Drawing_lineColor);
  if (colour != nullptr) {
    Edr_Style_Property border;
    Edr_Style_initialiseProperty(&border);
    // An indexed colour stays an index with its alpha value, and is not resolved to a fixed colour
    // here.
    if (colour->value == Edr_Style_PropertyValue_Kind_ColorIndex)
      Edr_Style_setPropertyColorIndex(&border, names.colour, colour->data.colorIndex.index,
                                      colour->data.colorIndex.alpha);
    else if (colour->value == Edr_Style_PropertyValue_Kind_Color)
      Edr_Style_setPropertyColor(&border, names.colour, &colour->data.color);
    else
      return 0;
    err = put(target, border, false);
    if (err != 0) return err;
  }
  Edr_StyleRule_removeProperty(target, Edr_Style_PropertyType_Drawing_lineColor, nullptr);
  // The style is written even when the line names no dash, in which case it is solid.
  return putValue(target, names.style, borderStyleOf(line), false);
}

long Drml_TableStyles_fixupTc(Drml_Table *table, ArrayListStruct *fixups) {
  // A null list is normal: it belongs to a row on which no cell's span ends.
  if (table == nullptr || fixups == nullptr) return 0;
  for (int32_t i = 0; i < ArrayListStruct_size(fixups); i++) {
    const auto *f = static_cast<const Drml_TableFixup *>(ArrayListStruct_getPtr(fixups, i, nullptr));
    long err = 0;
    // Without a style only the height and the text colour are left to do. styleFixup sets the
    // height itself, so each cell has it set once on either path.
    if (table->style == nullptr) {
      err = fixHeight(table, *f);
      if (err == 0) err = colourFirstParagraph(f->document, f->cell);
    } else {
      err = styleFixup(table, *f);
    }
    // The first error stops the list; cells before it keep their changes.
    if (err != 0) return err;
  }
  return 0;
}
