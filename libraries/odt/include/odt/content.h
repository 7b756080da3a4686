// ODT lists, tables, notes, annotations and tracked changes: the list styles mapped onto the numbering
// model, the per-table state that turns ODF column declarations and spanned and covered cells into grid
// columns, grid spans and vertical merges, the footnotes and endnotes with their separators, the
// annotations as comment ranges, and the tracked-change descriptions with the queries the word-processing
// handlers make of them.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct OdtInfo;
struct OdtTables;
struct Numbering;
struct Styles;
struct Wordml_Hooks;

// ---- Lists ---------------------------------------------------------------------------------------------

struct OdtListStyleRef {
  char *listStyleName;
  char *paragraphStyleName;
};

struct OdtListInfo {
  OdtListStyleRef *refs;
  int32_t refCount;
  int32_t refCapacity;
  char *currentListId;
  int32_t styleLevel;    // 0-based level of the level style being read, -1 outside one
  int32_t contentLevel;  // nesting depth of text:list in the content, -1 outside any list
  uint32_t labelAlignment;
};

constexpr int32_t OdtList_GrowStep = 10;
// The bullet of a bullet or image level that names none (U+F0B7).
constexpr const char *OdtList_DefaultBullet = "\xEF\x81\xB7";
constexpr int32_t OdtList_FormatNone = 11;
constexpr int32_t OdtList_FormatBullet = 0;
constexpr int32_t OdtList_SuffixNothing = 2;
constexpr int32_t OdtList_JcLeft = 1;

long OdtList_initOdtListInfo(OdtInfo *info);
void OdtList_finaliseOdtListInfo(OdtInfo *info);
void OdtList_setCurrentListId(Drml_Parser *frame, const char *id);
const char *OdtList_getCurrentListId(Drml_Parser *frame);
void OdtList_setStyleLvl(Drml_Parser *frame, int32_t level);
void OdtList_setContentLvl(Drml_Parser *frame, int32_t level);
int32_t OdtList_getContentLvl(Drml_Parser *frame);
long OdtList_addRef(Drml_Parser *frame, const char *listStyleName, const char *paragraphStyleName);
void OdtList_linkStyleRefs(Drml_Parser *frame);
int32_t OdtList_getInstanceIdFromAbstractNum(const Numbering *numbering, const char *name);
int32_t OdtList_getParaListId(Styles *styles, const char *paragraphStyleName);
int32_t OdtList_getDefaultListId(Styles *styles, const Numbering *numbering);
void OdtList_Num_copyAbstractNums(Numbering *numbering);
void OdtList_Num_abstractNumCb(Drml_Parser *frame, const char **attributes);
// The close of a list style: the definition's counters, one instance bound through the current list id.
void OdtList_Num_endAbstractNumCb(Drml_Parser *frame);
int OdtList_Num_parseLvl(Drml_Parser *frame, const char **attributes);
void OdtList_Num_parseLvlJc(Drml_Parser *frame, const char **attributes);
int OdtList_Num_parseIndent(Drml_Parser *frame, const char **attributes);
// The level text of a numbered level: prefix, then "%n" and the suffix (or '.') for each shown level; a new
// string, NULL when memory runs out.
char *OdtList_buildLevelText(int32_t styleLevel, int32_t displayLevels, const char *prefix, const char *suffix);
void OdtStyles_listStyle(Drml_Parser *frame, const char **attributes);
void OdtStyles_listStyleEnd(Drml_Parser *frame);
void OdtStyles_listPr(Drml_Parser *frame, const char **attributes);
void OdtStyles_listLabelPr(Drml_Parser *frame, const char **attributes);
void OdtDocument_list(Drml_Parser *frame, const char **attributes);
void OdtDocument_listEnd(Drml_Parser *frame);
// The numbering of a paragraph being opened (numId, level) from its style, its list and its heading level.
void OdtList_numberParagraph(Drml_Parser *frame, const char **attributes, const char *styleName);
// Makes the numbering model of the list styles the document's, links the paragraph styles to it.
void OdtList_bodyStart(Drml_Parser *frame);

// ---- Tables --------------------------------------------------------------------------------------------

struct OdtTblColStyle {
  char *name;
  int32_t width;  // 1/65536 inch, 0 until set
};

struct OdtTableColStyles {
  OdtTblColStyle *items;
  int32_t count;
  int32_t capacity;
};

struct OdtTableInfo {
  OdtTableInfo *parent;
  OdtTableColStyles *columnStyles;  // one array shared by every level
  OdtTblColStyle *currentColumnStyle;
  char *currentColumnStyleName;
  int32_t cellIndex;
  int32_t columnCount;
  int32_t remainingColumnSpan;
  int32_t *rowSpans;  // one per declared column, made when the declarations end
  int32_t depth;
};

// The widest grid one table may declare: the column count of the widest spreadsheet.
constexpr int32_t OdtTbl_MaxColumns = 16384;
constexpr int32_t OdtTbl_DefaultColumnWidth = 65536;
constexpr int32_t OdtTbl_VMergeContinue = 0;
constexpr int32_t OdtTbl_VMergeRestart = 1;

