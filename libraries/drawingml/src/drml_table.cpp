// DrawingML tables in graphic frames: the table record with its grid and running position, the callbacks of
// a:tbl, a:tblPr, a:gridCol, a:tr and a:tc, the cell properties of a:tcPr and its border lines, and the
// table's style named by a:tableStyleId.
#include "drawingml/drml_table.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_records.h"
#include "drawingml/drml_shape.h"
#include "drawingml/drml_tablestyles.h"
#include "drml_frames.h"

#include "edr/edr.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "pal/arraylist.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/ustr.h"
#include "pal/veneers.h"

#include <cstring>
#include <iterator>

using namespace drml;

namespace {

using T = Drml_Parser_Tables;
using namespace drml::prefix;

constexpr int32_t kEmuPerInch = 914400;
// Passed as the growth argument to the table's three lists, which start at length 0: column
// widths, row heights and fixups.
constexpr int32_t kListGrowth = 10;
// Used only when the requested id yields no built-in style; findStyle then makes a second attempt
// with this one.
constexpr const char *kDefaultStyleId = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}";

// Table lengths stay in EMU while parsing and pass through here only when written into a rule. The
// result is 16.16 inches, so 457200 EMU becomes 32768, half an inch.
int32_t emuToEdr(int32_t emu) { return FixedMath_divRounded(emu, kEmuPerInch); }

Drml_ShapeRecord *shapeRecordOf(Drml_Parser *frame) { return recordIn<Drml_ShapeRecord>(frame, {&T::gSp, &T::sp}); }

// The table of the table frame, NULL when the frame is none.
Drml_Table *tableOf(Drml_Parser *tableFrame) {
  Drml_ShapeRecord *record = shapeRecordOf(tableFrame);
  return record != nullptr ? static_cast<Drml_Table *>(record->table) : nullptr;
}

// Takes the column as 64 bits so that a running column plus a span offset can be checked against
// the list before it is narrowed. On false, *width is left untouched, so callers set it
// beforehand.
bool widthAt(const Drml_Table *table, int64_t column, int32_t *width) {
  if (column < 0 || column >= ArrayListStruct_size(table->columnWidths)) return false;
  *width = *static_cast<int32_t *>(ArrayListStruct_getPtr(table->columnWidths, static_cast<int32_t>(column), nullptr));
  return true;
}

long append(ArrayListStruct *list, int32_t value) {
  void *slot = nullptr;
  long err = ArrayListStruct_allocate(list, &slot);
  if (err == 0) *static_cast<int32_t *>(slot) = value;
  return err;
}

// The length is in the model's 16.16 units, so callers convert from EMU first.
long putLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyLength(&property, id, length);
  return put(rule, property, false);
}

// Accepts NULL, which is what tblEnd passes when tblStart failed before allocating. The style is
// destroyed only when ownsStyle is set; a borrowed one stays with the context's list, and the
// document is not the table's to free either.
void destroyTable(Drml_Table *table) {
  if (table == nullptr) return;
  ArrayListStruct_destroy(&table->columnWidths);
  ArrayListStruct_destroy(&table->rowHeights);
  ArrayListPtr_destroy(&table->fixups);
  if (table->ownsStyle != 0) Drml_TableStyle_destroy(table->style);
  Edr_Obj_releaseHandle(table->document, table->cell);
  Pal_Mem_free(table);
}

// Element destructor of the fixups list, where an entry is itself the list of one row. The list
// destructor wants the address of a pointer, hence the local variable.
void destroyFixupList(void *item) {
  auto *list = static_cast<ArrayListStruct *>(item);
  ArrayListStruct_destroy(&list);
}

// Clearing the field matters because destroyTable releases whatever handle it still finds, so a
// stale pointer would be released twice.
void releaseCell(Drml_Table *table) {
  Edr_Obj_releaseHandle(table->document, table->cell);
  table->cell = nullptr;
}

// The number of a row span: below 1 counts as 1 (a cell always covers its own row), and no more rows than
// a table is allowed to reserve for one cell.
int32_t rowSpanOf(const char *text) {
  int32_t span = leadingDecimal(text);
  return span < 1 ? 1 : span > Drml_Table_MaxRowSpan ? Drml_Table_MaxRowSpan : span;
}

