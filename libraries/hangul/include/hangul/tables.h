// Hangul tables and text boxes: the table, row and cell groups with their de-duplicated rules, the text-box
// container and the one-cell table of a text-bearing drawing object; the HWP table control with its cells,
// zones and caption, HWP text boxes, and the position of a table on its page.
#pragma once

#include <cstdint>

#include "hangul/builder.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Hangul_DocInfo;

// Object attribute bits of a table: set in line as a character, the horizontal alignment and its opt-out.
constexpr uint32_t Hangul_Object_Inline = 1u << 0;
constexpr uint32_t Hangul_Object_NoHorizontalAlign = 1u << 14;
// A cell list header's flag for margins of its own.
constexpr uint32_t Hangul_List_OwnMargins = 1u << 16;

enum : uint32_t {
  Hangul_Margin_Left = 0,
  Hangul_Margin_Right = 1,
  Hangul_Margin_Top = 2,
  Hangul_Margin_Bottom = 3,
};

// A table as the builder reads it; the importers fill it, the zone fill per cell.
struct Hangul_TableAttr {
  uint32_t objectAttributes;  // bit 0 inline; 3-4 and 8-9 references; 5-7 and 10-12 alignments; bit 14
  int32_t verticalOffset;
  int32_t horizontalOffset;
  uint32_t tableAttributes;
  uint16_t rowCount;
  uint16_t columnCount;
  uint16_t cellSpacing;
  uint32_t width;
  uint32_t height;
  uint16_t borderFillId;      // 1-based; 0 none
  uint16_t zoneBorderFillId;  // of the zone over the cell being built; 0 none
  uint16_t margins[4];        // the inner margins: left, right, top, bottom
  uint32_t styleName;         // written by the builder
};

// One cell: the list head (paragraph count and list attributes, whose bits 5-6 are the vertical
// alignment), addresses, spans, size, border fill and margins in Hangul units.
struct Hangul_CellAttr {
  uint32_t listHead;
  uint32_t listAttributes;
  int16_t column;
  int16_t row;
  uint16_t columnSpan;
  int16_t rowSpan;
  uint32_t width;
  int32_t height;
  uint16_t borderFillId;
  uint16_t margins[4];
};

// What the text-box table reads of a drawing object with text.
struct Hangul_TextObject {
  int32_t x, y;  // the offset inside the group
  uint32_t width, height;
  uint32_t textAttributes;  // bits 5-6: the vertical alignment of the text
  int16_t outerMargins[4];
  uint16_t innerMargins[4];
  Hangul_LineShape line;
};

// Tables.
long Hangul_Edr_Table_createTable(Edr *document, const Hangul_PageDef *page, Edr_StyleSheet *sheet,
                                  const Hangul_BorderFill *fills, uint32_t fillCount, Edr_Object *paragraph,
                                  Hangul_TableAttr *table, int attach, Edr_Object **wrapper, Edr_Object **group);
long Hangul_Edr_Table_createTableStyleRule(Edr *document, const Hangul_PageDef *page, Edr_StyleSheet *sheet,
                                           const Hangul_BorderFill *fills, uint32_t fillCount, Hangul_TableAttr *table,
                                           uint32_t *name);
long Hangul_Edr_Table_createRow(Edr *document, Edr_StyleSheet *sheet, Edr_Object *table, Edr_Object **row);
long Hangul_Edr_Table_createRowStyleRule(Edr *document, Edr_StyleSheet *sheet, uint32_t *name);
long Hangul_Edr_Table_createCell(Edr *document, Edr_StyleSheet *sheet, const Hangul_BorderFill *fills,
                                 uint32_t fillCount, Edr_Object *row, const Hangul_TableAttr *table,
                                 const Hangul_CellAttr *cell, Edr_Object **group);
long Hangul_Edr_Table_createCellStyleRule(Edr *document, Edr_StyleSheet *sheet, const Hangul_BorderFill *fills,
                                          uint32_t fillCount, const Hangul_TableAttr *table,
                                          const Hangul_CellAttr *cell, uint32_t *name);
long Hangul_Edr_Table_setCellStyle(Edr *document, Edr_StyleSheet *sheet, const Hangul_BorderFill *fills,
                                   uint32_t fillCount, const Hangul_TableAttr *table, const Hangul_CellAttr *cell,
                                   Edr_Object *group);

// Text boxes. The list attribute holder's second 32-bit word holds the list attribute bits.
long Hangul_Edr_addTextboxContainerGroup(Edr *document, Edr_Object *parent, uint32_t width, uint32_t height,
                                         const void *listHolder, Edr_Object **group);
long Hangul_Edr_createTextBoxStyleRule(void *ignored, uint32_t width, uint32_t height, const void *listHolder,
                                       Edr_StyleRule **rule);
long Hangul_Edr_createTextboxTable(Edr *document, Edr_StyleSheet *sheet, Edr_Object *parent,
                                   const Hangul_TextObject *object, Edr_Object **table, Edr_Object **cell);
long Hangul_Edr_createTextboxTableStyleRule(Edr *document, Edr_StyleSheet *sheet, const Hangul_TextObject *object,
                                            uint32_t *name);
long Hangul_Edr_createTextboxRowStyleRule(Edr *document, Edr_StyleSheet *sheet, uint32_t *name);
long Hangul_Edr_createTextboxCellStyleRule(Edr *document, Edr_StyleSheet *sheet, const Hangul_TextObject *object,
                                           uint32_t *name);
long Hangul_Edr_setTextboxTableStyles(Edr *document, Edr_StyleSheet *sheet, const Hangul_TextObject *object,
                                      Edr_Object *table, Edr_Object *cell);

// The HWP table control. A zone is four u16 bounds (first row, first cell, last row, last cell) and a
// border fill id.
struct Hangul_TableZone {
  uint16_t bounds[4];
  uint16_t borderFillId;
};
constexpr uint32_t Hangul_TableZoneBytes = 10;
constexpr uint32_t Hangul_CaptionBodyBytes = 22;

long Hangul_Table_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, uint32_t level,
                        Hangul_DocInfo *info);
long parseCell(Edr_Object *row, Hangul_TableAttr *table, const uint8_t *record, const uint8_t *end,
               Hangul_DocInfo *info, Hangul_CellAttr *cell, uint32_t level);
uint16_t getCellZoneBorderIndex(const Hangul_TableZone *zones, uint32_t count, uint32_t cell, uint32_t row);
long addCaptionCell(Edr_Object *table, const Hangul_TableAttr *attr, const uint8_t *control, const uint8_t *end,
                    uint32_t level, Hangul_DocInfo *info);
// One text box whose list header body *current points at (size bytes); *current ends after what was read.
long Hangul_Textbox_parse(Edr_Object *parent, Hangul_DocInfo *info, uint32_t width, uint32_t height,
                          const uint8_t **current, const uint8_t *end, uint32_t size, uint32_t level);
// The table's position on its page as model lengths; returns the vertical position.
int32_t Hangul_Util_getTablePosition(const Hangul_TableAttr *table, const Hangul_PageDef *page, int32_t *x, int32_t *y);
