// The HWP table control: its control header and table record, the cells' list headers with their
// paragraphs, the zones' border fills, the caption as an extra row or cell; text boxes, and the position of
// a table on its page.
#include <cstdint>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul/section.h"
#include "hangul/tables.h"
#include "hangul/text.h"
#include "hangul_internal.h"
#include "pal/mem.h"

namespace {

constexpr uint32_t kTableId = Hangul_ctrlId('t', 'b', 'l', ' ');
// The control header's id and the five object fields.
constexpr uint32_t kControlBytes = 24;
// The table record up to its cells-per-row list; a cell list header up to its border fill id.
constexpr uint32_t kTableHeadBytes = 18;
// The sum of what parseCell reads: two 32-bit words (8), four 16-bit grid values (8), width and
// height (8), four 16-bit margins (8) and the border fill id (2).
constexpr uint32_t kCellBytes = 34;
// The version code from which table records carry zones.
constexpr uint32_t kZonesAfterVersion = 2;

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter:
// bytes 34 12 give 0x1234.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A bounds-checked cursor over a record body.
struct Cursor {
  const uint8_t *at;
  uint32_t left;
  // Sticky: once a take runs short, the later ones fail too, even where they would fit. A caller
  // can read a whole run of fields and test this once at the end.
  bool failed = false;
  // A refused take leaves at and left where they were. A take of 0 bytes succeeds with a non-null
  // pointer, which a table without rows relies on.
  const uint8_t *take(uint32_t n) {
    if (failed || n > left) {
      failed = true;
      return nullptr;
    }
    const uint8_t *p = at;
    at += n;
    left -= n;
    return p;
  }
  // A failed read gives 0, which looks like a real value, so the caller must either check the size
  // beforehand or look at failed afterwards.
  uint16_t u16() {
    const uint8_t *p = take(2);
    return p != nullptr ? le16(p) : 0;
  }
  uint32_t u32() {
    const uint8_t *p = take(4);
    return p != nullptr ? hangulLe32(p) : 0;
  }
};

// The record after this one, or null at the end of the range.
const uint8_t *nextRecord(const Hangul_BlockInfo &b) { return b.body + b.size; }

// The next list header at the level from at on, passing over deeper records and others of the level; null when
// a shallower record or the end comes first.
long findListHeader(const uint8_t *at, const uint8_t *end, uint32_t level, const uint8_t **record,
                    Hangul_BlockInfo *found) {
  while (at < end) {
    Hangul_BlockInfo b;
    if (Hangul_Veneer_getBlockInfoIn(&b, at, static_cast<uint32_t>(end - at)) != 0) return Hangul_Err_Malformed;
    // A shallower record ends the table's part of the range. Without this test, a row promising
    // more cells than exist would take list headers belonging to a later control.
    if (b.level < level) return Hangul_Err_Malformed;
    if (b.level == level && b.tag == Hangul_Tag_ListHeader) {
      *record = at;
      *found = b;
      return 0;
    }
    at = nextRecord(b);
  }
  // Running out of records is an error, not an empty result; record and found are left unset, so
  // callers must test the return value first.
  return Hangul_Err_Malformed;
}

// The cell's paragraphs, when records follow its list header.
long readList(Edr_Object *parent, const uint8_t *after, const uint8_t *end, uint32_t level, Hangul_DocInfo *info) {
  // A list header that is the last record of the range is an empty cell, not an error. The parent
  // may be null, when paragraphs are read without a table being built.
  if (after >= end) return 0;
  return Hangul_ParagraphList_parse(parent, level, after, end, nullptr, info);
}

uint32_t length(uint32_t units) { return static_cast<uint32_t>(Hangul_Edr_unsignedUnitsToLength(units)); }

}  // namespace

