// The styles part of a word-processing document: the document defaults and every style definition with
// its properties, and the cascade that resolves a paragraph's or a run's effective properties through the
// defaults, the style chains and the numbering. The DOCX reader fills it through the styles node; the
// OpenDocument importer calls the same handlers from its own tables.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"

struct ArrayListPtr;
struct ArrayListStruct;
struct Edr;
struct Numbering;
struct Numbering_Instance;
struct WordmlInfo;
struct WordmlGlobalUserData;
struct TablePr;
struct TableRowPr;
struct TableCellPr;

enum StyleDefinition_Type : int32_t {
  StyleDefinition_Paragraph = 0,
  StyleDefinition_Character = 1,
  StyleDefinition_Table = 2,
  StyleDefinition_Numbering = 3,
};
constexpr int32_t StyleDefinition_TypeCount = 4;
// The conditional-formatting types of a table style, in the code order of Schema_ParseSt_tblStyleOverrideType.
constexpr int32_t StyleDefinition_ConditionCount = 13;

// The records of one conditional part of a table style. The table, row and cell records are made through
// the importer's record hooks and stay NULL while those records are not part of the engine.
struct StyleDefinition_TableBlock {
  TablePr *tablePr;
  TableRowPr *tableRowPr;
  TableCellPr *tableCellPr;
  ParagraphPr paragraphPr;
  RunPr runPr;
};

// What only table styles have: the whole-table table, row and cell records (its paragraph and run records
// are the definition's own) and the conditional blocks.
struct StyleDefinition_TableParts {
  TablePr *tablePr;
  TableRowPr *tableRowPr;
  TableCellPr *tableCellPr;
  StyleDefinition_TableBlock conditions[StyleDefinition_ConditionCount];
};

struct Styles;

struct StyleDefinition {
  char *styleId;
  char *name;
  char *basedOn;
  char *conditionType;  // w:type of the w:tblStylePr being read
  Styles *styles;
  int32_t type;
  int32_t customStyle;
  int32_t isDefault;
  // Paragraph styles: both; character styles: the run record; numbering styles: the paragraph record;
  // table styles: both, for the whole table.
  ParagraphPr paragraphPr;
  RunPr runPr;
  ArrayListPtr *characterList;  // character styles
  StyleDefinition_TableParts *table;  // table styles
};

struct Styles {
  ParagraphPr defaultParagraphPr;
  RunPr defaultRunPr;
  StyleDefinition *definitions;
  int32_t count;
  int32_t capacity;
  int32_t odt;
  ArrayListStruct *initialParaStyles;  // OdtParaStyle records
  ArrayListStruct *initialTextStyles;  // OdtTextStyle records
  ArrayListPtr *initialImagePaths;
  StyleDefinition *defaults[StyleDefinition_TypeCount];
  // The definitions by style id (open addressing over positions, -1 free) while it covers every definition:
  // documents with thousands of automatic styles look a style up for every run.
  int32_t *index;
  int32_t indexCapacity;
  int32_t indexed;
};

constexpr int32_t Styles_DefinitionStep = 5;
constexpr const char *Styles_DefaultFont = "Times New Roman";

// The styles reader's context, held by the import's global user data while the part is read (the part's
// prefix table belongs to the driver).
struct StylesMlContext {
  Styles *styles;
  WordmlInfo *info;
  StyleDefinition *current;
  Wordml_PropertyTargets targets;
  int32_t pPrDefaultSeen;
  int32_t rPrDefaultSeen;
};

long Styles_create(Edr *owner, Styles **styles);
void Styles_destroy(Styles *styles);
long Styles_StyleDefinition_initialise(Edr *owner, StyleDefinition *def, int32_t type);
void Styles_StyleDefinition_finalise(StyleDefinition *def);
StyleDefinition *Styles_findStyleDefinition(const Styles *styles, const char *styleId);
// Enters the last definition added into the look-up by style id; without memory the look-up stays linear.
void Styles_indexLastDefinition(Styles *styles);
StyleDefinition *Styles_findDefaultStyleDefinition(const Styles *styles, int32_t type);
ParagraphPr *Styles_DocDefault_getParagraphProperties(Styles *styles);
RunPr *Styles_DocDefault_getRunProperties(Styles *styles);
ArrayListStruct **Styles_OdtDocDefault_getInitialParaStyles(Styles *styles);
ArrayListStruct **Styles_OdtDocDefault_getInitialTextStyles(Styles *styles);
ArrayListPtr **Styles_OdtDocDefault_getInitialImagePaths(Styles *styles);
ParagraphPr *Styles_replaceOdtListIndent(Styles *styles, const Numbering_Instance *instance, int32_t level, ParagraphPr *levelPPr,
                                         ParagraphPr *paraPPr, StyleDefinition *def);
