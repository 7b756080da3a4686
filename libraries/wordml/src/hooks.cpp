// The installed table of operations of later work, starting with what the library itself provides.
#include "wordml/hooks.h"
#include "wordml/body.h"
#include "wordml/fields.h"
#include "wordml/headerfooter.h"
#include "wordml/notes.h"
#include "wordml/tables.h"
#include "wordml/trackchanges.h"
#include "wordml/wordml_edit.h"

#include "drawingml/drml_tables.h"

namespace {

// The shared DrawingML block of one import.
void *createDrmlTables() { return Drml_Parser_Tables_create(); }
void destroyDrmlTables(void *tables) { Drml_Parser_Tables_destroy(static_cast<Drml_Parser_Tables *>(tables)); }

Wordml_Hooks builtIn() {
  Wordml_Hooks hooks{};
  Wordml_getBuiltInHooks(&hooks);
  return hooks;
}

Wordml_Hooks g_hooks = builtIn();

}  // namespace

void Wordml_getBuiltInHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  *hooks = Wordml_Hooks{};
  Wordml_Properties_fillHooks(hooks);
  Wordml_Styles_fillHooks(hooks);
  Wordml_Body_fillHooks(hooks);
  Wordml_Fields_fillHooks(hooks);
  Wordml_Notes_fillHooks(hooks);
  Wordml_HeaderFooter_fillHooks(hooks);
  Wordml_Tables_fillHooks(hooks);
  Wordml_TrackChanges_fillHooks(hooks);
  Wordml_Edit_fillHooks(hooks);
  hooks->drmlTablesCreate = createDrmlTables;
  hooks->drmlTablesDestroy = destroyDrmlTables;
}

void Wordml_installHooks(const Wordml_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : builtIn(); }

const Wordml_Hooks *Wordml_getHooks(void) { return &g_hooks; }