// Bounds are first row, first column, last row, last column, both ends included: {1, 0, 2, 3}
// covers rows 1 to 2 and cells 0 to 3. Where zones overlap, the first in the list wins; 0 means no
// zone covers the cell.
uint16_t getCellZoneBorderIndex(const Hangul_TableZone *zones, uint32_t count, uint32_t cell, uint32_t row) {
  if (zones == nullptr) return 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint16_t *z = zones[i].bounds;
    if (z[0] <= row && row <= z[2] && z[1] <= cell && cell <= z[3]) return zones[i].borderFillId;
  }
  return 0;
}

// Fills cell from the list header at record, creates the cell under row and reads its paragraphs
// into it. With a null row nothing is created, but the header is still checked and the paragraphs
// are still read.
long parseCell(Edr_Object *row, Hangul_TableAttr *table, const uint8_t *record, const uint8_t *end,
               Hangul_DocInfo *info, Hangul_CellAttr *cell, uint32_t level) {
  if (table == nullptr || record == nullptr || end == nullptr || info == nullptr || cell == nullptr)
    return Hangul_Err_BadArgument;
  Hangul_BlockInfo b;
  // The size test here covers the fixed reads below, which is why the cursor's failed flag is not
  // looked at afterwards.
  if (record >= end || Hangul_Veneer_getBlockInfoIn(&b, record, static_cast<uint32_t>(end - record)) != 0 ||
      b.tag != Hangul_Tag_ListHeader || b.level != level || b.size < kCellBytes)
    return Hangul_Err_Malformed;
  Cursor c{b.body, b.size};
  *cell = {};
  cell->listHead = c.u32();
  cell->listAttributes = c.u32();
  cell->column = static_cast<int16_t>(c.u16());
  cell->row = static_cast<int16_t>(c.u16());
  cell->columnSpan = c.u16();
  cell->rowSpan = static_cast<int16_t>(c.u16());
  cell->width = c.u32();
  int32_t height = static_cast<int32_t>(c.u32());
  // A negative height counts by its magnitude, so -500 becomes 500. INT32_MIN has no positive
  // counterpart and negating it would overflow, so it becomes INT32_MAX.
  cell->height = height == INT32_MIN ? INT32_MAX : height < 0 ? -height : height;
  uint16_t own[4];
  // The margins are read even when the cell does not use them, because the border fill id comes
  // after them.
  for (uint16_t &m : own) m = c.u16();
  cell->borderFillId = c.u16();
  for (int i = 0; i < 4; i++)
    cell->margins[i] = (cell->listAttributes & Hangul_List_OwnMargins) != 0 ? own[i] : table->margins[i];
  Edr *document = info->document;
  Edr_Object *group = nullptr;
  if (row != nullptr) {
    long err = Hangul_Edr_Table_createCell(document, info->sheet, info->tables.borderFills,
                                           info->tables.borderFillCount, row, table, cell, &group);
    if (err != 0) return err;
  }
  long err = readList(group, nextRecord(b), end, level, info);
  // The handle is given back whether or not the paragraphs could be read; err still carries the
  // result of readList.
  if (group != nullptr) Edr_Obj_releaseHandle(document, group);
  return err;
}