// Text without the blanks XML puts around it.
void trim(const char **text, int32_t *length) {
  // Moves the caller's pointer and length instead of copying: two blanks, "{A}", a blank and a
  // newline go from length 7 to 3. Text of blanks alone ends at length 0, which the caller must
  // test.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (*length > 0 && blank(**text)) (*text)++, (*length)--;
  while (*length > 0 && blank((*text)[*length - 1])) (*length)--;
}

// The table style of the id: one the table styles part defined (borrowed), else a built-in one (owned),
// else the built-in default.
long findStyle(Drml_Parser *frame, const char *id, Drml_Table *table) {
  const Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  ArrayListStruct *styles = context != nullptr ? context->list : nullptr;
  // The first style with exactly this id wins. Styles that carry no id are passed over.
  for (int32_t i = 0; i < ArrayListStruct_size(styles); i++) {
    auto *style = static_cast<Drml_TableStyle *>(ArrayListStruct_getPtr(styles, i, nullptr));
    if (style->styleId != nullptr && Pal_strcmp(style->styleId, id) == 0) {
      table->style = style;
      table->ownsStyle = 0;
      return 0;
    }
  }
  Drml_TableStyle *made = nullptr;
  // Success with no style made means the id is not a built-in one, which is different from an
  // error. Only that case falls back to the default; a real error is returned with the table's
  // style unset.
  long err = Drml_EmbeddedTableStyle_create(id, &made);
  if (err == 0 && made == nullptr) err = Drml_EmbeddedTableStyle_create(kDefaultStyleId, &made);
  if (err != 0) return err;
  table->style = made;
  table->ownsStyle = made != nullptr ? 1 : 0;
  return 0;
}

// The border rule of the cell that a line element of a:tcPr fills, by the side it names.
int32_t cellBorderSide(Drml_Parser *frame) {
  // The position in this list is the index into the cell's borderRules, so "lnR" gives 2.
  // Reordering the names would send lines to the wrong sides.
  static constexpr const char *kLines[6] = {"lnT", "lnL", "lnR", "lnB", "lnTlToBr", "lnBlToTr"};
  for (int32_t side = 0; side < 6; side++)
    if (frameIsTag(frame, A, kLines[side])) return side;
  return -1;
}

}  // namespace