// Frees the context held by the global user data, never the Styles it built.
void Styles_finaliseStylesMlContext(WordmlGlobalUserData *globalUserData);

// Element handlers of the styles part.
void Styles_stylesStart(Drml_Parser *frame, const char **attributes);
void Styles_stylesEnd(Drml_Parser *frame);
void Styles_style(Drml_Parser *frame, const char **attributes);
void Styles_styleEnd(Drml_Parser *frame);
void Styles_name(Drml_Parser *frame, const char **attributes);
void Styles_basedOn(Drml_Parser *frame, const char **attributes);
void Styles_tblStylePr(Drml_Parser *frame, const char **attributes);
void Styles_tblStylePrEnd(Drml_Parser *frame);
void Styles_pPrDefault(Drml_Parser *frame, const char **attributes);
void Styles_pPrDefaultEnd(Drml_Parser *frame);
void Styles_rPrDefault(Drml_Parser *frame, const char **attributes);
void Styles_rPrDefaultEnd(Drml_Parser *frame);
void Styles_pPr(Drml_Parser *frame, const char **attributes);
void Styles_pPrEnd(Drml_Parser *frame);
void Styles_rPr(Drml_Parser *frame, const char **attributes);
void Styles_rPrEnd(Drml_Parser *frame);
void Styles_tblPr(Drml_Parser *frame, const char **attributes);
void Styles_tblPrEnd(Drml_Parser *frame);
void Styles_trPr(Drml_Parser *frame, const char **attributes);
void Styles_trPrEnd(Drml_Parser *frame);
void Styles_tcPr(Drml_Parser *frame, const char **attributes);
void Styles_tcPrEnd(Drml_Parser *frame);

constexpr int64_t Wpml_StylesRowCount = 12;
long Wpml_Parser_Tables_styles_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                      WordmlGlobalUserData *globalUserData);

// The cascade. Error codes: 0, 1 out of memory, 8 wrong kind, 16 bad argument.
long Styles_Hierarchy_applyParagraphPr(Edr *owner, Styles *styles, Numbering *numbering, const ParagraphPr *tableBase,
                                       ParagraphPr *pPr);
long Styles_Hierarchy_applyRunPr(Edr *owner, Styles *styles, const ParagraphPr *pPr, const RunPr *tableBase, RunPr *rPr,
                                 int32_t skipRunStyle);
long StyleDefinition_applyParagraphStyleProperties(Edr *owner, const StyleDefinition *def, Numbering *numbering,
                                                   ParagraphPr *pPr, RunPr *rPr);
long StyleDefinition_applyCharacterStyleProperties(const StyleDefinition *def, RunPr *rPr);
long StyleDefinition_applyNumberingStyleProperties(const StyleDefinition *def, ParagraphPr *pPr);
long StyleDefinition_TableStyle_applyTblPr(const StyleDefinition *def, TablePr *tblPr);
long StyleDefinition_TableStyle_applyTcPr(const StyleDefinition *def, TableCellPr *tcPr);
long StyleDefinition_TableStyle_applyPpr(const StyleDefinition *def, ParagraphPr *pPr);
long StyleDefinition_TableStyle_applyRpr(const StyleDefinition *def, RunPr *rPr);
long StyleDefinition_TableStyle_applyTblPrCond(const StyleDefinition *def, int32_t condition, TablePr *tblPr);
long StyleDefinition_TableStyle_applyTcPrCond(const StyleDefinition *def, int32_t condition, TableCellPr *tcPr);
long StyleDefinition_TableStyle_applyRprCond(const StyleDefinition *def, int32_t condition, RunPr *rPr);
