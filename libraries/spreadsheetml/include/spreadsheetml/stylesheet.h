// The styles part of an XLSX package: fonts with one style rule each, fills, borders, number formats, the cell
// formats (XF records, appended in file order), the differential formats, custom table styles and indexed
// colours, then the missing defaults, the completion of every XF and one cell style rule per XF; and the
// services the shared strings and tables use (colours, font lookup, run properties, initialisers, the
// default character width).
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Ssml_Translate_Context;
struct Excel_Font;

// Option bits of a font besides Excel_Font_Italic and Excel_Font_StrikeOut, and the specified bits of a
// differential format's font.
namespace ssml_font {
constexpr uint16_t kItalic = 0x0002;
constexpr uint16_t kStrike = 0x0008;
constexpr uint16_t kOutline = 0x0010;
constexpr uint16_t kShadow = 0x0020;
constexpr uint16_t kColourSet = 0x0100;
constexpr uint16_t kItalicSet = 0x0200;
constexpr uint16_t kStrikeSet = 0x0400;
constexpr uint16_t kWeightSet = 0x0800;
constexpr uint16_t kUnderlineSet = 0x1000;
constexpr uint16_t kHeightSet = 0x2000;
constexpr uint16_t kEscapementSet = 0x4000;
constexpr uint16_t kAutoColour = 0x8000;
constexpr int16_t kDefaultHeight = 220;
constexpr int16_t kWeightNormal = 31;
constexpr int16_t kWeightBold = 34;
}  // namespace ssml_font

// A fill: colours RGBA with red in the low byte, indexes 240 for a direct colour.
struct Ssml_Fill {
  uint32_t background;
  uint32_t foreground;
  uint32_t pattern;
  uint8_t backgroundIndex;
  uint8_t foregroundIndex;
};

constexpr int32_t Ssml_BorderEdges = 6;
// Line style 14 is no line; 0 is not specified (differential formats only).
constexpr uint32_t Ssml_LineStyle_None = 14;

// A border, edges bottom, top, left, right, diagonal up, diagonal down.
struct Ssml_Border {
  uint8_t indices[Ssml_BorderEdges];
  uint32_t colours[Ssml_BorderEdges];
  uint32_t styles[Ssml_BorderEdges];
  uint32_t currentEdge;
  uint32_t diagonalDown;
  uint32_t diagonalUp;
  uint32_t outline;
};

// The border of a differential format, freed whole: its outer lines and the inside lines of a range (the
// inside vertical line in the inner record's left slot, the inside horizontal one in its top slot).
struct Ssml_DxfBorder {
  Ssml_Border outer;
  Ssml_Border inner;
  uint32_t hasInner;
};

// Element types of a table style; 30 for any other.
constexpr uint32_t Ssml_TableStyleElement_Other = 30;

struct Ssml_TableStyleElement {
  uint32_t type;
  uint32_t dxf;  // into DXF list 1
  uint32_t size;
};

struct Ssml_TableStyle {
  char16_t *name;
  uint32_t capacity;
  uint32_t count;
  Ssml_TableStyleElement *elements;
};

// What an XF of cellXfs names until it is completed.
struct Ssml_XfWork {
  uint32_t fill;
  uint32_t border;
};

// The styles node: 256 bytes of user data per element, and its rows.
constexpr int64_t Ssml_Stylesheet_UserDataSize = 256;
constexpr int64_t Ssml_Stylesheet_RowCount = 45;
long Ssml_Parser_Tables_styles_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                      Ssml_Translate_Context *ctx);