// Opens the table's group first, since the record it fills supplies the document, then takes the
// position from the graphic frame and hangs a new Drml_Table on the record. Rows and cells find
// that table again through tableOf.
void Drml_tblStart(Drml_Parser *frame, const char **attributes) {
  Drml_gSpStartCommon(frame, attributes, nullptr, nullptr, "table", 0);
  Drml_ShapeRecord *record = shapeRecordOf(frame);
  if (record == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // a:graphicData, a:graphic, the graphic frame, the frame's container.
  const Drml_ShapeRecord *graphicFrame = shapeContextOf(ancestor(frame, 3));
  const Drml_ShapeRecord *container = shapeContextOf(ancestor(frame, 4));
  // Stays all zero without a graphic frame, which puts the table at the origin with no width.
  int32_t box[4] = {};
  long err = graphicFrame != nullptr ? Drml_Common_copyBoundingBox(record, graphicFrame, container, box) : 0;
  if (Drml_Parser_checkError(frame, err)) return;
  // Zeroed memory is relied on: the row counter, style flags, margin marks, style and cell handle
  // all start out empty.
  auto *table = static_cast<Drml_Table *>(Pal_Mem_calloc(1, sizeof(Drml_Table)));
  if (table == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  table->document = record->document;
  // The record holds the table before its lists exist, so a failure in any later step can simply
  // return and leave the freeing to tblEnd.
  record->table = table;
  err = ArrayListStruct_create(0, kListGrowth, sizeof(int32_t), nullptr, &table->columnWidths);
  if (err == 0) err = ArrayListStruct_create(0, kListGrowth, sizeof(int32_t), nullptr, &table->rowHeights);
  if (err == 0) err = ArrayListPtr_create(0, kListGrowth, destroyFixupList, &table->fixups);
  if (Drml_Parser_checkError(frame, err)) return;
  // The box is in 16.16 inches; the table keeps EMU, truncated.
  table->tableX = static_cast<int32_t>(int64_t{box[0]} * kEmuPerInch / 65536);
  table->tableY = static_cast<int32_t>(int64_t{box[1]} * kEmuPerInch / 65536);
  // The box holds edges, not sizes, so the width is right minus left. Edges at 65536 and 196608
  // give 131072 * 914400 / 65536 = 1828800 EMU, two inches. The product needs 64 bits.
  table->tableWidth = static_cast<int32_t>((int64_t{box[2]} - box[0]) * kEmuPerInch / 65536);
  // The running top edge: trEnd moves it down by each finished row, and tblEnd rewinds it for its
  // second pass.
  table->y = table->tableY;
  Drml_Parser_checkError(frame, Drml_Table_createStylesheet(table));
}

// Runs a second pass over the rows once all heights are known, puts the style's background under
// the table's own properties, then frees the table and closes the group. The freeing and closing
// also happen after an error; the rest does not.
void Drml_tblEnd(Drml_Parser *frame) {
  Drml_ShapeRecord *record = shapeRecordOf(frame);
  if (record == nullptr) return;
  auto *table = static_cast<Drml_Table *>(record->table);
  if (table != nullptr && !Drml_Parser_checkError(frame, 0)) {
    // The frame draws nothing of its own: the table does.
    const Drml_ShapeRecord *graphicFrame = shapeContextOf(ancestor(frame, 2));
    Edr_StyleRule *frameRule = graphicFrame != nullptr ? graphicFrame->inlineRule : nullptr;
    long err = 0;
    if (frameRule != nullptr) {
      err = Drml_Common_addTransparentColorPropToRule(frameRule, Edr_Style_PropertyType_Drawing_fillColor);
      if (err == 0)
        err = Drml_Common_addTransparentColorPropToRule(frameRule, Edr_Style_PropertyType_Drawing_lineColor);
    }
    int32_t rows = ArrayListStruct_size(table->rowHeights);
    // Row positions are replayed from the top. With tableY 50 and heights 100 and 200, the fixup
    // sees y 150 for row 0 and 350 for row 1, the bottom edge of each row.
    table->y = table->tableY;
    for (int32_t r = 0; r < rows && err == 0; r++) {
      table->y = pal::saturate32(int64_t{table->y} +
                                 *static_cast<int32_t *>(ArrayListStruct_getPtr(table->rowHeights, r, nullptr)));
      table->row = r;
      // A row beyond the end of the fixups list is still passed on, with a NULL list.
      void *list = nullptr;
      if (r < ArrayListPtr_size(table->fixups)) ArrayListPtr_get(table->fixups, r, &list);
      err = Drml_TableStyles_fixupTc(table, static_cast<ArrayListStruct *>(list));
    }
    // The style's background lies under what the table sets itself.
    const Edr_StyleRule *background = table->style != nullptr ? table->style->backgroundRule : nullptr;
    if (err == 0 && !Edr_StyleRule_isEmpty(background) && record->inlineRule != nullptr) {
      // The merge is built in a separate copy, because the background belongs to the style and may
      // serve other tables. The record's rule is replaced only when both steps succeed; otherwise
      // it stays as it was and the copy is destroyed.
      Edr_StyleRule *merged = nullptr;
      err = Edr_StyleRule_copy(&merged, background);
      if (err == 0) err = Edr_StyleRule_mergeRule(merged, record->inlineRule, 0, nullptr);
      if (err == 0) {
        Edr_StyleRule_destroy(record->inlineRule);
        record->inlineRule = merged;
      } else {
        Edr_StyleRule_destroy(merged);
      }
    }
    Drml_Parser_checkError(frame, err);
  }
  destroyTable(table);
  // The record lives on into the closing call below, so it must not keep a pointer to the freed
  // table.
  record->table = nullptr;
  Drml_spEndCommon(frame, 1);
}

void Drml_tblPrStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_PropertiesTarget *target = Drml_Common_spPrStart(frame);
  Drml_Table *table = tableOf(parentOf(frame));
  if (target == nullptr || table == nullptr) return;
  // Paired by index with kFlags below; an entry added to one array needs its partner at the same
  // place in the other. Flags whose attribute is absent keep the zero from the allocation.
  int32_t *flags[] = {&table->firstRow, &table->firstCol, &table->lastRow,
                      &table->lastCol,  &table->bandRow,  &table->bandCol};
  static constexpr const char *kFlags[] = {"firstRow", "firstCol", "lastRow", "lastCol", "bandRow", "bandCol"};
  // Attributes are a NULL-terminated run of name and value pointers. The name is tested before the
  // value, so the loop does not read past the terminator.
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "rtl") == 0) {
      uint16_t direction = leadingDecimal(value) != 0 ? Edr_Style_PropertyValue_Rtl : Edr_Style_PropertyValue_Ltr;
      if (target->inlineRule != nullptr &&
          Drml_Parser_checkError(frame,
                                 putValue(target->inlineRule, Edr_Style_PropertyType_Direction, direction, false)))
        return;
      continue;
    }
    for (size_t f = 0; f < std::size(kFlags); f++)
      if (std::strcmp(name, kFlags[f]) == 0) *flags[f] = std::strcmp(value, "1") == 0 ? 1 : 0;
  }
}

