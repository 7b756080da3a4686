// What the settings, theme, styles and numbering readers put in the importer's table of operations: their
// parser-table nodes, the handlers the property nodes route to, the look-ups of the property transforms and
// the release of the models.
#include "wordml/hooks.h"

#include "wordml/numbering_parser.h"
#include "wordml/settings.h"
#include "wordml/styles.h"
#include "wordml/theme.h"

namespace {

uint32_t compatibility(const Settings *settings) { return settings != nullptr ? settings->compatOptions : 0; }
int colorRgb(const Theme *theme, int32_t index, uint32_t *rgb) { return Theme_Color_getRgb(theme, index, rgb); }

}  // namespace

void Wordml_Styles_fillHooks(Wordml_Hooks *hooks) {
  if (hooks == nullptr) return;
  hooks->tables[Wordml_Slot_Settings] = Wordml_TableCreator{Wpml_SettingsRowCount, Wpml_Parser_Tables_settings_create};
  hooks->tables[Wordml_Slot_Theme] = Wordml_TableCreator{Wpml_ThemeRowCount, Wpml_Parser_Tables_theme_create};
  hooks->tables[Wordml_Slot_Styles] = Wordml_TableCreator{Wpml_StylesRowCount, Wpml_Parser_Tables_styles_create};
  hooks->tables[Wordml_Slot_Numbering] =
      Wordml_TableCreator{Wpml_NumberingRowCount, Wpml_Parser_Tables_numbering_create};
  hooks->stylesRPr = Wordml_ElementHandlers{Styles_rPr, Styles_rPrEnd};
  hooks->stylesRPrDefault = Wordml_ElementHandlers{Styles_rPrDefault, Styles_rPrDefaultEnd};
  hooks->numberingRPr = Wordml_ElementHandlers{Numbering_rPrCb, Numbering_endRprCb};
  hooks->themeFontTypeface = Theme_Font_getTypeface;
  hooks->themeColorRgb = colorRgb;
  hooks->settingsCompatibility = compatibility;
  hooks->numberingDestroy = [](void *numbering) { Numbering_destroy(static_cast<Numbering *>(numbering)); };
  hooks->stylesDestroy = [](void *styles) { Styles_destroy(static_cast<Styles *>(styles)); };
  hooks->settingsDestroy = [](void *settings) { Settings_destroy(static_cast<Settings *>(settings)); };
  hooks->themeDestroy = [](void *theme) { Theme_destroy(static_cast<Theme *>(theme)); };
}
