// The translate context that every part reader of one XLSX import works on, the block of parser-table nodes
// the parts are dispatched through, the per-part parse, and the steps of a sheet that the readers of later
// parts join through a hook table (absent entries do nothing).
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "spreadsheetml/attached.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/utils.h"
#include "spreadsheetml/workbook.h"
#include "spreadsheetml/worksheet.h"
#include "xml/ooxml_tags.h"

struct Ooxml_Context;
struct Ooxml_SmartArtInfo;
struct WenaxContext;
struct CompactTable_Workbook;
struct CompactTable_Worksheet;
struct Drawingml_Theme;
struct Drml_Theme_Parser;
struct Drml_Parser_Tables;
struct Excel_Font;
struct CompactTable_SharedString;
struct Opc_Rels;
struct Edr;
struct Edr_StyleSheet;
struct Edr_Object;
struct ArrayListPtr;
struct CompactTable_MergeArea;
struct Ssml_SsDrawing;
struct Ssml_VmlObjPosition;
struct Vml_Info;
struct Ssml_Table;

// The nodes of the parser-table block, in their order.
enum Ssml_Node : int32_t {
  Ssml_Node_Workbook = 0,
  Ssml_Node_Styles,
  Ssml_Node_SharedStrings,
  Ssml_Node_Worksheet,
  Ssml_Node_WorksheetPrePass,
  Ssml_Node_Chartsheet,
  Ssml_Node_TableSize,
  Ssml_Node_Table,
  Ssml_Node_Pivot,
  Ssml_Node_Vml,
  Ssml_Node_Drawing,
  Ssml_Node_DrawingSize,
  Ssml_Node_DrawingAnchor,
  Ssml_Node_DrawingSmartArt,
  Ssml_Node_Comments,
  Ssml_NodeCount,
};

// The style-rule cache of a part: rules already made for (XF, alignment) pairs.
constexpr int32_t Ssml_StyleCacheSize = 32;
struct Ssml_StyleCacheEntry {
  uint8_t alignment;
  uint16_t xf;
  uint16_t rule;
};

// The row limit of a sheet before its pre-pass finds where trailing empty rows begin.
constexpr uint32_t Ssml_NoRowLimit = 2147483647;

