// The operation of the DOC import whose work is not part of the engine yet, answering as the import must
// meanwhile: saving a DOC document is not available.
#include "msword/export.h"

namespace {

constexpr long kNothingInstalled = 9;

}  // namespace

long Export_save(WenaxContext *, Edr *, const Url *) { return kNothingInstalled; }
