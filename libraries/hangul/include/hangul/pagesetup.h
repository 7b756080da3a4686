// Hangul page setup: page borders and backgrounds as boxes on master pages, page numbers as a one-cell table
// on master pages, the page-number field, and the section switches (page-number start, hidden numbers, the
// first page that shows a number, multiple columns) as style rules on the section group.
#pragma once

#include <cstdint>

#include "hangul/builder.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Columns;

// The page border and fill of a section: bit 0 of the attributes puts the border at the margins less the
// gaps (else at the gaps from the paper's edge), bits 1 and 2 keep the header and the footer out of the
// offsets, bits 3-4 choose the fill area (0 the paper, 1 inside the margins, 2 inside them less the gaps).
struct Hangul_PageBorderFill {
  uint32_t attributes;
  uint16_t gapLeft;
  uint16_t gapRight;
  uint16_t gapTop;
  uint16_t gapBottom;
  uint16_t borderFillId;  // 1-based, 0 for none
};
constexpr uint32_t Hangul_PageBorderFill_Bytes = 16;

// A page-number position: bits 0-7 the number format, bits 8-11 the position; the characters; and the
// style name of the character shape of the control it came from.
struct Hangul_PageNumPos {
  uint32_t attributes;
  char16_t userSymbol;
  char16_t prefix;
  char16_t suffix;
  char16_t dash;
  uint32_t styleName;
};

// Page-number positions: 0 none, 1-3 top left/centre/right, 4-6 bottom, 7-10 outside and inside.
constexpr uint32_t Hangul_PageNumPos_positionOf(uint32_t attributes) { return (attributes >> 8) & 0xF; }
constexpr uint32_t Hangul_PageNumPos_formatOf(uint32_t attributes) { return attributes & 0xFF; }

// Page types of a page decoration.
enum : uint32_t {
  Hangul_PageType_Both = 0,
  Hangul_PageType_Even = 1,
  Hangul_PageType_Odd = 2,
};

// Master-page kinds in the model: header, footer, background boxes (slot 2), page-number table (slot 3).
enum : int32_t {
  Hangul_Master_Header = 0,
  Hangul_Master_Footer = 1,
  Hangul_Master_Background = 2,
  Hangul_Master_PageNumber = 3,
};

// The keyword of a page-number format; 0 and any format above 14 are decimal.
uint16_t Hangul_Edr_pageNumberFormat(uint32_t format);
// The master-page ids of a page decoration and of a page-number variant.
uint32_t Hangul_Edr_decorationMasterId(uint32_t rootChildren, uint32_t pageType);
uint32_t Hangul_Edr_pageNumberMasterId(uint32_t sectionIndex, uint32_t variant);

long Hangul_Edr_addPageFillAndBorder(Edr *document, Edr_Object *section, Edr_StyleSheet *sheet,
                                     const Hangul_PageDef *page, const Hangul_BorderFill *fills, uint32_t fillCount,
                                     const Hangul_PageBorderFill *border, uint32_t pageType);
// Nothing for position 0 (no page number).
long Hangul_Edr_createMasterPageForPageNumber(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle,
                                              const Hangul_PageDef *page, Edr_Object *section, uint32_t sectionIndex,
                                              const Hangul_PageNumPos *position);
long Hangul_Edr_addPageNumber(Edr *document, Edr_StyleSheet *sheet, uint32_t charStyle, Edr_Object *parent,
                              uint32_t format, char16_t prefix, char16_t suffix);
long Hangul_Edr_setPageNumberStart(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t n);
long Hangul_Edr_setHidePageNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t flag);
long Hangul_Edr_setShowFromPageNumber(Edr *document, Edr_Object *group, Edr_StyleSheet *sheet, uint32_t n);
// The columns are the caller's; the rule takes a copy.
long Hangul_Edr_setMultiColumn(Edr *document, Edr_Object *group, Edr_StyleSheet *sheet,
                               const Edr_Style_Columns *columns);
// A column definition met in a section: the section may be split before the paragraph, which then opens a
// new section group that follows it.
long Hangul_Edr_handleNewMulCol(Edr *document, Edr_Object *section, Edr_Object *paragraph, Edr_StyleSheet *sheet,
                                uint32_t count, const Edr_Style_Columns *columns);
// Puts the rule on the group unless it carries that style name already; the rule is taken.
long Hangul_Edr_addRuleToGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, Edr_StyleRule **rule);
// Adds a style name to the end of a group's list unless it is there.
long Hangul_Edr_appendGroupStyle(Edr *document, Edr_Object *group, uint32_t name);

// The page rule of a section, in Hangul units: the margins (the top and bottom with the header's and footer's
// room), the page size, 10 point "Haansoft Batang", white, wrapping block layout, a line height of 120 % and
// 100 %.
constexpr int32_t Hangul_PageRule_FontSize = 1000;
constexpr int32_t Hangul_PageRule_LineHeight = 0x780000;
constexpr int32_t Hangul_PageRule_LineLeading = 0x640000;
struct Hangul_PageRuleValues {
  int32_t width, height;
  int32_t top, bottom, left, right;
};
long Hangul_Edr_createPageRule(Edr_StyleRule **rule, const Hangul_PageRuleValues *values);