struct Ssml_Translate_Context {
  Ooxml_Context *ooxml;
  long error;
  int32_t stop;
  int32_t rootSeen;
  Ooxml_TagId expectedRoot;
  char *prefixes[Ooxml_NamespaceCount];
  CompactTable_Workbook *workbook;
  // The document's base style sheet, which the document owns.
  Edr_StyleSheet *styleSheet;
  CompactTable_Worksheet *currentSheet;
  int32_t placedSheets;
  Ssml_WorkbookView *workbookViews;  // in document order
  Ssml_SheetEntry *sheets;           // in workbook order
  Ssml_SheetEntry *sheet;            // the one being read
  // The styles part: fonts (each record with its name after it), fills, borders, the XFs' work fields,
  // the custom table styles; fonts[fontCount] is the font being read.
  Excel_Font **fonts;
  uint16_t fontCapacity;
  uint16_t fontCount;
  Ssml_Border *borders;
  Ssml_Border *currentBorder;
  uint32_t borderCapacity;
  uint32_t borderIndex;  // the record the next border element of borders writes
  Ssml_Fill *fills;
  uint32_t fillCapacity;
  uint32_t fillCount;
  int32_t fillsMade;
  uint8_t applyAlignment;
  uint8_t indexedColourCursor;
  Ssml_XfWork *xfWork;
  uint32_t xfWorkCapacity;
  uint32_t xfCompleted;
  Ssml_TableStyle **tableStyles;
  uint32_t tableStyleCapacity;
  uint32_t tableStyleCount;
  char16_t *defaultTableStyle;
  char16_t *defaultPivotStyle;
  // The table (or pivot table) whose part is being read, and its kind (ssml_table::kKind*).
  Ssml_Table *table;
  uint32_t tableKind;
  // The shared strings under construction, and the run font of the open rPr.
  int32_t itemCount;
  int32_t itemCapacity;
  CompactTable_SharedString *items;
  Excel_Font *runFont;
  // The size of the part being parsed: counts from the file preallocate no more than it can hold.
  uint32_t partSize;
  Ssml_PendingList definedNames;
  // The template the open definedName element added, null when it added none.
  Ssml_PendingObject *openDefinedName;
  void *size;  // the current sheet's row and column information block
  Ssml_CellList cells;
  uint32_t sheetFlags;  // Ssml_SheetFlag_*
  WenaxContext *engine;
  const char *locale;
  uint32_t row;
  uint32_t nextColumn;
  Ssml_ElementStack elementStack;
  Ssml_TempBuffer tempBuffer;
  Ssml_Rels *partRels;
  Drawingml_Theme *theme;
  Drml_Theme_Parser *themeParser;
  int32_t styleRefCounter;
  uint32_t sheetProtected;
  Ssml_PendingList hyperlinks;
  Ssml_PendingList comments;
  Ssml_PendingList tables;
  Ssml_PendingList pivots;
  Ssml_PendingList panes;
  Ssml_StyleCacheEntry styleCache[Ssml_StyleCacheSize];
  int32_t styleCacheCount;
  uint32_t rowEmpty;
  uint32_t previousRowEmpty;
  uint32_t rowLimit;
  uint32_t drawingType;  // the atom of "Drawing"
  int32_t drawingShapeId;  // the current shape id of the sheet's drawing
  uint32_t graphicFrames;
  // The current sheet's drawing, its legacy drawing's reader and the cell anchors of that drawing's shapes
  // (in document order), and the anchor-level group and drawing container of the anchor being read.
  Ssml_SsDrawing *drawing;
  Vml_Info *vml;
  Ssml_VmlObjPosition *vmlObjects;
  Edr_Object *anchorLevelGroup;
  Edr_Object *drawingContainer;
  // Items passed over rather than ending the import, by kind: a bad sheetId, a sheet of another kind.
  uint32_t skippedSheetIds;
  uint32_t skippedSheetTypes;
  // The sheet being read: its merged ranges, formulas (sorted by address), shared masters and the open f.
  CompactTable_MergeArea *merges;
  uint32_t mergeCount;
  uint32_t mergeCapacity;
  ArrayListPtr *formulas;
  // The value records of the sheet's formatted cells, sorted by address; the grid takes them.
  ArrayListPtr *cellFormats;
  CompactTable_CellFormula **sharedMasters;
  uint16_t masterCount;
  uint16_t masterCapacity;
  Ssml_FormulaWork formula;
  // Whether the pre-pass met the worksheet root.
  int32_t prePassRoot;
  // The c elements the pre-pass met: the main pass gives the cell list room for them at once.
  uint32_t cellsSeen;
  // The style rule made for each (XF, alignment code) pair, -1 before; a rule depends on the pair alone and
  // rules are only appended, so the first equal rule found stays the lowest.
  int32_t *alignedRules;
  uint32_t alignedRuleCount;
  // The workbook's style rules by their digest: an open table of (digest, index + 1) over the first
  // rulesIndexed rules of the list, so that finding an equal rule looks at its few candidates and not at
  // every rule (a power of two of slots, at most half full).
  uint64_t *ruleDigests;
  int32_t *ruleSlots;
  uint32_t ruleSlotCount;
  int32_t rulesIndexed;
};

// The block of nodes, each filled by its reader's create function; a node without rows leaves its parts
// unread.
struct Ssml_Parser_TablesBlock {
  Drml_Parser_TableNode nodes[Ssml_NodeCount];
  Drml_Parser_TableRow *rows;  // every node's rows, owned
  Drml_Parser_TableRow *cursor;
  Drml_Parser_TableRow *end;
};

// A part source: the context and the workbook part's relationships, which serve a part without its own.
struct Ssml_PartSource {
  Ssml_Translate_Context *ctx;
  Opc_Rels *workbookRels;
};

// A new zeroed context on the import's OOXML context, with its engine context and locale; null out of memory.
Ssml_Translate_Context *Ssml_Translate_contextCreate(Ooxml_Context *ooxml);
// Frees whatever the context still owns, and the context; null is ignored.
void Ssml_Translate_contextDestroy(Ssml_Translate_Context *ctx);
// Declares each font of the styles part that has a family name to the document; the first error.
long Ssml_Translate_declareFonts(Ssml_Translate_Context *ctx, Edr *document);

// The block with every reader's node filled, and its release. 1 out of memory.
long Ssml_Parser_TablesBlock_create(Ssml_Translate_Context *ctx, Ssml_Parser_TablesBlock *block);
void Ssml_Parser_TablesBlock_destroy(Ssml_Parser_TablesBlock *block);

