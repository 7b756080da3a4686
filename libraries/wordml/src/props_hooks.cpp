// What the paragraph and run property work installs in the importer's table of operations: the two
// property records of the blocks, the pPr and rPr parser-table nodes and the save-back document record.
#include "wordml/hooks.h"

#include "wordml/parse_state.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"
#include "wordml/sectpr.h"

#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

namespace {

long createRecord(Wordml_RecordKind kind, Edr *document, void **record) {
  if (record == nullptr) return Wordml_Err_Missing;
  *record = nullptr;
  switch (kind) {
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
    default:
      // The other records come with the table work.
      return 0;
  }
}

void destroyRecord(Wordml_RecordKind kind, void *record) {
  if (record == nullptr) return;
  if (kind == Wordml_Record_ParagraphPr) ParagraphPr_finalise(static_cast<ParagraphPr *>(record));
  if (kind == Wordml_Record_RunPr) RunPr_finalise(static_cast<RunPr *>(record));
  if (kind == Wordml_Record_SectionPr) SectionPr_finalise(static_cast<SectionPr *>(record));
  if (kind == Wordml_Record_ParagraphPr || kind == Wordml_Record_RunPr || kind == Wordml_Record_SectionPr)
    Pal_Mem_free(record);
}

const Ooxml_TagNameList *dictionaries(WordmlGlobalUserData *global) {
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

void Wordml_Properties_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->recordCreate = createRecord;
  hooks->recordDestroy = destroyRecord;
  hooks->tables[Wordml_Slot_ParagraphPr] = Wordml_TableCreator{Wpml_PPrRowCount, createPPrTable};
  hooks->tables[Wordml_Slot_RunPr] = Wordml_TableCreator{Wpml_RPrRowCount, createRPrTable};
  hooks->documentRecordCreate = Wordml_Document_createFromInfo;
  hooks->documentRecordDestroy = Wordml_Opaque_destroyDocument;
}