// Adds the caption to a table whose rows are already built. It returns 0 with nothing added when
// there is no caption, and a null table means its paragraphs are read without a cell for them.
long addCaptionCell(Edr_Object *table, const Hangul_TableAttr *attr, const uint8_t *control, const uint8_t *end,
                    uint32_t level, Hangul_DocInfo *info) {
  if (attr == nullptr || control == nullptr || end == nullptr || info == nullptr) return Hangul_Err_BadArgument;
  Hangul_BlockInfo head;
  if (Hangul_Veneer_getBlockInfoIn(&head, control, static_cast<uint32_t>(end - control)) != 0)
    return Hangul_Err_Malformed;
  const uint8_t *at = nextRecord(head);
  Hangul_BlockInfo b;
  if (at >= end || Hangul_Veneer_getBlockInfoIn(&b, at, static_cast<uint32_t>(end - at)) != 0) return 0;
  // A caption's list header comes directly after the control header, ahead of the table record.
  // The cells' headers are at the same level but follow the table record, so they are not mistaken
  // for it.
  if (b.tag != Hangul_Tag_ListHeader || b.level != level + 1) return 0;
  if (b.size < Hangul_CaptionBodyBytes) return Hangul_Err_Malformed;
  Cursor c{b.body, b.size};
  Hangul_CellAttr cell{};
  cell.listHead = c.u32();
  cell.listAttributes = c.u32();
  // The low two bits choose the place: 0 puts the caption first in the first row, 1 last in it, 2
  // in a new row moved to the top, 3 in a new row left where it was created.
  uint32_t side = c.u32() & 3;
  uint32_t width = c.u32();
  uint16_t gap = c.u16();
  Edr *document = info->document;
  bool sideways = side == 0 || side == 1;
  // A side caption is one column wide and spans the table's rows; the others are one row high and
  // span its columns. For 4 rows by 3 columns that is 1 by 4 or 3 by 1, columns first.
  cell.columnSpan = sideways ? 1 : attr->columnCount;
  cell.rowSpan = static_cast<int16_t>(sideways ? attr->rowCount : 1);
  // The gap becomes a margin inside the cell, so it is added to the width to keep the caption's
  // own room: width 8000 and gap 850 give 8850.
  cell.width = sideways ? width + gap : 0;
  constexpr uint32_t kGapMargin[] = {Hangul_Margin_Right, Hangul_Margin_Left, Hangul_Margin_Bottom, Hangul_Margin_Top};
  // The gap goes on the edge facing the table, such as the right margin for a caption on the left.
  // The other three margins stay 0.
  cell.margins[kGapMargin[side]] = gap;
  Edr_Object *row = nullptr, *group = nullptr;
  long err = 0;
  if (table != nullptr) {
    if (sideways) {
      // A table without rows has nowhere to put a side caption.
      if (Edr_Obj_getFirstChild(document, table, &row) != 0 || row == nullptr) return 0;
    } else if ((err = Hangul_Edr_Table_createRow(document, info->sheet, table, &row)) == 0 && side == 2) {
      Edr_Object *moved = nullptr;
      err = Edr_moveObject(document, table, Edr_InsertPosition_FirstChild, row, &moved);
      // The move hands back a new handle for the row. The old one is released and replaced, so the
      // cell is created in the moved row and one handle remains to release at the end.
      if (moved != nullptr) {
        Edr_Obj_releaseHandle(document, row);
        row = moved;
      }
    }
    if (err == 0)
      err = Hangul_Edr_Table_createCell(document, info->sheet, info->tables.borderFills, info->tables.borderFillCount,
                                        row, nullptr, &cell, &group);
    if (err == 0 && side == 0) {
      Edr_Object *moved = nullptr;
      err = Edr_moveObject(document, row, Edr_InsertPosition_FirstChild, group, &moved);
      if (moved != nullptr) {
        Edr_Obj_releaseHandle(document, group);
        group = moved;
      }
    }
  } else if (sideways && attr->rowCount == 0) {
    // With no table being built, a side caption of a table without rows is dropped here too,
    // matching the branch above.
    return 0;
  }
  if (err == 0) err = readList(group, nextRecord(b), end, level + 1, info);
  if (group != nullptr) Edr_Obj_releaseHandle(document, group);
  if (row != nullptr) Edr_Obj_releaseHandle(document, row);
  return err;
}