// Parses one part through the node: the element stack and the style cache emptied, the part's own
// relationships (else the workbook's) given to the parser. The parser's error, else the error a handler
// recorded; 0 for a node without rows. rootTag: the tag id the node's root element has (0 for none).
long Ssml_Translate_parsePart(Ssml_PartSource *source, void *userData, const char16_t *partName,
                              Drml_Parser_Tables *drmlTables, Drml_Parser_TableNode *rootNode, Ooxml_TagId rootTag,
                              const char *requiresPrefix);
// The workbook part (steps 4 and 5 of the import) and, with withStyles, the theme, styles and shared
// strings (steps 6, 8 and 9) into the context, for the readers of single parts; the workbook then belongs
// to the document.
long Ssml_Translate_readWorkbookParts(Ssml_Translate_Context *ctx, int withStyles);
// Adds the drawing base rule (Display Drawing, with the theme's palette, fonts and rules when there is one)
// under the atom of "Drawing" to the document's style sheet.
long Ssml_Translate_addDrawingRule(Ssml_Translate_Context *ctx, int haveTheme);
// A new SmartArt record with one zeroed mark per graphic frame, or null.
Ooxml_SmartArtInfo *Ssml_Translate_createSmartArtInfo(uint32_t frames);

// Records the error in the context and stops the part (the first error stays); also reports it to the
// frame's parser when one is given.
void Ssml_Translate_setError(Ssml_Translate_Context *ctx, Drml_Parser *frame, long error);
// The context of a handler's frame.
Ssml_Translate_Context *Ssml_Translate_contextOf(Drml_Parser *frame);

// Creates a node of the block: fills it and places its rows at the cursor. Absent creators leave the node
// empty.
typedef long (*Ssml_NodeCreateFn)(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                  Ssml_Translate_Context *ctx);
struct Ssml_NodeCreator {
  int64_t rowCount;
  Ssml_NodeCreateFn create;
};

// What a sheet needs of the readers and builders of later parts; every entry may be absent.
struct Ssml_Hooks {
  // The nodes of the block other than the workbook's.
  Ssml_NodeCreator nodes[Ssml_NodeCount];
  // Whether the pre-pass of the current worksheet met its root element.
  int (*prePassRootSeen)(Ssml_Translate_Context *ctx);
  // The legacy drawing of the current sheet: read the part (the VML node's parse) into its reader.
  long (*vmlRead)(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                  Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables);
  // The drawing of the current sheet: its size pass, and after the sheet is built its main pass.
  long (*drawingSize)(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                      Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables);
  long (*drawingRead)(Ssml_Translate_Context *ctx, Ssml_PartSource *source, const char16_t *partName,
                      Ssml_Parser_TablesBlock *block, Drml_Parser_Tables *drmlTables);
  // The main pass's end: the grid of a worksheet from what was read (after the worksheet node's parse), or
  // the chart sheet's.
  long (*createWorksheet)(Ssml_Translate_Context *ctx);
  long (*createChartsheet)(Ssml_Translate_Context *ctx);
  // A hyperlink relationship of the current worksheet.
  long (*hyperlinkTarget)(Ssml_Translate_Context *ctx, const char16_t *id, const char16_t *target);
  // The sheet's completion and its document section (index: the sheet's 1-based count).
  long (*completeSheet)(Ssml_Translate_Context *ctx);
  long (*createEdr)(Ssml_Translate_Context *ctx, int32_t index);
  // The sheet's drawings in its section: whether the drawing holds built objects, and the placing of their
  // containers as the last children of the sheet's group; the legacy drawing's shapes drawn into a group made
  // as its first child; a chart sheet's page group.
  int (*sheetHasDrawings)(Ssml_Translate_Context *ctx);
  long (*placeDrawings)(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup);
  long (*placeVml)(Ssml_Translate_Context *ctx, Edr_Object *sheetGroup);
  long (*chartsheetSection)(Ssml_Translate_Context *ctx, int32_t index);
  // What the sheet's drawing and VML readers keep, released at the sheet's end.
  void (*sheetEnd)(Ssml_Translate_Context *ctx);
  // On success: the save-as and edit callbacks.
  long (*installSaveAs)(Edr *document);
  long (*installEditCallbacks)(Edr *document);
};

// The entries the library provides itself.
void Ssml_getBuiltInHooks(Ssml_Hooks *hooks);
// Installs the table (null: the built-in one).
void Ssml_installHooks(const Ssml_Hooks *hooks);
const Ssml_Hooks *Ssml_getHooks(void);
