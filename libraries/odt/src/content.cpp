// Where lists, tables, notes, annotations and tracked changes meet the rest of the importer: their rows in
// the document and styles nodes, the word-processing importer's hooks they answer, and their state's life.
#include "odt/content.h"
#include "odt/odt.h"
#include "odt_util.h"

#include "wordml/hooks.h"
#include "wordml/tablepr.h"
#include "wordml/wordml.h"

namespace {

constexpr uint32_t O = Ooxml_Ns_OdfOffice;
constexpr uint32_t T = Ooxml_Ns_OdfText;
constexpr uint32_t S = Ooxml_Ns_OdfStyle;
constexpr uint32_t TB = Ooxml_Ns_OdfTable;

// These numbers index the children array in Odt_Parser_Tables_document_create, so a change must be
// made in both places. Index 0 holds a null child there, and 6 is the deletion node.
constexpr int kSame = 0, kComments = 2, kAuthor = 3, kDeletion = 6;

struct Row {
  uint32_t ns;
  const char *local;
  Drml_Parser_StartFn start;
  Drml_Parser_EndFn end;
  int child;
};

// Rows here replace the handlers and child of the row with the same namespace and name in the
// document node's own table. They add no rows: a name that the other table lacks would not be
// looked up.
const Row kDocumentRows[] = {
    {O, "annotation", OdtDocument_annotation, OdtDocument_annotationEnd, kComments},
    {O, "annotation_end", OdtDocument_annotation, OdtDocument_annotationEnd, kComments},
    {T, "note", OdtDocument_annotation, OdtDocument_annotationEnd, kSame},
    {O, "change_info", nullptr, OdtDocument_changeInfoEnd, kAuthor},
    {T, "tracked_changes", OdtDocument_trackedChanges, OdtDocument_trackedChangesEnd, kSame},
    {T, "changed_region", OdtDocument_changedRegion, nullptr, kSame},
    {T, "change_start", OdtDocument_changeStart, nullptr, kSame},
    {T, "change_end", OdtDocument_changeEnd, nullptr, kSame},
    {T, "deletion", OdtDocument_TrackedChangeType, nullptr, kDeletion},
    {T, "insertion", OdtDocument_TrackedChangeType, nullptr, kSame},
    {T, "format_change", OdtDocument_TrackedChangeType, nullptr, kSame},
    {T, "list", OdtDocument_list, OdtDocument_listEnd, kSame},
    {TB, "table", OdtDocument_table, OdtDocument_tableEnd, kSame},
    {TB, "table_column", OdtDocument_tblCol, nullptr, kSame},
    {TB, "table_columns", nullptr, OdtDocument_tblColsEnd, kSame},
    {TB, "table_row", OdtDocument_tableRow, OdtDocument_tableRowEnd, kSame},
    {TB, "table_cell", OdtDocument_tableCell, OdtDocument_tableCellEnd, kSame},
    {TB, "covered_table_cell", OdtDocument_tableCell, OdtDocument_tableCellEnd, kSame},
};

// The child is kSame throughout, because OdtContent_stylesRow hands back the two handlers and no
// child.
const Row kStylesRows[] = {
    {S, "table_column_properties", OdtTblColPr_Parse, nullptr, kSame},
    {T, "outline_level_style", OdtStyles_listStyle, OdtStyles_listStyleEnd, kSame},
    {T, "list_level_style_bullet", OdtStyles_listStyle, OdtStyles_listStyleEnd, kSame},
    {T, "list_level_style_number", OdtStyles_listStyle, OdtStyles_listStyleEnd, kSame},
    {T, "list_level_style_image", OdtStyles_listStyle, OdtStyles_listStyleEnd, kSame},
    {S, "list_level_properties", OdtStyles_listPr, nullptr, kSame},
    {S, "list_level_label_alignment", OdtStyles_listLabelPr, nullptr, kSame},
};

// Linear search in which the first match wins. Without a match *found keeps its old value, so
// callers must test the result before using it.
bool find(const Row *rows, size_t count, uint32_t ns, const char *local, const Row **found) {
  for (size_t i = 0; i < count; i++) {
    if (rows[i].ns == ns && odt::equals(rows[i].local, local)) {
      *found = &rows[i];
      return true;
    }
  }
  return false;
}

// The attributes go unused: the width, like the style name in the next adapter, is asked of the
// frame's own table state.
int32_t columnWidthHook(Drml_Parser *frame, const char **) { return OdtTblCol_getWidth(frame); }
long columnStyleNameHook(void *grid, Drml_Parser *frame, const char **) {
  return TableGrid_addColStyleName(static_cast<TableGrid *>(grid), OdtTblCol_getStyleName(frame));
}
void clearListId(Drml_Parser *frame) { OdtList_setCurrentListId(frame, nullptr); }

}  // namespace

