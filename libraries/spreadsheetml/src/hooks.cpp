// The installed table through which the driver reaches the readers and builders of later parts.
#include "spreadsheetml/translate.h"

namespace {

Ssml_Hooks g_hooks{};

}  // namespace

void Ssml_installHooks(const Ssml_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : Ssml_Hooks{}; }

const Ssml_Hooks *Ssml_getHooks(void) { return &g_hooks; }
