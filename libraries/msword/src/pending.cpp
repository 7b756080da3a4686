// The operations of the DOC import whose tables and model building are not part of the engine yet, each
// answering as the import must meanwhile: the tables they would read stay empty, tables are built as
// their paragraphs alone, paragraphs keep no list records for saving, and pictures and drawn objects make nothing.
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "model_internal.h"
#include "msword/export.h"
#include "msword/lists.h"
#include "msword/reader.h"
#include "pal/mem.h"

namespace {

constexpr long kNothingInstalled = 9;

}  // namespace

// The list records of the private data are not built yet: no paragraph holds one.
void Export_Lst_destroy(Export_Lst *) {}
long Export_Lst_copy(const Export_Lst *, Export_Lst **copy) {
  *copy = nullptr;
  return 0;
}
long MSWord_Edr_listRecord(MSWord_Edr_Document *, MSWord_Edr_Paragraph *, Export_Lst **list) {
  *list = nullptr;
  return 0;
}

long buildTextBoxPlcfs(wordDocInfo *) { return 0; }
long buildEscherInfo(wordDocInfo *) { return 0; }

// Tables: every paragraph goes into its section, rows and cells are not made.
void MSWord_Edr_Table_initialise(MSWord_Edr_TableState *table) { table->tables = nullptr; }
long MSWord_Edr_Table_finalise(MSWord_Edr_TableState *table, MSWord_Edr_Document *) {
  table->tables = nullptr;
  return 0;
}
long MSWord_Edr_Table_getParent(MSWord_Edr_Paragraph *paragraph, Edr_Object **parent) {
  MSWord_Edr_Section *section = paragraph->section;
  return Edr_Obj_claimHandle(section->state->document, section->group, parent);
}
long MSWord_Edr_Table_checkState(MSWord_Edr_Paragraph *) { return 0; }

long MSWord_Edr_Embedded_picture(MSWord_Edr_TextGroup *, uint32_t, Edr_Object **object) {
  *object = nullptr;
  return 0;
}
long MSWord_Edr_Embedded_ole2Object(MSWord_Edr_TextGroup *, uint32_t, Edr_Object **object) {
  *object = nullptr;
  return 0;
}
long MSWord_Edr_Embedded_officeArt(MSWord_Edr_TextGroup *, uint32_t, Edr_Object **object) {
  *object = nullptr;
  return 0;
}

long Export_save(WenaxContext *, Edr *, const Url *) { return kNothingInstalled; }
