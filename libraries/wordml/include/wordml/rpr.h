// The run property record shared by the word-processing importers, writers and editing: the character
// properties of one w:rPr (or of the OpenDocument text properties), each with a presence bit, merged layer
// over layer and compared for the writers, and the rPr parser-table node that fills it.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/ppr.h"

// Property ids, in the scheme of the paragraph record: the low two bits select the presence word.
enum RunPr_Id : int32_t {
  RunPr_B = 0x4,
  RunPr_Strike = 0x8,
  RunPr_SmallCaps = 0x10,
  RunPr_Caps = 0x20,
  RunPr_Vanish = 0x40,
  RunPr_Rtl = 0x80,
  RunPr_I = 0x100,
  RunPr_Cs = 0x200,
  RunPr_BCs = 0x400,
  RunPr_ICs = 0x800,
  RunPr_Sz = 0x1000,
  RunPr_SzCs = 0x2000,
  RunPr_FontAscii = 0x4000,
  RunPr_AsciiTheme = 0x8000,
  RunPr_FontCs = 0x10000,
  RunPr_CsTheme = 0x20000,
  RunPr_FontEastAsia = 0x40000,
  RunPr_EastAsiaTheme = 0x80000,
  RunPr_FontHAnsi = 0x100000,
  RunPr_HAnsiTheme = 0x200000,
  RunPr_Hint = 0x400000,
  RunPr_RStyle = 0x800000,
  RunPr_Underline = 0x1000000,
  RunPr_Color = 0x2000000,
  RunPr_ThemeShade = 0x4000000,
  RunPr_ThemeTint = 0x8000000,
  RunPr_Highlight = 0x10000000,
  RunPr_VertAlign = 0x20000000,
  RunPr_DStrike = 0x40000000,
  RunPr_Shading = 5,
  RunPr_Emboss = 9,
  RunPr_Imprint = 17,
  RunPr_Outline = 33,
  RunPr_Shadow = 65,
  RunPr_SoftHyphen = 129,
  RunPr_VertPosition = 257,
  RunPr_Overline = 513,
  RunPr_Spacing = 1025,
  RunPr_Scale = 2049,
  RunPr_Any = -1,
};

// Initial values: no theme colour, no highlight, unset hint, underline and vertical alignment.
constexpr int32_t RunPr_NoThemeColor = 17;
constexpr int32_t RunPr_HintUnset = 1;
constexpr int32_t RunPr_UnderlineUnset = 18;
constexpr int32_t RunPr_NoHighlight = 17;
constexpr int32_t RunPr_VertAlignUnset = 6;

struct RunPr_ColorFields {
  int32_t isAuto;
  uint32_t rgb;        // 0xRRGGBB
  int32_t themeColor;  // code of Schema_ParseSt_themeColor, 17 none
  uint32_t themeShade;
  uint32_t themeTint;
};

struct RunPr_HighlightFields {
  int32_t index;  // 0 to 16 of the highlight table, 17 none
  int32_t isRgb;  // given as a colour rather than a name
  uint32_t rgb;
};

struct RunPr {
  RunPr_ColorFields color;
  char *fontAscii;
  char *fontCs;
  char *fontEastAsia;
  char *fontHAnsi;
  char *rStyle;
  uint32_t mask[2];
  uint32_t toggles[2];
  uint32_t sz, szCs;  // half-points
  int32_t spacing;    // twips
  int32_t scale;      // percent
  int32_t asciiTheme, csTheme, eastAsiaTheme, hAnsiTheme;  // codes of Schema_ParseSt_theme
  int32_t hint;
  int32_t underline;
  RunPr_HighlightFields highlight;
  int32_t vertAlign;
  int32_t vertPosition;  // half-points
  Wordml_Shading shading;
};

constexpr long RunPr_Err_NoMemory = 1;
constexpr long RunPr_Err_BadArgument = 16;

void RunPr_initialise(RunPr *p);
void RunPr_finalise(RunPr *p);
int32_t RunPr_set(RunPr *p, int32_t id);
int32_t RunPr_unset(RunPr *p, int32_t id);
int RunPr_isSet(const RunPr *p, int32_t id);
// The toggle of an on/off property (0 when it is not on, present or not).
int RunPr_toggle(const RunPr *p, int32_t id);
void RunPr_setToggle(RunPr *p, int32_t id, int on);
long RunPr_setFontAscii(RunPr *p, const char *name);
long RunPr_setFontCs(RunPr *p, const char *name);
long RunPr_setFontEastAsia(RunPr *p, const char *name);
long RunPr_setFontHAnsi(RunPr *p, const char *name);
long RunPr_setRStyle(RunPr *p, const char *styleId);
long RunPr_applyTo(const RunPr *src, RunPr *dst);
int RunPr_compareTo(const RunPr *a, const RunPr *b);

// ---- The rPr parser-table node -------------------------------------------------------------------------------

constexpr int64_t Wpml_RPrRowCount = 32;

// Fills the rPr node of the importer's node block from the cursor, as the pPr node does; its w:rPrChange row
// and the change marks of a paragraph mark (w:ins, w:del, w:moveFrom, w:moveTo) lead to the document node.
long Wpml_Parser_Tables_rPr_create(Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                   const Ooxml_TagNameList *dictionaries);

// Element handlers; they fill the run-property target of the parse.
void RunPr_Ml_parseHighlight(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseShd(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseColor(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseVertAlign(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseUnderline(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseRstyle(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseRfonts(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseSz(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseSzCs(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseSpacing(Drml_Parser *frame, const char **attributes);
void RunPr_Ml_parseScaleWidth(Drml_Parser *frame, const char **attributes);
// w:b, w:strike, w:dstrike, w:emboss, w:imprint, w:outline, w:shadow, w:smallCaps, w:caps, w:vanish, w:rtl,
// w:i, w:cs, w:bCs and w:iCs: the element names the property.
void RunPr_Ml_parseFontEffect(Drml_Parser *frame, const char **attributes);
