// The installed table of operations of later work, starting with what the library itself provides.
#include "wordml/hooks.h"
#include "wordml/body.h"
#include "wordml/drawing.h"
#include "wordml/fields.h"
#include "wordml/headerfooter.h"
#include "wordml/notes.h"
#include "wordml/pictures.h"
#include "wordml/tables.h"
#include "wordml/trackchanges.h"
#include "wordml/wordml_edit.h"

#include "wordml/parse_state.h"

#include "drawingml/drml_tables.h"
#include "drawingml/drml_theme_parser.h"
#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"

namespace {

// The shared DrawingML block of one import.
void *createDrmlTables() { return Drml_Parser_Tables_create(); }
void destroyDrmlTables(void *tables) { Drml_Parser_Tables_destroy(static_cast<Drml_Parser_Tables *>(tables)); }

// The document's DrawingML theme: a parse state of the import, read from the theme part through the
// block's theme node and packed onto the drawing rule.
Drml_Theme_Parser *themeState(WordmlInfo *info) {
  return info != nullptr ? static_cast<Drml_Theme_Parser *>(info->drmlThemeState) : nullptr;
}

long themeInitialise(WordmlInfo *info) {
  if (info == nullptr) return 16;
  if (info->drmlThemeState == nullptr) {
    info->drmlThemeState = Pal_Mem_calloc(1, sizeof(Drml_Theme_Parser));
    if (info->drmlThemeState == nullptr) return 1;
  }
  Drml_Theme_Parser_initialise(themeState(info), info->document);
  return 0;
}

long themeParse(WordmlGlobalUserData *global, const char16_t *partName, char **prefixes) {
  auto *tables = static_cast<Drml_Parser_Tables *>(global->drmlTables);
  Drml_Theme_Parser *state = themeState(global->info);
  if (tables == nullptr || state == nullptr) return 0;
  Ooxml_Context *ooxml = global->ooxmlContext;
  // The theme's picture fills name their images through the theme part's own relationships.
  Opc_Rels *rels = nullptr;
  if (Opc_Rels_open(ooxml->package, partName, &rels) != 0) rels = nullptr;
  long err = Drml_Parser_parse(state, partName, prefixes, ooxml, ooxml->package, rels, nullptr, &tables->theme, tables,
                               nullptr, nullptr);
  if (rels != nullptr) Opc_Rels_close(rels);
  return err;
}

// A theme without background fills costs nothing: only its colour scheme is asked for.
int themeComplete(WordmlInfo *info) {
  const Drml_Theme_Parser *state = themeState(info);
  return state != nullptr && state->palette != nullptr ? 1 : 0;
}

long themeApply(Edr_StyleRule *rule, WordmlInfo *info) { return Drml_Theme_apply(rule, themeState(info)); }

void themeFinalise(WordmlInfo *info) {
  if (info == nullptr || info->drmlThemeState == nullptr) return;
  Drml_Theme_Parser_finalise(themeState(info));
  Pal_Mem_free(info->drmlThemeState);
  info->drmlThemeState = nullptr;
}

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
  Wordml_Pictures_fillHooks(hooks);
  Wordml_Vml_fillHooks(hooks);
  Wordml_Drawing_fillHooks(hooks);
  hooks->drmlTablesCreate = createDrmlTables;
  hooks->drmlTablesDestroy = destroyDrmlTables;
  hooks->drmlThemeInitialise = themeInitialise;
  hooks->drmlThemeParse = themeParse;
  hooks->drmlThemeComplete = themeComplete;
  hooks->drmlThemeApply = themeApply;
  hooks->drmlThemeFinalise = themeFinalise;
}

void Wordml_installHooks(const Wordml_Hooks *hooks) { g_hooks = hooks != nullptr ? *hooks : builtIn(); }

const Wordml_Hooks *Wordml_getHooks(void) { return &g_hooks; }
