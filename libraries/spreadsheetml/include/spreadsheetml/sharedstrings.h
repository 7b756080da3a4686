// The shared-strings part of an XLSX package: one entry per si in file order with the text of its t elements
// and one formatting run per r, whose font is found among or added to the styles part's fonts; phonetic runs
// are left out. The item builder also serves the inline strings of worksheet cells.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Ssml_Translate_Context;

constexpr int64_t Ssml_Sst_RowCount = 17;
long Ssml_Parser_Tables_sst_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                   Ssml_Translate_Context *ctx);

// The handlers of the shared-strings node.
void Ssml_Sst_charData(Drml_Parser *frame, const char *text, int32_t length);
void Ssml_Sst_tStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_tEnd(Drml_Parser *frame);
void Ssml_Sst_rStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_rEnd(Drml_Parser *frame);
void Ssml_Sst_rPrStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_rPrEnd(Drml_Parser *frame);
void Ssml_Sst_siStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_siEnd(Drml_Parser *frame);
void Ssml_Sst_rPhStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_rPhEnd(Drml_Parser *frame);
void Ssml_Sst_sstStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_sstEnd(Drml_Parser *frame);
void Ssml_Sst_rFontStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_szStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_colorStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_bStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_iStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_strikeStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_outlineStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_shadowStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_uStart(Drml_Parser *frame, const char **attributes);
void Ssml_Sst_vertAlignStart(Drml_Parser *frame, const char **attributes);

// The item builder on the context, for the worksheet's inline strings (element code 17 on the stack where
// the shared-strings part has 12). initialiseRichText makes the fields hold exactly one zeroed item: 16 for
// null, 1 out of memory. The others record their failures in the context.
long Ssml_Sst_initialiseRichText(Ssml_Translate_Context *ctx);
void Ssml_Sst_addText(Ssml_Translate_Context *ctx);
void Ssml_Sst_endText(Ssml_Translate_Context *ctx);
void Ssml_Sst_addRichText(Ssml_Translate_Context *ctx);
void Ssml_Sst_endRichText(Ssml_Translate_Context *ctx);
void Ssml_Sst_setRichTextProp(Ssml_Translate_Context *ctx);
void Ssml_Sst_endRichTextProp(Ssml_Translate_Context *ctx);
void Ssml_Sst_setFontName(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontFace(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontSize(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontColour(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontItalic(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontStrike(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontOutline(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontShadow(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontUnderline(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Sst_setFontSupSub(Ssml_Translate_Context *ctx, const char **attributes);
// Hands the items to the workbook and empties the fields.
void Ssml_Sst_handOver(Ssml_Translate_Context *ctx);
