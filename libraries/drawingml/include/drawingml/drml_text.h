// DrawingML text: text bodies, paragraphs, runs, line breaks, fields and end-of-paragraph marks read
// through the txBody, p, r, t and rPr nodes of the DrawingML block; paragraph properties, list levels,
// bullets, spacing and tabs through the pPr, lvl, spc and tabLst nodes; the attribute readers of run and
// paragraph properties that the importers call for their own elements; the translation of underline and
// auto-number tokens; the level style names; the date-time texts of date fields; and the reader of text
// held as XML node trees (paragraphs, paragraph and run properties, list styles).
#pragma once

#include <cstdint>
#include <ctime>

#include "ooxml/drml_parser.h"

struct Drawingml_Theme;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct NodeMngr_Node;
struct Ooxml_Context;

// The attributes of a:rPr, a:endParaRPr and a:defRPr into the rule, in attribute order (b, i, u, strike,
// cap, sz, baseline, lang; the rest ignored). frame may be NULL (no word-processing size rule then).
// Returns 0, 1 when out of memory, or the first failure of adding a property.
long Drml_Parser_RPr_atts(Drml_Parser *frame, Edr *document, Edr_StyleRule *rule, const char **attributes);
// The attributes of a:pPr and the list-level elements into the rule, in attribute order, then the tab width
// (1 inch without "defTabSz"); "lvl" is written to *level when level is not NULL. Returns 0 or the first
// failure of adding a property.
long Drml_Parser_PPr_atts(Edr_StyleRule *rule, const char **attributes, int32_t *level);

// DrawingML tokens and model value words of underlines (property 167, 18 tokens) and auto-number schemes
// (property 187, 41 tokens). toEdr gives 0 for an unknown token or another property; fromEdr the token of a
// value, NULL when it has none.
uint16_t Drawingml_Enums_toEdr(int32_t property, const char *token);
const char *Drawingml_Enums_fromEdr(int32_t property, uint16_t value);

// The atom of "TxLevel-" followed by the level digit (0 to 9), interned in the document's dictionary;
// 32769 with atom 0 for a level outside that range or a NULL argument.
long DrawingML_getTxLevelRef(Edr *document, int32_t level, uint32_t *atom);

// The text of a date field in format number n for the language (8-bit name such as "ja-JP", may be NULL)
// at the broken-down local time: the English, Chinese (locale 2052) or Japanese (1041) table. Returns 1 with
// a new UTF-16 string in *out, NULL when it cannot be allocated.
int Drml_getDateFormat(int32_t n, const char *language, const struct tm *time, char16_t **out);
// The same for a run or field node of an XML tree: the format number after the first 8 characters of the
// field type and the "lang" of the node's a:rPr. 0 without a text when the type is shorter than 9
// characters.
int DrawingML_getDateFormat(const NodeMngr_Node *run, const struct tm *time, const char *type, char16_t **out);

// The tree reader. Its mode asks for explicit defaults (2: Normal weight and style, no underline, a line
// height of 100 %); modes 0, 2 and 4 give paragraphs without "defTabSz" a 1-inch tab width, and modes up to 2
// make paragraphs that are not list items blocks. The theme may be NULL: theme fonts and scheme colours are
// then left out. 32769 for a NULL context (or one without a document), node or out pointer.
//
// One a:p node into a paragraph group typed "TxLevel-" + (its "lvl" + 1), appended to parent, with a run
// group per a:r, a:fld and a:br (U+000A) and a closing U+2029 run; date fields show the local time in their
// format, slide-number fields the slide number in place of "<#>". Mode 4 in presentations (file type 51),
// else 0. 32769 also for another element or a level above 8; 0x8000 when a:pPr is not the first child
// (nothing is made then). With the writer's hooks installed the groups keep their source markup ("pPr",
// "endParaRPr", "rPr" and "src") and the paragraph its private data. A failure leaves what was made.
long DrawingML_processText(Ooxml_Context *context, const Drawingml_Theme *theme, int32_t slideNumber,
                           const NodeMngr_Node *paragraph, Edr_Object *parent);
// Paragraph properties (a:pPr or a list-level element) into a new rule in *rule: bullets as a rule nested in
// ListStyleType, margins, the hanging position, alignment, direction, tab width and stops, line and paragraph
// spacing, and the default run properties. On failure *rule is NULL and the error is returned (0x8000 for a
// spacing element without "val" or of another kind).
long DrawingML_read_paraProps(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node,
                              Edr_StyleRule **rule, int32_t mode);