void Drml_gridColStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  // a:gridCol, a:tblGrid, a:tbl.
  Drml_Table *table = tableOf(ancestor(frame, 2));
  if (table == nullptr) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (std::strcmp(attributes[i], "w") == 0 &&
        Drml_Parser_checkError(frame, append(table->columnWidths, leadingDecimal(attributes[i + 1]))))
      return;
}

void Drml_trStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_Table *table = tableOf(parentOf(frame));
  if (table == nullptr) {
    // A row outside a table has nothing to be part of.
    Drml_Parser_setFallback(frame);
    return;
  }
  // Every row starts at the table's left edge; a row without its height is one of height 0, so that the
  // rows and their heights stay in step.
  table->rowHeight = leadingDecimal(attribute(attributes, "h"));
  // Column and x restart here because they live in the table and still hold where the previous row
  // ended.
  table->column = 0;
  table->x = table->tableX;
  if (Drml_Parser_checkError(frame, append(table->rowHeights, table->rowHeight))) return;
  Drml_gSpStartCommon(frame, attributes, nullptr, "tableRowGroup", "tableRow", 0);
  Drml_ShapeRecord *row = shapeRecordOf(frame);
  if (row == nullptr || Drml_Parser_checkError(frame, 0)) return;
  Drml_Parser_checkError(frame, Drml_TableStyles_New_trStart(table, row));
}

void Drml_trEnd(Drml_Parser *frame) {
  Drml_ShapeRecord *row = shapeRecordOf(frame);
  Drml_Table *table = tableOf(parentOf(frame));
  if (row == nullptr || table == nullptr) return;
  // A missing group means the start callback did not get as far as creating the row, so there is
  // nothing to measure or style.
  if (!Drml_Parser_checkError(frame, 0) && row->group != nullptr) {
    // Heights and widths come from the part as they stand: a hostile one ends at the edge of the range.
    table->y = pal::saturate32(int64_t{table->y} + table->rowHeight);
    // Both y and row have already moved on when Drml_TableStyles_trEnd runs, so it sees the bottom
    // edge of this row and the index of the next.
    table->row++;
    long err = putLength(row->attributeRule, Edr_Style_PropertyType_Height, emuToEdr(table->rowHeight));
    if (err == 0) err = Drml_TableStyles_trEnd(table, row);
    Drml_Parser_checkError(frame, err);
  }
  // Lets go of the row's last cell, also after an error. The cells before it were released as
  // their successors started.
  releaseCell(table);
  Drml_spEndCommon(frame, 1);
}

void Drml_tcStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  auto *cell = recordOf<Drml_CellRecord>(frame);
  // a:tc, a:tr, a:tbl.
  Drml_Table *table = tableOf(ancestor(frame, 2));
  if (cell == nullptr || table == nullptr) {
    Drml_Parser_setFallback(frame);
    return;
  }
  // Spans and merge marks are kept in the table, shared by its cells, so they are reset here or a
  // cell would inherit those of the one before.
  table->rowSpan = table->gridSpan = 1;
  table->hMerge = table->vMerge = 0;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (std::strcmp(name, "rowSpan") == 0)
      table->rowSpan = rowSpanOf(value);
    else if (std::strcmp(name, "gridSpan") == 0)
      table->gridSpan = leadingDecimal(value);
    else if (std::strcmp(name, "hMerge") == 0)
      table->hMerge = leadingDecimal(value) != 0 ? 1 : 0;
    else if (std::strcmp(name, "vMerge") == 0)
      table->vMerge = leadingDecimal(value) != 0 ? 1 : 0;
  }
  // Created ahead of the cell's children so that the lines of a:tcPr have rules to write into. The
  // cell record owns them until tcEnd destroys them.
  for (Edr_StyleRule *&rule : cell->borderRules)
    if (Drml_Parser_checkError(frame, Edr_StyleRule_create(&rule))) return;
  Drml_spStartCommon(frame, attributes, nullptr, "tableCell", 1);
  if (Drml_Parser_checkError(frame, 0)) return;
  // The table holds one cell handle at a time, the latest cell's; the previous one must go before
  // the claim overwrites the field.
  releaseCell(table);
  Drml_Parser_checkError(frame, Edr_Obj_claimHandle(cell->shape.document, cell->shape.group, &table->cell));
}

