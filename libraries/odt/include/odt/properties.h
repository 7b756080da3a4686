// The ODF property parsers and value enumerations: style:text-properties into RunPr,
// style:paragraph-properties and style:tab-stop into ParagraphPr, and the table, row and cell properties
// into their records. Each parser writes into the current target of the import context and does nothing
// without one; the enumerations turn ODF keywords into the codes of the word-processing records.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

// Enumerations: the value of the first row whose keyword equals the argument exactly (case-sensitive),
// else the enumeration's value for other keywords (NULL included).
int32_t OdtSchema_ParseSt_jc(const char *value);
int32_t OdtSchema_ParseSt_vertAlign(const char *value);
int32_t OdtSchema_ParseSt_tabJc(const char *value);
int32_t OdtSchema_ParseSt_lineType(const char *value);
int32_t OdtSchema_ParseSt_styleType(const char *value);
int32_t OdtSchema_ParseSt_numberFormat(const char *value);
int32_t OdtSchema_ParseSt_borderStyle(const char *value);
int32_t OdtSchema_ParseSt_boldOnOff(const char *value);
int32_t OdtSchema_ParseSt_onOff(const char *value);
// The underline kind of the three ODF underline attributes; 18 when no row matches.
int32_t OdtSchema_ParseSt_underline(const char *type, const char *style, const char *width);

constexpr int32_t OdtSchema_JcOther = 4;
constexpr int32_t OdtSchema_VertAlignOther = 6;
constexpr int32_t OdtSchema_TabJcOther = 7;
constexpr int32_t OdtSchema_LineTypeOther = 3;
constexpr int32_t OdtSchema_StyleTypeOther = 4;
constexpr int32_t OdtSchema_NumberFormatOther = 11;
constexpr int32_t OdtSchema_BorderStyleOther = 26;
constexpr int32_t OdtSchema_UnderlineNoMatch = 18;

// Line types of a strike-through.
constexpr int32_t OdtSchema_Line_Single = 0;
constexpr int32_t OdtSchema_Line_Double = 1;
constexpr int32_t OdtSchema_Line_None = 2;

// The no-width value of a paragraph border without "style:border-line-width".
constexpr int32_t OdtParaPr_NoWidth = 2147483647;
// Paragraph borders carry this style: the ODF border text is read for its presence only.
constexpr int32_t OdtParaPr_BorderStyle = 26;
// Cell shading written from "fo:background-color": the solid pattern.
constexpr int32_t OdtTcPr_SolidPattern = 29;

// The parsers; errors go through the parse's error slot.
void OdtTextPr_Parse(Drml_Parser *frame, const char **attributes);
void OdtTextPr_parseRstyle(Drml_Parser *frame, const char **attributes);
void OdtParaPr_Parse(Drml_Parser *frame, const char **attributes);
void OdtParaPr_parsePStyle(Drml_Parser *frame, const char **attributes);
void OdtParaPr_Tab(Drml_Parser *frame, const char **attributes);
void OdtTblPr_Parse(Drml_Parser *frame, const char **attributes);
void OdtTblPr_parseStyle(Drml_Parser *frame, const char **attributes);
void OdtTrPr_Parse(Drml_Parser *frame, const char **attributes);
void OdtTcPr_Parse(Drml_Parser *frame, const char **attributes);

// A cell border "width style colour": the width in eighths of a point (a non-zero width that rounds to 0
// gives 1), the border style (an unknown style is single) and the colour. 32000 for any other text.
long Odt_getTblBorder(const char *value, int32_t *width, int32_t *style, uint32_t *colour);
