// The handlers of the document body's paragraphs, runs and their content: text, tabs, hyphens, carriage
// returns, symbols and breaks. The OpenDocument text importer reuses the paragraph and run handlers.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Edr_Style_Property;
struct DocumentMlContext;
struct WordmlInfo;
struct WordmlGlobalUserData;
struct Block;
struct ParagraphPr;
struct RunPr;

// The single characters that special run content becomes.
constexpr char16_t Wordml_Char_Tab = 0x0009;
constexpr char16_t Wordml_Char_LineBreak = 0x000B;
constexpr char16_t Wordml_Char_PageBreak = 0x000C;
constexpr char16_t Wordml_Char_CarriageReturn = 0x000D;
constexpr char16_t Wordml_Char_ColumnBreak = 0x000E;
constexpr char16_t Wordml_Char_NoBreakHyphen = 0x2011;
constexpr char16_t Wordml_Char_SoftHyphen = 0x00AD;
constexpr char16_t Wordml_Char_ParagraphMark = 0x2029;

// The break types of w:br.
enum Wordml_BreakType : int32_t {
  Wordml_Break_Column = 0,
  Wordml_Break_Page = 1,
  Wordml_Break_TextWrapping = 2,
  Wordml_Break_Other = 3,
};

// The run property that marks a soft hyphen in the run.
constexpr int32_t Wordml_RunPr_SoftHyphen = 129;

// Paragraphs.
void Document_p(Drml_Parser *frame, const char **attributes);
void Document_pEnd(Drml_Parser *frame);
void Document_pPr(Drml_Parser *frame, const char **attributes);
void Document_pPrEnd(Drml_Parser *frame);
long Document_addParagraphMarker(DocumentMlContext *ctx, Edr_Object *paragraph, ParagraphPr *pPr, RunPr *markRunPr);
long Document_addParagraphNumberText(DocumentMlContext *ctx, Edr_Object *paragraph, ParagraphPr *pPr, Block *block);
long Document_Paragraph_hasContent(Edr *document, Edr_Object *paragraph, int *hasContent);
long Document_Paragraph_updateInd(DocumentMlContext *ctx, Block *block, ParagraphPr *pPr);
long Document_Paragraph_updateSpacing(DocumentMlContext *ctx, void *reserved, ParagraphPr *pPr);
long Document_Paragraph_updateListSpacing(DocumentMlContext *ctx, void *reserved, ParagraphPr *pPr);
long Document_updateParagraphSpacingEdr(DocumentMlContext *ctx, Edr_Style_Property *property);
long Document_copyStyleRule(const Edr_StyleRule *rule, Edr_StyleRule **copy);

// Runs.
void Document_r(Drml_Parser *frame, const char **attributes);
void Document_rEnd(Drml_Parser *frame);
void Document_rPr(Drml_Parser *frame, const char **attributes);
void Document_rPrEnd(Drml_Parser *frame);
long Document_applyAccumulated_rPr(WordmlInfo *info, Block *paragraphBlock, Block *runBlock, Block *tableBlock,
                                   ParagraphPr *paragraphPr, const RunPr *tableBase, RunPr *runPr, Edr_Object *group,
                                   int tocLink, int isChange);

// Text, symbols and breaks.
long Wpml_Parser_Tables_t_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                 WordmlGlobalUserData *global);
long Wpml_Parser_Tables_delText_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                       Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *global);
long Wpml_Parser_Tables_instrText_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                         Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *global);
void Document_charData_t(Drml_Parser *frame, const char *text, int32_t length);
void Document_CharData_delText(Drml_Parser *frame, const char *text, int32_t length);
void Document_CharData_instrText(Drml_Parser *frame, const char *text, int32_t length);
long Document_addPrimitiveText(WordmlInfo *info, const char *text, int32_t length, Edr_Object *group);
void Document_tabEnd(Drml_Parser *frame);
void Document_Hyphen(Drml_Parser *frame, const char **attributes);
void Document_crEnd(Drml_Parser *frame);
void Document_sym(Drml_Parser *frame, const char **attributes);
void Document_br(Drml_Parser *frame, const char **attributes);
void Document_lastRenPgBreakEnd(Drml_Parser *frame);

// Bookmarks and hyperlinks. A bookmark start becomes an empty anchor group named after the bookmark, its end
// an empty anchor-end group, each the last child of the innermost block that may hold it. A hyperlink's
// runs gather in a hyperlink group whose hyperlink is the relationship's target or "#" and the anchor.
void Document_bookmarkStart(Drml_Parser *frame, const char **attributes);
void Document_bookmarkEnd(Drml_Parser *frame, const char **attributes);
void Document_hyperlink(Drml_Parser *frame, const char **attributes);
void Document_hyperlinkEnd(Drml_Parser *frame);
// Comment marks: where tracked changes are shown, a style object holding the comment's id; a reference also
// places the comment's annotation indicator.
void Document_commentRangeStart(Drml_Parser *frame, const char **attributes);
void Document_commentRangeEnd(Drml_Parser *frame, const char **attributes);
void Document_commentReference(Drml_Parser *frame, const char **attributes);
// A sub-document reference: a run showing the relationship's target address, linked to it.
void Document_subDoc(Drml_Parser *frame, const char **attributes);
// Whether a hyperlink target is a table-of-contents entry ("#_Toc..."), whose runs keep the paragraph's look.
int Document_hyperlinkIsTocLink(const struct Url *target);
long Document_breakFilter(Edr *document, Edr_Object *object, int *match);
long Document_moveBreakGroup(Edr *document, Edr_Object *breakGroup);
long Document_PageBreak_newParagraph(Edr_Object *parent, Edr_Object **paragraph, Block *block,
                                     DocumentMlContext *ctx);

// Sections.
void Document_sectPr(Drml_Parser *frame, const char **attributes);
void Document_sectPrEnd(Drml_Parser *frame);
long Document_sectPrDefault(Drml_Parser *frame, DocumentMlContext *ctx);
long Document_sectionBreak(Drml_Parser *frame, DocumentMlContext *ctx, Block **closed, Block **contentControl);

void Wordml_Body_fillHooks(struct Wordml_Hooks *hooks);
