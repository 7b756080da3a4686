// The paragraph property record shared by the word-processing importers, writers and editing: every property
// of one w:pPr (or its OpenDocument equivalent) with a presence bit of its own, so that a property not given
// stays apart from one given as zero or off. Records merge layer over layer, compare for the writers, and
// are filled by the pPr parser-table node.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Edr;

// Property ids: the low two bits select the presence word (0 the first, 1 the second, 2 and 3 none), the
// other bits are the property's bit in that word; on/off properties keep their value at the same bit of a
// toggle word.
enum ParagraphPr_Id : int32_t {
  ParagraphPr_RsidRDefault = 0x4,
  ParagraphPr_RsidRPr = 0x8,
  ParagraphPr_Left = 0x10,
  ParagraphPr_LeftChars = 0x20,
  ParagraphPr_Right = 0x40,
  ParagraphPr_RightChars = 0x80,
  ParagraphPr_FirstLine = 0x100,
  ParagraphPr_Hanging = 0x200,
  ParagraphPr_FirstLineChars = 0x400,
  ParagraphPr_HangingChars = 0x800,
  ParagraphPr_Tabs = 0x1000,
  ParagraphPr_Bidi = 0x2000,
  ParagraphPr_LineRule = 0x4000,
  ParagraphPr_Line = 0x8000,
  ParagraphPr_After = 0x10000,
  ParagraphPr_Before = 0x20000,
  ParagraphPr_AfterAutospacing = 0x40000,
  ParagraphPr_BeforeAutospacing = 0x80000,
  ParagraphPr_AfterLines = 0x100000,
  ParagraphPr_BeforeLines = 0x200000,
  ParagraphPr_ContextualSpacing = 0x400000,
  ParagraphPr_CnfStyle = 0x800000,
  ParagraphPr_NumId = 0x1000000,
  ParagraphPr_Ilvl = 0x2000000,
  ParagraphPr_Borders = 0x4000000,
  ParagraphPr_WordWrap = 0x8000000,
  ParagraphPr_RsidP = 0x10000000,
  ParagraphPr_RsidR = 0x20000000,
  ParagraphPr_SnapToGrid = 0x40000000,
  ParagraphPr_Shading = static_cast<int32_t>(0x80000000u),
  ParagraphPr_Jc = 5,
  ParagraphPr_PStyle = 9,
  ParagraphPr_PageBreakBefore = 17,
  ParagraphPr_VerticalAlign = 33,
  ParagraphPr_MasterPageName = 65,
  // Combined ids.
  ParagraphPr_AnyIndent = 0xFF0,
  ParagraphPr_NumPr = 0x3000000,
  ParagraphPr_Any = -1,
};

// The numbering level that means none, and the unset values of the initial record.
constexpr int32_t ParagraphPr_NoLevel = 9;
constexpr int32_t ParagraphPr_LineRuleUnset = 3;
constexpr int32_t ParagraphPr_JcUnset = 4;
constexpr int32_t ParagraphPr_VerticalAlignUnset = 6;

// Border sides.
enum ParagraphPr_BorderSide : int32_t {
  ParagraphPr_Side_Top = 0,
  ParagraphPr_Side_Left = 1,
  ParagraphPr_Side_Bottom = 2,
  ParagraphPr_Side_Right = 3,
  ParagraphPr_Side_Between = 4,
};

struct ParagraphPr_Tab {
  int32_t position;   // twips
  int32_t leader;     // code of Schema_ParseSt_tabTlc
  int32_t alignment;  // code of Schema_ParseSt_tabJc
};

struct ParagraphPr_Border {
  int32_t style;  // code of Schema_ParseSt_borderStyle
  int32_t side;
  uint32_t colour;  // 0xRRGGBB
  int32_t width;    // eighth-points
  int32_t space;    // points
  int32_t shadow;
  int32_t frame;
};

// A w:shd: pattern colour and fill, each with its "auto" flag.
struct Wordml_Shading {
  int32_t fillAuto;
  uint32_t fill;
  int32_t colourAuto;
  uint32_t colour;
  int32_t pattern;  // code of Schema_ParseSt_shadingPattern
};