void Drml_tcEnd(Drml_Parser *frame) {
  auto *cell = recordOf<Drml_CellRecord>(frame);
  Drml_Table *table = tableOf(ancestor(frame, 2));
  if (cell == nullptr) return;
  if (table != nullptr && cell->shape.group != nullptr && !Drml_Parser_checkError(frame, 0)) {
    long err = 0;
    int64_t width = 0;
    // Adds up the columns the cell covers: widths 100, 200 and 300 with column 1 and gridSpan 2
    // give 500. A span running past the last grid column is an error, not a shortened cell.
    for (int64_t k = 0; k < table->gridSpan && err == 0; k++) {
      int32_t w = 0;
      if (!widthAt(table, table->column + k, &w))
        err = kErrNoMemory;
      else
        width += w;
    }
    // Called before x and column advance, so the style code still sees the left edge and column of
    // this cell.
    if (err == 0) err = Drml_TableStyles_tcEnd(table, cell, static_cast<int32_t>(width));
    // Each grid column has its own a:tc, merged continuations included.
    int32_t own = 0;
    // Moves on by one column only, not by the spanned width. In the example above x advances by
    // 200 here, and the continuation cell adds the 300.
    if (err == 0 && widthAt(table, table->column, &own)) table->x = pal::saturate32(int64_t{table->x} + own);
    table->column++;
    static constexpr int32_t kPadding[4] = {Edr_Style_PropertyType_PaddingLeft, Edr_Style_PropertyType_PaddingRight,
                                            Edr_Style_PropertyType_PaddingTop, Edr_Style_PropertyType_PaddingBottom};
    // Margins were parked in the table by tcPrStart. Its kMargins and kPadding share the order
    // left, right, top, bottom and must be changed together.
    for (int m = 0; m < 4; m++) {
      if (err == 0 && table->margins[m].set != 0)
        err = putLength(cell->shape.inlineRule, kPadding[m], emuToEdr(table->margins[m].value));
      // Cleared even when writing failed or was skipped, so the next cell does not take over these
      // margins.
      table->margins[m].set = 0;
    }
    Drml_Parser_checkError(frame, err);
  }
  Drml_spEndCommon(frame, 0);
  // Destroys what tcStart created, also when the cell ended in an error, and clears the pointers
  // so the record keeps none to freed rules.
  for (Edr_StyleRule *&rule : cell->borderRules) {
    Edr_StyleRule_destroy(rule);
    rule = nullptr;
  }
}

void Drml_tableStyleIdStart(Drml_Parser *frame, const char **) {
  auto *tables = static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame));
  // Text is wanted only inside this element, so the handler is installed on its start and removed
  // on its end. Left in place, it would take text of other elements handled through the same entry
  // for a style id.
  if (tables != nullptr) tables->spPr.charData = Drml_tableStyleIdText;
}

void Drml_tableStyleIdEnd(Drml_Parser *frame) {
  auto *tables = static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame));
  if (tables != nullptr) tables->spPr.charData = nullptr;
}

