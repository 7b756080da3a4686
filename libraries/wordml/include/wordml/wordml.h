// The WordprocessingML import driver: reads an opened DOCX, DOCM, DOTX or DOTM package into the document
// model, part after part in a fixed order, through parser tables built once per import.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "xml/ooxml_tags.h"

struct Ooxml_Context;
struct Edr;
struct Edr_Object;
struct WenaxContext;
struct WordmlInfo;
struct WordmlGlobalUserData;

// Word-processing group types: the atoms of the group-type dictionary.
enum Wordml_GroupType : uint32_t {
  Wordml_Group_anchorGroup = 1,
  Wordml_Group_anchorGroupEnd,
  Wordml_Group_columnBreak,
  Wordml_Group_columnSection,
  Wordml_Group_contentPart,
  Wordml_Group_continuationSeparator,
  Wordml_Group_del,
  Wordml_Group_document,
  Wordml_Group_drawingCanvas,
  Wordml_Group_drawingChart,
  Wordml_Group_drawingDiagram,
  Wordml_Group_drawingPicture,
  Wordml_Group_endnote,
  Wordml_Group_endnoteReference,
  Wordml_Group_fieldBegin,
  Wordml_Group_fieldEnd,
  Wordml_Group_footnote,
  Wordml_Group_footnoteReference,
  Wordml_Group_hyperlink,
  Wordml_Group_inlinePictureAdaptor,
  Wordml_Group_ins,
  Wordml_Group_insParagraph,
  Wordml_Group_insTableCell,
  Wordml_Group_insTableRow,
  Wordml_Group_masterSection,
  Wordml_Group_noteAnchor,
  Wordml_Group_pageBreak,
  Wordml_Group_pageNumber,
  Wordml_Group_paragraph,
  Wordml_Group_paragraphFrame,
  Wordml_Group_paragraphPrChange,
  Wordml_Group_picture,
  Wordml_Group_runPrChange,
  Wordml_Group_section,
  Wordml_Group_sectionPrChange,
  Wordml_Group_separator,
  Wordml_Group_table,
  Wordml_Group_tableCell,
  Wordml_Group_tableCellPrChange,
  Wordml_Group_tableGridChange,
  Wordml_Group_tableOfContents,
  Wordml_Group_tablePrChange,
  Wordml_Group_tableRow,
  Wordml_Group_tableRowGroup,
  Wordml_Group_tableRowPrChange,
  Wordml_Group_textBox,
  Wordml_Group_textGroup,
};
static_assert(Wordml_Group_textGroup == 47);

// The document type of a word-processing document, and its document class bits.
constexpr int32_t Wordml_DocType = 330;
constexpr int32_t Wordml_DefaultTabStopTwips = 720;
// Error of a theme part whose parse left its palette or a rule list missing.
constexpr long Wordml_Err_ThemeIncomplete = 32000;

// Imports the package of the OOXML context into its document; the first failing step's error.
long Wordml_translateDoc(Ooxml_Context *context);
// The importer's set-up and tear-down for its agent: the engine's track-changes state.
long Wordml_initialise(WenaxContext *context);
void Wordml_finalise(WenaxContext *context);

// What every word-processing import (DOCX and OpenDocument) does first: the document's type 330 with
// DrawingML built directly, the class bits 1 and 16, and its root claimed (released again on failure); then
// the import's records bound to the context and the document, the WordmlInfo initialised.
long Wordml_prepareDocument(Edr *document, Edr_Object **root);
long Wordml_bindImport(Ooxml_Context *context, Edr_Object *root, WordmlGlobalUserData *global, WordmlInfo *info);
// The rule that displays groups of type "Drawing" as drawings, with the theme applied when there is one.
long Wordml_addDrawingRule(WordmlGlobalUserData *global, int themeFound);

long Wordml_initWordmlInfo(WordmlInfo *info);
void WordMl_finaliseWordmlInfo(WordmlInfo *info);
// The group-type dictionary, the default rules and the root's group type.
long Wordml_Document_Init(WordmlInfo *info);
long Wordml_enableEditAndExport(WordmlInfo *info);

// The document-body node and its rows; 8 when an argument is NULL.
long Wpml_Parser_Tables_document_create(void *drmlTables, Drml_Parser_TableNode *nodes,
                                        Drml_Parser_TableRow **rowCursor, WordmlGlobalUserData *globalUserData);
// Rows of the document-body node.
constexpr int64_t Wpml_DocumentRowCount = 84;

// The tag id of a local name of a namespace, from the name lists; Ooxml_TagId_None when it has none.
Ooxml_TagId Wordml_tagId(const Ooxml_TagNameList *dictionaries, uint32_t ns, const char *local);