// Reads the control header, the table record, the cells row by row and then the caption. A null
// paragraph is accepted in text output mode alone: no objects are built, but the same records are
// walked for their paragraphs.
long Hangul_Table_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                        Hangul_DocInfo *info) {
  if (control == nullptr || end == nullptr || info == nullptr || info->document == nullptr)
    return Hangul_Err_BadArgument;
  Edr *document = info->document;
  bool textMode = Edr_isTextOutputEnabled(document) != 0;
  if (paragraph == nullptr && !textMode) return Hangul_Err_BadArgument;
  if (control >= end) return Hangul_Err_Malformed;
  Hangul_BlockInfo head;
  if (Hangul_Veneer_getBlockInfoIn(&head, control, static_cast<uint32_t>(end - control)) != 0)
    return Hangul_Err_Malformed;
  // A record that is not a table control is passed over with success, so callers may offer other
  // controls. Once the id matches, a header that is too short is an error.
  if (head.tag != Hangul_Tag_CtrlHeader || head.level != level) return 0;
  if (head.size < 4 || hangulLe32(head.body) != kTableId) return 0;
  if (head.size < kControlBytes) return Hangul_Err_Malformed;
  Hangul_TableAttr t{};
  // Starts behind the 4-byte id. The size check above leaves at least 20 bytes, enough for the
  // five 32-bit fields.
  Cursor h{head.body + 4, head.size - 4};
  t.objectAttributes = h.u32();
  t.verticalOffset = static_cast<int32_t>(h.u32());
  t.horizontalOffset = static_cast<int32_t>(h.u32());
  t.width = h.u32();
  t.height = h.u32();

  const uint8_t *after = nextRecord(head);
  const uint8_t *record = nullptr;
  if (after >= end || Hangul_Veneer_findBlockId(&record, Hangul_Tag_Table, static_cast<uint16_t>(level + 1), after,
                                                static_cast<uint32_t>(end - after)) != 0)
    return Hangul_Err_Malformed;
  Hangul_BlockInfo tb;
  if (Hangul_Veneer_getBlockInfoIn(&tb, record, static_cast<uint32_t>(end - record)) != 0) return Hangul_Err_Malformed;
  Cursor c{tb.body, tb.size};
  t.tableAttributes = c.u32();
  t.rowCount = c.u16();
  t.columnCount = c.u16();
  t.cellSpacing = c.u16();
  for (uint16_t &m : t.margins) m = c.u16();
  // The lists are read in place: a record too short for them is refused before anything is built.
  const uint8_t *perRow = c.take(2u * t.rowCount);
  t.borderFillId = c.u16();
  uint16_t zoneCount = 0;
  const uint8_t *zoneBytes = nullptr;
  if (info->version > kZonesAfterVersion) {
    zoneCount = c.u16();
    zoneBytes = c.take(Hangul_TableZoneBytes * zoneCount);
  }
  // One test covers the reads since the cursor was set up. It stands before the first allocation,
  // so this return has nothing to free.
  if (c.failed) return Hangul_Err_Malformed;

  uint16_t *cellsPerRow = nullptr;
  Hangul_TableZone *zones = nullptr;
  if (t.rowCount != 0) {
    cellsPerRow = static_cast<uint16_t *>(Pal_Mem_malloc(t.rowCount * sizeof(uint16_t)));
    if (cellsPerRow == nullptr) return Hangul_Err_NoMemory;
    for (uint32_t r = 0; r < t.rowCount; r++) cellsPerRow[r] = le16(perRow + 2 * r);
  }
  if (zoneCount != 0) {
    zones = static_cast<Hangul_TableZone *>(Pal_Mem_malloc(zoneCount * sizeof(Hangul_TableZone)));
    if (zones == nullptr) {
      Pal_Mem_free(cellsPerRow);
      return Hangul_Err_NoMemory;
    }
    for (uint32_t i = 0; i < zoneCount; i++) {
      const uint8_t *z = zoneBytes + Hangul_TableZoneBytes * i;
      for (int k = 0; k < 4; k++) zones[i].bounds[k] = le16(z + 2 * k);
      zones[i].borderFillId = le16(z + 8);
    }
  }

  Edr_Object *table = nullptr;
  long err = 0;
  if (paragraph != nullptr)
    err = Hangul_Edr_Table_createTable(document, &info->pageDef, info->sheet, info->tables.borderFills,
                                       info->tables.borderFillCount, paragraph, &t, 1, nullptr, &table);
  // This position moves forward through both loops, so list headers are dealt out in file order:
  // with 3 and 2 cells per row, the first three go to row 0 and the next two to row 1.
  const uint8_t *at = nextRecord(tb);
  for (uint32_t r = 0; err == 0 && r < t.rowCount; r++) {
    Edr_Object *row = nullptr;
    if (table != nullptr) err = Hangul_Edr_Table_createRow(document, info->sheet, table, &row);
    for (uint32_t k = 0; err == 0 && k < cellsPerRow[r]; k++) {
      Hangul_BlockInfo cellHeader;
      const uint8_t *headerAt = nullptr;
      // The break leaves the cell loop alone, so the row's handle is still released below; err
      // then stops the row loop.
      if ((err = findListHeader(at, end, level + 1, &headerAt, &cellHeader)) != 0) break;
      // Set on the shared table attributes ahead of parseCell, which passes them on when it
      // creates the cell. It is overwritten for each cell, with 0 where no zone applies.
      t.zoneBorderFillId = getCellZoneBorderIndex(zones, zoneCount, k, r);
      Hangul_CellAttr cell{};
      err = parseCell(row, &t, headerAt, end, info, &cell, level + 1);
      // Steps over the list header but not over the cell's paragraphs; the next findListHeader
      // call skips those.
      at = nextRecord(cellHeader);
    }
    if (row != nullptr) Edr_Obj_releaseHandle(document, row);
  }
  // The caption has to come after the rows: a side caption needs the first row to exist, and one
  // below must be created after the last row. It searches from control because its header precedes
  // the table record.
  if (err == 0) err = addCaptionCell(table, &t, control, end, level, info);
  Pal_Mem_free(zones);
  Pal_Mem_free(cellsPerRow);
  if (table != nullptr) Edr_Obj_releaseHandle(document, table);
  return err;
}

