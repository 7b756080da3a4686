// What the paragraph and run property work installs in the importer's table of operations: the two
// property records of the blocks, the pPr and rPr parser-table nodes and the save-back document record.
#include "wordml/hooks.h"

#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"
#include "wordml/sectpr.h"
#include "wordml/tablepr.h"
#include "wordml/tables.h"

#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

namespace {

// Supplies allocation, release and merging of property records behind void pointers, so that the
// importer can handle them through the Wordml_Hooks table without their concrete types.
// Wordml_Properties_fillHooks puts these functions into the table, and the Wordml_RecordKind
// passed with a pointer then selects the type for the cast. A record starts in createRecord, may
// be merged onto another by applyRecord, and ends in destroyRecord, which finalises it before
// freeing the memory. The kind must match the one used at creation, because nothing in the pointer
// tells the types apart.
template <typename T>
long make(void **record, void (*initialise)(T *)) {
  auto *p = static_cast<T *>(Pal_Mem_malloc(sizeof(T)));
  if (p == nullptr) return Wordml_Err_NoMemory;
  initialise(p);
  *record = p;
  return 0;
}

// Both pointers must be records of the given kind, since the casts are unchecked. Only the four
// table kinds are merged here; a paragraph, run or section record ends in Wordml_Err_BadArgument.
long applyRecord(Wordml_RecordKind kind, const void *src, void *dst) {
  if (src == nullptr || dst == nullptr) return Wordml_Err_Missing;
  switch (kind) {
    case Wordml_Record_TablePr:
      return TablePr_applyTo(static_cast<const TablePr *>(src), static_cast<TablePr *>(dst));
    case Wordml_Record_TableRowPr:
      return TableRowPr_applyTo(static_cast<const TableRowPr *>(src), static_cast<TableRowPr *>(dst));
    case Wordml_Record_TableCellPr:
      return TableCellPr_applyTo(static_cast<const TableCellPr *>(src), static_cast<TableCellPr *>(dst));
    case Wordml_Record_TableGrid:
      return TableGrid_applyTo(static_cast<const TableGrid *>(src), static_cast<TableGrid *>(dst));
    default:
      return Wordml_Err_BadArgument;
  }
}

long defaultJc(void *tablePr) {
  auto *t = static_cast<TablePr *>(tablePr);
  if (t == nullptr) return Wordml_Err_Missing;
  // Fills in a value only where the flag is absent, so a jc that was set earlier survives and a
  // second call changes nothing.
  if ((t->flags & TablePr_Jc) == 0) TablePr_setJc(t, 1);
  return 0;
}

long gridAdd(void *grid, int32_t width) { return TableGrid_add(static_cast<TableGrid *>(grid), width); }

// On success the caller owns the record and gives it back through destroyRecord with the same
// kind. The output is cleared first, so a failed allocation leaves null rather than a stale
// pointer.
long createRecord(Wordml_RecordKind kind, Edr *document, void **record) {
  if (record == nullptr) return Wordml_Err_Missing;
  *record = nullptr;
  switch (kind) {
    // ParagraphPr_initialise also needs the document, so this kind does not fit the one-argument
    // initialiser that make expects.
    case Wordml_Record_ParagraphPr: {
      auto *p = static_cast<ParagraphPr *>(Pal_Mem_malloc(sizeof(ParagraphPr)));
      if (p == nullptr) return Wordml_Err_NoMemory;
      ParagraphPr_initialise(document, p);
      *record = p;
      return 0;
    }
    case Wordml_Record_RunPr: {
      auto *p = static_cast<RunPr *>(Pal_Mem_malloc(sizeof(RunPr)));
      if (p == nullptr) return Wordml_Err_NoMemory;
      RunPr_initialise(p);
      *record = p;
      return 0;
    }
    case Wordml_Record_SectionPr: {
      auto *p = static_cast<SectionPr *>(Pal_Mem_malloc(sizeof(SectionPr)));
      if (p == nullptr) return Wordml_Err_NoMemory;
      SectionPr_initialise(p);
      *record = p;
      return 0;
    }
    case Wordml_Record_TablePr:
      return make<TablePr>(record, TablePr_initialise);
    case Wordml_Record_TableRowPr:
      return make<TableRowPr>(record, TableRowPr_initialise);
    case Wordml_Record_TableCellPr:
      return make<TableCellPr>(record, TableCellPr_initialise);
    case Wordml_Record_TableGrid:
      return make<TableGrid>(record, TableGrid_initialise);
    default:
      // An unlisted kind is not an error: the caller gets 0 with a null record and has to test the
      // pointer as well as the result.
      return 0;
  }
}

void destroyRecord(Wordml_RecordKind kind, void *record) {
  if (record == nullptr) return;
  switch (kind) {
    case Wordml_Record_TablePr:
      TablePr_finalise(static_cast<TablePr *>(record));
      Pal_Mem_free(record);
      return;
    case Wordml_Record_TableRowPr:
      TableRowPr_finalise(static_cast<TableRowPr *>(record));
      Pal_Mem_free(record);
      return;
    case Wordml_Record_TableCellPr:
      TableCellPr_finalise(static_cast<TableCellPr *>(record));
      Pal_Mem_free(record);
      return;
    case Wordml_Record_TableGrid:
      TableGrid_finalise(static_cast<TableGrid *>(record));
      Pal_Mem_free(record);
      return;
    default:
      break;
  }
  // The table kinds have already returned above. The other three are finalised here and then share
  // one free, while an unlisted kind passes through without being finalised or freed.
  if (kind == Wordml_Record_ParagraphPr) ParagraphPr_finalise(static_cast<ParagraphPr *>(record));
  if (kind == Wordml_Record_RunPr) RunPr_finalise(static_cast<RunPr *>(record));
  if (kind == Wordml_Record_SectionPr) SectionPr_finalise(static_cast<SectionPr *>(record));
  if (kind == Wordml_Record_ParagraphPr || kind == Wordml_Record_RunPr || kind == Wordml_Record_SectionPr)
    Pal_Mem_free(record);
}

const Ooxml_TagNameList *dictionaries(WordmlGlobalUserData *global) {
  // Tolerates a missing global or context by yielding null, which the two table creators below
  // pass on as their dictionaries.
  return global != nullptr && global->ooxmlContext != nullptr ? global->ooxmlContext->dictionaries : nullptr;
}

long createPPrTable(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                    WordmlGlobalUserData *global) {
  return Wpml_Parser_Tables_pPr_create(nodes, rowCursor, dictionaries(global));
}

long createRPrTable(void *, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                    WordmlGlobalUserData *global) {
  return Wpml_Parser_Tables_rPr_create(nodes, rowCursor, dictionaries(global));
}

}  // namespace

// Overwrites just the entries assigned here and leaves the rest of the table as it was, so other
// code can fill its own hooks before or after.
void Wordml_Properties_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->recordCreate = createRecord;
  hooks->recordDestroy = destroyRecord;
  hooks->recordApply = applyRecord;
  hooks->tablePrDefaultJc = defaultJc;
  hooks->tableGridAdd = gridAdd;
  // The row count travels with its creator function; both must describe the same parser table.
  hooks->tables[Wordml_Slot_ParagraphPr] = Wordml_TableCreator{Wpml_PPrRowCount, createPPrTable};
  hooks->tables[Wordml_Slot_RunPr] = Wordml_TableCreator{Wpml_RPrRowCount, createRPrTable};
  hooks->documentRecordCreate = Wordml_Document_createFromInfo;
  hooks->documentRecordDestroy = Wordml_Opaque_destroyDocument;
}
