// The parse state that every element handler of a word-processing body reaches: the import-wide
// WordmlGlobalUserData, the DocumentMlContext of the part being read, and the stack of typed Blocks, one for
// each open element that builds a group of the document model. The OpenDocument text importer uses the same
// records.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "pal/stack.h"
#include "xml/ooxml_tags.h"

struct Edr;
struct Edr_Object;
struct Opc;
struct Opc_Rels;
struct Ooxml_Context;
struct Url;
struct WenaxContext;
struct Wordml_Stsh;

// Property records and models, defined by the parts of the importer that build them.
struct RunPr;
struct ParagraphPr;
struct SectionPr;
struct TablePr;
struct TableRowPr;
struct TableCellPr;
struct TableGrid;

constexpr long Wordml_Err_NoMemory = 1;
constexpr long Wordml_Err_BadArgument = 8;
constexpr long Wordml_Err_Missing = 16;
// A misplaced element or a missing required attribute; also a second symbol font in one run.
constexpr long Wordml_Err_Misplaced = 32000;

// The six current property targets, in the order both records hold them.
struct Wordml_PropertyTargets {
  RunPr *runPr;
  ParagraphPr *paragraphPr;
  SectionPr *sectionPr;
  TablePr *tablePr;
  TableRowPr *tableRowPr;
  TableCellPr *tableCellPr;
};

struct WordmlInfo {
  WenaxContext *context;
  Edr *document;
  void *ooxmlUserData;
  Ooxml_Context *ooxmlContext;
  Opc *package;
  Opc_Rels *rels;
  void *reserved[2];
  Wordml_Stsh *stsh;
  void *comments;  // none yet
  void *styles;
  void *settings;
  void *theme;
  void *drmlTheme;
  void *drmlThemeState;
  void *numbering;
  void *headerFooter;
  void *drawingInfo;
};

struct DocumentMlContext;

struct WordmlGlobalUserData {
  Ooxml_Context *ooxmlContext;
  Opc_Rels *rels;
  Edr *document;
  Edr_Object *root;
  // The w:drawing being read: drawing group, outer and inner frame groups, content group.
  Edr_Object *drawingGroup;
  Edr_Object *outerFrame;
  Edr_Object *innerFrame;
  Edr_Object *contentGroup;
  Edr_Object *odtObject;
  int32_t odtFlags;
  uint32_t drawingAtom;
  uint32_t commentId;
  WordmlInfo *info;
  DocumentMlContext *documentContext;
  void *stylesContext;
  void *numberingContext;
  void *themeContext;
  Wordml_PropertyTargets targets;
  char16_t *mainPartName;
  void *drmlTables;
  Drml_Parser_TableNode *documentNode;
  char *prefixes[Ooxml_NamespaceCount];
  // The tracked changes shown so far in this import; the last one's number is the count.
  int32_t trackedChangeCount;
};

struct Block;
// The kinds of block (Block_Kind).
constexpr uint32_t Block_KindCount = 15;

struct DocumentMlContext {
  WordmlInfo *info;
  int64_t reserved;
  Edr_Object *root;
  Wordml_PropertyTargets targets;
  void *vml;
  Edr_Object *previousParagraph;
  ParagraphPr *previousParagraphPr;
  Stack *fields;
  Stack *blocks;  // pushed and popped through Document_pushBlock and Document_popBlock only
  // The innermost block of each kind on the block stack, so that finding it costs the same however many
  // blocks of other kinds lie above it.
  Block *innermost[Block_KindCount];
  int32_t vmlContextWord;
  char *vmlPrefixes[Ooxml_NamespaceCount];
  int32_t headerFooter;
  SectionPr *headerFooterSection;
  int32_t sectPrSeen;
  int32_t error;
  int32_t trackChanges;
  int32_t annotationId;
};

enum Block_Kind : uint32_t {
  Block_Section = 0,
  Block_Insertion = 1,
  Block_Deletion = 2,
  Block_Paragraph = 3,
  Block_Picture = 4,
  Block_Drawing = 5,
  Block_Run = 6,
  Block_TextBox = 7,
  Block_HeaderFooter = 8,
  Block_Table = 9,
  Block_Hyperlink = 10,
  Block_ContentControl = 11,
  Block_Endnote = 12,
  Block_Footnote = 13,
  Block_Destroyed = 14,
};
static_assert(Block_Destroyed + 1 == Block_KindCount);

// Paragraph flag bits.
constexpr int32_t Block_P_SectionBreak = 0x04;
constexpr int32_t Block_P_ClearAll = 0x08;
constexpr int32_t Block_P_PageBreak = 0x10;
constexpr int32_t Block_P_HiddenRun = 0x20;
constexpr int32_t Block_P_Empty = 0x40;
constexpr int32_t Block_P_LastRenderedPageBreak = 0x80;

