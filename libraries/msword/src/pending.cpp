// The operations of the DOC import whose tables and model building are not part of the engine yet, each
// answering as the import must meanwhile: the tables they would read stay empty, and pictures and drawn
// objects make nothing.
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

long buildTextBoxPlcfs(wordDocInfo *) { return 0; }
long buildEscherInfo(wordDocInfo *) { return 0; }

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
