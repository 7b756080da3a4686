// The table of operations layout reaches in subsystems that install them later.
#include "layout/hooks.h"

namespace {
Layout_Hooks hooks{};
}

Layout_Hooks *Layout_getHooks(void) { return &hooks; }
