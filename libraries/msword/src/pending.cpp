// The operations of the DOC import whose tables and model building are not part of the engine yet, each
// answering as the import must meanwhile: the tables they would read stay empty, and a document with text
// cannot be built into the model, which its load says instead of showing an empty document.
#include "agents/agent_list.h"
#include "msword/export.h"
#include "msword/lists.h"
#include "msword/model.h"
#include "msword/reader.h"

namespace {

constexpr long kNothingInstalled = 9;

}  // namespace

long buildBookmarksTable(wordDocInfo *) { return 0; }
long buildLists(wordDocInfo *) { return 0; }
// With no list tables read there is no numbering to restart and no outline list to give levels to.
long resetListNumbering(wordDocInfo *) { return 0; }
long convertOlstToOutlineLevel(const ANLV *, uint8_t, const uint8_t *, wordDocInfo *) { return 0; }
long buildFieldPlcfs(wordDocInfo *) { return 0; }
long buildTextBoxPlcfs(wordDocInfo *) { return 0; }
long buildEscherInfo(wordDocInfo *) { return 0; }

long MSWord_Edr_Document_create(Edr *, Edr_Object *, wordDocInfo *reader, void *, MSWord_Edr_Document **state) {
  *state = nullptr;
  return reader->subDocumentStart[MSWord_SubDocumentCount] != 0 ? AgentList_Err_FormatNotAvailable : 0;
}
long MSWord_Edr_Document_destroy(MSWord_Edr_Document **state) {
  if (state != nullptr) *state = nullptr;
  return 0;
}
int32_t MSWord_Edr_Document_outermostFieldType(const MSWord_Edr_Document *) { return -1; }
long MSWord_Edr_Section_create(uint32_t, MSWord_Edr_Document *, MSWord_Edr_Section **section) {
  *section = nullptr;
  return AgentList_Err_FormatNotAvailable;
}
long MSWord_Edr_Section_addParagraphs(uint32_t, uint32_t, MSWord_Edr_Section *, wordDocInfo *) {
  return AgentList_Err_FormatNotAvailable;
}
long MSWord_Edr_Section_release(MSWord_Edr_Section **section) {
  if (section != nullptr) *section = nullptr;
  return 0;
}

long Msword_addPrivData(wordDocInfo *, Edr *) { return 0; }

long Export_save(WenaxContext *, Edr *, const Url *) { return kNothingInstalled; }
