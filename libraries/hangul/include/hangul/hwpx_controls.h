// The HWPX page controls of a run: page numbers, headers and footers, automatic and new numbers, and column
// definitions; the page-setup builder's operations they call are installed as hooks by the page-setup
// builder, and a control whose operation is not installed changes nothing on the page.
#pragma once

#include <cstdint>

#include "hangul/hwpx.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Edr_Style_Columns;

// The page-number record a page-number control builds: number format in bits 0-7 and position in bits 8-11.
struct Hwpx_PageNumber {
  uint32_t attributes;
  uint16_t userChar;
  uint16_t prefixChar;
  uint16_t suffixChar;
  uint16_t reserved[3];
};

// One column's width and the gap after it, HWPUNIT.
struct Hwpx_ColumnSize {
  uint16_t width;
  uint16_t gap;
};

struct Hwpx_ColumnDef {
  uint32_t id;
  uint32_t kind;    // "NEWSPAPER" 0, "BALANCED_NEWSPAPER" 1, "PARALLEL" 2
  uint32_t layout;  // "LEFT" 0, "RIGHT" 1, "MIRROR" 2
  uint32_t sameSize;
  uint32_t sameGap;
  uint32_t count;
  uint32_t sizesRead;
  Hwpx_ColumnSize *sizes;
};

// The user data of a control element.
struct Hwpx_ControlRecord {
  HwpML_Paragraph *paragraph;
  Edr_Object *masterPage;  // claimed
  uint32_t masterPageType;
  uint32_t autoNumber;  // number kind in bits 0-3, number format in bits 4-11
  uint16_t number;
  uint16_t userChar;
  uint16_t prefixChar;
  uint16_t suffixChar;
  Hwpx_ColumnDef *columns;
};

enum : uint32_t {
  Hwpx_NumberKind_Page = 0,
  Hwpx_NumberKind_Footnote = 1,
  Hwpx_NumberKind_Endnote = 2,
  Hwpx_NumberKind_Picture = 3,
  Hwpx_NumberKind_Table = 4,
  Hwpx_NumberKind_Equation = 5,
  Hwpx_NumberKind_TotalPage = 6,
};

// The page-setup operations the controls call.
struct Hwpx_PageControlHooks {
  long (*createMasterPageForPageNumber)(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle,
                                        const Hwpx_PageDef *page, Edr_Object *paragraph, uint32_t counter,
                                        const Hwpx_PageNumber *number);
  long (*setHeaderStyleNumber)(Edr *document, Edr_StyleSheet *sheet, Edr_Object *paragraph, uint32_t pageType,
                               uint32_t id, uint32_t *masterPageType);
  long (*setFooterStyleNumber)(Edr *document, Edr_StyleSheet *sheet, Edr_Object *paragraph, uint32_t pageType,
                               uint32_t id, uint32_t *masterPageType);
  long (*applyParagraphListPropsToHeaderGroup)(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, int32_t margin,
                                               uint32_t listProperties);
  long (*applyParagraphListPropsToFooterGroup)(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, int32_t margin,
                                               uint32_t listProperties);
  long (*addPageNumber)(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle, Edr_Object *paragraph,
                        uint32_t format, char16_t prefix, char16_t suffix);
  long (*setPageNumberStart)(Edr *document, Edr_StyleSheet *sheet, Edr_Object *paragraph, uint16_t number);
  long (*handleNewMulCol)(Edr *document, Edr_Object *section, Edr_Object *paragraph, Edr_StyleSheet *sheet,
                          uint32_t count, Edr_Style_Columns *columns);
};
Hwpx_PageControlHooks *Hwpx_pageControlHooks(void);

// The columns of a definition over the available width W (HWPUNIT, a negative W counting as 0): equal
// columns of (W - gap * (n - 1)) / n, else each size scaled by W over the sum of the sizes and gaps (equal
// columns when that sum is 0); the last column has no gap. widths and gaps receive n values each.
void Hwpx_columnWidths(const Hwpx_ColumnDef *def, int64_t available, uint32_t *widths, uint32_t *gaps);
// The first character of a UTF-8 value; 0 for an empty or missing one.
uint16_t Hwpx_firstChar(const char *value);