long OdtTbl_initOdtTableInfo(OdtInfo *info);
void OdtTbl_finaliseOdtTableInfo(OdtInfo *info);
long OdtTbl_table(Drml_Parser *frame);
void OdtTbl_destroyTempInfo(OdtInfo *info);
long OdtTbl_columnsEnd(Drml_Parser *frame);
bool OdtTbl_columnsDone(Drml_Parser *frame);
void OdtTbl_row(Drml_Parser *frame);
void OdtTbl_cell(Drml_Parser *frame);
bool OdtTbl_coveredCell(Drml_Parser *frame);
bool OdtTbl_inColumnSpan(Drml_Parser *frame);
void OdtTcPr_parseRowSpan(Drml_Parser *frame, const char **attributes);
void OdtTcPr_parseColumnSpan(Drml_Parser *frame, const char **attributes);
void OdtTblColPr_addStyle(Drml_Parser *frame, const char **attributes);
void OdtTblColPr_Parse(Drml_Parser *frame, const char **attributes);
void OdtTblCol_parseStyle(Drml_Parser *frame, const char **attributes);
int32_t OdtTblCol_getWidth(Drml_Parser *frame);
const char *OdtTblCol_getStyleName(Drml_Parser *frame);
void OdtDocument_table(Drml_Parser *frame, const char **attributes);
void OdtDocument_tableEnd(Drml_Parser *frame);
void OdtDocument_tblCol(Drml_Parser *frame, const char **attributes);
void OdtDocument_tblColsEnd(Drml_Parser *frame);
void OdtDocument_tableRow(Drml_Parser *frame, const char **attributes);
// The row's end (the word-processing row end, for a row that stands in a table).
void OdtDocument_tableRowEnd(Drml_Parser *frame);
void OdtDocument_tableCell(Drml_Parser *frame, const char **attributes);
void OdtDocument_tableCellEnd(Drml_Parser *frame);

// ---- Notes, annotations and tracked changes --------------------------------------------------------------

struct OdtTrackedChange {
  char *id;
  uint32_t index;
  char *author;
  void *date;  // owned broken-down time, or NULL
  uint32_t type;
};

struct OdtTrackedChanges {
  OdtTrackedChange *items;
  int32_t count;
  int32_t capacity;
};

constexpr uint32_t OdtChange_Format = 1;
constexpr uint32_t OdtChange_Insertion = 2;
constexpr uint32_t OdtChange_Deletion = 3;

void OdtDocument_annotation(Drml_Parser *frame, const char **attributes);
void OdtDocument_annotationEnd(Drml_Parser *frame);
void OdtDocument_changeInfoEnd(Drml_Parser *frame);
void OdtDocument_trackedChanges(Drml_Parser *frame, const char **attributes);
void OdtDocument_trackedChangesEnd(Drml_Parser *frame);
void OdtDocument_changedRegion(Drml_Parser *frame, const char **attributes);
void OdtDocument_changeStart(Drml_Parser *frame, const char **attributes);
void OdtDocument_changeEnd(Drml_Parser *frame, const char **attributes);
void OdtDocument_TrackedChangeType(Drml_Parser *frame, const char **attributes);
void OdtComments_charData(Drml_Parser *frame, const char *text, int32_t length);
void OdtTrackedChanges_charData(Drml_Parser *frame, const char *text, int32_t length);
uint32_t OdtDocument_getFootnoteIdNum(Drml_Parser *frame);
uint32_t OdtDocument_getEndnoteIdNum(Drml_Parser *frame);
// The author, date (a struct tm) and id number of the current change; NULL, NULL and -1 without one.
const char *OdtDocument_getTrackedChangeAuthor(Drml_Parser *frame);
const void *OdtDocument_getTrackedChangeDate(Drml_Parser *frame);
int32_t OdtDocument_getTrackedChangeIdNum(Drml_Parser *frame);
// The three queries at once, for the word-processing change handlers.
void OdtDocument_trackedChange(Drml_Parser *frame, const char **author, const void **date, int32_t *id);
// The change in force around a span or link that stands directly in a paragraph: before its run opens, a
// deletion or an insertion opened; once the run is open, a format change recorded on it; once the run has
// closed, the deletion or insertion closed.
void OdtTrackedChanges_spanStart(Drml_Parser *frame, const char **attributes);
void OdtTrackedChanges_spanRun(Drml_Parser *frame, const char **attributes);
void OdtTrackedChanges_spanEnd(Drml_Parser *frame);
// The reference mark and tab that open the first paragraph of a note (from the paragraph's start).
void OdtNote_paragraphReference(Drml_Parser *frame);
// The id of a note: the next number of its kind's counter.
long OdtNote_idHook(Drml_Parser *frame, const char *id, int endnote, int32_t *number);
long OdtNotes_initialise(OdtInfo *info);
void OdtNotes_finalise(OdtInfo *info);
// Reads dc:creator (author set) or dc:date text into the slots; 1 when memory runs out.
long parseAuthorAndDate(const char *text, int32_t length, bool author, char **authorSlot, void **dateSlot);
// Frees the change list (end of office:body and the import).
void OdtTrackedChanges_destroy(OdtInfo *info);

// ---- Rows ----------------------------------------------------------------------------------------------

// The handlers of an element of the document node (child: 0 this node, 2 comments, 3 author, 4 skip), or of
// the styles node; false when these handlers do not read it.
bool OdtContent_documentRow(uint32_t ns, const char *local, Drml_Parser_StartFn *start, Drml_Parser_EndFn *end,
                            int *child);
bool OdtContent_stylesRow(uint32_t ns, const char *local, Drml_Parser_StartFn *start, Drml_Parser_EndFn *end);
// The node the content of a deletion is read through: its change description only (2 rows).
constexpr int64_t OdtContent_DeletionRowCount = 2;
long OdtContent_createDeletionNode(OdtTables *tables, Drml_Parser_TableRow **rowCursor, const Ooxml_TagNameList *dictionaries);
// The word-processing importer's hooks of these kinds of content.
void OdtContent_fillWordmlHooks(Wordml_Hooks *hooks);
// The import's list and table state (1 when memory runs out) and its release.
long OdtContent_initialise(OdtInfo *info);
void OdtContent_finalise(OdtInfo *info);