struct ParagraphPr {
  Edr *owner;  // whose dictionary holds the rsid atoms
  char *styleId;
  uint32_t mask[2];
  uint32_t toggles;        // bidi, contextual spacing, word wrap
  uint8_t secondToggles;   // page break before
  uint32_t cnfStyle;
  int32_t left, leftChars, right, rightChars, firstLineChars, hangingChars, firstLine, hanging;
  int32_t line, after, before, afterLines, beforeLines, lineRule, afterAutospacing, beforeAutospacing;
  ParagraphPr_Tab *tabs;  // ascending positions
  int32_t tabCount;
  int32_t numId, ilvl;
  int32_t jc;
  ParagraphPr_Border *borders;  // one per side at most
  int32_t borderCount;
  Wordml_Shading shading;
  uint32_t rsidP, rsidR, rsidRDefault, rsidRPr;
  int32_t snapToGrid;
  int32_t verticalAlign;  // 2 auto or baseline, 3 top, 4 middle, 5 bottom, 6 unset
  char *masterPageName;
};

constexpr long ParagraphPr_Err_NoMemory = 1;
constexpr long ParagraphPr_Err_BadArgument = 16;

void ParagraphPr_initialise(Edr *owner, ParagraphPr *p);
void ParagraphPr_finalise(ParagraphPr *p);
// Each returns the index of the word the id selects (2 and 3 change nothing).
int32_t ParagraphPr_set(ParagraphPr *p, int32_t id);
int32_t ParagraphPr_unset(ParagraphPr *p, int32_t id);
int ParagraphPr_isSet(const ParagraphPr *p, int32_t id);
long ParagraphPr_applyTo(const ParagraphPr *src, ParagraphPr *dst);
long ParagraphPr_NumPr_applyTo(const ParagraphPr *src, ParagraphPr *dst);
long ParagraphPr_setPStyle(ParagraphPr *p, const char *styleId);
void ParagraphPr_getTab(const ParagraphPr *p, int32_t index, int32_t *position, int32_t *leader, int32_t *alignment);
long ParagraphPr_addTab(ParagraphPr *p, int32_t position, int32_t leader, int32_t alignment);
void ParagraphPr_setTabByIndex(ParagraphPr *p, int32_t index, int32_t position, int32_t leader, int32_t alignment);
long ParagraphPr_removeTabs(ParagraphPr *p);
void ParagraphPr_getBorder(const ParagraphPr *p, int32_t index, int32_t *side, int32_t *style, int32_t *width,
                           int32_t *space, uint32_t *colour, int32_t *shadow, int32_t *frame);
long ParagraphPr_addBorder(ParagraphPr *p, int32_t side, int32_t style, int32_t width, int32_t space, uint32_t colour,
                           int32_t shadow, int32_t frame);
void ParagraphPr_setNumPr(ParagraphPr *p, int32_t numId, int32_t ilvl);
void ParagraphPr_getNumPr(const ParagraphPr *p, int32_t *numId, int32_t *ilvl);
long ParagraphPr_setMasterPageName(ParagraphPr *p, const char *name);
long ParagraphPr_setRsidP(ParagraphPr *p, const char *text);
long ParagraphPr_setRsidR(ParagraphPr *p, const char *text);
long ParagraphPr_setRsidRDefault(ParagraphPr *p, const char *text);
long ParagraphPr_setRsidRPr(ParagraphPr *p, const char *text);
// 1 when both describe the same formatting for the writers, else 0; records whose tab-stop or border
// counts differ are different.
int ParagraphPr_compareTo(const ParagraphPr *a, const ParagraphPr *b);

// ---- The pPr parser-table node -------------------------------------------------------------------------------

constexpr int64_t Wpml_PPrRowCount = 27;

// Fills the pPr node of the importer's node block and takes its rows from the cursor, moving it on; the
// tag-name dictionaries give the rows' tag ids. Its w:rPr rows lead to the block's rPr node and its w:sectPr
// row to the section-properties node. 16 for a NULL argument.
long Wpml_Parser_Tables_pPr_create(Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                   const Ooxml_TagNameList *dictionaries);

// Element handlers; they fill the paragraph-property target of the parse.
void ParagraphPr_Ml_pageBreakBefore(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseIlvl(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseNumId(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseJc(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseInd(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseShd(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseContextualSpacing(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseTab(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseCnfStyle(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseBidi(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parsePStyle(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseSpacing(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseTop(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseLeft(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseBottom(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseRight(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseBetween(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parse_PBdr(Drml_Parser *frame, const char **attributes, int32_t side);
void ParagraphPr_Ml_parseWordWrap(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseSnapToGrid(Drml_Parser *frame, const char **attributes);
// A w:rPr inside a w:pPr: routed by the element that holds the w:pPr (a style, a numbering level or the
// document body).
void ParagraphPr_Ml_parseRpr(Drml_Parser *frame, const char **attributes);
void ParagraphPr_Ml_parseRprEnd(Drml_Parser *frame);

// A w:shd's attributes into a shading record: w:val required (32000 without it, nothing stored).
long Wordml_Ml_parseShading(const char **attributes, Wordml_Shading *shading);
