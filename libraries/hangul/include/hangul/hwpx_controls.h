// The HWPX page controls of a run: page numbers, headers and footers, automatic and new numbers, and column
// definitions, built on the page's master pages and the section through the page setup.
#pragma once

#include <cstdint>

#include "hangul/hwpx.h"

struct Edr_Object;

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
  int32_t masterPageType;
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

// The columns of a definition over the available width W (HWPUNIT, a negative W counting as 0): equal
// columns of (W - gap * (n - 1)) / n, else each size scaled by W over the sum of the sizes and gaps (equal
// columns when that sum is 0); the last column has no gap. widths and gaps receive n values each.
void Hwpx_columnWidths(const Hwpx_ColumnDef *def, int64_t available, uint32_t *widths, uint32_t *gaps);
// The first character of a UTF-8 value; 0 for an empty or missing one.
uint16_t Hwpx_firstChar(const char *value);