// ---- Text boxes --------------------------------------------------------------------------------------------

long Hangul_Textbox_parse(Edr_Object *parent, Hangul_DocInfo *info, uint32_t width, uint32_t height,
                          const uint8_t **current, const uint8_t *end, uint32_t size, uint32_t level) {
  if (parent == nullptr || info == nullptr || current == nullptr || *current == nullptr || end == nullptr ||
      info->document == nullptr)
    return Hangul_Err_BadArgument;
  Edr *document = info->document;
  if (size < 8 || *current + size > end) return Hangul_Err_Malformed;
  Edr_Object *box = nullptr;
  long err = Hangul_Edr_addTextboxContainerGroup(document, parent, width, height, *current, &box);
  if (err != 0) return err;
  const uint8_t *after = *current + size;
  if (after < end) {
    *current = after;
    // Current is first moved past the box's own bytes and then handed to the paragraph parser as
    // its position argument. When no records follow the box, it is not moved.
    err = Hangul_ParagraphList_parse(box, level, after, end, current, info);
  }
  // The paragraphs of a box in a hanging paragraph hang with it.
  Edr_Object *at = nullptr;
  if (err == 0) err = Edr_Obj_getParent(document, box, &at);
  // Climbs from the box's parent to the nearest paragraph, releasing each handle once its parent
  // has been fetched. The break keeps the paragraph's handle for the indent lookup; reaching the
  // top without one leaves at null and the indent 0.
  while (err == 0 && at != nullptr) {
    uint32_t type = 0;
    if (Edr_Obj_getGroupType(document, at, &type) == 0 && type == Hangul_Group_Paragraph) break;
    Edr_Object *up = nullptr;
    err = Edr_Obj_getParent(document, at, &up);
    Edr_Obj_releaseHandle(document, at);
    at = up;
  }
  int32_t hanging = 0;
  if (err == 0 && at != nullptr) err = Hangul_Edr_Paragraph_getHangingIndent(document, at, &hanging);
  if (at != nullptr) Edr_Obj_releaseHandle(document, at);
  if (err == 0 && hanging != 0) {
    Edr_Object *child = nullptr;
    err = Edr_Obj_getFirstChild(document, box, &child);
    while (err == 0 && child != nullptr) {
      uint32_t type = 0;
      // Direct children that are not paragraphs are left as they are, and paragraphs nested deeper
      // are not visited.
      if (Edr_Obj_getGroupType(document, child, &type) == 0 && type == Hangul_Group_Paragraph)
        err = Hangul_Edr_Paragraph_adjustIndent(document, info->sheet, child, hanging);
      Edr_Object *next = nullptr;
      // The sibling is fetched while the child's handle is still held. After a failed adjustment
      // next stays null, so the child is released once and the loop ends.
      if (err == 0) err = Edr_Obj_getNextSibling(document, child, &next);
      Edr_Obj_releaseHandle(document, child);
      child = next;
    }
    if (child != nullptr) Edr_Obj_releaseHandle(document, child);
  }
  Edr_Obj_releaseHandle(document, box);
  return err;
}

