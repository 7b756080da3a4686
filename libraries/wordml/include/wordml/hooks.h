// What the WordprocessingML importer reaches of work that lands later (the property records and their
// parser tables, notes and comments, the DrawingML and VML readers,
// sections, the save-back records and editing): one table of operations, installed by that work. Every
// operation may be absent; the importer then does without it and keeps the model at its defaults.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct WenaxContext;
struct WordmlInfo;
struct WordmlGlobalUserData;
struct DocumentMlContext;
struct Block;
struct ParagraphPr;
struct RunPr;
struct SectionPr;
struct Url;
struct Opc;
struct Opc_Rels;

// The word-processing property records a block or a context can hold.
enum Wordml_RecordKind : int32_t {
  Wordml_Record_RunPr = 0,
  Wordml_Record_ParagraphPr = 1,
  Wordml_Record_SectionPr = 2,
  Wordml_Record_TablePr = 3,
  Wordml_Record_TableRowPr = 4,
  Wordml_Record_TableCellPr = 5,
  Wordml_Record_TableGrid = 6,
  Wordml_Record_Table = 7,  // the table record with its row and cell state
};

// Slots of the handler-table block.
enum Wordml_TableSlot : int32_t {
  Wordml_Slot_Settings = 0,
  Wordml_Slot_Theme = 1,
  Wordml_Slot_Comments = 2,
  Wordml_Slot_CommentsText = 3,
  Wordml_Slot_Notes = 4,
  Wordml_Slot_Unused = 5,
  Wordml_Slot_Styles = 6,
  Wordml_Slot_Numbering = 7,
  Wordml_Slot_Document = 8,
  Wordml_Slot_RunPr = 9,
  Wordml_Slot_ParagraphPr = 10,
  Wordml_Slot_SectionPr = 11,
  Wordml_Slot_TablePr = 12,
  Wordml_Slot_TableRowPr = 13,
  Wordml_Slot_TableCellPr = 14,
  Wordml_Slot_Text = 15,
  Wordml_Slot_DelText = 16,
  Wordml_Slot_InstrText = 17,
  Wordml_Slot_Drawing = 18,
  Wordml_Slot_Align = 19,
  Wordml_Slot_PosOffset = 20,
  Wordml_SlotCount = 21,
};

// Fills its node(s) of nodes[] and appends at most rowCount rows at *rowCursor, moving it on.
typedef long (*Wordml_TableCreateFn)(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *globalUserData);
struct Wordml_TableCreator {
  int64_t rowCount;
  Wordml_TableCreateFn create;
};

// The start and end handlers of an element that a row of another node calls.
struct Wordml_ElementHandlers {
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
};

struct Theme;
struct Settings;

struct Wordml_Hooks {
  // Property records: a new record of the kind with its initial values (document: the owner of what the
  // record keeps in a dictionary), and its release.
  long (*recordCreate)(Wordml_RecordKind kind, Edr *document, void **record);
  void (*recordDestroy)(Wordml_RecordKind kind, void *record);
  // Merges src into dst, later over earlier, property by property (the table, row and cell records).
  long (*recordApply)(Wordml_RecordKind kind, const void *src, void *dst);
  // Gives a table record without justification justification 1.
  long (*tablePrDefaultJc)(void *tablePr);
  // Appends a column width (16.16 inches) to a table grid.
  long (*tableGridAdd)(void *grid, int32_t width);
  // The OpenDocument column element: its style's width and the column style name added to the grid.
  int32_t (*odtColumnWidth)(Drml_Parser *frame, const char **attributes);
  long (*tableGridAddColStyleName)(void *grid, Drml_Parser *frame, const char **attributes);
  // A field record of the field stack.
  void (*fieldDestroy)(void *field);

  // The parser tables of every slot but the document body, and the scratch bytes the body handlers keep
  // in each element's frame.
  Wordml_TableCreator tables[Wordml_SlotCount];
  int64_t documentScratchSize;
  // The shared DrawingML and SmartArt table blocks.
  void *(*drmlTablesCreate)(void);
  void (*drmlTablesDestroy)(void *tables);
  void *(*dgmmlTablesCreate)(void);
  void (*dgmmlTablesDestroy)(void *tables);