// The handlers of the styles node.
void Ssml_Stylesheet_styleSheetEnd(Drml_Parser *frame);
void Ssml_Stylesheet_EndCommon(Drml_Parser *frame);
void Ssml_Stylesheet_popElement(Drml_Parser *frame);
void Ssml_Stylesheet_colorStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_borderStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_leftStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_rightStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_topStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_bottomStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_diagonalStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_bordersStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_xfStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_cellXfsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_protectionStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_alignmentStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_nameStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_szStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_bStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_iStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_strikeStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_outlineStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_shadowStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_uStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_vertAlignStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_fontStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_fontsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_numFmtStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_numFmtsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_bgColorStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_fgColorStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_fillStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_fillsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_patternFillStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_stopStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_dxfsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_dxfStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_dxfEnd(Drml_Parser *frame);
void Ssml_Stylesheet_verticalStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_horizontalStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_tableStyleElementStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_tableStylesStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_tableStyleStart(Drml_Parser *frame, const char **attributes);
void Ssml_Stylesheet_rgbColorStart(Drml_Parser *frame, const char **attributes);

// The defaults that are missing (a font, a fill, a border, an XF), then the completion; the context's error.
long Ssml_Stylesheet_addDefaults(Ssml_Translate_Context *ctx);
// One cell style rule per XF, in XF order, into the workbook's style-rule list.
long Ssml_Stylesheet_createCtStyleRules(Ssml_Translate_Context *ctx);
// Completes the XFs not yet completed; a failure is recorded in the context.
void Ssml_Stylesheet_completeXf(Ssml_Translate_Context *ctx);
// The record makers behind the handlers; failures are recorded in the context.
void Ssml_Stylesheet_addFont(Ssml_Translate_Context *ctx);
void Ssml_Stylesheet_addBorder(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Stylesheet_addXf(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Stylesheet_setCellPatternFill(Ssml_Translate_Context *ctx, const char **attributes);

// The index of an equal named font (the record is then freed) or of the record added with its style rule;
// the record is the table's or freed in every case. 16 for a null argument, 1 out of memory.
long Ssml_Stylesheet_getFontIndex(Ssml_Translate_Context *ctx, Excel_Font *font, uint16_t *index);
// Run-property kinds of Ssml_Stylesheet_setFontProperty.
namespace ssml_run {
constexpr int32_t kBold = 0;
constexpr int32_t kUnderline = 1;
constexpr int32_t kItalic = 2;
constexpr int32_t kStrike = 3;
constexpr int32_t kOutline = 4;
constexpr int32_t kShadow = 5;
constexpr int32_t kSize = 6;
constexpr int32_t kName = 7;
constexpr int32_t kColour = 8;
constexpr int32_t kVertAlign = 9;
}  // namespace ssml_run
// Sets one property of a run font (which may move when it takes a name) while the top element code is 12 or
// 17; 0 otherwise. 16 for a null context, attribute list or font.
long Ssml_Stylesheet_setFontProperty(Ssml_Translate_Context *ctx, const char **attributes, Excel_Font **font,
                                     int32_t kind);
// A new font record with the defaults (11 points, normal, black), null out of memory; freed with
// Pal_Mem_free, its name included.
Excel_Font *Ssml_Stylesheet_newFont(void);
void Ssml_Stylesheet_initialiseBorder(Ssml_Translate_Context *ctx, Ssml_Border *border, uint32_t style);
void Ssml_Stylesheet_initialiseFill(Ssml_Fill *fill);
// Swaps theme indexes 0 and 1, 2 and 3.
void Ssml_Stylesheet_adjustThemeIndex(uint32_t *index);
// The default character width of the font in 16.16 inches; 16 for null arguments.
long Ssml_Stylesheet_getDefaultCharWidth(const Excel_Font *font, uint32_t *width);
// Resolves colour attributes (rgb, indexed, theme with tint, auto); index and automatic are optional.
long Ssml_Stylesheet_getColour(Ssml_Translate_Context *ctx, const char **attributes, uint32_t *colour, uint8_t *index,
                               int *automatic);
// The table-style element type of a type attribute.
uint32_t Ssml_Stylesheet_tableStyleElementType(const char *name);
// Frees the style fields of the context (fonts, fills, borders, XF work, table styles).
void Ssml_Stylesheet_freeContext(Ssml_Translate_Context *ctx);
