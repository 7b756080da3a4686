// The installed table of operations of later work; empty until that work installs it.
#include "wordml/hooks.h"

namespace {

Wordml_Hooks g_hooks{};

}  // namespace

void Wordml_installHooks(const Wordml_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : Wordml_Hooks{}; }

const Wordml_Hooks *Wordml_getHooks(void) { return &g_hooks; }
