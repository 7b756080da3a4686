// The HWPX table element: its size and position, rows, cells with their addresses, spans, sizes, margins and
// paragraphs, all read from one flat element table, and the table put into its paragraph at its end.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "hangul/builder.h"
#include "hangul/hwpx.h"
#include "hangul/records.h"
#include "hangul/tables.h"
#include "hwpx_internal.h"

using hwpx_internal::importOf;

namespace {

uint32_t tag(const char *name) { return Owpml_tagIdOf(Owpml_Ns_Paragraph, name); }

// What the table element reads of the common object attributes and its position.
struct TableObject {
  uint32_t attributes;
  int32_t verticalOffset;
  int32_t horizontalOffset;
  uint32_t width;
  uint32_t height;
};

// One record per table element, shared by all handlers below it. row and cell are the ones
// currently open; paragraph is only borrowed from the enclosing paragraph's frame. The claimed
// handles belong to the record until release gives them back.
struct TableRecord {
  HwpML_Paragraph *paragraph;
  Edr_Object *table;  // claimed
  Hangul_TableAttr info;
  Edr_Object *row;   // claimed
  Edr_Object *cell;  // claimed
  Hangul_CellAttr cellRecord;
  TableObject object;
  // When set, this is the object that tblEnd inserts in place of the table itself.
  Edr_Object *outer;  // claimed
};

// The record of the nearest table element at or above the frame; the table is flat, so a cell's paragraph is
// four levels below it at most.
constexpr int kTableDepth = 4;
TableRecord *tableOf(HwpML_ParserFrame *frame) {
  // The tag id is looked up once and kept for later calls.
  static const uint32_t id = tag("tbl");
  // Starts at the frame itself, so it works for the table and for its descendants. From a cell's p
  // the steps are subList, tc, tr and tbl, which is four.
  for (int i = 0; i <= kTableDepth && frame != nullptr; ++i, frame = HwpML_Parser_parent(frame))
    if (HwpML_Parser_tagId(frame) == id) return hwpx_internal::recordAt<TableRecord>(frame, 0);
  return nullptr;
}

const char *attr(const char **attributes, const char *name) { return HwpML_getAttribute(attributes, name); }

using hwpx_internal::setField;
using hwpx_internal::setFlag;

// The position of an object: in line, the references, the alignments and the offsets.
void readPosition(TableObject *o, const char **attributes) {
  // Flags and fields share one word: bits 0, 2 and 14 are flags, and the fields start at bits 3,
  // 5, 8 and 10. The masks 3 and 7 make them two or three bits wide, so they do not overlap.
  setFlag(&o->attributes, attr(attributes, "treatAsChar"), 0);
  setFlag(&o->attributes, attr(attributes, "affectLSpacing"), 2);
  setFlag(&o->attributes, attr(attributes, "allowOverlap"), 14);
  setField(&o->attributes, attr(attributes, "vertRelTo"), 3, 3, {"PAPER", "PAGE", "PARA"});
  setField(&o->attributes, attr(attributes, "horzRelTo"), 8, 3, {"PAPER", "PAGE", "COLUMN", "PARA"});
  setField(&o->attributes, attr(attributes, "vertAlign"), 5, 7, {"TOP", "CENTER", "BOTTOM", "INSIDE", "OUTSIDE"});
  setField(&o->attributes, attr(attributes, "horzAlign"), 10, 7, {"LEFT", "CENTER", "RIGHT", "INSIDE", "OUTSIDE"});
  // An offset that is not given keeps its earlier value, which is 0 after tblStart.
  if (const char *v = attr(attributes, "vertOffset")) o->verticalOffset = HwpML_Util_normalSignedNumber(v);
  if (const char *v = attr(attributes, "horzOffset")) o->horizontalOffset = HwpML_Util_normalSignedNumber(v);
}

// The text wrap of the common attributes; other kinds leave the bits.
void readCommon(TableObject *o, const char **attributes) {
  const char *wrap = attr(attributes, "textWrap");
  if (wrap == nullptr) return;
  uint32_t kind = std::strcmp(wrap, "IN_FRONT_OF_TEXT") == 0 ? 3
                  : std::strcmp(wrap, "BEHIND_TEXT") == 0    ? 2
                  : std::strcmp(wrap, "TOP_AND_BOTTOM") == 0 ? 1
                                                             : 0;
  // The wrap kind takes bits 21 to 23. BEHIND_TEXT is 2, so it stores 0x400000 after the old bits
  // are cleared.
  if (kind != 0) o->attributes = (o->attributes & ~(7u << 21)) | kind << 21;
}

// The handle is set to null after release, so calling this again is harmless. tcEnd, trEnd and
// tblEnd rely on that, as each may find the handle already gone.
void release(Edr *document, Edr_Object **handle) {
  if (*handle != nullptr) Edr_Obj_releaseHandle(document, *handle);
  *handle = nullptr;
}

// The size goes into info as well as object, because info is what posStart passes to the table's
// creation. The size therefore has to be read before the position if the new table is to have it.
void szStart(HwpML_ParserFrame *frame, const char **attributes) {
  TableRecord *t = tableOf(frame);
  if (t == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  t->info.width = t->object.width = HwpML_Util_normalNumber(attr(attributes, "width"));
  t->info.height = t->object.height = HwpML_Util_normalNumber(attr(attributes, "height"));
  setField(&t->info.objectAttributes, attr(attributes, "widthRelTo"), 15, 7,
           {"PAPER", "PAGE", "COLUMN", "PARA", "ABSOLUTE"});
  setField(&t->info.objectAttributes, attr(attributes, "heightRelTo"), 18, 3, {"PAPER", "PAGE", "ABSOLUTE"});
  if (HwpML_Util_normalNumber(attr(attributes, "protect")) != 0) t->info.objectAttributes |= 1u << 20;
  HwpML_Parser_checkError(frame, 0);
}

// The table object is made here and not at the start tag, since its creation needs the attributes,
// offsets and size gathered so far. Rows depend on it, so pos has to come before the first tr.
void posStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  TableRecord *t = tableOf(frame);
  if (c == nullptr || c->package == nullptr || t == nullptr || t->paragraph == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  readPosition(&t->object, attributes);
  t->info.objectAttributes = t->object.attributes;
  t->info.verticalOffset = t->object.verticalOffset;
  t->info.horizontalOffset = t->object.horizontalOffset;
  // A second position does not make a second table.
  if (t->table != nullptr) {
    HwpML_Parser_checkError(frame, 0);
    return;
  }
  Hangul_PageDef page = hwpx_internal::builderPage(c->pageDef);
  // Fills both handles, the table and the outer object, which the record then owns until tblEnd.
  long err = Hangul_Edr_Table_createTable(c->package->document, &page, c->builder->sheet, c->borderFills,
                                          c->borderFillCount, t->paragraph->group, &t->info, 0, &t->outer, &t->table);
  HwpML_Parser_checkError(frame, err);
}

void trStart(HwpML_ParserFrame *frame, const char **) {
  Hwpx_Context *c = importOf(frame);
  TableRecord *t = tableOf(frame);
  if (c == nullptr || c->package == nullptr || t == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  // Drops a row handle still held from before, so the new one does not overwrite it unreleased.
  release(c->package->document, &t->row);
  HwpML_Parser_checkError(frame,
                          Hangul_Edr_Table_createRow(c->package->document, c->builder->sheet, t->table, &t->row));
}

void trEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  TableRecord *t = tableOf(frame);
  // The row needs no finishing step; only the handle is dropped. With row null again, a cell that
  // follows outside a row is refused by tcStart.
  if (c != nullptr && c->package != nullptr && t != nullptr) release(c->package->document, &t->row);
}

void tcStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  TableRecord *t = tableOf(frame);
  if (c == nullptr || c->package == nullptr || t == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Edr *document = c->package->document;
  release(document, &t->cell);
  // Cleared for each cell, so one that lacks a span, size or margin element does not inherit the
  // values of the cell before it.
  t->cellRecord = {};
  t->cellRecord.borderFillId = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "borderFillIDRef")));
  // A cell outside a row has nowhere to go.
  if (t->row == nullptr) {
    HwpML_Parser_checkError(frame, Hangul_Err_BadArgument);
    return;
  }
  // The cell is a group inside the current row; the cell's readers and paragraphs need it to
  // exist.
  HwpML_Parser_checkError(frame, Hangul_Edr_createGroup(document, t->row, &t->cell, 0, 0));
}

void tcEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  TableRecord *t = tableOf(frame);
  if (c == nullptr || c->package == nullptr || t == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  Edr *document = c->package->document;
  long err = 0;
  // The style is applied at the end tag because address, span, size and margins come from child
  // elements, and only now is the cell record complete. It is skipped if an error is already
  // pending.
  if (!HwpML_Parser_checkError(frame, 0) && t->cell != nullptr)
    err = Hangul_Edr_Table_setCellStyle(document, c->builder->sheet, c->borderFills, c->borderFillCount, &t->info,
                                        &t->cellRecord, t->cell);
  // Let go whether or not the style was applied.
  release(document, &t->cell);
  HwpML_Parser_checkError(frame, err);
}

// The cell's own readers need its group.
Hangul_CellAttr *cellOf(HwpML_ParserFrame *frame) {
  TableRecord *t = tableOf(frame);
  // The error is reported here, so callers only have to return on null.
  if (t == nullptr || t->cell == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return nullptr;
  }
  return &t->cellRecord;
}

// A reader of one of the cell's own elements: the cell record, once the cell group is there.
template <void (*Read)(Hangul_CellAttr *, const char **)>
void cellReader(HwpML_ParserFrame *frame, const char **attributes) {
  Hangul_CellAttr *cell = cellOf(frame);
  // cellOf has already set the error.
  if (cell == nullptr) return;
  Read(cell, attributes);
  HwpML_Parser_checkError(frame, 0);
}