// Run properties (a:rPr, a:endParaRPr, a:defRPr) into a new rule in *rule; on failure *rule is NULL.
long DrawingML_read_charProps(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *node,
                              Edr_StyleRule **rule, int32_t mode);
// An a:lstStyle node into rules of the document's first style sheet (made when there is none): a:defPPr as
// TxLevel-0 and a:lvl1pPr to a:lvl9pPr as TxLevel-1 to 9, each under the style-name selectors of the
// zero-terminated list of atoms and then the level's type selector. Returns the first failure.
long DrawingML_read_ListStyles(Ooxml_Context *context, const Drawingml_Theme *theme, const NodeMngr_Node *list,
                               const uint32_t *styleNames, int32_t mode);

// Row callbacks of the txBody node.
void Drml_pStart(Drml_Parser *frame, const char **attributes);
void Drml_pEnd(Drml_Parser *frame);
void Drml_bodyPrStart(Drml_Parser *frame, const char **attributes);
void Drml_normAutofitStart(Drml_Parser *frame, const char **attributes);
void Drml_lstStyleStart(Drml_Parser *frame, const char **attributes);
// Row callbacks of the p node (a:pPr's are those of the paragraph properties below).
void Drml_rStart(Drml_Parser *frame, const char **attributes);
void Drml_rEnd(Drml_Parser *frame);
void Drml_brStart(Drml_Parser *frame, const char **attributes);
void Drml_endParaRPrStart(Drml_Parser *frame, const char **attributes);
void Drml_endParaRPrEnd(Drml_Parser *frame);
void Drml_fldStart(Drml_Parser *frame, const char **attributes);
void Drml_fldEnd(Drml_Parser *frame);
// Row callbacks of the r node and the character data of the t node.
void Drml_rPrStart(Drml_Parser *frame, const char **attributes);
void Drml_rPrEnd(Drml_Parser *frame);
void Drml_tStart(Drml_Parser *frame, const char **attributes);
void Drml_tEnd(Drml_Parser *frame);
void Drml_textCharData(Drml_Parser *frame, const char *text, int32_t length);
// The rPr node's own end of a:solidFill: the collected colour into the run property rule.
void Drml_rPrSolidFillEnd(Drml_Parser *frame);
// Wrappers of the rPr node's font rows: a:latin, a:sym, a:cs and a:ea.
void Drml_latinStart(Drml_Parser *frame, const char **attributes);
void Drml_symStart(Drml_Parser *frame, const char **attributes);
void Drml_csStart(Drml_Parser *frame, const char **attributes);
void Drml_eaStart(Drml_Parser *frame, const char **attributes);
void Drml_hlinkClickStart(Drml_Parser *frame, const char **attributes);
void Drml_rPrColorStart(Drml_Parser *frame, const char **attributes);

// Paragraph properties: the pPr node's frames.
void Drml_pPrStart(Drml_Parser *frame, const char **attributes);
void Drml_pPrEnd(Drml_Parser *frame);
// a:pPr inside a run: accepted and ignored.
void Drml_runPPrStart(Drml_Parser *frame, const char **attributes);
// The level elements of a list style or presentation text style (a:lvl1pPr to a:lvl9pPr, a:defPPr).
void Drml_lvlPPrStart(Drml_Parser *frame, const char **attributes);
// Bullets, default run properties, spacing and tabs.
void Drml_buAutoNumStart(Drml_Parser *frame, const char **attributes);
void Drml_buCharStart(Drml_Parser *frame, const char **attributes);
void Drml_buBlipStart(Drml_Parser *frame, const char **attributes);
void Drml_buClrStart(Drml_Parser *frame, const char **attributes);
void Drml_buClrEnd(Drml_Parser *frame);
void Drml_buFontStart(Drml_Parser *frame, const char **attributes);
void Drml_buNoneStart(Drml_Parser *frame, const char **attributes);
void Drml_buSzPctStart(Drml_Parser *frame, const char **attributes);
void Drml_buSzPtsStart(Drml_Parser *frame, const char **attributes);
void Drml_defRPrStart(Drml_Parser *frame, const char **attributes);
void Drml_spcStart(Drml_Parser *frame, const char **attributes);  // a:spcPct and a:spcPts
void Drml_tabLstStart(Drml_Parser *frame, const char **attributes);
void Drml_tabLstEnd(Drml_Parser *frame);
void Drml_tabStart(Drml_Parser *frame, const char **attributes);
