// HWP page controls: the section definition with its page definition and page borders, the column
// definition, headers and footers, the automatic page number, the page-number position, the new page number
// and page hiding; and the header, footer and list rules that HWPX import shares.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Hangul_ControlReaders;
struct Hangul_DocInfo;
struct Hangul_Span;

// The byte offsets of the control bodies (from the control id).
constexpr uint32_t Hangul_Secd_ShowFromOffset = 18;
constexpr uint32_t Hangul_PageDef_Values = 10;
constexpr uint32_t Hangul_Cold_AttributesOffset = 4;
constexpr uint32_t Hangul_Cold_GapOffset = 6;
constexpr uint32_t Hangul_Cold_PairsOffset = 8;
constexpr uint32_t Hangul_Cold_EqualWidths = 1u << 12;
constexpr uint32_t Hangul_ListHeader_FlagsOffset = 4;
constexpr uint32_t Hangul_PageHiding_NumberBit = 1u << 5;

// Master-page kind bits of headers (first, even, odd pages: 1, 2, 4) and footers (8, 16, 32).
constexpr int32_t Hangul_HeaderKindBits[3] = {7, 2, 5};
constexpr int32_t Hangul_FooterKindBits[3] = {56, 16, 40};

// The readers; each takes the control header record and the end of the paragraph's records.
long Hangul_Page_parse(const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info);
long updatePageMargins(Hangul_DocInfo *info);
long pageNumber(Hangul_DocInfo *info);
long Hangul_MulCol_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info);
long Hangul_Header_parse(const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info);
long Hangul_Footer_parse(const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info);
long headerFooterParse(int isHeader, Hangul_DocInfo *info, uint32_t attributes, const uint8_t *control,
                       const uint8_t *end, uint32_t level);
long Hangul_AutoNum_parse(Edr_Object *paragraph, const Hangul_Span *span, const uint8_t *control, const uint8_t *end,
                          Hangul_DocInfo *info);
long Hangul_PageNumberPos_parse(const Hangul_Span *span, const uint8_t *control, const uint8_t *end,
                                Hangul_DocInfo *info);
long Hangul_NewNumber_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info);
long Hangul_PageHiding_parse(Edr_Object *paragraph, const uint8_t *control, const uint8_t *end, Hangul_DocInfo *info);

// The header or footer id rule on a group, and the master-page kind bits of the apply-to kind.
long Hangul_setHeaderStyleNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t applyTo, uint32_t id,
                                 int32_t *kind);
long Hangul_setFooterStyleNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t applyTo, uint32_t id,
                                 int32_t *kind);
long setHeaderFooterStyleNumber(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, int isHeader, uint32_t applyTo,
                                uint32_t id, int32_t *kind);
// The rule of a header's or footer's group from its list flags (bits 0-2 text direction, 5-6 vertical
// alignment) and its margin (Hangul units).
long Hangul_applyParagraphListPropsToHeaderGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group,
                                                 uint32_t listFlags, int32_t margin);
long Hangul_applyParagraphListPropsToFooterGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group,
                                                 uint32_t listFlags, int32_t margin);
long applyParagraphListPropsToGroup(Edr *document, Edr_StyleSheet *sheet, Edr_Object *group, uint32_t listFlags,
                                    int32_t marginProperty, int32_t margin);

// Fills the control readers of the page controls.
void Hangul_PageControls_install(Hangul_ControlReaders *readers);