void Drml_tableStyleIdText(Drml_Parser *frame, const char *text, int32_t length) {
  if (text == nullptr || Drml_Parser_checkError(frame, 0)) return;
  // a:tableStyleId, a:tblPr, a:tbl.
  Drml_Table *table = tableOf(ancestor(frame, 2));
  trim(&text, &length);
  // The first id that yields a style wins, and text of blanks alone, such as indentation, is
  // ignored.
  if (table == nullptr || table->style != nullptr || length <= 0) return;
  // The text is delimited by its length, while the lookup compares C strings, so a terminated copy
  // is needed for the duration of the search.
  char *id = Ustring_strndup(text, length);
  if (id == nullptr) {
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  Drml_Parser_checkError(frame, findStyle(frame, id, table));
  Pal_Mem_free(id);
}

void Drml_tcPrStart(Drml_Parser *frame, const char **attributes) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Drml_PropertiesTarget *target = Drml_Common_spPrStart(frame);
  Edr_StyleRule *rule = target != nullptr ? target->inlineRule : nullptr;
  // a:tcPr, a:tc, a:tr, a:tbl.
  Drml_Table *table = tableOf(ancestor(frame, 3));
  // Only the rule is indispensable. Without a table the margins are dropped, yet the other
  // attributes still apply.
  if (rule == nullptr) return;
  static constexpr const char *kMargins[4] = {"marL", "marR", "marT", "marB"};
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    long err = 0;
    for (int m = 0; m < 4; m++)
      if (std::strcmp(name, kMargins[m]) == 0 && table != nullptr) table->margins[m] = {1, leadingDecimal(value)};
    if (std::strcmp(name, "vert") == 0) {
      // Any other value leaves d at 0 and the cell unrotated, with neither a matrix nor a rotation
      // number written.
      int32_t d = std::strcmp(value, "vert") == 0 ? -90 : std::strcmp(value, "vert270") == 0 ? 90 : 0;
      if (d == 0) continue;
      // The sine of d + 90 serves as the cosine of d. For "vert", d is -90 and the matrix comes
      // out as 0, -1, 1, 0 with no offset.
      auto *matrix = static_cast<Edr_Style_Matrix *>(Pal_Mem_calloc(1, sizeof(Edr_Style_Matrix)));
      if (matrix == nullptr) {
        Drml_Parser_checkError(frame, kErrNoMemory);
        return;
      }
      *matrix = Edr_Style_Matrix{sinDegrees(d + 90), sinDegrees(d), -sinDegrees(d), sinDegrees(d + 90), 0, 0};
      Edr_Style_Property transform;
      Edr_Style_initialiseProperty(&transform);
      Edr_Style_setPropertyTransform(&transform, Edr_Style_PropertyType_WenaxTransform, matrix);
      err = put(rule, transform, false);
      // Runs whether or not the rule accepted the property, as nothing else here disposes of the
      // matrix.
      Edr_Style_destroyProperty(&transform);
      if (err == 0) err = putNumber(rule, Edr_Style_PropertyType_WenaxCellRotation, d, false);
    } else if (std::strcmp(name, "anchor") == 0) {
      // Justified and distributed text falls back to the top anchor, 0. A value not listed writes
      // no property at all.
      static constexpr struct {
        const char *name;
        int32_t anchor;
      } kAnchors[] = {{"t", 0}, {"ctr", 1}, {"b", 2}, {"just", 0}, {"dist", 0}};
      for (const auto &a : kAnchors)
        if (err == 0 && std::strcmp(value, a.name) == 0)
          err = putNumber(rule, Edr_Style_PropertyType_Drawing_anchorText, a.anchor, false);
    } else if (std::strcmp(name, "horzOverflow") == 0) {
      // Anything other than "overflow" hides what sticks out, whereas a missing attribute leaves
      // the property unset.
      err = putValue(
          rule, Edr_Style_PropertyType_Overflow,
          std::strcmp(value, "overflow") == 0 ? Edr_Style_PropertyValue_Visible : Edr_Style_PropertyValue_Hidden,
          false);
    }
    if (Drml_Parser_checkError(frame, err)) return;
  }
}

// Points the line's record at one of the cell's border rules instead of the cell's inline rule, so
// what is read for this line stays apart from the other sides.
void Drml_tcPrLineStart(Drml_Parser *frame, const char **attributes) {
  auto *line = recordOf<Drml_RuleTarget>(frame);
  // The line, a:tcPr, a:tc.
  auto *cell = recordIn<Drml_CellRecord>(ancestor(frame, 2), {&T::tc});
  int32_t side = cellBorderSide(frame);
  // The side check has to come before the lookup below, since an element that is not a border line
  // gives -1.
  if (line == nullptr || cell == nullptr || side < 0 || Drml_Parser_checkError(frame, 0)) return;
  *line = Drml_RuleTarget{cell->shape.document, cell->shape.context, cell->borderRules[side]};
  // The target must be filled in first, because the attributes are applied through the line
  // record.
  Drml_Common_lnAtts(frame, line, attributes);
}
