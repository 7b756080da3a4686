// The steps of the DOC save whose work is not part of the engine yet, answering as the save must meanwhile:
// the text and the file information block cannot be written, so no save succeeds.
#include "export_internal.h"

namespace {

constexpr long kNothingInstalled = 9;

}  // namespace

long MSWord_Export_manager(MSWord_ExportContext *) { return kNothingInstalled; }

long MSWord_exportFIB(MSWord_ExportContext *) { return kNothingInstalled; }
