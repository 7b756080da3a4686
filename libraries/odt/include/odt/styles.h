// ODT styles: the styles node that reads "/styles.xml" and the main part's automatic styles into the
// word-processing style model, the breaks before paragraphs, the note citation styles, the unhandled text
// attributes of character styles, and the page-layout entries of page layouts, master pages and the
// paragraph styles that start a master page.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/sectpr.h"

struct OdtInfo;
struct OdtTables;
struct Edr_StyleRule;
struct SectionPr;
struct ArrayListPtr;

struct OdtBreak {
  char *styleName;
  uint32_t kind;  // 0 column, 1 page
};
constexpr uint32_t OdtBreak_Column = 0;
constexpr uint32_t OdtBreak_Page = 1;
constexpr uint32_t OdtBreak_None = 3;

struct OdtPageLayoutStyle {
  char *name;
  char *pageLayoutName;  // a master page's layout
  char *masterPageName;  // a paragraph style's master page
  char *nextStyleName;   // a master page's next master page
  SectionPr sectionPr;
  uint32_t backgroundRgb;
  uint32_t backgroundSet;
};

struct OdtStylesInfo {
  OdtPageLayoutStyle *pageLayouts;
  int32_t pageLayoutCount;
  int32_t pageLayoutCapacity;
  // The page layout or master page being read; later the one last applied. An index, -1 for none.
  int32_t current;
  OdtBreak *breaks;
  int32_t breakCount;
  int32_t breakCapacity;
  char *footnoteRefStyleName;
  char *endnoteRefStyleName;
  // While a style:default-style of the paragraph family is read: set, with the index of the
  // "DefaultCharacter" definition made for it.
  int32_t readingDefaultParagraph;
  int32_t defaultCharacter;
};

constexpr int32_t OdtStyles_GrowStep = 10;
constexpr int32_t OdtStyles_DefinitionStep = 5;
// The font size a relative size refers to when neither the parent nor the document defaults give one.
constexpr int32_t OdtStyles_DefaultFontSize = 20;

// The styles node and its 37 rows; 0.
long Odt_Parser_Tables_styles_create(OdtTables *tables, Drml_Parser_TableNode *node, Drml_Parser_TableRow **rowCursor,
                                     const Ooxml_TagNameList *dictionaries);

long OdtStyles_initOdtStylesInfo(OdtInfo *info);
void OdtStyles_finaliseOdtStylesInfo(OdtInfo *info);

// Rows of the styles node.
void OdtStyles_stylesEnd(Drml_Parser *frame);
void OdtStyles_style(Drml_Parser *frame, const char **attributes);
void OdtStyles_styleEnd(Drml_Parser *frame);
void OdtStyles_pPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_pPrEnd(Drml_Parser *frame);
void OdtStyles_rPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_rPrEnd(Drml_Parser *frame);
void OdtStyles_tblPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_tblPrEnd(Drml_Parser *frame);
void OdtStyles_trPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_trPrEnd(Drml_Parser *frame);
void OdtStyles_tcPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_tcPrEnd(Drml_Parser *frame);
void OdtStyles_notesConfig(Drml_Parser *frame, const char **attributes);

// Look-ups for the content handlers.
uint32_t OdtStyles_findBreak(Drml_Parser *frame, const char *styleName);
const char *OdtStyles_getFootnoteRefStyleName(Drml_Parser *frame);
const char *OdtStyles_getEndnoteRefStyleName(Drml_Parser *frame);
// Half-points: the parent style's size, else the document defaults', else 20.
int32_t OdtStyles_getParentStyleFontSize(Drml_Parser *frame);
void OdtStyles_parseTrPrStyle(Drml_Parser *frame, const char **attributes);
void OdtStyles_parseTcPrStyle(Drml_Parser *frame, const char **attributes);
void OdtStyles_unhandledTextAttr(Drml_Parser *frame, const char **attributes, const char *attributeName);
void OdtStyles_checkRequireUnique(Drml_Parser *frame);
// Whether two unhandled-attribute lists differ (one absent and the other present, other lengths, or a
// name missing or with another value in the second).
bool OdtStyles_textAttrsDiffer(const ArrayListPtr *a, const ArrayListPtr *b);

// Page layouts and master pages: the rows of the styles node.
void OdtStyles_addPageLayoutStyle(Drml_Parser *frame, const char **attributes);
void OdtStyles_parsePageLayoutPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_parseHeaderFooterPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_parsePageColumns(Drml_Parser *frame, const char **attributes);
void OdtStyles_parsePageColumn(Drml_Parser *frame, const char **attributes);
void OdtStyles_parsePageColumnSep(Drml_Parser *frame, const char **attributes);
void OdtStyles_headerFooter(Drml_Parser *frame, const char **attributes);

// The section properties a paragraph of the style starts, the first master page's, and those of the master
// page that follows the current one; NULL when a link is missing.
SectionPr *OdtStyles_findPageLayoutPr(Drml_Parser *frame, const char *paragraphStyleName);
SectionPr *OdtStyles_findDefaultPageLayoutPr(Drml_Parser *frame);
SectionPr *OdtStyles_findNextPageLayoutPr(Drml_Parser *frame);
// Adds the current entry's background colour to a section's rule when it has one.
long OdtStyles_setPageLayoutBgCol(Drml_Parser *frame, Edr_StyleRule *rule);
// Destroys the entries with their strings and section records.
void OdtStyles_destroyPageLayouts(OdtStylesInfo *styles);