// No note id read yet, and the note type before it is read.
constexpr int32_t Block_NoNote = static_cast<int32_t>(0x80000000u);
constexpr int32_t Block_NoteTypeUnset = 4;

struct Block_Section_Payload {
  SectionPr *sectionPr;
  SectionPr *changeSectionPr;
  Edr_Object *changeGroup;
  int32_t reserved;
};

struct Block_Paragraph_Payload {
  ParagraphPr *paragraphPr;
  RunPr *markRunPr;
  Edr_Object *markInsertion;
  int32_t firstRunSize;
  int32_t flags;
  ParagraphPr *changeParagraphPr;  // NULL until Block_P_changeParagraphPr makes it
  Edr_Object *changeGroup;
  RunPr *markChangeRunPr;  // NULL until Block_P_markChangeRunPr makes it
  int32_t odtKeep;
};

struct Block_Run_Payload {
  RunPr *runPr;
  RunPr *changeRunPr;  // NULL until Block_R_changeRunPr makes it
  char *symbolFont;
  Edr_Object *changeGroup;
  int32_t footnoteId;
  int32_t endnoteId;
  int32_t customMark;
  int32_t endnoteNumber;
  int32_t footnoteNumber;
};

struct Block_Table_Payload {
  void *table;  // the table record with its row and cell state
  TableGrid *grid;
  TableGrid *gridChange;  // the grid of an open w:tblGridChange, else NULL
  Edr_Object *rowGroup;
  Edr_Object *row;
};

struct Block_Hyperlink_Payload {
  Url *target;
};

struct Block_ContentControl_Payload {
  RunPr *runPr;
  Edr_Object *replacement;
};

struct Block_Note_Payload {
  int32_t id;
  int32_t type;
};

struct Block {
  uint32_t kind;
  Edr *document;
  Edr_Object *object;
  Block *outerOfKind;  // while on the block stack: the innermost block of its kind beneath it
  union {
    Block_Section_Payload section;
    Block_Paragraph_Payload paragraph;
    Block_Run_Payload run;
    Block_Table_Payload table;
    Block_Hyperlink_Payload hyperlink;
    Block_ContentControl_Payload contentControl;
    Block_Note_Payload note;
  };
};

long Block_create(uint32_t kind, Edr *document, Block **block);
void Block_destroy(Block *block);
long Block_setObj(Block *block, Edr_Object *object);
long Block_Tbl_setRowGroupObj(Block *block, Edr_Object *object);
long Block_Tbl_setRowObj(Block *block, Edr_Object *object);
// 0 for the first symbol font of the run or the same font again; 32000 for a different one.
long Block_R_setSymFont(Block *block, const char *name);
// The record of a tracked change of a paragraph's properties, its mark's run properties or a run's
// properties, made when first asked for: most blocks have no such change. Wordml_Err_Missing for another kind.
long Block_P_changeParagraphPr(Block *block, ParagraphPr **out);
long Block_P_markChangeRunPr(Block *block, RunPr **out);
long Block_R_changeRunPr(Block *block, RunPr **out);

long Document_createDocumentMlContext(WordmlInfo *info, Edr_Object *rootObject, DocumentMlContext **context);
// Destroys whatever is still open and returns the remembered error; 16 for NULL.
long Document_finaliseDocumentMlContext(DocumentMlContext *context);
long Document_createBlockAndObj(DocumentMlContext *context, uint32_t kind, uint32_t groupType);
// Pops the top block and inserts its group, when it has children, into the object below.
long blockEnd(DocumentMlContext *context, uint32_t kind);

// The value of the attribute with exactly this qualified name, or NULL.
const char *Document_getAttribute(const char *name, const char **attributes);
int32_t Document_getCnfStyleValue(const char **attributes);

// The context of the part being read and the innermost block of a kind (NULL when none).
DocumentMlContext *Document_context(Drml_Parser *frame);
Block *Document_innermostBlock(DocumentMlContext *context, uint32_t kind);
// The block stack: Wordml_Err_NoMemory when it cannot grow (the block stays the caller's); the popped block,
// or NULL on an empty stack.
long Document_pushBlock(DocumentMlContext *context, Block *block);
Block *Document_popBlock(DocumentMlContext *context);
// The tag id of the nearest enclosing element that is not transparent (w:customXml, w:dir, w:bdo); the
// parent checks of the body handlers read it. Ooxml_TagId_None at the top.
Ooxml_TagId Document_parentTagId(Drml_Parser *frame);
// Whether the element belongs to an OpenDocument namespace, which passes every parent check.
int Document_isOdfElement(Drml_Parser *frame);

// Element handlers.
void Document_body(Drml_Parser *frame, const char **attributes);
void Document_bodyEnd(Drml_Parser *frame);
void Document_txbxContent(Drml_Parser *frame, const char **attributes);
void Document_txbxContentEnd(Drml_Parser *frame);
void Document_gridCol(Drml_Parser *frame, const char **attributes);