uint32_t number(const char **attributes, const char *name) { return HwpML_Util_normalNumber(attr(attributes, name)); }

void readSubList(Hangul_CellAttr *cell, const char **attributes) {
  // Bits 5 and 6 of the list attributes, the same place the shape text uses for its vertical
  // alignment.
  setField(&cell->listAttributes, attr(attributes, "vertAlign"), 5, 3, {"TOP", "CENTER", "BOTTOM"});
}

void readAddress(Hangul_CellAttr *cell, const char **attributes) {
  // Addresses are cut to 16 bits, as the cell record stores them.
  cell->column = static_cast<int16_t>(number(attributes, "colAddr"));
  cell->row = static_cast<int16_t>(number(attributes, "rowAddr"));
}

void readSpan(Hangul_CellAttr *cell, const char **attributes) {
  cell->columnSpan = static_cast<uint16_t>(number(attributes, "colSpan"));
  cell->rowSpan = static_cast<int16_t>(number(attributes, "rowSpan"));
}

void readSize(Hangul_CellAttr *cell, const char **attributes) {
  cell->width = number(attributes, "width");
  // The top bit is removed before the cast, so the stored height cannot be negative: 0x80000010
  // becomes 0x10.
  cell->height = static_cast<int32_t>(number(attributes, "height") & 0x7FFFFFFF);
}

void readMargins(Hangul_CellAttr *cell, const char **attributes) {
  // The order of the names fixes the meaning of the margin indexes: 0 left, 1 right, 2 top, 3
  // bottom.
  constexpr const char *kSides[] = {"left", "right", "top", "bottom"};
  for (int i = 0; i < 4; i++) cell->margins[i] = static_cast<uint16_t>(number(attributes, kSides[i]));
}

// The paragraph goes straight into the open cell's group, so a p without a cell is a structure
// error.
void cellPStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  TableRecord *t = tableOf(frame);
  auto *p = static_cast<HwpML_Paragraph *>(HwpML_Parser_userData(frame));
  if (c == nullptr || c->package == nullptr || t == nullptr || t->cell == nullptr || p == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  long err = HwpML_Common_createParagraph(c, t->cell, p, attributes);
  // Set after the create call, so the mark stands whatever that call does to the record.
  p->cellMark = 2;
  HwpML_Parser_checkError(frame, err);
}

}  // namespace