// Without a match the outputs stay untouched. The document node relies on that: it passes in a row
// already filled with its defaults and ignores the result.
bool OdtContent_documentRow(uint32_t ns, const char *local, Drml_Parser_StartFn *start, Drml_Parser_EndFn *end,
                            int *child) {
  const Row *row = nullptr;
  if (!find(kDocumentRows, sizeof(kDocumentRows) / sizeof(kDocumentRows[0]), ns, local, &row)) return false;
  *start = row->start;
  *end = row->end;
  *child = row->child;
  return true;
}

bool OdtContent_stylesRow(uint32_t ns, const char *local, Drml_Parser_StartFn *start, Drml_Parser_EndFn *end) {
  const Row *row = nullptr;
  if (!find(kStylesRows, sizeof(kStylesRows) / sizeof(kStylesRows[0]), ns, local, &row)) return false;
  *start = row->start;
  *end = row->end;
  return true;
}

// Sets the hooks listed here and leaves other members of the structure as they were, so the caller
// must have given those their values.
void OdtContent_fillWordmlHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->odtColumnWidth = columnWidthHook;
  hooks->tableGridAddColStyleName = columnStyleNameHook;
  hooks->odtNoteId = OdtNote_idHook;
  hooks->odtTrackedChange = OdtDocument_trackedChange;
  hooks->odtSetListStyleLevel = OdtList_setStyleLvl;
  hooks->odtCurrentListId = OdtList_getCurrentListId;
  hooks->odtClearCurrentListId = clearListId;
}

// The steps run in order and stop at the first error. A failure then finalises all three states,
// including ones whose initialisation was not reached, so the three finalisers have to accept
// state that was not set up.
long OdtContent_initialise(OdtInfo *info) {
  long err = OdtTbl_initOdtTableInfo(info);
  if (err == 0) err = OdtList_initOdtListInfo(info);
  if (err == 0) err = OdtNotes_initialise(info);
  if (err != 0) OdtContent_finalise(info);
  return err;
}

void OdtContent_finalise(OdtInfo *info) {
  OdtTbl_finaliseOdtTableInfo(info);
  OdtList_finaliseOdtListInfo(info);
  OdtNotes_finalise(info);
}

// Writes one or two rows at the cursor and moves it past them. No end pointer is passed, so the
// caller must have left room for two. On bad arguments the cursor and the node stay as they were.
long OdtContent_createDeletionNode(OdtTables *tables, Drml_Parser_TableRow **rowCursor,
                                   const Ooxml_TagNameList *dictionaries) {
  if (tables == nullptr || rowCursor == nullptr || *rowCursor == nullptr || dictionaries == nullptr)
    return Odt_Err_BadArgument;
  Drml_Parser_TableRow *first = *rowCursor;
  Drml_Parser_TableRow *row = first;
  // A dictionary without this tag yields no row for it, and the node then has one row instead of
  // two.
  Ooxml_TagId changeInfo = Wordml_tagId(dictionaries, O, "change_info");
  if (changeInfo != Ooxml_TagId_None)
    *row++ = Drml_Parser_TableRow{changeInfo, nullptr, OdtDocument_changeInfoEnd, &tables->author};
  // The deleted paragraphs are not text of the document.
  *row++ = Drml_Parser_TableRow{Ooxml_TagId_None, nullptr, nullptr, &tables->skip};
  // The node points at the rows in place instead of copying them, so the row array must live as
  // long as the node. The count includes the closing row without a tag.
  tables->deletion = Drml_Parser_TableNode{static_cast<int64_t>(sizeof(OdtGlobalUserData)), nullptr, row - first, first};
  *rowCursor = row;
  return 0;
}