// ---- Position ----------------------------------------------------------------------------------------------

int32_t Hangul_Util_getTablePosition(const Hangul_TableAttr *t, const Hangul_PageDef *page, int32_t *x, int32_t *y) {
  if (t == nullptr || page == nullptr) return 0;
  // The lengths are held in 64 bits so that the sums below cannot overflow before they are clamped
  // to 32 bits.
  int64_t paperWidth = length(page->paperWidth), paperHeight = length(page->paperHeight);
  int64_t left = length(page->marginLeft), right = length(page->marginRight);
  int64_t top = length(page->marginTop), bottom = length(page->marginBottom);
  uint32_t a = t->objectAttributes;
  uint32_t horizontalRef = (a >> 8) & 3, verticalRef = (a >> 3) & 3;
  // Reference 0 measures against the whole paper, the others against the space between the
  // margins: paper 600 with margins of 50 gives 500. The margin is not added to the result, which
  // counts from the start of that space.
  int64_t hExtent = horizontalRef == 0 ? paperWidth : paperWidth - left - right;
  int64_t vExtent = verticalRef == 0 ? paperHeight : verticalRef == 3 ? 0 : paperHeight - top - bottom;
  int64_t width = length(t->width), height = length(t->height);
  int64_t hOffset = Hangul_Edr_unitsToLength(t->horizontalOffset);
  int64_t v = Hangul_Edr_unitsToLength(t->verticalOffset);
  int64_t px = 0, py = 0;
  // With extent 500, width 200 and offset 10, cases 0 and 3 give 10, case 1 gives 10 + 250 - 100 =
  // 160, and cases 2 and 4 give 500 - 10 - 200 = 290. Other values leave 0.
  switch ((a >> 10) & 7) {
    case 0:
    case 3:
      px = hOffset;
      break;
    case 1:
      px = hOffset + hExtent / 2 - width / 2;
      break;
    case 2:
    case 4:
      px = hExtent - hOffset - width;
      break;
    default:
      break;
  }
  switch ((a >> 5) & 7) {
    case 0:
      py = v;
      break;
    case 1:
      py = v + vExtent / 2 - height / 2;
      break;
    case 2:
      // Here v becomes the distance from the bottom of the extent up to the table's top, and that
      // is also what is returned. With extent 700, height 100 and offset 20, v is 120 and py is
      // 580.
      v = v + height;
      py = vExtent - v;
      break;
    default:
      break;
  }
  auto clamp = [](int64_t n) {
    return static_cast<int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
  };
  if (x != nullptr) *x = clamp(px);
  if (y != nullptr) *y = clamp(py);
  // Returns the vertical offset, not y: the two agree in case 0 but differ when the table is
  // centred or set from the bottom. A caller that wants just this value may pass null for x and y.
  return clamp(v);
}