// Prepares the record only; the table object waits for posStart. The enclosing paragraph must be
// exactly two levels up and already have its group, since tblEnd inserts the table there.
void tblStart(HwpML_ParserFrame *frame, const char **attributes) {
  Hwpx_Context *c = importOf(frame);
  auto *t = static_cast<TableRecord *>(HwpML_Parser_userData(frame));
  static const uint32_t paragraphTag = tag("p");
  auto *p = hwpx_internal::recordOfTag<HwpML_Paragraph>(frame, 2, paragraphTag);
  if (c == nullptr || c->package == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  if (t == nullptr || p == nullptr || p->group == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Structure);
    return;
  }
  t->paragraph = p;
  // The object part starts from zero, so bits that textWrap does not set are 0 until the position
  // is read.
  t->object = {};
  readCommon(&t->object, attributes);
  t->info.objectAttributes = t->object.attributes;
  // The counts, the spacing and the border fill id are cut to 16 bits to fit the table record.
  t->info.rowCount = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "rowCnt")));
  t->info.columnCount = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "colCnt")));
  t->info.cellSpacing = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "cellSpacing")));
  t->info.borderFillId = static_cast<uint16_t>(HwpML_Util_normalNumber(attr(attributes, "borderFillIDRef")));
  HwpML_Parser_checkError(frame, 0);
}

// Puts the finished table into its paragraph and gives back the handles. Insertion comes last, so
// the rows and cells are already in place.
void tblEnd(HwpML_ParserFrame *frame) {
  Hwpx_Context *c = importOf(frame);
  auto *t = static_cast<TableRecord *>(HwpML_Parser_userData(frame));
  if (c == nullptr || c->package == nullptr || t == nullptr) {
    HwpML_Parser_checkError(frame, Hwpx_Err_Value);
    return;
  }
  Edr *document = c->package->document;
  long err = 0;
  // The outer object is preferred where there is one; otherwise the table goes in directly.
  Edr_Object *top = t->outer != nullptr ? t->outer : t->table;
  // After an earlier error nothing is inserted, but the releases below still run.
  if (!HwpML_Parser_checkError(frame, 0) && top != nullptr && t->paragraph != nullptr &&
      t->paragraph->group != nullptr) {
    Edr_Object *inserted = nullptr;
    err = Edr_insertObject(document, t->paragraph->group, Edr_InsertPosition_LastChild, top, &inserted);
    if (inserted != nullptr) Edr_Obj_releaseHandle(document, inserted);
    // Only an inline table counts as text of the paragraph; for others the masked bit is 0 and
    // hasText keeps its value.
    if (err == 0) t->paragraph->hasText |= t->object.attributes & Hangul_Object_Inline;
  }
  // Covers a row or cell whose end handler did not release it; handles already null are skipped.
  release(document, &t->cell);
  release(document, &t->row);
  release(document, &t->table);
  release(document, &t->outer);
  HwpML_Parser_checkError(frame, err);
}

// Rows, cells and the cells' children all sit in one flat table, so handlers find the record by
// the tbl tag and not by a fixed depth. The margin rows have no handlers, and p continues in the
// paragraph node, whose record cellPStart receives as user data.
HwpML_Parser_TableRow *HwpML_Parser_Tables_tbl_create(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  const HwpML_Parser_TableRow rows[] = {
      {tag("sz"), szStart, nullptr, nullptr},
      {tag("pos"), posStart, nullptr, nullptr},
      {tag("outMargin"), nullptr, nullptr, nullptr},
      {tag("inMargin"), nullptr, nullptr, nullptr},
      {tag("tr"), trStart, trEnd, nullptr},
      {tag("tc"), tcStart, tcEnd, nullptr},
      {tag("subList"), cellReader<readSubList>, nullptr, nullptr},
      {tag("cellAddr"), cellReader<readAddress>, nullptr, nullptr},
      {tag("cellSpan"), cellReader<readSpan>, nullptr, nullptr},
      {tag("cellSz"), cellReader<readSize>, nullptr, nullptr},
      {tag("cellMargin"), cellReader<readMargins>, nullptr, nullptr},
      {tag("p"), cellPStart, hwpx_internal::finishParagraph<Hwpx_Err_Structure>, &tables->nodes[HwpML_Node_Paragraph]},
  };
  return hwpx_internal::fillNode(tables, HwpML_Node_Table, sizeof(TableRecord), nullptr, rows, next);
}