  // The VML reader of a part and the text box of the shape it reads.
  long (*vmlCreate)(WordmlInfo *info, void **vml);
  void (*vmlDestroy)(void *vml);
  long (*vmlSetTextboxHandle)(void *vml, Edr_Object *group);
  // The reader's other calls: a pending drawing opened; the package, relationships, section rule and
  // namespace prefixes of the elements that follow; element starts and ends; and the pending drawing drawn
  // into a group.
  long (*vmlStartObject)(void *vml);
  void (*vmlSet)(void *vml, Opc *package, Opc_Rels *relationships, Edr_StyleRule *sectionRule, char **prefixes);
  long (*vmlStartElement)(void *vml, uint32_t tagId, const char *name, const char **attributes);
  long (*vmlEndElement)(void *vml);
  long (*vmlEmitShape)(void *vml, Edr_Object *group, Opc *package, Opc_Rels *relationships);

  // Models: creation, release and what the driver reads of them.
  long (*headerFooterCreate)(WordmlInfo *info, void **manager);
  void (*headerFooterDestroy)(void *manager);
  void (*modelDestroy)(WordmlInfo *info);  // the drawing info

  // The DrawingML theme of the document: bound to the document, read from its part, checked complete,
  // applied to the drawing rule and finalised.
  long (*drmlThemeInitialise)(WordmlInfo *info);
  long (*drmlThemeParse)(WordmlGlobalUserData *globalUserData, const char16_t *partName, char **prefixes);
  int (*drmlThemeComplete)(WordmlInfo *info);
  long (*drmlThemeApply)(Edr_StyleRule *rule, WordmlInfo *info);
  void (*drmlThemeFinalise)(WordmlInfo *info);

  // The SmartArt pre-scan of a part; its result is ignored.
  long (*smartArtPrescan)(WordmlGlobalUserData *globalUserData, const char16_t *partName);
  // The drawing information of the document and the merge of adjacent compatible objects.
  long (*drawingInfoCreate)(Edr *document);
  long (*normalise)(Edr *document);
  // The default section of a body without section properties.
  long (*sectPrDefault)(Drml_Parser *frame, DocumentMlContext *context);

  // Editing and saving back: the save-back document record and what the edit layer installs for it.
  long (*documentRecordCreate)(WordmlInfo *info, void **record);
  void (*documentRecordDestroy)(void *record);
  long (*editCreate)(Edr *document, void *record);
  long (*installSaveAs)(Edr *document);
  void (*removeSaveAs)(Edr *document);
  long (*addEditCallbacks)(Edr *document);

  // Handlers of elements inside the paragraph and run properties that other parts of the importer read:
  // the run properties of a style, of a numbering level and of a paragraph mark in the body, the document
  // defaults, a section inside a paragraph, and the old properties of a paragraph or run change.
  Wordml_ElementHandlers stylesRPr;
  Wordml_ElementHandlers stylesRPrDefault;
  Wordml_ElementHandlers numberingRPr;
  Wordml_ElementHandlers documentRPr;
  Wordml_ElementHandlers documentSectPr;
  Wordml_ElementHandlers documentPPrChange;
  Wordml_ElementHandlers documentRPrChange;

  // What the property transforms read of the theme and the settings: the typeface of a theme font code (8
  // for code 0), a theme colour's 0xRRGGBB (1 when the theme has it), the compatibility option bits.
  long (*themeFontTypeface)(const Theme *theme, int32_t code, const char **typeface);
  int (*themeColorRgb)(const Theme *theme, int32_t index, uint32_t *rgb);
  uint32_t (*settingsCompatibility)(const Settings *settings);
  // Release of the models the save-back document record takes over, and of its editing context.
  void (*numberingDestroy)(void *numbering);
  void (*stylesDestroy)(void *styles);
  void (*settingsDestroy)(void *settings);
  void (*themeDestroy)(void *theme);
  void (*editDestroy)(void *edit);

  // The engine's track-changes state: its reference for the agent's life and the feature setting.
  long (*trackChangesInitialise)(WenaxContext *context);
  void (*trackChangesFinalise)(WenaxContext *context);
  int (*trackChangesEnabled)(WenaxContext *context);

  // The colour map of the document's DrawingML theme (32-bit entries) while that code wants the settings'
  // colour-scheme mapping applied to it; NULL otherwise.
  uint32_t *(*drmlColorMap)(WordmlInfo *info);
  // The engine's number formatter: the text of value in a list-style keyword, its length in code units
  // (buffer NULL: only the length). Without it, list labels use the importer's own formatter.
  int32_t (*numberToString)(int32_t value, uint32_t style, char16_t *buffer);

  // Paragraphs and runs reach the work that lands later through these: the section a paragraph with
  // section properties closes (the closed section block and a content control set aside, both the
  // caller's), whether a hyperlink target is a table-of-contents link, the table style's run properties of
  // a cell (a new record the caller frees), the note reference of a run, and the fields' treatment of text
  // and instructions.
  long (*sectionBreak)(Drml_Parser *frame, DocumentMlContext *context, Block **section, Block **contentControl);
  int (*hyperlinkIsTocLink)(const struct Url *target);
  long (*tableCellRunPr)(WordmlInfo *info, Block *table, const ParagraphPr *pPr, RunPr **runPr);
  // The table style's paragraph properties of a paragraph in a cell (a new record the caller frees).
  long (*tableCellParagraphPr)(WordmlInfo *info, Block *table, ParagraphPr **pPr);
  // The reference group of a run that refers to a note, holding the run, to be placed in its stead (claimed;
  // NULL to place the run itself).
  long (*noteReference)(Drml_Parser *frame, DocumentMlContext *context, Block *run, Edr_Object **group);
  // The number of an OpenDocument note's "text:id" (endnote set for an endnote): 32000 when it has none.
  long (*odtNoteId)(Drml_Parser *frame, const char *id, int endnote, int32_t *number);
  // The author, date (a struct tm, NULL for none) and id number of the OpenDocument tracked change in force:
  // NULL, NULL and -1 without one.
  void (*odtTrackedChange)(Drml_Parser *frame, const char **author, const void **date, int32_t *id);
  int (*fieldDropsText)(DocumentMlContext *context);
  // Instruction text of the innermost field: 32000 when no field is open; asText set when the field is
  // already separated, so that the text is the run's own.
  long (*fieldInstruction)(DocumentMlContext *context, const char *text, int32_t length, int *asText);
  // The handlers of a change of section properties, and the master pages of a section's headers and
  // footers.
  Wordml_ElementHandlers sectPrChange;
  long (*masterPagesCreate)(WordmlGlobalUserData *global, Edr_Object *sectionGroup, SectionPr *sectPr);
  // The author and date of a tracked change given to its group (NULL: the top block's object) with the
  // change's display kind.
  long (*assignAuthor)(Drml_Parser *frame, const char **attributes, Edr_Object *group, int32_t display);
  // The recording of an element's XML for its save-back record: started with the given tree (NULL: a new
  // one), capturing what it holds when capture is set, and ended with the element.
  long (*startOpaqueXmlTree)(DocumentMlContext *context, struct XmlTree *tree, Drml_Parser *frame,
                             const char **attributes, int capture);
  long (*endOpaqueXmlTree)(DocumentMlContext *context, Drml_Parser *frame);
  // OpenDocument sections and paragraphs: the current page background added to a section's rule, and the
  // page break of a paragraph that carries the page-break flag, reported through the frame's error slot.
  long (*odtSectionBackground)(Drml_Parser *frame, Edr_StyleRule *rule);
  void (*odtPageBreak)(Drml_Parser *frame, Edr_Object *paragraph);
  // OpenDocument list styles: the 0-based level of the level style being read (-1 for one not kept), and the
  // list style in force, which binds the style's numbering instance and is freed at the instance's end.
  void (*odtSetListStyleLevel)(Drml_Parser *frame, int32_t level);
  const char *(*odtCurrentListId)(Drml_Parser *frame);
  void (*odtClearCurrentListId)(Drml_Parser *frame);
};

// Installs a copy of the table (NULL restores the library's own). Done at start-up, before any import runs.
void Wordml_installHooks(const Wordml_Hooks *hooks);
const Wordml_Hooks *Wordml_getHooks(void);
// The library's own table: what its property records, parsers and save-back records fill in.
void Wordml_getBuiltInHooks(Wordml_Hooks *hooks);
void Wordml_Properties_fillHooks(Wordml_Hooks *hooks);
void Wordml_Styles_fillHooks(Wordml_Hooks *hooks);
